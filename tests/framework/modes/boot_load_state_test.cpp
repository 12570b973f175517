// The boot screens' base as the boot system drives it: begun with or without waiting for the
// end request, asked to end, played by the sector update only while active, and skipped only
// through a skip controller.

#include "framework/modes/boot_load_state.h"

#include "engine/world/behaviour.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

class RecordingState : public BootLoadState {
public:
    RecordingState() : BootLoadState(nullptr) {}
    void Setup(FrameworkSectorList*) override { calls.push_back("Setup"); }
    void OnPackageEvent(int event, void*) override { calls.push_back("Package" + std::to_string(event)); }
    void Update() override { calls.push_back("Update"); }
    void OnBegin() override { calls.push_back("OnBegin"); }
    void OnEndRequested() override { calls.push_back("OnEndRequested"); }
    std::vector<std::string> calls;
};

struct EndCase {
    const char* name;
    int wait;
    bool endRequested;
    bool canEnd;
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

class BootLoadStateEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(BootLoadStateEnd, MayEndOnlyAfterTheRequestWhenBegunToWait)
{
    const EndCase& c = GetParam();
    RecordingState state;
    state.Begin(c.wait);
    if (c.endRequested)
        state.RequestEnd();
    EXPECT_EQ(state.CanEnd(), c.canEnd);
    EXPECT_NE(state.stateFlags & BootLoadState::kStateBegun, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, BootLoadStateEnd,
                         ::testing::Values(EndCase{"WaitingNoRequest", 1, false, false},
                                           EndCase{"WaitingRequested", 1, true, true},
                                           EndCase{"NotWaiting", 0, false, true},
                                           EndCase{"NotWaitingRequested", 0, true, true},
                                           // Only 1 means wait: the boot passes 0 or 1.
                                           EndCase{"OtherWaitWordDoesNotWait", 2, false, true}),
                         test_support::CaseNameFrom(&EndCase::name));

TEST(BootLoadState, BeginAgainWithoutWaitClearsTheWaitBit)
{
    RecordingState state;
    state.Begin(1);
    EXPECT_FALSE(state.CanEnd());
    state.Begin(0);
    EXPECT_TRUE(state.CanEnd());
    EXPECT_EQ(state.calls, (std::vector<std::string>{"OnBegin", "OnBegin"}));
}

TEST(BootLoadState, RequestEndSetsItsBitBeforeTellingTheState)
{
    class CheckingState : public RecordingState {
    public:
        void OnEndRequested() override { bitSeen = (stateFlags & kStateEndRequested) != 0; }
        bool bitSeen = false;
    } state;
    state.RequestEnd();
    EXPECT_TRUE(state.bitSeen);
}

TEST(BootLoadState, SectorUpdatePlaysTheStateOnlyWhileActive)
{
    RecordingState state;
    state.OnSectorUpdate();
    EXPECT_TRUE(state.calls.empty()) << "not active yet";
    state.active = 1;
    state.OnSectorUpdate();
    state.OnSectorUpdate();
    state.active = 0;
    state.OnSectorUpdate();
    EXPECT_EQ(state.calls, (std::vector<std::string>{"Update", "Update"}));
}

TEST(BootLoadState, NoSkipControllerNeverSkips)
{
    RecordingState state;
    state.SetContext(nullptr, nullptr);
    EXPECT_FALSE(state.AnySkipInput());
    EXPECT_EQ(state.kind, kBehaviourKindRefPoint);
}

} // namespace
