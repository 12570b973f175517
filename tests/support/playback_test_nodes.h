#pragma once
// Minimal playback node types for tests (and benchmarks): an anim, a switcher and a snapshot
// node under the class names the playback owners look up. They do no animation work; they
// record the calls the playback core makes on them into a fixed-size trace (so recording
// allocates nothing) and let a test hold a node unevaluated.

#include "engine/animation/playback/playback_nodes.h"
#include "engine/animation/playback/queue_nodes.h"

#include <cstdint>
#include <vector>

namespace test_support {

enum class PlaybackCall { Prepare, Evaluate, Stop, Destroy };

struct PlaybackTraceEntry {
    PlaybackCall call;
    int id;
};

// Collects the calls while it lives (one at a time).
class PlaybackTrace {
public:
    static constexpr int kCapacity = 1024;
    PlaybackTrace();
    ~PlaybackTrace();
    PlaybackTrace(const PlaybackTrace&) = delete;
    PlaybackTrace& operator=(const PlaybackTrace&) = delete;

    void Add(PlaybackCall call, int id);
    void Clear() { count_ = 0; }
    int Count() const { return count_; }
    // The node ids of one kind of call, in order.
    std::vector<int> Ids(PlaybackCall call) const;

private:
    PlaybackTraceEntry entries_[kCapacity];
    int count_ = 0;
};

class TestPlaybackNode : public CQPlaybackGraphNode, public PlaybackEvaluator, public PlaybackPreparer {
public:
    TestPlaybackNode();
    ~TestPlaybackNode() override;
    void Evaluate(Actor* actor) override;
    void Prepare(PlaybackPoolAllocator* allocator) override;
    void Stop() override;

    int id = 0;
    int holdUnevaluated = 0;  // while set, Evaluate leaves the node unevaluated
};

class TestAnimNode : public TestPlaybackNode {
public:
    PlaybackTimeState time;
};

class TestSwitcherNode : public TestPlaybackNode {
public:
    int32_t active = 0;
};

class TestSnapshotNode : public TestPlaybackNode {
public:
    int32_t slot = -1;
};

constexpr const char* kAnimNodeClass = "CQPlaybackGraphNodeAnim";
constexpr const char* kSwitcherNodeClass = "CQPlaybackGraphNodeSwitcher";
constexpr const char* kSnapshotNodeClass = "CQPlaybackGraphNodeSnapshot";

const PlaybackNodeType& TestAnimNodeType();
const PlaybackNodeType& TestSwitcherNodeType();
const PlaybackNodeType& TestSnapshotNodeType();

// Registers the three types for its scope and takes them out again.
class ScopedPlaybackNodeTypes {
public:
    ScopedPlaybackNodeTypes();
    ~ScopedPlaybackNodeTypes();
    ScopedPlaybackNodeTypes(const ScopedPlaybackNodeTypes&) = delete;
    ScopedPlaybackNodeTypes& operator=(const ScopedPlaybackNodeTypes&) = delete;
};

// Queue node types: the product's anim and queue nodes (their own time, events, fader
// weights, pose blending and dropping of finished children), each taking the next id of its
// scope and recording its calls into the trace.
class QueueTestAnimNode : public PlaybackAnimNode {
public:
    QueueTestAnimNode();
    ~QueueTestAnimNode() override;
    void Evaluate(Actor* actor) override;
    void Prepare(PlaybackPoolAllocator* allocator) override;
    void Stop() override;
    void Receive(float frames) override;

    int id = 0;
    float framesReceived = 0.0f;  // every step told to a moving play, summed
};

class QueueTestSwitcherNode : public PlaybackQueueNode {
public:
    QueueTestSwitcherNode();
    ~QueueTestSwitcherNode() override;
    void Evaluate(Actor* actor) override;
    void Prepare(PlaybackPoolAllocator* allocator) override;
    void Stop() override;

    int id = 0;
};

const PlaybackNodeType& QueueTestAnimNodeType();
const PlaybackNodeType& QueueTestSwitcherNodeType();

// Registers the two queue types and the product's snapshot node type for its scope, and
// restarts the node ids at 1. Not to be nested with ScopedPlaybackNodeTypes: both use the
// same class names.
class ScopedQueueNodeTypes {
public:
    ScopedQueueNodeTypes();
    ~ScopedQueueNodeTypes();
    ScopedQueueNodeTypes(const ScopedQueueNodeTypes&) = delete;
    ScopedQueueNodeTypes& operator=(const ScopedQueueNodeTypes&) = delete;
};

} // namespace test_support
