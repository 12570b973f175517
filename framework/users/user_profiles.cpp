#include "framework/users/user_profiles.h"

#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/title_messages.h"
#include "framework/modes/platform_overlay_monitor.h"
#include "engine/online/state/online_state.h"
#include "engine/resources/small_resources.h"
#include "framework/modes/framework_strings.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/online/online_messages.h"
#include "framework/users/lock_monitor.h"
#include "framework/users/user_manager.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"
#include "platform/kernel/log/messages.h"

#include <cstdio>
#include <new>

namespace {

CUser* g_screenDialogUser = nullptr;
GlobalMonitorBusyTest g_globalMonitorBusy = nullptr;

// The mode steps the sign-in watcher follows come on this source.
constexpr int32_t kProfileSource = EventSourceModeChanges;

constexpr int32_t kSignedOutAnswer = 2;

// Copies a 16-bit text into a name buffer, cut to the buffer and terminated; false for none.
bool CopyName(const uint16_t* text, char16_t* out, uint32_t size)
{
    uint32_t n = 0;
    if (text != nullptr)
        for (; n + 1 < size && text[n] != 0; ++n)
            out[n] = char16_t(text[n]);
    out[n] = 0;
    return n != 0;
}

} // namespace

void FormatNumberedName(const char16_t* text, int32_t number, char16_t* out, uint32_t size)
{
    if (out == nullptr || size == 0)
        return;
    uint32_t n = 0;
    bool replaced = false;
    for (uint32_t i = 0; text != nullptr && text[i] != 0 && n + 1 < size; ++i) {
        if (!replaced && text[i] == u'%' && text[i + 1] == u'd') {
            char digits[16];
            const int length = snprintf(digits, sizeof digits, "%d", int(number));
            for (int d = 0; d < length && n + 1 < size; ++d)
                out[n++] = char16_t(digits[d]);
            replaced = true;
            ++i;
            continue;
        }
        out[n++] = text[i];
    }
    out[n] = 0;
}

// ---- Sign-in states ----

LocalSignInState::LocalSignInState(LocalSignInShared* shared) : shared_(shared)
{
    shared_->flags |= LocalSignInShared::kSignedOut;
}

LocalSignInState::~LocalSignInState()
{
    shared_->flags |= LocalSignInShared::kSignedOut;
}

int32_t LocalSignInState::Apply(int32_t value)
{
    if (value == 1) {
        shared_->flags &= uint8_t(~LocalSignInShared::kSignedOut);
        return 0;
    }
    shared_->flags |= LocalSignInShared::kSignedOut;
    return kSignedOutAnswer;
}

int32_t LocalSignInState::SetSignedIn(int32_t value)
{
    return NoService() ? 1 : Apply(value);
}

void LocalSignInState::SetAvailable(int32_t flag)
{
    if (flag == 1)
        shared_->flags &= uint8_t(~LocalSignInShared::kHeld);
    else if (flag == 0)
        shared_->flags |= LocalSignInShared::kHeld;
}

int32_t LocalSignInState::IsSignedIn() const
{
    return !NoService() && (shared_->flags & LocalSignInShared::kSignedOut) == 0 ? 1 : 0;
}

int32_t LocalSignInState::Reapply()
{
    if (NoService())
        return 0;
    return Apply((shared_->flags & LocalSignInShared::kSignedOut) == 0 ? 1 : 0);
}

int32_t LocalSignInState::SetValueA(int32_t a)
{
    shared_->valueA = a;
    return Reapply();
}

int32_t LocalSignInState::SetValueB(int32_t b)
{
    shared_->valueB = b;
    return Reapply();
}

bool OnlineSignInState::Linked() const
{
    return record_ != nullptr && record_->transportIndex != 254;
}

uintptr_t OnlineSignInState::GetSessionLink() const
{
    return Linked() && IsAvailable() != 0 ? reinterpret_cast<uintptr_t>(record_) : 0;
}

void OnlineSignInState::SetAvailable(int32_t flag)
{
    if (flag == 1)
        *held_ &= uint8_t(~0x1);
    else if (flag == 0)
        *held_ |= 0x1;
}

// ---- Profiles ----

UserProfile::~UserProfile()
{
    delete signIn;
}

void UserProfile::Setup(int32_t number, bool onlineProfile, ::SignInState* state)
{
    playerNumber = number;
    online = onlineProfile;
    delete signIn;
    signIn = state;
}

const char16_t* UserProfile::GetName(int32_t kind) const
{
    return (nameFlags & kNamesInitialised) != 0 && kind != 1 ? displayName : name;
}

void UserProfile::Bind(int32_t state, int32_t pad)
{
    signInState = state;
    padKey = state == 0 || online ? kNoPadKey : pad;
    signedIn = online || (state != 0 && padKey >= 0 && padKey <= kLastLocalPad);
    ReadNames(padKey);
    pictureCache.Reset();
}

