#include "framework/menu/menu_handles.h"

#include "engine/designer/action_list.h"
#include "engine/features/feature_nodes.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/input/cursors.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system_messages.h"
#include "maths/dispatcher.h"
#include "maths/maths_types.h"
#include "maths/segment.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace korvex::framework::menu {

namespace {

using korvex::framework::cursor::CCursor;
using korvex::overlay::BehaviourOverlay;

constexpr int kGatherByClass = 50;
constexpr int kEaseInOut = 3;
constexpr float kArrivalSlack = 0.001f;
constexpr char kCloneName[] = "NULL";

float Distance(const float a[2], const float b[2])
{
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

void ScreenOf(const BehaviourOverlay* overlay, float out[2])
{
    out[0] = out[1] = 0.0f;
    if (overlay != nullptr)
        overlay->GetScreenPosition(out);
}

// Jumps the overlay to the screen point (through its parent's place) and refreshes it.
void JumpTo(BehaviourOverlay* overlay, const float screen[2])
{
    if (overlay == nullptr)
        return;
    float local[2];
    overlay->ScreenToLocal(local, screen);
    overlay->AlterToPosition(local[0], local[1], 0.0f, kEaseInOut, 0);
    overlay->UpdateNodeTransform();
}

BehaviourOverlay* DestinationNamed(CQEntityClass* slotData, CQWorldNode* context)
{
    CQWorldNode* named = ResolveFrameworkNodeField(slotData, kSlotDestinationNodeKey, context);
    if (named == nullptr || !named->IsOfClass(kTriggerDestinationClass, 0))
        return nullptr;
    return korvex::overlay::NodeOverlay(named);
}

bool FlagOf(CQEntityClass* data, uint32_t key, bool fallback)
{
    return FrameworkFieldOr<uint8_t>(data, key, fallback ? 1 : 0) != 0;
}

CQActionListEntry* ListOf(CQEntityClass* data)
{
    return FrameworkFieldOr<CQActionListEntry*>(data, kTriggerListKey, nullptr);
}

// The slot's own copy of the first slot's list, for its node.
CQActionListEntry* CopyFor(CQActionListEntry* list, CQWorldNode* node, const AllocParams* params)
{
    if (list == nullptr || node == nullptr)
        return nullptr;
    return CloneActionList(list, node->Sector(), node, params);
}

void SetFlag(CQEntityClass* data, uint32_t key, uint8_t value)
{
    if (uint8_t* field = FindFrameworkField(data, key))
        *field = value;
}

} // namespace

MenuComponent_SlotListHandle::~MenuComponent_SlotListHandle()
{
    ClearSlots();
}

void MenuComponent_SlotListHandle::ClearSlots()
{
    for (uint32_t i = 0; i < slots_.Count(); ++i) {
        SlotRecord* slot = slots_[i];
        if (slot->ownsList)
            DestroyActionList(slot->list);
        if (slot->ownsDestinationList)
            DestroyActionList(slot->destinationList);
        DeleteTimer(slot->timer);
        DeleteFromFrameworkHeap(slot);
    }
    slots_.Clear();
    current = nullptr;
}

uint32_t MenuComponent_SlotListHandle::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuComponent_SlotListHandle::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuComponent_Handle::IsA(typeId);
}

int32_t MenuComponent_SlotListHandle::CurrentIndex() const
{
    for (uint32_t i = 0; i < slots_.Count(); ++i)
        if (slots_[i] == current)
            return int32_t(i);
    return -1;
}

void MenuComponent_SlotListHandle::Init(MenuSystem* system, CActionListRunner* listRunner,
                                        CMessageBroadcaster* source, int32_t heapId)
{
    MenuComponent_Handle::Init(system, listRunner, source, heapId);
    CQEntityClass* data = Data();
    if (FlagOf(data, kSlotsFromPageItemsKey, false)) {
        SetFlag(data, kCloneSlotsKey, 1);
        SetFlag(data, kAxisFromSlotsKey, 1);
        slotFlags |= kFromPageItems;
    }
    CollectSlots();
    ComputeDirections();
    Relayout(true);
    PlaceGripAtRest(firstPos);
    if (listener != nullptr) {
        listener->AddHandler(MenuItemHiddenMessage::TypeId(), &OnItemVisibility, this);
        listener->AddHandler(MenuItemShownMessage::TypeId(), &OnItemVisibility, this);
    }
    PublishLayout(0);
}

