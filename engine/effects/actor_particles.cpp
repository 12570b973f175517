#include "engine/effects/actor_particles.h"

#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/core/display_seam.h"
#include "engine/effects/effect_data.h"
#include "engine/effects/particle_draw.h"
#include "engine/world/world_node.h"
#include "maths/frustum.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

#include <new>

namespace {

constexpr uint32_t kKeyActor = 0xd2afbede;
// The model instance's creation flags: static, prepared only on screen.
constexpr uint32_t kActorParticleModelFlags = 0x40414;
// The node asks for render-item callbacks.
constexpr uint32_t kRequestRenderItem = 0x4000;
// The draw-set mask of all three sets.
constexpr uint32_t kAllDrawSets = 7;

} // namespace

CQBehaviourActorParticleSystem::CQBehaviourActorParticleSystem(CQWorldNode* node) : CQBehaviourParticleSystem(node)
{
    SetCallbackFlags(kRequestRenderItem, kRequestRenderItem, 1, 0, 0);
    pose_ = new Transform(0);
}

CQBehaviourActorParticleSystem::~CQBehaviourActorParticleSystem()
{
    if (ParticleActor != nullptr)
        ParticleActor->Release();
    ParticleActor = nullptr;
    if (pose_ != nullptr)
        pose_->Release(0);
    pose_ = nullptr;
}

uint32_t CQBehaviourActorParticleSystem::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourActorParticleSystem::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourParticleSystem::IsA(typeId);
}

void CQBehaviourActorParticleSystem::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    CQBehaviourParticleSystem::Activate(world, firstPackage, sectorPackage);
    static const uint32_t stockLit = HashName(kStockLitClassName);
    if (CurrentData == nullptr || CurrentData->typeHash == stockLit || ParticleActor != nullptr)
        return;
    AssetValue actor = {0, nullptr, 0};
    ReadEffectField(CurrentData, kKeyActor, &actor);
    if (actor.nameHash == 0)
        return;
    auto* made = new (std::nothrow) CQActorInstance(0, actor.nameHash, 0, kActorParticleModelFlags, 0);
    if (made == nullptr)
        return;
    made->SetTransform(pose_);
    made->worldNode = node;
    ParticleActor = static_cast<CQActorInstance*>(
        CQResource::Register(made, firstPackage, uint32_t(sectorPackage), actor.mode, 0, 1));
}

void CQBehaviourActorParticleSystem::SetParticleActor(CQActorInstance* model)
{
    if (model == ParticleActor)
        return;
    if (model != nullptr) {
        model->AddRef();
        model->SetTransform(pose_);
        model->worldNode = node;
    }
    if (ParticleActor != nullptr)
        ParticleActor->Release();
    ParticleActor = model;
}

bool CQBehaviourActorParticleSystem::PlaceModel(const ParticleRecord& p) const
{
    if (pose_ == nullptr)
        return false;
    const float scale = p.halfSize * kActorParticleScale;
    // A zero scale cannot be inverted; a model that small shows nothing anyway.
    if (!(scale > 0.0f))
        return false;
    Vector3 at{p.position.x, p.position.y, p.position.z, 1.0f};
    const Transform* own = node != nullptr ? node->TransformField() : nullptr;
    if (settings_.localSpace && own != nullptr) {
        bQuatRotateVectorInPlace(own->rotation, &at);
        at.x += own->position.x;
        at.y += own->position.y;
        at.z += own->position.z;
        at.w = 1.0f;
    }
    pose_->SetPosition(at);
    pose_->SetEulerAngles(p.rotation, p.rotation, 0.0f);
    pose_->SetScale(scale, scale, scale);
    return true;
}

void CQBehaviourActorParticleSystem::DrawStage2(void* view)
{
    CQActorInstance* model = ParticleActor;
    if (model == nullptr || Particles == nullptr || !(ParticleFlags & kParticlesAlive) || pose_ == nullptr)
        return;
    if (node == nullptr || node->ApplyRenderStateOverride() == 0)
        bdSetRenderState(kRsDepthCompare, kCompareLessEqual, 0);
    bdSetRenderMode(kRenderMode3D, 0);
    const auto* frustum = static_cast<const Frustum*>(view);
    const Vector3 eye = frustum != nullptr ? frustum->eye : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
    DisplayPort& display = GetDisplayPort();
    const float factor = display.GlobalOpacityFactor();
    const uintptr_t user = reinterpret_cast<uintptr_t>(view);
    bool faded = false;
    for (int32_t i = 0; i < LiveCount; ++i) {
        const ParticleRecord& p = Particles[i];
        if (!PlaceModel(p))
            continue;
        if (model->actor != nullptr) {
            model->stateFlags |= kInstTransformDirty | kInstTransformDirtyOnce;
            model->stateFlags &= ~kInstTransformCopied;
            model->SyncTransform(1, 1);
        }
        // The model's own fade stays whole, so the test culls only and queues nothing.
        model->fade = 1.0f;
        if (model->TestVisibility(1, 0.0f, eye, frustum, nullptr, 1.0f) == 0)
            continue;
        // The actor's draw sets draw only an actor marked on screen; this particle's is.
        if (model->actor != nullptr)
            GetActorLibrary().SetActorOnScreen(model->actor, 1);
        const float alpha = ParticleFade(p.life, p.initialLife, settings_.fadeIn, settings_.fadeOut);
        display.SetObjectOpacity(alpha, alpha * factor, alpha * factor < 1.0f ? 1 : 0);
        faded = true;
        if (alpha * factor < 1.0f) {
            // Translucent: the library draws every set blended in one draw; drawn set by set
            // the model would blend over itself.
            if ((model->stateFlags & kInstHidden) == 0)
                model->DrawBatches(kAllDrawSets, 0.0f, user);
            continue;
        }
        model->RenderPrimary(0.0f, user);
        model->RenderSecondary(0.0f, user);
        if (((model->stateFlags & kInstThirdSet) != 0 || model->IsInCurrentPass()) &&
            (model->stateFlags & kInstHidden) == 0)
            model->DrawThirdSet(0.0f, user);
    }
    if (faded)
        display.SetObjectOpacity(1.0f, factor, factor < 1.0f ? 1 : 0);
}
