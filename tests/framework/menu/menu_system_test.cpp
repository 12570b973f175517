// A menu system over a menu scene's sector (a Framework_Menu_Sector with a properties node and
// pages of items), with a controller the test holds and a clock it moves: the set starts
// stopped with its pages and its registry entry, declines without properties, takes the last
// properties node, starts at a page through an open-page request, hands the current page's
// input to the router (an accept whose list asks for another page moves the stack on), goes
// back to a page already on the stack, starts part-way through a flow with the flow's pages
// under it, resolves flow slots, and after a stop answers 0 until it can navigate again.

#include "framework/menu/menu_system.h"

#include "engine/behaviours/data_table_behaviour.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_mode.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/menu/highlight_manager.h"
#include "framework/menu/menu_display_records.h"
#include "framework/menu/menu_highlight.h"
#include "framework/menu/menu_input_router.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_page_navigator.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/overlays/menu_system_registry.h"
#include "framework/users/users.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/memory/memory.h"
#include "support/fake_input.h"
#include "support/framework_data_record.h"
#include "support/menu_fixture.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/test_ticks.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::framework::actions::MenuSlotKind;
using korvex::framework::user::CUserLocal;
using test_support::FakeController;
using test_support::g_testTicks;
using test_support::MenuChannelProbe;
using test_support::MenuScene;
using test_support::Tag;
using test_support::TheMenuTestLog;

constexpr int32_t kSystemHeap = kFrameworkAllocMainMenu;
constexpr int32_t kSystemPriority = 50;
constexpr uint64_t kSystemFrameMs = 50;
// A list that fires this tag asks for the page whose id is the tag minus the base.
constexpr int32_t kOpenPageTagBase = 7000;

// Keeps the shared pointer mode as the test found it.
struct PointerModeKeeper {
    PointerModeKeeper() : saved(MenuPointerMode()) {}
    ~PointerModeKeeper() { MenuPointerMode() = saved; }
    int32_t saved;
};

class SystemScene {
public:
    SystemScene()
    {
        g_testTicks = 1;
        bSetTickSource(&test_support::TestTicks, 1000);
        for (int32_t source : {EventSourceUsers, EventSourceOnline, EventSourceColours})
            if (GetFrameworkEventSource(source) == nullptr) {
                CreateFrameworkEventSource(source);
                madeSources_.push_back(source);
            }
        sectorRecord_ = test_support::NewFrameworkDataRecord("Framework_Menu_Sector");
        scene.Sector()->entityInstance = sectorRecord_;
        user.BindInput(&pad, nullptr, nullptr);
        inputs.Add({&user, &pad, nullptr});
        TheMenuTestLog().onFire = [this](const test_support::MenuTestFire& fire) {
            if (fire.tag >= kOpenPageTagBase && system != nullptr)
                pendingOpen_.push_back(fire.tag - kOpenPageTagBase);
        };
        list.count = 0;
        list.sectors[list.count++] = scene.Sector();
    }
    ~SystemScene()
    {
        system.reset();
        TheMenuTestLog().onFire = nullptr;
        for (CQBehaviourDataTable* table : tables_)
            {
                table->rows.count = 0;
                table->rows.instances = nullptr;
            }
        for (CQEntityClass* row : rows_)
            row->Release();
        scene.Sector()->entityInstance = nullptr;
        sectorRecord_->Release();
        for (int32_t source : madeSources_)
            DestroyFrameworkEventSource(source);
        bSetTickSource(nullptr, 0);
    }

