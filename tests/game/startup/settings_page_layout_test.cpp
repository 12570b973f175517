// The settings pages' designer classes: the local game settings page's own fields after a menu
// page's block (1604 bytes in all at pointer width 4), the video page's option after it, and
// the screen-size option's block of its own; each field where the designer tools put it at
// width 4 and where the pointer width moves it at width 8 (worked by hand: Node 12 bytes, 16
// aligned to 8 at width 8; Int32, Enum and Float 4), and the pages' records are menu pages that
// make the pages' behaviours.

#include "engine/designer/entity_class.h"
#include "engine/registry/value_layout.h"
#include "framework/base/framework_schema.h"
#include "framework/menu/menu_page.h"
#include "game/menu/settings_page_fields.h"
#include "game/menu/settings_pages.h"
#include "game/startup/game_type_module.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

// The Framework_MenuPage block at the width, from the framework's own schema.
uint32_t SettingsMenuPageBlock(uint32_t width)
{
    const FixedSchema& schema = PreparedFrameworkSchema();
    for (uint32_t c = 0; c < schema.classCount; ++c)
        if (std::strcmp(schema.classes[c].name, "Framework_MenuPage") == 0)
            return FixedSize(schema.classes[c], width);
    return 0;
}

struct SettingsFieldCase {
    const char* name;
    const char* className;
    bool afterMenuPage;
    std::string field;
    int32_t own4;
    int32_t own8;
};
void PrintTo(const SettingsFieldCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string PlayerField(int stem, int player)
{
    return std::string(kLocalSettingsPlayerStems[stem]) + char('0' + player);
}

const SettingsFieldCase kSettingsFieldCases[] = {
    {"FirstPlayersPanel", kLocalGameSettingsDataClass, true, PlayerField(0, 0), 0, 0},
    {"FirstPlayersCursor", kLocalGameSettingsDataClass, true, PlayerField(11, 0), 132, 176},
    {"SecondPlayersPanel", kLocalGameSettingsDataClass, true, PlayerField(0, 1), 144, 192},
    {"ThirdPlayersTeam", kLocalGameSettingsDataClass, true, PlayerField(8, 2), 384, 512},
    {"LastPlayersCursor", kLocalGameSettingsDataClass, true, PlayerField(11, 3), 564, 752},
    {"Title", kLocalGameSettingsDataClass, true, kLocalSettingsTitleField, 576, 768},
    {"HelpText", kLocalGameSettingsDataClass, true, kLocalSettingsHelpTextField, 792, 1056},
    {"DefaultMode", kLocalGameSettingsDataClass, true, kLocalSettingsDefaultModeField, 804, 1072},
    {"FragLimitDefault", kLocalGameSettingsDataClass, true, kLocalSettingsFragLimitDefaultField, 820, 1088},
    {"HighlightScale", kLocalGameSettingsDataClass, true, kLocalSettingsHighlightScaleField, 864, 1132},
    {"VideoOption", kVideoSettingsDataClass, true, kVideoSettingsOptionField, 0, 0},
    {"OptionFrame", kScreenSizeOptionClass, false, kScreenSizeFrameField, 0, 0},
    {"OptionLastArrow", kScreenSizeOptionClass, false, kScreenSizeLastArrowField, 48, 64},
    {"OptionStep", kScreenSizeOptionClass, false, kScreenSizeStepField, 60, 80},
    {"OptionMaximumScale", kScreenSizeOptionClass, false, kScreenSizeMaximumScaleField, 68, 88},
};

class SettingsPageFields : public ::testing::TestWithParam<SettingsFieldCase> {};

TEST_P(SettingsPageFields, LieWhereTheDesignerToolsPutThemAtBothWidths)
{
    const SettingsFieldCase& c = GetParam();
    const int32_t base4 = c.afterMenuPage ? int32_t(SettingsMenuPageBlock(4)) : 0;
    const int32_t base8 = c.afterMenuPage ? int32_t(SettingsMenuPageBlock(8)) : 0;
    ASSERT_EQ(base8 % 8, 0);
    EXPECT_EQ(GameDesignerFieldOffset(HashName(c.className), HashName(c.field.c_str()), 4), base4 + c.own4);
    EXPECT_EQ(GameDesignerFieldOffset(HashName(c.className), HashName(c.field.c_str()), 8), base8 + c.own8);
    EXPECT_EQ(GameDesignerFieldCount(HashName(c.className), HashName(c.field.c_str())), 1u);
}

INSTANTIATE_TEST_SUITE_P(SettingsPageLayout, SettingsPageFields, ::testing::ValuesIn(kSettingsFieldCases),
                         test_support::CaseNameFrom(&SettingsFieldCase::name));

// Every player's twelve nodes are there, each under its own name: 48 fields 12 bytes apart.
TEST(SettingsPageLayout, EachPlayersNodesFollowTheOnesBefore)
{
    for (int player = 0; player < kLocalSettingsPlayers; ++player)
        for (int stem = 0; stem < kLocalSettingsPlayerNodes; ++stem) {
            const std::string field = PlayerField(stem, player);
            const int32_t index = player * kLocalSettingsPlayerNodes + stem;
            EXPECT_EQ(GameDesignerFieldOffset(HashName(kLocalGameSettingsDataClass), HashName(field.c_str()), 4),
                      int32_t(SettingsMenuPageBlock(4)) + 12 * index)
                << field;
        }
}

// Whole blocks, and the pages' records are menu pages that make the pages' behaviours.
TEST(SettingsPageLayout, BlocksHaveTheirSizesAndThePagesRecordsMakeTheirPages)
{
    test_support::EnsureMemorySystem();
    const uint32_t page4 = SettingsMenuPageBlock(4);
    const uint32_t page8 = SettingsMenuPageBlock(8);
    EXPECT_EQ(GameDesignerBlockSize(HashName(kLocalGameSettingsDataClass), 4), 1604u);
    EXPECT_EQ(GameDesignerBlockSize(HashName(kLocalGameSettingsDataClass), 4), page4 + 868);
    EXPECT_EQ(GameDesignerBlockSize(HashName(kLocalGameSettingsDataClass), 8), page8 + 1136);
    EXPECT_EQ(GameDesignerBlockSize(HashName(kVideoSettingsDataClass), 4), page4 + 12);
    EXPECT_EQ(GameDesignerBlockSize(HashName(kVideoSettingsDataClass), 8), page8 + 16);
    EXPECT_EQ(GameDesignerBlockSize(HashName(kScreenSizeOptionClass), 4), 72u);
    EXPECT_EQ(GameDesignerBlockSize(HashName(kScreenSizeOptionClass), 8), 96u);

    RegisterFrameworkTypeModule();
    RegisterGameTypeModule();
    const struct {
        const char* className;
        const char* behaviour;
    } rows[] = {{kLocalGameSettingsDataClass, CWendral_MenuPage_LocalGameSettings::kClassName},
                {kVideoSettingsDataClass, CWendral_MenuPage_VideoSettings::kClassName}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.className);
        const TypeDescriptor* descriptor = FindTypeDescriptor(HashName(row.className), nullptr);
        ASSERT_NE(descriptor, nullptr);
        CQEntityClass* record = CreateEntityClassInstance(descriptor, nullptr, 1, nullptr);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->IsKindOf(korvex::framework::menu::kMenuPageClass));
        EXPECT_EQ(record->companionClassHash, HashName(row.behaviour));
        record->Release();
    }
    const TypeDescriptor* option = FindTypeDescriptor(HashName(kScreenSizeOptionClass), nullptr);
    ASSERT_NE(option, nullptr);
    CQEntityClass* record = CreateEntityClassInstance(option, nullptr, 1, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->IsKindOf(korvex::framework::menu::kMenuPageClass));
    record->Release();
    ClearTypeModules();
}

} // namespace
