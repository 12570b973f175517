// The dialog text formatter: its conversions, and templates and names longer than the buffer.

#include "framework/menu/dialog_text.h"

#include "support/case_names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct FormatCase {
    const char* name;
    const char16_t* format;
    int32_t number;
    const char* text;
    int32_t capacity;
    std::u16string expected;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class DialogTextFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DialogTextFormat, WritesTheExpectedTextWithinTheBuffer)
{
    const FormatCase& c = GetParam();
    char16_t buffer[40];
    for (char16_t& ch : buffer)
        ch = u'#';
    const int32_t written = FormatDialogText(buffer, c.capacity, c.format, c.number, c.text);
    EXPECT_EQ(std::u16string(buffer), c.expected);
    EXPECT_EQ(written, int32_t(c.expected.size()));
    // Nothing past the capacity is touched.
    for (int32_t k = c.capacity; k < 40; ++k)
        EXPECT_EQ(buffer[k], u'#') << "at " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialogTextFormat,
    ::testing::Values(
        FormatCase{"NumberInTemplate", u"Controller %d", 3, nullptr, 40, u"Controller 3"},
        FormatCase{"NegativeNumber", u"%i!", -12, nullptr, 40, u"-12!"},
        FormatCase{"SmallestNumber", u"%d", INT32_MIN, nullptr, 40, u"-2147483648"},
        FormatCase{"NameEachSpelling", u"%s/%S/%ls", 0, "Ann", 40, u"Ann/Ann/Ann"},
        FormatCase{"NullNameIsEmpty", u"[%s]", 0, nullptr, 40, u"[]"},
        FormatCase{"PercentKept", u"100%% %x %", 0, nullptr, 40, u"100% %x %"},
        FormatCase{"TemplateCutToBuffer", u"abcdefghij", 0, nullptr, 5, u"abcd"},
        FormatCase{"NumberCutToBuffer", u"n=%d", 123456, nullptr, 6, u"n=123"},
        FormatCase{"LongNameCut", u"Hi %s", 0, "Bartholomew", 8, u"Hi Bart"},
        FormatCase{"OneCharacterHoldsOnlyTheEnd", u"abc", 0, nullptr, 1, u""},
        FormatCase{"NullTemplateIsEmpty", nullptr, 0, nullptr, 40, u""}),
    test_support::CaseNameFrom(&FormatCase::name));

TEST(DialogText, NoBufferWritesNothing)
{
    char16_t one = u'#';
    EXPECT_EQ(FormatDialogText(nullptr, 10, u"abc", 0, nullptr), 0);
    EXPECT_EQ(FormatDialogText(&one, 0, u"abc", 0, nullptr), 0);
    EXPECT_EQ(FormatDialogText(&one, -4, u"abc", 0, nullptr), 0);
    EXPECT_EQ(one, u'#');
}

} // namespace
