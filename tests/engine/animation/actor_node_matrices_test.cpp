#include "engine/animation/actor_node_matrices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "actor_fixture.h"
#include "support/actor_ptr.h"
#include "support/maths_compare.h"

using animation_test::FixedActorData;
using namespace test_support;

namespace {

constexpr float kMatrixTolerance = 1e-5f;

// The matrix of a quaternion, written out (rows are the images of the axes).
Matrix44 QuatMatrix(const Quaternion& q)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return {{{1 - 2 * (y * y + z * z), 2 * x * y - 2 * w * z, 2 * x * z + 2 * w * y, 0},
             {2 * x * y + 2 * w * z, 1 - 2 * (x * x + z * z), 2 * y * z - 2 * w * x, 0},
             {2 * x * z - 2 * w * y, 2 * y * z + 2 * w * x, 1 - 2 * (x * x + y * y), 0},
             {0, 0, 0, 1}}};
}

void ExpectNearMatrix(const Matrix44& got, const Matrix44& want)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], want.m[r][c], kMatrixTolerance) << "row " << r << " column " << c;
}

// root { motion { hand }, arm }: bones with palette entries 0, 1 and 2 for hand, arm, root.
ActorDataDesc MatricesDesc()
{
    ActorDataDesc desc;
    desc.paletteCount = 3;
    const char* names[4] = {"root", "motion", "hand", "arm"};
    const int parents[4] = {-1, 0, 1, 0};
    const int palette[4] = {2, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        ActorNodeDesc node;
        node.name = names[i];
        node.parent = parents[i];
        node.kind = i == 1 ? 3 : 1;
        node.paletteIndex = palette[i];
        node.bind = {{{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, {0.5f, -1, 2, 1}}};
        desc.nodes.push_back(node);
    }
    return desc;
}

struct LocalCase {
    const char* name;
    int node;
    int scaleByParent;
    Vector3 row3;
};

TEST(ActorNodeMatrices, LocalMatrixTakesTheOffsetFirstAndScalesTheTranslationOnRequest)
{
    FixedActorData data(MatricesDesc());
    ASSERT_NE(data.get(), nullptr);
    ActorPtr actor(bCreateActor(nullptr, data.get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);
    const float h = std::sqrt(0.5f);
    const Quaternion q = {0, h, 0, h};
    const Matrix44 offset = {{{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 3, 0}, {1, 2, 3, 1}}};
    actor->nodes[0].scale = {2, 3, 4, 1};
    for (int n : {0, 3}) {
        actor->nodes[n].orientation = q;
        actor->nodes[n].offset = offset;
        actor->nodes[n].position = {4, 5, 6, 1};
    }
    const std::vector<LocalCase> cases = {
        {"unscaled", 3, 0, {5, 7, 9, 1}},
        {"under the parent's scale", 3, 1, {10, 21, 36, 1}},
        {"a root has no parent to scale by", 0, 1, {5, 7, 9, 1}},
    };
    Matrix44 offset3 = offset;
    offset3.m[3][0] = offset3.m[3][1] = offset3.m[3][2] = 0;
    Matrix44 expected = ReferenceProduct(offset3, QuatMatrix(q));
    for (const LocalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix44 local;
        BuildNodeLocalMatrix(&actor->nodes[c.node], &local, c.scaleByParent);
        expected.m[3][0] = c.row3.x;
        expected.m[3][1] = c.row3.y;
        expected.m[3][2] = c.row3.z;
        ExpectNearMatrix(local, expected);
    }
}

TEST(ActorNodeMatrices, ModelMatrixFollowsTheParentExceptUnderTheMotionNodeAndFillsTheBonesPalette)
{
    FixedActorData data(MatricesDesc());
    ASSERT_NE(data.get(), nullptr);
    ActorPtr actor(bCreateActor(nullptr, data.get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);
    ASSERT_EQ(actor->motionNode, &actor->nodes[1]);
    ASSERT_NE(actor->palette, nullptr);
    ActorNode& root = actor->nodes[0];
    ActorNode& hand = actor->nodes[2];
    ActorNode& arm = actor->nodes[3];
    root.model = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {3, 4, 5, 1}}};
    arm.scale = {2, 1, 0.5f, 1};
    const Matrix44 local = {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {7, 8, 9, 1}}};

    SetNodeModelMatrix(actor.get(), &arm, local);
    ExpectNearMatrix(arm.model, ReferenceProduct(local, root.model));
    // Palette entry 1: the bind matrix, then the model with rows scaled by the node's scale,
    // as three rows of four floats (columns of the product).
    Matrix44 scaled = arm.model;
    const float s[3] = {2, 1, 0.5f};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            scaled.m[r][c] *= s[r];
    const Matrix44 product = ReferenceProduct(arm.dataNode->bind, scaled);
    const float* entry = actor->palette + 1 * kPaletteRowFloats;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(entry[4 * j + i], product.m[i][j], kMatrixTolerance) << "row " << j << " element " << i;

    // Under the motion node the local matrix is the model matrix.
    SetNodeModelMatrix(actor.get(), &hand, local);
    ExpectNearMatrix(hand.model, local);
}

TEST(ActorNodeMatrices, PaletteEntriesOnlyForBonesInsideThePalette)
{
    FixedActorData data(MatricesDesc());
    ASSERT_NE(data.get(), nullptr);
    ActorPtr actor(bCreateActor(nullptr, data.get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(NodePaletteEntry(actor.get(), &actor->nodes[3]), actor->palette + kPaletteRowFloats);
    EXPECT_EQ(NodePaletteEntry(actor.get(), &actor->nodes[1]), nullptr);  // not a bone
    ActorPtr bare(bCreateActor(nullptr, data.get(), 1, 0, kCreateActorNoPalette, 0));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(NodePaletteEntry(bare.get(), &bare->nodes[3]), nullptr);
}

} // namespace
