#pragma once
// The pad monitor: polls the four pads once a frame, decides whether each holds a pad and of
// which device kind, accepts a newly connected standard pad only after it has stayed for a
// second, and announces every change on EventSourcePads. When disconnect warnings are not
// switched off it owns a pad watcher, which hears each poll's states: the users' disconnect
// monitor, whose maker the user system hands the controller system that makes the monitor.

#include "platform/kernel/base/timers.h"

#include <cstdint>

// Pad states: 0 no pad, 1 a standard pad, any other value the device kind of a special pad.
constexpr int32_t kPadStateNone = 0;
constexpr int32_t kPadStateStandard = 1;

// Who watches the pads for the users: told each frame, and after a poll with the poll's states
// (words 0-3 the pads' states), the states before it and its change flags.
class PadWatcher {
public:
    virtual ~PadWatcher() = default;
    virtual void Update() = 0;
    virtual void OnPadStates(const int32_t* states, const int32_t* old, uint32_t changeFlags) = 0;
    // 1 when OnPadStates is also wanted after a poll that changed nothing.
    virtual int WantsEveryPoll() = 0;
};

// Makes the pad monitor's watcher in the framework heap (NewInFrameworkHeap: the monitor ends
// it with DeleteFromFrameworkHeap), or answers null.
using PadWatcherMaker = PadWatcher* (*)();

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

    // Every pad announced as absent, the watcher (when there is a maker) unless disconnect
    // warnings are switched off, then the state words once.
    explicit PadMonitor(PadWatcherMaker watcherMaker = nullptr);
    virtual ~PadMonitor();
    PadMonitor(const PadMonitor&) = delete;
    PadMonitor& operator=(const PadMonitor&) = delete;

    // Poll, then the watcher's frame.
    virtual void Update();
    // Called after each poll with the poll's change flags.
    virtual void AfterPoll(uint32_t* /*changeFlags*/) {}

    void Poll();
    // Stores the state; 0 clears the pad's vibration queue. Announced on EventSourcePads.
    void SetPadState(int32_t pad, int32_t state);
    void BroadcastPadStates();
    // Kind 28 is class 2 (an extension device) and kind 9 class 1, both with value 0; any other
    // kind is class 0 with the kind as its value.
    static int32_t ClassifyKind(int32_t kind, int32_t* value);
    // True when the value counts for the pad this poll.
    bool Debounce(int32_t value, int32_t pad);

    // Words 0-3 the pads' states, 4-7 the raw kinds last accepted for them.
    const int32_t* States() const { return states_; }
    PadWatcher* Watcher() const { return watcher_; }

private:
    struct DebounceRecord {
        int32_t waiting = 0;
        CStopwatch stopwatch;
    };

    PadWatcher* watcher_ = nullptr;
    int32_t states_[2 * kPads] = {};
    DebounceRecord debounce_[kPads];
};

// Where the monitor reads a pad's device kind: biGetPadType unless a test puts another in
// (null restores it). Answers the previous reader.
using PadKindReader = int (*)(int pad);
PadKindReader SetPadKindReader(PadKindReader reader);

// True when the debug switches turn the disconnect warnings off (one pad may also drive every
// user, and then no pad is any one user's).
bool DisconnectWarningsSwitchedOff();
