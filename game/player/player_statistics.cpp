#include "game/player/player_statistics.h"

#include "engine/core/frame_loop.h"
#include "engine/world/world_node.h"
#include "game/objects/level_interactives.h"
#include "game/player/contact_messages.h"
#include "game/player/player_messages.h"
#include "game/player/player_movement.h"
#include "game/player/trick.h"
#include "game/player/wendral_player.h"
#include "game/world/game_events.h"
#include "game/world/game_records.h"
#include "platform/kernel/log/messages.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

const PlayerComponentType kPlayerStatisticsType = {&kPlayerComponentType, player_component_ids::kStatistics};

void PlayerStatistics::Init()
{
    Reset();
    dispatcher.AddHandler(PlayerMessage_Bounced::TypeId(), &OnBouncedMessage, this);
    dispatcher.AddHandler(PlayerMessage_PickedUp::TypeId(), &OnPickedUpMessage, this);
    dispatcher.AddHandler(PlayerMessage_HitPlayer::TypeId(), &OnHitPlayerMessage, this);
    dispatcher.AddHandler(PlayerMessage_CutRope::TypeId(), &OnCutRopeMessage, this);
    dispatcher.AddHandler(PlayerMessage_RopeCut::TypeId(), &OnRopeCutMessage, this);
    dispatcher.AddHandler(PlayerMessage_AttachChanged::TypeId(), &OnAttachChangedMessage, this);
    dispatcher.AddHandler(PlayerMessage_Fragged::TypeId(), &OnFraggedMessage, this);
    dispatcher.AddHandler(PlayerMessage_FragStolen::TypeId(), &OnFragStolenMessage, this);
    dispatcher.AddHandler(PlayerMessage_Died::TypeId(), &OnDiedMessage, this);
    // The reversal the movement asks for is the player reversing its turn.
    dispatcher.AddHandler(PlayerMessage_ReverseRequested::TypeId(), &OnReverseMessage, this);
}

void PlayerStatistics::OnAttached()
{
    ListenOnHub();
}

void PlayerStatistics::OnDetached()
{
    StopListeningOnHub();
}

void PlayerStatistics::PassB()
{
    Update(timedelta);
}

void PlayerStatistics::Reset()
{
    std::memset(&block, 0, sizeof block);
    block.bestTrickValue = -1;
    block.timeSinceLeading = -1.0f;
    block.timeSinceSecond = -1.0f;
    block.timeSinceLastPlace = kLastPlaceStartTime;
    block.shortestTimeBetweenKills = FLT_MAX;
    block.shortestTimeSinceKillAtLoneDeath = FLT_MAX;
}

void PlayerStatistics::Update(float dt)
{
    PlayerStatisticsBlock& b = block;
    CWendralPlayer* p = player;
    if (p == nullptr)
        return;
    // 1.
    if (b.chain >= b.bestChain) {
        b.bestChain = b.chain;
        b.timeAtBestChain += dt;
    }
    // 2.
    b.longestSameKindRun = std::max(b.longestSameKindRun, b.sameKindRun);
    if (b.impactsSinceAttaching > b.mostImpactsOnOneRope) {
        b.mostImpactsOnOneRope = b.impactsSinceAttaching;
        b.impactsSinceAttaching = 0;
    }
    b.longestKillStreak = std::max(b.longestKillStreak, b.killStreak);
    b.maxKillsOfSameVictim = std::max(b.maxKillsOfSameVictim, b.killsOfSameVictim);
    b.spareCountMaximum = std::max(b.spareCountMaximum, b.spareCount);
    b.spareLifeCountMaximum = std::max(b.spareLifeCountMaximum, b.spareLifeCount);
    // 3.
    if (p->chargeGauge >= 1.0f)
        b.timeWithFullCharge += dt;
    if (p->ropeLength != 0.0f) {
        b.timeRoped += dt;
        if (p->ropeLength < p->nominalRopeLength)
            b.timeShortRoped += dt;
    }
    // 4. Kept as an integer division.
    if (b.deaths != 0)
        b.fragsPerDeath = float(b.frags / b.deaths);
    // 5.
    b.longestTimeSinceAttachChange = std::max(b.longestTimeSinceAttachChange, b.timeSinceAttachChange);
    if (p->active != 0 && p->waitingForRespawn == 0)
        b.timeAlive += dt;
    // 6.
    if (b.timeSinceRamming >= kRammedByTime)
        b.rammedBy = nullptr;
    // 7.
    b.mostPlayerCollisionsInARow = std::max(b.mostPlayerCollisionsInARow, b.playerCollisionsInARow);
    // 8.
    b.timeThisLife += dt;
    if (b.timeSinceLeading >= 0.0f)
        b.timeSinceLeading += dt;
    if (b.timeSinceSecond >= 0.0f)
        b.timeSinceSecond += dt;
    b.timeSinceAttachChange += dt;
    b.timeSinceRamming += dt;
    b.timeSinceLastKill += dt;
    // 9.
    b.scoreGainedThisLife += p->score - b.scoreSeen;
    b.scoreSeen = p->score;
    b.timePlayed += dt;
}

