#include "engine/effects/particle_system.h"

#include "display/materials/material.h"
#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/effects/effect_data.h"
#include "engine/effects/effect_physics.h"
#include "engine/effects/particle_draw.h"
#include "engine/resources/resource_manager.h"
#include "engine/resources/small_resources.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"

#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "engine/physics/dynamics/sim_particles.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Designer keys of DefaultParticleSystem, in the order of its attribute block.
constexpr uint32_t kKeyTexture = 0xae276118;
constexpr uint32_t kKeyMaterial = 0x5fbf1999;
constexpr char kParticleBufferName[] = "_particles";
constexpr int kParticleBufferKind = 51;  // the 52-byte particle vertex
constexpr uint32_t kKeyFramesX = 0x393c618c;
constexpr uint32_t kKeyFramesY = 0x3dfd7c3b;
constexpr uint32_t kKeyRandomFirstFrame = 0xe79088bd;
constexpr uint32_t kKeyUseTextureFps = 0x95981073;
constexpr uint32_t kKeyTextureFps = 0xaff36f43;
constexpr uint32_t kKeyNoofAnimations = 0x12b8314c;
constexpr uint32_t kKeyRandomAnimation = 0x98676ec2;
constexpr uint32_t kKeyAnimationNumber = 0x1c18822f;
constexpr uint32_t kKeyAlphaBlendMode = 0x40b32ea6;
constexpr uint32_t kKeyStartColour = 0xa7c38f1e;
constexpr uint32_t kKeyEndColour = 0x3f530924;
constexpr uint32_t kKeyNoofParticles = 0x34803b53;
constexpr uint32_t kKeyLocalSpace = 0x650a5ce3;
constexpr uint32_t kKeyOrientation = 0x991e3d59;
constexpr uint32_t kKeySortParticles = 0xd74397fa;
constexpr uint32_t kKeyTieToSectorPackage = 0x976aa1f1;
constexpr uint32_t kKeyLife = 0xecb594e0;
constexpr uint32_t kKeyLifeVariation = 0xf7afc979;
constexpr uint32_t kKeyFadeIn = 0xa962e68a;
constexpr uint32_t kKeyFadeOut = 0xae912bba;
constexpr uint32_t kKeyReleaseTime = 0x54ebe4cd;
constexpr uint32_t kKeyReleaseNumber = 0xbf67d163;
constexpr uint32_t kKeyFullRateDistance = 0x67126bba;
constexpr uint32_t kKeyZeroRateDistance = 0x0854215d;
constexpr uint32_t kKeyReleaseDelay = 0x003baa1e;
constexpr uint32_t kKeySpeed = 0x347bcf6d;
constexpr uint32_t kKeySpeedVariation = 0xd7c43f32;
constexpr uint32_t kKeyUseNodeVelocity = 0xeff352ff;
constexpr uint32_t kKeyDamping = 0x70b9d9e1;
constexpr uint32_t kKeySpreadAngleX = 0x64cc2bae;
constexpr uint32_t kKeySpreadAngleY = 0x600d3619;
constexpr uint32_t kKeyEvenSpread = 0x42a1a4aa;
constexpr uint32_t kKeyMinStartDistance = 0x59513e26;
constexpr uint32_t kKeyMaxStartDistance = 0x532159f9;
constexpr uint32_t kKeyApplyGravity = 0xa6fa8980;
constexpr uint32_t kKeyGravity = 0xd1ff6100;
constexpr uint32_t kKeyLocalGravity = 0xbf68f759;
constexpr uint32_t kKeyInitialSize = 0xb862db14;
constexpr uint32_t kKeyInitialSizeVariation = 0x6f1ab74a;
constexpr uint32_t kKeySizeDelta = 0xc2e17539;
constexpr uint32_t kKeyInitialRotation = 0x99f5018b;
constexpr uint32_t kKeyInitialRotationVariation = 0xc6432167;
constexpr uint32_t kKeyRotationSpeed = 0xb6c9b10f;
constexpr uint32_t kKeyRotationSpeedVariation = 0x2985db4a;
constexpr uint32_t kKeyMinimumRotationSpeed = 0x27121fa7;
constexpr uint32_t kKeyEffectScale = 0x215bfad7;
constexpr uint32_t kKeyCollideWithFloor = 0x9f91fc9c;
constexpr uint32_t kKeyFloorCoefficient = 0xe2a9919c;
constexpr uint32_t kKeyFloorHeight = 0xf5ec7fc6;
constexpr uint32_t kKeyUsePhysics = 0xbf70ff7c;

// The update, refresh and two drawing callbacks.
constexpr uint32_t kParticleCallbackRequests = 0x01 | 0x02 | 0x10 | 0x40;

constexpr int kStageCreate = 0;
constexpr float kRandomRange = 32767.0f;
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kFramesPerSecond = 60.0f;
// An emission stops once less than this share of a particle is left.
constexpr float kEmissionRemainder = 0.05f;
// Grid spreads narrower than this count as no spread.
constexpr float kSmallestSpread = 0.001f;
// Bounds from every n-th particle: about 32 samples, never every particle.
constexpr int32_t kBoundsSamples = 32;
constexpr int32_t kSmallestBoundsStride = 2;
constexpr float kBoundsSizeShare = 0.4f;
// Designer data asks for hundreds; a damaged count must not ask for gigabytes.
constexpr int32_t kMostParticles = 16384;

