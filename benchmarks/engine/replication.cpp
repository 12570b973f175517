// The replicator's per-frame path: a host and three clients in one process, 64 variables of
// mixed types changing every frame. The host's passes go through the user hooks into a sink,
// so only the replicator's own work is timed, each figure the best of rounds of 100 frames.
// Measured against encoding the same changes into a buffer directly; then a pass with nothing
// changed; and the clock thread's share of a core (its own thread times) over ten seconds. Talks to nobody but 127.0.0.1.
//
//   tools/wine-run build/bin/bench_replication.exe [frames]

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/online/clock/net_clock.h"
#include "engine/online/replication/net_replicator.h"
#include "engine/online/slots/net_session_table.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/tasks/threads.h"

namespace {

constexpr int kVariables = 64;
constexpr int kPeers = 4;
constexpr int kDefaultFrames = 2000;
constexpr int kRoundFrames = 100;
constexpr DWORD kClockMeasureMs = 10000;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Seconds per frame of the least disturbed round of kRoundFrames frames: the machine may be busy
// with other work, and the best round shows what the code itself costs.
class BestRound {
public:
    void Add(double seconds, int frame)
    {
        round_ += seconds;
        if ((frame + 1) % kRoundFrames != 0)
            return;
        best_ = round_ < best_ ? round_ : best_;
        round_ = 0.0;
    }
    double PerFrame() const { return best_ / kRoundFrames; }

private:
    double round_ = 0.0;
    double best_ = 1e30;
};

// A digest of every byte the host sends, the clock time of the replication packets left out,
// so that a change to the pass that must keep the wire bytes shows when it does not.
// The sink only copies what it is given; the digest is folded in after each timed pass.
uint32_t g_wireDigest = 0;
long long g_wirePackets = 0;
uint8_t g_wire[65536];
size_t g_wireUsed = 0;

int Sink(NetContext*, NetSocket, const uint8_t* data, int length, int, const NetAddress*, int, uintptr_t)
{
    if (g_wireUsed + size_t(length) <= sizeof g_wire) {
        uint8_t* copy = g_wire + g_wireUsed;
        std::memcpy(copy, data, size_t(length));
        if (length >= kNetReplicationTime + 4 && copy[0] == kNetReplicationData)
            std::memset(copy + kNetReplicationTime, 0, 4);
        g_wireUsed += size_t(length);
    }
    ++g_wirePackets;
    return length;
}

void FoldWire()
{
    g_wireDigest = bkCrc32(g_wire, g_wireUsed, g_wireDigest);
    g_wireUsed = 0;
}

int Nothing(NetContext*, NetSocket, uint8_t*, int, int, NetAddress*, int*)
{
    return 0;
}

void Heard(NetContext*, int, uint8_t*, uintptr_t) {}

struct Values {
    int32_t integers[16];
    float floats[16];
    float vectors[16][4];
    float positions[16][4];
};

void Change(Values* v, int frame)
{
    for (int i = 0; i < 16; ++i) {
        v->integers[i] = frame * 7 + i;
        v->floats[i] = float(frame) * 0.5f + float(i);
        for (int c = 0; c < 4; ++c) {
            v->vectors[i][c] = float(frame + c) * 0.25f;
            v->positions[i][c] = float((frame * 3 + c) % 1000) * (c == 3 ? 0.001f : 1.0f);
        }
    }
}

double ThreadSeconds(HANDLE thread)
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(thread, &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : kDefaultFrames;
    bkInitThreads();
    NetAddRef(0);
    // Packets large enough for every change of a frame, so that the pass and the direct
    // encoding write the same bytes.
    NetSetDefaultPacketSize(2048);
    NetSessionTable table;
    if (NetSessionCreateHost(&table, 0, kPeers, kNetTableHooksOnly, 1, 2, nullptr, Heard, 0, kNetNoSocket) ==
        nullptr) {
        std::printf("no host context\n");
        return 1;
    }
    NetContext* host = table.context;
    NetSetUserHooks(host, Sink, Nothing);
    for (int i = 1; i < kPeers; ++i)
        host->peers[i].flags = kNetPeerConnected | kNetPeerKnown;
    NetReplicatorCreate(Heard, Heard, 0, false);
    NetReplicatorStartHost(&table, kPeers, nullptr, nullptr, 0, false);
    NetReplicator* r = NetGetReplicator();
    Values values = {};
    NetReplicaObject* objects[4];
    for (int o = 0; o < 4; ++o) {
        objects[o] = NetReplicatorCreateObject(0, 0, 0, kNetObjectDefaultFlags | kNetObjectActive);
        for (int i = 0; i < 4; ++i) {
            const int k = o * 4 + i;
            NetReplicatorRegister(objects[o], &values.integers[k], 1 + (k % 4), kNetReplicaI32, 0);
            NetReplicatorRegister(objects[o], &values.floats[k], 1 + (k % 4), kNetReplicaFloat, 0);
            NetReplicatorRegister(objects[o], values.vectors[k], 1 + (k % 4), kNetReplicaFloat4, 0);
            NetReplicatorRegister(objects[o], values.positions[k], 1 + (k % 4), kNetReplicaQuantised1, 0);
        }
    }
    NetReplicatorStartReplication();
    for (int i = 1; i < kPeers; ++i) {
        r->peers[i].active = true;
        r->peers[i].ready = true;
    }
    // Copies for the three clients, as their ready messages would make them.
    for (int i = 1; i < kPeers; ++i) {
        uint8_t ready[kNetReadyLength] = {};
        NetBeginPacket(ready, kNetReplicationState, kNetPacketOrderedReliable, kNetReadyLength, uint8_t(i), 0);
        host->hostReceive(host, kNetReplicationState, ready, 0);
    }
    r->bandwidth = 1024;  // room for every change: the pass is measured, not the budget
    r->updatePeriod = 1.0f;
    NetReplicatorComputeBudgets(r, false);

    // Everything changed every frame.
    BestRound passSeconds;
    for (int f = 0; f < frames; ++f) {
        Change(&values, f + 1);
        // Every peer reports having received all it was sent, so no loss shrinks the budgets.
        for (int i = 1; i < kPeers; ++i)
            for (int h = 0; h < kNetHistorySlots; ++h)
                r->peers[i].receivedHistory[h] = r->peers[i].sentHistory[h];
        const Clock::time_point start = Clock::now();
        NetReplicatorPass(r);
        passSeconds.Add(Seconds(start), f);
        FoldWire();
    }
    const double passBytes = double(r->bytesThisFrame) / frames;
    r->bytesThisFrame = 0;
    // The same changes encoded straight into a buffer for each of the three peers.
    std::vector<NetReplicaVar*> vars;
    for (NetReplicaObject* o : objects)
        for (NetReplicaVar* v = o->variables; v != nullptr; v = v->next)
            vars.push_back(v);
    uint8_t buffer[4096];
    BestRound directSeconds;
    long long directBytes = 0;
    int pass = 1000000;
    for (int f = 0; f < frames; ++f) {
        Change(&values, frames + f + 1);
        const Clock::time_point start = Clock::now();
        for (int p = 1; p < kPeers; ++p) {
            int at = 0;
            ++pass;
            for (NetReplicaVar* v : vars) {
                v->flags |= kNetVarDirty;
                if (NetReplicaChanged(v, pass, r->ranges))
                    at += NetReplicaWriteEntry(v, pass, r->ranges, buffer + (at % 2048));
            }
            directBytes += at;
        }
        directSeconds.Add(Seconds(start), f);
    }
    // Nothing changed.
    BestRound idleSeconds;
    for (int f = 0; f < frames; ++f) {
        const Clock::time_point start = Clock::now();
        NetReplicatorPass(r);
        idleSeconds.Add(Seconds(start), f);
        FoldWire();
    }
    const double full = passSeconds.PerFrame();
    const double direct = directSeconds.PerFrame();
    const double idle = idleSeconds.PerFrame();
    std::printf("pass, 64 variables changed, 3 peers: %.2f us, %.0f bytes sent\n", full * 1e6, passBytes);
    std::printf("the same changes encoded directly: %.2f us, %.0f bytes (ratio %.2f, target at most 1.5)\n",
                direct * 1e6, double(directBytes) / frames, full / direct);
    std::printf("pass with nothing changed: %.2f us (%.3f of a full pass, target at most 0.1)\n", idle * 1e6,
                idle / full);
    std::printf("wire: %lld packets, digest %08X\n", g_wirePackets, g_wireDigest);
    // Not timed: the default budget with a part of the values moving, some below their
    // thresholds, so that passes stop inside objects and go on from there.
    g_wireDigest = 0;
    g_wirePackets = 0;
    for (int i = 1; i < kPeers; ++i)
        for (NetReplicaObject* o = r->peers[i].objects; o != nullptr; o = o->next)
            for (NetReplicaVar* v = o->variables; v != nullptr; v = v->next)
                if (v->type == kNetReplicaFloat)
                    v->floatThreshold = 0.6f;
    r->bandwidth = kNetDefaultBandwidth;
    r->updatePeriod = 1.0f / float(kNetDefaultUpdateRate + 1);
    NetReplicatorComputeBudgets(r, false);
    Values budgeted = values;
    for (int f = 0; f < frames / 4; ++f) {
        Change(&budgeted, 3 * frames + f);
        for (int k = 0; k < 16; ++k) {
            if ((k + f) % 3 == 0)
                continue;
            values.integers[k] = budgeted.integers[k];
            values.floats[k] = budgeted.floats[k];
            for (int c = 0; c < 4; ++c) {
                values.vectors[k][c] = budgeted.vectors[k][c];
                values.positions[k][c] = budgeted.positions[k][c];
            }
        }
        for (int i = 1; i < kPeers; ++i)
            for (int h = 0; h < kNetHistorySlots; ++h)
                r->peers[i].receivedHistory[h] = r->peers[i].sentHistory[h] * (f % 5 == 0 ? 9 : 10) / 10;
        NetReplicatorPass(r);
        FoldWire();
    }
    std::printf("budgeted wire: %lld packets, digest %08X\n", g_wirePackets, g_wireDigest);
    NetReplicatorDestroy();
    NetSessionStop(&table);

    // The clock thread (started with the transport's first reference) over ten seconds, by
    // its own thread times.
    const NetClock* clock = NetGetClock();
    HANDLE thread = clock != nullptr && clock->thread != nullptr
                        ? OpenThread(THREAD_QUERY_INFORMATION, FALSE, DWORD(bkGetThreadId(clock->thread)))
                        : nullptr;
    if (thread != nullptr) {
        const double before = ThreadSeconds(thread);
        const Clock::time_point start = Clock::now();
        Sleep(kClockMeasureMs);
        const double busy = ThreadSeconds(thread) - before;
        std::printf("clock thread: %.2f %% of one core over %.1f s (target at most 1 %%)\n",
                    100.0 * busy / Seconds(start), Seconds(start));
        CloseHandle(thread);
    } else {
        std::printf("clock: no thread\n");
    }
    NetRelease();
    bkShutdownThreads();
    return 0;
}