    CQWorldNode* Properties(bool exclusive = true)
    {
        CQWorldNode* node = scene.Node(nullptr, "Properties", 0.0f, 0.0f, "Framework_Menu_Properties");
        MenuScene::Set<uint8_t>(node->EntityInstance(), kPropertiesExclusiveKey, exclusive ? 1 : 0);
        return node;
    }
    MenuPage* Page(const std::string& name, uint32_t id, bool transient = false)
    {
        CQWorldNode* node = scene.Page(name.c_str());
        auto* page = new MenuPage(node);
        node->AddBehaviour(page);
        MenuScene::Set<uint32_t>(node->EntityInstance(), kPageIdKey, id);
        MenuScene::Set<uint8_t>(node->EntityInstance(), kPageCloseWhenLeftKey, transient ? 1 : 0);
        page->Notify(nullptr, 0);
        pages_[name] = page;
        return page;
    }
    // An item on the page whose accept list asks for the page with the id (none for 0).
    MenuItem* Item(MenuPage* page, const char* name, float y, uint32_t opens = 0)
    {
        MenuItem* item = scene.Item(page->node, name, 0.0f, y);
        MenuScene::Set<uint8_t>(item->node->EntityInstance(), kMenuItemAutoLinkKey, 1);
        if (opens != 0)
            OwnList(item, {Tag(kOpenPageTagBase + int32_t(opens))});
        return item;
    }
    // The item's accept list, kept over the set's defaults.
    static void OwnList(MenuItem* item, const std::vector<test_support::MenuTestStep>& steps)
    {
        CQEntityClass* record = item->node->EntityInstance();
        MenuScene::SetList(record, MenuSlotKind::Item, 0, steps);
        const auto slot = korvex::framework::actions::FindMenuActionSlot(record, MenuSlotKind::Item, 0);
        ASSERT_NE(slot.useOwn, nullptr);
        *slot.useOwn = 1;
    }
    // A flow node under the root listing the page ids as its data table's rows.
    void Flow(CQWorldNode* root, int32_t flowId, const std::vector<int32_t>& pageIds)
    {
        CQWorldNode* node = scene.Node(root, "Flow", 0.0f, 0.0f, "Framework_Menu_MenuFlow");
        MenuScene::Set<int32_t>(node->EntityInstance(), kMenuFlowIdKey, flowId);
        auto* table = new CQBehaviourDataTable(node);
        node->AddBehaviour(table);
        tables_.push_back(table);
        rowPointers_.push_back(std::make_unique<CQEntityClass*[]>(pageIds.size()));
        for (size_t i = 0; i < pageIds.size(); ++i) {
            CQEntityClass* row = test_support::NewFrameworkDataRecord("Framework_Menu_MenuFlow");
            MenuScene::Set<int32_t>(row, kMenuFlowIdKey, pageIds[i]);
            rows_.push_back(row);
            rowPointers_.back()[i] = row;
        }
        table->rows.count = uint32_t(pageIds.size());
        table->rows.instances = rowPointers_.back().get();
    }
    void Build(FrameworkMode* owner = nullptr)
    {
        system = std::make_unique<MenuSystem>(owner, &list, &scene.eventSource, kSystemHeap, "Main Menus",
                                              kSystemPriority);
    }
    CQEntityClass* SectorRecord() const { return sectorRecord_; }
    void Post(const Delegate& message) { scene.eventSource.Broadcast(&message, 1); }
    void Open(int32_t id) { Post(MoveToPageMessage(id, &user, 0)); }
    // One frame: the clock, the test's open requests, then the menu system.
    int Frame()
    {
        g_testTicks += kSystemFrameMs;
        std::vector<int32_t> open;
        open.swap(pendingOpen_);
        for (int32_t id : open)
            Open(id);
        ++TheMenuTestLog().frame;
        return system->Update(&inputs, 1);
    }
    // Frames until the top page is current and the change is done (at most 40).
    void Settle()
    {
        for (int i = 0; i < 40; ++i) {
            MenuPage* top = system->GetCurrentPage();
            if (top != nullptr && top->State() == MenuPage::kStateCurrent && system->CanNavigate() &&
                pendingOpen_.empty())
                return;
            Frame();
        }
        ADD_FAILURE() << "the menu system did not settle";
    }
    std::string Stack() const
    {
        std::string s;
        MenuPageNavigator* navigator = system->Navigator();
        for (uint32_t i = 0; navigator != nullptr && i < navigator->StackCount(); ++i)
            for (const auto& [name, page] : pages_)
                if (page == navigator->StackAt(i))
                    s += (s.empty() ? "" : " ") + name;
        return s;
    }
    MenuPage* operator[](const std::string& name) { return pages_.at(name); }

    MenuScene scene;
    FrameworkSectorList list;
    FakeController pad;
    CUserLocal user;
    MenuInputSet inputs;
    std::unique_ptr<MenuSystem> system;

private:
    std::vector<int32_t> madeSources_;
    CQEntityClass* sectorRecord_;
    std::map<std::string, MenuPage*> pages_;
    std::vector<int32_t> pendingOpen_;
    std::vector<CQBehaviourDataTable*> tables_;
    std::vector<CQEntityClass*> rows_;
    std::vector<std::unique_ptr<CQEntityClass*[]>> rowPointers_;
};

