// Sector frame passes: which behaviours each pass calls and in which order, dormancy, the
// update batches, the simulation steps, the render tables and the segment test.

#include "engine/behaviours/behaviour_condition.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::BehaviourLog;
using test_support::LoggingBehaviour;
using test_support::TestWorld;

// A logging behaviour that can act while it is updated.
class ActingBehaviour : public LoggingBehaviour {
public:
    ActingBehaviour(const char* label) : LoggingBehaviour(nullptr, kBehaviourKindUser, label) {}
    void OnSectorUpdate() override
    {
        LoggingBehaviour::OnSectorUpdate();
        if (onUpdate)
            onUpdate();
    }
    std::function<void()> onUpdate;
};

class StepLog : public SimulationObjectBase {
public:
    StepLog(std::string label) : SimulationObjectBase(nullptr), name(std::move(label)) {}
    void Step() override { BehaviourLog().push_back(name + ":Step"); }
    void SyncTransformsOnce() override { BehaviourLog().push_back(name + ":Sync"); }
    void SetCollisionSuspended(bool suspended) override
    {
        BehaviourLog().push_back(name + (suspended ? ":Suspend" : ":Resume"));
    }
    std::string name;
};

// A simulation world holding one wall across the x axis at `wall`.
class WallSimulation : public BehaviourSimulationBase {
public:
    WallSimulation(std::string label, float at) : BehaviourSimulationBase(nullptr), name(std::move(label)), wall(at) {}
    void Step() override { BehaviourLog().push_back(name + ":Step"); }
    int RayTest(const Vector3& start, const Vector3& segment, SimQueryParams* query, SimRayCallback*, void*) override
    {
        EXPECT_TRUE(query->ignore & kSimQueryExcluded) << "the ignored node's collision is ignored by its bit";
        const float end = start.x + segment.x;
        if (segment.x <= 0.0f || wall < start.x || wall > end)
            return 0;
        if (query->contacts != nullptr)
            query->contacts[0].fraction = (wall - start.x) / segment.x;
        return 1;
    }
    int32_t AddSectorCollisionNode(CQSector*) override { return ++made; }
    void RemoveSectorCollisionNode(int32_t handle) override { removed.push_back(handle); }
    std::string name;
    float wall;
    int made = 0;
    std::vector<int32_t> removed;
};

class TestCondition : public CQBehaviourCondition {
public:
    TestCondition(std::string label, int32_t key, int16_t order)
        : CQBehaviourCondition(nullptr), name(std::move(label))
    {
        passKey = key;
        priority = order;
    }
    int32_t UpdateCondition() override
    {
        BehaviourLog().push_back(name + ":UpdateCondition");
        return 0;
    }
    std::string name;
};

class SectorPassTest : public testing::Test {
protected:
    SectorPassTest() : fixture_(128) {}

    // An enabled node at the top level with one logging behaviour asking for the requests.
    template <typename B = LoggingBehaviour>
    CQWorldNode* NodeWith(B* behaviour, uint32_t requests, uint32_t nodeFlags = kNodeEnabled)
    {
        CQWorldNode* node = AddTopLevelNode(sector_, nodeFlags);
        node->AddBehaviour(behaviour);
        if (requests != 0)
            behaviour->SetCallbackFlags(requests, requests, 1, 0, 1);
        return node;
    }

    BehaviourFixture fixture_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
};

struct NodeStateCase {
    const char* name;
    bool enabled;
    bool dormant;
    bool shown;
    bool updateBit;
    uint32_t extraFlags;
    std::vector<std::string> update;     // what UpdateNodes calls
    std::vector<std::string> refresh;    // what RefreshNodes calls
    std::vector<std::string> transform;  // what UpdateTransforms calls
};

void PrintTo(const NodeStateCase& c, std::ostream* os) { *os << c.name; }

class SectorPassCalls : public SectorPassTest, public testing::WithParamInterface<NodeStateCase> {};