// The shared generator's next value as a unit number, 0 and 1 included.
float UnitRandom()
{
    return float(bkRandomStep()) / kRandomRange;
}

void Rotate(Vector3* v, const Quaternion& q)
{
    bQuatRotateVectorInPlace(q, v);
}

Quaternion Inverse(const Quaternion& q)
{
    return Quaternion{-q.x, -q.y, -q.z, q.w};
}

} // namespace

ParticleSettings ReadParticleSettings(CQEntityClass* data)
{
    ParticleSettings s;
    ReadParticleSettings(data, &s);
    return s;
}

void ReadParticleSettings(CQEntityClass* data, ParticleSettings* out)
{
    static const ParticleSettings d;
    ParticleSettings& s = *out;
    if (data == nullptr) {
        s = d;
        return;
    }
    static EffectPlaceTable places;
    EffectFieldReader read(data, &places);
    read.Field(kKeyTexture, &s.texture, d.texture);
    read.Field(kKeyMaterial, &s.material, d.material);
    read.Field(kKeyFramesX, &s.textureFramesX, d.textureFramesX);
    read.Field(kKeyFramesY, &s.textureFramesY, d.textureFramesY);
    read.Flag(kKeyRandomFirstFrame, &s.randomFirstFrame, d.randomFirstFrame);
    read.Flag(kKeyUseTextureFps, &s.useTextureFps, d.useTextureFps);
    read.Field(kKeyTextureFps, &s.textureFps, d.textureFps);
    read.Field(kKeyNoofAnimations, &s.noofAnimations, d.noofAnimations);
    read.Flag(kKeyRandomAnimation, &s.randomAnimation, d.randomAnimation);
    read.Field(kKeyAnimationNumber, &s.animationNumber, d.animationNumber);
    read.Field(kKeyAlphaBlendMode, &s.alphaBlendMode, d.alphaBlendMode);
    read.Field(kKeyStartColour, &s.startColour, d.startColour);
    read.Field(kKeyEndColour, &s.endColour, d.endColour);
    read.Field(kKeyNoofParticles, &s.noofParticles, d.noofParticles);
    read.Flag(kKeyLocalSpace, &s.localSpace, d.localSpace);
    read.Field(kKeyOrientation, &s.orientation, d.orientation);
    read.Field(kKeySortParticles, &s.sortParticles, d.sortParticles);
    read.Flag(kKeyTieToSectorPackage, &s.tieToSectorPackage, d.tieToSectorPackage);
    read.Field(kKeyLife, &s.life, d.life);
    read.Field(kKeyLifeVariation, &s.lifeVariation, d.lifeVariation);
    read.Field(kKeyFadeIn, &s.fadeIn, d.fadeIn);
    read.Field(kKeyFadeOut, &s.fadeOut, d.fadeOut);
    read.Field(kKeyReleaseTime, &s.releaseTime, d.releaseTime);
    read.Field(kKeyReleaseNumber, &s.releaseNumber, d.releaseNumber);
    read.Field(kKeyFullRateDistance, &s.fullRateDistance, d.fullRateDistance);
    read.Field(kKeyZeroRateDistance, &s.zeroRateDistance, d.zeroRateDistance);
    read.Field(kKeyReleaseDelay, &s.releaseDelay, d.releaseDelay);
    read.Field(kKeySpeed, &s.speed, d.speed);
    read.Field(kKeySpeedVariation, &s.speedVariation, d.speedVariation);
    read.Flag(kKeyUseNodeVelocity, &s.useNodeVelocity, d.useNodeVelocity);
    read.Field(kKeyDamping, &s.damping, d.damping);
    read.Field(kKeySpreadAngleX, &s.spreadAngleX, d.spreadAngleX);
    read.Field(kKeySpreadAngleY, &s.spreadAngleY, d.spreadAngleY);
    read.Flag(kKeyEvenSpread, &s.evenSpread, d.evenSpread);
    read.Field(kKeyMinStartDistance, &s.minStartDistance, d.minStartDistance);
    read.Field(kKeyMaxStartDistance, &s.maxStartDistance, d.maxStartDistance);
    read.Flag(kKeyApplyGravity, &s.applyGravity, d.applyGravity);
    read.Field(kKeyGravity, &s.gravity, d.gravity);
    read.Flag(kKeyLocalGravity, &s.localGravity, d.localGravity);
    read.Field(kKeyInitialSize, &s.initialSize, d.initialSize);
    read.Field(kKeyInitialSizeVariation, &s.initialSizeVariation, d.initialSizeVariation);
    read.Field(kKeySizeDelta, &s.sizeDelta, d.sizeDelta);
    read.Field(kKeyInitialRotation, &s.initialRotation, d.initialRotation);
    read.Field(kKeyInitialRotationVariation, &s.initialRotationVariation, d.initialRotationVariation);
    read.Field(kKeyRotationSpeed, &s.rotationSpeed, d.rotationSpeed);
    read.Field(kKeyRotationSpeedVariation, &s.rotationSpeedVariation, d.rotationSpeedVariation);
    read.Field(kKeyMinimumRotationSpeed, &s.minimumRotationSpeed, d.minimumRotationSpeed);
    read.Field(kKeyEffectScale, &s.effectScale, d.effectScale);
    read.Flag(kKeyCollideWithFloor, &s.collideWithFloor, d.collideWithFloor);
    read.Field(kKeyFloorCoefficient, &s.floorCoefficient, d.floorCoefficient);
    read.Field(kKeyFloorHeight, &s.floorHeight, d.floorHeight);
    read.Flag(kKeyUsePhysics, &s.usePhysics, d.usePhysics);
}

