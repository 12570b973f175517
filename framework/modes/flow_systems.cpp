#include "framework/modes/flow_systems.h"

#include "engine/core/mode.h"
#include "engine/designer/entity_class.h"
#include "engine/world/sector.h"
#include "framework/base/alloc_table.h"
#include "framework/base/flow_messages.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_mode.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_settings.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/modes/flow_system.h"
#include "framework/modes/framework_modes.h"
#include "framework/modes/mode_change_system.h"
#include "framework/modes/mode_systems.h"
#include "framework/modes/pause_watcher.h"
#include "framework/online/flow_user_hooks.h"
#include "framework/online/online_dialog_components.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/online/online_system.h"
#include "framework/transitions/transition.h"
#include "framework/transitions/transition_system.h"
#include "maths/dispatcher.h"
#include "platform/kernel/log/messages.h"

namespace {

using namespace korvex::framework::menu;

int32_t g_returnPage = kReturnPageStart;
CUser* g_returnUser = nullptr;

constexpr uint32_t kListenerHandlers = 12;
constexpr int32_t kRequestPriority = 2;
constexpr int32_t kNoticePriority = 1;
// The user filter a game start asks for: the engaged users.
constexpr int32_t kGameStartUserMode = 7;

constexpr int32_t kFrontEndRequestSources[] = {EventSourceMenuPages};
constexpr int32_t kFrontEndNoticeSources[] = {EventSourceMenuPages, EventSourceSpare,  EventSourceUsers,
                                              EventSourceFlow,      EventSourceDialogs, EventSourceTransitions};
constexpr int32_t kGameRequestSources[] = {EventSourceSuspend};
constexpr int32_t kGameNoticeSources[] = {EventSourceUsers, EventSourceFlow, EventSourceTransitions};

// The channels a demo game's press of which leaves it.
constexpr int32_t kDemoExitChannels[] = {0, 4, 5, 6, 7};

template <size_t N>
CMessageDispatcher* MakeListener(int32_t allocId, int32_t priority, const int32_t (&sources)[N])
{
    auto* listener = new CMessageDispatcher(kListenerHandlers, GetFrameworkAllocParams(allocId), priority);
    for (int32_t source : sources)
        AddFrameworkEventListener(source, listener, 0);
    return listener;
}

template <size_t N>
void DropListener(CMessageDispatcher*& listener, const int32_t (&sources)[N])
{
    if (listener == nullptr)
        return;
    for (int32_t source : sources)
        RemoveFrameworkEventListener(source, listener);
    delete listener;
    listener = nullptr;
}

// A target of the mode's settings (the main sector's record), else the class default.
int32_t ReadTarget(FrameworkSectorList* sectors, CQSector* mainSector, uint32_t key, int32_t fallback)
{
    CQEntityClass* record = sectors != nullptr && sectors->settings != nullptr ? sectors->settings
                            : mainSector != nullptr                           ? mainSector->entityInstance
                                                                              : nullptr;
    return FrameworkFieldOr<int32_t>(record, key, fallback);
}

ModeChangeSystem* ModeChanges()
{
    return dynamic_cast<ModeChangeSystem*>(GetFrameworkSystem(kSystemModeChange));
}

void RequestModeChange(int32_t target, int32_t transitionKind)
{
    if (ModeChangeSystem* changes = ModeChanges())
        changes->RequestChange(target, transitionKind);
    else
        bkMessage("Flow: there is no mode-change system; the change to %d is not made\n", int(target));
}

int32_t Stage()
{
    return GetFrameworkStage(dynamic_cast<FrameworkFlowSystem*>(GetFrameworkSystem(kSystemFlow)));
}

bool TransitionRunning()
{
    const TransitionSystem* transitions = GetTransitionSystem();
    return transitions != nullptr && transitions->Current() != nullptr;
}

// Whether a flow system made now is still to hear the reveal that shows it. A quick transition,
// or any on a slow machine, may start its last reveal (and post its idle notice) before the
// change under it has made the new flow system; waiting for that notice would leave the game or
// the front end never shown.
bool RevealStillToCome()
{
    const TransitionSystem* transitions = GetTransitionSystem();
    if (transitions == nullptr || transitions->Current() == nullptr)
        return false;
    return transitions->Current()->state != korvex::framework::transition::CTransition::kStateFinishing || transitions->QueuedCount() != 0;
}

uint32_t ActiveUserCount()
{
    return GetFlowUserHooks().Count(FlowUserList::kActive);
}

CUser* Valid(CUser* user)
{
    return user != nullptr ? GetFlowUserHooks().ValidOrNull(user) : nullptr;
}

void CancelFlowDialogs()
{
    SendFrameworkEvent(EventSourceDialogs, CancelScreenDialogMessage(kFlowDialogCancelPriority));
}

void ClosePauseMenu()
{
    SendFrameworkEvent(EventSourceSuspend, PauseMenuRequestMessage(0, nullptr, kPauseMenuPage, kPauseMenuCloseOptions));
}

void SetModeFlag(CQMode* mode, bool on)
{
    if (mode != nullptr)
        mode->modeFlags = on ? (mode->modeFlags | kModeFlagGameIdle) : (mode->modeFlags & ~kModeFlagGameIdle);
}

} // namespace

