#pragma once
// The gauge: a prop that keeps one number about the level's players (the best, the lowest or
// the sum of their scores, pickups or pickup chains, or a count of tricks up to a maximum) and
// brings its bar overlay to life when the level starts.

#include "engine/core/node_reference.h"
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
// The players a gauge keeps between score updates; a level with more is walked each time.
constexpr int kGaugeKeptPlayers = 8;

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

    // Gathers the level's players again at the next score update (a player joined or the game
    // started).
    void ForgetPlayers() { players = kPlayersUnknown; }

    GameEventSubscription trickEvent;
    GameEventSubscription scoreEvent;
    GameEventSubscription joinEvent;
    GameEventSubscription startEvent;
    korvex::overlay::BehaviourOverlay* bar = nullptr;
    int32_t measure = 0;
    int32_t aggregation = 0;
    int32_t maximum = 0;
    int32_t value = 0;
    bool ready = false;

private:
    struct KeptPlayer {
        CQCheckedNodeHandle node;
        const CWendralPlayer* player;
    };
    enum PlayerList : uint8_t {
        kPlayersUnknown,  // gathered at the next score update
        kPlayersKept,     // `kept` holds every player of the level
        kPlayersTooMany,  // more than `kept` holds: walked at each update
    };
    // The level's players in walk order, into `kept`.
    void GatherPlayers(CQMode_World* world);
    void Combine(const CWendralPlayer* player, bool* first);
    void Fold(int32_t number, bool* first);
    // The kept active players' scores by the aggregation (0 for none).
    int32_t FoldedScores() const;
    // Recompute past its common case (the kept players' scores while no node has gone): the
    // list checked or gathered again, or the level walked. Out of line, so that the common
    // case stays a short call.
    void RecomputeInFull();

    static void OnPlayerTrick(const char*, const char*, const void*, void* context);
    static void OnScoreUpdate(const char*, const char*, const void*, void* context);
    static void OnPlayersChanged(const char*, const char*, const void*, void* context);

    KeptPlayer kept[kGaugeKeptPlayers] = {};
    int keptCount = 0;
    // The node slots' generation when `kept` last validated: while it reads the same, no
    // kept node can have gone.
    uint32_t keptGeneration = 0;
    PlayerList players = kPlayersUnknown;
};
