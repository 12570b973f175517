// The container reader on files from the container writer: a sound file opens with the
// header's facts and every frame decodes to the generated pixels; each broken header field or
// record is refused at the open, and a broken frame's data is a read error of that frame only.

#include "media/video/container_reader.h"

#include "support/case_names.h"
#include "support/video_container_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

namespace {

using test_support::ContainerVideo;

std::vector<uint32_t> DecodeAll(const std::vector<uint8_t>& bytes, const bdContainerInfo& info,
                                const std::vector<uint32_t>& offsets, uint32_t frame, int* ok)
{
    std::vector<uint32_t> pixels(size_t(info.width) * info.height);
    *ok = bdContainerDecodeFrame(bytes.data(), info, offsets[frame], reinterpret_cast<uint8_t*>(pixels.data()));
    return pixels;
}

TEST(ContainerReader, SoundFileGivesItsHeaderAndEveryFrame)
{
    ContainerVideo video;
    video.width = 40;
    video.height = 24;
    video.frames = 5;
    video.rateNumerator = 25;
    video.soundRate = 8000;
    video.soundChannels = 2;
    const std::vector<uint8_t> bytes = test_support::WriteContainer(video);

    bdContainerInfo info{};
    std::vector<uint32_t> offsets(video.frames);
    ASSERT_EQ(bdContainerParse(bytes.data(), bytes.size(), &info, offsets.data()), 1);
    EXPECT_EQ(info.width, 40u);
    EXPECT_EQ(info.height, 24u);
    EXPECT_EQ(info.frames, 5u);
    EXPECT_EQ(info.fileSize, bytes.size());
    EXPECT_EQ(info.soundRate, 8000u);
    EXPECT_EQ(info.soundChannels, 2u);
    // 5 frames at 25 a second are 0.2 s: 1600 sample frames of 4 bytes.
    EXPECT_EQ(info.soundBytes, 1600u * 4u);
    EXPECT_EQ(info.soundOffset + info.soundBytes, bytes.size());
    EXPECT_EQ(offsets[0], 48u);

    for (uint32_t f = 0; f < video.frames; ++f) {
        int ok = 0;
        const std::vector<uint32_t> pixels = DecodeAll(bytes, info, offsets, f, &ok);
        ASSERT_EQ(ok, 1) << "frame " << f;
        EXPECT_EQ(pixels, test_support::ContainerFrame(video, f)) << "frame " << f;
    }
    // The track holds the generated tone, sample for sample.
    const std::vector<int16_t> tone = test_support::ContainerTone(video);
    ASSERT_EQ(tone.size() * 2, info.soundBytes);
    EXPECT_EQ(std::memcmp(bytes.data() + info.soundOffset, tone.data(), info.soundBytes), 0);
    // Frame times: 40 ms a frame.
    EXPECT_EQ(bdContainerFrameTimeMs(info, 3), 120u);
}

struct HeaderCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool withSound;
};

void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class ContainerReaderRefuses : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ContainerReaderRefuses, TheOpen)
{
    ContainerVideo video;
    video.frames = 3;
    if (GetParam().withSound) {
        video.soundRate = 11025;
        video.soundChannels = 1;
    }
    std::vector<uint8_t> bytes = test_support::WriteContainer(video);
    bdContainerInfo info{};
    ASSERT_EQ(bdContainerParse(bytes.data(), bytes.size(), &info, nullptr), 1) << "the whole file opens";
    GetParam().damage(bytes);
    info.width = 99;
    EXPECT_EQ(bdContainerParse(bytes.data(), bytes.size(), &info, nullptr), 0);
    EXPECT_EQ(info.width, 0u) << "a refused file leaves no facts behind";
}

using test_support::ContainerWrite16;
using test_support::ContainerWrite32;