float ParticleRateFactor(float distance, float fullRateDistance, float zeroRateDistance)
{
    if (fullRateDistance > distance)
        return 1.0f;
    if (zeroRateDistance <= distance)
        return 0.0f;
    return (zeroRateDistance - distance) / (zeroRateDistance - fullRateDistance);
}

CQBehaviourParticleSystem::CQBehaviourParticleSystem(CQWorldNode* node) : CQBehaviourEffect(node)
{
    EffectFlags |= kEffectRunsDown;
    SetCallbackFlags(kParticleCallbackRequests, kParticleCallbackRequests, 1, 0, 0);
}

CQBehaviourParticleSystem::~CQBehaviourParticleSystem()
{
    CancelStorage();
    ReleaseParticles();
}

uint32_t CQBehaviourParticleSystem::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourParticleSystem::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourEffect::IsA(typeId);
}

Vector3 CQBehaviourParticleSystem::NodePosition() const
{
    const Transform* t = node != nullptr ? node->TransformField() : nullptr;
    return t != nullptr ? t->position : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
}

Quaternion CQBehaviourParticleSystem::NodeRotation() const
{
    const Transform* t = node != nullptr ? node->TransformField() : nullptr;
    return t != nullptr ? t->rotation : Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
}

int CQBehaviourParticleSystem::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviourEffect::Notify(world, stage);
    if (stage == kStageCreate) {
        settings_ = ReadParticleSettings(CurrentData);
        if (!settings_.tieToSectorPackage || !RequestStorage())
            CreateParticles();
        if (node != nullptr && !(node->Flags() & kNodeFixedBounds))
            node->Flags() |= kNodeDynamicBounds;
        EmissionTimer = settings_.releaseDelay;
    }
    return result;
}

void CQBehaviourParticleSystem::OnTextureEvent(int event, CQResource*, CQResource*, uintptr_t user)
{
    auto* system = reinterpret_cast<CQBehaviourParticleSystem*>(user);
    const ParticleSettings& s = system->settings_;
    if (event == kResEventBound)
        system->FrameAnimation.SetUp(s.textureFramesX, s.textureFramesY, s.useTextureFps ? 1 : 0, s.textureFps,
                                     s.noofAnimations);
    else if (event == kResEventUnbinding)
        system->FrameAnimation.Clear();
}

void CQBehaviourParticleSystem::OnStorageEvent(int event, CQResource*, CQResource*, uintptr_t user)
{
    auto* system = reinterpret_cast<CQBehaviourParticleSystem*>(user);
    if (event == kResEventBound)
        system->CreateParticles();
    else if (event == kResEventUnbinding)
        system->ReleaseParticles();
}

bool CQBehaviourParticleSystem::RequestStorage()
{
    CancelStorage();
    if (g_resourceManager == nullptr || node == nullptr || node->IsNone() || node->Sector() == nullptr)
        return false;
    // The sector's package names the storage resource; it binds while the package is loaded.
    const int32_t package = node->Sector()->GetPackageId();
    return g_resourceManager->GetResourceWithCallback(&storageRequest_, &OnStorageEvent,
                                                      reinterpret_cast<uintptr_t>(this), package,
                                                      uint32_t(package), kResourceTypeCustom) != nullptr;
}

void CQBehaviourParticleSystem::CancelStorage()
{
    if (storageRequest_.owner != nullptr && g_resourceManager != nullptr)
        g_resourceManager->ReleaseCallback(&storageRequest_, 0);
    storageRequest_ = ResourceCallback{};
}

void CQBehaviourParticleSystem::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    CQBehaviourEffect::Activate(world, firstPackage, sectorPackage);
    settings_ = ReadParticleSettings(CurrentData);
    if (textureHandle_ == nullptr && settings_.texture.handle != nullptr) {
        textureHandle_ = settings_.texture.handle;
        textureHandle_->AddCallback(&textureCallback_, &OnTextureEvent, reinterpret_cast<uintptr_t>(this));
    }
}

void CQBehaviourParticleSystem::Deactivate()
{
    if (textureHandle_ != nullptr) {
        textureHandle_->RemoveCallback(&textureCallback_, 0);
        textureHandle_ = nullptr;
    }
    CQBehaviourEffect::Deactivate();
}

void CQBehaviourParticleSystem::OnStageReset(int stage)
{
    if (stage == kStageCreate) {
        CancelStorage();
        ReleaseParticles();
    }
    CQBehaviourEffect::OnStageReset(stage);
}

