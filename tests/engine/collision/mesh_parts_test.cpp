#include "engine/collision/mesh.h"
#include "engine/collision/mesh_row.h"
#include "engine/collision/triangle_tests.h"

#include "engine/animation/actor.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/shape.h"
#include "maths/matrix.h"

#include "../animation/actor_fixture.h"
#include "support/actor_ptr.h"
#include "support/collision_mesh_writer.h"
#include "support/contact_probe.h"
#include "support/maths_compare.h"
#include "support/mesh_queries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using test_support::ActorDataDesc;
using test_support::ActorPtr;
using test_support::ChainActorDesc;
using test_support::ContactProbe;
using test_support::kAllContactFields;
using test_support::CollisionMeshDesc;
using test_support::LoadedMesh;
using test_support::MakeTriangleMesh;
using test_support::Near3;
using test_support::Near4;
using test_support::NearMatrix;
using test_support::NearQuat;
using animation_test::FixedActorData;

// A root node with two children.
ActorDataDesc RootAndTwo()
{
    ActorDataDesc desc = ChainActorDesc(3, 3);
    desc.nodes[2].parent = 0;
    return desc;
}

CollisionMeshDesc PartTriangle(float x)
{
    CollisionMeshDesc d = MakeTriangleMesh({{x, 0, 0, 1}, {x, 0, 1, 1}, {x + 1, 0, 1, 1}}, {{0, 1, 2}});
    d.form = kCollMeshTree;
    return d;
}

// Parts mirroring the actor: one part with a ring of two child parts.
CollisionMeshDesc Parts()
{
    CollisionMeshDesc d;
    d.form = kCollMeshParts;
    d.boxFromVertices = false;
    CollisionMeshDesc root = PartTriangle(0);
    root.parts = {PartTriangle(1), PartTriangle(2)};
    d.parts = {root};
    return d;
}

struct PartsShapeDeleter {
    void operator()(CollShape* shape) const { collShapeRelease(shape); }
};
using ShapePtrForParts = std::unique_ptr<CollShape, PartsShapeDeleter>;

Matrix44 Translation(float x, float y, float z)
{
    Matrix44 m;
    bMatrixTranslation(&m, Vector3{x, y, z, 1});
    return m;
}

struct Visited {
    Matrix44 world;
    CollMesh* part;
    const ActorNode* node;
};

int RecordVisit(const Matrix44& world, CollMesh* part, const ActorNode* node, void* user)
{
    static_cast<std::vector<Visited>*>(user)->push_back({world, part, node});
    return 0;
}

int StopAtSecond(const Matrix44& world, CollMesh* part, const ActorNode* node, void* user)
{
    auto* seen = static_cast<std::vector<Visited>*>(user);
    seen->push_back({world, part, node});
    return seen->size() == 2 ? 1 : 0;
}

class CollMeshPartsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        data_ = std::make_unique<FixedActorData>(RootAndTwo());
        ASSERT_NE(data_->get(), nullptr);
        actor_.reset(bCreateActor(nullptr, data_->get(), 1, 0, 0, 0));
        ASSERT_NE(actor_, nullptr);
        ASSERT_NE(actor_->nodes[0].firstChild, nullptr);
        // The actor stands at (10, 0, 0); node k is lifted by k + 1 and scaled by k + 1.
        actor_->world = Translation(10, 0, 0);
        for (int k = 0; k < 3; ++k) {
            actor_->nodes[k].model = Translation(0, float(k + 1), 0);
            actor_->nodes[k].scale = {float(k + 1), float(k + 1), float(k + 1), 1};
        }
        actor_->boundsMin = {-1, -2, -3, 1};
        actor_->boundsMax = {4, 5, 6, 1};
        mesh_ = std::make_unique<LoadedMesh>(Parts());
        ASSERT_NE(mesh_->get(), nullptr);
    }

    // The world matrix the part of node k must get.
    static Matrix44 Expected(const ActorNode& node)
    {
        const float s = node.scale.x;
        const float lift = node.model.m[3][1];
        return {{{s, 0, 0, 0}, {0, s, 0, 0}, {0, 0, s, 0}, {10, lift, 0, 1}}};
    }

    std::unique_ptr<FixedActorData> data_;
    ActorPtr actor_;
    std::unique_ptr<LoadedMesh> mesh_;
};

