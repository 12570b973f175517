// Body objects build their main body from the designer description at the node's place: the
// class's shape, one block or separate allocation, the flags, scales and locks; the same
// description applied twice changes nothing the second time; tearing down frees a body laid out
// in one block exactly once and leaves nothing behind.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/behaviours/prop_behaviour.h"
#include "engine/collision/collision_node.h"
#include "engine/collision/shape.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/objects/body_description.h"
#include "engine/objects/object_bodies.h"
#include "engine/objects/simulation_object.h"
#include "engine/physics/collision/collision_node_calls.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/sim_body.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/heap_backend.h"
#include "support/case_names.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/node_pools.h"
#include "support/test_world.h"

namespace {

constexpr uint32_t kBlockBody = 0x40000000;   // laid out in one block with its shape
constexpr uint32_t kCallerStorage = 0x80000000;

// Counts the notices that the node's bodies went.
class ReleaseCounter : public CQBehaviour {
public:
    explicit ReleaseCounter(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindUser) {}
    void OnPhysicsDestroyed() override { ++released; }
    int released = 0;
};

class ObjectBodiesTest : public ::testing::Test {
protected:
    ObjectBodiesTest() : fixture_(64)
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    }
    ~ObjectBodiesTest() override
    {
        for (CQSimulationObject* object : objects_)
            delete object;
        for (CQWorldNode* node : nodes_) {
            node->SimulationObject() = nullptr;
            node->Release();
        }
        for (CQEntityClass* instance : spare_)
            instance->Release();
        ClearTypeModules();
    }

    CQWorldNode* Node(const Vector3& position)
    {
        CQWorldNode* node = test_support::AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        auto* transform = new Transform(0);
        transform->SetPosition(position);
        node->SetTransform(transform, 0);
        transform->Release(0);
        nodes_.push_back(node);
        return node;
    }
    static CQEntityClass* Description(const char* className)
    {
        const TypeDescriptor* descriptor = FindTypeDescriptor(HashName(className), nullptr);
        return descriptor != nullptr ? CreateEntityClassInstance(descriptor, nullptr, 1, nullptr) : nullptr;
    }
    template <class T>
    static void Put(CQEntityClass* instance, uint32_t key, const T& value)
    {
        test_support::PutCatalogueValue(instance, key, value);
    }
    template <class T>
    static T Get(CQEntityClass* instance, uint32_t key)
    {
        T value{};
        std::memcpy(&value, instance->Attributes() + EngineCatalogueFieldOffset(instance->typeHash, key, kNativePointerWidth),
                    sizeof value);
        return value;
    }
    // An object on a node at `position` holding the description (the object's reference).
    CQSimulationObject* Object(CQEntityClass* description, const Vector3& position = {1.0f, 2.0f, 3.0f, 1.0f})
    {
        CQWorldNode* node = Node(position);
        auto* object = new CQSimulationObject(node);
        node->SimulationObject() = object;
        object->description = description;
        objects_.push_back(object);
        return object;
    }
    // An object built from a sphere description of radius 0.5 and mass 2.
    CQSimulationObject* Sphere(bool dynamic = true)
    {
        CQSimulationObject* object = UnbuiltSphere(dynamic);
        object->BuildPhysics();
        return object;
    }
    CQSimulationObject* UnbuiltSphere(bool dynamic = true)
    {
        CQEntityClass* d = Description(kSimBodySphereClassName);
        EXPECT_NE(d, nullptr);
        Put(d, kSimBodyKeySphere, 0.5f);
        Put(d, kSimBodyKeyMass, 2.0f);
        Put(d, kSimBodyKeyDynamic, uint8_t(dynamic ? 1 : 0));
        return Object(d);
    }

    test_support::ScopedNodePools pools_;
    test_support::OwnBehaviourTable table_;
    test_support::BehaviourFixture fixture_;
    test_support::TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<CQSimulationObject*> objects_;
    std::vector<CQEntityClass*> spare_;
};

// --- building by class ---------------------------------------------------------------------

