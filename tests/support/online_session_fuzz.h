#pragma once
// Damaged session messages (packet type 37: kinds 0, 1, 2, 3, 14, 18, 19, 20 and unknown ones,
// with wrong lengths, record indices, counts and masks) for the peer-packet fuzz program: a
// host of four players and a joined client on the in-memory hook wire, each message handed to
// the handler of the side in its lobby state. The layer's records of whoever ran before are put
// back after the case. Needs the transport's module (NetAddRef) and the test clock of
// support/test_ticks.h.

#include <random>
#include <string>
#include <vector>

namespace test_support {

// One case over a session of its own. Empty when no record past the maximum players took a
// name (while only the host took messages), no peer column holds a hash past them, the session
// kept its table and a status change still went out afterwards; else what failed. *outcome names how it ended and *input gets
// the messages (to keep a failed case).
std::string OnlineSessionFuzzCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);

} // namespace test_support
