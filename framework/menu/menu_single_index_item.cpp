#include "framework/menu/menu_single_index_item.h"

#include "engine/designer/action_list.h"
#include "engine/overlays/overlay_calls_stand_in.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/input/cursor_regions.h"
#include "framework/input/cursors.h"
#include "framework/menu/menu_pointer.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/overlays/list_sources.h"
#include "framework/overlays/overlay_populators.h"
#include "platform/kernel/base/name_hash.h"

#include <cstdio>

namespace korvex::framework::menu {

namespace {

namespace populator = korvex::framework::overlays::populator;
using korvex::overlay::BehaviourOverlay;

constexpr int kNonExact = 0;
constexpr int kLinear = 0;
constexpr float kAtOnce = 0.0f;
constexpr float kShownAlpha = 127.0f;
constexpr int32_t kInputHorizontal = 3;
constexpr int32_t kInputPointerPress = 4;
constexpr float kHalf = 0.5f;

uint32_t PopulatorNodeClass()
{
    static const uint32_t hash = HashName("Framework_PopulatorNode");
    return hash;
}

// The display's own copy of the list, for its node.
CQActionListEntry* CopyList(CQActionListEntry* list, BehaviourOverlay* display, int32_t heapId)
{
    if (list == nullptr || display == nullptr || display->node == nullptr)
        return nullptr;
    return CloneActionList(list, display->node->Sector(), display->node, GetFrameworkAllocParams(heapId));
}

} // namespace

MenuIndexModel::MenuIndexModel(int32_t allocId) : entryFlags(*GetFrameworkAllocParams(allocId)) {}

uint32_t MenuIndexModel::Next(uint32_t i) const
{
    if (count == 0)
        return 0;
    if (i >= count - 1)
        return (modelFlags & kStopAtEnds) != 0 ? count - 1 : 0;
    return i + 1;
}

uint32_t MenuIndexModel::Prev(uint32_t i) const
{
    if (count == 0)
        return 0;
    if (i == 0 || i > count - 1)
        return (modelFlags & kStopAtEnds) != 0 ? 0 : count - 1;
    return i - 1;
}

bool MenuIndexModel::Increment(uint32_t n)
{
    const uint32_t before = index;
    // More steps than entries come round to the same place: only the remainder moves.
    const uint32_t steps = (count != 0 && (modelFlags & kStopAtEnds) == 0) ? n % count : n;
    for (uint32_t k = 0; k < steps && k <= count; ++k)
        index = Next(index);
    Validate(1);
    return index != before;
}

bool MenuIndexModel::Decrement(uint32_t n)
{
    const uint32_t before = index;
    const uint32_t steps = (count != 0 && (modelFlags & kStopAtEnds) == 0) ? n % count : n;
    for (uint32_t k = 0; k < steps && k <= count; ++k)
        index = Prev(index);
    Validate(0);
    return index != before;
}

uint32_t MenuIndexModel::Offset(int32_t k) const
{
    if (count == 0)
        return 0;
    const uint32_t magnitude = k < 0 ? uint32_t(0) - uint32_t(k) : uint32_t(k);
    const uint32_t steps = magnitude % count;
    const uint32_t at = index < count ? index : count - 1;
    return k > 0 ? (at + steps) % count : (at + count - steps) % count;
}

void MenuIndexModel::SetCount(uint32_t n)
{
    count = n;
    if (entryFlags.Count() > n) {
        entryFlags.EraseRange(entryFlags.Begin() + n, entryFlags.End());
    } else if (entryFlags.Count() < n) {
        entryFlags.Reserve(n);
        while (entryFlags.Count() < n && entryFlags.Capacity() >= n)
            entryFlags.PushBack(0);
    }
    Validate(1);
}

void MenuIndexModel::Validate(int direction)
{
    if (count == 0) {
        index = 0;
        return;
    }
    if (index >= count)
        index = count - 1;
    if ((modelFlags & kSkipDisabled) == 0)
        return;
    for (uint32_t step = 0; step <= count && IsEntryDisabled(index); ++step)
        index = direction == 1 ? Next(index) : Prev(index);
}

void MenuIndexModel::SetSkipDisabled(bool on)
{
    modelFlags = on ? uint8_t(modelFlags | kSkipDisabled) : uint8_t(modelFlags & ~kSkipDisabled);
}

void MenuIndexModel::SetStopAtEnds(bool on)
{
    modelFlags = on ? uint8_t(modelFlags | kStopAtEnds) : uint8_t(modelFlags & ~kStopAtEnds);
}

void MenuIndexModel::SetEntryDisabled(uint32_t entry, bool disabled)
{
    if (entry >= entryFlags.Count())
        return;
    entryFlags[entry] = disabled ? uint8_t(entryFlags[entry] | kEntryDisabled)
                                 : uint8_t(entryFlags[entry] & ~kEntryDisabled);
}

bool MenuIndexModel::IsEntryDisabled(uint32_t entry) const
{
    return entry < entryFlags.Count() && (entryFlags[entry] & kEntryDisabled) != 0;
}

uint32_t MenuIndexSource::GetRowCount() const
{
    if (strings != nullptr)
        return strings->Count();
    return textures != nullptr ? textures->Count() : 0;
}

bool MenuIndexSource::Populate(CQBehaviour* overlay, uint32_t row) const
{
    if (strings != nullptr)
        return strings->Apply(overlay, row);
    return textures != nullptr && textures->Apply(overlay, row);
}

uint32_t MenuItem_SingleIndexItem::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuItem_SingleIndexItem::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuItem::IsA(typeId);
}

