#include "engine/online/clock/net_clock.h"

#include <climits>
#include <cstring>

#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/modules.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/tasks/threads.h"

namespace {

constexpr uint32_t kStopWaitMs = 10;
constexpr int kMostStopWaits = 1000;
constexpr int kBestSamples = 3;
constexpr char kClockThreadName[] = "Network Clock Thread";
constexpr uint32_t kClockStackSize = 64 * 1024;
// THREAD_PRIORITY_HIGHEST.
constexpr int kThreadPriorityHighest = 2;

NetClock* g_clock = nullptr;
uint16_t g_port = kNetClockPort;

int32_t TicksNow(const NetClock* clock)
{
    return int32_t(NetMsSince(clock->startTime.load(std::memory_order_acquire)));
}

int32_t LocalNow(const NetClock* clock)
{
    return clock->now != nullptr ? clock->now(clock) : TicksNow(clock);
}

uint64_t PackAddress(const NetAddress& address)
{
    return uint64_t(NetAddressHost(address)) << 16 | NetAddressPort(address);
}

NetAddress UnpackAddress(uint64_t packed)
{
    return NetMakeAddressFrom(uint32_t(packed >> 16), uint16_t(packed & 0xFFFF));
}

bool OpenSocket(NetClock* clock)
{
    const NetSocket socket = NetSocketOpen(kNetFamilyInet, kNetKindDatagram, 0);
    if (socket == kNetNoSocket)
        return false;
    if (NetSocketBind(socket, NetMakeAddressFrom(0, g_port)) != 0) {
        // Another process on this machine holds the port: ask from any port instead (answers
        // come back to where the request came from); this machine cannot be asked.
        if (NetSocketBind(socket, NetMakeAddressFrom(0, 0)) != 0) {
            NetSocketClose(socket);
            return false;
        }
        bkMessage("NetStartClock: port %d is taken; the clock asks from another port and answers nobody\n",
                  int(g_port));
    }
    NetAddress name = {};
    if (NetSocketGetName(socket, &name) == 0)
        clock->boundPort = NetAddressPort(name);
    NetSocketNonBlocking(socket);
    clock->socket = socket;
    clock->socketOpen = 1;
    clock->wake = NetSocketReadEvent(socket);
    return true;
}

void SendPacket(NetClock* clock, uint8_t sender, uint8_t kind, uint32_t number, uint32_t time,
                const NetAddress& to)
{
    uint8_t packet[kNetClockPacketSize] = {};
    bkWriteU16(packet, kNetClockMagicAt, kNetClockMagic);
    packet[kNetClockSenderAt] = sender;
    packet[kNetClockKindAt] = kind;
    bkWriteU32(packet, kNetClockNumberAt, number);
    bkWriteU32(packet, kNetClockTimeAt, time);
    NetSocketSendTo(clock->socket, packet, kNetClockPacketSize, 0, to, kNetAddressSize);
}

int ClockThreadBody(ThreadContext*, uintptr_t userValue)
{
    NetClock* clock = reinterpret_cast<NetClock*>(userValue);
    // A tick every 2 ms costs a waking thread more than the clock's budget under some systems:
    // with the socket's event it sleeps until there is something to do, ticking at least every
    // 10 ms.
    while (!clock->stopAsked.load(std::memory_order_acquire)) {
        if (clock->wake != nullptr) {
            if (NetWakeWait(clock->wake, kNetClockTickWaitMs))
                NetWakeReset(clock->wake);
        } else {
            bSleep(kNetClockTickSleepMs);
        }
        NetClockTick(clock);
    }
    return kThreadEnd;
}

void ClockThreadCallback(ThreadContext*, uintptr_t userValue, int starting)
{
    // The last word the thread touches: once the stop sees it cleared, the clock may go.
    if (starting == 0)
        reinterpret_cast<NetClock*>(userValue)->running.store(false, std::memory_order_release);
}

void StartThread(NetClock* clock)
{
    if (clock->running.load(std::memory_order_acquire))
        return;
    clock->stopAsked.store(false, std::memory_order_release);
    clock->sendAsked.store(false, std::memory_order_release);
    clock->running.store(true, std::memory_order_release);
    clock->thread = bkCreateThread(ClockThreadBody, reinterpret_cast<uintptr_t>(clock), kThreadPriorityHighest,
                                   kClockStackSize, kClockThreadName, 0, 0, kThreadAffinityAny,
                                   ClockThreadCallback);
    if (clock->thread == nullptr)
        clock->running.store(false, std::memory_order_release);
}

void ModuleUpdate(uintptr_t)
{
    NetClockModuleUpdate();
}

void ModuleShutdown(uintptr_t)
{
    NetStopClock();
}

} // namespace

