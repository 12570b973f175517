// The menu flow actions against a real menu system over a menu scene: each action is made from
// the framework's action table, run on the set's runner for a node and a user, and what it
// posts on the set's event source is recorded with its fields, beside what the set then does.
// Start, stop and reset act only in the right state and find their set through a component,
// an item or a page; page moves go through flow slots and ids (never while the current page is
// entered); selection moves need a valid acting user; insertions, removals and replacements
// check their items' pages; flow and style edits reach the item or page data; the highlight
// move reaches a highlight only; a branch runs its chosen list at once or on the runner.

#include "framework/menu/menu_flow_actions.h"

#include "engine/designer/action_list.h"
#include "engine/designer/condition_tree.h"
#include "engine/designer/feature_registry.h"
#include "engine/features/feature_nodes.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_features.h"
#include "framework/base/framework_messages.h"
#include "framework/base/menu_flow_hooks.h"
#include "framework/menu/menu_component.h"
#include "framework/menu/menu_display_records.h"
#include "framework/menu/menu_highlight.h"
#include "framework/menu/menu_input_router.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_page_navigator.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/users/users.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/fake_input.h"
#include "support/framework_data_record.h"
#include "support/menu_fixture.h"
#include "support/test_ticks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::framework::actions::MenuSlotKind;
using korvex::framework::user::CUserLocal;
using test_support::MenuScene;
using test_support::Tag;
using test_support::TheMenuTestLog;

constexpr uint64_t kFlowFrameMs = 50;

