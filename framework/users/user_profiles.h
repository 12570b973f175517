#pragma once
// The users' profiles: one profile per user, in user order, the first four local and the rest
// online. Each carries its bound sign-in state and pad, a sign-in state object, its names (the
// platform user's, the online user's or the numbered default), pictures, the session player it
// is bound to and its privileges (all allowed on this platform).

#include "framework/online/online_dialog_components.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/online/sign_in_relay.h"
#include "maths/typed_message.h"

#include <cstdint>

class CMessageDispatcher;
class CQWorldNode;
class CUser;
class Delegate;
class SignInWatcher;
struct bdTexture;

struct OnlineUserRecord;

// A profile's sign-in state: the local one (shared words of all local profiles) or the online
// one (the online user record it follows). Answers are 0 where a kind has nothing to say.
class SignInState {
public:
    virtual ~SignInState() = default;
    virtual uintptr_t GetSessionLink() const = 0;
    virtual int32_t SetSignedIn(int32_t value) = 0;
    virtual void SetAvailable(int32_t flag) = 0;
    virtual int32_t HasLink() const = 0;
    virtual int32_t IsSignedIn() const = 0;
    virtual int32_t IsAvailable() const = 0;
    virtual void SetRecord(const OnlineUserRecord* record) = 0;
    virtual int32_t NoServiceCheck() const = 0;
    virtual int32_t NoServiceQuery() const = 0;
    virtual int32_t SetValueA(int32_t a) = 0;
    virtual int32_t SetValueB(int32_t b) = 0;
    virtual int32_t GetValueA() const = 0;
    virtual int32_t GetValueB() const = 0;
    virtual int32_t GetServiceState() const = 0;
};

// The words all local sign-in states share.
struct LocalSignInShared {
    static constexpr uint8_t kNoService = 0x1;
    static constexpr uint8_t kSignedOut = 0x2;
    static constexpr uint8_t kHeld = 0x4;
    int32_t valueA = 0;
    int32_t valueB = 0;
    uint8_t flags = kSignedOut;
};

class LocalSignInState final : public SignInState {
public:
    // A new local state starts signed out; its end signs out.
    explicit LocalSignInState(LocalSignInShared* shared);
    ~LocalSignInState() override;
    LocalSignInState(const LocalSignInState&) = delete;
    LocalSignInState& operator=(const LocalSignInState&) = delete;

    uintptr_t GetSessionLink() const override { return 0; }
    // 1 without a service; else 1 signs in (0), anything else signs out (2).
    int32_t SetSignedIn(int32_t value) override;
    void SetAvailable(int32_t flag) override;
    int32_t HasLink() const override { return 0; }
    int32_t IsSignedIn() const override;
    int32_t IsAvailable() const override { return (shared_->flags & LocalSignInShared::kHeld) == 0 ? 1 : 0; }
    void SetRecord(const OnlineUserRecord*) override {}
    int32_t NoServiceCheck() const override { return NoService() ? 1 : 0; }
    int32_t NoServiceQuery() const override { return NoService() ? 1 : 0; }
    // Store the value, then apply the sign-in again: 0 without a service, 2 while signed out.
    int32_t SetValueA(int32_t a) override;
    int32_t SetValueB(int32_t b) override;
    int32_t GetValueA() const override { return shared_->valueA; }
    int32_t GetValueB() const override { return shared_->valueB; }
    int32_t GetServiceState() const override { return NoService() ? 1 : 0; }

private:
    bool NoService() const { return (shared_->flags & LocalSignInShared::kNoService) != 0; }
    int32_t Apply(int32_t value);
    int32_t Reapply();

    LocalSignInShared* shared_;
};

class OnlineSignInState final : public SignInState {
public:
    explicit OnlineSignInState(uint8_t* sharedHeld) : held_(sharedHeld) {}

    // The record's link (the record itself) while it is linked and the state is not held.
    uintptr_t GetSessionLink() const override;
    int32_t SetSignedIn(int32_t) override { return 0; }
    void SetAvailable(int32_t flag) override;
    int32_t HasLink() const override { return Linked() ? 1 : 0; }
    int32_t IsSignedIn() const override { return Linked() ? 1 : 0; }
    int32_t IsAvailable() const override { return (*held_ & 0x1) == 0 ? 1 : 0; }
    void SetRecord(const OnlineUserRecord* record) override { record_ = record; }
    int32_t NoServiceCheck() const override { return 0; }
    int32_t NoServiceQuery() const override { return 0; }
    int32_t SetValueA(int32_t) override { return 0; }
    int32_t SetValueB(int32_t) override { return 0; }
    int32_t GetValueA() const override { return 0; }
    int32_t GetValueB() const override { return 10; }
    int32_t GetServiceState() const override { return 3; }

private:
    // Linked: a record whose player has a transport index.
    bool Linked() const;