TEST(MenuSystemStart, BuildsStoppedWithItsPagesHelpersAndRegistryEntry)
{
    PointerModeKeeper keep;
    SystemScene s;
    s.Properties();
    s.Page("Second", 20);
    s.Page("First", 10);
    s.Page("Unnumbered", 0);
    s.Build();
    MenuSystem& system = *s.system;
    EXPECT_TRUE(system.IsStarted());
    EXPECT_TRUE(system.IsStopped());
    ASSERT_EQ(system.PageCount(), 2u) << "a page with id 0 is not taken";
    EXPECT_EQ(system.FindPageById(10), s["First"]);
    EXPECT_EQ(system.FindPageById(20), s["Second"]);
    EXPECT_EQ(system.FindPageById(0), nullptr);
    EXPECT_EQ(system.FindPageById(1), nullptr);
    EXPECT_EQ(s["First"]->menuSystem, &system) << "the pages were started";
    EXPECT_EQ(system.SectorEntryCount(), 1u);
    EXPECT_NE(system.Navigator(), nullptr);
    EXPECT_NE(system.Router(), nullptr);
    EXPECT_NE(system.Cues(), nullptr);
    EXPECT_EQ(system.ButtonBar(), nullptr) << "no button-bar node";
    EXPECT_NE(MenuPointerMode(), kMenuPointerUndecided) << "decided at start";
    MenuSystemRegistry* registry = MenuSystemRegistry::Get();
    ASSERT_NE(registry, nullptr);
    ASSERT_EQ(registry->Count(), 1u);
    EXPECT_EQ(registry->EntryAt(0).order, kSystemPriority);
    EXPECT_EQ(registry->EntryAt(0).flags, MenuSystemRegistry::kFlagExclusive) << "registered, not active";
    s.system.reset();
    EXPECT_EQ(MenuSystemRegistry::Get(), nullptr) << "the empty registry goes with the last entry";
}

TEST(MenuSystemStart, WithoutPropertiesTheSetDeclinesWithOneMessage)
{
    SystemScene s;
    s.Page("First", 10);
    test_support::MessageCapture messages;
    s.Build();
    EXPECT_FALSE(s.system->IsStarted());
    EXPECT_EQ(s.system->PageCount(), 0u);
    EXPECT_EQ(s.system->Navigator(), nullptr);
    EXPECT_EQ(s.system->HighLights(), nullptr);
    EXPECT_EQ(MenuSystemRegistry::Get(), nullptr);
    EXPECT_EQ(messages.CountStartingWith("MenuSystem::Start:"), 1);
    s.Open(10);
    EXPECT_EQ(s.Frame(), 1);
    EXPECT_EQ(s.system->GetCurrentPage(), nullptr);
    EXPECT_EQ(s["First"]->menuSystem, nullptr);
}

TEST(MenuSystemStart, TheLastSectorsPropertiesNodeWins)
{
    SystemScene s;
    s.Properties(true);
    CQSector* second = s.scene.World().MakeSector("MoreMenus", 6);
    CQWorldNode* node = test_support::AddPlacedNode(second);
    node->EntityInstance() = test_support::NewFrameworkDataRecord("Framework_Menu_Properties");
    MenuScene::Set<uint8_t>(node->EntityInstance(), kPropertiesExclusiveKey, 0);
    s.list.sectors[s.list.count++] = second;
    s.Page("First", 10);
    s.Build();
    ASSERT_NE(MenuSystemRegistry::Get(), nullptr);
    EXPECT_EQ(MenuSystemRegistry::Get()->EntryAt(0).flags, 0u) << "the second sector's node is not exclusive";
    s.system.reset();
    CQEntityClass* record = node->EntityInstance();
    node->EntityInstance() = nullptr;
    node->Release();
    record->Release();
}

