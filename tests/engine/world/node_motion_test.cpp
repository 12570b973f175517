// Node transforms and motion: integration frame by frame against the closed forms, damping
// that does not depend on the frame rate, damped moves, placement, and moves that reach the
// children and the behaviours once.

#include "engine/core/frame_loop.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::BehaviourLog;
using test_support::LoggingBehaviour;
using test_support::TestWorld;

// Sets the frame step for a test ("timedelta" and its 60ths) and puts it back.
class ScopedFrameStep {
public:
    explicit ScopedFrameStep(float seconds) : seconds_(timedelta), sixtieths_(g_frameStepSixtieths)
    {
        Set(seconds);
    }
    ~ScopedFrameStep()
    {
        timedelta = seconds_;
        g_frameStepSixtieths = sixtieths_;
    }
    static void Set(float seconds)
    {
        timedelta = seconds;
        g_frameStepSixtieths = seconds * 60.0f;
    }

private:
    float seconds_;
    float sixtieths_;
};

// A rigid body as damped moves see it: it keeps the velocity it is given.
class BodyStandIn : public SimulationObjectBase {
public:
    BodyStandIn() : SimulationObjectBase(nullptr) {}
    int MotionMode() const override { return kSimulationMotionBody; }
    Vector3 Velocity() const override { return velocity; }
    void SetVelocity(const Vector3& v) override { velocity = v; }
    void OnMoveNotice(int, int, float distanceSquared) override { notices.push_back(distanceSquared); }
    Vector3 velocity = {0.0f, 0.0f, 0.0f, 0.0f};
    std::vector<float> notices;
};

class NodeMotionTest : public testing::Test {
protected:
    NodeMotionTest() : fixture_(16) {}

    // A moving node: a MovingTransform drawn, a plain base transform.
    CQWorldNode* MovingNode(uint32_t nodeFlags = kNodeEnabled)
    {
        CQWorldNode* node = AddTopLevelNode(sector_, nodeFlags);
        node->TransformField() = new MovingTransform(0);
        node->BaseTransform() = new Transform(0);
        return node;
    }
    // A static node: one transform in both fields.
    CQWorldNode* StaticNode(CQWorldNode* parent = nullptr)
    {
        CQWorldNode* node = AllocWorldNode(0);
        node->Flags() |= kNodeEnabled | kNodeStatic;
        if (parent != nullptr)
            sector_->AddNodeUnder(node, parent);
        else
            sector_->AddNode(node, nullptr);
        auto* t = new Transform(0);
        t->AddRef(0);
        node->TransformField() = t;
        node->BaseTransform() = t;
        return node;
    }

    BehaviourFixture fixture_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    ScopedFrameStep step_{1.0f / 60.0f};
};

struct IntegrateCase {
    const char* name;
    uint16_t flags;
    bool staticNode;
    bool moves;       // the velocity step applies
    bool extras;      // offset and spin apply
};

void PrintTo(const IntegrateCase& c, std::ostream* os) { *os << c.name; }

class NodeIntegration : public NodeMotionTest, public testing::WithParamInterface<IntegrateCase> {};

