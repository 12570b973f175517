// The behaviour base: creation by class hash, callback requests, type ids, cloning, copying
// and the designer-data instance.

#include "engine/world/behaviour.h"

#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/class_registry.h"
#include "engine/world/behaviour_kinds.h"
#include "engine/world/light_behaviour.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/simulation.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "support/logging_behaviour.h"
#include "support/node_sector_recorder.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::BehaviourFixture;
using test_support::BehaviourLog;
using test_support::LoggingBehaviour;
using test_support::LoggingEntity;

class BehaviourTest : public testing::Test {
protected:
    BehaviourFixture fixture_;
    test_support::RecordingNodeSectorPort port_;
    test_support::TestWorld world_;
};

// The kinds the world names are those the kind table gives their designer names.
TEST_F(BehaviourTest, NamedKindsAreTheKindsOfTheirDesignerNames)
{
    HashBehaviourKindTable();
    struct Case {
        uint8_t kind;
        const char* shortName;
    };
    const Case cases[] = {
        {kBehaviourKindUser, "user"},
        {kBehaviourKindCamera, "camera"},
        {kBehaviourKindCollisionNode, "collision_node"},
        {kBehaviourKindCondition, "condition"},
        {kBehaviourKindEffect, "effect"},
        {kBehaviourKindLight, "dynamic_light"},
        {kBehaviourKindLightMatrix, "light_matrix"},
        {kBehaviourKindOverlay, "containeroverlay"},
        {kBehaviourKindPortal, "portal"},
        {kBehaviourKindProp, "prop"},
        {kBehaviourKindRefPoint, "refpoint"},
        {kBehaviourKindRoom, "room"},
        {kBehaviourKindSkyBox, "skybox"},
        {kBehaviourKindSimulationObject, "simulation_object"},
        {kBehaviourKindSimulation, "simulation"},
        {kBehaviourKindStateMachine, "statemachine"},
        {kBehaviourKindTrigger, "trigger_box"},
    };
    for (const Case& c : cases) {
        const BehaviourKindRecord* record = FindBehaviourKindByName(c.shortName);
        ASSERT_NE(record, nullptr) << c.shortName;
        EXPECT_EQ(record->kind, int32_t(c.kind)) << c.shortName;
    }
}

TEST_F(BehaviourTest, CreatedByClassHashOrNotAtAll)
{
    EXPECT_STREQ(BehaviourAllocParams().category, "Behaviour");
    CQBehaviour* made = CQBehaviour::Create(HashName("LoggingBehaviour"), nullptr, "n", nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->creationHash, HashName("LoggingBehaviour"));
    EXPECT_TRUE(made->IsA(LoggingBehaviour::GetTypeId()));
    EXPECT_TRUE(made->IsA(CQBehaviour::GetTypeId()));
    delete made;

    CQBehaviour* base = CQBehaviour::Create(HashName("CQBehaviour"), nullptr, "n", nullptr, nullptr);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->kind, kBehaviourKindUser);
    EXPECT_EQ(CQBehaviour::GetTypeId(), HashName("CQBehaviour"));
    EXPECT_FALSE(base->IsA(LoggingBehaviour::GetTypeId()));
    delete base;

    EXPECT_EQ(CQBehaviour::Create(HashName("NoSuchBehaviour"), nullptr, "n", nullptr, nullptr), nullptr);
    EXPECT_EQ(CQBehaviour::CreateWithNode(HashName("NoSuchBehaviour"), true, nullptr), nullptr);
    EXPECT_EQ(GetNodeDataPools().worldNodes.CountUsed(), 0u) << "an unknown class takes no node";
    EXPECT_EQ(GetNodeDataPools().nodeData.CountPagesWithStorage(), 0);

    CQWorldNode* node = CQBehaviour::CreateWithNode(HashName("LoggingBehaviour"), true, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Flags(), kNodeRenderable) << "forced";
    ASSERT_NE(node->GetBehaviourAt(0), nullptr);
    EXPECT_EQ(node->GetBehaviourAt(0)->node, node);
    node->Release();
}