TEST(MenuSystemRun, OpensAPageTakesInputAndMovesThroughPages)
{
    SystemScene s;
    s.Properties();
    MenuPage* main = s.Page("Main", 10);
    MenuItem* play = s.Item(main, "Play", 0.0f, 11);
    s.Item(main, "Quit", 100.0f);
    MenuPage* options = s.Page("Options", 11);
    s.Item(options, "Back", 0.0f, 10);
    s.Build();
    MenuChannelProbe probe(&s.scene.eventSource);
    probe.Watch<MenuStartedNotice>("started");
    probe.Watch<PageBecameCurrentMessage>("current");
    MenuChannelProbe users(GetFrameworkEventSource(EventSourceUsers));
    users.Watch<MenuSystemStartedMessage>("system started");
    users.Watch<MenuPageShownMessage>("shown");

    s.Open(10);
    EXPECT_FALSE(s.system->IsStopped());
    EXPECT_EQ(probe.Names(), std::vector<std::string>{"started"});
    EXPECT_EQ(MenuSystemRegistry::Get()->EntryAt(0).flags & MenuSystemRegistry::kFlagActive,
              MenuSystemRegistry::kFlagActive);
    s.Settle();
    EXPECT_EQ(s.Stack(), "Main");
    EXPECT_EQ(main->GetHighlightedItem(&s.user), play);
    EXPECT_EQ(users.Names(), (std::vector<std::string>{"system started", "shown"}));

    // Accept on Play: its list asks for Options, which is pushed and made current.
    s.pad.Hold(0, true);
    s.Frame();
    s.pad.Hold(0, false);
    s.Settle();
    EXPECT_EQ(s.Stack(), "Main Options");
    EXPECT_EQ(options->State(), MenuPage::kStateCurrent);

    // Back's list asks for Main, already on the stack: the change goes back to it.
    s.pad.Hold(0, true);
    s.Frame();
    s.pad.Hold(0, false);
    s.Settle();
    EXPECT_EQ(s.Stack(), "Main");
    EXPECT_EQ(main->State(), MenuPage::kStateCurrent);
}

TEST(MenuSystemRun, AfterAStopUpdateAnswersZeroUntilItCanNavigate)
{
    SystemScene s;
    s.Properties();
    MenuPage* main = s.Page("Main", 10);
    s.Item(main, "Play", 0.0f);
    s.Build();
    s.Open(10);
    s.Settle();
    MenuChannelProbe probe(&s.scene.eventSource);
    probe.Watch<MenuStoppedNotice>("stopped");
    s.Post(CloseMenusRequest(1));
    EXPECT_TRUE(s.system->IsStopped());
    EXPECT_EQ(probe.Names(), std::vector<std::string>{"stopped"});
    EXPECT_NE(s.system->Flags() & MenuSystem::kStopPending, 0);
    std::vector<int> answers;
    for (int i = 0; i < 12; ++i)
        answers.push_back(s.Frame());
    // Zeros while the page closes, then ones: never a zero after the first one.
    ASSERT_EQ(answers.front(), 0);
    const auto firstOne = std::find(answers.begin(), answers.end(), 1);
    ASSERT_NE(firstOne, answers.end()) << "the stop completes";
    EXPECT_TRUE(std::all_of(firstOne, answers.end(), [](int a) { return a == 1; }));
    EXPECT_EQ(s.system->Flags() & MenuSystem::kStopPending, 0);
    EXPECT_EQ(MenuSystemRegistry::Get()->EntryAt(0).flags & MenuSystemRegistry::kFlagActive, 0u) << "released";
    EXPECT_EQ(s.Stack(), "");
    s.Post(CloseMenusRequest(1));
    EXPECT_EQ(probe.Names(), std::vector<std::string>{"stopped"}) << "a stop while stopped does nothing";
}

TEST(MenuSystemRun, StartingAtAFlowPushesItsPagesFirstSoBackWalksThroughThem)
{
    SystemScene s;
    CQWorldNode* properties = s.Properties();
    CQWorldNode* flows = s.scene.Node(nullptr, "Flows");
    MenuScene::SetNode(properties->EntityInstance(), kPropertiesMenuFlowKey, flows);
    s.Flow(flows, 30, {10, 20, 30});
    s.Page("Main", 10);
    s.Page("Setup", 20);
    s.Page("Summary", 30);
    s.Build();
    ASSERT_EQ(s.system->Flows().Count(), 1u);
    uint32_t count = 0;
    const int32_t* ids = s.system->Flows().GetFlowPages(30, &count);
    ASSERT_EQ(count, 2u) << "the flow's own id is left out";
    EXPECT_EQ(ids[0], 10);
    EXPECT_EQ(ids[1], 20);
    s.Open(30);
    s.Settle();
    EXPECT_EQ(s.Stack(), "Main Setup Summary");
    s.Open(20);
    s.Settle();
    EXPECT_EQ(s.Stack(), "Main Setup");
}

