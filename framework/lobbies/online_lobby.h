#pragma once
// The online lobby and post-lobby pages. The lobby keeps one slot per session index for the
// players the online layer reports present, follows each player's ready word, headset and
// speaking bits, runs the host's or the guest's designer lists when everybody is ready (at
// least the designer's minimum) and when that stops, and lets the host ask to kick a remote
// player. Its simple user list shows one row per slot: the player's picture, a latency display
// and the voice icons, with a waiting text on an empty row. The post-lobby shows the players of
// the finished session once, from the online layer's second user table, with their voice icons.

#include "framework/menu/online_page.h"
#include "maths/array.h"

#include <cstdint>

struct OnlineStateBlock;
struct OnlineUserRecord;

namespace korvex::overlay {
class BehaviourOverlay;
class BehaviourStringOverlay;
} // namespace korvex::overlay

namespace korvex::framework::menu {

class MenuComponent_LatencyDisplay;
class MenuItem_StateItem;

constexpr uint32_t kOnlineLobbyMinimumReadyKey = 0xc6564c07;  // UInt8 at 737
constexpr uint32_t kOnlineLobbyHostAcceptKey = 0x4422c9de;    // 740
constexpr uint32_t kOnlineLobbyGuestAcceptKey = 0x204f2096;   // 744
constexpr uint32_t kOnlineLobbyHostReadyKey = 0x16ff251b;     // 748
constexpr uint32_t kOnlineLobbyGuestReadyKey = 0x1d3984fc;    // 752
constexpr uint32_t kOnlineLobbyHostNotReadyKey = 0xc20e5a70;  // 756
constexpr uint32_t kOnlineLobbyGuestNotReadyKey = 0x79946a2c; // 760
// The simple user list's styles (Nodes) and lists, in the order guest-local, guest-remote,
// host-local, host-remote.
constexpr uint32_t kOnlineLobbyStyleKeys[4] = {0x92166dc0, 0x0b90a561, 0x87fafd35, 0x85b9fd84};
constexpr uint32_t kOnlineLobbyStyleListKeys[4] = {0x44a4c72c, 0xb2274f3a, 0x7f82944b, 0x52609335};
constexpr int32_t kKickDialogKey = 13;

class MenuPage_OnlineLobby : public MenuPage_OnlinePage {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuPage_OnlineLobby";

    static constexpr uint8_t kAllReady = 0x01;
    static constexpr uint8_t kHosts = 0x02;
    static constexpr uint8_t kKickAsked = 0x04;
    static constexpr uint8_t kReadyListRan = 0x08;
    static constexpr uint8_t kSlotHeadset = 0x01;
    static constexpr uint8_t kSlotSpeaking = 0x02;
    static constexpr uint32_t kHandlers = 10;
    static constexpr uint32_t kNoSlot = 0xffffffffu;

    struct Slot {
        CUser* user;
        uint32_t ready;
        uint8_t flags;
    };

    explicit MenuPage_OnlineLobby(CQWorldNode* node);
    ~MenuPage_OnlineLobby() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    void Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
              CQWorldNode* commonItems, int32_t heapId) override;
    void Shutdown() override;
    int HandleInput(CUser* controller, int32_t input, float value) override;
    void Enter(int flags) override;
    void Suspend(int keep, int refresh) override;
    void WithdrawActionLists(CActionListRunner* releaser) override;
    void OnSectorUpdate() override;

    virtual void OnUserJoined(CUser* user, uint32_t slot);
    virtual void OnUserLeft(CUser* user, uint32_t slot);
    virtual void OnHeadsetChanged(CUser* user, uint32_t slot, int32_t flag);
    virtual void OnSpeakingChanged(CUser* user, uint32_t slot, int32_t flag);
    virtual void OnReadyChanged(CUser* user, uint32_t slot);
    virtual void OnAllReadyChanged(int32_t flag);
    virtual void ConfirmKick(CUser* user);
    virtual void OnPadLost(CUser* user);
    virtual void ResetActionLists();
    virtual void HostAccept();
    virtual void GuestAccept();
    virtual void ClearSlots();
    // Every user of the manager's list that has a profile and holds no slot.
    virtual void AddUsers();

    // The player joins at its session index; one beyond the slots is ignored with a message.
    void AddPlayer(CUser* user);
    void RemovePlayer(CUser* user);
    // The kick request for the slot's player: only the host, only for a remote player.
    void RequestKick(int32_t slot);
    // Ready words, readiness and the voice bits, once.
    void UpdatePlayers();
    // After the players, in the same usable frame: what the page shows of them.
    virtual void UpdateRows() {}

    uint32_t SlotOf(const CUser* user) const;
    uint32_t SlotCount() const { return slots_.Count(); }
    const Slot& SlotAt(uint32_t slot) const { return slots_[slot]; }
    uint8_t Flags() const { return lobbyFlags_; }
    uint32_t KickSlot() const { return kickSlot_; }

    // The player's online user record (its session slot's record of the first table).
    static const OnlineUserRecord* PlayerRecord(const CUser* user);
    static bool IsRemote(const CUser* user);

protected:
    int RunList(uint32_t key);

