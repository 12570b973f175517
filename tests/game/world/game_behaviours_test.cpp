// The game's behaviour bases on worlds made by our world writer and loaded through the real
// package handler: each hangs its node's game block through one attach behaviour whatever
// the stages and owners do, the link never outlives the block, and the notification reaches
// an attached entity-class instance exactly once a stage.

#include "../../engine/resources/resource_fixture.h"

#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/class_registry.h"
#include "engine/world/behaviour.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "game/world/custom_user_data.h"
#include "game/world/game_behaviours.h"
#include "game/world/game_registration.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/message_capture.h"
#include "support/node_pools.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using test_support::NodeRecord;

// A game base as a designer class would derive from it: counts its notifications.
template <class Base>
class Probe : public Base {
public:
    explicit Probe(CQWorldNode* node) : Base(node) {}
    int Notify(CQMode_World* world, int stage) override
    {
        ++notifies;
        return Base::Notify(world, stage);
    }
    int notifies = 0;
};

using ProbeProp = Probe<CWendralProp>;
using ProbeLogic = Probe<CWendralBehaviour>;
using ProbeGroup = Probe<CWendralGroup>;
using ProbePlain = Probe<CWendralPlainBehaviour>;
using ProbeSphere = Probe<CWendralTrigger<CQBehaviourTriggerSphere>>;
using ProbeSpline = Probe<CWendralSpline>;

// The sector update, the refresh and the four update stages.
constexpr uint16_t kAllUpdates = kCallbackSectorUpdate | kCallbackSectorRefresh | kCallbackDrawStage0 |
                                 kCallbackDrawStage1 | kCallbackDrawStage2 | kCallbackDrawStage3;
// The engine group switches its sector update and refresh off once its members are found.
constexpr uint16_t kGroupUpdates = kCallbackDrawStage0 | kCallbackDrawStage1 | kCallbackDrawStage2 | kCallbackDrawStage3;

NodeRecord Node(const std::string& kind, const std::string& name, const std::string& className)
{
    NodeRecord node;
    node.kind = kind;
    node.name = name;
    node.className = className;
    return node;
}

// An arena: a crate (prop), a brain (logic), a team naming the brain (group), a sign (plain
// behaviour), a death zone (sphere trigger) and an empty dummy.
std::vector<uint8_t> ArenaFile(bool binary)
{
    test_support::WorldWriter writer(binary);
    writer.Header();
    writer.World({});
    test_support::SectorRecord sector;
    sector.name = "World";
    sector.packageName = "arena_main";
    NodeRecord crate = Node("prop", "Crate", "ProbeProp");
    crate.behaviourData = [](test_support::DesignerDataWriter& d) { test_support::WritePropData(d, {}); };
    NodeRecord team = Node("group", "Team", "ProbeGroup");
    team.behaviourData = [](test_support::DesignerDataWriter& d) { d.Int(2).Int(1).Hash(HashName("Brain")); };
    NodeRecord zone = Node("trigger_sphere", "Zone", "ProbeSphere");
    zone.behaviourData = [](test_support::DesignerDataWriter& d) {
        test_support::TriggerRecord sphere;
        sphere.radius = 2.0f;
        test_support::WriteTriggerData(d, "trigger_sphere", sphere);
    };
    NodeRecord empty;
    empty.name = "Empty";
    sector.nodes = {crate, Node("refpoint", "Brain", "ProbeLogic"), team, Node("user", "Sign", "ProbePlain"), zone,
                    empty};
    writer.Sector(sector);
    writer.End();
    return writer.Bytes();
}