const HeaderCase kHeaderCases[] = {
    {"magic", [](std::vector<uint8_t>& b) { b[3] = '2'; }, false},
    {"version 2", [](std::vector<uint8_t>& b) { ContainerWrite16(b, 4, 2); }, false},
    {"header size 44", [](std::vector<uint8_t>& b) { ContainerWrite16(b, 6, 44); }, false},
    {"file size one more", [](std::vector<uint8_t>& b) { ContainerWrite32(b, 8, uint32_t(b.size() + 1)); }, false},
    {"file one byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }, false},
    {"file one byte long", [](std::vector<uint8_t>& b) {
         b.push_back(0);
     }, false},
    {"width 0", [](std::vector<uint8_t>& b) { ContainerWrite32(b, 12, 0); }, false},
    {"height 8193", [](std::vector<uint8_t>& b) { ContainerWrite32(b, 16, 8193); }, false},
    {"8192 square is too many pixels",
     [](std::vector<uint8_t>& b) {
         ContainerWrite32(b, 12, 8192);
         ContainerWrite32(b, 16, 8192);
     },
     false},
    {"frame count 0", [](std::vector<uint8_t>& b) { ContainerWrite32(b, 20, 0); }, false},
    {"one frame more than the records", [](std::vector<uint8_t>& b) { ContainerWrite32(b, 20, 4); }, false},
    {"denominator 0", [](std::vector<uint8_t>& b) { ContainerWrite32(b, 28, 0); }, false},
    {"below one frame a second",
     [](std::vector<uint8_t>& b) {
         ContainerWrite32(b, 24, 1);
         ContainerWrite32(b, 28, 2);
     },
     false},
    {"above 1000 frames a second", [](std::vector<uint8_t>& b) { ContainerWrite32(b, 24, 1001); }, false},
    {"record size past the end", [](std::vector<uint8_t>& b) { ContainerWrite32(b, 48, 0xFFFFFFF0u); }, false},
    {"record size 0", [](std::vector<uint8_t>& b) { ContainerWrite32(b, 48, 0); }, false},
    {"sound fields without a rate", [](std::vector<uint8_t>& b) { ContainerWrite16(b, 36, 1); }, false},
    {"sound rate 3999", [](std::vector<uint8_t>& b) { ContainerWrite32(b, 32, 3999); }, true},
    {"three channels", [](std::vector<uint8_t>& b) { ContainerWrite16(b, 36, 3); }, true},
    {"8-bit sound", [](std::vector<uint8_t>& b) { ContainerWrite16(b, 38, 8); }, true},
    {"odd sound bytes",
     [](std::vector<uint8_t>& b) {
         ContainerWrite32(b, 44, test_support::ContainerRead32(b, 44) - 1);
     },
     true},
    {"sound past the end",
     [](std::vector<uint8_t>& b) {
         ContainerWrite32(b, 40, test_support::ContainerRead32(b, 40) + 2);
     },
     true},
    {"sound over the frames",
     [](std::vector<uint8_t>& b) {
         ContainerWrite32(b, 40, test_support::ContainerRead32(b, 40) - 2);
     },
     true},
    {"sound inside the header", [](std::vector<uint8_t>& b) { ContainerWrite32(b, 40, 8); }, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, ContainerReaderRefuses, ::testing::ValuesIn(kHeaderCases),
                         test_support::CaseNameFrom(&HeaderCase::name));

struct FrameCase {
    const char* name;
    test_support::ContainerDamage damage;
};

void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}

class ContainerReaderFrameError : public ::testing::TestWithParam<FrameCase> {};

TEST_P(ContainerReaderFrameError, OnlyThatFrameFails)
{
    ContainerVideo video;
    video.frames = 3;
    const std::vector<uint8_t> bytes = test_support::WriteContainer(video, GetParam().damage);
    bdContainerInfo info{};
    std::vector<uint32_t> offsets(video.frames);
    ASSERT_EQ(bdContainerParse(bytes.data(), bytes.size(), &info, offsets.data()), 1);
    for (uint32_t f = 0; f < video.frames; ++f) {
        int ok = 0;
        const std::vector<uint32_t> pixels = DecodeAll(bytes, info, offsets, f, &ok);
        if (f == 1) {
            EXPECT_EQ(ok, 0);
        } else {
            ASSERT_EQ(ok, 1) << "frame " << f;
            EXPECT_EQ(pixels, test_support::ContainerFrame(video, f));
        }
    }
}

const FrameCase kFrameCases[] = {
    {"garbled", {1, -1, -1, false}},
    {"one row short", {-1, 1, -1, false}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ContainerReaderFrameError, ::testing::ValuesIn(kFrameCases),
                         test_support::CaseNameFrom(&FrameCase::name));

TEST(ContainerReader, EmptyOrTruncatedRecordsAreRefusedAtTheOpen)
{
    ContainerVideo video;
    video.frames = 3;
    for (const test_support::ContainerDamage& damage :
         {test_support::ContainerDamage{-1, -1, 1, false}, test_support::ContainerDamage{-1, -1, -1, true}}) {
        const std::vector<uint8_t> bytes = test_support::WriteContainer(video, damage);
        bdContainerInfo info{};
        EXPECT_EQ(bdContainerParse(bytes.data(), bytes.size(), &info, nullptr), 0);
    }
    bdContainerInfo info{};
    EXPECT_EQ(bdContainerParse(nullptr, 0, &info, nullptr), 0);
}

} // namespace
