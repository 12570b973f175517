#pragma once
// The two flow systems that carry the player from the menus into a game and back.
//
// The front-end flow system lives while the FrontEnd mode has its menus attached: it takes the
// requests to start a game and to exit to the operating system, asks the confirmations that
// must be answered first, asks the mode-change system for the change into the game and opens
// the right page when the front end is shown again.
//
// The game flow system lives while the Game mode is active: it takes the requests to leave the
// game and to go on to the next level, asks for the matching mode change, keeps the game's
// pause object and announces the game's state.
//
// Both talk through the framework's event sources only, and change modes through the
// mode-change system, whose transition kind is the target the mode's settings name.

#include "framework/base/framework_system.h"

#include <cstdint>

class CMessageDispatcher;
class CQMode;
class CUser;
class Delegate;
class InGamePauseWatcher;

// The page the front end opens when it is entered again: 2 after start-up, 3 after a game of
// one user, 4 after a game of several; 0 none. And the user it opens for.
constexpr int32_t kReturnPageStart = 2;
constexpr int32_t kReturnPageSingle = 3;
constexpr int32_t kReturnPageMulti = 4;
int32_t& FlowReturnPage();
CUser*& FlowReturnUser();

// Confirmation keys of a game start and of the exit.
constexpr int32_t kConfirmSignIn = 6;
constexpr int32_t kConfirmSignInAll = 7;
constexpr int32_t kConfirmPrivilege = 8;
constexpr int32_t kConfirmPrivilegeAll = 9;
constexpr int32_t kConfirmExit = 12;
// Dialogs up to this priority go when a game starts or is left.
constexpr int32_t kFlowDialogCancelPriority = 3;
// The pause menu that leaving the game closes.
constexpr int32_t kPauseMenuPage = 19;
constexpr uint32_t kPauseMenuCloseOptions = 2;
// The mode flag kept in step with the game state.
constexpr uint32_t kModeFlagGameIdle = 0x20000;

class FrontEndFlowSystem : public FrameworkSystem {
public:
    static constexpr int32_t kStateIdle = 0;
    static constexpr int32_t kStateTransition = 1;
    static constexpr int32_t kStateShown = 2;
    static constexpr int32_t kStateStarting = 3;

    static constexpr uint8_t kFlagWaitStart = 0x1;
    static constexpr uint8_t kFlagWaitExit = 0x2;
    static constexpr uint8_t kFlagLeaving = 0x4;
    static constexpr uint8_t kFlagSignInChecks = 0x8;
    // The bit others test for a front end that cannot take a return now.
    static constexpr uint8_t kFlagBusy = kFlagLeaving;

    static constexpr uint32_t kMaxConfirmations = 10;

    // Designer keys of Framework_FrontEnd_Mode.
    static constexpr uint32_t kSingleGameTargetKey = 0x05bcd298;
    static constexpr uint32_t kMultiGameTargetKey = 0x7664c55f;
    static constexpr uint32_t kOnlineGameTargetKey = 0x5ff940ba;

    explicit FrontEndFlowSystem(FrameworkMode* owner);
    // Leaves its sources.
    ~FrontEndFlowSystem() override;

    // Reads the three targets from the mode's settings, joins the sources; when no transition
    // covers the screen the front end counts as shown at once.
    void Initialise(CQSector* mainSector, FrameworkSectorList* sectorList) override;

    // Set while the front end is being left (a game starts or the program exits).
    bool IsBusy() const { return (flags_ & kFlagLeaving) != 0; }
    int32_t State() const { return state_; }
    uint8_t Flags() const { return flags_; }
    // The flags as others may raise them (the menu pages while they leave the front end).
    uint8_t& FlowFlags() { return flags_; }
    uint32_t PendingCount() const { return pendingCount_; }
    int32_t PendingKey(uint32_t index) const { return index < pendingCount_ ? pending_[index] : 0; }
    int32_t RememberedPage() const { return rememberedPage_; }
    int32_t SingleGameTarget() const { return singleTarget_; }
    int32_t MultiGameTarget() const { return multiTarget_; }
    int32_t OnlineGameTarget() const { return onlineTarget_; }

private:
    static void OnStartRequest(const Delegate* message, void* context);
    static void OnExitRequest(const Delegate* message, void* context);
    static void OnAnswered(const Delegate* message, void* context);
    static void OnStartNotice(const Delegate* message, void* context);
    static void OnExitConfirmed(const Delegate* message, void* context);
    static void OnTransitionStarting(const Delegate* message, void* context);
    static void OnTransitionEnded(const Delegate* message, void* context);
    static void OnTransitionIdle(const Delegate* message, void* context);
    static void OnResetToStart(const Delegate* message, void* context);
    static void OnSignInChecks(const Delegate* message, void* context);
    static void OnReopenMenus(const Delegate* message, void* context);

