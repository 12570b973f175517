#pragma once
// The local lobby: the players at one machine gather before a local game. A player joins by
// pressing on the page with its pad (signing in first where the project asks for signed-in
// users), marks itself ready or not, and the page runs the designer's lists when everybody
// present is ready (at least the designer's minimum) and when that stops, and when the leading
// player starts or backs out. The simple user list shows one row per slot: the player's name,
// picture and ready marker.

#include "framework/base/title_messages.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_value_items.h"
#include "maths/array.h"

#include <cstdint>

class CQActionListEntry;
class CQResource;
class UserProfile;

namespace korvex::overlay {
class BehaviourOverlay;
class BehaviourStringOverlay;
class BehaviourTextureOverlay;
} // namespace korvex::overlay

class MenuRequestQueue;

namespace korvex::framework::menu {

class MenuItem_StateItem;

constexpr uint32_t kLobbyMinimumReadyKey = 0xc6564c07;     // UInt8 at 736 (737 in the online lobby)
constexpr uint32_t kLocalLobbyStartListKey = 0x4422c9de;   // 740
constexpr uint32_t kLocalLobbyBackListKey = 0x204f2096;    // 744
constexpr uint32_t kLocalLobbyReadyListKey = 0x14f1e3e0;   // 748
constexpr uint32_t kLocalLobbyNotReadyListKey = 0x78d6d771;  // 752
constexpr uint32_t kLocalLobbySlotNodeKey = 0xfd824a1e;    // Node at 756: the slot items
constexpr uint32_t kLocalLobbyMarkerNodeKey = 0xe5c61254;  // Node at 768: the ready markers
constexpr uint32_t kLocalLobbyEmptyTextKey = 0xee79132f;   // AssetAttribute at 780
// The designer classes of a lobby row's widgets, by the name hashes of their names.
uint32_t GamerNameClassHash();
uint32_t GamerPicClassHash();

// The menu input kinds the lobbies tell apart.
constexpr int32_t kLobbyInputAccept = 0;
constexpr int32_t kLobbyInputBack = 1;
constexpr int32_t kLobbyInputJoin = 4;
constexpr int32_t kLobbyInputCancel = 5;

// Confirmation keys that abandon a start when answered with anything but 0.
constexpr int32_t kLobbyAbandonKeys[] = {6, 7, 8, 9, 11};

class MenuPage_LocalLobby : public MenuPage {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuPage_LocalLobby";

    static constexpr uint8_t kAllReady = 0x01;
    static constexpr uint8_t kReadyListRan = 0x02;
    static constexpr uint8_t kStarting = 0x04;
    static constexpr uint8_t kStartBusy = 0x08;
    static constexpr uint8_t kSignInPending = 0x10;
    static constexpr uint8_t kFollowsPads = 0x20;
    static constexpr uint8_t kKeepUsers = 0x40;
    static constexpr uint8_t kGameStarting = 0x80;

    static constexpr uint32_t kHandlers = 10;
    static constexpr int32_t kModeFollowsPads = 2;
    static constexpr uint32_t kNoSlot = 0xffffffffu;

    struct Slot {
        CUser* user;
        uint32_t ready;
    };

    explicit MenuPage_LocalLobby(CQWorldNode* node);
    ~MenuPage_LocalLobby() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    void Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
              CQWorldNode* commonItems, int32_t heapId) override;
    void Shutdown() override;
    int HandleInput(CUser* controller, int32_t input, float value) override;
    void Enter(int flags) override;
    void Exit(int flags) override;
    void Suspend(int keep, int refresh) override;
    void WithdrawActionLists(CActionListRunner* releaser) override;
    // The sign-in answer, then readiness.
    void OnSectorUpdate() override;

    virtual void OnUserJoined(CUser* user, uint32_t slot);
    virtual void OnUserLeft(CUser* user, uint32_t slot);
    virtual void OnReadyChanged(CUser* user, uint32_t slot);
    virtual void OnAllReadyChanged(int32_t flag);
    virtual void OnUserChanged(CUser* user, uint32_t slot);
    virtual void OnUserUpdated(CUser* user, uint32_t slot);
    virtual void Start();
    virtual void Back();

