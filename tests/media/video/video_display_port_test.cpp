// Without a display port the players cannot draw: every open and blocking play fails cleanly
// (no slot left counted), and the missing port is said once until a port comes back.

#include "media/video/video.h"
#include "media/video/video_display_port.h"

#include <gtest/gtest.h>

#include "program/video_display_port.h"
#include "support/case_names.h"
#include "support/display_session.h"
#include "support/message_capture.h"
#include "support/video_display_port_scope.h"

#include <ostream>
#include <string>

namespace {

// How a case reaches its player: an instance of the layer's table, or a blocking play.
enum class Reach { Instance, BlockingPlay };

struct NoPortCase {
    const char* name;
    Reach reach;
    const char* file;
    // The blocking play's answer; an instance open answers null.
    int result;
    // The function that says the port is missing.
    const char* sayer;
};

void PrintTo(const NoPortCase& c, std::ostream* out)
{
    *out << c.name;
}

const NoPortCase kNoPortCases[] = {
    {"TheoraInstance", Reach::Instance, "intro.ogv", 0, "bdTheoraUpdate"},
    {"BinkInstance", Reach::Instance, "intro.bik", 0, "bdBinkOpen"},
    {"TheoraPlay", Reach::BlockingPlay, "intro.ogv", kVideoPlayFailed, "bdTheoraPlayStream"},
    // The Bink play opens an instance first: that open declines it.
    {"BinkPlay", Reach::BlockingPlay, "intro.bik", kVideoPlayDeclined, "bdBinkOpen"},
    {"StreamPlay", Reach::BlockingPlay, "intro.wmv", kVideoPlayFailed, "bdVideoPlayStream"},
};

class VideoWithoutDisplayPort : public ::testing::TestWithParam<NoPortCase> {};

// One try of the case: whether it failed cleanly (the answer expected, nothing left playing).
::testing::AssertionResult FailsCleanly(const NoPortCase& c)
{
    if (c.reach == Reach::Instance) {
        const bdVideoInstance* instance = bdVideoOpen(nullptr, c.file, 0, nullptr, 0, 255, 0, 0, nullptr);
        if (instance != nullptr)
            return ::testing::AssertionFailure() << "the open gave an instance";
    } else {
        const int result = bdVideoPlayByExtension(c.file, 0, nullptr, 0, 255, 0, nullptr);
        if (result != c.result)
            return ::testing::AssertionFailure() << "the play answered " << result << ", not " << c.result;
    }
    if (bdVideoCountActive() != 0)
        return ::testing::AssertionFailure() << bdVideoCountActive() << " instances left counted";
    return ::testing::AssertionSuccess();
}

TEST_P(VideoWithoutDisplayPort, OpenFailsAndTheMissingPortIsSaidOnce)
{
    const NoPortCase& c = GetParam();
    const std::string said = std::string(c.sayer) + ": no display port";
    test_support::RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdVideoGetDisplayPort(), DisplayVideoPort());
        test_support::MessageCapture messages;
        {
            const test_support::ScopedVideoDisplayPort none(nullptr);
            ASSERT_EQ(bdVideoGetDisplayPort(), nullptr);
            EXPECT_TRUE(FailsCleanly(c));
            EXPECT_TRUE(FailsCleanly(c));
            EXPECT_EQ(messages.CountStartingWith(said), 1);
            // A port installed and removed again: the next failure is said again.
            {
                const test_support::ScopedVideoDisplayPort back;
                EXPECT_EQ(bdVideoGetDisplayPort(), DisplayVideoPort());
            }
            EXPECT_TRUE(FailsCleanly(c));
            EXPECT_EQ(messages.CountStartingWith(said), 2);
        }
        // The scope puts back the port it found.
        EXPECT_EQ(bdVideoGetDisplayPort(), DisplayVideoPort());
    });
    EXPECT_EQ(bdVideoGetDisplayPort(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, VideoWithoutDisplayPort, ::testing::ValuesIn(kNoPortCases),
                         test_support::CaseNameFrom(&NoPortCase::name));

} // namespace