// Flow slots: the highlighted item's list first, then the page's; an empty slot 0 means back,
// an id of 1 no target.
TEST(MenuSystemRun, FlowSlotsResolveThroughItemThenPage)
{
    SystemScene s;
    s.Properties();
    s.Page("Main", 10);
    MenuPage* options = s.Page("Options", 11);
    MenuItem* item = s.Item(options, "Choice", 0.0f);
    s.Build();
    s.Open(10);
    s.Settle();
    s.Open(11);
    s.Settle();
    ASSERT_EQ(s.Stack(), "Main Options");
    ASSERT_EQ(options->GetHighlightedItem(&s.user), item);
    MenuFlowRecord* itemFlow = FindMenuFlowRecord(item->Data());
    MenuFlowRecord* pageFlow = FindMenuFlowRecord(options->Data());
    ASSERT_NE(itemFlow, nullptr);
    ASSERT_NE(pageFlow, nullptr);
    struct Row {
        const char* name;
        int32_t item[4];
        int32_t page[4];
        int32_t slot;
        MenuPage* expected;
    };
    MenuPage* main = s["Main"];
    const Row rows[] = {
        {"EmptySlotZeroIsBack", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, main},
        {"EmptyOtherSlotIsNone", {0, 0, 0, 0}, {0, 0, 0, 0}, 2, nullptr},
        {"TheItemsTargetFirst", {0, 11, 0, 0}, {0, 10, 0, 0}, 1, options},
        {"ThePagesWhenTheItemHasNone", {0, 0, 0, 0}, {0, 0, 10, 0}, 2, main},
        {"OneOnThePageIsNoTarget", {0, 0, 0, 0}, {1, 0, 0, 0}, 0, nullptr},
        {"AnUnknownIdOnTheItemFallsToThePage", {0, 0, 0, 99}, {0, 0, 0, 10}, 3, main},
        {"OutsideTheFourSlots", {0, 0, 0, 0}, {0, 0, 0, 0}, 4, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (int i = 0; i < 4; ++i) {
            itemFlow->target[i] = r.item[i];
            pageFlow->target[i] = r.page[i];
        }
        EXPECT_EQ(s.system->ResolveFlowTarget(r.slot, &s.user), r.expected);
    }
}

TEST(MenuSystemRun, ABlockedSetTakesNoInput)
{
    SystemScene s;
    s.Properties();
    MenuPage* main = s.Page("Main", 10);
    MenuItem* play = s.Item(main, "Play", 0.0f);
    SystemScene::OwnList(play, {Tag(55)});
    s.Build();
    s.Open(10);
    s.Settle();
    TheMenuTestLog().fires.clear();
    s.system->SetActive(true);
    EXPECT_NE(s.system->Flags() & MenuSystem::kBlocked, 0);
    s.pad.Hold(0, true);
    s.Frame();
    s.Frame();
    EXPECT_TRUE(TheMenuTestLog().Tags().empty()) << "blocked";
    s.system->SetActive(false);
    EXPECT_EQ(s.system->Flags() & MenuSystem::kBlocked, 0);
    s.Frame();
    s.Frame();
    EXPECT_FALSE(TheMenuTestLog().Tags().empty()) << "unblocked";
}

// An idle frame of a running set (a current page of items, the router and the cues listening,
// the runner idle) takes no memory: the menu heap's blocks stay as they were.
TEST(MenuSystemRun, AnIdleFrameAllocatesNothing)
{
    SystemScene s;
    s.Properties();
    MenuPage* main = s.Page("Main", 10);
    for (int i = 0; i < 4; ++i)
        s.Item(main, ("Item" + std::to_string(i)).c_str(), float(i) * 60.0f);
    s.Page("Options", 11);
    s.Build();
    s.Open(10);
    s.Settle();
    s.Frame();

    // The fake pad keeps a log of the queries it answers: room for it is made first.
    s.pad.queries.clear();
    s.pad.queries.reserve(4096);
    test_support::ScopedHeap heap(1 << 20, true);
    const uint32_t blocks = heap->blocksUsed;
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        // The menu heap is the one counted: a block taken from it shows.
        void* probe = bkAlloc(16, GetFrameworkAllocParams(kSystemHeap), kAllocKindRaw, 4, __FILE__, __LINE__);
        EXPECT_EQ(heap->blocksUsed, blocks + 1);
        bkFree(probe, 0);
        for (int f = 0; f < 20; ++f) {
            test_support::g_testTicks += 50;
            s.system->Update(&s.inputs, 0);
        }
    }
    EXPECT_EQ(heap->blocksUsed, blocks) << "an idle frame allocates nothing (no input)";
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        for (int f = 0; f < 20; ++f)
            s.Frame();
    }
    EXPECT_EQ(heap->blocksUsed, blocks) << "an idle frame allocates nothing";
    // Every frame reads the sixteen channels but the axis that does not dominate.
    EXPECT_EQ(s.pad.queries.size(), 20u * (kMenuChannelCount - 1)) << "the router read the pad every frame";
    EXPECT_EQ(main->State(), MenuPage::kStateCurrent);
}

