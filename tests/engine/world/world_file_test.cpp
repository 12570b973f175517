// World files made by our writer, in both encodings, loaded through the real package handler:
// the "World" and "Sector" sections and the node trees give the same world either way, and
// files that break their own tables or cannot be read on stop in state 2 with one message.

#include "../resources/resource_fixture.h"

#include "../features/feature_fixture.h"
#include "engine/animation/actor_instance.h"
#include "display/device/device_lights.h"
#include "engine/behaviours/audio_emitters.h"
#include "engine/behaviours/camera_behaviour.h"
#include "engine/behaviours/behaviour_condition.h"
#include "engine/behaviours/group_behaviour.h"
#include "engine/behaviours/logic_behaviours.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/behaviours/ref_point_behaviour.h"
#include "engine/behaviours/sound_emitter.h"
#include "engine/behaviours/trigger.h"
#include "engine/core/camera.h"
#include "engine/designer/action_context.h"
#include "engine/designer/action_list.h"
#include "engine/designer/feature_registry.h"
#include "engine/objects/simulation_object.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/class_registry.h"
#include "engine/resources/render_target_resource.h"
#include "engine/resources/resource_manager.h"
#include "engine/resources/sound_context.h"
#include "engine/world/action_list_behaviour.h"
#include "engine/world/behaviour_system_port.h"
#include "engine/world/node_referencing.h"
#include "engine/world/state_machine.h"

#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/script_container.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/render/mode_render_world.h"
#include "engine/behaviours/light_behaviour.h"
#include "engine/behaviours/shadow_map_behaviours.h"
#include "engine/behaviours/sky_box.h"
#include "engine/behaviours/decal_system.h"
#include "engine/behaviours/sprite_batches.h"
#include "engine/render/render_world_pipeline.h"
#include "engine/startup/resource_types.h"
#include "engine/world/light_set.h"
#include "engine/world/node_attachments.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/node_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "platform/kernel/base/frame_state.h"
#include "engine/world/world_node.h"
#include "engine/world/world_system_port.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/delayed_free.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/node_pools.h"
#include "support/sound_layer_recorder.h"
#include "support/package_writer.h"
#include "support/refd_writer.h"
#include "support/trick_parameter_rows.h"
#include "support/ai_designer_records.h"
#include "support/light_stream.h"
#include "support/world_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <iterator>
#include <limits>
#include <random>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using test_support::MessageCapture;
using test_support::NodeRecord;
using test_support::SectorRecord;
using test_support::WorldSectionRecord;
using test_support::WorldWriter;

NodeRecord Node(const std::string& kind, const std::string& name)
{
    NodeRecord node;
    node.kind = kind;
    node.name = name;
    return node;
}

// A harbour: the "World" sector with a dummy holding two children (one renderable with its
// own transform, one tracking rooms with an attachment the world cannot keep), and a dock
// sector with a node of an unknown kind.
std::vector<uint8_t> HarbourFile(bool binary, const WorldSectionRecord& section = {},
                                 const std::vector<NodeRecord>& moreWorldNodes = {})
{
    WorldWriter writer(binary);
    writer.Header();
    writer.World(section);
    SectorRecord world;
    world.name = "World";
    world.packageName = "harbour_main";
    world.ambient[0] = 10;
    world.ambient[1] = 20;
    world.ambient[2] = 30;
    world.clearColour[3] = 200;
    world.intFlags[0] = 1;  // 0x10
    world.marked = 2;
    world.boundsMin[0] = -50.0f;
    world.boundsMax[0] = 50.0f;
    NodeRecord lamp = Node("nosuchkind", "Lamp");
    lamp.allocationFlag = 1;
    lamp.drawDistance = 100.0f;
    lamp.transformKind = 1;
    lamp.position[0] = 3.0f;
    lamp.position[1] = 4.0f;
    lamp.position[2] = 5.0f;
    lamp.boxMin[0] = -6.0f;
    lamp.boxMax[1] = 2.0f;
    lamp.boxMax[2] = 3.0f;
    NodeRecord crane = Node("nosuchkind", "Crane");
    crane.roomTracking = 2;
    crane.withAttachment = true;
    crane.attachmentPlacement = true;
    NodeRecord group = Node("dummy", "Group");
    group.children = {lamp, crane};
    world.nodes = {group};
    world.nodes.insert(world.nodes.end(), moreWorldNodes.begin(), moreWorldNodes.end());
    writer.Sector(world);
    writer.EntityInstanceList(2);
    test_support::WorldObjectRecord bell;
    bell.name = "Bell";
    test_support::WorldObjectRecord buoy;
    buoy.name = "Buoy";
    buoy.className = "NoSuchObjectClass";
    buoy.values = {"1", "2"};
    writer.WorldObjects({bell, buoy});
    test_support::NodeReferenceOwner owner;
    owner.ownerHash = HashName("Crane");
    owner.records.resize(2);
    owner.records[1].name = "hook";
    writer.NodeReferences({owner});
    SectorRecord dock;
    dock.name = "Dock";
    dock.packageName = "harbour_dock";
    dock.nodes = {Node("NoSuchKindEither", "Bollard")};
    writer.Sector(dock);
    writer.End();
    return writer.Bytes();
}

// What a loaded world holds, as text: sectors, their values and their node trees.
std::string Describe(CQMode_World* world)
{
    std::ostringstream out;
    out << "state " << world->LoadState() << " sectors " << world->SectorCount() << " first "
        << (world->firstSector != nullptr ? world->firstSector->sectorName : "-") << "\n";
    for (uint32_t i = 0; i < world->SectorCount(); ++i) {
        CQSector* sector = world->SectorAt(i);
        out << sector->sectorName << " flags 0x" << std::hex << sector->sectorFlags << std::dec << " package "
            << sector->packageName << " ambient " << int(sector->ambient[0]) << "," << int(sector->ambient[1]) << ","
            << int(sector->ambient[2]) << " clear-a " << int(sector->clearColour[3]) << " nodes " << sector->nodeCount
            << " bounds " << sector->boundsMin[0] << ".." << sector->boundsMax[0] << "\n";
    }
    return out.str();
}

std::string DescribeNode(CQWorldNode* node)
{
    std::ostringstream out;
    out << std::hex << "name 0x" << node->NameHash() << " flags 0x" << node->Flags() << std::dec << " radius "
        << node->Radius();
    if (Transform* transform = node->GetTransform(1))
        out << " at " << transform->position.x << "," << transform->position.y << "," << transform->position.z;
    if (NodeRenderItem* info = node->RenderItem())
        out << " distance2 " << info->maxDistance << " layers " << int(info->layers[0]) << int(info->layers[3]);
    return out.str();
}

void RegisterLogicBehaviourClasses();

// The heap a world under count allocates from: no thread caches, so its count of blocks in
// use is exact. It stays open for the process: the node pools may keep their pages in it.
bkHeap* CountingHeap()
{
    static test_support::ScopedHeap* heap = new test_support::ScopedHeap(32u << 20);
    return heap->get();
}

class WorldFileTest : public ResourceTest {
protected:
    void SetUp() override
    {
        ResourceTest::SetUp();
        // As the engine's start-up installs it, so that designer values make their behaviours.
        previousBehaviours_ = SetBehaviourPort(&behaviours_);
        world_ = new CQMode_World(0, "Harbour");
        std::snprintf(world_->worldName, sizeof world_->worldName, "%s", "Harbour");
        test_support::PackageWriter refs;
        refs.Add("labels", "STAB", BuildStringTable({{1, u"Quay", "quay"}}));
        loader_->files[test_support::WorldReferencePackageName("", "Harbour")] = refs.Build();
    }
    void TearDown() override
    {
        world_->OnPopped(0);
        world_->Release();
        ownClasses_.reset();
        ResourceTest::TearDown();
        SetBehaviourPort(previousBehaviours_);
    }
    // The logic behaviours and the state machine's element classes, in a behaviour class table
    // of the test's own that outlives the world's behaviours: later tests must not find them.
    void RegisterBehaviourClasses()
    {
        if (!ownClasses_)
            ownClasses_ = std::make_unique<test_support::OwnBehaviourTable>(64);
        RegisterLogicBehaviourClasses();
    }
    // The world's packages are served from its folder ("" or a folder name ending in '\').
    int32_t Load(const std::vector<uint8_t>& file, const std::string& folder = "")
    {
        test_support::PackageWriter writer;
        writer.Add(test_support::WorldFileName("Harbour"), "STRD", file);
        loader_->files[test_support::WorldPackageName(folder, "Harbour")] = writer.Build();
        if (!folder.empty())
            loader_->files[test_support::WorldReferencePackageName(folder, "Harbour")] =
                loader_->files[test_support::WorldReferencePackageName("", "Harbour")];
        fixtureWorldPushed_ = true;
        world_->OnPush(0);
        for (int i = 0; i < 60; ++i) {
            Pump(1);
            world_->Update();
            if (world_->LoadState() == kWorldLoadRunning || world_->LoadState() == kWorldLoadStopped)
                break;
        }
        return world_->LoadState();
    }
    // A damaged file either loads or stops the load with the world mode's own message.
    void ExpectLoadRunsOrStops(const std::vector<uint8_t>& file)
    {
        MessageCapture messages;
        const int32_t state = Load(file);
        EXPECT_TRUE(state == kWorldLoadRunning || state == kWorldLoadStopped) << state;
        if (state == kWorldLoadStopped) {
            EXPECT_GE(messages.CountStartingWith("CQMode_World::"), 1);
        }
    }
    // Loads a world from the calling thread's counting heap, pops and releases it, and
    // answers the blocks still in use there once delayed releases have run. The fixture's
    // own records (package files, requests and events heard) are made room for first, so
    // that only the engine's blocks are counted. The fixture's own world must not have been
    // loaded: both are named "Harbour" and would share its packages, so the count would lie.
    uint32_t LoadAndLetGo(const std::vector<uint8_t>& file, int32_t* state)
    {
        if (fixtureWorldPushed_) {
            ADD_FAILURE() << "LoadAndLetGo counts blocks only while the fixture's world is not loaded";
            *state = -1;
            return 0;
        }
        test_support::PackageWriter writer;
        writer.Add(test_support::WorldFileName("Harbour"), "STRD", file);
        loader_->files[test_support::WorldPackageName("", "Harbour")] = writer.Build();
        loader_->asked.reserve(loader_->asked.size() + 64);
        loader_->waiting.reserve(loader_->waiting.size() + 64);
        services_.events.reserve(services_.events.size() + 64);
        bkHeap* heap = CountingHeap();
        {
            test_support::RedirectDefaultHeap redirect(heap);
            auto* world = new CQMode_World(0, "Harbour");
            std::snprintf(world->worldName, sizeof world->worldName, "%s", "Harbour");
            world->OnPush(0);
            for (int i = 0; i < 60 && world->LoadState() != kWorldLoadRunning &&
                            world->LoadState() != kWorldLoadStopped;
                 ++i) {
                Pump(1);
                world->Update();
            }
            *state = world->LoadState();
            world->OnPopped(0);
            world->Release();
            Pump(2);
            bkFlushDelayedFrees(1);
        }
        return heap->blocksUsed;
    }
    CQWorldNode* FirstNode(uint32_t sector)
    {
        CQSector* s = world_->SectorAt(sector);
        return s->firstTopLevel;
    }

    BehaviourSystemPort behaviours_;
    BehaviourPort* previousBehaviours_ = nullptr;
    CQMode_World* world_ = nullptr;
    bool fixtureWorldPushed_ = false;
    std::unique_ptr<test_support::OwnBehaviourTable> ownClasses_;
};

class WorldFileEncodings : public WorldFileTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WorldFileEncodings, TheSectionsAndNodeTreesBuildTheWorld)
{
    WorldSectionRecord section;
    section.perSectorPackages = true;
    section.slotKinds[1] = 3;
    section.slotNames[1] = std::string(70, 's');
    section.extraPackages = "";
    section.sectorCount = 2;
    ASSERT_EQ(Load(HarbourFile(GetParam(), section)), kWorldLoadRunning);
    EXPECT_NE(world_->worldFlags & kWorldPerSectorPackages, 0u);
    EXPECT_EQ(world_->worldFlags & kWorldHasAdverts, 0u) << "no world object is an advert";
    EXPECT_EQ(std::string(world_->slotNames[1]), std::string(58, 's')) << "the second slot name is cut to 58";
    EXPECT_EQ(world_->declaredSectorCount, 2);
    ASSERT_EQ(world_->SectorCount(), 2u);
    CQSector* first = world_->SectorAt(0);
    EXPECT_EQ(world_->firstSector, first);
    EXPECT_STREQ(first->sectorName, "World");
    EXPECT_EQ(first->sectorFlags & (0x8 | 0x400 | 0x200 | 0x80 | 0x10), uint32_t(0x8 | 0x400 | 0x200 | 0x80 | 0x10));
    EXPECT_EQ(first->sectorFlags & kSectorPackageFlag400, 0u) << "mark 2 copies the world's, which is clear";
    EXPECT_EQ(first->clearColour[3], 127) << "a top-bit alpha is clamped";
    EXPECT_EQ(first->ambient[2], 30);
    EXPECT_EQ(first->nodeCount, 3);
    EXPECT_EQ(world_->SectorAt(1)->nodeCount, 1);

    CQWorldNode* group = FirstNode(0);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->NameHash(), HashName("Group"));
    EXPECT_EQ(group->GetTransform(1), nullptr) << "a dummy reads no node record";
    CQWorldNode* lamp = group->FirstChild().Resolve();
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->NameHash(), HashName("Lamp"));
    ASSERT_NE(lamp->GetTransform(1), nullptr);
    EXPECT_FLOAT_EQ(lamp->GetTransform(1)->position.y, 4.0f);
    EXPECT_FLOAT_EQ(lamp->Radius(), std::sqrt(36.0f + 4.0f + 9.0f));
    ASSERT_NE(lamp->RenderItem(), nullptr);
    EXPECT_FLOAT_EQ(lamp->RenderItem()->maxDistance, 10000.0f) << "kept squared";
    CQWorldNode* crane = lamp->NextSibling().Resolve();
    ASSERT_NE(crane, nullptr);
    EXPECT_EQ(crane->NameHash(), HashName("Crane"));
    EXPECT_EQ(crane->Flags() & (0x1000 | 0x400000 | 0x10000000), uint32_t(0x1000 | 0x400000 | 0x10000000));
    EXPECT_EQ(crane->Attachment(), nullptr) << "no attachment pool: read and dropped";
    EXPECT_EQ(FirstNode(1)->NameHash(), HashName("Bollard"));
}

TEST_P(WorldFileEncodings, WorldObjectsAreKeptSortedAndNodeReferencesReadInStep)
{
    struct EngineClasses {
        EngineClasses() { RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors()); }
        ~EngineClasses() { ClearTypeModules(); }
    } engineClasses;
    WorldWriter writer(GetParam());
    writer.Header().World({});
    std::vector<test_support::WorldObjectRecord> objects(4);
    objects[0].name = "Zulu";  // no instance
    objects[1].name = "Mike";  // a class nobody knows: its values are passed over
    objects[1].className = "NoSuchObjectClass";
    objects[1].values = {"7", "text", "0.5"};
    objects[2].name = "Advert";  // a class whose instances make entity-data objects
    objects[2].className = "MassiveAdvert";
    objects[2].values = {"9"};
    objects[2].dataHash = 0x51ab0001;  // not the instance's own data: the values are dropped
    objects[2].nodeHash = HashName("Pier");
    objects[3].name = "Alpha";
    objects[3].className = "NoSuchObjectClass";
    objects[3].mode = 0;  // a zero value after the class name: nothing of the object follows
    writer.WorldObjects(objects);
    std::vector<test_support::NodeReferenceOwner> owners(2);
    owners[0].ownerHash = HashName("Pier");
    owners[0].records.resize(2);
    owners[0].records[0].name = "rope";
    owners[1].ownerHash = HashName("Nobody");
    owners[1].records.resize(1);
    writer.NodeReferences(owners);
    SectorRecord sector;
    sector.name = "World";
    sector.nodes = {Node("nosuchkind", "Pier")};
    writer.Sector(sector).End();

    // The world system finds the objects' nodes when they are bound at stage 0.
    WorldSystemPort worlds;
    WorldPort* const previousPort = SetWorldPort(&worlds);
    const int32_t state = Load(writer.Bytes());
    SetWorldPort(previousPort);
    ASSERT_EQ(state, kWorldLoadRunning);
    EXPECT_EQ(world_->referenceData, &world_->references) << "the world reads with its own reference data";
    EXPECT_EQ(world_->references.package, world_->referencePackage);
    EXPECT_NE(world_->references.FindEntry(HashName("NoSuchObjectClass")), nullptr);
    EXPECT_NE(world_->worldFlags & kWorldHasAdverts, 0u);
    ASSERT_EQ(world_->worldObjects.Count(), 4u);
    for (uint32_t i = 1; i < world_->worldObjects.Count(); ++i)
        EXPECT_LT(world_->worldObjects[i - 1].nameHash, world_->worldObjects[i].nameHash) << "sorted at " << i;
    for (const char* name : {"Zulu", "Mike", "Advert", "Alpha"}) {
        const WorldObjectEntry* entry = world_->FindNamedObject(HashName(name));
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->object != nullptr, std::string(name) == "Advert") << name;
    }
    EXPECT_EQ(world_->FindNamedObject(HashName("Advert"))->object->nodeWord, reinterpret_cast<uintptr_t>(FirstNode(0)))
        << "bound to its node at stage 0";
    EXPECT_EQ(world_->FindNamedObject(HashName("Nowhere")), nullptr);
    EXPECT_NE(world_->worldFlags & kWorldHasNodeReferences, 0u);
    EXPECT_EQ(world_->nodeReferencesRead, 3);
    ASSERT_EQ(world_->SectorCount(), 1u) << "the sector after both sections is read in step";
    EXPECT_EQ(FirstNode(0)->NameHash(), HashName("Pier"));
}

