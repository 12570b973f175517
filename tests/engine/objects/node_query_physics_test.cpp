// The node tests' physics answered by a real simulation world: contacts of a ball resting on a
// floor from the contact cache and the bodies' links, found from either side; segment and swept
// sphere tests through a simulation behaviour's world, nearest first, with excluded categories
// skipped; and ffIsInContact and ffNodesHaveLineOfSight asked through the installed port.
// The objects are real simulation objects holding the test's bodies.

#include "engine/objects/node_query_physics.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/collision/collision_node.h"
#include "engine/collision/sim_actor.h"
#include "engine/features/engine_feature_fixture.h"
#include "engine/features/feature_nodes.h"
#include "engine/features/node_query/node_query_features.h"
#include "engine/objects/simulation_behaviour.h"
#include "engine/objects/simulation_object.h"
#include "engine/physics/collision/collision_tree.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/contact_cache.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_world_update.h"
#include "engine/world/simulation.h"
#include "support/contact_probe.h"
#include "support/frame_step.h"
#include "support/sim_bodies.h"

namespace {

using feature_test::EngineFunction;
using feature_test::FeatureWorld;
using feature_test::MakeEngineFeature;
using feature_test::NodeRef;
using test_support::P;

using test_support::kSixtiethSecond;
constexpr uint32_t kSimulationNode = 0x70000051;
constexpr uint32_t kFromNode = 0x70000052;
constexpr uint32_t kToNode = 0x70000053;
constexpr uint32_t kBallNode = 0x70000054;
constexpr uint32_t kFloorNode = 0x70000055;
constexpr uint32_t kExcluded = 0x2000;

// A simulation object holding a body the test made: the body fixture destroys the body, so
// the object lets go of it first.
class BodyObject : public CQSimulationObject {
public:
    BodyObject(CQWorldNode* node, const SimActor* held) : CQSimulationObject(node)
    {
        body = const_cast<SimActor*>(held);
        bodySlot = &body;
    }
    ~BodyObject() override
    {
        body = nullptr;
        bodySlot = nullptr;
    }
};

class ScopedPhysicsPort {
public:
    explicit ScopedPhysicsPort(NodeQueryPhysicsPort* port) : previous_(SetNodeQueryPhysicsPort(port)) {}
    ~ScopedPhysicsPort() { SetNodeQueryPhysicsPort(previous_); }

private:
    NodeQueryPhysicsPort* previous_;
};

// A world node carrying a simulation behaviour whose world the bodies are filed in. Bodies leave
// the world before the node (and with it the world) goes, and the world before the node pools.
class PhysicsPortTest : public test_support::BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        features_ = std::make_unique<FeatureWorld>();
        simulationNode_ = features_->Node(kSimulationNode, P(0, 0, 0));
        simulation_ = new CQBehaviourSimulation(simulationNode_);
        simulationNode_->AddBehaviour(simulation_);
        // Bodies at rest stay awake: a sleeping body's contacts leave the cache, and these tests ask
        // about the contacts of bodies resting on each other.
        ASSERT_EQ(simCreateWorld(&simulation_->world, 64, kSimCreateNoSleep, nullptr, 0, 0, 0, 0, 0, 0),
                  &simulation_->world);
    }
    void TearDown() override
    {
        for (auto it = added_.rbegin(); it != added_.rend(); ++it)
            simWorldRemoveActor(&simulation_->world, *it);
        added_.clear();
        features_.reset();
        BodyTest::TearDown();
    }
    SimWorld& World() { return simulation_->world; }
    SimActor* Add(CollShape* shape, uint32_t flags, const Vector3& at)
    {
        SimActor* body = Body(shape, flags, at);
        if (body == nullptr)
            return nullptr;
        simWorldAddActor(&World(), body, kCollNullNode);
        added_.push_back(body);
        return body;
    }
    SimActor* StaticBall(const Vector3& at, float radius = 0.5f) { return Add(Sphere(radius, 0.0f), 0, at); }
    // A static box floor whose top face is y = 0.
    SimActor* Floor() { return Add(Box(20.0f, 0.5f, 20.0f, 0.0f), 0, P(0, -0.5f, 0)); }
    void Run(float seconds)
    {
        for (float t = 0.0f; t < seconds; t += kSixtiethSecond)
            simWorldUpdate(&World(), kSixtiethSecond, kSimUpdateKeepFlags, 0);
    }
    static void Mark(const SimActor* body, uint32_t category)
    {
        collNodeSetFlags(collNodeRef{body->node.handle, body->node.block}, kExcluded, category, 0, 0, 0, 1);
    }
    BodyObject* GiveObject(CQWorldNode* node, const SimActor* body)
    {
        auto* object = new BodyObject(node, body);
        node->AddBehaviour(object);
        node->SimulationObject() = object;
        return object;
    }

    std::unique_ptr<FeatureWorld> features_;
    CQWorldNode* simulationNode_ = nullptr;
    CQBehaviourSimulation* simulation_ = nullptr;
    std::vector<SimActor*> added_;
};