TEST(MenuSystemRun, RemovingAModesPagesShutsThemDownAndForgetsThem)
{
    SystemScene s;
    s.Properties();
    MenuPage* main = s.Page("Main", 10);
    s.Item(main, "Play", 0.0f);
    s.Build();
    s.Open(10);
    s.Settle();
    ASSERT_EQ(s.Stack(), "Main");
    s.system->RemovePages(s.scene.Sector()->world);
    EXPECT_EQ(s.system->PageCount(), 0u);
    EXPECT_EQ(s.system->SectorEntryCount(), 0u);
    EXPECT_EQ(s.system->FindPageById(10), nullptr);
    EXPECT_EQ(s.system->GetCurrentPage(), nullptr) << "the navigator forgot it";
    EXPECT_EQ(main->Listener(), nullptr) << "shut down";
    EXPECT_EQ(main->menuSystem, nullptr);
    s.Frame();
    s.Open(10);
    s.Frame();
    EXPECT_EQ(s.system->GetCurrentPage(), nullptr) << "nothing left to open";
}

// A reset leaves the online session, closes every page of the stack and asks for the page.
TEST(MenuSystemRun, AResetClosesTheStackAndOpensThePage)
{
    struct OnlineCalls : MenuUserHooks {
        void OnlineLeaveSession() override { calls.push_back("leave"); }
        void OnlineResetSessionState() override { calls.push_back("reset"); }
        std::vector<std::string> calls;
    } online;
    MenuUserHooks* previous = SetMenuUserHooks(&online);
    {
        SystemScene s;
        s.Properties();
        s.Page("Main", 10);
        s.Page("Options", 11);
        s.Page("Credits", 12);
        s.Build();
        s.Open(10);
        s.Settle();
        s.Open(11);
        s.Settle();
        ASSERT_EQ(s.Stack(), "Main Options");
        s.Post(MenuResetMessage(12));
        EXPECT_EQ(online.calls, (std::vector<std::string>{"leave", "reset"}));
        s.Settle();
        EXPECT_EQ(s.Stack(), "Credits");
    }
    SetMenuUserHooks(previous);
}

// A menu sector of another mode joins the owner only with ForOwnMode clear: it moves into the
// owner's world with its entry, brings none of its pages, and goes back when its mode's pages
// are removed. One with ForOwnMode set stays out.
TEST(MenuSystemStart, AnotherModesSectorJoinsOnlyWithForOwnModeClear)
{
    for (uint8_t forOwn : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(forOwn));
        SystemScene s;
        FrameworkMode owner;
        MenuScene::Set<uint8_t>(s.SectorRecord(), kMenuSectorForOwnModeKey, forOwn);
        s.Properties();
        s.Page("Main", 10);
        CQMode_World* home = s.scene.Sector()->world;
        ASSERT_NE(home, &owner);
        s.Build(&owner);
        EXPECT_TRUE(owner.HasListener(s.system.get())) << "in the owner's list";
        EXPECT_EQ(s.system->PageCount(), 0u) << "pages come only from the owner's sectors";
        if (forOwn == 0) {
            ASSERT_EQ(s.system->SectorEntryCount(), 1u);
            EXPECT_EQ(s.system->SectorEntryAt(0).mode, home);
            EXPECT_EQ(s.scene.Sector()->world, &owner) << "moved into the owner";
            EXPECT_NE(s.scene.Sector()->sectorFlags & (kSectorInActiveSet | kSectorActive), 0u);
            s.system->RemovePages(home);
            EXPECT_EQ(s.system->SectorEntryCount(), 0u);
        } else {
            EXPECT_EQ(s.system->SectorEntryCount(), 0u);
        }
        EXPECT_EQ(s.scene.Sector()->world, home) << "back in its own world";
        const MenuSystem* made = s.system.get();
        s.system.reset();
        EXPECT_FALSE(owner.HasListener(made)) << "and out of it when it goes";
    }
}

