#include "framework/menu/menu_handles.h"

#include "engine/overlays/overlay_channels.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_fields.h"
#include "framework/input/cursors.h"
#include "maths/maths_types.h"
#include "maths/segment.h"
#include "platform/kernel/base/name_hash.h"

#include <cmath>

namespace korvex::framework::menu {

namespace {

using korvex::framework::cursor::CCursor;
using korvex::overlay::BehaviourOverlay;

constexpr int kGatherByClass = 50;
constexpr float kFarthest = 3.4028235e38f;
constexpr float kArrivalSlack = 0.001f;

float Distance(const float a[2], const float b[2])
{
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

float SquaredDistance(const float a[2], const float b[2])
{
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    return dx * dx + dy * dy;
}

float Clamp01(float x)
{
    if (!(x > 0.0f))
        return 0.0f;
    return x < 1.0f ? x : 1.0f;
}

void ScreenOf(const BehaviourOverlay* overlay, float out[2])
{
    out[0] = out[1] = 0.0f;
    if (overlay != nullptr)
        overlay->GetScreenPosition(out);
}

CQActionListEntry* ListOf(CQEntityClass* data, uint32_t key)
{
    return FrameworkFieldOr<CQActionListEntry*>(data, key, nullptr);
}

bool FlagOf(CQEntityClass* data, uint32_t key, bool fallback)
{
    return FrameworkFieldOr<uint8_t>(data, key, fallback ? 1 : 0) != 0;
}

// The destination nodes below the handle (overlays only), in node order.
void GatherDestinations(CQWorldNode* handleNode, HandleDestinations* into)
{
    GatheredNodes gathered;
    GatherNodes(&gathered, nullptr, nullptr, handleNode, kTriggerDestinationClass, kGatherByClass);
    for (int32_t i = 0; i < gathered.count; ++i)
        if (BehaviourOverlay* overlay = korvex::overlay::NodeOverlay(gathered.nodes[i]))
            if (!into->Add(overlay))
                break;
}

} // namespace

// ---- destinations ----

bool HandleDestinations::Add(BehaviourOverlay* overlay)
{
    if (overlay == nullptr || count_ >= capacity_)
        return false;
    TriggerDestinationEntry& entry = entries_[count_++];
    // Its place on screen is read from now on: bring it up to date with its parents.
    overlay->UpdateNodeTransform();
    entry.overlay = overlay;
    entry.data = overlay->node != nullptr ? overlay->node->EntityInstance() : nullptr;
    entry.flags = FlagOf(entry.data, kDestinationEnabledKey, true) ? 1 : 0;
    if (!entry.Enabled() && overlay->node != nullptr)
        overlay->node->Show(0, 1);
    return true;
}

TriggerDestinationEntry* HandleDestinations::Find(uint32_t nodeName)
{
    if (count_ == 0)
        return nullptr;
    if (nodeName == 0)
        return &entries_[0];
    for (uint32_t i = 0; i < count_; ++i)
        if (entries_[i].overlay != nullptr && entries_[i].overlay->node != nullptr &&
            entries_[i].overlay->node->NameHash() == nodeName)
            return &entries_[i];
    return nullptr;
}

bool HandleDestinations::Enable(BehaviourOverlay* overlay, bool enable)
{
    if (overlay == nullptr || overlay->node == nullptr)
        return false;
    TriggerDestinationEntry* entry = Find(overlay->node->NameHash());
    if (entry == nullptr)
        return false;
    entry->flags = uint8_t(enable ? entry->flags | 1 : entry->flags & ~1);
    if (entry->overlay->node != nullptr)
        entry->overlay->node->Show(enable ? 1 : 0, 1);
    return true;
}

bool HandleDestinations::IsEnabled(BehaviourOverlay* overlay)
{
    if (overlay == nullptr || overlay->node == nullptr)
        return false;
    const TriggerDestinationEntry* entry = Find(overlay->node->NameHash());
    return entry != nullptr && entry->Enabled();
}

// ---- trigger handle ----

uint32_t MenuComponent_TriggerHandle::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuComponent_TriggerHandle::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuComponent_Handle::IsA(typeId);
}

void MenuComponent_TriggerHandle::Init(MenuSystem* system, CActionListRunner* listRunner,
                                       CMessageBroadcaster* source, int32_t heapId)
{
    MenuComponent_Handle::Init(system, listRunner, source, heapId);
    CollectDestinations();
    dwellTarget = nullptr;
    CQEntityClass* data = Data();
    dwellTime_ = FrameworkFieldOr<float>(data, kDwellTimeKey, 2.0f);
    dwellRadius_ = FrameworkFieldOr<float>(data, kDwellRadiusKey, 25.0f);
    if (FlagOf(data, kDwellEnabledKey, false)) {
        CQWorldNode* named = ResolveFrameworkNodeField(data, kDwellDestinationKey, node);
        if (named != nullptr && named->IsOfClass(kTriggerDestinationClass, 0) &&
            korvex::overlay::NodeOverlay(named) != nullptr)
            dwellTarget = destinations.Find(named->NameHash());
        if (dwellTarget == nullptr)
            dwellTarget = destinations.Find(0);
    }
    PublishLayout(0);
}

void MenuComponent_TriggerHandle::CollectDestinations()
{
    destinations = HandleDestinations{};
    destinations.SetCapacity(HandleDestinations::kMaxTrigger);
    GatherDestinations(node, &destinations);
    for (uint32_t i = 0; i < destinations.Count(); ++i) {
        TriggerDestinationEntry& entry = destinations.At(i);
        float from[2], to[2];
        GripScreen(from);
        ScreenOf(entry.overlay, to);
        const float length = Distance(from, to);
        if (length > 0.0f) {
            entry.direction[0] = (to[0] - from[0]) / length;
            entry.direction[1] = (to[1] - from[1]) / length;
        }
    }
    current = nullptr;
}

void MenuComponent_TriggerHandle::EnableTrigger(BehaviourOverlay* destination, bool enable)
{
    destinations.Enable(destination, enable);
}

bool MenuComponent_TriggerHandle::IsTriggerEnabled(BehaviourOverlay* destination)
{
    return destinations.IsEnabled(destination);
}

TriggerDestinationEntry* MenuComponent_TriggerHandle::Choose(CCursor* cursor)
{
    if ((triggerFlags & kChosenFromOutside) != 0)
        return current;
    if (cursor == nullptr)
        return nullptr;
    float point[2];
    CursorScreenPoint(cursor, point);
    TriggerDestinationEntry* best = nullptr;
    float bestDistance = kFarthest;
    for (uint32_t i = 0; i < destinations.Count(); ++i) {
        TriggerDestinationEntry& entry = destinations.At(i);
        if (!entry.Enabled())
            continue;
        float at[2];
        ScreenOf(entry.overlay, at);
        const float d = SquaredDistance(point, at);
        if (d < bestDistance) {
            bestDistance = d;
            best = &entry;
        }
    }
    return best;
}

void MenuComponent_TriggerHandle::OnGrab(bool grabbed, CCursor* cursor)
{
    if (grabbed)
        current = Choose(cursor);
    else if ((triggerFlags & kChosenFromOutside) == 0)
        current = nullptr;
    triggerFlags &= uint8_t(~kFired);
}

void MenuComponent_TriggerHandle::UpdateHold(CCursor* cursor)
{
    if (current == nullptr || cursor == nullptr)
        return;
    float point[2];
    CursorScreenPoint(cursor, point);
    if (SquaredDistance(point, gripRestScreen) < GripRadius() * GripRadius()) {
        current = Choose(cursor);
        if (current == nullptr)
            return;
    }
    float target[2];
    ScreenOf(current->overlay, target);
    const Vector3 a{gripRestScreen[0], gripRestScreen[1], 0.0f, 1.0f};
    const Vector3 b{target[0], target[1], 0.0f, 1.0f};
    Vector3 closest{point[0], point[1], 0.0f, 1.0f};
    bClosestPointOnSegment(a, b, &closest);
    const float onSegment[2] = {closest.x, closest.y};
    MoveGrip(onSegment, 0.0f, true);

    if (dwellTarget != nullptr) {
        if (IsGripNear(dwellRadius_)) {
            if ((triggerFlags & kDwelling) == 0) {
                triggerFlags |= kDwelling;
                dwellTimer.Start(true);
            }
        } else {
            triggerFlags &= uint8_t(~kDwelling);
            dwellTimer.Stop();
        }
    }
    if ((triggerFlags & kDwelling) != 0) {
        // A dwell of no time is there at once (and never a division by zero).
        progress = dwellTime_ > 0.0f ? Clamp01(dwellTimer.GetElapsedSeconds() / dwellTime_) : 1.0f;
    } else {
        float at[2];
        GripScreen(at);
        const float track = Distance(gripRestScreen, target);
        progress = track > 0.0f ? Clamp01(Distance(at, gripRestScreen) / track) : 1.0f;
    }
    if (1.0f - progress > kArrivalSlack) {
        timer->Disarm();
        triggerFlags &= uint8_t(~kFired);
    } else if ((triggerFlags & kFired) == 0) {
        timer->Stop();
        timer->Arm(this, holderUser, ListOf(current->data, kTriggerListKey),
                   FrameworkFieldOr<int32_t>(current->data, kTriggerInputKey, 0),
                   FlagOf(current->data, kDestinationTriggerOnceKey, true), !DelayTrigger());
        triggerFlags |= kFired;
    }
    timer->Update();
}

void MenuComponent_TriggerHandle::UpdateReset()
{
    if (IsGripNear(0.0f))
        EndReset();
}

void MenuComponent_TriggerHandle::OnReset()
{
    ReturnGrip();
    triggerFlags &= uint8_t(~kDwelling);
}

void MenuComponent_TriggerHandle::SetUserLock(int32_t kind, const void* argument)
{
    MenuComponent_Handle::SetUserLock(kind, argument);
    if ((kind != 2 && kind != 3) || argument == nullptr)
        return;
    const uint32_t word = *static_cast<const uint32_t*>(argument);
    if (word == 0)
        return;
    if (kind == 2) {
        current = FindDestination(word);
        triggerFlags |= kChosenFromOutside;
    } else {
        current = nullptr;
        triggerFlags &= uint8_t(~kChosenFromOutside);
        if ((handleState & kLocked) != 0)
            MoveGrip(gripRestScreen, 0.0f, true);
    }
}

// ---- analogue handle ----

MenuComponent_AnalogueHandle::~MenuComponent_AnalogueHandle()
{
    DeleteTimer(repeatTimer);
}

uint32_t MenuComponent_AnalogueHandle::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuComponent_AnalogueHandle::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuComponent_TriggerHandle::IsA(typeId);
}