void CQBehaviourParticleSystem::CopySettings(CQBehaviour* source)
{
    CQBehaviourEffect::CopySettings(source);
    if (source == nullptr || !source->IsA(GetTypeId()))
        return;
    const auto* from = static_cast<const CQBehaviourParticleSystem*>(source);
    Capacity = std::min(MaxParticles, from->Capacity);
    GridColumns = from->GridColumns;
    GridStepU = from->GridStepU;
    GridStepV = from->GridStepV;
    ParticleBounceCallback = from->ParticleBounceCallback;
    ParticleBounceUser = from->ParticleBounceUser;
    ParticleBornCallback = from->ParticleBornCallback;
    ParticleBornUser = from->ParticleBornUser;
    ParticleDiedCallback = from->ParticleDiedCallback;
    ParticleDiedUser = from->ParticleDiedUser;
    ParticleFlags = from->ParticleFlags;
    // A copy's storage follows its own sector's package.
    CancelStorage();
    if (from->HasStorageRequest())
        RequestStorage();
}

void CQBehaviourParticleSystem::Reset()
{
    CQBehaviourEffect::Reset();
    EmissionTimer = settings_.releaseDelay;
    PreviousEmitterPosition = NodePosition();
    LiveCount = 0;
    ParticleFlags &= ~kParticlesAlive;
}

void CQBehaviourParticleSystem::OnNodeMoved()
{
    // A jump of the node must not smear the next burst along it.
    PreviousEmitterPosition = NodePosition();
    CQBehaviourEffect::OnNodeMoved();
}

void CQBehaviourParticleSystem::ApplyPrewarm()
{
    if (Particles == nullptr) {
        EffectFlags |= kEffectPrewarmPending;
        return;
    }
    Prewarm();
    EffectFlags &= ~kEffectPrewarmPending;
}

void CQBehaviourParticleSystem::CreateParticles()
{
    ReleaseParticles();
    settings_ = ReadParticleSettings(CurrentData);
    const int32_t count = std::clamp(settings_.noofParticles, 0, kMostParticles);
    MaxParticles = count;
    Capacity = count;
    Particles = count > 0 ? new (std::nothrow) ParticleRecord[size_t(count)] : nullptr;
    if (Particles == nullptr)
        Capacity = 0;
    LiveCount = 0;
    ParticleFlags &= ~kParticlesAlive;
    if (std::memcmp(settings_.startColour, settings_.endColour, sizeof settings_.startColour) == 0)
        ParticleFlags |= kParticlesConstantColour;
    else
        ParticleFlags &= ~kParticlesConstantColour;
    PreviousEmitterPosition = NodePosition();
    const int32_t sortRoom = std::min(Capacity, kParticleSortLimit);
    sortPairs_ = sortRoom > 1 ? new (std::nothrow) SortPair[size_t(sortRoom)] : nullptr;

    const float n = float(settings_.releaseNumber);
    const float h = settings_.spreadAngleX;
    const float v = settings_.spreadAngleY;
    GridColumns = 1;
    GridStepU = 0.0f;
    GridStepV = 0.0f;
    if (h >= kSmallestSpread && v >= kSmallestSpread) {
        const float d = std::sqrt(n / (h * v));
        GridColumns = int32_t(d * h);
        GridStepU = 1.0f / (d * h);
        GridStepV = 1.0f / (d * v);
    } else if (h >= kSmallestSpread) {
        GridColumns = int32_t(std::min(h, float(INT32_MAX / 2)));
        GridStepU = 1.0f;
    } else if (v >= kSmallestSpread) {
        GridColumns = int32_t(std::min(v, float(INT32_MAX / 2)));
        GridStepV = 1.0f;
    }
    // A grid narrower than one column would divide by zero when it is walked.
    if (!(GridColumns >= 1))
        GridColumns = 1;
    if (settings_.usePhysics && Particles != nullptr)
        PhysicsParticles = CreateEffectPhysics(node, Capacity);
    CreateVertexBuffer();
}

void CQBehaviourParticleSystem::CreateVertexBuffer()
{
    // Only a system drawn through a material keeps quads of its own.
    if ((settings_.material.nameHash == 0 && settings_.material.handle == nullptr) || Capacity <= 0)
        return;
    if (bdCreateVertexBuffer(kParticleBufferName, &VertexBuffer, 4u * uint32_t(Capacity), kParticleBufferKind, 0,
                             nullptr, 0, 0) == 0)
        VertexBuffer = nullptr;
    FilledCount = 0;
}

void CQBehaviourParticleSystem::ReleaseVertexBuffer()
{
    if (VertexBuffer != nullptr)
        bkReleaseResource(&VertexBuffer->header);
    VertexBuffer = nullptr;
    FilledCount = 0;
}

void CQBehaviourParticleSystem::ReleaseParticles()
{
    DestroyEffectPhysics(&PhysicsParticles);
    ReleaseVertexBuffer();
    delete[] Particles;
    Particles = nullptr;
    delete[] sortPairs_;
    sortPairs_ = nullptr;
    Capacity = 0;
    LiveCount = 0;
    ParticleFlags &= ~kParticlesAlive;
}

