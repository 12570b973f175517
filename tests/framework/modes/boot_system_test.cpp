// The boot on the real mode stack, from the push of the BootLoad mode to the front end: the
// framework's worlds from our writer load into the framework's modes, the builder steps
// through the stack with its messages, the boot screens play and are asked to end, the first
// transition is asked for and, once it covers the screen, the BootLoad mode goes. Debug
// switches from the command line shorten the boot or skip the front end.

#include "framework_world_session.h"

#include "change_message_recorder.h"
#include "engine/behaviours/control_behaviours.h"
#include "engine/core/controller.h"
#include "engine/core/mode_stack.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/property_types.h"
#include "engine/world/behaviour.h"
#include "engine/world/sector.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_settings.h"
#include "framework/modes/boot_load_state.h"
#include "framework/modes/boot_system.h"
#include "framework/modes/flow_system.h"
#include "framework/modes/framework_modes.h"
#include "framework/modes/mode_stack_builder.h"
#include "framework/modes/mode_systems.h"
#include "framework/registration/framework_registration.h"
#include "framework/transitions/transition_system.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/message_capture.h"
#include "support/transition_worlds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using framework_tests::ChangeMessageRecorder;
using framework_tests::JoinWhenFlowIsMade;
using test_support::FrameworkWorldRecord;
using korvex::framework::mode::BootLoad;
using Lines = std::vector<std::string>;

constexpr int kBootFrames = 400;

// The builder's lines from the Global mode's first activation to the end of the build.
const Lines kBuilderLines = {"Step 4 1", "List 4 2", "Step 4 2", "Step 4 3", "List 4 4", "Step 4 4",
                             "List 4 5", "Step 4 5", "List 4 6", "Step 4 6", "Finished 4"};

// A boot screen that plays for a number of frames once begun, unless told to wait for the
// end request; every call goes to one shared log.
Lines& ScreenLog()
{
    static Lines log;
    return log;
}

class TestBootScreen : public BootLoadState {
public:
    explicit TestBootScreen(CQWorldNode* node) : BootLoadState(node) {}
    void Setup(FrameworkSectorList* sectors) override
    {
        ScreenLog().push_back(Name() + ":Setup" + (sectors != nullptr ? "" : " none"));
    }
    void OnPackageEvent(int, void* package) override
    {
        ++packageEvents;
        withPackage += package != nullptr ? 1 : 0;
    }
    void Update() override
    {
        ++played;
        if ((stateFlags & kStateWaitForEnd) != 0 ? (stateFlags & kStateEndRequested) != 0 : played >= kPlayFrames)
            active = 0;
    }
    void OnBegin() override
    {
        active = 1;
        ScreenLog().push_back(Name() + ":Begin" + ((stateFlags & kStateWaitForEnd) != 0 ? " wait" : ""));
    }
    void OnEndRequested() override { ScreenLog().push_back(Name() + ":EndRequested"); }

    std::string Name() const { return node != nullptr ? std::to_string(node->NameHash() & 0xff) : "?"; }

    static constexpr int kPlayFrames = 3;
    int played = 0;
    int packageEvents = 0;
    int withPackage = 0;
};

