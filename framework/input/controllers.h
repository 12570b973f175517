#pragma once
// The framework's controllers: what a user's pad (or a universal controller scheme) answers
// about its input channels, read from the engine controller bound to it, and where its
// vibration requests go. Created through the class registry by the registered name, which
// the class registration binds to the scripted kind (no input at all) or to the user kind.

#include "engine/core/ref_counted.h"

#include <cstdint>

class CQController;
struct VibrationRequest;

namespace korvex::framework::controller {

class CController : public CQNamedRefCounted {
public:
    static constexpr char kRegisteredName[] = "korvex::framework::controller::CController";

    // Flag bits.
    static constexpr uint8_t kFlagUserInactive = 0x1;
    static constexpr uint8_t kFlagConnected = 0x2;
    // Pad of a controller not stamped yet, and of every universal controller.
    static constexpr int32_t kNoPad = -1;
    // Device kinds: the one every controller starts with, and the one a universal controller
    // takes when its designer data names no kind.
    static constexpr int32_t kDeviceKindStandard = 1;
    static constexpr int32_t kDeviceKindUniversal = 28;
    // The pass argument that reads a channel even while the owning user is not active.
    static constexpr int kPassInactiveUser = 1;

    CController();
    ~CController() override;

    // Queries of one channel (its index in the engine controller's channel list). The base
    // reports no input: 0.0, 0, 0, false, 0.0, true, true, 0.0.
    virtual float GetChannelAnalogue(int channel, int pass) const;
    virtual int32_t GetChannelDigital(int channel, int pass) const;
    virtual int32_t GetChannelEvent(int channel, int pass) const;
    virtual bool IsChannelActive(int channel, int pass) const;
    virtual float GetChannelHeldTime(int channel, int pass) const;
    virtual bool IsChannelJustSteady(int channel, int pass) const;
    virtual bool IsChannelSteady(int channel, int pass) const;
    virtual float GetChannelSteadyTime(int channel, int pass) const;
    // Vibration of the controller's pad; the base ignores both.
    virtual void Rumble(const VibrationRequest* entries, int count);
    virtual void StopRumble();

    // A bound engine controller with a channel at the index, read while the user is active or
    // when the caller passes kPassInactiveUser.
    bool IsChannelAvailable(int channel, int pass) const;

    bool IsConnected() const { return (flags & kFlagConnected) != 0; }
    void SetConnected(bool connected);
    void SetUserInactive(bool inactive);

    CQController* engineController = nullptr;
    uint8_t flags = 0;
    int32_t pad = kNoPad;
    uint8_t mapRow = 0;
    int32_t deviceKind = kDeviceKindStandard;

protected:
    explicit CController(const char* name);
};

// A controller that reports no input, for programs driven by scripts.
class CControllerScripted : public CController {
public:
    CControllerScripted();
    virtual void ScriptStep() {}
};

// A controller that reads its pad's channels and vibrates its pad (all four for a universal
// controller).
class CControllerUser : public CController {
public:
    CControllerUser();

    float GetChannelAnalogue(int channel, int pass) const override;
    int32_t GetChannelDigital(int channel, int pass) const override;
    int32_t GetChannelEvent(int channel, int pass) const override;
    bool IsChannelActive(int channel, int pass) const override;
    float GetChannelHeldTime(int channel, int pass) const override;
    bool IsChannelJustSteady(int channel, int pass) const override;
    bool IsChannelSteady(int channel, int pass) const override;
    float GetChannelSteadyTime(int channel, int pass) const override;
    void Rumble(const VibrationRequest* entries, int count) override;
    void StopRumble() override;
};

// Makes a controller of the kind the registered name is bound to now (null when the name is
// not registered or the allocation fails), from the given framework allocation id.
CController* CreateController(int32_t allocId);

} // namespace korvex::framework::controller
