// Shapes and copies of body objects: the compound of merged child objects with frames relative
// to the node, the centre folded into a cloned shape by kind, a clone built at its own node, and
// copied settings that give a body another kind's shape without writing past its record.

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <set>
#include <vector>

#include "engine/animation/actor.h"
#include "engine/animation/actor_instance.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/collision/mesh.h"
#include "engine/collision/mesh_resource.h"
#include "engine/collision/shape.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/objects/body_description.h"
#include "engine/objects/object_bodies.h"
#include "engine/objects/simulation_object.h"
#include "engine/physics/sim_body.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/heap_backend.h"
#include "../animation/actor_fixture.h"
#include "support/actor_data_writer.h"
#include "support/case_names.h"
#include "support/collision_mesh_writer.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/node_pools.h"
#include "support/test_world.h"

namespace {

template <class T>
void Put(CQEntityClass* instance, uint32_t key, const T& value)
{
    const int32_t at = EngineCatalogueFieldOffset(instance->typeHash, key, kNativePointerWidth);
    ASSERT_GE(at, 0);
    std::memcpy(instance->Attributes() + at, &value, sizeof value);
}

class ObjectShapesTest : public ::testing::Test {
protected:
    ObjectShapesTest() : fixture_(64)
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    }
    ~ObjectShapesTest() override
    {
        for (auto it = objects_.rbegin(); it != objects_.rend(); ++it)
            delete *it;
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
            (*it)->SimulationObject() = nullptr;
            (*it)->Release();
        }
        ClearTypeModules();
    }

    CQWorldNode* Node(const Vector3& position, CQWorldNode* parent = nullptr)
    {
        CQWorldNode* node = test_support::AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        auto* transform = new Transform(0);
        transform->SetPosition(position);
        node->SetTransform(transform, 0);
        transform->Release(0);
        if (parent != nullptr)
            node->Reparent(parent, nullptr, 0, sector_);
        nodes_.push_back(node);
        return node;
    }
    CQSimulationObject* Object(CQWorldNode* node)
    {
        auto* object = new CQSimulationObject(node);
        node->SimulationObject() = object;
        objects_.push_back(object);
        return object;
    }
    // A body object built from a description of the class, the values set by `fill`.
    template <class Fill>
    CQSimulationObject* Built(const char* className, const Vector3& position, Fill fill, uint32_t state = 0)
    {
        CQSimulationObject* object = Object(Node(position));
        object->description = CreateEntityClassInstance(FindTypeDescriptor(HashName(className), nullptr), nullptr, 1,
                                                        nullptr);
        EXPECT_NE(object->description, nullptr);
        fill(object->description);
        object->state |= state;
        object->BuildPhysics();
        return object;
    }
    // A merged child's shape: a sphere of radius 0.25 about the child node's origin.
    static CollShape* ChildShape()
    {
        CollSphere sphere{{0.0f, 0.0f, 0.0f, 1.0f}, 0.25f};
        return collShapeSetup(nullptr, kCollKindSphere, &sphere, 1.0f, nullptr,
                              kCollShapeOwnsData | kCollShapeCopiedData, nullptr);
    }
    CQSimulationObject* MergedChild(CQWorldNode* parent, const Vector3& position, uint32_t state)
    {
        CQSimulationObject* child = Object(Node(position, parent));
        child->state |= state;
        if (state & kSimObjMerged)
            child->shapeA = ChildShape();
        return child;
    }

    test_support::ScopedNodePools pools_;
    test_support::OwnBehaviourTable table_;
    test_support::BehaviourFixture fixture_;
    test_support::TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<CQSimulationObject*> objects_;
};

const auto kSphere = [](CQEntityClass* d) {
    Put(d, kSimBodyKeySphere, 0.5f);
    Put(d, kSimBodyKeyMass, 2.0f);
};

// --- compound --------------------------------------------------------------------------------

