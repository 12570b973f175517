// Finding and making nodes: the name tree (first of a name wins, removal, the balanced
// rebuild), the walk over the sector lists while the tree is empty, the scoped searches, and
// nodes made at run time from creation records.

#include "engine/core/current_world.h"
#include "engine/registry/reference_store.h"
#include "engine/world/node_creation_record.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <ostream>
#include <vector>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::BehaviourLog;
using test_support::LoggingEntity;
using test_support::TestWorld;

// Reference data for tests: fresh instances each time, one shared instance per class.
class CountingStore : public WorldReferenceStore {
public:
    ~CountingStore() override
    {
        for (auto& [hash, instance] : shared)
            instance->Release();
    }
    void Register(const char*, uint32_t) override {}
    CQEntityClass* CreateInstance(uint32_t nameHash, CQMode_World*) override
    {
        ++created;
        return LoggingEntity::Make(nameHash);
    }
    CQEntityClass* GetInstance(uint32_t nameHash) override
    {
        CQEntityClass*& instance = shared[nameHash];
        if (instance == nullptr) {
            instance = LoggingEntity::Make(nameHash);
            instance->flags |= 0x1;
        }
        instance->AddRef();
        return instance;
    }
    std::map<uint32_t, CQEntityClass*> shared;
    int created = 0;
};

class WorldLookupTest : public testing::Test {
protected:
    WorldLookupTest() : fixture_(64) {}
    ~WorldLookupTest() override { world_.referenceData = nullptr; }

    CQMode_World& World() { return world_; }
    // Lookups through the world's own tree and walk (the test world's override answers from
    // its table instead).
    CQWorldNode* Find(uint32_t hash, CQSector** sector = nullptr, CQWorldNode* start = nullptr, int scope = 0)
    {
        return World().FindNodeByHash(hash, sector, start, scope);
    }
    CQWorldNode* Make(const char* name, CQWorldNode* parent = nullptr, CQSector* sector = nullptr, uint32_t flags = 0,
                      uint32_t behaviourClass = 0, uint32_t classHash = 0)
    {
        return World().CreateNode(sector, parent, name, classHash, behaviourClass, &record_, flags, nullptr);
    }
    // Depth of the deepest node of the tree (the root alone: 1).
    int TreeDepth(CQWorldNode* node)
    {
        if (node == nullptr)
            return 0;
        CQWorldNode* left = node->NameTreeLeft().IsNone() ? nullptr : node->NameTreeLeft().Resolve();
        CQWorldNode* right = node->NameTreeRight().IsNone() ? nullptr : node->NameTreeRight().Resolve();
        return 1 + std::max(TreeDepth(left), TreeDepth(right));
    }
    CQWorldNode* Root() { return World().nameTreeRoot.IsNone() ? nullptr : World().nameTreeRoot.Resolve(); }

    BehaviourFixture fixture_;
    TestWorld world_;
    CQSector* first_ = world_.MakeSector("World", 7);
    CQSector* dock_ = world_.MakeSector("Dock", 9);
    NodeCreationRecord record_;
};

TEST_F(WorldLookupTest, WithoutATreeEverySectorListIsWalkedAndTheSectorReported)
{
    CQWorldNode* quay = AddTopLevelNode(first_);
    quay->NameHashField() = HashName("Quay");
    CQWorldNode* crane = AddTopLevelNode(dock_, kNodeEnabled, 1);
    crane->NameHashField() = HashName("Crane");
    ASSERT_TRUE(World().nameTreeRoot.IsNone());
    CQSector* where = nullptr;
    EXPECT_EQ(Find(HashName("Crane"), &where, nullptr, 0), crane);
    EXPECT_EQ(where, dock_);
    EXPECT_EQ(Find(HashName("Quay"), &where, nullptr, 9), quay) << "without a tree the scope is ignored";
    EXPECT_EQ(where, first_);
    EXPECT_EQ(Find(HashName("Nobody")), nullptr);
    EXPECT_EQ(Find(0), nullptr);
    EXPECT_EQ(World().FindSectorByName("dock"), dock_);
    EXPECT_EQ(World().FindSectorByName("Nowhere"), nullptr);
}