void MenuItem_SingleIndexItem::Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
                                    int32_t heapId)
{
    if (HasNoState())
        CreateState<MenuIndexModel>(heapId);
    MenuItem::Init(system, listRunner, source, heapId);
}

CQActionListEntry* MenuItem_SingleIndexItem::FieldList(uint32_t key) const
{
    return FrameworkFieldOr<CQActionListEntry*>(Data(), key, static_cast<CQActionListEntry*>(nullptr));
}

int MenuItem_SingleIndexItem::RunList(CQActionListEntry* list, CQWorldNode* on)
{
    if (list == nullptr || runner == nullptr)
        return 0;
    const CQFrameworkActionContext context(runner, nullptr, on, this, nullptr);
    return runner->Run(list, context, 0);
}

void MenuItem_SingleIndexItem::CollectActionLists(CActionListRunner* releaser)
{
    MenuItem::CollectActionLists(releaser);
    if (releaser == nullptr)
        return;
    for (uint32_t key : {kSingleIndexChangedListKey, kSingleIndexIncrementedListKey, kSingleIndexDecrementedListKey})
        if (CQActionListEntry* list = FieldList(key))
            releaser->Withdraw(list);
}

void MenuItem_SingleIndexItem::OnIndexChanged()
{
    Post(MenuItemIndexChangedMessage(this));
    RunList(FieldList(kSingleIndexChangedListKey), node);
}

void MenuItem_SingleIndexItem::OnIncremented(uint32_t)
{
    Post(MenuItemIndexChangedMessage(this));
    RunList(FieldList(kSingleIndexIncrementedListKey), node);
    RunList(FieldList(kSingleIndexChangedListKey), node);
}

void MenuItem_SingleIndexItem::OnDecremented(uint32_t)
{
    Post(MenuItemIndexChangedMessage(this));
    RunList(FieldList(kSingleIndexDecrementedListKey), node);
    RunList(FieldList(kSingleIndexChangedListKey), node);
}

uint32_t MenuItem_SingleIndexItem::GetIndex() const
{
    return Model() != nullptr ? Model()->index : 0;
}

void MenuItem_SingleIndexItem::SetIndex(uint32_t i)
{
    MenuIndexModel* model = Model();
    if (model == nullptr || i == model->index)
        return;
    model->index = i;
    model->Validate(1);
    OnIndexChanged();
}

