#pragma once
// One electric bolt between two nodes: a camera-facing ribbon through a row of points from a
// start node to an end node, waving over time, jittered each frame, with a width that changes
// from start to middle to end.

#include "engine/effects/effect_behaviour.h"
#include "engine/registry/value_layout.h"
#include "maths/maths_types.h"

#include <cstdint>

class Transform;

// The designer values of DefaultSingleElectricityEffect.
struct ElectricitySettings {
    uint8_t colour[4] = {127, 127, 127, 127};
    int32_t numberOfSegments = 5;
    AssetValue texture = {0, nullptr, 0};
    int32_t alphaBlendMode = 0;
    float startWidth = 20.0f;
    float middleWidth = 20.0f;
    float endWidth = 20.0f;
    float arcWaveLength = 2.0f;
    float arcAmplitude = 50.0f;
    float arcTime = 3.0f;
    float flicker = 5.0f;
    bool fixedEnds = false;
    NodeValue startNode = {0, 0, nullptr};
    NodeValue endNode = {0, 0, nullptr};
};
ElectricitySettings ReadElectricitySettings(CQEntityClass* data);

// The 36-byte vertex of the world's dynamic vertices.
struct BoltVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(BoltVertex) == 36);

class CQBehaviourElectricityEffect : public CQBehaviourEffect {
public:
    static constexpr char kClassName[] = "CQBehaviourElectricityEffect";

    explicit CQBehaviourElectricityEffect(CQWorldNode* node);
    ~CQBehaviourElectricityEffect() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    bool GetLocalBounds(float* box, float* radius) override;
    void OnSectorUpdate() override;
    void DrawStage2(void* view) override;

    // Writes the 2 x PointCount vertices of the ribbon seen along `forward`; 0 without a bolt.
    uint32_t WriteRibbon(const Vector3& forward, bool textured, BoltVertex* out) const;

    Vector3* Offsets = nullptr;
    Transform* StartTransform = nullptr;
    Transform* EndTransform = nullptr;
    float* Widths = nullptr;
    int32_t PointCount = 0;

private:
    void TakeEnd(Transform** end, const NodeValue& value, bool atLoad);
};
