#include "engine/effects/gpu_particle_system.h"

#include "display/device/frame.h"
#include "display/draw/gpu_particles.h"
#include "display/materials/material.h"
#include "display/resources/texture.h"
#include "display/shaders/shader.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/collision/shape.h"
#include "engine/core/frame_loop.h"
#include "engine/effects/effect_data.h"
#include "engine/resources/resource_manager.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_node.h"
#include "maths/fast_maths.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/memory.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Keys of the designer fields (the catalogue's; some descriptive names do not hash to them).
constexpr uint32_t kKeyNoofParticles = 0x34803b53;
constexpr uint32_t kKeyInitialSize = 0xb862db14;
constexpr uint32_t kKeyInitialSizeVariation = 0x6f1ab74a;
constexpr uint32_t kKeySizeDelta = 0xc2e17539;
constexpr uint32_t kKeyParticleLife = 0xecb594e0;
constexpr uint32_t kKeyParticleLifeVariation = 0xf7afc979;
constexpr uint32_t kKeySpawnBox = 0xcce62146;
constexpr uint32_t kKeyRandomSpread = 0xf11aa1d2;
constexpr uint32_t kKeyApplyGravity = 0xa6fa8980;
constexpr uint32_t kKeyGravity = 0xd1ff6100;
constexpr uint32_t kKeyGravityShader = 0x0049a39a;
constexpr uint32_t kKeyIntegrateShader = 0x4c2bf405;
constexpr uint32_t kKeyAirResistance = 0x3dcac8e1;
constexpr uint32_t kKeyCollideWorldShader = 0x6c6d388e;
constexpr uint32_t kKeyCollideWithMeshes = 0xcd1b668e;
constexpr uint32_t kKeyMaxMeshSize = 0xe85252a8;
constexpr uint32_t kKeyWorldRestitution = 0xc2510952;
constexpr uint32_t kKeyWorldRepelFactor = 0xf46a38eb;
constexpr uint32_t kKeyCollideParticlesShader = 0x4db63ad0;
constexpr uint32_t kKeyParticleRestitution = 0xffd7556a;
constexpr uint32_t kKeyParticleRepelFactor = 0xc9ec64d3;
constexpr uint32_t kKeySortParticles = 0xd74397fa;
constexpr uint32_t kKeySortPasses = 0xa8e47cba;
constexpr uint32_t kKeySortShaders[4] = {0x16b94a81, 0xfa5b2fdf, 0xa1faf315, 0x275ef8d4};
constexpr uint32_t kKeyUpdateShader = 0x6fdfe58d;
constexpr uint32_t kKeyUseSpawnPositions = 0x82f571b3;
constexpr uint32_t kKeyCustomParameters[4] = {0x7df233f1, 0x79332e46, 0x7470089f, 0x45bd8e4c};
constexpr uint32_t kKeyInitialRotation = 0x99f5018b;
constexpr uint32_t kKeyInitialRotationVariation = 0xc6432167;
constexpr uint32_t kKeyRotationSpeed = 0xb6c9b10f;
constexpr uint32_t kKeyRotationSpeedVariation = 0x2985db4a;
constexpr uint32_t kKeyMinimumRotationSpeed = 0x27121fa7;
constexpr uint32_t kKeyTexture = 0xae276118;
constexpr uint32_t kKeyTextureFramesX = 0x393c618c;
constexpr uint32_t kKeyTextureFramesY = 0x3dfd7c3b;
constexpr uint32_t kKeySpriteRenderMaterial = 0xca78f39a;
constexpr uint32_t kKeyStartColour = 0xa7c38f1e;
constexpr uint32_t kKeyEndColour = 0x3f530924;
constexpr uint32_t kKeyParticleFadeIn = 0xa962e68a;
constexpr uint32_t kKeyParticleFadeOut = 0xae912bba;
constexpr uint32_t kKeyRenderScale = 0xcb48f54e;
constexpr uint32_t kKeyMaxSizeOnScreen = 0xba794d46;
constexpr uint32_t kKeyMinCameraDistance = 0x3e36c3fa;
constexpr uint32_t kKeyGroundFadeStart = 0xaf6f4c08;
constexpr uint32_t kKeyGroundFadeEnd = 0xa496d06b;
constexpr uint32_t kKeyGroundFadeWorldSpace = 0xa0a46da3;
constexpr uint32_t kKeyFadeVelocity = 0xef6da4fc;
constexpr uint32_t kKeyMeshRenderMaterial = 0x65b18696;
constexpr char kActorClassName[] = "DefaultGPUActorParticleSystem";

