#pragma once
// Creation of run-time anim graphs from a definition: per instance-table entry one layer
// instance whose designer nodes, child links and child extras are constructed in place in
// one node block at the layout's offsets; then the graph-wide steps (group nodes, references
// between instances, the child link table) and, once the owner has everything, the connect
// pass. The designer node types' callbacks run base type first, then the type's own.
//
// Also the small designer node operations that the update and the behaviours call.

#include "engine/animation/playback/anim_graph_definition.h"
#include "engine/animation/playback/anim_graph_runtime.h"
#include "engine/animation/playback/designer_graph.h"
#include "platform/kernel/memory/memory.h"

#include <cstdint>

struct Actor;
struct PlaybackFilterRing;
class PlaybackWorkspace;

// The lists a run-time graph works with, from its owner's playback workspace.
struct AnimGraphWorkspaceLists {
    PlaybackContext* context;
    CQArray<const char*>* postedEvents;
    uint32_t* workspaceWord;
    CQArray<TransitionRequest>* requests;
    CQArray<AnimEventRecord>* eventRecords;
    CQArray<void*>* workspaceArray;
};
// The lists of a workspace (its context, posted names, word, requests, records, array).
AnimGraphWorkspaceLists WorkspaceListsOf(PlaybackWorkspace* workspace);

// The callback chains of a type: the base type's chain first (recursively), then the type's
// own callback when it is set. A type index of -1 runs nothing.
void RunBeginChain(int32_t type, void* owner, AnimGraphRuntime* graph, AnimGraphLayerInstance* layer,
                   DesignerGraphNode* node, const void* designerData, int32_t index, const AllocParams* params);
void RunEndChain(int32_t type, void* owner, AnimGraphRuntime* graph, AnimGraphLayerInstance* layer,
                 DesignerGraphNode* node, int32_t index);
void RunConnectNodeChain(int32_t type, void* owner, AnimGraphRuntime* graph, DesignerGraphNode* node,
                         const void* designerData, const uint8_t* nodeRecord, int32_t index);
void RunConnectNodeDataChain(int32_t type, void* owner, AnimGraphRuntime* graph, DesignerGraphNode* node,
                             void* nodeData, const void* designerData, int32_t index);
void RunConnectChildChain(int32_t type, void* owner, AnimGraphRuntime* graph, DesignerGraphNode* node,
                          DesignerChildLink* link, const void* childDesignerData, const uint8_t* childEntry,
                          int32_t index, int32_t slot);
void RunConnectChildStateChain(int32_t type, void* owner, AnimGraphRuntime* graph, DesignerGraphNode* node,
                               DesignerChildLink* link, void* childState, const void* childDesignerData,
                               const uint8_t* childEntry, int32_t index, int32_t slot);
// The type or one of its base types has a connect child or connect child state callback.
bool TypeConnectsChildren(int32_t type);

// Steps 1 to 7: the graph with its layer instances, group nodes, references and child link
// table; not yet connected (ConnectGraph). Null when the graph itself cannot be had. The owner
// context is handed to every callback. Null params: the default heap.
AnimGraphRuntime* CreateRuntimeGraph(void* owner, const AnimGraphDefinition* definition, Actor* actor,
                                     const AnimGraphWorkspaceLists& lists, const AllocParams* params);
// The end callbacks and release of every layer instance, then the graph's own release and its
// deletion. Nothing for null.
void DestroyRuntimeGraph(AnimGraphRuntime* graph, const AnimGraphDefinition* definition, void* owner);

// One layer instance: one node block (the layout's bytes, aligned to its largest alignment,
// zeroed), the registered nodes constructed in it with their child lists, links and extras,
// the begin callbacks, entry pointers and root. Null when the layer cannot be instanced or an
// allocation fails.
AnimGraphLayerInstance* CreateLayerInstance(void* owner, AnimGraphRuntime* graph,
                                            const AnimGraphLayerDefinition* layer, uint32_t instanceKey,
                                            const AnimGraphOverrideRecord* overrides, Actor* actor,
                                            const AllocParams* params);
// The end callbacks of the registered nodes in node order, then the instance's release and
// deletion.
void DestroyLayerInstance(AnimGraphRuntime* graph, AnimGraphLayerInstance* instance,
                          const AnimGraphLayerDefinition* layer, void* owner);

// The connect pass over every entry that has an instance; returns the number of entries.
int32_t ConnectGraph(void* owner, AnimGraphRuntime* graph, const AnimGraphDefinition* definition);
void ConnectLayer(void* owner, AnimGraphRuntime* graph, AnimGraphLayerInstance* instance,
                  const AnimGraphLayerDefinition* layer, const CQArray<AnimGraphFlaggedNode>* flagged);

// Group node g = the node object at the group's {instance, node}; null for node -1.
void ResolveGroupNodes(AnimGraphRuntime* graph, const AnimGraphDefinition* definition);
// Each reference hands its group node the root of the referenced instance (only when the
// group holds one member), then links the group node to it.
void ResolveReferences(AnimGraphRuntime* graph, const AnimGraphDefinition* definition);

// The run-time graph in the workspace's graph list made from the definition, or null.
AnimGraphRuntime* FindRuntimeOfDefinition(PlaybackFilterRing* graphList, const AnimGraphDefinition* definition);

// The node data of a group (Reference) node: the root it leads to is its third word.
struct DesignerReferenceData {
    uint32_t words[2];
    DesignerGraphNode* root;
};

// The root is a pointer: at width 8 the record is 16 bytes (the root still starts at 8).
constexpr int32_t DesignerReferenceDataSize(int32_t width)
{
    return 8 + width;
}
static_assert(sizeof(DesignerReferenceData) == size_t(DesignerReferenceDataSize(int32_t(sizeof(void*)))));

// The node's first child link points at the root in its node data (or at none).
void LinkReference(DesignerGraphNode* node);

// A node's playback entries are {playback node, ...} records with the index of the current
// one (-1: none).
struct DesignerPlaybackEntries {
    CQPlaybackGraphNode* const* entries;  // first word of each entry
    int32_t stride;                        // entries' size in pointers
    int32_t current;
};
// The first word of the current entry, null when none is current.
CQPlaybackGraphNode* CurrentPlaybackNode(const DesignerPlaybackEntries& entries);

// A designer node's record of a transition it waits for.
constexpr int32_t kTransitionWaiting = 1;
constexpr int32_t kTransitionAnswered = 2;
struct DesignerTransitionRecord {
    uint32_t leading[2];
    int32_t state;
    uint32_t word;
    const char* resultName;
    uint32_t resultHash;

    int32_t State() const { return state; }
    void SetState(int32_t value) { state = value; }
    void SetResultName(const char* value) { resultName = value; }
    void SetResultHash(uint32_t value) { resultHash = value; }
};
// The result name is a pointer: 24 bytes at width 4, 32 at width 8 (the hash padded).
constexpr int32_t DesignerTransitionRecordSize(int32_t width)
{
    return (16 + width + 4 + width - 1) / width * width;
}
static_assert(sizeof(DesignerTransitionRecord) == size_t(DesignerTransitionRecordSize(int32_t(sizeof(void*)))));

// 1 when the record waited (state 1) and the request is for the node's own playback node: the
// record is answered (state 2) with the request's name and hash. Otherwise 0 and nothing
// changes. Node classes call it from their AnswerTransition.
int AnswerTransition(DesignerGraphNode* node, DesignerTransitionRecord* record, const TransitionRequest* posted);
