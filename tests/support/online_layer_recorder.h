#pragma once
// A stand-in for the online layer, installed for its lifetime: it answers the sign-in state
// and the achievement queries the test sets, records every unlock and keeps the achievement
// callback so the test can raise the online layer's events. For sessions it answers the
// session state, host test, transport index and slot records the test sets, records the
// session calls as text ("StartOnlineGame", "SessionPause(1)", "OpenOnlineMenus(2)",
// "SetTransportRetries(3000.0,5)", "SetStateBlock", "DetachStateBlock", "LeaveSession",
// "ResetSessionState") and keeps the event callback and the state block. Whether
// achievements, leaderboards and online play are offered goes through the layer's own
// feature-disable word, put back as it was at the end.

#include "framework/online/online_layer_stand_in.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

class OnlineLayerRecorder : public OnlineLayerPort {
public:
    OnlineLayerRecorder();
    ~OnlineLayerRecorder() override;
    OnlineLayerRecorder(const OnlineLayerRecorder&) = delete;
    OnlineLayerRecorder& operator=(const OnlineLayerRecorder&) = delete;

    int32_t GetSignInState() override;
    int32_t GetAchievementState(uint32_t onlineId, int32_t achievement) override;
    void UnlockAchievement(int32_t padKey, int32_t achievement) override;
    void SetAchievementCallback(OnlineAchievementCallback callback, void* context) override;
    bool IsPlayerAvailable(uint32_t onlineId) override { return availablePlayers.count(onlineId) != 0; }
    bool HasAchievement(int32_t achievement) override { return achievement >= 0 && achievement < achievementCount; }
    // From achievementTexts by (achievement, field); null where the test set none.
    const uint16_t* GetAchievementText(int32_t achievement, int32_t field) override
    {
        auto found = achievementTexts.find({achievement, field});
        return found != achievementTexts.end() ? reinterpret_cast<const uint16_t*>(found->second.c_str()) : nullptr;
    }

    void SetEventCallback(OnlineEventCallback cb, void* user) override;
    void SetTransportRetries(float intervalMs, int32_t attempts) override;
    void SetStateBlock(OnlineStateBlock* record) override;
    void DetachStateBlock(OnlineStateBlock* record) override;
    bool GetSessionState(int32_t* state, int32_t* subState) override;
    bool IsHost() override { return host; }
    int32_t TransportIndex() override { return transportIndex; }
    const OnlineUserRecord* GetUserRecord(int32_t slot, int32_t table) override;
    void StartOnlineGame() override { calls.push_back("StartOnlineGame"); }
    int32_t ReturnPage(CUser** user) override;
    void LeaveSession() override { calls.push_back("LeaveSession"); }
    void ResetSessionState() override { calls.push_back("ResetSessionState"); }
    void SessionPause(int32_t flag) override;
    void OpenOnlineMenus(int32_t pad) override;
    bool IsOnlineModeBusy() override { return onlineModeBusy; }
    bool AreOnlineMenusUp() override { return onlineMenusUp; }
    bool GetOnlineGameMatchType(int32_t* matchType) override
    {
        if (!onlineGame)
            return false;
        *matchType = onlineGameMatchType;
        return true;
    }

