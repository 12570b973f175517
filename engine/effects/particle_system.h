#pragma once
// The CPU particle emitter: an effect that emits camera-facing particles from its node, ages and
// moves them every frame (gravity, damping, an optional floor with bounce) and keeps them packed
// at the front of one array. Its parameters are read afresh every frame from its current
// designer data, so blended designer data changes a running system.

#include "engine/effects/effect_behaviour.h"
#include "engine/effects/frame_animation.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"
#include "maths/maths_types.h"
#include "platform/kernel/base/sort.h"

#include <cstdint>

class CQBehaviourParticleSystem;
struct SimParticle;
struct SimSystemRecord;
struct ParticleRecord;
struct bdMaterial;
struct bdVertexBuffer;

// Particle flags.
constexpr uint32_t kParticlesFrozen = 0x01;
constexpr uint32_t kParticlesConstantColour = 0x02;
constexpr uint32_t kParticlesAlive = 0x08;
constexpr uint32_t kParticlesRotating = 0x10;
constexpr uint32_t kParticlesNoSort = 0x40;
constexpr uint32_t kParticlesFullBounds = 0x80;

// Particle state: set at birth.
constexpr uint8_t kParticleBorn = 0x02;

using ParticleCallback = void (*)(CQBehaviourParticleSystem* system, ParticleRecord* particle, uintptr_t user);

struct ParticleRecord {
    Vector3 position;  // local to the node or in world space, w 1
    Vector3 velocity;  // units a second
    float halfSize;
    float sizeRate;       // a second
    float rotation;       // radians
    float rotationSpeed;  // radians a second
    float life;           // seconds left
    float initialLife;
    uint8_t frame;
    uint8_t startFrame;
    uint8_t animation;
    uint8_t state;
    SimParticle* physicsParticle;  // the particle's body in the physics system, or none
};

// The designer values of a particle system (DefaultParticleSystem and the classes derived from
// it), read from its current data by the catalogue's keys.
struct ParticleSettings {
    AssetValue texture = {0, nullptr, 0};
    AssetValue material = {0, nullptr, 0};
    uint8_t textureFramesX = 1;
    uint8_t textureFramesY = 1;
    bool randomFirstFrame = false;
    bool useTextureFps = false;
    float textureFps = 30.0f;
    int32_t noofAnimations = 1;
    bool randomAnimation = false;
    int32_t animationNumber = 0;
    int32_t alphaBlendMode = 0;
    uint8_t startColour[4] = {127, 127, 127, 127};
    uint8_t endColour[4] = {127, 127, 127, 127};
    int32_t noofParticles = 0;
    bool localSpace = false;
    int32_t orientation = 0;
    int32_t sortParticles = 0;
    bool tieToSectorPackage = false;
    float life = 0.0f;
    float lifeVariation = 0.0f;
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
    float releaseTime = 0.0f;
    int32_t releaseNumber = 0;
    float fullRateDistance = 0.0f;
    float zeroRateDistance = 0.0f;
    float releaseDelay = 0.0f;
    float speed = 0.0f;
    float speedVariation = 0.0f;
    bool useNodeVelocity = false;
    float damping = 0.0f;
    float spreadAngleX = 0.0f;
    float spreadAngleY = 0.0f;
    bool evenSpread = false;
    float minStartDistance = 0.0f;
    float maxStartDistance = 0.0f;
    bool applyGravity = false;
    Vector3 gravity = {0.0f, 0.0f, 0.0f, 1.0f};
    bool localGravity = false;
    float initialSize = 0.0f;
    float initialSizeVariation = 0.0f;
    float sizeDelta = 0.0f;
    float initialRotation = 0.0f;
    float initialRotationVariation = 0.0f;
    float rotationSpeed = 0.0f;
    float rotationSpeedVariation = 0.0f;
    float minimumRotationSpeed = 0.0f;
    float effectScale = 1.0f;
    bool collideWithFloor = false;
    float floorCoefficient = 0.0f;
    float floorHeight = 0.0f;
    bool usePhysics = false;
};

// The settings held by an instance of a particle class; the fields of a class without them keep
// their zero values.
ParticleSettings ReadParticleSettings(CQEntityClass* data);
// The same, read into `out`.
void ReadParticleSettings(CQEntityClass* data, ParticleSettings* out);

// The emission rate at a camera distance: 1 nearer than the full-rate distance, 0 from the
// zero-rate distance on, falling in a line between.
float ParticleRateFactor(float distance, float fullRateDistance, float zeroRateDistance);

