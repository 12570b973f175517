// Per-user save file names: "<title> <index>.save" from the platform application record's
// product title, the title cut so the ending always fits, one name per user index, and the
// base fill of a save description.

#include "framework/users/save_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ostream>
#include <random>
#include <string>

#include "framework/users/users.h"
#include "platform/app/platform_startup.h"
#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace {

using korvex::framework::user::CUserLocal;

constexpr unsigned kProbeMs = 30000;
constexpr size_t kLongestName = kSaveFileNameSize - 1;

// The record's title as the platform keeps it, read independently of the code under test.
std::string RecordTitle()
{
    const auto* record = static_cast<const char*>(bGetProjectSettings());
    return record != nullptr ? std::string(record + kProjectProductOffset, strnlen(record + kProjectProductOffset, 32))
                             : std::string();
}

struct NameCase {
    const char* label;
    std::string title;
    int32_t index;
    std::string expected;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.label;
}

class SaveFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SaveFileName, EndsInTheUsersIndexAndFitsThirtyOneCharacters)
{
    const NameCase& c = GetParam();
    char out[kSaveFileNameSize];
    std::memset(out, 0x7f, sizeof out);
    const size_t length = FormatSaveFileName(out, c.title.c_str(), c.index);
    EXPECT_EQ(std::string(out), c.expected);
    EXPECT_EQ(length, c.expected.size());
}

const std::string kForty = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";

INSTANTIATE_TEST_SUITE_P(
    Titles, SaveFileName,
    ::testing::Values(NameCase{"ShortTitle", "Wendral", 2, "Wendral 2.save"},
                      NameCase{"UserZero", "Wendral", 0, "Wendral 0.save"},
                      NameCase{"EmptyTitle", "", 3, " 3.save"},
                      // " 2.save" takes 7 of the 31 characters: 24 are left for the title.
                      NameCase{"FortyCharactersCutToTwentyFour", kForty, 2, kForty.substr(0, 24) + " 2.save"},
                      NameCase{"TwentyFourFitWhole", kForty.substr(0, 24), 1, kForty.substr(0, 24) + " 1.save"},
                      NameCase{"TwentyFiveLoseOne", kForty.substr(0, 25), 1, kForty.substr(0, 24) + " 1.save"},
                      NameCase{"TwoDigitIndexLeavesTwentyThree", kForty, 12, kForty.substr(0, 23) + " 12.save"},
                      NameCase{"NegativeIndex", "Wendral", -1, "Wendral -1.save"},
                      // " -2147483648.save" is 17 characters: 14 of the title are left.
                      NameCase{"LowestIndex", kForty, INT_MIN, kForty.substr(0, 14) + " -2147483648.save"},
                      NameCase{"PercentSignsAreText", "100% %s%n%d", 0, "100% %s%n%d 0.save"}),
    test_support::CaseNameFrom(&NameCase::label));

// Titles of every length up to 40, random bytes with '%' among them: the name always ends in
// the user's ending, is terminated within the buffer, and keeps the title's first characters.
TEST(SaveFileNameFuzz, EveryTitleLengthKeepsTheEndingAndTheBuffer)
{
    for (uint32_t seed : {1u, 7u, 1234u}) {
        std::mt19937 random(seed);
        for (size_t length = 0; length <= 40; ++length) {
            std::string title;
            for (size_t i = 0; i < length; ++i)
                title += random() % 4 == 0 ? '%' : char(' ' + random() % 95);
            const int32_t index = int32_t(random() % 20) - 2;
            struct {
                char name[kSaveFileNameSize];
                char guard[8];
            } out;
            std::memset(&out, 0x5a, sizeof out);
            const size_t written = FormatSaveFileName(out.name, title.c_str(), index);
            const std::string ending = " " + std::to_string(index) + ".save";
            const std::string name(out.name);
            SCOPED_TRACE("seed " + std::to_string(seed) + " length " + std::to_string(length));
            EXPECT_EQ(written, name.size());
            EXPECT_LE(name.size(), kLongestName);
            ASSERT_GE(name.size(), ending.size());
            EXPECT_EQ(name.substr(name.size() - ending.size()), ending);
            const size_t kept = std::min(length, kLongestName - ending.size());
            EXPECT_EQ(name.substr(0, name.size() - ending.size()), title.substr(0, kept));
            for (char guard : out.guard)
                EXPECT_EQ(guard, 0x5a);
        }
    }
}

class GameSaveInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        for (int32_t i = 0; i < 4; ++i)
            users_[i].index = i;
    }

    static std::string Expected(int32_t index)
    {
        char out[kSaveFileNameSize];
        FormatSaveFileName(out, RecordTitle().c_str(), index);
        return out;
    }

    // A description full of values the fill must replace.
    static SaveDescription Poisoned()
    {
        static const char kStale[] = "stale";
        return SaveDescription{kStale, kStale, kStale, -7, -7};
    }

    GameSaveInfo info_;
    CUserLocal users_[4];
};

TEST_F(GameSaveInfoTest, BaseFillThenTheUsersOwnFileName)
{
    SaveDescription description = Poisoned();
    ASSERT_EQ(info_.BuildSaveName(&description, nullptr, &users_[2], 5, 9), 1);
    EXPECT_STREQ(description.nameTextId, "SaveName");
    EXPECT_STREQ(description.descriptionTextId, "SaveDescription");
    EXPECT_EQ(description.firstValue, 5);
    EXPECT_EQ(description.secondValue, 9);
    EXPECT_EQ(description.fileName, info_.SaveName(2));
    EXPECT_EQ(std::string(description.fileName), Expected(2));
    EXPECT_EQ(std::string(description.fileName).substr(RecordTitle().size()), " 2.save");
}

