// The group behaviour: members read by name hash within the array's capacity (a count above
// it stops the reader), found in the world at load stage 0, and the point test through the
// members' triggers and nested groups.

#include "engine/behaviours/group_behaviour.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "engine/behaviours/data_behaviours.h"
#include "engine/behaviours/trigger.h"
#include "engine/registry/data_reader.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/designer_data_writer.h"
#include "support/designer_stream_values.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

using test_support::AddTopLevelNode;
using test_support::DesignerDataWriter;
using test_support::OwnBehaviourTable;
using test_support::TestWorld;
using test_support::kSentinel;

// A trigger whose answer the test sets; counts the times it is asked.
class AnsweringTrigger : public CQBehaviourTrigger {
public:
    explicit AnsweringTrigger(CQWorldNode* node) : CQBehaviourTrigger(node, kTriggerSphere) {}
    bool IsInside(const float*) override
    {
        ++asked;
        return answer;
    }
    bool answer = false;
    int asked = 0;
};

class GroupTest : public testing::Test {
protected:
    GroupTest() { RegisterDataBehaviours(); }
    ~GroupTest() override
    {
        for (CQWorldNode* node : nodes_)
            node->Release();
    }

    CQWorldNode* Node(const char* name)
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        if (name != nullptr)
            world_.Name(node, HashName(name));
        nodes_.push_back(node);
        return node;
    }
    CQDataReader& Start(const DesignerDataWriter& data)
    {
        bytes_.push_back(data.Bytes());
        world_.reader = CQDataReader();
        world_.reader.StartStream(bytes_.back().data(), bytes_.back().size());
        world_.reader.flags |= CQDataReader::kFlagHashedNames;
        return world_.reader;
    }
    CQBehaviourGroup* Attach(CQWorldNode* node)
    {
        auto* group = static_cast<CQBehaviourGroup*>(
            CQBehaviour::Create(CQBehaviourGroup::GetTypeId(), node, "Unknown", nullptr, nullptr));
        EXPECT_NE(group, nullptr);
        if (group != nullptr)
            node->AddBehaviour(group);
        return group;
    }
    // A group on the node naming the members, read from designer data and found at stage 0.
    CQBehaviourGroup* Group(CQWorldNode* node, const std::vector<const char*>& names, int32_t capacity)
    {
        DesignerDataWriter data(true);
        data.Int(capacity).Int(int32_t(names.size()));
        for (const char* name : names)
            data.Hash(HashName(name));
        Start(data);
        CQBehaviourGroup* group = Attach(node);
        group->ReadData(&world_);
        group->Notify(&world_, 0);
        return group;
    }
    AnsweringTrigger* Trigger(CQWorldNode* node, bool answer)
    {
        auto* trigger = new AnsweringTrigger(node);
        trigger->answer = answer;
        node->AddBehaviour(trigger);
        return trigger;
    }

    OwnBehaviourTable table_;
    test_support::BehaviourFixture fixture_{128};
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<std::vector<uint8_t>> bytes_;
};

struct MemberReadCase {
    const char* name;
    bool binary;
    int32_t capacity;
    int32_t count;
    std::vector<uint32_t> hashes;  // written after the count
    bool stops;                    // the reader ends in status 2
};
void PrintTo(const MemberReadCase& c, std::ostream* os)
{
    *os << c.name;
}
class GroupMembersRead : public GroupTest, public testing::WithParamInterface<MemberReadCase> {};

TEST_P(GroupMembersRead, FillTheNamedEntriesAndZeroTheRest)
{
    const MemberReadCase& c = GetParam();
    DesignerDataWriter data(c.binary);
    data.Int(c.capacity).Int(c.count);
    for (uint32_t hash : c.hashes)
        data.Hash(hash);
    data.Int(kSentinel);
    CQDataReader& reader = Start(data);
    CQBehaviourGroup* group = Attach(Node("g"));
    group->ReadData(&world_);

    if (c.stops) {
        EXPECT_EQ(reader.status, 2);
        EXPECT_EQ(group->count, 0);
        EXPECT_EQ(group->lastIndex, -1);
        EXPECT_EQ(group->members, nullptr);
        return;
    }
    EXPECT_EQ(reader.status, 0);
    EXPECT_EQ(reader.ReadInt(), kSentinel) << "the stream stays aligned";
    EXPECT_EQ(group->count, c.count);
    EXPECT_EQ(group->lastIndex, c.count - 1);
    if (c.capacity == 0) {
        EXPECT_EQ(group->members, nullptr);
        return;
    }
    ASSERT_NE(group->members, nullptr);
    EXPECT_EQ(group->capacity, c.capacity);
    for (int32_t i = 0; i < c.capacity; ++i) {
        const uint32_t expected = i < c.count ? c.hashes[size_t(i)] : 0u;
        EXPECT_EQ(group->members[i].nameHash, expected) << "entry " << i;
        EXPECT_EQ(group->members[i].node, nullptr) << "entry " << i;
    }
}

