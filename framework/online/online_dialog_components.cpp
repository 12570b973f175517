#include "framework/online/online_dialog_components.h"

#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/base/game_flow_requests.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/screen_dialog.h"
#include "framework/online/flow_user_hooks.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/online/online_messages.h"
#include "maths/dispatcher.h"

#include <iterator>

namespace {

constexpr int32_t kNoticeSources[] = {EventSourceUsers, EventSourceDialogs, EventSourceOnline, EventSourceSpare};
constexpr int32_t kStartSources[] = {EventSourceMenuPages, EventSourceModeChanges, EventSourceTransitions};

CMessageDispatcher* MakeListener(uint32_t handlers, int32_t priority, const int32_t* sources, size_t count)
{
    auto* listener = new CMessageDispatcher(handlers, GetFrameworkAllocParams(kFrameworkAllocOnline), priority);
    for (size_t i = 0; i < count; ++i)
        AddFrameworkEventListener(sources[i], listener, priority);
    return listener;
}

void EndListener(CMessageDispatcher*& listener, const int32_t* sources, size_t count)
{
    if (listener == nullptr)
        return;
    for (size_t i = 0; i < count; ++i)
        RemoveFrameworkEventListener(sources[i], listener);
    delete listener;
    listener = nullptr;
}

} // namespace

// ---- Session record utilities ----

bool OnlinePlayerEntry::MaskBit(const OnlineStateBlock* record, int mask) const
{
    if (record == nullptr || player == nullptr || player->id < 0 || player->id >= 32)
        return false;
    return (record->playerMasks[mask] >> uint32_t(player->id) & 1u) != 0;
}

// ---- Notice component ----

OnlineNoticeComponent::OnlineNoticeComponent()
{
    listener_ = MakeListener(kHandlers, kListenerPriority, kNoticeSources, std::size(kNoticeSources));
    listener_->AddHandler(korvex::framework::menu::ConfirmationAnsweredNotice::TypeId(), &OnConfirmationAnswered,
                          this);
    listener_->AddHandler(BlockSaving::TypeId(), &OnBlockSaving, this);
    GetOnlineLayerPort().SetNoticeHandling(true);
}

OnlineNoticeComponent::~OnlineNoticeComponent()
{
    EndListener(listener_, kNoticeSources, std::size(kNoticeSources));
}

void OnlineNoticeComponent::OnConfirmationAnswered(const Delegate* message, void* context)
{
    auto* self = static_cast<OnlineNoticeComponent*>(context);
    const auto* answered = static_cast<const korvex::framework::menu::ConfirmationAnsweredNotice*>(message);
    if ((self->flags_ & kFlagConfirming) == 0 || answered->key != self->shownConfirmation_)
        return;
    // Answer 0 is the confirming button: the player leaves at the next update.
    if (answered->answer == 0)
        self->SetFlags(kFlagNoticePending | kFlagChoseLeave);
    else
        self->ClearFlags(kFlagChoseLeave);
    self->ClearFlags(kFlagConfirming);
    self->shownConfirmation_ = 0;
}

void OnlineNoticeComponent::OnBlockSaving(const Delegate* message, void* context)
{
    auto* self = static_cast<OnlineNoticeComponent*>(context);
    if (static_cast<const BlockSaving*>(message)->block == 1)
        self->SetFlags(kFlagProfilesChanging);
    else
        self->ClearFlags(kFlagProfilesChanging);
}

void OnlineNoticeComponent::Update()
{
    if ((flags_ & kFlagNoticePending) != 0)
        ShowPendingNotice();
    else if ((flags_ & kFlagLeaveNow) != 0)
        LeaveOnlinePlay();
}

void OnlineNoticeComponent::ShowPendingNotice()
{
    FlowUserHooks& hooks = GetFlowUserHooks();
    if (!hooks.IsFlowReady() || !hooks.AreUsersReady())
        return;
    CUser* user = hooks.LocalUserForController(controller_);
    if (user == nullptr)
        return;
    if ((flags_ & (kFlagErrorPending | kFlagProfilesChanging)) != 0) {
        int32_t dialog = 0;
        if ((flags_ & kFlagProfilesChanging) != 0)
            dialog = kDialogProfilesChanging;
        else if ((flags_ & kFlagError1) != 0)
            dialog = kDialogError1;
        else if ((flags_ & kFlagError2) != 0)
            dialog = kDialogError2;
        else if ((flags_ & kFlagError3) != 0)
            dialog = kDialogError3;
        if (dialog != 0)
            SendFrameworkEvent(EventSourceDialogs,
                               ScreenDialogRequestMessage(user, dialog, nullptr, nullptr, nullptr, 0));
        ClearFlags(kErrorBits);
    } else if (hooks.Stage() != kFrameworkStageInGame || (flags_ & kFlagChoseLeave) != 0) {
        SetFlags(kFlagLeave | kFlagLeaveNow);
    } else {
        shownConfirmation_ = (flags_ & kFlagAlternative) != 0 ? kConfirmLeaveAlternative : kConfirmLeave;
        SendFrameworkEvent(EventSourceDialogs,
                           korvex::framework::menu::ShowConfirmationRequest(user, shownConfirmation_, 0));
        SetFlags(kFlagConfirming);
    }
    ClearFlags(kFlagNoticePending);
}

