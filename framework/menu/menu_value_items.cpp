#include "framework/menu/menu_value_items.h"

#include "engine/designer/action_list.h"
#include "engine/overlays/overlay_calls_stand_in.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/framework_fields.h"
#include "framework/input/cursor_regions.h"
#include "framework/input/cursors.h"
#include "framework/menu/menu_pointer.h"
#include "framework/menu/menu_system_messages.h"
#include "maths/fast_maths.h"
#include "maths/segment.h"
#include "maths/vector.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cmath>

namespace korvex::framework::menu {

namespace {

using korvex::framework::cursor::CCursor;
using korvex::overlay::BehaviourOverlay;

constexpr int32_t kInputAccept = 0;
constexpr int32_t kInputHorizontal = 3;
constexpr int32_t kInputPointerPress = 4;
constexpr int kLinear = 0;
constexpr float kAtOnce = 0.0f;

CQActionListEntry* ListField(CQEntityClass* data, uint32_t key)
{
    return FrameworkFieldOr<CQActionListEntry*>(data, key, static_cast<CQActionListEntry*>(nullptr));
}

int RunOn(CActionListRunner* runner, CQActionListEntry* list, CQWorldNode* node, CQBehaviour* item)
{
    if (list == nullptr || runner == nullptr)
        return 0;
    const CQFrameworkActionContext context(runner, nullptr, node, item, nullptr);
    return runner->Run(list, context, 0);
}

void Withdraw(CActionListRunner* releaser, CQEntityClass* data, std::initializer_list<uint32_t> keys)
{
    if (releaser == nullptr)
        return;
    for (uint32_t key : keys)
        if (CQActionListEntry* list = ListField(data, key))
            releaser->Withdraw(list);
}

} // namespace

// ---- state item and check box ----

uint32_t MenuItem_StateItem::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuItem_StateItem::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuItem::IsA(typeId);
}

void MenuItem_StateItem::Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
                              int32_t heapId)
{
    if (HasNoState())
        CreateState<MenuToggleModel>(heapId);
    MenuItem::Init(system, listRunner, source, heapId);
    if (Model() != nullptr && FrameworkFieldOr<uint8_t>(Data(), kStateInitiallyOnKey, 0) != 0)
        Model()->extra |= MenuToggleModel::kExtraBit;
}

int MenuItem_StateItem::HandleInput(CUser*, int32_t input, float)
{
    if ((input == kInputAccept || input == kInputPointerPress) && state != nullptr &&
        !state->Has(kItemPressDisabled))
        Toggle();
    return 0;
}

void MenuItem_StateItem::CollectActionLists(CActionListRunner* releaser)
{
    MenuItem::CollectActionLists(releaser);
    Withdraw(releaser, Data(), {kStateOnListKey, kStateOffListKey});
}

bool MenuItem_StateItem::GetState() const
{
    return Model() != nullptr && (Model()->extra & MenuToggleModel::kExtraBit) != 0;
}

void MenuItem_StateItem::SetState(bool on, bool force)
{
    if (Model() == nullptr || (on == GetState() && !force))
        return;
    if (on)
        Model()->extra |= MenuToggleModel::kExtraBit;
    else
        Model()->extra &= uint8_t(~MenuToggleModel::kExtraBit);
    OnStateChanged();
}

void MenuItem_StateItem::Toggle()
{
    if (Model() == nullptr)
        return;
    Model()->extra ^= MenuToggleModel::kExtraBit;
    OnStateChanged();
}

void MenuItem_StateItem::OnStateChanged()
{
    RunList(FieldList(GetState() ? kStateOnListKey : kStateOffListKey));
    Post(MenuItemStateChangedMessage(this));
}

CQActionListEntry* MenuItem_StateItem::FieldList(uint32_t key) const
{
    return ListField(Data(), key);
}

int MenuItem_StateItem::RunList(CQActionListEntry* list)
{
    return RunOn(runner, list, node, this);
}

uint32_t MenuItem_CheckBox::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuItem_CheckBox::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuItem_StateItem::IsA(typeId);
}

// ---- value model and value item ----

bool MenuValueModel::SetValueClamped(float x)
{
    const float before = value;
    // A NaN from a broken pointer or list keeps the old value.
    if (!(x == x))
        return false;
    value = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
    return value != before;
}

bool MenuValueModel::AddClamped(float d)
{
    float next = value + d;
    if (next < kSnapToZero)
        next = 0.0f;
    return SetValueClamped(next);
}

uint32_t MenuItem_ValueItem::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuItem_ValueItem::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuItem::IsA(typeId);
}

void MenuItem_ValueItem::Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
                              int32_t heapId)
{
    if (HasNoState())
        CreateState<MenuValueModel>(heapId);
    MenuItem::Init(system, listRunner, source, heapId);
}

