#include "game/objects/gauge.h"

#include "engine/designer/entity_class.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/registry/property_types.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/world_node.h"
#include "game/player/player_statistics.h"
#include "game/player/wendral_player.h"
#include "game/world/designer_values.h"
#include "game/world/node_kinds.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>
#include <cstdint>

using korvex::overlay::BehaviourOverlay;

namespace {

constexpr int kStageSetUp = 2;

bool Usable(const CQWorldNode* node)
{
    return node != nullptr && !node->IsNone();
}

int32_t WordField(CQEntityClass* record, uint32_t key)
{
    int32_t value = 0;
    if (!ReadDesignerField(record, key, kTypeEnum, &value, sizeof value))
        ReadDesignerField(record, key, kTypeInt32, &value, sizeof value);
    return value;
}

} // namespace

bool GaugePlayerNumber(const CWendralPlayer* player, int32_t measure, int32_t* out)
{
    if (player == nullptr || out == nullptr)
        return false;
    if (measure == kGaugeScore) {
        *out = player->score;
        return true;
    }
    if (measure != kGaugePickups && measure != kGaugeChain)
        return false;
    const PlayerStatistics* statistics = StatisticsOf(player);
    if (statistics == nullptr)
        return false;
    *out = measure == kGaugePickups ? statistics->block.pickupsTaken : statistics->block.chain;
    return true;
}

CGauge::~CGauge()
{
    trickEvent.Release();
    scoreEvent.Release();
    joinEvent.Release();
    startEvent.Release();
}

uint32_t CGauge::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CGauge::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralProp::IsA(typeId);
}

int CGauge::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralProp::Notify(world, stage);
    if (stage != kStageSetUp || ready)
        return result;
    ready = true;
    if (CQEntityClass* record = DesignerRecordOf(this, HashName(kGaugeClass))) {
        measure = WordField(record, kGaugeMeasureKey);
        maximum = WordField(record, kGaugeMaximumKey);
        aggregation = WordField(record, kGaugeAggregationKey);
    }
    CQWorldNode* first = Usable(node) ? node->FirstChild().Resolve() : nullptr;
    CQWorldNode* barNode = Usable(first) ? first->FirstChild().Resolve() : nullptr;
    CQBehaviour* overlay = Usable(barNode) ? barNode->GetBehaviour(kBehaviourKindOverlay) : nullptr;
    bar = overlay != nullptr && overlay->IsA(BehaviourOverlay::GetTypeId()) ? static_cast<BehaviourOverlay*>(overlay)
                                                                           : nullptr;
    if (bar != nullptr)
        bar->SetNodeActive(1, 1, 1, 1);
    SubscribeGameEvent("OnPlayerTrick", &trickEvent, &OnPlayerTrick, this);
    SubscribeGameEvent("OnPlayerScoreUpdate", &scoreEvent, &OnScoreUpdate, this);
    SubscribeGameEvent("OnPlayerJoin", &joinEvent, &OnPlayersChanged, this);
    SubscribeGameEvent("OnGameStart", &startEvent, &OnPlayersChanged, this);
    return result;
}

int32_t CGauge::Increment()
{
    // Counted in 64 bits: a value at the top of its range does not wrap before the bound.
    value = int32_t(std::min<int64_t>(int64_t(value) + 1, maximum));
    return value;
}

void CGauge::Set(int32_t v)
{
    value = std::min(v, maximum);
}

void CGauge::GatherPlayers(CQMode_World* world)
{
    keptCount = 0;
    players = kPlayersKept;
    WorldNodeIterator walk(GameClasses().wendralPlayer, world);
    for (CQWorldNode* at = walk.Next(); at != nullptr; at = walk.Next()) {
        CQBehaviour* prop = at->GetBehaviour(kBehaviourKindProp);
        if (prop == nullptr || !prop->IsA(CWendralPlayer::GetTypeId()))
            continue;
        if (keptCount == kGaugeKeptPlayers) {
            players = kPlayersTooMany;
            return;
        }
        kept[keptCount++] = {CheckedHandleOf(at), static_cast<const CWendralPlayer*>(prop)};
    }
}

