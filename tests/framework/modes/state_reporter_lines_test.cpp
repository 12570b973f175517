// The state reporter's line list: 1-based line numbers, texts widened and cut to 127
// characters, the kinds that show, and numbers that name no line.

#include "framework/modes/state_reporter.h"
#include "support/case_names.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

std::u16string Wide(const uint16_t* text)
{
    std::u16string out;
    for (const uint16_t* p = text; p != nullptr && *p != 0; ++p)
        out.push_back(char16_t(*p));
    return out;
}

class LineList : public ::testing::Test {
protected:
    void SetUp() override { test_support::EnsureMemorySystem(); }
};

TEST_F(LineList, LinesAreNumberedFromOneInTheOrderAdded)
{
    StateReporterLineList list;
    EXPECT_EQ(list.shown, 1u);
    EXPECT_EQ(list.AddLine(1, "one"), 1);
    EXPECT_EQ(list.AddLine(2, "two"), 2);
    EXPECT_EQ(list.AddLine(3, "three"), 3);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(Wide(list.GetText(2)), u"two");
    list.SetText(2, "second");
    EXPECT_EQ(Wide(list.GetText(2)), u"second");
    EXPECT_EQ(Wide(list.GetText(1)), u"one");
    EXPECT_EQ(Wide(list.GetText(3)), u"three");
}

TEST_F(LineList, MoreThanTheReservedLinesAreKept)
{
    StateReporterLineList list;
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(list.AddLine(1, std::to_string(i).c_str()), i);
    for (int i = 1; i <= 20; ++i) {
        const std::string text = std::to_string(i);
        EXPECT_EQ(Wide(list.GetText(i)), std::u16string(text.begin(), text.end()));
    }
}

struct LineKindCase {
    const char* name;
    uint32_t kind;
    uint32_t visible;
};

void PrintTo(const LineKindCase& c, std::ostream* os)
{
    *os << c.name;
}

class LineKinds : public LineList, public ::testing::WithParamInterface<LineKindCase> {};

TEST_P(LineKinds, OnlyKindsOneAndFourShow)
{
    StateReporterLineList list;
    const int32_t line = list.AddLine(GetParam().kind, "text");
    EXPECT_EQ(list.IsVisible(line), GetParam().visible);
    EXPECT_EQ(list.RefreshLine(line), GetParam().visible);
    list.RefreshAll();
    EXPECT_EQ(list.IsVisible(line), GetParam().visible);
}

INSTANTIATE_TEST_SUITE_P(Cases, LineKinds,
                         ::testing::Values(LineKindCase{"Zero", 0, 0}, LineKindCase{"One", 1, 1}, LineKindCase{"Two", 2, 0},
                                           LineKindCase{"Three", 3, 0}, LineKindCase{"Four", 4, 1}, LineKindCase{"Five", 5, 0},
                                           LineKindCase{"Large", 0x80000001u, 0}),
                         test_support::CaseNameFrom(&LineKindCase::name));

TEST_F(LineList, TextsAreCutTo127CharactersAndAlwaysTerminated)
{
    StateReporterLineList list;
    const std::string longText(200, 'a');
    const int32_t line = list.AddLine(1, longText.c_str());
    EXPECT_EQ(Wide(list.GetText(line)), std::u16string(127, u'a'));
    list.SetText(line, std::string(300, 'b').c_str());
    EXPECT_EQ(Wide(list.GetText(line)), std::u16string(127, u'b'));
    list.SetText(line, "");
    EXPECT_EQ(Wide(list.GetText(line)), u"");
}

TEST_F(LineList, BytesAboveAsciiWidenWithoutSign)
{
    StateReporterLineList list;
    const char text[] = {'c', char(0xe9), char(0xff), '\0'};
    const int32_t line = list.AddLine(1, text);
    EXPECT_EQ(Wide(list.GetText(line)), (std::u16string{u'c', char16_t(0xe9), char16_t(0xff)}));
}

TEST_F(LineList, NumbersThatNameNoLineAreIgnored)
{
    StateReporterLineList list;
    list.AddLine(1, "one");
    list.AddLine(4, "two");
    for (int32_t bad : {0, -1, 3, 100}) {
        EXPECT_FALSE(list.IsValid(bad)) << bad;
        EXPECT_EQ(list.GetText(bad), nullptr) << bad;
        EXPECT_EQ(list.IsVisible(bad), 0u) << bad;
        EXPECT_EQ(list.RefreshLine(bad), 0u) << bad;
        list.SetText(bad, "ignored");
    }
    EXPECT_EQ(Wide(list.GetText(1)), u"one");
    EXPECT_EQ(Wide(list.GetText(2)), u"two");
    EXPECT_EQ(list.Count(), 2);
    EXPECT_TRUE(list.IsValid(1));
    EXPECT_TRUE(list.IsValid(2));
}

TEST(StateReporterLineLayout, AnEntryIsTheSameAtEveryPointerWidth)
{
    // used, visible, kind and 128 sixteen-bit characters: no pointer in it.
    EXPECT_EQ(sizeof(StateReporterLine), 3 * 4 + 128 * 2u);
    EXPECT_EQ(offsetof(StateReporterLine, text), 12u);
}

} // namespace