void MenuItem_SingleIndexItem::IncrementIndex(uint32_t n)
{
    if (n == 0 || Model() == nullptr)
        return;
    Model()->Increment(n);
    OnIncremented(n);
}

void MenuItem_SingleIndexItem::DecrementIndex(uint32_t n)
{
    if (n == 0 || Model() == nullptr)
        return;
    Model()->Decrement(n);
    OnDecremented(n);
}

void MenuItem_SingleIndexItem::SetSource(const MenuIndexSource& source)
{
    if (source == source_)
        return;
    source_ = source;
    OnSourceChanged();
}

void MenuItem_SingleIndexItem::BindSource(CQWorldNode* at)
{
    if (at == nullptr || at->IsNone() || !at->IsOfClass(PopulatorNodeClass(), kNonExact))
        return;
    MenuIndexSource found;
    EachBehaviour(at, [&](CQBehaviour* behaviour) {
        if (found.IsSet())
            return;
        if (behaviour->IsA(populator::COverlayPopulatorStringWorldNode::GetTypeId()))
            found.strings = static_cast<populator::COverlayPopulatorStringWorldNode*>(behaviour)->listSource;
        else if (behaviour->IsA(populator::COverlayPopulatorTextureWorldNode::GetTypeId()))
            found.textures = static_cast<populator::COverlayPopulatorTextureWorldNode*>(behaviour)->listSource;
    });
    if (found.IsSet())
        SetSource(found);
}

MenuItem_SingleDisplaySlider::~MenuItem_SingleDisplaySlider()
{
    ReleaseDisplayLists();
}

uint32_t MenuItem_SingleDisplaySlider::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuItem_SingleDisplaySlider::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuItem_SingleIndexItem::IsA(typeId);
}

void MenuItem_SingleDisplaySlider::OnSectorUpdate()
{
    MenuItem_SingleIndexItem::OnSectorUpdate();
    if (animation_ != 0)
        CheckAnimation();
}

void MenuItem_SingleDisplaySlider::Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
                                        int32_t heapId)
{
    MenuItem_SingleIndexItem::Init(system, listRunner, source, heapId);
    CQEntityClass* data = Data();
    // The source is named before the clones join the sector's names.
    CQWorldNode* sourceNode = ResolveFrameworkNodeField(data, kSliderSourceKey, node);
    marker_ = korvex::overlay::NodeOverlay(ResolveFrameworkNodeField(data, kSliderDisabledMarkerKey, node));
    if (marker_ != nullptr)
        marker_->AlterToAlpha(0.0f, kAtOnce, kLinear, 0);
    if (!HasDisplays())
        BuildSideDisplays(heapId);
    BindSource(sourceNode);
}

void MenuItem_SingleDisplaySlider::BuildSideDisplays(int32_t heapId)
{
    CQEntityClass* data = Data();
    CQWorldNode* displayNode = ResolveFrameworkNodeField(data, kSliderDisplayKey, node);
    BehaviourOverlay* centre = korvex::overlay::NodeOverlay(displayNode);
    if (centre == nullptr || (!centre->AcceptsKind(korvex::overlay::kOverlayKindString) &&
                              !centre->AcceptsKind(korvex::overlay::kOverlayKindTexture)))
        return;
    const int32_t signedName = int32_t(displayNode->NameHash());
    char leftName[32];
    char rightName[32];
    std::snprintf(leftName, sizeof leftName, "%dLeft", int(signedName));
    std::snprintf(rightName, sizeof rightName, "%dRight", int(signedName));
    const AllocParams* params = GetFrameworkAllocParams(heapId);
    CQWorldNode* left = displayNode->Clone(displayNode, displayNode->Sector(), 1, leftName, 1, 0, 0, params);
    CQWorldNode* right = displayNode->Clone(displayNode, displayNode->Sector(), 1, rightName, 1, 0, 0, params);
    BehaviourOverlay* leftOverlay = korvex::overlay::NodeOverlay(left);
    BehaviourOverlay* rightOverlay = korvex::overlay::NodeOverlay(right);
    if (leftOverlay == nullptr || rightOverlay == nullptr)
        return;
    displays_[0].overlay = centre;
    displays_[1].overlay = leftOverlay;
    displays_[2].overlay = rightOverlay;
    home_[0] = centre->channels.channel[kOverlayPositionX].value;
    home_[1] = centre->channels.channel[kOverlayPositionY].value;
    home_[2] = centre->channels.channel[kOverlayPositionZ].value;
    home_[3] = 0.0f;
    for (Display& display : displays_)
        for (uint32_t l = 0; l < kSliderListCount; ++l)
            display.lists[l] = CopyList(FieldList(kSliderListKeys[l]), display.overlay, heapId);
    PlaceDisplays();
}

