#include "program/online_layer_port.h"

#include "engine/online/session/online_layer.h"

int32_t OnlineLayerAdapter::GetSignInState()
{
    return OnlineGetPlatformStatus() == kOnlinePlatformOnline ? kSignInOnline : kSignInNone;
}

int32_t OnlineLayerAdapter::GetPlatformOverlayFlag()
{
    return OnlineOverlayActive;
}
