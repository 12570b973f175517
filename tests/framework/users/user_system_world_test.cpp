// The user system as the Global mode makes it from its loaded world: the controller properties
// found in the main sector switch the cursors on, every local user holds its pad's controllers
// and the one cursor, the cursor's owner is the first user, and the users go with the mode.

#include "framework/users/user_system.h"

#include <gtest/gtest.h>

#include "../modes/framework_world_session.h"
#include "engine/behaviours/control_behaviours.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/property_types.h"
#include "framework/base/framework_settings.h"
#include "framework/input/controller_system.h"
#include "framework/input/cursor_manager.h"
#include "framework/input/cursor_regions.h"
#include "framework/modes/framework_modes.h"
#include "framework/modes/mode_systems.h"
#include "framework/registration/framework_registration.h"
#include "framework/users/user_manager.h"
#include "framework/users/users.h"
#include "support/cursor_node_set_stand_in.h"
#include "support/logging_behaviour.h"

namespace {

using korvex::framework::cursor::CCursor;
using korvex::framework::cursor::CursorUsers;
using korvex::framework::mode::Global;
using korvex::framework::user::CUserLocal;
using test_support::DesignerValue;
using test_support::FrameworkNodeRecord;

constexpr uint32_t kCursorSwitchKey = 0xd32a9cf7;

class UserSystemWorldTest : public resource_tests::FrameworkWorldsTest {
protected:
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        HashBehaviourKindTable();
        RegisterModeRows(FrameworkModeRows(), "UserSystemWorldTest");
        RegisterBehaviourClass<CQBehaviourController>(CQBehaviourController::kClassName, 0);
        RegisterRefCountedRows(ControllerAndCursorRows(0), "UserSystemWorldTest");
        RegisterRefCountedRows(FrameworkUserRows(), "UserSystemWorldTest");
        savedProject_ = GetFrameworkProjectValues();
        GetFrameworkProjectValues().onlineUserCount = 2;
    }
    void TearDown() override
    {
        FrameworkWorldsTest::TearDown();
        SetCursorSystemActive(false);
        GetFrameworkProjectValues() = savedProject_;
    }

    Global* Load(bool cursors)
    {
        FrameworkNodeRecord properties;
        properties.name = "Controllers";
        properties.data.className = "Framework_Controller_Properties";
        properties.data.values.push_back(DesignerValue{kCursorSwitchKey, kPropByteBool, cursors ? 1 : 0});
        test_support::FrameworkWorldRecord world = test_support::GlobalWorld();
        world.sectors[0].nodes.push_back(properties);
        AddWorlds({world});
        auto* global = new Global();
        Push(global);
        EXPECT_TRUE(RunUntil([&] { return global->IsReady(); }));
        return global;
    }

    test_support::OwnBehaviourTable behaviours_{16};
    resource_tests::ScopedPlainSystems systems_{{kSystemUser}};
    FrameworkProjectValues savedProject_{};
};

TEST_F(UserSystemWorldTest, LocalUsersHoldTheirPadsControllersAndTheOneCursor)
{
    test_support::StandInCursorNodesPort nodes;
    Global* global = Load(true);
    UserSystem* system = GetUserSystem();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(static_cast<FrameworkSystem*>(system), GetFrameworkSystem(kSystemUser));
    EXPECT_EQ(system->IsReady(), 1);
    ASSERT_NE(system->Controllers(), nullptr);
    ASSERT_NE(system->Cursors(), nullptr);
    ASSERT_EQ(system->Cursors()->List().count, 1);
    CCursor* cursor = system->Cursors()->List().cursors[0];
    UserList* all = UserManager::GetAllUsers(system);
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->Count(), 6u);
    EXPECT_EQ(cursor->owner, (*all)[0]) << "the cursor's owner is the first user";
    for (uint32_t pad = 0; pad < 4; ++pad) {
        CUserLocal* user = AsLocalUser((*all)[pad]);
        ASSERT_NE(user, nullptr);
        CUser::CController* a = nullptr;
        CUser::CController* b = nullptr;
        system->Controllers()->GetControllerPair(int32_t(pad), &a, &b);
        EXPECT_EQ(user->controllerA, a);
        EXPECT_EQ(user->controllerB, b);
        ASSERT_EQ(user->cursors.count, 1) << pad;
        EXPECT_EQ(user->cursors.cursors[0], cursor);
    }
    Remove(global);
    EXPECT_EQ(GetUserSystem(), nullptr);
    EXPECT_EQ(UserManager::FindLocalUserForController(0), nullptr);
}

TEST_F(UserSystemWorldTest, WithTheCursorSwitchOffThereIsNoCursorManager)
{
    test_support::StandInCursorNodesPort nodes;
    Load(false);
    UserSystem* system = GetUserSystem();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->Cursors(), nullptr);
    EXPECT_NE(system->Controllers(), nullptr);
    UserList* locals = UserManager::GetLocalUsers(system);
    ASSERT_NE(locals, nullptr);
    for (uint32_t pad = 0; pad < locals->Count(); ++pad)
        EXPECT_EQ(AsLocalUser((*locals)[pad])->cursors.count, 0);
}

// The users the user system hands its cursor manager: its users by position in the list of all
// users, and the local ones among them.
TEST_F(UserSystemWorldTest, TheCursorsUsersAreTheUserSystemsByPositionAndTheLocalOnes)
{
    const CursorUsers users = CursorUsersOfUserSystem();
    EXPECT_EQ(users.userAt(0), nullptr) << "no user system yet";
    Load(false);
    UserList* all = UserManager::GetAllUsers(GetUserSystem());
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->Count(), 6u);
    EXPECT_EQ(users.userAt(5), (*all)[5]);
    EXPECT_EQ(users.userAt(6), nullptr);
    EXPECT_EQ(users.userAt(-1), nullptr);
    EXPECT_TRUE(users.isLocal((*all)[3]));
    EXPECT_FALSE(users.isLocal((*all)[4])) << "an online user";
    EXPECT_FALSE(users.isLocal(nullptr));
}

} // namespace
