// The debug information display and the screen fade service on the Global world from our
// writer: the state reporter system finds the screen's nodes, runs the full-screen fade for
// each request (on time the test advances) and announces its end once per burst, covers the
// screen while the platform overlay is open, adds the six build lines and keeps the running
// time; the reporter's lines stack under each other, measured in a real font.

#include "framework_world_session.h"

#include "display/text/font.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/property_types.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/node_queries.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/modes/build_info.h"
#include "framework/modes/framework_modes.h"
#include "framework/modes/mode_systems.h"
#include "framework/modes/state_reporter.h"
#include "framework/modes/state_reporter_system.h"
#include "framework/registration/framework_registration.h"
#include "maths/dispatcher.h"
#include "platform/app/platform_startup.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/overlay_calls_recorder.h"
#include "support/package_writer.h"
#include "support/test_ticks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using korvex::framework::mode::Global;
using korvex::framework::overlays::CStateReporter;
using test_support::FrameworkWorldRecord;
using test_support::g_testTicks;
using test_support::TestTicks;

// Overlays and the fade as the world's nodes carry them (kinds 23 and 24).
class TestOverlay : public CQBehaviour {
public:
    explicit TestOverlay(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindOverlay) {}
};

class TestFade : public CQBehaviour {
public:
    static constexpr uint8_t kKindOverlaySet = 24;
    explicit TestFade(CQWorldNode* node) : CQBehaviour(node, kKindOverlaySet) {}
};

constexpr uint64_t kTicksPerSecond = 1000;

std::string Narrow(const uint16_t* text)
{
    std::string out;
    for (const uint16_t* p = text; p != nullptr && *p != 0; ++p)
        out.push_back(char(*p));
    return out;
}

class ScreenTest : public FrameworkWorldsTest {
protected:
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        savedProject_ = GetFrameworkProjectValues();
        GetFrameworkProjectValues().flags = 0;
        HashBehaviourKindTable();
        RegisterBehaviourClass<TestOverlay>("korvex::overlay::BehaviourStringOverlay", 0);
        RegisterBehaviourClass<TestOverlay>("korvex::overlay::BehaviourOverlay", 0);
        RegisterBehaviourClass<TestFade>("korvex::overlay::BehaviourOverlaySet", 1);
        RegisterBehaviourClass<CStateReporter>(CStateReporter::kClassName, 0);
        RegisterModeRows(FrameworkModeRows(), "ScreenTest");
        ResetBuildInfo();
        g_testTicks = 0;
        bSetTickSource(&TestTicks, kTicksPerSecond);
    }
    void TearDown() override
    {
        if (done_ != nullptr)
            RemoveFrameworkEventListener(EventSourceFades, done_.get());
        done_.reset();
        FrameworkWorldsTest::TearDown();
        bSetTickSource(nullptr, 0);
        ResetBuildInfo();
        GetFrameworkProjectValues() = savedProject_;
    }

    // The Global mode on the world, ready, with a listener counting ScreenFadeDoneMessage.
    StateReporterSystem* Start(const FrameworkWorldRecord& world)
    {
        AddWorlds({world});
        global_ = new Global();
        Push(global_);
        EXPECT_TRUE(RunUntil([&] { return global_->IsReady(); })) << "load state " << global_->LoadState();
        done_ = std::make_unique<CMessageDispatcher>(1, nullptr, 0);
        done_->AddHandler(ScreenFadeDoneMessage::TypeId(), &ScreenTest::OnDone, this);
        AddFrameworkEventListener(EventSourceFades, done_.get(), 0);
        return dynamic_cast<StateReporterSystem*>(GetFrameworkSystem(kSystemStateReporter));
    }

    static void OnDone(const Delegate*, void* context)
    {
        auto* self = static_cast<ScreenTest*>(context);
        self->doneFrames_.push_back(self->frame_);
    }

    // The fades advance by the seconds, then one frame runs.
    void Step(float seconds)
    {
        overlays_.Tick(seconds);
        g_testTicks += uint64_t(seconds * float(kTicksPerSecond));
        ++frame_;
        Frame();
    }

    static void RequestFade(int32_t direction, float duration, int32_t selector)
    {
        SendFrameworkEvent(EventSourceFades, ScreenFadeRequestMessage(direction, duration, selector));
    }

    std::string LastFadeCall() const
    {
        for (size_t i = overlays_.log.size(); i-- > 0;)
            if (overlays_.log[i].find("Fade") != std::string::npos)
                return overlays_.log[i];
        return "";
    }

    CQWorldNode* Node(const char* name) const
    {
        return global_ != nullptr && global_->MainSector() != nullptr
                   ? global_->MainSector()->FindNodeByHash(HashName(name))
                   : nullptr;
    }

    test_support::OwnBehaviourTable behaviours_{64};
    test_support::RecordingOverlayCalls overlays_;
    Global* global_ = nullptr;
    std::unique_ptr<CMessageDispatcher> done_;
    std::vector<int> doneFrames_;
    int frame_ = 0;
    FrameworkProjectValues savedProject_{};
};