TEST_P(SectorPassCalls, EachPassCallsTheBehavioursItShould)
{
    const NodeStateCase& c = GetParam();
    auto* first = new LoggingBehaviour(nullptr, kBehaviourKindUser, "a");
    auto* second = new LoggingBehaviour(nullptr, kBehaviourKindUser, "b");
    uint32_t flags = c.extraFlags | (c.enabled ? kNodeEnabled : 0) | (c.dormant ? kNodeDormant : 0) |
                     (c.shown ? kNodeShown : 0);
    CQWorldNode* node = AddTopLevelNode(sector_, flags);
    node->AddBehaviour(first);
    node->AddBehaviour(second);
    const uint32_t requests = (c.updateBit ? 0x1u : 0u) | 0x2u | kNodeStateTransformChanged;
    first->SetCallbackFlags(requests, requests, 1, 0, 1);
    second->SetCallbackFlags(requests, requests, 1, 0, 1);
    auto* moving = new MovingTransform(0);
    moving->positionA = {1.0f, 0.0f, 0.0f, 0.0f};
    auto* base = new Transform(0);
    node->TransformField() = moving;
    node->BaseTransform() = base;
    sector_->Refresh();
    // A node that lost its bit during a walk still sits in an updating list until filed.
    if (!c.updateBit) {
        node->SetFlags(0x1, 0x1, 0, 1);
        sector_->Refresh();
        node->StateFlags() &= ~0x1u;
    }

    BehaviourLog().clear();
    sector_->UpdateNodes();
    EXPECT_EQ(BehaviourLog(), c.update);
    EXPECT_EQ(sector_->phase, kWorldPhaseSectorUpdateBegin);

    BehaviourLog().clear();
    sector_->RefreshNodes();
    EXPECT_EQ(BehaviourLog(), c.refresh);
    EXPECT_EQ(sector_->phase, kWorldPhaseLateSectorUpdate);

    BehaviourLog().clear();
    sector_->UpdateTransforms();
    EXPECT_EQ(BehaviourLog(), c.transform);
    EXPECT_EQ(sector_->phase, kWorldPhasePostSectorUpdate);
    node->Release();
}

const std::vector<std::string> kRefreshBoth = {"a:OnSectorRefresh", "b:OnSectorRefresh"};
const std::vector<std::string> kCopyBoth = {"a:OnTransformChanged", "b:OnTransformChanged"};

INSTANTIATE_TEST_SUITE_P(
    States, SectorPassCalls,
    testing::Values(
        NodeStateCase{"AwakeUpdating", true, false, true, true, 0,
                      {"a:OnSectorUpdate", "b:OnSectorUpdate"}, kRefreshBoth, kCopyBoth},
        NodeStateCase{"DormantWakesThenUpdates", true, true, true, true, 0,
                      {"a:SetDormant 0", "b:SetDormant 0", "a:OnSectorUpdate", "b:OnSectorUpdate"}, kRefreshBoth,
                      kCopyBoth},
        NodeStateCase{"UpdateBitLostSleeps", true, false, true, false, 0, {"a:SetDormant 1", "b:SetDormant 1"},
                      kRefreshBoth, kCopyBoth},
        NodeStateCase{"UpdateBitLostAndAsleepStaysQuiet", true, true, true, false, 0, {}, kRefreshBoth, kCopyBoth},
        NodeStateCase{"DisabledIsNotWalked", false, false, true, true, 0, {}, {}, {}},
        NodeStateCase{"HiddenCulledSleeps", true, false, false, true, kNodeCullUnlessShownVisible,
                      {"a:SetDormant 1", "b:SetDormant 1"}, {}, kCopyBoth},
        NodeStateCase{"OutsideCurrentSectorSleeps", true, false, true, true, kNodeCullOutsideCurrentSector,
                      {"a:SetDormant 1", "b:SetDormant 1"}, {}, kCopyBoth},
        NodeStateCase{"StaticNodeIsNotCopied", true, false, true, true, kNodeStatic,
                      {"a:OnSectorUpdate", "b:OnSectorUpdate"}, kRefreshBoth, {}}),
    [](const testing::TestParamInfo<NodeStateCase>& info) { return std::string(info.param.name); });