class CQBehaviourParticleSystem : public CQBehaviourEffect {
public:
    static constexpr char kClassName[] = "CQBehaviourParticleSystem";

    explicit CQBehaviourParticleSystem(CQWorldNode* node);
    ~CQBehaviourParticleSystem() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    int Notify(CQMode_World* world, int stage) override;
    // The texture's binding sets the frame grid up; its going clears it.
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void Deactivate() override;
    void OnStageReset(int stage) override;
    void CopySettings(CQBehaviour* source) override;
    void Reset() override;
    bool GetLocalBounds(float* box, float* radius) override;
    void OnNodeMoved() override;
    void OnSectorUpdate() override;
    // Draws the live particles (the world's dynamic vertices, as camera-facing quads).
    void DrawStage2(void* view) override;
    // Refills the system's own vertex buffer (systems drawn with a material).
    void OnSectorRefresh() override;
    void ApplyPrewarm() override;

    // Draws the system's own vertex buffer through `material`, refilling it first when the
    // display marks it changed.
    void DrawWithMaterial(bdMaterial* material);
    // The buffer writer into VertexBuffer; FilledCount the vertices written.
    void FillVertexBuffer();

    // Adds one particle (set up as an emission's first when asked), or null when full.
    virtual ParticleRecord* EmitParticle(bool initialise);
    // Copies the record at `last` over the one at `index`.
    virtual void RemoveParticle(int32_t index, int32_t last);
    virtual void CreateParticles();
    virtual void ReleaseParticles();

    // Storage tied to the sector's package: whether a request is waiting on it or holds it.
    bool HasStorageRequest() const { return storageRequest_.owner != nullptr; }
    // The current settings (read at the start of each update).
    const ParticleSettings& Settings() const { return settings_; }

    int32_t MaxParticles = 0;
    SimSystemRecord* PhysicsParticles = nullptr;
    uint32_t ParticleFlags = 0;
    FrameAnimationState FrameAnimation;
    int32_t Capacity = 0;
    int32_t LiveCount = 0;
    ParticleRecord* Particles = nullptr;
    Vector3 PreviousEmitterPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    float EmissionTimer = 0.0f;
    ParticleCallback ParticleBounceCallback = nullptr;
    uintptr_t ParticleBounceUser = 0;
    ParticleCallback ParticleBornCallback = nullptr;
    uintptr_t ParticleBornUser = 0;
    ParticleCallback ParticleDiedCallback = nullptr;
    uintptr_t ParticleDiedUser = 0;
    int32_t GridColumns = 0;
    float GridStepU = 0.0f;
    float GridStepV = 0.0f;
    // Systems with a material: 4 vertices a particle of vertex kind 51, and how many are filled.
    bdVertexBuffer* VertexBuffer = nullptr;
    uint32_t FilledCount = 0;

protected:
    // One particle of an emission: `index` counts them from 0, `remaining` of `total` are left.
    ParticleRecord* Emit(int32_t index, float remaining, float total, bool fixedStartDistance);
    // Ages and moves every live particle by dt with gravity g.
    void AgeAndMove(float dt, const Vector3& gravity);
    Vector3 NodePosition() const;
    Quaternion NodeRotation() const;

    ParticleSettings settings_;

private:
    static void OnTextureEvent(int event, CQResource* handle, CQResource* other, uintptr_t user);
    // The sector package's storage: made when the package is there, let go when it goes.
    static void OnStorageEvent(int event, CQResource* handle, CQResource* other, uintptr_t user);
    // Asks for the storage resource of the node's sector's package; false when it cannot be
    // asked for (no resource manager, no sector), and the storage is then made at once.
    bool RequestStorage();
    void CancelStorage();
    void CreateVertexBuffer();
    void ReleaseVertexBuffer();
    // The camera's up and right rows (in node space for particles that live there) and its place.
    void CameraAxes(Vector3* up, Vector3* right, Vector3* eye) const;
    // The node's rigid matrix for particles that live in node space, else the identity.
    void SetParticleObjectMatrix() const;
    // The texture bound with its frame for the timer; null when it is not bound.
    void* BindParticleTexture() const;
    // Cull, depth write, lighting and blending unless the node sets its own.
    void SetParticleStates(int lighting) const;

    // The drawing order's pairs, made with the particles so that drawing allocates nothing.
    SortPair* sortPairs_ = nullptr;
    ResourceCallback textureCallback_ = {};
    ResourceCallback storageRequest_ = {};
    CQResource* textureHandle_ = nullptr;
};
