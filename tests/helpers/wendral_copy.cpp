// The game as tests start it: the shipped program's composition, with the names of its two
// instance mutexes taken from the environment the test gives it.
//
// With WENDRAL_COPY_ONLINE_SCORE=BOARD:SCORE in its environment the copy also plays the part
// of a player in an online game. Once it is in a lobby it registers the game's boards with the
// online layer, as a level's start does, and logs each end-of-game request the game's modes
// make with its answer. Once the lobby's game runs its level (the level's game has started),
// the host posts SCORE on BOARD for its player through the framework's port and takes player
// 0's last life, so that the level's own mode ends the game. A guest asks the front end's
// leaderboard query for the top of BOARD every two seconds and logs each row the viewer
// publishes, once.

#include "engine/online/lobby/online_lobby.h"
#include "engine/online/modes/online_modes.h"
#include "engine/online/state/leaderboard_query.h"
#include "framework/online/online_layer_stand_in.h"
#include "game/modes/game_mode_hooks.h"
#include "game/player/wendral_player.h"
#include "game/world/game_events.h"
#include "game/startup/leaderboard_table.h"
#include "platform/kernel/base/modules.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/log/messages.h"
#include "program/program.h"
#include "support/game_copy.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* Given(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != 0 ? value : nullptr;
}

// A kernel module of its own, updated with the others at each present (the main thread).
constexpr uint32_t kScriptModuleKey = 0x400000;
constexpr float kGuestAskSeconds = 2.0f;
// The query's filter for the top of a board.
constexpr int32_t kTopOfBoard = 2;
// The framework's pad key of the host's player.
constexpr int32_t kHostPadKey = 0;

// The game's hooks as the modes reach them, saying what each end request answers.
class LoggedModeHooks : public GameModeHooks {
public:
    OnlineStartState OnlineStart() override
    {
        return inner != nullptr ? inner->OnlineStart() : OnlineStartState::kOffline;
    }
    int32_t RequestOnlineEndGame(int32_t flag) override
    {
        const int32_t answer = inner != nullptr ? inner->RequestOnlineEndGame(flag) : 0;
        bkMessage("wendral_copy: the game's end request (flag %d) answers %d\n", int(flag), int(answer));
        return answer;
    }
    GameModeHooks* inner = nullptr;
};

struct OnlineScript {
    int32_t board = 0;
    int32_t score = 0;
    bool hooked = false;
    LoggedModeHooks hooks;
    GameEventSubscription gameStart;
    bool levelStarted = false;
    bool ended = false;
    int32_t loggedRows = 0;
    OnlineLeaderboardRecord record;
    CLeaderboardQuery query;
    CStopwatch sinceAsked;
    bool asked = false;
};

OnlineScript g_script;

void OnLevelStarted(const char*, const char*, const void*, void* context)
{
    static_cast<OnlineScript*>(context)->levelStarted = true;
}

void HostStep(OnlineScript& script, const OnlineLobbyObject& lobby)
{
    if (script.ended || lobby.sessionRunning == 0 || !script.levelStarted)
        return;
    CWendralPlayer* player = WendralPlayerAt(0);
    if (player == nullptr)
        return;
    script.ended = true;
    OnlinePostScore(kHostPadKey, script.board, script.score, 0);
    player->lives = 0;
    bkMessage("wendral_copy: the level runs; posted %d on board %d; player 0 has no life left\n", int(script.score),
              int(script.board));
}

void LogNewRows(OnlineScript& script, const OnlineLeaderboardRecord& results)
{
    if (results.rows == nullptr)
        return;
    for (int32_t row = script.loggedRows; row < results.pageRows; ++row) {
        const uint8_t* at = results.rows + size_t(row) * kOnlineResultRowBytes;
        char name[kOnlineResultNameBytes + 1] = {};
        std::memcpy(name, at, kOnlineResultNameBytes);
        int32_t rank = 0;
        int32_t score = 0;
        std::memcpy(&rank, at + kOnlineResultRankAt, sizeof rank);
        std::memcpy(&score, at + kOnlineResultScoreAt, sizeof score);
        bkMessage("wendral_copy: board %d row %d: rank %d, %s, %d\n", int(script.board), int(row + 1), int(rank), name,
                  int(score));
    }
    if (results.pageRows > script.loggedRows)
        script.loggedRows = results.pageRows;
}

void GuestStep(OnlineScript& script)
{
    script.query.Follow();
    if (const OnlineLeaderboardRecord* results = script.query.GetResults())
        LogNewRows(script, *results);
    if (script.asked && script.sinceAsked.GetElapsedSeconds() < kGuestAskSeconds)
        return;
    script.asked = true;
    script.sinceAsked.Start(true);
    script.query.Request(nullptr, script.board, kTopOfBoard, 1);
}

void ScriptStep(uintptr_t)
{
    const OnlineLobbyObject* lobby = OnlineGetLobby();
    if (lobby == nullptr)
        return;
    if (!g_script.hooked) {
        g_script.hooked = true;
        g_script.hooks.inner = SetGameModeHooks(&g_script.hooks);
        SubscribeGameEvent("OnGameStart", &g_script.gameStart, OnLevelStarted, &g_script);
    }
    RegisterGameLeaderboardsOnline();
    if (OnlineMode_IsHost() != 0)
        HostStep(g_script, *lobby);
    else
        GuestStep(g_script);
}

void InstallOnlineScript(const char* given)
{
    int board = 0;
    int score = 0;
    if (given == nullptr || std::sscanf(given, "%d:%d", &board, &score) != 2)
        return;
    g_script.board = board;
    g_script.score = score;
    g_script.query.SetBoard(&g_script.record);
    ModuleCallback callbacks[kModuleSlotCount] = {};
    callbacks[kModuleSlotAfterUpdate] = ScriptStep;
    bkRegisterModule(kScriptModuleKey, callbacks, 0);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    InstallOnlineScript(Given(test_support::kOnlineScoreVariable));
    return RunProgram(ProgramInstanceNames{Given(test_support::kEntryMutexVariable),
                                           Given(test_support::kPlatformMutexVariable)});
}
