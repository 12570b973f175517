#pragma once
// The builder of the framework's first mode stack, run by the boot under its screens: Global
// directly above BootLoad, then Menu below Global, Transition below Menu and (unless the
// front end is skipped) FrontEnd below BootLoad, each step waiting until the modes it pushed
// are activated. Bottom to top the stack ends as FrontEnd, BootLoad, Transition, Menu, Global.

#include "framework/modes/pending_modes.h"

#include <cstdint>

class CMessageDispatcher;
class Delegate;

class ModeStackBuilder {
public:
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kBuilding = 1;
    static constexpr int32_t kDone = 2;
    static constexpr int32_t kFirstStep = 1;
    static constexpr uint32_t kPendingReserve = 10;

    ModeStackBuilder();
    ~ModeStackBuilder();
    ModeStackBuilder(const ModeStackBuilder&) = delete;
    ModeStackBuilder& operator=(const ModeStackBuilder&) = delete;

    // Only from idle: starts building with step 1.
    void Start(int32_t skipFrontEnd);
    // While building: once every pending mode is activated, the step is announced and the
    // next one runs.
    void Update();
    bool IsDone() const { return state_ == kDone; }

    int32_t State() const { return state_; }
    int32_t Step() const { return step_; }
    FrameworkModeList& PendingModes() { return pending_; }

private:
    static void OnModePopped(const Delegate* message, void* context);
    void RunStep();

    int32_t state_ = kIdle;
    int32_t step_ = kChangeStepDone;
    FrameworkModeList pending_;
    int32_t skipFrontEnd_ = 0;
    // Hears modes leave the stack once the event sources exist (they come with Global).
    CMessageDispatcher* listener_ = nullptr;
    bool listening_ = false;
};
