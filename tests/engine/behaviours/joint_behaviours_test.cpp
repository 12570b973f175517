// Joint behaviours against a recording physics port: the designer record (flag order, the
// planar axis rule, unlimited ranges, degrees), the joint built at stage 2 with anchors and
// axes in the bodies' frames and its type's parameter block, builds postponed until both
// bodies have physics, bodies whose names find no node, copies that keep their anchors, the
// activation distance and streams cut short.

#include "engine/behaviours/joint_behaviours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "engine/behaviours/data_behaviours.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/registry/data_reader.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/angle_reference_values.h"
#include "support/case_names.h"
#include "support/designer_data_writer.h"
#include "support/designer_stream_values.h"
#include "support/joint_port_recorder.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

using test_support::AddTopLevelNode;
using test_support::DesignerDataWriter;
using test_support::OwnBehaviourTable;
using test_support::Radians;
using test_support::RecordingJointPort;
using test_support::TestWorld;
using test_support::kSentinel;

using test_support::kHalfRoot2;
// A quarter turn about z: in the engine's row-vector frames it carries x to -y and y to x.
const Quaternion kQuarterZ{0.0f, 0.0f, kHalfRoot2, kHalfRoot2};
// Back from such a frame: (x, y, z) in the world is (-y, x, z) in the actor's frame.
Vector3 IntoQuarterZ(float x, float y, float z)
{
    return Vector3{-y, x, z, 1.0f};
}

// The designer record of a joint, as the tools write it.
struct JointData {
    int32_t type = 6;
    uint32_t bodyA = 0, actorA = 0, bodyB = 0, actorB = 0;
    float second[3] = {5.0f, 6.0f, 7.0f};
    int32_t flags[6] = {1, 1, 0, 0, 0, 0};  // 0x20, 0x1, 0x10, 0x2, 0x4, 0x8
    float p[6] = {2.0f, 3.0f, 4.0f, 0.0f, 5.0f, 6.0f};
    float breakThreshold = 9.0f;  // written only with 0x2
    float activation = 0.0f;
    int32_t axes[3] = {0, 1, 2};
    float ranges[4] = {-45.0f, 45.0f, 0.0f, 0.0f};  // degrees
    float upper[3] = {1.0f, 2.0f, 3.0f};
    float lower[3] = {-1.0f, -2.0f, -3.0f};
    float twist = 90.0f;
    float springs[2] = {7.0f, 8.0f};
    float value = 0.5f;
};

void WriteJoint(DesignerDataWriter& w, const JointData& d)
{
    w.Int(d.type).Hash(d.bodyA).Hash(d.actorA).Hash(d.bodyB).Hash(d.actorB);
    for (float v : d.second)
        w.Float(v);
    for (int32_t f : d.flags)
        w.Int(f);
    for (float v : d.p)
        w.Float(v);
    if (d.flags[3] != 0)
        w.Float(d.breakThreshold);
    w.Float(d.activation);
    for (int32_t a : d.axes)
        w.Int(a);
    for (float v : d.ranges)
        w.Float(v);
    for (float v : d.upper)
        w.Float(v);
    for (float v : d.lower)
        w.Float(v);
    w.Float(d.twist).Float(d.springs[0]).Float(d.springs[1]).Float(d.value);
}

class JointTest : public testing::Test {
protected:
    JointTest() { RegisterDataBehaviours(); }
    ~JointTest() override
    {
        for (CQWorldNode* node : nodes_) {
            node->SimulationObject() = nullptr;
            node->Release();
        }
        for (SimulationObjectBase* object : objects_)
            delete object;
    }

