// The designer-data reader's records, each read from both encodings with equal results:
// entity-class instances through a reference store, action lists, state machines, script
// behaviours and script controllers; then mutated and truncated streams of them.

#include "engine/registry/data_reader.h"

#include "../features/feature_fixture.h"
#include "engine/designer/action_list.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/registry/reference_store.h"
#include "engine/world/script_behaviour.h"
#include "engine/world/state_machine.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "support/designer_data_writer.h"
#include "support/designer_stream_values.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/refd_writer.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using test_support::DesignerDataWriter;
using test_support::OwnBehaviourTable;
using test_support::StoredActionRecord;
using test_support::kModeNew;
using test_support::kModeShared;

constexpr uint32_t kFieldX = 0xb0000001;
constexpr uint32_t kFieldY = 0xb0000002;
constexpr uint32_t kBoxResource = 0x7e57b0c5;

// Entity-class instances of the names it knows, all bound to one resource of two fields.
class SmallStore : public WorldReferenceStore {
public:
    SmallStore()
        : resource_(test_support::RefdWriter(HashName("Box"), 0).Field(kFieldX, kPropInt32).Field(kFieldY, kPropFloat).Build(),
                    kBoxResource)
    {
    }
    ~SmallStore() override
    {
        for (auto& entry : shared)
            entry.second->Release();
    }

    void Register(const char* name, uint32_t reference) override { registered.emplace_back(name, reference); }
    CQEntityClass* CreateInstance(uint32_t nameHash, CQMode_World*) override
    {
        return known.count(nameHash) ? Make() : nullptr;
    }
    CQEntityClass* GetInstance(uint32_t nameHash) override
    {
        if (!known.count(nameHash))
            return nullptr;
        CQEntityClass*& instance = shared[nameHash];
        if (instance == nullptr)
            instance = Make();
        instance->AddRef();
        return instance;
    }
    CQEntityClass* Make() { return resource_.NewInstance(EntityClassBaseDescriptor()); }

    std::map<uint32_t, int> known;
    std::map<uint32_t, CQEntityClass*> shared;
    std::vector<std::pair<std::string, uint32_t>> registered;

private:
    test_support::TestEntityClassResource resource_;
};

template <class T>
T ValueOf(CQEntityClass* instance, uint32_t field)
{
    PropertyRef ref = PropertyRef::Init();
    if (instance->FindProperty(field, &ref) == 0)
        return T{};
    return *static_cast<T*>(ref.address);
}

// A state machine that reads one integer per state.
class CountingMachine : public CQStateMachine {
public:
    explicit CountingMachine(CQWorldNode* node) : CQStateMachine(node) { ++live; }
    ~CountingMachine() override { --live; }
    void ReadStates(CQDataReader* reader, int count) override
    {
        for (int i = 0; i < count && !reader->RanOut(); ++i)
            states.push_back(reader->ReadInt());
    }
    std::vector<int> states;
    static int live;
};
int CountingMachine::live = 0;

class NamedMachine : public CountingMachine {
public:
    using CountingMachine::CountingMachine;
};

// A script behaviour whose data is one hash and one string.
class TestScript : public CQScriptBehaviour {
public:
    explicit TestScript(CQWorldNode* node) : CQScriptBehaviour(node, kBehaviourKindUser) {}
    void ReadScriptData(CQDataReader* reader) override
    {
        hash = reader->ReadHash();
        char text[32];
        reader->ReadString(text, sizeof text);
        source = text;
    }
    uint32_t hash = 0;
    std::string source;
};

enum class Encoding { Binary, Text };
void PrintTo(Encoding e, std::ostream* os) { *os << (e == Encoding::Binary ? "Binary" : "Text"); }

class RecordReading : public testing::TestWithParam<Encoding> {
protected:
    RecordReading() { previousStore_ = SetGlobalReferenceStore(&store_); }
    ~RecordReading() override { SetGlobalReferenceStore(previousStore_); }

