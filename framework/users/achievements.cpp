#include "framework/users/achievements.h"

#include "engine/core/current_world.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_mode.h"
#include "framework/menu/dialog_text.h"
#include "framework/modes/flow_system.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/users/leaderboard_display.h"
#include "framework/users/lock_monitor.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_profiles.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"
#include "platform/kernel/log/messages.h"

#include <new>

namespace {

int32_t g_achievementCount = 0;
AchievementBootHook g_bootHook = nullptr;
AchievementReleaseHook g_releaseHook = nullptr;

// Dispatcher order of the sources the listener joins, and of those it leaves.
constexpr int32_t kJoinedSources[] = {EventSourceOnline,  EventSourceFlow,        EventSourceDialogs,
                                      EventSourceSuspend, EventSourceModeChanges, EventSourceSignIn};
constexpr int32_t kLeftSources[] = {EventSourceOnline,  EventSourceDialogs, EventSourceFlow,
                                    EventSourceSuspend, EventSourceSignIn,  EventSourceModeChanges};

constexpr int32_t kBootTarget = kChangeTargetBoot;
// A profile name longer than this is cut; the dialog's own buffer bounds the text anyway.
constexpr uint32_t kNarrowNameLength = UserProfile::kNameLength;

UserProfile* ProfileOf(CUser* user)
{
    return user != nullptr ? user->profile : nullptr;
}

// The profile's 16-bit name as 8-bit text; characters outside 8 bits become '?'.
void NarrowName(const char16_t* name, char* out, uint32_t capacity)
{
    uint32_t n = 0;
    for (; name != nullptr && name[n] != 0 && n + 1 < capacity; ++n)
        out[n] = name[n] < 0x100 ? char(name[n]) : '?';
    out[n] = '\0';
}

} // namespace

// ---- Hooks ----------------------------------------------------------------------------------

void SetAchievementCount(int32_t count)
{
    g_achievementCount = count;
}

int32_t GetAchievementCount()
{
    return AreAchievementsEnabled() ? g_achievementCount : 0;
}

void SetAchievementHooks(AchievementBootHook bootHook, AchievementReleaseHook releaseHook)
{
    g_bootHook = bootHook;
    g_releaseHook = releaseHook;
}

bool IsAchievementUnlocked(int32_t index, CUser* user)
{
    if (!AreAchievementsEnabled() || user == nullptr || user->sessionRecord == nullptr)
        return false;
    OnlineLayerPort& online = GetOnlineLayerPort();
    const uint32_t onlineId = uint32_t(user->sessionRecord->id);
    if (!online.IsPlayerAvailable(onlineId) || !online.HasAchievement(index))
        return false;
    return OnlineAchievements_GetState(onlineId, index) == 1;
}

// ---- AchievementList ------------------------------------------------------------------------

AchievementList::AchievementList(CMessageDispatcher* dispatcher)
    : dispatcher_(dispatcher), entries_(*GetFrameworkAllocParams(kFrameworkAllocAuxiliary))
{
    const int32_t count = GetAchievementCount();
    const Entry zero{};
    if (count > 0)
        entries_.Resize(uint32_t(count), &zero);
}

AchievementList::~AchievementList()
{
    entries_.Resize(0, nullptr);
}

bool AchievementList::IsUnlocked(int32_t index, CUser* user)
{
    return IsAchievementUnlocked(index, user);
}

// ---- AchievementListenerBase ----------------------------------------------------------------

AchievementListenerBase::AchievementListenerBase(CMessageDispatcher* dispatcher) : dispatcher_(dispatcher)
{
    list_ = new AchievementList(dispatcher);
    if (dispatcher_ == nullptr)
        return;
    for (int32_t source : kJoinedSources)
        AddFrameworkEventListener(source, dispatcher_, 0);
    dispatcher_->AddHandler(AchievementEventMessage::TypeId(), &OnAchievementEvent, this);
    dispatcher_->AddHandler(SuspendMessage::TypeId(), &OnSuspend, this);
    dispatcher_->AddHandler(ModeStepMessage::TypeId(), &OnModeStep, this);
}

AchievementListenerBase::~AchievementListenerBase()
{
    if (g_releaseHook != nullptr)
        g_releaseHook(static_cast<AchievementHandler*>(this));
    if (dispatcher_ != nullptr) {
        for (int32_t source : kLeftSources)
            RemoveFrameworkEventListener(source, dispatcher_);
        // The dispatcher is the flow's and stays: nothing may call into this listener later.
        dispatcher_->RemoveHandler(AchievementEventMessage::TypeId(), &OnAchievementEvent);
        dispatcher_->RemoveHandler(SuspendMessage::TypeId(), &OnSuspend);
        dispatcher_->RemoveHandler(ModeStepMessage::TypeId(), &OnModeStep);
    }
    delete list_;
    list_ = nullptr;
}

