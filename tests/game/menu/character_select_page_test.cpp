// The solo character select page on a menu scene with its designer record: sixteen textured
// cells under the grid node, cell and locked pictures of their own sizes, save slot 0's cell
// bytes setting which cells are open. Entering with one open cell, the cursor moves past
// locked cells (a table of grids, starts and presses), a cursor on a cell locked since returns
// to cell 0, and accepting posts "OnCharacterSelect" with the column's character.

#include "game/menu/character_select_page.h"
#include "character_select_scene.h"

#include "engine/designer/entity_class.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/small_resources.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/menu/menu_page.h"
#include "game/menu/game_menu_fields.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "game/world/game_globals.h"
#include "game/world/game_records.h"
#include "game/world/game_save_block.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/events.h"
#include "support/case_names.h"
#include "support/menu_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourTextureOverlay;
using test_support::MenuScene;

using namespace character_select_scene;

// With cell 0 the only open one (its own byte clear), Enter selects it: player 0 plays
// character 1 in skin 0, the preview shows cell 0's picture at its size, every other cell its
// column's locked picture, the cursor sits at cell 0 + (-60, 67); every move stays on cell 0.
TEST_F(CharacterSelectScene, WithOneOpenCellEveryMoveLandsOnCellZero)
{
    OpenOnly({});
    GameMenu.leadLocalUser = 2;
    GameMenu.characterSelection[0] = 3;
    GameMenu.skinSelection[0] = 3;
    page_->Enter(0);
    EXPECT_EQ(GameMenu.leadLocalUser, -1);
    EXPECT_EQ(page_->Cursor(), 0);
    EXPECT_EQ(GameMenu.characterSelection[0], 1);
    EXPECT_EQ(GameMenu.skinSelection[0], 0);
    EXPECT_EQ(page_->CellState(0), kCellSelected);
    EXPECT_EQ(Shown(0), designer_[0]);
    for (int32_t k = 1; k < kCharacterCellCount; ++k) {
        EXPECT_EQ(page_->CellState(k), kCellLocked) << k;
        EXPECT_EQ(Shown(k), locked_[k % 4]) << k;
    }
    EXPECT_EQ(preview_->texture, pictures_[0]);
    EXPECT_FLOAT_EQ(preview_->width, 64.0f);
    EXPECT_FLOAT_EQ(preview_->height, 32.0f);
    EXPECT_FLOAT_EQ(CursorAt(kOverlayPositionX), -60.0f);
    EXPECT_FLOAT_EQ(CursorAt(kOverlayPositionY), 67.0f);
    const std::pair<int32_t, float> moves[] = {{3, 1.0f}, {3, -1.0f}, {2, 1.0f}, {2, -1.0f}, {2, 0.0f}};
    for (const auto& [input, value] : moves) {
        EXPECT_EQ(page_->HandleInput(nullptr, input, value), 1);
        EXPECT_EQ(page_->Cursor(), 0) << input << " " << value;
    }
}