TEST_F(CollMeshPartsTest, PartRingsFollowTheActorsNodeTree)
{
    std::vector<Visited> seen;
    EXPECT_EQ(collMeshWalkActorNodes(mesh_->get(), actor_.get(), &RecordVisit, &seen), 0);
    ASSERT_EQ(seen.size(), 3u);
    const ActorNode* root = &actor_->nodes[0];
    const ActorNode* expected[3] = {root, root->firstChild, root->firstChild->nextSibling};
    CollMesh* first = (*mesh_)->firstPart;
    CollMesh* parts[3] = {first, first->firstChild, first->firstChild->nextPart};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[size_t(i)].node, expected[i]);
        EXPECT_EQ(seen[size_t(i)].part, parts[i]);
        EXPECT_TRUE(NearMatrix(seen[size_t(i)].world, Expected(*expected[i]), 0.0f));
    }
}

TEST_F(CollMeshPartsTest, ANonzeroAnswerEndsTheWalk)
{
    std::vector<Visited> seen;
    EXPECT_EQ(collMeshWalkActorNodes(mesh_->get(), actor_.get(), &StopAtSecond, &seen), 1);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(CollMeshPartsTest, WithoutAnActorEveryPartGetsTheIdentity)
{
    std::vector<Visited> seen;
    collMeshWalkActorNodes(mesh_->get(), nullptr, &RecordVisit, &seen);
    ASSERT_EQ(seen.size(), 3u);
    for (const Visited& v : seen) {
        EXPECT_EQ(v.node, nullptr);
        EXPECT_TRUE(NearMatrix(v.world, Translation(0, 0, 0), 0.0f));
    }
}

TEST_F(CollMeshPartsTest, BindingToAnActorPlacesTheMeshAtTheOriginWithTheActorsBox)
{
    CollMesh* mesh = mesh_->get();
    mesh->flags = kCollMeshTranslated | kCollMeshRotated | kCollMeshConvex;
    mesh->translation = {5, 5, 5, 1};
    mesh->orientation = {0, 1, 0, 0};
    collMeshSetActor(mesh, actor_.get());
    EXPECT_EQ(mesh->actor, actor_.get());
    EXPECT_EQ(mesh->flags, kCollMeshConvex);
    EXPECT_TRUE(Near4(mesh->translation, {0, 0, 0, 1}, 0.0f));
    EXPECT_TRUE(NearQuat(mesh->orientation, {0, 0, 0, 1}, 0.0f));
    const float box[6] = {mesh->boxMin[0], mesh->boxMin[1], mesh->boxMin[2],
                          mesh->boxMax[0], mesh->boxMax[1], mesh->boxMax[2]};
    const float expected[6] = {-1, -2, -3, 4, 5, 6};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(box[i], expected[i]);
}

TEST_F(CollMeshPartsTest, StoredMatricesBecomeThePreviousStepsAndVelocitiesFollowTheMotion)
{
    CollMesh* mesh = mesh_->get();
    collMeshSetActor(mesh, actor_.get());
    collMeshStoreNodeMatrices(mesh);
    CollMesh* first = mesh->firstPart;
    CollMesh* parts[3] = {first, first->firstChild, first->firstChild->nextPart};
    const ActorNode* root = &actor_->nodes[0];
    const ActorNode* nodes[3] = {root, root->firstChild, root->firstChild->nextSibling};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(parts[i]->actor, nodes[i]);
        EXPECT_TRUE(NearMatrix(parts[i]->previous, Expected(*nodes[i]), 0.0f));
    }

    // The actor moves by (1, 2, 3) and turns by 0.3 about y over a step of 0.5.
    Matrix44 turn;
    bMatrixRotationY(&turn, 0.3f);
    turn.m[3][0] = 11;
    turn.m[3][1] = 2;
    turn.m[3][2] = 3;
    actor_->world = turn;
    collMeshUpdateNodeMotion(mesh, 0.5f, nullptr);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Node translations lie on y, which the turn leaves alone.
        EXPECT_TRUE(Near3(parts[i]->linearVelocity, {2, 4, 6, 0}, 1e-5f));
        const Vector3& w = parts[i]->angularVelocity;
        EXPECT_NEAR(std::fabs(w.y), 0.6f, 1e-5f);
        EXPECT_NEAR(w.x, 0.0f, 1e-6f);
        EXPECT_NEAR(w.z, 0.0f, 1e-6f);
        EXPECT_EQ(parts[i]->localToParent.m[3][0], 11.0f);
    }
    // The same turn the other way spins the other way.
    const float spin = parts[0]->angularVelocity.y;
    bMatrixRotationY(&turn, -0.3f);
    actor_->world = turn;
    collMeshUpdateNodeMotion(mesh, 0.5f, nullptr);
    EXPECT_NEAR(parts[0]->angularVelocity.y, -spin, 1e-5f);
}

