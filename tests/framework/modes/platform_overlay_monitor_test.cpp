// The flow's platform overlay monitor on the live event sources, with the online layer's
// overlay flag under the test's hand: busy while the overlay is open, one notice for each
// opening and closing from its frame task, the state query's answer, and the global monitor's
// busy answer that the users and the players read.

#include "framework/modes/platform_overlay_monitor.h"

#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/base/heard_messages.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/users/user_profiles.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

class OverlayFlagLayer : public OnlineLayerPort {
public:
    int32_t GetPlatformOverlayFlag() override { return open; }
    int32_t open = 0;
};

class OverlayMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        CreateFrameworkEventSources();
        saved_ = SetOnlineLayerPort(&layer_);
        savedTest_ = SetGlobalMonitorBusyTest(nullptr);
        tasks_ = new FrameworkTaskList();
    }
    void TearDown() override
    {
        delete tasks_;
        tasks_ = nullptr;
        SetGlobalMonitorBusyTest(savedTest_);
        SetOnlineLayerPort(saved_);
        DestroyFrameworkEventSources();
    }

    std::vector<int32_t> Values(const framework_tests::Heard<PlatformOverlayMessage>& heard) const
    {
        std::vector<int32_t> values;
        for (const PlatformOverlayMessage& m : heard.messages)
            values.push_back(m.value);
        return values;
    }

    OverlayFlagLayer layer_;
    OnlineLayerPort* saved_ = nullptr;
    GlobalMonitorBusyTest savedTest_ = nullptr;
    FrameworkTaskList* tasks_ = nullptr;
};

TEST_F(OverlayMonitorTest, EachOpeningAndClosingIsAnnouncedOnceFromTheFrameTask)
{
    framework_tests::Heard<PlatformOverlayMessage> heard(EventSourceOnline);
    PlatformOverlayMonitor monitor;
    EXPECT_EQ(tasks_->Count(), 1u) << "the monitor is a frame task of the flow";
    // Frames: closed, open, open, closed, closed, open.
    const int32_t flags[] = {0, 1, 1, 0, 0, 1};
    std::vector<int> busy;
    for (int32_t flag : flags) {
        layer_.open = flag;
        tasks_->Update();
        busy.push_back(monitor.IsBusy());
    }
    EXPECT_EQ(Values(heard), (std::vector<int32_t>{kPlatformOverlayOpened, kPlatformOverlayClosed,
                                                   kPlatformOverlayOpened}));
    EXPECT_EQ(busy, (std::vector<int>{0, 1, 1, 0, 0, 1}));
    EXPECT_EQ(monitor.LastSeen(), 1);
}

TEST_F(OverlayMonitorTest, TheStateQueryAnswersOneWhileTheOverlayIsClosed)
{
    PlatformOverlayMonitor monitor;
    for (int32_t open : {0, 1}) {
        layer_.open = open;
        int32_t answer = -1;
        SendFrameworkEvent(EventSourceOnline, OverlayStateQuery(&answer));
        EXPECT_EQ(answer, open == 0 ? 1 : 0) << "open " << open;
    }
    SendFrameworkEvent(EventSourceOnline, OverlayStateQuery(nullptr));
}

TEST_F(OverlayMonitorTest, TheGlobalMonitorIsBusyOnlyWhileAMonitorSeesTheOverlayOpen)
{
    layer_.open = 1;
    EXPECT_EQ(GlobalMonitor_IsBusy(), 0) << "no monitor";
    {
        PlatformOverlayMonitor monitor;
        EXPECT_EQ(CurrentPlatformOverlayMonitor(), &monitor);
        EXPECT_EQ(GlobalMonitor_IsBusy(), 1);
        layer_.open = 0;
        EXPECT_EQ(GlobalMonitor_IsBusy(), 0);
        layer_.open = 1;
    }
    EXPECT_EQ(CurrentPlatformOverlayMonitor(), nullptr);
    EXPECT_EQ(GlobalMonitor_IsBusy(), 0);
}

TEST_F(OverlayMonitorTest, AGoneMonitorLeavesTheFrameTasksAndTheOnlineSource)
{
    const uint32_t before = GetFrameworkEventSource(EventSourceOnline)->GetListenerCount();
    {
        // A second initialisation of the flow makes the new monitor before the old one goes.
        auto* first = new PlatformOverlayMonitor();
        PlatformOverlayMonitor second;
        delete first;
        EXPECT_EQ(CurrentPlatformOverlayMonitor(), &second);
        EXPECT_EQ(tasks_->Count(), 1u);
        EXPECT_EQ(GetFrameworkEventSource(EventSourceOnline)->GetListenerCount(), before + 1);
    }
    EXPECT_EQ(tasks_->Count(), 0u);
    EXPECT_EQ(GetFrameworkEventSource(EventSourceOnline)->GetListenerCount(), before);
    layer_.open = 1;
    tasks_->Update();
}

// The guide request reaches the monitor's guide operation with its user and value; the
// platform's own monitor shows none and keeps announcing nothing but the overlay's changes.
TEST_F(OverlayMonitorTest, AGuideRequestReachesTheMonitorWithItsUserAndValue)
{
    struct GuideMonitor : PlatformOverlayMonitor {
        void ShowGuide(CUser* user, int32_t value) override { asked.push_back({user, value}); }
        std::vector<std::pair<CUser*, int32_t>> asked;
    };
    auto* someone = reinterpret_cast<CUser*>(uintptr_t(0x1230));
    {
        GuideMonitor monitor;
        SendFrameworkEvent(EventSourceOnline, RequestGuideMessage(someone, -1));
        SendFrameworkEvent(EventSourceOnline, RequestGuideMessage(nullptr, 4));
        EXPECT_EQ(monitor.asked, (std::vector<std::pair<CUser*, int32_t>>{{someone, -1}, {nullptr, 4}}));
    }
    framework_tests::Heard<PlatformOverlayMessage> heard(EventSourceOnline);
    PlatformOverlayMonitor plain;
    SendFrameworkEvent(EventSourceOnline, RequestGuideMessage(someone, -1));
    tasks_->Update();
    EXPECT_TRUE(heard.messages.empty());
}

} // namespace