// The contact's normal as the body sees it.
Vector3 SeenFrom(const PhysicsContact& contact, const void* body)
{
    const Vector3& n = contact.normal;
    return contact.first == body ? n : Vector3{-n.x, -n.y, -n.z, n.w};
}

// --- contacts ------------------------------------------------------------------------------------

TEST_F(PhysicsPortTest, ABallRestingOnTheFloorTouchesItAndEitherSideFindsTheContact)
{
    SimActor* floor = Floor();
    ASSERT_NE(floor, nullptr);
    SimActor* ball = Add(Sphere(0.5f, 1.0f), kSimActorDynamic, P(0, 1, 0));
    ASSERT_NE(ball, nullptr);
    SimActor* away = StaticBall(P(50, 5, 0));
    ASSERT_NE(away, nullptr);
    Run(3.0f);
    ASSERT_NEAR(ball->position.y, 0.5f, 0.05f) << "at rest on the floor";

    NodeQueryPhysics port;
    EXPECT_TRUE(port.BodyTouching(ball));
    const PhysicsContact* slot = nullptr;
    for (int i = 0; i < kBodyContactSlots && slot == nullptr; ++i)
        slot = port.BodyContactSlot(ball, i);
    ASSERT_NE(slot, nullptr);
    const bool ballFirst = slot->first == ball;
    EXPECT_EQ(ballFirst ? slot->second : slot->first, floor);
    // The floor's top face pushes the ball straight up.
    const Vector3 up = SeenFrom(*slot, ball);
    EXPECT_NEAR(up.x, 0.0f, 1e-3f);
    EXPECT_NEAR(up.y, 1.0f, 1e-3f);
    EXPECT_NEAR(up.z, 0.0f, 1e-3f);

    const PhysicsContact* standing = port.BodyStandingContact(ball);
    ASSERT_NE(standing, nullptr);
    EXPECT_GT(SeenFrom(*standing, ball).y, 0.7f);

    BodyObject ballObject(nullptr, ball);
    BodyObject floorObject(nullptr, floor);
    const PhysicsContact* fromBall = port.FindContactWith(&ballObject, floor);
    ASSERT_NE(fromBall, nullptr);
    const void* pair[2] = {fromBall->first, fromBall->second};
    const PhysicsContact* fromFloor = port.FindContactWith(&floorObject, ball);
    ASSERT_NE(fromFloor, nullptr);
    EXPECT_EQ(fromFloor->first, pair[0]) << "one cached pair, whichever side asks";
    EXPECT_EQ(fromFloor->second, pair[1]);

    // A body touching nothing has no contact either way.
    EXPECT_FALSE(port.BodyTouching(away));
    for (int i = 0; i < kBodyContactSlots; ++i)
        EXPECT_EQ(port.BodyContactSlot(away, i), nullptr) << i;
    EXPECT_EQ(port.BodyStandingContact(away), nullptr);
    EXPECT_EQ(port.FindContactWith(&ballObject, away), nullptr);
    // An object without a body finds nothing.
    BodyObject unnamed(nullptr, nullptr);
    EXPECT_EQ(port.FindContactWith(&unnamed, floor), nullptr);
}

