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

    // The online mode's part: the session record goes to the PC online mode as well (which
    // pushes it once), the menus open through it, the game's end request and whether the mode
    // is busy are its wrappers'.
    void SetStateBlock(OnlineStateBlock* record) override;
    void SessionPause(int32_t flag) override;
    void OpenOnlineMenus(int32_t pad) override;
    bool IsOnlineModeBusy() override;
};
