#include "framework/users/user_manager.h"

#include "engine/registry/class_registry.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/base/title_messages.h"
#include "framework/input/controllers.h"
#include "framework/users/lock_monitor.h"
#include "framework/users/user_profiles.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <algorithm>

using korvex::framework::user::CUserLocal;
using korvex::framework::user::CUserOnline;

namespace {

// The sources the manager listens on, in the order it joins them.
constexpr int32_t kManagerSources[] = {EventSourceUsers, EventSourceMenuPages, EventSourceModeChanges,
                                       EventSourceOnline};

const AllocParams& UsersParams()
{
    return *GetFrameworkAllocParams(kFrameworkAllocUsers);
}

CUser* CreateUser(const char* className)
{
    uint32_t flag = 0;
    auto* user = static_cast<CUser*>(
        CreateRefCountedObject(HashName(className), nullptr, nullptr, &flag, GetFrameworkAllocParams(kFrameworkAllocUsers)));
    if (user == nullptr)
        bkMessage("UserManager::UserManager: no user of class \"%s\" (class not registered or out of memory)\n",
                  className);
    return user;
}

UserManager* ManagerOf(UserSystem* system)
{
    return system != nullptr ? system->Manager() : nullptr;
}

} // namespace

UserManager::UserManager() : local_(UsersParams()), online_(UsersParams()), all_(UsersParams()), active_(UsersParams())
{
    const uint32_t onlineCount = GetFrameworkProjectValues().onlineUserCount;
    local_.Reserve(kLocalUserCount);
    online_.Reserve(onlineCount);
    all_.Reserve(kLocalUserCount + onlineCount);
    active_.Reserve(kLocalUserCount + onlineCount);

    // A class that is not registered gives no user; the lists then hold only those made.
    for (uint32_t i = 0; i < kLocalUserCount; ++i) {
        if (CUser* user = CreateUser(CUserLocal::kClassName)) {
            local_.PushBack(user);
            all_.PushBack(user);
        }
    }
    for (uint32_t i = 0; i < onlineCount; ++i) {
        if (CUser* user = CreateUser(CUserOnline::kClassName)) {
            online_.PushBack(user);
            all_.PushBack(user);
        }
    }
    for (uint32_t i = 0; i < all_.Count(); ++i)
        all_[i]->index = int32_t(i);

    listener_ = NewInFrameworkHeap<CMessageDispatcher>(kFrameworkAllocUsers, kHandlerCapacity,
                                                       GetFrameworkAllocParams(kFrameworkAllocUsers), int32_t(0));
    if (listener_ != nullptr) {
        for (int32_t source : kManagerSources)
            AddFrameworkEventListener(source, listener_, 0);
        listener_->AddHandler(AddActiveUserMessage::TypeId(), &OnAddActiveUser, this);
        listener_->AddHandler(ResetActiveUsersMessage::TypeId(), &OnResetActiveUsers, this);
        listener_->AddHandler(SetUserActiveMessage::TypeId(), &OnSetUserActive, this);
        listener_->AddHandler(SetUserControllingMessage::TypeId(), &OnSetUserControlling, this);
        listener_->AddHandler(BindUserSessionMessage::TypeId(), &OnBindUserSession, this);
        listener_->AddHandler(ModeStepMessage::TypeId(), &OnModeStep, this);
        listener_->AddHandler(SetUserMarkMessage::TypeId(), &OnSetUserMark, this);
    }
    lockMonitor_ = NewInFrameworkHeap<UserLockMonitor>(kFrameworkAllocUsers, &local_);
}

UserManager::~UserManager()
{
    for (uint32_t i = 0; i < all_.Count(); ++i) {
        CUser* user = all_[i];
        all_[i] = nullptr;
        if (user != nullptr)
            user->Release();
    }
    ScreenDialogRememberedUser() = nullptr;
    if (listener_ != nullptr)
        for (int32_t source : kManagerSources)
            RemoveFrameworkEventListener(source, listener_);
    DeleteFromFrameworkHeap(listener_);
    DeleteFromFrameworkHeap(lockMonitor_);
    for (UserList* list : {&local_, &online_, &all_, &active_}) {
        list->Clear();
        list->Reserve(0);
    }
}

UserList* UserManager::GetLocalUsers(UserSystem* system)
{
    UserManager* manager = ManagerOf(system);
    return manager != nullptr ? &manager->local_ : nullptr;
}

UserList* UserManager::GetOnlineUsers(UserSystem* system)
{
    UserManager* manager = ManagerOf(system);
    return manager != nullptr ? &manager->online_ : nullptr;
}

UserList* UserManager::GetAllUsers(UserSystem* system)
{
    UserManager* manager = ManagerOf(system);
    return manager != nullptr ? &manager->all_ : nullptr;
}

UserList* UserManager::GetActiveUsers(UserSystem* system)
{
    UserManager* manager = ManagerOf(system);
    return manager != nullptr ? &manager->active_ : nullptr;
}

