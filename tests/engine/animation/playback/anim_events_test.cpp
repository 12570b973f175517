// Event records of a playback tree, transition requests and deferred actor events, over an
// actor whose event keys carry action data compiled through the engine's feature tables.

#include "engine/animation/playback/anim_events.h"

#include "engine/animation/actor.h"
#include "engine/animation/package_user_data.h"
#include "engine/animation/playback/playback_nodes.h"
#include "engine/registry/property_ref.h"
#include "platform/kernel/base/name_hash.h"
#include "support/actor_ptr.h"
#include "support/anim_event_action_writer.h"
#include "support/case_names.h"
#include "support/designer_test_nodes.h"
#include "support/memory_system.h"
#include "support/playback_test_nodes.h"

#include "../actor_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using animation_test::FixedActorData;
using namespace test_support;

constexpr int32_t kLastFrame = 30;

// Three bones; bone1 carries a graph event "step" at 5, a transition point "exit" at 10, a
// named key at 15 and a wait at 20; bone2 a wait at 0 and a graph event "end" at 30. Two
// animations over frames 0 to 30.
ActorDataDesc EventDesc()
{
    ActorDataDesc desc = ChainActorDesc(3, 0);
    for (ActorNodeDesc& node : desc.nodes)
        node.flags = 0;
    desc.nodes[1].keys = {{5, kEventKeyAction, AnimEventActionBytes({GraphEventAction("step")}), 1},
                          {10, kEventKeyAction, AnimEventActionBytes({TransitionPointAction("exit")}), 1},
                          {15, kEventKeyNamed, "note", 0},
                          {20, kEventKeyAction, AnimEventActionBytes({WaitAction(), GraphEventAction("late")}), 2}};
    desc.nodes[2].keys = {{0, kEventKeyAction, AnimEventActionBytes({WaitAction()}), 1},
                          {30, kEventKeyAction, AnimEventActionBytes({GraphEventAction("end")}), 1}};
    for (const char* name : {"walk", "run"}) {
        ActorAnimDesc anim;
        anim.name = name;
        anim.firstFrame = KeyTimeOfFrame(0);
        anim.lastFrame = KeyTimeOfFrame(kLastFrame);
        desc.anims.push_back(anim);
    }
    return desc;
}

class AnimEvents : public ::testing::Test {
protected:
    static constexpr int32_t kBones = 3;

    void SetUp() override
    {
        EnsureMemorySystem();
        heap_ = std::make_unique<ScopedHeap>(4u << 20);
        params = MemoryCategoryTable[kMemCategoryDefault];
        params.heap = heap_->get();
        keys_ = std::make_unique<ScopedCompiledEventKeys>();
        data_ = std::make_unique<FixedActorData>(EventDesc());
        ASSERT_NE(data_->get(), nullptr);
        actor_.reset(bCreateActor(nullptr, data_->get(), 1, 0, 0, 0));
        ASSERT_NE(actor_, nullptr);
        config = AnimQueuePlaybackConfig();
        config.snapshotSlots = 0;
        context = PlaybackContext::Create(&params);
        ASSERT_EQ(context->Init(&config, kBones, 0, nullptr, nullptr, &params), 1);
        ComputeNodeLayout(&layout, &TestAnimNodeType(), 0, kBones);
        node = CreatePlaybackNode(&layout, context->NodeAllocator(), kPlaybackMaskMode);
        ASSERT_NE(node, nullptr);
        node->updateCount = 1;
        records.Reserve(kMaxAnimEventRecords);
        requests.Reserve(kMaxAnimEventRecords);
        walk = &data_->get()->anims[0];
    }
    void TearDown() override
    {
        if (node != nullptr)
            DestroyTree(node, context->NodeAllocator());
        PlaybackContext::Destroy(context);
        actor_.reset();
        data_.reset();
        keys_.reset();
    }

