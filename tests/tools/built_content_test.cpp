// The content the build compiles from content/packages/WendralCommon: the package is in the
// program folder's packages folder and each of its records loads through its type's real
// fix-up: the highlight texture with its frame and fill and the material that binds it, the
// score digits font with its glyphs, the shared words by id, the menu blips as samples and
// the arena block as a collision mesh.

#include "display/device/display.h"
#include "display/materials/material.h"
#include "display/resources/texture.h"
#include "display/text/font.h"
#include "engine/collision/mesh.h"
#include "engine/collision/mesh_resource.h"
#include "engine/resources/resource.h"
#include "engine/resources/string_table_data.h"
#include "game/startup/game_project_settings.h"
#include "media/sound/sample_session.h"
#include "media/sound/samples.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/package_writer.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace content_tests {
namespace {

test_support::Bytes BuiltCommonPackage()
{
    const std::string text =
        test_support::ReadFileBytes(test_support::ProgramFolder() + "\\packages\\WendralCommon.pc");
    return test_support::Bytes(text.begin(), text.end());
}

TEST(BuiltContent, TheHighlightAndTheDigitsLoadOntoTheDevice)
{
    const test_support::Bytes package = BuiltCommonPackage();
    ASSERT_FALSE(package.empty()) << "the build writes packages\\WendralCommon.pc";
    test_support::RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        test_support::DisplayPackages packages;
        ASSERT_NE(packages.Load(package, "WendralCommon.pc"), nullptr);
        auto* bar =
            reinterpret_cast<bdTexture*>(bkFindResource(test_support::PackedNameHash("highlight"), kResourceTEXR, 0));
        ASSERT_NE(bar, nullptr);
        int width = 0, height = 0, rowBytes = 0, format = 0;
        const auto* bits = static_cast<const uint8_t*>(bdLockTextureLevel(bar, 0, &width, &height, &rowBytes, &format, 0));
        ASSERT_NE(bits, nullptr);
        EXPECT_EQ(width, 16);
        EXPECT_EQ(height, 4);
        uint32_t corner = 0, inside = 0;
        std::memcpy(&corner, bits, 4);
        std::memcpy(&inside, bits + size_t(rowBytes) * 2 + 5 * 4, 4);
        bdUnlockTextureLevel(bar, 0, 0, 0);
        EXPECT_EQ(corner, 0xFFE8ECF8u) << "the light frame";
        EXPECT_EQ(inside, 0xFF1C2A5Cu) << "the dark fill";

        const auto* barMaterial = reinterpret_cast<const bdMaterial*>(
            bkFindResource(test_support::PackedNameHash("highlight_bar"), kResourceMTRL, 0));
        ASSERT_NE(barMaterial, nullptr);
        ASSERT_EQ(barMaterial->techniqueCount, 1);
        ASSERT_EQ(barMaterial->techniques[0].passCount, 1);
        ASSERT_EQ(barMaterial->techniques[0].passes[0].slotCount, 1);
        EXPECT_EQ(barMaterial->techniques[0].passes[0].slots[0].texture, bar) << "the bar's texture, bound";

        const auto* digits = reinterpret_cast<const bdFont*>(
            bkFindResource(test_support::PackedNameHash("score_digits"), kResourceFONT, 0));
        ASSERT_NE(digits, nullptr);
        EXPECT_FLOAT_EQ(digits->lineHeight, 6.0f);
        for (const char16_t c : std::u16string(u"0123456789: ")) {
            bdFontGlyph glyph{};
            EXPECT_TRUE(bdFindFontGlyph(digits, uint16_t(c), &glyph)) << char(c);
            EXPECT_EQ(glyph.height, 5) << char(c);
        }
    });
}

