// The controller system and its set on a loaded Global world: controller behaviours on named
// nodes, the controller properties naming them, universal controller nodes below it. The pad
// pairs bound to the main and universal behaviours, map changes, pad status and extension
// devices, the vibration messages, the pad monitor it makes, and designer data mutated at random.

#include "framework/input/controller_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <random>

#include "../modes/framework_world_session.h"
#include "engine/behaviours/control_behaviours.h"
#include "engine/core/controller.h"
#include "engine/core/node_reference.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/property_types.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_settings.h"
#include "framework/input/controllers.h"
#include "framework/input/pad_monitor.h"
#include "framework/modes/framework_modes.h"
#include "framework/registration/framework_registration.h"
#include "maths/dispatcher.h"
#include "platform/input/input_devices.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/message_capture.h"

namespace {

using korvex::framework::controller::CController;
using korvex::framework::mode::Global;
using test_support::DesignerValue;
using test_support::FrameworkNodeRecord;

constexpr uint32_t kMainKey = 0x42132087;
constexpr uint32_t kSchemeKeys[4] = {0x03c702ec, 0x0e842435, 0x0a453982, 0x14026987};
constexpr uint32_t kUniversalKindKey = 0x4c6f08b9;
constexpr int32_t kEveryPad = 0xe0000;

// A node with a controller behaviour that keeps one engine controller per pad.
FrameworkNodeRecord ControllerNode(const std::string& name)
{
    FrameworkNodeRecord node;
    node.name = name;
    node.kind = "controller";
    node.className = CQBehaviourController::kClassName;
    node.behaviourData = [](test_support::DesignerDataWriter& data) {
        data.Int(kEveryPad);
        data.Int(1);  // a controller per pad
        data.Int(0);  // no channels
        for (int stick = 0; stick < CQController::kStickCount; ++stick) {
            data.Int(0);
            data.Int(0);
            data.Float(0.0f);
        }
    };
    return node;
}

FrameworkNodeRecord UniversalNode(const std::string& name, int32_t kind, bool behaviour,
                                  const std::string& className = "Framework_UniversalController")
{
    FrameworkNodeRecord node = behaviour ? ControllerNode(name) : FrameworkNodeRecord{};
    node.name = name;
    node.data.className = className;
    if (className == "Framework_UniversalController")
        node.data.values.push_back(DesignerValue{kUniversalKindKey, kPropEnum, kind});
    return node;
}

// The properties node naming the main node and up to four scheme nodes ("" leaves the
// class's default, which names nothing in these worlds).
FrameworkNodeRecord PropertiesNode(const std::string& main, const std::vector<std::string>& schemes,
                                   std::vector<FrameworkNodeRecord> children)
{
    FrameworkNodeRecord node;
    node.name = "Controllers";
    node.data.className = "Framework_Controller_Properties";
    if (!main.empty())
        node.data.values.push_back(test_support::NodeValueNamed(kMainKey, main));
    for (size_t k = 0; k < schemes.size() && k < 4; ++k)
        if (!schemes[k].empty())
            node.data.values.push_back(test_support::NodeValueNamed(kSchemeKeys[k], schemes[k]));
    node.children = std::move(children);
    return node;
}

std::vector<FrameworkNodeRecord> StandardNodes()
{
    return {ControllerNode("Main"), ControllerNode("Scheme0"), ControllerNode("Scheme1"),
            PropertiesNode("Main", {"Scheme0", "Scheme1"},
                           {UniversalNode("Universal0", 0, true), UniversalNode("Bare", 5, false),
                            UniversalNode("Universal1", 3, true), UniversalNode("Other", 0, true, "Framework_User_Properties")})};
}

// Counts ControllerKindChangedMessage on EventSourcePads.
class KindChanges {
public:
    KindChanges() : listener_(2, nullptr, 0)
    {
        listener_.AddHandler(ControllerKindChangedMessage::TypeId(), &On, this);
        AddFrameworkEventListener(EventSourcePads, &listener_, 0);
    }
    ~KindChanges() { RemoveFrameworkEventListener(EventSourcePads, &listener_); }
    std::vector<int32_t> pads;

private:
    static void On(const Delegate* m, void* c)
    {
        static_cast<KindChanges*>(c)->pads.push_back(static_cast<const ControllerKindChangedMessage*>(m)->pad);
    }
    CMessageDispatcher listener_;
};

class ControllerSystemTest : public resource_tests::FrameworkWorldsTest {
protected:
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        HashBehaviourKindTable();
        RegisterModeRows(FrameworkModeRows(), "ControllerSystemTest");
        RegisterBehaviourClass<CQBehaviourController>(CQBehaviourController::kClassName, 0);
        RegisterRefCountedRows(ControllerAndCursorRows(0), "ControllerSystemTest");
        savedSwitches_ = GetFrameworkDebugSettings()->switches;
        biResetPad(-1);
    }
    void TearDown() override
    {
        delete system_;
        system_ = nullptr;
        GetFrameworkDebugSettings()->switches = savedSwitches_;
        biResetPad(-1);
        FrameworkWorldsTest::TearDown();
    }

