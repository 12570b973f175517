#pragma once
// The user lock monitor: applies the user-filter request with the highest key (which local
// users may drive the front end and the game), activates exactly the users it selects and
// announces the result; while a selection is in force it watches the users' sign-in states
// and, when the selection can no longer be met or a user signs out, locks the framework out:
// it announces the lock, reports the lost user and asks for a dialog. Where a lock-out must
// not happen yet (boot, an online session, a busy game or front end) it waits with every
// local user marked locked out.

#include "framework/users/user_manager.h"
#include "maths/fixed_array.h"
#include "maths/typed_message.h"

#include <cstdint>

class CMessageDispatcher;
class CUser;
class Delegate;

// Request modes.
constexpr int32_t kUserModeNone = 0;
constexpr int32_t kUserModeAllOrSignedIn = 1;
constexpr int32_t kUserModeAll = 2;
constexpr int32_t kUserModeSignedIn = 3;
constexpr int32_t kUserModeOnline = 4;
constexpr int32_t kUserModeOne = 5;
constexpr int32_t kUserModeOneOnline = 6;
constexpr int32_t kUserModeEngaged = 7;
constexpr int32_t kUserModeCount = 8;

// Dialog kinds the monitor asks for: a lost user, and the lost user that was controlling.
constexpr int32_t kDialogUserLost = 3;
constexpr int32_t kDialogControllingUserLost = 4;

// The reason of a signed-out entry.
constexpr int32_t kSignedOutReason = 2;

using SelectedUsers = CQFixedArray<CUser*, 4>;

struct SignedOutEntry {
    static constexpr uint8_t kIgnore = 0x1;

    CUser* user = nullptr;
    int32_t reason = kSignedOutReason;
    uint8_t flags = 0;
    int32_t index = 0;

    bool operator==(const SignedOutEntry& other) const
    {
        return user == other.user && reason == other.reason && flags == other.flags && index == other.index;
    }
};
using SignedOutList = CQFixedArray<SignedOutEntry, 4>;

// ---- Messages the monitor handles (on the users, sign-in or dialogs source) ----

// Adds a request {none, mode 2} with the key when none has it; applies nothing.
class PushUserFilterMessage : public TypedDelegate<PushUserFilterMessage> {
public:
    explicit PushUserFilterMessage(uint8_t k) : key(k) {}
    uint8_t key;
};

// Sets the user and (unless 0) the mode of the request with the key; applies it when it is
// the request in force.
class SetUserFilterMessage : public TypedDelegate<SetUserFilterMessage> {
public:
    SetUserFilterMessage(CUser* u, int32_t m, uint8_t k) : user(u), mode(m), key(k) {}
    CUser* user;
    int32_t mode;
    uint8_t key;
};

// Removes the request with the key; applies the next one when the one in force went.
class PopUserFilterMessage : public TypedDelegate<PopUserFilterMessage> {
public:
    explicit PopUserFilterMessage(uint8_t k) : key(k) {}
    uint8_t key;
};

// Ends a lock-out.
class ResetUserLockMessage : public TypedDelegate<ResetUserLockMessage> {
public:
    ResetUserLockMessage() = default;
};

// Answered with the mode of the request last applied.
class QueryUserFilterModeMessage : public TypedDelegate<QueryUserFilterModeMessage> {
public:
    QueryUserFilterModeMessage() = default;
    mutable int32_t mode = kUserModeNone;
};

// Answered with a copy of the selection (the array must outlive the send).
class QuerySelectedUsersMessage : public TypedDelegate<QuerySelectedUsersMessage> {
public:
    explicit QuerySelectedUsersMessage(SelectedUsers* o) : out(o) {}
    SelectedUsers* out;
};

// From the sign-in watcher: the users whose sign-in state no longer holds.
class UsersSignedOutMessage : public TypedDelegate<UsersSignedOutMessage> {
public:
    explicit UsersSignedOutMessage(const SignedOutList* l) : list(l) {}
    const SignedOutList* list;
};

// ---- Messages the monitor sends ----

// On EventSourceUsers: 1 when the framework is locked out, 0 when released.
class UserLockChangedMessage : public TypedDelegate<UserLockChangedMessage> {
public:
    explicit UserLockChangedMessage(int32_t f) : flag(f) {}
    int32_t flag;
};