void PlayerStatistics::OnPickUp(const CPickUp* pickUp)
{
    if (frozen != 0 || pickUp == nullptr || player == nullptr)
        return;
    PlayerStatisticsBlock& b = block;
    const int32_t kind = pickUp->kind;
    ++b.pickupsTaken;
    player->chainBefore = b.chain;
    if (kind == b.lastPickupKind) {
        ++b.sameKindRun;
        ++b.chain;
    } else {
        b.chain = 1;
        b.sameKindRun = 1;
    }
    b.chain = std::min(b.chain, kMaxPickupChain);
    ++b.pickupsThisLife;
    b.lastPickupKind = kind;
    player->score += b.chain * kPickupPoints;
    // The listeners see the chain of the pickup before.
    PostGameEvent(kPlayerScoreUpdateEvent, nullptr, &player->scoreBlock);
    player->chain = b.chain;
    player->lastPickupKind = kind;
    CQWorldNode* node = pickUp->node;
    player->lastPickupTransform = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
}

int32_t PlayerStatistics::OnTrick(const TrickEventData* event)
{
    if (event == nullptr || event->detector == nullptr || player == nullptr)
        return 0;
    const CTrick* detector = event->detector;
    const CWendralPlayer* performer = detector->player;
    if (performer == nullptr || performer->fields.m_PlayerIndex != player->fields.m_PlayerIndex)
        return 0;
    const TrickDefinition* definition = detector->GetDefinition();
    const int32_t points = detector->points;
    const int32_t chain = block.chain;
    const int32_t full = chain > 0 ? points * chain : points;
    int32_t scored = full;
    if (definition == player->lastTrickDefinition) {
        ++player->lastTrickRepeat;
        scored = full / (2 * player->lastTrickRepeat);
    } else {
        player->lastTrickRepeat = 0;
    }
    player->score += scored;
    PostGameEvent(kPlayerScoreUpdateEvent, nullptr, &player->scoreBlock);
    player->lastTrickDefinition = definition;
    player->lastTrickId = definition != nullptr ? definition->id : kNoTrickId;
    ++player->trickCount;
    if (event->playerNode == player->node) {
        ++block.tricksPerformed;
        if (definition != nullptr)
            block.bestTrickValue = std::max(block.bestTrickValue, definition->value);
    }
    return scored;
}

void PlayerStatistics::OnFrag(CWendralPlayer* victim)
{
    if (frozen != 0 || player == nullptr)
        return;
    ++block.frags;
    if (player->attachPoint != nullptr && block.reversedSinceAttaching != 0)
        ++block.fragsAfterReversing;
    if (victim != block.lastVictim)
        block.killsOfSameVictim = 0;
    player->fragBlock.value = 0;
    PostGameEvent("OnPlayerFragCountUpdate", nullptr, &player->fragBlock);
}

void PlayerStatistics::Announce(CWendralPlayer* killer, int32_t number, const char* eventName)
{
    killer->killFeedbackBlock.value = number;
    PostGameEvent(eventName, nullptr, &killer->killFeedbackBlock);
}

