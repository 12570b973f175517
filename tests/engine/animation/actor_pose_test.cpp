#include "engine/animation/actor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "actor_fixture.h"
#include "maths/scalar.h"
#include "platform/kernel/base/name_hash.h"
#include "support/actor_ptr.h"
#include "support/case_names.h"
#include "support/shared_random_model.h"

using animation_test::DataNode;
using animation_test::FixedActorData;
using namespace test_support;

namespace {

ActorAnimDesc Anim(const char* name, int first, int last)
{
    ActorAnimDesc anim;
    anim.name = name;
    anim.firstFrame = KeyTimeOfFrame(first);
    anim.lastFrame = KeyTimeOfFrame(last);
    return anim;
}

ActorDataDesc LookupDesc()
{
    ActorDataDesc desc = ChainActorDesc(1, 0);
    desc.anims = {Anim("idle", 10, 20), Anim("wave", 10, 30), Anim("jump", 40, 50), Anim("jump", 60, 70)};
    for (int i = 0; i < 3; ++i) {
        ActorAnimDesc v = Anim(("hit" + std::to_string(i)).c_str(), 80 + 10 * i, 85 + 10 * i);
        v.group = "hit";
        v.groupIndex = uint8_t(i);
        v.groupCount = 3;
        desc.anims.push_back(v);
    }
    ActorAnimDesc single = Anim("lone", 120, 125);
    single.group = "lone";
    desc.anims.push_back(single);
    return desc;
}

TEST(ActorPoseLookup, FindsAnimationsByNameFirstFrameAndFrame)
{
    FixedActorData data(LookupDesc());
    ASSERT_NE(data.get(), nullptr);
    EXPECT_EQ(bFindActorAnim(data.get(), HashName("jump")), &data->anims[2]);
    EXPECT_EQ(bFindActorAnim(nullptr, HashName("jump")), nullptr);
    KeyTime first = -1;
    EXPECT_EQ(bFindFirstActorAnim(data.get(), &first), &data->anims[0]);  // the earlier of two equal firsts
    EXPECT_EQ(first, KeyTimeOfFrame(10));
    EXPECT_EQ(bFindActorAnimAtFrame(data.get(), KeyTimeOfFrame(50)), &data->anims[2]);
    EXPECT_EQ(bFindActorAnimAtFrame(data.get(), KeyTimeOfFrame(55)), nullptr);
}

TEST(ActorPoseLookup, VariantsComeFromTheSharedRandomWord)
{
    FixedActorData data(LookupDesc());
    ASSERT_NE(data.get(), nullptr);
    const uint32_t group = HashName("hit");
    EXPECT_EQ(bFindActorAnimVariant(data.get(), group, 2), &data->anims[6]);
    EXPECT_EQ(bFindActorAnimVariant(data.get(), group, 3), nullptr);
    uint32_t state = 424242;
    bkRandomSeed = state;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bFindActorAnimVariant(data.get(), group, -1), &data->anims[4 + NextRandom(&state) % 3]) << i;
    const uint32_t lone = HashName("lone");
    EXPECT_EQ(bFindActorAnimVariant(data.get(), lone, -1), &data->anims[7]);
    EXPECT_EQ(bFindActorAnimVariant(data.get(), lone, 0), &data->anims[7]);
    EXPECT_EQ(bFindActorAnimVariant(data.get(), lone, 1), nullptr);
}

TEST(ActorPoseLookup, ConversionsUseTheAnimationsSpan)
{
    FixedActorData data(LookupDesc());
    ASSERT_NE(data.get(), nullptr);
    const ActorAnim* wave = &data->anims[1];  // 20 frames
    EXPECT_EQ(bAnimFrameAtFraction(wave, 0.25f), KeyTimeOfFrame(15));
    EXPECT_FLOAT_EQ(bAnimFractionAtFrame(wave, KeyTimeOfFrame(25)), 0.75f);
    EXPECT_FLOAT_EQ(bAnimSecondsOfFraction(wave, 1.0f), 20.0f / 60.0f);
    EXPECT_FLOAT_EQ(bAnimFractionOfSeconds(wave, 1.0f / 6.0f), 0.5f);
    ActorAnim empty = *wave;
    empty.lastFrame = empty.firstFrame;
    EXPECT_EQ(bAnimFractionAtFrame(&empty, KeyTimeOfFrame(12)), 0.0f);
    EXPECT_EQ(bAnimFractionOfSeconds(&empty, 1.0f), 0.0f);
}

