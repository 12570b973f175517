#include "engine/online/transport/net_sockets.h"

#include <winsock2.h>

#include <cstring>
#include <vector>

#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/log/messages.h"

static_assert(sizeof(NetSocket) == sizeof(SOCKET) && kNetNoSocket == INVALID_SOCKET);
static_assert(sizeof(NetSocketSet) == sizeof(fd_set) && FD_SETSIZE == kNetSocketSetCapacity);
static_assert(kNetKindStream == SOCK_STREAM && kNetKindDatagram == SOCK_DGRAM && kNetFamilyInet == AF_INET);
static_assert(kNetProtocolTcp == IPPROTO_TCP && kNetProtocolUdp == IPPROTO_UDP && kNetShutdownBoth == SD_BOTH);
static_assert(kNetReceivePeek == MSG_PEEK);

namespace {

constexpr WORD kWantedVersion = 0x0002;  // 2.0
constexpr int kAddressTextSize = 32;
constexpr int kHostNameSize = 256;

char g_localAddress[kAddressTextSize] = "0.0.0.0";
uint32_t g_localAddressNumber = 0;

sockaddr_in ToSystem(const NetAddress& address)
{
    sockaddr_in system = {};
    system.sin_family = AF_INET;
    // Port and address are in network order on the wire as in the record: copy the bytes.
    std::memcpy(&system.sin_port, address.bytes + 2, sizeof(system.sin_port));
    std::memcpy(&system.sin_addr, address.bytes + 4, sizeof(system.sin_addr));
    return system;
}

NetAddress FromSystem(const sockaddr_in& system)
{
    NetAddress address = {};
    address.bytes[0] = uint8_t(kNetAddressFamilyIpv4);
    std::memcpy(address.bytes + 2, &system.sin_port, sizeof(system.sin_port));
    std::memcpy(address.bytes + 4, &system.sin_addr, sizeof(system.sin_addr));
    return address;
}

fd_set* AsSystem(NetSocketSet* set)
{
    return reinterpret_cast<fd_set*>(set);
}

} // namespace

NetSocket NetSocketOpen(int family, int kind, int protocol)
{
    return NetSocket(socket(family, kind, protocol));
}

int NetSocketMaxMessageSize(NetSocket socket)
{
    unsigned int size = 0;
    int length = sizeof(size);
    if (getsockopt(SOCKET(socket), SOL_SOCKET, SO_MAX_MSG_SIZE, reinterpret_cast<char*>(&size), &length) != 0)
        return -1;
    return int(size);
}

int NetSocketNonBlocking(NetSocket socket)
{
    u_long on = 1;
    return ioctlsocket(SOCKET(socket), FIONBIO, &on);
}

NetWakeEvent NetSocketReadEvent(NetSocket socket)
{
    WSAEVENT event = WSACreateEvent();
    if (event == WSA_INVALID_EVENT)
        return nullptr;
    if (WSAEventSelect(SOCKET(socket), event, FD_READ) != 0) {
        WSACloseEvent(event);
        return nullptr;
    }
    return event;
}

bool NetWakeWait(NetWakeEvent event, uint32_t milliseconds)
{
    return WSAWaitForMultipleEvents(1, &event, FALSE, milliseconds, FALSE) == WSA_WAIT_EVENT_0;
}

void NetWakeSet(NetWakeEvent event)
{
    if (event != nullptr)
        WSASetEvent(event);
}

void NetWakeReset(NetWakeEvent event)
{
    if (event != nullptr)
        WSAResetEvent(event);
}

void NetWakeClose(NetWakeEvent event)
{
    if (event != nullptr)
        WSACloseEvent(event);
}

