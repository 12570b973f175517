// Fuzz program of the datagrams the packet transport takes from outside: a host and two
// clients joined over the in-memory hook wire get packets of every type at wrong lengths, cut
// short, with forged senders and receivers, sequence jumps, oversized lists and garbage, from
// their peers' addresses and from strangers, each read from bytes that end at a page nobody
// may touch; ignored datagrams may change nothing, and the session must still carry packets.
// Every fourth case sends damaged slot and replication messages (26 to 36, 43, 44) to a
// session with its slot table and the replicator, whose tables must stay sound; every fourth
// sends a damaged datagram over 127.0.0.1 to the module's clock port, whose ring must stay
// within its ten samples.
//
//   tools/wine-run build/bin/fuzz_peer_packets.exe [seed [cases [processes]]]

#include <random>
#include <string>

#include "engine/online/transport/net_transport.h"
#include "harness/fuzz_harness.h"
#include "platform/kernel/base/timers.h"
#include "support/peer_message_fuzz.h"
#include "support/peer_packet_fuzz.h"
#include "support/test_ticks.h"

namespace {

using fuzz::Bytes;

constexpr const char* kExtension = "peerpackets";
constexpr uint64_t kStartTicks = 1000000;

const fuzz::Program& ThisProgram();

bool SetUp()
{
    test_support::g_testTicks = kStartTicks;
    bSetTickSource(test_support::TestTicks, 1000);
    return NetAddRef(0) == 1;
}

bool RunCase(uint32_t seed, uint64_t index, fuzz::Tally* tally)
{
    std::mt19937 random = fuzz::CaseRandom(seed, index);
    Bytes input;
    std::string outcome;
    fuzz::SetCaseInput(&input, kExtension);
    std::string fault;
    switch (index % 4) {
    case 2:
        fault = test_support::PeerMessageFuzzCase(random, &outcome, &input);
        outcome = "messages: " + outcome;
        break;
    case 3:
        fault = test_support::ClockDatagramFuzzCase(random, &outcome, &input);
        outcome = "clock: " + outcome;
        break;
    default:
        fault = test_support::PeerPacketFuzzCase(random, &outcome, &input);
        break;
    }
    ++tally->outcomes[outcome];
    if (fault.empty())
        return true;
    fuzz::Fail(ThisProgram(), seed, index, fault, input, kExtension);
    return false;
}

bool TearDown()
{
    NetRelease();
    bSetTickSource(nullptr, 0);
    return NetFirstContext() == nullptr && NetHeldCount() == 0;
}

const fuzz::Program& ThisProgram()
{
    static const fuzz::Program program = {"peer_packets", 20000, SetUp, RunCase, TearDown};
    return program;
}

} // namespace

int main(int argc, char** argv)
{
    return fuzz::Main(argc, argv, ThisProgram());
}