struct BuildCase {
    const char* name;
    const char* className;
    bool dynamic;
    bool compound;        // the object merges its children: never one block
    int32_t kind;         // of the body
    bool dynamicBody;
    bool oneBlock;
};
void PrintTo(const BuildCase& c, std::ostream* os)
{
    *os << c.name;
}
class ObjectBuildTest : public ObjectBodiesTest, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(ObjectBuildTest, BodyTakesTheClassShapeAtTheNode)
{
    const BuildCase& c = GetParam();
    CQEntityClass* d = Description(c.className);
    ASSERT_NE(d, nullptr);
    Put(d, kSimBodyKeyDynamic, uint8_t(c.dynamic ? 1 : 0));
    Put(d, kSimBodyKeyMass, 3.0f);
    CQSimulationObject* object = Object(d, Vector3{4.0f, 5.0f, 6.0f, 1.0f});
    if (c.compound)
        object->state |= kSimObjCompound;
    object->BuildPhysics();
    SimActor* body = object->body;
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(int32_t(body->kind), c.kind);
    EXPECT_EQ((body->flags & kSimActorDynamic) != 0, c.dynamicBody);
    EXPECT_EQ((body->flags & kBlockBody) != 0, c.oneBlock);
    EXPECT_EQ((body->flags & kCallerStorage) != 0, c.oneBlock) << "a block body is freed by its object";
    EXPECT_EQ(object->shapeA, body->shape);
    EXPECT_EQ(object->bodySlot, &object->body);
    EXPECT_EQ(body->worldNode, object->node);
    EXPECT_EQ(object->descriptionClass, HashName(c.className));
    Vector3 at;
    simActorGetPosition(body, &at, kSimRefShapeOrigin);
    EXPECT_FLOAT_EQ(at.x, 4.0f);
    EXPECT_FLOAT_EQ(at.y, 5.0f);
    EXPECT_FLOAT_EQ(at.z, 6.0f);
    EXPECT_EQ(body->world, nullptr) << "the body is filed at the first stage, not here";
}

const BuildCase kBuildCases[] = {
    {"DynamicSphere", kSimBodySphereClassName, true, false, kCollKindSphere, true, true},
    {"StaticSphere", kSimBodySphereClassName, false, false, kCollKindSphere, false, true},
    {"DynamicBox", kSimBodyBoxClassName, true, false, kCollKindOrientedBox, true, true},
    {"CompoundBoxIsSeparate", kSimBodyBoxClassName, true, true, kCollKindOrientedBox, true, false},
    {"Capsule", kSimBodyCapsuleClassName, true, false, kCollKindCapsuleFrame, true, true},
    {"Cone", kSimBodyConeClassName, true, false, kCollKindConeFrame, true, true},
    {"Cylinder", kSimBodyCylinderClassName, true, false, kCollKindCylinderFrame, true, true},
    {"PlaneNeverMoves", kSimBodyPlaneClassName, true, false, kCollKindPlane, false, true},
    {"MeshWaitsForItsModel", kSimBodyMeshClassName, true, false, kCollKindNone, false, true},
    {"AnimMeshIsSeparate", kSimBodyAnimMeshClassName, true, false, kCollKindNone, false, false},
};
INSTANTIATE_TEST_SUITE_P(Classes, ObjectBuildTest, ::testing::ValuesIn(kBuildCases),
                         test_support::CaseNameFrom(&BuildCase::name));

TEST_F(ObjectBodiesTest, PlaneBodyIsMasslessAndItsDescriptionReadsZero)
{
    CQEntityClass* d = Description(kSimBodyPlaneClassName);
    ASSERT_NE(d, nullptr);
    Put(d, kSimBodyKeyMass, 9.0f);
    Put(d, kSimBodyKeyDynamic, uint8_t(1));
    CQSimulationObject* object = Object(d);
    object->BuildPhysics();
    ASSERT_NE(object->body, nullptr);
    EXPECT_EQ(object->body->shape->mass, 0.0f);
    EXPECT_EQ(Get<float>(d, kSimBodyKeyMass), 0.0f);
}

TEST_F(ObjectBodiesTest, FinitePlaneBoundsSpanItsWidthDepthAndSlab)
{
    CQEntityClass* d = Description(kSimBodyPlaneClassName);
    ASSERT_NE(d, nullptr);
    Put(d, kSimBodyKeyPlaneFinite, uint8_t(1));
    Put(d, kSimBodyKeyPlaneWidth, 10.0f);
    Put(d, kSimBodyKeyPlaneDepth, 4.0f);
    CQSimulationObject* object = Object(d, Vector3{0.0f, 0.0f, 0.0f, 1.0f});
    object->BuildPhysics();
    SimActor* body = object->body;
    ASSERT_NE(body, nullptr);
    EXPECT_NE(body->flags & kSimActorTightBounds, 0u);
    EXPECT_FLOAT_EQ(body->boundsMin.x, -5.0f);
    EXPECT_FLOAT_EQ(body->boundsMax.x, 5.0f);
    EXPECT_FLOAT_EQ(body->boundsMin.y, -100.0f);
    EXPECT_FLOAT_EQ(body->boundsMax.y, 0.01f);
    EXPECT_FLOAT_EQ(body->boundsMin.z, -2.0f);
    EXPECT_FLOAT_EQ(body->boundsMax.z, 2.0f);
}

