// The designer classes of the game's menu elements and of the character select page: each own
// field after its framework base's block where the designer tools put it at width 4, and where
// the pointer width moves it at width 8 (worked by hand: Node 12 and 16 aligned to 8, Asset 12
// and 24, ActionList and DataTable a pointer, UInt16 2, ByteBool 1); a record of each is of its
// framework base's class and makes its game behaviour.

#include "engine/designer/entity_class.h"
#include "engine/registry/value_layout.h"
#include "framework/base/framework_schema.h"
#include "game/menu/character_select_page.h"
#include "game/menu/game_menu_fields.h"
#include "game/menu/game_menu_items.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_registration.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace {

// The framework class's place in the framework's own schema (-1: no class).
int32_t GameMenuBaseIndex(const char* className)
{
    const FixedSchema& schema = PreparedFrameworkSchema();
    for (uint32_t c = 0; c < schema.classCount; ++c)
        if (std::strcmp(schema.classes[c].name, className) == 0)
            return int32_t(c);
    return -1;
}

// Its block at the width (0: no class).
uint32_t GameMenuBaseBlock(const char* className, uint32_t width)
{
    const int32_t index = GameMenuBaseIndex(className);
    return index >= 0 ? FixedSize(PreparedFrameworkSchema().classes[index], width) : 0;
}

