#pragma once
// Damaged peer messages for the peer-packet fuzz program and the fixed-seed tests: slot
// messages and replication packets (35, 36) as a peer might damage them (object and variable
// ids, cut encodings, masks, slot numbers, counts), sent to a live session of a host with its
// slot table and the replicator and two clients on the in-memory hook wire; and damaged
// datagrams sent over 127.0.0.1 to the live network clock's port. Needs the transport's
// module (NetAddRef) and the test clock of support/test_ticks.h.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/online/slots/net_session_table.h"

namespace test_support {

// The peer types the slot table and the replicator take.
extern const uint8_t kPeerMessageTypes[12];

// A slot or replication message as a peer might damage it, from `sender` to `receiver`.
std::vector<uint8_t> PeerMessage(std::mt19937& random, uint8_t sender, uint8_t receiver);

// Empty when the table counts its used and own slots as its slots say, else what is wrong.
std::string SessionTableFault(const NetSessionTable& table);

// One case over a session of its own: a few damaged messages, the tables checked after each.
// Empty when every check held, else what failed; *outcome names how it ended and *input gets
// the messages (to keep a failed case).
std::string PeerMessageFuzzCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);

// One case on the module's clock (its thread not running, ticked here): a damaged datagram
// sent to its port from a socket on 127.0.0.1, read by one tick. The ring never holds more
// than ten samples, and a sample is taken only from the answer to the outstanding request.
std::string ClockDatagramFuzzCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);

} // namespace test_support
