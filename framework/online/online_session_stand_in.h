#pragma once
// What the Global mode's online system asks of the online menus' session system: the session
// work for the system (set-up, update and end), and whether a session is in progress with
// which identity. The
// composition root installs the port once they are part of the program; until then the
// stand-in does nothing and reports no session, and each of its calls says so once in the debug
// log.

#include "engine/core/port_slot.h"

#include <cstdint>

class CQSector;
class OnlineSystem;
struct FrameworkSectorList;

class OnlineSessionPort {
public:
    virtual ~OnlineSessionPort() = default;

    // The session system's own set-up, update and end for this system.
    virtual void Initialise(OnlineSystem* system, CQSector* mainSector, FrameworkSectorList* sectors);
    virtual void Update(OnlineSystem* system);
    virtual void Shutdown(OnlineSystem* system);
    // True while the online layer's session exists and is not closed.
    virtual bool IsSessionInProgress(const OnlineSystem* system);
    virtual uint32_t SessionIdentity(const OnlineSystem* system);

private:
    StandInNotice initialise_;
    StandInNotice update_;
    StandInNotice shutdown_;
    StandInNotice isSessionInProgress_;
    StandInNotice sessionIdentity_;
};

OnlineSessionPort& GetOnlineSessionPort();
// Installs a port (null restores the stand-in); answers the previous one.
OnlineSessionPort* SetOnlineSessionPort(OnlineSessionPort* port);
