// The pointer handles on a real menu page: a scripted cursor holds a handle by its grip, drags it
// in small steps and lets go; the hand-set clock drives the trigger timers. Covered: the handle
// input table, grabbing and releasing with their lists and messages, the linked item's lock and
// the page's leave for locked items, a slide that disables the handle and moves its rest point,
// a reset of a held handle, the trigger handle's four destinations, disabled destinations, its
// arrival and delayed shots and dwell, the analogue repeat, the fixed grip's shots, the
// free-form circle and its overlapping destinations, the slot list closing up and cloning, the
// switch flipping both ways and following its state item, and the sound refusals of designer
// data without a grip, without switch ends or without a slot destination.

#include "framework/menu/menu_handles.h"

#include "engine/designer/action_list.h"
#include "engine/overlays/overlay_calls_stand_in.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/input/cursors.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_value_items.h"
#include "framework/users/users.h"
#include "maths/animated_float.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/menu_fixture.h"
#include "support/overlay_calls_recorder.h"
#include "support/scripted_cursor.h"
#include "support/test_ticks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::overlay::BehaviourOverlay;
using test_support::MenuChannelProbe;
using test_support::MenuScene;
using test_support::ScriptedCursor;
using test_support::Tag;
using test_support::TheMenuTestLog;

constexpr int32_t kHandlesHeap = kFrameworkAllocMainMenu;
constexpr int32_t kCentredPivot = 4;
// Grips are 40 x 40: a drag step of at most 15 pixels stays on the grip.
constexpr float kGripSize = 40.0f;
constexpr float kDragStep = 15.0f;

// Tags of the lists.
constexpr int32_t kGrabTag = 1;
constexpr int32_t kReleaseTag = 2;
constexpr int32_t kResetTag = 3;
constexpr int32_t kHoverStartTag = 4;
constexpr int32_t kLockedTag = 5;
constexpr int32_t kHiddenTag = 6;
constexpr int32_t kFirstTargetTag = 10;  // destination or slot i has kFirstTargetTag + i

// Runs the overlay's tweens to their ends, as its set's refreshes would, and places it.
void Settle(BehaviourOverlay* overlay)
{
    AdvanceOverlayChannels(&overlay->channels, 10.0f);
    AdvanceOverlayChannels(&overlay->channels, 0.0f);
    overlay->UpdateNodeTransform();
}

float Channel(const BehaviourOverlay* overlay, int channel)
{
    return overlay->channels.channel[channel].value;
}

// Where the channel's running animation ends (the value at rest).
float Heading(const BehaviourOverlay* overlay, int channel)
{
    const AnimatedFloat& value = overlay->channels.channel[channel];
    if (const FloatInterpolator* move = GetFloatInterpolator(value.interpolator))
        return move->end;
    return value.value;
}

class HandlePage : public ::testing::Test {
protected:
    HandlePage()
    {
        RegisterBehaviourClass<BehaviourOverlay>(BehaviourOverlay::kClassName, 0);
        pageNode_ = scene_.Page("Page");
        page_ = new MenuPage(pageNode_);
        pageNode_->AddBehaviour(page_);
        probe_.Watch<HandleGrabMessage>("Grab");
        probe_.Watch<HandleHoverMessage>("Hover");
        probe_.Watch<HandleTriggeredMessage>("Triggered");
        probe_.Watch<HandleResetMessage>("Reset");
        probe_.Watch<InputTakenMessage>("InputTaken");
        probe_.Watch<LinkedItemGrabMessage>("LinkedGrab");
        probe_.Watch<MenuInputMessage>("Input");
        inputs_ = std::make_unique<CMessageDispatcher>(4u, GetFrameworkAllocParams(kHandlesHeap), 0);
        inputs_->AddHandler(MenuInputMessage::TypeId(), &RecordInput, this);
        scene_.eventSource.AddListener(inputs_.get(), 0);
        test_support::g_testTicks = 0;
        bSetTickSource(test_support::TestTicks, 1000);
    }
    ~HandlePage() override
    {
        if (started_) {
            page_->Exit(0);
            page_->Shutdown();
        }
        scene_.eventSource.RemoveListener(inputs_.get());
        for (const Given& given : lists_) {
            scene_.runner.Withdraw(given.list);
            DestroyActionList(given.list);
            // The field forgets it, so that nothing that reads the record later meets it.
            CQActionListEntry* none = nullptr;
            if (uint8_t* field = FindFrameworkField(given.record, given.key))
                std::memcpy(field, &none, sizeof none);
        }
        TheMenuTestLog().fires.clear();
        bSetTickSource(nullptr, 0);
    }

    static void RecordInput(const Delegate* message, void* context)
    {
        const auto* input = static_cast<const MenuInputMessage*>(message);
        static_cast<HandlePage*>(context)->pressed_.push_back({input->channel, input->value});
    }

