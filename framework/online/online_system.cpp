#include "framework/online/online_system.h"

#include "engine/designer/entity_class.h"
#include "framework/base/alloc_table.h"
#include "framework/base/flow_messages.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_settings.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/screen_dialog.h"
#include "framework/online/flow_user_hooks.h"
#include "framework/online/online_dialog_components.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/online/online_messages.h"
#include "maths/dispatcher.h"
#include "platform/kernel/log/messages.h"

#include <cstring>

namespace {

using namespace korvex::framework::menu;

constexpr float kDefaultRetryInterval = 3000.0f;
constexpr int32_t kDefaultRetryAttempts = 5;
float g_retryInterval = kDefaultRetryInterval;
int32_t g_retryAttempts = kDefaultRetryAttempts;

CUser* g_currentOnlineUser = nullptr;
int32_t g_lastOnlinePage = 0;
int32_t g_onlineMenusPage = 0;

// The sources of the system's listener: the online traffic always, the others with online play.
constexpr int32_t kOnlinePlaySources[] = {EventSourceDialogs, EventSourceOnline, EventSourceSuspend,
                                          EventSourceModeChanges};
constexpr int32_t kMenuWatcherSources[] = {EventSourceSpare, EventSourceMenuSystems, EventSourceFlow,
                                           EventSourceMenuPages};

// The privilege an online game needs.
constexpr int32_t kOnlinePlayPrivilege = 5;

struct PageRow {
    int32_t menuIndex;
    int32_t pageId;
};
constexpr PageRow kOnlinePages[] = {{0, 0}, {1, 8},  {2, 12}, {3, 11},  {4, 15},
                                    {6, 13}, {8, 14}, {11, 9}, {12, 10}};

void ShowDialog(CUser* user, int32_t key)
{
    SendFrameworkEvent(EventSourceDialogs, ScreenDialogRequestMessage(user, key, nullptr, nullptr, nullptr, 0));
}

// The common start of the two user tests: false with no user or a local user without a
// profile; true at once for an online user (answered through `decided`).
bool UserNeedsProfileTests(CUser* user, bool* decided)
{
    FlowUserHooks& users = GetFlowUserHooks();
    *decided = true;
    if (user == nullptr)
        return false;
    if (users.IsOnlineUser(user))
        return true;
    if (!users.HasProfile(user))
        return false;
    *decided = false;
    return false;
}

OnlineSystem* FromContext(uintptr_t context)
{
    return reinterpret_cast<OnlineSystem*>(context);
}

} // namespace

void SetTransportRetries(float intervalMs, int32_t attempts)
{
    g_retryInterval = intervalMs;
    g_retryAttempts = attempts;
}

float GetTransportRetryInterval()
{
    return g_retryInterval;
}

int32_t GetTransportRetryAttempts()
{
    return g_retryAttempts;
}

OnlineMatchList*& CurrentOnlineMatchList()
{
    static OnlineMatchList* list = nullptr;
    return list;
}

CUser*& CurrentOnlineUser()
{
    return g_currentOnlineUser;
}

int32_t& LastOnlinePageId()
{
    return g_lastOnlinePage;
}

int32_t& OnlineMenusPageId()
{
    return g_onlineMenusPage;
}

int32_t OnlinePageIdForMenu(int32_t menuIndex)
{
    for (const PageRow& row : kOnlinePages)
        if (row.menuIndex == menuIndex)
            return row.pageId;
    return kNoOnlinePage;
}

bool CanUserPlayOnline(CUser* user, int32_t show)
{
    if (!IsOnlinePlayEnabled())
        return false;
    bool decided = false;
    const bool early = UserNeedsProfileTests(user, &decided);
    if (decided)
        return early;
    FlowUserHooks& users = GetFlowUserHooks();
    int32_t dialog = 0;
    if (!users.IsSignedIn(user))
        dialog = kDialogPlayNotSignedIn;
    else if (users.BoundSignInState(user) != 2)
        dialog = kDialogPlayNotOnline;
    else if (users.CheckPrivilege(user, kOnlinePlayPrivilege, 0) != 0)
        dialog = kDialogPlayNoPrivilege;
    if (dialog == 0)
        return true;
    if (show == 1)
        ShowDialog(user, dialog);
    return false;
}

