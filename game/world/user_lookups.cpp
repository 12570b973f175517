#include "game/world/user_lookups.h"

#include "framework/input/controllers.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "game/world/game_globals.h"

using korvex::framework::controller::CController;

namespace {

CUser* UserAt(const CQArray<CUser*>* list, int32_t i)
{
    if (list == nullptr || i < 0 || uint32_t(i) >= list->Count())
        return nullptr;
    return (*list)[uint32_t(i)];
}

CController* FirstController(CUser* user)
{
    auto* local = AsLocalUser(user);
    return local != nullptr ? local->controllerA : nullptr;
}

} // namespace

GameUserLists HeldUserLists()
{
    UserSystem* system = GetUserSystem();
    return {UserManager::GetLocalUsers(system), UserManager::GetOnlineUsers(system)};
}

CController* GetLocalUserController(int32_t i)
{
    return GetLocalUserController(HeldUserLists(), i);
}

CController* GetLocalUserController(const GameUserLists& users, int32_t i)
{
    return FirstController(UserAt(users.local, i));
}

CController* GetSoloUserController()
{
    return GetSoloUserController(HeldUserLists());
}

CController* GetSoloUserController(const GameUserLists& users)
{
    if (users.local == nullptr || users.local->Count() == 0)
        return nullptr;
    int32_t user = SoloUserOf(0);
    if (user == kNoUser)
        user = LocalUserSlotOf(0);
    if (user == kNoUser)
        user = 0;
    return FirstController(UserAt(users.local, user));
}

CController* GetLocalUserSecondController(int32_t i)
{
    return GetLocalUserSecondController(HeldUserLists(), i);
}

CController* GetLocalUserSecondController(const GameUserLists& users, int32_t i)
{
    if (users.online != nullptr)
        for (uint32_t k = 0; k < users.online->Count(); ++k)
            if (CUser* online = (*users.online)[k]; online != nullptr && online->index == i)
                return nullptr;
    auto* local = AsLocalUser(UserAt(users.local, i));
    if (local == nullptr)
        return nullptr;
    if (local->controllerB != nullptr)
        return local->controllerB;
    auto* first = AsLocalUser(UserAt(users.local, 0));
    return first != nullptr ? first->controllerB : nullptr;
}
