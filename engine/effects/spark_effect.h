#pragma once
// Bursts of sparks thrown from a world node: a fixed pool released in groups at an interval,
// each spark flying under gravity with damping for its life and drawn as a streak through its
// recent positions on screen, widening with its size and fading at the end of its life. The
// trail points are projected when they are made, so drawing only offsets them.

#include "engine/effects/effect_behaviour.h"
#include "engine/registry/value_layout.h"
#include "maths/maths_types.h"

#include <cstdint>

struct SimParticle;
struct SimSystemRecord;

// Spark flags.
constexpr uint32_t kSparkAnyAlive = 0x04;
// Trail lengths: the texture step divides by the length less 2, and the ring's indices are bytes
// compared as signed.
constexpr int32_t kShortestSparkTrail = 3;
constexpr int32_t kLongestSparkTrail = 128;

// A trail point: screen x and y, depth, and the screen radius of a unit sphere there.
struct SparkTrailPoint {
    float x, y, z, unitRadius;
};

struct Spark {
    Vector3 Position;  // w 1
    Vector3 Velocity;
    float Life;
    float InitialLife;
    float Size;
    uint8_t TrailHead;
    uint8_t TrailTail;
    SimParticle* PhysicsParticle;
    SparkTrailPoint* Trail;
};

// The designer values of DefaultSparkEffect.
struct SparkSettings {
    int32_t noofSparks = 0;
    int32_t sparkLength = 0;
    AssetValue texture = {0, nullptr, 0};
    uint8_t colour[4] = {127, 127, 127, 127};
    int32_t alphaBlendMode = 0;
    float releaseTime = 0.0f;
    int32_t releaseNumber = 0;
    float speedVar = 0.0f;
    float speed = 0.0f;
    Vector3 gravity = {0.0f, 0.0f, 0.0f, 1.0f};
    float life = 0.0f;
    float lifeVar = 0.0f;
    float size = 0.0f;
    float sizeSpread = 0.0f;
    bool usePhysics = false;
    bool evenSpread = false;
    float spreadX = 0.0f;
    float spreadY = 0.0f;
    float minStartDistance = 0.0f;
    float maxStartDistance = 0.0f;
    bool useNodeVelocity = false;
    float damping = 0.0f;
    float fade = 0.0f;
};
SparkSettings ReadSparkSettings(CQEntityClass* data);

// The 36-byte vertex of the world's dynamic vertices.
struct SparkVertex {
    float x, y, z;
    float unused[3];
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(SparkVertex) == 36);

class CQBehaviourSparkEffect : public CQBehaviourEffect {
public:
    static constexpr char kClassName[] = "CQBehaviourSparkEffect";

    explicit CQBehaviourSparkEffect(CQWorldNode* node);
    ~CQBehaviourSparkEffect() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    // At stage 0 the physics pool leaves its world and is destroyed.
    void OnStageReset(int stage) override;
    void Reset() override;
    void OnSectorUpdate() override;
    void DrawStage2(void* view) override;

    // The streaks of every live spark into `out` (room vertices) as one strip with alpha-0
    // joints between sparks; points off the depth range or far off the screen are skipped.
    uint32_t WriteStreaks(SparkVertex* out, uint32_t room, float screenWidth, float screenHeight) const;

    SimSystemRecord* PhysicsSystem = nullptr;
    uint32_t SparkFlags = 0;
    int32_t TrailLength = 0;
    int32_t SparkCount = 0;
    Spark* Sparks = nullptr;
    Vector3 PreviousEmitterPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    float ReleaseTimer = 0.0f;

private:
    Vector3 NodePosition() const;
    void PushTrailPoint(Spark& spark, int index) const;
};