int32_t& FlowReturnPage()
{
    return g_returnPage;
}

CUser*& FlowReturnUser()
{
    return g_returnUser;
}

bool TransitionSystemHolds()
{
    const TransitionSystem* transitions = GetTransitionSystem();
    if (transitions != nullptr && transitions->Current() != nullptr && transitions->QueuedCount() != 0)
        return true;
    const ModeChangeSystem* changes = ModeChanges();
    return changes != nullptr && (changes->ChangeFlags() & ModeChangeSystem::kChangeHeld) != 0;
}

// ---- Front-end flow ----

FrontEndFlowSystem::FrontEndFlowSystem(FrameworkMode* owner) : FrameworkSystem(owner) {}

FrontEndFlowSystem::~FrontEndFlowSystem()
{
    DropListener(requests_, kFrontEndRequestSources);
    DropListener(notices_, kFrontEndNoticeSources);
}

void FrontEndFlowSystem::Initialise(CQSector* mainSector, FrameworkSectorList* sectorList)
{
    FrameworkSystem::Initialise(mainSector, sectorList);
    singleTarget_ = ReadTarget(sectorList, mainSector, kSingleGameTargetKey, singleTarget_);
    multiTarget_ = ReadTarget(sectorList, mainSector, kMultiGameTargetKey, multiTarget_);
    onlineTarget_ = ReadTarget(sectorList, mainSector, kOnlineGameTargetKey, onlineTarget_);
    if (requests_ == nullptr) {
        requests_ = MakeListener(kFrameworkAllocFrontEndMode, kRequestPriority, kFrontEndRequestSources);
        requests_->AddHandler(StartGameRequest::TypeId(), &OnStartRequest, this);
        requests_->AddHandler(ExitToSystemRequest::TypeId(), &OnExitRequest, this);
        requests_->AddHandler(StartGameNotice::TypeId(), &OnStartNotice, this);
        requests_->AddHandler(ExitToSystemConfirmed::TypeId(), &OnExitConfirmed, this);
        requests_->AddHandler(RequireSignInChecks::TypeId(), &OnSignInChecks, this);
        requests_->AddHandler(ReopenMainMenus::TypeId(), &OnReopenMenus, this);
    }
    if (notices_ == nullptr) {
        notices_ = MakeListener(kFrameworkAllocFrontEndMode, kNoticePriority, kFrontEndNoticeSources);
        notices_->AddHandler(ConfirmationAnsweredNotice::TypeId(), &OnAnswered, this);
        notices_->AddHandler(TransitionStartingMessage::TypeId(), &OnTransitionStarting, this);
        notices_->AddHandler(TransitionEndedMessage::TypeId(), &OnTransitionEnded, this);
        notices_->AddHandler(TransitionIdleMessage::TypeId(), &OnTransitionIdle, this);
        notices_->AddHandler(ResetToStartNotice::TypeId(), &OnResetToStart, this);
    }
    // Made under a transition, the front end is shown when the transition reveals it;
    // without one, or once the reveal has begun, it is shown now.
    if (!RevealStillToCome())
        Shown();
}