TEST_F(ObjectBodiesTest, DescriptionFlagsReachTheBody)
{
    CQEntityClass* d = Description(kSimBodySphereClassName);
    ASSERT_NE(d, nullptr);
    // Bits 0 (asleep at start), 1 (0x800), 3 (0x40) and 9 (user bits cleared); mode 2.
    Put(d, kSimBodyKeyFlags, uint32_t((1u << 0) | (1u << 1) | (1u << 3) | (1u << 9)));
    Put(d, kSimBodyKeyCollisionMode, int32_t(2));
    Put(d, kSimBodyKeyGravityScale, 0.25f);
    Put(d, kSimBodyKeyContactParameter, 0.75f);
    Put(d, kSimBodyKeyMaterial, int32_t(3));
    Put(d, kSimBodyKeyMaterialVariant, uint16_t(2));
    CQSimulationObject* object = Object(d);
    object->BuildPhysics();
    SimActor* body = object->body;
    ASSERT_NE(body, nullptr);
    EXPECT_NE(body->flags & 0x800u, 0u);
    EXPECT_NE(body->flags & 0x40u, 0u);
    EXPECT_EQ(body->flags & 0x1000u, 0u);
    EXPECT_EQ(body->userFlags & 0x7u, 0u) << "bit 9 clears the low user bits";
    EXPECT_NE(body->userFlags & 0x40000000u, 0u);
    EXPECT_EQ(body->userFlags & 0x20000000u, 0u);
    EXPECT_NE(object->state & kSimObjSleepAtStart, 0u);
    EXPECT_FLOAT_EQ(body->gravityScale, 0.25f);
    EXPECT_FLOAT_EQ(body->contactParamA, 0.75f);
    EXPECT_EQ(body->material, (2u << 16) | 3u);
}

TEST_F(ObjectBodiesTest, InertiaScaleOfTwoDoublesEachRowAndOneLeavesIt)
{
    CQSimulationObject* plain = Sphere();
    ASSERT_NE(plain->body, nullptr);
    Matrix44 base;
    simActorGetInertia(plain->body, &base, kSimFrameBody);
    EXPECT_FLOAT_EQ(plain->inertiaScale, 1.0f);

    CQEntityClass* d = Description(kSimBodySphereClassName);
    ASSERT_NE(d, nullptr);
    Put(d, kSimBodyKeySphere, 0.5f);
    Put(d, kSimBodyKeyMass, 2.0f);
    Put(d, kSimBodyKeyInertiaScale, 2.0f);
    CQSimulationObject* scaled = Object(d);
    scaled->BuildPhysics();
    ASSERT_NE(scaled->body, nullptr);
    Matrix44 doubled;
    simActorGetInertia(scaled->body, &doubled, kSimFrameBody);
    // A solid sphere: 2/5 m r^2 = 0.2 about every axis before scaling.
    EXPECT_NEAR(base.m[0][0], 0.2f, 1e-5f);
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(doubled.m[axis][axis], 2.0f * base.m[axis][axis], 1e-5f) << axis;
    EXPECT_FLOAT_EQ(scaled->inertiaScale, 2.0f);
}

TEST_F(ObjectBodiesTest, UniformInertiaTakesTheLargestMomentOnAllAxes)
{
    CQEntityClass* d = Description(kSimBodyBoxClassName);
    ASSERT_NE(d, nullptr);
    struct {
        float size[3];
        uint32_t word;
        int32_t pivot, axis;
    } box{{2.0f, 4.0f, 6.0f}, 0, 0, 0};
    Put(d, kSimBodyKeyBox, box);
    Put(d, kSimBodyKeyMass, 12.0f);
    Put(d, kSimBodyKeyFlags, uint32_t(1u << 8));
    CQSimulationObject* object = Object(d);
    object->BuildPhysics();
    ASSERT_NE(object->body, nullptr);
    Matrix44 tensor;
    simActorGetInertia(object->body, &tensor, kSimFrameBody);
    // The largest moment of a 2 x 4 x 6 box of mass 12 is m (4^2 + 6^2) / 12 = 52, about x.
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(tensor.m[axis][axis], 52.0f, 1e-3f) << axis;
    EXPECT_NEAR(tensor.m[0][1], 0.0f, 1e-6f);
}

