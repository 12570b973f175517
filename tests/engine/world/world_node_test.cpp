// World nodes in the node data pools: allocation, handles and serials, release, behaviours
// on a node (stage replay, lookups, removal) and the flag setter's re-filing.

#include "engine/world/world_node.h"

#include "engine/world/behaviour.h"
#include "engine/world/node_data_pools.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/node_sector_recorder.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using test_support::BehaviourFixture;
using test_support::BehaviourLog;
using test_support::LoggingBehaviour;
using test_support::LoggingEntity;
using test_support::RecordingNodeSectorPort;

using test_support::AddTopLevelNode;
using test_support::ListHandles;
using test_support::TestWorld;

class WorldNodeTest : public testing::Test {
protected:
    BehaviourFixture fixture_;
    RecordingNodeSectorPort port_;
    TestWorld world_;
};

TEST_F(WorldNodeTest, AllocationInitialisesTheNode)
{
    for (int renderable : {0, 1}) {
        CQWorldNode* node = AllocWorldNode(renderable);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->StateFlags(), 0x80u);
        EXPECT_EQ(node->RefCount(), 1);
        EXPECT_EQ(node->Flags(), renderable ? 0x80000u : 0u);
        EXPECT_EQ(node->LifeFlags(), 0);
        EXPECT_EQ(node->LoadStage(), 0);
        EXPECT_EQ(node->NextSibling(), node->Handle());
        EXPECT_EQ(node->PrevSibling(), node->Handle());
        for (CQNodeHandle link : {node->FirstChild(), node->Parent(), node->SectorNext(), node->SectorPrev(),
                                  node->NameTreeLeft(), node->NameTreeRight(), node->NameTreeParent(),
                                  node->NextPendingDelete()})
            EXPECT_TRUE(link.IsNone());
        EXPECT_EQ(node->Sector(), nullptr);
        EXPECT_EQ(node->TransformField(), nullptr);
        EXPECT_EQ(node->RenderItem(), nullptr);
        EXPECT_EQ(node->Handle().Resolve(), node);
        EXPECT_EQ(node->Behaviours().count, 0);
        EXPECT_EQ(node->Release(), 0);
    }
}

TEST_F(WorldNodeTest, CheckedHandleFailsAfterTheSlotIsReusedOrTheSerialBumped)
{
    // A second node keeps the page (and its serials) while the first slot is freed.
    CQWorldNode* keeper = AllocWorldNode(0);
    CQWorldNode* first = AllocWorldNode(0);
    CQCheckedNodeHandle handle = first->CheckedHandle();
    const uint16_t firstSerial = handle.serial;
    ASSERT_TRUE(handle.Validate());
    EXPECT_EQ(handle.GetNode(), first);
    const CQNodeHandle where = first->Handle();
    first->Release();

    CQWorldNode* second = AllocWorldNode(0);
    ASSERT_EQ(second->Handle(), where) << "the lowest free slot is taken again";
    EXPECT_EQ(second->serial, uint16_t(firstSerial + 2)) << "freed once and constructed once";
    EXPECT_EQ(handle.GetNode(), nullptr);
    EXPECT_EQ(handle.sectorSlot, kNoNodeSlot) << "a failed handle becomes none";
    EXPECT_EQ(handle.serial, 0);

    CQCheckedNodeHandle current = second->CheckedHandle();
    second->BumpSerial();
    EXPECT_FALSE(current.Validate());
    EXPECT_TRUE(second->CheckedHandle().Validate()) << "the node itself lives on";
    EXPECT_EQ(second->Release(), 0);
    keeper->Release();
}

// Holders of checked handles skip validating them while the slots' generation stays: every
// way a handle can stop validating moves it on, and making a node in a fresh slot, or a
// reference that comes and goes, leaves it where it was.
TEST_F(WorldNodeTest, EveryWayAHandleStopsValidatingMovesTheSlotsGenerationOn)
{
    CQWorldNode* keeper = AllocWorldNode(0);
    CQWorldNode* node = AllocWorldNode(0);
    CQCheckedNodeHandle handle = node->CheckedHandle();
    uint32_t generation = NodeSlotGeneration();
    ++node->RefCount();
    EXPECT_EQ(node->Release(), 1);
    CQWorldNode* fresh = AllocWorldNode(0);
    EXPECT_EQ(NodeSlotGeneration(), generation) << "a fresh slot and a dropped reference";
    EXPECT_TRUE(handle.Validate());

    node->BumpSerial();
    EXPECT_NE(NodeSlotGeneration(), generation) << "a bumped serial";
    EXPECT_FALSE(handle.Validate());

    handle = fresh->CheckedHandle();
    generation = NodeSlotGeneration();
    fresh->Release();
    EXPECT_NE(NodeSlotGeneration(), generation) << "a released slot";
    EXPECT_FALSE(handle.Validate());

    generation = NodeSlotGeneration();
    CQWorldNode* reused = AllocWorldNode(0);
    EXPECT_NE(NodeSlotGeneration(), generation) << "a used slot taken again";
    node->Release();
    reused->Release();
    keeper->Release();
}