    const AnimEventKey* Key(int dataNode, int index) const
    {
        return &data_->get()->nodeTable[dataNode]->keys[index];
    }
    // Each record as "n<actor node>@<key frame>k<kind>", in list order.
    std::vector<std::string> Describe() const
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < records.Count(); ++i) {
            const AnimEventRecord& r = records[i];
            const auto* actorNode = static_cast<const ActorNode*>(r.actorNode);
            const auto* key = static_cast<const AnimEventKey*>(r.key);
            out.push_back("n" + std::to_string(actorNode - actor_->nodes) + "@" + std::to_string(key->frame) + "k" +
                          std::to_string(r.kind));
        }
        return out;
    }
    AnimNodeEventState WholeRange(PlaybackPhase* phase) const
    {
        *phase = PlaybackPhase{};
        phase->updated = 1;
        phase->phase = 1.0f;
        phase->raw = 1.0f;
        AnimNodeEventState state{};
        state.animation = walk;
        state.ownPhase = phase;
        state.previousTime = 0;
        state.currentTime = KeyTimeOfFrame(kLastFrame);
        state.startFlag = 1;
        state.playMode = kPlayModeOnce;
        return state;
    }

    std::unique_ptr<ScopedHeap> heap_;
    AllocParams params{};
    std::unique_ptr<ScopedCompiledEventKeys> keys_;
    std::unique_ptr<FixedActorData> data_;
    std::unique_ptr<Actor, ActorDeleter> actor_;
    PlaybackContextConfig config{};
    PlaybackContext* context = nullptr;
    PlaybackNodeLayout layout{};
    CQPlaybackGraphNode* node = nullptr;
    const ActorAnim* walk = nullptr;
    CQArray<AnimEventRecord> records;
    CQArray<TransitionRequest> requests;
    ScopedPlaybackNodeTypes types;
};

// One update of a node: its phase record (or its override's) and time state.
struct CollectCase {
    const char* name;
    int32_t previousFrame;
    int32_t currentFrame;
    PlaybackPhase own;
    bool withOverride;
    PlaybackPhase override;
    int32_t startFlag;
    int32_t playMode;
    std::vector<std::string> expected;
    float fraction;
};
void PrintTo(const CollectCase& c, std::ostream* os)
{
    *os << c.name;
}

// Phase records are {updated, previous, phase, raw, wrap count}.
const CollectCase kCollectCases[] = {
    {"PlainUpdateTakesKeysAfterItsStart", 5, 20, {1, 5.0f / 30, 20.0f / 30, 20.0f / 30, 0}, false, {}, 0,
     kPlayModeOnce, {"n1@10k2", "n1@20k0"}, 1.0f},
    {"StartFlagTakesTheKeyOnTheFirstFrame", 5, 20, {1, 5.0f / 30, 20.0f / 30, 20.0f / 30, 0}, false, {}, 1,
     kPlayModeOnce, {"n1@5k1", "n1@10k2", "n1@20k0"}, 1.0f},
    // The end of the animation first, then its start: (25, 30], then [0, 6].
    {"WrapReportsTheEndThenTheStart", 25, 6, {1, 25.0f / 30, 6.0f / 30, 31.0f / 30, 1}, false, {}, 0,
     kPlayModeOnce, {"n2@30k1", "n1@5k1", "n2@0k0"}, (5.0f / 30) / (5.0f / 30 + 6.0f / 30)},
    // The key at 20 was reported by the update that ended there.
    {"WrapDoesNotReportTheKeyItStartedOnAgain", 20, 3, {1, 20.0f / 30, 3.0f / 30, 33.0f / 30, 1}, false, {}, 0,
     kPlayModeOnce, {"n2@30k1", "n2@0k0"}, (10.0f / 30) / (10.0f / 30 + 3.0f / 30)},
    {"PhaseNotAdvancedReportsNothing", 5, 20, {0, 5.0f / 30, 20.0f / 30, 20.0f / 30, 0}, false, {}, 1,
     kPlayModeOnce, {}, 1.0f},
    // 0.1 and 0.5 of 30 frames: frames 3 and 15, whatever the time state says.
    {"OverrideRecordGivesTheTimes", 0, 30, {0, 0, 0, 0, 0}, true, {1, 0.1f, 0.5f, 0.5f, 0}, 0, kPlayModeOnce,
     {"n1@5k1", "n1@10k2"}, 1.0f},
    {"OverrideNotAdvancedReportsNothing", 0, 30, {1, 0.0f, 1.0f, 1.0f, 0}, true, {0, 0.1f, 0.5f, 0.5f, 0}, 1,
     kPlayModeOnce, {}, 1.0f},
};

class AnimEventCollection : public AnimEvents, public ::testing::WithParamInterface<CollectCase> {};

