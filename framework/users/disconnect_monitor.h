#pragma once
// The controller disconnect monitor: the pad monitor's watcher for the users. It notices that
// an active local user's pad went, pauses the game and asks the screen dialog for the
// controller-disconnected warning, warning the users one at a time.

#include "framework/input/pad_monitor.h"

#include <cstdint>

class CMessageDispatcher;
class CUser;
class Delegate;

// The dialog kind and the pause menu code of the disconnect warning.
constexpr int32_t kDialogControllerDisconnected = 6;
constexpr int32_t kPauseMenuControllerDisconnected = 19;

// Notices that active local users lost their pads and warns them one at a time.
class ControllerDisconnectMonitor : public PadWatcher {
public:
    static constexpr uint32_t kHandlerCapacity = 5;
    static constexpr uint8_t kUserModeWatched = 0x1;  // the user mode is 1 or 2
    static constexpr uint8_t kUserPadLost = 0x1;
    static constexpr uint8_t kUserWarned = 0x2;
    static constexpr int32_t kUserSlots = 4;

    // Listens on EventSourceUsers and EventSourceDialogs (each when it exists).
    ControllerDisconnectMonitor();
    ~ControllerDisconnectMonitor() override;
    ControllerDisconnectMonitor(const ControllerDisconnectMonitor&) = delete;
    ControllerDisconnectMonitor& operator=(const ControllerDisconnectMonitor&) = delete;

    // Once a frame: CheckAll.
    void Update() override;
    void OnPadStates(const int32_t* states, const int32_t* old, uint32_t changeFlags) override;
    virtual bool Accepts() { return true; }
    // Whether the pad monitor calls OnPadStates when nothing changed: no.
    int WantsEveryPoll() override { return 0; }
    virtual void ClearWarned(CUser* user);
    virtual void ShowWarning(CUser* user);
    // Warns the first local user whose pad is still lost and who is not warned, when allowed.
    virtual void CheckAll();

    void OnUserPadChange(CUser* user, int32_t state, int32_t old);
    bool IsWarningAllowed() const;
    bool CanWarnFor(CUser* user) const;
    void Warn(CUser* user);

    bool WarningActive() const { return warningActive_ != 0; }
    CUser* WarnedUser() const { return warnedUser_; }
    uint8_t Flags() const { return flags_; }
    // The lost and warned bits of the user with the index (0 outside 0-3).
    uint8_t UserFlags(int32_t index) const;
    CMessageDispatcher* Dispatcher() const { return dispatcher_; }

private:
    static void OnDialogClosed(const Delegate* message, void* context);
    static void OnUserMode(const Delegate* message, void* context);
    uint8_t* UserFlagsOf(CUser* user);

    CMessageDispatcher* dispatcher_ = nullptr;
    int32_t warningActive_ = 0;
    CUser* warnedUser_ = nullptr;
    uint8_t flags_ = 0;
    uint8_t userFlags_[kUserSlots] = {};
};

// The pad watcher the user system hands the controller system: a disconnect monitor under the
// users' allocation id (null when that fails).
PadWatcher* MakeControllerDisconnectMonitor();

// The disconnect warning's text provider: for "controllerNumber" and a local user with a
// controller A, the controller's pad number plus one put into the template; nothing (an empty
// text) otherwise. Answers the characters written.
uint32_t ControllerNumberText(char16_t* out, uint32_t capacity, uint32_t property, const char16_t* textTemplate,
                              void* textUser);