    // A node with the designer class and a centred overlay of the size at (x, y).
    BehaviourOverlay* Overlay(CQWorldNode* parent, const char* name, float x, float y, float size,
                              const char* designerClass)
    {
        CQWorldNode* node = scene_.Node(parent, name, x, y, designerClass);
        auto* overlay = new BehaviourOverlay(node);
        // Slot clones copy it through its class.
        overlay->creationHash = HashName(BehaviourOverlay::kClassName);
        node->AddBehaviour(overlay);
        Shape(overlay, x, y, size);
        return overlay;
    }
    static void Shape(BehaviourOverlay* overlay, float x, float y, float size)
    {
        overlay->SetSize(size, size);
        overlay->SetPivot(kCentredPivot, nullptr);
        overlay->AlterToPosition(x, y, 0.0f, 0, 0);
        overlay->UpdateNodeTransform();
    }
    template <class Handle>
    Handle* MakeHandle(const char* designerClass, bool withGrip = true, const char* name = "Handle")
    {
        CQWorldNode* node = scene_.Node(pageNode_, name, 0.0f, 0.0f, designerClass);
        auto* handle = new Handle(node);
        node->AddBehaviour(handle);
        Shape(handle, 0.0f, 0.0f, 200.0f);
        if (withGrip)
            grip_ = Overlay(node, "Grip", 0.0f, 0.0f, kGripSize, "Framework_MenuComponent_Handle_Grip");
        GiveHandleList(handle, HandleList::Grab, kGrabTag);
        GiveHandleList(handle, HandleList::Release, kReleaseTag);
        GiveHandleList(handle, HandleList::Reset, kResetTag);
        return handle;
    }
    void GiveList(CQEntityClass* record, uint32_t key, int32_t tag)
    {
        CQActionListEntry* list = test_support::MakeMenuTestList({Tag(tag)});
        lists_.push_back({record, key, list});
        uint8_t* field = FindFrameworkField(record, key);
        ASSERT_NE(field, nullptr);
        std::memcpy(field, &list, sizeof list);
    }
    void GiveHandleList(MenuComponent_Handle* handle, HandleList which, int32_t tag)
    {
        GiveList(handle->node->EntityInstance(), kHandleListKeys[uint32_t(which)], tag);
    }
    // A trigger destination below the parent at (x, y) whose list fires the tag.
    BehaviourOverlay* Destination(CQWorldNode* parent, const char* name, float x, float y, int32_t tag,
                                  const char* designerClass = "Framework_MenuComponent_Handle_TriggerDestination")
    {
        BehaviourOverlay* destination = Overlay(parent, name, x, y, 10.0f, designerClass);
        GiveList(destination->node->EntityInstance(), kTriggerListKey, tag);
        return destination;
    }
    // The page collects, starts and enters with its handles.
    void Start()
    {
        page_->Notify(nullptr, 0);
        page_->Init(nullptr, &scene_.runner, &scene_.eventSource, nullptr, kHandlesHeap);
        page_->ApplyDefaults(nullptr);
        page_->Enter(0);
        started_ = true;
    }
    // One frame: the cursor to the handle, its sector update, the runner.
    void Frame(MenuComponent_Handle* handle)
    {
        handle->HandleCursors(nullptr, &cursor_);
        handle->OnSectorUpdate();
        scene_.Frame();
    }
    // Puts the cursor over the point of the page's overlays' units (the cursor takes display
    // pixels, which the page's set scales its units to).
    void Aim(MenuComponent_Handle* handle, float x, float y)
    {
        cursor_.AimAt(handle, x, y);
        aimed_[0] = x;
        aimed_[1] = y;
    }
    void Press(MenuComponent_Handle* handle, float x, float y)
    {
        Aim(handle, x, y);
        cursor_.held = true;
        Frame(handle);
    }
    // Moves the held cursor there in steps that stay on the grip, a frame each.
    void DragTo(MenuComponent_Handle* handle, float x, float y)
    {
        const float fromX = aimed_[0];
        const float fromY = aimed_[1];
        const float length = std::hypot(x - fromX, y - fromY);
        const int steps = int(std::ceil(length / kDragStep));
        for (int i = 1; i <= steps; ++i) {
            const float t = float(i) / float(steps);
            Aim(handle, fromX + (x - fromX) * t, fromY + (y - fromY) * t);
            Frame(handle);
        }
    }
    void Release(MenuComponent_Handle* handle)
    {
        cursor_.held = false;
        Frame(handle);
    }
    void Wait(MenuComponent_Handle* handle, uint64_t ms)
    {
        test_support::g_testTicks += ms;
        Frame(handle);
    }
    // The tags that ran, once the queue has emptied.
    std::vector<int32_t> Fired()
    {
        for (int i = 0; i < 64 && !scene_.runner.IsQueueEmpty(); ++i)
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
    static float GripX(const MenuComponent_Handle* handle) { return Channel(handle->grip, kOverlayPositionX); }
    static float GripY(const MenuComponent_Handle* handle) { return Channel(handle->grip, kOverlayPositionY); }

    MenuScene scene_;
    MenuChannelProbe probe_{&scene_.eventSource};
    std::unique_ptr<CMessageDispatcher> inputs_;
    CQWorldNode* pageNode_ = nullptr;
    MenuPage* page_ = nullptr;
    BehaviourOverlay* grip_ = nullptr;
    ScriptedCursor cursor_;
    float aimed_[2] = {};
    struct Given {
        CQEntityClass* record;
        uint32_t key;
        CQActionListEntry* list;
    };
    std::vector<Given> lists_;
    std::vector<std::pair<int32_t, float>> pressed_;
    bool started_ = false;
};

// ---- the input table ----

struct HandleInputCase {
    const char* name;
    int32_t index;
    bool presses;
    int32_t channel;
    float value;
};

void PrintTo(const HandleInputCase& c, std::ostream* os) { *os << c.name; }

const HandleInputCase kHandleInputCases[] = {
    {"NoneAtZero", 0, false, 0, 0.0f},         {"AcceptUp", 1, true, 0, 1.0f},
    {"BackUp", 2, true, 1, 1.0f},              {"VerticalDown", 3, true, 2, -1.0f},
    {"VerticalUp", 4, true, 2, 1.0f},          {"HorizontalLeft", 5, true, 3, -1.0f},
    {"HorizontalRight", 6, true, 3, 1.0f},     {"FirstButton", 7, true, 4, 1.0f},
    {"LastButton", 16, true, 13, 1.0f},        {"PastTheTable", 17, false, 0, 0.0f},
    {"Negative", -1, false, 0, 0.0f},
};

class HandleInputTable : public ::testing::TestWithParam<HandleInputCase> {};

TEST_P(HandleInputTable, GivesTheChannelAndValueOfEachIndex)
{
    const HandleInputCase& c = GetParam();
    int32_t channel = -7;
    float value = -7.0f;
    EXPECT_EQ(HandleInputOf(c.index, &channel, &value), c.presses);
    if (c.presses) {
        EXPECT_EQ(channel, c.channel);
        EXPECT_EQ(value, c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(Indices, HandleInputTable, ::testing::ValuesIn(kHandleInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the handle base, through the fixed grip ----

TEST_F(HandlePage, AHeldCursorOnTheGripGrabsAndLettingGoReleases)
{
    auto* handle = MakeHandle<MenuComponent_FixedGripHandle>("Framework_MenuComponent_FixedGripHandle");
    Start();
    ASSERT_TRUE(handle->IsEnabled());
    Posted();

    Aim(handle, 60.0f, 0.0f);  // beside the grip
    cursor_.held = true;
    Frame(handle);
    EXPECT_FALSE(handle->IsHeld());
    EXPECT_TRUE(Fired().empty());

    Press(handle, 19.0f, -19.0f);  // inside the 40 x 40 grip, near a corner
    EXPECT_TRUE(handle->IsHeld());
    EXPECT_EQ(cursor_.state, 2) << "a holding cursor shows the hold feedback";
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kGrabTag}));
    EXPECT_EQ(Posted(), (std::vector<std::string>{"Grab", "InputTaken", "Triggered"}));

    Release(handle);
    EXPECT_FALSE(handle->IsHeld());
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kReleaseTag}));
    EXPECT_EQ(Posted(), (std::vector<std::string>{"Grab"}));
}

TEST_F(HandlePage, ACursorThatDoesNotHoldSelectNeverGrabs)
{
    auto* handle = MakeHandle<MenuComponent_FixedGripHandle>("Framework_MenuComponent_FixedGripHandle");
    Start();
    Aim(handle, 0.0f, 0.0f);
    cursor_.held = false;
    Frame(handle);
    EXPECT_FALSE(handle->IsHeld());
    EXPECT_TRUE(Fired().empty());
}

struct LockCase {
    const char* name;
    bool locked;
    bool pageKeepsLockedSelectable;
    bool enabled;
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

const LockCase kLockCases[] = {
    {"FreeItem", false, false, true},
    {"LockedItem", true, false, false},
    {"LockedItemOnAPageThatKeepsItSelectable", true, true, true},
};

class HandleLinkedItemLock : public HandlePage, public ::testing::WithParamInterface<LockCase> {};

TEST_P(HandleLinkedItemLock, DisablesTheHandleUnlessThePageLetsLockedItemsBeSelected)
{
    const LockCase& c = GetParam();
    MenuItem* item = scene_.Item(pageNode_, "Linked", 300.0f, 0.0f);
    auto* handle = MakeHandle<MenuComponent_FixedGripHandle>("Framework_MenuComponent_FixedGripHandle");
    MenuScene::SetNode(handle->node->EntityInstance(), kHandleLinkedItemKey, item->node);
    GiveHandleList(handle, HandleList::ItemLocked, kLockedTag);
    MenuScene::Set<uint8_t>(pageNode_->EntityInstance(), kPageItemsKeepLockedSelectableKey,
                            c.pageKeepsLockedSelectable ? 1 : 0);
    Start();
    Fired();
    item->SetLockedState(c.locked ? 1 : 0);
    Frame(handle);
    EXPECT_EQ(handle->IsEnabled(), c.enabled);
    EXPECT_EQ(Fired(), c.locked ? std::vector<int32_t>{kLockedTag} : std::vector<int32_t>{});
    Press(handle, 0.0f, 0.0f);
    EXPECT_EQ(handle->IsHeld(), c.enabled);
}

INSTANTIATE_TEST_SUITE_P(Locks, HandleLinkedItemLock, ::testing::ValuesIn(kLockCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandlePage, ALinkedItemThatHidesReleasesTheHeldHandleOnTheNextCursorUpdate)
{
    MenuItem* item = scene_.Item(pageNode_, "Linked", 300.0f, 0.0f);
    auto* handle = MakeHandle<MenuComponent_FixedGripHandle>("Framework_MenuComponent_FixedGripHandle");
    MenuScene::SetNode(handle->node->EntityInstance(), kHandleLinkedItemKey, item->node);
    GiveHandleList(handle, HandleList::ItemHidden, kHiddenTag);
    Start();
    Press(handle, 0.0f, 0.0f);
    ASSERT_TRUE(handle->IsHeld());
    Fired();
    Posted();
    item->SetHidden(1);
    handle->OnSectorUpdate();
    EXPECT_FALSE(handle->IsEnabled());
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kHiddenTag}));
    Frame(handle);
    EXPECT_FALSE(handle->IsHeld());
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kReleaseTag}));
    EXPECT_EQ(Posted(), (std::vector<std::string>{"Grab", "LinkedGrab"}));
}

