// Node searches, visitors, the gatherer and the pair search, and node references resolved in
// the world.

#include "engine/behaviours/logic_behaviours.h"
#include "engine/core/current_world.h"
#include "engine/core/node_reference.h"
#include "engine/designer/entity_class.h"
#include "engine/world/node_link_behaviours.h"
#include "engine/world/node_queries.h"
#include "engine/world/node_referencing.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::LoggingBehaviour;
using test_support::LoggingEntity;
using test_support::TestWorld;

constexpr uint32_t kBase = 0xB0;     // a base class
constexpr uint32_t kDerived = 0xD0;  // derived from kBase
constexpr uint32_t kOther = 0x0E;
constexpr uint8_t kProbeKind = 9;

class NodeQueryTest : public testing::Test {
protected:
    NodeQueryTest() : fixture_(128) { RegisterLogicBehaviours(); }
    ~NodeQueryTest() override
    {
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
        for (LoggingEntity* e : entities_)
            e->Release();
    }
    LoggingEntity* Entity(uint32_t type)
    {
        LoggingEntity* e = LoggingEntity::Make(type, type == kDerived ? kBase : 0);
        entities_.push_back(e);
        return e;
    }
    // A node of the class (0: none), under the parent or at the sector's top level; with a
    // behaviour of the probe kind when asked.
    CQWorldNode* Node(const char* name, uint32_t classHash, CQWorldNode* parent = nullptr, bool probe = false,
                      CQSector* sector = nullptr)
    {
        sector = sector != nullptr ? sector : sector_;
        CQWorldNode* node = AllocWorldNode(0);
        node->Flags() |= kNodeEnabled;
        node->NameHashField() = HashOf(name);
        if (classHash != 0) {
            LoggingEntity* e = Entity(classHash);
            e->AddRef();
            node->EntityInstance() = e;
        }
        if (parent != nullptr)
            sector->AddNodeUnder(node, parent);
        else
            sector->AddNode(node, nullptr);
        if (probe)
            node->AddBehaviour(new LoggingBehaviour(node, kProbeKind, name));
        nodes_.push_back(node);
        names_[node] = name;
        return node;
    }
    static uint32_t HashOf(const char* name)
    {
        uint32_t h = 2166136261u;
        for (const char* p = name; *p; ++p)
            h = (h ^ uint8_t(*p)) * 16777619u;
        return h;
    }
    std::string NameOf(const CQWorldNode* node) const
    {
        if (node == nullptr)
            return "-";
        for (const auto& [n, name] : names_)
            if (n->Handle() == node->Handle())
                return name;
        return "?";
    }

    BehaviourFixture fixture_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<LoggingEntity*> entities_;
    std::map<CQWorldNode*, std::string> names_;
};

// The tree: top level A (base), B (none, probe) with children B1 (other) and B2 (derived,
// probe) and B2's child C (derived); D (none).
class SubtreeSearch : public NodeQueryTest {
protected:
    void SetUp() override
    {
        a_ = Node("A", kBase);
        b_ = Node("B", 0, nullptr, true);
        b1_ = Node("B1", kOther, b_);
        b2_ = Node("B2", kDerived, b_, true);
        c_ = Node("C", kDerived, b2_);
        d_ = Node("D", 0);
    }
    CQWorldNode* a_ = nullptr;
    CQWorldNode* b_ = nullptr;
    CQWorldNode* b1_ = nullptr;
    CQWorldNode* b2_ = nullptr;
    CQWorldNode* c_ = nullptr;
    CQWorldNode* d_ = nullptr;
};

struct ClassSearchCase {
    const char* name;
    const char* start;  // "-" none
    uint32_t classHash;
    int exact;
    int recursive;
    const char* expected;
};
void PrintTo(const ClassSearchCase& c, std::ostream* os) { *os << c.name; }

class ClassSearch : public SubtreeSearch, public testing::WithParamInterface<ClassSearchCase> {};

