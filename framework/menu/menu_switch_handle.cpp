#include "framework/menu/menu_handles.h"

#include "engine/world/world_node.h"
#include "framework/base/framework_fields.h"
#include "framework/input/cursors.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_value_items.h"
#include "maths/dispatcher.h"
#include "maths/maths_types.h"
#include "maths/segment.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cmath>

namespace korvex::framework::menu {

namespace {

using korvex::framework::cursor::CCursor;
using korvex::overlay::BehaviourOverlay;

constexpr float kEndSlack = 0.001f;
constexpr int32_t kInputPointerPress = 4;

BehaviourOverlay* EndOf(CQEntityClass* data, uint32_t key, CQWorldNode* context)
{
    CQWorldNode* named = ResolveFrameworkNodeField(data, key, context);
    if (named == nullptr || !named->IsOfClass(kTriggerDestinationClass, 0))
        return nullptr;
    BehaviourOverlay* end = korvex::overlay::NodeOverlay(named);
    if (end != nullptr)
        end->UpdateNodeTransform();
    return end;
}

void ScreenOf(const BehaviourOverlay* overlay, float out[2])
{
    out[0] = out[1] = 0.0f;
    if (overlay != nullptr)
        overlay->GetScreenPosition(out);
}

} // namespace

uint32_t MenuComponent_SwitchHandle::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuComponent_SwitchHandle::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuComponent_Handle::IsA(typeId);
}

MenuItem* MenuComponent_SwitchHandle::LinkedStateItem() const
{
    if (linkedItem == nullptr || linkedItem->node == nullptr || !linkedItem->node->IsOfClass(kStateItemClass, 0) ||
        !linkedItem->IsA(MenuItem_StateItem::GetTypeId()))
        return nullptr;
    return linkedItem;
}

void MenuComponent_SwitchHandle::Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
                                      int32_t heapId)
{
    MenuComponent_Handle::Init(system, listRunner, source, heapId);
    CQEntityClass* data = Data();
    onTarget = EndOf(data, kSwitchOnNodeKey, node);
    offTarget = EndOf(data, kSwitchOffNodeKey, node);
    if (!HasEnds()) {
        // Without both ends there is no segment to slide along: the switch stays disabled.
        bkMessage("MenuComponent_SwitchHandle::Init: the switch lacks its %s end; it stays disabled\n",
                  onTarget == nullptr ? "on" : "off");
    }
    if (FrameworkFieldOr<uint8_t>(data, kSwitchFollowStateItemKey, 1) != 0) {
        if (MenuItem* item = LinkedStateItem()) {
            if (listener != nullptr)
                listener->AddHandler(MenuItemStateChangedMessage::TypeId(), &OnStateChanged, this);
            const bool on = static_cast<MenuItem_StateItem*>(item)->GetState();
            switchFlags = uint8_t(on ? switchFlags | kOn : switchFlags & ~kOn);
        }
    }
    if (HasEnds()) {
        float end[2];
        ScreenOf(IsOn() ? onTarget : offTarget, end);
        PlaceGripAtRest(end);
    }
    PublishLayout(0);
}

void MenuComponent_SwitchHandle::UpdateHold(CCursor* cursor)
{
    if (!HasEnds() || grip == nullptr || timer == nullptr)
        return;
    float off[2], on[2], point[2];
    ScreenOf(offTarget, off);
    ScreenOf(onTarget, on);
    CursorScreenPoint(cursor, point);
    const Vector3 a{off[0], off[1], 0.0f, 1.0f};
    const Vector3 b{on[0], on[1], 0.0f, 1.0f};
    Vector3 closest{point[0], point[1], 0.0f, 1.0f};
    bClosestPointOnSegment(a, b, &closest);
    const float at[2] = {closest.x, closest.y};
    MoveGrip(at, 0.0f, true);
    const float length = std::sqrt((on[0] - off[0]) * (on[0] - off[0]) + (on[1] - off[1]) * (on[1] - off[1]));
    const float along = std::sqrt((at[0] - off[0]) * (at[0] - off[0]) + (at[1] - off[1]) * (at[1] - off[1]));
    progress = length > 0.0f ? along / length : 0.0f;
    // Not a number (a track at infinity) reads as the off end.
    progress = !(progress > 0.0f) ? 0.0f : (progress > 1.0f ? 1.0f : progress);

    Shot shot;
    const bool atOff = 1.0f - progress >= 1.0f - kEndSlack;
    const bool atOn = 1.0f - progress <= kEndSlack;
    if (atOff && IsOn())
        SetState(&shot, false);
    else if (atOn && !IsOn())
        SetState(&shot, true);
    if ((atOff || atOn) && timer->IsArmed())
        shot.valid = true;
    if (!shot.valid) {
        timer->Disarm();
        switchFlags &= uint8_t(~kShotArmed);
    } else if ((switchFlags & kShotArmed) == 0) {
        timer->Stop();
        timer->Arm(this, holderUser, shot.list, shot.input, shot.once, shot.immediate);
        switchFlags |= kShotArmed;
    }
    timer->Update();
}

void MenuComponent_SwitchHandle::UpdateReset()
{
    if (IsGripNear(0.0f))
        EndReset();
}

void MenuComponent_SwitchHandle::SetState(Shot* shot, bool on)
{
    if (on == IsOn() || !HasEnds())
        return;
    BehaviourOverlay* end = on ? onTarget : offTarget;
    if (shot != nullptr) {
        CQEntityClass* data = end->node != nullptr ? end->node->EntityInstance() : nullptr;
        shot->valid = true;
        shot->list = FrameworkFieldOr<CQActionListEntry*>(data, kTriggerListKey, nullptr);
        shot->input = FrameworkFieldOr<int32_t>(data, kTriggerInputKey, 0);
        shot->once = FrameworkFieldOr<uint8_t>(data, kDestinationTriggerOnceKey, 1) != 0;
        shot->immediate = !DelayTrigger();
    }
    switchFlags = uint8_t(on ? switchFlags | kOn : switchFlags & ~kOn);
    ScreenOf(end, gripRestScreen);
    if (grip != nullptr) {
        float local[2];
        grip->ScreenToLocal(local, gripRestScreen);
        gripRestLocal[0] = local[0];
        gripRestLocal[1] = local[1];
    }
    OnSwitched(on);
}

void MenuComponent_SwitchHandle::OnSwitched(bool on)
{
    if (FrameworkFieldOr<uint8_t>(Data(), kSwitchPressItemKey, 1) == 0)
        return;
    MenuItem* item = LinkedStateItem();
    if (item == nullptr || static_cast<MenuItem_StateItem*>(item)->GetState() == on || eventSource == nullptr)
        return;
    const MenuInputMessage press(holderUser, kInputPointerPress, 1.0f, 1);
    eventSource->Broadcast(&press, 1);
}

void MenuComponent_SwitchHandle::OnStateChanged(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuComponent_SwitchHandle*>(context);
    const auto* changed = static_cast<const MenuItemStateChangedMessage*>(message);
    MenuItem* item = self->LinkedStateItem();
    if (item == nullptr || changed->item != item)
        return;
    const bool on = static_cast<MenuItem_StateItem*>(item)->GetState();
    if (on == self->IsOn())
        return;
    self->SetState(nullptr, on);
    const MenuPage* page = FindOwningMenuPage(self);
    self->Reset(true, page != nullptr && page->State() == 0);
}

} // namespace korvex::framework::menu
