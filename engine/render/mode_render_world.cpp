#include "engine/render/mode_render_world.h"

#include "engine/render/render_world_pipeline.h"

#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/core/camera.h"
#include "engine/render/render_context.h"
#include "engine/render/viewport_manager.h"
#include "maths/matrix.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>

uint32_t CQMode_RenderWorld::renderWorldCount = 0;
uint16_t CQMode_RenderWorld::deferredPipelineUsers = 0;

namespace {

const AllocParams* PipelineParams()
{
    static AllocParams params = [] {
        AllocParams p{};
        p.category = "FERender";
        return p;
    }();
    return &params;
}

uint32_t PipelineAlignUp(uint32_t value, uint32_t to)
{
    return (value + to - 1) / to * to;
}

// The steps' area starts at the strictest alignment any pipeline object asks for.
constexpr uint32_t kPipelineAlignment = 16;

void DrawNoBucket(void*, int, RenderContext*, uint16_t) {}

} // namespace

CQMode_RenderWorld::CQMode_RenderWorld(uint32_t flags, const char* name)
    : CQMode_World(flags, name), pipeline(new RenderWorldPipeline)
{
    pipeline->cameraMatrix = kMatrixIdentity;
    pipeline->viewMatrix = kMatrixIdentity;
}

CQMode_RenderWorld::~CQMode_RenderWorld()
{
    ReleasePipeline();
    if (counted) {
        counted = false;
        if (--renderWorldCount == 0) {
            deferredPipelineUsers = uint16_t(deferredPipelineUsers - 4);
            bdSetRenderState(kSavedRenderState, int(savedRenderState25), 0);
        }
    }
    delete pipeline;
    pipeline = nullptr;
    pipelineFlags = 0;
}

void CQMode_RenderWorld::Update()
{
    CQMode_World::Update();
    if (PipelineOn())
        CollectFrame();
}

void CQMode_RenderWorld::OnUnloadStage(int stage)
{
    CQMode_World::OnUnloadStage(stage);
    if (stage == kPipelineReleaseStage)
        ReleasePipeline();
}

void CQMode_RenderWorld::OnHeaderRead()
{
    CQMode_World::OnHeaderRead();
    SetupPipelineFlags();
}

void CQMode_RenderWorld::OnLoadStage(int stage)
{
    CQMode_World::OnLoadStage(stage);
    if (stage == 0 && PipelineOn())
        BuildPipeline();
}

void CQMode_RenderWorld::DrawFrame()
{
    if (PipelineOn())
        RenderFrame();
    else
        CQMode_World::DrawFrame();
}

void CQMode_RenderWorld::CurrentViewportSize(uint16_t* width, uint16_t* height) const
{
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    bdGetViewport(&x, &y, &w, &h);
    *width = uint16_t(std::clamp(w, 0.0f, 65535.0f));
    *height = uint16_t(std::clamp(h, 0.0f, 65535.0f));
}

uint32_t CQMode_RenderWorld::RenderTargetLimit() const
{
    return kDefaultRenderTargetLimit;
}

void CQMode_RenderWorld::SetupPipelineFlags()
{
    const bool haveOptions = ReadRenderWorldOptions(worldInstance, &options);
    if (!haveOptions || !options.enableNewRenderer) {
        worldFlags &= ~kPipelineOn;
        return;
    }
    worldFlags |= kPipelineOn;
    // The pipeline lights the world, not the base mode.
    lightManagement = 0;
    if (!counted) {
        if (renderWorldCount == 0) {
            deferredPipelineUsers = uint16_t(deferredPipelineUsers + 4);
            savedRenderState25 = uint32_t(bdGetRenderState(kSavedRenderState));
            bdSetRenderState(kSavedRenderState, 0, 0);
        }
        ++renderWorldCount;
        counted = true;
    }
    RefuseUnbuildableOptions(&options, RenderTargetLimit());
    uint16_t width = 0;
    uint16_t height = 0;
    CurrentViewportSize(&width, &height);
    pipelineFlags = DeriveRenderPipelineFlags(options, width, height, &reducedWidth, &reducedHeight);
}

