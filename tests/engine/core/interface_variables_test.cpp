#include "engine/core/interface_variables.h"

#include "platform/kernel/base/name_hash.h"
#include "support/engine_services.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

namespace {

using test_support::ScopedSettingsStore;

TEST(InterfaceVariables, RegisteringANameTwiceAnswersOneThenZero)
{
    ScopedSettingsStore settings;
    CQInterfaceVariables variables;
    EXPECT_EQ(variables.Capacity(), 512);
    float step = 0.25f;
    EXPECT_EQ(variables.Register("timedelta", &step, 0.0f, FLT_MAX, 1.0f, 1), 1);
    EXPECT_EQ(variables.Register("TimeDelta", &step, 0.0f, FLT_MAX, 1.0f, 1), 0);
    EXPECT_EQ(variables.Count(), 1);

    InterfaceVariable entry{};
    entry.nameHash = HashName("timedelta");
    ASSERT_EQ(variables.Lookup(&entry), 1);
    EXPECT_EQ(entry.value, &step);
    EXPECT_EQ(entry.kind, uint32_t(kIvarFloat));
    EXPECT_EQ(entry.maximum, 0x7F7FFFFFu) << "the largest float's bits";
    EXPECT_EQ(entry.defaultValue, 0x3F800000u);
    EXPECT_EQ(entry.mark, 0u);
    EXPECT_EQ(variables.Mark(HashName("timedelta"), 1), 1);
    EXPECT_EQ(variables.Lookup(&entry), 1);
    EXPECT_EQ(entry.mark, 1u);
    EXPECT_EQ(variables.Mark(HashName("nosuch"), 1), 0);
}

TEST(InterfaceVariables, FullRegistryRefusesAndLookupsFindTopBitHashes)
{
    ScopedSettingsStore settings({"ivar=4"});
    CQInterfaceVariables variables;
    ASSERT_EQ(variables.Capacity(), 4);
    int32_t values[5] = {};
    const char* const names[] = {"frags", "points", "team", "pickups"};
    bool highBitSeen = false;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(variables.RegisterInt(names[i], &values[i], 0, 100, 0, 1), 1);
        highBitSeen = highBitSeen || (HashName(names[i]) & 0x80000000u) != 0;
    }
    ASSERT_TRUE(highBitSeen);
    EXPECT_EQ(variables.RegisterKind3("extra", &values[4], 0, 1, 0, 1), 0) << "full";
    for (int i = 1; i < variables.Count(); ++i)
        EXPECT_LT(variables.Entries()[i - 1].nameHash, variables.Entries()[i].nameHash);
    for (int i = 0; i < 4; ++i) {
        InterfaceVariable entry{};
        entry.nameHash = HashName(names[i]);
        EXPECT_EQ(variables.Lookup(&entry), 1) << names[i];
        EXPECT_EQ(entry.value, &values[i]);
    }
    InterfaceVariable zero{};
    EXPECT_EQ(variables.Lookup(&zero), 0) << "a zero hash";
}

struct CountingText : InterfaceTextSource {
    void Release() override { ++released; }
    const wchar_t* FindText(uint32_t stringId) override { return stringId == 77 ? L"Gold" : nullptr; }
    int released = 0;
};

TEST(InterfaceVariables, RemoveReleasesTheTextAndKeepsTheRestSorted)
{
    ScopedSettingsStore settings;
    CQInterfaceVariables variables;
    int32_t a = 1, b = 2, c = 3;
    variables.RegisterInt("a", &a, 0, 9, 0, 1);
    variables.RegisterInt("b", &b, 0, 9, 0, 1);
    variables.RegisterInt("c", &c, 0, 9, 0, 1);
    CountingText text;
    const_cast<InterfaceVariable*>(variables.Entries())[0].textResource = &text;
    InterfaceVariable first = variables.Entries()[0];
    const std::string firstName = first.nameHash == HashName("a") ? "a" : first.nameHash == HashName("b") ? "b" : "c";

    EXPECT_EQ(variables.Remove(firstName.c_str()), 1);
    EXPECT_EQ(text.released, 1);
    EXPECT_EQ(variables.Remove(firstName.c_str()), 0);
    EXPECT_EQ(variables.Count(), 2);
    EXPECT_LT(variables.Entries()[0].nameHash, variables.Entries()[1].nameHash);
}

TEST(InterfaceVariableAsInt, ReadsEachKind)
{
    uint8_t bytes[] = {200, 7};
    int32_t words[] = {0, -5, 0x00000F30};
    float floats[] = {2.75f, -1.5f, 9.0f, 4.0f};
    auto make = [](void* value, uint32_t kind, uint32_t count, uint32_t minimum = 0, uint32_t maximum = 0) {
        InterfaceVariable entry{};
        entry.value = value;
        entry.kind = kind;
        entry.elementCount = count;
        entry.minimum = minimum;
        entry.maximum = maximum;
        return entry;
    };
    struct Case {
        InterfaceVariable entry;
        int element;
        int32_t expected;
    };
    const Case cases[] = {
        {make(bytes, kIvarBytes, 2), 0, 200},
        {make(bytes, kIvarBytes, 2), 1, 7},
        {make(words, kIvarFlags, 3), 0, 0},
        {make(words, kIvarFlags, 3), 1, 1},
        {make(words, kIvarInt, 3), 1, -5},
        {make(words, kIvarIntKind6, 3), 2, 0xF30},
        {make(words + 2, kIvarBitField, 1, 4, 4), 0, 0x3},
        {make(words + 2, kIvarBitField, 1, 8, 32), 0, 0xF},
        {make(floats, kIvarFloat, 4), 0, 2},
        {make(floats, kIvarFloat, 4), 1, -1},
        {make(floats, kIvarFloatStride8, 2), 1, 9},
        {make(floats, kIvarFloat, 1), 1, 0},   // past the element count
        {make(floats, kIvarFloat, 4), -1, 2},  // the current element, 0
        {make(nullptr, kIvarInt, 4), 0, 0},
        {make(words, kIvarInt, 3), -2, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(InterfaceVariableAsInt(&cases[i].entry, cases[i].element), cases[i].expected) << i;
}

TEST(InterfaceVariableAsText, MappedTextElseTheNumber)
{
    int32_t medal = 3;
    const InterfaceTextPair map[] = {{1, 10}, {3, 77}};
    CountingText text;
    InterfaceVariable entry{};
    entry.value = &medal;
    entry.kind = kIvarInt;
    entry.elementCount = 1;
    entry.textResource = &text;
    entry.textMap = map;
    entry.textMapCount = 2;
    wchar_t out[16];
    EXPECT_EQ(InterfaceVariableAsText(out, &entry, 16, nullptr), 4);
    EXPECT_EQ(std::wstring(out), L"Gold");
    EXPECT_EQ(InterfaceVariableAsText(out, &entry, 3, nullptr), 2) << "cut to the capacity";
    EXPECT_EQ(std::wstring(out), L"Go");

    medal = 12;
    EXPECT_EQ(InterfaceVariableText(&entry), nullptr) << "no mapping for 12";
    EXPECT_EQ(InterfaceVariableAsText(out, &entry, 16, nullptr), 2);
    EXPECT_EQ(std::wstring(out), L"12");

    float seconds = 1.5f;
    InterfaceVariable timer{};
    timer.value = &seconds;
    timer.kind = kIvarFloat;
    timer.elementCount = 1;
    InterfaceVariableAsText(out, &timer, 16, "%.2f");
    EXPECT_EQ(std::wstring(out), L"1.50");
}

} // namespace