void MenuComponent_SlotListHandle::CollectSlots()
{
    ClearSlots();
    CQEntityClass* data = Data();
    GatheredNodes gathered;
    GatherNodes(&gathered, nullptr, nullptr, node, kHandleSlotClass, kGatherByClass);
    // A slot list's clones share their names with another list's: each clone slot keeps the
    // destination clone made for it here, never one found by name.
    CQWorldNode* cloneDestinations[kMaxSlots] = {};
    CQWorldNode* first = nullptr;
    for (int32_t i = 0; i < gathered.count && first == nullptr; ++i)
        if (korvex::overlay::NodeOverlay(gathered.nodes[i]) != nullptr)
            first = gathered.nodes[i];
    uint32_t cloned = 0;
    // Clones run copies of the first slot's lists (and its destination's) made for their nodes.
    CQActionListEntry* firstList = nullptr;
    CQActionListEntry* firstDestinationList = nullptr;
    if (first != nullptr && FlagOf(data, kCloneSlotsKey, true)) {
        firstList = ListOf(first->EntityInstance());
        if (BehaviourOverlay* firstTarget = DestinationNamed(first->EntityInstance(), node))
            firstDestinationList =
                firstTarget->node != nullptr ? ListOf(firstTarget->node->EntityInstance()) : nullptr;
        uint32_t count = (slotFlags & kFromPageItems) != 0 ? (page_ != nullptr ? page_->GetItemCount() : 0)
                                                             : FrameworkFieldOr<uint8_t>(data, kSlotCountKey, 3);
        if (count > kMaxSlots)
            count = kMaxSlots;
        CQEntityClass* firstData = first->EntityInstance();
        BehaviourOverlay* firstDestination = DestinationNamed(firstData, node);
        const AllocParams* params = GetFrameworkAllocParams(heapId_);
        CQWorldNode* placeSlot = first;
        CQWorldNode* placeDestination = firstDestination != nullptr ? firstDestination->node : nullptr;
        char name[32];
        for (uint32_t i = 1; i < count; ++i) {
            std::snprintf(name, sizeof name, "%s_%d", kCloneName, int(i));
            CQWorldNode* clone = first->Clone(placeSlot, first->Sector(), 1, name, 1, 0, 0, params);
            if (clone == nullptr)
                break;
            placeSlot = clone;
            cloned = i;
            if (placeDestination != nullptr) {
                CQWorldNode* destination = firstDestination->node->Clone(placeDestination, placeDestination->Sector(),
                                                                         1, name, 1, 0, 0, params);
                if (destination != nullptr) {
                    placeDestination = destination;
                    cloneDestinations[i] = destination;
                    if (uint8_t* field = FindFrameworkField(clone->EntityInstance(), kSlotDestinationNodeKey)) {
                        NodeValue value{};
                        std::memcpy(&value, field, sizeof value);
                        PointNodeValueAt(&value, destination);
                        std::memcpy(field, &value, sizeof value);
                    }
                }
            }
        }
        gathered.count = 0;
        GatherNodes(&gathered, nullptr, nullptr, node, kHandleSlotClass, kGatherByClass);
    }
    CQWorldNode* anyDestination = FindNodeInSubtree(nullptr, node, kTriggerDestinationClass, 0, 1);
    const bool own = FlagOf(data, kOwnSlotTriggerKey, false);
    const float interval = own ? FrameworkFieldOr<float>(data, kSlotTriggerIntervalKey, 0.5f)
                               : FrameworkFieldOr<float>(data, kHandleTriggerIntervalKey, 0.5f);
    const bool delayed = own ? FlagOf(data, kSlotDelayTriggerKey, false) : DelayTrigger();
    const bool dwell = FlagOf(data, kDwellEnabledKey, false);
    slots_.Reserve(uint32_t(gathered.count));
    uint32_t cloneIndex = 0;
    for (int32_t i = 0; i < gathered.count && slots_.Count() < kMaxSlots; ++i) {
        CQWorldNode* at = gathered.nodes[i];
        BehaviourOverlay* overlay = korvex::overlay::NodeOverlay(at);
        if (overlay == nullptr)
            continue;
        SlotRecord* slot = NewInFrameworkHeap<SlotRecord>(heapId_);
        if (slot == nullptr)
            break;
        slot->overlay = overlay;
        slot->data = at->EntityInstance();
        slot->eventSource = eventSource;
        // Clones follow the first slot in node order: the n-th of them has its own destination.
        const uint32_t order = cloneIndex++;
        const bool isClone = order > 0 && order <= cloned;
        if (order < kMaxSlots && cloneDestinations[order] != nullptr)
            slot->destination = korvex::overlay::NodeOverlay(cloneDestinations[order]);
        else
            slot->destination = DestinationNamed(slot->data, node);
        if (slot->destination == nullptr && anyDestination != nullptr)
            slot->destination = korvex::overlay::NodeOverlay(anyDestination);
        CQEntityClass* destinationData = slot->destination != nullptr && slot->destination->node != nullptr
                                             ? slot->destination->node->EntityInstance()
                                             : nullptr;
        const AllocParams* params = GetFrameworkAllocParams(heapId_);
        slot->ownsList = isClone && firstList != nullptr;
        slot->list = slot->ownsList ? CopyFor(firstList, at, params) : ListOf(slot->data);
        slot->ownsDestinationList = isClone && cloneDestinations[order] != nullptr && firstDestinationList != nullptr;
        slot->destinationList = slot->ownsDestinationList
                                    ? CopyFor(firstDestinationList, cloneDestinations[order], params)
                                    : ListOf(destinationData);
        slot->item = NodeMenuItem(ResolveFrameworkNodeField(slot->data, kSlotItemNodeKey, node));
        if (!FlagOf(slot->data, kDestinationEnabledKey, true))
            slot->flags |= SlotRecord::kDisabled;
        if (dwell) {
            slot->dwellEnabled = true;
            slot->dwellTime = FrameworkFieldOr<float>(data, kDwellTimeKey, 2.0f);
            slot->dwellRadius = FrameworkFieldOr<float>(data, kDwellRadiusKey, 25.0f);
        }
        if (slot->destination != nullptr)
            slot->timer = NewTimer(interval);
        if (delayed)
            slot->flags |= SlotRecord::kDelayed;
        slot->tweenTime = FrameworkFieldOr<float>(data, kGripReturnTimeKey, 0.25f);
        slot->stopwatch.Start(true);
        overlay->UpdateNodeTransform();
        ScreenOf(overlay, slot->position);
        slots_.PushBack(slot);
    }
    bool anyWithDestination = false;
    for (uint32_t i = 0; i < slots_.Count(); ++i)
        anyWithDestination = anyWithDestination || slots_[i]->destination != nullptr;
    if (!anyWithDestination && slots_.Count() != 0 && !warnedNoDestination_) {
        warnedNoDestination_ = true;
        bkMessage("MenuComponent_SlotListHandle::Init: no trigger destination for the slots; they fire none\n");
    }
    current = nullptr;
}

