// The level selection page (54) and the world selection page (43) on menu nodes with level and
// world tables written row by row and save slot 0 at its new-game values: the icon grid cloned
// from its template, locks and helmet markers per level, accepting an open level (the start
// request and the world to load) or a locked one (the speaker sound 17 only), the next level
// from the last one returning to page 43, the friends rows in rank order; the world list from
// row 1 without worlds past 8, the selection following the list item, a locked world refused
// with dialog 38, and the unlock shown once with the save requested.

#include "game/menu/level_selection_page.h"
#include "game/menu/world_selection_page.h"

#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/base/game_flow_requests.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_single_index_item.h"
#include "framework/menu/menu_user_hooks.h"
#include "engine/resources/small_resources.h"
#include "engine/resources/string_table_data.h"
#include "support/package_writer.h"
#include "platform/kernel/files/resource_registry.h"
#include "framework/online/leaderboard_rows.h"
#include "framework/overlays/list_sources.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/value_layout.h"
#include "framework/base/framework_fields.h"
#include "framework/modes/flow_systems.h"
#include "game/menu/solo_page_fields.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "game/world/game_globals.h"
#include "game/world/game_records.h"
#include "game/world/game_save_block.h"
#include "game/world/level_list.h"
#include "game/world/world_table.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/events.h"
#include "support/menu_fixture.h"
#include "support/solo_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using korvex::framework::menu::MenuItem_SingleIndexItem;
using korvex::framework::menu::MenuPage;
using korvex::overlay::BehaviourOverlay;
using test_support::LevelRowRecipe;
using test_support::MenuScene;
using test_support::SoloTables;
using test_support::WorldRowRecipe;

constexpr int32_t kPagesHeap = kFrameworkAllocMainMenu;

// What the flow and the sound managers heard.
struct PagesHeard {
    std::vector<int32_t> speakerIds;
    int32_t starts = 0;
    int32_t nextLevels = 0;
    std::vector<int32_t> exits;
    std::vector<int32_t> dialogs;
    int32_t saves = 0;
    int32_t unlockAnimations = 0;
};
PagesHeard g_pagesHeard;

void HeardSpeaker(const char*, const char*, const void* data, void*)
{
    if (data != nullptr)
        g_pagesHeard.speakerIds.push_back(static_cast<const SpeakerSoundEventData*>(data)->speakerId);
}
void HeardUnlockAnimation(const char*, const char*, const void*, void*)
{
    ++g_pagesHeard.unlockAnimations;
}

// Event sources, game events, tables and save slot 0 for one test; everything put back after.
class SoloPageScene {
public:
    SoloPageScene() : listener_(8, GetFrameworkAllocParams(kPagesHeap), 0)
    {
        RegisterBehaviourClass<korvex::overlay::BehaviourStringOverlay>(
            korvex::overlay::BehaviourStringOverlay::kClassName, 0);
        g_pagesHeard = {};
        CreateFrameworkEventSources();
        bkInitEvents();
        RegisterGameEvents();
        SubscribeGameEvent("OnSpeakerSound", &speaker_, HeardSpeaker, nullptr);
        SubscribeGameEvent("OnPlayWorldUnlockAnimation", &animation_, HeardUnlockAnimation, nullptr);
        listener_.AddHandler(StartGameRequest::TypeId(), [](const Delegate*, void*) { ++g_pagesHeard.starts; }, nullptr);
        listener_.AddHandler(NextLevelRequest::TypeId(), [](const Delegate*, void*) { ++g_pagesHeard.nextLevels; },
                             nullptr);
        listener_.AddHandler(
            ExitGameMessage::TypeId(),
            [](const Delegate* m, void*) { g_pagesHeard.exits.push_back(static_cast<const ExitGameMessage*>(m)->value); },
            nullptr);
        listener_.AddHandler(
            ScreenDialogRequestMessage::TypeId(),
            [](const Delegate* m, void*) {
                g_pagesHeard.dialogs.push_back(static_cast<const ScreenDialogRequestMessage*>(m)->kind);
            },
            nullptr);
        listener_.AddHandler(SaveGameRequest::TypeId(), [](const Delegate*, void*) { ++g_pagesHeard.saves; }, nullptr);
        for (int32_t source : {EventSourceMenuPages, EventSourceSuspend, EventSourceDialogs, EventSourceMainMenus})
            AddFrameworkEventListener(source, &listener_, 0);
        std::memcpy(savedSlot_, GameSaveSlot(0)->Bytes(), kGameSaveBlockSize);
        GameSaveSlot(0)->ResetToNewGame();
        savedWorld_ = SelectedSoloWorld();
        savedLevel_ = CurrentSoloLevel;
        savedType_ = GameType;
        savedFromSelection_ = StartedFromLevelSelection;
        savedEntry_ = FrontEndEntryPage;
        savedReturnPage_ = FlowReturnPage();
        savedPending_ = ModeInfoPending;
        savedInfo_ = PendingModeInfo;
        std::memcpy(savedName_, NextWorldName, sizeof savedName_);
    }
    ~SoloPageScene()
    {
        GameLevelList().SetRows(nullptr);
        GameWorldTable().SetRows(nullptr);
        std::memcpy(GameSaveSlot(0)->Bytes(), savedSlot_, kGameSaveBlockSize);
        SetSelectedSoloWorld(savedWorld_);
        CurrentSoloLevel = savedLevel_;
        GameType = savedType_;
        StartedFromLevelSelection = savedFromSelection_;
        FrontEndEntryPage = savedEntry_;
        FlowReturnPage() = savedReturnPage_;
        ModeInfoPending = savedPending_;
        PendingModeInfo = savedInfo_;
        std::memcpy(NextWorldName, savedName_, sizeof savedName_);
        speaker_.Release();
        animation_.Release();
        DestroyFrameworkEventSources();
        UnregisterGameEvents();
        bkShutdownEvents();
    }