    // Loads a Global world holding the nodes, then makes the system and initialises it from
    // the properties node (when there is one).
    bool Load(std::vector<FrameworkNodeRecord> nodes)
    {
        test_support::FrameworkWorldRecord world = test_support::GlobalWorld();
        for (FrameworkNodeRecord& node : nodes)
            world.sectors[0].nodes.push_back(std::move(node));
        AddWorlds({world});
        test_support::MessageCapture messages;
        global_ = new Global();
        Push(global_);
        if (!RunUntil([&] { return global_->IsReady(); })) {
            ADD_FAILURE() << "load state " << global_->LoadState() << ": "
                          << ::testing::PrintToString(messages.Messages());
            return false;
        }
        system_ = new ControllerSystem();
        system_->Initialise(Node("Controllers"));
        return true;
    }

    CQWorldNode* Node(const char* name) const
    {
        return global_->MainSector() != nullptr ? global_->MainSector()->FindNodeByHash(HashName(name)) : nullptr;
    }
    CQController* EngineOf(const char* node, int pad) const
    {
        CQWorldNode* n = Node(node);
        auto* behaviour = n != nullptr ? static_cast<CQBehaviourController*>(n->GetBehaviour(kBehaviourKindController))
                                       : nullptr;
        return behaviour != nullptr ? behaviour->controllers[pad] : nullptr;
    }
    CController* A(int pad) const
    {
        CController* a = nullptr;
        system_->GetControllerPair(pad, &a, nullptr);
        return a;
    }
    CController* B(int pad) const
    {
        CController* b = nullptr;
        system_->GetControllerPair(pad, nullptr, &b);
        return b;
    }

    // A class table of this test's own, so the controller class registered here stays here.
    test_support::OwnBehaviourTable behaviours_{16};
    resource_tests::ScopedPlainSystems systems_;
    Global* global_ = nullptr;
    ControllerSystem* system_ = nullptr;
    uint16_t savedSwitches_ = 0;
};

TEST_F(ControllerSystemTest, EveryPadsPairReadsTheMainBehaviourAndTheFirstScheme)
{
    ASSERT_TRUE(Load(StandardNodes()));
    ASSERT_NE(EngineOf("Main", 3), nullptr) << "the behaviour keeps a controller per pad";
    for (int pad = 0; pad < 4; ++pad) {
        SCOPED_TRACE(::testing::Message() << "pad " << pad);
        ASSERT_NE(A(pad), nullptr);
        ASSERT_NE(B(pad), nullptr);
        EXPECT_NE(A(pad), B(pad));
        EXPECT_EQ(A(pad)->NameHash(), HashName("CControllerUser"));
        EXPECT_EQ(A(pad)->pad, pad);
        EXPECT_EQ(B(pad)->pad, pad);
        EXPECT_EQ(A(pad)->engineController, EngineOf("Main", pad));
        EXPECT_EQ(B(pad)->engineController, EngineOf("Scheme0", pad));
        EXPECT_EQ(A(pad)->mapRow, 0);
        EXPECT_EQ(B(pad)->mapRow, 0);
    }
    for (int pad : {-1, 4, 100}) {
        EXPECT_EQ(A(pad), nullptr) << pad;
        EXPECT_EQ(B(pad), nullptr) << pad;
    }
    EXPECT_EQ(system_->Set()->UniversalBehaviourCount(), 2u);
}

TEST_F(ControllerSystemTest, OnePadDrivesEveryUserUnderTheDebugSwitch)
{
    GetFrameworkDebugSettings()->switches |= kDebugSwitchControlAllUsersFromOnePad;
    ASSERT_TRUE(Load(StandardNodes()));
    SendFrameworkEvent(EventSourcePads, SetControllerMapMessage(2, 1));
    for (int pad = 0; pad < 4; ++pad) {
        SCOPED_TRACE(::testing::Message() << "pad " << pad);
        EXPECT_EQ(A(pad)->engineController, EngineOf("Main", 0));
        EXPECT_EQ(B(pad)->engineController, EngineOf(pad == 2 ? "Scheme1" : "Scheme0", 0));
    }
}

