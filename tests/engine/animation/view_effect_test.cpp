#include "engine/animation/view_effect.h"

#include <gtest/gtest.h>

namespace {

// Each setting hands back the effect it replaced, null included.
TEST(PendingViewEffect, EachSettingAnswersTheEffectItReplaced)
{
    int first = 0;
    int second = 0;
    struct Step {
        void* set;
        void* answered;
    };
    const Step steps[] = {{&first, nullptr}, {&second, &first}, {&second, &second}, {nullptr, &second},
                          {nullptr, nullptr}, {&first, nullptr}, {nullptr, &first}};
    ASSERT_EQ(bGetPendingViewEffect(), nullptr) << "nothing is pending at the start";
    int index = 0;
    for (const Step& step : steps) {
        EXPECT_EQ(bSetPendingViewEffect(step.set), step.answered) << "step " << index;
        EXPECT_EQ(bGetPendingViewEffect(), step.set) << "step " << index;
        ++index;
    }
}

} // namespace