void MenuItem_SingleDisplaySlider::PlaceDisplays()
{
    if (!HasDisplays())
        return;
    displays_[0].overlay->AlterToPositionXYZ(home_[0], home_[1], home_[2], kAtOnce, kLinear, 0);
    for (Display& display : displays_)
        display.overlay->AlterToPositionXYZ(home_[0], home_[1], home_[2], kAtOnce, kLinear, 0);
    RunDisplayList(displays_[1], kSliderLeftPlacement);
    RunDisplayList(displays_[2], kSliderRightPlacement);
}

void MenuItem_SingleDisplaySlider::FillDisplays()
{
    const MenuIndexSource& source = Source();
    if (!HasDisplays() || !source.IsSet() || Model() == nullptr || Model()->count == 0)
        return;
    source.Populate(displays_[0].overlay, GetIndex());
    source.Populate(displays_[1].overlay, Model()->Offset(-1));
    source.Populate(displays_[2].overlay, Model()->Offset(1));
}

void MenuItem_SingleDisplaySlider::SetMarker()
{
    if (marker_ == nullptr || Model() == nullptr)
        return;
    const bool disabled = Model()->IsEntryDisabled(GetIndex());
    marker_->AlterToAlpha(disabled ? kShownAlpha : 0.0f, kMarkerFadeSeconds, kLinear, 0);
}

void MenuItem_SingleDisplaySlider::RunDisplayList(Display& display, uint32_t list)
{
    if (display.overlay != nullptr)
        RunList(display.lists[list], display.overlay->node);
}

void MenuItem_SingleDisplaySlider::CheckAnimation()
{
    if (runner == nullptr || !runner->IsQueueEmpty() || !runner->IsRunningEmpty())
        return;
    const bool forward = (animation_ & kMovingNext) != 0;
    Display& side = forward ? displays_[2] : displays_[1];
    const Display centre = displays_[0];
    displays_[0] = side;
    side = centre;
    FillDisplays();
    PlaceDisplays();
    const bool keepMoving = FrameworkFieldOr<uint8_t>(Data(), kSliderKeepMovingKey, 1) != 0;
    MenuIndexModel* model = Model();
    if (keepMoving && model != nullptr && model->IsEntryDisabled(model->index)) {
        animation_ = 0;
        if (forward)
            IncrementIndex(1);
        else
            DecrementIndex(1);
        return;
    }
    animation_ = 0;
}

int MenuItem_SingleDisplaySlider::HandleInput(CUser* controller, int32_t input, float value)
{
    if (animation_ != 0)
        return 0;
    int32_t side = 0;
    if (input == kInputPointerPress && pointer_ != nullptr && (controller == nullptr || pointer_->owner == controller))
        side = PressedSide(pointer_);
    if (side != 0 || (input == kInputHorizontal && value != 0.0f)) {
        if (side < 0 || (side == 0 && value < 0.0f))
            DecrementIndex(1);
        else
            IncrementIndex(1);
    }
    return 0;
}