struct GameMenuFieldCase {
    const char* name;
    const char* className;
    const char* base;
    const char* field;
    int32_t own4;
    int32_t own8;
};
void PrintTo(const GameMenuFieldCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr char kPageBase[] = "Framework_MenuPage";
constexpr char kListBase[] = "Framework_MenuItem_SingleIndexItem";
constexpr char kItemBase[] = "Framework_MenuItem";
constexpr char kBoardBase[] = "Framework_MenuComponent_LeaderboardDisplay_FadeDisplay";

const GameMenuFieldCase kGameMenuFieldCases[] = {
    {"BoardHiddenNode", kGameLeaderboardDataClass, kBoardBase, kGameLeaderboardHiddenField, 12, 16},
    {"SliderFirstOverlay", kSimpleSliderDataClass, kItemBase, kSimpleSliderOverlayFields[0], 0, 0},
    {"SliderValueText", kSimpleSliderDataClass, kItemBase, kSimpleSliderOverlayFields[3], 36, 48},
    {"ListTemplate", kGameListBoxDataClass, kListBase, kGameListRowTemplateField, 0, 0},
    {"ListSource", kGameListBoxDataClass, kListBase, kGameListSourceField, 12, 16},
    {"ListFirstRowList", kGameListBoxDataClass, kListBase, kGameListRowListFields[0], 24, 32},
    {"ListSecondRowList", kGameListBoxDataClass, kListBase, kGameListRowListFields[1], 28, 40},
    {"ListHighlight", kGameListBoxDataClass, kListBase, kGameListHighlightField, 32, 48},
    {"ListSecondArrow", kGameListBoxDataClass, kListBase, kGameListArrowFields[1], 56, 80},
    {"ListVisibleRows", kGameListBoxDataClass, kListBase, kGameListVisibleRowsField, 68, 96},
    {"ListRowDistance", kGameListBoxDataClass, kListBase, kGameListRowDistanceField, 72, 100},
    {"ListSideAlpha", kGameListBoxDataClass, kListBase, kGameListSideAlphaField, 76, 104},
    {"ListCentreScaleX", kGameListBoxDataClass, kListBase, kGameListCentreScaleFields[0], 80, 108},
    {"ListCentreScaleY", kGameListBoxDataClass, kListBase, kGameListCentreScaleFields[1], 84, 112},
    {"ListHorizontal", kGameListBoxDataClass, kListBase, kGameListHorizontalField, 88, 116},
    {"FirstCellPicture", kCharacterSelectDataClass, kPageBase, kCharacterCellPictureFields[0], 0, 0},
    {"LastCellPicture", kCharacterSelectDataClass, kPageBase, kCharacterCellPictureFields[15], 180, 360},
    {"Preview", kCharacterSelectDataClass, kPageBase, kCharacterPreviewField, 192, 384},
    {"CellGrid", kCharacterSelectDataClass, kPageBase, kCharacterGridField, 204, 400},
    {"FirstLockedPicture", kCharacterSelectDataClass, kPageBase, kCharacterLockedPictureFields[0], 216, 416},
    {"LastLockedPicture", kCharacterSelectDataClass, kPageBase, kCharacterLockedPictureFields[3], 252, 488},
    {"Cursor", kCharacterSelectDataClass, kPageBase, kCharacterCursorField, 264, 512},
    {"ExtraPicture", kCharacterSelectDataClass, kPageBase, kCharacterExtraPictureField, 288, 544},
    {"PlayerName", kCharacterSelectDataClass, kPageBase, kCharacterPlayerNameField, 300, 568},
};

class GameMenuFields : public ::testing::TestWithParam<GameMenuFieldCase> {};

TEST_P(GameMenuFields, FollowTheirBasesBlockWhereTheDesignerToolsPutThem)
{
    const GameMenuFieldCase& c = GetParam();
    const uint32_t base4 = GameMenuBaseBlock(c.base, 4);
    const uint32_t base8 = GameMenuBaseBlock(c.base, 8);
    ASSERT_NE(base4, 0u) << c.base;
    ASSERT_EQ(base8 % 8, 0u);
    EXPECT_EQ(GameDesignerFieldOffset(HashName(c.className), HashName(c.field), 4), int32_t(base4) + c.own4);
    EXPECT_EQ(GameDesignerFieldOffset(HashName(c.className), HashName(c.field), 8), int32_t(base8) + c.own8);
}

INSTANTIATE_TEST_SUITE_P(GameMenuLayout, GameMenuFields, ::testing::ValuesIn(kGameMenuFieldCases),
                         test_support::CaseNameFrom(&GameMenuFieldCase::name));

// Whole blocks: the list box's 96 own bytes and the page's 316 at width 4 (the last field a
// float and a DataTable pointer), and the records are of their bases and make their behaviours.
TEST(GameMenuLayout, RecordsAreOfTheirBasesAndMakeTheGamesBehaviours)
{
    test_support::EnsureMemorySystem();
    RegisterFrameworkTypeModule();
    RegisterGameTypeModule();
    const struct {
        const char* className;
        const char* base;
        const char* behaviour;
        uint32_t own4;
    } rows[] = {
        {kGameListBoxDataClass, kListBase, CWendral_MenuItem_ListBox::kClassName, 96},
        {kCharacterSelectDataClass, kPageBase, CWendral_MenuPage_SP_CharacterSelect::kClassName, 316},
        {kSimpleSliderDataClass, kItemBase, CWendral_MenuItem_SimpleValueSliderBar::kClassName, 48},
        {kGameLeaderboardDataClass, kBoardBase, CWendral_MenuComponent_LeaderboardDisplay::kClassName, 24},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.className);
        EXPECT_EQ(GameDesignerBlockSize(HashName(row.className), 4), GameMenuBaseBlock(row.base, 4) + row.own4);
        const TypeDescriptor* descriptor = FindTypeDescriptor(HashName(row.className), nullptr);
        ASSERT_NE(descriptor, nullptr);
        CQEntityClass* record = CreateEntityClassInstance(descriptor, nullptr, 1, nullptr);
        ASSERT_NE(record, nullptr);
        const int32_t base = GameMenuBaseIndex(row.base);
        ASSERT_GE(base, 0);
        EXPECT_TRUE(record->IsKindOf(PreparedFrameworkSchema().classHashes[base]));
        EXPECT_EQ(record->companionClassHash, HashName(row.behaviour));
        record->Release();
    }
    ClearTypeModules();
}

// The game registers a built class for each of them, the page with render information on its
// node as the game's other pages, the items and the component as plain nodes.
TEST(GameMenuLayout, TheGameRegistersEachElementAndThePage)
{
    const struct {
        const char* name;
        uint32_t flags;
    } expected[] = {{CWendral_MenuComponent_LeaderboardDisplay::kClassName, 0},
                    {CWendral_MenuItem_SimpleValueSliderBar::kClassName, 0},
                    {CWendral_MenuItem_ListBox::kClassName, 0},
                    {CWendral_MenuPage_SP_CharacterSelect::kClassName, 1}};
    const ClassRows<BehaviourClassRow> rows = GameBehaviourRows();
    for (const auto& want : expected) {
        int found = 0;
        for (size_t i = 0; i < rows.count; ++i) {
            if (std::strcmp(rows.rows[i].name, want.name) != 0)
                continue;
            ++found;
            EXPECT_EQ(rows.rows[i].flags, want.flags) << want.name;
            EXPECT_NE(rows.rows[i].create, nullptr) << want.name;
            EXPECT_STREQ(rows.rows[i].builtClass, want.name);
        }
        EXPECT_EQ(found, 1) << want.name;
    }
}

} // namespace
