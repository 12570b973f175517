#include "engine/animation/playback/anim_graph_recording.h"

#include "engine/animation/playback/anim_graph_definition.h"
#include "engine/animation/playback/anim_graph_runtime.h"
#include "engine/animation/playback/designer_graph.h"
#include "maths/transform.h"

#include <climits>
#include <cstring>

namespace {

constexpr char kUnknownFile[] = "Unknown";

} // namespace

void CQArrayElementTraits<AnimGraphFrame>::Relocate(AnimGraphFrame* dest, AnimGraphFrame* src)
{
    // The source's storage now belongs to dest; the array never touches a relocated source.
    std::memcpy(static_cast<void*>(dest), static_cast<const void*>(src), sizeof(AnimGraphFrame));
}

AnimGraphRecorder::AnimGraphRecorder() : AnimGraphRecorder(MemoryCategoryTable[kMemCategoryDefault]) {}

AnimGraphRecorder::AnimGraphRecorder(const AllocParams& allocParams)
    : params(allocParams), captures(params), frames(params), changes(params)
{
    Reset();
}

AnimGraphRecorder::~AnimGraphRecorder()
{
    Reset();
    ReleaseStateCaptures();
    mode = kRecorderOff;
    frames.Reserve(0);
    changes.Reserve(0);
}

void AnimGraphRecorder::Reset()
{
    paused = 1;
    DropFramesFrom(0);
    DropChangesFrom(INT32_MIN);
    currentFrameIndex = -1;
    currentFrame = nullptr;
    currentChangeIndex = -1;
    currentChange = nullptr;
    replayStepCount = -1;
    full_ = 0;
}

void* AnimGraphRecorder::CopyBytes(const void* data, int32_t size)
{
    if (size < 1)
        return nullptr;
    void* copy = bkAlloc(size_t(size), &params, kAllocKindRaw, 0, kUnknownFile, 0);
    if (copy != nullptr && data != nullptr)
        std::memcpy(copy, data, size_t(size));
    return copy;
}

void AnimGraphRecorder::FreeFrame(AnimGraphFrame* frame)
{
    for (uint32_t i = 0; i < frame->eventNames.Count(); ++i)
        bkFree(frame->eventNames[i], 1);
    for (uint32_t i = 0; i < frame->nodeStates.Count(); ++i)
        if (frame->nodeStates[i].data != nullptr)
            bkFree(frame->nodeStates[i].data, 1);
    for (uint32_t i = 0; i < frame->childStates.Count(); ++i)
        if (frame->childStates[i].data != nullptr)
            bkFree(frame->childStates[i].data, 1);
    frame->eventNames.Clear();
    frame->nodeStates.Clear();
    frame->childStates.Clear();
}

void AnimGraphRecorder::DropFramesFrom(int32_t k)
{
    if (k < 0)
        k = 0;
    const int32_t count = FrameCount();
    if (k >= count)
        return;
    for (int32_t i = k; i < count; ++i)
        FreeFrame(&frames[uint32_t(i)]);
    frames.EraseRange(frames.Begin() + k, frames.End() - 1);
    if (currentFrameIndex >= k)
        SeekFrame(k);
    else
        SeekFrame(currentFrameIndex);  // the pointer is refreshed either way
}

void AnimGraphRecorder::DropChangesFrom(int32_t frame)
{
    const int32_t count = ChangeCount();
    int32_t first = 0;
    while (first < count && changes[uint32_t(first)].frame < frame)
        ++first;
    if (first >= count)
        return;
    for (int32_t i = first; i < count; ++i) {
        AnimGraphChange& change = changes[uint32_t(i)];
        if (change.type >= kChangeRootMotion && change.type <= kChangePair && change.data != nullptr)
            bkFree(change.data, 1);
        change.data = nullptr;
    }
    changes.EraseRange(changes.Begin() + first, changes.End() - 1);
    if (currentChangeIndex >= first)
        SeekChange(first);
    else
        SeekChange(currentChangeIndex);
}

