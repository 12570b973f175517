#pragma once
// An in-memory wire for the packet transport's user hooks: every context on it has an
// address, a send puts the datagram in the addressee's queue (unless the test's drop rule
// takes it), a receive takes the first one queued for the reader. Every send is logged.
// One wire is active at a time (Activate); the hooks reach it through that.

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "engine/online/transport/net_transport.h"

namespace test_support {

struct WireDatagram {
    NetContext* to;
    NetAddress from;
    std::vector<uint8_t> bytes;
};

class NetHookWire {
public:
    NetHookWire();
    ~NetHookWire();
    NetHookWire(const NetHookWire&) = delete;
    NetHookWire& operator=(const NetHookWire&) = delete;

    // Puts the context on the wire at the address and installs the hooks.
    void Attach(NetContext* context, const NetAddress& address);
    void Detach(NetContext* context);
    const NetAddress* AddressOf(const NetContext* context) const;
    NetContext* ContextAt(const NetAddress& address) const;
    // Datagrams queued for the context.
    int Queued(const NetContext* context) const;

    std::deque<WireDatagram> queue;
    std::vector<std::vector<uint8_t>> sent;
    // True drops the datagram on its way (it is still logged as sent).
    std::function<bool(const uint8_t* data, NetContext* from)> drop;

    static int Send(NetContext* context, NetSocket socket, const uint8_t* data, int length, int flags,
                    const NetAddress* address, int addressLength, uintptr_t extra);
    static int Receive(NetContext* context, NetSocket socket, uint8_t* buffer, int size, int flags,
                       NetAddress* address, int* addressLength);

private:
    struct End {
        NetContext* context;
        NetAddress address;
    };
    std::vector<End> ends_;
    NetHookWire* previous_ = nullptr;
};

} // namespace test_support
