// The boot screens on their own: identification stills and videos, the static screen and the
// warnings screen, each given real sectors and designer records of the framework's classes,
// driven frame by frame on a clock the test moves, with the screen fade run by the overlay
// stand-in, the videos by a stand-in of the video layer and the skip input through a
// controller whose channels the test presses.

#include "framework/modes/boot_load_states.h"

#include "engine/overlays/behaviour_overlay.h"
#include "engine/world/behaviour.h"
#include "framework_world_session.h"

#include "../base/heard_messages.h"
#include "engine/behaviours/control_behaviours.h"
#include "engine/core/controller.h"
#include "engine/core/mode_stack.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/feature_registry.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/property_types.h"
#include "engine/registry/resource_creator.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/asset_creators.h"
#include "engine/resources/package_handler.h"
#include "engine/world/node_queries.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "framework/base/framework_data_module.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_settings.h"
#include "framework/base/framework_system.h"
#include "framework/modes/boot_system.h"
#include "framework/modes/framework_modes.h"
#include "framework/modes/mode_systems.h"
#include "framework/registration/framework_registration.h"
#include "media/video/video.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/name_hash.h"
#include "support/boot_screen_worlds.h"
#include "support/case_names.h"
#include "support/entity_class_support.h"
#include "support/fake_input.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/overlay_calls_recorder.h"
#include "support/transition_worlds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using framework_tests::Heard;
using korvex::framework::boot::BootLoadState_Idents;
using korvex::framework::boot::BootLoadState_Static;
using korvex::framework::boot::BootLoadState_StrapsWarning;
using Lines = std::vector<std::string>;

constexpr uint32_t kFrameMs = 20;
constexpr int kSkipChannelCount = 17;  // one more than the skip test reads
constexpr uint32_t kShownSectorFlags = kSectorInActiveSet | kSectorActive | kSectorWanted;

// The real video layer with stand-in Theora players: an open moves to buffering, the test
// says when the video plays and when it ends; every open and close is logged. The layer runs
// for the object's lifetime.
class FakeVideos {
public:
    FakeVideos()
    {
        players_.theoraUpdate = &Update;
        players_.theoraPause = &Pause;
        players_.theoraGetTexture = &Texture;
        players_.theoraClose = &Close;
        previous_ = bdVideoSetPlayers(&players_);
        g_current = this;
        started_ = bdVideoRunning() == 0;
        if (started_) {
            EXPECT_EQ(bdVideoInit(), 1);
        }
    }
    ~FakeVideos()
    {
        if (started_)
            bdVideoShutdown();
        bdVideoSetPlayers(previous_ == &bdVideoLinkedPlayers() ? nullptr : previous_);
        g_current = nullptr;
    }
    FakeVideos(const FakeVideos&) = delete;
    FakeVideos& operator=(const FakeVideos&) = delete;

    // The one open instance, or null.
    bdVideoInstance* Open() const { return open_; }
    // The player's own end: the event (none below 0), then the slot is free.
    void End(int event)
    {
        bdVideoInstance* instance = open_;
        ASSERT_NE(instance, nullptr);
        if (event >= 0 && instance->callback != nullptr)
            instance->callback(event, 0, instance, instance->userValue);
        instance->player = nullptr;
        instance->state = kVideoStateFree;
        open_ = nullptr;
    }
    int Event(int event)
    {
        return open_ != nullptr && open_->callback != nullptr ? open_->callback(event, 0, open_, open_->userValue) : -1;
    }
    static bdTexture* Frame() { return reinterpret_cast<bdTexture*>(&frameStorage); }

    bool refuse = false;  // the next opens fail
    bool play = false;    // buffering ends at the next update
    Lines log;

private:
    static int Update(bdVideoInstance* instance)
    {
        FakeVideos* self = g_current;
        if (instance->state == kVideoStateOpenTheora) {
            const std::string name = instance->fileName;
            const size_t folder = name.rfind("videos\\");
            self->log.push_back("Open " + (folder != std::string::npos ? name.substr(folder) : name));
            if (self->refuse) {
                instance->state = kVideoStateFree;
                return 0;
            }
            instance->playerKind = kVideoPlayerTheora;
            instance->player = self;
            instance->state = kVideoStateBuffering;
            self->open_ = instance;
        } else if (instance->state == kVideoStateBuffering && self->play) {
            instance->state = kVideoStatePlaying;
        } else if (instance->state == kVideoStatePlaying) {
            ++instance->frameCount;
        }
        return 1;
    }
    static int32_t Pause(bdVideoInstance*, int pause) { return pause != 0 ? kVideoStatePaused : kVideoStatePlaying; }
    static bdTexture* Texture(bdVideoInstance*) { return Frame(); }
    static void Close(bdVideoInstance* instance)
    {
        g_current->log.push_back("Close");
        if (g_current->open_ == instance)
            g_current->open_ = nullptr;
    }

    static inline FakeVideos* g_current = nullptr;
    static inline int frameStorage = 0;
    bdVideoPlayers players_{};
    const bdVideoPlayers* previous_ = nullptr;
    bdVideoInstance* open_ = nullptr;
    bool started_ = false;
};

// A skip controller with a controller for each pad, whose channels the test presses.
class SkipPads {
public:
    SkipPads() : behaviour(nullptr)
    {
        std::vector<ControllerChannelDesc> channels(kSkipChannelCount, ControllerChannelDesc{"Any", "", 0, 0, 0, 0, 1});
        for (int pad = 0; pad < CQBehaviourController::kPadCount; ++pad) {
            auto* controller = new CQController();
            EXPECT_EQ(controller->Bind(pad, kSkipChannelCount, channels.data(), nullptr), 1);
            behaviour.controllers[pad] = controller;
        }
        behaviour.allPads = 1;
    }
    void Press(int channel, int pad, bool down)
    {
        behaviour.controllers[pad]->Channel(channel)->edgeCode = down ? kEdgePress : kEdgeNone;
    }
    CQBehaviourController behaviour;
};

class BootScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        CreateFeatureRegistries();
        CreateAssetCreatorRegistry();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        RegisterFrameworkDataModule();
        savedHandler_ = g_packageHandler;
        SetPackageHandler(nullptr);
        world_.worldFlags |= kWorldPerSectorPackages;
        CreateFrameworkEventSource(EventSourceBoot);
        overlays_.ownFadeDuration = 0.5f;
    }
    void TearDown() override
    {
        for (CQSector* sector : sectors_)
            sector->Release();
        sectors_.clear();
        DestroyFrameworkEventSource(EventSourceBoot);
        SetPackageHandler(savedHandler_);
        ClearTypeModules();
        DeleteAssetCreatorRegistry();
        DeleteFeatureRegistries();
    }

    CQEntityClass* Record(const char* className) { return test_support::NewRegisteredInstance(className); }

    template <class T>
    static void Put(CQEntityClass* record, uint32_t key, const T& value)
    {
        uint8_t* field = FindFrameworkField(record, key);
        ASSERT_NE(field, nullptr) << std::hex << key;
        std::memcpy(field, &value, sizeof value);
    }

    // A sector of the world whose package the test names by the record it is given.
    CQSector* Sector(const char* name, CQEntityClass* data)
    {
        auto* sector = new CQSector(name, data, &world_);
        sectors_.push_back(sector);
        packages_.push_back(std::make_unique<PackageRecord>());
        sector->packageRecord = packages_.back().get();
        return sector;
    }

    CQEntityClass* Ident(bool video, int32_t identifier, const char* file = "", float displaySeconds = 3.0f)
    {
        CQEntityClass* data = Record("Framework_BootSector_Ident");
        Put<uint8_t>(data, kBootIdentIsVideoKey, video ? 1 : 0);
        Put<int32_t>(data, kBootIdentIdentifierKey, identifier);
        Put<float>(data, kBootIdentDisplayTimeKey, displaySeconds);
        char name[kBootVideoFileChars] = {};
        std::strncpy(name, file, sizeof name - 1);
        std::memcpy(FindFrameworkField(data, kBootIdentVideoFileKey), name, sizeof name);
        return data;
    }

    // One frame: the clock and the fades move on, then the screen plays.
    void Frame(BootLoadState* state, uint32_t ms = kFrameMs)
    {
        clock_.AdvanceMs(ms);
        overlays_.Tick(float(ms) / 1000.0f);
        state->OnSectorUpdate();
        bdVideoUpdate();
    }
    // Frames until the test holds; false when it still fails after `ms` of them.
    bool RunFor(BootLoadState* state, uint32_t ms, const std::function<bool()>& test = [] { return false; })
    {
        for (uint32_t t = 0; t < ms; t += kFrameMs) {
            if (test())
                return true;
            Frame(state);
        }
        return test();
    }
    int Count(const std::string& line) const
    {
        return int(std::count(overlays_.log.begin(), overlays_.log.end(), line));
    }

    test_support::FakeClock clock_;
    test_support::RecordingOverlayCalls overlays_;
    FakeVideos videos_;
    CQMode_World world_{0, "w_BootLoad"};
    std::vector<CQSector*> sectors_;
    std::vector<std::unique_ptr<PackageRecord>> packages_;
    CQBehaviour fade_{nullptr, 24};
    CQPackageHandler* savedHandler_ = nullptr;
};

// ---- skip input ----

struct SkipCase {
    const char* name;
    int channel;  // -1: nothing pressed
    int pad;
    bool skips;
};

void PrintTo(const SkipCase& c, std::ostream* os)
{
    *os << c.name;
}

class BootSkipInput : public ::testing::TestWithParam<SkipCase> {};

TEST_P(BootSkipInput, AnyOfTheFirstSixteenChannelsOfAnyPadSkips)
{
    const SkipCase& c = GetParam();
    SkipPads pads;
    BootLoadState_Static state(nullptr);
    state.SetContext(nullptr, &pads.behaviour);
    if (c.channel >= 0)
        pads.Press(c.channel, c.pad, true);
    EXPECT_EQ(state.AnySkipInput(), c.skips);
}

INSTANTIATE_TEST_SUITE_P(Cases, BootSkipInput,
                         ::testing::Values(SkipCase{"Nothing", -1, 0, false},
                                           SkipCase{"FirstChannelFirstPad", 0, 0, true},
                                           SkipCase{"MiddleChannelLastPad", 7, 3, true},
                                           SkipCase{"SixteenthChannelSecondPad", 15, 1, true},
                                           SkipCase{"SeventeenthChannelIsNotRead", 16, 2, false}),
                         test_support::CaseNameFrom(&SkipCase::name));

// ---- identification screens ----

using IdentScreens = BootScreenTest;

TEST_F(IdentScreens, SetupTakesTheIdentSectorsInOrderAndHidesThem)
{
    CQSector* first = Sector("First", Ident(false, 7));
    CQSector* plain = Sector("Plain", Record("Framework_BootState"));
    CQSector* second = Sector("Second", Ident(true, 8, "intro.ogv"));
    CQSector* bare = Sector("Bare", nullptr);
    for (CQSector* sector : {first, plain, second, bare})
        sector->sectorFlags |= kShownSectorFlags;
    FrameworkSectorList list;
    for (CQSector* sector : {first, plain, second, bare})
        list.sectors[list.count++] = sector;

    BootLoadState_Idents state(nullptr);
    state.Setup(&list);
    ASSERT_EQ(state.EntryCount(), 2u);
    EXPECT_EQ(state.entries[0].sector, first);
    EXPECT_EQ(state.entries[1].sector, second);
    EXPECT_EQ(state.entries[1].record, second->entityInstance);
    for (CQSector* sector : {first, second})
        EXPECT_EQ(sector->sectorFlags & kShownSectorFlags, 0u) << sector->sectorName;
    for (CQSector* sector : {plain, bare})
        EXPECT_EQ(sector->sectorFlags & kShownSectorFlags, kShownSectorFlags) << sector->sectorName;

    state.Begin(0);
    EXPECT_EQ(state.active, 1);
    EXPECT_EQ(first->sectorFlags & kShownSectorFlags, kSectorInActiveSet | kSectorWanted) << "requested, not shown";
    EXPECT_EQ(second->sectorFlags & kShownSectorFlags, 0u);
}