TEST_F(HandlePage, ASlideDisablesTheHandleAndMovesTheGripsRestPointByItsDisplacement)
{
    auto* handle = MakeHandle<MenuComponent_FixedGripHandle>("Framework_MenuComponent_FixedGripHandle");
    Start();
    const float restBefore[2] = {handle->gripRestScreen[0], handle->gripRestScreen[1]};
    handle->AlterToPosition(50.0f, -30.0f, 1.0f, 0, 0);
    handle->OnSectorUpdate();
    EXPECT_FALSE(handle->IsEnabled());
    Press(handle, 0.0f, 0.0f);
    EXPECT_FALSE(handle->IsHeld()) << "no grab during the slide";

    Settle(handle);
    handle->OnSectorUpdate();
    EXPECT_TRUE(handle->IsEnabled());
    EXPECT_FLOAT_EQ(handle->gripRestScreen[0], restBefore[0] + 50.0f);
    EXPECT_FLOAT_EQ(handle->gripRestScreen[1], restBefore[1] - 30.0f);
}

TEST_F(HandlePage, ResettingAHeldHandleRunsTheResetListButNoReleaseList)
{
    auto* handle = MakeHandle<MenuComponent_TriggerHandle>("Framework_MenuComponent_TriggerHandle");
    Destination(handle->node, "Right", 100.0f, 0.0f, kFirstTargetTag);
    Start();
    Press(handle, 0.0f, 0.0f);
    DragTo(handle, 60.0f, 0.0f);
    ASSERT_TRUE(handle->IsHeld());
    ASSERT_NEAR(GripX(handle), 60.0f, 0.01f);
    Fired();
    Posted();

    handle->Reset(false, false);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kResetTag}));
    EXPECT_EQ(Posted(), (std::vector<std::string>{"Reset"}));
    EXPECT_FALSE(handle->IsHeld());
    EXPECT_FALSE(handle->IsEnabled()) << "disabled until the grip is back";
    EXPECT_FLOAT_EQ(Heading(handle->grip, kOverlayPositionX), 0.0f) << "the grip heads home";

    Frame(handle);  // still away: still resetting, and the held cursor grabs nothing
    EXPECT_FALSE(handle->IsHeld());
    Settle(handle->grip);
    Frame(handle);
    EXPECT_TRUE(handle->IsEnabled());
}

TEST_F(HandlePage, ACursorOverTheSelectionRegionHoversWithFeedbackOne)
{
    test_support::RecordingOverlayCalls calls;
    auto* handle = MakeHandle<MenuComponent_FixedGripHandle>("Framework_MenuComponent_FixedGripHandle");
    GiveHandleList(handle, HandleList::HoverStart, kHoverStartTag);
    BehaviourOverlay* region =
        Overlay(handle->node, "Region", 100.0f, 0.0f, 20.0f, "Framework_Cursor_SelectionRegion");
    OverlayPlacement placement;
    placement.width = 20.0f;
    placement.height = 20.0f;
    placement.pivotX = 0.5f;
    placement.pivotY = 0.5f;
    placement.x = 100.0f;  // display pixels, as the regions read them
    calls.placements[region] = placement;
    Start();
    Posted();
    cursor_.MoveTo(105.0f, 5.0f);
    cursor_.held = false;
    Frame(handle);
    EXPECT_EQ(cursor_.state, 1);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kHoverStartTag}));
    EXPECT_EQ(Posted(), (std::vector<std::string>{"Hover"}));
    Frame(handle);  // still over it: nothing new
    EXPECT_TRUE(Fired().empty());
    EXPECT_TRUE(Posted().empty());
    cursor_.MoveTo(300.0f, 5.0f);
    Frame(handle);
    EXPECT_EQ(Posted(), (std::vector<std::string>{"Hover"})) << "the hover ends";
    EXPECT_FALSE(handle->handleState & MenuComponent_Handle::kHovered);
}

TEST_F(HandlePage, AHandleLockedToAUserTakesThatUsersCursorAnywhere)
{
    auto* handle = MakeHandle<MenuComponent_FixedGripHandle>("Framework_MenuComponent_FixedGripHandle");
    Start();
    korvex::framework::user::CUserLocal user;
    cursor_.owner = &user;
    CUser* lockTo = &user;
    handle->SetUserLock(0, &lockTo);
    Press(handle, 300.0f, 200.0f);  // far from the grip
    EXPECT_TRUE(handle->IsHeld());
    Release(handle);
    handle->SetUserLock(1, nullptr);
    Press(handle, 300.0f, 200.0f);
    EXPECT_FALSE(handle->IsHeld());
    cursor_.owner = nullptr;
}

// ---- the trigger handle ----

TEST_F(HandlePage, AHandleAwayFromTheCentreMovesItsGripInItsOwnSpace)
{
    auto* handle = MakeHandle<MenuComponent_TriggerHandle>("Framework_MenuComponent_TriggerHandle");
    Shape(handle, 200.0f, 100.0f, 200.0f);
    Destination(handle->node, "Right", 100.0f, 0.0f, kFirstTargetTag);  // (300, 100) on screen
    Start();
    EXPECT_FLOAT_EQ(handle->gripRestScreen[0], 200.0f);
    EXPECT_FLOAT_EQ(handle->gripRestScreen[1], 100.0f);
    Press(handle, 200.0f, 100.0f);
    ASSERT_TRUE(handle->IsHeld());
    DragTo(handle, 300.0f, 100.0f);
    EXPECT_NEAR(GripX(handle), 100.0f, 0.01f) << "the grip's own channel is in the handle's space";
    float screen[2];
    handle->GripScreen(screen);
    EXPECT_NEAR(screen[0], 300.0f, 0.01f);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kGrabTag, kFirstTargetTag}));
}

TEST_F(HandlePage, AFifthDestinationIsNeverUsed)
{
    auto* handle = MakeHandle<MenuComponent_TriggerHandle>("Framework_MenuComponent_TriggerHandle");
    Destination(handle->node, "D0", 100.0f, 0.0f, kFirstTargetTag);
    Destination(handle->node, "D1", -100.0f, 0.0f, kFirstTargetTag + 1);
    Destination(handle->node, "D2", 0.0f, 100.0f, kFirstTargetTag + 2);
    Destination(handle->node, "D3", 0.0f, -100.0f, kFirstTargetTag + 3);
    Destination(handle->node, "D4", 70.0f, 70.0f, kFirstTargetTag + 4);
    Start();
    EXPECT_EQ(handle->destinations.Count(), 4u);
    Press(handle, 5.0f, 5.0f);  // nearest the fifth, which does not count: the first of the equals wins
    ASSERT_NE(handle->current, nullptr);
    EXPECT_EQ(handle->current->overlay->node->NameHash(), HashName("D0"));
}

