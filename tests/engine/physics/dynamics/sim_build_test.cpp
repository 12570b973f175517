// Systems built from "SimulationData" descriptions that our writer lays out: the types and what
// each builds, parts with their shapes, masses, keys, materials, node words and parents, the root
// record's single body, the body flags the parts pass on, joints (dropped references, flags,
// types, breaking), controllers 4, 5 and 6 with their part references, refusals of descriptions
// outside the model's limits, and every block given back.

#include "engine/physics/dynamics/sim_build.h"

#include "engine/animation/actor.h"
#include "engine/collision/shape.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/dynamics/sim_controller.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_world_update.h"

#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "platform/kernel/files/package_file.h"
#include "../../animation/actor_fixture.h"
#include "support/actor_data_writer.h"
#include "support/case_names.h"
#include "support/loader_session.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/sim_bodies.h"
#include "support/sim_data_writer.h"
#include "support/sim_test_world.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::CaseNameFrom;
using test_support::FloatWord;
using test_support::SimDataContent;
using test_support::SimDataController;
using test_support::SimDataJoint;
using test_support::SimDataNode;
using test_support::SimDataShape;

constexpr uint32_t kTableName = 0x5151abcd;
constexpr char kRefusal[] = "simCreateSystem: \"5151abcd\"";

SimDataShape SphereRecord(float radius, float mass, uint32_t flags = 0, int32_t next = -1, uint32_t key = 0)
{
    SimDataShape s{uint32_t(kCollKindSphere)};
    s.mass = mass;
    s.flags = flags;
    s.next = next;
    s.key = key;
    s.data = {0.0f, 0.0f, 0.0f, 1.0f, radius};
    return s;
}

SimDataShape CapsuleRecord(float radius, float height, float mass, uint32_t flags = 0)
{
    SimDataShape s{uint32_t(kCollKindCapsule)};
    s.mass = mass;
    s.flags = flags;
    s.data = {0.0f, 0.0f, 0.0f, 1.0f, radius, height};
    return s;
}

SimDataNode NodeRecord(int32_t firstShape, float x, uint32_t partKey, int32_t parent = -1)
{
    SimDataNode n;
    n.firstShape = firstShape;
    n.position[0] = x;
    n.partKey = partKey;
    n.keyA = 1000 + partKey;
    n.keyB = 2000 + partKey;
    n.parent = parent;
    return n;
}

// `parts` parts in a row along x (2 apart), each a sphere of radius 0.5 and mass 1 + i, each
// hanging from the one before; part keys 100 + i.
SimDataContent Row(int parts)
{
    SimDataContent c;
    c.type = kSimDescriptionRagdoll;
    c.flags = kSimDescriptionOneNodeParts;
    for (int i = 0; i < parts; ++i) {
        c.shapes.push_back(SphereRecord(0.5f, 1.0f + float(i)));
        c.nodeRecords.push_back(NodeRecord(i, 2.0f * float(i), 100 + uint32_t(i), i - 1));
    }
    return c;
}

SimDataJoint JointRecord(int32_t a, int32_t b, uint32_t key)
{
    SimDataJoint j;
    j.bodyA = a;
    j.bodyB = b;
    j.key = key;
    return j;
}

class SimBuild : public test_support::BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        mode_ = simSetDefaultSystemMode(kSimSystemModeRagdoll);
    }
    void TearDown() override
    {
        for (SimSystemRecord* system : systems_)
            simDestroySystem(system);
        systems_.clear();
        simSetDefaultSystemMode(mode_);
        BodyTest::TearDown();
    }
    const SimulationDescription* Describe(const SimDataContent& content)
    {
        blocks_.push_back(std::make_unique<std::vector<unsigned char>>(test_support::WriteSimData(content)));
        std::vector<unsigned char>& block = *blocks_.back();
        tables_.push_back(std::make_unique<SimDataTables>());
        EXPECT_EQ(simDataFixup(block.data(), uint32_t(block.size()), "test", tables_.back().get()), 1);
        tables_.back()->nameHash = kTableName;
        return tables_.back().get();
    }
    SimSystemRecord* Create(const SimDataContent& content, uint32_t flags = kSimSystemParts, float massScale = 1.0f,
                            float scale = 1.0f, uint32_t material = 0)
    {
        SimSystemRecord* system =
            simCreateSystem(nullptr, Describe(content), flags, massScale, nullptr, material, nullptr, scale);
        if (system)
            systems_.push_back(system);
        return system;
    }
    // A ragdoll record with room for the description's parts, joints and controllers, for the
    // build steps alone.
    SimSystemRecord* Allocated(const SimulationDescription* d, int32_t parts, uint32_t flags)
    {
        SimSystemRecord* system =
            simAllocSystem(nullptr, kSimSystemRagdoll, simSystemRecordSize(kSimSystemRagdoll, sizeof(void*)), 0,
                           parts, d->counts[2], d->counts[3], flags, nullptr);
        if (system)
            systems_.push_back(system);
        return system;
    }

    std::vector<SimSystemRecord*> systems_;

private:
    int32_t mode_ = kSimSystemModeRagdoll;
    std::vector<std::unique_ptr<std::vector<unsigned char>>> blocks_;
    std::vector<std::unique_ptr<SimDataTables>> tables_;
};

// --- types ---

struct BuildTypeCase {
    const char* name;
    int32_t type;
    float scaleAsked;
    uint32_t kind;
    float scale;
    bool conditioned;   // the articulated set-up ran
};

