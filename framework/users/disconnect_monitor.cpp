#include "framework/users/disconnect_monitor.h"

#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/input/controllers.h"
#include "framework/menu/dialog_text.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"

namespace {

using korvex::framework::user::CUserLocal;

constexpr const char* kControllerNumberProperty = "controllerNumber";
constexpr int32_t kPauseOpen = 1;
constexpr uint32_t kPauseNoOptions = 0;
// Under user modes 1 and 2 an active user is warned only while engaged.
constexpr int32_t kFirstEngagedOnlyMode = 1;
constexpr int32_t kLastEngagedOnlyMode = 2;
// The pad of the local user's controller A, or -1.
int32_t PadOfUser(CUser* user)
{
    CUserLocal* local = AsLocalUser(user);
    if (local == nullptr || local->controllerA == nullptr)
        return -1;
    return local->controllerA->pad;
}

// The local users in the user manager's order; an empty list without a user system.
const UserList& LocalUsers()
{
    static const UserList kNone(*GetFrameworkAllocParams(kFrameworkAllocUsers));
    UserList* users = UserManager::GetLocalUsers(GetUserSystem());
    return users != nullptr ? *users : kNone;
}

} // namespace

PadWatcher* MakeControllerDisconnectMonitor()
{
    return NewInFrameworkHeap<ControllerDisconnectMonitor>(kFrameworkAllocUsers);
}

// ---- ControllerDisconnectMonitor ------------------------------------------------------------

ControllerDisconnectMonitor::ControllerDisconnectMonitor()
{
    dispatcher_ = NewInFrameworkHeap<CMessageDispatcher>(kFrameworkAllocUsers, kHandlerCapacity,
                                                         GetFrameworkAllocParams(kFrameworkAllocUsers), int32_t(0));
    if (dispatcher_ == nullptr)
        return;
    AddFrameworkEventListener(EventSourceUsers, dispatcher_, 0);
    AddFrameworkEventListener(EventSourceDialogs, dispatcher_, 0);
    dispatcher_->AddHandler(ScreenDialogClosedMessage::TypeId(), &OnDialogClosed, this);
    dispatcher_->AddHandler(UserModeMessage::TypeId(), &OnUserMode, this);
}

ControllerDisconnectMonitor::~ControllerDisconnectMonitor()
{
    if (dispatcher_ != nullptr) {
        RemoveFrameworkEventListener(EventSourceUsers, dispatcher_);
        RemoveFrameworkEventListener(EventSourceDialogs, dispatcher_);
    }
    DeleteFromFrameworkHeap(dispatcher_);
    flags_ = 0;
}

void ControllerDisconnectMonitor::Update()
{
    CheckAll();
}

uint8_t ControllerDisconnectMonitor::UserFlags(int32_t index) const
{
    return index >= 0 && index < kUserSlots ? userFlags_[index] : 0;
}

uint8_t* ControllerDisconnectMonitor::UserFlagsOf(CUser* user)
{
    CUserLocal* local = AsLocalUser(user);
    if (local == nullptr)
        return nullptr;
    const int32_t index = local->index;
    return index >= 0 && index < kUserSlots ? &userFlags_[index] : nullptr;
}

void ControllerDisconnectMonitor::OnPadStates(const int32_t* states, const int32_t* old, uint32_t)
{
    const UserList& locals = LocalUsers();
    for (uint32_t i = 0; i < locals.Count(); ++i) {
        CUser* user = locals[i];
        const int32_t pad = PadOfUser(user);
        if (pad < 0 || pad >= PadMonitor::kPads)
            continue;
        if (states[pad] != old[pad])
            OnUserPadChange(user, states[pad], old[pad]);
    }
}

void ControllerDisconnectMonitor::OnUserPadChange(CUser* user, int32_t state, int32_t)
{
    uint8_t* bits = UserFlagsOf(user);
    if (bits == nullptr)
        return;
    if (state != kPadStateNone) {
        *bits &= uint8_t(~kUserPadLost);
        return;
    }
    *bits |= kUserPadLost;
    // The warning on screen stays counted for its user until its dialog closes.
    if (!(warningActive_ != 0 && warnedUser_ == user))
        *bits &= uint8_t(~kUserWarned);
    if ((*bits & kUserWarned) != 0)
        return;
    if (IsWarningAllowed() && CanWarnFor(user))
        Warn(user);
}