void MenuComponent_SlotListHandle::ComputeAxis()
{
    if ((slotFlags & kAxisKnown) != 0 || slots_.Count() < 2)
        return;
    CQEntityClass* data = Data();
    float from[2] = {}, to[2] = {};
    if (FlagOf(data, kAxisFromSlotsKey, true)) {
        if ((slotFlags & kFromPageItems) != 0 && page_ != nullptr && page_->GetItemCount() > 1 &&
            page_->GetItem(0) != nullptr && page_->GetItem(1) != nullptr) {
            page_->GetItem(0)->UpdateNodeTransform();
            page_->GetItem(1)->UpdateNodeTransform();
            ScreenOf(page_->GetItem(0), from);
            ScreenOf(page_->GetItem(1), to);
        } else {
            std::memcpy(from, slots_[0]->position, sizeof from);
            std::memcpy(to, slots_[1]->position, sizeof to);
        }
    } else {
        to[0] = FrameworkFieldOr<float>(data, kAxisXKey, 0.0f);
        to[1] = FrameworkFieldOr<float>(data, kAxisYKey, -80.0f);
    }
    axisPoints_[0] = from[0];
    axisPoints_[1] = from[1];
    axisPoints_[2] = to[0];
    axisPoints_[3] = to[1];
    const float v[2] = {to[0] - from[0], to[1] - from[1]};
    spacing = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    if (!(spacing > 0.0f) || !std::isfinite(spacing)) {
        // Two slots in one place give no direction: the row stays where the designer put it.
        spacing = 0.0f;
        axis[0] = axis[1] = 0.0f;
    } else {
        axis[0] = v[0] / spacing;
        axis[1] = v[1] / spacing;
    }
    slotFlags |= kAxisKnown;
}