constexpr uint32_t kGpuCallbackRequests = 0x4051;
constexpr uint32_t kHandleRequiredFlag = 0x10000;
constexpr int kStageCreate = 0;
constexpr int kStageRelease = 0;
constexpr int kRegisterByPackage = 2;
constexpr uint32_t kCollisionTextureFlags = 2;
constexpr uint8_t kCollisionTextureFormat = 84;
constexpr float kColourScale = 1.0f / 127.0f;
constexpr float kGroundFadeRaise = 100.0f;
constexpr float kLodDistances[4] = {1000.0f, 2000.0f, 3000.0f, 4000.0f};
constexpr float kPrewarmStepsPerSecond = 5.0f;
constexpr float kAirResistanceScale = 0.01f;
constexpr float kMilliseconds = 1000.0f;
constexpr int kSpawnStage = 4;
constexpr int kCollisionStage = 4;
constexpr int kPassStages = 5;
constexpr int32_t kMaxSortRepeats = 1024;
constexpr int kFilterLinearNoMips = 2;
constexpr char kCollisionTextureNames[2][16] = {"_gpuparticle0", "_gpuparticle1"};
constexpr char kSpawnPositionsName[] = "_gpuparticlepos";
constexpr char kTriangleCategory[] = "GPU Particle Triangles";

// The constant names of the records, in record order.
constexpr const char* kConstantNames[kGpuConstantRecords] = {
    "cDeltaTSeconds", "cGravity",       "cDeltaTSeconds", "cAirResistanceFraction", "cCustomParams",
    "cDeltaTSeconds", "cSpawnBox",      "cInvTexSize",    "cRestitution",           "cRepelFactor",
    "cInvTexDim",     "cRestitution",   "cRepelFactor",   "cNoofSpheres",           "cNoofAABoxes",
    "cNoofPlanes",    "cNoofBoxes",     "cNoofTriangles", "cInvTexSize",            "cInvTexSize",
    "cInvTexSize",    "cInvTexSize",
};

bdShader* BoundShader(const AssetValue& asset)
{
    return asset.handle != nullptr && asset.handle->IsBound() ? static_cast<bdShader*>(asset.handle->GetData())
                                                              : nullptr;
}

void* BoundData(const AssetValue& asset)
{
    return asset.handle != nullptr && asset.handle->IsBound() ? asset.handle->GetData() : nullptr;
}

template <class T>
T* AllocateRecords(int count)
{
    AllocParams params{};
    params.category = kTriangleCategory;
    return static_cast<T*>(bkAlloc(sizeof(T) * size_t(count), &params, kAllocKindRaw, 16, __FILE__, __LINE__));
}

void WriteHalves(uint8_t* texel, float x, float y, float z, float w)
{
    const float values[4] = {x, y, z, w};
    uint16_t halves[4];
    bVector4ToHalf(halves, values);
    std::memcpy(texel, halves, sizeof halves);
}

// The whole part of a float for counts read from designer data, held to the int range.
int32_t WholeCount(float value)
{
    if (!(value > 0.0f))
        return 0;
    return value >= 2.0e9f ? 2000000000 : int32_t(value);
}

} // namespace

