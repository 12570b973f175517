#pragma once
// One case of damaged solo tables: level tables of up to 150 rows and world tables of up to 14
// with random world numbers (past 8 and negative), cells, information indexes, unterminated
// 32-character names, unordered thresholds and sequence flags, and a save block whose level
// records, world flags, world due, diamond flag and cell bytes hold hostile values, run through
// the solo rules: the world lists, helmets, the panel, level starts, the next level and repeated
// world unlocks. The fault is empty when nothing was written outside the fields those rules
// own, every answer stayed in its range and the globals a start writes stayed sound.

#include <random>
#include <string>

namespace test_support {

struct LevelTablesCaseResult {
    std::string fault;
    std::string kind;  // what the case ended with, for the tally
};
LevelTablesCaseResult RunLevelTablesCase(std::mt19937& random);

} // namespace test_support
