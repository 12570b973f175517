// The effect actions: their table records and defaults; the start time offset handed to the
// effect; restarts of a node, of its subtree, of a pool's source itself, of a member picked by
// index and of a free member, with placement and the output reference; switching on with the
// fall-back on an exhausted pool's source; switching off.

#include "engine/features/effects/effect_features.h"
#include "engine/effects/effect_behaviour.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../engine_feature_fixture.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/property_types.h"
#include "engine/world/node_link_behaviours.h"
#include "engine/world/node_pools.h"
#include "engine/world/world_node.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"

namespace {

using feature_test::BlockFromEngineRecord;
using feature_test::FeatureWorld;
using feature_test::MakeEngineAction;
using feature_test::NodeRef;
using feature_test::ParameterTypes;
using korvex::engine::BehaviourPoolInfo;
using test_support::BehaviourLog;
using test_support::LoggingBehaviour;

constexpr uint32_t kNode = 0x39E00001;
constexpr uint32_t kChild = 0x39E00002;
constexpr uint32_t kPlace = 0x39E00003;
constexpr uint32_t kSource = 0x39E00004;
constexpr uint8_t kKindEffect = 13;

struct RecordCase {
    const char* name;
    uint32_t hash;
    uint32_t layoutId;
    std::vector<uint32_t> types;
};
void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}

class EffectActionRecord : public testing::TestWithParam<RecordCase> {};

TEST_P(EffectActionRecord, IsFoundByItsNameAndReadsItsLayoutInBlockOrder)
{
    const RecordCase& c = GetParam();
    EXPECT_EQ(c.hash, HashName(c.name));
    const std::unique_ptr<CQFunctionActionParms> block = BlockFromEngineRecord(c.name, false);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->layoutId, c.layoutId);
    EXPECT_EQ(ParameterTypes(block.get()), c.types);
    EXPECT_EQ(block->NeedsActivate(), 1);
}

const RecordCase kRecords[] = {
    {"faOffsetEffect", 0x97b527c6, 0x3906F5DC, {kTypeNode, kTypeFloat}},
    {"faRestartEffect", 0x3e47bd21, 0x67B9ECCE,
     {kTypeNode, kTypeByteBool, kTypeNode, kTypeByteBool, kTypeByteBool, kTypeByteBool, kTypeUInt8, kTypeNode}},
    {"faSwitchOnEffect", 0x1d23add2, 0x597147B2, {kTypeNode, kTypeByteBool}},
    {"faSwitchOffEffect", 0xc6f62a08, 0x597147B2, {kTypeNode, kTypeByteBool}},
};
INSTANTIATE_TEST_SUITE_P(Engine, EffectActionRecord, testing::ValuesIn(kRecords),
                         test_support::CaseNameFrom(&RecordCase::name));

TEST(EffectActionDefaults, RestartCopiesOrientationAndUsesThePoolByDefault)
{
    auto restart = MakeEngineAction<faRestartEffect>(kRestartEffectHash);
    EXPECT_EQ(restart->params.recursive, 0);
    EXPECT_EQ(restart->params.copyOrientation, 1);
    EXPECT_EQ(restart->params.usePool, 1);
    EXPECT_EQ(restart->params.pickByIndex, 0);
    EXPECT_EQ(restart->params.index, 0);
    EXPECT_EQ(restart->params.output.nameHash, 0u);
    auto offset = MakeEngineAction<faOffsetEffect>(kOffsetEffectHash);
    EXPECT_EQ(offset->params.offset, 0.0f);
}

// Logs the effect operations it is given.
class EffectProbe : public LoggingBehaviour {
public:
    EffectProbe(CQWorldNode* node, uint8_t kind, const char* name) : LoggingBehaviour(node, kind, name) {}
    void RestartEffect() override { BehaviourLog().push_back(name + ":Restart"); }
    void SwitchOnEffect() override { BehaviourLog().push_back(name + ":SwitchOn"); }
    void SwitchOffEffect() override { BehaviourLog().push_back(name + ":SwitchOff"); }
};

class EffectActionTest : public testing::Test {
protected:
    EffectActionTest() { BehaviourLog().clear(); }
    ~EffectActionTest() override { BehaviourLog().clear(); }

