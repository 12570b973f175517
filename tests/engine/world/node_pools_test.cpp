// Node pools: the source's pool started at the pool stage, references that resolve by name
// and hand out the drawing node or pool members, templates applied once, the node's take,
// spawn and release operations, and the search for a simulation.

#include "engine/behaviours/logic_behaviours.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_link_behaviours.h"
#include "engine/world/node_pools.h"
#include "engine/world/node_referencing.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using korvex::engine::BehaviourObserveNode;
using korvex::engine::BehaviourPoolInfo;
using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::BehaviourLog;
using test_support::LoggingBehaviour;
using test_support::TestWorld;

// Logs the effect and settings calls the pool operations make.
class EffectProbe : public LoggingBehaviour {
public:
    EffectProbe(CQWorldNode* node, uint8_t kind, const char* name) : LoggingBehaviour(node, kind, name) {}
    void RestartEffect() override { BehaviourLog().push_back(name + ":RestartEffect"); }
    void SwitchOnEffect() override { BehaviourLog().push_back(name + ":SwitchOnEffect"); }
    void CopySettings(CQBehaviour* source) override
    {
        BehaviourLog().push_back(name + "<-" + static_cast<LoggingBehaviour*>(source)->name);
    }
    uint32_t effectFlags = 0;
};

uint32_t ProbeEffectFlags(const CQBehaviour* effect)
{
    return static_cast<const EffectProbe*>(effect)->effectFlags;
}

class Simulation : public BehaviourSimulationBase {
public:
    explicit Simulation(CQWorldNode* node) : BehaviourSimulationBase(node) {}
    bool AllowsKindBehaviour() override { return true; }
};

class NodePoolTest : public testing::Test {
protected:
    // The effect calls of the log (placing a node also tells its behaviours of the move).
    static std::vector<std::string> EffectCalls()
    {
        std::vector<std::string> out;
        for (const std::string& line : BehaviourLog())
            if (line.find("Effect") != std::string::npos)
                out.push_back(line);
        return out;
    }

    NodePoolTest() : fixture_(128)
    {
        RegisterLogicBehaviours();
        BehaviourLog().clear();
        previousReader_ = SetEffectFlagsReader(&ProbeEffectFlags);
    }
    ~NodePoolTest() override
    {
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
        SetEffectFlagsReader(previousReader_);
        BehaviourLog().clear();
    }

    // A renderable node with one transform in both fields, named by the hash.
    CQWorldNode* Node(uint32_t nameHash, uint32_t flags = kNodeEnabled)
    {
        CQWorldNode* node = AddTopLevelNode(sector_, flags, 1);
        node->NameHashField() = nameHash;
        auto* t = new Transform(0);
        t->AddRef(0);
        node->TransformField() = t;
        node->BaseTransform() = t;
        nodes_.push_back(node);
        return node;
    }
    // A source node with a pool of `extra` hidden members besides itself, started.
    NodePool* Source(CQWorldNode* source, int extra)
    {
        auto* info = static_cast<BehaviourPoolInfo*>(source->GetPoolInfo());
        auto* pool = new NodePool(source);
        info->EnsureObjects()->nodePool = pool;
        for (int i = 0; i < extra; ++i)
            pool->AddMember(Node(0x5000u + uint32_t(i), kNodeEnabled));
        source->RunStage(&world_, kNodePoolStage);
        return pool;
    }
    // A node drawing from the source named by the hash, resolved at its pool stage.
    CQWorldNode* Drawer(uint32_t nameHash, uint32_t sourceHash)
    {
        CQWorldNode* node = Node(nameHash, kNodeEnabled | kNodeShown);
        node->SetPoolReference(nullptr, sourceHash);
        node->RunStage(&world_, kNodePoolStage);
        return node;
    }
    static NodePoolReference* ReferenceOf(const CQWorldNode* node)
    {
        BehaviourPoolInfo* info = FindPoolInfo(node);
        return info != nullptr ? static_cast<NodePoolReference*>(info->PoolReference()) : nullptr;
    }
    static PoolMembershipRecord* MembershipOf(const CQWorldNode* node)
    {
        BehaviourPoolInfo* info = FindPoolInfo(node);
        return info != nullptr ? info->Membership() : nullptr;
    }
    EffectProbe* Probe(CQWorldNode* node, uint8_t kind, const char* name, bool notCloned = false)
    {
        auto* b = new EffectProbe(node, kind, name);
        if (notCloned)
            b->flags |= kBehaviourNotCloned;
        node->AddBehaviour(b);
        return b;
    }

