// Times the per-frame walks of a sector: its node lists walked with the sector's cursor, with
// and without an iteration scope around each walk (target: the scoped walk costs at most
// 1.2x the plain one when nothing is refiled), and a walk of one kind array. The best of
// several interleaved rounds counts.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/world/behaviour.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"

namespace {

constexpr int kRounds = 7;
constexpr int kNodes = 4096;
constexpr int kPasses = 400;
volatile uint32_t g_sink = 0;

template <class Work>
double Time(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

uint32_t WalkLists(CQSector* sector)
{
    uint32_t sum = 0;
    for (int list = 0; list < kSectorListCount; ++list)
        for (CQWorldNode* node = sector->IterateList(list, 0, 0); node != nullptr; node = sector->IterateList(list, 1, 0))
            sum += node->StateFlags();
    return sum;
}

} // namespace

int main()
{
    GetNodeDataPools().Configure(64, 128, 0, 0, nullptr);
    CQMode_World world("Bench");
    auto* sector = new CQSector("World", nullptr, &world);
    world.AddSector(sector);
    for (int i = 0; i < kNodes; ++i) {
        CQWorldNode* node = AllocWorldNode(0);
        if (node == nullptr)
            break;
        node->Flags() |= (i % 4 != 0) ? kNodeEnabled : 0u;
        node->StateFlags() |= (i % 3 == 0) ? kNodeStateSectorUpdate : 0u;
        node->AddBehaviour(new CQBehaviour(nullptr, kBehaviourKindUser));
        sector->AddNode(node, nullptr);
    }

    double bestPlain = 1e30, bestScoped = 1e30, bestKinds = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        bestPlain = std::min(bestPlain, Time([&] {
                                 uint32_t sum = 0;
                                 for (int pass = 0; pass < kPasses; ++pass)
                                     sum += WalkLists(sector);
                                 g_sink = sum;
                             }));
        bestScoped = std::min(bestScoped, Time([&] {
                                  uint32_t sum = 0;
                                  for (int pass = 0; pass < kPasses; ++pass) {
                                      SectorIterationScope scope(sector);
                                      sum += WalkLists(sector);
                                  }
                                  g_sink = sum;
                              }));
        bestKinds = std::min(bestKinds, Time([&] {
                                 uintptr_t sum = 0;
                                 const uint32_t count = sector->KindCount(kBehaviourKindUser);
                                 for (int pass = 0; pass < kPasses; ++pass)
                                     for (uint32_t i = 0; i < count; ++i)
                                         sum += sector->KindAt(kBehaviourKindUser, i)->flags;
                                 g_sink = uint32_t(sum);
                             }));
    }
    const double perNode = 1e9 / (double(kPasses) * kNodes);
    std::printf("sector list walk:        %.2f ns/node\n", bestPlain * perNode);
    std::printf("scoped sector list walk: %.2f ns/node (%.2fx, target 1.2x)\n", bestScoped * perNode,
                bestScoped / bestPlain);
    std::printf("kind array walk:         %.2f ns/behaviour\n", bestKinds * perNode);
    world.RemoveSector(sector);
    delete sector;
    return 0;
}
