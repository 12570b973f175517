#pragma once
// The mode-change system: one change of the framework's modes at a time (front end, game, a
// reloaded game level, or no modes at all), usually under cover of a transition. The
// outgoing modes go in three removal phases of at least 15 frames each, then the incoming
// ones are pushed directly below the live Transition mode and waited for in steps; every
// phase and step is announced on the mode-change source so that other systems can follow
// and add modes of their own.

#include "framework/base/framework_system.h"
#include "framework/modes/pending_modes.h"

#include <cstdint>

class CMessageDispatcher;
class Delegate;

class ModeChangeSystem : public FrameworkSystem {
public:
    // Frames a removal phase counts once its removals are queued.
    static constexpr int32_t kPhaseFrames = 15;
    static constexpr int32_t kPhaseDone = 3;
    static constexpr uint32_t kListenerHandlers = 5;
    static constexpr uint8_t kChangeUnderTransition = 0x1;
    // While set, nothing of the change moves on; requests and the change's end leave it alone.
    static constexpr uint8_t kChangeHeld = 0x2;

    using ModeCreator = void (*)(int32_t step, FrameworkModeList& modes);
    using NextStep = int32_t (*)(int32_t step);
    using RemovalCollector = void (*)(FrameworkModeList& modes);

    explicit ModeChangeSystem(FrameworkMode* owner);
    ~ModeChangeSystem() override;

    void Update() override;

    // 1 when the change is accepted; 0 while another change runs, or for a target that is
    // not a change (with a message). A transition kind of 0 changes without a transition.
    int RequestChange(int32_t target, int32_t transitionKind);

    int32_t Target() const { return target_; }
    int32_t Step() const { return step_; }
    int32_t Phase() const { return phase_; }
    int32_t PhaseCounter() const { return phaseCounter_; }
    uint8_t ChangeFlags() const { return changeFlags_; }
    FrameworkModeList& Modes() { return modes_; }
    CMessageDispatcher* Listener() const { return listener_; }

private:
    static void OnTransitionCovered(const Delegate* message, void* context);
    static void OnModePopped(const Delegate* message, void* context);
    static void OnHoldRequest(const Delegate* message, void* context);
    void UpdateRemovalPhase();
    void UpdateSteps();
    void Finish();

    CMessageDispatcher* listener_ = nullptr;
    uint8_t changeFlags_ = 0;
    int32_t target_ = kNoChangeTarget;
    int32_t step_ = kChangeStepDone;
    int32_t phase_ = 1;
    FrameworkModeList modes_;
    int32_t phaseCounter_ = 0;
    ModeCreator creator_ = nullptr;
    NextStep nextStep_ = nullptr;
    RemovalCollector collector_ = nullptr;
};
