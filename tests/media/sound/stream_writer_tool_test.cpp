// The sound writer's "stream" command: the package it writes holds one ADPCM stream that the
// stream type fixes up with the rate, channels, loop flag and length asked for; bad arguments
// write nothing.

#include "media/sound/audio_streams.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/stream_writer.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct StreamToolCase {
    const char* name;
    std::vector<std::string> options;
    uint32_t rate;
    uint32_t channels;
    std::vector<uint8_t> groups;
    uint32_t flags;
    uint32_t samples;
};

void PrintTo(const StreamToolCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamWriterTool : public ::testing::TestWithParam<StreamToolCase> {
protected:
    void SetUp() override
    {
        bkInitResources();
        bsInstallAudioStreamType();
    }
    void TearDown() override
    {
        bkReleaseAllResources();
        bsRemoveAudioStreamType();
        bkShutdownResources();
    }
    test_support::PackageTestHeap heap_;
};

TEST_P(StreamWriterTool, WrittenPackageHoldsThePlayableStream)
{
    const StreamToolCase& c = GetParam();
    test_support::TempFolder folder;
    std::vector<std::string> args = {"stream"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(folder.File("out.pc"));
    std::string error;
    ASSERT_EQ(test_support::RunStreamWriter(args, &error), 0) << error;
    const std::string bytes = test_support::ReadFileBytes(folder.File("out.pc"));
    Package* package = nullptr;
    ASSERT_EQ(test_support::LoadPackageImage(test_support::Bytes(bytes.begin(), bytes.end()), "out.pc", &package), 0);
    bkFixupPackageResources(package, "PAKLOADED");
    const bsAudioStream* stream = bsFindAudioStream(test_support::PackedNameHash("music"));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->rate, c.rate);
    EXPECT_EQ(stream->channels, c.channels);
    ASSERT_EQ(stream->buffers, c.groups.size());
    for (size_t b = 0; b < c.groups.size(); ++b)
        EXPECT_EQ(stream->bufferChannels[b], c.groups[b]);
    EXPECT_EQ(stream->flags, c.flags);
    EXPECT_EQ(stream->lengthSamples, c.samples);
    // The chunks hold the samples: 57344 a chunk below five channels, 28672 from five.
    const uint32_t perChunk = c.channels < 5 ? 57344 : 28672;
    EXPECT_EQ(stream->chunks, (c.samples + perChunk - 1) / perChunk);
    bkReleasePackage(package, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Options, StreamWriterTool,
    ::testing::Values(StreamToolCase{"MonoDefaults", {"-c", "1", "-N", "music"}, 22050, 1, {1}, 0, 22050},
                      StreamToolCase{"ThreeChannelsLooping",
                                     {"-r", "32000", "-c", "3", "-n", "60000", "-l", "-N", "music"},
                                     32000, 3, {2, 1}, kStreamRecordLoop, 60000},
                      StreamToolCase{"SixChannels", {"-c", "6", "-n", "30000", "-F", "32", "-N", "music"}, 22050, 6,
                                     {2, 2, 2}, kStreamRecordStartPaused, 30000}),
    test_support::CaseNameFrom(&StreamToolCase::name));

TEST(StreamWriterToolArguments, BadArgumentsWriteNothing)
{
    test_support::TempFolder folder;
    const std::string out = folder.File("bad.pc");
    const std::vector<std::vector<std::string>> cases = {
        {"stream", "-c", "9", out}, {"stream", "-r", "0", out}, {"stream", "-a", "2", out},
        {"stream", "-q", "1", out}, {"stream"},                 {"tone", out}};
    for (const auto& args : cases) {
        std::string error;
        EXPECT_EQ(test_support::RunStreamWriter(args, &error), 2) << args.size();
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(test_support::FileExists(out));
    }
}

} // namespace