// SetControllerMapMessage on EventSourcePads: controller B of the pad switches to the row's
// scheme; pad -1, pads and rows outside the tables and empty rows change nothing.
struct MapCase {
    const char* name;
    int32_t pad;
    int32_t row;
    const char* scheme;  // controller B's scheme afterwards for the pad (null: unchanged)
};

void PrintTo(const MapCase& c, std::ostream* os)
{
    *os << c.name;
}

class ControllerMaps : public ControllerSystemTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(ControllerMaps, SetControllerMapSwitchesControllerB)
{
    const MapCase& c = GetParam();
    // Scheme reference 2 names nothing and reference 3 "Scheme1": row 2 is empty, row 3 there.
    std::vector<FrameworkNodeRecord> nodes = StandardNodes();
    nodes[3] = PropertiesNode("Main", {"Scheme0", "Scheme1", "Nowhere", "Scheme1"}, {});
    ASSERT_TRUE(Load(nodes));
    ASSERT_EQ(system_->Set()->UniversalBehaviourCount(), 4u);
    EXPECT_EQ(system_->Set()->UniversalBehaviour(2), nullptr);

    std::array<CQController*, 4> before{};
    for (int pad = 0; pad < 4; ++pad)
        before[pad] = B(pad)->engineController;
    SendFrameworkEvent(EventSourcePads, SetControllerMapMessage(c.pad, c.row));
    for (int pad = 0; pad < 4; ++pad) {
        SCOPED_TRACE(::testing::Message() << "pad " << pad);
        if (pad == c.pad && c.scheme != nullptr) {
            EXPECT_EQ(B(pad)->engineController, EngineOf(c.scheme, pad));
            EXPECT_EQ(B(pad)->mapRow, c.row);
        } else {
            EXPECT_EQ(B(pad)->engineController, before[pad]);
            EXPECT_EQ(B(pad)->mapRow, 0);
        }
        EXPECT_EQ(A(pad)->engineController, EngineOf("Main", pad));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ControllerMaps,
                         ::testing::Values(MapCase{"RowOne", 1, 1, "Scheme1"}, MapCase{"RowThreeAfterAGap", 3, 3, "Scheme1"},
                                           MapCase{"RowZeroAgain", 0, 0, "Scheme0"}, MapCase{"EmptyRow", 2, 2, nullptr},
                                           MapCase{"RowPastTheTable", 1, 4, nullptr},
                                           MapCase{"NegativeRow", 1, -3, nullptr}, MapCase{"NoPad", -1, 1, nullptr},
                                           MapCase{"PadPastFour", 4, 1, nullptr}),
                         test_support::CaseNameFrom(&MapCase::name));

// A player's assignment routes a pad's controllers to its slot on the system's dispatcher; the
// index of no controller and one past the pads change nothing.
TEST_F(ControllerSystemTest, ControllerAssignmentRoutesAPadToAPlayerSlot)
{
    ASSERT_TRUE(Load(StandardNodes()));
    ControllerSet* set = system_->Set();
    for (int pad = 0; pad < 4; ++pad)
        EXPECT_EQ(set->AssignedSlot(pad), -1) << "pad " << pad;
    const ControllerAssignMessage toSlot2(1, 2);
    system_->Dispatcher()->Post(&toSlot2);
    const ControllerAssignMessage none(CController::kNoPad, 3);
    system_->Dispatcher()->Post(&none);
    const ControllerAssignMessage pastThePads(4, 1);
    system_->Dispatcher()->Post(&pastThePads);
    const ControllerAssignMessage toSlot0(3, 0);
    system_->Dispatcher()->Post(&toSlot0);
    const int32_t expected[4] = {-1, 2, -1, 0};
    for (int pad = 0; pad < 4; ++pad)
        EXPECT_EQ(set->AssignedSlot(pad), expected[pad]) << "pad " << pad;
    EXPECT_EQ(set->AssignedSlot(-1), -1);
}

TEST_F(ControllerSystemTest, UniversalControllersComeFromChildrenWithDataAndABehaviour)
{
    ASSERT_TRUE(Load(StandardNodes()));
    const ControllerSet* set = system_->Set();
    ASSERT_EQ(set->UniversalControllerCount(), 2u) << "the bare node and the other class are left out";
    const ControllerSet::Universal& first = set->UniversalController(0);
    const ControllerSet::Universal& second = set->UniversalController(1);
    EXPECT_EQ(first.kind, 0);
    EXPECT_EQ(second.kind, 3);
    ASSERT_NE(first.controller, nullptr);
    ASSERT_NE(second.controller, nullptr);
    EXPECT_EQ(first.controller->deviceKind, 28) << "a record naming no kind";
    EXPECT_EQ(second.controller->deviceKind, 1);
    EXPECT_EQ(first.controller->engineController, EngineOf("Universal0", 0));
    EXPECT_EQ(second.controller->engineController, EngineOf("Universal1", 0));
    EXPECT_EQ(first.controller->pad, -1);
    EXPECT_EQ(first.controller->mapRow, 0);
}

// Pad status on EventSourcePads: both controllers connect or disconnect; a special kind is taken
// by both and announced once for controller A's change.
TEST_F(ControllerSystemTest, PadStatusConnectsAndAnnouncesKindChangesOnce)
{
    ASSERT_TRUE(Load(StandardNodes()));
    KindChanges changes;
    struct Step {
        int32_t state;
        bool connected;
        int32_t kind;
        size_t announced;
    } steps[] = {{1, true, 1, 0}, {0, false, 1, 0}, {18, true, 18, 1}, {18, true, 18, 1}, {1, true, 18, 1},
                 {0, false, 18, 1}, {26, true, 26, 2}};
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << "state " << s.state);
        SendFrameworkEvent(EventSourcePads, PadStatusMessage(2, s.state));
        for (CController* c : {A(2), B(2)}) {
            EXPECT_EQ(c->IsConnected(), s.connected);
            EXPECT_EQ(c->deviceKind, s.kind);
        }
        EXPECT_EQ(changes.pads.size(), s.announced);
        EXPECT_FALSE(A(1)->IsConnected()) << "other pads are untouched";
    }
    EXPECT_EQ(changes.pads, (std::vector<int32_t>{2, 2}));
    SendFrameworkEvent(EventSourcePads, PadStatusMessage(7, 18));
    SendFrameworkEvent(EventSourcePads, PadStatusMessage(-1, 18));
    EXPECT_EQ(changes.pads.size(), 2u) << "pads outside 0-3 are ignored";
}

