// Times the world's once-a-frame attachment update: a few hundred chains of attached nodes,
// 1 to 4 deep, each following its parent with an offset. Reported per attached node against
// a plain product of the parent's matrix with the local offset (target: at most 3x). Best of
// several rounds.

#include <cstdio>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "engine/core/frame_loop.h"
#include "engine/world/node_attachments.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/transform.h"
#include "platform/kernel/base/frame_state.h"

namespace {

constexpr int kRounds = 7;
constexpr int kChains = 300;
constexpr int kMaxDepth = 4;
constexpr int kFrames = 200;
volatile float g_sink = 0.0f;

CQWorldNode* MakeNode(CQSector* sector, float x)
{
    CQWorldNode* node = AllocWorldNode(0);
    if (node == nullptr)
        return nullptr;
    node->Flags() |= kNodeEnabled | kNodeShown | kNodeStatic;
    sector->AddNode(node, nullptr);
    auto* t = new Transform(0);
    t->AddRef(0);
    t->SetPositionXYZ(x, 0.0f, 0.0f);
    node->TransformField() = t;
    node->BaseTransform() = t;
    node->LoadStage() = 1;
    return node;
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
    world.CreateAttachmentPool(kChains * kMaxDepth);
    Transform offset(0);
    offset.SetPositionXYZ(0.0f, 1.0f, 0.0f);
    offset.SetRotation({0.0f, 0.0998f, 0.0f, 0.995f});
    std::vector<CQWorldNode*> nodes;
    std::vector<std::pair<CQWorldNode*, CQWorldNode*>> pairs;  // (attached, parent)
    for (int chain = 0; chain < kChains; ++chain) {
        CQWorldNode* parent = MakeNode(sector, float(chain));
        nodes.push_back(parent);
        const int depth = 1 + chain % kMaxDepth;
        for (int d = 0; d < depth; ++d) {
            CQWorldNode* node = MakeNode(sector, 0.0f);
            node->AttachToNode(parent, 0, kAttachAll, &offset, 0);
            nodes.push_back(node);
            pairs.emplace_back(node, parent);
            parent = node;
        }
    }
    const double update = BestSecondsPerRun(kRounds, kFrames, [&] {
        bkAdvanceFrameCounter();
        world.UpdateAttachmentPools();
    });
    const double plain = BestSecondsPerRun(kRounds, kFrames, [&] {
        for (const auto& [node, parent] : pairs) {
            Matrix44 source;
            Matrix44 local;
            Matrix44 placed;
            parent->TransformField()->GetMatrix(&source);
            offset.GetMatrix(&local);
            bMatrixMultiplyAffine(&placed, source, local);
            g_sink = g_sink + placed.m[3][0];
        }
    });
    const double n = double(pairs.size());
    std::printf("%d chains, %d attached nodes\n", kChains, int(pairs.size()));
    std::printf("attachment update %7.2f ns/node\n", update * 1e9 / n);
    std::printf("plain product     %7.2f ns/node\n", plain * 1e9 / n);
    std::printf("ratio %.2fx (target 3x)\n", update / plain);
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        (*it)->Release();
    world.RemoveSector(sector);
    delete sector;
    return 0;
}
