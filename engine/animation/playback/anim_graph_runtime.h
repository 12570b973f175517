#pragma once
// The update of a run-time anim graph: one pass of the designer walks and the playback tree
// update, then the transition requests of the pass handled one at a time, each handled
// request evaluating the graph again for the rest of the step; the actor's own events are
// delivered at the end.

#include "engine/animation/playback/designer_graph.h"
#include "engine/animation/playback/playback_memory.h"
#include "maths/array.h"

struct Actor;

// The snapshot object's steps around each update of a graph (the request list emptied before,
// the assigned slots released after); the snapshot nodes install them. Without them nothing
// is done.
struct SnapshotUpdatePort {
    void (*beginUpdate)(PlaybackContext* context);
    void (*endUpdate)(PlaybackContext* context);
};
extern SnapshotUpdatePort gSnapshotUpdatePort;

class AnimGraphDefinition;
class AnimGraphLayerDefinition;
struct AnimGraphData;
class AnimGraphNodeTables;
struct AnimGraphOverrideRecord;

// One layer of a run-time graph: the designer nodes of one instance record, placed in one
// node block at the offsets of the layer definition's layout (the creation of the run-time
// graph places them). The instance owns its arrays, its name bindings and its node block.
class AnimGraphLayerInstance {
public:
    AnimGraphLayerInstance() = default;
    virtual ~AnimGraphLayerInstance();
    AnimGraphLayerInstance(const AnimGraphLayerInstance&) = delete;
    AnimGraphLayerInstance& operator=(const AnimGraphLayerInstance&) = delete;

    // The node object array (nodeCount null entries) and the two per-node arrays, with the
    // parameters; null params: the default heap. 0 when the array could not be had.
    int Init(int32_t count, const AllocParams* params);
    // Binds the names against the layer's node names and marks every bound node with its name
    // index.
    void BindNames(int32_t count, const char* const* names, const AllocParams* params);
    // Destroys the node objects in place, frees the node block, the arrays and the bindings.
    void Release();

    const AnimGraphLayerDefinition* definition = nullptr;
    int32_t nodeCount = 0;
    CQArray<DesignerGraphNode*> nodes;  // null for nodes of no registered type
    DesignerGraphNode* root = nullptr;
    uint8_t* nodeBlock = nullptr;
    CQArray<DesignerGraphNode*> animNodes;  // the anim nodes below the root, when overridden
    CQArray<uint32_t> nodeStates;
    NameBindingTable bindings{};
    uint32_t key = 0;
    const AnimGraphOverrideRecord* overrides = nullptr;
};

// Per group: its group node and the layer instances of its members.
struct AnimGraphGroupMembers {
    DesignerGraphNode* groupNode;
    CQArray<AnimGraphLayerInstance*>* members;
};

// The child link table header: {storage, count, stride (a child link's size), 0}.
struct AnimGraphChildLinkTable {
    DesignerChildLink* storage;
    int32_t count;
    int32_t stride;
    int32_t unused;
};

// A node found in a run-time graph: the layer instance and the node's index in it.
struct AnimGraphNodeLocation {
    AnimGraphLayerInstance* layer;
    int32_t index;
};

class AnimGraphRuntime {
public:
    AnimGraphRuntime() = default;
    virtual ~AnimGraphRuntime();
    AnimGraphRuntime(const AnimGraphRuntime&) = delete;
    AnimGraphRuntime& operator=(const AnimGraphRuntime&) = delete;

    // Null top node: the update does nothing.
    void Update(Actor* actor, int eventsOff, float timeStep);

    // Stores the data and the definition, leaves the graph list, and makes the layer instance
    // array (one null per instance record) and the group node array (one null per group).
    // Null params: the default heap. 0 when an array could not be had.
    int Init(const AnimGraphData* graphData, const AnimGraphNodeTables* tables,
             const AnimGraphDefinition* definition, const AllocParams* params);
    // Per group: group node i takes the definition's group list i; its member array holds the
    // layer instances of the group list's member records.
    void BuildGroupMembers(const AllocParams* params);
    // n zeroed child links; null params: the default heap. 0 when the storage could not be had.
    int CreateChildLinkTable(int32_t count, const AllocParams* params);
    // The member arrays, the member tables, the group nodes, the layer instance array (not the
    // instances: their creator destroys them first), the graph list and the child link table.
    void Release();

    // Name bindings of graph parameters: entry i = {layer index, node index in that layer}.
    void BindNames(int32_t count, const char* const* names, const AllocParams* params);
    const NameBindingEntry* GetBoundEntry(int32_t index) const;
    AnimGraphLayerInstance* GetBoundLayer(int32_t index) const;
    DesignerGraphNode* GetBoundNode(int32_t index) const;
    // The value block (node data) of the node bound to the index; null when unbound.
    float* GetParameter(int32_t index) const;

    // The index of the layer instance's first node object with the id, or -1.
    static int32_t FindLayerNodeById(const AnimGraphLayerInstance* layer, uint32_t id);
    // With a key (not 0) only the layer instance of that key is searched, else every layer in
    // order. Null when not found (out: {null, -1}).
    DesignerGraphNode* FindNode(uint32_t nodeId, uint32_t layerKey, AnimGraphNodeLocation* out) const;
    AnimGraphLayerInstance* FindLayerByKey(uint32_t key) const;
    // The first layer instance whose layer definition has the resource id.
    AnimGraphLayerInstance* FindLayerByLayerId(uint32_t resourceId) const;

    void SetRequests(CQArray<TransitionRequest>* list) { requests = list; }
    void SetEventRecords(CQArray<AnimEventRecord>* list) { eventRecords = list; }
    void SetWorkspaceArray(CQArray<void*>* array) { workspaceArray = array; }
    CQArray<TransitionRequest>* Requests() const { return requests; }
    CQArray<AnimEventRecord>* EventRecords() const { return eventRecords; }
    CQArray<void*>* WorkspaceArray() const { return workspaceArray; }

    // The graph's place in its workspace's graph list.
    void LinkInto(PlaybackFilterRing* list);
    void Unlink();
    static AnimGraphRuntime* FromLink(PlaybackFilterRing* link);

    // The graph's entry in its workspace's graph list; points to itself while in no list.
    struct Link {
        PlaybackFilterRing ring;
        AnimGraphRuntime* owner;
    };
    Link graphLink{{&graphLink.ring, &graphLink.ring}, this};
    CQArray<AnimGraphLayerInstance*> layerInstances;
    CQArray<DesignerGraphNode*> groupNodes;
    CQArray<AnimGraphGroupMembers> groupMembers;
    AnimGraphChildLinkTable* childLinks = nullptr;
    NameBindingTable bindings{};
    AnimGraphLayerInstance* firstLayer = nullptr;
    DesignerGraphNode* top = nullptr;
    CQPlaybackGraphNode* current = nullptr;
    const AnimGraphData* graphData = nullptr;
    const AnimGraphDefinition* definition = nullptr;
    PlaybackContext* context = nullptr;
    CQArray<const char*>* postedEvents = nullptr;
    uint32_t* workspaceWord = nullptr;
    CQArray<TransitionRequest>* requests = nullptr;
    CQArray<AnimEventRecord>* eventRecords = nullptr;
    CQArray<void*>* workspaceArray = nullptr;
};
