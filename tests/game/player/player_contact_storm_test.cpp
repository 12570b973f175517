// Contact storms, fixed seeds: each frame 0 to 40 contacts against any of the arena's bodies
// (walls of every kind, bricks, projectiles, a rope, another player, a projectile's node
// without its behaviour, a body of no kind), with zero, opposite, huge and odd normals and
// depths, nodes switched off and on, and random gauges, then a real frame. Nothing crashes,
// velocities and positions stay finite, at most 16 records are ever kept. And a frame of 16
// mixed contacts allocates nothing.

#include "player_contacts_arena.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace player_contacts;

const char* const kStormBodies[] = {"Floor",      "SlideWall",  "StickWall", "DeadlyWall", "SlideA",   "SlideB",
                                    "OpenEnds",   "Harmless",   "DeadlyShot", "SoftShot",  "ModeBrick", "PlainBrick",
                                    "Rope",       "Blocker",    "Hero1",     "OwnedDeadly", "BareShot", "BarePlayer",
                                    "BareRope",   "BarePick",   "Pick",      "BadWall"};

// The first ones are answered in full: no message is written for them.
constexpr size_t kAnsweredBodies = 16;

class ContactStorm : public PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        RegisterBehaviourClass<CProjectile>(CProjectile::kClassName, 0);
        RegisterBehaviourClass<CBreakerBrick>(CBreakerBrick::kClassName, 0);
        RegisterBehaviourClass<CWendralRope>(CWendralRope::kClassName, 0);
        HashBehaviourKindTable();
        OpenArena(MixedContactArena());
        if (HasFatalFailure() || player_ == nullptr)
            return;
        listener_ = player_->collisionListener;
        ASSERT_NE(listener_, nullptr);
        world_ = static_cast<SimWorld*>(BodyOf(Named("Floor"))->world);
        ASSERT_NE(world_, nullptr);
        for (const char* name : kStormBodies) {
            SimActor* body = BodyOf(Named(name));
            ASSERT_NE(body, nullptr) << name;
            bodies_.push_back(body);
        }
    }
    PlayerCollisionListener* listener_ = nullptr;
    SimWorld* world_ = nullptr;
    std::vector<SimActor*> bodies_;
};

float StormFloat(std::mt19937& random)
{
    const float odd[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-30f, 1e30f, -1e30f, 0.5f, 250.0f};
    if (random() % 4 == 0)
        return odd[random() % std::size(odd)];
    return std::uniform_real_distribution<float>(-2.0f, 2.0f)(random);
}

std::string StormFault(const CWendralPlayer* player, const PlayerCollisionListener* listener)
{
    const Vector4 v = player->velocity;
    const Vector4 at = player->WorldPosition();
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
        return "a velocity is not finite";
    if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z))
        return "a position is not finite";
    if (listener->RecordCount() > kContactSetCapacity || listener->arriving.Count() > kContactSetCapacity)
        return "more than 16 kept";
    return "";
}