TEST_P(WorldFileEncodings, ANodesActionListStaysWithTheNodeWithItsRunFlag)
{
    feature_test::ScopedTestFeatures features;
    const bool ownTable = g_behaviourFactories.records == nullptr;
    if (ownTable)
        AllocBehaviourFactoryTable(8);
    RegisterBehaviourClass<korvex::engine::BehaviourActionList>(korvex::engine::BehaviourActionList::kClassName, 0);
    auto step = [](int32_t tag, int32_t frames) {
        test_support::StoredActionRecord action;
        action.nameHash = feature_test::kRecordHash;
        action.moduleKey = feature_test::kTestModule;
        action.delayUnit = 1;
        action.delay = frames;
        action.layoutId = feature_test::kRecordLayout;
        action.valueCount = 4;
        action.values = [tag](test_support::DesignerDataWriter& data) { data.Int(tag).Float(0.0f).Hash(0).Int(0); };
        return action;
    };
    WorldWriter writer(GetParam());
    writer.Header().World({});
    NodeRecord deck = Node("nosuchkind", "Deck");
    deck.actions = {step(7, 0), step(8, 3)};
    deck.runActions = true;
    NodeRecord mast = Node("nosuchkind", "Mast");
    mast.actions = {step(9, 1)};
    deck.children = {mast};
    SectorRecord sector;
    sector.name = "World";
    sector.nodes = {deck};
    writer.Sector(sector).End();

    ASSERT_EQ(Load(writer.Bytes()), kWorldLoadRunning);
    CQWorldNode* deckNode = FirstNode(0);
    ASSERT_NE(deckNode, nullptr);
    CQWorldNode* mastNode = deckNode->FirstChild().Resolve();
    ASSERT_NE(mastNode, nullptr);
    std::vector<int32_t> deckTags;
    CQActionListEntry* deckList = deckNode->GetActionList();
    ASSERT_NE(deckList, nullptr);
    CQActionListEntry* entry = deckList;
    do {
        deckTags.push_back(static_cast<feature_test::faTestRecord*>(entry)->params.tag);
        entry = entry->next;
    } while (entry != deckList);
    EXPECT_EQ(deckTags, (std::vector<int32_t>{7, 8}));
    EXPECT_NE(deckNode->Flags() & kNodeActionListRunning, 0u);
    EXPECT_NE(deckNode->GetBehaviour(kBehaviourKindActionList)->flags & kCallbackSectorUpdate, 0);
    ASSERT_NE(mastNode->GetActionList(), nullptr);
    EXPECT_EQ(mastNode->Flags() & kNodeActionListRunning, 0u);
    // The lists go while the feature tables are still there.
    for (CQWorldNode* node : {deckNode, mastNode}) {
        CQActionListEntry* list = node->GetActionList();
        node->SetActionList(nullptr);
        DestroyActionList(list);
    }
    EXPECT_EQ(feature_test::TheLog().live, 0);
    if (ownTable)
        FreeBehaviourFactoryTable();
}

// The logic behaviours and the state machine's element classes, with room made for them in
// tables that earlier tests may have filled.
void RegisterLogicBehaviourClasses()
{
    if (g_behaviourFactories.records == nullptr || g_behaviourFactories.capacity - g_behaviourFactories.count < 16)
        AllocBehaviourFactoryTable(uint32_t(g_behaviourFactories.count + 32));
    if (g_refCountedFactories.records == nullptr || g_refCountedFactories.capacity - g_refCountedFactories.count < 4)
        AllocRefCountedFactoryTable(uint32_t(g_refCountedFactories.count + 16));
    RegisterLogicBehaviours();
    HashBehaviourKindTable();
}

// A probe point the test moves, and a condition-tree function of a module of this test that
// answers whether the probe lies inside the trigger of the node its target names.
float g_probe[4] = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr uint32_t kProbeModule = 0x7E570003;
constexpr uint32_t kInsideHash = 0x00001000;

int ExecuteInside(CQFunctionActionParms* instance)
{
    auto* self = static_cast<feature_test::ffTestAnswer*>(instance);
    CQWorldNode* asking = self->context != nullptr ? self->context->node : nullptr;
    CQMode_World* world = asking != nullptr ? asking->GetWorld() : nullptr;
    CQWorldNode* node = world != nullptr ? world->FindNodeByHash(self->params.target.nameHash) : nullptr;
    CQBehaviour* trigger = node != nullptr ? node->GetBehaviour(kBehaviourKindTrigger) : nullptr;
    return trigger != nullptr && static_cast<CQBehaviourTrigger*>(trigger)->IsInside(g_probe) ? 1 : 0;
}

constexpr FeatureTableEntry kProbeFunctions[] = {
    {nullptr, 0, nullptr, ""},
    {ExecuteInside, kInsideHash, feature_test::ffTestAnswer::Create, "ffTestInside"},
};

test_support::ConditionTreeRecord InsideTree(const char* triggerNode)
{
    test_support::StoredTestRecord leaf;
    leaf.nameHash = kInsideHash;
    leaf.moduleKey = kProbeModule;
    leaf.layoutId = feature_test::kAnswerLayout;
    leaf.valueCount = 3;
    const uint32_t target = HashName(triggerNode);
    leaf.values = [target](test_support::DesignerDataWriter& data) { data.Int(0).Hash(target).Int(0); };
    test_support::ConditionTreeRecord tree;
    tree.leaves = {leaf};
    return tree;
}

// A gate (a sphere trigger), a watch (a condition polling it, its true list firing tag 5), a
// keeper whose machine waits at the gate until the probe is inside, and a crate (a prop).
std::vector<uint8_t> GateWorld(bool binary)
{
    WorldWriter writer(binary);
    writer.Header().World({});
    NodeRecord gate = Node("trigger_sphere", "Gate");
    gate.transformKind = 1;
    gate.position[0] = 10.0f;
    test_support::TriggerRecord sphere;
    sphere.radius = 2.0f;
    gate.behaviourData = [sphere](test_support::DesignerDataWriter& data) {
        test_support::WriteTriggerData(data, "trigger_sphere", sphere);
    };
    NodeRecord watch = Node("condition", "Watch");
    test_support::ConditionBehaviourRecord condition;
    condition.tree = InsideTree("Gate");
    test_support::StoredActionRecord fire;
    fire.nameHash = feature_test::kRecordHash;
    fire.moduleKey = feature_test::kTestModule;
    fire.layoutId = feature_test::kRecordLayout;
    fire.valueCount = 4;
    fire.values = [](test_support::DesignerDataWriter& data) { data.Int(5).Float(0.0f).Hash(0).Int(0); };
    condition.trueList = {fire};
    watch.behaviourData = [condition](test_support::DesignerDataWriter& data) {
        test_support::WriteConditionData(data, condition);
    };
    NodeRecord keeper = Node("nosuchkind", "Keeper");
    test_support::StateMachineElementRecord closed;
    closed.id = "Closed";
    closed.target = "AtGate";
    test_support::StateMachineElementRecord atGate;
    atGate.id = "AtGate";
    atGate.condition = true;
    atGate.targets = {"Open"};
    atGate.keys = {1};
    atGate.tree = InsideTree("Gate");
    test_support::StateMachineElementRecord open;
    open.id = "Open";
    keeper.machine.elements = {closed, atGate, open};
    NodeRecord crate = Node("prop", "Crate");
    test_support::PropRecord prop;
    prop.meshes = {{"crate", 0.0f}};
    crate.behaviourData = [prop](test_support::DesignerDataWriter& data) { test_support::WritePropData(data, prop); };
    SectorRecord sector;
    sector.name = "World";
    sector.nodes = {gate, watch, keeper, crate};
    writer.Sector(sector).End();
    return writer.Bytes();
}

TEST_P(WorldFileEncodings, ATriggerFiresAConditionThatSwitchesAMachinesState)
{
    feature_test::ScopedTestFeatures features;
    RegisterFeatureFunctions(kProbeModule, uint32_t(std::size(kProbeFunctions)), kProbeFunctions);
    RegisterBehaviourClasses();
    g_probe[0] = 0.0f;

    ASSERT_EQ(Load(GateWorld(GetParam())), kWorldLoadRunning);
    CQWorldNode* gate = world_->FindNodeByHash(HashName("Gate"));
    CQWorldNode* watch = world_->FindNodeByHash(HashName("Watch"));
    CQWorldNode* keeper = world_->FindNodeByHash(HashName("Keeper"));
    CQWorldNode* crate = world_->FindNodeByHash(HashName("Crate"));
    ASSERT_TRUE(gate != nullptr && watch != nullptr && keeper != nullptr && crate != nullptr);
    ASSERT_NE(gate->GetBehaviour(kBehaviourKindTrigger), nullptr);
    auto* condition = static_cast<CQBehaviourCondition*>(watch->GetBehaviour(kBehaviourKindCondition));
    ASSERT_NE(condition, nullptr);
    auto* machine = static_cast<CQStateMachine*>(keeper->GetBehaviour(kBehaviourKindStateMachine));
    ASSERT_NE(machine, nullptr);
    ASSERT_EQ(machine->elementCount, 3);
    auto* prop = static_cast<CQBehaviourProp*>(crate->GetBehaviour(kBehaviourKindProp));
    ASSERT_NE(prop, nullptr);
    ASSERT_NE(prop->model, nullptr);
    EXPECT_EQ(prop->model->meshHashes[0], HashName("crate"));

    // A frame as the sectors run it: the condition pass, then the behaviours' updates.
    auto frame = [&] {
        condition->UpdateCondition();
        machine->OnSectorUpdate();
    };
    for (int i = 0; i < 3; ++i)
        frame();
    const std::vector<std::string> fired = {"fire 5"};
    auto firings = [] {
        std::vector<std::string> out;
        for (const std::string& call : feature_test::TheLog().calls)
            if (call.rfind("fire", 0) == 0)
                out.push_back(call);
        return out;
    };
    EXPECT_TRUE(firings().empty()) << "the probe is outside the gate";
    ASSERT_NE(machine->currentState, nullptr);
    EXPECT_EQ(machine->currentState->id, HashName("Closed"));

    g_probe[0] = 11.5f;  // inside the sphere about the gate
    frame();
    EXPECT_EQ(firings(), fired);
    ASSERT_NE(machine->currentState, nullptr);
    EXPECT_EQ(machine->currentState->id, HashName("Open"));
}

// The text's camera: its lens read by the camera it makes (the field of view in radians, the
// clip distances) and its node placed where the statement says.
TEST_F(WorldFileTest, TextCameraCarriesItsLensAndPlace)
{
    RegisterBehaviourClasses();
    RegisterBehaviourClass<CQBehaviourCamera>(CQBehaviourCamera::kClassName, 0);
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(test_support::WriteWorldFromText("sector World\n"
                                                 "camera - Eye 0.5 0.25 80 1 2 -6\n"
                                                 "node - dummy After\n",
                                                 true, &file, &error))
        << error;
    ASSERT_EQ(Load(file), kWorldLoadRunning);
    EXPECT_NE(world_->FindNodeByHash(HashName("After")), nullptr) << "the nodes after a camera still load";
    CQWorldNode* eye = world_->FindNodeByHash(HashName("Eye"));
    ASSERT_NE(eye, nullptr);
    auto* lens = static_cast<CQBehaviourCamera*>(eye->GetBehaviour(kBehaviourKindCamera));
    ASSERT_NE(lens, nullptr);
    ASSERT_TRUE(lens->IsA(CQBehaviourCamera::GetTypeId()));
    ASSERT_NE(lens->camera, nullptr);
    EXPECT_EQ(lens->camera->nearClip, 0.25f);
    EXPECT_EQ(lens->camera->farClip, 80.0f);
    EXPECT_NEAR(lens->camera->fovH, 0.5f * 180.0f / 3.14159265f, 1e-3f) << "held in degrees";
    ASSERT_NE(eye->TransformField(), nullptr);
    EXPECT_EQ(eye->TransformField()->position.z, -6.0f);
}

// The text's behaviour statements: a trigger with its shape's values, a prop with its model
// and a machine of states run in turn.
TEST_F(WorldFileTest, TextStatementsCarryTriggersPropsAndMachines)
{
    RegisterBehaviourClasses();
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(test_support::WriteWorldFromText("sector World\n"
                                                 "trigger - Gate box -1 -2 -3 1 2 3 4 0 0\n"
                                                 "trigger Gate Beam beam 0 5 0 0.5\n"
                                                 "prop - Crate crate\n"
                                                 "node - nosuchkind Keeper\n"
                                                 "machine Keeper Closed Opening Open\n",
                                                 true, &file, &error))
        << error;
    ASSERT_EQ(Load(file), kWorldLoadRunning);
    CQWorldNode* gate = world_->FindNodeByHash(HashName("Gate"));
    ASSERT_NE(gate, nullptr);
    auto* box = static_cast<CQBehaviourTriggerBox*>(gate->GetBehaviour(kBehaviourKindTrigger));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->IsA(CQBehaviourTriggerBox::GetTypeId()));
    EXPECT_EQ(box->minimum[1], -2.0f);
    EXPECT_EQ(box->maximum[2], 3.0f);
    EXPECT_EQ(gate->TransformField()->position.x, 4.0f);
    CQWorldNode* beamNode = world_->FindNodeByHash(HashName("Beam"));
    ASSERT_NE(beamNode, nullptr);
    auto* beam = static_cast<CQBehaviourTriggerBeam*>(beamNode->GetBehaviour(kBehaviourKindTrigger));
    ASSERT_NE(beam, nullptr);
    ASSERT_TRUE(beam->IsA(CQBehaviourTriggerBeam::GetTypeId()));
    EXPECT_EQ(beam->end[1], 5.0f);
    EXPECT_EQ(beam->radius, 0.5f);
    CQWorldNode* crate = world_->FindNodeByHash(HashName("Crate"));
    ASSERT_NE(crate, nullptr);
    auto* prop = static_cast<CQBehaviourProp*>(crate->GetBehaviour(kBehaviourKindProp));
    ASSERT_NE(prop, nullptr);
    ASSERT_NE(prop->model, nullptr);
    EXPECT_EQ(prop->model->meshHashes[0], HashName("crate"));
    EXPECT_EQ(prop->model->kind, kInstanceKindPlain);
    CQWorldNode* keeper = world_->FindNodeByHash(HashName("Keeper"));
    ASSERT_NE(keeper, nullptr);
    auto* machine = static_cast<CQStateMachine*>(keeper->GetBehaviour(kBehaviourKindStateMachine));
    ASSERT_NE(machine, nullptr);
    ASSERT_EQ(machine->elementCount, 3);
    for (const char* id : {"Closed", "Opening", "Open"})
        EXPECT_NE(machine->FindElement(HashName(id)), nullptr) << id;
}

// A placed node that may move (drawn, not static) draws from a moving transform of its own,
// whose values are its base transform's and which its sector refreshes; its model is bound to
// it, so it follows the node when the base moves. A static node and a node that is not drawn
// (made static) keep one transform in both places.
TEST_P(WorldFileEncodings, ANodeThatMayMoveDrawsFromAMovingTransformOfItsOwnAndItsModelFollowsIt)
{
    RegisterBehaviourClasses();
    WorldWriter writer(GetParam());
    writer.Header();
    writer.World({});
    test_support::PropRecord prop;
    prop.meshes = {{"crate", 0.0f}};
    const auto placedProp = [&](const char* name, bool isStatic) {
        NodeRecord node = Node("prop", name);
        node.allocationFlag = 1;
        node.transformKind = 1;
        node.isStatic = isStatic;
        node.position[0] = 10.0f;
        node.position[1] = 20.0f;
        node.position[2] = 30.0f;
        node.behaviourData = [prop](test_support::DesignerDataWriter& data) { test_support::WritePropData(data, prop); };
        return node;
    };
    NodeRecord keeper = Node("nosuchkind", "Keeper");
    keeper.transformKind = 1;
    SectorRecord sector;
    sector.name = "World";
    sector.intFlags[0] = 1;  // in the active-sector set, updated
    sector.intFlags[1] = 1;
    sector.nodes = {placedProp("Crate", false), placedProp("Pillar", true), keeper};
    writer.Sector(sector).End();
    ASSERT_EQ(Load(writer.Bytes()), kWorldLoadRunning);

    CQWorldNode* crate = world_->FindNodeByHash(HashName("Crate"));
    ASSERT_NE(crate, nullptr);
    Transform* drawn = crate->TransformField();
    Transform* base = crate->BaseTransform();
    ASSERT_TRUE(drawn != nullptr && base != nullptr);
    ASSERT_NE(drawn, base);
    EXPECT_NE(drawn->flags & kTransformMoving, 0);
    EXPECT_EQ(base->flags & kTransformMoving, 0);
    EXPECT_EQ(drawn->position.x, 10.0f);
    EXPECT_EQ(drawn->position.y, 20.0f);
    EXPECT_EQ(drawn->position.z, 30.0f);
    EXPECT_EQ(base->position.y, 20.0f);
    EXPECT_NE(crate->StateFlags() & kNodeStateSectorRefresh, 0u) << "refreshed by its sector";
    EXPECT_EQ(crate->GetTransform(0), base) << "an enabled node is placed through its base";
    auto* behaviour = static_cast<CQBehaviourProp*>(crate->GetBehaviour(kBehaviourKindProp));
    ASSERT_TRUE(behaviour != nullptr && behaviour->model != nullptr);
    EXPECT_EQ(behaviour->model->transform, drawn) << "its model is drawn where the node is drawn";
    for (const char* name : {"Pillar", "Keeper"}) {
        SCOPED_TRACE(name);
        CQWorldNode* node = world_->FindNodeByHash(HashName(name));
        ASSERT_TRUE(node != nullptr && node->TransformField() != nullptr);
        EXPECT_EQ(node->TransformField(), node->BaseTransform()) << "a static node has one transform";
        EXPECT_EQ(node->TransformField()->flags & kTransformMoving, 0);
    }

    // Moved through its base, the node is drawn at its new place once its sector has run.
    base->SetPositionXYZ(-50.0f, 70.0f, 30.0f);
    for (int frame = 0; frame < 2; ++frame) {
        Pump(1);
        world_->Update();
    }
    EXPECT_EQ(drawn->position.x, -50.0f);
    EXPECT_EQ(drawn->position.y, 70.0f);
}

// A node made at run time from a creation record takes the same transforms as a placed one:
// drawn and not static, it draws from a moving transform of its own, refreshed from its base
// by its sector, and the model its record names is bound to that one, so it follows the node
// when the base moves; a static node, and one that is not drawn (made static), keep one.
struct MadeNodeCase {
    const char* name;
    uint32_t nodeFlags;
    bool moving;
};
void PrintTo(const MadeNodeCase& c, std::ostream* os)
{
    *os << c.name;
}
const MadeNodeCase kMadeNodeCases[] = {
    {"DrawnMayMove", kNodeRenderable | kNodeEnabled | kNodeShown, true},
    {"DrawnStatic", kNodeRenderable | kNodeEnabled | kNodeShown | kNodeStatic, false},
    {"NotDrawn", kNodeEnabled | kNodeShown, false},
};
class MadeNodeTransforms : public WorldFileTest, public ::testing::WithParamInterface<MadeNodeCase> {};

