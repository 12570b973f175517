#include "engine/render/mode_render_world.h"

#include "engine/render/render_world_pipeline.h"

#include "display/resources/device_bindings.h"
#include "display/resources/render_target.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/core/camera.h"
#include "engine/render/render_buffer.h"
#include "engine/render/render_context.h"
#include "engine/render/pipeline_viewport_hooks.h"
#include "engine/render/render_prop_class_hooks.h"
#include "engine/render/render_world_shadows.h"
#include "engine/render/render_world_post_process.h"
#include "engine/render/shared_geometry.h"
#include "engine/render/spatial_tree.h"
#include "engine/render/viewport_manager.h"
#include "engine/registry/class_factories.h"
#include "maths/matrix.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cmath>

uint32_t CQMode_RenderWorld::renderWorldCount = 0;
uint16_t CQMode_RenderWorld::deferredPipelineUsers = 0;
uint32_t CQMode_RenderWorld::savedRenderState25 = 255;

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

void PipelineRenderBucket(void* user, int bucket, RenderContext* context, uint16_t drawList)
{
    auto* world = static_cast<CQMode_RenderWorld*>(user);
    RenderWorldPipeline* p = world->pipeline;
    if (p->records == nullptr || bucket >= p->records->BucketCount())
        return;
    const CQArray<RenderRecord>& records = p->records->Bucket(uint8_t(bucket));
    RenderBucket(records.Begin(), records.Count(), &p->cameraMatrix, &p->viewMatrix,
                 static_cast<const CQCamera*>(p->records->camera), context, drawList, nullptr);
}

constexpr char kRenderWorldClassName[] = "CQMode_RenderWorld";

void* CreateRenderWorld(void*, void*, const AllocParams* params, const ClassFactoryEntry* record)
{
    void* block = ClassFactoryAlloc(record->instanceSize, record->alignment, params);
    if (block == nullptr)
        return nullptr;
    auto* world = new (block) CQMode_RenderWorld(0, kRenderWorldClassName);
    world->SetClassRecord(record);
    return world;
}

void* ConstructRenderWorld(void* storage, void*, const ClassFactoryEntry* record)
{
    if (storage == nullptr)
        return nullptr;
    auto* world = new (storage) CQMode_RenderWorld(0, kRenderWorldClassName);
    world->SetClassRecord(record);
    return world;
}

} // namespace

void CQMode_RenderWorld::RegisterModeClass()
{
    RegisterModeType(kRenderWorldClassName, alignof(CQMode_RenderWorld) > 4 ? alignof(CQMode_RenderWorld) : 4, 1, 0,
                     sizeof(CQMode_RenderWorld), CreateRenderWorld, ConstructRenderWorld);
}

CQMode_RenderWorld::CQMode_RenderWorld(uint32_t flags, const char* name)
    : CQMode_World(flags, name), pipeline(new RenderWorldPipeline)
{
    pipeline->cameraMatrix = kMatrixIdentity;
    pipeline->viewMatrix = kMatrixIdentity;
    new RenderRecordCollection(&pipeline->records, kRenderRecordBuckets, kRenderRecordReserve);
}