CUserLocal* UserManager::FindLocalUserForController(int32_t padKey)
{
    UserList* locals = GetLocalUsers(GetUserSystem());
    if (locals == nullptr)
        return nullptr;
    if (locals->Count() == kLocalUserCount) {
        // Callers pass a pad index; anything else names no user.
        if (padKey < 0 || padKey >= int32_t(kLocalUserCount))
            return nullptr;
        return AsLocalUser((*locals)[uint32_t(padKey)]);
    }
    for (uint32_t i = 0; i < locals->Count(); ++i) {
        CUser* user = (*locals)[i];
        if (user != nullptr && user->profile != nullptr && user->profile->PadKey() == padKey)
            return AsLocalUser(user);
    }
    return nullptr;
}

void UserManager::AnnounceStartPresses()
{
    using korvex::framework::controller::CController;
    for (uint32_t i = 0; i < local_.Count(); ++i) {
        auto* user = static_cast<korvex::framework::user::CUserLocal*>(AsLocalUser(local_[i]));
        if (user == nullptr)
            continue;
        for (CController* controller : {user->controllerA, user->controllerB}) {
            if (controller != nullptr &&
                controller->GetChannelDigital(kStartChannel, CController::kPassInactiveUser) == kEdgePress) {
                SendFrameworkEvent(EventSourceOnline, ControllerStartMessage(user, 1));
                break;
            }
        }
    }
}

void UserManager::SortActiveUsers()
{
    std::sort(active_.Begin(), active_.End(), [](const CUser* a, const CUser* b) { return a->index < b->index; });
}

void UserManager::Engage(CUser* user)
{
    user->SetFlag(CUser::kFlagEngaged, true);
    if (std::find(active_.Begin(), active_.End(), user) == active_.End())
        active_.PushBack(user);
    SortActiveUsers();
}

void UserManager::OnAddActiveUser(const Delegate* message, void* context)
{
    auto* self = static_cast<UserManager*>(context);
    CUserLocal* user = AsLocalUser(static_cast<const AddActiveUserMessage*>(message)->user);
    if (user != nullptr && !user->HasFlag(CUser::kFlagEngaged))
        self->Engage(user);
    self->SortActiveUsers();
}

void UserManager::OnResetActiveUsers(const Delegate* /*message*/, void* context)
{
    auto* self = static_cast<UserManager*>(context);
    constexpr uint8_t kCleared = CUser::kFlagEngaged | CUser::kFlagControlling | CUser::kFlagMarked;
    for (uint32_t i = 0; i < self->active_.Count(); ++i)
        self->active_[i]->SetFlag(kCleared, false);
    self->active_.Clear();
}

void UserManager::OnSetUserActive(const Delegate* message, void* context)
{
    auto* self = static_cast<UserManager*>(context);
    const auto* m = static_cast<const SetUserActiveMessage*>(message);
    if (m->user == nullptr)
        return;
    if (m->flag == 1) {
        if (std::find(self->active_.Begin(), self->active_.End(), m->user) == self->active_.End())
            self->active_.PushBack(m->user);
    } else if (self->active_.Count() != 0) {
        self->active_.RemoveValue(m->user);
    }
    m->user->SetFlag(CUser::kFlagEngaged, m->flag == 1);
    self->SortActiveUsers();
}

void UserManager::OnSetUserControlling(const Delegate* message, void* /*context*/)
{
    const auto* m = static_cast<const SetUserControllingMessage*>(message);
    if (m->user != nullptr)
        m->user->SetFlag(CUser::kFlagControlling, m->flag == 1);
}

void UserManager::OnBindUserSession(const Delegate* message, void* /*context*/)
{
    const auto* m = static_cast<const BindUserSessionMessage*>(message);
    if (m->user != nullptr)
        m->user->BindSession(m->record);
}

void UserManager::OnModeStep(const Delegate* message, void* context)
{
    auto* self = static_cast<UserManager*>(context);
    const auto* m = static_cast<const ModeStepMessage*>(message);
    const FrameworkDebugSettings* debug = GetFrameworkDebugSettings();
    if ((debug->switches & kDebugSwitchSkipFrontEnd) == 0 || m->target != kChangeTargetBoot ||
        m->step != kSkipFrontEndStep)
        return;
    const int32_t count = std::clamp(debug->skipPlayerCount, int32_t(0), int32_t(self->local_.Count()));
    for (int32_t i = 0; i < count; ++i)
        self->Engage(self->local_[uint32_t(i)]);
    SendFrameworkEvent(EventSourceUsers, PushUserFilterMessage(0));
    SendFrameworkEvent(EventSourceUsers, SetUserFilterMessage(nullptr, kUserModeEngaged, 0));
}

void UserManager::OnSetUserMark(const Delegate* message, void* /*context*/)
{
    const auto* m = static_cast<const SetUserMarkMessage*>(message);
    if (CUserLocal* user = AsLocalUser(m->user))
        user->SetFlag(CUser::kFlagMarked, m->flag == 1);
}

bool PostMemoryCardChanged()
{
    return GetFrameworkEventSource(EventSourceUsers) != nullptr &&
           SendFrameworkEvent(EventSourceUsers, MemoryCardChangedMessage());
}