GpuParticleSettings ReadGpuParticleSettings(CQEntityClass* data)
{
    GpuParticleSettings s;
    ReadEffectField(data, kKeyNoofParticles, &s.noofParticles);
    ReadEffectField(data, kKeyInitialSize, &s.initialSize);
    ReadEffectField(data, kKeyInitialSizeVariation, &s.initialSizeVariation);
    ReadEffectField(data, kKeySizeDelta, &s.sizeDelta);
    ReadEffectField(data, kKeyParticleLife, &s.particleLife);
    ReadEffectField(data, kKeyParticleLifeVariation, &s.particleLifeVariation);
    ReadEffectField(data, kKeySpawnBox, &s.spawnBox);
    ReadEffectFlag(data, kKeyRandomSpread, &s.randomSpread);
    ReadEffectFlag(data, kKeyApplyGravity, &s.applyGravity);
    ReadEffectField(data, kKeyGravity, &s.gravity);
    ReadEffectField(data, kKeyGravityShader, &s.gravityShader);
    ReadEffectField(data, kKeyIntegrateShader, &s.integrateShader);
    ReadEffectField(data, kKeyAirResistance, &s.airResistance);
    ReadEffectField(data, kKeyCollideWorldShader, &s.collideWorldShader);
    ReadEffectFlag(data, kKeyCollideWithMeshes, &s.collideWithMeshes);
    ReadEffectField(data, kKeyMaxMeshSize, &s.maxMeshSize);
    ReadEffectField(data, kKeyWorldRestitution, &s.worldRestitution);
    ReadEffectField(data, kKeyWorldRepelFactor, &s.worldRepelFactor);
    ReadEffectField(data, kKeyCollideParticlesShader, &s.collideParticlesShader);
    ReadEffectField(data, kKeyParticleRestitution, &s.particleRestitution);
    ReadEffectField(data, kKeyParticleRepelFactor, &s.particleRepelFactor);
    ReadEffectFlag(data, kKeySortParticles, &s.sortParticles);
    ReadEffectField(data, kKeySortPasses, &s.sortPasses);
    for (int i = 0; i < 4; ++i)
        ReadEffectField(data, kKeySortShaders[i], &s.sortShaders[i]);
    ReadEffectField(data, kKeyUpdateShader, &s.updateShader);
    ReadEffectFlag(data, kKeyUseSpawnPositions, &s.useSpawnPositions);
    for (int i = 0; i < 4; ++i)
        ReadEffectField(data, kKeyCustomParameters[i], &s.customParameters[i]);
    ReadEffectField(data, kKeyInitialRotation, &s.initialRotation);
    ReadEffectField(data, kKeyInitialRotationVariation, &s.initialRotationVariation);
    ReadEffectField(data, kKeyRotationSpeed, &s.rotationSpeed);
    ReadEffectField(data, kKeyRotationSpeedVariation, &s.rotationSpeedVariation);
    ReadEffectField(data, kKeyMinimumRotationSpeed, &s.minimumRotationSpeed);
    ReadEffectField(data, kKeyTexture, &s.texture);
    ReadEffectField(data, kKeyTextureFramesX, &s.textureFramesX);
    ReadEffectField(data, kKeyTextureFramesY, &s.textureFramesY);
    ReadEffectField(data, kKeySpriteRenderMaterial, &s.spriteRenderMaterial);
    ReadEffectField(data, kKeyStartColour, &s.startColour);
    ReadEffectField(data, kKeyEndColour, &s.endColour);
    ReadEffectField(data, kKeyParticleFadeIn, &s.particleFadeIn);
    ReadEffectField(data, kKeyParticleFadeOut, &s.particleFadeOut);
    ReadEffectField(data, kKeyRenderScale, &s.renderScale);
    ReadEffectField(data, kKeyMaxSizeOnScreen, &s.maxSizeOnScreen);
    ReadEffectField(data, kKeyMinCameraDistance, &s.minCameraDistance);
    ReadEffectField(data, kKeyGroundFadeStart, &s.groundFadeStart);
    ReadEffectField(data, kKeyGroundFadeEnd, &s.groundFadeEnd);
    ReadEffectFlag(data, kKeyGroundFadeWorldSpace, &s.groundFadeWorldSpace);
    ReadEffectField(data, kKeyFadeVelocity, &s.fadeVelocity);
    ReadEffectField(data, kKeyMeshRenderMaterial, &s.meshRenderMaterial);
    return s;
}

float GpuTurnSpeed(float drawn, float minimum)
{
    if (std::fabs(drawn) < minimum)
        return drawn > 0.0f ? minimum : -minimum;
    return drawn;
}

float GpuGroundFadeBottom(float top, float bottom)
{
    return bottom == top ? bottom + kGroundFadeRaise : bottom;
}

// ---- The handle ---------------------------------------------------------------------------

GpuParticleHandle::GpuParticleHandle(CQBehaviourGPUParticleSystem* system)
    : CQResource(0, CQBehaviourGPUParticleSystem::kClassName, kResourceTypeCustom), owner(system)
{
    flags |= kResRunTime;
    // The behaviour owns this handle: the manager's releases must never bring it to 0.
    AddRef();
}

int GpuParticleHandle::Fixup(Package* package)
{
    const int result = CQResource::Fixup(package);
    if (owner != nullptr)
        owner->FixupResources(package);
    return result;
}

void GpuParticleHandle::Unload()
{
    if (owner != nullptr)
        owner->UnloadResources();
    CQResource::Unload();
}

// ---- The behaviour ------------------------------------------------------------------------

CQBehaviourGPUParticleSystem::CQBehaviourGPUParticleSystem(CQWorldNode* owningNode)
    : CQBehaviourEffect(owningNode), Handle(this)
{
    SetCallbackFlags(kGpuCallbackRequests, kGpuCallbackRequests, 1, 0, 1);
    EffectFlags &= ~kEffectRunsDown;
}

