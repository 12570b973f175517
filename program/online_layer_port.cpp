#include "program/online_layer_port.h"

#include "engine/online/modes/online_modes.h"
#include "engine/online/achievements/online_achievements.h"
#include "engine/online/session/online_layer.h"

namespace {

// Only the platform's signed-in user has achievements.
constexpr int32_t kAchievementUser = 0;

} // namespace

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

int32_t OnlineLayerAdapter::GetAchievementState(uint32_t, int32_t achievement)
{
    const uint32_t id = uint32_t(achievement);
    return OnlineAchievements_GetState(kAchievementUser, id) == kAchievementStateUnlocked ? 1 : 0;
}

void OnlineLayerAdapter::UnlockAchievement(int32_t padKey, int32_t achievement)
{
    padKey_ = padKey;
    const uint32_t id = uint32_t(achievement);
    OnlineAchievements_Unlock(kAchievementUser, id);
}

void OnlineLayerAdapter::SetAchievementCallback(OnlineAchievementCallback callback, void* context)
{
    callback_ = callback;
    context_ = context;
    OnlineSetAchievementCallback(callback != nullptr ? &Relay : static_cast<OnlineAchievementEventCallback>(nullptr),
                                 callback != nullptr ? this : nullptr);
}

bool OnlineLayerAdapter::IsPlayerAvailable(uint32_t)
{
    const OnlineAchievements* achievements = OnlineGetAchievements();
    return achievements != nullptr && achievements->statsReady;
}

bool OnlineLayerAdapter::HasAchievement(int32_t achievement)
{
    return achievement >= 0 && OnlineAchievements_GetEntry(uint32_t(achievement)) != nullptr;
}

void OnlineLayerAdapter::Relay(int32_t, int32_t id, int32_t code, void* user)
{
    auto* self = static_cast<OnlineLayerAdapter*>(user);
    if (self != nullptr && self->callback_ != nullptr)
        self->callback_(self->context_, self->padKey_, id, code);
}
