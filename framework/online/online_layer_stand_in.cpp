#include "framework/online/online_layer_stand_in.h"

#include "engine/core/port_slot.h"

namespace {

constinit PortSlot<OnlineLayerPort> g_onlineLayer;

} // namespace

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

bool AreAchievementsEnabled()
{
    return GetOnlineLayerPort().AreAchievementsEnabled();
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