TEST_F(IdentScreens, WithoutAnIdentSectorTheStateNeverBecomesActive)
{
    FrameworkSectorList list;
    list.sectors[list.count++] = Sector("Plain", Record("Framework_BootState"));
    BootLoadState_Idents state(nullptr);
    state.Setup(&list);
    state.Begin(0);
    EXPECT_EQ(state.active, 0);
    EXPECT_EQ(state.EntryCount(), 0u);
}

// A still screen waits for its sector, fades in, stays its display time, fades out, releases
// its sector and, 0.2 s after the unload, hands over to the next screen.
TEST_F(IdentScreens, AStillScreenPlaysFromLoadToUnloadThenTheNextBegins)
{
    CQSector* first = Sector("First", Ident(false, 7, "", 2.0f));
    CQSector* second = Sector("Second", Ident(false, 8));
    FrameworkSectorList list;
    list.sectors[list.count++] = first;
    list.sectors[list.count++] = second;
    BootLoadState_Idents state(nullptr);
    state.SetContext(&fade_, nullptr);
    Heard<BootIdentShownMessage> shown(EventSourceBoot);
    state.Setup(&list);
    state.Begin(0);

    RunFor(&state, 200);
    EXPECT_TRUE(overlays_.log.empty()) << "nothing before the sector has loaded";
    state.OnPackageEvent(kBootPackageLoaded, second->packageRecord);
    Frame(&state);
    EXPECT_TRUE(overlays_.log.empty()) << "another sector's load";

    state.OnPackageEvent(kBootPackageLoaded, first->packageRecord);
    Frame(&state);
    EXPECT_EQ(overlays_.log, Lines{"StartFade 0 0"});
    EXPECT_EQ(first->sectorFlags & kShownSectorFlags, kShownSectorFlags);
    ASSERT_EQ(shown.messages.size(), 1u);
    EXPECT_EQ(shown.messages[0].identifier, 7);

    // 0.5 s of fade, then 2 s of display before the fade-out.
    ASSERT_TRUE(RunFor(&state, 5000, [&] { return Count("StartFade 1 0") == 1; }));
    const float shownFor = state.displayWatch.GetElapsedSeconds();
    EXPECT_GE(shownFor, 2.0f);
    EXPECT_LT(shownFor, 2.0f + 2 * kFrameMs / 1000.0f);

    ASSERT_TRUE(RunFor(&state, 2000, [&] { return (first->sectorFlags & kSectorWanted) == 0; }));
    EXPECT_EQ(first->sectorFlags & kShownSectorFlags, 0u);
    RunFor(&state, 1000);
    EXPECT_EQ(Count("StartFade 1 0"), 1) << "a released screen only waits for its unload";
    EXPECT_EQ(state.current, 0u);

    state.OnPackageEvent(kBootPackageUnloaded, first->packageRecord);
    RunFor(&state, 180);
    EXPECT_EQ(state.current, 0u) << "not before 0.2 s";
    RunFor(&state, 40);
    EXPECT_EQ(state.current, 1u);
    // The second's sector loaded early: it starts at once.
    EXPECT_EQ(second->sectorFlags & kShownSectorFlags, kShownSectorFlags);
    ASSERT_EQ(shown.messages.size(), 2u);
    EXPECT_EQ(shown.messages[1].identifier, 8);
    EXPECT_EQ(state.active, 1);
}

struct StillEndCase {
    const char* name;
    float displaySeconds;
    bool last;        // the screen is the state's last
    bool wait;        // begun waiting for the end request
    bool requested;   // the end was requested
    bool fadesOut;    // within a frame of the fade-in's end
};

void PrintTo(const StillEndCase& c, std::ostream* os)
{
    *os << c.name;
}

class IdentStillEnd : public BootScreenTest, public ::testing::WithParamInterface<StillEndCase> {};

