// The network clock: its filter of samples on an injected time, the datagrams it takes and
// ignores, and the real thread under Wine on 127.0.0.1 with a port that is already taken.
#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <cstdlib>

#include "engine/online/clock/net_clock.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/tasks/threads.h"

namespace {

int32_t g_clockNow = 0;
int32_t InjectedNow(const NetClock*)
{
    return g_clockNow;
}

struct ClockSampleCase {
    int32_t sentAt, now, peerTime;
    int32_t offsetAfter;  // worked out by hand
};

TEST(NetClockSamples, TheFirstTwoSetTheOffsetThenTheMeanOfTheThreeBest)
{
    NetClock clock;
    NetClockResetRing(&clock);
    const ClockSampleCase cases[] = {
        {1000, 1040, 500, 520},   // h 20: 1040 - 500 - 20
        {2000, 2010, 1480, 525},  // h 5, directly again
        {3000, 3100, 2400, 565},  // h 50 gives 650; mean of 520, 525, 650 = 1695 / 3
        {4000, 4002, 3470, 525},  // h 1 gives 531; best are h 1, 5, 20: 1576 / 3 = 525
        {5000, 5400, 4000, 525},  // h 200 gives 1200 and is not among the best three
    };
    for (const ClockSampleCase& c : cases) {
        NetClockSample(&clock, c.peerTime, c.now, c.sentAt);
        EXPECT_EQ(clock.offset.load(), c.offsetAfter) << "sent at " << c.sentAt;
    }
    EXPECT_EQ(clock.sampleCount, 5);
    for (int i = 0; i < 12; ++i)
        NetClockSample(&clock, 0, 100, 100);
    EXPECT_EQ(clock.sampleCount, kNetClockSamples);
    EXPECT_EQ(clock.offset.load(), 100) << "ten samples of h 0 and offset 100";
    NetClockResetRing(&clock);
    EXPECT_EQ(clock.ring[0].halfRoundTrip, INT_MAX);
    EXPECT_EQ(clock.sampleCount, 0);
}

void WriteClockPacket(uint8_t* p, uint16_t magic, uint8_t kind, uint32_t number, uint32_t time)
{
    bkWriteU16(p, kNetClockMagicAt, magic);
    p[kNetClockSenderAt] = 0;
    p[kNetClockKindAt] = kind;
    bkWriteU32(p, kNetClockNumberAt, number);
    bkWriteU32(p, kNetClockTimeAt, time);
}

TEST(NetClockDatagrams, OnlyTheAnswerToTheLastRequestIsASample)
{
    NetClock clock;
    NetClockResetRing(&clock);
    clock.now = InjectedNow;
    clock.lastRequest = 7;
    clock.requestOutstanding = true;
    clock.requestSentAt = 100;
    g_clockNow = 140;
    const NetAddress from = NetMakeAddressFrom(0x7F000001, 5000);
    uint8_t packet[16] = {};
    WriteClockPacket(packet, kNetClockMagic, kNetClockAnswer, 8, 60);
    NetClockHandleDatagram(&clock, packet, 12, from, kNetAddressSize);
    EXPECT_EQ(clock.sampleCount, 0) << "a foreign request number";
    WriteClockPacket(packet, 0xC70D, kNetClockAnswer, 7, 60);
    NetClockHandleDatagram(&clock, packet, 12, from, kNetAddressSize);
    EXPECT_EQ(clock.sampleCount, 0) << "another magic";
    WriteClockPacket(packet, kNetClockMagic, kNetClockAnswer, 7, 60);
    NetClockHandleDatagram(&clock, packet, 11, from, kNetAddressSize);
    NetClockHandleDatagram(&clock, packet, 13, from, kNetAddressSize);
    EXPECT_EQ(clock.sampleCount, 0) << "not 12 bytes";
    NetClockHandleDatagram(&clock, packet, 12, from, kNetAddressSize);
    EXPECT_EQ(clock.sampleCount, 1);
    EXPECT_EQ(clock.offset.load(), 60) << "140 - 60 - 20";
    NetClockHandleDatagram(&clock, packet, 12, from, kNetAddressSize);
    EXPECT_EQ(clock.sampleCount, 1) << "one answer per request";
}

TEST(NetClockDatagrams, ARequestMakesAReferenceOnlyOfAMachineThatFollowsNobody)
{
    NetClock clock;
    NetClockResetRing(&clock);
    clock.now = InjectedNow;
    const NetAddress from = NetMakeAddressFrom(0x7F000001, 5000);
    uint8_t packet[12] = {};
    WriteClockPacket(packet, kNetClockMagic, kNetClockRequest, 3, 0);
    clock.offset.store(99);
    clock.synchronising.store(true);
    NetClockHandleDatagram(&clock, packet, 12, from, kNetAddressSize);
    EXPECT_EQ(clock.offset.load(), 99) << "a machine that follows a reference keeps its offset";
    clock.synchronising.store(false);
    NetClockHandleDatagram(&clock, packet, 12, from, kNetAddressSize);
    EXPECT_EQ(clock.offset.load(), 0);
}

int FreeClockPort()
{
    const NetSocket probe = NetSocketOpen(kNetFamilyInet, kNetKindDatagram, 0);
    NetAddress name = {};
    int port = 0;
    if (NetSocketBind(probe, NetMakeAddressFrom(0x7F000001, 0)) == 0 && NetSocketGetName(probe, &name) == 0)
        port = NetAddressPort(name);
    NetSocketClose(probe);
    return port;
}

// Reads one clock datagram within about two seconds; its length, or 0.
int ReadClockDatagram(NetSocket socket, uint8_t* buffer, NetAddress* from)
{
    for (int i = 0; i < 2000; ++i) {
        int fromLength = kNetAddressSize;
        const int n = NetSocketReceiveFrom(socket, buffer, 64, 0, from, &fromLength);
        if (n > 0)
            return n;
        Sleep(1);
    }
    return 0;
}

// The test plays the reference: it holds the clock port first, so the clock binds another port
// (as a second process on one machine would), still asks and takes the answer.
TEST(NetClockThread, RunsOnAnotherPortWhenTheClockPortIsTakenAndStillSynchronises)
{
    ASSERT_EQ(bkInitThreads(), 1);
    ASSERT_EQ(NetSocketsStart(), 1);
    const int port = FreeClockPort();
    ASSERT_NE(port, 0);
    NetClockSetPort(uint16_t(port));
    const NetSocket reference = NetSocketOpen(kNetFamilyInet, kNetKindDatagram, 0);
    ASSERT_EQ(NetSocketBind(reference, NetMakeAddressFrom(0, uint16_t(port))), 0);
    NetSocketNonBlocking(reference);
    // The transport's first reference starts the clock.
    ASSERT_EQ(NetGetClock(), nullptr);
    ASSERT_EQ(NetAddRef(0), 1);
    NetClock* clock = NetGetClock();
    ASSERT_NE(clock, nullptr);
    EXPECT_TRUE(clock->running.load());
    EXPECT_NE(clock->boundPort, port) << "the port was taken";

    NetPeer host = {};
    host.address = NetMakeAddressFrom(0x7F000001, 40000);
    NetContext context = {};
    context.peers = &host;
    context.maxPeers = 1;
    context.ownIndex = 3;
    NetClockSynchronise(&context);
    uint8_t request[64] = {};
    NetAddress asker = {};
    ASSERT_EQ(ReadClockDatagram(reference, request, &asker), 12);
    EXPECT_EQ(bkReadU16(request, kNetClockMagicAt), kNetClockMagic);
    EXPECT_EQ(request[kNetClockKindAt], kNetClockRequest);
    EXPECT_EQ(request[kNetClockSenderAt], 3);
    EXPECT_EQ(NetAddressPort(asker), clock->boundPort);
    // Answer 5 s ahead of the clock's own time.
    uint8_t answer[12] = {};
    WriteClockPacket(answer, kNetClockMagic, kNetClockAnswer, bkReadU32(request, kNetClockNumberAt),
                     uint32_t(NetClockLocalTime() + 5000));
    ASSERT_EQ(NetSocketSendTo(reference, answer, 12, 0, asker, kNetAddressSize), 12);
    bool synchronised = false;
    for (int i = 0; i < 2000 && !synchronised; ++i) {
        synchronised = std::abs(NetClockSynchronisedTime() - NetClockLocalTime() - 5000) < 200;
        Sleep(1);
    }
    EXPECT_TRUE(synchronised) << "offset " << clock->offset.load();

    // While it follows the reference it answers nobody; after the reset it is a reference.
    const NetSocket other = NetSocketOpen(kNetFamilyInet, kNetKindDatagram, 0);
    ASSERT_EQ(NetSocketBind(other, NetMakeAddressFrom(0x7F000001, 0)), 0);
    NetSocketNonBlocking(other);
    uint8_t ask[12] = {};
    WriteClockPacket(ask, kNetClockMagic, kNetClockRequest, 41, 0);
    const NetAddress clockAddress = NetMakeAddressFrom(0x7F000001, clock->boundPort);
    NetSocketSendTo(other, ask, 12, 0, clockAddress, kNetAddressSize);
    for (int i = 0; i < 100; ++i)
        Sleep(1);
    uint8_t heard[64] = {};
    int fromLength = kNetAddressSize;
    NetAddress from = {};
    EXPECT_LE(NetSocketReceiveFrom(other, heard, 64, 0, &from, &fromLength), 0);
    NetClockReset();
    EXPECT_EQ(clock->offset.load(), 0);
    NetSocketSendTo(other, ask, 12, 0, clockAddress, kNetAddressSize);
    ASSERT_EQ(ReadClockDatagram(other, heard, &from), 12);
    EXPECT_EQ(heard[kNetClockKindAt], kNetClockAnswer);
    EXPECT_EQ(bkReadU32(heard, kNetClockNumberAt), 41u);

    // The last reference stops the thread and frees the clock.
    ASSERT_EQ(NetAddRef(0), 1);
    NetRelease();
    EXPECT_NE(NetGetClock(), nullptr) << "a reference is left";
    NetRelease();
    EXPECT_EQ(NetGetClock(), nullptr);
    NetSocketClose(other);
    NetSocketClose(reference);
    NetSocketCleanup();
    NetClockSetPort(0);
    bkShutdownThreads();
}

TEST(NetClockRebase, AContextTakesTheHostsTimePlusHalfTheRoundTrip)
{
    NetContext context = {};
    NetRebaseContextTime(&context, 70000, 41);
    EXPECT_EQ(context.networkTimeOffset, 70020);
    EXPECT_EQ(context.networkTime, 70020);
}

} // namespace
