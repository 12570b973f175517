#include "framework/input/cursor_manager.h"

#include "engine/behaviours/control_behaviours.h"
#include "engine/core/blend_curves.h"
#include "engine/registry/class_registry.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "maths/dispatcher.h"
#include "platform/app/display_flags.h"
#include "platform/app/pointer.h"
#include "platform/app/window_settings.h"
#include "platform/app/window_shell.h"
#include "platform/kernel/base/name_hash.h"

namespace korvex::framework::cursor {

namespace {

// The Win32 pointer's last decision; it starts visible.
int g_pointerVisible = 1;

// The sources the manager listens on.
constexpr int32_t kManagerSources[] = {EventSourceCursors, EventSourceUsers, EventSourcePads};

// Cursors start hidden unless the project shows them (0x200 without 0x100).
constexpr uint16_t kShowMask = kProjectFlagMenuDebugPass | kProjectFlagCursorsHidden;
constexpr uint16_t kShowValue = kProjectFlagCursorsHidden;

const AllocParams* ManagerParams()
{
    return GetFrameworkAllocParams(kFrameworkAllocUsers);
}

ValueFilter* MakeFilter(CQEntityClass* record, int32_t kind)
{
    switch (kind) {
    case kCursorFilterTrend:
        return new ExponentialValueFilter(FrameworkFieldOr<float>(record, kTrendFactorField, 0.0f));
    case kCursorFilterThreshold: {
        auto* filter = new PredictiveValueFilter(FrameworkFieldOr<float>(record, kThresholdFactorField, 0.0f));
        filter->SetJitterThreshold(FrameworkFieldOr<float>(record, kThresholdField, 0.0f));
        return filter;
    }
    case kCursorFilterDouble: {
        auto* filter = new SmoothingValueFilter(FrameworkFieldOr<float>(record, kDoubleSmoothingField, 0.0f));
        filter->SetCorrection(FrameworkFieldOr<float>(record, kDoubleCorrectionField, 0.0f));
        filter->SetPrediction(FrameworkFieldOr<float>(record, kDoublePredictionField, 0.0f));
        filter->SetJitterRadius(FrameworkFieldOr<float>(record, kDoubleJitterRadiusField, 0.0f));
        filter->SetMaximumDeviation(FrameworkFieldOr<float>(record, kDoubleMaxDeviationField, 0.0f));
        return filter;
    }
    case kCursorFilterAverage: {
        auto* filter = new AveragingValueFilter();
        filter->SetWindow(FrameworkFieldOr<uint32_t>(record, kAverageWindowField, 0));
        return filter;
    }
    default:
        return nullptr;
    }
}

} // namespace

CursorManager::CursorManager()
{
    dispatcher_ = new CMessageDispatcher(kHandlerCapacity, ManagerParams(), 0);
    for (int32_t source : kManagerSources)
        AddFrameworkEventListener(source, dispatcher_, 0);
    dispatcher_->AddHandler(SetCursorDriverMessage::TypeId(), &CursorManager::OnSetDriver, this);
    dispatcher_->AddHandler(UserModeMessage::TypeId(), &CursorManager::OnUserMode, this);
    dispatcher_->AddHandler(PadStatesMessage::TypeId(), &CursorManager::OnPadStates, this);
    dispatcher_->AddHandler(ShowCursorsMessage::TypeId(), &CursorManager::OnShowCursors, this);
    dispatcher_->AddHandler(ShowCursorMessage::TypeId(), &CursorManager::OnShowCursor, this);
    dispatcher_->AddHandler(SetCursorOwnerMessage::TypeId(), &CursorManager::OnSetOwner, this);
}

CursorManager::~CursorManager()
{
    DestroyCursors();
    delete nodeSet_;
    nodeSet_ = nullptr;
    for (int32_t source : kManagerSources)
        RemoveFrameworkEventListener(source, dispatcher_);
    delete dispatcher_;
    dispatcher_ = nullptr;
    for (ValueFilter*& filter : filterBlock_) {
        delete filter;
        filter = nullptr;
    }
}

void CursorManager::DestroyCursors()
{
    for (int32_t i = 0; i < list_.count; ++i) {
        list_.cursors[i]->Release();
        list_.cursors[i] = nullptr;
    }
    list_.count = 0;
    listCount_ = 0;
}

void CursorManager::Setup(CQEntityClass* configuration, CQWorldNode* context, const CursorUsers& users)
{
    if (FrameworkFieldOr<uint8_t>(configuration, kCursorsEnabledField, 0) != 1)
        return;
    SetCursorSystemActive(true);

    CQWorldNode* controllerNode = ResolveFrameworkNodeField(configuration, kCursorControllerNodeField, context);
    CQBehaviour* found = controllerNode != nullptr ? controllerNode->GetBehaviour(kBehaviourKindController) : nullptr;
    auto* controllers = static_cast<CQBehaviourController*>(found);
    CQWorldNode* root = ResolveFrameworkNodeField(configuration, kCursorRootNodeField, context);
    CQWorldNode* image = ResolveFrameworkNodeField(configuration, kCursorImageNodeField, context);

    delete nodeSet_;
    nodeSet_ = GetCursorNodesPort().CreateNodeSet(root, image, dispatcher_, users.isLocal);

    const float centre[2] = {0.0f, 0.0f};
    const CursorRegion bounds(centre, 2.0f, 2.0f);
    const float speed = FrameworkFieldOr<float>(configuration, kCursorSpeedField, kDefaultCursorSpeed);
    // A node set with more than it has room for still makes only one list of one cursor.
    const int32_t groups = nodeSet_ != nullptr ? nodeSet_->GroupCount() : 0;
    const int32_t nodes = groups > 0 ? nodeSet_->NodeCount(0) : 0;
    static const uint32_t cursorClass = HashName(CCursor::kClassName);
    for (int32_t u = 0; u < groups && listCount_ < 1; ++u) {
        ++listCount_;
        for (int32_t j = 0; j < nodes; ++j) {
            uint32_t flag = 0;
            auto* cursor = static_cast<CCursor*>(CreateRefCountedObject(cursorClass, nullptr, nullptr, &flag,
                                                                        ManagerParams()));
            if (cursor == nullptr)
                continue;
            if (!list_.Add(cursor)) {
                cursor->Release();
                continue;
            }
            cursor->owner = users.userAt != nullptr ? users.userAt(u) : nullptr;
            cursor->index = j;
            if (controllers != nullptr && u < CQBehaviourController::kPadCount)
                cursor->engineController = controllers->controllers[u];
            cursor->speed = speed;
            cursor->bounds = bounds;
        }
    }
    if (nodeSet_ != nullptr)
        nodeSet_->BindCursors(&list_, listCount_);

    if ((GetFrameworkProjectFlags() & kShowMask) != kShowValue)
        SendFrameworkEvent(EventSourceCursors, ShowCursorsMessage(0));
    CreateFilters(configuration);
    TrackStates(0);
}

void CursorManager::CreateFilters(CQEntityClass* configuration)
{
    for (ValueFilter*& filter : filterBlock_) {
        delete filter;
        filter = nullptr;
    }
    const bool filtering = FrameworkFieldOr<uint8_t>(configuration, kCursorFilteringField, 0) != 0;
    const int32_t kind = FrameworkFieldOr<int32_t>(configuration, kCursorFilterKindField, -1);
    for (int32_t c = 0; c < list_.count; ++c) {
        for (int axis = 0; axis < 2; ++axis) {
            ValueFilter* filter = filtering ? MakeFilter(configuration, kind) : nullptr;
            filterBlock_[2 * c + axis] = filter;
            list_.cursors[c]->filters[axis] = filter;
        }
    }
}

void CursorManager::AdjustShowCount(int32_t cursor, int on)
{
    if (cursor < 0 || cursor >= list_.count)
        return;
    CursorTrack& track = tracks_[cursor];
    if (on == 1) {
        if (++track.showCount > 0) {
            track.shown |= kShown;
            list_.cursors[cursor]->SetVisible(1);
        }
    } else if (on == 0) {
        if (--track.showCount <= 0) {
            track.shown &= uint8_t(~kShown);
            list_.cursors[cursor]->SetVisible(0);
        }
    }
}

void CursorManager::TrackStates(int refresh)
{
    uint8_t before[kCursorListCapacity];
    for (int32_t c = 0; c < list_.count; ++c)
        before[c] = tracks_[c].shown;
    bool changed = false;
    for (int32_t c = 0; c < list_.count; ++c) {
        CCursor* cursor = list_.cursors[c];
        CursorTrack& track = tracks_[c];
        if (cursor->state != track.lastState && cursor->IsClaimed()) {
            if (nodeSet_ != nullptr)
                nodeSet_->NotifyState(cursor, track.lastState);
            track.lastState = cursor->state;
        }
        if ((track.shown & kShown) == 0)
            cursor->SetVisible(0);
        track.shown = cursor->IsVisible() ? uint8_t(track.shown | kWasVisible) : uint8_t(track.shown & ~kWasVisible);
        changed = changed || ((track.shown ^ before[c]) & kWasVisible) != 0;
        if (changed && refresh == 1) {
            if (nodeSet_ != nullptr)
                nodeSet_->RefreshVisibility(cursor);
            if (!cursor->IsVisible())
                track.lastState = 0;
        }
    }
}

void CursorManager::ResetStates()
{
    for (int32_t c = 0; c < list_.count; ++c)
        list_.cursors[c]->SetState(kCursorStateNone);
}

void CursorManager::Update()
{
    TrackStates(1);
    if (nodeSet_ != nullptr)
        nodeSet_->Update();
    ResetStates();
    SyncWin32Pointer(this);
}

void CursorManager::GetCursorList(const CUser* /*user*/, CursorList* out) const
{
    *out = listCount_ > 0 ? list_ : CursorList{};
}

void CursorManager::RefreshAll()
{
    if (nodeSet_ == nullptr)
        return;
    for (int32_t c = 0; c < list_.count; ++c)
        nodeSet_->RefreshVisibility(list_.cursors[c]);
}

void CursorManager::OnSetDriver(const Delegate* message, void* context)
{
    auto* self = static_cast<CursorManager*>(context);
    const auto* m = static_cast<const SetCursorDriverMessage*>(message);
    for (int32_t c = 0; c < self->list_.count; ++c) {
        CursorDriver& driver = m->assist != 0 ? self->list_.cursors[c]->assistDriver : self->list_.cursors[c]->overrideDriver;
        driver.function = m->function;
        driver.context = m->context;
    }
}

void CursorManager::OnUserMode(const Delegate* /*message*/, void* context)
{
    static_cast<CursorManager*>(context)->RefreshAll();
}

void CursorManager::OnPadStates(const Delegate* message, void* context)
{
    auto* self = static_cast<CursorManager*>(context);
    const auto* m = static_cast<const PadStatesMessage*>(message);
    const bool padPresent = m->states != nullptr && m->states[0] != 0;
    for (int32_t c = 0; c < self->list_.count; ++c) {
        uint8_t& flags = self->list_.cursors[c]->flags;
        flags = padPresent ? uint8_t(flags | CCursor::kFlagPadPresent) : uint8_t(flags & ~CCursor::kFlagPadPresent);
    }
    self->RefreshAll();
}

void CursorManager::OnShowCursors(const Delegate* message, void* context)
{
    auto* self = static_cast<CursorManager*>(context);
    const auto* m = static_cast<const ShowCursorsMessage*>(message);
    for (int32_t c = 0; c < self->list_.count; ++c)
        self->AdjustShowCount(c, m->on);
}

void CursorManager::OnShowCursor(const Delegate* message, void* context)
{
    auto* self = static_cast<CursorManager*>(context);
    const auto* m = static_cast<const ShowCursorMessage*>(message);
    for (int32_t c = 0; c < self->list_.count; ++c) {
        if (self->list_.cursors[c]->index == m->index)
            self->AdjustShowCount(c, m->on);
    }
}

void CursorManager::OnSetOwner(const Delegate* message, void* context)
{
    auto* self = static_cast<CursorManager*>(context);
    const auto* m = static_cast<const SetCursorOwnerMessage*>(message);
    for (int32_t c = 0; c < self->list_.count; ++c)
        self->list_.cursors[c]->owner = m->user;
}

void SyncWin32Pointer(CursorManager* manager)
{
    if (bGetFocusFlag() == 0)
        return;
    int visible = 0;
    if ((bdGetDisplayFlags() & kDisplayFlagWindowed) != 0) {
        int inside = 1;
        if (bGetPointerInClientArea(&inside) == 0)
            return;
        visible = inside ? 0 : 1;
    } else {
        int width = 0, height = 0;
        bdGetDisplayMode(&width, &height, nullptr, nullptr);
        bSetPointerPosition(width / 2, height / 2);
    }
    // The system keeps a count: call until it is on the asked side of zero.
    constexpr int kMaxShowCalls = 64;
    if (visible) {
        for (int i = 0; i < kMaxShowCalls && bShowPointer(1) <= 0; ++i) {
        }
    } else {
        for (int i = 0; i < kMaxShowCalls && bShowPointer(0) > 0; ++i) {
        }
    }
    if (visible == g_pointerVisible)
        return;
    g_pointerVisible = visible;
    if (manager == nullptr || manager->NodeSet() == nullptr)
        return;
    const CursorList& list = manager->List();
    for (int32_t c = 0; c < list.count; ++c) {
        if (manager->NodeSet()->HasNode(list.cursors[c]))
            manager->NodeSet()->OnPointerVisible(list.cursors[c], visible);
    }
}

int GetWin32PointerDecision()
{
    return g_pointerVisible;
}

void ResetWin32PointerDecision()
{
    g_pointerVisible = 1;
}

} // namespace korvex::framework::cursor
