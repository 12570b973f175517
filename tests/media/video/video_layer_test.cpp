#include "media/video/video.h"

#include <gtest/gtest.h>

#include "display/device/display.h"
#include "display/device/frame.h"
#include "platform/app/display_flags.h"
#include "platform/app/window_shell.h"
#include "platform/kernel/base/lock.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/memory/heap_pool.h"
#include "platform/kernel/memory/memory.h"
#include "support/display_session.h"
#include "support/memory_system.h"

#include <windows.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::RunWithDisplay;

constexpr uint32_t kDefaultHeapHash = 0xf19e22dc; // "default"
constexpr char kRoot[] = "D:\\wendral\\data\\";

// What the recording players were asked, in order.
struct PlayerCall {
    std::string what;
    const bdVideoInstance* instance;
};

// One callback the layer or a player made.
struct CallbackCall {
    int event;
    int value;
    void* data;
    uintptr_t user;
    bool playerPresent;  // the instance still had its player at the call
};

// The players the layer is handed in these tests: they keep to the players' contracts on the
// instance record (kinds, states, the frame count) and record every call.
struct RecordingPlayers {
    std::vector<PlayerCall> calls;
    std::vector<CallbackCall> callbacks;
    int binkLoadAnswer = 1;
    bool binkOpens = true;
    bool theoraOpens = true;
    int framesToEnd = -1;  // updates while playing before a video ends; -1: never
    int playAnswer = 0;
    std::string playedName;
    uint32_t playedFlags = 0;
    uintptr_t playedUser = 0;
    int playedVolume = 0;
    int playedTrack = 0;
    bdSubtitlePlayer* playedSubtitles = nullptr;
    HeapPool* poolDuringOpen = reinterpret_cast<HeapPool*>(1);
};

RecordingPlayers* g_players = nullptr;
int g_binkRecord = 0;
int g_theoraRecord = 0;
// Texture addresses the players hand out; the layer passes them on without using them.
alignas(8) unsigned char g_binkTexture[8];
alignas(8) unsigned char g_theoraTexture[8];

void RecordCall(const char* what, const bdVideoInstance* instance)
{
    g_players->calls.push_back({what, instance});
}

void NoteDefaultPool()
{
    bkHeap* heap = bkFindHeap(kDefaultHeapHash);
    g_players->poolDuringOpen = heap != nullptr ? heap->currentPool : nullptr;
}

int BinkLoad()
{
    RecordCall("bink load", nullptr);
    return g_players->binkLoadAnswer;
}

int BinkOpen(bdVideoInstance* instance)
{
    RecordCall("bink open", instance);
    NoteDefaultPool();
    if (!g_players->binkOpens) {
        std::memset(static_cast<void*>(instance), 0, sizeof *instance);
        return 0;
    }
    instance->playerKind = kVideoPlayerBink;
    instance->player = &g_binkRecord;
    instance->state = kVideoStatePlaying;
    return 1;
}

int BinkUpdate(bdVideoInstance* instance)
{
    RecordCall("bink update", instance);
    ++instance->frameCount;
    return 1;
}

int32_t BinkPause(bdVideoInstance* instance, int pause)
{
    RecordCall(pause ? "bink pause" : "bink resume", instance);
    return pause ? kVideoStatePaused : kVideoStatePlaying;
}

bdTexture* BinkTexture(bdVideoInstance* instance)
{
    RecordCall("bink texture", instance);
    return reinterpret_cast<bdTexture*>(g_binkTexture);
}

void BinkClose(bdVideoInstance* instance)
{
    RecordCall("bink close", instance);
    std::memset(static_cast<void*>(instance), 0, sizeof *instance);
}

// The Theora step: state 1 opens against the reopen budget, 2 ends buffering, 4 plays until
// the video ends (and reopens when it loops).
int TheoraUpdate(bdVideoInstance* instance)
{
    RecordCall("theora update", instance);
    switch (instance->state) {
    case kVideoStateOpenTheora:
        NoteDefaultPool();
        instance->playerKind = kVideoPlayerTheora;
        if (--instance->reopenBudget <= 0) {
            if (instance->callback != nullptr)
                instance->callback(kVideoEventReopenSpent, 0, instance, instance->userValue);
            instance->state = kVideoStateFree;
        } else if (g_players->theoraOpens) {
            instance->player = &g_theoraRecord;
            instance->state = kVideoStateBuffering;
        } else {
            instance->state = kVideoStateFree;
        }
        break;
    case kVideoStateBuffering:
        instance->state = kVideoStatePlaying;
        break;
    case kVideoStatePaused:
        break;
    default:
        ++instance->frameCount;
        if (g_players->framesToEnd >= 0 && instance->frameCount >= g_players->framesToEnd) {
            instance->player = nullptr;
            instance->frameCount = 0;
            instance->state = (instance->flags & kVideoFlagLoop) != 0 ? kVideoStateOpenTheora : kVideoStateFree;
        }
        break;
    }
    return 1;
}

