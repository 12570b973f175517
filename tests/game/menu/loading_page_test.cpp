// The game's transition loading page in a menu scene, driven by a transition's displayed step,
// the mode change's end and accept presses with the frame time set by hand: the cases of a level
// start (no mode information, a first and a second showing of a mode, damaged indexes) with the
// exit each allows, the pending globals taken and reset, the loading and continue texts, the mode
// row found among the table's first sixteen rows, transitions of another page ignored, the
// picture on the 3D panel's third material, and levels started by the level selection. The
// game's title page answers as the framework's and behaves as it does.

#include "game/menu/title_and_loading_pages.h"

#include "loading_page_fuzz.h"

#include "display/materials/material_instance.h"
#include "engine/animation/actor_instance.h"
#include "engine/core/frame_loop.h"
#include "engine/overlays/string_overlay.h"
#include "engine/resources/small_resources.h"
#include "engine/resources/string_table_data.h"
#include "engine/world/behaviour.h"
#include "engine/world/behaviour_kinds.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/transitions/transition.h"
#include "game/menu/solo_progress.h"
#include "game/world/game_events.h"
#include "game/world/game_globals.h"
#include "game/world/game_save_block.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/log/events.h"
#include "game/world/level_list.h"
#include "support/menu_fixture.h"
#include "support/solo_tables.h"
#include "support/message_capture.h"
#include "support/package_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using korvex::framework::transition::CTransition;
using korvex::overlay::BehaviourStringOverlay;
using test_support::MenuScene;

constexpr int32_t kLoadingPageId = 41;
constexpr uint32_t kLoadingTable = 0x5150;
constexpr uint32_t kLoadingId = 1;
constexpr uint32_t kContinueId = 2;
constexpr uint32_t kModeTextBase = 10;  // mode m's text has id 10 + m

// The page's texts and the modes' texts, found through the menus' hooks.
class LoadingTextHooks : public MenuUserHooks {
public:
    LoadingTextHooks() : table_(new StringTableResource(0, kLoadingTable)), previous_(SetMenuUserHooks(this))
    {
        std::vector<test_support::StoredStringEntry> entries = {{kLoadingId, u"Loading", "loading", {}},
                                                                 {kContinueId, u"Press accept", "continue", {}}};
        for (uint32_t m = 0; m < 3; ++m)
            entries.push_back({kModeTextBase + m, m == 0 ? u"Race" : m == 1 ? u"Frag" : u"Collect", "mode", {}});
        bytes_ = test_support::StringTableRecord(entries);
        made_ = FixupStringTableResource(nullptr, "", kLoadingTable, nullptr, bytes_.data(), uint32_t(bytes_.size()));
        table_->table = reinterpret_cast<StringTableData*>(made_);
    }
    ~LoadingTextHooks() override
    {
        SetMenuUserHooks(previous_);
        table_->table = nullptr;
        table_->Release();
        if (made_ != nullptr)
            bkFreeResource(made_);
    }
    CQResource* StringTable(uint32_t nameHash) override { return nameHash == kLoadingTable ? table_ : nullptr; }

private:
    test_support::Bytes bytes_;
    StringTableResource* table_;
    MenuUserHooks* previous_;
    bkResource* made_ = nullptr;
};

struct LoadingHeard {
    int32_t exits = 0;
    int32_t streamStops = 0;
};
LoadingHeard g_loadingHeard;

void HeardStreamStop(const char*, const char*, const void*, void*)
{
    ++g_loadingHeard.streamStops;
}

std::u16string TextOf(korvex::overlay::BehaviourOverlay* overlay)
{
    std::u16string shown;
    auto* text = static_cast<BehaviourStringOverlay*>(overlay);
    for (const char16_t* at = text != nullptr ? text->Text() : nullptr; at != nullptr && *at != 0; ++at)
        shown += *at;
    return shown;
}

