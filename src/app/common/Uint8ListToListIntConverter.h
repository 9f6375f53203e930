#pragma once

#include <QByteArray>
#include <QList>

#include <functional>

/// Turns a stream of byte chunks (as a socket delivers them) into a stream
/// of lists of byte values, 0 to 255, one list per chunk, for a chunked
/// decoder further on.
class Uint8ListToListIntConverter final
{
public:
    /// One chunk's byte values, in order.
    [[nodiscard]] QList<int> convert(const QByteArray &chunk) const;

    /// The input side of a chunked conversion: each chunk added goes on as
    /// one list, and closing closes the output once; later input is ignored.
    class Sink final
    {
    public:
        using Output = std::function<void(QList<int>)>;
        using Closed = std::function<void()>;

        Sink(Output output, Closed closed);

        void add(const QByteArray &chunk);
        void close();
        [[nodiscard]] bool isClosed() const { return m_closed; }

    private:
        Output m_output;
        Closed m_onClosed;
        bool m_closed = false;
    };

    /// A chunked conversion whose lists go to `output` and whose end to `closed`.
    [[nodiscard]] Sink startChunkedConversion(Sink::Output output, Sink::Closed closed = {}) const;
};

/// The process-wide converter.
[[nodiscard]] const Uint8ListToListIntConverter &uint8ListToListIntConverter();
