// The Windows Media play over the linked stream play module, on Wine's Direct3D 9: the 12
// entries bound through a seam (any one missing answers 6), the play drawn by the module's
// own thread while the caller watches once a second at the lowest priority and then gets its
// own priority back, the events and results (played, stopped, declined, failed with its
// message), and a library loaded, initialised and freed around every play.

#include "media/video/windows_media_play.h"
#include "media/video/wm_library.h"
#include "media/video/linked_module.h"
#include "media/video/theora_audio.h"
#include "media/video/video.h"

#include "display/device/display.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/files.h"

#include "support/case_names.h"
#include "support/display_session.h"
#include "support/message_capture.h"
#include "support/temp_folder.h"
#include "support/theora_session.h"
#include "support/video_display_port_scope.h"
#include "support/video_container_writer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::ContainerVideo;

// What the recording module saw of the real one's calls.
struct ModuleCalls {
    int initialised = 0;
    int shutdowns = 0;
    int pauses = 0;
    int lastPause = -1;
    int stops = 0;
    bdStreamPlayStats stats{0, 0, -1, 0};
    std::vector<uint32_t> lastPixels;
    size_t frameWords = 0;
};
ModuleCalls g_calls;

int RecordInitialise(HWND__* window, IDirect3D9* d3d, IDirect3DDevice9* device, bdStreamPlayPrint print)
{
    ++g_calls.initialised;
    return spInitialise(window, d3d, device, print);
}

int RecordShutdown()
{
    ++g_calls.shutdowns;
    return spShutdown();
}

int RecordPause(int pause)
{
    ++g_calls.pauses;
    g_calls.lastPause = pause;
    return spPauseVideo(pause);
}

// Keeps what the play drew before the play goes.
int RecordStop()
{
    ++g_calls.stops;
    const bdStreamPlayStats stats = spGetStats();
    if (stats.framesDrawn > 0 || g_calls.stats.framesDrawn == 0) {
        g_calls.stats = stats;
    }
    if (spLastPixels() != nullptr && g_calls.frameWords != 0) {
        g_calls.lastPixels.assign(spLastPixels(), spLastPixels() + g_calls.frameWords);
    }
    return spStopVideo();
}

// The linked module with its initialise, shutdown, pause and stop recorded.
class RecordingModule {
public:
    RecordingModule()
    {
        const bdLinkedModule* linked = bdStreamPlayModule();
        exports_.assign(linked->exports, linked->exports + linked->count);
        for (bdLinkedExport& e : exports_) {
            if (std::strcmp(e.name, "wmInitialise") == 0) {
                e.function = reinterpret_cast<bdLinkedFunction>(&RecordInitialise);
            } else if (std::strcmp(e.name, "wmShutdown") == 0) {
                e.function = reinterpret_cast<bdLinkedFunction>(&RecordShutdown);
            } else if (std::strcmp(e.name, "wmPauseVideo") == 0) {
                e.function = reinterpret_cast<bdLinkedFunction>(&RecordPause);
            } else if (std::strcmp(e.name, "wmStopVideo") == 0) {
                e.function = reinterpret_cast<bdLinkedFunction>(&RecordStop);
            }
        }
        module_ = {"recording", exports_.data(), int(exports_.size())};
        g_calls = ModuleCalls{};
        bdVideoPlayStreamSetLibrarySource(&module_);
    }
    ~RecordingModule() { bdVideoPlayStreamSetLibrarySource(nullptr); }
    RecordingModule(const RecordingModule&) = delete;
    RecordingModule& operator=(const RecordingModule&) = delete;

private:
    std::vector<bdLinkedExport> exports_;
    bdLinkedModule module_{};
};

struct PlayRecord {
    std::vector<int> events;
    std::vector<int> values;
    int32_t startBlock[5] = {};
    int32_t endBlock[5] = {};
    bool decline = false;
    bool stop = false;
    std::vector<int> priorities;  // the calling thread's priority at each event 4
};