std::string FlowPtr(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// What the actions post on the set's source, one line a message with its fields.
class FlowPostLog {
public:
    explicit FlowPostLog(CMessageBroadcaster* source) : source_(source), listener_(16, nullptr, 0)
    {
        source_->AddListener(&listener_, 0);
        Add<MoveToPageMessage>([](const MoveToPageMessage& m) {
            return "open " + std::to_string(m.page) + " " + FlowPtr(m.user) + " " + std::to_string(m.word);
        });
        Add<CloseMenusRequest>([](const CloseMenusRequest& m) { return "close " + std::to_string(m.closeAll); });
        Add<MenuResetMessage>([](const MenuResetMessage& m) { return "reset " + std::to_string(m.pageId); });
        Add<MenuMoveSelectionMessage>([](const MenuMoveSelectionMessage& m) {
            return "move " + std::to_string(m.direction) + " " + FlowPtr(m.controller);
        });
        Add<MenuSelectItemMessage>([](const MenuSelectItemMessage& m) {
            return "select " + FlowPtr(m.item) + " " + FlowPtr(m.controller);
        });
        Add<MenuInsertItemMessage>([](const MenuInsertItemMessage& m) {
            return "insert " + FlowPtr(m.page) + " " + FlowPtr(m.item) + " " + FlowPtr(m.anchor) + " " +
                   std::to_string(m.directionKind) + " " + std::to_string(m.relayoutKind);
        });
        Add<MenuRemoveItemMessage>([](const MenuRemoveItemMessage& m) {
            return "remove " + FlowPtr(m.page) + " " + FlowPtr(m.item) + " " + std::to_string(m.gapKind);
        });
        Add<MenuReplaceItemMessage>([](const MenuReplaceItemMessage& m) {
            return "replace " + FlowPtr(m.page) + " " + FlowPtr(m.oldItem) + " " + FlowPtr(m.newItem);
        });
        Add<ButtonDisplayChangedMessage>([](const ButtonDisplayChangedMessage&) { return std::string("buttons"); });
    }
    ~FlowPostLog() { source_->RemoveListener(&listener_); }
    FlowPostLog(const FlowPostLog&) = delete;
    FlowPostLog& operator=(const FlowPostLog&) = delete;

    std::vector<std::string> lines;

private:
    struct Format {
        FlowPostLog* log;
        std::string (*text)(const Delegate*);
    };
    template <class M, class F>
    void Add(F)
    {
        static_assert(sizeof(F) == 1, "stateless formatters only");
        formats_.push_back(std::make_unique<Format>(
            Format{this, [](const Delegate* message) { return F{}(*static_cast<const M*>(message)); }}));
        listener_.AddHandler(M::TypeId(), &Heard, formats_.back().get());
    }
    static void Heard(const Delegate* message, void* context)
    {
        auto* format = static_cast<Format*>(context);
        format->log->lines.push_back(format->text(message));
    }

    CMessageBroadcaster* source_;
    CMessageDispatcher listener_;
    std::vector<std::unique_ptr<Format>> formats_;
};

// The menu layer's hooks for the test's scope.
struct ScopedFlowHooks {
    ScopedFlowHooks() : previous(SetMenuFlowHooks(MenuFlowActionHooks())) {}
    ~ScopedFlowHooks() { SetMenuFlowHooks(previous); }
    MenuFlowHooks* previous;
};

// Users that the test declares no longer valid.
class RejectingUserHooks : public MenuUserHooks {
public:
    CUser* ValidOrNull(CUser* user) override { return user == rejected ? nullptr : user; }
    CUser* rejected = nullptr;
};

// A page that counts its flow changes.
class FlowCountingPage : public MenuPage {
public:
    using MenuPage::MenuPage;
    void OnMenuFlowChanged() override { ++flowChanges; }
    int flowChanges = 0;
};

// A highlight that records its placement calls.
class PlacementHighLight : public HighLight {
public:
    using HighLight::HighLight;
    void UpdatePlacement(float time, int32_t mode) override { calls.push_back({time, mode}); }
    struct Call {
        float time;
        int32_t mode;
    };
    std::vector<Call> calls;
};

// The action of the name as the framework's table makes it, ready to run once.
CQActionListEntry* MakeFlowAction(const char* name)
{
    uint32_t count = 0;
    const FeatureTableEntry* table = FrameworkFeatureActions(&count);
    const uint32_t at = SearchFeatureTable(table, count, HashName(name));
    if (at == 0)
        return nullptr;
    auto* entry = static_cast<CQActionListEntry*>(table[at].create(nullptr));
    entry->ResetParams();
    entry->feature = &table[at];
    entry->repeatCount = 1;
    ResetActionList(entry);
    return entry;
}

template <class A>
std::unique_ptr<A> MakeFlow()
{
    return std::unique_ptr<A>(static_cast<A*>(MakeFlowAction(A::kName)));
}

class FlowScene {
public:
    FlowScene()
    {
        test_support::g_testTicks = 1;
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
        list.count = 0;
        list.sectors[list.count++] = scene.Sector();
        CQWorldNode* properties = scene.Node(nullptr, "Properties", 0.0f, 0.0f, "Framework_Menu_Properties");
        MenuScene::Set<uint8_t>(properties->EntityInstance(), kPropertiesExclusiveKey, 0);
    }
    ~FlowScene()
    {
        system.reset();
        scene.Sector()->entityInstance = nullptr;
        sectorRecord_->Release();
        for (int32_t source : madeSources_)
            DestroyFrameworkEventSource(source);
        bSetTickSource(nullptr, 0);
    }

    template <class PageClass = MenuPage>
    PageClass* Page(const char* name, uint32_t id)
    {
        CQWorldNode* node = scene.Page(name);
        auto* page = new PageClass(node);
        node->AddBehaviour(page);
        MenuScene::Set<uint32_t>(node->EntityInstance(), kPageIdKey, id);
        page->Notify(nullptr, 0);
        return page;
    }
    MenuItem* Item(MenuPage* page, const char* name, float y)
    {
        MenuItem* item = scene.Item(page->node, name, 0.0f, y);
        MenuScene::Set<uint8_t>(item->node->EntityInstance(), kMenuItemAutoLinkKey, 1);
        return item;
    }
    MenuComponent* Component(MenuPage* page, const char* name)
    {
        MenuComponent* component = scene.Component(page->node, name);
        MenuScene::Set<uint8_t>(component->node->EntityInstance(), kComponentJoinsPageKey, 1);
        return component;
    }
    void Build()
    {
        system = std::make_unique<MenuSystem>(nullptr, &list, &scene.eventSource, kFrameworkAllocMainMenu,
                                              "Main Menus", 50);
    }
    int Frame()
    {
        test_support::g_testTicks += kFlowFrameMs;
        ++TheMenuTestLog().frame;
        return system->Update(&inputs, 1);
    }
    void Open(int32_t id)
    {
        const MoveToPageMessage open(id, &user, 0);
        scene.eventSource.Broadcast(&open, 1);
        Settle();
    }
    void Settle()
    {
        for (int i = 0; i < 40; ++i) {
            MenuPage* top = system->GetCurrentPage();
            if (top != nullptr && top->State() == MenuPage::kStateCurrent && system->CanNavigate())
                return;
            Frame();
        }
        ADD_FAILURE() << "the menu system did not settle";
    }
    // Runs the action once on the set's runner, for the node and the user.
    void Run(CQActionListEntry* action, CQWorldNode* node, CUser* actingUser)
    {
        ASSERT_NE(action, nullptr);
        system->Runner()->Run(action, CQFrameworkActionContext(system->Runner(), actingUser, node, nullptr, nullptr),
                              1);
    }
    uint32_t TopId() const
    {
        MenuPage* top = system->GetCurrentPage();
        return top != nullptr ? top->PageId() : 0;
    }

    ScopedFlowHooks hooks;
    MenuScene scene;
    FrameworkSectorList list;
    test_support::FakeController pad;
    CUserLocal user;
    MenuInputSet inputs;
    std::unique_ptr<MenuSystem> system;

private:
    std::vector<int32_t> madeSources_;
    CQEntityClass* sectorRecord_;
};

std::string FlowOpen(int32_t id, const void* user, int32_t force)
{
    return "open " + std::to_string(id) + " " + FlowPtr(user) + " " + std::to_string(force);
}

using FlowLines = std::vector<std::string>;

TEST(MenuFlowActionTable, EveryFlowActionIsARowThatMakesItsOwnClass)
{
    uint32_t count = 0;
    const FeatureTableEntry* table = FrameworkFeatureActions(&count);
    for (const char* name :
         {"faFramework_Menu_StartMenuSystem", "faFramework_Menu_StopMenuSystem", "faFramework_Menu_ResetMenuSystem",
          "faFramework_MenuPage_MoveToPage", "faFramework_MenuPage_MoveToPageByID", "faFramework_Menu_AlterMenuFlow",
          "faFramework_Menu_AlterButtonDisplay", "faFramework_Menu_MoveHighlight",
          "faFramework_MenuItem_MoveSelection", "faFramework_MenuItem_SelectItem", "faFramework_MenuItem_InsertItem",
          "faFramework_MenuItem_RemoveItem", "faFramework_MenuItem_ReplaceItem", "faFramework_LoopForEachItem",
          "faFramework_LoopNextItem", "faFramework_EvaluateExpression", "faFramework_Wait", "faFramework_Stub",
          "faFramework_Menu_DummyAction"}) {
        SCOPED_TRACE(name);
        const uint32_t at = SearchFeatureTable(table, count, HashName(name));
        ASSERT_NE(at, 0u);
        EXPECT_STREQ(table[at].name, name);
        EXPECT_NE(table[at].execute, nullptr);
        std::unique_ptr<CQFunctionActionParms> made(table[at].create(nullptr));
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made->GetName(), name);
    }
}