    EffectProbe* Probe(CQWorldNode* node, const char* name, uint8_t kind = kKindEffect)
    {
        auto* probe = new EffectProbe(node, kind, name);
        node->AddBehaviour(probe);
        return probe;
    }
    // A node with an effect and a child with another.
    CQWorldNode* NodeWithChild()
    {
        CQWorldNode* node = w_.Node(kNode, {1, 2, 3, 1});
        Probe(node, "node");
        CQWorldNode* child = w_.Node(kChild, {0, 0, 0, 1}, kNodeEnabled | kNodeShown | kNodeRenderable, node);
        Probe(child, "child");
        return node;
    }
    // A pool's source (shown, with an effect) and `extra` hidden members, each with an effect.
    NodePool* MakePool(int extra)
    {
        source_ = w_.Node(kSource, {0, 0, 0, 1});
        Probe(source_, "source");
        auto* info = static_cast<BehaviourPoolInfo*>(source_->GetPoolInfo());
        auto* pool = new NodePool(source_);
        info->EnsureObjects()->nodePool = pool;
        for (int i = 0; i < extra; ++i) {
            CQWorldNode* member = w_.Node(0x39E10000u + uint32_t(i), {0, 0, 0, 1}, kNodeRenderable);
            Probe(member, ("m" + std::to_string(i + 1)).c_str());
            pool->AddMember(member);
        }
        source_->RunStage(&w_.world, kNodePoolStage);
        BehaviourLog().clear();
        return pool;
    }
    // The effect operations logged, in order (other behaviour calls left out).
    std::vector<std::string> Log() const
    {
        std::vector<std::string> calls;
        for (const std::string& line : BehaviourLog()) {
            const size_t colon = line.find(':');
            const std::string what = colon == std::string::npos ? "" : line.substr(colon + 1);
            if (what == "Restart" || what == "SwitchOn" || what == "SwitchOff")
                calls.push_back(line);
        }
        return calls;
    }

    FeatureWorld w_;
    CQWorldNode* source_ = nullptr;
};

TEST_F(EffectActionTest, OffsetGoesToTheNodesEffectAndNowhereElse)
{
    CQWorldNode* node = w_.Node(kNode, {0, 0, 0, 1});
    Probe(node, "user", kBehaviourKindUser);
    auto* effect = new CQBehaviourEffect(node);
    node->AddBehaviour(effect);
    effect->Timer = 0.5f;
    CQWorldNode* other = w_.Node(kChild, {0, 0, 0, 1});
    Probe(other, "probe");  // kind 13, but not an effect class: left alone
    auto action = MakeEngineAction<faOffsetEffect>(kOffsetEffectHash);
    action->params.node = NodeRef(kNode);
    action->params.offset = 2.0f;
    w_.Fire(action.get(), node);
    EXPECT_EQ(effect->TimerStart, 2.0f);
    EXPECT_EQ(effect->Timer, 0.5f) << "the running effect keeps its timer";
    EXPECT_TRUE(Log().empty()) << "the running effect is not restarted";
    effect->Reset();
    EXPECT_EQ(effect->Timer, 2.0f) << "the next reset runs from the offset";
    for (uint32_t target : {kChild, 0x39E0FFFFu}) {
        action->params.node = NodeRef(target);
        action->params.offset = 7.0f;
        w_.Fire(action.get(), node);
    }
    EXPECT_EQ(effect->TimerStart, 2.0f);
}

struct RestartCase {
    const char* name;
    bool recursive;
    std::vector<std::string> log;
};
void PrintTo(const RestartCase& c, std::ostream* os)
{
    *os << c.name;
}
class RestartNode : public EffectActionTest, public testing::WithParamInterface<RestartCase> {};

TEST_P(RestartNode, RestartsTheNodeAndHandsItOn)
{
    const RestartCase& c = GetParam();
    CQWorldNode* node = NodeWithChild();
    auto action = MakeEngineAction<faRestartEffect>(kRestartEffectHash);
    action->params.node = NodeRef(kNode);
    action->params.recursive = c.recursive ? 1 : 0;
    w_.Fire(action.get(), node);
    EXPECT_EQ(Log(), c.log);
    EXPECT_EQ(ResolveNodeValue(&action->params.output, node), node);
}
const RestartCase kRestarts[] = {
    {"NodeOnly", false, {"node:Restart"}},
    {"Recursive", true, {"node:Restart", "child:Restart"}},
};
INSTANTIATE_TEST_SUITE_P(Engine, RestartNode, testing::ValuesIn(kRestarts), test_support::CaseNameFrom(&RestartCase::name));

