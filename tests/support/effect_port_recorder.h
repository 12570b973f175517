#pragma once
// A stand-in for the effect behaviours' start time offset, installed for its lifetime: it
// records each offset an effect was given, in order.

#include <vector>

#include "engine/effects/effect_stand_in.h"

namespace test_support {

class RecordingEffects : public EffectPort {
public:
    RecordingEffects();
    ~RecordingEffects() override;
    RecordingEffects(const RecordingEffects&) = delete;
    RecordingEffects& operator=(const RecordingEffects&) = delete;

    void SetStartTimeOffset(CQBehaviour* effect, float seconds) override;

    struct Offset {
        CQBehaviour* effect;
        float seconds;
    };
    std::vector<Offset> offsets;

private:
    EffectPort* previous_;
};

} // namespace test_support
