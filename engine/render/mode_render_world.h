#pragma once
// The render-world mode: the world mode that the framework's and the game's world modes derive
// from. When the world's rendering options switch the pipeline on (flag bit 30), it derives the
// pipeline flags from them once the header is read, builds the pipeline at load stage 0 in one
// allocation (the steps and their render contexts), records and plays the steps for each
// viewport the world draws, its overlay sets drawn over them as the base mode draws them, and
// lets the pipeline go at the release stage. Without the pipeline it is the plain world mode.

#include "engine/render/render_world_options.h"
#include "engine/world/world_mode.h"

#include <cstdint>

// The pipeline's objects (engine/render/render_world_pipeline.h).
struct RenderWorldPipeline;

class CQMode_RenderWorld : public CQMode_World {
public:
    // The unload stage at which the pipeline is released.
    static constexpr int kPipelineReleaseStage = -1;
    // The world flag that says the pipeline is on (its overlays then carry material lists).
    static constexpr uint32_t kPipelineOn = kWorldRendersThroughCommands;
    // The engine render state the first render world saves and sets to 0.
    static constexpr int kSavedRenderState = 25;

    CQMode_RenderWorld(uint32_t flags, const char* name);
    ~CQMode_RenderWorld() override;

    // Registers the class by its name, so that the world-class setting can choose it.
    static void RegisterModeClass();

    void Update() override;
    // At kPipelineReleaseStage the pipeline goes; every stage is the world's own hook first.
    void OnUnloadStage(int stage) override;
    void OnHeaderRead() override;
    void OnLoadStage(int stage) override;
    void DrawFrame() override;

    // Reads the options from the header's instance and derives the flags (bit 30 first).
    void SetupPipelineFlags();
    // 1 when a frame was collected, 0 without a camera (viewport 0's).
    virtual int CollectFrame();
    // The viewport's context and the camera's matrices set on the display, the view sets given
    // them, and the records the camera sees collected.
    int CollectFrameFor(int viewport, CQCamera* camera);
    // The view sets take the display's view and projection with the camera's angles and planes.
    void PublishCamera(const CQCamera* camera);
    // Lets go of every pipeline object.
    virtual void ReleasePipeline();
    virtual void BuildPipeline();
    // 0 without a camera.
    int RenderFrame();
    bool PipelineOn() const { return (worldFlags & kPipelineOn) != 0; }
    // The viewport size the buffers are sized by.
    virtual void CurrentViewportSize(uint16_t* width, uint16_t* height) const;
    // The largest render target side the device takes.
    virtual uint32_t RenderTargetLimit() const;

    static uint32_t RenderWorldCount() { return renderWorldCount; }
    static uint16_t DeferredPipelineUsers() { return deferredPipelineUsers; }

    uint16_t pipelineFlags = 0;
    uint16_t reducedWidth = 0;
    uint16_t reducedHeight = 0;
    RenderWorldOptions options;
    // The main view, the steps and the light lists; made with the mode.
    RenderWorldPipeline* pipeline = nullptr;

private:
    static uint32_t renderWorldCount;
    static uint16_t deferredPipelineUsers;
    // Render state 25 as the first render world found it; kept for the process, not by that
    // world, so that whichever world goes last puts back the value the first one saved.
    static uint32_t savedRenderState25;
    bool counted = false;
};
