// Framework modes over real worlds: the two activation calls as the world loads (activated once
// its resource is there, ready once its sectors are), the settings sector, the sector list
// handed to systems, the listener walks around the world update, the push, pop and notify
// messages, package event 6, the live-instance pointers and the render pipeline's release.

#include "../modes/framework_world_session.h"

#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/world/sector.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_mode.h"
#include "framework/base/notification_state.h"
#include "framework/modes/framework_modes.h"
#include "framework/registration/framework_registration.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/message_capture.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using test_support::FrameworkSectorRecord;
using test_support::FrameworkWorldRecord;

struct ActivateCall {
    bool wait;
    bool answer;
    int32_t loadState;
    bool operator==(const ActivateCall& o) const
    {
        return wait == o.wait && answer == o.answer && loadState == o.loadState;
    }
};

void PrintTo(const ActivateCall& c, std::ostream* os)
{
    *os << "{wait " << c.wait << ", answer " << c.answer << ", state " << c.loadState << "}";
}

// What a probe saw; it outlives the mode, which the stack deletes when it takes it off.
struct ProbeLog {
    std::vector<ActivateCall> calls;
    int releases = 0;
};

class ProbeMode : public FrameworkModeInstance<ProbeMode> {
public:
    ProbeMode(const char* world, ProbeLog* log, uint8_t startFlags = 0)
        : FrameworkModeInstance<ProbeMode>(0, "ProbeMode"), log_(log)
    {
        if (world != nullptr)
            SetWorldName(world, GetFrameworkWorldPath(), 0);
        frameworkFlags = startFlags;
    }
    bool Activate(bool wait) override
    {
        const bool answer = FrameworkMode::Activate(wait);
        if (log_ != nullptr)
            log_->calls.push_back({wait, answer, LoadState()});
        return answer;
    }
    void ReleasePipeline() override
    {
        if (log_ != nullptr)
            ++log_->releases;
    }

private:
    ProbeLog* log_;
};

class OtherMode : public FrameworkModeInstance<OtherMode> {
public:
    OtherMode() : FrameworkModeInstance<OtherMode>(0, "OtherMode") {}
};

// ---------------------------------------------------------------------------------------------
// Activation per load state.

enum class WorldSetUp { Standard, Missing, BodyCut };

struct ActivationCase {
    const char* name;
    WorldSetUp setUp;
    uint8_t startFlags;
    int32_t finalState;
    std::vector<ActivateCall> calls;
    uint8_t finalFlags;
};