struct LockCase {
    const char* name;
    int32_t lock;
    int free;  // the one axis the body may turn about
};
void PrintTo(const LockCase& c, std::ostream* os)
{
    *os << c.name;
}
class ObjectAxisLockTest : public ObjectBodiesTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(ObjectAxisLockTest, BodyTurnsOnlyAboutItsFreeAxis)
{
    const LockCase& c = GetParam();
    CQEntityClass* d = Description(kSimBodySphereClassName);
    ASSERT_NE(d, nullptr);
    Put(d, kSimBodyKeyAxisLock, c.lock);
    Put(d, kSimBodyKeySphere, 1.0f);
    CQSimulationObject* object = Object(d);
    object->BuildPhysics();
    ASSERT_NE(object->body, nullptr);
    const Matrix44& rows = object->body->shape->inverseInertia;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            if (row == c.free && column == c.free)
                EXPECT_GT(rows.m[row][column], 0.0f);
            else
                EXPECT_EQ(rows.m[row][column], 0.0f) << row << "," << column;
        }
    }
    // A torque about every axis turns the body about the free one alone.
    simActorAddTorque(object->body, Vector3{1.0f, 1.0f, 1.0f, 0.0f});
    Vector3 turn{};
    simActorUpdateWorldInertia(object->body);
    const Matrix44& world = object->body->worldInverseInertia;
    for (int axis = 0; axis < 3; ++axis) {
        float response = world.m[0][axis] + world.m[1][axis] + world.m[2][axis];
        (&turn.x)[axis] = response;
    }
    for (int axis = 0; axis < 3; ++axis) {
        if (axis == c.free)
            EXPECT_GT((&turn.x)[axis], 0.0f);
        else
            EXPECT_EQ((&turn.x)[axis], 0.0f) << axis;
    }
}
const LockCase kLockCases[] = {
    {"AboutXOnly", 1, 0},
    {"AboutYOnly", 2, 1},
    {"AboutZOnly", 3, 2},
};
INSTANTIATE_TEST_SUITE_P(Locks, ObjectAxisLockTest, ::testing::ValuesIn(kLockCases),
                         test_support::CaseNameFrom(&LockCase::name));

TEST_F(ObjectBodiesTest, CollisionWordsKeepLowBitsOfWordOneSetOnly)
{
    CQSimulationObject* object = Sphere();
    ASSERT_NE(object->body, nullptr);
    const collNodeRef node{object->body->node.handle, object->body->node.block};
    ASSERT_TRUE(collNodeExists(node));
    // Low bits already on the node survive a description that lacks them.
    collNodeSetFlagWords(node, 0xFFFFFFFFu, 0x00001234u, 0xFFFFFFFFu, 0x00003001u);
    const uint32_t words[2] = {0xABCD0000u, 0x80000002u};
    simObjectApplyDescriptionWords(object->body, words);
    const uint32_t* flags = node.block->stateFlags[collHandleSlot(node.handle)];
    EXPECT_EQ(flags[0], 0xABCD1234u);
    EXPECT_EQ(flags[1], 0x80003003u);
}

// --- bad input ------------------------------------------------------------------------------

TEST_F(ObjectBodiesTest, UnknownClassBuildsNothingWithOneMessageNamingTheNode)
{
    CQEntityClass* d = Description("SimSystem");
    ASSERT_NE(d, nullptr);
    CQSimulationObject* object = Object(d);
    object->node->NameHashField() = 0x5eed0001;
    test_support::MessageCapture capture;
    object->BuildPhysics();
    EXPECT_EQ(object->body, nullptr);
    EXPECT_EQ(object->shapeA, nullptr);
    EXPECT_EQ(object->description, d) << "the object keeps its description";
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_NE(capture.Messages()[0].find("5eed0001"), std::string::npos);
}

TEST_F(ObjectBodiesTest, ZeroNormalPlaneBuildsNoBody)
{
    CQEntityClass* d = Description(kSimBodyPlaneClassName);
    ASSERT_NE(d, nullptr);
    Put(d, kSimBodyKeyPlaneY, 0.0f);
    CQSimulationObject* object = Object(d);
    test_support::MessageCapture capture;
    object->BuildPhysics();
    EXPECT_EQ(object->body, nullptr);
    EXPECT_EQ(capture.CountStartingWith("simReadBodyDescription:"), 1);
}

// --- applying a description ------------------------------------------------------------------

// Counts the bounds the bodies give their collision nodes: a shape update gives them again.
int g_boundsGiven = 0;
void CountBounds(const collNodeRef& node, float radius, CollAABox* box, void* shapeData)
{
    ++g_boundsGiven;
    collDefaultNodeCalls().setBounds(node, radius, box, shapeData);
}

