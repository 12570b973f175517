#pragma once
// The framework's questions to the online layer that the layer answers: the sign-in state is
// the platform status (0 signed out, 2 signed in online), the overlay flag is whether the
// platform overlay is open, and the achievements are the layer's achievements object (local
// user 0's), whose events reach the framework's callback with the pad of the last unlock.

#include "engine/online/achievements/online_achievements.h"
#include "framework/online/online_layer_stand_in.h"

class OnlineLayerAdapter final : public OnlineLayerPort {
public:
    int32_t GetSignInState() override;
    int32_t GetPlatformOverlayFlag() override;

    // The online mode's part: the session record goes to the layer and to the PC online mode
    // (made once, loading the online menu world), and taken back from both before the record
    // goes; the menus open through the mode, the game's end request and whether the mode is
    // busy are its wrappers'.
    void SetStateBlock(OnlineStateBlock* record) override;
    void DetachStateBlock(OnlineStateBlock* record) override;
    void SessionPause(int32_t flag) override;
    void OpenOnlineMenus(int32_t pad) override;
    bool IsOnlineModeBusy() override;
    bool AreOnlineMenusUp() override;
    int32_t GetAchievementState(uint32_t onlineId, int32_t achievement) override;
    void UnlockAchievement(int32_t padKey, int32_t achievement) override;
    void SetAchievementCallback(OnlineAchievementCallback callback, void* context) override;
    bool IsPlayerAvailable(uint32_t onlineId) override;
    bool HasAchievement(int32_t achievement) override;

    // The session calls of the menus: leaving, the reset of the session's flags and join data
    // while the PC online mode runs one.
    void LeaveSession() override;
    void ResetSessionState() override;
    // Statistics are the layer's leaderboard uploader: its boards, their flags, its scores.
    bool HasStatsObject() override;
    int32_t StatsBoardCount() override;
    bool IsBoardUnavailable(int32_t board) override;
    bool AreStatsAvailable() override;
    void PostScore(int32_t padKey, int32_t board, int64_t score, int32_t first) override;
    void ShutdownStats() override;

    // The online menus' operations, each the layer's own.
    void GetOnlineUserName(int32_t localUser, uint16_t* name, uint16_t* name2, int32_t* length,
                     int32_t* length2) override;
    const uint16_t* GetMenuText(uint32_t textId) override;
    bool StartQuickMatch(int32_t controller, int32_t players) override;
    bool StartCustomMatch(int32_t controller) override;
    bool StartCreateMatch(int32_t controller) override;
    void JoinGameFromIndex(int32_t index) override;
    void SetSessionSetting(int32_t index, int32_t value) override;
    void SetPlayerReady(int32_t slot) override;
    void SetPlayerNotReady(int32_t slot) override;
    void MenuErrorAccept() override;
    void MenuErrorCancel() override;
    void MenuPrimarySelect(int32_t controller) override;
    void MenuPrimaryCancel(int32_t controller) override;
    void MenuSecondarySelect(int32_t controller) override;
    void MenuSecondaryCancel(int32_t controller) override;
    bool ShowAchievements(int32_t controller) override;
    void ShowInviteOverlay(int32_t controller) override;
    // The layer's achievement texts (display name and description, 16-bit), each kept here
    // until the next call for the same field.
    const uint16_t* GetAchievementText(int32_t achievement, int32_t field) override;
    // The PC online mode's shown message and status line.
    const OnlineMessageMenu* GetMessageMenu(int32_t which) override;
    // The replicator's waiting mask; marking loaded starts this machine's replication.
    bool IsPeerLoading() override;
    void MarkPeerLoaded() override;
    void SetNoticeHandling(bool on) override;

private:
    static void Relay(int32_t value, int32_t id, int32_t code, void* user);

    OnlineAchievementCallback callback_ = nullptr;
    void* context_ = nullptr;
    int32_t padKey_ = -1;
    uint16_t texts_[2][kOnlineAchievementDescription + 1] = {};
};
