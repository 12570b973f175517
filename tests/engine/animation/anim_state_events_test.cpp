#include "engine/animation/anim_state_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "actor_fixture.h"
#include "engine/animation/actor.h"
#include "engine/animation/anim_state_actor.h"
#include "engine/animation/anim_state_evaluation.h"
#include "engine/animation/anim_state_playback.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/tasks/task_pool.h"
#include "platform/kernel/tasks/threads.h"
#include "support/actor_ptr.h"
#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/wait_until.h"

using animation_test::FixedActorData;
using namespace test_support;

namespace {

constexpr int kTracks = 301;
constexpr int kAlwaysScanned = 300;  // past the 256-entry table
constexpr int kUnmarked = 250;       // no fixture carries keys on node 250

// The text an immediate event carries, written independently: both addresses in hex, at
// least eight digits, then the key's text.
std::string ExpectedText(const void* actor, const void* node, const char* text)
{
    std::ostringstream os;
    os << std::hex << std::setfill('0') << std::setw(8) << reinterpret_cast<uintptr_t>(actor) << ' '
       << std::setw(8) << reinterpret_cast<uintptr_t>(node) << ' ' << text;
    return os.str();
}

struct Handled {
    ActorNode* node;
    const AnimEventKey* event;
    const ActorAnim* animation;
    AnimStateNode* state;
    int32_t from;
    int32_t to;
    int deferred;
};
std::vector<Handled>* gHandled = nullptr;

void Handle(Actor*, ActorNode* node, const AnimEventKey* event, const ActorAnim* animation, AnimStateNode* state,
            int32_t from, int32_t to, int deferred)
{
    if (gHandled != nullptr)
        gHandled->push_back({node, event, animation, state, from, to, deferred});
}

int gOwnDispatches = 0;
void OwnDispatcher(Actor*)
{
    ++gOwnDispatches;
}

// Hand-made tracks: an actor whose three nodes use tracks 300, 250 and none, over data of
// 301 tracks of which 300 and 250 carry keys.
class StateEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureMemorySystem();
        ASSERT_EQ(bkInitEvents(), 1);
        ASSERT_EQ(bkRegisterEvent(kAnimEventName), 1);
        queue = bkAddEventQueue(kAnimEventName, 32, 0, 1);
        ASSERT_NE(queue, nullptr);
        for (int t = 0; t < kTracks; ++t)
            table[t] = &empty;
        table[kAlwaysScanned] = &keyed;
        table[kUnmarked] = &hidden;
        data.nodeCount = kTracks;
        data.nodeTable = table;
        nodes[0].dataIndex = kAlwaysScanned;
        nodes[0].subtreeCount = 3;
        nodes[1].dataIndex = kUnmarked;
        nodes[1].parentIndex = 0;
        nodes[2].dataIndex = -1;
        nodes[2].parentIndex = 0;
        actor.nodes = nodes;
        ASSERT_NE(bCreateActorAnimStates(&actor, 4, 4), nullptr);
        previous = bSetAnimStateEventHandler(Handle);
        gHandled = &handled;
        gOwnDispatches = 0;
    }
    void TearDown() override
    {
        bSetAnimStateEventHandler(previous);
        gHandled = nullptr;
        bDestroyActorAnimStates(&actor);
        bkRemoveEventClient(&queue);
        bkDeleteEvent(kAnimEventName);
    }
    AnimEventKey Key(int32_t frame, uint8_t kind, const char* text)
    {
        AnimEventKey key{};
        key.frame = frame;
        key.kind = kind;
        key.event = kAnimEventName;
        key.name = text;
        return key;
    }
    void SetKeys(std::vector<AnimEventKey> list)
    {
        keys = std::move(list);
        keyed.keys = keys.data();
        keyed.keyCount = int32_t(keys.size());
    }
    std::vector<std::string> Posted()
    {
        std::vector<std::string> out;
        char parameter[kEventParameterSize];
        while (bkGetQueuedEvent(queue, parameter, nullptr) == 1)
            out.push_back(parameter);
        return out;
    }

    EventClient* queue = nullptr;
    ActorData data{};
    ActorDataNode empty{};
    ActorDataNode keyed{};
    ActorDataNode hidden{};
    ActorDataNode* table[kTracks]{};
    ActorNode nodes[3]{};
    Actor actor{};
    std::vector<AnimEventKey> keys;
    AnimEventKey hiddenKey{};
    AnimStateEventHandler previous = nullptr;
    std::vector<Handled> handled;
    AnimStateNode state{};
    ActorAnim anim{};
};