class CountedBounds {
public:
    CountedBounds()
    {
        calls_ = collDefaultNodeCalls();
        calls_.setBounds = CountBounds;
        previous_ = collSetNodeCalls(&calls_);
        g_boundsGiven = 0;
    }
    ~CountedBounds() { collSetNodeCalls(previous_); }
    CountedBounds(const CountedBounds&) = delete;
    CountedBounds& operator=(const CountedBounds&) = delete;

private:
    CollNodeCalls calls_{};
    const CollNodeCalls* previous_ = nullptr;
};

TEST_F(ObjectBodiesTest, SameDescriptionTwiceChangesNothingTheSecondTime)
{
    CQSimulationObject* object = Sphere();
    SimActor* body = object->body;
    ASSERT_NE(body, nullptr);
    CQEntityClass* again = Description(kSimBodySphereClassName);
    ASSERT_NE(again, nullptr);
    spare_.push_back(again);
    Put(again, kSimBodyKeySphere, 0.75f);
    Put(again, kSimBodyKeyMass, 2.0f);
    Put(again, kSimBodyKeyOffset, Vector3{0.0f, 1.0f, 0.0f, 1.0f});
    CountedBounds counted;
    object->ApplyBodyDescription(again);
    EXPECT_FLOAT_EQ(static_cast<CollSphere*>(body->shape->data)->radius, 0.75f) << "the first call changes the shape";
    EXPECT_FLOAT_EQ(object->shapeOffset.y, 1.0f);
    EXPECT_GT(g_boundsGiven, 0) << "the changed shape is updated";

    g_boundsGiven = 0;
    const Vector3 before = body->position;
    const CollShape shapeBefore = *body->shape;
    Quaternion turnBefore;
    simActorGetShapeRotation(body, &turnBefore);
    object->ApplyBodyDescription(again);
    EXPECT_EQ(g_boundsGiven, 0) << "no shape update the second time";
    EXPECT_EQ(body->position.x, before.x);
    EXPECT_EQ(body->position.y, before.y);
    EXPECT_EQ(body->position.z, before.z);
    EXPECT_EQ(body->shape->mass, shapeBefore.mass);
    EXPECT_EQ(std::memcmp(&body->shape->centreOfMass, &shapeBefore.centreOfMass, sizeof(Vector3)), 0);
    EXPECT_EQ(std::memcmp(&body->shape->inertia, &shapeBefore.inertia, sizeof(Matrix44)), 0);
    Quaternion turnAfter;
    simActorGetShapeRotation(body, &turnAfter);
    EXPECT_EQ(std::memcmp(&turnAfter, &turnBefore, sizeof(Quaternion)), 0);
    EXPECT_FLOAT_EQ(object->shapeOffset.y, 1.0f);
}

struct RepeatCase {
    const char* name;
    const char* className;
};
void PrintTo(const RepeatCase& c, std::ostream* os)
{
    *os << c.name;
}
class ObjectRepeatTest : public ObjectBodiesTest, public ::testing::WithParamInterface<RepeatCase> {};

// A turned description of every primitive: the first call turns and moves the shape, the
// second finds nothing to change, whether or not the kind keeps a rotation.
TEST_P(ObjectRepeatTest, TurnedDescriptionTwiceUpdatesTheShapeOnce)
{
    CQEntityClass* d = Description(GetParam().className);
    ASSERT_NE(d, nullptr);
    CQSimulationObject* object = Object(d);
    object->BuildPhysics();
    ASSERT_NE(object->body, nullptr);
    CQEntityClass* turned = Description(GetParam().className);
    ASSERT_NE(turned, nullptr);
    spare_.push_back(turned);
    Put(turned, kSimBodyKeyAngles, Vector3{0.0f, 30.0f, 10.0f, 1.0f});
    Put(turned, kSimBodyKeyOffset, Vector3{0.0f, 0.5f, 0.0f, 1.0f});
    CountedBounds counted;
    object->ApplyBodyDescription(turned);
    EXPECT_GT(g_boundsGiven, 0);
    g_boundsGiven = 0;
    object->ApplyBodyDescription(turned);
    EXPECT_EQ(g_boundsGiven, 0);
}
const RepeatCase kRepeatCases[] = {
    {"Box", kSimBodyBoxClassName},         {"Capsule", kSimBodyCapsuleClassName},
    {"Cone", kSimBodyConeClassName},       {"Cylinder", kSimBodyCylinderClassName},
    {"Sphere", kSimBodySphereClassName},
};
INSTANTIATE_TEST_SUITE_P(Classes, ObjectRepeatTest, ::testing::ValuesIn(kRepeatCases),
                         test_support::CaseNameFrom(&RepeatCase::name));

