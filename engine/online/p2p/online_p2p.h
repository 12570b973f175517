#pragma once
// The peer-to-peer link: the packet transport's user hooks that carry every transport packet
// over the platform service's peer channel 0, addressed by platform ids; the start of an
// online host context and of a client context ("Client Lobby") on the session table; and the
// host's and client's receive callbacks, which turn the transport's notices into the session
// record's state and pass some on to the state block's packet callbacks. Main thread.
//
// The socket address the hooks hand the transport is the 16-byte IPv4 form with the sender's
// port and address as the service reports them, and the sender's platform id in its last 8
// bytes (little-endian).

#include <cstdint>

#include "engine/online/service/online_callbacks.h"
#include "engine/online/transport/net_transport.h"

constexpr int kOnlineP2PPeers = 16;
constexpr int kOnlineP2PChannel = 0;
constexpr int kOnlineAddressIdOffset = 8;
constexpr int kOnlineHostTries = 5;
constexpr int kOnlineClientTries = 10;
// Both sides' contexts are made with the client's packet size: a seven-entry table message
// (520 bytes) must be able to leave the host.
constexpr int32_t kOnlineSessionPacketSize = 592;
constexpr uint32_t kOnlineHostContextFlags = kNetSharedSocket;
constexpr uint32_t kOnlineClientContextFlags = kNetHooksOnly | kNetSharedSocket;
constexpr char kOnlineClientSessionName[] = "Client Lobby";

struct OnlineP2PLink {
    OnlineCallbackRecord<OnlineP2PLink, OnlineSessionRequestData> sessionRequest{kOnlineSessionRequest,
                                                                                 kOnlineDataSizeSessionRequest};
    OnlineCallbackRecord<OnlineP2PLink, OnlineSessionConnectFailData> connectFail{kOnlineSessionConnectFail,
                                                                                  kOnlineDataSizeConnectFail};
    uint64_t lastSender = 0;
    uint64_t peerIds[kOnlineP2PPeers] = {};
};

OnlineP2PLink* OnlineGetP2PLink();
void OnlineSetP2PLink(OnlineP2PLink* link);

void OnlineP2P_Init(OnlineP2PLink* link);
void OnlineP2P_Release(OnlineP2PLink* link);
// Indices past the 16 peers name nobody: the setter ignores them and the getter answers 0.
void OnlineP2P_SetPeerId(int index, uint64_t id);
uint64_t OnlineP2P_GetPeerId(int index);
int OnlineP2P_Send(uint64_t id, const uint8_t* data, int length);
void OnlineP2P_Close(uint64_t id);
void OnlineP2P_ClosePeer(NetContext* context, int index);
void OnlineP2P_OnSessionRequest(OnlineP2PLink* link, OnlineSessionRequestData* data);
// The address the hooks report for a peer: its port and address from the service's session
// state (zero while unknown) and its platform id.
NetAddress OnlineP2P_AddressOf(uint64_t id);
uint64_t OnlineP2P_AddressId(const NetAddress& address);

int OnlineP2P_SendHook(NetContext* context, NetSocket socket, const uint8_t* packet, int length, int flags,
                       const NetAddress* address, int addressLength, uintptr_t extra);
int OnlineP2P_ReceiveHook(NetContext* context, NetSocket socket, uint8_t* buffer, int size, int flags,
                          NetAddress* address, int* addressLength);

// The host socket, or 0 on failure.
NetSocket OnlineHost_Start();
bool OnlineClient_Start();
void OnlineHostReceive(NetContext* context, int type, uint8_t* packet, uintptr_t userData);
void OnlineClientReceive(NetContext* context, int type, uint8_t* packet, uintptr_t userData);
int OnlineUserRecord_Allocate();