// A loading page with its overlays in a menu scene, the mode table's rows, the transition that
// shows it and one of another page; the globals, save slot 0 and the frame time put back after.
class LoadingPageScene {
public:
    LoadingPageScene() : listener_(4, GetFrameworkAllocParams(kFrameworkAllocTransitions), 0)
    {
        RegisterBehaviourClass<BehaviourStringOverlay>(BehaviourStringOverlay::kClassName, 0);
        g_loadingHeard = {};
        CreateFrameworkEventSources();
        bkInitEvents();
        RegisterGameEvents();
        SubscribeGameEvent("OnAudioStreamStopAll", &streamStop_, HeardStreamStop, nullptr);
        listener_.AddHandler(TransitionExitMessage::TypeId(), [](const Delegate*, void*) { ++g_loadingHeard.exits; },
                             nullptr);
        AddFrameworkEventListener(EventSourceTransitions, &listener_, 0);
        std::memcpy(savedSlot_, GameSaveSlot(0)->Bytes(), kGameSaveBlockSize);
        GameSaveSlot(0)->ResetToNewGame();
        savedPending_ = ModeInfoPending;
        savedInfo_ = PendingModeInfo;
        savedDelta_ = timedelta;

        CQWorldNode* pageNode = menus.Node(nullptr, "Loading", 0.0f, 0.0f, "Framework_MenuPage_TransitionPage");
        MenuScene::Set<int32_t>(pageNode->EntityInstance(), korvex::framework::menu::kPageIdKey, kLoadingPageId);
        modeText = menus.StringOverlay(pageNode, "ModeText");
        menus.Node(nullptr, "Between");
        statusText = menus.StringOverlay(menus.Node(nullptr, "Status"), "StatusText");
        parts.panelOverlays[0] = menus.StringOverlay(nullptr, "PanelA")->node;
        parts.panelOverlays[1] = menus.StringOverlay(nullptr, "PanelB")->node;
        parts.infoOverlay = menus.StringOverlay(nullptr, "Info")->node;
        parts.panelNode = menus.Node(nullptr, "Panel3D");
        parts.loadingText = {kLoadingTable, kLoadingId};
        parts.continueText = {kLoadingTable, kContinueId};
        for (int32_t r = 0; r < 17; ++r)
            pictures_.push_back(new CQTextureResource(0, HashName(("picture" + std::to_string(r)).c_str())));
        // Rows 0 to 2 stand for modes 0 to 2; rows 3 to 15 for modes 20 and up; row 16, past the
        // searched rows, for mode 3.
        for (int32_t r = 0; r < 17; ++r) {
            ModeInfoRow row;
            row.picture = pictures_[size_t(r)];
            row.text = {kLoadingTable, kModeTextBase + uint32_t(r < 3 ? r : 0)};
            row.modeIndex = r < 3 ? r : r == 16 ? 3 : 20 + r;
            rows.push_back(row);
        }
        parts.modeInfoRows = rows.data();
        parts.modeInfoRowCount = int32_t(rows.size());
        for (CQWorldNode* hidden : {parts.panelOverlays[0], parts.panelOverlays[1], parts.infoOverlay, parts.panelNode})
            hidden->Show(0, 1);

        page = new CWendral_MenuPage_TransitionLoading(pageNode);
        pageNode->AddBehaviour(page);
        page->SetParts(parts);
        page->Notify(nullptr, 0);
        page->Init(nullptr, &menus.runner, &menus.eventSource, nullptr, kFrameworkAllocTransitions);
        page->RegisterEventListener();
        CQWorldNode* transitionNode = menus.Node(nullptr, "Transition");
        transition = new CTransition(transitionNode);
        transition->pageId = kLoadingPageId;
        other = new CTransition(transitionNode);
        other->pageId = kLoadingPageId + 1;
    }
    ~LoadingPageScene()
    {
        if (!shutDown)
            page->Shutdown();
        delete transition;
        delete other;
        for (CQTextureResource* picture : pictures_)
            picture->Release();
        RemoveFrameworkEventListener(EventSourceTransitions, &listener_);
        std::memcpy(GameSaveSlot(0)->Bytes(), savedSlot_, kGameSaveBlockSize);
        ModeInfoPending = savedPending_;
        PendingModeInfo = savedInfo_;
        timedelta = savedDelta_;
        streamStop_.Release();
        DestroyFrameworkEventSources();
        UnregisterGameEvents();
        bkShutdownEvents();
    }