TEST_F(ObjectBodiesTest, DescriptionOfAnotherClassIsIgnored)
{
    CQSimulationObject* object = Sphere();
    ASSERT_NE(object->body, nullptr);
    CQEntityClass* box = Description(kSimBodyBoxClassName);
    ASSERT_NE(box, nullptr);
    spare_.push_back(box);
    Put(box, kSimBodyKeyMass, 50.0f);
    object->ApplyBodyDescription(box);
    EXPECT_FLOAT_EQ(object->body->shape->mass, 2.0f);
    EXPECT_EQ(int32_t(object->body->kind), kCollKindSphere);
}

TEST_F(ObjectBodiesTest, AppliedMassAndInertiaScaleReachTheBody)
{
    CQSimulationObject* object = Sphere();
    ASSERT_NE(object->body, nullptr);
    Matrix44 before;
    simActorGetInertia(object->body, &before, kSimFrameBody);
    CQEntityClass* heavier = Description(kSimBodySphereClassName);
    ASSERT_NE(heavier, nullptr);
    spare_.push_back(heavier);
    Put(heavier, kSimBodyKeySphere, 0.5f);
    Put(heavier, kSimBodyKeyMass, 4.0f);
    Put(heavier, kSimBodyKeyInertiaScale, 3.0f);
    object->ApplyBodyDescription(heavier);
    EXPECT_FLOAT_EQ(object->body->shape->mass, 4.0f);
    Matrix44 after;
    simActorGetInertia(object->body, &after, kSimFrameBody);
    // Twice the mass, three times the scale.
    EXPECT_NEAR(after.m[1][1], before.m[1][1] * 2.0f * 3.0f, 1e-4f);
    EXPECT_FLOAT_EQ(object->inertiaScale, 3.0f);
}

TEST_F(ObjectBodiesTest, PinBitHoldsADynamicBodyWithAJointOfTypeZero)
{
    CQEntityClass* d = Description(kSimBodySphereClassName);
    ASSERT_NE(d, nullptr);
    Put(d, kSimBodyKeyFlags, uint32_t(1u << 6));
    CQSimulationObject* object = Object(d);
    object->BuildPhysics();
    ASSERT_NE(object->body, nullptr);
    SimJoint* pin = object->pinJoint;
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->type, 0);
    EXPECT_EQ(pin->bodyA, object->body);
    EXPECT_EQ(pin->bodyB, nullptr) << "held to the world";
    EXPECT_NE(pin->flags & 0x2001u, 0u);
    // A ball joint (0xC0002 added, no friction) from the body's centre to the world point where
    // the body stood.
    EXPECT_EQ(pin->flags, 0x2001u | 0xC0002u | 0x4000000u);
    EXPECT_EQ(pin->pointMode, 0);
    EXPECT_EQ(pin->anchorA.x, 0.0f);
    EXPECT_EQ(pin->anchorA.y, 0.0f);
    EXPECT_EQ(pin->anchorA.z, 0.0f);
    EXPECT_EQ(pin->anchorB.x, object->body->position.x);
    EXPECT_EQ(pin->anchorB.y, object->body->position.y);
    EXPECT_EQ(pin->anchorB.z, object->body->position.z);
    EXPECT_EQ(pin->worldOffsetB.y, object->body->position.y) << "a world point without body B";
    EXPECT_EQ(pin->frameAxes[0].x, 1.0f);

    // The same description without the bit lets the body go.
    CQEntityClass* free = Description(kSimBodySphereClassName);
    ASSERT_NE(free, nullptr);
    spare_.push_back(free);
    object->ApplyBodyDescription(free);
    EXPECT_EQ(object->pinJoint, nullptr);
}

TEST_F(ObjectBodiesTest, PinJointGoesWithItsBody)
{
    CQEntityClass* d = Description(kSimBodySphereClassName);
    ASSERT_NE(d, nullptr);
    Put(d, kSimBodyKeyFlags, uint32_t(1u << 6));
    CQSimulationObject* object = Object(d);
    test_support::ScopedHeap heap(1 << 20);
    const uint32_t live = heap->blocksUsed;
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        object->BuildPhysics();
    }
    ASSERT_NE(object->pinJoint, nullptr);
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        object->DestroyPhysics();
    }
    EXPECT_EQ(object->pinJoint, nullptr);
    EXPECT_EQ(heap->blocksUsed, live);
    EXPECT_EQ(bkCheckHeap(heap.get()), 1);
}

TEST_F(ObjectBodiesTest, StaticBodyIsNeverPinned)
{
    CQEntityClass* d = Description(kSimBodySphereClassName);
    ASSERT_NE(d, nullptr);
    Put(d, kSimBodyKeyFlags, uint32_t(1u << 6));
    Put(d, kSimBodyKeyDynamic, uint8_t(0));
    CQSimulationObject* object = Object(d);
    object->BuildPhysics();
    ASSERT_NE(object->body, nullptr);
    EXPECT_EQ(object->pinJoint, nullptr);
}