TEST_F(WorldLookupTest, TheFirstNodeOfANameWinsAndTheSecondStaysOutOfTheTree)
{
    CQWorldNode* first = Make("Bollard");
    CQWorldNode* second = Make("Bollard", nullptr, dock_);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Find(HashName("Bollard")), first);
    EXPECT_EQ(Root(), first);
    EXPECT_EQ(Root()->CountNameTree(), 1u);
    EXPECT_TRUE(second->NameTreeParent().IsNone());
    // With a third name in the tree, the winner gone: the name is in the tree no more and
    // the other cannot be found by it; with the tree empty every list is walked again.
    CQWorldNode* quay = Make("Quay");
    ASSERT_NE(quay, nullptr);
    first->Release();
    EXPECT_EQ(Root(), quay);
    EXPECT_EQ(Find(HashName("Bollard")), nullptr);
    quay->Release();
    EXPECT_TRUE(World().nameTreeRoot.IsNone());
    CQSector* where = nullptr;
    EXPECT_EQ(World().FindNodeByName("bollard", &where), second);
    EXPECT_EQ(where, dock_);
}

// A node made at run time in a world that holds nodes but no tree (a world file's nodes before
// the tree is built, or a world that never builds one): as the tree's first node it would hide
// every node the lists hold, so the lookups go on walking them.
enum class LateNode { Created, Cloned, ClonedUnder };

struct LateNodeCase {
    const char* name;
    LateNode how;
};

void PrintTo(const LateNodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class WorldLookupLateNodes : public WorldLookupTest, public testing::WithParamInterface<LateNodeCase> {};

TEST_P(WorldLookupLateNodes, KeepEveryNodeOfAWorldWithoutATreeFindable)
{
    // Placed nodes: a clone copies the source's transform.
    CQWorldNode* quay = test_support::AddPlacedNode(first_);
    quay->NameHashField() = HashName("Quay");
    CQWorldNode* crane = test_support::AddPlacedNode(dock_);
    crane->NameHashField() = HashName("Crane");
    CQWorldNode* made = nullptr;
    uint32_t madeHash = 0;
    switch (GetParam().how) {
    case LateNode::Created:
        made = Make("Barge", nullptr, dock_);
        madeHash = HashName("Barge");
        break;
    case LateNode::Cloned:
        made = quay->Clone(nullptr, first_, 0, "%s_c", 0, 0, 0, nullptr);
        madeHash = HashName("Quay_c");
        break;
    case LateNode::ClonedUnder:
        made = quay->Clone(crane, dock_, 0, "%s_u", 0, 0, 0, nullptr);
        madeHash = HashName("Quay_u");
        break;
    }
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->NameHash(), madeHash);
    CQWorldNode* buoy = AddTopLevelNode(first_);
    buoy->NameHashField() = HashName("Buoy");
    CQSector* where = nullptr;
    EXPECT_EQ(Find(HashName("Quay"), &where), quay);
    EXPECT_EQ(where, first_);
    EXPECT_EQ(Find(HashName("Crane"), &where), crane);
    EXPECT_EQ(where, dock_);
    EXPECT_EQ(Find(madeHash), made);
    EXPECT_EQ(Find(HashName("Buoy")), buoy) << "a node that joins a list later is found too";
    EXPECT_TRUE(World().nameTreeRoot.IsNone());
    // Once built, the tree holds them all and answers the same.
    World().BuildNameTree();
    ASSERT_NE(Root(), nullptr);
    EXPECT_EQ(Root()->CountNameTree(), 4u);
    for (CQWorldNode* node : {quay, crane, made, buoy})
        EXPECT_EQ(Find(node->NameHash()), node);
}