void FrontEndFlowSystem::SetState(int32_t state)
{
    state_ = state;
}

void FrontEndFlowSystem::AddPending(int32_t key)
{
    if (pendingCount_ < kMaxConfirmations)
        pending_[pendingCount_++] = key;
}

void FrontEndFlowSystem::ClearPending()
{
    for (int32_t& key : pending_)
        key = 0;
    pendingCount_ = 0;
    cursor_ = 0;
    flags_ &= uint8_t(~(kFlagWaitStart | kFlagWaitExit));
    waitingUser_ = nullptr;
}

void FrontEndFlowSystem::CollectConfirmations(CUser* user)
{
    if ((flags_ & kFlagSignInChecks) == 0)
        return;
    const FrameworkDebugSettings* debug = GetFrameworkDebugSettings();
    if (debug != nullptr && (debug->switches & kDebugSwitchDisableSignInRequests) != 0)
        return;
    FlowUserHooks& users = GetFlowUserHooks();
    const uint32_t active = users.Count(FlowUserList::kActive);
    if (active > 1) {
        bool someoneOut = false;
        for (uint32_t i = 0; i < active; ++i)
            if (!users.IsSignedIn(users.At(FlowUserList::kActive, i)))
                someoneOut = true;
        if (someoneOut)
            AddPending(kConfirmSignInAll);
    } else if (!users.IsSignedIn(user)) {
        AddPending(kConfirmSignIn);
    }
    if (!AreLeaderboardsEnabled())
        return;
    if (active > 1) {
        bool someoneLacks = false;
        for (uint32_t i = 0; i < active; ++i)
            if (users.CheckPrivilege(users.At(FlowUserList::kActive, i), 5, 0) != 0)
                someoneLacks = true;
        if (someoneLacks)
            AddPending(kConfirmPrivilegeAll);
    } else if (users.CheckPrivilege(user, 5, 0) != 0) {
        AddPending(kConfirmPrivilege);
    }
}

void FrontEndFlowSystem::Start(CUser* user)
{
    if (IsOnlineSessionActive())
        GetOnlineLayerPort().StartOnlineGame();
    else
        SendFrameworkEvent(EventSourceMenuPages, StartGameNotice(user));
}

void FrontEndFlowSystem::OnStartRequest(const Delegate* message, void* context)
{
    auto* self = static_cast<FrontEndFlowSystem*>(context);
    const auto* request = static_cast<const StartGameRequest*>(message);
    CUser* user = Valid(request->user);
    if (user == nullptr) {
        SendFrameworkEvent(EventSourceMenuPages, StartGameRejected());
        return;
    }
    self->ClearPending();
    self->CollectConfirmations(user);
    if (self->pendingCount_ == 0) {
        self->Start(user);
        return;
    }
    self->cursor_ = 0;
    self->waitingUser_ = user;
    self->flags_ |= kFlagWaitStart;
    SendFrameworkEvent(EventSourceDialogs, ShowConfirmationRequest(user, self->pending_[0], 0));
}

void FrontEndFlowSystem::OnExitRequest(const Delegate* message, void* context)
{
    auto* self = static_cast<FrontEndFlowSystem*>(context);
    const auto* request = static_cast<const ExitToSystemRequest*>(message);
    self->ClearPending();
    self->AddPending(kConfirmExit);
    self->cursor_ = 0;
    self->exitKind_ = request->kind;
    self->waitingUser_ = request->user;
    self->flags_ |= kFlagWaitExit;
    SendFrameworkEvent(EventSourceDialogs, ShowConfirmationRequest(request->user, kConfirmExit, 0));
}