TEST_F(WorldNodeTest, SlotsOfANewPageTakeTheNextGlobalSerials)
{
    std::vector<CQWorldNode*> nodes;
    for (int i = 0; i < 6; ++i)
        nodes.push_back(AllocWorldNode(0));
    // Four slots per page: nodes 4 and 5 are the first of page 1, never used before.
    ASSERT_EQ(nodes[4]->pageIndex, 1);
    EXPECT_EQ(nodes[5]->serial, uint16_t(nodes[4]->serial + 1));
    EXPECT_EQ(NodeSerialCounter(), nodes[5]->serial);
    for (CQWorldNode* node : nodes)
        node->Release();
}

TEST_F(WorldNodeTest, ReleaseDestroysAtTheLastReference)
{
    CQWorldNode* node = AllocWorldNode(0);
    const CQNodeHandle where = node->Handle();
    ++node->RefCount();
    EXPECT_EQ(node->Release(), 1);
    EXPECT_TRUE(GetNodeDataPools().nodeData.IsSlotUsed(where.pageIndex, where.slot));
    EXPECT_EQ(node->Release(), 0);
    EXPECT_FALSE(GetNodeDataPools().nodeData.IsSlotUsed(where.pageIndex, where.slot));
    EXPECT_EQ(GetNodeDataPools().worldNodes.CountUsed(), 0u);
}

TEST_F(WorldNodeTest, OutOfSlotsGivesNoNode)
{
    GetNodeDataPools().nodeData.SetFlags(kPoolFixed, 1);
    EXPECT_EQ(AllocWorldNode(0), nullptr);
    GetNodeDataPools().nodeData.SetFlags(kPoolFixed, 0);
    EXPECT_EQ(GetNodeDataPools().worldNodes.CountUsed(), 0u) << "the node object went back";
    CQWorldNode view;
    EXPECT_EQ(CQNodeHandle(kNoNode).Resolve(), nullptr);
    view.Destroy();
    EXPECT_TRUE(view.IsNone());
}

struct ReplayCase {
    const char* name;
    int8_t loadStage;
    std::vector<std::string> expected;
};

void PrintTo(const ReplayCase& c, std::ostream* os) { *os << c.name; }

class StageReplay : public WorldNodeTest, public testing::WithParamInterface<ReplayCase> {};

TEST_P(StageReplay, LateBehaviourPassesTheStagesTheNodeHasPassed)
{
    world_.MakeSector("World", 11);
    CQSector* sector = world_.MakeSector("Other", 22);
    CQWorldNode* node = AddTopLevelNode(sector);
    node->LoadStage() = GetParam().loadStage;
    auto* b = new LoggingBehaviour(nullptr);
    ASSERT_EQ(node->AddBehaviour(b), 1);
    EXPECT_EQ(BehaviourLog(), GetParam().expected);
    EXPECT_EQ(sector->KindCount(kBehaviourKindUser), 1u) << "filed in the sector's kind array";
    BehaviourLog().clear();
    EXPECT_EQ(node->AddBehaviour(b), 0) << "a behaviour added twice";
    EXPECT_TRUE(BehaviourLog().empty());
    EXPECT_EQ(node->Behaviours().Count(), 1);
    EXPECT_EQ(sector->KindCount(kBehaviourKindUser), 1u);
    node->Release();
    EXPECT_EQ(sector->KindCount(kBehaviourKindUser), 0u) << "a destroyed node's behaviours leave the sector";
}

