#pragma once
// The Global mode's online system: the framework system of online sessions and lobbies. The
// session work belongs to the online menus' session system and the event delivery to the
// online layer; until they are part of the program both are reached through the online session
// port (online_session_stand_in.h), which the composition root installs.

#include "framework/base/framework_system.h"

#include <cstdint>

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