TEST_F(ScreenTest, FindsTheScreenNodesItsFadesAndTheReporter)
{
    StateReporterSystem* screen = Start(test_support::GlobalWorldWithScreen());
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(Node("FullFade"), nullptr);
    EXPECT_EQ(screen->Fade(), Node("FullFade")->GetBehaviourAt(0));
    EXPECT_EQ(screen->FadeNode(), Node("FullFade"));
    EXPECT_EQ(screen->OverlayFade(), Node("OverlayFade")->GetBehaviourAt(0));
    ASSERT_NE(screen->Reporter(), nullptr);
    EXPECT_TRUE(screen->Reporter()->IsEnabled());
    EXPECT_EQ(screen->Reporter()->TemplateNode(), Node("LineTemplate"));
    EXPECT_EQ(screen->Reporter()->Background(), Node("Background")->GetBehaviourAt(0));
    EXPECT_NE(screen->Listener(), nullptr);
}

TEST_F(ScreenTest, AFadeRunsForItsDurationAndItsEndIsAnnouncedOnce)
{
    StateReporterSystem* screen = Start(test_support::GlobalWorldWithScreen());
    ASSERT_NE(screen, nullptr);
    RequestFade(kScreenFadeCover, 0.5f, 0);
    EXPECT_TRUE(screen->IsFading());
    EXPECT_EQ(LastFadeCall(), "BeginFade 1 0.50 1.00 keep");
    for (int i = 0; i < 4; ++i)
        Step(0.1f);
    EXPECT_TRUE(doneFrames_.empty()) << "0.4 s of a 0.5 s fade";
    Step(0.1f);
    EXPECT_EQ(doneFrames_, std::vector<int>{5});
    for (int i = 0; i < 5; ++i)
        Step(0.1f);
    EXPECT_EQ(doneFrames_, std::vector<int>{5}) << "one message per fade";
    EXPECT_FALSE(screen->IsFading());
}

TEST_F(ScreenTest, TwoRequestsInOneFrameGiveOneDoneAfterTheSecondEnds)
{
    StateReporterSystem* screen = Start(test_support::GlobalWorldWithScreen());
    ASSERT_NE(screen, nullptr);
    RequestFade(kScreenFadeCover, 0.5f, 0);
    RequestFade(kScreenFadeReveal, 1.0f, 0);
    for (int i = 0; i < 8; ++i)
        Step(0.25f);
    EXPECT_EQ(doneFrames_, std::vector<int>{4}) << "the second fade restarted the first and ran 1 s";
    EXPECT_EQ(LastFadeCall(), "BeginFade 0 1.00 1.00 keep");
}

struct LayerCase {
    const char* name;
    int32_t selector;
    int32_t fadeLayer;      // designer value, or -1 for the default
    int32_t fadeLayerHigh;  // designer value, or -1 for the default
    int8_t expected;
};

