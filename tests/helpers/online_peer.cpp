// One game process of an online session over the online service, in a process of its own,
// with the real online layer (lobby object, lobby search, peer-to-peer link) and transport.
//   online_peer host PORT TAG READY  creates a public lobby at the directory on 127.0.0.1:PORT
//                                    and publishes setting 9 = TAG (its "maxplayers" then
//                                    rewritten as "010", as another build might write it), hosts
//                                    the session over the link, sets the named event READY, and
//                                    answers a client's packet 100 with a packet 101.
//   online_peer client PORT TAG      searches for lobbies with setting 9 = TAG, sees "Pending:"
//                                    until the data comes, checks the values read (8 players,
//                                    setting 9, no players yet, a missing attribute as 0), joins, takes the owner
//                                    as host, connects over the link and trades packets 100/101.
//   online_peer offline PORT LOG     starts the service where no directory listens, runs frames
//                                    of the layer on, and keeps its messages in the file LOG.
// Exit code 0 when everything was seen, 1 when not (or the time ran out), 2 for bad arguments.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/online/lobby/online_lobby.h"
#include "engine/online/menu/online_menu.h"
#include "engine/online/p2p/online_p2p.h"
#include "engine/online/state/online_state.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/log/messages.h"
#include "platform/online/online_service.h"
#include "platform/online/online_startup.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kFailed = 1;
constexpr DWORD kRunLimitMs = 60000;
constexpr int kTagSetting = 9;
constexpr int kMissingSetting = 7;
constexpr int kPlayers = 4;
constexpr int kHello = 100;
constexpr int kAnswer = 101;
constexpr int kPacketLength = 12;

OnlineStateBlock g_block{};
OnlineSession g_session{};
OnlineP2PLink g_link;
int g_heard = 0;

bool TimeLeft(DWORD start)
{
    return GetTickCount() - start < kRunLimitMs;
}

int Fail(const char* what)
{
    std::fprintf(stderr, "online_peer: %s\n", what);
    return kFailed;
}

bool StartLayer(int port, const char* name, int tag)
{
    OnlineServiceStartup startup = OnlineServiceGetStartup();
    bkStrCopyN(startup.directoryAddress, "127.0.0.1", kOnlineStartupAddressSize);
    startup.directoryPort = uint16_t(port);
    bkStrCopyN(startup.name, name, kOnlineStartupNameSize);
    OnlineServiceSetStartup(startup);
    if (NetAddRef(0) == 0)
        return false;
    g_block.maximumPlayerCount = kPlayers;
    g_block.sessionKey = 0x5E55;
    g_block.hostSessionName = "online peer";
    g_block.OnlineSessionSettings[kTagSetting] = tag;
    OnlineStateBlock_Attach(&g_block);
    g_session.maximumPlayers = kPlayers;
    g_session.publicSlots = kPlayers;
    OnlineSetSession(&g_session);
    OnlineMenu_ClearSlots();
    const bool running = SteamAPI_Init();
    OnlineP2P_Init(&g_link);
    OnlineSetP2PLink(&g_link);
    return running;
}

void Frame()
{
    SteamAPI_RunCallbacks();
    if (OnlineLobbyObject* lobby = OnlineGetLobby())
        lobby->resultCode = OnlineLobby_Step(lobby);
    if (g_session.transportContext != nullptr)
        NetUpdateContext(g_session.transportContext);
    Sleep(2);
}

void HostHeard(NetContext* context, int type, uint8_t* packet, uintptr_t user)
{
    if (type != kHello) {
        OnlineHostReceive(context, type, packet, user);
        return;
    }
    ++g_heard;
    uint8_t answer[kPacketLength] = {};
    NetSendToIndex(context, NetPacketSender(packet), answer, kAnswer, kNetPacketReliable, kPacketLength);
}

void ClientHeard(NetContext* context, int type, uint8_t* packet, uintptr_t user)
{
    if (type == kAnswer)
        ++g_heard;
    else
        OnlineClientReceive(context, type, packet, user);
}

int Host(int port, int tag, const char* readyName)
{
    if (!StartLayer(port, "Host", tag))
        return Fail("no directory");
    g_block.settingDescriptors[kTagSetting][kOnlineSettingPublish] = 1;
    static OnlineLobbyObject lobby;
    OnlineLobby_Init(&lobby, kPlayers);
    OnlineSetLobby(&lobby);
    OnlineLobby_Create(&lobby);
    const DWORD start = GetTickCount();
    while (TimeLeft(start) && lobby.requestState == kOnlineLobbyRequested)
        Frame();
    if (lobby.requestState != kOnlineLobbyInLobby)
        return Fail("the lobby was not made");
    SteamMatchmaking()->SetLobbyData(lobby.lobbyId, "maxplayers", "010");
    if (OnlineHost_Start() == 0)
        return Fail("no host context");
    g_session.transportContext->hostReceive = HostHeard;
    if (HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, readyName)) {
        SetEvent(ready);
        CloseHandle(ready);
    }
    while (TimeLeft(start) && g_heard == 0)
        Frame();
    // The answer goes out reliably: give it frames to be acknowledged.
    const DWORD answered = GetTickCount();
    while (g_heard > 0 && GetTickCount() - answered < 1500)
        Frame();
    return g_heard > 0 ? 0 : Fail("no packet from a client");
}