void PrintTo(const BuildTypeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBuildType : public SimBuild, public ::testing::WithParamInterface<BuildTypeCase> {};

TEST_P(SimBuildType, BuildsTheKindAtTheScaleAndKeepsTheOwnerNode)
{
    const BuildTypeCase& c = GetParam();
    SimDataContent content = Row(2);
    content.type = c.type;
    int owner = 0;
    SimSystemRecord* system =
        simCreateSystem(nullptr, Describe(content), kSimSystemParts, 1.0f, nullptr, 0, &owner, c.scaleAsked);
    ASSERT_NE(system, nullptr);
    systems_.push_back(system);
    EXPECT_EQ(system->kind, c.kind);
    EXPECT_EQ(system->bodyCount, 2);
    EXPECT_EQ(system->ownerNode, &owner);
    EXPECT_FLOAT_EQ(system->scale, c.scale);
    // Scaling is about the first part (at the origin): the second, 2 along x, moves to 2 x scale.
    EXPECT_NEAR(system->bodies[1]->position.x, 2.0f * c.scale, 1e-5f);
    EXPECT_EQ((system->flags & kSimSystemConditioned) != 0, c.conditioned);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimBuildType,
                         ::testing::Values(BuildTypeCase{"RagdollAtScaleTwo", 0, 2.0f, kSimSystemRagdoll, 2.0f, false},
                                           BuildTypeCase{"SecondRagdollType", 2, 1.0f, kSimSystemRagdoll, 1.0f, false},
                                           BuildTypeCase{"ArticulatedWithoutJoints", 1, 1.0f, kSimSystemArticulated,
                                                    1.0f, true},
                                           BuildTypeCase{"DragRagdollIgnoresTheScale", 3, 2.0f, kSimSystemDragRagdoll,
                                                    1.0f, false}),
                         CaseNameFrom(&BuildTypeCase::name));

struct OtherTypeCase {
    const char* name;
    int32_t type;
};

void PrintTo(const OtherTypeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBuildOtherType : public SimBuild, public ::testing::WithParamInterface<OtherTypeCase> {};

TEST_P(SimBuildOtherType, BuildsNothingWithOneMessage)
{
    SimDataContent content = Row(2);
    content.type = GetParam().type;
    test_support::MessageCapture messages;
    EXPECT_EQ(Create(content), nullptr);
    EXPECT_EQ(messages.CountStartingWith(kRefusal), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimBuildOtherType,
                         ::testing::Values(OtherTypeCase{"Four", 4}, OtherTypeCase{"Negative", -1},
                                           OtherTypeCase{"Large", 1 << 20}),
                         CaseNameFrom(&OtherTypeCase::name));

// --- each kind a description builds, in a world ---

struct SteppedKindCase {
    const char* name;
    int32_t type;
    uint32_t kind;
    bool ownSolver;  // the articulated set-up: its joints solved by the system, not the world
};

void PrintTo(const SteppedKindCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes the system out of the world before the world goes.
struct FiledSystem {
    FiledSystem(SimWorld* w, SimSystemRecord* s) : world(w), system(s) { simWorldAddSystem(world, system, kCollNullNode); }
    ~FiledSystem() { simWorldRemoveSystem(world, system); }
    SimWorld* world;
    SimSystemRecord* system;
};

// Where a joint's two anchors stand in the world now.
float AnchorGap(const SimJointRecord* joint)
{
    Vector3 a{};
    Vector3 b{};
    simJointGetAnchor(joint, &a, 0, 1);
    simJointGetAnchor(joint, &b, 1, 1);
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

class SimBuildSteppedKind : public SimBuild, public ::testing::WithParamInterface<SteppedKindCase> {};

// Three parts in a row, 2 apart, two ball joints whose anchors meet half way; the first part is
// thrown across the row as the row falls. For a second it drags the others after it and they
// stay joined, whichever kind the description asks for.
TEST_P(SimBuildSteppedKind, BuiltFromItsDescriptionItFallsWithItsJointsHeld)
{
    const SteppedKindCase& c = GetParam();
    SimDataContent content = Row(3);
    content.type = c.type;
    for (int32_t i = 0; i < 2; ++i) {
        SimDataJoint joint = JointRecord(i, i + 1, 300 + uint32_t(i));
        joint.anchorA[0] = 1.0f;
        joint.anchorB[0] = -1.0f;
        content.jointRecords.push_back(joint);
    }
    SimSystemRecord* system = Create(content);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->kind, c.kind);
    ASSERT_EQ(system->jointCount, 2);
    EXPECT_EQ(system->jointSolver != nullptr, c.ownSolver);
    for (int32_t j = 0; j < 2; ++j) {
        const SimJointRecord* joint = simSystemJoint(system, j);
        EXPECT_EQ(joint->type, kSimJointTypeBall) << "joint " << j;
        EXPECT_EQ(joint->bodyA, system->bodies[j]) << "joint " << j;
        EXPECT_EQ(joint->bodyB, system->bodies[j + 1]) << "joint " << j;
        EXPECT_EQ((joint->flags & kSimJointGrouped) != 0, c.ownSolver) << "joint " << j;
        EXPECT_EQ(joint->angularFriction, c.ownSolver ? 45.0f : 0.0f) << "joint " << j;
        EXPECT_LT(AnchorGap(joint), 1e-5f) << "joint " << j << " built closed";
    }

    test_support::SimTestWorld world;
    const float gravity = -world.world.gravity.y;
    ASSERT_GT(gravity, 0.0f);
    FiledSystem filed(&world.world, system);
    float startHeight = 0.0f;
    for (int32_t i = 0; i < system->bodyCount; ++i)
        startHeight += system->bodies[i]->position.y / float(system->bodyCount);
    // Unjoined, the first part would be 5 away from the second after the second.
    simActorSetVelocity(system->bodies[0], Vector3{0.0f, 0.0f, 5.0f, 1.0f}, kSimFrameWorld);
    const int frames = 60;
    float widest = 0.0f;
    for (int f = 0; f < frames; ++f) {
        simWorldUpdate(&world.world, 1.0f / 60.0f, kSimUpdateKeepFlags, 0);
        for (int32_t j = 0; j < 2; ++j)
            widest = std::max(widest, AnchorGap(simSystemJoint(system, j)));
    }
    // Free fall for a second is gravity / 2; the row's centre falls so, and all of it moved
    // along z after the thrown part.
    float height = 0.0f;
    for (int32_t i = 0; i < system->bodyCount; ++i) {
        height += system->bodies[i]->position.y / float(system->bodyCount);
        EXPECT_TRUE(std::isfinite(system->bodies[i]->position.x)) << "part " << i;
        EXPECT_GT(system->bodies[i]->position.z, 0.5f) << "part " << i << " dragged along";
    }
    EXPECT_NEAR(startHeight - height, 0.5f * gravity, 0.05f * gravity);
    EXPECT_LT(widest, 0.15f) << "the joints held";
    for (int32_t j = 0; j < 2; ++j) {
        const SimJointRecord* joint = simSystemJoint(system, j);
        EXPECT_EQ(joint->type, kSimJointTypeBall) << "joint " << j << " still a ball joint";
        EXPECT_EQ(joint->bodyA, system->bodies[j]) << "joint " << j;
        EXPECT_EQ(joint->bodyB, system->bodies[j + 1]) << "joint " << j;
    }
}

// Kinds 3 (cloth) and 7 (spring mesh) have no description type: nothing builds them.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimBuildSteppedKind,
    ::testing::Values(SteppedKindCase{"Ragdoll", kSimDescriptionRagdoll, kSimSystemRagdoll, false},
                      SteppedKindCase{"SecondRagdollType", kSimDescriptionRagdollB, kSimSystemRagdoll, false},
                      SteppedKindCase{"Articulated", kSimDescriptionArticulated, kSimSystemArticulated, true},
                      SteppedKindCase{"DragRagdoll", kSimDescriptionDrag, kSimSystemDragRagdoll, false}),
    CaseNameFrom(&SteppedKindCase::name));

TEST_F(SimBuild, WithoutOneNodePartsTheSystemHasTwoNodeParts)
{
    SimDataContent content = Row(2);
    SimSystemRecord* one = Create(content);
    content.flags = 0;
    SimSystemRecord* two = Create(content);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(one->flags & kSimSystemTwoNodeParts, 0u);
    EXPECT_EQ(two->flags & kSimSystemTwoNodeParts, kSimSystemTwoNodeParts);
}

// --- parts ---

struct ShapeCase {
    const char* name;
    std::vector<SimDataShape> shapes;
    bool keyed;
    float massScale;
    int32_t kind;
    float mass;
    int32_t children;
};

void PrintTo(const ShapeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBuildPartShape : public SimBuild, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(SimBuildPartShape, GivesThePartItsShapeAndMass)
{
    const ShapeCase& c = GetParam();
    SimDataContent content;
    content.flags = kSimDescriptionOneNodeParts | (c.keyed ? kSimDescriptionKeyed : 0u);
    content.shapes = c.shapes;
    SimDataNode node = NodeRecord(0, 0.0f, 1);
    node.keyA = 7;
    content.nodeRecords = {node};
    SimSystemRecord* system = Create(content, kSimSystemParts, c.massScale);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->bodyCount, 1);
    const CollShape* shape = system->bodies[0]->shape;
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->kind, c.kind);
    EXPECT_NEAR(shape->mass, c.mass, 1e-5f);
    if (c.kind == kCollKindCompound) {
        EXPECT_EQ(collShapeChildCount(shape), c.children);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimBuildPartShape,
    ::testing::Values(
        ShapeCase{"MassTimesTheScale", {SphereRecord(0.5f, 2.0f)}, false, 3.0f, kCollKindSphere, 6.0f, 0},
        ShapeCase{"AbsoluteMassKept", {SphereRecord(0.5f, 2.0f, kSimShapeRecordAbsoluteMass)}, false, 3.0f,
                  kCollKindSphere, 2.0f, 0},
        ShapeCase{"ChainedPairBecomesACompound",
                  {SphereRecord(0.5f, 1.0f, kSimShapeRecordChained, 1), SphereRecord(0.25f, 2.0f)}, false, 1.0f,
                  kCollKindCompound, 3.0f, 2},
        ShapeCase{"ChainEndsWhereTheFlagIsClear", {SphereRecord(0.5f, 1.0f, 0, 1), SphereRecord(0.25f, 2.0f)},
                  false, 1.0f, kCollKindSphere, 1.0f, 0},
        ShapeCase{"KeyedShapesGatheredByKey",
                  {SphereRecord(0.5f, 1.0f, 0, -1, 7), SphereRecord(0.5f, 10.0f, 0, -1, 8),
                   SphereRecord(0.5f, 2.0f, 0, -1, 7)},
                  true, 2.0f, kCollKindCompound, 6.0f, 2},
        ShapeCase{"CapsuleReplacedBySphereSetOfTheSameMass", {CapsuleRecord(0.5f, 2.0f, 4.0f, 0x2)}, false, 1.0f,
                  kCollKindSphereSet, 4.0f, 0}),
    CaseNameFrom(&ShapeCase::name));

TEST_F(SimBuild, PartsTakeKeysMaterialsAndNodeWords)
{
    SimDataContent content = Row(2);
    content.nodeRecords[1].material = 5;
    const uint8_t bytes[6] = {1, 0, 9, 0, 0, 1};
    std::copy(bytes, bytes + 6, content.nodeRecords[1].collisionBytes);
    SimSystemRecord* system = Create(content, kSimSystemParts, 1.0f, 1.0f, 9);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->bodyCount, 2);
    SimActor* first = system->bodies[0];
    SimActor* second = system->bodies[1];
    EXPECT_EQ(first->material, 9u) << "-1 takes the default";
    EXPECT_EQ(second->material, 5u);
    EXPECT_EQ(first->key, 100u);
    EXPECT_EQ(second->key, 101u);
    EXPECT_EQ(first->system, system);
    EXPECT_EQ(system->referenceBody, first);
    EXPECT_EQ(system->singleBody, nullptr);
    EXPECT_EQ(NodeWord(first, 0) & 0x100u, 0x100u);
    EXPECT_EQ(NodeWord(second, 1) & 0x3Fu, 0x25u) << "bytes 0, 2 and 5 set bits 0, 2 and 5";
    EXPECT_EQ(NodeWord(first, 1) & 0x3Fu, 0u);
    for (SimActor* part : {first, second}) {
        EXPECT_EQ(part->previousPosition.x, part->position.x);
        EXPECT_EQ(part->previousPosition.y, part->position.y);
    }
}

TEST_F(SimBuild, CentreOfMassOffsetMovesTheCentreAndKeepsTheMass)
{
    SimDataContent content = Row(1);
    content.nodeRecords[0].centreOfMass[1] = 0.5f;
    SimSystemRecord* system = Create(content);
    ASSERT_NE(system, nullptr);
    const SimActor* part = system->bodies[0];
    EXPECT_NEAR(part->shape->mass, 1.0f, 1e-6f);
    EXPECT_NEAR(part->shape->centreOfMass.y, 0.5f, 1e-6f);
    EXPECT_NEAR(part->position.y, 0.5f, 1e-6f);
}

struct ParentCase {
    const char* name;
    bool keyed;
    bool root;
};

void PrintTo(const ParentCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBuildParent : public SimBuild, public ::testing::WithParamInterface<ParentCase> {};

TEST_P(SimBuildParent, ChildPartsHangFromTheirParentAndResistTurningAcross)
{
    const ParentCase& c = GetParam();
    SimDataContent content = Row(3);
    if (c.keyed) {
        content.flags |= kSimDescriptionKeyed;
        for (int i = 0; i < 3; ++i) {
            content.shapes[size_t(i)].key = content.nodeRecords[size_t(i)].keyA;
            content.nodeRecords[size_t(i)].parent = i == 0 ? 0 : int32_t(content.nodeRecords[size_t(i) - 1].keyA);
        }
    }
    if (c.root) {
        // A root record in front: unkeyed parents above 0 count one more.
        content.flags |= kSimDescriptionRootRecord;
        content.shapes.push_back(SphereRecord(1.0f, 5.0f, 0, -1, 77));
        SimDataNode root = NodeRecord(3, 0.0f, 99);
        root.keyA = 77;
        content.nodeRecords.insert(content.nodeRecords.begin(), root);
        if (!c.keyed)
            for (int i = 2; i < 4; ++i)
                content.nodeRecords[size_t(i)].parent += 1;
    }
    SimSystemRecord* system = Create(content);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->bodyCount, 3);
    EXPECT_EQ(system->bodies[0]->parentBody, nullptr);
    EXPECT_EQ(system->bodies[1]->parentBody, system->bodies[0]);
    EXPECT_EQ(system->bodies[2]->parentBody, system->bodies[1]);
    // A sphere's inertia is the same about every axis until a parent makes y and z 100 times x.
    const float expected[3] = {1.0f, 100.0f, 100.0f};
    for (int i = 0; i < 3; ++i) {
        Matrix44 inertia;
        simActorGetInertia(system->bodies[i], &inertia, kSimFrameBody);
        for (int axis = 1; axis < 3; ++axis)
            EXPECT_NEAR(inertia.m[axis][axis] / inertia.m[0][0], i == 0 ? 1.0f : expected[axis], 1e-3f)
                << "part " << i << " axis " << axis;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SimBuildParent,
                         ::testing::Values(ParentCase{"ByIndex", false, false}, ParentCase{"ByKey", true, false},
                                           ParentCase{"ByIndexBehindARootRecord", false, true},
                                           ParentCase{"ByKeyBehindARootRecord", true, true}),
                         CaseNameFrom(&ParentCase::name));

struct BodyFlagCase {
    const char* name;
    uint32_t systemFlags;
    uint32_t nodeFlags[3];
    bool capsuleSphereSetFirst;
    uint32_t expected[3];   // under kCheckedFlags
};

constexpr uint32_t kCheckedFlags = 0x1 | 0x2 | 0x8 | 0x10 | 0x100 | 0x20000000;

void PrintTo(const BodyFlagCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBuildBodyFlags : public SimBuild, public ::testing::WithParamInterface<BodyFlagCase> {};

TEST_P(SimBuildBodyFlags, PartsStartFromTheSystemFlagsAndPassChangesOn)
{
    const BodyFlagCase& c = GetParam();
    SimDataContent content = Row(3);
    for (int i = 0; i < 3; ++i)
        content.nodeRecords[size_t(i)].nodeFlags = c.nodeFlags[i];
    if (c.capsuleSphereSetFirst)
        content.shapes[0] = CapsuleRecord(0.25f, 1.0f, 1.0f, kSimShapeRecordSphereSet);
    const SimulationDescription* d = Describe(content);
    SimSystemRecord* system = Allocated(d, 3, kSimSystemParts | c.systemFlags);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(simBuildSystemParts(system, d, c.systemFlags, 1.0f, nullptr, 0, nullptr), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(system->bodies[i]->flags & kCheckedFlags, c.expected[i]) << "part " << i;
}

constexpr uint32_t kBase = 0x20000001;

INSTANTIATE_TEST_SUITE_P(
    Cases, SimBuildBodyFlags,
    ::testing::Values(
        BodyFlagCase{"Plain", 0, {0, 0, 0}, false, {kBase, kBase, kBase}},
        BodyFlagCase{"SystemFlagsAddTheirBodyFlags",
                     kSimSystemOutOfTree | kSimSystemNoKindCollision | kSimSystemNoSelfCollision,
                     {0, 0, 0},
                     false,
                     {kBase | 0x1A, kBase | 0x1A, kBase | 0x1A}},
        BodyFlagCase{"AStaticPartPassesItOn", 0, {0, kSimNodeRecordStatic, 0}, false,
                     {kBase, kBase & ~1u, kBase & ~1u}},
        BodyFlagCase{"AReplacedCapsulePassesNoRotationOn", 0, {0, 0, 0}, true,
                     {kBase | 0x100, kBase | 0x100, kBase | 0x100}}),
    CaseNameFrom(&BodyFlagCase::name));

struct RootCase {
    const char* name;
    int parts;
    uint32_t formFlags;   // besides 0x100, which a root record always brings
};

void PrintTo(const RootCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBuildRoot : public SimBuild, public ::testing::WithParamInterface<RootCase> {};

TEST_P(SimBuildRoot, TheRootRecordIsTheSingleBodyAndTheReference)
{
    const RootCase& c = GetParam();
    SimDataContent content = Row(c.parts + 1);
    content.flags |= kSimDescriptionRootRecord;
    for (SimDataNode& node : content.nodeRecords)
        node.parent = -1;
    SimSystemRecord* system = Create(content, kSimSystemParts | kSimSystemSingleBody);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->bodyCount, c.parts);
    SimActor* single = system->singleBody;
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(system->referenceBody, single);
    EXPECT_EQ(single->key, 100u) << "the first node record";
    // The root record's 0x8 is rewritten by the system's flags once the build sets them.
    EXPECT_EQ(single->flags & 0x8u, (system->flags & 0x1u) != 0 ? 0x8u : 0u);
    EXPECT_EQ(single->flags & 0x02000000u, 0u);
    EXPECT_EQ(NodeWord(single, 0) & 0x200u, 0x200u);
    EXPECT_EQ(system->flags & (kSimSystemSingleBody | kSimSystemParts), kSimSystemSingleBody | c.formFlags);
    for (int i = 0; i < c.parts; ++i)
        EXPECT_EQ(system->bodies[i]->key, 101u + uint32_t(i));
}

INSTANTIATE_TEST_SUITE_P(Cases, SimBuildRoot,
                         ::testing::Values(RootCase{"RootAndTwoParts", 2, kSimSystemParts},
                                           RootCase{"RootAlone", 0, 0}),
                         CaseNameFrom(&RootCase::name));

TEST_F(SimBuild, NoPartsAndNoRootBuildNothing)
{
    SimDataContent content = Row(0);
    content.nodePhysics = 1;
    test_support::MessageCapture messages;
    EXPECT_EQ(Create(content), nullptr);
    EXPECT_EQ(messages.CountStartingWith("simBuildSystem: \"5151abcd\""), 1);
}

// --- joints ---

struct JointDropCase {
    const char* name;
    int parts;
    bool root;
    std::vector<SimDataJoint> records;
    std::vector<uint32_t> keys;        // of the joints made, in order
    std::vector<int> bodies;           // part indices A, B of each (-1: none)
};

void PrintTo(const JointDropCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBuildJointDrop : public SimBuild, public ::testing::WithParamInterface<JointDropCase> {};

TEST_P(SimBuildJointDrop, RecordsNamingNoPartAreDroppedAndTheArrayStaysCompact)
{
    const JointDropCase& c = GetParam();
    SimDataContent content = Row(c.parts + (c.root ? 1 : 0));
    if (c.root)
        content.flags |= kSimDescriptionRootRecord;
    for (SimDataNode& node : content.nodeRecords)
        node.parent = -1;
    content.jointRecords = c.records;
    SimSystemRecord* system = Create(content);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->jointCount, int32_t(c.keys.size()));
    for (size_t k = 0; k < c.keys.size(); ++k) {
        const SimJointRecord* joint = simSystemJoint(system, int32_t(k));
        ASSERT_NE(joint, nullptr);
        EXPECT_EQ(joint->key, c.keys[k]);
        const int a = c.bodies[2 * k];
        const int b = c.bodies[2 * k + 1];
        EXPECT_EQ(joint->bodyA, a < 0 ? nullptr : system->bodies[a]) << "joint " << k;
        EXPECT_EQ(joint->bodyB, b < 0 ? nullptr : system->bodies[b]) << "joint " << k;
        EXPECT_EQ(joint->system, system);
    }
    for (size_t k = c.keys.size(); k < c.records.size(); ++k)
        EXPECT_EQ(system->joints[k], nullptr);
}

SimDataJoint WorldJoint(int32_t b, uint32_t key)
{
    SimDataJoint j = JointRecord(9, b, key);
    j.flags = kSimJointRecordWorldAnchor;
    return j;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimBuildJointDrop,
    ::testing::Values(
        JointDropCase{"PartAtTheCountIsDropped",
                      4,
                      false,
                      {JointRecord(0, 1, 11), JointRecord(1, 5, 12), JointRecord(2, 3, 13)},
                      {11, 13},
                      {0, 1, 2, 3}},
        JointDropCase{"NegativeIndexIsDropped", 3, false, {JointRecord(-1, 0, 11), JointRecord(1, 2, 12)}, {12}, {1, 2}},
        JointDropCase{"RootRecordShiftsIndicesAndNamesNoPart",
                      2,
                      true,
                      {JointRecord(1, 2, 11), JointRecord(0, 1, 12)},
                      {11},
                      {0, 1}},
        JointDropCase{"WorldAnchorTakesNoBodyA", 2, false, {WorldJoint(1, 11)}, {11}, {-1, 1}}),
    CaseNameFrom(&JointDropCase::name));

struct JointFlagCase {
    const char* name;
    uint32_t systemFlags;
    uint32_t recordFlags;
    int32_t type;
    float breakForce;
    int32_t expectedType;
    uint32_t present;   // joint flags that must be set
    uint32_t absent;    // and those that must not
};

void PrintTo(const JointFlagCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBuildJointFlags : public SimBuild, public ::testing::WithParamInterface<JointFlagCase> {};

TEST_P(SimBuildJointFlags, FlagsTypeKeyOrderAndBreaking)
{
    const JointFlagCase& c = GetParam();
    SimDataContent content = Row(2);
    SimDataJoint record = JointRecord(0, 1, 0xBEEF);
    record.type = c.type;
    record.flags = c.recordFlags;
    record.breakForce = c.breakForce;
    record.solveOrder = 7;
    content.jointRecords = {record};
    const SimulationDescription* d = Describe(content);
    SimSystemRecord* system = Allocated(d, 2, kSimSystemParts | c.systemFlags);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(simBuildSystemParts(system, d, c.systemFlags, 1.0f, nullptr, 0, nullptr), 1);
    ASSERT_EQ(simBuildSystemJoints(system, d, c.systemFlags, nullptr, nullptr), 1);
    ASSERT_EQ(system->jointCount, 1);
    const SimJointRecord* joint = simSystemJoint(system, 0);
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->type, c.expectedType);
    EXPECT_EQ(joint->flags & c.present, c.present);
    EXPECT_EQ(joint->flags & c.absent, 0u);
    EXPECT_EQ(joint->key, 0xBEEFu);
    EXPECT_EQ(joint->solveOrder, 7);
    if (c.breakForce != 0.0f) {
        EXPECT_NE(joint->breakMode, 0u);
        EXPECT_FLOAT_EQ(joint->maximumForceSquared, c.breakForce * c.breakForce);
    } else {
        EXPECT_EQ(joint->breakMode, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimBuildJointFlags,
    ::testing::Values(
        JointFlagCase{"Plain", 0, 0, 0, 0.0f, 0, kSimJointEnabled, kSimJointAnimatedPosition | kSimJointGrouped},
        JointFlagCase{"SystemFlag800AddsFlag200", kSimSystemJointFlag200, 0, 0, 0.0f, 0,
                      kSimJointEnabled | kSimJointAnimatedPosition, kSimJointGrouped},
        JointFlagCase{"RecordFlag2Groups", 0, kSimJointRecordGrouped, 0, 0.0f, 0, kSimJointGrouped,
                      kSimJointAnimatedPosition},
        JointFlagCase{"FixedJointsMakeEveryTypeTwenty", kSimSystemFixedJoints, 0, 0, 0.0f, 20, kSimJointEnabled, 0},
        JointFlagCase{"BreakForceMakesItBreakable", 0, 0, 0, 50.0f, 0, kSimJointEnabled, 0}),
    CaseNameFrom(&JointFlagCase::name));

// --- controllers ---

SimDataController Controller(int32_t type, int32_t part, uint32_t key,
                             std::vector<std::pair<uint32_t, uint32_t>> words = {})
{
    SimDataController c;
    c.type = type;
    c.part = part;
    c.key = key;
    c.words = std::move(words);
    return c;
}

TEST_F(SimBuild, GearboxIsFilledFromItsTypeDataAndAttached)
{
    SimDataContent content = Row(3);
    content.controllerRecords = {Controller(4, 1, 0x6EA2,
                                            {{0, FloatWord(1.0f)},
                                             {20, FloatWord(2.0f)},
                                             {64, 5},
                                             {68, 0x1},
                                             {72, FloatWord(3.5f)},
                                             {76, FloatWord(4000.0f)},
                                             {80, FloatWord(2000.0f)},
                                             {84, FloatWord(550.0f)},
                                             {88, FloatWord(0.25f)},
                                             {92, 3},
                                             {96, 0},
                                             {100, 7},  // no such part: left out
                                             {104, 2},
                                             {112, FloatWord(1.5f)},
                                             {136, FloatWord(0.5f)},
                                             {140, FloatWord(0.75f)}})};
    SimSystemRecord* system = Create(content);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->controllerCount, 1);
    SimSystemController* controller = system->controllers[0];
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->type, kSimControllerGearbox);
    EXPECT_EQ(controller->nameKey, 0x6EA2u);
    EXPECT_EQ(controller->flags & 0x3u, 0x3u);
    EXPECT_EQ(controller->body, system->bodies[1]);
    EXPECT_EQ(system->bodies[1]->controllers, controller);
    const SimGearboxParams& g = controller->params.gearbox;
    EXPECT_FLOAT_EQ(g.axles[0].x, 1.0f);
    EXPECT_FLOAT_EQ(g.axles[1].y, 2.0f);
    EXPECT_EQ(g.gearCount, 5);
    EXPECT_EQ(g.flags & 0x1u, 0x1u);
    EXPECT_FLOAT_EQ(g.finalRatio, 3.5f);
    EXPECT_FLOAT_EQ(g.upShiftSpeed, 4000.0f);
    EXPECT_FLOAT_EQ(g.downShiftSpeed, 2000.0f);
    EXPECT_FLOAT_EQ(g.differential, 0.25f);
    EXPECT_FLOAT_EQ(g.throttle, 0.0f);
    EXPECT_FLOAT_EQ(g.engineSpeed, 0.0f);
    EXPECT_FLOAT_EQ(g.ratios[0], 1.5f);
    EXPECT_FLOAT_EQ(g.ratios[6], 0.5f);
    EXPECT_FLOAT_EQ(g.ratios[7], 0.0f) << "seven ratios come from the record";
    EXPECT_FLOAT_EQ(g.skidLimit, 0.75f);
    EXPECT_EQ(g.driveLayout, 2) << "three references, one naming no part";
    EXPECT_EQ(g.wheels[0], system->bodies[0]);
    EXPECT_EQ(g.wheels[1], system->bodies[2]);
    EXPECT_EQ(g.wheels[2], nullptr);
    ASSERT_NE(g.torqueCurve, nullptr);
    EXPECT_EQ(g.torqueCurve->pointCount, kSimDefaultTorqueCurvePoints);
    EXPECT_FLOAT_EQ(g.torqueCurve->scale, 550.0f);
}

TEST_F(SimBuild, SteeringTakesThePartAfterEachIndexAndCutsItLoose)
{
    SimDataContent content = Row(3);
    content.controllerRecords = {Controller(5, 0, 0x57EE,
                                            {{0, FloatWord(0.5f)},
                                             {4, 2},
                                             {8, 1},
                                             {16, FloatWord(2.0f)},
                                             {28, FloatWord(3.0f)},
                                             {32, 0},
                                             {36, 1}})};
    SimSystemRecord* system = Create(content);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->controllerCount, 1);
    const SimSystemController* controller = system->controllers[0];
    ASSERT_NE(controller, nullptr);
    const SimSteeringParams& s = controller->params.steering;
    EXPECT_FLOAT_EQ(s.input, 0.5f);
    EXPECT_EQ(s.flags, 1u);
    EXPECT_FLOAT_EQ(s.gain, 2.0f);
    EXPECT_FLOAT_EQ(s.rate, 3.0f);
    EXPECT_EQ(s.jointCount, 0);
    EXPECT_EQ(s.wheelCount, 2);
    EXPECT_EQ(s.wheels[0], system->bodies[1]);
    EXPECT_EQ(s.wheels[1], system->bodies[2]);
    EXPECT_EQ(system->bodies[1]->parentBody, nullptr);
    EXPECT_EQ(system->bodies[2]->parentBody, nullptr);
}

// An unkeyed steering reference of the largest index names the part after it, which no
// system has: none, and the next reference is still read (the index once wrapped round to a
// negative one and read far before the parts; fuzz_actors seed 1 case 10487).
TEST_F(SimBuild, SteeringReferenceOfTheLargestIndexNamesNoPart)
{
    SimDataContent content = Row(3);
    content.controllerRecords = {Controller(5, 0, 0x57EF, {{4, 2}, {32, 0x7FFFFFFFu}, {36, 0}})};
    SimSystemRecord* system = Create(content);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->controllerCount, 1);
    const SimSteeringParams& s = system->controllers[0]->params.steering;
    EXPECT_EQ(s.jointCount, 0);
    ASSERT_EQ(s.wheelCount, 1);
    EXPECT_EQ(s.wheels[0], system->bodies[1]);
}

TEST_F(SimBuild, BrakesTakeTheirWheelsAndReferenceBody)
{
    SimDataContent content = Row(3);
    content.controllerRecords = {Controller(6, 2, 0xB4A4,
                                            {{4, FloatWord(1.0f)},
                                             {64, 1},
                                             {68, 0},
                                             {80, 2},
                                             {84, FloatWord(12.0f)},
                                             {92, 2},
                                             {96, 1},
                                             {104, FloatWord(0.5f)},
                                             {108, FloatWord(5.0f)}})};
    SimSystemRecord* system = Create(content);
    ASSERT_NE(system, nullptr);
    const SimSystemController* controller = system->controllers[0];
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->body, system->bodies[2]);
    const SimBrakesParams& b = controller->params.brakes;
    EXPECT_FLOAT_EQ(b.axles[0].y, 1.0f);
    EXPECT_FLOAT_EQ(b.power, 12.0f);
    EXPECT_EQ(b.mode, 1);
    EXPECT_FLOAT_EQ(b.gain, 0.5f);
    EXPECT_FLOAT_EQ(b.cap, 5.0f);
    EXPECT_EQ(b.wheelCount, 2);
    EXPECT_EQ(b.wheels[0], system->bodies[1]);
    EXPECT_EQ(b.wheels[1], system->bodies[0]);
    EXPECT_EQ(b.referenceBody, system->bodies[2]);
}

struct SlotCase {
    const char* name;
    std::vector<SimDataController> records;
    std::vector<uint32_t> keys;   // of the slots in order (0: empty)
};

void PrintTo(const SlotCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBuildControllerSlots : public SimBuild, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(SimBuildControllerSlots, SlotsFollowTheRecords)
{
    const SlotCase& c = GetParam();
    SimDataContent content = Row(2);
    content.controllerRecords = c.records;
    SimSystemRecord* system = Create(content);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->controllerCount, int32_t(c.keys.size()));
    for (size_t k = 0; k < c.keys.size(); ++k) {
        if (c.keys[k] == 0) {
            EXPECT_EQ(system->controllers[k], nullptr) << "slot " << k;
        } else {
            ASSERT_NE(system->controllers[k], nullptr) << "slot " << k;
            EXPECT_EQ(system->controllers[k]->nameKey, c.keys[k]);
        }
    }
    for (size_t k = c.keys.size(); k < c.records.size(); ++k)
        EXPECT_EQ(system->controllers[k], nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimBuildControllerSlots,
    ::testing::Values(
        SlotCase{"OtherTypesLeaveTheirSlotEmpty", {Controller(2, 0, 21), Controller(6, 1, 22)}, {0, 22}},
        SlotCase{"OwnPartOutsideThePartsIsLeftOut",
                 {Controller(6, 9, 21), Controller(6, 1, 22), Controller(5, 0, 23)},
                 {22, 23}},
        SlotCase{"NegativeOwnPartCountsAsTheFirst", {Controller(6, -3, 21)}, {21}}),
    CaseNameFrom(&SlotCase::name));

// --- refusals ---

struct RefusalCase {
    const char* name;
    std::function<void(SimDataContent&)> mutate;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBuildRefusal : public SimBuild, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SimBuildRefusal, RefusedWithAMessageNamingTheResourceAndNothingHeld)
{
    SimDataContent content = Row(3);
    content.jointRecords = {JointRecord(0, 1, 1)};
    content.controllerRecords = {Controller(6, 0, 1, {{92, 1}, {64, 1}})};
    GetParam().mutate(content);
    const SimulationDescription* d = Describe(content);
    test_support::ScopedHeap heap(8 << 20);
    // Messages land in a fixed buffer: a captured string would be a block of the heap counted.
    test_support::AllocatorMessageCapture messages;
    uint32_t before = 0;
    uint32_t after = 0;
    SimSystemRecord* system = nullptr;
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        before = heap->blocksUsed;
        system = simCreateSystem(nullptr, d, kSimSystemParts, 1.0f, nullptr, 0, nullptr, 1.0f);
        after = heap->blocksUsed;
    }
    EXPECT_EQ(system, nullptr);
    EXPECT_EQ(messages.CountStartingWith(kRefusal), 1) << messages.Text();
    EXPECT_EQ(after, before);
    if (system)
        systems_.push_back(system);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimBuildRefusal,
    ::testing::Values(
        RefusalCase{"RootRecordWithoutNodeRecords",
                    [](SimDataContent& c) {
                        c.flags |= kSimDescriptionRootRecord;
                        c.nodeRecords.clear();
                        c.jointRecords.clear();
                        c.controllerRecords.clear();
                    }},
        RefusalCase{"ShapeChainLoops",
                    [](SimDataContent& c) {
                        c.shapes[0].flags = kSimShapeRecordChained;
                        c.shapes[0].next = 1;
                        c.shapes[1].flags = kSimShapeRecordChained;
                        c.shapes[1].next = 0;
                    }},
        RefusalCase{"ShapeChainLeavesTheTable",
                    [](SimDataContent& c) {
                        c.shapes[2].flags = kSimShapeRecordChained;
                        c.shapes[2].next = 3;
                    }},
        RefusalCase{"FirstShapeOutsideTheTable", [](SimDataContent& c) { c.nodeRecords[1].firstShape = -2; }},
        RefusalCase{"ThirtyThreeKeyedShapesForOnePart",
                    [](SimDataContent& c) {
                        c.flags |= kSimDescriptionKeyed;
                        for (size_t i = 0; i < 3; ++i)
                            c.shapes[i].key = c.nodeRecords[i].keyA;
                        for (int k = 0; k < 32; ++k) {
                            SimDataShape extra = SphereRecord(0.1f, 0.1f);
                            extra.key = c.nodeRecords[0].keyA;
                            c.shapes.push_back(extra);
                        }
                    }},
        RefusalCase{"KeyedPartWithoutAShape",
                    [](SimDataContent& c) {
                        c.flags |= kSimDescriptionKeyed;
                        c.shapes[0].key = c.nodeRecords[0].keyA;
                        c.shapes[1].key = c.nodeRecords[1].keyA;
                    }},
        RefusalCase{"TriangleListShape", [](SimDataContent& c) { c.shapes[1].kind = kCollKindTriList; }},
        RefusalCase{"ShapeKindOutOfRange", [](SimDataContent& c) { c.shapes[1].kind = 1000; }},
        RefusalCase{"NegativeMass", [](SimDataContent& c) { c.shapes[1].mass = -1.0f; }},
        RefusalCase{"MassNotANumber",
                    [](SimDataContent& c) { c.shapes[1].mass = std::numeric_limits<float>::quiet_NaN(); }},
        RefusalCase{"ParentOutsideTheParts", [](SimDataContent& c) { c.nodeRecords[2].parent = 3; }},
        RefusalCase{"FiveWheelsOnBrakes", [](SimDataContent& c) { c.controllerRecords[0].words = {{92, 5}}; }},
        RefusalCase{"NegativeReferenceCount",
                    [](SimDataContent& c) { c.controllerRecords[0].words = {{92, 0xFFFFFFFFu}}; }},
        RefusalCase{"FiveSteeringReferences",
                    [](SimDataContent& c) { c.controllerRecords[0] = Controller(5, 0, 1, {{4, 5}}); }},
        RefusalCase{"NineGears", [](SimDataContent& c) { c.controllerRecords[0] = Controller(4, 0, 1, {{64, 9}}); }}),
    CaseNameFrom(&RefusalCase::name));

TEST_F(SimBuild, EveryBlockComesBackWhenTheSystemIsDestroyed)
{
    SimDataContent content = Row(3);
    content.shapes[1].flags = kSimShapeRecordChained;
    content.shapes[1].next = 2;
    content.jointRecords = {JointRecord(0, 1, 1), JointRecord(1, 2, 2)};
    content.controllerRecords = {Controller(4, 0, 1, {{64, 2}, {92, 2}, {96, 1}, {100, 2}}),
                                 Controller(6, 1, 2, {{92, 1}, {64, 0}})};
    const SimulationDescription* d = Describe(content);
    test_support::ScopedHeap heap(8 << 20);
    test_support::RedirectDefaultHeap redirect(heap.get());
    const uint32_t before = heap->blocksUsed;
    SimSystemRecord* system = simCreateSystem(nullptr, d, kSimSystemParts, 1.0f, nullptr, 0, nullptr, 2.0f);
    ASSERT_NE(system, nullptr);
    EXPECT_GT(heap->blocksUsed, before);
    simDestroySystem(system);
    EXPECT_EQ(heap->blocksUsed, before);
}

// --- with an actor ---

// An actor of a four-node chain (root, bone1, bone2, bone3) standing at (5, 0, 0), its nodes
// one above the other in its own frame.
class SimBuildActor : public SimBuild {
protected:
    void SetUp() override
    {
        SimBuild::SetUp();
        data_ = std::make_unique<animation_test::FixedActorData>(test_support::ChainActorDesc(4, 0));
        ASSERT_NE(data_->get(), nullptr);
        actor = bCreateActor(nullptr, data_->get(), 1, 0, 0, 0);
        ASSERT_NE(actor, nullptr);
        actor->position = {5.0f, 0.0f, 0.0f, 1.0f};
        actor->orientation = {0.0f, 0.0f, 0.0f, 1.0f};
        actor->scale = {1.0f, 1.0f, 1.0f, 1.0f};
        bUpdateActorMatrix(actor);
        for (int i = 0; i < 4; ++i) {
            Matrix44& m = actor->nodes[i].model;
            bQuatToMatrix(&m, {0.0f, 0.0f, 0.0f, 1.0f});
            m.m[3][1] = float(i);
        }
    }
    void TearDown() override
    {
        for (SimSystemRecord* system : systems_)
            simDestroySystem(system);
        systems_.clear();
        if (actor)
            bDeleteActor(actor);
        data_.reset();
        SimBuild::TearDown();
    }
    uint32_t Key(int node) const { return actor->nodes[node].nameKey; }

    std::unique_ptr<animation_test::FixedActorData> data_;
    Actor* actor = nullptr;
};

TEST_F(SimBuildActor, PartsLinkToTheirNodesAndTheActorIsPutBack)
{
    // Three parts between neighbouring nodes (parts stand for two nodes each), and physics on the
    // last node.
    SimDataContent content = Row(3);
    content.flags = 0;
    for (int i = 0; i < 3; ++i) {
        content.nodeRecords[size_t(i)].keyA = Key(i);
        content.nodeRecords[size_t(i)].keyB = Key(i + 1);
        content.nodeRecords[size_t(i)].position[0] = 0.0f;
        content.nodeRecords[size_t(i)].position[1] = float(i);
    }
    test_support::SimDataNodePhysics physics;
    physics.nodeKey = Key(3);
    physics.first[0] = 0.5f;
    test_support::SimDataNodePhysics unknown;
    unknown.nodeKey = 0x12345;
    content.nodePhysicsRecords = {physics, unknown};
    SimSystemRecord* system = simCreateSystem(nullptr, Describe(content), kSimSystemParts, 1.0f, actor, 0, nullptr,
                                              1.0f);
    ASSERT_NE(system, nullptr);
    systems_.push_back(system);
    EXPECT_EQ(system->actor, actor);
    EXPECT_EQ(system->flags & kSimSystemTwoNodeParts, kSimSystemTwoNodeParts);
    for (int i = 0; i < 3; ++i) {
        const SimAnimLink* link = system->bodies[i]->animLink;
        ASSERT_NE(link, nullptr) << "part " << i;
        EXPECT_EQ(link->first, &actor->nodes[i]);
        EXPECT_EQ(link->second, &actor->nodes[i + 1]);
        // The nearest ancestor of node B with a part standing for it by key B.
        EXPECT_EQ(link->partner, i == 0 ? nullptr : system->bodies[i - 1]) << "part " << i;
    }
    // The first part stood at the origin, its node B (bone1) one above it.
    EXPECT_NEAR(system->partFrameOffset.y, -1.0f, 1e-6f);
    EXPECT_NEAR(system->actorFrameOffset.y, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(actor->position.x, 5.0f);
    EXPECT_FLOAT_EQ(actor->position.y, 0.0f);
    EXPECT_NE(actor->nodes[3].physics, nullptr);
    EXPECT_EQ(actor->nodes[2].physics, nullptr);
}

TEST_F(SimBuildActor, WithoutPartsOrRootOnlyNodePhysicsIsEnabled)
{
    SimDataContent content = Row(0);
    test_support::SimDataNodePhysics physics;
    physics.nodeKey = Key(2);
    content.nodePhysicsRecords = {physics};
    test_support::MessageCapture messages;
    EXPECT_EQ(simCreateSystem(nullptr, Describe(content), kSimSystemParts, 1.0f, actor, 0, nullptr, 1.0f), nullptr);
    EXPECT_NE(actor->nodes[2].physics, nullptr);
    EXPECT_FLOAT_EQ(actor->position.x, 5.0f) << "the actor is back where it stood";
}

// --- through the package handler ---

// The resource type and whatever a test loaded, put away however the test ends.
struct LoadedPackage {
    LoadedPackage() { simDataInstallResourceType(); }
    ~LoadedPackage()
    {
        if (package)
            bkReleasePackage(package, 0);
        bkReleaseAllResources();
        simDataRemoveResourceType();
    }
    Package* package = nullptr;
};

TEST_F(SimBuild, BuiltFromADescriptionLoadedFromAPackage)
{
    test_support::LoaderSession session;
    test_support::TempFolder folder;
    LoadedPackage loadedPackage;
    SimDataContent content = Row(3);
    content.jointRecords = {JointRecord(0, 1, 1), JointRecord(1, 2, 2)};
    const std::vector<unsigned char> block = test_support::WriteSimData(content);
    test_support::PackageWriter writer;
    writer.Add("ragdoll", "SIMD", test_support::Bytes(block.begin(), block.end()));
    ASSERT_TRUE(writer.Write(folder.File("ragdoll.pc")));
    ASSERT_EQ(test_support::LoadPackageFile(folder.File("ragdoll.pc"), &loadedPackage.package), 0);
    ASSERT_NE(loadedPackage.package, nullptr);
    test_support::CompletionQueue loaded("ragdollLoaded");
    bkFixupPackageResources(loadedPackage.package, loaded.Name());
    const uint32_t name = test_support::PackedNameHash("ragdoll");
    const SimDataTables* tables = simDataTablesOf(bkFindResource(name, kResourceSIMD, 0));
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(tables->nameHash, name);
    SimSystemRecord* system = simCreateSystem(nullptr, tables, kSimSystemParts, 1.0f, nullptr, 0, nullptr, 1.0f);
    ASSERT_NE(system, nullptr);
    systems_.push_back(system);
    EXPECT_EQ(system->bodyCount, 3);
    EXPECT_EQ(system->jointCount, 2);
    EXPECT_EQ(system->bodies[2]->key, 102u);
}

} // namespace