void PrintTo(const LayerCase& c, std::ostream* os)
{
    *os << c.name;
}

class FadeLayers : public ScreenTest, public ::testing::WithParamInterface<LayerCase> {};

TEST_P(FadeLayers, TheRequestPutsTheFadeNodeOnItsLayer)
{
    const LayerCase& c = GetParam();
    FrameworkWorldRecord world = test_support::GlobalWorldWithScreen();
    auto set = [&](uint32_t key, int32_t value) {
        if (value < 0)
            return;
        test_support::DesignerValue v;
        v.key = key;
        v.type = kPropUInt8;
        v.intValue = value;
        world.sectors[0].nodes[0].data.values.push_back(v);
    };
    set(kFadeLayerKey, c.fadeLayer);
    set(kFadeLayerHighKey, c.fadeLayerHigh);
    StateReporterSystem* screen = Start(world);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(Node("FullFade"), nullptr);
    ASSERT_NE(Node("FullFade")->RenderItem(), nullptr);
    RequestFade(kScreenFadeCover, 0.5f, c.selector);
    EXPECT_EQ(Node("FullFade")->RenderItem()->layers[2], c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FadeLayers,
                         ::testing::Values(LayerCase{"OrdinaryDefault", 0, -1, -1, 79},
                                           LayerCase{"HighDefault", 1, -1, -1, 96},
                                           LayerCase{"OtherSelectorIsOrdinary", 2, -1, -1, 79},
                                           LayerCase{"NegativeSelectorIsOrdinary", -1, -1, -1, 79},
                                           LayerCase{"DesignerOrdinary", 0, 40, 90, 40},
                                           LayerCase{"DesignerHigh", 1, 40, 90, 90}),
                         test_support::CaseNameFrom(&LayerCase::name));

struct MissingFadeCase {
    const char* name;
    bool screenNode;
    const char* fadeNodeName;  // what m_FullScreenFade names
};

void PrintTo(const MissingFadeCase& c, std::ostream* os)
{
    *os << c.name;
}

class MissingFade : public ScreenTest, public ::testing::WithParamInterface<MissingFadeCase> {};

// Nothing can run the fade: the request is still answered, once, at the next update.
TEST_P(MissingFade, RequestIsAnsweredAtTheNextUpdateOnce)
{
    const MissingFadeCase& c = GetParam();
    FrameworkWorldRecord world = c.screenNode ? test_support::GlobalWorldWithScreen() : test_support::GlobalWorld();
    if (c.screenNode)
        world.sectors[0].nodes[0].data.values[0] = test_support::NodeValueNamed(kFullScreenFadeKey, c.fadeNodeName);
    test_support::MessageCapture messages;
    StateReporterSystem* screen = Start(world);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(messages.CountStartingWith("StateReporterSystem::Initialise:"), 1);
    RequestFade(kScreenFadeCover, 0.5f, 1);
    EXPECT_TRUE(doneFrames_.empty());
    Step(0.0f);
    EXPECT_EQ(doneFrames_, std::vector<int>{1});
    Step(0.5f);
    Step(0.5f);
    EXPECT_EQ(doneFrames_, std::vector<int>{1});
    for (const std::string& line : overlays_.log)
        EXPECT_EQ(line.find("BeginFade"), std::string::npos) << "no fade was begun";
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingFade,
                         ::testing::Values(MissingFadeCase{"NoScreenRenderNode", false, ""},
                                           MissingFadeCase{"FadeNamesNoNode", true, "Nowhere"},
                                           MissingFadeCase{"FadeNodeWithoutAFade", true, "LineTemplate"}),
                         test_support::CaseNameFrom(&MissingFadeCase::name));

TEST_F(ScreenTest, PlatformOverlayCoversWhenOpenedAndRevealsWhenClosedWithoutADoneMessage)
{
    StateReporterSystem* screen = Start(test_support::GlobalWorldWithScreen());
    ASSERT_NE(screen, nullptr);
    const size_t before = overlays_.log.size();
    SendFrameworkEvent(EventSourceOnline, PlatformOverlayMessage(kPlatformOverlayOpened));
    SendFrameworkEvent(EventSourceOnline, PlatformOverlayMessage(2));
    SendFrameworkEvent(EventSourceOnline, PlatformOverlayMessage(-1));
    for (int i = 0; i < 4; ++i)
        Step(0.25f);
    SendFrameworkEvent(EventSourceOnline, PlatformOverlayMessage(kPlatformOverlayClosed));
    for (int i = 0; i < 4; ++i)
        Step(0.25f);
    std::vector<std::string> fades;
    for (size_t i = before; i < overlays_.log.size(); ++i)
        if (overlays_.log[i].find("Fade") != std::string::npos)
            fades.push_back(overlays_.log[i]);
    EXPECT_EQ(fades, (std::vector<std::string>{"StartFade 1 1", "StartFade 0 1"}));
    EXPECT_TRUE(overlays_.fades.count(screen->OverlayFade()) == 1);
    EXPECT_TRUE(doneFrames_.empty());
}

TEST_F(ScreenTest, WithoutAnOverlayFadePlatformOverlayMessagesAreIgnored)
{
    StateReporterSystem* screen = Start(test_support::GlobalWorldWithScreen(false));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->OverlayFade(), nullptr);
    SendFrameworkEvent(EventSourceOnline, PlatformOverlayMessage(kPlatformOverlayOpened));
    for (const std::string& line : overlays_.log)
        EXPECT_EQ(line.find("StartFade"), std::string::npos);
}

