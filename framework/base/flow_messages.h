#pragma once
// The messages of the front-end and game flows: starting a game from the menus, leaving it,
// going on to the next level, exiting to the operating system, and the states the two flow
// systems announce. Payload users are full-width pointers.

#include "maths/typed_message.h"

#include <cstdint>

class CUser;

// ---- Front-end flow (on EventSourceMenuPages) ----

// Asks the front-end flow to start a game of the kind for the user.
class StartGameRequest : public TypedDelegate<StartGameRequest> {
public:
    StartGameRequest(CUser* u, int32_t k) : user(u), kind(k) {}
    CUser* user;
    int32_t kind;
};

// Every confirmation is answered: the game starts for the user (nothing without one).
class StartGameNotice : public TypedDelegate<StartGameNotice> {
public:
    explicit StartGameNotice(CUser* u) : user(u) {}
    CUser* user;
};

// A start or exit was refused (the user went, or a confirmation was declined).
class StartGameRejected : public TypedDelegate<StartGameRejected> {
public:
    StartGameRejected() = default;
};

// Asks for the exit to the operating system, after the exit confirmation.
class ExitToSystemRequest : public TypedDelegate<ExitToSystemRequest> {
public:
    ExitToSystemRequest(int32_t k, CUser* u, int32_t f) : kind(k), user(u), flag(f) {}
    int32_t kind;
    CUser* user;
    int32_t flag;
};

// The exit confirmation was accepted.
class ExitToSystemConfirmed : public TypedDelegate<ExitToSystemConfirmed> {
public:
    explicit ExitToSystemConfirmed(int32_t k) : kind(k) {}
    int32_t kind;
};

// The front-end flow's state changed (0 idle, 1 transition, 2 shown, 3 game starting).
class FrontEndStateChanged : public TypedDelegate<FrontEndStateChanged> {
public:
    explicit FrontEndStateChanged(int32_t s) : state(s) {}
    int32_t state;
};

// Non-zero switches the sign-in and privilege confirmations of a game start on.
class RequireSignInChecks : public TypedDelegate<RequireSignInChecks> {
public:
    explicit RequireSignInChecks(int32_t f) : flag(f) {}
    int32_t flag;
};

// Opens the main menus at their return page when they are closed.
class ReopenMainMenus : public TypedDelegate<ReopenMainMenus> {
public:
    ReopenMainMenus() = default;
};

// ---- Users (on EventSourceUsers) ----

// Everybody goes back to the start: the front end resets its menus, a game is left.
class ResetToStartNotice : public TypedDelegate<ResetToStartNotice> {
public:
    ResetToStartNotice() = default;
};

// ---- Game flow (on EventSourceSuspend) ----

// Asks the game flow to go on to the next level (only where levels run in their own mode).
class NextLevelRequest : public TypedDelegate<NextLevelRequest> {
public:
    NextLevelRequest() = default;
};

// The game flow's state changed (0 idle, 1 transition, 2 playing, 3 leaving).
class GameStateChanged : public TypedDelegate<GameStateChanged> {
public:
    explicit GameStateChanged(int32_t s) : state(s) {}
    int32_t state;
};

// A demo game keeps progress recording suspended (1) while it is shown, then lets it go (0).
class SuspendRecording : public TypedDelegate<SuspendRecording> {
public:
    explicit SuspendRecording(int32_t f) : flag(f) {}
    int32_t flag;
};

// ---- The pause watcher (on EventSourceSuspend) ----

// 1 locks the pause menu: nothing opens it until another value comes.
class InGameMenuLockMessage : public TypedDelegate<InGameMenuLockMessage> {
public:
    explicit InGameMenuLockMessage(int32_t v) : value(v) {}
    int32_t value;
};

// The pause menu opened (1) or closed (0).
class PauseStateChanged : public TypedDelegate<PauseStateChanged> {
public:
    explicit PauseStateChanged(int32_t p) : paused(p) {}
    int32_t paused;
};

// Seconds an active player's pad stays disconnected before the game pauses (0: at once).
class AutoPauseDelayMessage : public TypedDelegate<AutoPauseDelayMessage> {
public:
    explicit AutoPauseDelayMessage(float s) : seconds(s) {}
    float seconds;
};

// 1 holds automatic pausing back.
class PauseHoldMessage : public TypedDelegate<PauseHoldMessage> {
public:
    explicit PauseHoldMessage(int32_t v) : value(v) {}
    int32_t value;
};

// While paused, 0 lets a reconnecting pad close the pause menu, anything else keeps it open.
class PauseCloseRightMessage : public TypedDelegate<PauseCloseRightMessage> {
public:
    explicit PauseCloseRightMessage(int32_t v) : value(v) {}
    int32_t value;
};