CQBehaviourGPUParticleSystem::~CQBehaviourGPUParticleSystem()
{
    if ((Handle.flags & kResRegistered) != 0 && g_resourceManager != nullptr)
        g_resourceManager->UnregisterResource(&Handle);
    ReleaseResources();
    Handle.owner = nullptr;
}

uint32_t CQBehaviourGPUParticleSystem::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourGPUParticleSystem::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourEffect::IsA(typeId);
}

int CQBehaviourGPUParticleSystem::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviourEffect::Notify(world, stage);
    if (stage == kStageCreate) {
        Settings = CurrentData;
        settings_ = ReadGpuParticleSettings(Settings);
        GpuFlags &= ~kActorVariant;
        if (Settings != nullptr && Settings->IsKindOf(HashName(kActorClassName)))
            GpuFlags |= kActorVariant;
        std::memcpy(CustomParams, settings_.customParameters, sizeof CustomParams);
    }
    return result;
}

void CQBehaviourGPUParticleSystem::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    if (!settings_.sortParticles) {
        // The sort shaders are not needed: their assets need not be there for the fix-up.
        for (AssetValue& sort : settings_.sortShaders) {
            if (sort.handle != nullptr)
                sort.handle->flags &= ~kHandleRequiredFlag;
        }
    }
    CQBehaviour::Activate(world, firstPackage, sectorPackage);
    const int32_t package =
        node != nullptr && !node->IsNone() && node->Sector() != nullptr ? node->Sector()->GetPackageId() : 0;
    Handle.packageId = package;
    Handle.Resolve();
    Handle.flags |= kResDeferred;
    CQResource::Register(&Handle, 0, uint32_t(package), kRegisterByPackage, 0, 0);
}

void CQBehaviourGPUParticleSystem::Deactivate()
{
    CQBehaviour::Deactivate();
    if ((Handle.flags & kResRegistered) != 0 && g_resourceManager != nullptr)
        g_resourceManager->UnregisterResource(&Handle);
}

void CQBehaviourGPUParticleSystem::OnStageReset(int stage)
{
    if (stage == kStageRelease)
        ReleaseResources();
    CQBehaviourEffect::OnStageReset(stage);
}

int CQBehaviourGPUParticleSystem::FixupResources(Package*)
{
    Settings = CurrentData;
    settings_ = ReadGpuParticleSettings(Settings);
    GravityShader = settings_.applyGravity ? BoundShader(settings_.gravityShader) : nullptr;
    IntegrateShader = BoundShader(settings_.integrateShader);
    ParticleCollisionShader = BoundShader(settings_.collideParticlesShader);
    UpdateShader = BoundShader(settings_.updateShader);
    CollisionShader = BoundShader(settings_.collideWorldShader);
    for (int i = 0; i < 4; ++i)
        SortShaders[i] = BoundShader(settings_.sortShaders[i]);
    if (ParticleSet != nullptr && (GpuFlags & kActorVariant) == 0)
        ParticleSet->Material = static_cast<bdMaterial*>(BoundData(settings_.spriteRenderMaterial));
    FindConstantRecords();
    if (ParticleSet == nullptr)
        CreateResources();
    return 1;
}

void CQBehaviourGPUParticleSystem::UnloadResources()
{
    GravityShader = IntegrateShader = ParticleCollisionShader = CollisionShader = UpdateShader = nullptr;
    for (bdShader*& sort : SortShaders)
        sort = nullptr;
    if (ParticleSet != nullptr)
        ParticleSet->Material = nullptr;
    ReleaseResources();
}

void CQBehaviourGPUParticleSystem::FindConstantRecords()
{
    bdShader* const owners[kGpuConstantRecords] = {
        GravityShader,           GravityShader,           IntegrateShader,         IntegrateShader,
        UpdateShader,            UpdateShader,            UpdateShader,            ParticleCollisionShader,
        ParticleCollisionShader, ParticleCollisionShader, CollisionShader,         CollisionShader,
        CollisionShader,         CollisionShader,         CollisionShader,         CollisionShader,
        CollisionShader,         CollisionShader,         SortShaders[0],          SortShaders[1],
        SortShaders[2],          SortShaders[3],
    };
    for (int i = 0; i < kGpuConstantRecords; ++i) {
        ConstantRecords[i] = bdShaderConstantHandle{};
        if (owners[i] != nullptr)
            bdFindShaderConstant(&ConstantRecords[i], owners[i], kConstantNames[i], HashName(kConstantNames[i]));
    }
}