TEST_P(AnimEventCollection, RecordsTheCrossedKeysWithActionData)
{
    const CollectCase& c = GetParam();
    PlaybackPhase own = c.own;
    PlaybackPhase over = c.override;
    AnimNodeEventState state{};
    state.animation = walk;
    state.ownPhase = &own;
    state.overridePhase = c.withOverride ? &over : nullptr;
    state.previousTime = KeyTimeOfFrame(c.previousFrame);
    state.currentTime = KeyTimeOfFrame(c.currentFrame);
    state.startFlag = c.startFlag;
    state.playMode = c.playMode;
    node->owner = this;
    CollectNodeEvents(&records, node, &context->filters, actor_.get(), state);
    EXPECT_EQ(Describe(), c.expected);
    for (uint32_t i = 0; i < records.Count(); ++i) {
        const AnimEventRecord& r = records[i];
        EXPECT_FLOAT_EQ(r.fraction, c.fraction);
        EXPECT_EQ(r.node, node);
        EXPECT_EQ(r.owner, this);
        EXPECT_EQ(r.animation, walk);
        EXPECT_EQ(r.state, kAnimEventPending);
        EXPECT_EQ(r.current, 1);
        EXPECT_EQ(r.flags, 0x1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AnimEventCollection, ::testing::ValuesIn(kCollectCases),
                         CaseNameFrom(&CollectCase::name));

TEST_F(AnimEvents, WrappedRangesCarryTheirOwnTimes)
{
    PlaybackPhase phase{1, 25.0f / 30, 6.0f / 30, 31.0f / 30, 1};
    AnimNodeEventState state{};
    state.animation = walk;
    state.ownPhase = &phase;
    state.previousTime = KeyTimeOfFrame(25);
    state.currentTime = KeyTimeOfFrame(6);
    CollectNodeEvents(&records, node, &context->filters, actor_.get(), state);
    ASSERT_EQ(records.Count(), 3u);
    EXPECT_EQ(records[0].fromTime, KeyTimeOfFrame(25));
    EXPECT_EQ(records[0].toTime, KeyTimeOfFrame(kLastFrame));
    for (uint32_t i = 1; i < 3; ++i) {
        EXPECT_EQ(records[i].fromTime, 0);
        EXPECT_EQ(records[i].toTime, KeyTimeOfFrame(6));
    }
}

TEST_F(AnimEvents, WithoutAnimationNothingIsCollected)
{
    PlaybackPhase phase{};
    AnimNodeEventState state = WholeRange(&phase);
    state.animation = nullptr;
    CollectNodeEvents(&records, node, &context->filters, actor_.get(), state);
    EXPECT_EQ(records.Count(), 0u);
}

TEST_F(AnimEvents, AnUpdateKeepsAtMostThirtyTwoRecords)
{
    for (int i = 0; i < 40; ++i)
        CreateEventRecord(&records, node, 1.0f, Key(1, 0), &actor_->nodes[1], walk, 0, 1024);
    EXPECT_EQ(records.Count(), kMaxAnimEventRecords);
    // A key without action data makes none even with room.
    records.Clear();
    CreateEventRecord(&records, node, 1.0f, Key(1, 2), &actor_->nodes[1], walk, 0, 1024);
    EXPECT_EQ(records.Count(), 0u);
}

TEST_F(AnimEvents, KindAndNameComeFromTheFirstCompiledAction)
{
    struct Case {
        int dataNode;
        int key;
        int32_t kind;
        const char* name;  // null: none
    };
    const Case cases[] = {
        {1, 0, kAnimEventKindGraphEvent, "step"},
        {1, 1, kAnimEventKindTransitionPoint, "exit"},
        {1, 2, kAnimEventKindOther, nullptr},  // a named key has no actions
        {1, 3, kAnimEventKindOther, nullptr},  // a graph event behind a wait does not count
        {2, 0, kAnimEventKindOther, nullptr},
        {2, 1, kAnimEventKindGraphEvent, "end"},
    };
    for (const Case& c : cases) {
        const AnimEventKey* key = Key(c.dataNode, c.key);
        EXPECT_EQ(AnimEventKindOf(key), c.kind) << c.dataNode << "/" << c.key;
        const char* name = AnimEventNameOf(key);
        if (c.name == nullptr)
            EXPECT_EQ(name, nullptr) << c.dataNode << "/" << c.key;
        else
            EXPECT_STREQ(name, c.name) << c.dataNode << "/" << c.key;
    }
}

TEST_F(AnimEvents, ANameThatFillsItsFieldWithoutAnEndIsNotRead)
{
    CQActionListEntry* entry = Key(1, 0)->item->list;
    ASSERT_NE(entry, nullptr);
    PropertyRef ref = PropertyRef::Init();
    uint32_t index = 0;
    ASSERT_NE(entry->GetPropertyAt(&index, &ref), 0);
    ASSERT_GT(ref.count, 1u);
    std::memset(ref.address, 'x', ref.count);
    EXPECT_EQ(AnimEventNameOf(Key(1, 0)), nullptr);

    // Its record is consumed without a request.
    CreateEventRecord(&records, node, 1.0f, Key(1, 0), &actor_->nodes[1], walk, 0, 1024);
    ASSERT_EQ(records.Count(), 1u);
    ConvertToRequests(&requests, &records);
    EXPECT_EQ(requests.Count(), 0u);
    EXPECT_EQ(records[0].state, kAnimEventConsumed);
}

TEST_F(AnimEvents, AFilterEntryTestsOnlyItsKeyGroups)
{
    const ActorDataNode* bone1 = data_->get()->nodeTable[1];
    const ActorDataNode* bone2 = data_->get()->nodeTable[2];
    const AnimEventKeyGroup groups[] = {{&bone2->keys[1], 2, 1}, {&bone1->keys[0], 1, 2}};
    const AnimEventFilterAnim anims[] = {{groups, 2}};
    AnimEventFilter other{};
    other.data = nullptr;  // an entry for other data comes first and is passed over
    AnimEventFilter filter{};
    filter.data = data_->get();
    filter.anims = anims;
    filter.animCount = 1;
    LinkEventFilter(&context->filters, &other);
    LinkEventFilter(&context->filters, &filter);

    CollectEventsInRange(&records, node, 1.0f, actor_.get(), walk, 0, kLastFrame, 0, KeyTimeOfFrame(kLastFrame),
                         &context->filters, 1);
    EXPECT_EQ(Describe(), (std::vector<std::string>{"n2@30k1", "n1@5k1", "n1@10k2"}));
    ASSERT_EQ(records.Count(), 3u);
    EXPECT_EQ(records[0].key, &bone2->keys[1]);
    EXPECT_EQ(records[1].key, &bone1->keys[0]);
    EXPECT_EQ(records[2].key, &bone1->keys[1]);

    // The second animation's index lies outside the entry's table: nothing.
    records.Clear();
    CollectEventsInRange(&records, node, 1.0f, actor_.get(), &data_->get()->anims[1], 0, kLastFrame, 0,
                         KeyTimeOfFrame(kLastFrame), &context->filters, 1);
    EXPECT_EQ(records.Count(), 0u);

    // Without an entry for the data, nothing either.
    UnlinkEventFilter(&filter);
    CollectEventsInRange(&records, node, 1.0f, actor_.get(), walk, 0, kLastFrame, 0, KeyTimeOfFrame(kLastFrame),
                         &context->filters, 1);
    EXPECT_EQ(records.Count(), 0u);
    UnlinkEventFilter(&other);
}

TEST_F(AnimEvents, GraphEventsAndTransitionPointsBecomeRequests)
{
    PlaybackPhase phase{};
    CollectNodeEvents(&records, node, &context->filters, actor_.get(), WholeRange(&phase));
    ASSERT_EQ(Describe(), (std::vector<std::string>{"n1@5k1", "n1@10k2", "n1@20k0", "n2@0k0", "n2@30k1"}));
    records[0].fraction = 0.25f;
    records[4].state = kAnimEventLost;  // only pending and reached records convert
    ConvertToRequests(&requests, &records);
    ASSERT_EQ(requests.Count(), 2u);
    EXPECT_STREQ(requests[0].name, "step");
    EXPECT_EQ(requests[0].kind, kRequestKindEvent);
    EXPECT_EQ(requests[0].transitionPoint, 0);
    EXPECT_FLOAT_EQ(requests[0].fraction, 0.25f);
    EXPECT_STREQ(requests[1].name, "exit");
    EXPECT_EQ(requests[1].kind, kRequestKindTransitionPoint);
    EXPECT_EQ(requests[1].transitionPoint, 1);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(requests[i].requester, nullptr);
        EXPECT_EQ(requests[i].node, node);
        EXPECT_EQ(requests[i].state, kRequestPending);
        EXPECT_EQ(requests[i].nameHash, HashName(requests[i].name));
    }
    const int32_t after[] = {kAnimEventConsumed, kAnimEventConsumed, kAnimEventPending, kAnimEventPending,
                             kAnimEventLost};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(records[i].state, after[i]) << i;
        EXPECT_EQ(records[i].node == nullptr, after[i] == kAnimEventConsumed) << i;
    }
}

