#include "framework/menu/menu_handles.h"

#include "engine/designer/action_list.h"
#include "engine/overlays/overlay_calls_stand_in.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/screen_units.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/input/cursor_regions.h"
#include "framework/input/cursors.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_user_hooks.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

namespace korvex::framework::menu {

namespace {

using korvex::framework::cursor::CCursor;
using korvex::overlay::BehaviourOverlay;

constexpr int kEaseInOut = 3;
constexpr int32_t kFeedbackHover = 1;
constexpr int32_t kFeedbackHold = 2;
constexpr int kRegionsOfNeitherKind = 2;
constexpr int kGatherByClass = 50;
constexpr float kDefaultGripRadius = 10.0f;
constexpr float kDefaultGripReturnTime = 0.25f;
template <class M>
void Post(CMessageBroadcaster* source, const M& message)
{
    if (source != nullptr)
        source->Broadcast(&message, 1);
}

} // namespace

bool HandleInputOf(int32_t index, int32_t* channel, float* value)
{
    struct Entry {
        int32_t channel;
        float value;
    };
    static constexpr Entry kTable[6] = {{0, 1.0f}, {1, 1.0f}, {2, -1.0f}, {2, 1.0f}, {3, -1.0f}, {3, 1.0f}};
    if (index >= 1 && index <= 6) {
        *channel = kTable[index - 1].channel;
        *value = kTable[index - 1].value;
        return true;
    }
    if (index >= 7 && index <= 16) {
        *channel = index - 3;
        *value = 1.0f;
        return true;
    }
    return false;
}

// ---- trigger timer ----

HandleTriggerTimer::HandleTriggerTimer(float seconds, CActionListRunner* listRunner, CMessageBroadcaster* source)
    : interval(seconds), runner(listRunner), eventSource(source)
{
    stopwatch.Start(true);
}

void HandleTriggerTimer::SetShot(CQBehaviour* shotOwner, CUser* shotUser, CQActionListEntry* shotList,
                                 int32_t shotInput, bool once)
{
    owner = shotOwner;
    user = shotUser;
    list = shotList;
    input = shotInput;
    flags = uint8_t(kArmed | (once ? kOnce : 0));
}

void HandleTriggerTimer::Arm(CQBehaviour* shotOwner, CUser* shotUser, CQActionListEntry* shotList,
                             int32_t shotInput, bool once, bool immediate)
{
    SetShot(shotOwner, shotUser, shotList, shotInput, once);
    if (immediate || ElapsedSeconds() >= interval)
        Fire();
}

void HandleTriggerTimer::Update()
{
    if (IsArmed() && ElapsedSeconds() >= interval)
        Fire();
}

void HandleTriggerTimer::Stop()
{
    Disarm();
    stopwatch.Start(true);
}

void HandleTriggerTimer::Withdraw()
{
    if (list != nullptr && runner != nullptr)
        runner->Withdraw(list);
    flags = 0;
    list = nullptr;
    user = nullptr;
}

void HandleTriggerTimer::Fire()
{
    if (list != nullptr && runner != nullptr) {
        ResetActionList(list);
        runner->Enqueue(list, owner != nullptr ? owner->node : nullptr, user);
    }
    int32_t channel = 0;
    float value = 0.0f;
    if (HandleInputOf(input, &channel, &value))
        Post(eventSource, MenuInputMessage(user, channel, value, 1));
    Post(eventSource, HandleTriggeredMessage(owner));
    stopwatch.Start(true);
    if ((flags & kOnce) != 0)
        Disarm();
}

// ---- handle base ----

MenuComponent_Handle::MenuComponent_Handle(CQWorldNode* owner) : MenuComponent(owner) {}

MenuComponent_Handle::~MenuComponent_Handle()
{
    DeleteTimer(timer);
    if (listener != nullptr) {
        if (eventSource != nullptr)
            eventSource->RemoveListener(listener);
        if (servicesSource_ != nullptr && servicesSource_ == GetFrameworkEventSource(EventSourceOnline))
            servicesSource_->RemoveListener(listener);
        DeleteFromFrameworkHeap(listener);
    }
    handleState = 0;
    status = 0;
}

uint32_t MenuComponent_Handle::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuComponent_Handle::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuComponent::IsA(typeId);
}

