#pragma once
// What the effect features need of an effect behaviour (kind 13) beyond the behaviour
// operations every behaviour has (restart, switch on, switch off): its start time offset, the
// point of its run its timer is set to whenever it is reset or restarted and when its start
// delay ends. The composition root installs the effects' own port; until one is, nothing is
// stored.

class CQBehaviour;

class EffectPort {
public:
    virtual ~EffectPort() = default;

    virtual void SetStartTimeOffset(CQBehaviour* /*effect*/, float /*seconds*/) {}
};

EffectPort& GetEffectPort();
// Installs a port (null restores the fallback); returns the previous one.
EffectPort* SetEffectPort(EffectPort* port);