TEST_F(SectorPassTest, TheHundredAndFirstUpdatingNodeRunsInASecondBatch)
{
    std::vector<CQWorldNode*> nodes;
    std::vector<ActingBehaviour*> behaviours;
    for (int i = 0; i < kSectorUpdateBatch + 1; ++i) {
        auto* b = new ActingBehaviour(("n" + std::to_string(i)).c_str());
        nodes.push_back(NodeWith(b, 0x1));
        behaviours.push_back(b);
    }
    sector_->Refresh();
    // The walk's order, from a first pass.
    BehaviourLog().clear();
    sector_->UpdateNodes();
    std::vector<std::string> order = BehaviourLog();
    ASSERT_EQ(order.size(), size_t(kSectorUpdateBatch + 1));
    auto walked = [&](size_t i) {
        const std::string name = order[i].substr(1, order[i].find(':') - 1);
        return size_t(std::stoi(name));
    };
    // The first node walked takes the bit from the last node of each batch: the 100th was
    // already taken into the first batch and still runs; the 101st is met afterwards.
    CQWorldNode* hundredth = nodes[walked(kSectorUpdateBatch - 1)];
    CQWorldNode* hundredAndFirst = nodes[walked(kSectorUpdateBatch)];
    behaviours[walked(0)]->onUpdate = [&] {
        hundredth->StateFlags() &= ~0x1u;
        hundredAndFirst->StateFlags() &= ~0x1u;
    };
    BehaviourLog().clear();
    sector_->UpdateNodes();
    std::vector<std::string> expected(order.begin(), order.begin() + kSectorUpdateBatch);
    expected.push_back("n" + std::to_string(walked(kSectorUpdateBatch)) + ":SetDormant 1");
    EXPECT_EQ(BehaviourLog(), expected);
    EXPECT_TRUE(hundredAndFirst->Flags() & kNodeDormant);
    EXPECT_FALSE(hundredth->Flags() & kNodeDormant);
    for (CQWorldNode* node : nodes)
        node->Release();
}

TEST_F(SectorPassTest, ANodePutToSleepWakesInTheFirstPassThatFindsItsBitAgain)
{
    auto* b = new LoggingBehaviour(nullptr, kBehaviourKindUser, "b");
    CQWorldNode* node = NodeWith(b, 0x1);
    sector_->Refresh();
    {
        SectorIterationScope scope(sector_);
        node->StateFlags() &= ~0x1u;  // cleared during a walk: filing waits
        sector_->UpdateNodes();
    }
    EXPECT_TRUE(node->Flags() & kNodeDormant);
    node->SetFlags(0x1, 0x1, 0, 1);
    sector_->Refresh();
    BehaviourLog().clear();
    sector_->UpdateNodes();
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"b:SetDormant 0", "b:OnSectorUpdate"}));
    EXPECT_FALSE(node->Flags() & kNodeDormant);
    node->Release();
}

TEST_F(SectorPassTest, SectorDormancySleepsAtOnceButWakesNodeByNode)
{
    auto* b = new LoggingBehaviour(nullptr, kBehaviourKindUser, "b");
    CQWorldNode* node = NodeWith(b, 0x1);
    sector_->Refresh();
    BehaviourLog().clear();
    sector_->SetDormant(1);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"b:SetDormant 1"}));
    EXPECT_TRUE(sector_->sectorFlags & kSectorDormant);
    sector_->SetDormant(1);
    EXPECT_EQ(BehaviourLog().size(), 1u) << "a sleeping node is not told again";
    BehaviourLog().clear();
    sector_->SetDormant(0);
    EXPECT_TRUE(BehaviourLog().empty());
    EXPECT_FALSE(sector_->sectorFlags & kSectorDormant);
    EXPECT_TRUE(node->Flags() & kNodeDormant);
    sector_->UpdateNodes();
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"b:SetDormant 0", "b:OnSectorUpdate"}));
    node->Release();
}

TEST_F(SectorPassTest, ConditionsOfThePassKeyRunInPriorityOrderWhenEnabled)
{
    auto* low = new TestCondition("low", 1, 1);
    auto* high = new TestCondition("high", 1, 9);
    auto* other = new TestCondition("otherKey", 0, 5);
    auto* off = new TestCondition("switchedOff", 1, 7);
    off->enabled = 0;
    CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled);
    for (CQBehaviour* c : std::vector<CQBehaviour*>{low, high, other, off})
        node->AddBehaviour(c);
    sector_->SortConditions();
    BehaviourLog().clear();
    sector_->UpdateConditions(1);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"high:UpdateCondition", "low:UpdateCondition"}));
    EXPECT_EQ(sector_->phase, kWorldPhaseNodeUpdate);
    BehaviourLog().clear();
    sector_->UpdateConditions(0);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"otherKey:UpdateCondition"}));
    node->Release();
}

