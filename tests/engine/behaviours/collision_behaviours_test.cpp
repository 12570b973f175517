// The collision-node behaviour: the kind flags it reads, where its node is filed in the
// simulation's tree at the load stages, the grouping of crowded children while its sector is
// bound, copies and release; the collision-event behaviour: its callback and the stock event
// it posts with both nodes.

#include "engine/behaviours/collision_behaviours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "engine/designer/stock_events.h"
#include "engine/objects/simulation_behaviour.h"
#include "engine/registry/data_reader.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "support/collision_tree_recorder.h"
#include "support/designer_data_writer.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::CollisionTreeRecorder;
using test_support::DesignerDataWriter;
using test_support::NodeName;
using test_support::TestWorld;

// What the default init adds to the flags it is given: an owner, initialised, and the box it
// takes from the pool for flags with 0x400 or 0x40.
constexpr uint32_t kOwnedInit = 0x8000 | 0x800 | kCollNodeKindBox;

AABox BoxAlongX(float minX, float maxX)
{
    return {{minX, -1.0f, -1.0f, 1.0f}, {maxX, 1.0f, 1.0f, 1.0f}};
}

bool Same(const collNodeRef& a, const collNodeRef& b)
{
    return a.handle == b.handle && a.block == b.block;
}

class CollisionNodeBehaviourTest : public testing::Test {
protected:
    CollisionNodeBehaviourTest() : fixture_(64) {}
    ~CollisionNodeBehaviourTest() override
    {
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
    }

    CQWorldNode* Node(CQWorldNode* parent = nullptr)
    {
        CQWorldNode* node = nullptr;
        if (parent == nullptr) {
            node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        } else {
            node = AllocWorldNode(0);
            node->Flags() |= kNodeEnabled | kNodeShown;
            sector_->AddNodeUnder(node, parent);
        }
        nodes_.push_back(node);
        return node;
    }
    // A simulation whose collision tree is the recorder's.
    CQBehaviourSimulation* Simulation(CQWorldNode* node)
    {
        auto* simulation = new CQBehaviourSimulation(node);
        simulation->world.collisionTree = tree_.Tree();
        node->AddBehaviour(simulation);
        return simulation;
    }
    CQBehaviourCollisionNode* Read(CQWorldNode* node, const std::vector<int32_t>& values, bool binary = true)
    {
        DesignerDataWriter data(binary);
        for (int32_t v : values)
            data.Int(v);
        bytes_.push_back(data.Bytes());
        world_.reader = CQDataReader();
        world_.reader.StartStream(bytes_.back().data(), bytes_.back().size());
        auto* behaviour = new CQBehaviourCollisionNode(node);
        node->AddBehaviour(behaviour);
        behaviour->ReadData(&world_);
        return behaviour;
    }
    // A collision node behaviour with a box of its own, filed at the top of the tree.
    CQBehaviourCollisionNode* Grouping(int8_t groupSize, const AABox& box)
    {
        CQWorldNode* node = Node();
        Simulation(node);
        CQBehaviourCollisionNode* behaviour = Read(node, {0, 0, 0, 0, 0, 0, groupSize});
        collNodeSetBox(behaviour->collisionNode, &ownBox_);
        ownBox_ = box;
        behaviour->Notify(&world_, 0);
        return behaviour;
    }

    CollisionTreeRecorder tree_;
    BehaviourFixture fixture_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<std::vector<uint8_t>> bytes_;
    AABox ownBox_{};
};

struct FlagCase {
    const char* name;
    std::vector<int32_t> values;
    uint32_t flags;
    int8_t groupSize;
};
void PrintTo(const FlagCase& c, std::ostream* os)
{
    *os << c.name;
}
class CollisionNodeFlags : public CollisionNodeBehaviourTest, public testing::WithParamInterface<FlagCase> {};

