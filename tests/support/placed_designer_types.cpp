#include "support/placed_designer_types.h"

#include "engine/animation/playback/anim_graph_creation.h"
#include "engine/animation/playback/anim_graph_runtime.h"
#include "engine/animation/playback/playback_nodes.h"

#include <cstring>
#include <new>

namespace test_support {

namespace {

PlacedTrace* gPlacedTrace = nullptr;

void Trace(PlacedCall call, int32_t type, DesignerGraphNode* node, int32_t index, int32_t slot,
           const void* designerData, const void* extra, int32_t zero = 0)
{
    if (gPlacedTrace == nullptr)
        return;
    PlacedTraceEntry entry{};
    entry.call = call;
    entry.type = type;
    entry.nodeId = node != nullptr ? node->nodeId : 0;
    entry.index = index;
    entry.slot = slot;
    entry.links = node != nullptr ? node->count : -1;
    entry.designerData = designerData;
    entry.extraArgument = extra;
    entry.zero = zero;
    gPlacedTrace->Add(entry);
}

DesignerGraphNode* ConstructPlaced(void* placement)
{
    return new (placement) PlacedTestNode();
}

DesignerGraphNode* ConstructReference(void* placement)
{
    return new (placement) PlacedReferenceNode();
}

DesignerInputRecord* ConstructExtra(void* placement)
{
    return new (placement) PlacedChildExtra();
}

// The root type's begin makes the node playable: its playback layout (a switcher when it has
// inputs, an anim node otherwise), its trace id, and the posted list it watches.
void PrepareNode(AnimGraphRuntime* graph, DesignerGraphNode* node)
{
    auto* test = static_cast<TestDesignerNode*>(node);
    test->id = int(node->nodeId);
    const int32_t bones = graph != nullptr && graph->context != nullptr ? graph->context->actorNodeCount : 0;
    if (node->capacity > 0)
        ComputeNodeLayout(&node->layout, &TestSwitcherNodeType(), node->capacity, bones);
    else
        ComputeNodeLayout(&node->layout, &TestAnimNodeType(), 0, bones);
    test->watchedNames = graph != nullptr ? graph->postedEvents : nullptr;
}

template <int32_t T>
void Begin(void*, AnimGraphRuntime* graph, AnimGraphLayerInstance*, DesignerGraphNode* node, const void* data,
           int32_t index, const AllocParams*)
{
    if (T == kPlacedBase || T == kPlacedReference)
        PrepareNode(graph, node);
    Trace(PlacedCall::Begin, T, node, index, -1, data, nullptr);
}

template <int32_t T>
void End(void*, AnimGraphRuntime*, AnimGraphLayerInstance*, DesignerGraphNode* node, int32_t index)
{
    Trace(PlacedCall::End, T, node, index, -1, nullptr, nullptr);
}

template <int32_t T>
void ConnectNode(void*, AnimGraphRuntime*, DesignerGraphNode* node, const void* data, const uint8_t*, int32_t index)
{
    Trace(PlacedCall::ConnectNode, T, node, index, -1, data, nullptr);
}

template <int32_t T>
void ConnectNodeData(void*, AnimGraphRuntime*, DesignerGraphNode* node, void* nodeData, const void* data,
                     int32_t zero, int32_t index)
{
    Trace(PlacedCall::ConnectNodeData, T, node, index, -1, data, nodeData, zero);
}

template <int32_t T>
void ConnectChild(void*, AnimGraphRuntime*, DesignerGraphNode* node, DesignerChildLink* link, const void* data,
                  const uint8_t*, int32_t index, int32_t slot)
{
    Trace(PlacedCall::ConnectChild, T, node, index, slot, data, link);
}

template <int32_t T>
void ConnectChildState(void*, AnimGraphRuntime*, DesignerGraphNode* node, DesignerChildLink*, void* childState,
                       const void* data, const uint8_t*, int32_t index, int32_t slot)
{
    Trace(PlacedCall::ConnectChildState, T, node, index, slot, data, childState);
}

template <int32_t T>
void SetCallbacks(DesignerNodeType& type)
{
    type.begin = &Begin<T>;
    type.end = &End<T>;
    type.connectNode = &ConnectNode<T>;
    type.connectNodeData = &ConnectNodeData<T>;
    type.connectChild = &ConnectChild<T>;
    type.connectChildState = &ConnectChildState<T>;
}

uint16_t ChildStateOffset()
{
    PlacedChildExtra probe;
    return uint16_t(reinterpret_cast<uint8_t*>(&probe.state) - reinterpret_cast<uint8_t*>(&probe));
}

DesignerNodeType PlacedType(uint32_t hash, int32_t base, uint16_t stateSize, uint8_t stateAlignment)
{
    DesignerNodeType type{uint16_t(sizeof(PlacedTestNode)),
                          stateSize,
                          {uint8_t(alignof(PlacedTestNode)), stateAlignment, uint8_t(alignof(PlacedChildState)), 1},
                          hash,
                          base};
    type.objectStride = type.sizeA;
    type.stateStride = stateSize;
    type.childStateSize = uint16_t(sizeof(PlacedChildState));
    type.childStateStride = type.childStateSize;
    type.childStateOffset = ChildStateOffset();
    type.childExtraSize = uint16_t(sizeof(PlacedChildExtra));
    type.childExtraStride = type.childExtraSize;
    type.childExtraAlignment = uint8_t(alignof(PlacedChildExtra));
    type.constructNode = &ConstructPlaced;
    type.constructChildExtra = &ConstructExtra;
    return type;
}

} // namespace

PlacedTrace::PlacedTrace()
{
    gPlacedTrace = this;
}

PlacedTrace::~PlacedTrace()
{
    gPlacedTrace = nullptr;
}

void PlacedTrace::Add(const PlacedTraceEntry& entry)
{
    if (count_ < kCapacity)
        entries_[count_++] = entry;
}

std::vector<PlacedTraceEntry> PlacedTrace::Of(PlacedCall call) const
{
    std::vector<PlacedTraceEntry> found;
    for (int i = 0; i < count_; ++i)
        if (entries_[i].call == call)
            found.push_back(entries_[i]);
    return found;
}

void PlacedTestNode::Tick()
{
    TestDesignerNode::Tick();
    PlacedNodeState* state = State();
    if (state == nullptr)
        return;
    const int32_t names = watchedNames != nullptr ? int32_t(watchedNames->Count()) : 0;
    state->ticks += 1;
    state->names += names;
    state->level = state->level * 0.5f + state->input + float(names);
    for (int32_t k = 0; k < count; ++k)
        if (PlacedChildState* child = ChildState(k))
            child->weight = child->weight * 0.5f + state->level * float(k + 1);
}

void PlacedTestNode::RestoreState(const void* data, int32_t size)
{
    if (nodeData != nullptr && data != nullptr && size > 0)
        std::memcpy(nodeData, data, size_t(size));
}

int PlacedTestNode::StateEquals(const void* copy, int32_t size)
{
    return nodeData != nullptr && copy != nullptr && std::memcmp(nodeData, copy, size_t(size)) == 0 ? 1 : 0;
}

PlacedChildState* PlacedTestNode::ChildState(int32_t slot) const
{
    DesignerInputRecord* record = InputRecordAt(slot);
    return record != nullptr ? static_cast<PlacedChildState*>(record->childState) : nullptr;
}

void PlacedChildExtra::RestoreState(const void* data, int32_t size)
{
    if (childState != nullptr && data != nullptr && size > 0)
        std::memcpy(childState, data, size_t(size));
}

int PlacedChildExtra::StateEquals(const void* copy, int32_t size)
{
    return childState != nullptr && copy != nullptr && std::memcmp(childState, copy, size_t(size)) == 0 ? 1 : 0;
}

const DesignerNodeType* PlacedTypes()
{
    static const DesignerNodeType types[kPlacedTypeCount] = {
        [] {
            DesignerNodeType t = PlacedType(kPlacedBaseHash, -1, sizeof(PlacedNodeState), alignof(PlacedNodeState));
            SetCallbacks<kPlacedBase>(t);
            return t;
        }(),
        [] {
            DesignerNodeType t =
                PlacedType(kPlacedDerivedHash, kPlacedBase, sizeof(PlacedNodeState), alignof(PlacedNodeState));
            SetCallbacks<kPlacedDerived>(t);
            return t;
        }(),
        PlacedType(kPlacedBareHash, kPlacedBase, sizeof(PlacedNodeState), alignof(PlacedNodeState)),
        [] {
            DesignerNodeType t = PlacedType(kDesignerGraphNodeReferenceHash, -1, sizeof(DesignerReferenceData),
                                            alignof(DesignerReferenceData));
            t.sizeA = uint16_t(sizeof(PlacedReferenceNode));
            t.objectStride = t.sizeA;
            t.childStateSize = 0;
            t.childStateStride = 0;
            t.constructNode = &ConstructReference;
            SetCallbacks<kPlacedReference>(t);
            return t;
        }(),
        PlacedType(kDesignerGraphNodeAnimHash, kPlacedBase, sizeof(PlacedNodeState), alignof(PlacedNodeState)),
    };
    return types;
}

ScopedPlacedTypes::ScopedPlacedTypes() : previous_(SetDesignerNodeTypeTable({PlacedTypes(), kPlacedTypeCount})) {}

ScopedPlacedTypes::~ScopedPlacedTypes()
{
    SetDesignerNodeTypeTable(previous_);
}

} // namespace test_support
