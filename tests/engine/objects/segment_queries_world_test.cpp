// Segment queries against a world written by our world writer and loaded through the real mode
// stack: under a simulation node without gravity, a box of 100 a side centred at (0, 100, 0) (x
// and z from -50 to 50, y from 50 to 150) and a floor plane at y = 0 facing up. The sector's
// segment test finds the nearest of them with its point, normal and node; a segment beside the
// box is clear; the box's node switched off with its simulation, or disabled while its dormancy
// takes it out of the world, or moved away, no longer blocks; a prop's collision mesh from the
// sector's package blocks like a body; the line-of-sight feature stops at the box through the
// node tests' physics.

#include "simulation_world_fixture.h"

#include "../features/engine_feature_fixture.h"

#include "engine/behaviours/prop_behaviour.h"
#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/designer/action_context.h"
#include "engine/features/node_query/node_query_features.h"
#include "engine/features/node_query/node_query_hooks.h"
#include "engine/objects/node_query_physics.h"
#include "engine/objects/simulation_behaviour.h"
#include "engine/objects/simulation_object.h"
#include "engine/physics/collision/collision_query.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "support/collision_mesh_writer.h"
#include "support/package_writer.h"
#include "platform/kernel/base/name_hash.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

// The nearest hit with the contact's point (0x2) and normal (0x4), the shape tests' fractions
// clamped to the segment (0x1).
constexpr uint32_t kNearestWithDetails = 0x107;
// A caller's own ignore word: the sector adds its exclusion bit only for the call.
constexpr uint32_t kCallerIgnore = 0x10000;

std::vector<uint8_t> WallFile()
{
    test_support::SimulationDataRecord data;
    // Nothing pulls the box: it stays where the file puts it.
    data.gravity[0] = 0.0f;
    data.gravity[1] = 0.0f;
    data.gravity[2] = 0.0f;
    data.adaptive = 0;
    data.type = 1;
    data.linear = 1e6f;
    data.angular = 10000.0f;
    // Two plain nodes at the ends of the line through the box, for the line-of-sight test.
    // Plain renderable nodes: as with the bodies' nodes, the world gives them a transform.
    test_support::NodeRecord left;
    left.kind = "nosuchkind";
    left.name = "Left";
    left.transformKind = 1;
    left.allocationFlag = 1;
    left.position[0] = -300.0f;
    left.position[1] = 100.0f;
    test_support::NodeRecord right = left;
    right.name = "Right";
    right.position[0] = 300.0f;
    return SimulationWorldFile(true, "Physics", data,
                               {SimulationBodyNode("Wall", "SimBodyBox", 0.0f, 100.0f),
                                SimulationBodyNode("Floor", "SimBodyPlane", 0.0f, 0.0f), left, right});
}

struct Query {
    int result = 0;
    CollContact contact{};
    SimQueryParams params{};
};

class SegmentQueriesWorld : public SimulationWorldTest {
protected:
    void OpenWalls()
    {
        Open("walls", WallFile(), "Physics");
        if (HasFatalFailure())
            return;
        wall_ = Object("Wall");
        floor_ = Object("Floor");
        ASSERT_NE(wall_, nullptr);
        ASSERT_NE(floor_, nullptr);
        ASSERT_NE(wall_->body, nullptr);
        ASSERT_NE(floor_->body, nullptr);
        sector_ = wall_->node->Sector();
        ASSERT_NE(sector_, nullptr);
        ASSERT_GT(sector_->KindCount(kBehaviourKindSimulation), 0u) << "the simulation is the sector's";
    }
    // The sector's segment test from `start` along `delta`, nearest hit with its details.
    Query Collide(const Vector3& start, const Vector3& delta, CQWorldNode* ignored = nullptr)
    {
        Query q;
        simInitQueryParams(&q.params);
        q.params.flags = kNearestWithDetails;
        q.params.ignore = kCallerIgnore;
        q.params.contacts = &q.contact;
        q.result = sector_->CollideSegment(start, delta, &q.params, nullptr, nullptr, ignored);
        EXPECT_EQ(q.params.ignore, kCallerIgnore) << "the caller's ignore word is put back";
        return q;
    }
    // The segment along x at height 100 through the box, from x = -300 to 300.
    Query Across() { return Collide({-300.0f, 100.0f, 0.0f, 1.0f}, {600.0f, 0.0f, 0.0f, 0.0f}); }
    static CQWorldNode* NodeOf(const SimActor* body)
    {
        return body != nullptr ? static_cast<CQWorldNode*>(body->worldNode) : nullptr;
    }

