#include "framework/core/pad_monitor.h"

#include "framework/core/alloc_table.h"
#include "framework/core/controllers.h"
#include "framework/core/dialog_text.h"
#include "framework/core/framework_events.h"
#include "framework/core/framework_messages.h"
#include "framework/core/framework_settings.h"
#include "framework/core/user_manager.h"
#include "framework/core/user_system.h"
#include "framework/core/users.h"
#include "engine/core/port_slot.h"
#include "maths/dispatcher.h"
#include "platform/input/input_devices.h"
#include "platform/kernel/base/name_hash.h"

namespace {

using korvex::framework::user::CUserLocal;

constexpr const char* kControllerNumberProperty = "controllerNumber";
constexpr int32_t kPauseOpen = 1;
constexpr uint32_t kPauseNoOptions = 0;
// Under user modes 1 and 2 an active user is warned only while engaged.
constexpr int32_t kFirstEngagedOnlyMode = 1;
constexpr int32_t kLastEngagedOnlyMode = 2;
constexpr uint16_t kWarningsOff = kDebugSwitchDisableControllerDisconnectWarnings | kDebugSwitchControlAllUsersFromOnePad;

PadKindReader g_padKindReader = &biGetPadType;

bool WarningsSwitchedOff()
{
    return (GetFrameworkDebugSettings()->switches & kWarningsOff) != 0;
}

// The pad of the local user's controller A, or -1.
int32_t PadOfUser(CUser* user)
{
    CUserLocal* local = AsLocalUser(user);
    if (local == nullptr || local->controllerA == nullptr)
        return -1;
    return local->controllerA->pad;
}

class MonitorPort : public PadMonitorPort {
public:
    PadMonitor* Create(ControllerSystem*) override { return NewInFrameworkHeap<PadMonitor>(kFrameworkAllocUsers); }
    void Update(PadMonitor* monitor) override
    {
        if (monitor != nullptr)
            monitor->Update();
    }
    void Destroy(PadMonitor* monitor) override { DeleteFromFrameworkHeap(monitor); }
};

MonitorPort g_monitorPort;

// The local users in the user manager's order; an empty list without a user system.
const UserList& LocalUsers()
{
    static const UserList kNone(*GetFrameworkAllocParams(kFrameworkAllocUsers));
    UserList* users = UserManager::GetLocalUsers(GetUserSystem());
    return users != nullptr ? *users : kNone;
}

} // namespace

PadKindReader SetPadKindReader(PadKindReader reader)
{
    const PadKindReader previous = g_padKindReader;
    g_padKindReader = reader != nullptr ? reader : &biGetPadType;
    return previous;
}

PadMonitorPort* InstallPadMonitor()
{
    return SetPadMonitorPort(&g_monitorPort);
}

// ---- PadMonitor -----------------------------------------------------------------------------

PadMonitor::PadMonitor()
{
    for (int32_t pad = 0; pad < kPads; ++pad) {
        states_[kPads + pad] = 0;
        SetPadState(pad, kPadStateNone);
    }
    if (!WarningsSwitchedOff())
        disconnect_ = NewInFrameworkHeap<ControllerDisconnectMonitor>(kFrameworkAllocUsers);
    BroadcastPadStates();
}

PadMonitor::~PadMonitor()
{
    DeleteFromFrameworkHeap(disconnect_);
}

void PadMonitor::Update()
{
    Poll();
    if (disconnect_ != nullptr)
        disconnect_->Update();
}

int32_t PadMonitor::ClassifyKind(int32_t kind, int32_t* value)
{
    int32_t kindClass = 0;
    int32_t classValue = kind;
    if (kind == kKindExtension) {
        kindClass = 2;
        classValue = 0;
    } else if (kind == kKindAbsentPad) {
        kindClass = 1;
        classValue = 0;
    }
    if (value != nullptr)
        *value = classValue;
    return kindClass;
}

