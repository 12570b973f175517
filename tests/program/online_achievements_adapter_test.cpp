// The framework's achievement calls as the program wires them: unlocks and states go to the
// online layer's achievements object (local user 0's), and its events reach the framework's
// callback with the pad of the unlock; against a directory on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/online/achievements/online_achievements.h"
#include "framework/online/online_layer_stand_in.h"
#include "platform/kernel/base/modules.h"
#include "platform/online/online_service.h"
#include "program/online_layer_port.h"
#include "support/online_directory.h"

namespace {

struct FrameworkEvent {
    void* context;
    int32_t padKey;
    int32_t value;
    int32_t kind;
    bool operator==(const FrameworkEvent&) const = default;
};
std::vector<FrameworkEvent> g_frameworkEvents;

void KeepFrameworkEvent(void* context, int32_t padKey, int32_t value, int32_t kind)
{
    g_frameworkEvents.push_back(FrameworkEvent{context, padKey, value, kind});
}

TEST(OnlineAchievementsAdapter, TheFrameworksAchievementsAreTheLayersObject)
{
    test_support::OnlineDirectoryProcess directory;
    ASSERT_TRUE(directory.Start());
    OnlineLayerAdapter adapter;
    OnlineLayerPort* previous = SetOnlineLayerPort(&adapter);
    g_frameworkEvents.clear();
    {
        test_support::OnlineServiceScope service(directory.Port(), "Achiever");
        ASSERT_TRUE(service.Started());
        const OnlineAchievementSpec table[3] = {{0, 0, "Zero"}, {1, 0, "One"}, {2, 0, "Two"}};
        ASSERT_TRUE(OnlineAchievements_Init(table, 3));
        int context = 0;
        GetOnlineLayerPort().SetAchievementCallback(KeepFrameworkEvent, &context);
        EXPECT_FALSE(adapter.IsPlayerAvailable(7)) << "no statistics yet";
        ASSERT_TRUE(test_support::PumpUntil(0, [] { return OnlineGetAchievements()->statsReady; }));
        EXPECT_TRUE(adapter.IsPlayerAvailable(7));
        EXPECT_TRUE(adapter.HasAchievement(2));
        EXPECT_FALSE(adapter.HasAchievement(3));
        EXPECT_FALSE(adapter.HasAchievement(-1));
        EXPECT_EQ(adapter.GetAchievementState(7, 1), 0);
        // The service's display name is the achievement's name; it gives no description.
        const uint16_t* title = adapter.GetAchievementText(1, 0);
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(title)), u"One");
        EXPECT_EQ(adapter.GetAchievementText(1, 1), nullptr);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(title)), u"One") << "kept past the other field";
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(adapter.GetAchievementText(2, 0))), u"Two");
        EXPECT_EQ(adapter.GetAchievementText(3, 0), nullptr);
        EXPECT_EQ(adapter.GetAchievementText(-1, 0), nullptr);
        EXPECT_EQ(adapter.GetAchievementText(1, 2), nullptr);
        const int32_t pad = 2;
        const int32_t index = 1;
        OnlineAchievements_Unlock(pad, index);  // the framework's call
        ASSERT_TRUE(test_support::PumpUntil(0, [] {
            bkCallModules(kModuleKeyAchievements, kModuleSlotAfterUpdate);
            return !g_frameworkEvents.empty();
        }));
        EXPECT_EQ(g_frameworkEvents, (std::vector<FrameworkEvent>{{&context, pad, index, kAchievementEventUnlocked}}));
        EXPECT_EQ(adapter.GetAchievementState(7, 1), 1);
        GetOnlineLayerPort().SetAchievementCallback(nullptr, nullptr);
        OnlineRaiseAchievementEvent(0, 1, kAchievementEventUnlocked);
        EXPECT_EQ(g_frameworkEvents.size(), 1u) << "no callback, no event";
        bkUnregisterModule(kModuleKeyAchievements);
    }
    EXPECT_EQ(adapter.GetAchievementState(7, 1), 0) << "no object";
    EXPECT_EQ(adapter.GetAchievementText(1, 0), nullptr) << "no object";
    SetOnlineLayerPort(previous);
}

} // namespace
