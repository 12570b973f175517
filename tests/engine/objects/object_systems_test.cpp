// System objects building their systems from descriptions: articulated systems from simulation
// data our writer lays out, on an animated actor (flags, forms, the ragdoll classes' part
// shapes, the build-time mode and joint scale put back on every way out), buoyant volumes by
// shape class at the world's scale, a new description changing the live system, unloading and
// building again, and a ragdoll and a buoyant volume stepped in their world.

#include "engine/objects/object_systems.h"

#include "engine/animation/actor.h"
#include "engine/animation/actor_instance.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/collision/shape.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/objects/sim_designer_fields.h"
#include "engine/objects/simulation_object.h"
#include "engine/objects/system_description.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/dynamics/sim_build.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/dynamics/sim_system_control.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_data_fixup.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_world_update.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/name_hash.h"

#include "../animation/actor_fixture.h"
#include "support/actor_data_writer.h"
#include "support/case_names.h"
#include "support/entity_class_support.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/sim_data_writer.h"
#include "support/simulation_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::SimDataContent;
using test_support::SimDataJoint;
using test_support::SimDataNode;
using test_support::SimDataShape;

constexpr int16_t kSimulationDataType = 14;
constexpr float kSimulationStep = 1.0f / 60.0f;
constexpr uint32_t kSystemNodeName = 0x0b1ec7a5;

struct Size3 {
    float x, y, z;
};
struct Size2 {
    float radius, length;
};

SimDataShape SphereRecord(float radius, float mass)
{
    SimDataShape s{uint32_t(kCollKindSphere)};
    s.mass = mass;
    s.data = {0.0f, 0.0f, 0.0f, 1.0f, radius};
    return s;
}

// A root record (the single body) and `parts` spheres of radius 0.25 one above the other, each
// tied to the actor node of its index and hanging from the one below; ball joints between
// neighbours.
SimDataContent Chain(const std::vector<uint32_t>& nodeKeys, int parts)
{
    SimDataContent c;
    c.type = kSimDescriptionRagdoll;
    c.flags = kSimDescriptionOneNodeParts | kSimDescriptionRootRecord;
    c.shapes.push_back(SphereRecord(0.5f, 4.0f));
    SimDataNode root;
    root.firstShape = 0;
    root.keyA = nodeKeys[0];
    root.partKey = 99;
    c.nodeRecords.push_back(root);
    for (int i = 0; i < parts; ++i) {
        c.shapes.push_back(SphereRecord(0.25f, 1.0f));
        SimDataNode n;
        n.firstShape = i + 1;
        n.position[1] = float(i);
        n.keyA = nodeKeys[size_t(i)];
        n.partKey = 100 + uint32_t(i);
        n.parent = i == 0 ? -1 : i;
        c.nodeRecords.push_back(n);
    }
    for (int i = 0; i + 1 < parts; ++i) {
        // Joint references count the node records, the root record first.
        SimDataJoint j;
        j.bodyA = i + 1;
        j.bodyB = i + 2;
        j.anchorA[1] = float(i) + 0.5f;
        j.anchorB[1] = float(i) + 0.5f;
        j.key = 500 + uint32_t(i);
        c.jointRecords.push_back(j);
    }
    return c;
}

// A world with one simulation, the engine's designer classes registered, an animated actor of a
// four-node chain and simulation data of a chain of three parts; system objects on nodes with a
// prop whose model is that actor.
class ObjectSystemsTest : public test_support::SimulationObjectTest {
protected:
    void SetUp() override
    {
        SimulationObjectTest::SetUp();
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        savedMode_ = simGetDefaultSystemMode();
        savedJointScale_ = simSharedJointScale();
        simulation_ = MakeSimulation();
        actorData_ = std::make_unique<animation_test::FixedActorData>(test_support::ChainActorDesc(4, 0));
        ASSERT_NE(actorData_->get(), nullptr);
        actor_ = bCreateActor(nullptr, actorData_->get(), 1, 0, 0, 0);
        ASSERT_NE(actor_, nullptr);
        actor_->position = {0.0f, 0.0f, 0.0f, 1.0f};
        actor_->orientation = {0.0f, 0.0f, 0.0f, 1.0f};
        actor_->scale = {1.0f, 1.0f, 1.0f, 1.0f};
        bUpdateActorMatrix(actor_);
        for (int i = 0; i < 4; ++i) {
            Matrix44& m = actor_->nodes[i].model;
            bQuatToMatrix(&m, {0.0f, 0.0f, 0.0f, 1.0f});
            m.m[3][1] = float(i);
        }
        SetData(Chain(NodeKeys(), 3));
    }
    void TearDown() override
    {
        for (CQSimulationObject* object : objects_) {
            if (object->system != nullptr) {
                SimSystemRecord* system = object->system;
                object->system = nullptr;
                object->bodySlot = nullptr;
                simObjectDestroySystem(system);
            }
        }
        for (CQBehaviourProp* prop : props_) {
            if (prop->model != nullptr) {
                prop->model->actor = nullptr;
                prop->model->Release();
                prop->model = nullptr;
            }
        }
        if (actor_ != nullptr)
            bDeleteActor(actor_);
        actorData_.reset();
        for (CQEntityClass* instance : instances_)
            instance->Release();
        ClearTypeModules();
        simSetDefaultSystemMode(savedMode_);
        simSetSharedJointScale(savedJointScale_);
        SimulationObjectTest::TearDown();
    }

