#include "support/online_layer_recorder.h"

#include <cstdio>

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

void OnlineLayerRecorder::SetOnlinePlayEnabled(bool enabled)
{
    if (enabled)
        OnlineFeatureDisable &= ~kOnlineDisablePlay;
    else
        OnlineFeatureDisable |= kOnlineDisablePlay;
}

void OnlineLayerRecorder::SetLeaderboardsEnabled(bool enabled)
{
    if (enabled)
        OnlineFeatureDisable &= ~kOnlineDisableLeaderboards;
    else
        OnlineFeatureDisable |= kOnlineDisableLeaderboards;
}

void OnlineLayerRecorder::SetEventCallback(OnlineEventCallback cb, void* user)
{
    eventCallback = cb;
    eventUser = user;
    calls.push_back(cb != nullptr ? "SetEventCallback" : "ClearEventCallback");
}

void OnlineLayerRecorder::SetTransportRetries(float intervalMs, int32_t attempts)
{
    char text[64];
    snprintf(text, sizeof text, "SetTransportRetries(%.1f,%d)", double(intervalMs), int(attempts));
    calls.push_back(text);
}

void OnlineLayerRecorder::SetStateBlock(OnlineStateBlock* record)
{
    stateBlock = record;
    calls.push_back("SetStateBlock");
}

void OnlineLayerRecorder::DetachStateBlock(OnlineStateBlock* record)
{
    if (record == stateBlock)
        stateBlock = nullptr;
    calls.push_back("DetachStateBlock");
}

bool OnlineLayerRecorder::GetSessionState(int32_t* state, int32_t* subState)
{
    if (!hasSession)
        return false;
    *state = sessionState;
    *subState = sessionSubState;
    return true;
}

void OnlineLayerRecorder::SetSession(int32_t state, int32_t subState)
{
    hasSession = true;
    sessionState = state;
    sessionSubState = subState;
}

const OnlineUserRecord* OnlineLayerRecorder::GetUserRecord(int32_t slot, int32_t table)
{
    if (table != 0 && table != 1)
        return nullptr;
    const std::map<int32_t, OnlineUserRecord>& records = table == 0 ? userRecords : secondRecords;
    auto found = records.find(slot);
    return found != records.end() ? &found->second : nullptr;
}

OnlineUserRecord& OnlineLayerRecorder::UserRecord(int32_t slot)
{
    auto found = userRecords.find(slot);
    if (found == userRecords.end())
        found = userRecords.emplace(slot, OnlineUserRecord{}).first;
    return found->second;
}

int32_t OnlineLayerRecorder::ReturnPage(CUser** user)
{
    *user = returnUser;
    return returnPage;
}

void OnlineLayerRecorder::SessionPause(int32_t flag)
{
    calls.push_back("SessionPause(" + std::to_string(flag) + ")");
}

void OnlineLayerRecorder::OpenOnlineMenus(int32_t pad)
{
    calls.push_back("OpenOnlineMenus(" + std::to_string(pad) + ")");
}

bool OnlineLayerRecorder::RaiseOnlineEvent(int32_t event, int32_t value, int32_t extra)
{
    if (eventCallback == nullptr)
        return false;
    eventCallback(event, value, extra, eventUser);
    return true;
}

} // namespace test_support
