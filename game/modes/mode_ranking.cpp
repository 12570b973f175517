#include "game/modes/mode_ranking.h"

#include "game/player/player_statistics.h"
#include "game/player/wendral_player.h"
#include "game/world/game_events.h"

namespace {

constexpr int32_t kFirstPlace = 0;
constexpr int32_t kSecondPlace = 1;
constexpr int32_t kThirdPlace = 2;
constexpr int32_t kFourthPlace = 3;

struct Ranked {
    int32_t slot;
    int32_t value;
    int32_t previousPlace;
};

// Higher values first; equal values keep the order they had (a tie takes no one's place),
// and on the first ranking the lower slot.
bool RanksBefore(const Ranked& a, const Ranked& b)
{
    if (a.value != b.value)
        return a.value > b.value;
    const int32_t pa = a.previousPlace < 0 ? kGamePlayerCount : a.previousPlace;
    const int32_t pb = b.previousPlace < 0 ? kGamePlayerCount : b.previousPlace;
    if (pa != pb)
        return pa < pb;
    return a.slot < b.slot;
}

bool InFallWindow(float time)
{
    return time > 0.0f && time <= kRankingFallWindow;
}

} // namespace

void MultiModeRanking::Begin(CQWorldNode* modeNode, uint32_t slotMask, RankCriterion criterion,
                             const RankingAnnouncements& ids)
{
    modeNode_ = modeNode;
    slotMask_ = slotMask & ((1u << kGamePlayerCount) - 1u);
    criterion_ = criterion;
    ids_ = ids;
    running_ = true;
    placed_ = false;
    elapsed_ = 0.0f;
    rankedCount_ = 0;
    for (int32_t i = 0; i < kGamePlayerCount; ++i) {
        places_[i] = kNoPlace;
        order_[i] = kNoPlace;
    }
}

int32_t MultiModeRanking::PlaceOf(int32_t slot) const
{
    return slot >= 0 && slot < kGamePlayerCount ? places_[slot] : kNoPlace;
}

int32_t MultiModeRanking::ValueOf(const PlayerStatistics* statistics, RankCriterion criterion)
{
    if (statistics == nullptr)
        return 0;
    switch (criterion) {
    case RankCriterion::Frags:
        return statistics->block.frags;
    case RankCriterion::Points:
        return statistics->block.scoreSeen;
    case RankCriterion::Pickups:
        return statistics->block.pickupsTaken;
    }
    return 0;
}

void MultiModeRanking::Update(float frameTime)
{
    if (!running_)
        return;
    const float dt = frameTime > 0.0f ? frameTime : 0.0f;
    elapsed_ += dt;

    // The players still in the game: one that left its slot is no longer ranked.
    CWendralPlayer* players[kGamePlayerCount] = {};
    PlayerStatistics* statistics[kGamePlayerCount] = {};
    Ranked ranked[kGamePlayerCount];
    int32_t count = 0;
    for (int32_t slot = 0; slot < kGamePlayerCount; ++slot) {
        if ((slotMask_ & (1u << slot)) == 0)
            continue;
        players[slot] = WendralPlayerAt(slot);
        statistics[slot] = StatisticsOf(players[slot]);
        if (statistics[slot] == nullptr)
            continue;
        // Insertion keeps the sort stable and allocation-free for four entries.
        Ranked entry{slot, ValueOf(statistics[slot], criterion_), places_[slot]};
        int32_t at = count++;
        while (at > 0 && RanksBefore(entry, ranked[at - 1])) {
            ranked[at] = ranked[at - 1];
            --at;
        }
        ranked[at] = entry;
    }

    int32_t previous[kGamePlayerCount];
    for (int32_t slot = 0; slot < kGamePlayerCount; ++slot) {
        previous[slot] = places_[slot];
        places_[slot] = kNoPlace;
        order_[slot] = kNoPlace;
    }
    for (int32_t place = 0; place < count; ++place) {
        places_[ranked[place].slot] = place;
        order_[place] = ranked[place].slot;
    }
    rankedCount_ = count;

    const bool keepTimes = elapsed_ >= kRankingTimesAfter;
    for (int32_t place = 0; place < count; ++place) {
        const int32_t slot = ranked[place].slot;
        PlayerStatisticsBlock& block = statistics[slot]->block;
        block.place = place;
        const bool moved = placed_ && previous[slot] != place;
        if (moved)
            PostPlace(slot, players[slot], place);
        if (!keepTimes)
            continue;
        if (place == kFirstPlace)
            block.timeSinceLeading = 0.0f;
        if (place == kSecondPlace)
            block.timeSinceSecond = 0.0f;
        if (place == kThirdPlace || (place == kFourthPlace && count == kGamePlayerCount)) {
            // One announcement a player: a fall from the top also ends the second's time.
            if (InFallWindow(block.timeSinceLeading)) {
                Announce(ids_.lostLead);
                block.timeSinceLeading = -1.0f;
                if (InFallWindow(block.timeSinceSecond))
                    block.timeSinceSecond = -1.0f;
            } else if (InFallWindow(block.timeSinceSecond)) {
                Announce(ids_.lostSecond);
                block.timeSinceSecond = -1.0f;
            }
        }
        if (place == count - 1)
            block.timeSinceLastPlace = 0.0f;
        else
            block.timeSinceLastPlace += dt;
        if (place == kFirstPlace && moved && block.timeSinceLastPlace < kRankingComebackWindow) {
            Announce(ids_.lastToFirst);
            block.timeSinceLastPlace = 0.0f;
        }
    }
    placed_ = true;
}

void MultiModeRanking::Announce(int32_t speakerId)
{
    speaker_.senderNode = modeNode_;
    speaker_.speakerId = speakerId;
    PostGameEvent("OnSpeakerSound", nullptr, &speaker_);
}

void MultiModeRanking::PostPlace(int32_t slot, CWendralPlayer* player, int32_t place)
{
    if (place != kFirstPlace && place != kSecondPlace)
        return;
    PlaceEventData& event = placeEvents_[slot];
    event.playerNode = player != nullptr ? player->node : nullptr;
    event.place = place;
    PostGameEvent(place == kFirstPlace ? "OnBecameFirst" : "OnBecameSecond", nullptr, &event);
}
