#pragma once
// Recording and replay of a run-time anim graph. While recording, every update keeps its time
// step, the names posted to the graph since the previous update, the node and child states
// that changed since the previous capture, and timed changes (the root-motion flag, the owner's
// placement). Replay restores those states into a second run-time graph built from the same
// definition and steps it with the recorded time steps, events off.
//
// State captures reuse the definition's per-type state runs: a node's copy lies at
// base[type] + ordinal x state size, so a capture is one block per layer instance.

#include "maths/array.h"
#include "platform/kernel/memory/memory.h"

#include <cstdint>

class AnimGraphDefinition;
class AnimGraphRuntime;
class DesignerGraphNode;
class Transform;
struct Actor;

// 3601 frames: one minute at 60 updates a second, plus the frame the recording starts with.
constexpr int32_t kAnimGraphMaxFrames = 3601;

constexpr int32_t kRecorderOff = 0;
constexpr int32_t kRecorderRecording = 1;
constexpr int32_t kRecorderReplaying = 2;

// Timed change types and the data each owns.
constexpr int32_t kChangeRootMotion = 0;  // one 32-bit value
constexpr int32_t kChangeTransform = 1;   // twelve floats: position, orientation, scale (4 each)
constexpr int32_t kChangeTransition = 2;  // four words: two node keys, two values
constexpr int32_t kChangePair = 3;        // two words
constexpr int32_t kChangeTransformFloats = 12;
constexpr int32_t kChangeTransitionWords = 4;
constexpr int32_t kChangePairWords = 2;

struct AnimGraphNodeCapture {
    int32_t instance;
    int32_t node;
    void* data;  // owned copy
};

struct AnimGraphChildCapture {
    int32_t instance;
    int32_t node;
    int32_t slot;
    void* data;  // owned copy
};

// In-memory records: each holds a pointer, so it grows with the pointer width.
constexpr int32_t AnimGraphRoundUp(int32_t bytes, int32_t width)
{
    return (bytes + width - 1) / width * width;
}
constexpr int32_t AnimGraphNodeCaptureSize(int32_t width)
{
    return AnimGraphRoundUp(8, width) + width;
}
constexpr int32_t AnimGraphChildCaptureSize(int32_t width)
{
    return AnimGraphRoundUp(12, width) + width;
}
constexpr int32_t AnimGraphChangeSize(int32_t width)
{
    return AnimGraphRoundUp(8, width) + width;
}
static_assert(sizeof(AnimGraphNodeCapture) == size_t(AnimGraphNodeCaptureSize(int32_t(sizeof(void*)))));
static_assert(sizeof(AnimGraphChildCapture) == size_t(AnimGraphChildCaptureSize(int32_t(sizeof(void*)))));

// One recorded update. The recorder frees the name and data copies when it drops the frame.
struct AnimGraphFrame {
    explicit AnimGraphFrame(const AllocParams& params) : eventNames(params), nodeStates(params), childStates(params) {}

    CQArray<char*> eventNames;
    CQArray<AnimGraphNodeCapture> nodeStates;
    CQArray<AnimGraphChildCapture> childStates;
    float timeStep = 0.0f;
};

// Frames move as bytes: their arrays hold no pointer into themselves, so growing the frame
// array never copies a frame's lists.
template <>
struct CQArrayElementTraits<AnimGraphFrame> {
    static void Relocate(AnimGraphFrame* dest, AnimGraphFrame* src);
    static void Destroy(AnimGraphFrame* element) { element->~AnimGraphFrame(); }
};

struct AnimGraphChange {
    int32_t frame;
    int32_t type;
    void* data;  // owned for types 0 to 3
};
static_assert(sizeof(AnimGraphChange) == size_t(AnimGraphChangeSize(int32_t(sizeof(void*)))));

// The states of one instance-table entry as last recorded: per designer node type the base of
// its node-state run and of its child-state run inside the block (null for a type without a
// run), and the block (null when the layer's runs take no bytes).
struct AnimGraphStateCapture {
    uint8_t** nodeBases;
    uint8_t** childBases;
    uint8_t* block;
    int32_t blockBytes;
};

// What replay needs of the instance that owns the recorder.
class AnimGraphReplayOwner {
public:
    virtual ~AnimGraphReplayOwner() = default;
    // Posts a recorded event name to the replay graph (the frame keeps the text).
    virtual void ReplayPostEvent(const char* name) = 0;
    // The transform a recorded placement goes to: the owner's node reference or its world
    // node; null when it has neither.
    virtual Transform* ReplayTransform() = 0;
    // A recorded transition: the designer node found by the two keys is sent the two values.
    virtual void ReplayTransition(uint32_t key1, uint32_t key2, uint32_t value1, uint32_t value2) = 0;
    virtual void ReplayPair(uint32_t first, uint32_t second) = 0;
};