void MenuComponent_SlotListHandle::ComputeDirections()
{
    ComputeAxis();
    const SlotRecord* with = nullptr;
    for (uint32_t i = 0; i < slots_.Count() && with == nullptr; ++i)
        if (slots_[i]->destination != nullptr)
            with = slots_[i];
    if (with == nullptr)
        return;
    float target[2];
    with->destination->UpdateNodeTransform();
    ScreenOf(with->destination, target);
    float v[2] = {target[0] - with->position[0], target[1] - with->position[1]};
    const float d = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    if ((slotFlags & kAxisKnown) != 0 && (axis[0] != 0.0f || axis[1] != 0.0f)) {
        const float along = v[0] * axis[0] + v[1] * axis[1];
        v[0] -= along * axis[0];
        v[1] -= along * axis[1];
    }
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    float direction[2] = {0.0f, 0.0f};
    if (length > 0.0f) {
        direction[0] = v[0] / length;
        direction[1] = v[1] / length;
    }
    for (uint32_t i = 0; i < slots_.Count(); ++i) {
        slots_[i]->spacing = d;
        slots_[i]->direction[0] = direction[0];
        slots_[i]->direction[1] = direction[1];
    }
}

void MenuComponent_SlotListHandle::ShowSlot(SlotRecord* slot, bool show)
{
    const uint32_t shown = show ? 1 : 0;
    if (slot->overlay != nullptr && slot->overlay->node != nullptr &&
        (slot->item == nullptr || slot->overlay->node != slot->item->node))
        slot->overlay->node->Show(shown, 1);
    if (slot->destination != nullptr && slot->destination->node != nullptr)
        slot->destination->node->Show(shown, 1);
    if (slot->follower != nullptr && slot->follower->node != nullptr &&
        (slot->item == nullptr || slot->follower->node != slot->item->node))
        slot->follower->node->Show(shown, 1);
}

void MenuComponent_SlotListHandle::SetSlotEnabled(uint32_t index, bool enable)
{
    SlotRecord* slot = Slot(index);
    if (slot == nullptr || slot->Enabled() == enable)
        return;
    slot->flags = uint8_t(enable ? slot->flags & ~SlotRecord::kDisabled : slot->flags | SlotRecord::kDisabled);
    ShowSlot(slot, enable);
    slotFlags |= kLayoutPending;
}

void MenuComponent_SlotListHandle::SetSlotEnabledByNode(BehaviourOverlay* slotOverlay, bool enable)
{
    if (slotOverlay == nullptr || slotOverlay->node == nullptr ||
        !slotOverlay->node->IsOfClass(kHandleSlotClass, 0))
        return;
    for (uint32_t i = 0; i < slots_.Count(); ++i)
        if (slots_[i]->overlay == slotOverlay) {
            SetSlotEnabled(i, enable);
            return;
        }
}