TEST_F(AnimEvents, OtherKeysBecomeDeferredActorEventsAndAreConsumedEvenWhenTheListIsFull)
{
    PlaybackPhase phase{};
    node->owner = this;
    CollectNodeEvents(&records, node, &context->filters, actor_.get(), WholeRange(&phase));
    ASSERT_EQ(records.Count(), 5u);
    records[3].current = 0;  // n2@0 no longer plays on its owner's current node
    records[3].flags |= 0x6;  // bits above bit 1 are kept, bit 1 follows the current flag
    actor_->deferredEventCount = 0;
    DeliverActorEvents(&records, actor_.get());
    ASSERT_EQ(actor_->deferredEventCount, 2);
    const DeferredEvent& first = actor_->deferredEvents[0];
    EXPECT_EQ(first.key, Key(1, 3));
    EXPECT_EQ(first.node, &actor_->nodes[1]);
    EXPECT_EQ(first.anim, walk);
    EXPECT_EQ(static_cast<void*>(first.channel), static_cast<void*>(this));
    EXPECT_EQ(first.values[0], 0);
    EXPECT_EQ(first.values[1], KeyTimeOfFrame(kLastFrame));
    EXPECT_EQ(first.flags, 0x3u);
    const DeferredEvent& second = actor_->deferredEvents[1];
    EXPECT_EQ(second.key, Key(2, 0));
    EXPECT_EQ(second.node, &actor_->nodes[2]);
    EXPECT_EQ(second.flags, 0x5u);
    const int32_t after[] = {kAnimEventPending, kAnimEventPending, kAnimEventConsumed, kAnimEventConsumed,
                             kAnimEventPending};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(records[i].state, after[i]) << i;

    // One place left: the first record takes it, the second is consumed all the same.
    records.Clear();
    phase.updated = 1;
    CollectNodeEvents(&records, node, &context->filters, actor_.get(), WholeRange(&phase));
    actor_->deferredEventCount = int32_t(actor_->deferredEventCapacity) - 1;
    DeliverActorEvents(&records, actor_.get());
    EXPECT_EQ(actor_->deferredEventCount, int32_t(actor_->deferredEventCapacity));
    EXPECT_EQ(actor_->deferredEvents[actor_->deferredEventCapacity - 1].key, Key(1, 3));
    EXPECT_EQ(records[2].state, kAnimEventConsumed);
    EXPECT_EQ(records[3].state, kAnimEventConsumed);
    EXPECT_EQ(records[3].node, nullptr);
    actor_->deferredEventCount = 0;
}

