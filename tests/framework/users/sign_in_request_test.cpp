// A user request answered at once by a real user system: the asking user's profile is bound
// signed in on its pad, and a platform that is already online signs it in online straight
// away (no sign-in change would ever come for it afterwards): the bound state 2 the online
// menus ask for.

#include "framework/base/framework_events.h"
#include "framework/base/title_messages.h"
#include "framework/users/user_profiles.h"
#include "support/case_names.h"
#include "user_session.h"

#include <gtest/gtest.h>

#include <ostream>

namespace user_tests {
namespace {

struct SignInRequestCase {
    const char* name;
    int32_t platform;  // the online layer's sign-in state
    int32_t bound;     // the profile's bound state after the answer
};

void PrintTo(const SignInRequestCase& c, std::ostream* os)
{
    *os << c.name;
}

class SignInRequests : public UserSessionTest, public ::testing::WithParamInterface<SignInRequestCase> {};

TEST_P(SignInRequests, TheAnswerBindsTheAskingUserWithThePlatformsStateWhenItIsOnline)
{
    const SignInRequestCase& c = GetParam();
    online.signInState = c.platform;
    CUser* asking = Local(1);
    UserRequestRecord record;
    record.controllerSlot = &asking;
    Send(EventSourceSignIn, UserRequestMessage(0, &record, -1));
    ASSERT_NE(record.answer, nullptr);
    const UserProfile* profile = asking->profile;
    ASSERT_NE(profile, nullptr);
    EXPECT_TRUE(profile->IsSignedIn());
    EXPECT_EQ(profile->SignInState(), c.bound);
    EXPECT_EQ(profile->PadKey(), 1);
    EXPECT_EQ(Local(0)->profile->SignInState(), 0) << "only the asking user";
}

INSTANTIATE_TEST_SUITE_P(Platform, SignInRequests,
                         ::testing::Values(SignInRequestCase{"Offline", 0, 1},
                                           SignInRequestCase{"SignedInLocally", 1, 1},
                                           SignInRequestCase{"Online", 2, 2}),
                         test_support::CaseNameFrom(&SignInRequestCase::name));

} // namespace
} // namespace user_tests
