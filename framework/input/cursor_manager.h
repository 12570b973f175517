#pragma once
// The cursor manager: creates and owns the framework's cursors from the controller designer
// data, nests their show counts, reports their interaction-state and visibility changes to the
// cursor nodes that draw them, smooths them with value filters, and keeps the Win32 pointer in
// step with the game window. The user system creates it when the data switches cursors on,
// hands it the users, and updates it once a frame after the controllers.

#include "framework/input/cursor_nodes_seam.h"
#include "framework/input/cursors.h"
#include "maths/typed_message.h"

#include <cstdint>

class CMessageDispatcher;
class CQEntityClass;
class CQWorldNode;
class CUser;
class Delegate;
class ValueFilter;

namespace korvex::framework::cursor {

// Fields of Framework_Controller_Properties the cursors read.
constexpr uint32_t kControllerPropertiesClass = 0xc0ad448a;  // Framework_Controller_Properties
constexpr uint32_t kCursorsEnabledField = 0xd32a9cf7;
constexpr uint32_t kCursorControllerNodeField = 0x4a5c843e;
constexpr uint32_t kCursorRootNodeField = 0xa88e991f;
constexpr uint32_t kCursorImageNodeField = 0xa1fa1b97;
constexpr uint32_t kCursorSpeedField = 0xe65d78ba;
constexpr uint32_t kCursorFilteringField = 0x95c2d1d9;
constexpr uint32_t kCursorFilterKindField = 0x786389af;
constexpr uint32_t kTrendFactorField = 0xb158d092;          // kind 0
constexpr uint32_t kThresholdFactorField = 0xfd41e542;      // kind 1
constexpr uint32_t kThresholdField = 0xabd023b0;            // kind 1
constexpr uint32_t kDoubleSmoothingField = 0x438322ea;      // kind 2: smoothing
constexpr uint32_t kDoubleCorrectionField = 0x6ab72097;     // kind 2: correction
constexpr uint32_t kDoublePredictionField = 0x0fd307ec;     // kind 2: prediction
constexpr uint32_t kDoubleJitterRadiusField = 0x11fc552c;   // kind 2: jitter radius
constexpr uint32_t kDoubleMaxDeviationField = 0x8d5b8291;   // kind 2: maximum deviation
constexpr uint32_t kAverageWindowField = 0xc2bc73ad;        // kind 3

// Defaults the data falls back to when a field is missing.
constexpr float kDefaultCursorSpeed = 7.0f;

// Filter kinds.
constexpr int32_t kCursorFilterTrend = 0;
constexpr int32_t kCursorFilterThreshold = 1;
constexpr int32_t kCursorFilterDouble = 2;
constexpr int32_t kCursorFilterAverage = 3;

// On EventSourceCursors: a cursor driver for every cursor (override or assisting).
class SetCursorDriverMessage : public TypedDelegate<SetCursorDriverMessage> {
public:
    SetCursorDriverMessage(int32_t assisting, CursorDriverFn f, uintptr_t c) : assist(assisting), function(f), context(c) {}
    int32_t assist;
    CursorDriverFn function;
    uintptr_t context;
};

// On EventSourceCursors: raises (1) or lowers (0) the show count of every cursor.
class ShowCursorsMessage : public TypedDelegate<ShowCursorsMessage> {
public:
    explicit ShowCursorsMessage(int32_t o) : on(o) {}
    int32_t on;
};

// On EventSourceCursors: the same for the cursor with the index.
class ShowCursorMessage : public TypedDelegate<ShowCursorMessage> {
public:
    ShowCursorMessage(int32_t o, int32_t i) : on(o), index(i) {}
    int32_t on;
    int32_t index;
};

// On EventSourceCursors: the user who owns every cursor from now on.
class SetCursorOwnerMessage : public TypedDelegate<SetCursorOwnerMessage> {
public:
    explicit SetCursorOwnerMessage(CUser* u) : user(u) {}
    CUser* user;
};

class CursorManager {
public:
    static constexpr uint32_t kHandlerCapacity = 5;
    static constexpr uint8_t kShown = 0x1;
    static constexpr uint8_t kWasVisible = 0x2;

    CursorManager();
    ~CursorManager();
    CursorManager(const CursorManager&) = delete;
    CursorManager& operator=(const CursorManager&) = delete;

    // Creates the cursors from a Framework_Controller_Properties record (context: the node the
    // record's node fields are found from), their owners from the users. Nothing unless the
    // record switches cursors on.
    void Setup(CQEntityClass* configuration, CQWorldNode* context, const CursorUsers& users);
    void CreateFilters(CQEntityClass* configuration);
    void AdjustShowCount(int32_t cursor, int on);
    void TrackStates(int refresh);
    void ResetStates();
    // TrackStates, the node set, ResetStates, then the Win32 pointer.
    void Update();

    // The manager's first list, whatever the user (an empty one when there is none).
    void GetCursorList(const CUser* user, CursorList* out) const;
    int32_t ListCount() const { return listCount_; }
    const CursorList& List() const { return list_; }
    int32_t ShowCount(int32_t cursor) const { return tracks_[cursor].showCount; }
    uint8_t ShownByte(int32_t cursor) const { return tracks_[cursor].shown; }
    int32_t LastState(int32_t cursor) const { return tracks_[cursor].lastState; }
    CursorNodeSetPort* NodeSet() const { return nodeSet_; }
    CMessageDispatcher* Dispatcher() const { return dispatcher_; }

private:
    struct CursorTrack {
        int32_t showCount = 1;
        uint8_t shown = kShown;
        int32_t lastState = 0;
    };

    static void OnSetDriver(const Delegate* message, void* context);
    static void OnUserMode(const Delegate* message, void* context);
    static void OnPadStates(const Delegate* message, void* context);
    static void OnShowCursors(const Delegate* message, void* context);
    static void OnShowCursor(const Delegate* message, void* context);
    static void OnSetOwner(const Delegate* message, void* context);
    void RefreshAll();
    void DestroyCursors();

    CursorList list_;
    int32_t listCount_ = 0;
    CursorTrack tracks_[kCursorListCapacity];
    ValueFilter* filterBlock_[2 * kCursorListCapacity] = {};
    CMessageDispatcher* dispatcher_ = nullptr;
    CursorNodeSetPort* nodeSet_ = nullptr;
};

// Shows or hides the Win32 pointer for the game window (windowed: visible only outside the
// client area; full screen: centred and hidden) while the window has keyboard input, and tells
// the nodes of user 0's cursors when that changes. The manager may be null.
void SyncWin32Pointer(CursorManager* manager);
// The last decision: 1 while the pointer is to be visible (it starts visible).
int GetWin32PointerDecision();
// Back to the start (visible), for a process that runs the framework again.
void ResetWin32PointerDecision();

} // namespace korvex::framework::cursor