ParticleRecord* CQBehaviourParticleSystem::Emit(int32_t index, float remaining, float total, bool fixedStartDistance)
{
    const ParticleSettings& s = settings_;
    float distance = s.minStartDistance;
    if (fixedStartDistance)
        distance = s.maxStartDistance;
    else if (s.minStartDistance < s.maxStartDistance)
        distance = s.minStartDistance + UnitRandom() * (s.maxStartDistance - s.minStartDistance);

    ParticleRecord* p = &Particles[LiveCount];
    p->state = kParticleBorn;
    p->physicsParticle = nullptr;
    if (s.localSpace) {
        p->position = Vector3{0.0f, 0.0f, 0.0f, 1.0f};
    } else {
        const Vector3 now = NodePosition();
        const float share = total > 0.0f ? remaining / total : 1.0f;
        p->position.x = now.x * share + PreviousEmitterPosition.x * (1.0f - share);
        p->position.y = now.y * share + PreviousEmitterPosition.y * (1.0f - share);
        p->position.z = now.z * share + PreviousEmitterPosition.z * (1.0f - share);
    }
    p->position.w = 1.0f;

    p->life = s.life + UnitRandom() * s.lifeVariation;
    p->initialLife = p->life;
    ++LiveCount;

    p->startFrame = 0;
    if (s.randomFirstFrame) {
        const uint32_t value = bkRandomStep();
        p->startFrame = FrameAnimation.FrameCount != 0 ? uint8_t(value % FrameAnimation.FrameCount) : 0;
    }
    p->frame = p->startFrame;
    if (s.randomAnimation) {
        const uint32_t value = bkRandomStep();
        p->animation = s.noofAnimations > 0 ? uint8_t(value % uint32_t(s.noofAnimations)) : 0;
    } else {
        p->animation = uint8_t(s.animationNumber);
    }

    p->rotation = (s.initialRotation + UnitRandom() * s.initialRotationVariation) * kRadiansPerDegree;

    p->rotationSpeed = 0.0f;
    if (s.rotationSpeed != 0.0f || s.rotationSpeedVariation != 0.0f) {
        float turns = s.rotationSpeed + (UnitRandom() - 0.5f) * s.rotationSpeedVariation;
        if (std::fabs(turns) < s.minimumRotationSpeed)
            turns = turns > 0.0f ? s.minimumRotationSpeed : -s.minimumRotationSpeed;
        // A particle without life has no time to turn or grow in.
        p->rotationSpeed = p->life > 0.0f ? turns * kTwoPi / p->life : 0.0f;
    }

    p->halfSize = (s.initialSize * 0.5f + UnitRandom() * s.initialSizeVariation) * s.effectScale;
    p->sizeRate = p->life > 0.0f ? s.sizeDelta * 0.5f / p->life * s.effectScale : 0.0f;

    float x;
    float y;
    if (s.evenSpread) {
        x = float(index % GridColumns) * GridStepU - 0.5f;
        y = float(index / GridColumns) * GridStepV - 0.5f;
    } else {
        x = UnitRandom() - 0.5f;
        y = UnitRandom() - 0.5f;
    }
    const float a = x * s.spreadAngleX * kRadiansPerDegree;
    const float b = y * s.spreadAngleY * kRadiansPerDegree;
    Vector3 direction{std::sin(b), -std::sin(a) * std::cos(b), std::cos(a) * std::cos(b), 0.0f};
    if (!s.localSpace)
        Rotate(&direction, NodeRotation());
    const float reach = distance * s.effectScale;
    p->position.x += direction.x * reach;
    p->position.y += direction.y * reach;
    p->position.z += direction.z * reach;

    const float speed = (s.speed + UnitRandom() * s.speedVariation) * s.effectScale;
    p->velocity = Vector3{direction.x * speed, direction.y * speed, direction.z * speed, 0.0f};
    const Transform* t = node != nullptr ? node->TransformField() : nullptr;
    if (s.useNodeVelocity && t != nullptr && (t->flags & kTransformMoving)) {
        p->velocity.x += (t->position.x - PreviousEmitterPosition.x) * kFramesPerSecond;
        p->velocity.y += (t->position.y - PreviousEmitterPosition.y) * kFramesPerSecond;
        p->velocity.z += (t->position.z - PreviousEmitterPosition.z) * kFramesPerSecond;
    }
    // A full physics pool leaves the particle on its own motion.
    if (PhysicsParticles != nullptr) {
        if (SimParticle* body = simParticleAlloc(PhysicsParticles, p->life); body != nullptr) {
            body->position = Vector3{p->position.x, p->position.y, p->position.z, 1.0f};
            body->previousPosition = body->position;
            body->velocity = Vector3{p->velocity.x, p->velocity.y, p->velocity.z, 0.0f};
            p->physicsParticle = body;
        }
    }
    if (ParticleBornCallback != nullptr)
        ParticleBornCallback(this, p, ParticleBornUser);
    return p;
}

ParticleRecord* CQBehaviourParticleSystem::EmitParticle(bool initialise)
{
    if (Particles == nullptr || LiveCount >= Capacity)
        return nullptr;
    if (initialise) {
        // The first particle of an emission at the node, at the farthest start distance.
        ParticleRecord* p = Emit(LiveCount, 1.0f, 1.0f, true);
        ParticleFlags |= kParticlesAlive;
        return p;
    }
    ParticleRecord* p = &Particles[LiveCount];
    if (ParticleBornCallback != nullptr)
        ParticleBornCallback(this, p, ParticleBornUser);
    ++LiveCount;
    ParticleFlags |= kParticlesAlive;
    return p;
}

void CQBehaviourParticleSystem::RemoveParticle(int32_t index, int32_t last)
{
    Particles[index] = Particles[last];
}