// A cursor left on a cell that is locked now (another save, say) starts again at cell 0.
TEST_F(CharacterSelectScene, ACursorOnACellLockedSinceStartsAtCellZero)
{
    OpenOnly({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    page_->Enter(0);
    page_->SetCursor(10);
    page_->Select();
    EXPECT_EQ(GameMenu.characterSelection[0], 2);
    EXPECT_EQ(GameMenu.skinSelection[0], 2);
    OpenOnly({0, 3});
    page_->Enter(0);
    EXPECT_EQ(page_->Cursor(), 0);
    EXPECT_EQ(page_->CellState(10), kCellLocked);
    EXPECT_EQ(Shown(10), locked_[2]);
    EXPECT_EQ(page_->CellState(3), kCellNormal);
    EXPECT_EQ(Shown(3), designer_[3]);
}

struct CharacterMoveCase {
    const char* name;
    std::vector<int32_t> open;
    int32_t start;
    int32_t input;
    float value;
    int32_t expected;
};
void PrintTo(const CharacterMoveCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::vector<int32_t> kAllCells = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

const CharacterMoveCase kCharacterMoveCases[] = {
    {"RightSkipsToTheNextOpenCell", {0, 5}, 0, 3, 1.0f, 5},
    {"RightWrapsPastTheLastCell", {0, 5}, 5, 3, 1.0f, 0},
    {"LeftWrapsBackPastCellZero", {0, 5}, 0, 3, -1.0f, 5},
    {"ZeroCountsAsLeft", {0, 5, 9}, 9, 3, 0.0f, 5},
    {"RightFromFifteenIsZero", kAllCells, 15, 3, 1.0f, 0},
    {"DownSkipsLockedRows", {0, 8}, 0, 2, 1.0f, 8},
    {"DownFromTheLastRowWrapsToTheTop", {0, 3, 15}, 15, 2, 1.0f, 3},
    {"DownPastTheBottomComesRoundTheColumn", {0, 8}, 8, 2, 1.0f, 0},
    {"UpFromTheTopRowWrapsToTheBottom", {0, 8}, 0, 2, -1.0f, 8},
    {"DownInAColumnWithNoOtherOpenCellTakesTheNextCell", {0, 1}, 0, 2, 1.0f, 1},
    {"DownGoesOnDownTheNextColumnWhenItsCellIsLocked", {0, 9}, 0, 2, 1.0f, 9},
    {"UpInAColumnWithNoOtherOpenCellTakesThePreviousCell", {0, 15}, 0, 2, -1.0f, 15},
    {"UpGoesOnUpThePreviousColumnWhenItsCellIsLocked", {0, 7}, 0, 2, -1.0f, 7},
    {"DownInTheOpenGrid", kAllCells, 3, 2, 1.0f, 7},
    {"UpInTheOpenGrid", kAllCells, 6, 2, -1.0f, 2},
};

class CharacterMoves : public CharacterSelectScene, public ::testing::WithParamInterface<CharacterMoveCase> {};

TEST_P(CharacterMoves, TheCursorSkipsLockedCells)
{
    const CharacterMoveCase& c = GetParam();
    OpenOnly(c.open);
    page_->Enter(0);
    page_->SetCursor(c.start);
    page_->Select();
    ASSERT_EQ(page_->Cursor(), c.start);
    EXPECT_EQ(page_->HandleInput(nullptr, c.input, c.value), 1);
    EXPECT_EQ(page_->Cursor(), c.expected);
    // The choice follows at once: the column's character, the row's skin, the cell's picture.
    const int32_t characters[4] = {1, 0, 2, 3};
    EXPECT_EQ(GameMenu.characterSelection[0], characters[c.expected % 4]);
    EXPECT_EQ(GameMenu.skinSelection[0], c.expected / 4);
    EXPECT_EQ(preview_->texture, pictures_[c.expected]);
    EXPECT_FLOAT_EQ(preview_->width, float(64 + c.expected));
    EXPECT_FLOAT_EQ(CursorAt(kOverlayPositionX), float(c.expected % 4) * kCellStepX - 60.0f);
    EXPECT_FLOAT_EQ(CursorAt(kOverlayPositionY), float(c.expected / 4) * kCellStepY + 67.0f);
    for (int32_t k = 0; k < kCharacterCellCount; ++k) {
        const bool open = k == 0 || std::find(c.open.begin(), c.open.end(), k) != c.open.end();
        const CharacterCellState state = !open ? kCellLocked : k == c.expected ? kCellSelected : kCellNormal;
        EXPECT_EQ(page_->CellState(k), state) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Grids, CharacterMoves, ::testing::ValuesIn(kCharacterMoveCases),
                         test_support::CaseNameFrom(&CharacterMoveCase::name));

// Start (0) and accept (4) post the cursor column's character with the page's node.
TEST_F(CharacterSelectScene, AcceptPostsTheCharacterOfTheCursorColumn)
{
    OpenOnly(kAllCells);
    page_->Enter(0);
    const std::pair<int32_t, int32_t> presses[] = {{6, 0}, {13, 4}, {0, 4}, {11, 0}};
    for (const auto& [cell, input] : presses) {
        page_->SetCursor(cell);
        page_->Select();
        page_->HandleInput(nullptr, input, 1.0f);
    }
    ASSERT_EQ(g_heardCharacterSelects.size(), 4u);
    const int32_t expected[] = {2, 0, 1, 3};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(g_heardCharacterSelects[i].node, pageNode_) << i;
        EXPECT_EQ(g_heardCharacterSelects[i].code, expected[i]) << i;
    }
    // Other inputs post nothing.
    page_->HandleInput(nullptr, 2, 1.0f);
    page_->HandleInput(nullptr, 5, 1.0f);
    EXPECT_EQ(g_heardCharacterSelects.size(), 4u);
}

// Hostile save bytes (any value, not only 0 and 1) and cursors, from fixed seeds
// (CharacterSelectScene::RunHostile): after any press the cursor stands on an open cell of the
// grid, and the choice is that cell's.
class CharacterHostile : public CharacterSelectScene, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(CharacterHostile, TheCursorAlwaysLandsOnAnOpenCell)
{
    std::mt19937 random(GetParam());
    EXPECT_EQ(RunHostile(random, 20), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, CharacterHostile, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Seed" + std::to_string(info.param);
                         });

} // namespace