// --- tearing down -----------------------------------------------------------------------------

TEST_F(ObjectBodiesTest, OneBlockBodyIsFreedOnceAndNothingIsLeft)
{
    test_support::ScopedHeap heap(1 << 20);
    const uint32_t live = heap->blocksUsed;
    CQSimulationObject* object = UnbuiltSphere();
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        object->BuildPhysics();
    }
    ASSERT_NE(object->body, nullptr);
    ASSERT_NE(object->body->flags & kBlockBody, 0u);
    EXPECT_GT(heap->blocksUsed, live);
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        object->DestroyPhysics();
    }
    EXPECT_EQ(object->body, nullptr);
    EXPECT_EQ(object->shapeA, nullptr);
    EXPECT_EQ(object->bodySlot, nullptr);
    EXPECT_EQ(heap->blocksUsed, live);
    EXPECT_EQ(bkCheckHeap(heap.get()), 1) << "no block freed twice";
    object->DestroyPhysics();  // a second tear-down finds nothing to free
    EXPECT_EQ(heap->blocksUsed, live);
}

TEST_F(ObjectBodiesTest, SeparateBodyAndShapeAreFreedToo)
{
    test_support::ScopedHeap heap(1 << 20);
    const uint32_t live = heap->blocksUsed;
    CQEntityClass* d = Description(kSimBodyBoxClassName);
    ASSERT_NE(d, nullptr);
    CQSimulationObject* object = Object(d);
    object->state |= kSimObjCompound;
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        object->BuildPhysics();
    }
    ASSERT_NE(object->body, nullptr);
    EXPECT_EQ(object->body->flags & kBlockBody, 0u);
    EXPECT_GT(heap->blocksUsed, live + 1) << "the body and its shape apart";
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        object->DestroyPhysics();
    }
    EXPECT_EQ(heap->blocksUsed, live);
}

TEST_F(ObjectBodiesTest, TearingDownTellsTheNodesBehavioursOnce)
{
    CQSimulationObject* object = Sphere();
    ASSERT_NE(object->body, nullptr);
    auto* watcher = new ReleaseCounter(object->node);
    ASSERT_EQ(object->node->AddBehaviour(watcher), 1);
    object->DestroyPhysics();
    object->DestroyPhysics();
    EXPECT_EQ(watcher->released, 1);
}

// --- second body and part bodies -------------------------------------------------------------