    // The level selection's globals, then the transition's displayed step.
    void Display(int32_t pending, int32_t index, CTransition* shown = nullptr)
    {
        ModeInfoPending = pending;
        PendingModeInfo = index;
        SendFrameworkEvent(EventSourceTransitions, TransitionCoveredMessage(shown != nullptr ? shown : transition));
    }
    static void LoadFinished() { SendFrameworkEvent(EventSourceModeChanges, ModeChangeFinishedMessage(2)); }
    void Frame(float seconds)
    {
        timedelta = seconds;
        page->OnSectorUpdate();
    }
    int Accept() { return page->HandleInput(nullptr, kLoadingInputAccept, 1.0f); }
    static uint32_t ShownWord(int32_t mode) { return GameSaveSlot(0)->Word(kSaveModeInfoOffset + size_t(mode) * 4); }
    static bool Shown(CQWorldNode* node) { return (node->Flags() & kNodeShown) != 0; }

    LoadingTextHooks hooks;
    MenuScene menus;
    TransitionLoadingParts parts;
    std::vector<ModeInfoRow> rows;
    BehaviourStringOverlay* modeText = nullptr;
    BehaviourStringOverlay* statusText = nullptr;
    CWendral_MenuPage_TransitionLoading* page = nullptr;
    CTransition* transition = nullptr;
    CTransition* other = nullptr;
    bool shutDown = false;

private:
    CMessageDispatcher listener_;
    GameEventSubscription streamStop_;
    std::vector<CQTextureResource*> pictures_;
    uint8_t savedSlot_[kGameSaveBlockSize];
    int32_t savedPending_, savedInfo_;
    float savedDelta_;
};

// ---- a level start, case by case ----

struct LoadingCase {
    const char* name;
    int32_t pending;
    int32_t index;
    uint32_t shownBefore;      // the mode's information-shown word in the save slot
    bool showsInfo;            // the panel with the mode information is up
    float minimum;             // seconds the panel holds the player
    bool exitsAtLoad;          // the load's end lets the transition go at once
    bool damagedIndex;         // the index is reported
};

const LoadingCase kLoadingCases[] = {
    {"NoModeInformation", 0, kNoModeInfo, 0, false, 0.0f, true, false},
    {"PendingWithoutAMode", 1, kNoModeInfo, 0, false, 0.0f, true, false},
    {"AModeNotPending", 0, 1, 0, false, 0.0f, true, false},
    {"FirstShowingOfAMode", 1, 1, 0, true, 3.0f, false, false},
    {"SecondShowingOfAMode", 1, 1, 1, true, 0.0f, false, false},
    {"IndexAboveSixteen", 1, 40, 0, false, 0.0f, true, true},
    {"NegativeIndex", 1, -3, 0, false, 0.0f, true, true},
};

