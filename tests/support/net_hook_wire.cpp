#include "support/net_hook_wire.h"

#include <cstring>

namespace test_support {

namespace {

NetHookWire* g_active = nullptr;

} // namespace

NetHookWire::NetHookWire() : previous_(g_active)
{
    g_active = this;
}

NetHookWire::~NetHookWire()
{
    g_active = previous_;
}

void NetHookWire::Attach(NetContext* context, const NetAddress& address)
{
    ends_.push_back({context, address});
    NetSetUserHooks(context, Send, Receive);
}

void NetHookWire::Detach(NetContext* context)
{
    for (size_t i = 0; i < ends_.size(); ++i)
        if (ends_[i].context == context) {
            ends_.erase(ends_.begin() + long(i));
            break;
        }
    for (auto it = queue.begin(); it != queue.end();)
        it = it->to == context ? queue.erase(it) : it + 1;
}

const NetAddress* NetHookWire::AddressOf(const NetContext* context) const
{
    for (const End& end : ends_)
        if (end.context == context)
            return &end.address;
    return nullptr;
}

NetContext* NetHookWire::ContextAt(const NetAddress& address) const
{
    for (const End& end : ends_)
        if (NetSameAddress(end.address, address))
            return end.context;
    return nullptr;
}

int NetHookWire::Queued(const NetContext* context) const
{
    int n = 0;
    for (const WireDatagram& datagram : queue)
        n += datagram.to == context;
    return n;
}

int NetHookWire::Send(NetContext* context, NetSocket, const uint8_t* data, int length, int, const NetAddress* address,
                      int, uintptr_t)
{
    NetHookWire* wire = g_active;
    if (wire == nullptr || length < 0)
        return -1;
    wire->sent.emplace_back(data, data + length);
    NetContext* to = address != nullptr ? wire->ContextAt(*address) : nullptr;
    const NetAddress* from = wire->AddressOf(context);
    if (to == nullptr || from == nullptr || (wire->drop && wire->drop(data, context)))
        return length;
    wire->queue.push_back({to, *from, std::vector<uint8_t>(data, data + length)});
    return length;
}

int NetHookWire::Receive(NetContext* context, NetSocket, uint8_t* buffer, int size, int, NetAddress* address,
                         int* addressLength)
{
    NetHookWire* wire = g_active;
    if (wire == nullptr)
        return 0;
    for (auto it = wire->queue.begin(); it != wire->queue.end(); ++it) {
        if (it->to != context)
            continue;
        const int n = int(it->bytes.size()) < size ? int(it->bytes.size()) : size;
        std::memcpy(buffer, it->bytes.data(), size_t(n));
        if (address != nullptr)
            *address = it->from;
        if (addressLength != nullptr)
            *addressLength = kNetAddressSize;
        wire->queue.erase(it);
        return n;
    }
    return 0;
}

} // namespace test_support
