#pragma once
// What the two sides of a star session share inside the transport.

#include "engine/online/transport/net_transport.h"

// At most this many reads per receive loop, whatever is dropped, so that a flood of packets the
// loop skips (or a receive hook that never runs dry) cannot hold an update for ever.
constexpr int kNetReadsPerLoop = 256;

// A read of at least a header whose length field is no larger than what arrived.
inline bool NetComplete(const uint8_t* packet, int received)
{
    return received >= kNetHeaderSize && NetPacketLength(packet) >= kNetHeaderSize &&
           NetPacketLength(packet) <= received;
}

// One read from the socket into the context's receive buffer, where every receive loop looks at it.
inline int NetReceiveIntoBuffer(NetContext* context, NetSocket socket, NetAddress* source, int* sourceLength)
{
    return NetReceive(context, socket, context->receiveBuffer, context->packetSize, 0, source, sourceLength);
}

inline bool NetStarActive(const NetContext* context)
{
    return (context->flags & (kNetHosting | kNetConnectedState)) != 0 &&
           (context->flags & kNetDestroyDeferred) == 0;
}

void NetDeliverNotice(NetContext* context, int type, uint8_t flags, int length, uint8_t sender, uint8_t receiver,
                      int indexField);