    void CollectConfirmations(CUser* user);
    void AddPending(int32_t key);
    void ClearPending();
    void Start(CUser* user);
    void StartNotice(CUser* user);
    void Shown();
    void SetState(int32_t state);

    CMessageDispatcher* requests_ = nullptr;
    CMessageDispatcher* notices_ = nullptr;
    int32_t state_ = kStateIdle;
    uint8_t flags_ = 0;
    int32_t pending_[kMaxConfirmations] = {};
    uint32_t pendingCount_ = 0;
    uint32_t cursor_ = 0;
    CUser* waitingUser_ = nullptr;
    int32_t exitKind_ = 0;
    int32_t singleTarget_ = 7;
    int32_t multiTarget_ = 7;
    int32_t onlineTarget_ = 8;
    int32_t rememberedPage_ = 0;
};

// The watcher of a demo game (one without active users): while the game is shown it keeps
// progress recording suspended, and a press of input channel 0, 4, 5, 6 or 7 by any local user
// leaves the game.
class DemoWatcher {
public:
    void Start();
    void Stop();
    void Update();
    bool IsRunning() const { return running_; }

private:
    bool running_ = false;
};

struct PauseState {
    int32_t paused;
    int32_t valid;
};

class GameFlowSystem : public FrameworkSystem {
public:
    static constexpr int32_t kStateIdle = 0;
    static constexpr int32_t kStateTransition = 1;
    static constexpr int32_t kStatePlaying = 2;
    static constexpr int32_t kStateLeaving = 3;

    static constexpr uint8_t kFlagLeaving = 0x1;
    static constexpr uint8_t kFlagNextLevel = 0x2;
    static constexpr uint8_t kFlagReset = 0x4;
    static constexpr uint8_t kFlagResetWaits = 0x8;
    static constexpr uint8_t kFlagLeaveWaits = 0x10;
    // Set by a leave or next level for good: the leaving bits go when the transition starts,
    // but the game stays one that has asked to go.
    static constexpr uint8_t kFlagLeaveAsked = 0x20;
    static constexpr uint8_t kFlagBusy = kFlagLeaveAsked;

    // Designer keys of Framework_Game_Mode.
    static constexpr uint32_t kQuitTargetKey = 0x0f9eae7c;
    static constexpr uint32_t kNextLevelTargetKey = 0x4fa0f323;

    // Answers of Leave.
    static constexpr int32_t kLeft = 0;
    static constexpr int32_t kAlreadyLeaving = 1;
    static constexpr int32_t kAlreadyNextLevel = 2;

    explicit GameFlowSystem(FrameworkMode* owner);
    ~GameFlowSystem() override;

    // Reads the targets, joins the sources, sets the return page for the game's users, makes
    // the demo watcher without active users; when no transition covers the screen the game
    // counts as shown at once.
    void Initialise(CQSector* mainSector, FrameworkSectorList* sectorList) override;
    // The demo watcher and the pause watcher.
    void Update() override;

    PauseState GetPauseState() const;
    bool IsLeavingGame() const { return (flags_ & kFlagLeaving) != 0; }
    // The game has asked to go (for the front end or the next level).
    bool IsBusy() const { return (flags_ & kFlagBusy) != 0; }
    // A change of the pause menu has not settled yet.
    bool IsPausePending() const;
    int32_t State() const { return state_; }
    uint8_t Flags() const { return flags_; }
    // The flags as others may raise them (a leave started elsewhere).
    uint8_t& FlowFlags() { return flags_; }
    const DemoWatcher* Demo() const { return demo_; }
    InGamePauseWatcher* PauseWatcher() const { return pauseWatcher_; }
    int32_t QuitTarget() const { return quitTarget_; }
    int32_t NextLevelTarget() const { return nextLevelTarget_; }

    // Leaves the game with the request's flag (algorithm of the exit request).
    int32_t Leave(int32_t flag);

private:
    static void OnExitGame(const Delegate* message, void* context);
    static void OnNextLevel(const Delegate* message, void* context);
    static void OnResetToStart(const Delegate* message, void* context);
    static void OnTransitionStarting(const Delegate* message, void* context);
    static void OnTransitionEnded(const Delegate* message, void* context);
    static void OnTransitionIdle(const Delegate* message, void* context);

    void NextLevel();
    void Reset();
    void Shown();
    void SetState(int32_t state);
    void SetReturnPage();

    CMessageDispatcher* requests_ = nullptr;
    CMessageDispatcher* notices_ = nullptr;
    InGamePauseWatcher* pauseWatcher_ = nullptr;
    DemoWatcher* demo_ = nullptr;
    int32_t state_ = kStateIdle;
    uint8_t flags_ = 0;
    int32_t quitTarget_ = 5;
    int32_t nextLevelTarget_ = 6;
    int32_t leaveFlag_ = 0;
    CQMode* transitionMode_ = nullptr;
};

// Whether the transition system holds the flow back from announcing a shown stage: a
// transition runs with requests queued behind it, or the mode change is held.
bool TransitionSystemHolds();