int32_t TheoraPause(bdVideoInstance* instance, int pause)
{
    RecordCall(pause ? "theora pause" : "theora resume", instance);
    return pause ? kVideoStatePaused : kVideoStatePlaying;
}

bdTexture* TheoraTexture(bdVideoInstance* instance)
{
    RecordCall("theora texture", instance);
    return reinterpret_cast<bdTexture*>(g_theoraTexture);
}

void TheoraClose(bdVideoInstance* instance)
{
    RecordCall("theora close", instance);
}

int Play(const char* what, const char* name, uint32_t flags, uintptr_t user, int volume, int track,
         bdSubtitlePlayer* subtitles)
{
    RecordCall(what, nullptr);
    g_players->playedName = name;
    g_players->playedFlags = flags;
    g_players->playedUser = user;
    g_players->playedVolume = volume;
    g_players->playedTrack = track;
    g_players->playedSubtitles = subtitles;
    return g_players->playAnswer;
}

int BinkPlay(const char* name, uint32_t flags, bdVideoCallback, uintptr_t user, int volume, int track,
             bdSubtitlePlayer* subtitles)
{
    return Play("bink play", name, flags, user, volume, track, subtitles);
}

int TheoraPlay(const char* name, uint32_t flags, bdVideoCallback, uintptr_t user, int volume, int track,
               bdSubtitlePlayer* subtitles)
{
    return Play("theora play", name, flags, user, volume, track, subtitles);
}

int StreamPlay(const char* name, uint32_t flags, bdVideoCallback, uintptr_t user, int volume, int track,
               bdSubtitlePlayer* subtitles)
{
    return Play("stream play", name, flags, user, volume, track, subtitles);
}

constexpr bdVideoPlayers kRecordingPlayers = {BinkLoad,     BinkOpen,     BinkUpdate,    BinkPause, BinkTexture,
                                              BinkClose,    BinkPlay,     TheoraUpdate,  TheoraPause,
                                              TheoraTexture, TheoraClose, TheoraPlay,    StreamPlay};

int RecordCallback(int event, int value, void* data, uintptr_t user)
{
    const auto* instance = static_cast<const bdVideoInstance*>(data);
    const bool present = event == kVideoEventClosing && instance != nullptr && instance->player != nullptr;
    g_players->callbacks.push_back({event, value, data, user, present});
    return 1;
}

std::vector<std::string> Calls()
{
    std::vector<std::string> out;
    for (const PlayerCall& call : g_players->calls)
        out.push_back(call.what);
    return out;
}

// The layer with the recording players and a data root of the test's own; the players, the
// slot count, the root and the quit flag are put back afterwards.
class VideoLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        savedRoot_ = bkGetFileRoot();
        bkSetFileRoot(kRoot);
        savedCount_ = bdVideoMaxInstances();
        g_players = &players_;
        previous_ = bdVideoSetPlayers(&kRecordingPlayers);
    }
    void TearDown() override
    {
        if (bdVideoRunning() != 0 && started_) {
            bdVideoCloseAll();
            bdVideoShutdown();
        }
        bSetQuitFlag(0);
        bdVideoSetPlayers(previous_ == &bdVideoLinkedPlayers() ? nullptr : previous_);
        g_players = nullptr;
        bdVideoSetMaxInstances(savedCount_);
        bkSetFileRoot(savedRoot_.c_str());
    }

    // Starts the layer without a display.
    void Start(int slots = 2)
    {
        ASSERT_EQ(bdVideoRunning(), 0) << "no layer runs before the test";
        bdVideoSetMaxInstances(slots);
        ASSERT_EQ(bdVideoInit(), 1);
        started_ = true;
    }

    bdVideoInstance* Open(const char* name, uint32_t flags = 0, const void* owner = nullptr, uintptr_t user = 0)
    {
        return bdVideoOpen(owner, name, flags, RecordCallback, user, 255, 0, 0, nullptr);
    }

    RecordingPlayers players_;

private:
    std::string savedRoot_;
    int savedCount_ = 0;
    const bdVideoPlayers* previous_ = nullptr;
    bool started_ = false;
};

