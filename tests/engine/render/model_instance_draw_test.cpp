// The model instances' material-end callback: nothing while drawing is suppressed, the
// instance's state list pushed (answering 1) when it carries one, else the material end's own
// answer.

#include "display/device/display_record.h"
#include "display/materials/material.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "engine/render/render_state_block.h"
#include "platform/app/display_flags.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

namespace {

constexpr int kEndTestState = kRsDepthWrite;

class ModelInstanceEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        flags_ = bdDisplay().flags;
        depth_ = bdGetRenderStateDepth(kEndTestState);
        before_ = bdGetRenderState(kEndTestState);
    }
    void TearDown() override
    {
        while (bdGetRenderStateDepth(kEndTestState) > depth_)
            bdPopRenderState(kEndTestState);
        bdSetRenderState(kEndTestState, before_, 0);
        bdDisplay().flags = flags_;
    }
    uint32_t flags_ = 0;
    int depth_ = 0;
    int before_ = 0;
};

TEST_F(ModelInstanceEnd, AStateListIsPushedUnlessDrawingIsSuppressed)
{
    const int other = before_ != 0 ? 0 : 1;
    const bdRenderStateListEntry states[1] = {{kEndTestState, other, 0}};
    ModelInstanceDraw withStates;
    withStates.states = states;
    withStates.stateCount = 1;

    bdDisplay().flags |= kDisplayFlagNoRendering;
    EXPECT_EQ(DrawModelInstance(&withStates, nullptr), 0);
    EXPECT_EQ(bdGetRenderState(kEndTestState), before_) << "suppressed: nothing pushed";
    EXPECT_EQ(bdGetRenderStateDepth(kEndTestState), depth_);

    bdDisplay().flags &= ~kDisplayFlagNoRendering;
    EXPECT_EQ(DrawModelInstance(&withStates, nullptr), 1);
    EXPECT_EQ(bdGetRenderState(kEndTestState), other);
    EXPECT_EQ(bdGetRenderStateDepth(kEndTestState), depth_ + 1) << "pushed, so the caller can pop it";

    // Without a list the material end answers: no material, nothing ended.
    ModelInstanceDraw plain;
    EXPECT_EQ(DrawModelInstance(&plain, nullptr), 0);
    EXPECT_EQ(bdGetRenderStateDepth(kEndTestState), depth_ + 1);
    EXPECT_EQ(DrawModelInstance(nullptr, nullptr), 0);
}

int g_endCallbacks = 0;
int RefusingEnd(bdMaterial*, int, void*, uintptr_t)
{
    ++g_endCallbacks;
    return 0;
}

TEST_F(ModelInstanceEnd, TheMaterialEndsWithoutItsEndCallbackWhichThisCallbackIs)
{
    bdDisplay().flags &= ~kDisplayFlagNoRendering;
    bdMaterial material{};
    material.endCallback = &RefusingEnd;
    ModelInstanceDraw draw;
    draw.material = &material;
    g_endCallbacks = 0;
    EXPECT_EQ(DrawModelInstance(&draw, nullptr), 1) << "the material ended";
    EXPECT_EQ(g_endCallbacks, 0) << "installed as the end callback, it would otherwise call itself";
}

} // namespace