// The probes and the game's classes registered in a table of the test's own, the arena loaded.
class GameBehaviourWorld : public ResourceTest {
protected:
    void SetUp() override
    {
        ResourceTest::SetUp();
        HashBehaviourKindTable();
        RegisterBaseBehaviour();
        RegisterGameClasses();
        RegisterBehaviourClass<ProbeProp>("ProbeProp", 0);
        RegisterBehaviourClass<ProbeLogic>("ProbeLogic", 0);
        RegisterBehaviourClass<ProbeGroup>("ProbeGroup", 0);
        RegisterBehaviourClass<ProbePlain>("ProbePlain", 0);
        RegisterBehaviourClass<ProbeSphere>("ProbeSphere", 0);
        RegisterBehaviourClass<ProbeSpline>("ProbeSpline", 0);
        test_support::BehaviourLog().clear();
        world_ = new CQMode_World(0, "Arena");
        std::snprintf(world_->worldName, sizeof world_->worldName, "%s", "Arena");
        test_support::PackageWriter refs;
        refs.Add("labels", "STAB", BuildStringTable({{1, u"Arena", "arena"}}));
        loader_->files[test_support::WorldReferencePackageName("", "Arena")] = refs.Build();
    }
    void TearDown() override
    {
        world_->OnPopped(0);
        world_->Release();
        test_support::BehaviourLog().clear();
        ResourceTest::TearDown();
    }
    int32_t Load(bool binary = false)
    {
        test_support::PackageWriter writer;
        writer.Add(test_support::WorldFileName("Arena"), "STRD", ArenaFile(binary));
        loader_->files[test_support::WorldPackageName("", "Arena")] = writer.Build();
        world_->OnPush(0);
        for (int i = 0; i < 60; ++i) {
            Pump(1);
            world_->Update();
            if (world_->LoadState() == kWorldLoadRunning || world_->LoadState() == kWorldLoadStopped)
                break;
        }
        return world_->LoadState();
    }
    CQWorldNode* NodeNamed(const char* name) { return world_->FindNodeByHash(HashName(name)); }

    test_support::ScopedNodePools pools_;
    test_support::OwnBehaviourTable table_{128};
    CQMode_World* world_ = nullptr;
};

int CountAttachBehaviours(const CQWorldNode* node)
{
    int count = 0;
    EachBehaviour(node, [&](CQBehaviour* b) {
        count += b->kind == WendralCustomUserDataBehaviour::kKind && b->IsA(WendralCustomUserDataBehaviour::GetTypeId());
    });
    return count;
}

struct BaseCase {
    const char* node;
    uint32_t (*baseType)();
    uint8_t kind;
    uint16_t callbacks;
    WendralCustomUserData* (*blockOf)(CQBehaviour* owner);
};

template <class T>
WendralCustomUserData* BlockOf(CQBehaviour* owner)
{
    return static_cast<T*>(owner)->UserData();
}

void PrintTo(const BaseCase& c, std::ostream* os)
{
    *os << c.node;
}

const BaseCase kBaseCases[] = {
    {"Crate", &CWendralProp::GetTypeId, kBehaviourKindProp, kAllUpdates, &BlockOf<ProbeProp>},
    {"Brain", &CWendralBehaviour::GetTypeId, kBehaviourKindRefPoint, kAllUpdates, &BlockOf<ProbeLogic>},
    {"Team", &CWendralGroup::GetTypeId, kBehaviourKindGroup, kGroupUpdates, &BlockOf<ProbeGroup>},
    {"Sign", &CWendralPlainBehaviour::GetTypeId, kBehaviourKindUser, kAllUpdates, &BlockOf<ProbePlain>},
    {"Zone", &CQBehaviourTriggerSphere::GetTypeId, kBehaviourKindTrigger, kAllUpdates, &BlockOf<ProbeSphere>},
};

class GameBases : public GameBehaviourWorld, public ::testing::WithParamInterface<BaseCase> {};

