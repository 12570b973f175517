// The player's message hub: delivery order by priority (equal priorities as added), the OR of
// the listeners' answers, the use counts, and the flush that holds nothing back.

#include "game/world/message_hub.h"

#include "support/case_names.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct HitMessage : TypedDelegate<HitMessage> {
    int damage = 0;
};
struct OtherMessage : TypedDelegate<OtherMessage> {};

// A listener that records its name when it hears a hit and answers as told.
class NamedListener : public CMessageDispatcher {
public:
    NamedListener(std::string* heard, char name, int32_t priority, bool answer = true)
        : CMessageDispatcher(nullptr, priority), heard_(heard), name_(name), answer_(answer)
    {
        AddHandler(HitMessage::TypeId(), &Record, this);
    }
    bool Dispatch(const Delegate* message) override
    {
        CMessageDispatcher::Dispatch(message);
        return answer_;
    }

private:
    static void Record(const Delegate*, void* context)
    {
        auto* self = static_cast<NamedListener*>(context);
        *self->heard_ += self->name_;
    }
    std::string* heard_;
    char name_;
    bool answer_;
};

class MessageHubTest : public ::testing::Test {
protected:
    void SetUp() override { test_support::EnsureMemorySystem(); }
    std::string heard_;
};

struct OrderCase {
    const char* name;
    std::vector<int32_t> priorities;  // listeners 'a', 'b', ... added in this order
    const char* expected;
};

void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << c.name;
}

class MessageHubOrder : public MessageHubTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(MessageHubOrder, ListenersHearInDescendingPriorityEqualOnesAsAdded)
{
    const OrderCase& c = GetParam();
    MessageHub hub;
    std::vector<std::unique_ptr<NamedListener>> listeners;
    for (size_t i = 0; i < c.priorities.size(); ++i) {
        listeners.push_back(std::make_unique<NamedListener>(&heard_, char('a' + i), c.priorities[i]));
        hub.AddListener(listeners.back().get(), 0);
    }
    HitMessage hit;
    hub.Post(&hit, 1);
    EXPECT_EQ(heard_, c.expected);
    for (auto& listener : listeners)
        hub.RemoveListener(listener.get());
}

const OrderCase kOrderCases[] = {
    {"OneZeroOne", {1, 0, 1}, "acb"},
    {"Rising", {0, 1, 2}, "cba"},
    {"AllEqual", {1, 1, 1, 1}, "abcd"},
    {"ZeroBetweenNegatives", {-1, 0, -1, 0}, "bdac"},
    {"Single", {5}, "a"},
};

INSTANTIATE_TEST_SUITE_P(Cases, MessageHubOrder, ::testing::ValuesIn(kOrderCases),
                         test_support::CaseNameFrom(&OrderCase::name));

TEST_F(MessageHubTest, PostAnswersTheOrOfTheListenersAnswers)
{
    struct AnswerCase {
        std::vector<bool> answers;
        bool expected;
    };
    const AnswerCase cases[] = {
        {{}, false}, {{false}, false}, {{false, false}, false}, {{false, true}, true}, {{true, false}, true},
    };
    for (const AnswerCase& c : cases) {
        MessageHub hub;
        std::vector<std::unique_ptr<NamedListener>> listeners;
        for (bool answer : c.answers) {
            listeners.push_back(std::make_unique<NamedListener>(&heard_, 'x', 1, answer));
            hub.AddListener(listeners.back().get(), 0);
        }
        heard_.clear();
        HitMessage hit;
        EXPECT_EQ(hub.Post(&hit, 1), c.expected) << c.answers.size() << " listeners";
        EXPECT_EQ(heard_.size(), c.answers.size()) << "every listener hears it, whatever the others answered";
    }
}

TEST_F(MessageHubTest, UseCountsFollowRegistrationsAcrossHubs)
{
    NamedListener listener(&heard_, 'a', 1);
    {
        MessageHub first;
        MessageHub second;
        first.AddListener(&listener, 0);
        first.AddListener(&listener, 7);
        EXPECT_EQ(listener.RegistrationCount(), 1) << "already present: not appended, not counted";
        EXPECT_EQ(first.GetListenerCount(), 1u);
        second.AddListener(&listener, 0);
        EXPECT_EQ(listener.RegistrationCount(), 2);

        first.RemoveListener(&listener);
        EXPECT_EQ(listener.RegistrationCount(), 1);
        first.RemoveListener(&listener);
        EXPECT_EQ(listener.RegistrationCount(), 1) << "a listener not present changes nothing";
        HitMessage hit;
        first.Post(&hit, 1);
        EXPECT_EQ(heard_, "");
        second.Post(&hit, 1);
        EXPECT_EQ(heard_, "a");
    }
    EXPECT_EQ(listener.RegistrationCount(), 0) << "a hub going away gives up its registrations";
}

TEST_F(MessageHubTest, OnlyHandlersOfTheMessagesTypeAreCalledAndFlushHoldsNothing)
{
    MessageHub hub;
    NamedListener listener(&heard_, 'a', 1);
    hub.AddListener(&listener, 0);
    OtherMessage other;
    EXPECT_TRUE(hub.Post(&other, 1)) << "the listener answered though no handler matched";
    EXPECT_EQ(heard_, "");
    HitMessage hit;
    hub.Post(&hit, 1);
    EXPECT_EQ(heard_, "a") << "delivered at once";
    hub.Flush();
    EXPECT_EQ(heard_, "a") << "nothing was held back";
    hub.RemoveListener(&listener);
}

} // namespace