TEST_F(ObjectShapesTest, MergedChildrenJoinTheCompoundAtFramesRelativeToTheNode)
{
    CQSimulationObject* parent = Built(kSimBodySphereClassName, Vector3{10.0f, 0.0f, 0.0f, 1.0f}, kSphere,
                                       kSimObjCompound);
    ASSERT_NE(parent->body, nullptr);
    CQWorldNode* node = parent->node;
    CQSimulationObject* a = MergedChild(node, Vector3{12.0f, 0.0f, 0.0f, 1.0f}, kSimObjMerged);
    CQSimulationObject* b = MergedChild(node, Vector3{10.0f, 3.0f, 0.0f, 1.0f}, kSimObjMerged);
    CQSimulationObject* c = MergedChild(node, Vector3{10.0f, 0.0f, -4.0f, 1.0f}, kSimObjMerged);
    // A child that merges its own children keeps them: its merged child is not taken.
    CQSimulationObject* own = MergedChild(node, Vector3{20.0f, 0.0f, 0.0f, 1.0f}, kSimObjCompound);
    CQSimulationObject* grandchild = MergedChild(own->node, Vector3{21.0f, 0.0f, 0.0f, 1.0f}, kSimObjMerged);

    parent->FinishBody();
    CollShape* compound = parent->body->shape;
    ASSERT_NE(compound, nullptr);
    ASSERT_EQ(compound->kind, kCollKindCompound);
    EXPECT_EQ(parent->shapeA, compound);
    EXPECT_EQ(collShapeChildCount(compound), 4);
    EXPECT_EQ(collShapeChildCapacity(compound), 4);
    EXPECT_NE(compound->flags & kCollShapeOwnsChildren, 0u);
    EXPECT_EQ(a->shapeA, nullptr);
    EXPECT_EQ(b->shapeA, nullptr);
    EXPECT_EQ(c->shapeA, nullptr);
    EXPECT_NE(grandchild->shapeA, nullptr) << "the subtree of a merging child is left alone";

    // Frames relative to the parent's own shape: the children's places less the node's.
    const auto* frames = static_cast<const CollChildFrame*>(compound->data);
    std::set<std::vector<float>> seen;
    for (int i = 1; i < 4; ++i)
        seen.insert({frames[i].offset.x - frames[0].offset.x, frames[i].offset.y - frames[0].offset.y,
                     frames[i].offset.z - frames[0].offset.z});
    const std::set<std::vector<float>> expected = {{2.0f, 0.0f, 0.0f}, {0.0f, 3.0f, 0.0f}, {0.0f, 0.0f, -4.0f}};
    EXPECT_EQ(seen, expected);
    // The compound weighs the parent's 2 and the three children's 1 each.
    EXPECT_FLOAT_EQ(compound->mass, 5.0f);
    collShapeRelease(grandchild->shapeA);
    grandchild->shapeA = nullptr;
}

TEST_F(ObjectShapesTest, AtMostThirtyTwoChildrenAreMerged)
{
    CQSimulationObject* parent = Built(kSimBodySphereClassName, Vector3{0.0f, 0.0f, 0.0f, 1.0f}, kSphere,
                                       kSimObjCompound);
    ASSERT_NE(parent->body, nullptr);
    std::vector<CQSimulationObject*> children;
    for (int i = 0; i < 34; ++i)
        children.push_back(MergedChild(parent->node, Vector3{float(i), 1.0f, 0.0f, 1.0f}, kSimObjMerged));
    parent->FinishBody();
    ASSERT_EQ(parent->body->shape->kind, kCollKindCompound);
    EXPECT_EQ(collShapeChildCount(parent->body->shape), 33);
    int left = 0;
    for (CQSimulationObject* child : children) {
        if (child->shapeA != nullptr) {
            ++left;
            collShapeRelease(child->shapeA);
            child->shapeA = nullptr;
        }
    }
    EXPECT_EQ(left, 2);
}

