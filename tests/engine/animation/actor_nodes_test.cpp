#include "engine/animation/actor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "actor_fixture.h"
#include "maths/quaternion.h"
#include "support/actor_ptr.h"

using animation_test::FixedActorData;
using namespace test_support;

namespace {

// Equal values (a signed zero equals its opposite).
bool SameMatrix(const Matrix44& a, const Matrix44& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (a.m[r][c] != b.m[r][c])
                return false;
    return true;
}

// root - motion - child, and a second child of the root.
ActorDataDesc MotionDesc()
{
    ActorDataDesc desc = ChainActorDesc(3, 3);
    desc.nodes[1].name = "motion";
    ActorNodeDesc side = desc.nodes[2];
    side.name = "side";
    side.parent = 0;
    side.paletteIndex = 0;
    desc.nodes.push_back(side);
    return desc;
}

TEST(ActorNodes, ChildrenOfTheMotionNodeKeepTheirLocalMatrices)
{
    FixedActorData data(MotionDesc());
    ASSERT_NE(data.get(), nullptr);
    for (uint32_t flags : {0u, uint32_t(kCreateActorNoScale)}) {
        ActorPtr actor(bCreateActor(nullptr, data.get(), 1, 0, flags, 0));
        ASSERT_NE(actor, nullptr);
        ASSERT_EQ(actor->motionNode, &actor->nodes[1]);
        actor->nodes[0].position = {0, 0, 5, 1};
        actor->motionNode->position = {10, 0, 0, 1};
        bQuatFromRotationY(&actor->motionNode->orientation, 0.5f);
        actor->nodes[2].position = {1, 2, 3, 1};
        bUpdateActorNodes(actor.get());
        EXPECT_EQ(actor->nodes[2].model.m[3][0], 1.0f);
        EXPECT_EQ(actor->nodes[2].model.m[3][2], 3.0f);
        EXPECT_TRUE(SameMatrix(actor->motionNode->model, Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0},
                                                                   {0, 0, 0, 1}}}));
        // The other child of the root is carried by it.
        EXPECT_EQ(actor->nodes[3].model.m[3][2], 5.0f);
    }
}

TEST(ActorNodes, FastAndGeneralPathsAgreeOnAnUnscaledActor)
{
    ActorDataDesc desc = ChainActorDesc(5, 5);
    FixedActorData data(desc);
    ASSERT_NE(data.get(), nullptr);
    ActorPtr fast(bCreateActor(nullptr, data.get(), 1, 0, kCreateActorNoScale, 0));
    ActorPtr general(bCreateActor(nullptr, data.get(), 1, 0, 0, 0));
    ASSERT_NE(fast, nullptr);
    ASSERT_NE(general, nullptr);
    for (Actor* actor : {fast.get(), general.get()})
        for (int i = 0; i < 5; ++i) {
            actor->nodes[i].position = {0.5f * float(i), 1.0f, -0.25f * float(i), 1};
            bQuatFromRotationY(&actor->nodes[i].orientation, 0.3f * float(i + 1));
        }
    bUpdateActorNodes(fast.get());
    bUpdateActorNodes(general.get());
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(SameMatrix(fast->nodes[i].model, general->nodes[i].model)) << i;
    for (int i = 0; i < 5 * 12; ++i)
        EXPECT_EQ(fast->palette[i], general->palette[i]) << i;
}

TEST(ActorNodes, PaletteEntryIsTheBindMatrixThenTheScaledModel)
{
    ActorDataDesc desc = ChainActorDesc(1, 2);
    desc.nodes[0].paletteIndex = 1;
    desc.nodes[0].bind.m[3][0] = 1.0f;
    FixedActorData data(desc);
    ASSERT_NE(data.get(), nullptr);
    ActorPtr actor(bCreateActor(nullptr, data.get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);
    actor->nodes[0].position = {0, 2, 0, 1};
    actor->nodes[0].scale = {2, 2, 2, 1};
    bUpdateActorNodes(actor.get());
    const float want[12] = {2, 0, 0, 2, 0, 2, 0, 2, 0, 0, 2, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(actor->palette[12 + i], want[i]) << i;
}

TEST(ActorNodes, SkippedNodesKeepTheirMatricesUnlessAllAreAsked)
{
    FixedActorData data(ChainActorDesc(2, 0));
    ASSERT_NE(data.get(), nullptr);
    ActorPtr actor(bCreateActor(nullptr, data.get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);
    actor->nodes[1].flags |= kNodeSkip;
    actor->nodes[1].position = {4, 0, 0, 1};
    bUpdateActorNodes(actor.get());
    EXPECT_EQ(actor->nodes[1].model.m[3][0], 0.0f);
    actor->flags |= kActorUpdateAllNodes;
    bUpdateActorNodes(actor.get());
    EXPECT_EQ(actor->nodes[1].model.m[3][0], 4.0f);
}

TEST(ActorNodes, BoundsCoverTheNodeSpheresButNotTheMotionNode)
{
    ActorDataDesc only = ChainActorDesc(1, 0);
    only.nodes[0].name = "motion";
    FixedActorData motionOnly(only);
    ASSERT_NE(motionOnly.get(), nullptr);
    ActorPtr lone(bCreateActor(nullptr, motionOnly.get(), 1, 0, 0, 0));
    ASSERT_NE(lone, nullptr);
    bUpdateActorNodes(lone.get());
    EXPECT_EQ(lone->nodeBoundsMin.x, 1.1342745e38f);
    EXPECT_EQ(lone->nodeBoundsMax.z, -1.1342745e38f);

    FixedActorData data(ChainActorDesc(2, 0));  // radius 0.5 each
    ASSERT_NE(data.get(), nullptr);
    ActorPtr actor(bCreateActor(nullptr, data.get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);
    actor->nodes[1].position = {3, 0, 0, 1};
    actor->nodes[1].scale = {1, 4, 2, 1};
    bUpdateActorNodes(actor.get());
    EXPECT_FLOAT_EQ(actor->nodeBoundsMin.x, -0.5f);
    EXPECT_FLOAT_EQ(actor->nodeBoundsMax.x, 3.0f + 2.0f);
    EXPECT_FLOAT_EQ(actor->nodeBoundsMax.y, 2.0f);
}

TEST(ActorNodes, ConstraintBelowTheWeightThresholdDoesNothing)
{
    FixedActorData data(ChainActorDesc(3, 3));
    ASSERT_NE(data.get(), nullptr);
    ActorPtr actor(bCreateActor(nullptr, data.get(), 1, 2, 0, 0));
    ASSERT_NE(actor, nullptr);
    ASSERT_NE(actor->constraints, nullptr);
    actor->nodes[1].position = {0, 1, 0, 1};
    actor->nodes[2].position = {0, 1, 0, 1};
    bUpdateActorNodes(actor.get());
    Matrix44 before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = actor->nodes[i].model;
    actor->constraints[0] = ActorConstraint{{1.5f, 0.5f, 0, 1}, &actor->nodes[0], &actor->nodes[1],
                                            &actor->nodes[2], 0.00009f, 0, {}};
    actor->constraintCount = 1;
    bApplyActorConstraints(actor.get());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(SameMatrix(actor->nodes[i].model, before[i])) << i;
    // Weight 1 puts the end on a reachable target.
    actor->constraints[0].weight = 1.0f;
    bApplyActorConstraints(actor.get());
    EXPECT_NEAR(actor->nodes[2].model.m[3][0], 1.5f, 1e-3f);
    EXPECT_NEAR(actor->nodes[2].model.m[3][1], 0.5f, 1e-3f);
}

} // namespace