    std::vector<uint32_t> NodeKeys() const
    {
        std::vector<uint32_t> keys;
        for (int i = 0; i < 4; ++i)
            keys.push_back(actor_->nodes[i].nameKey);
        return keys;
    }
    void SetData(const SimDataContent& content)
    {
        block_ = test_support::WriteSimData(content);
        data_ = SimDataResource{};
        data_.tag = kSimDataResourceTag;
        ASSERT_EQ(simDataFixup(block_.data(), uint32_t(block_.size()), "chain.sim", &data_.tables), 1);
        data_.tables.nameHash = HashName("chain.sim");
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

    // A system object with the description (the object holds a reference of its own), its
    // simulation data bound unless asked otherwise, and the actor on its prop.
    CQSimulationObject* SystemObject(CQEntityClass* description, bool bound = true,
                                     const Vector3& at = {0.0f, 0.0f, 0.0f, 1.0f})
    {
        CQWorldNode* node = MakeNode(at);
        node->NameHashField() = kSystemNodeName;
        CQSimulationObject* object = MakeObject(node);
        object->objectKind = kSimObjectSystem;
        description->AddRef();
        object->description = description;
        auto* resource = new CQGenericResource(0, "chain.sim", kSimulationDataType);
        resource->data = &data_;
        if (bound)
            resource->flags |= kResBound;
        object->systemResource = resource;
        auto* prop = new CQBehaviourProp(node);
        node->AddBehaviour(prop);
        props_.push_back(prop);
        prop->model = new CQActorInstance(0, "chain.model", 1, 0, 0);
        prop->model->actor = reinterpret_cast<bActor*>(actor_);
        object->SetPropLink(prop);
        return object;
    }

    static const SimJointRecord* Joint(const SimSystemRecord* system, int i) { return simSystemJoint(system, i); }

    CQBehaviourSimulation* simulation_ = nullptr;
    std::unique_ptr<animation_test::FixedActorData> actorData_;
    Actor* actor_ = nullptr;
    std::vector<unsigned char> block_;
    SimDataResource data_{};
    std::vector<CQEntityClass*> instances_;
    std::vector<CQBehaviourProp*> props_;
    int32_t savedMode_ = 0;
    float savedJointScale_ = 0.0f;
};

// ---- flags and forms --------------------------------------------------------------------

struct SystemFlagCase {
    const char* name;
    uint32_t options;
    uint32_t collisionClass;
    uint32_t forms;       // 0x100 single body, 0x200 parts
    uint32_t classFlags;  // under 0xF
    bool jointFlag;       // 0x800
};

void PrintTo(const SystemFlagCase& c, std::ostream* os)
{
    *os << c.name;
}

class ObjectSystemFlags : public ObjectSystemsTest, public ::testing::WithParamInterface<SystemFlagCase> {};

TEST_P(ObjectSystemFlags, OptionBitsAndCollisionClassGiveTheSystemFlags)
{
    const SystemFlagCase& c = GetParam();
    CQEntityClass* d = Description("SimSystem");
    ASSERT_NE(d, nullptr);
    Put<uint32_t>(d, kKeySimSystemOptionBits, c.options);
    Put<uint32_t>(d, kKeySimSystemCollisionClass, c.collisionClass);
    Put<int32_t>(d, kKeySimSystemMode, kSimSystemModeRagdoll);
    CQSimulationObject* object = SystemObject(d);
    ASSERT_EQ(object->BuildSystem(nullptr), 1);
    SimSystemRecord* system = object->system;
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->flags & (kSimSystemSingleBody | kSimSystemParts), c.forms);
    EXPECT_EQ(system->flags & 0xFu, c.classFlags);
    EXPECT_EQ((system->flags & 0x800u) != 0, c.jointFlag);
    EXPECT_EQ(system->flags & 0x4080u, 0x4080u);
    EXPECT_EQ(system->flags & 0x10000u, 0x10000u);
    EXPECT_EQ(system->ownerObject, object->node);
    EXPECT_EQ(object->ReferenceBody(), system->referenceBody) << "the slot reads the system's reference body";
    EXPECT_EQ(object->node->Flags() & kNodeDynamicBounds, kNodeDynamicBounds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectSystemFlags,
    ::testing::Values(SystemFlagCase{"DefaultBitsBothForms", 0x18, 0, 0x300, 0, false},
                      SystemFlagCase{"BothFormBitsClearBothForms", 0x0, 0, 0x300, 0, false},
                      SystemFlagCase{"SingleBodyBitAlone", 0x8, 0, 0x100, 0, false},
                      SystemFlagCase{"PartsBitAlone", 0x10, 0, 0x200, 0, false},
                      SystemFlagCase{"ClassOne", 0x18, 1, 0x300, 0x4, false},
                      SystemFlagCase{"ClassTwo", 0x18, 2, 0x300, 0x1, false},
                      SystemFlagCase{"ClassThree", 0x18, 3, 0x300, 0x8, false},
                      SystemFlagCase{"ClassFive", 0x18, 5, 0x300, 0, false},
                      SystemFlagCase{"OptionBitTwoJointFlag", 0x1C, 0, 0x300, 0, true}),
    test_support::CaseNameFrom(&SystemFlagCase::name));

TEST(ObjectSystemFlagWords, CollisionClassesAndForms)
{
    const uint32_t classes[][2] = {{0, 0}, {1, 0x4}, {2, 0x1}, {3, 0x8}, {4, 0x2}, {5, 0}, {0xFFFFFFFF, 0}};
    for (const auto& c : classes)
        EXPECT_EQ(simObjectCollisionClassFlags(c[0]), c[1]) << c[0];
    EXPECT_EQ(simObjectFormFlags(0x08), 0x100u);
    EXPECT_EQ(simObjectFormFlags(0x10), 0x200u);
    EXPECT_EQ(simObjectFormFlags(0x18), 0x300u);
    EXPECT_EQ(simObjectFormFlags(0x00), 0x300u);
    EXPECT_EQ(simObjectFormFlags(0x07), 0x300u);
}

// ---- the build's own settings and its ways out ------------------------------------------

TEST_F(ObjectSystemsTest, ModeAndJointScaleHoldForTheBuildAlone)
{
    CQEntityClass* d = Description("SimSystem");
    Put<int32_t>(d, kKeySimSystemMode, 3);
    Put<float>(d, kKeySimSystemJointScale, 40.0f);
    Put<float>(d, kKeySimSystemJointFriction, 2.5f);
    simSetDefaultSystemMode(kSimSystemModeRagdoll);
    simSetSharedJointScale(0.25f);
    CQSimulationObject* object = SystemObject(d, true, Vector3{2.0f, 1.0f, 0.0f, 1.0f});
    ASSERT_EQ(object->BuildSystem(nullptr), 1);
    SimSystemRecord* system = object->system;
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->mode, 3);
    ASSERT_EQ(system->jointCount, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Joint(system, i)->lengthUnit, 40.0f) << "joints made while the build's scale held";
        EXPECT_FLOAT_EQ(Joint(system, i)->angularFriction, 2.5f);
    }
    EXPECT_EQ(simGetDefaultSystemMode(), kSimSystemModeRagdoll);
    EXPECT_EQ(simSharedJointScale(), 0.25f);
    EXPECT_EQ(system->ownerNode, nullptr);
    // Placed at the node: the first part stood at the origin of the description.
    Vector3 at{};
    simSystemGetPosition(system, &at, kSimRefShapeOrigin);
    EXPECT_NEAR(at.x, 2.0f, 1e-4f);
    EXPECT_NEAR(at.y, 1.0f, 1e-4f);
}