// Without the menu layer's hooks the flow actions do nothing: a start asked of a stopped set
// leaves it stopped.
TEST(MenuFlowActionTable, WithoutTheMenuLayerAFlowActionDoesNothing)
{
    FlowScene s;
    SetMenuFlowHooks(nullptr);
    MenuPage* main = s.Page("Main", 10);
    s.Build();
    FlowPostLog log(&s.scene.eventSource);
    auto start = MakeFlow<faFramework_Menu_StartMenuSystem>();
    start->params.startPage = 10;
    const uint32_t flags = start->flags;
    s.Run(start.get(), main->node, &s.user);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(s.system->IsStopped());
    EXPECT_EQ(start->flags & ~uint32_t(kActionDone), flags & ~uint32_t(kActionDone));
}

// The set is found from the action's own node: a component's, an item's or a page's; a plain
// node finds none.
TEST(MenuFlowStart, StartsAStoppedSetFoundThroughAComponentAnItemOrAPage)
{
    for (const char* through : {"component", "item", "page", "plain"}) {
        SCOPED_TRACE(through);
        FlowScene s;
        MenuPage* main = s.Page("Main", 10);
        MenuItem* play = s.Item(main, "Play", 0.0f);
        MenuComponent* component = s.Component(main, "Logo");
        CQWorldNode* plain = s.scene.Node(main->node, "Plain");
        s.Page("Options", 11);
        s.Build();
        ASSERT_EQ(play->menuSystem, s.system.get());
        ASSERT_EQ(component->menuSystem, s.system.get());
        const std::string name = through;
        CQWorldNode* node = name == "component" ? component->node
                            : name == "item"    ? play->node
                            : name == "page"    ? main->node
                                                : plain;
        FlowPostLog log(&s.scene.eventSource);
        auto start = MakeFlow<faFramework_Menu_StartMenuSystem>();
        start->params.startPage = 11;
        s.Run(start.get(), node, &s.user);
        if (name == "plain") {
            EXPECT_TRUE(log.lines.empty());
            EXPECT_TRUE(s.system->IsStopped());
            continue;
        }
        EXPECT_EQ(log.lines, FlowLines{FlowOpen(11, &s.user, 0)});
        EXPECT_FALSE(s.system->IsStopped());
        s.Settle();
        EXPECT_EQ(s.TopId(), 11u);
    }
}

TEST(MenuFlowStart, StartOnARunningSetAndStopOrResetOnAStoppedOneAskNothing)
{
    FlowScene s;
    MenuPage* main = s.Page("Main", 10);
    s.Page("Options", 11);
    s.Build();
    FlowPostLog log(&s.scene.eventSource);
    auto stop = MakeFlow<faFramework_Menu_StopMenuSystem>();
    auto reset = MakeFlow<faFramework_Menu_ResetMenuSystem>();
    s.Run(stop.get(), main->node, &s.user);
    s.Run(reset.get(), main->node, &s.user);
    EXPECT_TRUE(log.lines.empty()) << "stopped";

    s.Open(10);
    log.lines.clear();
    auto start = MakeFlow<faFramework_Menu_StartMenuSystem>();
    start->params.startPage = 11;
    s.Run(start.get(), main->node, &s.user);
    EXPECT_TRUE(log.lines.empty()) << "running";
    EXPECT_EQ(s.TopId(), 10u);

    reset->params.startPage = 11;
    s.Run(reset.get(), main->node, &s.user);
    stop->params.closeAll = 1;
    s.Run(stop.get(), main->node, &s.user);
    EXPECT_EQ(log.lines, (FlowLines{"reset 11", "close 1"}));
}