    // A string overlay that the pages' clones copy by its class.
    korvex::overlay::BehaviourStringOverlay* Text(CQWorldNode* parent, const char* name)
    {
        auto* overlay = menus.StringOverlay(parent, name);
        overlay->creationHash = HashName(korvex::overlay::BehaviourStringOverlay::kClassName);
        return overlay;
    }

    MenuScene menus;
    SoloTables tables;

private:
    CMessageDispatcher listener_;
    GameEventSubscription speaker_;
    GameEventSubscription animation_;
    uint8_t savedSlot_[kGameSaveBlockSize];
    int32_t savedWorld_, savedLevel_, savedType_;
    bool savedFromSelection_;
    int32_t savedEntry_, savedPending_, savedInfo_;
    int32_t savedReturnPage_ = 0;
    char savedName_[kNextWorldNameLength];
};

// ---- the pages' designer data ----

// A solo page's record of the game's designer class names the page's parts by its fields; a
// record of another class names none.
class SoloPageData : public ::testing::Test {
protected:
    SoloPageData()
    {
        RegisterGameTypeModule();
        pageNode_ = scene_.Page("Page");
    }
    ~SoloPageData() override
    {
        for (CQEntityClass* record : records_)
            record->Release();
    }
    CQEntityClass* Record(const char* className)
    {
        const TypeDescriptor* descriptor = FindTypeDescriptor(HashName(className), nullptr);
        EXPECT_NE(descriptor, nullptr) << className;
        if (descriptor == nullptr)
            return nullptr;
        CQEntityClass* record = CreateEntityClassInstance(descriptor, nullptr, 1, nullptr);
        records_.push_back(record);
        return record;
    }
    CQWorldNode* Named(CQEntityClass* record, const char* field, const char* nodeName)
    {
        CQWorldNode* node = scene_.StringOverlay(pageNode_, nodeName)->node;
        MenuScene::SetNode(record, HashName(field), node);
        return node;
    }

    MenuScene scene_;
    CQWorldNode* pageNode_ = nullptr;
    std::vector<CQEntityClass*> records_;
};

TEST_F(SoloPageData, TheLevelSelectionRecordNamesItsIconsCursorsFriendsAndPanel)
{
    CQEntityClass* record = Record(kLevelSelectionDataClass);
    ASSERT_NE(record, nullptr);
    CQWorldNode* icon = Named(record, kLevelIconTemplateField, "Icon");
    CQWorldNode* cursors[2] = {Named(record, kSelectionCursorFields[0], "CursorA"),
                               Named(record, kSelectionCursorFields[1], "CursorB")};
    CQWorldNode* friends = Named(record, kFriendsTemplateField, "Friends");
    CQWorldNode* markers[kHelmetKinds];
    for (int32_t m = 0; m < kHelmetKinds; ++m)
        markers[m] = Named(record, kPanelMarkerFields[m], ("Marker" + std::to_string(m)).c_str());
    CQWorldNode* points[2] = {Named(record, kPanelTargetPointsFields[0], "PointsA"),
                              Named(record, kPanelTargetPointsFields[1], "PointsB")};
    CQWorldNode* allEarned = Named(record, kPanelAllEarnedField, "AllEarned");
    CQWorldNode* noScore = Named(record, kPanelNoScoreField, "NoScore");
    CQWorldNode* noDiamond = Named(record, kPanelNoDiamondField, "NoDiamond");
    MenuScene::Set<float>(record, HashName(kFriendsStepField), -42.5f);
    // A helmet image as loaded: the asset's handle.
    alignas(8) static uint8_t loaded[64];
    AssetValue image{HashName("HelmetGold"), reinterpret_cast<CQResource*>(loaded), 0};
    MenuScene::Set<AssetValue>(record, HashName(kHelmetImageFields[2]), image);

    const LevelSelectionParts parts = LevelSelectionPartsFromData(record, pageNode_);
    EXPECT_EQ(parts.iconTemplate, icon);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(parts.cursors[i], cursors[i]) << i;
        EXPECT_EQ(parts.pointsOverlays[i], points[i]) << i;
    }
    EXPECT_EQ(parts.friendsTemplate, friends);
    EXPECT_EQ(parts.friendsStep, -42.5f);
    for (int32_t m = 0; m < kHelmetKinds; ++m) {
        EXPECT_EQ(parts.panelMarkers[m], markers[m]) << m;
        EXPECT_EQ(parts.helmetImages[m], m == 2 ? reinterpret_cast<CQResource*>(loaded) : nullptr) << m;
    }
    EXPECT_EQ(parts.allEarnedOverlay, allEarned);
    EXPECT_EQ(parts.noScoreOverlay, noScore);
    EXPECT_EQ(parts.noDiamondOverlay, noDiamond);
    MenuScene::Set<AssetValue>(record, HashName(kHelmetImageFields[2]), AssetValue{0, nullptr, 0});
}

