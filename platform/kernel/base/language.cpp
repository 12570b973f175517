#include "platform/kernel/base/language.h"

#include "platform/kernel/base/name_hash.h"

#include <windows.h>

#include <iterator>

namespace {

constexpr const char* kLanguageCodes[kLanguageLast + 1] = {
    nullptr, "uk", "f",  "d",  "e",  "it", "nl",  "sw",  "fin", "n",  "dk", "us",
    "jp",    "pg", "br", "kr", "ch", "th", "hw",  "po",  "cz",  "ru", "uss", "usf",
};

// Windows LANGIDs and the language each gives; 0 where the game has none.
struct SystemLanguage {
    uint16_t langId;
    uint8_t language;
};

constexpr SystemLanguage kSystemLanguages[] = {
    {0x0809, 1},  {0x1809, 1},
    {0x040C, 2},  {0x080C, 2},  {0x0C0C, 2},  {0x100C, 2},  {0x140C, 2},  {0x180C, 2},
    {0x0407, 3},  {0x0807, 3},  {0x0C07, 3},  {0x1007, 3},  {0x1407, 3},
    {0x040A, 4},  {0x080A, 4},  {0x0C0A, 4},  {0x100A, 4},  {0x140A, 4},  {0x180A, 4},
    {0x1C0A, 4},  {0x200A, 4},  {0x240A, 4},  {0x280A, 4},  {0x2C0A, 4},  {0x300A, 4},
    {0x340A, 4},  {0x380A, 4},  {0x3C0A, 4},  {0x400A, 4},  {0x440A, 4},  {0x480A, 4},
    {0x4C0A, 4},  {0x500A, 4},
    {0x0410, 5},  {0x0810, 5},
    {0x0413, 6},  {0x0813, 6},
    {0x041D, 7},  {0x081D, 7},
    {0x040B, 8},
    {0x0414, 9},  {0x0814, 9},
    {0x0406, 10},
    {0x0409, 11}, {0x0C09, 11}, {0x1009, 11}, {0x1409, 11}, {0x1C09, 11}, {0x2009, 11},
    {0x2409, 11}, {0x2809, 11}, {0x2C09, 11}, {0x3009, 11}, {0x3409, 11},
    {0x0411, 12},
    {0x0816, 13},
    {0x0416, 14},
    {0x0412, 15},
    {0x0404, 16}, {0x0804, 16}, {0x0C04, 16}, {0x1004, 16}, {0x1404, 16},
    {0x041E, 17},
    {0x040D, 18},
    // Known to the table but without a language of the game's (Czech, Polish and Russian
    // among them, although the game has ids for those).
    {0x0401, 0},  {0x0801, 0},  {0x0C01, 0},  {0x1001, 0},  {0x1401, 0},  {0x1801, 0},
    {0x1C01, 0},  {0x2001, 0},  {0x2401, 0},  {0x2801, 0},  {0x2C01, 0},  {0x3001, 0},
    {0x3401, 0},  {0x3801, 0},  {0x3C01, 0},  {0x4001, 0},  {0x0402, 0},  {0x0403, 0},
    {0x0405, 0},  {0x0408, 0},  {0x040E, 0},  {0x040F, 0},  {0x0415, 0},  {0x0418, 0},
    {0x0419, 0},  {0x041A, 0},  {0x081A, 0},  {0x0C1A, 0},  {0x041B, 0},  {0x041C, 0},
    {0x041F, 0},  {0x0420, 0},  {0x0421, 0},  {0x0422, 0},  {0x0423, 0},  {0x0424, 0},
    {0x0425, 0},  {0x0426, 0},  {0x0427, 0},  {0x0827, 0},  {0x0429, 0},  {0x042A, 0},
    {0x042B, 0},  {0x042C, 0},  {0x082C, 0},  {0x042F, 0},  {0x0436, 0},  {0x0437, 0},
    {0x0438, 0},  {0x0439, 0},  {0x043E, 0},  {0x083E, 0},  {0x043F, 0},  {0x0441, 0},
    {0x0443, 0},  {0x0843, 0},  {0x0444, 0},  {0x0445, 0},  {0x0446, 0},  {0x0447, 0},
    {0x0448, 0},  {0x0449, 0},  {0x044A, 0},  {0x044B, 0},  {0x044C, 0},  {0x044D, 0},
    {0x044E, 0},  {0x044F, 0},  {0x0457, 0},
};
static_assert(std::size(kSystemLanguages) == 134);

constexpr uint32_t kDefaultSublanguage = 0x0400;

int g_language = kLanguageFirst;

} // namespace

int bkGetLanguage()
{
    return g_language;
}

void bkSetLanguage(int id)
{
    if (id >= kLanguageFirst && id <= kLanguageLast)
        g_language = id;
}

const char* bkGetLanguageCode(int id)
{
    if (id < kLanguageFirst || id > kLanguageLast)
        return nullptr;
    return kLanguageCodes[id];
}

int bLanguageFromLangId(uint32_t langId)
{
    if (langId == (langId & 0xFF))
        langId |= kDefaultSublanguage;
    for (const SystemLanguage& row : kSystemLanguages) {
        if (row.langId == langId)
            return row.language;
    }
    return 0;
}

int bGetSystemLanguage()
{
    return bLanguageFromLangId(GetUserDefaultLangID());
}

uint32_t bkHashNameInLanguage(uint32_t nameHash)
{
    const char* code = bkGetLanguageCode(bkGetLanguage());
    const uint32_t withUnderscore = HashNameExact("_", nameHash);
    return code != nullptr ? HashNameExact(code, withUnderscore) : withUnderscore;
}
