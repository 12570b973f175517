#include "framework/modes/pause_watcher.h"

#include "framework/base/alloc_table.h"
#include "framework/base/flow_messages.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/screen_dialog.h"
#include "framework/modes/flow_system.h"
#include "framework/modes/flow_systems.h"
#include "framework/modes/mode_systems.h"
#include "framework/online/flow_user_hooks.h"
#include "maths/dispatcher.h"
#include "platform/kernel/log/messages.h"

#include <cstring>

namespace {

using namespace korvex::framework::menu;

constexpr uint32_t kListenerHandlers = 5;
constexpr int32_t kListenerPriority = 1;
constexpr int32_t kListenedSources[] = {EventSourceUsers, EventSourceSuspend, EventSourceOnline};
// Before the first look at a pad.
constexpr int32_t kPadUnseen = -2;

MenuSystem* MainMenus()
{
    const MainMenuSystem* main = MainMenuSystem::Instance();
    return main != nullptr ? main->Menus() : nullptr;
}

int32_t Stage()
{
    return GetFrameworkStage(dynamic_cast<FrameworkFlowSystem*>(GetFrameworkSystem(kSystemFlow)));
}

bool DialogsOrMonitorBusy()
{
    return GetFlowUserHooks().IsGlobalMonitorBusy() || IsScreenDialogBusy();
}

void SetInputMode(int32_t pageId, int32_t mode)
{
    MenuSystem* menus = MainMenus();
    MenuPage* page = menus != nullptr ? menus->FindPageById(uint32_t(pageId)) : nullptr;
    if (page == nullptr)
        return;
    if (uint8_t* field = FindFrameworkField(page->Data(), kPageInputModeKey))
        std::memcpy(field, &mode, sizeof mode);
}

} // namespace

InGamePauseWatcher::InGamePauseWatcher(const int32_t* gameState) : gameState_(gameState)
{
    for (int32_t& seen : seenPad_)
        seen = kPadUnseen;
    listener_ = new CMessageDispatcher(kListenerHandlers, GetFrameworkAllocParams(kFrameworkAllocGameMode),
                                       kListenerPriority);
    for (int32_t source : kListenedSources)
        AddFrameworkEventListener(source, listener_, 0);
    listener_->AddHandler(PauseMenuRequestMessage::TypeId(), &OnInGameMenu, this);
    listener_->AddHandler(InGameMenuLockMessage::TypeId(), &OnLock, this);
    listener_->AddHandler(PlatformOverlayMessage::TypeId(), &OnPlatformOverlay, this);
    listener_->AddHandler(SuspendRecording::TypeId(), &OnSuspendRecording, this);
    listener_->AddHandler(AutoPauseDelayMessage::TypeId(), &OnDelay, this);
    listener_->AddHandler(PauseHoldMessage::TypeId(), &OnHold, this);
    listener_->AddHandler(PauseCloseRightMessage::TypeId(), &OnCloseRight, this);
}

InGamePauseWatcher::~InGamePauseWatcher()
{
    for (int32_t source : kListenedSources)
        RemoveFrameworkEventListener(source, listener_);
    delete listener_;
    listener_ = nullptr;
    ResetStopwatches();
}

bool InGamePauseWatcher::CanChange(bool open, bool forced) const
{
    if ((flags_ & (kFlagRecordingSuspended | kFlagChanging)) != 0)
        return false;
    if (open) {
        const MenuSystem* menus = MainMenus();
        const int32_t state = gameState_ != nullptr ? *gameState_ : 0;
        return (menus == nullptr || !menus->IsBusy()) && Stage() == kFrameworkStageInGame && (state == 1 || state == 2) &&
               (flags_ & kFlagLocked) == 0;
    }
    return forced || !DialogsOrMonitorBusy();
}

void InGamePauseWatcher::Change(bool open, int32_t pageId, CUser* user, uint32_t flags)
{
    if (!CanChange(open, (flags & kChangeForced) != 0) || open == Paused())
        return;
    if (open) {
        SetInputMode(pageId, user != nullptr ? kInputModeUser : kInputModeAnyone);
        SendFrameworkEvent(EventSourceMenuSystems, MoveToPageMessage(pageId, user, 0));
        flags_ |= kFlagPaused | kFlagChanging;
        SendFrameworkEvent(EventSourceMenuSystems, MenuInputFilterMessage(0, 1));
        if ((flags & kChangeKeepOpen) == 0)
            flags_ |= kFlagOwnerMayClose;
        else
            flags_ &= uint8_t(~kFlagOwnerMayClose);
    } else {
        SendFrameworkEvent(EventSourceMenuSystems, CloseMenusRequest(1));
        flags_ = uint8_t((flags_ & ~kFlagPaused) | kFlagChanging);
        SendFrameworkEvent(EventSourceMenuSystems, MenuInputFilterMessage(0, 0));
    }
    SendFrameworkEvent(EventSourceSuspend, PauseStateChanged(Paused() ? 1 : 0));
    ResetStopwatches();
}

void InGamePauseWatcher::Request(bool open, int32_t pageId, CUser* user, uint32_t flags)
{
    held_ = HeldOpen{};
    if (open && (flags & kChangeKeepOpen) != 0 && !CanChange(true, false)) {
        held_ = HeldOpen{true, pageId, user, flags};
        return;
    }
    Change(open, pageId, user, flags);
}

PauseState InGamePauseWatcher::IsPaused() const
{
    if (Paused())
        return PauseState{1, 1};
    const int32_t changing = (flags_ & kFlagChanging) != 0 ? 1 : 0;
    return PauseState{changing, changing};
}