TEST_F(SoloPageData, TheWorldSelectionRecordNamesItsTablesListAndDisplays)
{
    CQEntityClass* record = Record(kWorldSelectionDataClass);
    ASSERT_NE(record, nullptr);
    SoloTables tables;
    tables.AddLevel(LevelRowRecipe{});
    tables.AddWorld(WorldRowRecipe{});
    MenuScene::Set<const CQEntityClassList*>(record, HashName(kLevelTableField), tables.Levels());
    MenuScene::Set<const CQEntityClassList*>(record, HashName(kWorldTableField), tables.Worlds());
    CQWorldNode* listNode = scene_.Node(pageNode_, "WorldList", 0.0f, 0.0f, "Framework_MenuItem_SingleIndexItem");
    auto* list = new MenuItem_SingleIndexItem(listNode);
    MenuScene::PlaceItem(list, 0.0f, 0.0f, 100.0f, 40.0f);
    MenuScene::SetNode(record, HashName(kWorldListField), listNode);
    CQWorldNode* picture = Named(record, kWorldPictureField, "Picture");
    CQWorldNode* lockedText = Named(record, kLockedTextField, "LockedText");
    CQWorldNode* lock = Named(record, kLockOverlayField, "Lock");
    CQWorldNode* totals = Named(record, kTotalsRootField, "Totals");
    CQWorldNode* counters = Named(record, kCountersRootField, "Counters");
    CQWorldNode* rank = Named(record, kRankRootField, "Rank");

    const WorldSelectionParts parts = WorldSelectionPartsFromData(record, pageNode_);
    EXPECT_EQ(parts.levelTable, tables.Levels());
    EXPECT_EQ(parts.worldTable, tables.Worlds());
    EXPECT_EQ(parts.worldList, list);
    EXPECT_EQ(parts.picture, picture);
    EXPECT_EQ(parts.lockedText, lockedText);
    EXPECT_EQ(parts.lockOverlay, lock);
    EXPECT_EQ(parts.totalsRoot, totals);
    EXPECT_EQ(parts.countersRoot, counters);
    EXPECT_EQ(parts.rankRoot, rank);
    // The tables belong to the test: the record forgets them before it goes.
    MenuScene::Set<const CQEntityClassList*>(record, HashName(kLevelTableField), nullptr);
    MenuScene::Set<const CQEntityClassList*>(record, HashName(kWorldTableField), nullptr);
}

// A page whose parts no builder gave takes them from its own record when it starts: the icon
// template its data names is cloned into the grid.
TEST_F(SoloPageData, ALevelPageWithoutGivenPartsTakesThemFromItsRecord)
{
    CQEntityClass* record = Record(kLevelSelectionDataClass);
    ASSERT_NE(record, nullptr);
    records_.pop_back();  // the page's node releases it with the scene
    CQEntityClass* plain = pageNode_->EntityInstance();
    pageNode_->EntityInstance() = record;
    plain->Release();
    MenuScene::Set<uint32_t>(record, korvex::framework::menu::kPageIdKey, kLevelSelectionPageId);
    scene_.StringOverlay(pageNode_, "Title");
    // Clones of the icon are made by its class.
    RegisterBehaviourClass<korvex::overlay::BehaviourStringOverlay>(korvex::overlay::BehaviourStringOverlay::kClassName,
                                                                    0);
    CQWorldNode* icon = Named(record, kLevelIconTemplateField, "Icon");
    icon->GetBehaviour(kBehaviourKindOverlay)->creationHash = HashName(korvex::overlay::BehaviourStringOverlay::kClassName);
    auto* page = new CWendral_MenuPage_LevelSelection(pageNode_);
    pageNode_->AddBehaviour(page);
    page->Notify(nullptr, 0);
    page->Init(nullptr, &scene_.runner, &scene_.eventSource, nullptr, kPagesHeap);
    EXPECT_EQ(page->PageId(), kLevelSelectionPageId);
    ASSERT_NE(page->Icon(0), nullptr);
    EXPECT_EQ(page->Icon(0)->node, icon);
    for (int32_t k = 1; k < kWorldLevelSlots; ++k) {
        ASSERT_NE(page->Icon(k), nullptr) << k;
        EXPECT_EQ(page->Icon(k)->node->NameHash(), HashName("LevelIcon")) << k;
    }
    page->Shutdown();
}