void MenuItem_ValueItem::CollectActionLists(CActionListRunner* releaser)
{
    MenuItem::CollectActionLists(releaser);
    Withdraw(releaser, Data(),
             {kValueChangedListKey, kValueIncreasedListKey, kValueDecreasedListKey, kValueReachedMaximumListKey,
              kValueReachedMinimumListKey});
}

CQActionListEntry* MenuItem_ValueItem::FieldList(uint32_t key) const
{
    return ListField(Data(), key);
}

int MenuItem_ValueItem::RunList(CQActionListEntry* list)
{
    return RunOn(runner, list, node, this);
}

void MenuItem_ValueItem::OnValueChanged()
{
    Post(MenuItemValueChangedMessage(this));
    RunList(FieldList(kValueChangedListKey));
    const float v = GetValue();
    endFlag_ = (v == 0.0f || v == 1.0f) ? uint8_t(endFlag_ | kAtEnd) : uint8_t(endFlag_ & ~kAtEnd);
}

void MenuItem_ValueItem::OnIncreased(float)
{
    Post(MenuItemValueChangedMessage(this));
    RunList(FieldList(kValueIncreasedListKey));
    RunList(FieldList(kValueChangedListKey));
}

void MenuItem_ValueItem::OnDecreased(float)
{
    Post(MenuItemValueChangedMessage(this));
    RunList(FieldList(kValueDecreasedListKey));
    RunList(FieldList(kValueChangedListKey));
}

void MenuItem_ValueItem::OnReachedMaximum()
{
    RunList(FieldList(kValueReachedMaximumListKey));
}

void MenuItem_ValueItem::OnReachedMinimum()
{
    RunList(FieldList(kValueReachedMinimumListKey));
}

float MenuItem_ValueItem::GetValue() const
{
    return Model() != nullptr ? Model()->value : 0.0f;
}

void MenuItem_ValueItem::SetValue(float x)
{
    if (Model() != nullptr && Model()->SetValueClamped(x))
        OnValueChanged();
}

void MenuItem_ValueItem::Step(bool up)
{
    MenuValueModel* model = Model();
    if (model == nullptr)
        return;
    const float old = model->value;
    if (model->AddClamped(up ? model->step : -model->step)) {
        if (up)
            OnIncreased(model->value - old);
        else
            OnDecreased(old - model->value);
    }
    CheckEnds(old);
}

void MenuItem_ValueItem::SetValueFromPointer(float x)
{
    MenuValueModel* model = Model();
    if (model == nullptr)
        return;
    const float old = model->value;
    if (model->SetValueClamped(x)) {
        if (old < model->value)
            OnIncreased(model->value - old);
        else
            OnDecreased(old - model->value);
    }
    CheckEnds(old);
}

void MenuItem_ValueItem::CheckEnds(float old)
{
    const float v = GetValue();
    if ((endFlag_ & kAtEnd) != 0) {
        // Still at the end it was announced at: nothing left it.
        if (v == old)
            return;
        endFlag_ &= uint8_t(~kAtEnd);
        if (old == 1.0f)
            OnLeftMaximum();
        else if (old == 0.0f)
            OnLeftMinimum();
    }
    if (v == 1.0f) {
        endFlag_ |= kAtEnd;
        OnReachedMaximum();
    } else if (v == 0.0f) {
        endFlag_ |= kAtEnd;
        OnReachedMinimum();
    }
}

// ---- slider bar ----

uint32_t MenuItem_SliderBar::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuItem_SliderBar::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuItem_ValueItem::IsA(typeId);
}

