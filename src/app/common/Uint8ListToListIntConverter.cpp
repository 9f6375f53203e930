/*
 * Widens bytes to ints chunk by chunk. A Sink owns both callbacks; add() converts through the
 * shared, stateless converter and passes the list on at once, so nothing is buffered between
 * chunks.
 */
#include "common/Uint8ListToListIntConverter.h"

#include <utility>

QList<int> Uint8ListToListIntConverter::convert(const QByteArray &chunk) const
{
    QList<int> values;
    values.reserve(chunk.size());
    // char may be signed: a byte of 0xFF is 255, never -1.
    for (const char byte : chunk)
        values.append(static_cast<unsigned char>(byte));
    return values;
}

Uint8ListToListIntConverter::Sink::Sink(Output output, Closed closed)
    : m_output(std::move(output))
    , m_onClosed(std::move(closed))
{
}

void Uint8ListToListIntConverter::Sink::add(const QByteArray &chunk)
{
    // An empty chunk still goes on, as an empty list.
    if (m_closed || !m_output)
        return;
    m_output(uint8ListToListIntConverter().convert(chunk));
}

void Uint8ListToListIntConverter::Sink::close()
{
    // The flag is set before the callback runs, so a close() made from inside it returns at once.
    if (std::exchange(m_closed, true))
        return;
    if (m_onClosed)
        m_onClosed();
}

Uint8ListToListIntConverter::Sink Uint8ListToListIntConverter::startChunkedConversion(
    Sink::Output output, Sink::Closed closed) const
{
    return Sink(std::move(output), std::move(closed));
}

const Uint8ListToListIntConverter &uint8ListToListIntConverter()
{
    static const Uint8ListToListIntConverter converter;
    return converter;
}