struct WayOutCase {
    const char* name;
    bool bound;
    bool actor;
    bool data;       // the resource's tables fixed up
    int result;
    bool message;
};

void PrintTo(const WayOutCase& c, std::ostream* os)
{
    *os << c.name;
}

class ObjectSystemWaysOut : public ObjectSystemsTest, public ::testing::WithParamInterface<WayOutCase> {};

TEST_P(ObjectSystemWaysOut, NothingIsBuiltAndTheSettingsComeBack)
{
    const WayOutCase& c = GetParam();
    CQEntityClass* d = Description("SimSystemRagDoll");
    Put<int32_t>(d, kKeySimSystemMode, 2);
    simSetDefaultSystemMode(kSimSystemModeRagdoll);
    simSetSharedJointScale(0.5f);
    CQSimulationObject* object = SystemObject(d, c.bound);
    if (!c.actor)
        props_.back()->model->actor = nullptr;
    if (!c.data)
        data_.tables.fixedUp = 0;
    test_support::MessageCapture messages;
    EXPECT_EQ(object->BuildSystem(nullptr), c.result);
    EXPECT_EQ(object->system, nullptr);
    EXPECT_EQ(simGetDefaultSystemMode(), kSimSystemModeRagdoll);
    EXPECT_EQ(simSharedJointScale(), 0.5f);
    EXPECT_EQ(messages.Messages().empty(), !c.message);
    if (!c.actor)
        props_.back()->model->actor = reinterpret_cast<bActor*>(actor_);
}

INSTANTIATE_TEST_SUITE_P(Cases, ObjectSystemWaysOut,
                         ::testing::Values(WayOutCase{"DataNotBoundWaitsForTheFixUp", false, true, true, 1, false},
                                           WayOutCase{"NoAnimatedActor", true, false, true, 0, true},
                                           WayOutCase{"DataRefusedByItsFixUp", true, true, false, 0, true}),
                         test_support::CaseNameFrom(&WayOutCase::name));

TEST_F(ObjectSystemsTest, NodeWithoutTransformBuildsNothing)
{
    CQSimulationObject* object = SystemObject(Description("SimSystem"));
    Transform* own = object->node->TransformField();
    Transform* base = object->node->BaseTransform();
    object->node->TransformField() = nullptr;
    object->node->BaseTransform() = nullptr;
    EXPECT_EQ(object->BuildSystem(nullptr), 0);
    object->node->TransformField() = own;
    object->node->BaseTransform() = base;
    EXPECT_EQ(object->system, nullptr);
}

// ---- the ragdoll classes' part shapes ---------------------------------------------------

struct PartShapeCase {
    const char* name;
    const char* className;
    float nodeScale;
    bool takeScale;         // option bit 5
    int32_t kinds[2];
    float radii[2];
    float lengths[2];       // capsules only
    bool turned;
};