void MenuItem_SliderBar::Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
                              int32_t heapId)
{
    MenuItem_ValueItem::Init(system, listRunner, source, heapId);
    CQEntityClass* data = Data();
    steps_ = FrameworkFieldOr<uint8_t>(data, kSliderStepsKey, 0);
    knobMoveTime_ = FrameworkFieldOr<float>(data, kSliderKnobMoveTimeKey, 0.0f);
    arrowFadeTime_ = FrameworkFieldOr<float>(data, kSliderArrowFadeTimeKey, 0.0f);
    // Without steps a step of 1/0 would make the value infinite: the slider does not step.
    if (Model() != nullptr)
        Model()->step = steps_ != 0 ? 1.0f / float(steps_) : 0.0f;
    knob_ = korvex::overlay::NodeOverlay(ResolveFrameworkNodeField(data, kSliderKnobKey, node));
    if (FrameworkFieldOr<uint8_t>(data, kSliderArrowsKey, 0) != 0) {
        increaseArrow_ = korvex::overlay::NodeOverlay(ResolveFrameworkNodeField(data, kSliderIncreaseArrowKey, node));
        decreaseArrow_ = korvex::overlay::NodeOverlay(ResolveFrameworkNodeField(data, kSliderDecreaseArrowKey, node));
    }
    BehaviourOverlay* start = korvex::overlay::NodeOverlay(ResolveFrameworkNodeField(data, kSliderTrackStartKey, node));
    BehaviourOverlay* end = korvex::overlay::NodeOverlay(ResolveFrameworkNodeField(data, kSliderTrackEndKey, node));
    hasTrack_ = false;
    trackStartOverlay_ = start;
    trackEndOverlay_ = end;
    if (start == nullptr || end == nullptr)
        return;
    for (int axis = 0; axis < 3; ++axis)
        trackStart_[axis] = start->channels.channel[kOverlayPositionX + axis].value;
    trackStart_[3] = 1.0f;
    const float dx = end->channels.channel[kOverlayPositionX].value - trackStart_[0];
    const float dy = end->channels.channel[kOverlayPositionY].value - trackStart_[1];
    trackLength_ = std::sqrt(dx * dx + dy * dy);
    if (!(trackLength_ > 0.0f) || steps_ == 0) {
        // Both would divide by zero when the knob is placed or the pointer read.
        bkMessage("MenuItem_SliderBar::Init: %s, the slider places no knob\n",
                  steps_ == 0 ? "no steps" : "a track of no length");
        return;
    }
    direction_[0] = dx / trackLength_;
    direction_[1] = dy / trackLength_;
    stepLength_ = trackLength_ / float(steps_);
    hasTrack_ = true;
    PlaceKnob(kAtOnce);
    SetArrowsAtOnce();
}

int MenuItem_SliderBar::HandleInput(CUser* controller, int32_t input, float value)
{
    PointerPart part = kPartNone;
    if (input == kInputPointerPress && pointer_ != nullptr && (controller == nullptr || pointer_->owner == controller))
        part = PartUnder(pointer_);
    if (input == kInputHorizontal || part == kPartIncrease || part == kPartDecrease) {
        Step(!(value < 0.0f) && part != kPartDecrease);
        return 1;
    }
    if (part == kPartTrack || part == kPartKnob) {
        SetValueFromPointer(PointerFraction(pointer_));
        if (part == kPartKnob) {
            dragCursor_ = pointer_;
            Post(MenuItemDragMessage(this, 1, controller));
        }
        return 1;
    }
    return 0;
}

int MenuItem_SliderBar::HandleCursors(CUser* controller, CCursor* cursor)
{
    if (cursor != nullptr)
        pointer_ = cursor;
    return MenuItem_ValueItem::HandleCursors(controller, cursor);
}

void MenuItem_SliderBar::OnSectorUpdate()
{
    MenuItem_ValueItem::OnSectorUpdate();
    uintptr_t stored = 0;
    const bool pending = GetStateValue(&stored);
    if (dragCursor_ != nullptr) {
        if (korvex::framework::cursor::IsSelectHeld(dragCursor_))
            SetValueFromPointer(PointerFraction(dragCursor_));
        else
            dragCursor_ = nullptr;
    } else if (pending) {
        Post(MenuItemDragMessage(this, 0, reinterpret_cast<CUser*>(stored)));
    }
}

MenuItem_SliderBar::PointerPart MenuItem_SliderBar::PartUnder(const CCursor* cursor) const
{
    if (!hasTrack_ || cursor == nullptr || !cursor->IsVisible())
        return kPartNone;
    float screen[2];
    MenuPointerScreenPoint(const_cast<MenuItem_SliderBar*>(this), cursor, screen);
    if (dragCursor_ == nullptr && IsMenuPointerOver(knob_, cursor, screen))
        return kPartKnob;
    if (IsMenuPointerOver(decreaseArrow_, cursor, screen))
        return kPartDecrease;
    if (IsMenuPointerOver(increaseArrow_, cursor, screen))
        return kPartIncrease;
    if ((cursorRegions != nullptr && cursorRegions->IsCursorOver(kCursorRegionSelection, cursor, 0)) ||
        IsMenuPointerOver(this, cursor, screen))
        return kPartTrack;
    return kPartNone;
}

float MenuItem_SliderBar::PointerFraction(const CCursor* cursor) const
{
    if (!hasTrack_ || cursor == nullptr || trackStartOverlay_ == nullptr)
        return 0.0f;
    OverlayPlacement placement;
    if (GetOverlayCallsPort().GetPlacement(trackStartOverlay_, &placement) && placement.in3D != 0)
        return SceneFraction(cursor);
    float screen[2];
    MenuPointerScreenPoint(const_cast<MenuItem_SliderBar*>(this), cursor, screen);
    // The track's ends are the position channels of its end overlays: their parent's space.
    // From display pixels into the units of the overlays' set, then into the track's space.
    float units[2] = {screen[0], screen[1]};
    trackStartOverlay_->PixelsToSetUnits(units, screen);
    float local[2];
    trackStartOverlay_->ScreenToLocal(local, units);
    return FractionOf(local[0], local[1]);
}