TEST_F(PhysicsPortTest, ShapesAndNodesOfBodiesAreTheirOwn)
{
    SimActor* floor = Floor();
    SimActor* ball = StaticBall(P(0, 3, 0));
    ASSERT_NE(floor, nullptr);
    ASSERT_NE(ball, nullptr);
    CQWorldNode* node = features_->Node(kBallNode, P(0, 3, 0));
    ball->worldNode = node;
    NodeQueryPhysics port;
    EXPECT_EQ(port.BodyShapeKind(ball), kCollKindSphere);
    EXPECT_EQ(port.BodyShapeKind(floor), kCollKindOrientedBox);
    EXPECT_EQ(port.BodyShapeKind(nullptr), kCollShapeNone);
    EXPECT_EQ(port.BodyNode(ball), node);
    EXPECT_EQ(port.BodyNode(floor), nullptr);
    // The objects name their own kinds, bodies and systems.
    BodyObject object(nullptr, ball);
    EXPECT_EQ(port.ObjectKind(&object), kPhysicsKindBody);
    EXPECT_EQ(port.ObjectBody(&object), ball);
    EXPECT_EQ(port.ObjectSystem(&object), nullptr);
    SimulationObjectBase plain(nullptr);
    EXPECT_EQ(port.ObjectKind(&plain), 0) << "a simulation object of another class has no kind here";
    EXPECT_EQ(port.ObjectBody(&plain), nullptr);
}

// --- segment tests -------------------------------------------------------------------------------

struct SegmentCase {
    const char* name;
    float radius;
    Vector3 segment;
    uint32_t nearCategory;  // given to the nearer ball's node
    uint32_t exclusion;
    int hits;
    float fraction;  // of the first hit
    float hitX;      // where a ray meets the ball's surface; swept spheres are not checked here
};
void PrintTo(const SegmentCase& c, std::ostream* os)
{
    *os << c.name;
}
class PhysicsPortSegment : public PhysicsPortTest, public testing::WithParamInterface<SegmentCase> {};

// Balls of radius 0.5 at x = 3 and x = 6 on the x axis; the segment starts at the origin.
TEST_P(PhysicsPortSegment, ReportsTheNearestHitOfWhatTheQueryDoesNotExclude)
{
    const SegmentCase& c = GetParam();
    SimActor* nearBall = StaticBall(P(3, 0, 0));
    SimActor* farBall = StaticBall(P(6, 0, 0));
    ASSERT_NE(nearBall, nullptr);
    ASSERT_NE(farBall, nullptr);
    Mark(nearBall, c.nearCategory);
    NodeQueryPhysics port;
    PhysicsSegmentQuery query{};
    query.flags = kSightQueryFlags;
    query.maxHits = 1;
    query.exclusionMask = c.exclusion;
    query.radius = c.radius;
    PhysicsSegmentHit hit{};
    hit.fraction = -1.0f;
    ASSERT_EQ(port.TestSegment(simulation_, P(0, 0, 0), c.segment, query, &hit), c.hits);
    if (c.hits == 0) {
        EXPECT_EQ(hit.fraction, -1.0f) << "nothing written";
        return;
    }
    EXPECT_NEAR(hit.fraction, c.fraction, 1e-4f);
    if (c.radius == 0.0f) {
        EXPECT_NEAR(hit.position.x, c.hitX, 1e-4f);
        EXPECT_NEAR(hit.position.y, 0.0f, 1e-4f);
        EXPECT_NEAR(hit.normal.x, -1.0f, 1e-4f) << "facing the ray";
    }
}

