// The achievements object's texts as 16-bit text: the display name and the description the
// platform gave each record, UTF-8 decoded with every broken or too wide character one '?',
// read within the record's field, cut to the caller's buffer and always terminated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/online/achievements/online_achievements.h"
#include "platform/kernel/base/modules.h"

namespace {

std::u16string Wide(const uint16_t* text)
{
    std::u16string out;
    for (int i = 0; text[i] != 0; ++i)
        out.push_back(char16_t(text[i]));
    return out;
}

class AchievementTexts : public testing::Test {
protected:
    void SetUp() override
    {
        // Offline: the records are there, the platform gave them no texts yet.
        ASSERT_TRUE(OnlineAchievements_Init(table_, 2));
    }
    void TearDown() override { bkUnregisterModule(kModuleKeyAchievements); }
    OnlineAchievementRecord& Record(int i) { return OnlineGetAchievements()->records[i]; }

    const OnlineAchievementSpec table_[2] = {{40, 0, "Forty"}, {41, 0, "FortyOne"}};
};

struct TextCase {
    const char* label;
    const char* bytes;
    std::u16string expected;
};

class AchievementTextDecoding : public AchievementTexts, public testing::WithParamInterface<TextCase> {};

TEST_P(AchievementTextDecoding, TheDisplayNameComesDecodedAndTheDescriptionLikewise)
{
    const TextCase& c = GetParam();
    std::strcpy(Record(1).displayName, c.bytes);
    std::strcpy(Record(1).description, c.bytes);
    uint16_t text[64];
    EXPECT_EQ(OnlineAchievements_GetText(41, kAchievementTextName, text, 64), int32_t(c.expected.size()));
    EXPECT_EQ(Wide(text), c.expected);
    EXPECT_EQ(OnlineAchievements_GetText(41, kAchievementTextDescription, text, 64), int32_t(c.expected.size()));
    EXPECT_EQ(Wide(text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AchievementTextDecoding,
    testing::Values(TextCase{"Plain", "Rope Master", u"Rope Master"},
                    TextCase{"TwoByteLetter", "Caf\xc3\xa9", u"Caf\u00e9"},
                    TextCase{"ThreeByteSign", "5 \xe2\x82\xac", u"5 \u20ac"},
                    TextCase{"BeyondSixteenBits", "a\xf0\x9f\x98\x80z", u"a?z"},
                    TextCase{"CutSequenceKeepsTheNextLetter", "\xc3" "A", u"?A"},
                    TextCase{"StrayContinuation", "\x80x", u"?x"},
                    TextCase{"OverlongSlash", "\xc0\xaf", u"?"},
                    TextCase{"SurrogateHalf", "\xed\xa0\x80!", u"?!"},
                    TextCase{"SequenceCutByTheEnd", "ok\xe2\x82", u"ok?"},
                    TextCase{"Empty", "", u""}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.label); });

TEST_F(AchievementTexts, ATextIsCutToTheBufferAndTerminatedAndAFullFieldIsReadWithinIt)
{
    std::strcpy(Record(0).displayName, "abcdefghij");
    uint16_t text[8];
    std::memset(text, 0xff, sizeof text);
    EXPECT_EQ(OnlineAchievements_GetText(40, kAchievementTextName, text, 5), 4);
    EXPECT_EQ(Wide(text), u"abcd");
    EXPECT_EQ(text[5], 0xffff) << "nothing written past the buffer";
    // A name that fills its field without a terminator ends with the field.
    std::memset(Record(0).displayName, 'n', sizeof Record(0).displayName);
    std::vector<uint16_t> whole(kOnlineAchievementDescription + 1, 0xffff);
    EXPECT_EQ(OnlineAchievements_GetText(40, kAchievementTextName, whole.data(), int32_t(whole.size())),
              kOnlineAchievementDisplayName);
    EXPECT_EQ(Wide(whole.data()), std::u16string(size_t(kOnlineAchievementDisplayName), u'n'));
}

struct MissingCase {
    const char* label;
    uint32_t id;
    int32_t field;
    int32_t capacity;
};

class AchievementTextMissing : public AchievementTexts, public testing::WithParamInterface<MissingCase> {};

TEST_P(AchievementTextMissing, NoTextIsAnsweredAndTheBufferIsLeftEmpty)
{
    const MissingCase& c = GetParam();
    std::strcpy(Record(0).displayName, "Kept");
    uint16_t text[4] = {7, 7, 7, 7};
    EXPECT_EQ(OnlineAchievements_GetText(c.id, c.field, text, c.capacity), -1);
    EXPECT_EQ(text[0], c.capacity > 0 ? 0 : 7);
}

INSTANTIATE_TEST_SUITE_P(Cases, AchievementTextMissing,
                         testing::Values(MissingCase{"UnknownAchievement", 42, kAchievementTextName, 4},
                                         MissingCase{"UnknownField", 40, 2, 4},
                                         MissingCase{"NegativeField", 40, -1, 4},
                                         MissingCase{"NoRoom", 40, kAchievementTextName, 0}),
                         [](const testing::TestParamInfo<MissingCase>& info) {
                             return std::string(info.param.label);
                         });

TEST(AchievementTextsAlone, WithoutTheObjectThereIsNoText)
{
    ASSERT_EQ(OnlineGetAchievements(), nullptr);
    uint16_t text[4] = {7, 7, 7, 7};
    EXPECT_EQ(OnlineAchievements_GetText(0, kAchievementTextName, text, 4), -1);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(OnlineAchievements_GetText(0, kAchievementTextName, nullptr, 4), -1);
}

} // namespace
