// Screen-space shadow channels: lights grouped by key, groups ordered by priority or weight
// when the buffers' channels are too few, channels given in buffer and channel order, the
// lights left over lit without channel, and the blur's depth value.

#include "engine/render/shadow_buffer_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

class GroupedLight : public ScreenShadowLight {
public:
    GroupedLight(int32_t key, uint32_t priority, bool enabled = true, float weight = 0.5f)
        : key_(key), priority_(priority), enabled_(enabled), weight_(weight)
    {
    }
    bool ProjectorEnabled() const override { return enabled_; }
    uint32_t Priority() const override { return priority_; }
    bool HasKey() const override { return key_ >= 0; }
    int32_t Key() const override { return key_; }
    float Weight(uint32_t) const override { return weight_; }

private:
    int32_t key_;
    uint32_t priority_;
    bool enabled_;
    float weight_;
};

std::vector<ScreenShadowLight*> Pointers(std::vector<std::unique_ptr<GroupedLight>>& lights)
{
    std::vector<ScreenShadowLight*> out;
    for (auto& l : lights)
        out.push_back(l.get());
    return out;
}

TEST(ScreenShadowChannels, NineKeyedGroupsInTwoBuffersLeaveTheLeastImportantWithoutChannel)
{
    // Keys 0 to 8 with priorities in a shuffled order; key 3 has a second light.
    const uint32_t priorities[9] = {40, 90, 10, 70, 20, 80, 50, 60, 30};
    std::vector<std::unique_ptr<GroupedLight>> lights;
    for (int32_t k = 0; k < 9; ++k)
        lights.push_back(std::make_unique<GroupedLight>(k, priorities[k]));
    lights.push_back(std::make_unique<GroupedLight>(3, 5));
    const std::vector<ScreenShadowLight*> all = Pointers(lights);
    ScreenShadowChannels channels(2);
    channels.Assign(all.data(), uint32_t(all.size()), false);
    // By highest priority: keys 1 (90), 5, 3, 7, 6, 0, 8, 4; key 2 (10) is left over.
    const int32_t expected[8] = {1, 5, 3, 7, 6, 0, 8, 4};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(channels.Channel(i / 4, i % 4).key, expected[i]) << "channel " << i;
    EXPECT_EQ(channels.Channel(0, 2).lights.size(), 2u) << "the shared key's two lights";
    ASSERT_EQ(channels.withoutChannel.size(), 1u);
    EXPECT_EQ(channels.withoutChannel[0], lights[2].get());
    EXPECT_EQ(channels.ChannelCount(), 4u);
    channels.ClearGroups();
    EXPECT_EQ(channels.ChannelCount(), 0u);
    EXPECT_TRUE(channels.withoutChannel.empty());
}

TEST(ScreenShadowChannels, FewGroupsKeepTheirOrderAndLightsWithoutKeyEachGetAGroup)
{
    std::vector<std::unique_ptr<GroupedLight>> lights;
    lights.push_back(std::make_unique<GroupedLight>(-1, 1));
    lights.push_back(std::make_unique<GroupedLight>(7, 99));
    lights.push_back(std::make_unique<GroupedLight>(-1, 50));
    const std::vector<ScreenShadowLight*> all = Pointers(lights);
    ScreenShadowChannels channels(1);
    channels.Assign(all.data(), uint32_t(all.size()), false);
    EXPECT_EQ(channels.Channel(0, 0).lights[0], lights[0].get()) << "no sort with room for all";
    EXPECT_EQ(channels.Channel(0, 1).key, 7);
    EXPECT_EQ(channels.Channel(0, 2).lights[0], lights[2].get());
    EXPECT_EQ(channels.Channel(0, 2).key, kShadowGroupNoKey);
    EXPECT_TRUE(channels.Channel(0, 3).lights.empty());
    EXPECT_EQ(channels.ChannelCount(), 3u);
    EXPECT_TRUE(channels.withoutChannel.empty());
    ScreenShadowChannels none(0);
    none.Assign(all.data(), uint32_t(all.size()), false);
    EXPECT_EQ(none.ChannelCount(), 0u);
    EXPECT_EQ(none.withoutChannel.size(), 3u) << "without buffers every light goes without";
}

TEST(ScreenShadowChannels, LiveProjectorsThenKeysThenWeightOrTheHighestPriority)
{
    // Six groups for one buffer: sorting happens.
    std::vector<std::unique_ptr<GroupedLight>> lights;
    lights.push_back(std::make_unique<GroupedLight>(0, 1000, false, 1.0f));  // no live projector: last
    lights.push_back(std::make_unique<GroupedLight>(-1, 900, true, 1.0f));   // no key: after the keyed
    lights.push_back(std::make_unique<GroupedLight>(2, 10, true, 0.9f));
    lights.push_back(std::make_unique<GroupedLight>(3, 30, true, 0.2f));
    lights.push_back(std::make_unique<GroupedLight>(4, 20, true, 0.3f));
    lights.push_back(std::make_unique<GroupedLight>(4, 0xF0000000u, true, 5.0f));  // weight counts 1 at most
    const std::vector<ScreenShadowLight*> all = Pointers(lights);
    {
        ScreenShadowChannels channels(1);
        channels.Assign(all.data(), uint32_t(all.size()), false);
        // Priorities compared unsigned: key 4 (0xF0000000), 3 (30), 2 (10).
        const int32_t expected[4] = {4, 3, 2, kShadowGroupNoKey};
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_EQ(channels.Channel(0, c).key, expected[c]) << "channel " << c;
        ASSERT_EQ(channels.withoutChannel.size(), 1u);
        EXPECT_EQ(channels.withoutChannel[0], lights[0].get());
    }
    {
        ScreenShadowChannels channels(1);
        channels.Assign(all.data(), uint32_t(all.size()), true);
        // Weights: key 4 min(1, 0.3) + min(1, 5) = 1.3, key 2 0.9, key 3 0.2.
        const int32_t expected[4] = {4, 2, 3, kShadowGroupNoKey};
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_EQ(channels.Channel(0, c).key, expected[c]) << "channel " << c;
    }
}

TEST(ScreenShadowGroupSort, AnyOrderOfDistinctPrioritiesSortsDescending)
{
    // Every arrangement of five priorities sorts to the same order.
    std::vector<uint32_t> p = {5, 1, 4, 2, 3};
    std::sort(p.begin(), p.end());
    do {
        std::vector<std::unique_ptr<GroupedLight>> lights;
        std::vector<ShadowLightGroup> groups(p.size());
        for (size_t i = 0; i < p.size(); ++i) {
            lights.push_back(std::make_unique<GroupedLight>(int32_t(i), p[i]));
            groups[i].key = int32_t(i);
            groups[i].lights = {lights.back().get()};
        }
        SortShadowGroups(groups.data(), int(groups.size()), false);
        for (size_t i = 0; i < groups.size(); ++i)
            ASSERT_EQ(groups[i].lights[0]->Priority(), uint32_t(5 - i));
    } while (std::next_permutation(p.begin(), p.end()));
}

TEST(ScreenShadowBlur, TheRelativeDepthIsAPercentageOfTheViewsRange)
{
    EXPECT_FLOAT_EQ(ShadowBlurDepthValue(true, 7.0f, 2.0f, 10.0f, 10010.0f), 200.0f);
    EXPECT_FLOAT_EQ(ShadowBlurDepthValue(false, 7.0f, 2.0f, 10.0f, 10010.0f), 7.0f);
}

} // namespace
