#pragma once

// Wire framing between the client's IPC server and the core: every message is
// a 4-byte big-endian length followed by that many bytes of UTF-8 JSON.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <tl/expected.hpp>

#include <optional>

namespace MelvoraWire
{
    /// Longest message either side accepts; a longer frame closes the connection.
    inline constexpr quint32 kMaxFrameLength = 64u * 1024u * 1024u;

    /// Size of the length prefix.
    inline constexpr qsizetype kHeaderLength = 4;

    /// The length prefix followed by the payload.
    [[nodiscard]] QByteArray encodeFrame(QByteArrayView payload);

    /// The length prefix alone (for writers that send the payload separately).
    [[nodiscard]] QByteArray encodeHeader(quint32 length);

    /// Reassembles frames from a byte stream that arrives in arbitrary chunks.
    class FrameDecoder
    {
    public:
        explicit FrameDecoder(quint32 maxLength = kMaxFrameLength);

        void append(QByteArrayView bytes);

        /// The next complete payload; nothing while a frame is still incomplete;
        /// an error once a header declares more than the limit (the stream cannot
        /// be resynchronised after that, so the caller closes it).
        [[nodiscard]] tl::expected<std::optional<QByteArray>, QString> take();

        /// Bytes received but not yet returned as a payload.
        [[nodiscard]] qsizetype pendingBytes() const;

        void clear();

    private:
        QByteArray m_buffer;
        qsizetype m_offset = 0;
        quint32 m_maxLength;
    };
}