bool CanUserAccessLeaderboards(CUser* user, int32_t show)
{
    if (!AreLeaderboardsEnabled())
        return false;
    bool decided = false;
    const bool early = UserNeedsProfileTests(user, &decided);
    if (decided)
        return early;
    FlowUserHooks& users = GetFlowUserHooks();
    int32_t dialog = 0;
    if (!users.IsSignedIn(user))
        dialog = kDialogBoardsNotSignedIn;
    else if (users.BoundSignInState(user) != 2)
        dialog = kDialogBoardsNotOnline;
    if (dialog == 0)
        return true;
    if (show == 1)
        ShowDialog(user, dialog);
    return false;
}

bool CanUserAccessAchievements(CUser*)
{
    return AreAchievementsEnabled();
}

// ---- Availability ----

bool OnlineAvailability::IsUsable() const
{
    int32_t state = 0;
    int32_t subState = 0;
    if (!GetOnlineLayerPort().GetSessionState(&state, &subState))
        return false;
    return state != kOnlineStateClosed && subState != kOnlineSubStateClosed;
}

void OnlineAvailability::Update()
{
    const bool usable = IsUsable();
    if (!usable && active_ != 0)
        active_ = 0;
    else if (usable && active_ == 0)
        active_ = 1;
}

bool OnlineAvailability::IsHost() const
{
    return GetOnlineLayerPort().IsHost();
}

int32_t OnlineAvailability::GetSessionState() const
{
    int32_t state = 0;
    int32_t subState = 0;
    return GetOnlineLayerPort().GetSessionState(&state, &subState) ? state : 0;
}

int32_t OnlineAvailability::GetSessionSubState() const
{
    int32_t state = 0;
    int32_t subState = 0;
    return GetOnlineLayerPort().GetSessionState(&state, &subState) ? subState : 0;
}

// ---- Menu watcher ----

OnlineMenuWatcher::OnlineMenuWatcher(OnlineSessionRecord* record) : record_(record)
{
    listener_ = new CMessageDispatcher(5, GetFrameworkAllocParams(kFrameworkAllocOnline), 0);
    for (int32_t source : kMenuWatcherSources)
        AddFrameworkEventListener(source, listener_, 0);
    listener_->AddHandler(OnlineMenuOpenedMessage::TypeId(), &OnMenuOpened, this);
    listener_->AddHandler(MenuStartedNotice::TypeId(), &OnMenuStarted, this);
    listener_->AddHandler(FrameworkStageMessage::TypeId(), &OnStage, this);
    listener_->AddHandler(FrontEndStateChanged::TypeId(), &OnFrontEndState, this);
}

OnlineMenuWatcher::~OnlineMenuWatcher()
{
    for (int32_t source : kMenuWatcherSources)
        RemoveFrameworkEventListener(source, listener_);
    delete listener_;
}

void OnlineMenuWatcher::OnMenuOpened(const Delegate* message, void* context)
{
    auto* self = static_cast<OnlineMenuWatcher*>(context);
    const int32_t page = OnlinePageIdForMenu(static_cast<const OnlineMenuOpenedMessage*>(message)->menuIndex);
    if ((self->flags_ & kFlagReady) != 0 && page != kNoOnlinePage &&
        (GetFlowUserHooks().Stage() == kFrameworkStageInGame || (self->flags_ & kFlagFrontEndShown) != 0))
        SendFrameworkEvent(EventSourceMenuSystems, MoveToPageMessage(page, g_currentOnlineUser, page == 15 ? 1 : 0));
    g_lastOnlinePage = page;
}

void OnlineMenuWatcher::OnMenuStarted(const Delegate*, void* context)
{
    static_cast<OnlineMenuWatcher*>(context)->flags_ &= uint8_t(~kFlagAnnounced);
}

void OnlineMenuWatcher::OnStage(const Delegate* message, void* context)
{
    auto* self = static_cast<OnlineMenuWatcher*>(context);
    const int32_t stage = static_cast<const FrameworkStageMessage*>(message)->stage;
    if (stage == kFrameworkStageFrontEnd || stage == kFrameworkStageInGame)
        self->flags_ |= kFlagReady;
    else
        self->flags_ &= uint8_t(~kFlagReady);
}

void OnlineMenuWatcher::OnFrontEndState(const Delegate* message, void* context)
{
    auto* self = static_cast<OnlineMenuWatcher*>(context);
    if (static_cast<const FrontEndStateChanged*>(message)->state == 2)
        self->flags_ |= kFlagFrontEndShown;
    else
        self->flags_ &= uint8_t(~kFlagFrontEndShown);
}