TEST_P(CollisionNodeFlags, BuildFromTheSwitches)
{
    const FlagCase& c = GetParam();
    for (bool binary : {true, false}) {
        CQBehaviourCollisionNode* behaviour = Read(Node(), c.values, binary);
        ASSERT_TRUE(collNodeExists(behaviour->collisionNode));
        EXPECT_EQ(collNodeKind(behaviour->collisionNode), c.flags | kOwnedInit) << binary;
        EXPECT_EQ(behaviour->groupSize, c.groupSize);
        EXPECT_EQ(behaviour->collisionNode.block->owner[collHandleSlot(behaviour->collisionNode.handle)], behaviour);
        EXPECT_NE(behaviour->flags & kCallbackSectorBound, 0) << "asks for the sector-bound calls";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, CollisionNodeFlags,
    testing::Values(FlagCase{"AllOff", {0, 0, 0, 0, 0, 0, 0}, 0x440, 0},
                    FlagCase{"FirstAddsOne", {1, 0, 0, 0, 0, 0, 3}, 0x441, 3},
                    FlagCase{"SecondAddsNothingMore", {0, 5, 0, 0, 0, 0, 0}, 0x440, 0},
                    FlagCase{"ThirdToSixth", {0, 0, 1, 1, 1, 1, 0}, 0x440 | 0x4 | 0x80 | 0x100 | 0x200, 0},
                    FlagCase{"AllOn", {2, 2, 2, 2, 2, 2, 12}, 0x7c5, 12}),
    [](const testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

TEST_F(CollisionNodeBehaviourTest, CreationRecordGivesFlagsAndGroupSize)
{
    CQWorldNode* node = Node();
    auto* behaviour = new CQBehaviourCollisionNode(node);
    node->AddBehaviour(behaviour);
    CollisionNodeCreationRecord record;
    record.collisionFlags = 0x481;
    record.groupSizeWord = 0x1205;
    behaviour->ReadEntityData(&record, 0);
    ASSERT_TRUE(collNodeExists(behaviour->collisionNode));
    EXPECT_EQ(collNodeKind(behaviour->collisionNode), 0x481u | kOwnedInit);
    EXPECT_EQ(behaviour->groupSize, 5) << "the low byte only";
}

TEST_F(CollisionNodeBehaviourTest, StageZeroFilesAtTheTopOfTheNodesSimulation)
{
    CQWorldNode* top = Node();
    Simulation(top);
    CQWorldNode* child = Node(top);
    CQBehaviourCollisionNode* behaviour = Read(child, {0, 0, 0, 0, 0, 0, 0});
    behaviour->Notify(&world_, 0);
    EXPECT_EQ(CollisionTreeRecorder::TreeOf(behaviour->collisionNode), tree_.Tree());
    EXPECT_FALSE(collNodeExists(CollisionTreeRecorder::ParentOf(behaviour->collisionNode)));
    // Stage 1: the simulation on the way up keeps it at the top.
    tree_.log.clear();
    behaviour->Notify(&world_, 1);
    EXPECT_TRUE(tree_.log.empty());
    EXPECT_FALSE(collNodeExists(CollisionTreeRecorder::ParentOf(behaviour->collisionNode)));
}

TEST_F(CollisionNodeBehaviourTest, StageOneMovesUnderTheNearestCollisionNodeBeforeAnySimulation)
{
    CQWorldNode* top = Node();
    Simulation(top);
    CQWorldNode* middle = Node(top);
    CQBehaviourCollisionNode* outer = Read(middle, {0, 0, 0, 0, 0, 0, 0});
    CQWorldNode* between = Node(middle);
    CQWorldNode* leaf = Node(between);
    CQBehaviourCollisionNode* inner = Read(leaf, {0, 0, 0, 0, 0, 0, 0});
    outer->Notify(&world_, 0);
    inner->Notify(&world_, 0);
    tree_.log.clear();
    inner->Notify(&world_, 1);
    EXPECT_TRUE(Same(CollisionTreeRecorder::ParentOf(inner->collisionNode), outer->collisionNode));
    // Its pooled box counts as a shape: refitted as a node.
    const std::vector<std::string> expected = {
        "update " + NodeName(inner->collisionNode) + " " + NodeName(outer->collisionNode),
        "refit " + NodeName(inner->collisionNode) + " 7"};
    EXPECT_EQ(tree_.log, expected);
}

TEST_F(CollisionNodeBehaviourTest, StageOneWithoutAncestorsGoesUnderTheSectorsNode)
{
    // The first sector holds the simulation; a third sector with a simulation object gets a
    // node of that simulation's tree.
    CQWorldNode* top = Node();
    Simulation(top);
    world_.MakeSector("Second", 8);
    CQSector* third = world_.MakeSector("Third", 9);
    CQWorldNode* holder = AddTopLevelNode(third, kNodeEnabled | kNodeShown);
    nodes_.push_back(holder);
    holder->AddBehaviour(new SimulationObjectBase(holder));
    third->CreateCollisionNode(&world_);
    ASSERT_NE(third->CollisionNode(), -1);

    CQWorldNode* loose = AddTopLevelNode(third, kNodeEnabled | kNodeShown);
    nodes_.push_back(loose);
    CQBehaviourCollisionNode* behaviour = Read(loose, {0, 0, 0, 0, 0, 0, 0});
    behaviour->Notify(&world_, 0);
    EXPECT_EQ(CollisionTreeRecorder::TreeOf(behaviour->collisionNode), tree_.Tree()) << "the first sector's";
    behaviour->Notify(&world_, 1);
    EXPECT_EQ(CollisionTreeRecorder::ParentOf(behaviour->collisionNode).handle, uint32_t(third->CollisionNode()));
    third->ReleaseCollisionNode();
}

TEST_F(CollisionNodeBehaviourTest, RemovedFromTheWorldLeavesTheTreeAndReleaseGivesTheNodeBack)
{
    CQWorldNode* top = Node();
    Simulation(top);
    const int before = CollisionTreeRecorder::LiveNodes();
    CQBehaviourCollisionNode* behaviour = Read(Node(top), {0, 0, 0, 0, 0, 0, 0});
    behaviour->Notify(&world_, 0);
    EXPECT_EQ(CollisionTreeRecorder::LiveNodes(), before + 1);
    behaviour->OnRemoveFromWorld(&world_);
    EXPECT_EQ(CollisionTreeRecorder::TreeOf(behaviour->collisionNode), nullptr);
    behaviour->OnAddToWorld(&world_);
    EXPECT_EQ(CollisionTreeRecorder::TreeOf(behaviour->collisionNode), tree_.Tree());
    behaviour->node->Behaviours().Remove(behaviour);
    delete behaviour;
    EXPECT_EQ(CollisionTreeRecorder::LiveNodes(), before);
}

struct GroupCase {
    const char* name;
    int children;
    int8_t groupSize;
    std::vector<int> groups;  // sizes of the groups in order along x; empty: none
};
void PrintTo(const GroupCase& c, std::ostream* os)
{
    *os << c.name;
}
class CollisionNodeGroups : public CollisionNodeBehaviourTest, public testing::WithParamInterface<GroupCase> {};

TEST_P(CollisionNodeGroups, SplitChildrenIntoRunsAlongTheLongAxis)
{
    const GroupCase& c = GetParam();
    CQBehaviourCollisionNode* parent = Grouping(c.groupSize, BoxAlongX(0.0f, 1000.0f));
    // Unit boxes along x in a scrambled order, and one too wide to group.
    std::vector<collNodeRef> children;
    for (int i = 0; i < c.children; ++i) {
        const float x = float((i * 7) % c.children) * 10.0f;
        children.push_back(tree_.MakeNode(BoxAlongX(x, x + 1.0f), parent->collisionNode));
    }
    const collNodeRef wide = tree_.MakeNode(BoxAlongX(0.0f, 900.0f), parent->collisionNode);
    const int live = CollisionTreeRecorder::LiveNodes();

    parent->OnSectorBound();

    EXPECT_EQ(parent->groupCount, int32_t(c.groups.size()));
    EXPECT_EQ(CollisionTreeRecorder::LiveNodes(), live + int(c.groups.size())) << "unused spares are released";
    EXPECT_TRUE(Same(CollisionTreeRecorder::ParentOf(wide), parent->collisionNode));
    if (c.groups.empty()) {
        for (const collNodeRef& child : children)
            EXPECT_TRUE(Same(CollisionTreeRecorder::ParentOf(child), parent->collisionNode));
        return;
    }
    // Each group holds the next run of children in x order.
    std::vector<float> xs;
    int first = 0;
    for (size_t g = 0; g < c.groups.size(); ++g) {
        const collNodeRef group = parent->groupNodes[g];
        EXPECT_EQ(collNodeKind(group) & kCollisionGroupNodeFlags, kCollisionGroupNodeFlags);
        EXPECT_TRUE(Same(CollisionTreeRecorder::ParentOf(group), parent->collisionNode));
        std::vector<float> held;
        for (const collNodeRef& child : CollisionTreeRecorder::Children(group))
            held.push_back(collNodeGetBox(child)->min.x);
        std::sort(held.begin(), held.end());
        ASSERT_EQ(int(held.size()), c.groups[g]) << "group " << g;
        for (int k = 0; k < c.groups[g]; ++k)
            EXPECT_EQ(held[size_t(k)], float(first + k) * 10.0f) << "group " << g;
        first += c.groups[g];
    }

    parent->OnSectorUnbound();
    EXPECT_EQ(parent->groupCount, 0);
    EXPECT_EQ(parent->groupNodes, nullptr);
    EXPECT_EQ(CollisionTreeRecorder::LiveNodes(), live);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, CollisionNodeGroups,
    testing::Values(GroupCase{"TenByFourMakesFour", 10, 4, {2, 3, 2, 3}}, GroupCase{"SizeZeroNever", 10, 0, {}},
                    GroupCase{"SizeOneNever", 10, 1, {}}, GroupCase{"NotAboveSize", 4, 4, {}},
                    GroupCase{"FiveByFour", 5, 4, {2, 3}}, GroupCase{"ThreeIsTooFew", 3, 2, {}},
                    GroupCase{"NineByTwo", 9, 2, {4, 5}}, GroupCase{"TwentyByThree", 20, 3, {6, 7, 7}},
                    GroupCase{"SixteenByFour", 16, 4, {4, 4, 4, 4}}),
    [](const testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

TEST_F(CollisionNodeBehaviourTest, CopyHasItsOwnNodeAndBoxButNoGroupsUntilBound)
{
    CQBehaviourCollisionNode* source = Grouping(4, BoxAlongX(0.0f, 1000.0f));
    for (int i = 0; i < 10; ++i)
        tree_.MakeNode(BoxAlongX(float(i) * 10.0f, float(i) * 10.0f + 1.0f), source->collisionNode);
    source->OnSectorBound();
    ASSERT_EQ(source->groupCount, 4);
    const uint32_t sourceFlags = collNodeKind(source->collisionNode);

    CQWorldNode* target = Node();
    auto* copy = new CQBehaviourCollisionNode(target);
    target->AddBehaviour(copy);
    source->CopyTo(copy, sector_, target, nullptr);
    ASSERT_TRUE(collNodeExists(copy->collisionNode));
    EXPECT_FALSE(Same(copy->collisionNode, source->collisionNode));
    EXPECT_EQ(collNodeKind(source->collisionNode), sourceFlags | kCollNodeKindPooledBox);
    const CollAABox* copied = collNodeGetBox(copy->collisionNode);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, &ownBox_);
    EXPECT_EQ(copied->max.x, 1000.0f);
    EXPECT_EQ(copy->groupCount, 0);
    EXPECT_EQ(copy->groupNodes, nullptr);
    EXPECT_EQ(copy->groupSize, 0) << "not copied";
    EXPECT_EQ(CollisionTreeRecorder::TreeOf(copy->collisionNode), nullptr);
}

// A designer instance whose properties are the values the test gives it.
class PropertyInstance : public CQEntityClass {
public:
    explicit PropertyInstance(uint32_t classHash)
    {
        typeHash = classHash;
        flags |= kFlagMemoryNotOwned;
    }
    int GetProperty(uint32_t index, PropertyRef* out) override
    {
        if (index >= properties.size())
            return 0;
        *out = PropertyRef::Init();
        out->address = properties[index].second;
        out->type.typeHash = properties[index].first;
        return 1;
    }
    std::vector<std::pair<uint32_t, void*>> properties;
};

class RecordingSink : public StockEventSink {
public:
    void Receive(const StockEventMessage& message, int) override
    {
        received.push_back(message.record);
        nodes.push_back(message.node);
        others.push_back(message.secondValue);
    }
    std::vector<CQEntityClass*> received;
    std::vector<CQWorldNode*> nodes;
    std::vector<uintptr_t> others;
};

class ContactObject : public SimulationObjectBase {
public:
    using SimulationObjectBase::SimulationObjectBase;
    void SetContactCallback(SimulationContactCallback callback, void* context) override
    {
        installed = callback;
        installedContext = context;
    }
    SimulationContactCallback installed = nullptr;
    void* installedContext = nullptr;
};

class CollisionEventTest : public CollisionNodeBehaviourTest {
protected:
    CollisionEventTest() { saved_ = SetStockEventSink(&sink_); }
    ~CollisionEventTest() override { SetStockEventSink(saved_); }

    RecordingSink sink_;
    StockEventSink* saved_ = nullptr;
    PropertyInstance generator_{HashName("ec_stock_collision_event_generator")};
    PropertyInstance event_{HashName("event_stock_Collision")};
    EntityClassValue held_{};
    NodeValue first_{};
    NodeValue second_{};
};

TEST_F(CollisionEventTest, PostsTheGeneratorsEventWithBothNodes)
{
    CQWorldNode* node = Node();
    CQWorldNode* other = Node();
    node->NameHashField() = 0xAAAA;
    other->NameHashField() = 0xBBBB;
    auto* object = new ContactObject(node);
    node->SimulationObject() = object;
    auto* behaviour = new korvex::engine::BehaviourCollisionEvent(node);
    node->AddBehaviour(behaviour);
    behaviour->OnPhysicsCreated();
    ASSERT_EQ(object->installed, &korvex::engine::BehaviourCollisionEvent::OnCollision);

    // No generator on the node: nothing is posted.
    EXPECT_EQ(object->installed(object->installedContext, node, other), 1);
    EXPECT_TRUE(sink_.received.empty());

    event_.properties = {{kTypeNode, &first_}, {kTypeNode, &second_}};
    held_.instance = &event_;
    generator_.properties = {{kTypeEntityClass, &held_}};
    auto* carrier = new CQBehaviour(node, kBehaviourKindUser);
    node->AddBehaviour(carrier);
    carrier->SetEntityInstance(&generator_);

    EXPECT_EQ(object->installed(object->installedContext, node, other), 1);
    EXPECT_EQ(sink_.received.size(), 1u);
    if (sink_.received.size() == 1u) {
        EXPECT_EQ(sink_.received[0], &event_);
        EXPECT_EQ(sink_.nodes[0], node);
        EXPECT_EQ(sink_.others[0], reinterpret_cast<uintptr_t>(other));
    }
    EXPECT_EQ(first_.handle, node);
    EXPECT_EQ(first_.nameHash, 0xAAAAu);
    EXPECT_EQ(second_.handle, other);
    EXPECT_EQ(second_.nameHash, 0xBBBBu);

    // An event of another class is not posted.
    PropertyInstance wrong(HashName("event_stock_World_Deleted"));
    held_.instance = &wrong;
    EXPECT_EQ(object->installed(object->installedContext, node, other), 1);
    EXPECT_EQ(sink_.received.size(), 1u);
    held_.instance = nullptr;
    EXPECT_EQ(object->installed(object->installedContext, node, other), 1);
    EXPECT_EQ(sink_.received.size(), 1u);

    carrier->SetEntityInstance(nullptr);
    node->SimulationObject() = nullptr;
    delete object;
}

} // namespace
