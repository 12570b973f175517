#pragma once
// One case of hostile online actions: the online actions' rows run with blocks mutated at random
// (node fields naming a populated single-index item, an unpopulated one, a plain item, other
// nodes, names no node has or none; slots, counts and match types past their ranges) for a
// signed-in, a signed-out or no acting user, over a scripted session state (sometimes the
// joining state 10 with sub-state 55) and a match list of hostile counts (0, 21, 255 or any)
// whose entries take any state. The fault is empty when every call to the online layer stayed
// in bounds: a join only in the joining state and only of a ready entry among the list's first
// 20, the join index -1 or such an entry, the private slots only as session setting 5 from a
// populated item, the pad passed only the signed-in user's, no search with players outside 0 to
// 16. Needs no event sources of its own: it makes and ends the ones it lacks.

#include <cstdint>
#include <random>
#include <string>

namespace test_support {

struct OnlineActionCaseResult {
    std::string fault;
    uint32_t runs = 0;   // actions run
    uint32_t calls = 0;  // calls the online layer heard
};
OnlineActionCaseResult RunOnlineActionCase(std::mt19937& random);

} // namespace test_support
