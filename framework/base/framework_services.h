#pragma once
// The framework's small services that the menu pages keep later, built here as far as the
// modes and the flow need them: the shutdown notice, the stage tracker and the per-frame task
// list.

#include "maths/dispatcher.h"
#include "maths/typed_message.h"

#include <cstdint>

// The framework stages.
constexpr int32_t kFrameworkStageBoot = 0;
constexpr int32_t kFrameworkStageFrontEnd = 1;
constexpr int32_t kFrameworkStageInGame = 2;
constexpr int32_t kFrameworkStageInTransition = 3;

// On EventSourceFlow: the framework entered a stage.
class FrameworkStageMessage : public TypedDelegate<FrameworkStageMessage> {
public:
    explicit FrameworkStageMessage(int32_t s) : stage(s) {}
    int32_t stage;
};

// On EventSourceFlow: the framework is shutting down; every mode goes after it.
class FrameworkShutdownMessage : public TypedDelegate<FrameworkShutdownMessage> {
public:
    FrameworkShutdownMessage() = default;
};

// On EventSourceMenuSystems: every menu system stops (value 1).
class StopMenuSystemMessage : public TypedDelegate<StopMenuSystemMessage> {
public:
    explicit StopMenuSystemMessage(int32_t v) : value(v) {}
    int32_t value;
};

// A piece of work run once a frame by the flow system's task list.
class FrameTask {
public:
    virtual ~FrameTask() = default;
    virtual void Update() = 0;
};

// On EventSourceFlow: the task joins (or leaves) the frame's task list.
class AddTaskMessage : public TypedDelegate<AddTaskMessage> {
public:
    explicit AddTaskMessage(FrameTask* t) : task(t) {}
    FrameTask* task;
};

class RemoveTaskMessage : public TypedDelegate<RemoveTaskMessage> {
public:
    explicit RemoveTaskMessage(FrameTask* t) : task(t) {}
    FrameTask* task;
};

// Sends FrameworkShutdownMessage on EventSourceFlow when that source exists.
void PostFrameworkShutdownRequest();

// Holds the stage of the last FrameworkStageMessage on EventSourceFlow, EventSourceSuspend or
// EventSourceMenuPages; its listener joins those of the three that exist when it is made.
class FrameworkStageTracker {
public:
    static constexpr uint32_t kHandlerCapacity = 5;

    FrameworkStageTracker();
    ~FrameworkStageTracker();
    FrameworkStageTracker(const FrameworkStageTracker&) = delete;
    FrameworkStageTracker& operator=(const FrameworkStageTracker&) = delete;

    int32_t Stage() const { return stage_; }
    CMessageDispatcher* Listener() const { return listener_; }

private:
    static void OnStage(const Delegate* message, void* context);

    CMessageDispatcher* listener_ = nullptr;
    int32_t stage_ = kFrameworkStageBoot;
};

// The frame tasks announced on EventSourceFlow, each run once a frame by Update in the order
// they were added. A task added twice runs once.
class FrameworkTaskList {
public:
    static constexpr uint32_t kHandlerCapacity = 2;

    FrameworkTaskList();
    ~FrameworkTaskList();
    FrameworkTaskList(const FrameworkTaskList&) = delete;
    FrameworkTaskList& operator=(const FrameworkTaskList&) = delete;

    void Update();
    // The tasks registered now (one removed during a walk no longer counts).
    uint32_t Count() const;
    CMessageDispatcher* Listener() const { return listener_; }

private:
    static void OnAdd(const Delegate* message, void* context);
    static void OnRemove(const Delegate* message, void* context);

    CMessageDispatcher* listener_ = nullptr;
    CQArray<FrameTask*> tasks_;
};
