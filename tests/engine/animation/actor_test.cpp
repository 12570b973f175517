#include "engine/animation/actor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "actor_fixture.h"
#include "maths/scalar.h"
#include "platform/kernel/base/lock.h"
#include "platform/kernel/base/name_hash.h"
#include "support/actor_ptr.h"
#include "support/case_names.h"
#include "support/memory_system.h"

using animation_test::DataNode;
using animation_test::FixedActorData;
using namespace test_support;

namespace {

struct CreationCase {
    const char* name;
    int nodes;
    uint8_t palette;
    uint32_t dataFlags;
    int slots;
    int constraints;
    uint32_t flags;
    bool wantPalette;
    bool wantNodes;
    bool wantConstraints;
    bool wantDeferred;
};
void PrintTo(const CreationCase& c, std::ostream* os)
{
    *os << c.name;
}

class ActorLayout : public ::testing::TestWithParam<CreationCase> {};

TEST_P(ActorLayout, LaysOutWhatTheDataAndFlagsAskFor)
{
    const CreationCase& c = GetParam();
    ActorDataDesc desc = ChainActorDesc(c.nodes, c.palette);
    desc.flags = c.dataFlags;
    FixedActorData data(desc);
    ASSERT_NE(data.get(), nullptr);
    ActorPtr actor(bCreateActor(nullptr, data.get(), c.slots, c.constraints, c.flags, 0));
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->flags & kActorOwnBlock, kActorOwnBlock);
    EXPECT_EQ(actor->palette != nullptr, c.wantPalette);
    EXPECT_EQ(actor->nodes != nullptr, c.wantNodes);
    EXPECT_EQ(actor->constraints != nullptr, c.wantConstraints);
    EXPECT_EQ(actor->constraintCapacity, c.wantConstraints ? c.constraints : 0);
    EXPECT_EQ(actor->deferredEvents != nullptr, c.wantDeferred);
    EXPECT_EQ(actor->deferredEventCapacity, c.wantDeferred ? 32 : 0);
    const ActorCreationLayout l = bActorCreationLayout(data.get(), c.slots, c.constraints, c.flags, 0);
    EXPECT_EQ(l.paletteBytes, c.wantPalette ? (size_t(c.palette) * 48 + 63) / 64 * 64 : 0u);
    EXPECT_EQ(l.mainBytes % 64, 0u);
    if (!c.wantNodes) {
        EXPECT_EQ(actor->motionNode, nullptr);
        // The slots start the main part.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(actor->slots) % 64, 0u);
    }
    if (actor->palette != nullptr) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(actor->palette) % 16, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ActorLayout,
    ::testing::Values(CreationCase{"PaletteOfThree", 4, 3, 0, 2, 4, 0, true, true, true, true},
                      CreationCase{"NoPaletteCount", 4, 0, 0, 2, 4, 0, false, true, true, true},
                      CreationCase{"NoPaletteFlag", 4, 3, 0, 2, 4, kCreateActorNoPalette, false, true, true, true},
                      CreationCase{"NoNodes", 4, 3, 0, 2, 4, kCreateActorNoNodes, true, false, true, true},
                      CreationCase{"TwoNodesNoConstraints", 2, 1, 0, 2, 4, 0, true, true, false, true},
                      CreationCase{"NoSlotsNothingExtra", 4, 1, 0, 0, 4, 0, true, true, false, false},
                      CreationCase{"NoSlotsScaleKeysData", 4, 1, kActorDataScaleKeys, 0, 4, 0, true, true, true,
                                   true}),
    CaseNameFrom(&CreationCase::name));

TEST(ActorRecord, CallerStorageTakesTwoBlocksAndClearsTheFlags)
{
    FixedActorData data(ChainActorDesc(3, 2));
    ASSERT_NE(data.get(), nullptr);
    Actor storage;
    Actor* actor = bCreateActor(&storage, data.get(), 1, 0, 0, 0);
    ASSERT_EQ(actor, &storage);
    EXPECT_EQ(actor->flags & kActorOwnBlock, 0);
    EXPECT_NE(actor->palette, nullptr);
    EXPECT_NE(actor->secondaryBlock, nullptr);
    bDeleteActor(actor);
    EXPECT_EQ(actor->palette, nullptr);
    EXPECT_EQ(actor->secondaryBlock, nullptr);
}

TEST(ActorRecord, FailedAllocationLeavesNothing)
{
    ActorDataDesc desc = ChainActorDesc(3, 2);
    desc.nodes[1].flags |= kDataNodeFloatTracks;
    FixedActorData data(desc);
    ASSERT_NE(data.get(), nullptr);
    FullHeap full;
    Actor storage;
    Actor* actor;
    {
        RedirectDefaultHeap redirect(full.get());
        actor = bCreateActor(&storage, data.get(), 1, 0, 0, 0);
    }
    EXPECT_EQ(actor, nullptr);
}

