// The framework's event sources and messages: eighteen sources made and destroyed together
// under their own allocation ids, absent sources swallowing everything quietly, delivery in
// the order listeners were added, and messages that carry addresses at full width.

#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "maths/dispatcher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

class FrameworkEventSources : public ::testing::Test {
protected:
    void TearDown() override { DestroyFrameworkEventSources(); }
};

TEST_F(FrameworkEventSources, EachSourceHasItsAllocationId)
{
    // Source n's id is entry n - 1.
    const int32_t expected[18] = {6, 1, 5, 6, 12, 3, 9, 10, 11, 14, 14, 14, 14, 4, 8, 2, 7, 13};
    for (int32_t n = 1; n <= 18; ++n)
        EXPECT_EQ(GetFrameworkEventSourceAllocId(n), expected[n - 1]) << "EventSource" << n;
    EXPECT_EQ(GetFrameworkEventSourceAllocId(0), 0);
    EXPECT_EQ(GetFrameworkEventSourceAllocId(19), 0);
}

TEST_F(FrameworkEventSources, AllEighteenComeAndGoTogether)
{
    for (int32_t n = 1; n <= 18; ++n)
        EXPECT_EQ(GetFrameworkEventSource(n), nullptr);
    CreateFrameworkEventSources();
    std::set<FrameworkEventSource*> distinct;
    for (int32_t n = 1; n <= 18; ++n) {
        ASSERT_NE(GetFrameworkEventSource(n), nullptr) << n;
        EXPECT_EQ(GetFrameworkEventSource(n)->GetListenerCount(), 0u);
        distinct.insert(GetFrameworkEventSource(n));
    }
    EXPECT_EQ(distinct.size(), 18u);
    for (int32_t outside : {-1, 0, 19, 1000})
        EXPECT_EQ(GetFrameworkEventSource(outside), nullptr) << outside;
    DestroyFrameworkEventSources();
    for (int32_t n = 1; n <= 18; ++n)
        EXPECT_EQ(GetFrameworkEventSource(n), nullptr);
}

TEST_F(FrameworkEventSources, AbsentSourcesTakeNothing)
{
    CMessageDispatcher listener(1, nullptr, 0);
    int calls = 0;
    listener.AddHandler(ModeStepMessage::TypeId(), [](const Delegate*, void* c) { ++*static_cast<int*>(c); }, &calls);
    EXPECT_FALSE(AddFrameworkEventListener(EventSourceModeChanges, &listener, 0));
    EXPECT_FALSE(SendFrameworkEvent(EventSourceModeChanges, ModeStepMessage(4, 1)));
    EXPECT_FALSE(RemoveFrameworkEventListener(EventSourceModeChanges, &listener));
    EXPECT_FALSE(SendFrameworkEvent(0, ModeStepMessage(4, 1)));
    EXPECT_EQ(listener.RegistrationCount(), 0);
    EXPECT_EQ(calls, 0);
}

TEST_F(FrameworkEventSources, ReplacingASourceStartsItEmptyAndLetsItsListenersGo)
{
    CreateFrameworkEventSources();
    CMessageDispatcher listener(1, nullptr, 0);
    ASSERT_TRUE(AddFrameworkEventListener(EventSourceFlow, &listener, 0));
    EXPECT_EQ(listener.RegistrationCount(), 1);
    FrameworkEventSource* fresh = CreateFrameworkEventSource(EventSourceFlow);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(GetFrameworkEventSource(EventSourceFlow), fresh);
    EXPECT_EQ(fresh->GetListenerCount(), 0u);
    EXPECT_EQ(listener.RegistrationCount(), 0) << "the old source's list went with it";
    DestroyFrameworkEventSource(EventSourceFlow);
    EXPECT_EQ(GetFrameworkEventSource(EventSourceFlow), nullptr);
    EXPECT_NE(GetFrameworkEventSource(EventSourceMainMenus), nullptr) << "one source goes alone";
}