void OnlineMenuWatcher::Update()
{
    const MainMenuSystem* mainMenus = MainMenuSystem::Instance();
    if (mainMenus == nullptr || mainMenus->Menus() == nullptr)
        return;
    if (GetOnlineLayerPort().IsOnlineModeBusy() && (record_ == nullptr || record_->refresh != 0))
        return;
    const MenuPage* page = mainMenus->Menus()->GetCurrentPage();
    CQEntityClass* data = page != nullptr ? page->Data() : nullptr;
    if (data == nullptr || !data->IsKindOf(korvex::framework::menu::kMenuPageOnlineClass)) {
        flags_ &= uint8_t(~kFlagAnnounced);
        return;
    }
    if ((flags_ & kFlagAnnounced) == 0) {
        SendFrameworkEvent(EventSourceMenuSystems, MenuLeaveOnlinePagesMessage());
        flags_ |= kFlagAnnounced;
    }
}

// ---- Player watcher ----

void OnlinePlayerWatcher::Update(const OnlineAvailability* availability)
{
    FlowUserHooks& users = GetFlowUserHooks();
    if (record_ != nullptr) {
        uint32_t* masks = record_->playerMasks;
        if (GetOnlineLayerPort().GetUserRecord(0, 0) == nullptr && masks[kOnlineMaskPresentChanged] == 0 &&
            masks[kOnlineMaskPresent] != 0) {
            masks[kOnlineMaskPresentChanged] = 1;
            masks[kOnlineMaskPresent] = 0;
        }
        if (masks[kOnlineMaskPresentChanged] == 1)
            ProcessChanges();
    }
    if (availability == nullptr || !availability->IsUsable())
        return;
    const uint32_t count = users.Count(FlowUserList::kAll);
    for (uint32_t i = 0; i < count; ++i) {
        CUser* user = users.At(FlowUserList::kAll, i);
        if (user == nullptr)
            continue;
        const bool active = (users.Flags(user) & kFlowUserActive) != 0;
        if (users.HasProfile(user) && !active)
            users.PostUserActive(user, 1);
        else if (users.IsOnlineUser(user) && !users.HasProfile(user) && active)
            users.PostUserActive(user, 0);
    }
}

CUser* OnlinePlayerWatcher::MapSlot(uint32_t slot, const OnlineUserRecord* record, int32_t transportIndex)
{
    FlowUserHooks& users = GetFlowUserHooks();
    if (int32_t(record->transportIndex) == transportIndex) {
        const uint32_t locals = users.Count(FlowUserList::kLocal);
        for (uint32_t i = 0; i < locals; ++i) {
            CUser* user = users.At(FlowUserList::kLocal, i);
            if (user != nullptr && (users.Flags(user) & kFlowUserSetActive) != 0)
                return user;
        }
        return nullptr;
    }
    uint32_t position = 0;
    for (uint32_t j = 0; j < slot; ++j) {
        const OnlineUserRecord* below = GetOnlineLayerPort().GetUserRecord(int32_t(j), 0);
        if (below != nullptr && int32_t(below->transportIndex) != transportIndex)
            ++position;
    }
    if (position >= users.Count(FlowUserList::kOnline)) {
        bkMessage("OnlinePlayerWatcher: the remote player of slot %u is online user %u, beyond the %u online users; "
                  "it is ignored\n",
                  unsigned(slot), unsigned(position), unsigned(users.Count(FlowUserList::kOnline)));
        return nullptr;
    }
    return users.At(FlowUserList::kOnline, position);
}