TEST_F(HandlePage, WithEveryDestinationDisabledTheGripStaysPut)
{
    auto* handle = MakeHandle<MenuComponent_TriggerHandle>("Framework_MenuComponent_TriggerHandle");
    for (const char* name : {"A", "B"}) {
        BehaviourOverlay* d = Destination(handle->node, name, name[0] == 'A' ? 100.0f : -100.0f, 0.0f,
                                          kFirstTargetTag);
        MenuScene::Set<uint8_t>(d->node->EntityInstance(), kDestinationEnabledKey, 0);
    }
    Start();
    Press(handle, 0.0f, 0.0f);
    DragTo(handle, 15.0f, 0.0f);
    EXPECT_TRUE(handle->IsHeld());
    EXPECT_EQ(handle->current, nullptr);
    EXPECT_FLOAT_EQ(GripX(handle), 0.0f);
    EXPECT_TRUE(Fired() == std::vector<int32_t>({kGrabTag}));
}

TEST_F(HandlePage, ADisabledDestinationIsHiddenAtStartAndShownWhenEnabled)
{
    auto* handle = MakeHandle<MenuComponent_TriggerHandle>("Framework_MenuComponent_TriggerHandle");
    BehaviourOverlay* d = Destination(handle->node, "Off", 100.0f, 0.0f, kFirstTargetTag);
    MenuScene::Set<uint8_t>(d->node->EntityInstance(), kDestinationEnabledKey, 0);
    Start();
    EXPECT_EQ(d->node->Flags() & kNodeShown, 0u);
    EXPECT_FALSE(handle->IsTriggerEnabled(d));
    handle->EnableTrigger(d, true);
    EXPECT_NE(d->node->Flags() & kNodeShown, 0u);
    EXPECT_TRUE(handle->IsTriggerEnabled(d));
}

TEST_F(HandlePage, ArrivalFiresTheDestinationOnceOnTheFrameItIsReached)
{
    auto* handle = MakeHandle<MenuComponent_TriggerHandle>("Framework_MenuComponent_TriggerHandle");
    BehaviourOverlay* d = Destination(handle->node, "Right", 100.0f, 0.0f, kFirstTargetTag);
    MenuScene::Set<int32_t>(d->node->EntityInstance(), kTriggerInputKey, 6);
    Start();
    Press(handle, 0.0f, 0.0f);
    DragTo(handle, 90.0f, 5.0f);  // off the line: the grip keeps to the segment
    EXPECT_NEAR(GripY(handle), 0.0f, 0.001f);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kGrabTag}));
    DragTo(handle, 100.0f, 0.0f);
    EXPECT_NEAR(handle->progress, 1.0f, 0.001f);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kFirstTargetTag}));
    EXPECT_EQ(pressed_, (std::vector<std::pair<int32_t, float>>{{3, 1.0f}}));
    Wait(handle, 2000);  // TriggerOnce: no repeat while it stays
    EXPECT_TRUE(Fired().empty());
    DragTo(handle, 80.0f, 0.0f);  // leaving re-arms the arrival
    DragTo(handle, 100.0f, 0.0f);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kFirstTargetTag}));
}

struct DelayCase {
    const char* name;
    uint64_t stayMs;
    bool leaveFirst;
    bool fires;
};

void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.name; }

const DelayCase kDelayCases[] = {
    {"NotBeforeTheInterval", 400, false, false},
    {"AfterTheInterval", 500, false, true},
    {"LeavingDisarms", 600, true, false},
};

class HandleDelayedTrigger : public HandlePage, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(HandleDelayedTrigger, FiresOnlyAfterTheIntervalAndOnlyIfTheGripStays)
{
    const DelayCase& c = GetParam();
    auto* handle = MakeHandle<MenuComponent_TriggerHandle>("Framework_MenuComponent_TriggerHandle");
    Destination(handle->node, "Right", 100.0f, 0.0f, kFirstTargetTag);
    MenuScene::Set<uint8_t>(handle->node->EntityInstance(), kHandleDelayTriggerKey, 1);
    Start();
    Press(handle, 0.0f, 0.0f);
    DragTo(handle, 100.0f, 0.0f);
    Fired();
    EXPECT_TRUE(Fired().empty()) << "nothing on the arrival frame";
    if (c.leaveFirst)
        DragTo(handle, 85.0f, 0.0f);
    Wait(handle, c.stayMs);
    EXPECT_EQ(Fired(), c.fires ? std::vector<int32_t>{kFirstTargetTag} : std::vector<int32_t>{});
}

INSTANTIATE_TEST_SUITE_P(Delays, HandleDelayedTrigger, ::testing::ValuesIn(kDelayCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandlePage, DwellingAtRestFiresTheFirstDestinationWhenTheDwellNodeDoesNotResolve)
{
    auto* handle = MakeHandle<MenuComponent_TriggerHandle>("Framework_MenuComponent_TriggerHandle");
    Destination(handle->node, "First", 100.0f, 0.0f, kFirstTargetTag);
    Destination(handle->node, "Second", -100.0f, 0.0f, kFirstTargetTag + 1);
    CQEntityClass* data = handle->node->EntityInstance();
    MenuScene::Set<uint8_t>(data, kDwellEnabledKey, 1);
    MenuScene::SetNode(data, kDwellDestinationKey, pageNode_);  // names no destination
    Start();
    ASSERT_NE(handle->dwellTarget, nullptr);
    EXPECT_EQ(handle->dwellTarget, &handle->destinations.At(0));
    Press(handle, 3.0f, 0.0f);
    Fired();
    Wait(handle, 1000);
    EXPECT_NEAR(handle->progress, 0.5f, 0.01f);
    EXPECT_TRUE(Fired().empty());
    Wait(handle, 1000);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kFirstTargetTag}));
}

// Kinds 2 and 3 of the user lock from outside (a pad steering a handle locked to its user): a
// trigger handle locked to the cursor's user, up and down destinations 100 away, pressed just
// below its rest point (nearer the lower one) and dragged to (0, dragY).
struct SteerCase {
    const char* name;
    struct Call {
        int32_t kind;
        const char* word;  // null for a zero word
    };
    std::vector<Call> calls;  // before the press
    float dragY;
    std::vector<int32_t> fired;  // after the grab's
    bool chosenFromOutside;
    const char* current;  // the destination steered to at the end, null for none
    float gripY;
};

void PrintTo(const SteerCase& c, std::ostream* os) { *os << c.name; }

const SteerCase kSteerCases[] = {
    {"WithoutACallTheCursorChooses", {}, -100.0f, {kFirstTargetTag + 1}, false, "Down", -100.0f},
    {"ANamedDestinationIsKeptWhereverTheCursorGoes", {{2, "Up"}}, -100.0f, {}, true, "Up", 0.0f},
    {"TheNamedDestinationFiresWhenReached", {{2, "Up"}}, 100.0f, {kFirstTargetTag}, true, "Up", 100.0f},
    {"KindThreeGivesTheChoiceBackToTheCursor", {{2, "Up"}, {3, "Up"}}, -100.0f, {kFirstTargetTag + 1}, false,
     "Down", -100.0f},
    {"KindTwoWithAZeroWordChangesNothing", {{2, nullptr}}, -100.0f, {kFirstTargetTag + 1}, false, "Down",
     -100.0f},
    {"KindThreeWithAZeroWordChangesNothing", {{2, "Up"}, {3, nullptr}}, -100.0f, {}, true, "Up", 0.0f},
    {"ANameOfNoDestinationKeepsTheGripAtRest", {{2, "Nowhere"}}, 100.0f, {}, true, nullptr, 0.0f},
};

