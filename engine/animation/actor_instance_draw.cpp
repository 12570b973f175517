// The drawing side of a model instance without merged parts: the per-view visibility test
// with its distance and screen-size fade, the fading mark that hands translucent instances
// to the world's per-pass queue, the three draw sets, the texture-stage set-ups some meshes
// need, and the shadow volumes. Instances with parts run the same slots through
// actor_parts.cpp.

#include "engine/animation/actor_instance.h"

#include "engine/animation/render_pass.h"
#include "engine/animation/texture_override_set.h"
#include "engine/core/display_seam.h"
#include "engine/core/world_hooks.h"
#include "maths/frustum.h"
#include "maths/matrix.h"
#include "maths/transform.h"

namespace {

// Below this share of the global cull size an instance fades by distance only.
constexpr float kCullShare = 0.01f;
// The texture override set's entries 1 and 2 in this mode leave the third set untextured.
constexpr uint32_t kOverrideModeDetail = 4;
constexpr int kTextureStage = 1;
constexpr uint32_t kFadingBits[kRenderPassCount] = {kInstFadingPass0, kInstFadingPass1};

ModelInfo Describe(const void* mesh)
{
    ModelInfo info{};
    if (mesh != nullptr)
        GetActorLibrary().DescribeModel(mesh, &info);
    return info;
}

float LargestScale(const Transform& transform)
{
    if ((transform.flags & kTransformScaled) == 0)
        return 1.0f;
    float largest = transform.scale.x;
    if (transform.scale.y > largest)
        largest = transform.scale.y;
    if (transform.scale.z > largest)
        largest = transform.scale.z;
    return largest;
}

// Joins the answers of the view's two plane-set masks.
int JoinPlaneSetResults(int a, int b)
{
    if (a == 0 && b == 0)
        return 0;
    return a == 2 || b == 2 ? 2 : 1;
}

} // namespace

uint32_t DrawSetBits(uint32_t mask)
{
    switch (mask) {
    case 1:
        return 1;
    case 2:
        return 4;
    case 4:
        return 2;
    case 6:
        return 6;
    default:
        return 7;
    }
}

void CQActorInstance::SetCurrentPassFlag(int on)
{
    const int pass = KeptRenderPass();
    if (pass < 0)
        return;
    const uint32_t bit = kFadingBits[pass];
    const bool was = (stateFlags & bit) != 0;
    if (on == 0) {
        stateFlags &= ~bit;
        return;
    }
    stateFlags |= bit;
    if (!was)
        GetWorldPort().QueueActorForPass(this);
}

bool CQActorInstance::IsInCurrentPass() const
{
    const int pass = KeptRenderPass();
    return g_perPassSelection != 0 && pass >= 0 && (stateFlags & kFadingBits[pass]) != 0;
}

float CQActorInstance::ComputeFade(const ModelInfo& mesh, const Vector3& camera, const Vector3& point,
                                   float minRadius, float scale, float fadeScale, int skipFade)
{
    const float result = fade;
    const float dx = camera.x - point.x;
    const float dy = camera.y - point.y;
    const float dz = camera.z - point.z;
    const float distanceSquared = dx * dx + dy * dy + dz * dz;
    const float radius = mesh.radius > minRadius ? mesh.radius : minRadius;
    float size = GetDisplayPort().ScaleByInverseSqrt(scale * radius, distanceSquared);
    if (g_renderPassMode == 1)
        screenSize = size;
    const ModelFadeSettings& global = g_modelFade;
    if (skipFade != 0 || (global.globalCullSize == 0.0f && mesh.fadeStartSize == 0.0f))
        return result;
    if (distanceSquared <= global.nearFade)
        return result;
    size *= fadeScale;
    if (size >= kCullShare * global.globalCullSize && size >= mesh.fadeStartSize) {
        if (size >= mesh.fullSize)
            return result;
        float r = (size - mesh.fadeStartSize) * mesh.fadeFactor;
        if (distanceSquared < global.farFade) {
            const float g = (distanceSquared - global.farFade) * global.fadeFactor;
            r = g + (1.0f - g) * r;
        }
        return r * fade;
    }
    if (distanceSquared >= global.farFade)
        return 0.0f;
    return result * (distanceSquared - global.farFade) * global.fadeFactor;
}

