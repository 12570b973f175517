// GPU timing markers on Wine's Direct3D 9: one marker per name and frame, a full set, names
// cut but hashed whole, the "_frame" marker read back after a present, queries made again
// around a device reset, and the sets made again when the display opens again.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/device/gpu_timers.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "support/display_session.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int kTimersSize = 32;

// The marker count for one scope.
struct ScopedGpuTimerCount {
    explicit ScopedGpuTimerCount(int count) : previous(bdGetGpuTimerCount()) { bdSetGpuTimerCount(count); }
    ~ScopedGpuTimerCount() { bdSetGpuTimerCount(previous); }
    int previous;
};

// Opens the display; false (the test skipped) when Wine offers no timestamp queries.
bool OpenWithMarkers()
{
    if (bdOpenDisplay(kTimersSize, kTimersSize, 32, 24, kDisplayFlagWindowed) != 1) {
        ADD_FAILURE() << "the display did not open";
        return false;
    }
    const bdGpuTimer* probe = bdGetGpuTimer("probe");
    return probe != nullptr && probe->beginQuery != nullptr;
}

TEST(GpuTimers, WithoutADeviceThereAreNoMarkers)
{
    EXPECT_EQ(bdGetGpuTimer("anything"), nullptr);
    EXPECT_EQ(bdGpuTimerBegin("anything"), 0);
    EXPECT_EQ(bdGpuTimerEnd("anything"), 0);
    EXPECT_EQ(bdCreateGpuTimers(), 0) << "no device to make queries on";
    bdDestroyGpuTimers();
}

TEST(GpuTimers, OnlyAMarkerBegunAndEndedInItsFrameIsReadBack)
{
    test_support::RunWithDisplay([](HWND) {
        if (!OpenWithMarkers())
            GTEST_SKIP() << "no timestamp queries here";
        bdFlipGpuTimers();
        bdGpuTimer* endOnly = bdGetGpuTimer("end only");
        bdGpuTimer* beginOnly = bdGetGpuTimer("begin only");
        ASSERT_NE(endOnly, nullptr);
        ASSERT_NE(beginOnly, nullptr);
        // Their queries were never issued in this set: the driver's answer would be whatever it holds.
        EXPECT_EQ(bdGpuTimerEnd("end only"), 1);
        EXPECT_EQ(bdGpuTimerBegin("begin only"), 1);
        bdCollectGpuTimers();
        for (const bdGpuTimer* t : {endOnly, beginOnly}) {
            EXPECT_EQ(t->flags & kGpuTimerValid, 0u) << t->name;
            EXPECT_EQ(t->begin, 0u) << t->name;
            EXPECT_EQ(t->end, 0u) << t->name;
            EXPECT_EQ(bdGpuTimerMs(t), 0.0) << t->name;
        }
        bdResetGpuTimers();
        EXPECT_EQ(endOnly->flags & (kGpuTimerBegun | kGpuTimerEnded), 0u) << "a new frame issues afresh";
    });
}

TEST(GpuTimers, OneMarkerPerNameAndASeventeenthNameGetsNone)
{
    test_support::RunWithDisplay([](HWND) {
        if (!OpenWithMarkers())
            GTEST_SKIP() << "no timestamp queries here";
        bdFlipGpuTimers();  // a set of its own, without the probe
        bdGpuTimer* shadows = bdGetGpuTimer("shadows");
        ASSERT_NE(shadows, nullptr);
        EXPECT_EQ(bdGpuTimerBegin("shadows"), 1);
        EXPECT_EQ(bdGpuTimerEnd("shadows"), 1);
        EXPECT_EQ(bdGetGpuTimer("shadows"), shadows) << "the same name, the same marker";
        EXPECT_EQ(bdFindGpuTimer(HashName("shadows"), 0), shadows);
        EXPECT_EQ(bdFindGpuTimer(HashName("shadows"), 1), nullptr) << "not in last frame's set";
        for (int i = 1; i < kGpuTimerDefaultCount; ++i)
            ASSERT_NE(bdGetGpuTimer(("pass " + std::to_string(i)).c_str()), nullptr) << i;
        EXPECT_EQ(bdGetGpuTimer("one too many"), nullptr);
        EXPECT_EQ(bdGpuTimerBegin("one too many"), 0);
        EXPECT_NE(bdGetGpuTimer("pass 3"), nullptr) << "names in use still find their markers";
    });
}