void CQMode_RenderWorld::BuildPipeline()
{
    ReleasePipeline();
    RenderStepInputs in;
    in.flags = pipelineFlags;
    in.prePassClearColour = options.prePassClearColour;
    in.clearColourBuffer = options.clearColourBuffer;
    std::copy(options.clearColour, options.clearColour + 3, in.clearColour);
    std::copy(options.ambientColour, options.ambientColour + 3, in.ambientColour);
    in.lightingRange = options.lightingRange;
    in.lightingFormat = options.lightingFormat;
    in.viewportManager = options.enableViewportManager;
    uint16_t width = 0;
    uint16_t height = 0;
    CurrentViewportSize(&width, &height);
    LightingBufferSize(options, width, height, &width, &height);
    in.prePassWidth = in.lightAccumulationWidth = width;
    in.prePassHeight = in.lightAccumulationHeight = height;

    RenderStepWriter measure;
    const uint32_t stepBytes = BuildRenderSteps(in, &pipeline->mainView, &measure);
    if (stepBytes == 0)
        return;
    const uint32_t arrayBytes = uint32_t(measure.stepCount * sizeof(RenderStep*));
    const uint32_t stepsAt = PipelineAlignUp(arrayBytes, kPipelineAlignment);
    const uint32_t total = stepsAt + stepBytes;
    pipeline->block = static_cast<uint8_t*>(
        bkAlloc(total, PipelineParams(), kAllocKindRaw, kPipelineAlignment, __FILE__, __LINE__));
    if (pipeline->block == nullptr) {
        bkMessage("CQMode_RenderWorld::BuildPipeline: no %u bytes for the pipeline; nothing is drawn\n", total);
        return;
    }
    pipeline->bytes = total;
    if (pipeline->mainView.SetContextCount(measure.contextCount, PipelineParams()) == 0) {
        bkMessage("CQMode_RenderWorld::BuildPipeline: no %u render contexts; nothing is drawn\n",
                  uint32_t(measure.contextCount));
        bkFree(pipeline->block, 0);
        pipeline->block = nullptr;
        pipeline->bytes = 0;
        return;
    }
    pipeline->steps = reinterpret_cast<RenderStep**>(pipeline->block);
    std::fill(pipeline->steps, pipeline->steps + measure.stepCount, nullptr);
    RenderStepWriter build;
    build.destination = pipeline->block + stepsAt;
    build.end = pipeline->block + total;
    build.steps = pipeline->steps;
    build.stepCapacity = measure.stepCount;
    BuildRenderSteps(in, &pipeline->mainView, &build);
    pipeline->stepCount = build.stepCount;
    pipeline->viewportManager = build.viewportManager;
}

void CQMode_RenderWorld::ReleasePipeline()
{
    if (pipeline->steps != nullptr)
        DestroyRenderSteps(pipeline->steps, pipeline->stepCount);
    pipeline->steps = nullptr;
    pipeline->stepCount = 0;
    if (pipeline->viewportManager != nullptr)
        pipeline->viewportManager->~ViewportManager();
    pipeline->viewportManager = nullptr;
    bkFree(pipeline->block, 0);
    pipeline->block = nullptr;
    pipeline->bytes = 0;
    pipeline->mainView.FreeContexts();
}

int CQMode_RenderWorld::CollectFrame()
{
    CQCamera* camera = GetViewportCamera(0);
    if (camera == nullptr)
        return 0;
    pipeline->viewMatrix = bdGetViewMatrix();
    bMatrixInverse(&pipeline->cameraMatrix, pipeline->viewMatrix);
    pipeline->mainView.SetCamera(pipeline->viewMatrix, bdGetCurrentProjection(), camera->fovH, camera->fovV, camera->nearClip,
                       camera->farClip, 0.0f, 1);
    pipeline->matrixLights.Sort(nullptr);
    pipeline->collected = true;
    return 1;
}

int CQMode_RenderWorld::RenderFrame()
{
    if (!pipeline->collected)
        return 0;
    for (int i = 0; i < pipeline->mainView.contextCount; ++i)
        pipeline->mainView.contexts[i].Reset();
    RenderStepFrame frame;
    frame.cameraMatrix = &pipeline->cameraMatrix;
    frame.viewMatrix = &pipeline->viewMatrix;
    frame.viewports = pipeline->viewportManager;
    uint16_t width = 0;
    uint16_t height = 0;
    CurrentViewportSize(&width, &height);
    frame.viewportWidth = width;
    frame.viewportHeight = height;
    frame.lights.shadowMapping = &pipeline->shadowMappingLights;
    frame.lights.nonShadowMapping = &pipeline->nonShadowMappingLights;
    frame.lights.matrix = &pipeline->matrixLights;
    frame.renderBucket = DrawNoBucket;
    for (uint32_t i = 0; i < pipeline->stepCount; ++i)
        if (pipeline->steps[i] != nullptr)
            pipeline->steps[i]->Record(frame);
    if (pipeline->viewportManager != nullptr)
        pipeline->viewportManager->next = 0;
    for (uint32_t i = 0; i < pipeline->stepCount; ++i)
        if (pipeline->steps[i] != nullptr)
            pipeline->steps[i]->Prepare();
    if (pipeline->mainView.contextCount != 0)
        pipeline->mainView.Render();
    for (uint32_t i = 0; i < pipeline->stepCount; ++i)
        if (pipeline->steps[i] != nullptr)
            pipeline->steps[i]->EndFrame();
    return 1;
}