void NetClockResetRing(NetClock* clock)
{
    for (NetClockRingEntry& s : clock->ring)
        s = NetClockRingEntry{INT_MAX, 0};
    clock->writePosition = 0;
    clock->sampleCount = 0;
}

int NetStartClock(bool startThread)
{
    if (g_clock != nullptr)
        return 1;
    NetClock* clock = new NetClock();
    clock->receiveSize = kNetClockPacketSize;
    clock->sourceLength = kNetAddressSize;
    clock->startTime.store(NetNow(), std::memory_order_release);
    if (!OpenSocket(clock)) {
        bkMessage("NetStartClock: no socket for the clock\n");
        NetWakeClose(clock->wake);
        delete clock;
        return 0;
    }
    NetClockResetRing(clock);
    g_clock = clock;
    ModuleCallback callbacks[kModuleSlotCount] = {};
    callbacks[kModuleSlotAfterUpdate] = ModuleUpdate;
    callbacks[kModuleSlotShutdown] = ModuleShutdown;
    bkRegisterModule(kModuleKeyTransportSecond, callbacks, 0);
    // Without the engine's thread registry (a program that never started it) the clock keeps
    // its socket but does not tick.
    if (startThread && bkGetThreadCapacity() > 0)
        StartThread(clock);
    else if (startThread)
        bkMessage("NetStartClock: the thread registry is not started; the clock does not tick\n");
    clock->lastRequestTick = 0;
    return 1;
}

void NetStopClock()
{
    NetClock* clock = g_clock;
    if (clock == nullptr)
        return;
    g_clock = nullptr;
    bkUnregisterModule(kModuleKeyTransportSecond);
    if (clock->running.load(std::memory_order_acquire)) {
        clock->stopAsked.store(true, std::memory_order_release);
        NetWakeSet(clock->wake);
        int waits = 0;
        while (clock->running.load(std::memory_order_acquire) && waits < kMostStopWaits) {
            bSleep(kStopWaitMs);
            ++waits;
        }
        if (clock->running.load(std::memory_order_acquire)) {
            // Never free what a live thread may still touch.
            bkMessage("NetStopClock: the clock thread did not end; its record is left\n");
            return;
        }
    }
    if (clock->socketOpen != 0)
        NetSocketClose(clock->socket);
    NetWakeClose(clock->wake);
    delete clock;
}

NetClock* NetGetClock()
{
    return g_clock;
}

void NetClockSetPort(uint16_t port)
{
    g_port = port != 0 ? port : kNetClockPort;
}

uint16_t NetClockPort()
{
    return g_port;
}

void NetClockSynchronise(NetContext* context)
{
    NetClock* clock = g_clock;
    if (clock == nullptr || context == nullptr || context->peers == nullptr || context->maxPeers == 0)
        return;
    NetAddress reference = context->peers[0].address;
    NetSetAddressPort(&reference, g_port);
    clock->reference.store(PackAddress(reference), std::memory_order_release);
    clock->ownIndex.store(context->ownIndex, std::memory_order_release);
    clock->synchronising.store(true, std::memory_order_release);
    clock->sendAsked.store(true, std::memory_order_release);
    NetWakeSet(clock->wake);
    clock->lastRequestTick = NetNow();
}

void NetClockReset()
{
    NetClock* clock = g_clock;
    if (clock == nullptr)
        return;
    // The ring belongs to the thread: it empties it at its next tick.
    clock->synchronising.store(false, std::memory_order_release);
    clock->sendAsked.store(false, std::memory_order_release);
    clock->reference.store(0, std::memory_order_release);
    clock->offset.store(0, std::memory_order_release);
    clock->startTime.store(NetNow(), std::memory_order_release);
    clock->resetAsked.store(true, std::memory_order_release);
    clock->lastRequestTick = 0;
}

int32_t NetClockLocalTime()
{
    return g_clock != nullptr ? TicksNow(g_clock) : 0;
}

int32_t NetClockSynchronisedTime()
{
    const NetClock* clock = g_clock;
    if (clock == nullptr)
        return 0;
    if (clock->running.load(std::memory_order_acquire))
        return TicksNow(clock) - clock->offset.load(std::memory_order_acquire);
    return clock->synchronisedTime.load(std::memory_order_acquire);
}