TEST_P(NodeIntegration, RefreshFollowsTheClosedFormFrameByFrame)
{
    const IntegrateCase& c = GetParam();
    CQWorldNode* node = MovingNode(kNodeEnabled | (c.staticNode ? kNodeStatic : 0));
    auto* moving = static_cast<MovingTransform*>(node->TransformField());
    moving->flags |= c.flags;
    const Vector3 v0 = {2.0f, -1.0f, 0.5f, 0.0f};
    const Vector3 a = {0.25f, 0.5f, -0.125f, 0.0f};
    const Vector3 offset = {0.0f, 0.0f, 0.01f, 0.0f};
    moving->positionA = v0;
    moving->rotationA = {a.x, a.y, a.z, 0.0f};
    moving->positionB = offset;
    moving->rotationB = {0.0f, std::sin(0.05f), 0.0f, std::cos(0.05f)};  // a turn of 0.1 rad about y
    const float steps[] = {1.0f / 60.0f, 1.0f / 30.0f, 1.0f / 60.0f, 0.05f};
    float t = 0.0f;
    int n = 0;
    for (float seconds : steps) {
        ScopedFrameStep::Set(seconds);
        node->SectorRefresh();
        t += seconds * 60.0f;
        ++n;
        const Vector3& p = node->BaseTransform()->position;
        // Constant acceleration: the step rule is exact, so the sum equals the closed form.
        const float mx = c.moves ? v0.x * t + a.x * t * t / 2 : 0.0f;
        const float my = c.moves ? v0.y * t + a.y * t * t / 2 : 0.0f;
        const float mz = (c.moves ? v0.z * t + a.z * t * t / 2 : 0.0f) + (c.extras ? offset.z * n : 0.0f);
        EXPECT_NEAR(p.x, mx, 1e-4f) << "frame " << n;
        EXPECT_NEAR(p.y, my, 1e-4f) << "frame " << n;
        EXPECT_NEAR(p.z, mz, 1e-4f) << "frame " << n;
        const float angle = c.extras ? 0.1f * n : 0.0f;
        EXPECT_NEAR(node->BaseTransform()->rotation.y, std::sin(angle / 2), 1e-4f) << "frame " << n;
        EXPECT_NEAR(moving->positionA.x, c.moves ? v0.x + a.x * t : v0.x, 1e-4f);
    }
    node->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Flags, NodeIntegration,
    testing::Values(IntegrateCase{"Plain", 0, false, true, false},
                    IntegrateCase{"HoldWithoutIntegrateDoesNotMove", kMovingHoldPosition, false, false, false},
                    IntegrateCase{"StaticNodeDoesNotMove", 0, true, false, false},
                    IntegrateCase{"IntegrateAlwaysAddsOffsetAndSpin", kMovingIntegrateAlways, true, true, true},
                    IntegrateCase{"HoldWithIntegrateKeepsOffsetAndSpin",
                                  kMovingIntegrateAlways | kMovingHoldPosition, false, false, true}),
    [](const testing::TestParamInfo<IntegrateCase>& info) { return std::string(info.param.name); });

struct DampingCase {
    const char* name;
    float framesPerSecond;
    float rate;
};

void PrintTo(const DampingCase& c, std::ostream* os) { *os << c.name; }

class NodeDamping : public NodeMotionTest, public testing::WithParamInterface<DampingCase> {};

TEST_P(NodeDamping, ABodyClosesTheSameShareOfTheGapPerSecondAtAnyFrameRate)
{
    const DampingCase& c = GetParam();
    ScopedFrameStep::Set(1.0f / c.framesPerSecond);
    CQWorldNode* node = MovingNode();
    auto* body = new BodyStandIn();
    node->AddBehaviour(body);
    node->SimulationObject() = body;
    const Vector3 target = {6.0f, 0.0f, 0.0f, 1.0f};
    const float wanted = target.x / timedelta;  // the node stays: its body has not moved it
    const float perFrame = 1.0f - std::pow(1.0f - c.rate, 60.0f / c.framesPerSecond);
    float expected = 0.0f;
    for (int frame = 1; frame <= 5; ++frame) {
        EXPECT_EQ(node->MoveWithDamping(target, nullptr, 0.0f, c.rate, 0.0f), 1);
        expected += (wanted - expected) * perFrame;
        EXPECT_NEAR(body->velocity.x, expected, std::fabs(expected) * 1e-5f) << "frame " << frame;
        EXPECT_NEAR(static_cast<MovingTransform*>(node->TransformField())->positionA.x, expected / 60.0f,
                    std::fabs(expected) * 1e-5f);
    }
    // One second: the share closed is 1 - (1 - rate)^60 whatever the frame rate.
    EXPECT_NEAR(FrameRateIndependentShare(c.rate, 60.0f), 1.0f - std::pow(1.0f - c.rate, 60.0f), 1e-6f);
    node->SimulationObject() = nullptr;
    node->Release();
}