bdTexture* UserProfile::GetPicture(int32_t kind) const
{
    return pictureCache.Picture(kind, sessionIdentity, DefaultPlayerPicture());
}

bool UserProfile::PlayerMaskBit(int mask) const
{
    const OnlinePlayerEntry entry{sessionIdentity, sessionRecord};
    const OnlineStateBlock* block = GetOnlineLayerPort().GetStateBlock();
    return mask == kOnlineMaskHeadset ? entry.InFirstMask(block) : entry.InSecondMask(block);
}

void UserProfile::BindOnlineUser(const OnlineUserRecord* record)
{
    onlineUser = record;
    if (signIn != nullptr)
        signIn->SetRecord(record);
    ReadNames(padKey);
}

void UserProfile::RefreshNames(int32_t pad)
{
    ReadNames(pad);
    pictureCache.Reset();
}

bool UserProfile::ReadNames(int32_t pad)
{
    bool haveFull = false;
    bool haveShort = false;
    if (pad != kNoPadKey) {
        uint16_t full[kNameLength];
        uint16_t brief[kNameLength];
        int32_t fullLength = int32_t(kNameLength);
        int32_t briefLength = int32_t(kNameLength);
        full[0] = brief[0] = 0;
        GetOnlineLayerPort().GetOnlineUserName(pad, full, brief, &fullLength, &briefLength);
        // The layer's lengths are trusted only within the buffers.
        full[kNameLength - 1] = brief[kNameLength - 1] = 0;
        haveFull = CopyName(fullLength > 0 ? full : nullptr, name, kNameLength);
        haveShort = CopyName(briefLength > 0 ? brief : nullptr, shortName, kNameLength);
    } else if (onlineUser != nullptr) {
        uint16_t wide[kOnlineNameLength + 1];
        for (int i = 0; i < kOnlineNameLength; ++i)
            wide[i] = onlineUser->wideName[i];
        wide[kOnlineNameLength] = 0;
        haveFull = CopyName(wide, name, kNameLength);
        haveShort = CopyName(wide, shortName, kNameLength);
    } else {
        name[0] = shortName[0] = 0;
    }
    // Only the online data can still bring a name; the set's update asks again.
    if (pad == kNoPadKey && onlineUser != nullptr && !(haveFull && haveShort))
        nameFlags |= kNameRequestRegistered;
    else
        nameFlags &= uint8_t(~kNameRequestRegistered);
    if (!haveFull) {
        const auto* table = dynamic_cast<const StringTableResource*>(GetFrameworkStrings());
        const char16_t* text = table != nullptr ? table->FindString(kDefaultNameString, 0) : nullptr;
        FormatNumberedName(text, playerNumber + 1, name, kNameLength);
    }
    if (!haveShort) {
        static_assert(sizeof kUnknownShortName / sizeof(char16_t) <= kNameLength);
        for (uint32_t i = 0; i < sizeof kUnknownShortName / sizeof(char16_t); ++i)
            shortName[i] = kUnknownShortName[i];
    }
    for (uint32_t i = 0; i < kNameLength; ++i)
        displayName[i] = name[i];
    nameFlags |= kNamesInitialised;
    return haveFull && haveShort;
}

int32_t UserPrivilegeAllowed(CUser* user, int32_t value)
{
    if (user == nullptr || user->profile == nullptr)
        return 0;
    return user->profile->CheckPrivilege(1, value) == 2 ? 0 : 1;
}

// ---- The profile set ----

void ProfileManager::RequestRelay::HandleSignInRequest(const SignInRequest& request)
{
    if (request.resultSlot != nullptr)
        *request.resultSlot = 1;
    if (request.callback.function != nullptr)
        request.callback.function(request.callback.context, 1);
}

ProfileManager::ProfileManager(uint32_t profileCount)
{
    profiles_ = new (std::nothrow) UserProfile[profileCount];
    count_ = profiles_ != nullptr ? profileCount : 0;
    for (uint32_t k = 0; k < count_; ++k) {
        const bool onlineProfile = k >= kLocalProfiles;
        ::SignInState* state = nullptr;
        if (onlineProfile)
            state = new (std::nothrow) OnlineSignInState(&onlineHeld_);
        else
            state = new (std::nothrow) LocalSignInState(&localShared_);
        profiles_[k].Setup(int32_t(k), onlineProfile, state);
    }
    relay_ = NewInFrameworkHeap<RequestRelay>(kFrameworkAllocUsers);
    listener_ = NewInFrameworkHeap<CMessageDispatcher>(kFrameworkAllocUsers, kHandlerCapacity,
                                                       GetFrameworkAllocParams(kFrameworkAllocUsers), int32_t(0));
    if (listener_ == nullptr)
        return;
    AddFrameworkEventListener(kProfileSource, listener_, 0);
    AddFrameworkEventListener(EventSourceSignIn, listener_, 0);
    listener_->AddHandler(UserRequestMessage::TypeId(), &OnUserRequest, this);
    listener_->AddHandler(ProfilesChangedMessage::TypeId(), &OnProfilesChanged, this);
    listener_->AddHandler(OnlineUserEvent1Message::TypeId(), &OnUserEvent1, this);
    listener_->AddHandler(OnlineSignInChangedMessage::TypeId(), &OnSignInChanged, this);
    watcher_ = NewInFrameworkHeap<SignInWatcher>(kFrameworkAllocUsers, listener_);
}

