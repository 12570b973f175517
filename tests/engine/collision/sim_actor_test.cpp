#include "engine/collision/sim_actor.h"
#include "engine/physics/sim_body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/animation/actor.h"
#include "engine/physics/collision/collision_node_calls.h"
#include "engine/physics/sim_world.h"
#include "maths/quaternion.h"
#include "support/memory_system.h"

namespace {

bool Is(const Vector3& v, float x, float y, float z, float w)
{
    return v.x == x && v.y == y && v.z == z && v.w == w;
}

bool Is(const Quaternion& q, float x, float y, float z, float w)
{
    return q.x == x && q.y == y && q.z == z && q.w == w;
}

// A body record filled with a pattern first, so that every creation value shows.
struct PatternedBody {
    PatternedBody() { std::memset(static_cast<void*>(&body), 0xA5, sizeof(body)); }
    SimActor body;
};

TEST(SimActorRecord, CreationValuesAreTheTablesWhateverWasThereBefore)
{
    PatternedBody b;
    SimActor& body = b.body;
    int owner = 0;
    simActorSetCreationValues(&body, 0x1 | 0x800, 7, &owner, nullptr);
    EXPECT_EQ(body.flags, 0x1u | 0x800u | 0x8000u);
    EXPECT_EQ(body.kind, 18u);
    EXPECT_EQ(body.material, 7u);
    EXPECT_EQ(body.owner, &owner);
    EXPECT_EQ(body.userFlags, 0x0000ffffu);
    EXPECT_EQ(body.pushMask, 1u);
    EXPECT_EQ(body.pushClasses, 0u);
    EXPECT_EQ(body.state, 0u);
    EXPECT_EQ(body.frictionOverride, -1.0f);
    EXPECT_EQ(body.maxSpeed, -1.0f);
    EXPECT_EQ(body.minSpeed, 0.0f);
    EXPECT_EQ(body.gravityScale, 1.0f);
    EXPECT_EQ(body.reserved7, 0);
    EXPECT_EQ(body.islandId, 0);
    EXPECT_EQ(body.meshContactLimit, 0);
    EXPECT_EQ(body.contactParamA, 0.0f);
    EXPECT_EQ(body.sweepRadius, 0.0f);
    EXPECT_EQ(body.animLink, nullptr);
    EXPECT_EQ(body.world, nullptr);
    EXPECT_EQ(body.worldNode, nullptr);
    EXPECT_EQ(body.contactCallback, nullptr);
    EXPECT_EQ(body.sleepCallback, nullptr);
    EXPECT_EQ(body.node.handle, kCollNoNode);
    EXPECT_EQ(body.node.block, nullptr);
    for (const auto& slot : body.contactSlots) {
        EXPECT_EQ(slot.body, nullptr);
        EXPECT_EQ(slot.index, -1);
    }
    for (const Vector3* v : {&body.position, &body.targetPosition, &body.velocity, &body.angularVelocity,
                             &body.displacement, &body.previousPosition, &body.force, &body.acceleration,
                             &body.torque, &body.angularAcceleration, &body.ownGravity, &body.restPosition})
        EXPECT_TRUE(Is(*v, 0, 0, 0, 1)) << "a cleared vector";
    for (const Quaternion* q : {&body.orientation, &body.targetOrientation, &body.previousOrientation,
                                &body.reserved5, &body.restOrientation})
        EXPECT_TRUE(Is(*q, 0, 0, 0, 1)) << "identity";
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(body.rotation.m[r][c], r == c ? 1.0f : 0.0f);
}

TEST(SimActorRecord, AGivenOrientationSetsTheMatricesAndTheStepsOrientations)
{
    PatternedBody b;
    // A quarter turn about z takes x to y.
    const Quaternion turn = {0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)};
    simActorSetCreationValues(&b.body, 0, 0, nullptr, &turn);
    EXPECT_TRUE(Is(b.body.orientation, turn.x, turn.y, turn.z, turn.w));
    EXPECT_TRUE(Is(b.body.targetOrientation, turn.x, turn.y, turn.z, turn.w));
    EXPECT_TRUE(Is(b.body.previousOrientation, turn.x, turn.y, turn.z, turn.w));
    EXPECT_TRUE(Is(b.body.restOrientation, 0, 0, 0, 1)) << "the rest snapshot is identity";
    Vector3 xAxis;
    bQuatRotateVector(&xAxis, turn, Vector3{1, 0, 0, 1});
    EXPECT_NEAR(std::fabs(xAxis.y), 1.0f, 1e-6f) << "a quarter turn about z";
    EXPECT_NEAR(b.body.rotation.m[0][0], xAxis.x, 1e-6f) << "row 0 is the turned x axis";
    EXPECT_NEAR(b.body.rotation.m[0][1], xAxis.y, 1e-6f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(b.body.inverseRotation.m[c][r], b.body.rotation.m[r][c]) << "the transpose";
}

TEST(SimActorRecord, APreLaidBodyKeepsItsNodeAndLink)
{
    PatternedBody b;
    SimAnimLink link{};
    collNodeBlock block{};
    b.body.animLink = &link;
    b.body.node = {collMakeHandle(2, 3), &block};
    simActorSetCreationValues(&b.body, kSimActorPreLaid, 0, nullptr, nullptr);
    EXPECT_EQ(b.body.animLink, &link);
    EXPECT_EQ(b.body.node.handle, collMakeHandle(2, 3));
    simActorSetCreationValues(&b.body, 0, 0, nullptr, nullptr);
    EXPECT_EQ(b.body.animLink, nullptr) << "without the flag the link is cleared";
}

TEST(SimActorRecord, PointerSizedFieldsFollowThePointerWidth)
{
    EXPECT_EQ(sizeof(SimActor().reserved7), sizeof(void*));
    EXPECT_EQ(sizeof(SimActorRecord<CollPointer32>().reserved7), 4u);
    EXPECT_EQ(sizeof(SimActor().node), 2 * sizeof(void*)) << "handle word and page pointer";
    EXPECT_GT(sizeof(SimActor), sizeof(SimActorRecord<CollPointer32>));
    EXPECT_EQ(offsetof(SimActorRecord<CollPtr>, boundsMax), 16u) << "the two corners form the node's box record";
    // The native fields follow the laid-out record, which starts the body.
    SimActor body{};
    EXPECT_EQ(static_cast<void*>(static_cast<SimActorRecord<CollPtr>*>(&body)), static_cast<void*>(&body));
    EXPECT_GE(reinterpret_cast<const char*>(&body.contactBeginCallback), reinterpret_cast<const char*>(&body.sleepCallback));
}

TEST(SimActorAccessors, UserFlagsAreSetByMaskAndValues)
{
    SimActor body{};
    simActorSetCreationValues(&body, 0, 0, nullptr, nullptr);
    simActorSetUserFlags(&body, 0xFF00FF00u, 0x12345678u);
    EXPECT_EQ(body.userFlags, 0x000000ffu | 0x12005600u);
    simActorSetUserFlags(&body, 0, 0xFFFFFFFFu);
    EXPECT_EQ(body.userFlags, 0x120056ffu);
}

TEST(SimActorAccessors, GetShapeGivesThePlacedCopyOrTheShapesOwnRecord)
{
    SimActor body{};
    simActorSetCreationValues(&body, 0, 0, nullptr, nullptr);
    CollSphere own{}, placed{};
    CollShape shape{};
    shape.kind = kCollKindSphere;
    shape.data = &own;
    body.shape = &shape;
    body.kind = kCollKindSphere;
    body.placedShape = &placed;
    void* data = nullptr;
    int32_t kind = -1;
    EXPECT_EQ(simActorGetShape(&body, &data, &kind, 1), &shape);
    EXPECT_EQ(data, &placed);
    EXPECT_EQ(kind, kCollKindSphere);
    EXPECT_EQ(simActorGetShape(&body, &data, nullptr, 0), &shape);
    EXPECT_EQ(data, &own);
    SimSystemRecord system{};
    simActorSetSystem(&body, &system);
    EXPECT_EQ(body.system, &system);
}

// Blocks come from the real node pool, freed by each test.
class SimActorBlockTest : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        collDestroyNodePools();
        collCreateNodePools(2, 8, 0, 1, nullptr);
    }
    void TearDown() override { collDestroyNodePools(); }
};