// A create factory that keeps what it was given and makes a marker object.
struct FactoryCall {
    void* node = nullptr;
    const char* name = nullptr;
    void* designerData = nullptr;
    const AllocParams* params = nullptr;
    const ClassFactoryEntry* entry = nullptr;
    int calls = 0;
};
FactoryCall g_factoryCall;
int g_madeMarker = 0;

void* RecordingCreate(void* node, const char* name, void* designerData, const AllocParams* params,
                      const ClassFactoryEntry* entry)
{
    g_factoryCall = FactoryCall{node, name, designerData, params, entry, g_factoryCall.calls + 1};
    return &g_madeMarker;
}

struct ClassLookupCase {
    const char* name;
    const char* className;  // registered with the recording factory unless null
    uint32_t factoryFlags;
    const char* asked;
};
void PrintTo(const ClassLookupCase& c, std::ostream* os) { *os << c.name; }

class ClassLookup : public testing::TestWithParam<ClassLookupCase> {
protected:
    // The probe classes go with the test.
    test_support::OwnBehaviourTable table_{16};
};

TEST_P(ClassLookup, AnswersTheClassesFactoryAndFlagsOrNothing)
{
    const ClassLookupCase& c = GetParam();
    if (c.className != nullptr)
        RegisterBehaviourType(c.className, 4, 1, c.factoryFlags, 16, &RecordingCreate, nullptr);
    const bool known = c.className != nullptr && std::strcmp(c.className, c.asked) == 0;
    const uint32_t hash = HashName(c.asked);

    uint32_t flags = 0xdead;
    EXPECT_EQ(LookUpBehaviourClass(hash, &flags), known);
    EXPECT_EQ(flags, known ? c.factoryFlags : 0u);
    EXPECT_EQ(LookUpBehaviourClass(hash, nullptr), known) << "the flags are optional";

    g_factoryCall = FactoryCall{};
    int designerData = 7;
    int node = 0;
    flags = 0xdead;
    void* made = CreateBehaviourObject(hash, reinterpret_cast<CQWorldNode*>(&node), "made", &BehaviourAllocParams(),
                                       &flags, &designerData);
    EXPECT_EQ(flags, known ? c.factoryFlags : 0u);
    if (!known) {
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(g_factoryCall.calls, 0);
        return;
    }
    EXPECT_EQ(made, &g_madeMarker);
    EXPECT_EQ(g_factoryCall.calls, 1);
    EXPECT_EQ(g_factoryCall.node, &node);
    EXPECT_STREQ(g_factoryCall.name, "made");
    EXPECT_EQ(g_factoryCall.designerData, &designerData);
    EXPECT_EQ(g_factoryCall.params, &BehaviourAllocParams());
    ASSERT_NE(g_factoryCall.entry, nullptr);
    EXPECT_EQ(g_factoryCall.entry->nameHash, hash);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, ClassLookup,
    testing::Values(ClassLookupCase{"flagged_class", "FlaggedFactoryProbe", 0x5, "FlaggedFactoryProbe"},
                    ClassLookupCase{"plain_class", "PlainFactoryProbe", 0, "PlainFactoryProbe"},
                    ClassLookupCase{"unknown_class", nullptr, 0, "NeverRegisteredProbe"}),
    [](const testing::TestParamInfo<ClassLookupCase>& info) { return std::string(info.param.name); });

struct RequestCase {
    uint32_t request;
    uint16_t callback;
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << "request 0x" << std::hex << c.request; }

class CallbackRequests : public BehaviourTest, public testing::WithParamInterface<RequestCase> {};