TEST_P(ClassSearch, FindsTheFirstMatchInRingOrderEachNodeBeforeItsSubtree)
{
    const ClassSearchCase& c = GetParam();
    CQWorldNode* start = nullptr;
    for (CQWorldNode* n : {a_, b_, b1_, b2_, c_, d_})
        if (NameOf(n) == c.start)
            start = n;
    EXPECT_EQ(NameOf(FindNodeInSubtree(sector_, start, c.classHash, c.exact, c.recursive)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClassSearch,
    testing::Values(ClassSearchCase{"TopLevelExact", "-", kBase, 1, 0, "A"},
                    ClassSearchCase{"DerivedNotOnTopLevel", "-", kDerived, 1, 0, "-"},
                    ClassSearchCase{"DerivedRecursive", "-", kDerived, 1, 1, "B2"},
                    ClassSearchCase{"BelowB", "B", kOther, 1, 0, "B1"},
                    ClassSearchCase{"BaseMatchesDerivedBelowB", "B", kBase, 0, 0, "B2"},
                    ClassSearchCase{"BelowB2", "B2", kDerived, 1, 0, "C"},
                    // A start without children searches the sector's top level.
                    ClassSearchCase{"ChildlessStartFallsBackToTheSector", "D", kBase, 1, 0, "A"}),
    [](const testing::TestParamInfo<ClassSearchCase>& info) { return std::string(info.param.name); });

TEST_F(SubtreeSearch, KindSearchTestsTheStartOnlyWhenAsked)
{
    EXPECT_EQ(NameOf(FindNodeWithBehaviourInSubtree(sector_, b_, kProbeKind, 0, 1)), "B");
    EXPECT_EQ(NameOf(FindNodeWithBehaviourInSubtree(sector_, b_, kProbeKind, 0, 0)), "B2");
    EXPECT_EQ(NameOf(FindNodeWithBehaviourInSubtree(sector_, nullptr, kProbeKind, 1, 0)), "B");
    EXPECT_EQ(FindNodeWithBehaviourInSubtree(nullptr, nullptr, kProbeKind, 1, 0), nullptr);
}

TEST_F(SubtreeSearch, AncestorsAndDescendantsAcceptNull)
{
    EXPECT_EQ(NameOf(FindAncestorNode(c_, kBase, 0)), "B2");
    EXPECT_EQ(FindAncestorNode(c_, kBase, 1), nullptr);
    EXPECT_EQ(FindAncestorNode(a_, kBase, 0), nullptr) << "no parent";
    EXPECT_TRUE(IsNodeDescendantOf(c_, b_));
    EXPECT_FALSE(IsNodeDescendantOf(b_, c_));
    EXPECT_FALSE(IsNodeDescendantOf(nullptr, b_));
    EXPECT_FALSE(IsNodeDescendantOf(c_, nullptr));
}

struct VisitLog {
    std::vector<std::string> calls;
    int stopAfter = -1;
};

TEST_F(SubtreeSearch, VisitorsCountEveryMatchAndStopWhenTheFunctionSays)
{
    VisitLog log;
    auto visit = [](CQSector*, CQWorldNode* node, void* data) {
        auto* l = static_cast<VisitLog*>(data);
        l->calls.push_back(node != nullptr ? std::to_string(node->NameHash()) : "sector");
        return l->stopAfter < 0 || int(l->calls.size()) < l->stopAfter ? 1 : 0;
    };
    int32_t count = 0;
    EXPECT_EQ(VisitSubtreeNodesOfClass(visit, &log, b_, kBase, 0, &count), 1);
    EXPECT_EQ(count, 2) << "B2 and C";
    EXPECT_EQ(log.calls, (std::vector<std::string>{std::to_string(b2_->NameHash()), std::to_string(c_->NameHash())}));
    count = 0;
    EXPECT_EQ(VisitSubtreeNodesOfClass(visit, &log, d_, kBase, 0, &count), 1) << "no children: done at once";
    EXPECT_EQ(count, 0);

    log.calls.clear();
    log.stopAfter = 1;
    count = 0;
    EXPECT_EQ(VisitSectorNodesWithKind(visit, &log, sector_, kProbeKind, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(VisitSectorNodesWithKind(nullptr, &log, sector_, kProbeKind, nullptr), 0);
}

TEST_F(NodeQueryTest, TheWorldVisitorTestsEachSectorBeforeItsNodes)
{
    CQSector* dock = world_.MakeSector("Dock", 8);
    dock->entityInstance = Entity(kDerived);
    Node("quay", kBase, nullptr, false, dock);
    Node("hull", kBase);
    std::vector<std::string> calls;
    auto visit = [](CQSector* sector, CQWorldNode* node, void* data) {
        auto* out = static_cast<std::vector<std::string>*>(data);
        out->push_back(node == nullptr ? std::string("sector ") + sector->sectorName : "node");
        return 1;
    };
    int32_t count = 0;
    EXPECT_EQ(VisitWorldNodesOfClass(visit, &calls, &world_, kBase, 0, &count), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"node", "sector Dock", "node"}));
    EXPECT_EQ(count, 3);
    dock->entityInstance = nullptr;
}

TEST_F(NodeQueryTest, GatheringStopsAtExactlyAThousandAndKeepsWhatTheListHeld)
{
    const int made = kGatheredNodesMax + 37;
    for (int i = 0; i < made / 2; ++i)
        Node("x", 0, nullptr, true);
    CQSector* dock = world_.MakeSector("Dock", 8);
    for (int i = made / 2; i < made; ++i)
        Node("y", 0, nullptr, true, dock);
    auto list = std::make_unique<GatheredNodes>();
    EXPECT_EQ(GatherNodes(list.get(), &world_, nullptr, nullptr, 0, kProbeKind), kGatheredNodesMax);
    std::vector<CQWorldNode*> seen(list->nodes, list->nodes + list->count);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "no node twice";

    // Class 0 and no kind gathers nothing and answers the count the list had.
    list->count = 5;
    EXPECT_EQ(GatherNodes(list.get(), &world_, nullptr, nullptr, 0, kNoBehaviourKind), 5);
}

TEST_F(SubtreeSearch, GatheringByClassUsesTheFirstScopeGiven)
{
    auto list = std::make_unique<GatheredNodes>();
    EXPECT_EQ(GatherNodes(list.get(), nullptr, sector_, b_, kBase, kNoBehaviourKind), 3) << "sector: A, B2, C";
    list->count = 0;
    EXPECT_EQ(GatherNodes(list.get(), nullptr, nullptr, b_, kBase, kNoBehaviourKind), 2) << "below B: B2, C";
}

struct PairCase {
    const char* name;
    std::vector<uint32_t> keys;  // sorted
    uint32_t key;
    int expectedIndex;  // -1: none
};
void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class PairSearch : public testing::TestWithParam<PairCase> {};

TEST_P(PairSearch, FindsTheKeyInAnUnsignedSortedTable)
{
    const PairCase& c = GetParam();
    std::vector<HashPair> table;
    for (size_t i = 0; i < c.keys.size(); ++i)
        table.push_back({c.keys[i], uint32_t(i) * 10u});
    const HashPair* found = BinarySearchPairs(c.key, table.empty() ? nullptr : table.data(), int32_t(table.size()));
    if (c.expectedIndex < 0) {
        EXPECT_EQ(found, nullptr);
    } else {
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found - table.data(), c.expectedIndex);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, PairSearch,
    testing::Values(PairCase{"Empty", {}, 5, -1},
                    PairCase{"One", {5}, 5, 0},
                    PairCase{"HighBitKeysSortLast", {1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}, 0x80000000u, 2},
                    PairCase{"LastKey", {1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}, 0xFFFFFFFFu, 3},
                    PairCase{"Missing", {2, 4, 6, 8, 10}, 7, -1},
                    PairCase{"First", {2, 4, 6, 8, 10}, 2, 0}),
    [](const testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

TEST(PairSearchNull, ANullTableFindsNothing)
{
    EXPECT_EQ(BinarySearchPairs(1, nullptr, 4), nullptr);
}

// References.

TEST_F(NodeQueryTest, AStaleCacheIsLookedUpAgainByNameAndAMissingNodeIsNeverCached)
{
    CQWorldNode* first = Node("target", 0);
    CQNodeReference ref{};
    ref.SetFromNode(first);
    EXPECT_EQ(ref.nameHash, HashOf("target"));
    EXPECT_EQ(ref.Resolve(nullptr), first);
    EXPECT_EQ(ref.handle.nodeIndex, first->slot);

    // The node goes; another of the same name takes its place.
    nodes_.erase(std::find(nodes_.begin(), nodes_.end(), first));
    first->Release();
    CQWorldNode* second = Node("target", 0);
    CQWorldNode* context = Node("ctx", 0);
    EXPECT_EQ(ref.Resolve(context), second);
    EXPECT_EQ(ref.ResolveInWorld(context, &world_), second);
    EXPECT_EQ(ref.handle.GetNode(), second) << "ResolveInWorld caches";

    CQNodeReference missing{HashOf("nobody"), 0, kNoNodeHandle};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(missing.Resolve(context), nullptr);
        EXPECT_EQ(missing.ResolveInWorld(context, &world_), nullptr);
        EXPECT_EQ(missing.handle.sectorSlot, kNoNodeSlot);
    }
    EXPECT_EQ(missing.ResolveInWorld(context, nullptr), nullptr) << "no world";
}

TEST_F(NodeQueryTest, FindBehaviourContinuesOnTheNodePlacedOnAPlaceholder)
{
    CQWorldNode* placeholder = Node("spot", 0);
    CQWorldNode* placed = Node("crate", 0, nullptr, true);
    auto* ref = new CQBehaviourNodeRef(placeholder);
    placeholder->AddBehaviour(ref);
    ReferenceRecord record;
    record.user = placed;
    ref->record = &record;
    CQNodeReference named{HashOf("spot"), 0, kNoNodeHandle};
    CQBehaviour* found = named.FindBehaviour(kProbeKind, placeholder);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->node, placed);
    EXPECT_EQ(named.FindBehaviour(kBehaviourKindNodeRef, placeholder), ref) << "its own kind first";
    record.user = nullptr;
    EXPECT_EQ(named.FindBehaviour(kProbeKind, placeholder), nullptr);
    ref->record = nullptr;
}

struct ObjectMarker : EntityDataObject {};

TEST(WorldObjectReferenceResolve, CachesWhatTheCurrentWorldFindsAndLooksAgainAfterAMiss)
{
    TestWorld world;
    ObjectMarker bell;
    ObjectMarker buoy;
    // The world's table is sorted by name hash.
    std::vector<WorldObjectEntry> entries = {{0x20, &bell, 0, 0}, {0x90, &buoy, 0, 0}};
    for (const WorldObjectEntry& e : entries)
        world.worldObjects.PushBack(e);

    WorldObjectReference toBuoy{0x90, 0, nullptr};
    WorldObjectReference toLater{0x55, 0, nullptr};
    PushCurrentWorld(nullptr);
    EXPECT_EQ(toBuoy.Resolve(), nullptr) << "no current world";
    EXPECT_EQ(toBuoy.object, nullptr);
    PopCurrentWorld();

    PushCurrentWorld(&world);
    EXPECT_EQ(toBuoy.Resolve(), &buoy);
    EXPECT_EQ(toBuoy.object, &buoy);
    EXPECT_EQ(toLater.Resolve(), nullptr);

    // A cached object is answered without a lookup; a miss is looked up again.
    world.worldObjects.Reserve(0);
    world.worldObjects.PushBack(WorldObjectEntry{0x20, &bell, 0, 0});
    world.worldObjects.PushBack(WorldObjectEntry{0x55, &buoy, 0, 0});
    EXPECT_EQ(toBuoy.Resolve(), &buoy);
    EXPECT_EQ(toLater.Resolve(), &buoy);
    PopCurrentWorld();
    world.worldObjects.Reserve(0);
}

} // namespace
