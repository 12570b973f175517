// The flow's exit handler on the live event sources: an exit asked for at once ends the
// program then; otherwise one fade-out is asked for, however many exits come meanwhile, and the
// program ends once, when the fade is done, with the first exit's text and values.

#include "framework/modes/flow_system.h"

#include "engine/core/application.h"
#include "engine/core/mode_stack.h"
#include "engine/registry/class_registry.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/base/heard_messages.h"
#include "framework/modes/framework_modes.h"
#include "framework/registration/framework_registration.h"
#include "support/engine_services.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct ExitCall {
    std::string text;  // "(none)" for a null text
    int32_t v1, v2, v3;
};

class RecordingExitHandler : public QuitRequestHandler {
public:
    using QuitRequestHandler::QuitRequestHandler;
    void PerformExit(const char* text, int32_t v1, int32_t v2, int32_t v3) override
    {
        calls.push_back({text != nullptr ? std::string(text) : std::string("(none)"), v1, v2, v3});
    }
    std::vector<ExitCall> calls;
};

class ExitHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        CreateFrameworkEventSources();
        listener_ = new CMessageDispatcher(5, GetFrameworkAllocParams(kFrameworkAllocFlow), 0);
        AddFrameworkEventListener(EventSourceFlow, listener_, 0);
    }
    void TearDown() override
    {
        RemoveFrameworkEventListener(EventSourceFlow, listener_);
        delete listener_;
        listener_ = nullptr;
        DestroyFrameworkEventSources();
    }

    CMessageDispatcher* listener_ = nullptr;
};

TEST_F(ExitHandlerTest, AnImmediateExitEndsAtOnceWithoutAFade)
{
    framework_tests::Heard<ScreenFadeRequestMessage> fades(EventSourceFades);
    {
        RecordingExitHandler handler(listener_);
        SendFrameworkEvent(EventSourceFlow, ExitRequest(1, 3, 7, 8, 9));
        ASSERT_EQ(handler.calls.size(), 1u);
        EXPECT_EQ(handler.calls[0].text, "(none)") << "no kind has a text here";
        EXPECT_EQ(handler.calls[0].v1, 7);
        EXPECT_EQ(handler.calls[0].v2, 8);
        EXPECT_EQ(handler.calls[0].v3, 9);
        EXPECT_FALSE(handler.IsExiting());
    }
    EXPECT_TRUE(fades.messages.empty());
}

TEST_F(ExitHandlerTest, AFadedExitEndsOnceWhenTheFadeIsDoneWithTheFirstRequestsValues)
{
    framework_tests::Heard<ScreenFadeRequestMessage> fades(EventSourceFades);
    RecordingExitHandler handler(listener_);
    // Another fade's end before any exit ends nothing.
    SendFrameworkEvent(EventSourceFades, ScreenFadeDoneMessage());
    EXPECT_TRUE(handler.calls.empty());

    SendFrameworkEvent(EventSourceFlow, ExitRequest(0, 2, 1, 2, 3));
    SendFrameworkEvent(EventSourceFlow, ExitRequest(0, 2, 4, 5, 6));
    EXPECT_TRUE(handler.calls.empty()) << "the program waits for the fade";
    ASSERT_EQ(fades.messages.size(), 1u) << "one fade for both requests";
    EXPECT_EQ(fades.messages[0].direction, kScreenFadeCover);
    EXPECT_FLOAT_EQ(fades.messages[0].duration, 0.5f);
    EXPECT_EQ(fades.messages[0].selector, 1);
    EXPECT_TRUE(handler.IsExiting());
    EXPECT_EQ(handler.Flags() & QuitRequestHandler::kFlagFadeAsked, QuitRequestHandler::kFlagFadeAsked);

    SendFrameworkEvent(EventSourceFades, ScreenFadeDoneMessage());
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0].text, "(none)");
    EXPECT_EQ(handler.calls[0].v1, 1);
    EXPECT_EQ(handler.calls[0].v3, 3);
    SendFrameworkEvent(EventSourceFades, ScreenFadeDoneMessage());
    SendFrameworkEvent(EventSourceFlow, ExitRequest(0, 2, 1, 2, 3));
    EXPECT_EQ(handler.calls.size(), 1u) << "the program ends once";
    EXPECT_EQ(fades.messages.size(), 1u);
}