TEST_P(CallbackRequests, RequestBitTurnsOnItsCallbackBit)
{
    const RequestCase& c = GetParam();
    CQWorldNode* node = AllocWorldNode(0);
    auto* b = new LoggingBehaviour(nullptr);
    node->AddBehaviour(b);
    const uint32_t stateBefore = node->StateFlags();

    b->SetCallbackFlags(c.request, c.request, 0, 0, 0);
    EXPECT_EQ(b->flags, c.callback);
    EXPECT_EQ(node->Behaviours().flags[0], c.callback) << "the block entry is refreshed";
    EXPECT_EQ(node->Behaviours().mask, c.callback);
    EXPECT_EQ(node->StateFlags(), stateBefore) << "not propagated";

    b->SetCallbackFlags(c.request, c.request | 0x40000000u, 1, 0, 0);
    EXPECT_EQ(b->flags, c.callback) << "set already; an unmapped bit maps to nothing";
    EXPECT_EQ(node->StateFlags(), stateBefore | c.request) << "propagated to the node";

    b->SetCallbackFlags(0, c.request, 0, 0, 0);
    EXPECT_EQ(b->flags, 0);
    EXPECT_EQ(node->Behaviours().mask, 0);

    LoggingBehaviour loose(nullptr);
    loose.SetCallbackFlags(c.request, c.request, 1, 1, 1);
    EXPECT_EQ(loose.flags, c.callback) << "without a node only the bits change";
    node->Release();
}

INSTANTIATE_TEST_SUITE_P(Pairs, CallbackRequests,
                         testing::Values(RequestCase{0x8000, 0x4}, RequestCase{0x10000, 0x8}, RequestCase{0x1, 0x10},
                                         RequestCase{0x2, 0x20}, RequestCase{0x800, 0x40}, RequestCase{0x4, 0x80},
                                         RequestCase{0x8, 0x100}, RequestCase{0x10, 0x200}, RequestCase{0x20, 0x400},
                                         RequestCase{0x100, 0x800}),
                         [](const testing::TestParamInfo<RequestCase>& info) {
                             char name[32];
                             std::snprintf(name, sizeof name, "Request%X", unsigned(info.param.request));
                             return std::string(name);
                         });

TEST_F(BehaviourTest, AttachingSetsTheNodeStateBitsOfTheCallbacks)
{
    CQWorldNode* node = AllocWorldNode(0);
    auto* b = new LoggingBehaviour(nullptr);
    b->flags = kCallbackSectorUpdate | kCallbackCullTest;
    node->AddBehaviour(b);
    EXPECT_EQ(node->StateFlags(), 0x80u | 0x1u | 0x10000u);
    node->Release();
}

struct CloneCase {
    const char* name;
    uint8_t kind;
    uint32_t creationHash;
    const char* expectedClass;  // null: no clone
    uint8_t expectedKind;
};

void PrintTo(const CloneCase& c, std::ostream* os) { *os << c.name; }

class BehaviourClone : public BehaviourTest, public testing::WithParamInterface<CloneCase> {};

TEST_P(BehaviourClone, FromTheCreationHashOrTheKindsDefaultClass)
{
    const CloneCase& c = GetParam();
    LoggingBehaviour source(nullptr, c.kind);
    source.creationHash = c.creationHash;
    source.flags = kBehaviourNotCloned | kCallbackSectorUpdate;
    CQWorldNode* target = AllocWorldNode(0);
    CQBehaviour* copy = source.Clone(nullptr, target, true, nullptr);
    if (!c.expectedClass) {
        EXPECT_EQ(copy, nullptr);
        EXPECT_EQ(target->Behaviours().Count(), 0);
    } else {
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->kind, c.expectedKind);
        EXPECT_EQ(copy->creationHash, c.creationHash) << "CopyTo passes the source's hash on";
        EXPECT_EQ(copy->flags, source.flags) << "all sixteen bits";
        EXPECT_EQ(target->GetBehaviourAt(0), copy) << "attached";
    }
    target->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BehaviourClone,
    testing::Values(CloneCase{"ByCreationHash", 9, HashName("LoggingBehaviour"), "LoggingBehaviour", kBehaviourKindUser},
                    CloneCase{"TriggerKindDefaultsToTheBox", kBehaviourKindTrigger, 0, "CQBehaviourTriggerBox",
                              kBehaviourKindTrigger},
                    CloneCase{"UnknownHashFallsBackToTheKind", kBehaviourKindTrigger, HashName("Gone"),
                              "CQBehaviourTriggerBox", kBehaviourKindTrigger},
                    CloneCase{"ActionListKindHasNoDefault", kBehaviourKindActionList, 0, nullptr, 0}),
    [](const testing::TestParamInfo<CloneCase>& info) { return std::string(info.param.name); });

