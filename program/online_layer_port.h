#pragma once
// The framework's questions to the online layer that the layer answers now: the sign-in state
// is the platform status (0 signed out, 2 signed in online) and the overlay flag is whether
// the platform overlay is open. The achievements keep the framework's own answers until the
// layer's achievements object exists.

#include "framework/online/online_layer_stand_in.h"

class OnlineLayerAdapter final : public OnlineLayerPort {
public:
    int32_t GetSignInState() override;
    int32_t GetPlatformOverlayFlag() override;
};
