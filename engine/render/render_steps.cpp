#include "engine/render/render_steps.h"

#include "engine/render/pipeline_viewport_hooks.h"

#include "display/states/render_state_names.h"
#include "engine/render/compiled_material.h"
#include "engine/render/full_screen_pass.h"
#include "engine/render/pass_state.h"
#include "engine/render/render_context.h"
#include "engine/render/render_view.h"
#include "engine/render/shadow_map_system.h"
#include "engine/render/shared_geometry.h"
#include "engine/render/viewport_manager.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <climits>
#include <new>

using korvex::engine::render::ViewportManager;

namespace {

namespace F {
constexpr uint16_t Forward = 0x2, PrePass = 0x4, MatrixLights = 0x8, ShadowMaps = 0x10, ScreenSpaceShadows = 0x20,
                   ReducedResolution = 0x40,
                   BilateralComposite = 0x100, PostProcess = 0x400;
} // namespace F

const AllocParams* StepParams()
{
    static AllocParams params = [] {
        AllocParams p{};
        p.category = "FERender";
        return p;
    }();
    return &params;
}

// The sampler every binding stage of the steps uses: clamped on each axis, point filtered.
SamplerDesc BindingSampler()
{
    SamplerDesc d;
    SamplerDesc::Init(&d);
    d.addressing = 0x07;
    d.filter = 1;
    d.lodBias = 0.0f;
    return d;
}

uint32_t RoundUp(uint32_t value, uint32_t to)
{
    return (value + to - 1) / to * to;
}

// Mode bits through the context's sort-mode setter: (a, b, c, d).
void ModeBits(RenderContext* c, bool a, bool b, bool cc, bool d)
{
    c->SetSortMode(a, b, cc, d);
}

// Light states shared by the three light steps.
void LightStates(RenderContext* c, int32_t lightingRange, int32_t lightingFormat)
{
    const bool fourOff = lightingRange == 1 && (lightingFormat == 1 || lightingFormat == 2);
    const StepState states[] = {{3, 0},  {7, 0},   {1, 0},   {2, 2},   {4, fourOff ? 0 : 1}, {5, 7}, {8, 2},
                                {12, 6}, {14, 255}, {15, 255}, {22, 255}, {19, 7},            {16, 1}, {9, 1},
                                {10, 255}, {23, 1}, {24, 0}, {6, 1}};
    SetContextDefaultStates(c, states, int(sizeof states / sizeof states[0]));
}

class PrePassStep final : public RenderStep {
public:
    PrePassStep(RenderContext* const* contexts, uint8_t first, const RenderStepInputs& in)
        : RenderStep(kStepPrePass, contexts, first, 1), width(in.prePassWidth), height(in.prePassHeight)
    {
        RenderContext* c = GetContext(0);
        c->passMask &= uint8_t(~0x4);
        c->SetTargetsAndClear(in.prePassTargets, in.prePassClearColour ? 63u : 48u, 0, 1.0f, 0, StepParams());
        c->AllocateResolveCommand(3, StepParams());
        SetBufferSizes(kSceneStepBuffers[0], kSceneStepBuffers[1]);
        const StepState states[] = {{6, 1}};
        SetContextDefaultStates(c, states, 1);
        ModeBits(c, false, true, false, false);
    }
    void Record(RenderStepFrame& frame) override
    {
        RenderContext* c = GetContext(0);
        ViewportCommand(frame, c, width, height);
        for (int bucket : {5, 6, 7})
            Bucket(frame, bucket, c, kDrawListPrePass);
    }
    int width, height;
};

// The depth-downsample and composite steps: one full-screen draw of a material.
class FullScreenMaterialStep : public RenderStep {
public:
    FullScreenMaterialStep(uint32_t index, RenderContext* const* contexts, uint8_t first, RenderTargetSet* target,
                           RenderCommand* material)
        : RenderStep(index, contexts, first, 1), material(material)
    {
        shape = FullScreenShapeProducer::Acquire(StepParams());
        RenderContext* c = GetContext(0);
        c->SetTargetsAndClear(target, 0, 0, 1.0f, 0, StepParams());
        SetBufferSizes(kFullScreenStepBuffers[0], kFullScreenStepBuffers[1]);
        const StepState states[] = {{3, 1}, {7, 0}, {1, 1}, {2, 1}, {4, 0}, {6, 1}, {8, 0}};
        SetContextDefaultStates(c, states, int(sizeof states / sizeof states[0]));
    }
    ~FullScreenMaterialStep() override
    {
        bindings = nullptr;
        FullScreenShapeProducer::Release(&shape);
        drawItem = nullptr;
        bkFree(commands, 0);
        commands = nullptr;
    }
    // The command buffer: an optional binding block of up to two stages, then the draw item.
    void WriteCommands(bdTexture* const* textures, uint32_t stageCount)
    {
        const SamplerDesc sampler[2] = {BindingSampler(), BindingSampler()};
        RenderCommandWriter writer;
        for (int run = 0; run < 2; ++run) {
            RenderCommand* block = stageCount != 0
                                       ? AppendStateBlock(writer, textures, sampler, 0, stageCount, 0, 0, 0)
                                       : nullptr;
            RenderCommand* item = material != nullptr ? writer.AppendDrawItem(material, nullptr) : nullptr;
            if (run == 0) {
                commands = writer.Allocate(StepParams());
                if (commands == nullptr) {
                    if (writer.position != 0)
                        bkMessage("FullScreenMaterialStep: no %u bytes for the step's commands\n", writer.position);
                    return;
                }
            } else {
                bindings = block;
                drawItem = item;
            }
        }
    }
    void Record(RenderStepFrame&) override
    {
        RenderContext* c = GetContext(0);
        if (drawItem == nullptr || shape == nullptr)
            return;
        if (bindings != nullptr)
            c->AddItem(bindings);
        c->AddItem(shape->positionStreams);
        c->AddItem(drawItem);
        c->AddPostItem(shape->draw);
    }
    RenderCommand* material;
    FullScreenShapeProducer* shape = nullptr;
    RenderCommand* drawItem = nullptr;
    RenderCommand* bindings = nullptr;
    uint8_t* commands = nullptr;
};

class DepthDownsampleStep final : public FullScreenMaterialStep {
public:
    DepthDownsampleStep(RenderContext* const* contexts, uint8_t first, const RenderStepInputs& in)
        : FullScreenMaterialStep(kStepDepthDownsample, contexts, first, in.reducedDepthTargets,
                                 in.depthDownsampleMaterial)
    {
        WriteCommands(nullptr, 0);
        if (drawItem == nullptr)
            return;
        const uint8_t* table = CompiledMaterial::ConstantTableOf(material, kLevelObject);
        if (table == nullptr)
            return;
        const uint16_t index = uint16_t(ConstantTable::Find(table, kDepthSampleOffsetsHash));
        uint32_t smallest = 0;
        uint32_t count = 0;
        if (ConstantTable::GetSizeRange(table, index, &smallest, &count) == 0)
            return;
        float kernel[16 * 4];
        if (FillDownsampleKernel(count, in.prePassWidth, in.prePassHeight, kernel) != 0)
            DrawItem::SetConstant(table, drawItem, &index, kernel, DrawItem::kAllStages);
    }
};

class CompositeStep final : public FullScreenMaterialStep {
public:
    CompositeStep(RenderContext* const* contexts, uint8_t first, const RenderStepInputs& in, bool bilateral)
        : FullScreenMaterialStep(kStepComposite, contexts, first, nullptr,
                                 bilateral ? in.bilateralCompositeMaterial : in.shadowCompositeMaterial)
    {
        bdTexture* textures[2] = {in.prePassDepth, nullptr};
        if (bilateral) {
            textures[0] = in.prePassSurfaces[0];
            textures[1] = in.prePassDepth;
        }
        WriteCommands(textures, bilateral ? 2 : 1);
    }
};

// No context of its own: the shadow-map system's streams carry the recording.
class ShadowMapStep final : public RenderStep {
public:
    ShadowMapStep(RenderContext* const* contexts, uint8_t first, const RenderStepInputs& in)
        : RenderStep(kStepShadowMap, contexts, first, 0), system(in.shadowMapSystem)
    {
        projectors.Reserve(kReservedProjectors);
    }
    void Record(RenderStepFrame& frame) override
    {
        if (system == nullptr || frame.shadowCamera == nullptr)
            return;
        system->SetViewCamera(*frame.shadowCamera);
        projectors.Clear();
        for (const LightRecordList* list : {frame.lights.screenSpaceShadow, frame.lights.shadowMapping}) {
            if (list == nullptr)
                continue;
            for (uint32_t r = 0; r < list->bucket.count; ++r) {
                const auto* light = static_cast<const LightListRecord*>(list->bucket.records[r].payload);
                if (light != nullptr && light->shadowProjector != nullptr)
                    projectors.PushBack(static_cast<ShadowProjector*>(light->shadowProjector));
            }
        }
        system->RenderProjectors(projectors.Count() > 0 ? &projectors[0] : nullptr, projectors.Count(),
                                 kRenderBucketShadowCasters);
    }
    void Prepare() override
    {
        if (system != nullptr)
            system->Play();
    }
    void EndFrame() override
    {
        if (system != nullptr && projectors.Count() > 0)
            system->ReleaseSlots(&projectors[0], projectors.Count());
        projectors.Clear();
    }
    static constexpr uint32_t kReservedProjectors = 48;
    ShadowMapSystem* system;
    CQArray<ShadowProjector*> projectors;
};

class ScreenSpaceShadowStep final : public RenderStep {
public:
    ScreenSpaceShadowStep(RenderContext* const* contexts, uint8_t first, const RenderStepInputs& in)
        : RenderStep(kStepScreenSpaceShadow, contexts, first, 1), buffers(in.shadowBuffers), depth(in.shadowDepth)
    {
        RenderContext* c = GetContext(0);
        SetBufferSizes(kLightStepBuffers[0], kLightStepBuffers[1]);
        c->SetTargetsAndClear(buffers != nullptr ? buffers->FirstTargets() : nullptr, 0, 0, 1.0f, 0, StepParams());
        LightStates(c, in.lightingRange, in.lightingFormat);
        if (buffers != nullptr)
            buffers->BuildBlur(c);
    }
    void Record(RenderStepFrame& frame) override
    {
        if (buffers == nullptr || buffers->ChannelCount() == 0)
            return;
        RenderContext* c = GetContext(0);
        if (frame.gBufferBindings != nullptr)
            c->ApplySamplerBlock(frame.gBufferBindings, 0);
        ViewportCommand(frame, c, buffers->Width(), buffers->Height());
        buffers->DrawShadows(c, depth);
    }
    ScreenSpaceShadowSource* buffers;
    bdTexture* depth;
};


class MatrixLightStep final : public RenderStep {
public:
    MatrixLightStep(RenderContext* const* contexts, uint8_t first, const RenderStepInputs& in)
        : RenderStep(kStepMatrixLight, contexts, first, 1)
    {
        RenderContext* c = GetContext(0);
        SetBufferSizes(kLightStepBuffers[0], kLightStepBuffers[1]);
        c->SetTargetsAndClear(in.lightAccumulationTargets, 15, StepClearColour(in.ambientColour, 0), 1.0f, 0,
                              StepParams());
        LightStates(c, in.lightingRange, in.lightingFormat);
        const StepState states[] = {{4, 0}, {5, 4}};
        SetContextDefaultStates(c, states, 2);
    }
    void Record(RenderStepFrame& frame) override
    {
        RenderContext* c = GetContext(0);
        if (frame.depthBindings != nullptr)
            c->ApplySamplerBlock(frame.depthBindings, 0);
        ViewportCommand(frame, c, frame.viewportWidth, frame.viewportHeight);
        if (frame.lights.matrix != nullptr)
            frame.lights.matrix->Render(c, "Matrix Lights");
    }
};

class LightAccumulationStep final : public RenderStep {
public:
    LightAccumulationStep(RenderContext* const* contexts, uint8_t first, const RenderStepInputs& in)
        : RenderStep(kStepLightAccumulation, contexts, first, 1)
    {
        RenderContext* c = GetContext(0);
        SetBufferSizes(kLightStepBuffers[0], kLightStepBuffers[1]);
        if ((in.flags & F::MatrixLights) != 0) {
            // The matrix-light step cleared and drew into the target already.
            const uint32_t rect[4] = {0, 0, uint32_t(in.lightAccumulationWidth), uint32_t(in.lightAccumulationHeight)};
            c->SetView(in.lightAccumulationTargets, rect);
        } else {
            c->SetTargetsAndClear(in.lightAccumulationTargets, 15, StepClearColour(in.ambientColour, 0), 1.0f, 0,
                                  StepParams());
        }
        c->AllocateResolveCommand(1, StepParams());
        LightStates(c, in.lightingRange, in.lightingFormat);
    }
    void Record(RenderStepFrame& frame) override
    {
        RenderContext* c = GetContext(0);
        if (frame.gBufferBindings != nullptr)
            c->ApplySamplerBlock(frame.gBufferBindings, 0);
        ViewportCommand(frame, c, frame.viewportWidth, frame.viewportHeight);
        if (frame.lights.nonShadowMapping != nullptr)
            frame.lights.nonShadowMapping->Render(c, "Non Shadow Mapping Lights");
        if (frame.lights.shadowMapping != nullptr)
            frame.lights.shadowMapping->Render(c, "Shadow Mapping Lights");
        if (frame.lights.screenSpaceShadow != nullptr)
            frame.lights.screenSpaceShadow->Render(c, "Screen Space Shadow Mapping Lights");
    }
};

// The compose and forward steps: two contexts over the scene target, the first cleared.
class SceneStep final : public RenderStep {
public:
    SceneStep(RenderContext* const* contexts, uint8_t first, uint32_t index, const RenderStepInputs& in)
        : RenderStep(index, contexts, first, 2)
    {
        RenderContext* c0 = GetContext(0);
        RenderContext* c1 = GetContext(1);
        const bool forward = index == kStepForward;
        c0->passMask &= uint8_t(~0x4);
        c1->passMask &= uint8_t(~0x3);
        const uint32_t colour = StepClearColour(in.clearColour, 255);
        uint32_t clear = 0;
        if (forward)
            clear = in.clearColourBuffer ? 63u : 48u;
        else
            clear = in.clearColourBuffer ? 15u : 0u;
        c0->SetTargetsAndClear(in.sceneTargets, clear, in.clearColourBuffer ? colour : 0, 1.0f, 0, StepParams());
        c1->SetTargetsAndClear(in.sceneTargets, 0, 0, 1.0f, 0, StepParams());
        SetBufferSizes(kSceneStepBuffers[0], kSceneStepBuffers[1]);
        if ((in.flags & F::PostProcess) != 0)
            c1->AllocateResolveCommand(1, StepParams());
        const StepState first0[] = {{4, 0}};
        SetContextDefaultStates(c0, first0, 1);
        const StepState first1[] = {{1, 0}, {4, 1}};
        SetContextDefaultStates(c1, first1, 2);
        ModeBits(c1, true, false, true, false);
        if (forward) {
            ModeBits(c0, true, true, false, false);
        } else {
            const StepState more[] = {{2, 2}, {1, 0}};
            SetContextDefaultStates(c0, more, 2);
            ModeBits(c0, false, false, false, true);
        }
    }
    void Record(RenderStepFrame& frame) override
    {
        const bool forward = index == kStepForward;
        for (int i = 0; i < 2; ++i) {
            RenderContext* c = GetContext(i);
            if (!forward && frame.lightingBindings != nullptr)
                c->ApplySamplerBlock(frame.lightingBindings, 0);
            ViewportCommand(frame, c, frame.viewportWidth, frame.viewportHeight);
            Bucket(frame, 5, c, kDrawListColour);
            if (forward)
                Bucket(frame, 6, c, kDrawListColour);
            Bucket(frame, i == 0 ? 7 : 8, c, kDrawListColour);
            if (forward)
                Bucket(frame, i == 0 ? 9 : 10, c, kDrawListColour);
        }
    }
};

class PostProcessStep final : public RenderStep {
public:
    PostProcessStep(RenderContext* const* contexts, uint8_t first, const RenderStepInputs& in)
        : RenderStep(kStepPostProcess, contexts, first, 1), chain(in.postProcess)
    {
        if (in.prePassTargets != nullptr && in.lightAccumulationTargets != nullptr) {
            textures[0] = in.prePassSurfaces[1];
            textures[1] = in.prePassSurfaces[0];
            textures[2] = in.lightAccumulationSurfaces[0];
            textures[3] = in.lightAccumulationSurfaces[1];
        }
        SetBufferSizes(kPostProcessStepBuffers[0], kPostProcessStepBuffers[1]);
        const StepState states[] = {{2, 1}, {1, 0}, {7, 0}, {4, 0}, {5, 7}, {6, 1}};
        SetContextDefaultStates(GetContext(0), states, int(sizeof states / sizeof states[0]));
    }
    void Record(RenderStepFrame& frame) override
    {
        if (chain != nullptr)
            chain->Record(GetContext(0), frame.viewports, textures);
    }
    FullScreenPassChain* chain;
    bdTexture* textures[4] = {nullptr, nullptr, nullptr, nullptr};
};

// One add of the builder: the step's size at its alignment, built when there is room.
template <class Step, class... Args>
void AddStep(RenderStepWriter* w, RenderView* view, uint8_t contexts, Args&&... args)
{
    const uint8_t first = w->contextCount;
    const uint32_t start = RoundUp(w->total, uint32_t(alignof(Step)));
    w->total = start + uint32_t(sizeof(Step));
    ++w->stepCount;
    w->contextCount = uint8_t(w->contextCount + contexts);
    if (w->destination == nullptr)
        return;
    uint8_t* at = w->destination + start;
    if (at + sizeof(Step) > w->end || w->stepCount > w->stepCapacity || w->contextCount > view->contextCount) {
        bkMessage("BuildRenderSteps: no room for step %u\n", uint32_t(w->stepCount));
        return;
    }
    w->steps[w->stepCount - 1] = new (at) Step(&view->contexts, first, std::forward<Args>(args)...);
}

} // namespace