TEST_F(ObjectShapesTest, FinishingPutsABodyThatStartsAsleepToSleep)
{
    CQSimulationObject* object = Built(kSimBodySphereClassName, Vector3{0.0f, 0.0f, 0.0f, 1.0f}, [](CQEntityClass* d) {
        Put(d, kSimBodyKeyFlags, uint32_t(1));
    });
    ASSERT_NE(object->body, nullptr);
    object->FinishBody();
    EXPECT_NE(object->body->state & kSimStateAsleep, 0u);
}

// --- clone folds ------------------------------------------------------------------------------

struct FoldCase {
    const char* name;
    int32_t kind;
    float record[12];
    Vector3 expectedFirst;  // the record's first vector afterwards
    Vector3 expectedSecond; // an axis-aligned box's second corner
};
void PrintTo(const FoldCase& c, std::ostream* os)
{
    *os << c.name;
}
class CloneFoldTest : public ::testing::TestWithParam<FoldCase> {};

// The centre c = (0, 2, 0); cylinders, capsules and cones are 10 long.
TEST_P(CloneFoldTest, CentreIsFoldedIntoTheCopyByKind)
{
    const FoldCase& c = GetParam();
    alignas(16) float record[12];
    std::memcpy(record, c.record, sizeof record);
    simObjectFoldCentre(c.kind, Vector3{0.0f, 2.0f, 0.0f, 1.0f}, record);
    EXPECT_FLOAT_EQ(record[0], c.expectedFirst.x);
    EXPECT_FLOAT_EQ(record[1], c.expectedFirst.y);
    EXPECT_FLOAT_EQ(record[2], c.expectedFirst.z);
    if (c.kind == kCollKindAABox) {
        EXPECT_FLOAT_EQ(record[4], c.expectedSecond.x);
        EXPECT_FLOAT_EQ(record[5], c.expectedSecond.y);
        EXPECT_FLOAT_EQ(record[6], c.expectedSecond.z);
    }
}
// Upright records: base (0, -5, 0), radius 1, length 10. Framed ones: base, rotation, radius 1,
// length 10.
const FoldCase kFoldCases[] = {
    {"Cylinder6", kCollKindCylinder, {0, -5, 0, 1, 1, 10}, {0, -3, 0, 1}, {}},
    {"Cylinder7", kCollKindCylinderFrame, {0, -5, 0, 1, 0, 0, 0, 1, 1, 10}, {0, -3, 0, 1}, {}},
    {"Capsule11", kCollKindCapsule, {0, -5, 0, 1, 1, 10}, {0, -3, 0, 1}, {}},
    {"Capsule12", kCollKindCapsuleFrame, {0, -5, 0, 1, 0, 0, 0, 1, 1, 10}, {0, -3, 0, 1}, {}},
    {"Cone15", kCollKindCone, {0, -5, 0, 1, 1, 10}, {0, -3, 0, 1}, {}},
    {"Cone16", kCollKindConeFrame, {0, -5, 0, 1, 0, 0, 0, 1, 1, 10}, {0, -3, 0, 1}, {}},
    {"AABox8MovesBothCorners", kCollKindAABox, {-1, -1, -1, 1, 1, 1, 1, 1}, {-1, 1, -1, 1}, {1, 3, 1, 1}},
    {"OrientedBox9CentreBecomesC", kCollKindOrientedBox, {7, 7, 7, 1}, {0, 2, 0, 1}, {}},
    {"Sphere10CentreBecomesC", kCollKindSphere, {7, 7, 7, 1, 0.5f}, {0, 2, 0, 1}, {}},
    {"PlaneUnchanged", kCollKindPlane, {0, 1, 0, 4}, {0, 1, 0, 4}, {}},
};
INSTANTIATE_TEST_SUITE_P(Kinds, CloneFoldTest, ::testing::ValuesIn(kFoldCases),
                         test_support::CaseNameFrom(&FoldCase::name));

// --- cloning ----------------------------------------------------------------------------------