    DesignerDataWriter Writer() const { return DesignerDataWriter(GetParam() == Encoding::Binary); }
    CQDataReader& Start(const DesignerDataWriter& writer)
    {
        bytes_ = writer.Bytes();
        reader_ = CQDataReader();
        reader_.StartStream(bytes_.data(), bytes_.size());
        reader_.flags |= CQDataReader::kFlagHashedNames;
        return reader_;
    }
    std::string NextString()
    {
        char text[64];
        reader_.ReadString(text, sizeof text);
        return text;
    }

    OwnBehaviourTable table_;  // before the fixture: it registers into this table
    test_support::BehaviourFixture fixture_;
    SmallStore store_;
    WorldReferenceStore* previousStore_ = nullptr;
    std::vector<uint8_t> bytes_;
    CQDataReader reader_;
};

TEST_P(RecordReading, NoEntityClassConsumesOneString)
{
    CQDataReader& reader = Start(Writer().NoEntityInstance().String("after"));
    EXPECT_EQ(reader.ReadEntityInstance(nullptr, 1, 0, nullptr), nullptr);
    EXPECT_EQ(NextString(), "after");
    EXPECT_EQ(reader.missing, 0);
    EXPECT_TRUE(store_.registered.empty());
}

TEST_P(RecordReading, NewInstancesReadTheirValuesAndRememberTheirCreationClass)
{
    store_.known[HashName("crate01")] = 1;
    CQDataReader& reader = Start(Writer()
                                     .EntityInstance("crate01", kModeNew, HashName("NamedMachine"), kBoxResource, 2)
                                     .Int(-41)
                                     .Float(2.25f)
                                     .String("after"));
    CQEntityClass* instance = reader.ReadEntityInstance(nullptr, 1, 0, nullptr);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(ValueOf<int32_t>(instance, kFieldX), -41);
    EXPECT_EQ(ValueOf<float>(instance, kFieldY), 2.25f);
    EXPECT_EQ(instance->flags & (CQEntityClass::kFlagRead | CQEntityClass::kFlagZeroFilled),
              CQEntityClass::kFlagRead | CQEntityClass::kFlagZeroFilled);
    EXPECT_EQ(instance->companionClassHash, HashName("NamedMachine"));
    EXPECT_EQ(store_.registered, (std::vector<std::pair<std::string, uint32_t>>{{"crate01", kBoxResource}}));
    EXPECT_TRUE(store_.shared.empty()) << "mode 1 makes a fresh instance";
    EXPECT_EQ(NextString(), "after");
    instance->Release();
}

TEST_P(RecordReading, SharedInstancesAndForcedLookupsTakeTheStoresInstance)
{
    store_.known[HashName("lamp")] = 1;
    DesignerDataWriter writer = Writer();
    writer.EntityInstance("lamp", kModeShared, 0, kBoxResource, 2).Int(1).Float(1.0f);
    writer.EntityInstance("lamp", kModeNew, 0, kBoxResource, 2).Int(2).Float(2.0f);
    writer.EntityInstance("lamp", 0, 0, kBoxResource, 0);
    writer.String("after");
    CQDataReader& reader = Start(writer);
    CQEntityClass* a = reader.ReadEntityInstance(nullptr, 1, 0, nullptr);
    CQEntityClass* b = reader.ReadEntityInstance(nullptr, 1, 1, nullptr);
    CQEntityClass* c = reader.ReadEntityInstance(nullptr, 1, 0, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b) << "a forced lookup takes the shared instance";
    EXPECT_EQ(a, c) << "mode 0 takes the shared instance";
    EXPECT_EQ(a->refCount, 4) << "the store's and the three callers'";
    EXPECT_EQ(ValueOf<int32_t>(a, kFieldX), 2) << "mode 0 carries no values";
    EXPECT_EQ(NextString(), "after");
    if (a != nullptr && b != nullptr && c != nullptr)
        for (CQEntityClass* instance : {a, b, c})
            instance->Release();
}