void InGamePauseWatcher::ResetStopwatches()
{
    for (CStopwatch& watch : stopwatches_) {
        watch.Stop();
        watch.startTick = 0;
    }
}

CUser* InGamePauseWatcher::TriggeringUser()
{
    FlowUserHooks& users = GetFlowUserHooks();
    CUser* trigger = nullptr;
    const uint32_t count = users.Count(FlowUserList::kLocal);
    for (uint32_t i = 0; i < count; ++i) {
        CUser* user = users.At(FlowUserList::kLocal, i);
        if (user == nullptr || (users.Flags(user) & kFlowUserActive) == 0)
            continue;
        const int32_t index = users.UserIndex(user);
        if (index < 0 || index >= int32_t(kUsers)) {
            bkMessage("InGamePauseWatcher: user index %d is outside 0 to 3; its pad is not watched\n", int(index));
            continue;
        }
        // A change is the pad state differing from the one seen at the last frame the watcher
        // could act on, so each change counts once.
        const int32_t pad = users.PadConnection(user);
        const bool changed = seenPad_[index] != kPadUnseen && pad != seenPad_[index];
        seenPad_[index] = pad;
        if (trigger != nullptr)
            continue;
        if (delay_ == 0.0f || Paused()) {
            if (changed)
                trigger = user;
            continue;
        }
        CStopwatch& watch = stopwatches_[index];
        if (changed)
            watch.Start(true);
        if (pad != kFlowPadDisconnected) {
            watch.Stop();
            watch.startTick = 0;
        }
        if (watch.IsRunning() && watch.GetElapsedSeconds() >= delay_)
            trigger = user;
    }
    return trigger;
}

void InGamePauseWatcher::Update()
{
    if (held_.waiting && !Paused() && CanChange(true, false)) {
        const HeldOpen held = held_;
        held_ = HeldOpen{};
        Change(true, held.pageId, held.user, held.flags);
    }
    if (!Paused() && CanChange(true, false) && DialogsOrMonitorBusy())
        Change(true, kPauseMenuPage, nullptr, 0);

    if ((flags_ & kFlagChanging) != 0) {
        const MenuSystem* menus = MainMenus();
        if (menus == nullptr || menus->CanNavigate())
            flags_ &= uint8_t(~kFlagChanging);
    }

    const bool paused = Paused();
    if ((paused && !CanChange(false, false)) || (!paused && !CanChange(true, false)) ||
        ((flags_ & kFlagHeld) != 0 && !paused)) {
        ResetStopwatches();
        return;
    }
    if (!paused && GetFlowUserHooks().InputPauseActive()) {
        Change(true, kPauseMenuPage, nullptr, 0);
        return;
    }
    CUser* user = TriggeringUser();
    if (user == nullptr)
        return;
    if (!paused)
        Change(true, kPauseMenuPage, user, 0);
    else if ((flags_ & kFlagOwnerMayClose) != 0)
        Change(false, kPauseMenuPage, user, 0);
}

void InGamePauseWatcher::OnInGameMenu(const Delegate* message, void* context)
{
    const auto* request = static_cast<const PauseMenuRequestMessage*>(message);
    static_cast<InGamePauseWatcher*>(context)->Request(request->open != 0, request->menuCode, request->user,
                                                       request->options);
}

void InGamePauseWatcher::OnLock(const Delegate* message, void* context)
{
    auto* self = static_cast<InGamePauseWatcher*>(context);
    if (static_cast<const InGameMenuLockMessage*>(message)->value == 1)
        self->flags_ |= kFlagLocked;
    else
        self->flags_ &= uint8_t(~kFlagLocked);
}

void InGamePauseWatcher::OnPlatformOverlay(const Delegate* message, void* context)
{
    auto* self = static_cast<InGamePauseWatcher*>(context);
    if (static_cast<const PlatformOverlayMessage*>(message)->value == kPlatformOverlayClosed && !self->Paused() &&
        self->CanChange(true, false))
        self->Change(true, kPauseMenuPage, nullptr, 0);
}

void InGamePauseWatcher::OnSuspendRecording(const Delegate* message, void* context)
{
    auto* self = static_cast<InGamePauseWatcher*>(context);
    if (static_cast<const SuspendRecording*>(message)->flag == 1)
        self->flags_ |= kFlagRecordingSuspended;
    else
        self->flags_ &= uint8_t(~kFlagRecordingSuspended);
}

void InGamePauseWatcher::OnDelay(const Delegate* message, void* context)
{
    static_cast<InGamePauseWatcher*>(context)->delay_ = static_cast<const AutoPauseDelayMessage*>(message)->seconds;
}

void InGamePauseWatcher::OnHold(const Delegate* message, void* context)
{
    auto* self = static_cast<InGamePauseWatcher*>(context);
    if (static_cast<const PauseHoldMessage*>(message)->value == 1)
        self->flags_ |= kFlagHeld;
    else
        self->flags_ &= uint8_t(~kFlagHeld);
}

void InGamePauseWatcher::OnCloseRight(const Delegate* message, void* context)
{
    auto* self = static_cast<InGamePauseWatcher*>(context);
    if (!self->Paused())
        return;
    if (static_cast<const PauseCloseRightMessage*>(message)->value == 0)
        self->flags_ |= kFlagOwnerMayClose;
    else
        self->flags_ &= uint8_t(~kFlagOwnerMayClose);
}