TEST_P(MadeNodeTransforms, ANodeMadeFromARecordThatMayMoveDrawsFromAMovingTransformAndItsModelFollowsIt)
{
    const MadeNodeCase& c = GetParam();
    RegisterBehaviourClasses();
    WorldWriter writer(false);
    writer.Header();
    writer.World({});
    NodeRecord keeper = Node("nosuchkind", "Keeper");
    keeper.transformKind = 1;
    SectorRecord sector;
    sector.name = "World";
    sector.intFlags[0] = 1;  // in the active-sector set, updated
    sector.intFlags[1] = 1;
    sector.nodes = {keeper};
    writer.Sector(sector).End();
    ASSERT_EQ(Load(writer.Bytes()), kWorldLoadRunning);

    PropCreationRecord record;
    record.modelName = "crate";
    record.nodeFlags = c.nodeFlags;
    record.placementPresent = 1;
    record.position[0] = 10.0f;
    record.position[1] = 20.0f;
    record.position[2] = 30.0f;
    CQWorldNode* made = world_->CreateNode(nullptr, nullptr, "Made", 0, HashName(CQBehaviourProp::kClassName), &record,
                                           0, nullptr);
    ASSERT_NE(made, nullptr);
    Transform* drawn = made->TransformField();
    Transform* base = made->BaseTransform();
    ASSERT_TRUE(drawn != nullptr && base != nullptr);
    auto* prop = static_cast<CQBehaviourProp*>(made->GetBehaviour(kBehaviourKindProp));
    ASSERT_TRUE(prop != nullptr && prop->model != nullptr);
    EXPECT_EQ(prop->model->transform, drawn) << "its model is drawn where the node is drawn";
    EXPECT_EQ(drawn->position.y, 20.0f);
    if (!c.moving) {
        EXPECT_EQ(drawn, base) << "one transform";
        EXPECT_EQ(drawn->flags & kTransformMoving, 0);
        return;
    }
    ASSERT_NE(drawn, base);
    EXPECT_NE(drawn->flags & kTransformMoving, 0);
    EXPECT_EQ(base->flags & kTransformMoving, 0);
    EXPECT_EQ(base->position.z, 30.0f);
    EXPECT_NE(made->StateFlags() & kNodeStateSectorRefresh, 0u) << "refreshed by its sector";
    EXPECT_EQ(made->GetTransform(0), base) << "an enabled node is placed through its base";

    // Moved through its base, the node is drawn at its new place once its sector has run.
    base->SetPositionXYZ(-50.0f, 70.0f, 30.0f);
    for (int frame = 0; frame < 2; ++frame) {
        Pump(1);
        world_->Update();
    }
    EXPECT_EQ(drawn->position.x, -50.0f);
    EXPECT_EQ(drawn->position.y, 70.0f);
    EXPECT_EQ(prop->model->transform, drawn);
}
INSTANTIATE_TEST_SUITE_P(Cases, MadeNodeTransforms, ::testing::ValuesIn(kMadeNodeCases),
                         [](const ::testing::TestParamInfo<MadeNodeCase>& info) { return std::string(info.param.name); });

// Emitters and node references written by the text form load with their values.
// A prop whose allocation flag asks for render info reads that record before its behaviour's
// data; the node after it must still be read from its own values.
TEST_P(WorldFileEncodings, APropWithRenderInfoReadsItAndTheNextNodeStaysInStep)
{
    RegisterBehaviourClasses();
    WorldWriter writer(GetParam());
    writer.Header();
    writer.World({});
    NodeRecord crate = Node("prop", "Crate");
    crate.allocationFlag = 1;
    crate.drawDistance = 100.0f;
    test_support::PropRecord prop;
    prop.meshes = {{"crate", 0.0f}};
    crate.behaviourData = [prop](test_support::DesignerDataWriter& data) { test_support::WritePropData(data, prop); };
    NodeRecord bollard = Node("nosuchkind", "Bollard");
    bollard.transformKind = 1;
    bollard.position[1] = 7.0f;
    SectorRecord sector;
    sector.name = "World";
    sector.nodes = {crate, bollard};
    writer.Sector(sector).End();

    ASSERT_EQ(Load(writer.Bytes()), kWorldLoadRunning);
    CQWorldNode* node = world_->FindNodeByHash(HashName("Crate"));
    ASSERT_NE(node, nullptr);
    NodeRenderItem* info = node->RenderItem();
    ASSERT_NE(info, nullptr) << "the allocation flag gives the node its render info";
    // The writer's render info: pass mask 1, viewport mask 1, the node's draw distance of 100.
    EXPECT_EQ(info->passMask, 1);
    EXPECT_EQ(info->viewportMask, 1u);
    EXPECT_EQ(info->maxDistance, 100.0f * 100.0f);
    auto* behaviour = static_cast<CQBehaviourProp*>(node->GetBehaviour(kBehaviourKindProp));
    ASSERT_NE(behaviour, nullptr);
    ASSERT_NE(behaviour->model, nullptr);
    EXPECT_EQ(behaviour->model->meshHashes[0], HashName("crate"));
    CQWorldNode* next = world_->FindNodeByHash(HashName("Bollard"));
    ASSERT_NE(next, nullptr);
    ASSERT_NE(next->GetTransform(1), nullptr);
    EXPECT_EQ(next->GetTransform(1)->position.y, 7.0f);
}

TEST_P(WorldFileEncodings, TextStatementsCarryEmittersAndReferences)
{
    RegisterBehaviourClasses();
    RegisterAudioBehaviours();
    RegisterSoundEmitter();
    CQSoundContext::RegisterClass();
    test_support::RecordingSoundLayer layer;
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(test_support::WriteWorldFromText("sector World\n"
                                                 "sound - Drip drip 150 1 2 3\n"
                                                 "stream - Rain rain weather 51\n"
                                                 "effect - Hum hum bus\n"
                                                 "node - dummy Keeper\n"
                                                 "reference Keeper Keeper 5 World 10 20 30\n"
                                                 "reference Keeper Keeper 2 World -1 0 0\n",
                                                 GetParam(), &file, &error))
        << error;
    ASSERT_EQ(Load(file), kWorldLoadRunning);
    CQWorldNode* drip = world_->FindNodeByHash(HashName("Drip"));
    ASSERT_NE(drip, nullptr);
    auto* sound = static_cast<CQBehaviourSoundEmitter*>(drip->GetBehaviour(kBehaviourKindSoundEmitter));
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->soundHash, HashName("drip"));
    EXPECT_EQ(sound->maxDistance, 150.0f);
    ASSERT_NE(sound->handle, nullptr) << "made at stage 0 by the world's sound context";
    EXPECT_EQ(sound->handle->maxDistance, 150.0f);
    CQWorldNode* rain = world_->FindNodeByHash(HashName("Rain"));
    ASSERT_NE(rain, nullptr);
    auto* stream = static_cast<CQBehaviourAudioStreamEmitter*>(rain->GetBehaviour(kBehaviourKindAudioStreamEmitter));
    ASSERT_NE(stream, nullptr);
    EXPECT_FLOAT_EQ(stream->volume, 0.2f);
    EXPECT_EQ(stream->groupHash, HashName("weather"));
    CQWorldNode* hum = world_->FindNodeByHash(HashName("Hum"));
    ASSERT_NE(hum, nullptr);
    auto* effect = static_cast<CQBehaviourAudioEffectEmitter*>(hum->GetBehaviour(kBehaviourKindAudioEffectEmitter));
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->busHash, HashNameExact("bus"));
    CQWorldNode* keeper = world_->FindNodeByHash(HashName("Keeper"));
    ASSERT_NE(keeper, nullptr);
    auto* referencing = static_cast<CQNodeReferencing*>(keeper->GetBehaviour(kBehaviourKindNodeReferencing));
    ASSERT_NE(referencing, nullptr);
    ASSERT_EQ(referencing->RecordCount(), 2u);
    EXPECT_EQ(referencing->Record(0)->flags & kReferenceGroupMask, 5u);
    EXPECT_EQ(referencing->Record(0)->position[2], 30.0f);
    EXPECT_EQ(referencing->Record(1)->flags & kReferenceGroupMask, 2u);
    EXPECT_EQ(referencing->Record(1)->sector, world_->FindSectorByHash(HashName("World")));
}

// The text's group statement: its members by name, found when the world starts whether they
// come before or after it; a name no node has stays an empty member, and a group of none is
// allowed; the nodes after groups still load.
TEST_P(WorldFileEncodings, TextGroupsFindTheirMembersByName)
{
    RegisterBehaviourClasses();
    RegisterBehaviourClass<CQBehaviourGroup>(CQBehaviourGroup::kClassName, 0);
    HashBehaviourKindTable();
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(test_support::WriteWorldFromText("sector World\n"
                                                 "node - dummy Before\n"
                                                 "group - Crew Before After  # a comment ends the list\n"
                                                 "node - dummy After\n",
                                                 GetParam(), &file, &error))
        << error;
    ASSERT_EQ(Load(file), kWorldLoadRunning);
    CQWorldNode* node = world_->FindNodeByHash(HashName("Crew"));
    ASSERT_NE(node, nullptr);
    auto* group = static_cast<CQBehaviourGroup*>(node->GetBehaviour(kBehaviourKindGroup));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->count, 2);
    const char* const members[] = {"Before", "After"};
    for (int32_t i = 0; i < 2; ++i) {
        CQWorldNode* expected = world_->FindNodeByHash(HashName(members[i]));
        ASSERT_NE(expected, nullptr) << members[i];
        EXPECT_EQ(group->members[i].node, expected) << "member " << i;
    }
}

TEST_F(WorldFileTest, AnEmptyWorldObjectTableFindsNothing)
{
    EXPECT_EQ(world_->FindNamedObject(HashName("Anything")), nullptr);
    EXPECT_EQ(world_->FindNamedObject(0), nullptr);
}

TEST_P(WorldFileEncodings, ANegativeWorldObjectCountStopsTheLoad)
{
    WorldWriter writer(GetParam());
    writer.Header().World({});
    writer.Key(test_support::kWorldObjectsKey);
    writer.Data().Int(-3);
    writer.End();
    MessageCapture messages;
    EXPECT_EQ(Load(writer.Bytes()), kWorldLoadStopped);
    EXPECT_EQ(messages.CountStartingWith("CQMode_World::ReadWorldObjects:"), 1);
    EXPECT_EQ(world_->worldObjects.Count(), 0u);
}

struct ShadowBufferCase {
    const char* name;
    int32_t count;
    uint32_t targetHash;
    uint32_t made;
};

void PrintTo(const ShadowBufferCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShadowBuffersFromTheFile : public WorldFileTest, public ::testing::WithParamInterface<ShadowBufferCase> {};

TEST_P(ShadowBuffersFromTheFile, AreMadeFreeAndFiledUnderTheFirstSectorsPackage)
{
    const ShadowBufferCase& c = GetParam();
    WorldSectionRecord section;
    section.shadowBuffers = c.count;
    section.shadowTarget = c.targetHash;
    section.sectorCount = 2;
    ASSERT_EQ(Load(HarbourFile(true, section)), kWorldLoadRunning);
    ASSERT_EQ(world_->shadowBuffers.Count(), c.made);
    const int32_t firstPackage = world_->firstSector->GetPackageId();
    for (uint32_t i = 0; i < c.made; ++i) {
        const ShadowMapBuffer& buffer = world_->shadowBuffers[i];
        ASSERT_NE(buffer.resource, nullptr);
        EXPECT_EQ(buffer.flags & kShadowBufferInUse, 0u) << i;
        EXPECT_EQ(buffer.resource->nameHash, c.targetHash) << i;
        EXPECT_EQ(buffer.resource->type, kResourceTypeRenderTarget) << i;
        EXPECT_EQ(buffer.resource->GetPackageId(), firstPackage) << i;
        EXPECT_NE(buffer.resource->flags & kResRegistered, 0u) << i;
        EXPECT_EQ((buffer.resource->flags & kResOwnCopy) != 0, i > 0) << i << ": later buffers have targets of their own";
    }
    // When the world's resources go, the buffers leave the manager but stay the world's.
    world_->ReleaseResources();
    for (uint32_t i = 0; i < c.made; ++i)
        EXPECT_EQ(world_->shadowBuffers[i].resource->flags & kResRegistered, 0u) << i;
    EXPECT_EQ(world_->shadowBuffers.Count(), c.made);
}

INSTANTIATE_TEST_SUITE_P(WorldFile, ShadowBuffersFromTheFile,
                         ::testing::Values(ShadowBufferCase{"three_of_a_target", 3, 0x7a11e7u, 3},
                                           ShadowBufferCase{"one", 1, 0x7a11e7u, 1},
                                           ShadowBufferCase{"none_asked", 0, 0x7a11e7u, 0},
                                           ShadowBufferCase{"no_target_name", 2, 0u, 0},
                                           ShadowBufferCase{"negative_count", -4, 0x7a11e7u, 0}),
                         test_support::CaseNameFrom(&ShadowBufferCase::name));

TEST_F(WorldFileTest, BothEncodingsGiveTheSameWorld)
{
    std::vector<std::string> described;
    for (bool binary : {false, true}) {
        CQMode_World* previous = world_;
        world_ = new CQMode_World(0, "Harbour");
        std::snprintf(world_->worldName, sizeof world_->worldName, "%s", "Harbour");
        previous->OnPopped(0);
        previous->Release();
        ASSERT_EQ(Load(HarbourFile(binary)), kWorldLoadRunning);
        std::string text = Describe(world_);
        CQWorldNode* group = FirstNode(0);
        for (CQWorldNode* child = group->FirstChild().Resolve(); child != nullptr;) {
            text += DescribeNode(child) + "\n";
            CQWorldNode* next = child->NextSibling().Resolve();
            child = next == group->FirstChild().Resolve() ? nullptr : next;
        }
        described.push_back(text);
    }
    EXPECT_EQ(described[0], described[1]);
}

class WorldFileHeap : public WorldFileEncodings {};

TEST_P(WorldFileHeap, ALoadedWorldLetGoGivesItsBlocksBack)
{
    const std::vector<uint8_t> file = HarbourFile(GetParam());
    GetNodeDataPools().Shutdown();
    const uint32_t atStart = CountingHeap()->blocksUsed;
    int32_t state = 0;
    const uint32_t afterFirst = LoadAndLetGo(file, &state);
    ASSERT_EQ(state, kWorldLoadRunning);
    const uint32_t afterSecond = LoadAndLetGo(file, &state);
    ASSERT_EQ(state, kWorldLoadRunning);
    EXPECT_EQ(afterSecond, afterFirst) << "a second world leaves nothing more";
    {
        test_support::RedirectDefaultHeap redirect(CountingHeap());
        GetNodeDataPools().Shutdown();
    }
    // A sector left filed with the resource manager would keep its package's table here.
    EXPECT_EQ(CountingHeap()->blocksUsed, atStart) << "with the node pools' pages gone, nothing of the worlds is left";
}

INSTANTIATE_TEST_SUITE_P(Encodings, WorldFileHeap, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "binary" : "text"; });

// A world loaded again while its old copy still runs (a level restarted, a front end's worlds
// made again): each new copy loads and runs after the one before was let go, and the running
// world's sector keeps its own package's record, which its file does not provide.
TEST_F(WorldFileTest, CopiesOfARunningWorldLoadInTurnAndLeaveItsPackagesAlone)
{
    const std::vector<uint8_t> file = HarbourFile(true);
    ASSERT_EQ(Load(file), kWorldLoadRunning);
    const PackageRecord* held = world_->firstSector->GetPackageRecord();
    ASSERT_NE(held, nullptr);
    ASSERT_STREQ(held->name, "harbour_main");
    for (int copy = 0; copy < 3; ++copy) {
        SCOPED_TRACE(copy);
        auto* again = new CQMode_World(0, "Harbour");
        std::snprintf(again->worldName, sizeof again->worldName, "%s", "Harbour");
        again->OnPush(0);
        for (int i = 0; i < 60 && again->LoadState() != kWorldLoadRunning && again->LoadState() != kWorldLoadStopped;
             ++i) {
            Pump(1);
            again->Update();
        }
        EXPECT_EQ(again->LoadState(), kWorldLoadRunning);
        EXPECT_NE(again->FindNodeByHash(HashName("Lamp"), nullptr, nullptr, 0), nullptr);
        again->OnPopped(0);
        again->Release();
        Pump(2);
        EXPECT_EQ(world_->firstSector->GetPackageRecord(), held);
        EXPECT_STREQ(held->name, "harbour_main");
        EXPECT_EQ(g_packageHandler->FindPackageById(HashName("harbour_main")), held);
    }
    EXPECT_NE(world_->FindNodeByHash(HashName("Lamp"), nullptr, nullptr, 0), nullptr);
}

TEST_F(WorldFileTest, RunTimePackagesNamedAgainAreKeptAndTheOthersReleased)
{
    std::snprintf(world_->audioPackageName, sizeof world_->audioPackageName, "%s", "harbour_audio");
    const char* const first[] = {"pier_props", "pier_sounds"};
    world_->SetExtraPackages(first, 2);
    ASSERT_NE(world_->runtimePackages[0], nullptr);
    ASSERT_NE(world_->runtimePackages[1], nullptr);
    PackageRecord* props = world_->runtimePackages[0];
    PackageRecord* sounds = world_->runtimePackages[1];
    EXPECT_STREQ(props->name, "pier_props");
    EXPECT_EQ(props->requestedGroup, HashName("harbour_audio"));

    const char* const second[] = {"pier_sounds", "pier_lights"};
    world_->SetExtraPackages(second, 2);
    std::vector<std::string> held;
    int heldSounds = 0;
    for (PackageRecord* record : world_->runtimePackages) {
        if (record == nullptr)
            continue;
        held.push_back(record->name);
        heldSounds += record == sounds ? 1 : 0;
        EXPECT_NE(record, props) << "a package no longer named is let go";
    }
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, (std::vector<std::string>{"pier_lights", "pier_sounds"}));
    EXPECT_EQ(heldSounds, 1) << "a package named again keeps its record";
    EXPECT_NE(props->flags & kRecReleaseWhenUnused, 0u);

    // More names than handles: the first six are asked for.
    const char* const many[] = {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7"};
    world_->SetExtraPackages(many, 8);
    held.clear();
    for (PackageRecord* record : world_->runtimePackages)
        if (record != nullptr)
            held.push_back(record->name);
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, (std::vector<std::string>{"p0", "p1", "p2", "p3", "p4", "p5"}));
    world_->SetExtraPackages(nullptr, 0);
    for (PackageRecord* record : world_->runtimePackages)
        EXPECT_EQ(record, nullptr);
}

