#include "framework/registration/flow_user_ports.h"

#include "engine/online/state/online_state.h"
#include "framework/base/framework_events.h"
#include "framework/input/controllers.h"
#include "framework/modes/flow_system.h"
#include "framework/modes/flow_systems.h"
#include "framework/modes/mode_systems.h"
#include "framework/online/flow_user_hooks.h"
#include "framework/users/lock_monitor.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_profiles.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "platform/input/input_map.h"

namespace {

using korvex::framework::user::CUserLocal;

// The key of the filter request a running game keeps in force.
constexpr uint8_t kGameFilterKey = 1;

UserList* List(FlowUserList list)
{
    UserSystem* users = GetUserSystem();
    switch (list) {
    case FlowUserList::kActive:
        return UserManager::GetActiveUsers(users);
    case FlowUserList::kLocal:
        return UserManager::GetLocalUsers(users);
    case FlowUserList::kOnline:
        return UserManager::GetOnlineUsers(users);
    case FlowUserList::kAll:
        return UserManager::GetAllUsers(users);
    }
    return nullptr;
}

// One online player record per session slot, bound to the online user that holds the slot.
OnlinePlayerRecord g_slotRecords[kOnlineUserRecords];

class FrameworkFlowUserHooks : public FlowUserHooks {
public:
    CUser* ValidOrNull(CUser* user) override
    {
        return user != nullptr && user->type == kUserTypeLocal ? user : nullptr;
    }
    bool IsOnlineUser(CUser* user) override { return user != nullptr && user->type == kUserTypeOnline; }
    uint32_t Count(FlowUserList list) override
    {
        const UserList* users = List(list);
        return users != nullptr ? users->Count() : 0;
    }
    CUser* At(FlowUserList list, uint32_t index) override
    {
        const UserList* users = List(list);
        return users != nullptr && index < users->Count() ? (*users)[index] : nullptr;
    }
    uint8_t Flags(CUser* user) override
    {
        if (user == nullptr)
            return 0;
        uint8_t flags = 0;
        if (user->HasFlag(CUser::kFlagActive))
            flags |= kFlowUserSetActive;
        if (user->HasFlag(CUser::kFlagEngaged))
            flags |= kFlowUserActive;
        if (user->HasFlag(CUser::kFlagControlling))
            flags |= kFlowUserLead;
        return flags;
    }
    bool HasProfile(CUser* user) override { return user != nullptr && user->profile != nullptr; }
    bool IsSignedIn(CUser* user) override { return HasProfile(user) && user->profile->IsSignedIn(); }
    int32_t BoundSignInState(CUser* user) override { return HasProfile(user) ? user->profile->SignInState() : 0; }
    // The profiles keep no privileges yet: every signed-in profile has them.
    int32_t CheckPrivilege(CUser* user, int32_t, int32_t) override { return HasProfile(user) ? 0 : 1; }
    int32_t PadIndex(CUser* user) override { return HasProfile(user) ? user->profile->PadKey() : -1; }
    CUser* LocalUserForController(int32_t pad) override { return UserManager::FindLocalUserForController(pad); }
    bool ChannelPressed(CUser* user, int32_t channel) override
    {
        const CUserLocal* local = AsLocalUser(user);
        if (local == nullptr)
            return false;
        for (const auto* controller : {local->controllerA, local->controllerB})
            if (controller != nullptr && controller->GetChannelDigital(channel, 0) != 0)
                return true;
        return false;
    }
    void PostUserActive(CUser* user, int32_t flag) override
    {
        SendFrameworkEvent(EventSourceUsers, SetUserActiveMessage(user, flag));
    }
    void PostUserOnlineRecord(CUser* user, const OnlineUserRecord* record) override
    {
        OnlinePlayerRecord* bound = nullptr;
        if (record != nullptr) {
            const uint32_t slot = record->ownIndex < uint32_t(kOnlineUserRecords) ? record->ownIndex : 0;
            g_slotRecords[slot].id = int32_t(slot);
            bound = &g_slotRecords[slot];
        }
        SendFrameworkEvent(EventSourceUsers, BindUserSessionMessage(user, bound));
    }
    void PostGameStartFilter(CUser* user, int32_t mode) override
    {
        SendFrameworkEvent(EventSourceUsers, PushUserFilterMessage(kGameFilterKey));
        SendFrameworkEvent(EventSourceUsers, SetUserFilterMessage(user, mode, kGameFilterKey));
    }
    void PostFrontEndFilter() override
    {
        SendFrameworkEvent(EventSourceUsers, PopUserFilterMessage(kGameFilterKey));
    }
    int32_t Stage() override
    {
        return GetFrameworkStage(dynamic_cast<FrameworkFlowSystem*>(GetFrameworkSystem(kSystemFlow)));
    }
    bool FrontEndCanReturn() override
    {
        const auto* frontEnd = dynamic_cast<const FrontEndFlowSystem*>(GetFrameworkSystem(kSystemFrontEnd));
        return frontEnd != nullptr && !frontEnd->IsBusy();
    }
    bool GameCanReturn(bool mustBeReady) override
    {
        auto* game = dynamic_cast<GameFlowSystem*>(GetFrameworkSystem(kSystemGame));
        if (game == nullptr || game->IsPausePending())
            return false;
        return !mustBeReady || game->IsReady() == 1;
    }
    bool IsGlobalMonitorBusy() override { return GlobalMonitor_IsBusy() != 0; }
    bool IsFlowReady() override
    {
        FrameworkSystem* flow = GetFrameworkSystem(kSystemFlow);
        return flow != nullptr && flow->IsReady() == 1;
    }
    bool AreUsersReady() override
    {
        UserSystem* users = GetUserSystem();
        return users != nullptr && users->IsReady() == 1;
    }
    bool GameCanLeave(bool mustBeReady) override
    {
        auto* game = dynamic_cast<GameFlowSystem*>(GetFrameworkSystem(kSystemGame));
        if (game == nullptr || game->IsLeavingGame())
            return false;
        return !mustBeReady || game->IsReady() == 1;
    }
    int32_t UserIndex(CUser* user) override { return user != nullptr ? user->index : -1; }
    int32_t PadConnection(CUser* user) override
    {
        const CUserLocal* local = AsLocalUser(user);
        if (local == nullptr || local->controllerA == nullptr)
            return kFlowPadNone;
        return local->controllerA->IsConnected() ? kFlowPadConnected : kFlowPadDisconnected;
    }
    bool InputPauseActive() override { return biIsEscapeActive() != 0; }
};

FrameworkFlowUserHooks g_hooks;

} // namespace

void InstallFlowUserHooks()
{
    SetFlowUserHooks(&g_hooks);
}

void RemoveFlowUserHooks()
{
    SetFlowUserHooks(nullptr);
}