std::string ProductText(size_t offset)
{
    const auto* settings = static_cast<const char*>(bGetProjectSettings());
    return settings != nullptr ? std::string(settings + offset, strnlen(settings + offset, 32)) : std::string();
}

// Screen worlds changed at random from fixed seeds (nodes missing, references to other or
// unknown nodes, any layers) and bursts of requests with any values: every burst is answered
// exactly once and the service is idle again afterwards.
class ScreenFuzz : public ScreenTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ScreenFuzz, EveryBurstIsAnsweredOnce)
{
    std::mt19937 random(GetParam());
    auto chance = [&](int percent) { return int(random() % 100) < percent; };
    FrameworkWorldRecord world = test_support::GlobalWorldWithScreen(chance(50), chance(70));
    std::vector<test_support::FrameworkNodeRecord>& nodes = world.sectors[0].nodes;
    const char* names[] = {"FullFade", "OverlayFade", "LineTemplate", "Background", "ScreenRender", "Nowhere", ""};
    std::vector<test_support::DesignerValue>& values = nodes[0].data.values;
    for (test_support::DesignerValue& value : values)
        if (chance(30))
            value = test_support::NodeValueNamed(value.key, names[random() % std::size(names)]);
    for (uint32_t key : {kFadeLayerKey, kFadeLayerHighKey}) {
        if (chance(50)) {
            test_support::DesignerValue layer;
            layer.key = key;
            layer.type = kPropUInt8;
            layer.intValue = int32_t(random() % 256);
            values.push_back(layer);
        }
    }
    if (!nodes[0].children.empty() && chance(30))
        nodes[0].children[0].data.values.clear();
    for (size_t i = nodes.size(); i-- > 1;)
        if (chance(20))
            nodes.erase(nodes.begin() + std::ptrdiff_t(i));
    StateReporterSystem* screen = Start(world);
    ASSERT_NE(screen, nullptr);

