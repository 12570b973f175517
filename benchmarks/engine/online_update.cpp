// The online layer's frame: OnlineUpdate of a four-player session in the lobby and in game, as
// host and as client, with the other three machines scripted in this process (transport
// contexts on an in-memory wire, their records in the player table), against the 2 ms frame
// budget; the host in game again with the game's 82 leaderboards and 12 achievements
// registered (the uploader's step and the achievements' update); and the idle state 220. Also
// the heap bytes the player status pass and the host's table step keep once the tables are in
// step (0 is the aim). The layer starts
// without a directory (its service plays offline), so no platform work is in the figures.
// Then the PC online mode on the online menu world the build writes (bin/packages/w_online_*),
// four of its lists bound and showing their slots: its frame (the mode stack's update with the
// mode's world, step machine, layer update, visibility step and menu-node refresh) without a
// slot change, against 3% of the budget; the clones such a frame builds and the heap bytes it
// keeps (0 is the aim for both); and a frame in which one list's contents change.
//
//   tools/wine-run build/bin/bench_online_update.exe [frames]

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "best_time.h"
#include "engine/online/modes/online_menu_world_fixture.h"
#include "engine/online/achievements/online_achievements.h"
#include "engine/online/leaderboards/online_leaderboards.h"
#include "engine/online/lobby/online_lobby.h"
#include "engine/online/menu/online_menu.h"
#include "engine/online/session/online_layer.h"
#include "engine/online/session/online_session_machine.h"
#include "engine/online/session/online_session_messages.h"
#include "engine/online/slots/net_session_table.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/modules.h"
#include "platform/kernel/memory/memory.h"
#include "platform/online/online_startup.h"
#include "support/memory_system.h"
#include "support/net_hook_wire.h"

namespace {

constexpr int kPlayers = 4;
constexpr int kDefaultFrames = 2000;
constexpr int kRounds = 5;
constexpr double kBudgetSeconds = 0.002;
constexpr uint32_t kWireFlags = kNetHooksOnly | kNetSharedSocket;
// The online menu world's lists that show beside the match types: the title, this machine's
// players and the highlighted match's lines.
constexpr int kListTitle = 9;
constexpr int kListLocalPlayers = 10;
constexpr int kListMatchLines = 5;

void Nothing(uintptr_t) {}
// The scripted machines hear the host and do nothing with it.
void PeerHeard(NetContext*, int, uint8_t*, uintptr_t) {}
void NoPause(int32_t) {}

NetAddress AddressOf(int i)
{
    return NetMakeAddressFrom(0x7F000001, uint16_t(41000 + i));
}

struct Session {
    test_support::NetHookWire wire;
    NetContext* host = nullptr;
    std::vector<NetContext*> clients;
    OnlineLobbyObject lobby;

    bool Build()
    {
        NetSetDefaultPacketSize(592);
        host = NetCreateHost(0, 16, PeerHeard, 0, kWireFlags, kNetNoSocket);
        if (host == nullptr)
            return false;
        wire.Attach(host, AddressOf(0));
        for (int i = 1; i < kPlayers; ++i) {
            NetContext* client = NetCreateContext(0, nullptr, PeerHeard, nullptr, nullptr, 0, kWireFlags, 16);
            if (client == nullptr)
                return false;
            wire.Attach(client, AddressOf(i));
            clients.push_back(client);
            NetJoinHost(client, kNetNoSocket, AddressOf(0));
            for (int k = 0; k < 4; ++k)
                NetUpdateAll();
        }
        OnlineSession* session = OnlineGetSession();
        OnlineSessionTable_Create();
        session->sessionTable->flags = kNetTableCreated;
        OnlineLobby_Init(&lobby, kPlayers);
        OnlineSetLobby(&lobby);
        lobby.needsUpdate = 0;
        static const char* const names[kPlayers] = {"Host", "Ann", "Bo", "Cy"};
        for (int i = 0; i < kPlayers; ++i) {
            OnlineUserRecord& record = session->tableA[i];
            record.slotState = uint32_t(kOnlineSlotStateInSession);
            record.active = 1;
            record.transportIndex = uint8_t(i);
            record.recordFlags = 0x3;
            record.ownIndex = uint32_t(i);
            std::strncpy(record.name, names[i], sizeof record.name - 1);
        }
        session->peerCount = kPlayers;
        return true;
    }

