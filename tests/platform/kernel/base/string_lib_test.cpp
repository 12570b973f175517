#include "platform/kernel/base/string_lib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(StringLib, LengthsCountUpToTerminator)
{
    EXPECT_EQ(bkStrLen(""), 0);
    EXPECT_EQ(bkStrLen("abc"), 3);
    EXPECT_EQ(bkWideStrLen(L""), 0);
    EXPECT_EQ(bkWideStrLen(L"abcd"), 4);
}

TEST(StringLib, CopyNTruncatesAndAlwaysTerminates)
{
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    bkStrCopyN(buffer, "hello", 0);
    EXPECT_EQ(buffer[0], 'x') << "size 0 writes nothing";

    bkStrCopyN(buffer, "hello", 1);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 'x') << "size 1 writes only the terminator";

    EXPECT_EQ(bkStrCopyN(buffer, "hello world", 6), buffer);
    EXPECT_STREQ(buffer, "hello");
    bkStrCopyN(buffer, "hi", 8);
    EXPECT_STREQ(buffer, "hi");
}

TEST(StringLib, CatNAppendsWithinSizeAndCutsUnterminatedDestination)
{
    struct Case {
        const char* dest;
        const char* src;
        int size;
        const char* expected;
    };
    const Case cases[] = {
        {"ab", "cd", 16, "abcd"},
        {"ab", "cdefgh", 5, "abcd"},
        {"abcd", "x", 5, "abcd"},
        {"", "xyz", 3, "xy"},
    };
    for (const Case& c : cases) {
        char buffer[16] = {};
        std::strcpy(buffer, c.dest);
        bkStrCatN(buffer, c.src, c.size);
        EXPECT_STREQ(buffer, c.expected) << c.dest << " + " << c.src << " size " << c.size;
    }

    // A destination with no terminator inside size is cut to size-1 characters.
    char full[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    bkStrCatN(full, "zz", 6);
    EXPECT_STREQ(full, "abcde");

    char untouched[4] = {'q', 'q', 'q', 'q'};
    bkStrCatN(untouched, "zz", 0);
    EXPECT_EQ(std::string(untouched, 4), "qqqq");
}

TEST(StringLib, WideCopiesAndConversions)
{
    wchar_t wide[8];
    bkWideStrCopyN(wide, L"abcdefghij", 4);
    EXPECT_EQ(std::wstring(wide), L"abc");
    bkWideStrCopy(wide, L"xy");
    EXPECT_EQ(std::wstring(wide), L"xy");

    // Narrowing keeps the low byte; widening reads Latin-1.
    const wchar_t source[] = {0x0141, L'b', 0x00E9, 0};
    char narrow[8];
    bkWideToNarrow(narrow, source);
    EXPECT_EQ(uint8_t(narrow[0]), 0x41);
    EXPECT_EQ(narrow[1], 'b');
    EXPECT_EQ(uint8_t(narrow[2]), 0xE9);
    EXPECT_EQ(narrow[3], 0);

    const char latin[] = {'a', char(0xE9), 0};
    bkNarrowToWide(wide, latin);
    EXPECT_EQ(wide[1], 0x00E9) << "bytes are zero-extended, not sign-extended";
    EXPECT_EQ(wide[2], 0);

    bkWideToNarrowN(narrow, L"abcdef", 3);
    EXPECT_STREQ(narrow, "ab");
    bkNarrowToWideN(wide, "abcdef", 3);
    EXPECT_EQ(std::wstring(wide), L"ab");
}

TEST(StringLib, LowerCaseFoldsOnlyAsciiCapitals)
{
    char text[] = {'A', 'b', 'Z', '[', char(0xC4), 0};
    bkStrLwr(text);
    EXPECT_EQ(text[0], 'a');
    EXPECT_EQ(text[2], 'z');
    EXPECT_EQ(text[3], '[');
    EXPECT_EQ(uint8_t(text[4]), 0xC4);

    char out[16];
    EXPECT_EQ(bkStrLowerCopy(out, "HeLLo", -1), 5);
    EXPECT_STREQ(out, "hello");
    EXPECT_EQ(bkStrLowerCopy(out, "HeLLo", 3), 3);
    EXPECT_STREQ(out, "hel");
    EXPECT_EQ(bkStrLowerCopy(out, "Hi", 10), 2);
    EXPECT_STREQ(out, "hi");
}

TEST(StringLib, SearchesFindFirstLastAndEither)
{
    const char* path = "dir/sub\\file.txt";
    EXPECT_EQ(bkStrChr(path, '/'), path + 3);
    EXPECT_EQ(bkStrChr(path, 'q'), nullptr);
    EXPECT_EQ(bkStrChr(path, 0), path + std::strlen(path));
    const char* dots = "a.b.c";
    EXPECT_EQ(bkStrRChr(dots, '.'), dots + 3);
    EXPECT_EQ(bkStrRChrEither(path, '/', '\\'), path + 7);
    EXPECT_EQ(bkStrRChrEither("plain", '/', '\\'), nullptr);

    char text[] = "a/b/c";
    bkStrReplaceChar(text, '/', '\\');
    EXPECT_STREQ(text, "a\\b\\c");
}

TEST(StringLib, StrStrFindsPatternAndNeverAnEmptyOne)
{
    const char* text = "abcabd";
    EXPECT_EQ(bkStrStr(text, "abd"), text + 3);
    EXPECT_EQ(bkStrStr(text, "abc"), text);
    EXPECT_EQ(bkStrStr(text, "abe"), nullptr);
    EXPECT_EQ(bkStrStr(text, ""), nullptr);
    EXPECT_EQ(bkStrStr("ab", "abc"), nullptr);
}

TEST(StringLib, ComparisonsGiveSignOfFirstDifference)
{
    struct Case {
        const char* a;
        const char* b;
        int count;
        int exact;
        int folded;
    };
    const Case cases[] = {
        {"abc", "abd", 2, 0, 0},
        {"abc", "abd", 3, -1, -1},
        {"abc", "abc", 10, 0, 0},
        {"abc", "abd", 0, -1, -1},
        {"abd", "abc", -5, 1, 1},
        {"ABC", "abc", 0, -1, 0},
        {"ab", "abc", 0, -1, -1},
        {"", "", 0, 0, 0},
        // Signed characters: 0xE9 sorts before 'a'.
        {"\xE9", "a", 0, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bkStrCmp(c.a, c.b, c.count), c.exact) << c.a << " vs " << c.b << " / " << c.count;
        EXPECT_EQ(bkStrICmp(c.a, c.b, c.count), c.folded) << c.a << " vs " << c.b << " / " << c.count;
    }

    // 16-bit text compares unsigned: 0xE9 sorts after 'a'.
    EXPECT_EQ(bkWideStrCmp(L"\x00E9", L"a", 0), 1);
    EXPECT_EQ(bkWideStrCmp(L"abc", L"abd", 2), 0);
    EXPECT_EQ(bkWideStrICmp(L"ABC", L"abc", 0), 0);
    EXPECT_EQ(bkWideStrICmp(L"\x00C4", L"\x00E4", 0), -1) << "only A-Z fold";
}

TEST(StringLib, SnprintfReportsTruncation)
{
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(bkSnprintf(buffer, 0, "%s", "abc"), -1);
    EXPECT_EQ(buffer[0], 'x');

    EXPECT_EQ(bkSnprintf(buffer, 8, "%d-%s", 42, "ab"), 5);
    EXPECT_STREQ(buffer, "42-ab");

    // Exactly size characters: the first size-1 are kept and the result is -1.
    EXPECT_EQ(bkSnprintf(buffer, 8, "%s", "12345678"), -1);
    EXPECT_STREQ(buffer, "1234567");
    EXPECT_EQ(bkSnprintf(buffer, 8, "%s", "1234567"), 7);
}

// A table of 24-byte entries with ids at byte 16, indexed as the loaders do.
struct IdTableFixture {
    static constexpr uint32_t kCount = 4;
    uint8_t entries[kCount * kIdIndexEntrySize] = {};
    const uint8_t* index[kCount * 2] = {};
    IdIndexTable table{entries, kCount, index};

    explicit IdTableFixture(const uint32_t (&ids)[kCount])
    {
        for (uint32_t i = 0; i < kCount; ++i) {
            uint8_t* entry = entries + i * kIdIndexEntrySize;
            std::memcpy(entry + kIdIndexIdOffset, &ids[i], 4);
            uint32_t slot = ids[i] % (kCount * 2);
            while (index[slot] != nullptr)
                slot = (slot + 1) % (kCount * 2);
            index[slot] = entry;
        }
    }
    const uint8_t* Entry(int i) const { return entries + i * kIdIndexEntrySize; }
};

TEST(StringLib, FindByIdProbesAndSteps)
{
    // 7 and 15 collide at slot 7; 15 wraps to slot 0, so 8 lands after it at slot 1.
    const uint32_t ids[4] = {7, 15, 8, 100};
    IdTableFixture fixture(ids);
    EXPECT_EQ(bkFindById(&fixture.table, 7, 0), fixture.Entry(0));
    EXPECT_EQ(bkFindById(&fixture.table, 15, 0), fixture.Entry(1));
    EXPECT_EQ(bkFindById(&fixture.table, 8, 0), fixture.Entry(2));
    EXPECT_EQ(bkFindById(&fixture.table, 100, 0), fixture.Entry(3));
    EXPECT_EQ(bkFindById(&fixture.table, 9, 0), nullptr);

    EXPECT_EQ(bkFindById(&fixture.table, 7, 2), fixture.Entry(2));
    EXPECT_EQ(bkFindById(&fixture.table, 8, 1), fixture.Entry(3));
    EXPECT_EQ(bkFindById(&fixture.table, 8, 2), nullptr) << "past the last entry";

    IdIndexTable empty{nullptr, 0, nullptr};
    EXPECT_EQ(bkFindById(&empty, 7, 0), nullptr);
}

} // namespace