TEST_F(FrameworkEventSources, MessageReachesListenersInTheOrderTheyWereAdded)
{
    CreateFrameworkEventSources();
    struct Call {
        int listener;
        int32_t target;
        int32_t step;
    };
    struct Context {
        int id;
        std::vector<Call>* calls;
    };
    std::vector<Call> calls;
    Context first{1, &calls};
    Context second{2, &calls};
    CMessageDispatcher a(1, nullptr, 0);
    CMessageDispatcher b(1, nullptr, 0);
    CMessageDispatcher other(1, nullptr, 0);
    auto onStep = [](const Delegate* m, void* c) {
        const auto* step = static_cast<const ModeStepMessage*>(m);
        auto* context = static_cast<Context*>(c);
        context->calls->push_back({context->id, step->target, step->step});
    };
    b.AddHandler(ModeStepMessage::TypeId(), onStep, &second);
    a.AddHandler(ModeStepMessage::TypeId(), onStep, &first);
    int otherCalls = 0;
    other.AddHandler(ModeChangeFinishedMessage::TypeId(), [](const Delegate*, void* c) { ++*static_cast<int*>(c); },
                     &otherCalls);
    ASSERT_TRUE(AddFrameworkEventListener(EventSourceModeChanges, &b, 0));
    ASSERT_TRUE(AddFrameworkEventListener(EventSourceModeChanges, &a, 0));
    ASSERT_TRUE(AddFrameworkEventListener(EventSourceModeChanges, &a, 0));  // listed once
    ASSERT_TRUE(AddFrameworkEventListener(EventSourceModeChanges, &other, 0));
    EXPECT_EQ(GetFrameworkEventSource(EventSourceModeChanges)->GetListenerCount(), 3u);

    EXPECT_TRUE(SendFrameworkEvent(EventSourceModeChanges, ModeStepMessage(4, 3)));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].listener, 2);
    EXPECT_EQ(calls[1].listener, 1);
    EXPECT_EQ(calls[0].target, 4);
    EXPECT_EQ(calls[0].step, 3);
    EXPECT_EQ(otherCalls, 0) << "a handler of another type is not called";
    // Another source's traffic does not arrive here.
    SendFrameworkEvent(EventSourceTransitions, ModeStepMessage(1, 1));
    EXPECT_EQ(calls.size(), 2u);

    ASSERT_TRUE(RemoveFrameworkEventListener(EventSourceModeChanges, &b));
    SendFrameworkEvent(EventSourceModeChanges, ModeStepMessage(4, 5));
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].listener, 1);
    RemoveFrameworkEventListener(EventSourceModeChanges, &a);
    RemoveFrameworkEventListener(EventSourceModeChanges, &other);
}

// An address above 4 GiB: a message holding it in 32 bits would lose the top.
template <class T>
T* HighAddress()
{
    return reinterpret_cast<T*>(uintptr_t(sizeof(void*) == 8 ? 0x0000123456789ab0ull : 0x89abcde0u));
}

TEST(FrameworkMessages, CopiesKeepEveryWordAtFullWidth)
{
    FrameworkModeList* list = HighAddress<FrameworkModeList>();
    const ModeListMessage original(2, 6, list);
    alignas(ModeListMessage) unsigned char storage[sizeof(ModeListMessage)];
    ASSERT_EQ(original.GetSize(), sizeof(ModeListMessage));
    Delegate* copy = original.CloneInto(storage);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->IsType(ModeListMessage::TypeId()));
    const auto* typed = static_cast<const ModeListMessage*>(copy);
    EXPECT_EQ(typed->target, 2);
    EXPECT_EQ(typed->step, 6);
    EXPECT_EQ(typed->list, list);
    copy->~Delegate();

    const SystemCreatedMessage created(HighAddress<FrameworkSystem>());
    const ModePushedMessage pushed(HighAddress<FrameworkMode>(), -3);
    EXPECT_EQ(created.system, HighAddress<FrameworkSystem>());
    EXPECT_EQ(pushed.mode, HighAddress<FrameworkMode>());
    EXPECT_EQ(pushed.argument, -3);
}

TEST(FrameworkMessages, EveryClassIsItsOwnType)
{
    const DelegateTypeId ids[] = {
        SystemCreatedMessage::TypeId(),      SystemDestroyedMessage::TypeId(),    ModePushedMessage::TypeId(),
        ModePoppedMessage::TypeId(),         ModeNotifyMessage::TypeId(),         ModeStepMessage::TypeId(),
        ModeListMessage::TypeId(),           ModeChangeFinishedMessage::TypeId(), ModeChangeDoneMessage::TypeId(),
        TransitionRequestMessage::TypeId(),  TransitionCoveredMessage::TypeId(),
    };
    std::set<DelegateTypeId> distinct(std::begin(ids), std::end(ids));
    EXPECT_EQ(distinct.size(), std::size(ids));
    const ModePushedMessage pushed(nullptr, 0);
    EXPECT_TRUE(pushed.IsType(ModePushedMessage::TypeId()));
    EXPECT_FALSE(pushed.IsType(ModePoppedMessage::TypeId())) << "same layout, other type";
}

} // namespace
