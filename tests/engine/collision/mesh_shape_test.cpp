#include "engine/collision/mesh.h"

#include "engine/animation/actor.h"
#include "engine/collision/shape.h"

#include "../animation/actor_fixture.h"
#include "support/collision_mesh_writer.h"
#include "support/maths_compare.h"
#include "support/mesh_queries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using test_support::ChainActorDesc;
using test_support::CollisionMeshDesc;
using test_support::LoadedMesh;
using test_support::MakeTriangleMesh;
using test_support::Near3;
using test_support::Near4;

// A mesh whose local box runs from (-1, -2, -3) to (4, 5, 6).
CollisionMeshDesc BoxMesh(uint16_t form, float volume)
{
    CollisionMeshDesc d = MakeTriangleMesh({{-1, -2, -3, 1}, {4, -2, 6, 1}, {4, 5, 6, 1}}, {{0, 1, 2}});
    d.form = form;
    d.volume = volume;
    d.centroid[0] = 1.5f;
    d.centroid[1] = 0.5f;
    d.centroid[2] = -0.5f;
    return d;
}

struct ShapeDeleter {
    void operator()(CollShape* shape) const { collShapeRelease(shape); }
};
using ShapePtr = std::unique_ptr<CollShape, ShapeDeleter>;

TEST(CollMeshShape, AGridOrTreeMeshIsCentredOnItsCentroidAndWeighedAsItsBox)
{
    const float mass = 6.0f;
    for (uint16_t form : {kCollMeshGrid, kCollMeshTree}) {
        for (float stored : {0.0f, 123.0f}) {
            SCOPED_TRACE(::testing::Message() << "form " << form << " volume " << stored);
            const LoadedMesh mesh(BoxMesh(form, stored));
            ASSERT_NE(mesh.get(), nullptr);
            ShapePtr shape(collShapeSetup(nullptr, kCollKindMesh, mesh.get(), mass, nullptr, 0, nullptr));
            ASSERT_NE(shape, nullptr);
            EXPECT_TRUE(Near4(mesh->translation, {-1.5f, -0.5f, 0.5f, 1}, 0.0f));
            EXPECT_TRUE(Near3(shape->centreOfMass, {0, 0, 0, 1}, 0.0f));
            // sqrt(4^2 + 5^2 + 6^2): the larger square of each axis.
            const float radius = std::sqrt(77.0f);
            EXPECT_NEAR(shape->radius, radius, 1e-5f);
            EXPECT_NEAR(shape->volume, stored != 0.0f ? stored : 4.1887903f * radius * radius * radius, 1e-2f);
            // The box tensor of extents 5, 7 and 9.
            EXPECT_NEAR(shape->inertia.m[0][0], mass * (49.0f + 81.0f) / 12.0f, 1e-4f);
            EXPECT_NEAR(shape->inertia.m[1][1], mass * (25.0f + 81.0f) / 12.0f, 1e-4f);
            EXPECT_NEAR(shape->inertia.m[2][2], mass * (25.0f + 49.0f) / 12.0f, 1e-4f);
        }
    }
}

TEST(CollMeshShape, AnActorMeshIsSizedByItsActorAndKeepsItsNodeMatrices)
{
    animation_test::FixedActorData data(ChainActorDesc(2, 2));
    ASSERT_NE(data.get(), nullptr);
    Actor* actor = bCreateActor(nullptr, data.get(), 1, 0, 0, 0);
    ASSERT_NE(actor, nullptr);
    CollisionMeshDesc d;
    d.form = kCollMeshParts;
    d.boxFromVertices = false;
    CollisionMeshDesc part = BoxMesh(kCollMeshTree, 0.0f);
    part.parts = {BoxMesh(kCollMeshGrid, 0.0f)};
    d.parts = {part};
    const LoadedMesh mesh(d);
    ASSERT_NE(mesh.get(), nullptr);
    ShapePtr shape(collShapeSetup(nullptr, kCollKindMesh, mesh.get(), 2.0f, nullptr, 0, nullptr));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->radius, 0.0f);  // an empty local box

    actor->position = {7, 0, 0, 1};
    collShapeSetupActorMesh(shape.get(), actor);
    EXPECT_EQ(mesh->actor, actor);
    const Vector3& lo = actor->boundsMin;
    const Vector3& hi = actor->boundsMax;
    const float expected = std::sqrt(std::fmax(lo.x * lo.x, hi.x * hi.x) + std::fmax(lo.y * lo.y, hi.y * hi.y) +
                                     std::fmax(lo.z * lo.z, hi.z * hi.z));
    EXPECT_GT(expected, 0.0f);
    EXPECT_NEAR(shape->radius, expected, 1e-5f);
    EXPECT_EQ(mesh->boxMax[0], hi.x);
    // The node matrices were prepared: the root part follows the actor to x = 7.
    CollMesh* root = mesh->firstPart;
    EXPECT_EQ(root->actor, &actor->nodes[0]);
    EXPECT_EQ(root->firstChild->actor, actor->nodes[0].firstChild);
    EXPECT_NEAR(root->previous.m[3][0], 7.0f, 1e-5f);
    bDeleteActor(actor);
}

} // namespace
