#pragma once
// One ribbon that follows its node: at a fixed interval it drops a segment at the node's
// position; each segment lives for a while, drifts with its own velocity, grows and fades, and
// the live segments are drawn oldest to newest as a camera-facing strip.

#include "engine/effects/effect_behaviour.h"
#include "engine/registry/value_layout.h"
#include "maths/maths_types.h"

#include <cstdint>

struct TrailSegment {
    Vector3 position;  // w 1
    Vector3 velocity;
    float Life;  // seconds left; 0 or less: dead
    float Width;
};

// The designer values of DefaultSingleTrailEffect.
struct SingleTrailSettings {
    uint8_t colour[4] = {127, 127, 127, 127};
    AssetValue texture = {0, nullptr, 0};
    float wrapU = 1.0f;
    float wrapV = 1.0f;
    int32_t alphaBlend = 0;
    float width = 30.0f;
    float widthDelta = 0.0f;
    float segmentTime = 0.1f;
    float life = 3.0f;
    float fadeOut = 1.0f;
    Vector3 acceleration = {0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 randomVelocity = {0.0f, 0.0f, 0.0f, 1.0f};
    bool useNodeVelocity = false;
};
SingleTrailSettings ReadSingleTrailSettings(CQEntityClass* data);

// The ring's size for a life and a segment time, worked out in single precision; 1 when the
// segment time is none (such a trail emits nothing).
int32_t SingleTrailRingSize(float life, float segmentTime);

// The 36-byte vertex the trail writes into the world's dynamic vertices.
struct TrailVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(TrailVertex) == 36);

class CQBehaviourSingleTrailEffect : public CQBehaviourEffect {
public:
    static constexpr char kClassName[] = "CQBehaviourSingleTrailEffect";

    explicit CQBehaviourSingleTrailEffect(CQWorldNode* node);
    ~CQBehaviourSingleTrailEffect() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    void Reset() override;
    void OnSectorUpdate() override;
    void DrawStage2(void* view) override;

    // Writes the strip seen along `forward` into `out` (room vertices); the count written.
    uint32_t WriteStrip(const Vector3& forward, TrailVertex* out, uint32_t room) const;

    uint32_t RandomVelocity = 0;
    int32_t SegmentCount = 0;
    int32_t Head = 0;
    TrailSegment* Segments = nullptr;
    float EmitTimer = 0.0f;

private:
    Vector3 NodePosition() const;
    TrailSegment& At(int32_t index) const;
};
