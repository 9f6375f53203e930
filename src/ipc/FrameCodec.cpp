/*
 * Writes and reads length-prefixed frames. The encoders put a big-endian length before the
 * payload; FrameDecoder collects stream bytes through append and hands out one payload per take.
 * m_offset marks how much of m_buffer has been consumed, so take only moves it forward and append
 * does the actual removal.
 */
#include "FrameCodec.h"

#include <QtEndian>

namespace MelvoraWire
{
    QByteArray encodeHeader(quint32 length)
    {
        QByteArray header(kHeaderLength, Qt::Uninitialized);
        qToBigEndian<quint32>(length, header.data());
        return header;
    }

    QByteArray encodeFrame(QByteArrayView payload)
    {
        // The size must fit in 32 bits, as the cast would cut off a larger one. A payload of 5
        // bytes gets the header 00 00 00 05.
        QByteArray frame = encodeHeader(static_cast<quint32>(payload.size()));
        frame.append(payload);
        return frame;
    }

    FrameDecoder::FrameDecoder(quint32 maxLength)
        : m_maxLength(maxLength)
    {
    }

    void FrameDecoder::append(QByteArrayView bytes)
    {
        // Drop what was consumed before growing, so a long-lived stream does not
        // keep every byte it ever carried.
        if (m_offset > 0 && (m_offset == m_buffer.size() || m_offset > 64 * 1024)) {
            // Removal shifts the unread rest to the front, so it waits until nothing is left to
            // shift or over 64 KiB has been consumed.
            m_buffer.remove(0, m_offset);
            m_offset = 0;
        }
        m_buffer.append(bytes);
    }

    tl::expected<std::optional<QByteArray>, QString> FrameDecoder::take()
    {
        const qsizetype available = m_buffer.size() - m_offset;
        if (available < kHeaderLength)
            return std::optional<QByteArray>();
        const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_offset);
        // Checked before the payload arrives, so an oversized frame is never collected. The offset
        // stays put, and further calls return the same error until clear.
        if (length > m_maxLength) {
            return tl::unexpected(
                QStringLiteral("frame of %1 bytes exceeds the limit of %2 bytes").arg(length).arg(m_maxLength));
        }
        if (available - kHeaderLength < static_cast<qsizetype>(length))
            return std::optional<QByteArray>();
        // A length of 0 yields an empty payload, which differs from the empty optional that means
        // "wait for more bytes".
        QByteArray payload = m_buffer.mid(m_offset + kHeaderLength, length);
        m_offset += kHeaderLength + length;
        return std::optional<QByteArray>(std::move(payload));
    }

    qsizetype FrameDecoder::pendingBytes() const
    {
        return m_buffer.size() - m_offset;
    }

    void FrameDecoder::clear()
    {
        m_buffer.clear();
        m_offset = 0;
    }
}
