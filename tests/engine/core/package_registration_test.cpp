// The window in which a package's resources register: work deferred in it is finished once as
// it closes, in the order it was deferred.

#include "engine/core/package_registration.h"

#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string g_finished;

void FinishA() { g_finished += "A"; }
void FinishB() { g_finished += "B"; }

TEST(PackageRegistration, EachFinishRunsOnceAsTheWindowClosesInTheOrderNamed)
{
    g_finished.clear();
    EXPECT_FALSE(PackageRegistrationOpen());
    BeginPackageRegistration();
    EXPECT_TRUE(PackageRegistrationOpen());
    FinishWhenPackageRegistrationEnds(FinishB);
    FinishWhenPackageRegistrationEnds(FinishA);
    FinishWhenPackageRegistrationEnds(FinishB);
    EXPECT_EQ(g_finished, "") << "nothing runs while the window is open";
    EndPackageRegistration();
    EXPECT_FALSE(PackageRegistrationOpen());
    EXPECT_EQ(g_finished, "BA");
    // The next window starts with nothing to finish.
    BeginPackageRegistration();
    EndPackageRegistration();
    EXPECT_EQ(g_finished, "BA");
}

std::string g_manyFinished;
template <int N>
void FinishNumbered()
{
    g_manyFinished += char('a' + N);
}

TEST(PackageRegistration, WorkBeyondTheListIsFinishedAtOnceAndSaysSo)
{
    g_manyFinished.clear();
    test_support::MessageCapture messages;
    BeginPackageRegistration();
    const PackageRegistrationFinish finishes[] = {FinishNumbered<0>, FinishNumbered<1>, FinishNumbered<2>,
                                                  FinishNumbered<3>, FinishNumbered<4>, FinishNumbered<5>,
                                                  FinishNumbered<6>, FinishNumbered<7>, FinishNumbered<8>};
    for (PackageRegistrationFinish finish : finishes)
        FinishWhenPackageRegistrationEnds(finish);
    EXPECT_EQ(g_manyFinished, "i") << "the ninth kind cannot wait";
    EXPECT_EQ(messages.CountStartingWith("FinishWhenPackageRegistrationEnds:"), 1);
    EndPackageRegistration();
    EXPECT_EQ(g_manyFinished, "iabcdefgh");
}

} // namespace