INSTANTIATE_TEST_SUITE_P(Ways, WorldLookupLateNodes,
                         testing::Values(LateNodeCase{"Created", LateNode::Created},
                                         LateNodeCase{"Cloned", LateNode::Cloned},
                                         LateNodeCase{"ClonedUnderAnother", LateNode::ClonedUnder}),
                         [](const testing::TestParamInfo<LateNodeCase>& info) { return std::string(info.param.name); });

TEST_F(WorldLookupTest, RemovingTheRootHangsTheRightSubtreeUnderTheLeft)
{
    NodeCreationRecord plain;
    std::vector<CQWorldNode*> nodes;
    // Hashes chosen by hand so the shape is known: 50 at the root, 20 left, 80 right.
    for (uint32_t hash : {50u, 20u, 80u, 10u, 90u}) {
        CQWorldNode* node = AddTopLevelNode(first_);
        node->NameHashField() = hash;
        World().AddToNameTree(node);
        nodes.push_back(node);
    }
    nodes[0]->RemoveFromNameTree(nullptr);
    ASSERT_EQ(Root(), nodes[1]);
    EXPECT_EQ(nodes[1]->NameTreeRight(), nodes[2]->Handle());
    EXPECT_EQ(nodes[2]->NameTreeParent(), nodes[1]->Handle());
    EXPECT_EQ(Root()->CountNameTree(), 4u);
    for (uint32_t hash : {20u, 80u, 10u, 90u})
        EXPECT_NE(Find(hash), nullptr) << hash;
    EXPECT_EQ(Find(50u), nullptr);
    // An inner node with two subtrees: they go back in, the tree still finds every node.
    CQWorldNode* inner = AddTopLevelNode(first_);
    inner->NameHashField() = 85u;
    World().AddToNameTree(inner);
    nodes[2]->RemoveFromNameTree(nullptr);
    for (uint32_t hash : {20u, 85u, 10u, 90u})
        EXPECT_NE(Find(hash), nullptr) << hash;
    EXPECT_EQ(Root()->CountNameTree(), 4u);
}

class NameTreeSizes : public WorldLookupTest, public testing::WithParamInterface<int> {};

TEST_P(NameTreeSizes, TheRebuiltTreeIsBalancedAndInOrder)
{
    const int count = GetParam();
    std::vector<CQWorldNode*> nodes;
    // Ascending hashes: inserted as they come they would make a list as deep as it is long.
    for (int i = 0; i < count; ++i) {
        CQWorldNode* node = AddTopLevelNode(i % 2 == 0 ? first_ : dock_);
        ASSERT_NE(node, nullptr) << i;
        node->NameHashField() = uint32_t(1000 + 7 * i);
        nodes.push_back(node);
    }
    const int used = World().BuildNameTree();
    EXPECT_EQ(used, count < 4096 ? 1 : 2) << "the shared scratch array serves below 4096 nodes";
    ASSERT_NE(Root(), nullptr);
    EXPECT_EQ(Root()->CountNameTree(), uint32_t(count));
    const int depth = TreeDepth(Root());
    EXPECT_LE(depth, int(std::ceil(std::log2(double(count) + 1.0))));
    for (int i = 0; i < count; i += std::max(1, count / 97))
        EXPECT_EQ(Find(uint32_t(1000 + 7 * i)), nodes[size_t(i)]) << i;
}

// The rebuilt tree's lookups answer each filed name with its node, and a name between two
// filed ones, below the first or past the last with none.
TEST_P(NameTreeSizes, EveryFiledNameIsFoundAndNoNameBetweenThem)
{
    const int count = GetParam();
    std::vector<CQWorldNode*> nodes;
    for (int i = 0; i < count; ++i) {
        CQWorldNode* node = AddTopLevelNode(i % 2 == 0 ? first_ : dock_);
        ASSERT_NE(node, nullptr) << i;
        node->NameHashField() = uint32_t(1000 + 7 * i);
        nodes.push_back(node);
    }
    World().BuildNameTree();
    int wrong = 0;
    for (int i = 0; i < count; ++i) {
        wrong += Find(uint32_t(1000 + 7 * i)) != nodes[size_t(i)];
        for (uint32_t between : {1u, 3u, 6u})
            wrong += Find(uint32_t(1000 + 7 * i) + between) != nullptr;
    }
    EXPECT_EQ(wrong, 0);
    for (uint32_t outside : {1u, 999u, 0xffffffffu})
        EXPECT_EQ(Find(outside), nullptr) << outside;
}