void PrintTo(const ActivationCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr uint8_t kActivated = FrameworkMode::kFlagActivated;
constexpr uint8_t kReady = FrameworkMode::kFlagReady;
constexpr uint8_t kNoWait = FrameworkMode::kFlagActivateWithoutWaiting;

const ActivationCase kActivationCases[] = {
    // Activated (and told to wait) when the resource has loaded and the file starts loading;
    // set up once the sectors are loaded and the world is ready.
    {"WorldLoads", WorldSetUp::Standard, 0, kWorldLoadRunning,
     {{true, false, kWorldLoadLoading}, {false, true, kWorldLoadReady}}, kActivated | kReady},
    // A game's mode that does not wait is set up on both calls.
    {"WithoutWaiting", WorldSetUp::Standard, kNoWait, kWorldLoadRunning,
     {{false, true, kWorldLoadLoading}, {false, true, kWorldLoadReady}}, kActivated | kReady | kNoWait},
    // A world whose packages are not there stops before it is activated.
    {"WorldMissing", WorldSetUp::Missing, 0, kWorldLoadStopped, {}, 0},
    // A world whose file breaks off was activated but is never made ready.
    {"FileBreaksOff", WorldSetUp::BodyCut, 0, kWorldLoadStopped, {{true, false, kWorldLoadLoading}}, kActivated},
};

class FrameworkModeActivation : public FrameworkWorldsTest, public ::testing::WithParamInterface<ActivationCase> {};

TEST_P(FrameworkModeActivation, FollowsTheWorldsLoadStates)
{
    const ActivationCase& c = GetParam();
    if (c.setUp != WorldSetUp::Missing)
        AddWorlds({test_support::GlobalWorld()});
    if (c.setUp == WorldSetUp::BodyCut) {
        // The world file keeps its header and loses the end of its body.
        FrameworkWorldRecord world = test_support::GlobalWorld();
        test_support::Bytes file = test_support::FrameworkWorldFile(world, true);
        file.resize(file.size() * 2 / 3);
        test_support::PackageWriter package;
        package.Add(test_support::WorldFileName("w_global"), "STRD", file);
        loader_->files[test_support::WorldPackageName(std::string(GetFrameworkWorldPath()) + "\\", "w_Global")] =
            package.Build();
    }
    ProbeLog log;
    auto* mode = new ProbeMode("w_Global", &log, c.startFlags);
    test_support::MessageCapture messages;
    Push(mode);
    ASSERT_TRUE(RunUntil([&] { return mode->LoadState() == c.finalState; })) << "state " << mode->LoadState();
    // A few frames more change nothing.
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(log.calls, c.calls);
    EXPECT_EQ(mode->frameworkFlags, c.finalFlags);
    EXPECT_EQ(mode->IsActivated(), (c.finalFlags & kActivated) != 0);
    EXPECT_EQ(mode->IsReady(), (c.finalFlags & kReady) != 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameworkModeActivation, ::testing::ValuesIn(kActivationCases),
                         test_support::CaseNameFrom(&ActivationCase::name));

TEST_F(FrameworkWorldsTest, NothingIsActivatedWhileTheWorldWaitsForItsPackages)
{
    AddWorlds({test_support::GlobalWorld()});
    loader_->deferred = true;
    ProbeLog log;
    auto* mode = new ProbeMode("w_Global", &log);
    Push(mode);
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_EQ(mode->LoadState(), kWorldLoadWaiting);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(mode->frameworkFlags, 0);
    loader_->deferred = false;
    loader_->ServeAll();
    ASSERT_TRUE(RunUntil([&] { return mode->IsReady(); }));
    EXPECT_EQ(log.calls, (std::vector<ActivateCall>{{true, false, kWorldLoadLoading}, {false, true, kWorldLoadReady}}));
}

TEST(FrameworkModeActivate, WaitingMarksActivatedOnlyAndALaterCallMakesReady)
{
    FrameworkMode mode;
    EXPECT_FALSE(mode.Activate(true));
    EXPECT_EQ(mode.frameworkFlags, kActivated);
    EXPECT_TRUE(mode.IsActivated());
    EXPECT_FALSE(mode.IsReady());
    EXPECT_TRUE(mode.Activate(false));
    EXPECT_EQ(mode.frameworkFlags, kActivated | kReady);
    EXPECT_TRUE(mode.CanTakeInput());
}

// ---------------------------------------------------------------------------------------------
// The settings sector.

struct SettingsCase {
    const char* name;
    std::vector<const char*> sectorClasses;  // "" for a sector without designer data
    int expected;
};

void PrintTo(const SettingsCase& c, std::ostream* os)
{
    *os << c.name;
}

const SettingsCase kSettingsCases[] = {
    {"MainSectorCarriesTheMode", {"Framework_FrontEnd_Mode", "Framework_Game_Mode"}, 0},
    {"BaseClassItself", {"Framework_Base_Mode"}, 0},
    {"MainWithoutDataSecondCarries", {"", "Framework_Game_Mode"}, 1},
    {"MainOfAnotherClassThirdCarries", {"Framework_ProjectSettings", "", "Framework_GameLevel_Mode"}, 2},
    {"FirstInListOrderWins", {"", "Framework_Menu_Mode", "Framework_Global_Mode"}, 1},
    {"NoneCarriesAModeAnswersMain", {"", "Framework_ProjectSettings", "Framework_BootState"}, 0},
    {"OnlySectorWithoutData", {""}, 0},
};

class FrameworkSettingsSector : public FrameworkWorldsTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(FrameworkSettingsSector, IsTheFirstModeSectorElseTheMain)
{
    const SettingsCase& c = GetParam();
    FrameworkWorldRecord world;
    world.name = "w_Menu";
    for (size_t i = 0; i < c.sectorClasses.size(); ++i) {
        FrameworkSectorRecord sector;
        sector.name = i == 0 ? "World" : "Sector" + std::to_string(i);
        sector.data.className = c.sectorClasses[i];
        world.sectors.push_back(sector);
    }
    AddWorlds({world});
    ProbeLog log;
    auto* mode = new ProbeMode("w_Menu", &log);
    Push(mode);
    ASSERT_TRUE(RunUntil([&] { return mode->IsReady(); }));
    ASSERT_EQ(mode->SectorCount(), c.sectorClasses.size());
    EXPECT_EQ(mode->MainSector(), mode->SectorAt(0));
    EXPECT_EQ(mode->FindSettingsSector(), mode->SectorAt(uint32_t(c.expected)));
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameworkSettingsSector, ::testing::ValuesIn(kSettingsCases),
                         test_support::CaseNameFrom(&SettingsCase::name));

TEST(FrameworkSettingsSectorAlone, NoneWithoutAMainSector)
{
    FrameworkMode mode;
    EXPECT_EQ(mode.MainSector(), nullptr);
    EXPECT_EQ(mode.FindSettingsSector(), nullptr);
    FrameworkSectorList list;
    list.count = 7;
    mode.CollectSectors(&list);
    EXPECT_EQ(list.count, 0u);
}

// ---------------------------------------------------------------------------------------------
// The sector list handed to systems.

class FrameworkSectorCollection : public FrameworkWorldsTest, public ::testing::WithParamInterface<int> {};

TEST_P(FrameworkSectorCollection, TakesTheFirstTwoHundredInListOrder)
{
    const int sectors = GetParam();
    auto* mode = new ProbeMode(nullptr, nullptr);
    mode->CreateCodeWorld(sectors);
    ASSERT_EQ(mode->SectorCount(), uint32_t(sectors));
    auto list = std::make_unique<FrameworkSectorList>();
    CQEntityClass* marker = reinterpret_cast<CQEntityClass*>(&list);
    list->settings = marker;
    mode->CollectSectors(list.get());
    const uint32_t expected = uint32_t(sectors < 200 ? sectors : 200);
    ASSERT_EQ(list->count, expected);
    for (uint32_t i = 0; i < expected; ++i) {
        const std::string name = i == 0 ? "World" : "CodeCreatedSector" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") +
                                                        std::to_string(i);
        ASSERT_STREQ(list->sectors[i]->sectorName, name.c_str()) << i;
    }
    EXPECT_EQ(list->settings, marker) << "the settings are the caller's";
    mode->Release();
}

INSTANTIATE_TEST_SUITE_P(Counts, FrameworkSectorCollection, ::testing::Values(0, 1, 199, 200, 201, 250),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Sectors" + std::to_string(info.param);
                         });

// ---------------------------------------------------------------------------------------------
// Listener walks.

struct WalkLog {
    std::vector<std::string> entries;
};

class LoggingListener : public FrameworkModeListener {
public:
    LoggingListener(const char* name, WalkLog* log) : name_(name), log_(log) {}
    void PreUpdate(FrameworkMode* mode) override { Note("pre", mode, onPre); }
    void PostUpdate(FrameworkMode* mode) override { Note("post", mode, onPost); }
    void SecondPostUpdate(FrameworkMode* mode) override { Note("second", mode, onSecond); }

    std::function<void(FrameworkMode*)> onPre, onPost, onSecond;

private:
    void Note(const char* hook, FrameworkMode* mode, const std::function<void(FrameworkMode*)>& then)
    {
        // The world's update advances the mode time by one frame between the walks.
        log_->entries.push_back(std::string(name_) + " " + hook + " " + std::to_string(int(mode->modeTimeSixtieths)));
        if (then)
            then(mode);
    }
    const char* name_;
    WalkLog* log_;
};

class FrameworkModeListeners : public FrameworkWorldsTest {
protected:
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        savedStep_ = g_frameStepSixtieths;
        g_frameStepSixtieths = 1.0f;
        mode_ = new ProbeMode(nullptr, nullptr);
        mode_->CreateCodeWorld(1);
    }
    void TearDown() override
    {
        mode_->Release();
        g_frameStepSixtieths = savedStep_;
        FrameworkWorldsTest::TearDown();
    }
    std::vector<std::string> FrameLog()
    {
        log_.entries.clear();
        mode_->Update();
        return log_.entries;
    }

    using Log = std::vector<std::string>;
    float savedStep_ = 1.0f;
    ProbeMode* mode_ = nullptr;
    WalkLog log_;
};