TEST(ActorRecord, NodesCopyTheTreeDepthFirstWithRestPoseOfTheEarliestAnimation)
{
    ActorDataDesc desc;
    const char* names[] = {"hips", "spine", "head", "leg"};
    const int parents[] = {-1, 0, 1, 0};
    for (int i = 0; i < 4; ++i) {
        ActorNodeDesc node;
        node.name = names[i];
        node.parent = parents[i];
        node.flags = kDataNodePositionKeys;
        desc.nodes.push_back(node);
    }
    ActorAnimDesc late;
    late.name = "late";
    late.firstFrame = KeyTimeOfFrame(50);
    late.lastFrame = KeyTimeOfFrame(60);
    late.channelNodes = {2};
    ActorChannelDesc lateKeys;
    lateKeys.positionTimes = {50, 60};
    lateKeys.positions = {{9, 9, 9}, {9, 9, 9}};
    late.channels = {lateKeys};
    ActorAnimDesc early = late;
    early.name = "early";
    early.firstFrame = KeyTimeOfFrame(5);
    early.lastFrame = KeyTimeOfFrame(20);
    ActorChannelDesc earlyKeys;
    earlyKeys.positionTimes = {5, 20};
    earlyKeys.positions = {{3, 4, 5}, {7, 7, 7}};
    early.channels = {earlyKeys};
    desc.anims = {late, early};
    FixedActorData data(desc);
    ASSERT_NE(data.get(), nullptr);
    ActorPtr actor(bCreateActor(nullptr, data.get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);
    ActorNode* n = actor->nodes;
    EXPECT_EQ(n[0].subtreeCount, 4u);
    EXPECT_EQ(n[1].subtreeCount, 2u);
    EXPECT_EQ(n[0].firstChild, &n[1]);
    EXPECT_EQ(n[1].firstChild, &n[2]);
    EXPECT_EQ(n[1].nextSibling, &n[3]);  // past spine's subtree
    EXPECT_EQ(n[3].nextSibling, &n[1]);  // the ring closes
    EXPECT_EQ(n[1].prevSibling, &n[3]);
    EXPECT_EQ(n[2].parentIndex, 1);
    EXPECT_EQ(n[3].next, nullptr);
    EXPECT_EQ(n[2].next, &n[3]);
    EXPECT_EQ(n[2].nameKey, HashName("head"));
    EXPECT_EQ(bFindActorNode(actor->nodes, HashName("leg")), &n[3]);
    // Rest pose of "head" from "early" at its first frame: the first key decoded.
    EXPECT_EQ(n[2].position.x, 3.0f);
    EXPECT_EQ(n[2].position.z, 5.0f);
    EXPECT_EQ(n[0].position.x, 0.0f);
    EXPECT_EQ(n[0].scale.y, 1.0f);
}

struct MotionCase {
    const char* name;
    const char* nodeName;
    bool found;
};
void PrintTo(const MotionCase& c, std::ostream* os)
{
    *os << c.name;
}
class ActorMotionNode : public ::testing::TestWithParam<MotionCase> {};

TEST_P(ActorMotionNode, IsFoundByExactThenFoldedName)
{
    ActorDataDesc desc = ChainActorDesc(3, 0);
    desc.nodes[1].name = GetParam().nodeName;
    FixedActorData data(desc);
    ASSERT_NE(data.get(), nullptr);
    ActorPtr actor(bCreateActor(nullptr, data.get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->motionNode != nullptr, GetParam().found);
    EXPECT_EQ((actor->flags & kActorRootMotion) != 0, GetParam().found);
    if (GetParam().found) {
        EXPECT_EQ(actor->motionNode, &actor->nodes[1]);
        EXPECT_NE(actor->nodes[1].flags & kNodeMotion, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, ActorMotionNode,
                         ::testing::Values(MotionCase{"Lower", "motion", true}, MotionCase{"Capital", "Motion", true},
                                           MotionCase{"Other", "motions", false}),
                         CaseNameFrom(&MotionCase::name));

TEST(ActorRecord, WorldMatrixScalesRowsUnlessUnscaled)
{
    FixedActorData data(ChainActorDesc(1, 0));
    ASSERT_NE(data.get(), nullptr);
    for (uint32_t flags : {0u, uint32_t(kCreateActorNoScale)}) {
        ActorPtr actor(bCreateActor(nullptr, data.get(), 0, 0, flags, 0));
        ASSERT_NE(actor, nullptr);
        actor->position = {1, 2, 3, 1};
        actor->scale = {2, 3, 4, 1};
        const float half = std::sqrt(0.5f);
        actor->orientation = {0, 0, half, half};
        bUpdateActorMatrix(actor.get());
        const float s[3] = {2, 3, 4};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                const float factor = flags != 0 || r == 3 ? 1.0f : s[r];
                EXPECT_EQ(actor->world.m[r][c], actor->unscaled.m[r][c] * factor) << r << c;
            }
        EXPECT_EQ(actor->unscaled.m[3][1], 2.0f);
        EXPECT_EQ(actor->flags & kActorInverseCurrent, 0);
    }
}

} // namespace

namespace {

TEST(ActorLibraryStart, InitClearsTheSharedRecordsAndShutdownUndoesIt)
{
    ActorDataDesc desc = ChainActorDesc(2, 0);
    desc.nodes[1].keys = {{1, kEventKeyNamed, "x", 0}};
    {
        FixedActorData data(desc);
        ASSERT_NE(data.get(), nullptr);
        ASSERT_EQ(bGetEventNodeTable()[1], 1);
    }
    EXPECT_EQ(bInitActors(), 1);
    EXPECT_EQ(bGetEventNodeTable()[1], 0);
    EXPECT_EQ(bActorDrawState()[2], 1u);
    EXPECT_EQ(bActorDrawState()[0], 0u);
    ASSERT_NE(bActorLibraryLock(), nullptr);
    EXPECT_EQ(bActorLibraryLock()->spinCount, 4000u);
    bShutdownActors();
    EXPECT_EQ(bActorLibraryLock(), nullptr);
}

} // namespace
