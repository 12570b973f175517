#include "platform/kernel/log/wide_print.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

constexpr int kBufferSize = 128;

TEST(WidePrint, ConversionsGiveTheirTexts)
{
    wchar_t out[kBufferSize];
    const wchar_t* wide = L"wide";
    auto run = [&](int result, const wchar_t* expected) {
        EXPECT_EQ(std::wstring(out), std::wstring(expected));
        EXPECT_EQ(result, int(std::wstring(expected).size()));
    };
    run(bkWideSnprintf(out, kBufferSize, "%05d", -42), L"-00042");
    run(bkWideSnprintf(out, kBufferSize, "%.3s|%s", "abcdef", "xy"), L"abc|xy");
    run(bkWideSnprintf(out, kBufferSize, "%S|%ls|%.2S", wide, wide, wide), L"wide|wide|wi");
    run(bkWideSnprintf(out, kBufferSize, "%f|%.2f", 2.5, 0.999), L"2.500000|0.99");
    run(bkWideSnprintf(out, kBufferSize, "%e|%E", 1500.0, 0.25), L"1.500000e+003|2.500000E-001");
    run(bkWideSnprintf(out, kBufferSize, "%lld|%llu", -9000000000123LL, 18446744073709551615ULL),
        L"-9000000000123|18446744073709551615");
    run(bkWideSnprintf(out, kBufferSize, "%x|%X|%4x|%.4u", 0xBEEFu, 0xBEEFu, 0xAu, 7u), L"beef|BEEF|   a|0007");
    run(bkWideSnprintf(out, kBufferSize, "%d|%i|%u|%ld", 0, -2147483647 - 1, 4294967295u, 12L),
        L"0|-2147483648|4294967295|12");
    run(bkWideSnprintf(out, kBufferSize, "%c%C%lc|%%", 'A', 0x263A, 'z'), L"A\x263Az|%");
    run(bkWideSnprintf(out, kBufferSize, "a%qb%d", 5), L"ab5");
    run(bkWideSnprintf(out, kBufferSize, "%g|%g|%g|%G|%g", 2.5, 100.0, 10000000.0, 25000000.0, 0.0625),
        L"2.5|100|1e+007|2.5E+007|0.0625");
    run(bkWideSnprintf(out, kBufferSize, "%f|%f|%f", -1.25, std::numeric_limits<double>::quiet_NaN(),
                       -std::numeric_limits<double>::infinity()),
        L"-1.250000|nan|inf");
    run(bkWideSnprintf(out, kBufferSize, "%.0f|%.1f", 7.75, 123.45), L"7|123.4");
}

TEST(WidePrint, SizeLimitsTheTextAndReportsMinusOne)
{
    struct Case {
        int size;
        int result;
        const wchar_t* expected;
    };
    // "abcd" needs 4 characters, a terminator and one to spare.
    const Case cases[] = {{1, -1, L""}, {4, -1, L"abc"}, {5, -1, L"abcd"}, {6, 4, L"abcd"}, {100, 4, L"abcd"}};
    for (const Case& c : cases) {
        wchar_t out[kBufferSize];
        std::fill(out, out + kBufferSize, L'#');
        EXPECT_EQ(bkWideSnprintf(out, c.size, "%s", "abcd"), c.result) << c.size;
        EXPECT_EQ(std::wstring(out), std::wstring(c.expected)) << c.size;
        EXPECT_EQ(out[c.size], L'#') << c.size;  // nothing written past the size
    }
    wchar_t untouched[2] = {L'#', 0};
    EXPECT_EQ(bkWideSnprintf(untouched, 0, "x"), -1);
    EXPECT_EQ(untouched[0], L'#');
}

TEST(WidePrint, WideFormatsAndUnlimitedForms)
{
    wchar_t out[kBufferSize];
    EXPECT_EQ(bkWideSprintfW(out, L"%s=%d", "hp", 30), 5);
    EXPECT_EQ(std::wstring(out), L"hp=30");
    EXPECT_EQ(bkWideSnprintfW(out, 4, L"%S", L"long"), -1);
    EXPECT_EQ(std::wstring(out), L"lon");
    EXPECT_EQ(bkWideSprintf(out, "%u%%", 50u), 3);
    EXPECT_EQ(std::wstring(out), L"50%");
}

TEST(WidePrint, HighLatinBytesWidenUnsigned)
{
    wchar_t out[kBufferSize];
    bkWideSnprintf(out, kBufferSize, "%s", "\xE9t\xE9");
    EXPECT_EQ(std::wstring(out), L"\x00E9t\x00E9");
}

} // namespace
