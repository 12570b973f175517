#include "framework/users/lock_monitor.h"

#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_settings.h"
#include "framework/input/cursor_manager.h"
#include "framework/modes/flow_system.h"
#include "framework/modes/flow_systems.h"
#include "framework/modes/mode_systems.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/online/online_system.h"
#include "framework/users/user_profiles.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"

#include <algorithm>

using korvex::framework::cursor::SetCursorOwnerMessage;
using korvex::framework::user::CUserLocal;

namespace {

// The sources the monitor listens on, in the order it joins them.
constexpr int32_t kMonitorSources[] = {EventSourceUsers, EventSourceSignIn, EventSourceDialogs};

constexpr uint8_t StateBit(int32_t state)
{
    return uint8_t(1u << state);
}

constexpr uint8_t kAnyState = StateBit(kSignInNone) | StateBit(kSignInLocal) | StateBit(kSignInOnline);
constexpr uint8_t kSignedInStates = StateBit(kSignInLocal) | StateBit(kSignInOnline);
constexpr uint8_t kOnlineStates = StateBit(kSignInOnline);

// The sign-in states that keep a selected user present, by mode.
constexpr uint8_t kAcceptedStates[kUserModeCount] = {
    0, kAnyState, kAnyState, kSignedInStates, kOnlineStates, kSignedInStates, kOnlineStates, kSignedInStates,
};

bool ValidMode(int32_t mode)
{
    return mode >= kUserModeNone && mode < kUserModeCount;
}

// A user without a profile counts as not signed in.
int32_t SignInStateOf(const CUser* user)
{
    return user->profile != nullptr ? user->profile->SignInState() : kSignInNone;
}

bool StateAccepted(uint8_t mask, int32_t state)
{
    return state >= 0 && state < 8 && (mask & StateBit(state)) != 0;
}

// What a mode does with one local user.
enum class Choice { kSelect, kDeselect, kSkip };

Choice ChooseUser(int32_t mode, const CUser* user, const CUser* requestUser)
{
    const bool hasProfile = user->profile != nullptr;
    const int32_t state = SignInStateOf(user);
    switch (mode) {
    case kUserModeAllOrSignedIn:
        if ((GetFrameworkProjectFlags() & kProjectFlagSignedInUsersOnly) != 0)
            return state != kSignInNone ? Choice::kSelect : Choice::kDeselect;
        return Choice::kSelect;
    case kUserModeAll:
        return Choice::kSelect;
    case kUserModeSignedIn:
        if (!hasProfile)
            return Choice::kSkip;
        return state != kSignInNone ? Choice::kSelect : Choice::kDeselect;
    case kUserModeOnline:
        if (!hasProfile)
            return Choice::kSkip;
        return state == kSignInOnline ? Choice::kSelect : Choice::kDeselect;
    case kUserModeOne:
        return user == requestUser ? Choice::kSelect : Choice::kDeselect;
    case kUserModeOneOnline:
        return user == requestUser && state == kSignInOnline ? Choice::kSelect : Choice::kDeselect;
    case kUserModeEngaged:
        return user->HasFlag(CUser::kFlagEngaged) ? Choice::kSelect : Choice::kDeselect;
    default:
        return Choice::kSkip;
    }
}

template <class System>
System* HeldSystem(FrameworkSystemKind kind)
{
    return dynamic_cast<System*>(GetFrameworkSystem(kind));
}

template <class System>
bool ReadyAndIdle(System* system)
{
    return system->IsReady() == 1 && !system->IsBusy();
}

} // namespace

UserLockMonitor::UserLockMonitor(UserList* localUsers) : localUsers_(localUsers)
{
    flags_ = kFlagEnabled;
    listener_ = NewInFrameworkHeap<CMessageDispatcher>(kFrameworkAllocUsers, kHandlerCapacity,
                                                       GetFrameworkAllocParams(kFrameworkAllocUsers), int32_t(0));
    if (listener_ == nullptr)
        return;
    for (int32_t source : kMonitorSources)
        AddFrameworkEventListener(source, listener_, 0);
    listener_->AddHandler(UsersSignedOutMessage::TypeId(), &OnUsersSignedOut, this);
    listener_->AddHandler(SetUserFilterMessage::TypeId(), &OnSetUserFilter, this);
    listener_->AddHandler(ResetUserLockMessage::TypeId(), &OnResetUserLock, this);
    listener_->AddHandler(QueryUserFilterModeMessage::TypeId(), &OnQueryMode, this);
    listener_->AddHandler(QuerySelectedUsersMessage::TypeId(), &OnQuerySelected, this);
    listener_->AddHandler(PushUserFilterMessage::TypeId(), &OnPushUserFilter, this);
    listener_->AddHandler(PopUserFilterMessage::TypeId(), &OnPopUserFilter, this);
}