TEST_F(VideoLayerTest, TwoSlotsByDefaultRefuseAThirdOpenAndAThirdSlotTakesIt)
{
    EXPECT_EQ(bdVideoMaxInstances(), 2) << "the count at process start";
    Start(bdVideoMaxInstances());
    bdVideoInstance* first = Open("a.ogv");
    bdVideoInstance* second = Open("b.ogv");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    const size_t callsBefore = players_.calls.size();
    EXPECT_EQ(Open("c.ogv"), nullptr);
    EXPECT_EQ(players_.calls.size(), callsBefore) << "no player is asked without a free slot";
    EXPECT_EQ(bdVideoCountActive(), 2);
    bdVideoCloseAll();
    bdVideoShutdown();

    bdVideoSetMaxInstances(0);
    EXPECT_EQ(bdVideoMaxInstances(), 2) << "0 keeps the count";
    bdVideoSetMaxInstances(3);
    ASSERT_EQ(bdVideoInit(), 1);
    EXPECT_NE(Open("a.ogv"), nullptr);
    EXPECT_NE(Open("b.ogv"), nullptr);
    EXPECT_NE(Open("c.ogv"), nullptr);
    EXPECT_EQ(Open("d.ogv"), nullptr);
    EXPECT_EQ(bdVideoCountActive(), 3);
}

TEST_F(VideoLayerTest, StartUpGivesAnEmptyTableAndFullVolumeAndShutdownFreesIt)
{
    Start();
    bdVideoSetGlobalVolume(40);
    EXPECT_EQ(bdVideoGlobalVolume(), 40);
    bdVideoSetGlobalVolume(300);
    EXPECT_EQ(bdVideoGlobalVolume(), 255);
    bdVideoSetGlobalVolume(-5);
    EXPECT_EQ(bdVideoGlobalVolume(), 0);
    bdVideoShutdown();
    EXPECT_EQ(bdVideoRunning(), 0);
    EXPECT_EQ(Open("a.ogv"), nullptr) << "no table, no open";
    EXPECT_EQ(bdVideoCountActive(), 0);
    ASSERT_EQ(bdVideoInit(), 1);
    EXPECT_EQ(bdVideoGlobalVolume(), 255);
    EXPECT_EQ(bdVideoCountActive(), 0);
    EXPECT_EQ(bdVideoInit(), 1) << "a running layer answers 1 again";
}

TEST_F(VideoLayerTest, QuittingFailsEveryOpenWithoutAskingAPlayer)
{
    Start();
    bSetQuitFlag(1);
    EXPECT_EQ(Open("a.ogv"), nullptr);
    EXPECT_EQ(Open("a.bik"), nullptr);
    EXPECT_TRUE(players_.calls.empty());
    EXPECT_EQ(bdVideoCountActive(), 0);
    bSetQuitFlag(0);
    EXPECT_NE(Open("a.ogv"), nullptr);
}

// One open: the name (or data) and flags given, the player asked, and the path kept.
struct NameCase {
    const char* label;
    const char* name;  // null: a video in memory
    uint32_t flags;
    const char* player;  // "bink", "theora" or "" for none
    std::string path;    // the slot's file name after the open
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.label;
}

const std::string kLongName = std::string(250, 'v') + ".ogv";

const NameCase kNameCases[] = {
    {"RelativeOgv", "videos\\intro.ogv", 0, "theora", std::string(kRoot) + "videos\\intro.ogv"},
    {"RelativeOgg", "videos\\intro.ogg", 0, "theora", std::string(kRoot) + "videos\\intro.ogg"},
    {"RelativeBik", "videos\\intro.bik", 0, "bink", std::string(kRoot) + "videos\\intro.bik"},
    {"AbsoluteCapitalOgv", "C:\\Videos\\Intro.OGV", 0, "theora", "C:\\Videos\\Intro.OGV"},
    {"AbsoluteCapitalBik", "E:\\Movies\\Logo.BIK", 0, "bink", "E:\\Movies\\Logo.BIK"},
    {"RelativeCapitalOgvFindsNoPlayer", "videos\\Intro.OGV", 0, "", ""},
    {"OtherExtensionFindsNoPlayer", "videos\\intro.wmv", 0, "", ""},
    {"OtherExtensionForcedToTheora", "videos\\intro.wmv", kVideoFlagForceTheora, "theora",
     std::string(kRoot) + "videos\\intro.wmv"},
    {"BinkInMemory", nullptr, kVideoFlagInMemory | kVideoFlagMemoryIsBink, "bink", ""},
    {"TheoraInMemory", nullptr, kVideoFlagInMemory | kVideoFlagForceTheora, "theora", ""},
    {"MemoryOfNoKindFindsNoPlayer", nullptr, kVideoFlagInMemory, "", ""},
    {"PathBeyondTheSlotFails", kLongName.c_str(), 0, "", ""},
};