    for (int burst = 0; burst < 6; ++burst) {
        const size_t before = doneFrames_.size();
        const int requests = 1 + int(random() % 3);
        for (int r = 0; r < requests; ++r)
            RequestFade(int32_t(random() % 4) - 1, float(random() % 100) / 100.0f, int32_t(random() % 4) - 1);
        if (chance(30))
            SendFrameworkEvent(EventSourceOnline, PlatformOverlayMessage(int32_t(random() % 4) - 1));
        for (int frame = 0; frame < 6; ++frame)
            Step(0.25f);
        EXPECT_EQ(doneFrames_.size(), before + 1) << "burst " << burst;
        EXPECT_FALSE(screen->IsFading());
    }
    if (screen->Reporter() != nullptr && screen->Reporter()->IsEnabled()) {
        EXPECT_EQ(Narrow(screen->Reporter()->Report()->GetText(screen->RunningTimeLine())).rfind("Running Time ", 0),
                  0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ScreenFuzz, ::testing::Range(1u, 13u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Seed" + std::to_string(info.param);
                         });

struct EditionCase {
    const char* name;
    uint16_t flags;
    const char* edition;
};

void PrintTo(const EditionCase& c, std::ostream* os)
{
    *os << c.name;
}

class BuildLines : public ScreenTest, public ::testing::WithParamInterface<EditionCase> {};

TEST_P(BuildLines, SixLinesOfWhichOnlyTheFirstTwoShow)
{
    GetFrameworkProjectValues().flags = GetParam().flags;
    SetBuildInfo(nullptr, 1, 2, "Oct  9 2012", "10:11:12", nullptr, kBuildDateStyleMonthDay, nullptr);
    StateReporterSystem* screen = Start(test_support::GlobalWorldWithScreen());
    ASSERT_NE(screen, nullptr);
    CStateReporter* reporter = screen->Reporter();
    ASSERT_NE(reporter, nullptr);
    const std::vector<std::string> expected = {
        ProductText(kProjectProductOffset) + " Build 1009.02.0001",
        "Last built on Oct  9 2012 at 10:11:12",
        "Title ID " + ProductText(kProjectApplicationIdOffset),
        "Korvex v164.1.0",
        std::string("Master (") + GetParam().edition + ")",
        "Running Time 0:00.00",
    };
    ASSERT_EQ(reporter->Report()->Count(), 6);
    for (int32_t line = 1; line <= 6; ++line) {
        EXPECT_EQ(Narrow(reporter->Report()->GetText(line)), expected[size_t(line - 1)]) << "line " << line;
        EXPECT_EQ(reporter->Report()->IsVisible(line), line <= 2 ? 1u : 0u) << "line " << line;
    }
    EXPECT_EQ(screen->EditionLine(), 5);
    EXPECT_EQ(screen->RunningTimeLine(), 6);
    EXPECT_STREQ(screen->BuildConfiguration(), "Master");

    // Each line has its own copy of the template in the template's sector.
    ASSERT_EQ(reporter->LineNodes().Count(), 6u);
    CQWorldNode* lineTemplate = Node("LineTemplate");
    for (uint32_t i = 0; i < 6; ++i) {
        CQBehaviour* overlay = reporter->LineNodes()[i];
        ASSERT_NE(overlay, nullptr);
        EXPECT_NE(overlay->node, lineTemplate);
        EXPECT_EQ(overlay->node->Sector(), lineTemplate->Sector());
        EXPECT_EQ(overlay->kind, kBehaviourKindOverlay);
    }
    // The first update lays them out: the shown lines get their texts, the others alpha 0.
    Step(0.0f);
    for (uint32_t i = 0; i < 6; ++i) {
        const auto& state = overlays_.overlays[reporter->LineNodes()[i]];
        EXPECT_EQ(state.alpha, i < 2 ? 127 : 0) << "line " << i + 1;
        EXPECT_EQ(state.text, i < 2 ? expected[i] : "") << "line " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BuildLines,
                         ::testing::Values(EditionCase{"Retail", 0, "Retail"},
                                           EditionCase{"Arcade", kProjectFlagArcadeEdition, "Arcade"},
                                           EditionCase{"OtherFlagsAreRetail", 0x2fe, "Retail"}),
                         test_support::CaseNameFrom(&EditionCase::name));

TEST_F(ScreenTest, ASystemThatGoesLeavesNeitherSourceListening)
{
    StateReporterSystem* screen = Start(test_support::GlobalWorldWithScreen());
    ASSERT_NE(screen, nullptr);
    const uint32_t fadeListeners = GetFrameworkEventSource(EventSourceFades)->GetListenerCount();
    const uint32_t overlayListeners = GetFrameworkEventSource(EventSourceOnline)->GetListenerCount();
    DeleteHeldSystem(kSystemStateReporter);
    EXPECT_EQ(GetFrameworkEventSource(EventSourceFades)->GetListenerCount(), fadeListeners - 1);
    EXPECT_EQ(GetFrameworkEventSource(EventSourceOnline)->GetListenerCount(), overlayListeners - 1);
    RequestFade(kScreenFadeCover, 0.5f, 0);
    Step(1.0f);
    EXPECT_TRUE(doneFrames_.empty());
}

TEST_F(ScreenTest, PercentSignsInTheBuildTextsAreShownAsTheyAre)
{
    static const char date[] = "%s%n%d%%9 2012";
    static const char time[] = "%s:%n";
    SetBuildInfo(nullptr, 1, 2, date, time, nullptr, kBuildDateStyleMonthDay, nullptr);
    StateReporterSystem* screen = Start(test_support::GlobalWorldWithScreen());
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->Reporter(), nullptr);
    EXPECT_EQ(Narrow(screen->Reporter()->Report()->GetText(2)), "Last built on %s%n%d%%9 2012 at %s:%n");
}

TEST_F(ScreenTest, RunningTimeFollowsTheFlowsStopwatchWithoutALayout)
{
    StateReporterSystem* screen = Start(test_support::GlobalWorldWithScreen());
    ASSERT_NE(screen, nullptr);
    CStateReporter* reporter = screen->Reporter();
    ASSERT_NE(reporter, nullptr);
    Step(0.0f);
    const uint32_t layouts = reporter->LayoutCount();
    EXPECT_GE(layouts, 1u);
    // 1 hour, 2 minutes and 5.4 seconds.
    g_testTicks += 3725400;
    Step(0.0f);
    EXPECT_EQ(Narrow(reporter->Report()->GetText(screen->RunningTimeLine())), "Running Time 1:02.05");
    EXPECT_EQ(reporter->LayoutCount(), layouts) << "a hidden line's change runs no layout";
    EXPECT_FALSE(reporter->IsDirty());
}

TEST_F(ScreenTest, WithoutAReporterNoLinesAndTheFadeStillWorks)
{
    StateReporterSystem* screen = Start(test_support::GlobalWorldWithScreen(true, false));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->Reporter(), nullptr);
    EXPECT_EQ(screen->RunningTimeLine(), 0);
    RequestFade(kScreenFadeCover, 0.25f, 0);
    Step(0.25f);
    EXPECT_EQ(doneFrames_, std::vector<int>{1});
}

struct TimeCase {
    const char* name;
    float seconds;
    const char* expected;
};

void PrintTo(const TimeCase& c, std::ostream* os)
{
    *os << c.name;
}

class RunningTimeText : public ::testing::TestWithParam<TimeCase> {};

TEST_P(RunningTimeText, HoursMinutesAndWholeSeconds)
{
    char out[64];
    FormatRunningTime(out, sizeof out, GetParam().seconds);
    EXPECT_STREQ(out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunningTimeText,
                         ::testing::Values(TimeCase{"Start", 0.0f, "Running Time 0:00.00"},
                                           TimeCase{"OneHourTwoMinutesFive", 3725.4f, "Running Time 1:02.05"},
                                           TimeCase{"JustUnderAMinute", 59.99f, "Running Time 0:00.59"},
                                           TimeCase{"TenHours", 36000.0f, "Running Time 10:00.00"},
                                           TimeCase{"NegativeIsZero", -5.0f, "Running Time 0:00.00"}),
                         test_support::CaseNameFrom(&TimeCase::name));

// A reporter of the test's own (on no node) bound to the world's template and background.
class ReporterLines : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        Start(test_support::GlobalWorldWithScreen(true, false));
        ASSERT_NE(Node("LineTemplate"), nullptr);
        background_ = Node("Background")->GetBehaviourAt(0);
        reporter_.Bind(Node("LineTemplate"), background_);
    }