int AnimGraphRecorder::BeginFrame(float timeStep)
{
    // Past the limit the update's recording steps keep nothing: growing the last frame instead
    // would make a long recording grow without bound.
    if (FrameCount() >= kAnimGraphMaxFrames) {
        full_ = 1;
        return 0;
    }
    full_ = 0;
    AnimGraphFrame frame(params);
    frame.timeStep = timeStep;
    const uint32_t before = frames.Count();
    frames.PushBack(frame);
    if (frames.Count() == before) {
        full_ = 1;  // no room: the memory manager has said why
        return 0;
    }
    // The new frame is current whatever a seek left the index at.
    SeekFrame(FrameCount() - 1);
    return 1;
}

void AnimGraphRecorder::RecordEventName(const char* text)
{
    if (full_ != 0 || currentFrame == nullptr || text == nullptr)
        return;
    char* copy = static_cast<char*>(CopyBytes(text, int32_t(std::strlen(text) + 1)));
    if (copy == nullptr)
        return;
    const uint32_t before = currentFrame->eventNames.Count();
    currentFrame->eventNames.PushBack(copy);
    if (currentFrame->eventNames.Count() == before)
        bkFree(copy, 1);
}

void AnimGraphRecorder::RecordChange(int32_t type, void* data)
{
    if (full_ != 0) {
        if (type >= kChangeRootMotion && type <= kChangePair && data != nullptr)
            bkFree(data, 1);
        return;
    }
    AnimGraphChange change{};
    change.frame = currentFrameIndex;
    change.type = type;
    change.data = data;
    const uint32_t before = changes.Count();
    changes.PushBack(change);
    if (changes.Count() == before && data != nullptr && type >= kChangeRootMotion && type <= kChangePair)
        bkFree(data, 1);
    if (currentChangeIndex >= 0)
        SeekChange(currentChangeIndex);  // the array may have moved
}

void AnimGraphRecorder::RecordRootMotion(int32_t value)
{
    if (full_ != 0 || value == lastRootMotion)
        return;
    RecordChange(kChangeRootMotion, CopyBytes(&value, sizeof(value)));
    lastRootMotion = value;
}

void AnimGraphRecorder::RecordTransform(const float position[4], const float orientation[4], const float scale[4])
{
    if (full_ != 0)
        return;
    float values[kChangeTransformFloats];
    std::memcpy(values, position, 4 * sizeof(float));
    std::memcpy(values + 4, orientation, 4 * sizeof(float));
    std::memcpy(values + 8, scale, 4 * sizeof(float));
    RecordChange(kChangeTransform, CopyBytes(values, sizeof(values)));
}

void AnimGraphRecorder::RecordNodeState(int32_t instance, int32_t node, const void* data, int32_t size)
{
    if (full_ != 0 || currentFrame == nullptr)
        return;
    AnimGraphNodeCapture capture{};
    capture.instance = instance;
    capture.node = node;
    capture.data = CopyBytes(data, size);
    if (capture.data == nullptr)
        return;
    const uint32_t before = currentFrame->nodeStates.Count();
    currentFrame->nodeStates.PushBack(capture);
    if (currentFrame->nodeStates.Count() == before)
        bkFree(capture.data, 1);
}

void AnimGraphRecorder::RecordChildState(int32_t instance, int32_t node, int32_t slot, const void* data,
                                         int32_t size)
{
    if (full_ != 0 || currentFrame == nullptr)
        return;
    AnimGraphChildCapture capture{};
    capture.instance = instance;
    capture.node = node;
    capture.slot = slot;
    capture.data = CopyBytes(data, size);
    if (capture.data == nullptr)
        return;
    const uint32_t before = currentFrame->childStates.Count();
    currentFrame->childStates.PushBack(capture);
    if (currentFrame->childStates.Count() == before)
        bkFree(capture.data, 1);
}