// Node-reference records go to a referencing behaviour per owner: on the owner node when it is
// already read, else kept by the world under the owner's name; targets are bound only with an
// owner (to the owner when the target is missing).
TEST_P(WorldFileEncodings, NodeReferencesAreKeptByReferencingBehaviours)
{
    RegisterBehaviourClasses();
    WorldWriter writer(GetParam());
    writer.Header().World({});
    SectorRecord quay;
    quay.name = "World";
    quay.nodes = {Node("dummy", "Pier"), Node("dummy", "Mast")};
    writer.Sector(quay);
    std::vector<test_support::NodeReferenceOwner> owners(2);
    owners[0].ownerHash = HashName("Pier");
    owners[0].records.resize(2);
    test_support::NodeReferenceRecord& rope = owners[0].records[0];
    rope.target = HashName("Mast");
    rope.anchored = true;
    rope.position[0] = 1.0f;
    rope.position[1] = -2.0f;
    rope.position[2] = 3.5f;
    rope.scale[1] = 2.0f;
    rope.orientation[2] = 0.6f;
    rope.orientation[3] = 0.8f;
    rope.referenceHash = HashName("Quay");
    rope.lowFlags = 0x1abc;  // only the group mask is kept
    rope.name = "rope";
    owners[0].records[1].target = HashName("Nobody");
    owners[0].records[1].lowFlags = 0x3;
    owners[0].records[1].name = "chain";
    owners[1].ownerHash = HashName("Ghost");
    owners[1].records.resize(1);
    owners[1].records[0].target = HashName("Mast");
    writer.NodeReferences(owners);
    SectorRecord dock;
    dock.name = "Dock";
    dock.nodes = {Node("dummy", "Bollard")};
    writer.Sector(dock).End();
    ASSERT_EQ(Load(writer.Bytes()), kWorldLoadRunning);
    ASSERT_EQ(world_->SectorCount(), 2u) << "the sector after the records is read in step";
    EXPECT_NE(world_->worldFlags & kWorldHasNodeReferences, 0u);

    CQWorldNode* pier = world_->FindNodeByHash(HashName("Pier"));
    CQWorldNode* mast = world_->FindNodeByHash(HashName("Mast"));
    ASSERT_NE(pier, nullptr);
    ASSERT_NE(mast, nullptr);
    auto* onPier = static_cast<CQNodeReferencing*>(pier->GetBehaviour(kBehaviourKindNodeReferencing));
    ASSERT_NE(onPier, nullptr);
    EXPECT_TRUE(onPier->IsA(CQNodeReferencing::GetTypeId()));
    EXPECT_EQ(onPier->node, pier);
    EXPECT_NE(onPier->flags & kBehaviourNotCloned, 0u);
    EXPECT_EQ(mast->GetBehaviour(kBehaviourKindNodeReferencing), nullptr);
    ASSERT_EQ(world_->ownBehaviours.Count(), 1u);
    auto* ghost = static_cast<CQNodeReferencing*>(world_->ownBehaviours[0]);
    EXPECT_EQ(ghost->node, nullptr);
    EXPECT_EQ(ghost->ownerHash, HashName("Ghost"));

    struct Expected {
        CQNodeReferencing* behaviour;
        uint32_t index;
        const test_support::NodeReferenceRecord* written;
        CQWorldNode* target;
    };
    const Expected cases[] = {
        {onPier, 0, &owners[0].records[0], mast},
        {onPier, 1, &owners[0].records[1], pier},  // a missing target is the owner
        {ghost, 0, &owners[1].records[0], nullptr},  // no owner: only the hash is kept
    };
    ASSERT_EQ(onPier->RecordCount(), 2u);
    ASSERT_EQ(ghost->RecordCount(), 1u);
    for (const Expected& c : cases) {
        SCOPED_TRACE(::testing::Message() << "record " << c.index << " of owner 0x" << std::hex
                                          << (c.behaviour == ghost ? ghost->ownerHash : pier->NameHash()));
        const ReferenceRecord* record = c.behaviour->Record(c.index);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->targetHash, c.written->target);
        EXPECT_EQ(record->target, c.target);
        EXPECT_EQ(record->flags & kReferenceGroupMask, c.written->lowFlags & kReferenceGroupMask);
        EXPECT_EQ((record->flags & kReferenceAnchored) != 0, c.written->anchored);
        EXPECT_EQ(record->flags & ~(kReferenceGroupMask | kReferenceAnchored), 0u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(record->position[i], c.written->position[i]) << i;
            EXPECT_EQ(record->scale[i], c.written->scale[i]) << i;
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(record->orientation[i], c.written->orientation[i]) << i;
        EXPECT_EQ(record->roomHash, c.written->referenceHash);
        EXPECT_EQ(record->anchorHash, HashName(c.written->name.c_str()));
        EXPECT_EQ(record->given, kReferenceScaleGiven | kReferenceOrientationGiven);
        EXPECT_EQ(record->room, nullptr) << "bound only when the references are prepared";
        EXPECT_EQ(record->sector, nullptr);
        EXPECT_EQ(record->user, nullptr);
    }
    EXPECT_EQ(onPier->Record(2), nullptr);
}

// Pool values of the file: a size above 1 makes a pool of the node and clones of it named by
// number after it; a source name makes a node draw from that pool with the file's switches.
TEST_P(WorldFileEncodings, PoolValuesMakePoolsOfClonesAndReferencesToThem)
{
    RegisterBehaviourClasses();
    WorldWriter writer(GetParam());
    writer.Header().World({});
    SectorRecord quay;
    quay.name = "World";
    NodeRecord buoy = Node("nosuchkind", "Buoy");
    buoy.allocationFlag = 1;
    buoy.poolSize = 3;
    buoy.poolMask = 0x1234;
    NodeRecord flag = Node("nosuchkind", "Flag");
    flag.allocationFlag = 1;
    flag.poolSource = "Buoy";
    flag.poolCopyOrientation = true;
    NodeRecord rock = Node("nosuchkind", "Rock");
    rock.allocationFlag = 1;
    rock.poolSize = 1;  // a pool of one is no pool
    quay.nodes = {buoy, flag, rock};
    writer.Sector(quay).End();
    ASSERT_EQ(Load(writer.Bytes()), kWorldLoadRunning);

    CQWorldNode* source = world_->FindNodeByHash(HashName("Buoy"));
    CQWorldNode* drawer = world_->FindNodeByHash(HashName("Flag"));
    CQWorldNode* alone = world_->FindNodeByHash(HashName("Rock"));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(drawer, nullptr);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(FindPoolInfo(alone), nullptr);

    korvex::engine::BehaviourPoolInfo* info = FindPoolInfo(source);
    ASSERT_NE(info, nullptr);
    auto* pool = static_cast<NodePool*>(info->NodePool());
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->reserve, 0x1234);
    ASSERT_EQ(pool->count, 3);
    EXPECT_EQ(pool->members[0], source);
    CQWorldNode* previous = source;
    for (int i = 1; i < 3; ++i) {
        const std::string name = std::to_string(i);  // a member's name is its number alone
        SCOPED_TRACE(name);
        CQWorldNode* member = pool->members[i];
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->NameHash(), HashName(name.c_str()));
        EXPECT_EQ(world_->FindNodeByHash(HashName(name.c_str())), member);
        EXPECT_EQ(previous->NextSibling().Resolve(), member) << "each clone follows the one before";
        EXPECT_EQ(member->Sector(), source->Sector());
        previous = member;
    }
    for (int i = 0; i < 3; ++i) {
        korvex::engine::BehaviourPoolInfo* memberInfo = FindPoolInfo(pool->members[i]);
        ASSERT_NE(memberInfo, nullptr) << i;
        ASSERT_NE(memberInfo->Membership(), nullptr) << i;
        EXPECT_EQ(memberInfo->Membership()->pool, pool) << i;
        EXPECT_EQ(memberInfo->Membership()->index, i);
        EXPECT_EQ(memberInfo->Membership()->source, source) << i;
    }

    korvex::engine::BehaviourPoolInfo* drawerInfo = FindPoolInfo(drawer);
    ASSERT_NE(drawerInfo, nullptr);
    auto* reference = static_cast<NodePoolReference*>(drawerInfo->PoolReference());
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->sourcePool, pool);
    EXPECT_EQ(reference->poolFlags & kPoolReferenceUnresolved, 0u);
    EXPECT_NE(reference->poolFlags & kPoolReferenceCopyOrientation, 0u);
    EXPECT_EQ(reference->poolFlags & kPoolReferenceCopyScale, 0u);
    EXPECT_NE(drawer->GetPooledNode(1), nullptr);
}

struct LightSetSizeCase {
    const char* name;
    int32_t written;
    int expected;  // 0: no set
};

void PrintTo(const LightSetSizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class WorldLightSetSizes : public WorldFileTest, public ::testing::WithParamInterface<LightSetSizeCase> {};

// The "World" section's light count sizes the camera's light set: none for 0 or less, the
// byte's range at most, always with the world's fade step.
TEST_P(WorldLightSetSizes, TheWorldSectionSizesTheWorldLightSet)
{
    const LightSetSizeCase& c = GetParam();
    WorldSectionRecord section;
    section.lightSetSize = c.written;
    ASSERT_EQ(Load(HarbourFile(true, section)), kWorldLoadRunning);
    if (c.expected == 0) {
        EXPECT_EQ(world_->lightSet, nullptr);
        return;
    }
    ASSERT_NE(world_->lightSet, nullptr);
    EXPECT_EQ(world_->lightSet->maxLights, c.expected);
    EXPECT_EQ(world_->lightSet->fadeStep, 10);
    EXPECT_EQ(world_->lightSet->fresh, 1);
    EXPECT_EQ(world_->lightSet->count, 0);
}

INSTANTIATE_TEST_SUITE_P(WorldFile, WorldLightSetSizes,
                         ::testing::Values(LightSetSizeCase{"none", 0, 0}, LightSetSizeCase{"negative", -3, 0},
                                           LightSetSizeCase{"one", 1, 1}, LightSetSizeCase{"six", 6, 6},
                                           LightSetSizeCase{"byte_range", 255, 255},
                                           LightSetSizeCase{"beyond_a_byte", 400, 255}),
                         test_support::CaseNameFrom(&LightSetSizeCase::name));

// A node's designer values whose script container (m_script) holds a state machine, with a
// value after it and a node after that: the world reads on past the machine, the machine
// belongs to the value (not to the node's behaviours), and once the world has loaded it runs
// its states' lists on the node.
constexpr uint32_t kNodeScript = 0xa0c804ba;  // m_script
constexpr uint32_t kNodeFlag1 = 0xb883fc69;   // m_basenodeflag1

TEST_P(WorldFileEncodings, AStateMachineInANodesDesignerValuesIsReadAndRunsOnTheNode)
{
    struct EngineClasses {
        EngineClasses()
        {
            RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
            InstallEntityClassResourceHandlers();
        }
        ~EngineClasses()
        {
            RemoveEntityClassResourceHandlers();
            ClearTypeModules();
        }
    } engineClasses;
    feature_test::ScopedTestFeatures features;
    RegisterBehaviourClasses();
    test_support::PackageWriter refs;
    refs.Add("labels", "STAB", BuildStringTable({{1, u"Quay", "quay"}}));
    refs.Add("keeper data", "REFD",
             test_support::RefdWriter(HashName("WorldNode"), kClassAcquires | kClassResolves | kClassOwnsMemory)
                 .Field(kNodeScript, kPropScriptContainer)
                 .Field(kNodeFlag1, kPropByteBool)
                 .Build());
    loader_->files[test_support::WorldReferencePackageName("", "Harbour")] = refs.Build();

    auto fire = [](int32_t tag) {
        test_support::StoredActionRecord record;
        record.nameHash = feature_test::kRecordHash;
        record.moduleKey = feature_test::kTestModule;
        record.layoutId = feature_test::kRecordLayout;
        record.valueCount = 4;
        record.values = [tag](test_support::DesignerDataWriter& data) { data.Int(tag).Float(0.0f).Hash(0).Int(0); };
        return record;
    };
    test_support::StateMachineRecord machine;
    test_support::StateMachineElementRecord closed;
    closed.id = "Closed";
    closed.target = "Open";
    closed.lists = {{fire(5)}};
    test_support::StateMachineElementRecord open;
    open.id = "Open";
    open.lists = {{fire(6)}};
    machine.elements = {closed, open};
    WorldWriter writer(GetParam());
    writer.Header().World({});
    NodeRecord keeper = Node("dummy", "Keeper");
    keeper.instance = [machine](test_support::DesignerDataWriter& data) {
        data.EntityInstance("WorldNode", 1, 0, test_support::PackedNameHash("keeper data"), 2);
        data.ScriptControllerHead(int32_t(ScriptContainer::kStateMachine), 1);
        test_support::WriteStateMachine(data, machine);
        data.Int(1);
    };
    SectorRecord sector;
    sector.name = "World";
    sector.nodes = {keeper, Node("dummy", "Crate")};
    writer.Sector(sector).End();

    ASSERT_EQ(Load(writer.Bytes()), kWorldLoadRunning);
    CQWorldNode* node = world_->FindNodeByHash(HashName("Keeper"));
    ASSERT_NE(node, nullptr);
    EXPECT_NE(world_->FindNodeByHash(HashName("Crate")), nullptr) << "the node after the machine's";
    CQEntityClass* values = node->EntityInstance();
    ASSERT_NE(values, nullptr);
    const uint32_t worldNode = HashName("WorldNode");
    EXPECT_EQ(values->Attributes()[EngineCatalogueFieldOffset(worldNode, kNodeFlag1, kNativePointerWidth)], 1)
        << "the value after the machine";
    ScriptContainer* script = nullptr;
    std::memcpy(&script, values->Attributes() + EngineCatalogueFieldOffset(worldNode, kNodeScript, kNativePointerWidth),
                sizeof script);
    ASSERT_NE(script, nullptr);
    ASSERT_NE(script->GetStateMachine(), nullptr);
    auto* held = static_cast<CQStateMachine*>(script->GetStateMachine());
    EXPECT_EQ(held->elementCount, 2);
    EXPECT_EQ(held->node, node);
    EXPECT_EQ(node->GetBehaviour(kBehaviourKindStateMachine), nullptr);

    auto firings = [held] {
        feature_test::TheLog().calls.clear();
        held->OnSectorUpdate();
        std::vector<std::string> out;
        for (const std::string& call : feature_test::TheLog().calls)
            if (call.rfind("fire", 0) == 0)
                out.push_back(call);
        return out;
    };
    EXPECT_EQ(firings(), std::vector<std::string>{"fire 5"});
    ASSERT_NE(held->currentState, nullptr);
    EXPECT_EQ(held->currentState->id, HashName("Open"));
    EXPECT_EQ(firings(), std::vector<std::string>{"fire 6"});
}

INSTANTIATE_TEST_SUITE_P(Encodings, WorldFileEncodings, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "binary" : "text");
                         });

struct BadFileCase {
    const char* name;
    int32_t spriteTables[3];
    int32_t batches;
    int32_t declaredSprites;
    int32_t simulationKind;
    uint16_t readerFlag;
    const char* reporter;
};

void PrintTo(const BadFileCase& c, std::ostream* out)
{
    *out << c.name;
}

class WorldFileBad : public WorldFileTest, public ::testing::WithParamInterface<std::tuple<BadFileCase, bool>> {};