void MenuComponent_AnalogueHandle::Init(MenuSystem* system, CActionListRunner* listRunner,
                                        CMessageBroadcaster* source, int32_t heapId)
{
    MenuComponent_TriggerHandle::Init(system, listRunner, source, heapId);
    CQEntityClass* data = Data();
    interval_ = FrameworkFieldOr<float>(data, kHandleTriggerIntervalKey, 0.5f);
    repeatScale_ = FrameworkFieldOr<float>(data, kRepeatScaleKey, 4.0f);
    repeatsAtRest_ = FlagOf(data, kSingleDestinationRepeatsAtRestKey, true);
    if (repeatTimer == nullptr)
        repeatTimer = NewTimer(interval_);
}

void MenuComponent_AnalogueHandle::UpdateHold(CCursor* cursor)
{
    MenuComponent_TriggerHandle::UpdateHold(cursor);
    if (current == nullptr || repeatTimer == nullptr)
        return;
    CQEntityClass* data = current->data;
    const bool analogue = current->overlay->node != nullptr &&
                          current->overlay->node->IsOfClass(kAnalogueTriggerClass, 0);
    CQActionListEntry* list = ListOf(data, analogue ? kRepeatListKey : kTriggerListKey);
    const int32_t input = FrameworkFieldOr<int32_t>(data, analogue ? kRepeatInputKey : kTriggerInputKey, 0);
    repeatTimer->SetShot(this, holderUser, list, input, false);
    repeatTimer->interval = interval_ * (1.0f + (1.0f - progress) * repeatScale_);
    bool atRest = IsGripNear(0.0f);
    if (repeatsAtRest_ && destinations.Count() == 1)
        atRest = false;
    if (atRest)
        repeatTimer->Stop();
    else
        repeatTimer->Update();
}

