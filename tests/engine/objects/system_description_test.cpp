// A system object's description carried onto its built system: body option bits, gravity and
// inertia scales, group nodes, the mass factor and joint factors, and the ragdoll classes'
// per-bone part and joint settings; a changed description scales by the ratio of new to old.

#include "engine/objects/system_description.h"

#include "engine/designer/catalogue.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/objects/sim_designer_fields.h"
#include "engine/objects/simulation_object.h"
#include "engine/physics/collision/collision_node_calls.h"
#include "engine/physics/collision/collision_tree.h"
#include "engine/physics/dynamics/joint_create.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_world.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"

#include "support/case_names.h"
#include "support/entity_class_support.h"
#include "support/memory_system.h"
#include "support/simulation_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

namespace {

constexpr float kTol = 1e-4f;

// --- body option bits ---

struct OptionCase {
    const char* name;
    uint32_t options;
    uint32_t mask;
    uint32_t values;
};

void PrintTo(const OptionCase& c, std::ostream* os)
{
    *os << c.name;
}

class BodyOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(BodyOptions, GiveTheFlagMaskAndValues)
{
    const OptionCase& c = GetParam();
    uint32_t mask = 0xDEAD;
    uint32_t values = 0xBEEF;
    simSystemBodyOptionFlags(c.options, &mask, &values);
    EXPECT_EQ(mask, c.mask);
    EXPECT_EQ(values, c.values);
}

INSTANTIATE_TEST_SUITE_P(
    Bits, BodyOptions,
    ::testing::Values(OptionCase{"DynamicOnlyChangesNothing", 0x1, 0, 0},
                      OptionCase{"NoBitsMakesStatic", 0x0, 0x1, 0},
                      OptionCase{"Bit1NeverSleeps", 0x3, 0x800, 0x800},
                      OptionCase{"Bit2NoGravity", 0x5, 0x40, 0x40},
                      OptionCase{"Bit3NoIntegration", 0x9, 0x400, 0x400},
                      OptionCase{"Bit4NoRotation", 0x11, 0x100, 0x100},
                      OptionCase{"Bit5NodeKind", 0x21, 0x200, 0x200},
                      OptionCase{"AllFlagBitsStatic", 0x3E, 0xF41, 0xF40},
                      OptionCase{"Bits6And7AreNoBodyFlags", 0xC1, 0, 0}),
    test_support::CaseNameFrom(&OptionCase::name));

// --- bone groups ---

struct BoneCase {
    const char* name;
    const char* bone;   // null: `hash`
    uint32_t hash;
    int partGroup;
    int jointGroup;
};

void PrintTo(const BoneCase& c, std::ostream* os)
{
    *os << c.name;
}

class BoneGroups : public ::testing::TestWithParam<BoneCase> {};

TEST_P(BoneGroups, FindTheBonesGroups)
{
    const BoneCase& c = GetParam();
    const uint32_t key = c.bone != nullptr ? HashName(c.bone) : c.hash;
    EXPECT_EQ(simRagdollPartGroup(key), c.partGroup);
    EXPECT_EQ(simRagdollJointGroup(key), c.jointGroup);
}

INSTANTIATE_TEST_SUITE_P(
    Bones, BoneGroups,
    ::testing::Values(BoneCase{"LeftHipPartOneJointDefault", "lhip", 0, 1, 0},
                      BoneCase{"RightHip", "rhip", 0, 1, 0},
                      BoneCase{"HipByHash", nullptr, 0xD7BE4DDB, 1, 0},
                      BoneCase{"Knee", "rknee", 0, 2, 4},
                      BoneCase{"Ankle", "lankle", 0, 3, 5},
                      BoneCase{"RearPaw", "rrearpaw", 0, 3, 5},
                      BoneCase{"Elbow", "lelbow", 0, 4, 2},
                      BoneCase{"Wrist", "rwrist", 0, 5, 3},
                      BoneCase{"WristByHash", nullptr, 0x792F5B51, 5, 3},
                      BoneCase{"Head", "Head", 0, 6, 1},
                      BoneCase{"HeadLowerCase", "head", 0, 6, 1},
                      BoneCase{"HeadByHash", nullptr, 0xFC308BA9, 6, 1},
                      BoneCase{"TableBoneOfNoGroup", nullptr, 0xDD9B8D86, 0, 0},
                      BoneCase{"UnlistedBone", "tail", 0, 0, 0},
                      BoneCase{"SpineHashesToAHip", "spine", 0, 1, 0},
                      BoneCase{"NeckIsTheTableBoneOfNoGroup", "neck", 0, 0, 0}),
    test_support::CaseNameFrom(&BoneCase::name));

// --- the fixture ---

// Records the freezes the description asks for, without going further.
class FreezeRecordingObject : public CQSimulationObject {
public:
    using CQSimulationObject::CQSimulationObject;
    void SetFrozen(int frozen, int keep, int recursive) override
    {
        calls.push_back({frozen, keep + recursive});
        state = frozen ? (state | kSimObjFrozen) : (state & ~kSimObjFrozen);
    }
    std::vector<std::pair<int, int>> calls;
};

class SystemDescriptionTest : public test_support::SimulationObjectTest {
protected:
    void SetUp() override
    {
        SimulationObjectTest::SetUp();
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    }
    void TearDown() override
    {
        for (CQSimulationObject* object : objects_)
            object->system = nullptr;
        for (SimSystemRecord* system : systems_)
            simDestroySystem(system);
        for (CQEntityClass* instance : instances_)
            instance->Release();
        ClearTypeModules();
        SimulationObjectTest::TearDown();
    }

