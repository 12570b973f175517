// The rope in the player arena: its record names its player, its listener tells the player
// when the rope starts touching a wall or a solid surface that is no pickup (once a touch, not
// for each step of it), a hidden rope forgets what it touched, and its framed capsule follows
// the line from the attach point to the player, less the player body's radius.

#include "player_contacts_arena.h"
#include "engine/collision/shape.h"
#include "game/objects/level_interactives.h"
#include "game/player/rope.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace resource_tests {
namespace {

using namespace player_contacts;

constexpr float kRopeTestRockX = 2200.0f;

ArenaRecords RopeArena()
{
    ArenaRecords records = ContactArena();
    NodeRecord rope = PlayerProp("HeroRope", "CWendralRope", kPointAX, kPointAY);
    rope.simulationKind = 1;
    rope.simulationData = [](DesignerDataWriter& w) {
        w.EntityInstance("SimBodyCapsule", test_support::kModeNew, 0, 0, 0).Int(0);
    };
    rope.instance = PlayerRecord("Rope", "rope player data", 1,
                                 [](DesignerDataWriter& d) { d.Hash(HashName("Hero")).Int(0); });
    records.extraNodes.push_back(rope);
    NodeRecord pick = PlayerProp("Pick", "CPickUp", 2000.0f, 200.0f);
    pick.simulationKind = 1;
    pick.simulationData = [](DesignerDataWriter& w) {
        w.EntityInstance("SimBodySphere", test_support::kModeNew, 0, 0, 0).Int(0);
    };
    pick.instance = PlayerRecord("PickUp", "pickup data", 2, [](DesignerDataWriter& d) { d.Int(2).Float(5.0f); });
    records.extraNodes.push_back(pick);
    records.extraNodes.push_back(SimulationBodyNode("Rock", "SimBodyBox", kRopeTestRockX, 200.0f));
    records.extraRecords.push_back(
        {"rope player data", RefdWriter(HashName("Rope"), 0).Field(HashName("m_Player"), kPropNode).Build()});
    records.extraRecords.push_back({"pickup data", RefdWriter(HashName("PickUp"), 0)
                                                       .Field(HashName("m_Kind"), kPropInt32)
                                                       .Field(HashName("m_RespawnDelay"), kPropFloat)
                                                       .Build()});
    return records;
}

struct KeptRopeHit {
    int walls = 0;
    int solids = 0;
    std::vector<SimActor*> touched;
    std::vector<Vector4> points;
};

template <class Message, int KeptRopeHit::*Count>
void KeepRopeHit(const Delegate* message, void* context)
{
    auto* kept = static_cast<KeptRopeHit*>(context);
    const ContactRecord* record = static_cast<const Message*>(message)->record;
    ++(kept->*Count);
    kept->touched.push_back(record != nullptr ? record->otherBody : nullptr);
    kept->points.push_back(record != nullptr ? record->point : Vector4{});
}

class RopeContacts : public PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        RegisterBehaviourClass<CWendralRope>(CWendralRope::kClassName, 0);
        RegisterBehaviourClass<CPickUp>(CPickUp::kClassName, 0);
        HashBehaviourKindTable();
        OpenArena(RopeArena());
        if (HasFatalFailure() || player_ == nullptr)
            return;
        CQBehaviour* prop = Named("HeroRope")->GetBehaviour(kBehaviourKindProp);
        ASSERT_TRUE(prop != nullptr && prop->IsA(CWendralRope::GetTypeId()));
        rope_ = static_cast<CWendralRope*>(prop);
        ropeBody_ = BodyOf(Named("HeroRope"));
        ASSERT_NE(ropeBody_, nullptr);
        world_ = Body("Floor") != nullptr ? static_cast<SimWorld*>(Body("Floor")->world) : nullptr;
        ASSERT_NE(world_, nullptr);
        dispatcher_.AddHandler(PlayerMessage_RopeHitWall::TypeId(),
                               &KeepRopeHit<PlayerMessage_RopeHitWall, &KeptRopeHit::walls>, &kept_);
        dispatcher_.AddHandler(PlayerMessage_RopeHitSolid::TypeId(),
                               &KeepRopeHit<PlayerMessage_RopeHitSolid, &KeptRopeHit::solids>, &kept_);
        player_->hub->AddListener(&dispatcher_, 0);
        listening_ = true;
    }
    void TearDown() override
    {
        if (listening_)
            player_->hub->RemoveListener(&dispatcher_);
        PlayerArenaTest::TearDown();
    }
    SimActor* Body(const char* name) const { return BodyOf(Named(name)); }
    // One report of the rope against the body inside a step, with one contact at the point.
    void Report(const char* name, const Vector4& point = {0.0f, 0.0f, 0.0f, 1.0f})
    {
        SimCollisionEvent event{};
        event.contact.normal = {1.0f, 0.0f, 0.0f, 0.0f};
        event.contact.point = point;
        event.contact.depth = 2.0f;
        EXPECT_EQ(rope_->Contacts()->OnContact(world_, ropeBody_, Body(name), &event, 1, 0), 1);
    }
    void EndStep() { rope_->Contacts()->ProcessContacts(player_); }

    CWendralRope* rope_ = nullptr;
    SimActor* ropeBody_ = nullptr;
    SimWorld* world_ = nullptr;
    CMessageDispatcher dispatcher_{nullptr, 1};
    KeptRopeHit kept_;
    bool listening_ = false;
};