INSTANTIATE_TEST_SUITE_P(Counts, NameTreeSizes, testing::Values(1, 2, 3, 100, 4095, 4096),
                         [](const testing::TestParamInfo<int>& info) {
                             return "nodes" + std::to_string(info.param);
                         });

// Once the tree is rebuilt, later changes to it are seen by the next lookup.
enum class TreeChange { NodeMade, NodeRemoved, NodeReleased, TreeDetached };

struct TreeChangeCase {
    const char* name;
    TreeChange change;
};

void PrintTo(const TreeChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class NameTreeChanges : public WorldLookupTest, public testing::WithParamInterface<TreeChangeCase> {};

TEST_P(NameTreeChanges, AreSeenByTheNextLookup)
{
    std::map<uint32_t, CQWorldNode*> expected;
    std::vector<CQWorldNode*> nodes;
    for (int i = 0; i < 300; ++i) {
        CQWorldNode* node = AddTopLevelNode(i % 2 == 0 ? first_ : dock_);
        ASSERT_NE(node, nullptr) << i;
        node->NameHashField() = uint32_t(5000 + 11 * i);
        expected[node->NameHash()] = node;
        nodes.push_back(node);
    }
    World().BuildNameTree();
    for (const auto& [hash, node] : expected)
        ASSERT_EQ(Find(hash), node) << hash;
    CQWorldNode* gone = nodes[150];
    const uint32_t goneHash = gone->NameHash();
    switch (GetParam().change) {
    case TreeChange::NodeMade: {
        CQWorldNode* made = Make("Late");
        ASSERT_NE(made, nullptr);
        expected[made->NameHash()] = made;
        break;
    }
    case TreeChange::NodeRemoved:
        gone->RemoveFromNameTree(nullptr);
        expected[goneHash] = nullptr;
        break;
    case TreeChange::NodeReleased:
        gone->Release();
        expected[goneHash] = nullptr;
        break;
    case TreeChange::TreeDetached:
        // The lists are walked again: every node is still found.
        World().DetachNameTree();
        break;
    }
    int wrong = 0;
    for (const auto& [hash, node] : expected)
        wrong += Find(hash) != node;
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Changes, NameTreeChanges,
                         testing::Values(TreeChangeCase{"NodeMade", TreeChange::NodeMade},
                                         TreeChangeCase{"NodeRemoved", TreeChange::NodeRemoved},
                                         TreeChangeCase{"NodeReleased", TreeChange::NodeReleased},
                                         TreeChangeCase{"TreeDetached", TreeChange::TreeDetached}),
                         [](const testing::TestParamInfo<TreeChangeCase>& info) {
                             return std::string(info.param.name);
                         });

struct ScopeCase {
    const char* name;
    int scope;
    const char* start;     // "" for none
    const char* expected;  // "" for none
};

void PrintTo(const ScopeCase& c, std::ostream* out)
{
    *out << c.name;
}

class WorldLookupScopes : public WorldLookupTest, public testing::WithParamInterface<ScopeCase> {};

// Ship (trigger) > Deck > {Mast, Hold, Cabin}; Hold > Crate; Lone > Only.
TEST_P(WorldLookupScopes, FindTheNodeOfTheirScope)
{
    const ScopeCase& c = GetParam();
    std::map<std::string, CQWorldNode*> named;
    named["Ship"] = Make("Ship", nullptr, nullptr, 0, HashName("CQBehaviourTriggerBox"));
    named["Deck"] = Make("Deck", named["Ship"]);
    for (const char* child : {"Mast", "Hold", "Cabin"})
        named[child] = Make(child, named["Deck"]);
    named["Crate"] = Make("Crate", named["Hold"]);
    named["Lone"] = Make("Lone");
    named["Only"] = Make("Only", named["Lone"]);
    for (auto& [name, node] : named)
        ASSERT_NE(node, nullptr) << name;
    CQWorldNode* start = c.start[0] != 0 ? named[c.start] : nullptr;
    CQWorldNode* expected = c.expected[0] != 0 ? named[c.expected] : nullptr;
    EXPECT_EQ(Find(HashName("Cabin"), nullptr, start, c.scope), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WorldLookupScopes,
    testing::Values(ScopeCase{"anywhere", 0, "", "Cabin"}, ScopeCase{"anywhere_5", 5, "Crate", "Cabin"},
                    ScopeCase{"self", 6, "Crate", "Crate"}, ScopeCase{"self_without_start", 6, "", ""},
                    ScopeCase{"parent", 7, "Crate", "Hold"}, ScopeCase{"parent_of_top_level", 7, "Ship", ""},
                    ScopeCase{"child_next_after_first", 8, "Deck", "Hold"}, ScopeCase{"only_child", 8, "Lone", "Only"},
                    ScopeCase{"no_child", 8, "Crate", ""}, ScopeCase{"trigger_ancestor", 10, "Crate", "Ship"},
                    ScopeCase{"no_trigger_ancestor", 10, "Only", ""}, ScopeCase{"prop_ancestor_none", 9, "Crate", ""},
                    ScopeCase{"resolver_unset", 13, "Crate", ""}, ScopeCase{"above_thirteen", 14, "Crate", ""}),
    [](const testing::TestParamInfo<ScopeCase>& info) { return std::string(info.param.name); });

TEST_F(WorldLookupTest, ARandomChildIsOneOfTheChildrenAndTheResolverAnswersScopeThirteen)
{
    CQWorldNode* deck = Make("Deck");
    std::vector<CQWorldNode*> children;
    for (const char* name : {"A", "B", "C", "D"})
        children.push_back(Make(name, deck));
    bkRandomSeed = 12345;
    std::vector<int> seen(children.size(), 0);
    for (int i = 0; i < 40; ++i) {
        CQWorldNode* found = Find(1u, nullptr, deck, 12);
        auto at = std::find(children.begin(), children.end(), found);
        ASSERT_NE(at, children.end());
        ++seen[size_t(at - children.begin())];
    }
    EXPECT_GT(std::count_if(seen.begin(), seen.end(), [](int n) { return n > 0; }), 1) << "not always the same child";
    EXPECT_EQ(Find(1u, nullptr, children[0], 12), nullptr) << "no children";

    World().nodeResolver = [](uint32_t hash, CQWorldNode* start, void* user) -> CQWorldNode* {
        auto* world = static_cast<CQMode_World*>(user);
        return start == nullptr ? world->FindNodeByHash(hash, nullptr, nullptr, 0) : start;
    };
    EXPECT_EQ(Find(HashName("C"), nullptr, nullptr, 13), children[2]) << "scope 13 needs no start node";
    EXPECT_EQ(Find(HashName("C"), nullptr, deck, 13), deck);
    World().nodeResolver = nullptr;
}

TEST_F(WorldLookupTest, ACreatedNodeTakesItsRecord)
{
    record_.nodeFlags = kNodeRenderable | kNodeEnabled;
    record_.placementPresent = 1;
    record_.position[0] = 2.0f;
    record_.position[1] = 3.0f;
    record_.position[2] = 6.0f;
    record_.bounds[0] = -4.0f;
    record_.bounds[5] = 2.0f;
    record_.bounds[6] = 1.0f;
    record_.drawLayers[0] = 7;
    record_.drawLayers[3] = 9;
    record_.viewportMask = 0x5;
    record_.maxDistance = 30.0f;
    record_.renderRoom = HashName("Cellar");
    CQWorldNode* parent = Make("Crane", nullptr, dock_);
    const int depth = CurrentWorldDepth();
    CQWorldNode* node = Make("Hook", parent, dock_);
    EXPECT_EQ(CurrentWorldDepth(), depth);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Sector(), dock_);
    EXPECT_EQ(node->Parent(), parent->Handle());
    EXPECT_EQ(node->NameHash(), HashName("Hook"));
    EXPECT_EQ(Find(HashName("Hook")), node);
    EXPECT_EQ(node->Flags() & (kNodeRenderable | kNodeEnabled), kNodeRenderable | kNodeEnabled);
    ASSERT_NE(node->GetTransform(1), nullptr);
    EXPECT_FLOAT_EQ(node->GetTransform(1)->position.z, 6.0f);
    EXPECT_FLOAT_EQ(node->Radius(), std::sqrt(16.0f + 4.0f + 1.0f));
    NodeRenderItem* info = node->RenderItem();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->layers[0], 7);
    EXPECT_EQ(info->layers[3], 9);
    EXPECT_EQ(info->viewportMask, 0x5u);
    EXPECT_FLOAT_EQ(info->maxDistance, 900.0f) << "kept squared";
    EXPECT_EQ(uintptr_t(info->room), uintptr_t(HashName("Cellar")));

    record_.nodeFlags = 0;
    record_.placementPresent = 0;
    CQWorldNode* plain = Make("Plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->Sector(), first_) << "no sector: the first";
    EXPECT_NE(plain->Flags() & kNodeRenderable, 0u) << "a plain node is allocated renderable";
    EXPECT_EQ(plain->GetTransform(1), nullptr) << "no placement: no transform";
}

TEST_F(WorldLookupTest, CreationFailsCleanlyWithTheWorldStackBalanced)
{
    const int depth = CurrentWorldDepth();
    EXPECT_EQ(World().CreateNode(nullptr, nullptr, "X", 0, 0, nullptr, 0, nullptr), nullptr) << "no record";
    EXPECT_EQ(Make("X", nullptr, nullptr, 0, HashName("NoSuchBehaviourClass")), nullptr);
    EXPECT_EQ(CurrentWorldDepth(), depth);
    EXPECT_EQ(first_->nodeCount, 0);
    EXPECT_EQ(Find(HashName("X")), nullptr);
    TestWorld empty("Empty");
    EXPECT_EQ(empty.CreateNode(nullptr, nullptr, "X", 0, 0, &record_, 0, nullptr), nullptr) << "no sector";
}

TEST_F(WorldLookupTest, ANodeMadeLateCatchesUpWithTheWorldStage)
{
    World().loadStage = kWorldLastStage + 1;
    record_.counter = 42;
    CQWorldNode* node = Make("Late", nullptr, dock_, 0, HashName("LoggingBehaviour"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->LoadStage(), kWorldLastStage + 1);
    EXPECT_NE(node->LifeFlags() & kNodeActivated, 0) << "past the activation stage";
    const std::vector<std::string>& log = BehaviourLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "b:ReadEntityData 42 0"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "b:Activate 7 9"), log.end());

    BehaviourLog().clear();
    World().loadStage = kWorldFirstStage;
    CQWorldNode* early = Make("Early", nullptr, nullptr, 0x2, HashName("LoggingBehaviour"));
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(early->LoadStage(), 0);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) { return line.find("ReadEntityData") != std::string::npos; }),
              0)
        << "flag 0x2: the behaviours keep their designer defaults";
}

