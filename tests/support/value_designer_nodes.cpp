#include "support/value_designer_nodes.h"

#include "engine/animation/actor.h"
#include "engine/animation/playback/anim_graph_instance.h"
#include "engine/animation/playback/anim_graph_runtime.h"
#include "engine/animation/playback/playback_nodes.h"
#include "support/anim_graph_data_writer.h"

#include "engine/animation/playback/pose_sampling.h"
#include "engine/objects/foot_placement.h"
#include "platform/kernel/base/name_hash.h"
#include "support/actor_data_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

namespace test_support {

namespace {

constexpr char kValuePlaybackClass[] = "GraphTestValuePlayback";
constexpr char kBumpEvent[] = "Bump";
constexpr char kTransitionEvent[] = "Transition";

ValueNodeLog gLog;

// Poses every actor node at x = the owning designer node's value.
class ValuePlaybackNode : public CQPlaybackGraphNode, public PlaybackEvaluator, public PlaybackPreparer {
public:
    ValuePlaybackNode()
    {
        evaluation = this;
        preparation = this;
    }
    void Evaluate(Actor* actor) override;
    void Prepare(PlaybackPoolAllocator*) override {}
};

class ValueDesignerNode : public DesignerGraphNode {
public:
    float* Value() const { return static_cast<float*>(nodeData); }

    void OnPlaybackNodeCreated() override
    {
        if (playbackNode == nullptr || context == nullptr)
            return;
        playbackNode->owner = this;
        PlaybackProviderTriple triple{&context->provider, &context->nodeListA, &context->nodeListB};
        RegisterWithProvider(playbackNode, triple);
        AcquireBuffers(playbackNode);
    }
    void Release() override { ReleaseDesignerInputs(this); }
    void Tick() override
    {
        if (posted == nullptr || Value() == nullptr)
            return;
        const bool root = name != nullptr && std::strcmp(name, "root") == 0;
        if (root)
            ++gLog.ticks;
        for (const char* const* each = posted->Begin(); each != posted->End(); ++each) {
            if (root) {
                if (gLog.nameCount < ValueNodeLog::kNames)
                    std::snprintf(gLog.names[gLog.nameCount], ValueNodeLog::kNameBytes, "%s", *each);
                ++gLog.nameCount;
            }
            if (std::strcmp(*each, kBumpEvent) == 0)
                *Value() += 1.0f;
            // The node goes over to its first input: the graph is in that transition.
            if (root && std::strcmp(*each, kTransitionEvent) == 0 && ChildAt(0) != nullptr)
                CQAnimGraphInstance::FromOwnerContext(owner)->SetCurrentEventName(ChildAt(0)->name);
        }
    }
    void LinkInput(DesignerGraphNode* child, int32_t, DesignerStartData*, PlaybackPoolAllocator* allocator) override
    {
        if (child->playbackNode == nullptr) {
            child->playbackNode = CreatePlaybackNode(&child->layout, allocator, kPlaybackMaskMode);
            child->OnPlaybackNodeCreated();
        }
        if (playbackNode != nullptr && child->playbackNode != nullptr)
            playbackNode->AddChild(child->playbackNode);
    }
    void RestoreState(const void* data, int32_t size) override
    {
        if (nodeData != nullptr)
            std::memcpy(nodeData, data, size_t(size));
    }
    int StateEquals(const void* copy, int32_t size) override
    {
        return nodeData == nullptr || std::memcmp(nodeData, copy, size_t(size)) == 0 ? 1 : 0;
    }

    uint32_t GetCurrentState() const override { return state; }
    void SetUpdateSwitch(int32_t on) override
    {
        calls.lastSwitch = on;
        ++calls.switches;
    }
    void SetBoneList(const AnimGraphBoneList* list) override { calls.bones = list; }
    float* InputWeight(int32_t input) override
    {
        return input >= 0 && input < int32_t(std::size(calls.weights)) ? &calls.weights[input] : nullptr;
    }
    float ClipLength(float rate) const override
    {
        for (int i = 0; name != nullptr && i < gLog.clipCount; ++i)
            if (std::strcmp(gLog.clipNames[i], name) == 0)
                return gLog.clipSeconds[i] * rate;
        return 0.0f;
    }
    void SetClipPhase(float phase) override
    {
        calls.lastPhase = phase;
        ++calls.phases;
    }
    void SetSetting(int32_t setting, int32_t value) override
    {
        calls.lastSetting = setting;
        calls.lastSettingValue = value;
        ++calls.settings;
    }
    void ReceiveTransform(const AnimGraphTransformMessage& message) override
    {
        calls.lastTransform = message;
        ++calls.transforms;
    }
    FootPlacementPoseSource* RequestList() override { return calls.requestList = &requests; }