void CQBehaviourGPUParticleSystem::CreateResources()
{
    const GpuParticleSettings& s = settings_;
    const bool wide = s.spawnBox[1] < s.spawnBox[0];
    ParticleSet = bdCreateGpuParticles(s.noofParticles, wide ? 1 : 0);
    if (ParticleSet != nullptr) {
        for (int i = 0; i < 2; ++i)
            CollisionTextures[i] = bdCreateTextureResource(kCollisionTextureNames[i], CollisionTextureWidth,
                                                           CollisionTextureHeight, 1, 1, kCollisionTextureFlags,
                                                           kCollisionTextureFormat, nullptr);
        const bool updatePresent = UpdateShader != nullptr || BoundShader(s.updateShader) != nullptr;
        if (updatePresent && s.useSpawnPositions)
            SpawnPositions = bdCreateTextureResource(kSpawnPositionsName, ParticleSet->Width, ParticleSet->Height, 1,
                                                     1, kCollisionTextureFlags, kCollisionTextureFormat, nullptr);
        ParticleSet->SizeDelta = s.sizeDelta;
        if ((GpuFlags & kActorVariant) == 0) {
            for (int c = 0; c < 4; ++c) {
                ParticleSet->StartColour[c] = float(s.startColour[c]) * kColourScale;
                ParticleSet->EndColour[c] = float(s.endColour[c]) * kColourScale;
            }
            ParticleSet->FadeIn = s.particleFadeIn;
            ParticleSet->FadeOut = s.particleFadeOut;
            ParticleSet->RenderScale = s.renderScale;
            ParticleSet->MaxSizeOnScreen = s.maxSizeOnScreen;
            ParticleSet->MinCameraDistance = s.minCameraDistance;
            ParticleSet->GroundFadeTop = s.groundFadeStart;
            ParticleSet->GroundFadeBottom = GpuGroundFadeBottom(s.groundFadeStart, s.groundFadeEnd);
            ParticleSet->FramesX = uint32_t(s.textureFramesX > 0 ? s.textureFramesX : 1);
            ParticleSet->FramesY = uint32_t(s.textureFramesY > 0 ? s.textureFramesY : 1);
            ParticleSet->FadeVelocity = s.fadeVelocity;
            ParticleSet->Material = static_cast<bdMaterial*>(BoundData(s.spriteRenderMaterial));
        }
        if (s.collideWithMeshes) {
            TriangleBuffer = AllocateRecords<CollTriangle>(kGpuTriangleBufferRecords);
            TriangleScratch = AllocateRecords<uint16_t>(kGpuTriangleBufferRecords);
        }
        std::memcpy(ParticleSet->LodDistances, kLodDistances, sizeof kLodDistances);
    }
    Reset();
    if ((EffectFlags & kEffectPrewarmPending) != 0)
        ApplyPrewarm();
}

void CQBehaviourGPUParticleSystem::ReleaseResources()
{
    bdDestroyGpuParticles(ParticleSet);
    ParticleSet = nullptr;
    bkFree(TriangleBuffer, 1);
    bkFree(TriangleScratch, 1);
    TriangleBuffer = nullptr;
    TriangleScratch = nullptr;
    for (bdTexture*& texture : CollisionTextures) {
        if (texture != nullptr)
            bdReleaseTextureResource(reinterpret_cast<bkResource*>(texture));
        texture = nullptr;
    }
    if (SpawnPositions != nullptr)
        bdReleaseTextureResource(reinterpret_cast<bkResource*>(SpawnPositions));
    SpawnPositions = nullptr;
}

