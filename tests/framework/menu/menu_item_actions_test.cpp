// The menu item and component actions, made from the framework's action table and run on a
// menu page's runner for an acting node: each reaches its item or handle only through a node
// of the right designer class (derived classes accepted) whose behaviour is of the matching
// kind, and changes what that item or handle's own operation changes. Covered: the item lock,
// the state item (the same state runs nothing), the value item, the index set and steps (a
// step of 0 changes nothing), trigger destinations of trigger and free-form handles (other
// handles and other handles' destinations untouched), handle resets from the node or a child,
// and slots by node or by number (a named node of another class does nothing).

#include "framework/menu/menu_item_actions.h"

#include "engine/designer/action_list.h"
#include "engine/designer/feature_registry.h"
#include "engine/features/feature_nodes.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_features.h"
#include "framework/base/framework_fields.h"
#include "framework/base/item_actions.h"
#include "engine/world/node_link_behaviours.h"
#include "engine/world/node_referencing.h"
#include "framework/menu/leaderboard_display.h"
#include "framework/menu/menu_handles.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_single_index_item.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_value_items.h"
#include "framework/users/users.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/menu_fixture.h"
#include "support/menu_test_features.h"
#include "support/test_ticks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::overlay::BehaviourOverlay;
using test_support::MenuChannelProbe;
using test_support::MenuScene;
using test_support::MenuTestStep;
using test_support::Tag;
using test_support::TheMenuTestLog;

constexpr int32_t kIaHeap = kFrameworkAllocMainMenu;
constexpr int32_t kIaCentredPivot = 4;
constexpr int32_t kIaOnTag = 11;
constexpr int32_t kIaOffTag = 12;
constexpr int32_t kIaValueTag = 21;
constexpr int32_t kIaIndexChangedTag = 31;
constexpr int32_t kIaIncrementedTag = 32;
constexpr int32_t kIaDecrementedTag = 33;
constexpr int32_t kIaResetTag = 41;

// The action of the name as the framework's table makes it, reset and ready to run once.
CQActionListEntry* IaMakeAction(const char* name)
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
std::unique_ptr<A> IaAction()
{
    return std::unique_ptr<A>(static_cast<A*>(IaMakeAction(A::kName)));
}

struct IaScopedHooks {
    IaScopedHooks() : previous(SetMenuItemActionHooks(MenuItemActionWork())) {}
    ~IaScopedHooks() { SetMenuItemActionHooks(previous); }
    MenuItemActionHooks* previous;
};

class ItemActionPage : public ::testing::Test {
protected:
    ItemActionPage()
    {
        RegisterBehaviourClass<BehaviourOverlay>(BehaviourOverlay::kClassName, 0);
        pageNode_ = scene_.Page("Page");
        page_ = new MenuPage(pageNode_);
        pageNode_->AddBehaviour(page_);
        probe_.Watch<HandleResetMessage>("Reset");
        test_support::g_testTicks = 0;
        bSetTickSource(test_support::TestTicks, 1000);
    }
    ~ItemActionPage() override
    {
        if (pageStarted_) {
            page_->Exit(0);
            page_->Shutdown();
        }
        for (MenuItem* item : started_)
            item->Shutdown();
        for (const Given& given : lists_) {
            scene_.runner.Withdraw(given.list);
            DestroyActionList(given.list);
            CQActionListEntry* none = nullptr;
            if (uint8_t* field = FindFrameworkField(given.record, given.key))
                std::memcpy(field, &none, sizeof none);
        }
        TheMenuTestLog().fires.clear();
        bSetTickSource(nullptr, 0);
    }