TEST_F(ControllerSystemTest, ExtensionDevicesConnectTheUniversalControllersOfTheirKind)
{
    ASSERT_TRUE(Load(StandardNodes()));
    const ControllerSet* set = system_->Set();
    ASSERT_EQ(set->UniversalControllerCount(), 2u);
    CController* kind28 = set->UniversalController(0).controller;
    CController* kind1 = set->UniversalController(1).controller;
    SendFrameworkEvent(EventSourcePads, ExtensionDeviceMessage(28, 1));
    EXPECT_TRUE(kind28->IsConnected());
    EXPECT_FALSE(kind1->IsConnected());
    SendFrameworkEvent(EventSourcePads, ExtensionDeviceMessage(1, 1));
    EXPECT_TRUE(kind1->IsConnected());
    SendFrameworkEvent(EventSourcePads, ExtensionDeviceMessage(28, 0));
    EXPECT_FALSE(kind28->IsConnected());
    EXPECT_TRUE(kind1->IsConnected());
    EXPECT_FALSE(A(0)->IsConnected()) << "pad controllers are not extension devices";
}

TEST_F(ControllerSystemTest, RumbleMessagesPauseResumeAndStopThePads)
{
    ASSERT_TRUE(Load(StandardNodes()));
    // The pause count, read by raising and lowering it again.
    const auto pauses = [] {
        const int count = biPauseVibration();
        biResumeVibration();
        return count - 1;
    };
    const int start = pauses();
    SendFrameworkEvent(EventSourceSuspend, RumblePauseMessage(1));
    EXPECT_EQ(pauses(), start + 1);
    SendFrameworkEvent(EventSourceSuspend, RumblePauseMessage(0));
    EXPECT_EQ(pauses(), start);

    for (int slot = 1; slot < 4; ++slot)
        ASSERT_EQ(biAddVibration(slot, -1, 5, 100, 50, 20, 100, 0), 1);
    SendFrameworkEvent(EventSourceSuspend, RumbleStopMessage());
    for (int pad = 0; pad < 4; ++pad)
        EXPECT_EQ(biGetVibrationCount(pad), 0) << pad;
}