void NetClockModuleUpdate()
{
    NetClock* clock = g_clock;
    if (clock == nullptr || !clock->synchronising.load(std::memory_order_acquire))
        return;
    if (clock->lastRequestTick != 0 && NetMsSince(clock->lastRequestTick) < kNetClockRequestIntervalMs)
        return;
    clock->sendAsked.store(true, std::memory_order_release);
    NetWakeSet(clock->wake);
    clock->lastRequestTick = NetNow();
}

void NetClockSample(NetClock* clock, int32_t peerTime, int32_t now, int32_t sentAt)
{
    const int32_t half = int32_t(uint32_t(now - sentAt) / 2);
    int32_t offset = now - peerTime - half;
    clock->ring[clock->writePosition] = NetClockRingEntry{half, offset};
    clock->writePosition = (clock->writePosition + 1) % kNetClockSamples;
    if (clock->sampleCount < kNetClockSamples)
        ++clock->sampleCount;
    if (clock->sampleCount > 2) {
        bool picked[kNetClockSamples] = {};
        int64_t sum = 0;
        for (int n = 0; n < kBestSamples; ++n) {
            int best = -1;
            for (int i = 0; i < kNetClockSamples; ++i) {
                if (picked[i] || clock->ring[i].halfRoundTrip == INT_MAX)
                    continue;
                if (best < 0 || clock->ring[i].halfRoundTrip < clock->ring[best].halfRoundTrip)
                    best = i;
            }
            picked[best] = true;
            sum += clock->ring[best].offset;
        }
        offset = int32_t(sum / kBestSamples);
        clock->averagedOffset = offset;
    }
    clock->lastPeerTime = peerTime;
    clock->offset.store(offset, std::memory_order_release);
}

void NetClockHandleDatagram(NetClock* clock, const uint8_t* data, int length, const NetAddress& from,
                            int fromLength)
{
    if (length != kNetClockPacketSize || bkReadU16(data, kNetClockMagicAt) != kNetClockMagic)
        return;
    const uint8_t kind = data[kNetClockKindAt];
    const uint32_t number = bkReadU32(data, kNetClockNumberAt);
    if (kind == kNetClockRequest) {
        // Only a machine that follows nobody is a reference.
        if (clock->synchronising.load(std::memory_order_acquire) || fromLength != kNetAddressSize)
            return;
        clock->offset.store(0, std::memory_order_release);
        SendPacket(clock, 0, kNetClockAnswer, number, uint32_t(LocalNow(clock)), from);
        return;
    }
    if (kind == kNetClockAnswer && clock->requestOutstanding && number == clock->lastRequest) {
        clock->requestOutstanding = false;
        NetClockSample(clock, int32_t(bkReadU32(data, kNetClockTimeAt)), LocalNow(clock), clock->requestSentAt);
    }
}

void NetClockTick(NetClock* clock)
{
    if (clock->resetAsked.exchange(false, std::memory_order_acq_rel)) {
        NetClockResetRing(clock);
        clock->requestOutstanding = false;
    }
    if (clock->socketOpen != 0) {
        NetAddress from = {};
        int fromLength = kNetAddressSize;
        const int received =
            NetSocketReceiveFrom(clock->socket, clock->receiveBuffer, clock->receiveSize, 0, &from, &fromLength);
        if (received > 0) {
            clock->source = from;
            clock->sourceLength = fromLength;
            NetClockHandleDatagram(clock, clock->receiveBuffer, received, from, fromLength);
        }
    }
    if (clock->sendAsked.exchange(false, std::memory_order_acq_rel)) {
        const uint64_t reference = clock->reference.load(std::memory_order_acquire);
        if (reference != 0 && clock->socketOpen != 0 && clock->synchronising.load(std::memory_order_acquire)) {
            const uint32_t number = clock->requestCounter++;
            clock->lastRequest = number;
            clock->requestOutstanding = true;
            clock->requestSentAt = LocalNow(clock);
            SendPacket(clock, uint8_t(clock->ownIndex.load(std::memory_order_acquire)), kNetClockRequest, number, 0,
                       UnpackAddress(reference));
        }
    }
    clock->localTime = LocalNow(clock);
    clock->synchronisedTime.store(clock->localTime - clock->offset.load(std::memory_order_acquire),
                                  std::memory_order_release);
}

void NetRebaseContextTime(NetContext* context, int32_t hostTime, int32_t roundTrip)
{
    context->networkTimeOffset = hostTime + roundTrip / 2;
    context->creationTime = NetNow();
    context->networkTime = context->networkTimeOffset;
}
