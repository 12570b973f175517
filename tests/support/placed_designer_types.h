#pragma once
// Designer node types for tests of run-time graph creation, recording and replay: a type
// table whose records carry sizes, alignments, constructors and callbacks, so that a graph
// built from our writers' payloads places real node objects and child extras in its node
// blocks. Every callback is traced (fixed-size, allocation-free). The node objects are the
// designer test nodes (they link their inputs into playback nodes, so the graph updates), with
// a node state that moves on every tick and child states that follow it; state and child state
// compare and restore byte for byte.
//
// Types (index: class):
//   0 PlacedBase     every callback
//   1 PlacedDerived  base 0, every callback of its own
//   2 PlacedBare     base 0, constructors only: its callbacks are its base's
//   3 Reference      "CQDesignerGraphNodeReference": node data {2 words, root}; callbacks traced
//   4 PlacedAnim     "CQDesignerGraphNodeAnim", base 0, no callbacks of its own

#include "engine/animation/playback/designer_graph.h"
#include "support/designer_test_nodes.h"
#include "support/playback_test_nodes.h"

#include <cstdint>
#include <vector>

namespace test_support {

constexpr uint32_t kPlacedBaseHash = 0x9A5E0001;
constexpr uint32_t kPlacedDerivedHash = 0x9A5E0002;
constexpr uint32_t kPlacedBareHash = 0x9A5E0003;
constexpr uint32_t kPlacedUnknownHash = 0x9A5E00FF;  // registered by no table

constexpr int32_t kPlacedBase = 0;
constexpr int32_t kPlacedDerived = 1;
constexpr int32_t kPlacedBare = 2;
constexpr int32_t kPlacedReference = 3;
constexpr int32_t kPlacedAnim = 4;
constexpr int32_t kPlacedTypeCount = 5;

enum class PlacedCall {
    Begin,
    End,
    ConnectNode,
    ConnectNodeData,
    ConnectChild,
    ConnectChildState,
};

struct PlacedTraceEntry {
    PlacedCall call;
    int32_t type;       // whose callback ran (a base type's for the base part of a chain)
    uint32_t nodeId;
    int32_t index;
    int32_t slot;       // connect child (state) only, else -1
    int32_t links;      // the node's child link count when called
    const void* designerData;
    const void* extraArgument;  // node data (connect node data), child state, or the link
    int32_t zero;               // the connect node data call's fourth argument
};

// Collects the callbacks while it lives (one at a time).
class PlacedTrace {
public:
    static constexpr int kCapacity = 512;
    PlacedTrace();
    ~PlacedTrace();
    PlacedTrace(const PlacedTrace&) = delete;
    PlacedTrace& operator=(const PlacedTrace&) = delete;

    void Add(const PlacedTraceEntry& entry);
    int Count() const { return count_; }
    const PlacedTraceEntry& At(int i) const { return entries_[i]; }
    // The entries of one call kind, in order.
    std::vector<PlacedTraceEntry> Of(PlacedCall call) const;
    void Clear() { count_ = 0; }

private:
    PlacedTraceEntry entries_[kCapacity];
    int count_ = 0;
};

// The node state of the placed nodes (types 0, 1, 2 and 4).
struct PlacedNodeState {
    int32_t ticks;   // updates that ticked the node
    int32_t names;   // names the posted list held at those ticks, summed
    float input;     // set from outside, as a behaviour sets a parameter
    float level;     // level x 0.5 + input + names of this tick
};
struct PlacedChildState {
    float weight;  // weight x 0.5 + the parent's level x (slot + 1), each tick
};

class PlacedTestNode : public TestDesignerNode {
public:
    PlacedTestNode() : TestDesignerNode(0, -1) {}
    void Tick() override;
    void RestoreState(const void* data, int32_t size) override;
    int StateEquals(const void* copy, int32_t size) override;

    PlacedNodeState* State() const { return static_cast<PlacedNodeState*>(nodeData); }
    PlacedChildState* ChildState(int32_t slot) const;
};

// A Reference node: leads to the root its node data holds; keeps no state of its own.
class PlacedReferenceNode : public TestDesignerNode {
public:
    PlacedReferenceNode() : TestDesignerNode(0, -1) {}
};

class PlacedChildExtra : public DesignerInputRecord {
public:
    void RestoreState(const void* data, int32_t size) override;
    int StateEquals(const void* copy, int32_t size) override;

    uint32_t spare = 0;
    PlacedChildState state{};
};

const DesignerNodeType* PlacedTypes();

// Installs the placed type table and the playback test node types (the designer nodes' own
// playback nodes) for its scope, and puts the previous table back.
class ScopedPlacedTypes {
public:
    ScopedPlacedTypes();
    ~ScopedPlacedTypes();
    ScopedPlacedTypes(const ScopedPlacedTypes&) = delete;
    ScopedPlacedTypes& operator=(const ScopedPlacedTypes&) = delete;

private:
    DesignerNodeTypeTable previous_;
    ScopedPlaybackNodeTypes playbackTypes_;
};

} // namespace test_support
