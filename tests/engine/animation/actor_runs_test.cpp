// Cutting an animation list into runs of about equal node count, one per runner: the runs
// found by hand for small lists, and for a grid of list sizes and runner counts, every actor
// in exactly one run, in order, no empty run, no more runs than runners, and no run holding
// more than its share of the nodes before its last actor.

#include "engine/animation/actor_runs.h"

#include "support/case_names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// A list entry with its node count behind another word, so that a wrong stride shows.
struct Entry {
    uint32_t other;
    uint32_t nodes;
};

uint32_t NodesOf(const void* item)
{
    return static_cast<const Entry*>(item)->nodes;
}

std::vector<Entry> EntriesOf(const std::vector<uint32_t>& nodes)
{
    std::vector<Entry> entries;
    for (uint32_t n : nodes)
        entries.push_back({0xDEADBEEFu, n});
    return entries;
}

std::vector<ItemRun> Split(const std::vector<Entry>& entries, int parts)
{
    std::vector<ItemRun> runs(size_t(parts > 0 ? parts : 1), ItemRun{-1, -1});
    const int made = bSplitIntoEvenRuns(entries.empty() ? nullptr : entries.data(), int(entries.size()),
                                        int(sizeof(Entry)), NodesOf, parts, runs.data());
    EXPECT_GE(made, 0);
    runs.resize(size_t(made));
    return runs;
}

struct RunCase {
    const char* name;
    std::vector<uint32_t> nodes;
    int runners;
    std::vector<std::pair<int, int>> runs;  // first, count
};

void PrintTo(const RunCase& c, std::ostream* out)
{
    *out << c.name;
}

class ActorRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(ActorRuns, RunsCloseOnceTheirShareOfTheNodesIsReached)
{
    const RunCase& c = GetParam();
    std::vector<std::pair<int, int>> got;
    for (const ItemRun& r : Split(EntriesOf(c.nodes), c.runners))
        got.emplace_back(r.first, r.count);
    EXPECT_EQ(got, c.runs);
}

// Worked by hand: run k closes at the first actor where the nodes so far reach (k + 1) / runners
// of the total.
INSTANTIATE_TEST_SUITE_P(
    Lists, ActorRuns,
    ::testing::Values(RunCase{"NoActors", {}, 5, {}},
                      RunCase{"OneRunner", {3, 1, 4, 1, 5}, 1, {{0, 5}}},
                      RunCase{"NoRunnersCountAsOne", {3, 1, 4, 1, 5}, 0, {{0, 5}}},
                      RunCase{"FewerActorsThanRunners", {2, 2, 2}, 5, {{0, 1}, {1, 1}, {2, 1}}},
                      RunCase{"EqualNodes", {1, 1, 1, 1, 1, 1, 1, 1}, 4, {{0, 2}, {2, 2}, {4, 2}, {6, 2}}},
                      // 110 nodes in 3: the shares close at 36.7, 73.3 and 110.
                      RunCase{"UnevenNodes", {40, 5, 5, 5, 5, 40, 5, 5}, 3, {{0, 1}, {1, 5}, {6, 2}}},
                      // 103 nodes in 4: the heavy first actor passes one share, and each
                      // light one after it reaches the next.
                      RunCase{"AHeavyFirstActor", {100, 1, 1, 1}, 4, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
                      // Without nodes each still counts one; otherwise the total of 0 would
                      // close a run at every actor.
                      RunCase{"ActorsWithoutNodes", {0, 0, 0, 0}, 2, {{0, 2}, {2, 2}}},
                      RunCase{"OneActorManyRunners", {7}, 17, {{0, 1}}}),
    test_support::CaseNameFrom(&RunCase::name));

struct GridCase {
    int actors;
    int runners;
};

void PrintTo(const GridCase& c, std::ostream* out)
{
    *out << c.actors << " actors, " << c.runners << " runners";
}

class ActorRunsGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(ActorRunsGrid, EveryActorLiesInExactlyOneRun)
{
    const GridCase& c = GetParam();
    // Uneven node counts: players of 40 among props of 1 to 9 nodes, and a few without nodes.
    std::vector<uint32_t> nodes;
    for (int i = 0; i < c.actors; ++i)
        nodes.push_back(i % 7 == 0 ? 40u : uint32_t((i * 5) % 10));
    const std::vector<ItemRun> runs = Split(EntriesOf(nodes), c.runners);
    const int parts = c.runners > 0 ? c.runners : 1;
    EXPECT_LE(int(runs.size()), parts);
    if (c.actors > 0) {
        EXPECT_GE(int(runs.size()), 1);
    }
    uint64_t total = 0;
    for (uint32_t n : nodes)
        total += n == 0 ? 1 : n;
    std::vector<int> seen(size_t(c.actors), 0);
    int next = 0;
    for (const ItemRun& r : runs) {
        EXPECT_EQ(r.first, next) << "runs follow on in list order";
        ASSERT_GT(r.count, 0);
        ASSERT_LE(r.first + r.count, c.actors);
        uint64_t before = 0;
        for (int i = r.first; i < r.first + r.count; ++i) {
            ++seen[size_t(i)];
            if (i + 1 < r.first + r.count)
                before += nodes[size_t(i)] == 0 ? 1 : nodes[size_t(i)];
        }
        EXPECT_LT(before * uint64_t(parts), total) << "a run holds less than its share before its last actor";
        next = r.first + r.count;
    }
    for (int i = 0; i < c.actors; ++i)
        EXPECT_EQ(seen[size_t(i)], 1) << "actor " << i;
}

std::vector<GridCase> Grid()
{
    std::vector<GridCase> cases;
    for (int actors : {0, 1, 2, 3, 7, 34, 120})
        for (int runners : {0, 1, 2, 5, 17})
            cases.push_back({actors, runners});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, ActorRunsGrid, ::testing::ValuesIn(Grid()),
                         [](const ::testing::TestParamInfo<GridCase>& info) {
                             return std::to_string(info.param.actors) + "_actors_" +
                                    std::to_string(info.param.runners) + "_runners";
                         });

} // namespace
