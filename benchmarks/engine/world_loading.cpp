// Times a world's loading and its lookups by name hash.
// Loading: a generated world of many sectors of different sizes is read and staged in
// budgeted steps, as the world does over frames. A step checks its budget after each sector,
// so it may overrun the budget by the cost of one sector: each step is printed against the
// budget plus the cost of the dearest sector it handled (staging: timed per sector; reading:
// the read of a world holding only the largest sector). The name tree is built in one step
// (sub-steps 2 and 3), so that step is bounded by the node count, not by the budget. The time
// per node is the whole load over the node count; the heap a load does not give back is
// printed per node after the loads.
// Lookups: the balanced name tree rebuilt after loading, then lookups among a small and a
// large world (target: the large one costs at most 3x the small one, where a linear search
// would cost the ratio of their sizes), and the rebuild itself per node. A node handle
// addresses at most 254 pages of 254 nodes, so the large world holds 60,000 nodes. The best
// of several rounds counts.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/resources/small_resources.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/memory/delayed_free.h"
#include "platform/kernel/memory/memory.h"
#include "support/memory_system.h"
#include "support/world_writer.h"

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

// The generated world: sector i holds 40 + (i * 37) % 360 top-level nodes, each with two
// children, so the sectors differ in size and the largest is known.
constexpr int kLoadSectors = 96;
constexpr int kLoadRounds = kRounds;
int TopLevelNodesOf(int sector)
{
    return 40 + (sector * 37) % 360;
}

test_support::SectorRecord MakeSector(int index, int* made)
{
    test_support::SectorRecord sector;
    sector.name = index == 0 ? "World" : "S" + std::to_string(index);
    for (int n = 0; n < TopLevelNodesOf(index); ++n) {
        test_support::NodeRecord node;
        node.name = "n" + std::to_string((*made)++);
        for (int c = 0; c < 2; ++c) {
            test_support::NodeRecord child;
            child.name = "n" + std::to_string((*made)++);
            node.children.push_back(child);
        }
        sector.nodes.push_back(node);
    }
    return sector;
}

// All sectors, or (with only >= 0) the "World" sector alone followed by that one sector.
std::vector<uint8_t> WorldFile(bool binary, int only, int* nodes)
{
    test_support::WorldWriter writer(binary);
    writer.Header();
    test_support::WorldSectionRecord section;
    section.sectorCount = only >= 0 ? 1 : kLoadSectors;
    writer.World(section);
    int made = 0;
    for (int i = 0; i < kLoadSectors; ++i)
        if (only < 0 || i == only)
            writer.Sector(MakeSector(i, &made));
    writer.End();
    *nodes = made;
    return writer.Bytes();
}

// Times every sector's stage step and link, keeping the dearest of the current load step.
class TimedWorld : public CQMode_World {
public:
    TimedWorld() : CQMode_World(0, "Bench") {}
    int SetSectorStage(int stage, CQSector* sector) override
    {
        int result = 0;
        dearest = std::max(dearest, Time([&] { result = CQMode_World::SetSectorStage(stage, sector); }));
        return result;
    }
    void OnSectorResource(CQSector* sector) override
    {
        dearest = std::max(dearest, Time([&] { CQMode_World::OnSectorResource(sector); }));
    }
    double dearest = 0.0;
};

struct StepTimes {
    int calls = 0;
    double longest = 0.0;
    double total = 0.0;
    double dearestSector = 0.0;  // of the step that took longest
};

struct LoadResult {
    bool finished = false;
    int nodes = 0;
    double total = 0.0;
    std::map<int, StepTimes> steps;  // by load sub-step
};

