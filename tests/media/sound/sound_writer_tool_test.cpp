// The sound writer's command line: the record files it writes become samples when the package
// writer takes them from a folder; bad arguments write nothing.

#include "media/sound/samples.h"

#include "media/sound/sample_session.h"
#include "platform/kernel/files/package_file.h"
#include "support/case_names.h"
#include "support/package_writer.h"
#include "support/sound_writer.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct ToolCase {
    const char* name;
    std::vector<std::string> options;
    uint32_t rate;
    uint32_t frames;
    uint8_t channels;
    uint16_t bits;
    uint32_t flags;
    uint8_t group;
};
void PrintTo(const ToolCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoundWriterTool : public ::testing::TestWithParam<ToolCase> {};

TEST_P(SoundWriterTool, WrittenToneLoadsAsASample)
{
    const ToolCase& c = GetParam();
    sound_tests::SampleSession session;
    if (!session.Ready())
        GTEST_SKIP() << "no DirectSound device";
    test_support::TempFolder folder;
    std::vector<std::string> args = {"tone"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(folder.File("tone.samp"));
    std::string error;
    ASSERT_EQ(test_support::RunSoundWriter(args, &error), 0) << error;

    test_support::PackageWriter writer;
    ASSERT_TRUE(writer.AddFolder(folder.Path(), &error)) << error;
    Package* package = nullptr;
    ASSERT_EQ(test_support::LoadPackageImage(writer.Build(), "tool.pc", &package), 0);
    bkFixupPackageResources(package, "PAKLOADED");
    const bsSample* sample = sound_tests::SampleSession::Find("tone");
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->rate, c.rate);
    EXPECT_EQ(sample->frames, c.frames);
    EXPECT_EQ(sample->channels, c.channels);
    EXPECT_EQ(sample->bits, c.bits);
    EXPECT_EQ(sample->flags, c.flags);
    EXPECT_EQ(sample->group, c.group);
    EXPECT_EQ(sample->pcmSize, c.frames * c.channels * c.bits / 8);
    bkReleasePackage(package, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SoundWriterTool,
    ::testing::Values(ToolCase{"Defaults", {}, 22050, 22050, 1, 16, 0, 0},
                      ToolCase{"EightBitStereo", {"-b", "8", "-c", "2", "-r", "11025", "-n", "500"}, 11025, 500, 2, 8,
                               0, 0},
                      ToolCase{"FlagsAndGroup", {"-F", "0x30", "-g", "4", "-f", "250", "-n", "100"}, 22050, 100, 1,
                               16, 0x30, 4}),
    test_support::CaseNameFrom(&ToolCase::name));

struct BadArgsCase {
    const char* name;
    std::vector<std::string> args;
};
void PrintTo(const BadArgsCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoundWriterToolArguments : public ::testing::TestWithParam<BadArgsCase> {};

TEST_P(SoundWriterToolArguments, AreRefusedWithUsageAndNoFile)
{
    test_support::TempFolder folder;
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args) {
        if (arg == "OUT")
            arg = folder.File("out.samp");
    }
    std::string error;
    EXPECT_EQ(test_support::RunSoundWriter(args, &error), 2);
    EXPECT_NE(error.find("usage: sound-writer"), std::string::npos);
    EXPECT_FALSE(test_support::FileExists(folder.File("out.samp")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SoundWriterToolArguments,
    ::testing::Values(BadArgsCase{"NoCommand", {}}, BadArgsCase{"UnknownCommand", {"noise", "OUT"}},
                      BadArgsCase{"NoOutput", {"tone"}}, BadArgsCase{"TwelveBits", {"tone", "-b", "12", "OUT"}},
                      BadArgsCase{"RateZero", {"tone", "-r", "0", "OUT"}},
                      BadArgsCase{"ThreeChannels", {"tone", "-c", "3", "OUT"}},
                      BadArgsCase{"AmplitudeAboveOne", {"tone", "-a", "1.5", "OUT"}},
                      BadArgsCase{"NumberWithTrailingText", {"tone", "-n", "12x", "OUT"}},
                      BadArgsCase{"UnknownOption", {"tone", "-q", "1", "OUT"}}),
    test_support::CaseNameFrom(&BadArgsCase::name));

} // namespace