// The dialog page draws the framework's words (every confirmation, dialog and save question in
// "Framework_Strings") in the Global world's own font: each character of each entry has a glyph
// there, so no word is drawn with letters left out.
TEST(BuiltContent, TheDialogsFontHasAGlyphForEveryCharacterOfTheFrameworksWords)
{
    const std::string name = test_support::WorldReferencePackageName("", "w_Global") + ".pc";
    const std::string text = test_support::ReadFileBytes(test_support::ProgramFolder() + "\\packages\\" + name);
    ASSERT_FALSE(text.empty()) << "the build writes packages\\" << name;
    const test_support::Bytes package(text.begin(), text.end());
    test_support::RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        bkSetResourceFixup(kResourceTypeStringTable, FixupStringTableResource);
        bkSetResourceRelease(kResourceTypeStringTable, ReleaseStringTableResource);
        {
            test_support::DisplayPackages packages;
            ASSERT_NE(packages.Load(package, name), nullptr);
            const auto* font = reinterpret_cast<const bdFont*>(
                bkFindResource(test_support::PackedNameHash("dialog_font"), kResourceFONT, 0));
            ASSERT_NE(font, nullptr) << "the dialogs' font is in the Global world's package";
            const int language = bkGetLanguage();
            bkSetLanguage(kGameDefaultLanguage);
            const uint32_t wordsKey = bkHashNameInLanguage(HashName("Framework_Strings"));
            bkSetLanguage(language);
            const auto* words =
                reinterpret_cast<const StringTableData*>(bkFindResource(wordsKey, kResourceTypeStringTable, 0));
            ASSERT_NE(words, nullptr);
            ASSERT_GT(words->count, 0u);
            for (uint32_t e = 0; e < words->count; ++e) {
                const uint8_t* entry = words->bytes + kStringTableHeader + e * kStringEntrySize;
                const char16_t* line = StringTableText(words, entry);
                ASSERT_NE(line, nullptr) << StringTableLabel(words, entry);
                for (const char16_t* c = line; *c != 0; ++c) {
                    bdFontGlyph glyph{};
                    EXPECT_TRUE(bdFindFontGlyph(font, uint16_t(*c), &glyph))
                        << StringTableLabel(words, entry) << ": no glyph for U+" << std::hex << uint32_t(*c);
                }
            }
        }
        bkSetResourceFixup(kResourceTypeStringTable, nullptr);
        bkSetResourceRelease(kResourceTypeStringTable, nullptr);
    });
}

TEST(BuiltContent, TheWordsAndTheArenaBlockLoad)
{
    const test_support::Bytes bytes = BuiltCommonPackage();
    ASSERT_FALSE(bytes.empty());
    bkInitResources();
    bkSetResourceFixup(kResourceTypeStringTable, FixupStringTableResource);
    bkSetResourceRelease(kResourceTypeStringTable, ReleaseStringTableResource);
    collMeshInstallResourceType();
    Package* package = nullptr;
    EXPECT_EQ(test_support::LoadPackageImage(bytes, "WendralCommon.pc", &package), 0);
    if (package != nullptr) {
        bkFixupPackageResources(package, "PAKLOADED");
        // A table is found under its name continued over the game's language code.
        const int language = bkGetLanguage();
        bkSetLanguage(kGameDefaultLanguage);
        const uint32_t wordsKey = bkHashNameInLanguage(HashName("common"));
        bkSetLanguage(language);
        const auto* words =
            reinterpret_cast<const StringTableData*>(bkFindResource(wordsKey, kResourceTypeStringTable, 0));
        ASSERT_NE(words, nullptr);
        const uint8_t* back = bkFindById(&words->table, 3, 0);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::u16string(StringTableText(words, back)), u"Back");
        const uint8_t* loading = bkFindById(&words->table, 4, 0);
        ASSERT_NE(loading, nullptr);
        EXPECT_EQ(std::u16string(StringTableText(words, loading)), u"Loading\u2026");

        bkResource* block = bkFindResource(test_support::PackedNameHash("arena_block"), kResourceCMES, 0);
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(collMeshIsFixedUp(block) || collMeshFixup(block) != 0);
        // A quad, a box and a cylinder of 12 sides.
        EXPECT_EQ(collMeshHeader(block)->triangleCount, 2 + 12 + 4 * 12);
        bkReleasePackage(package, 0);
    }
    bkReleaseAllResources();
    collMeshRemoveResourceType();
    bkSetResourceFixup(kResourceTypeStringTable, nullptr);
    bkSetResourceRelease(kResourceTypeStringTable, nullptr);
    bkShutdownResources();
}

