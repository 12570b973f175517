// The behaviour system behind designer values: a script-container value read from designer
// data holds a real state machine or script behaviour, the data after it is read in its place,
// and the value's operations (resolve, acquire, release, copy, free) reach the behaviour, so
// that the machine runs its lists on the node it was resolved for and a copy runs its own.

#include "engine/world/behaviour_system_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../features/feature_fixture.h"
#include "../features/state_machine_writer.h"
#include "engine/behaviours/logic_behaviours.h"
#include "engine/designer/script_container.h"
#include "engine/designer/typed_values.h"
#include "engine/registry/class_factories.h"
#include "engine/registry/data_reader.h"
#include "engine/registry/property_types.h"
#include "engine/world/script_behaviour.h"
#include "engine/world/sector.h"
#include "engine/world/state_machine.h"
#include "engine/world/world_node.h"
#include "support/designer_data_writer.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

using namespace feature_test;
using test_support::AddTopLevelNode;
using test_support::DesignerDataWriter;

constexpr uint32_t kFirst = 0x100;
constexpr uint32_t kSecond = 0x200;

// A script behaviour whose data is a hash and a string; it logs what reaches it.
class DesignerScript : public CQScriptBehaviour {
public:
    explicit DesignerScript(CQWorldNode* node) : CQScriptBehaviour(node, kBehaviourKindUser) { ++live; }
    ~DesignerScript() override { --live; }
    void ReadScriptData(CQDataReader* reader) override
    {
        hash = reader->ReadHash();
        char text[32];
        reader->ReadString(text, sizeof text);
        source = text;
    }
    int Notify(CQMode_World* world, int stage) override
    {
        calls.push_back("notify " + std::to_string(stage));
        return CQScriptBehaviour::Notify(world, stage);
    }
    void Activate(CQMode_World*, int32_t a, int32_t b) override
    {
        calls.push_back("activate " + std::to_string(a) + " " + std::to_string(b));
    }
    void Deactivate() override { calls.push_back("deactivate"); }
    void OnNodeRelease() override { calls.push_back("node release"); }
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override
    {
        CQScriptBehaviour::CopyTo(target, sector, node, params);
        auto* copy = static_cast<DesignerScript*>(target);
        copy->hash = hash;
        copy->source = source + " (copy)";
    }

    uint32_t hash = 0;
    std::string source;
    static inline std::vector<std::string> calls;
    static inline int live = 0;
};

class DesignerBehaviours : public testing::Test {
protected:
    DesignerBehaviours()
    {
        if (g_refCountedFactories.records == nullptr || g_refCountedFactories.capacity - g_refCountedFactories.count < 4)
            AllocRefCountedFactoryTable(uint32_t(g_refCountedFactories.count + 16));
        RegisterLogicBehaviours();
        RegisterBehaviourClass<DesignerScript>(kDefaultScriptClass, 0);
        previousPort_ = SetBehaviourPort(&port_);
        DesignerScript::calls.clear();
        TheLog().calls.clear();
    }
    ~DesignerBehaviours() override
    {
        SetBehaviourPort(previousPort_);
        for (CQWorldNode* node : nodes_)
            node->Release();
        EXPECT_EQ(TheLog().live, 0) << "every list entry of every machine was freed";
        EXPECT_EQ(DesignerScript::live, 0);
    }

