#pragma once
// The render-world mode: the world mode that the framework's and the game's world modes derive
// from. The deferred render pipeline lives in it later; until then it is a world mode whose
// pipeline release (the unload stage -1) has nothing to let go.

#include "engine/world/world_mode.h"

#include <cstdint>

class CQMode_RenderWorld : public CQMode_World {
public:
    // The unload stage at which the pipeline is released.
    static constexpr int kPipelineReleaseStage = -1;

    CQMode_RenderWorld(uint32_t flags, const char* name);
    ~CQMode_RenderWorld() override;

    // The world's update; the pipeline's frame collection follows it once there is a pipeline.
    void Update() override;
    // At kPipelineReleaseStage the pipeline goes; every stage is the world's own hook first.
    void OnUnloadStage(int stage) override;
    // Lets go of every pipeline object; nothing is built yet, so nothing goes.
    virtual void ReleasePipeline();
};