TEST_F(WorldLookupTest, FreshInstancesOnlyWhenAsked)
{
    CountingStore store;
    World().referenceData = &store;
    const uint32_t barrel = HashName("Barrel");
    CQWorldNode* a = Make("A", nullptr, nullptr, 0, 0, barrel);
    CQWorldNode* b = Make("B", nullptr, nullptr, 0, 0, barrel);
    CQWorldNode* c = Make("C", nullptr, nullptr, 0x1, 0, barrel);
    CQWorldNode* d = Make("D", nullptr, nullptr, 0x1, 0, barrel);
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(a->EntityInstance(), b->EntityInstance()) << "the shared instance";
    EXPECT_NE(c->EntityInstance(), d->EntityInstance());
    EXPECT_NE(c->EntityInstance(), a->EntityInstance());
    EXPECT_EQ(store.created, 2);
    EXPECT_EQ(c->EntityInstance()->typeHash, barrel);
    for (CQWorldNode* node : {a, b, c, d})
        node->Release();
    World().referenceData = nullptr;
}

TEST_F(WorldLookupTest, NodesOfAClassAreFoundInSectorOrderContinuingAfterTheLastFound)
{
    const uint32_t barrel = HashName("Barrel");
    auto withClass = [](CQSector* sector, uint32_t classHash) {
        CQWorldNode* node = AddTopLevelNode(sector, kNodeEnabled);
        if (classHash != 0)
            node->EntityInstance() = LoggingEntity::Make(classHash);
        return node;
    };
    CQWorldNode* crate = withClass(first_, HashName("Crate"));
    CQWorldNode* b1 = withClass(first_, barrel);
    CQWorldNode* bare = withClass(dock_, 0);
    CQWorldNode* b2 = withClass(dock_, barrel);
    CQWorldNode* b3 = withClass(dock_, barrel);

    CQWorldNode* found = World().FindNodeOfClass(barrel, 1, nullptr);
    EXPECT_EQ(found, b1);
    std::vector<CQWorldNode*> later;
    while ((found = World().FindNodeOfClass(barrel, 1, found)) != nullptr && later.size() < 8)
        later.push_back(found);
    ASSERT_EQ(later.size(), 2u) << "after the dock's barrels nothing: the first sector is not searched again";
    EXPECT_TRUE((later[0] == b2 && later[1] == b3) || (later[0] == b3 && later[1] == b2));
    EXPECT_EQ(World().FindNodeOfClass(0, 1, nullptr), bare) << "class 0, exact: a node without an entity class";
    EXPECT_NE(World().FindNodeOfClass(0, 0, nullptr), nullptr);
    EXPECT_EQ(World().FindNodeOfClass(0, 0, nullptr)->Sector(), first_) << "class 0: any node, the first sector first";
    EXPECT_EQ(World().FindNodeOfClass(HashName("Nothing"), 1, nullptr), nullptr);
    EXPECT_EQ(World().FindNodeOfClass(HashName("Crate"), 1, nullptr), crate);
    EXPECT_EQ(World().FindNodeOfClass(HashName("Crate"), 1, crate), nullptr);
}

