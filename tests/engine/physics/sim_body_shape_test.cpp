#include "engine/physics/sim_body.h"

#include "engine/collision/collision_node.h"
#include "engine/collision/mesh.h"
#include "engine/collision/mesh_resource.h"
#include "engine/physics/collision/collision_node_calls.h"

#include "support/case_names.h"
#include "support/collision_mesh_writer.h"
#include "support/contact_probe.h"
#include "support/maths_compare.h"
#include "support/mesh_queries.h"
#include "support/sim_bodies.h"
#include "support/sim_test_world.h"
#include "support/sim_world_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace {

using test_support::BodyTest;
using test_support::Near3;
using test_support::NodeCall;
using test_support::NodeCallRecorder;
using test_support::P;
using test_support::SimTestWorld;

class SimBodyShape : public BodyTest {
protected:
    // A solid of the kind about the origin, about one unit across, of mass 1.
    CollShape* Solid(int32_t kind)
    {
        switch (kind) {
        case kCollKindCylinder:
        case kCollKindCapsule:
        case kCollKindCone: {
            CollCylinder upright{};
            upright.base = P(0, -0.5f, 0);
            upright.radius = 0.5f;
            upright.height = 1.0f;
            return Shape(kind, &upright, 1.0f);
        }
        case kCollKindCylinderFrame:
        case kCollKindCapsuleFrame:
        case kCollKindConeFrame: {
            CollCylinderFrame framed{};
            framed.position = P(0, -0.5f, 0);
            framed.orientation = test_support::kQuatIdentity;
            framed.radius = 0.5f;
            framed.height = 1.0f;
            return Shape(kind, &framed, 1.0f);
        }
        case kCollKindAABox: {
            CollAABox box{};
            box.min = P(-0.5f, -0.5f, -0.5f);
            box.max = P(0.5f, 0.5f, 0.5f);
            return Shape(kind, &box, 1.0f);
        }
        case kCollKindOrientedBox:
            return Box(0.5f, 0.5f, 0.5f, 1.0f);
        default:
            return Sphere(0.5f, 1.0f);
        }
    }
    uint16_t Slot(const SimActor* body) { return collHandleSlot(body->node.handle); }
};