INSTANTIATE_TEST_SUITE_P(Rates, NodeDamping,
                         testing::Values(DampingCase{"Rate10At60", 60.0f, 0.1f}, DampingCase{"Rate10At30", 30.0f, 0.1f},
                                         DampingCase{"Rate50At20", 20.0f, 0.5f}),
                         [](const testing::TestParamInfo<DampingCase>& info) { return std::string(info.param.name); });

TEST(FrameRateIndependentShare, TenPercentAtSixtyIsNineteenAtThirty)
{
    EXPECT_NEAR(FrameRateIndependentShare(0.1f, 1.0f), 0.1f, 1e-6f);
    EXPECT_NEAR(FrameRateIndependentShare(0.1f, 2.0f), 0.19f, 1e-6f);
}

struct MoveCase {
    const char* name;
    float maxSpeed;
    float seconds;
    float distance;
    float expectedMove;
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class NodeDampedMove : public NodeMotionTest, public testing::WithParamInterface<MoveCase> {};

TEST_P(NodeDampedMove, WithoutPhysicsTheBaseTransformMovesAtMostTheSpeedLimit)
{
    const MoveCase& c = GetParam();
    ScopedFrameStep::Set(c.seconds);
    CQWorldNode* node = MovingNode();
    node->TransformField()->SetPositionXYZ(1.0f, 2.0f, 3.0f);
    node->BaseTransform()->SetPositionXYZ(1.0f, 2.0f, 3.0f);
    // Along the diagonal (3, 4, 0) / 5.
    const Vector3 target = {1.0f + c.distance * 0.6f, 2.0f + c.distance * 0.8f, 3.0f, 1.0f};
    EXPECT_EQ(node->MoveWithDamping(target, nullptr, c.maxSpeed, 0.2f, 0.0f), 1);
    const Vector3& p = node->BaseTransform()->position;
    EXPECT_NEAR(p.x, 1.0f + c.expectedMove * 0.6f, 1e-5f);
    EXPECT_NEAR(p.y, 2.0f + c.expectedMove * 0.8f, 1e-5f);
    EXPECT_NEAR(p.z, 3.0f, 1e-6f);
    EXPECT_EQ(node->TransformField()->position.x, 1.0f) << "the drawn transform waits for the transform pass";
    node->Release();
}

INSTANTIATE_TEST_SUITE_P(Limits, NodeDampedMove,
                         testing::Values(MoveCase{"NoLimitPlacesAtOnce", 0.0f, 0.1f, 10.0f, 10.0f},
                                         MoveCase{"LimitFiveForATenthOfASecond", 5.0f, 0.1f, 10.0f, 0.5f},
                                         MoveCase{"LimitAboveTheNeed", 500.0f, 0.1f, 10.0f, 10.0f}),
                         [](const testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

TEST_F(NodeMotionTest, ADisabledNodeIsUpdatedAtOnce)
{
    CQWorldNode* node = MovingNode(0);
    auto* b = new LoggingBehaviour(nullptr, kBehaviourKindUser, "b");
    node->AddBehaviour(b);
    BehaviourLog().clear();
    EXPECT_EQ(node->MoveWithDamping({4.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0.0f, 0.5f, 0.0f), 1);
    EXPECT_EQ(node->TransformField()->position.x, 4.0f);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"b:OnNodeMoved"}));
    node->Release();
}

TEST_F(NodeMotionTest, UpdateRightAfterPropagateDoesNotCopyAgainButTheNextDoes)
{
    CQWorldNode* node = MovingNode();
    auto* b = new LoggingBehaviour(nullptr, kBehaviourKindUser, "b");
    node->AddBehaviour(b);
    b->SetCallbackFlags(kNodeStateTransformChanged, kNodeStateTransformChanged, 1, 0, 1);
    node->BaseTransform()->SetPositionXYZ(3.0f, 0.0f, 0.0f);
    BehaviourLog().clear();
    node->PropagateTransform(0, nullptr);
    EXPECT_EQ(node->TransformField()->position.x, 3.0f);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"b:OnTransformChanged", "b:OnNodeMoved"}));
    node->BaseTransform()->SetPositionXYZ(5.0f, 0.0f, 0.0f);
    BehaviourLog().clear();
    node->UpdateTransform();
    EXPECT_EQ(node->TransformField()->position.x, 3.0f) << "the propagation already copied";
    EXPECT_TRUE(BehaviourLog().empty());
    node->UpdateTransform();
    EXPECT_EQ(node->TransformField()->position.x, 5.0f);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"b:OnTransformChanged"}));
    node->Release();
}