    CMessageDispatcher* lobbyListener_ = nullptr;
    CQArray<Slot> slots_;
    uint8_t lobbyFlags_ = 0;
    uint32_t kickSlot_ = kNoSlot;
    uint32_t minimum_ = 0;  // the designer's minimum of ready players, read at Init

private:
    void Subscribe();
    void Unsubscribe();
    static void OnPresence(const Delegate* message, void* context);
    static void OnKickUser(const Delegate* message, void* context);
    static void OnPadStates(const Delegate* message, void* context);
    static void OnConfirmationAnswered(const Delegate* message, void* context);
};

class MenuPage_OnlineLobby_SimpleUserList : public MenuPage_OnlineLobby {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuPage_OnlineLobby_SimpleUserList";
    static constexpr float kFadeSeconds = 0.4f;
    static constexpr uint8_t kRowRefresh = 0x01;
    static constexpr uint8_t kRowWaitingShown = 0x02;

    struct Row {
        MenuItem_StateItem* item;
        MenuComponent_LatencyDisplay* latency;
        korvex::overlay::BehaviourOverlay* waiting;
        korvex::overlay::BehaviourOverlay* player;
        korvex::overlay::BehaviourOverlay* headset;
        korvex::overlay::BehaviourOverlay* speaking;
        uint8_t flags;
    };

    explicit MenuPage_OnlineLobby_SimpleUserList(CQWorldNode* node);
    ~MenuPage_OnlineLobby_SimpleUserList() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    void Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
              CQWorldNode* commonItems, int32_t heapId) override;
    void Enter(int flags) override;
    void UpdateRows() override { RefreshRows(); }

    void OnUserJoined(CUser* user, uint32_t slot) override;
    void OnUserLeft(CUser* user, uint32_t slot) override;
    void OnHeadsetChanged(CUser* user, uint32_t slot, int32_t flag) override;
    void OnSpeakingChanged(CUser* user, uint32_t slot, int32_t flag) override;
    void OnReadyChanged(CUser* user, uint32_t slot) override;
    void OnPadLost(CUser* user) override;

    // Rows marked for refresh are redrawn once their widgets stopped fading.
    void RefreshRows();
    uint32_t RowCount() const { return rows_.Count(); }
    const Row& RowAt(uint32_t row) const { return rows_[row]; }

private:
    uint32_t RowOfItem(const MenuItem* item) const;
    static void OnItemState(const Delegate* message, void* context);
    static void OnSelection(const Delegate* message, void* context);

    CQArray<Row> rows_;
};

class MenuPage_OnlinePostLobby : public MenuPage_OnlinePage {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuPage_OnlinePostLobby";
    static constexpr int32_t kSecondTable = 1;

    struct Slot {
        const OnlineUserRecord* record;
        int32_t sessionIndex;
        uint8_t flags;
    };

    explicit MenuPage_OnlinePostLobby(CQWorldNode* node);
    ~MenuPage_OnlinePostLobby() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    void Enter(int flags) override;
    void OnSectorUpdate() override;

    virtual void OnPlayerShown(const OnlineUserRecord* record, uint32_t slot);
    virtual void OnHeadsetChanged(const OnlineUserRecord* record, uint32_t slot, int32_t flag);
    virtual void OnSpeakingChanged(const OnlineUserRecord* record, uint32_t slot, int32_t flag);
    virtual void SetRowCount(uint32_t count);

    void UpdateVoice();
    uint32_t SlotCount() const { return slots_.Count(); }
    const Slot& SlotAt(uint32_t slot) const { return slots_[slot]; }

protected:
    // How many players the page can show: the simple list its rows, the base any number.
    virtual uint32_t RowLimit() const { return 0xffffffffu; }

    CQArray<Slot> slots_;
};

class MenuPage_OnlinePostLobby_SimpleUserList : public MenuPage_OnlinePostLobby {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuPage_OnlinePostLobby_SimpleUserList";
    static constexpr float kFadeSeconds = 0.3f;

    struct Row {
        MenuItem_StateItem* item;
        korvex::overlay::BehaviourStringOverlay* name;
        korvex::overlay::BehaviourOverlay* picture;
        korvex::overlay::BehaviourOverlay* headset;
        korvex::overlay::BehaviourOverlay* speaking;
        float value;
    };

    explicit MenuPage_OnlinePostLobby_SimpleUserList(CQWorldNode* node);
    ~MenuPage_OnlinePostLobby_SimpleUserList() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    void Exit(int flags) override;
    void OnPlayerShown(const OnlineUserRecord* record, uint32_t slot) override;
    void OnHeadsetChanged(const OnlineUserRecord* record, uint32_t slot, int32_t flag) override;
    void OnSpeakingChanged(const OnlineUserRecord* record, uint32_t slot, int32_t flag) override;
    void SetRowCount(uint32_t count) override;

    uint32_t RowCount() const { return rows_.Count(); }
    const Row& RowAt(uint32_t row) const { return rows_[row]; }

protected:
    uint32_t RowLimit() const override { return itemCount_; }

private:
    CQArray<Row> rows_;
    uint32_t itemCount_ = 0;
};

// The designer classes of the lobby rows' widgets, by the name hashes of their names.
uint32_t WaitForPlayerClassHash();
uint32_t HeadsetIconClassHash();
uint32_t SpeakingIconClassHash();
uint32_t PlayerOverlayClassHash();
uint32_t LatencyDisplayClassHash();

} // namespace korvex::framework::menu