void MenuComponent_AnalogueHandle::OnGrab(bool grabbed, CCursor* cursor)
{
    MenuComponent_TriggerHandle::OnGrab(grabbed, cursor);
    if (repeatTimer != nullptr)
        repeatTimer->Stop();
}

void MenuComponent_AnalogueHandle::WithdrawShots()
{
    if (repeatTimer != nullptr)
        repeatTimer->Withdraw();
}

// ---- fixed-grip handle ----

uint32_t MenuComponent_FixedGripHandle::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuComponent_FixedGripHandle::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuComponent_Handle::IsA(typeId);
}

void MenuComponent_FixedGripHandle::Init(MenuSystem* system, CActionListRunner* listRunner,
                                         CMessageBroadcaster* source, int32_t heapId)
{
    MenuComponent_Handle::Init(system, listRunner, source, heapId);
    PublishLayout(0);
}

void MenuComponent_FixedGripHandle::UpdateHold(CCursor*)
{
    if (timer != nullptr)
        timer->Update();
}

void MenuComponent_FixedGripHandle::OnGrab(bool grabbed, CCursor*)
{
    if (!grabbed || timer == nullptr)
        return;
    CQEntityClass* data = Data();
    timer->Arm(this, holderUser, ListOf(data, kTriggerListKey), FrameworkFieldOr<int32_t>(data, kTriggerInputKey, 0),
               FlagOf(data, kFireOnceKey, false), !DelayTrigger());
}