void PrintTo(const LoadingCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoadingPageCases : public ::testing::TestWithParam<LoadingCase> {};

TEST_P(LoadingPageCases, TheLoadAndAcceptLetTheTransitionGoAsTheCaseAllows)
{
    const LoadingCase& c = GetParam();
    LoadingPageScene s;
    if (c.index >= 0 && c.index < kSaveModeInfoCount)
        GameSaveSlot(0)->SetWord(kSaveModeInfoOffset + size_t(c.index) * 4, c.shownBefore);
    test_support::MessageCapture messages;
    s.Display(c.pending, c.index);

    EXPECT_EQ(ModeInfoPending, 0);
    EXPECT_EQ(PendingModeInfo, kNoModeInfo);
    EXPECT_EQ(g_loadingHeard.streamStops, 1);
    EXPECT_TRUE(s.page->Active());
    EXPECT_EQ(TextOf(s.statusText), u"Loading");
    EXPECT_EQ(s.page->ShowingInfo(), c.showsInfo);
    EXPECT_FLOAT_EQ(s.page->MinimumDisplayTime(), c.minimum);
    EXPECT_EQ(messages.CountStartingWith("CWendral_MenuPage_TransitionLoading:"), c.damagedIndex ? 1 : 0);
    EXPECT_TRUE(LoadingPageScene::Shown(s.parts.panelOverlays[0]));
    EXPECT_TRUE(LoadingPageScene::Shown(s.parts.panelOverlays[1]));
    EXPECT_EQ(LoadingPageScene::Shown(s.parts.panelNode), c.showsInfo);
    EXPECT_EQ(LoadingPageScene::Shown(s.parts.infoOverlay), c.showsInfo);
    EXPECT_EQ(TextOf(s.modeText), c.showsInfo ? u"Frag" : u"");
    if (c.index >= 0 && c.index < kSaveModeInfoCount) {
        EXPECT_EQ(LoadingPageScene::ShownWord(c.index), c.showsInfo ? 1u : c.shownBefore) << "the shown word";
    }

    // Accept before the load has ended goes to the page base and lets nothing go.
    EXPECT_EQ(s.Accept(), 0);
    EXPECT_EQ(g_loadingHeard.exits, 0);
    s.Frame(0.5f);
    LoadingPageScene::LoadFinished();
    EXPECT_TRUE(s.page->Loaded());
    EXPECT_EQ(g_loadingHeard.exits, c.exitsAtLoad ? 1 : 0);
    EXPECT_EQ(s.page->Exited(), c.exitsAtLoad);
    if (c.exitsAtLoad) {
        EXPECT_FALSE(s.page->Active());
        EXPECT_EQ(s.Accept(), 0) << "an exited page passes accept on";
        EXPECT_EQ(g_loadingHeard.exits, 1);
        return;
    }
    // The panel holds until the minimum has passed (from the displayed step), then the next frame
    // takes the panel overlays down and asks for accept.
    if (c.minimum > 0.0f) {
        s.Frame(c.minimum - 0.75f);
        EXPECT_TRUE(s.page->Waiting());
        EXPECT_EQ(s.Accept(), 0);
        EXPECT_EQ(g_loadingHeard.exits, 0);
        EXPECT_EQ(TextOf(s.statusText), u"Loading");
        EXPECT_TRUE(LoadingPageScene::Shown(s.parts.panelOverlays[0]));
    }
    s.Frame(0.5f);
    EXPECT_FALSE(s.page->Waiting());
    EXPECT_FALSE(LoadingPageScene::Shown(s.parts.panelOverlays[0]));
    EXPECT_FALSE(LoadingPageScene::Shown(s.parts.panelOverlays[1]));
    EXPECT_EQ(TextOf(s.statusText), u"Press accept");
    EXPECT_EQ(s.page->HandleInput(nullptr, 0, 1.0f), 0) << "only accept leaves";
    EXPECT_EQ(g_loadingHeard.exits, 0);
    EXPECT_EQ(s.Accept(), 1);
    EXPECT_EQ(g_loadingHeard.exits, 1);
    EXPECT_TRUE(s.page->Exited());
    EXPECT_FALSE(s.page->Active());
    EXPECT_FALSE(LoadingPageScene::Shown(s.parts.panelNode));
    EXPECT_EQ(s.Accept(), 0);
    EXPECT_EQ(g_loadingHeard.exits, 1) << "one exit a showing";
}

INSTANTIATE_TEST_SUITE_P(LevelStarts, LoadingPageCases, ::testing::ValuesIn(kLoadingCases),
                         [](const ::testing::TestParamInfo<LoadingCase>& info) { return std::string(info.param.name); });

// ---- the mode row, the save slot and other pages ----

TEST(LoadingPageModeRows, TheFirstMatchingRowAmongTheFirstSixteenGivesPictureAndText)
{
    LoadingPageScene s;
    s.Display(1, 2);
    EXPECT_EQ(s.page->CurrentPicture(), s.rows[2].picture);
    EXPECT_EQ(TextOf(s.modeText), u"Collect");

    // Mode 3 sits only in row 16, past the rows searched: no picture, no text, the panel still up.
    LoadingPageScene::LoadFinished();
    s.Frame(0.1f);
    s.Accept();
    s.Display(1, 3);
    EXPECT_TRUE(s.page->ShowingInfo());
    EXPECT_EQ(s.page->CurrentPicture(), nullptr);
    EXPECT_EQ(TextOf(s.modeText), u"");

    // Not pending: the picture is still taken from the row, the text is not shown.
    LoadingPageScene::LoadFinished();
    s.Display(0, 0);
    EXPECT_EQ(s.page->CurrentPicture(), s.rows[0].picture);
    EXPECT_EQ(TextOf(s.modeText), u"");
}

TEST(LoadingPageModeRows, EachModesFirstShowingHoldsOncePerSaveSlot)
{
    LoadingPageScene s;
    for (int32_t mode : {0, 1, 0, 2, 1}) {
        const bool first = LoadingPageScene::ShownWord(mode) == 0;
        s.Display(1, mode);
        EXPECT_FLOAT_EQ(s.page->MinimumDisplayTime(), first ? 3.0f : 0.0f) << mode;
        LoadingPageScene::LoadFinished();
        s.Frame(first ? 3.01f : 0.01f);
        EXPECT_EQ(s.Accept(), 1) << mode;
    }
    EXPECT_EQ(g_loadingHeard.exits, 5);
    for (int32_t mode = 0; mode < kSaveModeInfoCount; ++mode)
        EXPECT_EQ(LoadingPageScene::ShownWord(mode), mode <= 2 ? 1u : 0u) << mode;
}

TEST(LoadingPageOtherPages, AnotherPagesTransitionAndAnIdleLoadEndChangeNothing)
{
    LoadingPageScene s;
    LoadingPageScene::LoadFinished();
    EXPECT_FALSE(s.page->Loaded()) << "a load end while no transition shows the page";
    s.Display(1, 1, s.other);
    EXPECT_FALSE(s.page->Active());
    EXPECT_EQ(ModeInfoPending, 1) << "the globals are left for the page's own transition";
    EXPECT_EQ(PendingModeInfo, 1);
    EXPECT_EQ(g_loadingHeard.streamStops, 0);
    EXPECT_EQ(LoadingPageScene::ShownWord(1), 0u);
    LoadingPageScene::LoadFinished();
    EXPECT_EQ(g_loadingHeard.exits, 0);
    EXPECT_EQ(s.Accept(), 0);
    EXPECT_EQ(g_loadingHeard.exits, 0);
}

TEST(LoadingPageOtherPages, AShutDownPageHearsNoMoreSteps)
{
    LoadingPageScene s;
    s.page->Shutdown();
    s.shutDown = true;
    s.Display(0, kNoModeInfo);
    LoadingPageScene::LoadFinished();
    EXPECT_FALSE(s.page->Active());
    EXPECT_EQ(g_loadingHeard.exits, 0);
    EXPECT_EQ(ModeInfoPending, 0);
}

// ---- the game's title page ----

TEST(GameTitlePage, AnswersAsTheFrameworksTitlePageAndSwallowsInputWhileWaiting)
{
    using korvex::framework::menu::MenuPage;
    using korvex::framework::menu::MenuPage_TitlePage;
    using korvex::framework::menu::MenuPage_TransitionPage;
    MenuScene menus;
    CWendral_MenuPage_TitlePage* title =
        new CWendral_MenuPage_TitlePage(menus.Node(nullptr, "Title", 0.0f, 0.0f, "Framework_MenuPage_TitlePage"));
    title->node->AddBehaviour(title);
    EXPECT_TRUE(title->IsA(MenuPage_TitlePage::GetTypeId()));
    EXPECT_TRUE(title->IsA(MenuPage::GetTypeId()));
    EXPECT_FALSE(title->IsA(MenuPage_TransitionPage::GetTypeId()));
    title->MutableTitleFlags() = MenuPage_TitlePage::kWaitingForDialog;
    EXPECT_EQ(title->HandleInput(nullptr, korvex::framework::menu::kTitleInputStart, 1.0f), 1);
    title->MutableTitleFlags() = 0;
    EXPECT_EQ(title->HandleInput(nullptr, 2, 1.0f), 0) << "other kinds go to the page base";

    CQWorldNode* loadingNode = menus.Node(nullptr, "Loading", 0.0f, 0.0f, "Framework_MenuPage_TransitionPage");
    auto* loading = new CWendral_MenuPage_TransitionLoading(loadingNode);
    loadingNode->AddBehaviour(loading);
    EXPECT_TRUE(loading->IsA(MenuPage_TransitionPage::GetTypeId()));
    EXPECT_FALSE(loading->IsA(MenuPage_TitlePage::GetTypeId()));
}

} // namespace