void CQBehaviourGPUParticleSystem::Reset()
{
    if (ParticleSet == nullptr)
        return;
    CQBehaviourEffect::Reset();
    const GpuParticleSettings& s = settings_;
    const bool actor = (GpuFlags & kActorVariant) != 0;
    const float hx = s.spawnBox[0] * 0.5f, hy = s.spawnBox[1] * 0.5f, hz = s.spawnBox[2] * 0.5f;
    void* surfaces[4] = {};
    void** slots[8] = {&surfaces[0], &surfaces[1], &surfaces[2], &surfaces[3]};
    int pitches[8] = {};
    bdLockGpuParticleSurfaces(ParticleSet, slots, pitches);
    int spawnWidth = 0, spawnHeight = 0, spawnPitch = 0, spawnFormat = 0;
    auto* spawn = SpawnPositions != nullptr
                      ? static_cast<uint8_t*>(bdLockTextureLevel(SpawnPositions, 0, &spawnWidth, &spawnHeight,
                                                                 &spawnPitch, &spawnFormat, 0))
                      : nullptr;
    const uint32_t width = ParticleSet->Width;
    const float du = 1.0f / float(width), dv = 1.0f / float(ParticleSet->Height);
    float u = du * 0.5f, v = dv * 0.5f;
    for (uint32_t k = 0; k < ParticleSet->Capacity; ++k) {
        float words[4][4];
        if (s.randomSpread) {
            words[0][0] = bkRandomSigned() * hx;
            words[0][1] = bkRandomSigned() * hy;
            words[0][2] = bkRandomSigned() * hz;
        } else {
            words[0][0] = (2.0f * u - 1.0f) * hx;
            words[0][1] = 0.0f;
            words[0][2] = (2.0f * v - 1.0f) * hz;
        }
        words[0][3] = bkRandomSigned() * s.initialSizeVariation + s.initialSize;
        const float life = bkRandomSigned() * s.particleLifeVariation + s.particleLife;
        words[1][0] = words[1][1] = words[1][2] = 0.0f;
        words[1][3] = life;
        if (actor) {
            Quaternion q{bkRandomSigned(), bkRandomSigned(), bkRandomSigned(), bkRandomSigned()};
            const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            if (length > 0.0f)
                q = {q.x / length, q.y / length, q.z / length, q.w / length};
            else
                q = {0.0f, 0.0f, 0.0f, 1.0f};
            words[2][0] = q.x;
            words[2][1] = q.y;
            words[2][2] = q.z;
            words[2][3] = q.w;
        } else {
            words[2][0] = bkRandomSigned() * s.initialRotationVariation + s.initialRotation;
            words[2][1] = GpuTurnSpeed(bkRandomSigned() * s.rotationSpeedVariation + s.rotationSpeed,
                                       s.minimumRotationSpeed);
            words[2][2] = bkRandomSigned();
            words[2][3] = bkRandomSigned();
        }
        words[3][0] = life;
        words[3][1] = float(k);
        words[3][2] = u;
        words[3][3] = v;
        const uint32_t x = k % width, y = k / width;
        for (int i = 0; i < 4; ++i) {
            if (surfaces[i] != nullptr)
                WriteHalves(static_cast<uint8_t*>(surfaces[i]) + size_t(y) * size_t(pitches[i]) + size_t(x) * 8,
                            words[i][0], words[i][1], words[i][2], words[i][3]);
        }
        if (spawn != nullptr && int(x) < spawnWidth && int(y) < spawnHeight)
            WriteHalves(spawn + size_t(y) * size_t(spawnPitch) + size_t(x) * 8, words[0][0], words[0][1],
                        words[0][2], words[0][3]);
        u += du;
        if (x + 1 == width) {
            u = du * 0.5f;
            v += dv;
        }
    }
    if (spawn != nullptr)
        bdUnlockTextureLevel(SpawnPositions, 0, 1, 0);
    bdUnlockGpuParticleSurfaces(ParticleSet, 1);
}

void CQBehaviourGPUParticleSystem::SetConstant(bdShader* shader, int record, float x, float y, float z, float w)
{
    bdSetShaderConstantValues(shader, ConstantRecords[record], x, y, z, w);
}

void CQBehaviourGPUParticleSystem::RunPass(bdShader*)
{
    bdRunGpuParticlePass(ParticleSet, 0, 1);
}

void CQBehaviourGPUParticleSystem::GravityPass(const Vector3& gravity)
{
    if (GravityShader == nullptr || ParticleSet == nullptr)
        return;
    bdSetPixelShaderRef(GravityShader, 0, 0);
    SetConstant(GravityShader, kGpuGravity, gravity.x, gravity.y, gravity.z, gravity.w);
    SetConstant(GravityShader, kGpuGravityDeltaT, timedelta);
    RunPass(GravityShader);
}

void CQBehaviourGPUParticleSystem::IntegratePass()
{
    if (IntegrateShader == nullptr || ParticleSet == nullptr)
        return;
    bdSetPixelShaderRef(IntegrateShader, 0, 0);
    SetConstant(IntegrateShader, kGpuIntegrateDeltaT, timedelta);
    SetConstant(IntegrateShader, kGpuAirResistance, settings_.airResistance * kAirResistanceScale);
    RunPass(IntegrateShader);
}

void CQBehaviourGPUParticleSystem::UpdatePass()
{
    if (UpdateShader == nullptr || ParticleSet == nullptr)
        return;
    bdSetPixelShaderRef(UpdateShader, 0, 0);
    SetConstant(UpdateShader, kGpuUpdateDeltaT, timedelta);
    SetConstant(UpdateShader, kGpuUpdateCustomParams, CustomParams[0], CustomParams[1], CustomParams[2],
                CustomParams[3]);
    SetConstant(UpdateShader, kGpuUpdateSpawnBox, settings_.spawnBox[0], settings_.spawnBox[1],
                settings_.spawnBox[2], settings_.spawnBox[3]);
    if (SpawnPositions != nullptr) {
        bdSetTextureStageState(kSpawnStage, kSamplerFilter, kFilterLinearNoMips, 0);
        bdSetTexture(kSpawnStage, SpawnPositions);
    }
    RunPass(UpdateShader);
    if (SpawnPositions != nullptr)
        bdSetTexture(kSpawnStage, nullptr);
}

