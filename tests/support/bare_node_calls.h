#pragma once
// The node calls as they were before the simulation's tree existed: each does the least its
// operation must do on the node's arrays (no rings, counts or refits). Tests of callers that
// only need a tree's address (the bodies' test world, the behaviours' tree recorder) use them.

#include "engine/collision/collision_node.h"
#include "engine/physics/collision/collision_node_calls.h"

namespace test_support {

const CollNodeCalls& BareNodeCalls();

// While it lives the bare calls are in use unless another table is installed already (a
// recorder made before it keeps its own).
class BareNodeCallsScope {
public:
    BareNodeCallsScope();
    ~BareNodeCallsScope();
    BareNodeCallsScope(const BareNodeCallsScope&) = delete;
    BareNodeCallsScope& operator=(const BareNodeCallsScope&) = delete;

private:
    const CollNodeCalls* previous_ = nullptr;
    bool installed_ = false;
};

} // namespace test_support
