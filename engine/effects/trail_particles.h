#pragma once
// A particle system whose particles each pull a trailing point behind them, smoothed alike at
// any frame rate, and draw a textured ribbon from the particle to its trailing point besides the
// particle quad.

#include "engine/effects/frame_animation.h"
#include "engine/effects/particle_draw.h"
#include "engine/effects/particle_system.h"

#include <cstdint>

struct TrailPointRecord {
    float x, y, z;
    uint8_t unused;
    uint8_t frame;
    uint8_t startFrame;
    uint8_t animation;
};
static_assert(sizeof(TrailPointRecord) == 16);

// The trail values of DefaultTrailParticleSystem.
struct TrailParticleSettings {
    AssetValue texture = {0, nullptr, 0};
    uint8_t framesX = 1;
    uint8_t framesY = 1;
    bool randomFirstFrame = false;
    bool useTextureFps = false;
    float textureFps = 30.0f;
    int32_t noofAnimations = 1;
    bool randomAnimation = false;
    int32_t animationNumber = 0;
    float followFactor = 0.0f;
    float width = 0.0f;
};
TrailParticleSettings ReadTrailParticleSettings(CQEntityClass* data);

class CQBehaviourTrailParticleSystem : public CQBehaviourParticleSystem {
public:
    static constexpr char kClassName[] = "CQBehaviourTrailParticleSystem";

    explicit CQBehaviourTrailParticleSystem(CQWorldNode* node);
    ~CQBehaviourTrailParticleSystem() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnSectorUpdate() override;
    void DrawStage2(void* view) override;
    void RemoveParticle(int32_t index, int32_t last) override;
    void CreateParticles() override;
    void ReleaseParticles() override;

    // The ribbons of the live particles seen along `forward`, in array order while four
    // vertices of room remain; the count written.
    uint32_t WriteRibbons(const Vector3& forward, ParticleVertex* out, uint32_t room) const;

    TrailPointRecord* TrailPoints = nullptr;
    FrameAnimationState TrailFrameAnimation;
};
