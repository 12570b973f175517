#pragma once
// Scripted online records for the peer-packet fuzz program and the fixed-seed tests: the online
// session system is set up over the online layer recorder with a few local and online users,
// and the record's occupied-slot mask, changed flag and slot count, the slots' user records
// (transport indexes, names long, unterminated and beyond 8 bits, records that come and go)
// and the online layer's events and online menus are scripted at random for some frames, with
// the match list (counts 0, 21, 255 or any; entries of any state, lines unterminated) and a
// profile bound to a damaged user record. The watcher may write only its own name slots (each
// ended within its 64 bytes) and the record's mask words; the users' records stay as the layer
// wrote them; the match list reads no entry past its 20 and ends each line within 64
// characters; the profile's names end within their buffers. Needs no event sources of its own:
// it makes and ends them.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace test_support {

// Empty when every check held, else what failed; *outcome names how it ended and *input gets
// the script (to keep a failed case).
std::string OnlineRecordFuzzCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);

} // namespace test_support