TEST(GpuTimers, LongNamesAreCutButHashedWhole)
{
    test_support::RunWithDisplay([](HWND) {
        if (!OpenWithMarkers())
            GTEST_SKIP() << "no timestamp queries here";
        const std::string name = "a forty character marker name, on purpo";
        ASSERT_EQ(name.size() + 1, 40u);
        const std::string full = name + "s";
        bdGpuTimer* timer = bdGetGpuTimer(full.c_str());
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(std::string(timer->name), full.substr(0, 31));
        EXPECT_EQ(timer->nameHash, HashName(full.c_str()));
        EXPECT_NE(timer->nameHash, HashName(full.substr(0, 31).c_str()));
    });
}

TEST(GpuTimers, TheFrameMarkerIsReadBackAfterThePresent)
{
    test_support::RunWithDisplay([](HWND) {
        if (!OpenWithMarkers())
            GTEST_SKIP() << "no timestamp queries here";
        ASSERT_GT(bdGetGpuTimerFrequency(), 0u);
        // A reading the device has not finished within its polls is dropped (both stamps 0);
        // on a loaded machine that can happen now and then, so a few frames are allowed.
        constexpr int kFrames = 20;
        int valid = 0;
        for (int frame = 0; frame < kFrames && valid == 0; ++frame) {
            bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour);
            ASSERT_EQ(bdBeginFrame(), 1);
            bdEndFrame();
            bdPresentFrame(0, 0, 0, 0, 0);
            const bdGpuTimer* last = bdFindGpuTimer(HashName("_frame"), 1);
            ASSERT_NE(last, nullptr) << "last frame's set holds the frame marker";
            if ((last->flags & kGpuTimerValid) == 0) {
                EXPECT_EQ(last->begin, 0u) << "an unfinished reading is dropped";
                EXPECT_EQ(last->end, 0u);
                EXPECT_EQ(bdGpuTimerMs(last), 0.0);
                continue;
            }
            ++valid;
            EXPECT_GE(last->end, last->begin);
            EXPECT_GE(bdGpuTimerMs(last), 0.0);
        }
        EXPECT_EQ(valid, 1) << "no frame was read back in " << kFrames;
        const bdGpuTimer* current = bdFindGpuTimer(HashName("_frame"), 0);
        ASSERT_NE(current, nullptr) << "begun again for the next frame";
        EXPECT_EQ(current->flags & kGpuTimerValid, 0u) << "not read yet";
    });
}

TEST(GpuTimers, AResetMakesNewQueriesAndKeepsTheSets)
{
    test_support::RunWithDisplay([](HWND) {
        if (!OpenWithMarkers())
            GTEST_SKIP() << "no timestamp queries here";
        bdGpuTimer* work = bdGetGpuTimer("work");
        ASSERT_NE(work, nullptr);
        ASSERT_EQ(bdGpuTimerBegin("work"), 1);
        bdSuspendResources();
        EXPECT_EQ(work->beginQuery, nullptr);
        EXPECT_EQ(work->endQuery, nullptr);
        bdResumeResources();
        EXPECT_NE(work->beginQuery, nullptr);
        EXPECT_NE(work->endQuery, nullptr);
        EXPECT_EQ(bdFindGpuTimer(HashName("work"), 0), work) << "still in use in the same set";
        EXPECT_EQ(bdGpuTimerEnd("work"), 1);
    });
}

TEST(GpuTimers, CountsOutsideTheRangeMakeNoMarkersAndAReopenMakesThemAgain)
{
    test_support::RunWithDisplay([](HWND) {
        if (!OpenWithMarkers())
            GTEST_SKIP() << "no timestamp queries here";
        {
            ScopedGpuTimerCount none(0);
            EXPECT_EQ(bdCreateGpuTimers(), 0);
            EXPECT_EQ(bdGetGpuTimer("x"), nullptr);
        }
        {
            ScopedGpuTimerCount tooMany(kGpuTimerMaxCount + 1);
            EXPECT_EQ(bdCreateGpuTimers(), 0);
        }
        {
            ScopedGpuTimerCount two(2);
            EXPECT_EQ(bdCreateGpuTimers(), 1);
            EXPECT_NE(bdGetGpuTimer("a"), nullptr);
            EXPECT_NE(bdGetGpuTimer("b"), nullptr);
            EXPECT_EQ(bdGetGpuTimer("c"), nullptr);
        }
        bdDestroyGpuTimers();
        EXPECT_EQ(bdGetGpuTimer("a"), nullptr);
        EXPECT_EQ(bdGetGpuTimerCount(), kGpuTimerDefaultCount) << "the setting outlives the markers";
        bdCloseDisplay(1);
        ASSERT_EQ(bdOpenDisplay(kTimersSize, kTimersSize, 32, 24, kDisplayFlagWindowed), 1);
        EXPECT_NE(bdGetGpuTimer("after reopening"), nullptr);
    });
}

} // namespace
