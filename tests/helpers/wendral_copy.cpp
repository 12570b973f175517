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
//
// With WENDRAL_COPY_DEATHMATCH=WORLD:LIMIT:F0,F1,F2,F3 the copy plays a local deathmatch, as a
// lobby would start one: once the main menu (page 3) has been current for a second, it makes the
// four slots computer players (character 0, skin and look group by slot), chooses the frag-limit
// kind with LIMIT as the objective, starts a multiplayer game in WORLD and asks the front end to
// start it. Once the level's game has started, it gives slot s its Fs frags, one every 0.4 s
// at most, through the game's own death of a victim with the killer credited (a victim that
// is in play and has a life to spare), the one slot whose count is LIMIT last; it logs each frag
// and the mode's end of the game.
//
// With WENDRAL_COPY_SOLO_PLAY=PICKUPS:FRAGS it plays part of a solo level, one step a second
// from three seconds after the level runs with its loading page gone (the transition ended
// after the game started), each step logged, and player 0's score and frags whenever they
// change after the first step. PICKUPS
// times, player 0 (while it plays) is set down at rest on a pickup that can be taken and
// touches it, which takes and scores it; then, FRAGS times, a computer player is touched by
// player 0 (its statistics credit the touch) and set down under the level's death zone, whose
// trigger kills it and so credits player 0 with a frag. Everything after the setting down is
// the game's own: the contact, the scoring, the HUD, the death, the frag, the mode's win and
// what follows. The save system's answers (each save or load and its outcome) are logged too.

#include "engine/objects/simulation_object.h"
#include "engine/online/lobby/online_lobby.h"
#include "engine/online/modes/online_modes.h"
#include "engine/online/state/leaderboard_query.h"
#include "engine/world/world_node.h"
#include "framework/base/flow_messages.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/game_flow_requests.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/online/online_menu_node.h"
#include "framework/users/game_save_system.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_system.h"
#include "game/modes/game_mode_hooks.h"
#include "game/objects/level_interactives.h"
#include "game/player/contact_messages.h"
#include "game/player/player_movement.h"
#include "game/player/player_statistics.h"
#include "game/player/wendral_player.h"
#include "game/startup/leaderboard_table.h"
#include "game/world/contact_tracking.h"
#include "game/world/game_events.h"
#include "game/world/game_globals.h"
#include "game/world/node_kinds.h"
#include "maths/dispatcher.h"
#include "maths/transform.h"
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
#include <vector>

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

// ---- the deathmatch script ---------------------------------------------------------------

// A module of its own beside the online script's.
constexpr uint32_t kDeathMatchModuleKey = 0x400001;
constexpr int32_t kMainMenuPage = 3;
constexpr float kMenuSettleSeconds = 1.0f;
constexpr float kFragSeconds = 0.4f;
constexpr int32_t kFragLimitKind = 1;
constexpr int32_t kSlots = 4;

struct DeathMatchScript {
    char world[kNextWorldNameLength] = {};
    int32_t limit = 0;
    // The killers in the order their frags are given.
    std::vector<int32_t> plan;
    size_t next = 0;
    bool started = false;
    bool levelStarted = false;
    CStopwatch onMainMenu;
    bool mainMenuSeen = false;
    CStopwatch sinceFrag;
    GameEventSubscription gameStart;
    GameEventSubscription gameEnd;
};

DeathMatchScript g_match;

void OnMatchStarted(const char*, const char*, const void*, void* context)
{
    auto* script = static_cast<DeathMatchScript*>(context);
    script->levelStarted = true;
    script->sinceFrag.Start(true);
}

void OnMatchEnded(const char*, const char*, const void*, void*)
{
    bkMessage("wendral_copy: the deathmatch ended\n");
}