void AnimGraphRecorder::SeekFrame(int32_t k)
{
    const int32_t count = FrameCount();
    if (k < 0) {
        currentFrameIndex = -1;
        currentFrame = nullptr;
    } else if (k >= count) {
        currentFrameIndex = count;
        currentFrame = nullptr;
    } else {
        currentFrameIndex = k;
        currentFrame = &frames[uint32_t(k)];
    }
}

void AnimGraphRecorder::SeekChange(int32_t k)
{
    const int32_t count = ChangeCount();
    if (k < 0) {
        currentChangeIndex = -1;
        currentChange = nullptr;
    } else if (k >= count) {
        currentChangeIndex = count;
        currentChange = nullptr;
    } else {
        currentChangeIndex = k;
        currentChange = &changes[uint32_t(k)];
    }
}

void AnimGraphRecorder::NextFrame()
{
    if (currentFrameIndex < FrameCount())
        SeekFrame(currentFrameIndex + 1);
}

const AnimGraphFrame* AnimGraphRecorder::Frame(int32_t i) const
{
    return i >= 0 && i < FrameCount() ? &frames[uint32_t(i)] : nullptr;
}

const AnimGraphChange* AnimGraphRecorder::Change(int32_t i) const
{
    return i >= 0 && i < ChangeCount() ? &changes[uint32_t(i)] : nullptr;
}

int AnimGraphRecorder::BuildStateCaptures(const AnimGraphDefinition& definition)
{
    ReleaseStateCaptures();
    const int32_t entries = definition.data.instances.count > 0 ? definition.data.instances.count : 0;
    const int32_t types = GetDesignerNodeTypeCount();
    captures.Reserve(uint32_t(entries));
    if (captures.Capacity() < uint32_t(entries))
        return 0;
    int result = 1;
    for (int32_t i = 0; i < entries; ++i) {
        AnimGraphStateCapture capture{};
        const AnimGraphLayerDefinition* layer = definition.LayerOfInstance(i);
        if (layer != nullptr && types > 0) {
            const AnimGraphLayout& layout = layer->layout;
            capture.nodeBases = static_cast<uint8_t**>(CopyBytes(nullptr, int32_t(sizeof(uint8_t*)) * types));
            capture.childBases = static_cast<uint8_t**>(CopyBytes(nullptr, int32_t(sizeof(uint8_t*)) * types));
            const int32_t bytes = layout.nodeStateTotal + layout.childStateTotal;
            if (bytes >= 1) {
                capture.block = static_cast<uint8_t*>(
                    bkAlloc(size_t(bytes), &params, kAllocKindRaw, layout.maxAlignment, kUnknownFile, 0));
                if (capture.block != nullptr) {
                    std::memset(capture.block, 0, size_t(bytes));
                    capture.blockBytes = bytes;
                }
            }
            if (capture.nodeBases == nullptr || capture.childBases == nullptr || (bytes >= 1 && capture.block == nullptr))
                result = 0;
            for (int32_t t = 0; t < types; ++t) {
                const int32_t nodeOffset =
                    uint32_t(t) < layout.nodeStateOffsets.Count() ? layout.nodeStateOffsets[uint32_t(t)] : -1;
                const int32_t childOffset =
                    uint32_t(t) < layout.childStateOffsets.Count() ? layout.childStateOffsets[uint32_t(t)] : -1;
                if (capture.nodeBases != nullptr)
                    capture.nodeBases[t] = capture.block != nullptr && nodeOffset >= 0 ? capture.block + nodeOffset : nullptr;
                if (capture.childBases != nullptr)
                    capture.childBases[t] =
                        capture.block != nullptr && childOffset >= 0 ? capture.block + childOffset : nullptr;
            }
        }
        captures.PushBack(capture);
    }
    captureTypes_ = types;
    return result;
}

void AnimGraphRecorder::ReleaseStateCaptures()
{
    for (uint32_t i = 0; i < captures.Count(); ++i) {
        AnimGraphStateCapture& capture = captures[i];
        if (capture.nodeBases != nullptr)
            bkFree(capture.nodeBases, 1);
        if (capture.childBases != nullptr)
            bkFree(capture.childBases, 1);
        if (capture.block != nullptr)
            bkFree(capture.block, 1);
    }
    captures.Clear();
    captures.Reserve(0);
    captureTypes_ = 0;
}

