// The node tests: their table records, distances (strict), lookups by name in the current
// world, sectors, trigger zones, plane crossings with their side memory, the count and
// nearest of a kind, line of sight through the physics' segment test with each object's
// collision flag restored, and contacts.

#include "engine/features/node_query/node_query_features.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/behaviours/trigger.h"
#include "engine/core/current_world.h"
#include "engine/features/feature_nodes.h"
#include "engine/world/node_link_behaviours.h"
#include "engine/world/node_pools.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine_feature_fixture.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/node_query_physics_recorder.h"

namespace {

using feature_test::BlockFromEngineRecord;
using feature_test::EngineFunction;
using feature_test::FeatureWorld;
using feature_test::MakeEngineFeature;
using feature_test::NodeRef;
using test_support::NodeQueryPhysicsRecorder;

constexpr uint32_t kA = 0x70000001;
constexpr uint32_t kB = 0x70000002;
constexpr uint32_t kTrigger = 0x70000003;
constexpr uint8_t kTestKind = 11;

template <class T>
std::unique_ptr<T> Make(uint32_t hash)
{
    return std::unique_ptr<T>(MakeEngineFeature<T>(EngineFunction(hash)));
}

// Makes the world current for a scope.
class ScopedCurrentWorld {
public:
    explicit ScopedCurrentWorld(CQMode* world) { PushCurrentWorld(world); }
    ~ScopedCurrentWorld() { PopCurrentWorld(); }
};

struct NodeTestRecordCase {
    const char* name;
    uint32_t hash;
};
void PrintTo(const NodeTestRecordCase& c, std::ostream* os)
{
    *os << c.name;
}
class NodeTestRecord : public testing::TestWithParam<NodeTestRecordCase> {};

TEST_P(NodeTestRecord, IsFoundByTheHashOfItsNameAndHasItsTest)
{
    const NodeTestRecordCase& c = GetParam();
    EXPECT_EQ(c.hash, HashName(c.name));
    const std::unique_ptr<CQFunctionActionParms> block = BlockFromEngineRecord(c.name, true);
    ASSERT_NE(block, nullptr);
}
const NodeTestRecordCase kNodeTestRecords[] = {
    {"ffAreNodesWithinDistance", 0x6ad0cbb2}, {"ffNodeExists", 0x06f6c178},
    {"ffIsNearNodeOfType", 0x330b318b},       {"ffNodeEnabled", 0x330f5831},
    {"ffInTriggerZone", 0x4d810cea},          {"ffCrossedTriggerPlane", 0x9627ccba},
    {"ffNodeVisible", 0x9b8fcec7},            {"ffAreRequiredSectorsLoaded", 0xa9937d8d},
    {"ffIsSectorLoaded", 0xe8683891},         {"ffNodesHaveLineOfSight", 0xf3f13b22},
    {"ffIsInContact", 0xf4b755c8},
};
INSTANTIATE_TEST_SUITE_P(Engine, NodeTestRecord, testing::ValuesIn(kNodeTestRecords),
                         [](const testing::TestParamInfo<NodeTestRecordCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(NodeTestDefaults, ResetGivesTheDesignersStartingValues)
{
    auto near = Make<ffIsNearNodeOfType>(kIsNearNodeOfTypeHash);
    EXPECT_EQ(near->params.radius, 300.0f);
    EXPECT_EQ(near->params.match, 0x3u);
    EXPECT_EQ(near->params.direction.x, 1.0f);
    EXPECT_EQ(near->params.direction.w, 1.0f);
    auto cross = Make<ffCrossedTriggerPlane>(kCrossedTriggerPlaneHash);
    EXPECT_EQ(cross->params.lastSide, -1);
    EXPECT_EQ(cross->params.ignoreExtent, 1);
    EXPECT_EQ(cross->params.direction, 0);
    auto sight = Make<ffNodesHaveLineOfSight>(kNodesHaveLineOfSightHash);
    EXPECT_EQ(sight->params.radius, 20.0f);
    EXPECT_EQ(sight->params.obstruction.w, 1.0f);
}

// --- distance ----------------------------------------------------------------------------------

struct DistanceCase {
    const char* name;
    Vector3 second;
    float distance;
    bool sameNode;
    int expected;
};
void PrintTo(const DistanceCase& c, std::ostream* os)
{
    *os << c.name;
}
class NodeDistanceTest : public testing::TestWithParam<DistanceCase> {};

// The first node stands at (1, 2, 3).
TEST_P(NodeDistanceTest, IsTrueOnlyStrictlyInside)
{
    const DistanceCase& c = GetParam();
    FeatureWorld w;
    CQWorldNode* a = w.Node(kA, {1, 2, 3, 1});
    w.Node(kB, c.second);
    auto test = Make<ffAreNodesWithinDistance>(kAreNodesWithinDistanceHash);
    test->params.first = NodeRef(kA);
    test->params.second = NodeRef(c.sameNode ? kA : kB);
    test->params.distance = c.distance;
    EXPECT_EQ(w.Ask(test.get(), a), c.expected);
}
const DistanceCase kDistances[] = {
    {"ExactlyApart", {4, 6, 3, 1}, 5.0f, false, 0},    {"JustInside", {4, 6, 3, 1}, 5.001f, false, 1},
    {"Farther", {10, 2, 3, 1}, 5.0f, false, 0},        {"SameNodeTwice", {0, 0, 0, 1}, 0.001f, true, 1},
    {"ZeroDistanceSameNode", {0, 0, 0, 1}, 0.0f, true, 0},
};
INSTANTIATE_TEST_SUITE_P(Engine, NodeDistanceTest, testing::ValuesIn(kDistances),
                         [](const testing::TestParamInfo<DistanceCase>& info) { return std::string(info.param.name); });

TEST(NodeDistanceMissing, AnUnknownNodeAnswersZero)
{
    FeatureWorld w;
    CQWorldNode* a = w.Node(kA, {0, 0, 0, 1});
    auto test = Make<ffAreNodesWithinDistance>(kAreNodesWithinDistanceHash);
    test->params.first = NodeRef(kA);
    test->params.second = NodeRef(0x7fff0000);
    EXPECT_EQ(w.Ask(test.get(), a), 0);
}

// --- existence, flags, sectors -------------------------------------------------------------------

TEST(NodeExists, FindsTheNameInTheCurrentWorldWhateverTheCacheHolds)
{
    FeatureWorld w;
    CQWorldNode* a = w.Node(kA, {0, 0, 0, 1});
    CQWorldNode* b = w.Node(kB, {0, 0, 0, 1});
    auto test = Make<ffNodeExists>(kNodeExistsHash);
    PointNodeValueAt(&test->params.node, b);  // cached: b
    test->params.node.nameHash = kA;
    {
        ScopedCurrentWorld current(nullptr);
        EXPECT_EQ(w.Ask(test.get(), a), 0) << "no current world";
    }
    ScopedCurrentWorld current(&w.world);
    EXPECT_EQ(w.Ask(test.get(), a), 1);
    test->params.node.nameHash = 0x7fff0001;
    EXPECT_EQ(w.Ask(test.get(), a), 0) << "the cached node does not count";
}

TEST(NodeFlags, EnabledAndShownAreReadFromTheNodesFlags)
{
    FeatureWorld w;
    CQWorldNode* a = w.Node(kA, {0, 0, 0, 1}, kNodeEnabled);
    CQWorldNode* b = w.Node(kB, {0, 0, 0, 1}, kNodeShown);
    auto enabled = Make<ffNodeEnabled>(kNodeEnabledHash);
    auto visible = Make<ffNodeVisible>(kNodeVisibleHash);
    enabled->params.node = NodeRef(kA);
    visible->params.node = NodeRef(kA);
    EXPECT_EQ(w.Ask(enabled.get(), a), 1);
    EXPECT_EQ(w.Ask(visible.get(), a), 0);
    enabled->params.node = NodeRef(kB);
    visible->params.node = NodeRef(kB);
    EXPECT_EQ(w.Ask(enabled.get(), b), 0);
    EXPECT_EQ(w.Ask(visible.get(), b), 1);
}

// Outside rooms a node is ready when its own sector is loaded.
TEST(RequiredSectors, ANodeIsReadyWhenItsSectorIsLoaded)
{
    FeatureWorld w;
    CQWorldNode* a = w.Node(kA, {0, 0, 0, 1});
    auto test = Make<ffAreRequiredSectorsLoaded>(kAreRequiredSectorsLoadedHash);
    test->params.node = NodeRef(kA);
    w.sector->sectorFlags |= kSectorLoadedWithoutPackage;
    EXPECT_EQ(w.Ask(test.get(), a), 1);
    w.sector->sectorFlags &= ~kSectorLoadedWithoutPackage;
    EXPECT_EQ(w.Ask(test.get(), a), 0);
    test->params.node = NodeRef(0x7fff0002);
    w.sector->sectorFlags |= kSectorLoadedWithoutPackage;
    EXPECT_EQ(w.Ask(test.get(), a), 0) << "no node";
}

TEST(SectorLoaded, ABoundSectorOrOneFoundByNameMustBeLoaded)
{
    FeatureWorld w;
    CQSector* dock = w.world.MakeSector("Dock", 9);
    auto test = Make<ffIsSectorLoaded>(kIsSectorLoadedHash);
    test->params.node.handle = dock;
    dock->sectorFlags |= kSectorLoadedWithoutPackage;
    EXPECT_EQ(w.Ask(test.get(), nullptr), 1);
    dock->sectorFlags &= ~kSectorLoadedWithoutPackage;
    EXPECT_EQ(w.Ask(test.get(), nullptr), 0);

    ClearNodeValue(&test->params.node);
    test->params.node.nameHash = HashName("Dock");
    dock->sectorFlags |= kSectorLoadedWithoutPackage;
    EXPECT_EQ(w.Ask(test.get(), nullptr), 0) << "no current world to look in";
    ScopedCurrentWorld current(&w.world);
    EXPECT_EQ(w.Ask(test.get(), nullptr), 1);
    test->params.node.nameHash = HashName("Nowhere");
    EXPECT_EQ(w.Ask(test.get(), nullptr), 0);
}

// --- triggers ----------------------------------------------------------------------------------

TEST(InTriggerZone, AsksTheTriggersOwnTestAtTheNodesPosition)
{
    struct Case {
        const char* name;
        Vector3 at;
        int expected;
    };
    const Case cases[] = {
        {"inside", {105, 0, 0, 1}, 1}, {"outside", {111, 0, 0, 1}, 0}, {"on the edge", {110, 0, 0, 1}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeatureWorld w;
        CQWorldNode* zone = w.Node(kTrigger, {100, 0, 0, 1});
        auto* sphere = new CQBehaviourTriggerSphere(zone);
        sphere->radius = 10.0f;
        zone->AddBehaviour(sphere);
        CQWorldNode* a = w.Node(kA, c.at);
        auto test = Make<ffInTriggerZone>(kInTriggerZoneHash);
        test->params.node = NodeRef(kA);
        test->params.trigger = NodeRef(kTrigger);
        EXPECT_EQ(w.Ask(test.get(), a), c.expected);
        test->params.trigger = NodeRef(kA);  // no trigger there
        EXPECT_EQ(w.Ask(test.get(), a), 0);
    }
}

// A plane trigger at the origin with axis 0: its normal is y and its extent 20 wide in x and
// 10 high in z.
class CrossedPlaneTest : public testing::Test {
protected:
    CrossedPlaneTest()
    {
        CQWorldNode* zone = w_.Node(kTrigger, {0, 0, 0, 1});
        plane_ = new CQBehaviourTriggerPlane(zone);
        plane_->width = 20.0f;
        plane_->height = 10.0f;
        plane_->axis = 0;
        zone->AddBehaviour(plane_);
        mover_ = w_.Node(kA, {0, 5, 0, 1});
        test_ = Make<ffCrossedTriggerPlane>(kCrossedTriggerPlaneHash);
        test_->params.node = NodeRef(kA);
        test_->params.trigger = NodeRef(kTrigger);
    }
    int At(float x, float y, float z)
    {
        mover_->TransformField()->SetPositionXYZ(x, y, z);
        return w_.Ask(test_.get(), mover_);
    }

    FeatureWorld w_;
    CQBehaviourTriggerPlane* plane_ = nullptr;
    CQWorldNode* mover_ = nullptr;
    std::unique_ptr<ffCrossedTriggerPlane> test_;
};

TEST_F(CrossedPlaneTest, TheFirstLookOnlyRemembersTheSide)
{
    test_->params.direction = kCrossEither;
    EXPECT_EQ(At(0, 5, 0), 0);
    EXPECT_EQ(test_->params.lastSide, 1);
    EXPECT_EQ(At(0, 6, 0), 0) << "same side";
    EXPECT_EQ(At(0, -1, 0), 1) << "crossed";
    EXPECT_EQ(test_->params.lastSide, 0);
}

TEST_F(CrossedPlaneTest, ACrossingOutsideTheExtentIsSpentWithoutAnswer)
{
    test_->params.direction = kCrossEither;
    test_->params.ignoreExtent = 0;
    EXPECT_EQ(At(0, 5, 0), 0);
    EXPECT_EQ(At(50, -5, 0), 0) << "x 50 lies beyond half the width";
    EXPECT_EQ(test_->params.lastSide, 0) << "the memory moved all the same";
    EXPECT_EQ(At(0, -5, 0), 0) << "back inside the extent without crossing";
    EXPECT_EQ(At(0, 5, 3), 1) << "z 3 within half the height";
}

TEST_F(CrossedPlaneTest, TheDirectionChoosesWhichCrossingsAnswer)
{
    struct Case {
        int32_t direction;
        int toNegative;
        int toPositive;
    };
    const Case cases[] = {{kCrossToNegative, 1, 0}, {kCrossToPositive, 0, 1}, {kCrossEither, 1, 1}, {7, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        test_->ResetParams();
        test_->params.node = NodeRef(kA);
        test_->params.trigger = NodeRef(kTrigger);
        test_->params.direction = c.direction;
        EXPECT_EQ(At(0, 5, 0), 0);
        EXPECT_EQ(At(0, -5, 0), c.toNegative);
        EXPECT_EQ(At(0, 5, 0), c.toPositive);
    }
}

TEST_F(CrossedPlaneTest, ATriggerThatIsNoPlaneAnswersZeroAndKeepsTheMemory)
{
    plane_->shape = kTriggerBox;
    EXPECT_EQ(At(0, 5, 0), 0);
    EXPECT_EQ(test_->params.lastSide, -1);
}

// --- nearest of a kind -------------------------------------------------------------------------

class NearNodeTest : public testing::Test {
protected:
    CQWorldNode* Candidate(uint32_t hash, Vector3 at)
    {
        CQWorldNode* node = w_.Node(hash, at);
        w_.Behaviour(node, kTestKind, "kind");
        return node;
    }
    std::unique_ptr<ffIsNearNodeOfType> Test(uint32_t centre, uint32_t example, float radius)
    {
        auto test = Make<ffIsNearNodeOfType>(kIsNearNodeOfTypeHash);
        test->params.centre = NodeRef(centre);
        test->params.example = NodeRef(example);
        test->params.radius = radius;
        test->params.match = kNearMatchKind;
        return test;
    }
    FeatureWorld w_;
};

TEST_F(NearNodeTest, CountsTheKindWithinTheRadiusAndReportsTheNearest)
{
    CQWorldNode* centre = w_.Node(kA, {0, 0, 0, 1});
    CQWorldNode* example = Candidate(0x7100, {500, 0, 0, 1});
    Candidate(0x7101, {0, 30, 0, 1});
    CQWorldNode* nearest = Candidate(0x7102, {0, 0, -20, 1});
    Candidate(0x7103, {50, 0, 0, 1});  // outside 40
    w_.Node(0x7104, {5, 0, 0, 1});     // near, but another kind
    (void)example;
    auto test = Test(kA, 0x7100, 40.0f);
    EXPECT_EQ(w_.Ask(test.get(), centre), 2);
    EXPECT_EQ(ResolveNodeValue(&test->params.nearest, centre), nearest);
    EXPECT_FLOAT_EQ(test->params.distance, 20.0f);
    EXPECT_FLOAT_EQ(test->params.direction.z, -1.0f);
    EXPECT_FLOAT_EQ(test->params.direction.x, 0.0f);
}

TEST_F(NearNodeTest, NoMatchAnswersZeroAndLeavesTheOutputs)
{
    CQWorldNode* centre = w_.Node(kA, {0, 0, 0, 1});
    Candidate(0x7100, {500, 0, 0, 1});
    auto test = Test(kA, 0x7100, 40.0f);
    test->params.distance = 123.0f;
    EXPECT_EQ(w_.Ask(test.get(), centre), 0);
    EXPECT_EQ(test->params.distance, 123.0f);
    EXPECT_EQ(test->params.direction.x, 1.0f);
    EXPECT_EQ(test->params.nearest.nameHash, 0u);
}

TEST_F(NearNodeTest, RadiusZeroMatchesOnlyTheCentresOwnPlace)
{
    CQWorldNode* centre = w_.Node(kA, {7, 7, 7, 1});
    Candidate(0x7100, {7, 7, 7, 1});
    Candidate(0x7101, {7, 7, 7.001f, 1});
    auto test = Test(kA, 0x7100, 0.0f);
    EXPECT_EQ(w_.Ask(test.get(), centre), 1);
    EXPECT_EQ(test->params.distance, 0.0f);
}

// Two candidates at the same distance: the one the search meets later is reported.
TEST_F(NearNodeTest, AmongEqualDistancesTheLaterCandidateWins)
{
    CQWorldNode* centre = w_.Node(kA, {0, 0, 0, 1});
    CQWorldNode* east = Candidate(0x7100, {10, 0, 0, 1});
    CQWorldNode* west = Candidate(0x7101, {-10, 0, 0, 1});
    // The search order is the sector's array of that kind.
    const CQSector* sector = east->Sector();
    ASSERT_EQ(sector->KindCount(kTestKind), 2u);
    CQWorldNode* later = sector->KindAt(kTestKind, 1)->node;
    ASSERT_TRUE(later == east || later == west);
    auto test = Test(kA, 0x7100, 10.0f);
    EXPECT_EQ(w_.Ask(test.get(), centre), 2);
    EXPECT_EQ(ResolveNodeValue(&test->params.nearest, centre), later);
}

TEST_F(NearNodeTest, APoolExampleCountsItsShownMembersTheCentreAmongThem)
{
    CQWorldNode* source = w_.Node(0x7200, {0, 0, 0, 1});
    auto* info = static_cast<korvex::engine::BehaviourPoolInfo*>(source->GetPoolInfo());
    auto* pool = new NodePool(source);
    info->EnsureObjects()->nodePool = pool;
    CQWorldNode* shown = w_.Node(0x7201, {3, 0, 0, 1});
    CQWorldNode* hidden = w_.Node(0x7202, {1, 0, 0, 1}, kNodeEnabled);
    pool->AddMember(shown);
    pool->AddMember(hidden);
    source->RunStage(&w_.world, kNodePoolStage);
    auto test = Test(0x7200, 0x7200, 5.0f);
    test->params.match = 0;
    EXPECT_EQ(w_.Ask(test.get(), source), 2) << "the source (the centre itself) and the shown member";
    EXPECT_EQ(ResolveNodeValue(&test->params.nearest, source), source);
    EXPECT_EQ(test->params.distance, 0.0f);
}

// --- line of sight -----------------------------------------------------------------------------

class TestObject : public SimulationObjectBase {
public:
    explicit TestObject(CQWorldNode* node) : SimulationObjectBase(node) {}
    bool AllowsKindBehaviour() override { return true; }
};

TestObject* GiveObject(CQWorldNode* node)
{
    auto* object = new TestObject(node);
    node->AddBehaviour(object);
    node->SimulationObject() = object;
    return object;
}

TEST(LineOfSight, ASegmentWithNothingInTheWayIsClearAndEachObjectsFlagComesBackAsItWas)
{
    FeatureWorld w;
    NodeQueryPhysicsRecorder physics;
    CQWorldNode* a = w.Node(kA, {1, 2, 3, 1});
    CQWorldNode* b = w.Node(kB, {11, 2, -7, 1});
    TestObject* attached = GiveObject(a);
    TestObject* loose = GiveObject(b);
    physics.objects[attached].flags = 0x2000 | 0x4;  // an attached node owns 0x2000
    physics.objects[loose].flags = 0x4;
    auto test = Make<ffNodesHaveLineOfSight>(kNodesHaveLineOfSightHash);
    test->params.from = NodeRef(kA);
    test->params.to = NodeRef(kB);
    test->params.obstruction = {9, 9, 9, 9};
    EXPECT_EQ(w.Ask(test.get(), a), 1);
    ASSERT_EQ(physics.segments.size(), 1u);
    const auto& asked = physics.segments[0];
    EXPECT_EQ(asked.query.flags, 0x187u);
    EXPECT_EQ(asked.query.maxHits, 1);
    EXPECT_EQ(asked.query.exclusionMask, 0x2000u);
    EXPECT_EQ(asked.query.radius, 20.0f);
    EXPECT_EQ(asked.start.x, 1.0f);
    EXPECT_EQ(asked.segment.x, 10.0f);
    EXPECT_EQ(asked.segment.y, 0.0f);
    EXPECT_EQ(asked.segment.z, -10.0f);
    EXPECT_NE(asked.flagsDuring.at(attached) & 0x2000u, 0u);
    EXPECT_NE(asked.flagsDuring.at(loose) & 0x2000u, 0u);
    EXPECT_EQ(physics.objects[attached].flags, 0x2004u) << "kept";
    EXPECT_EQ(physics.objects[loose].flags, 0x4u) << "cleared again";
    EXPECT_EQ(test->params.obstruction.x, 0.0f);
    EXPECT_EQ(test->params.obstruction.z, 0.0f);
    EXPECT_EQ(test->params.obstruction.w, 1.0f);
}

TEST(LineOfSight, AHitBlocksTheSightAndGivesItsPosition)
{
    FeatureWorld w;
    NodeQueryPhysicsRecorder physics;
    CQWorldNode* a = w.Node(kA, {0, 0, 0, 1});
    w.Node(kB, {0, 0, 10, 1});
    PhysicsSegmentHit hit{};
    hit.fraction = 0.5f;
    hit.position = {0, 0, 5, 1};
    physics.hits.push_back(hit);
    auto test = Make<ffNodesHaveLineOfSight>(kNodesHaveLineOfSightHash);
    test->params.from = NodeRef(kA);
    test->params.to = NodeRef(kB);
    test->params.radius = 0.0f;
    EXPECT_EQ(w.Ask(test.get(), a), 0);
    EXPECT_EQ(test->params.obstruction.z, 5.0f);
    EXPECT_EQ(test->params.obstruction.w, 1.0f);
    ASSERT_EQ(physics.segments.size(), 1u);
    EXPECT_EQ(physics.segments[0].query.radius, 0.0f) << "a ray";
}

// --- contacts ----------------------------------------------------------------------------------

class ContactTest : public testing::Test {
protected:
    ContactTest()
    {
        a_ = w_.Node(kA, {0, 0, 0, 1});
        b_ = w_.Node(kB, {0, 0, 0, 1});
        objectA_ = GiveObject(a_);
        objectB_ = GiveObject(b_);
        physics_.objects[objectA_] = {kPhysicsKindBody, &bodyA_, nullptr, 0};
        physics_.bodies[&bodyA_].node = a_;
        physics_.bodies[&bodyA_].shape = 1;
        physics_.bodies[&bodyB_].node = b_;
        physics_.bodies[&bodyB_].shape = 1;
        test_ = Make<ffIsInContact>(kIsInContactHash);
        test_->params.first = NodeRef(kA);
    }
    int Ask() { return w_.Ask(test_.get(), a_); }

    FeatureWorld w_;
    NodeQueryPhysicsRecorder physics_;
    CQWorldNode* a_ = nullptr;
    CQWorldNode* b_ = nullptr;
    TestObject* objectA_ = nullptr;
    TestObject* objectB_ = nullptr;
    int bodyA_ = 0;
    int bodyB_ = 0;
    std::unique_ptr<ffIsInContact> test_;
};

TEST_F(ContactTest, ABodyTouchingNothingIsNotInContactAndCachesNoNode)
{
    PointNodeValueAt(&test_->params.touched, b_);
    EXPECT_EQ(Ask(), 0);
    EXPECT_EQ(test_->params.touched.nameHash, kB) << "the name stays";
    EXPECT_EQ(test_->params.touched.handle, nullptr);
}

TEST_F(ContactTest, AnyContactSlotGivesTheOtherBodysNodeAndTheNormalSeenFromThisBody)
{
    const PhysicsContact contact{&bodyB_, &bodyA_, {0, 0, 1, 0}};  // this body second
    physics_.bodies[&bodyA_].touching = true;
    physics_.bodies[&bodyA_].slots[2] = &contact;
    EXPECT_EQ(Ask(), 1);
    EXPECT_EQ(ResolveNodeValue(&test_->params.touched, a_), b_);
    EXPECT_EQ(test_->params.normal.z, -1.0f);
    physics_.bodies[&bodyA_].touching = false;
    EXPECT_EQ(Ask(), 0) << "slots count only while the body is flagged touching";
}

TEST_F(ContactTest, StandingContactsNeedANormalPointingUpMoreThanPointSeven)
{
    struct Case {
        const char* name;
        bool thisFirst;
        float y;
        int expected;
    };
    const Case cases[] = {
        {"up, first", true, 0.8f, 1},   {"flat, first", true, 0.7f, 0},   {"down, first", true, -0.9f, 0},
        {"down, second", false, -0.9f, 1}, {"up, second", false, 0.9f, 0},
    };
    test_->params.standingOnly = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PhysicsContact contact{c.thisFirst ? static_cast<const void*>(&bodyA_) : &bodyB_,
                                     c.thisFirst ? static_cast<const void*>(&bodyB_) : &bodyA_,
                                     {0, c.y, 0, 0}};
        physics_.bodies[&bodyA_].standing = &contact;
        EXPECT_EQ(Ask(), c.expected);
    }
}

TEST_F(ContactTest, WithASecondNodeTheContactIsLookedUpFromTheSideThatHasAShape)
{
    struct Case {
        const char* name;
        int shape;
        bool fromSecond;
    };
    const Case cases[] = {{"box", 1, false}, {"mesh", kCollShapeMesh, true}, {"no shape", kCollShapeNone, true}};
    const PhysicsContact contact{&bodyA_, &bodyB_, {0, 1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        physics_.objects[objectB_] = {kPhysicsKindBody, &bodyB_, nullptr, 0};
        physics_.bodies[&bodyB_].shape = c.shape;
        physics_.contacts.clear();
        physics_.contactQueries.clear();
        if (c.fromSecond)
            physics_.contacts[{objectB_, &bodyA_}] = &contact;
        else
            physics_.contacts[{objectA_, &bodyB_}] = &contact;
        test_->params.second = NodeRef(kB);
        ClearNodeValue(&test_->params.touched);
        EXPECT_EQ(Ask(), 1);
        EXPECT_EQ(ResolveNodeValue(&test_->params.touched, a_), b_);
        ASSERT_EQ(physics_.contactQueries.size(), 1u);
        EXPECT_EQ(physics_.contactQueries[0].first, c.fromSecond ? objectB_ : objectA_);
    }
}

TEST_F(ContactTest, ASecondObjectOfNoPhysicsKindIsNeverInContact)
{
    physics_.objects[objectB_] = {0, nullptr, nullptr, 0};
    test_->params.second = NodeRef(kB);
    EXPECT_EQ(Ask(), 0);
    EXPECT_TRUE(physics_.contactQueries.empty());
}

} // namespace