TEST_F(SectorPassTest, SimulationObjectStepsStopAtTheFirstDisabledNodeAndSimulationsDoNot)
{
    CQWorldNode* a = NodeWith(new StepLog("a"), 0);
    CQWorldNode* b = NodeWith(new StepLog("b"), 0);
    CQWorldNode* c = NodeWith(new StepLog("c"), 0);
    CQWorldNode* s1 = NodeWith(new WallSimulation("s1", 1.0f), 0);
    CQWorldNode* s2 = NodeWith(new WallSimulation("s2", 1.0f), 0);
    ASSERT_EQ(sector_->KindCount(kBehaviourKindSimulationObject), 3u);
    // b is switched off without being filed again: c, still enabled, now follows a disabled node.
    b->Flags() &= ~kNodeEnabled;
    s1->Flags() &= ~kNodeEnabled;
    std::vector<std::string> order;
    for (uint32_t i = 0; i < 3; ++i)
        order.push_back(static_cast<StepLog*>(sector_->KindAt(kBehaviourKindSimulationObject, i))->name);
    BehaviourLog().clear();
    sector_->StepSimulationObjects();
    sector_->SyncSimulationObjects();
    std::vector<std::string> expected;
    for (const char* pass : {":Step", ":Sync"})
        for (const std::string& name : order) {
            if (name == "b")
                break;
            expected.push_back(name + pass);
        }
    EXPECT_EQ(BehaviourLog(), expected);
    BehaviourLog().clear();
    s1->Flags() |= kNodeEnabled;
    s1->Flags() &= ~kNodeEnabled;  // still disabled: the update test skips it, the walk goes on
    sector_->StepSimulations();
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"s2:Step"}));
    for (CQWorldNode* n : {a, b, c, s1, s2})
        n->Release();
}

struct SegmentCase {
    const char* name;
    std::vector<float> walls;  // one simulation world per wall, in array order
    int expectedResult;
    float expectedFraction;
};

void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.name; }

// The caller's own ignore word, which the sector's exclusion bit joins only for the call.
constexpr uint32_t kQueryOwnIgnore = 0x40000;

class SectorSegment : public SectorPassTest, public testing::WithParamInterface<SegmentCase> {};

TEST_P(SectorSegment, ClosestHitIsTheNearestOverAllSimulationWorlds)
{
    const SegmentCase& c = GetParam();
    std::vector<CQWorldNode*> nodes;
    for (size_t i = 0; i < c.walls.size(); ++i)
        nodes.push_back(NodeWith(new WallSimulation("w" + std::to_string(i), c.walls[i]), 0));
    CQWorldNode* ignored = NodeWith(new StepLog("me"), 0);
    ignored->SimulationObject() = ignored->GetBehaviour(kBehaviourKindSimulationObject);
    CollContact hit{};
    hit.fraction = -1.0f;
    SimQueryParams query;
    simInitQueryParams(&query);
    query.flags = kSimQueryNearest;
    query.ignore = kQueryOwnIgnore;
    query.contacts = &hit;
    BehaviourLog().clear();
    const int result = sector_->CollideSegment({0.0f, 0.0f, 0.0f, 1.0f}, {10.0f, 0.0f, 0.0f, 0.0f}, &query, nullptr,
                                               nullptr, ignored);
    EXPECT_EQ(result, c.expectedResult);
    if (c.expectedResult != 0) {
        EXPECT_NEAR(hit.fraction, c.expectedFraction, 1e-6f);
    }
    EXPECT_EQ(query.flags, kSimQueryNearest);
    EXPECT_EQ(query.ignore, kQueryOwnIgnore) << "the query's ignore word is put back";
    if (!c.walls.empty()) {
        EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"me:Suspend", "me:Resume"}));
    }
    ignored->SimulationObject() = nullptr;
    ignored->Release();
    for (CQWorldNode* n : nodes)
        n->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, SectorSegment,
    testing::Values(SegmentCase{"NoSimulation", {}, 0, 0.0f}, SegmentCase{"OneWorldHit", {6.0f}, 1, 0.6f},
                    SegmentCase{"FarFirstThenNear", {8.0f, 4.0f}, 1, 0.4f},
                    SegmentCase{"NearFirstThenFar", {4.0f, 8.0f}, 1, 0.4f},
                    SegmentCase{"BothMiss", {12.0f, 20.0f}, 0, 0.0f}),
    [](const testing::TestParamInfo<SegmentCase>& info) { return std::string(info.param.name); });

struct CollisionNodeCase {
    const char* name;
    int sectors;
    bool firstHasSimulation;
    bool ownSimulation;
    bool made;
};

void PrintTo(const CollisionNodeCase& c, std::ostream* os) { *os << c.name; }

class SectorCollisionNode : public SectorPassTest, public testing::WithParamInterface<CollisionNodeCase> {};

