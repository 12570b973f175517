#include "support/online_layer_recorder.h"

namespace test_support {

OnlineLayerRecorder::OnlineLayerRecorder()
{
    previous_ = SetOnlineLayerPort(this);
    savedFeatureDisable_ = OnlineFeatureDisable;
    OnlineFeatureDisable &= ~kOnlineDisableAchievements;
}

OnlineLayerRecorder::~OnlineLayerRecorder()
{
    OnlineFeatureDisable = savedFeatureDisable_;
    SetOnlineLayerPort(previous_);
}

void OnlineLayerRecorder::SetAchievementsEnabled(bool enabled)
{
    if (enabled)
        OnlineFeatureDisable &= ~kOnlineDisableAchievements;
    else
        OnlineFeatureDisable |= kOnlineDisableAchievements;
}

int32_t OnlineLayerRecorder::GetSignInState()
{
    ++signInQueries;
    return signInState;
}

int32_t OnlineLayerRecorder::GetAchievementState(uint32_t onlineId, int32_t achievement)
{
    auto found = achievementStates.find({onlineId, achievement});
    return found != achievementStates.end() ? found->second : 0;
}

void OnlineLayerRecorder::UnlockAchievement(int32_t padKey, int32_t achievement)
{
    unlocks.emplace_back(padKey, achievement);
}

void OnlineLayerRecorder::SetAchievementCallback(OnlineAchievementCallback cb, void* context)
{
    callback = cb;
    callbackContext = context;
    ++callbackSets;
}

bool OnlineLayerRecorder::RaiseAchievementEvent(int32_t padKey, int32_t value, int32_t kind)
{
    if (callback == nullptr)
        return false;
    callback(callbackContext, padKey, value, kind);
    return true;
}

} // namespace test_support