LoadResult Load(const std::vector<uint8_t>& file, int nodes, float budgetMs)
{
    GetNodeDataPools().Configure(nodes / kEntriesPerPage + 4, kEntriesPerPage, 0, 0, nullptr);
    auto* world = new TimedWorld;
    auto* resource = new DataResource(0, "bench.zvtm");
    resource->data = bkPrepareDestination(nullptr, file.size(), &MemoryCategoryTable[kMemCategoryPackageData], 1, 0);
    std::memcpy(resource->data, file.data(), file.size());
    resource->size = int32_t(file.size());
    world->worldResource = resource;
    world->fixupBudgetMs = budgetMs;
    world->loadSubStep = 0;
    world->SetLoadState(kWorldLoadLoading);
    LoadResult result;
    result.nodes = nodes;
    for (int call = 0; call < 1000000 && world->LoadState() == kWorldLoadLoading; ++call) {
        const int step = world->loadSubStep;
        world->dearest = 0.0;
        const double took = Time([&] { world->LoadStep(); });
        StepTimes& times = result.steps[step];
        ++times.calls;
        times.total += took;
        result.total += took;
        if (took > times.longest) {
            times.longest = took;
            times.dearestSector = world->dearest;
        }
    }
    result.finished = world->LoadState() == kWorldLoadFinishing;
    world->Release();
    GetNodeDataPools().Shutdown();
    // The world file's copy is released a frame later; no frame passes here.
    bkFlushDelayedFrees(1);
    return result;
}

const char* StepName(int step)
{
    static const char* const names[] = {"header",        "read sectors",     "name tree", "name tree",
                                        "stage sectors", "request packages", "frame data", "finish"};
    return step >= 0 && step < 8 ? names[step] : "?";
}

// Prints the steps of the best load; the number of nodes loaded in all rounds.
int ReportLoading(bool binary, float budgetMs)
{
    int largest = 0;
    for (int i = 1; i < kLoadSectors; ++i)
        if (TopLevelNodesOf(i) > TopLevelNodesOf(largest))
            largest = i;
    int nodes = 0, largestNodes = 0;
    const std::vector<uint8_t> file = WorldFile(binary, -1, &nodes);
    const std::vector<uint8_t> alone = WorldFile(binary, largest, &largestNodes);
    // The read of the largest sector alone, unbudgeted, the best of several rounds.
    double largestRead = 1e30;
    for (int round = 0; round < kLoadRounds; ++round)
        largestRead = std::min(largestRead, Load(alone, largestNodes, 0.0f).steps[1].total);
    LoadResult best;
    for (int round = 0; round < kLoadRounds; ++round) {
        LoadResult run = Load(file, nodes, budgetMs);
        if (round == 0 || run.total < best.total)
            best = run;
    }
    std::printf("%s world, %d sectors, %d nodes (largest sector %d), budget %.2f ms: %s, %.0f ns per node\n",
                binary ? "binary" : "text", kLoadSectors, nodes, largestNodes, budgetMs,
                best.finished ? "loaded" : "NOT LOADED", best.total / nodes * 1e9);
    for (const auto& [step, times] : best.steps) {
        const double sector = step == 1 ? largestRead : times.dearestSector;
        const double limit = budgetMs * 1e-3 + sector;
        std::printf("  step %d %-16s %5d calls, longest %7.3f ms, budget + dearest sector %7.3f ms  %s\n", step,
                    StepName(step), times.calls, times.longest * 1e3, limit * 1e3,
                    times.longest <= limit ? "ok" : "OVER");
    }
    return kLoadRounds * (nodes + largestNodes);
}

} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    // The loading steps read the clock the engine selects at start-up.
    bInitTimers();
    // The budget a 60 Hz world takes from the default "fixuptime" of 85, and a tight one.
    uint32_t largestFree = 0;
    const uint32_t freeBefore = bkGetHeapFreeSize(&largestFree, nullptr, 16, 0);
    int loadedNodes = 0;
    for (float budgetMs : {85.0f * 10.0f / 60.0f, 1.0f})
        for (bool binary : {false, true})
            loadedNodes += ReportLoading(binary, budgetMs);
    const uint32_t freeAfter = bkGetHeapFreeSize(&largestFree, nullptr, 16, 0);
    std::printf("heap not returned after the loads: %.1f bytes per loaded node\n",
                double(int64_t(freeBefore) - int64_t(freeAfter)) / loadedNodes);
    const Result small = Measure(1000);
    const Result large = Measure(60000);
    for (const Result& r : {small, large})
        std::printf("%6d nodes: rebuild %.1f ns per node, lookup %.1f ns\n", r.nodes, r.buildPerNode * 1e9,
                    r.lookup * 1e9);
    std::printf("lookup large / small %.2f (target 3 or below; a linear search: %.0f)\n", large.lookup / small.lookup,
                double(large.nodes) / small.nodes);
    return 0;
}