HandleTriggerTimer* MenuComponent_Handle::NewTimer(float seconds)
{
    return NewInFrameworkHeap<HandleTriggerTimer>(heapId_, seconds, runner, eventSource);
}

void MenuComponent_Handle::DeleteTimer(HandleTriggerTimer*& held)
{
    DeleteFromFrameworkHeap(held);
}

void MenuComponent_Handle::Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
                                int32_t heapId)
{
    MenuComponent::Init(system, listRunner, source, heapId);
    heapId_ = heapId;
    CQEntityClass* data = Data();
    CQWorldNode* gripNode = FindNodeInSubtree(nullptr, node, kHandleGripClass, 0, 1);
    nodeName = node != nullptr ? node->NameHash() : 0;
    linkedItem = NodeMenuItem(ResolveFrameworkNodeField(data, kHandleLinkedItemKey, node));
    page_ = FindOwningMenuPage(this);
    UpdateNodeTransform();
    GetScreenPosition(homeScreen);
    grip = gripNode != nullptr ? korvex::overlay::NodeOverlay(gripNode) : nullptr;
    gripData = gripNode != nullptr ? gripNode->EntityInstance() : nullptr;
    gripRadius_ = FrameworkFieldOr<float>(gripData, kGripRadiusKey, kDefaultGripRadius);
    gripReturnTime_ = FrameworkFieldOr<float>(gripData, kGripReturnTimeKey, kDefaultGripReturnTime);
    delayTrigger_ = FrameworkFieldOr<uint8_t>(data, kHandleDelayTriggerKey, 0) != 0;
    gripJumped_ = false;
    contextTaken_ = false;
    if (grip != nullptr) {
        grip->UpdateNodeTransform();
        grip->GetScreenPosition(gripRestScreen);
        gripRestLocal[0] = grip->channels.channel[kOverlayPositionX].value;
        gripRestLocal[1] = grip->channels.channel[kOverlayPositionY].value;
    } else if (!warnedNoGrip_) {
        // Every operation moves the grip: without one the handle stays disabled.
        warnedNoGrip_ = true;
        bkMessage("MenuComponent_Handle::Init: no grip below the handle node; it stays disabled\n");
    }
    if (cursorRegions == nullptr && node != nullptr) {
        cursorRegions = new CursorRegionSet(heapId);
        GatheredNodes items;
        GatherNodes(&items, nullptr, nullptr, node, kMenuItemClass, kGatherByClass);
        cursorRegions->BuildFromNode(node, kRegionsOfNeitherKind, items.nodes, items.count);
        // Placed now, so that the first frame's cursors meet them where they are.
        cursorRegions->Update();
    }
    if (timer == nullptr)
        timer = NewTimer(FrameworkFieldOr<float>(data, kHandleTriggerIntervalKey, 0.5f));
    if (listener == nullptr) {
        listener = NewInFrameworkHeap<CMessageDispatcher>(heapId, kListenerHandlers, GetFrameworkAllocParams(heapId), 0);
        if (listener != nullptr) {
            if (eventSource != nullptr)
                eventSource->AddListener(listener, 0);
            servicesSource_ = GetFrameworkEventSource(EventSourceOnline);
            if (servicesSource_ != nullptr)
                servicesSource_->AddListener(listener, 0);
        }
    }
}

void MenuComponent_Handle::Shutdown()
{
    MenuComponent::Shutdown();
    if (listener != nullptr) {
        if (eventSource != nullptr)
            eventSource->RemoveListener(listener);
        if (servicesSource_ != nullptr && servicesSource_ == GetFrameworkEventSource(EventSourceOnline))
            servicesSource_->RemoveListener(listener);
        servicesSource_ = nullptr;
        DeleteFromFrameworkHeap(listener);
    }
}

void MenuComponent_Handle::StopActionLists(CActionListRunner* releaser)
{
    MenuComponent::StopActionLists(releaser);
    if (releaser != nullptr)
        for (uint32_t i = 0; i < kHandleListCount; ++i)
            if (CQActionListEntry* list = HandleListOf(HandleList(i)))
                releaser->Withdraw(list);
    if (timer != nullptr)
        timer->Withdraw();
    WithdrawShots();
}

void MenuComponent_Handle::WithdrawShots() {}

CQActionListEntry* MenuComponent_Handle::HandleListOf(HandleList which) const
{
    return FrameworkFieldOr<CQActionListEntry*>(Data(), kHandleListKeys[uint32_t(which)], nullptr);
}

