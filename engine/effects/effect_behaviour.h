#pragma once
// The base of the timed visual effects a world node carries (particle systems, sparks,
// electricity, trails, the water plane): one clock, an active phase with an optional run-down,
// looping, prewarming, and an event hook through which the effect's owner hears of its
// moments. It holds the designer-data instance derived classes read every frame, and can blend
// between a list of instances over time.

#include "engine/world/behaviour.h"

#include <cstdint>

class CQBehaviourEffect;

// Effect flags.
constexpr uint32_t kEffectEndless = 0x001;
constexpr uint32_t kEffectResetPending = 0x002;
constexpr uint32_t kEffectStopping = 0x004;
constexpr uint32_t kEffectRunsDown = 0x008;
constexpr uint32_t kEffectFinished = 0x010;
constexpr uint32_t kEffectLoop = 0x020;
constexpr uint32_t kEffectAwaitingLoop = 0x040;
constexpr uint32_t kEffectPrewarm = 0x080;
constexpr uint32_t kEffectPrewarmOnPlace = 0x100;
constexpr uint32_t kEffectPrewarmPending = 0x200;

// Event codes handed to the effect's event callback.
constexpr int kEffectEventSwitchedOn = 0;
constexpr int kEffectEventSwitchedOff = 1;
constexpr int kEffectEventFinished = 2;
constexpr int kEffectEventReleased = 3;

// The node flag an effect's prewarm holds off, so the node's action lists do not run while
// the effect is simulated ahead.
constexpr uint32_t kEffectNodeActionLists = 0x100000;

using EffectEventCallback = int (*)(CQBehaviourEffect* effect, uintptr_t userValue, int event);

// One designer-data keyframe: the instance and the seconds it lasts.
struct EffectDataKey {
    CQEntityClass* data;
    float seconds;
};

class CQBehaviourEffect : public CQBehaviour {
public:
    static constexpr char kClassName[] = "CQBehaviourEffect";

    explicit CQBehaviourEffect(CQWorldNode* node);
    // The references are dropped at stage reset 0; one still held goes with the effect.
    ~CQBehaviourEffect() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    void ReadData(CQMode_World* world) override;
    int Notify(CQMode_World* world, int stage) override;
    void OnStageReset(int stage) override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void CopySettings(CQBehaviour* source) override;
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    void Reset() override;
    void RestartEffect() override;
    void SwitchOnEffect() override;
    void SwitchOffEffect() override;
    // The node's transform was set directly (placed or copied).
    void OnNodeMoved() override;
    void SetEffectResource(CQEntityClass* instance) override;
    void OnSectorUpdate() override;
    // A derived class prewarms here once it can simulate; until then the prewarm stays due.
    virtual void ApplyPrewarm();

    // Runs the effect's update PrewarmSteps times over PrewarmTime with the node's action
    // lists held off; the engine's frame steps are put back afterwards.
    void Prewarm();
    // The point of its run the timer is rewound to (faOffsetEffect); a running timer is left.
    void SetStartTimeOffset(float seconds) { TimerStart = seconds; }

    EffectEventCallback EventCallback = nullptr;
    uintptr_t EventUserValue = 0;
    uint32_t EffectFlags = 0;
    float ActiveTime = 0.0f;
    float LoopTime = 0.0f;
    float Timer = 0.0f;
    float TimerStart = 0.0f;
    float PrewarmTime = 0.0f;
    int32_t PrewarmSteps = 0;
    int32_t DataKeyCount = 0;
    int32_t DataKeyIndex = 0;
    CQEntityClass* CurrentData = nullptr;
    float DataKeyTime = 0.0f;
    EffectDataKey* DataKeys = nullptr;

protected:
    void RaiseEvent(int event);
    // One key: the current data is the node's instance (else the behaviour's own), referenced.
    void TakeNodeData(bool ownFallback);
    void StepDataKeys();
    void ReleaseData();
};

// The flags word of an effect behaviour, 0 for anything else (the node pools read it).
uint32_t ReadEffectBehaviourFlags(const CQBehaviour* behaviour);