void PrintTo(const PartShapeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ObjectSystemPartShapes : public ObjectSystemsTest, public ::testing::WithParamInterface<PartShapeCase> {};

TEST_P(ObjectSystemPartShapes, TheFirstTwoPartsTakeTheClassShapes)
{
    const PartShapeCase& c = GetParam();
    CQEntityClass* d = Description(c.className);
    if (c.takeScale)
        Put<uint32_t>(d, kKeySimSystemOptionBits, 0x12u | 0x20u);
    CQSimulationObject* object = SystemObject(d);
    object->node->GetTransform(0)->SetScale(c.nodeScale, c.nodeScale, c.nodeScale);
    ASSERT_EQ(object->BuildSystem(nullptr), 1);
    SimSystemRecord* system = object->system;
    ASSERT_NE(system, nullptr);
    ASSERT_GE(system->bodyCount, 2);
    for (int i = 0; i < 2; ++i) {
        const SimActor* part = system->bodies[i];
        ASSERT_NE(part->shape, nullptr);
        ASSERT_EQ(int32_t(part->kind), c.kinds[i]) << "part " << i;
        if (c.kinds[i] == kCollKindSphere) {
            EXPECT_FLOAT_EQ(static_cast<const CollSphere*>(part->shape->data)->radius, c.radii[i]) << i;
            continue;
        }
        const auto* capsule = static_cast<const CollCapsuleFrame*>(part->shape->data);
        EXPECT_FLOAT_EQ(capsule->radius, c.radii[i]) << i;
        EXPECT_FLOAT_EQ(capsule->height, c.lengths[i]) << i;
        const Quaternion& q = capsule->rotation;
        if (c.turned) {
            // (-0.71, 0, 0, 0.71) made a rotation: a quarter turn about -x.
            EXPECT_NEAR(q.x, -0.70710678f, 1e-6f) << i;
            EXPECT_NEAR(q.w, 0.70710678f, 1e-6f) << i;
        } else {
            EXPECT_EQ(q.w, 1.0f) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Classes, ObjectSystemPartShapes,
    ::testing::Values(
        PartShapeCase{"RagDollSpherePelvisCapsuleTorso", "SimSystemRagDoll", 1.0f, false,
                  {kCollKindSphere, kCollKindCapsuleFrame}, {15.0f, 15.0f}, {0.0f, 20.0f}, false},
        PartShapeCase{"RagDogTurnedCapsules", "SimSystemRagDog", 1.0f, false,
                  {kCollKindCapsuleFrame, kCollKindCapsuleFrame}, {18.0f, 23.0f}, {15.0f, 25.0f}, true},
        PartShapeCase{"NodeScaleTwoDoublesTheShapes", "SimSystemRagDoll", 2.0f, true,
                  {kCollKindSphere, kCollKindCapsuleFrame}, {30.0f, 30.0f}, {0.0f, 40.0f}, false},
        PartShapeCase{"NodeScaleUnusedWithoutBitFive", "SimSystemRagDoll", 2.0f, false,
                  {kCollKindSphere, kCollKindCapsuleFrame}, {15.0f, 15.0f}, {0.0f, 20.0f}, false}),
    test_support::CaseNameFrom(&PartShapeCase::name));

TEST_F(ObjectSystemsTest, RagdollClassDefaultsReadByKey)
{
    CQEntityClass* doll = Description("SimSystemRagDoll");
    CQEntityClass* dog = Description("SimSystemRagDog");
    EXPECT_EQ(SimDesignerValue<uint32_t>(doll, kKeySimSystemOptionBits, 0), 0x12u);
    EXPECT_EQ(SimDesignerValue<uint32_t>(doll, kKeySimSystemCollisionClass, 0), 1u);
    EXPECT_EQ(SimDesignerValue<float>(doll, kKeySimSystemMassMultiplier, 0), 85.0f);
    EXPECT_EQ(SimDesignerValue<float>(doll, kKeySimSystemJointFriction, 0), 11.0f);
    EXPECT_EQ(SimDesignerValue<float>(doll, kKeySimSystemJointScale, 0), 40.0f);
    EXPECT_EQ(SimDesignerValue<float>(doll, kKeySimRagdollPart1Offset[1], 0), -10.0f);
    EXPECT_EQ(SimDesignerValue<float>(dog, kKeySimSystemMassMultiplier, 0), 60.0f);
    EXPECT_EQ(SimDesignerValue<float>(dog, kKeySimSystemJointFriction, 0), 9.0f);
    EXPECT_EQ(SimDesignerValue<float>(dog, kKeySimRagdollPart1Offset[2], 0), -15.0f);
    EXPECT_EQ(SimDesignerValue<float>(dog, kKeySimRagdollPart0HalfLength, 0), 15.0f);
    CQEntityClass* plain = Description("SimSystem");
    EXPECT_EQ(SimDesignerValue<uint32_t>(plain, kKeySimSystemOptionBits, 0), 0x18u);
    EXPECT_EQ(SimDesignerValue<float>(plain, kKeySimSystemMassFactor, 0), 100.0f);
}

// ---- buoyant volumes ---------------------------------------------------------------------

struct VolumeCase {
    const char* name;
    const char* className;
    int32_t kind;
};

void PrintTo(const VolumeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ObjectSystemVolumes : public ObjectSystemsTest, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(ObjectSystemVolumes, EachShapeClassGivesItsVolumeAtTheWorldScale)
{
    const VolumeCase& c = GetParam();
    simulation_->world.unitScale = 100.0f;
    CQSimulationObject* object = SystemObject(Description(c.className), true, Vector3{0.0f, 5.0f, 0.0f, 1.0f});
    ASSERT_EQ(object->BuildSystem(nullptr), 1);
    SimSystemRecord* system = object->system;
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->kind, kSimSystemBuoyancy);
    ASSERT_EQ(system->bodyCount, 1);
    EXPECT_EQ(int32_t(system->bodies[0]->kind), c.kind);
    // 997 per cubic metre at 100 units a metre; an area of 1 square metre.
    EXPECT_NEAR(system->density, 0.000997f, 1e-9f);
    EXPECT_FLOAT_EQ(system->area, 10000.0f);
    EXPECT_FLOAT_EQ(system->linearDrag, 0.001005f);
    EXPECT_FLOAT_EQ(system->quadraticDrag, 1.0f);
    EXPECT_FLOAT_EQ(system->baseLevel, 0.0f);
    EXPECT_EQ(system->buoyancyFlags & kSimBuoyancyFixedLevel, kSimBuoyancyFixedLevel);
    EXPECT_FLOAT_EQ(system->surfacePoint.y, 5.0f) << "placed at the node";
    EXPECT_EQ(system->ownerObject, object->node);
}

INSTANTIATE_TEST_SUITE_P(Classes, ObjectSystemVolumes,
                         ::testing::Values(VolumeCase{"Box", "SimSystemBuoyancyBox", kCollKindOrientedBox},
                                           VolumeCase{"Capsule", "SimSystemBuoyancyCapsule", kCollKindCapsuleFrame},
                                           VolumeCase{"Cylinder", "SimSystemBuoyancyCylinder", kCollKindCylinderFrame},
                                           VolumeCase{"Cone", "SimSystemBuoyancyCone", kCollKindConeFrame},
                                           VolumeCase{"Sphere", "SimSystemBuoyancySphere", kCollKindSphere},
                                           VolumeCase{"Plane", "SimSystemBuoyancyPlane", kCollKindPlane}),
                         test_support::CaseNameFrom(&VolumeCase::name));

TEST_F(ObjectSystemsTest, BoxVolumeHasHalfItsSize)
{
    CQEntityClass* d = Description("SimSystemBuoyancyBox");
    Put<Size3>(d, kKeySimBuoyancyBox, Size3{100.0f, 50.0f, 20.0f});
    SimBuoyantVolume volume{};
    ASSERT_TRUE(simObjectBuoyantVolume(d, &volume));
    EXPECT_EQ(volume.kind, kCollKindOrientedBox);
    EXPECT_EQ(volume.box.halfExtents.x, 50.0f);
    EXPECT_EQ(volume.box.halfExtents.y, 25.0f);
    EXPECT_EQ(volume.box.halfExtents.z, 10.0f);
    EXPECT_EQ(volume.box.halfExtents.w, 1.0f);
    EXPECT_EQ(volume.box.rotation.w, 1.0f);
    CQEntityClass* cylinder = Description("SimSystemBuoyancyCylinder");
    Put<Size2>(cylinder, kKeySimBuoyancyCylinder, Size2{7.0f, 3.0f});
    ASSERT_TRUE(simObjectBuoyantVolume(cylinder, &volume));
    EXPECT_EQ(volume.cylinder.radius, 7.0f);
    EXPECT_EQ(volume.cylinder.height, 3.0f);
    CQEntityClass* plane = Description("SimSystemBuoyancyPlane");
    ASSERT_TRUE(simObjectBuoyantVolume(plane, &volume));
    EXPECT_EQ(volume.kind, kCollKindPlane);
    EXPECT_EQ(volume.plane.normal[1], 1.0f);
    EXPECT_EQ(volume.plane.d, 0.0f);
}

TEST_F(ObjectSystemsTest, BuoyantDescriptionOfNoShapeClassBuildsAndConfiguresNothing)
{
    CQEntityClass* d = Description("SimSystemBuoyancy");
    SimBuoyantVolume volume{};
    EXPECT_FALSE(simObjectBuoyantVolume(d, &volume));
    CQSimulationObject* object = SystemObject(d);
    const uint32_t stateBefore = object->state;
    test_support::MessageCapture messages;
    EXPECT_EQ(object->BuildSystem(nullptr), 0);
    EXPECT_EQ(object->system, nullptr);
    EXPECT_EQ(object->ReferenceBody(), nullptr);
    EXPECT_EQ(object->state, stateBefore);
    ASSERT_EQ(messages.CountStartingWith("CQSimulationObject::BuildSystem:"), 1);
    EXPECT_NE(messages.Messages().back().find("0b1ec7a5"), std::string::npos) << "the message names the node";
}

TEST_F(ObjectSystemsTest, MeshVolumeWithoutACollisionMeshIsRefused)
{
    CQSimulationObject* object = SystemObject(Description("SimSystemBuoyancyMesh"));
    test_support::MessageCapture messages;
    EXPECT_EQ(object->BuildSystem(nullptr), 0);
    EXPECT_EQ(object->system, nullptr);
    EXPECT_EQ(messages.CountStartingWith("CQSimulationObject::BuildSystem:"), 1);
}

// ---- a new description ------------------------------------------------------------------

TEST_F(ObjectSystemsTest, NewModeIsSetOnceAndTheSameDescriptionChangesNothing)
{
    CQEntityClass* d = Description("SimSystem");
    Put<int32_t>(d, kKeySimSystemMode, kSimSystemModeRagdoll);
    CQSimulationObject* object = SystemObject(d);
    ASSERT_EQ(object->BuildSystem(nullptr), 1);
    SimSystemRecord* system = object->system;
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->mode, kSimSystemModeRagdoll);

    CQEntityClass* next = Description("SimSystem");
    Put<int32_t>(next, kKeySimSystemMode, 3);
    Put<float>(next, kKeySimSystemJointFriction, 4.0f);
    object->ChangeSystemDescription(next);
    EXPECT_EQ(system->mode, 3);
    EXPECT_EQ(SimDesignerValue<int32_t>(d, kKeySimSystemMode, 0), 3) << "kept in the stored description";
    EXPECT_EQ(SimDesignerValue<float>(d, kKeySimSystemJointFriction, 0), 4.0f);
    for (int i = 0; i < system->jointCount; ++i)
        EXPECT_FLOAT_EQ(Joint(system, i)->angularFriction, 4.0f);

    // The system moved on by other means: the same description again leaves it there.
    ASSERT_EQ(simSystemSetMode(system, 4, nullptr, 1, 0), 1);
    simSystemSetJointFriction(system, 1.0f);
    object->ChangeSystemDescription(next);
    EXPECT_EQ(system->mode, 4);
    for (int i = 0; i < system->jointCount; ++i)
        EXPECT_FLOAT_EQ(Joint(system, i)->angularFriction, 1.0f);
}

TEST_F(ObjectSystemsTest, NewDescriptionChangesFlagsAndSleep)
{
    CQEntityClass* d = Description("SimSystem");
    Put<int32_t>(d, kKeySimSystemMode, kSimSystemModeRagdoll);
    CQSimulationObject* object = SystemObject(d);
    ASSERT_EQ(object->BuildSystem(nullptr), 1);
    SimSystemRecord* system = object->system;
    ASSERT_NE(system, nullptr);

    // Frozen as its description asks: out of the world, where the parts may sleep one by one.
    Put<uint8_t>(d, kKeySimStartFrozen, uint8_t(1));
    object->SetFrozen(1, 0, 0);
    ASSERT_FALSE(object->IsInWorld());

    CQEntityClass* next = Description("SimSystem");
    Put<int32_t>(next, kKeySimSystemMode, kSimSystemModeRagdoll);
    Put<uint32_t>(next, kKeySimSystemOptionBits, 0x10u | 0x4u | 0x1u);
    Put<uint32_t>(next, kKeySimSystemCollisionClass, 3u);
    object->ChangeSystemDescription(next);
    EXPECT_EQ(system->flags & (kSimSystemSingleBody | kSimSystemParts), kSimSystemParts);
    EXPECT_EQ(system->flags & 0xFu, 0x8u);
    EXPECT_EQ(system->flags & 0x800u, 0x800u);
    EXPECT_EQ(system->flags & 0x4080u, 0x4080u) << "outside the mask";
    for (int i = 0; i < system->bodyCount; ++i)
        EXPECT_NE(system->bodies[i]->state & kSimStateAsleep, 0u) << "asleep with option bit 0";
    EXPECT_NE(object->state & kSimObjFrozen, 0u) << "its description still starts it frozen";
    EXPECT_EQ(SimDesignerValue<uint32_t>(d, kKeySimSystemOptionBits, 0) & 1u, 1u);

    Put<uint32_t>(next, kKeySimSystemOptionBits, 0x10u | 0x4u);
    object->ChangeSystemDescription(next);
    EXPECT_EQ(system->bodies[0]->state & kSimStateAsleep, 0u) << "woken when the bit goes";
}

TEST_F(ObjectSystemsTest, UnboundArticulatedDescriptionChangesNothing)
{
    CQEntityClass* d = Description("SimSystem");
    Put<int32_t>(d, kKeySimSystemMode, kSimSystemModeRagdoll);
    CQSimulationObject* object = SystemObject(d);
    ASSERT_EQ(object->BuildSystem(nullptr), 1);
    SimSystemRecord* system = object->system;
    ASSERT_NE(system, nullptr);
    const uint32_t flags = system->flags;
    object->systemResource->flags &= ~kResBound;
    CQEntityClass* next = Description("SimSystem");
    Put<int32_t>(next, kKeySimSystemMode, 3);
    Put<uint32_t>(next, kKeySimSystemCollisionClass, 3u);
    Put<float>(next, kKeySimSystemJointFriction, 4.0f);
    object->ChangeSystemDescription(next);
    object->systemResource->flags |= kResBound;
    EXPECT_EQ(system->mode, kSimSystemModeRagdoll);
    EXPECT_EQ(system->flags, flags);
    EXPECT_EQ(SimDesignerValue<float>(d, kKeySimSystemJointFriction, -1.0f), 0.0f);
}

TEST_F(ObjectSystemsTest, NewBuoyancyValuesAndBoxSizeReachTheVolume)
{
    CQEntityClass* d = Description("SimSystemBuoyancyBox");
    CQSimulationObject* object = SystemObject(d);
    ASSERT_EQ(object->BuildSystem(nullptr), 1);
    SimSystemRecord* system = object->system;
    ASSERT_NE(system, nullptr);
    SimActor* volume = system->bodies[0];
    // The volume's world says 1 unit a metre; a volume in no world counts 100.
    simulation_->world.unitScale = 1.0f;
    const float n = volume->world != nullptr ? 1.0f : 100.0f;

    CQEntityClass* next = Description("SimSystemBuoyancyBox");
    Put<Size3>(next, kKeySimBuoyancyBox, Size3{100.0f, 50.0f, 20.0f});
    Put<float>(next, kKeySimBuoyancyDensity, 500.0f);
    Put<float>(next, kKeySimBuoyancyArea, 2.0f);
    Put<float>(next, kKeySimBuoyancyDrag, 3.0f);
    Put<float>(next, kKeySimBuoyancyQuadraticDrag, 0.5f);
    Put<float>(next, kKeySimBuoyancyLevel, 7.0f);
    object->ChangeSystemDescription(next);
    EXPECT_FLOAT_EQ(system->density, 500.0f / (n * n * n));
    EXPECT_FLOAT_EQ(system->area, 2.0f * n * n);
    EXPECT_FLOAT_EQ(system->linearDrag, 3.0f * 0.001005f);
    EXPECT_FLOAT_EQ(system->quadraticDrag, 0.5f);
    EXPECT_FLOAT_EQ(system->baseLevel, 7.0f);
    void* data = nullptr;
    int32_t kind = kCollKindNone;
    simActorGetShape(volume, &data, &kind, 0);
    ASSERT_EQ(kind, kCollKindOrientedBox);
    const auto* box = static_cast<const CollOrientedBox*>(data);
    EXPECT_EQ(box->halfExtents.x, 50.0f);
    EXPECT_EQ(box->halfExtents.y, 25.0f);
    EXPECT_EQ(box->halfExtents.z, 10.0f);
}

// ---- unloading --------------------------------------------------------------------------

TEST_F(ObjectSystemsTest, UnloadLeavesTheObjectFrozenWithoutSystemAndTheNextFixUpBuildsAgain)
{
    CQEntityClass* d = Description("SimSystemRagDoll");
    CQSimulationObject* object = SystemObject(d);
    object->SetListener(new test_support::RecordingListener(&told_, "l"));
    ASSERT_EQ(object->BuildSystem(nullptr), 1);
    ASSERT_NE(object->system, nullptr);
    EXPECT_TRUE(object->IsInWorld());
    told_.clear();

    object->resource.Unload();
    EXPECT_EQ(object->system, nullptr);
    EXPECT_EQ(object->ReferenceBody(), nullptr);
    EXPECT_NE(object->state & kSimObjFrozen, 0u);
    EXPECT_FALSE(object->IsInWorld());
    ASSERT_FALSE(told_.empty());
    EXPECT_EQ(told_.front(), "l:leave") << "out of the world with the freeze";
    EXPECT_EQ(simulation_->world.systemCount, 0);

    object->SetFrozen(0, 0, 0);
    ASSERT_EQ(object->BuildSystem(nullptr), 1);
    ASSERT_NE(object->system, nullptr);
    EXPECT_EQ(int32_t(object->system->bodies[0]->kind), kCollKindSphere) << "the ragdoll's shapes again";
}

// ---- stepped in their world --------------------------------------------------------------

TEST_F(ObjectSystemsTest, BuiltRagdollFallsWithItsPartsJoined)
{
    CQEntityClass* d = Description("SimSystem");
    Put<int32_t>(d, kKeySimSystemMode, kSimSystemModeRagdoll);
    Put<uint32_t>(d, kKeySimSystemOptionBits, 0x10u);
    CQSimulationObject* object = SystemObject(d, true, Vector3{0.0f, 20.0f, 0.0f, 1.0f});
    ASSERT_EQ(object->BuildSystem(nullptr), 1);
    SimSystemRecord* system = object->system;
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->world, &simulation_->world) << "filed whole in the node's world";
    EXPECT_EQ(simulation_->world.systemCount, 1);
    ASSERT_EQ(system->bodyCount, 3);
    std::vector<Vector3> start;
    for (int i = 0; i < 3; ++i)
        start.push_back(system->bodies[i]->position);
    const float gravity = -simulation_->world.gravity.y;
    ASSERT_GT(gravity, 0.0f);

    const int frames = 30;
    for (int f = 0; f < frames; ++f)
        simWorldUpdate(&simulation_->world, kSimulationStep, kSimUpdateKeepFlags, 0);

    // Half a second of free fall: g t^2 / 2 below where they started.
    const float t = float(frames) * kSimulationStep;
    const float drop = 0.5f * gravity * t * t;
    for (int i = 0; i < 3; ++i) {
        EXPECT_LT(system->bodies[i]->position.y, start[size_t(i)].y - 0.5f * drop) << "part " << i;
        EXPECT_GT(system->bodies[i]->position.y, start[size_t(i)].y - 1.5f * drop) << "part " << i;
    }
    // Filed whole: the joints step with the parts and keep their two anchors together.
    ASSERT_EQ(system->jointCount, 2);
    for (int j = 0; j < 2; ++j) {
        const SimJointRecord* joint = Joint(system, j);
        EXPECT_EQ(joint->world, &simulation_->world) << "joint " << j;
        Vector3 a{}, b{};
        simJointGetAnchor(joint, &a, 0, true);
        simJointGetAnchor(joint, &b, 1, true);
        EXPECT_LT(bVectorDistance(a, b), 0.05f) << "joint " << j << " holds its parts together";
    }
}

TEST_F(ObjectSystemsTest, BallInsideABuoyantVolumeRisesInsteadOfFalling)
{
    CQEntityClass* d = Description("SimSystemBuoyancyBox");
    Put<Size3>(d, kKeySimBuoyancyBox, Size3{20.0f, 20.0f, 20.0f});
    Put<float>(d, kKeySimBuoyancyLevel, 10.0f);
    CQSimulationObject* object = SystemObject(d);
    ASSERT_EQ(object->BuildSystem(nullptr), 1);
    SimSystemRecord* system = object->system;
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->bodies[0]->world, &simulation_->world) << "the volume is in the node's world";

    SimActor* ball = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, Vector3{0.0f, 0.0f, 0.0f, 1.0f});
    simWorldAddActor(&simulation_->world, ball, kCollNullNode);
    const int frames = 30;
    for (int f = 0; f < frames; ++f)
        simWorldUpdate(&simulation_->world, kSimulationStep, kSimUpdateKeepFlags, 0);
    EXPECT_GT(ball->velocity.y, 0.0f) << "lifted by the fluid it displaces";
    EXPECT_GT(ball->position.y, 0.0f);
    simWorldRemoveActor(&simulation_->world, ball);
}