TEST_P(WorldFileBad, StopsInStateTwoWithoutWritingPastItsTables)
{
    const BadFileCase& c = std::get<0>(GetParam());
    WorldSectionRecord section;
    for (int i = 0; i < 3; ++i)
        section.spriteTables[i] = c.spriteTables[i];
    WorldWriter writer(std::get<1>(GetParam()));
    writer.Header().World(section);
    SectorRecord sector;
    sector.name = "World";
    for (int b = 0; b < c.batches; ++b) {
        test_support::SpriteBatchRecord batch;
        batch.sprites.resize(2);
        if (c.declaredSprites != -1)
            batch.declaredSprites = c.declaredSprites;
        sector.batches.push_back(batch);
    }
    NodeRecord node = Node("nosuchkind", "Thing");
    node.simulationKind = c.simulationKind;
    sector.nodes = {node};
    writer.Sector(sector).End();
    MessageCapture messages;
    EXPECT_EQ(Load(writer.Bytes()), kWorldLoadStopped);
    EXPECT_EQ(world_->reader.flags & c.readerFlag, c.readerFlag);
    EXPECT_EQ(messages.CountStartingWith(c.reporter), 1);
    EXPECT_LE(int32_t(world_->spriteBatchCursor), c.spriteTables[2]);
    EXPECT_LE(int32_t(world_->spriteCursor), c.spriteTables[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WorldFileBad,
    ::testing::Combine(
        ::testing::Values(
            BadFileCase{"batches_without_storage", {0, 4, 4}, 1, -1, 0, 0, "CQMode_World::ReadSectorSection:"},
            BadFileCase{"more_batches_than_the_table", {1, 8, 1}, 2, -1, 0, 0, "CQMode_World::ReadSectorSection:"},
            BadFileCase{"more_sprites_than_the_table", {1, 3, 2}, 2, -1, 0, 0, "CQMode_World::ReadSectorSection:"},
            BadFileCase{"negative_sprite_count", {1, 3, 2}, 1, -5, 0, 0, "CQMode_World::ReadSectorSection:"},
            BadFileCase{"simulation_object_unknown", {0, 0, 0}, 0, -1, 1, kWorldReadNodeFailed,
                        "CQMode_World::ReadNodes:"}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<BadFileCase, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_binary" : "_text");
    });

// Up to `most` random mutations past the header: a changed byte, a cut or an inserted byte;
// choices beyond the third change a byte too.
void MutateWorldFile(std::vector<uint8_t>& file, std::mt19937& random, int most, int choices)
{
    const int mutations = 1 + int(random() % uint32_t(most));
    for (int i = 0; i < mutations; ++i) {
        const size_t at = 20 + random() % (file.size() - 20);
        switch (random() % uint32_t(choices)) {
        case 1:
            file.resize(at);
            break;
        case 2:
            file.insert(file.begin() + long(at), uint8_t(random()));
            break;
        default:
            file[at] = uint8_t(random());
            break;
        }
        if (file.size() <= 21)
            break;
    }
}

// A sector marked wanted in a world without sector packages of its own: the load asks for
// the first sector's package, which is not there, so the load ends stopped, naming the
// sector, instead of waiting for it.
TEST_P(WorldFileEncodings, AWantedSectorWhosePackageIsNotThereStopsTheLoad)
{
    WorldWriter writer(GetParam());
    writer.Header().World({});
    SectorRecord sector;
    sector.name = "World";
    sector.packageName = "harbour_main";
    sector.intFlags[2] = 1;  // 0x100: wanted
    writer.Sector(sector).End();
    MessageCapture messages;
    EXPECT_EQ(Load(writer.Bytes()), kWorldLoadStopped);
    ASSERT_EQ(world_->SectorCount(), 1u);
    EXPECT_NE(world_->SectorAt(0)->sectorFlags & kSectorWanted, 0u);
    EXPECT_EQ(messages.CountStartingWith(
                  "CQMode_World::UpdateLoading: sector \"World\" wants package \"harbour_main\""),
              1);
    EXPECT_EQ(world_->reader.flags & kWorldReadResourceMissing, kWorldReadResourceMissing);
}

// A damaged text sector record: bytes above 0x7f cut the quoted class name and a hash, and
// stand in for the value count. The tokens after it shift, so the sector's package name
// reads "11" and a later 1 lands on the wanted flag; the load stops rather than spin.
TEST_F(WorldFileTest, AShiftedTextSectorRecordThatLeavesTheSectorWantedStopsTheLoad)
{
    WorldWriter writer(false);
    writer.Header().World({});
    SectorRecord sector;
    sector.name = "World";
    sector.instance = [](test_support::DesignerDataWriter& data) {
        data.Raw("\"Framework_FrontEndM\x8d\x7f_Mode\"").Raw("1").Raw("0000000\x90" "0").Raw("00000000");
        data.Raw("1G3d6c6b7").Raw("\x85").Int(11).Int(12).Int(0);
    };
    writer.Sector(sector).End();
    MessageCapture messages;
    EXPECT_EQ(Load(writer.Bytes()), kWorldLoadStopped);
    ASSERT_EQ(world_->SectorCount(), 1u);
    EXPECT_STREQ(world_->SectorAt(0)->packageName, "11");
    EXPECT_EQ(messages.CountStartingWith("CQMode_World::UpdateLoading: sector \"World\" wants package \"11\""), 1);
}

// Worlds whose header carries rendering options, loaded by a render world: the header's
// instance of the options class, its values placed by the class record of the world's
// reference package.
class RenderWorldFileTest : public WorldFileTest {
protected:
    void SetUp() override
    {
        WorldFileTest::SetUp();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        InstallEntityClassResourceHandlers();
        test_support::PackageWriter refs;
        refs.Add("labels", "STAB", BuildStringTable({{1, u"Quay", "quay"}}));
        test_support::RefdWriter options(HashName(kRenderOptionsClassName), kClassAcquires | kClassResolves | kClassOwnsMemory);
        for (uint32_t key : kOptionKeys)
            options.Field(key, kPropByteBool);
        options.Field(RenderOptionKey::ShadowMapViewportCount, kPropUInt8);
        refs.Add("options data", "REFD", options.Build());
        loader_->files[test_support::WorldReferencePackageName("", "Harbour")] = refs.Build();
        world_->Release();
        renderWorld_ = new CQMode_RenderWorld(0, "Harbour");
        world_ = renderWorld_;
        std::snprintf(world_->worldName, sizeof world_->worldName, "%s", "Harbour");
    }
    void TearDown() override
    {
        WorldFileTest::TearDown();
        RemoveEntityClassResourceHandlers();
        ClearTypeModules();
    }
    // A harbour world whose header switches the pipeline on with forward drawing and a cleared
    // colour buffer, pre-pass and matrix lights off, and asks for three shadow-map targets.
    static std::vector<uint8_t> OptionsFile(bool binary)
    {
        WorldWriter writer(binary);
        test_support::WorldHeaderRecord header;
        header.instance = [](test_support::DesignerDataWriter& data) {
            data.EntityInstance(kRenderOptionsClassName, 1, 0, test_support::PackedNameHash("options data"),
                                int32_t(std::size(kOptionKeys)) + 1);
            for (uint8_t value : kOptionValues)
                data.Int(value);
            data.UInt8(3);
        };
        writer.Header(header).World({});
        SectorRecord sector;
        sector.name = "World";
        writer.Sector(sector).End();
        return writer.Bytes();
    }

    static constexpr uint32_t kOptionKeys[] = {RenderOptionKey::EnableNewRenderer, RenderOptionKey::ClearColourBuffer,
                                               RenderOptionKey::EnableForwardLighting,
                                               RenderOptionKey::EnableDeferredRendering, RenderOptionKey::PrePassEnabled,
                                               RenderOptionKey::MatrixLights};
    static constexpr uint8_t kOptionValues[] = {1, 1, 1, 0, 0, 0};
    CQMode_RenderWorld* renderWorld_ = nullptr;
};

class RenderWorldFileEncodings : public RenderWorldFileTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RenderWorldFileEncodings, TheHeadersRenderingOptionsReachTheRenderWorldAndTheLoadReadsOn)
{
    ASSERT_EQ(Load(OptionsFile(GetParam())), kWorldLoadRunning) << "the sections after the header are read";
    const RenderWorldOptions& options = renderWorld_->options;
    EXPECT_TRUE(options.enableNewRenderer);
    EXPECT_TRUE(options.clearColourBuffer);
    EXPECT_TRUE(options.enableForwardLighting);
    EXPECT_FALSE(options.enableDeferredRendering);
    EXPECT_FALSE(options.matrixLights);
    EXPECT_EQ(options.shadowMapViewportCount, 3u);
    ASSERT_TRUE(renderWorld_->PipelineOn());
    // Shadow maps stay at the class's defaults (3 targets of 1024, 24 streams): asked for too.
    EXPECT_EQ(renderWorld_->pipelineFlags, RenderPipelineFlag::Forward | RenderPipelineFlag::ShadowMaps);
    EXPECT_EQ(world_->SectorCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Encodings, RenderWorldFileEncodings, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "binary" : "text");
                         });

// A damaged world file with rendering options: the load runs or stops with its message, and a
// pipeline that was built goes whole at the release stage.
class RenderWorldFileFuzz : public RenderWorldFileTest,
                            public ::testing::WithParamInterface<std::tuple<uint32_t, bool>> {};

TEST_P(RenderWorldFileFuzz, AMutatedFileWithOptionsRunsOrStopsAndLeavesNoPipeline)
{
    std::vector<uint8_t> file = OptionsFile(std::get<1>(GetParam()));
    std::mt19937 random(std::get<0>(GetParam()));
    MutateWorldFile(file, random, 6, 3);
    ExpectLoadRunsOrStops(file);
    world_->OnUnloadStage(CQMode_RenderWorld::kPipelineReleaseStage);
    EXPECT_EQ(renderWorld_->pipeline->block, nullptr);
    EXPECT_EQ(renderWorld_->pipeline->stepCount, 0u);
    EXPECT_EQ(renderWorld_->pipeline->mainView.contextCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RenderWorldFileFuzz, ::testing::Combine(::testing::Range(1u, 17u), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
                             return "seed" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_binary" : "_text");
                         });

class WorldFileFuzz : public WorldFileTest, public ::testing::WithParamInterface<std::tuple<uint32_t, bool>> {};

TEST_P(WorldFileFuzz, AMutatedFileRunsOrStopsWithItsMessage)
{
    std::vector<uint8_t> file = HarbourFile(std::get<1>(GetParam()));
    std::mt19937 random(std::get<0>(GetParam()));
    MutateWorldFile(file, random, 6, 3);
    ExpectLoadRunsOrStops(file);
}

INSTANTIATE_TEST_SUITE_P(Seeds, WorldFileFuzz, ::testing::Combine(::testing::Range(1u, 25u), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
                             return "seed" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_binary" : "_text");
                         });

// A value of a designer record, found by its field's name as the game's behaviours find it.
template <typename T>
T RecordField(CQEntityClass* record, const char* field, uint32_t type)
{
    T value{};
    PropertyRef ref = PropertyRef::Init();
    if (record == nullptr || record->FindProperty(HashName(field), &ref) == 0 || ref.indirect != 0 ||
        ref.type.typeHash != type || ref.address == nullptr) {
        ADD_FAILURE() << field << " is not a value of its type";
        return value;
    }
    std::memcpy(&value, ref.address, sizeof value);
    return value;
}

// The harbour with a node of "TricksParameters DataTable" rows, read with the entity-class
// handlers so that the rows become designer instances. The node is a reference point: the
// world system, configured as the program configures it, finds its kind's class, so a load
// reads the same whatever loaded before it (with the kind table left unhashed the node was
// a plain one, and after any test that hashed it a node of no class stopped the load).
class TrickRowWorldTest : public WorldFileTest {
protected:
    void ReadWithTrickRows()
    {
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        InstallEntityClassResourceHandlers();
        handlersInstalled_ = true;
        test_support::PackageWriter refs;
        refs.Add("labels", "STAB", BuildStringTable({{1, u"Quay", "quay"}}));
        test_support::AddTrickParameterReferences(refs);
        loader_->files[test_support::WorldReferencePackageName("", "Harbour")] = refs.Build();
        if (!ownClasses_)
            ownClasses_ = std::make_unique<test_support::OwnBehaviourTable>(64);
        RegisterBehaviourClass<CQBehaviourRefPoint>(CQBehaviourRefPoint::kClassName, 0);
        HashBehaviourKindTable();
    }
    void TearDown() override
    {
        WorldFileTest::TearDown();
        if (handlersInstalled_) {
            RemoveEntityClassResourceHandlers();
            ClearTypeModules();
        }
    }
    // The rows the "Tricks" node's record holds, in order.
    const CQEntityClassList* LoadedRows()
    {
        CQWorldNode* node = world_->FindNodeByHash(HashName("Tricks"));
        if (node == nullptr || node->EntityInstance() == nullptr)
            return nullptr;
        return RecordField<CQEntityClassList*>(node->EntityInstance(), "m_Table", kTypeDataTable);
    }
    void ExpectRows(const std::vector<test_support::TrickParameterRow>& rows)
    {
        const CQEntityClassList* list = LoadedRows();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count, rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(RecordField<int32_t>(list->instances[i], "m_TrickId", kTypeInt32), rows[i].id) << i;
            EXPECT_EQ(RecordField<int16_t>(list->instances[i], "m_Points", kTypeInt16), rows[i].points) << i;
        }
    }
    // As between two tests: the world and the classes registered for it go, and a new world
    // of the same name takes its place; the kind table stays as the last test left it.
    void NextWorld()
    {
        world_->OnPopped(0);
        world_->Release();
        ownClasses_.reset();
        world_ = new CQMode_World(0, "Harbour");
        std::snprintf(world_->worldName, sizeof world_->worldName, "%s", "Harbour");
    }
    bool handlersInstalled_ = false;
};

class WorldFileFuzzTrickRows : public TrickRowWorldTest,
                               public ::testing::WithParamInterface<std::tuple<uint32_t, bool>> {
protected:
    void SetUp() override
    {
        TrickRowWorldTest::SetUp();
        ReadWithTrickRows();
    }
};

// A damaged file with the rows runs or stops with its message.
TEST_P(WorldFileFuzzTrickRows, AMutatedFileRunsOrStopsWithItsMessage)
{
    std::mt19937 random(std::get<0>(GetParam()));
    const std::vector<test_support::TrickParameterRow> rows = test_support::MutatedTrickParameterRows(random);
    std::vector<uint8_t> file = HarbourFile(std::get<1>(GetParam()), {}, {test_support::TrickParameterNode("Tricks", rows)});
    MutateWorldFile(file, random, 6, 3);
    ExpectLoadRunsOrStops(file);
}

// The same file undamaged loads whole with every row, so the damaged ones reach the rows.
TEST_P(WorldFileFuzzTrickRows, TheUndamagedFileLoadsWithEveryRow)
{
    std::mt19937 random(std::get<0>(GetParam()));
    const std::vector<test_support::TrickParameterRow> rows = test_support::MutatedTrickParameterRows(random);
    MessageCapture messages;
    ASSERT_EQ(Load(HarbourFile(std::get<1>(GetParam()), {}, {test_support::TrickParameterNode("Tricks", rows)})),
              kWorldLoadRunning);
    EXPECT_EQ(messages.CountStartingWith("CQMode_World::"), 0);
    ExpectRows(rows);
}

INSTANTIATE_TEST_SUITE_P(Seeds, WorldFileFuzzTrickRows, ::testing::Combine(::testing::Range(1u, 25u), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
                             return "seed" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_binary" : "_text");
                         });

// A plain world loads first, read as an ordinary world-file test reads it (its logic classes,
// the kind table hashed); then a world with the rows, read with the handlers installed, loads
// with every row in the same process.
class WorldFileTrickRowsAfterPlainWorld : public TrickRowWorldTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WorldFileTrickRowsAfterPlainWorld, TheRowsLoadWhole)
{
    RegisterBehaviourClasses();
    ASSERT_EQ(Load(HarbourFile(GetParam())), kWorldLoadRunning);
    NextWorld();
    ReadWithTrickRows();
    const std::vector<test_support::TrickParameterRow> rows = {
        {3, 300, 0.25f, true}, {7, -1, 1.0f, false}, {14, 32767, 0.0f, true}};
    MessageCapture messages;
    ASSERT_EQ(Load(HarbourFile(GetParam(), {}, {test_support::TrickParameterNode("Tricks", rows)})), kWorldLoadRunning);
    EXPECT_EQ(messages.CountStartingWith("CQMode_World::"), 0);
    ExpectRows(rows);
}

INSTANTIATE_TEST_SUITE_P(Encodings, WorldFileTrickRowsAfterPlainWorld, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "binary" : "text");
                         });

// The harbour with the AI's mutated designer records (fuzzy model subtrees, evaluators under a
// world view, controllers, at times a passage and a start door) drawn as the game's AI fuzz
// draws them, read with the entity-class handlers and the AI classes' reference records: a
// damaged file with them runs or stops with its message.
class AIRecordWorldTest : public WorldFileTest {
protected:
    void SetUp() override
    {
        WorldFileTest::SetUp();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        InstallEntityClassResourceHandlers();
        test_support::PackageWriter refs;
        refs.Add("labels", "STAB", BuildStringTable({{1, u"Quay", "quay"}}));
        test_support::ai_records::AddAIReferences(refs);
        loader_->files[test_support::WorldReferencePackageName("", "Harbour")] = refs.Build();
        // A model's container and rules sets are groups; the start door's passage a box trigger;
        // every other AI node, without its game class, is the reference point its kind names
        // (without that class the reader has no node to make and stops at the first of them).
        RegisterBehaviourClasses();
        RegisterBehaviourClass<CQBehaviourGroup>(CQBehaviourGroup::kClassName, 0);
        RegisterBehaviourClass<CQBehaviourTriggerBox>(CQBehaviourTriggerBox::kClassName, 0);
        RegisterBehaviourClass<CQBehaviourRefPoint>(CQBehaviourRefPoint::kClassName, 0);
        HashBehaviourKindTable();
    }
    void TearDown() override
    {
        WorldFileTest::TearDown();
        RemoveEntityClassResourceHandlers();
        ClearTypeModules();
    }
    // Every node written is in the world under the parent it was written under, and a node
    // written with a record holds it with its values read.
    void ExpectEveryNodeLoaded(const std::vector<NodeRecord>& nodes, CQWorldNode* parent)
    {
        for (const NodeRecord& written : nodes) {
            CQWorldNode* node = world_->FindNodeByHash(HashName(written.name.c_str()));
            ASSERT_NE(node, nullptr) << written.name;
            if (parent != nullptr) {
                EXPECT_EQ(CQWorldNode::ParentOrSelf(node, 1), parent) << written.name;
            }
            if (written.instance) {
                CQEntityClass* record = node->EntityInstance();
                ASSERT_NE(record, nullptr) << written.name;
                if (record->LiveTable().count != 0) {
                    EXPECT_NE(record->flags & CQEntityClass::kFlagRead, 0u) << written.name;
                }
            }
            ExpectEveryNodeLoaded(written.children, node);
        }
    }
    // The game's AI behaviours are not the engine's: their nodes keep their records and lose
    // their class, so that the engine reads every record.
    static std::vector<NodeRecord> WithoutGameClasses(std::vector<NodeRecord> nodes)
    {
        for (NodeRecord& node : nodes) {
            if (node.className.rfind("CQ", 0) != 0)
                node.className.clear();
            node.children = WithoutGameClasses(node.children);
        }
        return nodes;
    }
};

class WorldFileFuzzAIRecords : public AIRecordWorldTest,
                               public ::testing::WithParamInterface<std::tuple<uint32_t, bool>> {};

TEST_P(WorldFileFuzzAIRecords, AMutatedFileRunsOrStopsWithItsMessage)
{
    std::mt19937 random(std::get<0>(GetParam()));
    const test_support::ai_records::MutatedAIRecords records = test_support::ai_records::MutateAIRecords(random);
    std::vector<uint8_t> file = HarbourFile(std::get<1>(GetParam()), {}, WithoutGameClasses(records.nodes));
    MutateWorldFile(file, random, 6, 3);
    ExpectLoadRunsOrStops(file);
}

