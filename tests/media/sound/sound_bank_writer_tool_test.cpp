// The bank command of the sound writer: the file it writes is a bank whose patch plays the named
// sample; bad arguments write nothing.

#include "media/sound/sound_banks.h"

#include "support/case_names.h"
#include "support/temp_folder.h"
#include "support/sound_bank_scene.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>

namespace {

using namespace sound_bank_test;

TEST(SoundBankWriterTool, WrittenBankPlaysItsSampleFromAPackage)
{
    SoundBankScene scene;
    test_support::TempFolder folder;
    const std::string path = folder.File("bank.sbnk");
    std::string error;
    const std::string sample = std::to_string(SampleHash("tone"));
    ASSERT_EQ(test_support::RunSoundBankWriter({"bank", "-s", sample, "-p", "0x77", "-n", "3", path}, &error), 0)
        << error;
    std::ifstream file(path, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    scene.Load({{"tone", SoundBankScene::Tone()}}, {{"bank", bytes}});
    bsSoundPatch* patch = bsFindSoundPatch(0x77);
    ASSERT_NE(patch, nullptr);
    ASSERT_EQ(patch->count, 3u);
    for (uint32_t i = 0; i < patch->count; ++i) {
        EXPECT_EQ(patch->sounds[i].sampleHash, SampleHash("tone"));
        EXPECT_EQ(patch->sounds[i].level, 255);
    }
    if (scene.DeviceReady()) {
        EXPECT_EQ(patch->sounds[0].sample, bsFindSample(SampleHash("tone")));
    }
}

struct BadArguments {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const BadArguments& c, std::ostream* os)
{
    *os << c.name;
}

class SoundBankWriterUsage : public ::testing::TestWithParam<BadArguments> {};

TEST_P(SoundBankWriterUsage, AnswersTwoAndWritesNothing)
{
    test_support::TempFolder folder;
    std::vector<std::string> args = GetParam().args;
    for (std::string& a : args) {
        if (a == "OUT")
            a = folder.File("bank.sbnk");
    }
    std::string error;
    EXPECT_EQ(test_support::RunSoundBankWriter(args, &error), 2);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::ifstream(folder.File("bank.sbnk")).good());
}

const BadArguments kBadArguments[] = {
    {"NoCommand", {}},
    {"OtherCommand", {"tone", "OUT"}},
    {"NoOutput", {"bank", "-s", "5"}},
    {"OptionWithoutValue", {"bank", "OUT", "-n"}},
    {"ValueNotANumber", {"bank", "-p", "patch", "OUT"}},
    {"TwoOutputs", {"bank", "OUT", "second.sbnk"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SoundBankWriterUsage, ::testing::ValuesIn(kBadArguments),
                         test_support::CaseNameFrom(&BadArguments::name));

} // namespace