int MenuComponent_Handle::RunHandleList(HandleList which, bool withBehaviour)
{
    if (runner == nullptr)
        return 0;
    const CQFrameworkActionContext context(runner, nullptr, node, withBehaviour ? this : nullptr, nullptr);
    return runner->Run(HandleListOf(which), context, 0);
}

void MenuComponent_Handle::GripScreen(float out[2]) const
{
    out[0] = out[1] = 0.0f;
    if (gripJumped_) {
        out[0] = gripJump_[0];
        out[1] = gripJump_[1];
    } else if (grip != nullptr) {
        grip->GetScreenPosition(out);
    }
}

void MenuComponent_Handle::TakeContextSize() const
{
    OverlayPlacement placement;
    const BehaviourOverlay* measured = grip != nullptr ? grip : this;
    contextSize_[0] = contextSize_[1] = 0.0f;
    if (GetOverlayCallsPort().GetPlacement(const_cast<BehaviourOverlay*>(measured), &placement)) {
        contextSize_[0] = float(placement.contextWidth);
        contextSize_[1] = float(placement.contextHeight);
    }
    // Display pixels to the units the overlays are placed in (their set's; none: pixels).
    const float one[2] = {1.0f, 1.0f};
    unitsPerPixel_[0] = unitsPerPixel_[1] = 1.0f;
    measured->PixelsToSetUnits(unitsPerPixel_, one);
    contextTaken_ = true;
}

void MenuComponent_Handle::TakeLocalMap()
{
    toLocalValid_ = false;
    if (grip == nullptr)
        return;
    const float origin[2] = {0.0f, 0.0f}, unitX[2] = {1.0f, 0.0f}, unitY[2] = {0.0f, 1.0f};
    float o[2], x[2], y[2];
    grip->ScreenToLocal(o, origin);
    grip->ScreenToLocal(x, unitX);
    grip->ScreenToLocal(y, unitY);
    toLocal_[0] = x[0] - o[0];
    toLocal_[1] = y[0] - o[0];
    toLocal_[2] = o[0];
    toLocal_[3] = x[1] - o[1];
    toLocal_[4] = y[1] - o[1];
    toLocal_[5] = o[1];
    toLocalValid_ = true;
}

void MenuComponent_Handle::CursorScreenPoint(const CCursor* cursor, float out[2]) const
{
    out[0] = out[1] = 0.0f;
    if (cursor == nullptr)
        return;
    if (cursor == pointCursor_) {
        out[0] = point_[0];
        out[1] = point_[1];
        return;
    }
    if (!contextTaken_)
        TakeContextSize();
    cursor->GetPositionXY(out);
    FrameworkToScreenUnits(out, contextSize_[0], contextSize_[1]);
    out[0] *= unitsPerPixel_[0];
    out[1] *= unitsPerPixel_[1];
    pointCursor_ = cursor;
    point_[0] = out[0];
    point_[1] = out[1];
}

bool MenuComponent_Handle::IsMoving() const
{
    for (const BehaviourOverlay* at = this; at != nullptr; at = at->parent)
        for (int c = kOverlayPositionX; c <= kOverlayPositionZ; ++c)
            if (at->channels.channel[c].interpolator != kNoInterpolator)
                return true;
    return false;
}

void MenuComponent_Handle::OnSectorUpdate()
{
    MenuComponent::OnSectorUpdate();
    // The display may have changed since the last frame: taken again when next needed, but
    // kept through a hold (a hold begins by taking it).
    if (holder == nullptr)
        contextTaken_ = false;
    const bool moving = IsMoving();
    const bool wasMoving = (handleState & kMoving) != 0;
    if (moving || wasMoving) {
        UpdateNodeTransform();
        float now[2];
        GetScreenPosition(now);
        const float delta[2] = {now[0] - homeScreen[0], now[1] - homeScreen[1]};
        if (!moving) {
            gripRestScreen[0] += delta[0];
            gripRestScreen[1] += delta[1];
            homeScreen[0] = now[0];
            homeScreen[1] = now[1];
        }
        OnMoved(delta, moving);
    }
    if (moving)
        handleState |= kMoving;
    else
        handleState &= uint8_t(~kMoving);
    UpdateEnabled(true);
    if ((handleState & kResetting) != 0)
        UpdateReset();
    else if (holder != nullptr)
        UpdateHold(holder);
    // The cursors move before the next frame's test.
    pointCursor_ = nullptr;
}