CQMode_RenderWorld::~CQMode_RenderWorld()
{
    ReleasePipeline();
    if (counted) {
        counted = false;
        if (--renderWorldCount == 0) {
            deferredPipelineUsers = uint16_t(deferredPipelineUsers - 4);
            GetRenderPropClassPort().RestoreDefaultPropClass();
            bdSetRenderState(kSavedRenderState, int(savedRenderState25), 0);
        }
    }
    delete pipeline->records;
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
    if (!PipelineOn()) {
        CQMode_World::DrawFrame();
        return;
    }
    if (viewportMask == 0) {
        currentViewport = 0;
        phase = kWorldPhaseDraw;
        RenderFrame();
        DrawOverlaySets();
        phase = kWorldPhaseIdle;
        return;
    }
    // As the base mode draws: each viewport's display context and camera are set before its
    // frame is collected and drawn, and its overlay sets draw over the picture. The first
    // viewport keeps what the update collected unless its camera is another.
    bool first = true;
    for (int n = 0; n < kWorldViewportCount; ++n) {
        if ((viewportMask & (1 << n)) == 0)
            continue;
        CQCamera* camera = GetViewportCamera(n);
        currentViewport = n;
        phase = kWorldPhaseDraw;
        if (camera == nullptr) {
            // Nothing of the world to draw, but its menus and HUD still show in the viewport.
            UpdateViewport(n, nullptr, 0);
        } else {
            if (first && pipeline->collected && pipeline->records != nullptr &&
                pipeline->records->camera == camera) {
                bdSetRenderMode(kRenderMode3D, 0);
                UpdateViewport(n, camera, 0);
                PublishCamera(camera);
            } else {
                CollectFrameFor(n, camera);
            }
            first = false;
            RenderFrame();
        }
        DrawOverlaySets();
        phase = kWorldPhaseIdle;
    }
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
            ContainerBuffers::ApplyCapacities();
            deferredPipelineUsers = uint16_t(deferredPipelineUsers + 4);
            GetRenderPropClassPort().RegisterRenderPropClass();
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
    // The port that builds the manager also destroys it, whatever is installed by then.
    pipeline->viewportPort = &GetPipelineViewportPort();
    in.viewportPort = pipeline->viewportPort;
    in.world = this;
    uint16_t width = 0;
    uint16_t height = 0;
    CurrentViewportSize(&width, &height);
    LightingBufferSize(options, width, height, &width, &height);
    in.prePassWidth = in.lightAccumulationWidth = width;
    in.prePassHeight = in.lightAccumulationHeight = height;
    RenderWorldPipeline& p = *pipeline;
    if ((pipelineFlags & RenderPipelineFlag::PrePass) != 0) {
        // The pre-pass shares the view's depth buffer (at equal size), so that the scene steps
        // drawing into the back buffer test against the depth it laid down.
        const bdRenderTarget* view = bdGetBackBufferTarget();
        p.prePass = RenderBuffer::PrePass(width, height, 3, view != nullptr ? view->depth : nullptr, PipelineParams());
        if (p.prePass != nullptr)
            p.lightAccumulation = RenderBuffer::LightAccumulation(width, height, options.lightingRange,
                                                                  &options.lightingFormat, p.prePass, PipelineParams());
        if (p.prePass == nullptr || p.lightAccumulation == nullptr)
            bkMessage("CQMode_RenderWorld::BuildPipeline: no lighting buffers of %u x %u\n", uint32_t(width),
                      uint32_t(height));
        if ((pipelineFlags & RenderPipelineFlag::ReducedResolution) != 0)
            p.reducedDepth = RenderBuffer::CreateDepthBuffer(reducedWidth, reducedHeight, PipelineParams());
    }
    TextureBindingSources textures;
    if (p.prePass != nullptr) {
        in.prePassTargets = p.prePass->set;
        textures.prePass[0] = in.prePassSurfaces[0] = RenderBuffer::GetColourTexture(p.prePass, 0);
        textures.prePass[1] = in.prePassSurfaces[1] = RenderBuffer::GetColourTexture(p.prePass, 1);
        in.prePassDepth = RenderBuffer::GetDepthTexture(p.prePass);
    }
    if (p.lightAccumulation != nullptr) {
        in.lightAccumulationTargets = p.lightAccumulation->set;
        textures.lighting[0] = in.lightAccumulationSurfaces[0] = RenderBuffer::GetColourTexture(p.lightAccumulation, 0);
        textures.lighting[1] = in.lightAccumulationSurfaces[1] = RenderBuffer::GetColourTexture(p.lightAccumulation, 1);
        textures.lightingPair = p.lightAccumulation->target != nullptr && p.lightAccumulation->target->surfaceCount > 1;
    }
    if (p.reducedDepth != nullptr) {
        in.reducedDepthTargets = p.reducedDepth->set;
        textures.reducedDepthExists = true;
        textures.reducedDepth = RenderBuffer::GetDepthTexture(p.reducedDepth);
    }
    p.sceneTarget[0] = bdGetBackBufferTarget();
    p.sceneSet.count = p.sceneTarget[0] != nullptr ? 1 : 0;
    p.sceneSet.targets = p.sceneTarget;
    in.sceneTargets = p.sceneTarget[0] != nullptr ? &p.sceneSet : nullptr;
    if ((pipelineFlags & RenderPipelineFlag::PostProcess) != 0) {
        bdDepthBuffer* depth = p.prePass != nullptr && p.prePass->target != nullptr ? p.prePass->target->depth : nullptr;
        p.postProcess = BuildRenderWorldPostProcess(options.postProcessingPipeline,
                                                    p.sceneTarget[0] != nullptr ? &p.sceneSet : nullptr, depth,
                                                    PipelineParams());
        in.postProcess = PostProcessChainOf(p.postProcess);
        if (RenderTargetSet* scene = PostProcessSceneTargets(p.postProcess))
            in.sceneTargets = scene;
    }
    if ((pipelineFlags & RenderPipelineFlag::PrePass) != 0) {
        RenderCommandWriter writer;
        TextureBindingBlocks blocks;
        WriteTextureBindings(writer, textures, pipelineFlags, &blocks);
        p.bindingBuffer = writer.Allocate(PipelineParams());
        if (p.bindingBuffer != nullptr) {
            WriteTextureBindings(writer, textures, pipelineFlags, &blocks);
            p.gBufferBindings = blocks.gBuffer;
            p.depthBindings = blocks.depth;
            p.lightingBindings = blocks.lighting;
        } else if (writer.position != 0) {
            bkMessage("CQMode_RenderWorld::BuildPipeline: no %u bytes for the texture bindings\n", writer.position);
        }
    }

    RenderWorldShadowInputs shadowInputs;
    shadowInputs.options = &options;
    shadowInputs.flags = pipelineFlags;
    shadowInputs.world = this;
    const bool reducedShadows = (pipelineFlags & RenderPipelineFlag::ReducedShadowBuffer) != 0;
    shadowInputs.bufferWidth = reducedShadows ? reducedWidth : width;
    shadowInputs.bufferHeight = reducedShadows ? reducedHeight : height;
    shadowInputs.depthSource = reducedShadows ? p.reducedDepth : p.prePass;
    shadowInputs.params = PipelineParams();
    p.shadows = BuildRenderWorldShadows(shadowInputs);
    FillShadowStepInputs(p.shadows, &in);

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
    if (pipeline->viewportManager != nullptr && pipeline->viewportPort != nullptr)
        pipeline->viewportPort->Destroy(pipeline->viewportManager);
    pipeline->viewportManager = nullptr;
    DestroyRenderWorldShadows(pipeline->shadows);
    pipeline->shadows = nullptr;
    ReleaseRenderWorldPostProcess(pipeline->postProcess);
    pipeline->postProcess = nullptr;
    bkFree(pipeline->block, 0);
    pipeline->block = nullptr;
    pipeline->bytes = 0;
    pipeline->mainView.FreeContexts();
    pipeline->gBufferBindings = pipeline->depthBindings = pipeline->lightingBindings = nullptr;
    bkFree(pipeline->bindingBuffer, 0);
    pipeline->bindingBuffer = nullptr;
    delete pipeline->reducedDepth;
    delete pipeline->lightAccumulation;
    delete pipeline->prePass;
    pipeline->reducedDepth = pipeline->lightAccumulation = pipeline->prePass = nullptr;
    pipeline->sortScratch.Clear();
    pipeline->sortScratch.Reserve(0);
}

