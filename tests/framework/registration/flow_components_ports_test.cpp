// The flow's components as the menu ports make them: an initialised flow makes the statistics
// component while leaderboards are enabled (and none while they are not), the game's statistics
// callbacks run from it (init when made, the step handler at step 3 of the boot's stack build
// only, shutdown when the flow goes), and the ports' removal brings the stand-in back.

#include "framework/registration/flow_components_ports.h"

#include "engine/online/state/online_state.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/menu/flow_components_stand_in.h"
#include "framework/modes/flow_system.h"
#include "framework/registration/menu_ports.h"
#include "framework/users/leaderboards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_statsCalls;

void RecordedInit()
{
    g_statsCalls.push_back("init");
}
void RecordedStep(const ModeStepMessage* step)
{
    g_statsCalls.push_back("step " + std::to_string(step->target) + " " + std::to_string(step->step));
}
void RecordedShutdown()
{
    g_statsCalls.push_back("shutdown");
}

class FlowComponentsPorts : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedHooks_ = FrameworkStatsHooks();
        savedDisable_ = OnlineFeatureDisable;
        FrameworkStatsHooks() = FrameworkStatsCallbacks{&RecordedInit, &RecordedStep, &RecordedShutdown, nullptr};
        g_statsCalls.clear();
        CreateFrameworkEventSources();
        InstallFlowComponentsPort();
    }
    void TearDown() override
    {
        delete flow_;
        RemoveFlowComponentsPort();
        DestroyFrameworkEventSources();
        FrameworkStatsHooks() = savedHooks_;
        OnlineFeatureDisable = savedDisable_;
        g_statsCalls.clear();
    }
    void MakeFlow(bool leaderboards)
    {
        OnlineFeatureDisable = leaderboards ? savedDisable_ & ~kOnlineDisableLeaderboards
                                            : savedDisable_ | kOnlineDisableLeaderboards;
        flow_ = new (kFrameworkAllocFlow) FrameworkFlowSystem(nullptr);
        flow_->Initialise(nullptr, nullptr);
    }

    FrameworkFlowSystem* flow_ = nullptr;

private:
    FrameworkStatsCallbacks savedHooks_{};
    uint32_t savedDisable_ = 0;
};

TEST_F(FlowComponentsPorts, TheStatisticsComponentRunsTheGamesCallbacksAtTheBootsThirdStep)
{
    MakeFlow(true);
    ASSERT_NE(dynamic_cast<StatisticsComponent*>(flow_->LeaderboardCompanion()), nullptr);
    EXPECT_EQ(g_statsCalls, std::vector<std::string>{"init"});
    const int32_t steps[][2] = {{4, 2}, {2, 3}, {4, 3}, {4, 4}, {1, 3}};
    for (const auto& step : steps)
        SendFrameworkEvent(EventSourceModeChanges, ModeStepMessage(step[0], step[1]));
    SendFrameworkEvent(EventSourceTransitions, ModeStepMessage(4, 3));
    delete flow_;
    flow_ = nullptr;
    EXPECT_EQ(g_statsCalls, (std::vector<std::string>{"init", "step 4 3", "shutdown"}));
}

TEST_F(FlowComponentsPorts, NoComponentWhileLeaderboardsAreDisabled)
{
    MakeFlow(false);
    EXPECT_EQ(flow_->LeaderboardCompanion(), nullptr);
    SendFrameworkEvent(EventSourceModeChanges, ModeStepMessage(4, 3));
    delete flow_;
    flow_ = nullptr;
    EXPECT_TRUE(g_statsCalls.empty());
}

TEST_F(FlowComponentsPorts, TheMenuPortsInstallAndRemoveIt)
{
    RemoveFlowComponentsPort();
    InstallMenuPorts();
    MakeFlow(true);
    EXPECT_NE(dynamic_cast<StatisticsComponent*>(flow_->LeaderboardCompanion()), nullptr);
    delete flow_;
    flow_ = nullptr;
    RemoveMenuPorts();
    MakeFlow(true);
    EXPECT_EQ(flow_->LeaderboardCompanion(), nullptr) << "the stand-in makes none";
    EXPECT_EQ(g_statsCalls, (std::vector<std::string>{"init", "shutdown"}));
}

} // namespace