TEST_F(FrameworkModeListeners, EachWalkCallsEveryListenerInOrderAroundTheWorldUpdate)
{
    LoggingListener a("a", &log_);
    LoggingListener b("b", &log_);
    ASSERT_TRUE(mode_->AddListener(&a));
    ASSERT_TRUE(mode_->AddListener(&b));
    EXPECT_FALSE(mode_->AddListener(&a)) << "listed once";
    EXPECT_FALSE(mode_->AddListener(nullptr));
    EXPECT_EQ(FrameLog(), (Log{"a pre 0", "b pre 0", "a post 1", "b post 1", "a second 1", "b second 1"}));
    mode_->RemoveListener(&a);
    EXPECT_EQ(FrameLog(), (Log{"b pre 1", "b post 2", "b second 2"}));
    mode_->RemoveListener(&b);
}

struct AddedDuringCase {
    const char* name;
    int hook;  // 0 pre, 1 post, 2 second
    std::vector<std::string> firstFrame;
};

void PrintTo(const AddedDuringCase& c, std::ostream* os)
{
    *os << c.name;
}

const AddedDuringCase kAddedDuringCases[] = {
    {"DuringPreUpdate", 0, {"a pre 0", "b pre 0", "a post 1", "b post 1", "late post 1", "a second 1", "b second 1",
                            "late second 1"}},
    {"DuringPostUpdate", 1, {"a pre 0", "b pre 0", "a post 1", "b post 1", "a second 1", "b second 1", "late second 1"}},
    {"DuringSecondPostUpdate", 2, {"a pre 0", "b pre 0", "a post 1", "b post 1", "a second 1", "b second 1"}},
};