void AchievementListenerBase::Notify(int32_t index, CUser* user)
{
    if (list_ != nullptr)
        list_->Notify(index, user);
    SendFrameworkEvent(EventSourceOnline, AchievementNoticeMessage(index, user));
}

void AchievementListenerBase::OnAchievementEvent(const Delegate* message, void* context)
{
    const auto* event = static_cast<const AchievementEventMessage*>(message);
    auto* self = static_cast<AchievementListenerBase*>(context);
    if (self->IsSuspended())
        return;
    CUser* user = AsLocalUser(event->user);
    if (user == nullptr || user->HasFlag(CUser::kFlagLockedOut))
        return;
    UserProfile* profile = ProfileOf(user);
    if (profile == nullptr || profile->SignInState() == kSignInNone)
        return;
    if (self->list_ != nullptr && self->list_->IsUnlocked(event->index, user))
        return;
    self->Unlock(event->index, user);
}

void AchievementListenerBase::OnSuspend(const Delegate* message, void* context)
{
    auto* self = static_cast<AchievementListenerBase*>(context);
    if (static_cast<const SuspendMessage*>(message)->suspended == 1)
        self->suspended_ |= kSuspended;
    else if (static_cast<const SuspendMessage*>(message)->suspended == 0)
        self->suspended_ &= uint8_t(~kSuspended);
}

void AchievementListenerBase::OnModeStep(const Delegate* message, void*)
{
    const auto* step = static_cast<const ModeStepMessage*>(message);
    if (step->target == kBootTarget && step->step == kBootStep && g_bootHook != nullptr)
        g_bootHook(step);
}

// ---- AchievementHandler ---------------------------------------------------------------------

AchievementHandler::AchievementHandler(CMessageDispatcher* dispatcher) : AchievementListenerBase(dispatcher)
{
    if (dispatcher != nullptr) {
        dispatcher->AddHandler(UsersSignedOutMessage::TypeId(), &OnUsersSignedOut, this);
        dispatcher->AddHandler(ScreenDialogClosedMessage::TypeId(), &OnDialogClosed, this);
        dispatcher->AddHandler(korvex::framework::menu::AchievementsRequestMessage::TypeId(), &OnAchievementsRequest,
                               this);
    }
    OnlineSetAchievementCallback(&OnOnlineEvent, this);
}

AchievementHandler::~AchievementHandler()
{
    flags_ = 0;
    reserved0_.Clear();
    pending_.Clear();
    reserved2_.Clear();
    if (Dispatcher() != nullptr) {
        Dispatcher()->RemoveHandler(UsersSignedOutMessage::TypeId(), &OnUsersSignedOut);
        Dispatcher()->RemoveHandler(ScreenDialogClosedMessage::TypeId(), &OnDialogClosed);
        Dispatcher()->RemoveHandler(korvex::framework::menu::AchievementsRequestMessage::TypeId(),
                                    &OnAchievementsRequest);
    }
    // The online layer keeps one callback: a later event must not reach a handler that is gone.
    OnlineSetAchievementCallback(nullptr, nullptr);
}

void AchievementHandler::Unlock(int32_t index, CUser* user)
{
    UserProfile* profile = ProfileOf(AsLocalUser(user));
    if (profile == nullptr || profile->PadKey() == UserProfile::kNoPadKey) {
        bkMessage("AchievementHandler::Unlock: achievement %d has no user with a pad to unlock it for\n", index);
        return;
    }
    OnlineAchievements_Unlock(profile->PadKey(), index);
}

void AchievementHandler::OnOnlineEvent(void* context, int32_t padKey, int32_t value, int32_t kind)
{
    auto* self = static_cast<AchievementHandler*>(context);
    if (self == nullptr)
        return;
    CUser* user = UserManager::FindLocalUserForController(padKey);
    if (kind == kAchievementEventReported) {
        self->Notify(value, user);
        return;
    }
    if (kind != kAchievementEventPending)
        return;
    self->pending_.PushBack(Pending{value, user});
    // The dialog belongs to the Global world, whatever world runs now.
    UserSystem* users = GetUserSystem();
    const bool pushed = users != nullptr && users->Owner() != nullptr;
    if (pushed)
        PushCurrentWorld(users->Owner());
    SendFrameworkEvent(EventSourceDialogs,
                       ScreenDialogRequestMessage(user, kDialogAchievementPending, &DialogText, user, nullptr, 0));
    if (pushed)
        PopCurrentWorld();
    self->flags_ |= kFlagDialogRequested;
}