TEST_P(RecordReading, MissingAndMismatchedInstancesAreCountedAndSkipped)
{
    store_.known[HashName("known")] = 1;
    CQEntityClass* existing = store_.Make();
    DesignerDataWriter writer = Writer();
    writer.EntityInstance("nobody", kModeNew, 0, kBoxResource, 3).Int(1).String("two").Float(3.0f);
    writer.EntityInstance("known", kModeNew, 0, 0x0badf00d, 2).Int(5).Float(6.0f);
    writer.EntityInstance("known", kModeNew, 0, kBoxResource, 2).Int(8).Float(9.0f);
    writer.String("after");
    CQDataReader& reader = Start(writer);
    EXPECT_EQ(reader.ReadEntityInstance(nullptr, 1, 0, nullptr), nullptr);
    EXPECT_EQ(reader.missing, 1);
    EXPECT_EQ(reader.ReadEntityInstance(nullptr, 1, 0, existing), existing) << "another resource's record";
    EXPECT_EQ(reader.missing, 2);
    EXPECT_EQ(ValueOf<int32_t>(existing, kFieldX), 0);
    EXPECT_EQ(reader.ReadEntityInstance(nullptr, 1, 0, existing), existing);
    EXPECT_EQ(reader.missing, 2);
    EXPECT_EQ(ValueOf<int32_t>(existing, kFieldX), 8) << "its own resource's values are read into it";
    EXPECT_EQ(NextString(), "after");
    EXPECT_EQ(reader.status, 0);
    existing->Release();
}

TEST_P(RecordReading, AWorldsOwnStoreComesFirst)
{
    SmallStore worldStore;
    worldStore.known[HashName("w")] = 1;
    test_support::TestWorld world;
    world.referenceData = &worldStore;
    CQDataReader& reader = Start(Writer().EntityInstance("w", kModeNew, 0, kBoxResource, 0));
    CQEntityClass* instance = reader.ReadEntityInstance(&world, 1, 0, nullptr);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(worldStore.registered.size(), 1u);
    EXPECT_TRUE(store_.registered.empty());
    instance->Release();
}

