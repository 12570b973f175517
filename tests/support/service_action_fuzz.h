#pragma once
// One case of hostile service actions and feature functions: a page of items, overlays, a
// handle with its destinations and plain nodes, and a run of the framework's service actions
// and functions made from their tables, each with a block mutated at random (every field
// written with values past its range: channels 4 and above and below 0, enumerations and
// indices out of range, node references to nodes of the wrong classes, to none and to names no
// node has, any scope), stores by keys no block has, run for a valid user, an invalid one or
// outside any runner. The fault is empty when every result stayed defined: nothing a store by an
// unknown key reached, every function answered 0 or 1, a default level was posted only for
// channels 0 to 3 from a value item, an auto-save only from a state item, a screen-message reset
// only for a string overlay, no user-bound message went without a valid user, and the items kept
// their values.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

class CQFunctionActionParms;
class CQWorldNode;
struct FeatureTableEntry;

namespace test_support {

struct ServiceActionCaseResult {
    std::string fault;
    uint32_t runs = 0;    // actions and functions run
    uint32_t posted = 0;  // messages heard
};
ServiceActionCaseResult RunServiceActionCase(std::mt19937& random);

// A fresh record of the row, reset, with about two fields in three written hostile: node fields
// name one of the nodes, a name no node has or none, any scope; other fields take values past
// their ranges. Null when the row makes no record.
CQFunctionActionParms* MakeHostileActionBlock(std::mt19937& random, const FeatureTableEntry& row,
                                              const std::vector<CQWorldNode*>& nodes);

} // namespace test_support