struct FolderCase {
    const char* name;
    const char* given;  // null: none
    const char* stored;
};

void PrintTo(const FolderCase& c, std::ostream* out)
{
    *out << c.name;
}

class WorldFolders : public WorldLookupTest, public testing::WithParamInterface<FolderCase> {};

TEST_P(WorldFolders, AreStoredEndingInABackslashAndRenameTheSectorPackages)
{
    const FolderCase& c = GetParam();
    World().SetWorldFolder("old\\");
    World().SetWorldFolder(c.given);
    EXPECT_STREQ(World().folder, c.stored);
    for (CQSector* sector : {first_, dock_}) {
        const std::string package = sector->packageName;
        EXPECT_EQ(package.rfind(c.stored, 0), 0u) << package;
        EXPECT_EQ(package.find("old"), std::string::npos) << package;
        EXPECT_EQ(uint32_t(sector->GetPackageId()), HashName(sector->packageName));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WorldFolders,
                         testing::Values(FolderCase{"without_backslash", "levels", "levels\\"},
                                         FolderCase{"with_backslash", "levels\\", "levels\\"},
                                         FolderCase{"nested", "data\\levels", "data\\levels\\"},
                                         FolderCase{"empty", "", ""}, FolderCase{"none", nullptr, ""}),
                         [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

} // namespace
