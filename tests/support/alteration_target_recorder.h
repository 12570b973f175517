#pragma once
// A stand-in for the lights' channel records, installed for its lifetime: the test gives
// behaviours a light's channels (real channel records, advanced by the test), and every
// question the alterations ask is recorded. On leaving it gives every running channel's
// interpolator back to the pool.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/overlays/alteration_target_stand_in.h"
#include "engine/render/light_channels.h"

namespace test_support {

class RecordingAlterationTargets : public AlterationTargetPort {
public:
    RecordingAlterationTargets();
    ~RecordingAlterationTargets() override;
    RecordingAlterationTargets(const RecordingAlterationTargets&) = delete;
    RecordingAlterationTargets& operator=(const RecordingAlterationTargets&) = delete;

    // Fresh channels (InitLightChannels) for the behaviour.
    LightChannels* AddLight(CQBehaviour* light);

    LightChannels* LightChannelsOf(CQBehaviour* light) override;

    struct Question {
        std::string what;  // "light"
        CQBehaviour* behaviour;
    };
    std::vector<Question> asked;

private:
    std::map<CQBehaviour*, std::unique_ptr<LightChannels>> lights_;
    AlterationTargetPort* previous_;
};

} // namespace test_support