TEST_F(GameSaveInfoTest, WithoutAUserTheIndexIsZero)
{
    SaveDescription description = Poisoned();
    ASSERT_EQ(info_.BuildSaveName(&description, nullptr, nullptr, 0, 0), 1);
    EXPECT_EQ(std::string(description.fileName), Expected(0));
}

// One user's later description never moves another's pending file name; the same user's
// descriptions share its one buffer.
TEST_F(GameSaveInfoTest, EachUserIndexKeepsItsOwnName)
{
    SaveDescription first = Poisoned();
    SaveDescription second = Poisoned();
    SaveDescription again = Poisoned();
    ASSERT_EQ(info_.BuildSaveName(&first, nullptr, &users_[1], 0, 0), 1);
    ASSERT_EQ(info_.BuildSaveName(&second, nullptr, &users_[3], 0, 0), 1);
    EXPECT_EQ(std::string(first.fileName), Expected(1));
    EXPECT_EQ(std::string(second.fileName), Expected(3));
    EXPECT_NE(first.fileName, second.fileName);
    ASSERT_EQ(info_.BuildSaveName(&again, nullptr, &users_[1], 0, 0), 1);
    EXPECT_EQ(again.fileName, first.fileName);
    EXPECT_EQ(info_.SaveName(2), nullptr);
}

TEST_F(GameSaveInfoTest, MissingDescriptionIsReported)
{
    test_support::MessageCapture messages;
    EXPECT_EQ(info_.BuildSaveName(nullptr, nullptr, &users_[0], 0, 0), 0);
    EXPECT_TRUE(messages.Has("GameSaveInfo::BuildSaveName:"));
    SaveInfoBase base;
    EXPECT_EQ(base.BuildSaveName(nullptr, nullptr, nullptr, 0, 0), 0);
    EXPECT_TRUE(messages.Has("SaveInfoBase::BuildSaveName:"));
}

TEST_F(GameSaveInfoTest, BaseFillNamesTheDefaultFile)
{
    SaveInfoBase base;
    SaveDescription description = Poisoned();
    ASSERT_EQ(base.BuildSaveName(&description, nullptr, &users_[2], 1, 2), 1);
    EXPECT_STREQ(description.fileName, "Save");
    EXPECT_STREQ(description.nameTextId, "SaveName");
    EXPECT_EQ(description.secondValue, 2);
}

// More distinct users than buffers: the one without room keeps the default file and is told.
TEST_F(GameSaveInfoTest, UserBeyondTheBuffersKeepsTheDefaultFile)
{
    CUserLocal user;
    for (uint32_t i = 0; i < kSaveNameSlots; ++i) {
        user.index = int32_t(100 + i);
        SaveDescription description = Poisoned();
        ASSERT_EQ(info_.BuildSaveName(&description, nullptr, &user, 0, 0), 1) << i;
    }
    user.index = 99;
    test_support::MessageCapture messages;
    SaveDescription description = Poisoned();
    EXPECT_EQ(info_.BuildSaveName(&description, nullptr, &user, 0, 0), 0);
    EXPECT_STREQ(description.fileName, "Save");
    EXPECT_TRUE(messages.Has("GameSaveInfo::BuildSaveName:"));
    // Users that have a buffer still get theirs.
    user.index = 100;
    EXPECT_EQ(info_.BuildSaveName(&description, nullptr, &user, 0, 0), 1);
    EXPECT_EQ(std::string(description.fileName), Expected(100));
}

// The platform's real application record, started in a process of its own with the title.
struct ProbeCase {
    const char* label;
    std::string title;
    std::string expected;  // user 2, user 0, user 3, no user, user 2's first description again
};

void PrintTo(const ProbeCase& c, std::ostream* os)
{
    *os << c.label;
}

class SaveNameProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(SaveNameProbe, NamesComeFromTheRecordsProductTitle)
{
    const ProbeCase& c = GetParam();
    test_support::TempFolder folder;
    const std::string output = folder.File("names.txt");
    const test_support::ProcessResult result =
        test_support::RunProgram("save_name_probe.exe", "\"" + output + "\" \"" + c.title + "\"", kProbeMs);
    ASSERT_TRUE(result.started);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(test_support::ReadFileBytes(output), c.expected);
}

std::string SaveLines(const std::string& title)
{
    return title + " 2.save\n" + title + " 0.save\n" + title + " 3.save\n" + title + " 0.save\n" + title + " 2.save\n";
}

// The record keeps 31 characters of a title; 24 of them fit before " N.save".
const std::string kThirtyOne = "Wendral Arena Championship 2027";

INSTANTIATE_TEST_SUITE_P(Titles, SaveNameProbe,
                         ::testing::Values(ProbeCase{"Wendral", "Wendral", SaveLines("Wendral")},
                                           ProbeCase{"LongestRecordTitle", kThirtyOne, SaveLines(kThirtyOne.substr(0, 24))},
                                           // The record keeps the first 31 of 40 characters.
                                           ProbeCase{"TitleLongerThanTheRecord", kThirtyOne + "ABCDEFGHI",
                                                     SaveLines(kThirtyOne.substr(0, 24))},
                                           ProbeCase{"PercentSigns", "Wendral 100%s", SaveLines("Wendral 100%s")}),
                         test_support::CaseNameFrom(&ProbeCase::label));

} // namespace