class FrameworkModeListenerAdded : public FrameworkModeListeners,
                                   public ::testing::WithParamInterface<AddedDuringCase> {};

TEST_P(FrameworkModeListenerAdded, IsCalledFromTheNextWalkOn)
{
    const AddedDuringCase& c = GetParam();
    LoggingListener a("a", &log_);
    LoggingListener b("b", &log_);
    LoggingListener late("late", &log_);
    // Added by the first listener's hook, ahead of the second listener's turn in that walk.
    auto add = [&](FrameworkMode* mode) { mode->AddListener(&late); };
    (c.hook == 0 ? a.onPre : c.hook == 1 ? a.onPost : a.onSecond) = add;
    mode_->AddListener(&a);
    mode_->AddListener(&b);
    EXPECT_EQ(FrameLog(), c.firstFrame);
    EXPECT_EQ(FrameLog(), (Log{"a pre 1", "b pre 1", "late pre 1", "a post 2", "b post 2", "late post 2", "a second 2",
                               "b second 2", "late second 2"}));
    mode_->RemoveListener(&a);
    mode_->RemoveListener(&b);
    mode_->RemoveListener(&late);
}

INSTANTIATE_TEST_SUITE_P(Hooks, FrameworkModeListenerAdded, ::testing::ValuesIn(kAddedDuringCases),
                         test_support::CaseNameFrom(&AddedDuringCase::name));

TEST_F(FrameworkModeListeners, ListenerTakenOffDuringAWalkIsNotCalledAgain)
{
    LoggingListener a("a", &log_);
    LoggingListener b("b", &log_);
    LoggingListener c("c", &log_);
    a.onPost = [&](FrameworkMode* mode) { mode->RemoveListener(&b); };
    // c takes itself off in its pre-update hook.
    c.onPre = [&](FrameworkMode* mode) { mode->RemoveListener(&c); };
    mode_->AddListener(&a);
    mode_->AddListener(&b);
    mode_->AddListener(&c);
    EXPECT_EQ(FrameLog(), (Log{"a pre 0", "b pre 0", "c pre 0", "a post 1", "a second 1"}));
    mode_->RemoveListener(&a);
}

