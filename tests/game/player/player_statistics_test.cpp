// The player's statistics on two real players: pickup chains and their points, tricks scored
// with the chain and halved on repeats, kills credited through the last toucher and
// announced in the order the player's death sends them, frag steals, ramming, the frozen
// flag, the reset values and the per-frame counters.

#include "trick_rig.h"
#include "game/objects/level_interactives.h"
#include "game/player/contact_messages.h"
#include "game/player/player_messages.h"
#include "game/player/player_statistics.h"
#include "game/player/trick_detectors.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace trick_rig;

// What a post showed, in order: "score 300 chain 1" or "OnRevenge Hero1 8".
struct StatisticsLog {
    CWendralPlayer* player = nullptr;
    std::vector<std::string> lines;
};

void LogScoreUpdate(const char*, const char*, const void* data, void* context)
{
    auto* log = static_cast<StatisticsLog*>(context);
    const auto* block = static_cast<const PlayerNodeBlock*>(data);
    if (block == nullptr || block->node != log->player->node)
        return;
    log->lines.push_back("score " + std::to_string(log->player->score) + " chain " +
                         std::to_string(log->player->chain));
}

void LogAnnouncement(const char* eventName, const char*, const void* data, void* context)
{
    auto* log = static_cast<StatisticsLog*>(context);
    const auto* block = static_cast<const PlayerValueBlock*>(data);
    if (block == nullptr)
        return;
    const std::string who = block->node == log->player->node ? "Hero" : "Hero1";
    log->lines.push_back(std::string(eventName) + " " + who + " " + std::to_string(block->value));
}

class StatisticsRig : public TrickRig {
protected:
    void SetUp() override
    {
        TrickRig::SetUp();
        RegisterBehaviourClass<CPickUp>(CPickUp::kClassName, 0);
        HashBehaviourKindTable();
        ArenaRecords records;
        for (int kind = 1; kind <= 2; ++kind)
            records.extraNodes.push_back([kind] {
                NodeRecord node = PlayerProp("Pick" + std::to_string(kind), "CPickUp", 300.0f * float(kind), 1000.0f);
                node.instance = PlayerRecord("PickUp", "statistics pickup data", 2,
                                             [kind](DesignerDataWriter& d) { d.Int(kind).Float(0.5f); });
                return node;
            }());
        records.extraRecords = {{"statistics pickup data", RefdWriter(HashName("PickUp"), 0)
                                                               .Field(HashName("m_Kind"), kPropInt32)
                                                               .Field(HashName("m_RespawnDelay"), kPropFloat)
                                                               .Build()}};
        OpenRig(records);
        if (HasFatalFailure())
            return;
        stats_ = StatisticsOf(player_);
        otherStats_ = StatisticsOf(other_);
        ASSERT_NE(stats_, nullptr);
        ASSERT_NE(otherStats_, nullptr);
        for (int kind = 1; kind <= 2; ++kind) {
            picks_[kind] = static_cast<CPickUp*>(Named(("Pick" + std::to_string(kind)).c_str())->GetBehaviour(kBehaviourKindProp));
            ASSERT_NE(picks_[kind], nullptr);
            ASSERT_EQ(picks_[kind]->kind, kind);
        }
        log_.player = player_;
        SubscribeGameEvent("OnPlayerScoreUpdate", &scoreSubscription_, &LogScoreUpdate, &log_);
        const char* announcements[] = {"OnRevenge", "OnFastKillInARow", "OnMyBestVictim", "OnKillInARow"};
        for (int i = 0; i < 4; ++i)
            SubscribeGameEvent(announcements[i], &announceSubscriptions_[i], &LogAnnouncement, &log_);
    }
    void TearDown() override
    {
        scoreSubscription_.Release();
        for (GameEventSubscription& s : announceSubscriptions_)
            s.Release();
        TrickRig::TearDown();
    }
    // As the collision response sends it.
    void PickUp(int kind)
    {
        PlayerMessage_PickedUp picked;
        picked.pickUp = picks_[kind];
        player_->Post(&picked);
    }
    // The victim dies with the killer credited, as a deadly touch makes it.
    static void Kill(CWendralPlayer* killer, CWendralPlayer* victim)
    {
        victim->creditedKiller = killer;
        victim->Die();
        victim->dying = 0;
    }
    void Advance(float seconds)
    {
        stats_->Update(seconds);
        otherStats_->Update(seconds);
    }
    int32_t TrickScore(CTrick* detector)
    {
        TrickEventData event;
        event.playerNode = detector->player->node;
        event.detector = detector;
        return stats_->OnTrick(&event);
    }

