// The device's listeners: a moment calls its list in order and no other, a list replaces the
// one before it; and on Wine's Direct3D 9, the device reaches each moment where the open, a
// frame, a device loss, the close and the shutdown pass through it, a failed reset leaving the
// device lost until a later one succeeds.

#include "display/device/device_listeners.h"
#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/startup/display_startup.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"

#include <gtest/gtest.h>

#include <d3d9.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

using test_support::RunWithDisplay;
using test_support::ScriptedDeviceLoss;

constexpr int kListenedWidth = 64;
constexpr int kListenedHeight = 48;

const char* const kMomentNames[kDeviceMomentCount] = {
    "started", "shutting down", "opening",      "opened",      "closing",     "device created", "device ready",
    "releasing", "lost",        "reset",        "frame begun", "frame ending", "presenting"};

std::vector<std::string> g_heardMoments;

template <int Moment>
void HearMoment()
{
    g_heardMoments.push_back(kMomentNames[Moment]);
}

template <int... Moments>
constexpr std::array<bdDeviceListener, sizeof...(Moments)> HearersOf(std::integer_sequence<int, Moments...>)
{
    return {HearMoment<Moments>...};
}
constexpr auto kHearers = HearersOf(std::make_integer_sequence<int, kDeviceMomentCount>());

// Every moment's list as the start-up set it, with a hearer of the moment after it, for the
// life of the object; a list someone else set meanwhile is left as it is.
class HeardMoments {
public:
    HeardMoments()
    {
        g_heardMoments.clear();
        for (int m = 0; m < kDeviceMomentCount; ++m) {
            int count = 0;
            const bdDeviceListener* list = bdGetDeviceListeners(bdDeviceMoment(m), &count);
            before_[m] = {list, count};
            lists_[m].assign(list, list + count);
            lists_[m].push_back(kHearers[m]);
            bdSetDeviceListeners(bdDeviceMoment(m), lists_[m].data(), int(lists_[m].size()));
        }
    }
    ~HeardMoments()
    {
        for (int m = 0; m < kDeviceMomentCount; ++m) {
            if (bdGetDeviceListeners(bdDeviceMoment(m), nullptr) == lists_[m].data())
                bdSetDeviceListeners(bdDeviceMoment(m), before_[m].first, before_[m].second);
        }
        g_heardMoments.clear();
    }
    HeardMoments(const HeardMoments&) = delete;
    HeardMoments& operator=(const HeardMoments&) = delete;

    // The moments heard since the last call.
    std::vector<std::string> Take() { return std::exchange(g_heardMoments, {}); }

private:
    std::pair<const bdDeviceListener*, int> before_[kDeviceMomentCount] = {};
    std::vector<bdDeviceListener> lists_[kDeviceMomentCount];
};

using Heard = std::vector<std::string>;

TEST(DeviceListeners, AMomentCallsItsListInOrderAndALaterListReplacesIt)
{
    int beforeCount = 0;
    const bdDeviceListener* before = bdGetDeviceListeners(kFrameEnding, &beforeCount);
    g_heardMoments.clear();
    const bdDeviceListener three[] = {kHearers[kDeviceLost], kHearers[kDeviceReset], kHearers[kDeviceLost]};
    bdSetDeviceListeners(kFrameEnding, three, 3);
    bdCallDeviceListeners(kFrameEnding);
    EXPECT_EQ(g_heardMoments, (Heard{"lost", "reset", "lost"}));
    int count = 0;
    EXPECT_EQ(bdGetDeviceListeners(kFrameEnding, &count), three);
    EXPECT_EQ(count, 3);

    g_heardMoments.clear();
    bdSetDeviceListeners(kFrameEnding, three + 1, 1);
    bdCallDeviceListeners(kFrameEnding);
    EXPECT_EQ(g_heardMoments, (Heard{"reset"})) << "the second list alone";

    g_heardMoments.clear();
    bdSetDeviceListeners(kFrameEnding, three, 0);
    bdCallDeviceListeners(kFrameEnding);
    EXPECT_TRUE(g_heardMoments.empty()) << "a count of 0 leaves the moment without listeners";
    EXPECT_EQ(bdGetDeviceListeners(kFrameEnding, &count), nullptr);
    EXPECT_EQ(count, 0);
    bdSetDeviceListeners(kFrameEnding, before, beforeCount);
}

