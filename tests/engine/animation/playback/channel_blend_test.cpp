#include "engine/animation/playback/channel_blend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/animation/actor_data.h"
#include "engine/animation/actor_fixture.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/animation/playback/pose_sampling.h"
#include "maths/quaternion.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

using animation_test::FixedActorData;
using namespace test_support;

namespace {

constexpr float kPi = 3.14159265f;

Quaternion AboutZ(float degrees)
{
    const float half = degrees * kPi / 360.0f;
    return {0.0f, 0.0f, std::sin(half), std::cos(half)};
}

// Six nodes: root; body; arm with hand and finger below; leg. With `motion`, the body is the
// actor's motion node.
constexpr int kRigNodes = 6;
constexpr int kArm = 2;
constexpr int kBody = 1;

ActorDataDesc RigDesc(bool motion)
{
    ActorDataDesc desc;
    const int parents[kRigNodes] = {-1, 0, 0, 2, 3, 0};
    const char* names[kRigNodes] = {"root", motion ? "motion" : "body", "arm", "hand", "finger", "leg"};
    for (int i = 0; i < kRigNodes; ++i) {
        ActorNodeDesc node;
        node.name = names[i];
        node.parent = parents[i];
        node.flags = kDataNodePositionKeys | kDataNodeOrientKeys;
        desc.nodes.push_back(node);
    }
    ActorAnimDesc walk;
    walk.name = "walk";
    walk.group = "moves";
    walk.firstFrame = 0;
    walk.lastFrame = KeyTimeOfFrame(10);
    ActorAnimDesc run = walk;
    run.name = "run";
    run.group = "";
    desc.anims = {walk, run};
    return desc;
}

const Vector3 kSentinel = {-7.0f, -7.0f, -7.0f, -7.0f};

// An actor with channels: channel 0 is the blended parent, 1.. its children; every channel
// has a pose buffer of its own (short entries for a no-scale actor).
class ChannelRig {
public:
    ChannelRig(const ActorDataDesc& desc, int channels, bool noScale)
        : data_(desc), noScale_(noScale)
    {
        EnsureMemorySystem();
        if (data_.get() == nullptr)
            return;
        actor = bCreateActor(nullptr, data_.get(), channels, 0,
                             kCreateActorChannels | (noScale ? kCreateActorNoScale : 0u), 0);
        if (actor == nullptr)
            return;
        nodes = int(actor->nodes[0].subtreeCount);
        poses.assign(size_t(channels), std::vector<PoseEntry>(size_t(nodes)));
        shortPoses.assign(size_t(channels), std::vector<PoseEntryShort>(size_t(nodes)));
        for (int c = 0; c < channels; ++c) {
            AnimStateNode& ch = actor->firstChannel[c];
            ch.mode = 0;
            ch.flags = 0;
            ch.pose = noScale ? static_cast<void*>(shortPoses[size_t(c)].data())
                              : static_cast<void*>(poses[size_t(c)].data());
            for (int i = 0; i < nodes; ++i)
                Set(c, i, kSentinel, Quaternion{0, 0, 0, 1}, kSentinel);
        }
    }
    ~ChannelRig() { bDeleteActor(actor); }
    ChannelRig(const ChannelRig&) = delete;
    ChannelRig& operator=(const ChannelRig&) = delete;

    AnimStateNode& Ch(int c) { return actor->firstChannel[c]; }

    // Children of the parent in ring order.
    void Link(int parent, const std::vector<int>& children)
    {
        AnimStateNode& p = Ch(parent);
        p.firstChild = &Ch(children.front());
        const size_t n = children.size();
        for (size_t k = 0; k < n; ++k) {
            AnimStateNode& c = Ch(children[k]);
            c.parent = &p;
            c.next = &Ch(children[(k + 1) % n]);
            c.previous = &Ch(children[(k + n - 1) % n]);
        }
    }

    void Set(int c, int node, const Vector3& position, const Quaternion& orientation, const Vector3& scale)
    {
        if (noScale_) {
            shortPoses[size_t(c)][size_t(node)] = PoseEntryShort{position, orientation};
        } else {
            poses[size_t(c)][size_t(node)] = PoseEntry{position, orientation, scale};
        }
    }
    // Every node of the channel: position (x, 2x, 3x), the orientation, scale (s, s, s).
    void Fill(int c, float x, const Quaternion& orientation = {0, 0, 0, 1}, float s = 1.0f)
    {
        for (int i = 0; i < nodes; ++i)
            Set(c, i, Vector3{x, 2 * x, 3 * x, 1}, orientation, Vector3{s, s, s, 1});
    }
    const Vector3& Position(int c, int node) const
    {
        return noScale_ ? shortPoses[size_t(c)][size_t(node)].position : poses[size_t(c)][size_t(node)].position;
    }
    const Quaternion& Orientation(int c, int node) const
    {
        return noScale_ ? shortPoses[size_t(c)][size_t(node)].orientation
                        : poses[size_t(c)][size_t(node)].orientation;
    }
    const Vector3& Scale(int c, int node) const { return poses[size_t(c)][size_t(node)].scale; }
    bool Untouched(int c, int node) const { return Position(c, node).x == kSentinel.x; }