void CQBehaviourGPUParticleSystem::ParticleCollisionPass()
{
    if (ParticleCollisionShader == nullptr || ParticleSet == nullptr)
        return;
    bdSetPixelShaderRef(ParticleCollisionShader, 0, 0);
    const float w = float(ParticleSet->Width), h = float(ParticleSet->Height);
    SetConstant(ParticleCollisionShader, kGpuParticleInvTexSize, 1.0f / w, 1.0f / h, w, h);
    SetConstant(ParticleCollisionShader, kGpuParticleRestitution, settings_.particleRestitution);
    SetConstant(ParticleCollisionShader, kGpuParticleRepelFactor, settings_.particleRepelFactor);
    RunPass(ParticleCollisionShader);
}

void CQBehaviourGPUParticleSystem::SortPasses(int32_t count)
{
    if (ParticleSet == nullptr)
        return;
    const uint32_t mask = bdGetGpuParticleSortMask();
    bool any = false;
    for (int j = 0; j < 4; ++j)
        any = any || (SortShaders[j] != nullptr && (mask & (1u << j)) != 0);
    // A designer count is not bounded: without a pass to run nothing is repeated, and the
    // repetitions stop at a limit far above any sort's need rather than stall the frame.
    if (!any)
        return;
    if (count > kMaxSortRepeats)
        count = kMaxSortRepeats;
    const float w = float(ParticleSet->Width), h = float(ParticleSet->Height);
    for (int32_t repeat = 0; repeat < count; ++repeat) {
        for (int j = 0; j < 4; ++j) {
            if (SortShaders[j] == nullptr || (mask & (1u << j)) == 0)
                continue;
            bdSetPixelShaderRef(SortShaders[j], 0, 0);
            SetConstant(SortShaders[j], kGpuSortInvTexSize0 + j, 1.0f / w, 1.0f / h, w, h);
            RunPass(SortShaders[j]);
        }
    }
}

void CQBehaviourGPUParticleSystem::CollisionPass()
{
    bdTexture* texture = CollisionTextures[CollisionIndex & 1];
    if (ParticleSet == nullptr || CollisionShader == nullptr || texture == nullptr || node == nullptr ||
        node->IsNone())
        return;
    auto* simulation = node->FindSimulation(1);
    SimWorld* world = simulation != nullptr && simulation->kind == kBehaviourKindSimulation
                          ? static_cast<BehaviourSimulationBase*>(simulation)->PhysicsWorld()
                          : nullptr;
    Simulation = simulation;
    if (world == nullptr)
        return;
    const Transform* t = node->TransformField();
    Matrix44 matrix = kMatrixIdentity;
    GpuCollisionSpace space;
    space.inverse = kMatrixIdentity;
    space.position = {0.0f, 0.0f, 0.0f, 1.0f};
    if (t != nullptr) {
        t->GetMatrixAndInverse(&matrix, &space.inverse);
        space.position = t->position;
    }
    const NodeBounds& bounds = node->Bounds();
    space.region = GpuCollisionRegion({bounds.min[0], bounds.min[1], bounds.min[2], 1.0f},
                                      {bounds.max[0], bounds.max[1], bounds.max[2], 1.0f}, matrix, space.position);

    bdSetPixelShaderRef(CollisionShader, 0, 0);
    SetConstant(CollisionShader, kGpuCollisionInvTexDim, 1.0f / float(CollisionTextureWidth),
                1.0f / float(CollisionTextureHeight), 0.0f, 0.0f);
    SetConstant(CollisionShader, kGpuCollisionRestitution, settings_.worldRestitution);
    SetConstant(CollisionShader, kGpuCollisionRepelFactor, settings_.worldRepelFactor);
    int width = 0, height = 0, pitch = 0, format = 0;
    auto* bits = static_cast<uint8_t*>(bdLockTextureLevel(texture, 0, &width, &height, &pitch, &format, 0));
    GpuTexelTarget target{bits, width, height, pitch};
    const GpuMeshQuery meshes{settings_.collideWithMeshes, settings_.maxMeshSize, TriangleBuffer, TriangleScratch};
    LastCounts = GpuGatherCollisions(world, space, meshes, bits != nullptr ? &target : nullptr);
    SetConstant(CollisionShader, kGpuNoofSpheres, float(LastCounts.spheres));
    SetConstant(CollisionShader, kGpuNoofAABoxes, float(LastCounts.aaBoxes));
    SetConstant(CollisionShader, kGpuNoofPlanes, float(LastCounts.planes));
    SetConstant(CollisionShader, kGpuNoofBoxes, float(LastCounts.boxes));
    SetConstant(CollisionShader, kGpuNoofTriangles, float(LastCounts.triangles));
    if (bits != nullptr)
        bdUnlockTextureLevel(texture, 0, 1, 0);
    bdSetTextureStageState(kCollisionStage, kSamplerFilter, kFilterLinearNoMips, 0);
    bdSetTexture(kCollisionStage, texture);
    RunPass(CollisionShader);
    bdSetTexture(kCollisionStage, nullptr);
    CollisionIndex = 1 - (CollisionIndex & 1);
}