    CQWorldNode* NewNode()
    {
        nodes_.push_back(AddTopLevelNode(sector_, kNodeEnabled | kNodeShown));
        return nodes_.back();
    }
    // The container value read from the data as designer values are read; `after` is checked
    // to follow it.
    ScriptContainer* ReadValue(const DesignerDataWriter& data)
    {
        bytes_.push_back(data.Bytes());
        CQDataReader reader = ReaderOver(bytes_.back());
        ScriptContainer* value = nullptr;
        PropertyRef ref = Ref(&value);
        EXPECT_EQ(ReadPropertyValue(&reader, &ref), 1);
        EXPECT_FALSE(reader.RanOut()) << "the reader goes on after the container";
        char next[16] = {};
        reader.ReadString(next, sizeof next);
        EXPECT_STREQ(next, "after");
        return value;
    }
    static PropertyRef Ref(ScriptContainer** value)
    {
        PropertyRef ref = PropertyRef::Init();
        ref.address = value;
        ref.count = 1;
        ref.type = PropertyTypes[kPropScriptContainer];
        return ref;
    }
    // Every load pass, as a node's values are resolved while its world loads.
    void Resolve(ScriptContainer** value, CQWorldNode* node)
    {
        PropertyRef ref = Ref(value);
        for (uint32_t pass = 0; pass <= uint32_t(kStateMachineStartStage); ++pass)
            ResolvePropertyValue(&ref, &world_, node, pass);
    }
    static std::vector<std::string> Fired(CQStateMachine* machine)
    {
        TheLog().calls.clear();
        machine->OnSectorUpdate();
        std::vector<std::string> out;
        for (const std::string& call : TheLog().calls)
            if (call.rfind("fire", 0) == 0)
                out.push_back(call);
        return out;
    }

    test_support::OwnBehaviourTable table_;  // before the fixture: it registers into this table
    test_support::BehaviourFixture fixture_{128};
    ScopedTestFeatures features_;
    BehaviourSystemPort port_;
    BehaviourPort* previousPort_ = nullptr;
    test_support::TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<std::vector<uint8_t>> bytes_;
};

// A container of kind 0 present, with the machine's count, its instance record and its data.
DesignerDataWriter MachineValue(const std::vector<Element>& elements)
{
    DesignerDataWriter data(true);
    data.Int(ScriptContainer::kStateMachine).Int(1).Int(int32_t(elements.size())).NoEntityInstance();
    WriteMachineData(data, elements);
    data.String("after");
    return data;
}

using FiredCalls = std::vector<std::string>;

TEST_F(DesignerBehaviours, AStateMachineInAContainerIsReadWholeAndRunsOnTheNodeItIsResolvedFor)
{
    ScriptContainer* value = ReadValue(MachineValue({State(kFirst, kSecond, {{{1}}}), State(kSecond, 0, {{{2}}, {{3}}})}));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->kind, ScriptContainer::kStateMachine);
    ASSERT_NE(value->GetStateMachine(), nullptr);
    ASSERT_TRUE(value->GetStateMachine()->IsA(CQStateMachine::GetTypeId()));
    auto* machine = static_cast<CQStateMachine*>(value->GetStateMachine());
    EXPECT_EQ(machine->elementCount, 2);
    EXPECT_EQ(machine->node, nullptr) << "a value's machine has no node until it is resolved";
    EXPECT_TRUE(Fired(machine).empty()) << "not running before its last load stage";

    CQWorldNode* node = NewNode();
    TheLog().calls.clear();
    Resolve(&value, node);
    EXPECT_EQ(machine->node, node);
    EXPECT_EQ(TheLog().calls, (FiredCalls{"activate 1", "activate 2", "activate 3"})) << "its lists bound once, in pass 0";
    PropertyRef ref = Ref(&value);
    AcquirePropertyValue(&ref, &world_, 5, 6);

    EXPECT_EQ(Fired(machine), (FiredCalls{"fire 1"}));
    EXPECT_EQ(Fired(machine), (FiredCalls{"fire 2", "fire 3"}));
    EXPECT_EQ(Fired(machine), (FiredCalls{"fire 3"})) << "the second state's during list loops";

    ReleasePropertyValue(&ref);
    FreePropertyValue(&ref);
    EXPECT_EQ(value, nullptr);
}