// The two debug lines go out as verbose messages: below the default verbosity they cost a
// frame nothing.
void PlayerStatistics::OnKill(CWendralPlayer* killer)
{
    CWendralPlayer* victim = player;
    if (victim == nullptr)
        return;
    PlayerStatisticsBlock& b = block;
    const bool attachedNow = victim->attachPoint != nullptr;
    if (killer == nullptr) {
        ++b.deathsWithoutKiller;
        b.lastKiller = nullptr;
        b.longestLifeWithoutKiller = std::max(b.longestLifeWithoutKiller, b.timeThisLife);
        if (attachedNow)
            b.longestAttachmentAtDeath = std::max(b.longestAttachmentAtDeath, b.timeSinceAttachChange);
        b.shortestTimeSinceKillAtLoneDeath = std::min(b.shortestTimeSinceKillAtLoneDeath, b.timeSinceLastKill);
    } else {
        if (b.fragStealMark != 0) {
            PlayerMessage_FragStolen stolen;
            killer->Post(&stolen);
            bkPrintf(kMessageVerbose, 0, kMessageChannelDefault, "I stole a frag mouahaha\n");
        }
        if (killer->creditedKiller == victim)
            ++b.deathsByPlayerTouchedLast;
        if (attachedNow)
            ++b.deathsWhileAttached;
        if (PlayerStatistics* s = StatisticsOf(killer)) {
            PlayerStatisticsBlock& k = s->block;
            if (k.lastKiller == victim && b.timeSinceLastKill <= kRevengeTime) {
                ++k.revenges;
                if (PlayerMovementComponent* movement = MovementOf(killer))
                    movement->AddGauge(1.0f);
                Announce(killer, kAnnounceRevenge, "OnRevenge");
                k.lastKiller = nullptr;
            }
            if (k.rammedBy != nullptr) {
                PlayerStatistics* rammer = StatisticsOf(k.rammedBy);
                if (rammer != nullptr && rammer->block.rammedBy != nullptr) {
                    ++k.collateralKills;
                    bkPrintf(kMessageVerbose, 0, kMessageChannelDefault, "J'ai ete victime d'un domage collateral!!\n");
                }
            }
            if ((k.fastKillStreak == 0 && k.timeSinceLastKill < kFirstFastKillTime) ||
                (k.fastKillStreak > 0 && k.timeSinceLastKill < kNextFastKillTime)) {
                ++k.fastKillStreak;
                Announce(killer, kAnnounceFastKill, "OnFastKillInARow");
            }
            if (k.ramming != 0)
                ++k.killsWhileRamming;
            if (k.attachedOnce == 0)
                ++k.killsBeforeAttaching;
            k.shortestTimeBetweenKills = std::min(k.shortestTimeBetweenKills, k.timeSinceLastKill);
            ++k.killStreak;
            k.timeSinceLastKill = 0.0f;
            ++k.killsOfSameVictim;
            k.lastVictim = victim;
            if (k.killsOfSameVictim == kBestVictimKills)
                Announce(killer, kAnnounceBestVictim, "OnMyBestVictim");
            else if (k.killStreak >= kKillInARowStreak)
                Announce(killer, kAnnounceKillInARow, "OnKillInARow");
        }
    }
    ++b.deaths;
    if (b.killStreak != 0) {
        b.deathsWithoutKill = 0;
        b.idleDeaths = 0;
    } else {
        ++b.deathsWithoutKill;
        if (b.ropesCut == 0 || b.ropesCut > b.ropesCutAtLastIdleDeath) {
            ++b.idleDeaths;
            b.ropesCutAtLastIdleDeath = b.ropesCut;
        }
    }
    b.longestLife = std::max(b.longestLife, b.timeThisLife);
    b.timeThisLife = 0.0f;
    b.fastKillStreak = 0;
    b.killStreak = 0;
    b.scoreGainedThisLife = 0;
    b.pickupsThisLife = 0;
    b.sameKindRun = 0;
    b.playerCollisionsInARow = 0;
    b.spareLifeCount = 0;
    b.lastKiller = victim->creditedKiller;
}

void PlayerStatistics::OnHitPlayer(CWendralPlayer* other, float ownMass, float otherMass, const Vector4& point)
{
    if (player == nullptr)
        return;
    PlayerStatisticsBlock& b = block;
    b.fragStealMark =
        player->creditedKiller != nullptr && player->killerCreditTimer >= kFragStealTime ? 1u : 0u;
    player->creditedKiller = other;
    player->killerCreditTimer = 0.0f;
    ++b.playerCollisions;
    ++b.impacts;
    ++b.impactsSinceAttaching;
    ++b.playerCollisionsInARow;
    if (otherMass < ownMass) {
        b.timeSinceRamming = 0.0f;
        b.ramming = 1;
        PlayerMessage_PlayerImpact impact;
        impact.point = point;
        player->Post(&impact);
        b.ramming = 0;
    } else {
        b.rammedBy = other;
    }
}