class HandleSteeredFromOutside : public HandlePage, public ::testing::WithParamInterface<SteerCase> {};

TEST_P(HandleSteeredFromOutside, TakesTheDestinationItIsGiven)
{
    const SteerCase& c = GetParam();
    auto* handle = MakeHandle<MenuComponent_TriggerHandle>("Framework_MenuComponent_TriggerHandle");
    Destination(handle->node, "Up", 0.0f, 100.0f, kFirstTargetTag);
    Destination(handle->node, "Down", 0.0f, -100.0f, kFirstTargetTag + 1);
    Start();
    korvex::framework::user::CUserLocal user;
    cursor_.owner = &user;
    CUser* lockTo = &user;
    handle->SetUserLock(0, &lockTo);
    for (const SteerCase::Call& call : c.calls) {
        const uint32_t word = call.word != nullptr ? HashName(call.word) : 0u;
        handle->SetUserLock(call.kind, &word);
    }
    EXPECT_EQ((handle->triggerFlags & MenuComponent_TriggerHandle::kChosenFromOutside) != 0, c.chosenFromOutside);
    Press(handle, 0.0f, -5.0f);
    ASSERT_TRUE(handle->IsHeld());
    DragTo(handle, 0.0f, c.dragY);
    std::vector<int32_t> expected{kGrabTag};
    expected.insert(expected.end(), c.fired.begin(), c.fired.end());
    EXPECT_EQ(Fired(), expected);
    EXPECT_NEAR(GripY(handle), c.gripY, 0.01f);
    const uint32_t currentName = handle->current != nullptr ? handle->current->overlay->node->NameHash() : 0u;
    EXPECT_EQ(currentName, c.current != nullptr ? HashName(c.current) : 0u);
    Release(handle);
    handle->SetUserLock(1, nullptr);
    cursor_.owner = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Calls, HandleSteeredFromOutside, ::testing::ValuesIn(kSteerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Kind 3 while held: the grip of a handle locked to a user jumps back to its rest point at once
// and stays there; an unlocked one is left where it is.
class HandleLetGoFromOutside : public HandlePage, public ::testing::WithParamInterface<bool> {};

TEST_P(HandleLetGoFromOutside, PutsALockedGripBackAtRest)
{
    const bool locked = GetParam();
    auto* handle = MakeHandle<MenuComponent_TriggerHandle>("Framework_MenuComponent_TriggerHandle");
    Destination(handle->node, "Down", 0.0f, -100.0f, kFirstTargetTag);
    Start();
    korvex::framework::user::CUserLocal user;
    cursor_.owner = &user;
    CUser* lockTo = &user;
    if (locked)
        handle->SetUserLock(0, &lockTo);
    Press(handle, 0.0f, -5.0f);
    DragTo(handle, 0.0f, -15.0f);  // still on the grip
    ASSERT_TRUE(handle->IsHeld());
    ASSERT_NEAR(GripY(handle), -15.0f, 0.01f);
    const uint32_t word = 1;
    handle->SetUserLock(3, &word);
    EXPECT_EQ(handle->current, nullptr);
    EXPECT_NEAR(GripY(handle), locked ? 0.0f : -15.0f, 0.01f);
    if (locked) {
        DragTo(handle, 0.0f, -100.0f);
        EXPECT_NEAR(GripY(handle), 0.0f, 0.01f) << "no destination until the next grab";
    }
    EXPECT_EQ(Fired(), std::vector<int32_t>{kGrabTag});
    Release(handle);
    handle->SetUserLock(1, nullptr);
    cursor_.owner = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Locks, HandleLetGoFromOutside, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Locked" : "Unlocked"); });

// ---- the analogue handle ----

struct RepeatCase {
    const char* name;
    float pullX;
    float interval;  // TriggerInterval x (1 + (1 - progress) x RepeatScale), by hand
};

void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }

const RepeatCase kRepeatCases[] = {
    {"FullPull", 100.0f, 0.5f},
    {"HalfPull", 50.0f, 1.5f},
    {"QuarterPull", 25.0f, 2.0f},
};

class HandleAnalogueRepeat : public HandlePage, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(HandleAnalogueRepeat, RepeatsFasterTheFurtherTheGripIsPulled)
{
    const RepeatCase& c = GetParam();
    auto* handle = MakeHandle<MenuComponent_AnalogueHandle>("Framework_MenuComponent_AnalogueHandle");
    BehaviourOverlay* d = Destination(handle->node, "Right", 100.0f, 0.0f, kFirstTargetTag,
                                      "Framework_MenuComponent_Handle_AnalogueTrigger");
    GiveList(d->node->EntityInstance(), kRepeatListKey, kFirstTargetTag + 5);
    Start();
    Press(handle, 0.0f, 0.0f);
    DragTo(handle, c.pullX, 0.0f);
    ASSERT_NE(handle->repeatTimer, nullptr);
    EXPECT_NEAR(handle->repeatTimer->interval, c.interval, 0.001f);
    Fired();
    const uint64_t ms = uint64_t(std::lround(c.interval * 1000.0f));
    Wait(handle, ms - 20);
    EXPECT_TRUE(Fired().empty());
    Wait(handle, 40);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kFirstTargetTag + 5}));
}

INSTANTIATE_TEST_SUITE_P(Pulls, HandleAnalogueRepeat, ::testing::ValuesIn(kRepeatCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandlePage, AnAnalogueHandleWithOneDestinationRepeatsAtRestOnlyWhenAsked)
{
    for (uint8_t repeatsAtRest : {uint8_t(1), uint8_t(0)}) {
        SCOPED_TRACE(int(repeatsAtRest));
        auto* handle = MakeHandle<MenuComponent_AnalogueHandle>(
            "Framework_MenuComponent_AnalogueHandle", true, repeatsAtRest != 0 ? "Repeating" : "Quiet");
        Destination(handle->node, "Only", 100.0f, 0.0f, kFirstTargetTag);
        MenuScene::Set<uint8_t>(handle->node->EntityInstance(), kSingleDestinationRepeatsAtRestKey, repeatsAtRest);
        handle->Init(nullptr, &scene_.runner, &scene_.eventSource, kHandlesHeap);
        handle->Activate(0);
        Press(handle, 0.0f, 0.0f);
        Fired();
        Wait(handle, 2500);  // the interval at progress 0
        EXPECT_EQ(Fired(), repeatsAtRest != 0 ? std::vector<int32_t>{kFirstTargetTag} : std::vector<int32_t>{});
        Release(handle);
        handle->Shutdown();
        Fired();
    }
}

// ---- the fixed grip ----

TEST_F(HandlePage, AFixedGripFiresOnTheGrabFrameThenEveryHalfSecondWhileHeld)
{
    auto* handle = MakeHandle<MenuComponent_FixedGripHandle>("Framework_MenuComponent_FixedGripHandle");
    GiveList(handle->node->EntityInstance(), kTriggerListKey, kFirstTargetTag);
    Start();
    Press(handle, 0.0f, 0.0f);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kGrabTag, kFirstTargetTag}));
    EXPECT_FLOAT_EQ(GripX(handle), 0.0f);
    Wait(handle, 499);
    EXPECT_TRUE(Fired().empty());
    Wait(handle, 1);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kFirstTargetTag}));
    Wait(handle, 500);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kFirstTargetTag}));
    Release(handle);
    Wait(handle, 1000);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kReleaseTag}));
}