TEST_F(EffectActionTest, RestartOfAnUnresolvedNodeDoesNothingAndLeavesTheOutput)
{
    CQWorldNode* node = NodeWithChild();
    auto action = MakeEngineAction<faRestartEffect>(kRestartEffectHash);
    action->params.node = NodeRef(0x39E0FFFF);
    action->params.output = NodeRef(kChild);
    action->params.placement = NodeRef(kNode);
    w_.Fire(action.get(), node);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(action->params.output.nameHash, kChild);
}

// The placement node stands at (5, 6, 7), turned and scaled by 3; the restarted node takes its
// position, its orientation only when asked, and never its scale.
TEST_F(EffectActionTest, PlacementCopiesPositionAndOptionallyOrientationNeverScale)
{
    for (bool orientation : {false, true}) {
        SCOPED_TRACE(orientation);
        FeatureWorld w;
        CQWorldNode* node = w.Node(kNode, {1, 2, 3, 1});
        CQWorldNode* place = w.Node(kPlace, {5, 6, 7, 1});
        Quaternion turned{};
        bQuatLookAt(&turned, Vector3{1, 0, 0, 0}, nullptr);
        place->GetTransform(1)->SetRotation(turned);
        place->GetTransform(1)->SetScale(3.0f, 3.0f, 3.0f);
        const Quaternion before = node->TransformField()->rotation;
        auto action = MakeEngineAction<faRestartEffect>(kRestartEffectHash);
        action->params.node = NodeRef(kNode);
        action->params.placement = NodeRef(kPlace);
        action->params.copyOrientation = orientation ? 1 : 0;
        w.Fire(action.get(), node);
        const Transform* t = node->TransformField();
        EXPECT_EQ(t->position.x, 5.0f);
        EXPECT_EQ(t->position.y, 6.0f);
        EXPECT_EQ(t->position.z, 7.0f);
        const Quaternion expected = orientation ? turned : before;
        EXPECT_FLOAT_EQ(t->rotation.x, expected.x);
        EXPECT_FLOAT_EQ(t->rotation.y, expected.y);
        EXPECT_FLOAT_EQ(t->rotation.w, expected.w);
        EXPECT_EQ(t->scale.x, 1.0f);
        EXPECT_EQ(t->scale.z, 1.0f);
    }
}

TEST_F(EffectActionTest, WithoutThePoolASourceRestartsItself)
{
    MakePool(2);
    auto action = MakeEngineAction<faRestartEffect>(kRestartEffectHash);
    action->params.node = NodeRef(kSource);
    action->params.usePool = 0;
    w_.Fire(action.get(), source_);
    EXPECT_EQ(Log(), (std::vector<std::string>{"source:Restart"}));
    EXPECT_EQ(ResolveNodeValue(&action->params.output, source_), source_);
}

TEST_F(EffectActionTest, FromThePoolAFreeMemberIsRestartedAndHandedOn)
{
    NodePool* pool = MakePool(2);
    auto action = MakeEngineAction<faRestartEffect>(kRestartEffectHash);
    action->params.node = NodeRef(kSource);
    action->params.placement = NodeRef(kPlace);
    w_.Node(kPlace, {9, 0, 0, 1});
    w_.Fire(action.get(), source_);
    EXPECT_EQ(Log(), (std::vector<std::string>{"m1:Restart"}));
    EXPECT_EQ(ResolveNodeValue(&action->params.output, source_), pool->members[1]);
    EXPECT_EQ(pool->members[1]->TransformField()->position.x, 9.0f) << "the member is placed";
    EXPECT_EQ(source_->TransformField()->position.x, 0.0f);
}