struct BlockCase {
    const char* name;
    int32_t kind;
    int withLink;
    size_t dataSize;  // 0 for none; SIZE_MAX: the kind is refused
};

TEST_F(SimActorBlockTest, PiecesFollowEachOtherAtSixteenByteBoundaries)
{
    const BlockCase cases[] = {
        {"sphere with link", kCollKindSphere, 1, sizeof(CollSphere)},
        {"oriented box without link", kCollKindOrientedBox, 0, sizeof(CollOrientedBox)},
        {"no shape kind has no data record", kCollKindNone, 1, 0},
        {"unbounded has no data record", kCollKindUnbounded, 0, 0},
        {"compounds are never pre-laid", kCollKindCompound, 1, SIZE_MAX},
        {"sphere sets are never pre-laid", kCollKindSphereSet, 0, SIZE_MAX},
        {"kinds out of range", 21, 0, SIZE_MAX},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        size_t sizes[kSimBlockPieces];
        const size_t total = simActorBlockSizes(c.kind, c.withLink, sizes);
        SimActor* body = nullptr;
        CollShape* shape = nullptr;
        void* data = nullptr;
        size_t dataSize = 99;
        const size_t made = simCreateActorBlock(c.kind, &body, &shape, &data, &dataSize, c.withLink, nullptr);
        EXPECT_EQ(made, total);
        if (c.dataSize == SIZE_MAX) {
            EXPECT_EQ(total, 0u);
            EXPECT_EQ(body, nullptr);
            continue;
        }
        const auto round = [](size_t n) { return (n + 15) / 16 * 16; };
        EXPECT_EQ(sizes[kSimBlockBody], sizeof(SimActor));
        EXPECT_EQ(sizes[kSimBlockShape], sizeof(CollShape));
        EXPECT_EQ(sizes[kSimBlockData], c.dataSize);
        EXPECT_EQ(sizes[kSimBlockPlaced], c.dataSize) << "the placed copy is the data record's size";
        EXPECT_EQ(sizes[kSimBlockLink], c.withLink ? sizeof(SimAnimLink) : 0u);
        EXPECT_EQ(total, round(sizeof(SimActor)) + round(sizeof(CollShape)) + 2 * round(c.dataSize) +
                             (c.withLink ? round(sizeof(SimAnimLink)) : 0));
        ASSERT_NE(body, nullptr);
        const auto* base = reinterpret_cast<const unsigned char*>(body);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(shape), base + round(sizeof(SimActor)));
        EXPECT_EQ(dataSize, c.dataSize);
        if (c.dataSize) {
            EXPECT_EQ(data, base + round(sizeof(SimActor)) + round(sizeof(CollShape)));
            EXPECT_EQ(body->placedShape, static_cast<unsigned char*>(data) + round(c.dataSize));
        } else {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(body->placedShape, nullptr);
        }
        if (c.withLink) {
            ASSERT_NE(body->animLink, nullptr);
            EXPECT_EQ(reinterpret_cast<const unsigned char*>(body->animLink), base + total - round(sizeof(SimAnimLink)));
            EXPECT_EQ(body->animLink->flags, 0u);
            EXPECT_EQ(body->animLink->actor, nullptr);
        } else {
            EXPECT_EQ(body->animLink, nullptr);
        }
        EXPECT_NE(body->node.handle, kCollNoNode) << "the node is made with the block";
        collNodeRef node = {body->node.handle, body->node.block};
        collGetNodeCalls().release(&node, "test", 0);
        bkFree(body, 1);
    }
    EXPECT_EQ(collGetNodePool()->CountUsed(), 0u);
}

