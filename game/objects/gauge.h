#pragma once
// The gauge: a prop that keeps one number about the level's players (the best, the lowest or
// the sum of their scores, pickups or pickup chains, or a count of tricks up to a maximum) and
// brings its bar overlay to life when the level starts.

#include "game/world/game_behaviours.h"
#include "game/world/game_events.h"

#include <cstdint>

namespace korvex::overlay {
class BehaviourOverlay;
} // namespace korvex::overlay

constexpr char kGaugeClass[] = "Gauge";
constexpr uint32_t kGaugeMeasureKey = 0x0c7b821b;
constexpr uint32_t kGaugeMaximumKey = 0x6d76d26c;
constexpr uint32_t kGaugeAggregationKey = 0xfe701d84;

enum GaugeMeasure : int32_t {
    kGaugePickups = 1,
    kGaugeScore = 2,
    kGaugeChain = 3,
    kGaugeTricks = 4,
};
enum GaugeAggregation : int32_t {
    kGaugeLargest = 2,
    kGaugeSmallest = 3,
    kGaugeSum = 4,
};

class CWendralPlayer;

// A player's number for the measure; false when the player has none (no statistics for
// pickups and chains, or a measure that counts tricks).
bool GaugePlayerNumber(const CWendralPlayer* player, int32_t measure, int32_t* out);

class CGauge : public CWendralProp {
public:
    static constexpr char kClassName[] = "CGauge";
    explicit CGauge(CQWorldNode* node) : CWendralProp(node) {}
    ~CGauge() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 2: the designer values, the bar overlay brought to life, the two events.
    int Notify(CQMode_World* world, int stage) override;

    // value + 1, then at most `Maximum`.
    int32_t Increment();
    // The smaller of v and `Maximum`.
    void Set(int32_t v);
    // Combines the active players' numbers into the value (a trick count is left alone).
    void Recompute();

    GameEventSubscription trickEvent;
    GameEventSubscription scoreEvent;
    korvex::overlay::BehaviourOverlay* bar = nullptr;
    int32_t measure = 0;
    int32_t aggregation = 0;
    int32_t maximum = 0;
    int32_t value = 0;
    bool ready = false;

private:
    static void OnPlayerTrick(const char*, const char*, const void*, void* context);
    static void OnScoreUpdate(const char*, const char*, const void*, void* context);
};
