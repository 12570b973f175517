// Times the anim graph instance on the per-frame path: four instances, each playing a graph of
// 32 designer nodes on its own actor, run through their frame steps (pre-update, update, time
// update, pose write, after-pose). Printed: the share of the 2 ms animation budget one frame of
// the four takes, and the cost of recording an unchanged graph against not recording (target:
// at most 1.5x). The best of several rounds counts (the machine may be loaded).

#include <cstdio>
#include <memory>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/playback/anim_graph_instance.h"
#include "engine/animation/playback/anim_graph_recording.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/actor_data_writer.h"
#include "support/anim_graph_data_writer.h"
#include "support/memory_system.h"
#include "support/value_designer_nodes.h"

namespace {

constexpr int kRounds = 9;
constexpr int kFramesPerRound = 200;
constexpr int kInstances = 4;
constexpr int kFanOut = 5;  // 2 + 5 + 25 = 32 designer nodes
constexpr int kActorNodes = 20;
constexpr double kFrameBudgetSeconds = 0.002;
constexpr double kRecordingTarget = 1.5;
constexpr float kStep = 1.0f;
constexpr uint32_t kLayerHash = 0x1A7E0100;
constexpr uint32_t kGraphHash = 0x96A90100;

struct Player {
    std::unique_ptr<CQAnimGraphInstance> instance;
    Actor* actor = nullptr;
    uint32_t flags = 0;
};

void Frame(std::vector<Player>& players)
{
    for (Player& p : players) {
        p.instance->PreUpdate();
        p.instance->Update(kStep);
        p.instance->UpdateTime(kStep);
        p.instance->WritePose();
        p.instance->AfterPose();
    }
}

// Seconds per frame of the four instances, started with or without recording. A recording
// stops adding frames at its limit, so each round starts the instances afresh.
double TimeFrames(ActorData* data, const bkResource* graph, int record, int* framesRecorded)
{
    std::vector<Player> players(kInstances);
    for (Player& p : players) {
        p.actor = bCreateActor(nullptr, data, 1, 0, 0, 0);
        p.instance = std::make_unique<CQAnimGraphInstance>(nullptr);
        p.instance->Bind(p.actor, &p.flags, nullptr, nullptr, 0);
    }
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        for (Player& p : players)
            p.instance->Start(graph, record);
        const double seconds = BestSecondsPerRun(1, kFramesPerRound, [&] { Frame(players); });
        if (seconds < best)
            best = seconds;
        *framesRecorded = players[0].instance->Recorder().FrameCount();
        for (Player& p : players)
            p.instance->Stop();
    }
    for (Player& p : players) {
        p.instance.reset();
        bDeleteActor(p.actor);
    }
    return best;
}

} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    bkInitResources();
    int result = 0;
    {
        test_support::AnimGraphResourceSet resources;
        test_support::ScopedValueNodeTypes types;
        resources.Add(kLayerHash, test_support::ValueTreeLayer(kLayerHash, kFanOut));
        const bkResource* graph = resources.Add(kGraphHash, test_support::ValueGraph(kLayerHash));
        std::vector<uint8_t> bytes = test_support::WriteActorData(test_support::ChainActorDesc(kActorNodes, 0));
        bkResource* actorResource =
            bFixupActor(nullptr, nullptr, 0x4E40, nullptr, bytes.data(), uint32_t(bytes.size()));
        ActorData* data = actorResource != nullptr ? bActorDataOf(actorResource) : nullptr;
        if (graph == nullptr || data == nullptr) {
            std::printf("bench_anim_graph: the fixtures could not be made\n");
            result = 1;
        } else {
            int recordedFrames = 0;
            int plainFrames = 0;
            const double plain = TimeFrames(data, graph, 0, &plainFrames);
            const double recording = TimeFrames(data, graph, 1, &recordedFrames);
            const double ratio = recording / plain;
            std::printf("anim graph frame, %d instances of %d designer nodes: %.2f us, %.1f%% of the 2 ms budget\n",
                        kInstances, 2 + kFanOut + kFanOut * kFanOut, plain * 1e6,
                        100.0 * plain / kFrameBudgetSeconds);
            std::printf("recording an unchanged graph: %.2f us a frame (%d frames kept), %.2fx not recording "
                        "(target at most %.1fx): %s\n",
                        recording * 1e6, recordedFrames, ratio, kRecordingTarget,
                        ratio <= kRecordingTarget ? "met" : "NOT met");
        }
    }
    bkShutdownResources();
    return result;
}
