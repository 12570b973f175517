#pragma once
// The user manager: makes the four local users and the online users, numbers them, keeps the
// lists of local, online, all and active users, and changes which users take part when the
// framework's messages ask it to. It owns the user lock monitor.

#include "maths/array.h"
#include "maths/typed_message.h"

#include <cstdint>

class CMessageDispatcher;
class CUser;
class Delegate;
class UserLockMonitor;
class UserSystem;
class OnlinePlayerRecord;

namespace korvex::framework::user {
class CUserLocal;
}

using UserList = CQArray<CUser*>;

constexpr uint32_t kLocalUserCount = 4;

// ---- Messages the manager handles (on the users, menu-pages, mode-change or online source) ----

// The user (a local one) joins the active users.
class AddActiveUserMessage : public TypedDelegate<AddActiveUserMessage> {
public:
    explicit AddActiveUserMessage(CUser* u) : user(u) {}
    CUser* user;
};

// Every active user leaves the list (engaged, controlling and marked cleared).
class ResetActiveUsersMessage : public TypedDelegate<ResetActiveUsersMessage> {
public:
    ResetActiveUsersMessage() = default;
};

// Flag 1: the user joins the active users; anything else: it leaves them.
class SetUserActiveMessage : public TypedDelegate<SetUserActiveMessage> {
public:
    SetUserActiveMessage(CUser* u, int32_t f) : user(u), flag(f) {}
    CUser* user;
    int32_t flag;
};

// Flag 1: the user drives the current menu page; anything else: it no longer does.
class SetUserControllingMessage : public TypedDelegate<SetUserControllingMessage> {
public:
    SetUserControllingMessage(CUser* u, int32_t f) : user(u), flag(f) {}
    CUser* user;
    int32_t flag;
};

// The user is bound to the online player record (none unbinds it).
class BindUserSessionMessage : public TypedDelegate<BindUserSessionMessage> {
public:
    BindUserSessionMessage(CUser* u, OnlinePlayerRecord* r) : user(u), record(r) {}
    CUser* user;
    OnlinePlayerRecord* record;
};

// Flag 1 marks the (local) user, anything else clears the mark.
class SetUserMarkMessage : public TypedDelegate<SetUserMarkMessage> {
public:
    SetUserMarkMessage(CUser* u, int32_t f) : user(u), flag(f) {}
    CUser* user;
    int32_t flag;
};

// A player's profile changed: player overlays showing that profile show it again.
class PlayerChangedMessage : public TypedDelegate<PlayerChangedMessage> {
public:
    explicit PlayerChangedMessage(CUser* u) : user(u) {}
    CUser* user;
};

// The memory cards changed (the kernel's "_MemCardChange" event).
class MemoryCardChangedMessage : public TypedDelegate<MemoryCardChangedMessage> {
public:
    MemoryCardChangedMessage() = default;
};

// Sends MemoryCardChangedMessage on the users' source; false when there is no source (the
// Global mode is not up) or nobody took it.
bool PostMemoryCardChanged();

class UserManager {
public:
    static constexpr uint32_t kHandlerCapacity = 6;
    // The boot step after which a skipped front end engages the first users.
    static constexpr int32_t kSkipFrontEndStep = 6;

    // Makes the users (the online count from the project values), the listener and the lock
    // monitor.
    UserManager();
    ~UserManager();
    UserManager(const UserManager&) = delete;
    UserManager& operator=(const UserManager&) = delete;

    // The lists of the user system's manager; null without a system or manager.
    static UserList* GetLocalUsers(UserSystem* system);
    static UserList* GetOnlineUsers(UserSystem* system);
    static UserList* GetAllUsers(UserSystem* system);
    static UserList* GetActiveUsers(UserSystem* system);
    // The local user of the pad (0-3) of the held user system; null without one or for a pad
    // no local user has.
    static korvex::framework::user::CUserLocal* FindLocalUserForController(int32_t padKey);

    // The menu input channel a controller presses start on.
    static constexpr int kStartChannel = 0;
    // Each local user whose controller pressed start this frame (read also while the user is not
    // active) is announced once with ControllerStartMessage on EventSourceOnline.
    void AnnounceStartPresses();

    UserList& LocalUsers() { return local_; }
    UserList& OnlineUsers() { return online_; }
    UserList& AllUsers() { return all_; }
    UserList& ActiveUsers() { return active_; }
    UserLockMonitor* LockMonitor() const { return lockMonitor_; }
    CMessageDispatcher* Listener() const { return listener_; }

private:
    static void OnAddActiveUser(const Delegate* message, void* context);
    static void OnResetActiveUsers(const Delegate* message, void* context);
    static void OnSetUserActive(const Delegate* message, void* context);
    static void OnSetUserControlling(const Delegate* message, void* context);
    static void OnBindUserSession(const Delegate* message, void* context);
    static void OnModeStep(const Delegate* message, void* context);
    static void OnSetUserMark(const Delegate* message, void* context);

    // Sets the user's engaged bit and adds it to the active users once, keeping them sorted.
    void Engage(CUser* user);
    void SortActiveUsers();

    CMessageDispatcher* listener_ = nullptr;
    UserList local_;
    UserList online_;
    UserList all_;
    UserList active_;
    UserLockMonitor* lockMonitor_ = nullptr;
};