    // The slot the user takes or holds, kNoSlot without one.
    uint32_t FindSlot(CUser* user) const;
    // The slot that holds the user, kNoSlot without one.
    uint32_t SlotOf(const CUser* user) const;
    void Join(CUser* user);
    void Leave(CUser* user);
    void RequestSignIn(CUser* user);
    // Readiness once: the all-ready list runs once per change.
    void UpdateReadiness();
    // Flips the ready word of the slot the user holds; false without one.
    bool ToggleReady(CUser* user);

    uint32_t SlotCount() const { return slotCount_; }
    const Slot& SlotAt(uint32_t slot) const { return slots_[slot]; }
    uint8_t Flags() const { return lobbyFlags_; }
    const UserRequestRecord& SignInRecord() const { return request_; }
    CMessageDispatcher* LobbyListener() const { return lobbyListener_; }

protected:
    // 0 none, else a user's pad word index: the local user's index.
    static bool SignedIn(const CUser* user);
    int RunList(uint32_t key);
    uint32_t LocalUserCount() const;
    CUser* LocalUser(uint32_t index) const;

    CMessageDispatcher* lobbyListener_ = nullptr;
    uint32_t slotCount_ = 0;
    CQArray<Slot> slots_;
    UserRequestRecord request_;
    CUser* signInUser_ = nullptr;
    CUser* requestedUser_ = nullptr;
    uint8_t lobbyFlags_ = 0;

private:
    void Subscribe();
    void Unsubscribe();
    static void OnPageBecameCurrent(const Delegate* message, void* context);
    static void OnConfirmationAnswered(const Delegate* message, void* context);
    static void OnGameStarting(const Delegate* message, void* context);
    static void OnPadStates(const Delegate* message, void* context);
    static void OnProfilesChanged(const Delegate* message, void* context);
    static void OnOnlineUserEvent(const Delegate* message, void* context);
    static void OnStage(const Delegate* message, void* context);
};

class MenuPage_LocalLobby_SimpleUserList : public MenuPage_LocalLobby {
public:
    static constexpr char kClassName[] = "korvex::framework::menu::MenuPage_LocalLobby_SimpleUserList";
    static constexpr float kPictureFadeSeconds = 0.3f;
    static constexpr uint32_t kQueueRequests = 5;

    struct Row {
        MenuItem_StateItem* item;
        korvex::overlay::BehaviourStringOverlay* name;
        korvex::overlay::BehaviourOverlay* marker;
        korvex::overlay::BehaviourTextureOverlay* picture;
    };

    explicit MenuPage_LocalLobby_SimpleUserList(CQWorldNode* node);
    ~MenuPage_LocalLobby_SimpleUserList() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    void Init(MenuSystem* system, CActionListRunner* listRunner, CMessageBroadcaster* source,
              CQWorldNode* commonItems, int32_t heapId) override;
    void Shutdown() override;
    int HandleInput(CUser* controller, int32_t input, float value) override;
    void Enter(int flags) override;
    void Exit(int flags) override;
    void OnSectorUpdate() override;

    void OnUserJoined(CUser* user, uint32_t slot) override;
    void OnUserLeft(CUser* user, uint32_t slot) override;
    void OnReadyChanged(CUser* user, uint32_t slot) override;
    void OnUserChanged(CUser* user, uint32_t slot) override;
    void OnUserUpdated(CUser* user, uint32_t slot) override;

    uint32_t RowCount() const { return rows_.Count(); }
    const Row& RowAt(uint32_t row) const { return rows_[row]; }
    MenuRequestQueue* Requests() const { return requests_; }

private:
    void ShowUser(uint32_t slot, CUser* user);
    void ShowEmpty(uint32_t slot, bool atOnce);

    CQArray<Row> rows_;
    MenuRequestQueue* requests_ = nullptr;
};

} // namespace korvex::framework::menu
