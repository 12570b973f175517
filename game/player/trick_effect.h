#pragma once
// Shows a performed trick: the trick's recorded path is resampled into points 48 units apart,
// and each point's spinning square pulses once in turn, from the oldest end of the path to
// the newest.

#include "engine/effects/effect_behaviour.h"
#include "engine/effects/single_trail.h"

#include <cstdint>

class CTrick;
class CWendralPlayer;
struct PlayerTrailSample;
struct bdTexture;

constexpr int32_t kTrickEffectPoints = 200;
constexpr float kTrickEffectSpacing = 48.0f;
constexpr float kTrickEffectRestScale = 0.75f;
constexpr float kTrickEffectPeakScale = 2.5f;
constexpr float kTrickEffectPulseHalf = 0.1f;
constexpr float kTrickEffectBounds = 3000.0f;

struct TrickEffectPoint {
    float x, y;
    float startX, startY;
    int32_t alive;
    float age;
    float delay;  // the share of the duration before the point pulses
    float scale;
};
static_assert(sizeof(TrickEffectPoint) == 32);

// The points of a recorded path (indices into the player's position history of
// kPlayerTrailSamples), newest first; the count.
int32_t ResampleTrickPath(const int16_t* path, int32_t pathCount, const PlayerTrailSample* history,
                          TrickEffectPoint* out, int32_t room);
// One frame of the points' pulses over the duration; the points still alive.
int32_t StepTrickPoints(TrickEffectPoint* points, int32_t count, float dt, float duration);
// Writes a pass's squares (pass 0 the sprite, pass 1 its glow) at the spin angle; the vertices
// written, six a point, never more than `room`.
uint32_t WriteTrickSquares(const TrickEffectPoint* points, int32_t count, int pass, float angle, float size,
                           TrailVertex* out, uint32_t room);

// The sprite of a player's trick effect: the first texture among the assets of the designer
// record on the node its look names by `m_GuiResource`; null without one, or while it is not
// loaded.
bdTexture* TrickSpriteOf(const CWendralPlayer* player);

class CTrickEffect : public CQBehaviourEffect {
public:
    static constexpr char kClassName[] = "CTrickEffect";

    explicit CTrickEffect(CQWorldNode* node);
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    void Reset() override;
    void OnSectorUpdate() override;
    void DrawStage2(void* view) override;

    // The trick's path becomes the points; the effect starts with its player's sprite. A node
    // placed while shown restarts it when it prewarms on placing (the effect base's hook).
    void Start(CTrick* trick);
    float Duration() const;
    float SpriteSize() const;

    int32_t pointCount = 0;
    int32_t liveCount = 0;
    TrickEffectPoint points[kTrickEffectPoints] = {};
    CWendralPlayer* player = nullptr;
    bdTexture* sprite = nullptr;
    float effectTime = 0.0f;
};