    CQWorldNode* Node(const char* name, const Vector3& position)
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        auto* transform = new Transform(0);
        transform->SetPosition(position);
        node->SetTransform(transform, 0);
        transform->Release(0);
        if (name != nullptr)
            world_.Name(node, HashName(name));
        nodes_.push_back(node);
        return node;
    }
    // A node with a simulation object whose physics is as the port says.
    SimulationObjectBase* Body(const char* name, const Vector3& position)
    {
        CQWorldNode* node = Node(name, position);
        auto* object = new SimulationObjectBase(node);
        node->SimulationObject() = object;
        objects_.push_back(object);
        port_.bodies[object].physics = true;
        return object;
    }
    // The joint node, under a simulation whose world the port knows.
    CQBehaviourJoint* Joint(const JointData& data, const Vector3& position, bool binary = true)
    {
        CQWorldNode* node = Node(nullptr, position);
        auto* simulation = new BehaviourSimulationBase(node);
        node->AddBehaviour(simulation);
        port_.worlds[simulation] = world0_;
        auto* joint = static_cast<CQBehaviourJoint*>(
            CQBehaviour::Create(HashName(korvex::engine::BehaviourJointBase::kClassName), node, "Unknown", nullptr,
                                nullptr));
        EXPECT_NE(joint, nullptr);
        node->AddBehaviour(joint);
        DesignerDataWriter w(binary);
        WriteJoint(w, data);
        w.Int(kSentinel);
        bytes_.push_back(w.Bytes());
        world_.reader = CQDataReader();
        world_.reader.StartStream(bytes_.back().data(), bytes_.back().size());
        world_.reader.flags |= CQDataReader::kFlagHashedNames;
        joint->ReadData(&world_);
        return joint;
    }

    RecordingJointPort port_;
    OwnBehaviourTable table_;
    test_support::BehaviourFixture fixture_{128};
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    SimWorld* world0_ = port_.World();
    std::vector<CQWorldNode*> nodes_;
    std::vector<SimulationObjectBase*> objects_;
    std::vector<std::vector<uint8_t>> bytes_;
};

void ExpectVector(const Vector3& got, const Vector3& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-5) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5) << what;
}

TEST_F(JointTest, TheDesignerRecordIsReadInItsOrder)
{
    for (bool binary : {true, false}) {
        JointData d;
        d.flags[0] = 0;
        d.flags[1] = 1;
        d.flags[2] = 1;
        d.flags[3] = 1;
        d.flags[4] = 0;
        d.flags[5] = 7;
        d.activation = 50.0f;
        CQBehaviourJoint* joint = Joint(d, {0, 0, 0, 1}, binary);
        const JointCreationRecord& r = joint->record;
        EXPECT_EQ(world_.reader.ReadInt(), kSentinel) << "the break threshold is read with 0x2";
        EXPECT_EQ(r.jointType, 6);
        EXPECT_EQ(r.jointFlags, 0x1u | 0x10u | 0x2u | 0x8u);
        EXPECT_EQ(r.breakThreshold, 9.0f);
        EXPECT_EQ(r.secondAnchor[2], 7.0f);
        EXPECT_EQ(r.secondAnchor[3], 1.0f);
        EXPECT_EQ(r.p0, 2.0f);
        EXPECT_EQ(r.p2, 4.0f);
        EXPECT_EQ(r.p5, 6.0f);
        EXPECT_NEAR(r.firstRange[0], Radians(-45.0), 1e-6);
        EXPECT_NEAR(r.firstRange[1], Radians(45.0), 1e-6);
        EXPECT_EQ(r.secondRange[0], 3.4028235e38f) << "(0, 0) has no limit";
        EXPECT_EQ(r.secondRange[1], 3.4028235e38f);
        EXPECT_EQ(r.lower[1], -2.0f);
        EXPECT_NEAR(r.twist, Radians(90.0), 1e-6);
        EXPECT_EQ(r.spring[1], 8.0f);
        EXPECT_EQ(r.jointValue, 0.5f);
        EXPECT_EQ(r.activationDistance, 50.0f);
        EXPECT_EQ(joint->flags & kCallbackSectorUpdate, kCallbackSectorUpdate) << "a distance asks for updates";
    }
    JointData plain;
    plain.flags[3] = 0;
    CQBehaviourJoint* joint = Joint(plain, {0, 0, 0, 1});
    EXPECT_EQ(world_.reader.ReadInt(), kSentinel) << "no break threshold without 0x2";
    EXPECT_EQ(joint->record.breakThreshold, 0.0f);
    EXPECT_EQ(joint->flags & kCallbackSectorUpdate, 0);
}

struct AxisCase {
    const char* name;
    int32_t type;
    int32_t read[3];
    int32_t kept[3];
    bool stops;
};
void PrintTo(const AxisCase& c, std::ostream* os)
{
    *os << c.name;
}
class JointAxes : public JointTest, public testing::WithParamInterface<AxisCase> {};