class UserLockMonitor {
public:
    static constexpr uint32_t kHandlerCapacity = 4;
    static constexpr uint32_t kRequestCapacity = 10;

    static constexpr uint8_t kFlagEnabled = 0x01;
    static constexpr uint8_t kFlagLockedOut = 0x02;
    static constexpr uint8_t kFlagSingleUser = 0x04;
    static constexpr uint8_t kFlagAllowed = 0x08;
    static constexpr uint8_t kFlagPending = 0x10;

    // The lost user was not, or was, the controlling user.
    static constexpr int32_t kLostUser = 0;
    static constexpr int32_t kLostControllingUser = 1;

    struct Request {
        uint8_t key = 0;
        CUser* user = nullptr;
        int32_t mode = kUserModeAll;
    };

    // Watches the manager's local users.
    explicit UserLockMonitor(UserList* localUsers);
    ~UserLockMonitor();
    UserLockMonitor(const UserLockMonitor&) = delete;
    UserLockMonitor& operator=(const UserLockMonitor&) = delete;

    // Selects the users of the mode (activating them and deactivating the others unless a dry
    // run) and answers the mode's result; for real, stores the request and announces it, or
    // locks out when nobody could be selected.
    int32_t Apply(CUser* user, int32_t mode, bool dryRun);
    // The per-frame check, and a waiting lock-out carried out once allowed.
    void Update();
    // Whether the selection in force still has a user in an accepted sign-in state; the last
    // user dropped is left in *lost.
    bool CheckValidity(CUser** lost);
    // Sets or clears the allowed bit from the framework's stage and systems; answers it.
    bool Decide();
    void StartLockOut(CUser* user, int32_t lostUserKind);

    uint8_t Flags() const { return flags_; }
    CUser* CurrentUser() const { return currentUser_; }
    int32_t CurrentMode() const { return currentMode_; }
    const SelectedUsers& Selection() const { return selection_; }
    uint8_t AcceptedStates() const { return acceptedStates_; }
    const CQFixedArray<Request, kRequestCapacity>& Requests() const { return requests_; }
    CUser* PendingUser() const { return pendingUser_; }
    int32_t LostUserKind() const { return lostUserKind_; }
    CMessageDispatcher* Listener() const { return listener_; }

private:
    static void OnUsersSignedOut(const Delegate* message, void* context);
    static void OnSetUserFilter(const Delegate* message, void* context);
    static void OnResetUserLock(const Delegate* message, void* context);
    static void OnQueryMode(const Delegate* message, void* context);
    static void OnQuerySelected(const Delegate* message, void* context);
    static void OnPushUserFilter(const Delegate* message, void* context);
    static void OnPopUserFilter(const Delegate* message, void* context);

    Request* FindRequest(uint8_t key);
    void ReportUser(CUser* user);
    bool IsSelected(const CUser* user) const;

    CUser* currentUser_ = nullptr;
    int32_t currentMode_ = kUserModeAll;
    CMessageDispatcher* listener_ = nullptr;
    uint8_t flags_ = 0;
    SelectedUsers selection_;
    uint8_t acceptedStates_ = 0;
    CQFixedArray<Request, kRequestCapacity> requests_;
    UserList* localUsers_;
    CUser* pendingUser_ = nullptr;
    int32_t lostUserKind_ = kLostUser;
};

// The sign-in watcher's base: the test of one pad's sign-in.
class SignInWatcherBase {
public:
    virtual ~SignInWatcherBase() = default;
    // 1 when the pad's local user exists and the online sign-in state is not 0 and agrees with
    // its profile's (equal, or 1 and 2 either way); the profile is then handed the state and
    // the pad key. 0 at once for pad key -1.
    int SignInTest(int32_t padKey);
    virtual void Check() = 0;
};

// Made by the profile manager on its listener: at boot step 3, and whenever asked, reports
// the local users whose sign-in no longer holds in a UsersSignedOutMessage on EventSourceSignIn.
class SignInWatcher : public SignInWatcherBase {
public:
    static constexpr int32_t kBootCheckStep = 3;

    explicit SignInWatcher(CMessageDispatcher* listener);
    ~SignInWatcher() override;
    SignInWatcher(const SignInWatcher&) = delete;
    SignInWatcher& operator=(const SignInWatcher&) = delete;

    void Check() override;

private:
    static void OnModeStep(const Delegate* message, void* context);

    CMessageDispatcher* listener_;
    SignedOutList list_;
};