void OnlinePlayerWatcher::ProcessChanges()
{
    FlowUserHooks& users = GetFlowUserHooks();
    uint32_t* masks = record_->playerMasks;
    const uint32_t mask = masks[kOnlineMaskPresent];
    if (mask != 0) {
        const int32_t transportIndex = GetOnlineLayerPort().TransportIndex();
        int32_t slotCount = record_->maximumPlayerCount;
        const int32_t bound = kOnlineUserRecords;
        if (slotCount < 0 || slotCount > bound) {
            bkMessage("OnlinePlayerWatcher: the slot count %d lies outside 0 to %d; only %d slots are read\n",
                      int(slotCount), int(bound), int(bound));
            slotCount = slotCount < 0 ? 0 : bound;
        }
        const uint32_t changed = mask ^ lastMask_;
        const uint32_t beyond = slotCount >= 32 ? 0 : (changed & ~((1u << slotCount) - 1u));
        if (beyond != 0)
            bkMessage("OnlinePlayerWatcher: slot bits 0x%x lie beyond the %d slots; they are ignored\n",
                      unsigned(beyond), int(slotCount));
        for (int32_t i = 0; i < slotCount; ++i) {
            const uint32_t bit = 1u << i;
            if ((changed & bit) == 0)
                continue;
            const OnlineUserRecord* record = GetOnlineLayerPort().GetUserRecord(i, 0);
            if (record == nullptr)
                continue;
            CUser* user = MapSlot(uint32_t(i), record, transportIndex);
            if (user == nullptr)
                continue;
            if ((mask & bit) != 0)
                Joined(user, record);
            else
                Left(user, record);
        }
    } else {
        const uint32_t count = users.Count(FlowUserList::kAll);
        for (uint32_t i = 0; i < count; ++i) {
            CUser* user = users.At(FlowUserList::kAll, i);
            if (user != nullptr && users.HasProfile(user))
                Left(user, nullptr);
        }
    }
    lastMask_ = mask;
    masks[kOnlineMaskPresentChanged] = 0;
}

const char* OnlinePlayerWatcher::StoreName(const OnlineUserRecord* record)
{
    NameSlot* chosen = nullptr;
    for (NameSlot& slot : slots_)
        if (!slot.inUse || slotAge_(slot.stopwatch) >= kNameSlotSeconds) {
            chosen = &slot;
            break;
        }
    if (chosen == nullptr)
        return nullptr;
    chosen->inUse = true;
    chosen->stopwatch.Start(true);
    // Bounded by both the record's name and the slot; a character beyond 8 bits has no 8-bit
    // form and shows as '?'.
    uint32_t n = 0;
    for (; n + 1 < kNameLength && n < uint32_t(kOnlineNameLength) && record->wideName[n] != 0; ++n) {
        const uint16_t c = record->wideName[n];
        chosen->name[n] = c > 0xff ? '?' : char(uint8_t(c));
    }
    chosen->name[n] = 0;
    return chosen->name;
}

void OnlinePlayerWatcher::Joined(CUser* user, const OnlineUserRecord* record)
{
    FlowUserHooks& users = GetFlowUserHooks();
    const bool online = users.IsOnlineUser(user);
    users.PostUserActive(user, 1);
    if (online)
        users.SetPresence(user, 2);
    users.PostUserOnlineRecord(user, record);
    SendFrameworkEvent(EventSourceSpare, OnlinePlayerPresenceMessage(user, 1));
    if (record != nullptr && online) {
        const uint32_t text = users.Stage() == kFrameworkStageFrontEnd ? kJoinedInFrontEnd : kJoinedInGame;
        SendFrameworkEvent(EventSourceDialogs, OnlinePlayerScreenMessage(text, StoreName(record)));
    }
}

void OnlinePlayerWatcher::Left(CUser* user, const OnlineUserRecord* record)
{
    FlowUserHooks& users = GetFlowUserHooks();
    const bool online = users.IsOnlineUser(user);
    if (online) {
        users.PostUserActive(user, 0);
        users.SetPresence(user, 0);
    }
    users.PostUserOnlineRecord(user, nullptr);
    SendFrameworkEvent(EventSourceSpare, OnlinePlayerPresenceMessage(user, 0));
    if (record != nullptr && online) {
        const uint32_t text = users.Stage() == kFrameworkStageFrontEnd ? kLeftInFrontEnd : kLeftInGame;
        SendFrameworkEvent(EventSourceDialogs, OnlinePlayerScreenMessage(text, StoreName(record)));
    }
}

// ---- The system ----

OnlineSystem::OnlineSystem(FrameworkMode* owner) : FrameworkSystem(owner) {}