// ---- the free-form handle ----

TEST_F(HandlePage, AFreeFormGripStaysOnItsCircleInTheCursorsDirection)
{
    auto* handle = MakeHandle<MenuComponent_FreeFormHandle>("Framework_MenuComponent_FreeFormHandle");
    BehaviourOverlay* bounds = Overlay(pageNode_, "Bounds", 0.0f, 0.0f, 100.0f, nullptr);  // radius 50
    MenuScene::SetNode(handle->node->EntityInstance(), kFreeFormBoundsKey, bounds->node);
    Start();
    EXPECT_FLOAT_EQ(handle->boundsRadius, 50.0f);
    Press(handle, 0.0f, 0.0f);
    DragTo(handle, 30.0f, 40.0f);  // 50 away: on the circle
    EXPECT_NEAR(GripX(handle), 30.0f, 0.01f);
    EXPECT_NEAR(GripY(handle), 40.0f, 0.01f);
    Aim(handle, 42.0f, 56.0f);  // 70 away in the same direction, still on the 40 x 40 grip
    Frame(handle);
    EXPECT_TRUE(handle->IsHeld());
    EXPECT_NEAR(GripX(handle), 30.0f, 0.01f);
    EXPECT_NEAR(GripY(handle), 40.0f, 0.01f);
}

TEST_F(HandlePage, AFreeFormGripWithoutBoundsFollowsAnywhere)
{
    auto* handle = MakeHandle<MenuComponent_FreeFormHandle>("Framework_MenuComponent_FreeFormHandle");
    Start();
    Press(handle, 0.0f, 0.0f);
    DragTo(handle, 300.0f, -200.0f);
    EXPECT_NEAR(GripX(handle), 300.0f, 0.01f);
    EXPECT_NEAR(GripY(handle), -200.0f, 0.01f);
    Release(handle);
    EXPECT_FLOAT_EQ(Heading(handle->grip, kOverlayPositionX), 0.0f) << "released: the grip heads home";
}

TEST_F(HandlePage, OverlappingFreeFormDestinationsFireOnceUntilTheGripLeavesThemAll)
{
    auto* handle = MakeHandle<MenuComponent_FreeFormHandle>("Framework_MenuComponent_FreeFormHandle");
    Destination(handle->node, "Near", 100.0f, 0.0f, kFirstTargetTag);
    Destination(handle->node, "Overlapping", 115.0f, 0.0f, kFirstTargetTag + 1);  // radius 10 each
    Start();
    Press(handle, 0.0f, 0.0f);
    Fired();
    DragTo(handle, 100.0f, 0.0f);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kFirstTargetTag}));
    DragTo(handle, 106.0f, 0.0f);  // on both
    DragTo(handle, 115.0f, 0.0f);  // on the second only
    EXPECT_TRUE(Fired().empty());
    DragTo(handle, 115.0f, 40.0f);  // off every destination
    DragTo(handle, 115.0f, 0.0f);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kFirstTargetTag + 1}));
}

// ---- the slot list ----

class SlotListPage : public HandlePage {
protected:
    // A slot list bound to three page items in a row 60 apart, with one destination.
    MenuComponent_SlotListHandle* MakeRow()
    {
        for (int i = 0; i < 3; ++i)
            items_[i] = scene_.Item(pageNode_, ("Item" + std::to_string(i)).c_str(), float(i) * 60.0f, -200.0f);
        auto* handle = MakeHandle<MenuComponent_SlotListHandle>("Framework_MenuComponent_SlotListHandle");
        MenuScene::Set<uint8_t>(handle->node->EntityInstance(), kSlotsFromPageItemsKey, 1);
        BehaviourOverlay* slot = Overlay(handle->node, "Slot", 0.0f, 0.0f, 10.0f, "Framework_MenuComponent_Handle_Slot");
        GiveList(slot->node->EntityInstance(), kTriggerListKey, kFirstTargetTag);
        BehaviourOverlay* goal = Destination(handle->node, "Goal", 0.0f, 100.0f, kFirstTargetTag + 9);
        MenuScene::SetNode(slot->node->EntityInstance(), kSlotDestinationNodeKey, goal->node);
        return handle;
    }
    static float X(const SlotRecord* slot) { return slot->position[0]; }

    MenuItem* items_[3] = {};
};

TEST_F(SlotListPage, SlotsFollowThePageItemsAndCloseUpWhenOneHides)
{
    MenuComponent_SlotListHandle* handle = MakeRow();
    Start();
    ASSERT_EQ(handle->SlotCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(X(handle->Slot(i)), float(i) * 60.0f, 0.01f) << i;
    EXPECT_NEAR(handle->lastPos[0], 120.0f, 0.01f);

    items_[1]->SetHidden(1);
    const MenuItemHiddenMessage hidden(items_[1]);
    scene_.eventSource.Broadcast(&hidden, 1);
    handle->OnSectorUpdate();
    EXPECT_FALSE(handle->Slot(1)->Enabled());
    EXPECT_NEAR(X(handle->Slot(2)), 60.0f, 0.01f) << "the third slot closes up";
    EXPECT_NEAR(handle->lastPos[0], 60.0f, 0.01f) << "the track ends at the last enabled slot";
}

TEST_F(SlotListPage, ClonedSlotsAreNamedFromThePatternAndEachHasItsOwnDestination)
{
    MenuComponent_SlotListHandle* handle = MakeRow();
    Start();
    ASSERT_EQ(handle->SlotCount(), 3u);
    EXPECT_EQ(handle->Slot(1)->overlay->node->NameHash(), HashName("NULL_1"));
    EXPECT_EQ(handle->Slot(2)->overlay->node->NameHash(), HashName("NULL_2"));
    ASSERT_NE(handle->Slot(1)->destination, nullptr);
    EXPECT_NE(handle->Slot(1)->destination, handle->Slot(0)->destination);
    EXPECT_NE(handle->Slot(2)->destination, handle->Slot(1)->destination);
    EXPECT_EQ(handle->Slot(2)->destination->node->NameHash(), HashName("NULL_2"));
    // Each destination sits above its own slot.
    for (uint32_t i = 0; i < 3; ++i) {
        float at[2];
        handle->Slot(i)->destination->GetScreenPosition(at);
        EXPECT_NEAR(at[0], X(handle->Slot(i)), 0.01f) << i;
        EXPECT_NEAR(at[1], 100.0f, 0.01f) << i;
    }
}

TEST_F(HandlePage, TwoSlotListsCloningTheSameNamesEachKeepTheirOwnClones)
{
    MenuComponent_SlotListHandle* lists[2] = {};
    for (int h = 0; h < 2; ++h) {
        const std::string suffix = std::to_string(h);
        lists[h] = MakeHandle<MenuComponent_SlotListHandle>("Framework_MenuComponent_SlotListHandle", true,
                                                            ("List" + suffix).c_str());
        CQEntityClass* data = lists[h]->node->EntityInstance();
        MenuScene::Set<uint8_t>(data, kAxisFromSlotsKey, 0);
        MenuScene::Set<float>(data, kAxisXKey, 50.0f);
        MenuScene::Set<float>(data, kAxisYKey, 0.0f);
        BehaviourOverlay* slot = Overlay(lists[h]->node, ("Slot" + suffix).c_str(), 0.0f, 0.0f, 10.0f,
                                         "Framework_MenuComponent_Handle_Slot");
        BehaviourOverlay* goal =
            Destination(lists[h]->node, ("Goal" + suffix).c_str(), 0.0f, 100.0f, kFirstTargetTag + h);
        MenuScene::SetNode(slot->node->EntityInstance(), kSlotDestinationNodeKey, goal->node);
    }
    Start();
    for (int h = 0; h < 2; ++h) {
        SCOPED_TRACE(h);
        ASSERT_EQ(lists[h]->SlotCount(), 3u);
        for (uint32_t i = 1; i < 3; ++i) {
            const SlotRecord* slot = lists[h]->Slot(i);
            EXPECT_EQ(slot->overlay->node->NameHash(), HashName(("NULL_" + std::to_string(i)).c_str()));
            ASSERT_NE(slot->destination, nullptr);
            EXPECT_TRUE(IsNodeDescendantOf(slot->overlay->node, lists[h]->node)) << "slot " << i;
            EXPECT_TRUE(IsNodeDescendantOf(slot->destination->node, lists[h]->node)) << "destination " << i;
        }
    }
}

TEST_F(SlotListPage, DisablingEverySlotHidesTheHandle)
{
    MenuComponent_SlotListHandle* handle = MakeRow();
    Start();
    for (MenuItem* item : items_)
        item->SetHidden(1);
    const MenuItemHiddenMessage hidden(items_[0]);
    scene_.eventSource.Broadcast(&hidden, 1);
    handle->OnSectorUpdate();
    EXPECT_EQ(handle->node->Flags() & kNodeShown, 0u);
}

TEST_F(SlotListPage, SelectingASlotFiresItsListAndADwellFiresItsDestinationAfterTwoSeconds)
{
    MenuComponent_SlotListHandle* handle = MakeRow();
    MenuScene::Set<uint8_t>(handle->node->EntityInstance(), kDwellEnabledKey, 1);
    Start();
    Press(handle, 0.0f, 0.0f);
    EXPECT_EQ(handle->CurrentIndex(), 0);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kGrabTag, kFirstTargetTag}));
    DragTo(handle, 60.0f, 0.0f);
    EXPECT_EQ(handle->CurrentIndex(), 1);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kFirstTargetTag})) << "the clone's list, once";
    Wait(handle, 1900);
    EXPECT_TRUE(Fired().empty());
    Wait(handle, 100);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kFirstTargetTag + 9}));
}