// ---- asleep at start ----------------------------------------------------------------------

// The bodies of the system that are in its world: the parts, the single body or both, by form.
std::vector<SimActor*> FiledBodies(const SimSystemRecord* system)
{
    std::vector<SimActor*> filed;
    for (int32_t i = 0; i < system->bodyCount; ++i)
        if (system->bodies[i] != nullptr && system->bodies[i]->world != nullptr)
            filed.push_back(system->bodies[i]);
    if (system->singleBody != nullptr && system->singleBody->world != nullptr)
        filed.push_back(system->singleBody);
    return filed;
}

bool InAnActiveRing(const SimWorld* world, const SimActor* body)
{
    for (const SimActor* sentinel : world->awakeRings) {
        if (sentinel == nullptr)
            continue;
        int guard = 0;
        for (const SimActor* at = sentinel->nextActive; at != nullptr && at != sentinel && guard < 1000;
             at = at->nextActive, ++guard)
            if (at == body)
                return true;
    }
    return false;
}

bool Asleep(const SimActor* body)
{
    return (body->state & kSimStateAsleep) != 0;
}

// Takes a body out of its world on every way out of a test.
class FiledBody {
public:
    FiledBody(SimWorld* world, SimActor* body) : body_(body) { simWorldAddActor(world, body, kCollNullNode); }
    ~FiledBody()
    {
        if (body_->world != nullptr)
            simWorldRemoveActor(body_->world, body_);
    }
    FiledBody(const FiledBody&) = delete;
    FiledBody& operator=(const FiledBody&) = delete;

private:
    SimActor* body_;
};