TEST_F(NodeMotionTest, AMoveReachesEveryChildAndBehaviourOnce)
{
    CQWorldNode* parent = StaticNode();
    CQWorldNode* c1 = StaticNode(parent);
    CQWorldNode* c2 = StaticNode(parent);
    CQWorldNode* grandchild = StaticNode(c1);
    const char* names[] = {"parent", "c1", "c2", "grandchild"};
    CQWorldNode* nodes[] = {parent, c1, c2, grandchild};
    for (int i = 0; i < 4; ++i)
        nodes[i]->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindUser, names[i]));
    c1->TransformField()->SetPositionXYZ(1.0f, 0.0f, 0.0f);
    c2->TransformField()->SetPositionXYZ(0.0f, 2.0f, 0.0f);
    grandchild->TransformField()->SetPositionXYZ(0.0f, 0.0f, 3.0f);
    BehaviourLog().clear();
    parent->TransformBy({10.0f, 0.0f, 0.0f, 0.0f}, nullptr, 0, 1);
    EXPECT_NEAR(parent->TransformField()->position.x, 10.0f, 1e-5f);
    EXPECT_NEAR(c1->TransformField()->position.x, 11.0f, 1e-5f);
    EXPECT_NEAR(c2->TransformField()->position.x, 10.0f, 1e-5f);
    EXPECT_NEAR(c2->TransformField()->position.y, 2.0f, 1e-5f);
    EXPECT_NEAR(grandchild->TransformField()->position.x, 10.0f, 1e-5f);
    EXPECT_NEAR(grandchild->TransformField()->position.z, 3.0f, 1e-5f);
    std::vector<std::string> log = BehaviourLog();
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"c1:OnNodeMoved", "c2:OnNodeMoved", "grandchild:OnNodeMoved",
                                             "parent:OnNodeMoved"}));
    BehaviourLog().clear();
    parent->TransformBy({1.0f, 0.0f, 0.0f, 0.0f}, nullptr, 0, 0);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"parent:OnNodeMoved"})) << "children stay";
    EXPECT_NEAR(c1->TransformField()->position.x, 11.0f, 1e-5f);
    parent->Release();
}