TEST_P(GameBases, EachNodeCarriesOneAttachBehaviourNamingItsOwnersBlock)
{
    const BaseCase& c = GetParam();
    test_support::MessageCapture messages;
    ASSERT_EQ(Load(), kWorldLoadRunning) << testing::PrintToString(messages.Messages());
    CQWorldNode* node = NodeNamed(c.node);
    ASSERT_NE(node, nullptr);
    CQBehaviour* owner = node->GetBehaviourAt(0);
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(owner->IsA(c.baseType()));
    EXPECT_EQ(owner->kind, c.kind);
    EXPECT_EQ(owner->flags & kAllUpdates, c.callbacks);

    EXPECT_EQ(CountAttachBehaviours(node), 1) << "every stage attached, one behaviour kept";
    WendralCustomUserData* block = WendralCustomUserDataBehaviour::Get(node);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block, c.blockOf(owner)) << "the owner's own block";
    EXPECT_EQ(block->movements.activeMask, 0u);
    EXPECT_EQ(block->materials.activeMask, 0u);
    EXPECT_EQ(block->materials.slots[0].index, 0);
    EXPECT_EQ(block->materials.slots[1].index, 1);
    EXPECT_EQ(block->materials.slots[0].constantHash, HashName("TintColor"));
    EXPECT_EQ(block->materials.slots[1].constantHash, HashName("UVMulXYAddZW"));

    // The stages again, as a reload of the node's data would run them.
    for (int stage = 0; stage <= kNodeActivationStage + 1; ++stage)
        owner->Notify(world_, stage);
    EXPECT_EQ(CountAttachBehaviours(node), 1);
    EXPECT_EQ(WendralCustomUserDataBehaviour::Get(node), block);
}

INSTANTIATE_TEST_SUITE_P(Arena, GameBases, ::testing::ValuesIn(kBaseCases),
                         test_support::CaseNameFrom(&BaseCase::node));

TEST_F(GameBehaviourWorld, BothEncodingsOfTheArenaLoadTheSameAttachments)
{
    ASSERT_EQ(Load(true), kWorldLoadRunning);
    for (const BaseCase& c : kBaseCases) {
        CQWorldNode* node = NodeNamed(c.node);
        ASSERT_NE(node, nullptr) << c.node;
        EXPECT_EQ(CountAttachBehaviours(node), 1) << c.node;
        EXPECT_NE(WendralCustomUserDataBehaviour::Get(node), nullptr) << c.node;
    }
    EXPECT_EQ(CountAttachBehaviours(NodeNamed("Empty")), 0) << "no game behaviour, no block";
    EXPECT_EQ(WendralCustomUserDataBehaviour::Get(NodeNamed("Empty")), nullptr);
}

TEST_F(GameBehaviourWorld, ASecondGameBehaviourSharesTheNodeAndTakesOverWhenTheFirstGoes)
{
    ASSERT_EQ(Load(), kWorldLoadRunning);
    CQWorldNode* brain = NodeNamed("Brain");
    ASSERT_NE(brain, nullptr);
    auto* logic = static_cast<ProbeLogic*>(brain->GetBehaviourAt(0));
    auto* plain = static_cast<ProbePlain*>(CQBehaviour::Create(HashName("ProbePlain"), brain, nullptr, nullptr, nullptr));
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(brain->AddBehaviour(plain), 1);
    EXPECT_GT(plain->notifies, 0) << "the late behaviour passed the node's stages";
    EXPECT_EQ(CountAttachBehaviours(brain), 1);
    EXPECT_EQ(WendralCustomUserDataBehaviour::Get(brain), logic->UserData()) << "the first to attach keeps the node";
    EXPECT_EQ(plain->userData.Attached(), nullptr);

    // The logic goes: its attach behaviour goes with it, never naming a freed block.
    brain->RemoveBehaviour(logic, 0, 1);
    EXPECT_EQ(CountAttachBehaviours(brain), 0);
    EXPECT_EQ(WendralCustomUserDataBehaviour::Get(brain), nullptr);

    plain->Notify(world_, 0);
    EXPECT_EQ(CountAttachBehaviours(brain), 1);
    EXPECT_EQ(WendralCustomUserDataBehaviour::Get(brain), plain->UserData());
}