int Client(int port, int tag)
{
    if (!StartLayer(port, "Client", tag))
        return Fail("no directory");
    g_block.settingDescriptors[kTagSetting][kOnlineSettingFilter] = 1;
    g_session.searchKind = 1;
    static OnlineLobbySearch search;
    OnlineLobbySearch_Init(&search);
    OnlineSetLobbySearch(&search);
    if (OnlineLobbySearch_Request(&search) != 1)
        return Fail("the search did not start");
    const DWORD start = GetTickCount();
    bool pending = false;
    while (TimeLeft(start)) {
        Frame();
        if (search.status == kOnlineSearchWaiting)
            continue;
        if (search.resultCount != 1)
            return Fail("not exactly one lobby found");
        if (std::strncmp(search.results[0].name, "Pending:", 8) == 0) {
            char expected[32];
            std::snprintf(expected, sizeof expected, "Pending:%d", int32_t(uint32_t(search.results[0].lobbyId)));
            pending = std::strcmp(expected, search.results[0].name) == 0;
            continue;
        }
        break;
    }
    const OnlineLobbyResult& found = search.results[0];
    if (!pending || std::strncmp(found.name, "Host's lobby ", 13) != 0)
        return Fail("the name was not pending first, then the host's");
    if (found.maximumPlayers != 8 || found.attributes[kTagSetting] != tag || found.attributes[kMissingSetting] != 0 ||
        found.players != 0)
        return Fail("the lobby's values were not read as written");
    static OnlineLobbyObject lobby;
    OnlineLobby_Init(&lobby, kPlayers);
    OnlineSetLobby(&lobby);
    OnlineLobby_Join(&lobby, found.lobbyId);
    while (TimeLeft(start) && lobby.requestState == kOnlineLobbyRequested)
        Frame();
    const uint64_t owner = SteamMatchmaking()->LobbyOwner(found.lobbyId);
    if (lobby.requestState != kOnlineLobbyInLobby || owner == 0 || g_session.hostPlatformId != owner ||
        owner == SteamUser()->OwnId())
        return Fail("the lobby was not entered with its owner as host");
    if (!OnlineClient_Start())
        return Fail("no client context");
    NetContext* context = g_session.transportContext;
    context->clientReceive = ClientHeard;
    while (TimeLeft(start) && context->state != kNetStateConnected)
        Frame();
    if (context->state != kNetStateConnected)
        return Fail("not connected");
    uint8_t hello[kPacketLength] = {};
    NetSendToIndex(context, kNetIndexHost, hello, kHello, kNetPacketReliable, kPacketLength);
    while (TimeLeft(start) && g_heard == 0)
        Frame();
    return g_heard > 0 ? 0 : Fail("no answer from the host");
}

FILE* g_messages = nullptr;

void KeepMessage(int, const char* text)
{
    if (g_messages != nullptr)
        std::fputs(text, g_messages);
}

int Offline(int port, const char* logName)
{
    g_messages = std::fopen(logName, "w");
    if (g_messages == nullptr)
        return kFailed;
    bkSetMessageHook(KeepMessage);
    const bool running = StartLayer(port, "Alone", 0);
    static OnlineLobbyObject lobby;
    OnlineLobby_Init(&lobby, kPlayers);
    OnlineSetLobby(&lobby);
    OnlineLobby_Create(&lobby);
    // The layer tries again on later starts; the offline line stays one.
    for (int frame = 0; frame < 20; ++frame) {
        SteamAPI_Init();
        Frame();
    }
    const bool failedAsOffline = !running && !SteamAPI_IsSteamRunning() && lobby.requestState == kOnlineLobbyIdle;
    bkSetMessageHook(nullptr);
    std::fclose(g_messages);
    g_messages = nullptr;
    return failedAsOffline ? 0 : kFailed;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return kUsageError;
    const int port = std::atoi(argv[2]);
    if (std::strcmp(argv[1], "host") == 0 && argc == 5)
        return Host(port, std::atoi(argv[3]), argv[4]);
    if (std::strcmp(argv[1], "client") == 0 && argc == 4)
        return Client(port, std::atoi(argv[3]));
    if (std::strcmp(argv[1], "offline") == 0 && argc == 4)
        return Offline(port, argv[3]);
    return kUsageError;
}