class VideoLayerNames : public VideoLayerTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(VideoLayerNames, TheNameChoosesThePlayerAndAnOpenWithoutOneFreesItsSlot)
{
    const NameCase& c = GetParam();
    Start();
    static const unsigned char kData[64] = {1, 2, 3};
    const char* nameOrData = c.name != nullptr ? c.name : reinterpret_cast<const char*>(kData);
    int owner = 0;
    bdVideoInstance* instance =
        bdVideoOpen(&owner, nameOrData, c.flags, RecordCallback, 77, 200, 3, sizeof kData, nullptr);
    const std::string player = c.player;
    if (player.empty()) {
        EXPECT_EQ(instance, nullptr);
        EXPECT_TRUE(players_.calls.empty()) << "no player was asked";
        EXPECT_EQ(bdVideoCountActive(), 0) << "the slot is free again";
        EXPECT_EQ(bdVideoFind(&owner), nullptr);
        // Both slots are still there to take.
        EXPECT_NE(Open("a.ogv"), nullptr);
        EXPECT_NE(Open("b.ogv"), nullptr);
        return;
    }
    ASSERT_NE(instance, nullptr);
    const std::vector<std::string> expected =
        player == "bink" ? std::vector<std::string>{"bink load", "bink open"} : std::vector<std::string>{"theora update"};
    EXPECT_EQ(Calls(), expected);
    EXPECT_EQ(std::string(instance->fileName), c.path);
    EXPECT_EQ(instance->memoryData, c.name == nullptr ? static_cast<const void*>(kData) : nullptr);
    EXPECT_EQ(instance->memorySize, sizeof kData);
    EXPECT_EQ(instance->flags, c.flags);
    EXPECT_EQ(instance->owner, &owner);
    EXPECT_EQ(instance->userValue, 77u);
    EXPECT_EQ(instance->volume, 200);
    EXPECT_EQ(instance->soundTrack, 3);
    EXPECT_EQ(instance->callback, &RecordCallback);
    EXPECT_EQ(instance->playerKind, player == "bink" ? kVideoPlayerBink : kVideoPlayerTheora);
    // The Theora open's first step spends one of the 50 reopens.
    EXPECT_EQ(instance->reopenBudget, player == "theora" ? kVideoReopenBudget - 1 : kVideoReopenBudget);
    EXPECT_EQ(bdVideoCountActive(), 1);
}

INSTANTIATE_TEST_SUITE_P(Names, VideoLayerNames, ::testing::ValuesIn(kNameCases),
                         [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST_F(VideoLayerTest, APlayerThatDoesNotLoadOrOpenLeavesTheSlotFree)
{
    Start();
    players_.binkLoadAnswer = 0;
    EXPECT_EQ(Open("a.bik"), nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"bink load"})) << "no open without the library";
    EXPECT_EQ(bdVideoCountActive(), 0);

    players_.calls.clear();
    players_.binkLoadAnswer = 1;
    players_.binkOpens = false;
    EXPECT_EQ(Open("a.bik"), nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"bink load", "bink open"}));
    EXPECT_EQ(bdVideoCountActive(), 0);

    players_.theoraOpens = false;
    EXPECT_EQ(Open("a.ogv"), nullptr);
    EXPECT_EQ(bdVideoCountActive(), 0);
    EXPECT_TRUE(players_.callbacks.empty()) << "a failed open is not a close";
}

TEST_F(VideoLayerTest, WithNoPlayerLinkedEveryOpenFailsAndEveryPlayAnswers6)
{
    bdVideoPlayers none{};
    bdVideoSetPlayers(&none);
    Start();
    EXPECT_EQ(Open("a.bik"), nullptr);
    EXPECT_EQ(Open("a.ogv"), nullptr);
    EXPECT_EQ(bdVideoCountActive(), 0);
    EXPECT_EQ(bdVideoPlayByExtension("a.bik", 0, nullptr, 0, 255, 0, nullptr), kVideoPlayFailed);
    EXPECT_EQ(bdVideoPlayByExtension("a.ogv", 0, nullptr, 0, 255, 0, nullptr), kVideoPlayFailed);
    EXPECT_EQ(bdVideoPlayByExtension("a.wmv", 0, nullptr, 0, 255, 0, nullptr), kVideoPlayFailed);
}

// Which player's close an instance of each kind reaches.
struct CloseCase {
    const char* label;
    const char* name;
    const char* close;
};

void PrintTo(const CloseCase& c, std::ostream* os)
{
    *os << c.label;
}