TEST_F(HandlePage, ASlotListWithoutADestinationSelectsWithoutFiringOne)
{
    auto* handle = MakeHandle<MenuComponent_SlotListHandle>("Framework_MenuComponent_SlotListHandle");
    MenuScene::Set<uint8_t>(handle->node->EntityInstance(), kDwellEnabledKey, 1);
    MenuScene::Set<uint8_t>(handle->node->EntityInstance(), kAxisFromSlotsKey, 0);
    MenuScene::Set<float>(handle->node->EntityInstance(), kAxisXKey, 50.0f);
    MenuScene::Set<float>(handle->node->EntityInstance(), kAxisYKey, 0.0f);
    BehaviourOverlay* slot = Overlay(handle->node, "Slot", 0.0f, 0.0f, 10.0f, "Framework_MenuComponent_Handle_Slot");
    GiveList(slot->node->EntityInstance(), kTriggerListKey, kFirstTargetTag);
    Start();
    ASSERT_EQ(handle->SlotCount(), 3u);  // the default count of three
    EXPECT_NEAR(handle->Slot(2)->position[0], 100.0f, 0.01f);
    Press(handle, 0.0f, 0.0f);
    DragTo(handle, 100.0f, 0.0f);
    EXPECT_EQ(handle->CurrentIndex(), 2);
    Wait(handle, 3000);
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kGrabTag, kFirstTargetTag, kFirstTargetTag, kFirstTargetTag}));
}

// Enabling and disabling a slot by its node: a slot list of three cloned slots 50 apart (no page
// items, whose visibility would decide instead), and nodes that are or are not its slots.
enum class SlotNode { Own, OwnAgain, Stranger, NotASlot, None };

struct SlotByNodeCase {
    const char* name;
    SlotNode which;
    bool enable;
    bool disableFirst;  // slot 1 disabled by index before
    bool enabled[3];
    float lastX;
};

void PrintTo(const SlotByNodeCase& c, std::ostream* os) { *os << c.name; }

const SlotByNodeCase kSlotByNodeCases[] = {
    {"ItsOwnSlotCloseUp", SlotNode::Own, false, false, {true, false, true}, 50.0f},
    {"EnablingItOpensItsPlaceAgain", SlotNode::Own, true, true, {true, true, true}, 100.0f},
    {"DisablingTheFirstSlotMovesTheNextToItsPlace", SlotNode::OwnAgain, false, false, {false, true, true}, 50.0f},
    {"ASlotOfAnotherHandleIsIgnored", SlotNode::Stranger, false, false, {true, true, true}, 100.0f},
    {"ANodeThatIsNoSlotIsIgnored", SlotNode::NotASlot, false, false, {true, true, true}, 100.0f},
    {"NoOverlayIsIgnored", SlotNode::None, false, false, {true, true, true}, 100.0f},
};

class SlotEnabledByNode : public HandlePage, public ::testing::WithParamInterface<SlotByNodeCase> {};

TEST_P(SlotEnabledByNode, ChangesOnlyTheSlotWhoseOverlayItIs)
{
    const SlotByNodeCase& c = GetParam();
    auto* handle = MakeHandle<MenuComponent_SlotListHandle>("Framework_MenuComponent_SlotListHandle");
    CQEntityClass* data = handle->node->EntityInstance();
    MenuScene::Set<uint8_t>(data, kAxisFromSlotsKey, 0);
    MenuScene::Set<float>(data, kAxisXKey, 50.0f);
    MenuScene::Set<float>(data, kAxisYKey, 0.0f);
    BehaviourOverlay* slot = Overlay(handle->node, "Slot", 0.0f, 0.0f, 10.0f, "Framework_MenuComponent_Handle_Slot");
    BehaviourOverlay* goal = Destination(handle->node, "Goal", 0.0f, 100.0f, kFirstTargetTag);
    MenuScene::SetNode(slot->node->EntityInstance(), kSlotDestinationNodeKey, goal->node);
    // A slot node on the page but in no handle.
    BehaviourOverlay* stranger =
        Overlay(pageNode_, "StraySlot", 0.0f, -200.0f, 10.0f, "Framework_MenuComponent_Handle_Slot");
    Start();
    ASSERT_EQ(handle->SlotCount(), 3u);
    ASSERT_NEAR(handle->lastPos[0], 100.0f, 0.01f);
    if (c.disableFirst) {
        handle->SetSlotEnabled(1, false);
        handle->OnSectorUpdate();
        ASSERT_NEAR(handle->lastPos[0], 50.0f, 0.01f);
    }
    BehaviourOverlay* given = nullptr;
    switch (c.which) {
    case SlotNode::Own: given = handle->Slot(1)->overlay; break;  // a clone
    case SlotNode::OwnAgain: given = slot; break;                  // the designer's own slot 0
    case SlotNode::Stranger: given = stranger; break;
    case SlotNode::NotASlot: given = goal; break;
    case SlotNode::None: break;
    }
    handle->SetSlotEnabledByNode(given, c.enable);
    handle->OnSectorUpdate();
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(handle->Slot(i)->Enabled(), c.enabled[i]) << i;
        EXPECT_EQ((handle->Slot(i)->overlay->node->Flags() & kNodeShown) != 0, c.enabled[i]) << "shown " << i;
    }
    EXPECT_NEAR(handle->lastPos[0], c.lastX, 0.01f);
    EXPECT_NE(stranger->node->Flags() & kNodeShown, 0u);
    EXPECT_EQ((goal->node->Flags() & kNodeShown) != 0, c.enabled[0]) << "slot 0's destination goes with it";
}