uint32_t AchievementHandler::DialogText(char16_t* out, uint32_t capacity, uint32_t, const char16_t* textTemplate,
                                        void* textUser)
{
    if (out == nullptr || capacity == 0)
        return 0;
    char name[kNarrowNameLength];
    UserProfile* profile = ProfileOf(static_cast<CUser*>(textUser));
    NarrowName(profile != nullptr ? profile->Name() : nullptr, name, kNarrowNameLength);
    const int32_t capped = capacity > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(capacity);
    return uint32_t(FormatDialogText(out, capped, textTemplate, 0, name));
}

void AchievementHandler::OnUsersSignedOut(const Delegate*, void*) {}

void AchievementHandler::OnDialogClosed(const Delegate* message, void* context)
{
    const auto* closed = static_cast<const ScreenDialogClosedMessage*>(message);
    auto* self = static_cast<AchievementHandler*>(context);
    if (closed->kind != kDialogAchievementOther && closed->kind != kDialogAchievementPending)
        return;
    if ((self->flags_ & kFlagDialogRequested) == 0 || self->pending_.count == 0)
        return;
    if (closed->result == kDialogResultConfirmed) {
        for (const Pending& pair : self->pending_)
            self->Unlock(pair.index, pair.user);
    }
    self->pending_.Clear();
    SendFrameworkEvent(EventSourceDialogs, CancelScreenDialogMessage(kDialogAchievementPending));
}

// ---- Installation into the flow --------------------------------------------------------------

namespace {

bool HooksEnabled()
{
    return AreAchievementsEnabled();
}

void* CreateHandler(CMessageDispatcher* companions)
{
    return new AchievementHandler(companions);
}

void StartHandler(void* handler, int projectFlag)
{
    static_cast<AchievementHandler*>(handler)->Start(projectFlag);
}

int HandlerReady(void* handler)
{
    return static_cast<AchievementHandler*>(handler)->IsReady();
}

void DestroyHandler(void* handler)
{
    delete static_cast<AchievementHandler*>(handler);
}

} // namespace

AchievementHandlerHooks GetAchievementHandlerHooks()
{
    AchievementHandlerHooks hooks;
    hooks.enabled = &HooksEnabled;
    hooks.create = &CreateHandler;
    hooks.start = &StartHandler;
    hooks.isReady = &HandlerReady;
    hooks.destroy = &DestroyHandler;
    return hooks;
}

void AchievementHandler::OnAchievementsRequest(const Delegate*, void* context)
{
    static_cast<AchievementHandler*>(context)->Answer();
}

namespace {

// The layer's text copied bounded and terminated; null when the layer has none.
const char16_t* CopyAchievementText(const uint16_t* text, char16_t* out, uint32_t length)
{
    if (text == nullptr)
        return nullptr;
    uint32_t n = 0;
    for (; n < length && text[n] != 0; ++n)
        out[n] = char16_t(text[n]);
    out[n] = 0;
    return out;
}

} // namespace

void AchievementHandler::Answer()
{
    using korvex::framework::menu::AchievementDisplayRecord;
    int32_t count = GetAchievementCount();
    if (count > int32_t(kAnswerCapacity)) {
        bkMessage("AchievementHandler: %d achievements are more than the %u the answer holds; only those are sent\n",
                  int(count), unsigned(kAnswerCapacity));
        count = int32_t(kAnswerCapacity);
    }
    if (count < 0)
        count = 0;
    // Unlocked for the user the menus act for (none: every achievement shows locked).
    CUser* user = nullptr;
    SendFrameworkEvent(EventSourceUsers, MenuUserQueryMessage(&user));
    if (user == nullptr) {
        // Nobody answered for the menus: the first active user is the one playing.
        const UserList* active = UserManager::GetActiveUsers(GetUserSystem());
        if (active != nullptr && active->Count() != 0)
            user = (*active)[0];
    }
    OnlineLayerPort& online = GetOnlineLayerPort();
    for (int32_t i = 0; i < count; ++i) {
        AchievementDisplayRecord& record = answer_.records[i];
        record.flags = IsAchievementUnlocked(i, user) ? AchievementDisplayRecord::kUnlocked : 0;
        record.word = 0;
        record.picture = nullptr;
        record.title = CopyAchievementText(online.GetAchievementText(i, 0), answer_.titles[i], kTextLength);
        record.body = CopyAchievementText(online.GetAchievementText(i, 1), answer_.bodies[i], kTextLength);
    }
    SendFrameworkEvent(EventSourceOnline,
                       korvex::framework::menu::AchievementsMessage(answer_.records, uint32_t(count)));
}