    void Release()
    {
        OnlineSetLobby(nullptr);
        OnlineLobby_Release(&lobby);
        OnlineSessionTable_Destroy();
        for (NetContext* client : clients)
            NetDestroyContext(client);
        NetDestroyContext(host);
    }
};

// The scripted machines' own frame, outside the measure.
void PeersFrame(Session& s)
{
    for (NetContext* client : s.clients)
        NetUpdateContext(client);
    s.wire.sent.clear();
}

double Measure(Session& s, int frames)
{
    return BestSecondsPerRun(kRounds, frames, [&] {
        OnlineUpdate();
        NetUpdateContext(OnlineGetSession()->transportContext);
        PeersFrame(s);
    });
}

void Report(const char* what, double seconds, double share)
{
    std::printf("  %-22s %8.2f us (%6.3f%% of the 2 ms budget; at most %.0f%%)\n", what, seconds * 1e6,
                100.0 * seconds / kBudgetSeconds, share);
}

// Heap bytes that 100 runs of the work keep (the memory system's default heap).
long KeptBytes(void (*work)())
{
    uint32_t largest = 0;
    const uint32_t before = bkGetHeapFreeSize(&largest, bkGetDefaultHeap(), 4, 0);
    for (int i = 0; i < 100; ++i)
        work();
    const uint32_t after = bkGetHeapFreeSize(&largest, bkGetDefaultHeap(), 4, 0);
    return long(before) - long(after);
}

// The PC online mode's part; false when the built world did not bind.
bool MeasurePCOnlineMode(int frames)
{
    resource_tests::online_menu_world::DrivenOnlineMenuWorld world;
    CQMode_PCOnline* mode = world.Begin();
    if (mode == nullptr || mode->menusBound == 0 || OnlineGetSession() == nullptr) {
        std::printf("bench_online_update: the built online menu world did not bind (is bin/packages/w_online_*.pc "
                    "written?)\n");
        if (mode != nullptr)
            world.End();
        return false;
    }
    using resource_tests::online_menu_world::DrivenOnlineMenuWorld;
    // The match-type page as the layer fills it: the title (an id), the match types (ids), this
    // machine's players (16-bit names) and the highlighted match's lines, four lists of the
    // world each bound to its slot (only the match types may be selected, so all four show).
    static const uint32_t title[] = {0xc1fd117c};
    static const uint32_t types[] = {0x4ef3232f, 0x09135cc2, 0x10c18268};
    static const char16_t* const players[] = {u"ANN", u"BO"};
    static const char16_t* const lines[] = {u"PLAYERS 2 / 4", u"GAME TYPE 1", u"LEVEL 3"};
    const auto wide = [](const char16_t* const* texts) { return reinterpret_cast<const uint16_t* const*>(texts); };
    OnlineMenu_SetSlotList(kOnlineSlotMatchTypes, kOnlineFillSet, 3, types, 0, 0);
    OnlineMenu_SetSlotList(kListTitle, kOnlineFillSet, 1, title, -1, 0);
    OnlineMenu_SetSlotWideList(kListLocalPlayers, kOnlineFillSet, 2, wide(players), -1, 0);
    OnlineMenu_SetSlotWideList(kListMatchLines, kOnlineFillSet, 3, wide(lines), -1, 0);
    for (int i = 0; i < 10; ++i)
        world.Step();
    const int lists[] = {kOnlineSlotMatchTypes, kListTitle, kListLocalPlayers, kListMatchLines};
    int shown = 0;
    CQWorldNode* firstItems[4] = {};
    for (int i = 0; i < 4; ++i) {
        CQWorldNodeOnlineMenu* list = DrivenOnlineMenuWorld::ListOf(mode, lists[i]);
        shown += list != nullptr ? list->ItemCount() : 0;
        firstItems[i] = list != nullptr ? list->items[0] : nullptr;
    }
    // The mode's own frame, as the stack calls it (the test loader's pump and its recording
    // mode stay out of the figures).
    const auto modeFrame = [mode] {
        mode->Update();
        mode->PostUpdate();
    };
    const double steady = BestSecondsPerRun(kRounds, frames, modeFrame);
    int rebuilt = 0;
    for (int i = 0; i < 4; ++i) {
        CQWorldNodeOnlineMenu* list = DrivenOnlineMenuWorld::ListOf(mode, lists[i]);
        rebuilt += list == nullptr || list->items[0] != firstItems[i] ? 1 : 0;
    }
    uint32_t largest = 0;
    const uint32_t before = bkGetHeapFreeSize(&largest, bkGetDefaultHeap(), 4, 0);
    for (int i = 0; i < 100; ++i)
        modeFrame();
    const long kept = long(before) - long(bkGetHeapFreeSize(&largest, bkGetDefaultHeap(), 4, 0));
    // A change: the match lines filled again (their clones let go and made anew).
    int changes = 0;
    const double changed = BestSecondsPerRun(kRounds, std::max(1, frames / 20), [&] {
        OnlineMenu_SetSlotWideList(kListMatchLines, kOnlineFillForce, 3 - (changes++ % 2), wide(lines), -1, 0);
        modeFrame();
    });
    std::printf("  PC online mode, four bound lists (%d items shown):\n", shown);
    Report("  frame, no slot change", steady, 3);
    std::printf("    lists rebuilt over %d unchanged frames: %d; heap bytes kept by 100 of them: %ld (0 is the aim)\n",
                frames * kRounds, rebuilt, kept);
    Report("  frame, a list changed", changed, 3);
    world.End();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultFrames;
    test_support::EnsureMemorySystem();
    // No directory listens on this port of 127.0.0.1: the service plays offline.
    OnlineServiceStartup startup = OnlineServiceGetStartup();
    std::strcpy(startup.directoryAddress, "127.0.0.1");
    startup.directoryPort = 9;
    OnlineServiceSetStartup(startup);
    OnlineStateBlock block{};
    block.OnlineStartCallback = Nothing;
    block.OnlineEndCallback = Nothing;
    block.maximumPlayerCount = kPlayers;
    block.localPlayerCount = 1;
    block.optionFlags = 0x8;  // the host's game goes on whoever is left
    const OnlinePauseHook pause = OnlineSetShutdownPause(NoPause);
    if (!OnlineStart(&block)) {
        std::printf("bench_online_update: the layer did not start\n");
        return 1;
    }
    const double idle = BestSecondsPerRun(kRounds, frames, [] { OnlineUpdate(); });
    Session s;
    if (!s.Build()) {
        std::printf("bench_online_update: the session was not built\n");
        return 1;
    }
    OnlineSession* session = OnlineGetSession();
    session->transportContext = s.host;
    OnlineTableSync_Snapshot(0);
    OnlineMenu_PostEvent(kOnlineStateHostLobby, kOnlineModeLobby, 0);
    OnlineMenu_ResetPage(OnlineMenu_Page(OnlinePage::HostLobby));
    Measure(s, 100);
    const double hostLobby = Measure(s, frames);
    const long statusKept = KeptBytes([] { OnlinePlayerStatus_Update(); });
    const long tableKept = KeptBytes([] { OnlineHostPlayerTableStep(); });
    OnlineMenu_PostEvent(kOnlineStateHostInGame, kOnlineModeInGame, 0);
    const double hostGame = Measure(s, frames);
    s.lobby.client = 1;
    session->transportContext = s.clients[0];
    OnlineMenu_PostEvent(kOnlineStateClientLobby, kOnlineModeLobby, 0);
    const double clientLobby = Measure(s, frames);
    OnlineMenu_PostEvent(kOnlineStateClientInGame, kOnlineModeInGame, 0);
    const double clientGame = Measure(s, frames);
    session->transportContext = s.host;
    // The game's 82 boards and 12 achievements: the uploader's step and the achievements'
    // module update join the frame (offline: no statistics arrive, no run goes out).
    s.lobby.client = 0;
    OnlineMenu_PostEvent(kOnlineStateHostInGame, kOnlineModeInGame, 0);
    static char boardNames[82][16];
    static OnlineLeaderboardSpec boards[82];
    for (int i = 0; i < 82; ++i) {
        std::snprintf(boardNames[i], sizeof boardNames[i], "Board%02d", i);
        boards[i] = OnlineLeaderboardSpec{boardNames[i], 0};
    }
    static OnlineAchievementSpec achievements[12];
    for (uint32_t i = 0; i < 12; ++i)
        achievements[i] = OnlineAchievementSpec{i, 0, boardNames[i]};
    const bool registered = OnlineLeaderboards_Register(82, boards) && OnlineAchievements_Init(achievements, 12);
    const double withStats = BestSecondsPerRun(kRounds, frames, [&] {
        OnlineUpdate();
        bkCallModules(kModuleKeyAchievements, kModuleSlotAfterUpdate);
        NetUpdateContext(OnlineGetSession()->transportContext);
        PeersFrame(s);
    });
    std::printf("bench_online_update: %d frames, best of %d rounds, four players\n", frames, kRounds);
    Report("idle (state 220)", idle, 1);
    Report("host in the lobby", hostLobby, 5);
    Report("host in game", hostGame, 5);
    Report("client in the lobby", clientLobby, 5);
    Report("client in game", clientGame, 5);
    if (registered)
        Report("host with boards, achs", withStats, 5);
    else
        std::printf("  the boards or achievements were not registered\n");
    std::printf("  heap bytes kept by 100 status passes: %ld, by 100 table steps: %ld (0 is the aim)\n", statusKept,
                tableKept);
    OnlineLeaderboards_Destroy();
    bkUnregisterModule(kModuleKeyAchievements);
    OnlineMenu_PostEvent(kOnlineStateIdle, kOnlineModeIdle, 0);
    s.Release();
    OnlineShutdown();
    const bool pcMode = MeasurePCOnlineMode(frames);
    OnlineSetShutdownPause(pause);
    return pcMode ? 0 : 1;
}