int MenuItem_SingleDisplaySlider::HandleCursors(CUser* controller, korvex::framework::cursor::CCursor* cursor)
{
    if (cursor != nullptr)
        pointer_ = cursor;
    return MenuItem_SingleIndexItem::HandleCursors(controller, cursor);
}

int32_t MenuItem_SingleDisplaySlider::PressedSide(const korvex::framework::cursor::CCursor* cursor) const
{
    auto* self = const_cast<MenuItem_SingleDisplaySlider*>(this);
    OverlayPlacement placement;
    if (cursor == nullptr || !cursor->IsVisible() || !GetOverlayCallsPort().GetPlacement(self, &placement) ||
        placement.in3D != 0)
        return 0;
    float screen[2];
    MenuPointerScreenPoint(self, cursor, screen);
    const bool over = (cursorRegions != nullptr && cursorRegions->IsCursorOver(kCursorRegionSelection, cursor, 0)) ||
                      IsMenuPointerOver(this, cursor, screen);
    if (!over)
        return 0;
    // The item's left half is the decrease region, its right half the increase region.
    const float centreX = placement.x + (kHalf - placement.pivotX) * placement.width;
    return screen[0] < centreX ? -1 : (screen[0] > centreX ? 1 : 0);
}

void MenuItem_SingleDisplaySlider::CollectActionLists(CActionListRunner* releaser)
{
    MenuItem_SingleIndexItem::CollectActionLists(releaser);
    if (releaser == nullptr)
        return;
    for (Display& display : displays_)
        for (CQActionListEntry* list : display.lists)
            if (list != nullptr)
                releaser->Withdraw(list);
}

void MenuItem_SingleDisplaySlider::Shutdown()
{
    // The base withdraws the copies with the item's other lists; they go with the item.
    MenuItem_SingleIndexItem::Shutdown();
    animation_ = 0;
}

void MenuItem_SingleDisplaySlider::ReleaseDisplayLists()
{
    for (Display& display : displays_) {
        for (CQActionListEntry*& list : display.lists) {
            if (list != nullptr) {
                DestroyActionList(list);
                list = nullptr;
            }
        }
    }
}

void MenuItem_SingleDisplaySlider::OnIndexChanged()
{
    MenuItem_SingleIndexItem::OnIndexChanged();
    FillDisplays();
    SetMarker();
}

void MenuItem_SingleDisplaySlider::OnIncremented(uint32_t n)
{
    MenuItem_SingleIndexItem::OnIncremented(n);
    if (HasDisplays()) {
        RunDisplayList(displays_[0], kSliderCentreLeavesForwards);
        RunDisplayList(displays_[2], kSliderRightEnters);
        animation_ |= kMovingNext;
    }
    SetMarker();
}

void MenuItem_SingleDisplaySlider::OnDecremented(uint32_t n)
{
    MenuItem_SingleIndexItem::OnDecremented(n);
    if (HasDisplays()) {
        RunDisplayList(displays_[0], kSliderCentreLeavesBackwards);
        RunDisplayList(displays_[1], kSliderLeftEnters);
        animation_ |= kMovingPrev;
    }
    SetMarker();
}

void MenuItem_SingleDisplaySlider::OnSourceChanged()
{
    MenuIndexModel* model = Model();
    if (!Source().IsSet() || model == nullptr)
        return;
    model->SetCount(Source().GetRowCount());
    model->SetSkipDisabled(false);
    model->index = FrameworkFieldOr<uint8_t>(Data(), kSingleIndexInitialIndexKey, 0);
    model->Validate(1);
    FillDisplays();
}

void MenuItem_SingleDisplaySlider::RefreshDisplay(int argument)
{
    if (argument != 0)
        FillDisplays();
}

MenuItem_SingleIndexItem* AsSingleIndexItem(CQBehaviour* behaviour)
{
    return behaviour != nullptr && behaviour->IsA(MenuItem_SingleIndexItem::GetTypeId())
               ? static_cast<MenuItem_SingleIndexItem*>(behaviour)
               : nullptr;
}

} // namespace korvex::framework::menu