UserLockMonitor::~UserLockMonitor()
{
    if (listener_ != nullptr)
        for (int32_t source : kMonitorSources)
            RemoveFrameworkEventListener(source, listener_);
    DeleteFromFrameworkHeap(listener_);
    selection_.Clear();
    requests_.Clear();
}

int32_t UserLockMonitor::Apply(CUser* user, int32_t mode, bool dryRun)
{
    if (mode == kUserModeNone || !ValidMode(mode))
        return 1;
    selection_.Clear();
    acceptedStates_ = 0;
    const bool singleUser = mode >= kUserModeOne;
    if (!dryRun)
        flags_ = singleUser ? uint8_t(flags_ | kFlagSingleUser) : uint8_t(flags_ & ~kFlagSingleUser);

    for (uint32_t i = 0; localUsers_ != nullptr && i < localUsers_->Count(); ++i) {
        CUser* local = (*localUsers_)[i];
        if (local == nullptr)
            continue;
        switch (ChooseUser(mode, local, user)) {
        case Choice::kSelect:
            if (!dryRun)
                local->SetActive(1);
            selection_.PushBack(local);
            if (mode == kUserModeOne || mode == kUserModeOneOnline)
                SendFrameworkEvent(EventSourceCursors, SetCursorOwnerMessage(local));
            break;
        case Choice::kDeselect:
            if (!dryRun)
                local->SetActive(0);
            break;
        case Choice::kSkip:
            break;
        }
    }
    acceptedStates_ = kAcceptedStates[mode];

    int32_t result = 0;
    if (mode == kUserModeAllOrSignedIn)
        result = int32_t(selection_.count);
    else if (mode == kUserModeAll)
        result = 1;
    else
        result = selection_.count != 0 ? 1 : 0;
    if (dryRun)
        return result;

    currentUser_ = user;
    currentMode_ = mode;
    if (result != 0)
        SendFrameworkEvent(EventSourceUsers, UserModeMessage(mode));
    else
        StartLockOut(user, kLostUser);
    return result;
}

bool UserLockMonitor::CheckValidity(CUser** lost)
{
    *lost = nullptr;
    if (requests_.count == 0)
        return true;
    // The request in force decides, not one it has overridden.
    const Request& inForce = requests_.items[requests_.count - 1];
    Apply(inForce.user, inForce.mode, true);
    if (inForce.mode == kUserModeAllOrSignedIn || inForce.mode == kUserModeAll)
        return true;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < selection_.count; ++i) {
        CUser* selected = selection_.items[i];
        if (StateAccepted(acceptedStates_, SignInStateOf(selected)))
            selection_.items[kept++] = selected;
        else
            *lost = selected;
    }
    selection_.count = kept;
    return kept != 0;
}

void UserLockMonitor::Update()
{
    if ((flags_ & kFlagEnabled) != 0 && (flags_ & kFlagPending) == 0) {
        if ((flags_ & (kFlagLockedOut | kFlagSingleUser)) == 0) {
            CUser* lost = nullptr;
            if (!CheckValidity(&lost))
                StartLockOut(lost, kLostUser);
        }
        return;
    }
    if ((flags_ & kFlagPending) != 0 && Decide()) {
        flags_ = uint8_t(flags_ & ~kFlagPending);
        StartLockOut(pendingUser_, kLostUser);
    }
}

bool UserLockMonitor::Decide()
{
    flags_ = uint8_t(flags_ & ~kFlagAllowed);
    if (GlobalMonitor_IsBusy() != 0)
        return false;
    bool allowed = false;
    const int32_t stage = GetFrameworkStage(HeldSystem<FrameworkFlowSystem>(kSystemFlow));
    switch (stage) {
    case kFrameworkStageFrontEnd:
        allowed = true;
        break;
    case kFrameworkStageInGame:
    case kFrameworkStageInTransition: {
        const OnlineSystem* online = HeldSystem<OnlineSystem>(kSystemOnline);
        if (online != nullptr && online->IsSessionInProgress())
            break;
        if (stage == kFrameworkStageInGame) {
            allowed = true;
            break;
        }
        if (GameFlowSystem* game = HeldSystem<GameFlowSystem>(kSystemGame))
            allowed = ReadyAndIdle(game);
        else if (FrontEndFlowSystem* frontEnd = HeldSystem<FrontEndFlowSystem>(kSystemFrontEnd))
            allowed = ReadyAndIdle(frontEnd);
        break;
    }
    default:
        break;
    }
    if (allowed)
        flags_ = uint8_t(flags_ | kFlagAllowed);
    return allowed;
}