    CQSimulationObject* wall_ = nullptr;
    CQSimulationObject* floor_ = nullptr;
    CQSector* sector_ = nullptr;
};

// --- what a segment meets ----------------------------------------------------------------------

struct SegmentCase {
    const char* name;
    Vector3 start;
    Vector3 delta;
    const char* hitNode;  // null: nothing is hit
    float fraction;
    Vector3 point;
    Vector3 normal;
};

void PrintTo(const SegmentCase& c, std::ostream* os)
{
    *os << c.name;
}

class SegmentQueryCases : public SegmentQueriesWorld, public ::testing::WithParamInterface<SegmentCase> {};

TEST_P(SegmentQueryCases, TheSectorFindsTheNearestBodyWithItsPointNormalAndNode)
{
    OpenWalls();
    if (HasFatalFailure())
        return;
    const SegmentCase& c = GetParam();
    const Query q = Collide(c.start, c.delta);
    if (c.hitNode == nullptr) {
        EXPECT_EQ(q.result, 0);
        EXPECT_EQ(q.params.hit, nullptr);
        return;
    }
    ASSERT_EQ(q.result, 1) << "one contact asked for";
    ASSERT_NE(q.params.hit, nullptr);
    EXPECT_EQ(NodeOf(q.params.hit), world_->FindNodeByHash(HashName(c.hitNode)));
    EXPECT_NEAR(q.contact.fraction, c.fraction, 1e-5f);
    EXPECT_NEAR(q.contact.point.x, c.point.x, 1e-3f);
    EXPECT_NEAR(q.contact.point.y, c.point.y, 1e-3f);
    EXPECT_NEAR(q.contact.point.z, c.point.z, 1e-3f);
    EXPECT_NEAR(q.contact.normal.x, c.normal.x, 1e-5f);
    EXPECT_NEAR(q.contact.normal.y, c.normal.y, 1e-5f);
    EXPECT_NEAR(q.contact.normal.z, c.normal.z, 1e-5f);
}

// Fractions by hand: the face at x = -50 lies 250 of 600 along the first segment; the top at
// y = 150 lies 150 of 400 down from y = 300, before the floor at 300 of 400.
INSTANTIATE_TEST_SUITE_P(
    Walls, SegmentQueryCases,
    ::testing::Values(SegmentCase{"ThroughTheBox", {-300, 100, 0, 1}, {600, 0, 0, 0}, "Wall", 250.0f / 600.0f,
                                  {-50, 100, 0, 1}, {-1, 0, 0, 0}},
                      SegmentCase{"BackThroughTheBox", {300, 120, 10, 1}, {-600, 0, 0, 0}, "Wall", 250.0f / 600.0f,
                                  {50, 120, 10, 1}, {1, 0, 0, 0}},
                      SegmentCase{"BesideTheBox", {-300, 100, 200, 1}, {600, 0, 0, 0}, nullptr, 0, {}, {}},
                      SegmentCase{"OverTheBox", {-300, 160, 0, 1}, {600, 0, 0, 0}, nullptr, 0, {}, {}},
                      SegmentCase{"ShortOfTheBox", {-300, 100, 0, 1}, {240, 0, 0, 0}, nullptr, 0, {}, {}},
                      SegmentCase{"DownOntoTheFloor", {200, 100, 0, 1}, {0, -200, 0, 0}, "Floor", 0.5f,
                                  {200, 0, 0, 1}, {0, 1, 0, 0}},
                      SegmentCase{"DownOntoTheBoxBeforeTheFloor", {0, 300, 0, 1}, {0, -400, 0, 0}, "Wall",
                                  150.0f / 400.0f, {0, 150, 0, 1}, {0, 1, 0, 0}}),
    [](const ::testing::TestParamInfo<SegmentCase>& info) { return std::string(info.param.name); });

TEST_F(SegmentQueriesWorld, TheIgnoredNodesBodyIsPassedOnlyWhileItsTestRuns)
{
    OpenWalls();
    if (HasFatalFailure())
        return;
    const Query ignoring = Collide({-300, 100, 0, 1}, {600, 0, 0, 0}, wall_->node);
    EXPECT_EQ(ignoring.result, 0) << "the box is the only thing on the way";
    const Query down = Collide({0, 300, 0, 1}, {0, -400, 0, 0}, wall_->node);
    ASSERT_EQ(down.result, 1);
    EXPECT_EQ(NodeOf(down.params.hit), floor_->node) << "through the ignored box onto the floor";
    EXPECT_NEAR(down.contact.fraction, 0.75f, 1e-5f);
    const Query after = Across();
    ASSERT_EQ(after.result, 1) << "the box is back in the next test";
    EXPECT_EQ(NodeOf(after.params.hit), wall_->node);
}