TEST_F(DesignerBehaviours, ACopiedContainerRunsAMachineOfItsOwnOnItsOwnNode)
{
    ScriptContainer* value = ReadValue(MachineValue({State(kFirst, kSecond, {{{1}}}), State(kSecond, 0, {{{2}}})}));
    ASSERT_NE(value, nullptr);
    CQWorldNode* node = NewNode();
    Resolve(&value, node);
    EXPECT_EQ(Fired(static_cast<CQStateMachine*>(value->behaviour)), (FiredCalls{"fire 1"}));

    CQWorldNode* other = NewNode();
    ScriptContainer* copy = nullptr;
    PropertyRef from = Ref(&value);
    PropertyRef to = Ref(&copy);
    CopyPropertyValue(&from, &to, 1, 0, sector_, other, 0, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->kind, ScriptContainer::kStateMachine);
    ASSERT_NE(copy->behaviour, nullptr);
    EXPECT_NE(copy->behaviour, value->behaviour);
    auto* twin = static_cast<CQStateMachine*>(copy->behaviour);
    EXPECT_EQ(twin->elementCount, 2);
    EXPECT_EQ(other->GetBehaviour(kBehaviourKindStateMachine), nullptr) << "the copy belongs to its container";
    Resolve(&copy, other);
    EXPECT_EQ(twin->node, other);
    EXPECT_EQ(Fired(twin), (FiredCalls{"fire 1"})) << "the copy starts from its first state";
    EXPECT_EQ(Fired(static_cast<CQStateMachine*>(value->behaviour)), (FiredCalls{"fire 2"}));

    FreePropertyValue(&from);
    FreePropertyValue(&to);
}

TEST_F(DesignerBehaviours, AScriptBehaviourInAContainerReadsItsDataAndHearsItsOwnersStages)
{
    DesignerDataWriter data(true);
    data.Int(ScriptContainer::kScriptBehaviour).Int(1).NoEntityInstance().Hash(0x5c0ffee5).String("door.src");
    data.String("after");
    ScriptContainer* value = ReadValue(data);
    ASSERT_NE(value, nullptr);
    ASSERT_NE(value->GetScriptBehaviour(), nullptr);
    auto* script = dynamic_cast<DesignerScript*>(value->GetScriptBehaviour());
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->hash, 0x5c0ffee5u);
    EXPECT_EQ(script->source, "door.src");

    CQWorldNode* node = NewNode();
    PropertyRef ref = Ref(&value);
    ResolvePropertyValue(&ref, &world_, node, 0);
    ResolvePropertyValue(&ref, &world_, node, 3);
    AcquirePropertyValue(&ref, &world_, 5, 6);
    ReleasePropertyValue(&ref);
    EXPECT_EQ(script->node, node);
    EXPECT_EQ(DesignerScript::calls, (FiredCalls{"notify 0", "notify 3", "activate 5 6", "deactivate"}));

    ScriptContainer* copy = nullptr;
    PropertyRef to = Ref(&copy);
    CopyPropertyValue(&ref, &to, 0, 0, sector_, node, 0, nullptr);
    ASSERT_NE(copy, nullptr);
    auto* twin = dynamic_cast<DesignerScript*>(copy->GetScriptBehaviour());
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->source, "door.src (copy)");
    EXPECT_EQ(DesignerScript::live, 2);

    DesignerScript::calls.clear();
    FreePropertyValue(&ref);
    FreePropertyValue(&to);
    EXPECT_EQ(DesignerScript::calls, (FiredCalls{"node release", "node release"}));
    EXPECT_EQ(DesignerScript::live, 0);
}

// Data after a container whose machine the reader rejects is not read as if it were the
// container's: the reader stops, and the value holds nothing.
TEST_F(DesignerBehaviours, AMachineItsReaderRejectsStopsTheReaderAndLeavesTheValueEmpty)
{
    Element unknown = State(kFirst, 0, {{{1}}});
    unknown.classHash = 0x0BADC1A5;
    unknown.fallbackHash = 0x0BADC1A6;
    bytes_.push_back(MachineValue({unknown}).Bytes());
    CQDataReader reader = ReaderOver(bytes_.back());
    ScriptContainer* value = nullptr;
    PropertyRef ref = Ref(&value);
    ReadPropertyValue(&reader, &ref);
    EXPECT_TRUE(reader.RanOut());
    ASSERT_NE(value, nullptr);
    ASSERT_NE(value->behaviour, nullptr);
    EXPECT_EQ(static_cast<CQStateMachine*>(value->behaviour)->elementCount, 0);
    FreePropertyValue(&ref);
}

} // namespace