void UserLockMonitor::StartLockOut(CUser* user, int32_t lostUserKind)
{
    if ((flags_ & kFlagEnabled) == 0 || (flags_ & kFlagLockedOut) != 0)
        return;
    lostUserKind_ = lostUserKind;
    const bool allowed = Decide();
    if (allowed) {
        flags_ = uint8_t(flags_ | kFlagLockedOut);
        SendFrameworkEvent(EventSourceUsers, UserLockChangedMessage(1));
        ReportUser(user);
    } else {
        flags_ = uint8_t(flags_ | kFlagPending);
        pendingUser_ = user;
    }
    for (uint32_t i = 0; localUsers_ != nullptr && i < localUsers_->Count(); ++i)
        if (CUser* local = (*localUsers_)[i])
            local->SetFlag(CUser::kFlagLockedOut, !allowed);
}

void UserLockMonitor::ReportUser(CUser* user)
{
    if ((GetFrameworkDebugSettings()->switches & kDebugSwitchDisableKick) != 0)
        return;
    SendFrameworkEvent(EventSourceUsers, UserKickedMessage(user));
    const int32_t kind = lostUserKind_ == kLostControllingUser ? kDialogControllingUserLost : kDialogUserLost;
    SendFrameworkEvent(EventSourceDialogs, ScreenDialogRequestMessage(user, kind, nullptr, nullptr, nullptr, 0));
}

bool UserLockMonitor::IsSelected(const CUser* user) const
{
    return std::find(selection_.begin(), selection_.end(), user) != selection_.end();
}

UserLockMonitor::Request* UserLockMonitor::FindRequest(uint8_t key)
{
    for (Request& request : requests_)
        if (request.key == key)
            return &request;
    return nullptr;
}

void UserLockMonitor::OnPushUserFilter(const Delegate* message, void* context)
{
    auto* self = static_cast<UserLockMonitor*>(context);
    const uint8_t key = static_cast<const PushUserFilterMessage*>(message)->key;
    if (self->FindRequest(key) != nullptr || self->requests_.count == kRequestCapacity)
        return;
    Request request;
    request.key = key;
    self->requests_.PushBack(request);
    std::stable_sort(self->requests_.begin(), self->requests_.end(),
                     [](const Request& a, const Request& b) { return a.key < b.key; });
}

void UserLockMonitor::OnSetUserFilter(const Delegate* message, void* context)
{
    auto* self = static_cast<UserLockMonitor*>(context);
    const auto* m = static_cast<const SetUserFilterMessage*>(message);
    Request* request = self->FindRequest(m->key);
    // A mode the monitor does not know would select nobody and lock everyone out.
    if (request == nullptr || !ValidMode(m->mode))
        return;
    CUser* user = AsLocalUser(m->user);
    request->user = user;
    if (m->mode != kUserModeNone)
        request->mode = m->mode;
    if (request == &self->requests_.items[self->requests_.count - 1])
        self->Apply(user, m->mode, false);
}

void UserLockMonitor::OnPopUserFilter(const Delegate* message, void* context)
{
    auto* self = static_cast<UserLockMonitor*>(context);
    const uint8_t key = static_cast<const PopUserFilterMessage*>(message)->key;
    Request* request = self->FindRequest(key);
    if (request == nullptr)
        return;
    const uint8_t topKey = self->requests_.items[self->requests_.count - 1].key;
    self->requests_.EraseRange(request, request);
    if (self->requests_.count == 0)
        return;
    const Request top = self->requests_.items[self->requests_.count - 1];
    if (top.key != topKey)
        self->Apply(top.user, top.mode, false);
}

void UserLockMonitor::OnResetUserLock(const Delegate* /*message*/, void* context)
{
    auto* self = static_cast<UserLockMonitor*>(context);
    self->flags_ = uint8_t(self->flags_ & ~kFlagLockedOut);
    SendFrameworkEvent(EventSourceUsers, UserLockChangedMessage(0));
}