    CStateReporter reporter_{nullptr};
    CQBehaviour* background_ = nullptr;
};

TEST_F(ReporterLines, ShownLinesStackDownwardsAndTheBackgroundFitsThem)
{
    ASSERT_EQ(reporter_.AddLine(1, 11, "first"), 1);
    ASSERT_EQ(reporter_.AddLine(2, 11, "%s", "hidden"), 2);
    ASSERT_EQ(reporter_.AddLine(4, 11, "four%s", "th"), 3);
    ASSERT_EQ(reporter_.LineNodes().Count(), 3u);
    EXPECT_TRUE(reporter_.IsDirty());
    OverlayMetrics first;
    first.width = 50.0f;
    first.height = 5.0f;
    first.scaleY = 2.0f;  // 10 high
    OverlayMetrics hidden;
    hidden.width = 500.0f;
    hidden.height = 500.0f;
    OverlayMetrics third;
    third.width = 60.0f;
    third.height = 20.0f;
    OverlayMetrics panel;
    panel.width = 40.0f;
    panel.height = 10.0f;
    overlays_.metrics[reporter_.LineNodes()[0]] = first;
    overlays_.metrics[reporter_.LineNodes()[1]] = hidden;
    overlays_.metrics[reporter_.LineNodes()[2]] = third;
    overlays_.metrics[background_] = panel;

    reporter_.Update();
    EXPECT_FALSE(reporter_.IsDirty());
    const auto& one = overlays_.overlays[reporter_.LineNodes()[0]];
    const auto& two = overlays_.overlays[reporter_.LineNodes()[1]];
    const auto& three = overlays_.overlays[reporter_.LineNodes()[2]];
    EXPECT_EQ(one.text, "first");
    EXPECT_FLOAT_EQ(one.y, 0.0f);
    EXPECT_EQ(one.alpha, 127);
    EXPECT_EQ(two.alpha, 0);
    EXPECT_FALSE(two.placed) << "a hidden line takes no space";
    EXPECT_EQ(two.text, "");
    EXPECT_EQ(three.text, "fourth");
    EXPECT_FLOAT_EQ(three.y, -11.0f) << "below the first line's 10 x 1.1";
    EXPECT_EQ(three.alpha, 127);
    // Widths with two average characters: 50 + 50/5*2 = 70 and 60 + 60/6*2 = 80.
    EXPECT_FLOAT_EQ(overlays_.overlays[background_].scaleX, 80.0f / 40.0f);
    EXPECT_FLOAT_EQ(overlays_.overlays[background_].scaleY, 33.0f / 10.0f);
}