TEST_F(CollMeshPartsTest, AStepOfZeroLeavesTheVelocitiesZero)
{
    CollMesh* mesh = mesh_->get();
    collMeshSetActor(mesh, actor_.get());
    collMeshStoreNodeMatrices(mesh);
    actor_->world = Translation(50, 0, 0);
    CollMesh* one = mesh->firstPart->firstChild;
    collMeshUpdateNodeMotion(mesh, 0.0f, one);
    EXPECT_TRUE(Near4(one->linearVelocity, {0, 0, 0, 0}, 0.0f));
    EXPECT_TRUE(Near4(one->angularVelocity, {0, 0, 0, 0}, 0.0f));
    EXPECT_EQ(one->localToParent.m[3][0], 50.0f);
    // Only the part asked for is updated.
    EXPECT_EQ(mesh->firstPart->localToParent.m[3][0], 0.0f);
    collMeshUpdateNodeMotion(mesh, 2.0f, one);
    EXPECT_TRUE(Near3(one->linearVelocity, {20, 0, 0, 0}, 1e-5f));
}

// A mesh shape bound to its actor with collMeshBindActor follows the actor's nodes: when a bone
// rises, the triangle of the part that follows it is met where the bone took it, no longer
// where it lay.
TEST_F(CollMeshPartsTest, ABoundMeshShapeFollowsItsActorsBone)
{
    CollMesh* mesh = mesh_->get();
    ShapePtrForParts shape(collShapeSetup(nullptr, kCollKindMesh, mesh, 2.0f, nullptr, 0, nullptr));
    ASSERT_NE(shape, nullptr);
    collMeshBindActor(shape.get(), actor_.get());
    EXPECT_EQ(mesh->actor, actor_.get());
    // Sized by the actor's box (-1, -2, -3)..(4, 5, 6): the larger square of each axis.
    EXPECT_NEAR(shape->radius, std::sqrt(16.0f + 25.0f + 36.0f), 1e-5f);
    EXPECT_EQ(mesh->firstPart->firstChild->actor, actor_->nodes[0].firstChild);

    // The actor at the origin, every node unscaled in place; then the first child's bone rises
    // by 5, taking its part's triangle (1..2, 0, 0..1) with it.
    actor_->world = Translation(0, 0, 0);
    for (int k = 0; k < 3; ++k) {
        actor_->nodes[k].model = Translation(0, 0, 0);
        actor_->nodes[k].scale = {1, 1, 1, 1};
    }
    const CollPairTest sphereMesh = collPairTable().pair[kCollKindSphere][kCollKindMesh];
    const CollSphere below = {{1.4f, 0.1f, 0.7f, 1}, 0.3f};
    const CollSphere above = {{1.4f, 5.1f, 0.7f, 1}, 0.3f};
    ContactProbe before;
    EXPECT_EQ(before.Run(sphereMesh, &below, mesh, nullptr, kAllContactFields, 4), 1);
    ContactProbe notYet;
    EXPECT_EQ(notYet.Run(sphereMesh, &above, mesh, nullptr, kAllContactFields, 4), 0);
    actor_->nodes[1].model = Translation(0, 5, 0);
    ContactProbe left;
    EXPECT_EQ(left.Run(sphereMesh, &below, mesh, nullptr, kAllContactFields, 4), 0);
    ContactProbe followed;
    ASSERT_EQ(followed.Run(sphereMesh, &above, mesh, nullptr, kAllContactFields, 4), 1);
    EXPECT_NEAR(followed[0].point.y, 5.0f, 1e-5f);
    EXPECT_NEAR(followed[0].depth, 0.2f, 1e-5f);
    EXPECT_TRUE(Near3(followed[0].normal, {0, 1, 0, 1}, 1e-6f));
}

