// The menu component base and the page's component container on component nodes with their
// Framework_MenuComponent records: activation sets the active bit before the plain or alternate
// list runs, the container takes only outer components that join the page, hands each the page's
// calls in order, merges the menu defaults into a component's and a handle's slots, offers
// cursors only when it holds components, and a shutdown withdraws the four lists and every
// pending request of the component from the main menus' queue.

#include "framework/menu/menu_component.h"

#include "engine/designer/entity_class.h"
#include "engine/overlays/string_overlay.h"
#include "framework/actions/menu_default_actions.h"
#include "framework/base/alloc_table.h"
#include "framework/input/cursors.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_item.h"
#include "framework/users/users.h"
#include "platform/kernel/base/name_hash.h"
#include "support/framework_data_record.h"
#include "support/menu_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::framework::actions::MenuDefaultActions;
using korvex::framework::actions::MenuSlotKind;
using korvex::framework::cursor::CCursor;
using korvex::framework::cursor::CursorList;
using korvex::framework::user::CUserLocal;
using test_support::MenuScene;
using test_support::MenuTestListTags;
using test_support::Tag;
using test_support::TheMenuTestLog;

using Tags = std::vector<int32_t>;

constexpr int32_t kComponentHeap = kFrameworkAllocMainMenu;
// Tags of the four slots' own lists.
constexpr int32_t kSlotTags[kComponentSlots] = {11, 12, 13, 14};

// A component that writes down the page's calls it receives.
class CallLogComponent : public MenuComponent {
public:
    explicit CallLogComponent(CQWorldNode* node) : MenuComponent(node) {}
    void HandleInput(CUser* controller, int32_t input, float value) override
    {
        calls.push_back("input " + std::to_string(input) + (controller != nullptr ? " c" : "") +
                        (value != 0.0f ? " v" : ""));
    }
    void HandleCursors(CUser* user, CCursor* cursor) override
    {
        calls.push_back(std::string("cursor") + (user != nullptr ? " u" : "") + (cursor != nullptr ? " c" : ""));
    }
    void SetBlocked(int blocked) override { calls.push_back("blocked " + std::to_string(blocked)); }
    std::vector<std::string> calls;
};

class MenuComponents : public ::testing::Test {
protected:
    MenuComponents() : page_(scene_.Page("Page")) {}

    MenuComponent* WithLists(MenuComponent* component)
    {
        for (uint32_t s = 0; s < kComponentSlots; ++s)
            MenuScene::SetList(component->Data(), MenuSlotKind::Component, s, {Tag(kSlotTags[s], 0, 20)});
        return component;
    }
    CallLogComponent* Logged(CQWorldNode* parent, const char* name)
    {
        CQWorldNode* node = scene_.Node(parent, name, 0.0f, 0.0f, "Framework_MenuComponent");
        auto* component = new CallLogComponent(node);
        node->AddBehaviour(component);
        return component;
    }
    void Start(MenuComponent* component)
    {
        component->Init(nullptr, &scene_.runner, &scene_.eventSource, kComponentHeap);
    }
    Tags Fired()
    {
        Tags tags = TheMenuTestLog().Tags();
        TheMenuTestLog().fires.clear();
        return tags;
    }

    MenuScene scene_;
    CQWorldNode* page_;
};

TEST_F(MenuComponents, IsAnOverlayBehaviourOfItsOwnTypeAndNoItem)
{
    MenuComponent* component = scene_.Component(page_, "Panel");
    EXPECT_EQ(MenuComponent::GetTypeId(), HashName("korvex::framework::menu::MenuComponent"));
    EXPECT_TRUE(component->IsA(MenuComponent::GetTypeId()));
    EXPECT_TRUE(component->IsA(korvex::overlay::BehaviourOverlay::GetTypeId()));
    EXPECT_TRUE(component->IsA(CQBehaviour::GetTypeId()));
    EXPECT_FALSE(component->IsA(MenuItem::GetTypeId()));
    EXPECT_EQ(component->GetClassFlag(), 0);
    EXPECT_NE(component->flags & kCallbackSectorUpdate, 0);
    EXPECT_TRUE(component->node->IsOfClass(kMenuComponentClass, 1)) << "the designer class the pages test";
    EXPECT_TRUE(scene_.Node(page_, "Handle", 0, 0, "Framework_MenuComponent_TriggerHandle")
                    ->IsOfClass(kMenuComponentHandleClass, 0))
        << "every handle is a Framework_MenuComponent_Handle";
}

