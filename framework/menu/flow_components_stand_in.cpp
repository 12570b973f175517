#include "framework/menu/flow_components_stand_in.h"

namespace {

constexpr char kMenuPages[] = "the menu-page layer";

constinit StandInSlot<FlowComponentsPort> g_port;

} // namespace

FlowComponent* FlowComponentsPort::CreateEventMonitor(CMessageDispatcher*)
{
    eventMonitor_.Tell("FlowComponentsPort::CreateEventMonitor", kMenuPages, "no flow event monitor made");
    return nullptr;
}

FlowComponent* FlowComponentsPort::CreateLeaderboardCompanion(CMessageDispatcher*)
{
    leaderboardCompanion_.Tell("FlowComponentsPort::CreateLeaderboardCompanion", kMenuPages,
                               "no leaderboard companion made");
    return nullptr;
}

FlowComponentsPort& GetFlowComponentsPort()
{
    return g_port.Get();
}

FlowComponentsPort* SetFlowComponentsPort(FlowComponentsPort* port)
{
    return g_port.Set(port);
}