    void GiveList(CQEntityClass* record, uint32_t key, int32_t tag)
    {
        CQActionListEntry* list = test_support::MakeMenuTestList({Tag(tag)});
        lists_.push_back({record, key, list});
        uint8_t* field = FindFrameworkField(record, key);
        ASSERT_NE(field, nullptr) << "key " << key;
        std::memcpy(field, &list, sizeof list);
    }
    // An item of the C++ class on a node of the designer class, started on the page's runner.
    template <class Item>
    Item* MakeItem(const char* name, const char* designerClass)
    {
        CQWorldNode* node = scene_.Node(pageNode_, name, 0.0f, 0.0f, designerClass);
        auto* item = new Item(node);
        MenuScene::PlaceItem(item, 0.0f, 0.0f, 100.0f, 40.0f);
        return item;
    }
    void StartItem(MenuItem* item)
    {
        item->Init(nullptr, &scene_.runner, &scene_.eventSource, kIaHeap);
        started_.push_back(item);
    }
    BehaviourOverlay* Overlay(CQWorldNode* parent, const char* name, float x, float y, float size,
                              const char* designerClass)
    {
        CQWorldNode* node = scene_.Node(parent, name, x, y, designerClass);
        auto* overlay = new BehaviourOverlay(node);
        overlay->creationHash = HashName(BehaviourOverlay::kClassName);
        node->AddBehaviour(overlay);
        overlay->SetSize(size, size);
        overlay->SetPivot(kIaCentredPivot, nullptr);
        overlay->AlterToPosition(x, y, 0.0f, 0, 0);
        overlay->UpdateNodeTransform();
        return overlay;
    }
    template <class Handle>
    Handle* MakeHandle(const char* designerClass, const char* name = "Handle")
    {
        CQWorldNode* node = scene_.Node(pageNode_, name, 0.0f, 0.0f, designerClass);
        auto* handle = new Handle(node);
        node->AddBehaviour(handle);
        handle->SetSize(200.0f, 200.0f);
        handle->SetPivot(kIaCentredPivot, nullptr);
        handle->UpdateNodeTransform();
        lastGrip_ = Overlay(node, "Grip", 0.0f, 0.0f, 40.0f, "Framework_MenuComponent_Handle_Grip");
        GiveList(node->EntityInstance(), kHandleListKeys[uint32_t(HandleList::Reset)], kIaResetTag);
        return handle;
    }
    BehaviourOverlay* Destination(CQWorldNode* parent, const char* name, float x)
    {
        return Overlay(parent, name, x, 0.0f, 10.0f, "Framework_MenuComponent_Handle_TriggerDestination");
    }
    void StartPage()
    {
        page_->Notify(nullptr, 0);
        page_->Init(nullptr, &scene_.runner, &scene_.eventSource, nullptr, kIaHeap);
        page_->ApplyDefaults(nullptr);
        page_->Enter(0);
        pageStarted_ = true;
    }
    // Runs the action once on the page's runner for the acting node.
    void Run(CQActionListEntry* action, CQWorldNode* actingNode)
    {
        ASSERT_NE(action, nullptr);
        scene_.runner.Run(action, CQFrameworkActionContext(&scene_.runner, nullptr, actingNode, nullptr, nullptr), 1);
    }
    std::vector<int32_t> Fired()
    {
        for (int i = 0; i < 16 && !scene_.runner.IsQueueEmpty(); ++i)
            scene_.Frame();
        std::vector<int32_t> tags = TheMenuTestLog().Tags();
        TheMenuTestLog().fires.clear();
        return tags;
    }
    std::vector<std::string> Posted()
    {
        std::vector<std::string> names = probe_.Names();
        probe_.Clear();
        return names;
    }
    static bool Shown(const CQWorldNode* node) { return (node->Flags() & kNodeShown) != 0; }

    IaScopedHooks hooks_;
    MenuScene scene_;
    MenuChannelProbe probe_{&scene_.eventSource};
    CQWorldNode* pageNode_ = nullptr;
    MenuPage* page_ = nullptr;
    struct Given {
        CQEntityClass* record;
        uint32_t key;
        CQActionListEntry* list;
    };
    std::vector<Given> lists_;
    std::vector<MenuItem*> started_;
    BehaviourOverlay* lastGrip_ = nullptr;
    bool pageStarted_ = false;
};

// ---- the table ----

TEST(ItemActionTable, EveryItemAndComponentActionIsARowThatMakesItsOwnClass)
{
    uint32_t count = 0;
    const FeatureTableEntry* table = FrameworkFeatureActions(&count);
    for (const char* name :
         {"faFramework_MenuItem_SetLockedState", "faFramework_MenuItem_StateItem_SetState",
          "faFramework_MenuItem_ValueItem_SetValue", "faFramework_MenuItem_SingleIndexItem_SetIndex",
          "faFramework_MenuItem_SingleIndexItem_IncrementIndex", "faFramework_MenuItem_SingleIndexItem_DecrementIndex",
          "faFramework_MenuComponent_Handle_EnableTrigger", "faFramework_MenuComponent_Handle_DisableTrigger",
          "faFramework_MenuComponent_Handle_ResetHandle", "faFramework_MenuComponent_SlotListHandle_EnableSlot",
          "faFramework_MenuComponent_SlotListHandle_DisableSlot",
          "faFramework_MenuComponent_LeaderboardDisplay_SetProperties", "faFramework_Leaderboard_ChangeBoard",
          "faFramework_Leaderboard_ChangeFilter", "faFramework_Leaderboard_ChangePage",
          "faFramework_Leaderboard_DisplayGamerCard"}) {
        SCOPED_TRACE(name);
        const uint32_t at = SearchFeatureTable(table, count, HashName(name));
        ASSERT_NE(at, 0u);
        EXPECT_STREQ(table[at].name, name);
        std::unique_ptr<CQFunctionActionParms> made(table[at].create(nullptr));
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made->GetName(), name);
    }
}

