// The worlds the build compiles from content/worlds: each world's two packages are in the
// program folder's packages folder under the names the program asks for, and the Global
// world's reference package holds the framework's string table, which the records of the
// folder content/worlds/w_Global/ join: every key of the confirmation dialogs' button rows
// has its text there; the game level's default world is the default arena.

#include "engine/resources/resource.h"
#include "engine/resources/string_table_data.h"
#include "framework/menu/screen_dialog.h"
#include "game/startup/game_project_settings.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/package_writer.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace content_tests {
namespace {

test_support::Bytes BuiltWorldPackage(const std::string& name)
{
    const std::string text = test_support::ReadFileBytes(test_support::ProgramFolder() + "\\packages\\" + name + ".pc");
    return test_support::Bytes(text.begin(), text.end());
}

TEST(BuiltWorlds, EachWorldHasBothPackagesUnderTheNamesTheProgramAsks)
{
    for (const char* world : {"w_BootLoad", "w_Global", "w_MenuWendral", "w_Transition", "w_FrontEndWend",
                              "w_GameCommonWendral", "w_DefaultArena", "w_GameLevel", "w_DeathMatchArena"}) {
        EXPECT_FALSE(BuiltWorldPackage(test_support::WorldPackageName("", world)).empty()) << world;
        EXPECT_FALSE(BuiltWorldPackage(test_support::WorldReferencePackageName("", world)).empty()) << world;
    }
}

// The game level's default world, which a game started without a chosen level (an online
// game) loads, is the default arena under that name: the same designer records and resources,
// and a world file of the same size (its record named for its own world).
TEST(BuiltWorlds, TheGameLevelsDefaultWorldIsTheDefaultArena)
{
    const test_support::Bytes arena = BuiltWorldPackage(test_support::WorldReferencePackageName("", "w_DefaultArena"));
    ASSERT_FALSE(arena.empty());
    EXPECT_TRUE(arena == BuiltWorldPackage(test_support::WorldReferencePackageName("", "w_GameLevel")));
    const test_support::Bytes level = BuiltWorldPackage(test_support::WorldPackageName("", "w_GameLevel"));
    ASSERT_FALSE(level.empty());
    EXPECT_EQ(level.size(), BuiltWorldPackage(test_support::WorldPackageName("", "w_DefaultArena")).size());
}

TEST(BuiltWorlds, TheGlobalWorldHoldsEveryConfirmationButtonsText)
{
    const test_support::Bytes bytes = BuiltWorldPackage(test_support::WorldReferencePackageName("", "w_Global"));
    ASSERT_FALSE(bytes.empty());
    bkInitResources();
    bkSetResourceFixup(kResourceTypeStringTable, FixupStringTableResource);
    bkSetResourceRelease(kResourceTypeStringTable, ReleaseStringTableResource);
    Package* package = nullptr;
    EXPECT_EQ(test_support::LoadPackageImage(bytes, "w_global_refm.pc", &package), 0);
    if (package != nullptr) {
        bkFixupPackageResources(package, "PAKLOADED");
        // Found as the program finds it: the folded name hash continued over the game's
        // language code.
        const int language = bkGetLanguage();
        bkSetLanguage(kGameDefaultLanguage);
        const uint32_t key = bkHashNameInLanguage(HashName("Framework_Strings"));
        bkSetLanguage(language);
        const auto* strings =
            reinterpret_cast<const StringTableData*>(bkFindResource(key, kResourceTypeStringTable, 0));
        ASSERT_NE(strings, nullptr);
        using korvex::framework::menu::kConfirmationButtonTexts;
        for (const auto& row : kConfirmationButtonTexts) {
            for (uint32_t key : row) {
                if (key == 0)
                    continue;
                const uint8_t* entry = bkFindById(&strings->table, key, 0);
                ASSERT_NE(entry, nullptr) << std::hex << key;
                EXPECT_FALSE(std::u16string(StringTableText(strings, entry)).empty()) << std::hex << key;
            }
        }
        bkReleasePackage(package, 0);
    }
    bkReleaseAllResources();
    bkSetResourceFixup(kResourceTypeStringTable, nullptr);
    bkSetResourceRelease(kResourceTypeStringTable, nullptr);
    bkShutdownResources();
}

} // namespace
} // namespace content_tests
