#include "platform/kernel/base/language.h"

#include "platform/kernel/base/name_hash.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Language, StartsAtOneAndRefusesIdsOutsideTheTable)
{
    EXPECT_EQ(bkGetLanguage(), 1);
    bkSetLanguage(0);
    EXPECT_EQ(bkGetLanguage(), 1);
    bkSetLanguage(24);
    EXPECT_EQ(bkGetLanguage(), 1);
    bkSetLanguage(23);
    EXPECT_EQ(bkGetLanguage(), 23);
    bkSetLanguage(-5);
    EXPECT_EQ(bkGetLanguage(), 23);
}

TEST(Language, CodesByIdAndNullOutside)
{
    struct Case {
        int id;
        const char* code;
    };
    const Case cases[] = {{1, "uk"}, {2, "f"}, {8, "fin"}, {11, "us"}, {19, "po"},
                          {21, "ru"}, {22, "uss"}, {23, "usf"}};
    for (const Case& c : cases)
        EXPECT_STREQ(bkGetLanguageCode(c.id), c.code) << c.id;
    EXPECT_EQ(bkGetLanguageCode(0), nullptr);
    EXPECT_EQ(bkGetLanguageCode(24), nullptr);
}

TEST(Language, ANameInTheCurrentLanguageHashesAsTheNameWithItsCode)
{
    const int saved = bkGetLanguage();
    const uint32_t strings = HashNameExact("strings");
    bkSetLanguage(1);
    EXPECT_EQ(bkHashNameInLanguage(strings), HashNameExact("strings_uk"));
    bkSetLanguage(8);
    EXPECT_EQ(bkHashNameInLanguage(strings), HashNameExact("strings_fin"));
    EXPECT_NE(bkHashNameInLanguage(strings), strings);
    bkSetLanguage(saved);
}

TEST(Language, SystemLangIdsMapToGameLanguages)
{
    struct Case {
        uint32_t langId;
        int language;
    };
    const Case cases[] = {
        {0x0009, 11},  // English without a sublanguage takes the default one, 0x0409
        {0x0809, 1},   {0x1809, 1},  {0x0C0C, 2},  {0x1407, 3},  {0x500A, 4},  {0x040A, 4},
        {0x3409, 11},  {0x0411, 12}, {0x0816, 13}, {0x0416, 14}, {0x1404, 16}, {0x040D, 18},
        {0x0405, 0},   // Czech: in the table, but no language of the game's
        {0x0415, 0},   {0x0419, 0},
        {0x0C0B, 0},   // not in the table at all
        {0x0007, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bLanguageFromLangId(c.langId), c.language) << std::hex << c.langId;
}

} // namespace