    Actor* actor = nullptr;
    int nodes = 0;
    std::vector<std::vector<PoseEntry>> poses;
    std::vector<std::vector<PoseEntryShort>> shortPoses;

private:
    FixedActorData data_;
    bool noScale_;
};

void ExpectQuat(const Quaternion& q, const Quaternion& expected, float tolerance, const char* where)
{
    // q and -q are one rotation.
    const float sign = q.x * expected.x + q.y * expected.y + q.z * expected.z + q.w * expected.w < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(sign * q.x, expected.x, tolerance) << where;
    EXPECT_NEAR(sign * q.y, expected.y, tolerance) << where;
    EXPECT_NEAR(sign * q.z, expected.z, tolerance) << where;
    EXPECT_NEAR(sign * q.w, expected.w, tolerance) << where;
}

TEST(ChannelBlendList, GroupsNormalLayeredAdditiveAndLeavesOutWeightZero)
{
    ChannelRig rig(RigDesc(false), 7, false);
    ASSERT_NE(rig.actor, nullptr);
    rig.Link(0, {1, 2, 3, 4, 5, 6});
    struct Child {
        uint32_t flags;
        float weight;
    };
    const Child children[] = {{0, 0.5f},
                              {kChannelNotNormal | kChannelAdditive, 0.3f},
                              {kChannelNotNormal, 0.2f},
                              {0, 0.0f},
                              {kChannelNotNormal | kChannelAdditive | kChannelSubtract, 0.4f},
                              {kChannelSubtract, 1.5f}};  // 0x800 alone changes nothing
    for (int k = 0; k < 6; ++k) {
        rig.Ch(k + 1).flags = children[k].flags;
        rig.Ch(k + 1).weight = children[k].weight;
    }
    ChannelBlendList list;
    EXPECT_EQ(bBuildBlendList(&rig.Ch(0), nullptr, &list), 0);
    struct Expected {
        int channel;
        float weight;
    };
    const Expected expected[] = {{1, 0.5f}, {6, 1.5f}, {3, 0.2f}, {2, 0.3f}, {5, -0.4f}};
    ASSERT_EQ(list.count, 5);
    EXPECT_EQ(list.normalCount, 2u);
    EXPECT_EQ(list.normalLayeredCount, 3);
    EXPECT_FLOAT_EQ(list.normalSum, 2.0f);
    for (int e = 0; e < 5; ++e) {
        EXPECT_EQ(list.entries[e].channel, &rig.Ch(expected[e].channel)) << e;
        EXPECT_EQ(list.entries[e].weight, expected[e].weight) << e;
    }

    // A weight array replaces the children's own weights, by ring position.
    const float weights[6] = {0.0f, 0.0f, 0.0f, 2.0f, 0.0f, 1.0f};
    bBuildBlendList(&rig.Ch(0), weights, &list);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.entries[0].channel, &rig.Ch(4));
    EXPECT_EQ(list.entries[0].weight, 2.0f);
    EXPECT_EQ(list.entries[1].channel, &rig.Ch(6));
    EXPECT_FLOAT_EQ(list.normalSum, 3.0f);
}