void ControllerDisconnectMonitor::CheckAll()
{
    if (!IsWarningAllowed())
        return;
    const UserList& locals = LocalUsers();
    for (uint32_t i = 0; i < locals.Count(); ++i) {
        CUser* user = locals[i];
        uint8_t* bits = UserFlagsOf(user);
        if (bits == nullptr || (*bits & kUserPadLost) == 0 || (*bits & kUserWarned) != 0)
            continue;
        if (CanWarnFor(user)) {
            Warn(user);
            return;
        }
    }
}

bool ControllerDisconnectMonitor::IsWarningAllowed() const
{
    if (warningActive_ != 0)
        return false;
    UserSystem* users = GetUserSystem();
    return users != nullptr && users->IsReady() != 0;
}

bool ControllerDisconnectMonitor::CanWarnFor(CUser* user) const
{
    CUserLocal* local = AsLocalUser(user);
    if (local == nullptr)
        return false;
    const bool engaged = local->HasFlag(CUser::kFlagEngaged);
    if (local->HasFlag(CUser::kFlagActive))
        return (flags_ & kUserModeWatched) == 0 || engaged;
    return engaged;
}

void ControllerDisconnectMonitor::Warn(CUser* user)
{
    if (DisconnectWarningsSwitchedOff())
        return;
    warningActive_ = 1;
    warnedUser_ = user;
    CUserLocal* local = AsLocalUser(user);
    if (local != nullptr && local->sessionRecord == nullptr)
        SendFrameworkEvent(EventSourceSuspend,
                           PauseMenuRequestMessage(kPauseOpen, nullptr, kPauseMenuControllerDisconnected, kPauseNoOptions));
    ShowWarning(user);
}

void ControllerDisconnectMonitor::ShowWarning(CUser* user)
{
    uint8_t* bits = UserFlagsOf(user);
    if (bits == nullptr)
        return;
    SendFrameworkEvent(EventSourceDialogs, ScreenDialogRequestMessage(user, kDialogControllerDisconnected,
                                                                &ControllerNumberText, user, this, 0));
    *bits |= kUserWarned;
}

void ControllerDisconnectMonitor::ClearWarned(CUser* user)
{
    uint8_t* bits = UserFlagsOf(user);
    if (bits != nullptr)
        *bits &= uint8_t(~kUserWarned);
}

void ControllerDisconnectMonitor::OnDialogClosed(const Delegate* message, void* context)
{
    const auto* closed = static_cast<const ScreenDialogClosedMessage*>(message);
    auto* self = static_cast<ControllerDisconnectMonitor*>(context);
    if (closed->sender != self || self->warningActive_ == 0)
        return;
    self->warningActive_ = 0;
    self->warnedUser_ = nullptr;
    self->ClearWarned(closed->user);
    self->CheckAll();
}

void ControllerDisconnectMonitor::OnUserMode(const Delegate* message, void* context)
{
    const int32_t mode = static_cast<const UserModeMessage*>(message)->mode;
    auto* self = static_cast<ControllerDisconnectMonitor*>(context);
    if (mode >= kFirstEngagedOnlyMode && mode <= kLastEngagedOnlyMode)
        self->flags_ |= kUserModeWatched;
    else
        self->flags_ &= uint8_t(~kUserModeWatched);
}

uint32_t ControllerNumberText(char16_t* out, uint32_t capacity, uint32_t property, const char16_t* textTemplate,
                              void* textUser)
{
    static const uint32_t propertyHash = HashName(kControllerNumberProperty);
    if (out == nullptr || capacity == 0)
        return 0;
    out[0] = 0;
    // The text user is the user the warning was raised for.
    CUserLocal* local = AsLocalUser(static_cast<CUser*>(textUser));
    if (property != propertyHash || local == nullptr || local->controllerA == nullptr)
        return 0;
    const int32_t capped = capacity > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(capacity);
    return uint32_t(FormatDialogText(out, capped, textTemplate, local->controllerA->pad + 1, nullptr));
}