// Two nodes keyed in position, scale and orientation over frames 0 to 10.
ActorDataDesc PosedDesc()
{
    ActorDataDesc desc = ChainActorDesc(2, 0);
    for (ActorNodeDesc& node : desc.nodes) {
        node.flags = kDataNodePositionKeys | kDataNodeOrientKeys | kDataNodeScaleKeys;
        node.orientation.offset = {-1, -1, -1, -1};
        node.orientation.scale = {0.001f, 0.001f, 0.001f, 0.001f};
        node.scale.scale = {0.01f, 0.01f, 0.01f};
    }
    ActorAnimDesc anim = Anim("move", 0, 10);
    anim.channelNodes = {0, 1};
    ActorChannelDesc keys;
    keys.positionTimes = {0, 10};
    keys.positions = {{0, 0, 0}, {10, 20, 30}};
    keys.scaleTimes = {0, 10};
    keys.scales = {{100, 100, 100}, {200, 300, 400}};
    keys.orientTimes = {0, 10};
    keys.orients = {{1000, 1000, 1000, 2000}, {1000, 1000, 1000, 2000}};
    anim.channels = {keys, keys};
    desc.anims = {anim};
    return desc;
}

TEST(ActorPose, BaseTableAdjustsSampledValues)
{
    ActorDataDesc desc = PosedDesc();
    const float h = std::sqrt(0.5f);
    desc.baseTable = {{1, 2, 3, 0, 0, 0, 1, 1, 1, 1}, {0.5f, 0, 0, 0, h, 0, h, 2, 3, 4}};
    FixedActorData data(desc);
    ASSERT_NE(data.get(), nullptr);
    ActorPtr actor(bCreateActor(nullptr, data.get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);
    bSetActorPose(actor.get(), data.get(), KeyTimeOfFrame(5));
    const ActorNode& n = actor->nodes[1];
    EXPECT_FLOAT_EQ(n.position.x, 5.0f + 0.5f);
    EXPECT_FLOAT_EQ(n.position.y, 10.0f);
    EXPECT_FLOAT_EQ(n.scale.x, 1.5f * 2.0f);
    EXPECT_FLOAT_EQ(n.scale.z, 2.5f * 4.0f);
    // Identity sampled, then the base quaternion.
    EXPECT_NEAR(n.orientation.y, h, 1e-6f);
    EXPECT_NEAR(n.orientation.w, h, 1e-6f);
    EXPECT_EQ(n.flags & kNodePoseFlags, kNodePositionSet | kNodeOrientSet | kNodeScaleSet);
    EXPECT_EQ(actor->currentFrame, KeyTimeOfFrame(5));
    // Outside every animation nothing changes.
    bSetActorPose(actor.get(), data.get(), KeyTimeOfFrame(40));
    EXPECT_FLOAT_EQ(n.position.x, 5.5f);
}

TEST(ActorPose, BlendFactorZeroCopiesAndOneTakesTheSample)
{
    FixedActorData data(PosedDesc());
    ASSERT_NE(data.get(), nullptr);
    ActorPtr actor(bCreateActor(nullptr, data.get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);
    ActorNode& n = actor->nodes[1];
    n.position = {7, 8, 9, 1};
    bBlendActorPose(actor.get(), data.get(), KeyTimeOfFrame(10), 0.0f);
    EXPECT_EQ(n.position.x, 7.0f);
    EXPECT_EQ(n.previousPosition.x, 7.0f);
    bBlendActorPose(actor.get(), data.get(), KeyTimeOfFrame(10), 0.25f);
    EXPECT_FLOAT_EQ(n.position.x, 7.0f + 0.25f * (10.0f - 7.0f));
    EXPECT_FLOAT_EQ(n.blendFactor, 0.25f);
    bBlendActorPose(actor.get(), data.get(), KeyTimeOfFrame(10), 1.0f);
    EXPECT_FLOAT_EQ(n.position.z, 30.0f);
}

TEST(ActorPose, KeylessFloatTrackPacksLaterValuesDown)
{
    ActorDataDesc desc = ChainActorDesc(1, 0);
    desc.nodes[0].flags = kDataNodeFloatTracks;
    desc.nodes[0].floatGroup = 0;
    desc.nodes[0].floatHeaders = {{0, 1}, {0, 1}, {100, 2}};
    ActorAnimDesc anim = Anim("f", 0, 10);
    anim.floatGroups = {{ActorFloatTrackDesc{{{0, 4}, {10, 8}}}, ActorFloatTrackDesc{},
                         ActorFloatTrackDesc{{{3, 50}}}}};
    desc.anims = {anim};
    FixedActorData data(desc);
    ASSERT_NE(data.get(), nullptr);
    float values[kNodeFloatValues] = {};
    EXPECT_EQ(bSampleNodeFloatTracks(values, &data->anims[0], DataNode(data.get(), 0), KeyTimeOfFrame(5)), 2);
    EXPECT_FLOAT_EQ(values[0], 6.0f);
    EXPECT_FLOAT_EQ(values[1], 50.0f * 2.0f + 100.0f);  // one key: its own value at any frame
    ActorPtr actor(bCreateActor(nullptr, data.get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);
    ASSERT_NE(actor->nodes[0].floatValues, nullptr);
    bSetActorPose(actor.get(), data.get(), KeyTimeOfFrame(10));
    EXPECT_FLOAT_EQ(actor->nodes[0].floatValues[0], 8.0f);
}

TEST(ActorPose, SwitchingDataMarksLeftoverNodes)
{
    FixedActorData big(ChainActorDesc(3, 0));
    ActorDataDesc smallDesc = ChainActorDesc(2, 0);
    smallDesc.bounds = {-2, 2, -3, 3, -4, 4};
    FixedActorData small(smallDesc);
    ASSERT_NE(big.get(), nullptr);
    ASSERT_NE(small.get(), nullptr);
    ActorPtr actor(bCreateActor(nullptr, big.get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);
    bSwitchActorData(small.get(), actor.get());
    EXPECT_EQ(actor->data, small.get());
    EXPECT_EQ(actor->nodes[1].dataNode, DataNode(small.get(), 1));
    EXPECT_EQ(actor->nodes[1].flags & (kNodeUnmatched | kNodeSkip), 0u);
    EXPECT_EQ(actor->nodes[1].flags & kNodePoseFlags, kNodePoseFlags);
    EXPECT_EQ(actor->nodes[2].dataNode, nullptr);
    EXPECT_EQ(actor->nodes[2].flags & (kNodeUnmatched | kNodeSkip), kNodeUnmatched | kNodeSkip);
    EXPECT_EQ(actor->boundsMax.y, 3.0f);
    EXPECT_EQ(actor->boundsMax.w, 1.0f);
}

TEST(ActorPose, MappingMatchesNodesByNameAndPosesAtTheSourcesFirstFrame)
{
    ActorDataDesc modelDesc = PosedDesc();
    modelDesc.nodes.push_back(modelDesc.nodes[1]);
    modelDesc.nodes[2].name = "tail";
    FixedActorData model(modelDesc);
    ActorDataDesc sourceDesc = PosedDesc();
    std::swap(sourceDesc.nodes[0].name, sourceDesc.nodes[1].name);  // matched by name, not by index
    sourceDesc.anims[0].firstFrame = 0;
    FixedActorData source(sourceDesc);
    ASSERT_NE(model.get(), nullptr);
    ASSERT_NE(source.get(), nullptr);
    ActorPtr actor(bCreateActor(nullptr, model.get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);
    bMapActorAnimData(source.get(), actor.get());
    EXPECT_EQ(actor->nodes[0].dataIndex, 1);
    EXPECT_EQ(actor->nodes[1].dataIndex, 0);
    EXPECT_EQ(actor->nodes[2].dataIndex, -1);
    EXPECT_EQ(actor->nodes[0].flags & kNodePoseFlags, kNodePoseFlags);
    EXPECT_NE(actor->nodes[2].flags & kNodeUnmatched, 0u);
    EXPECT_EQ(actor->nodes[0].position.x, 0.0f);  // the source's first key
}

} // namespace