TEST(DeviceListeners, TheDeviceReachesEachMomentWhereTheDisplayPassesThroughIt)
{
    RunWithDisplay([](HWND) {
        HeardMoments heard;
        ASSERT_EQ(bdOpenDisplay(kListenedWidth, kListenedHeight, 32, 24, kDisplayFlagWindowed), 1);
        EXPECT_EQ(heard.Take(), (Heard{"device created", "device ready", "opening", "opened"}));
        ASSERT_EQ(bdBeginFrame(), 1);
        EXPECT_EQ(heard.Take(), (Heard{"frame begun"}));
        bdEndFrame();
        EXPECT_EQ(heard.Take(), (Heard{"frame ending"}));
        bdPresentFrame(0, 0, 0, 0, kPresentSkipClear);
        EXPECT_EQ(heard.Take(), (Heard{"presenting"}));
        {
            ScriptedDeviceLoss loss;
            loss.levels = {D3DERR_DEVICENOTRESET};
            bdPresentFrame(0, 0, 0, 0, kPresentSkipClear);
            ASSERT_EQ(loss.resets, 1);
        }
        EXPECT_EQ(heard.Take(), (Heard{"presenting", "lost", "reset"}));
        bdCloseDisplay(1);
        EXPECT_EQ(heard.Take(), (Heard{"closing", "releasing"}));
        bdShutdownDisplay();
        EXPECT_EQ(heard.Take(), (Heard{"shutting down"}));
    });
}

TEST(DeviceListeners, AFailedResetLeavesTheDeviceLostUntilALaterResetSucceeds)
{
    RunWithDisplay([](HWND) {
        ASSERT_EQ(bdOpenDisplay(kListenedWidth, kListenedHeight, 32, 24, kDisplayFlagWindowed), 1);
        HeardMoments heard;
        ScriptedDeviceLoss loss;
        loss.levels = {D3DERR_DEVICENOTRESET};
        loss.failResets = 1;
        bdPresentFrame(0, 0, 0, 0, kPresentSkipClear);
        EXPECT_EQ(heard.Take(), (Heard{"presenting", "lost"}));
        bdPresentFrame(0, 0, 0, 0, kPresentSkipClear);
        EXPECT_EQ(loss.resets, 2);
        EXPECT_EQ(heard.Take(), (Heard{"presenting", "reset"})) << "what was lost is not lost again";
    });
}

// A moment outside the table is no slot of it: setting one changes no list, reading one finds
// none and calling one calls nothing.
TEST(DeviceListeners, AMomentOutsideTheTableIsIgnored)
{
    HeardMoments heard;
    std::vector<std::pair<const bdDeviceListener*, int>> lists;
    for (int m = 0; m < kDeviceMomentCount; ++m) {
        int count = 0;
        const bdDeviceListener* list = bdGetDeviceListeners(bdDeviceMoment(m), &count);
        lists.emplace_back(list, count);
    }
    for (const int outside : {-1, int(kDeviceMomentCount), 1000}) {
        bdSetDeviceListeners(bdDeviceMoment(outside), kHearers.data(), 1);
        int count = 7;
        EXPECT_EQ(bdGetDeviceListeners(bdDeviceMoment(outside), &count), nullptr) << outside;
        EXPECT_EQ(count, 0) << outside;
        bdCallDeviceListeners(bdDeviceMoment(outside));
    }
    EXPECT_TRUE(heard.Take().empty());
    for (int m = 0; m < kDeviceMomentCount; ++m) {
        int count = 0;
        const bdDeviceListener* list = bdGetDeviceListeners(bdDeviceMoment(m), &count);
        EXPECT_EQ(list, lists[size_t(m)].first) << kMomentNames[m];
        EXPECT_EQ(count, lists[size_t(m)].second) << kMomentNames[m];
    }
}

} // namespace