    PlayerStatistics* stats_ = nullptr;
    PlayerStatistics* otherStats_ = nullptr;
    CPickUp* picks_[3] = {};
    StatisticsLog log_;
    GameEventSubscription scoreSubscription_;
    GameEventSubscription announceSubscriptions_[4];
};

TEST_F(StatisticsRig, TheResetFillsZerosAndItsFourStartingValues)
{
    ASSERT_FALSE(HasFatalFailure());
    PickUp(1);
    Advance(1.0f);
    stats_->Reset();
    PlayerStatisticsBlock b = stats_->block;
    EXPECT_EQ(b.bestTrickValue, -1);
    EXPECT_FLOAT_EQ(b.timeSinceLeading, -1.0f);
    EXPECT_FLOAT_EQ(b.timeSinceSecond, -1.0f);
    EXPECT_FLOAT_EQ(b.timeSinceLastPlace, 15.0f);
    EXPECT_EQ(b.shortestTimeBetweenKills, FLT_MAX);
    EXPECT_EQ(b.shortestTimeSinceKillAtLoneDeath, FLT_MAX);
    b.bestTrickValue = 0;
    b.timeSinceLeading = b.timeSinceSecond = b.timeSinceLastPlace = 0.0f;
    b.shortestTimeBetweenKills = b.shortestTimeSinceKillAtLoneDeath = 0.0f;
    PlayerStatisticsBlock zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&b, &zero, sizeof zero), 0) << "every other field is 0";
    EXPECT_EQ(stats_->frozen, 0u);
}

struct PickupRow {
    const char* name;
    std::vector<int> kinds;  // 0: the player dies there
    std::vector<int32_t> points;
};

void PrintTo(const PickupRow& row, std::ostream* os)
{
    *os << row.name;
}

const PickupRow kPickupRows[] = {
    {"FiveOfAKindThenTheCap", {1, 1, 1, 1, 1, 1}, {150, 300, 450, 600, 750, 750}},
    {"AnotherKindDropsTheChain", {1, 1, 2, 2, 1}, {150, 300, 150, 300, 150}},
    {"ADeathEndsTheChain", {1, 1, 1, 0, 1, 1}, {150, 300, 450, 150, 300}},
};

class StatisticsPickups : public StatisticsRig, public ::testing::WithParamInterface<PickupRow> {};

TEST_P(StatisticsPickups, ScoreTheChainTimes150)
{
    ASSERT_FALSE(HasFatalFailure());
    const PickupRow& row = GetParam();
    std::vector<int32_t> points;
    for (int kind : row.kinds) {
        if (kind == 0) {
            Kill(nullptr, player_);
            continue;
        }
        const int32_t before = player_->score;
        PickUp(kind);
        points.push_back(player_->score - before);
    }
    EXPECT_EQ(points, row.points);
    int taken = 0;
    for (int kind : row.kinds)
        taken += kind != 0 ? 1 : 0;
    EXPECT_EQ(stats_->block.pickupsTaken, taken);
}

INSTANTIATE_TEST_SUITE_P(Rows, StatisticsPickups, ::testing::ValuesIn(kPickupRows),
                         [](const ::testing::TestParamInfo<PickupRow>& info) { return std::string(info.param.name); });

// The score event's listeners see the new score with the chain of the pickup before; the
// player's fields take the new chain, kind and transform after the post.
TEST_F(StatisticsRig, ScoreListenersSeeThePickupBefore)
{
    ASSERT_FALSE(HasFatalFailure());
    PickUp(1);
    PickUp(1);
    const std::vector<std::string> expected = {"score 150 chain 0", "score 450 chain 1"};
    EXPECT_EQ(log_.lines, expected);
    EXPECT_EQ(player_->chain, 2);
    EXPECT_EQ(player_->chainBefore, 1);
    EXPECT_EQ(player_->lastPickupKind, 1);
    EXPECT_EQ(player_->lastPickupTransform, picks_[1]->node->TransformField());
}