class VideoLayerClose : public VideoLayerTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(VideoLayerClose, CloseTellsTheCallbackFirstAndASecondCloseAnswers0)
{
    Start();
    bdVideoInstance* instance = Open(GetParam().name, 0, nullptr, 0x1234);
    ASSERT_NE(instance, nullptr);
    players_.calls.clear();
    EXPECT_EQ(bdVideoClose(instance), 1);
    ASSERT_EQ(players_.callbacks.size(), 1u);
    const CallbackCall& call = players_.callbacks[0];
    EXPECT_EQ(call.event, kVideoEventClosing);
    EXPECT_EQ(call.value, 0);
    EXPECT_EQ(call.data, instance);
    EXPECT_EQ(call.user, 0x1234u);
    EXPECT_TRUE(call.playerPresent) << "the callback hears of the close before the player goes";
    EXPECT_EQ(Calls(), (std::vector<std::string>{GetParam().close}));
    EXPECT_EQ(instance->player, nullptr);
    EXPECT_EQ(instance->state, kVideoStateFree);
    EXPECT_EQ(bdVideoCountActive(), 0);
    EXPECT_EQ(bdVideoClose(instance), 0);
    EXPECT_EQ(players_.callbacks.size(), 1u) << "a second close calls nothing";
    EXPECT_EQ(bdVideoClose(nullptr), 0);
    bdVideoInstance stranger{};
    stranger.state = kVideoStatePlaying;
    stranger.player = &stranger;
    EXPECT_EQ(bdVideoClose(&stranger), 0) << "a record outside the table is not closed";
}

const CloseCase kCloseCases[] = {{"Bink", "a.bik", "bink close"}, {"Theora", "a.ogv", "theora close"}};

INSTANTIATE_TEST_SUITE_P(Kinds, VideoLayerClose, ::testing::ValuesIn(kCloseCases),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.label); });

TEST_F(VideoLayerTest, CloseAllClosesEverySlotInTableOrder)
{
    Start(3);
    bdVideoInstance* a = Open("a.ogv", 0, nullptr, 1);
    bdVideoInstance* b = Open("b.bik", 0, nullptr, 2);
    bdVideoInstance* c = Open("c.ogv", 0, nullptr, 3);
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
    ASSERT_LT(a, b);
    ASSERT_LT(b, c);
    bdVideoCloseAll();
    ASSERT_EQ(players_.callbacks.size(), 3u);
    EXPECT_EQ(players_.callbacks[0].user, 1u);
    EXPECT_EQ(players_.callbacks[1].user, 2u);
    EXPECT_EQ(players_.callbacks[2].user, 3u);
    EXPECT_EQ(bdVideoCountActive(), 0);
}

TEST_F(VideoLayerTest, ALoopingVideoBetweenItsEndAndItsReopenStillCloses)
{
    Start();
    players_.framesToEnd = 2;
    bdVideoInstance* instance = Open("loop.ogv", kVideoFlagLoop);
    ASSERT_NE(instance, nullptr);
    bdVideoUpdate();  // buffering ends
    bdVideoUpdate();
    bdVideoUpdate();  // the second frame ends the video: it waits to be reopened
    ASSERT_EQ(instance->state, kVideoStateOpenTheora);
    ASSERT_EQ(instance->player, nullptr);
    EXPECT_EQ(bdVideoCountActive(), 1);
    EXPECT_EQ(bdVideoClose(instance), 1);
    EXPECT_EQ(bdVideoCountActive(), 0);
    ASSERT_EQ(players_.callbacks.size(), 1u);
    EXPECT_EQ(players_.callbacks[0].event, kVideoEventClosing);
    players_.calls.clear();
    bdVideoUpdate();
    EXPECT_TRUE(players_.calls.empty()) << "nothing reopens it";
}

TEST_F(VideoLayerTest, TheUpdateAdvancesEachOpenSlotThroughItsOwnPlayer)
{
    Start(3);
    bdVideoInstance* theora = Open("a.ogv");
    bdVideoInstance* bink = Open("b.bik");
    ASSERT_TRUE(theora != nullptr && bink != nullptr);
    players_.calls.clear();
    bdVideoUpdate();
    ASSERT_EQ(players_.calls.size(), 2u) << "the free third slot is skipped";
    EXPECT_EQ(players_.calls[0].what, "theora update");
    EXPECT_EQ(players_.calls[0].instance, theora);
    EXPECT_EQ(players_.calls[1].what, "bink update");
    EXPECT_EQ(players_.calls[1].instance, bink);
    EXPECT_EQ(theora->state, kVideoStatePlaying);
    EXPECT_EQ(bink->frameCount, 1);
    bdVideoClose(theora);
    players_.calls.clear();
    bdVideoUpdate();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"bink update"}));
}

