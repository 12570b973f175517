#pragma once
// A stand-in for the overlays' and lights' channel records, installed for its lifetime: the
// test gives behaviours an overlay's, an overlay set's or a light's channels (real channel
// records, advanced by the test), and every question the alterations ask is recorded. On
// leaving it gives every running channel's interpolator back to the pool.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/overlays/alteration_target_stand_in.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/render/light_channels.h"

namespace test_support {

class RecordingAlterationTargets : public AlterationTargetPort {
public:
    RecordingAlterationTargets();
    ~RecordingAlterationTargets() override;
    RecordingAlterationTargets(const RecordingAlterationTargets&) = delete;
    RecordingAlterationTargets& operator=(const RecordingAlterationTargets&) = delete;

    // Fresh channels (InitOverlayChannels, InitLightChannels) for the behaviour.
    OverlayChannels* AddOverlay(CQBehaviour* overlay);
    OverlayChannels* AddOverlaySet(CQBehaviour* overlaySet);
    LightChannels* AddLight(CQBehaviour* light);

    OverlayChannels* OverlayChannelsOf(CQBehaviour* overlay) override;
    OverlayChannels* OverlaySetChannelsOf(CQBehaviour* overlaySet) override;
    LightChannels* LightChannelsOf(CQBehaviour* light) override;

    struct Question {
        std::string what;  // "overlay", "overlay set" or "light"
        CQBehaviour* behaviour;
    };
    std::vector<Question> asked;

private:
    std::map<CQBehaviour*, std::unique_ptr<OverlayChannels>> overlays_;
    std::map<CQBehaviour*, std::unique_ptr<OverlayChannels>> sets_;
    std::map<CQBehaviour*, std::unique_ptr<LightChannels>> lights_;
    AlterationTargetPort* previous_;
};

} // namespace test_support
