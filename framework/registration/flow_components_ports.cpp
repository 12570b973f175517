#include "framework/registration/flow_components_ports.h"

#include "framework/menu/flow_components_stand_in.h"
#include "framework/users/leaderboards.h"

namespace {

class FrameworkFlowComponents : public FlowComponentsPort {
public:
    // The component keeps a listener of its own on its three channels.
    FlowComponent* CreateLeaderboardCompanion(CMessageDispatcher*) override { return new StatisticsComponent(); }
};

FrameworkFlowComponents g_components;

} // namespace

void InstallFlowComponentsPort()
{
    SetFlowComponentsPort(&g_components);
}

void RemoveFlowComponentsPort()
{
    SetFlowComponentsPort(nullptr);
}