// A flow slot resolves through the highlighted item's flow words, else the page's.
TEST(MenuFlowMoveToPage, AFlowSlotOpensItsTargetForTheActingUserWithTheForceFlag)
{
    FlowScene s;
    MenuPage* main = s.Page("Main", 10);
    MenuItem* play = s.Item(main, "Play", 0.0f);
    s.Page("Options", 11);
    s.Page("Credits", 12);
    s.Build();
    MenuFlowRecord* itemFlow = FindMenuFlowRecord(play->Data());
    MenuFlowRecord* pageFlow = FindMenuFlowRecord(main->Data());
    ASSERT_TRUE(itemFlow != nullptr && pageFlow != nullptr);
    *itemFlow = MenuFlowRecord{{1, 1, 12, 1}};
    *pageFlow = MenuFlowRecord{{1, 11, 1, 1}};
    s.Open(10);
    ASSERT_EQ(main->GetHighlightedItem(&s.user), play);

    FlowPostLog log(&s.scene.eventSource);
    auto move = MakeFlow<faFramework_MenuPage_MoveToPage>();
    move->params.target = 3;
    s.Run(move.get(), play->node, &s.user);
    EXPECT_TRUE(log.lines.empty()) << "slot 3 leads nowhere";

    move->params.target = 1;
    move->params.force = 1;
    s.Run(move.get(), play->node, &s.user);
    EXPECT_EQ(log.lines, FlowLines{FlowOpen(11, &s.user, 1)}) << "the page's slot 1";
    s.Settle();
    EXPECT_EQ(s.TopId(), 11u);
}

TEST(MenuFlowMoveToPage, SlotZeroWithoutATargetGoesBackAndTheSourceNodeOverridesTheOwnNode)
{
    FlowScene s;
    MenuPage* main = s.Page("Main", 10);
    s.Item(main, "Play", 0.0f);
    MenuPage* options = s.Page("Options", 11);
    MenuItem* back = s.Item(options, "Back", 0.0f);
    s.Build();
    s.Open(10);
    s.Open(11);
    CQWorldNode* plain = s.scene.Node(nullptr, "Plain");

    FlowPostLog log(&s.scene.eventSource);
    auto move = MakeFlow<faFramework_MenuPage_MoveToPage>();
    move->params.target = 0;
    // The action runs for a plain node: the source node (an item) gives the set.
    PointNodeValueAt(&move->params.sourceNode, back->node);
    s.Run(move.get(), plain, &s.user);
    EXPECT_EQ(log.lines, FlowLines{FlowOpen(10, &s.user, 0)}) << "slot 0 with no page moves back";
    s.Settle();
    EXPECT_EQ(s.TopId(), 10u);

    log.lines.clear();
    auto none = MakeFlow<faFramework_MenuPage_MoveToPage>();
    none->params.target = 0;
    s.Run(none.get(), plain, &s.user);
    EXPECT_TRUE(log.lines.empty()) << "neither the source nor the own node finds a set";
}

TEST(MenuFlowMoveToPage, NothingMovesWhileTheCurrentPageIsEntered)
{
    FlowScene s;
    MenuPage* main = s.Page("Main", 10);
    s.Item(main, "Play", 0.0f);
    s.Page("Options", 11);
    s.Build();
    s.Open(10);
    FlowPostLog log(&s.scene.eventSource);
    auto byId = MakeFlow<faFramework_MenuPage_MoveToPageByID>();
    byId->params.target = 11;
    auto bySlot = MakeFlow<faFramework_MenuPage_MoveToPage>();
    *FindMenuFlowRecord(main->Data()) = MenuFlowRecord{{1, 11, 1, 1}};
    main->state = MenuPage::kStateEntered;
    s.Run(byId.get(), main->node, &s.user);
    s.Run(bySlot.get(), main->node, &s.user);
    EXPECT_TRUE(log.lines.empty());
    main->state = MenuPage::kStateCurrent;
    s.Run(bySlot.get(), main->node, &s.user);
    EXPECT_EQ(log.lines, FlowLines{FlowOpen(11, &s.user, 0)}) << "current again";
}