INSTANTIATE_TEST_SUITE_P(
    Stages, StageReplay,
    testing::Values(ReplayCase{"AtStageZeroNothing", 0, {}},
                    ReplayCase{"AtStageThreeNotifiesZeroToTwo", 3, {"b:Notify 0", "b:Notify 1", "b:Notify 2"}},
                    ReplayCase{"AtStageNineActivatesBeforeEight",
                               9,
                               {"b:Notify 0", "b:Notify 1", "b:Notify 2", "b:Notify 3", "b:Notify 4", "b:Notify 5",
                                "b:Notify 6", "b:Notify 7", "b:Activate 11 22", "b:Notify 8"}}),
    [](const testing::TestParamInfo<ReplayCase>& info) { return std::string(info.param.name); });

TEST_F(WorldNodeTest, BehavioursAreFoundByKindInChainOrder)
{
    CQWorldNode* node = AllocWorldNode(0);
    LoggingBehaviour* made[6];
    const uint8_t kinds[6] = {1, 9, 9, 5, 1, 28};
    for (int i = 0; i < 6; ++i) {
        made[i] = new LoggingBehaviour(nullptr, kinds[i]);
        ASSERT_EQ(node->AddBehaviour(made[i]), 1);
        EXPECT_EQ(made[i]->node, node);
    }
    EXPECT_EQ(node->GetBehaviour(9), made[1]) << "the earlier of two";
    EXPECT_EQ(node->GetBehaviour(28), made[5]) << "found in the overflow block";
    EXPECT_EQ(node->GetBehaviour(44), nullptr);
    EXPECT_EQ(node->StateFlags() & (kNodeStateCamera | kNodeStateProp), kNodeStateCamera | kNodeStateProp);
    node->RemoveBehaviour(made[5], 0, 1);
    EXPECT_EQ(node->StateFlags() & kNodeStateProp, kNodeStateProp) << "kind bits are never cleared";
    node->Release();
}

TEST_F(WorldNodeTest, RemovingTheSimulationObjectClearsTheField)
{
    CQWorldNode* node = AllocWorldNode(0);
    auto* simulation = new LoggingBehaviour(nullptr, kBehaviourKindSimulationObject, "sim");
    auto* other = new LoggingBehaviour(nullptr, kBehaviourKindUser, "other");
    node->AddBehaviour(simulation);
    node->AddBehaviour(other);
    node->SimulationObject() = simulation;
    node->LoadStage() = 9;
    node->RemoveBehaviour(other, 1, 1);
    EXPECT_EQ(node->SimulationObject(), simulation);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"other:Deactivate", "other:OnNodeRelease", "other:Deleted"}));
    node->RemoveBehaviour(simulation, 0, 0);
    EXPECT_EQ(node->SimulationObject(), nullptr);
    EXPECT_EQ(node->Behaviours().Count(), 0);
    delete simulation;
    node->Release();
}

TEST_F(WorldNodeTest, SetFlagsRefilesOnlyOnChangeButAlwaysVisitsChildren)
{
    CQSector* sector = world_.MakeSector("S", 22);
    CQWorldNode* parent = AddTopLevelNode(sector);
    CQWorldNode* a = AllocWorldNode(0);
    CQWorldNode* b = AllocWorldNode(0);
    sector->AddNodeUnder(a, parent);
    sector->AddNodeUnder(b, parent);
    // b has the bit already but is still filed under list 0: only a change refiles.
    b->StateFlags() |= 0x1;
    world_.listsChanged = 0;
    sector->dirtyLists = 0;

    parent->SetFlags(0x1, 0x1, 1, 1);
    EXPECT_EQ(ListHandles(sector, 2), (std::vector<CQNodeHandle>{parent->Handle(), a->Handle()}));
    EXPECT_EQ(ListHandles(sector, 0), (std::vector<CQNodeHandle>{b->Handle()}));
    EXPECT_EQ(world_.listsChanged, 1);
    EXPECT_EQ(sector->dirtyLists & 0x5u, 0x5u) << "the lists left and entered are dirty";

    parent->SetFlags(0x0, 0x1, 1, 1);
    EXPECT_TRUE(ListHandles(sector, 2).empty()) << "recursion reaches both children";
    EXPECT_EQ(ListHandles(sector, 0).size(), 3u);

    a->SetFlags(0x2, 0x2, 0, 0);
    EXPECT_TRUE(a->StateFlags() & 0x2);
    EXPECT_TRUE(ListHandles(sector, 4).empty()) << "refile 0 only stores";
    for (CQWorldNode* n : {b, a, parent})
        n->Release();
}

