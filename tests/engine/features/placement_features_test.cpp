// The node lifecycle and placement actions: their table records, show and enable with their
// two bits, groups, moves per call and per second, turns, scales, orientation, placement,
// replicas beside their source, and spline following on plain and moving transforms.

#include "engine/features/placement/placement_features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/behaviours/group_behaviour.h"
#include "engine/behaviours/spline_behaviour.h"
#include "engine/core/frame_loop.h"
#include "engine/features/feature_nodes.h"
#include "engine/world/node_attachments.h"
#include "engine/world/node_cloning.h"
#include "engine/world/simulation.h"
#include "engine/world/world_mode.h"
#include "engine_feature_fixture.h"
#include "maths/animated_float.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/frame_step.h"

namespace {

using feature_test::BlockFromEngineRecord;
using feature_test::EngineAction;
using feature_test::FeatureWorld;
using feature_test::MakeEngineAction;
using feature_test::MakeEngineFeature;
using feature_test::NodeRef;
using test_support::ScopedTimeDelta;

constexpr uint32_t kNode = 0x60000001;
constexpr uint32_t kOther = 0x60000002;
constexpr uint32_t kChild = 0x60000003;

struct PlacementRecordCase {
    const char* name;
    uint32_t hash;
};
void PrintTo(const PlacementRecordCase& c, std::ostream* os)
{
    *os << c.name;
}
class PlacementActionRecord : public testing::TestWithParam<PlacementRecordCase> {};

TEST_P(PlacementActionRecord, IsFoundByTheHashOfItsNameAndMakesItsOwnBlock)
{
    const PlacementRecordCase& c = GetParam();
    EXPECT_EQ(c.hash, HashName(c.name));
    const std::unique_ptr<CQFunctionActionParms> block = BlockFromEngineRecord(c.name, false);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->NeedsActivate(), 1);
}
const PlacementRecordCase kPlacementRecords[] = {
    {"faAttachNode", 0xfdca72ab},      {"faDetachNode", 0x9cdfd985},         {"faDeleteNode", 0x039e15d4},
    {"faEnableNode", 0x7d839ec7},      {"faShowNode", 0x46e0b3af},           {"faEnableGroup", 0x082c48e1},
    {"faShowGroup", 0x94788610},       {"faMoveNode", 0x6f357608},           {"faRotateNode", 0x0cf694df},
    {"faScaleNode", 0x43e9425a},       {"faSetNodeOrientation", 0xd4063276}, {"faCopyOrientation", 0x582e7096},
    {"faPlaceNode", 0x9b993e10},       {"faFollowNode", 0x0723667d},         {"faFollowSpline", 0xa0d5107e},
    {"faReplicateNode", 0x1d8d9ecb},   {"faSetNodeToLookAt", 0xe98600ea},
};
INSTANTIATE_TEST_SUITE_P(Engine, PlacementActionRecord, testing::ValuesIn(kPlacementRecords),
                         [](const testing::TestParamInfo<PlacementRecordCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(PlacementActionDefaults, ResetGivesTheDesignersStartingValues)
{
    auto attach = MakeEngineAction<faAttachNode>(kAttachNodeHash);
    EXPECT_EQ(attach->params.options, 0xFu) << "follow position, rotation and scale, keep the attach point";
    EXPECT_EQ(attach->params.attachPoint, 0u);
    auto rotate = MakeEngineAction<faRotateNode>(kRotateNodeHash);
    EXPECT_EQ(rotate->params.physicsOption, 1);
    EXPECT_EQ(rotate->params.degrees.w, 1.0f);
    auto scale = MakeEngineAction<faScaleNode>(kScaleNodeHash);
    EXPECT_EQ(scale->params.x, 1.0f);
    EXPECT_EQ(scale->params.y, 1.0f);
    EXPECT_EQ(scale->params.z, 1.0f);
    auto follow = MakeEngineAction<faFollowNode>(kFollowNodeHash);
    EXPECT_EQ(follow->params.damping, 0.5f);
    EXPECT_EQ(follow->params.maxVelocityChange, 10.0f);
    EXPECT_EQ(follow->params.maxSpeed, 1000.0f);
    auto spline = MakeEngineAction<faFollowSpline>(kFollowSplineHash);
    EXPECT_EQ(spline->params.mode, 0x2u);
    EXPECT_EQ(spline->params.speed, 1000.0f);
    EXPECT_EQ(spline->params.parametrisation, 1);
    EXPECT_EQ(spline->params.endBehaviour, 2);
    EXPECT_EQ(spline->params.accumulator, 0.0f);
}

// --- show and enable ------------------------------------------------------------------------

struct SwitchCase {
    const char* name;
    uint32_t bits;
    bool nodeOn;
    bool childChanged;
};
void PrintTo(const SwitchCase& c, std::ostream* os)
{
    *os << c.name;
}
const SwitchCase kSwitches[] = {
    {"OffNodeOnly", 0x0, false, false},
    {"OnNodeOnly", 0x1, true, false},
    {"OffRecursive", 0x2, false, true},
    {"OnRecursive", 0x3, true, true},
};

class SwitchBits : public testing::TestWithParam<SwitchCase> {
protected:
    // The node starts in the opposite state of what the case asks; its child likewise.
    void Run(uint32_t hash, uint32_t flag)
    {
        const SwitchCase& c = GetParam();
        const uint32_t start = c.nodeOn ? 0u : flag;
        const uint32_t otherFlags = (kNodeEnabled | kNodeShown) & ~flag;
        CQWorldNode* node = w_.Node(kNode, {0, 0, 0, 1}, otherFlags | start);
        CQWorldNode* child = w_.Node(kChild, {0, 0, 0, 1}, otherFlags | start, node);
        std::unique_ptr<CQActionListEntry> action(
            static_cast<CQActionListEntry*>(MakeEngineFeature<CQActionListEntry>(EngineAction(hash))));
        auto& params = static_cast<faShowNode*>(action.get())->params;
        params.node = NodeRef(kNode);
        params.bits = c.bits;
        w_.Fire(action.get(), node);
        EXPECT_EQ((node->Flags() & flag) != 0, c.nodeOn);
        EXPECT_EQ((child->Flags() & flag) != start, c.childChanged);
    }
    FeatureWorld w_;
};

TEST_P(SwitchBits, ShowNode)
{
    Run(kShowNodeHash, kNodeShown);
}

TEST_P(SwitchBits, EnableNode)
{
    Run(kEnableNodeHash, kNodeEnabled);
}

INSTANTIATE_TEST_SUITE_P(Engine, SwitchBits, testing::ValuesIn(kSwitches),
                         [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// A group of four slots up to its last index 2, slot 1 empty: members 0 and 2 change, the
// member past the last index does not.
TEST(GroupSwitch, ShowAndEnableReachTheMembersUpToTheLastIndexSkippingEmptyOnes)
{
    for (bool show : {true, false}) {
        SCOPED_TRACE(show ? "show" : "enable");
        FeatureWorld w;
        const uint32_t flag = show ? kNodeShown : kNodeEnabled;
        CQWorldNode* groupNode = w.Node(kNode, {0, 0, 0, 1});
        auto* group = new CQBehaviourGroup(groupNode);
        groupNode->AddBehaviour(group);
        GroupCreationRecord record;
        record.capacity = 4;
        group->ReadEntityData(&record, 0);
        ASSERT_NE(group->members, nullptr);
        CQWorldNode* members[4] = {};
        for (int i = 0; i < 4; ++i) {
            if (i == 1)
                continue;
            members[i] = w.Node(0x6100u + uint32_t(i), {0, 0, 0, 1}, kNodeEnabled | kNodeShown);
            group->members[i] = GroupMember{members[i]->NameHash(), members[i]};
        }
        group->count = 4;
        group->lastIndex = 2;
        std::unique_ptr<CQActionListEntry> action(static_cast<CQActionListEntry*>(
            MakeEngineFeature<CQActionListEntry>(EngineAction(show ? kShowGroupHash : kEnableGroupHash))));
        static_cast<faShowGroup*>(action.get())->params.group = NodeRef(kNode);
        w.Fire(action.get(), groupNode);  // the ByteBool's default: off
        EXPECT_EQ(members[0]->Flags() & flag, 0u);
        EXPECT_EQ(members[2]->Flags() & flag, 0u);
        EXPECT_NE(members[3]->Flags() & flag, 0u) << "past the last index";
    }
}

// --- moves, turns, scales ---------------------------------------------------------------------

TEST(MoveNode, MovesByTheOffsetPerCallOrScaledByTheFrameStep)
{
    struct Case {
        const char* name;
        bool perSecond;
        float step;
        Vector3 expected;
    };
    const Case cases[] = {
        {"per call", false, 0.25f, {11, 18, 33, 1}},
        {"per second", true, 0.25f, {10.25f, 19.5f, 30.75f, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeatureWorld w;
        ScopedTimeDelta step(c.step);
        CQWorldNode* node = w.Node(kNode, {10, 20, 30, 1});
        auto action = MakeEngineAction<faMoveNode>(kMoveNodeHash);
        action->params.node = NodeRef(kNode);
        action->params.offset = {1, -2, 3, 1};
        action->params.perSecond = c.perSecond ? 1 : 0;
        w.Fire(action.get(), node);
        const Transform* t = node->TransformField();
        EXPECT_FLOAT_EQ(t->position.x, c.expected.x);
        EXPECT_FLOAT_EQ(t->position.y, c.expected.y);
        EXPECT_FLOAT_EQ(t->position.z, c.expected.z);
        EXPECT_NE(t->flags & kTransformChanged, 0u);
    }
}

// Attached with an offset from its parent, a node moves that offset and keeps its own place;
// detached, it moves itself again.
TEST(MoveNode, AnAttachedNodeMovesItsOffsetFromItsParent)
{
    FeatureWorld w;
    w.world.CreateAttachmentPool(4);
    CQWorldNode* parent = w.Node(kOther, {100, 0, 0, 1});
    CQWorldNode* node = w.Node(kNode, {1, 2, 3, 1});
    auto attach = MakeEngineAction<faAttachNode>(kAttachNodeHash);
    attach->params.node = NodeRef(kNode);
    attach->params.parent = NodeRef(kOther);
    w.Fire(attach.get(), node);
    auto* record = static_cast<NodeAttachment*>(node->Attachment());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->parent, parent);
    EXPECT_EQ(record->flags, 0xFu);
    EXPECT_NE(node->StateFlags() & kNodeStateAttached, 0u);
    Transform offset(0);
    offset.SetPositionXYZ(5, 0, 0);
    node->SetAttachTransform(&offset);

    auto move = MakeEngineAction<faMoveNode>(kMoveNodeHash);
    move->params.node = NodeRef(kNode);
    move->params.offset = {0, 1, 0, 1};
    w.Fire(move.get(), node);
    EXPECT_EQ(offset.position.x, 5.0f);
    EXPECT_EQ(offset.position.y, 1.0f);
    EXPECT_EQ(node->TransformField()->position.y, 2.0f) << "its own place stays";

    auto detach = MakeEngineAction<faDetachNode>(kDetachNodeHash);
    detach->params.node = NodeRef(kNode);
    w.Fire(detach.get(), node);
    EXPECT_EQ(node->Attachment(), nullptr);
    w.Fire(move.get(), node);
    EXPECT_EQ(node->TransformField()->position.y, 3.0f);
    EXPECT_EQ(offset.position.y, 1.0f);
    w.world.ReleaseAttachmentPools();
}

TEST(MoveNode, InItsOwnAxesTheOffsetTurnsWithTheNode)
{
    FeatureWorld w;
    CQWorldNode* node = w.Node(kNode, {0, 0, 0, 1});
    Quaternion quarter{};
    bQuatFromAxisAngle(&quarter, Vector3{0, 1, 0, 0}, 1.5707963f);
    node->TransformField()->SetRotation(quarter);
    Vector3 expected{};
    bQuatRotateVector(&expected, quarter, Vector3{5, 0, 0, 0});
    auto action = MakeEngineAction<faMoveNode>(kMoveNodeHash);
    action->params.node = NodeRef(kNode);
    action->params.offset = {5, 0, 0, 1};
    action->params.ownAxes = 1;
    w.Fire(action.get(), node);
    const Vector3 at = node->TransformField()->position;
    EXPECT_NEAR(at.x, expected.x, 1e-5f);
    EXPECT_NEAR(at.z, expected.z, 1e-5f);
    EXPECT_NEAR(std::fabs(at.z), 5.0f, 1e-4f) << "a quarter turn about y carries x onto z";
}

TEST(RotateNode, NoAngleLeavesTheRotationNormalisedAndTwoQuartersMakeAHalfTurn)
{
    FeatureWorld w;
    CQWorldNode* node = w.Node(kNode, {0, 0, 0, 1});
    node->TransformField()->rotation = Quaternion{0, 0, 0, 2};  // not normalised
    auto action = MakeEngineAction<faRotateNode>(kRotateNodeHash);
    action->params.node = NodeRef(kNode);
    w.Fire(action.get(), node);
    const Quaternion q = node->TransformField()->rotation;
    // The engine's normalise uses the quick inverse square root: near one, not exactly.
    EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(q.w), 1.0f, 1e-4f);

    action->params.degrees = {0, 90, 0, 1};
    w.Fire(action.get(), node);
    w.Fire(action.get(), node);
    Vector3 x{};
    bQuatRotateVector(&x, node->TransformField()->rotation, Vector3{1, 0, 0, 0});
    EXPECT_NEAR(x.x, -1.0f, 1e-4f);
    EXPECT_NEAR(x.z, 0.0f, 1e-4f);
}

// A node's simulation object hears how its bodies are to turn before it hears of the turn.
class TurnLog : public SimulationObjectBase {
public:
    explicit TurnLog(CQWorldNode* node) : SimulationObjectBase(node) {}
    bool AllowsKindBehaviour() override { return true; }
    void SetTurnAboutCentreOfMass(int on) override { calls.push_back(on != 0 ? "centre of mass" : "origin"); }
    void OnMoveNotice(int moved, int turned, float) override
    {
        calls.push_back("moved " + std::to_string(moved) + " turned " + std::to_string(turned));
    }
    std::vector<std::string> calls;
};

TEST(RotateNode, TheSimulationObjectTurnsItsBodiesAsThePhysicsOptionSays)
{
    FeatureWorld w;
    CQWorldNode* node = w.Node(kNode, {0, 0, 0, 1});
    auto* object = new TurnLog(node);
    node->AddBehaviour(object);
    node->SimulationObject() = object;
    auto action = MakeEngineAction<faRotateNode>(kRotateNodeHash);
    action->params.node = NodeRef(kNode);
    action->params.degrees = {0, 90, 0, 1};
    EXPECT_EQ(action->params.physicsOption, 1) << "the designer's default";
    w.Fire(action.get(), node);
    action->params.physicsOption = 0;
    w.Fire(action.get(), node);
    action->params.physicsOption = 2;
    w.Fire(action.get(), node);
    const std::vector<std::string> expected = {"centre of mass", "moved 0 turned 1", "origin", "moved 0 turned 1",
                                               "centre of mass", "moved 0 turned 1"};
    EXPECT_EQ(object->calls, expected);
}

TEST(ScaleNode, SetsTheScaleOrMultipliesTheNodesOwn)
{
    FeatureWorld w;
    CQWorldNode* node = w.Node(kNode, {0, 0, 0, 1});
    node->TransformField()->SetScale(2, 3, 4);
    auto action = MakeEngineAction<faScaleNode>(kScaleNodeHash);
    action->params.node = NodeRef(kNode);
    action->params.x = 0.5f;
    action->params.y = 2.0f;
    action->params.z = 1.0f;
    action->params.relative = 1;
    w.Fire(action.get(), node);
    Vector3 s = node->TransformField()->scale;
    EXPECT_EQ(s.x, 1.0f);
    EXPECT_EQ(s.y, 6.0f);
    EXPECT_EQ(s.z, 4.0f);
    action->params.relative = 0;
    w.Fire(action.get(), node);
    s = node->TransformField()->scale;
    EXPECT_EQ(s.x, 0.5f);
    EXPECT_EQ(s.y, 2.0f);
    EXPECT_EQ(s.z, 1.0f);
}

TEST(SetNodeOrientation, NormalisesItsDirectionInPlaceAndIgnoresNoDirection)
{
    FeatureWorld w;
    CQWorldNode* node = w.Node(kNode, {0, 0, 0, 1});
    auto action = MakeEngineAction<faSetNodeOrientation>(kSetNodeOrientationHash);
    action->params.node = NodeRef(kNode);
    w.Fire(action.get(), node);  // (0, 0, 0): nothing to face
    const Quaternion q = node->TransformField()->rotation;
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_FALSE(std::isnan(q.x));

    action->params.direction = {0, 0, -4, 1};
    w.Fire(action.get(), node);
    EXPECT_FLOAT_EQ(action->params.direction.z, -1.0f);
    Quaternion expected{};
    bQuatLookAt(&expected, Vector3{0, 0, -1, 0}, nullptr);
    const Quaternion r = node->TransformField()->rotation;
    EXPECT_NEAR(std::fabs(r.x * expected.x + r.y * expected.y + r.z * expected.z + r.w * expected.w), 1.0f, 1e-5f);
}

TEST(PlaceNode, CopiesThePositionAndOnlyWhatItsSwitchesAskBesides)
{
    for (int rotation = 0; rotation < 2; ++rotation) {
        for (int scale = 0; scale < 2; ++scale) {
            SCOPED_TRACE("rotation " + std::to_string(rotation) + " scale " + std::to_string(scale));
            FeatureWorld w;
            CQWorldNode* node = w.Node(kNode, {1, 2, 3, 1});
            CQWorldNode* marker = w.Node(kOther, {7, 8, 9, 1});
            const Quaternion turned{0, 1, 0, 0};
            marker->TransformField()->SetRotation(turned);
            marker->TransformField()->SetScale(2, 2, 2);
            auto action = MakeEngineAction<faPlaceNode>(kPlaceNodeHash);
            action->params.node = NodeRef(kNode);
            action->params.from = NodeRef(kOther);
            action->params.rotation = uint8_t(rotation);
            action->params.scale = uint8_t(scale);
            w.Fire(action.get(), node);
            const Transform* t = node->TransformField();
            EXPECT_EQ(t->position.x, 7.0f);
            EXPECT_EQ(t->position.y, 8.0f);
            EXPECT_EQ(t->position.z, 9.0f);
            EXPECT_EQ(t->rotation.y, rotation ? 1.0f : 0.0f);
            EXPECT_EQ(t->scale.x, scale ? 2.0f : 1.0f);
        }
    }
}

TEST(MissingNodes, ActionsOnAnUnknownNodeDoNothing)
{
    FeatureWorld w;
    CQWorldNode* node = w.Node(kNode, {1, 2, 3, 1});
    const uint32_t hashes[] = {kMoveNodeHash, kRotateNodeHash, kScaleNodeHash, kShowNodeHash, kEnableNodeHash,
                               kDeleteNodeHash, kDetachNodeHash, kPlaceNodeHash, kCopyOrientationHash,
                               kReplicateNodeHash, kFollowSplineHash, kFollowNodeHash, kAttachNodeHash};
    for (uint32_t hash : hashes) {
        std::unique_ptr<CQActionListEntry> action(
            static_cast<CQActionListEntry*>(MakeEngineFeature<CQActionListEntry>(EngineAction(hash))));
        // Every block's first parameter is the node it acts on.
        PropertyRef first = PropertyRef::Init();
        uint32_t index = 0;
        ASSERT_EQ(action->GetPropertyAt(&index, &first), 1);
        *static_cast<NodeValue*>(first.address) = NodeRef(0x6fff0000);
        w.Fire(action.get(), node);
    }
    const Transform* t = node->TransformField();
    EXPECT_EQ(t->position.x, 1.0f);
    EXPECT_EQ(t->scale.x, 1.0f);
    EXPECT_NE(node->Flags() & kNodeShown, 0u);
}

// --- turning to look at a target ------------------------------------------------------------

// Animated values need the pool of interpolators; one is made for the test when none exists.
class ScopedInterpolators {
public:
    ScopedInterpolators() : made_(AnimatedFloatPoolSize() == 0)
    {
        if (made_)
            InitAnimatedFloatPool(16);
    }
    ~ScopedInterpolators()
    {
        if (made_)
            ShutdownAnimatedFloatPool();
    }

private:
    bool made_;
};

// Sixty repeats at the default 60 frames a second: a turn of one second, stepped in halves.
// An animated value reports where it stood before each step's time is added: 0, then 0.5,
// then the end 1, and the step after that finds the turn over.
TEST(SetNodeToLookAt, TurnsOverTheRepeatCountThenFinishesObservingTheTarget)
{
    ScopedInterpolators interpolators;
    FeatureWorld w;
    ScopedTimeDelta step(0.5f);
    CQWorldNode* node = w.Node(kNode, {0, 0, 0, 1});
    CQWorldNode* target = w.Node(kOther, {-10, 0, 0, 1});
    auto action = MakeEngineAction<faSetNodeToLookAt>(kSetNodeToLookAtHash);
    action->params.node = NodeRef(kNode);
    action->params.target = NodeRef(kOther);
    action->repeatCount = 60;
    ASSERT_EQ(action->Activate(&w.world, node), 0);
    EXPECT_NE(action->flags & kActionRepeatForever, 0u) << "the step repeats until the turn ends";
    CQActionContext context(node, nullptr, &w.world);
    action->context = &context;

    // The end faces along the unit vector from the target to the node: +x.
    Quaternion end{};
    bQuatLookAt(&end, Vector3{1, 0, 0, 0}, nullptr);
    const float shares[] = {0.0f, 0.5f, 1.0f};
    for (float share : shares) {
        SCOPED_TRACE(share);
        action->feature->execute(action.get());
        Quaternion expected{};
        bQuatSlerp(&expected, Quaternion{0, 0, 0, 1}, end, share);
        const Quaternion r = node->TransformField()->rotation;
        EXPECT_NEAR(r.y, expected.y, 1e-5f);
        EXPECT_NEAR(r.w, expected.w, 1e-5f);
        EXPECT_EQ(action->flags & kActionDone, 0u);
        EXPECT_EQ(node->GetObservedNode(), nullptr) << "no observation while it turns";
    }
    action->feature->execute(action.get());
    EXPECT_NE(action->flags & kActionDone, 0u);
    EXPECT_EQ(node->GetObservedNode(), target);
    action->context = nullptr;
    action->ReleaseResources();
}

// --- replicas ---------------------------------------------------------------------------------

TEST(ReplicateNode, WithEveryOptionEmptyTheCopyStandsBesideItsSourceWithTheNextSuffixes)
{
    FeatureWorld w;
    CQWorldNode* parent = w.Node(HashName("Shelf"), {0, 0, 0, 1});
    CQWorldNode* crate = w.Node(HashName("Crate"), {1, 0, 0, 1}, kNodeEnabled | kNodeShown | kNodeRenderable, parent);
    auto action = MakeEngineAction<faReplicateNode>(kReplicateNodeHash);
    action->params.source = NodeRef(HashName("Crate"));
    const uint32_t next = TakeUniqueCloneNumber() + 1;
    for (uint32_t n = next; n < next + 2; ++n) {
        SCOPED_TRACE(n);
        w.Fire(action.get(), crate);
        CQWorldNode* copy = ResolveNodeValue(&action->params.copy, crate);
        ASSERT_NE(copy, nullptr);
        w.Keep(copy);
        const std::string name = "Crate-Copy_r" + std::to_string(n);
        EXPECT_EQ(copy->NameHash(), HashName(name.c_str()));
        EXPECT_EQ(copy->Parent().Resolve(), parent);
        EXPECT_EQ(copy->Sector(), crate->Sector());
    }
}

// --- splines ----------------------------------------------------------------------------------

class FollowSplineTest : public testing::Test {
protected:
    FollowSplineTest()
    {
        splineNode_ = w_.Node(kNode, {0, 0, 0, 1});
        spline_ = new CQBehaviourSpline(splineNode_);
        splineNode_->AddBehaviour(spline_);
        moving_ = w_.Node(kOther, {0, 0, 0, 1});
        action_ = MakeEngineAction<faFollowSpline>(kFollowSplineHash);
        action_->params.spline = NodeRef(kNode);
        action_->params.moving = NodeRef(kOther);
    }

    FeatureWorld w_;
    CQWorldNode* splineNode_ = nullptr;
    CQBehaviourSpline* spline_ = nullptr;
    CQWorldNode* moving_ = nullptr;
    std::unique_ptr<faFollowSpline> action_;
};

// A plain transform has no movement vector: distance mode adds nothing for it.
TEST_F(FollowSplineTest, ByDistanceAPlainTransformAddsNothing)
{
    action_->params.mode = kFollowByDistance;
    action_->params.accumulator = 5.0f;
    w_.Fire(action_.get(), splineNode_);
    EXPECT_EQ(action_->params.accumulator, 5.0f);
}

TEST_F(FollowSplineTest, ByDistanceAMovingTransformAddsTheLengthOfItsSecondMovement)
{
    auto* moving = new MovingTransform(0);
    moving->positionB = {3, 0, 4, 0};
    Transform* plain = moving_->TransformField();
    moving_->TransformField() = moving;
    moving_->BaseTransform() = moving;
    moving->AddRef(0);
    plain->Release(0);
    plain->Release(0);
    action_->params.mode = kFollowByDistance;
    w_.Fire(action_.get(), splineNode_);
    EXPECT_FLOAT_EQ(action_->params.accumulator, 5.0f);
}

// Point parametrisation, clamped, on a repeat-forever step: the end is the number of points
// times 1000.
TEST_F(FollowSplineTest, AClampedRepeatingStepFinishesWhenItReachesTheEndAndResetsItsAccumulator)
{
    spline_->pointCount = 3;
    action_->flags |= kActionRepeatForever;
    action_->params.endBehaviour = kSplineWrapClamp;
    action_->params.speed = 1000.0f;
    action_->params.accumulator = 0.75f;
    splineNode_->SetTimer(2.5f);
    w_.Fire(action_.get(), splineNode_);
    EXPECT_EQ(action_->flags & kActionDone, 0u) << "t = 2500 of 3000";
    splineNode_->SetTimer(3.0f);
    w_.Fire(action_.get(), splineNode_);
    EXPECT_NE(action_->flags & kActionDone, 0u) << "t = 3000";
    EXPECT_EQ(action_->params.accumulator, 0.0f);

    // Done: later executions do nothing.
    action_->params.accumulator = 0.5f;
    action_->params.mode = 0;  // the accumulator would grow by the frame step
    action_->context = nullptr;
    action_->feature->execute(action_.get());
    EXPECT_EQ(action_->params.accumulator, 0.5f);
}

TEST_F(FollowSplineTest, WithoutTheSplineBehaviourNothingMoves)
{
    action_->params.spline = NodeRef(kOther);  // a node without a spline
    action_->params.mode = 0;
    action_->params.accumulator = 0.0f;
    w_.Fire(action_.get(), splineNode_);
    EXPECT_EQ(action_->params.accumulator, 0.0f);
}

} // namespace