uint32_t RenderStepNameHash(uint32_t index)
{
    static const char* const names[kStepKinds] = {
        "Shadow Map Generation", "Geometry Pre-pass",  "Depth Downsample", "Screen Space Shadow Mapping",
        "Matrix Light Accumulation", "Light Accumulation", "Composite",     "Compose",
        "Forward",                   "Post Processing"};
    return index < kStepKinds ? HashName(names[index]) : 0;
}

RenderStep::RenderStep(uint32_t index, RenderContext* const* contexts, uint8_t first, uint8_t count)
    : nameHash(RenderStepNameHash(index)), index(index), contexts(contexts), firstContext(first), contextCount(count)
{
}

void RenderStep::SetBufferSizes(uint32_t first, uint32_t second)
{
    for (int i = 0; i < contextCount; ++i) {
        RenderContext* c = GetContext(i);
        c->requestedCapacity = RoundUp(first, 16);
        c->requestedFrameSize = RoundUp(second, 4);
    }
}

RenderContext* RenderStep::GetContext(int n) const
{
    return &(*contexts)[uint8_t(firstContext + n)];
}

void RenderStep::ViewportCommand(RenderStepFrame& frame, RenderContext* context, int width, int height)
{
    if (frame.viewports != nullptr)
        ViewportManager::AddNextViewport(frame.viewports, context, width, height);
}