TEST_F(WorldNodeTest, ApplyFlagsShowsAndEnablesOnChange)
{
    CQSector* sector = world_.MakeSector("S", 22);
    CQWorldNode* first = AddTopLevelNode(sector, kNodeEnabled);
    CQWorldNode* node = AddTopLevelNode(sector, kNodeShown);
    EXPECT_EQ(ListHandles(sector, 0), (std::vector<CQNodeHandle>{first->Handle(), node->Handle()}));
    node->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindUser, "b"));
    BehaviourLog().clear();
    node->ApplyFlags(0x100, 0x100);
    EXPECT_TRUE(BehaviourLog().empty());
    node->ApplyFlags(0x200, 0x100);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"b:OnEnable 1", "b:OnShow 0"}));
    EXPECT_EQ(node->Flags(), 0x200u);
    EXPECT_EQ(ListHandles(sector, 0), (std::vector<CQNodeHandle>{node->Handle(), first->Handle()}))
        << "an enabled node is refiled at the head";
    node->Release();
    first->Release();
}

TEST_F(WorldNodeTest, DestroyQueuesChildrenAndGivesBackWhatTheNodeOwns)
{
    CQWorldNode* node = AllocWorldNode(1);
    CQWorldNode* c1 = AllocWorldNode(0);
    CQWorldNode* c2 = AllocWorldNode(0);
    CQWorldNode* c3 = AllocWorldNode(0);
    // The children outlive their parent's release here, so the test can see the order.
    for (CQWorldNode* c : {c1, c2, c3})
        ++c->RefCount();
    node->FirstChild() = c1->Handle();
    c1->NextSibling() = c2->Handle();
    c2->NextSibling() = c3->Handle();
    c3->NextSibling() = c1->Handle();
    c1->PrevSibling() = c3->Handle();
    c2->PrevSibling() = c1->Handle();
    c3->PrevSibling() = c2->Handle();
    uint32_t watched = 7;
    node->ClearOnDestroy() = &watched;
    Transform* placement = new Transform(0);
    node->TransformField() = placement;
    placement->AddRef(0);
    node->BaseTransform() = placement;
    ASSERT_NE(node->GetOrCreateRenderInfo(), nullptr);
    LoggingEntity* entity = LoggingEntity::Make(0x1234);
    node->EntityInstance() = entity;
    node->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindUser, "x"));

    const std::string n = test_support::NodeName(node);
    node->Release();
    EXPECT_EQ(watched, 0u);
    // Without a world each child is released at once (its stage-0 reset detaches it).
    EXPECT_EQ(port_.calls, (std::vector<std::string>{"DetachFromNode " + n, "DetachFromNode " + test_support::NodeName(c2),
                                                     "DetachFromNode " + test_support::NodeName(c3),
                                                     "DetachFromNode " + test_support::NodeName(c1),
                                                     "DestroyActionList " + n}));
    for (CQWorldNode* c : {c1, c2, c3})
        EXPECT_EQ(c->RefCount(), 1);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"x:Deleted", "entity:Destroyed"}));
    EXPECT_EQ(GetNodeDataPools().renderInfo.CountUsed(), 0u);
    for (CQWorldNode* c : {c1, c2, c3})
        c->Release();
}

TEST_F(WorldNodeTest, TransformAndRenderInfoLookups)
{
    CQWorldNode* node = AllocWorldNode(0);
    EXPECT_EQ(node->GetTransform(1), nullptr);
    Transform base(0);
    MovingTransform moving(0);
    node->TransformField() = &moving;
    node->BaseTransform() = &base;
    EXPECT_EQ(node->GetTransform(0), &moving) << "not asked and not enabled";
    EXPECT_EQ(node->GetTransform(1), &base);
    node->Flags() |= kNodeEnabled;
    EXPECT_EQ(node->GetTransform(0), &base);
    node->TransformField() = &base;
    EXPECT_EQ(node->GetTransform(1), &base);
    node->TransformField() = nullptr;
    node->BaseTransform() = nullptr;

    NodeRenderItem* item = node->GetOrCreateRenderInfo();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(node->GetOrCreateRenderInfo(), item);
    const int8_t layers[4] = {-64, 0, 64, 96};
    EXPECT_EQ(std::memcmp(item->layers, layers, 4), 0);
    EXPECT_EQ(item->itemIndices[3], 0xFFFF);
    EXPECT_EQ(item->viewportMask, 0xFFFFFFFFu);
    EXPECT_EQ(item->lightGroups, 0xFFFF);
    EXPECT_EQ(item->passMask, 1);
    EXPECT_EQ(item->alpha[1], 1.0f);
    item->SetFadeRange(10.0f, 10.0f);
    EXPECT_EQ(item->fadeFactor, 0.0f);
    item->SetFadeRange(30.0f, 10.0f);
    EXPECT_FLOAT_EQ(item->fadeFactor, 0.05f);
    node->Release();
}