void MenuComponent_SlotListHandle::PlaceSlot(SlotRecord* slot, const float screen[2])
{
    JumpTo(slot->overlay, screen);
    slot->position[0] = screen[0];
    slot->position[1] = screen[1];
    const bool itemFollows = slot->item != nullptr && FlagOf(slot->data, kSlotItemIsFollowerKey, true);
    slot->follower = itemFollows ? slot->item
                                 : korvex::overlay::NodeOverlay(
                                       ResolveFrameworkNodeField(slot->data, kSlotFollowerNodeKey, slot->overlay->node));
    slot->flags = uint8_t(itemFollows ? slot->flags | SlotRecord::kItemFollows : slot->flags & ~SlotRecord::kItemFollows);
    if (slot->follower != nullptr) {
        if (itemFollows || !FlagOf(slot->data, kSlotFollowerToSlotKey, false)) {
            slot->follower->UpdateNodeTransform();
            ScreenOf(slot->follower, slot->anchor);
        } else {
            slot->anchor[0] = screen[0];
            slot->anchor[1] = screen[1];
            JumpTo(slot->follower, screen);
        }
    }
    if (slot->destination != nullptr) {
        const float at[2] = {screen[0] + slot->direction[0] * slot->spacing,
                             screen[1] + slot->direction[1] * slot->spacing};
        JumpTo(slot->destination, at);
    }
}

void MenuComponent_SlotListHandle::Relayout(bool keepState)
{
    if (!keepState)
        Reset(false, false);
    ComputeAxis();
    if ((slotFlags & kFromPageItems) != 0 && page_ != nullptr) {
        const uint32_t items = page_->GetItemCount();
        for (uint32_t i = 0; i < items && i < slots_.Count(); ++i) {
            SlotRecord* slot = slots_[i];
            MenuItem* item = page_->GetItem(i);
            slot->item = item;
            const bool hidden = item == nullptr || item->IsHidden();
            if (slot->Enabled() == hidden)
                ShowSlot(slot, !hidden);
            slot->flags = uint8_t(hidden ? slot->flags | SlotRecord::kDisabled : slot->flags & ~SlotRecord::kDisabled);
        }
    }
    if (slots_.Count() == 0) {
        node->Show(0, 0);
        return;
    }
    float origin[2] = {slots_[0]->position[0], slots_[0]->position[1]};
    // Slot 0 anchors the row even while it is disabled: it is where the first enabled one goes.
    const float anchor[2] = {origin[0], origin[1]};
    const SlotRecord* previous = nullptr;
    bool any = false;
    for (uint32_t i = 0; i < slots_.Count(); ++i) {
        SlotRecord* slot = slots_[i];
        if (!slot->Enabled())
            continue;
        float at[2];
        if (previous == nullptr) {
            at[0] = anchor[0];
            at[1] = anchor[1];
        } else {
            at[0] = previous->position[0] + axis[0] * spacing;
            at[1] = previous->position[1] + axis[1] * spacing;
        }
        PlaceSlot(slot, at);
        previous = slot;
        any = true;
    }
    firstPos[0] = anchor[0];
    firstPos[1] = anchor[1];
    if (previous != nullptr) {
        lastPos[0] = previous->position[0];
        lastPos[1] = previous->position[1];
    } else {
        lastPos[0] = firstPos[0];
        lastPos[1] = firstPos[1];
    }
    if (node != nullptr)
        node->Show(any ? 1 : 0, 0);
}

void MenuComponent_SlotListHandle::OnSectorUpdate()
{
    MenuComponent_Handle::OnSectorUpdate();
    if ((slotFlags & kLayoutPending) != 0) {
        Relayout(false);
        slotFlags &= uint8_t(~kLayoutPending);
    }
}