class AnimGraphRecorder {
public:
    // The engine's default parameters, or the given ones, for every record it allocates.
    AnimGraphRecorder();
    explicit AnimGraphRecorder(const AllocParams& allocParams);
    ~AnimGraphRecorder();
    AnimGraphRecorder(const AnimGraphRecorder&) = delete;
    AnimGraphRecorder& operator=(const AnimGraphRecorder&) = delete;

    // Paused, no frames or changes, no current frame or change, replay step count -1.
    void Reset();
    // Frames from k on (k < 0: all) are dropped with their copies.
    void DropFramesFrom(int32_t k);
    // Changes of frame k or later are dropped with their data.
    void DropChangesFrom(int32_t frame);

    // Opens the frame of one update; 0 (nothing added) once the frame limit is reached, and
    // then the recording steps of that update keep nothing.
    int BeginFrame(float timeStep);
    void RecordEventName(const char* text);
    // Takes ownership of data (allocated with the recorder's parameters).
    void RecordChange(int32_t type, void* data);
    // Stored only when the value differs from the last one stored.
    void RecordRootMotion(int32_t value);
    void RecordTransform(const float position[4], const float orientation[4], const float scale[4]);
    void RecordNodeState(int32_t instance, int32_t node, const void* data, int32_t size);
    void RecordChildState(int32_t instance, int32_t node, int32_t slot, const void* data, int32_t size);

    // Outside the recorded range the current index is -1 (below) or the count (above), with no
    // current frame or change.
    void SeekFrame(int32_t k);
    void SeekChange(int32_t k);
    void NextFrame();

    // One zeroed capture block per instance-table entry laid out by its layer's state runs
    // (the definition must have been built with recording). 0 when a block cannot be had.
    int BuildStateCaptures(const AnimGraphDefinition& definition);
    void ReleaseStateCaptures();

    // The steps of a recording or replaying instance, once per update.
    // Recording: opens the frame, captures the changed states of the live graph, the names
    // posted since its previous update and its root-motion flag. Run before the graph's update.
    void RecordFrame(AnimGraphRuntime* live, float timeStep);
    // Replay: `stepCount` recorded frames are restored into the graph and stepped (events off);
    // see the source for the counts 0 and -1.
    void ReplayFrames(AnimGraphRuntime* replay, Actor* actor, AnimGraphReplayOwner* owner);
    // The changes of the current frame, in order.
    void ApplyChanges(AnimGraphRuntime* replay, AnimGraphReplayOwner* owner);
    // Records the states of the graph that differ from the capture blocks and copies them in.
    void CaptureChangedStates(AnimGraphRuntime* graph);

    int32_t FrameCount() const { return int32_t(frames.Count()); }
    int32_t ChangeCount() const { return int32_t(changes.Count()); }
    // Frame i, or null outside the frames.
    const AnimGraphFrame* Frame(int32_t i) const;
    const AnimGraphChange* Change(int32_t i) const;

    AllocParams params{};
    int32_t mode = kRecorderOff;
    CQArray<AnimGraphStateCapture> captures;
    int32_t paused = 1;
    CQArray<AnimGraphFrame> frames;
    int32_t currentFrameIndex = -1;
    AnimGraphFrame* currentFrame = nullptr;
    CQArray<AnimGraphChange> changes;
    int32_t currentChangeIndex = -1;
    AnimGraphChange* currentChange = nullptr;
    int32_t replayStepCount = -1;
    int32_t lastRootMotion = 0;
    int32_t applyChanges = 1;  // types 0 and 1 are applied only while set

    // Mode 2, unpaused, at the first frame and change: the owner's switch to replay.
    void BeginReplay();

private:
    void FreeFrame(AnimGraphFrame* frame);
    // The capture copy of a node state (or child slot state) in capture record `instance`;
    // null when the type has no run there.
    uint8_t* CopyOf(int32_t instance, int32_t type, int32_t ordinal, int32_t size, bool child);
    void RestoreFrameStates(AnimGraphRuntime* replay);
    static DesignerGraphNode* NodeAt(AnimGraphRuntime* graph, int32_t instance, int32_t node);
    int32_t captureTypes_ = 0;
    void* CopyBytes(const void* data, int32_t size);
    int32_t full_ = 0;  // the frame limit was met: this update's recording steps keep nothing
};