TEST(MenuFlowMoveToPage, ByIdOpensOnlyAPageTheSetHas)
{
    FlowScene s;
    MenuPage* main = s.Page("Main", 10);
    s.Page("Options", 11);
    s.Build();
    s.Open(10);
    FlowPostLog log(&s.scene.eventSource);
    auto byId = MakeFlow<faFramework_MenuPage_MoveToPageByID>();
    for (int32_t id : {1, 12, 0, 11}) {
        byId->params.target = id;
        s.Run(byId.get(), main->node, &s.user);
    }
    EXPECT_EQ(log.lines, FlowLines{FlowOpen(11, &s.user, 0)});
}

TEST(MenuFlowSelection, MoveSelectionNeedsAValidActingUser)
{
    FlowScene s;
    MenuPage* main = s.Page("Main", 10);
    MenuItem* play = s.Item(main, "Play", 0.0f);
    MenuItem* quit = s.Item(main, "Quit", -100.0f);
    s.Build();
    s.Open(10);
    ASSERT_EQ(main->GetHighlightedItem(&s.user), play);
    FlowPostLog log(&s.scene.eventSource);
    auto move = MakeFlow<faFramework_MenuItem_MoveSelection>();
    move->params.direction = 1;

    // A fresh runner has acted for nobody yet.
    CActionListRunner other(kFrameworkAllocMainMenu);
    other.Run(move.get(), CQFrameworkActionContext(&other, nullptr, main->node, nullptr, nullptr), 1);
    EXPECT_TRUE(log.lines.empty()) << "no acting user";

    RejectingUserHooks rejecting;
    rejecting.rejected = &s.user;
    MenuUserHooks* previous = SetMenuUserHooks(&rejecting);
    s.Run(move.get(), main->node, &s.user);
    SetMenuUserHooks(previous);
    EXPECT_TRUE(log.lines.empty()) << "a user that is no longer valid";

    s.Run(move.get(), main->node, &s.user);
    EXPECT_EQ(log.lines, FlowLines{"move 1 " + FlowPtr(&s.user)});
    EXPECT_EQ(main->GetHighlightedItem(&s.user), quit) << "link 1 leads towards smaller y";
}

TEST(MenuFlowSelection, SelectItemHighlightsAnItemOfItsSetAndNothingElse)
{
    FlowScene s;
    MenuPage* main = s.Page("Main", 10);
    MenuItem* play = s.Item(main, "Play", 0.0f);
    MenuItem* quit = s.Item(main, "Quit", -100.0f);
    MenuComponent* logo = s.Component(main, "Logo");
    s.Build();
    s.Open(10);
    FlowPostLog log(&s.scene.eventSource);
    auto select = MakeFlow<faFramework_MenuItem_SelectItem>();
    PointNodeValueAt(&select->params.itemNode, logo->node);
    s.Run(select.get(), main->node, &s.user);
    EXPECT_TRUE(log.lines.empty()) << "a component is no item";
    ClearNodeValue(&select->params.itemNode);
    s.Run(select.get(), main->node, &s.user);
    EXPECT_TRUE(log.lines.empty()) << "no node";

    PointNodeValueAt(&select->params.itemNode, quit->node);
    s.Run(select.get(), main->node, &s.user);
    EXPECT_EQ(log.lines, FlowLines{"select " + FlowPtr(quit) + " " + FlowPtr(nullptr)});
    EXPECT_NE(main->GetHighlightedItem(&s.user), play);
}

struct EditCase {
    const char* name;
    const char* action;
    // Node fields by role: the items named (first page: a, b; second page: c), "" for none,
    // "plain" for a node that is no item.
    const char* first;
    const char* second;
    bool posts;
};

void PrintTo(const EditCase& c, std::ostream* os)
{
    *os << c.name;
}

class MenuFlowItemEdits : public ::testing::TestWithParam<EditCase> {};

