// The Global mode's online system over the online port: the session work forwarded, and online
// events switched off before the session system ends.

#include "framework/online/online_system.h"

#include "engine/online/state/online_state.h"
#include "framework/online/online_session_stand_in.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RecordingOnline : public OnlineSessionPort {
public:
    void Initialise(OnlineSystem* system, CQSector*, FrameworkSectorList* sectors) override
    {
        calls.push_back("initialise");
        seenSystem = system;
        seenSectors = sectors;
    }
    void Update(OnlineSystem*) override { calls.push_back("update"); }
    void Shutdown(OnlineSystem* system) override
    {
        // The layer's events must already be off: no invitation by event, no callback.
        OnlineRaiseEvent(kOnlineEventStatusChanged, 0, 0);
        calls.push_back(OnlineInviteByEvent() ? "shutdown, invitations still by event" : "shutdown");
        seenSystem = system;
    }
    bool IsSessionInProgress(const OnlineSystem*) override { return inSession; }
    uint32_t SessionIdentity(const OnlineSystem*) override { return identity; }

    std::vector<std::string> calls;
    OnlineSystem* seenSystem = nullptr;
    FrameworkSectorList* seenSectors = nullptr;
    bool inSession = false;
    uint32_t identity = 0;
};

void HearOnlineEvent(int32_t, int32_t, int32_t, void* user)
{
    static_cast<RecordingOnline*>(user)->calls.push_back("event");
}

class OnlineSystemTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = SetOnlineSessionPort(&online_); }
    void TearDown() override { SetOnlineSessionPort(previous_); }

    RecordingOnline online_;
    OnlineSessionPort* previous_ = nullptr;
};

TEST_F(OnlineSystemTest, SessionWorkIsForwardedAndEventsStopBeforeTheSessionEnds)
{
    FrameworkSectorList sectors;
    OnlineSystem* seen = nullptr;
    {
        OnlineSystem system(nullptr);
        seen = &system;
        EXPECT_EQ(system.IsReady(), 0);
        system.Initialise(nullptr, &sectors);
        EXPECT_EQ(system.IsReady(), 1);
        EXPECT_EQ(online_.seenSystem, &system);
        EXPECT_EQ(online_.seenSectors, &sectors);
        system.Update();
        OnlineSetEventCallback(HearOnlineEvent, &online_);
        OnlineSetInviteByEvent(1);
        online_.inSession = true;
        online_.identity = 0x1234;
        EXPECT_TRUE(system.IsSessionInProgress());
        EXPECT_EQ(system.SessionIdentity(), 0x1234u);
    }
    EXPECT_EQ(online_.calls, (std::vector<std::string>{"initialise", "update", "shutdown"}));
    EXPECT_EQ(online_.seenSystem, seen);
}

TEST(OnlineSystemFallback, WithoutAPortThereIsNoSession)
{
    OnlineSystem system(nullptr);
    system.Initialise(nullptr, nullptr);
    system.Update();
    EXPECT_EQ(system.IsReady(), 1);
    EXPECT_FALSE(system.IsSessionInProgress());
    EXPECT_EQ(system.SessionIdentity(), 0u);
}

} // namespace