TEST_F(ObjectShapesTest, ClonedCapsuleKeepsItsSolidAtTheCloneNode)
{
    // A capsule of kind 11, length 10, its centre 2 above the body's origin: base (0, -3, 0).
    CQSimulationObject* source = Object(Node(Vector3{0.0f, 0.0f, 0.0f, 1.0f}));
    CollCapsule capsule{{0.0f, -3.0f, 0.0f, 1.0f}, 1.0f, 10.0f};
    CollShape* shape = collShapeSetup(nullptr, kCollKindCapsule, &capsule, 4.0f, nullptr,
                                      kCollShapeOwnsData | kCollShapeCopiedData, nullptr);
    ASSERT_NE(shape, nullptr);
    ASSERT_FLOAT_EQ(shape->centreOfMass.y, 2.0f);
    const Vector3 origin{0.0f, 0.0f, 0.0f, 1.0f};
    source->body = simCreateActor(nullptr, shape, &origin, nullptr, kSimActorDynamic | kSimActorOwnsShape, 5,
                                  nullptr, nullptr);
    ASSERT_NE(source->body, nullptr);
    source->shapeA = shape;
    source->bodySlot = &source->body;
    source->collisionWordsA[0] = 0x00050000;
    source->state |= kSimObjFrozen;

    CQSimulationObject* target = Object(Node(Vector3{5.0f, 0.0f, 0.0f, 1.0f}));
    SimActor* made = source->CloneInto(target, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(target->body, made);
    EXPECT_EQ(target->bodySlot, &target->body);
    EXPECT_EQ(made->worldNode, target->node);
    EXPECT_EQ(made->material, 5u);
    EXPECT_NE(target->state & kSimObjFrozen, 0u);
    ASSERT_EQ(int32_t(made->kind), kCollKindCapsule);
    const auto* copy = static_cast<const CollCapsule*>(made->shape->data);
    EXPECT_FLOAT_EQ(made->shape->centreOfMass.y, 2.0f);
    EXPECT_FLOAT_EQ(copy->base.y + made->shape->centreOfMass.y, -3.0f) << "the base the clone was set up with";
    EXPECT_FLOAT_EQ(made->shape->mass, 4.0f);
    Vector3 at;
    simActorGetPosition(made, &at, kSimRefShapeOrigin);
    EXPECT_FLOAT_EQ(at.x, 5.0f);
}

TEST_F(ObjectShapesTest, CloneOfAOneBlockBodyIsOneBlockAndFreedOnce)
{
    CQSimulationObject* source = Built(kSimBodySphereClassName, Vector3{0.0f, 0.0f, 0.0f, 1.0f}, kSphere);
    ASSERT_NE(source->body, nullptr);
    ASSERT_NE(source->body->flags & kSimActorPreLaid, 0u);
    // Only the body is counted here: the description's copy is not made.
    source->description->Release();
    source->description = nullptr;
    CQSimulationObject* target = Object(Node(Vector3{1.0f, 0.0f, 0.0f, 1.0f}));
    test_support::ScopedHeap heap(1 << 20);
    const uint32_t live = heap->blocksUsed;
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        ASSERT_NE(source->CloneInto(target, nullptr), nullptr);
    }
    EXPECT_NE(target->body->flags & kSimActorPreLaid, 0u);
    EXPECT_FLOAT_EQ(static_cast<const CollSphere*>(target->body->shape->data)->radius, 0.5f);
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        target->DestroyPhysics();
    }
    EXPECT_EQ(heap->blocksUsed, live);
    EXPECT_EQ(bkCheckHeap(heap.get()), 1);
}

// --- copying settings -------------------------------------------------------------------------

