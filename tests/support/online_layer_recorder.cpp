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
    const std::map<int32_t, OnlineUserRecord>& records = table == 0 ? userRecords : secondTableRecords;
    auto found = records.find(slot);
    return found != records.end() ? &found->second : nullptr;
}

OnlineUserRecord& OnlineLayerRecorder::SecondTableRecord(int32_t slot)
{
    auto found = secondTableRecords.find(slot);
    if (found == secondTableRecords.end())
        found = secondTableRecords.emplace(slot, OnlineUserRecord{}).first;
    return found->second;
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

namespace {

// The layer's copy: at most `size` - 1 characters and a terminator; the length comes back.
void CopyName(const std::u16string* text, uint16_t* buffer, int32_t* length)
{
    if (length == nullptr)
        return;
    const int32_t size = *length;
    if (buffer == nullptr || size <= 0) {
        *length = 0;
        return;
    }
    int32_t count = 0;
    if (text != nullptr)
        while (count < int32_t(text->size()) && count < size - 1 && count < kOnlineNameLength)
            buffer[count] = uint16_t((*text)[size_t(count)]), ++count;
    buffer[count] = 0;
    *length = count;
}

std::string Call(const char* name, int32_t value)
{
    return std::string(name) + "(" + std::to_string(value) + ")";
}

} // namespace

void OnlineLayerRecorder::GetOnlineUserName(int32_t localUser, uint16_t* name, uint16_t* name2, int32_t* length,
                                      int32_t* length2)
{
    ++userNameQueries;
    auto found = userNames.find(localUser);
    const std::u16string* text = found != userNames.end() ? &found->second : nullptr;
    CopyName(text, name, length);
    CopyName(text, name2, length2);
}

uint32_t OnlineLayerRecorder::GetMatchEntryState(int32_t index)
{
    const OnlineStateBlock* block = GetStateBlock();
    if (block == nullptr || index < 0 || index >= block->matchCount || index >= kOnlineMatchEntryCount)
        return 0;
    const OnlineMatchEntry* entry = block->matchEntries[index];
    return entry != nullptr ? entry->status : 0;
}

const uint16_t* OnlineLayerRecorder::GetMenuText(uint32_t textId)
{
    auto found = menuTexts.find(textId);
    return found != menuTexts.end() ? reinterpret_cast<const uint16_t*>(found->second.c_str()) : nullptr;
}

bool OnlineLayerRecorder::StartQuickMatch(int32_t controller, int32_t players)
{
    calls.push_back("StartQuickMatch(" + std::to_string(controller) + "," + std::to_string(players) + ")");
    return searchesStart;
}

bool OnlineLayerRecorder::StartCustomMatch(int32_t controller)
{
    calls.push_back(Call("StartCustomMatch", controller));
    return searchesStart;
}

bool OnlineLayerRecorder::StartCreateMatch(int32_t controller)
{
    calls.push_back(Call("StartCreateMatch", controller));
    return searchesStart;
}

void OnlineLayerRecorder::JoinGameFromIndex(int32_t index)
{
    calls.push_back(Call("JoinGameFromIndex", index));
}

void OnlineLayerRecorder::SetSessionSetting(int32_t index, int32_t value)
{
    calls.push_back("SetSessionSetting(" + std::to_string(index) + "," + std::to_string(value) + ")");
}

void OnlineLayerRecorder::SetPlayerReady(int32_t slot)
{
    calls.push_back(Call("SetPlayerReady", slot));
}

void OnlineLayerRecorder::SetPlayerNotReady(int32_t slot)
{
    calls.push_back(Call("SetPlayerNotReady", slot));
}

void OnlineLayerRecorder::MenuPrimarySelect(int32_t controller)
{
    calls.push_back(Call("MenuPrimarySelect", controller));
}

void OnlineLayerRecorder::MenuPrimaryCancel(int32_t controller)
{
    calls.push_back(Call("MenuPrimaryCancel", controller));
}

void OnlineLayerRecorder::MenuSecondarySelect(int32_t controller)
{
    calls.push_back(Call("MenuSecondarySelect", controller));
}

void OnlineLayerRecorder::MenuSecondaryCancel(int32_t controller)
{
    calls.push_back(Call("MenuSecondaryCancel", controller));
}

bool OnlineLayerRecorder::ShowAchievements(int32_t controller)
{
    calls.push_back(Call("ShowAchievements", controller));
    return true;
}

void OnlineLayerRecorder::ShowInviteOverlay(int32_t controller)
{
    calls.push_back(Call("ShowInviteOverlay", controller));
}

void OnlineLayerRecorder::SetNoticeHandling(bool on)
{
    calls.push_back(Call("SetNoticeHandling", on ? 1 : 0));
}

void OnlineLayerRecorder::SetCancellingController(int32_t controller)
{
    calls.push_back("SetCancellingController(" + std::to_string(controller) + ")");
}

void OnlineLayerRecorder::SetJoinIndex(int32_t entry)
{
    calls.push_back("SetJoinIndex(" + std::to_string(entry) + ")");
}

} // namespace test_support
