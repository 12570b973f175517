#pragma once
// A controller: one pad (or the keyboard and mouse) bound to named input channels through an
// input map, with up to two analogue sticks filtered into magnitude, direction and a push edge.

#include "engine/core/ref_counted.h"

#include <cstdint>

class CQMode;
struct InputChannel;
struct InputMap;

// One channel of a controller's table.
struct ControllerChannelDesc {
    const char* name;
    const char* description;
    uint32_t flags;
    int32_t range;           // 0 = full scale
    int32_t repeatDelay;     // ms
    int32_t repeatInterval;  // ms
    int32_t maxBindings;
};

// One binding; a channel index of -1 ends a table.
struct ControllerBinding {
    int32_t channel;
    uint32_t code;
    uint32_t secondCode;  // 0 = none
    uint32_t modifier;
};

// Receives a stick's values each update; what to do with them is the owner's.
class ControllerStickListener {
public:
    virtual ~ControllerStickListener() = default;
    virtual void Begin() {}
    virtual void Sample(float /*x*/, float /*y*/, float /*z*/) {}
    // Listeners of one stick form a ring through this link; the controller owns them.
    ControllerStickListener* next = nullptr;
};

class ControllerStickHandler {
public:
    virtual ~ControllerStickHandler() = default;
    virtual void Sample(float /*x*/, float /*y*/, float /*z*/) {}
    virtual void Prepare() {}
};

struct ControllerStick {
    float direction = 0.0f;
    float magnitude = 0.0f;
    float smoothing = 1.0f;
    float pushThreshold = 0.01f;
    uint8_t pushed = 0;
    int8_t xChannel = -1;
    int8_t yChannel = -1;
    float deadZone = 0.0f;
};

class CQController : public CQNamedRefCounted {
public:
    static constexpr int kStickCount = 2;
    static constexpr int32_t kKeyboardAndMouse = -1;

    CQController();
    ~CQController() override;

    virtual void Update();
    // Null makes a new controller; answers the target.
    virtual CQController* CopyTo(CQController* target);

    // 1, or 0 with a message when the map cannot be made.
    int Bind(int pad, int capacity, const ControllerChannelDesc* channels, const ControllerBinding* bindings);
    // Answers the channel index, or -1 with a message when the map has no room.
    int AddChannel(const char* name, const char* description, uint32_t flags, int range, int repeatDelay,
                   int repeatInterval, int maxBindings);
    int AddBinding(int channel, uint32_t code, uint32_t secondCode, uint32_t modifier);
    void Clear();
    void ResetChannels(int index);
    void SetActive(int value);
    void Enable();
    void Disable();
    void Detach();
    // Either index -1 leaves the stick unread.
    void SetStick(int stick, int xChannel, int yChannel, float smoothing);
    void SetDeadZone(int stick, float deadZone);
    void SetStickHandler(int stick, ControllerStickHandler* handler);
    void AddStickListener(int stick, ControllerStickListener* listener);

    // The channel with the index, null outside the channels made.
    InputChannel* Channel(int index) const;
    int ChannelCount() const { return channelCount_; }
    InputMap* Map() const { return map_; }
    const ControllerStick& Stick(int i) const { return sticks_[i]; }
    int Active() const { return active_; }
    int Enabled() const { return enabled_; }
    int Pad() const { return pad_; }
    CQMode* Mode() const { return mode_; }

    static void RegisterClass();

    // The owning mode's ring (kept by CQMode).
    CQController* modeNext;
    CQController* modePrev;
    int32_t handlersEnabled = 1;

private:
    friend class CQMode;
    void UpdateStick(int i);

    int32_t active_ = 1;
    int32_t enabled_ = 1;
    ControllerStickHandler* handlers_[kStickCount] = {};
    ControllerStickListener* listeners_[kStickCount] = {};
    ControllerStick sticks_[kStickCount];
    CQMode* mode_ = nullptr;
    int32_t capacity_ = 0;
    int32_t channelCount_ = 0;
    InputMap* map_ = nullptr;
    InputChannel** channels_ = nullptr;
    int32_t reserved_ = 0;
    int32_t pad_ = kKeyboardAndMouse;
};
