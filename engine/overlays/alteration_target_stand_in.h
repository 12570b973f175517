#pragma once
// How timed alterations reach the animated channels of lights: a light behaviour (kind 17)
// answers its channel record. The engine's start-up installs the lights' answers; a process
// that installs none gets the fallback, in which no light has channels, light alterations do
// nothing and each call says so once in the debug log. (Overlays and overlay sets are reached
// directly.)

#include "engine/core/port_slot.h"
class CQBehaviour;
struct LightChannels;

class AlterationTargetPort {
public:
    virtual ~AlterationTargetPort() = default;

    virtual LightChannels* LightChannelsOf(CQBehaviour* light);

private:
    // Each call says once that it did nothing.
    StandInNotice lightChannelsOf_;
};

AlterationTargetPort& GetAlterationTargetPort();
// Installs a port (null restores the fallback); returns the previous one.
AlterationTargetPort* SetAlterationTargetPort(AlterationTargetPort* port);