void FrontEndFlowSystem::OnAnswered(const Delegate* message, void* context)
{
    auto* self = static_cast<FrontEndFlowSystem*>(context);
    if ((self->flags_ & (kFlagWaitStart | kFlagWaitExit)) == 0)
        return;
    const auto* answer = static_cast<const ConfirmationAnsweredNotice*>(message);
    if (answer->answer != 0) {
        self->ClearPending();
        SendFrameworkEvent(EventSourceMenuPages, StartGameRejected());
        return;
    }
    ++self->cursor_;
    if (self->cursor_ < self->pendingCount_) {
        SendFrameworkEvent(EventSourceDialogs,
                           ShowConfirmationRequest(self->waitingUser_, self->pending_[self->cursor_], 0));
        return;
    }
    const bool start = (self->flags_ & kFlagWaitStart) != 0;
    CUser* user = self->waitingUser_;
    const int32_t kind = self->exitKind_;
    self->ClearPending();
    if (start)
        self->Start(user);
    else
        SendFrameworkEvent(EventSourceMenuPages, ExitToSystemConfirmed(kind));
}

void FrontEndFlowSystem::OnStartNotice(const Delegate* message, void* context)
{
    static_cast<FrontEndFlowSystem*>(context)->StartNotice(static_cast<const StartGameNotice*>(message)->user);
}

void FrontEndFlowSystem::StartNotice(CUser* requested)
{
    CUser* user = Valid(requested);
    if (user == nullptr)
        return;
    SetState(kStateStarting);
    flags_ |= kFlagLeaving;
    SendFrameworkEvent(EventSourceMenuPages, GameStartingNotice(user));
    SendFrameworkEvent(EventSourceMenuSystems, CloseMenusRequest(1));
    // The game keeps the engaged users (filter mode 7). A start that no lobby led up to, such
    // as a solo level from the level selection, has engaged nobody: the starter is engaged, or
    // the filter would select no one and lock the framework out as the game begins.
    FlowUserHooks& users = GetFlowUserHooks();
    if (ActiveUserCount() == 0 && !users.IsOnlineUser(user))
        users.PostUserActive(user, 1);
    users.PostGameStartFilter(user, kGameStartUserMode);
    CancelFlowDialogs();
    int32_t target = singleTarget_;
    if (IsOnlineSessionActive())
        target = onlineTarget_;
    else if (ActiveUserCount() > 1)
        target = multiTarget_;
    RequestModeChange(kChangeTargetGame, target);
}

void FrontEndFlowSystem::OnExitConfirmed(const Delegate* message, void* context)
{
    auto* self = static_cast<FrontEndFlowSystem*>(context);
    const auto* confirmed = static_cast<const ExitToSystemConfirmed*>(message);
    SendFrameworkEvent(EventSourceFlow, ExitRequest(0, confirmed->kind, 0, 0, 0));
    self->flags_ |= kFlagLeaving;
}

void FrontEndFlowSystem::OnTransitionStarting(const Delegate*, void* context)
{
    static_cast<FrontEndFlowSystem*>(context)->SetState(kStateTransition);
}

void FrontEndFlowSystem::OnTransitionEnded(const Delegate*, void* context)
{
    auto* self = static_cast<FrontEndFlowSystem*>(context);
    if (self->state_ == kStateStarting)
        self->SetState(kStateIdle);
}

void FrontEndFlowSystem::OnTransitionIdle(const Delegate*, void* context)
{
    auto* self = static_cast<FrontEndFlowSystem*>(context);
    // The reveal of a change out of the front end is not the front end being shown.
    if ((self->flags_ & kFlagLeaving) != 0)
        return;
    self->Shown();
}