TEST(BuiltContent, TheMenuBlipsLoadAsSamples)
{
    sound_tests::SampleSession session;
    if (!session.Ready())
        GTEST_SKIP() << "no DirectSound device";
    const test_support::Bytes bytes = BuiltCommonPackage();
    ASSERT_FALSE(bytes.empty());
    Package* package = nullptr;
    ASSERT_EQ(test_support::LoadPackageImage(bytes, "WendralCommon.pc", &package), 0);
    bkFixupPackageResources(package, "PAKLOADED");
    // 0.04 + 0.06 seconds, and 0.02 + 0.06 + 0.08 seconds, at 22050 frames a second.
    for (const auto& [name, frames] : {std::pair<const char*, uint32_t>{"select", 882 + 1323},
                                       std::pair<const char*, uint32_t>{"back", 441 + 1323 + 1764}}) {
        const bsSample* sample = sound_tests::SampleSession::Find(name);
        ASSERT_NE(sample, nullptr) << name;
        EXPECT_EQ(sample->rate, 22050u) << name;
        EXPECT_EQ(sample->frames, frames) << name;
    }
    bkReleasePackage(package, 0);
}

// The main menus draw their words ("MenuWendral_Strings": titles, items, prompts and the
// level's title words, which the level selection page joins with " : ") in the menus world's
// two fonts: each character of each entry has a glyph in both, so no title or item is drawn
// with letters left out whichever font shows it.
TEST(BuiltContent, TheMenusFontsHaveAGlyphForEveryCharacterOfTheMenusWords)
{
    const std::string name = test_support::WorldReferencePackageName("", "w_MenuWendral") + ".pc";
    const std::string text = test_support::ReadFileBytes(test_support::ProgramFolder() + "\\packages\\" + name);
    ASSERT_FALSE(text.empty()) << "the build writes packages\\" << name;
    const test_support::Bytes package(text.begin(), text.end());
    test_support::RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        bkSetResourceFixup(kResourceTypeStringTable, FixupStringTableResource);
        bkSetResourceRelease(kResourceTypeStringTable, ReleaseStringTableResource);
        {
            test_support::DisplayPackages packages;
            ASSERT_NE(packages.Load(package, name), nullptr);
            const int language = bkGetLanguage();
            bkSetLanguage(kGameDefaultLanguage);
            const uint32_t wordsKey = bkHashNameInLanguage(HashName("MenuWendral_Strings"));
            bkSetLanguage(language);
            const auto* words =
                reinterpret_cast<const StringTableData*>(bkFindResource(wordsKey, kResourceTypeStringTable, 0));
            ASSERT_NE(words, nullptr);
            ASSERT_GT(words->count, 0u);
            for (const char* fontName : {"title_font", "menu_font"}) {
                const auto* font = reinterpret_cast<const bdFont*>(
                    bkFindResource(test_support::PackedNameHash(fontName), kResourceFONT, 0));
                ASSERT_NE(font, nullptr) << fontName << " is in the menus world's package";
                for (uint32_t e = 0; e < words->count; ++e) {
                    const uint8_t* entry = words->bytes + kStringTableHeader + e * kStringEntrySize;
                    const char16_t* line = StringTableText(words, entry);
                    ASSERT_NE(line, nullptr) << StringTableLabel(words, entry);
                    for (const char16_t* c = line; *c != 0; ++c) {
                        bdFontGlyph glyph{};
                        EXPECT_TRUE(bdFindFontGlyph(font, uint16_t(*c), &glyph))
                            << fontName << ", " << StringTableLabel(words, entry) << ": no glyph for U+" << std::hex
                            << uint32_t(*c);
                    }
                }
                bdFontGlyph colon{};
                EXPECT_TRUE(bdFindFontGlyph(font, uint16_t(u':'), &colon)) << fontName << ": the title words' colon";
            }
        }
        bkSetResourceFixup(kResourceTypeStringTable, nullptr);
        bkSetResourceRelease(kResourceTypeStringTable, nullptr);
    });
}

} // namespace
} // namespace content_tests
