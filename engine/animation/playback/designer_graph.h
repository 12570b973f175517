#pragma once
// Designer nodes: the run-time objects of an authored anim graph. Each designer node taking
// part in the current output owns one playback node; the stamped walks over the designer
// graph begin, tick, evaluate and finish the nodes of one update, and the link walk builds the
// playback tree under a started node. Designer nodes are shared between parents: reference
// and listener counts on their input records decide when a node and its playback node go.

#include "engine/animation/playback/playback_memory.h"
#include "engine/animation/playback/playback_nodes.h"
#include "engine/animation/playback/playback_utilities.h"
#include "maths/array.h"
#include "maths/maths_types.h"

#include <cstdint>

struct Actor;

class DesignerGraphNode;
class DesignerInputRecord;
class AnimGraphRuntime;
class AnimGraphLayerInstance;
struct AnimGraphGroupList;
struct DesignerChildLink;
struct AnimGraphBoneList;
struct AnimGraphTransformMessage;
struct FootPlacementPoseSource;

// The callbacks of a designer node type (run base type first by the run-time graph build).
// Designer data records and node records are passed as the package holds them; node and
// child entry records are the stored 16- and 20-byte entries of the layer's payload.
using DesignerConstructNode = DesignerGraphNode* (*)(void* placement);
using DesignerConstructChildExtra = DesignerInputRecord* (*)(void* placement);
using DesignerBeginNode = void (*)(void* owner, AnimGraphRuntime* graph, AnimGraphLayerInstance* layer,
                                   DesignerGraphNode* node, const void* designerData, int32_t index,
                                   const AllocParams* params);
using DesignerEndNode = void (*)(void* owner, AnimGraphRuntime* graph, AnimGraphLayerInstance* layer,
                                 DesignerGraphNode* node, int32_t index);
using DesignerConnectNode = void (*)(void* owner, AnimGraphRuntime* graph, DesignerGraphNode* node,
                                     const void* designerData, const uint8_t* nodeRecord, int32_t index);
using DesignerConnectNodeData = void (*)(void* owner, AnimGraphRuntime* graph, DesignerGraphNode* node,
                                         void* nodeData, const void* designerData, int32_t zero, int32_t index);
using DesignerConnectChild = void (*)(void* owner, AnimGraphRuntime* graph, DesignerGraphNode* node,
                                      DesignerChildLink* link, const void* childDesignerData,
                                      const uint8_t* childEntry, int32_t index, int32_t slot);
using DesignerConnectChildState = void (*)(void* owner, AnimGraphRuntime* graph, DesignerGraphNode* node,
                                           DesignerChildLink* link, void* childState,
                                           const void* childDesignerData, const uint8_t* childEntry,
                                           int32_t index, int32_t slot);

// A record of the process-wide designer node type table. The first five fields are the ones
// every table sets; the layout and creation fields default to a type with no state, no child
// extra and no callbacks.
struct DesignerNodeType {
    uint16_t sizeA;          // node object size
    uint16_t sizeB;          // node state size (0: the node has no node data)
    uint8_t alignments[4];   // node object, node state, per-child state, one more (largest only)
    uint32_t nameHash;  // HashName of the class name
    int32_t baseIndex;  // -1: no base type

    uint16_t childStateSize = 0;
    DesignerBeginNode begin = nullptr;
    DesignerEndNode end = nullptr;
    DesignerConnectNodeData connectNodeData = nullptr;
    DesignerConnectChildState connectChildState = nullptr;
    DesignerConnectNode connectNode = nullptr;
    DesignerConnectChild connectChild = nullptr;
    DesignerConstructNode constructNode = nullptr;
    DesignerConstructChildExtra constructChildExtra = nullptr;
    uint16_t objectStride = 0;
    uint16_t stateStride = 0;
    uint16_t childStateStride = 0;
    uint16_t childStateOffset = 0;  // of the per-child state inside a child extra
    uint16_t childExtraSize = 0;
    uint16_t childExtraStride = 0;
    uint8_t childExtraAlignment = 1;
};

// The table is the owner's array; nothing in the product fills it. Installing returns the
// table that was in place, so that a caller can put it back.
struct DesignerNodeTypeTable {
    const DesignerNodeType* records;
    int32_t count;
};
DesignerNodeTypeTable SetDesignerNodeTypeTable(DesignerNodeTypeTable table);

constexpr uint32_t kDesignerGraphNodeAnimHash = 0x2342dd15;  // CQDesignerGraphNodeAnim