TEST_F(SoloPageData, ARecordOfAnotherClassOrNoneNamesNothing)
{
    // A world page's record read as a level page's, a plain menu page's, and none.
    CQEntityClass* world = Record(kWorldSelectionDataClass);
    MenuScene::SetNode(world, HashName(kWorldPictureField), scene_.StringOverlay(pageNode_, "Picture")->node);
    for (CQEntityClass* record : {world, pageNode_->EntityInstance(), static_cast<CQEntityClass*>(nullptr)}) {
        const LevelSelectionParts level = LevelSelectionPartsFromData(record, pageNode_);
        EXPECT_EQ(level.iconTemplate, nullptr);
        EXPECT_EQ(level.friendsStep, 0.0f);
    }
    CQEntityClass* levelRecord = Record(kLevelSelectionDataClass);
    MenuScene::SetNode(levelRecord, HashName(kLevelIconTemplateField), scene_.StringOverlay(pageNode_, "Icon")->node);
    for (CQEntityClass* record : {levelRecord, pageNode_->EntityInstance(), static_cast<CQEntityClass*>(nullptr)}) {
        const WorldSelectionParts parts = WorldSelectionPartsFromData(record, pageNode_);
        EXPECT_EQ(parts.levelTable, nullptr);
        EXPECT_EQ(parts.picture, nullptr);
    }
}

// ---- level selection ----

class LevelSelectionPage : public ::testing::Test {
protected:
    LevelSelectionPage()
    {
        // World 1: rows 0 to 6 (row 3 out of the sequence), world 2: rows 7 to 9.
        for (int32_t row = 0; row < 10; ++row) {
            LevelRowRecipe recipe;
            recipe.world = row < 7 ? 1 : 2;
            recipe.inSequence = row != 3;
            recipe.worldName = "w_Level" + std::to_string(row);
            recipe.modeInfo = row;
            s_.tables.AddLevel(recipe);
        }
        GameLevelList().SetRows(s_.tables.Levels());
        SetSelectedSoloWorld(1);

        pageNode_ = s_.menus.Page("LevelPage");
        s_.Text(pageNode_, "Title");
        parts_.iconTemplate = s_.Text(pageNode_, "Icon")->node;
        for (const char* part : {"IconTitle", "IconPicture", "IconScore", "IconLock", "Helmet0", "Helmet1", "Helmet2",
                                 "Helmet3"})
            s_.Text(parts_.iconTemplate, part);
        for (int32_t m = 0; m < kHelmetKinds; ++m)
            parts_.panelMarkers[m] = s_.menus.StringOverlay(pageNode_, ("Marker" + std::to_string(m)).c_str())->node;
        page_ = new CWendral_MenuPage_LevelSelection(pageNode_);
        pageNode_->AddBehaviour(page_);
        page_->SetParts(parts_);
    }
    ~LevelSelectionPage() override
    {
        if (started_)
            page_->Shutdown();
    }
    void Start()
    {
        page_->Notify(nullptr, 0);
        page_->Init(nullptr, &s_.menus.runner, &s_.menus.eventSource, nullptr, kPagesHeap);
        page_->ApplyDefaults(nullptr);
        started_ = true;
        page_->Enter(0);
    }
    static bool Shown(CQWorldNode* node) { return (node->Flags() & kNodeShown) != 0; }
    // The icon's part by position.
    static CQWorldNode* Part(BehaviourOverlay* icon, int32_t position)
    {
        CQWorldNode* first = icon->node->FirstChild().Resolve();
        CQWorldNode* at = first;
        for (int32_t i = 0; i < position; ++i)
            at = at->NextSibling().Resolve();
        return at;
    }

    SoloPageScene s_;
    LevelSelectionParts parts_;
    CQWorldNode* pageNode_ = nullptr;
    CWendral_MenuPage_LevelSelection* page_ = nullptr;
    bool started_ = false;
};

TEST_F(LevelSelectionPage, ClonesNineIconsIntoTwoRowsOfFiveAndShowsOnlyTheWorldsLevels)
{
    Start();
    ASSERT_EQ(page_->Levels().count, 7);
    const float x0 = page_->Icon(0)->channels.channel[kOverlayPositionX].value;
    const float y0 = page_->Icon(0)->channels.channel[kOverlayPositionY].value;
    for (int32_t k = 0; k < kWorldLevelSlots; ++k) {
        BehaviourOverlay* icon = page_->Icon(k);
        ASSERT_NE(icon, nullptr) << k;
        EXPECT_EQ(icon->channels.channel[kOverlayPositionX].value, x0 + float((k % 5) * 330)) << k;
        EXPECT_EQ(icon->channels.channel[kOverlayPositionY].value, y0 - float((k / 5) * 260)) << k;
        EXPECT_EQ(Shown(icon->node), k < 7) << k;
    }
    EXPECT_EQ(page_->Icon(3)->node->NameHash(), HashName("LevelIcon", 0));
}