void MenuComponent_Handle::UpdateEnabled(bool checkItem)
{
    if (checkItem && linkedItem != nullptr) {
        const bool hidden = linkedItem->IsHidden();
        if (hidden != ((status & kItemHidden) != 0)) {
            status = uint8_t(hidden ? status | kItemHidden : status & ~kItemHidden);
            RunHandleList(hidden ? HandleList::ItemHidden : HandleList::ItemShown, true);
            OnItemHiddenChanged(hidden);
        }
        const bool locked = linkedItem->IsLocked();
        if (locked != ((status & kItemLocked) != 0)) {
            status = uint8_t(locked ? status | kItemLocked : status & ~kItemLocked);
            RunHandleList(locked ? HandleList::ItemLocked : HandleList::ItemUnlocked, true);
            OnItemLockedChanged(locked);
        }
    }
    const bool lockedAllowed = (status & kItemLocked) == 0 || (page_ != nullptr && page_->IsLockedSelectable());
    const bool enabled = CanWork() && (handleState & (kMoving | kResetting | kBlocked)) == 0 &&
                         (handleState & kActive) != 0 && (status & kItemHidden) == 0 && lockedAllowed;
    if (enabled != IsEnabled()) {
        OnEnabledChanged(enabled);
        status = uint8_t(enabled ? status | kEnabled : status & ~kEnabled);
    }
}

void MenuComponent_Handle::HandleCursors(CUser* user, CCursor* cursor)
{
    if ((handleState & kResetting) != 0 || cursor == nullptr)
        return;
    const bool enabled = IsEnabled();
    bool candidate = false;
    if (enabled && korvex::framework::cursor::IsSelectHeld(cursor)) {
        if ((handleState & kLocked) != 0 && lockUser != nullptr && cursor->owner == lockUser) {
            candidate = true;
        } else if (grip != nullptr) {
            float point[2];
            CursorScreenPoint(cursor, point);
            float centre[2];
            GripScreen(centre);
            const CursorRegion rect(centre, grip->height, grip->width);
            candidate = rect.TestPoint(point, 0, 0);
        }
    }
    if (cursorRegions != nullptr) {
        bool hovered = false;
        if (enabled) {
            hovered = cursorRegions->IsCursorOver(kCursorRegionSelection, cursor, 0);
            cursor->RaiseState(hovered ? kFeedbackHover : 0);
        }
        if (hovered != ((handleState & kHovered) != 0)) {
            handleState = uint8_t(hovered ? handleState | kHovered : handleState & ~kHovered);
            RunHandleList(hovered ? HandleList::HoverStart : HandleList::HoverEnd, true);
            Post(eventSource, HandleHoverMessage(this, hovered ? 1 : 0));
            OnHoverChanged(hovered);
        }
    }
    if (candidate && holder == nullptr) {
        holder = cursor;
        holderUser = GetMenuUserHooks().ValidOrNull(user);
        Grab(true, holder, false);
    } else if (!candidate && holder == cursor) {
        // Only the holder's own entry lets go: another user's cursor passing by does not.
        Grab(false, holder, false);
        holder = nullptr;
        holderUser = nullptr;
    }
    if (holder != nullptr)
        holder->RaiseState(kFeedbackHold);
}

void MenuComponent_Handle::Grab(bool grabbed, CCursor* cursor, bool instant)
{
    if (!grabbed) {
        gripJumped_ = false;
        toLocalValid_ = false;
    }
    if (!grabbed && grip != nullptr)
        grip->AlterToPositionXYZ(gripRestLocal[0], gripRestLocal[1], 0.0f, instant ? 0.0f : GripReturnTime(),
                                 kEaseInOut, 0);
    if (grabbed != ((handleState & kGrabbed) != 0)) {
        if (grabbed) {
            handleState |= kGrabbed;
            TakeLocalMap();
            TakeContextSize();
            RunHandleList(HandleList::Grab, true);
            Post(eventSource, HandleGrabMessage(this, 1));
            Post(eventSource, InputTakenMessage(1));
        } else {
            handleState &= uint8_t(~kGrabbed);
            RunHandleList(HandleList::Release, false);
            Post(eventSource, HandleGrabMessage(this, 0));
        }
    }
    if (linkedItem != nullptr)
        Post(eventSource, LinkedItemGrabMessage(holderUser, linkedItem, grabbed ? 1 : 0, 1));
    if (timer != nullptr)
        timer->Stop();
    OnGrab(grabbed, cursor);
}