inline void CGauge::Fold(int32_t number, bool* first)
{
    if (aggregation == kGaugeLargest)
        value = *first ? std::max(number, 0) : std::max(value, number);
    else if (aggregation == kGaugeSmallest)
        value = *first ? number : std::min(value, number);
    else if (aggregation == kGaugeSum)
        value = int32_t(std::clamp<int64_t>(int64_t(value) + number, INT32_MIN, INT32_MAX));
    *first = false;
}

void CGauge::Combine(const CWendralPlayer* player, bool* first)
{
    int32_t number = 0;
    if (player->active != 0 && GaugePlayerNumber(player, measure, &number))
        Fold(number, first);
}

// Inlined into the score update's common case, which does little else.
[[gnu::always_inline]] inline int32_t CGauge::FoldedScores() const
{
    // As Fold over the active kept players, one loop for each aggregation: the same value.
    int i = 0;
    while (i < keptCount && kept[i].player->active == 0)
        ++i;
    if (i == keptCount)
        return 0;
    const int32_t first = kept[i].player->score;
    switch (aggregation) {
    case kGaugeLargest: {
        int32_t largest = std::max(first, 0);
        for (++i; i < keptCount; ++i)
            if (kept[i].player->active != 0)
                largest = std::max(largest, kept[i].player->score);
        return largest;
    }
    case kGaugeSmallest: {
        int32_t smallest = first;
        for (++i; i < keptCount; ++i)
            if (kept[i].player->active != 0)
                smallest = std::min(smallest, kept[i].player->score);
        return smallest;
    }
    case kGaugeSum: {
        int64_t sum = first;
        for (++i; i < keptCount; ++i)
            if (kept[i].player->active != 0)
                sum = std::clamp<int64_t>(sum + kept[i].player->score, INT32_MIN, INT32_MAX);
        return int32_t(sum);
    }
    default:
        return 0;
    }
}

void CGauge::Recompute()
{
    if (measure == kGaugeTricks)
        return;
    // While the node slots' generation stays, no node has gone since the last full check:
    // the gauge's node keeps its world and the kept players are still the level's.
    if (players == kPlayersKept && NodeSlotGeneration() == keptGeneration && measure == kGaugeScore) {
        value = FoldedScores();
        return;
    }
    RecomputeInFull();
}

[[gnu::noinline]] void CGauge::RecomputeInFull()
{
    const uint32_t generation = NodeSlotGeneration();
    value = 0;
    CQMode_World* world = Usable(node) ? node->GetWorld() : nullptr;
    if (world == nullptr) {
        // Checked in full again at the next update.
        players = kPlayersUnknown;
        return;
    }
    // The smallest starts from the first counted player's number, not from 0 (which no
    // number of 0 or above could go under).
    bool first = true;
    // A kept player whose node has gone means the level changed under the list.
    if (players == kPlayersKept && generation != keptGeneration) {
        for (int i = 0; i < keptCount && players == kPlayersKept; ++i)
            if (!kept[i].node.Validate())
                players = kPlayersUnknown;
        keptGeneration = generation;
    }
    if (players == kPlayersUnknown) {
        GatherPlayers(world);
        keptGeneration = generation;
    }
    if (players == kPlayersKept) {
        // The score, the common measure, read straight from the player.
        if (measure == kGaugeScore) {
            value = FoldedScores();
            return;
        }
        for (int i = 0; i < keptCount; ++i)
            Combine(kept[i].player, &first);
        return;
    }
    WorldNodeIterator walk(GameClasses().wendralPlayer, world);
    for (CQWorldNode* at = walk.Next(); at != nullptr; at = walk.Next()) {
        CQBehaviour* prop = at->GetBehaviour(kBehaviourKindProp);
        if (prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()))
            Combine(static_cast<const CWendralPlayer*>(prop), &first);
    }
}

void CGauge::OnPlayerTrick(const char*, const char*, const void*, void* context)
{
    auto* self = static_cast<CGauge*>(context);
    if (self->measure == kGaugeTricks)
        self->Increment();
}

void CGauge::OnScoreUpdate(const char*, const char*, const void*, void* context)
{
    static_cast<CGauge*>(context)->Recompute();
}

void CGauge::OnPlayersChanged(const char*, const char*, const void*, void* context)
{
    static_cast<CGauge*>(context)->ForgetPlayers();
}