OnlineSystem::~OnlineSystem()
{
    // The online layer's events stop before anything of the system goes.
    GetOnlineLayerPort().SetEventCallback(nullptr, nullptr);
    if (CurrentOnlineMatchList() == matchList_)
        CurrentOnlineMatchList() = nullptr;
    delete matchList_;
    matchList_ = nullptr;
    delete availability_;
    availability_ = nullptr;
    delete startListener_;
    startListener_ = nullptr;
    delete noticeComponent_;
    noticeComponent_ = nullptr;
    delete menuWatcher_;
    menuWatcher_ = nullptr;
    delete playerWatcher_;
    playerWatcher_ = nullptr;
    if (listener_ != nullptr) {
        RemoveFrameworkEventListener(EventSourceSpare, listener_);
        if (subscribedAll_)
            for (int32_t source : kOnlinePlaySources)
                RemoveFrameworkEventListener(source, listener_);
        delete listener_;
        listener_ = nullptr;
    }
    if (record_ != nullptr) {
        GetOnlineLayerPort().DetachStateBlock(record_);
        DeleteFromFrameworkHeap(record_);
    }
    sessionFlags_ = 0;
}

void OnlineSystem::Initialise(CQSector* mainSector, FrameworkSectorList* sectorList)
{
    FrameworkSystem::Initialise(mainSector, sectorList);
    OnlineLayerPort& online = GetOnlineLayerPort();
    online.SetEventCallback(&OnOnlineEvent, this);
    online.SetTransportRetries(g_retryInterval, g_retryAttempts);
    if (record_ != nullptr)
        return;
    record_ = NewInFrameworkHeap<OnlineSessionRecord>(kFrameworkAllocOnline);
    if (record_ == nullptr) {
        bkMessage("OnlineSystem::Initialise: no memory for the session record; online play is off\n");
        return;
    }
    std::memset(static_cast<void*>(record_), 0, sizeof(OnlineSessionRecord));
    listener_ = new CMessageDispatcher(kListenerHandlers, GetFrameworkAllocParams(kFrameworkAllocOnline), 0);
    AddFrameworkEventListener(EventSourceSpare, listener_, 0);
    if (!IsOnlinePlayEnabled())
        return;
    for (int32_t source : kOnlinePlaySources)
        AddFrameworkEventListener(source, listener_, 0);
    subscribedAll_ = true;
    listener_->AddHandler(LeaveGameNotice::TypeId(), &OnLeaveGame, this);
    listener_->AddHandler(KickConfirmedMessage::TypeId(), [](const Delegate*, void*) {}, this);
    matchList_ = new OnlineMatchList(record_);
    CurrentOnlineMatchList() = matchList_;
    noticeComponent_ = new OnlineNoticeComponent();
    startListener_ = new OnlineStartListener();
    availability_ = new OnlineAvailability(record_);
    menuWatcher_ = new OnlineMenuWatcher(record_);
    playerWatcher_ = new OnlinePlayerWatcher(record_);
    record_->OnlineStartCallback = &OnSessionStarted;
    record_->OnlineEndCallback = &OnSessionEnded;
    record_->OnlineShutdownCallback = &OnSessionEnded;
    record_->callbackArgument = reinterpret_cast<uintptr_t>(this);
    record_->hostPacketCallback = &OnHostData;
    record_->clientPacketCallback = &OnClientData;
    record_->leaderboardRowsPerPage = int32_t(GetFrameworkProjectValues().count);
    online.SetStateBlock(record_);
}

void OnlineSystem::Update()
{
    if (playerWatcher_ != nullptr)
        playerWatcher_->Update(availability_);
    if (menuWatcher_ != nullptr)
        menuWatcher_->Update();
    if (availability_ != nullptr)
        availability_->Update();
    if (noticeComponent_ != nullptr)
        noticeComponent_->Update();
    if (startListener_ != nullptr)
        startListener_->Update();
    EndSessionStep();
}

void OnlineSystem::EndSessionStep()
{
    if ((sessionFlags_ & kFlagEndPending) == 0)
        return;
    FlowUserHooks& hooks = GetFlowUserHooks();
    // The return waits while a dialog or the platform's overlay holds the screen.
    if (hooks.IsGlobalMonitorBusy() || IsScreenDialogBusy())
        return;
    switch (hooks.Stage()) {
    case kFrameworkStageFrontEnd:
        if (!hooks.FrontEndCanReturn())
            return;
        break;
    case kFrameworkStageInGame:
        if (!hooks.GameCanReturn(false))
            return;
        SendFrameworkEvent(EventSourceSuspend, ExitGameMessage(1));
        break;
    case kFrameworkStageInTransition:
        if (!hooks.GameCanReturn(true))
            return;
        SendFrameworkEvent(EventSourceSuspend, ExitGameMessage(1));
        break;
    default:
        return;
    }
    sessionFlags_ &= uint8_t(~(kFlagEndPending | kFlagPausePassed));
    SetInSession(0);
}

