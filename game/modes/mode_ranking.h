#pragma once
// The ranking of the multiplayer modes (deathmatch and collect): each frame it orders the
// players by the mode's criterion, writes each one's place (0 the leader) into its statistics
// and tells of place changes; once the game has run 30 s it also keeps the place times there
// and announces a quick fall from the top and a rise from last place to first.

#include "game/world/game_records.h"

#include <cstdint>

class CQWorldNode;
class CWendralPlayer;
class PlayerStatistics;

// What the players are ranked by: frags (deathmatch), the score the statistics saw (collect
// by points) or the pickups taken (collect by pickups).
enum class RankCriterion : uint8_t { Frags, Points, Pickups };

// The designer's announcer sound ids of the three announcements.
struct RankingAnnouncements {
    int32_t lostLead = 0;
    int32_t lostSecond = 0;
    int32_t lastToFirst = 0;
};

// "OnBecameFirst", "OnBecameSecond": {player node, new place}.
struct PlaceEventData {
    CQWorldNode* playerNode = nullptr;
    int32_t place = 0;
};

constexpr float kRankingTimesAfter = 30.0f;
constexpr float kRankingFallWindow = 5.0f;
constexpr float kRankingComebackWindow = 15.0f;
constexpr int32_t kNoPlace = -1;

class MultiModeRanking {
public:
    // Ranks the players of the slots set in `slotMask` (bit i: player index i takes part) for
    // the mode's node; the first Update places them without telling of changes.
    void Begin(CQWorldNode* modeNode, uint32_t slotMask, RankCriterion criterion, const RankingAnnouncements& ids);
    void Stop() { running_ = false; }
    // One frame of `frameTime` seconds.
    void Update(float frameTime);

    bool Running() const { return running_; }
    float Elapsed() const { return elapsed_; }
    RankCriterion Criterion() const { return criterion_; }
    // The slot's place (kNoPlace for a slot not ranked).
    int32_t PlaceOf(int32_t slot) const;
    // Slots from the leader down, then the slots not ranked (kNoPlace past the ranked count).
    const int32_t* Order() const { return order_; }
    int32_t RankedCount() const { return rankedCount_; }

    // The value a player's statistics give for the criterion.
    static int32_t ValueOf(const PlayerStatistics* statistics, RankCriterion criterion);

private:
    void Announce(int32_t speakerId);
    void PostPlace(int32_t slot, CWendralPlayer* player, int32_t place);

    CQWorldNode* modeNode_ = nullptr;
    uint32_t slotMask_ = 0;
    RankCriterion criterion_ = RankCriterion::Frags;
    RankingAnnouncements ids_;
    bool running_ = false;
    bool placed_ = false;
    float elapsed_ = 0.0f;
    int32_t places_[kGamePlayerCount] = {kNoPlace, kNoPlace, kNoPlace, kNoPlace};
    int32_t order_[kGamePlayerCount] = {kNoPlace, kNoPlace, kNoPlace, kNoPlace};
    int32_t rankedCount_ = 0;
    // The events' records live here: handlers may keep the address for the post's length.
    PlaceEventData placeEvents_[kGamePlayerCount];
    SpeakerSoundEventData speaker_;
};