void OnlineNoticeComponent::LeaveOnlinePlay()
{
    FlowUserHooks& hooks = GetFlowUserHooks();
    const int32_t stage = hooks.Stage();
    if (stage == kFrameworkStageFrontEnd) {
        if (!hooks.FrontEndCanReturn())
            return;
        const MainMenuSystem* mainMenus = MainMenuSystem::Instance();
        const MenuSystem* menus = mainMenus != nullptr ? mainMenus->Menus() : nullptr;
        if ((flags_ & kFlagClosingMenus) == 0) {
            if (menus == nullptr || !menus->IsStopped())
                SendFrameworkEvent(EventSourceMenuSystems, korvex::framework::menu::CloseMenusRequest(1));
            SetFlags(kFlagClosingMenus);
        } else if (menus == nullptr || !menus->IsBusy()) {
            // The leave is done here too: left set, it would close the menus again each time
            // the front end opens them.
            ClearFlags(kFlagLeave | kFlagLeaveNow | kFlagClosingMenus);
        }
        return;
    }
    if (stage == kFrameworkStageInGame || stage == kFrameworkStageInTransition) {
        if (!hooks.GameCanLeave(stage == kFrameworkStageInTransition))
            return;
        SendFrameworkEvent(EventSourceSuspend, ExitGameMessage(0));
        ClearFlags(kFlagLeaveNow);
    }
}

// ---- Start listener ----

OnlineStartListener::OnlineStartListener()
{
    listener_ = MakeListener(5, 0, kStartSources, std::size(kStartSources));
    listener_->AddHandler(GameStartingNotice::TypeId(), &OnGameStarting, this);
    listener_->AddHandler(TransitionCoveredMessage::TypeId(), &OnCovered, this);
    listener_->AddHandler(ModeChangeFinishedMessage::TypeId(), &OnModeChangeFinished, this);
    listener_->AddHandler(TransitionIdleMessage::TypeId(), &OnTransitionIdle, this);
}

OnlineStartListener::~OnlineStartListener()
{
    EndListener(listener_, kStartSources, std::size(kStartSources));
}

void OnlineStartListener::OnGameStarting(const Delegate*, void* context)
{
    if (IsOnlineSessionActive())
        static_cast<OnlineStartListener*>(context)->flags_ |= kFlagStarting;
}

void OnlineStartListener::OnCovered(const Delegate*, void* context)
{
    auto* self = static_cast<OnlineStartListener*>(context);
    if ((self->flags_ & kFlagStarting) != 0)
        self->flags_ |= kFlagLoading;
}

void OnlineStartListener::OnModeChangeFinished(const Delegate*, void* context)
{
    auto* self = static_cast<OnlineStartListener*>(context);
    if ((self->flags_ & kFlagStarting) == 0)
        return;
    self->flags_ = uint8_t((self->flags_ & ~(kFlagStarting | kFlagLoading)) | kFlagWaitingForPeers);
    GetOnlineLayerPort().MarkPeerLoaded();
}

void OnlineStartListener::OnTransitionIdle(const Delegate*, void* context)
{
    auto* self = static_cast<OnlineStartListener*>(context);
    // A transition that does not wait for the load (a quick one, or any on a slow machine)
    // reveals before the game's change ends. The start is kept then: forgetting it would leave
    // this peer unloaded for good, and every peer's game held with it.
    if ((self->flags_ & kFlagLoading) != 0) {
        self->flags_ &= uint8_t(~kFlagWaitingForPeers);
        return;
    }
    self->flags_ &= uint8_t(~(kFlagStarting | kFlagWaitingForPeers));
}

void OnlineStartListener::Update()
{
    if ((flags_ & kFlagWaitingForPeers) == 0 || GetOnlineLayerPort().IsPeerLoading())
        return;
    flags_ &= uint8_t(~kFlagWaitingForPeers);
    SendFrameworkEvent(EventSourceTransitions, TransitionExitMessage());
}

// ---- Request relay and picture cache ----

OnlineRequestRelay::OnlineRequestRelay()
{
    constexpr int32_t sources[] = {EventSourceSignIn};
    listener_ = MakeListener(kHandlers, 0, sources, 1);
    listener_->AddHandler(UserPictureRequestMessage::TypeId(), &OnPictureRequest, this);
    listener_->AddHandler(LeaderboardRequestNotice::TypeId(), &OnLeaderboardRequest, this);
}

OnlineRequestRelay::~OnlineRequestRelay()
{
    constexpr int32_t sources[] = {EventSourceSignIn};
    EndListener(listener_, sources, 1);
}

void OnlineRequestRelay::OnPictureRequest(const Delegate* message, void* context)
{
    const auto* request = static_cast<const UserPictureRequestMessage*>(message);
    static_cast<OnlineRequestRelay*>(context)->RequestPicture(request->cache, request->index, request->serial);
}

void OnlineRequestRelay::OnLeaderboardRequest(const Delegate*, void* context)
{
    static_cast<OnlineRequestRelay*>(context)->LeaderboardRequest();
}

bdTexture* UserPictureCache::Picture(int32_t index, uint32_t sessionSerial, bdTexture* fallback)
{
    if (!InRange(index))
        return fallback;
    if (sessionSerial != serial_) {
        Reset();
        serial_ = sessionSerial;
    }
    Entry& entry = entries_[index];
    if (entry.valid)
        return entry.picture;
    if (!entry.requested) {
        entry.requested = true;
        SendFrameworkEvent(EventSourceSignIn, UserPictureRequestMessage(this, index, sessionSerial));
    }
    // A relay may have answered at once.
    return entry.valid ? entry.picture : fallback;
}

void UserPictureCache::Store(int32_t index, bdTexture* picture, uint32_t sessionSerial)
{
    if (!InRange(index) || sessionSerial != serial_)
        return;
    entries_[index] = {picture, true, false};
}

void UserPictureCache::Reset()
{
    for (Entry& entry : entries_)
        entry = {};
}