// Requests by hand: name, fraction, transition point flag and state; the expected choice
// and the states after the selection.
struct SelectCase {
    const char* name;
    std::vector<const char*> names;
    std::vector<float> fractions;
    std::vector<int32_t> transitionPoints;
    std::vector<int32_t> states;
    int chosen;  // -1: none
    std::vector<int32_t> statesAfter;
};
void PrintTo(const SelectCase& c, std::ostream* os)
{
    *os << c.name;
}

const SelectCase kSelectCases[] = {
    {"SmallestFractionWins", {"a", "b", "c"}, {0.5f, 0.25f, 0.75f}, {0, 1, 0}, {0, 0, 0}, 1, {0, 0, 0}},
    {"EventBeatsAnEarlierTransitionPointAtEqualFraction", {"t", "e"}, {0.5f, 0.5f}, {1, 0}, {0, 0}, 1, {0, 0}},
    {"TransitionPointDoesNotBeatAnEarlierEvent", {"e", "t"}, {0.5f, 0.5f}, {0, 1}, {0, 0}, 0, {0, 0}},
    {"EarlierStaysAtEqualFractionOfOneKind", {"a", "b"}, {0.5f, 0.5f}, {0, 0}, {0, 0}, 0, {0, 0}},
    {"RepeatedNameIsADuplicateEvenAfterTheFirstWasTaken", {"a", "a", "b"}, {0.1f, 0.05f, 0.3f}, {0, 0, 0},
     {kRequestTaken, 0, 0}, 2, {kRequestTaken, kRequestDuplicate, 0}},
    {"RepeatedNameOfAnInvalidRequestIsADuplicate", {"a", "a"}, {0.1f, 0.2f}, {0, 0}, {kRequestInvalid, 0}, -1,
     {kRequestInvalid, kRequestDuplicate}},
    {"NothingPendingGivesNone", {"a", "b"}, {0.1f, 0.2f}, {0, 0}, {kRequestTaken, kRequestInvalid}, -1,
     {kRequestTaken, kRequestInvalid}},
};