TEST_F(LevelSelectionPage, LockedLevelsShowTheirLockAndOpenOnesTheirHelmets)
{
    GameSaveBlock* save = GameSaveSlot(0);
    save->SetLevelLocked(1, false);
    save->SetBestScore(1, 2500);  // gold: markers 0 to 2
    save->SetLevelLocked(2, false);
    save->SetBestScore(2, 3000);  // exactly T1: the diamond, all four markers
    Start();
    for (int32_t h = 0; h < kHelmetKinds; ++h)
        EXPECT_TRUE(Shown(Part(page_->Icon(2), 4 + h))) << h;
    EXPECT_FALSE(Shown(Part(page_->Icon(2), 3)));
    EXPECT_FALSE(Shown(Part(page_->Icon(0), 3)));
    EXPECT_TRUE(Shown(Part(page_->Icon(3), 3)));
    const std::vector<bool> expected = {true, true, true, false};
    for (int32_t h = 0; h < kHelmetKinds; ++h) {
        EXPECT_EQ(Shown(Part(page_->Icon(1), 4 + h)), expected[size_t(h)]) << h;
        EXPECT_FALSE(Shown(Part(page_->Icon(0), 4 + h))) << "no score, no helmet " << h;
    }
}

TEST_F(LevelSelectionPage, AcceptingAnOpenLevelAsksForTheGameAndALockedOneOnlyRefuses)
{
    Start();
    SetNextWorldName("w_Before");
    page_->HandleInput(nullptr, kLevelInputHorizontal, 1.0f);  // level 1, locked
    EXPECT_EQ(page_->Selected(), 1);
    page_->HandleInput(nullptr, kLevelInputAccept, 1.0f);
    EXPECT_EQ(g_pagesHeard.speakerIds, (std::vector<int32_t>{17}));
    EXPECT_EQ(g_pagesHeard.starts, 0);
    EXPECT_STREQ(NextWorldName, "w_Before");
    EXPECT_EQ(CurrentSoloLevel, 1);

    page_->HandleInput(nullptr, kLevelInputHorizontal, -1.0f);
    page_->HandleInput(nullptr, kLevelInputAccept, 1.0f);
    EXPECT_EQ(g_pagesHeard.starts, 1);
    EXPECT_STREQ(NextWorldName, "w_Level0");
    EXPECT_EQ(CurrentSoloLevel, 0);
    EXPECT_EQ(PendingModeInfo, 0);
    EXPECT_TRUE(StartedFromLevelSelection);
    EXPECT_EQ(page_->CurrentLevelIndex(), 0);
}

TEST_F(LevelSelectionPage, TheNextLevelFromTheLastReturnsToTheWorldPage)
{
    Start();
    GameSaveSlot(0)->SetLevelLocked(6, false);
    page_->SetSelected(5);
    page_->StartNextLevel();  // row 6 follows in the sequence
    EXPECT_EQ(page_->Selected(), 6);
    EXPECT_EQ(g_pagesHeard.starts, 1);
    EXPECT_EQ(g_pagesHeard.nextLevels, 1);
    page_->StartNextLevel();
    EXPECT_EQ(FrontEndEntryPage, 43);
    EXPECT_EQ(FlowReturnPage(), 43) << "the front end opens the world page on the way back";
    EXPECT_EQ(g_pagesHeard.exits, (std::vector<int32_t>{0}));
    EXPECT_EQ(g_pagesHeard.nextLevels, 1);
}

TEST_F(LevelSelectionPage, TheNextLevelOntoALockedOneRefusesAndKeepsTheWorldToReplay)
{
    Start();
    page_->SetSelected(0);
    page_->HandleInput(nullptr, kLevelInputAccept, 1.0f);
    ASSERT_STREQ(NextWorldName, "w_Level0");
    page_->StartNextLevel();  // row 1 is locked
    EXPECT_EQ(g_pagesHeard.speakerIds, (std::vector<int32_t>{17}));
    EXPECT_STREQ(NextWorldName, "w_Level0");
    EXPECT_EQ(g_pagesHeard.starts, 1);
    EXPECT_EQ(g_pagesHeard.nextLevels, 1);
}

TEST_F(LevelSelectionPage, WinningUnlocksTheNextSequenceLevelAcrossWorlds)
{
    Start();
    page_->SetSelected(6);  // row 6, the last of world 1
    page_->UnlockNextLevel();
    EXPECT_FALSE(GameSaveSlot(0)->LevelLocked(7));
    page_->SetSelected(2);  // row 3 is out of the sequence: row 4 opens
    page_->UnlockNextLevel();
    EXPECT_TRUE(GameSaveSlot(0)->LevelLocked(3));
    EXPECT_FALSE(GameSaveSlot(0)->LevelLocked(4));
}

TEST_F(LevelSelectionPage, TheObjectivePointsNameTheNextThreshold)
{
    GameSaveSlot(0)->SetBestScore(0, 1500);
    Start();
    EXPECT_EQ(page_->ObjectivePoints(), 2000);  // above silver: gold is next
    EXPECT_FALSE(Shown(parts_.panelMarkers[3]));
}

