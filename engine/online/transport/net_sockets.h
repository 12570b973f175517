#pragma once
// Thin wrappers of the Windows Sockets calls the transport makes, so that nothing above the
// transport includes the system's socket headers. Each returns the call's own result unless
// noted; addresses are the wire's 16-byte IPv4 form.

#include <cstdint>

#include "engine/online/transport/net_packet.h"

// A Windows Sockets SOCKET; kNetNoSocket is INVALID_SOCKET.
using NetSocket = uintptr_t;
constexpr NetSocket kNetNoSocket = ~NetSocket(0);

constexpr int kNetSocketError = -1;
constexpr int kNetSocketSetCapacity = 64;

// The system's address family, kinds and protocols, by value.
constexpr int kNetFamilyInet = 2;
constexpr int kNetKindStream = 1;
constexpr int kNetKindDatagram = 2;
constexpr int kNetProtocolTcp = 6;
constexpr int kNetProtocolUdp = 17;
constexpr int kNetShutdownBoth = 2;
// recv flag: look without taking.
constexpr int kNetReceivePeek = 2;

// A set of at most 64 sockets, laid out as the system's own set.
struct NetSocketSet {
    uint32_t count;
    NetSocket sockets[kNetSocketSetCapacity];
};

NetSocket NetSocketOpen(int family, int kind, int protocol);
// SO_MAX_MSG_SIZE; -1 on failure.
int NetSocketMaxMessageSize(NetSocket socket);
int NetSocketNonBlocking(NetSocket socket);
// An event that a datagram's arrival on the socket sets (the socket stays non-blocking); any
// thread may also set it to wake the one that waits. Null when it cannot be made.
using NetWakeEvent = void*;
NetWakeEvent NetSocketReadEvent(NetSocket socket);
// True when the event was set before the time ran out.
bool NetWakeWait(NetWakeEvent event, uint32_t milliseconds);
void NetWakeSet(NetWakeEvent event);
void NetWakeReset(NetWakeEvent event);
void NetWakeClose(NetWakeEvent event);
int NetSocketHardClose(NetSocket socket);
int NetSocketBind(NetSocket socket, const NetAddress& address);
int NetSocketListen(NetSocket socket, int backlog);
int NetSocketConnect(NetSocket socket, const NetAddress& address);
NetSocket NetSocketAccept(NetSocket socket, NetAddress* address, int* addressLength);
int NetSocketShutdown(NetSocket socket, int how);
int NetSocketClose(NetSocket socket);
int NetSocketGetName(NetSocket socket, NetAddress* address);
// select over the sets (any may be null) with the given time-out; the sets keep the ready ones.
int NetSocketPoll(int count, NetSocketSet* read, NetSocketSet* write, NetSocketSet* error, long seconds,
                  long microseconds);
int NetSocketReceiveFrom(NetSocket socket, uint8_t* buffer, int size, int flags, NetAddress* address,
                         int* addressLength);
int NetSocketReceive(NetSocket socket, uint8_t* buffer, int size, int flags);
int NetSocketSend(NetSocket socket, const uint8_t* data, int length, int flags);
int NetSocketSendTo(NetSocket socket, const uint8_t* data, int length, int flags, const NetAddress& address,
                    int addressLength);
uint32_t NetHostToNetLong(uint32_t value);
uint16_t NetHostToNetShort(uint16_t value);
uint32_t NetNetToHostLong(uint32_t value);
uint16_t NetNetToHostShort(uint16_t value);
// inet_ntoa of the address into `text` (32 bytes).
void NetAddressText(const NetAddress& address, char* text);
// inet_addr; host order; 0xFFFFFFFF for text that is not an address.
uint32_t NetAddressFromText(const char* text);
// An IPv4 address from a port and an address text; null or empty text is any address.
NetAddress NetMakeAddress(uint16_t port, const char* text);
// 1 on success.
int NetSocketCleanup();
// The last error of the calling thread (WSAGetLastError).
int NetSocketLastError();

void NetSocketSetClear(NetSocketSet* set);
// Adds the socket unless it is already there or the set holds 64.
void NetSocketSetAdd(NetSocketSet* set, NetSocket socket);
bool NetSocketSetHas(const NetSocketSet& set, NetSocket socket);

// Windows Sockets start-up: version 2.0 exactly, the TCP protocol list, the local address.
// 1 on success; on failure nothing stays started.
int NetSocketsStart();
// The local machine's first address as text, "0.0.0.0" when it has none.
const char* NetLocalAddressText();
