// The end of a won solo level on the real level selection page (54): the next level of the
// sequence opens in save slot 0, across a world's end and past a level out of the sequence,
// and a level already open stays as it was.

#include "game/modes/solo_modes.h"

#include "engine/overlays/string_overlay.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "game/menu/level_selection_page.h"
#include "game/menu/world_selection_page.h"
#include "game/world/game_events.h"
#include "game/world/game_globals.h"
#include "game/world/game_save_block.h"
#include "game/world/level_list.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/events.h"
#include "support/menu_fixture.h"
#include "support/solo_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::LevelRowRecipe;
using test_support::MenuScene;
using test_support::SoloTables;

struct EndSoloUnlockCase {
    const char* name;
    int32_t played;  // the row the page has selected (the level played)
    std::vector<int32_t> opened;
    std::vector<int32_t> stillLocked;
};

void PrintTo(const EndSoloUnlockCase& c, std::ostream* os)
{
    *os << c.name;
}

class EndSoloOnLevelPage : public ::testing::TestWithParam<EndSoloUnlockCase> {
protected:
    void SetUp() override
    {
        RegisterBehaviourClass<korvex::overlay::BehaviourStringOverlay>(
            korvex::overlay::BehaviourStringOverlay::kClassName, 0);
        CreateFrameworkEventSources();
        bkInitEvents();
        RegisterGameEvents();
        std::memcpy(savedSlot_.data(), GameSaveSlot(0)->Bytes(), kGameSaveBlockSize);
        GameSaveSlot(0)->ResetToNewGame();
        savedWorld_ = SelectedSoloWorld();
        savedLevel_ = CurrentSoloLevel;
        // World 1: rows 0 to 6 (row 3 out of the sequence), world 2: rows 7 to 9.
        for (int32_t row = 0; row < 10; ++row) {
            LevelRowRecipe recipe;
            recipe.world = row < 7 ? 1 : 2;
            recipe.inSequence = row != 3;
            recipe.worldName = "w_EndLevel" + std::to_string(row);
            tables_.AddLevel(recipe);
        }
        GameLevelList().SetRows(tables_.Levels());
        SetSelectedSoloWorld(1);
        CQWorldNode* pageNode = menus_.Page("EndLevelPage");
        Text(pageNode, "Title");
        LevelSelectionParts parts;
        parts.iconTemplate = Text(pageNode, "Icon")->node;
        for (const char* part : {"IconTitle", "IconPicture", "IconScore", "IconLock", "Helmet0", "Helmet1", "Helmet2",
                                 "Helmet3"})
            Text(parts.iconTemplate, part);
        for (int32_t m = 0; m < kHelmetKinds; ++m)
            parts.panelMarkers[m] = menus_.StringOverlay(pageNode, ("EndMarker" + std::to_string(m)).c_str())->node;
        page_ = new CWendral_MenuPage_LevelSelection(pageNode);
        pageNode->AddBehaviour(page_);
        page_->SetParts(parts);
        page_->Notify(nullptr, 0);
        page_->Init(nullptr, &menus_.runner, &menus_.eventSource, nullptr, kFrameworkAllocMainMenu);
        page_->ApplyDefaults(nullptr);
        page_->Enter(0);
    }
    void TearDown() override
    {
        page_->Shutdown();
        GameLevelList().SetRows(nullptr);
        std::memcpy(GameSaveSlot(0)->Bytes(), savedSlot_.data(), kGameSaveBlockSize);
        SetSelectedSoloWorld(savedWorld_);
        CurrentSoloLevel = savedLevel_;
        DestroyFrameworkEventSources();
        UnregisterGameEvents();
        bkShutdownEvents();
    }
    korvex::overlay::BehaviourStringOverlay* Text(CQWorldNode* parent, const char* name)
    {
        auto* overlay = menus_.StringOverlay(parent, name);
        overlay->creationHash = HashName(korvex::overlay::BehaviourStringOverlay::kClassName);
        return overlay;
    }

    MenuScene menus_;
    SoloTables tables_;
    CWendral_MenuPage_LevelSelection* page_ = nullptr;
    std::vector<uint8_t> savedSlot_ = std::vector<uint8_t>(kGameSaveBlockSize);
    int32_t savedWorld_ = 0;
    int32_t savedLevel_ = 0;
};

TEST_P(EndSoloOnLevelPage, OpensTheNextLevelOfTheSequence)
{
    const EndSoloUnlockCase& c = GetParam();
    // The icons of world 1 are rows 0 to 6: the page selects the played row by its icon.
    page_->SetSelected(c.played);
    CurrentSoloLevel = c.played;
    EXPECT_TRUE(CWendralEndSolo::LevelWonOn(page_));
    for (int32_t row : c.opened)
        EXPECT_FALSE(GameSaveSlot(0)->LevelLocked(row)) << "row " << row;
    for (int32_t row : c.stillLocked)
        EXPECT_TRUE(GameSaveSlot(0)->LevelLocked(row)) << "row " << row;
}

const EndSoloUnlockCase kEndSoloUnlocks[] = {
    {"NextInTheWorld", 1, {2}, {3, 4, 7}},
    {"PastTheLevelOutOfTheSequence", 2, {4}, {3, 5}},
    {"AcrossTheWorldsEnd", 6, {7}, {3, 8}},
};
INSTANTIATE_TEST_SUITE_P(Table, EndSoloOnLevelPage, ::testing::ValuesIn(kEndSoloUnlocks),
                         [](const ::testing::TestParamInfo<EndSoloUnlockCase>& info) { return std::string(info.param.name); });

} // namespace