void FrontEndFlowSystem::Shown()
{
    if (TransitionSystemHolds())
        return;
    SendFrameworkEvent(EventSourceFlow, FrameworkStageMessage(kFrameworkStageFrontEnd));
    SetState(kStateShown);
    SendFrameworkEvent(EventSourceMenuPages, FrontEndStateChanged(kStateShown));
    GetFlowUserHooks().PostFrontEndFilter();
    // The front end is back: the notice component's leave of the front end is over.
    if (auto* online = dynamic_cast<OnlineSystem*>(GetFrameworkSystem(kSystemOnline)))
        if (OnlineNoticeComponent* notices = online->NoticeComponent())
            notices->ClearFlags(OnlineNoticeComponent::kFlagLeave);
    int32_t page = kReturnPageStart;
    CUser* user = nullptr;
    CUser* onlineUser = nullptr;
    const int32_t onlinePage = IsOnlineSessionActive() ? GetOnlineLayerPort().ReturnPage(&onlineUser) : 0;
    if (onlinePage != 0) {
        page = onlinePage;
        user = Valid(onlineUser);
    } else if (rememberedPage_ != 0) {
        page = rememberedPage_;
    } else if (g_returnPage != 0) {
        page = g_returnPage;
        user = Valid(g_returnUser);
        g_returnPage = kReturnPageStart;
    }
    SendFrameworkEvent(EventSourceMenuSystems, MoveToPageMessage(page, user, 0));
    rememberedPage_ = 0;
}

void FrontEndFlowSystem::OnResetToStart(const Delegate*, void* context)
{
    auto* self = static_cast<FrontEndFlowSystem*>(context);
    if (Stage() == kFrameworkStageFrontEnd)
        SendFrameworkEvent(EventSourceMenuSystems, MenuResetMessage(kReturnPageStart));
    else
        self->rememberedPage_ = kReturnPageStart;
}

void FrontEndFlowSystem::OnSignInChecks(const Delegate* message, void* context)
{
    auto* self = static_cast<FrontEndFlowSystem*>(context);
    if (static_cast<const RequireSignInChecks*>(message)->flag != 0)
        self->flags_ |= kFlagSignInChecks;
    else
        self->flags_ &= uint8_t(~kFlagSignInChecks);
}

void FrontEndFlowSystem::OnReopenMenus(const Delegate*, void*)
{
    const MainMenuSystem* mainMenus = MainMenuSystem::Instance();
    if (mainMenus != nullptr && mainMenus->Menus() != nullptr && mainMenus->Menus()->IsStopped())
        SendFrameworkEvent(EventSourceMenuSystems, MoveToPageMessage(kReturnPageSingle, nullptr, 0));
}

// ---- Demo watcher ----

void DemoWatcher::Start()
{
    if (running_)
        return;
    running_ = true;
    SendFrameworkEvent(EventSourceSuspend, SuspendRecording(1));
}

void DemoWatcher::Stop()
{
    if (!running_)
        return;
    running_ = false;
    SendFrameworkEvent(EventSourceSuspend, SuspendRecording(0));
}

void DemoWatcher::Update()
{
    if (!running_)
        return;
    FlowUserHooks& users = GetFlowUserHooks();
    const uint32_t count = users.Count(FlowUserList::kLocal);
    for (uint32_t i = 0; i < count; ++i) {
        CUser* user = users.At(FlowUserList::kLocal, i);
        for (int32_t channel : kDemoExitChannels)
            if (users.ChannelPressed(user, channel)) {
                SendFrameworkEvent(EventSourceSuspend, ExitGameMessage(0));
                return;
            }
    }
}

// ---- Game flow ----

GameFlowSystem::GameFlowSystem(FrameworkMode* owner) : FrameworkSystem(owner)
{
    pauseWatcher_ = new InGamePauseWatcher(&state_);
}