float MenuItem_SliderBar::SceneFraction(const CCursor* cursor) const
{
    OverlayCallsPort& overlays = GetOverlayCallsPort();
    OverlayPlacement startAt, endAt;
    overlays.UpdateNodeTransform(trackStartOverlay_);
    overlays.UpdateNodeTransform(trackEndOverlay_);
    if (trackEndOverlay_ == nullptr || !overlays.GetPlacement(trackStartOverlay_, &startAt) ||
        !overlays.GetPlacement(trackEndOverlay_, &endAt))
        return 0.0f;
    const Vector3 start{startAt.world.m[3][0], startAt.world.m[3][1], startAt.world.m[3][2], 1.0f};
    const Vector3 end{endAt.world.m[3][0], endAt.world.m[3][1], endAt.world.m[3][2], 1.0f};
    const Vector3 track = bVectorSub(end, start, 0.0f);
    const float trackSquared = bVectorLengthSquared(track);
    // Ends placed on one point (a scale of 0) leave no track to divide by.
    if (!(trackSquared > 0.0f))
        return 0.0f;
    float point[2];
    cursor->GetPositionXY(point);
    Vector3 rayNear, rayFar;
    CursorPickRay(point, &rayNear, &rayFar);
    Vector3 closest = rayNear;
    float along = 0.0f;
    if (bSegmentSegmentClosest(start, end, rayNear, rayFar, nullptr, &along, nullptr) != 0) {
        along = along < 0.0f ? 0.0f : (along > 1.0f ? 1.0f : along);
        closest = bVectorAdd(start, bVectorScaled(track, along, 0.0f), 1.0f);
    } else {
        bClosestPointOnSegment(start, end, &closest);  // a ray along the track: nearest its eye
    }
    const float fromStart = bVectorDistanceSquared(start, closest);
    return bFastSqrt(fromStart / trackSquared);
}

float MenuItem_SliderBar::FractionOf(float x, float y) const
{
    if (!hasTrack_)
        return 0.0f;
    const float along = (x - trackStart_[0]) * direction_[0] + (y - trackStart_[1]) * direction_[1];
    return along / trackLength_;
}

void MenuItem_SliderBar::PlaceKnob(float duration)
{
    if (knob_ == nullptr || !hasTrack_)
        return;
    const float distance = float(steps_) * GetValue() * stepLength_;
    knob_->AlterToPosition(trackStart_[0] + direction_[0] * distance, trackStart_[1] + direction_[1] * distance,
                           duration, kLinear, 0);
}

void MenuItem_SliderBar::SetArrowsAtOnce()
{
    const float v = GetValue();
    if (increaseArrow_ != nullptr)
        increaseArrow_->AlterToAlpha(v == 1.0f ? 0.0f : kArrowShown, kAtOnce, kLinear, 0);
    if (decreaseArrow_ != nullptr)
        decreaseArrow_->AlterToAlpha(v == 0.0f ? 0.0f : kArrowShown, kAtOnce, kLinear, 0);
}

void MenuItem_SliderBar::FadeArrow(BehaviourOverlay* arrow, float alpha)
{
    if (arrow != nullptr)
        arrow->AlterToAlpha(alpha, arrowFadeTime_, kLinear, 0);
}

void MenuItem_SliderBar::OnValueChanged()
{
    MenuItem_ValueItem::OnValueChanged();
    PlaceKnob(kAtOnce);
    SetArrowsAtOnce();
}

void MenuItem_SliderBar::OnIncreased(float amount)
{
    MenuItem_ValueItem::OnIncreased(amount);
    PlaceKnob(knobMoveTime_);
}

void MenuItem_SliderBar::OnDecreased(float amount)
{
    MenuItem_ValueItem::OnDecreased(amount);
    PlaceKnob(knobMoveTime_);
}

void MenuItem_SliderBar::OnReachedMaximum()
{
    MenuItem_ValueItem::OnReachedMaximum();
    FadeArrow(increaseArrow_, 0.0f);
}

void MenuItem_SliderBar::OnReachedMinimum()
{
    MenuItem_ValueItem::OnReachedMinimum();
    FadeArrow(decreaseArrow_, 0.0f);
}

void MenuItem_SliderBar::OnLeftMaximum()
{
    FadeArrow(increaseArrow_, kArrowShown);
}

void MenuItem_SliderBar::OnLeftMinimum()
{
    FadeArrow(decreaseArrow_, kArrowShown);
}

} // namespace korvex::framework::menu