uint8_t* AnimGraphRecorder::CopyOf(int32_t instance, int32_t type, int32_t ordinal, int32_t size, bool child)
{
    if (instance < 0 || uint32_t(instance) >= captures.Count() || type < 0 || type >= captureTypes_ || ordinal < 0 ||
        size < 1)
        return nullptr;
    const AnimGraphStateCapture& capture = captures[uint32_t(instance)];
    uint8_t* const* bases = child ? capture.childBases : capture.nodeBases;
    if (bases == nullptr || bases[type] == nullptr)
        return nullptr;
    uint8_t* copy = bases[type] + int64_t(ordinal) * size;
    // A copy must lie in its run's block (a type table changed since the layout was made).
    if (copy + size > capture.block + capture.blockBytes)
        return nullptr;
    return copy;
}

void AnimGraphRecorder::CaptureChangedStates(AnimGraphRuntime* graph)
{
    if (graph == nullptr)
        return;
    for (uint32_t i = 0; i < graph->layerInstances.Count(); ++i) {
        AnimGraphLayerInstance* instance = graph->layerInstances[i];
        if (instance == nullptr || instance->definition == nullptr)
            continue;
        const AnimGraphLayerDefinition* layer = instance->definition;
        for (uint32_t j = 0; j < instance->nodes.Count() && j < layer->nodeEntries.Count(); ++j) {
            DesignerGraphNode* node = instance->nodes[j];
            if (node == nullptr)
                continue;
            const AnimGraphNodeEntry& entry = layer->nodeEntries[j];
            const DesignerNodeType* type = GetDesignerNodeType(entry.typeIndex);
            if (type == nullptr)
                continue;
            const int32_t size = type->sizeB;
            uint8_t* copy = CopyOf(int32_t(i), entry.typeIndex, entry.ordinal, size, false);
            if (copy != nullptr && node->nodeData != nullptr && node->StateEquals(copy, size) == 0) {
                RecordNodeState(int32_t(i), int32_t(j), node->nodeData, size);
                std::memcpy(copy, node->nodeData, size_t(size));
            }
            const int32_t childSize = type->childStateSize;
            for (int32_t k = 0; k < node->count; ++k) {
                auto* extra = static_cast<DesignerInputRecord*>(ChildLinkAt(node, k)->extra);
                if (extra == nullptr || extra->childState == nullptr)
                    continue;
                uint8_t* childCopy = CopyOf(int32_t(i), entry.typeIndex, entry.firstChildOrdinal + k, childSize, true);
                if (childCopy == nullptr || extra->StateEquals(childCopy, childSize) != 0)
                    continue;
                RecordChildState(int32_t(i), int32_t(j), k, extra->childState, childSize);
                std::memcpy(childCopy, extra->childState, size_t(childSize));
            }
        }
    }
}

void AnimGraphRecorder::RecordFrame(AnimGraphRuntime* live, float timeStep)
{
    if (BeginFrame(timeStep) == 0 || live == nullptr)
        return;
    CaptureChangedStates(live);
    // The list starts with the names of the previous update's requests (its own, dropped by
    // the next update): only the names posted since are the update's input.
    if (live->postedEvents != nullptr) {
        const uint32_t leading = live->requests != nullptr ? live->requests->Count() : 0;
        for (uint32_t n = leading; n < live->postedEvents->Count(); ++n)
            RecordEventName((*live->postedEvents)[n]);
    }
    if (live->context != nullptr)
        RecordRootMotion(live->context->rootMotion);
}

void AnimGraphRecorder::BeginReplay()
{
    mode = kRecorderReplaying;
    paused = 0;
    SeekFrame(0);
    SeekChange(0);
}