int CQActorInstance::TestVisibility(int skipFade, float minRadius, const Vector3& camera, const Frustum* frustum,
                                    const uint64_t* viewMasks, float fadeScale)
{
    if (partCount != 0)
        return CollectVisibleParts(skipFade, camera, frustum, viewMasks, fadeScale);
    const void* mesh = DrawnMesh();
    if (mesh == nullptr || transform == nullptr)
        return 0;
    const ModelInfo info = Describe(mesh);
    Matrix44 full;
    transform->GetMatrix(&full);
    const Vector3 centre = {(info.boxMin.x + info.boxMax.x) * 0.5f, (info.boxMin.y + info.boxMax.y) * 0.5f,
                            (info.boxMin.z + info.boxMax.z) * 0.5f, 1.0f};
    Vector3 point;
    bMatrixTransformVector4(&point, full, centre);
    const float scale = LargestScale(*transform);
    const float radius = (info.radius > minRadius ? info.radius : minRadius) * scale;

    WorldPort& world = GetWorldPort();
    const bool planeSets = viewMasks != nullptr && (viewMasks[0] != 0 || viewMasks[1] != 0) &&
                           worldNode != nullptr && world.NodeHasPlaneSets(worldNode);
    int result = 1;
    if (planeSets) {
        uint64_t crossing = 0;
        if (viewMasks[0] != 0 && viewMasks[1] != 0) {
            const int first = world.TestNodePlaneSetsSphere(worldNode, point, radius, viewMasks[0], &crossing);
            const int second = world.TestNodePlaneSetsSphere(worldNode, point, radius, viewMasks[1], &crossing);
            result = JoinPlaneSetResults(first, second);
        } else {
            const uint64_t mask = viewMasks[0] != 0 ? viewMasks[0] : viewMasks[1];
            result = world.TestNodePlaneSetsSphere(worldNode, point, radius, mask, &crossing);
        }
    } else if (frustum != nullptr) {
        result = frustum->TestSphere(point, radius);
    }
    if (result == 0)
        return 0;

    const float value = ComputeFade(info, camera, point, minRadius, scale, fadeScale, skipFade);
    const int pass = KeptRenderPass();
    if (pass >= 0)
        passFade[pass] = value;
    if (value <= 0.0f) {
        SetCurrentPassFlag(0);
        return 0;
    }
    SetCurrentPassFlag(value < 1.0f ? 1 : 0);
    return 1;
}

void CQActorInstance::RenderPrimary(float minRadius, uintptr_t user)
{
    const int pass = KeptRenderPass();
    // A fading instance is drawn by the world's queue for the pass.
    if (partCount == 0 && pass >= 0 && (stateFlags & kFadingBits[pass]) != 0)
        return;
    if ((stateFlags & kInstFirstSet) != 0 && (stateFlags & kInstHidden) == 0)
        DrawFirstSet(minRadius, user);
}

void CQActorInstance::RenderSecondary(float minRadius, uintptr_t user)
{
    const int pass = KeptRenderPass();
    if (partCount == 0 && pass >= 0 && (stateFlags & kFadingBits[pass]) != 0)
        return;
    if ((stateFlags & kInstSecondSet) != 0 && (stateFlags & kInstHidden) == 0)
        DrawSecondSet(minRadius, user);
}

void CQActorInstance::SetStageA(const ModelInfo&)
{
    DisplayPort& display = GetDisplayPort();
    if ((stateFlags & kInstNoExtraStages) != 0) {
        display.SetTextureStageState(kTextureStage, kStageColourOp, kStageOpDisable);
        display.SetTextureStageState(kTextureStage, kStageAlphaOp, kStageOpDisable);
        return;
    }
    display.SetTextureStageState(kTextureStage, kStageColourOp, kStageOpModulate2x);
    display.SetTextureStageState(kTextureStage, kStageColourArg1, kStageArgCurrent);
    display.SetTextureStageState(kTextureStage, kStageColourArg2, kStageArgTexture);
    display.SetTextureStageState(kTextureStage, kStageAlphaOp, kStageOpSelectArg1);
    display.SetTextureStageState(kTextureStage, kStageAlphaArg1, kStageArgCurrent);
}