void RenderStep::Bucket(RenderStepFrame& frame, int bucket, RenderContext* context, uint16_t drawList)
{
    if (frame.renderBucket != nullptr)
        frame.renderBucket(frame.user, bucket, context, drawList);
}

void SetContextDefaultStates(RenderContext* context, const StepState* states, int count)
{
    RenderStateCache& cache = context->cache;
    for (int s = 0; s < count; ++s) {
        const bdRenderStateDescription d = {states[s].value, 0, states[s].id};
        bdCacheSlotValue pairs[4];
        const int n = bdTranslateBlendMode(&d, pairs, 4);
        for (int i = 0; i < n; ++i) {
            cache.states.defaults[pairs[i].slot] = pairs[i].value;
            cache.states.forcedMask |= 1u << pairs[i].slot;
        }
    }
    RenderStateCache::InitStateTables(cache.states.requested, cache.states.applied, cache.states.defaults,
                                      kCacheRenderStates);
}

uint32_t StepClearColour(const uint8_t rgb[3], uint8_t alpha)
{
    return uint32_t(alpha) << 24 | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]);
}

uint32_t FillDownsampleKernel(uint32_t vectorCount, int width, int height, float* out)
{
    int side = 0;
    float start = 0.0f;
    switch (vectorCount) {
    case 4: side = 2, start = -0.5f; break;
    case 9: side = 3, start = -1.0f; break;
    case 16: side = 4, start = -1.5f; break;
    default: return 0;
    }
    if (width <= 0 || height <= 0)
        return 0;
    float* v = out;
    for (int j = 0; j < side; ++j)
        for (int k = 0; k < side; ++k) {
            *v++ = (start + float(j)) / float(width);
            *v++ = (start + float(k)) / float(height);
            *v++ = 0.0f;
            *v++ = 0.0f;
        }
    return vectorCount;
}