TEST_P(SectorCollisionNode, OnlyWorldsOfMoreThanTwoSectorsGetOne)
{
    const CollisionNodeCase& c = GetParam();
    std::vector<CQSector*> sectors = {sector_};
    for (int i = 1; i < c.sectors; ++i)
        sectors.push_back(world_.MakeSector(("S" + std::to_string(i)).c_str(), 7 + i));
    std::vector<CQWorldNode*> nodes;
    auto* tree = new WallSimulation("tree", 0.0f);
    if (c.firstHasSimulation)
        nodes.push_back(NodeWith(tree, 0));
    else
        delete tree;
    CQSector* last = sectors.back();
    CQWorldNode* object = AddTopLevelNode(last, kNodeEnabled);
    object->AddBehaviour(new StepLog("object"));
    nodes.push_back(object);
    if (c.ownSimulation) {
        CQWorldNode* own = AddTopLevelNode(last, kNodeEnabled);
        own->AddBehaviour(new WallSimulation("own", 0.0f));
        nodes.push_back(own);
    }
    last->CreateCollisionNode(&world_);
    EXPECT_EQ(last->CollisionNode() != -1, c.made);
    if (c.made) {
        const int32_t handle = last->CollisionNode();
        last->ReleaseCollisionNode();
        EXPECT_EQ(tree->removed, (std::vector<int32_t>{handle}));
        EXPECT_EQ(last->CollisionNode(), -1);
    }
    for (CQWorldNode* n : nodes)
        n->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, SectorCollisionNode,
    testing::Values(CollisionNodeCase{"TwoSectors", 2, true, false, false},
                    CollisionNodeCase{"ThreeSectors", 3, true, false, true},
                    CollisionNodeCase{"FirstWithoutSimulation", 3, false, false, false},
                    CollisionNodeCase{"SectorWithItsOwnSimulation", 3, true, true, false}),
    [](const testing::TestParamInfo<CollisionNodeCase>& info) { return std::string(info.param.name); });

class RenderTableTest : public SectorPassTest {
protected:
    // The names of a table's nodes from its last entry to its first.
    static std::vector<std::string> NamesFromLast(const SectorRenderTable& table)
    {
        std::vector<std::string> names;
        for (int i = table.count - 1; i >= 0; --i)
            if (table.entries[i] != nullptr)
                names.push_back(static_cast<LoggingBehaviour*>(table.entries[i]->GetBehaviourAt(0))->name);
        return names;
    }
    // What drawing the tables should call: every entry of table t from the last, stage t.
    static std::vector<std::string> DrawsFromLast(const SectorRenderTable* tables)
    {
        std::vector<std::string> calls;
        for (int t = 0; t < kSectorRenderTables; ++t)
            for (const std::string& name : NamesFromLast(tables[t]))
                calls.push_back(name + ":DrawStage" + std::to_string(t));
        return calls;
    }

    // A node in the tables whose bits it has: its first behaviour is of a table kind.
    CQWorldNode* TableNode(const char* name, uint32_t stageBits)
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown, 1);
        auto* b = new LoggingBehaviour(nullptr, kBehaviourKindTrigger, name);
        node->AddBehaviour(b);
        node->GetOrCreateRenderInfo()->passMask = 0x3;
        node->StateFlags() |= stageBits | kNodeStateVisible;
        b->SetCallbackFlags(stageBits, stageBits, 1, 0, 1);
        return node;
    }
};