    const OnlineUserRecord* record_ = nullptr;
    uint8_t* held_;
};

class UserProfile {
public:
    static constexpr int32_t kNoPadKey = -1;
    // Each name buffer holds this many characters with the terminator.
    static constexpr uint32_t kNameLength = 64;
    // Pads above this one are never signed in.
    static constexpr int32_t kLastLocalPad = 3;

    static constexpr int32_t kPictureOrdinary = 0;
    static constexpr int32_t kPictureActive = 1;
    static constexpr int32_t kPictureKinds = 2;

    // The name record's flags.
    static constexpr uint8_t kNameRequestRegistered = 0x1;
    static constexpr uint8_t kNamesInitialised = 0x2;

    // The framework string of the numbered default name, and the short name's default.
    static constexpr uint32_t kDefaultNameString = 0xa347d225;
    static constexpr char16_t kUnknownShortName[] = u"<Unknown Name>";

    UserProfile() = default;
    ~UserProfile();
    UserProfile(const UserProfile&) = delete;
    UserProfile& operator=(const UserProfile&) = delete;

    // Made by the profile set: its number and kind, and its sign-in state object (owned).
    void Setup(int32_t number, bool online, ::SignInState* state);

    // ---- The profile's interface ----
    void NotifyLink() {}
    int32_t GetBoundState() const { return signInState; }
    int32_t IsOnlineProfile() const { return online ? 1 : 0; }
    // An online profile is signed in; a local one only with a pad of 0 to 3 bound signed in
    // (or as a sign-in test told it).
    bool IsSignedIn() const { return signedIn; }
    int32_t GetPadId() const { return padKey; }
    // The display name once initialised unless kind 1 asks for the full name.
    const char16_t* GetName(int32_t kind) const;
    const char16_t* GetShortName() const { return shortName; }
    // The short name when the short-name flag is set, else as GetName.
    const char16_t* GetListName(int32_t kind) const { return shortNameFlag ? shortName : GetName(kind); }
    // The ordinary picture, or the one shown while the player is active: the picture cache's
    // for the profile's session, the default player picture until it has one.
    bdTexture* GetPicture(int32_t kind) const;
    int32_t Query() const { return 1; }
    // A state told directly, or the player's bit in the session record's masks.
    bool HasHeadset() const { return headset || PlayerMaskBit(kOnlineMaskHeadset); }
    bool IsSpeaking() const { return speaking || PlayerMaskBit(kOnlineMaskSpeaking); }
    // 0 allowed: every privilege passes on this platform.
    int32_t CheckPrivilege(int32_t /*kind*/, int32_t /*value*/) const { return 0; }
    // Stores the state as the bound word; the pad id is none for state 0 or an online profile.
    // The sign-in state, the names and the picture follow the id.
    void Bind(int32_t state, int32_t pad);

    // The sign-in state object's operations.
    uintptr_t GetSessionLink() const { return signIn != nullptr ? signIn->GetSessionLink() : 0; }
    int32_t SetSignedIn(int32_t value) { return signIn != nullptr ? signIn->SetSignedIn(value) : 0; }
    void SetAvailable(int32_t flag)
    {
        if (signIn != nullptr)
            signIn->SetAvailable(flag);
    }
    int32_t HasLink() const { return signIn != nullptr ? signIn->HasLink() : 0; }
    int32_t SignInStateSignedIn() const { return signIn != nullptr ? signIn->IsSignedIn() : 0; }
    int32_t IsAvailable() const { return signIn != nullptr ? signIn->IsAvailable() : 0; }
    int32_t NoServiceQuery() const { return signIn != nullptr ? signIn->NoServiceQuery() : 0; }
    int32_t SetValueA(int32_t a) { return signIn != nullptr ? signIn->SetValueA(a) : 0; }
    ::SignInState* SignIn() const { return signIn; }

    // The platform link's operations: nothing here.
    int32_t LinkQuery() const { return 0; }