const SegmentCase kSegments[] = {
    {"RayMeetsTheNearerBallFirst", 0.0f, {10, 0, 0, 1}, 0, 0, 1, 0.25f, 2.5f},
    {"AnExclusionNoBallCarriesChangesNothing", 0.0f, {10, 0, 0, 1}, 0, kExcluded, 1, 0.25f, 2.5f},
    {"AnExcludedBallIsPassedThrough", 0.0f, {10, 0, 0, 1}, kExcluded, kExcluded, 1, 0.55f, 5.5f},
    {"ACategoryTheQueryDoesNotExcludeIsHit", 0.0f, {10, 0, 0, 1}, kExcluded, 0, 1, 0.25f, 2.5f},
    {"ASweptSphereMeetsItOneRadiusEarlier", 0.5f, {10, 0, 0, 1}, 0, kExcluded, 1, 0.2f, 0.0f},
    {"ASweptSphereAlsoPassesAnExcludedBall", 0.5f, {10, 0, 0, 1}, kExcluded, kExcluded, 1, 0.5f, 0.0f},
    {"ARayPastBothBallsHitsNothing", 0.0f, {0, 10, 0, 1}, 0, 0, 0, 0.0f, 0.0f},
    {"ARayShortOfTheNearerBallHitsNothing", 0.0f, {2, 0, 0, 1}, 0, 0, 0, 0.0f, 0.0f},
};
INSTANTIATE_TEST_SUITE_P(Queries, PhysicsPortSegment, testing::ValuesIn(kSegments),
                         [](const testing::TestParamInfo<SegmentCase>& info) { return std::string(info.param.name); });

TEST_F(PhysicsPortTest, ASimulationWithoutAWorldOrNoSimulationTestsNothing)
{
    ASSERT_NE(StaticBall(P(3, 0, 0)), nullptr);
    NodeQueryPhysics port;
    PhysicsSegmentQuery query{};
    query.flags = kSightQueryFlags;
    query.maxHits = 1;
    PhysicsSegmentHit hit{};
    EXPECT_EQ(port.TestSegment(nullptr, P(0, 0, 0), P(10, 0, 0), query, &hit), 0);
    BehaviourSimulationBase bare(nullptr);
    EXPECT_EQ(port.TestSegment(&bare, P(0, 0, 0), P(10, 0, 0), query, &hit), 0);
    query.maxHits = 0;
    EXPECT_EQ(port.TestSegment(simulation_, P(0, 0, 0), P(10, 0, 0), query, &hit), 0);
}

// The object's categories are its collision node's: set and read back, and cleared again.
TEST_F(PhysicsPortTest, CollisionFlagsAreTheObjectsCollisionNodeCategories)
{
    SimActor* ball = StaticBall(P(3, 0, 0));
    ASSERT_NE(ball, nullptr);
    NodeQueryPhysics port;
    BodyObject object(nullptr, ball);
    EXPECT_EQ(port.CollisionFlags(&object) & kExcluded, 0u);
    port.SetCollisionFlags(&object, kExcluded, kExcluded);
    EXPECT_EQ(port.CollisionFlags(&object) & kExcluded, kExcluded);
    EXPECT_EQ(NodeWord(ball, 0) & kExcluded, kExcluded);
    port.SetCollisionFlags(&object, kExcluded, 0);
    EXPECT_EQ(port.CollisionFlags(&object) & kExcluded, 0u);
    // An object without collision has no flags and takes none.
    SimulationObjectBase none(nullptr);
    port.SetCollisionFlags(&none, kExcluded, kExcluded);
    EXPECT_EQ(port.CollisionFlags(&none), 0u);
}

// --- the node tests through the installed port ---------------------------------------------------