namespace {

// ---- the picture on the 3D panel ----

// A panel model with a set of three materials, each with an instance in the model's list that
// has one per-instance texture slot.
class PanelModelWithMaterials : public CQActorInstance {
public:
    PanelModelWithMaterials() : CQActorInstance(0, "panel model", 0, 0, 0)
    {
        for (int i = 0; i < 3; ++i) {
            instances_[i].material = &materials_[i];
            instances_[i].textures = &slots_[i];
            pointers_[i] = &instances_[i];
        }
        list_.count = 3;
        list_.lastFound = 0;
        list_.instances = pointers_;
        materialInstances = &list_;
    }
    ~PanelModelWithMaterials() override { materialInstances = nullptr; }
    int CollectMaterials(void** out, int max, int count) override
    {
        ++collections;
        for (int i = 0; i < 3 && count < max; ++i)
            out[count++] = &materials_[i];
        return count;
    }
    uintptr_t Slot(int i) const { return slots_[i]; }
    int collections = 0;

private:
    bdMaterial materials_[3] = {};
    bdMaterialInstance instances_[3] = {};
    bdMaterialInstance* pointers_[3] = {};
    uintptr_t slots_[3] = {};
    bdMaterialInstanceList list_ = {};
};

TEST(LoadingPagePanel, TheModesPictureGoesIntoTheThirdMaterialsInstanceFoundOnce)
{
    LoadingPageScene s;
    auto* prop = new PropBehaviourBase(s.parts.panelNode);
    s.parts.panelNode->AddBehaviour(prop);
    PanelModelWithMaterials model;
    prop->model = &model;
    auto* picture0 = static_cast<CQTextureResource*>(s.rows[0].picture);
    auto* picture1 = static_cast<CQTextureResource*>(s.rows[1].picture);
    int textures[2] = {};
    picture0->texture = &textures[0];
    picture1->texture = &textures[1];

    s.Display(1, 0);
    EXPECT_EQ(model.Slot(2), reinterpret_cast<uintptr_t>(&textures[0]));
    EXPECT_EQ(model.Slot(0), 0u);
    EXPECT_EQ(model.Slot(1), 0u);
    ASSERT_NE(s.page->PanelMaterial(), nullptr);
    EXPECT_TRUE(LoadingPageScene::Shown(s.parts.panelNode));
    LoadingPageScene::LoadFinished();
    s.Frame(3.5f);
    s.Accept();
    EXPECT_FALSE(LoadingPageScene::Shown(s.parts.panelNode));

    s.Display(1, 1);
    EXPECT_EQ(model.Slot(2), reinterpret_cast<uintptr_t>(&textures[1]));
    EXPECT_EQ(model.collections, 1) << "the instance is looked up on first use only";
    // Without the mode information the panel stays hidden and its picture is left alone.
    LoadingPageScene::LoadFinished();
    s.Frame(3.5f);
    s.Accept();
    s.Display(0, 0);
    EXPECT_FALSE(LoadingPageScene::Shown(s.parts.panelNode));
    EXPECT_EQ(model.Slot(2), reinterpret_cast<uintptr_t>(&textures[1]));
    picture0->texture = nullptr;
    picture1->texture = nullptr;
    prop->model = nullptr;
}

} // namespace

