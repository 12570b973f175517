#include "framework/menu/menu_input_router.h"

#include "engine/designer/condition_tree.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/input/controllers.h"
#include "framework/input/cursor_regions.h"
#include "framework/input/cursors.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_user_hooks.h"

#include <cmath>

namespace korvex::framework::menu {

namespace {

using korvex::framework::cursor::CCursor;
using korvex::framework::cursor::CursorList;

constexpr int32_t kNoSlot = -1;
constexpr int32_t kInputGroups = 4;

// The fields of the input block that pages and items carry after their flow words; the first
// four of each group's five flags are the restrictions the router reads.
struct ConfirmationKeys {
    uint32_t key;
    uint32_t allowed[4];  // online session, without presence, in a game, in the front end
};
constexpr ConfirmationKeys kConfirmationKeys[kInputGroups] = {
    {0xbee1064e, {0xa3073f14, 0xf94e9141, 0xdb59b314, 0x22e0ea9d}},
    {0x304ad0a2, {0x5278b598, 0x0bbdfdff, 0xa80fcb73, 0x3ff8f8a6}},
    {0xe812c3e9, {0x665a94d5, 0xeeaaabb3, 0x6d35ca61, 0xbb452edd}},
    {0x66b91505, {0x97251e59, 0x1c59c70d, 0x1e63b206, 0xa65d3ce6}},
};
struct ConditionKeys {
    uint32_t enabled;
    uint32_t condition;
    uint32_t allowed[4];
};
constexpr ConditionKeys kConditionKeys[kInputGroups] = {
    {0x3285aa34, 0xc6e96100, {0x7fda638d, 0x0085d8cc, 0xbb613312, 0x42fa2862}},
    {0x29fd53fb, 0xd94abe11, {0x62c271b6, 0x654bbe6f, 0xce673dee, 0x608b38a8}},
    {0x64e501b6, 0xc45305b5, {0xe67fa7cd, 0xa295535d, 0x5347cf72, 0x767af771}},
    {0x7f9df879, 0xdbf0daa4, {0xfb67b5f6, 0xc75b35fe, 0x2641c18e, 0x540be7bb}},
};
// The page's override flags: channels 0, 4, 5, 6, 7, 8, 9, 10, 11, 3 negative, 3 positive,
// 2 negative, 2 positive.
constexpr uint32_t kOverrideKeys[] = {0x54b4f3da, 0xf9101502, 0xf56d106f, 0x285df755, 0x2420f238,
                                      0x7f33187a, 0xc508ad6c, 0x6dc3ea3a, 0xfb9255c6, 0xab1b3174,
                                      0x67942dd9, 0x0d1bfb61, 0x2f8429d7};
constexpr int32_t kOverrideCount = int32_t(sizeof kOverrideKeys / sizeof kOverrideKeys[0]);

// The item's accept and press slots, and the page's.
constexpr int32_t kItemAcceptSlot = 0;
constexpr int32_t kItemPressSlot = 1;
constexpr int32_t kPageAcceptSlot = 8;
constexpr int32_t kPagePressSlot = 9;

// Cursor flags: pointing needs the visible bit and not bit 0.
constexpr uint8_t kCursorPointingOff = 0x1;
constexpr int32_t kCursorHoverHeld = 2;

CQEntityClass* RecordOf(CQBehaviour* target)
{
    if (target == nullptr)
        return nullptr;
    if (MenuItem* item = AsMenuItem(target))
        return item->Data();
    if (MenuPage* page = AsMenuPage(target))
        return page->Data();
    return nullptr;
}

uint8_t ByteField(CQEntityClass* record, uint32_t key, uint8_t fallback)
{
    return FrameworkFieldOr<uint8_t>(record, key, fallback);
}

bool Positive(float value)
{
    return value > 0.0f;
}

} // namespace

bool MenuInputSet::Add(const MenuInputController& controller)
{
    if (count == kCapacity)
        return false;
    controllers[count++] = controller;
    return true;
}

int32_t ItemSlotForChannel(int32_t channel, float value)
{
    switch (channel) {
    case 0:
        return kItemAcceptSlot;
    case 1:
    case 5:
        return 2;
    case 2:
        return Positive(value) ? 18 : 17;
    case 3:
        return Positive(value) ? 16 : 15;
    case 4:
        return kItemPressSlot;
    default:
        break;
    }
    if (channel >= 6 && channel <= 11)
        return 3 + (channel - 6);
    return kNoSlot;
}

int32_t PageSlotForChannel(int32_t channel, float value)
{
    switch (channel) {
    case 0:
        return kPageAcceptSlot;
    case 1:
    case 5:
        return 10;
    case 2:
        return Positive(value) ? 20 : 19;
    case 3:
        return Positive(value) ? 18 : 17;
    case 4:
        return kPagePressSlot;
    default:
        break;
    }
    if (channel >= 6 && channel <= 11)
        return 11 + (channel - 6);
    return kNoSlot;
}

int32_t OverrideIndexForChannel(int32_t channel, float value)
{
    switch (channel) {
    case 0:
        return 0;
    case 2:
        return Positive(value) ? 12 : 11;
    case 3:
        return Positive(value) ? 10 : 9;
    default:
        break;
    }
    if (channel >= 4 && channel <= 11)
        return 1 + (channel - 4);
    return -1;
}

int32_t InputGroupForChannel(int32_t channel)
{
    switch (channel) {
    case 0:
    case 4:
        return 0;
    case 1:
    case 5:
        return 1;
    case 6:
        return 2;
    case 7:
        return 3;
    default:
        return -1;
    }
}

MenuInputGroup ReadConfirmationGroup(CQBehaviour* target, int32_t group)
{
    MenuInputGroup out;
    CQEntityClass* record = RecordOf(target);
    if (record == nullptr || group < 0 || group >= kInputGroups)
        return out;
    const ConfirmationKeys& keys = kConfirmationKeys[group];
    out.confirmationKey = FrameworkFieldOr<int32_t>(record, keys.key, 0);
    out.allowedOnline = ByteField(record, keys.allowed[0], 1);
    out.allowedWithoutPresence = ByteField(record, keys.allowed[1], 1);
    out.allowedInGame = ByteField(record, keys.allowed[2], 1);
    out.allowedInFrontEnd = ByteField(record, keys.allowed[3], 1);
    return out;
}

MenuInputGroup ReadConditionGroup(CQBehaviour* target, int32_t group)
{
    MenuInputGroup out;
    CQEntityClass* record = RecordOf(target);
    if (record == nullptr || group < 0 || group >= kInputGroups)
        return out;
    const ConditionKeys& keys = kConditionKeys[group];
    out.conditionEnabled = ByteField(record, keys.enabled, 0);
    out.condition = reinterpret_cast<ConditionTreeValue*>(FindFrameworkField(record, keys.condition));
    out.allowedOnline = ByteField(record, keys.allowed[0], 1);
    out.allowedWithoutPresence = ByteField(record, keys.allowed[1], 1);
    out.allowedInGame = ByteField(record, keys.allowed[2], 1);
    out.allowedInFrontEnd = ByteField(record, keys.allowed[3], 1);
    return out;
}

bool ReadPageOverride(MenuPage* page, int32_t overrideIndex)
{
    if (page == nullptr || overrideIndex < 0 || overrideIndex >= kOverrideCount)
        return false;
    return ByteField(page->Data(), kOverrideKeys[overrideIndex], 0) == 1;
}

namespace {

// Whether one of the group's restrictions holds back its confirmation or condition now.
bool Restricted(const MenuInputGroup& group, CUser* controller)
{
    MenuUserHooks& hooks = GetMenuUserHooks();
    if (group.allowedOnline == 0 && hooks.OnlineSessionState() == 1)
        return true;
    if (group.allowedWithoutPresence == 0 && !hooks.IsPresent(controller))
        return true;
    const int32_t stage = hooks.FrameworkStage();
    if (group.allowedInGame == 0 && stage == kFrameworkStageInGame)
        return true;
    if (group.allowedInFrontEnd == 0 && stage == kFrameworkStageFrontEnd)
        return true;
    return false;
}

} // namespace

MenuInputRouter::MenuInputRouter(CMessageBroadcaster* eventSource, int32_t heapId) : eventSource_(eventSource)
{
    listener_ = new CMessageDispatcher(kHandlerCapacity, GetFrameworkAllocParams(heapId), 0);
    AddFrameworkEventListener(EventSourceDialogs, listener_, 0);
    if (eventSource_ != nullptr)
        eventSource_->AddListener(listener_, 0);
    listener_->AddHandler(MenuMoveSelectionMessage::TypeId(), &OnMoveSelection, this);
    listener_->AddHandler(MenuInputMessage::TypeId(), &OnMenuInput, this);
    listener_->AddHandler(InputTakenMessage::TypeId(), &OnInputTaken, this);
    listener_->AddHandler(MenuInputLock::TypeId(), &OnInputLock, this);
    listener_->AddHandler(MenuInputFilterMessage::TypeId(), &OnInputFilter, this);
    listener_->AddHandler(LinkedItemGrabMessage::TypeId(), &OnLinkedItemGrab, this);
    listener_->AddHandler(CloseMenusRequest::TypeId(), &OnCloseMenus, this);
    listener_->AddHandler(ConfirmationAnsweredNotice::TypeId(), &OnConfirmationAnswered, this);
    busyWatch_.Start(true);
    if (IsCursorSystemActive())
        flags_ |= kPointerAvailable;
}

MenuInputRouter::~MenuInputRouter()
{
    RemoveFrameworkEventListener(EventSourceDialogs, listener_);
    if (eventSource_ != nullptr)
        eventSource_->RemoveListener(listener_);
    delete listener_;
    listener_ = nullptr;
    grabCount_ = 0;
    ignoredCount_ = 0;
}

void MenuInputRouter::Post(const Delegate& message)
{
    if (eventSource_ != nullptr)
        eventSource_->Broadcast(&message, 1);
}

int32_t MenuInputRouter::GetState() const
{
    if (GetMenuUserHooks().IsGlobalMonitorBusy())
        return 0;
    return busyWatch_.GetElapsedSeconds() < kBusyHoldSeconds ? 1 : 0;
}

void MenuInputRouter::UpdateGate(bool transitionDone)
{
    if (GetMenuUserHooks().IsGlobalMonitorBusy())
        busyWatch_.Start(true);
    flags_ &= uint8_t(~kMayTake);
    if ((flags_ & kHandledLastFrame) != 0) {
        // Handled inputs are at least a frame apart.
        flags_ &= uint8_t(~kHandledLastFrame);
        return;
    }
    if (lockCount_ == 0 && busyWatch_.GetElapsedSeconds() >= kBusyHoldSeconds && transitionDone &&
        page_ != nullptr && page_->State() == MenuPage::kStateCurrent)
        flags_ |= kMayTake;
}

int32_t MenuInputRouter::ProcessInput(const MenuInputSet* inputs, MenuPage* page, bool transitionDone,
                                      int32_t pointerMode)
{
    page_ = page;
    int32_t result = pointerMode;
    if (pointerOverride_ != kNoMode) {
        result = pointerOverride_;
        pointerOverride_ = kNoMode;
    }
    if (inputs == nullptr || inputs->count == 0)
        return result;
    UpdateGate(transitionDone);
    if ((flags_ & kMayTake) == 0)
        return result;

    bool handled = false;
    if ((flags_ & kInjectedPending) != 0) {
        const PendingInput input = injected_;
        flags_ &= uint8_t(~kInjectedPending);
        HandleChannel(input.controller, input.channel, input.value);
        if (input.mode != kNoMode)
            result = input.mode;
        handled = true;
    }
    if (!handled && grabCount_ > 0 && page_ != nullptr) {
        HandleGrab();
        handled = true;
    }

    CursorList cursors;
    const bool pointer = (flags_ & kPointerAvailable) != 0;
    if (pointer) {
        for (uint32_t i = 0; i < inputs->count; ++i) {
            const CursorList* list = inputs->controllers[i].cursors;
            for (int32_t c = 0; list != nullptr && c < list->count; ++c) {
                bool seen = false;
                for (int32_t k = 0; k < cursors.count; ++k)
                    seen = seen || cursors.cursors[k] == list->cursors[c];
                if (!seen && list->cursors[c] != nullptr)
                    cursors.Add(list->cursors[c]);
            }
        }
    }

    if (!handled) {
        if (pointer) {
            int32_t mode = result;
            if (PointerStep(cursors, &mode))
                result = mode;
        } else {
            for (uint32_t i = 0; i < inputs->count && !handled; ++i) {
                const MenuInputController& entry = inputs->controllers[i];
                if (entry.controller == nullptr)
                    continue;
                const float vertical = entry.controller->GetChannelAnalogue(kMenuChannelVertical, 0);
                const float horizontal = entry.controller->GetChannelAnalogue(kMenuChannelHorizontal, 0);
                // Of a diagonal only the axis of the larger magnitude counts.
                const int32_t droppedAxis =
                    std::fabs(vertical) > std::fabs(horizontal) ? kMenuChannelHorizontal : kMenuChannelVertical;
                for (int32_t channel = 0; channel < kMenuChannelCount; ++channel) {
                    if (IsIgnored(channel) || channel == droppedAxis)
                        continue;
                    if (!entry.controller->IsChannelActive(channel, 0))
                        continue;
                    // A held channel counts on its press and on each of its repeats, not on
                    // every frame it stays down: a short press moves the highlight once.
                    if (entry.controller->GetChannelDigital(channel, 0) == 0)
                        continue;
                    HandleChannel(entry.user, channel, entry.controller->GetChannelAnalogue(channel, 0));
                    handled = true;
                    break;
                }
            }
        }
    }
    if (page_ != nullptr && pointer)
        page_->HandleCursors(cursors);
    return result;
}

void MenuInputRouter::HandleGrab()
{
    const GrabRequest grab = grabs_[0];
    if (grab.grabbed == 0)
        Post(MenuItemDragMessage(grab.item, 0, grab.controller));
    if ((grab.grabbed != 0 && pointerSlot_ != grab.item) || (grab.grabbed == 0 && pointerSlot_ == grab.item)) {
        pointerSlot_ = grab.grabbed != 0 ? grab.item : nullptr;
        if (page_ != nullptr && page_->Items() != nullptr) {
            MenuItem* slots[1] = {pointerSlot_};
            page_->Items()->SelectItems(slots);
        }
    }
    if (grab.grabbed != 0 && grab.notify != 0)
        Post(MenuItemDragMessage(grab.item, 1, grab.controller));
    RemoveGrab(0);
}

bool MenuInputRouter::PointerStep(const CursorList& cursors, int32_t* mode)
{
    if (page_ == nullptr || page_->Items() == nullptr)
        return false;
    MenuItemContainer* items = page_->Items();
    MenuItem* slotItem = nullptr;
    bool grabbed = false;
    for (uint32_t i = 0; i < items->Count() && slotItem == nullptr; ++i) {
        MenuItem* item = items->At(i);
        uintptr_t word = 0;
        for (int32_t c = 0; c < cursors.count; ++c) {
            CCursor* cursor = cursors.cursors[c];
            if (cursor != nullptr && cursor->owner != nullptr && item->GetStateValue(&word) &&
                word == reinterpret_cast<uintptr_t>(cursor->owner)) {
                slotItem = item;
                grabbed = true;
            }
        }
    }
    bool pointing = false;
    for (int32_t c = 0; c < cursors.count; ++c) {
        const CCursor* cursor = cursors.cursors[c];
        pointing = pointing || (cursor != nullptr && (cursor->flags & CCursor::kFlagVisible) != 0 &&
                                (cursor->flags & kCursorPointingOff) == 0);
    }
    if (slotItem == nullptr && pointing) {
        const bool lockedToo = items->LockedSelectable();
        for (uint32_t i = 0; i < items->Count() && slotItem == nullptr; ++i) {
            MenuItem* item = items->At(i);
            uintptr_t word = 0;
            if (item->IsHidden() || item->GetStateValue(&word) || (item->IsLocked() && !lockedToo) ||
                item->cursorRegions == nullptr)
                continue;
            for (int32_t c = 0; c < cursors.count; ++c) {
                CCursor* cursor = cursors.cursors[c];
                if (cursor != nullptr && item->cursorRegions->IsCursorOver(kCursorRegionSelection, cursor, 0)) {
                    slotItem = item;
                    cursor->RaiseState(kCursorHoverHeld);
                    break;
                }
            }
        }
    }
    bool selectHeld = false;
    for (int32_t c = 0; c < cursors.count; ++c)
        selectHeld = selectHeld || korvex::framework::cursor::IsSelectHeld(cursors.cursors[c]);
    bool changed = false;
    if (slotItem != pointerSlot_ || (slotItem != items->Selected() && selectHeld)) {
        MenuItem* slots[1] = {slotItem};
        items->SelectItems(slots);
        pointerSlot_ = slotItem;
        *mode = kMenuPointerCursor;
        changed = true;
    }
    return changed || grabbed;
}

bool MenuInputRouter::IsIgnored(int32_t channel) const
{
    for (uint32_t i = 0; i < ignoredCount_; ++i)
        if (ignored_[i] == channel)
            return true;
    return false;
}

void MenuInputRouter::HandleChannel(CUser* controller, int32_t channel, float value)
{
    flags_ |= kHandledLastFrame;
    if (page_ == nullptr)
        return;
    if (page_->HandleInput(controller, channel, value) != 0)
        return;
    const bool useOverride = ReadPageOverride(page_, OverrideIndexForChannel(channel, value));
    if (!AskConfirmation(controller, channel, value, useOverride))
        return;
    if (!CheckCondition(controller, channel, useOverride))
        return;
    RunInputList(controller, channel, value, useOverride);
}

bool MenuInputRouter::AskConfirmation(CUser* controller, int32_t channel, float value, bool useOverride)
{
    if ((flags_ & kSkipConfirmation) != 0) {
        flags_ &= uint8_t(~kSkipConfirmation);
        return true;
    }
    const int32_t group = InputGroupForChannel(channel);
    if (group < 0)
        return true;
    MenuItem* item = useOverride ? nullptr : page_->GetHighlightedItem(controller);
    const MenuInputGroup read =
        ReadConfirmationGroup(item != nullptr ? static_cast<CQBehaviour*>(item) : page_, group);
    if (read.confirmationKey == 0 || Restricted(read, controller))
        return true;
    SendFrameworkEvent(EventSourceDialogs, ShowConfirmationRequest(controller, read.confirmationKey, 0));
    awaiting_ = {controller, channel, value, kNoMode};
    flags_ |= kAwaitingConfirmation;
    return false;
}

bool MenuInputRouter::CheckCondition(CUser* controller, int32_t channel, bool useOverride)
{
    const int32_t group = InputGroupForChannel(channel);
    if (group < 0)
        return true;
    MenuItem* item = useOverride ? nullptr : page_->GetHighlightedItem(controller);
    const MenuInputGroup read = ReadConditionGroup(item != nullptr ? static_cast<CQBehaviour*>(item) : page_, group);
    if (read.conditionEnabled == 0 || read.condition == nullptr || read.condition->childCount <= 0 ||
        Restricted(read, controller))
        return true;
    CActionListRunner* runner = page_->runner;
    CQFrameworkActionContext context(runner, controller, page_->node, page_, nullptr);
    CActionListRunner* previous = CActionListRunner::SetCurrent(runner);
    const int passed = EvaluateCondition(read.condition, &context);
    CActionListRunner::SetCurrent(previous);
    return passed != 0;
}

void MenuInputRouter::RunInputList(CUser* controller, int32_t channel, float value, bool useOverride)
{
    MenuItem* item = useOverride ? nullptr : page_->GetHighlightedItem(controller);
    if (item != nullptr) {
        const bool pressChannel = channel == 0 || channel == 4 || channel == 6 || channel == 7;
        if (pressChannel && item->IsLocked()) {
            Post(MenuLockedItemPressedMessage(item));
            return;
        }
        int32_t slot = ItemSlotForChannel(channel, value);
        if (slot == kNoSlot)
            return;
        if (slot == kItemAcceptSlot && item->GroupList(kItemAcceptSlot) == nullptr)
            slot = kItemPressSlot;
        if (slot == kItemPressSlot)
            Post(MenuItemPressedMessage(item));
        CQActionListEntry* list = item->GroupList(uint32_t(slot));
        if (list != nullptr && item->runner != nullptr) {
            const CQFrameworkActionContext context(item->runner, controller, item->node, item, nullptr);
            item->runner->Run(list, context, 0);
        }
        return;
    }
    int32_t slot = PageSlotForChannel(channel, value);
    if (slot == kNoSlot)
        return;
    if (slot == kPageAcceptSlot && page_->SlotList(kPageAcceptSlot) == nullptr)
        slot = kPagePressSlot;
    CQActionListEntry* list = page_->SlotList(uint32_t(slot));
    if (list != nullptr && page_->runner != nullptr) {
        const CQFrameworkActionContext context(page_->runner, controller, page_->node, page_, nullptr);
        page_->runner->Run(list, context, 0);
    }
}

void MenuInputRouter::RemoveGrab(uint32_t index)
{
    for (uint32_t i = index + 1; i < grabCount_; ++i)
        grabs_[i - 1] = grabs_[i];
    if (grabCount_ > index)
        grabs_[--grabCount_] = GrabRequest{};
}

void MenuInputRouter::DropGrabRequestsUnder(CQWorldNode* const* roots, uint32_t count)
{
    for (uint32_t i = 0; i < grabCount_;) {
        const CQWorldNode* node = grabs_[i].item != nullptr ? grabs_[i].item->node : nullptr;
        bool under = false;
        for (uint32_t r = 0; r < count && node != nullptr && !under; ++r)
            under = node == roots[r] || node->IsDescendantOf(roots[r]);
        if (under)
            RemoveGrab(i);
        else
            ++i;
    }
}

void MenuInputRouter::OnMoveSelection(const Delegate*, void* context)
{
    static_cast<MenuInputRouter*>(context)->pointerOverride_ = kMenuPointerPad;
}

void MenuInputRouter::OnMenuInput(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuInputRouter*>(context);
    const auto* input = static_cast<const MenuInputMessage*>(message);
    CUser* controller = GetMenuUserHooks().ValidOrNull(input->controller);
    if (controller == nullptr)
        return;
    self->injected_ = {controller, input->channel, input->value, input->mode};
    self->flags_ |= kInjectedPending;
}

void MenuInputRouter::OnInputTaken(const Delegate* message, void* context)
{
    static_cast<MenuInputRouter*>(context)->pointerOverride_ = static_cast<const InputTakenMessage*>(message)->mode;
}

void MenuInputRouter::OnInputLock(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuInputRouter*>(context);
    if (static_cast<const MenuInputLock*>(message)->release == 1) {
        if (self->lockCount_ > 0)
            --self->lockCount_;
    } else {
        ++self->lockCount_;
    }
    if (self->lockCount_ > 0)
        self->flags_ |= kLocked;
    else
        self->flags_ &= uint8_t(~kLocked);
}

void MenuInputRouter::OnInputFilter(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuInputRouter*>(context);
    const auto* filter = static_cast<const MenuInputFilterMessage*>(message);
    if (filter->ignore != 0) {
        if (!self->IsIgnored(filter->channel) && self->ignoredCount_ < kIgnoredCapacity)
            self->ignored_[self->ignoredCount_++] = filter->channel;
        return;
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < self->ignoredCount_; ++i)
        if (self->ignored_[i] != filter->channel)
            self->ignored_[kept++] = self->ignored_[i];
    for (uint32_t i = kept; i < self->ignoredCount_; ++i)
        self->ignored_[i] = 0;
    self->ignoredCount_ = kept;
}

void MenuInputRouter::OnLinkedItemGrab(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuInputRouter*>(context);
    const auto* grab = static_cast<const LinkedItemGrabMessage*>(message);
    CUser* controller = GetMenuUserHooks().ValidOrNull(grab->controller);
    if (controller == nullptr)
        return;
    for (uint32_t i = 0; i < self->grabCount_;) {
        GrabRequest& entry = self->grabs_[i];
        if (entry.controller != controller || entry.item != grab->item) {
            ++i;
            continue;
        }
        if ((entry.grabbed != 0) == (grab->grabbed != 0))
            return;
        self->RemoveGrab(i);
    }
    if (self->grabCount_ < kGrabCapacity)
        self->grabs_[self->grabCount_++] = {controller, grab->item, grab->grabbed, grab->notify};
}

void MenuInputRouter::OnCloseMenus(const Delegate*, void* context)
{
    static_cast<MenuInputRouter*>(context)->pointerSlot_ = nullptr;
}

void MenuInputRouter::OnConfirmationAnswered(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuInputRouter*>(context);
    if ((self->flags_ & kAwaitingConfirmation) != 0 &&
        static_cast<const ConfirmationAnsweredNotice*>(message)->answer == 0) {
        self->injected_ = self->awaiting_;
        self->flags_ |= kInjectedPending | kSkipConfirmation;
    }
    self->flags_ &= uint8_t(~kAwaitingConfirmation);
}

} // namespace korvex::framework::menu
