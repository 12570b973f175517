#include "game/objects/sound_manager_output_seam.h"

#include "game/objects/sound_emitters.h"

namespace {

// Each call finds the world's master afresh: a level's master may come and go between calls.
class MasterForwarder : public SoundManagerOutput {
public:
    void Play(CQMode_World* world, CQBehaviour* emitter, const Vector3& position) override
    {
        if (auto* master = MasterSoundFor(MasterSoundCaller::kManagers, world))
            master->Play(emitter, position);
    }
    void PlayAt(CQMode_World* world, CQBehaviour* emitter, const Vector3& position, float duration) override
    {
        if (auto* master = MasterSoundFor(MasterSoundCaller::kManagers, world))
            master->PlayAt(emitter, position, duration);
    }
    void PlayCentred(CQMode_World* world, CQBehaviour* emitter) override
    {
        if (auto* master = MasterSoundFor(MasterSoundCaller::kManagers, world))
            master->PlayCentred(emitter);
    }
    void StopEmitter(CQMode_World* world, CQBehaviour* emitter, int32_t immediate) override
    {
        if (auto* master = MasterSoundFor(MasterSoundCaller::kManagers, world))
            master->StopEmitter(emitter, immediate);
    }
    void SetVoicePitch(CQMode_World* world, CQBehaviour* emitter, float value) override
    {
        if (auto* master = MasterSoundFor(MasterSoundCaller::kManagers, world))
            master->SetVoicePitch(emitter, value);
    }
};

MasterForwarder gForwarder;
SoundManagerOutput* gOutput = nullptr;

} // namespace

SoundManagerOutput& CurrentSoundManagerOutput()
{
    return gOutput != nullptr ? *gOutput : gForwarder;
}

SoundManagerOutput* SetSoundManagerOutput(SoundManagerOutput* output)
{
    SoundManagerOutput* previous = gOutput;
    gOutput = output;
    return previous;
}