TEST_P(IdentStillEnd, ADisplayTimeOfZeroEndsAtTheFadeInUnlessTheLastScreenWaits)
{
    const StillEndCase& c = GetParam();
    FrameworkSectorList list;
    list.sectors[list.count++] = Sector("First", Ident(false, 1, "", c.displaySeconds));
    if (!c.last)
        list.sectors[list.count++] = Sector("Second", Ident(false, 2));
    BootLoadState_Idents state(nullptr);
    state.SetContext(&fade_, nullptr);
    state.Setup(&list);
    state.Begin(c.wait ? 1 : 0);
    if (c.requested)
        state.RequestEnd();
    state.OnPackageEvent(kBootPackageReady, list.sectors[0]->packageRecord);
    // The fade-in's 0.5 s, the frame that sees it end and one more.
    RunFor(&state, 500 + 2 * kFrameMs);
    EXPECT_EQ(Count("StartFade 1 0"), c.fadesOut ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentStillEnd,
    ::testing::Values(StillEndCase{"ZeroTimeFadesOut", 0.0f, false, false, false, true},
                      StillEndCase{"ZeroTimeLastWithoutWaiting", 0.0f, true, false, false, true},
                      StillEndCase{"ZeroTimeLastWaitsForTheRequest", 0.0f, true, true, false, false},
                      StillEndCase{"ZeroTimeLastAfterTheRequest", 0.0f, true, true, true, true},
                      StillEndCase{"NotLastDoesNotWait", 0.0f, false, true, false, true},
                      StillEndCase{"DefaultTimeStays", 3.0f, false, false, false, false}),
    test_support::CaseNameFrom(&StillEndCase::name));

struct StillSkipCase {
    const char* name;
    bool allowSkip;
    int channel;
    bool skips;
};

void PrintTo(const StillSkipCase& c, std::ostream* os)
{
    *os << c.name;
}

class IdentStillSkip : public BootScreenTest, public ::testing::WithParamInterface<StillSkipCase> {};

TEST_P(IdentStillSkip, PressingAChannelEndsASkippableStillEarly)
{
    const StillSkipCase& c = GetParam();
    SkipPads pads;
    CQSector* sector = Sector("First", Ident(false, 1));
    FrameworkSectorList list;
    list.sectors[list.count++] = sector;
    BootLoadState_Idents state(nullptr);
    CQEntityClass* own = Record("Framework_BootState_Idents");
    Put<uint8_t>(own, kBootIdentsAllowSkipKey, c.allowSkip ? 1 : 0);
    state.SetEntityInstance(own);
    state.SetContext(&fade_, &pads.behaviour);
    state.Setup(&list);
    state.Begin(0);
    state.OnPackageEvent(kBootPackageLoaded, sector->packageRecord);
    RunFor(&state, 1000);  // faded in, a while shown
    pads.Press(c.channel, 2, true);
    Frame(&state);
    EXPECT_EQ(Count("StartFade 1 0"), c.skips ? 1 : 0);
    own->Release();
}

INSTANTIATE_TEST_SUITE_P(Cases, IdentStillSkip,
                         ::testing::Values(StillSkipCase{"SkippableFirstChannel", true, 0, true},
                                           StillSkipCase{"SkippableLastChannel", true, 15, true},
                                           StillSkipCase{"NotSkippable", false, 0, false}),
                         test_support::CaseNameFrom(&StillSkipCase::name));

// Video screens: a fixture with one video screen followed by a still.
class IdentVideos : public BootScreenTest {
protected:
    void SetUp() override
    {
        BootScreenTest::SetUp();
        video_ = Sector("Video", Ident(true, 5, "intro.ogv"));
        still_ = Sector("Still", Ident(false, 6));
        list_.sectors[list_.count++] = video_;
        list_.sectors[list_.count++] = still_;
        state_.SetContext(&fade_, &pads_.behaviour);
        state_.Setup(&list_);
        state_.Begin(0);
        // The node reference names no node here: the overlay is given as the lookup would.
        state_.videoOverlay = &overlay_;
    }
    void TearDown() override
    {
        if (bdVideoInstance* open = videos_.Open())
            bdVideoClose(open);
        BootScreenTest::TearDown();
    }
    std::string DisplayState() const
    {
        auto found = overlays_.overlays.find(const_cast<CQBehaviour*>(&overlay_));
        if (found == overlays_.overlays.end())
            return "never";
        return found->second.displayTexture == FakeVideos::Frame() ? "frame" : "none";
    }

    SkipPads pads_;
    CQSector* video_ = nullptr;
    CQSector* still_ = nullptr;
    FrameworkSectorList list_;
    CQBehaviour overlay_{nullptr, 23};
    BootLoadState_Idents state_{nullptr};
};

TEST_F(IdentVideos, AVideoOpensUnderItsFileNameShowsItsFramesAndItsEndMovesOn)
{
    Heard<BootIdentShownMessage> shown(EventSourceBoot);
    Frame(&state_);
    EXPECT_TRUE(videos_.log.empty()) << "not before its sector has loaded";
    state_.OnPackageEvent(kBootPackageLoaded, video_->packageRecord);
    Frame(&state_);
    ASSERT_EQ(videos_.log, Lines{"Open videos\\intro.ogv"});
    ASSERT_NE(videos_.Open(), nullptr);
    EXPECT_EQ(videos_.Open()->owner, reinterpret_cast<const void*>(uintptr_t(HashName("intro.ogv"))));
    EXPECT_EQ(videos_.Open()->userValue, reinterpret_cast<uintptr_t>(&state_)) << "the state rides in the user value";
    EXPECT_EQ(videos_.Open()->volume, 255);
    EXPECT_EQ(state_.video, HashName("intro.ogv"));
    ASSERT_EQ(shown.messages.size(), 1u);
    EXPECT_EQ(shown.messages[0].identifier, 5);

    Frame(&state_);
    EXPECT_EQ(DisplayState(), "never") << "buffering: no frame yet";
    videos_.play = true;
    Frame(&state_);
    Frame(&state_);
    EXPECT_EQ(DisplayState(), "never") << "playing, but no frame counted yet";
    Frame(&state_);
    EXPECT_EQ(DisplayState(), "frame");
    Frame(&state_);
    EXPECT_EQ(videos_.log.size(), 1u) << "one open";

    videos_.End(1);
    EXPECT_EQ(DisplayState(), "none") << "the end clears the overlay's picture at once";
    Frame(&state_);
    EXPECT_EQ(state_.current, 1u);
    EXPECT_EQ(state_.video, 0u);
    EXPECT_EQ(still_->sectorFlags & kShownSectorFlags, kSectorInActiveSet | kSectorWanted);
    EXPECT_TRUE(overlays_.log.empty() || Count("StartFade 0 0") == 0) << "the video does not fade";
}

TEST_F(IdentVideos, AVideoThatDoesNotOpenCountsAsEndedAtOnce)
{
    Heard<BootIdentShownMessage> shown(EventSourceBoot);
    videos_.refuse = true;
    state_.OnPackageEvent(kBootPackageReady, video_->packageRecord);
    Frame(&state_);
    EXPECT_EQ(videos_.log, Lines{"Open videos\\intro.ogv"});
    EXPECT_EQ(state_.current, 1u);
    EXPECT_EQ(state_.video, 0u);
    EXPECT_EQ(shown.messages.size(), 1u) << "the screen counts as started";
}

TEST_F(IdentVideos, InputDuringAPlayingVideoClosesIt)
{
    state_.OnPackageEvent(kBootPackageLoaded, video_->packageRecord);
    videos_.play = true;
    RunFor(&state_, 5 * kFrameMs);
    EXPECT_EQ(DisplayState(), "frame");
    pads_.Press(9, 3, true);
    Frame(&state_);
    EXPECT_EQ(videos_.log, (Lines{"Open videos\\intro.ogv", "Close"}));
    EXPECT_EQ(videos_.Open(), nullptr);
    EXPECT_EQ(bdVideoCountActive(), 0);
    EXPECT_EQ(DisplayState(), "none");
    EXPECT_EQ(state_.current, 1u);
}

TEST_F(IdentVideos, AVideoTheLayerLetGoSilentlyCountsAsEnded)
{
    state_.OnPackageEvent(kBootPackageLoaded, video_->packageRecord);
    Frame(&state_);
    videos_.End(-1);
    Frame(&state_);
    EXPECT_EQ(state_.current, 1u);
}

struct VideoEventCase {
    const char* name;
    int event;
    int answer;
    bool ends;
};

void PrintTo(const VideoEventCase& c, std::ostream* os)
{
    *os << c.name;
}

class IdentVideoEvents : public IdentVideos, public ::testing::WithParamInterface<VideoEventCase> {};

TEST_P(IdentVideoEvents, EndFailAndCloseEndTheVideoAndOnlySixIsDeclined)
{
    const VideoEventCase& c = GetParam();
    state_.OnPackageEvent(kBootPackageLoaded, video_->packageRecord);
    Frame(&state_);
    ASSERT_NE(videos_.Open(), nullptr);
    EXPECT_EQ(videos_.Event(c.event), c.answer);
    EXPECT_EQ((state_.identFlags & BootLoadState_Idents::kIdentVideoEnded) != 0, c.ends);
}

INSTANTIATE_TEST_SUITE_P(Cases, IdentVideoEvents,
                         ::testing::Values(VideoEventCase{"Headers", kVideoEventHeaders, 1, false},
                                           VideoEventCase{"Ended", 1, 1, true},
                                           VideoEventCase{"Declined", 6, 0, false},
                                           VideoEventCase{"ReopenSpent", kVideoEventReopenSpent, 1, true},
                                           VideoEventCase{"Closing", kVideoEventClosing, 1, true},
                                           VideoEventCase{"BeforeOpen", kVideoEventBeforeOpen, 1, false}),
                         test_support::CaseNameFrom(&VideoEventCase::name));

TEST_F(IdentVideos, AStateGoingWithItsVideoOpenClosesItWithoutHearingTheClose)
{
    {
        BootLoadState_Idents other(nullptr);
        FrameworkSectorList list;
        list.sectors[list.count++] = Sector("Other", Ident(true, 9, "other.ogv"));
        other.Setup(&list);
        other.Begin(0);
        other.OnPackageEvent(kBootPackageLoaded, list.sectors[0]->packageRecord);
        other.OnSectorUpdate();
        ASSERT_NE(videos_.Open(), nullptr);
    }
    EXPECT_EQ(videos_.Open(), nullptr);
    EXPECT_EQ(bdVideoCountActive(), 0);
    EXPECT_EQ(videos_.log.back(), "Close");
}

// ---- static screen ----

class StaticScreen : public BootScreenTest {
protected:
    void SetUp() override
    {
        BootScreenTest::SetUp();
        record_ = Record("Framework_BootState_Static");
        Put<int32_t>(record_, kBootStaticIdentifierKey, 4);
        state_.SetEntityInstance(record_);
        sector_ = Sector("Static", nullptr);
        state_.SetContext(&fade_, &pads_.behaviour);
        state_.sector = sector_;
    }
    void TearDown() override
    {
        state_.SetEntityInstance(nullptr);
        record_->Release();
        BootScreenTest::TearDown();
    }
    SkipPads pads_;
    CQEntityClass* record_ = nullptr;
    CQSector* sector_ = nullptr;
    BootLoadState_Static state_{nullptr};
};

TEST_F(StaticScreen, ShowsOnItsLoadForItsTimeAndFinishesAFifthOfASecondAfterItsUnload)
{
    Heard<BootStaticShownMessage> shown(EventSourceBoot);
    state_.Begin(0);
    EXPECT_EQ(state_.active, 1);
    EXPECT_EQ(sector_->sectorFlags & kShownSectorFlags, kSectorInActiveSet | kSectorWanted);
    PackageRecord elsewhere;
    state_.OnPackageEvent(kBootPackageLoaded, &elsewhere);
    EXPECT_TRUE(overlays_.log.empty());
    state_.OnPackageEvent(kBootPackageLoaded, sector_->packageRecord);
    EXPECT_EQ(overlays_.log, Lines{"StartFade 0 0"});
    EXPECT_EQ(sector_->sectorFlags & kShownSectorFlags, kShownSectorFlags);
    ASSERT_EQ(shown.messages.size(), 1u);
    EXPECT_EQ(shown.messages[0].identifier, 4);

    ASSERT_TRUE(RunFor(&state_, 5000, [&] { return Count("StartFade 1 0") == 1; }));
    EXPECT_GE(state_.displayWatch.GetElapsedSeconds(), 3.0f) << "the default display time";
    ASSERT_TRUE(RunFor(&state_, 2000, [&] { return (sector_->sectorFlags & kSectorWanted) == 0; }));
    RunFor(&state_, 500);
    EXPECT_EQ(state_.active, 1) << "until the unload";
    state_.OnPackageEvent(kBootPackageUnloaded, sector_->packageRecord);
    RunFor(&state_, 180);
    EXPECT_EQ(state_.active, 1);
    RunFor(&state_, 40);
    EXPECT_EQ(state_.active, 0);
    EXPECT_EQ(Count("StartFade 1 0"), 1);
}

TEST_F(StaticScreen, WaitingForTheEndRequestHoldsItAndSkipsAreIgnoredTillThen)
{
    state_.Begin(1);
    state_.OnPackageEvent(kBootPackageReady, sector_->packageRecord);
    pads_.Press(3, 0, true);
    RunFor(&state_, 5000);
    EXPECT_EQ(Count("StartFade 1 0"), 0);
    state_.RequestEnd();
    Frame(&state_);
    EXPECT_EQ(Count("StartFade 1 0"), 1);
}

TEST_F(StaticScreen, ASkipEndsItEarlyUnlessTheRecordForbidsIt)
{
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed);
        Put<uint8_t>(record_, kBootStaticAllowSkipKey, allowed ? 1 : 0);
        BootLoadState_Static state(nullptr);
        state.SetEntityInstance(record_);
        state.SetContext(&fade_, &pads_.behaviour);
        state.sector = sector_;
        overlays_.log.clear();
        state.Begin(0);
        state.OnPackageEvent(kBootPackageLoaded, sector_->packageRecord);
        RunFor(&state, 600);
        pads_.Press(0, 1, true);
        Frame(&state);
        pads_.Press(0, 1, false);
        EXPECT_EQ(Count("StartFade 1 0"), allowed ? 1 : 0);
    }
}