TEST_F(VideoLayerTest, PauseTakesThePlayersStateAndABusylessInstanceIsLeftAlone)
{
    Start();
    bdVideoInstance* theora = Open("a.ogv");
    bdVideoInstance* bink = Open("b.bik");
    ASSERT_TRUE(theora != nullptr && bink != nullptr);
    players_.calls.clear();
    EXPECT_EQ(bdVideoPause(theora, 1), 1);
    EXPECT_EQ(theora->state, kVideoStatePaused);
    EXPECT_EQ(bdVideoPause(bink, 1), 1);
    EXPECT_EQ(bink->state, kVideoStatePaused);
    EXPECT_EQ(bdVideoPause(bink, 0), 1);
    EXPECT_EQ(bink->state, kVideoStatePlaying);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"theora pause", "bink pause", "bink resume"}));
    bdVideoClose(theora);
    players_.calls.clear();
    EXPECT_EQ(bdVideoPause(theora, 1), 0);
    EXPECT_EQ(bdVideoPause(nullptr, 1), 0);
    EXPECT_TRUE(players_.calls.empty());
    EXPECT_EQ(theora->state, kVideoStateFree);
}

// bdVideoIsPlaying over the states a slot can hold, with and without a player.
struct PlayingCase {
    int32_t state;
    bool player;
    int expected;
};

void PrintTo(const PlayingCase& c, std::ostream* os)
{
    *os << "state " << c.state << (c.player ? " with" : " without") << " a player";
}

TEST(VideoLayerBusy, PlayingMeansAPlayerAndAStateFrom2To8)
{
    const PlayingCase cases[] = {{0, true, 0}, {1, true, 0}, {2, true, 1}, {4, true, 1}, {6, true, 1},
                                 {8, true, 1}, {9, true, 0}, {-1, true, 0}, {4, false, 0}, {2, false, 0}};
    int player = 0;
    for (const PlayingCase& c : cases) {
        bdVideoInstance instance{};
        instance.state = c.state;
        instance.player = c.player ? &player : nullptr;
        EXPECT_EQ(bdVideoIsPlaying(&instance), c.expected) << ::testing::PrintToString(c);
    }
    EXPECT_EQ(bdVideoIsPlaying(nullptr), 0);
}

TEST_F(VideoLayerTest, TheTextureComesFromThePlayerOnceAFrameWasCounted)
{
    Start();
    bdVideoInstance* theora = Open("a.ogv");
    bdVideoInstance* bink = Open("b.bik");
    ASSERT_TRUE(theora != nullptr && bink != nullptr);
    players_.calls.clear();
    EXPECT_EQ(bdVideoGetTexture(theora), nullptr) << "buffering, no frame yet";
    EXPECT_EQ(bdVideoGetTexture(bink), nullptr) << "no frame yet";
    EXPECT_TRUE(players_.calls.empty()) << "the players are not asked before a frame";
    bdVideoUpdate();
    bdVideoUpdate();
    EXPECT_EQ(bdVideoGetTexture(theora), reinterpret_cast<bdTexture*>(g_theoraTexture));
    EXPECT_EQ(bdVideoGetTexture(bink), reinterpret_cast<bdTexture*>(g_binkTexture));
    EXPECT_EQ(bdVideoPause(theora, 1), 1);
    EXPECT_EQ(bdVideoGetTexture(theora), reinterpret_cast<bdTexture*>(g_theoraTexture)) << "a paused video shows";
    bdVideoClose(theora);
    EXPECT_EQ(bdVideoGetTexture(theora), nullptr);
    EXPECT_EQ(bdVideoGetTexture(nullptr), nullptr);
}

TEST_F(VideoLayerTest, FindAnswersTheLowestOpenSlotOfTheOwner)
{
    Start(3);
    int owner = 0;
    int other = 0;
    bdVideoInstance* first = Open("a.ogv", 0, &owner);
    bdVideoInstance* middle = Open("b.ogv", 0, &other);
    bdVideoInstance* last = Open("c.ogv", 0, &owner);
    ASSERT_TRUE(first != nullptr && middle != nullptr && last != nullptr);
    EXPECT_EQ(bdVideoFind(&owner), first);
    EXPECT_EQ(bdVideoFind(&other), middle);
    int nobody = 0;
    EXPECT_EQ(bdVideoFind(&nobody), nullptr);
    bdVideoClose(first);
    EXPECT_EQ(bdVideoFind(&owner), last);
    bdVideoClose(last);
    EXPECT_EQ(bdVideoFind(&owner), nullptr) << "closed slots are not found, whatever they still hold";
}

DWORD WINAPI CountOnAnotherThread(void* result)
{
    *static_cast<int*>(result) = bdVideoCountActive();
    return 0;
}