TEST_F(NodeMotionTest, PlaceAtSetsTheBaseTransformAndNeedsATransform)
{
    CQWorldNode* node = MovingNode();
    const Vector3 where = {1.0f, 2.0f, 3.0f, 1.0f};
    const Quaternion turn = {0.0f, 0.0f, std::sin(0.25f), std::cos(0.25f)};
    EXPECT_EQ(node->PlaceAt(&where, &turn, nullptr, nullptr, 0), 1);
    EXPECT_EQ(node->TransformField()->position.y, 2.0f) << "placed and brought up to date";
    EXPECT_NEAR(node->BaseTransform()->rotation.z, std::sin(0.25f), 1e-6f);
    EXPECT_EQ(node->PlaceAt(nullptr, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(node->BaseTransform()->position.x, 1.0f) << "nothing given keeps the place";
    CQWorldNode* bare = AddTopLevelNode(sector_, kNodeEnabled);
    EXPECT_EQ(bare->PlaceAt(&where, nullptr, nullptr, nullptr, 0), 0);
    CQWorldNode* source = StaticNode();
    source->TransformField()->SetPositionXYZ(7.0f, 8.0f, 9.0f);
    source->TransformField()->SetScale(2.0f, 2.0f, 2.0f);
    EXPECT_EQ(node->CopyTransformFrom(source, 0, 1, 0), 1);
    EXPECT_EQ(node->TransformField()->position.z, 9.0f);
    EXPECT_NEAR(node->BaseTransform()->rotation.z, std::sin(0.25f), 1e-6f) << "orientation not asked for";
    EXPECT_TRUE(node->BaseTransform()->flags & kTransformScaled);
    EXPECT_EQ(bare->CopyTransformFrom(source, 1, 1, 0), 0);
    for (CQWorldNode* n : {node, bare, source})
        n->Release();
}

TEST_F(NodeMotionTest, SetTransformHoldsAReferenceAndReleasesTheOldOne)
{
    CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled);
    auto* first = new Transform(0);
    node->SetTransform(first, 0);
    EXPECT_EQ(first->ReferenceCount(), 2);
    auto* second = new Transform(0);
    first->AddRef(0);
    node->SetTransform(second, 0);
    EXPECT_EQ(first->ReferenceCount(), 2) << "the test's two references remain";
    EXPECT_EQ(second->ReferenceCount(), 2);
    first->Release(0);
    first->Release(0);
    second->Release(0);
    node->Release();
}


// Where a node placed at another node or into a sector ends up in the hierarchy.
enum class JoinBy { PlaceAtNode, PlaceInSector, CopyFrom };
enum class JoinTarget { PlainNodeElsewhere, RoomNodeElsewhere, NodeInAnotherRoom, NodeAlongside, EmptySector, OwnSector,
                    OwnChildInAnotherRoom };
enum class JoinEnd { BesideTarget, UnderTarget, FirstOfEmptySector, AfterFirstTopLevel, Unmoved };

struct NodeJoinCase {
    const char* name;
    JoinBy placing;
    JoinTarget target;
    JoinEnd ends;
};

void PrintTo(const NodeJoinCase& c, std::ostream* os)
{
    *os << c.name;
}

class NodePlacementJoins : public NodeMotionTest, public testing::WithParamInterface<NodeJoinCase> {
protected:
    CQSector* other_ = world_.MakeSector("Other", 8);
    CQSector* empty_ = world_.MakeSector("Empty", 9);
};

TEST_P(NodePlacementJoins, ThePlacedNodeJoinsItsTargetsRoomAndSectorAsPlacementSays)
{
    const NodeJoinCase& c = GetParam();
    CQWorldNode* holder = StaticNode();  // the placed node's parent at the start
    CQWorldNode* node = MovingNode();
    node->Reparent(holder, nullptr, 0, nullptr);
    CQWorldNode* child = StaticNode(node);
    CQWorldNode* otherFirst = AddTopLevelNode(other_, kNodeEnabled);
    CQWorldNode* targetParent = StaticNode();
    targetParent->Reparent(nullptr, otherFirst, 0, nullptr);
    CQWorldNode* target = StaticNode(holder);
    StaticNode(holder);  // so that a node left in place is not the target's next sibling by chance
    CQBehaviourRoom elsewhereRoom(nullptr);
    switch (c.target) {
    case JoinTarget::PlainNodeElsewhere:
    case JoinTarget::RoomNodeElsewhere:
        target->Reparent(targetParent, nullptr, 0, nullptr);
        break;
    case JoinTarget::NodeInAnotherRoom:
        target->Room() = &elsewhereRoom;
        break;
    case JoinTarget::OwnChildInAnotherRoom:
        target = child;
        target->Room() = &elsewhereRoom;
        break;
    default:
        break;
    }
    if (c.target == JoinTarget::RoomNodeElsewhere)
        target->AddBehaviour(new CQBehaviourRoom(nullptr));
    target->TransformField()->SetPositionXYZ(4.0f, 5.0f, 6.0f);
    const CQNodeHandle holderHandle = holder->Handle();
    CQSector* const homeSector = node->Sector();

    const Vector3 where = {1.0f, 2.0f, 3.0f, 1.0f};
    CQSector* into = c.target == JoinTarget::EmptySector ? empty_ : c.target == JoinTarget::OwnSector ? sector_ : other_;
    int result = 0;
    switch (c.placing) {
    case JoinBy::PlaceAtNode:
        result = node->PlaceAt(&where, nullptr, target, nullptr, 1);
        break;
    case JoinBy::PlaceInSector:
        result = node->PlaceAt(&where, nullptr, nullptr, into, 1);
        break;
    case JoinBy::CopyFrom:
        result = node->CopyTransformFrom(target, 0, 0, 1);
        break;
    }
    EXPECT_EQ(result, 1);
    const float x = c.placing == JoinBy::CopyFrom ? 4.0f : 1.0f;
    EXPECT_EQ(node->BaseTransform()->position.x, x) << "placed first, wherever it ends up";

    switch (c.ends) {
    case JoinEnd::BesideTarget:
        EXPECT_EQ(node->Sector(), target->Sector());
        EXPECT_EQ(node->Parent(), target->Parent());
        EXPECT_EQ(target->NextSibling(), node->Handle()) << "right after the target";
        break;
    case JoinEnd::UnderTarget:
        EXPECT_EQ(node->Sector(), other_);
        EXPECT_EQ(node->Parent(), target->Handle());
        break;
    case JoinEnd::FirstOfEmptySector:
        EXPECT_EQ(node->Sector(), empty_);
        EXPECT_EQ(empty_->firstTopLevel, node);
        EXPECT_TRUE(node->Parent().IsNone());
        break;
    case JoinEnd::AfterFirstTopLevel:
        EXPECT_EQ(node->Sector(), other_);
        EXPECT_TRUE(node->Parent().IsNone());
        EXPECT_EQ(otherFirst->NextSibling(), node->Handle());
        break;
    case JoinEnd::Unmoved:
        EXPECT_EQ(node->Sector(), homeSector);
        EXPECT_EQ(node->Parent(), holderHandle);
        break;
    }
    EXPECT_EQ(child->Parent(), node->Handle()) << "the subtree comes along";
    EXPECT_EQ(child->Sector(), node->Sector());

    for (CQWorldNode* n : {target, child})
        if (n->Room() == &elsewhereRoom)
            n->Room() = nullptr;
    std::vector<CQWorldNode*> tops;
    for (CQWorldNode* n : {holder, node, child, otherFirst, targetParent, target})
        if (n->Parent().IsNone() && std::find(tops.begin(), tops.end(), n) == tops.end())
            tops.push_back(n);
    for (CQWorldNode* n : tops)
        n->Release();
}

INSTANTIATE_TEST_SUITE_P(
    NodeMotion, NodePlacementJoins,
    testing::Values(
        NodeJoinCase{"place_at_a_node_of_another_sector", JoinBy::PlaceAtNode, JoinTarget::PlainNodeElsewhere,
                      JoinEnd::BesideTarget},
        NodeJoinCase{"place_at_a_room_node_of_another_sector", JoinBy::PlaceAtNode, JoinTarget::RoomNodeElsewhere,
                      JoinEnd::UnderTarget},
        NodeJoinCase{"place_at_a_node_of_another_room", JoinBy::PlaceAtNode, JoinTarget::NodeInAnotherRoom,
                      JoinEnd::BesideTarget},
        NodeJoinCase{"place_at_a_node_alongside", JoinBy::PlaceAtNode, JoinTarget::NodeAlongside, JoinEnd::Unmoved},
        NodeJoinCase{"place_at_its_own_child", JoinBy::PlaceAtNode, JoinTarget::OwnChildInAnotherRoom, JoinEnd::Unmoved},
        NodeJoinCase{"place_in_another_sector", JoinBy::PlaceInSector, JoinTarget::PlainNodeElsewhere,
                      JoinEnd::AfterFirstTopLevel},
        NodeJoinCase{"place_in_an_empty_sector", JoinBy::PlaceInSector, JoinTarget::EmptySector,
                      JoinEnd::FirstOfEmptySector},
        NodeJoinCase{"place_in_its_own_sector", JoinBy::PlaceInSector, JoinTarget::OwnSector, JoinEnd::Unmoved},
        NodeJoinCase{"copy_from_a_node_of_another_sector", JoinBy::CopyFrom, JoinTarget::PlainNodeElsewhere,
                      JoinEnd::BesideTarget},
        NodeJoinCase{"copy_from_a_room_node_of_another_sector", JoinBy::CopyFrom, JoinTarget::RoomNodeElsewhere,
                      JoinEnd::UnderTarget},
        NodeJoinCase{"copy_from_a_node_of_another_room", JoinBy::CopyFrom, JoinTarget::NodeInAnotherRoom,
                      JoinEnd::BesideTarget},
        NodeJoinCase{"copy_from_a_node_alongside", JoinBy::CopyFrom, JoinTarget::NodeAlongside, JoinEnd::Unmoved}),
    test_support::CaseNameFrom(&NodeJoinCase::name));

} // namespace