TEST_F(MenuComponents, ActivationSetsTheBitBeforeThePlainOrAlternateListRuns)
{
    MenuComponent* component = WithLists(scene_.Component(page_, "Panel"));
    Start(component);
    std::vector<bool> activeWhenFired;
    TheMenuTestLog().onFire = [&](const test_support::MenuTestFire&) {
        activeWhenFired.push_back(component->IsActive());
    };
    struct Step {
        bool activate;
        uint8_t flags;
        int32_t tag;
        bool active;
    };
    const Step steps[] = {
        {true, 0, kSlotTags[kComponentActivateSlot], true},
        {false, 0, kSlotTags[kComponentDeactivateSlot], false},
        {true, 1, kSlotTags[kComponentAlternateActivateSlot], true},
        {false, 3, kSlotTags[kComponentAlternateDeactivateSlot], false},
        {true, 2, kSlotTags[kComponentActivateSlot], true},  // only bit 0 picks the alternate
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.tag);
        if (s.activate)
            component->Activate(s.flags);
        else
            component->Deactivate(s.flags);
        EXPECT_EQ(component->IsActive(), s.active);
        EXPECT_EQ(Fired(), Tags{s.tag});
        ASSERT_FALSE(activeWhenFired.empty());
        EXPECT_EQ(activeWhenFired.back(), s.active);
    }
    TheMenuTestLog().onFire = nullptr;
    // A component without lists still switches its bit.
    MenuComponent* bare = scene_.Component(page_, "Bare");
    Start(bare);
    bare->Activate(1);
    EXPECT_TRUE(bare->IsActive());
    EXPECT_TRUE(Fired().empty());
}

TEST_F(MenuComponents, TheContainerTakesOnlyOuterComponentsThatJoinThePage)
{
    MenuComponent* first = scene_.Component(page_, "First");
    MenuComponent* inner = scene_.Component(first->node, "Inner");
    CQWorldNode* group = scene_.Node(page_, "Group");
    MenuComponent* deep = scene_.Component(group, "Deep");
    MenuComponent* apart = scene_.Component(page_, "Apart");
    MenuScene::Set<uint8_t>(apart->Data(), kComponentJoinsPageKey, 0);
    MenuComponent* last = scene_.Component(page_, "Last", "Framework_MenuComponent_CameraState");
    scene_.Node(page_, "Item", 0, 0, "Framework_MenuItem");
    scene_.Component(nullptr, "OtherPage");

    MenuComponentContainer container(kComponentHeap);
    container.CollectComponents(page_);
    ASSERT_EQ(container.Count(), 3u);
    EXPECT_EQ(container.At(0), first);
    EXPECT_EQ(container.At(1), deep);
    EXPECT_EQ(container.At(2), last);
    (void)inner;

    container.Init(nullptr, &scene_.runner, &scene_.eventSource);
    for (uint32_t i = 0; i < container.Count(); ++i) {
        EXPECT_EQ(container.At(i)->runner, &scene_.runner);
        EXPECT_EQ(container.At(i)->eventSource, &scene_.eventSource);
    }
    EXPECT_EQ(inner->runner, nullptr) << "a nested component gets none of the page's calls";
    EXPECT_EQ(apart->runner, nullptr);
}

TEST_F(MenuComponents, TheContainerHandsEachComponentThePagesCallsInOrder)
{
    CallLogComponent* a = Logged(page_, "A");
    CallLogComponent* b = Logged(page_, "B");
    WithLists(a);
    MenuComponentContainer container(kComponentHeap);
    container.CollectComponents(page_);
    container.Init(nullptr, &scene_.runner, &scene_.eventSource);
    CUserLocal controller;
    container.HandleInput(&controller, 4, 1.0f);
    container.SetBlocked(1);
    CCursor cursor;
    cursor.owner = &controller;
    CursorList cursors;
    cursors.Add(&cursor);
    container.HandleCursors(cursors);
    cursor.owner = nullptr;  // a cursor of nobody is offered without a user
    container.HandleCursors(cursors);
    const std::vector<std::string> expected = {"input 4 c v", "blocked 1", "cursor u c", "cursor c"};
    EXPECT_EQ(a->calls, expected);
    EXPECT_EQ(b->calls, expected);

    container.OnPageEnterExit(1, 1);
    EXPECT_TRUE(a->IsActive());
    EXPECT_TRUE(b->IsActive());
    container.OnPageEnterExit(0, 0);
    EXPECT_FALSE(a->IsActive());
    EXPECT_EQ(Fired(), (Tags{kSlotTags[kComponentAlternateActivateSlot], kSlotTags[kComponentDeactivateSlot]}));
}

TEST_F(MenuComponents, APageWithoutComponentsOffersNoCursors)
{
    CallLogComponent* apart = Logged(nullptr, "Apart");  // not below the page
    MenuComponentContainer container(kComponentHeap);
    container.CollectComponents(page_);
    EXPECT_EQ(container.Count(), 0u);
    CCursor cursor;
    CursorList cursors;
    cursors.Add(&cursor);
    container.HandleCursors(cursors);
    container.HandleInput(nullptr, 0, 0.0f);
    EXPECT_TRUE(apart->calls.empty());
}

