#include "framework/base/framework_services.h"

#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "platform/kernel/memory/memory.h"

#include <new>

namespace {

// The stage tracker follows the stage on these sources.
constexpr int32_t kStageSources[] = {EventSourceFlow, EventSourceSuspend, EventSourceMenuPages};

CMessageDispatcher* NewListener(uint32_t capacity)
{
    const AllocParams* params = GetFrameworkAllocParams(kFrameworkAllocFlow);
    void* block = bkAlloc(sizeof(CMessageDispatcher), params, kAllocKindObject, uint32_t(alignof(CMessageDispatcher)),
                          __FILE__, __LINE__);
    return block != nullptr ? new (block) CMessageDispatcher(capacity, params, 0) : nullptr;
}

void DeleteListener(CMessageDispatcher*& listener)
{
    CMessageDispatcher* old = listener;
    listener = nullptr;
    if (old == nullptr)
        return;
    old->~CMessageDispatcher();
    bkFree(old, 1);
}

} // namespace

void PostFrameworkShutdownRequest()
{
    SendFrameworkEvent(EventSourceFlow, FrameworkShutdownMessage());
}

FrameworkStageTracker::FrameworkStageTracker() : listener_(NewListener(kHandlerCapacity))
{
    if (listener_ == nullptr)
        return;
    listener_->AddHandler(FrameworkStageMessage::TypeId(), &OnStage, this);
    listener_->AddHandler(GameStartingNotice::TypeId(), &OnGameStarting, this);
    listener_->AddHandler(LeaveGameNotice::TypeId(), &OnLeaveGame, this);
    for (int32_t source : kStageSources)
        AddFrameworkEventListener(source, listener_, 0);
}

FrameworkStageTracker::~FrameworkStageTracker()
{
    if (listener_ != nullptr)
        for (int32_t source : kStageSources)
            RemoveFrameworkEventListener(source, listener_);
    DeleteListener(listener_);
}

void FrameworkStageTracker::OnStage(const Delegate* message, void* context)
{
    static_cast<FrameworkStageTracker*>(context)->stage_ = static_cast<const FrameworkStageMessage*>(message)->stage;
}

void FrameworkStageTracker::OnGameStarting(const Delegate*, void* context)
{
    auto* self = static_cast<FrameworkStageTracker*>(context);
    self->flags_ |= kFlagGameRunning;
}

void FrameworkStageTracker::OnLeaveGame(const Delegate* message, void* context)
{
    auto* self = static_cast<FrameworkStageTracker*>(context);
    if (static_cast<const LeaveGameNotice*>(message)->nextLevel == 0)
        self->flags_ &= ~kFlagGameRunning;
}

FrameworkTaskList::FrameworkTaskList()
    : listener_(NewListener(kHandlerCapacity)), tasks_(*GetFrameworkAllocParams(kFrameworkAllocFlow))
{
    if (listener_ == nullptr)
        return;
    listener_->AddHandler(AddTaskMessage::TypeId(), &OnAdd, this);
    listener_->AddHandler(RemoveTaskMessage::TypeId(), &OnRemove, this);
    AddFrameworkEventListener(EventSourceFlow, listener_, 0);
}

FrameworkTaskList::~FrameworkTaskList()
{
    if (listener_ != nullptr)
        RemoveFrameworkEventListener(EventSourceFlow, listener_);
    DeleteListener(listener_);
    tasks_.Clear();
    tasks_.Reserve(0);
}

void FrameworkTaskList::Update()
{
    // A task may remove itself or another: the array is read afresh at each step, and a task
    // added during the walk runs from the next frame on.
    const uint32_t count = tasks_.Count();
    for (uint32_t i = 0; i < count && i < tasks_.Count(); ++i)
        if (FrameTask* task = tasks_[i])
            task->Update();
    tasks_.RemoveValue(nullptr);
}

uint32_t FrameworkTaskList::Count() const
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < tasks_.Count(); ++i)
        n += tasks_[i] != nullptr ? 1 : 0;
    return n;
}

void FrameworkTaskList::OnAdd(const Delegate* message, void* context)
{
    auto* list = static_cast<FrameworkTaskList*>(context);
    FrameTask* task = static_cast<const AddTaskMessage*>(message)->task;
    if (task == nullptr)
        return;
    for (uint32_t i = 0; i < list->tasks_.Count(); ++i)
        if (list->tasks_[i] == task)
            return;
    list->tasks_.PushBack(task);
}

void FrameworkTaskList::OnRemove(const Delegate* message, void* context)
{
    auto* list = static_cast<FrameworkTaskList*>(context);
    FrameTask* task = static_cast<const RemoveTaskMessage*>(message)->task;
    // Cleared in place, dropped after the walk: the walk in progress keeps its positions.
    for (uint32_t i = 0; i < list->tasks_.Count(); ++i)
        if (list->tasks_[i] == task)
            list->tasks_[i] = nullptr;
}

FrameworkIdleRelay::FrameworkIdleRelay() : listener_(NewListener(kHandlerCapacity))
{
    if (listener_ == nullptr)
        return;
    listener_->AddHandler(IdleRelayValueRequest::TypeId(), &OnValue, this);
    listener_->AddHandler(IdleRelayQuietRequest::TypeId(), &OnQuiet, this);
    listener_->AddHandler(PlatformOverlayMessage::TypeId(), &OnOverlay, this);
    joined_ = AddFrameworkEventListener(EventSourceOnline, listener_, 0);
}

FrameworkIdleRelay::~FrameworkIdleRelay()
{
    if (listener_ != nullptr && joined_)
        RemoveFrameworkEventListener(EventSourceOnline, listener_);
    DeleteListener(listener_);
}

void FrameworkIdleRelay::OnValue(const Delegate* message, void* context)
{
    const auto* request = static_cast<const IdleRelayValueRequest*>(message);
    auto* self = static_cast<FrameworkIdleRelay*>(context);
    self->value_ = request->value;
    SendFrameworkEvent(EventSourceOnline, IdleRelayValueNotice(request->user, request->value));
}

void FrameworkIdleRelay::OnQuiet(const Delegate*, void* context)
{
    static_cast<FrameworkIdleRelay*>(context)->OnQuietRequest();
}

void FrameworkIdleRelay::OnOverlay(const Delegate* message, void* context)
{
    const int32_t value = static_cast<const PlatformOverlayMessage*>(message)->value;
    static_cast<FrameworkIdleRelay*>(context)->OnPlatformOverlay(value);
}

int FrameworkEnrolmentIsIdle()
{
    return 1;
}

int32_t FrameworkEnrolmentState()
{
    return kFrameworkEnrolmentIdleState;
}
