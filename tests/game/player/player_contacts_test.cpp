// A player's contacts through the real physics step of the player tests' arena: it bounces
// off a floor box, slides down a slide wall, sticks to a stick wall, dies on a deadly wall and
// meets another player; and the analysis and the responses on contact events made from the
// bodies' real collision shapes.

#include "player_contacts_arena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace player_contacts;

class PlayerContacts : public PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        OpenArena(ContactArena());
    }
    CWendralPlayer* Other() const
    {
        CQWorldNode* node = Named("Hero1");
        CQBehaviour* prop = node != nullptr ? node->GetBehaviour(kBehaviourKindProp) : nullptr;
        return prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()) ? static_cast<CWendralPlayer*>(prop) : nullptr;
    }
};

// Falling onto the floor box: the velocity turns upwards at the floor's least 300, the wall
// bounce is told, and the player never sinks into the box.
TEST_F(PlayerContacts, APlayerBouncesOffAFloorBox)
{
    ASSERT_FALSE(HasFatalFailure());
    MessageCounter counter(player_, {PlayerMessage_WallBounce::TypeId(), PlayerMessage_Bounced::TypeId(),
                                     PlayerMessage_WallContact::TypeId()});
    PutPlayer(player_, kFloorX, kFloorY + kHalf + kBodyRadius + 20.0f, 0.0f, 0.0f);
    float lowest = 1e9f;
    int bounceFrame = -1;
    for (int frame = 0; frame < 90 && bounceFrame < 0; ++frame) {
        Step();
        lowest = std::min(lowest, Position().y);
        if (player_->velocity.y > 0.0f)
            bounceFrame = frame;
    }
    ASSERT_GE(bounceFrame, 0) << "never bounced; lowest " << lowest;
    EXPECT_GE(player_->velocity.y, kFloorBounceSpeed);
    EXPECT_GE(counter.Of<PlayerMessage_WallBounce>(), 1);
    EXPECT_GE(counter.Of<PlayerMessage_Bounced>(), 1);
    EXPECT_GT(lowest, kFloorY + kHalf) << "the centre stays above the floor's face";
    for (int frame = 0; frame < 10; ++frame)
        Step();
    EXPECT_GT(Position().y, lowest + 10.0f) << "it rose again";
}