INSTANTIATE_TEST_SUITE_P(Nodes, SlotEnabledByNode, ::testing::ValuesIn(kSlotByNodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the switch ----

class SwitchPage : public HandlePage {
protected:
    MenuComponent_SwitchHandle* MakeSwitch(MenuItem_StateItem* item = nullptr)
    {
        auto* handle = MakeHandle<MenuComponent_SwitchHandle>("Framework_MenuComponent_SwitchHandle");
        off_ = Destination(handle->node, "Off", -50.0f, 0.0f, kFirstTargetTag);
        on_ = Destination(handle->node, "On", 50.0f, 0.0f, kFirstTargetTag + 1);
        CQEntityClass* data = handle->node->EntityInstance();
        MenuScene::SetNode(data, kSwitchOffNodeKey, off_->node);
        MenuScene::SetNode(data, kSwitchOnNodeKey, on_->node);
        if (item != nullptr)
            MenuScene::SetNode(data, kHandleLinkedItemKey, item->node);
        return handle;
    }
    MenuItem_StateItem* MakeStateItem()
    {
        CQWorldNode* node = scene_.Node(pageNode_, "Toggle", 300.0f, 0.0f, "Framework_MenuItem_StateItem");
        auto* item = new MenuItem_StateItem(node);
        MenuScene::PlaceItem(item, 300.0f, 0.0f, 100.0f, 40.0f);
        return item;
    }

    BehaviourOverlay* off_ = nullptr;
    BehaviourOverlay* on_ = nullptr;
};

TEST_F(SwitchPage, DraggedToTheFarEndAndBackItFlipsTwiceFiringBothEnds)
{
    MenuComponent_SwitchHandle* handle = MakeSwitch();
    Start();
    EXPECT_FALSE(handle->IsOn());
    EXPECT_NEAR(GripX(handle), -50.0f, 0.01f) << "the grip starts on the off end";
    Press(handle, -50.0f, 0.0f);
    Fired();
    DragTo(handle, 40.0f, 0.0f);
    EXPECT_FALSE(handle->IsOn()) << "short of the end";
    DragTo(handle, 50.0f, 0.0f);
    EXPECT_TRUE(handle->IsOn());
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kFirstTargetTag + 1}));
    DragTo(handle, -50.0f, 0.0f);
    EXPECT_FALSE(handle->IsOn());
    EXPECT_EQ(Fired(), (std::vector<int32_t>{kFirstTargetTag}));
    DragTo(handle, 10.0f, 0.0f);
    Release(handle);
    EXPECT_FLOAT_EQ(Heading(handle->grip, kOverlayPositionX), -50.0f) << "back to the end of its state";
}

TEST_F(SwitchPage, ASwitchAwayFromTheCentreFlipsAtItsEndsOnScreen)
{
    MenuComponent_SwitchHandle* handle = MakeSwitch();
    Shape(handle, 300.0f, -100.0f, 200.0f);
    Start();
    EXPECT_FLOAT_EQ(handle->gripRestScreen[0], 250.0f);
    Press(handle, 250.0f, -100.0f);
    ASSERT_TRUE(handle->IsHeld());
    DragTo(handle, 350.0f, -100.0f);
    EXPECT_TRUE(handle->IsHeld());
    EXPECT_TRUE(handle->IsOn());
    EXPECT_NEAR(GripX(handle), 50.0f, 0.01f);
    DragTo(handle, 250.0f, -100.0f);
    EXPECT_TRUE(handle->IsHeld());
    EXPECT_FALSE(handle->IsOn());
}

TEST_F(SwitchPage, FlippingPressesTheLinkedItemOnlyWhenItDiffers)
{
    MenuItem_StateItem* item = MakeStateItem();
    MenuComponent_SwitchHandle* handle = MakeSwitch(item);
    Start();
    Press(handle, -50.0f, 0.0f);
    DragTo(handle, 50.0f, 0.0f);
    EXPECT_EQ(pressed_, (std::vector<std::pair<int32_t, float>>{{4, 1.0f}}));
    pressed_.clear();
    item->SetState(true, false);  // what the press does through the input handler
    DragTo(handle, -50.0f, 0.0f);
    EXPECT_EQ(pressed_.size(), 1u);
    pressed_.clear();
    item->SetState(false, false);
    handle->OnSwitched(false);  // the item already off: no press
    EXPECT_TRUE(pressed_.empty());
}

struct FollowCase {
    const char* name;
    bool pageShown;
    bool instant;
};

void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

const FollowCase kFollowCases[] = {
    {"OnAShownPageTheGripTweens", true, false},
    {"OnAHiddenPageTheGripJumps", false, true},
};

class SwitchFollowsItsItem : public SwitchPage, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(SwitchFollowsItsItem, WithoutFiringAList)
{
    const FollowCase& c = GetParam();
    MenuItem_StateItem* item = MakeStateItem();
    MenuComponent_SwitchHandle* handle = MakeSwitch(item);
    Start();
    Fired();
    page_->SetState(c.pageShown ? 1 : 0);
    item->SetState(true, false);
    EXPECT_TRUE(handle->IsOn());
    EXPECT_TRUE(Fired() == std::vector<int32_t>({kResetTag})) << "only the reset list";
    EXPECT_TRUE(pressed_.empty());
    EXPECT_FLOAT_EQ(Heading(handle->grip, kOverlayPositionX), 50.0f);
    EXPECT_EQ(GripX(handle) == 50.0f, c.instant);
}

INSTANTIATE_TEST_SUITE_P(Pages, SwitchFollowsItsItem, ::testing::ValuesIn(kFollowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- designer data that cannot work ----

TEST_F(HandlePage, AHandleWithoutAGripStaysDisabled)
{
    auto* handle = MakeHandle<MenuComponent_TriggerHandle>("Framework_MenuComponent_TriggerHandle", false);
    Destination(handle->node, "Right", 100.0f, 0.0f, kFirstTargetTag);
    Start();
    EXPECT_FALSE(handle->IsEnabled());
    Press(handle, 0.0f, 0.0f);
    DragTo(handle, 100.0f, 0.0f);
    EXPECT_FALSE(handle->IsHeld());
    EXPECT_TRUE(Fired().empty());
}

TEST_F(SwitchPage, ASwitchWithoutBothEndsStaysDisabled)
{
    MenuComponent_SwitchHandle* handle = MakeSwitch();
    MenuScene::SetNode(handle->node->EntityInstance(), kSwitchOnNodeKey, nullptr);
    Start();
    EXPECT_FALSE(handle->HasEnds());
    EXPECT_FALSE(handle->IsEnabled());
    Press(handle, 0.0f, 0.0f);
    DragTo(handle, 15.0f, 0.0f);
    EXPECT_FALSE(handle->IsHeld());
    EXPECT_FALSE(handle->IsOn());
    EXPECT_TRUE(Fired().empty());
}

TEST_F(HandlePage, ShuttingDownWithdrawsTheShotsStillQueued)
{
    auto* handle = MakeHandle<MenuComponent_FixedGripHandle>("Framework_MenuComponent_FixedGripHandle");
    GiveList(handle->node->EntityInstance(), kTriggerListKey, kFirstTargetTag);
    Start();
    Press(handle, 0.0f, 0.0f);  // the shot joins the queue behind the grab list
    Fired();
    test_support::g_testTicks += 500;
    handle->OnSectorUpdate();  // the second shot, before the runner's frame takes it
    ASSERT_FALSE(scene_.runner.IsQueueEmpty());
    handle->Shutdown();
    EXPECT_TRUE(scene_.runner.IsQueueEmpty());
}

} // namespace