// ---- items ----

// The lock reaches items of every class derived from the item class, and no other node.
TEST_F(ItemActionPage, TheLockReachesItemsOfDerivedClassesOnly)
{
    auto* plain = MakeItem<MenuItem>("Plain", "Framework_MenuItem");
    auto* toggle = MakeItem<MenuItem_StateItem>("Toggle", "Framework_MenuItem_StateItem");
    auto* stranger = MakeItem<MenuItem>("Stranger", "Framework_MenuComponent");
    for (MenuItem* item : {plain, static_cast<MenuItem*>(toggle), stranger})
        StartItem(item);
    ASSERT_FALSE(plain->IsLocked());
    ASSERT_FALSE(stranger->IsLocked());

    auto lock = IaAction<faFramework_MenuItem_SetLockedState>();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->params.flag, 1) << "locks unless told otherwise";
    for (MenuItem* item : {plain, static_cast<MenuItem*>(toggle), stranger}) {
        PointNodeValueAt(&lock->params.itemNode, item->node);
        Run(lock.get(), pageNode_);
    }
    EXPECT_TRUE(plain->IsLocked());
    EXPECT_TRUE(toggle->IsLocked()) << "a state item is an item";
    EXPECT_FALSE(stranger->IsLocked()) << "a component node is no item";

    lock->params.flag = 0;
    PointNodeValueAt(&lock->params.itemNode, plain->node);
    Run(lock.get(), pageNode_);
    EXPECT_FALSE(plain->IsLocked());
}

struct IaStateCase {
    const char* name;
    const char* designerClass;
    bool checkBox;
    bool startOn;
    uint8_t asked;
    bool endsOn;
    std::vector<int32_t> fired;
};

void PrintTo(const IaStateCase& c, std::ostream* os) { *os << c.name; }

class ItemActionStates : public ItemActionPage, public ::testing::WithParamInterface<IaStateCase> {};

TEST_P(ItemActionStates, SetStateRunsTheListOfAChangeOnly)
{
    const IaStateCase& c = GetParam();
    MenuItem_StateItem* item = c.checkBox ? MakeItem<MenuItem_CheckBox>("Toggle", c.designerClass)
                                          : MakeItem<MenuItem_StateItem>("Toggle", c.designerClass);
    // A record of the plain item class has no lists of its own.
    if (FindFrameworkField(item->node->EntityInstance(), kStateOnListKey) != nullptr) {
        GiveList(item->node->EntityInstance(), kStateOnListKey, kIaOnTag);
        GiveList(item->node->EntityInstance(), kStateOffListKey, kIaOffTag);
    }
    StartItem(item);
    item->SetState(c.startOn, true);
    ASSERT_EQ(item->GetState(), c.startOn);
    Fired();

    auto set = IaAction<faFramework_MenuItem_StateItem_SetState>();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->params.flag, 0);
    set->params.flag = c.asked;
    PointNodeValueAt(&set->params.itemNode, item->node);
    Run(set.get(), pageNode_);
    EXPECT_EQ(item->GetState(), c.endsOn);
    EXPECT_EQ(Fired(), c.fired);
}