void CQActorInstance::RestoreStageA()
{
    if ((stateFlags & kInstNoExtraStages) != 0)
        return;
    DisplayPort& display = GetDisplayPort();
    display.SetTextureStageState(kTextureStage, kStageColourOp, kStageOpDisable);
    display.SetTextureStageState(kTextureStage, kStageAlphaOp, kStageOpDisable);
}

namespace {

void SetStageB()
{
    DisplayPort& display = GetDisplayPort();
    display.SetTextureStageState(kTextureStage, kStageTexCoordIndex, 0);
    display.SetTextureStageState(kTextureStage, kStageColourOp, kStageOpBlendDiffuseAlpha);
    display.SetTextureStageState(kTextureStage, kStageColourArg1, kStageArgCurrent);
    display.SetTextureStageState(kTextureStage, kStageColourArg2, kStageArgTexture);
}

void RestoreStageB()
{
    DisplayPort& display = GetDisplayPort();
    display.SetTextureStageState(kTextureStage, kStageTexCoordIndex, 1);
    display.SetTextureStageState(kTextureStage, kStageColourOp, kStageOpDisable);
}

} // namespace

// Steps every draw set shares: the mesh to draw (null: nothing is drawn) and the texture
// override set applied again when it changed.
namespace {

const void* MeshOfDrawSet(CQActorInstance& instance)
{
    ActorLibrary& library = GetActorLibrary();
    const void* mesh = nullptr;
    if ((instance.options & kOptNoActor) != 0) {
        mesh = instance.CurrentMesh();
    } else {
        if (instance.actor == nullptr || library.ActorOnScreen(instance.actor) == 0)
            return nullptr;
        mesh = library.ActorModel(instance.actor);
    }
    if (mesh == nullptr || (Describe(mesh).flags & kModelDrawable) == 0)
        return nullptr;
    if (instance.textureSet != nullptr && instance.textureSet->changeSerial != instance.textureSetSerial) {
        instance.textureSetSerial = instance.textureSet->changeSerial;
        instance.textureSet->ApplyToActor(instance.actor);
    }
    return mesh;
}

} // namespace

// The first and second sets: left out while the instance fades in this pass (unless it is
// merged into parts) or when it has no such set; stage B applies to the first set only.
void CQActorInstance::DrawStagedSet(uint32_t setMask, uint32_t setFlag, bool stageBAllowed, float minRadius,
                                    uintptr_t user)
{
    const void* mesh = MeshOfDrawSet(*this);
    if (mesh == nullptr)
        return;
    const int pass = KeptRenderPass();
    if (partCount == 0 && pass >= 0 && (stateFlags & kFadingBits[pass]) != 0)
        return;
    if ((stateFlags & setFlag) == 0)
        return;
    const ModelInfo info = Describe(mesh);
    const bool stageA = (info.flags & kModelStageA) != 0;
    const bool stageB = stageBAllowed && !stageA && (info.flags & kModelStageB) != 0;
    if (stageA)
        SetStageA(info);
    else if (stageB)
        SetStageB();
    if (textureSet != nullptr)
        textureSet->Refresh();
    DrawBatches(setMask, minRadius, user);
    if (stageA)
        RestoreStageA();
    else if (stageB)
        RestoreStageB();
}

void CQActorInstance::DrawFirstSet(float minRadius, uintptr_t user)
{
    DrawStagedSet(1, kInstFirstSet, true, minRadius, user);
}

void CQActorInstance::DrawSecondSet(float minRadius, uintptr_t user)
{
    DrawStagedSet(2, kInstSecondSet, false, minRadius, user);
}

void CQActorInstance::DrawThirdSet(float minRadius, uintptr_t user)
{
    const void* mesh = MeshOfDrawSet(*this);
    if (mesh == nullptr)
        return;
    if ((stateFlags & kInstThirdSet) == 0 && !IsInCurrentPass())
        return;
    const ModelInfo info = Describe(mesh);
    const bool stageA = (info.flags & kModelStageA) != 0;
    if (stageA)
        SetStageA(info);
    ActorLibrary& library = GetActorLibrary();
    // Entries 1 and 2 in detail mode switch the actor's slots 0 and 1 off for this set.
    bool switched[2] = {false, false};
    if (actor != nullptr && textureSet != nullptr) {
        for (int slot = 0; slot < 2; ++slot) {
            const int entry = slot + 1;
            if (entry < textureSet->entryCount && textureSet->modes[entry] == kOverrideModeDetail) {
                library.SetActorCallback(actor, slot, 0, textureSet->blocks[slot]);
                switched[slot] = true;
            }
        }
    }
    DrawBatches(4, minRadius, user);
    for (int slot = 0; slot < 2; ++slot) {
        if (switched[slot])
            library.SetActorCallback(actor, slot, kOverrideModeDetail, textureSet->blocks[slot]);
    }
    if (stageA)
        RestoreStageA();
}

