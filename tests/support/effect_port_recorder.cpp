#include "support/effect_port_recorder.h"

namespace test_support {

RecordingEffects::RecordingEffects() : previous_(SetEffectPort(this)) {}

RecordingEffects::~RecordingEffects()
{
    SetEffectPort(previous_);
}

void RecordingEffects::SetStartTimeOffset(CQBehaviour* effect, float seconds)
{
    offsets.push_back(Offset{effect, seconds});
}

} // namespace test_support