int CQMode_RenderWorld::CollectFrame()
{
    // A frame passes even when the first viewport has nothing to look through.
    if (pipeline != nullptr)
        ++pipeline->frames;
    CQCamera* camera = GetViewportCamera(0);
    if (camera == nullptr)
        return 0;
    return CollectFrameFor(0, camera);
}

void CQMode_RenderWorld::PublishCamera(const CQCamera* camera)
{
    RenderWorldPipeline& p = *pipeline;
    p.viewMatrix = bdGetViewMatrix();
    bMatrixInverse(&p.cameraMatrix, p.viewMatrix);
    p.mainView.SetCamera(p.viewMatrix, bdGetCurrentProjection(), camera->fovH, camera->fovV, camera->nearClip,
                         camera->farClip, 0.0f, 1);
    SetShadowViewCamera(p.shadows, p.cameraMatrix, bdGetCurrentProjection(), *camera);
}

int CQMode_RenderWorld::CollectFrameFor(int viewport, CQCamera* camera)
{
    // The display draws in 3D, with the viewport's display context and the camera's matrices:
    // the view sets and the view volume are read back from it.
    bdSetRenderMode(kRenderMode3D, 0);
    UpdateViewport(viewport, camera, 0);
    PublishCamera(camera);
    RenderWorldPipeline& p = *pipeline;
    const Matrix44& projection = bdGetCurrentProjection();
    p.collected = true;
    if (p.records == nullptr)
        return 1;
    RenderRecordCollection& records = *p.records;
    records.Clear();
    records.camera = camera;
    // The view volume from the camera's placement and the projection's half angles.
    const Matrix44& c = p.cameraMatrix;
    const Vector3 eye = {c.m[3][0], c.m[3][1], c.m[3][2], 1.0f};
    const auto halfAngle = [](float cotangent, float* sine, float* cosine) {
        const float r = std::sqrt(1.0f + cotangent * cotangent);
        *sine = 1.0f / r;
        *cosine = cotangent / r;
    };
    float sh = 0.0f, ch = 0.0f, sv = 0.0f, cv = 0.0f;
    halfAngle(projection.m[0][0], &sh, &ch);
    halfAngle(projection.m[1][1], &sv, &cv);
    Matrix44 rotation = c;
    rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
    records.frustum.SetFromHalfAngles(rotation, eye, camera->farClip, sh, ch, sv, cv);
    // The reference plane faces along the view through the camera.
    ReferencePlane reference{};
    const Vector3 forward = {c.m[2][0], c.m[2][1], c.m[2][2], 0.0f};
    reference.plane = {forward.x, forward.y, forward.z, -(forward.x * eye.x + forward.y * eye.y + forward.z * eye.z)};
    reference.viewer = eye;
    reference.projectionScale = camera->projectionScale;
    records.Collect(reference, this, kMainViewBucketMask, kEveryItemMask);
    const auto attach = [&records](LightRecordList& list, uint8_t bucket) {
        list.bucket = {};
        if (bucket >= records.BucketCount())
            return;
        CQArray<RenderRecord>& b = records.Bucket(bucket);
        list.bucket.records = b.Begin();
        list.bucket.count = b.Count();
    };
    AttachShadowLights(p.shadows, records);
    attach(p.shadowMappingLights, kRenderBucketShadowMapLights);
    attach(p.nonShadowMappingLights, kRenderBucketPlainLights);
    attach(p.matrixLights, kRenderBucketMatrixLights);
    if (p.matrixLights.bucket.count > p.sortScratch.Capacity())
        p.sortScratch.Reserve(p.matrixLights.bucket.count);
    p.matrixLights.Sort(p.sortScratch.Capacity() >= p.matrixLights.bucket.count ? p.sortScratch.Begin() : nullptr);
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
    FillShadowFrame(pipeline->shadows, &frame);
    frame.renderBucket = PipelineRenderBucket;
    frame.user = this;
    frame.gBufferBindings = pipeline->gBufferBindings;
    frame.depthBindings = pipeline->depthBindings;
    frame.lightingBindings = pipeline->lightingBindings;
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
    // The contexts played past the display layer: what it remembers as bound goes to the
    // device again, so that what draws next through it (the overlays) finds its own buffers,
    // vertex format and shaders.
    bdRestoreDeviceBindings(1, 1);
    return 1;
}