// The main menu current for a settled second: the match starts from it, as a lobby's would.
void StartMatchFromTheMainMenu(DeathMatchScript& script)
{
    // The user who took the title page on (the first local one), as the level selection's.
    UserList* users = UserManager::GetLocalUsers(GetUserSystem());
    CUser* user = users != nullptr && users->Count() > 0 ? (*users)[0] : nullptr;
    if (korvex::framework::online::CurrentMainMenuPageId() != kMainMenuPage || user == nullptr) {
        script.mainMenuSeen = false;
        return;
    }
    if (!script.mainMenuSeen) {
        script.mainMenuSeen = true;
        script.onMainMenu.Start(true);
        return;
    }
    if (script.onMainMenu.GetElapsedSeconds() < kMenuSettleSeconds)
        return;
    script.started = true;
    SubscribeGameEvent("OnGameStart", &script.gameStart, OnMatchStarted, &script);
    SubscribeGameEvent("OnNotifyGameEnd", &script.gameEnd, OnMatchEnded, &script);
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        SetComputerPlayer(slot, true);
        SetPlayerLook(slot, 0, slot);
        GameMenu.slotInUse[slot] = 1;
        GameMenu.characterSelection[slot] = 0;
        GameMenu.skinSelection[slot] = slot;
    }
    GameMenu.multiModeKind = kFragLimitKind;
    GameMenu.objectiveValue = script.limit;
    StartMultiplayerGame(kGameTypeMulti);
    SetNextWorldName(script.world);
    bkMessage("wendral_copy: a deathmatch to %d frags starts in %s\n", int(script.limit), script.world);
    SendFrameworkEvent(EventSourceMenuPages, StartGameRequest(user, kStartGameKindDefault));
}

// A player in play with a life to spare, other than the killer; -1 when none is now.
int32_t VictimFor(int32_t killer)
{
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        const CWendralPlayer* player = WendralPlayerAt(slot);
        if (slot != killer && player != nullptr && player->active != 0 && player->dying == 0 &&
            player->waitingForRespawn == 0 && player->lives > 1)
            return slot;
    }
    return -1;
}

void GiveNextFrag(DeathMatchScript& script)
{
    if (script.next >= script.plan.size() || script.sinceFrag.GetElapsedSeconds() < kFragSeconds)
        return;
    const int32_t killer = script.plan[script.next];
    CWendralPlayer* killerPlayer = WendralPlayerAt(killer);
    const int32_t victim = VictimFor(killer);
    if (killerPlayer == nullptr || victim < 0)
        return;
    CWendralPlayer* victimPlayer = WendralPlayerAt(victim);
    victimPlayer->creditedKiller = killerPlayer;
    victimPlayer->Die();
    ++script.next;
    script.sinceFrag.Start(true);
    bkMessage("wendral_copy: slot %d fragged slot %d\n", int(killer), int(victim));
}

void DeathMatchStep(uintptr_t)
{
    DeathMatchScript& script = g_match;
    if (!script.started)
        StartMatchFromTheMainMenu(script);
    else if (script.levelStarted)
        GiveNextFrag(script);
}

// WORLD:LIMIT:F0,F1,F2,F3, with exactly one count at LIMIT and the others below it.
bool ReadDeathMatch(const char* given, DeathMatchScript* script)
{
    int limit = 0;
    int frags[kSlots] = {};
    int read = 0;
    char world[kNextWorldNameLength] = {};
    if (std::sscanf(given, "%63[^:]:%d:%d,%d,%d,%d%n", world, &limit, &frags[0], &frags[1], &frags[2], &frags[3],
                    &read) != 6 ||
        given[read] != 0 || limit <= 0)
        return false;
    int32_t leader = -1;
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        if (frags[slot] < 0 || frags[slot] > limit || (frags[slot] == limit && leader >= 0))
            return false;
        if (frags[slot] == limit)
            leader = slot;
    }
    if (leader < 0)
        return false;
    std::memcpy(script->world, world, sizeof world);
    script->limit = limit;
    // Round by round, so that no slot runs ahead; the leader's last frag ends the round.
    for (int32_t round = 1; round <= limit; ++round)
        for (int32_t slot = 0; slot < kSlots; ++slot)
            if (frags[slot] >= round && !(slot == leader && round == limit))
                script->plan.push_back(slot);
    script->plan.push_back(leader);
    return true;
}

void InstallDeathMatchScript(const char* given)
{
    if (given == nullptr)
        return;
    if (!ReadDeathMatch(given, &g_match)) {
        bkMessage("wendral_copy: \"%s\" is no deathmatch (WORLD:LIMIT:F0,F1,F2,F3, one count at LIMIT)\n", given);
        return;
    }
    ModuleCallback callbacks[kModuleSlotCount] = {};
    callbacks[kModuleSlotAfterUpdate] = DeathMatchStep;
    bkRegisterModule(kDeathMatchModuleKey, callbacks, 0);
}

// ---- a solo level played by script --------------------------------------------------------

constexpr uint32_t kSoloScriptModuleKey = 0x400001;
constexpr float kSoloStepSeconds = 1.0f;
// The level as it starts is left alone a while first: a test reads its first looks then.
constexpr float kSoloFirstStepSeconds = 3.0f;
// Under the arena's death zone (content/worlds/w_DefaultArena.world: a plane at y -150).
constexpr float kUnderTheDeathZoneY = -400.0f;
constexpr int32_t kComputerPlayers = 3;