TEST_F(VideoLayerTest, TheActiveCountIsTakenUnderTheVideoLock)
{
    Start();
    ASSERT_NE(Open("a.ogv"), nullptr);
    ASSERT_NE(Open("b.bik"), nullptr);
    EXPECT_EQ(bdVideoCountActive(), 2);
    int counted = -1;
    HANDLE thread = nullptr;
    {
        bkScopedLock guard(bdVideoLock());
        thread = CreateThread(nullptr, 0, CountOnAnotherThread, &counted, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(WaitForSingleObject(thread, 100), DWORD(WAIT_TIMEOUT)) << "the count waits for the lock";
        EXPECT_EQ(counted, -1);
    }
    EXPECT_EQ(WaitForSingleObject(thread, 5000), DWORD(WAIT_OBJECT_0));
    CloseHandle(thread);
    EXPECT_EQ(counted, 2);
    EXPECT_EQ(bdVideoLock(), bdVideoLock()) << "one lock for the process";
}

TEST_F(VideoLayerTest, TheOpenSetsTheDefaultHeapsPoolAsideAndSelectsItAgain)
{
    bkHeap* heap = bkFindHeap(kDefaultHeapHash);
    ASSERT_NE(heap, nullptr);
    const bool pooling = (heap->flags & kHeapPooling) != 0;
    bkEnablePooling(1, heap);
    HeapPool* pool = bkCreatePool(4096, nullptr, heap);
    ASSERT_NE(pool, nullptr);
    HeapPool* before = heap->currentPool;
    bkSelectPool(pool);
    Start();
    EXPECT_NE(Open("a.ogv"), nullptr);
    EXPECT_EQ(players_.poolDuringOpen, nullptr) << "no pool during the Theora open";
    EXPECT_EQ(heap->currentPool, pool);
    players_.poolDuringOpen = pool;
    EXPECT_NE(Open("b.bik"), nullptr);
    EXPECT_EQ(players_.poolDuringOpen, nullptr) << "no pool during the Bink open";
    EXPECT_EQ(heap->currentPool, pool);
    // The layer's table was made while the pool was current, so it lives in the pool: the
    // layer goes before the pool does.
    bdVideoCloseAll();
    bdVideoShutdown();
    bkClosePool(pool, 0);
    bkDestroyPool(pool);
    if (before != nullptr)
        bkSelectPool(before);
    if (!pooling)
        bkEnablePooling(0, heap);
}

// A blocking play: the name given, the player it must reach.
struct PlayCase {
    const char* label;
    const char* name;
    const char* play;
};

void PrintTo(const PlayCase& c, std::ostream* os)
{
    *os << c.label;
}

class VideoLayerPlay : public VideoLayerTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(VideoLayerPlay, TheBlockingPlayIsChosenByTheLowerCasedName)
{
    const PlayCase& c = GetParam();
    int subtitles = 0;
    auto* subtitlePlayer = reinterpret_cast<bdSubtitlePlayer*>(&subtitles);
    // Each player's result comes back as it is.
    for (int answer : {kVideoPlayPlayed, kVideoPlayStopped, kVideoPlayDeclined, kVideoPlayFailed}) {
        players_.calls.clear();
        players_.playAnswer = answer;
        EXPECT_EQ(bdVideoPlayByExtension(c.name, 0x8100, RecordCallback, 99, 180, 2, subtitlePlayer), answer);
        EXPECT_EQ(Calls(), (std::vector<std::string>{c.play}));
    }
    EXPECT_EQ(players_.playedName, c.name) << "the player gets the name as given";
    EXPECT_EQ(players_.playedFlags, 0x8100u);
    EXPECT_EQ(players_.playedUser, 99u);
    EXPECT_EQ(players_.playedVolume, 180);
    EXPECT_EQ(players_.playedTrack, 2);
    EXPECT_EQ(players_.playedSubtitles, subtitlePlayer);
}

const PlayCase kPlayCases[] = {
    {"Bik", "videos\\intro.bik", "bink play"},
    {"CapitalBik", "VIDEOS\\INTRO.BIK", "bink play"},
    {"Ogv", "videos\\intro.ogv", "theora play"},
    {"CapitalOgg", "Videos\\Intro.OGG", "theora play"},
    {"Wmv", "videos\\intro.wmv", "stream play"},
    {"NoExtension", "videos\\intro", "stream play"},
    {"BikInTheFolderName", "videos.bik\\intro.ogv", "bink play"},
};

INSTANTIATE_TEST_SUITE_P(Extensions, VideoLayerPlay, ::testing::ValuesIn(kPlayCases),
                         [](const ::testing::TestParamInfo<PlayCase>& info) { return std::string(info.param.label); });

TEST_F(VideoLayerTest, ABlockingPlayWithoutANameFails)
{
    EXPECT_EQ(bdVideoPlayByExtension(nullptr, 0, nullptr, 0, 255, 0, nullptr), kVideoPlayFailed);
    EXPECT_TRUE(players_.calls.empty());
}

void* g_pendingEffect = nullptr;
int g_setterCalls = 0;

void* RecordingSetter(void* effect)
{
    ++g_setterCalls;
    void* previous = g_pendingEffect;
    g_pendingEffect = effect;
    return previous;
}

TEST(VideoLayerViewEffect, ClearingReachesTheInstalledSetterWithNull)
{
    int effect = 0;
    g_pendingEffect = &effect;
    g_setterCalls = 0;
    bdVideoClearPendingViewEffect();
    EXPECT_EQ(g_setterCalls, 0) << "nothing to call before a setter is installed";
    bdVideoSetViewEffectSetter(RecordingSetter);
    bdVideoClearPendingViewEffect();
    EXPECT_EQ(g_setterCalls, 1);
    EXPECT_EQ(g_pendingEffect, nullptr);
    bdVideoSetViewEffectSetter(nullptr);
}

TEST_F(VideoLayerTest, ShutdownWithoutADisplayClosesWhatStillPlays)
{
    Start();
    ASSERT_NE(Open("a.ogv", 0, nullptr, 5), nullptr);
    ASSERT_NE(Open("b.bik", 0, nullptr, 6), nullptr);
    bdVideoShutdown();
    EXPECT_EQ(bdVideoRunning(), 0);
    ASSERT_EQ(players_.callbacks.size(), 2u);
    EXPECT_EQ(players_.callbacks[0].event, kVideoEventClosing);
    EXPECT_EQ(players_.callbacks[1].event, kVideoEventClosing);
    EXPECT_EQ(Calls().back(), "bink close");
}

// The display's present drives the layer: counted presents and player steps.
int g_presents = 0;
void CountPresent()
{
    ++g_presents;
}

class VideoLayerDisplay : public VideoLayerTest {};

TEST_F(VideoLayerDisplay, EveryPresentAdvancesTheVideosExceptWhileQuitting)
{
    RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(160, 120, 32, 24, kDisplayFlagWindowed), 1);
        ASSERT_EQ(bdVideoRunning(), 1) << "the display started the layer";
        bdVideoInstance* instance = Open("a.ogv");
        ASSERT_NE(instance, nullptr);
        players_.calls.clear();
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(bdPresentFrame(0, 0, 0, 0, 0), 1);
        EXPECT_EQ(players_.calls.size(), 3u);
        EXPECT_EQ(instance->frameCount, 2) << "buffering ended at the first present";
        bSetQuitFlag(1);
        bdPresentFrame(0, 0, 0, 0, 0);
        bSetQuitFlag(0);
        EXPECT_EQ(players_.calls.size(), 3u) << "no step while quitting";
        bdVideoCloseAll();
    });
}

