#pragma once
// Behaviours that connect world nodes to the input layer through controllers: the controller
// behaviour, built entirely from designer data (one controller, or one per pad) and asked for
// channel states and values; the base of node-steering controls; and the fly-around control,
// the free-flying debug camera on a node.

#include "engine/core/controller.h"
#include "engine/world/behaviour.h"

#include <cstdint>

constexpr uint8_t kBehaviourKindController = 9;

// The input codes a pad layout admits as its own: the open interval (lo, hi).
struct PadCodeWindow {
    int32_t lo;
    int32_t hi;
};
// The window of a "pcpadmapping" name: "all" and "pc" exactly as written, the others in any
// case; an unknown name admits no pad code at all.
PadCodeWindow PadCodeWindowOf(const char* layout);

class CQBehaviourController : public CQBehaviour {
public:
    static constexpr char kClassName[] = "CQBehaviourController";
    static constexpr int kPadCount = 4;
    // The device of a controller that listens to every pad.
    static constexpr int32_t kAnyPadDevice = 0xe0000;
    // Stored channel names are cut to what an input channel holds.
    static constexpr int kStoredNameCapacity = 64;

    explicit CQBehaviourController(CQWorldNode* node);
    // Takes each controller out of its mode and lets it go.
    ~CQBehaviourController() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Reads the pad, the channels with their bindings, and the sticks.
    void ReadData(CQMode_World* world) override;
    void OnAddToWorld(CQMode_World* world) override;
    void OnRemoveFromWorld(CQMode_World* world) override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;

    // Hooks for derived classes; both answer their argument.
    virtual int32_t MapPad(int32_t pad);
    virtual int32_t MapAllPads(int32_t value);

    // The state word of the channel (non-zero in an update in which it was pressed or repeats);
    // pad -1 with a controller per pad: the first pad's non-zero state.
    uint32_t GetChannelState(int channel, int pad) const;
    // The channel's value over the first controller's range (raw for a relative input); pad -1
    // with a controller per pad sums the pads, clamped to the range.
    float GetChannelValue(int channel, int pad) const;
    // The pad used last (smallest idle time; channel -1: the whole map); 0 with one controller,
    // -1 when no enabled pad qualifies.
    int32_t GetMostRecentPad(int channel) const;
    // Resets the channel (-1: every channel) of the pad's controller; pad -1: of every one.
    void ResetChannel(int pad, int channel);

    int UsedControllers() const { return allPads != 0 ? kPadCount : 1; }

    int32_t allPads = 0;
    CQController* controllers[kPadCount] = {};

private:
    void ReleaseControllers();
    const InputChannel* ChannelOf(int pad, int channel) const;
};

class BehaviourControl : public CQBehaviour {
public:
    static constexpr char kClassName[] = "BehaviourControl";
    static constexpr int kLastLoadStage = 9;

    explicit BehaviourControl(CQWorldNode* node);
    ~BehaviourControl() override = default;

    static uint32_t GetTypeId();
    bool AllowsKindBehaviour() override;
    bool IsA(uint32_t typeId) const override;
    // At the last load stage the entity instance enables the input and sets the frozen flag.
    int Notify(CQMode_World* world, int stage) override;

    // Disabling the input also freezes the control.
    virtual void SetInputEnabled(bool enable);
    virtual void SetFrozen(bool frozen);
    virtual void SetPad(int pad) = 0;

    CQController controller;
    float moveSpeed = 0.0f;
    float turnSpeed = 0.0f;
    int32_t invertY;
    int32_t swapSticks;
    int32_t active = 1;
    float pitch = 0.0f;
    float yaw = 0.0f;
    float roll = 0.0f;
};

namespace korvex::engine {

class BehaviourFlyAroundControl : public BehaviourControl {
public:
    static constexpr char kClassName[] = "korvex::engine::BehaviourFlyAroundControl";

    explicit BehaviourFlyAroundControl(CQWorldNode* node, int pad = 0);

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Turns and moves the node by the channels, by the measured frame time.
    void OnSectorUpdate() override;
    // Rebinds the nine channels to the pad (none with "debugcampcinput" 0), then disables them.
    void SetPad(int pad) override;

    int32_t pad = 0;
};

} // namespace korvex::engine

// Registers the controller behaviour and the fly-around control.
void RegisterControlBehaviours();