// The index of the first record with the hash, or -1.
int32_t FindDesignerNodeType(uint32_t hash);
// 1 when the record or one of its base types carries the hash.
int DesignerNodeTypeIsA(int32_t index, uint32_t hash);
int32_t GetDesignerNodeMaxAlignment();
int32_t GetDesignerNodeSizeA(int32_t index);
int32_t GetDesignerNodeSizeB(int32_t index);
int32_t GetDesignerNodeTypeCount();
const DesignerNodeType* GetDesignerNodeType(int32_t index);

// The record behind an input: its listening and linked flags (the fourth and fifth words).
class DesignerInputRecord {
public:
    virtual ~DesignerInputRecord() = default;

    // Recording and replay of the child state (behind childState): replay restores a recorded
    // copy, recording asks whether the state still equals its last copy (nonzero: equal).
    virtual void RestoreState(const void* data, int32_t size) { (void)data, (void)size; }
    virtual int StateEquals(const void* copy, int32_t size) { return (void)copy, (void)size, 1; }

    void* childState = nullptr;
    uint32_t word = 0;
    uint32_t listening = 0;
    uint32_t linked = 0;
};

// What a starting node hands to the inputs it links.
struct DesignerStartData {
    uint32_t words[3];
};

// The run-time object of one designer node. It is its own input interface: input i is the
// child link i of its tree node, {the child's tree node (null when unconnected), the input
// record}.
class DesignerGraphNode : public DesignerTreeNode {
public:
    DesignerGraphNode();
    virtual ~DesignerGraphNode();
    DesignerGraphNode(const DesignerGraphNode&) = delete;
    DesignerGraphNode& operator=(const DesignerGraphNode&) = delete;

    virtual int IsInputActive(int32_t input) { return ChildAt(input) != nullptr ? 1 : 0; }
    virtual void OnPlaybackNodeCreated() {}
    // The node is no longer referenced.
    virtual void Release() {}
    virtual void OnInputReleased(int32_t input) { (void)input; }
    virtual void BeginStep() {}
    virtual void PrepareStep(PlaybackPoolAllocator* allocator) { (void)allocator; }
    virtual void EndBeginStep() {}
    virtual void Finish() {}
    virtual void Tick() {}
    virtual void LinkInput(DesignerGraphNode* child, int32_t input, DesignerStartData* start,
                           PlaybackPoolAllocator* allocator)
    {
        (void)child, (void)input, (void)start, (void)allocator;
    }
    virtual void GetStartData(DesignerStartData* start) { (void)start; }
    virtual void ResetStep() {}
    virtual void RestoreState(const void* data, int32_t size) { (void)data, (void)size; }
    virtual int StateEquals(const void* copy, int32_t size) { return (void)copy, (void)size, 1; }
    // A transition point reached by this node's playback node: 1 when the node took it and
    // the graph must be evaluated again. Node classes with transitions answer it.
    virtual int AnswerTransition(const TransitionRequest* request) { return (void)request, 0; }
    // The name hash of the node's current state; 0 for a node without states.
    virtual uint32_t GetCurrentState() const { return 0; }
    // The switch a driving behaviour sets after each of its updates (0) and refreshes (1).
    virtual void SetUpdateSwitch(int32_t on) { (void)on; }
    // The bones a look-at or foot-IK node works on; the list outlives the graph.
    virtual void SetBoneList(const AnimGraphBoneList* bones) { (void)bones; }
    // The weight of input i of a blending node; null for a node that blends nothing.
    virtual float* InputWeight(int32_t input) { return (void)input, nullptr; }
    // Seconds of the clip a clip node plays, at the rate; 0 for a node without a clip.
    virtual float ClipLength(float rate) const { return (void)rate, 0.0f; }
    // A clip node's playing clip jumps to the phase (0 its start, 1 its end).
    virtual void SetClipPhase(float phase) { (void)phase; }
    // A setting a driving behaviour gives the node (kDesignerNodeSettingBoneCount, ...); what
    // it does with it is the node class's own business.
    virtual void SetSetting(int32_t setting, int32_t value) { (void)setting, (void)value; }
    // The owner's placement, handed to every node of the graph at the update after it was posted.
    virtual void ReceiveTransform(const AnimGraphTransformMessage& message) { (void)message; }
    // A foot-IK node's own list of reach requests, which a walker's leg IK then fills instead of
    // the actor's; null for every other node.
    virtual FootPlacementPoseSource* RequestList() { return nullptr; }

