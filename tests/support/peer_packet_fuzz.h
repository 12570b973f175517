#pragma once
// Damaged peer packets for the peer-packet fuzz program and its fixed-seed subset in the tests:
// a host and two clients joined over the in-memory hook wire are sent datagrams of every type
// at wrong lengths, cut short, with forged senders and receivers, sequence jumps, oversized
// lists and plain garbage, from the peers' own addresses and from strangers, each read from a
// buffer that ends at a page nobody may touch. A datagram the transport must ignore may change
// nothing; one that is cut short is not counted; whatever came, the session must still carry
// packets both ways afterwards, unless a well-formed removal ended it. Needs the transport's
// module (NetAddRef) and the test clock of support/test_ticks.h.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace test_support {

// Runs one case. Returns an empty text when every check held, else what failed; *outcome
// names how it ended and *input gets the case's datagrams (to keep a failed case).
std::string PeerPacketFuzzCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);

} // namespace test_support
