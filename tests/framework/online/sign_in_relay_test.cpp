// The sign-in request relay: requests on EventSourceSignIn answered within the sender's send,
// overlay notices on EventSourceOnline reaching every live relay, and a relay made or ended while
// some sources are missing.

#include "framework/online/sign_in_relay.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "maths/dispatcher.h"
#include "support/memory_system.h"

namespace {

// Answers every request at once: writes the slot and calls the callback back.
class AnsweringRelay : public SignInRequestRelay {
public:
    void HandleSignInRequest(const SignInRequest& request) override
    {
        requests.push_back(request);
        if (request.resultSlot != nullptr)
            *request.resultSlot = kAnswer;
        if (request.callback.function != nullptr)
            request.callback.function(request.callback.context, kAnswer);
    }
    void HandlePlatformOverlay(int32_t value) override { overlays.push_back(value); }

    static constexpr int32_t kAnswer = 42;
    std::vector<SignInRequest> requests;
    std::vector<int32_t> overlays;
};

struct Answer {
    int calls = 0;
    int32_t result = 0;
};

void Remember(void* context, int32_t result)
{
    auto* answer = static_cast<Answer*>(context);
    ++answer->calls;
    answer->result = result;
}

uint32_t Listeners(int32_t source)
{
    FrameworkEventSource* live = GetFrameworkEventSource(source);
    return live != nullptr ? live->GetListenerCount() : 0u;
}

class SignInRelay : public ::testing::Test {
protected:
    void SetUp() override { test_support::EnsureMemorySystem(); }
    void TearDown() override { DestroyFrameworkEventSources(); }
};

TEST_F(SignInRelay, RequestIsAnsweredBeforeTheSendReturns)
{
    CreateFrameworkEventSources();
    AnsweringRelay relay;
    ASSERT_NE(relay.Listener(), nullptr);
    EXPECT_EQ(Listeners(EventSourceSignIn), 1u);
    EXPECT_EQ(Listeners(EventSourceOnline), 1u);

    int32_t slot = 0;
    Answer answer;
    const SignInCallback callback{Remember, &answer};
    EXPECT_TRUE(SendFrameworkEvent(EventSourceSignIn, SignInRequestMessage(callback, 3, &slot)));
    // Answered within the send.
    EXPECT_EQ(slot, AnsweringRelay::kAnswer);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.result, AnsweringRelay::kAnswer);
    ASSERT_EQ(relay.requests.size(), 1u);
    EXPECT_EQ(relay.requests[0].resultSlot, &slot);
    EXPECT_EQ(relay.requests[0].callback.function, &Remember);
    EXPECT_EQ(relay.requests[0].callback.context, &answer);
    EXPECT_TRUE(relay.overlays.empty());
}

TEST_F(SignInRelay, OverlayNoticesReachEveryLiveRelayAndOtherListeners)
{
    CreateFrameworkEventSources();
    AnsweringRelay first;
    AnsweringRelay second;
    CMessageDispatcher other(1, nullptr, 0);
    std::vector<int32_t> seen;
    other.AddHandler(
        PlatformOverlayMessage::TypeId(),
        [](const Delegate* message, void* context) {
            static_cast<std::vector<int32_t>*>(context)->push_back(
                static_cast<const PlatformOverlayMessage*>(message)->value);
        },
        &seen);
    ASSERT_TRUE(AddFrameworkEventListener(EventSourceOnline, &other, 0));
    EXPECT_TRUE(SendFrameworkEvent(EventSourceOnline, PlatformOverlayMessage(kPlatformOverlayOpened)));
    EXPECT_TRUE(SendFrameworkEvent(EventSourceOnline, PlatformOverlayMessage(kPlatformOverlayClosed)));
    const std::vector<int32_t> both = {kPlatformOverlayOpened, kPlatformOverlayClosed};
    EXPECT_EQ(first.overlays, both);
    EXPECT_EQ(second.overlays, both);
    EXPECT_EQ(seen, both);
    EXPECT_TRUE(first.requests.empty());
    RemoveFrameworkEventListener(EventSourceOnline, &other);
}

TEST_F(SignInRelay, EndedRelayLeavesBothSourcesAndHearsNothing)
{
    CreateFrameworkEventSources();
    {
        AnsweringRelay relay;
        EXPECT_EQ(Listeners(EventSourceSignIn), 1u);
    }
    EXPECT_EQ(Listeners(EventSourceSignIn), 0u);
    EXPECT_EQ(Listeners(EventSourceOnline), 0u);
    int32_t slot = 0;
    EXPECT_FALSE(
        SendFrameworkEvent(EventSourceSignIn, SignInRequestMessage(SignInCallback{nullptr, nullptr}, 0, &slot)));
    EXPECT_EQ(slot, 0);
}

// The relay joins only the sources that exist when it is made, and ends cleanly whichever of
// them are gone by then.
struct SourcesCase {
    const char* label;
    bool thirteenAtStart, fiveAtStart;
    bool thirteenAtEnd, fiveAtEnd;
};

void PrintTo(const SourcesCase& c, std::ostream* os)
{
    *os << c.label;
}

class SignInRelaySources : public SignInRelay, public ::testing::WithParamInterface<SourcesCase> {};

TEST_P(SignInRelaySources, JoinsTheSourcesThatExistAndLeavesThoseStillThere)
{
    const SourcesCase& c = GetParam();
    if (c.thirteenAtStart)
        CreateFrameworkEventSource(EventSourceSignIn);
    if (c.fiveAtStart)
        CreateFrameworkEventSource(EventSourceOnline);
    {
        AnsweringRelay relay;
        EXPECT_EQ(Listeners(EventSourceSignIn), c.thirteenAtStart ? 1u : 0u);
        EXPECT_EQ(Listeners(EventSourceOnline), c.fiveAtStart ? 1u : 0u);
        int32_t slot = 0;
        SendFrameworkEvent(EventSourceSignIn, SignInRequestMessage(SignInCallback{nullptr, nullptr}, 0, &slot));
        SendFrameworkEvent(EventSourceOnline, PlatformOverlayMessage(kPlatformOverlayClosed));
        EXPECT_EQ(relay.requests.size(), c.thirteenAtStart ? 1u : 0u);
        EXPECT_EQ(relay.overlays.size(), c.fiveAtStart ? 1u : 0u);
        EXPECT_EQ(slot, c.thirteenAtStart ? AnsweringRelay::kAnswer : 0);
        if (!c.thirteenAtEnd)
            DestroyFrameworkEventSource(EventSourceSignIn);
        if (!c.fiveAtEnd)
            DestroyFrameworkEventSource(EventSourceOnline);
    }
    EXPECT_EQ(Listeners(EventSourceSignIn), 0u);
    EXPECT_EQ(Listeners(EventSourceOnline), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sources, SignInRelaySources,
                         ::testing::Values(SourcesCase{"NoneAtAll", false, false, false, false},
                                           SourcesCase{"OnlyTheOverlaySource", false, true, false, true},
                                           SourcesCase{"OnlyTheRequestSource", true, false, true, false},
                                           SourcesCase{"BothGoneBeforeTheRelay", true, true, false, false},
                                           SourcesCase{"OneGoneBeforeTheRelay", true, true, true, false}),
                         [](const ::testing::TestParamInfo<SourcesCase>& info) { return std::string(info.param.label); });

} // namespace
