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

    // The online mode's part: the menus open through the PC online mode, the game's end
    // request and whether the mode is busy are its wrappers'. The session record is not handed
    // to it yet (SetPCOnlineStateBlock): the program's packages hold no online menu world, so
    // the mode's world would stop loading at every boot.
    void SessionPause(int32_t flag) override;
    void OpenOnlineMenus(int32_t pad) override;
    bool IsOnlineModeBusy() override;
};