TEST_F(WorldNodeTest, ClassTestsFollowTheEntityInstance)
{
    CQWorldNode* node = AllocWorldNode(0);
    const uint32_t base = HashName("WorldNodeBase");
    const uint32_t derived = HashName("WorldNodeDerived");
    EXPECT_FALSE(node->IsOfClass(derived, 0));
    node->EntityInstance() = LoggingEntity::Make(derived, base);
    EXPECT_TRUE(node->IsOfClass(derived, 1));
    EXPECT_FALSE(node->IsOfClass(base, 1));
    EXPECT_TRUE(node->IsOfClass(base, 0));
    node->Release();
}

TEST_F(WorldNodeTest, VisibleWithADrawnRenderItemOrAReadyBehaviour)
{
    CQWorldNode* node = AllocWorldNode(0);
    EXPECT_FALSE(node->IsVisible());
    auto* b = new LoggingBehaviour(nullptr);
    node->AddBehaviour(b);
    b->ready = true;
    EXPECT_TRUE(node->IsVisible());
    b->ready = false;
    node->GetOrCreateRenderInfo();
    node->Flags() |= kNodeShown;
    EXPECT_FALSE(node->IsVisible()) << "no draw stage requested";
    node->StateFlags() |= 0x8;
    EXPECT_TRUE(node->IsVisible());
    node->Release();
}

// The pools themselves: settings, page storage, layout.
class NodeDataPoolsTest : public testing::Test {
protected:
    BehaviourFixture fixture_{4, 0};
};

TEST_F(NodeDataPoolsTest, SettingsOutsideAByteAreRefusedAndTheOldValuesKept)
{
    NodeDataPools& pools = GetNodeDataPools();
    test_support::MessageCapture capture;
    pools.Configure(300, 256, 0, 0, nullptr);
    EXPECT_EQ(capture.CountStartingWith("NodeDataPools::Configure:"), 2);
    for (int i = 0; i < NodeDataPools::kPoolCount; ++i) {
        EXPECT_EQ(pools.Pool(i)->EntriesPerPage(), 4) << NodeDataPools::kPoolNames[i];
        EXPECT_EQ(pools.Pool(i)->PageCount(), 2) << NodeDataPools::kPoolNames[i];
    }
}

TEST_F(NodeDataPoolsTest, ConfiguringAfterNodesExistKeepsTheEntriesPerPage)
{
    NodeDataPools& pools = GetNodeDataPools();
    CQWorldNode* node = AllocWorldNode(0);
    EXPECT_EQ(pools.nodeData.CountPagesWithStorage(), 1);
    pools.Configure(3, 16, 0, 0, nullptr);
    EXPECT_EQ(pools.nodeData.EntriesPerPage(), 4);
    EXPECT_EQ(pools.renderInfo.EntriesPerPage(), 16) << "an unused pool takes the new value";
    EXPECT_EQ(pools.nodeData.PageCount(), 3);
    node->Release();
    EXPECT_EQ(pools.nodeData.CountPagesWithStorage(), 1) << "delete-when-empty 0 keeps the page";
}

TEST_F(NodeDataPoolsTest, DefaultsReserveAHundredPagesAndGiveStorageOnFirstUse)
{
    NodeDataPools& pools = GetNodeDataPools();
    pools.Shutdown();
    pools.Configure(kDefaultNodePages, kDefaultNodeEntriesPerPage, 0, 1, nullptr);
    for (int i = 0; i < NodeDataPools::kPoolCount; ++i) {
        EXPECT_EQ(pools.Pool(i)->PageCount(), 100);
        EXPECT_EQ(pools.Pool(i)->CountPagesWithStorage(), 0);
    }
    CQWorldNode* node = AllocWorldNode(0);
    EXPECT_EQ(pools.nodeData.CountPagesWithStorage(), 1);
    EXPECT_EQ(pools.nodeData.EntriesPerPage(), 128);
    node->Release();
    EXPECT_EQ(pools.nodeData.CountPagesWithStorage(), 0) << "delete-when-empty frees the page";
}