void OnlineSystem::SetInSession(int32_t value)
{
    if (availability_ != nullptr)
        availability_->SetInSession(value);
}

int32_t OnlineSystem::StartOnlineMenus(CUser* user)
{
    if (!CanUserPlayOnline(user, 1))
        return 0;
    g_currentOnlineUser = user;
    const MainMenuSystem* mainMenus = MainMenuSystem::Instance();
    const MenuPage* under = mainMenus != nullptr && mainMenus->Menus() != nullptr ? mainMenus->Menus()->GetCurrentPage()
                                                                                 : nullptr;
    g_onlineMenusPage = under != nullptr ? int32_t(under->PageId()) : 0;
    GetOnlineLayerPort().OpenOnlineMenus(GetFlowUserHooks().PadIndex(user));
    if (availability_ == nullptr)
        return 0;
    availability_->SetActive(1);
    return availability_->Active();
}

bool OnlineSystem::IsSessionInProgress() const
{
    return IsOnlineSessionActive() || (availability_ != nullptr && availability_->IsInSession());
}

uint32_t OnlineSystem::SessionIdentity() const
{
    return record_ != nullptr ? record_->sessionKey : 0;
}

void OnlineSystem::OnSessionStarted(uintptr_t context)
{
    OnlineSystem* self = FromContext(context);
    if ((GetFrameworkProjectFlags() & kProjectFlagLocalGameStartActions) != 0) {
        FlowUserHooks& users = GetFlowUserHooks();
        CUser* starter = nullptr;
        const uint32_t count = users.Count(FlowUserList::kLocal);
        for (uint32_t i = 0; i < count && starter == nullptr; ++i) {
            CUser* user = users.At(FlowUserList::kLocal, i);
            if (user != nullptr && (users.Flags(user) & kFlowUserActive) != 0 && users.HasProfile(user))
                starter = user;
        }
        SendFrameworkEvent(EventSourceMenuPages, StartGameNotice(starter));
    }
    if (self != nullptr)
        self->SetInSession(1);
    SendFrameworkEvent(EventSourceSpare, OnlineSessionStartedMessage());
}

void OnlineSystem::OnSessionEnded(uintptr_t context)
{
    if (OnlineSystem* self = FromContext(context))
        self->sessionFlags_ |= kFlagEndPending;
    SendFrameworkEvent(EventSourceSpare, OnlineSessionEndedMessage());
}

void OnlineSystem::OnHostData(NetContext* context, int type, uint8_t* packet, uintptr_t argument)
{
    SendFrameworkEvent(EventSourceSpare, OnlineHostDataMessage(context, type, packet, argument));
}

void OnlineSystem::OnClientData(NetContext* context, int type, uint8_t* packet, uintptr_t argument)
{
    SendFrameworkEvent(EventSourceSpare, OnlineClientDataMessage(context, type, packet, argument));
}

void OnlineSystem::OnOnlineEvent(int32_t event, int32_t value, int32_t extra, void*)
{
    CUser* user = GetFlowUserHooks().LocalUserForController(value);
    switch (event) {
    case kEventSignIn:
        SendFrameworkEvent(EventSourceSignIn, OnlineSignInChangedMessage(value, 0));
        break;
    case kEventUser1:
        if (user != nullptr)
            SendFrameworkEvent(EventSourceSignIn, OnlineUserEvent1Message(user));
        break;
    case kEventUser2:
        if (user != nullptr)
            SendFrameworkEvent(EventSourceSignIn, OnlineUserEvent2Message(user));
        break;
    case kEventUser3:
        SendFrameworkEvent(EventSourceSignIn, OnlineUserEvent3Message());
        break;
    case kEventMenu:
        SendFrameworkEvent(EventSourceSpare, OnlineMenuEventMessage(extra));
        break;
    default:
        break;
    }
}

void OnlineSystem::OnLeaveGame(const Delegate* message, void* context)
{
    auto* self = static_cast<OnlineSystem*>(context);
    const auto* leave = static_cast<const LeaveGameNotice*>(message);
    if (leave->nextLevel != 0 || self->availability_ == nullptr || !self->availability_->IsInSession() ||
        (self->sessionFlags_ & kFlagEndPending) != 0)
        return;
    GetOnlineLayerPort().SessionPause(leave->flag);
    self->sessionFlags_ |= kFlagPausePassed;
}
