#pragma once
// The session state machine: the lobby and the game of a platform lobby over the packet
// transport, one pass a frame while the session's mode word is 7 (lobby) or 8 (in game). The
// host opens the lobby's transport session and hands out the player slots; a client joins it,
// waits for acceptance and for its own player record, and both start, play and stop the game
// through the replicator. Also the player tables' reset and snapshot, the local slot requests,
// the player list of data slot 6, the per-frame transport step and the lobby and game pages'
// actions. Main thread; the receive callbacks that set the session flags run earlier in the
// same frame.

#include <cstdint>

// Results of a pass.
constexpr int32_t kOnlineResultJoinWaiting = 1;
constexpr int32_t kOnlineResultHostInGame = 8;
constexpr int32_t kOnlineResultClientInGame = 9;

constexpr int64_t kOnlineJoinTimeoutMs = 30000;
constexpr int32_t kOnlineJoinRetries = 0;
constexpr int64_t kOnlineDescriptionTimeoutMs = 12000;

// Session states of the lobby and the game.
constexpr int32_t kOnlineStateJoinFailedBack = 114;
constexpr int32_t kOnlineStateClientLeftGame = 116;
constexpr int32_t kOnlineStateHostOpen = 162;
constexpr int32_t kOnlineStateHostLobbyEntry = 163;
constexpr int32_t kOnlineStateHostLobby = 164;
constexpr int32_t kOnlineStateLeave = 166;
constexpr int32_t kOnlineStateHostStart = 167;
constexpr int32_t kOnlineStateHostWaitReplication = 168;
constexpr int32_t kOnlineStateHostGameBegins = 169;
constexpr int32_t kOnlineStateHostBackToLobby = 170;
constexpr int32_t kOnlineStateClientJoin = 171;
constexpr int32_t kOnlineStateClientWaitAccept = 172;
constexpr int32_t kOnlineStateClientLobby = 173;
constexpr int32_t kOnlineStateClientLeave = 175;
constexpr int32_t kOnlineStateClientGameAccepted = 176;
constexpr int32_t kOnlineStateClientGameBegins = 177;
constexpr int32_t kOnlineStateClientBackToLobby = 178;
constexpr int32_t kOnlineStateClientWaitRecord = 179;
constexpr int32_t kOnlineStateHostAfterGame = 181;
constexpr int32_t kOnlineStateClientAfterGame = 182;
constexpr int32_t kOnlineStateGamePage = 183;
constexpr int32_t kOnlineStateHostInGame = 185;
constexpr int32_t kOnlineStateClientInGame = 186;
constexpr int32_t kOnlineStateTransportLost = 188;
constexpr int32_t kOnlineStateHostEndsGame = 189;
constexpr int32_t kOnlineStateHostEndedSession = 190;
constexpr int32_t kOnlineStateEverybodyLeft = 191;
constexpr int32_t kOnlineStateHostStartFailed = 192;
constexpr int32_t kOnlineModeLobby = 7;
constexpr int32_t kOnlineModeMatchMaking = 5;
constexpr int32_t kOnlineStateMatchLeave = 67;

// Message texts.
constexpr uint32_t kOnlineTextCancel = 0xe35a2a84;
constexpr uint32_t kOnlineTextJoinFull = 0x16f9659e;
constexpr uint32_t kOnlineTextJoinClosed = 0xf1882600;
constexpr uint32_t kOnlineTextJoinRejected = 0x2a77c594;
constexpr uint32_t kOnlineTextJoinFailed = 0x12387829;
constexpr uint32_t kOnlineTextLeftEnded = 0x23f5fefa;
constexpr uint32_t kOnlineTextSessionEnded = 0x9d2429d6;
constexpr uint32_t kOnlineTextTransportLost = 0x2734e34d;
constexpr uint32_t kOnlineTextRemoved = 0x0a02020e;

// The lobby's transport session's name on the host.
constexpr char kOnlineHostSessionName[] = "PC Steam Server";

int32_t OnlineSession_Update();
bool OnlineStartGameHost();
bool OnlineStartGameClient();
void OnlineStopGameHost();
void OnlineStopGameClient();
void OnlineLobby_Leave();
void OnlinePlayerTables_Reset();
bool OnlineRegisterLocalUser(int localUser);
bool OnlineRequestLocalSlot();
bool OnlineIsOwnRecordPresent();
bool OnlineNoRemotePlayers();
void OnlinePlayerList_Update();
void OnlineLobby_Poll();
void OnlineLobby_RefreshIfNeeded();
void OnlineTransport_Update();
// Creates the replicator with the layer's receive callbacks; 1, or 0 when it cannot.
int OnlineTransport_Start(int unused, int reliable);
bool OnlineLobby_RequestStart();
void OnlineLobby_RejectedNotice();
// The session flags kept by a reset: 0x1, 0x2, 0x1000, 0x2000, 0x4000, 0x10000, 0x400000 and
// the top byte.
constexpr uint32_t kOnlineKeptSessionFlags = 0xFF417003;
void OnlineSession_ClearFlags();
// The account type (bits 52-55) is 1 to 10 and the universe (bits 56-63) 1 to 5; type 1 also
// needs an account number (low 32 bits) and an instance (bits 32-51) of at most 4, type 7 an
// account number and instance 0, type 3 an account number.
bool OnlinePlatformIdValid(uint64_t id);