    BehaviourFixture fixture_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    EffectFlagsReader previousReader_ = nullptr;
};

struct NothingCase {
    const char* name;
    std::function<CQWorldNode*(CQWorldNode*)> run;  // the answer (the node for setters)
};
void PrintTo(const NothingCase& c, std::ostream* os) { *os << c.name; }

class OperationsGivenNothing : public NodePoolTest, public testing::WithParamInterface<NothingCase> {};

TEST_P(OperationsGivenNothing, MakeNoBehaviourAndAnswerTheNodeItself)
{
    CQWorldNode* node = Node(0x10);
    EXPECT_EQ(GetParam().run(node), node);
    EXPECT_EQ(node->GetBehaviourAt(0), nullptr);
    EXPECT_EQ(node->StateFlags() & kNodeStatePoolInfo, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, OperationsGivenNothing,
    testing::Values(NothingCase{"SetActionListNull", [](CQWorldNode* n) { n->SetActionList(nullptr); return n; }},
                    NothingCase{"SetObservedNodeNull", [](CQWorldNode* n) { n->SetObservedNode(nullptr); return n; }},
                    NothingCase{"SetObservedHashZero", [](CQWorldNode* n) { n->SetObservedNodeHash(0); return n; }},
                    NothingCase{"GetPooledNode", [](CQWorldNode* n) { return n->GetPooledNode(3); }},
                    NothingCase{"TakePooledNode", [](CQWorldNode* n) { return n->TakePooledNode(); }},
                    NothingCase{"TakeToSwitchOn", [](CQWorldNode* n) { return n->TakePooledNodeToSwitchOn(); }},
                    NothingCase{"SpawnOrFail", [](CQWorldNode* n) {
                                    return n->SpawnFromPoolOrFail(0, nullptr, nullptr, nullptr, nullptr, nullptr);
                                }}),
    [](const testing::TestParamInfo<NothingCase>& info) { return std::string(info.param.name); });

TEST_F(NodePoolTest, AnObservedHashMakesTheBehaviourThatResolvesItAtStageZero)
{
    CQWorldNode* watcher = Node(0x11);
    CQWorldNode* watched = Node(0x12);
    watcher->SetObservedNodeHash(0x12);
    auto* observe = static_cast<BehaviourObserveNode*>(watcher->GetBehaviour(kBehaviourKindObserveNode));
    ASSERT_NE(observe, nullptr);
    EXPECT_EQ(observe->observedHash, 0x12u);
    watcher->RunStage(&world_, kNodeBindStage);
    EXPECT_EQ(watcher->GetObservedNode(), watched);
}

TEST_F(NodePoolTest, ThePoolStageEnrolsTheSourceFirstAndEveryMemberCarriesTheSource)
{
    CQWorldNode* source = Node(0x100);
    NodePool* pool = Source(source, 2);
    EXPECT_TRUE(pool->poolFlags & kNodePoolStarted);
    ASSERT_EQ(pool->count, 3);
    EXPECT_EQ(pool->members[0], source);
    for (int32_t i = 0; i < pool->count; ++i) {
        PoolMembershipRecord* record = MembershipOf(pool->members[i]);
        ASSERT_NE(record, nullptr) << i;
        EXPECT_EQ(record->index, i);
        EXPECT_EQ(record->source, source);
        EXPECT_EQ(record->pool, pool);
        EXPECT_EQ(record->flags, 1u);
    }
}

TEST_F(NodePoolTest, AReferenceResolvesByNameAndGivesTheSourceAtMostOneReference)
{
    CQWorldNode* source = Node(0x100);
    NodePool* pool = Source(source, 2);
    CQWorldNode* x = Drawer(0x200, 0x100);
    NodePoolReference* rx = ReferenceOf(x);
    ASSERT_NE(rx, nullptr);
    EXPECT_EQ(rx->poolFlags & kPoolReferenceUnresolved, 0u);
    EXPECT_EQ(rx->sourcePool, pool);
    PoolMembershipRecord* record = MembershipOf(x);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->node, x);
    EXPECT_EQ(record->index, -1);
    EXPECT_EQ(record->source, x);
    EXPECT_EQ(record->pool, pool);

    NodePoolReference* own = ReferenceOf(source);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->sourcePool, pool);
    EXPECT_EQ(own->poolFlags, kPoolReferenceDefaults);
    Drawer(0x201, 0x100);
    EXPECT_EQ(ReferenceOf(source), own);
}