void MenuComponent_SlotListHandle::ChangeSelection(SlotRecord* slot, bool selected)
{
    slot->progress = 0.0f;
    slot->stopwatch.Start(true);
    if (slot->timer != nullptr)
        slot->timer->Disarm();
    if (slot->dwellEnabled)
        slot->dwellRunning = selected;
    if (!selected && slot->follower != nullptr) {
        float local[2];
        slot->follower->ScreenToLocal(local, slot->anchor);
        slot->follower->AlterToPosition(local[0], local[1], slot->tweenTime, kEaseInOut, 0);
    }
    const bool was = (slot->flags & SlotRecord::kSelected) != 0;
    if (slot->item != nullptr && selected != was && eventSource != nullptr) {
        const LinkedItemGrabMessage message(holderUser, slot->item, selected ? 1 : 0, 1);
        eventSource->Broadcast(&message, 1);
    }
    slot->flags = uint8_t(selected ? slot->flags | SlotRecord::kSelected : slot->flags & ~SlotRecord::kSelected);
}

void MenuComponent_SlotListHandle::Select(const float point[2])
{
    const float radius = GripRadius();
    SlotRecord* choice = nullptr;
    for (uint32_t i = 0; i < slots_.Count() && choice == nullptr; ++i) {
        SlotRecord* slot = slots_[i];
        const float dx = slot->position[0] - point[0];
        const float dy = slot->position[1] - point[1];
        if (slot->Enabled() && dx * dx + dy * dy <= radius * radius)
            choice = slot;
    }
    if (choice == nullptr && current != nullptr && current->Enabled())
        choice = current;
    if (choice == nullptr) {
        float best = 0.0f;
        for (uint32_t i = 0; i < slots_.Count(); ++i) {
            SlotRecord* slot = slots_[i];
            const float dx = slot->position[0] - point[0];
            const float dy = slot->position[1] - point[1];
            const float d = dx * dx + dy * dy;
            if (slot->Enabled() && (choice == nullptr || d <= best)) {
                choice = slot;
                best = d;
            }
        }
    }
    if (choice == nullptr)
        return;
    if (choice != current) {
        if (current != nullptr)
            ChangeSelection(current, false);
        ChangeSelection(choice, true);
        slotFlags &= uint8_t(~kHandleShotArmed);
        timer->Disarm();
    }
    if ((slotFlags & kHandleShotArmed) == 0) {
        timer->Stop();
        timer->Arm(this, holderUser, choice->list,
                   FrameworkFieldOr<int32_t>(choice->data, kTriggerInputKey, 0), FlagOf(choice->data, kFireOnceKey, true),
                   !DelayTrigger());
        slotFlags |= kHandleShotArmed;
    }
    current = choice;
}

void MenuComponent_SlotListHandle::UpdateSlot(SlotRecord* slot, float x)
{
    slot->progress = x;
    if (slot->dwellRunning) {
        if (slot->dwellRadius > x * slot->spacing)
            slot->progress = slot->dwellTime > 0.0f ? slot->stopwatch.GetElapsedSeconds() / slot->dwellTime : 1.0f;
        else
            slot->stopwatch.Start(true);
        if (slot->progress > 1.0f)
            slot->progress = 1.0f;
    }
    if (slot->destination != nullptr && slot->timer != nullptr) {
        if (slot->progress > 1.0f)
            slot->progress = 1.0f;
        if (1.0f - slot->progress > kArrivalSlack) {
            slot->flags &= uint8_t(~SlotRecord::kShotArmed);
            slot->timer->Disarm();
        } else if ((slot->flags & SlotRecord::kShotArmed) == 0) {
            CQEntityClass* data =
                slot->destination->node != nullptr ? slot->destination->node->EntityInstance() : nullptr;
            slot->timer->Stop();
            slot->timer->Arm(slot->overlay, holderUser, slot->destinationList,
                             FrameworkFieldOr<int32_t>(data, kTriggerInputKey, 0),
                             FlagOf(data, kDestinationTriggerOnceKey, true), (slot->flags & SlotRecord::kDelayed) == 0);
            slot->flags |= SlotRecord::kShotArmed;
        }
        slot->timer->Update();
    }
    if (slot->follower != nullptr) {
        const float along = slot->spacing * slot->progress;
        const float at[2] = {slot->anchor[0] + slot->direction[0] * along, slot->anchor[1] + slot->direction[1] * along};
        JumpTo(slot->follower, at);
    }
}

