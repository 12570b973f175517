#pragma once
// The post-processing behaviour (kind 27): makes a display pipeline current while its node's
// sector is bound, its running world has found the camera's room and the render passes ask for it, and releases it otherwise. Each frame it hands the
// current pipeline its tone values and runs it. The engine's pipeline switch goes through the
// world's first one.

#include <cstdint>

#include "engine/world/behaviour.h"

struct bdPostProcPipe;

constexpr uint8_t kBehaviourKindPostProcessing = 27;

class CQBehaviourPostProcessing : public CQBehaviour {
public:
    static constexpr const char* kClassName = "CQBehaviourPostProcessing";
    // The designer class whose `Pipeline` Asset leads its values.
    static constexpr uint32_t kSettingsClassHash = 0x2f3f55cc;  // PostProcessingPipeline
    static constexpr float kToneFirst = 0.9f;
    static constexpr float kToneSecond = 2.0f;

    explicit CQBehaviourPostProcessing(CQWorldNode* node);

    bool IsA(uint32_t typeId) const override;
    void OnRenderItemRemoved(int kind) override;  // withdraws the request
    void OnRenderItemAdded(int kind) override;    // requests
    void OnSectorUpdate() override;
    void DrawStage2(void* view) override;  // the frame's tone values
    void OnSectorBound() override;
    void OnSectorUnbound() override;

    static uint32_t GetTypeId();

    // Without a pipeline the one remembered is taken, else the settings' `Pipeline` Asset;
    // enabling with none at all changes nothing (0). Otherwise remembers the switch (and, when
    // enabling, the pipeline) and answers the display's call.
    virtual int SetPipeline(bdPostProcPipe* pipeline, int enable);
    virtual void ApplyTonemapParameters();

    bdPostProcPipe* pipeline = nullptr;
    uint8_t requested = 0;
    uint8_t bound = 0;
    int enabled = 0;

private:
    bdPostProcPipe* SettingsPipeline() const;
};
