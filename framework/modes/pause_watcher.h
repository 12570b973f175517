#pragma once
// The in-game pause watcher: decides when the pause menu opens and closes during a game. It opens
// it on a player's request, after the platform overlay, while a busy screen dialog or global
// monitor needs the game stopped, while the input layer's pause input is active, and when an
// active player's pad has been disconnected for longer than the delay; it closes it on request
// or when the pad of the player it paused for comes back. Each change goes to the menus, to the
// input router and on the suspend source. The game flow system owns it and updates it once a
// frame.

#include "platform/kernel/base/timers.h"

#include <cstdint>

class CMessageDispatcher;
class CUser;
class Delegate;

struct PauseState;

class InGamePauseWatcher {
public:
    static constexpr uint8_t kFlagChanging = 0x1;
    static constexpr uint8_t kFlagLocked = 0x2;
    static constexpr uint8_t kFlagPaused = 0x4;
    static constexpr uint8_t kFlagRecordingSuspended = 0x8;
    static constexpr uint8_t kFlagHeld = 0x10;
    static constexpr uint8_t kFlagOwnerMayClose = 0x20;

    static constexpr int32_t kPauseMenuPage = 19;
    // The page's InputMode while it is open for one user, and for anyone.
    static constexpr int32_t kInputModeUser = 5;
    static constexpr int32_t kInputModeAnyone = 7;
    // Flag bits of Change: bit 0 keeps a reconnecting pad from closing, bit 1 forces a close.
    static constexpr uint32_t kChangeKeepOpen = 0x1;
    static constexpr uint32_t kChangeForced = 0x2;
    static constexpr uint32_t kUsers = 4;

    // Watches the game-state word of the game flow system (opening only while it is 1 or 2).
    explicit InGamePauseWatcher(const int32_t* gameState);
    virtual ~InGamePauseWatcher();
    InGamePauseWatcher(const InGamePauseWatcher&) = delete;
    InGamePauseWatcher& operator=(const InGamePauseWatcher&) = delete;

    bool CanChange(bool open, bool forced) const;
    void Change(bool open, int32_t pageId, CUser* user, uint32_t flags);
    // A request on the suspend source. An open asked to stay open (a mode's end page) that
    // cannot open yet, during the transition into the game say, is held and opens as soon as
    // it can; any later request replaces it.
    void Request(bool open, int32_t pageId, CUser* user, uint32_t flags);
    bool HoldsRequest() const { return held_.waiting; }
    PauseState IsPaused() const;
    virtual void Update();

    uint8_t Flags() const { return flags_; }
    float Delay() const { return delay_; }

private:
    static void OnInGameMenu(const Delegate* message, void* context);
    static void OnLock(const Delegate* message, void* context);
    static void OnPlatformOverlay(const Delegate* message, void* context);
    static void OnSuspendRecording(const Delegate* message, void* context);
    static void OnDelay(const Delegate* message, void* context);
    static void OnHold(const Delegate* message, void* context);
    static void OnCloseRight(const Delegate* message, void* context);

    bool Paused() const { return (flags_ & kFlagPaused) != 0; }
    void ResetStopwatches();
    // The user whose pad decides the automatic pause this frame, or null.
    CUser* TriggeringUser();

    struct HeldOpen {
        bool waiting = false;
        int32_t pageId = 0;
        CUser* user = nullptr;
        uint32_t flags = 0;
    };

    const int32_t* gameState_ = nullptr;
    uint8_t flags_ = 0;
    HeldOpen held_;
    CMessageDispatcher* listener_ = nullptr;
    float delay_ = 0.0f;
    CStopwatch stopwatches_[kUsers];
    // The pad state last seen per user index, to tell a connection change.
    int32_t seenPad_[kUsers];
};