// A sector that loads with its world hears no load or unload of its own: it shows at the
// begin, counts as gone at its release, and other packages' events leave it alone.
TEST_F(StaticScreen, ASectorOfTheWorldsOwnPackageShowsAtOnceAndIgnoresOtherPackages)
{
    auto* resident = new CQSector("Resident", nullptr, nullptr);
    sectors_.push_back(resident);
    state_.sector = resident;
    state_.Begin(0);
    EXPECT_EQ(overlays_.log, Lines{"StartFade 0 0"});
    EXPECT_EQ(resident->sectorFlags & kShownSectorFlags, kShownSectorFlags);
    ASSERT_TRUE(RunFor(&state_, 5000, [&] { return (resident->sectorFlags & kSectorWanted) == 0; }));
    PackageRecord other;
    state_.OnPackageEvent(kBootPackageLoaded, &other);
    state_.OnPackageEvent(kBootPackageReady, nullptr);
    EXPECT_EQ(resident->sectorFlags & kShownSectorFlags, 0u) << "not shown again";
    EXPECT_EQ(Count("StartFade 0 0"), 1);
    ASSERT_TRUE(RunFor(&state_, 300, [&] { return state_.active == 0; }));
}

TEST_F(StaticScreen, WithoutASectorItNeverBecomesActive)
{
    state_.sector = nullptr;
    state_.Begin(0);
    EXPECT_EQ(state_.active, 0);
}

