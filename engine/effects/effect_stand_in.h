#pragma once
// What the effect features need of an effect behaviour (kind 13) beyond the behaviour
// operations every behaviour has (restart, switch on, switch off): its start time offset, the
// point of its run its timer is set to whenever it is reset or restarted and when its start
// delay ends. A stand-in until the effects are built: nothing is stored, and each call says
// so once in the debug log.

#include "engine/core/port_slot.h"
class CQBehaviour;

class EffectPort {
public:
    virtual ~EffectPort() = default;

    virtual void SetStartTimeOffset(CQBehaviour* effect, float seconds);

private:
    // Each call says once that it did nothing.
    StandInNotice setStartTimeOffset_;
};

EffectPort& GetEffectPort();
// Installs a port (null restores the fallback); returns the previous one.
EffectPort* SetEffectPort(EffectPort* port);