TEST_F(NodePoolTest, AnUnresolvableReferenceStaysANameAndHandsOutNothing)
{
    CQWorldNode* x = Drawer(0x200, 0xDEAD);
    NodePoolReference* rx = ReferenceOf(x);
    ASSERT_NE(rx, nullptr);
    EXPECT_TRUE(rx->poolFlags & kPoolReferenceUnresolved);
    EXPECT_EQ(rx->sourcePool, nullptr);
    EXPECT_EQ(rx->sourceHash, 0xDEADu);
    EXPECT_EQ(MembershipOf(x), nullptr);
    for (int32_t index : {0, 1})
        EXPECT_EQ(x->GetPooledNode(index), nullptr) << index;
}

TEST_F(NodePoolTest, TheOwnNodeFlagHandsOutTheDrawerUntilItIsReleased)
{
    CQWorldNode* source = Node(0x100);
    NodePool* pool = Source(source, 2);
    CQWorldNode* x = Drawer(0x200, 0x100);
    NodePoolReference* rx = ReferenceOf(x);
    rx->poolFlags |= kPoolReferenceOwnNode;
    for (int32_t index : {0, 1, 7})
        EXPECT_EQ(x->GetPooledNode(index), x) << index;
    rx->poolFlags |= kPoolReferenceReleased;
    CQWorldNode* drawn = x->GetPooledNode(1);
    ASSERT_NE(drawn, nullptr);
    EXPECT_NE(drawn, x);
    EXPECT_EQ(MembershipOf(drawn)->pool, pool);
}

struct PlacementCase {
    const char* name;
    uint32_t flags;
    bool rotation;
    bool scale;
};
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class TemplatePlacement : public NodePoolTest, public testing::WithParamInterface<PlacementCase> {};

TEST_P(TemplatePlacement, CopiesOrientationAndScaleAsFlaggedButNeverThePosition)
{
    const PlacementCase& c = GetParam();
    CQWorldNode* source = Node(0x100);
    NodePool* pool = Source(source, 1);
    CQWorldNode* member = pool->members[1];
    member->TransformField()->SetPositionXYZ(1.0f, 2.0f, 3.0f);
    CQWorldNode* x = Drawer(0x200, 0x100);
    const float s = std::sqrt(0.5f);
    x->TransformField()->SetPositionXYZ(50.0f, 60.0f, 70.0f);
    x->TransformField()->SetRotation({0.0f, s, 0.0f, s});
    x->TransformField()->SetScale(2.0f, 3.0f, 4.0f);
    x->StateFlags() = (x->StateFlags() & ~kPoolTemplateStateMask) | 0x105u;
    member->StateFlags() |= 0x2u | 0x1000u;
    ReferenceOf(x)->poolFlags = (ReferenceOf(x)->poolFlags & ~(kPoolReferenceCopyOrientation | kPoolReferenceCopyScale)) |
                                c.flags;

    ReferenceOf(x)->ApplyTemplate(member);

    const Transform* t = member->TransformField();
    EXPECT_EQ(t->position.x, 1.0f);
    EXPECT_EQ(t->position.y, 2.0f);
    EXPECT_EQ(t->position.z, 3.0f);
    EXPECT_FLOAT_EQ(t->rotation.y, c.rotation ? s : 0.0f);
    EXPECT_FLOAT_EQ(t->rotation.w, c.rotation ? s : 1.0f);
    EXPECT_EQ(t->scale.z, c.scale ? 4.0f : 1.0f);
    // The request bits come from the template; bits outside the mask stay.
    EXPECT_EQ(member->StateFlags() & kPoolTemplateStateMask, 0x105u);
    EXPECT_TRUE(member->StateFlags() & 0x1000u);
    EXPECT_EQ(MembershipOf(member)->source, x);
}