TEST_F(StatisticsRig, ATrickScoresWithTheChainAndHalvesOnRepeats)
{
    ASSERT_FALSE(HasFatalFailure());
    CTrick* bridge = list_->FindById(TrickRopeBridge.id);
    CTrick* pancake = list_->FindById(TrickPancake.id);
    ASSERT_TRUE(bridge != nullptr && pancake != nullptr);
    bridge->points = 300;
    pancake->points = 40;
    EXPECT_EQ(TrickScore(bridge), 300) << "no pickup yet: the points alone";
    PickUp(1);
    PickUp(1);
    PickUp(1);
    std::vector<int32_t> scores;
    for (int i = 0; i < 4; ++i)
        scores.push_back(TrickScore(bridge));
    EXPECT_EQ(scores, (std::vector<int32_t>{450, 225, 150, 112})) << "300 was already the last trick";
    EXPECT_EQ(TrickScore(pancake), 120);
    EXPECT_EQ(TrickScore(bridge), 900) << "another trick in between restores the full score";
    EXPECT_EQ(TrickScore(bridge), 450);
    Kill(nullptr, player_);
    EXPECT_EQ(TrickScore(bridge), 300) << "a death clears the chain and the last trick";
    EXPECT_EQ(stats_->block.tricksPerformed, 9);
    EXPECT_EQ(stats_->block.bestTrickValue, std::max(TrickRopeBridge.value, TrickPancake.value));
    EXPECT_EQ(player_->trickCount, 9);
    // Another player's detector scores nothing here.
    CTrick* foreign = TrickListOf(other_)->FindById(TrickRopeBridge.id);
    const int32_t score = player_->score;
    EXPECT_EQ(TrickScore(foreign), 0);
    EXPECT_EQ(player_->score, score);
}

TEST_F(StatisticsRig, FrozenStatisticsLeavePickupsAndFragsButScoreTricks)
{
    ASSERT_FALSE(HasFatalFailure());
    stats_->frozen = 1;
    PickUp(1);
    Kill(player_, other_);
    EXPECT_EQ(player_->score, 0);
    EXPECT_EQ(stats_->block.pickupsTaken, 0);
    EXPECT_EQ(stats_->block.frags, 0);
    CTrick* bridge = list_->FindById(TrickRopeBridge.id);
    bridge->points = 300;
    EXPECT_EQ(TrickScore(bridge), 300);
    EXPECT_EQ(player_->score, 300);
}

// Hero1 kills Hero six times with the pauses given; every announcement comes with its number.
TEST_F(StatisticsRig, KillsAreAnnouncedInTheOrderOfTheDeaths)
{
    ASSERT_FALSE(HasFatalFailure());
    log_.lines.clear();
    const float pauses[] = {5.0f, 2.5f, 1.5f, 2.5f, 1.0f, 3.5f};
    std::vector<std::string> perKill;
    for (float pause : pauses) {
        Advance(pause);
        log_.lines.clear();
        Kill(other_, player_);
        std::string line;
        for (const std::string& entry : log_.lines)
            if (entry.rfind("score", 0) != 0)
                line += entry + "; ";
        perKill.push_back(line);
    }
    const std::vector<std::string> expected = {
        "",
        "OnFastKillInARow Hero1 10; ",
        "OnFastKillInARow Hero1 10; OnMyBestVictim Hero1 11; ",
        "",
        "OnFastKillInARow Hero1 10; OnKillInARow Hero1 9; ",
        "OnKillInARow Hero1 9; ",
    };
    EXPECT_EQ(perKill, expected);
    const PlayerStatisticsBlock& k = otherStats_->block;
    EXPECT_EQ(k.frags, 6);
    EXPECT_EQ(k.killStreak, 6);
    EXPECT_EQ(k.fastKillStreak, 3);
    EXPECT_EQ(k.killsOfSameVictim, 6) << "every kill since the reset";
    EXPECT_EQ(k.lastVictim, player_);
    EXPECT_FLOAT_EQ(k.shortestTimeBetweenKills, 1.0f);
    const PlayerStatisticsBlock& v = stats_->block;
    EXPECT_EQ(v.deaths, 6);
    EXPECT_EQ(v.lastKiller, other_);
    EXPECT_EQ(v.deathsWithoutKill, 6);

    // Hero's revenge within 10 s of Hero1's last kill: the gauge fills, the last killer goes.
    log_.lines.clear();
    player_->trickGauge = 0.0f;
    Advance(4.0f);
    Kill(player_, other_);
    EXPECT_EQ(log_.lines.size() > 0 ? log_.lines.back() : "", "OnRevenge Hero 8");
    EXPECT_EQ(stats_->block.revenges, 1);
    EXPECT_EQ(stats_->block.lastKiller, nullptr);
    EXPECT_FLOAT_EQ(player_->trickGauge, 1.0f);
    EXPECT_EQ(otherStats_->block.killStreak, 0) << "the killer's death ends its streaks";
    EXPECT_EQ(otherStats_->block.fastKillStreak, 0);
}

