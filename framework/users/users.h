#pragma once
// The people who can play: four local users, one per pad, and the project's count of online
// (remote) users. A user carries a type word, its place in the user manager's list of all
// users, its profile, a flag byte and the online session record it is bound to. Local users
// also hold their pad's two controllers and the cursor list.

#include "engine/core/ref_counted.h"
#include "framework/input/cursors.h"

#include <cstdint>

class OnlinePlayerRecord;
class UserProfile;

namespace korvex::framework::controller {
class CController;
}

constexpr int32_t kUserTypeLocal = 0;
constexpr int32_t kUserTypeOnline = 1;
// The index of a user the manager has not numbered yet.
constexpr int32_t kUserNoIndex = -1;
// The id word of a user bound to no session record.
constexpr int32_t kUserNoSessionId = -1;

class CUser : public CQNamedRefCounted {
public:
    using CController = korvex::framework::controller::CController;

    static constexpr uint8_t kFlagActive = 0x01;
    // In the user manager's active-users list.
    static constexpr uint8_t kFlagEngaged = 0x02;
    // Drives the current menu page.
    static constexpr uint8_t kFlagControlling = 0x04;
    // Set on every local user while a lock-out waits.
    static constexpr uint8_t kFlagLockedOut = 0x08;
    static constexpr uint8_t kFlagMarked = 0x10;

    // Stores the pad's controllers and copies the cursor list; nothing for an online user.
    virtual void BindInput(CController* a, CController* b, const korvex::framework::cursor::CursorList* cursors);
    // 1 sets the active bit, anything else clears it.
    virtual void SetActive(int32_t flag);

    // Binds the record (none clears the binding; the id word is then -1) and hands the record,
    // the online system's session identity and the id word to the profile.
    void BindSession(OnlinePlayerRecord* record);

    bool HasFlag(uint8_t bit) const { return (flags & bit) != 0; }
    void SetFlag(uint8_t bit, bool on) { flags = on ? uint8_t(flags | bit) : uint8_t(flags & ~bit); }
    bool IsLocal() const { return type == kUserTypeLocal; }

    int32_t type;
    int32_t index = kUserNoIndex;
    UserProfile* profile = nullptr;
    // Per-user state tracker: never made in this program.
    void* stateTracker = nullptr;
    uint8_t flags = 0;
    OnlinePlayerRecord* sessionRecord = nullptr;
    int32_t sessionId = 0;

protected:
    CUser(const char* objectName, int32_t userType) : CQNamedRefCounted(objectName), type(userType) {}
};

namespace korvex::framework::user {

class CUserLocal : public CUser {
public:
    static constexpr char kClassName[] = "korvex::framework::user::CUserLocal";

    CUserLocal() : CUser("CUserLocal", kUserTypeLocal) {}

    void BindInput(CController* a, CController* b, const korvex::framework::cursor::CursorList* cursors) override;
    // The user's active bit, then its controllers' inactive-user bit (set unless the flag is 1).
    void SetActive(int32_t flag) override;

    CController* controllerA = nullptr;
    CController* controllerB = nullptr;
    korvex::framework::cursor::CursorList cursors;
};

class CUserOnline : public CUser {
public:
    static constexpr char kClassName[] = "korvex::framework::user::CUserOnline";

    CUserOnline() : CUser("CUserOnline", kUserTypeOnline) {}
};

} // namespace korvex::framework::user

// The user as a local user: null for none or an online user.
korvex::framework::user::CUserLocal* AsLocalUser(CUser* user);