TEST_F(MenuComponents, DefaultsMergeIntoTheFourSlotsAndAHandlesNineToo)
{
    CQEntityClass* record = test_support::NewFrameworkDataRecord("Framework_MenuDefaultActions");
    ASSERT_NE(record, nullptr);
    for (uint32_t s = 0; s < kComponentSlots; ++s) {
        MenuScene::SetList(record, MenuSlotKind::Component, s, {Tag(int32_t(50 + s))});
        const auto slot = korvex::framework::actions::FindMenuActionSlot(record, MenuSlotKind::Component, s);
        *slot.useOwn = 1;
    }
    for (uint32_t s = 0; s < korvex::framework::actions::kHandleSlots; ++s) {
        MenuScene::SetList(record, MenuSlotKind::Handle, s, {Tag(int32_t(60 + s))});
        *korvex::framework::actions::FindMenuActionSlot(record, MenuSlotKind::Handle, s).useOwn = 1;
    }
    MenuDefaultActions defaults;
    ASSERT_EQ(defaults.Read(record), 1);

    MenuComponent* plain = scene_.Component(page_, "Plain");
    MenuComponent* own = scene_.Component(page_, "Own");
    // Own list kept first (mode 1) in the activate slot.
    MenuScene::SetList(own->Data(), MenuSlotKind::Component, 0, {Tag(7)});
    *korvex::framework::actions::FindMenuActionSlot(own->Data(), MenuSlotKind::Component, 0).useOwn = 1;
    MenuComponent* handle = scene_.Component(page_, "Handle", "Framework_MenuComponent_TriggerHandle");

    MenuComponentContainer container(kComponentHeap);
    container.CollectComponents(page_);
    ASSERT_EQ(container.Count(), 3u);
    container.ApplyDefaults(defaults);
    for (uint32_t s = 0; s < kComponentSlots; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(MenuTestListTags(plain->SlotList(s)), Tags{int32_t(50 + s)});
        EXPECT_EQ(MenuTestListTags(handle->SlotList(s)), Tags{int32_t(50 + s)});
        EXPECT_NE(plain->SlotList(s), defaults.Get(MenuSlotKind::Component, s)) << "a copy, not the default";
    }
    EXPECT_EQ(MenuTestListTags(own->SlotList(0)), (Tags{7, 50}));
    for (uint32_t s = 0; s < korvex::framework::actions::kHandleSlots; ++s) {
        const auto slot = korvex::framework::actions::FindMenuActionSlot(handle->Data(), MenuSlotKind::Handle, s);
        ASSERT_NE(slot.list, nullptr);
        EXPECT_EQ(MenuTestListTags(*slot.list), Tags{int32_t(60 + s)}) << s;
    }
    EXPECT_EQ(korvex::framework::actions::FindMenuActionSlot(plain->Data(), MenuSlotKind::Handle, 0).list, nullptr)
        << "a plain component has no handle slots";
    defaults.Clear();
    MenuScene::DestroyLists(record);
    record->Release();
}

TEST_F(MenuComponents, ShutdownWithdrawsTheFourListsAndEveryRequestOfTheComponent)
{
    MainMenuSystem mainMenus(nullptr);
    ASSERT_EQ(MainMenuSystem::Instance(), &mainMenus);
    MenuComponent* component = WithLists(scene_.Component(page_, "Panel"));
    MenuComponent* other = WithLists(scene_.Component(page_, "Other"));
    korvex::overlay::BehaviourStringOverlay* caption = scene_.StringOverlay(component->node, "Caption");
    korvex::overlay::BehaviourStringOverlay* deep =
        scene_.StringOverlay(scene_.Component(component->node, "Below")->node, "Deep");
    korvex::overlay::BehaviourStringOverlay* foreign = scene_.StringOverlay(other->node, "Foreign");
    Start(component);
    Start(other);
    MenuRequestQueue& queue = mainMenus.Requests();
    for (auto* text : {caption, deep, foreign})
        ASSERT_EQ(queue.QueueLiteralText(text, u"Text", 0.5f, 0, 1, 127), 1);

    component->Activate(0);
    component->Deactivate(1);
    other->Activate(0);
    scene_.runner.Enqueue(component->SlotList(kComponentAlternateActivateSlot), component->node, nullptr);
    ASSERT_EQ(scene_.runner.RunningCount(), 3u);
    component->Shutdown();
    EXPECT_TRUE(scene_.runner.IsQueueEmpty());
    ASSERT_EQ(scene_.runner.RunningCount(), 1u);
    EXPECT_EQ(scene_.runner.RunningAt(0).list, other->SlotList(kComponentActivateSlot));

    ASSERT_EQ(queue.TextRequests().Count(), 1u) << "those of the overlays below the component go";
    EXPECT_EQ(queue.TextRequests()[0].overlay, foreign);
    ASSERT_EQ(queue.Fades().Count(), 1u);
    EXPECT_EQ(queue.Fades()[0].overlay, foreign);
}

TEST_F(MenuComponents, WithoutTheMainMenuSystemShutdownOnlyStopsTheLists)
{
    ASSERT_EQ(MainMenuSystem::Instance(), nullptr);
    MenuComponent* component = WithLists(scene_.Component(page_, "Panel"));
    Start(component);
    component->Activate(0);
    component->Shutdown();
    EXPECT_TRUE(scene_.runner.IsRunningEmpty());
}

} // namespace