void CQActorInstance::ApplyMaterialAnimation(const void* mesh)
{
    if (mesh == nullptr)
        return;
    ActorLibrary& library = GetActorLibrary();
    if (materialFrame >= 0)
        library.SetModelMaterialFrame(mesh, materialFrame);
    else if ((stateFlags & kInstMaterialsByTime) != 0)
        library.SetModelMaterialTime(mesh, materialTime);
}

void CQActorInstance::DrawBatches(uint32_t setMask, float minRadius, uintptr_t)
{
    if (partCount != 0) {
        DrawPartBatches(setMask);
        return;
    }
    ActorLibrary& library = GetActorLibrary();
    DisplayPort& display = GetDisplayPort();
    const void* mesh = DrawnMesh();
    if (mesh == nullptr)
        return;
    ActorDrawRecord record = {materialInstances, nullptr, g_perPassSelection != 0 ? kDrawFlagPerPass : kDrawFlagPlain,
                              DrawSetBits(setMask), nullptr};
    if ((stateFlags & kInstAnimatedMaterials) != 0)
        ApplyMaterialAnimation(mesh);
    const int pass = KeptRenderPass();
    const bool fading = pass >= 0 && (stateFlags & kFadingBits[pass]) != 0;
    const float factor = display.GlobalOpacityFactor();
    if (fading) {
        const float scaled = passFade[pass] * factor;
        display.SetObjectOpacity(passFade[pass], scaled, scaled < 1.0f ? 1 : 0);
    }
    if (actor != nullptr) {
        record.vertexBuffers = library.ActorVertexBuffers(actor);
        library.DrawActor(actor, nullptr, record, 0);
    } else {
        if (levelCount > 1)
            UpdateLod();
        const void* current = CurrentMesh();
        if (current != nullptr && transform != nullptr) {
            Matrix44 full;
            transform->GetMatrix(&full);
            display.SetObjectMatrix(full);
            record.vertexBuffers = levelBuffers[currentLevel];
            const ModelInfo info = Describe(current);
            float viewDistance = 0.0f;
            if (worldNode != nullptr && GetWorldPort().NodeRenderData(worldNode, &viewDistance)) {
                const float radius = (info.radius > minRadius ? info.radius : minRadius) * LargestScale(*transform);
                screenSize = display.ScaleByInverseSqrt(radius, viewDistance > 1.0f ? viewDistance : 1.0f);
            }
            // The model's own detail level: one per power of its ratio above the screen size.
            int level = 0;
            float power = info.levelRatio;
            while (level < info.levelCount - 1 && power > screenSize) {
                ++level;
                power *= info.levelRatio;
            }
            library.DrawActor(nullptr, current, record, level);
        }
    }
    if (fading)
        display.SetObjectOpacity(1.0f, factor, factor < 1.0f ? 1 : 0);
}

void CQActorInstance::DrawShadowVolumes(int lightKind)
{
    const uint32_t bits = DrawSetBits(uint32_t(lightKind));
    if (partCount != 0) {
        DrawPartShadows(bits);
        return;
    }
    ActorLibrary& library = GetActorLibrary();
    ActorDrawRecord record = {materialInstances, nullptr, kDrawFlagPlain, bits, nullptr};
    if (actor != nullptr) {
        record.vertexBuffers = library.ActorVertexBuffers(actor);
        library.DrawActorShadowVolumes(actor, record);
        return;
    }
    const void* current = CurrentMesh();
    if (current == nullptr || transform == nullptr || (Describe(current).flags & kModelDrawable) == 0)
        return;
    Matrix44 full;
    transform->GetMatrix(&full);
    GetDisplayPort().SetObjectMatrix(full);
    record.vertexBuffers = levelBuffers[currentLevel];
    library.DrawMeshShadowVolume(current, record);
}
