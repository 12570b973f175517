#pragma once
// The Global mode's online system: the framework system of online sessions and lobbies. The
// session work belongs to the online menus' session system and the event delivery to the
// online layer; until they are part of the program both are reached through the online port,
// which the composition root installs (the fallback does nothing and reports no session).

#include "framework/base/framework_system.h"

#include <cstdint>

class OnlineSystem;

class OnlineSessionPort {
public:
    virtual ~OnlineSessionPort() = default;

    // The session system's own set-up, update and end for this system.
    virtual void Initialise(OnlineSystem* /*system*/, CQSector* /*mainSector*/, FrameworkSectorList* /*sectors*/) {}
    virtual void Update(OnlineSystem* /*system*/) {}
    virtual void Shutdown(OnlineSystem* /*system*/) {}
    // Switches the online layer's event delivery off: its event flag, callback and the
    // callback's object are cleared.
    virtual void DisableEvents() {}
    // True while the online layer's session exists and is not closed.
    virtual bool IsSessionInProgress(const OnlineSystem* /*system*/) { return false; }
    virtual uint32_t SessionIdentity(const OnlineSystem* /*system*/) { return 0; }
};

OnlineSessionPort& GetOnlineSessionPort();
// Installs a port (null restores the fallback); answers the previous one.
OnlineSessionPort* SetOnlineSessionPort(OnlineSessionPort* port);

class OnlineSystem : public FrameworkSystem {
public:
    explicit OnlineSystem(FrameworkMode* owner) : FrameworkSystem(owner) {}
    // Online events stop first, so nothing is delivered to a session system that is ending.
    ~OnlineSystem() override;

    void Initialise(CQSector* mainSector, FrameworkSectorList* sectorList) override;
    void Update() override;

    bool IsSessionInProgress() const;
    uint32_t SessionIdentity() const;
};
