#pragma once
// A particle system simulated on the graphics card: one GPU particle set (display/draw/
// gpu_particles.h) whose state the designer's pixel shaders step each frame (gravity,
// integration, update, particle collision, sorting, collision with the bodies around the
// emitter), two small collision textures that alternate by step, and an optional texture of
// spawn positions. The behaviour is also a run-time resource handle: registering it makes the
// resource manager fix it up once its designer data and assets are bound, and the fix-up is
// where the shaders are fetched and the GPU data made.

#include "display/shaders/shader_constants.h"
#include "engine/effects/effect_behaviour.h"
#include "engine/effects/gpu_particle_collision.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"

#include <cstdint>

struct bdGpuParticles;
struct bdTexture;
struct bdShader;
struct CollTriangle;
class CQBehaviourGPUParticleSystem;

// The 22 constant records, by the shader each belongs to.
enum GpuConstantRecord : int {
    kGpuGravityDeltaT = 0,
    kGpuGravity = 1,
    kGpuIntegrateDeltaT = 2,
    kGpuAirResistance = 3,
    kGpuUpdateCustomParams = 4,
    kGpuUpdateDeltaT = 5,
    kGpuUpdateSpawnBox = 6,
    kGpuParticleInvTexSize = 7,
    kGpuParticleRestitution = 8,
    kGpuParticleRepelFactor = 9,
    kGpuCollisionInvTexDim = 10,
    kGpuCollisionRestitution = 11,
    kGpuCollisionRepelFactor = 12,
    kGpuNoofSpheres = 13,
    kGpuNoofAABoxes = 14,
    kGpuNoofPlanes = 15,
    kGpuNoofBoxes = 16,
    kGpuNoofTriangles = 17,
    kGpuSortInvTexSize0 = 18,
    kGpuConstantRecords = 22,
};

// The designer values as read from the instance (the base class's, the sprite class's and the
// actor class's fields; a class without a field keeps the default).
struct GpuParticleSettings {
    int32_t noofParticles = 1024;
    float initialSize = 20.0f;
    float initialSizeVariation = 5.0f;
    float sizeDelta = 0.0f;
    float particleLife = 5.0f;
    float particleLifeVariation = 1.0f;
    float spawnBox[6] = {100.0f, 100.0f, 100.0f, 1.0f, 0.0f, 0.0f};
    bool randomSpread = true;
    bool applyGravity = true;
    Vector3 gravity = {0.0f, -980.0f, 0.0f, 1.0f};
    AssetValue gravityShader{};
    AssetValue integrateShader{};
    float airResistance = 1.0f;
    AssetValue collideWorldShader{};
    bool collideWithMeshes = false;
    int32_t maxMeshSize = 300;
    float worldRestitution = 0.1f;
    float worldRepelFactor = 4.0f;
    AssetValue collideParticlesShader{};
    float particleRestitution = 0.1f;
    float particleRepelFactor = 0.4f;
    bool sortParticles = false;
    int32_t sortPasses = 4;
    AssetValue sortShaders[4]{};
    AssetValue updateShader{};
    bool useSpawnPositions = true;
    float customParameters[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The sprite class.
    float initialRotation = 0.0f;
    float initialRotationVariation = 180.0f;
    float rotationSpeed = 0.0f;
    float rotationSpeedVariation = 1.0f;
    float minimumRotationSpeed = 0.0f;
    AssetValue texture{};
    int32_t textureFramesX = 1;
    int32_t textureFramesY = 1;
    AssetValue spriteRenderMaterial{};
    uint8_t startColour[4] = {127, 127, 127, 75};
    uint8_t endColour[4] = {127, 127, 127, 25};
    float particleFadeIn = 0.5f;
    float particleFadeOut = 0.5f;
    float renderScale = 1.0f;
    float maxSizeOnScreen = 1000.0f;
    float minCameraDistance = 10.0f;
    float groundFadeStart = -9000.0f;
    float groundFadeEnd = -10000.0f;
    bool groundFadeWorldSpace = false;
    float fadeVelocity = -1.0f;
    // The actor class.
    AssetValue meshRenderMaterial{};
};

GpuParticleSettings ReadGpuParticleSettings(CQEntityClass* data);

// A drawn turn speed held to at least the minimum magnitude: the minimum with the value's sign,
// plus when the value is positive, minus otherwise (0 gives minus).
float GpuTurnSpeed(float drawn, float minimum);
// The ground fade's bottom as drawn: raised by 100 when it equals the top (the shader divides by
// their difference).
float GpuGroundFadeBottom(float top, float bottom);

// The behaviour's resource handle: its fix-up and unload are the behaviour's. It is a member of
// the behaviour and holds a reference of its own, so the manager's releases never delete it.
class GpuParticleHandle : public CQResource {
public:
    explicit GpuParticleHandle(CQBehaviourGPUParticleSystem* owner);
    int Fixup(Package* package) override;
    void Unload() override;

    CQBehaviourGPUParticleSystem* owner;
};

class CQBehaviourGPUParticleSystem : public CQBehaviourEffect {
public:
    static constexpr char kClassName[] = "CQBehaviourGPUParticleSystem";
    static constexpr uint32_t kActorVariant = 0x1;

    explicit CQBehaviourGPUParticleSystem(CQWorldNode* node);
    ~CQBehaviourGPUParticleSystem() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void Deactivate() override;
    void OnStageReset(int stage) override;
    void Reset() override;
    void OnSectorUpdate() override;
    // Draws the particles (the blended pass).
    void DrawStage2(void* view) override;
    void ApplyPrewarm() override;

    virtual void UpdatePass();
    virtual void GravityPass(const Vector3& gravity);
    virtual void IntegratePass();
    virtual void SortPasses(int32_t count);
    virtual void ParticleCollisionPass();
    virtual void CollisionPass();
    virtual void CreateResources();
    virtual void ReleaseResources();

    // The handle's fix-up and unload.
    int FixupResources(Package* package);
    void UnloadResources();
    // Looks up the constant records of every shader present.
    void FindConstantRecords();

    GpuParticleHandle Handle;
    CQEntityClass* Settings = nullptr;
    uint32_t GpuFlags = 0;
    bdGpuParticles* ParticleSet = nullptr;
    bdTexture* SpawnPositions = nullptr;
    bdTexture* CollisionTextures[2] = {};
    CQBehaviour* Simulation = nullptr;
    CollTriangle* TriangleBuffer = nullptr;
    uint16_t* TriangleScratch = nullptr;
    bdShader* GravityShader = nullptr;
    bdShader* IntegrateShader = nullptr;
    bdShader* ParticleCollisionShader = nullptr;
    bdShader* CollisionShader = nullptr;
    bdShader* SortShaders[4] = {};
    bdShader* UpdateShader = nullptr;
    uint16_t CollisionTextureWidth = 64;
    uint16_t CollisionTextureHeight = 64;
    uint32_t CollisionIndex = 0;
    bdShaderConstantHandle ConstantRecords[kGpuConstantRecords] = {};
    float CustomParams[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // What the last collision pass gathered (for the counts' constants).
    GpuCollisionCounts LastCounts = {};

private:
    GpuParticleSettings settings_;
    void SetConstant(bdShader* shader, int record, float x, float y = 0.0f, float z = 0.0f, float w = 0.0f);
    void RunPass(bdShader* shader);
};