TEST_F(FrameworkModeListeners, LongListsAreWalkedWhole)
{
    std::vector<std::unique_ptr<LoggingListener>> listeners;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back("l" + std::to_string(i));
    for (const std::string& name : names) {
        listeners.push_back(std::make_unique<LoggingListener>(name.c_str(), &log_));
        ASSERT_TRUE(mode_->AddListener(listeners.back().get()));
    }
    const Log log = FrameLog();
    ASSERT_EQ(log.size(), 120u);
    for (size_t i = 0; i < 40; ++i) {
        EXPECT_EQ(log[i], names[i] + " pre 0");
        EXPECT_EQ(log[40 + i], names[i] + " post 1");
        EXPECT_EQ(log[80 + i], names[i] + " second 1");
    }
    for (auto& listener : listeners)
        mode_->RemoveListener(listener.get());
}

// ---------------------------------------------------------------------------------------------
// Push, pop and notify on EventSourceFlow.

struct ModeMessageLog {
    std::vector<std::string> entries;
};

void OnPushed(const Delegate* m, void* context)
{
    const auto* pushed = static_cast<const ModePushedMessage*>(m);
    // The world had started: it asked for its packages before the message.
    static_cast<ModeMessageLog*>(context)->entries.push_back(
        "pushed " + std::to_string(pushed->argument) + (pushed->mode->referencePackage != nullptr ? " started" : ""));
}

void OnPopped(const Delegate* m, void* context)
{
    const auto* popped = static_cast<const ModePoppedMessage*>(m);
    // The world had been taken down before the message.
    static_cast<ModeMessageLog*>(context)->entries.push_back(
        "popped " + std::to_string(popped->argument) + " sectors " + std::to_string(popped->mode->SectorCount()) +
        " state " + std::to_string(popped->mode->LoadState()));
}

void OnNotified(const Delegate* m, void* context)
{
    const auto* notified = static_cast<const ModeNotifyMessage*>(m);
    static_cast<ModeMessageLog*>(context)->entries.push_back("notify " + std::to_string(notified->value) +
                                                              (notified->mode != nullptr ? " mode" : ""));
}

TEST_F(FrameworkWorldsTest, PushPopAndNotifyAreAnnouncedAfterTheWorldsOwnHandling)
{
    CreateFrameworkEventSources();
    ModeMessageLog log;
    CMessageDispatcher listener(3, nullptr, 0);
    listener.AddHandler(ModePushedMessage::TypeId(), &OnPushed, &log);
    listener.AddHandler(ModePoppedMessage::TypeId(), &OnPopped, &log);
    listener.AddHandler(ModeNotifyMessage::TypeId(), &OnNotified, &log);
    ASSERT_TRUE(AddFrameworkEventListener(EventSourceFlow, &listener, 0));
    // Off the source however the test ends: the fixture's teardown pops the mode.
    struct Leave {
        CMessageDispatcher* listener;
        ~Leave() { RemoveFrameworkEventListener(EventSourceFlow, listener); }
    } leave{&listener};
    AddWorlds({test_support::TransitionWorld()});
    ProbeLog probe;
    auto* mode = new ProbeMode("w_Transition", &probe);
    Push(mode);
    ASSERT_TRUE(RunUntil([&] { return mode->IsReady(); }));
    ASSERT_EQ(mode->SectorCount(), 1u);
    mode->Notify(9);
    Remove(mode);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"pushed 0 started", "notify 9 mode", "popped 0 sectors 0 state 0"}));
}

