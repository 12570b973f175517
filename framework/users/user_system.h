#pragma once
// The user system: the Global system that owns the user manager, the controller system, the
// cursor manager and the profiles, binds each local user to its pad's controllers, the
// cursors and its profile, and updates them once a frame.

#include "framework/base/framework_system.h"

class ControllerSystem;
class ProfileManager;
class UserManager;

namespace korvex::framework::cursor {
class CursorManager;
struct CursorUsers;
}

class UserSystem : public FrameworkSystem {
public:
    explicit UserSystem(FrameworkMode* owner);
    // The manager, the controller system, the cursor manager, the profiles, in that order.
    ~UserSystem() override;

    void Initialise(CQSector* mainSector, FrameworkSectorList* sectorList) override;
    // The lock monitor, the controller system, the profiles, then the cursor manager.
    void Update() override;

    UserManager* Manager() const { return manager_; }
    ControllerSystem* Controllers() const { return controllers_; }
    korvex::framework::cursor::CursorManager* Cursors() const { return cursors_; }
    ProfileManager* Profiles() const { return profiles_; }

private:
    UserManager* manager_ = nullptr;
    ControllerSystem* controllers_ = nullptr;
    korvex::framework::cursor::CursorManager* cursors_ = nullptr;
    ProfileManager* profiles_ = nullptr;
    // Per-user state tracking: never made in this program.
    void* stateTracker_ = nullptr;
};

// The held user system (the Global mode's), or null.
UserSystem* GetUserSystem();
// The users as the cursor manager gets them: the user at a position of the held user system's
// list of all users (null without a user system or outside the list), and whether a user is a
// local one.
korvex::framework::cursor::CursorUsers CursorUsersOfUserSystem();
// Makes a user system for the mode under the users' allocation id (null when that fails).
FrameworkSystem* CreateUserSystem(FrameworkMode* owner);