    // Keeps the online user's record and reads the names again.
    void BindOnlineUser(const OnlineUserRecord* record);
    // Reads the names (and the picture) again for the pad id.
    void RefreshNames(int32_t pad);
    // The names: the platform user's for a pad id, else the online data's, else the defaults.
    // True when both names were found. Without a name and a pad id a request is kept, and the
    // profile set's update reads again.
    bool ReadNames(int32_t pad);
    bool NameRequestPending() const { return (nameFlags & kNameRequestRegistered) != 0; }
    void SetPlayerEntry(uint32_t serial, OnlinePlayerRecord* player)
    {
        sessionIdentity = serial;
        sessionRecord = player;
    }

    // ---- What the users and the lock monitor use ----
    int32_t SignInState() const { return signInState; }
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

    int32_t signInState = 0;
    int32_t padKey = kNoPadKey;
    bool online = false;
    int32_t playerNumber = 0;
    // The name record: the full name (also the display name until initialised), short, display.
    char16_t name[kNameLength] = {};
    char16_t shortName[kNameLength] = {};
    char16_t displayName[kNameLength] = {};
    uint8_t nameFlags = 0;
    const OnlineUserRecord* onlineUser = nullptr;
    OnlinePlayerRecord* sessionRecord = nullptr;
    uint32_t sessionIdentity = 0;
    int32_t sessionId = 0;
    // Asked for on first use; answered by the request relay's picture operation.
    mutable UserPictureCache pictureCache;
    ::SignInState* signIn = nullptr;
    bool shortNameFlag = false;
    bool signedIn = false;
    bool headset = false;
    bool speaking = false;

private:
    bool PlayerMaskBit(int mask) const;
};

// The numbered default name: the template's first %d becomes the number and everything else is
// copied as it stands, cut to the buffer and terminated (templates are package data).
void FormatNumberedName(const char16_t* text, int32_t number, char16_t* out, uint32_t size);

// (user, value): 0 without a user or profile, else 1 unless the privilege test answers 2.
int32_t UserPrivilegeAllowed(CUser* user, int32_t value);

// On EventSourceSignIn: profiles bound anew; entries with bit 0 of their flags set are skipped.
struct ProfileChange {
    CUser* user;
    int32_t state;
    uint32_t flags;
    int32_t pad;
};
class ProfilesChangedMessage : public TypedDelegate<ProfilesChangedMessage> {
public:
    ProfilesChangedMessage(const ProfileChange* e, uint32_t n) : entries(e), count(n) {}
    const ProfileChange* entries;
    uint32_t count;
};
class ProfileListChangedMessage : public TypedDelegate<ProfileListChangedMessage> {};

// What a player overlay shows for a user without a profile: an empty text and no picture
// until the profile pages set them.
const char16_t*& DefaultPlayerText();
bdTexture*& DefaultPlayerPicture();

// Made by the user system with one profile per user. Its listener (on EventSourceModeChanges)
// carries the sign-in watcher; on EventSourceSignIn it answers a user request at once, binding
// the requesting user's profile as signed in with the user's index as its pad, binds profiles
// anew from ProfilesChangedMessage, reads a user's names again on OnlineUserEvent1Message and
// binds a profile again when its pad's sign-in changes consistently. Its sign-in request relay
// answers each sign-in request at once with 1.
class ProfileManager {
public:
    static constexpr uint32_t kHandlerCapacity = 8;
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
    LocalSignInShared& LocalShared() { return localShared_; }
    uint32_t ProfileCount() const { return count_; }
    CMessageDispatcher* Listener() const { return listener_; }
    SignInWatcher* Watcher() const { return watcher_; }

private:
    static void OnUserRequest(const Delegate* message, void* context);

    static void OnProfilesChanged(const Delegate* message, void* context);
    static void OnUserEvent1(const Delegate* message, void* context);
    static void OnSignInChanged(const Delegate* message, void* context);
    UserProfile* ProfileOfUser(CUser* user) const;

    // Answers every sign-in request at once, signed in.
    class RequestRelay final : public SignInRequestRelay {
    public:
        void HandleSignInRequest(const SignInRequest& request) override;
        void HandlePlatformOverlay(int32_t) override {}
    };

    UserProfile* profiles_ = nullptr;
    uint32_t count_ = 0;
    LocalSignInShared localShared_;
    uint8_t onlineHeld_ = 0;
    RequestRelay* relay_ = nullptr;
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
