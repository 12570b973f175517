#pragma once
// Scripted online records for the lobby pages, for the peer-packet fuzz program and the
// fixed-seed tests: an online lobby with its simple user list (rows, latency displays, voice
// icons) and a post-lobby with its list run over the online layer recorder while the slot
// count (0, 21, 255 or a small one), players' session indexes (beyond the slots and negative),
// presence, kicks of any slot, latencies, ready words, high mask bits, the session record's
// player count and the second table's names (long, unterminated, wide) are scripted at random
// for some frames. The lobby may hold only players at their own session index below its slot
// count, the post-lobby no more players than its rows, and every name it shows stays within a
// record's 64 characters. Makes and ends the event sources itself.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace test_support {

// Empty when every check held, else what failed; *outcome names how it ended and *input gets
// the script (to keep a failed case).
std::string LobbyRecordFuzzCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);

} // namespace test_support
