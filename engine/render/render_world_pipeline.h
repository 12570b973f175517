#pragma once
// What a render world's pipeline holds: the main view whose contexts the steps fill, the block
// of the steps (their pointer array first, then each step at its own alignment, then the
// viewport manager), the light lists and the frame's camera.

#include "engine/render/render_collection.h"
#include "engine/render/render_steps.h"
#include "engine/render/render_view.h"
#include "maths/maths_types.h"

#include <cstdint>

class RenderBuffer;
struct bdRenderTarget;
struct RenderWorldShadows;
struct RenderWorldPostProcess;

struct RenderWorldPipeline {
    RenderView mainView;
    // The frame's records (11 buckets); the collection keeps itself here.
    RenderRecordCollection* records = nullptr;
    // The lighting buffers, each a block of its own.
    RenderBuffer* prePass = nullptr;
    RenderBuffer* lightAccumulation = nullptr;
    RenderBuffer* reducedDepth = nullptr;
    // The three texture-binding blocks, in one command buffer.
    uint8_t* bindingBuffer = nullptr;
    RenderCommand* gBufferBindings = nullptr;
    RenderCommand* depthBindings = nullptr;
    RenderCommand* lightingBindings = nullptr;
    // The display's back buffer as the compose or forward target.
    bdRenderTarget* sceneTarget[1] = {nullptr};
    RenderTargetSet sceneSet{};
    // With PostProcess, the pass group built from the options' pipeline, or null.
    RenderWorldPostProcess* postProcess = nullptr;
    // Room for the matrix lights while they are sorted.
    CQArray<RenderRecord> sortScratch;
    uint8_t* block = nullptr;
    uint32_t bytes = 0;
    RenderStep** steps = nullptr;
    uint32_t stepCount = 0;
    LightRecordList shadowMappingLights;
    LightRecordList nonShadowMappingLights;
    MatrixLightList matrixLights;
    korvex::engine::render::ViewportManager* viewportManager = nullptr;
    // The port that made the viewport manager, which destroys it.
    PipelineViewportPort* viewportPort = nullptr;
    // Set by the first collected frame.
    bool collected = false;
    // World frames so far, counted by the update's collection only (a frame's other viewports
    // collect again within it): what a prop chooses its forward lights by, so that its lights
    // fade by one step a frame however many viewports draw it.
    uint32_t frames = 0;
    Matrix44 cameraMatrix;
    Matrix44 viewMatrix;
    // The shadow-map system and the shadow buffers (engine/render/render_world_shadows.h).
    RenderWorldShadows* shadows = nullptr;
};