struct TurnCase {
    const char* name;
    int32_t kind;
    bool neverTurns;
};
void PrintTo(const TurnCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBodyShapeTurns : public SimBodyShape, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(SimBodyShapeTurns, UprightShapesWithoutAFrameStopTheBodyTurning)
{
    const TurnCase& c = GetParam();
    CollShape* shape = Solid(c.kind);
    ASSERT_NE(shape, nullptr);
    SimActor* body = Body(shape, kSimActorDynamic, P(1, 2, 3));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ((body->flags & kSimActorNoRotation) != 0, c.neverTurns);
    EXPECT_EQ(body->kind, uint32_t(c.kind));
    EXPECT_NE(body->flags & kSimActorTightBounds, 0u);
    EXPECT_NE(body->flags & kSimActorNotTreeMesh, 0u);
    EXPECT_EQ(shape->useCount, 1);
    EXPECT_EQ(BodyTest::NodeWord(body, 0) & 0xCu, 0x8u) << "a body with a shape that is not a mesh";
    EXPECT_EQ(body->node.block->radius[Slot(body)], shape->radius);
    EXPECT_EQ(collNodeGetBox({body->node.handle, body->node.block}), reinterpret_cast<CollAABox*>(body));
    EXPECT_LE(body->boundsMin.x, 1.0f - 0.5f + 1e-5f);
    EXPECT_GE(body->boundsMax.y, 2.0f + 0.5f - 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimBodyShapeTurns,
                         ::testing::Values(TurnCase{"Cylinder", kCollKindCylinder, true},
                                           TurnCase{"AxisAlignedBox", kCollKindAABox, true},
                                           TurnCase{"Capsule", kCollKindCapsule, true},
                                           TurnCase{"Cone", kCollKindCone, true},
                                           TurnCase{"Sphere", kCollKindSphere, false},
                                           TurnCase{"OrientedBox", kCollKindOrientedBox, false},
                                           TurnCase{"CylinderFrame", kCollKindCylinderFrame, false},
                                           TurnCase{"CapsuleFrame", kCollKindCapsuleFrame, false},
                                           TurnCase{"ConeFrame", kCollKindConeFrame, false}),
                         test_support::CaseNameFrom(&TurnCase::name));

TEST_F(SimBodyShape, APlaneBoundsEverythingWithoutABox)
{
    CollPlane plane{};
    plane.normal[1] = 1.0f;
    plane.d = 2.0f;
    CollShape* shape = Shape(kCollKindPlane, &plane, 0.0f);
    SimActor* body = Body(shape, 0);
    EXPECT_EQ(body->flags & kSimActorTightBounds, 0u);
    EXPECT_EQ(body->node.block->radius[Slot(body)], 1e18f);
    const collNodeRef node = {body->node.handle, body->node.block};
    EXPECT_EQ(collNodeGetBox(node), nullptr);
    EXPECT_EQ(collNodeGetShapeData(node), body->placedShape);
    ASSERT_NE(body->placedShape, nullptr);
    EXPECT_NE(body->placedShape, shape->data) << "a plane is placed into a copy";
}

TEST_F(SimBodyShape, MassDecidesBetweenStaticAndDynamic)
{
    CollShape* massless = Sphere(0.5f, 0.0f);
    SimActor* body = Body(massless, kSimActorDynamic);
    EXPECT_EQ(body->flags & kSimActorDynamic, 0u) << "nothing to move";
    EXPECT_EQ(BodyTest::NodeKind(body) & 0x1u, 0u);

    CollShape* heavy = Sphere(0.5f, 3.0f);
    ASSERT_NE(heavy->inverseMass, 0.0f);
    SimActor* still = Body(heavy, 0);
    EXPECT_EQ(heavy->inverseMass, 0.0f);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(heavy->inverseInertia.m[i][j], 0.0f);
            EXPECT_EQ(still->worldInverseInertia.m[i][j], 0.0f);
        }
    EXPECT_EQ(heavy->mass, 3.0f) << "the mass itself stays";
}

TEST_F(SimBodyShape, ATriangleListIsSharedNotCopied)
{
    CollTriangle triangles[2] = {};
    triangles[0].vertex[1] = P(1, 0, 0);
    triangles[0].vertex[2] = P(0, 0, 1);
    triangles[1].vertex[1] = P(0, 1, 0);
    triangles[1].vertex[2] = P(1, 0, 0);
    CollTriList list{};
    list.count = 2;
    list.triangles = triangles;
    CollShape* shape = Shape(kCollKindTriList, &list, 0.0f);
    SimActor* body = Body(shape, 0, P(5, 0, 0));
    EXPECT_EQ(body->placedShape, shape->data);
    CollShape* out = nullptr;
    simActorReleaseShape(body, &out);
    EXPECT_EQ(out, shape);
    EXPECT_EQ(static_cast<const CollTriList*>(shape->data)->count, 2) << "the shape's record is untouched";
    EXPECT_EQ(static_cast<const CollTriList*>(shape->data)->triangles, triangles);
}

TEST_F(SimBodyShape, WithoutTightBoundsTheWorldBoxIsTheBoundingCube)
{
    // A flat triangle: its own box has no depth in z, the bounding cube has.
    CollTriangle triangle{};
    triangle.vertex[0] = P(-1, 0, 0);
    triangle.vertex[1] = P(1, 0, 0);
    triangle.vertex[2] = P(0, 3, 0);
    triangle.normal = {0.0f, 0.0f, 1.0f, 0.0f};
    SimActor* body = Body(Shape(kCollKindTriangle, &triangle, 0.0f), 0, P(0, 0, 0));
    const float r = body->shape->radius;
    ASSERT_GT(r, 1.0f);
    EXPECT_NEAR(body->boundsMin.z, 0.0f, 1e-3f) << "tight: the triangle's own extent";
    EXPECT_NEAR(body->boundsMax.z, 0.0f, 1e-3f);
    simActorSetFlags(body, kSimActorTightBounds, 0);
    simActorUpdateShape(body, nullptr, nullptr, 0);
    const Vector3& c = body->position;
    EXPECT_TRUE(Near3(body->boundsMin, P(c.x - r, c.y - r, c.z - r), 1e-5f));
    EXPECT_TRUE(Near3(body->boundsMax, P(c.x + r, c.y + r, c.z + r), 1e-5f));
}

TEST_F(SimBodyShape, AnOwnedShapeIsReleasedWithTheBindingUnlessHandedOut)
{
    for (bool handOut : {false, true}) {
        CollSphere sphere{};
        sphere.radius = 0.5f;
        sphere.centre = P(0, 0, 0);
        CollShape storage{};
        CollShape* shape = collShapeSetup(&storage, kCollKindSphere, &sphere, 1.0f, nullptr, 0, nullptr);
        ASSERT_EQ(shape, &storage);
        SimActor* body = Body(shape, kSimActorDynamic | kSimActorOwnsShape, P(1, 0, 0));
        const Vector3 origin = P(1, 0, 0);
        CollShape* out = nullptr;
        simActorReleaseShape(body, handOut ? &out : nullptr);
        EXPECT_EQ(out, handOut ? shape : nullptr);
        EXPECT_EQ((storage.flags & kCollShapeReleased) != 0, !handOut);
        EXPECT_EQ(body->shape, nullptr);
        EXPECT_EQ(body->kind, uint32_t(kCollKindNone));
        EXPECT_EQ(body->placedShape, nullptr);
        EXPECT_TRUE(Near3(body->position, origin, 1e-6f)) << "the body keeps the shape frame's origin";
        Destroy(body);
    }
}

TEST_F(SimBodyShape, BindingInAWorldInsertsTheNodeAndRefitsAParentWithABox)
{
    NodeCallRecorder nodes;
    SimTestWorld w;
    SimActor* body = Body(nullptr, kSimActorDynamic);
    CollShape* own = nullptr;
    simActorReleaseShape(body, &own);
    ASSERT_EQ(own, reinterpret_cast<CollShape*>(body + 1));
    simActorSetFlags(body, kSimActorDynamic, kSimActorDynamic);
    w.Add(body);
    collNodeRef parent = kCollNullNode;
    CollAABox parentBox{};
    ASSERT_EQ(collGetNodeCalls().init(&parent, 0, nullptr, &parentBox, 0, "parent", 0), 1);
    body->node.block->parent[Slot(body)] = parent;
    body->node.block->kindFlags[Slot(body)] |= 0x2000;
    nodes.calls.clear();
    simActorSetShape(body, Sphere(0.5f, 1.0f), P(0, 1, 0));
    EXPECT_EQ(nodes.Count(NodeCall::Insert, 1), 1);
    EXPECT_EQ(nodes.Count(NodeCall::Refit, 7), 1);
    EXPECT_EQ(body->node.block->tree[Slot(body)], w.Tree());
    EXPECT_EQ(BodyTest::NodeKind(body) & 0x2000u, 0u) << "cleared for a shape that is not a mesh";
    EXPECT_NE(body->flags & kSimActorDynamic, 0u);
    const uint16_t slot = Slot(body);
    EXPECT_TRUE(Near3(body->node.block->startPosition[slot], P(0, 1, 0), 0.0f));
    Destroy(body);
    collGetNodeCalls().release(&parent, "parent", 0);
}

TEST_F(SimBodyShape, RebuildingWithMassKeepsTheShapeOriginWhereItWas)
{
    SimActor* body = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, P(2, 0, 0));
    // The sphere grows about a centre off its old one: its centre of mass moves.
    auto* sphere = static_cast<CollSphere*>(body->shape->data);
    sphere->centre = P(1, 0, 0);
    sphere->radius = 1.0f;
    simActorSleep(body, 0, 0, 1);
    simActorUpdateShape(body, nullptr, nullptr, kSimUpdateMass);
    EXPECT_EQ(body->state & kSimStateAsleep, 0u) << "a new mass wakes the body";
    Vector3 origin = P(0, 0, 0);
    simActorGetPosition(body, &origin, kSimRefShapeOrigin);
    EXPECT_TRUE(Near3(origin, P(2, 0, 0), 1e-5f));
    EXPECT_EQ(static_cast<const CollSphere*>(body->placedShape)->radius, 1.0f) << "sizes copied";
    EXPECT_EQ(body->node.block->radius[Slot(body)], body->shape->radius);
}