class BootTest : public FrameworkWorldsTest {
protected:
    explicit BootTest(std::vector<std::string> settings = {}) : FrameworkWorldsTest(std::move(settings)) {}

    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        savedDebug_ = *GetFrameworkDebugSettings();
        *GetFrameworkDebugSettings() = FrameworkDebugSettings{};
        savedProject_ = GetFrameworkProjectValues();
        HashBehaviourKindTable();
        RegisterBehaviourClass<TestBootScreen>("CQBehaviourRefPoint", 0);
        test_support::RegisterTestTransitionKind();
        RegisterModeRows(FrameworkModeRows(), "BootTest");
        ScreenLog().clear();
    }
    void TearDown() override
    {
        FrameworkWorldsTest::TearDown();
        *GetFrameworkDebugSettings() = savedDebug_;
        GetFrameworkProjectValues() = savedProject_;
        ScreenLog().clear();
    }

    // Frames until the test holds, the recorder stamped with each frame's number.
    bool Run(const std::function<bool()>& test, int frames = kBootFrames)
    {
        for (int frame = 0; frame < frames; ++frame) {
            if (test())
                return true;
            ++recorder_.frame;
            Frame();
        }
        return test();
    }

    BootSystem* Boot() const { return dynamic_cast<BootSystem*>(GetFrameworkSystem(kSystemBoot)); }

    ChangeMessageRecorder recorder_;
    JoinWhenFlowIsMade join_{&recorder_, nullptr};
    test_support::OwnBehaviourTable behaviours_{64};
    FrameworkDebugSettings savedDebug_{};
    FrameworkProjectValues savedProject_{};
};

TEST_F(BootTest, BuildsTheStackStepByStepThenTheCoveringTransitionTakesBootLoadAway)
{
    FrameworkWorldRecord boot = test_support::BootLoadWorld();
    test_support::DesignerValue kind;
    kind.key = test_support::kBootTransitionKindKey;
    kind.type = kPropEnum;
    kind.intValue = 2;
    boot.sectors[0].data.values.push_back(kind);
    std::vector<FrameworkWorldRecord> worlds = test_support::StandardFrameworkWorlds();
    worlds[0] = boot;
    // A transition of that kind (and one of another kind) answers the boot's request.
    test_support::TransitionData kindTwo;
    kindTwo.type = 2;
    kindTwo.minimumDisplayTime = 0.0f;
    test_support::TransitionData kindThree = kindTwo;
    kindThree.type = 3;
    for (FrameworkWorldRecord& world : worlds)
        if (world.name == "w_Transition")
            world = test_support::TransitionWorldWith({test_support::TransitionNode("Two", kindTwo),
                                                       test_support::TransitionNode("Three", kindThree)});
    AddWorlds(worlds);
    Lines stackAtRequest;
    recorder_.onRequest = [&](const TransitionRequestMessage&) { stackAtRequest = StackNames(); };

    ASSERT_NE(StartBootLoadMode(), nullptr);
    ASSERT_TRUE(Run([&] { return BootLoad::Live() == nullptr; })) << ::testing::PrintToString(StackNames());

    EXPECT_EQ(recorder_.LinesOf(4), kBuilderLines);
    // The boot asks for the transition of its settings once the stack is built; that one
    // covers the screen and BootLoad goes.
    EXPECT_EQ(std::count(recorder_.lines.begin(), recorder_.lines.end(), "Request 2 0 0"), 1);
    ASSERT_NE(GetTransitionSystem(), nullptr);
    EXPECT_EQ(GetTransitionSystem()->Current(), GetTransitionSystem()->TransitionAt(0));
    EXPECT_EQ(stackAtRequest, (Lines{"FrontEnd", "BootLoad", "Transition", "Menu", "Global"}));
    EXPECT_EQ(StackNames(), (Lines{"FrontEnd", "Transition", "Menu", "Global"}));
}

TEST_F(BootTest, WithoutATransitionOfItsKindTheBootEndsAtOnceAndSaysSo)
{
    AddWorlds(test_support::StandardFrameworkWorlds());
    test_support::MessageCapture messages;
    ASSERT_NE(StartBootLoadMode(), nullptr);
    ASSERT_TRUE(Run([&] { return BootLoad::Live() == nullptr; })) << ::testing::PrintToString(StackNames());
    EXPECT_EQ(messages.CountStartingWith("BootSystem::Update: no transition"), 1);
    EXPECT_EQ(recorder_.FrameOf("Request 3 0 0"), -1) << "nobody would answer it";
    EXPECT_EQ(StackNames(), (Lines{"FrontEnd", "Transition", "Menu", "Global"}));
}

