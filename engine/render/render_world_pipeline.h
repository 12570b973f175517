#pragma once
// What a render world's pipeline holds: the main view whose contexts the steps fill, the block
// of the steps (their pointer array first, then each step at its own alignment, then the
// viewport manager), the light lists and the frame's camera.

#include "engine/render/render_steps.h"
#include "engine/render/render_view.h"
#include "maths/maths_types.h"

#include <cstdint>

struct RenderWorldPipeline {
    RenderView mainView;
    uint8_t* block = nullptr;
    uint32_t bytes = 0;
    RenderStep** steps = nullptr;
    uint32_t stepCount = 0;
    LightRecordList shadowMappingLights;
    LightRecordList nonShadowMappingLights;
    MatrixLightList matrixLights;
    korvex::engine::render::ViewportManager* viewportManager = nullptr;
    // Set by the first collected frame.
    bool collected = false;
    Matrix44 cameraMatrix;
    Matrix44 viewMatrix;
};