TEST_F(SimBodyShape, ACompoundBodyPlacesEachChildAndTakesTheCompoundsBox)
{
    CollShape* left = Sphere(0.5f, 1.0f);
    CollShape* right = Sphere(0.5f, 1.0f);
    const Vector3 offsets[2] = {P(-2, 0, 0), P(2, 0, 0)};
    CollShape* compound = collShapeAddChild(nullptr, left, &offsets[0], nullptr, 2, nullptr);
    ASSERT_NE(compound, nullptr);
    ASSERT_EQ(collShapeAddChild(compound, right, &offsets[1], nullptr, 2, nullptr), compound);
    SimActor* body = Body(compound, kSimActorDynamic, P(10, 1, 0));
    ASSERT_NE(body, nullptr);
    auto* const* copies = static_cast<void* const*>(body->placedShape);
    ASSERT_NE(copies, nullptr);
    // The compound's centre of mass is halfway between its equal children.
    EXPECT_TRUE(Near3(body->position, P(10, 1, 0), 1e-5f));
    EXPECT_TRUE(Near3(static_cast<const CollSphere*>(copies[0])->centre, P(8, 1, 0), 1e-5f));
    EXPECT_TRUE(Near3(static_cast<const CollSphere*>(copies[1])->centre, P(12, 1, 0), 1e-5f));
    const float r = compound->radius;
    EXPECT_GE(r, 2.5f - 1e-5f);
    EXPECT_LE(body->boundsMin.x, 10.0f - 2.5f + 1e-5f);
    EXPECT_GE(body->boundsMax.x, 10.0f + 2.5f - 1e-5f);
    simActorSetPosition(body, P(0, 0, 0), kSimRefCentreOfMass, 0);
    simActorPlaceShape(body);
    EXPECT_TRUE(Near3(static_cast<const CollSphere*>(copies[1])->centre, P(2, 0, 0), 1e-5f));
    Destroy(body);
    collShapeRelease(compound);
    // The compound did not own its children: they go back to the fixture's release.
    left->useCount -= 1;
    right->useCount -= 1;
}

