#pragma once
// The pad monitor: polls the four pads once a frame, decides whether each holds a pad and of
// which device kind, accepts a newly connected standard pad only after it has stayed for a
// second, and announces every change on EventSource12. When warnings are not switched off it
// owns the disconnect monitor, which notices that an active local user's pad went and pauses
// the game and asks the screen dialog for the controller-disconnected warning.
//
// The controller system makes, updates and destroys the monitor through PadMonitorPort;
// InstallPadMonitor puts the monitor's own port in place.

#include "framework/core/controller_system.h"
#include "framework/core/framework_messages.h"
#include "platform/kernel/base/timers.h"

#include <cstdint>

class CMessageDispatcher;
class CUser;
class Delegate;

// Pad states: 0 no pad, 1 a standard pad, any other value the device kind of a special pad.
constexpr int32_t kPadStateNone = 0;
constexpr int32_t kPadStateStandard = 1;

// The dialog kind and the pause menu code of the disconnect warning.
constexpr int32_t kDialogControllerDisconnected = 6;
constexpr int32_t kPauseMenuControllerDisconnected = 19;

// Notices that active local users lost their pads and warns them one at a time.
class ControllerDisconnectMonitor {
public:
    static constexpr uint32_t kHandlerCapacity = 5;
    static constexpr uint8_t kUserModeWatched = 0x1;  // the user mode is 1 or 2
    static constexpr uint8_t kUserPadLost = 0x1;
    static constexpr uint8_t kUserWarned = 0x2;
    static constexpr int32_t kUserSlots = 4;

    // Listens on EventSource10 and EventSource8 (each when it exists).
    ControllerDisconnectMonitor();
    virtual ~ControllerDisconnectMonitor();
    ControllerDisconnectMonitor(const ControllerDisconnectMonitor&) = delete;
    ControllerDisconnectMonitor& operator=(const ControllerDisconnectMonitor&) = delete;

    // Once a frame: CheckAll.
    virtual void Update();
    virtual void OnPadStates(const int32_t* states, const int32_t* old, uint32_t changeFlags);
    virtual bool Accepts() { return true; }
    // Whether the pad monitor calls OnPadStates when nothing changed: no.
    virtual int WantsEveryPoll() { return 0; }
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

class PadMonitor {
public:
    static constexpr int32_t kPads = 4;
    static constexpr uint32_t kPadChanged = 0x1;
    static constexpr uint32_t kKindChanged = 0x2;
    // A standard pad counts once it has been seen this long on consecutive polls.
    static constexpr float kDebounceSeconds = 1.0f;
    // Classes of a raw device kind.
    static constexpr int32_t kKindExtension = 28;
    static constexpr int32_t kKindAbsentPad = 9;

    // Every pad announced as absent, the disconnect monitor unless switched off, then the
    // state words once.
    PadMonitor();
    virtual ~PadMonitor();
    PadMonitor(const PadMonitor&) = delete;
    PadMonitor& operator=(const PadMonitor&) = delete;

    // Poll, then the disconnect monitor's frame check.
    virtual void Update();
    // Called after each poll with the poll's change flags.
    virtual void AfterPoll(uint32_t* /*changeFlags*/) {}

    void Poll();
    // Stores the state; 0 clears the pad's vibration queue. Announced on EventSource12.
    void SetPadState(int32_t pad, int32_t state);
    void BroadcastPadStates();
    // Kind 28 is class 2 (an extension device) and kind 9 class 1, both with value 0; any other
    // kind is class 0 with the kind as its value.
    static int32_t ClassifyKind(int32_t kind, int32_t* value);
    // True when the value counts for the pad this poll.
    bool Debounce(int32_t value, int32_t pad);

    // Words 0-3 the pads' states, 4-7 the raw kinds last accepted for them.
    const int32_t* States() const { return states_; }
    ControllerDisconnectMonitor* DisconnectMonitor() const { return disconnect_; }

private:
    struct DebounceRecord {
        int32_t waiting = 0;
        CStopwatch stopwatch;
    };

    ControllerDisconnectMonitor* disconnect_ = nullptr;
    int32_t states_[2 * kPads] = {};
    DebounceRecord debounce_[kPads];
};

// Where the monitor reads a pad's device kind: biGetPadType unless a test puts another in
// (null restores it). Answers the previous reader.
using PadKindReader = int (*)(int pad);
PadKindReader SetPadKindReader(PadKindReader reader);

// Installs the monitor's own port for the controller system (null puts the previous back);
// answers the port replaced.
PadMonitorPort* InstallPadMonitor();

// The disconnect warning's text provider: for "controllerNumber" and a local user with a
// controller A, the controller's pad number plus one put into the template; nothing (an empty
// text) otherwise. Answers the characters written.
uint32_t ControllerNumberText(char16_t* out, uint32_t capacity, uint32_t property, const char16_t* textTemplate,
                              void* textUser);
