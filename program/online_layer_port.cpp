#include "program/online_layer_port.h"

#include "engine/online/modes/online_modes.h"
#include "engine/online/achievements/online_achievements.h"
#include "engine/online/leaderboards/online_leaderboards.h"
#include "engine/online/lobby/online_lobby.h"
#include "engine/online/menu/online_menu.h"
#include "engine/online/modes/online_menu_nodes.h"
#include "engine/online/session/online_layer.h"
#include "engine/online/session/online_match_making.h"
#include "engine/online/session/online_session_machine.h"

#include <limits>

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

void OnlineLayerAdapter::SetStateBlock(OnlineStateBlock* record)
{
    OnlineLayerPort::SetStateBlock(record);
    SetPCOnlineStateBlock(record);
}

void OnlineLayerAdapter::DetachStateBlock(OnlineStateBlock* record)
{
    // The layer and the mode keep the record's address: neither may reach it once it is freed.
    CQMode_PCOnline* mode = GetPCOnlineMode();
    if (record != nullptr && mode != nullptr && mode->stateBlock == record) {
        if (mode->onlineActive != 0)
            OnlineShutdown();
        mode->SetStateBlock(nullptr);
    }
    OnlineLayerPort::DetachStateBlock(record);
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

bool OnlineLayerAdapter::AreOnlineMenusUp()
{
    // Busy alone is not enough: the mode counts as busy while its layer is off, and its world is
    // drawn (and its lists read the pads) only once bound and while the block asks for it.
    const CQMode_PCOnline* mode = GetPCOnlineMode();
    return mode != nullptr && mode->onlineActive != 0 && mode->menusBound != 0 && mode->stateBlock != nullptr &&
           mode->stateBlock->refresh != 0 && mode->IsMenuInUse();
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

void OnlineLayerAdapter::LeaveSession()
{
    OnlineLeaveSession();
}

void OnlineLayerAdapter::ResetSessionState()
{
    if (GetPCOnlineMode() == nullptr || OnlineGetSession() == nullptr)
        return;
    OnlineSession_ClearFlags();
    OnlineSession_ResetJoin();
}

bool OnlineLayerAdapter::HasStatsObject()
{
    return OnlineGetLeaderboardUploader() != nullptr;
}

int32_t OnlineLayerAdapter::StatsBoardCount()
{
    const OnlineLeaderboardUploader* uploader = OnlineGetLeaderboardUploader();
    return uploader != nullptr ? uploader->boardCount : 0;
}

bool OnlineLayerAdapter::IsBoardUnavailable(int32_t board)
{
    if (board < 0 || board >= StatsBoardCount())
        return true;
    return (OnlineLeaderboards_GetBoardFlags(board) & 1u) != 0;
}

bool OnlineLayerAdapter::AreStatsAvailable()
{
    const OnlineLeaderboardUploader* uploader = OnlineGetLeaderboardUploader();
    return uploader != nullptr && uploader->setUp && OnlineGetPlatformStatus() == kOnlinePlatformOnline;
}

void OnlineLayerAdapter::PostScore(int32_t, int32_t board, int64_t score, int32_t)
{
    // The uploader keeps 32-bit scores for this machine's first player.
    constexpr int64_t kLowest = std::numeric_limits<int32_t>::min();
    constexpr int64_t kHighest = std::numeric_limits<int32_t>::max();
    const int64_t kept = score < kLowest ? kLowest : (score > kHighest ? kHighest : score);
    OnlineMode_SetScore(board, 0, int32_t(kept));
}

void OnlineLayerAdapter::ShutdownStats()
{
    OnlineMode_DestroyLeaderboards();
}

void OnlineLayerAdapter::GetOnlineUserName(int32_t localUser, uint16_t* name, uint16_t* name2, int32_t* length,
                                     int32_t* length2)
{
    int first = length != nullptr ? *length : 0;
    int second = length2 != nullptr ? *length2 : 0;
    OnlineGetUserName(localUser, length != nullptr ? name : nullptr, length2 != nullptr ? name2 : nullptr, &first,
                      &second);
    if (length != nullptr)
        *length = first;
    if (length2 != nullptr)
        *length2 = second;
}

const uint16_t* OnlineLayerAdapter::GetMenuText(uint32_t textId)
{
    return OnlineMenuText_Get(textId);
}

bool OnlineLayerAdapter::StartQuickMatch(int32_t controller, int32_t players)
{
    return OnlineStartQuickMatch(controller, players);
}

bool OnlineLayerAdapter::StartCustomMatch(int32_t)
{
    return OnlineStartCustomMatch();
}

bool OnlineLayerAdapter::StartCreateMatch(int32_t)
{
    return OnlineStartCreateMatch();
}

void OnlineLayerAdapter::JoinGameFromIndex(int32_t index)
{
    OnlineJoinGameFromIndex(index);
}

void OnlineLayerAdapter::SetSessionSetting(int32_t index, int32_t value)
{
    if (index >= 0 && index < kOnlineSessionSettingCount)
        OnlineSetSessionSetting(index, value);
}

void OnlineLayerAdapter::SetPlayerReady(int32_t slot)
{
    if (slot >= 0)
        OnlineSetPlayerReady(slot);
}

void OnlineLayerAdapter::SetPlayerNotReady(int32_t slot)
{
    if (slot >= 0)
        OnlineClearPlayerReady(slot);
}

void OnlineLayerAdapter::MenuErrorAccept()
{
    OnlineMenu_ErrorAccept(OnlineMenu_CurrentPage());
}

void OnlineLayerAdapter::MenuErrorCancel()
{
    OnlineMenu_ErrorCancel(OnlineMenu_CurrentPage());
}

void OnlineLayerAdapter::MenuPrimarySelect(int32_t controller)
{
    OnlineMenu_PrimarySelect(controller);
}

void OnlineLayerAdapter::MenuPrimaryCancel(int32_t controller)
{
    OnlineMenu_PrimaryCancel(controller);
}

void OnlineLayerAdapter::MenuSecondarySelect(int32_t controller)
{
    OnlineMenu_SecondarySelect(controller);
}

void OnlineLayerAdapter::MenuSecondaryCancel(int32_t controller)
{
    OnlineMenu_SecondaryCancel(controller);
}

bool OnlineLayerAdapter::ShowAchievements(int32_t)
{
    return OnlineShowAchievements(kAchievementUser);
}

void OnlineLayerAdapter::ShowInviteOverlay(int32_t)
{
    OnlineShowInviteOverlay();
}

const uint16_t* OnlineLayerAdapter::GetAchievementText(int32_t achievement, int32_t field)
{
    if (achievement < 0 || (field != kAchievementTextName && field != kAchievementTextDescription))
        return nullptr;
    uint16_t* text = texts_[field];
    return OnlineAchievements_GetText(uint32_t(achievement), field, text, kOnlineAchievementDescription + 1) > 0
               ? text
               : nullptr;
}

const OnlineMessageMenu* OnlineLayerAdapter::GetMessageMenu(int32_t which)
{
    return OnlineMenu_GetMessageMenu(which);
}

bool OnlineLayerAdapter::IsPeerLoading()
{
    return OnlineIsPeerLoading();
}

void OnlineLayerAdapter::MarkPeerLoaded()
{
    OnlineMarkPeerLoaded();
}

void OnlineLayerAdapter::SetNoticeHandling(bool on)
{
    OnlineSetNoticeHandling(on);
}