// --- the box's node switched off or moved ------------------------------------------------------

struct SwitchOffCase {
    const char* name;
    uint32_t dormancyMode;
    bool withSimulation;  // CQWorldNode::SetActive with its simulation, else CQWorldNode::Enable
    bool blockedWhileOff;
};

void PrintTo(const SwitchOffCase& c, std::ostream* os)
{
    *os << c.name;
}

class SwitchedOffWall : public SegmentQueriesWorld, public ::testing::WithParamInterface<SwitchOffCase> {};

TEST_P(SwitchedOffWall, ABoxOutOfItsWorldNoLongerBlocksAndBlocksAgainWhenBack)
{
    OpenWalls();
    if (HasFatalFailure())
        return;
    const SwitchOffCase& c = GetParam();
    wall_->dormancyMode = c.dormancyMode;
    CQWorldNode* node = wall_->node;
    if (c.withSimulation)
        node->SetActive(0, 0, 0, 1);
    else
        node->Enable(0, 0);
    EXPECT_EQ(Across().result != 0, c.blockedWhileOff);
    Frames(2);
    EXPECT_EQ(Across().result != 0, c.blockedWhileOff) << "as long as it is off";

    if (c.withSimulation)
        node->SetActive(1, 1, 0, 1);
    else
        node->Enable(1, 0);
    // A disabled node's behaviours are woken by the sector's next update.
    Frames(1);
    const Query back = Across();
    ASSERT_EQ(back.result, 1);
    EXPECT_EQ(NodeOf(back.params.hit), node);
    EXPECT_NEAR(back.contact.point.x, -50.0f, 1e-3f) << "back where it was";
}

// Disabling a node makes its behaviours dormant: in the default dormancy (1) a moving body only
// keeps its state and stays in the world, where sleeping bodies are found like awake ones;
// dormancy 3 takes the body out of the collision tree, 4 freezes the object.
INSTANTIATE_TEST_SUITE_P(
    Walls, SwitchedOffWall,
    ::testing::Values(SwitchOffCase{"OffWithItsSimulation", 1, true, false},
                      SwitchOffCase{"DisabledInTheDefaultDormancy", 1, false, true},
                      SwitchOffCase{"DisabledWhileDormancyTakesItsCollision", 3, false, false},
                      SwitchOffCase{"DisabledWhileDormancyFreezesIt", 4, false, false}),
    [](const ::testing::TestParamInfo<SwitchOffCase>& info) { return std::string(info.param.name); });

TEST_F(SegmentQueriesWorld, AMovedBoxBlocksWhereItIsNowAndNotWhereItWas)
{
    OpenWalls();
    if (HasFatalFailure())
        return;
    CQWorldNode* node = wall_->node;
    node->GetTransform(0)->SetPositionXYZ(0.0f, 100.0f, 1000.0f);
    node->PropagateTransform(0, nullptr);
    EXPECT_EQ(Across().result, 0) << "nothing left where the box was";
    const Query there = Collide({-300, 100, 1000, 1}, {600, 0, 0, 0});
    ASSERT_EQ(there.result, 1);
    EXPECT_EQ(NodeOf(there.params.hit), node);
    EXPECT_NEAR(there.contact.point.x, -50.0f, 1e-3f);
    EXPECT_NEAR(there.contact.point.z, 1000.0f, 1e-3f);
    Frames(2);
    EXPECT_EQ(Across().result, 0) << "and the frames keep it there";
}

// --- a collision mesh -----------------------------------------------------------------------

