#include "framework/users/users.h"

#include "framework/input/controllers.h"
#include "framework/modes/mode_systems.h"
#include "framework/online/online_system.h"
#include "framework/users/user_profiles.h"

void CUser::BindInput(CController* /*a*/, CController* /*b*/, const korvex::framework::cursor::CursorList* /*cursors*/) {}

void CUser::SetActive(int32_t flag)
{
    SetFlag(kFlagActive, flag == 1);
}

void CUser::BindSession(OnlinePlayerRecord* record)
{
    sessionRecord = record;
    sessionId = record != nullptr ? record->id : kUserNoSessionId;
    if (profile == nullptr)
        return;
    profile->BindSessionRecord(record);
    const auto* online = dynamic_cast<const OnlineSystem*>(GetFrameworkSystem(kSystemOnline));
    profile->SetSessionId(online != nullptr ? online->SessionIdentity() : 0, sessionId);
}

namespace korvex::framework::user {

void CUserLocal::BindInput(CController* a, CController* b, const korvex::framework::cursor::CursorList* list)
{
    controllerA = a;
    controllerB = b;
    cursors = list != nullptr ? *list : korvex::framework::cursor::CursorList{};
}

void CUserLocal::SetActive(int32_t flag)
{
    CUser::SetActive(flag);
    // An inactive user's pad must not drive anything.
    for (CController* controller : {controllerA, controllerB})
        if (controller != nullptr)
            controller->SetUserInactive(flag != 1);
}

} // namespace korvex::framework::user

korvex::framework::user::CUserLocal* AsLocalUser(CUser* user)
{
    if (user == nullptr || user->type != kUserTypeLocal)
        return nullptr;
    return static_cast<korvex::framework::user::CUserLocal*>(user);
}