    CQEntityClass* Description(const char* className)
    {
        CQEntityClass* instance = test_support::NewRegisteredInstance(className);
        if (instance != nullptr)
            instances_.push_back(instance);
        return instance;
    }
    template <class T>
    static void Put(CQEntityClass* instance, uint32_t key, const T& value)
    {
        test_support::PutCatalogueValue(instance, key, value);
    }
    template <class T>
    static T Get(CQEntityClass* instance, uint32_t key)
    {
        return SimDesignerValue<T>(instance, key, T{});
    }
    // A copy of the description, field by field.
    CQEntityClass* Copy(CQEntityClass* from, const char* className)
    {
        CQEntityClass* to = Description(className);
        std::vector<uint32_t> keys = {kKeySimSystemBodyOptions, kKeySimSystemInertiaScale, kKeySimSystemPartValue,
                                      kKeySimSystemMassFactor,  kKeySimSystemJointDamping, kKeySimSystemJointStiffness,
                                      kKeySimSystemLeverStiffness, kKeySimSystemGroupOption};
        for (uint32_t key : kSimRagdollBoneKeys)
            keys.push_back(key);
        for (uint32_t key : keys)
            simCopyDescriptionField(to, from, key, 4);
        return to;
    }

    // A system object whose system has parts keyed by the bones given and joints from part 0 to
    // each other part, keyed by the joint bones given.
    FreezeRecordingObject* Object(CQEntityClass* description, const std::vector<const char*>& parts,
                                  const std::vector<const char*>& joints)
    {
        CQWorldNode* node = MakeNode();
        auto* object = new FreezeRecordingObject(node);
        node->AddBehaviour(object);
        node->SimulationObject() = object;
        objects_.push_back(object);
        object->objectKind = kSimObjectSystem;
        object->description = description;
        SimSystemRecord* system =
            simAllocSystem(nullptr, kSimSystemRagdoll, simSystemRecordSize(kSimSystemRagdoll, sizeof(void*)), 0,
                           int32_t(parts.size()), int32_t(joints.size()), 0, kSimSystemParts, nullptr);
        EXPECT_NE(system, nullptr);
        if (system == nullptr)
            return object;
        systems_.push_back(system);
        for (size_t i = 0; i < parts.size(); ++i) {
            const Vector3 at{float(i) * 2.0f, 0.0f, 0.0f, 1.0f};
            const Quaternion identity = test_support::kQuatIdentity;
            SimActor* part = simCreateActor(nullptr, Box(1.0f, 2.0f, 3.0f, 6.0f), &at, &identity,
                                            kSimActorDynamic, 0, nullptr, nullptr);
            simActorWake(part, 1);
            part->key = HashName(parts[i]);
            system->bodies[i] = part;
        }
        for (size_t j = 0; j < joints.size(); ++j) {
            const Vector3 anchor{0.0f, 0.0f, 0.0f, 1.0f};
            SimJointRecord* joint = simCreateJoint(nullptr, system->bodies[0], system->bodies[j + 1], &anchor,
                                                   &anchor, 0, 0, nullptr, nullptr);
            EXPECT_NE(joint, nullptr);
            joint->key = HashName(joints[j]);
            simJointSetFriction(joint, 2.0f, 0.0f);
            system->joints[j] = joint;
        }
        object->system = system;
        return object;
    }

