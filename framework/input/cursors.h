#pragma once
// The framework's cursors: a point in framework units (x and y from -1 to 1 across the
// display, y up) that a user moves to point at menu items. The plain and null cursors stay at
// the centre; the user cursor moves each frame (through the framework task list) from its
// engine controller's channels or, in a window, from the mouse, is smoothed by two value
// filters and kept inside its bounds. Menu components raise its interaction state each frame.

#include "engine/core/ref_counted.h"
#include "framework/base/framework_services.h"
#include "framework/input/cursor_regions.h"
#include "platform/kernel/base/timers.h"

#include <cstdint>

class CQController;
class CUser;
class ValueFilter;

namespace korvex::framework::cursor {

// Interaction states a menu component raises.
constexpr int32_t kCursorStateNone = 0;
constexpr int32_t kCursorStateAware = 1;
constexpr int32_t kCursorStateSelect = 2;
// RaiseState's answer for a cursor that is not visible.
constexpr int32_t kCursorRaiseIgnored = 4;

// The channels of one cursor: index x 6 up to index x 6 + 5 of its engine controller.
constexpr int32_t kCursorChannelBlock = 6;
constexpr int32_t kCursorChannelVertical = 0;
constexpr int32_t kCursorChannelHorizontal = 1;
constexpr int32_t kCursorChannelMouseX = 3;
constexpr int32_t kCursorChannelMouseY = 4;

// What a driver answers: whether the cursor is visible, whether it moved, whether the filters
// run this frame.
struct CursorDriverResult {
    int32_t visible;
    int32_t moved;
    int32_t applyFilters;
};

// (result, owner, index, position, raw position, context, the cursor's two filters).
using CursorDriverFn = void (*)(CursorDriverResult* result, CUser* owner, int32_t index, float position[4],
                                float rawPosition[4], uintptr_t context, ValueFilter* const filters[2]);

struct CursorDriver {
    CursorDriverFn function = nullptr;
    uintptr_t context = 0;
};

// Aligned for the four-float positions of the user cursor.
class alignas(16) CCursor : public CQNamedRefCounted {
public:
    static constexpr char kClassName[] = "korvex::framework::cursor::CCursor";
    // Claim byte: nobody has raised the state since it was last set.
    static constexpr uint8_t kClaimUnclaimed = 0x1;
    // Flag byte.
    static constexpr uint8_t kFlagPadPresent = 0x2;
    static constexpr uint8_t kFlagVisible = 0x4;
    static constexpr uint8_t kFlagMoved = 0x8;

    CCursor();

    // The filtered position: a component (0 x, 1 y, 2 z, 3 w), x and y, all four.
    virtual float GetPosition(int component) const;
    virtual void GetPositionXY(float out[2]) const;
    virtual void GetPosition4(float out[4]) const;
    // The position before filtering and clamping.
    virtual float GetRawPosition(int component) const;
    virtual void GetRawPositionXY(float out[2]) const;
    virtual void GetRawPosition4(float out[4]) const;
    // The engine controller's channel value (divided by its range when normalised is 1) and
    // event code; 0 without controller or channel, whatever the owner's state.
    virtual float GetChannelValue(int channel, int normalised) const;
    virtual int32_t GetChannelState(int channel) const;

    void SetVisible(int on);
    bool IsVisible() const { return (flags & kFlagVisible) != 0; }
    void SetState(int32_t value);
    // The larger of the state and the value, claiming the cursor; 4 (and nothing changed)
    // while the cursor is not visible.
    int32_t RaiseState(int32_t value);
    bool IsClaimed() const { return (claim & kClaimUnclaimed) == 0; }

    uint8_t claim = 0;
    CUser* owner = nullptr;
    int32_t state = kCursorStateNone;
    int32_t index = -1;
    CQController* engineController = nullptr;
    float speed = 0.0f;
    CursorRegion bounds;
    CursorDriver overrideDriver;
    CursorDriver assistDriver;
    uint8_t flags = kFlagVisible;
    ValueFilter* filters[2] = {};

protected:
    explicit CCursor(const char* name);
};

// The cursor of a project that drives its menus without one (scripted controllers).
class CCursorNull : public CCursor {
public:
    CCursorNull();
};

class CCursorUser : public CCursor, public FrameTask {
public:
    // Input byte.
    static constexpr uint8_t kInputHasMoved = 0x1;
    static constexpr uint8_t kInputOverridesAssist = 0x2;
    // How long user input keeps the assisting driver from moving the cursor.
    static constexpr float kAssistDelaySeconds = 1.0f;
    // Full deflection moves the cursor by this times the speed per frame.
    static constexpr float kStepPerSpeed = 0.01f;

    CCursorUser();
    ~CCursorUser() override;

    float GetPosition(int component) const override;
    void GetPositionXY(float out[2]) const override;
    void GetPosition4(float out[4]) const override;
    float GetRawPosition(int component) const override;
    void GetRawPositionXY(float out[2]) const override;
    void GetRawPosition4(float out[4]) const override;
    float GetChannelValue(int channel, int normalised) const override;
    int32_t GetChannelState(int channel) const override;

    // Once a frame: drivers, then the mouse (windowed) or the analogue channels, filters,
    // bounds.
    void Update() override;

    uint8_t input = 0;
    float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float rawPosition[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    CStopwatch stopwatch;

private:
    // Answers whether the assisting driver's moved answer stands (no user input overrides it).
    bool RunAssist(int32_t* moved, int32_t* applyFilters);
};

// Whether the user plays at this machine.
using LocalUserTest = bool (*)(CUser* user);

// The users as the cursors know them. The users sit above the cursors: the user system, which
// makes the cursor manager, hands them in. Without them no cursor has an owner and nobody
// presses on the cursor pictures.
struct CursorUsers {
    // The user at a position of the user manager's list of all users, or null.
    CUser* (*userAt)(int32_t position) = nullptr;
    // Only a local user's presses change the cursor pictures.
    LocalUserTest isLocal = nullptr;
};

// Whether the cursor's select is held: its channel 0 or 1 has an event (false for none).
bool IsSelectHeld(const CCursor* cursor);

// One user's cursors: room for one, further entries are ignored.
constexpr int32_t kCursorListCapacity = 1;
struct CursorList {
    CCursor* cursors[kCursorListCapacity] = {};
    int32_t count = 0;

    // False (and nothing kept) when full.
    bool Add(CCursor* cursor);
};

} // namespace korvex::framework::cursor