INSTANTIATE_TEST_SUITE_P(Flags, TemplatePlacement,
                         testing::Values(PlacementCase{"Neither", 0, false, false},
                                         PlacementCase{"Orientation", kPoolReferenceCopyOrientation, true, false},
                                         PlacementCase{"Scale", kPoolReferenceCopyScale, false, true},
                                         PlacementCase{"Both", kPoolReferenceCopyOrientation | kPoolReferenceCopyScale,
                                                       true, true}),
                         [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

struct PairingCase {
    const char* name;
    // Kinds in chain order; a leading 'x' marks a behaviour that is not cloned.
    std::vector<std::string> templateChain;
    std::vector<std::string> targetChain;
    std::vector<std::string> copies;  // "target<-template", in walk order
};
void PrintTo(const PairingCase& c, std::ostream* os) { *os << c.name; }

class TemplateBehaviours : public NodePoolTest, public testing::WithParamInterface<PairingCase> {
protected:
    void Chain(CQWorldNode* node, const std::vector<std::string>& kinds, const char* side)
    {
        for (const std::string& k : kinds) {
            const bool skip = k[0] == 'x';
            const int kind = std::stoi(skip ? k.substr(1) : k);
            names_.push_back(std::string(side) + std::to_string(kind));
            Probe(node, uint8_t(kind), names_.back().c_str(), skip);
        }
    }
    std::vector<std::string> names_;
};

TEST_P(TemplateBehaviours, PairByPositionAndCopyOnlyTheSameKind)
{
    const PairingCase& c = GetParam();
    names_.reserve(16);
    CQWorldNode* source = Node(0x100);
    NodePool* pool = Source(source, 1);
    CQWorldNode* member = pool->members[1];
    CQWorldNode* x = Drawer(0x200, 0x100);
    // The pool info sits first on both chains: pair it off before the probes.
    Chain(x, c.templateChain, "t");
    Chain(member, c.targetChain, "n");
    BehaviourLog().clear();
    ReferenceOf(x)->ApplyTemplate(member);
    std::vector<std::string> copies;
    for (const std::string& line : BehaviourLog())
        if (line.find("<-") != std::string::npos)
            copies.push_back(line);
    EXPECT_EQ(copies, c.copies);
}

INSTANTIATE_TEST_SUITE_P(
    Chains, TemplateBehaviours,
    testing::Values(PairingCase{"KindsDifferAfterTheFirstPair", {"5", "13", "47"}, {"5", "47"}, {"n5<-t5"}},
                    PairingCase{"NotClonedInTheTemplateIsSteppedOver",
                                {"5", "x13", "47"},
                                {"5", "47"},
                                {"n5<-t5", "n47<-t47"}},
                    PairingCase{"NotClonedInTheTargetIsSteppedOver",
                                {"5", "47"},
                                {"5", "x13", "47"},
                                {"n5<-t5", "n47<-t47"}},
                    PairingCase{"ShorterTargetEndsTheWalk", {"5", "47"}, {"5"}, {"n5<-t5"}}),
    [](const testing::TestParamInfo<PairingCase>& info) { return std::string(info.param.name); });

TEST_F(NodePoolTest, ASecondTemplateCallWithTheSameTemplateCopiesNothing)
{
    CQWorldNode* source = Node(0x100);
    NodePool* pool = Source(source, 1);
    CQWorldNode* member = pool->members[1];
    CQWorldNode* x = Drawer(0x200, 0x100);
    Probe(x, 47, "t47");
    Probe(member, 47, "n47");
    ReferenceOf(x)->ApplyTemplate(member);
    BehaviourLog().clear();
    ReferenceOf(x)->poolFlags |= kPoolReferenceCopyOrientation;
    x->TransformField()->SetRotation({1.0f, 0.0f, 0.0f, 0.0f});
    ReferenceOf(x)->ApplyTemplate(member);
    EXPECT_TRUE(BehaviourLog().empty());
    EXPECT_EQ(member->TransformField()->rotation.w, 1.0f);
}

TEST_F(NodePoolTest, ANodeReturnedAndDrawnByAnotherCarriesTheLastDrawersSettings)
{
    CQWorldNode* source = Node(0x100);
    NodePool* pool = Source(source, 1);
    CQWorldNode* member = pool->members[1];
    source->Flags() |= kNodeShown;  // busy: only the member is free
    CQWorldNode* x = Drawer(0x200, 0x100);
    CQWorldNode* y = Drawer(0x201, 0x100);
    const struct {
        CQWorldNode* drawer;
        float scale;
    } draws[] = {{x, 2.0f}, {y, 3.0f}, {source, 5.0f}};
    for (const auto& d : draws)
        d.drawer->TransformField()->SetScale(d.scale, d.scale, d.scale);
    for (const auto& d : draws) {
        CQWorldNode* drawn = d.drawer->GetPooledNode(0);
        ASSERT_EQ(drawn, member);
        EXPECT_EQ(member->TransformField()->scale.x, d.scale);
        EXPECT_EQ(MembershipOf(member)->source, d.drawer);
    }
}

struct TakeCase {
    const char* name;
    bool shown;
    bool membership;
    bool reference;
    bool effectSwitch;
    const char* take;      // answer of TakePooledNode: "self", "pool" or "none"
    const char* switchOn;  // answer of TakePooledNodeToSwitchOn
};
void PrintTo(const TakeCase& c, std::ostream* os) { *os << c.name; }

class TakeChoice : public NodePoolTest, public testing::WithParamInterface<TakeCase> {};

TEST_P(TakeChoice, HandsOutTheNodeItselfAPoolMemberOrNone)
{
    const TakeCase& c = GetParam();
    CQWorldNode* source = Node(0x100);
    NodePool* pool = Source(source, 1);
    source->Flags() |= kNodeShown;
    CQWorldNode* member = pool->members[1];
    CQWorldNode* node = Node(0x300, kNodeEnabled | (c.shown ? kNodeShown : 0));
    Probe(node, kBehaviourKindEffect, "fx")->effectFlags = c.effectSwitch ? kEffectFirstSwitch : 0;
    auto* info = static_cast<BehaviourPoolInfo*>(node->GetPoolInfo());
    PoolInfoObjects* objects = info->EnsureObjects();
    if (c.reference)
        node->SetPoolReference(pool, 0);
    else
        objects->nodePool = new NodePool(source);  // a pool that hands out nothing
    if (c.membership)
        objects->membership = new PoolMembershipRecord{node, -1, pool, 1, node, 0};
    auto answer = [&](CQWorldNode* n) { return n == node ? "self" : n == member ? "pool" : n ? "other" : "none"; };
    EXPECT_STREQ(answer(node->TakePooledNodeToSwitchOn()), c.switchOn);
    member->Flags() &= ~kNodeShown;
    EXPECT_STREQ(answer(node->TakePooledNode()), c.take);
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, TakeChoice,
    testing::Values(
        // No membership: Take answers the node itself; a hidden node switches itself on.
        TakeCase{"HiddenNoMembership", false, false, true, false, "self", "self"},
        TakeCase{"ShownNoMembership", true, false, true, false, "self", "none"},
        // A hidden drawer whose effect is off is its own node.
        TakeCase{"HiddenEffectOff", false, true, true, false, "self", "self"},
        // Effect on: the drawer is busy, a member is drawn.
        TakeCase{"HiddenEffectOn", false, true, true, true, "pool", "pool"},
        TakeCase{"ShownEffectOff", true, true, true, false, "pool", "pool"},
        // Without a reference the node's own (empty) pool answers.
        TakeCase{"HiddenNoReference", false, true, false, false, "none", "none"}),
    [](const testing::TestParamInfo<TakeCase>& info) { return std::string(info.param.name); });

TEST_F(NodePoolTest, SwitchingOnFromAnEmptyPoolTellsThePoolAndRestartingTakesABusyMember)
{
    CQWorldNode* source = Node(0x100, kNodeEnabled | kNodeShown);
    NodePool* pool = Source(source, 1);
    CQWorldNode* member = pool->members[1];
    member->Flags() |= kNodeShown;
    Probe(member, 1, "m");
    Probe(source, 1, "s");
    EXPECT_EQ(source->SpawnFromPoolOrFail(0, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(pool->emptyNotices, 1);
    EXPECT_TRUE(EffectCalls().empty());

    const Vector3 at = {4.0f, 5.0f, 6.0f, 1.0f};
    CQWorldNode* spawned = source->SpawnFromPool(0, &at, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(spawned, nullptr);
    EXPECT_EQ(spawned->TransformField()->position.y, 5.0f);
    const std::string name = spawned == member ? "m" : "s";
    EXPECT_EQ(EffectCalls(), (std::vector<std::string>{name + ":RestartEffect"}));

    member->Flags() &= ~kNodeShown;
    BehaviourLog().clear();
    EXPECT_EQ(source->SpawnFromPoolOrFail(0, nullptr, nullptr, nullptr, nullptr, nullptr), member);
    EXPECT_EQ(EffectCalls(), (std::vector<std::string>{"m:SwitchOnEffect"}));
}

TEST_F(NodePoolTest, RestartingReachesTheSubtreeBackwardsAndThePlacedNode)
{
    CQWorldNode* top = Node(0x1);
    CQWorldNode* placed = Node(0x2);
    Probe(top, 1, "top");
    auto* ref = new CQBehaviourNodeRef(top);
    top->AddBehaviour(ref);
    ReferenceRecord record;
    record.user = placed;
    ref->record = &record;
    Probe(placed, 1, "placed");
    std::vector<CQWorldNode*> children;
    for (const char* name : {"c1", "c2", "c3"}) {
        CQWorldNode* child = AllocWorldNode(0);
        sector_->AddNodeUnder(child, top);
        nodes_.push_back(child);
        Probe(child, 1, name);
    }
    // From the first child along the previous links.
    std::vector<std::string> expected = {"top:RestartEffect"};
    CQWorldNode* first = top->FirstChild().Resolve();
    CQWorldNode* at = first;
    do {
        expected.push_back(static_cast<LoggingBehaviour*>(at->GetBehaviourAt(0))->name + ":RestartEffect");
        at = at->PrevSibling().Resolve();
    } while (at != first);
    expected.push_back("placed:RestartEffect");

    top->NotifyBehaviours(1);
    EXPECT_EQ(BehaviourLog(), expected);
    BehaviourLog().clear();
    top->NotifyBehaviours(0);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"top:RestartEffect", "placed:RestartEffect"}));
    ref->record = nullptr;
}

TEST_F(NodePoolTest, ReleasingAnAdoptedMemberLocksItInItsPoolOrMarksItsReference)
{
    CQWorldNode* source = Node(0x100);
    NodePool* pool = Source(source, 1);
    CQWorldNode* member = pool->members[1];
    auto* memberInfo = FindPoolInfo(member);
    memberInfo->EnsureObjects()->entity = new PoolEntityRecord;
    member->ReleaseToPool(1);
    EXPECT_TRUE(pool->locked[1]);
    EXPECT_TRUE(member->Flags() & kNodeLockedInPool);
    member->ReleaseToPool(0);
    EXPECT_FALSE(pool->locked[1]);
    EXPECT_FALSE(member->Flags() & kNodeLockedInPool);

    CQWorldNode* x = Drawer(0x200, 0x100);
    FindPoolInfo(x)->EnsureObjects()->entity = new PoolEntityRecord;
    x->ReleaseToPool(1);
    EXPECT_TRUE(ReferenceOf(x)->poolFlags & kPoolReferenceReleased);
    x->ReleaseToPool(0);
    EXPECT_FALSE(ReferenceOf(x)->poolFlags & kPoolReferenceReleased);

    // Without an entity record nothing is told.
    CQWorldNode* other = Node(0x400);
    other->ReleaseToPool(1);
    EXPECT_FALSE(other->Flags() & kNodeLockedInPool);
}

struct SimulationCase {
    const char* name;
    int holder;  // 0 the node, 1 its parent, 2 the grandparent, -1 none on the chain
    int useDefault;
    bool expectDefault;
};
void PrintTo(const SimulationCase& c, std::ostream* os) { *os << c.name; }

class FindSimulationCases : public NodePoolTest, public testing::WithParamInterface<SimulationCase> {};

TEST_P(FindSimulationCases, SearchesUpTheHierarchyThenTheFirstSector)
{
    const SimulationCase& c = GetParam();
    CQWorldNode* grand = Node(0x1);
    CQWorldNode* parent = AllocWorldNode(0);
    sector_->AddNodeUnder(parent, grand);
    nodes_.push_back(parent);
    CQWorldNode* node = AllocWorldNode(0);
    sector_->AddNodeUnder(node, parent);
    nodes_.push_back(node);
    CQWorldNode* chain[] = {node, parent, grand};
    CQBehaviour* onChain = nullptr;
    if (c.holder >= 0) {
        onChain = new Simulation(chain[c.holder]);
        chain[c.holder]->AddBehaviour(onChain);
    }
    CQWorldNode* elsewhere = Node(0x9);
    auto* fallback = new Simulation(elsewhere);
    elsewhere->AddBehaviour(fallback);
    ASSERT_GE(sector_->KindCount(kBehaviourKindSimulation), 1u);
    CQBehaviour* expected = c.holder >= 0 ? onChain : c.expectDefault ? sector_->KindAt(kBehaviourKindSimulation, 0) : nullptr;
    EXPECT_EQ(node->FindSimulation(c.useDefault), expected);
}

INSTANTIATE_TEST_SUITE_P(Holders, FindSimulationCases,
                         testing::Values(SimulationCase{"OnTheNode", 0, 1, false},
                                         SimulationCase{"OnTheParent", 1, 0, false},
                                         SimulationCase{"OnTheGrandparent", 2, 1, false},
                                         SimulationCase{"FirstSectorByDefault", -1, 1, true},
                                         SimulationCase{"NoneWithoutDefault", -1, 0, false}),
                         [](const testing::TestParamInfo<SimulationCase>& info) {
                             return std::string(info.param.name);
                         });

struct PassMaskCase {
    const char* name;
    uint32_t itemPassMask;
    bool poolInfo;
    bool placed;        // the pool info's entity record holds a current reference record
    uint32_t groupMask;  // that record's group bits
    bool expected;      // in the main pass (mask 1)
};
void PrintTo(const PassMaskCase& c, std::ostream* os) { *os << c.name; }

class PassMask : public NodePoolTest, public testing::WithParamInterface<PassMaskCase> {};

TEST_P(PassMask, ThePlacedRecordsGroupMaskNarrowsTheItemsPasses)
{
    const PassMaskCase& c = GetParam();
    CQWorldNode* node = Node(0x700);
    ASSERT_NE(node->GetOrCreateRenderInfo(), nullptr);
    node->RenderItem()->passMask = c.itemPassMask;
    ReferenceRecord record;
    record.flags = c.groupMask | kReferenceAnchored;  // the anchored bit is not a group
    if (c.poolInfo) {
        auto* info = static_cast<BehaviourPoolInfo*>(node->GetPoolInfo());
        auto* entity = new PoolEntityRecord;
        info->EnsureObjects()->entity = entity;
        if (c.placed)
            entity->currentRecord = &record;
    }
    EXPECT_EQ(node->MatchesPassMask(), c.expected);
    EXPECT_EQ(node->IsInCurrentPass(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PassMask,
    testing::Values(PassMaskCase{"no_pool_info", 0x3, false, false, 0, true},
                    PassMaskCase{"not_in_the_main_pass", 0x2, false, false, 0, false},
                    PassMaskCase{"pool_info_not_placed", 0x1, true, false, 0, true},
                    PassMaskCase{"placed_in_a_group_of_the_pass", 0x3, true, true, 0x5, true},
                    PassMaskCase{"placed_in_other_groups", 0x3, true, true, 0x6, false},
                    PassMaskCase{"placed_without_groups", 0x1, true, true, 0, false}),
    [](const testing::TestParamInfo<PassMaskCase>& info) { return std::string(info.param.name); });

class RecordingPoolListener : public NodePoolListener {
public:
    void OnNodeLeavesWorld(NodePoolObject* pool, CQWorldNode* node) override { told.push_back({pool, node}); }
    std::vector<std::pair<NodePoolObject*, CQWorldNode*>> told;
};

TEST_F(NodePoolTest, ANodeLeavingItsWorldTellsThePoolItBelongsTo)
{
    CQWorldNode* source = Node(0x100);
    NodePool* pool = Source(source, 1);
    CQWorldNode* member = pool->members[1];
    CQWorldNode* drawer = Drawer(0x200, 0x100);  // draws from the pool but is not in it
    CQWorldNode* plain = Node(0x300);
    CQWorldNode* otherSource = Node(0x400);
    Source(otherSource, 0);  // a pool nobody listens to

    RecordingPoolListener listener;
    pool->listener = &listener;
    struct Leaving {
        const char* who;
        CQWorldNode* node;
        bool told;
    };
    const Leaving cases[] = {
        {"member", member, true},
        {"source", source, true},
        {"drawer", drawer, false},
        {"node without pool info", plain, false},
        {"source of an unwatched pool", otherSource, false},
    };
    for (const Leaving& c : cases) {
        SCOPED_TRACE(c.who);
        listener.told.clear();
        c.node->RemoveFromWorld(&world_);
        if (c.told) {
            ASSERT_EQ(listener.told.size(), 1u);
            EXPECT_EQ(listener.told[0].first, pool);
            EXPECT_EQ(listener.told[0].second, c.node);
        } else {
            EXPECT_TRUE(listener.told.empty());
        }
    }
}

} // namespace