    static Vector3 InertiaDiagonal(const SimActor* body)
    {
        Matrix44 m;
        simActorGetInertia(body, &m, kSimFrameBody);
        return {m.m[0][0], m.m[1][1], m.m[2][2], 1.0f};
    }
    static float Mass(const SimActor* body) { return body->shape->mass; }

    std::vector<SimSystemRecord*> systems_;
    std::vector<CQEntityClass*> instances_;
};

// Part keys: group 2 (knee), group 6 (head), group 0 (tail); joints: knee (group 4), hip (0).
const std::vector<const char*> kParts = {"lknee", "Head", "tail"};
const std::vector<const char*> kJoints = {"rknee", "lhip"};

// Part group fields: mass, friction override, inertia scale at 3g, 3g + 1, 3g + 2.
uint32_t PartKey(int group, int field)
{
    return kSimRagdollBoneKeys[group * 3 + field];
}
uint32_t JointKey(int group, int field)
{
    return kSimRagdollBoneKeys[21 + group * 2 + field];
}

TEST_F(SystemDescriptionTest, OwnDescriptionSetsFlagsGravityMassFactorAndJointFactors)
{
    CQEntityClass* d = Description("SimSystemRagDoll");
    Put<uint32_t>(d, kKeySimSystemBodyOptions, 0x1 | 0x2 | 0x80);
    Put<float>(d, kKeySimSystemPartValue, 0.5f);
    Put<float>(d, kKeySimSystemMassFactor, 50.0f);
    Put<float>(d, kKeySimSystemJointDamping, 3.0f);
    Put<float>(d, kKeySimSystemJointStiffness, 4.0f);
    Put<float>(d, kKeySimSystemLeverStiffness, 5.0f);
    FreezeRecordingObject* object = Object(d, kParts, kJoints);
    SimSystemRecord* system = object->system;
    system->bodies[0]->userFlags |= 0x7;

    object->ApplySystemDescription(nullptr);

    for (int i = 0; i < 3; ++i) {
        SimActor* part = system->bodies[i];
        EXPECT_TRUE(part->flags & kSimActorNeverSleeps) << i;
        EXPECT_TRUE(part->flags & kSimActorDynamic) << i;
        EXPECT_EQ(part->userFlags & 0x7u, 0u) << i;
        EXPECT_EQ(part->gravityScale, 0.5f) << i;
    }
    EXPECT_EQ(system->massScale, 50.0f);
    for (int j = 0; j < 2; ++j) {
        SimJointRecord* joint = simSystemJoint(system, j);
        EXPECT_EQ(joint->stiffnessFactor, 4.0f) << j;
        EXPECT_EQ(joint->dampingFactor, 3.0f) << j;
    }
    EXPECT_TRUE(object->calls.empty()) << "the own description freezes nothing";
}

TEST_F(SystemDescriptionTest, ClearedBitZeroMakesEveryPartStatic)
{
    CQEntityClass* d = Description("SimSystem");
    Put<uint32_t>(d, kKeySimSystemBodyOptions, 0x0);
    FreezeRecordingObject* object = Object(d, kParts, {});
    object->ApplySystemDescription(nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(object->system->bodies[i]->flags & kSimActorDynamic) << i;
}

TEST_F(SystemDescriptionTest, RagdollPartsTakeTheirBoneGroupsMassFrictionAndInertiaScale)
{
    CQEntityClass* d = Description("SimSystemRagDoll");
    Put<float>(d, kKeySimSystemInertiaScale, 1.0f);
    Put<uint32_t>(d, kKeySimSystemBodyOptions, 0x1);  // the class's default asks for uniform inertia
    // Knee (group 2): mass 12, friction 0.25, inertia ×2. Head (group 6): mass 0 keeps the
    // built mass. Tail (group 0): mass 7, inertia ×1.
    Put<float>(d, PartKey(2, 0), 12.0f);
    Put<float>(d, PartKey(2, 1), 0.25f);
    Put<float>(d, PartKey(2, 2), 2.0f);
    Put<float>(d, PartKey(6, 0), 0.0f);
    Put<float>(d, PartKey(6, 1), 0.75f);
    Put<float>(d, PartKey(6, 2), 1.0f);
    Put<float>(d, PartKey(0, 0), 7.0f);
    Put<float>(d, PartKey(0, 1), 0.5f);
    Put<float>(d, PartKey(0, 2), 1.0f);
    FreezeRecordingObject* object = Object(d, kParts, kJoints);
    SimSystemRecord* system = object->system;
    const Vector3 built = InertiaDiagonal(system->bodies[0]);
    const float builtMass = Mass(system->bodies[1]);

    object->ApplySystemDescription(nullptr);

    // The knee's inertia follows its mass (×12 / 6) and then its scale (×2).
    const Vector3 knee = InertiaDiagonal(system->bodies[0]);
    EXPECT_NEAR(Mass(system->bodies[0]), 12.0f, kTol);
    EXPECT_NEAR(knee.x, built.x * 2.0f * 2.0f, kTol * built.x * 4.0f);
    EXPECT_NEAR(knee.z, built.z * 2.0f * 2.0f, kTol * built.z * 4.0f);
    EXPECT_EQ(system->bodies[0]->frictionOverride, 0.25f);
    EXPECT_NEAR(Mass(system->bodies[1]), builtMass, kTol) << "a mass of 0 keeps the built mass";
    EXPECT_EQ(system->bodies[1]->frictionOverride, 0.75f);
    EXPECT_NEAR(Mass(system->bodies[2]), 7.0f, kTol);
    EXPECT_EQ(system->bodies[2]->frictionOverride, 0.5f);
}

TEST_F(SystemDescriptionTest, RagdollJointsTakeFrictionScaleAndDriveWeightOfTheirGroup)
{
    CQEntityClass* d = Description("SimSystemRagDoll");
    Put<float>(d, JointKey(4, 0), 3.0f);   // knee
    Put<float>(d, JointKey(4, 1), 0.5f);
    Put<float>(d, JointKey(0, 0), 1.0f);   // the hip is in the default group
    Put<float>(d, JointKey(0, 1), 0.25f);
    FreezeRecordingObject* object = Object(d, kParts, kJoints);
    object->ApplySystemDescription(nullptr);
    SimJointRecord* knee = simSystemJoint(object->system, 0);
    SimJointRecord* hip = simSystemJoint(object->system, 1);
    EXPECT_NEAR(knee->angularFriction, 6.0f, kTol);
    EXPECT_EQ(knee->driveWeight, 0.5f);
    EXPECT_NEAR(hip->angularFriction, 2.0f, kTol) << "a scale of 1 leaves the base friction";
    EXPECT_EQ(hip->driveWeight, 0.25f);
}

TEST_F(SystemDescriptionTest, TheSameDescriptionAgainChangesNothing)
{
    CQEntityClass* d = Description("SimSystemRagDoll");
    Put<float>(d, kKeySimSystemInertiaScale, 2.0f);
    Put<float>(d, JointKey(4, 0), 3.0f);
    Put<float>(d, PartKey(2, 2), 2.0f);
    FreezeRecordingObject* object = Object(d, kParts, kJoints);
    SimSystemRecord* system = object->system;
    object->ApplySystemDescription(nullptr);
    const Vector3 inertia = InertiaDiagonal(system->bodies[0]);
    const float mass = Mass(system->bodies[0]);
    const float friction = simSystemJoint(system, 0)->angularFriction;

    CQEntityClass* same = Copy(d, "SimSystemRagDoll");
    object->ApplySystemDescription(same);
    object->ApplySystemDescription(same);

    const Vector3 after = InertiaDiagonal(system->bodies[0]);
    EXPECT_NEAR(after.x, inertia.x, kTol * inertia.x);
    EXPECT_NEAR(after.y, inertia.y, kTol * inertia.y);
    EXPECT_EQ(Mass(system->bodies[0]), mass);
    EXPECT_NEAR(simSystemJoint(system, 0)->angularFriction, friction, kTol);
    EXPECT_TRUE(object->calls.empty()) << "equal joint factors are not sent again";
}

TEST_F(SystemDescriptionTest, AChangedJointFactorFreezesAndUnfreezesAnUnfrozenObjectOnce)
{
    CQEntityClass* d = Description("SimSystemRagDoll");
    FreezeRecordingObject* object = Object(d, kParts, kJoints);
    object->ApplySystemDescription(nullptr);
    CQEntityClass* changed = Copy(d, "SimSystemRagDoll");
    Put<float>(changed, kKeySimSystemJointStiffness, 8.0f);

    object->ApplySystemDescription(changed);
    const std::vector<std::pair<int, int>> once = {{1, 0}, {0, 0}};
    EXPECT_EQ(object->calls, once);
    EXPECT_EQ(simSystemJoint(object->system, 0)->stiffnessFactor, 8.0f);
    EXPECT_EQ(Get<float>(d, kKeySimSystemJointStiffness), 8.0f) << "kept in the object's description";

    object->ApplySystemDescription(changed);
    EXPECT_EQ(object->calls, once) << "the same factors again: not re-sent";

    object->calls.clear();
    object->state |= kSimObjFrozen;
    Put<float>(changed, kKeySimSystemJointDamping, 6.0f);
    object->ApplySystemDescription(changed);
    EXPECT_TRUE(object->calls.empty()) << "a frozen object stays frozen";
    EXPECT_EQ(simSystemJoint(object->system, 0)->dampingFactor, 6.0f);
}

struct RatioCase {
    const char* name;
    float current;
    float next;
    float expectedRatio;
};

void PrintTo(const RatioCase& c, std::ostream* os)
{
    *os << c.name;
}

class InertiaRatio : public SystemDescriptionTest, public ::testing::WithParamInterface<RatioCase> {};

TEST_P(InertiaRatio, ScalesPartsByNewOverOld)
{
    const RatioCase& c = GetParam();
    CQEntityClass* d = Description("SimSystem");
    Put<float>(d, kKeySimSystemInertiaScale, c.current);
    FreezeRecordingObject* object = Object(d, kParts, {});
    const Vector3 before = InertiaDiagonal(object->system->bodies[2]);
    CQEntityClass* changed = Description("SimSystem");
    Put<float>(changed, kKeySimSystemInertiaScale, c.next);
    object->ApplySystemDescription(changed);
    const Vector3 after = InertiaDiagonal(object->system->bodies[2]);
    EXPECT_NEAR(after.y, before.y * c.expectedRatio, kTol * before.y * 4.0f);
    EXPECT_TRUE(std::isfinite(after.x));
    EXPECT_EQ(object->inertiaScale, c.next);
    EXPECT_EQ(Get<float>(d, kKeySimSystemInertiaScale), c.next);
}

INSTANTIATE_TEST_SUITE_P(Scales, InertiaRatio,
                         ::testing::Values(RatioCase{"Doubled", 2.0f, 4.0f, 2.0f},
                                           RatioCase{"Halved", 2.0f, 1.0f, 0.5f},
                                           RatioCase{"Same", 3.0f, 3.0f, 1.0f},
                                           RatioCase{"NewZeroIsNone", 2.0f, 0.0f, 1.0f},
                                           RatioCase{"CurrentZeroIsNone", 0.0f, 4.0f, 1.0f}),
                         test_support::CaseNameFrom(&RatioCase::name));

TEST_F(SystemDescriptionTest, UniformInertiaTakesTheLargestDiagonalEntry)
{
    CQEntityClass* d = Description("SimSystem");
    Put<uint32_t>(d, kKeySimSystemBodyOptions, 0x1 | 0x40);
    FreezeRecordingObject* object = Object(d, kParts, {});
    const Vector3 built = InertiaDiagonal(object->system->bodies[0]);
    const float largest = std::max({built.x, built.y, built.z});
    object->ApplySystemDescription(nullptr);
    const Vector3 after = InertiaDiagonal(object->system->bodies[0]);
    EXPECT_NEAR(after.x, largest, kTol * largest);
    EXPECT_NEAR(after.y, largest, kTol * largest);
    EXPECT_NEAR(after.z, largest, kTol * largest);
}

TEST_F(SystemDescriptionTest, ANewRagdollDescriptionsBoneSettingsAndCollisionWordsAreKept)
{
    CQEntityClass* d = Description("SimSystemRagDoll");
    FreezeRecordingObject* object = Object(d, kParts, kJoints);
    object->ApplySystemDescription(nullptr);
    CQEntityClass* changed = Copy(d, "SimSystemRagDoll");
    Put<float>(changed, PartKey(3, 1), 0.125f);
    Put<float>(changed, JointKey(5, 1), 0.375f);
    Put<uint32_t>(changed, kKeySimCollisionWord0, 0x12340000u);
    Put<uint32_t>(changed, kKeySimCollisionWord1, 0x00560000u);
    object->ApplySystemDescription(changed);
    EXPECT_EQ(Get<float>(d, PartKey(3, 1)), 0.125f);
    EXPECT_EQ(Get<float>(d, JointKey(5, 1)), 0.375f);
    EXPECT_EQ(Get<uint32_t>(d, kKeySimCollisionWord0), 0x12340000u);
    EXPECT_EQ(object->collisionWordsA[0], 0x12340000u);
    EXPECT_EQ(object->collisionWordsA[1], 0x00560000u);
}

TEST_F(SystemDescriptionTest, AChangedFrictionScaleScalesByNewOverOld)
{
    CQEntityClass* d = Description("SimSystemRagDoll");
    Put<float>(d, JointKey(4, 0), 2.0f);
    FreezeRecordingObject* object = Object(d, kParts, kJoints);
    object->ApplySystemDescription(nullptr);
    ASSERT_NEAR(simSystemJoint(object->system, 0)->angularFriction, 4.0f, kTol);
    CQEntityClass* changed = Copy(d, "SimSystemRagDoll");
    Put<float>(changed, JointKey(4, 0), 3.0f);
    object->ApplySystemDescription(changed);
    EXPECT_NEAR(simSystemJoint(object->system, 0)->angularFriction, 6.0f, kTol);
}

struct GroupCase {
    const char* name;
    uint32_t option;
    bool onA;
    bool onB;
};

void PrintTo(const GroupCase& c, std::ostream* os)
{
    *os << c.name;
}

class GroupOption : public SystemDescriptionTest, public ::testing::WithParamInterface<GroupCase> {};

uint32_t KindFlags(const collNodeRef& node)
{
    return node.block->kindFlags[collHandleSlot(node.handle)];
}

TEST_P(GroupOption, MarksTheGroupNodesItNames)
{
    const GroupCase& c = GetParam();
    CQEntityClass* d = Description("SimSystem");
    Put<uint32_t>(d, kKeySimSystemGroupOption, c.option);
    FreezeRecordingObject* object = Object(d, kParts, {});
    for (collNodeRef& group : object->system->groupNodes) {
        ASSERT_TRUE(collGetNodeCalls().init(&group, 0, nullptr, nullptr, 0, "group", 0));
        collNodeSetKindFlags(group, kSimGroupNodeKindFlag, c.onA && c.onB ? 0u : kSimGroupNodeKindFlag);
    }
    object->ApplySystemDescription(nullptr);
    EXPECT_EQ((KindFlags(object->system->groupNodes[0]) & kSimGroupNodeKindFlag) != 0, c.onA);
    EXPECT_EQ((KindFlags(object->system->groupNodes[1]) & kSimGroupNodeKindFlag) != 0, c.onB);
}

INSTANTIATE_TEST_SUITE_P(Options, GroupOption,
                         ::testing::Values(GroupCase{"Neither", 0, false, false}, GroupCase{"AOnly", 1, true, false},
                                           GroupCase{"BOnly", 2, false, true}, GroupCase{"Both", 3, true, true}),
                         test_support::CaseNameFrom(&GroupCase::name));

} // namespace