void AnimGraphRecorder::RestoreFrameStates(AnimGraphRuntime* replay)
{
    const AnimGraphFrame& frame = *currentFrame;
    for (uint32_t c = 0; c < frame.nodeStates.Count(); ++c) {
        const AnimGraphNodeCapture& capture = frame.nodeStates[c];
        DesignerGraphNode* node = NodeAt(replay, capture.instance, capture.node);
        const DesignerNodeType* type = node != nullptr ? GetDesignerNodeType(node->TypeIndex()) : nullptr;
        if (type != nullptr)
            node->RestoreState(capture.data, type->sizeB);
    }
    for (uint32_t c = 0; c < frame.childStates.Count(); ++c) {
        const AnimGraphChildCapture& capture = frame.childStates[c];
        DesignerGraphNode* node = NodeAt(replay, capture.instance, capture.node);
        const DesignerNodeType* type = node != nullptr ? GetDesignerNodeType(node->TypeIndex()) : nullptr;
        if (type == nullptr || capture.slot < 0 || capture.slot >= node->count)
            continue;
        auto* extra = static_cast<DesignerInputRecord*>(ChildLinkAt(node, capture.slot)->extra);
        if (extra != nullptr)
            extra->RestoreState(capture.data, type->childStateSize);
    }
}

DesignerGraphNode* AnimGraphRecorder::NodeAt(AnimGraphRuntime* graph, int32_t instance, int32_t node)
{
    if (graph == nullptr || instance < 0 || uint32_t(instance) >= graph->layerInstances.Count())
        return nullptr;
    AnimGraphLayerInstance* layer = graph->layerInstances[uint32_t(instance)];
    if (layer == nullptr || node < 0 || uint32_t(node) >= layer->nodes.Count())
        return nullptr;
    return layer->nodes[uint32_t(node)];
}

void AnimGraphRecorder::ReplayFrames(AnimGraphRuntime* replay, Actor* actor, AnimGraphReplayOwner* owner)
{
    const int32_t steps = replayStepCount;
    if (steps == 0) {
        // Paused: the graph holds its pose, the frame stays.
        if (replay != nullptr)
            replay->Update(actor, 1, 0.0f);
    }
    for (int32_t s = 0; s < steps && currentFrame != nullptr; ++s) {
        if (owner != nullptr)
            for (uint32_t n = 0; n < currentFrame->eventNames.Count(); ++n)
                owner->ReplayPostEvent(currentFrame->eventNames[n]);
        RestoreFrameStates(replay);
        ApplyChanges(replay, owner);
        if (replay != nullptr)
            replay->Update(actor, 1, currentFrame->timeStep);
        NextFrame();
    }
    replayStepCount = paused == 0 ? 1 : 0;
}

void AnimGraphRecorder::ApplyChanges(AnimGraphRuntime* replay, AnimGraphReplayOwner* owner)
{
    // Changes recorded before the first frame (the placement at start) come with it.
    while (currentChange != nullptr && currentChange->frame <= currentFrameIndex) {
        const AnimGraphChange& change = *currentChange;
        const auto* words = static_cast<const uint32_t*>(change.data);
        switch (change.type) {
        case kChangeRootMotion:
            if (applyChanges != 0 && words != nullptr && replay != nullptr && replay->context != nullptr)
                replay->context->rootMotion = int32_t(words[0]);
            break;
        case kChangeTransform:
            if (applyChanges != 0 && change.data != nullptr && owner != nullptr) {
                Transform* transform = owner->ReplayTransform();
                const auto* f = static_cast<const float*>(change.data);
                if (transform != nullptr) {
                    transform->SetPositionXYZ(f[0], f[1], f[2]);
                    transform->SetRotation(Quaternion{f[4], f[5], f[6], f[7]});
                    transform->SetScale(f[8], f[9], f[10]);
                }
            }
            break;
        case kChangeTransition:
            if (words != nullptr && owner != nullptr)
                owner->ReplayTransition(words[0], words[1], words[2], words[3]);
            break;
        case kChangePair:
            if (words != nullptr && owner != nullptr)
                owner->ReplayPair(words[0], words[1]);
            break;
        default:
            break;
        }
        SeekChange(currentChangeIndex + 1);
    }
}
