#pragma once
// One case of a boot through damaged built worlds: the built packages copied to a folder of the
// case's own, one package of the given worlds damaged (support/built_packages.h), and the game
// copy started there with no content arguments, so that it boots on them as on the shipped
// folder. The boot must end in the front end or stop with a message of its own, and the copy must
// end when its window is closed; a crash (an exception's exit code), a copy that does not end, or
// a boot that stops without saying why is the fault.

#include <random>
#include <string>
#include <vector>

namespace test_support {

// The built framework and menu worlds' package stems that the menu worlds' cases damage.
extern const std::vector<std::string> kMenuWorldStems;
// The worlds whose data-table rows the level tables' cases damage: the menu world (its level
// and world rows) and the Global world (its data tables).
extern const std::vector<std::string> kLevelTableWorldStems;

struct WorldBootCaseResult {
    std::string fault;    // empty when the case passed
    std::string kind;     // how the boot ended, for a tally
    std::string damaged;  // the package the case damaged
    std::string log;      // the copy's debug and error logs, for a failure message
};

// `stems` name world packages ("w_menuwendral" matches w_menuwendral_zvtm.pc and _refm.pc).
WorldBootCaseResult RunWorldBootCase(std::mt19937& random, const std::vector<std::string>& stems);

} // namespace test_support
