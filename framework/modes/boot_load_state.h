#pragma once
// The base of the boot screens: a behaviour that the boot system begins, lets play while it
// is active, may ask to end, and passes over once it has finished. The screens themselves
// (identification videos and stills, a static screen, a warnings screen) derive from it.

#include "engine/world/behaviour.h"

#include <cstdint>

class CQBehaviourController;
struct FrameworkSectorList;

// A boot screen shares the reference point's kind (kBehaviourKindRefPoint): a node's behaviour of
// that kind is a boot screen only when it is one of these.
class BootLoadState : public CQBehaviour {
public:
    static constexpr uint8_t kStateBegun = 0x1;
    static constexpr uint8_t kStateEndRequested = 0x2;
    static constexpr uint8_t kStateWaitForEnd = 0x4;
    static constexpr int kSkipChannels = 16;

    explicit BootLoadState(CQWorldNode* node);

    // While active, the sector update plays the state.
    void OnSectorUpdate() override;

    virtual void Setup(FrameworkSectorList* sectors) = 0;
    virtual void OnPackageEvent(int event, void* package) = 0;
    virtual void Update() = 0;
    virtual void OnBegin() = 0;
    virtual void OnEndRequested() = 0;

    void SetContext(CQBehaviour* fade, CQBehaviourController* controller);
    // wait 1: the state may not finish its last screen before RequestEnd.
    void Begin(int wait);
    void RequestEnd();
    bool CanEnd() const;
    // Any of the skip controller's first 16 channels pressed on any pad; false without one.
    bool AnySkipInput() const;

    int32_t active = 0;
    uint8_t stateFlags = 0;
    CQBehaviour* screenFade = nullptr;
    CQBehaviourController* skipController = nullptr;
};