// The same file undamaged loads whole, so the damaged ones reach the records.
TEST_P(WorldFileFuzzAIRecords, TheUndamagedFileLoadsWhole)
{
    std::mt19937 random(std::get<0>(GetParam()));
    const test_support::ai_records::MutatedAIRecords records = test_support::ai_records::MutateAIRecords(random);
    const std::vector<NodeRecord> nodes = WithoutGameClasses(records.nodes);
    MessageCapture messages;
    ASSERT_EQ(Load(HarbourFile(std::get<1>(GetParam()), {}, nodes)), kWorldLoadRunning);
    EXPECT_EQ(messages.CountStartingWith("CQMode_World::"), 0);
    EXPECT_EQ(world_->reader.missing, 0);
    ExpectEveryNodeLoaded(nodes, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Seeds, WorldFileFuzzAIRecords, ::testing::Combine(::testing::Range(1u, 25u), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
                             return "seed" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_binary" : "_text");
                         });

// A model, its world view, a controller and a start door of known values: each record holds
// the values written, in both encodings.
class WorldFileAIRecordValues : public AIRecordWorldTest, public ::testing::WithParamInterface<bool> {
protected:
    CQEntityClass* RecordOf(const char* name)
    {
        CQWorldNode* node = world_->FindNodeByHash(HashName(name));
        return node != nullptr ? node->EntityInstance() : nullptr;
    }
};

TEST_P(WorldFileAIRecordValues, EachRecordHoldsTheValuesWritten)
{
    namespace ai = test_support::ai_records;
    namespace n = ai::names;
    ai::ModelRecipe brain;
    brain.name = "Brain";
    brain.andMode = 1;
    brain.setsFirst = true;
    ai::VariableRecipe input;
    input.name = n::kAttachPointTimeElapsed;
    input.maximum = 10.0f;
    input.inputNode = "FuzzA";
    input.sets = {ai::Triangle(n::kLow, 0.0f, 2.0f, 4.0f), ai::Trapeze(n::kHigh, 3.0f, 5.0f, 8.0f, 10.0f)};
    ai::VariableRecipe output;
    output.output = true;
    output.name = n::kAttachVar;
    output.sets = {ai::Singleton(n::kAttach, 75.0f), ai::Singleton(n::kDrop, 25.0f)};
    brain.variables = {input, output};
    ai::TableRecipe table;
    table.difficulty = n::kMedium;
    table.rules = {{{n::kAttachPointTimeElapsed}, {n::kHigh}, n::kAttach},
                   {{n::kAttachPointTimeElapsed}, {n::kLow}, n::kDrop}};
    brain.tables = {table};
    ai::ControllerRecipe controller;
    controller.playerIndex = 2;
    controller.fly = controller.attach = controller.reverse = "Brain";
    controller.difficulty = n::kMedium;
    controller.attachDelay = 0.75f;
    controller.detachThreshold = 0.5f;
    controller.verboseAttach = true;
    const std::vector<NodeRecord> nodes = WithoutGameClasses(
        {ai::WorldViewNode(1.0f, 0.25f, {{"FuzzA", "AIEvalTimeElapsedFlying", 0.0f, 10.0f, {}}}), ai::ModelNode(brain),
         ai::ControllerNode(controller), ai::BoxTriggerNode("Passage", 960.0f, 600.0f, 40.0f),
         ai::DoorNode(2.0f, 1.5f, "PassOne", "Passage")});
    MessageCapture messages;
    ASSERT_EQ(Load(HarbourFile(GetParam(), {}, nodes)), kWorldLoadRunning);
    EXPECT_EQ(messages.CountStartingWith("CQMode_World::"), 0);
    ExpectEveryNodeLoaded(nodes, nullptr);

    EXPECT_EQ(RecordField<int32_t>(RecordOf("Brain"), "m_InferenceOperation", kTypeEnum), 1);
    CQEntityClass* inputRecord = RecordOf("BrainVar0");
    EXPECT_EQ(RecordField<int32_t>(inputRecord, "m_VariableName", kTypeEnum), n::kAttachPointTimeElapsed);
    EXPECT_EQ(RecordField<float>(inputRecord, "m_RangeMax", kTypeFloat), 10.0f);
    EXPECT_EQ(RecordField<NodeValue>(inputRecord, "m_InputNode", kTypeNode).nameHash, HashName("FuzzA"));
    CQEntityClass* trapeze = RecordOf("BrainVar0Set1");
    EXPECT_EQ(RecordField<int32_t>(trapeze, "m_SetName", kTypeEnum), n::kHigh);
    EXPECT_EQ(RecordField<Vector3>(trapeze, "m_Point3", kTypeVector3).x, 8.0f);
    EXPECT_EQ(RecordField<Vector3>(trapeze, "m_Point4", kTypeVector3).x, 10.0f);
    EXPECT_EQ(RecordField<float>(RecordOf("BrainVar1Set0"), "m_Value", kTypeFloat), 75.0f);

    CQEntityClass* rules = RecordOf("BrainRulesTable0");
    EXPECT_EQ(RecordField<int32_t>(rules, "m_RulesSetName", kTypeEnum), n::kMedium);
    const CQEntityClassList* list = RecordField<CQEntityClassList*>(rules, "m_RulesTables", kTypeDataTable);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 2u);
    EXPECT_EQ(RecordField<int32_t>(list->instances[0], "m_InputSet1", kTypeEnum), n::kHigh);
    EXPECT_EQ(RecordField<int32_t>(list->instances[1], "m_InputSet1", kTypeEnum), n::kLow);
    EXPECT_EQ(RecordField<int32_t>(list->instances[1], "m_OutputSet", kTypeEnum), n::kDrop);

    EXPECT_EQ(RecordField<float>(RecordOf("AIView"), "m_TrajectoryPredictionStep", kTypeFloat), 0.25f);
    EXPECT_EQ(RecordField<float>(RecordOf("FuzzA"), "m_RangeMax", kTypeFloat), 10.0f);
    CQEntityClass* control = RecordOf("AIController2");
    EXPECT_EQ(RecordField<int32_t>(control, "m_PlayerIndex", kTypeInt32), 2);
    EXPECT_EQ(RecordField<NodeValue>(control, "m_PlayerOnFlyInput", kTypeNode).nameHash, HashName("Brain"));
    EXPECT_EQ(RecordField<uint8_t>(control, "m_VerboseOnFlyInput", kTypeByteBool), 0);
    EXPECT_EQ(RecordField<uint8_t>(control, "m_VerboseOnAttachInput", kTypeByteBool), 1);
    EXPECT_EQ(RecordField<float>(control, "m_AttachDelay", kTypeFloat), 0.75f);
    EXPECT_EQ(RecordField<float>(control, "m_DetachGaugeThreshold", kTypeFloat), 0.5f);
    CQEntityClass* door = RecordOf("StartDoor");
    EXPECT_EQ(RecordField<float>(door, "m_SpawnInterval", kTypeFloat), 1.5f);
    EXPECT_EQ(RecordField<NodeValue>(door, "m_PassageTrigger", kTypeNode).nameHash, HashName("Passage"));
}

INSTANTIATE_TEST_SUITE_P(Encodings, WorldFileAIRecordValues, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "binary" : "text");
                         });

// The harbour with dynamic lights of every kind, some asking for a shadow projector, their
// designer streams drawn at random (kinds outside 1 to 3 and negative values among them): a
// damaged file with them runs or stops with its message.
class WorldFileFuzzLights : public WorldFileTest, public ::testing::WithParamInterface<std::tuple<uint32_t, bool>> {
protected:
    void SetUp() override
    {
        WorldFileTest::SetUp();
        bInitLights();
        RegisterBehaviourClasses();
        RegisterBehaviourClass<DynamicLight>(DynamicLight::kClassName, 0);
        RegisterBehaviourClass<ShadowMapCaster>(ShadowMapCaster::kClassName, 0);
        RegisterBehaviourClass<ShadowMapReceiver>(ShadowMapReceiver::kClassName, 0);
        HashBehaviourKindTable();
    }
    void TearDown() override
    {
        WorldFileTest::TearDown();
        bInitLights();
    }
    // Nodes whose render info carries the shadow-map markers: a caster, a receiver naming a
    // lamp (or a node of no such name), both, or neither.
    static std::vector<NodeRecord> MarkerNodes(std::mt19937& random)
    {
        std::vector<NodeRecord> nodes;
        for (int i = 0; i < 3; ++i) {
            NodeRecord node = Node("nosuchkind", "Crate" + std::to_string(i));
            node.allocationFlag = 1;
            node.transformKind = 1;
            node.shadowCaster = (random() & 1) != 0;
            node.shadowReceiver = (random() & 1) != 0;
            node.shadowLight = (random() & 1) != 0 ? "Lamp" + std::to_string(i) : "NoSuchLamp";
            nodes.push_back(node);
        }
        return nodes;
    }
    static std::vector<NodeRecord> LightNodes(std::mt19937& random)
    {
        std::vector<NodeRecord> nodes;
        std::uniform_int_distribution<int> kind(0, 4);
        std::uniform_real_distribution<float> value(-5.0f, 500.0f);
        for (int i = 0; i < 4; ++i) {
            test_support::StreamLight l;
            l.kind = kind(random);
            l.parameters.assign(size_t(l.kind == 3 ? 3 : l.kind == 1 ? 2 : 1), 0.0f);
            for (float& p : l.parameters)
                p = value(random);
            l.projector = (random() & 1) != 0;
            l.bias = value(random);
            l.farDistance = value(random);
            NodeRecord node;
            node.kind = "dynamic_light";
            node.name = "Lamp" + std::to_string(i);
            node.transformKind = 1;
            node.behaviourData = [l](test_support::DesignerDataWriter& data) {
                test_support::WriteLightStream(data, l, false);
            };
            nodes.push_back(node);
        }
        return nodes;
    }
};

TEST_P(WorldFileFuzzLights, AMutatedFileRunsOrStopsWithItsMessage)
{
    std::mt19937 random(std::get<0>(GetParam()));
    std::vector<NodeRecord> nodes = LightNodes(random);
    for (NodeRecord& marker : MarkerNodes(random))
        nodes.push_back(marker);
    std::vector<uint8_t> file = HarbourFile(std::get<1>(GetParam()), {}, nodes);
    MutateWorldFile(file, random, 6, 3);
    ExpectLoadRunsOrStops(file);
}

// Undamaged, the markers' nodes load with their behaviours, and a receiver finds the lamp its
// render info names (none for a name no node has).
TEST_P(WorldFileFuzzLights, TheUndamagedMarkersLoadWithTheirBehavioursAndTheirLamps)
{
    std::mt19937 random(std::get<0>(GetParam()));
    // Whole point lights for the receivers to name.
    std::vector<NodeRecord> nodes;
    for (int i = 0; i < 3; ++i) {
        NodeRecord lamp;
        lamp.kind = "dynamic_light";
        lamp.name = "Lamp" + std::to_string(i);
        lamp.transformKind = 1;
        lamp.behaviourData = [](test_support::DesignerDataWriter& data) {
            test_support::WriteLightStream(data, test_support::StreamLight{}, false);
        };
        nodes.push_back(lamp);
    }
    const std::vector<NodeRecord> markers = MarkerNodes(random);
    nodes.insert(nodes.end(), markers.begin(), markers.end());
    MessageCapture messages;
    ASSERT_EQ(Load(HarbourFile(std::get<1>(GetParam()), {}, nodes)), kWorldLoadRunning)
        << (messages.Messages().empty() ? std::string() : messages.Messages().back());
    for (const NodeRecord& m : markers) {
        CQWorldNode* node = world_->FindNodeByHash(HashName(m.name.c_str()));
        ASSERT_NE(node, nullptr) << m.name;
        auto* caster = dynamic_cast<ShadowMapCaster*>(node->GetBehaviour(kBehaviourKindShadowCaster));
        auto* receiver = dynamic_cast<ShadowMapReceiver*>(node->GetBehaviour(kBehaviourKindShadowReceiver));
        EXPECT_EQ(caster != nullptr, m.shadowCaster) << m.name;
        if (caster != nullptr) {
            EXPECT_EQ(caster->casterFlags, kShadowCasts) << m.name;
        }
        ASSERT_EQ(receiver != nullptr, m.shadowReceiver) << m.name;
        if (receiver == nullptr)
            continue;
        EXPECT_EQ(receiver->nodeNameHash, HashName(m.shadowLight.c_str())) << m.name;
        EXPECT_EQ(receiver->lightNode, world_->FindNodeByHash(HashName(m.shadowLight.c_str()))) << m.name;
        if (m.shadowLight != "NoSuchLamp")
            EXPECT_NE(receiver->lightNode, nullptr) << m.name << " names " << m.shadowLight;
        else
            EXPECT_EQ(receiver->lightNode, nullptr) << m.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, WorldFileFuzzLights, ::testing::Combine(::testing::Range(1u, 25u), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
                             return "seed" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_binary" : "_text");
                         });

// Sky boxes in world files: nodes of the "skybox" kind whose settings are drawn at random (colours
// past a byte, periods and sizes of 0 and below, any flags among them): undamaged they load with
// their settings and are found under their names; damaged the file runs or stops with its message.
class WorldFileFuzzSkyBox : public WorldFileTest, public ::testing::WithParamInterface<std::tuple<uint32_t, bool>> {
protected:
    void SetUp() override
    {
        WorldFileTest::SetUp();
        RegisterBehaviourClasses();
        RegisterBehaviourClass<CQBehaviourSkyBox>(CQBehaviourSkyBox::kClassName, 0);
        HashBehaviourKindTable();
    }
    struct WrittenSky {
        float top, bottom, period, sunSize, azimuth, elevation;
        int32_t faceColour[4], glowColour[4];
        int32_t disc, follow, glow, ghosts;
    };
    static WrittenSky DrawSky(std::mt19937& random)
    {
        std::uniform_real_distribution<float> value(-50.0f, 500.0f);
        std::uniform_int_distribution<int32_t> colour(-20, 300);
        WrittenSky sky{};
        sky.top = value(random);
        sky.bottom = value(random);
        sky.period = random() % 3 == 0 ? 0.0f : value(random);
        sky.sunSize = value(random);
        sky.azimuth = value(random);
        sky.elevation = value(random);
        for (int i = 0; i < 4; ++i) {
            sky.faceColour[i] = colour(random);
            sky.glowColour[i] = colour(random);
        }
        sky.disc = int32_t(random() % 3);
        sky.follow = int32_t(random() % 2);
        sky.glow = int32_t(random() % 3);
        sky.ghosts = int32_t(random() % 2);
        return sky;
    }
    static std::vector<NodeRecord> SkyNodes(const std::vector<WrittenSky>& skies)
    {
        std::vector<NodeRecord> nodes;
        for (size_t i = 0; i < skies.size(); ++i) {
            NodeRecord node = Node("skybox", "Sky" + std::to_string(i));
            node.transformKind = 1;
            const WrittenSky sky = skies[i];
            node.behaviourData = [sky, i](test_support::DesignerDataWriter& data) {
                data.Float(sky.top).Float(sky.bottom).Float(sky.period);
                for (int32_t c : sky.faceColour)
                    data.Int(c);
                data.Int(sky.disc).Float(sky.sunSize).Int(sky.follow).Float(sky.azimuth).Float(sky.elevation);
                data.Int(sky.glow);
                for (int32_t c : sky.glowColour)
                    data.Int(c);
                data.Int(sky.ghosts).Int(int32_t(HashName(("SkyNamed" + std::to_string(i)).c_str())));
                for (int t = 0; t < kSkyFaceCount + 2; ++t)
                    data.Hash(0);
            };
            nodes.push_back(node);
        }
        return nodes;
    }
};

TEST_P(WorldFileFuzzSkyBox, TheUndamagedSkyBoxesLoadWithTheirSettings)
{
    std::mt19937 random(std::get<0>(GetParam()));
    const std::vector<WrittenSky> skies = {DrawSky(random), DrawSky(random)};
    MessageCapture messages;
    ASSERT_EQ(Load(HarbourFile(std::get<1>(GetParam()), {}, SkyNodes(skies))), kWorldLoadRunning)
        << (messages.Messages().empty() ? std::string() : messages.Messages().back());
    for (size_t i = 0; i < skies.size(); ++i) {
        const WrittenSky& w = skies[i];
        CQWorldNode* node = world_->FindNodeByHash(HashName(("Sky" + std::to_string(i)).c_str()));
        ASSERT_NE(node, nullptr) << i;
        auto* sky = dynamic_cast<CQBehaviourSkyBox*>(node->GetBehaviour(kBehaviourKindSkyBox));
        ASSERT_NE(sky, nullptr) << i;
        // Text keeps floats to six decimals, so the comparison allows for the rounding.
        EXPECT_NEAR(sky->sideTop, w.top, 1e-3f) << i;
        EXPECT_NEAR(sky->sideBottom, w.bottom, 1e-3f) << i;
        EXPECT_NEAR(sky->turnPeriod, w.period, 1e-3f) << i;
        EXPECT_NEAR(sky->sunSize, w.sunSize, 1e-3f) << i;
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(sky->faceColour[c], std::clamp(w.faceColour[c], 0, 255)) << i << " face " << c;
            const int glow = std::clamp(w.glowColour[c], 0, 255);
            EXPECT_EQ(sky->glowColour[c], c == 3 ? glow * 127 / 255 : glow) << i << " glow " << c;
        }
        const uint32_t flags = ((w.disc & 1) != 0 ? kSkySunDisc : 0u) | ((w.follow & 1) != 0 ? kSkyAzimuthFollowsNode : 0u) |
                               ((w.glow & 1) != 0 ? kSkyGlow : 0u) | ((w.ghosts & 1) != 0 ? kSkyLensGhosts : 0u);
        EXPECT_EQ(sky->skyFlags, flags) << i;
        // Registered under its name once active, for other code to find.
        EXPECT_EQ(g_resourceManager->FindResource(HashName(("SkyNamed" + std::to_string(i)).c_str()),
                                                  kResourceTypeSkybox, 0),
                  &sky->resource)
            << i;
    }
}

TEST_P(WorldFileFuzzSkyBox, AMutatedFileRunsOrStopsWithItsMessage)
{
    std::mt19937 random(std::get<0>(GetParam()));
    std::vector<uint8_t> file = HarbourFile(std::get<1>(GetParam()), {}, SkyNodes({DrawSky(random), DrawSky(random)}));
    MutateWorldFile(file, random, 6, 3);
    ExpectLoadRunsOrStops(file);
}

INSTANTIATE_TEST_SUITE_P(Seeds, WorldFileFuzzSkyBox, ::testing::Combine(::testing::Range(1u, 25u), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
                             return "seed" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_binary" : "_text");
                         });