void MenuComponent_Handle::Reset(bool fromAction, bool instant)
{
    RunHandleList(HandleList::Reset, true);
    handleState |= kResetting;
    handleState &= uint8_t(~(kHovered | kGrabbed));
    if (holder != nullptr || fromAction)
        Grab(false, holder, instant);
    OnReset();
    Post(eventSource, HandleResetMessage(this));
    UpdateEnabled(false);
    holder = nullptr;
    holderUser = nullptr;
    if (timer != nullptr)
        timer->Stop();
}

void MenuComponent_Handle::EndReset()
{
    handleState &= uint8_t(~kResetting);
    UpdateEnabled(false);
}

bool MenuComponent_Handle::IsGripNear(float radius) const
{
    if (grip == nullptr)
        return true;
    const float r = radius == 0.0f ? GripRadius() : radius;
    float at[2];
    GripScreen(at);
    const float dx = at[0] - gripRestScreen[0];
    const float dy = at[1] - gripRestScreen[1];
    return dx * dx + dy * dy <= r * r;
}

void MenuComponent_Handle::ReturnGrip()
{
    gripJumped_ = false;
    if (grip != nullptr)
        grip->AlterToPositionXYZ(gripRestLocal[0], gripRestLocal[1], 0.0f, GripReturnTime(), kEaseInOut, 0);
}

void MenuComponent_Handle::MoveGrip(const float point[2], float seconds, bool screen)
{
    if (grip == nullptr)
        return;
    float local[2] = {point[0], point[1]};
    if (screen && toLocalValid_) {
        local[0] = toLocal_[0] * point[0] + toLocal_[1] * point[1] + toLocal_[2];
        local[1] = toLocal_[3] * point[0] + toLocal_[4] * point[1] + toLocal_[5];
    } else if (screen) {
        grip->ScreenToLocal(local, point);
    }
    grip->AlterToPositionXYZ(local[0], local[1], 0.0f, seconds, kEaseInOut, 0);
    // A jump is where the grip is from now on; its set places the overlay at its next refresh.
    gripJumped_ = seconds <= 0.0f && screen;
    gripJump_[0] = point[0];
    gripJump_[1] = point[1];
}

void MenuComponent_Handle::PlaceGripAtRest(const float screen[2])
{
    if (grip == nullptr)
        return;
    float parentScreen[2] = {0.0f, 0.0f};
    if (grip->parent != nullptr)
        grip->parent->GetScreenPosition(parentScreen);
    grip->AlterToPosition(screen[0] - parentScreen[0], screen[1] - parentScreen[1], 0.0f, kEaseInOut, 0);
    gripRestScreen[0] = screen[0];
    gripRestScreen[1] = screen[1];
    gripJumped_ = false;
    grip->UpdateNodeTransform();
    gripRestLocal[0] = grip->channels.channel[kOverlayPositionX].value;
    gripRestLocal[1] = grip->channels.channel[kOverlayPositionY].value;
}

void MenuComponent_Handle::Activate(uint8_t flags)
{
    MenuComponent::Activate(flags);
    handleState |= kActive;
    UpdateEnabled(false);
}

void MenuComponent_Handle::Deactivate(uint8_t flags)
{
    MenuComponent::Deactivate(flags);
    handleState &= uint8_t(~kActive);
    Reset(false, false);
}

void MenuComponent_Handle::SetBlocked(int blocked)
{
    handleState = uint8_t(blocked != 0 ? handleState | kBlocked : handleState & ~kBlocked);
    UpdateEnabled(false);
}

void MenuComponent_Handle::SetUserLock(int32_t kind, const void* argument)
{
    if (kind == 0) {
        CUser* user = argument != nullptr ? *static_cast<CUser* const*>(argument) : nullptr;
        lockUser = user != nullptr ? user : GetMenuUserHooks().CurrentController();
        handleState = uint8_t(lockUser != nullptr ? handleState | kLocked : handleState & ~kLocked);
    } else if (kind == 1) {
        lockUser = nullptr;
        handleState &= uint8_t(~kLocked);
    }
}

} // namespace korvex::framework::menu
