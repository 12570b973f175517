#include "engine/core/lighting_context.h"

#include "support/engine_services.h"

#include <gtest/gtest.h>

namespace {

using test_support::MessageCapture;
using test_support::RecordingEngineServices;

struct LightingContextTest : testing::Test {
    void TearDown() override { g_appliedLightingContext = nullptr; }
    RecordingEngineServices services;
};

TEST_F(LightingContextTest, ApplyingTwiceActivatesOnceButSetsTheAmbientBothTimes)
{
    CQLightingContext context;
    LightEntry* light = context.SetLight(nullptr, kLightSwitchedOn, 0);
    ASSERT_NE(light, nullptr);
    EXPECT_TRUE(light->IsOn());
    context.Apply();
    context.Apply();
    EXPECT_EQ(services.CountCalls("SetAmbientLight(100,100,100)"), 2);
    EXPECT_EQ(services.CountCalls("SetLightActive(1)"), 1);
    EXPECT_EQ(services.lightActive[&light->record], 1);
    EXPECT_EQ(g_appliedLightingContext, &context);
}

TEST_F(LightingContextTest, ApplyingAnotherContextWithdrawsTheFirstsLights)
{
    CQLightingContext a, b;
    LightEntry* la = a.SetLight(nullptr, kLightSwitchedOn, 0);
    LightEntry* lb = b.SetLight(nullptr, 0, 0);
    a.Apply();
    b.SwitchLight(lb, 1);  // b is not applied: only its lists change
    EXPECT_EQ(services.lightActive[&lb->record], 0);
    EXPECT_TRUE(lb->IsOn());
    b.Apply();
    EXPECT_EQ(services.lightActive[&la->record], 0);
    EXPECT_EQ(services.lightActive[&lb->record], 1);
    EXPECT_EQ(a.applied, 0);
    EXPECT_EQ(g_appliedLightingContext, &b);
}

TEST_F(LightingContextTest, SwitchingOffMovesTheEntryToTheFrontOfTheOffList)
{
    CQLightingContext context;
    LightEntry* first = context.SetLight(nullptr, 0, 0);
    LightEntry* second = context.SetLight(nullptr, 0, 0);
    EXPECT_EQ(context.FirstOff(), second);
    context.SwitchLight(first, 0);
    EXPECT_EQ(context.FirstOff(), first);
    context.SwitchLight(first, 1);
    context.SwitchLight(second, 1);
    EXPECT_EQ(context.OnCount(), 2);
    context.SwitchAllOff();
    EXPECT_EQ(context.OnCount(), 0);
    EXPECT_EQ(context.OffCount(), 2);
}

TEST_F(LightingContextTest, EntriesAreReferenceCountedAndFreeTheirRecord)
{
    LightEntry* entry = CreateLight(nullptr, kLightWantsRecordFlag | kLightSwitchedOn);
    EXPECT_EQ(entry->flags, kLightWantsRecordFlag | kLightKept);
    EXPECT_EQ(services.CountCalls("InitLight(4)"), 1);
    entry->AddRef();
    EXPECT_EQ(entry->Release(), 1);
    EXPECT_EQ(RemoveFromContext(entry), 1) << "in no context: answers its count";
    EXPECT_EQ(entry->Release(), 0);
    EXPECT_EQ(services.CountCalls("DeleteLight"), 1);
}

TEST_F(LightingContextTest, DestroyingAContextLeavesSurvivingEntriesInNoContext)
{
    LightEntry* entry = nullptr;
    {
        CQLightingContext context;
        entry = context.SetLight(nullptr, kLightSwitchedOn, 0);
        entry->AddRef();
        context.Apply();
    }
    EXPECT_EQ(g_appliedLightingContext, nullptr);
    EXPECT_EQ(entry->Context(), nullptr);
    EXPECT_EQ(entry->RefCount(), 1);
    EXPECT_EQ(services.lightActive[&entry->record], 0);
    entry->Release();
}

TEST_F(LightingContextTest, AnEntryAlreadyInAContextIsRefused)
{
    MessageCapture messages;
    CQLightingContext a, b;
    LightEntry* entry = a.SetLight(nullptr, 0, 0);
    EXPECT_EQ(b.SetLight(entry, 0, 0), nullptr);
    EXPECT_EQ(entry->Context(), &a);
    EXPECT_EQ(entry->RefCount(), 1);
    EXPECT_TRUE(messages.Has("CQLightingContext::SetLight:"));
}

TEST_F(LightingContextTest, TheAmbientBlendsByTheCurve)
{
    CQLightingContext context;
    context.SetAmbient(0.0f, 50.0f, 127.0f, kBlendLinear, 4.0f);
    context.Update(1.0f);
    EXPECT_FLOAT_EQ(context.ambient[0], 75.0f);
    EXPECT_FLOAT_EQ(context.ambient[1], 87.5f);
    context.Update(3.0f);
    EXPECT_FLOAT_EQ(context.ambient[2], 127.0f);
    EXPECT_EQ(context.ambientKind, 0);
    context.Apply();
    EXPECT_EQ(services.CountCalls("SetAmbientLight(0,50,127)"), 1);
}

} // namespace