TEST_F(GameBehaviourWorld, AnAttachBehaviourTakenAwayIsForgottenByItsOwnerAndComesBack)
{
    ASSERT_EQ(Load(), kWorldLoadRunning);
    CQWorldNode* sign = NodeNamed("Sign");
    auto* plain = static_cast<ProbePlain*>(sign->GetBehaviourAt(0));
    WendralCustomUserDataBehaviour* attached = WendralCustomUserDataBehaviour::FindOn(sign);
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(plain->userData.Attached(), attached);

    sign->RemoveBehaviour(attached, 0, 1);
    EXPECT_EQ(plain->userData.Attached(), nullptr) << "the owner must not free it a second time";
    EXPECT_EQ(WendralCustomUserDataBehaviour::Get(sign), nullptr);

    plain->Notify(world_, 3);
    EXPECT_EQ(CountAttachBehaviours(sign), 1);
    EXPECT_EQ(WendralCustomUserDataBehaviour::Get(sign), plain->UserData());
}

TEST_F(GameBehaviourWorld, AnotherClassOfKindZeroFirstOnTheNodeHidesTheBlock)
{
    ASSERT_EQ(Load(), kWorldLoadRunning);
    CQWorldNode* sign = NodeNamed("Sign");
    auto* plain = static_cast<ProbePlain*>(sign->GetBehaviourAt(0));
    ASSERT_NE(WendralCustomUserDataBehaviour::Get(sign), nullptr);
    auto* other = new test_support::LoggingBehaviour(sign, WendralCustomUserDataBehaviour::kKind, "other");
    ASSERT_EQ(sign->AddBehaviourFirst(other), 1);

    EXPECT_EQ(WendralCustomUserDataBehaviour::Get(sign), nullptr);
    EXPECT_EQ(WendralCustomUserDataBehaviour::FindOn(sign), plain->userData.Attached()) << "still attached";
    plain->Notify(world_, 2);
    EXPECT_EQ(CountAttachBehaviours(sign), 1) << "attaching again adds no second one";
    EXPECT_EQ(WendralCustomUserDataBehaviour::Get(nullptr), nullptr);
}

TEST_F(GameBehaviourWorld, ACopiedNodeHangsItsOwnBlockNotTheSources)
{
    ASSERT_EQ(Load(), kWorldLoadRunning);
    CQWorldNode* sign = NodeNamed("Sign");
    WendralCustomUserData* original = WendralCustomUserDataBehaviour::Get(sign);
    ASSERT_NE(original, nullptr);
    CQWorldNode* copy = sign->Clone(sign, sign->Sector(), 1, "%s_copy", 0, 0, 0, nullptr);
    ASSERT_NE(copy, nullptr);
    auto* copied = static_cast<ProbePlain*>(copy->GetBehaviourAt(0));
    ASSERT_NE(copied, nullptr);
    ASSERT_TRUE(copied->IsA(CWendralPlainBehaviour::GetTypeId()));
    // Whatever stages the copy has passed, an attach behaviour on it can only be its own.
    EXPECT_EQ(WendralCustomUserDataBehaviour::FindOn(copy), copied->userData.Attached())
        << "no attach behaviour copied from the source";
    EXPECT_LE(CountAttachBehaviours(copy), 1);

    copied->Notify(world_, 0);
    EXPECT_EQ(CountAttachBehaviours(copy), 1);
    EXPECT_EQ(WendralCustomUserDataBehaviour::Get(copy), copied->UserData());
    EXPECT_NE(WendralCustomUserDataBehaviour::Get(copy), original);
    EXPECT_EQ(WendralCustomUserDataBehaviour::Get(sign), original);
    EXPECT_EQ(CountAttachBehaviours(sign), 1);
}

TEST_F(GameBehaviourWorld, AnOwnerMovedToAnotherNodeTakesItsBlockAlongAtItsNextNotify)
{
    ASSERT_EQ(Load(), kWorldLoadRunning);
    CQWorldNode* brain = NodeNamed("Brain");
    CQWorldNode* empty = NodeNamed("Empty");
    auto* logic = static_cast<ProbeLogic*>(brain->GetBehaviourAt(0));
    ASSERT_EQ(empty->MoveBehaviourFrom(brain, logic), 1);
    logic->Notify(world_, 0);
    EXPECT_EQ(CountAttachBehaviours(brain), 0) << "the old node lets the block go";
    EXPECT_EQ(WendralCustomUserDataBehaviour::Get(brain), nullptr);
    EXPECT_EQ(CountAttachBehaviours(empty), 1);
    EXPECT_EQ(WendralCustomUserDataBehaviour::Get(empty), logic->UserData());
}

