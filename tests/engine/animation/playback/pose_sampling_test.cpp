#include "engine/animation/playback/pose_sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/animation/actor_data.h"
#include "engine/animation/actor_fixture.h"
#include "engine/animation/morph_weights.h"
#include "engine/animation/playback/playback_memory.h"
#include "maths/quaternion.h"
#include "support/actor_ptr.h"
#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/playback_test_nodes.h"

using animation_test::DataNode;
using animation_test::FixedActorData;
using namespace test_support;

namespace {

const float kHalf = std::sqrt(0.5f);
// 36 degrees about z: 0.6 of the way from a quarter turn back to the identity.
const float kSin18 = std::sin(0.31415927f);
const float kCos18 = std::cos(0.31415927f);

// Orientation keys are stored as u16 x 0.001 - 1: 1000 is 0, 2000 is 1, 1707 about 0.707.
constexpr std::array<uint16_t, 4> kIdentityKey = {1000, 1000, 1000, 2000};
constexpr std::array<uint16_t, 4> kQuarterTurnZKey = {1000, 1000, 1707, 1707};

ActorQuatHeader KeyedOrientation()
{
    ActorQuatHeader h;
    h.offset = {-1, -1, -1, -1};
    h.scale = {0.001f, 0.001f, 0.001f, 0.001f};
    return h;
}

ActorVectorHeader KeyedScale()
{
    ActorVectorHeader h;
    h.scale = {0.01f, 0.01f, 0.01f};
    return h;
}

ActorAnimDesc Anim(const char* name, int first, int last, uint16_t flags = 0)
{
    ActorAnimDesc anim;
    anim.name = name;
    anim.firstFrame = KeyTimeOfFrame(first);
    anim.lastFrame = KeyTimeOfFrame(last);
    anim.flags = flags;
    return anim;
}

// Node 0 keyed through its headers; node 1 with constant orientation and scale tracks.
// Animations: two keys (a quarter turn and scale 3 at frame 0, the identity and scale 4 at
// frame 10); a stepped one whose keys step at frame 5 (the stepped sampler takes the later of
// the two keys there); a single key at frame 7; a channel without orientation or scale keys.
ActorDataDesc SamplerDesc()
{
    ActorDataDesc desc = ChainActorDesc(2, 0);
    desc.nodes[0].flags = kDataNodePositionKeys | kDataNodeOrientKeys | kDataNodeScaleKeys;
    desc.nodes[0].orientation = KeyedOrientation();
    desc.nodes[0].scale = KeyedScale();
    desc.nodes[1].flags = kDataNodeOrientKeys | kDataNodeScaleKeys;
    desc.nodes[1].orientation.offset = {0.0f, 0.0f, kHalf, kHalf};
    desc.nodes[1].orientation.flags = kTrackConstant;
    desc.nodes[1].scale.offset = {3.0f, 4.0f, 5.0f};
    desc.nodes[1].scale.flags = kTrackConstant;

    ActorChannelDesc two;
    two.orientTimes = {0, 10};
    two.orients = {kQuarterTurnZKey, kIdentityKey};
    two.scaleTimes = {0, 10};
    two.scales = {{300, 300, 300}, {400, 400, 400}};
    ActorChannelDesc step;
    step.orientTimes = {0, 5, 5, 10};
    step.orients = {kIdentityKey, kIdentityKey, kQuarterTurnZKey, kIdentityKey};
    step.scaleTimes = {0, 5, 5, 10};
    step.scales = {{100, 100, 100}, {200, 200, 200}, {300, 300, 300}, {400, 400, 400}};
    ActorChannelDesc constant;
    constant.offset = {kHalf, 0.0f, 0.0f, kHalf};

    ActorAnimDesc plain = Anim("plain", 0, 10);
    plain.channelNodes = {0, 1};
    plain.channels = {two, constant};
    ActorAnimDesc stepped = Anim("stepped", 0, 10, kAnimStepped);
    stepped.channelNodes = {0, 1};
    stepped.channels = {step, constant};
    ActorChannelDesc one;
    one.orientTimes = {7};
    one.orients = {kQuarterTurnZKey};
    one.scaleTimes = {7};
    one.scales = {{200, 200, 200}};
    ActorAnimDesc single = Anim("single", 0, 30);
    single.channelNodes = {0};
    single.channels = {one};
    ActorChannelDesc positionsOnly;
    positionsOnly.positionTimes = {0};
    positionsOnly.positions = {{4, 5, 6}};
    ActorAnimDesc bare = Anim("bare", 0, 10);
    bare.channelNodes = {0};
    bare.channels = {positionsOnly};
    desc.anims = {plain, stepped, single, bare};
    return desc;
}

enum AnimIndex { kPlain, kStepped, kSingle, kBare };

struct OrientCase {
    const char* name;
    int anim;
    int node;
    int frame;
    int result;
    Quaternion expected;  // a sentinel means untouched
};

void PrintTo(const OrientCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr Quaternion kSentinelQuat = {9.0f, 9.0f, 9.0f, 9.0f};

class SampleOrientation : public ::testing::TestWithParam<OrientCase> {};

TEST_P(SampleOrientation, GivesTheTracksValueAtTheTime)
{
    const OrientCase& c = GetParam();
    FixedActorData data(SamplerDesc());
    ASSERT_NE(data.get(), nullptr);
    Quaternion q = kSentinelQuat;
    EXPECT_EQ(SampleNodeOrientation(&q, &data->anims[c.anim], DataNode(data.get(), c.node), KeyTimeOfFrame(c.frame)),
              c.result);
    EXPECT_NEAR(q.x, c.expected.x, 3e-3f);
    EXPECT_NEAR(q.y, c.expected.y, 3e-3f);
    EXPECT_NEAR(q.z, c.expected.z, 3e-3f);
    EXPECT_NEAR(q.w, c.expected.w, 3e-3f);
}

INSTANTIATE_TEST_SUITE_P(
    PoseSampling, SampleOrientation,
    // Keys are quantised (0.707 for a half root): answers hold to 3e-3.
    ::testing::Values(OrientCase{"between two keys", kPlain, 0, 6, 1, {0, 0, kSin18, kCos18}},
                      OrientCase{"at a key", kPlain, 0, 10, 1, {0, 0, 0, 1}},
                      OrientCase{"stepped at a step takes the later key", kStepped, 0, 5, 1, {0, 0, kHalf, kHalf}},
                      OrientCase{"single key before its time", kSingle, 0, 0, 1, {0, 0, kHalf, kHalf}},
                      OrientCase{"single key after its time", kSingle, 0, 30, 1, {0, 0, kHalf, kHalf}},
                      OrientCase{"no keys leaves the output", kBare, 0, 5, 0, kSentinelQuat},
                      OrientCase{"node without a channel", kSingle, 1, 5, 0, kSentinelQuat}),
    CaseNameFrom(&OrientCase::name));

TEST(PoseSampling, ConstantOrientationIsTheHeaderOffsetTurnedByTheChannelOffset)
{
    FixedActorData data(SamplerDesc());
    ASSERT_NE(data.get(), nullptr);
    Quaternion expected;
    bQuatMultiply(&expected, Quaternion{0.0f, 0.0f, kHalf, kHalf}, Quaternion{kHalf, 0.0f, 0.0f, kHalf});
    for (int anim : {kPlain, kStepped}) {
        Quaternion q = kSentinelQuat;
        // The channel has no orientation keys: the constant flag wins over the count.
        EXPECT_EQ(SampleNodeOrientation(&q, &data->anims[anim], DataNode(data.get(), 1), KeyTimeOfFrame(3)), 1);
        EXPECT_FLOAT_EQ(q.x, expected.x);
        EXPECT_FLOAT_EQ(q.y, expected.y);
        EXPECT_FLOAT_EQ(q.z, expected.z);
        EXPECT_FLOAT_EQ(q.w, expected.w);
    }
    // Not merely the header offset.
    EXPECT_GT(std::fabs(expected.x), 0.1f);
}

struct ScaleCase {
    const char* name;
    int anim;
    int node;
    int frame;
    int result;
    Vector3 expected;
};

void PrintTo(const ScaleCase& c, std::ostream* os)
{
    *os << c.name;
}

class SampleScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(SampleScale, GivesTheTracksValueAtTheTime)
{
    const ScaleCase& c = GetParam();
    FixedActorData data(SamplerDesc());
    ASSERT_NE(data.get(), nullptr);
    Vector3 v = {9.0f, 9.0f, 9.0f, 9.0f};
    EXPECT_EQ(SampleNodeScale(&v, &data->anims[c.anim], DataNode(data.get(), c.node), KeyTimeOfFrame(c.frame)),
              c.result);
    EXPECT_NEAR(v.x, c.expected.x, 1e-5f);
    EXPECT_NEAR(v.y, c.expected.y, 1e-5f);
    EXPECT_NEAR(v.z, c.expected.z, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(
    PoseSampling, SampleScale,
    ::testing::Values(ScaleCase{"between two keys", kPlain, 0, 6, 1, {3.6f, 3.6f, 3.6f, 1}},
                      ScaleCase{"stepped between keys", kStepped, 0, 8, 1, {3.6f, 3.6f, 3.6f, 1}},
                      ScaleCase{"stepped at a step takes the later key", kStepped, 0, 5, 1, {3, 3, 3, 1}},
                      ScaleCase{"single key at any time", kSingle, 0, 25, 1, {2, 2, 2, 1}},
                      ScaleCase{"no keys leaves the output", kBare, 0, 5, 0, {9, 9, 9, 9}},
                      ScaleCase{"constant track", kPlain, 1, 5, 1, {3, 4, 5, 1}}),
    CaseNameFrom(&ScaleCase::name));

TEST(PoseSampling, TransformFillsItsFormAndNeverWritesTheData)
{
    ActorDataDesc desc = SamplerDesc();
    ActorChannelDesc& keys = desc.anims[kPlain].channels[0];
    keys.positionTimes = {0, 10};
    keys.positions = {{0, 0, 0}, {10, 20, 30}};
    FixedActorData data(desc);
    ASSERT_NE(data.get(), nullptr);
    ActorPtr actor(bCreateActor(nullptr, data.get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);
    const std::vector<uint8_t> before(data->bytes, data->bytes + data->size);

    PoseEntry entries[2];
    std::memset(entries, 0x7f, sizeof(entries));
    SampleNodeTransform(actor.get(), &actor->nodes[0], &entries[0], nullptr, &data->anims[kPlain], KeyTimeOfFrame(6));
    EXPECT_FLOAT_EQ(entries[0].position.x, 6.0f);
    EXPECT_FLOAT_EQ(entries[0].position.z, 18.0f);
    EXPECT_NEAR(entries[0].orientation.z, kSin18, 2e-3f);
    EXPECT_FLOAT_EQ(entries[0].scale.y, 3.6f);

    // The short form writes 32 bytes and no more.
    PoseEntryShort shorts[2];
    std::memset(shorts, 0x7f, sizeof(shorts));
    SampleNodeTransformShort(actor.get(), &actor->nodes[0], &shorts[0], nullptr, &data->anims[kPlain],
                             KeyTimeOfFrame(10));
    EXPECT_FLOAT_EQ(shorts[0].position.y, 20.0f);
    PoseEntryShort untouched;
    std::memset(&untouched, 0x7f, sizeof(untouched));
    EXPECT_EQ(std::memcmp(&shorts[1], &untouched, sizeof(untouched)), 0);

    // A node without a data node gets nothing.
    actor->nodes[1].dataIndex = -1;
    SampleNodeTransform(actor.get(), &actor->nodes[1], &entries[1], nullptr, &data->anims[kPlain], KeyTimeOfFrame(5));
    PoseEntry untouchedLong;
    std::memset(&untouchedLong, 0x7f, sizeof(untouchedLong));
    EXPECT_EQ(std::memcmp(&entries[1], &untouchedLong, sizeof(untouchedLong)), 0);

    EXPECT_EQ(std::vector<uint8_t>(data->bytes, data->bytes + data->size), before);
}

TEST(PoseSampling, ScaleIsSampledOnlyForNodesWithAScaleTrack)
{
    ActorDataDesc desc = SamplerDesc();
    desc.nodes[0].flags = kDataNodePositionKeys | kDataNodeOrientKeys;  // keys present, flag not
    FixedActorData data(desc);
    ASSERT_NE(data.get(), nullptr);
    ActorPtr actor(bCreateActor(nullptr, data.get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);
    PoseEntry entry{};
    entry.scale = {7.0f, 7.0f, 7.0f, 7.0f};
    SampleNodeTransform(actor.get(), &actor->nodes[0], &entry, nullptr, &data->anims[kPlain], KeyTimeOfFrame(6));
    EXPECT_EQ(entry.scale.x, 7.0f);
    EXPECT_NEAR(entry.orientation.z, kSin18, 2e-3f);
}

TEST(PoseSampling, MorphKeysGoToTheWeightBlockWhenOneIsGiven)
{
    ActorDataDesc desc = SamplerDesc();
    desc.nodes[0].hasMorph = true;
    desc.nodes[0].morph.keys = {ActorMorphKeyDesc{0, {10, 20, 0}, {1, 3, 0}},
                                ActorMorphKeyDesc{10, {30, 40, 0}, {1, 3, 0}}};
    FixedActorData data(desc);
    ASSERT_NE(data.get(), nullptr);
    ActorPtr actor(bCreateActor(nullptr, data.get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);
    float weights[3] = {-1.0f, -1.0f, -1.0f};
    PoseEntry entry{};
    SampleNodeTransform(actor.get(), &actor->nodes[0], &entry, weights, &data->anims[kPlain], KeyTimeOfFrame(5));
    EXPECT_FLOAT_EQ(weights[0], 20.0f);   // target 1: halfway from 10 to 30
    EXPECT_EQ(weights[1], -1.0f);         // target 2 has no key
    EXPECT_FLOAT_EQ(weights[2], 30.0f);   // target 3: halfway from 20 to 40
}

TEST(PoseSampling, ClearingGivesUnitWAndIdentityAndAZeroScalePart)
{
    PoseEntry entries[3];
    PoseEntryShort shorts[3];
    std::memset(entries, 0x7f, sizeof(entries));
    std::memset(shorts, 0x7f, sizeof(shorts));
    ClearPoseEntries(entries, 2);
    ClearPoseEntriesShort(shorts, 2);
    for (int i = 0; i < 2; ++i) {
        for (const Vector3* p : {&entries[i].position, &shorts[i].position}) {
            EXPECT_EQ(p->x, 0.0f);
            EXPECT_EQ(p->y, 0.0f);
            EXPECT_EQ(p->z, 0.0f);
            EXPECT_EQ(p->w, 1.0f);
        }
        for (const Quaternion* q : {&entries[i].orientation, &shorts[i].orientation}) {
            EXPECT_EQ(q->x, 0.0f);
            EXPECT_EQ(q->z, 0.0f);
            EXPECT_EQ(q->w, 1.0f);
        }
        EXPECT_EQ(entries[i].scale.x, 0.0f);
        EXPECT_EQ(entries[i].scale.w, 0.0f);
    }
    PoseEntry beyond;
    std::memset(&beyond, 0x7f, sizeof(beyond));
    EXPECT_EQ(std::memcmp(&entries[2], &beyond, sizeof(beyond)), 0);
    EXPECT_EQ(std::memcmp(&shorts[2], &beyond, sizeof(shorts[2])), 0);
}

// Seven nodes: root; "a"; "hidden" with three descendants; "tail". Two animations, the
// earlier-starting one listed second: its start is the pose of undriven nodes.
ActorDataDesc WriterDesc()
{
    ActorDataDesc desc;
    const int parents[] = {-1, 0, 0, 2, 3, 2, 0};
    const char* names[] = {"root", "a", "hidden", "h1", "h2", "h3", "tail"};
    for (int i = 0; i < 7; ++i) {
        ActorNodeDesc node;
        node.name = names[i];
        node.parent = parents[i];
        node.flags = kDataNodePositionKeys | kDataNodeOrientKeys | kDataNodeScaleKeys;
        node.orientation = KeyedOrientation();
        node.scale = KeyedScale();
        desc.nodes.push_back(node);
    }
    ActorAnimDesc late = Anim("late", 20, 30);
    ActorAnimDesc early = Anim("early", 5, 15);
    for (int i = 0; i < 7; ++i) {
        ActorChannelDesc k;
        k.positionTimes = {5, 15};
        k.positions = {{uint16_t(10 * i + 1), 0, 0}, {uint16_t(10 * i + 2), 0, 0}};
        k.scaleTimes = {5, 15};
        k.scales = {{200, 300, 400}, {100, 100, 100}};
        k.orientTimes = {5, 15};
        k.orients = {kQuarterTurnZKey, kIdentityKey};
        early.channelNodes.push_back(i);
        early.channels.push_back(k);
        ActorChannelDesc l;
        l.positionTimes = {20};
        l.positions = {{uint16_t(100 + i), 0, 0}};
        late.channelNodes.push_back(i);
        late.channels.push_back(l);
    }
    desc.anims = {late, early};
    return desc;
}

constexpr int kWriterNodes = 7;

class PoseWriting : public ::testing::Test {
protected:
    void SetUp() override { Make(WriterDesc(), 0); }

    void Make(const ActorDataDesc& desc, uint32_t createFlags)
    {
        EnsureMemorySystem();
        actor.reset();
        data = std::make_unique<FixedActorData>(desc);
        ASSERT_NE(data->get(), nullptr);
        actor.reset(bCreateActor(nullptr, data->get(), 1, 0, createFlags, 0));
        ASSERT_NE(actor, nullptr);
        node.flags = kPlaybackNodePoseValid;
        // The tree's pose: position x = 500 + i, a half turn about x, scale (5, 6, 7).
        for (int i = 0; i < kWriterNodes; ++i) {
            block[i].position = {500.0f + float(i), 1.0f, 2.0f, 1.0f};
            block[i].orientation = {1.0f, 0.0f, 0.0f, 0.0f};
            block[i].scale = {5.0f, 6.0f, 7.0f, 1.0f};
            shortBlock[i].position = block[i].position;
            shortBlock[i].orientation = block[i].orientation;
            actor->nodes[i].position = {-1.0f, -1.0f, -1.0f, 1.0f};
            actor->nodes[i].scale = {-1.0f, -1.0f, -1.0f, 1.0f};
        }
        maskWords[0] = 0;
        mask.Init(maskWords, kWriterNodes);
    }

    bool Written(int i) const { return actor->nodes[i].position.x != -1.0f; }

    std::unique_ptr<FixedActorData> data;
    ActorPtr actor;
    TestPlaybackNode node;
    PoseEntry block[kWriterNodes];
    PoseEntryShort shortBlock[kWriterNodes];
    uint32_t maskWords[1] = {0};
    PlaybackBitSet mask{};
};

TEST_F(PoseWriting, NothingIsWrittenUnlessThePlaybackNodeHoldsAPose)
{
    node.flags = 0;
    WritePoseToActor(actor.get(), &node, block, nullptr, nullptr, nullptr, 0);
    for (int i = 0; i < kWriterNodes; ++i)
        EXPECT_FALSE(Written(i)) << i;
}

TEST_F(PoseWriting, WithoutAMaskEveryNodeTakesTheTreesPose)
{
    WritePoseToActor(actor.get(), &node, block, nullptr, nullptr, nullptr, 0);
    for (int i = 0; i < kWriterNodes; ++i) {
        EXPECT_EQ(actor->nodes[i].position.x, 500.0f + float(i)) << i;
        EXPECT_EQ(actor->nodes[i].orientation.x, 1.0f) << i;
        EXPECT_EQ(actor->nodes[i].scale.z, 7.0f) << i;
    }
}

TEST_F(PoseWriting, AllMaskBitsSetSampleNothing)
{
    mask.SetAll();
    WritePoseToActor(actor.get(), &node, block, nullptr, nullptr, &mask, 0);
    for (int i = 0; i < kWriterNodes; ++i)
        EXPECT_EQ(actor->nodes[i].position.x, 500.0f + float(i)) << i;
}

TEST_F(PoseWriting, AllMaskBitsClearGiveTheEarliestAnimationsStartPose)
{
    WritePoseToActor(actor.get(), &node, block, nullptr, nullptr, &mask, 0);
    for (int i = 0; i < kWriterNodes; ++i) {
        EXPECT_FLOAT_EQ(actor->nodes[i].position.x, float(10 * i + 1)) << i;
        EXPECT_FLOAT_EQ(actor->nodes[i].scale.x, 2.0f) << i;
        EXPECT_FLOAT_EQ(actor->nodes[i].scale.z, 4.0f) << i;
        EXPECT_NEAR(actor->nodes[i].orientation.z, kHalf, 2e-3f) << i;
        // The sample went through the pose block.
        EXPECT_FLOAT_EQ(block[i].position.x, float(10 * i + 1)) << i;
    }
}

TEST_F(PoseWriting, OnlyClearMaskBitsAreSampled)
{
    for (int i : {0, 1, 5})
        mask.SetBit(uint32_t(i), true);
    WritePoseToActor(actor.get(), &node, block, nullptr, nullptr, &mask, 0);
    for (int i = 0; i < kWriterNodes; ++i) {
        const bool driven = i == 0 || i == 1 || i == 5;
        EXPECT_FLOAT_EQ(actor->nodes[i].position.x, driven ? 500.0f + float(i) : float(10 * i + 1)) << i;
    }
}

TEST_F(PoseWriting, AnUnmatchedNodeSkipsItselfAndItsThreeDescendants)
{
    actor->nodes[2].flags |= kNodeUnmatched;
    ASSERT_EQ(actor->nodes[2].subtreeCount, 4u);
    WritePoseToActor(actor.get(), &node, block, nullptr, nullptr, nullptr, 0);
    for (int i = 0; i < kWriterNodes; ++i)
        EXPECT_EQ(Written(i), i < 2 || i > 5) << i;
}

TEST_F(PoseWriting, ScaleResetFlagsGiveScalePartZeroWithUnitW)
{
    struct FlagCase {
        int node;
        uint32_t flag;
    };
    const FlagCase cases[] = {{1, 0x1000}, {3, 0x2000}, {6, 0x4000}};
    for (const FlagCase& c : cases)
        actor->nodes[c.node].flags |= c.flag;
    WritePoseToActor(actor.get(), &node, block, nullptr, nullptr, nullptr, 0);
    for (int i = 0; i < kWriterNodes; ++i) {
        const bool reset = i == 1 || i == 3 || i == 6;
        EXPECT_EQ(actor->nodes[i].scale.x, reset ? 0.0f : 5.0f) << i;
        EXPECT_EQ(actor->nodes[i].scale.w, 1.0f) << i;
        EXPECT_EQ(actor->nodes[i].position.x, 500.0f + float(i)) << i;
    }
}

TEST_F(PoseWriting, NoScaleActorsTakeShortEntriesAndKeepTheirScale)
{
    Make(WriterDesc(), kCreateActorNoScale);
    actor->nodes[1].flags |= 0x1000;
    WritePoseToActor(actor.get(), &node, shortBlock, nullptr, nullptr, nullptr, 0);
    for (int i = 0; i < kWriterNodes; ++i) {
        EXPECT_EQ(actor->nodes[i].position.x, 500.0f + float(i)) << i;
        EXPECT_EQ(actor->nodes[i].scale.x, -1.0f) << i;
    }
}

TEST_F(PoseWriting, TheBaseTableOffsetsTurnsAndScales)
{
    ActorDataDesc desc = WriterDesc();
    for (int i = 0; i < kWriterNodes; ++i)
        desc.baseTable.push_back({1.0f, 2.0f, 3.0f, 0.0f, 0.0f, kHalf, kHalf, 2.0f, 0.5f, 4.0f, 0.0f, 0.0f});
    Make(desc, 0);
    WritePoseToActor(actor.get(), &node, block, nullptr, nullptr, nullptr, 0);
    Quaternion turned;
    bQuatMultiply(&turned, Quaternion{1.0f, 0.0f, 0.0f, 0.0f}, Quaternion{0.0f, 0.0f, kHalf, kHalf});
    for (int i = 0; i < kWriterNodes; ++i) {
        const ActorNode& n = actor->nodes[i];
        EXPECT_FLOAT_EQ(n.position.x, 501.0f + float(i)) << i;
        EXPECT_FLOAT_EQ(n.position.y, 3.0f) << i;
        EXPECT_FLOAT_EQ(n.position.z, 5.0f) << i;
        EXPECT_FLOAT_EQ(n.orientation.x, turned.x) << i;
        EXPECT_FLOAT_EQ(n.orientation.y, turned.y) << i;
        EXPECT_FLOAT_EQ(n.scale.x, 10.0f) << i;
        EXPECT_FLOAT_EQ(n.scale.y, 3.0f) << i;
        EXPECT_FLOAT_EQ(n.scale.z, 28.0f) << i;
    }
}

TEST_F(PoseWriting, AClearedEntryWithoutABaseTableGivesScaleZero)
{
    ClearPoseEntries(block, kWriterNodes);
    WritePoseToActor(actor.get(), &node, block, nullptr, nullptr, nullptr, 0);
    for (int i = 0; i < kWriterNodes; ++i) {
        EXPECT_EQ(actor->nodes[i].scale.x, 0.0f) << i;
        EXPECT_EQ(actor->nodes[i].scale.y, 0.0f) << i;
        EXPECT_EQ(actor->nodes[i].scale.z, 0.0f) << i;
        EXPECT_EQ(actor->nodes[i].position.x, 0.0f) << i;
        EXPECT_EQ(actor->nodes[i].orientation.w, 1.0f) << i;
    }
}

TEST_F(PoseWriting, MorphNodesKeepTheStrongestWeightsOfTheExtraBlock)
{
    ActorDataDesc desc = WriterDesc();
    desc.nodes[1].hasMorph = true;
    desc.nodes[1].morph.targetCount = 8;
    desc.nodes[1].morph.keys = {ActorMorphKeyDesc{5, {1, 1, 1}, {1, 2, 3}}};
    Make(desc, 0);
    float extra[8] = {0.1f, 0.8f, 0.0f, 0.3f, 0.7f, 0.2f, 0.9f, 0.4f};
    PlaybackExtraDescription description{2, int32_t(sizeof(extra))};
    mask.SetAll();
    for (int i = 0; i < kMorphWeights; ++i) {
        actor->nodes[0].morphWeights[i] = 5.0f;
        actor->nodes[1].morphWeights[i] = 5.0f;
    }
    WritePoseToActor(actor.get(), &node, block, extra, &description, &mask, 0);
    // Offered in order, the zero skipped: six positive weights fill the slots, and the eighth
    // (0.4, target 8) replaces the first slot holding less (0.1, target 1).
    const float weights[kMorphWeights] = {0.4f, 0.8f, 0.3f, 0.7f, 0.2f, 0.9f};
    const uint8_t targets[kMorphWeights] = {8, 2, 4, 5, 6, 7};
    for (int i = 0; i < kMorphWeights; ++i) {
        EXPECT_EQ(actor->nodes[1].morphWeights[i], weights[i]) << i;
        EXPECT_EQ(actor->nodes[1].morphTargets[i], targets[i]) << i;
    }
    EXPECT_EQ(actor->nodes[0].morphWeights[0], 5.0f);  // no morph track

    // A description with an id list lets only those targets through, in list order.
    const uint8_t ids[] = {7, 2, 9};
    description.present = 1;
    description.ids = ids;
    description.idCount = uint32_t(sizeof(ids));
    WritePoseToActor(actor.get(), &node, block, extra, &description, &mask, 0);
    EXPECT_EQ(actor->nodes[1].morphWeights[0], 0.9f);
    EXPECT_EQ(actor->nodes[1].morphTargets[0], 7);
    EXPECT_EQ(actor->nodes[1].morphWeights[1], 0.8f);
    EXPECT_EQ(actor->nodes[1].morphTargets[1], 2);
    for (int i = 2; i < kMorphWeights; ++i)
        EXPECT_EQ(actor->nodes[1].morphTargets[i], 0) << "id 9 names no weight; slot " << i;
}

TEST_F(PoseWriting, RootMotionBecomesTheActorsOrElseTheMotionIsReset)
{
    actor->scale = {2.0f, 3.0f, 4.0f, 1.0f};
    node.rootTranslation[0] = 1.0f;
    node.rootTranslation[1] = 1.0f;
    node.rootTranslation[2] = 1.0f;
    node.rootOrientation[2] = kHalf;
    node.rootOrientation[3] = kHalf;
    WritePoseToActor(actor.get(), &node, block, nullptr, nullptr, nullptr, 1);
    EXPECT_FLOAT_EQ(actor->motionTranslation.x, 2.0f);
    EXPECT_FLOAT_EQ(actor->motionTranslation.y, 3.0f);
    EXPECT_FLOAT_EQ(actor->motionTranslation.z, 4.0f);
    EXPECT_NEAR(actor->motionOrientation.z, kHalf, 1e-5f);
    WritePoseToActor(actor.get(), &node, block, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(actor->motionTranslation.x, 0.0f);
    EXPECT_EQ(actor->motionTranslation.z, 0.0f);
    EXPECT_EQ(actor->motionOrientation.z, 0.0f);
    EXPECT_EQ(actor->motionOrientation.w, 1.0f);
}

TEST_F(PoseWriting, WriteNodePoseUsesTheNodesOwnBlockAndMask)
{
    node.poseBlock = block;
    mask.SetAll();
    mask.SetBit(4, false);
    node.boneMask = mask;
    WriteNodePose(&node, actor.get(), 0);
    for (int i = 0; i < kWriterNodes; ++i)
        EXPECT_FLOAT_EQ(actor->nodes[i].position.x, i == 4 ? 41.0f : 500.0f + float(i)) << i;
    node.boneMask = PlaybackBitSet{};
    node.poseBlock = nullptr;
}

TEST_F(PoseWriting, RestPoseIsTheEarliestStartWithTheBaseApplied)
{
    ActorDataDesc desc = WriterDesc();
    for (int i = 0; i < kWriterNodes; ++i)
        desc.baseTable.push_back({0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 2.0f, 1.0f, 0.0f, 0.0f});
    Make(desc, 0);
    actor->nodes[3].dataIndex = -1;
    WriteRestPoseToActor(actor.get());
    for (int i = 0; i < kWriterNodes; ++i) {
        if (i == 3) {
            EXPECT_FALSE(Written(i));
            continue;
        }
        EXPECT_FLOAT_EQ(actor->nodes[i].position.x, float(10 * i + 1) + 0.5f) << i;
        EXPECT_FLOAT_EQ(actor->nodes[i].scale.y, 6.0f) << i;
        EXPECT_NEAR(actor->nodes[i].orientation.z, kHalf, 2e-3f) << i;
    }
}

} // namespace

namespace {

TEST_F(PoseWriting, WritingAndSamplingAllocateNothing)
{
    mask.SetBit(1, true);
    FullHeap full;
    AllocatorMessageCapture messages;
    {
        RedirectDefaultHeap redirect(full.get());
        for (int round = 0; round < 4; ++round) {
            WritePoseToActor(actor.get(), &node, block, nullptr, nullptr, &mask, round % 2);
            WriteRestPoseToActor(actor.get());
        }
    }
    EXPECT_EQ(messages.Text(), "");
    EXPECT_FLOAT_EQ(actor->nodes[2].position.x, 21.0f);  // the rest pose, written last
}

} // namespace