void MenuComponent_SlotListHandle::UpdateHold(CCursor* cursor)
{
    if (cursor == nullptr || timer == nullptr)
        return;
    float point[2];
    CursorScreenPoint(cursor, point);
    const Vector3 a{firstPos[0], firstPos[1], 0.0f, 1.0f};
    const Vector3 b{lastPos[0], lastPos[1], 0.0f, 1.0f};
    Vector3 closest{point[0], point[1], 0.0f, 1.0f};
    bClosestPointOnSegment(a, b, &closest);
    const float on[2] = {closest.x, closest.y};
    MoveGrip(on, 0.0f, true);
    Select(on);
    const float track = Distance(firstPos, lastPos);
    float at[2];
    GripScreen(at);
    progress = track > 0.0f ? Distance(at, gripRestScreen) / track : 0.0f;
    progress = !(progress > 0.0f) ? 0.0f : (progress > 1.0f ? 1.0f : progress);
    if (current != nullptr)
        UpdateSlot(current, externalProgress);
    timer->Update();
}

void MenuComponent_SlotListHandle::OnGrab(bool, CCursor*)
{
    if (current != nullptr)
        ChangeSelection(current, false);
    current = nullptr;
}

void MenuComponent_SlotListHandle::OnReset()
{
    ReturnGrip();
    for (uint32_t i = 0; i < slots_.Count(); ++i)
        ChangeSelection(slots_[i], false);
}

void MenuComponent_SlotListHandle::UpdateReset()
{
    for (uint32_t i = 0; i < slots_.Count(); ++i)
        if (slots_[i]->stopwatch.GetElapsedSeconds() < slots_[i]->tweenTime)
            return;
    if (IsGripNear(0.0f))
        EndReset();
}

void MenuComponent_SlotListHandle::OnMoved(const float delta[2], bool moving)
{
    if (moving)
        return;
    for (uint32_t i = 0; i < slots_.Count(); ++i) {
        SlotRecord* slot = slots_[i];
        slot->position[0] += delta[0];
        slot->position[1] += delta[1];
        slot->anchor[0] += delta[0];
        slot->anchor[1] += delta[1];
    }
    firstPos[0] += delta[0];
    firstPos[1] += delta[1];
    lastPos[0] += delta[0];
    lastPos[1] += delta[1];
    for (int i = 0; i < 4; ++i)
        axisPoints_[i] += delta[i & 1];
}

void MenuComponent_SlotListHandle::SetUserLock(int32_t kind, const void* argument)
{
    MenuComponent_Handle::SetUserLock(kind, argument);
    if ((kind != 2 && kind != 3) || argument == nullptr)
        return;
    uint32_t words[2];
    std::memcpy(words, argument, sizeof words);
    if (words[0] != 0)
        std::memcpy(&externalProgress, &words[1], sizeof externalProgress);
}

void MenuComponent_SlotListHandle::WithdrawShots()
{
    for (uint32_t i = 0; i < slots_.Count(); ++i) {
        SlotRecord* slot = slots_[i];
        if (slot->timer != nullptr)
            slot->timer->Withdraw();
        if (runner != nullptr) {
            if (slot->list != nullptr)
                runner->Withdraw(slot->list);
            if (slot->destinationList != nullptr)
                runner->Withdraw(slot->destinationList);
        }
    }
}

void MenuComponent_SlotListHandle::OnItemVisibility(const Delegate* message, void* context)
{
    auto* self = static_cast<MenuComponent_SlotListHandle*>(context);
    // Both messages carry their item first.
    const MenuItem* item = message->GetTypeId() == MenuItemHiddenMessage::TypeId()
                               ? static_cast<const MenuItemHiddenMessage*>(message)->item
                               : static_cast<const MenuItemShownMessage*>(message)->item;
    if ((self->slotFlags & kFromPageItems) != 0 && item != nullptr &&
        FindOwningMenuPage(const_cast<MenuItem*>(item)) == self->page_)
        self->slotFlags |= kLayoutPending;
}

} // namespace korvex::framework::menu