ProfileManager::~ProfileManager()
{
    DeleteFromFrameworkHeap(relay_);
    DeleteFromFrameworkHeap(watcher_);
    if (listener_ != nullptr) {
        RemoveFrameworkEventListener(kProfileSource, listener_);
        RemoveFrameworkEventListener(EventSourceSignIn, listener_);
    }
    DeleteFromFrameworkHeap(listener_);
    delete[] profiles_;
    profiles_ = nullptr;
    count_ = 0;
}

void ProfileManager::Initialise(CQWorldNode* /*propertiesNode*/)
{
    // The profile pages read their designer data here; the profiles themselves start empty.
}

void ProfileManager::Update()
{
    // The names an online profile still waits for.
    for (uint32_t k = 0; k < count_; ++k)
        if (profiles_[k].NameRequestPending())
            profiles_[k].ReadNames(profiles_[k].PadKey());
}

UserProfile* ProfileManager::ProfileOfUser(CUser* user) const
{
    if (user == nullptr)
        return nullptr;
    if (user->profile != nullptr)
        return user->profile;
    return user->index >= 0 ? Profile(uint32_t(user->index)) : nullptr;
}

void ProfileManager::OnProfilesChanged(const Delegate* message, void* context)
{
    const auto* changed = static_cast<const ProfilesChangedMessage*>(message);
    auto* self = static_cast<ProfileManager*>(context);
    for (uint32_t i = 0; changed->entries != nullptr && i < changed->count; ++i) {
        const ProfileChange& entry = changed->entries[i];
        if ((entry.flags & 1u) != 0)
            continue;
        if (UserProfile* profile = self->ProfileOfUser(entry.user)) {
            profile->Bind(entry.state, entry.pad);
            profile->NotifyLink();
        }
    }
}

void ProfileManager::OnUserEvent1(const Delegate* message, void* context)
{
    auto* self = static_cast<ProfileManager*>(context);
    UserProfile* profile = self->ProfileOfUser(static_cast<const OnlineUserEvent1Message*>(message)->user);
    if (profile != nullptr && profile->PadKey() != UserProfile::kNoPadKey)
        profile->RefreshNames(profile->PadKey());
}

void ProfileManager::OnSignInChanged(const Delegate* message, void* context)
{
    auto* self = static_cast<ProfileManager*>(context);
    const int32_t pad = static_cast<const OnlineSignInChangedMessage*>(message)->controller;
    if (self->watcher_ == nullptr || self->watcher_->SignInTest(pad) == 0)
        return;
    CUser* user = UserManager::FindLocalUserForController(pad);
    if (UserProfile* profile = self->ProfileOfUser(user))
        profile->Bind(profile->SignInState(), profile->PadKey());
}

void ProfileManager::OnUserRequest(const Delegate* message, void* context)
{
    UserRequestRecord* record = static_cast<const UserRequestMessage*>(message)->record;
    if (record == nullptr)
        return;
    auto* self = static_cast<ProfileManager*>(context);
    CUser* user = record->controllerSlot != nullptr ? *record->controllerSlot : nullptr;
    // The platform has no sign-in of its own: the requesting user is signed in on its pad.
    UserProfile* profile = user != nullptr ? user->profile : nullptr;
    if (profile == nullptr && user != nullptr && user->index >= 0)
        profile = self->Profile(uint32_t(user->index));
    if (profile != nullptr) {
        profile->Bind(1, user->index);
        // No sign-in change follows an answer given at once, so a platform already online would
        // leave the player signed in only locally for good: the relay's rule (states 1 and 2
        // match) is applied to the pad just bound.
        if (self->watcher_ != nullptr && self->watcher_->SignInTest(profile->PadKey()) != 0)
            profile->Bind(profile->SignInState(), profile->PadKey());
    }
    record->answer = record;
}

CUser*& ScreenDialogRememberedUser()
{
    return g_screenDialogUser;
}

GlobalMonitorBusyTest SetGlobalMonitorBusyTest(GlobalMonitorBusyTest test)
{
    const GlobalMonitorBusyTest previous = g_globalMonitorBusy;
    g_globalMonitorBusy = test;
    return previous;
}

int GlobalMonitor_IsBusy()
{
    if (g_globalMonitorBusy != nullptr)
        return g_globalMonitorBusy() != 0 ? 1 : 0;
    return PlatformOverlayMonitorBusy();
}

const char16_t*& DefaultPlayerText()
{
    static const char16_t* text = u"";
    return text;
}

bdTexture*& DefaultPlayerPicture()
{
    static bdTexture* picture = nullptr;
    return picture;
}