bool PadMonitor::Debounce(int32_t value, int32_t pad)
{
    DebounceRecord& record = debounce_[pad];
    if (value != kPadStateStandard) {
        record.waiting = 0;
        return true;
    }
    if (record.waiting == 0) {
        record.waiting = 1;
        record.stopwatch.Start(true);
        return false;
    }
    if (record.stopwatch.GetElapsedSeconds() < kDebounceSeconds)
        return false;
    record.waiting = 0;
    return true;
}

void PadMonitor::Poll()
{
    int32_t old[2 * kPads];
    for (int32_t i = 0; i < 2 * kPads; ++i)
        old[i] = states_[i];

    for (int32_t pad = 0; pad < kPads; ++pad) {
        const int32_t kind = g_padKindReader(pad);
        int32_t value = 0;
        ClassifyKind(kind, &value);
        if (Debounce(value, pad)) {
            states_[pad] = value;
            states_[kPads + pad] = kind;
        }
    }

    uint32_t changes = 0;
    for (int32_t pad = 0; pad < kPads; ++pad) {
        if (states_[pad] != old[pad]) {
            changes |= kPadChanged;
            SetPadState(pad, states_[pad]);
        }
        const int32_t oldKind = old[kPads + pad];
        const int32_t newKind = states_[kPads + pad];
        if (newKind != oldKind &&
            (ClassifyKind(oldKind, nullptr) == 2 || ClassifyKind(newKind, nullptr) == 2)) {
            const int32_t announced = oldKind != 0 ? oldKind : newKind;
            SendFrameworkEvent(EventSource12, ExtensionDeviceMessage(announced, oldKind == 0 ? 1 : 0));
            changes |= kKindChanged;
        }
    }

    AfterPoll(&changes);

    if (disconnect_ == nullptr)
        return;
    if (changes == 0 && disconnect_->WantsEveryPoll() != 1)
        return;
    disconnect_->OnPadStates(states_, old, changes);
    if ((changes & kPadChanged) != 0)
        BroadcastPadStates();
}

void PadMonitor::SetPadState(int32_t pad, int32_t state)
{
    if (pad < 0 || pad >= kPads)
        return;
    states_[pad] = state;
    if (state == kPadStateNone)
        biResetPad(pad);
    SendFrameworkEvent(EventSource12, PadStatusMessage(pad, state));
}

void PadMonitor::BroadcastPadStates()
{
    SendFrameworkEvent(EventSource12, PadStatesMessage(states_));
}

// ---- ControllerDisconnectMonitor ------------------------------------------------------------

ControllerDisconnectMonitor::ControllerDisconnectMonitor()
{
    dispatcher_ = NewInFrameworkHeap<CMessageDispatcher>(kFrameworkAllocUsers, kHandlerCapacity,
                                                         GetFrameworkAllocParams(kFrameworkAllocUsers), int32_t(0));
    if (dispatcher_ == nullptr)
        return;
    AddFrameworkEventListener(EventSource10, dispatcher_, 0);
    AddFrameworkEventListener(EventSource8, dispatcher_, 0);
    dispatcher_->AddHandler(ScreenDialogClosedMessage::TypeId(), &OnDialogClosed, this);
    dispatcher_->AddHandler(UserModeMessage::TypeId(), &OnUserMode, this);
}

ControllerDisconnectMonitor::~ControllerDisconnectMonitor()
{
    if (dispatcher_ != nullptr) {
        RemoveFrameworkEventListener(EventSource10, dispatcher_);
        RemoveFrameworkEventListener(EventSource8, dispatcher_);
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
    if (WarningsSwitchedOff())
        return;
    warningActive_ = 1;
    warnedUser_ = user;
    CUserLocal* local = AsLocalUser(user);
    if (local != nullptr && local->sessionRecord == nullptr)
        SendFrameworkEvent(EventSource14,
                           PauseMenuRequestMessage(kPauseOpen, nullptr, kPauseMenuControllerDisconnected, kPauseNoOptions));
    ShowWarning(user);
}

void ControllerDisconnectMonitor::ShowWarning(CUser* user)
{
    uint8_t* bits = UserFlagsOf(user);
    if (bits == nullptr)
        return;
    SendFrameworkEvent(EventSource8, ScreenDialogRequestMessage(user, kDialogControllerDisconnected,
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