    // The menus' calls: names from userNames (cut and terminated as the layer does), the state
    // block from matchBlock (else the one handed over), match states from the block, texts from
    // menuTexts; the operations are recorded as text ("StartQuickMatch(1,4)",
    // "StartCustomMatch(0)", "StartCreateMatch(0)", "JoinGameFromIndex(3)",
    // "SetSessionSetting(5,2)", "SetPlayerReady(1)", "SetPlayerNotReady(1)", "MenuErrorAccept",
    // "MenuErrorCancel", "MenuPrimarySelect(2)" and its three sisters, "ShowAchievements(0)",
    // "ShowInviteOverlay(0)", "MarkPeerLoaded", "SetNoticeHandling(1)").
    void GetOnlineUserName(int32_t localUser, uint16_t* name, uint16_t* name2, int32_t* length,
                     int32_t* length2) override;
    const OnlineStateBlock* GetStateBlock() override { return matchBlock != nullptr ? matchBlock : stateBlock; }
    uint32_t GetMatchEntryState(int32_t index) override;
    const uint16_t* GetMenuText(uint32_t textId) override;
    // From messageMenus (null where the test set none).
    const OnlineMessageMenu* GetMessageMenu(int32_t which) override
    {
        return which >= 0 && which < 2 ? messageMenus[which] : nullptr;
    }
    bool StartQuickMatch(int32_t controller, int32_t players) override;
    bool StartCustomMatch(int32_t controller) override;
    bool StartCreateMatch(int32_t controller) override;
    void JoinGameFromIndex(int32_t index) override;
    void SetSessionSetting(int32_t index, int32_t value) override;
    void SetPlayerReady(int32_t slot) override;
    void SetPlayerNotReady(int32_t slot) override;
    void MenuErrorAccept() override { calls.push_back("MenuErrorAccept"); }
    void MenuErrorCancel() override { calls.push_back("MenuErrorCancel"); }
    void MenuPrimarySelect(int32_t controller) override;
    void MenuPrimaryCancel(int32_t controller) override;
    void MenuSecondarySelect(int32_t controller) override;
    void MenuSecondaryCancel(int32_t controller) override;
    bool ShowAchievements(int32_t controller) override;
    void ShowInviteOverlay(int32_t controller) override;
    bool IsPeerLoading() override { return peerLoading; }
    void MarkPeerLoaded() override { calls.push_back("MarkPeerLoaded"); }
    void SetNoticeHandling(bool on) override;
    // Recorded as "SetCancellingController(2)" and "SetJoinIndex(-1)".
    void SetCancellingController(int32_t controller) override;
    void SetJoinIndex(int32_t entry) override;
    // The slot's record of table 1, the post-lobby's (made on first use).
    OnlineUserRecord& SecondTableRecord(int32_t slot);

    // Raises an online event through the installed event callback; false without one.
    bool RaiseOnlineEvent(int32_t event, int32_t value, int32_t extra);
    // Puts a session state in place ({state, sub-state}), or takes it away.
    void SetSession(int32_t state, int32_t subState);
    void ClearSession() { hasSession = false; }
    // The slot's record of table 0 (made on first use); RemoveUserRecord takes it away.
    OnlineUserRecord& UserRecord(int32_t slot);
    void RemoveUserRecord(int32_t slot) { userRecords.erase(slot); }
    // Offers online play and leaderboards or not (as the feature-disable word was at the start
    // until then).
    void SetOnlinePlayEnabled(bool enabled);
    void SetLeaderboardsEnabled(bool enabled);

    // Calls the installed achievement callback (nothing when none); false when there is none.
    bool RaiseAchievementEvent(int32_t padKey, int32_t value, int32_t kind);
    // Offers achievements or not (they are offered from the start).
    void SetAchievementsEnabled(bool enabled);

    int32_t signInState = kSignInNone;
    int signInQueries = 0;
    // (online id, achievement) -> answer; absent pairs answer 0.
    std::map<std::pair<uint32_t, int32_t>, int32_t> achievementStates;
    // (pad key, achievement) in call order.
    std::vector<std::pair<int32_t, int32_t>> unlocks;
    // Players whose statistics are available, and how many achievements exist.
    std::set<uint32_t> availablePlayers;
    int32_t achievementCount = 12;
    std::map<std::pair<int32_t, int32_t>, std::u16string> achievementTexts;
    OnlineAchievementCallback callback = nullptr;
    void* callbackContext = nullptr;
    int callbackSets = 0;

    bool hasSession = false;
    int32_t sessionState = 0;
    int32_t sessionSubState = 0;
    bool host = false;
    int32_t transportIndex = 254;
    std::map<int32_t, OnlineUserRecord> userRecords;
    std::vector<std::string> calls;
    OnlineEventCallback eventCallback = nullptr;
    void* eventUser = nullptr;
    OnlineStateBlock* stateBlock = nullptr;
    int32_t returnPage = 0;
    CUser* returnUser = nullptr;
    bool onlineModeBusy = false;
    // Whether the online mode's menus are up over the front end.
    bool onlineMenusUp = false;
    // The online game the layer runs (none unless set) and its match-type word.
    bool onlineGame = false;
    int32_t onlineGameMatchType = 0;
    // Local user -> its platform name (absent: none).
    std::map<int32_t, std::u16string> userNames;
    int userNameQueries = 0;
    // A block the test fills with matches; null answers the handed-over one.
    const OnlineStateBlock* matchBlock = nullptr;
    std::map<uint32_t, std::u16string> menuTexts;
    // The online mode's two message menus.
    const OnlineMessageMenu* messageMenus[2] = {};
    std::map<int32_t, OnlineUserRecord> secondTableRecords;
    bool searchesStart = true;
    bool peerLoading = false;

private:
    OnlineLayerPort* previous_ = nullptr;
    uint32_t savedFeatureDisable_ = 0;
};

} // namespace test_support
