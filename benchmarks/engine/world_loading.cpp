// Times the world's lookups by name hash: the balanced name tree rebuilt after loading, then
// lookups among a small and a large world (target: the large one costs at most 3x the small
// one, where a linear search would cost the ratio of their sizes), and the rebuild itself per
// node. A node handle addresses at most 254 pages of 254 nodes, so the large world holds
// 60,000 nodes. The best of several rounds counts.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "support/memory_system.h"

namespace {

constexpr int kRounds = 5;
constexpr int kLookups = 200000;
constexpr int kEntriesPerPage = 250;
volatile uintptr_t g_sink = 0;

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

template <class Work>
double Time(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return Seconds(std::chrono::steady_clock::now() - start);
}

// A spread of name hashes with no repeats.
uint32_t NameOf(int i)
{
    uint32_t x = uint32_t(i) * 2654435761u + 0x9e3779b9u;
    x ^= x >> 15;
    return x * 2246822519u | 1u;
}

struct Result {
    int nodes;
    double buildPerNode;
    double lookup;
};

Result Measure(int nodeCount)
{
    GetNodeDataPools().Configure(nodeCount / kEntriesPerPage + 2, kEntriesPerPage, 0, 0, nullptr);
    auto* world = new CQMode_World(0, "Bench");
    auto* sector = new CQSector("World", nullptr, world);
    world->AddSector(sector);
    std::vector<uint32_t> names;
    for (int i = 0; i < nodeCount; ++i) {
        CQWorldNode* node = AllocWorldNode(0);
        if (node == nullptr)
            break;
        node->NameHashField() = NameOf(i);
        sector->AddNode(node, nullptr);
        names.push_back(NameOf(i));
    }
    double build = 1e30, lookup = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        build = std::min(build, Time([&] { world->BuildNameTree(); }));
        lookup = std::min(lookup, Time([&] {
                              uintptr_t found = 0;
                              for (int i = 0; i < kLookups; ++i)
                                  found += reinterpret_cast<uintptr_t>(
                                      world->FindNodeByHash(names[size_t(i) * 7919u % names.size()], nullptr,
                                                            nullptr, 0));
                              g_sink = found;
                          }));
    }
    Result result{int(names.size()), build / double(names.size()), lookup / kLookups};
    world->RemoveSector(sector);
    delete sector;
    world->Release();
    GetNodeDataPools().Shutdown();
    return result;
}

} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    const Result small = Measure(1000);
    const Result large = Measure(60000);
    for (const Result& r : {small, large})
        std::printf("%6d nodes: rebuild %.1f ns per node, lookup %.1f ns\n", r.nodes, r.buildPerNode * 1e9,
                    r.lookup * 1e9);
    std::printf("lookup large / small %.2f (target 3 or below; a linear search: %.0f)\n", large.lookup / small.lookup,
                double(large.nodes) / small.nodes);
    return 0;
}