GameFlowSystem::~GameFlowSystem()
{
    DropListener(requests_, kGameRequestSources);
    DropListener(notices_, kGameNoticeSources);
    if (demo_ != nullptr) {
        demo_->Stop();
        delete demo_;
        demo_ = nullptr;
    }
    delete pauseWatcher_;
    pauseWatcher_ = nullptr;
}

void GameFlowSystem::Initialise(CQSector* mainSector, FrameworkSectorList* sectorList)
{
    FrameworkSystem::Initialise(mainSector, sectorList);
    quitTarget_ = ReadTarget(sectorList, mainSector, kQuitTargetKey, quitTarget_);
    nextLevelTarget_ = ReadTarget(sectorList, mainSector, kNextLevelTargetKey, nextLevelTarget_);
    if (requests_ == nullptr) {
        requests_ = MakeListener(kFrameworkAllocGameMode, kRequestPriority, kGameRequestSources);
        requests_->AddHandler(ExitGameMessage::TypeId(), &OnExitGame, this);
        requests_->AddHandler(NextLevelRequest::TypeId(), &OnNextLevel, this);
    }
    if (notices_ == nullptr) {
        notices_ = MakeListener(kFrameworkAllocGameMode, kNoticePriority, kGameNoticeSources);
        notices_->AddHandler(ResetToStartNotice::TypeId(), &OnResetToStart, this);
        notices_->AddHandler(TransitionStartingMessage::TypeId(), &OnTransitionStarting, this);
        notices_->AddHandler(TransitionEndedMessage::TypeId(), &OnTransitionEnded, this);
        notices_->AddHandler(TransitionIdleMessage::TypeId(), &OnTransitionIdle, this);
    }
    if (demo_ == nullptr && ActiveUserCount() == 0)
        demo_ = new DemoWatcher;
    SetReturnPage();
    if (!RevealStillToCome())
        Shown();
}

void GameFlowSystem::Update()
{
    FrameworkSystem::Update();
    if (demo_ != nullptr)
        demo_->Update();
    pauseWatcher_->Update();
}

PauseState GameFlowSystem::GetPauseState() const
{
    return pauseWatcher_->IsPaused();
}

bool GameFlowSystem::IsPausePending() const
{
    return (pauseWatcher_->Flags() & InGamePauseWatcher::kFlagChanging) != 0;
}

void GameFlowSystem::SetReturnPage()
{
    if (IsOnlineSessionActive())
        return;
    FlowUserHooks& users = GetFlowUserHooks();
    const uint32_t active = users.Count(FlowUserList::kActive);
    if (active > 1) {
        g_returnPage = kReturnPageMulti;
        CUser* lead = nullptr;
        for (uint32_t i = 0; i < active; ++i) {
            CUser* user = Valid(users.At(FlowUserList::kActive, i));
            if (user != nullptr && (users.Flags(user) & kFlowUserLead) != 0)
                lead = user;
        }
        if (lead != nullptr)
            g_returnUser = lead;
        return;
    }
    g_returnPage = kReturnPageSingle;
    for (uint32_t i = 0; i < active; ++i)
        if (CUser* user = Valid(users.At(FlowUserList::kActive, i))) {
            g_returnUser = user;
            return;
        }
}

void GameFlowSystem::SetState(int32_t state)
{
    state_ = state;
    SendFrameworkEvent(EventSourceSuspend, GameStateChanged(state));
    const bool idle = state == kStateIdle || state == kStateLeaving;
    SetModeFlag(Owner(), idle);
    SetModeFlag(transitionMode_, idle);
}

int32_t GameFlowSystem::Leave(int32_t flag)
{
    if ((flags_ & kFlagLeaving) != 0)
        return kAlreadyLeaving;
    if ((flags_ & kFlagNextLevel) != 0)
        return kAlreadyNextLevel;
    ClosePauseMenu();
    RequestModeChange(kChangeTargetFrontEnd, quitTarget_);
    flags_ |= kFlagLeaving | kFlagLeaveAsked;
    flags_ &= uint8_t(~kFlagLeaveWaits);
    SendFrameworkEvent(EventSourceSuspend, LeaveGameNotice(0, flag));
    SetState(kStateLeaving);
    CancelFlowDialogs();
    if (demo_ != nullptr)
        demo_->Stop();
    return kLeft;
}