namespace {
LightListRecord* LightOf(const RenderRecord& record)
{
    return static_cast<LightListRecord*>(record.payload);
}
uint8_t SortByteOf(const RenderRecord& record)
{
    return LightOf(record) != nullptr ? LightOf(record)->sortByte : 0;
}
} // namespace

void LightRecordList::Render(RenderContext* context, const char*)
{
    for (uint32_t i = 0; i < bucket.count; ++i)
        if (LightListRecord* light = LightOf(bucket.records[i]))
            light->DrawUnshadowed(context);
}

void MatrixLightList::Sort(RenderRecord* scratch)
{
    const uint32_t n = bucket.count;
    if (n < 2)
        return;
    bool allEqual = true;
    for (uint32_t i = 1; i < n && allEqual; ++i)
        allEqual = SortByteOf(bucket.records[i]) == SortByteOf(bucket.records[0]);
    if (allEqual || scratch == nullptr)
        return;
    uint32_t counts[257] = {};
    for (uint32_t i = 0; i < n; ++i)
        ++counts[SortByteOf(bucket.records[i]) + 1u];
    for (int b = 1; b < 257; ++b)
        counts[b] += counts[b - 1];
    for (uint32_t i = 0; i < n; ++i)
        scratch[counts[SortByteOf(bucket.records[i])]++] = bucket.records[i];
    for (uint32_t i = 0; i < n; ++i)
        bucket.records[i] = scratch[n - 1 - i];
}