void CQBehaviourGPUParticleSystem::OnSectorUpdate()
{
    if (ParticleSet == nullptr)
        return;
    const bool sceneOpen = bdInScene() != 0;
    if (sceneOpen)
        bdEndFrame();
    bdSetRenderState(kRsCullMode, 0, 0);
    CQBehaviourEffect::OnSectorUpdate();
    GravityPass(settings_.gravity);
    IntegratePass();
    UpdatePass();
    ParticleCollisionPass();
    if (settings_.sortParticles)
        SortPasses(settings_.sortPasses);
    CollisionPass();
    bdEndGpuParticlePasses(ParticleSet);
    for (int stage = 0; stage < kPassStages; ++stage)
        bdSetTexture(stage, nullptr);
    if (sceneOpen)
        bdBeginFrame();
}

void CQBehaviourGPUParticleSystem::DrawStage2(void*)
{
    if (ParticleSet == nullptr || node == nullptr || node->IsNone())
        return;
    const bool plain = node->ApplyRenderStateOverride() == 0;
    const bool actor = (GpuFlags & kActorVariant) != 0;
    const Transform* t = node->TransformField();
    if (!actor) {
        auto* resource = settings_.texture.handle;
        bdTexture* texture =
            resource != nullptr && resource->IsBound() ? static_cast<bdTexture*>(resource->GetData()) : nullptr;
        bdSetTexture(0, texture);
        if (texture != nullptr)
            bdSetTextureFrameByTime(texture, int(Timer * kMilliseconds));
        if (plain) {
            bdSetRenderState(kRsLighting, 0, 0);
            bdSetRenderState(kRsAlphaBlend, 1, 0);
            bdSetRenderState(kRsDepthWrite, 0, 0);
            bdSetRenderState(kRsCullMode, 0, 0);
        }
        if (settings_.groundFadeWorldSpace) {
            const float height = t != nullptr ? t->position.y : 0.0f;
            ParticleSet->GroundFadeTop = settings_.groundFadeStart - height;
            ParticleSet->GroundFadeBottom =
                GpuGroundFadeBottom(ParticleSet->GroundFadeTop, settings_.groundFadeEnd - height);
        }
    }
    bdSetRenderMode(kRenderMode3D, 0);
    Matrix44 matrix = kMatrixIdentity;
    if (t != nullptr)
        t->GetRigidMatrix(&matrix);
    bdSetObjectMatrix(matrix);
    auto* material = actor ? static_cast<bdMaterial*>(BoundData(settings_.meshRenderMaterial)) : nullptr;
    if (material != nullptr) {
        bdBeginMaterial(material, nullptr, 0);
        bdBeginMaterialPassDefault(material, 0, nullptr, 0);
    }
    bdRenderGpuParticles(ParticleSet);
    if (material != nullptr) {
        bdEndMaterialPass(nullptr, material, 0);
        bdEndMaterial(material, nullptr, 1, 0);
    }
    if (!actor && plain) {
        bdSetRenderState(kRsDepthWrite, 1, 0);
        bdSetRenderState(kRsBlendMode, 0, 0);
    }
}

void CQBehaviourGPUParticleSystem::ApplyPrewarm()
{
    if (ParticleSet == nullptr) {
        EffectFlags |= kEffectPrewarmPending;
        return;
    }
    const int32_t fromTime = WholeCount(PrewarmTime * kPrewarmStepsPerSecond);
    if (fromTime > PrewarmSteps)
        PrewarmSteps = fromTime;
    if (PrewarmTime != 0.0f)
        Prewarm();
    EffectFlags &= ~kEffectPrewarmPending;
}