TEST_F(LevelSelectionPage, TheRunningGamesQueriesFollowTheSelection)
{
    Start();
    page_->SetSelected(2);
    EXPECT_EQ(page_->CurrentLevelIndex(), 2);
    EXPECT_EQ(page_->FindLevelIndex(GameLevelList().Row(4)), 4);
    EXPECT_EQ(page_->FindLevelIndex(nullptr), -1);
    EXPECT_EQ(page_->HelmetImage(kHelmetNone), nullptr);
    EXPECT_EQ(page_->LevelHelmetIcon(2, 0), 15);
    FrameworkDebugSettings* debug = GetFrameworkDebugSettings();
    const uint16_t switches = debug->switches;
    debug->switches |= kDebugSwitchSkipFrontEnd;
    EXPECT_EQ(page_->CurrentLevelIndex(), 0);
    debug->switches = switches;
    // A world without levels: every icon hidden, input passed on.
    SetSelectedSoloWorld(5);
    page_->Enter(0);
    EXPECT_EQ(page_->Levels().count, 0);
    for (int32_t k = 0; k < kWorldLevelSlots; ++k)
        EXPECT_FALSE(Shown(page_->Icon(k)->node)) << k;
    EXPECT_EQ(page_->CurrentLeaderboardId(), 0);
    page_->HandleInput(nullptr, kLevelInputAccept, 1.0f);
    EXPECT_EQ(g_pagesHeard.starts, 0);
    EXPECT_TRUE(g_pagesHeard.speakerIds.empty());
}

// The level titles' table, found by name hash through the menus' hooks.
class TitleTableHooks : public MenuUserHooks {
public:
    static constexpr uint32_t kTable = 0x7171;
    TitleTableHooks()
        : bytes_(test_support::StringTableRecord({{1, u"Forest", "forest", {}}, {2, u"Dawn", "dawn", {}}})),
          table_(new StringTableResource(0, kTable)), previous_(SetMenuUserHooks(this))
    {
        made_ = FixupStringTableResource(nullptr, "", kTable, nullptr, bytes_.data(), uint32_t(bytes_.size()));
        table_->table = reinterpret_cast<StringTableData*>(made_);
    }
    ~TitleTableHooks() override
    {
        SetMenuUserHooks(previous_);
        table_->table = nullptr;
        table_->Release();
        if (made_ != nullptr)
            bkFreeResource(made_);
    }
    CQResource* StringTable(uint32_t nameHash) override { return nameHash == kTable ? table_ : nullptr; }

private:
    test_support::Bytes bytes_;
    StringTableResource* table_;
    MenuUserHooks* previous_;
    bkResource* made_ = nullptr;
};

TEST_F(LevelSelectionPage, TheTitleJoinsTheLevelsTwoStrings)
{
    TitleTableHooks hooks;
    for (int32_t row = 0; row < 2; ++row) {
        uint8_t* fields = const_cast<uint8_t*>(GameLevelList().Row(row));
        const uint32_t words[3] = {TitleTableHooks::kTable, uint32_t(row == 0 ? 1 : 2), uint32_t(row == 0 ? 2 : 1)};
        std::memcpy(fields + 12, &words[0], 4);
        std::memcpy(fields + 16, &words[1], 4);
        std::memcpy(fields + 28, &words[2], 4);
    }
    Start();
    const auto title = [&] {
        std::u16string shown;
        auto* text = static_cast<korvex::overlay::BehaviourStringOverlay*>(page_->TitleText());
        for (const char16_t* at = text != nullptr ? text->Text() : nullptr; at != nullptr && *at != 0; ++at)
            shown += *at;
        return shown;
    };
    EXPECT_EQ(title(), u"Forest : Dawn");
    page_->HandleInput(nullptr, kLevelInputHorizontal, 1.0f);
    EXPECT_EQ(title(), u"Dawn : Forest");
}

// ---- the friends rows ----

struct FriendRowRecipe {
    const char* name;
    int32_t rank;
    int32_t score;
};

std::vector<uint8_t> FriendRows(const std::vector<FriendRowRecipe>& rows)
{
    std::vector<uint8_t> bytes(rows.size() * kLeaderboardRowBytes, 0);
    for (size_t r = 0; r < rows.size(); ++r) {
        uint8_t* row = bytes.data() + r * kLeaderboardRowBytes;
        std::strncpy(reinterpret_cast<char*>(row), rows[r].name, kLeaderboardNameBytes);
        std::memcpy(row + kLeaderboardRankAt, &rows[r].rank, 4);
        std::memcpy(row + kLeaderboardScoreAt, &rows[r].score, 4);
    }
    return bytes;
}

TEST(FriendsRowsOrder, TheLocalRowTakesItsPlaceByRankAndTheListStopsAtFive)
{
    // Board order with the local user ("Me", rank 3) listed first.
    const std::vector<uint8_t> rows =
        FriendRows({{"Me", 3, 50}, {"A", 1, 90}, {"B", 2, 70}, {"C", 4, 40}, {"D", 5, 30}, {"E", 6, 20}});
    OnlineLeaderboardRecord record;
    record.rows = rows.data();
    record.pageRows = 6;
    const FriendsOrder order = OrderFriendsRows(record, u"Me");
    EXPECT_EQ(order.localRow, 0);
    EXPECT_EQ(std::vector<int32_t>(order.rows, order.rows + order.count), (std::vector<int32_t>{1, 2, 0, 3, 4}));
}

