#pragma once
// The lights' alteration targets: a timed alteration of a light's colour or intensity drives
// the channels the dynamic light owns. The engine's start-up installs it.

#include "engine/overlays/alteration_target_stand_in.h"

class LightAlterationTargets : public AlterationTargetPort {
public:
    // The dynamic light's channels; none for any other behaviour.
    LightChannels* LightChannelsOf(CQBehaviour* light) override;
};