// The set lets go of every controller it made, universal ones included; an owner holding a
// reference keeps its controller.
TEST_F(ControllerSystemTest, DestroyingTheSystemReleasesPadAndUniversalControllers)
{
    ASSERT_TRUE(Load(StandardNodes()));
    CController* pad = A(1);
    CController* universal = system_->Set()->UniversalController(1).controller;
    pad->AddRef();
    universal->AddRef();
    ASSERT_EQ(pad->RefCount(), 2);
    ASSERT_EQ(universal->RefCount(), 2);
    delete system_;
    system_ = nullptr;
    EXPECT_EQ(pad->RefCount(), 1);
    EXPECT_EQ(universal->RefCount(), 1);
    pad->Release();
    universal->Release();
    SendFrameworkEvent(EventSourcePads, PadStatusMessage(1, 18));  // nobody listens now
}

// What the designer data lacks leaves the controllers unbound, never anything else.
struct MissingCase {
    const char* name;
    std::vector<FrameworkNodeRecord> nodes;
    bool mainBound;
    bool schemeBound;
};

void PrintTo(const MissingCase& c, std::ostream* os)
{
    *os << c.name;
}

class ControllerMissingData : public ControllerSystemTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(ControllerMissingData, QueriesAnswerNoInput)
{
    const MissingCase& c = GetParam();
    ASSERT_TRUE(Load(c.nodes));
    for (int pad = 0; pad < 4; ++pad) {
        ASSERT_NE(A(pad), nullptr);
        EXPECT_EQ(A(pad)->engineController != nullptr, c.mainBound);
        EXPECT_EQ(B(pad)->engineController != nullptr, c.schemeBound);
        if (!c.mainBound) {
            EXPECT_FALSE(A(pad)->IsChannelActive(0, 1));
            EXPECT_TRUE(A(pad)->IsChannelSteady(0, 1));
        }
    }
    SendFrameworkEvent(EventSourcePads, SetControllerMapMessage(1, 0));
    SendFrameworkEvent(EventSourcePads, SetControllerMapMessage(1, 1));
    EXPECT_EQ(B(1)->engineController != nullptr, c.schemeBound);
}

FrameworkNodeRecord NamedPlain(const std::string& name, const std::string& className)
{
    FrameworkNodeRecord node;
    node.name = name;
    node.data.className = className;
    return node;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControllerMissingData,
    ::testing::Values(
        MissingCase{"NoPropertiesNode", {ControllerNode("Main")}, false, false},
        MissingCase{"PropertiesOfAnotherClass", {ControllerNode("Main"), NamedPlain("Controllers", "Framework_HCI_Properties")},
                    false, false},
        MissingCase{"DefaultsNameNothing", {ControllerNode("Main"), NamedPlain("Controllers", "Framework_Controller_Properties")},
                    false, false},
        MissingCase{"MainWithoutBehaviour",
                    {NamedPlain("Main", "Framework_User_Properties"), ControllerNode("Scheme0"),
                     PropertiesNode("Main", {"Scheme0"}, {})},
                    false, true},
        MissingCase{"SchemesMissing", {ControllerNode("Main"), PropertiesNode("Main", {"Gone", "Away"}, {})}, true, false}),
    test_support::CaseNameFrom(&MissingCase::name));

// The pad monitor: made by Initialise (once) with a watcher from the system's maker, polled by
// Update, ended with the system. Counted through the pad-kind reader it polls and the watcher's
// end.
int g_padKindReads = 0;
int CountPadKindReads(int)
{
    ++g_padKindReads;
    return 0;
}

int g_watchersEnded = 0;

class EndCountingWatcher : public PadWatcher {
public:
    ~EndCountingWatcher() override { ++g_watchersEnded; }
    void Update() override {}
    void OnPadStates(const int32_t*, const int32_t*, uint32_t) override {}
    int WantsEveryPoll() override { return 0; }
};

PadWatcher* MakeEndCountingWatcher()
{
    return NewInFrameworkHeap<EndCountingWatcher>(kFrameworkAllocUsers);
}

