#include "engine/animation/anim_event_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

bool ContextIsZero()
{
    const AnimationEventContext& c = gAnimationEventContext;
    return !c.actor && !c.node && !c.animationState && !c.event && c.value == 0 && c.fromPosition == 0 &&
           c.toPosition == 0 && c.flags == 0 && c.eventWord == 0 && c.values[0] == 0.0f && c.values[1] == 0.0f;
}

// What the actions saw while they ran.
struct Seen {
    AnimationEventContext context;
    void* object;
    bool isAnimationArgument;
    bool isObjectArgument;
};
std::vector<Seen> gSeen;

int ObserveAndScribble(CQFunctionActionParms* entry)
{
    auto* argument = static_cast<const ObjectCallerArgument*>(entry->context);
    gSeen.push_back(Seen{gAnimationEventContext, argument->object,
                         argument->IsType(AnimationEventArgument::TypeId()),
                         argument->IsType(ObjectCallerArgument::TypeId())});
    // Actions fill in the context; nothing of it may survive the run.
    gAnimationEventContext.flags |= kAnimationEventFlagUsed;
    gAnimationEventContext.values[0] = 3.5f;
    gAnimationEventContext.values[1] = -1.0f;
    return 0;
}

const FeatureTableEntry kObserve = {ObserveAndScribble, 1, nullptr, "observe"};

// A step of the feature; linked after `head` when one is given.
struct Step : CQActionListEntry {
    explicit Step(const FeatureTableEntry* entry, Step* head = nullptr, uint32_t extraFlags = 0)
    {
        feature = entry;
        flags |= extraFlags;
        if (head != nullptr)
            head->LinkBefore(this);
    }
};

class AnimationEventTest : public ::testing::Test {
protected:
    void SetUp() override { gSeen.clear(); }
    ActorUserRecord user_{&userObject_, nullptr};
    AnimationEventActor actor_{&user_};
    int userObject_ = 0;
    int node_ = 0;
    int state_ = 0;
};

TEST_F(AnimationEventTest, ContextIsPublishedDuringRunAndZeroAfter)
{
    Step entry(&kObserve);
    AnimationEventRecord event{1, 0xBEEF, &entry};
    gAnimationEventContext.flags = kAnimationEventFlagUsed;  // left over: cleared on publishing

    RunAnimationEventActions(&actor_, &node_, &event, &state_, 0, 100, 200, 0xFFFFFFFFu);

    ASSERT_EQ(gSeen.size(), 1u);
    const AnimationEventContext& c = gSeen[0].context;
    EXPECT_EQ(c.actor, &actor_);
    EXPECT_EQ(c.node, &node_);
    EXPECT_EQ(c.animationState, &state_);
    EXPECT_EQ(c.event, &event);
    EXPECT_EQ(c.value, 0u);
    EXPECT_EQ(c.fromPosition, 100u);
    EXPECT_EQ(c.toPosition, 200u);
    EXPECT_EQ(c.flags, kAnimationEventFlagCaller);
    EXPECT_EQ(c.eventWord, 0xBEEFu);
    EXPECT_EQ(gSeen[0].object, &userObject_);
    EXPECT_TRUE(gSeen[0].isAnimationArgument);
    EXPECT_TRUE(gSeen[0].isObjectArgument);

    EXPECT_TRUE(ContextIsZero());
}

TEST_F(AnimationEventTest, DisabledEntriesAreSkippedAndActorWithoutUserGivesNullObject)
{
    Step a(&kObserve);
    Step b(&kObserve, &a, kActionDone);
    Step c(&kObserve, &a);
    AnimationEventRecord event{0, 0, &a};
    AnimationEventActor bare{nullptr};
    RunAnimationEventActions(&bare, nullptr, &event, nullptr, 0, 0, 0, 0);
    ASSERT_EQ(gSeen.size(), 2u);
    EXPECT_EQ(gSeen[0].object, nullptr);
    EXPECT_EQ(gSeen[0].context.flags, 0u);
    EXPECT_EQ(b.context, nullptr);
    EXPECT_TRUE(ContextIsZero());
}

// An action that makes another event fire in the middle of its own list.
AnimationEventRecord* gInnerEvent = nullptr;
AnimationEventActor* gInnerActor = nullptr;

int FiresInnerEvent(CQFunctionActionParms*)
{
    RunAnimationEventActions(gInnerActor, nullptr, gInnerEvent, nullptr, 0, 7, 8, 0);
    return 0;
}

const FeatureTableEntry kFireInner = {FiresInnerEvent, 2, nullptr, "fire inner"};

TEST_F(AnimationEventTest, NestedRunGivesOuterContextBack)
{
    Step inner(&kObserve);
    AnimationEventRecord innerEvent{0, 2, &inner};
    gInnerEvent = &innerEvent;
    gInnerActor = &actor_;

    Step fire(&kFireInner);
    Step after(&kObserve, &fire);
    AnimationEventRecord outerEvent{0, 1, &fire};

    RunAnimationEventActions(&actor_, &node_, &outerEvent, &state_, 0, 10, 20, 1);

    ASSERT_EQ(gSeen.size(), 2u);
    EXPECT_EQ(gSeen[0].context.event, &innerEvent);
    EXPECT_EQ(gSeen[0].context.fromPosition, 7u);
    // The outer list's later action sees its own event again, untouched by the inner run.
    EXPECT_EQ(gSeen[1].context.event, &outerEvent);
    EXPECT_EQ(gSeen[1].context.fromPosition, 10u);
    EXPECT_EQ(gSeen[1].context.eventWord, 1u);
    EXPECT_EQ(gSeen[1].context.flags, kAnimationEventFlagCaller);
    EXPECT_TRUE(ContextIsZero());
}

TEST(AnimationEventArgument, TypeTestsAnswerOwnAndObjectIdsOnly)
{
    AnimationEventArgument argument(nullptr, &gAnimationEventContext);
    ObjectCallerArgument object(nullptr, 0, 0);
    CQActionContext base;
    int otherWord = 0;
    const ActionArgumentTypeId ids[] = {AnimationEventArgument::TypeId(), ObjectCallerArgument::TypeId(), &otherWord,
                                        nullptr};
    const bool animationAnswers[] = {true, true, false, false};
    const bool objectAnswers[] = {false, true, false, false};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(argument.IsType(ids[i]), animationAnswers[i]) << i;
        EXPECT_EQ(object.IsType(ids[i]), objectAnswers[i]) << i;
        EXPECT_FALSE(base.IsType(ids[i])) << i;
    }
}

} // namespace
