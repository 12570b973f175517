#pragma once
// The users' profiles as the users and the lock monitor need them: one profile per user, in
// user order, each with its sign-in state, the pad key the sign-in test handed it, a name and
// the online session it is bound to. The profile pages that fill them in come with the menu
// pages; until then a profile only keeps what it is told.

#include <cstdint>

class CMessageDispatcher;
class CQWorldNode;
class CUser;
class Delegate;
class SignInWatcher;
struct bdTexture;

// The online layer's record of a player in a session.
class OnlinePlayerRecord {
public:
    int32_t id = 0;
};

class UserProfile {
public:
    static constexpr int32_t kNoPadKey = -1;
    static constexpr uint32_t kNameLength = 32;

    static constexpr int32_t kPictureOrdinary = 0;
    static constexpr int32_t kPictureActive = 1;
    static constexpr int32_t kPictureKinds = 2;

    int32_t SignInState() const { return signInState; }
    // The name to show; the second form (kind 1) is asked for by players shown by their user
    // record's flag 4. Both forms are the one name until the profile pages tell them apart.
    const char16_t* GetName(int32_t /*kind*/) const { return name; }
    // The ordinary picture, or the one shown while the player is active; none until the
    // profile pages fill them in.
    bdTexture* GetPicture(int32_t kind) const
    {
        return kind >= 0 && kind < kPictureKinds ? pictures[kind] : nullptr;
    }
    // The three states a player overlay shows as active; all false until the profile pages
    // keep them.
    bool IsSignedIn() const { return signedIn; }
    bool HasHeadset() const { return headset; }
    bool IsSpeaking() const { return speaking; }
    int32_t PadKey() const { return padKey; }
    const char16_t* Name() const { return name; }
    void BindSessionRecord(OnlinePlayerRecord* record) { sessionRecord = record; }
    void SetSessionId(uint32_t identity, int32_t id)
    {
        sessionIdentity = identity;
        sessionId = id;
    }
    // What the sign-in test hands a profile whose state it found consistent.
    void SetSignIn(int32_t state, int32_t pad)
    {
        signInState = state;
        padKey = pad;
    }
    // Binds the profile to a sign-in state: signed in while the state is not 0, with the pad
    // id unless the state is 0 or the profile is an online one.
    void Bind(int32_t state, int32_t pad, bool onlineProfile)
    {
        signInState = state;
        padKey = state == 0 || onlineProfile ? kNoPadKey : pad;
        signedIn = state != 0;
    }

    int32_t signInState = 0;
    int32_t padKey = kNoPadKey;
    char16_t name[kNameLength] = {};
    OnlinePlayerRecord* sessionRecord = nullptr;
    uint32_t sessionIdentity = 0;
    int32_t sessionId = 0;
    bdTexture* pictures[kPictureKinds] = {};
    bool signedIn = false;
    bool headset = false;
    bool speaking = false;
};

// What a player overlay shows for a user without a profile: an empty text and no picture
// until the profile pages set them.
const char16_t*& DefaultPlayerText();
bdTexture*& DefaultPlayerPicture();

// Made by the user system with one profile per user. Its listener (on EventSourceModeChanges)
// carries the sign-in watcher; on EventSourceSignIn it answers a user request at once, binding
// the requesting user's profile as signed in with the user's index as its pad.
class ProfileManager {
public:
    static constexpr uint32_t kHandlerCapacity = 4;
    // Profiles from this index on are online ones.
    static constexpr uint32_t kLocalProfiles = 4;

    explicit ProfileManager(uint32_t profileCount);
    ~ProfileManager();
    ProfileManager(const ProfileManager&) = delete;
    ProfileManager& operator=(const ProfileManager&) = delete;

    // From the node that carries Framework_Profile_Properties (which may be null).
    void Initialise(CQWorldNode* propertiesNode);
    void Update();

    // Profile k answers for user k; null past the count.
    UserProfile* Profile(uint32_t k) const { return k < count_ ? &profiles_[k] : nullptr; }
    uint32_t ProfileCount() const { return count_; }
    CMessageDispatcher* Listener() const { return listener_; }
    SignInWatcher* Watcher() const { return watcher_; }

private:
    static void OnUserRequest(const Delegate* message, void* context);

    UserProfile* profiles_ = nullptr;
    uint32_t count_ = 0;
    CMessageDispatcher* listener_ = nullptr;
    SignInWatcher* watcher_ = nullptr;
};

// The screen dialog's remembered user, which the user manager clears when the users go.
CUser*& ScreenDialogRememberedUser();

// The flow's global monitor's busy answer (0 while there is none). A test installed here answers
// in its place (null: none).
using GlobalMonitorBusyTest = int (*)();
GlobalMonitorBusyTest SetGlobalMonitorBusyTest(GlobalMonitorBusyTest test);
int GlobalMonitor_IsBusy();