// Decal systems and sprite batches in world files: "decalsystem" nodes whose streams carry
// capacities below 0 and past their bound, vertex formats without positions, facing rates of 0
// and past 60 and floats that are not finite, some registering under a name, in a sector that
// also holds sprite batches. Undamaged, each system holds its clamped tables and settings and is
// found under its name; damaged, the file runs or stops with its message; either way the world
// let go gives back every block.
class WorldFileFuzzDecals : public WorldFileTest, public ::testing::WithParamInterface<std::tuple<uint32_t, bool>> {
protected:
    void SetUp() override
    {
        WorldFileTest::SetUp();
        RegisterBehaviourClasses();
        RegisterBehaviourClass<CQBehaviourDecalSystem>(CQBehaviourDecalSystem::kClassName, 0);
        RegisterBehaviourClass<CQBehaviourSpriteBatches>(CQBehaviourSpriteBatches::kClassName, 1);
        HashBehaviourKindTable();
    }
    struct WrittenDecals {
        int32_t vertices, decals, attach, format, perDecal, second, facing, rate, recycle;
        float depth, angle, distance;
        uint32_t registered;
    };
    static int32_t DrawCount(std::mt19937& random)
    {
        static const int32_t kCounts[] = {-1, -40000, 0, 4, 5, 6, 100, 255, 256, 32767, 32768, 1 << 30};
        return random() % 2 == 0 ? kCounts[random() % std::size(kCounts)] : int32_t(random() % 400);
    }
    static float DrawFloat(std::mt19937& random)
    {
        static const float kFloats[] = {0.0f, -1.0f, 45.0f, 180.0f, std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(),
                                        std::numeric_limits<float>::quiet_NaN()};
        return random() % 2 == 0 ? kFloats[random() % std::size(kFloats)] : float(random() % 2000) / 8.0f - 100.0f;
    }
    static WrittenDecals DrawDecals(std::mt19937& random, uint32_t index)
    {
        static const int32_t kFormats[] = {0, 0, kDecalTangentFormat, 999, -3};
        static const int32_t kRates[] = {0, 1, 10, 60, 61, -5};
        WrittenDecals d{};
        d.vertices = DrawCount(random);
        d.decals = DrawCount(random);
        d.attach = DrawCount(random);
        d.format = kFormats[random() % std::size(kFormats)];
        d.perDecal = DrawCount(random);
        d.second = DrawCount(random);
        d.facing = DrawCount(random);
        d.rate = kRates[random() % std::size(kRates)];
        d.recycle = int32_t(random() % 3);
        d.depth = DrawFloat(random);
        d.angle = DrawFloat(random);
        d.distance = DrawFloat(random);
        d.registered = random() % 2 == 0 ? 0u : HashName(("DecalsNamed" + std::to_string(index)).c_str());
        return d;
    }
    static std::vector<test_support::SpriteBatchRecord> Batches()
    {
        std::vector<test_support::SpriteBatchRecord> batches(2);
        batches[0].hash = HashName("spray");
        batches[0].values[0] = 3;
        batches[0].values[1] = 4;
        batches[0].sprites.resize(2);
        batches[1].values[1] = 1;
        batches[1].sprites.resize(3);
        for (auto& batch : batches)
            for (size_t s = 0; s < batch.sprites.size(); ++s) {
                batch.sprites[s].position[0] = float(s);
                batch.sprites[s].second[0] = 1.0f;
                batch.sprites[s].second[1] = 1.0f;
                batch.sprites[s].hash = uint32_t(s + 1);
            }
        return batches;
    }
    static std::vector<uint8_t> File(bool binary, const std::vector<WrittenDecals>& systems)
    {
        WorldWriter writer(binary);
        writer.Header();
        WorldSectionRecord section;
        section.spriteTables[0] = 1;
        section.spriteTables[1] = 5;
        section.spriteTables[2] = 2;
        SectorRecord sector;
        sector.name = "World";
        writer.World(section);
        sector.batches = Batches();
        for (size_t i = 0; i < systems.size(); ++i) {
            NodeRecord node = Node("decalsystem", "Decals" + std::to_string(i));
            node.transformKind = 1;
            const WrittenDecals d = systems[i];
            node.behaviourData = [d](test_support::DesignerDataWriter& data) {
                data.Int(d.vertices).Int(d.decals).Int(d.attach).Hash(0).Int(int32_t(d.registered)).Hash(0);
                data.Int(d.format).Int(d.perDecal).Int(d.second).Float(d.depth).Int(d.facing).Int(d.rate);
                data.Float(d.angle).Float(d.distance).Int(d.recycle);
            };
            sector.nodes.push_back(node);
        }
        writer.Sector(sector).End();
        return writer.Bytes();
    }
    static std::vector<WrittenDecals> Systems(std::mt19937& random)
    {
        return {DrawDecals(random, 0), DrawDecals(random, 1), DrawDecals(random, 2)};
    }
    // Two worlds loaded and let go in turn give back every block they took. Nothing of the
    // fixture may allocate meanwhile (a message capture would count), and no other world of
    // the same name may be loaded: the two would share its packages.
    void ExpectEveryBlockBack(const std::vector<uint8_t>& file, bool mustRun)
    {
        GetNodeDataPools().Shutdown();
        const uint32_t atStart = CountingHeap()->blocksUsed;
        int32_t state = 0;
        const uint32_t afterFirst = LoadAndLetGo(file, &state);
        EXPECT_TRUE(state == kWorldLoadRunning || (!mustRun && state == kWorldLoadStopped)) << state;
        EXPECT_EQ(LoadAndLetGo(file, &state), afterFirst) << "a second world leaves nothing more";
        {
            test_support::RedirectDefaultHeap redirect(CountingHeap());
            GetNodeDataPools().Shutdown();
        }
        EXPECT_EQ(CountingHeap()->blocksUsed, atStart) << "every block of the worlds is given back";
    }
};

TEST_P(WorldFileFuzzDecals, TheUndamagedSystemsLoadClampedAndFoundByTheirNames)
{
    std::mt19937 random(std::get<0>(GetParam()));
    const std::vector<WrittenDecals> systems = Systems(random);
    MessageCapture messages;
    ASSERT_EQ(Load(File(std::get<1>(GetParam()), systems)), kWorldLoadRunning)
        << (messages.Messages().empty() ? std::string() : messages.Messages().back());
    for (size_t i = 0; i < systems.size(); ++i) {
        SCOPED_TRACE(i);
        const WrittenDecals& w = systems[i];
        CQWorldNode* node = world_->FindNodeByHash(HashName(("Decals" + std::to_string(i)).c_str()));
        ASSERT_NE(node, nullptr);
        auto* s = dynamic_cast<CQBehaviourDecalSystem*>(node->GetBehaviour(kBehaviourKindDecalSystem));
        ASSERT_NE(s, nullptr);
        const bool positions = w.format == 0 || w.format == kDecalTangentFormat;
        const int perDecal = std::max(int(uint8_t(w.perDecal)), 5);
        const int vertices = positions ? std::clamp(w.vertices, 0, kDecalMaxVertices) : 0;
        const int table = positions ? vertices / perDecal : 0;
        const int decals = positions ? std::min(table, std::clamp(w.decals, 0, kDecalMaxVertices)) : 0;
        EXPECT_EQ(s->verticesPerDecal, perDecal);
        EXPECT_EQ(s->secondCount, std::max(int(uint8_t(w.second)), 5));
        EXPECT_EQ(s->vertexCapacity, vertices);
        EXPECT_EQ(s->tableSize, table);
        EXPECT_EQ(s->decalCapacity, decals);
        EXPECT_EQ(s->attachCapacity, positions ? std::min(decals, std::clamp(w.attach, 0, kDecalMaxVertices)) : 0);
        EXPECT_EQ(s->facingCapacity, positions ? std::min(decals, std::clamp(w.facing, 0, kDecalMaxVertices)) : 0);
        EXPECT_EQ(s->facingInterval, w.rate > 0 && w.rate <= 60 ? 60 / w.rate : 1);
        EXPECT_EQ(s->depthOffset, std::isfinite(w.depth) ? w.depth : 0.0f);
        EXPECT_TRUE(std::isfinite(s->facingDistance));
        EXPECT_TRUE(std::isfinite(s->facingConeCosine));
        EXPECT_EQ((s->systemFlags & kDecalSystemRecycle) != 0, w.recycle != 0);
        if (w.registered != 0) {
            EXPECT_EQ(g_resourceManager->FindResource(w.registered, kResourceTypeDecalSystem, 0), &s->resource);
        }
        if (decals == 0 || vertices < 6)
            continue;
        // A decal goes into a loaded system's tables and is drawn from them.
        const Vector3 at = {0.0f, 0.0f, 0.0f, 1.0f};
        const Vector3 normal = {0.0f, 0.0f, 1.0f, 0.0f};
        ASSERT_NE(s->AddQuad(at, normal, 1.0f, 127, 127, 127, 127, 5.0f, 1, 1, 0, 0, nullptr), nullptr);
        EXPECT_EQ(s->decalCount, 1);
    }
    CQBehaviourSpriteBatches* sprites = nullptr;
    if (CQBehaviour* b = world_->SectorAt(0)->spriteBatches; b != nullptr && b->IsA(CQBehaviourSpriteBatches::GetTypeId()))
        sprites = static_cast<CQBehaviourSpriteBatches*>(b);
    ASSERT_NE(sprites, nullptr);
    EXPECT_EQ(sprites->batchCount, 2);
}

TEST_P(WorldFileFuzzDecals, TheUndamagedWorldLetGoGivesBackEveryBlock)
{
    std::mt19937 random(std::get<0>(GetParam()));
    const std::vector<WrittenDecals> systems = Systems(random);
    ExpectEveryBlockBack(File(std::get<1>(GetParam()), systems), true);
    for (const WrittenDecals& w : systems)
        if (w.registered != 0) {
            EXPECT_EQ(g_resourceManager->FindResource(w.registered, kResourceTypeDecalSystem, 0), nullptr)
                << "a system gone with its world is found no more";
        }
}

TEST_P(WorldFileFuzzDecals, AMutatedFileRunsOrStopsWithItsMessageAndGivesBackEveryBlock)
{
    std::mt19937 random(std::get<0>(GetParam()));
    std::vector<uint8_t> file = File(std::get<1>(GetParam()), Systems(random));
    MutateWorldFile(file, random, 6, 3);
    ExpectEveryBlockBack(file, false);
    ExpectLoadRunsOrStops(file);
}

INSTANTIATE_TEST_SUITE_P(Seeds, WorldFileFuzzDecals, ::testing::Combine(::testing::Range(1u, 25u), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
                             return "seed" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_binary" : "_text");
                         });

// Simulation objects in world files: a body node for each body class (and a class of no body,
// and a record with no description), system nodes with names up to and past the longest, each
// with a transform; the objects' own records follow their kind in the stream.
constexpr int32_t kSimRecordNew = 1;
const char* const kSimBodyClasses[] = {"SimBodyAnimMesh", "SimBodyBox",  "SimBodyCapsule", "SimBodyCone",
                                       "SimBodyCylinder", "SimBodyMesh", "SimBodyPlane",   "SimBodySphere",
                                       "NoSuchSimClass"};

std::vector<uint8_t> SimulationFile(bool binary)
{
    WorldWriter writer(binary);
    writer.Header().World({});
    SectorRecord sector;
    sector.name = "World";
    int index = 0;
    for (const char* className : kSimBodyClasses) {
        NodeRecord node = Node("nosuchkind", std::string("Body") + className);
        node.transformKind = 1;
        node.position[0] = float(index);
        node.simulationKind = 1;
        const int32_t compound = index % 2;
        node.simulationData = [className, compound](test_support::DesignerDataWriter& w) {
            w.EntityInstance(className, kSimRecordNew, 0, 0, 0).Int(compound);
        };
        sector.nodes.push_back(node);
        ++index;
    }
    NodeRecord bare = Node("nosuchkind", "Bare");
    bare.transformKind = 1;
    bare.simulationKind = 7;  // any kind but 0 and 2 is a body
    bare.simulationData = [](test_support::DesignerDataWriter& w) { w.NoEntityInstance().Int(0); };
    sector.nodes.push_back(bare);
    const std::string names[] = {"rig", std::string(64, 'n'), std::string(65, 'l')};
    for (const std::string& name : names) {
        NodeRecord system = Node("nosuchkind", "System" + std::to_string(name.size()));
        system.transformKind = 1;
        system.simulationKind = 2;
        system.simulationData = [name](test_support::DesignerDataWriter& w) {
            w.EntityInstance("SimSystem", kSimRecordNew, 0, 0, 0).String(name).Int(1);
        };
        sector.nodes.push_back(system);
    }
    writer.Sector(sector).End();
    return writer.Bytes();
}

// Worlds whose nodes carry simulation objects: the engine's designer classes and the object
// class registered, node pools and a behaviour table of the test's own.
template <class Param>
class SimulationWorldFileTest : public WorldFileTest, public ::testing::WithParamInterface<Param> {
protected:
    void SetUp() override
    {
        WorldFileTest::SetUp();
        HashBehaviourKindTable();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        RegisterSimulationObject();
    }
    void TearDown() override
    {
        WorldFileTest::TearDown();
        ClearTypeModules();
    }

    test_support::ScopedNodePools pools_;
    test_support::OwnBehaviourTable table_{64};
};

class WorldFileSimulation : public SimulationWorldFileTest<bool> {};

TEST_P(WorldFileSimulation, BodyClassesBuildTheirBodiesAndOthersBuildNothing)
{
    MessageCapture messages;
    const int32_t loaded = Load(SimulationFile(GetParam()));
    ASSERT_EQ(loaded, kWorldLoadRunning);
    for (const char* className : kSimBodyClasses) {
        CQWorldNode* node = world_->FindNodeByHash(HashName((std::string("Body") + className).c_str()));
        ASSERT_NE(node, nullptr) << className;
        CQSimulationObject* object = CQSimulationObject::Of(node);
        ASSERT_NE(object, nullptr) << className;
        // A mesh floor's designer flags defer its build to its sector's binding.
        const bool now = std::string(className) != "NoSuchSimClass" && std::string(className) != "SimBodyMesh";
        EXPECT_EQ(object->body != nullptr, now) << className;
    }
    CQSimulationObject* bare = CQSimulationObject::Of(world_->FindNodeByHash(HashName("Bare")));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->body, nullptr);
    EXPECT_EQ(messages.CountStartingWith("simReadBodyDescription:"), 1) << "the class of no body, once";
    CQSimulationObject* longest = CQSimulationObject::Of(world_->FindNodeByHash(HashName("System64")));
    CQSimulationObject* tooLong = CQSimulationObject::Of(world_->FindNodeByHash(HashName("System65")));
    ASSERT_NE(longest, nullptr);
    ASSERT_NE(tooLong, nullptr);
    EXPECT_NE(longest->systemResource, nullptr);
    EXPECT_EQ(tooLong->systemResource, nullptr) << "a name past the longest is refused, never cut";
}

INSTANTIATE_TEST_SUITE_P(Encodings, WorldFileSimulation, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "binary" : "text");
                         });

class WorldFileSimulationSeeds : public SimulationWorldFileTest<std::tuple<uint32_t, bool>> {};