// Every member locked: the pool has nothing to hand out, so nothing is restarted, placed or
// handed on.
TEST_F(EffectActionTest, AnExhaustedPoolRestartsNothingAndSkipsPlacementAndOutput)
{
    NodePool* pool = MakePool(2);
    for (int i = 0; i < pool->count; ++i)
        pool->locked[i] = true;
    CQWorldNode* place = w_.Node(kPlace, {9, 0, 0, 1});
    auto action = MakeEngineAction<faRestartEffect>(kRestartEffectHash);
    action->params.node = NodeRef(kSource);
    action->params.placement = NodeRef(kPlace);
    action->params.output = NodeRef(kPlace);
    w_.Fire(action.get(), source_);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(ResolveNodeValue(&action->params.output, source_), place) << "the output keeps its node";
    for (int i = 0; i < pool->count; ++i)
        EXPECT_EQ(pool->members[i]->TransformField()->position.x, 0.0f) << i;
}

struct PickCase {
    const char* name;
    uint8_t index;
    const char* restarted;  // null: nothing
};
void PrintTo(const PickCase& c, std::ostream* os)
{
    *os << c.name;
}
class RestartPick : public EffectActionTest, public testing::WithParamInterface<PickCase> {};

// A pool of the source and two members: indices 0 to 2 are members, 3 and above are not.
TEST_P(RestartPick, TakesOnlyAMemberOfThePool)
{
    const PickCase& c = GetParam();
    NodePool* pool = MakePool(2);
    auto action = MakeEngineAction<faRestartEffect>(kRestartEffectHash);
    action->params.node = NodeRef(kSource);
    action->params.pickByIndex = 1;
    action->params.index = c.index;
    w_.Fire(action.get(), source_);
    if (c.restarted == nullptr) {
        EXPECT_TRUE(Log().empty());
        EXPECT_EQ(action->params.output.nameHash, 0u);
    } else {
        EXPECT_EQ(Log(), (std::vector<std::string>{std::string(c.restarted) + ":Restart"}));
        EXPECT_EQ(ResolveNodeValue(&action->params.output, source_), pool->members[c.index]);
    }
}
const PickCase kPicks[] = {
    {"Source", 0, "source"}, {"FirstMember", 1, "m1"}, {"LastMember", 2, "m2"},
    {"Count", 3, nullptr},   {"Largest", 255, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Engine, RestartPick, testing::ValuesIn(kPicks), test_support::CaseNameFrom(&PickCase::name));

TEST_F(EffectActionTest, SwitchOnReachesTheNodeOrAFreeMemberOrFallsBackOnTheSource)
{
    CQWorldNode* node = NodeWithChild();
    auto action = MakeEngineAction<faSwitchOnEffect>(kSwitchOnEffectHash);
    action->params.node = NodeRef(kNode);
    action->params.recursive = 1;
    w_.Fire(action.get(), node);
    EXPECT_EQ(Log(), (std::vector<std::string>{"node:SwitchOn", "child:SwitchOn"}));

    NodePool* pool = MakePool(1);
    action->params.node = NodeRef(kSource);
    action->params.recursive = 0;
    w_.Fire(action.get(), source_);
    EXPECT_EQ(Log(), (std::vector<std::string>{"m1:SwitchOn"}));

    BehaviourLog().clear();
    pool->members[1]->Flags() |= kNodeShown;  // in use: none free
    const int32_t noticesBefore = pool->emptyNotices;
    w_.Fire(action.get(), source_);
    EXPECT_EQ(Log(), (std::vector<std::string>{"source:SwitchOn"}));
    EXPECT_EQ(pool->emptyNotices, noticesBefore + 1) << "the pool is told it ran empty";
}

TEST_F(EffectActionTest, SwitchOffReachesTheNodeAndWithRecursionItsChildren)
{
    CQWorldNode* node = NodeWithChild();
    auto action = MakeEngineAction<faSwitchOffEffect>(kSwitchOffEffectHash);
    action->params.node = NodeRef(kNode);
    w_.Fire(action.get(), node);
    EXPECT_EQ(Log(), (std::vector<std::string>{"node:SwitchOff"}));
    BehaviourLog().clear();
    action->params.recursive = 1;
    w_.Fire(action.get(), node);
    EXPECT_EQ(Log(), (std::vector<std::string>{"node:SwitchOff", "child:SwitchOff"}));
    BehaviourLog().clear();
    action->params.node = NodeRef(0x39E0FFFF);
    w_.Fire(action.get(), node);
    EXPECT_TRUE(Log().empty());
}

} // namespace
