#include "platform/kernel/base/modules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_calls;

template <int Tag>
void Record(uintptr_t user)
{
    g_calls.push_back(std::to_string(Tag) + ":" + std::to_string(user));
}

struct ModulesTest : testing::Test {
    void SetUp() override { g_calls.clear(); }
    void TearDown() override { bkShutdownModules(); }
};

TEST_F(ModulesTest, CallsSelectedModulesNewestFirst)
{
    const ModuleCallback a[kModuleSlotCount] = {nullptr, nullptr, nullptr, Record<1>};
    const ModuleCallback b[kModuleSlotCount] = {nullptr, nullptr, nullptr, Record<2>};
    const ModuleCallback c[kModuleSlotCount] = {nullptr, nullptr, nullptr, Record<3>};
    EXPECT_EQ(bkRegisterModule(kModuleKeyTransport, a, 10), 1);
    EXPECT_EQ(bkRegisterModule(kModuleKeyDisplay, b, 20), 1);
    EXPECT_EQ(bkRegisterModule(kModuleKeyAchievements, c, 30), 1);

    bkCallModules(kModuleMaskAll, kModuleSlotAfterUpdate);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"3:30", "2:20", "1:10"}));

    g_calls.clear();
    bkCallModules(kModuleKeyTransport | kModuleKeyAchievements, kModuleSlotAfterUpdate);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"3:30", "1:10"}));

    g_calls.clear();
    bkCallModules(kModuleMaskAll, kModuleSlotBeforeUpdate);
    EXPECT_TRUE(g_calls.empty()) << "empty slots are skipped";
}

TEST_F(ModulesTest, RegisteringAKeyAgainFillsOnlyEmptySlots)
{
    const ModuleCallback first[kModuleSlotCount] = {Record<1>, nullptr, nullptr, nullptr};
    const ModuleCallback second[kModuleSlotCount] = {Record<2>, nullptr, Record<2>, nullptr};
    EXPECT_EQ(bkRegisterModule(kModuleKeyDisplay, first, 5), 1);
    EXPECT_EQ(bkRegisterModule(kModuleKeyDisplay, second, 6), 0);
    bkStartModules();
    bkCallModules(kModuleMaskAll, kModuleSlotBeforeUpdate);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"1:5", "2:5"})) << "user value and filled slots stay";
}

TEST_F(ModulesTest, UnregisterCallsShutdownSlotOnce)
{
    const ModuleCallback a[kModuleSlotCount] = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, Record<7>};
    bkRegisterModule(kModuleKeyTransport, a, 1);
    bkRegisterModule(kModuleKeyDisplay, a, 2);
    bkUnregisterModule(kModuleKeyTransport);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"7:1"}));
    bkUnregisterModule(kModuleKeyTransport);
    EXPECT_EQ(g_calls.size(), 1u) << "nothing left to unregister";
    bkShutdownModules();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"7:1", "7:2"}));
    g_calls.clear();
    bkCallModules(kModuleMaskAll, kModuleSlotShutdown);
    EXPECT_TRUE(g_calls.empty()) << "shutdown empties the list";
}

TEST_F(ModulesTest, PollRunsTransportModulesOnlyWhenDue)
{
    const ModuleCallback a[kModuleSlotCount] = {nullptr, nullptr, nullptr, Record<1>};
    bkRegisterModule(kModuleKeyTransport, a, 0);
    bkRegisterModule(kModuleKeyDisplay, a, 9);

    // Earlier polls of this process set the time measured from; a negative interval is
    // always due. (That the first poll of a process always runs is checked in a fresh one.)
    bkPollModulesAt(0.0f - 1.0f, 1000.0);
    EXPECT_EQ(g_calls.size(), 1u);
    bkPollModulesAt(2.0f, 1001.0);
    EXPECT_EQ(g_calls.size(), 1u) << "within the time";
    bkPollModulesAt(2.0f, 1003.5);
    EXPECT_EQ(g_calls.size(), 2u) << "measured from the previous call, not the previous run";
    bkPollModulesAt(2.0f, 900.0);
    EXPECT_EQ(g_calls.size(), 2u) << "a clock going backwards counts as no time";
    EXPECT_EQ(g_calls[0], "1:0");
}

} // namespace
