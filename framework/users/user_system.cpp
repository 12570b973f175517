#include "framework/users/user_system.h"

#include "engine/designer/entity_class.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_fields.h"
#include "framework/input/controller_system.h"
#include "framework/input/cursor_manager.h"
#include "framework/users/disconnect_monitor.h"
#include "framework/users/lock_monitor.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_profiles.h"
#include "framework/users/users.h"

#include <cstring>

using korvex::framework::cursor::CursorList;
using korvex::framework::cursor::CursorManager;
using korvex::framework::user::CUserLocal;

namespace {

constexpr uint32_t kProfilePropertiesClass = 0x386e0d88;  // Framework_Profile_Properties

// The system the accessors read: the one made last that still lives.
UserSystem* g_userSystem = nullptr;

// The cursor lists' owners by position in the held user system's list of all users.
CUser* UserAtPosition(int32_t position)
{
    UserList* all = UserManager::GetAllUsers(GetUserSystem());
    if (all == nullptr || position < 0 || uint32_t(position) >= all->Count())
        return nullptr;
    return (*all)[uint32_t(position)];
}

bool IsLocal(CUser* user)
{
    return AsLocalUser(user) != nullptr;
}

bool CursorsSwitchedOn(CQEntityClass* properties)
{
    const uint8_t* field =
        properties != nullptr ? FindFrameworkField(properties, korvex::framework::cursor::kCursorsEnabledField) : nullptr;
    return field != nullptr && *field == 1;
}

} // namespace

UserSystem::UserSystem(FrameworkMode* owner) : FrameworkSystem(owner)
{
    g_userSystem = this;
}

UserSystem::~UserSystem()
{
    DeleteFromFrameworkHeap(manager_);
    DeleteFromFrameworkHeap(controllers_);
    DeleteFromFrameworkHeap(cursors_);
    DeleteFromFrameworkHeap(profiles_);
    stateTracker_ = nullptr;
    if (g_userSystem == this)
        g_userSystem = nullptr;
}

void UserSystem::Initialise(CQSector* mainSector, FrameworkSectorList* sectorList)
{
    FrameworkSystem::Initialise(mainSector, sectorList);
    CQWorldNode* controllerNode = mainSector != nullptr
                                      ? FindNodeInSubtree(mainSector, nullptr,
                                                          korvex::framework::cursor::kControllerPropertiesClass, 0, 1)
                                      : nullptr;
    CQWorldNode* profileNode =
        mainSector != nullptr ? FindNodeInSubtree(mainSector, nullptr, kProfilePropertiesClass, 0, 1) : nullptr;

    manager_ = NewInFrameworkHeap<UserManager>(kFrameworkAllocUsers);
    UserList* all = manager_ != nullptr ? &manager_->AllUsers() : nullptr;
    profiles_ = NewInFrameworkHeap<ProfileManager>(kFrameworkAllocUsers, all != nullptr ? all->Count() : 0u);
    if (ControllerSystem::IsEnabled())
        controllers_ = NewInFrameworkHeap<ControllerSystem>(kFrameworkAllocUsers, &MakeControllerDisconnectMonitor);
    CQEntityClass* controllerProperties = controllerNode != nullptr ? controllerNode->EntityInstance() : nullptr;
    if (CursorsSwitchedOn(controllerProperties)) {
        cursors_ = NewInFrameworkHeap<CursorManager>(kFrameworkAllocUsers);
        if (cursors_ != nullptr)
            cursors_->Setup(controllerProperties, controllerNode, CursorUsersOfUserSystem());
    }

    if (manager_ != nullptr) {
        UserList& locals = manager_->LocalUsers();
        for (uint32_t i = 0; i < locals.Count(); ++i) {
            CUser::CController* a = nullptr;
            CUser::CController* b = nullptr;
            if (controllers_ != nullptr)
                controllers_->GetControllerPair(int32_t(i), &a, &b);
            CursorList cursorList;
            if (cursors_ != nullptr)
                cursors_->GetCursorList(locals[i], &cursorList);
            locals[i]->BindInput(a, b, cursors_ != nullptr ? &cursorList : nullptr);
        }
        for (uint32_t k = 0; k < all->Count(); ++k)
            (*all)[k]->profile = profiles_ != nullptr ? profiles_->Profile(k) : nullptr;
    }

    if (controllers_ != nullptr)
        controllers_->Initialise(controllerNode);
    if (profiles_ != nullptr)
        profiles_->Initialise(profileNode);
}

void UserSystem::Update()
{
    if (manager_ != nullptr && manager_->LockMonitor() != nullptr)
        manager_->LockMonitor()->Update();
    if (controllers_ != nullptr)
        controllers_->Update();
    if (manager_ != nullptr)
        manager_->AnnounceStartPresses();
    if (profiles_ != nullptr)
        profiles_->Update();
    if (cursors_ != nullptr)
        cursors_->Update();
}

UserSystem* GetUserSystem()
{
    return g_userSystem;
}

korvex::framework::cursor::CursorUsers CursorUsersOfUserSystem()
{
    return korvex::framework::cursor::CursorUsers{&UserAtPosition, &IsLocal};
}

FrameworkSystem* CreateUserSystem(FrameworkMode* owner)
{
    return new (kFrameworkAllocUsers) UserSystem(owner);
}