TEST_F(RenderTableTest, TablesHoldTheirNodesPlusSpareSlotsAndDrawFromTheLast)
{
    sector_->spareRenderSlots = 1;
    CQWorldNode* first = TableNode("first", 0x8);
    CQWorldNode* both = TableNode("both", 0x4 | 0x8);
    CQWorldNode* mainOnly = TableNode("mainOnly", 0x8);
    mainOnly->RenderItem()->passMask = 1;
    sector_->BuildRenderTables();
    const SectorRenderTable* tables = sector_->RenderTables();
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(tables[0].count, 2);
    EXPECT_EQ(tables[1].count, 3);
    EXPECT_EQ(tables[2].count, 1) << "an empty table keeps its spare slot";
    EXPECT_EQ(tables[1].entries[2], nullptr);

    EXPECT_EQ(NamesFromLast(tables[0]), (std::vector<std::string>{"both"}));
    std::vector<std::string> inTable1 = NamesFromLast(tables[1]);
    std::sort(inTable1.begin(), inTable1.end());
    EXPECT_EQ(inTable1, (std::vector<std::string>{"both", "first"}));

    BehaviourLog().clear();
    sector_->DrawRenderTables(nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(BehaviourLog(), DrawsFromLast(tables));

    CQWorldNode* late = TableNode("late", 0x8);
    sector_->AddToRenderTables(late);
    EXPECT_EQ(tables[1].entries[2]->Handle(), late->Handle());
    CQWorldNode* tooLate = TableNode("tooLate", 0x8);
    sector_->AddToRenderTables(tooLate);
    for (int i = 0; i < tables[1].count; ++i)
        EXPECT_NE(tables[1].entries[i]->Handle(), tooLate->Handle()) << "a full table ignores late nodes";

    sector_->RemoveFromRenderTables(first);
    inTable1 = NamesFromLast(tables[1]);
    std::sort(inTable1.begin(), inTable1.end());
    EXPECT_EQ(inTable1, (std::vector<std::string>{"both", "late"}));
    EXPECT_EQ(NamesFromLast(tables[1]).front(), "late") << "the late node took the last slot";
    BehaviourLog().clear();
    sector_->DrawRenderTables(nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(BehaviourLog(), DrawsFromLast(tables));
    for (CQWorldNode* n : {first, both, mainOnly, late, tooLate})
        n->Release();
    EXPECT_EQ(tables[1].entries[2], nullptr) << "a released node leaves the tables";
}

TEST_F(RenderTableTest, TheFilterDecidesWhichNodesDrawButNotWhichSubmit)
{
    CQWorldNode* kept = TableNode("kept", 0x8);
    CQWorldNode* dropped = TableNode("dropped", 0x8);
    for (CQWorldNode* node : {kept, dropped})
        node->GetBehaviourAt(0)->SetCallbackFlags(0x800, 0x800, 1, 0, 1);
    sector_->BuildRenderTables();
    CQNodeHandle keptHandle = kept->Handle();
    BehaviourLog().clear();
    sector_->DrawRenderTables(
        nullptr, 0,
        [](CQWorldNode* node, void* data) { return node->Handle() == *static_cast<CQNodeHandle*>(data) ? 1 : 0; },
        &keptHandle);
    std::vector<std::string> expected;
    for (const std::string& name : NamesFromLast(sector_->RenderTables()[1])) {
        expected.push_back(name + ":SubmitRender");
        if (name == "kept")
            expected.push_back("kept:DrawStage1");
    }
    EXPECT_EQ(BehaviourLog(), expected);
    kept->Release();
    dropped->Release();
}

struct WorldPassCase {
    const char* name;
    uint32_t sectorFlags;
    bool runs;       // the sector's passes reach its nodes
    bool dormant;    // the sector is made dormant
};

void PrintTo(const WorldPassCase& c, std::ostream* os) { *os << c.name; }

class WorldSectorPasses : public SectorPassTest, public testing::WithParamInterface<WorldPassCase> {};

TEST_P(WorldSectorPasses, TheWorldRunsThePassesOfItsActiveSectorsInOrder)
{
    const WorldPassCase& c = GetParam();
    sector_->sectorFlags |= c.sectorFlags;
    auto* b = new LoggingBehaviour(nullptr, kBehaviourKindUser, "b");
    CQWorldNode* node = NodeWith(b, 0x1 | 0x2 | kNodeStateTransformChanged);
    node->TransformField() = new MovingTransform(0);
    node->BaseTransform() = new Transform(0);
    BehaviourLog().clear();
    world_.BeginSectorUpdate();
    world_.UpdateSectorConditions();
    world_.UpdateNodes();
    world_.LateSectorUpdate();
    world_.PostSectorUpdate();
    const std::vector<std::string> ran = {"b:OnSectorUpdate", "b:OnSectorRefresh", "b:OnTransformChanged"};
    EXPECT_EQ(BehaviourLog(), c.runs ? ran : (c.dormant ? std::vector<std::string>{"b:SetDormant 1"}
                                                        : std::vector<std::string>{}));
    EXPECT_EQ((sector_->sectorFlags & kSectorDormant) != 0, c.dormant);
    node->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Sectors, WorldSectorPasses,
    testing::Values(WorldPassCase{"Active", kSectorInActiveSet, true, false},
                    WorldPassCase{"NotInTheActiveSet", 0, false, true},
                    WorldPassCase{"WaitingForItsPackage", kSectorInActiveSet | kSectorInactiveUntilLoaded, false, true},
                    WorldPassCase{"LoadedWithoutPackage",
                                  kSectorInActiveSet | kSectorInactiveUntilLoaded | kSectorLoadedWithoutPackage, true,
                                  false}),
    [](const testing::TestParamInfo<WorldPassCase>& info) { return std::string(info.param.name); });

} // namespace