TEST_F(RopeContacts, TheRecordNamesThePlayerAndTheRopeStartsHiddenWithItsListener)
{
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(rope_->owner, player_);
    ASSERT_NE(rope_->Contacts(), nullptr) << "installed when the simulation object was made";
    EXPECT_EQ(ropeBody_->worldNode, Named("HeroRope"));
    EXPECT_EQ(Named("HeroRope")->Flags() & kNodeShown, 0u);
    EXPECT_EQ(rope_->frozen, 1);
}

// A wall touched over three steps is one hit; touched again after a step apart, a second. A
// solid surface is a hit of its own kind; a solid pickup and a body that is neither are none.
TEST_F(RopeContacts, EachTouchStartsOneHitAndPickupsNone)
{
    ASSERT_FALSE(HasFatalFailure());
    Body("Rock")->material |= kSolidMaterialFlag;
    Body("Pick")->material |= kSolidMaterialFlag;
    const Vector4 where{310.0f, 355.0f, 0.0f, 1.0f};
    Report("Floor", where);
    Report("Floor");  // the same pair twice in one step
    Report("Pick");
    Report("Rock");
    Report("Blocker");
    EndStep();
    EXPECT_EQ(kept_.walls, 1);
    EXPECT_EQ(kept_.solids, 1);
    ASSERT_EQ(kept_.touched.size(), 2u);
    EXPECT_EQ(kept_.touched[0], Body("Floor"));
    EXPECT_FLOAT_EQ(kept_.points[0].x, where.x) << "the record carries the contact point";
    EXPECT_FLOAT_EQ(kept_.points[0].y, where.y);
    EXPECT_EQ(kept_.touched[1], Body("Rock"));

    for (int step = 0; step < 2; ++step) {
        Report("Floor");
        Report("Rock");
        Report("Pick");
        EndStep();
    }
    EXPECT_EQ(kept_.walls, 1) << "a touch that goes on is not told again";
    EXPECT_EQ(kept_.solids, 1);
    EndStep();  // a step without the wall
    Report("Floor");
    EndStep();
    EXPECT_EQ(kept_.walls, 2) << "a new touch";
    EXPECT_EQ(kept_.solids, 1);
}

// Hidden, the rope's body is frozen and its sets emptied in the same frame, so the rope shown
// again tells a wall it still touches; shown, the body is free again.
TEST_F(RopeContacts, AHiddenRopeForgetsWhatItTouched)
{
    ASSERT_FALSE(HasFatalFailure());
    CQWorldNode* ropeNode = Named("HeroRope");
    ropeNode->Show(1, 0);
    rope_->OnSectorUpdate();
    EXPECT_EQ(rope_->frozen, 0) << "shown";
    Report("Floor");
    EndStep();
    ASSERT_EQ(kept_.walls, 1);
    Report("Floor");
    ropeNode->Show(0, 0);
    rope_->OnSectorUpdate();
    EXPECT_EQ(rope_->frozen, 1) << "hidden";
    EXPECT_EQ(rope_->Contacts()->current.Count(), 0);
    ropeNode->Show(1, 0);
    rope_->OnSectorUpdate();
    EXPECT_EQ(rope_->frozen, 0);
    Report("Floor");
    EndStep();
    EXPECT_EQ(kept_.walls, 2) << "the shown rope's first touch";
}

