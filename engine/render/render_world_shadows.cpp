#include "engine/render/render_world_shadows.h"

#include "engine/core/camera.h"
#include "engine/render/render_buffer.h"
#include "engine/render/render_steps.h"
#include "engine/render/render_world_options.h"
#include "engine/render/shadow_buffers.h"
#include "engine/resources/small_resources.h"
#include "maths/quaternion.h"
#include "platform/kernel/log/messages.h"

#include <cmath>

namespace {

constexpr uint32_t kBytesPerKB = 1024;

bdMaterial* MaterialOf(const RenderOptionAsset& asset)
{
    // A handle still waiting for its package has no material yet.
    if (asset.nameHash == 0 || asset.resource == nullptr)
        return nullptr;
    return static_cast<CQMaterialResource*>(asset.resource)->GetMaterial();
}

} // namespace

RenderWorldShadows* BuildRenderWorldShadows(const RenderWorldShadowInputs& in)
{
    const bool shadowMaps = (in.flags & RenderPipelineFlag::ShadowMaps) != 0;
    const bool screenSpace = (in.flags & RenderPipelineFlag::ScreenSpaceShadows) != 0;
    if ((!shadowMaps && !screenSpace) || in.options == nullptr)
        return nullptr;
    const RenderWorldOptions& o = *in.options;
    auto* shadows = new RenderWorldShadows;
    shadows->depthSource = in.depthSource;
    if (shadowMaps) {
        shadows->technique =
            DescribeShadowMapTechnique(o.shadowMapTechnique, o.shadowMapHighPrecision, o.shadowMapMomentsFilter);
        ShadowMapFilterSettings settings;
        settings.blurMaterial = MaterialOf(o.shadowMapBlurMaterial);
        settings.blurPasses = o.shadowMapBlurPasses;
        settings.momentsMaterial = MaterialOf(o.shadowMapMomentsMaterial);
        shadows->filter = CreateShadowMapFilter(shadows->technique, settings, in.params);
        if (BuildShadowMapPool(shadows->technique, o.shadowMapSize, o.shadowMapViewportCount, shadows->filter,
                               in.params, &shadows->pool)) {
            shadows->streams = new ShadowMapStreams(o.shadowMapStreamCount, shadows->technique,
                                                    o.shadowMapStreamCommandKB * kBytesPerKB,
                                                    o.shadowMapStreamItemKB * kBytesPerKB);
            shadows->system = new ShadowMapSystem(&shadows->pool, shadows->streams, shadows->filter);
            shadows->system->casterUser = in.world;
        }
    }
    if (screenSpace)
        shadows->screenSpaceLights =
            new ScreenSpaceShadowLightList(in.bufferWidth, in.bufferHeight, in.depthSource,
                                           ReadShadowBufferSettings(o.hasShadowBufferBlock ? o.shadowBufferBlock : nullptr), in.params);
    return shadows;
}

void DestroyRenderWorldShadows(RenderWorldShadows* shadows)
{
    if (shadows == nullptr)
        return;
    delete shadows->screenSpaceLights;
    delete shadows->system;
    delete shadows->streams;
    ReleaseShadowMapPool(&shadows->pool);
    delete shadows->filter;
    delete shadows;
}

void FillShadowStepInputs(RenderWorldShadows* shadows, RenderStepInputs* in)
{
    if (shadows == nullptr)
        return;
    in->shadowMapSystem = shadows->system;
    in->shadowBuffers = shadows->screenSpaceLights;
    in->shadowDepth = RenderBuffer::GetDepthTexture(shadows->depthSource);
}

void AttachShadowLights(RenderWorldShadows* shadows, RenderRecordCollection& records)
{
    if (shadows == nullptr || shadows->screenSpaceLights == nullptr)
        return;
    ScreenSpaceShadowLightList& list = *shadows->screenSpaceLights;
    list.ClearGroups();
    list.bucket = {};
    if (kRenderBucketScreenSpaceShadowLights < records.BucketCount()) {
        CQArray<RenderRecord>& bucket = records.Bucket(kRenderBucketScreenSpaceShadowLights);
        list.bucket.records = bucket.Begin();
        list.bucket.count = bucket.Count();
    }
    list.AssignChannels();
}

void FillShadowFrame(RenderWorldShadows* shadows, RenderStepFrame* frame)
{
    if (shadows == nullptr)
        return;
    frame->lights.screenSpaceShadow = shadows->screenSpaceLights;
    frame->shadowCamera = shadows->cameraSet ? &shadows->camera : nullptr;
}

void SetShadowViewCamera(RenderWorldShadows* shadows, const Matrix44& cameraMatrix, const Matrix44& projection,
                         const CQCamera& camera)
{
    if (shadows == nullptr)
        return;
    ShadowViewCamera& c = shadows->camera;
    c.position = {cameraMatrix.m[3][0], cameraMatrix.m[3][1], cameraMatrix.m[3][2], 1.0f};
    Matrix44 rotation = cameraMatrix;
    rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
    rotation.m[3][3] = 1.0f;
    bMatrixToQuat(&c.rotation, rotation);
    c.horizontalDegrees = camera.fovH;
    c.verticalDegrees = camera.fovV;
    if (c.verticalDegrees <= 0.0f && projection.m[1][1] > 0.0f)
        c.verticalDegrees = 2.0f * std::atan(1.0f / projection.m[1][1]) * kRadiansToDegrees;
    c.nearDistance = camera.nearClip;
    c.farDistance = camera.farClip;
    shadows->cameraSet = true;
}