TEST_P(RecordReading, ActionListsSkipUnknownActionsAndStoreSecondsAsSeconds)
{
    feature_test::ScopedTestFeatures features;
    StoredActionRecord record;
    record.nameHash = feature_test::kRecordHash;
    record.moduleKey = feature_test::kTestModule;
    record.layoutId = feature_test::kRecordLayout;
    record.delay = 1500;
    record.valueCount = 4;
    record.values = [](DesignerDataWriter& w) { w.Int(12).Float(0.5f).Hash(0).Int(0); };
    StoredActionRecord unknown = record;
    unknown.nameHash = 0xdead0001;
    StoredActionRecord otherLayout = record;
    otherLayout.layoutId = 0x5151;
    otherLayout.delayUnit = 1;
    otherLayout.delay = 30;
    DesignerDataWriter writer = Writer();
    writer.ActionList({record, unknown, otherLayout}, 1).String("after");
    CQDataReader& reader = Start(writer);
    const int32_t count = reader.ReadInt();  // read by the caller
    ASSERT_EQ(count, 3);
    CQActionListEntry* list = reader.ReadActionList("test list", count, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(NextString(), "after");
    ASSERT_EQ(list->next->next, list) << "two entries: the unknown action is left out";
    EXPECT_FLOAT_EQ(list->startDelay.seconds, 1.5f);
    EXPECT_EQ(static_cast<feature_test::faTestRecord*>(list)->params.tag, 12);
    auto* kept = static_cast<feature_test::faTestRecord*>(list->next);
    EXPECT_EQ(kept->startDelay.frames, 30u);
    feature_test::RecordParams defaults{};
    feature_test::faTestRecord::SetDefaults(&defaults);
    EXPECT_EQ(kept->params.tag, defaults.tag) << "another layout keeps its defaults";
    EXPECT_GE(reader.skippedFeatures, 1);
    DestroyActionList(list);
}

TEST_P(RecordReading, StateMachinesAreMadeOfTheNamedClassElseTheDefault)
{
    RegisterBehaviourClass<CountingMachine>(kDefaultStateMachineClass, 0);
    RegisterBehaviourClass<NamedMachine>("NamedMachine", 0);
    store_.known[HashName("brain")] = 1;
    DesignerDataWriter writer = Writer();
    writer.EntityInstance("brain", kModeNew, HashName("NamedMachine"), kBoxResource, 0).Int(4).Int(5);
    writer.EntityInstance("brain", kModeNew, HashName("NoSuchMachine"), kBoxResource, 0).Int(6);
    writer.String("after");
    CQDataReader& reader = Start(writer);
    CQWorldNode* node = AllocWorldNode(0);
    EXPECT_EQ(reader.CreateStateMachine(0, node), nullptr);
    CQBehaviour* named = reader.CreateStateMachine(2, node);
    CQBehaviour* fallback = reader.CreateStateMachine(1, node);
    ASSERT_NE(named, nullptr);
    ASSERT_NE(fallback, nullptr);
    EXPECT_NE(dynamic_cast<NamedMachine*>(named), nullptr);
    EXPECT_EQ(dynamic_cast<NamedMachine*>(fallback), nullptr);
    EXPECT_EQ(static_cast<CountingMachine*>(named)->states, (std::vector<int>{4, 5}));
    EXPECT_EQ(static_cast<CountingMachine*>(fallback)->states, (std::vector<int>{6}));
    ASSERT_NE(named->instance, nullptr);
    EXPECT_EQ(named->instance->refCount, 1) << "the reader's reference is given back";
    EXPECT_EQ(NextString(), "after");

    EXPECT_TRUE(static_cast<CQStateMachine*>(named)->machineFlags & kStateMachineDetached);
    node->AddBehaviour(named);
    EXPECT_FALSE(static_cast<CQStateMachine*>(named)->machineFlags & kStateMachineDetached);
    node->AddBehaviourFirst(fallback);
    EXPECT_TRUE(static_cast<CQStateMachine*>(fallback)->machineFlags & kStateMachineDetached)
        << "only AddBehaviour attaches a machine";
    node->Release();
    EXPECT_EQ(CountingMachine::live, 0);
}

TEST_P(RecordReading, ScriptBehavioursReadTheirDataOrTheStreamSkipsIt)
{
    DesignerDataWriter writer = Writer();
    writer.NoEntityInstance().Hash(0x5c0ffee5).String("after");
    writer.NoEntityInstance().Hash(0x5c0ffee6).String("main.src").String("end");
    CQDataReader& reader = Start(writer);
    EXPECT_EQ(reader.CreateScriptBehaviour(nullptr), nullptr) << "no script class in this program";
    EXPECT_EQ(NextString(), "after");

    RegisterBehaviourClass<TestScript>(kDefaultScriptClass, 0);
    CQBehaviour* script = reader.CreateScriptBehaviour(nullptr);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(static_cast<TestScript*>(script)->hash, 0x5c0ffee6u);
    EXPECT_EQ(static_cast<TestScript*>(script)->source, "main.src");
    EXPECT_EQ(NextString(), "end");
    delete script;
}

TEST_P(RecordReading, ScriptControllersHoldTheirBehaviour)
{
    RegisterBehaviourClass<CountingMachine>(kDefaultStateMachineClass, 0);
    DesignerDataWriter writer = Writer();
    writer.ScriptControllerHead(kScriptControllerStateMachine, 1).Int(2).NoEntityInstance().Int(7).Int(8);
    writer.ScriptControllerHead(kScriptControllerStateMachine, 0);
    writer.ScriptControllerHead(kScriptControllerScript, 1).NoEntityInstance().Hash(1);
    writer.String("after");
    CQDataReader& reader = Start(writer);
    ScriptControllerRecord* machine = reader.ReadScriptController(nullptr);
    ScriptControllerRecord* absent = reader.ReadScriptController(nullptr);
    ScriptControllerRecord* script = reader.ReadScriptController(nullptr);
    ASSERT_NE(machine, nullptr);
    ASSERT_NE(machine->behaviour, nullptr);
    EXPECT_EQ(static_cast<CountingMachine*>(machine->behaviour)->states, (std::vector<int>{7, 8}));
    EXPECT_EQ(absent->behaviour, nullptr);
    EXPECT_EQ(script->kind, kScriptControllerScript);
    EXPECT_EQ(script->behaviour, nullptr);
    EXPECT_EQ(NextString(), "after");
    delete machine->behaviour;
    for (ScriptControllerRecord* record : {machine, absent, script})
        delete record;
}

// Mutated and truncated streams of every record end with a status, inside the data, and
// give back everything they made.
TEST_P(RecordReading, DamagedStreamsEndCleanly)
{
    feature_test::ScopedTestFeatures features;
    RegisterBehaviourClass<CountingMachine>(kDefaultStateMachineClass, 0);
    store_.known[HashName("crate")] = 1;
    StoredActionRecord action;
    action.nameHash = feature_test::kRecordHash;
    action.moduleKey = feature_test::kTestModule;
    action.layoutId = feature_test::kRecordLayout;
    action.valueCount = 4;
    action.values = [](DesignerDataWriter& w) { w.Int(3).Float(1.0f).Hash(0).Int(0); };
    DesignerDataWriter writer = Writer();
    writer.EntityInstance("crate", kModeNew, 0, kBoxResource, 2).Int(1).Float(2.0f);
    writer.ActionList({action, action}, 0);
    writer.ScriptControllerHead(kScriptControllerStateMachine, 1).Int(2).EntityInstance("crate", kModeShared, 0,
                                                                                        kBoxResource, 0);
    writer.Int(1).Int(2);
    const std::vector<uint8_t> whole = writer.Bytes();

    for (uint32_t seed = 1; seed <= 200; ++seed) {
        std::mt19937 random(seed);
        std::vector<uint8_t> damaged = whole;
        damaged.resize(1 + random() % damaged.size());
        const int flips = int(random() % 4);
        for (int i = 0; i < flips; ++i)
            damaged[random() % damaged.size()] = uint8_t(random());
        // The reader sees exactly these bytes: a copy on the heap without slack after them.
        std::vector<uint8_t> exact(damaged);
        exact.shrink_to_fit();
        CQDataReader reader;
        reader.StartStream(exact.data(), exact.size());
        reader.flags |= CQDataReader::kFlagHashedNames;
        const char* end = reinterpret_cast<const char*>(exact.data() + exact.size());

        CQEntityClass* instance = reader.ReadEntityInstance(nullptr, 1, 0, nullptr);
        const int32_t count = reader.ReadInt();
        CQActionListEntry* list = reader.ReadActionList("damaged", count > 16 ? 16 : count, nullptr);
        ScriptControllerRecord* controller = reader.ReadScriptController(nullptr);
        EXPECT_LE(reader.cursor, end) << "seed " << seed;
        EXPECT_TRUE(reader.status == 0 || reader.status == CQDataReader::kStatusRanOut) << "seed " << seed;
        if (instance != nullptr)
            instance->Release();
        if (list != nullptr)
            DestroyActionList(list);
        if (controller != nullptr) {
            delete controller->behaviour;
            delete controller;
        }
        EXPECT_EQ(CountingMachine::live, 0) << "seed " << seed;
    }
    // Whole, the stream reads through.
    CQDataReader reader;
    reader.StartStream(whole.data(), whole.size());
    reader.flags |= CQDataReader::kFlagHashedNames;
    CQEntityClass* instance = reader.ReadEntityInstance(nullptr, 1, 0, nullptr);
    ASSERT_NE(instance, nullptr);
    CQActionListEntry* list = reader.ReadActionList("whole", reader.ReadInt(), nullptr);
    ASSERT_NE(list, nullptr);
    ScriptControllerRecord* controller = reader.ReadScriptController(nullptr);
    ASSERT_NE(controller->behaviour, nullptr);
    EXPECT_EQ(static_cast<CountingMachine*>(controller->behaviour)->states, (std::vector<int>{1, 2}));
    EXPECT_EQ(reader.status, 0);
    instance->Release();
    DestroyActionList(list);
    delete controller->behaviour;
    delete controller;
}

INSTANTIATE_TEST_SUITE_P(Encodings, RecordReading, testing::Values(Encoding::Binary, Encoding::Text),
                         [](const testing::TestParamInfo<Encoding>& info) {
                             return std::string(info.param == Encoding::Binary ? "Binary" : "Text");
                         });

} // namespace