// Kinds, classes, values and names mutated: every load runs or stops with its message, and the
// objects build or build nothing.
TEST_P(WorldFileSimulationSeeds, AMutatedSimulationRecordRunsOrStops)
{
    std::vector<uint8_t> file = SimulationFile(std::get<1>(GetParam()));
    std::mt19937 random(std::get<0>(GetParam()));
    // A fourth choice changes a byte too: values matter more than lengths here.
    MutateWorldFile(file, random, 8, 4);
    ExpectLoadRunsOrStops(file);
    for (uint32_t s = 0; s < world_->SectorCount(); ++s) {
        for (CQWorldNode* node = world_->SectorAt(s)->firstTopLevel; node != nullptr;) {
            if (CQSimulationObject* object = CQSimulationObject::Of(node)) {
                if (object->body != nullptr) {
                    EXPECT_EQ(object->body->worldNode, node);
                    EXPECT_EQ(object->bodySlot, &object->body);
                }
            }
            CQWorldNode* next = node->SectorNext().Resolve();
            node = next != world_->SectorAt(s)->firstTopLevel ? next : nullptr;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, WorldFileSimulationSeeds,
                         ::testing::Combine(::testing::Range(1u, 41u), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
                             return "seed" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_binary" : "_text");
                         });

// The text's "active" puts its sector in the active-sector set and makes it drawn; the world
// runs the per-frame passes of that sector only: a machine there moves through its states
// while the same machine in a sector without it stays where loading left it.
TEST_F(WorldFileTest, OnlyASectorTheTextMarksActiveRunsItsPassesAndIsDrawn)
{
    RegisterBehaviourClasses();
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(test_support::WriteWorldFromText("sector World\n"
                                                 "node - nosuchkind Idle\n"
                                                 "machine Idle First Second Third\n"
                                                 "sector Dock\n"
                                                 "active\n"
                                                 "node - nosuchkind Busy\n"
                                                 "machine Busy First Second Third\n",
                                                 true, &file, &error))
        << error;
    ASSERT_EQ(Load(file), kWorldLoadRunning);
    ASSERT_EQ(world_->SectorCount(), 2u);
    constexpr uint32_t kRunsAndDrawn = kSectorInActiveSet | kSectorActive;
    EXPECT_EQ(world_->SectorAt(0)->sectorFlags & kRunsAndDrawn, 0u);
    EXPECT_EQ(world_->SectorAt(1)->sectorFlags & kRunsAndDrawn, kRunsAndDrawn);
    auto machineOf = [this](const char* name) {
        CQWorldNode* node = world_->FindNodeByHash(HashName(name));
        return node != nullptr ? static_cast<CQStateMachine*>(node->GetBehaviour(kBehaviourKindStateMachine))
                               : nullptr;
    };
    CQStateMachine* idle = machineOf("Idle");
    CQStateMachine* busy = machineOf("Busy");
    ASSERT_NE(idle, nullptr);
    ASSERT_NE(busy, nullptr);
    const CQStateMachineState* idleAtLoad = idle->currentState;
    ASSERT_TRUE(idleAtLoad == nullptr || idleAtLoad->id != HashName("Third"));
    for (int frame = 0; frame < 6; ++frame)
        world_->Update();
    EXPECT_EQ(idle->currentState, idleAtLoad) << "a sector outside the active set runs nothing";
    ASSERT_NE(busy->currentState, nullptr);
    EXPECT_EQ(busy->currentState->id, HashName("Third")) << "the active sector's update steps its machine to its end";
}

struct WorldTextCase {
    const char* name;
    const char* text;
    const char* error;  // null: the text is good
};

void PrintTo(const WorldTextCase& c, std::ostream* out)
{
    *out << c.name;
}

class WorldTexts : public WorldFileTest, public ::testing::WithParamInterface<WorldTextCase> {};

// The world writer's text: good texts load to what they say, bad ones name their line.
TEST_P(WorldTexts, LoadAsWrittenOrNameTheBadLine)
{
    const WorldTextCase& c = GetParam();
    std::vector<uint8_t> file;
    std::string error;
    const bool written = test_support::WriteWorldFromText(c.text, false, &file, &error);
    if (c.error != nullptr) {
        EXPECT_FALSE(written);
        EXPECT_EQ(error, c.error);
        return;
    }
    ASSERT_TRUE(written) << error;
    test_support::PackageWriter extra;
    extra.Add("labels", "STAB", BuildStringTable({{1, u"Deck", "deck"}}));
    loader_->files["deck_extra"] = extra.Build();
    ASSERT_EQ(Load(file), kWorldLoadRunning);
    ASSERT_EQ(world_->SectorCount(), 1u);
    CQWorldNode* deck = FirstNode(0);
    ASSERT_NE(deck, nullptr);
    EXPECT_EQ(deck->NameHash(), HashName("Deck"));
    CQWorldNode* mast = deck->FirstChild().Resolve();
    ASSERT_NE(mast, nullptr);
    EXPECT_EQ(mast->NameHash(), HashName("Mast"));
    CQWorldNode* flag = mast->FirstChild().Resolve();
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->NameHash(), HashName("Flag"));
    CQWorldNode* rail = mast->NextSibling().Resolve();
    ASSERT_NE(rail, nullptr);
    EXPECT_EQ(rail->NameHash(), HashName("Rail"));
    EXPECT_EQ(std::string(world_->extraPackageList), "deck_extra");
}

TEST_P(WorldFileEncodings, AttachmentsInTheFileTakeRecordsFromTheWorldsPoolAndResolveByName)
{
    WorldWriter writer(GetParam());
    writer.Header();
    WorldSectionRecord section;
    section.attachmentCount = 2;
    writer.World(section);
    SectorRecord world;
    world.name = "World";
    NodeRecord lamp = Node("nosuchkind", "Lamp");
    lamp.transformKind = 1;
    lamp.position[0] = 7.0f;
    NodeRecord crane = Node("nosuchkind", "Crane");
    crane.transformKind = 1;
    crane.withAttachment = true;
    crane.attachmentParent = "Lamp";
    crane.attachmentBone = "hand";
    NodeRecord buoy = Node("nosuchkind", "Buoy");
    buoy.transformKind = 1;
    buoy.withAttachment = true;
    buoy.attachmentParent = "NoSuchNode";
    NodeRecord bell = Node("nosuchkind", "Bell");
    bell.transformKind = 1;
    bell.withAttachment = true;  // the pool has only two records
    bell.attachmentParent = "Lamp";
    world.nodes = {lamp, crane, buoy, bell};
    writer.Sector(world);
    writer.End();
    MessageCapture messages;
    ASSERT_EQ(Load(writer.Bytes()), kWorldLoadRunning) << (messages.Messages().empty() ? "" : messages.Messages()[0]);
    ASSERT_NE(world_->attachmentPool, nullptr);
    EXPECT_EQ(world_->attachmentPool->Capacity(), 2);

    CQWorldNode* lampNode = world_->FindNodeByHash(HashName("Lamp"), nullptr, nullptr, 0);
    CQWorldNode* craneNode = world_->FindNodeByHash(HashName("Crane"), nullptr, nullptr, 0);
    CQWorldNode* buoyNode = world_->FindNodeByHash(HashName("Buoy"), nullptr, nullptr, 0);
    CQWorldNode* bellNode = world_->FindNodeByHash(HashName("Bell"), nullptr, nullptr, 0);
    ASSERT_TRUE(lampNode && craneNode && buoyNode && bellNode);
    auto* record = static_cast<NodeAttachment*>(craneNode->Attachment());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->parent, lampNode) << "resolved by name at stage 0";
    EXPECT_EQ(record->flags, kAttachPosition | kAttachScale);
    EXPECT_EQ(lampNode->Attachments(), record);
    auto* unresolved = static_cast<NodeAttachment*>(buoyNode->Attachment());
    ASSERT_NE(unresolved, nullptr);
    EXPECT_EQ(unresolved->parent, nullptr);
    EXPECT_EQ(unresolved->parentHash, HashName("NoSuchNode"));
    EXPECT_EQ(bellNode->Attachment(), nullptr) << "a full pool: values read and dropped";
    EXPECT_EQ(bellNode->StateFlags() & kNodeStateAttached, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorldTexts,
    ::testing::Values(
        WorldTextCase{"nested_nodes",
                      "world deck_extra\nsector World\nnode - dummy Deck\nnode Deck dummy Mast 0 5 0\n"
                      "node Mast dummy Flag\nnode Deck dummy Rail # last\n",
                      nullptr},
        WorldTextCase{"unknown_statement", "world\nsector World\nbridge Deck\n", "line 3: unknown statement \"bridge\""},
        WorldTextCase{"node_before_sector", "# empty\nnode - dummy Deck\n", "line 2: a node before any sector"},
        WorldTextCase{"unknown_parent", "sector World\nnode Hull dummy Deck\n",
                      "line 2: no earlier node \"Hull\" in this sector"},
        WorldTextCase{"short_position", "sector World\nnode - dummy Deck 1 2\n", "line 2: a position needs three numbers"},
        WorldTextCase{"shared_transform_at_top_level", "sector World\nnode - refpoint Deck parent\n",
                      "line 2: a top-level node has no parent whose transform it could share"},
        WorldTextCase{"shared_transform_of_dummy", "sector World\nnode - refpoint Deck 0 0 0\nnode Deck dummy Flag parent\n",
                      "line 3: a dummy node has no transform to share"},
        WorldTextCase{"parent_in_another_sector", "sector A\nnode - dummy Deck\nsector B\nnode Deck dummy Mast\n",
                      "line 4: no earlier node \"Deck\" in this sector"},
        WorldTextCase{"too_much", "sector World Pack extra\n", "line 1: more than the statement takes: \"extra\""},
        WorldTextCase{"prop_without_mesh", "sector World\nprop - Crate\n", "line 2: a prop needs a mesh name"},
        WorldTextCase{"unknown_trigger_shape", "sector World\ntrigger - Gate cone 2\n",
                      "line 2: unknown trigger shape \"cone\""},
        WorldTextCase{"short_trigger_values", "sector World\ntrigger - Gate box 1 2 3\n",
                      "line 2: a box trigger needs its values"},
        WorldTextCase{"machine_on_unknown_node", "sector World\nmachine Keeper Closed\n",
                      "line 2: no earlier node \"Keeper\" in this sector"},
        WorldTextCase{"machine_without_states", "sector World\nnode - dummy Keeper\nmachine Keeper\n",
                      "line 3: a machine needs at least one state"},
        WorldTextCase{"camera_without_lens", "sector World\ncamera - Eye 1.0 0.5\n",
                      "line 2: a camera needs a field of view, a near and a far clip distance"},
        WorldTextCase{"camera_flat_field_of_view", "sector World\ncamera - Eye 0 0.5 100\n",
                      "line 2: a camera's field of view is above 0 and below pi radians"},
        WorldTextCase{"camera_field_of_view_past_pi", "sector World\ncamera - Eye 3.2 0.5 100\n",
                      "line 2: a camera's field of view is above 0 and below pi radians"},
        WorldTextCase{"camera_near_at_zero", "sector World\ncamera - Eye 1.0 0 100\n",
                      "line 2: a camera's clip distances are 0 < near < far"},
        WorldTextCase{"camera_far_before_near", "sector World\ncamera - Eye 1.0 10 5\n",
                      "line 2: a camera's clip distances are 0 < near < far"},
        WorldTextCase{"active_before_sector", "world\nactive\nsector World\n", "line 2: active before any sector"},
        WorldTextCase{"active_with_words", "sector World\nactive now\n",
                      "line 2: more than the statement takes: \"now\""},
        WorldTextCase{"body_of_unknown_node", "sector World\nbody Ball sphere\n",
                      "line 2: no earlier node \"Ball\" in this sector"},
        WorldTextCase{"body_without_shape", "sector World\nnode - dummy Ball\nbody Ball\n",
                      "line 3: a body needs a node and a shape"},
        WorldTextCase{"unknown_body_shape", "sector World\nnode - dummy Ball\nbody Ball cone\n",
                      "line 3: unknown body shape \"cone\" (sphere or box)"},
        WorldTextCase{"second_body", "sector World\nnode - dummy Ball\nbody Ball sphere\nbody Ball box\n",
                      "line 4: the node \"Ball\" has a body already"},
        WorldTextCase{"body_with_words", "sector World\nnode - dummy Ball\nbody Ball sphere large\n",
                      "line 3: more than the statement takes: \"large\""},
        WorldTextCase{"attachments_without_count", "attachments\nsector World\n",
                      "line 1: attachments takes a count of 1 to 32767"},
        WorldTextCase{"attachments_of_zero", "attachments 0\nsector World\n",
                      "line 1: attachments takes a count of 1 to 32767"},
        WorldTextCase{"attachments_past_the_field", "attachments 32768\nsector World\n",
                      "line 1: attachments takes a count of 1 to 32767"},
        WorldTextCase{"attachments_not_a_number", "attachments 4x\nsector World\n",
                      "line 1: attachments takes a count of 1 to 32767"}),
    [](const ::testing::TestParamInfo<WorldTextCase>& info) { return std::string(info.param.name); });

// "parent" in place of a position: the node shares its parent's transform, so it stands and
// moves where the parent does; a sibling given a position keeps a transform of its own.
class SharedTransformTexts : public WorldFileTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SharedTransformTexts, ANodeSharingItsParentsTransformMovesWithIt)
{
    std::vector<uint8_t> file;
    std::string error;
    // Nodes of a kind no behaviour class answers: only their transforms are read.
    ASSERT_TRUE(test_support::WriteWorldFromText("sector World\nnode - nosuchkind Deck 4 5 6\n"
                                                 "node Deck nosuchkind Flag parent\n"
                                                 "node Deck nosuchkind Buoy 1 2 3\n",
                                                 GetParam(), &file, &error))
        << error;
    ASSERT_EQ(Load(file), kWorldLoadRunning);
    CQWorldNode* deck = world_->FindNodeByHash(HashName("Deck"), nullptr, nullptr, 0);
    CQWorldNode* flag = world_->FindNodeByHash(HashName("Flag"), nullptr, nullptr, 0);
    CQWorldNode* buoy = world_->FindNodeByHash(HashName("Buoy"), nullptr, nullptr, 0);
    ASSERT_TRUE(deck && flag && buoy);
    ASSERT_NE(deck->TransformField(), nullptr);
    ASSERT_NE(flag->TransformField(), nullptr) << "the shared transform places the node";
    EXPECT_FLOAT_EQ(flag->TransformField()->position.x, 4.0f);
    EXPECT_FLOAT_EQ(flag->TransformField()->position.y, 5.0f);
    EXPECT_FLOAT_EQ(flag->TransformField()->position.z, 6.0f);
    deck->TransformField()->SetPositionXYZ(-8.0f, 9.0f, 10.0f);
    EXPECT_FLOAT_EQ(flag->TransformField()->position.x, -8.0f) << "moved with its parent";
    EXPECT_FLOAT_EQ(flag->TransformField()->position.z, 10.0f);
    ASSERT_NE(buoy->TransformField(), nullptr);
    EXPECT_FLOAT_EQ(buoy->TransformField()->position.x, 1.0f) << "a sibling with a position stays put";
    EXPECT_FLOAT_EQ(buoy->TransformField()->position.z, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Encodings, SharedTransformTexts, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Binary" : "Text");
                         });

// "attachments N" gives the world room for nodes attached to others as it runs: with it an
// attached node follows its parent's place; without it the attach is refused and the node stays.
class AttachmentTexts : public WorldFileTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AttachmentTexts, AnAttachedNodeFollowsItsParentOnlyInAWorldWithRoomForAttachments)
{
    const bool room = GetParam();
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(test_support::WriteWorldFromText(std::string(room ? "attachments 2\n" : "") +
                                                     "sector World\nnode - nosuchkind Deck 4 5 6\n"
                                                     "node - nosuchkind Gull 0 0 0\n",
                                                 false, &file, &error))
        << error;
    ASSERT_EQ(Load(file), kWorldLoadRunning);
    CQWorldNode* deck = world_->FindNodeByHash(HashName("Deck"), nullptr, nullptr, 0);
    CQWorldNode* gull = world_->FindNodeByHash(HashName("Gull"), nullptr, nullptr, 0);
    ASSERT_TRUE(deck && gull && deck->TransformField() && gull->TransformField());
    // Nodes of a kind no behaviour class answers: only their transforms matter. Following the parent's position, rotation and scale.
    gull->AttachToNode(deck, 0, 7, nullptr, 0);
    EXPECT_EQ((gull->StateFlags() & kNodeStateAttached) != 0, room);
    deck->TransformField()->SetPositionXYZ(-8.0f, 9.0f, 10.0f);
    // The next frame's attachment pass.
    bkAdvanceFrameCounter();
    world_->UpdateAttachmentPools();
    const Vector4 at = gull->TransformField()->position;
    if (room) {
        EXPECT_FLOAT_EQ(at.x, -8.0f);
        EXPECT_FLOAT_EQ(at.y, 9.0f);
        EXPECT_FLOAT_EQ(at.z, 10.0f);
    } else {
        EXPECT_FLOAT_EQ(at.x, 0.0f);
        EXPECT_FLOAT_EQ(at.y, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AttachmentTexts, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "WithRoom" : "WithoutRoom");
});

// A world's extra package that cannot arrive (no file, or a read the loader refuses) is left
// out with one message; the world still loads instead of waiting for it for ever.
struct ListedPackageCase {
    const char* name;
    bool present;  // false: no file of that name
};

void PrintTo(const ListedPackageCase& c, std::ostream* out)
{
    *out << c.name;
}

class ListedPackages : public WorldFileTest, public ::testing::WithParamInterface<ListedPackageCase> {};

TEST_P(ListedPackages, OneThatCannotArriveIsLeftOutAndTheWorldStillLoads)
{
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(test_support::WriteWorldFromText("world deck_extra\nsector World\nnode - dummy Deck\n", false, &file,
                                                 &error))
        << error;
    if (GetParam().present) {
        test_support::PackageWriterOptions refused;
        refused.version = 163;  // a version the loader refuses: the read fails
        test_support::PackageWriter extra(refused);
        extra.Add("labels", "STAB", BuildStringTable({{1, u"Deck", "deck"}}));
        loader_->files["deck_extra"] = extra.Build();
    }
    MessageCapture messages;
    ASSERT_EQ(Load(file), kWorldLoadRunning);
    EXPECT_EQ(messages.CountStartingWith("CQMode_World::RequestListedPackages: listed package \"deck_extra\""), 1);
    EXPECT_NE(world_->FindNodeByHash(HashName("Deck"), nullptr, nullptr, 0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListedPackages,
                         ::testing::Values(ListedPackageCase{"missing", false}, ListedPackageCase{"failed", true}),
                         [](const ::testing::TestParamInfo<ListedPackageCase>& info) {
                             return std::string(info.param.name);
                         });

// A world opened from a folder finds a listed package with a bare name in that folder, beside
// its own packages; a listed name with a folder of its own is read from there; a name that
// does not fit a package name with the folder is left out with a message, not cut to another.
struct FolderListedCase {
    const char* name;
    const char* listed;  // the world file's extra package list
    const char* asked;   // the package name read, or null when none is asked for
};

void PrintTo(const FolderListedCase& c, std::ostream* out)
{
    *out << c.name;
}

const std::string kLongListedName(120, 'q');

class FolderListedPackages : public WorldFileTest, public ::testing::WithParamInterface<FolderListedCase> {};

TEST_P(FolderListedPackages, ABareNameIsReadFromTheWorldsFolder)
{
    const FolderListedCase& c = GetParam();
    const std::string listed = c.listed != nullptr ? c.listed : kLongListedName;
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(test_support::WriteWorldFromText("world " + listed + "\nsector World\nnode - dummy Deck\n", false,
                                                 &file, &error))
        << error;
    test_support::PackageWriter extra;
    extra.Add("labels", "STAB", BuildStringTable({{1, u"Deck", "deck"}}));
    const std::vector<uint8_t> extraBytes = extra.Build();
    // The package under every name a wrong path could take: only the right one may be read.
    for (const std::string& name : {std::string("deck_extra"), std::string("packages\\deck_extra"),
                                    std::string("shared\\deck_extra"), std::string("packages\\shared\\deck_extra")})
        loader_->files[name] = extraBytes;
    world_->SetWorldFolder("packages");
    MessageCapture messages;
    ASSERT_EQ(Load(file, "packages\\"), kWorldLoadRunning);
    EXPECT_NE(world_->FindNodeByHash(HashName("Deck"), nullptr, nullptr, 0), nullptr);
    std::vector<std::string> extras;
    for (const std::string& asked : loader_->asked)
        if (asked.find("zvtm") == std::string::npos && asked.find("refm") == std::string::npos)
            extras.push_back(asked);
    if (c.asked == nullptr) {
        EXPECT_TRUE(extras.empty()) << extras.front();
        EXPECT_EQ(messages.CountStartingWith("CQMode_World::RequestListedPackages: listed package \"packages\\" +
                                             kLongListedName + "\" has a name longer than 127"),
                  1);
        EXPECT_EQ(world_->listedPackages[0], nullptr);
        return;
    }
    ASSERT_EQ(extras.size(), 1u);
    EXPECT_EQ(extras[0], c.asked);
    ASSERT_NE(world_->listedPackages[0], nullptr);
    EXPECT_EQ(world_->listedPackages[0]->state, kPackageLoaded);
    EXPECT_EQ(messages.CountStartingWith("CQMode_World::RequestListedPackages"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderListedPackages,
    ::testing::Values(FolderListedCase{"BareName", "deck_extra", "packages\\deck_extra"},
                      FolderListedCase{"OwnFolder", "shared\\deck_extra", "shared\\deck_extra"},
                      FolderListedCase{"TooLongWithTheFolder", nullptr, nullptr}),
    [](const ::testing::TestParamInfo<FolderListedCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace resource_tests