TEST_P(MenuFlowItemEdits, PostOnlyForItemsOfOnePage)
{
    const EditCase& c = GetParam();
    FlowScene s;
    MenuPage* main = s.Page("Main", 10);
    MenuItem* a = s.Item(main, "A", 0.0f);
    MenuItem* b = s.Item(main, "B", -100.0f);
    MenuPage* options = s.Page("Options", 11);
    MenuItem* other = s.Item(options, "C", 0.0f);
    CQWorldNode* plain = s.scene.Node(main->node, "Plain");
    s.Build();
    std::map<std::string, MenuItem*> items{{"a", a}, {"b", b}, {"c", other}};
    auto node = [&](const std::string& role) -> CQWorldNode* {
        if (role == "plain")
            return plain;
        return role.empty() ? nullptr : items.at(role)->node;
    };
    auto item = [&](const std::string& role) -> MenuItem* {
        return role.empty() || role == "plain" ? nullptr : items.at(role);
    };
    auto pageOf = [&](const std::string& role) -> MenuPage* { return role == "c" ? options : main; };

    FlowPostLog log(&s.scene.eventSource);
    const std::string action = c.action;
    std::string expected;
    if (action == "insert") {
        auto insert = MakeFlow<faFramework_MenuItem_InsertItem>();
        PointNodeValueAt(&insert->params.insertedNode, node(c.first));
        PointNodeValueAt(&insert->params.anchorNode, node(c.second));
        insert->params.direction = 3;
        insert->params.relayout = 0;
        s.Run(insert.get(), main->node, &s.user);
        expected = "insert " + FlowPtr(pageOf(c.first)) + " " + FlowPtr(item(c.first)) + " " +
                   FlowPtr(item(c.second)) + " 3 0";
    } else if (action == "remove") {
        auto remove = MakeFlow<faFramework_MenuItem_RemoveItem>();
        PointNodeValueAt(&remove->params.itemNode, node(c.first));
        s.Run(remove.get(), main->node, &s.user);
        expected = "remove " + FlowPtr(pageOf(c.first)) + " " + FlowPtr(item(c.first)) + " 1";
    } else {
        auto replace = MakeFlow<faFramework_MenuItem_ReplaceItem>();
        PointNodeValueAt(&replace->params.replacedNode, node(c.first));
        PointNodeValueAt(&replace->params.replacementNode, node(c.second));
        s.Run(replace.get(), main->node, &s.user);
        expected = "replace " + FlowPtr(pageOf(c.first)) + " " + FlowPtr(item(c.first)) + " " + FlowPtr(item(c.second));
    }
    if (c.posts)
        EXPECT_EQ(log.lines, FlowLines{expected});
    else
        EXPECT_EQ(log.lines, FlowLines{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuFlowItemEdits,
    ::testing::Values(EditCase{"InsertWithoutAnAnchor", "insert", "b", "", true},
                      EditCase{"InsertBesideAnAnchorOfItsPage", "insert", "b", "a", true},
                      EditCase{"InsertBesideAnAnchorOfAnotherPage", "insert", "b", "c", false},
                      EditCase{"InsertAnAnchorThatIsNoItem", "insert", "b", "plain", false},
                      EditCase{"InsertNothing", "insert", "", "a", false},
                      EditCase{"InsertANodeThatIsNoItem", "insert", "plain", "", false},
                      EditCase{"RemoveAnItem", "remove", "a", "", true},
                      EditCase{"RemoveOnTheOtherPage", "remove", "c", "", true},
                      EditCase{"RemoveANodeThatIsNoItem", "remove", "plain", "", false},
                      EditCase{"ReplaceOnOnePage", "replace", "a", "b", true},
                      EditCase{"ReplaceAcrossTwoPages", "replace", "a", "c", false},
                      EditCase{"ReplaceWithNothing", "replace", "a", "", false}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST(MenuFlowEdits, AlterMenuFlowRedirectsAnItemOrAPageAndThePageHearsOfIt)
{
    FlowScene s;
    auto* main = s.Page<FlowCountingPage>("Main", 10);
    MenuItem* play = s.Item(main, "Play", 0.0f);
    s.Page("Options", 11);
    s.Page("Credits", 12);
    s.Build();
    *FindMenuFlowRecord(play->Data()) = MenuFlowRecord{{1, 11, 1, 1}};
    *FindMenuFlowRecord(main->Data()) = MenuFlowRecord{{1, 11, 1, 1}};
    s.Open(10);
    CQWorldNode* flow = s.scene.Node(nullptr, "Flow", 0.0f, 0.0f, "Framework_Menu_MenuFlowMapping");
    *FindMenuFlowRecord(flow->EntityInstance()) = MenuFlowRecord{{1, 12, 12, 1}};
    CQWorldNode* bare = s.scene.Node(nullptr, "Bare");

    auto alter = MakeFlow<faFramework_Menu_AlterMenuFlow>();
    PointNodeValueAt(&alter->params.itemNode, play->node);
    PointNodeValueAt(&alter->params.pageNode, main->node);
    PointNodeValueAt(&alter->params.flowNode, bare);
    s.Run(alter.get(), main->node, &s.user);
    EXPECT_EQ(FindMenuFlowRecord(play->Data())->target[1], 11) << "a flow node without flow words changes nothing";

    PointNodeValueAt(&alter->params.flowNode, flow);
    s.Run(alter.get(), main->node, &s.user);
    EXPECT_EQ(s.system->ResolveFlowTarget(1, &s.user)->PageId(), 12u) << "the item's words go first";
    EXPECT_EQ(FindMenuFlowRecord(main->Data())->target[1], 11) << "the item takes the change, not the page";
    EXPECT_EQ(main->flowChanges, 0);

    ClearNodeValue(&alter->params.itemNode);
    s.Run(alter.get(), main->node, &s.user);
    const MenuFlowRecord& pageWords = *FindMenuFlowRecord(main->Data());
    EXPECT_EQ(std::vector<int32_t>(pageWords.target, pageWords.target + 4), (std::vector<int32_t>{1, 12, 12, 1}));
    EXPECT_EQ(main->flowChanges, 1);
}

TEST(MenuFlowEdits, AlterButtonDisplayCopiesAllEightSlotsAndAnnouncesWhenAsked)
{
    FlowScene s;
    MenuPage* main = s.Page("Main", 10);
    MenuItem* play = s.Item(main, "Play", 0.0f);
    s.Build();
    CQWorldNode* style = s.scene.Node(nullptr, "Style", 0.0f, 0.0f, "Framework_Menu_ButtonMapping");
    ButtonDisplayRecord* source = FindButtonDisplayRecord(style->EntityInstance());
    ButtonDisplayRecord* itemSlots = FindButtonDisplayRecord(play->Data());
    ButtonDisplayRecord* pageSlots = FindButtonDisplayRecord(main->Data());
    ASSERT_TRUE(source != nullptr && itemSlots != nullptr && pageSlots != nullptr);
    for (uint32_t i = 0; i < kButtonDisplaySlots; ++i) {
        source->used[i] = uint8_t(i % 2);
        source->prompt[i] = AssetAttributeValue{0x1000 + i, 0x2000 + i};
        source->value[i] = 30 + i;
        source->locked[i] = 0;
        itemSlots->locked[i] = 1;  // a lock does not keep a slot from this copy
    }
    FlowPostLog log(&s.scene.eventSource);
    auto alter = MakeFlow<faFramework_Menu_AlterButtonDisplay>();
    PointNodeValueAt(&alter->params.itemNode, play->node);
    PointNodeValueAt(&alter->params.pageNode, main->node);
    PointNodeValueAt(&alter->params.styleNode, style);
    s.Run(alter.get(), main->node, &s.user);
    for (uint32_t i = 0; i < kButtonDisplaySlots; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(itemSlots->used[i], i % 2);
        EXPECT_EQ(itemSlots->prompt[i].assetHash, 0x1000 + i);
        EXPECT_EQ(itemSlots->prompt[i].attributeHash, 0x2000 + i);
        EXPECT_EQ(itemSlots->value[i], 30 + i);
        EXPECT_EQ(itemSlots->locked[i], 0);
        EXPECT_NE(pageSlots->value[i], 30 + i) << "the item was the target";
    }
    EXPECT_EQ(log.lines, FlowLines{"buttons"});

    log.lines.clear();
    ClearNodeValue(&alter->params.itemNode);
    alter->params.notifyMenu = 0;
    s.Run(alter.get(), main->node, &s.user);
    EXPECT_EQ(pageSlots->value[5], 35u) << "without an item the page takes the slots";
    EXPECT_TRUE(log.lines.empty()) << "NotifyMenu clear";

    CQWorldNode* bare = s.scene.Node(nullptr, "Bare");
    PointNodeValueAt(&alter->params.styleNode, bare);
    alter->params.notifyMenu = 1;
    s.Run(alter.get(), main->node, &s.user);
    EXPECT_TRUE(log.lines.empty()) << "a style node without slots changes nothing";
}

TEST(MenuFlowEdits, MoveHighlightPlacesOnlyAHighlightOfItsClass)
{
    FlowScene s;
    MenuPage* main = s.Page("Main", 10);
    s.Build();
    CQWorldNode* node = s.scene.Node(nullptr, "Glow", 0.0f, 0.0f, "Framework_Menu_HighLight");
    auto* highlight = new PlacementHighLight(node);
    node->AddBehaviour(highlight);
    CQWorldNode* wrongNode = s.scene.Node(nullptr, "NotAGlow", 0.0f, 0.0f, "Framework_MenuItem");
    auto* wrong = new PlacementHighLight(wrongNode);
    wrongNode->AddBehaviour(wrong);

    auto move = MakeFlow<faFramework_Menu_MoveHighlight>();
    move->params.time = 0.75f;
    move->params.curve = 3;
    PointNodeValueAt(&move->params.highlightNode, wrongNode);
    s.Run(move.get(), main->node, &s.user);
    EXPECT_TRUE(wrong->calls.empty());
    PointNodeValueAt(&move->params.highlightNode, node);
    s.Run(move.get(), main->node, &s.user);
    ASSERT_EQ(highlight->calls.size(), 1u);
    EXPECT_EQ(highlight->calls[0].time, 0.75f);
    EXPECT_EQ(highlight->calls[0].mode, 3);
}

// One entry run for two nodes: a reference to the acting node names each in turn, never the
// node an earlier run found.
TEST(MenuFlowEdits, TheOwnNodeIsTheActingNodeOfEachRun)
{
    FlowScene s;
    s.Page("Main", 10);
    s.Build();
    std::vector<PlacementHighLight*> highlights;
    std::vector<CQWorldNode*> nodes;
    for (const char* name : {"GlowA", "GlowB"}) {
        CQWorldNode* node = s.scene.Node(nullptr, name, 0.0f, 0.0f, "Framework_Menu_HighLight");
        highlights.push_back(new PlacementHighLight(node));
        node->AddBehaviour(highlights.back());
        nodes.push_back(node);
    }
    auto move = MakeFlow<faFramework_Menu_MoveHighlight>();
    move->params.highlightNode = NodeValue{kOwnNodeNameHash, kOwnNodeScope, nullptr};
    s.Run(move.get(), nodes[0], &s.user);
    s.Run(move.get(), nodes[1], &s.user);
    s.Run(move.get(), nodes[1], &s.user);
    EXPECT_EQ(highlights[0]->calls.size(), 1u);
    EXPECT_EQ(highlights[1]->calls.size(), 2u);
}

// A condition without children: "all of none" holds, "any of none" does not.
void SetFlowCondition(ConditionTreeValue* tree, bool holds)
{
    tree->combinator = holds ? kCombineAll : kCombineAny;
    tree->count = 0;
    tree->childCount = 0;
    tree->resultMode = kResultValueNoMemory;
    tree->state = 0;
    tree->children = nullptr;
}

struct BranchLists {
    explicit BranchLists(faFramework_EvaluateExpression* a) : action(a) {}
    ~BranchLists()
    {
        DestroyActionList(action->params.trueActions);
        DestroyActionList(action->params.falseActions);
        action->params.trueActions = nullptr;
        action->params.falseActions = nullptr;
    }
    faFramework_EvaluateExpression* action;
};

TEST(MenuFlowBranch, TheChosenListRunsAtOnceWithRunImmediatelyOrWithoutARunner)
{
    FlowScene s;
    MenuPage* main = s.Page("Main", 10);
    s.Build();
    auto branch = MakeFlow<faFramework_EvaluateExpression>();
    BranchLists lists(branch.get());
    branch->params.trueActions = test_support::MakeMenuTestList({Tag(1), Tag(2, 3)});
    branch->params.falseActions = test_support::MakeMenuTestList({Tag(9)});

    SetFlowCondition(&branch->params.expression, true);
    s.Run(branch.get(), main->node, &s.user);
    EXPECT_EQ(TheMenuTestLog().Tags(), (std::vector<int32_t>{1, 2})) << "the delay is not waited for";

    TheMenuTestLog().fires.clear();
    SetFlowCondition(&branch->params.expression, false);
    branch->params.runImmediately = 0;
    ASSERT_EQ(CActionListRunner::Current(), nullptr);
    CQActionContext bare(main->node, nullptr, nullptr);
    branch->context = &bare;
    branch->feature->execute(branch.get());
    branch->context = nullptr;
    EXPECT_EQ(TheMenuTestLog().Tags(), std::vector<int32_t>{9}) << "no runner: at once";
    EXPECT_TRUE(s.system->Runner()->IsRunningEmpty());

    TheMenuTestLog().fires.clear();
    DestroyActionList(branch->params.falseActions);
    branch->params.falseActions = nullptr;
    s.Run(branch.get(), main->node, &s.user);
    EXPECT_TRUE(TheMenuTestLog().fires.empty()) << "the chosen list is none";
}

TEST(MenuFlowBranch, WithoutRunImmediatelyTheListJoinsTheRunnerAndKeepsItsDelays)
{
    FlowScene s;
    MenuPage* main = s.Page("Main", 10);
    s.Build();
    auto branch = MakeFlow<faFramework_EvaluateExpression>();
    BranchLists lists(branch.get());
    branch->params.trueActions = test_support::MakeMenuTestList({Tag(1), Tag(2, 2)});
    SetFlowCondition(&branch->params.expression, true);
    branch->params.runImmediately = 0;
    const int32_t startFrame = TheMenuTestLog().frame;
    s.Run(branch.get(), main->node, &s.user);
    ASSERT_EQ(TheMenuTestLog().Tags(), std::vector<int32_t>{1}) << "the first step is taken at once";
    EXPECT_EQ(s.system->Runner()->RunningCount(), 1u);
    for (int i = 0; i < 4; ++i)
        s.Frame();
    ASSERT_EQ(TheMenuTestLog().Tags(), (std::vector<int32_t>{1, 2}));
    const test_support::MenuTestFire& late = TheMenuTestLog().fires[1];
    EXPECT_EQ(late.frame, startFrame + 2) << "two frames of delay";
    EXPECT_EQ(late.actingUser, &s.user) << "the runner's acting user";
    EXPECT_EQ(late.node, main->node) << "the action's node";
    EXPECT_TRUE(late.frameworkContext);
    for (int i = 0; i < 2; ++i)
        s.Frame();
    EXPECT_TRUE(s.system->Runner()->IsRunningEmpty());
}

} // namespace