TEST_F(BehaviourTest, CopyToLeavesTheNodesOwnInstanceBehindAndClonesAnyOther)
{
    CQWorldNode* node = AllocWorldNode(0);
    LoggingEntity* own = LoggingEntity::Make(0x10);
    node->EntityInstance() = own;
    auto* b = new LoggingBehaviour(nullptr);
    node->AddBehaviour(b);
    b->SetEntityInstance(own);
    LoggingBehaviour target(nullptr);
    b->CopyTo(&target, nullptr, nullptr, nullptr);
    EXPECT_EQ(target.instance, nullptr);

    LoggingEntity* shared = LoggingEntity::Make(0x20);
    shared->flags |= CQEntityClass::kFlagShared;
    b->SetEntityInstance(shared);
    b->CopyTo(&target, nullptr, nullptr, nullptr);
    EXPECT_EQ(target.instance, shared) << "a shared instance is only referenced";
    EXPECT_EQ(shared->refCount, 3) << "the maker's, the source's and the target's";
    target.SetEntityInstance(nullptr);
    b->SetEntityInstance(nullptr);
    EXPECT_EQ(shared->refCount, 1);
    shared->Release();
    node->Release();
}

TEST_F(BehaviourTest, SetEntityInstanceKeepsAnInstanceHandedInAgainAndActivatesOnActiveNodes)
{
    CQWorldNode* node = AllocWorldNode(0);
    auto* b = new LoggingBehaviour(nullptr);
    node->AddBehaviour(b);
    LoggingEntity* entity = LoggingEntity::Make(0x30);
    b->SetEntityInstance(entity);
    entity->Release();  // the behaviour holds the only reference now
    b->SetEntityInstance(entity);
    EXPECT_EQ(b->instance, entity);
    EXPECT_EQ(entity->refCount, 1);
    EXPECT_TRUE(BehaviourLog().empty()) << "not destroyed by its own replacement";

    world_.MakeSector("World", 11);
    node->Sector() = world_.MakeSector("Other", 22);
    node->LifeFlags() |= kNodeActivated;
    b->SetEntityInstance(entity);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"entity:Activate 11 22"}));
    BehaviourLog().clear();
    b->SetEntityInstance(nullptr);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"entity:Deactivate", "entity:Destroyed"}));
    node->Sector() = nullptr;
    node->Release();
}

TEST_F(BehaviourTest, NotifyForwardsOnlyToAnInstanceOfItsOwn)
{
    CQWorldNode* node = AllocWorldNode(0);
    auto* b = new LoggingBehaviour(nullptr);
    node->AddBehaviour(b);
    EXPECT_EQ(b->CQBehaviour::Notify(nullptr, 3), 0);
    LoggingEntity* own = LoggingEntity::Make(0x40);
    node->EntityInstance() = own;
    b->SetEntityInstance(own);
    EXPECT_NE(b->CQBehaviour::Notify(nullptr, 3), 0);
    EXPECT_TRUE(BehaviourLog().empty());
    LoggingEntity* other = LoggingEntity::Make(0x50);
    b->SetEntityInstance(other);
    other->Release();
    EXPECT_NE(b->CQBehaviour::Notify(nullptr, 4), 0);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"entity:ResolveReferences 4"}));
    EXPECT_EQ(b->GetEntityInstance(true), other);
    b->SetEntityInstance(nullptr);
    EXPECT_EQ(b->GetEntityInstance(false), nullptr);
    EXPECT_EQ(b->GetEntityInstance(true), own) << "the node's own as the fallback";
    node->Release();
}

} // namespace