TEST_F(ReporterLines, SetLineOnAHiddenLineChangesItsTextButNotTheLayout)
{
    const int32_t shown = reporter_.AddLine(1, 11, "shown");
    const int32_t hidden = reporter_.AddLine(3, 11, "hidden");
    reporter_.Update();
    const uint32_t layouts = reporter_.LayoutCount();
    EXPECT_EQ(reporter_.SetLine(hidden, "changed %d", 7), 0u);
    EXPECT_EQ(Narrow(reporter_.Report()->GetText(hidden)), "changed 7");
    EXPECT_FALSE(reporter_.IsDirty());
    reporter_.Update();
    EXPECT_EQ(reporter_.LayoutCount(), layouts);
    EXPECT_EQ(reporter_.SetLine(shown, "again"), 1u);
    EXPECT_TRUE(reporter_.IsDirty());
    reporter_.Update();
    EXPECT_EQ(reporter_.LayoutCount(), layouts + 1);
    EXPECT_EQ(overlays_.overlays[reporter_.LineNodes()[0]].text, "again");
}

TEST_F(ReporterLines, KindZeroAndADisabledReporterAddNothing)
{
    EXPECT_EQ(reporter_.AddLine(0, 11, "none"), 0);
    EXPECT_EQ(reporter_.LineNodes().Count(), 0u);
    CStateReporter disabled{nullptr};
    EXPECT_EQ(disabled.AddLine(1, 11, "line"), 0) << "not loaded yet";
    disabled.LayoutLines();
    EXPECT_EQ(disabled.LayoutCount(), 0u) << "nothing before the loaded notification";
    disabled.Bind(nullptr, background_);
    EXPECT_FALSE(disabled.IsEnabled());
    EXPECT_EQ(disabled.AddLine(1, 11, "line"), 0);
    EXPECT_EQ(disabled.SetLine(1, "line"), 0u);
    ASSERT_NE(disabled.Report(), nullptr);
    EXPECT_EQ(disabled.Report()->Count(), 0);
}