TEST_F(SimActorBlockTest, NoNodeLeftMeansNoBlock)
{
    collGetNodePool()->SetFlags(kPoolClosed, 1);
    SimActor* body = nullptr;
    CollShape* shape = nullptr;
    void* data = nullptr;
    EXPECT_EQ(simCreateActorBlock(kCollKindSphere, &body, &shape, &data, nullptr, 1, nullptr), 0u);
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(shape, nullptr);
}

// Actor nodes with their flags and a model matrix turned about z by `angle`.
ActorNode NodeWith(uint32_t flags, float angle)
{
    ActorNode node{};
    node.flags = flags;
    const float c = std::cos(angle), s = std::sin(angle);
    node.model = {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {3, 4, 5, 1}}};
    return node;
}

class SimAnimLinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        simActorSetCreationValues(&body_, kSimActorDynamic, 0, nullptr, nullptr);
    }
    void TearDown() override { simActorSetAnimLink(&body_, nullptr, 0, nullptr, nullptr, nullptr, nullptr); }

    SimActor body_{};
    int actor_ = 0;
};

TEST_F(SimAnimLinkTest, TheSecondNodesFlagsAddTheirLinkBits)
{
    struct Case {
        const char* what;
        uint32_t nodeFlags;
        uint32_t expected;
    };
    const Case cases[] = {
        {"none", 0x0, 0x0},
        {"0x1 adds 0x10000000", 0x1, 0x10000000},
        {"0x2 adds 0x20000000", 0x2, 0x20000000},
        {"0x4 adds 0x40000000", 0x4, 0x40000000},
        {"all three", 0x7, 0x70000000},
        {"other bits add nothing", 0x18, 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ActorNode first = NodeWith(0, 0.0f);
        ActorNode second = NodeWith(c.nodeFlags, 0.0f);
        ASSERT_EQ(simActorSetAnimLink(&body_, &actor_, 0x40, &first, &second, nullptr, nullptr), 1);
        EXPECT_EQ(body_.animLink->flags, 0x40u | c.expected);
    }
    SimActor partner{};
    ASSERT_EQ(simActorSetAnimLink(&body_, &actor_, 0x10, nullptr, nullptr, &partner, nullptr), 1);
    EXPECT_EQ(body_.animLink->flags, 0x10u) << "without a second node nothing is added";
    EXPECT_EQ(body_.animLink->partner, &partner);
    EXPECT_EQ(body_.animLink->actor, &actor_);
}

TEST_F(SimAnimLinkTest, SlotsHoldTheNodesTurnsAndTheVelocitySlotIsCleared)
{
    const float angle = 0.5f;
    ActorNode first = NodeWith(0, angle);
    ActorNode second = NodeWith(0, -2.0f * angle);
    ASSERT_EQ(simActorSetAnimLink(&body_, &actor_, 0, &first, &second, nullptr, nullptr), 1);
    SimAnimLink* link = body_.animLink;
    // A turn by a about z is (0, 0, sin(a/2), cos(a/2)) up to sign.
    EXPECT_NEAR(std::fabs(link->slots[1].z), std::sin(angle / 2), 1e-5f);
    EXPECT_NEAR(std::fabs(link->slots[1].w), std::cos(angle / 2), 1e-5f);
    EXPECT_NEAR(std::fabs(link->slots[2].z), std::sin(angle), 1e-5f) << "the second node's turn in the third slot";
    EXPECT_EQ(link->slots[0].x, 0.0f);
    EXPECT_EQ(link->slots[0].z, 0.0f);
    ASSERT_EQ(simActorSetAnimLink(&body_, &actor_, 0, &first, nullptr, nullptr, nullptr), 1);
    EXPECT_TRUE(Is(link->slots[2], 0, 0, 0, 1)) << "cleared for a missing node";
    EXPECT_EQ(body_.animLink, link) << "an existing link is reused";
}

TEST_F(SimAnimLinkTest, TheSecondNodesFlag2FollowsTheLinkAndTheBodysPlaceInItsSystem)
{
    SimActor other{};
    SimActor* bodies[2] = {&body_, &other};
    SimSystemRecord system{};
    system.bodies = bodies;
    system.bodyCount = 2;
    struct Case {
        const char* what;
        bool inSystem, first;
        uint32_t linkFlags;
        uint32_t nodeBefore, nodeAfter;
    };
    const Case cases[] = {
        {"no system, plain link: cleared", false, false, 0x0, 0x3, 0x1},
        {"not the first body: cleared", true, false, 0x0, 0x2, 0x0},
        {"not first but the link asks 0x2: set from 0x20000000", true, false, 0x2, 0x2, 0x2},
        {"not first, 0x20 without the node's flag: left clear", true, false, 0x20, 0x0, 0x0},
        {"first body keeps a set flag", true, true, 0x0, 0x2, 0x2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimActor& body = c.first ? body_ : other;
        simActorSetCreationValues(&other, 0, 0, nullptr, nullptr);
        simActorSetSystem(&body, c.inSystem ? &system : nullptr);
        ActorNode second = NodeWith(c.nodeBefore, 0.0f);
        ASSERT_EQ(simActorSetAnimLink(&body, &actor_, c.linkFlags, nullptr, &second, nullptr, nullptr), 1);
        EXPECT_EQ(second.flags, c.nodeAfter);
        simActorSetAnimLink(&body, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
    }
}

TEST_F(SimAnimLinkTest, FlagsNeedALinkAndAWorldRefilesTheBody)
{
    EXPECT_EQ(simActorSetAnimLinkFlags(&body_, 0xFF, 0x1), 0) << "no link";
    SimWorld world{};
    body_.world = &world;
    ASSERT_EQ(simActorSetAnimLink(&body_, &actor_, 0x1, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_NE(body_.flags & kSimActorAnimated, 0u) << "the world files an animated body as such";
    EXPECT_EQ(simActorSetAnimLinkFlags(&body_, 0x11, 0x10), 1);
    EXPECT_EQ(body_.animLink->flags, 0x10u);
    ASSERT_EQ(simActorSetAnimLink(&body_, nullptr, 0, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(body_.animLink, nullptr);
    EXPECT_EQ(body_.flags & kSimActorAnimated, 0u);
    body_.world = nullptr;
}

TEST_F(SimAnimLinkTest, APreLaidLinkIsKeptWithFlagsZeroWhenRemoved)
{
    SimAnimLink laid{};
    body_.flags |= kSimActorPreLaid;
    body_.animLink = &laid;
    ASSERT_EQ(simActorSetAnimLink(&body_, &actor_, 0x41, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(body_.animLink, &laid) << "the block's link is used, not a new one";
    ASSERT_EQ(simActorSetAnimLink(&body_, nullptr, 0, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(body_.animLink, &laid);
    EXPECT_EQ(laid.flags, 0u);
    body_.flags &= ~kSimActorPreLaid;
    body_.animLink = nullptr;
}

TEST_F(SimAnimLinkTest, ALinkThatCannotBeAllocatedIsRefused)
{
    test_support::FullHeap full;
    const AllocParams params = full.Params();
    EXPECT_EQ(simActorSetAnimLink(&body_, &actor_, 0, nullptr, nullptr, nullptr, &params), 0);
    EXPECT_EQ(body_.animLink, nullptr);
}

} // namespace