TEST_F(SimBodyShape, AMeshBodyMarksItsNodeAndItsPlacedMeshFollowsThePlacement)
{
    for (uint16_t form : {kCollMeshGrid, kCollMeshTree}) {
        SCOPED_TRACE(::testing::Message() << "form " << form);
        test_support::CollisionMeshDesc desc = test_support::MakeTriangleMesh(
            {{-1, 0, -1, 1}, {1, 0, -1, 1}, {1, 0, 1, 1}, {-1, 0, 1, 1}}, {{0, 1, 2}, {0, 2, 3}});
        desc.form = form;
        const test_support::LoadedMesh mesh(desc);
        ASSERT_NE(mesh.get(), nullptr);
        CollShape* shape = collShapeSetup(nullptr, kCollKindMesh, mesh.get(), 0.0f, nullptr, 0, nullptr);
        ASSERT_NE(shape, nullptr);
        SimActor* body = Body(shape, 0, P(0, 0, 0));
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(BodyTest::NodeWord(body, 0) & 0xCu, 0x4u) << "a body with a mesh";
        EXPECT_EQ((BodyTest::NodeKind(body) & 0x2000u) != 0, form == kCollMeshTree);
        EXPECT_NE(body->flags & kSimActorNotTreeMesh, 0u);
        auto* placed = &static_cast<CollMeshInstance*>(body->placedShape)->mesh;
        simActorSetPosition(body, P(3, 0, 0), kSimRefCentreOfMass, 0);
        EXPECT_NE(placed->flags & kCollMeshTranslated, 0u);
        simActorSetOrientation(body, test_support::kQuarterTurnY, kSimRefCentreOfMass);
        EXPECT_NE(placed->flags & kCollMeshRotated, 0u);
        simActorSetOrientation(body, test_support::kQuatIdentity, kSimRefCentreOfMass);
        EXPECT_EQ(placed->flags & kCollMeshRotated, 0u);
        simActorSetPosition(body, P(0, 0, 0), kSimRefCentreOfMass, 0);
        EXPECT_EQ(placed->flags & kCollMeshTranslated, 0u);
        Destroy(body);
        collShapeRelease(shape);
    }
}

} // namespace