TEST(FriendsRowsOrder, TheRecordsLocalPlaceWinsOverAnEqualName)
{
    const std::vector<uint8_t> rows = FriendRows({{"Sam", 1, 90}, {"Sam", 2, 70}, {"Kim", 3, 10}});
    OnlineLeaderboardRecord record;
    record.rows = rows.data();
    record.pageRows = 3;
    record.userPlace = 1;
    const FriendsOrder byPlace = OrderFriendsRows(record, u"Sam");
    EXPECT_EQ(byPlace.localRow, 1);
    EXPECT_EQ(std::vector<int32_t>(byPlace.rows, byPlace.rows + byPlace.count), (std::vector<int32_t>{0, 1, 2}));
    record.userPlace = -1;
    EXPECT_EQ(OrderFriendsRows(record, u"Sam").localRow, 0);
}

TEST(FriendsRowsOrder, AnUnterminatedNameAndAMissingLocalRowAreSafe)
{
    std::vector<uint8_t> rows = FriendRows({{"A", 1, 90}, {"B", 2, 70}});
    std::memset(rows.data(), 'z', kLeaderboardNameBytes);
    OnlineLeaderboardRecord record;
    record.rows = rows.data();
    record.pageRows = 2;
    const FriendsOrder order = OrderFriendsRows(record, u"Nobody");
    EXPECT_EQ(order.localRow, -1);
    EXPECT_EQ(std::vector<int32_t>(order.rows, order.rows + order.count), (std::vector<int32_t>{0, 1}));
    record.rows = nullptr;
    EXPECT_EQ(OrderFriendsRows(record, u"Nobody").count, 0);
}

// ---- world selection ----

class WorldSelectionPage : public ::testing::Test {
protected:
    WorldSelectionPage()
    {
        // Rows 0 to 3 hold worlds 0 to 3, row 4 names world 9 (past the save's worlds).
        const int32_t numbers[] = {0, 1, 2, 3, 9};
        const int32_t needed[] = {0, 0, 4, 8, 0};
        for (int32_t w = 0; w < 5; ++w) {
            s_.tables.AddWorld({numbers[w], needed[w], 0x5150, uint32_t(700 + w)});
            for (int32_t k = 0; k < 2; ++k) {
                LevelRowRecipe recipe;
                recipe.world = numbers[w];
                s_.tables.AddLevel(recipe);
            }
        }
        parts_.levelTable = s_.tables.Levels();
        parts_.worldTable = s_.tables.Worlds();
        pageNode_ = s_.menus.Page("WorldPage");
        CQWorldNode* listNode = s_.menus.Node(pageNode_, "WorldList", 0.0f, 0.0f, "Framework_MenuItem_SingleIndexItem");
        list_ = new MenuItem_SingleIndexItem(listNode);
        MenuScene::PlaceItem(list_, 0.0f, 0.0f, 100.0f, 40.0f);
        parts_.worldList = list_;
        parts_.lockOverlay = s_.menus.StringOverlay(pageNode_, "Lock")->node;
        parts_.lockedText = s_.menus.StringOverlay(pageNode_, "LockedText")->node;
        parts_.countersRoot = s_.menus.Node(pageNode_, "Counters");
        for (const char* name : {"Diamond", "DiamondLabel", "Gold", "GoldLabel", "Silver", "SilverLabel", "Bronze",
                                 "BronzeLabel"})
            counters_.push_back(s_.menus.StringOverlay(parts_.countersRoot, name));
        page_ = new CWendral_MenuPage_WorldLevelSelection(pageNode_);
        pageNode_->AddBehaviour(page_);
        page_->SetParts(parts_);
    }
    ~WorldSelectionPage() override
    {
        if (started_) {
            page_->Shutdown();
            list_->Shutdown();
        }
    }
    void Start()
    {
        list_->Init(nullptr, &s_.menus.runner, &s_.menus.eventSource, kPagesHeap);
        page_->Notify(nullptr, 0);
        page_->Init(nullptr, &s_.menus.runner, &s_.menus.eventSource, nullptr, kPagesHeap);
        page_->ApplyDefaults(nullptr);
        started_ = true;
        page_->Enter(0);
        page_->MakeCurrent(0);
    }
    static bool Shown(CQWorldNode* node) { return (node->Flags() & kNodeShown) != 0; }

    SoloPageScene s_;
    WorldSelectionParts parts_;
    CQWorldNode* pageNode_ = nullptr;
    MenuItem_SingleIndexItem* list_ = nullptr;
    std::vector<korvex::overlay::BehaviourStringOverlay*> counters_;
    CWendral_MenuPage_WorldLevelSelection* page_ = nullptr;
    bool started_ = false;
};