// ---- warnings screen ----

class WarningScreen : public BootScreenTest {
protected:
    void SetUp() override
    {
        BootScreenTest::SetUp();
        record_ = Record("Framework_BootState_StrapsWarning");
        state_.SetEntityInstance(record_);
        sector_ = Sector("Warning", nullptr);
        state_.SetContext(&fade_, &pads_.behaviour);
        // What Setup finds in a world: the sector, its texture overlay and the image package.
        state_.record = record_;
        state_.sector = sector_;
        state_.overlay = &overlay_;
        state_.imagePackage = &images_;
        images_.id = 77;
    }
    void TearDown() override
    {
        state_.SetEntityInstance(nullptr);
        record_->Release();
        BootScreenTest::TearDown();
    }
    void SetTextures(const std::vector<uint32_t>& hashes)
    {
        for (int i = 0; i < 4; ++i) {
            const AssetValue asset{i < int(hashes.size()) ? hashes[size_t(i)] : 0u, nullptr, 4};
            std::memcpy(FindFrameworkField(record_, kBootWarningTextureKeys[i]), &asset, sizeof asset);
        }
    }
    // Both loads, then the fade-in.
    void ShowAndFadeIn()
    {
        state_.Begin(1);
        state_.OnPackageEvent(kBootPackageLoaded, &images_);
        state_.OnPackageEvent(kBootPackageLoaded, sector_->packageRecord);
        RunFor(&state_, 600);
    }
    uint32_t CurrentImage()
    {
        CQResource* texture = overlays_.overlays[&overlay_].texture;
        return texture != nullptr ? texture->nameHash : 0;
    }

    SkipPads pads_;
    CQEntityClass* record_ = nullptr;
    CQSector* sector_ = nullptr;
    CQBehaviour overlay_{nullptr, 23};
    PackageRecord images_;
    BootLoadState_StrapsWarning state_{nullptr};
};

TEST_F(WarningScreen, ShowsOnlyOnceBothItsImagesAndItsSectorHaveLoaded)
{
    state_.Begin(1);
    EXPECT_EQ(state_.active, 1);
    state_.OnPackageEvent(kBootPackageLoaded, sector_->packageRecord);
    EXPECT_TRUE(overlays_.log.empty());
    state_.OnPackageEvent(kBootPackageUnloaded, &images_);
    EXPECT_TRUE(overlays_.log.empty()) << "an unload is no load";
    state_.OnPackageEvent(kBootPackageReady, &images_);
    EXPECT_EQ(overlays_.log, (Lines{"Texture", "StartFade 0 0"}));
    EXPECT_NE(sector_->sectorFlags & kSectorActive, 0u);
    ASSERT_EQ(state_.textureCount, 2) << "the record's two default images";
    EXPECT_EQ(state_.textures[0]->packageId, 77);
    EXPECT_EQ(CurrentImage(), state_.textures[0]->nameHash);
}

