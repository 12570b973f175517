#pragma once
// The boot: from the push of the BootLoad mode until the front end is on screen. Reads the
// project, default and debug settings of the BootLoad world, plays the boot screens one
// after the other, builds the framework's first mode stack under them, and then asks for the
// first transition (or, with the front end skipped, for the change to the game).

#include "framework/base/framework_system.h"
#include "maths/array.h"

#include <cstdint>

class BootLoadState;
class CMessageDispatcher;
class CQEntityClass;
class CQSector;
class Delegate;
class ModeStackBuilder;
struct ModePackageEventData;

// Field keys of the BootLoad mode's settings record and of a boot state's record.
constexpr uint32_t kBootLoadFadeReferenceKey = 0xfc388cdf;
constexpr uint32_t kBootLoadTransitionKindKey = 0x154e84e6;
constexpr uint32_t kBootLoadControllerReferenceKey = 0xb2a70c11;
constexpr uint32_t kBootLoadSecondSettingKey = 0xcf4204d5;
constexpr uint32_t kBootStateBuildsStackKey = 0xfb7c9e24;

class BootSystem : public FrameworkSystem {
public:
    static constexpr uint8_t kBootBuilding = 0x2;  // building started and not yet acknowledged
    static constexpr uint8_t kBootFinished = 0x4;
    static constexpr uint32_t kFinishHandlers = 1;

    explicit BootSystem(FrameworkMode* owner);
    ~BootSystem() override;

    void Initialise(CQSector* mainSector, FrameworkSectorList* sectors) override;
    void Update() override;
    // Every boot screen sees the package event.
    void HandlePackageEvent(int event, const ModePackageEventData* data);

    uint8_t BootFlags() const { return bootFlags_; }
    int32_t TransitionKind() const { return transitionKind_; }
    int32_t SecondSetting() const { return secondSetting_; }
    ModeStackBuilder* Builder() const { return builder_; }
    uint32_t StateCount() const { return states_.Count(); }
    BootLoadState* State(uint32_t index) const { return states_[index]; }
    // The position of the state now playing; StateCount() once all have played.
    uint32_t CurrentState() const { return current_; }
    CMessageDispatcher* FinishListener() const { return finishListener_; }

private:
    static void OnTransitionCovered(const Delegate* message, void* context);
    void ReadSettings(CQSector* mainSector);
    void CollectStates(CQSector* mainSector, CQEntityClass* bootLoadSettings, FrameworkSectorList* sectors);
    void BeginState();
    void StartBuilding();
    void Finish();

    CMessageDispatcher* finishListener_ = nullptr;
    CQArray<BootLoadState*> states_;
    uint32_t current_ = 0;
    ModeStackBuilder* builder_ = nullptr;
    uint8_t bootFlags_ = 0;
    int32_t transitionKind_ = 0;
    int32_t secondSetting_ = 0;
};

// The BootLoad mode's package events for its boot system: each boot screen sees them.
void HandleBootPackageEvent(FrameworkSystem* bootSystem, int event, const ModePackageEventData* data);