void GameFlowSystem::NextLevel()
{
    if ((flags_ & (kFlagLeaving | kFlagNextLevel)) != 0)
        return;
    flags_ |= kFlagNextLevel | kFlagLeaveAsked;
    ClosePauseMenu();
    RequestModeChange(kChangeTargetGameLevel, nextLevelTarget_);
    SendFrameworkEvent(EventSourceSuspend, LeaveGameNotice(1, 0));
    SetState(kStateLeaving);
    CancelFlowDialogs();
}

void GameFlowSystem::Reset()
{
    flags_ |= kFlagReset;
    flags_ &= uint8_t(~kFlagResetWaits);
    Leave(0);
    g_returnPage = 0;
    GetOnlineLayerPort().LeaveSession();
    GetOnlineLayerPort().ResetSessionState();
}

void GameFlowSystem::Shown()
{
    if (TransitionSystemHolds())
        return;
    SendFrameworkEvent(EventSourceFlow, FrameworkStageMessage(kFrameworkStageInGame));
    SetState(kStatePlaying);
    if (demo_ != nullptr)
        demo_->Start();
}

void GameFlowSystem::OnExitGame(const Delegate* message, void* context)
{
    auto* self = static_cast<GameFlowSystem*>(context);
    const int32_t flag = static_cast<const ExitGameMessage*>(message)->value;
    if (Stage() == kFrameworkStageInGame || !TransitionRunning()) {
        self->Leave(flag);
        return;
    }
    self->flags_ |= kFlagLeaveWaits;
    self->leaveFlag_ = flag;
}

void GameFlowSystem::OnNextLevel(const Delegate*, void* context)
{
    if ((GetFrameworkProjectFlags() & kProjectFlagSeparateGameLevel) != 0)
        static_cast<GameFlowSystem*>(context)->NextLevel();
}

void GameFlowSystem::OnResetToStart(const Delegate*, void* context)
{
    auto* self = static_cast<GameFlowSystem*>(context);
    if (Stage() == kFrameworkStageInGame || !TransitionRunning())
        self->Reset();
    else
        self->flags_ |= kFlagResetWaits;
}

void GameFlowSystem::OnTransitionStarting(const Delegate*, void* context)
{
    auto* self = static_cast<GameFlowSystem*>(context);
    if ((self->flags_ & kFlagResetWaits) != 0) {
        self->Reset();
        return;
    }
    if ((self->flags_ & kFlagLeaveWaits) != 0) {
        self->Leave(self->leaveFlag_);
        return;
    }
    self->transitionMode_ = korvex::framework::mode::Transition::Live();
    self->SetState(kStateTransition);
    self->flags_ &= uint8_t(~(kFlagLeaving | kFlagNextLevel));
}

void GameFlowSystem::OnTransitionEnded(const Delegate*, void* context)
{
    auto* self = static_cast<GameFlowSystem*>(context);
    self->transitionMode_ = nullptr;
    if (self->state_ == kStateLeaving)
        self->SetState(kStateIdle);
}

void GameFlowSystem::OnTransitionIdle(const Delegate*, void* context)
{
    auto* self = static_cast<GameFlowSystem*>(context);
    // The reveal after the game asked to go is not the game being shown.
    if (self->IsBusy())
        return;
    // A leave or reset that waited for a transition start and saw none is carried out when
    // the game is shown, rather than lost.
    if ((self->flags_ & kFlagResetWaits) != 0) {
        self->Reset();
        return;
    }
    if ((self->flags_ & kFlagLeaveWaits) != 0) {
        self->Leave(self->leaveFlag_);
        return;
    }
    self->Shown();
}