namespace {

// What the move of one update applies, copied out of the settings: the records' float stores
// could otherwise alias them and force every one to be read again for every particle.
struct MoveStep {
    float dt;
    float keep;
    float gx, gy, gz;
    float floorHeight;
    float bounce;
};

// Ages and moves the live records on their own motion, in array order: a death tells the died
// callback and copies the last record in, which is examined next. Each value comes from the
// same operations in the same order as written out per particle. True when some record turns.
template <bool kGravity, bool kFloor>
bool AgeAndMoveOwn(CQBehaviourParticleSystem& system, const MoveStep& m)
{
    const float dt = m.dt;
    bool rotating = false;
    ParticleRecord* particles = system.Particles;
    int32_t live = system.LiveCount;
    for (int32_t i = 0; i < live;) {
        ParticleRecord* p = &particles[i];
        p->life -= dt;
        if (!(p->life > 0.0f)) {
            if (system.ParticleDiedCallback != nullptr)
                system.ParticleDiedCallback(&system, p, system.ParticleDiedUser);
            --system.LiveCount;
            system.RemoveParticle(i, system.LiveCount);
            live = system.LiveCount;
            particles = system.Particles;
            continue;
        }
        float vx = p->velocity.x;
        float vy = p->velocity.y;
        float vz = p->velocity.z;
        if constexpr (kGravity) {
            vx += m.gx;
            vy += m.gy;
            vz += m.gz;
        }
        vx *= m.keep;
        vy *= m.keep;
        vz *= m.keep;
        float y = p->position.y + vy * dt;
        p->position.x += vx * dt;
        p->position.z += vz * dt;
        bool bounced = false;
        if constexpr (kFloor) {
            if (y < m.floorHeight) {
                y = m.floorHeight;
                if (vy < 0.0f) {
                    vy = -vy * m.bounce;
                    bounced = true;
                }
            }
        }
        p->velocity.x = vx;
        p->velocity.y = vy;
        p->velocity.z = vz;
        p->position.y = y;
        if (kFloor && bounced && system.ParticleBounceCallback != nullptr)
            system.ParticleBounceCallback(&system, p, system.ParticleBounceUser);
        p->rotation += p->rotationSpeed * dt;
        rotating |= p->rotationSpeed != 0.0f;
        p->halfSize += p->sizeRate * dt;
        ++i;
    }
    return rotating;
}

} // namespace

void CQBehaviourParticleSystem::AgeAndMove(float dt, const Vector3& g)
{
    const ParticleSettings& s = settings_;
    bool rotating = false;
    if (PhysicsParticles == nullptr) {
        const MoveStep m{dt, 1.0f - s.damping * dt, g.x * dt, g.y * dt, g.z * dt, s.floorHeight, s.floorCoefficient};
        if (s.collideWithFloor)
            rotating = s.applyGravity ? AgeAndMoveOwn<true, true>(*this, m) : AgeAndMoveOwn<false, true>(*this, m);
        else
            rotating = s.applyGravity ? AgeAndMoveOwn<true, false>(*this, m) : AgeAndMoveOwn<false, false>(*this, m);
        if (rotating)
            ParticleFlags |= kParticlesRotating;
        return;
    }
    const float keep = 1.0f - s.damping * dt;
    for (int32_t i = 0; i < LiveCount;) {
        ParticleRecord* p = &Particles[i];
        p->life -= dt;
        if (!(p->life > 0.0f)) {
            if (ParticleDiedCallback != nullptr)
                ParticleDiedCallback(this, p, ParticleDiedUser);
            --LiveCount;
            RemoveParticle(i, LiveCount);
            continue;
        }
        // The simulation moves those it holds; a full pool left the others on their own.
        if (const SimParticle* body = p->physicsParticle; body != nullptr) {
            p->position = Vector3{body->position.x, body->position.y, body->position.z, 1.0f};
        } else {
            if (s.applyGravity) {
                p->velocity.x += g.x * dt;
                p->velocity.y += g.y * dt;
                p->velocity.z += g.z * dt;
            }
            p->velocity.x *= keep;
            p->velocity.y *= keep;
            p->velocity.z *= keep;
            p->position.x += p->velocity.x * dt;
            p->position.y += p->velocity.y * dt;
            p->position.z += p->velocity.z * dt;
            if (s.collideWithFloor && p->position.y < s.floorHeight) {
                p->position.y = s.floorHeight;
                if (p->velocity.y < 0.0f) {
                    p->velocity.y = -p->velocity.y * s.floorCoefficient;
                    if (ParticleBounceCallback != nullptr)
                        ParticleBounceCallback(this, p, ParticleBounceUser);
                }
            }
        }
        p->rotation += p->rotationSpeed * dt;
        rotating |= p->rotationSpeed != 0.0f;
        p->halfSize += p->sizeRate * dt;
        ++i;
    }
    if (rotating)
        ParticleFlags |= kParticlesRotating;
}