int Record(int event, int value, void* data, uintptr_t user)
{
    auto* record = reinterpret_cast<PlayRecord*>(user);
    record->events.push_back(event);
    record->values.push_back(value);
    if (event == kVideoPlayEventStart) {
        std::memcpy(record->startBlock, data, sizeof record->startBlock);
        return record->decline ? 0 : 1;
    }
    if (event == kVideoPlayEventEnd) {
        std::memcpy(record->endBlock, data, sizeof record->endBlock);
    }
    if (event == kVideoPlayEventFrame) {
        record->priorities.push_back(GetThreadPriority(GetCurrentThread()));
        return record->stop ? 1 : 0;
    }
    return 1;
}

// The display open and the data root at the folder for the body; the root, the seam and the
// thread's priority restored after.
void WithDisplayAndRoot(const test_support::TempFolder& folder, const std::function<void()>& body)
{
    test_support::RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(96, 64, 32, 24, kDisplayFlagWindowed), 1);
        const std::string root = bkGetFileRoot() != nullptr ? bkGetFileRoot() : "";
        ASSERT_EQ(bkSetFileRoot(folder.Path().c_str()), 1);
        const int priority = GetThreadPriority(GetCurrentThread());
        body();
        SetThreadPriority(GetCurrentThread(), priority);
        bkSetFileRoot(root.empty() ? nullptr : root.c_str());
    });
}

ContainerVideo ShortVideo()
{
    ContainerVideo video;
    video.width = 48;
    video.height = 32;
    video.frames = 12;
    video.rateNumerator = 40;  // 0.3 s
    return video;
}

TEST(WindowsMediaPlay, PlaysToTheEndDrawnByTheModulesThreadAndGivesThePriorityBack)
{
    test_support::TempFolder folder;
    const ContainerVideo video = ShortVideo();
    ASSERT_TRUE(test_support::WriteContainerFile(folder.File("intro.wmv"), video));
    WithDisplayAndRoot(folder, [&] {
        RecordingModule module;
        g_calls.frameWords = size_t(video.width) * video.height;
        ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
        PlayRecord record;
        EXPECT_EQ(bdVideoPlayByExtension("intro.wmv", kVideoFlagNoInputUpdate, Record,
                                         reinterpret_cast<uintptr_t>(&record), 255, 0, nullptr),
                  kVideoPlayPlayed);
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
        ASSERT_GE(record.events.size(), 3u);
        EXPECT_EQ(record.events.front(), kVideoPlayEventStart);
        EXPECT_EQ(record.events.back(), kVideoPlayEventEnd);
        // Width, height and length (12 frames at 40 a second: 300 ms).
        EXPECT_EQ(record.startBlock[0], 48);
        EXPECT_EQ(record.startBlock[1], 32);
        EXPECT_EQ(record.startBlock[2], 300);
        EXPECT_EQ(record.startBlock[3], 0);
        EXPECT_EQ(std::memcmp(record.startBlock, record.endBlock, sizeof record.endBlock), 0);
        ASSERT_FALSE(record.priorities.empty());
        for (int p : record.priorities) {
            EXPECT_EQ(p, THREAD_PRIORITY_LOWEST) << "the caller waits at the lowest priority";
        }
        EXPECT_GE(record.values.back(), 300) << "the end reports the video's time";

        EXPECT_EQ(g_calls.initialised, 1);
        EXPECT_EQ(g_calls.shutdowns, 1);
        EXPECT_EQ(g_calls.pauses, 0);
        // The module drew on its own thread, up to the last frame, which is what it shows.
        EXPECT_GT(g_calls.stats.framesDrawn, 0);
        EXPECT_NE(g_calls.stats.drawThread, 0u);
        EXPECT_NE(g_calls.stats.drawThread, GetCurrentThreadId());
        EXPECT_EQ(g_calls.stats.lastFrame, 11);
        EXPECT_EQ(g_calls.stats.readErrors, 0);
        EXPECT_EQ(g_calls.lastPixels, test_support::ContainerFrame(video, 11));
    });
}

