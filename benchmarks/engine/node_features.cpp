// Times the engine's node features on the per-frame path. The nearest-of-a-kind test over a
// few hundred candidates against a plain squared-distance loop over the same nodes (target:
// at most 2x per candidate). The best of several interleaved rounds counts.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "engine/behaviours/behaviour.h"
#include "engine/features/core/action_context.h"
#include "engine/features/core/engine_features.h"
#include "engine/features/node_query/node_query_features.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"

namespace {

constexpr int kRounds = 9;
constexpr int kRuns = 2000;
constexpr int kCandidates = 300;
constexpr uint8_t kCandidateKind = 11;
constexpr float kRadius = 150.0f;
volatile uint32_t g_sink = 0;

CQWorldNode* MakeNode(CQSector* sector, uint32_t nameHash, float x, float z)
{
    CQWorldNode* node = AllocWorldNode(1);
    if (node == nullptr)
        return nullptr;
    node->Flags() |= kNodeEnabled | kNodeShown;
    node->NameHashField() = nameHash;
    auto* transform = new Transform(0);
    transform->AddRef(0);
    transform->SetPositionXYZ(x, 0.0f, z);
    node->TransformField() = transform;
    node->BaseTransform() = transform;
    sector->AddNode(node, nullptr);
    return node;
}

// The same question asked by hand: count the candidates of the kind within the radius and
// keep the nearest.
uint32_t PlainNearest(const CQSector* sector, const CQWorldNode* centre, float radius)
{
    const Vector3 at = centre->TransformField()->position;
    const float r2 = radius * radius;
    float best = r2;
    uint32_t count = 0;
    const CQWorldNode* nearest = nullptr;
    const uint32_t n = sector->KindCount(kCandidateKind);
    for (uint32_t i = 0; i < n; ++i) {
        const CQWorldNode* node = sector->KindAt(kCandidateKind, i)->node;
        const Vector3 p = node->TransformField()->position;
        const float dx = p.x - at.x, dy = p.y - at.y, dz = p.z - at.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (d2 <= r2) {
            ++count;
            if (best >= d2) {
                best = d2;
                nearest = node;
            }
        }
    }
    return count + (nearest != nullptr ? 1u : 0u);
}

// The nearest-of-a-kind test against the plain loop, per candidate.
void MeasureNearNodeOfType()
{
    GetNodeDataPools().Configure(64, 128, 0, 0, nullptr);
    CQMode_World world("Bench");
    auto* sector = new CQSector("World", nullptr, &world);
    world.AddSector(sector);
    CQWorldNode* centre = MakeNode(sector, 0x1000, 0.0f, 0.0f);
    for (int i = 0; i < kCandidates; ++i) {
        // A spiral out to about 300 units: about a quarter lie within the radius.
        const float r = 1.0f + float(i);
        CQWorldNode* node = MakeNode(sector, 0x2000u + uint32_t(i), r * ((i % 4) < 2 ? 1.0f : -1.0f),
                                     r * ((i % 2) == 0 ? 0.5f : -0.5f));
        if (node != nullptr)
            node->AddBehaviour(new CQBehaviour(node, kCandidateKind));
    }
    const uint32_t candidates = sector->KindCount(kCandidateKind);

    auto* test = static_cast<ffIsNearNodeOfType*>(ffIsNearNodeOfType::Create(nullptr));
    test->ResetParams();
    test->params.radius = kRadius;
    test->params.centre.nameHash = 0x1000;
    test->params.example.nameHash = 0x2000;
    test->params.match = kNearMatchKind;
    CQActionContext context(centre, nullptr, &world);
    test->context = &context;

    double feature = 1e30, plain = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        feature = std::min(feature,
                           BestSecondsPerRun(1, kRuns, [&] { g_sink = uint32_t(ExecuteIsNearNodeOfType(test)); }));
        plain = std::min(plain, BestSecondsPerRun(1, kRuns, [&] { g_sink = PlainNearest(sector, centre, kRadius); }));
    }
    const double perFeature = feature / candidates * 1e9;
    const double perPlain = plain / candidates * 1e9;
    std::printf("ffIsNearNodeOfType over %u candidates (%d matches): %.2f ns per candidate\n", candidates,
                ExecuteIsNearNodeOfType(test), perFeature);
    std::printf("plain squared-distance loop: %.2f ns per candidate\n", perPlain);
    std::printf("ratio %.2fx (target at most 2x)\n", perFeature / perPlain);
    test->context = nullptr;
    delete test;
}

} // namespace

int main()
{
    MeasureNearNodeOfType();
    return 0;
}