// A prop's collision mesh, in the sector's own package, built into the mesh body of the prop's
// node when the sector binds: a square across x = 0 (y from 50 to 150, z from -50 to 50)
// facing -x.
TEST_F(SegmentQueriesWorld, APropsCollisionMeshFromTheSectorsPackageBlocks)
{
    test_support::PackageWriter hull;
    hull.Add("hull", "CMES",
             test_support::CollisionMeshResourceInside(test_support::MakeTriangleMesh(
                 {{0, 50, -50, 1}, {0, 150, -50, 1}, {0, 150, 50, 1}, {0, 50, 50, 1}}, {{0, 2, 1}, {0, 3, 2}})));
    loader_->files["walls_hull"] = hull.Build();
    RegisterBehaviourClass<CQBehaviourProp>(CQBehaviourProp::kClassName, 0);
    HashBehaviourKindTable();
    test_support::SimulationDataRecord data;
    data.gravity[1] = 0.0f;
    data.gravity[2] = 0.0f;
    data.adaptive = 0;
    data.type = 1;
    test_support::NodeRecord slab = SimulationBodyNode("Slab", "SimBodyMesh", 0.0f, 0.0f);
    slab.kind = "prop";
    // A static node without render info: the square stays where the file puts it.
    slab.allocationFlag = 0;
    test_support::PropRecord prop;
    prop.meshes = {{"slab", 0.0f}};
    prop.collision = "hull";
    slab.behaviourData = [prop](test_support::DesignerDataWriter& w) { test_support::WritePropData(w, prop); };
    Open("slab", SimulationWorldFile(true, "Physics", data, {slab}, "walls_hull"), "Physics");
    if (HasFatalFailure())
        return;
    CQSimulationObject* object = Object("Slab");
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->body, nullptr);
    EXPECT_EQ(int32_t(object->body->kind), kCollKindMesh) << "the mesh shape is built";
    sector_ = object->node->Sector();
    ASSERT_NE(sector_, nullptr);
    const Query q = Across();
    ASSERT_EQ(q.result, 1);
    EXPECT_EQ(NodeOf(q.params.hit), object->node);
    EXPECT_NEAR(q.contact.fraction, 0.5f, 1e-5f);
    EXPECT_NEAR(q.contact.point.x, 0.0f, 1e-3f);
    EXPECT_NEAR(q.contact.point.y, 100.0f, 1e-3f);
    EXPECT_NEAR(q.contact.normal.x, -1.0f, 1e-5f);
    EXPECT_EQ(Collide({-300, 200, 0, 1}, {600, 0, 0, 0}).result, 0) << "over the square";
}

// --- the node tests ---------------------------------------------------------------------------

class InstalledNodeQueryPhysics {
public:
    InstalledNodeQueryPhysics() : previous_(SetNodeQueryPhysicsPort(&port_)) {}
    ~InstalledNodeQueryPhysics() { SetNodeQueryPhysicsPort(previous_); }
    InstalledNodeQueryPhysics(const InstalledNodeQueryPhysics&) = delete;
    InstalledNodeQueryPhysics& operator=(const InstalledNodeQueryPhysics&) = delete;

private:
    NodeQueryPhysics port_;
    NodeQueryPhysicsPort* previous_;
};

TEST_F(SegmentQueriesWorld, TheLineOfSightTestStopsAtTheBoxUntilItIsSwitchedOff)
{
    OpenWalls();
    if (HasFatalFailure())
        return;
    InstalledNodeQueryPhysics installed;
    CQWorldNode* left = world_->FindNodeByHash(HashName("Left"));
    ASSERT_NE(left, nullptr);
    std::unique_ptr<ffNodesHaveLineOfSight> sight(
        feature_test::MakeEngineFeature<ffNodesHaveLineOfSight>(feature_test::EngineFunction(kNodesHaveLineOfSightHash)));
    ASSERT_NE(sight, nullptr);
    sight->params.from = feature_test::NodeRef(HashName("Left"));
    sight->params.to = feature_test::NodeRef(HashName("Right"));
    sight->params.radius = 0.0f;
    CQActionContext context(left, nullptr, world_);
    sight->context = &context;
    const FeatureTableEntry* record = feature_test::EngineFunction(kNodesHaveLineOfSightHash);
    ASSERT_NE(record, nullptr);

    EXPECT_EQ(record->execute(sight.get()), 0) << "the box stands between the two nodes";
    EXPECT_NEAR(sight->params.obstruction.x, -50.0f, 1e-3f) << "its near face";
    EXPECT_NEAR(sight->params.obstruction.y, 100.0f, 1e-3f);
    EXPECT_NEAR(sight->params.obstruction.z, 0.0f, 1e-3f);

    wall_->node->SetActive(0, 0, 0, 1);
    EXPECT_EQ(record->execute(sight.get()), 1) << "nothing else on the way";
    EXPECT_EQ(sight->params.obstruction.x, 0.0f);
    EXPECT_EQ(sight->params.obstruction.w, 1.0f);
    wall_->node->SetActive(1, 1, 0, 1);
    sight->context = nullptr;
}

} // namespace
} // namespace resource_tests
