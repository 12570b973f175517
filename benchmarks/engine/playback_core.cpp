// Times the playback core on the per-frame path; each figure is printed against its target,
// the best of several rounds counting (the machine may be loaded).
// - Slot pool: taking and giving back node slots from a playback context's bitmap pool against
//   the memory manager's allocate and free of the same size (target: at least 5x faster).
// - Tree update: one UpdatePlaybackTree over a DAG whose nodes (all but the root) each have two
//   parents, against a tree of the same node count (target: at most 1.3x), with the share of
//   the 2 ms animation budget one update takes.
// - Node physics drivers: forty drivers stepped per frame (StepNodePhysicsDrivers below).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "benchmarks/engine/profile_window.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/node_physics.h"
#include "engine/animation/playback/playback_nodes.h"
#include "support/actor_data_writer.h"
#include "support/memory_system.h"
#include "support/playback_test_nodes.h"

namespace {

constexpr int kRounds = 9;
constexpr double kFrameBudgetSeconds = 0.002;

// Slot pool.
constexpr int kPoolRuns = 200;
constexpr int kBatch = 64;

// Tree update.
constexpr int kUpdateRuns = 2000;
constexpr int kHubs = 8;
constexpr int kLeaves = 55;  // with the root and the hubs: 64 nodes
constexpr int kBones = 40;
constexpr int kHubChildren = 2 * ((kLeaves + kHubs - 1) / kHubs) + 2;
constexpr int kDrivers = 40;

volatile uintptr_t g_sink = 0;

void TimeSlotPool(const AllocParams& params)
{
    PlaybackBlockPool pool{};
    pool.Build(kPlaybackNodeSlotBytes, kBatch, &params);
    std::vector<void*> slots(kBatch);
    const double poolSeconds = BestSecondsPerRun(kRounds, kPoolRuns, [&] {
        for (int i = 0; i < kBatch; ++i)
            slots[i] = pool.allocator->Alloc(kPlaybackNodeSlotBytes);
        for (int i = kBatch - 1; i >= 0; --i)
            pool.allocator->Free(slots[i]);
        g_sink = g_sink + reinterpret_cast<uintptr_t>(slots[0]);
    });
    const double heapSeconds = BestSecondsPerRun(kRounds, kPoolRuns, [&] {
        for (int i = 0; i < kBatch; ++i)
            slots[i] = bkAlloc(size_t(kPlaybackNodeSlotBytes), &params, kAllocKindRaw, 4, nullptr, 0);
        for (int i = kBatch - 1; i >= 0; --i)
            bkFree(slots[i], 1);
        g_sink = g_sink + reinterpret_cast<uintptr_t>(slots[0]);
    });
    pool.Release();
    const double ratio = heapSeconds / poolSeconds;
    std::printf("slot pool: %.1f ns per allocate+free, memory manager %.1f ns: %.1fx faster (target >= 5x) %s\n",
                poolSeconds * 1e9 / kBatch, heapSeconds * 1e9 / kBatch, ratio, ratio >= 5.0 ? "met" : "NOT met");
}

// Root -> hubs -> leaves. As a tree every node has one parent; as a DAG every hub is linked
// twice from the root (nothing else lies above it) and every leaf from two hubs, the shallowest
// DAG in which every node but the root has two incoming links. Weights are propagated once per
// path, so deeper sharing (hubs under hubs) multiplies that step's work.
struct Graph {
    PlaybackContext* context = nullptr;
    CQPlaybackGraphNode* root = nullptr;
};

// Links a child; a link that cannot be made would leave a different graph than the one timed.
void Link(CQPlaybackGraphNode* parent, CQPlaybackGraphNode* child, bool& complete)
{
    if (child == nullptr || AddChild(parent, child) == nullptr)
        complete = false;
}

Graph BuildGraph(PlaybackContext* context, const PlaybackNodeLayout* hubLayout, const PlaybackNodeLayout* leafLayout,
                 bool dag, bool& complete)
{
    Graph graph{context, nullptr};
    PlaybackPoolAllocator* allocator = context->NodeAllocator();
    graph.root = CreatePlaybackNode(hubLayout, allocator, kPlaybackMaskMode);
    CQPlaybackGraphNode* hubs[kHubs];
    for (CQPlaybackGraphNode*& hub : hubs) {
        hub = CreatePlaybackNode(hubLayout, allocator, kPlaybackMaskMode);
        Link(graph.root, hub, complete);
    }
    if (dag) {
        for (CQPlaybackGraphNode* hub : hubs)
            Link(graph.root, hub, complete);
    }
    for (int i = 0; i < kLeaves; ++i) {
        CQPlaybackGraphNode* leaf = CreatePlaybackNode(leafLayout, allocator, kPlaybackMaskMode);
        Link(hubs[i % kHubs], leaf, complete);
        if (dag)
            Link(hubs[(i + 1) % kHubs], leaf, complete);
    }
    return graph;
}

// `runs` updates of one graph inside one profile window.
void ProfileUpdates(const Graph& graph, int runs)
{
    const ProfileWindow window;
    for (int run = 0; run < runs; ++run) {
        UpdatePlaybackTree(graph.root, graph.context, nullptr, 0, 1.0f, 1.0f, nullptr);
        g_sink = g_sink + uintptr_t(graph.root->walkStamp);
    }
}

double TimeUpdate(const Graph& graph)
{
    return BestSecondsPerRun(kRounds, kUpdateRuns, [&] {
        UpdatePlaybackTree(graph.root, graph.context, nullptr, 0, 1.0f, 1.0f, nullptr);
        g_sink = g_sink + uintptr_t(graph.root->walkStamp);
    });
}

// profileRuns above 0: no timing, that many updates of the DAG in a profile window.
void TimeTreeUpdate(const AllocParams& params, int profileRuns = 0)
{
    test_support::ScopedPlaybackNodeTypes types;
    PlaybackContextConfig config = AnimGraphPlaybackConfig();
    config.nodeSlots = 2 * (1 + kHubs + kLeaves);
    config.snapshotSlots = 0;
    PlaybackContext* context = PlaybackContext::Create(&params);
    context->Init(&config, kBones, 0, nullptr, nullptr, &params);
    PlaybackNodeLayout hubLayout{}, leafLayout{};
    ComputeNodeLayout(&hubLayout, &test_support::TestSwitcherNodeType(), kHubChildren, kBones);
    ComputeNodeLayout(&leafLayout, &test_support::TestAnimNodeType(), 0, kBones);

    bool complete = hubLayout.totalBytes <= config.nodeSlotBytes;
    const Graph tree = BuildGraph(context, &hubLayout, &leafLayout, false, complete);
    const Graph dag = BuildGraph(context, &hubLayout, &leafLayout, true, complete);
    const bool measured = complete && tree.root != nullptr && dag.root != nullptr && profileRuns <= 0;
    if (profileRuns > 0 && complete && dag.root != nullptr)
        ProfileUpdates(dag, profileRuns);
    const double treeSeconds = measured ? TimeUpdate(tree) : 0.0;
    const double dagSeconds = measured ? TimeUpdate(dag) : 0.0;
    DestroyTree(tree.root, context->NodeAllocator());
    DestroyTree(dag.root, context->NodeAllocator());
    PlaybackContext::Destroy(context);
    if (profileRuns > 0)
        return;
    if (!measured) {
        std::printf("tree update: the graphs could not be built whole; not measured\n");
        return;
    }

    const double ratio = dagSeconds / treeSeconds;
    std::printf("tree update, %d nodes: tree %.2f us (%.2f%% of the 2 ms budget), DAG with two parents a node "
                "%.2f us: %.2fx (target <= 1.3x) %s\n",
                1 + kHubs + kLeaves, treeSeconds * 1e6, 100.0 * treeSeconds / kFrameBudgetSeconds, dagSeconds * 1e6,
                ratio, ratio <= 1.3 ? "met" : "NOT met");
}

// Forty drivers on the nodes of a chain actor below its root, each stepped once a frame
// (stiffness, damping and gravity as a dangling chain would have them); seconds per frame, or
// a negative value when the actor or a driver could not be made.
constexpr int kDriverFrameRuns = 500;

double StepNodePhysicsDrivers()
{
    std::vector<uint8_t> bytes = test_support::WriteActorData(test_support::ChainActorDesc(kDrivers + 1, 0));
    bkResource* resource = bFixupActor(nullptr, nullptr, 1, nullptr, bytes.data(), uint32_t(bytes.size()));
    if (resource == nullptr)
        return -1.0;
    Actor* actor = bCreateActor(nullptr, bActorDataOf(resource), 1, 0, 0, 0);
    double seconds = -1.0;
    if (actor != nullptr) {
        bUpdateActorNodes(actor);
        int made = 0;
        for (int i = 1; i <= kDrivers; ++i)
            made += bEnableNodePhysics(&actor->nodes[i], actor, 1, 0.1f, 0.3f, 0.5f, 1.0f, nullptr, 0, 0, -1.0f,
                                       1.0f, -1.0f, 1.0f) != nullptr;
        if (made == kDrivers)
            seconds = BestSecondsPerRun(kRounds, kDriverFrameRuns, [&] {
                for (int i = 1; i <= kDrivers; ++i)
                    bStepNodePhysics(&actor->nodes[i], actor, 1);
            });
        bDeleteActor(actor);
    }
    bReleaseActor(resource);
    return seconds;
}

void TimeNodePhysicsDrivers()
{
    const double seconds = StepNodePhysicsDrivers();
    if (seconds < 0.0) {
        std::printf("node physics drivers: %d drivers not measured (the actor or a driver could not be made)\n",
                    kDrivers);
        return;
    }
    std::printf("node physics drivers: %d drivers %.2f us a frame (%.2f%% of the 2 ms budget)\n", kDrivers,
                seconds * 1e6, 100.0 * seconds / kFrameBudgetSeconds);
}

} // namespace

int main(int argc, char** argv)
{
    test_support::EnsureMemorySystem();
    const AllocParams params = MemoryCategoryTable[kMemCategoryDefault];
    // "dag [runs]": the DAG's updates alone, for a profiler (tools/wine-profile --window).
    if (argc > 1 && std::strcmp(argv[1], "dag") == 0) {
        TimeTreeUpdate(params, argc > 2 ? std::max(1, std::atoi(argv[2])) : 200000);
        return 0;
    }
    TimeSlotPool(params);
    TimeTreeUpdate(params);
    TimeNodePhysicsDrivers();
    return 0;
}