TEST_F(ReporterLines, LongFormattedTextsAreCutNeverOverrun)
{
    const std::string longText(3000, 'x');
    const int32_t line = reporter_.AddLine(1, 11, "%s%s", longText.c_str(), "%d%s");
    ASSERT_EQ(line, 1);
    EXPECT_EQ(Narrow(reporter_.Report()->GetText(line)), std::string(127, 'x'));
    EXPECT_EQ(reporter_.SetLine(line, "%s", longText.c_str()), 1u);
    EXPECT_EQ(Narrow(reporter_.Report()->GetText(line)), std::string(127, 'x'));
}

// A real font measures the text: glyphs 10 wide side by side, lines 12 high.
class FontBuffers {
public:
    explicit FontBuffers(int characters)
    {
        test_support::EnsureMemorySystem();
        bdDestroyFontBuffers();
        bdSetFontBufferSize(characters);
        bdCreateFontBuffers();
    }
    ~FontBuffers()
    {
        bdDestroyFontBuffers();
        bdSetFontBufferSize(kDefaultFontBufferSize);
    }
};

TEST_F(ReporterLines, ShownLinesAreMeasuredInTheirFont)
{
    FontBuffers buffers(256);
    test_support::StoredFont stored;
    stored.type = kFontTypeSearched;
    stored.lineHeight = 12.0f;
    for (uint16_t c = 'a'; c <= 'z'; ++c)
        stored.searched.push_back({c, uint16_t(10 * (c - 'a')), 0, 10, 8});
    test_support::Bytes bytes = test_support::FontRecord(stored);
    int registerFlag = 1;
    auto* font = reinterpret_cast<bdFont*>(bdFixupFontResource(nullptr, "", HashName("reporter test font"),
                                                               &registerFlag, bytes.data(), uint32_t(bytes.size())));
    ASSERT_NE(font, nullptr);

    reporter_.AddLine(1, 11, "abcd");
    reporter_.AddLine(1, 11, "ab");
    OverlayMetrics metrics;
    metrics.font = font;
    metrics.scaleX = 0.5f;
    metrics.scaleY = 2.0f;
    overlays_.metrics[reporter_.LineNodes()[0]] = metrics;
    overlays_.metrics[reporter_.LineNodes()[1]] = metrics;
    OverlayMetrics panel;
    panel.width = 10.0f;
    panel.height = 4.0f;
    overlays_.metrics[background_] = panel;
    reporter_.LayoutLines();
    bdReleaseFontResource(&font->header);

    // "abcd": 40 x 12, scaled 20 x 24, with two average characters 20 + 20/4*2 = 30; "ab" is
    // narrower.
    EXPECT_FLOAT_EQ(overlays_.overlays[reporter_.LineNodes()[1]].y, -24.0f * 1.1f);
    EXPECT_FLOAT_EQ(overlays_.overlays[background_].scaleX, 30.0f / 10.0f);
    EXPECT_FLOAT_EQ(overlays_.overlays[background_].scaleY, (24.0f * 1.1f + 24.0f * 1.1f) / 4.0f);
}

} // namespace
} // namespace resource_tests