TEST_F(ContactStorm, StormsOfContactsKeepThePlayerFiniteAndTheBufferBounded)
{
    ASSERT_FALSE(HasFatalFailure());
    CWendralPlayer* other = static_cast<CWendralPlayer*>(Named("Hero1")->GetBehaviour(kBehaviourKindProp));
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        std::mt19937 random(seed);
        PutPlayer(player_, 900.0f, 600.0f, 300.0f, 100.0f);
        PutPlayer(other, 1200.0f, 600.0f, -300.0f, 0.0f);
        for (int frame = 0; frame < 40; ++frame) {
            const std::string when = " (seed " + std::to_string(seed) + ", frame " + std::to_string(frame) + ")";
            if (player_->dying != 0 || player_->waitingForRespawn != 0 || player_->active == 0)
                PutPlayer(player_, 900.0f, 600.0f, 300.0f, 100.0f);
            player_->chargeGauge = random() % 3 == 0 ? 1.0f : float(random() % 100) / 100.0f;
            player_->trickGauge = random() % 3 == 0 ? 1.0f : float(random() % 100) / 100.0f;
            CQWorldNode* switched = random() % 5 == 0 ? NodeOfBody(bodies_[random() % bodies_.size()]) : nullptr;
            if (switched != nullptr)
                switched->Flags() &= ~kNodeEnabled;
            const int32_t total = int32_t(random() % 41);
            for (int32_t done = 0; done < total;) {
                SimCollisionEvent events[8];
                const int32_t n = std::min<int32_t>(total - done, 1 + int32_t(random() % 8));
                for (int32_t i = 0; i < n; ++i) {
                    events[i] = SimCollisionEvent{};
                    CollContact& c = events[i].contact;
                    c.normal = {StormFloat(random), StormFloat(random), StormFloat(random) * 0.1f, 0.0f};
                    if (i > 0 && random() % 3 == 0)  // facing the contact before
                        c.normal = {-events[i - 1].contact.normal.x, -events[i - 1].contact.normal.y,
                                    -events[i - 1].contact.normal.z, 0.0f};
                    c.point = {900.0f + 100.0f * StormFloat(random), 600.0f + 100.0f * StormFloat(random), 0.0f, 1.0f};
                    c.depth = StormFloat(random) * 20.0f;
                    c.fraction = std::abs(StormFloat(random));
                    c.contactFlags = random() % 2;
                }
                SimActor* own = BodyOf(player_->node);
                listener_->OnContact(world_, own, bodies_[random() % bodies_.size()], events, n, int32_t(random() % 2));
                done += n;
                ASSERT_LE(listener_->RecordCount(), kContactSetCapacity) << when;
            }
            if (switched != nullptr)
                switched->Flags() |= kNodeEnabled;
            Step();
            const std::string fault = StormFault(player_, listener_);
            ASSERT_EQ(fault, "") << when;
            ASSERT_EQ(StormFault(other, other->collisionListener), "") << "the other player" << when;
        }
    }
}

// Sixteen mixed contacts (walls, a brick, projectiles, a rope, the other player) analysed and
// answered without a single allocation.
TEST_F(ContactStorm, AFrameOfMixedContactsAllocatesNothing)
{
    ASSERT_FALSE(HasFatalFailure());
    CWendralPlayer* other = static_cast<CWendralPlayer*>(Named("Hero1")->GetBehaviour(kBehaviourKindProp));
    PutPlayer(player_, 900.0f, 600.0f, 300.0f, 100.0f);
    PutPlayer(other, 1000.0f, 600.0f, -300.0f, 0.0f);
    SimActor* own = BodyOf(player_->node);
    auto feed = [&](int round) {
        for (int32_t i = 0; i < kContactSetCapacity; ++i) {
            SimCollisionEvent event{};
            const float a = 0.39f * float(i + round);
            event.contact.normal = {std::cos(a), std::sin(a), 0.0f, 0.0f};
            event.contact.point = {900.0f, 600.0f, 0.0f, 1.0f};
            event.contact.depth = 0.25f * float(i % 5);
            listener_->OnContact(world_, own, bodies_[size_t(i) % kAnsweredBodies], &event, 1, i % 2);
        }
    };
    feed(0);
    listener_->ProcessContacts();  // the first frame may set things up
    test_support::ScopedHeap counted(1u << 20);
    test_support::RedirectDefaultHeap redirect(counted.get());
    const uint32_t blocks = counted->blocksUsed;
    for (int round = 1; round <= 10; ++round) {
        player_->chargeGauge = 1.0f;
        player_->dying = 0;
        feed(round);
        listener_->ProcessContacts();
    }
    EXPECT_EQ(counted->blocksUsed, blocks) << "contact frames allocate nothing";
}

// Mutated wall and wall-pass records, fixed seeds: each arena throws the player at its walls
// for 150 frames; nothing crashes and the player stays finite.
class WallRecordFuzz : public PlayerArenaTest, public ::testing::WithParamInterface<uint32_t> {
public:
    void StepFrame() { Step(); }
};

TEST_P(WallRecordFuzz, MutatedWallsAndPassesKeepThePlayerFinite)
{
    std::mt19937 random(GetParam());
    OpenArena(MutatedWallArena(random));
    if (HasFatalFailure())
        return;
    EXPECT_EQ(RunWallArena(*this, random), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, WallRecordFuzz, ::testing::Range(1u, 13u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "seed" + std::to_string(info.param);
                         });

} // namespace
} // namespace resource_tests