void CQBehaviourParticleSystem::OnSectorUpdate()
{
    // Read in place: the frame's settings are not built aside and copied.
    ReadParticleSettings(CurrentData, &settings_);
    if (Particles != nullptr) {
        const ParticleSettings& s = settings_;
        const float dt = timedelta;
        float distance = 0.0f;
        if (g_currentCamera != nullptr) {
            Vector3 eye;
            g_currentCamera->GetPosition(&eye);
            const Vector3 at = NodePosition();
            const float dx = eye.x - at.x;
            const float dy = eye.y - at.y;
            const float dz = eye.z - at.z;
            distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        const float rate = ParticleRateFactor(distance, s.fullRateDistance, s.zeroRateDistance);
        if (EffectFlags & kEffectStopping)
            EmissionTimer = 0.0f;
        else
            EmissionTimer -= dt * rate;

        Vector3 g{s.gravity.x * s.effectScale, s.gravity.y * s.effectScale, s.gravity.z * s.effectScale, 0.0f};
        if (s.localSpace && !s.localGravity)
            Rotate(&g, Inverse(NodeRotation()));
        else if (!s.localSpace && s.localGravity)
            Rotate(&g, NodeRotation());

        // A release time of none would ask for endless releases: such a system emits nothing.
        if (EmissionTimer < 0.0f && s.releaseTime > 0.0f) {
            const float releases = std::ceil(-EmissionTimer / s.releaseTime);
            EmissionTimer += releases * s.releaseTime;
            const float total = float(s.releaseNumber) * releases;
            float remaining = total;
            for (int32_t i = 0; LiveCount < Capacity && remaining > kEmissionRemainder; ++i) {
                Emit(i, remaining, total, false);
                remaining -= 1.0f;
            }
        } else if (EmissionTimer < 0.0f) {
            EmissionTimer = 0.0f;
        }

        ParticleFlags |= kParticlesAlive;
        ParticleFlags &= ~kParticlesRotating;
        // Particles the simulation moves go on ageing with it.
        if ((ParticleFlags & kParticlesFrozen) && PhysicsParticles == nullptr) {
            ParticleFlags |= kParticlesRotating;
        } else {
            AgeAndMove(dt, g);
            if (LiveCount == 0)
                ParticleFlags &= ~kParticlesAlive;
        }
        if ((EffectFlags & kEffectStopping) && !(ParticleFlags & kParticlesAlive))
            EffectFlags |= kEffectFinished;
        PreviousEmitterPosition = NodePosition();
    }
    CQBehaviourEffect::OnSectorUpdate();
}

bool CQBehaviourParticleSystem::GetLocalBounds(float* box, float* radius)
{
    const ParticleSettings& s = settings_;
    if (node != nullptr && (node->Flags() & kNodeDynamicBounds)) {
        float lo[3] = {0.0f, 0.0f, 0.0f};
        float hi[3] = {0.0f, 0.0f, 0.0f};
        if (Particles == nullptr) {
            for (int i = 0; i < 4; ++i)
                box[i] = box[4 + i] = 0.0f;
            box[3] = box[7] = 1.0f;
            *radius = 0.0f;
            return true;
        }
        const int32_t stride = (ParticleFlags & kParticlesFullBounds)
                                   ? 1
                                   : std::max(kSmallestBoundsStride, s.noofParticles / kBoundsSamples);
        Matrix44 inverse;
        const Transform* t = node->TransformField();
        if (!s.localSpace && t != nullptr)
            t->GetInverseMatrix(&inverse);
        for (int32_t i = 0; i < LiveCount; i += stride) {
            Vector3 at = Particles[i].position;
            if (!s.localSpace && t != nullptr) {
                at.w = 1.0f;
                bmTransformPoint4(inverse, &at);
            }
            const float c[3] = {at.x, at.y, at.z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], c[k]);
                hi[k] = std::max(hi[k], c[k]);
            }
        }
        const float grow = s.effectScale * kBoundsSizeShare * ((s.initialSize + s.initialSizeVariation + s.sizeDelta) / 2.0f);
        for (int k = 0; k < 3; ++k) {
            box[k] = lo[k] - grow;
            box[4 + k] = hi[k] + grow;
        }
        box[3] = box[7] = 1.0f;
        const float r0 = std::sqrt(box[0] * box[0] + box[1] * box[1] + box[2] * box[2]);
        const float r1 = std::sqrt(box[4] * box[4] + box[5] * box[5] + box[6] * box[6]);
        *radius = std::max(r0, r1);
        return true;
    }
    const float a = s.life + s.lifeVariation;
    const float g = s.applyGravity ? std::sqrt(s.gravity.x * s.gravity.x + s.gravity.y * s.gravity.y +
                                               s.gravity.z * s.gravity.z) * s.effectScale
                                   : 0.0f;
    const float reach = (s.speed + s.speedVariation) * a + s.maxStartDistance + a * a * g / 2.0f;
    const float half = a * s.sizeDelta / 2.0f + s.initialSize + s.initialSizeVariation + reach;
    for (int k = 0; k < 3; ++k) {
        box[k] = -half;
        box[4 + k] = half;
    }
    box[3] = box[7] = 1.0f;
    *radius = half;
    return true;
}

void CQBehaviourParticleSystem::CameraAxes(Vector3* up, Vector3* right, Vector3* eye) const
{
    const Transform* t = node != nullptr ? node->TransformField() : nullptr;
    Quaternion view = g_currentCamera->rotation;
    if (settings_.localSpace && t != nullptr)
        bQuatMultiply(&view, g_currentCamera->rotation, Inverse(t->rotation));
    *right = Vector3{1.0f, 0.0f, 0.0f, 0.0f};
    *up = Vector3{0.0f, 1.0f, 0.0f, 0.0f};
    Rotate(right, view);
    Rotate(up, view);
    g_currentCamera->GetPosition(eye);
}