struct CycleCase {
    const char* name;
    std::vector<uint32_t> images;
    std::vector<size_t> order;  // positions in `images` shown at 0, 5, 10, ... seconds
};

void PrintTo(const CycleCase& c, std::ostream* os)
{
    *os << c.name;
}

class WarningCycle : public WarningScreen, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(WarningCycle, TheImageChangesEveryCyclePeriodAndWrapsAround)
{
    const CycleCase& c = GetParam();
    SetTextures(c.images);
    ShowAndFadeIn();
    ASSERT_EQ(state_.textureCount, std::count_if(c.images.begin(), c.images.end(), [](uint32_t h) { return h != 0; }));
    for (size_t step = 0; step < c.order.size(); ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(CurrentImage(), c.images[c.order[step]]);
        RunFor(&state_, 5000);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WarningCycle,
    ::testing::Values(CycleCase{"TwoAlternate", {0x100, 0x200}, {0, 1, 0}},
                      CycleCase{"FourInTurn", {0x100, 0x200, 0x300, 0x400}, {0, 1, 2, 3}},
                      CycleCase{"OneStays", {0x100}, {0, 0}},
                      CycleCase{"GapsAreSkipped", {0x100, 0, 0x300}, {0, 2, 0}}),
    [](const ::testing::TestParamInfo<CycleCase>& info) { return test_support::CaseName(info.param.name); });

TEST_F(WarningScreen, SkipsCountOnlyAfterTheMinimumAndTheMaximumEndsItAlone)
{
    ShowAndFadeIn();
    pads_.Press(4, 2, true);
    RunFor(&state_, 900);
    EXPECT_EQ(state_.stateFlags & BootLoadState::kStateEndRequested, 0) << "within the first second";
    RunFor(&state_, 200);
    EXPECT_NE(state_.stateFlags & BootLoadState::kStateEndRequested, 0);

    BootLoadState_StrapsWarning alone(nullptr);
    alone.SetContext(&fade_, nullptr);
    alone.record = record_;
    alone.sector = sector_;
    alone.overlay = &overlay_;
    alone.imagePackage = &images_;
    alone.Begin(1);
    alone.OnPackageEvent(kBootPackageLoaded, &images_);
    alone.OnPackageEvent(kBootPackageLoaded, sector_->packageRecord);
    RunFor(&alone, 600);
    RunFor(&alone, 19900);
    EXPECT_EQ(alone.stateFlags & BootLoadState::kStateEndRequested, 0) << "not before 20 s";
    RunFor(&alone, 200);
    EXPECT_NE(alone.stateFlags & BootLoadState::kStateEndRequested, 0);
}

TEST_F(WarningScreen, TheEndFadesOutThenGivesBackTexturesSectorAndPackage)
{
    ShowAndFadeIn();
    ASSERT_EQ(state_.textureCount, 2);
    CQResource* first = state_.textures[0];
    first->AddRef();
    state_.RequestEnd();
    EXPECT_EQ(overlays_.log.back(), "StartFade 1 0");
    Frame(&state_);
    EXPECT_EQ(state_.active, 1) << "while the fade runs";
    RunFor(&state_, 600);
    EXPECT_EQ(state_.active, 0);
    EXPECT_EQ(state_.warningFlags, 0);
    EXPECT_EQ(state_.textureCount, 0);
    EXPECT_EQ(first->refCount, 1) << "the screen's reference went";
    first->Release();
    EXPECT_EQ(sector_->sectorFlags & kShownSectorFlags, 0u);
    EXPECT_EQ(state_.imagePackage, nullptr);
    EXPECT_EQ(overlays_.overlays[&overlay_].texture, nullptr) << "the overlay holds no released image";
}

TEST_F(WarningScreen, WithNothingToShowAndNoEndToWaitForItEndsAtOnce)
{
    state_.overlay = nullptr;
    state_.Begin(0);
    Frame(&state_);
    EXPECT_EQ(state_.active, 0);
    EXPECT_TRUE(overlays_.log.empty()) << "nothing shown, nothing faded";
    EXPECT_EQ(state_.imagePackage, nullptr) << "the images' package is handed back";
}

TEST_F(WarningScreen, ImagesThatNeverArriveEndItAtItsMaximumTime)
{
    state_.Begin(0);
    state_.OnPackageEvent(kBootPackageLoaded, sector_->packageRecord);
    RunFor(&state_, 19900);
    EXPECT_EQ(state_.active, 1);
    RunFor(&state_, 200);
    EXPECT_EQ(state_.active, 0);
    EXPECT_EQ(Count("StartFade 0 0"), 0) << "never shown";
    EXPECT_EQ(sector_->sectorFlags & kShownSectorFlags, 0u);
}

TEST_F(WarningScreen, WithoutASectorItWaitsForTheEndRequestThenCloses)
{
    BootLoadState_StrapsWarning bare(nullptr);
    bare.SetContext(&fade_, nullptr);
    bare.Setup(nullptr);
    bare.Begin(1);
    RunFor(&bare, 30000);
    EXPECT_EQ(bare.active, 1);
    EXPECT_TRUE(overlays_.log.empty());
    bare.RequestEnd();
    RunFor(&bare, 600);
    EXPECT_EQ(bare.active, 0);
}

} // namespace

// ---- the boot screens in the BootLoad world ----
//
// The writer's BootLoad world carries an Idents state over two identification sectors (a
// video, then a still), a static screen and a warnings screen; the whole boot runs on the
// real mode stack, and the screens play in turn before BootLoad goes.

