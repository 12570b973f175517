#pragma once
// Where the game's sound managers send what they play. The fallback is the in-game master
// sound manager of the manager's world (through its checked slot); tests put a recorder here to
// see each call in order.

#include "maths/maths_types.h"

#include <cstdint>

class CQBehaviour;
class CQMode_World;

class SoundManagerOutput {
public:
    virtual ~SoundManagerOutput() = default;
    virtual void Play(CQMode_World* world, CQBehaviour* emitter, const Vector3& position) = 0;
    virtual void PlayAt(CQMode_World* world, CQBehaviour* emitter, const Vector3& position, float duration) = 0;
    virtual void PlayCentred(CQMode_World* world, CQBehaviour* emitter) = 0;
    virtual void StopEmitter(CQMode_World* world, CQBehaviour* emitter, int32_t immediate) = 0;
    virtual void SetVoicePitch(CQMode_World* world, CQBehaviour* emitter, float value) = 0;
};

// The output in use (never null: the master's forwarder when nothing is installed).
SoundManagerOutput& CurrentSoundManagerOutput();
// Installs an output (null: the master's forwarder); answers the one it replaces.
SoundManagerOutput* SetSoundManagerOutput(SoundManagerOutput* output);