void UserLockMonitor::OnQueryMode(const Delegate* message, void* context)
{
    static_cast<const QueryUserFilterModeMessage*>(message)->mode = static_cast<UserLockMonitor*>(context)->currentMode_;
}

void UserLockMonitor::OnQuerySelected(const Delegate* message, void* context)
{
    SelectedUsers* out = static_cast<const QuerySelectedUsersMessage*>(message)->out;
    if (out != nullptr)
        out->Assign(static_cast<UserLockMonitor*>(context)->selection_);
}

void UserLockMonitor::OnUsersSignedOut(const Delegate* message, void* context)
{
    auto* self = static_cast<UserLockMonitor*>(context);
    const SignedOutList* list = static_cast<const UsersSignedOutMessage*>(message)->list;
    if (list == nullptr)
        return;
    const uint32_t count = std::min(list->count, uint32_t(4));
    if ((self->flags_ & kFlagSingleUser) != 0) {
        // The selection of the request in force, unless it takes every user anyway.
        bool selectionValid = false;
        if (self->requests_.count != 0) {
            const Request& inForce = self->requests_.items[self->requests_.count - 1];
            if (inForce.mode != kUserModeAllOrSignedIn && inForce.mode != kUserModeAll) {
                self->Apply(inForce.user, inForce.mode, true);
                selectionValid = true;
            }
        }
        for (uint32_t i = 0; i < count; ++i) {
            const SignedOutEntry& entry = list->items[i];
            if ((entry.flags & SignedOutEntry::kIgnore) != 0)
                continue;
            CUserLocal* user = AsLocalUser(entry.user);
            if (user == nullptr)
                continue;
            if ((selectionValid && self->IsSelected(user)) || user->HasFlag(CUser::kFlagEngaged)) {
                self->StartLockOut(user, kLostUser);
                return;
            }
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const SignedOutEntry& entry = list->items[i];
        if ((entry.flags & SignedOutEntry::kIgnore) != 0 || entry.user == nullptr)
            continue;
        if (entry.user->HasFlag(CUser::kFlagControlling)) {
            self->StartLockOut(entry.user, kLostControllingUser);
            return;
        }
    }
    self->Apply(self->currentUser_, self->currentMode_, false);
}

// ---- The sign-in watcher ----

int SignInWatcherBase::SignInTest(int32_t padKey)
{
    if (padKey == UserProfile::kNoPadKey)
        return 0;
    CUserLocal* user = UserManager::FindLocalUserForController(padKey);
    if (user == nullptr)
        return 0;
    const int32_t online = OnlineGetSignInState();
    const int32_t own = SignInStateOf(user);
    const bool consistent = online != kSignInNone &&
                            (online == own || (online == kSignInLocal && own == kSignInOnline) ||
                             (online == kSignInOnline && own == kSignInLocal));
    if (!consistent)
        return 0;
    if (user->profile != nullptr)
        user->profile->SetSignIn(online, padKey);
    return 1;
}

SignInWatcher::SignInWatcher(CMessageDispatcher* listener) : listener_(listener)
{
    if (listener_ != nullptr)
        listener_->AddHandler(ModeStepMessage::TypeId(), &OnModeStep, this);
}

SignInWatcher::~SignInWatcher()
{
    if (listener_ != nullptr)
        listener_->RemoveHandler(ModeStepMessage::TypeId(), &OnModeStep);
}

void SignInWatcher::OnModeStep(const Delegate* message, void* context)
{
    const auto* m = static_cast<const ModeStepMessage*>(message);
    if (m->target == kChangeTargetBoot && m->step == kBootCheckStep)
        static_cast<SignInWatcher*>(context)->Check();
}

void SignInWatcher::Check()
{
    UserList* locals = UserManager::GetLocalUsers(GetUserSystem());
    list_.Clear();
    for (uint32_t i = 0; locals != nullptr && i < locals->Count(); ++i) {
        CUser* user = (*locals)[i];
        if (user == nullptr)
            continue;
        const int32_t padKey = user->profile != nullptr ? user->profile->PadKey() : UserProfile::kNoPadKey;
        if (SignInTest(padKey) != 0)
            continue;
        SignedOutEntry entry;
        entry.user = user;
        entry.reason = kSignedOutReason;
        entry.flags = 0;
        entry.index = user->index;
        list_.PushBack(entry);
    }
    SendFrameworkEvent(EventSourceSignIn, UsersSignedOutMessage(&list_));
    list_.Clear();
}