struct SoloScript {
    int32_t pickups = 0;
    int32_t frags = 0;
    int32_t pickupsTaken = 0;
    int32_t fragsGiven = 0;
    bool subscribed = false;
    bool gameStarted = false;
    bool levelRuns = false;
    int32_t loggedScore = -1;
    int32_t loggedFrags = -1;
    bool waitLogged = false;
    GameEventSubscription gameStart;
    CMessageDispatcher* transitions = nullptr;
    FrameworkEventSource* listenedSource = nullptr;
    CMessageDispatcher* saves = nullptr;
    FrameworkEventSource* listenedMenus = nullptr;
    CStopwatch sinceStep;
};

SoloScript g_solo;

void OnSoloGameStarted(const char*, const char*, const void*, void* context)
{
    auto* script = static_cast<SoloScript*>(context);
    script->gameStarted = true;
    bkMessage("wendral_copy: the solo level's game started\n");
}

// The save system's answers, logged: what became of the saves and loads the game asked for.
void OnSaveDone(const Delegate* message, void*)
{
    const SaveOperationReport* report = static_cast<const SaveOperationDone*>(message)->report;
    if (report != nullptr)
        bkMessage("wendral_copy: save operation %d finished with outcome %d\n", int(report->kind),
                  int(report->outcome));
}

void OnSaveAsked(const Delegate*, void*)
{
    bkMessage("wendral_copy: a save is asked\n");
}

void OnTransitionEnded(const Delegate*, void* context)
{
    auto* script = static_cast<SoloScript*>(context);
    if (!script->gameStarted || script->levelRuns)
        return;
    script->levelRuns = true;
    script->sinceStep.Start(true);
    bkMessage("wendral_copy: the level runs with its loading page gone\n");
}

// A player that can be carried: alive, shown and not waiting to come back, with its physics
// idle (the step may run on its own thread).
bool Carriable(CWendralPlayer* player)
{
    if (player == nullptr || player->active == 0 || player->dying != 0 || player->waitingForRespawn != 0)
        return false;
    CQSimulationObject* object = player->Simulation();
    return object == nullptr || !WorldStepInProgress(object->CurrentWorld());
}

void Carry(CWendralPlayer* player, float x, float y)
{
    PlayerMovementComponent* movement = MovementOf(player);
    if (movement == nullptr)
        return;
    Vector4 to{x, y, 0.0f, 1.0f};
    movement->Teleport(&to);
    player->velocity = {0.0f, 0.0f, 0.0f, 1.0f};
}

// A pickup of the level that can be taken now (the computer players take them too), or null.
CPickUp* AvailablePickup(CWendralPlayer* player)
{
    WorldNodeIterator pickups(GameClasses().pickUp, player->node->GetWorld());
    for (CQWorldNode* node = pickups.Next(); node != nullptr; node = pickups.Next()) {
        CQBehaviour* prop = node->GetBehaviour(kBehaviourKindProp);
        if (prop != nullptr && prop->IsA(CPickUp::GetTypeId()) && static_cast<CPickUp*>(prop)->IsAvailable() != 0)
            return static_cast<CPickUp*>(prop);
    }
    return nullptr;
}

// True when the step was taken.
bool TakeNextPickup(SoloScript& script, CWendralPlayer* player)
{
    CPickUp* pickup = AvailablePickup(player);
    const Transform* at = pickup != nullptr ? pickup->node->TransformField() : nullptr;
    if (at == nullptr)
        return false;
    Carry(player, at->position.x, at->position.y);
    ++script.pickupsTaken;
    bkMessage("wendral_copy: player 0 carried onto a pickup (%d of %d)\n", int(script.pickupsTaken),
              int(script.pickups));
    return true;
}

bool GiveNextFrag(SoloScript& script, CWendralPlayer* player)
{
    // A computer player in free flight: one hooked on a point is held to it.
    CWendralPlayer* victim = nullptr;
    for (int32_t i = 0; i < kComputerPlayers && victim == nullptr; ++i) {
        CWendralPlayer* candidate = WendralPlayerAt(1 + (script.fragsGiven + i) % kComputerPlayers);
        if (Carriable(candidate) && candidate->attachPoint == nullptr)
            victim = candidate;
    }
    if (victim == nullptr)
        return false;
    PlayerMessage_HitPlayer touch;
    touch.other = player;
    touch.ownMass = 1.0f;
    touch.otherMass = 1.0f;
    victim->Post(&touch);
    const Transform* at = victim->node->TransformField();
    Carry(victim, at != nullptr ? at->position.x : 960.0f, kUnderTheDeathZoneY);
    ++script.fragsGiven;
    bkMessage("wendral_copy: player %d touched by player 0 and carried under the death zone (%d of %d)\n",
              int(victim->fields.m_PlayerIndex), int(script.fragsGiven), int(script.frags));
    return true;
}