// The set's own highlight manager: made at start with the set's runner, it gathers the page's
// highlight, shows it on the item the current page highlights, moves it with the selection
// (the highlight's move list runs), and lets it go with the page's sectors.
constexpr int32_t kSystemHighLightMoveTag = 4402;

TEST(MenuSystemRun, TheSetsHighlightFollowsTheCurrentPagesSelectionUntilItsPagesGo)
{
    SystemScene s;
    s.Properties();
    MenuPage* page = s.Page("Main", 10);
    MenuItem* first = s.Item(page, "First", 0.0f);
    MenuItem* second = s.Item(page, "Second", 100.0f);
    CQWorldNode* frame = s.scene.Node(page->node, "Frame", 300.0f, 0.0f, "Framework_Menu_HighLight");
    auto* highlight = new HighLight(frame);
    frame->AddBehaviour(highlight);
    MenuScene::SetList(highlight->Data(), MenuSlotKind::Highlight, kHighLightOnMove,
                       {Tag(kSystemHighLightMoveTag)});
    const auto slot = korvex::framework::actions::FindMenuActionSlot(highlight->Data(), MenuSlotKind::Highlight,
                                                                     kHighLightOnMove);
    ASSERT_NE(slot.useOwn, nullptr);
    *slot.useOwn = 1;
    highlight->Notify(nullptr, 0);
    s.Build();
    ASSERT_NE(s.system->HighLights(), nullptr);
    EXPECT_EQ(s.system->HighLights()->PageHighLightCount(), 1u);
    EXPECT_EQ(highlight->runner, s.system->Runner()) << "given the set's runner";
    EXPECT_FALSE(highlight->IsShown()) << "nothing is current yet";

    s.Open(10);
    s.Settle();
    ASSERT_TRUE(page->IsHighlighted(first));
    EXPECT_TRUE(highlight->IsShown());
    EXPECT_EQ(highlight->targetItem, first);
    EXPECT_EQ(highlight->node->Parent().Resolve(), first->node) << "placed on the item";

    TheMenuTestLog().fires.clear();
    s.Post(MenuMoveSelectionMessage(1, &s.user));
    s.Frame();
    ASSERT_TRUE(page->IsHighlighted(second));
    EXPECT_EQ(highlight->targetItem, second) << "it follows the move";
    EXPECT_TRUE(highlight->IsShown());
    EXPECT_EQ(TheMenuTestLog().Tags(), std::vector<int32_t>{kSystemHighLightMoveTag}) << "its move list ran";

    s.system->RemovePages(s.scene.Sector()->world);
    EXPECT_EQ(s.system->HighLights()->PageHighLightCount(), 0u) << "the page's highlight went with its sector";
}

TEST(MenuSystemRun, PointerModeChangesAreAnnouncedOnce)
{
    PointerModeKeeper keep;
    SystemScene s;
    MenuChannelProbe online(GetFrameworkEventSource(EventSourceOnline));
    online.Watch<MenuPointerActiveMessage>("pointer");
    MenuPointerMode() = kMenuPointerPad;
    MenuSystem::SetMenuPointerMode(kMenuPointerPad);
    EXPECT_TRUE(online.Names().empty());
    MenuSystem::SetMenuPointerMode(kMenuPointerCursor);
    MenuSystem::SetMenuPointerMode(kMenuPointerCursor);
    EXPECT_EQ(online.Names(), std::vector<std::string>{"pointer"});
    EXPECT_EQ(MenuPointerMode(), kMenuPointerCursor);
}

} // namespace
