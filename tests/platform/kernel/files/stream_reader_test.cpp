#include "platform/kernel/files/stream_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/kernel/files/background_loader.h"
#include "support/loader_session.h"
#include "support/file_bytes.h"
#include "support/package_writer.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace {

using test_support::Bytes;
using test_support::WriteFileBytes;

constexpr uint32_t kStreamBlock = 256;

Bytes StreamPattern(size_t size)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + i / 256);
    return bytes;
}

class StreamReader : public ::testing::Test {
protected:
    // Drains `bytes` from the stream in reads of `step`, with every wait bounded.
    Bytes Drain(bkStream* reader, size_t bytes, uint32_t step)
    {
        Bytes out;
        test_support::RunBounded([&] {
            Bytes buffer(step);
            while (out.size() < bytes) {
                const uint32_t got = bkStreamRead(reader, buffer.data(), step);
                if (got == 0)
                    break;
                out.insert(out.end(), buffer.begin(), buffer.begin() + got);
            }
        });
        return out;
    }

    test_support::LoaderSession session_;
    test_support::TempFolder folder_;
};

TEST_F(StreamReader, NonLoopingStreamDeliversTheFileAndStopsAtItsEnd)
{
    // Ten blocks and a part, read through a ring of four blocks with exact end.
    const Bytes file = StreamPattern(10 * kStreamBlock + 100);
    WriteFileBytes(folder_.File("music.raw"), file);
    bkStream* reader = bkCreateStream(nullptr, nullptr);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(bkOpenStream(reader, folder_.File("music.raw").c_str(), 0, kStreamNoEnd, kStreamBlock, 4, 2, 2, nullptr,
                           kStreamFillAtOnce | kStreamExactEnd, 0, nullptr),
              1);
    EXPECT_EQ(Drain(reader, file.size() + kStreamBlock, 100), file);
    EXPECT_NE(reader->flags & kStreamEnded, 0u);
    EXPECT_EQ(reader->flags & kStreamFailed, 0u);
    bkCloseStream(reader);
}

TEST_F(StreamReader, LoopingStreamWrapsToTheStartOfItsPart)
{
    // Three blocks from offset 1000 of the file, looped through a ring of two blocks.
    const Bytes file = StreamPattern(1000 + 3 * kStreamBlock + 500);
    WriteFileBytes(folder_.File("loop.raw"), file);
    const Bytes part(file.begin() + 1000, file.begin() + 1000 + 3 * kStreamBlock);
    Bytes expected = part;
    expected.insert(expected.end(), part.begin(), part.end());
    expected.insert(expected.end(), part.begin(), part.begin() + kStreamBlock);
    bkStream* reader = bkCreateStream(nullptr, nullptr);
    ASSERT_NE(reader, nullptr);
    bkSetStreamChannel(reader, kChannelAudio2);
    ASSERT_EQ(bkOpenStream(reader, folder_.File("loop.raw").c_str(), 1000, 3 * kStreamBlock, kStreamBlock, 2, 1, 1,
                           nullptr, kStreamFillAtOnce | kStreamLoop, 0, nullptr),
              1);
    EXPECT_EQ(Drain(reader, expected.size(), kStreamBlock / 2), expected);
    EXPECT_GT(bkChannelBytesRead(kChannelAudio2), 0u);
    bkCloseStream(reader);
}

TEST_F(StreamReader, MissingFileMarksTheStreamFailedAndReadsRunDry)
{
    bkStream* reader = bkCreateStream(nullptr, nullptr);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(bkOpenStream(reader, folder_.File("absent.raw").c_str(), 0, 4 * kStreamBlock, kStreamBlock, 4, 1, 1,
                           nullptr, kStreamFillAtOnce, 0, nullptr),
              1);
    EXPECT_TRUE(Drain(reader, kStreamBlock, kStreamBlock).empty());
    EXPECT_NE(reader->flags & kStreamFailed, 0u);
    bkCloseStream(reader);
}

TEST_F(StreamReader, MemoryStreamWrapsAndAnEmptyOneReturnsZeroAtOnce)
{
    // The caller's storage for the record.
    alignas(bkStream) unsigned char storage[sizeof(bkStream)];
    bkStream* reader = bkCreateStream(reinterpret_cast<bkStream*>(storage), nullptr);
    ASSERT_EQ(static_cast<void*>(reader), static_cast<void*>(storage));
    uint8_t ring[8];
    ASSERT_EQ(bkOpenMemoryStream(reader, ring, sizeof(ring)), 1);
    uint8_t out[8] = {};
    test_support::RunBounded([&] { EXPECT_EQ(bkStreamRead(reader, out, 4), 0u); });
    const uint8_t first[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t second[8] = {7, 8, 9, 10, 11, 12, 13, 14};
    EXPECT_EQ(bkWriteStreamRing(reader, first, 6), 6u);
    EXPECT_EQ(bkStreamRead(reader, out, 4), 4u);
    EXPECT_EQ(bkStreamHasSpace(reader, 6), 1);
    EXPECT_EQ(bkStreamHasSpace(reader, 7), 0);
    // Two held, six free: the write stores six and wraps at the ring's end.
    EXPECT_EQ(bkWriteStreamRing(reader, second, 8), 6u);
    uint32_t contiguous = 8;
    const void* at = bkStreamReadPointer(reader, &contiguous);
    EXPECT_EQ(at, ring + 4);
    EXPECT_EQ(contiguous, 4u) << "only what lies before the ring's end";
    bkStreamEndRead(reader);
    EXPECT_EQ(bkStreamRead(reader, out, 8), 8u);
    const uint8_t expected[8] = {5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(Bytes(out, out + 8), Bytes(expected, expected + 8));
    bkCloseStream(reader);
}

TEST_F(StreamReader, QueuedClosesAreReapedOnceTheirReadsAreDone)
{
    const Bytes file = StreamPattern(64 * kStreamBlock);
    WriteFileBytes(folder_.File("big.raw"), file);
    bkStream* first = bkCreateStream(nullptr, nullptr);
    bkStream* second = bkCreateStream(nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (bkStream* reader : {first, second})
        ASSERT_EQ(bkOpenStream(reader, folder_.File("big.raw").c_str(), 0, kStreamNoEnd, kStreamBlock, 32, 8, 8,
                               nullptr, kStreamFillAtOnce, 0, nullptr),
                  1);
    bkQueueStreamClose(first);
    bkQueueStreamClose(second);
    test_support::RunBounded([] { bkDrainStreams(); });
    EXPECT_EQ(bkReapStreams(), 0);
    // The session checks that rings, records and files went.
}

TEST_F(StreamReader, ResetCancelsTheReadsInFlight)
{
    const Bytes file = StreamPattern(64 * kStreamBlock);
    WriteFileBytes(folder_.File("reset.raw"), file);
    bkStream* reader = bkCreateStream(nullptr, nullptr);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(bkOpenStream(reader, folder_.File("reset.raw").c_str(), 0, kStreamNoEnd, kStreamBlock, 32, 8, 8, nullptr,
                           kStreamFillAtOnce, 0, nullptr),
              1);
    test_support::RunBounded([&] { bkResetStream(reader); });
    EXPECT_EQ(reader->inFlight, 0);
    EXPECT_EQ(bkCountReadRequestsOfUser(reinterpret_cast<uintptr_t>(reader)), 0);
    EXPECT_EQ(reader->flags & kStreamFailed, 0u) << "a cancelled read is no failure";
    bkCloseStream(reader);
}

} // namespace