// Player 0's score and frags, each time either has changed since the script's first step
// (the player scores by itself too: its tricks, the pickups it flies through).
void LogScoreWhenChanged(SoloScript& script, CWendralPlayer* player)
{
    const PlayerStatistics* statistics = StatisticsOf(player);
    const int32_t frags = statistics != nullptr ? statistics->block.frags : 0;
    if (script.pickupsTaken + script.fragsGiven == 0 || (player->score == script.loggedScore && frags == script.loggedFrags))
        return;
    script.loggedScore = player->score;
    script.loggedFrags = frags;
    bkMessage("wendral_copy: player 0's score %d, frags %d\n", int(player->score), int(frags));
}

void SoloScriptStep(uintptr_t)
{
    SoloScript& script = g_solo;
    if (!script.subscribed) {
        script.subscribed = true;
        SubscribeGameEvent("OnGameStart", &script.gameStart, OnSoloGameStarted, &script);
        script.transitions = new CMessageDispatcher(nullptr, 0);
        script.transitions->AddHandler(TransitionEndedMessage::TypeId(), OnTransitionEnded, &script);
        script.saves = new CMessageDispatcher(nullptr, 0);
        script.saves->AddHandler(SaveOperationDone::TypeId(), OnSaveDone, &script);
        script.saves->AddHandler(SaveGameRequest::TypeId(), OnSaveAsked, &script);
    }
    FrameworkEventSource* menus = GetFrameworkEventSource(EventSourceMainMenus);
    if (menus != nullptr && menus != script.listenedMenus) {
        script.listenedMenus = menus;
        AddFrameworkEventListener(EventSourceMainMenus, script.saves, 0);
    }
    // The sources are made once the Global mode has loaded.
    FrameworkEventSource* source = GetFrameworkEventSource(EventSourceTransitions);
    if (source != nullptr && source != script.listenedSource) {
        script.listenedSource = source;
        AddFrameworkEventListener(EventSourceTransitions, script.transitions, 0);
    }
    CWendralPlayer* player = WendralPlayerAt(0);
    if (script.levelRuns && player != nullptr)
        LogScoreWhenChanged(script, player);
    const bool first = script.pickupsTaken == 0 && script.fragsGiven == 0;
    if (!script.levelRuns ||
        script.sinceStep.GetElapsedSeconds() < (first ? kSoloFirstStepSeconds : kSoloStepSeconds))
        return;
    bool stepped = false;
    if (script.pickupsTaken < script.pickups) {
        stepped = Carriable(player) && TakeNextPickup(script, player);
        if (!stepped && !script.waitLogged && player != nullptr) {
            script.waitLogged = true;
            bkMessage("wendral_copy: player 0 cannot be carried now (active %d, dying %d, waiting %d)\n",
                      int(player->active), int(player->dying), int(player->waitingForRespawn));
        }
    }
    else if (script.fragsGiven < script.frags)
        stepped = player != nullptr && GiveNextFrag(script, player);
    if (stepped)
        script.sinceStep.Start(true);
}

void InstallSoloScript(const char* given)
{
    int pickups = 0;
    int frags = 0;
    if (given == nullptr || std::sscanf(given, "%d:%d", &pickups, &frags) != 2)
        return;
    g_solo.pickups = pickups;
    g_solo.frags = frags;
    ModuleCallback callbacks[kModuleSlotCount] = {};
    callbacks[kModuleSlotAfterUpdate] = SoloScriptStep;
    bkRegisterModule(kSoloScriptModuleKey, callbacks, 0);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    InstallOnlineScript(Given(test_support::kOnlineScoreVariable));
    InstallDeathMatchScript(Given(test_support::kDeathMatchVariable));
    InstallSoloScript(Given(test_support::kSoloPlayVariable));
    return RunProgram(ProgramInstanceNames{Given(test_support::kEntryMutexVariable),
                                           Given(test_support::kPlatformMutexVariable)});
}
