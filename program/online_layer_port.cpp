#include "program/online_layer_port.h"

#include "engine/online/modes/online_modes.h"
#include "engine/online/session/online_layer.h"

int32_t OnlineLayerAdapter::GetSignInState()
{
    return OnlineGetPlatformStatus() == kOnlinePlatformOnline ? kSignInOnline : kSignInNone;
}

int32_t OnlineLayerAdapter::GetPlatformOverlayFlag()
{
    return OnlineOverlayActive;
}

void OnlineLayerAdapter::SessionPause(int32_t flag)
{
    OnlineMode_RequestEndGame(flag);
}

void OnlineLayerAdapter::OpenOnlineMenus(int32_t pad)
{
    OnlineMode_OpenMatchMenu(pad);
}

bool OnlineLayerAdapter::IsOnlineModeBusy()
{
    const CQMode_PCOnline* mode = GetPCOnlineMode();
    return mode != nullptr && mode->IsMenuInUse();
}