TEST_F(StatisticsRig, NoRevengeAfterTenSecondsAndNoKillerKeepsNone)
{
    ASSERT_FALSE(HasFatalFailure());
    Advance(5.0f);
    Kill(other_, player_);
    Advance(10.5f);
    log_.lines.clear();
    Kill(player_, other_);
    for (const std::string& line : log_.lines)
        EXPECT_EQ(line.rfind("OnRevenge", 0), std::string::npos) << line;
    EXPECT_EQ(stats_->block.revenges, 0);
    EXPECT_EQ(stats_->block.lastKiller, other_);
    Kill(nullptr, player_);
    EXPECT_EQ(stats_->block.lastKiller, nullptr);
    EXPECT_EQ(stats_->block.deathsWithoutKiller, 1);
    EXPECT_FLOAT_EQ(stats_->block.shortestTimeSinceKillAtLoneDeath, 0.0f) << "Hero had just killed";
}

// A second touch 2 s or more after the first marks the steal; the kill that follows tells the
// credited killer.
TEST_F(StatisticsRig, ATouchAfterTwoSecondsStealsTheFrag)
{
    ASSERT_FALSE(HasFatalFailure());
    for (const float wait : {1.9f, 2.0f}) {
        PlayerMessage_HitPlayer hit;
        hit.other = other_;
        hit.ownMass = 1.0f;
        hit.otherMass = 1.0f;
        player_->Post(&hit);
        player_->killerCreditTimer = wait;
        player_->Post(&hit);
        const int32_t stolen = otherStats_->block.fragsStolen;
        Kill(player_->creditedKiller, player_);
        EXPECT_EQ(otherStats_->block.fragsStolen - stolen, wait >= 2.0f ? 1 : 0) << wait;
    }
}

void RecordRamming(const Delegate*, void* context)
{
    auto* seen = static_cast<std::vector<uint32_t>*>(context);
    seen->push_back(StatisticsOf(WendralPlayerAt(0))->block.ramming);
}

TEST_F(StatisticsRig, TheHeavierPlayerRamsAndTheLighterRemembersIt)
{
    ASSERT_FALSE(HasFatalFailure());
    std::vector<uint32_t> seen;
    CMessageDispatcher listener(nullptr, 0);
    listener.AddHandler(PlayerMessage_PlayerImpact::TypeId(), &RecordRamming, &seen);
    player_->hub->AddListener(&listener, 0);
    PlayerMessage_HitPlayer heavy;
    heavy.other = other_;
    heavy.ownMass = 2.0f;
    heavy.otherMass = 1.0f;
    player_->Post(&heavy);
    PlayerMessage_HitPlayer light;
    light.other = player_;
    light.ownMass = 1.0f;
    light.otherMass = 2.0f;
    other_->Post(&light);
    player_->hub->RemoveListener(&listener);
    EXPECT_EQ(seen, std::vector<uint32_t>{1}) << "ramming only while the impact is sent";
    EXPECT_EQ(stats_->block.ramming, 0u);
    EXPECT_EQ(otherStats_->block.rammedBy, player_);
    EXPECT_EQ(other_->creditedKiller, player_);
    EXPECT_EQ(stats_->block.playerCollisions, 1);
    EXPECT_EQ(stats_->block.impacts, 1);
    otherStats_->Update(2.9f);
    EXPECT_EQ(otherStats_->block.rammedBy, player_);
    otherStats_->Update(0.2f);
    otherStats_->Update(0.0f);
    EXPECT_EQ(otherStats_->block.rammedBy, nullptr) << "forgotten once 3 s have passed";
}

