#pragma once
// The player's book-keeper: it turns pickups and tricks into points, keeps the pickup chain,
// credits frags through the last player who touched the victim, announces revenges and kill
// streaks, and keeps the counters and times the HUD, the ranking, the end screens, the AI and
// the achievements read.

#include "game/player/player_components.h"
#include "maths/maths_types.h"
#include "maths/typed_message.h"

#include <cstdint>

class CPickUp;
class CWendralPlayer;
struct TrickEventData;

extern const PlayerComponentType kPlayerStatisticsType;

// To the credited killer whose kill was taken from another's touch.
class PlayerMessage_FragStolen : public TypedDelegate<PlayerMessage_FragStolen> {};
// To the own player while it, the heavier one, rams another: where the two met.
class PlayerMessage_PlayerImpact : public TypedDelegate<PlayerMessage_PlayerImpact> {
public:
    Vector4 point = {0.0f, 0.0f, 0.0f, 1.0f};
};

constexpr int32_t kPickupPoints = 150;
constexpr int32_t kMaxPickupChain = 5;
constexpr float kFragStealTime = 2.0f;
constexpr float kRevengeTime = 10.0f;
constexpr float kFirstFastKillTime = 3.0f;
constexpr float kNextFastKillTime = 2.0f;
constexpr float kRammedByTime = 3.0f;
constexpr int32_t kKillInARowStreak = 5;
constexpr int32_t kBestVictimKills = 3;
constexpr float kLastPlaceStartTime = 15.0f;
// Deaths without a kill after which the player comes back with the charge bonus.
constexpr int32_t kComebackDeaths = 5;
// The announcement numbers behind the killer's node.
constexpr int32_t kAnnounceRevenge = 8;
constexpr int32_t kAnnounceKillInARow = 9;
constexpr int32_t kAnnounceFastKill = 10;
constexpr int32_t kAnnounceBestVictim = 11;

// The block, in its order. Counts are signed 32-bit, times float seconds.
struct PlayerStatisticsBlock {
    int32_t pickupsTaken;
    int32_t longestSameKindRun;
    int32_t sameKindRun;
    int32_t pickupsThisLife;
    int32_t bestChain;
    float timeAtBestChain;
    int32_t chain;
    int32_t lastPickupKind;
    int32_t frags;
    int32_t deaths;
    int32_t deathsWithoutKiller;
    int32_t ropesCut;
    int32_t playerCollisions;
    int32_t tricksPerformed;
    int32_t bestTrickValue;
    int32_t impacts;
    int32_t mostImpactsOnOneRope;
    int32_t impactsSinceAttaching;
    int32_t bounces;
    CWendralPlayer* lastKiller;
    CWendralPlayer* lastVictim;
    int32_t killsOfSameVictim;
    int32_t maxKillsOfSameVictim;
    int32_t revenges;
    int32_t fastKillStreak;
    float timeSinceLastKill;
    int32_t longestKillStreak;
    int32_t killStreak;
    float timeSinceLeading;
    float timeSinceSecond;
    float timeSinceLastPlace;
    int32_t place;
    int32_t scoreSeen;
    int32_t scoreGainedThisLife;
    float timePlayed;
    int32_t deathsWithoutKill;
    int32_t idleDeaths;
    int32_t ropesCutAtLastIdleDeath;
    float timeThisLife;
    float timeWithFullCharge;
    float fragsPerDeath;
    float timeShortRoped;
    float timeRoped;
    float timeSinceAttachChange;
    float longestTimeSinceAttachChange;
    float longestLifeWithoutKiller;
    uint32_t attachedOnce;
    uint32_t attached;
    int32_t deathsWhileAttached;
    float longestAttachmentAtDeath;
    int32_t deathsByPlayerTouchedLast;
    uint32_t ramming;
    int32_t killsWhileRamming;
    int32_t killsBeforeAttaching;
    uint32_t reversedSinceAttaching;
    int32_t fragsAfterReversing;
    float timeAlive;
    int32_t mostPlayerCollisionsInARow;
    int32_t playerCollisionsInARow;
    float timeSinceRamming;
    CWendralPlayer* rammedBy;
    int32_t collateralKills;
    uint32_t fragStealMark;
    int32_t fragsStolen;
    float longestLife;
    int32_t points;
    // The shortest time between two of this player's kills, and the shortest time since its
    // last kill at a death without a credited killer; they start at the largest float.
    float shortestTimeBetweenKills;
    float shortestTimeSinceKillAtLoneDeath;
    // Two counts with their maxima that nothing increments yet; the second is 0 at death.
    int32_t spareCount;
    int32_t spareCountMaximum;
    int32_t spareLifeCount;
    int32_t spareLifeCountMaximum;
};

class PlayerStatistics : public PlayerComponent {
public:
    const PlayerComponentType* GetTypeRecord() const override { return &kPlayerStatisticsType; }
    // Resets the block and binds the handlers.
    void Init() override;
    void PassB() override;
    void OnAttached() override;
    void OnDetached() override;

    // Zeros, then the best trick value -1, the leading and second times -1, the last-place
    // time 15 and the shortest times at the largest float.
    void Reset();
    void Update(float dt);
    void OnPickUp(const CPickUp* pickUp);
    // The points the trick of the event scored (0 for another player's detector).
    int32_t OnTrick(const TrickEventData* event);
    void OnFrag(CWendralPlayer* victim);
    void OnKill(CWendralPlayer* killer);
    void OnHitPlayer(CWendralPlayer* other, float ownMass, float otherMass, const Vector4& point = {0.0f, 0.0f, 0.0f, 1.0f});
    void OnCutRope(CWendralPlayer* owner);
    void OnAttachChanged(int32_t attaching);

    PlayerStatisticsBlock block = {};
    // Set by the mode that ends the game; pickups and frags no longer count.
    uint32_t frozen = 0;

private:
    static void OnBouncedMessage(const Delegate* message, void* context);
    static void OnPickedUpMessage(const Delegate* message, void* context);
    static void OnHitPlayerMessage(const Delegate* message, void* context);
    static void OnCutRopeMessage(const Delegate* message, void* context);
    static void OnRopeCutMessage(const Delegate* message, void* context);
    static void OnAttachChangedMessage(const Delegate* message, void* context);
    static void OnFraggedMessage(const Delegate* message, void* context);
    static void OnFragStolenMessage(const Delegate* message, void* context);
    static void OnDiedMessage(const Delegate* message, void* context);
    static void OnReverseMessage(const Delegate* message, void* context);
    void Announce(CWendralPlayer* killer, int32_t number, const char* eventName);
};

// The player's statistics, or null.
PlayerStatistics* StatisticsOf(const CWendralPlayer* player);