TEST_F(FrameworkWorldsTest, ModeWithoutEventSourcesLoadsAndGoesQuietly)
{
    AddWorlds({test_support::MenuWorld()});
    ProbeLog probe;
    auto* mode = new ProbeMode("w_Menu", &probe);
    Push(mode);
    ASSERT_TRUE(RunUntil([&] { return mode->IsReady(); }));
    mode->Notify(1);
    Remove(mode);
    EXPECT_EQ(probe.calls.size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Package event 6.

struct PackageEventCase {
    const char* name;
    int event;
    uint8_t flags;
    uint32_t requests;
};

void PrintTo(const PackageEventCase& c, std::ostream* os)
{
    *os << c.name;
}

const PackageEventCase kPackageEventCases[] = {
    {"EventSixRaisesTheNotification", 6, 0, 1},
    {"EventSixOnAReadyMode", 6, kActivated | kReady, 1},
    {"EventSixWithoutWaitingBitDoesNothing", 6, kNoWait, 0},
    {"EventFiveDoesNothing", 5, 0, 0},
    {"EventSevenDoesNothing", 7, 0, 0},
};

class FrameworkModePackageEvent : public FrameworkWorldsTest, public ::testing::WithParamInterface<PackageEventCase> {};

TEST_P(FrameworkModePackageEvent, RaisesTheNotificationOnlyForEventSix)
{
    const PackageEventCase& c = GetParam();
    auto* mode = new ProbeMode(nullptr, nullptr, c.flags);
    Push(mode);
    // Relayed by the mode stack, as the package handler's events are.
    modeStack_->PackageCallback(c.event, nullptr, 0);
    EXPECT_EQ(GetNotificationState().requests, c.requests);
    if (c.requests != 0) {
        EXPECT_EQ(GetNotificationState().shown, 1);
        EXPECT_EQ(GetNotificationState().code, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameworkModePackageEvent, ::testing::ValuesIn(kPackageEventCases),
                         test_support::CaseNameFrom(&PackageEventCase::name));

TEST(FrameworkNotificationState, AnswersWhetherTheCodeIsNotOne)
{
    EXPECT_EQ(SetNotificationState(1, 0), 1);
    EXPECT_EQ(SetNotificationState(0, 1), 0);
    EXPECT_EQ(SetNotificationState(1, 2), 1);
    EXPECT_EQ(GetNotificationState().requests, 3u);
    EXPECT_EQ(GetNotificationState().shown, 1);
    EXPECT_EQ(GetNotificationState().code, 2);
    ResetNotificationState();
    EXPECT_EQ(GetNotificationState().requests, 0u);
}

// ---------------------------------------------------------------------------------------------
// Live instances and the current framework mode.

TEST_F(FrameworkWorldsTest, LiveInstanceFollowsConstructionAndSectorStages)
{
    EXPECT_EQ(ProbeMode::Live(), nullptr);
    AddWorlds({test_support::GlobalWorld()});
    ProbeLog probe;
    auto* first = new ProbeMode("w_Global", &probe);
    EXPECT_EQ(ProbeMode::Live(), first);
    auto* second = new ProbeMode(nullptr, nullptr);
    auto* other = new OtherMode();
    EXPECT_EQ(ProbeMode::Live(), second);
    EXPECT_EQ(OtherMode::Live(), other) << "one pointer per class";
    EXPECT_EQ(GetCurrentFrameworkMode(), other);
    // The first mode's sectors reach their stages as its world loads: it is live again.
    Push(first);
    ASSERT_TRUE(RunUntil([&] { return first->IsReady(); }));
    EXPECT_EQ(ProbeMode::Live(), first);
    EXPECT_EQ(GetCurrentFrameworkMode(), first);
    EXPECT_EQ(OtherMode::Live(), other);
    // A mode that is not live goes without taking the live one with it.
    second->Release();
    EXPECT_EQ(ProbeMode::Live(), first);
    other->Release();
    EXPECT_EQ(OtherMode::Live(), nullptr);
    Remove(first);
    EXPECT_EQ(ProbeMode::Live(), nullptr);
    EXPECT_EQ(GetCurrentFrameworkMode(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The render pipeline's release.

TEST_F(FrameworkWorldsTest, PipelineIsReleasedOnceWhenTheWorldUnloads)
{
    AddWorlds({test_support::FrontEndWorld()});
    ProbeLog probe;
    auto* mode = new ProbeMode("w_FrontEnd", &probe);
    Push(mode);
    ASSERT_TRUE(RunUntil([&] { return mode->IsReady(); }));
    EXPECT_EQ(probe.releases, 0);
    Remove(mode);
    EXPECT_EQ(probe.releases, 1);
}

TEST(FrameworkRenderWorld, OnlyUnloadStageMinusOneReleasesThePipeline)
{
    ProbeLog probe;
    ProbeMode mode(nullptr, &probe);
    const int stages[] = {-2, 0, 1, 9};
    for (int stage : stages)
        mode.OnUnloadStage(stage);
    EXPECT_EQ(probe.releases, 0);
    mode.OnUnloadStage(-1);
    EXPECT_EQ(probe.releases, 1);
}

} // namespace
} // namespace resource_tests