TEST(ChannelBlendList, KeepsTheFirst32WeightedChildrenInRingOrderAndSaysSoOnce)
{
    constexpr int kChildren = 34;
    ChannelRig rig(RigDesc(false), kChildren + 1, false);
    ASSERT_NE(rig.actor, nullptr);
    std::vector<int> ring;
    for (int c = 1; c <= kChildren; ++c)
        ring.push_back(c);
    rig.Link(0, ring);
    rig.Ch(2).weight = 0.0f;              // not counted
    rig.Ch(kChildren).flags = kChannelNotNormal;  // the 33rd weighted child, layered
    MessageCapture messages;
    ChannelBlendList list;
    EXPECT_EQ(bBuildBlendList(&rig.Ch(0), nullptr, &list), 1);
    ASSERT_EQ(list.count, kBlendListCapacity);
    EXPECT_EQ(list.normalCount, uint32_t(kBlendListCapacity));
    EXPECT_EQ(list.entries[0].channel, &rig.Ch(1));
    EXPECT_EQ(list.entries[1].channel, &rig.Ch(3));
    EXPECT_EQ(list.entries[kBlendListCapacity - 1].channel, &rig.Ch(kChildren - 1));
    EXPECT_EQ(messages.CountStartingWith("bBuildBlendList:"), 1);
    // The blend itself stays inside its arrays.
    for (int c = 1; c <= kChildren; ++c)
        rig.Fill(c, float(c));
    bBlendChannelChildren(rig.actor, &rig.Ch(0), 0);
    float mean = 0.0f;
    for (int c = 1; c < kChildren; ++c)
        mean += c == 2 ? 0.0f : float(c);
    mean /= float(kBlendListCapacity);
    EXPECT_NEAR(rig.Position(0, 3).x, mean, 1e-3f);
}

struct NormaliseCase {
    const char* name;
    std::vector<float> weights;
    std::vector<float> expected;
};