// The pools' blocks come from a heap of their own, which keeps no thread caches, so its count
// of blocks in use is exact. Pages kept for reuse may stay after the nodes go, but a second
// fill leaves nothing more, and shutting the pools down gives everything back.
struct PoolHeapCase {
    const char* name;
    int deleteWhenEmpty;
    int nodes;
};

void PrintTo(const PoolHeapCase& c, std::ostream* out)
{
    *out << c.name;
}

class NodeDataPoolsHeap : public NodeDataPoolsTest, public testing::WithParamInterface<PoolHeapCase> {};

TEST_P(NodeDataPoolsHeap, FillingAndEmptyingThePoolsLeavesNothingMoreAndShutdownGivesAllBack)
{
    const PoolHeapCase& c = GetParam();
    test_support::ScopedHeap heap(16u << 20);
    ASSERT_NE(heap.get(), nullptr);
    AllocParams params = MemoryCategoryTable[kMemCategoryWorldNode];
    params.heap = heap.get();
    NodeDataPools& pools = GetNodeDataPools();
    pools.Shutdown();
    pools.Configure(c.nodes / 16 + 2, 16, 0, c.deleteWhenEmpty, &params);
    const uint32_t atStart = heap->blocksUsed;
    uint32_t afterFirst = 0;
    for (int round = 0; round < 2; ++round) {
        std::vector<CQWorldNode*> nodes;
        for (int i = 0; i < c.nodes; ++i) {
            CQWorldNode* node = AllocWorldNode(0);
            ASSERT_NE(node, nullptr) << "node " << i;
            ASSERT_NE(node->GetOrCreateRenderInfo(), nullptr);
            nodes.push_back(node);
        }
        EXPECT_GT(heap->blocksUsed, atStart) << "the nodes live in the pools' heap";
        for (CQWorldNode* node : nodes)
            node->Release();
        if (round == 0)
            afterFirst = heap->blocksUsed;
        else
            EXPECT_EQ(heap->blocksUsed, afterFirst) << "a second fill and release leaves nothing more";
    }
    pools.Shutdown();
    EXPECT_EQ(heap->blocksUsed, 0u) << "shut down, the pools hold no block";
    // The fixture gives the pools their usual heap back.
}

const PoolHeapCase kPoolHeapCases[] = {
    {"KeepEmptyPages", kSmallPoolKeepEmptyPages, 100},
    {"DeleteEmptyPages", kSmallPoolDeleteEmptyPages, 100},
    {"KeepEmptyPagesManyPages", kSmallPoolKeepEmptyPages, 3000},
};

INSTANTIATE_TEST_SUITE_P(Cases, NodeDataPoolsHeap, testing::ValuesIn(kPoolHeapCases),
                         [](const testing::TestParamInfo<PoolHeapCase>& info) { return std::string(info.param.name); });

TEST_F(NodeDataPoolsTest, PageArraysAreAlignedAndDoNotOverlap)
{
    for (int entries : {1, 3, 32, 255}) {
        const WorldNodePageLayout layout = ComputeWorldNodePageLayout(uint8_t(entries));
        const size_t widths[kWorldNodeFields] = {
            sizeof(NodeBounds), 4, 4, 4, 1, sizeof(NodeBehaviourBlock), sizeof(void*), sizeof(void*),
            sizeof(void*), sizeof(void*), sizeof(void*), 1, 4, sizeof(void*), sizeof(void*), sizeof(void*),
            sizeof(void*), 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, sizeof(void*), sizeof(void*), 2, sizeof(void*), 2};
        std::vector<std::pair<size_t, size_t>> spans;
        for (int f = 0; f < kWorldNodeFields; ++f) {
            const size_t width = widths[f];
            EXPECT_EQ(layout.offsets[f] % (width >= sizeof(void*) ? alignof(void*) : width > 4 ? 4 : width), 0u)
                << "field " << f << " with " << entries;
            EXPECT_GE(layout.offsets[f], sizeof(WorldNodePage));
            spans.emplace_back(layout.offsets[f], layout.offsets[f] + width * entries);
        }
        std::sort(spans.begin(), spans.end());
        for (size_t i = 1; i < spans.size(); ++i)
            EXPECT_LE(spans[i - 1].second, spans[i].first) << entries;
        EXPECT_EQ(layout.size, spans.back().second);
        EXPECT_EQ(layout.alignment, alignof(void*));
    }
}

} // namespace