// Flying into the left face of the slide wall (slide speed 200): caught, pressed to 0.75 of
// the radius from the face, riding the wall's node and sliding down at 200 with gravity.
TEST_F(PlayerContacts, APlayerSlidesDownASlideWall)
{
    ASSERT_FALSE(HasFatalFailure());
    MessageCounter counter(player_, {PlayerMessage_WallSlide::TypeId(), PlayerMessage_Sliding::TypeId(),
                                     PlayerMessage_WallBounce::TypeId()});
    const float face = kSlideX - kHalf;
    PutPlayer(player_, face - kBodyRadius - 5.0f, kSlideY + 30.0f, 600.0f, 0.0f);
    int caught = -1;
    for (int frame = 0; frame < 30 && caught < 0; ++frame) {
        Step();
        if (player_->onWall != 0)
            caught = frame;
    }
    ASSERT_GE(caught, 0) << "never caught; at x " << Position().x;
    EXPECT_EQ(counter.Of<PlayerMessage_WallBounce>(), 0);
    EXPECT_GE(counter.Of<PlayerMessage_WallSlide>(), 1);
    EXPECT_GE(counter.Of<PlayerMessage_Sliding>(), 1);
    EXPECT_EQ(player_->currentWall, BodyOf(Named("SlideWall")));
    EXPECT_FLOAT_EQ(player_->slideSpeed, 200.0f);
    EXPECT_FLOAT_EQ(player_->wallNormal.x, -1.0f);
    EXPECT_NEAR(player_->slideDirection.x, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(player_->slideDirection.y, -1.0f);
    EXPECT_NE(player_->node->Attachment(), nullptr) << "the node rides the wall's node";
    const float y0 = Position().y;
    Step();
    Step();
    Step();
    EXPECT_NEAR(Position().x, face - 0.75f * kBodyRadius, 0.5f);
    EXPECT_NEAR(y0 - Position().y, 3.0f * 200.0f * timedelta, 1.0f) << "three frames at 200 down the face";
    EXPECT_NEAR(player_->velocity.y, -200.0f, 1e-3f);
}

// The stick wall (slide speed 0) holds the player where it met it, says so once as an impact
// and every frame as a stick; a player leaving it faster than 0.1 along the normal bounces.
TEST_F(PlayerContacts, APlayerSticksToAStickWall)
{
    ASSERT_FALSE(HasFatalFailure());
    MessageCounter counter(player_, {PlayerMessage_WallStick::TypeId(), PlayerMessage_StickImpact::TypeId(),
                                     PlayerMessage_WallBounce::TypeId()});
    const float face = kStickX - kHalf;
    PutPlayer(player_, face - kBodyRadius - 5.0f, kStickY, 600.0f, 0.0f);
    int caught = -1;
    for (int frame = 0; frame < 30 && caught < 0; ++frame) {
        Step();
        if (player_->onWall != 0)
            caught = frame;
    }
    ASSERT_GE(caught, 0) << "never caught; at x " << Position().x;
    const Vector4 held = Position();
    for (int frame = 0; frame < 20; ++frame)
        Step();
    // The arena's player body is a dynamic one: the contact leaves it a drift of a few
    // hundredths of a unit a second.
    EXPECT_NEAR(Position().x, held.x, 0.5f);
    EXPECT_NEAR(Position().y, held.y, 0.5f);
    EXPECT_EQ(player_->onWall, 1u);
    EXPECT_GE(counter.Of<PlayerMessage_WallStick>(), 10);
    EXPECT_EQ(counter.Of<PlayerMessage_StickImpact>(), 1);
    EXPECT_EQ(counter.Of<PlayerMessage_WallBounce>(), 0);
}

// A deadly wall kills a player whose gauges are not full; a full charge gauge is spent
// instead, stuns the player and makes it immune for half the stun.
TEST_F(PlayerContacts, APlayerDiesOnADeadlyWallUnlessAFullGaugeShieldsIt)
{
    ASSERT_FALSE(HasFatalFailure());
    MessageCounter counter(player_, {PlayerMessage_Killed::TypeId(), PlayerMessage_Rumble::TypeId(),
                                     PlayerMessage_ChargeShield::TypeId(), PlayerMessage_Stunned::TypeId()});
    const float top = kDeadlyY + kHalf;
    PutPlayer(player_, kDeadlyX, top + kBodyRadius + 5.0f, 0.0f, -300.0f);
    ASSERT_FLOAT_EQ(player_->chargeGauge, 1.0f);
    for (int frame = 0; frame < 30 && player_->stunTimer <= 0.0f; ++frame)
        Step();
    EXPECT_EQ(player_->dying, 0u);
    EXPECT_EQ(player_->chargeGauge, 0.0f);
    EXPECT_EQ(counter.Of<PlayerMessage_ChargeShield>(), 1);
    EXPECT_EQ(counter.Of<PlayerMessage_Stunned>(), 1);
    EXPECT_EQ(counter.Of<PlayerMessage_Rumble>(), 1);
    EXPECT_GT(player_->immunityTimer, 0.0f);
    EXPECT_LE(player_->immunityTimer, 0.5f * player_->settings.m_StunDuration);

    counter.Clear();
    const int32_t lives = player_->lives;
    PutPlayer(player_, kDeadlyX, top + kBodyRadius + 5.0f, 0.0f, -300.0f);
    player_->chargeGauge = 0.5f;
    for (int frame = 0; frame < 30 && player_->dying == 0; ++frame)
        Step();
    EXPECT_EQ(player_->dying, 1u);
    EXPECT_EQ(player_->lives, lives - 1);
    EXPECT_EQ(counter.Of<PlayerMessage_Killed>(), 1);
    EXPECT_EQ(counter.Of<PlayerMessage_Rumble>(), 1);
}

// Two players with empty trick gauges head-on at 450: one response for the pair, the
// velocities exchanged along the line between them, both told they collided and hit.
TEST_F(PlayerContacts, TwoPlayersCollideOnceAndExchangeTheirVelocities)
{
    ASSERT_FALSE(HasFatalFailure());
    CWendralPlayer* other = Other();
    ASSERT_NE(other, nullptr);
    MessageCounter own(player_, {PlayerMessage_Collided::TypeId(), PlayerMessage_HitPlayer::TypeId(),
                                 PlayerMessage_PlayerBump::TypeId()});
    MessageCounter theirs(other, {PlayerMessage_Collided::TypeId(), PlayerMessage_HitPlayer::TypeId(),
                                  PlayerMessage_PlayerBump::TypeId()});
    const float y = 900.0f;
    PutPlayer(player_, 1000.0f, y, 450.0f, 0.0f);
    PutPlayer(other, 1000.0f + 2.0f * kBodyRadius + 10.0f, y, -450.0f, 0.0f);
    int met = -1;
    for (int frame = 0; frame < 20 && met < 0; ++frame) {
        Step();
        if (player_->velocity.x < 0.0f)
            met = frame;
    }
    ASSERT_GE(met, 0) << "never met";
    EXPECT_NEAR(player_->velocity.x, -450.0f, 20.0f);
    EXPECT_NEAR(other->velocity.x, 450.0f, 20.0f);
    EXPECT_EQ(own.Of<PlayerMessage_Collided>(), 1);
    EXPECT_EQ(theirs.Of<PlayerMessage_Collided>(), 1);
    EXPECT_EQ(own.Of<PlayerMessage_HitPlayer>(), 1);
    EXPECT_EQ(theirs.Of<PlayerMessage_HitPlayer>(), 1);
    EXPECT_EQ(own.Of<PlayerMessage_PlayerBump>() + theirs.Of<PlayerMessage_PlayerBump>(), 1)
        << "only the unswapped side answers";
    for (int frame = 0; frame < 5; ++frame)
        Step();
    EXPECT_EQ(own.Of<PlayerMessage_HitPlayer>(), 1) << "no second hit";
}

} // namespace
} // namespace resource_tests