class ObjectPartsTest : public ObjectBodiesTest {
protected:
    ~ObjectPartsTest() override
    {
        // The records and the resource are the test's: the prop must not let them go.
        for (CQBehaviourProp* prop : props_) {
            for (int list = 0; list < 2; ++list) {
                prop->locators[list] = nullptr;
                prop->locatorCounts[list] = 0;
            }
            prop->collision[1] = nullptr;
        }
        if (second_ != nullptr)
            second_->Release();
    }
    // A turned node with a prop holding two records in list A, one in list B and a second mesh.
    CQSimulationObject* WithProp(CQEntityClass* description)
    {
        CQSimulationObject* object = Object(description, Vector3{10.0f, 0.0f, 0.0f, 1.0f});
        bQuatFromAxisAngle(&turn_, Vector3{0.0f, 1.0f, 0.0f, 0.0f}, kHalfPi);
        object->node->GetTransform(0)->SetRotation(turn_);
        auto* prop = new CQBehaviourProp(object->node);
        object->node->AddBehaviour(prop);
        props_.push_back(prop);
        second_ = new CQGenericResource(0, 0x5ec0d000u, kResourceTypeCollisionMesh);
        prop->collision[1] = second_;
        records_[0] = PropLocator{0x1, 0, 0, 0, {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
        bQuatFromAxisAngle(reinterpret_cast<Quaternion*>(records_[1].orientation), Vector3{1.0f, 0.0f, 0.0f, 0.0f},
                           kHalfPi);
        records_[1].position[0] = 0.0f;
        records_[1].position[1] = 2.0f;
        records_[1].position[2] = 3.0f;
        records_[1].position[3] = 1.0f;
        records_[2] = PropLocator{0x3, 0, 0, 0, {0.0f, 0.0f, -1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
        prop->locators[0] = &records_[0];
        prop->locatorCounts[0] = 2;
        prop->locators[1] = &records_[2];
        prop->locatorCounts[1] = 1;
        object->SetPropLink(prop);
        return object;
    }
    // Where a record's body belongs, by turning with quaternions rather than the node's matrix.
    Vector3 Expected(const PropLocator& record) const
    {
        Vector3 arm;
        bQuatRotateVector(&arm, turn_, Vector3{record.position[0], record.position[1], record.position[2], 0.0f});
        return Vector3{10.0f + arm.x, arm.y, arm.z, 1.0f};
    }
    void ExpectPlaced(SimActor* part, const PropLocator& record) const
    {
        ASSERT_NE(part, nullptr);
        Vector3 at;
        simActorGetPosition(part, &at, kSimRefShapeOrigin);
        const Vector3 want = Expected(record);
        EXPECT_NEAR(at.x, want.x, 1e-5f);
        EXPECT_NEAR(at.y, want.y, 1e-5f);
        EXPECT_NEAR(at.z, want.z, 1e-5f);
        // The record's turn first, then the node's.
        const Vector3 probe{0.3f, -0.4f, 1.2f, 0.0f};
        Vector3 once, twice, direct;
        bQuatRotateVector(&once, *reinterpret_cast<const Quaternion*>(record.orientation), probe);
        bQuatRotateVector(&twice, turn_, once);
        bQuatRotateVector(&direct, part->orientation, probe);
        EXPECT_NEAR(direct.x, twice.x, 1e-5f);
        EXPECT_NEAR(direct.y, twice.y, 1e-5f);
        EXPECT_NEAR(direct.z, twice.z, 1e-5f);
    }

    std::vector<CQBehaviourProp*> props_;
    CQGenericResource* second_ = nullptr;
    PropLocator records_[3] = {};
    Quaternion turn_{0.0f, 0.0f, 0.0f, 1.0f};
};

TEST_F(ObjectPartsTest, PartBodiesStandAtTheirRecordsThroughTheNode)
{
    CQEntityClass* d = Description(kSimBodySphereClassName);
    ASSERT_NE(d, nullptr);
    Put(d, kSimBodyKeyMaterial, int32_t(4));
    CQSimulationObject* object = WithProp(d);
    object->BuildPhysics();
    object->BuildSecondBody();
    object->BuildPartBodies();
    ASSERT_NE(object->body, nullptr);
    ASSERT_NE(object->bodyB, nullptr);
    EXPECT_EQ(object->bodyB->worldNode, object->node);
    EXPECT_EQ(object->bodyB->material, object->body->material);
    ASSERT_EQ(object->partCountA, 2);
    ASSERT_EQ(object->partCountB, 1);
    ExpectPlaced(object->partsA[0], records_[0]);
    ExpectPlaced(object->partsA[1], records_[1]);
    ExpectPlaced(object->partsB[0], records_[2]);
    EXPECT_EQ(object->partsA[1]->material, object->body->material);
    EXPECT_EQ(object->partsA[1]->worldNode, object->node);
    // Building again makes no second set.
    SimActor* first = object->partsA[0];
    object->BuildPartBodies();
    EXPECT_EQ(object->partsA[0], first);
}

TEST_F(ObjectPartsTest, PlacingFollowsTheNodeAndTearingDownEmptiesTheLists)
{
    CQEntityClass* d = Description(kSimBodySphereClassName);
    ASSERT_NE(d, nullptr);
    CQSimulationObject* object = WithProp(d);
    object->BuildPhysics();
    object->BuildPartBodies();
    ASSERT_EQ(object->partCountA, 2);
    // The node moves and turns the other way: the parts follow when placed.
    object->node->GetTransform(0)->SetPosition(Vector3{-4.0f, 1.0f, 0.0f, 1.0f});
    bQuatFromAxisAngle(&turn_, Vector3{0.0f, 1.0f, 0.0f, 0.0f}, -kHalfPi);
    object->node->GetTransform(0)->SetRotation(turn_);
    object->PlacePartBodies();
    Vector3 at;
    simActorGetPosition(object->partsB[0], &at, kSimRefShapeOrigin);
    Vector3 arm;
    bQuatRotateVector(&arm, turn_, Vector3{0.0f, 0.0f, -1.0f, 0.0f});
    EXPECT_NEAR(at.x, -4.0f + arm.x, 1e-5f);
    EXPECT_NEAR(at.y, 1.0f + arm.y, 1e-5f);
    EXPECT_NEAR(at.z, arm.z, 1e-5f);
    object->DestroyPhysics();
    EXPECT_EQ(object->partsA, nullptr);
    EXPECT_EQ(object->partsB, nullptr);
    EXPECT_EQ(object->partCountA, 0);
    EXPECT_EQ(object->partCountB, 0);
}

} // namespace