void PlayerStatistics::OnCutRope(CWendralPlayer* owner)
{
    if (owner == nullptr || player == nullptr)
        return;
    block.fragStealMark = owner->creditedKiller != nullptr && owner->killerCreditTimer >= kFragStealTime ? 1u : 0u;
    owner->creditedKiller = player;
    owner->touchedMark = 1;
    owner->killerCreditTimer = 0.0f;
    ++block.ropesCut;
}

void PlayerStatistics::OnAttachChanged(int32_t attaching)
{
    PlayerStatisticsBlock& b = block;
    if (attaching == 1) {
        b.attached = 1;
        b.attachedOnce = 1;
        b.timeSinceAttachChange = 0.0f;
        b.playerCollisionsInARow = 0;
        b.mostImpactsOnOneRope = std::max(b.mostImpactsOnOneRope, b.impactsSinceAttaching);
        b.impactsSinceAttaching = 0;
        b.reversedSinceAttaching = 0;
    } else if (attaching == 0) {
        b.attached = 0;
    }
}

void PlayerStatistics::OnBouncedMessage(const Delegate*, void* context)
{
    PlayerStatisticsBlock& b = static_cast<PlayerStatistics*>(context)->block;
    ++b.impacts;
    ++b.bounces;
    ++b.impactsSinceAttaching;
    b.playerCollisionsInARow = 0;
}

void PlayerStatistics::OnPickedUpMessage(const Delegate* message, void* context)
{
    static_cast<PlayerStatistics*>(context)->OnPickUp(static_cast<const PlayerMessage_PickedUp*>(message)->pickUp);
}

void PlayerStatistics::OnHitPlayerMessage(const Delegate* message, void* context)
{
    const auto* hit = static_cast<const PlayerMessage_HitPlayer*>(message);
    static_cast<PlayerStatistics*>(context)->OnHitPlayer(hit->other, hit->ownMass, hit->otherMass, hit->point);
}

void PlayerStatistics::OnCutRopeMessage(const Delegate* message, void* context)
{
    static_cast<PlayerStatistics*>(context)->OnCutRope(static_cast<const PlayerMessage_CutRope*>(message)->owner);
}

void PlayerStatistics::OnRopeCutMessage(const Delegate*, void* context)
{
    ++static_cast<PlayerStatistics*>(context)->block.ropesCut;
}

void PlayerStatistics::OnAttachChangedMessage(const Delegate* message, void* context)
{
    static_cast<PlayerStatistics*>(context)->OnAttachChanged(
        static_cast<const PlayerMessage_AttachChanged*>(message)->attached);
}

void PlayerStatistics::OnFraggedMessage(const Delegate* message, void* context)
{
    static_cast<PlayerStatistics*>(context)->OnFrag(static_cast<const PlayerMessage_Fragged*>(message)->victim);
}

void PlayerStatistics::OnFragStolenMessage(const Delegate*, void* context)
{
    ++static_cast<PlayerStatistics*>(context)->block.fragsStolen;
}

void PlayerStatistics::OnDiedMessage(const Delegate* message, void* context)
{
    auto* self = static_cast<PlayerStatistics*>(context);
    self->OnKill(static_cast<const PlayerMessage_Died*>(message)->killer);
    // A death ends the chain and the run of one trick.
    self->block.chain = 0;
    if (self->player != nullptr)
        self->player->lastTrickDefinition = nullptr;
}

void PlayerStatistics::OnReverseMessage(const Delegate*, void* context)
{
    static_cast<PlayerStatistics*>(context)->block.reversedSinceAttaching = 1;
}

PlayerStatistics* StatisticsOf(const CWendralPlayer* player)
{
    return player != nullptr
               ? static_cast<PlayerStatistics*>(player->components.FindById(player_component_ids::kStatistics))
               : nullptr;
}