TEST_F(StatisticsRig, CuttingARopeCreditsTheCutter)
{
    ASSERT_FALSE(HasFatalFailure());
    PlayerMessage_CutRope cut;
    cut.owner = other_;
    player_->Post(&cut);
    EXPECT_EQ(other_->creditedKiller, player_);
    EXPECT_EQ(other_->touchedMark, 1u);
    EXPECT_EQ(stats_->block.ropesCut, 1);
    PlayerMessage_RopeCut mine;
    other_->Post(&mine);
    EXPECT_EQ(otherStats_->block.ropesCut, 1);
}

// The per-frame counters: frags per death by integer division, the place times only while not
// negative, the life and play times, the score gained this life.
TEST_F(StatisticsRig, TheFrameKeepsItsCountersAndTimes)
{
    ASSERT_FALSE(HasFatalFailure());
    Kill(player_, other_);
    Kill(player_, other_);
    Kill(player_, other_);
    Kill(other_, player_);
    Kill(other_, player_);
    PickUp(2);
    const float played = stats_->block.timePlayed;
    stats_->Update(0.5f);
    const PlayerStatisticsBlock& b = stats_->block;
    EXPECT_FLOAT_EQ(b.fragsPerDeath, 1.0f) << "3 / 2 in integers";
    EXPECT_FLOAT_EQ(b.timeSinceLeading, -1.0f);
    EXPECT_FLOAT_EQ(b.timeSinceLastPlace, 15.0f) << "kept by the ranking";
    EXPECT_FLOAT_EQ(b.timeThisLife, 0.5f);
    EXPECT_FLOAT_EQ(b.timePlayed - played, 0.5f);
    EXPECT_EQ(b.scoreGainedThisLife, 150);
    EXPECT_EQ(b.scoreSeen, 150);
    EXPECT_EQ(b.bestChain, 1);
    EXPECT_EQ(b.longestKillStreak, 0) << "Hero's streak of 3 ended at its death before the frame";
    stats_->block.timeSinceLeading = 0.0f;
    stats_->Update(0.25f);
    EXPECT_FLOAT_EQ(b.timeSinceLeading, 0.25f);
}

// Five deaths without a kill bring the charge bonus at the next reset; fewer do not. The
// reset clears the attached flags either way.
TEST_F(StatisticsRig, FiveDeathsWithoutAKillBringTheComeback)
{
    ASSERT_FALSE(HasFatalFailure());
    for (int death = 1; death <= 5; ++death) {
        Kill(nullptr, player_);
        stats_->OnAttachChanged(1);
        player_->Reset();
        EXPECT_EQ(player_->chargeBonus, death >= 5 ? 1 : 0) << death;
        EXPECT_EQ(player_->comeback, death >= 5 ? 1u : 0u) << death;
        EXPECT_EQ(stats_->block.attached, 0u);
        EXPECT_EQ(stats_->block.attachedOnce, 0u);
    }
    Kill(player_, other_);
    Kill(nullptr, player_);
    player_->Reset();
    EXPECT_EQ(player_->chargeBonus, 0) << "a kill before the death ends the run";
}

// The end of the game writes the player's row: score, frags, pickups taken and the block's
// first word (the pickups taken, in the block's order).
TEST_F(StatisticsRig, TheGameEndRowCarriesScoreFragsAndPickups)
{
    ASSERT_FALSE(HasFatalFailure());
    PickUp(1);
    PickUp(2);
    PickUp(2);
    Kill(player_, other_);
    Kill(player_, other_);
    GameEndResultsRecord results;
    PostGameEvent("OnGameEnd", nullptr, &results);
    const GameEndSlotResults& own = results.slots[0];
    EXPECT_EQ(own.score, 150 + 150 + 300);
    EXPECT_EQ(own.frags, 2);
    EXPECT_EQ(own.pickupsTaken, 3);
    EXPECT_EQ(own.statisticsWord0, 3);
    EXPECT_EQ(results.slots[1].frags, 0);
    EXPECT_EQ(results.slots[2].score, 0) << "no player 2";
}

} // namespace
} // namespace resource_tests
