// Fuzz program of the datagrams the packet transport takes from outside: a host and two
// clients joined over the in-memory hook wire get packets of every type at wrong lengths, cut
// short, with forged senders and receivers, sequence jumps, oversized lists and garbage, from
// their peers' addresses and from strangers, each read from bytes that end at a page nobody
// may touch; ignored datagrams may change nothing, and the session must still carry packets.
// Of every eight cases, the third sends damaged slot and replication messages (26 to 36, 43,
// 44) to a session with its slot table and the replicator, whose tables must stay sound; the
// fourth sends a damaged datagram over 127.0.0.1 to the module's clock port, whose ring must
// stay within its ten samples; the fifth reads a damaged frame of the online directory's
// protocol; the sixth sends the online service damaged outside input through a directory of
// its own on 127.0.0.1: peer datagrams to a game identity, damaged lobby values and counts for
// the lobby search, or damaged streams to the directory, which must keep serving; the seventh
// ("online-records") scripts the online session system's record and the slots' user records
// (masks, counts, long, unterminated and wide names) for some frames, then the lobby pages'
// records (slot counts 0, 21, 255, session indexes beyond the slots, kicks, second-table
// names); the eighth sends damaged
// session messages (type 37) to a live host and client of the online layer: no write past the
// players' records, and the session goes on; the ninth ("statistics") forges the online
// service's statistics answers (board finds, downloads with counts past 150, uploads, the
// achievement notices) to the layer started on the worker's directory: tables within 150
// entries and their names within bounds.
//
//   tools/wine-run build/bin/fuzz_peer_packets.exe [seed [cases [processes]]]

#include <memory>
#include <random>
#include <string>

#include "engine/online/p2p/online_p2p.h"
#include "engine/online/session/online_layer.h"
#include "engine/online/state/online_state.h"
#include "engine/online/transport/net_transport.h"
#include "harness/fuzz_harness.h"
#include "platform/kernel/base/timers.h"
#include "support/peer_message_fuzz.h"
#include "support/online_directory.h"
#include "support/lobby_record_fuzz.h"
#include "support/online_record_fuzz.h"
#include "support/online_service_fuzz.h"
#include "support/online_session_fuzz.h"
#include "support/online_stats_fuzz.h"
#include "support/peer_packet_fuzz.h"
#include "support/test_ticks.h"

namespace {

using fuzz::Bytes;

constexpr const char* kExtension = "peerpackets";
constexpr uint64_t kStartTicks = 1000000;

constexpr int kKinds = 9;
constexpr int kOnlineLiveKinds = 3;

std::unique_ptr<test_support::OnlineDirectoryProcess> g_directory;
std::unique_ptr<test_support::OnlineFuzzRig> g_rig;

const fuzz::Program& ThisProgram();

void NoStatsPause(int32_t) {}
void NoStatsCallback(uintptr_t) {}

bool SetUp()
{
    OnlineSetShutdownPause(NoStatsPause);
    test_support::g_testTicks = kStartTicks;
    bSetTickSource(test_support::TestTicks, 1000);
    if (NetAddRef(0) != 1)
        return false;
    // The online service's cases run against a directory of this worker's own.
    g_directory = std::make_unique<test_support::OnlineDirectoryProcess>();
    if (!g_directory->Start())
        return false;
    g_rig = std::make_unique<test_support::OnlineFuzzRig>(g_directory->Port());
    return g_rig->Ready();
}

std::string OnlineLiveCase(uint64_t index, std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    switch ((index / kKinds) % kOnlineLiveKinds) {
    case 0: return g_rig->DatagramCase(random, outcome, input);
    case 1: return g_rig->LobbyValueCase(random, outcome, input);
    default: return g_rig->DirectoryStreamCase(random, outcome, input);
    }
}

// The statistics cases need the layer started with the platform up: it is started on the rig's
// service with a state block of the case's own, and the rig's records are put back after.
std::string StatsCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    OnlineStateBlock* rigBlock = OnlineGetStateBlock();
    OnlineSession* rigSession = OnlineGetSession();
    OnlineP2PLink* rigLink = OnlineGetP2PLink();
    auto block = std::make_unique<OnlineStateBlock>();
    block->OnlineStartCallback = NoStatsCallback;
    block->OnlineEndCallback = NoStatsCallback;
    block->maximumPlayerCount = 4;
    std::string fault;
    if (OnlineStart(block.get())) {
        OnlineUpdate();
        fault = test_support::OnlineStatsFuzzCase(random, outcome, input);
    } else {
        fault = "the layer did not start";
    }
    if (OnlineP2PLink* link = OnlineGetP2PLink(); link != nullptr && link != rigLink) {
        OnlineP2P_Release(link);
        delete link;
    }
    OnlineSetP2PLink(rigLink);
    OnlineStateBlock_Attach(rigBlock);
    OnlineSetSession(rigSession);
    return fault;
}

bool RunCase(uint32_t seed, uint64_t index, fuzz::Tally* tally)
{
    std::mt19937 random = fuzz::CaseRandom(seed, index);
    Bytes input;
    std::string outcome;
    fuzz::SetCaseInput(&input, kExtension);
    std::string fault;
    switch (index % kKinds) {
    case 2:
        fault = test_support::PeerMessageFuzzCase(random, &outcome, &input);
        outcome = "messages: " + outcome;
        break;
    case 3:
        fault = test_support::ClockDatagramFuzzCase(random, &outcome, &input);
        outcome = "clock: " + outcome;
        break;
    case 4:
        fault = test_support::DirectoryFrameFuzzCase(random, &outcome, &input);
        outcome = "directory frame: " + outcome;
        break;
    case 5:
        fault = OnlineLiveCase(index, random, &outcome, &input);
        outcome = "online service: " + outcome;
        break;
    case 6:
        fault = test_support::OnlineRecordFuzzCase(random, &outcome, &input);
        if (fault.empty())
            fault = test_support::LobbyRecordFuzzCase(random, &outcome, &input);
        outcome = "online-records: " + outcome;
        break;
    case 7:
        fault = test_support::OnlineSessionFuzzCase(random, &outcome, &input);
        outcome = "session messages: " + outcome;
        break;
    case 8:
        fault = StatsCase(random, &outcome, &input);
        outcome = "statistics: " + outcome;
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
    g_rig.reset();
    g_directory.reset();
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