namespace resource_tests {
namespace {

using test_support::FrameworkWorldRecord;
using WorldLines = std::vector<std::string>;

constexpr uint32_t kWorldFrameMs = 50;

class WorldFade : public CQBehaviour {
public:
    explicit WorldFade(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindOverlaySet) {}
};

// Every kind-23 behaviour is a texture overlay here.
CQBehaviour* FindTextureOverlay(CQWorldNode* node, int overlayKind)
{
    return overlayKind == 1 && node != nullptr ? node->GetBehaviour(kBehaviourKindOverlay) : nullptr;
}

class BootScreensWorld : public FrameworkWorldsTest {
protected:
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        savedDebug_ = *GetFrameworkDebugSettings();
        *GetFrameworkDebugSettings() = FrameworkDebugSettings{};
        savedProject_ = GetFrameworkProjectValues();
        HashBehaviourKindTable();
        test_support::RegisterTestTransitionKind();
        RegisterModeRows(FrameworkModeRows(), "BootScreensWorld");
        RegisterBehaviourRows(FrameworkBootLoadStateRows(), "BootScreensWorld");
        RegisterBehaviourClass<korvex::overlay::BehaviourTextureOverlay>(
            korvex::overlay::BehaviourTextureOverlay::kClassName, 0);
        RegisterBehaviourClass<WorldFade>("korvex::overlay::BehaviourOverlaySet", 1);
        previousFinder_ = SetNodeOverlayFinder(&FindTextureOverlay);
        overlays_.ownFadeDuration = 0.25f;
    }
    void TearDown() override
    {
        FrameworkWorldsTest::TearDown();
        SetNodeOverlayFinder(previousFinder_);
        *GetFrameworkDebugSettings() = savedDebug_;
        GetFrameworkProjectValues() = savedProject_;
    }

    // The standard worlds with the boot screens in w_BootLoad.
    static std::vector<FrameworkWorldRecord> Worlds()
    {
        std::vector<FrameworkWorldRecord> worlds = test_support::StandardFrameworkWorlds();
        worlds[0] = test_support::BootLoadWorldWithScreens(true);
        return worlds;
    }

    void Step()
    {
        clock_.AdvanceMs(kWorldFrameMs);
        overlays_.Tick(float(kWorldFrameMs) / 1000.0f);
        Frame();
        // The present advances the videos.
        bdVideoUpdate();
    }
    bool StepUntil(const std::function<bool()>& test, int frames = 2000)
    {
        for (int i = 0; i < frames; ++i) {
            if (test())
                return true;
            Step();
        }
        return test();
    }
    BootSystem* Boot() const { return dynamic_cast<BootSystem*>(GetFrameworkSystem(kSystemBoot)); }

    test_support::OwnBehaviourTable behaviours_{64};
    test_support::FakeClock clock_;
    test_support::RecordingOverlayCalls overlays_;
    FakeVideos videos_;
    NodeOverlayFinder previousFinder_ = nullptr;
    FrameworkDebugSettings savedDebug_{};
    FrameworkProjectValues savedProject_{};
};

TEST_F(BootScreensWorld, TheScreensPlayInTurnAndTheBootEndsInTheFrontEnd)
{
    AddWorlds(Worlds());
    test_support::MessageCapture messages;
    ASSERT_NE(StartBootLoadMode(), nullptr);
    videos_.play = true;
    ASSERT_TRUE(StepUntil([&] { return Boot() != nullptr && Boot()->IsReady() == 1; }))
        << ::testing::PrintToString(messages.Messages()) << ::testing::PrintToString(StackNames());
    ASSERT_EQ(Boot()->StateCount(), 3u);
    auto* idents = dynamic_cast<korvex::framework::boot::BootLoadState_Idents*>(Boot()->State(0));
    auto* still = dynamic_cast<korvex::framework::boot::BootLoadState_Static*>(Boot()->State(1));
    auto* warning = dynamic_cast<korvex::framework::boot::BootLoadState_StrapsWarning*>(Boot()->State(2));
    ASSERT_NE(idents, nullptr);
    ASSERT_NE(still, nullptr);
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(idents->EntryCount(), 2u);
    ASSERT_NE(still->sector, nullptr);
    EXPECT_STREQ(still->sector->sectorName, "Still");
    ASSERT_NE(warning->sector, nullptr);
    EXPECT_STREQ(warning->sector->sectorName, "Warnings");
    EXPECT_NE(warning->overlay, nullptr) << "the warnings sector's texture overlay";
    ASSERT_NE(warning->imagePackage, nullptr);
    EXPECT_STREQ(warning->imagePackage->name, "packages\\wiistrapimages");

    // The video opens and shows through its overlay; its end moves on to the still.
    ASSERT_TRUE(StepUntil([&] { return videos_.Open() != nullptr; }));
    EXPECT_EQ(videos_.log, WorldLines{std::string("Open videos\\") + test_support::kBootVideoFile});
    ASSERT_NE(idents->videoOverlay, nullptr);
    ASSERT_TRUE(StepUntil([&] { return overlays_.overlays[idents->videoOverlay].displayTexture != nullptr; }));
    EXPECT_NE(idents->videoOverlay->node->Flags() & kNodeShown, 0u);
    StepUntil([] { return false; }, 5);
    videos_.End(1);
    EXPECT_EQ(idents->videoOverlay->node->Flags() & kNodeShown, 0u);
    EXPECT_EQ(overlays_.overlays[idents->videoOverlay].displayTexture, nullptr);

    // The still, then the static screen (which builds the stack); the warnings screen, whose
    // images package no writer made, ends at its maximum time, and BootLoad goes with its
    // screens.
    ASSERT_TRUE(StepUntil([&] { return idents->active == 0; }));
    EXPECT_EQ(Boot()->CurrentState(), 1u);
    ASSERT_TRUE(StepUntil([&] { return still->active == 0; }));
    ASSERT_TRUE(StepUntil([&] { return korvex::framework::mode::BootLoad::Live() == nullptr; }))
        << ::testing::PrintToString(StackNames());
    EXPECT_EQ(StackNames(), (WorldLines{"FrontEnd", "Transition", "Menu", "Global"}));
    EXPECT_EQ(bdVideoCountActive(), 0);
}

} // namespace
} // namespace resource_tests