class RequestSelection : public AnimEvents, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(RequestSelection, TakesTheEarliestPendingRequestOfAName)
{
    const SelectCase& c = GetParam();
    for (size_t i = 0; i < c.names.size(); ++i) {
        TransitionRequest r{};
        r.name = c.names[i];
        r.nameHash = HashName(c.names[i]);
        r.fraction = c.fractions[i];
        r.transitionPoint = c.transitionPoints[i];
        r.kind = r.transitionPoint != 0 ? kRequestKindTransitionPoint : kRequestKindEvent;
        r.state = c.states[i];
        requests.PushBack(r);
    }
    TransitionRequest* chosen = SelectNextRequest(&requests);
    if (c.chosen < 0)
        EXPECT_EQ(chosen, nullptr);
    else
        EXPECT_EQ(chosen, &requests[uint32_t(c.chosen)]);
    for (size_t i = 0; i < c.names.size(); ++i)
        EXPECT_EQ(requests[uint32_t(i)].state, c.statesAfter[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestSelection, ::testing::ValuesIn(kSelectCases), CaseNameFrom(&SelectCase::name));

TEST_F(AnimEvents, NodesCountAsAliveOnlyWhileLiveAndUpdated)
{
    EXPECT_TRUE(IsNodeAlive(node, context));
    node->updateCount = 0;
    EXPECT_FALSE(IsNodeAlive(node, context));
    node->updateCount = 1;
    CQPlaybackGraphNode* gone = node;
    DestroyTree(node, context->NodeAllocator());
    node = nullptr;
    EXPECT_FALSE(IsNodeAlive(gone, context));
    EXPECT_FALSE(IsNodeAlive(nullptr, context));
}

TEST_F(AnimEvents, RecordsLoseTheirCurrentFlagWhenTheirNodeStopsBeingCurrentOrGoes)
{
    TestDesignerNode owner(1);
    owner.playbackNode = node;
    owner.startCount = 1;
    CQPlaybackGraphNode* other = CreatePlaybackNode(&layout, context->NodeAllocator(), kPlaybackMaskMode);
    ASSERT_NE(other, nullptr);
    other->updateCount = 1;
    CQPlaybackGraphNode* gone = CreatePlaybackNode(&layout, context->NodeAllocator(), kPlaybackMaskMode);
    ASSERT_NE(gone, nullptr);
    DestroyTree(gone, context->NodeAllocator());

    struct Case {
        CQPlaybackGraphNode* node;
        int32_t state;
        uint32_t ownerStarts;
        int32_t currentAfter;
        bool keepsNode;
    };
    const Case cases[] = {
        {node, kAnimEventPending, 1, 1, true},       // still the owner's node
        {other, kAnimEventReached, 1, 0, true},      // the owner plays another node now
        {node, kAnimEventPending, 0, 0, true},       // the owner has not started
        {gone, kAnimEventPending, 1, 0, false},      // the node's slot was freed
        {gone, kAnimEventConsumed, 1, 1, true},      // closed records are left alone
    };
    for (const Case& c : cases) {
        owner.startCount = c.ownerStarts;
        records.Clear();
        AnimEventRecord r{};
        r.node = c.node;
        r.owner = &owner;
        r.state = c.state;
        r.current = 1;
        records.PushBack(r);
        ValidateRecords(&records, context);
        EXPECT_EQ(records[0].current, c.currentAfter) << &c - cases;
        EXPECT_EQ(records[0].node == c.node, c.keepsNode) << &c - cases;
    }
    DestroyTree(other, context->NodeAllocator());
}

TEST_F(AnimEvents, MarkReachedPassesRecordsUpToTheFraction)
{
    struct Case {
        int32_t state;
        bool withNode;
        float fraction;
        int32_t after;
    };
    const Case cases[] = {
        {kAnimEventPending, true, 0.5f, kAnimEventReached},   // at the fraction
        {kAnimEventPending, true, 0.25f, kAnimEventReached},  // before it
        {kAnimEventPending, true, 0.75f, kAnimEventPending},  // still ahead
        {kAnimEventPending, false, 0.75f, kAnimEventLost},    // ahead, and its node went
        {kAnimEventConsumed, false, 0.25f, kAnimEventConsumed},
    };
    for (const Case& c : cases) {
        records.Clear();
        AnimEventRecord r{};
        r.node = c.withNode ? node : nullptr;
        r.state = c.state;
        r.fraction = c.fraction;
        records.PushBack(r);
        MarkReached(&records, 0.5f);
        EXPECT_EQ(records[0].state, c.after) << &c - cases;
    }
}

TEST_F(AnimEvents, RequestsOfStoppedRequestersOrGoneNodesAreInvalid)
{
    TestDesignerNode requester(1);
    CQPlaybackGraphNode* gone = CreatePlaybackNode(&layout, context->NodeAllocator(), kPlaybackMaskMode);
    ASSERT_NE(gone, nullptr);
    DestroyTree(gone, context->NodeAllocator());
    struct Case {
        bool withRequester;
        int32_t refs;
        uint32_t starts;
        CQPlaybackGraphNode* node;
        int32_t after;
        bool keepsNode;
    };
    const Case cases[] = {
        {true, 1, 1, gone, kRequestPending, true},  // a requester's request does not look at the node
        {true, 0, 1, node, kRequestInvalid, true},
        {true, 1, 0, node, kRequestInvalid, true},
        {false, 0, 0, node, kRequestPending, true},
        {false, 0, 0, gone, kRequestInvalid, false},
    };
    for (const Case& c : cases) {
        requester.refCount = c.refs;
        requester.startCount = c.starts;
        requests.Clear();
        TransitionRequest r{};
        r.requester = c.withRequester ? &requester : nullptr;
        r.node = c.node;
        r.state = kRequestPending;
        requests.PushBack(r);
        ValidateRequests(&requests, context);
        EXPECT_EQ(requests[0].state, c.after) << &c - cases;
        EXPECT_EQ(requests[0].node == c.node, c.keepsNode) << &c - cases;
    }
}

TEST_F(AnimEvents, HandledNamesArePostedAndDroppedFromTheFront)
{
    const char* names[] = {"a", "b", "c"};
    for (const char* n : names) {
        TransitionRequest r{};
        r.name = n;
        requests.PushBack(r);
    }
    struct Case {
        uint32_t drop;
        std::vector<std::string> left;
    };
    const Case cases[] = {{0, {"late", "a", "b", "c"}},
                          {1, {"a", "b", "c"}},
                          {3, {"c"}},
                          {4, {}},
                          {9, {}}};  // more than the list holds: emptied
    for (const Case& c : cases) {
        CQArray<const char*> posted;
        posted.PushBack("late");
        AppendRequestNames(&posted, &requests);
        DropLeadingNames(&posted, c.drop);
        std::vector<std::string> left(posted.Begin(), posted.End());
        EXPECT_EQ(left, c.left) << c.drop;
    }
    CQArray<const char*> empty;
    DropLeadingNames(&empty, 2);
    EXPECT_EQ(empty.Count(), 0u);
}

TEST(AnimEventSizes, RecordsAndRequestsGrowWithThePointerWidth)
{
    EXPECT_EQ(AnimEventRecordSize(4), 52);
    EXPECT_EQ(TransitionRequestSize(4), 36);
    EXPECT_EQ(DeferredEventSize(4), 28u);
    EXPECT_EQ(AnimEventRecordSize(8), 72);
    EXPECT_EQ(TransitionRequestSize(8), 48);
    EXPECT_EQ(DeferredEventSize(8), 48u);
    EXPECT_EQ(AnimEventRecordSize(int32_t(sizeof(void*))), int32_t(sizeof(AnimEventRecord)));
    EXPECT_EQ(TransitionRequestSize(int32_t(sizeof(void*))), int32_t(sizeof(TransitionRequest)));
}

} // namespace