struct ResultCase {
    const char* name;
    bool decline;
    bool stop;
    int result;
    int frameEvents;
    int pauses;
};

void PrintTo(const ResultCase& c, std::ostream* os)
{
    *os << c.name;
}

class WindowsMediaPlayResult : public ::testing::TestWithParam<ResultCase> {};

TEST_P(WindowsMediaPlayResult, EndsWithEventOneAndTheLibraryFreed)
{
    test_support::TempFolder folder;
    ContainerVideo video = ShortVideo();
    video.frames = 400;  // 10 s: the play cannot end by itself meanwhile
    ASSERT_TRUE(test_support::WriteContainerFile(folder.File("long.wmv"), video));
    WithDisplayAndRoot(folder, [&] {
        RecordingModule module;
        PlayRecord record;
        record.decline = GetParam().decline;
        record.stop = GetParam().stop;
        EXPECT_EQ(bdVideoPlayStream("long.wmv", kVideoFlagNoInputUpdate, Record, reinterpret_cast<uintptr_t>(&record),
                                    255, 0, nullptr),
                  GetParam().result);
        int frames = 0;
        for (int e : record.events) {
            frames += e == kVideoPlayEventFrame;
        }
        EXPECT_EQ(frames, GetParam().frameEvents);
        ASSERT_FALSE(record.events.empty());
        EXPECT_EQ(record.events.front(), kVideoPlayEventStart);
        EXPECT_EQ(record.events.back(), kVideoPlayEventEnd);
        EXPECT_EQ(g_calls.pauses, GetParam().pauses);
        if (GetParam().pauses > 0) {
            EXPECT_EQ(g_calls.lastPause, 1);
        }
        EXPECT_EQ(g_calls.stops, 1);
        EXPECT_EQ(g_calls.shutdowns, 1);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsMediaPlayResult,
                         ::testing::Values(ResultCase{"declined at event 0", true, false, kVideoPlayDeclined, 0, 0},
                                           ResultCase{"stopped at the first event 4", false, true, kVideoPlayStopped,
                                                      1, 1}),
                         test_support::CaseNameFrom(&ResultCase::name));

TEST(WindowsMediaPlay, TwoPlaysInARowLoadInitialiseAndFreeTheLibraryTwice)
{
    test_support::TempFolder folder;
    ContainerVideo video = ShortVideo();
    video.frames = 4;
    ASSERT_TRUE(test_support::WriteContainerFile(folder.File("a.wmv"), video));
    WithDisplayAndRoot(folder, [&] {
        RecordingModule module;
        EXPECT_EQ(bdVideoPlayStream("a.wmv", kVideoFlagNoInputUpdate, nullptr, 0, 255, 0, nullptr), kVideoPlayPlayed);
        EXPECT_EQ(bdVideoPlayStream("a.wmv", kVideoFlagNoInputUpdate, nullptr, 0, 255, 0, nullptr), kVideoPlayPlayed);
        EXPECT_EQ(g_calls.initialised, 2);
        EXPECT_EQ(g_calls.shutdowns, 2);
    });
}

TEST(WindowsMediaPlay, AFileThatDoesNotPlayPrintsItsPathAndAnswers6)
{
    test_support::TempFolder folder;
    std::vector<uint8_t> broken = test_support::WriteContainer(ShortVideo());
    broken[0] = 'X';
    {
        FILE* file = std::fopen(folder.File("broken.wmv").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(broken.data(), 1, broken.size(), file);
        std::fclose(file);
    }
    WithDisplayAndRoot(folder, [&] {
        RecordingModule module;
        for (const char* name : {"missing.wmv", "broken.wmv"}) {
            test_support::MessageCapture messages;
            PlayRecord record;
            EXPECT_EQ(bdVideoPlayStream(name, 0, Record, reinterpret_cast<uintptr_t>(&record), 255, 0, nullptr),
                      kVideoPlayFailed);
            EXPECT_TRUE(record.events.empty());
            const std::string expected = "bdVideoPlayStream(" + folder.File(name) + "): wmPlayVideo() failed.\n";
            ASSERT_EQ(messages.Messages().size(), 1u) << name;
            EXPECT_EQ(messages.Messages()[0], expected);
        }
        EXPECT_EQ(g_calls.initialised, 2);
        EXPECT_EQ(g_calls.shutdowns, 2) << "a failed play ends the library as a finished one does";
    });
}

struct MissingCase {
    const char* entry;
};

void PrintTo(const MissingCase& c, std::ostream* os)
{
    *os << c.entry;
}

class WindowsMediaPlayMissing : public ::testing::TestWithParam<MissingCase> {};

TEST_P(WindowsMediaPlayMissing, EntryAnswers6WithoutCallingTheLibrary)
{
    const bdLinkedModule* linked = bdStreamPlayModule();
    std::vector<bdLinkedExport> exports;
    for (int i = 0; i < linked->count; ++i) {
        if (std::strcmp(linked->exports[i].name, GetParam().entry) != 0) {
            exports.push_back(linked->exports[i]);
        }
    }
    ASSERT_EQ(int(exports.size()), linked->count - 1);
    const bdLinkedModule partial = {"partial", exports.data(), int(exports.size())};
    bdVideoPlayStreamSetLibrarySource(&partial);
    const test_support::ScopedVideoDisplayPort port;
    PlayRecord record;
    EXPECT_EQ(bdVideoPlayStream("any.wmv", 0, Record, reinterpret_cast<uintptr_t>(&record), 255, 0, nullptr),
              kVideoPlayFailed);
    EXPECT_TRUE(record.events.empty());
    bdVideoPlayStreamSetLibrarySource(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsMediaPlayMissing,
                         ::testing::Values(MissingCase{"wmInitialise"}, MissingCase{"wmShutdown"},
                                           MissingCase{"wmSetMemory"}, MissingCase{"wmSetPrint"},
                                           MissingCase{"wmPlayVideo"}, MissingCase{"wmPauseVideo"},
                                           MissingCase{"wmStopVideo"}, MissingCase{"wmGetVideoInfo"},
                                           MissingCase{"wmGetVideoStatus"}, MissingCase{"wmGetVideoTime"},
                                           MissingCase{"wmSetVideoTime"}, MissingCase{"wmRenderVideo"}),
                         test_support::CaseNameFrom(&MissingCase::entry));

TEST(WindowsMediaPlay, WithoutADeviceTheLibraryDoesNotInitialiseAnd6IsTheAnswer)
{
    RecordingModule module;
    const test_support::ScopedVideoDisplayPort port;
    EXPECT_EQ(bdVideoPlayStream("any.wmv", 0, nullptr, 0, 255, 0, nullptr), kVideoPlayFailed);
    EXPECT_EQ(g_calls.initialised, 1);
    EXPECT_EQ(g_calls.shutdowns, 0);
}

// ---- the sound track ----

enum class TrackAction { None, Pause, Move };

struct TrackCase {
    const char* name;
    TrackAction action;    // what the callback does at the first event 4
    int result;
    int voices;            // voices made over the play
    uint32_t firstFrame;   // the sample frame the last voice's block starts at
    int stops;             // of the last voice
};

void PrintTo(const TrackCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr uint32_t kTrackRate = 22050;
constexpr int32_t kTrackMoveMs = 1000;

// What the callback saw and did at the first event 4.
struct TrackWatch {
    test_support::ScriptedSound* sound = nullptr;
    TrackAction action = TrackAction::None;
    int frameEvents = 0;
    bool startedAtFirstFrame = false;
};

int WatchTrack(int event, int, void*, uintptr_t user)
{
    auto* watch = reinterpret_cast<TrackWatch*>(user);
    if (event != kVideoPlayEventFrame)
        return 1;
    if (watch->frameEvents++ != 0)
        return 0;
    watch->startedAtFirstFrame = watch->sound->Voice() != nullptr && watch->sound->Voice()->started;
    if (watch->action == TrackAction::Move)
        spSetVideoTime(kTrackMoveMs);
    return watch->action == TrackAction::Pause ? 1 : 0;
}

class WindowsMediaSoundTrack : public ::testing::TestWithParam<TrackCase> {};

TEST_P(WindowsMediaSoundTrack, PlaysOnOneVoiceOfTheVideoSoundOutputThatGoesWithThePlay)
{
    const TrackCase& c = GetParam();
    test_support::TempFolder folder;
    ContainerVideo video = ShortVideo();
    video.frames = 80;  // 2 s
    video.soundRate = kTrackRate;
    video.soundChannels = 2;
    ASSERT_TRUE(test_support::WriteContainerFile(folder.File("track.wmv"), video));
    const std::vector<int16_t> tone = test_support::ContainerTone(video);
    ASSERT_EQ(tone.size(), size_t(2 * 2 * kTrackRate));
    WithDisplayAndRoot(folder, [&] {
        test_support::ScriptedSound sound;
        RecordingModule module;
        TrackWatch watch;
        watch.sound = &sound;
        watch.action = c.action;
        EXPECT_EQ(bdVideoPlayStream("track.wmv", kVideoFlagNoInputUpdate, WatchTrack,
                                    reinterpret_cast<uintptr_t>(&watch), 255, 0, nullptr),
                  c.result);
        EXPECT_TRUE(watch.startedAtFirstFrame) << "the track plays from the start of the pictures";
        EXPECT_EQ(sound.voicesMade, c.voices);
        test_support::ScriptedVoice* voice = sound.Voice();
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(voice->channels, 2);
        EXPECT_EQ(voice->rate, int(kTrackRate));
        ASSERT_EQ(voice->blocks.size(), 1u) << "the rest of the track in one block";
        EXPECT_NE(voice->flags[0] & kTheoraSubmitEndOfStream, 0u);
        const std::vector<int16_t> expected(tone.begin() + 2 * c.firstFrame, tone.end());
        ASSERT_EQ(voice->blocks[0].size(), expected.size() * 2);
        EXPECT_EQ(std::memcmp(voice->blocks[0].data(), expected.data(), voice->blocks[0].size()), 0);
        EXPECT_EQ(voice->stops, c.stops);
        // The play's end took its voice and its hold on the output.
        EXPECT_EQ(sound.voicesAlive, 0);
        EXPECT_EQ(sound.deviceReferences, 0);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsMediaSoundTrack,
    ::testing::Values(TrackCase{"PlayedToTheEnd", TrackAction::None, kVideoPlayPlayed, 1, 0, 0},
                      TrackCase{"PausedWithThePictures", TrackAction::Pause, kVideoPlayStopped, 1, 0, 1},
                      TrackCase{"MovedWithTheVideoTime", TrackAction::Move, kVideoPlayPlayed, 2,
                                kTrackRate * uint32_t(kTrackMoveMs) / 1000u, 0}),
    test_support::CaseNameFrom(&TrackCase::name));

TEST(WindowsMediaSoundTrack, WithoutASoundOutputThePicturesPlaySilent)
{
    test_support::TempFolder folder;
    ContainerVideo video = ShortVideo();
    video.soundRate = kTrackRate;
    ASSERT_TRUE(test_support::WriteContainerFile(folder.File("silent.wmv"), video));
    WithDisplayAndRoot(folder, [&] {
        test_support::ScriptedSound sound;
        sound.failDevice = true;
        RecordingModule module;
        g_calls.frameWords = size_t(video.width) * video.height;
        EXPECT_EQ(bdVideoPlayStream("silent.wmv", kVideoFlagNoInputUpdate, nullptr, 0, 255, 0, nullptr),
                  kVideoPlayPlayed);
        EXPECT_EQ(sound.voicesMade, 0);
        EXPECT_EQ(sound.deviceReferences, 0);
        EXPECT_EQ(g_calls.stats.lastFrame, int32_t(video.frames) - 1);
    });
}

} // namespace
