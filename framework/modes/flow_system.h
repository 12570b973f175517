#pragma once
// The framework flow: the Global system that counts the program's frames and measures its
// running time, keeps the framework stage (boot, front end, in game, in transition) that the
// designers' feature functions test, owns the companions that follow the flow (the menu
// pages' event monitor and leaderboard companion, its own platform overlay monitor, and the
// achievement handler), the per-frame task list and the idle relay, and ends the program on an
// exit request.

#include "framework/base/framework_system.h"
#include "platform/kernel/base/timers.h"

#include <cstdint>

class CMessageDispatcher;
class CQMode;
class FlowComponent;
class FrameworkIdleRelay;
class FrameworkStageTracker;
class FrameworkTaskList;

// The exit handler on the flow system's listener. An exit asked for at once ends the program
// then; otherwise the screen fades out first (one fade request, however many exits are asked
// for meanwhile) and the program ends when the fade is done. Ending the program sets the
// application core's quit flag and pushes the shutdown mode.
class QuitRequestHandler {
public:
    static constexpr uint8_t kFlagFadeAsked = 0x1;
    static constexpr float kExitFadeSeconds = 0.5f;
    static constexpr uint32_t kTextBytes = 16;  // at most 14 characters kept, always ended

    // Adds its handlers to the listener, which it subscribes to the fades only while it waits.
    explicit QuitRequestHandler(CMessageDispatcher* listener);
    virtual ~QuitRequestHandler();
    QuitRequestHandler(const QuitRequestHandler&) = delete;
    QuitRequestHandler& operator=(const QuitRequestHandler&) = delete;

    // The end itself; the text, kind and values are carried for platforms that show them.
    virtual void PerformExit(const char* text, int32_t value1, int32_t value2, int32_t value3);
    // The text shown for an exit kind: none here.
    virtual const char* ExitText(int32_t kind);

    // Answers the pushed shutdown mode (null when none could be made).
    CQMode* Confirm();
    CMessageDispatcher* Listener() const { return listener_; }
    bool IsExiting() const { return exiting_; }
    uint8_t Flags() const { return flags_; }
    const char* StoredText() const { return text_; }

private:
    static void OnExit(const Delegate* message, void* context);
    static void OnExitWithText(const Delegate* message, void* context);
    static void OnFadeDone(const Delegate* message, void* context);
    void Request(int32_t immediate, const char* text, int32_t kind, int32_t v1, int32_t v2, int32_t v3);

    CMessageDispatcher* listener_;
    bool exiting_ = false;
    bool listeningToFades_ = false;
    char text_[kTextBytes] = {};
    int32_t kind_ = 0;
    int32_t values_[3] = {};
    uint8_t flags_ = 0;
};

// The achievement handler belongs to the users' layer; until it is installed the flow has
// none. enabled answers whether the platform offers achievements.
struct AchievementHandlerHooks {
    bool (*enabled)() = nullptr;
    void* (*create)(CMessageDispatcher* companions) = nullptr;  // under the flow's allocation id
    void (*start)(void* handler, int projectFlag) = nullptr;
    int (*isReady)(void* handler) = nullptr;
    void (*destroy)(void* handler) = nullptr;
};
// Installs the hooks (all null: none); returns the previous ones.
AchievementHandlerHooks SetAchievementHandlerHooks(const AchievementHandlerHooks& hooks);

class FrameworkFlowSystem : public FrameworkSystem {
public:
    static constexpr uint32_t kFlowHandlers = 5;
    static constexpr uint32_t kCompanionHandlers = 20;

    explicit FrameworkFlowSystem(FrameworkMode* owner);
    ~FrameworkFlowSystem() override;

    void Initialise(CQSector* mainSector, FrameworkSectorList* sectors) override;
    void Update() override;
    // Ready once initialised and, when there is an achievement handler, once it is ready.
    int IsReady() override;

    FrameworkStageTracker* StageTracker() const { return stageTracker_; }
    FrameworkTaskList* TaskList() const { return taskList_; }
    FrameworkIdleRelay* IdleRelay() const { return idleRelay_; }
    QuitRequestHandler* QuitHandler() const { return quitHandler_; }
    CMessageDispatcher* FlowListener() const { return flowListener_; }
    CMessageDispatcher* CompanionDispatcher() const { return companions_; }
    void* AchievementHandler() const { return achievementHandler_; }
    // The menu pages' components, made when initialised (null when none was made).
    FlowComponent* EventMonitor() const { return eventMonitor_; }
    FlowComponent* GlobalMonitor() const { return globalMonitor_; }
    FlowComponent* LeaderboardCompanion() const { return leaderboardCompanion_; }
    uint64_t FrameCount() const { return frameCounter_; }
    const CStopwatch& RunningTime() const { return runningTime_; }

private:
    CMessageDispatcher* flowListener_ = nullptr;
    CMessageDispatcher* companions_ = nullptr;
    FrameworkStageTracker* stageTracker_ = nullptr;
    FlowComponent* eventMonitor_ = nullptr;
    FlowComponent* globalMonitor_ = nullptr;
    FlowComponent* leaderboardCompanion_ = nullptr;
    void* achievementHandler_ = nullptr;
    AchievementHandlerHooks achievementHooks_;  // the hooks that made the handler
    CStopwatch runningTime_;
    uint64_t frameCounter_ = 0;
    FrameworkTaskList* taskList_ = nullptr;
    QuitRequestHandler* quitHandler_ = nullptr;
    FrameworkIdleRelay* idleRelay_ = nullptr;
};

// The tracker's stage; boot (0) without a flow system or before it made its tracker.
int32_t GetFrameworkStage(const FrameworkFlowSystem* flow);
// The frame counter of the live flow system; null while there is none.
const uint64_t* GetFrameworkFrameCounter();
