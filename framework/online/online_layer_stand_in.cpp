#include "framework/online/online_layer_stand_in.h"

namespace {

constexpr char kOnlineLayer[] = "the online layer";

constinit StandInSlot<OnlineLayerPort> g_onlineLayer;

} // namespace

int32_t OnlineLayerPort::GetSignInState()
{
    getSignInState_.Tell("OnlineLayerPort::GetSignInState", kOnlineLayer, "nobody is signed in");
    return kSignInNone;
}

int32_t OnlineLayerPort::GetAchievementState(uint32_t, int32_t)
{
    getAchievementState_.Tell("OnlineLayerPort::GetAchievementState", kOnlineLayer, "no achievement is unlocked");
    return 0;
}

void OnlineLayerPort::UnlockAchievement(int32_t, int32_t)
{
    unlockAchievement_.Tell("OnlineLayerPort::UnlockAchievement", kOnlineLayer, "no achievement unlocked");
}

void OnlineLayerPort::SetAchievementCallback(OnlineAchievementCallback, void*)
{
    setAchievementCallback_.Tell("OnlineLayerPort::SetAchievementCallback", kOnlineLayer,
                                 "no achievement events come");
}

bool OnlineLayerPort::IsPlayerAvailable(uint32_t)
{
    isPlayerAvailable_.Tell("OnlineLayerPort::IsPlayerAvailable", kOnlineLayer, "no player's statistics are there");
    return false;
}

int32_t OnlineLayerPort::GetPlatformOverlayFlag()
{
    platformOverlayFlag_.Tell("OnlineLayerPort::GetPlatformOverlayFlag", kOnlineLayer, "the overlay is never open");
    return 0;
}

int32_t OnlinePlatformOverlayFlag()
{
    return GetOnlineLayerPort().GetPlatformOverlayFlag();
}

bool OnlineLayerPort::HasAchievement(int32_t)
{
    hasAchievement_.Tell("OnlineLayerPort::HasAchievement", kOnlineLayer, "there are no achievements");
    return false;
}

OnlineLayerPort& GetOnlineLayerPort()
{
    return g_onlineLayer.Get();
}

OnlineLayerPort* SetOnlineLayerPort(OnlineLayerPort* port)
{
    return g_onlineLayer.Set(port);
}

int32_t OnlineGetSignInState()
{
    return GetOnlineLayerPort().GetSignInState();
}

int32_t OnlineAchievements_GetState(uint32_t onlineId, int32_t achievement)
{
    return GetOnlineLayerPort().GetAchievementState(onlineId, achievement);
}

void OnlineAchievements_Unlock(int32_t padKey, int32_t achievement)
{
    GetOnlineLayerPort().UnlockAchievement(padKey, achievement);
}

void OnlineSetAchievementCallback(OnlineAchievementCallback callback, void* context)
{
    GetOnlineLayerPort().SetAchievementCallback(callback, context);
}
