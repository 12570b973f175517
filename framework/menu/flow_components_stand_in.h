#pragma once
// The menu pages' components of the framework flow: the flow event monitor and the
// leaderboard companion, which the flow system makes on its companion
// dispatcher when it is initialised and deletes when it goes. Until the menu pages install
// their port, the stand-in makes none and each of its calls says so once in the debug log.

#include "engine/core/port_slot.h"

class CMessageDispatcher;

// What the flow system holds of a component: it deletes it through this base.
class FlowComponent {
public:
    virtual ~FlowComponent() = default;
};

class FlowComponentsPort {
public:
    virtual ~FlowComponentsPort() = default;

    // Each on the flow's companion dispatcher; null when none is made.
    virtual FlowComponent* CreateEventMonitor(CMessageDispatcher* companions);
    // Made only while leaderboards are enabled.
    virtual FlowComponent* CreateLeaderboardCompanion(CMessageDispatcher* companions);

private:
    StandInNotice eventMonitor_;
    StandInNotice leaderboardCompanion_;
};

FlowComponentsPort& GetFlowComponentsPort();
// Installs a port (null restores the stand-in); answers the previous one.
FlowComponentsPort* SetFlowComponentsPort(FlowComponentsPort* port);
