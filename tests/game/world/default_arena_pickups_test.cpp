// The default arena's pickups as the build writes them, played over real frames: player 0 set
// down on a pickup touches it, takes it through its own contact and scores it (150 points times
// its chain), and the pickup is gone until its delay has passed. A pickup written without a
// body could never be touched, so no player ever took one.

#include "default_arena.h"

#include "game/player/contact_messages.h"
#include "game/player/player_movement.h"
#include "game/player/player_statistics.h"

#include <gtest/gtest.h>

#include <string>

namespace resource_tests {
namespace default_arena {
namespace {

// Frames a player set down on a pickup is given to touch it.
constexpr int kPickupTouchFrames = 10;

class ArenaPickups : public DefaultArenaTest {
protected:
    void SetUp() override
    {
        DefaultArenaTest::SetUp();
        OpenBuiltArena();
    }
    // Player 0 set down on the node, at rest, then the frames until its pickup count moves.
    bool TouchedAfterSettingDownOn(CQWorldNode* node, const PlayerStatistics& statistics)
    {
        const int32_t before = statistics.block.pickupsTaken;
        Vector4 at = node->TransformField()->position;
        MovementOf(player_)->Teleport(&at);
        player_->velocity = {0.0f, 0.0f, 0.0f, 1.0f};
        for (int frame = 0; frame < kPickupTouchFrames && statistics.block.pickupsTaken == before; ++frame)
            StepArena();
        return statistics.block.pickupsTaken == before + 1;
    }
};

TEST_F(ArenaPickups, PlayerZeroSetDownOnEachPickupTakesItScoresItsChainAndTheTakenPickupWaitsItsDelay)
{
    if (HasFatalFailure())
        return;
    StartRound();
    for (int frame = 0; frame < 5; ++frame)
        StepArena();
    const PlayerStatistics* statistics = StatisticsOf(player_);
    ASSERT_NE(statistics, nullptr);
    ASSERT_NE(MovementOf(player_), nullptr);
    for (const char* name : {"Pickup0", "Pickup1", "Pickup2"}) {
        SCOPED_TRACE(name);
        CPickUp* pickup = BehaviourOf<CPickUp>(name, kBehaviourKindProp);
        ASSERT_NE(pickup, nullptr);
        ASSERT_NE(pickup->IsAvailable(), 0) << "on the level's start";
        const int32_t score = player_->score;
        ASSERT_TRUE(TouchedAfterSettingDownOn(pickup->node, *statistics)) << "player 0 never took it";
        EXPECT_GE(statistics->block.chain, 1);
        EXPECT_EQ(player_->score - score, statistics->block.chain * kPickupPoints);
        EXPECT_EQ(pickup->IsAvailable(), 0) << "taken, it is gone";
        // Set down on it again at once, player 0 finds nothing to take.
        EXPECT_FALSE(TouchedAfterSettingDownOn(pickup->node, *statistics));
    }
    // Each comes back once its delay (at most 8 s here) has passed; the computer players swing
    // through them, so one may be taken again soon after.
    bool back[3] = {};
    const char* names[3] = {"Pickup0", "Pickup1", "Pickup2"};
    for (int frame = 0; frame < 9 * 60; ++frame) {
        StepArena();
        for (int i = 0; i < 3; ++i)
            back[i] = back[i] || BehaviourOf<CPickUp>(names[i], kBehaviourKindProp)->IsAvailable() != 0;
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(back[i]) << names[i];
}

// A computer player touched by player 0 and then falling into the death zone dies by its
// trigger, and its death credits player 0 with the frag.
TEST_F(ArenaPickups, AComputerPlayerTouchedByPlayerZeroThatFallsIntoTheDeathZoneIsPlayerZerosFrag)
{
    if (HasFatalFailure())
        return;
    StartRound();
    CWendralPlayer* victim = players_[1];
    for (int frame = 0; frame < 10 * 60 && (victim->waitingForRespawn != 0 || victim->dying != 0); ++frame)
        StepArena();
    ASSERT_EQ(victim->waitingForRespawn, 0u) << "the victim's AI brought it in";
    const int32_t lives = victim->lives;
    PlayerMessage_HitPlayer touch;
    touch.other = player_;
    touch.ownMass = 1.0f;
    touch.otherMass = 1.0f;
    victim->Post(&touch);
    ASSERT_EQ(victim->creditedKiller, player_);
    Vector4 under{victim->WorldPosition().x, -400.0f, 0.0f, 1.0f};
    MovementOf(victim)->Teleport(&under);
    victim->velocity = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int frame = 0; frame < 60 && victim->lives == lives; ++frame)
        StepArena();
    EXPECT_EQ(victim->lives, lives - 1) << "the death zone killed it";
    EXPECT_EQ(StatisticsOf(player_)->block.frags, 1);
}

} // namespace
} // namespace default_arena
} // namespace resource_tests