// The class is registered for the world files and the class tools; one made by name hangs no
// block of any owner, so it answers none.
TEST_F(GameBehaviourWorld, TheAttachBehaviourIsRegisteredUnderItsNameAsKindZero)
{
    ASSERT_EQ(Load(), kWorldLoadRunning);
    CQWorldNode* empty = NodeNamed("Empty");
    CQBehaviour* made =
        CQBehaviour::Create(HashName("WendralCustomUserDataBehaviour"), empty, nullptr, nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind, 0);
    EXPECT_TRUE(made->IsA(WendralCustomUserDataBehaviour::GetTypeId()));
    EXPECT_NE(made->flags & kBehaviourNotCloned, 0) << "copies of a node hang their own blocks";
    ASSERT_EQ(empty->AddBehaviour(made), 1);
    EXPECT_EQ(WendralCustomUserDataBehaviour::Get(empty), nullptr);
}

struct ForwardCase {
    const char* className;
    bool nodesOwnInstance;
};

void PrintTo(const ForwardCase& c, std::ostream* os)
{
    *os << c.className << (c.nodesOwnInstance ? " with the node's instance" : "");
}

std::string ForwardCaseName(const ::testing::TestParamInfo<ForwardCase>& info)
{
    return test_support::CaseName(std::string(info.param.className) + (info.param.nodesOwnInstance ? "_NodesOwn" : ""));
}

const ForwardCase kForwardCases[] = {
    {"ProbeProp", false},  {"ProbeLogic", false},  {"ProbeGroup", false}, {"ProbePlain", false},
    {"ProbeSphere", false}, {"ProbeSpline", false}, {"ProbeProp", true},   {"ProbeLogic", true},
    {"ProbeGroup", true},
};

class GameBaseForwarding : public GameBehaviourWorld, public ::testing::WithParamInterface<ForwardCase> {};

// A game behaviour added late to a loaded node passes the stages the node has passed: its
// instance hears each of them once, unless it is the node's own (the node resolves that).
TEST_P(GameBaseForwarding, TheInstanceHearsEachStageOnceUnlessTheNodeOwnsIt)
{
    const ForwardCase& c = GetParam();
    ASSERT_EQ(Load(), kWorldLoadRunning);
    CQWorldNode* empty = NodeNamed("Empty");
    ASSERT_NE(empty, nullptr);
    const int stages = empty->LoadStage();
    ASSERT_GT(stages, kNodeActivationStage);

    test_support::LoggingEntity* entity = test_support::LoggingEntity::Make(HashName("ArenaDesignerClass"));
    if (c.nodesOwnInstance) {
        entity->AddRef();
        empty->EntityInstance() = entity;
    }
    CQBehaviour* behaviour = CQBehaviour::Create(HashName(c.className), empty, nullptr, nullptr, nullptr);
    ASSERT_NE(behaviour, nullptr);
    behaviour->SetEntityInstance(entity);
    entity->Release();
    test_support::BehaviourLog().clear();
    ASSERT_EQ(empty->AddBehaviour(behaviour), 1);

    std::vector<std::string> heard;
    for (const std::string& line : test_support::BehaviourLog())
        if (line.rfind("entity:ResolveReferences", 0) == 0)
            heard.push_back(line);
    std::vector<std::string> expected;
    if (!c.nodesOwnInstance)
        for (int stage = 0; stage < stages; ++stage)
            expected.push_back("entity:ResolveReferences " + std::to_string(stage));
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(CountAttachBehaviours(empty), 1);
}

INSTANTIATE_TEST_SUITE_P(Bases, GameBaseForwarding, ::testing::ValuesIn(kForwardCases), ForwardCaseName);

} // namespace
} // namespace resource_tests
