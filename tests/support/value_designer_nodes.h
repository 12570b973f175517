#pragma once
// A designer node type for anim graph tests and benchmarks: its nodes keep one float of state
// (their value), add 1 to it for every "Bump" posted to their graph and give their playback
// node a pose with every actor node at x = value. A "Transition" posted to the node named
// "root" takes the graph into the transition named after the root's first input. Layers of
// such nodes come from our graph-data writer. The nodes allocate nothing while they run.

#include "engine/animation/playback/designer_graph.h"

#include <cstdint>
#include <string>
#include <vector>

class CQAnimGraphInstance;

namespace test_support {

// The type's class: the tests' own, no designer class of the system.
uint32_t ValueNodeHash();
// The same node with eight floats of state (the value is the first): room for a value block
// that holds vectors.
uint32_t WideValueNodeHash();

// What the root saw, kept in fixed storage.
struct ValueNodeLog {
    static constexpr int kNames = 64;
    static constexpr int kNameBytes = 24;
    char names[kNames][kNameBytes] = {};
    int nameCount = 0;  // seen by the root, in order (past kNames only counted)
    int ticks = 0;
    // Clip lengths (seconds at rate 1) the nodes of these names report.
    static constexpr int kClips = 8;
    char clipNames[kClips][kNameBytes] = {};
    float clipSeconds[kClips] = {};
    int clipCount = 0;

    std::vector<std::string> NamesSeen() const;
    // Nodes named so play a clip of that many seconds at rate 1 (set before the graph builds).
    void SetClipLength(const char* name, float seconds);
    void ClearNames() { nameCount = 0; }
};
ValueNodeLog& ValueLog();

// Registers the designer node type and its playback node type for its scope.
class ScopedValueNodeTypes {
public:
    ScopedValueNodeTypes();
    ~ScopedValueNodeTypes();
    ScopedValueNodeTypes(const ScopedValueNodeTypes&) = delete;
    ScopedValueNodeTypes& operator=(const ScopedValueNodeTypes&) = delete;

private:
    DesignerNodeTypeTable previous_;
};

// Layer payloads: "graph" leads to "root", whose inputs are "left" and "right".
std::vector<uint8_t> ValueLayer(uint32_t resourceId);
// A layer whose first node leads nowhere: its graph has no top designer node.
std::vector<uint8_t> RootlessLayer(uint32_t resourceId);
// "graph" leads to "root" with fanOut branches of fanOut leaves each (2 + f + f x f nodes).
std::vector<uint8_t> ValueTreeLayer(uint32_t resourceId, int fanOut);
// A graph payload naming the layer once.
std::vector<uint8_t> ValueGraph(uint32_t layerHash);

// The graph-layer calls a driving behaviour made on a node.
struct ValueNodeCalls {
    int32_t lastSwitch = -1;  // the last per-update switch given, -1: none
    int32_t switches = 0;     // how many were given
    const AnimGraphBoneList* bones = nullptr;
    // Every node blends three inputs by these weights.
    float weights[3] = {0.0f, 0.0f, 0.0f};
    float lastPhase = -1.0f;  // the last clip phase given, -1: none
    int32_t phases = 0;
    int32_t lastSetting = -1;  // the last setting given and its value, -1: none
    int32_t lastSettingValue = 0;
    int32_t settings = 0;
    AnimGraphTransformMessage lastTransform{};  // the last placement received
    int32_t transforms = 0;
    // Every node answers a request list of its own (the address of its owner's copy).
    FootPlacementPoseSource* requestList = nullptr;
};
// The current state the node of that name answers (a name hash; 0 at first); false without
// such a node.
bool SetNodeState(const CQAnimGraphInstance& instance, const char* name, uint32_t stateHash);
// The calls the node of that name received ({-2, 0, null} without such a node).
ValueNodeCalls NodeCalls(const CQAnimGraphInstance& instance, const char* name);

// The value of the designer node of that name in the instance's current graph (NaN when none).
float NodeValue(const CQAnimGraphInstance& instance, const char* name);

} // namespace test_support