    PlaybackContext* context = nullptr;
    CQArray<const char*>* posted = nullptr;
    void* owner = nullptr;
    uint32_t state = 0;
    ValueNodeCalls calls{};
    FootPlacementPoseSource requests{};
};

bool IsValueType(uint32_t hash)
{
    return hash == ValueNodeHash() || hash == WideValueNodeHash();
}

// The designer node of that name in the instance's current graph, or null.
ValueDesignerNode* FindValueNode(const CQAnimGraphInstance& instance, const char* name)
{
    const AnimGraphRuntime* graph = instance.CurrentGraph();
    const AnimGraphLayerInstance* layer = graph != nullptr ? graph->firstLayer : nullptr;
    for (uint32_t i = 0; layer != nullptr && i < layer->nodes.Count(); ++i) {
        DesignerGraphNode* node = layer->nodes[i];
        if (node != nullptr && node->name != nullptr && std::strcmp(node->name, name) == 0 &&
            node->TypeIndex() >= 0 && IsValueType(GetDesignerNodeType(node->TypeIndex())->nameHash))
            return static_cast<ValueDesignerNode*>(node);
    }
    return nullptr;
}

void ValuePlaybackNode::Evaluate(Actor* actor)
{
    auto* owner = static_cast<ValueDesignerNode*>(this->owner);
    if (poseBlock != nullptr && actor != nullptr && owner != nullptr && owner->Value() != nullptr) {
        auto* entries = static_cast<PoseEntry*>(poseBlock);
        const int32_t count = actor->data != nullptr ? int32_t(actor->data->nodeCount) : 0;
        for (int32_t i = 0; i < count; ++i) {
            entries[i].position = {*owner->Value(), 0.0f, 0.0f, 1.0f};
            entries[i].orientation = {0.0f, 0.0f, 0.0f, 1.0f};
            entries[i].scale = {1.0f, 1.0f, 1.0f, 0.0f};
        }
        flags |= kPlaybackNodePoseValid;
    }
    flags |= kPlaybackNodeEvaluated;
}

CQPlaybackGraphNode* ConstructValuePlayback(void* memory)
{
    return new (memory) ValuePlaybackNode;
}

const PlaybackNodeType& ValuePlaybackType()
{
    static const PlaybackNodeType type = [] {
        PlaybackNodeType t{};
        t.baseSize = int32_t(sizeof(ValuePlaybackNode));
        t.perChildSize = 0;
        t.construct = &ConstructValuePlayback;
        t.nameHash = HashName(kValuePlaybackClass);
        return t;
    }();
    return type;
}

DesignerGraphNode* ConstructValueNode(void* placement)
{
    return new (placement) ValueDesignerNode;
}

DesignerInputRecord* ConstructInput(void* placement)
{
    return new (placement) DesignerInputRecord;
}

// The node learns its graph's context and posted list, and its playback layout.
void BeginValueNode(void* owner, AnimGraphRuntime* graph, AnimGraphLayerInstance*, DesignerGraphNode* node, const void*,
                    int32_t, const AllocParams*)
{
    auto* value = static_cast<ValueDesignerNode*>(node);
    value->owner = owner;
    value->context = graph->context;
    value->posted = graph->postedEvents;
    const int32_t actorNodes = graph->context != nullptr ? graph->context->actorNodeCount : 0;
    ComputeNodeLayout(&value->layout, &ValuePlaybackType(), value->capacity, actorNodes);
}

// A value node type: its state is `floats` floats, the first being the value.
DesignerNodeType ValueType(uint32_t nameHash, int floats)
{
        DesignerNodeType t{};
        t.sizeA = uint16_t(sizeof(ValueDesignerNode));
        t.sizeB = uint16_t(sizeof(float) * size_t(floats));
        t.alignments[0] = uint8_t(alignof(ValueDesignerNode));
        t.alignments[1] = uint8_t(alignof(float));
        t.alignments[2] = 4;
        t.alignments[3] = 4;
        t.nameHash = nameHash;
        t.baseIndex = -1;
        t.begin = &BeginValueNode;
        t.constructNode = &ConstructValueNode;
        t.constructChildExtra = &ConstructInput;
        t.objectStride = t.sizeA;
        t.stateStride = t.sizeB;
        t.childExtraSize = uint16_t(sizeof(DesignerInputRecord));
        t.childExtraStride = t.childExtraSize;
        t.childExtraAlignment = uint8_t(alignof(DesignerInputRecord));
        return t;
}

constexpr int kWideValueFloats = 8;
constexpr int32_t kValueTypeCount = 2;

const DesignerNodeType* ValueTypes()
{
    static const DesignerNodeType types[kValueTypeCount] = {ValueType(ValueNodeHash(), 1),
                                                           ValueType(WideValueNodeHash(), kWideValueFloats)};
    return types;
}

GraphNodeDesc ValueNode(uint32_t id, const char* name, std::vector<int32_t> children)
{
    GraphNodeDesc node;
    node.id = id;
    node.typeHash = ValueNodeHash();
    node.name = name;
    node.children = std::move(children);
    return node;
}

} // namespace

uint32_t WideValueNodeHash()
{
    static const uint32_t hash = HashName("GraphTestWideValueNode");
    return hash;
}

uint32_t ValueNodeHash()
{
    static const uint32_t hash = HashName("GraphTestValueNode");
    return hash;
}

std::vector<std::string> ValueNodeLog::NamesSeen() const
{
    std::vector<std::string> seen;
    for (int i = 0; i < nameCount && i < kNames; ++i)
        seen.emplace_back(names[i]);
    return seen;
}

void ValueNodeLog::SetClipLength(const char* name, float seconds)
{
    if (clipCount >= kClips)
        return;
    std::snprintf(clipNames[clipCount], kNameBytes, "%s", name);
    clipSeconds[clipCount] = seconds;
    ++clipCount;
}

ValueNodeLog& ValueLog()
{
    return gLog;
}

ScopedValueNodeTypes::ScopedValueNodeTypes() : previous_(SetDesignerNodeTypeTable({ValueTypes(), kValueTypeCount}))
{
    RegisterPlaybackNodeType(&ValuePlaybackType());
    gLog = ValueNodeLog{};
}

ScopedValueNodeTypes::~ScopedValueNodeTypes()
{
    UnregisterPlaybackNodeType(&ValuePlaybackType());
    SetDesignerNodeTypeTable(previous_);
    gLog = ValueNodeLog{};
}

std::vector<uint8_t> ValueLayer(uint32_t resourceId)
{
    AnimGraphDataWriter writer;
    writer.ResourceId(resourceId);
    writer.Node(ValueNode(0x10, "graph", {1}))
        .Node(ValueNode(0x11, "root", {2, 3}))
        .Node(ValueNode(0x12, "left", {}))
        .Node(ValueNode(0x13, "right", {}));
    return writer.Bytes();
}

std::vector<uint8_t> RootlessLayer(uint32_t resourceId)
{
    AnimGraphDataWriter writer;
    writer.ResourceId(resourceId);
    writer.Node(ValueNode(0x10, "alone", {}));
    return writer.Bytes();
}

std::vector<uint8_t> ValueGraph(uint32_t layerHash)
{
    AnimGraphDataWriter writer;
    writer.Layer(layerHash).Instance(1, layerHash, 100);
    return writer.Bytes();
}

float NodeValue(const CQAnimGraphInstance& instance, const char* name)
{
    const AnimGraphRuntime* graph = instance.CurrentGraph();
    if (graph == nullptr || graph->firstLayer == nullptr)
        return std::numeric_limits<float>::quiet_NaN();
    const AnimGraphLayerInstance* layer = graph->firstLayer;
    for (uint32_t i = 0; i < layer->nodes.Count(); ++i) {
        const DesignerGraphNode* node = layer->nodes[i];
        if (node != nullptr && node->name != nullptr && std::strcmp(node->name, name) == 0 &&
            node->nodeData != nullptr)
            return *static_cast<const float*>(node->nodeData);
    }
    return std::numeric_limits<float>::quiet_NaN();
}

bool SetNodeState(const CQAnimGraphInstance& instance, const char* name, uint32_t stateHash)
{
    ValueDesignerNode* node = FindValueNode(instance, name);
    if (node == nullptr)
        return false;
    node->state = stateHash;
    return true;
}

ValueNodeCalls NodeCalls(const CQAnimGraphInstance& instance, const char* name)
{
    const ValueDesignerNode* node = FindValueNode(instance, name);
    if (node != nullptr)
        return node->calls;
    ValueNodeCalls none{};
    none.lastSwitch = -2;
    return none;
}

std::vector<uint8_t> ValueTreeLayer(uint32_t resourceId, int fanOut)
{
    // graph -> root -> fanOut branches -> fanOut leaves each.
    AnimGraphDataWriter writer;
    writer.ResourceId(resourceId);
    const int branches = fanOut;
    const int firstBranch = 2;
    const int firstLeaf = firstBranch + branches;
    std::vector<int32_t> rootChildren;
    for (int b = 0; b < branches; ++b)
        rootChildren.push_back(firstBranch + b);
    writer.Node(ValueNode(0x10, "graph", {1})).Node(ValueNode(0x11, "root", rootChildren));
    static const char* const kBranchNames[] = {"b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7"};
    for (int b = 0; b < branches; ++b) {
        std::vector<int32_t> leaves;
        for (int l = 0; l < fanOut; ++l)
            leaves.push_back(firstLeaf + b * fanOut + l);
        writer.Node(ValueNode(uint32_t(0x100 + b), kBranchNames[b % 8], leaves));
    }
    for (int n = 0; n < branches * fanOut; ++n)
        writer.Node(ValueNode(uint32_t(0x200 + n), "leaf", {}));
    return writer.Bytes();
}

} // namespace test_support