// A mesh that keeps its own index is not an actor's: binding leaves it where it was placed.
TEST(CollMeshBind, AGridOrTreeMeshIsLeftAlone)
{
    FixedActorData data(RootAndTwo());
    ASSERT_NE(data.get(), nullptr);
    ActorPtr actor(bCreateActor(nullptr, data.get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);
    const LoadedMesh mesh(PartTriangle(3));
    ASSERT_NE(mesh.get(), nullptr);
    ShapePtrForParts shape(collShapeSetup(nullptr, kCollKindMesh, mesh.get(), 2.0f, nullptr, 0, nullptr));
    ASSERT_NE(shape, nullptr);
    const Vector3 placed = mesh->translation;
    const float radius = shape->radius;
    collMeshBindActor(shape.get(), actor.get());
    EXPECT_EQ(mesh->actor, nullptr);
    EXPECT_TRUE(Near4(mesh->translation, placed, 0.0f));
    EXPECT_EQ(shape->radius, radius);
}

// An actor-bound mesh A against a mesh B: the triangles of A's parts, each where its node puts it,
// against B; here only the first child's triangle (scaled by 2 and lifted to y = 2, over x 12..14)
// crosses B, a wall at x = 13.
TEST_F(CollMeshPartsTest, AnActorBoundMeshMeetsAMeshByItsPartsTriangles)
{
    CollMesh* mesh = mesh_->get();
    collMeshSetActor(mesh, actor_.get());
    CollisionMeshDesc wallDesc = MakeTriangleMesh({{13, 0, -1, 1}, {13, 4, -1, 1}, {13, 4, 3, 1}, {13, 0, 3, 1}},
                                                  {{0, 1, 2}, {0, 2, 3}});
    wallDesc.form = kCollMeshTree;
    const LoadedMesh wall(wallDesc);
    ASSERT_NE(wall.get(), nullptr);
    ContactProbe probe;
    const int32_t n = collMeshVsMesh(mesh, wall.get(), nullptr, kAllContactFields, probe.array(), 4, nullptr);
    ASSERT_GT(n, 0);

    const CollMesh* child = mesh->firstPart->firstChild;
    const Matrix44 world = Expected(*actor_->nodes[0].firstChild);
    CollTriangle placed;
    collMeshTriangleLocal(child, 0, &placed);
    for (Vector3& v : placed.vertex) {
        Vector3 out;
        bMatrixTransformVector4(&out, world, v);
        v = {out.x, out.y, out.z, 1};
    }
    EXPECT_NEAR(placed.vertex[0].x, 12.0f, 1e-6f);
    EXPECT_NEAR(placed.vertex[0].y, 2.0f, 1e-6f);
    placed.normal = {0, 1, 0, 1};
    ContactProbe alone;
    const int32_t expected = alone.Run(&collTestTriangleMesh, &placed, wall.get(), nullptr, kAllContactFields, 4);
    ASSERT_EQ(n, expected);
    for (int32_t k = 0; k < n; ++k) {
        EXPECT_EQ(probe[k].meshA, child);
        EXPECT_EQ(probe[k].meshB, wall.get());
        EXPECT_EQ(probe[k].triangleA, 0);
        EXPECT_TRUE(Near3(probe[k].point, alone[k].point, 1e-5f)) << k;
        EXPECT_NEAR(probe[k].depth, alone[k].depth, 1e-5f) << k;
    }
    // Unbound, the parts are nowhere: nothing is met.
    collMeshSetActor(mesh, nullptr);
    ContactProbe unbound;
    EXPECT_EQ(collMeshVsMesh(mesh, wall.get(), nullptr, kAllContactFields, unbound.array(), 4, nullptr), 0);
}

} // namespace