TEST_F(ObjectShapesTest, CopyingALargerKindGivesANewShapeWithMassAndPlaceKept)
{
    // A one-block sphere (32-byte record) takes the settings of a box (48 bytes).
    CQSimulationObject* sphere = Built(kSimBodySphereClassName, Vector3{1.0f, 2.0f, 3.0f, 1.0f}, kSphere);
    CQSimulationObject* box = Built(kSimBodyBoxClassName, Vector3{0.0f, 0.0f, 0.0f, 1.0f}, [](CQEntityClass* d) {
        struct {
            float size[3];
            uint32_t word;
            int32_t pivot, axis;
        } value{{2.0f, 4.0f, 6.0f}, 0, 0, 0};
        Put(d, kSimBodyKeyBox, value);
        Put(d, kSimBodyKeyMass, 6.0f);
    });
    ASSERT_NE(sphere->body, nullptr);
    ASSERT_NE(box->body, nullptr);
    CollShape* blockShape = sphere->body->shape;
    test_support::ScopedHeap heap(1 << 20);
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        sphere->CopySettings(box);
    }
    SimActor* body = sphere->body;
    ASSERT_EQ(int32_t(body->kind), kCollKindOrientedBox);
    EXPECT_NE(body->shape, blockShape) << "the block's record has no room for a box";
    EXPECT_EQ(sphere->shapeA, body->shape);
    const auto* half = &static_cast<const CollOrientedBox*>(body->shape->data)->halfExtents;
    EXPECT_FLOAT_EQ(half->x, 1.0f);
    EXPECT_FLOAT_EQ(half->y, 2.0f);
    EXPECT_FLOAT_EQ(half->z, 3.0f);
    EXPECT_FLOAT_EQ(body->shape->mass, 6.0f);
    Vector3 at;
    simActorGetPosition(body, &at, kSimRefShapeOrigin);
    EXPECT_FLOAT_EQ(at.x, 1.0f);
    EXPECT_FLOAT_EQ(at.y, 2.0f);
    EXPECT_FLOAT_EQ(at.z, 3.0f);
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        sphere->DestroyPhysics();
    }
    EXPECT_EQ(bkCheckHeap(heap.get()), 1);
    EXPECT_EQ(heap->blocksUsed, 0u) << "the new shape and its placed copy go with the body";
}

TEST_F(ObjectShapesTest, CopyingASmallerKindWritesInPlace)
{
    CQSimulationObject* box = Built(kSimBodyBoxClassName, Vector3{0.0f, 0.0f, 0.0f, 1.0f}, [](CQEntityClass*) {});
    CQSimulationObject* sphere = Built(kSimBodySphereClassName, Vector3{0.0f, 0.0f, 0.0f, 1.0f}, kSphere);
    ASSERT_NE(box->body, nullptr);
    CollShape* own = box->body->shape;
    box->CopySettings(sphere);
    ASSERT_EQ(int32_t(box->body->kind), kCollKindSphere);
    EXPECT_EQ(box->body->shape, own);
    EXPECT_FLOAT_EQ(static_cast<const CollSphere*>(own->data)->radius, 0.5f);
    EXPECT_FLOAT_EQ(own->mass, 2.0f);
}

TEST_F(ObjectShapesTest, CopyingTakesTheUpperCollisionBitsAndKeepsOwnLowBits)
{
    CQSimulationObject* a = Built(kSimBodySphereClassName, Vector3{0.0f, 0.0f, 0.0f, 1.0f}, kSphere);
    CQSimulationObject* b = Built(kSimBodySphereClassName, Vector3{0.0f, 0.0f, 0.0f, 1.0f}, kSphere);
    a->collisionWordsA[0] = 0x1111AAAA;
    a->collisionWordsA[1] = 0x00000005;
    b->collisionWordsA[0] = 0x22220000;
    b->collisionWordsA[1] = 0x80000002;
    a->CopySettings(b);
    EXPECT_EQ(a->collisionWordsA[0], 0x2222AAAAu);
    // Upper 18 bits from b; of the low 14 only a's own set bits (0x5) are written, and b has
    // neither of them.
    EXPECT_EQ(a->collisionWordsA[1], 0x80000000u);
}