const IaStateCase kIaStateCases[] = {
    {"OffToOn", "Framework_MenuItem_StateItem", false, false, 1, true, {kIaOnTag}},
    {"OnToOff", "Framework_MenuItem_StateItem", false, true, 0, false, {kIaOffTag}},
    {"OnAgainRunsNothing", "Framework_MenuItem_StateItem", false, true, 1, true, {}},
    {"OffAgainRunsNothing", "Framework_MenuItem_StateItem", false, false, 0, false, {}},
    {"CheckBoxIsAStateItem", "Framework_MenuItem_CheckBox", true, false, 1, true, {kIaOnTag}},
    {"PlainItemClassIsNot", "Framework_MenuItem", false, false, 1, false, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ItemActionStates, ::testing::ValuesIn(kIaStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ItemActionPage, SetValueReachesValueItemsAndSliderBarsOnly)
{
    auto* value = MakeItem<MenuItem_ValueItem>("Value", "Framework_MenuItem_ValueItem");
    auto* toggle = MakeItem<MenuItem_StateItem>("Toggle", "Framework_MenuItem_StateItem");
    GiveList(value->node->EntityInstance(), kValueChangedListKey, kIaValueTag);
    GiveList(toggle->node->EntityInstance(), kStateOnListKey, kIaOnTag);
    StartItem(value);
    StartItem(toggle);
    Fired();

    auto set = IaAction<faFramework_MenuItem_ValueItem_SetValue>();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->params.value, 0.0f);
    set->params.value = 0.25f;
    PointNodeValueAt(&set->params.itemNode, value->node);
    Run(set.get(), pageNode_);
    EXPECT_FLOAT_EQ(value->GetValue(), 0.25f);
    EXPECT_EQ(Fired(), std::vector<int32_t>{kIaValueTag});

    Run(set.get(), pageNode_);
    EXPECT_TRUE(Fired().empty()) << "the same value changes nothing";

    PointNodeValueAt(&set->params.itemNode, toggle->node);
    Run(set.get(), pageNode_);
    EXPECT_FALSE(toggle->GetState());
    EXPECT_TRUE(Fired().empty());
}

struct IaIndexCase {
    const char* name;
    const char* action;
    uint8_t amount;
    uint32_t endsAt;
    std::vector<int32_t> fired;
};

void PrintTo(const IaIndexCase& c, std::ostream* os) { *os << c.name; }

class ItemActionIndices : public ItemActionPage, public ::testing::WithParamInterface<IaIndexCase> {};

// Five entries, starting at index 1.
TEST_P(ItemActionIndices, TheIndexActionsSetAndStepTheIndex)
{
    const IaIndexCase& c = GetParam();
    auto* item = MakeItem<MenuItem_SingleIndexItem>("Index", "Framework_MenuItem_SingleIndexItem");
    GiveList(item->node->EntityInstance(), kSingleIndexChangedListKey, kIaIndexChangedTag);
    GiveList(item->node->EntityInstance(), kSingleIndexIncrementedListKey, kIaIncrementedTag);
    GiveList(item->node->EntityInstance(), kSingleIndexDecrementedListKey, kIaDecrementedTag);
    StartItem(item);
    ASSERT_NE(item->Model(), nullptr);
    item->Model()->SetCount(5);
    item->SetIndex(1);
    Fired();

    CQActionListEntry* made = IaMakeAction(c.action);
    ASSERT_NE(made, nullptr);
    std::unique_ptr<CQActionListEntry> action(made);
    IndexItemActionParams* params = nullptr;
    if (auto* set = dynamic_cast<faFramework_MenuItem_SingleIndexItem_SetIndex*>(made))
        params = &set->params;
    else if (auto* up = dynamic_cast<faFramework_MenuItem_SingleIndexItem_IncrementIndex*>(made))
        params = &up->params;
    else if (auto* down = dynamic_cast<faFramework_MenuItem_SingleIndexItem_DecrementIndex*>(made))
        params = &down->params;
    ASSERT_NE(params, nullptr);
    params->amount = c.amount;
    PointNodeValueAt(&params->indexItemNode, item->node);
    Run(made, pageNode_);
    EXPECT_EQ(item->GetIndex(), c.endsAt);
    EXPECT_EQ(Fired(), c.fired);
}

const IaIndexCase kIaIndexCases[] = {
    {"SetMovesToTheIndex", "faFramework_MenuItem_SingleIndexItem_SetIndex", 3, 3, {kIaIndexChangedTag}},
    {"SetToTheSameIndexRunsNothing", "faFramework_MenuItem_SingleIndexItem_SetIndex", 1, 1, {}},
    {"IncrementBySteps", "faFramework_MenuItem_SingleIndexItem_IncrementIndex", 2, 3,
     {kIaIncrementedTag, kIaIndexChangedTag}},
    {"IncrementByZeroChangesNothing", "faFramework_MenuItem_SingleIndexItem_IncrementIndex", 0, 1, {}},
    {"DecrementBySteps", "faFramework_MenuItem_SingleIndexItem_DecrementIndex", 1, 0,
     {kIaDecrementedTag, kIaIndexChangedTag}},
    {"DecrementByZeroChangesNothing", "faFramework_MenuItem_SingleIndexItem_DecrementIndex", 0, 1, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ItemActionIndices, ::testing::ValuesIn(kIaIndexCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ItemActionPage, TheIndexStepsDefaultToOneAndANodeOfAnotherClassIsLeftAlone)
{
    auto increment = IaAction<faFramework_MenuItem_SingleIndexItem_IncrementIndex>();
    auto decrement = IaAction<faFramework_MenuItem_SingleIndexItem_DecrementIndex>();
    auto set = IaAction<faFramework_MenuItem_SingleIndexItem_SetIndex>();
    ASSERT_TRUE(increment != nullptr && decrement != nullptr && set != nullptr);
    EXPECT_EQ(increment->params.amount, 1);
    EXPECT_EQ(decrement->params.amount, 1);
    EXPECT_EQ(set->params.amount, 0);

    // A single-index item on a node of the plain item class is not reached.
    auto* item = MakeItem<MenuItem_SingleIndexItem>("Index", "Framework_MenuItem");
    StartItem(item);
    item->Model()->SetCount(5);
    PointNodeValueAt(&increment->params.indexItemNode, item->node);
    Run(increment.get(), pageNode_);
    EXPECT_EQ(item->GetIndex(), 0u);
}

// ---- trigger destinations ----

struct IaTriggerCase {
    const char* name;
    const char* handleClass;
    bool freeForm;
    const char* destinationClass;
    bool reached;
};

void PrintTo(const IaTriggerCase& c, std::ostream* os) { *os << c.name; }

class ItemActionTriggers : public ItemActionPage, public ::testing::WithParamInterface<IaTriggerCase> {};

// Two destinations below the handle; the second is disabled, then enabled, while the first is
// never touched.
TEST_P(ItemActionTriggers, DestinationsAreSwitchedOnTheHandlesThatKnowThem)
{
    const IaTriggerCase& c = GetParam();
    MenuComponent_Handle* handle = nullptr;
    if (c.freeForm)
        handle = MakeHandle<MenuComponent_FreeFormHandle>(c.handleClass);
    else if (std::strcmp(c.handleClass, "Framework_MenuComponent_FixedGripHandle") == 0)
        handle = MakeHandle<MenuComponent_FixedGripHandle>(c.handleClass);
    else
        handle = MakeHandle<MenuComponent_TriggerHandle>(c.handleClass);
    BehaviourOverlay* left = Destination(handle->node, "Left", -100.0f);
    BehaviourOverlay* right = Overlay(handle->node, "Right", 100.0f, 0.0f, 10.0f, c.destinationClass);
    if (c.freeForm) {
        MenuScene::SetNode(handle->node->EntityInstance(), kFreeFormDestinationKeys[0], left->node);
        MenuScene::SetNode(handle->node->EntityInstance(), kFreeFormDestinationKeys[1], right->node);
    }
    StartPage();
    ASSERT_TRUE(Shown(left->node) && Shown(right->node));

    auto disable = IaAction<faFramework_MenuComponent_Handle_DisableTrigger>();
    auto enable = IaAction<faFramework_MenuComponent_Handle_EnableTrigger>();
    ASSERT_TRUE(disable != nullptr && enable != nullptr);
    for (auto* action : {&disable->params, &enable->params}) {
        PointNodeValueAt(&action->handleNode, handle->node);
        PointNodeValueAt(&action->triggerNode, right->node);
    }
    Run(disable.get(), pageNode_);
    EXPECT_EQ(Shown(right->node), !c.reached);
    EXPECT_TRUE(Shown(left->node));
    if (c.reached) {
        if (c.freeForm)
            EXPECT_FALSE(static_cast<MenuComponent_FreeFormHandle*>(handle)->IsTriggerEnabled(right));
        else
            EXPECT_FALSE(static_cast<MenuComponent_TriggerHandle*>(handle)->IsTriggerEnabled(right));
    }
    Run(enable.get(), pageNode_);
    EXPECT_TRUE(Shown(right->node));
    if (c.reached) {
        if (c.freeForm)
            EXPECT_TRUE(static_cast<MenuComponent_FreeFormHandle*>(handle)->IsTriggerEnabled(right));
        else
            EXPECT_TRUE(static_cast<MenuComponent_TriggerHandle*>(handle)->IsTriggerEnabled(right));
    }
    EXPECT_TRUE(Posted().empty()) << "the actions post nothing";
}

const IaTriggerCase kIaTriggerCases[] = {
    {"TriggerHandle", "Framework_MenuComponent_TriggerHandle", false,
     "Framework_MenuComponent_Handle_TriggerDestination", true},
    {"AnalogueHandleIsATriggerHandle", "Framework_MenuComponent_AnalogueHandle", false,
     "Framework_MenuComponent_Handle_TriggerDestination", true},
    {"AnalogueTriggerIsADestination", "Framework_MenuComponent_TriggerHandle", false,
     "Framework_MenuComponent_Handle_AnalogueTrigger", true},
    {"FreeFormHandle", "Framework_MenuComponent_FreeFormHandle", true,
     "Framework_MenuComponent_Handle_TriggerDestination", true},
    {"FixedGripHandleIsNeither", "Framework_MenuComponent_FixedGripHandle", false,
     "Framework_MenuComponent_Handle_TriggerDestination", false},
    {"DestinationOfAnotherClass", "Framework_MenuComponent_TriggerHandle", false, "Framework_MenuComponent",
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ItemActionTriggers, ::testing::ValuesIn(kIaTriggerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A destination below another handle is not this handle's: disabling it through the first
// handle leaves both handles' destinations as they were.
TEST_F(ItemActionPage, ADestinationOfAnotherHandleIsLeftAlone)
{
    auto* first = MakeHandle<MenuComponent_TriggerHandle>("Framework_MenuComponent_TriggerHandle", "First");
    auto* second = MakeHandle<MenuComponent_TriggerHandle>("Framework_MenuComponent_TriggerHandle", "Second");
    BehaviourOverlay* mine = Destination(first->node, "Mine", 100.0f);
    BehaviourOverlay* theirs = Destination(second->node, "Theirs", -100.0f);
    StartPage();

    auto disable = IaAction<faFramework_MenuComponent_Handle_DisableTrigger>();
    ASSERT_NE(disable, nullptr);
    PointNodeValueAt(&disable->params.handleNode, first->node);
    PointNodeValueAt(&disable->params.triggerNode, theirs->node);
    Run(disable.get(), pageNode_);
    EXPECT_TRUE(Shown(theirs->node));
    EXPECT_TRUE(second->IsTriggerEnabled(theirs));
    EXPECT_TRUE(first->IsTriggerEnabled(mine));
    EXPECT_TRUE(Shown(mine->node));
}

// ---- resets ----

struct IaResetCase {
    const char* name;
    const char* actingNode;  // "Handle", "Grip", "Deep" (below the grip) or "Plain" (beside the handle)
    bool named;              // the reference names the acting node instead of its default
    bool resets;
};

void PrintTo(const IaResetCase& c, std::ostream* os) { *os << c.name; }

class ItemActionResets : public ItemActionPage, public ::testing::WithParamInterface<IaResetCase> {};

TEST_P(ItemActionResets, AResetReachesTheHandleOnTheNodeOrItsNearestHandleAncestor)
{
    const IaResetCase& c = GetParam();
    auto* handle = MakeHandle<MenuComponent_FixedGripHandle>("Framework_MenuComponent_FixedGripHandle");
    CQWorldNode* grip = lastGrip_->node;
    CQWorldNode* deep = scene_.Node(grip, "Deep");
    CQWorldNode* plain = scene_.Node(pageNode_, "Plain");
    StartPage();
    ASSERT_EQ(handle->grip, lastGrip_);
    const std::string at = c.actingNode;
    CQWorldNode* node = at == "Handle" ? handle->node : at == "Grip" ? grip : at == "Deep" ? deep : plain;
    Fired();
    Posted();

    auto reset = IaAction<faFramework_MenuComponent_Handle_ResetHandle>();
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->params.resetHandleNode.scope, kOwnNodeScope) << "the acting node unless named";
    if (c.named)
        PointNodeValueAt(&reset->params.resetHandleNode, node);
    Run(reset.get(), c.named ? pageNode_ : node);
    EXPECT_EQ(Fired(), c.resets ? std::vector<int32_t>{kIaResetTag} : std::vector<int32_t>{});
    EXPECT_EQ(Posted(), c.resets ? std::vector<std::string>{"Reset"} : std::vector<std::string>{});
}

const IaResetCase kIaResetCases[] = {
    {"OnTheHandle", "Handle", false, true},     {"FromItsGrip", "Grip", false, true},
    {"FromTwoLevelsDown", "Deep", false, true}, {"NamedChild", "Grip", true, true},
    {"BesideTheHandle", "Plain", false, false}, {"NamedPlainNode", "Plain", true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ItemActionResets, ::testing::ValuesIn(kIaResetCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- slots ----

struct IaSlotCase {
    const char* name;
    const char* slotNode;  // "First" (the slot node), "Other" (a node of another class), "Nowhere" or none
    uint16_t number;
    int32_t disabledSlot;  // -1: none
};

void PrintTo(const IaSlotCase& c, std::ostream* os) { *os << c.name; }

class ItemActionSlots : public ItemActionPage, public ::testing::WithParamInterface<IaSlotCase> {};

// One slot node cloned to the default three.
TEST_P(ItemActionSlots, SlotsAreFoundByNodeOrByNumber)
{
    const IaSlotCase& c = GetParam();
    auto* handle = MakeHandle<MenuComponent_SlotListHandle>("Framework_MenuComponent_SlotListHandle");
    MenuScene::Set<uint8_t>(handle->node->EntityInstance(), kAxisFromSlotsKey, 0);
    MenuScene::Set<float>(handle->node->EntityInstance(), kAxisXKey, 50.0f);
    MenuScene::Set<float>(handle->node->EntityInstance(), kAxisYKey, 0.0f);
    BehaviourOverlay* slot = Overlay(handle->node, "Slot", 0.0f, 0.0f, 10.0f, "Framework_MenuComponent_Handle_Slot");
    BehaviourOverlay* other = Overlay(handle->node, "Other", 0.0f, 50.0f, 10.0f, "Framework_MenuComponent");
    StartPage();
    ASSERT_EQ(handle->SlotCount(), 3u);
    ASSERT_EQ(handle->Slot(0)->overlay, slot);

    auto disable = IaAction<faFramework_MenuComponent_SlotListHandle_DisableSlot>();
    auto enable = IaAction<faFramework_MenuComponent_SlotListHandle_EnableSlot>();
    ASSERT_TRUE(disable != nullptr && enable != nullptr);
    const std::string named = c.slotNode != nullptr ? c.slotNode : "";
    for (HandleSlotActionParams* p : {&disable->params, &enable->params}) {
        PointNodeValueAt(&p->handleNode, handle->node);
        p->slotNumber = c.number;
        if (named == "First")
            PointNodeValueAt(&p->slotNode, slot->node);
        else if (named == "Other")
            PointNodeValueAt(&p->slotNode, other->node);
        else if (named == "Nowhere")
            p->slotNode = NodeValue{HashName("Nowhere"), 0, nullptr};
    }
    Run(disable.get(), pageNode_);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(handle->Slot(i)->Enabled(), int32_t(i) != c.disabledSlot) << i;
    Run(enable.get(), pageNode_);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(handle->Slot(i)->Enabled()) << i;
}

const IaSlotCase kIaSlotCases[] = {
    {"ByNode", "First", 2, 0},
    {"ByNumber", nullptr, 2, 2},
    {"NumberPastTheSlots", nullptr, 3, -1},
    {"NodeOfAnotherClassDoesNothing", "Other", 2, -1},
    {"NameOfNoNodeDoesNothing", "Nowhere", 2, -1},
};

INSTANTIATE_TEST_SUITE_P(Cases, ItemActionSlots, ::testing::ValuesIn(kIaSlotCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ItemActionPage, ASlotActionOnAHandleThatIsNoSlotListDoesNothing)
{
    auto* list = MakeHandle<MenuComponent_SlotListHandle>("Framework_MenuComponent_SlotListHandle", "List");
    Overlay(list->node, "Slot", 0.0f, 0.0f, 10.0f, "Framework_MenuComponent_Handle_Slot");
    // A slot-list behaviour on a node of the plain handle class.
    auto* disguised = MakeHandle<MenuComponent_SlotListHandle>("Framework_MenuComponent_Handle", "Disguised");
    Overlay(disguised->node, "Slot", 0.0f, 0.0f, 10.0f, "Framework_MenuComponent_Handle_Slot");
    StartPage();
    ASSERT_GT(disguised->SlotCount(), 1u);

    auto disable = IaAction<faFramework_MenuComponent_SlotListHandle_DisableSlot>();
    ASSERT_NE(disable, nullptr);
    disable->params.slotNumber = 1;
    PointNodeValueAt(&disable->params.handleNode, disguised->node);
    Run(disable.get(), pageNode_);
    EXPECT_TRUE(disguised->Slot(1)->Enabled());
    PointNodeValueAt(&disable->params.handleNode, list->node);
    Run(disable.get(), pageNode_);
    EXPECT_FALSE(list->Slot(1)->Enabled());
}

// ---- the leaderboard display ----

// A display that records the operations asked of it.
class IaRecordingDisplay : public LeaderboardDisplayControl {
public:
    using LeaderboardDisplayControl::LeaderboardDisplayControl;
    int32_t SetProperties(int32_t board, int32_t filter) override
    {
        calls.push_back("properties " + std::to_string(board) + " " + std::to_string(filter));
        return kLeaderboardDisplayDone;
    }
    int32_t ChangePage(int32_t forward) override { return Note("page", forward); }
    int32_t ChangeBoard(int32_t forward) override { return Note("board", forward); }
    int32_t ChangeFilter(int32_t forward) override { return Note("filter", forward); }
    int32_t ShowSelectedGamerCard(CUser* controller) override
    {
        calls.push_back(std::string("card ") + (controller == acting ? "acting" : "other"));
        return kLeaderboardDisplayDone;
    }
    int32_t Note(const char* what, int32_t forward)
    {
        calls.push_back(std::string(what) + " " + std::to_string(forward));
        return kLeaderboardDisplayDone;
    }
    std::vector<std::string> calls;
    CUser* acting = nullptr;
};

struct IaBoardCase {
    const char* name;
    const char* action;
    const char* displayClass;
    bool throughReference;
    bool withUser;
    std::vector<std::string> calls;
};

void PrintTo(const IaBoardCase& c, std::ostream* os) { *os << c.name; }

class ItemActionBoards : public ItemActionPage, public ::testing::WithParamInterface<IaBoardCase> {};

TEST_P(ItemActionBoards, TheLeaderboardActionsReachADisplayOfTheClass)
{
    const IaBoardCase& c = GetParam();
    CQWorldNode* node = scene_.Node(pageNode_, "Board", 0.0f, 0.0f, c.displayClass);
    auto* display = new IaRecordingDisplay(node);
    node->AddBehaviour(display);
    korvex::framework::user::CUserLocal user;
    display->acting = &user;
    CQWorldNode* named = node;
    ReferenceRecord record;
    CQBehaviourNodeRef* reference = nullptr;
    if (c.throughReference) {
        named = scene_.Node(pageNode_, "BoardSpot");
        reference = new CQBehaviourNodeRef(named);
        named->AddBehaviour(reference);
        record.user = node;
        reference->record = &record;
    }
    CQActionListEntry* made = IaMakeAction(c.action);
    ASSERT_NE(made, nullptr);
    std::unique_ptr<CQActionListEntry> action(made);
    PropertyRef ref = PropertyRef::Init();
    const uint32_t nodeKey = std::strstr(c.action, "SetProperties") != nullptr ? 0xbb93057du : 0x9e13e8e6u;
    ASSERT_EQ(made->FindProperty(nodeKey, &ref), 1);
    PointNodeValueAt(static_cast<NodeValue*>(ref.address), named);
    if (std::strstr(c.action, "SetProperties") != nullptr) {
        auto* p = &static_cast<faFramework_MenuComponent_LeaderboardDisplay_SetProperties*>(made)->params;
        EXPECT_EQ(p->board, 0);
        EXPECT_EQ(p->filter, 1);
        p->board = 7;
        p->filter = 3;
    } else if (std::strstr(c.action, "GamerCard") != nullptr) {
        static_cast<faFramework_Leaderboard_DisplayGamerCard*>(made)->params.row = 99;  // never read
    } else {
        ASSERT_EQ(made->FindProperty(0x682a84aa, &ref), 1);
        EXPECT_EQ(*static_cast<uint8_t*>(ref.address), 1) << "forward unless told otherwise";
        *static_cast<uint8_t*>(ref.address) = 0;
    }
    scene_.runner.Run(made, CQFrameworkActionContext(&scene_.runner, c.withUser ? &user : nullptr, pageNode_, nullptr,
                                                     nullptr),
                      1);
    EXPECT_EQ(display->calls, c.calls);
    if (reference != nullptr)
        reference->record = nullptr;
}

constexpr const char* kIaDisplayClass = "Framework_MenuComponent_LeaderboardDisplay";
const IaBoardCase kIaBoardCases[] = {
    {"SetProperties", "faFramework_MenuComponent_LeaderboardDisplay_SetProperties", kIaDisplayClass, false, true,
     {"properties 7 3"}},
    {"ChangeBoard", "faFramework_Leaderboard_ChangeBoard", kIaDisplayClass, false, true, {"board 0"}},
    {"ChangeFilter", "faFramework_Leaderboard_ChangeFilter", kIaDisplayClass, false, false, {"filter 0"}},
    {"ChangePage", "faFramework_Leaderboard_ChangePage", kIaDisplayClass, false, true, {"page 0"}},
    {"GamerCardForTheActingUser", "faFramework_Leaderboard_DisplayGamerCard", kIaDisplayClass, false, true,
     {"card acting"}},
    {"GamerCardWithoutAUser", "faFramework_Leaderboard_DisplayGamerCard", kIaDisplayClass, false, false, {}},
    {"FadeDisplayIsADisplay", "faFramework_Leaderboard_ChangePage", "Framework_MenuComponent_LeaderboardDisplay_FadeDisplay",
     false, true, {"page 0"}},
    {"ThroughANodeReference", "faFramework_Leaderboard_ChangeBoard", kIaDisplayClass, true, true, {"board 0"}},
    {"ComponentClassIsNoDisplay", "faFramework_Leaderboard_ChangeBoard", "Framework_MenuComponent", false, true, {}},
    {"PropertiesOnAComponentClass", "faFramework_MenuComponent_LeaderboardDisplay_SetProperties",
     "Framework_MenuComponent", false, true, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ItemActionBoards, ::testing::ValuesIn(kIaBoardCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the menu layer's hooks the actions do nothing.
TEST_F(ItemActionPage, WithoutTheMenuLayerTheActionsDoNothing)
{
    auto* plain = MakeItem<MenuItem>("Plain", "Framework_MenuItem");
    StartItem(plain);
    MenuItemActionHooks* installed = SetMenuItemActionHooks(nullptr);
    auto lock = IaAction<faFramework_MenuItem_SetLockedState>();
    ASSERT_NE(lock, nullptr);
    PointNodeValueAt(&lock->params.itemNode, plain->node);
    Run(lock.get(), pageNode_);
    SetMenuItemActionHooks(installed);
    EXPECT_FALSE(plain->IsLocked());
    Run(lock.get(), pageNode_);
    EXPECT_TRUE(plain->IsLocked());
}

} // namespace