TEST_F(BootTest, AModeAListenerAddsAtStepFiveHoldsTheBuildUntilItIsActivated)
{
    AddWorlds(test_support::StandardFrameworkWorlds());
    FrameworkMode* extra = nullptr;
    int64_t activatedAt = -1;
    recorder_.onList = [&](const ModeListMessage& list) {
        if (list.target != kChangeTargetBoot || list.step != 5)
            return;
        extra = dynamic_cast<FrameworkMode*>(
            g_modeStack->PushMode(nullptr, korvex::framework::mode::GameLevel::kClassName, kModePushAbove, 0));
        list.list->PushBack(extra);
    };
    ASSERT_NE(StartBootLoadMode(), nullptr);
    ASSERT_TRUE(Run([&] {
        if (extra != nullptr && activatedAt < 0 && extra->IsActivated())
            activatedAt = recorder_.frame;
        return BootLoad::Live() == nullptr;
    }));
    ASSERT_NE(extra, nullptr);
    ASSERT_GE(activatedAt, 0);
    EXPECT_GT(recorder_.FrameOf("Step 4 5"), recorder_.FrameOf("List 4 5")) << "step 5 waited for the mode";
    EXPECT_GE(recorder_.FrameOf("Step 4 5"), activatedAt);
    EXPECT_EQ(recorder_.LinesOf(4), kBuilderLines);
}

TEST_F(BootTest, GlobalHoldsTheFirstStepUntilItsSystemsExist)
{
    AddWorlds(test_support::StandardFrameworkWorlds());
    ASSERT_NE(StartBootLoadMode(), nullptr);
    int framesWithGlobalOnly = 0;
    ASSERT_TRUE(Run([&] {
        // Nothing is pushed below the Global mode before its flow system is ready.
        const Lines names = StackNames();
        if (names == Lines{"BootLoad", "Global"})
            ++framesWithGlobalOnly;
        for (const std::string& name : names)
            if (name == "Menu")
                return true;
        return false;
    }));
    EXPECT_GT(framesWithGlobalOnly, 0) << ::testing::PrintToString(recorder_.lines);
    ASSERT_NE(GetFrameworkSystem(kSystemFlow), nullptr);
    EXPECT_EQ(GetFrameworkSystem(kSystemFlow)->IsReady(), 1);
    ASSERT_NE(recorder_.FrameOf("Step 4 1"), -1);
}

struct ScreenCase {
    const char* name;
    std::vector<bool> buildsStack;  // one boot-state node each, in order
    Lines log;                      // the screens' calls, in order
};

void PrintTo(const ScreenCase& c, std::ostream* os)
{
    *os << c.name;
}

// Screens are named by the low byte of their node's name hash.
std::string ScreenName(const std::string& node)
{
    return std::to_string(HashName(node.c_str()) & 0xff);
}

class BootScreens : public BootTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(BootScreens, PlayInOrderAndTheScreenPlayingWhenTheStackIsBuiltIsAskedToEnd)
{
    const ScreenCase& c = GetParam();
    FrameworkWorldRecord boot = test_support::BootLoadWorld();
    for (size_t i = 0; i < c.buildsStack.size(); ++i)
        boot.sectors[0].nodes.push_back(
            test_support::BootStateNode("Screen" + std::to_string(i), c.buildsStack[i], "refpoint"));
    std::vector<FrameworkWorldRecord> worlds = test_support::StandardFrameworkWorlds();
    worlds[0] = boot;
    AddWorlds(worlds);
    ASSERT_NE(StartBootLoadMode(), nullptr);
    ASSERT_TRUE(Run([&] { return BootLoad::Live() == nullptr; })) << ::testing::PrintToString(StackNames());