// Through the world's own frames: the shown rope's body, placed across the floor wall each
// frame, touches it over consecutive steps, and the player hears of it once.
TEST_F(RopeContacts, TheWorldsStepsTellATouchOnce)
{
    ASSERT_FALSE(HasFatalFailure());
    CQWorldNode* ropeNode = Named("HeroRope");
    ropeNode->TransformField()->position = Vector3{kFloorX, kFloorY, 0.0f, 1.0f};
    ropeNode->TransformField()->flags |= kTransformChanged;
    ropeNode->Show(1, 0);
    int touching = 0;
    for (int frame = 0; frame < 6; ++frame) {
        // Placed each frame, as the line places it.
        ropeNode->TransformField()->position = Vector3{kFloorX + 0.01f * float(frame % 2), kFloorY, 0.0f, 1.0f};
        ropeNode->TransformField()->flags |= kTransformChanged;
        Step();
        touching += rope_->Contacts()->current.Contains(Body("Floor")) ? 1 : 0;
    }
    EXPECT_EQ(rope_->frozen, 0);
    EXPECT_GE(touching, 2) << "the touch goes on over the steps";
    EXPECT_EQ(kept_.walls, 1) << "one touch over six frames";
    ASSERT_FALSE(kept_.touched.empty());
    EXPECT_EQ(kept_.touched[0], Body("Floor"));
}

struct RopeShapeCase {
    const char* name;
    float dx;
    float dy;
    float tenthFloat;  // the line less the player body's radius, at least 1
};

void PrintTo(const RopeShapeCase& c, std::ostream* out)
{
    *out << c.name;
}

class RopeShape : public RopeContacts, public testing::WithParamInterface<RopeShapeCase> {};

TEST_P(RopeShape, TheCapsuleRunsFromThePointToThePlayersBody)
{
    ASSERT_FALSE(HasFatalFailure());
    const RopeShapeCase& c = GetParam();
    CQWorldNode* point = Named("PointA");
    player_->attachPoint = point;
    const Vector3 at = point->TransformField()->position;
    player_->node->TransformField()->position = Vector3{at.x + c.dx, at.y + c.dy, at.z, 1.0f};
    rope_->PlaceAlongLine();
    player_->attachPoint = nullptr;
    ASSERT_NE(ropeBody_->shape, nullptr);
    ASSERT_EQ(ropeBody_->shape->kind, int32_t(kCollKindCapsuleFrame));
    const auto* data = static_cast<const CollCapsuleFrame*>(static_cast<const void*>(ropeBody_->shape->data));
    EXPECT_FLOAT_EQ(data->radius, 5.0f);
    EXPECT_NEAR(data->height, c.tenthFloat, 1e-3f);
    ASSERT_NE(ropeBody_->placedShape, nullptr);
    const auto* placed = static_cast<const CollCapsuleFrame*>(static_cast<const void*>(ropeBody_->placedShape));
    EXPECT_NEAR(placed->height, c.tenthFloat, 1e-3f) << "the placed shape is rebuilt";
    EXPECT_FLOAT_EQ(placed->radius, 5.0f);
}

INSTANTIATE_TEST_SUITE_P(Lines, RopeShape,
                         testing::Values(RopeShapeCase{"player_250_below", 0.0f, -250.0f, 250.0f - kBodyRadius},
                                         RopeShapeCase{"player_300_on_a_slant", 180.0f, -240.0f, 300.0f - kBodyRadius},
                                         RopeShapeCase{"player_within_its_radius", 30.0f, 0.0f, 1.0f}),
                         test_support::CaseNameFrom(&RopeShapeCase::name));

} // namespace
} // namespace resource_tests