TEST_F(ExitHandlerTest, AGivenTextIsKeptToFourteenCharactersAndEnded)
{
    framework_tests::Heard<ScreenFadeRequestMessage> fades(EventSourceFades);
    RecordingExitHandler handler(listener_);
    char text[32];
    std::memset(text, 'x', sizeof(text) - 1);
    text[sizeof(text) - 1] = 0;
    SendFrameworkEvent(EventSourceFlow, ExitWithTextRequest(0, text, 0, 0, 0));
    // The caller's buffer is its own again at once.
    std::memset(text, 'y', sizeof(text) - 1);
    EXPECT_EQ(std::string(handler.StoredText()), std::string(14, 'x'));
    SendFrameworkEvent(EventSourceFades, ScreenFadeDoneMessage());
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0].text, std::string(14, 'x'));
}

TEST_F(ExitHandlerTest, TheHandlerLeavesTheFadesWhenItGoes)
{
    framework_tests::Heard<ScreenFadeDoneMessage> doneHeard(EventSourceFades);
    framework_tests::Heard<ScreenFadeRequestMessage> fades(EventSourceFades);
    {
        RecordingExitHandler handler(listener_);
        SendFrameworkEvent(EventSourceFlow, ExitRequest(0, 0, 0, 0, 0));
    }
    // The handler is gone: the listener no longer calls it (nor is it on the fades).
    SendFrameworkEvent(EventSourceFades, ScreenFadeDoneMessage());
    SendFrameworkEvent(EventSourceFlow, ExitRequest(1, 0, 0, 0, 0));
    EXPECT_EQ(doneHeard.messages.size(), 1u);
    EXPECT_EQ(GetFrameworkEventSource(EventSourceFades)->GetListenerCount(), 2u) << "the two test listeners";
}

TEST_F(ExitHandlerTest, WithoutTheFadesSourceTheExitDoesNotWaitForAFadeThatCannotEnd)
{
    RecordingExitHandler handler(listener_);
    DestroyFrameworkEventSource(EventSourceFades);
    SendFrameworkEvent(EventSourceFlow, ExitRequest(0, 0, 4, 5, 6));
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0].v1, 4);
    SendFrameworkEvent(EventSourceFlow, ExitRequest(0, 0, 4, 5, 6));
    EXPECT_EQ(handler.calls.size(), 1u) << "still once";
    CreateFrameworkEventSource(EventSourceFades);
}

// The flow's own exit: the quit flag and the shutdown mode, after the fade.
TEST_F(ExitHandlerTest, TheFlowsExitSetsTheQuitFlagAndPushesTheShutdownModeAfterTheFade)
{
    test_support::ScopedSettingsStore settings;
    CQApplication app;
    CQApplication* savedApp = g_application;
    g_application = &app;
    AllocModeFactoryTable(16);
    RegisterModeRows(FrameworkModeRows(), "ExitHandlerTest");
    CQModeStack stack;
    CQModeStack* savedStack = g_modeStack;
    g_modeStack = &stack;
    {
        framework_tests::Heard<ScreenFadeRequestMessage> fades(EventSourceFades);
        QuitRequestHandler handler(listener_);
        SendFrameworkEvent(EventSourceFlow, ExitRequest(0, 0, 0, 0, 0));
        EXPECT_EQ(app.quit, 0);
        SendFrameworkEvent(EventSourceFades, ScreenFadeDoneMessage());
        EXPECT_EQ(app.quit, 1);
        stack.ProcessActions();
        ASSERT_EQ(stack.Count(), 1);
        EXPECT_STREQ(stack.At(0)->Name(), "ShutdownMode");
    }
    stack.PopAll(1, 0);
    g_modeStack = savedStack;
    FreeModeFactoryTable();
    g_application = savedApp;
}

} // namespace
