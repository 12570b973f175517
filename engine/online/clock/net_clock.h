#pragma once
// The network clock: a thread with a UDP socket of its own that asks the reference machine
// (peer 0 of a session) for its time every 10 seconds and filters the answers into an offset,
// so that every machine of a session shares one time base; and the coarse re-base of a
// context's network time on the host's keep-alive replies.
//
// The clock thread owns the socket, the ring and the offset; the main thread sets the flags
// and the reference address and reads the synchronised time. Every word they share is atomic.

#include <atomic>
#include <cstdint>

#include "engine/online/transport/net_packet.h"
#include "engine/online/transport/net_sockets.h"

struct NetContext;
struct ThreadRecord;

constexpr uint16_t kNetClockPort = 52048;
constexpr int kNetClockPacketSize = 12;
constexpr uint16_t kNetClockMagic = 0xC70C;
constexpr int kNetClockSamples = 10;
constexpr int32_t kNetClockRequestIntervalMs = 10000;
constexpr uint32_t kNetClockTickSleepMs = 2;
// With its socket's read event the thread waits at most this long between ticks, and is woken
// at once by a datagram, a request to send or the stop.
constexpr uint32_t kNetClockTickWaitMs = 10;
constexpr uint8_t kNetClockRequest = 0;
constexpr uint8_t kNetClockAnswer = 1;
// Packet offsets.
constexpr int kNetClockMagicAt = 0;
constexpr int kNetClockSenderAt = 2;
constexpr int kNetClockKindAt = 3;
constexpr int kNetClockNumberAt = 4;
constexpr int kNetClockTimeAt = 8;

struct NetClockRingEntry {
    int32_t halfRoundTrip;
    int32_t offset;
};

struct NetClock {
    std::atomic<uint64_t> startTime{0};
    NetSocket socket = kNetNoSocket;
    int32_t socketOpen = 0;
    uint8_t receiveBuffer[kNetClockPacketSize] = {};
    int32_t receiveSize = kNetClockPacketSize;
    NetAddress source = {};
    int32_t sourceLength = kNetAddressSize;
    int32_t lastPeerTime = 0;
    std::atomic<int32_t> offset{0};
    int32_t localTime = 0;
    NetClockRingEntry ring[kNetClockSamples] = {};
    int32_t writePosition = 0;
    int32_t sampleCount = 0;
    int32_t averagedOffset = 0;
    std::atomic<int32_t> synchronisedTime{0};
    int32_t requestSentAt = 0;
    uint32_t requestCounter = 0;
    uint32_t lastRequest = 0;
    bool requestOutstanding = false;
    std::atomic<bool> running{false};
    std::atomic<bool> stopAsked{false};
    std::atomic<bool> sendAsked{false};
    std::atomic<bool> synchronising{false};
    std::atomic<bool> resetAsked{false};
    // The reference's address (host in the high 32 bits, port below) and the own index that
    // requests carry; written by the main thread, read by the clock thread.
    std::atomic<uint64_t> reference{0};
    std::atomic<uint32_t> ownIndex{kNetIndexNone};
    uint64_t lastRequestTick = 0;
    uint16_t boundPort = 0;
    ThreadRecord* thread = nullptr;
    // Set by a datagram on the socket and by the main thread; null: the thread sleeps 2 ms a tick.
    NetWakeEvent wake = nullptr;
    // Milliseconds of local time; the thread's ticks read it (tests inject their own).
    int32_t (*now)(const NetClock* clock) = nullptr;
};

// Starts the module's clock (socket, module 0x20000, thread) unless it exists; 1 when a clock
// runs. `startThread` 0 leaves the ticking to the caller (tests on an injected time).
int NetStartClock(bool startThread = true);
// Stops the thread (waiting for it to end), closes the socket and frees the clock.
void NetStopClock();
NetClock* NetGetClock();
// The fixed port, or another one a test gives (0 puts 52048 back).
void NetClockSetPort(uint16_t port);
uint16_t NetClockPort();

// The reference is peer 0 of the context: its address (port replaced by the clock's) is copied
// for the thread; a request goes at once and synchronisation turns on.
void NetClockSynchronise(NetContext* context);
// Offset 0, start time now, ring empty, no reference, synchronisation off.
void NetClockReset();
int32_t NetClockLocalTime();
// While the thread runs, the local time now minus the offset (the thread need not tick for it
// to move); without a thread, what the last tick left (0 when none ran).
int32_t NetClockSynchronisedTime();
// The main thread's part, every frame: a request every 10 s while synchronising.
void NetClockModuleUpdate();

// One tick of the thread: reads one datagram, sends a request when asked, refreshes the times.
void NetClockTick(NetClock* clock);
// A datagram read on the clock's socket (exactly 12 bytes with the magic, else ignored).
void NetClockHandleDatagram(NetClock* clock, const uint8_t* data, int length, const NetAddress& from,
                            int fromLength);
// An answer with the reference's time `peerTime`, received at local `now` for a request
// sent at local `sentAt`.
void NetClockSample(NetClock* clock, int32_t peerTime, int32_t now, int32_t sentAt);
void NetClockResetRing(NetClock* clock);

// Re-bases a context's network time on the host's time H from a clock reply, the round trip R
// measured since the keep-alive went: offset = H + R / 2, creation time now.
void NetRebaseContextTime(NetContext* context, int32_t hostTime, int32_t roundTrip);
