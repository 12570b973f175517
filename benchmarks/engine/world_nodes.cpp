// Times the per-frame reads of world nodes: a walk that tests a state flag of every node
// through its node object, against a plain loop over a contiguous array of the same flag
// words (target 2x or below), and a sector-update dispatch over the same nodes whose
// behaviour blocks lack the callback bit, against that walk (target 1.5x or below). The best
// of several interleaved rounds counts.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/world/behaviour.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/world_node.h"

namespace {

constexpr int kRounds = 7;
constexpr int kPages = 200;
constexpr int kEntriesPerPage = 128;
constexpr int kNodes = kPages * kEntriesPerPage;
constexpr int kPasses = 200;
constexpr int kBehavioursPerNode = 2;
volatile uint32_t g_sink = 0;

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

} // namespace

int main()
{
    GetNodeDataPools().Configure(kPages, kEntriesPerPage, 0, 0, nullptr);
    std::vector<CQWorldNode*> nodes;
    nodes.reserve(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        CQWorldNode* node = AllocWorldNode(0);
        if (!node)
            break;
        for (int b = 0; b < kBehavioursPerNode; ++b)
            node->AddBehaviour(new CQBehaviour(nullptr, kBehaviourKindUser));
        if (i % 3 == 0)
            node->StateFlags() |= kNodeStateSectorUpdate;
        nodes.push_back(node);
    }
    std::vector<uint32_t> plain(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        plain[i] = nodes[i]->StateFlags();

    double bestWalk = 1e30, bestPlain = 1e30, bestDispatch = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        bestPlain = std::min(bestPlain, Time([&] {
                                 uint32_t count = 0;
                                 for (int pass = 0; pass < kPasses; ++pass)
                                     for (uint32_t flags : plain)
                                         count += flags & kNodeStateSectorUpdate;
                                 g_sink = count;
                             }));
        bestWalk = std::min(bestWalk, Time([&] {
                                uint32_t count = 0;
                                for (int pass = 0; pass < kPasses; ++pass)
                                    for (const CQWorldNode* node : nodes)
                                        count += node->StateFlags() & kNodeStateSectorUpdate;
                                g_sink = count;
                            }));
        bestDispatch = std::min(bestDispatch, Time([&] {
                                    for (int pass = 0; pass < kPasses; ++pass)
                                        for (const CQWorldNode* node : nodes)
                                            node->Behaviours().CallSectorUpdate();
                                }));
    }
    const double visits = double(nodes.size()) * kPasses;
    std::printf("%zu nodes, %d behaviours each\n", nodes.size(), kBehavioursPerNode);
    std::printf("plain flag loop:   %.2f ns per node\n", bestPlain * 1e9 / visits);
    std::printf("node flag walk:    %.2f ns per node\n", bestWalk * 1e9 / visits);
    std::printf("skipped dispatch:  %.2f ns per node\n", bestDispatch * 1e9 / visits);
    std::printf("walk / plain %.2f (target 2 or below)\n", bestWalk / bestPlain);
    std::printf("dispatch / walk %.2f (target 1.5 or below)\n", bestDispatch / bestWalk);

    for (CQWorldNode* node : nodes)
        node->Release();
    GetNodeDataPools().Shutdown();
    return 0;
}