void CQBehaviourParticleSystem::SetParticleObjectMatrix() const
{
    const Transform* t = node != nullptr ? node->TransformField() : nullptr;
    Matrix44 object = kMatrixIdentity;
    if (settings_.localSpace && t != nullptr)
        t->GetRigidMatrix(&object);
    bdSetObjectMatrix(object);
}

void* CQBehaviourParticleSystem::BindParticleTexture() const
{
    bdTexture* texture = nullptr;
    if (auto* resource = static_cast<CQTextureResource*>(settings_.texture.handle);
        resource != nullptr && resource->IsBound()) {
        resource->SetFrameTime(Timer * 1000.0f, 1);
        texture = static_cast<bdTexture*>(resource->GetTexture());
    }
    bdSetTexture(0, texture);
    return texture;
}

void CQBehaviourParticleSystem::SetParticleStates(int lighting) const
{
    if (node != nullptr && node->ApplyRenderStateOverride() != 0)
        return;
    bdSetRenderState(kRsCullMode, 0, 0);
    bdSetRenderState(kRsDepthWrite, 0, 0);
    bdSetRenderState(kRsLighting, lighting, 0);
    bdSetRenderState(kRsAlphaBlend, settings_.alphaBlendMode != kParticleNoBlend ? 1 : 0, 0);
    bdSetRenderState(kRsBlendMode, settings_.alphaBlendMode, 0);
}

void CQBehaviourParticleSystem::DrawStage2(void*)
{
    if (g_currentCamera == nullptr || Particles == nullptr || !(ParticleFlags & kParticlesAlive))
        return;
    if (auto* material = static_cast<CQMaterialResource*>(settings_.material.handle);
        material != nullptr && material->IsBound() && material->GetMaterial() != nullptr) {
        DrawWithMaterial(material->GetMaterial());
        return;
    }
    CQMode_World* world = GetCurrentWorld();
    if (world == nullptr)
        return;
    bdSetRenderMode(kRenderMode3D, 0);
    SetParticleObjectMatrix();
    BindParticleTexture();
    SetParticleStates(0);
    Vector3 up;
    Vector3 right;
    Vector3 eye;
    CameraAxes(&up, &right, &eye);
    const int32_t sorted = sortPairs_ != nullptr ? SortParticlePairs(*this, &eye, sortPairs_) : 0;
    uint32_t room = 0;
    const uint32_t wanted = 4u * uint32_t(LiveCount);
    auto* vertices = static_cast<ParticleVertex*>(world->GetVertexSpace(&room, wanted));
    uint32_t written = 0;
    if (vertices != nullptr && room >= wanted)
        written = WriteParticleQuads(*this, up, right, sorted > 0 ? sortPairs_ : nullptr, sorted, vertices);
    world->AppendVertices(written, written > 0 ? kPrimitiveQuadStrips : kPrimitiveTriangleStrip);
}

void CQBehaviourParticleSystem::FillVertexBuffer()
{
    FilledCount = 0;
    // Without a camera there are no axes: the buffer stays marked for the next draw to fill.
    if (VertexBuffer == nullptr || g_currentCamera == nullptr)
        return;
    auto* vertices = static_cast<ParticleBufferVertex*>(bdVertexBufferLock(VertexBuffer, 0));
    if (vertices == nullptr)
        return;
    const int32_t live = std::min(LiveCount, Capacity);
    if (Particles != nullptr && live > 0 && 4u * uint32_t(live) <= bdGetVertexBufferCount(VertexBuffer)) {
        Vector3 up;
        Vector3 right;
        Vector3 eye;
        CameraAxes(&up, &right, &eye);
        const int32_t sorted = sortPairs_ != nullptr ? SortParticlePairs(*this, &eye, sortPairs_) : 0;
        FilledCount = WriteParticleBufferQuads(*this, up, right, sorted > 0 ? sortPairs_ : nullptr, sorted, vertices);
    }
    bdVertexBufferUnlock(VertexBuffer);
    bdClearVertexBufferDirty(VertexBuffer, 0);
}

void CQBehaviourParticleSystem::OnSectorRefresh()
{
    if (VertexBuffer == nullptr)
        return;
    bdMarkVertexBufferDirty(VertexBuffer, 0);
    FillVertexBuffer();
}

void CQBehaviourParticleSystem::DrawWithMaterial(bdMaterial* material)
{
    if (VertexBuffer == nullptr || material == nullptr)
        return;
    if (bdIsVertexBufferDirty(VertexBuffer, 0))
        FillVertexBuffer();
    SetParticleObjectMatrix();
    // The material's slots that take the caller's texture find it on stage 0.
    BindParticleTexture();
    bdBeginMaterial(material, nullptr, 0);
    bdBeginMaterialPassDefault(material, 0, nullptr, 0);
    if (FilledCount > 0) {
        SetParticleStates(1);
        bdSetRenderMode(kRenderMode3D, 0);
        bdDrawVertexBuffer(kPrimitiveQuadStrips, VertexBuffer, 0, int(FilledCount));
    }
    bdEndMaterialPass(nullptr, material, 0);
    bdEndMaterial(material, nullptr, 1, 0);
}