void WriteTextureBindings(RenderCommandWriter& writer, const TextureBindingSources& t, uint16_t flags,
                          TextureBindingBlocks* out)
{
    const bool bound = (flags & 0x1000) != 0;  // the lighting targets are bound too
    SamplerDesc samplers[8];
    for (SamplerDesc& d : samplers)
        d = BindingSampler();
    bdTexture* g[8] = {t.prePass[1], t.prePass[0], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    if (bound)
        g[6] = t.lighting[0], g[7] = t.lighting[1];
    out->gBuffer = AppendStateBlock(writer, g, samplers, 0, 8, 0, 0, 0);
    out->depth = out->gBuffer;
    if (t.reducedDepthExists || bound) {
        bdTexture* d[7] = {t.reducedDepthExists ? t.reducedDepth : t.prePass[1], t.prePass[0], nullptr, nullptr,
                           nullptr, nullptr, nullptr};
        if (bound)
            d[5] = t.lighting[0], d[6] = t.lighting[1];
        out->depth = AppendStateBlock(writer, d, samplers, 0, bound ? 7 : 2, 0, 0, 0);
    }
    bdTexture* l[3] = {t.lighting[0], nullptr, nullptr};
    uint32_t n = 1;
    if (t.lightingPair)
        l[n++] = t.lighting[1];
    l[n++] = t.prePass[0];
    out->lighting = AppendStateBlock(writer, l, samplers, 0, n, 0, 0, 0);
}

void RenderBucket(const RenderRecord* records, uint32_t count, const Matrix44* cameraMatrix,
                  const Matrix44* viewMatrix, const CQCamera* camera, RenderContext* context, uint16_t drawList,
                  const Frustum* passData)
{
    RenderDrawArguments arguments;
    arguments.cameraMatrix = cameraMatrix;
    arguments.viewMatrix = viewMatrix;
    arguments.camera = camera;
    arguments.context = context;
    arguments.drawList = drawList;
    arguments.passData = passData;
    for (uint32_t i = 0; i < count; ++i) {
        const auto* behaviour = static_cast<const CQBehaviour*>(records[i].payload);
        CQWorldNode* node = behaviour != nullptr ? behaviour->node : nullptr;
        NodeRenderItem* item = node != nullptr ? node->RenderItem() : nullptr;
        auto* draw = item != nullptr ? static_cast<RenderDrawInterface*>(item->GetExtraBlock()) : nullptr;
        if (draw == nullptr)
            continue;
        // The render item keeps no fade byte and the world no override records yet: every node
        // draws at full presence without an override.
        arguments.fade = kFullFade;
        arguments.overrideRecord = nullptr;
        const float distance = records[i].distance;
        arguments.distance = distance < 2147483520.0f ? int32_t(distance) : INT32_MAX;
        draw->Draw(arguments);
    }
}

uint32_t BuildRenderSteps(const RenderStepInputs& in, RenderView* view, RenderStepWriter* w)
{
    if ((in.flags & F::ShadowMaps) != 0)
        AddStep<ShadowMapStep>(w, view, 0, in);
    if ((in.flags & F::PrePass) != 0) {
        AddStep<PrePassStep>(w, view, 1, in);
        if ((in.flags & F::ReducedResolution) != 0)
            AddStep<DepthDownsampleStep>(w, view, 1, in);
        if ((in.flags & F::ScreenSpaceShadows) != 0)
            AddStep<ScreenSpaceShadowStep>(w, view, 1, in);
        if ((in.flags & F::MatrixLights) != 0)
            AddStep<MatrixLightStep>(w, view, 1, in);
        if ((in.flags & F::ReducedResolution) != 0)
            AddStep<CompositeStep>(w, view, 1, in, (in.flags & F::BilateralComposite) != 0);
        AddStep<LightAccumulationStep>(w, view, 1, in);
        if ((in.flags & F::Forward) == 0)
            AddStep<SceneStep>(w, view, 2, uint32_t(kStepCompose), in);
    }
    if ((in.flags & F::Forward) != 0)
        AddStep<SceneStep>(w, view, 2, uint32_t(kStepForward), in);
    if ((in.flags & F::PostProcess) != 0)
        AddStep<PostProcessStep>(w, view, 1, in);
    if (in.viewportManager) {
        PipelineViewportPort fallback;
        PipelineViewportPort& port = in.viewportPort != nullptr ? *in.viewportPort : fallback;
        const uint32_t start = RoundUp(w->total, std::max<uint32_t>(port.ManagerAlignment(), 1));
        w->total = start + port.ManagerSize();
        if (w->destination != nullptr && w->destination + w->total <= w->end)
            w->viewportManager = port.Construct(w->destination + start, in.world);
    }
    return w->total;
}

void DestroyRenderSteps(RenderStep** steps, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (steps[i] != nullptr)
            steps[i]->~RenderStep();
        steps[i] = nullptr;
    }
}