TEST_F(VideoLayerDisplay, ShutdownPresentsUntilNoVideoIsLeftThenThreeMore)
{
    RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(160, 120, 32, 24, kDisplayFlagWindowed), 1);
        players_.framesToEnd = 5;
        ASSERT_NE(Open("a.ogv"), nullptr);
        g_presents = 0;
        const bdPresentHook previous = bdSetPresentHook(CountPresent);
        bdVideoShutdown();
        bdSetPresentHook(previous);
        // One present ends buffering, five more play the five frames; then three.
        EXPECT_EQ(g_presents, 1 + 5 + 3);
        EXPECT_TRUE(players_.callbacks.empty()) << "the video ended by itself";
        EXPECT_EQ(bdVideoRunning(), 0);
        ASSERT_EQ(bdVideoInit(), 1) << "the display shuts a running layer down";
    });
}

TEST_F(VideoLayerDisplay, ShutdownClosesALoopingVideoOnceThePlayOutIsSpent)
{
    RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(160, 120, 32, 24, kDisplayFlagWindowed), 1);
        players_.framesToEnd = -1;
        ASSERT_NE(Open("a.ogv", kVideoFlagLoop), nullptr);
        g_presents = 0;
        const bdPresentHook previous = bdSetPresentHook(CountPresent);
        bdVideoShutdown();
        bdSetPresentHook(previous);
        EXPECT_EQ(g_presents, 600 + 3);
        ASSERT_EQ(players_.callbacks.size(), 1u);
        EXPECT_EQ(players_.callbacks[0].event, kVideoEventClosing);
        ASSERT_EQ(bdVideoInit(), 1);
    });
}

} // namespace