// --- mesh shapes ------------------------------------------------------------------------------

TEST_F(ObjectShapesTest, MeshShapesAreNotRebuiltOverARealShape)
{
    CQSimulationObject* object = Built(kSimBodySphereClassName, Vector3{0.0f, 0.0f, 0.0f, 1.0f}, kSphere);
    ASSERT_NE(object->body, nullptr);
    CollShape* before = object->body->shape;
    int marker = 0;
    EXPECT_EQ(object->BuildMeshShapes(&marker), 0);
    EXPECT_EQ(object->body->shape, before);
    object->RevertMeshShape(object->body, nullptr);  // not a mesh: left alone
    EXPECT_EQ(object->body->shape, before);
}

// A mesh resource held by the test: the writer's mesh read into a resource record, as a loaded
// package holds it, and a handle on it as a prop holds its collision mesh.
class HeldMesh {
public:
    HeldMesh()
        : HeldMesh(test_support::MakeTriangleMesh({{0, 0, 0, 1}, {4, 0, 0, 1}, {4, 0, 4, 1}, {0, 0, 4, 1}},
                                                  {{0, 2, 1}, {0, 3, 2}}))
    {
    }
    explicit HeldMesh(const test_support::CollisionMeshDesc& desc)
    {
        bytes_ = test_support::WriteCollisionMesh(desc);
        std::memset(&record_, 0, sizeof record_);
        record_.tag = kCollMeshResourceTag;
        record_.view = collMeshRead(bytes_.data(), bytes_.size(), 0, nullptr);
        handle_ = new CQGenericResource(0, 0xa1b2c3d4u, kResourceTypeCollisionMesh);
        handle_->data = &record_.header;
    }
    ~HeldMesh()
    {
        handle_->data = nullptr;
        handle_->Release();
        if (record_.view != nullptr)
            collMeshRelease(record_.view);
    }
    HeldMesh(const HeldMesh&) = delete;
    HeldMesh& operator=(const HeldMesh&) = delete;
    bool Read() const { return record_.view != nullptr; }
    CollMesh* View() const { return record_.view; }
    CQGenericResource* Handle() const { return handle_; }

private:
    std::vector<uint8_t> bytes_;
    CollMeshResource record_;
    CQGenericResource* handle_ = nullptr;
};

TEST_F(ObjectShapesTest, MeshShapeComesAndGoesWithItsModelKeepingMassAndPlace)
{
    HeldMesh mesh;
    ASSERT_TRUE(mesh.Read());
    CQSimulationObject* object = Built(kSimBodyMeshClassName, Vector3{3.0f, 1.0f, -2.0f, 1.0f}, [](CQEntityClass* d) {
        Put(d, kSimBodyKeyMass, 7.0f);
    });
    ASSERT_NE(object->body, nullptr);
    ASSERT_EQ(int32_t(object->body->kind), kCollKindNone);
    auto* prop = new CQBehaviourProp(object->node);
    object->node->AddBehaviour(prop);
    prop->collision[0] = mesh.Handle();
    object->SetPropLink(prop);
    Vector3 before;
    simActorGetPosition(object->body, &before, kSimRefShapeOrigin);

    int build = 1;
    EXPECT_EQ(object->BuildMeshShapes(&build), 1);
    SimActor* body = object->body;
    ASSERT_EQ(int32_t(body->kind), kCollKindMesh);
    EXPECT_EQ(object->shapeA, body->shape);
    EXPECT_FLOAT_EQ(body->shape->mass, 7.0f);
    EXPECT_EQ(object->BuildMeshShapes(&build), 0) << "a real shape is not built again";

    CollShape* placeholder = nullptr;
    object->RevertMeshShape(body, &placeholder);
    ASSERT_EQ(int32_t(body->kind), kCollKindNone);
    EXPECT_EQ(placeholder, body->shape);
    EXPECT_FLOAT_EQ(body->shape->mass, 7.0f);
    Vector3 at;
    simActorGetPosition(body, &at, kSimRefShapeOrigin);
    EXPECT_FLOAT_EQ(at.x, before.x);
    EXPECT_FLOAT_EQ(at.y, before.y);
    EXPECT_FLOAT_EQ(at.z, before.z);

    object->shapeA = placeholder;
    EXPECT_EQ(object->BuildMeshShapes(&build), 1);
    EXPECT_EQ(int32_t(body->kind), kCollKindMesh);
    simActorGetPosition(body, &at, kSimRefShapeOrigin);
    EXPECT_FLOAT_EQ(at.x, before.x);
    EXPECT_FLOAT_EQ(at.z, before.z);
    object->DestroyPhysics();  // before the mesh goes
    prop->collision[0] = nullptr;
}