const MemberReadCase kMemberReads[] = {
    {"TwoOfFourBinary", true, 4, 2, {0xa1, 0xb2}, false},
    {"TwoOfFourText", false, 4, 2, {0xa1, 0xb2}, false},
    {"FullArray", true, 3, 3, {1, 2, 3}, false},
    {"EmptyArrayReadsNoHashes", false, 0, 0, {}, false},
    {"CountAboveCapacityStops", true, 2, 3, {1, 2, 3}, true},
    {"CountAboveCapacityStopsText", false, 2, 3, {1, 2, 3}, true},
    {"CountWithoutAnArrayStops", true, 0, 2, {1, 2}, true},
    {"NegativeCapacityStops", true, -4, 0, {}, true},
    {"NegativeCountStops", false, 4, -1, {}, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, GroupMembersRead, testing::ValuesIn(kMemberReads),
                         test_support::CaseNameFrom(&MemberReadCase::name));

TEST_F(GroupTest, StageZeroFindsTheMembersAndSwitchesTheFrameCallbacksOff)
{
    CQWorldNode* a = Node("alpha");
    CQWorldNode* c = Node("gamma");
    CQWorldNode* owner = Node("g");
    DesignerDataWriter data(true);
    data.Int(4).Int(3).Hash(HashName("alpha")).Hash(HashName("beta")).Hash(HashName("gamma"));
    Start(data);
    CQBehaviourGroup* group = Attach(owner);
    group->ReadData(&world_);
    group->SetCallbackFlags(0x3, 0x3, 1, 0, 1);
    ASSERT_EQ(owner->StateFlags() & 0x3u, 0x3u);

    group->Notify(&world_, 1);
    EXPECT_EQ(group->members[0].node, nullptr) << "only stage 0 finds the members";

    group->Notify(&world_, 0);
    EXPECT_EQ(group->members[0].node, a);
    EXPECT_EQ(group->members[1].node, nullptr) << "the world holds no beta";
    EXPECT_EQ(group->members[2].node, c);
    EXPECT_EQ(group->members[3].node, nullptr);
    EXPECT_EQ(group->members[1].nameHash, HashName("beta")) << "the name stays beside the node";
    EXPECT_EQ(group->flags & (kCallbackSectorUpdate | kCallbackSectorRefresh), 0);
    EXPECT_EQ(owner->StateFlags() & 0x3u, 0u);
}

TEST_F(GroupTest, PointTestAsksTriggersNestedGroupsAndOnlyTheCountedMembers)
{
    // outer: [plain, inner-group node, both (trigger says no, its group says yes)], then an
    // uncounted entry; inner: [a trigger that says yes].
    CQWorldNode* plain = Node("plain");
    CQWorldNode* innerNode = Node("inner");
    CQWorldNode* innerTriggerNode = Node("innertrigger");
    CQWorldNode* both = Node("both");
    CQWorldNode* bothsTarget = Node("bothtarget");
    CQWorldNode* outerNode = Node("outer");
    AnsweringTrigger* innerTrigger = Trigger(innerTriggerNode, true);
    AnsweringTrigger* bothTrigger = Trigger(both, false);
    AnsweringTrigger* bothsTargetTrigger = Trigger(bothsTarget, true);
    Group(innerNode, {"innertrigger"}, 1);
    Group(both, {"bothtarget"}, 1);
    CQBehaviourGroup* outer = Group(outerNode, {"plain", "both"}, 4);
    const float point[4] = {1.0f, 2.0f, 3.0f, 1.0f};
    (void)plain;

    EXPECT_FALSE(outer->IsInside(point)) << "a member with a trigger is asked through it only";
    EXPECT_EQ(bothTrigger->asked, 1);
    EXPECT_EQ(bothsTargetTrigger->asked, 0);

    // The uncounted third entry is never visited, even when it names a node.
    outer->members[2].node = innerNode;
    EXPECT_FALSE(outer->IsInside(point));
    EXPECT_EQ(innerTrigger->asked, 0);

    CQBehaviourGroup* withInner = Group(Node("outer2"), {"plain", "inner"}, 2);
    EXPECT_TRUE(withInner->IsInside(point)) << "the inner group's trigger answers for the outer group";
    EXPECT_EQ(innerTrigger->asked, 1);
}

TEST_F(GroupTest, GroupsNamingEachOtherEndTheWalk)
{
    CQWorldNode* a = Node("ringa");
    CQWorldNode* b = Node("ringb");
    CQBehaviourGroup* first = Group(a, {"ringb"}, 1);
    Group(b, {"ringa"}, 1);
    AnsweringTrigger* late = Trigger(Node("late"), true);
    const float point[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_FALSE(first->IsInside(point));
    EXPECT_EQ(late->asked, 0);
}

TEST_F(GroupTest, CreationDataGivesAnEmptyArrayOfItsCapacity)
{
    for (int32_t capacity : {0, 5}) {
        CQBehaviourGroup* group = Attach(Node(nullptr));
        GroupCreationRecord record;
        record.capacity = capacity;
        group->ReadEntityData(&record, 0);
        EXPECT_EQ(group->count, 0);
        EXPECT_EQ(group->lastIndex, -1);
        EXPECT_EQ(group->capacity, capacity);
        EXPECT_EQ(group->members != nullptr, capacity > 0);
        for (int32_t i = 0; i < capacity; ++i) {
            EXPECT_EQ(group->members[i].nameHash, 0u);
            EXPECT_EQ(group->members[i].node, nullptr);
        }
    }
}

TEST_F(GroupTest, CutStreamsInBothEncodingsNeverOverrunTheArray)
{
    for (bool binary : {true, false}) {
        DesignerDataWriter whole(binary);
        whole.Int(3).Int(3).Hash(11).Hash(22).Hash(33);
        const std::vector<uint8_t> bytes = whole.Bytes();
        for (size_t length = 0; length < bytes.size(); ++length) {
            world_.reader = CQDataReader();
            world_.reader.StartStream(bytes.data(), length);
            world_.reader.flags |= CQDataReader::kFlagHashedNames;
            CQBehaviourGroup* group = Attach(Node(nullptr));
            group->ReadData(&world_);
            EXPECT_LE(group->count, group->capacity) << "length " << length;
            group->Notify(&world_, 0);
        }
    }
}

} // namespace
