// Times a sector's per-frame passes on a world of 2,000 nodes with three behaviours each:
// the update, refresh and transform passes, per node and as a share of the game's 2 ms
// update budget (target: the three together at most a quarter of it), and the same world
// with every node asleep (target: at most a tenth of the awake cost). Best of several rounds.

#include <cstdio>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "engine/core/frame_loop.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"

namespace {

constexpr int kRounds = 7;
constexpr int kNodes = 2000;
constexpr int kBehavioursPerNode = 3;
constexpr int kFrames = 200;
constexpr double kBudgetSeconds = 0.002;
volatile uint32_t g_sink = 0;

// A behaviour with a little work in each per-frame call.
class Worker : public CQBehaviour {
public:
    explicit Worker(CQWorldNode* owner) : CQBehaviour(owner, kBehaviourKindUser) {}
    void OnSectorUpdate() override { g_sink = g_sink + 1; }
    void OnSectorRefresh() override { g_sink = g_sink + 3; }
    void OnTransformChanged() override { g_sink = g_sink + 5; }
};

void Report(const char* pass, double seconds)
{
    std::printf("%-26s %7.2f ns/node  %5.1f %% of the 2 ms budget\n", pass, seconds * 1e9 / kNodes,
                100.0 * seconds / kBudgetSeconds);
}

} // namespace

int main()
{
    timedelta = 1.0f / 60.0f;
    g_frameStepSixtieths = 1.0f;
    GetNodeDataPools().Configure(64, 128, 0, 0, nullptr);
    CQMode_World world("Bench");
    auto* sector = new CQSector("World", nullptr, &world);
    world.AddSector(sector);
    sector->sectorFlags |= kSectorInActiveSet | kSectorActive | kSectorVisible | kSectorLoadedWithoutPackage;
    std::vector<CQWorldNode*> nodes;
    for (int i = 0; i < kNodes; ++i) {
        CQWorldNode* node = AllocWorldNode(0);
        if (node == nullptr)
            break;
        node->Flags() |= kNodeEnabled | kNodeShown;
        sector->AddNode(node, nullptr);
        node->TransformField() = new MovingTransform(0);
        node->BaseTransform() = new Transform(0);
        static_cast<MovingTransform*>(node->TransformField())->positionA = {0.01f, 0.0f, 0.0f, 0.0f};
        for (int b = 0; b < kBehavioursPerNode; ++b) {
            auto* worker = new Worker(nullptr);
            node->AddBehaviour(worker);
            worker->SetCallbackFlags(0x1 | 0x2 | 0x8000, 0x1 | 0x2 | 0x8000, 1, 0, 1);
        }
        nodes.push_back(node);
    }
    sector->Refresh();
    const double update = BestSecondsPerRun(kRounds, kFrames, [&] { sector->UpdateNodes(); });
    const double refresh = BestSecondsPerRun(kRounds, kFrames, [&] { sector->RefreshNodes(); });
    const double transforms = BestSecondsPerRun(kRounds, kFrames, [&] { sector->UpdateTransforms(); });
    std::printf("%d nodes, %d behaviours each\n", int(nodes.size()), kBehavioursPerNode);
    Report("update pass", update);
    Report("refresh pass", refresh);
    Report("transform pass", transforms);
    const double awake = update + refresh + transforms;
    Report("together (target 25 %)", awake);

    // Asleep: every node switched off (and so dormant); the walks stop at the first one.
    for (CQWorldNode* node : nodes)
        node->Enable(0, 0);
    sector->Refresh();
    const double asleep = BestSecondsPerRun(kRounds, kFrames, [&] {
        sector->UpdateNodes();
        sector->RefreshNodes();
        sector->UpdateTransforms();
    });
    std::printf("asleep, all three passes: %7.2f ns/node  %.2fx of awake (target 0.10x)\n",
                asleep * 1e9 / kNodes, asleep / awake);
    world.RemoveSector(sector);
    delete sector;
    return 0;
}