int NetSocketHardClose(NetSocket socket)
{
    linger hard = {};
    hard.l_onoff = 1;
    hard.l_linger = 0;
    return setsockopt(SOCKET(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof(hard));
}

int NetSocketBind(NetSocket socket, const NetAddress& address)
{
    const sockaddr_in system = ToSystem(address);
    return bind(SOCKET(socket), reinterpret_cast<const sockaddr*>(&system), sizeof(system));
}

int NetSocketListen(NetSocket socket, int backlog)
{
    return listen(SOCKET(socket), backlog);
}

int NetSocketConnect(NetSocket socket, const NetAddress& address)
{
    const sockaddr_in system = ToSystem(address);
    return connect(SOCKET(socket), reinterpret_cast<const sockaddr*>(&system), sizeof(system));
}

NetSocket NetSocketAccept(NetSocket socket, NetAddress* address, int* addressLength)
{
    sockaddr_in system = {};
    int length = sizeof(system);
    const SOCKET accepted = accept(SOCKET(socket), reinterpret_cast<sockaddr*>(&system), &length);
    if (accepted != INVALID_SOCKET) {
        if (address != nullptr)
            *address = FromSystem(system);
        if (addressLength != nullptr)
            *addressLength = kNetAddressSize;
    }
    return NetSocket(accepted);
}

int NetSocketShutdown(NetSocket socket, int how)
{
    return shutdown(SOCKET(socket), how);
}

int NetSocketClose(NetSocket socket)
{
    return closesocket(SOCKET(socket));
}

int NetSocketGetName(NetSocket socket, NetAddress* address)
{
    sockaddr_in system = {};
    int length = sizeof(system);
    const int result = getsockname(SOCKET(socket), reinterpret_cast<sockaddr*>(&system), &length);
    if (result == 0 && address != nullptr)
        *address = FromSystem(system);
    return result;
}

int NetSocketPoll(int count, NetSocketSet* read, NetSocketSet* write, NetSocketSet* error, long seconds,
                  long microseconds)
{
    timeval timeout = {};
    timeout.tv_sec = seconds;
    timeout.tv_usec = microseconds;
    return select(count, read != nullptr ? AsSystem(read) : nullptr, write != nullptr ? AsSystem(write) : nullptr,
                  error != nullptr ? AsSystem(error) : nullptr, &timeout);
}

int NetSocketReceiveFrom(NetSocket socket, uint8_t* buffer, int size, int flags, NetAddress* address,
                         int* addressLength)
{
    sockaddr_in system = {};
    int length = sizeof(system);
    const int result =
        recvfrom(SOCKET(socket), reinterpret_cast<char*>(buffer), size, flags, reinterpret_cast<sockaddr*>(&system),
                 &length);
    if (result >= 0) {
        if (address != nullptr)
            *address = FromSystem(system);
        if (addressLength != nullptr)
            *addressLength = kNetAddressSize;
    }
    return result;
}

int NetSocketReceive(NetSocket socket, uint8_t* buffer, int size, int flags)
{
    return recv(SOCKET(socket), reinterpret_cast<char*>(buffer), size, flags);
}

int NetSocketSend(NetSocket socket, const uint8_t* data, int length, int flags)
{
    return send(SOCKET(socket), reinterpret_cast<const char*>(data), length, flags);
}

int NetSocketSendTo(NetSocket socket, const uint8_t* data, int length, int flags, const NetAddress& address,
                    int /*addressLength*/)
{
    const sockaddr_in system = ToSystem(address);
    return sendto(SOCKET(socket), reinterpret_cast<const char*>(data), length, flags,
                  reinterpret_cast<const sockaddr*>(&system), sizeof(system));
}

uint32_t NetHostToNetLong(uint32_t value)
{
    return htonl(value);
}

uint16_t NetHostToNetShort(uint16_t value)
{
    return htons(value);
}

uint32_t NetNetToHostLong(uint32_t value)
{
    return ntohl(value);
}

uint16_t NetNetToHostShort(uint16_t value)
{
    return ntohs(value);
}

void NetAddressText(const NetAddress& address, char* text)
{
    const sockaddr_in system = ToSystem(address);
    const char* printed = inet_ntoa(system.sin_addr);
    bkStrCopyN(text, printed != nullptr ? printed : "", kAddressTextSize);
}

uint32_t NetAddressFromText(const char* text)
{
    return ntohl(inet_addr(text));
}

NetAddress NetMakeAddress(uint16_t port, const char* text)
{
    const uint32_t host = text != nullptr && text[0] != 0 ? NetAddressFromText(text) : 0;
    return NetMakeAddressFrom(host, port);
}

int NetSocketCleanup()
{
    return WSACleanup() == 0 ? 1 : 0;
}

int NetSocketLastError()
{
    return WSAGetLastError();
}

void NetSocketSetClear(NetSocketSet* set)
{
    set->count = 0;
}

void NetSocketSetAdd(NetSocketSet* set, NetSocket socket)
{
    if (NetSocketSetHas(*set, socket) || set->count >= uint32_t(kNetSocketSetCapacity))
        return;
    set->sockets[set->count++] = socket;
}

bool NetSocketSetHas(const NetSocketSet& set, NetSocket socket)
{
    for (uint32_t i = 0; i < set.count && i < uint32_t(kNetSocketSetCapacity); ++i)
        if (set.sockets[i] == socket)
            return true;
    return false;
}

int NetSocketsStart()
{
    WSADATA data = {};
    if (WSAStartup(kWantedVersion, &data) != 0) {
        bkMessage("NetSocketsStart: Windows Sockets did not start\n");
        return 0;
    }
    if (LOBYTE(data.wVersion) != 2 || data.wVersion >= 0x100) {
        bkMessage("NetSocketsStart: Windows Sockets 2.0 is not available\n");
        WSACleanup();
        return 0;
    }
    INT protocols[] = {IPPROTO_TCP, 0};
    DWORD size = 0;
    WSAEnumProtocolsA(protocols, nullptr, &size);
    std::vector<uint8_t> list(size > 0 ? size : sizeof(WSAPROTOCOL_INFOA));
    size = DWORD(list.size());
    if (WSAEnumProtocolsA(protocols, reinterpret_cast<WSAPROTOCOL_INFOA*>(list.data()), &size) == SOCKET_ERROR) {
        bkMessage("NetSocketsStart: the protocol list could not be read\n");
        WSACleanup();
        return 0;
    }
    bkStrCopyN(g_localAddress, "0.0.0.0", kAddressTextSize);
    g_localAddressNumber = 0;
    char name[kHostNameSize] = {};
    if (gethostname(name, sizeof(name)) == 0) {
        const hostent* host = gethostbyname(name);
        if (host != nullptr && host->h_addr_list != nullptr && host->h_addr_list[0] != nullptr) {
            in_addr first = {};
            std::memcpy(&first, host->h_addr_list[0], sizeof(first));
            const char* text = inet_ntoa(first);
            if (text != nullptr)
                bkStrCopyN(g_localAddress, text, kAddressTextSize);
            g_localAddressNumber = first.s_addr;
        }
    }
    return 1;
}

const char* NetLocalAddressText()
{
    return g_localAddress;
}