    Lines expected;
    for (const std::string& line : c.log) {
        const size_t colon = line.find(':');
        expected.push_back(ScreenName(line.substr(0, colon)) + line.substr(colon));
    }
    EXPECT_EQ(ScreenLog(), expected);
    EXPECT_EQ(StackNames(), (Lines{"FrontEnd", "Transition", "Menu", "Global"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BootScreens,
    ::testing::Values(
        // Two screens play on their own timing; the build starts after the last has played.
        ScreenCase{"NoneBuildsTheStack",
                   {false, false},
                   {"Screen0:Setup", "Screen1:Setup", "Screen0:Begin", "Screen1:Begin"}},
        // The first screen starts the build, waits for it and is asked to end when it is done;
        // the second begins while nothing builds any more.
        ScreenCase{"FirstBuildsTheStack",
                   {true, false},
                   {"Screen0:Setup", "Screen1:Setup", "Screen0:Begin wait", "Screen0:EndRequested",
                    "Screen1:Begin"}},
        // The second starts the build; the first played without waiting.
        ScreenCase{"SecondBuildsTheStack",
                   {false, true},
                   {"Screen0:Setup", "Screen1:Setup", "Screen0:Begin", "Screen1:Begin wait",
                    "Screen1:EndRequested"}}),
    test_support::CaseNameFrom(&ScreenCase::name));

TEST_F(BootTest, TheBootLoadModesPackageEventsReachEveryScreen)
{
    FrameworkWorldRecord boot = test_support::BootLoadWorld();
    boot.sectors[0].nodes.push_back(test_support::BootStateNode("Screen0", true, "refpoint"));
    boot.sectors[0].nodes.push_back(test_support::BootStateNode("Screen1", false, "refpoint"));
    std::vector<FrameworkWorldRecord> worlds = test_support::StandardFrameworkWorlds();
    worlds[0] = boot;
    AddWorlds(worlds);
    ASSERT_NE(StartBootLoadMode(), nullptr);
    ASSERT_TRUE(Run([&] { return Boot() != nullptr && Boot()->IsReady() == 1; }));
    ASSERT_EQ(Boot()->StateCount(), 2u);
    auto* first = static_cast<TestBootScreen*>(Boot()->State(0));
    auto* second = static_cast<TestBootScreen*>(Boot()->State(1));
    const int before = first->packageEvents;
    // The other framework worlds load while the screens play: each of their packages is an
    // event of the BootLoad mode, which every screen sees, with the package.
    ASSERT_TRUE(Run([&] { return korvex::framework::mode::Menu::Live() != nullptr &&
                                 korvex::framework::mode::Menu::Live()->IsActivated(); }));
    EXPECT_GT(first->packageEvents, before);
    EXPECT_EQ(first->packageEvents, second->packageEvents);
    EXPECT_EQ(first->withPackage, first->packageEvents);
}

TEST_F(BootTest, ABootStateNodeWithoutABootScreenIsSkippedWithAMessage)
{
    FrameworkWorldRecord boot = test_support::BootLoadWorld();
    boot.sectors[0].nodes.push_back(test_support::BootStateNode("Screen0", false, "refpoint"));
    boot.sectors[0].nodes.push_back(test_support::BootStateNode("Bare", false));
    boot.sectors[0].nodes.push_back(test_support::BootStateNode("Screen2", false, "refpoint"));
    std::vector<FrameworkWorldRecord> worlds = test_support::StandardFrameworkWorlds();
    worlds[0] = boot;
    AddWorlds(worlds);
    test_support::MessageCapture messages;
    ASSERT_NE(StartBootLoadMode(), nullptr);
    ASSERT_TRUE(Run([&] { return Boot() != nullptr && Boot()->IsReady() == 1; }));
    ASSERT_NE(Boot(), nullptr);
    EXPECT_EQ(Boot()->StateCount(), 2u);
    EXPECT_EQ(messages.CountStartingWith("BootSystem::Initialise:"), 1);
    ASSERT_TRUE(Run([&] { return BootLoad::Live() == nullptr; }));
    EXPECT_EQ(ScreenLog(), (Lines{ScreenName("Screen0") + ":Setup", ScreenName("Screen2") + ":Setup",
                                  ScreenName("Screen0") + ":Begin", ScreenName("Screen2") + ":Begin"}));
}

TEST_F(BootTest, ScreensGetTheSkipControllerTheSettingsName)
{
    RegisterBehaviourClass<CQBehaviourController>("CQBehaviourController", 0);
    FrameworkWorldRecord boot = test_support::BootLoadWorld();
    // The settings' controller reference names "controller" unless the designer changes it.
    test_support::FrameworkNodeRecord pad;
    pad.name = "controller";
    pad.kind = "controller";
    pad.behaviourData = [](test_support::DesignerDataWriter& data) {
        data.Int(0);  // pad
        data.Int(0);  // not every pad
        data.Int(0);  // no channels
        for (int stick = 0; stick < CQController::kStickCount; ++stick) {
            data.Int(0);
            data.Int(0);
            data.Float(0.0f);
        }
    };
    boot.sectors[0].nodes.push_back(pad);
    boot.sectors[0].nodes.push_back(test_support::BootStateNode("Screen0", true, "refpoint"));
    std::vector<FrameworkWorldRecord> worlds = test_support::StandardFrameworkWorlds();
    worlds[0] = boot;
    AddWorlds(worlds);
    test_support::MessageCapture messages;
    ASSERT_NE(StartBootLoadMode(), nullptr);
    ASSERT_TRUE(Run([&] { return Boot() != nullptr && Boot()->IsReady() == 1; }))
        << ::testing::PrintToString(messages.Messages());
    ASSERT_EQ(Boot()->StateCount(), 1u);
    BootLoad* mode = BootLoad::Live();
    ASSERT_NE(mode, nullptr);
    CQWorldNode* padNode = mode->MainSector()->FindNodeByHash(HashName("controller"));
    ASSERT_NE(padNode, nullptr);
    ASSERT_NE(padNode->GetBehaviour(kBehaviourKindController), nullptr);
    EXPECT_EQ(Boot()->State(0)->skipController, padNode->GetBehaviour(kBehaviourKindController));
    EXPECT_EQ(Boot()->State(0)->screenFade, nullptr) << "no overlay set is named";
    EXPECT_EQ(Boot()->TransitionKind(), 3) << "the class's default kind";
    EXPECT_EQ(Boot()->SecondSetting(), 2);
}

TEST_F(BootTest, AConfirmedQuitTakesEveryFrameworkModeDown)
{
    AddWorlds(test_support::StandardFrameworkWorlds());
    ASSERT_NE(StartBootLoadMode(), nullptr);
    ASSERT_TRUE(Run([&] { return BootLoad::Live() == nullptr; }));
    auto* flow = dynamic_cast<FrameworkFlowSystem*>(GetFrameworkSystem(kSystemFlow));
    ASSERT_NE(flow, nullptr);
    ASSERT_NE(flow->QuitHandler(), nullptr);
    ASSERT_NE(flow->QuitHandler()->Confirm(), nullptr) << "the shutdown mode is pushed";
    ASSERT_TRUE(Run([&] { return StackNames().empty(); }, 50)) << ::testing::PrintToString(StackNames());
    EXPECT_EQ(korvex::framework::mode::Global::Live(), nullptr);
    EXPECT_EQ(GetFrameworkEventSource(EventSourceSystems), nullptr) << "the sources went with the Global mode";
    EXPECT_EQ(GetFrameworkSystem(kSystemFlow), nullptr);
}

class SkipBootTest : public BootTest {
protected:
    SkipBootTest() : BootTest({"SkipBoot=1"}) {}
};

TEST_F(SkipBootTest, NoScreenIsCollectedAndTheBuildStartsAtOnce)
{
    FrameworkWorldRecord boot = test_support::BootLoadWorld();
    boot.sectors[0].nodes.push_back(test_support::BootStateNode("Screen0", false, "refpoint"));
    std::vector<FrameworkWorldRecord> worlds = test_support::StandardFrameworkWorlds();
    worlds[0] = boot;
    AddWorlds(worlds);
    ASSERT_NE(StartBootLoadMode(), nullptr);
    ASSERT_TRUE(Run([&] { return Boot() != nullptr && Boot()->IsReady() == 1; }));
    EXPECT_EQ(Boot()->StateCount(), 0u);
    ASSERT_NE(Boot()->Builder(), nullptr);
    EXPECT_EQ(Boot()->Builder()->State(), ModeStackBuilder::kBuilding);
    EXPECT_NE(GetFrameworkDebugSettings()->switches & kDebugSwitchSkipBoot, 0);
    ASSERT_TRUE(Run([&] { return BootLoad::Live() == nullptr; }));
    EXPECT_TRUE(ScreenLog().empty()) << ::testing::PrintToString(ScreenLog());
    EXPECT_EQ(StackNames(), (Lines{"FrontEnd", "Transition", "Menu", "Global"}));
}

struct SkipFrontEndCase {
    const char* name;
    bool separateGameLevel;
    Lines stack;  // bottom to top once the change is done
};

void PrintTo(const SkipFrontEndCase& c, std::ostream* os)
{
    *os << c.name;
}

class SkipFrontEnd : public BootTest, public ::testing::WithParamInterface<SkipFrontEndCase> {
protected:
    SkipFrontEnd() : BootTest({"SkipFrontEnd=1"}) {}
};

TEST_P(SkipFrontEnd, BootChangesToTheGameWithoutATransitionAndBootLoadStays)
{
    const SkipFrontEndCase& c = GetParam();
    std::vector<FrameworkWorldRecord> worlds = test_support::StandardFrameworkWorlds();
    bool found = false;
    for (test_support::FrameworkNodeRecord& node : worlds[0].sectors[0].nodes) {
        if (node.name != "ProjectSettings")
            continue;
        test_support::DesignerValue separate;
        separate.key = test_support::kProjectSeparateGameLevelKey;
        separate.type = kPropByteBool;
        separate.intValue = c.separateGameLevel ? 1 : 0;
        node.data.values.push_back(separate);
        found = true;
    }
    ASSERT_TRUE(found);
    AddWorlds(worlds);
    ASSERT_NE(StartBootLoadMode(), nullptr);
    ASSERT_TRUE(Run([&] { return recorder_.FrameOf("Finished 2") != -1; })) << ::testing::PrintToString(StackNames());
    // One more frame carries out the last queued actions.
    Frame();

    EXPECT_EQ(recorder_.LinesOf(4), kBuilderLines);
    EXPECT_EQ(recorder_.LinesOf(2), (Lines{"List 2 0", "Step 2 0", "List 2 2", "Step 2 2", "Step 2 3", "List 2 4",
                                           "Step 2 4", "List 2 6", "Step 2 6", "Finished 2"}));
    EXPECT_EQ(recorder_.FrameOf("Request 3 0 0"), -1) << "no transition was asked for";
    EXPECT_EQ(recorder_.FrameOf("Done"), -1);
    // Three removal phases of 15 frames each lie between the end of the build and the steps.
    EXPECT_GE(recorder_.FrameOf("Step 2 0") - recorder_.FrameOf("Finished 4"), 45);
    EXPECT_EQ(StackNames(), c.stack);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkipFrontEnd,
    ::testing::Values(SkipFrontEndCase{"GameOnly", false, {"BootLoad", "Game", "Transition", "Menu", "Global"}},
                      // Each goes directly below the Transition mode: the level ends above the
                      // game.
                      SkipFrontEndCase{"GameAndSeparateLevel",
                                       true,
                                       {"BootLoad", "Game", "GameLevel", "Transition", "Menu", "Global"}}),
    test_support::CaseNameFrom(&SkipFrontEndCase::name));

} // namespace
} // namespace resource_tests