void PrintTo(const NormaliseCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChannelBlendNormalise : public ::testing::TestWithParam<NormaliseCase> {};

TEST_P(ChannelBlendNormalise, BlendingInTurnGivesTheWeightedMean)
{
    const NormaliseCase& c = GetParam();
    std::vector<float> w = c.weights;
    bNormaliseBlendWeights(w.data(), int(w.size()));
    ASSERT_EQ(w.size(), c.expected.size());
    for (size_t i = 0; i < w.size(); ++i)
        EXPECT_FLOAT_EQ(w[i], c.expected[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    ChannelBlend, ChannelBlendNormalise,
    ::testing::Values(NormaliseCase{"one then three", {1, 3}, {1, 0.75f}},
                      NormaliseCase{"two one one", {2, 1, 1}, {1, 1.0f / 3.0f, 0.25f}},
                      NormaliseCase{"leading zero", {0, 2}, {0, 1}},
                      NormaliseCase{"single", {5}, {1}},
                      NormaliseCase{"all zero", {0, 0}, {0, 0}}),
    CaseNameFrom(&NormaliseCase::name));

struct FormCase {
    const char* name;
    bool noScale;
    int simple;
};

void PrintTo(const FormCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChannelBlendForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(ChannelBlendForms, NormalWeightsOneAndThreeGiveTheWeightedMean)
{
    const FormCase& c = GetParam();
    ChannelRig rig(RigDesc(false), 3, c.noScale);
    ASSERT_NE(rig.actor, nullptr);
    rig.Link(0, {1, 2});
    rig.Ch(1).weight = 1.0f;
    rig.Ch(2).weight = 3.0f;
    rig.Fill(1, 4.0f, AboutZ(0), 1.0f);
    rig.Fill(2, 8.0f, AboutZ(90), 5.0f);
    bBlendChannelChildren(rig.actor, &rig.Ch(0), c.simple);
    for (int i = 0; i < kRigNodes; ++i) {
        EXPECT_FLOAT_EQ(rig.Position(0, i).x, 7.0f) << i;   // (4 + 3 x 8) / 4
        EXPECT_FLOAT_EQ(rig.Position(0, i).z, 21.0f) << i;
        ExpectQuat(rig.Orientation(0, i), AboutZ(67.5f), 2e-3f, "three quarters of a quarter turn");
        if (!c.noScale) {
            EXPECT_FLOAT_EQ(rig.Scale(0, i).x, 4.0f) << i;
        }
    }
}

TEST_P(ChannelBlendForms, AnAdditiveChildAloneAddsItsWeightedPose)
{
    const FormCase& c = GetParam();
    ChannelRig rig(RigDesc(false), 2, c.noScale);
    ASSERT_NE(rig.actor, nullptr);
    rig.Link(0, {1});
    rig.Ch(1).flags = kChannelNotNormal | kChannelAdditive;
    rig.Ch(1).weight = 0.5f;
    rig.Fill(1, 6.0f, AboutZ(60), 3.0f);
    bBlendChannelChildren(rig.actor, &rig.Ch(0), c.simple);
    for (int i = 0; i < kRigNodes; ++i) {
        EXPECT_FLOAT_EQ(rig.Position(0, i).x, 3.0f) << i;
        EXPECT_FLOAT_EQ(rig.Position(0, i).y, 6.0f) << i;
        ExpectQuat(rig.Orientation(0, i), AboutZ(30), 2e-3f, "half the turn");
        if (!c.noScale) {
            EXPECT_FLOAT_EQ(rig.Scale(0, i).y, 1.5f) << i;  // from the cleared scale 0
        }
    }
}

TEST_P(ChannelBlendForms, LayeredBlendsOverAndSubtractTakesAway)
{
    const FormCase& c = GetParam();
    ChannelRig rig(RigDesc(false), 4, c.noScale);
    ASSERT_NE(rig.actor, nullptr);
    rig.Link(0, {3, 2, 1});  // the list orders by group, not by ring position
    rig.Ch(1).weight = 1.0f;
    rig.Ch(2).flags = kChannelNotNormal;
    rig.Ch(2).weight = 0.25f;
    rig.Ch(3).flags = kChannelNotNormal | kChannelAdditive | kChannelSubtract;
    rig.Ch(3).weight = 0.5f;
    rig.Fill(1, 8.0f, AboutZ(0), 2.0f);
    rig.Fill(2, 16.0f, AboutZ(80), 6.0f);
    rig.Fill(3, 4.0f, AboutZ(40), 1.0f);
    bBlendChannelChildren(rig.actor, &rig.Ch(0), c.simple);
    for (int i = 0; i < kRigNodes; ++i) {
        // 8 x 0.75 + 16 x 0.25 = 10, then minus half of 4.
        EXPECT_FLOAT_EQ(rig.Position(0, i).x, 8.0f) << i;
        // A fifth of 80 degrees, then half of 40 taken away.
        ExpectQuat(rig.Orientation(0, i), AboutZ(0), 3e-3f, "turns cancel");
        if (!c.noScale) {
            EXPECT_FLOAT_EQ(rig.Scale(0, i).x, 2.5f) << i;  // 2 x 0.75 + 6 x 0.25 - 0.5
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ChannelBlend, ChannelBlendForms,
                         ::testing::Values(FormCase{"scaled simple", false, 1}, FormCase{"scaled masked", false, 0},
                                           FormCase{"short simple", true, 1}, FormCase{"short masked", true, 0}),
                         CaseNameFrom(&FormCase::name));

struct SkipCase {
    const char* name;
    bool actorSkips;
    uint32_t parentFlags;
    int simple;
    bool armWritten;
};

void PrintTo(const SkipCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChannelBlendSkip : public ::testing::TestWithParam<SkipCase> {};

TEST_P(ChannelBlendSkip, FlaggedSubtreesAreLeftAsTheyWere)
{
    const SkipCase& c = GetParam();
    ChannelRig rig(RigDesc(false), 3, false);
    ASSERT_NE(rig.actor, nullptr);
    rig.Link(0, {1, 2});
    rig.Fill(1, 2.0f);
    rig.Fill(2, 4.0f);
    rig.Ch(0).flags = c.parentFlags;
    if (c.actorSkips)
        rig.actor->flags |= kActorSkipFlaggedNodes;
    rig.actor->nodes[kArm].flags |= kNodeBlendSkip;
    bBlendChannelChildren(rig.actor, &rig.Ch(0), c.simple);
    for (int i = 0; i < kRigNodes; ++i) {
        const bool arm = i >= 2 && i <= 4;
        if (arm && !c.armWritten)
            EXPECT_TRUE(rig.Untouched(0, i)) << i;
        else
            EXPECT_FLOAT_EQ(rig.Position(0, i).x, 3.0f) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    ChannelBlend, ChannelBlendSkip,
    ::testing::Values(SkipCase{"simple skips", true, 0, 1, false}, SkipCase{"masked skips", true, 0, 0, false},
                      SkipCase{"actor without the flag", false, 0, 1, true},
                      SkipCase{"animated parent simple", true, kChannelAnimated, 1, true},
                      SkipCase{"animated parent masked", true, kChannelAnimated, 0, true}),
    CaseNameFrom(&SkipCase::name));

struct ArmCase {
    const char* name;
    uint8_t armByte;     // child 1's mask byte at the arm's root; 255 below it
    uint8_t writtenBack; // the parent's own byte at the arm, under 0x40
};

void PrintTo(const ArmCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChannelBlendMask : public ::testing::TestWithParam<ArmCase> {};

TEST_P(ChannelBlendMask, AnArmByteScalesTheChildOverTheWholeArm)
{
    const ArmCase& c = GetParam();
    ChannelRig rig(RigDesc(false), 3, false);
    ASSERT_NE(rig.actor, nullptr);
    rig.Link(0, {1, 2});
    rig.Fill(1, 10.0f);
    rig.Fill(2, 0.0f);
    rig.Ch(0).flags = kChannelMaskBlend;
    rig.Ch(1).flags = kChannelMaskBlend;
    rig.Ch(1).channelWeights[kArm] = c.armByte;
    bBlendChannelChildren(rig.actor, &rig.Ch(0), 0);
    const float share = float(c.armByte) / 254.0f;
    const float armX = 10.0f * share / (share + 1.0f);
    for (int i = 0; i < kRigNodes; ++i) {
        const bool arm = i >= 2 && i <= 4;
        EXPECT_NEAR(rig.Position(0, i).x, arm ? armX : 5.0f, 1e-5f) << i;
    }
    EXPECT_EQ(rig.Ch(0).channelWeights[0], 254);
    EXPECT_EQ(rig.Ch(0).channelWeights[kArm], c.writtenBack);
    EXPECT_EQ(rig.Ch(0).channelWeights[3], 255);  // unchanged nodes keep their byte

    // Without 0x40 the parent's bytes are left alone.
    std::memset(rig.Ch(0).channelWeights, 255, size_t(kRigNodes));
    rig.Ch(0).flags = 0;
    bBlendChannelChildren(rig.actor, &rig.Ch(0), 0);
    EXPECT_EQ(rig.Ch(0).channelWeights[kArm], 255);
    EXPECT_NEAR(rig.Position(0, 4).x, armX, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(ChannelBlend, ChannelBlendMask,
                         ::testing::Values(ArmCase{"zero removes", 0, 127}, ArmCase{"127 halves", 127, 190},
                                           ArmCase{"254 is full", 254, 254}),
                         CaseNameFrom(&ArmCase::name));

TEST(ChannelBlend, MaskedPathNeverWritesUnmatchedSubtrees)
{
    ChannelRig rig(RigDesc(false), 3, false);
    ASSERT_NE(rig.actor, nullptr);
    rig.Link(0, {1, 2});
    rig.Fill(1, 10.0f);
    rig.Fill(2, 0.0f);
    rig.Ch(1).channelWeights[3] = 0;  // a change inside the subtree that is never visited
    rig.actor->nodes[kArm].flags |= kNodeUnmatched;
    bBlendChannelChildren(rig.actor, &rig.Ch(0), 0);
    for (int i = 0; i < kRigNodes; ++i) {
        if (i >= 2 && i <= 4)
            EXPECT_TRUE(rig.Untouched(0, i)) << i;
        else
            EXPECT_FLOAT_EQ(rig.Position(0, i).x, 5.0f) << i;
    }
}

TEST(ChannelBlend, MaskedPathWalksEveryRootOfTheRootRing)
{
    ActorDataDesc desc;
    const int parents[4] = {-1, 0, -1, 2};
    const char* names[4] = {"first", "a", "second", "b"};
    for (int i = 0; i < 4; ++i) {
        ActorNodeDesc node;
        node.name = names[i];
        node.parent = parents[i];
        desc.nodes.push_back(node);
    }
    ChannelRig rig(desc, 3, false);
    ASSERT_NE(rig.actor, nullptr);
    ASSERT_EQ(rig.nodes, 4);
    ASSERT_EQ(rig.actor->nodes[2].parent, nullptr);
    rig.Link(0, {1, 2});
    rig.Fill(1, 10.0f);
    rig.Fill(2, 0.0f);
    rig.Ch(1).channelWeights[2] = 0;  // the second root leaves child 1 out; its first root does not
    bBlendChannelChildren(rig.actor, &rig.Ch(0), 0);
    const float expected[4] = {5.0f, 5.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(rig.Position(0, i).x, expected[i]) << i;
}

TEST(ChannelBlend, MaskLevelsDeeperThanTheWorkingAreaKeepTheirParentsWeights)
{
    // 32 children: a level is 36 mask bytes and 32 weights, so 23 levels fit in 3840 bytes.
    constexpr int kChildren = kBlendListCapacity;
    constexpr int kDepth = 30;
    constexpr int kLevels = int(kMaskWorkingAreaBytes) / MaskLevelBytes(kChildren);
    ASSERT_EQ(kLevels, 23);
    ChannelRig rig(ChainActorDesc(kDepth, 0), kChildren + 2, false);
    ASSERT_NE(rig.actor, nullptr);
    std::vector<int> ring;
    for (int c = 1; c <= kChildren; ++c)
        ring.push_back(c);
    rig.Link(0, ring);
    for (int c = 1; c <= kChildren; ++c)
        rig.Fill(c, c == 1 ? 254.0f : 0.0f);
    // Child 1's byte changes at every node of the chain.
    for (int d = 1; d < kDepth; ++d)
        rig.Ch(1).channelWeights[d] = d % 2 == 1 ? 100 : 200;
    MessageCapture messages;
    bBlendChannelChildren(rig.actor, &rig.Ch(0), 0);
    EXPECT_EQ(messages.CountStartingWith("bBlendMaskedSubtree:"), 1);
    auto expected = [&](int byte) {
        const float e = float(byte) / 254.0f;
        return 254.0f * e / (e + float(kChildren - 1));
    };
    EXPECT_NEAR(rig.Position(0, 0).x, expected(254), 1e-3f);
    auto expectLevels = [&] {
        for (int d = 1; d < kDepth; ++d) {
            // Node d sits on level d while there is room; deeper nodes keep the last level's weights.
            const int levelNode = d < kLevels ? d : kLevels - 1;
            EXPECT_NEAR(rig.Position(0, d).x, expected(levelNode % 2 == 1 ? 100 : 200), 1e-3f) << d;
        }
    };
    expectLevels();

    // A 33rd weighted child is left out of the list: still one message for the whole blend.
    ring.push_back(kChildren + 1);
    rig.Link(0, ring);
    rig.Fill(kChildren + 1, 0.0f);
    messages.Clear();
    bBlendChannelChildren(rig.actor, &rig.Ch(0), 0);
    EXPECT_EQ(messages.CountStartingWith("bBuildBlendList:") + messages.CountStartingWith("bBlendMaskedSubtree:"), 1);
    expectLevels();
}

TEST(ChannelBlend, MotionValuesBlendOnlyForActorsWithAMotionNode)
{
    for (bool motion : {false, true}) {
        ChannelRig rig(RigDesc(motion), 3, false);
        ASSERT_NE(rig.actor, nullptr);
        ASSERT_EQ(rig.actor->motionNode != nullptr, motion);
        rig.Link(0, {1, 2});
        rig.Ch(2).weight = 3.0f;
        rig.Ch(1).motionDelta = {1.0f, 0.0f, 0.0f, 1.0f};
        rig.Ch(2).motionDelta = {5.0f, 0.0f, 0.0f, 1.0f};
        rig.Ch(1).motionTurn = AboutZ(0);
        rig.Ch(2).motionTurn = AboutZ(40);
        for (int simple : {1, 0}) {
            rig.Ch(0).motionDelta = {-9.0f, 0.0f, 0.0f, 1.0f};
            bBlendChannelChildren(rig.actor, &rig.Ch(0), simple);
            EXPECT_FLOAT_EQ(rig.Ch(0).motionDelta.x, motion ? 4.0f : -9.0f) << simple;
            if (motion)
                ExpectQuat(rig.Ch(0).motionTurn, AboutZ(30), 2e-3f, "motion turn");
        }
        if (!motion)
            continue;
        // The masked path blends them with the motion node's weights.
        rig.Ch(2).flags = kChannelMaskBlend;
        rig.Ch(2).channelWeights[kBody] = 0;
        bBlendChannelChildren(rig.actor, &rig.Ch(0), 0);
        EXPECT_FLOAT_EQ(rig.Ch(0).motionDelta.x, 1.0f);
    }
}

TEST(ChannelBlend, OffScreenBlendTouchesOnlyTheMotionNode)
{
    ChannelRig rig(RigDesc(true), 3, false);
    ASSERT_NE(rig.actor, nullptr);
    rig.Link(0, {1, 2});
    rig.Fill(1, 10.0f);
    rig.Fill(2, 0.0f);
    rig.Ch(0).flags = kChannelMaskBlend;
    rig.Ch(2).channelWeights[kBody] = 127;  // child 1 keeps 255, read as 254
    rig.Ch(1).motionDelta = {3.0f, 0.0f, 0.0f, 1.0f};
    rig.Ch(2).motionDelta = {0.0f, 0.0f, 0.0f, 1.0f};
    bBlendMotionNode(rig.actor, &rig.Ch(0));
    // Effective weights 1 and 0.5: the second blends in at a third.
    for (int i = 0; i < kRigNodes; ++i) {
        if (i == kBody)
            EXPECT_NEAR(rig.Position(0, i).x, 10.0f * 2.0f / 3.0f, 1e-5f);
        else
            EXPECT_TRUE(rig.Untouched(0, i)) << i;
    }
    EXPECT_EQ(rig.Ch(0).channelWeights[kBody], 190);  // 1.5 x 254 / 2 children
    EXPECT_NEAR(rig.Ch(0).motionDelta.x, 2.0f, 1e-5f);

    // Weights above 1 would take the written byte past 255: it stays at full weight.
    rig.Ch(2).channelWeights[kBody] = 255;
    rig.Ch(1).weight = 2.0f;
    rig.Ch(2).weight = 2.0f;
    bBlendMotionNode(rig.actor, &rig.Ch(0));
    EXPECT_EQ(rig.Ch(0).channelWeights[kBody], 254);
    EXPECT_NEAR(rig.Position(0, kBody).x, 5.0f, 1e-5f);

    // One child: its motion node entry, byte and motion values are copied.
    ChannelRig one(RigDesc(true), 2, false);
    ASSERT_NE(one.actor, nullptr);
    one.Link(0, {1});
    one.Fill(1, 6.0f);
    one.Ch(0).flags = kChannelMaskBlend;
    one.Ch(1).channelWeights[kBody] = 33;
    one.Ch(1).weight = 0.25f;
    one.Ch(1).motionDelta = {7.0f, 0.0f, 0.0f, 1.0f};
    bBlendMotionNode(one.actor, &one.Ch(0));
    EXPECT_EQ(one.Position(0, kBody).x, 6.0f);
    EXPECT_TRUE(one.Untouched(0, 0));
    EXPECT_EQ(one.Ch(0).channelWeights[kBody], 33);
    EXPECT_EQ(one.Ch(0).motionDelta.x, 7.0f);

    // Without a motion node nothing happens.
    ChannelRig none(RigDesc(false), 3, false);
    ASSERT_NE(none.actor, nullptr);
    none.Link(0, {1, 2});
    none.Fill(1, 10.0f);
    bBlendMotionNode(none.actor, &none.Ch(0));
    for (int i = 0; i < kRigNodes; ++i)
        EXPECT_TRUE(none.Untouched(0, i)) << i;
}

TEST(ChannelBlend, SingleChildCopyTakesPoseFloatsMotionAndMaskUnder0x40)
{
    ChannelRig rig(RigDesc(false), 2, false);
    ASSERT_NE(rig.actor, nullptr);
    rig.Link(0, {1});
    rig.Fill(1, 3.0f, AboutZ(20), 2.0f);
    float parentFloats[kNodeFloatValues] = {};
    float childFloats[kNodeFloatValues] = {1, 2, 3, 4, 5, 6, 7, 8};
    rig.Ch(0).extraValues = parentFloats;
    rig.Ch(1).extraValues = childFloats;
    rig.Ch(1).channelWeights[kArm] = 12;
    rig.Ch(1).motionDelta = {4.0f, 5.0f, 6.0f, 1.0f};
    bCopyChannelPose(rig.actor, &rig.Ch(0), &rig.Ch(1));
    EXPECT_EQ(std::memcmp(rig.poses[0].data(), rig.poses[1].data(), sizeof(PoseEntry) * kRigNodes), 0);
    EXPECT_EQ(std::memcmp(parentFloats, childFloats, sizeof(parentFloats)), 0);
    EXPECT_EQ(rig.Ch(0).channelWeights[kArm], 255);
    EXPECT_EQ(rig.Ch(0).motionDelta.y, 5.0f);
    rig.Ch(0).flags = kChannelMaskBlend;
    bCopyChannelPose(rig.actor, &rig.Ch(0), &rig.Ch(1));
    EXPECT_EQ(rig.Ch(0).channelWeights[kArm], 12);
    rig.Ch(0).extraValues = nullptr;
    rig.Ch(1).extraValues = nullptr;
}

TEST(ChannelBlend, FindNodePlayingSearchesTheSubtreeDepthFirst)
{
    ChannelRig rig(RigDesc(false), 6, false);
    ASSERT_NE(rig.actor, nullptr);
    const ActorData* data = rig.actor->data;
    const ActorAnim* walk = &data->anims[0];
    const ActorAnim* run = &data->anims[1];
    // 0 -> {1: walk, 2: key 0x1234 -> {3: key 0x5678, 5: run}, 4: run}
    rig.Link(0, {1, 2, 4});
    rig.Link(2, {3, 5});
    rig.Ch(1).mode = kAnimStateAnimation;
    rig.Ch(1).animation = walk;
    rig.Ch(2).mode = kAnimStateBlendGroup;
    rig.Ch(2).key = reinterpret_cast<const void*>(uintptr_t(0x1234));
    rig.Ch(3).mode = kAnimStatePhaseGroup;
    rig.Ch(3).key = reinterpret_cast<const void*>(uintptr_t(0x5678));
    rig.Ch(4).mode = kAnimStateAnimation;
    rig.Ch(4).animation = run;
    rig.Ch(5).mode = kAnimStateAnimation;
    rig.Ch(5).animation = run;
    struct FindCase {
        const char* name;
        uint32_t key;
        int from;  // -1: the actor's first channel
        int found; // -1: none
    };
    const FindCase cases[] = {
        {"name key", HashName("walk"), -1, 1},
        {"variant group key", walk->groupKey, -1, 1},
        {"key channel", 0x1234, -1, 2},
        {"depth first before a later sibling", HashName("run"), -1, 5},
        {"mode 4 key", 0x5678, -1, 3},
        {"only the given subtree", HashName("walk"), 2, -1},
        {"from a subtree", HashName("run"), 2, 5},
        {"unknown key", 0x9999, -1, -1},
    };
    ASSERT_NE(walk->groupKey, walk->nameKey);
    for (const FindCase& c : cases) {
        AnimStateNode* from = c.from >= 0 ? &rig.Ch(c.from) : nullptr;
        AnimStateNode* expected = c.found >= 0 ? &rig.Ch(c.found) : nullptr;
        EXPECT_EQ(bFindNodePlaying(rig.actor, c.key, from), expected) << c.name;
    }
    // A mode-2 channel without an animation matches nothing.
    rig.Ch(1).animation = nullptr;
    EXPECT_EQ(bFindNodePlaying(rig.actor, HashName("walk"), nullptr), nullptr);
}

TEST(ChannelBlend, BlendsAllocateNothing)
{
    ChannelRig rig(RigDesc(true), 4, false);
    ASSERT_NE(rig.actor, nullptr);
    rig.Link(0, {1, 2, 3});
    rig.Ch(1).flags = kChannelMaskBlend;
    rig.Ch(1).channelWeights[kArm] = 50;
    rig.Ch(3).flags = kChannelNotNormal | kChannelAdditive;
    FullHeap full;
    AllocatorMessageCapture messages;
    {
        RedirectDefaultHeap redirect(full.get());
        for (int round = 0; round < 4; ++round) {
            bBlendChannelChildren(rig.actor, &rig.Ch(0), 1);
            bBlendChannelChildren(rig.actor, &rig.Ch(0), 0);
            bBlendMotionNode(rig.actor, &rig.Ch(0));
            bCopyChannelPose(rig.actor, &rig.Ch(0), &rig.Ch(1));
        }
    }
    EXPECT_EQ(messages.Text(), "");
}

} // namespace

namespace {

// Channel 0 over {1, 2}, channel 1 over {3, 4}; leaves at x = 2 and 6 (weights 1 and 1) under
// channel 1 and x = 8 (weight 3) under 0. Bottom-up, channel 1 is 4 before channel 0 blends
// it: (4 + 3 x 8) / 4 = 7; a channel that does not take part is not blended and its parent
// copies its one other child.
struct ChannelTreeCase {
    const char* name;
    float channel1Weight;
    float expectedRoot;
    bool channel1Blended;
};

TEST(ChannelTree, TheActorsAdvanceBlendsItsChannelsBottomUp)
{
    const ChannelTreeCase cases[] = {
        {"every channel takes part", 1.0f, 7.0f, true},
        {"channel 1 has weight 0", 0.0f, 8.0f, false},
    };
    for (const ChannelTreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelRig rig(RigDesc(false), 5, false);
        ASSERT_NE(rig.actor, nullptr);
        rig.Link(0, {1, 2});
        rig.Link(1, {3, 4});
        rig.Ch(0).weight = 1.0f;
        rig.Ch(1).weight = c.channel1Weight;
        rig.Ch(2).weight = 3.0f;
        rig.Ch(3).weight = 1.0f;
        rig.Ch(4).weight = 1.0f;
        rig.Fill(2, 8.0f);
        rig.Fill(3, 2.0f);
        rig.Fill(4, 6.0f);
        rig.Ch(2).motionDelta = {5.0f, 5.0f, 5.0f, 5.0f};
        // Through the actor library's own advance, as a channel actor's frame runs it.
        GetActorLibrary().AnimateActor(reinterpret_cast<bActor*>(rig.actor), 1.0f);
        for (int i = 0; i < kRigNodes; ++i) {
            EXPECT_FLOAT_EQ(rig.Position(0, i).x, c.expectedRoot) << i;
            if (c.channel1Blended)
                EXPECT_FLOAT_EQ(rig.Position(1, i).x, 4.0f) << i;
            else
                EXPECT_TRUE(rig.Untouched(1, i)) << i;
        }
        // A channel without children has nothing to blend: its motion starts again.
        EXPECT_EQ(rig.Ch(2).motionDelta.x, 0.0f);
        EXPECT_EQ(rig.Ch(2).motionDelta.w, 1.0f);
    }
}

} // namespace
