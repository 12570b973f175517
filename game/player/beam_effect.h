#pragma once
// The beam effect a spent or shielding gauge starts: a small particle system of its own drawn
// as quads in the play plane. In flight (variants 0 and 2) up to 32 sprites ride a ring round
// the player, fall into it and stream towards the nearest attach point; when a gauge absorbs a
// hit (variants 1 and 3) 24 or 12 sprites burst outward, spin, fall under a share of the
// player's gravity and fade.

#include "engine/effects/effect_behaviour.h"
#include "engine/effects/single_trail.h"
#include "maths/maths_types.h"

#include <cstdint>

class CWendralPlayer;
struct bdTexture;

constexpr int32_t kBeamParticleRoom = 32;
constexpr int32_t kBeamVariantNone = 4;
constexpr uint32_t kBeamStagingVertices = 6 * kBeamParticleRoom;  // 192

// One particle: flight variants use the ring and radial offsets, the phase clock and the end
// point; burst variants the texture cell, velocity, life, angle and spin.
struct BeamParticle {
    float x, y;
    float u, v;
    float ringX, ringY;
    float extraX, extraY;
    float clock;
    float endPoint;
    int32_t active;
    float unused;
    float vx, vy;
    float life;
    float angle;
    float spin;
};
static_assert(sizeof(BeamParticle) == 17 * 4);

// The variant's particle count (0 for none).
int32_t BeamParticleCount(int32_t variant);
// Fills the variant's particles round the player's position from the shared random seed, in
// the draws' written order; the count.
int32_t FillBeamParticles(int32_t variant, float px, float py, BeamParticle* out);
// One frame of the flight particles towards the target; the particles still live.
int32_t StepFlightParticles(BeamParticle* particles, int32_t count, float dt, float px, float py, float tx,
                            float ty);
// One frame of the burst particles under the share of the gravity; the particles still live.
int32_t StepBurstParticles(BeamParticle* particles, int32_t count, float dt, float share, const Vector4& gravity);
// The variant's quads of the active particles, six vertices each, never more than `room`;
// the vertices written.
uint32_t WriteBeamQuads(int32_t variant, const BeamParticle* particles, int32_t count, TrailVertex* out,
                        uint32_t room);

class CWendralBeamEffect : public CQBehaviourEffect {
public:
    static constexpr char kClassName[] = "CWendralBeamEffect";

    explicit CWendralBeamEffect(CQWorldNode* node);
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    void Reset() override;
    void OnSectorUpdate() override;
    void DrawStage2(void* view) override;

    // Variants 0 and 2: nothing without a player or a nearest attach point.
    void StartFlight(CWendralPlayer* starter, int32_t flightVariant);
    // Variants 1 and 3: posts "OnBeamCollisionFx" with the player's node.
    void StartBurst(CWendralPlayer* starter, int32_t burstVariant);
    // The variant's texture from the designer data, null while it is not loaded.
    bdTexture* VariantTexture() const;

    int32_t variant = kBeamVariantNone;
    CWendralPlayer* player = nullptr;
    int32_t particleCount = 0;
    int32_t liveCount = 0;
    BeamParticle particles[kBeamParticleRoom] = {};
    float targetX = 0.0f;
    float targetY = 0.0f;
    TrailVertex staging[kBeamStagingVertices] = {};

private:
    void Begin(CWendralPlayer* starter, int32_t startedVariant);
};