namespace {

// A sector moved into another world carries its nodes by the offset and turn it is given.
struct SectorMoveCase {
    const char* name;
    Vector3 offset;
    Quaternion turn;
    Vector3 node;   // where the top-level node at (1, 2, 0) ends up
    Vector3 child;  // where its child at (3, 0, 0) ends up
};

void PrintTo(const SectorMoveCase& c, std::ostream* os)
{
    *os << c.name;
}

class SectorMoveCarriesNodes : public NodeMotionTest, public testing::WithParamInterface<SectorMoveCase> {
protected:
    TestWorld other_{"OtherWorld"};
};

TEST_P(SectorMoveCarriesNodes, TopLevelNodesAndTheirChildrenMoveWithTheSector)
{
    const SectorMoveCase& c = GetParam();
    CQWorldNode* node = StaticNode();
    node->TransformField()->SetPositionXYZ(1.0f, 2.0f, 0.0f);
    CQWorldNode* child = StaticNode(node);
    child->TransformField()->SetPositionXYZ(3.0f, 0.0f, 0.0f);

    sector_->MoveToWorld(&other_, &c.offset, &c.turn);
    EXPECT_EQ(node->GetWorld(), &other_);
    EXPECT_EQ(child->GetWorld(), &other_);
    const Vector3& n = node->TransformField()->position;
    const Vector3& k = child->TransformField()->position;
    EXPECT_NEAR(n.x, c.node.x, 1e-5f);
    EXPECT_NEAR(n.y, c.node.y, 1e-5f);
    EXPECT_NEAR(n.z, c.node.z, 1e-5f);
    EXPECT_NEAR(k.x, c.child.x, 1e-5f);
    EXPECT_NEAR(k.y, c.child.y, 1e-5f);
    EXPECT_NEAR(k.z, c.child.z, 1e-5f);

    sector_->MoveToWorld(&world_, nullptr, nullptr);
    EXPECT_EQ(node->GetWorld(), &world_);
    EXPECT_NEAR(node->TransformField()->position.x, c.node.x, 1e-5f) << "no offset, no turn: nodes stay";
    node->Release();
}

// A half turn about z takes (x, y, z) to (-x, -y, z) whichever way it is read.
constexpr Quaternion kNoTurn = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Quaternion kHalfTurnZ = {0.0f, 0.0f, 1.0f, 0.0f};

INSTANTIATE_TEST_SUITE_P(
    NodeMotion, SectorMoveCarriesNodes,
    testing::Values(SectorMoveCase{"offset_only", {10.0f, 0.0f, 5.0f, 1.0f}, kNoTurn, {11.0f, 2.0f, 5.0f, 1.0f},
                                   {13.0f, 0.0f, 5.0f, 1.0f}},
                    SectorMoveCase{"turn_only", {0.0f, 0.0f, 0.0f, 1.0f}, kHalfTurnZ, {-1.0f, -2.0f, 0.0f, 1.0f},
                                   {-3.0f, 0.0f, 0.0f, 1.0f}},
                    SectorMoveCase{"turn_then_offset", {10.0f, 0.0f, 5.0f, 1.0f}, kHalfTurnZ,
                                   {9.0f, -2.0f, 5.0f, 1.0f}, {7.0f, 0.0f, 5.0f, 1.0f}},
                    // No turn is told by a zero axis, as the world instances pass it.
                    SectorMoveCase{"zero_vectors_leave_the_nodes", {0.0f, 0.0f, 0.0f, 1.0f},
                                   {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 2.0f, 0.0f, 1.0f}, {3.0f, 0.0f, 0.0f, 1.0f}}),
    test_support::CaseNameFrom(&SectorMoveCase::name));

} // namespace