TEST_F(ControllerSystemTest, ThePadMonitorIsMadeOnceByInitialisePolledByUpdateAndEndedWithTheSystem)
{
    g_padKindReads = 0;
    g_watchersEnded = 0;
    const PadKindReader previousReader = SetPadKindReader(&CountPadKindReads);
    auto* system = new ControllerSystem(&MakeEndCountingWatcher);
    EXPECT_EQ(system->Monitor(), nullptr);
    system->Update();
    EXPECT_EQ(g_padKindReads, 0) << "no monitor before Initialise";
    system->Initialise(nullptr);
    PadMonitor* monitor = system->Monitor();
    ASSERT_NE(monitor, nullptr);
    EXPECT_NE(dynamic_cast<EndCountingWatcher*>(monitor->Watcher()), nullptr);
    system->Initialise(nullptr);
    EXPECT_EQ(system->Monitor(), monitor) << "a second initialisation keeps the monitor";
    system->Update();
    system->Update();
    EXPECT_EQ(g_padKindReads, 2 * PadMonitor::kPads);
    delete system;
    EXPECT_EQ(g_watchersEnded, 1);
    SetPadKindReader(previousReader);
}

TEST_F(ControllerSystemTest, WithoutAWatcherMakerThePadMonitorHasNoWatcher)
{
    ASSERT_TRUE(Load(StandardNodes()));
    ASSERT_NE(system_->Monitor(), nullptr);
    EXPECT_EQ(system_->Monitor()->Watcher(), nullptr);
    system_->Update();
}

// Designer data mutated at random (fixed seeds): references to nodes with and without
// behaviours or to nothing, mixed classes below the properties, then random map, status and
// device messages. Every controller stays bound to one of the world's engine controllers or to
// none, and every map row names a row of the table.
class ControllerFuzz : public ControllerSystemTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ControllerFuzz, MutatedDataGivesDefinedBindings)
{
    std::mt19937 random(GetParam());
    const std::vector<std::string> names = {"", "Main", "Scheme0", "Scheme1", "Plain", "Universal0", "Nowhere"};
    const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    std::vector<std::string> schemes;
    for (int k = 0; k < 4; ++k)
        schemes.push_back(pick(names));
    std::vector<FrameworkNodeRecord> children;
    const std::vector<std::string> classes = {"Framework_UniversalController", "Framework_Cursor_SelectionRegion",
                                              "Framework_User_Properties"};
    for (int i = 0, n = int(random() % 6); i < n; ++i)
        children.push_back(UniversalNode("Child" + std::to_string(i), int32_t(random() % 4), random() % 2 == 0,
                                         pick(classes)));
    ASSERT_TRUE(Load({ControllerNode("Main"), ControllerNode("Scheme0"), ControllerNode("Scheme1"),
                      NamedPlain("Plain", "Framework_User_Properties"),
                      PropertiesNode(pick(names), schemes, children)}));

    std::vector<CQController*> engines = {nullptr};
    for (const char* node : {"Main", "Scheme0", "Scheme1"})
        for (int pad = 0; pad < 4; ++pad)
            engines.push_back(EngineOf(node, pad));
    for (int i = 0; i < 8; ++i)
        engines.push_back(EngineOf(("Child" + std::to_string(i)).c_str(), 0));
    const auto known = [&](CQController* c) { return std::find(engines.begin(), engines.end(), c) != engines.end(); };

    for (int step = 0; step < 200; ++step) {
        const int32_t pad = int32_t(random() % 9) - 2;
        const int32_t value = int32_t(random() % 40) - 5;
        switch (random() % 3) {
        case 0: SendFrameworkEvent(EventSourcePads, SetControllerMapMessage(pad, value)); break;
        case 1: SendFrameworkEvent(EventSourcePads, PadStatusMessage(pad, value)); break;
        default: SendFrameworkEvent(EventSourcePads, ExtensionDeviceMessage(value, int32_t(random() % 2))); break;
        }
    }
    const ControllerSet* set = system_->Set();
    for (int pad = 0; pad < 4; ++pad) {
        EXPECT_TRUE(known(A(pad)->engineController));
        EXPECT_TRUE(known(B(pad)->engineController));
        EXPECT_TRUE(B(pad)->mapRow == 0 || B(pad)->mapRow < set->UniversalBehaviourCount());
        for (int channel = -1; channel < 3; ++channel)
            (void)B(pad)->GetChannelAnalogue(channel, 1);
    }
    for (uint32_t i = 0; i < set->UniversalControllerCount(); ++i) {
        EXPECT_TRUE(known(set->UniversalController(i).controller->engineController));
        EXPECT_EQ(set->UniversalController(i).controller->pad, -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ControllerFuzz, ::testing::Values(1u, 7u, 42u, 1234u, 99991u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Seed" + std::to_string(info.param);
                         });

} // namespace
