// The controller lookups by user over lists of real user records: a local user's first and
// second controllers, the solo player's, and the online user that takes an index away.

#include "game/world/user_lookups.h"

#include "framework/input/controllers.h"
#include "framework/users/users.h"
#include "game/world/game_globals.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using korvex::framework::controller::CController;

// Three local users, each with two controllers but the second user, who has no second one.
class UserLookups : public testing::Test {
protected:
    UserLookups()
    {
        test_support::EnsureMemorySystem();
        saved_ = GameSetup;
        ResetGameSetup();
        for (int i = 0; i < 3; ++i) {
            locals_[i].index = i;
            locals_[i].controllerA = &first_[i];
            locals_[i].controllerB = i == 1 ? nullptr : &second_[i];
            localList_.PushBack(&locals_[i]);
        }
        users_.local = &localList_;
        users_.online = &onlineList_;
    }
    ~UserLookups() override { GameSetup = saved_; }

    GameSetupTables saved_{};
    korvex::framework::user::CUserLocal locals_[3];
    korvex::framework::user::CUserOnline online_;
    CController first_[3];
    CController second_[3];
    CQArray<CUser*> localList_;
    CQArray<CUser*> onlineList_;
    GameUserLists users_;
};

TEST_F(UserLookups, ALocalUsersControllerIsFoundOnlyInsideTheList)
{
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(GetLocalUserController(users_, i), &first_[i]) << i;
    EXPECT_EQ(GetLocalUserController(users_, 3), nullptr) << "as many as there are users";
    EXPECT_EQ(GetLocalUserController(users_, -1), nullptr);
    EXPECT_EQ(GetLocalUserController(GameUserLists{}, 0), nullptr);
    onlineList_.PushBack(&online_);
    localList_.PushBack(&online_);
    EXPECT_EQ(GetLocalUserController(users_, 3), nullptr) << "an online user has no controller";
}

struct SoloCase {
    const char* name;
    int32_t soloUser;
    int32_t localSlot;
    int expectedUser;  // -1: none
};

void PrintTo(const SoloCase& c, std::ostream* os)
{
    *os << c.name;
}

class UserLookupsSolo : public UserLookups, public testing::WithParamInterface<SoloCase> {};

TEST_P(UserLookupsSolo, TheSoloPlayersControllerFollowsTheSoloTableThenTheSlotThenUserZero)
{
    const SoloCase& c = GetParam();
    SetSoloUser(0, c.soloUser);
    SetLocalUserSlot(0, c.localSlot);
    SetSoloUser(1, 2);  // another player's entries are not read
    SetLocalUserSlot(1, 2);
    CController* expected = c.expectedUser >= 0 ? &first_[c.expectedUser] : nullptr;
    EXPECT_EQ(GetSoloUserController(users_), expected);
}

INSTANTIATE_TEST_SUITE_P(Tables, UserLookupsSolo,
                         testing::Values(SoloCase{"SoloTable", 2, 1, 2}, SoloCase{"LocalSlot", kNoUser, 1, 1},
                                         SoloCase{"UserZero", kNoUser, kNoUser, 0},
                                         SoloCase{"BeyondTheUsers", 7, 1, -1}),
                         [](const testing::TestParamInfo<SoloCase>& info) { return std::string(info.param.name); });

TEST_F(UserLookups, WithoutLocalUsersThereIsNoSoloController)
{
    localList_.Clear();
    EXPECT_EQ(GetSoloUserController(users_), nullptr);
    EXPECT_EQ(GetSoloUserController(GameUserLists{}), nullptr);
}

TEST_F(UserLookups, TheSecondControllerFallsBackToUserZerosAndAnOnlineOwnerTakesTheIndex)
{
    EXPECT_EQ(GetLocalUserSecondController(users_, 0), &second_[0]);
    EXPECT_EQ(GetLocalUserSecondController(users_, 2), &second_[2]);
    EXPECT_EQ(GetLocalUserSecondController(users_, 1), &second_[0]) << "user 1 has none: user 0's";
    EXPECT_EQ(GetLocalUserSecondController(users_, 3), nullptr) << "out of range";
    EXPECT_EQ(GetLocalUserSecondController(users_, -1), nullptr);
    online_.index = 2;
    onlineList_.PushBack(&online_);
    EXPECT_EQ(GetLocalUserSecondController(users_, 2), nullptr) << "an online user owns index 2";
    EXPECT_EQ(GetLocalUserSecondController(users_, 0), &second_[0]);
}

} // namespace
