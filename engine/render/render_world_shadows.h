#pragma once
// The shadow objects of a render world's pipeline, made from its options when the flags ask for
// them: with shadow maps the technique's shape and filter renderer, the pool of targets, the
// streams and the system; with screen-space shadows the light list that owns the shadow
// buffers. The pipeline hands them to its steps and gives the system the frame's camera.

#include "engine/render/shadow_map_filters.h"
#include "engine/render/shadow_map_system.h"

#include <cstdint>

struct AllocParams;
struct RenderStepFrame;
struct RenderStepInputs;
class RenderRecordCollection;
struct RenderWorldOptions;
class CQCamera;
class CQMode_World;
class RenderBuffer;
class ScreenSpaceShadowLightList;

struct RenderWorldShadows {
    ShadowTechniqueShape technique{};
    ShadowMapFilterRenderer* filter = nullptr;
    ShadowMapTargetPool pool;
    ShadowMapStreams* streams = nullptr;
    ShadowMapSystem* system = nullptr;
    ScreenSpaceShadowLightList* screenSpaceLights = nullptr;
    const RenderBuffer* depthSource = nullptr;
    // The frame's camera as the system reads it; `cameraSet` once a frame has given one.
    ShadowViewCamera camera;
    bool cameraSet = false;
};

struct RenderWorldShadowInputs {
    const RenderWorldOptions* options = nullptr;
    uint16_t flags = 0;
    // Whose rooms the streams ask for casters.
    CQMode_World* world = nullptr;
    // The shadow buffers' size and the depth they are tested against.
    int bufferWidth = 0;
    int bufferHeight = 0;
    const RenderBuffer* depthSource = nullptr;
    const AllocParams* params = nullptr;
};

// Null when the flags ask for neither shadow maps nor screen-space shadows.
RenderWorldShadows* BuildRenderWorldShadows(const RenderWorldShadowInputs& inputs);
void DestroyRenderWorldShadows(RenderWorldShadows* shadows);
// The system and the shadow buffers as the steps take them.
void FillShadowStepInputs(RenderWorldShadows* shadows, RenderStepInputs* inputs);
// The screen-space shadow list takes the frame's bucket 1, its groups emptied, and gives out
// its channels.
void AttachShadowLights(RenderWorldShadows* shadows, RenderRecordCollection& records);
// The frame's screen-space shadow list and the shadow camera (none before a camera was given).
void FillShadowFrame(RenderWorldShadows* shadows, RenderStepFrame* frame);
// The view camera of the frame from the camera's world matrix (rows 0-2 its axes, row 3 its
// place), its fields of view in degrees and planes; a vertical field of 0 is taken from the
// projection's y scale.
void SetShadowViewCamera(RenderWorldShadows* shadows, const Matrix44& cameraMatrix, const Matrix44& projection,
                         const CQCamera& camera);
