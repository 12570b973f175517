#pragma once
// The framework's small services that the menu pages keep later, built here as far as the
// modes and the flow need them: the shutdown notice, the stage tracker, the per-frame task
// list, the idle relay and the enrolment answers.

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

class CUser;

// On EventSourceMenuPages: a game is starting for the user.
class GameStartingNotice : public TypedDelegate<GameStartingNotice> {
public:
    explicit GameStartingNotice(CUser* u) : user(u) {}
    CUser* user;
};

// On EventSourceSuspend: the game is left, for the next level (non-zero) or for good (0).
class LeaveGameNotice : public TypedDelegate<LeaveGameNotice> {
public:
    LeaveGameNotice(int32_t n, int32_t f) : nextLevel(n), flag(f) {}
    int32_t nextLevel;
    int32_t flag;
};

// On EventSourceFlow: the framework is shutting down; every mode goes after it.
class FrameworkShutdownMessage : public TypedDelegate<FrameworkShutdownMessage> {
public:
    FrameworkShutdownMessage() = default;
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

// On EventSourceFlow: the program is to end, at once (immediate non-zero) or after the screen
// has faded out. The kind and the three values go to the exit.
class ExitRequest : public TypedDelegate<ExitRequest> {
public:
    ExitRequest(int32_t i, int32_t k, int32_t a, int32_t b, int32_t c)
        : immediate(i), kind(k), value1(a), value2(b), value3(c)
    {
    }
    int32_t immediate;
    int32_t kind;
    int32_t value1, value2, value3;
};

// As ExitRequest with a text of its own in place of the kind's (null: none).
class ExitWithTextRequest : public TypedDelegate<ExitWithTextRequest> {
public:
    ExitWithTextRequest(int32_t i, const char* t, int32_t a, int32_t b, int32_t c)
        : immediate(i), text(t), value1(a), value2(b), value3(c)
    {
    }
    int32_t immediate;
    const char* text;
    int32_t value1, value2, value3;
};

// On EventSourceOnline: asks whether the platform overlay lets the game be; the answer is
// written 1 when it is closed, 0 while it is open.
class OverlayStateQuery : public TypedDelegate<OverlayStateQuery> {
public:
    explicit OverlayStateQuery(int32_t* a) : answer(a) {}
    int32_t* answer;
};

// On EventSourceOnline: the user asks for the platform's guide; the overlay monitor hears it,
// and this platform has no guide to show.
class RequestGuideMessage : public TypedDelegate<RequestGuideMessage> {
public:
    RequestGuideMessage(CUser* u, int32_t v) : user(u), value(v) {}
    CUser* user;
    int32_t value;
};

// The idle relay's traffic on EventSourceOnline: a value request is kept and passed on as a
// notice with its user; the quiet request, like the overlay's notices, changes nothing.
class IdleRelayValueRequest : public TypedDelegate<IdleRelayValueRequest> {
public:
    IdleRelayValueRequest(CUser* u, int32_t v) : user(u), value(v) {}
    CUser* user;
    int32_t value;
};
class IdleRelayValueNotice : public TypedDelegate<IdleRelayValueNotice> {
public:
    IdleRelayValueNotice(CUser* u, int32_t v) : user(u), value(v) {}
    CUser* user;
    int32_t value;
};
class IdleRelayQuietRequest : public TypedDelegate<IdleRelayQuietRequest> {};

// A listener of the flow on EventSourceOnline that relays a value for platforms that report
// one; its listener joins the source when it exists at the relay's making.
class FrameworkIdleRelay {
public:
    static constexpr uint32_t kHandlerCapacity = 3;

    FrameworkIdleRelay();
    virtual ~FrameworkIdleRelay();
    FrameworkIdleRelay(const FrameworkIdleRelay&) = delete;
    FrameworkIdleRelay& operator=(const FrameworkIdleRelay&) = delete;

    // What the quiet request and an overlay notice reach: nothing on this platform.
    virtual void OnQuietRequest() {}
    virtual void OnPlatformOverlay(int32_t /*value*/) {}

    int32_t Value() const { return value_; }
    CMessageDispatcher* Listener() const { return listener_; }

private:
    static void OnValue(const Delegate* message, void* context);
    static void OnQuiet(const Delegate* message, void* context);
    static void OnOverlay(const Delegate* message, void* context);

    CMessageDispatcher* listener_ = nullptr;
    bool joined_ = false;
    int32_t value_ = 0;
};

// Enrolment of players through a platform's recognition input: on this platform it is always
// idle, in state 2.
constexpr int32_t kFrameworkEnrolmentIdleState = 2;
int FrameworkEnrolmentIsIdle();
int32_t FrameworkEnrolmentState();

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

    static constexpr uint32_t kFlagGameRunning = 0x1;

    int32_t Stage() const { return stage_; }
    // Set from a game's start until it is left for good (not for its next level).
    bool IsGameRunning() const { return (flags_ & kFlagGameRunning) != 0; }
    CMessageDispatcher* Listener() const { return listener_; }

private:
    static void OnStage(const Delegate* message, void* context);
    static void OnGameStarting(const Delegate* message, void* context);
    static void OnLeaveGame(const Delegate* message, void* context);

    CMessageDispatcher* listener_ = nullptr;
    int32_t stage_ = kFrameworkStageBoot;
    uint32_t flags_ = 0;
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