struct StartAsleepCase {
    const char* name;
    int parts;        // of the chain; neighbours jointed unless `joints` is false
    bool joints;
    uint32_t options;
    int filed;        // bodies in the world: parts, single body or both
    bool asleep;
};

void PrintTo(const StartAsleepCase& c, std::ostream* os)
{
    *os << c.name;
}

// A ragdoll system object with the option bits given, built 20 units up in the simulation's world.
class ObjectSystemBuilt : public ObjectSystemsTest {
protected:
    SimSystemRecord* BuildRagdoll(uint32_t options)
    {
        CQEntityClass* d = Description("SimSystem");
        Put<int32_t>(d, kKeySimSystemMode, kSimSystemModeRagdoll);
        Put<uint32_t>(d, kKeySimSystemOptionBits, options);
        CQSimulationObject* object = SystemObject(d, true, Vector3{0.0f, 20.0f, 0.0f, 1.0f});
        object_ = object;
        return object->BuildSystem(nullptr) == 1 ? object->system : nullptr;
    }
    CQSimulationObject* object_ = nullptr;
};

class ObjectSystemStartAsleep : public ObjectSystemBuilt, public ::testing::WithParamInterface<StartAsleepCase> {};

TEST_P(ObjectSystemStartAsleep, BuiltAsleepItStaysAsleepWithNothingTouchingIt)
{
    const StartAsleepCase& c = GetParam();
    SimDataContent content = Chain(NodeKeys(), c.parts);
    if (!c.joints)
        content.jointRecords.clear();
    SetData(content);
    SimSystemRecord* system = BuildRagdoll(c.options);
    ASSERT_NE(system, nullptr);
    SimWorld* world = &simulation_->world;
    ASSERT_EQ(system->world, world);
    const std::vector<SimActor*> filed = FiledBodies(system);
    ASSERT_EQ(int(filed.size()), c.filed);
    EXPECT_EQ(system->jointCount, c.joints ? c.parts - 1 : 0);

    std::vector<Vector3> start;
    for (size_t i = 0; i < filed.size(); ++i) {
        start.push_back(filed[i]->position);
        EXPECT_EQ(Asleep(filed[i]), c.asleep) << "body " << i << " after the build";
        EXPECT_EQ(InAnActiveRing(world, filed[i]), !c.asleep) << "body " << i;
    }
    // A part of a sleeping system is in the wake ring of the others, so that one woken wakes all.
    if (c.asleep && (system->flags & kSimSystemParts) && system->bodyCount > 1) {
        for (int32_t i = 0; i < system->bodyCount; ++i)
            EXPECT_EQ(system->bodies[i]->wakeLink, system->bodies[(i + 1) % system->bodyCount]) << "part " << i;
    }

    // A second of frames: a system asleep at start is still asleep after it.
    const int frames = 60;
    for (int f = 0; f < frames; ++f)
        simWorldUpdate(world, kSimulationStep, kSimUpdateKeepFlags, 0);

    const float gravity = -world->gravity.y;
    ASSERT_GT(gravity, 0.0f);
    const float t = float(frames) * kSimulationStep;
    const float drop = 0.5f * gravity * t * t;
    for (size_t i = 0; i < filed.size(); ++i) {
        EXPECT_EQ(Asleep(filed[i]), c.asleep) << "body " << i << " after " << frames << " frames";
        if (c.asleep) {
            EXPECT_EQ(filed[i]->position.x, start[i].x) << "body " << i;
            EXPECT_EQ(filed[i]->position.y, start[i].y) << "body " << i << " did not fall";
            EXPECT_EQ(filed[i]->position.z, start[i].z) << "body " << i;
        } else {
            EXPECT_LT(filed[i]->position.y, start[i].y - 0.5f * drop) << "body " << i << " falls";
        }
    }
    // Joints of sleeping parts are not prepared: their bodies are both asleep.
    for (int32_t j = 0; j < system->jointCount; ++j) {
        const SimJointRecord* joint = Joint(system, j);
        ASSERT_NE(joint->bodyA, nullptr);
        ASSERT_NE(joint->bodyB, nullptr);
        EXPECT_EQ(Asleep(joint->bodyA) && Asleep(joint->bodyB), c.asleep) << "joint " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectSystemStartAsleep,
    ::testing::Values(StartAsleepCase{"ThreeJointedParts", 3, true, 0x11, 3, true},
                      StartAsleepCase{"TwoJointedParts", 2, true, 0x11, 2, true},
                      StartAsleepCase{"ThreePartsNoJoints", 3, false, 0x11, 3, true},
                      StartAsleepCase{"OnePart", 1, true, 0x11, 1, true},
                      StartAsleepCase{"SingleBodyForm", 3, true, 0x09, 1, true},
                      StartAsleepCase{"BothForms", 3, true, 0x19, 4, true},
                      StartAsleepCase{"JointedPartsNotAskedFall", 3, true, 0x10, 3, false},
                      StartAsleepCase{"SingleBodyNotAskedFalls", 3, true, 0x08, 1, false}),
    test_support::CaseNameFrom(&StartAsleepCase::name));

// Units a second: 0.5 a step of the world, five times the depth at which a touch wakes a sleeper.
constexpr float kThrowSpeed = 60.0f;

struct WakeCase {
    const char* name;
    uint32_t options;
    bool hit;  // a body falls on it; otherwise the object is woken
};

void PrintTo(const WakeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ObjectSystemWakes : public ObjectSystemBuilt, public ::testing::WithParamInterface<WakeCase> {};

TEST_P(ObjectSystemWakes, BuiltAsleepItWakesWholeWhenHitOrWoken)
{
    const WakeCase& c = GetParam();
    SimSystemRecord* system = BuildRagdoll(c.options);
    ASSERT_NE(system, nullptr);
    SimWorld* world = &simulation_->world;
    const std::vector<SimActor*> filed = FiledBodies(system);
    ASSERT_FALSE(filed.empty());
    for (int f = 0; f < 5; ++f)
        simWorldUpdate(world, kSimulationStep, kSimUpdateKeepFlags, 0);
    for (size_t i = 0; i < filed.size(); ++i)
        ASSERT_TRUE(Asleep(filed[i])) << "body " << i << " before anything reaches it";

    // A ball thrown down from 3 above the highest body of the system, fast enough to land deep
    // in what it lands on (a shallow touch leaves a sleeper asleep, as it leaves a lone body).
    const SimActor* top = filed.front();
    for (const SimActor* body : filed)
        if (body->position.y > top->position.y)
            top = body;
    const Vector3 above{top->position.x, top->position.y + 3.0f, top->position.z, 1.0f};
    SimActor* ball = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, above);
    std::unique_ptr<FiledBody> dropped;
    if (c.hit) {
        dropped = std::make_unique<FiledBody>(world, ball);
        simActorSetVelocity(ball, Vector3{0.0f, -kThrowSpeed, 0.0f, 1.0f}, kSimFrameWorld);
    }
    else
        object_->SetAwake(1, 0, 0);

    int woke = -1;
    const int limit = 60;
    for (int f = 0; f < limit && woke < 0; ++f) {
        if (!Asleep(filed.front()))
            woke = f;
        else
            simWorldUpdate(world, kSimulationStep, kSimUpdateKeepFlags, 0);
    }
    ASSERT_GE(woke, 0) << "still asleep after " << limit << " frames";
    if (!c.hit) {
        EXPECT_EQ(woke, 0) << "woken at once";
    }
    for (size_t i = 0; i < filed.size(); ++i) {
        EXPECT_FALSE(Asleep(filed[i])) << "body " << i << " woke with the others";
        EXPECT_TRUE(InAnActiveRing(world, filed[i])) << "body " << i;
    }
    // Awake, it falls.
    std::vector<float> heights;
    for (const SimActor* body : filed)
        heights.push_back(body->position.y);
    const int frames = 30;
    for (int f = 0; f < frames; ++f)
        simWorldUpdate(world, kSimulationStep, kSimUpdateKeepFlags, 0);
    const float t = float(frames) * kSimulationStep;
    const float drop = 0.5f * -world->gravity.y * t * t;
    for (size_t i = 0; i < filed.size(); ++i)
        EXPECT_LT(filed[i]->position.y, heights[i] - 0.5f * drop) << "body " << i << " falls";
}

INSTANTIATE_TEST_SUITE_P(Cases, ObjectSystemWakes,
                         ::testing::Values(WakeCase{"JointedPartsHit", 0x11, true},
                                           WakeCase{"JointedPartsWoken", 0x11, false},
                                           WakeCase{"SingleBodyHit", 0x09, true},
                                           WakeCase{"SingleBodyWoken", 0x09, false}),
                         test_support::CaseNameFrom(&WakeCase::name));

} // namespace