// The first mesh of an animated model follows its actor: for a SimBodyAnimMesh object whose
// model has an actor, the mesh shape's parts are bound to the actor's nodes (the mesh takes the
// actor's box); a SimBodyMesh object's mesh stays unbound.
TEST_F(ObjectShapesTest, AnAnimatedModelsMeshShapeIsBoundToItsActor)
{
    animation_test::FixedActorData data(test_support::ChainActorDesc(2, 2));
    ASSERT_NE(data.get(), nullptr);
    Actor* actor = bCreateActor(nullptr, data.get(), 1, 0, 0, 0);
    ASSERT_NE(actor, nullptr);
    actor->boundsMin = {-1, -2, -3, 1};
    actor->boundsMax = {4, 5, 6, 1};
    test_support::CollisionMeshDesc parts;
    parts.form = kCollMeshParts;
    parts.boxFromVertices = false;
    test_support::CollisionMeshDesc part = test_support::MakeTriangleMesh(
        {{0, 0, 0, 1}, {0, 0, 1, 1}, {1, 0, 1, 1}}, {{0, 1, 2}});
    part.form = kCollMeshTree;
    parts.parts = {part};
    for (const char* className : {kSimBodyAnimMeshClassName, kSimBodyMeshClassName}) {
        SCOPED_TRACE(className);
        const bool animated = std::strcmp(className, kSimBodyAnimMeshClassName) == 0;
        HeldMesh mesh(parts);
        ASSERT_TRUE(mesh.Read());
        CQSimulationObject* object = Built(className, Vector3{0.0f, 0.0f, 0.0f, 1.0f}, [](CQEntityClass* d) {
            Put(d, kSimBodyKeyMass, 3.0f);
        });
        ASSERT_NE(object->body, nullptr);
        auto* prop = new CQBehaviourProp(object->node);
        object->node->AddBehaviour(prop);
        prop->collision[0] = mesh.Handle();
        prop->model = new CQActorInstance(0, "bound.model", 1, 0, 0);
        prop->model->actor = reinterpret_cast<bActor*>(actor);
        object->SetPropLink(prop);

        int build = 1;
        EXPECT_EQ(object->BuildMeshShapes(&build), 1);
        ASSERT_EQ(int32_t(object->body->kind), kCollKindMesh);
        const CollMesh* view = mesh.View();
        ASSERT_NE(view->firstPart, nullptr);
        if (animated) {
            EXPECT_EQ(view->actor, actor);
            EXPECT_EQ(view->firstPart->actor, &actor->nodes[0]) << "the part follows the actor's first node";
            EXPECT_EQ(view->boxMax[1], 5.0f);
            EXPECT_GT(object->body->shape->radius, 0.0f);
        } else {
            EXPECT_EQ(view->actor, nullptr);
            EXPECT_EQ(view->firstPart->actor, nullptr);
        }
        object->DestroyPhysics();  // before the mesh goes
        prop->collision[0] = nullptr;
        prop->model->actor = nullptr;
        prop->model->Release();
        prop->model = nullptr;
    }
    bDeleteActor(actor);
}

} // namespace