    // The node on input i, or null (also for an index outside the inputs).
    DesignerGraphNode* ChildAt(int32_t input) const;
    DesignerInputRecord* InputRecordAt(int32_t input) const;
    int32_t TypeIndex() const;

    uint32_t walkStamp = 0;
    uint32_t words[2] = {0, 0};  // copied into its playback node
    const char* name = nullptr;
    PlaybackNodeLayout layout{};
    const int32_t* designerData = nullptr;  // first word: the node's type index
    CQPlaybackGraphNode* playbackNode = nullptr;
    int32_t refCount = 0;
    int32_t listenerCount = 0;
    uint32_t done = 0;
    uint32_t startCount = 0;
    uint32_t evaluationStamp = 0;  // the evaluation walk's own visit mark

    // Set when a run-time graph places the node in its layer's node block.
    uint32_t nodeId = 0;
    uint32_t instanceKey = 0;
    void* nodeData = nullptr;  // the node's state in the block; null for a type without one
    const struct AnimGraphNodeEntry* nodeEntry = nullptr;
    int32_t nameIndex = -1;  // the bound parameter name of the node, -1: none
    // A group node's entry of its definition's group lists, and whether the group has members.
    const AnimGraphGroupList* groupRecord = nullptr;
    int32_t multi = 0;

    // Stores the group-list entry; a group with member records makes the node a multi node.
    void SetGroupRecord(const AnimGraphGroupList* group);
};

// The bones given to a look-at or foot-IK node.
struct AnimGraphBoneList {
    int32_t count;
    const char* const* names;
};

// Settings a behaviour may give a node.
constexpr int32_t kDesignerNodeSettingBoneCount = 3;  // the skeleton's bone count

// The owner's placement as posted to a graph: 48 bytes.
struct AnimGraphTransformMessage {
    Vector3 position;
    Quaternion orientation;
    Vector3 scale;
};
static_assert(sizeof(AnimGraphTransformMessage) == 48);

// The designer node of a tree node.
inline DesignerGraphNode* DesignerNodeOf(DesignerTreeNode* tree)
{
    return static_cast<DesignerGraphNode*>(tree);
}

// Bookkeeping of one input record when a reference goes.
constexpr int kReleaseReference = 0;   // the input lets go of the child
constexpr int kStopListening = 1;      // the input stops listening to the child
constexpr int kReleaseWithoutRecord = 2;
void ReleaseInputReference(DesignerGraphNode* node, DesignerInputRecord* record, int mode);

// The designer walks; each raises the context's designer walk stamp first.
void BeginWalk(DesignerGraphNode* top, PlaybackContext* context, PlaybackPoolAllocator* allocator, int reset);
void TickWalk(DesignerGraphNode* top, PlaybackContext* context);
void FinishingWalk(DesignerGraphNode* top, PlaybackContext* context);
void LinkWalk(DesignerGraphNode* top, PlaybackContext* context, DesignerStartData* start,
              PlaybackPoolAllocator* allocator);
void EvaluationWalk(DesignerGraphNode* top, CQArray<const char*>* names, PlaybackContext* context, Actor* actor,
                    int eventsOff, float timeStep, float weight, CQArray<TransitionRequest>* requests,
                    CQArray<AnimEventRecord>* records);

void StartDesignerNode(PlaybackContext* context, DesignerGraphNode* node);
void StopDesignerNode(PlaybackContext* context, DesignerGraphNode* node);
void ReleaseRootNode(PlaybackContext* context, CQPlaybackGraphNode* node);
// Lets go of the references the node holds on its linked inputs (children left unreferenced
// are released); the node classes' Release may call it to pass a release down.
void ReleaseDesignerInputs(DesignerGraphNode* node);
// The inputs' references, then the node's own.
void ReleaseDesignerNode(DesignerGraphNode* node);

// A node with child entries of two words keeps the index of its current one (-1: none).
struct DesignerChildEntries {
    const uint32_t* entries;
    int32_t current;
};
uint32_t GetCurrentChildId(const DesignerChildEntries& node);

// Appends every node reachable from top (once) whose type is or derives from the anim type.
void CollectAnimNodes(DesignerGraphNode* top, CQArray<DesignerGraphNode*>* nodes);

void EvaluateDesignerGraph(DesignerGraphNode* node, CQArray<const char*>* names, PlaybackContext* context,
                           Actor* actor, int eventsOff, float timeStep, float weight,
                           CQArray<TransitionRequest>* requests, CQArray<AnimEventRecord>* records);
