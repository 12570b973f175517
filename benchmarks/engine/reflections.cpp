// Per-frame costs of the world's reflections and reference placements, each section timed on
// its own (best of several rounds).
//
// Placement acceptance: a referencing behaviour's records spread round the camera, every one
// tested with the default acceptance test for a node with a render range, against a plain
// squared-distance test of the same positions (target: at most 2x).

#include <cstdio>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "engine/behaviours/node_referencing.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"

namespace {

constexpr int kRounds = 7;
constexpr int kPlacementRecords = 4096;
constexpr int kPlacementRuns = 200;
constexpr float kPlacementRange = 120.0f;
volatile float g_sink = 0.0f;

// Records on a spiral out to twice the range, so about a quarter are accepted.
void SpreadRecords(CQNodeReferencing& referencing, CQSector* sector)
{
    for (int i = 0; i < kPlacementRecords; ++i) {
        ReferenceRecord* record = referencing.Record(uint32_t(i));
        const float share = float(i) / float(kPlacementRecords);
        record->position[0] = 2.0f * kPlacementRange * share * float((i * 37) % 17 - 8) / 8.0f;
        record->position[1] = float(i % 13);
        record->position[2] = 2.0f * kPlacementRange * share * float((i * 11) % 19 - 9) / 9.0f;
        record->sector = sector;
        record->flags = 0x1;
    }
}

void PlacementAcceptance()
{
    CQMode_World world("Bench");
    auto* sector = new CQSector("World", nullptr, &world);
    world.AddSector(sector);
    sector->sectorFlags |= kSectorVisible;
    world.cameraPosition = {3.0f, 1.0f, -2.0f, 1.0f};
    CQWorldNode* node = AllocWorldNode(1);
    node->Flags() |= kNodeEnabled | kNodeShown;
    sector->AddNode(node, nullptr);
    node->GetOrCreateRenderInfo()->maxDistance = kPlacementRange * kPlacementRange;
    auto* referencing = new CQNodeReferencing(node, kPlacementRecords);
    node->AddBehaviour(referencing);
    SpreadRecords(*referencing, sector);

    // Every record counts as placed already, so acceptance is the test alone.
    PlacementContext ctx = referencing->context;
    ctx.node = node;
    int accepted = 0;
    const double engine = BestSecondsPerRun(kRounds, kPlacementRuns, [&] {
        int count = 0;
        for (int i = 0; i < kPlacementRecords; ++i) {
            ReferenceRecord* record = referencing->Record(uint32_t(i));
            record->user = node;
            ctx.record = record;
            count += CQNodeReferencing::AcceptReference(&ctx) > 0.0f ? 1 : 0;
        }
        accepted = count;
    });
    const float range2 = kPlacementRange * kPlacementRange;
    int plainAccepted = 0;
    const double plain = BestSecondsPerRun(kRounds, kPlacementRuns, [&] {
        int count = 0;
        const Vector3 eye = world.cameraPosition;
        for (int i = 0; i < kPlacementRecords; ++i) {
            const ReferenceRecord* record = referencing->Record(uint32_t(i));
            const float dx = record->position[0] - eye.x;
            const float dy = record->position[1] - eye.y;
            const float dz = record->position[2] - eye.z;
            count += dx * dx + dy * dy + dz * dz <= range2 ? 1 : 0;
        }
        plainAccepted = count;
        g_sink = g_sink + float(count);
    });
    const double n = double(kPlacementRecords);
    std::printf("placement: %d records, %d accepted (plain test: %d)\n", kPlacementRecords, accepted, plainAccepted);
    std::printf("acceptance test      %7.2f ns/record\n", engine * 1e9 / n);
    std::printf("plain squared test   %7.2f ns/record\n", plain * 1e9 / n);
    std::printf("ratio %.2fx (target 2x)\n", engine / plain);
    for (int i = 0; i < kPlacementRecords; ++i)
        referencing->Record(uint32_t(i))->user = nullptr;
    node->Release();
    world.RemoveSector(sector);
    delete sector;
}

} // namespace

int main()
{
    GetNodeDataPools().Configure(16, 64, 0, 0, nullptr);
    PlacementAcceptance();
    return 0;
}