TEST_F(WorldSelectionPage, ListsTheWorldsFromRowOneWithoutNumbersPastEight)
{
    const int32_t pointerMode = korvex::framework::menu::MenuPointerMode();
    korvex::framework::menu::MenuPointerMode() = 0;  // the pad moves the highlight
    Start();
    EXPECT_EQ(page_->Items()->Selected(), list_);
    korvex::framework::menu::MenuPointerMode() = pointerMode;
    ASSERT_NE(page_->ListSource(), nullptr);
    ASSERT_EQ(page_->ListSource()->Count(), 3u);
    for (uint32_t e = 0; e < 3; ++e)
        EXPECT_EQ(page_->ListSource()->EntryAt(e).stringId, 701 + e) << e;
    EXPECT_EQ(list_->Model()->count, 3u);
    EXPECT_EQ(page_->SelectedWorld(), 1);
    EXPECT_EQ(GameLevelList().Count(), 10);
    // The list item's moves choose the world.
    list_->IncrementIndex(1);
    EXPECT_EQ(page_->SelectedWorld(), 2);
    EXPECT_EQ(page_->HelmetsNeeded(), 4);
    EXPECT_TRUE(Shown(parts_.lockOverlay));
    EXPECT_TRUE(Shown(parts_.lockedText));
}

// The text a counter shows.
std::string CounterText(const korvex::overlay::BehaviourStringOverlay* overlay)
{
    std::string shown;
    for (const char16_t* at = overlay->Text(); at != nullptr && *at != 0; ++at)
        shown += char(*at);
    return shown;
}

TEST_F(WorldSelectionPage, CountsTheWorldsHelmetsAndHidesDiamondsUntilOneIsEarned)
{
    GameSaveBlock* save = GameSaveSlot(0);
    save->SetLevelLocked(3, false);
    save->SetBestScore(2, 3000);  // world 1's first level: a diamond, but still locked
    save->SetBestScore(3, 1500);  // its second: silver
    Start();
    EXPECT_EQ(CounterText(counters_[0]), "0 / 2");
    EXPECT_EQ(CounterText(counters_[2]), "0 / 2");
    EXPECT_EQ(CounterText(counters_[4]), "1 / 2");
    EXPECT_EQ(CounterText(counters_[6]), "1 / 2");
    EXPECT_FALSE(Shown(counters_[0]->node));
    EXPECT_FALSE(Shown(counters_[1]->node));
    save->SetLevelLocked(2, false);
    save->SetDiamondEarned();
    page_->Enter(0);
    EXPECT_EQ(CounterText(counters_[0]), "1 / 2");
    EXPECT_EQ(CounterText(counters_[2]), "1 / 2");
    EXPECT_EQ(CounterText(counters_[4]), "2 / 2");
    EXPECT_TRUE(Shown(counters_[0]->node));
    EXPECT_TRUE(Shown(counters_[1]->node));
}

TEST_F(WorldSelectionPage, ALockedWorldIsRefusedWithTheDialogAndTheSpeaker)
{
    Start();
    list_->IncrementIndex(1);  // world 2, locked in a new game
    EXPECT_EQ(page_->HandleInput(nullptr, kLevelInputAccept, 1.0f), 1);
    EXPECT_EQ(g_pagesHeard.dialogs, (std::vector<int32_t>{38}));
    EXPECT_EQ(g_pagesHeard.speakerIds, (std::vector<int32_t>{17}));
}

TEST_F(WorldSelectionPage, AnUnlockedWorldIsShownOnceThenSaved)
{
    Start();
    GameSaveBlock* save = GameSaveSlot(0);
    save->SetBestScore(0, 2500);  // three helmets
    save->SetBestScore(1, 10);    // one more: world 2 needs four
    save->SetLevelLocked(1, false);
    int32_t cell = -1;
    CurrentSoloLevel = 0;
    EXPECT_EQ(page_->CheckWorldUnlock(&cell), 2);
    EXPECT_EQ(page_->CheckWorldUnlock(&cell), -1);
    EXPECT_FALSE(save->LevelLocked(4));

    page_->SetUnlockAnimationDone(false);
    list_->IncrementIndex(1);  // world 2: its unlock is due
    EXPECT_TRUE(page_->InputBlocked());
    EXPECT_EQ(g_pagesHeard.unlockAnimations, 1);
    EXPECT_EQ(page_->HandleInput(nullptr, kLevelInputAccept, 1.0f), 1);
    EXPECT_TRUE(g_pagesHeard.dialogs.empty());
    page_->OnSectorUpdate();
    EXPECT_TRUE(save->WorldLocked(2)) << "nothing before the animation has played";
    page_->SetUnlockAnimationDone(true);
    page_->OnSectorUpdate();
    EXPECT_FALSE(save->WorldLocked(2));
    EXPECT_EQ(save->WorldUnlockDue(), kNoWorldUnlockDue);
    EXPECT_EQ(g_pagesHeard.saves, 1);
    EXPECT_FALSE(page_->InputBlocked());
    EXPECT_FALSE(Shown(parts_.lockOverlay));
    page_->OnSectorUpdate();
    EXPECT_EQ(g_pagesHeard.saves, 1);
}

} // namespace