namespace {

// A fixed-seed run of the damaged loading page cases the fuzz program draws.
TEST(LoadingPageRecords, DamagedPartsRowsAndStepsStayDefined)
{
    int32_t displays = 0;
    for (uint32_t seed = 0; seed < 60; ++seed) {
        std::mt19937 random(0x10ad0000u + seed);
        const loading_page_fuzz::LoadingPageCaseResult result = loading_page_fuzz::RunLoadingPageCase(random);
        EXPECT_EQ(result.fault, "") << "seed " << seed;
        displays += result.displays;
    }
    EXPECT_GT(displays, 60) << "the cases show the page";
}

} // namespace

namespace {

// ---- the road from the level selection ----

// What a level start changes, put back after.
class StartedLevels {
public:
    StartedLevels()
        : level_(CurrentSoloLevel), type_(GameType), fromSelection_(StartedFromLevelSelection)
    {
        std::memcpy(world_, NextWorldName, sizeof world_);
    }
    ~StartedLevels()
    {
        GameLevelList().SetRows(nullptr);
        CurrentSoloLevel = level_;
        GameType = type_;
        StartedFromLevelSelection = fromSelection_;
        std::memcpy(NextWorldName, world_, sizeof world_);
    }

private:
    int32_t level_, type_;
    bool fromSelection_;
    char world_[kNextWorldNameLength];
};

// A level started by the level selection's rule leaves its mode information pending; the
// loading page shows it (held three seconds the first time), and a level without information
// lets the transition go as soon as it has loaded.
TEST(LoadingPageRoad, LevelsStartedFromTheSelectionShowTheirModeInformation)
{
    LoadingPageScene s;
    StartedLevels restore;
    test_support::SoloTables tables;
    test_support::LevelRowRecipe withMode;
    withMode.world = 1;
    withMode.modeInfo = 2;
    tables.AddLevel(withMode);
    test_support::LevelRowRecipe withoutMode;
    withoutMode.world = 1;
    withoutMode.noModeInfo = true;
    tables.AddLevel(withoutMode);
    GameLevelList().SetRows(tables.Levels());
    GameSaveSlot(0)->SetLevelLocked(1, false);

    for (int32_t start = 0; start < 3; ++start) {
        const int32_t level = start == 1 ? 1 : 0;
        ASSERT_EQ(StartLevel(GameLevelList(), GameSaveSlot(0), level), LevelStartResult::Started) << start;
        SendFrameworkEvent(EventSourceTransitions, TransitionCoveredMessage(s.transition));
        const bool shows = level == 0;
        EXPECT_EQ(s.page->ShowingInfo(), shows) << start;
        EXPECT_EQ(TextOf(s.modeText), shows ? u"Collect" : u"") << start;
        EXPECT_FLOAT_EQ(s.page->MinimumDisplayTime(), start == 0 ? 3.0f : 0.0f) << start;
        const int32_t exitsBefore = g_loadingHeard.exits;
        LoadingPageScene::LoadFinished();
        EXPECT_EQ(g_loadingHeard.exits, exitsBefore + (shows ? 0 : 1)) << start;
        if (shows) {
            s.Frame(start == 0 ? 3.25f : 0.05f);
            EXPECT_EQ(s.Accept(), 1) << start;
            EXPECT_EQ(g_loadingHeard.exits, exitsBefore + 1) << start;
        }
    }
    EXPECT_EQ(LoadingPageScene::ShownWord(2), 1u);
}

} // namespace
