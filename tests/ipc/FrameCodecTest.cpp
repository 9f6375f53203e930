/*
 * Checks the length-prefixed framing in both directions. Encoded frames, bare headers and cut-off
 * bodies are appended to a decoder and taken out again. A take has three outcomes that the tests
 * tell apart: an error, nothing complete yet, or a payload.
 */
#include "FrameCodec.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

using MelvoraWire::FrameDecoder;

TEST(FrameCodecTest, HeaderIsBigEndianLength)
{
    const QByteArray frame = MelvoraWire::encodeFrame("abc");
    // The literal is split because "\x03abc" would read as one hex escape. The size 7 is explicit
    // because the bytes start with zeros.
    EXPECT_EQ(frame,
        QByteArray("\x00\x00\x00\x03"
                   "abc",
            7));
    EXPECT_EQ(MelvoraWire::encodeHeader(0x01020304), QByteArray("\x01\x02\x03\x04", 4));
}

TEST(FrameCodecTest, ReassemblesFramesFromArbitraryChunks)
{
    // 70000 is 0x011170, so this length fills three header bytes and the body spans many 4096-byte
    // chunks.
    const QByteArray stream = MelvoraWire::encodeFrame("first") + MelvoraWire::encodeFrame("")
        + MelvoraWire::encodeFrame(QByteArray(70000, 'z'));
    for (qsizetype chunk : { qsizetype(1), qsizetype(3), qsizetype(4096), stream.size() }) {
        FrameDecoder decoder;
        QList<QByteArray> payloads;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            decoder.append(QByteArrayView(stream).sliced(at, std::min(chunk, stream.size() - at)));
            // One chunk can complete several frames, so take until none is left.
            while (true) {
                auto next = decoder.take();
                ASSERT_TRUE(next.has_value());
                if (!next->has_value())
                    break;
                payloads.append(**next);
            }
        }
        ASSERT_EQ(payloads.size(), 3) << "chunk " << chunk;
        EXPECT_EQ(payloads.at(0), QByteArray("first"));
        EXPECT_TRUE(payloads.at(1).isEmpty());
        EXPECT_EQ(payloads.at(2), QByteArray(70000, 'z'));
        EXPECT_EQ(decoder.pendingBytes(), 0);
    }
}

TEST(FrameCodecTest, HeaderAboveTheLimitIsAnError)
{
    FrameDecoder decoder(16);
    decoder.append(MelvoraWire::encodeFrame(QByteArray(16, 'a')));
    auto atLimit = decoder.take();
    ASSERT_TRUE(atLimit.has_value());
    ASSERT_TRUE(atLimit->has_value());

    // The header alone must fail: 17 is over the limit of 16 and no body byte follows.
    decoder.append(MelvoraWire::encodeHeader(17));
    auto above = decoder.take();
    ASSERT_FALSE(above.has_value());
    EXPECT_TRUE(above.error().contains(QStringLiteral("exceeds the limit")));
}

TEST(FrameCodecTest, IncompleteHeaderOrBodyYieldsNothingYet)
{
    FrameDecoder decoder;
    decoder.append(QByteArray("\x00\x00", 2));
    auto partialHeader = decoder.take();
    ASSERT_TRUE(partialHeader.has_value());
    EXPECT_FALSE(partialHeader->has_value());
    // Completes the header as 00 00 00 05 and brings 2 of the 5 body bytes, which leaves 4 + 2 = 6
    // pending.
    decoder.append(QByteArray("\x00\x05"
                              "ab",
        4));
    auto partialBody = decoder.take();
    ASSERT_TRUE(partialBody.has_value());
    EXPECT_FALSE(partialBody->has_value());
    EXPECT_EQ(decoder.pendingBytes(), 6);
}