// From (0, 0, 0) to (10, 0, 0), each node with a ball of its own on the segment.
TEST_F(PhysicsPortTest, LineOfSightPassesTheNodesOwnBodiesAndStopsAtABodyBetween)
{
    NodeQueryPhysics port;
    ScopedPhysicsPort installed(&port);
    SimActor* fromBall = StaticBall(P(0, 0, 0));
    SimActor* toBall = StaticBall(P(10, 0, 0));
    ASSERT_NE(fromBall, nullptr);
    ASSERT_NE(toBall, nullptr);
    // The from node sits under the simulation's node: its simulation is found above it.
    CQWorldNode* from = features_->Node(kFromNode, P(0, 0, 0), kNodeEnabled | kNodeShown | kNodeRenderable,
                                        simulationNode_);
    CQWorldNode* to = features_->Node(kToNode, P(10, 0, 0));
    BodyObject* fromObject = GiveObject(from, fromBall);
    GiveObject(to, toBall);
    std::unique_ptr<ffNodesHaveLineOfSight> test(
        MakeEngineFeature<ffNodesHaveLineOfSight>(EngineFunction(kNodesHaveLineOfSightHash)));
    test->params.from = NodeRef(kFromNode);
    test->params.to = NodeRef(kToNode);
    test->params.radius = 0.0f;
    test->params.obstruction = {9, 9, 9, 9};

    EXPECT_EQ(features_->Ask(test.get(), from), 1) << "only the nodes' own bodies lie on the way";
    EXPECT_EQ(test->params.obstruction.x, 0.0f);
    EXPECT_EQ(test->params.obstruction.w, 1.0f);
    EXPECT_EQ(port.CollisionFlags(fromObject) & kExcluded, 0u) << "cleared again";

    SimActor* wall = StaticBall(P(4, 0, 0), 1.0f);
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(features_->Ask(test.get(), from), 0);
    EXPECT_NEAR(test->params.obstruction.x, 3.0f, 1e-4f) << "the near side of the body between";
    EXPECT_NEAR(test->params.obstruction.y, 0.0f, 1e-4f);

    // A node's own category stays: one that carried it before keeps it.
    Mark(fromBall, kExcluded);
    features_->Ask(test.get(), from);
    EXPECT_EQ(port.CollisionFlags(fromObject) & kExcluded, kExcluded);
}

TEST_F(PhysicsPortTest, IsInContactFindsTheFloorUnderARestingBall)
{
    NodeQueryPhysics port;
    ScopedPhysicsPort installed(&port);
    SimActor* floor = Floor();
    SimActor* ball = Add(Sphere(0.5f, 1.0f), kSimActorDynamic, P(0, 1, 0));
    ASSERT_NE(floor, nullptr);
    ASSERT_NE(ball, nullptr);
    CQWorldNode* ballNode = features_->Node(kBallNode, P(0, 1, 0));
    CQWorldNode* floorNode = features_->Node(kFloorNode, P(0, -0.5f, 0));
    ball->worldNode = ballNode;
    floor->worldNode = floorNode;
    GiveObject(ballNode, ball);
    GiveObject(floorNode, floor);
    Run(3.0f);

    std::unique_ptr<ffIsInContact> test(MakeEngineFeature<ffIsInContact>(EngineFunction(kIsInContactHash)));
    test->params.first = NodeRef(kBallNode);
    test->params.standingOnly = 1;
    EXPECT_EQ(features_->Ask(test.get(), ballNode), 1);
    EXPECT_EQ(ResolveNodeValue(&test->params.touched, ballNode), floorNode);
    EXPECT_NEAR(test->params.normal.y, 1.0f, 1e-3f);

    // Asked from the floor with the ball named: the floor's box shape looks it up from its side.
    test->params.first = NodeRef(kFloorNode);
    test->params.second = NodeRef(kBallNode);
    test->params.standingOnly = 0;
    EXPECT_EQ(features_->Ask(test.get(), floorNode), 1);
    EXPECT_EQ(ResolveNodeValue(&test->params.touched, floorNode), ballNode);
}

} // namespace