// ---- free-form handle ----

uint32_t MenuComponent_FreeFormHandle::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuComponent_FreeFormHandle::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuComponent_Handle::IsA(typeId);
}

void MenuComponent_FreeFormHandle::Init(MenuSystem* system, CActionListRunner* listRunner,
                                        CMessageBroadcaster* source, int32_t heapId)
{
    MenuComponent_Handle::Init(system, listRunner, source, heapId);
    CQEntityClass* data = Data();
    const BehaviourOverlay* widthNode =
        korvex::overlay::NodeOverlay(ResolveFrameworkNodeField(data, kFreeFormWidthNodeKey, node));
    widthHalf = widthNode != nullptr ? 0.5f * widthNode->width : 0.0f;
    const BehaviourOverlay* bounds =
        korvex::overlay::NodeOverlay(ResolveFrameworkNodeField(data, kFreeFormBoundsKey, node));
    // A negative width bounds nothing rather than inverting the circle.
    boundsRadius = bounds != nullptr && bounds->width > 0.0f ? 0.5f * bounds->width : 0.0f;
    CollectFreeFormDestinations();
    PublishLayout(0);
}

void MenuComponent_FreeFormHandle::CollectFreeFormDestinations()
{
    destinations = HandleDestinations{};
    // Four gathered below the handle and the four named ones at most.
    destinations.SetCapacity(2 * HandleDestinations::kMaxTrigger);
    GatheredNodes gathered;
    GatherNodes(&gathered, nullptr, nullptr, node, kTriggerDestinationClass, kGatherByClass);
    uint32_t below = 0;
    for (int32_t i = 0; i < gathered.count && below < HandleDestinations::kMaxTrigger; ++i)
        if (destinations.Add(korvex::overlay::NodeOverlay(gathered.nodes[i])))
            ++below;
    for (uint32_t key : kFreeFormDestinationKeys) {
        CQWorldNode* named = ResolveFrameworkNodeField(Data(), key, node);
        if (named != nullptr && named->IsOfClass(kTriggerDestinationClass, 0))
            destinations.Add(korvex::overlay::NodeOverlay(named));
    }
}

void MenuComponent_FreeFormHandle::EnableTrigger(BehaviourOverlay* destination, bool enable)
{
    destinations.Enable(destination, enable);
}

bool MenuComponent_FreeFormHandle::IsTriggerEnabled(BehaviourOverlay* destination)
{
    return destinations.IsEnabled(destination);
}

void MenuComponent_FreeFormHandle::UpdateHold(CCursor* cursor)
{
    float point[2];
    CursorScreenPoint(cursor, point);
    if (boundsRadius != 0.0f && SquaredDistance(point, gripRestScreen) > boundsRadius * boundsRadius) {
        const float length = Distance(point, gripRestScreen);
        point[0] = gripRestScreen[0] + (point[0] - gripRestScreen[0]) / length * boundsRadius;
        point[1] = gripRestScreen[1] + (point[1] - gripRestScreen[1]) / length * boundsRadius;
    }
    MoveGrip(point, 0.0f, true);
    const float radius = GripRadius();
    const TriggerDestinationEntry* hit = nullptr;
    for (uint32_t i = 0; i < destinations.Count() && hit == nullptr; ++i) {
        const TriggerDestinationEntry& entry = destinations.At(i);
        float at[2];
        ScreenOf(entry.overlay, at);
        if (entry.Enabled() && SquaredDistance(point, at) <= radius * radius)
            hit = &entry;
    }
    if (hit == nullptr) {
        inside = 0;
        timer->Disarm();
    } else if ((inside & 1) == 0 && !timer->IsArmed()) {
        timer->Stop();
        timer->Arm(this, holderUser, ListOf(hit->data, kTriggerListKey),
                   FrameworkFieldOr<int32_t>(hit->data, kTriggerInputKey, 0),
                   FlagOf(hit->data, kDestinationTriggerOnceKey, true), !DelayTrigger());
        inside = 1;
    }
    timer->Update();
}

void MenuComponent_FreeFormHandle::UpdateReset()
{
    if (IsGripNear(0.0f))
        EndReset();
}

void MenuComponent_FreeFormHandle::OnGrab(bool, CCursor*)
{
    inside = 0;
}

} // namespace korvex::framework::menu