struct WindowCase {
    const char* name;
    int32_t from;
    int32_t to;
    bool includeStart;
    int raised;
};
void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << c.name;
}
class EventWindow : public StateEvents, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(EventWindow, RaisesTheFrameTenEventOnlyInsideTheRoundedWindow)
{
    const WindowCase& c = GetParam();
    SetKeys({Key(10, kEventKeyNamed, "step")});
    bScanAnimEvents(&actor, &data, &anim, &state, c.from, c.to, c.includeStart);
    const std::vector<std::string> posted = Posted();
    ASSERT_EQ(int(posted.size()), c.raised);
    if (c.raised == 1) {
        EXPECT_EQ(posted[0], ExpectedText(&actor, &nodes[0], "step"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventWindow,
    ::testing::Values(WindowCase{"NineFourToTenTwo", 9626, 10445, false, 1},
                      WindowCase{"TenTwoToTenFourRoundsToOneFrame", 10445, 10650, false, 0},
                      WindowCase{"NineSixAlreadyRoundsToTen", 9830, 10445, false, 0},
                      WindowCase{"BackwardsScansTheSameWindow", 10445, 9626, false, 1},
                      WindowCase{"StartFrameExcludedWhenClean", 10240, 12288, false, 0},
                      WindowCase{"StartFrameIncludedWhenDirty", 10240, 12288, true, 1},
                      WindowCase{"OneFrameDirtyRaises", 10240, 10240, true, 1},
                      WindowCase{"OneFrameCleanStops", 10240, 10240, false, 0},
                      WindowCase{"EndFrameIncluded", 0, 10240, false, 1}),
    CaseNameFrom(&WindowCase::name));

TEST_F(StateEvents, TracksPastTheTableAreAlwaysScannedAndUnmarkedOnesNever)
{
    ASSERT_EQ(bGetEventNodeTable()[kUnmarked], 0);
    SetKeys({Key(5, kEventKeyNamed, "far")});
    hiddenKey = Key(5, kEventKeyNamed, "hidden");
    hidden.keys = &hiddenKey;
    hidden.keyCount = 1;
    bScanAnimEvents(&actor, &data, &anim, &state, 0, KeyTimeOfFrame(9), false);
    EXPECT_EQ(Posted(), (std::vector<std::string>{ExpectedText(&actor, &nodes[0], "far")}));
    // Data with fewer tracks than the node's index: nothing read past its table.
    data.nodeCount = 100;
    bScanAnimEvents(&actor, &data, &anim, &state, 0, KeyTimeOfFrame(9), false);
    EXPECT_TRUE(Posted().empty());
}

TEST_F(StateEvents, AMarkedTrackBelow256IsScanned)
{
    ActorDataDesc desc = ChainActorDesc(13, 0);
    desc.nodes[12].keys = {{3, kEventKeyNamed, "twelve", 0}};
    FixedActorData fixed(desc);
    ASSERT_NE(fixed.get(), nullptr);
    ASSERT_EQ(bGetEventNodeTable()[12], 1);
    ActorPtr real(bCreateActor(nullptr, fixed.get(), 1, 0, 0, 0));
    ASSERT_NE(real, nullptr);
    ASSERT_EQ(real->nodes[12].dataIndex, 12);
    bScanAnimEvents(real.get(), fixed.get(), &fixed->anims[0], &state, 0, KeyTimeOfFrame(4), false);
    EXPECT_EQ(Posted(), (std::vector<std::string>{ExpectedText(real.get(), &real->nodes[12], "twelve")}));
}

TEST_F(StateEvents, AFullQueueKeepsTheFirstFourOfSixDeferredEvents)
{
    SetKeys({Key(1, kEventKeyAction, ""), Key(2, kEventKeyAction, ""), Key(3, kEventKeyAction, ""),
             Key(4, kEventKeyAction, ""), Key(5, kEventKeyAction, ""), Key(6, kEventKeyAction, "")});
    bScanAnimEvents(&actor, &data, &anim, &state, 300, 7000, false);  // whole frames 0 to 7
    AnimStateActor* share = actor.animStates;
    ASSERT_EQ(share->eventCount, 4);
    for (int i = 0; i < 4; ++i) {
        const AnimDeferredEventRecord& r = share->events[i];
        EXPECT_EQ(r.event, &keys[size_t(i)]);
        EXPECT_EQ(r.actorNode, &nodes[0]);
        EXPECT_EQ(r.animation, &anim);
        EXPECT_EQ(r.stateNode, &state);
        EXPECT_EQ(r.fromFrame, 300);  // unrounded
        EXPECT_EQ(r.toFrame, 7000);
        EXPECT_EQ(r.flags, kAnimDeferredEventPending | kAnimDeferredEventDeferred);
    }
    EXPECT_TRUE(Posted().empty());
    // Dispatch hands the four to the handler and leaves the queue for the next advance.
    EXPECT_EQ(bDispatchAnimEvents(&actor), 4);
    ASSERT_EQ(handled.size(), 4u);
    EXPECT_EQ(handled[3].event, &keys[3]);
    EXPECT_EQ(handled[3].deferred, 1);
    EXPECT_EQ(handled[3].from, 300);
    EXPECT_EQ(share->eventCount, 4);
    actor.flags = kActorChannelState;
    bResetAnimEventQueue(&actor);
    EXPECT_EQ(share->eventCount, 0);
    EXPECT_EQ(actor.flags & kActorChannelState, 0);
}

TEST_F(StateEvents, KindsOtherThanImmediateAndDeferredDoNothing)
{
    SetKeys({Key(2, 2, "two"), Key(3, 7, "seven"), Key(4, 255, "all")});
    bScanAnimEvents(&actor, &data, &anim, &state, 0, KeyTimeOfFrame(9), false);
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(actor.animStates->eventCount, 0);
}

TEST_F(StateEvents, WithoutAHandlerDeferredEventsAreDroppedAndAnOwnDispatcherTakesOver)
{
    SetKeys({Key(1, kEventKeyAction, "")});
    bScanAnimEvents(&actor, &data, &anim, &state, 0, KeyTimeOfFrame(2), false);
    ASSERT_EQ(actor.animStates->eventCount, 1);
    bSetAnimStateEventHandler(nullptr);
    EXPECT_EQ(bDispatchAnimEvents(&actor), 1);
    bSetAnimStateEventHandler(Handle);
    EXPECT_TRUE(handled.empty());
    actor.animStates->dispatcher = OwnDispatcher;
    bFlushAnimEvents(&actor);
    EXPECT_EQ(gOwnDispatches, 1);
    EXPECT_TRUE(handled.empty());
    actor.animStates->dispatcher = nullptr;
    bFlushAnimEvents(&actor);
    EXPECT_EQ(handled.size(), 1u);
    // Nothing to do for an empty queue or no actor.
    bResetAnimEventQueue(&actor);
    bFlushAnimEvents(&actor);
    bFlushAnimEvents(nullptr);
    EXPECT_EQ(handled.size(), 1u);
}

// Actors advancing on the animation pool's workers: immediate events reach the kernel's
// queue from the workers, deferred ones wait in each actor's queue for the main thread.
ActorDataDesc StepDesc()
{
    ActorDataDesc desc = ChainActorDesc(2, 0);
    desc.nodes[0].flags = kDataNodePositionKeys;
    desc.nodes[1].flags = kDataNodePositionKeys;
    desc.nodes[1].keys = {{10, kEventKeyNamed, "foot", 0}, {20, kEventKeyAction, "", 0}};
    ActorAnimDesc anim;
    anim.name = "stride";
    anim.lastFrame = KeyTimeOfFrame(30);
    anim.flags = kAnimHasEvents;
    desc.anims = {anim};
    return desc;
}

void AdvanceActors(void* first, int count, int, uintptr_t step, uintptr_t)
{
    auto** actors = static_cast<Actor**>(first);
    for (int i = 0; i < count; ++i)
        bAdvanceActorAnimation(actors[i], float(step));
}

TEST_F(StateEvents, AdvancesOnTheAnimationPoolRaiseAndQueueTheirEvents)
{
    constexpr int kActors = 12;
    ASSERT_EQ(bkInitThreads(), 1);
    ASSERT_EQ(bkInitTasks(256, 64, 7), 1);
    ASSERT_EQ(bkCreateTaskPool(1, 2), 1);  // "Animation Task Pool"
    bkUpdateWorkers(bkGetWorkerManager());
    FixedActorData fixed(StepDesc());
    ASSERT_NE(fixed.get(), nullptr);
    std::vector<Actor*> actors;
    std::vector<AnimStateNode*> playing;
    for (int i = 0; i < kActors; ++i) {
        Actor* a = bCreateActor(nullptr, fixed.get(), 1, 0, 0, 0);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(bCreateActorAnimStates(a, 4, 4), nullptr);
        AnimStateTree* tree = bActorStateTree(a);
        AnimStateNode* node = bCreateAnimState(tree, nullptr);
        bStartNodeAnimation(tree, node, &fixed->anims[0], 1.0f, 0.0f, 0, kLoopForEver);
        actors.push_back(a);
        playing.push_back(node);
    }
    // 15 frames: frame 10 passes (the foot); the next 10 pass frame 20 (the action).
    for (int pass = 0; pass < 2; ++pass) {
        const uintptr_t step = pass == 0 ? 15 : 10;
        RunBounded([&] {
            EXPECT_EQ(bkSubmitTask(1, actors.data(), kActors, sizeof(Actor*), AdvanceActors, step, 0, 1, nullptr), 1);
        });
        if (pass == 0) {
            std::vector<std::string> posted = Posted();
            std::vector<std::string> expected;
            for (Actor* a : actors)
                expected.push_back(ExpectedText(a, &a->nodes[1], "foot"));
            std::sort(posted.begin(), posted.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(posted, expected);
            for (Actor* a : actors)
                EXPECT_EQ(a->animStates->eventCount, 0);
        }
    }
    EXPECT_TRUE(Posted().empty());
    for (int i = 0; i < kActors; ++i) {
        ASSERT_EQ(actors[size_t(i)]->animStates->eventCount, 1) << i;
        handled.clear();
        bFlushAnimEvents(actors[size_t(i)]);
        ASSERT_EQ(handled.size(), 1u);
        EXPECT_EQ(handled[0].node, &actors[size_t(i)]->nodes[1]);
        EXPECT_EQ(handled[0].state, playing[size_t(i)]);
        EXPECT_EQ(handled[0].event->frame, 20);
        EXPECT_EQ(handled[0].from, KeyTimeOfFrame(15));
    }
    for (Actor* a : actors)
        bDeleteActor(a);
    RunBounded([] {
        bkShutdownTasks();
        bkShutdownThreads();
    });
}

} // namespace