TEST_P(JointAxes, PlanarJointsTakeTheAxisTheOthersLeave)
{
    const AxisCase& c = GetParam();
    JointData d;
    d.type = c.type;
    for (int i = 0; i < 3; ++i)
        d.axes[i] = c.read[i];
    CQBehaviourJoint* joint = Joint(d, {0, 0, 0, 1});
    if (c.stops) {
        EXPECT_EQ(world_.reader.status, 2);
        joint->Notify(&world_, 2);
        EXPECT_TRUE(port_.joints.empty());
        return;
    }
    EXPECT_EQ(world_.reader.ReadInt(), kSentinel);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(joint->record.axes[i], c.kept[i]) << "axis " << i;
}

const AxisCase kAxisCases[] = {
    {"PlanarFromZeroAndZ", 16, {0, 2, 0}, {1, 2, 0}, false},
    {"PlanarFromZeroAndY", 16, {0, 1, 2}, {2, 1, 2}, false},
    {"PlanarBothSet", 16, {1, 2, 0}, {0, 2, 0}, false},
    {"TwistablePlanarFromZ", 17, {2, 0, 1}, {1, 0, 1}, false},
    {"HingeKeepsItsAxes", 6, {0, 2, 1}, {0, 2, 1}, false},
    {"AxisPastZStops", 6, {0, 3, 1}, {}, true},
    {"NegativeAxisStops", 18, {-1, 0, 0}, {}, true},
    {"PlanarWouldMakeANegativeAxis", 16, {0, 5, 0}, {}, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, JointAxes, testing::ValuesIn(kAxisCases), test_support::CaseNameFrom(&AxisCase::name));

TEST_F(JointTest, AHingeIsBuiltInItsBodysFrameAndAddedToTheWorld)
{
    SimulationObjectBase* body = Body("bodya", {0, 0, 0, 1});
    SimActor* actor = port_.Actor({1.0f, 0.0f, 0.0f, 1.0f}, kQuarterZ);
    port_.bodies[body].kind = kSimObjectSingleActor;
    port_.bodies[body].single = actor;
    JointData d;
    d.bodyA = HashName("bodya");
    d.flags[3] = 1;  // breakable
    d.flags[4] = 1;  // 0x4
    CQBehaviourJoint* joint = Joint(d, {1.0f, 2.0f, 3.0f, 1.0f});
    Transform* transform = joint->node->TransformField();
    transform->SetFlags(0x800, 0);

    joint->Notify(&world_, 1);
    EXPECT_TRUE(port_.joints.empty()) << "the bodies are found at stage 2";
    joint->Notify(&world_, 2);
    ASSERT_EQ(port_.joints.size(), 1u);
    ASSERT_TRUE(joint->HasJoint());
    const RecordingJointPort::Joint& made = port_.joints[0];
    EXPECT_EQ(joint->bodyA, body);
    EXPECT_EQ(made.a, actor);
    EXPECT_EQ(made.b, nullptr) << "body hash 0 is the world";
    EXPECT_EQ(made.type, 6);
    EXPECT_EQ(made.flags, 0x1u | 0x2u) << "0x20 gives 0x1, 0x4 gives 0x2, enabled: not off";
    // The node's position less the actor's, turned into the actor's frame.
    ExpectVector(made.anchorA, IntoQuarterZ(0.0f, 2.0f, 3.0f), "anchor A");
    ExpectVector(made.anchorB, Vector3{5.0f, 6.0f, 7.0f, 1.0f}, "anchor B, in the world");
    ExpectVector(joint->axis0, IntoQuarterZ(1.0f, 0.0f, 0.0f), "axis 0");
    ExpectVector(joint->axis1, IntoQuarterZ(0.0f, 1.0f, 0.0f), "axis 1");
    ExpectVector(joint->axis2, Vector3{0.0f, 0.0f, 1.0f, 1.0f}, "axis 2");
    ASSERT_EQ(made.params.size(), 6u);
    EXPECT_NEAR(made.params[0], joint->axis0.x, 1e-6);
    EXPECT_NEAR(made.params[1], joint->axis0.y, 1e-6);
    EXPECT_NEAR(made.params[4], Radians(-45.0), 1e-6);
    EXPECT_NEAR(made.params[5], Radians(45.0), 1e-6);
    // Radius: the only anchor with an actor, |(-2, 0, 3)|, while the joint was made.
    EXPECT_NEAR(made.radiusAtCreation, std::sqrt(13.0f), 1e-5);
    EXPECT_EQ(port_.minRadius, 0.01f) << "the shared minimum is put back";
    EXPECT_EQ(made.six, (std::vector<float>{2.0f, 4.0f, 3.0f, 4.0f, 3.0f, 4.0f}));
    EXPECT_EQ(made.value, 0.5f);
    EXPECT_EQ(made.pair[0], 6.0f);
    EXPECT_EQ(made.pair[1], 5.0f);
    EXPECT_TRUE(made.breakSet);
    EXPECT_EQ(made.breakMode, 0x2000u);
    EXPECT_EQ(made.breakThreshold, 9.0f);
    EXPECT_EQ(made.world, world0_);
    EXPECT_EQ(joint->record.jointFlags & kJointFramesComputed, kJointFramesComputed);
    EXPECT_EQ(transform->flags & 0x800, 0x800);

    joint->BuildJoint(&world_);
    EXPECT_EQ(port_.joints.size(), 1u) << "nothing while a joint exists";
}

TEST_F(JointTest, EachDesignerFlagGivesItsSimulationFlag)
{
    // One designer flag at a time, in stream order 0x20, 0x1, 0x10, 0x2, 0x4, 0x8; a joint
    // without 0x1 (enabled) starts switched off (0x8000).
    const uint32_t expected[6] = {0x8000u | 0x1u, 0x0u, 0x8000u | 0x20000000u, 0x8000u, 0x8000u | 0x2u, 0x8000u | 0x80u};
    for (int bit = 0; bit < 6; ++bit) {
        JointData d;
        for (int i = 0; i < 6; ++i)
            d.flags[i] = i == bit ? 1 : 0;
        CQBehaviourJoint* joint = Joint(d, {0, 0, 0, 1});
        joint->Notify(&world_, 2);
        ASSERT_EQ(port_.joints.size(), size_t(bit + 1));
        EXPECT_EQ(port_.joints.back().flags, expected[bit]) << "designer flag " << bit;
        EXPECT_EQ(port_.joints.back().breakSet, bit == 3);
    }
}

TEST_F(JointTest, ActorsComeFromTheirNamesOrTheDefault)
{
    SimulationObjectBase* a = Body("bodya", {0, 0, 0, 1});
    SimulationObjectBase* b = Body("bodyb", {0, 0, 0, 1});
    SimActor* named = port_.Actor({0, 0, 0, 1}, {0, 0, 0, 1});
    SimActor* fallbackA = port_.Actor({0, 0, 0, 1}, {0, 0, 0, 1});
    SimActor* fallbackB = port_.Actor({0, 0, 0, 1}, {0, 0, 0, 1});
    port_.bodies[a].named[HashName("arm")] = named;
    port_.bodies[a].fallback = fallbackA;
    port_.bodies[b].fallback = fallbackB;
    JointData d;
    d.type = 20;
    d.bodyA = HashName("bodya");
    d.actorA = HashName("arm");
    d.bodyB = HashName("bodyb");
    d.actorB = HashName("leg");
    CQBehaviourJoint* joint = Joint(d, {0, 0, 0, 1});
    joint->Notify(&world_, 2);
    ASSERT_EQ(port_.joints.size(), 1u);
    EXPECT_EQ(port_.joints[0].a, named);
    EXPECT_EQ(port_.joints[0].b, fallbackB) << "no actor of that name";
    EXPECT_TRUE(port_.joints[0].params.empty()) << "a fixed joint takes no parameters";
}

TEST_F(JointTest, ABuildWaitsUntilBothBodiesHaveTheirPhysics)
{
    Body("bodya", {0, 0, 0, 1});
    SimulationObjectBase* late = Body("bodyb", {0, 0, 0, 1});
    port_.bodies[late].physics = false;
    port_.bodies[late].buildable = false;
    JointData d;
    d.bodyA = HashName("bodya");
    d.bodyB = HashName("bodyb");
    CQBehaviourJoint* joint = Joint(d, {0, 0, 0, 1});
    joint->Notify(&world_, 2);
    EXPECT_TRUE(port_.joints.empty());
    EXPECT_EQ(port_.bodies[late].builds, 1) << "the body is asked to build its physics now";
    EXPECT_EQ(joint->record.jointFlags & kJointFramesComputed, 0u);

    port_.bodies[late].buildable = true;
    joint->BuildJoint(&world_);  // as the body's simulation object calls once it has physics
    EXPECT_EQ(port_.joints.size(), 1u);
}

TEST_F(JointTest, ABodyNameThatFindsNoNodeBuildsNoJoint)
{
    Body("bodya", {0, 0, 0, 1});
    Node("plain", {0, 0, 0, 1});  // a node, but no simulation object
    for (const char* name : {"nobody", "plain"}) {
        JointData d;
        d.bodyA = HashName("bodya");
        d.bodyB = HashName(name);
        CQBehaviourJoint* joint = Joint(d, {0, 0, 0, 1});
        joint->Notify(&world_, 2);
        EXPECT_FALSE(joint->HasJoint()) << name;
    }
    EXPECT_TRUE(port_.joints.empty());
}

TEST_F(JointTest, TypesOutsideTheListBuildNothing)
{
    for (int32_t type : {-1, 2, 9, 21}) {
        JointData d;
        d.type = type;
        CQBehaviourJoint* joint = Joint(d, {0, 0, 0, 1});
        joint->Notify(&world_, 2);
        EXPECT_FALSE(joint->HasJoint()) << "type " << type;
    }
    EXPECT_TRUE(port_.joints.empty());
}

TEST_F(JointTest, SlidersCentreTheirAnchorAndTwoAxisJointsFaceTheirAnchors)
{
    JointData slider;
    slider.type = 11;
    slider.upper[0] = 10.0f;
    slider.lower[0] = -2.0f;  // centre 4
    CQBehaviourJoint* joint = Joint(slider, {1.0f, 0.0f, 0.0f, 1.0f});
    joint->Notify(&world_, 2);
    ASSERT_EQ(port_.joints.size(), 1u);
    // Axis 1 is y: the anchor moves 4 along it, the limit is measured from the centre.
    ExpectVector(port_.joints[0].anchorA, Vector3{1.0f, 4.0f, 0.0f, 1.0f}, "slider anchor");
    ASSERT_EQ(port_.joints[0].params.size(), 5u);
    EXPECT_EQ(port_.joints[0].params[1], 1.0f);
    EXPECT_EQ(port_.joints[0].params[4], 6.0f);

    JointData hinge2;
    hinge2.type = 1;
    CQBehaviourJoint* second = Joint(hinge2, {0.0f, 0.0f, 0.0f, 1.0f});
    second->Notify(&world_, 2);
    ASSERT_EQ(port_.joints.size(), 2u);
    const std::vector<float>& p = port_.joints[1].params;
    ASSERT_EQ(p.size(), 11u);
    // Without actors both axes turn round: x becomes -x, z becomes -z.
    EXPECT_EQ(p[0], -1.0f);
    EXPECT_EQ(p[6], -1.0f);
    EXPECT_NEAR(p[8], Radians(45.0), 1e-6);
    EXPECT_EQ(p[9], 3.4028235e38f);
}

TEST_F(JointTest, ACopyBuiltLaterKeepsTheSourcesAnchorsAndAxes)
{
    Body("bodya", {0, 0, 0, 1});
    JointData d;
    d.bodyA = HashName("bodya");
    CQBehaviourJoint* source = Joint(d, {1.0f, 2.0f, 3.0f, 1.0f});
    source->Notify(&world_, 2);
    ASSERT_TRUE(source->HasJoint());
    const Vector3 anchor = port_.joints[0].anchorA;

    CQBehaviourJoint* copy = Joint(JointData{}, {50.0f, 60.0f, 70.0f, 1.0f});
    source->CopyTo(copy, sector_, copy->node, nullptr);
    EXPECT_FALSE(copy->HasJoint()) << "a copy keeps no joint";
    EXPECT_EQ(copy->record.jointFlags & kJointFramesComputed, kJointFramesComputed);
    EXPECT_EQ(copy->record.bodyANode, HashName("bodya"));
    copy->Notify(&world_, 2);
    ASSERT_EQ(port_.joints.size(), 2u);
    ExpectVector(port_.joints[1].anchorA, anchor, "the copy's anchor is the source's");

    // Destroyed and built again: the same anchors, though the node has moved.
    source->node->TransformField()->SetPosition(Vector3{9.0f, 9.0f, 9.0f, 1.0f});
    source->DestroyJoint();
    EXPECT_TRUE(port_.joints[0].destroyed);
    EXPECT_EQ(port_.joints[0].world, nullptr) << "taken out of its world first";
    source->BuildJoint(&world_);
    ASSERT_EQ(port_.joints.size(), 3u);
    ExpectVector(port_.joints[2].anchorA, anchor, "rebuilt");
}

TEST_F(JointTest, AStageZeroResetTakesTheJointOutOfItsWorld)
{
    CQBehaviourJoint* joint = Joint(JointData{}, {0, 0, 0, 1});
    joint->Notify(&world_, 2);
    ASSERT_TRUE(joint->HasJoint());
    joint->OnStageReset(1);
    EXPECT_EQ(port_.joints[0].world, world0_);
    joint->OnStageReset(0);
    EXPECT_EQ(port_.joints[0].world, nullptr);
    EXPECT_FALSE(port_.joints[0].destroyed);
}

TEST_F(JointTest, TheActivationDistanceSwitchesTheJointOffFarFromTheCamera)
{
    JointData d;
    d.activation = 50.0f;
    CQBehaviourJoint* joint = Joint(d, {10.0f, 0.0f, 0.0f, 1.0f});
    joint->Notify(&world_, 2);
    ASSERT_TRUE(joint->HasJoint());
    CQCamera camera;
    CQCamera* previous = g_currentCamera;
    g_currentCamera = &camera;
    struct Place {
        float x;
        bool off;
    };
    // Distances 50 and more are off; nearer is on.
    for (const Place& place : {Place{60.0f, true}, Place{59.9f, false}, Place{-40.0f, true}, Place{10.0f, false}}) {
        camera.flags &= ~kCameraViewDirty;
        camera.position = Vector3{place.x, 0.0f, 0.0f, 1.0f};
        joint->OnSectorUpdate();
        EXPECT_EQ(port_.joints[0].setFlags & 0x8000u, place.off ? 0x8000u : 0u) << "camera at " << place.x;
    }
    g_currentCamera = previous;
}

TEST_F(JointTest, CreationDataGivesTheRecordAndItsDefaults)
{
    JointCreationRecord defaults;
    EXPECT_EQ(defaults.jointType, -1);
    EXPECT_EQ(defaults.jointFlags, 0x20u);
    EXPECT_EQ(defaults.nodeFlags, 0x80300u);
    EXPECT_EQ(defaults.bounds[4], 20.0f);
    EXPECT_EQ(defaults.drawLayers[0], 192);
    EXPECT_EQ(defaults.upper[2], 100.0f);

    JointCreationRecord record;
    record.jointType = 16;
    record.bodyBNode = 0x1234;
    record.activationDistance = 5.0f;
    record.axes[0] = 2;
    CQBehaviourJoint* joint = Joint(JointData{}, {0, 0, 0, 1});
    joint->ReadEntityData(&record, 0);
    EXPECT_EQ(joint->record.jointType, 16);
    EXPECT_EQ(joint->record.bodyBNode, 0x1234u);
    EXPECT_EQ(joint->record.axes[0], 2);
    EXPECT_EQ(joint->flags & kCallbackSectorUpdate, kCallbackSectorUpdate);
}

TEST_F(JointTest, CutStreamsInBothEncodingsEndQuietly)
{
    Body("bodya", {0, 0, 0, 1});
    for (bool binary : {true, false}) {
        JointData d;
        d.bodyA = HashName("bodya");
        d.flags[3] = 1;
        DesignerDataWriter w(binary);
        WriteJoint(w, d);
        const std::vector<uint8_t> bytes = w.Bytes();
        for (size_t length = 0; length < bytes.size(); length += 2) {
            CQBehaviourJoint* joint = Joint(JointData{}, {0, 0, 0, 1});
            world_.reader = CQDataReader();
            world_.reader.StartStream(bytes.data(), length);
            world_.reader.flags |= CQDataReader::kFlagHashedNames;
            joint->ReadData(&world_);
            joint->Notify(&world_, 2);
            for (uint8_t axis : joint->record.axes)
                EXPECT_LE(axis, 2) << "length " << length;
        }
    }
}

} // namespace
