#pragma once
// Damaged statistics answers of the online service for the fuzz program and its fixed-seed
// subset in the tests: the game's board and achievement names (long, unterminated at a page
// nobody may touch), forged call results of board finds, downloads (entry counts past 150 and
// the rows per page, unknown entry handles, I/O failures) and uploads, and forged statistics
// notices (results, other games, names filling their field). The case needs the online layer
// started on a live directory with the platform up (OnlineStart, then OnlineUpdate); it makes
// and removes its own uploader, viewer and achievements object.

#include <random>
#include <string>
#include <vector>

namespace test_support {

// Empty when every published table kept within 150 entries and the rows per page, its names
// within their fields, the achievements within their states and eight requests, and nothing
// crashed; else what failed. *outcome names how it ended, *input gets the forged answers.
std::string OnlineStatsFuzzCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);

} // namespace test_support
