// The collision tree's refit against recomputing group boxes from a flat array, the refit with
// most leaves asleep, and inserts under deferral against inserts with refits.
//   1,000 leaves under 50 groups; each pass moves every awake leaf and refits the awake tree.
//   Targets: refit at most 2.0 x the flat baseline; with 90 % asleep at most 0.2 x the
//   all-awake refit; 10,000 deferred inserts and one flush at most 0.5 x the refitting inserts.
//   Beside the pass: its placements alone, and its floor, the stores a pass makes to the node
//   pages (leaf placements, group summaries) done without the tree, its rings or its calls.
// The pair search in the stress layout: 1,000 spheres and boxes in ten piles of 5 x 5 x 4 on a
// flat mesh floor, each pile under a group node (and again with every body at the top level),
// stepped as a world (1/60 s frames). Each pass is timed right after a frame moved the bodies,
// so the sorted order the search keeps is brought up to date by every pass; set against a box
// test of all pairs of the same bodies' boxes. Target: the search at least 10 x faster. The
// floor beside it: only handing the pairs the search found to the visit, which no search can
// avoid, those pairs through their bounds tests and the visit, and reading every member's
// bounds once.
// "refit [passes]" runs only the all-awake pass (moves plus refit), that many times (20,000 unless
// given) inside one profile window, for a sampling profiler (tools/wine-profile --window).

#include "../engine/best_time.h"
#include "../engine/profile_window.h"
#include "physics_scene.h"
#include "engine/collision/collision_node.h"
#include "engine/physics/collision/collision_refit.h"
#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/collision/collision_pairs.h"
#include "engine/physics/collision/collision_tree.h"
#include "engine/physics/collision/collision_tree_detail.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_world_update.h"
#include "support/collision_mesh_writer.h"
#include "support/memory_system.h"
#include "support/mesh_queries.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kGroups = 50;
constexpr int kLeaves = 1000;
constexpr int kInserts = 10000;
constexpr int kRounds = 7;
constexpr int kPasses = 200;
constexpr double kRefitTarget = 2.0;
constexpr double kSleepTarget = 0.2;
constexpr double kDeferTarget = 0.5;
using bench_physics::kGroupKind;

struct Scene {
    CollTree* tree = nullptr;
    std::vector<collNodeRef> groups;
    std::vector<collNodeRef> leaves;
    std::vector<CollAABox> boxes;  // the leaves' own boxes, as bodies own theirs
    std::vector<int> objects;
};

CollAABox BoxAt(float x, float y, float z)
{
    CollAABox box{};
    box.min = {x - 0.5f, y - 0.5f, z - 0.5f, 1.0f};
    box.max = {x + 0.5f, y + 0.5f, z + 0.5f, 1.0f};
    return box;
}

Vector3 CentreOf(const CollAABox& b)
{
    return {(b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f, 1.0f};
}

bool Build(Scene& s, int leaves)
{
    s.tree = collTreeCreate(nullptr, 0, nullptr);
    if (!s.tree)
        return false;
    s.boxes.resize(size_t(leaves));
    s.objects.resize(size_t(leaves));
    for (int g = 0; g < kGroups; ++g) {
        collNodeRef n = kCollNullNode;
        if (!collNodeInit(&n, kGroupKind, nullptr, nullptr, "bench"))
            return false;
        collTreeInsert(s.tree, n, kCollNullNode, 1);
        s.groups.push_back(n);
    }
    for (int i = 0; i < leaves; ++i) {
        const int g = i % kGroups;
        s.boxes[size_t(i)] = BoxAt(float(g * 10 + i % 7), float(i % 13), float(i % 5));
        collNodeRef n = kCollNullNode;
        if (!collNodeInit(&n, 0x1, &s.objects[size_t(i)], &s.boxes[size_t(i)], "bench"))
            return false;
        collNodeSetBounds(n, 0.87f, &s.boxes[size_t(i)], nullptr);
        collNodeSetMotion(n, CentreOf(s.boxes[size_t(i)]), {0, 0, 0, 0}, 0.0f);
        s.leaves.push_back(n);
    }
    return true;
}

void InsertAll(Scene& s, int refit)
{
    for (size_t i = 0; i < s.leaves.size(); ++i)
        collTreeInsert(s.tree, s.leaves[i], s.groups[i % kGroups], refit);
}

void Tear(Scene& s)
{
    collTreeDestroy(s.tree);
    for (collNodeRef& n : s.leaves)
        collNodeRelease(&n, "bench");
    for (collNodeRef& n : s.groups)
        collNodeRelease(&n, "bench");
    s = Scene{};
}

bool Asleep(const collNodeRef& n)
{
    const uint32_t* w = n.block->stateFlags[collHandleSlot(n.handle)];
    return (w[0] & w[1] & 0x10) != 0;
}

// Only the placements of a pass: every awake leaf moves and is placed, with no refit.
void PlacePass(Scene& s, int pass)
{
    const float d = (pass & 1) ? 0.01f : -0.01f;
    for (size_t i = 0; i < s.leaves.size(); ++i) {
        const collNodeRef& n = s.leaves[i];
        if (Asleep(n))
            continue;
        CollAABox& b = s.boxes[i];
        b.min.x += d;
        b.max.x += d;
        collNodeSetMotion(n, CentreOf(b), {d, 0, 0, 0}, d < 0 ? -d : d);
    }
}

// One pass: every awake leaf moves a little (box, centre and motion), then the awake refit.
void TreePass(Scene& s, int pass)
{
    PlacePass(s, pass);
    collTreeRefitAwake(s.tree);
}

// The floor of a pass: the stores it makes to the node pages, without the tree. Each awake
// leaf's box, motion, moving bit, centre and sweep end written in place; then each group's
// words, box, centre and radius from its leaves, found by index instead of through the rings.
void FloorPass(Scene& s, int pass)
{
    const float d = (pass & 1) ? 0.01f : -0.01f;
    const float length = d < 0 ? -d : d;
    for (size_t i = 0; i < s.leaves.size(); ++i) {
        const collNodeRef& n = s.leaves[i];
        if (Asleep(n))
            continue;
        CollAABox& b = s.boxes[i];
        b.min.x += d;
        b.max.x += d;
        collNodeBlock* const page = n.block;
        const uint16_t slot = collHandleSlot(n.handle);
        const Vector3 c = CentreOf(b);
        page->displacement[slot] = {d, 0, 0, length};
        page->kindFlags[slot] |= kCollNodeIsMoving;
        page->startPosition[slot] = c;
        page->endPosition[slot] = {c.x + d, c.y, c.z, 1.0f};
    }
    for (size_t g = 0; g < s.groups.size(); ++g) {
        uint32_t category = 0xFFFFFFFF, ignore = 0xFFFFFFFF;
        CollAABox box = s.boxes[g];
        for (size_t i = g; i < s.leaves.size(); i += s.groups.size()) {
            const collNodeRef& n = s.leaves[i];
            const uint32_t* w = n.block->stateFlags[collHandleSlot(n.handle)];
            category &= w[0];
            ignore &= w[1];
            const CollAABox& b = s.boxes[i];
            box.min.x = std::min(box.min.x, b.min.x), box.min.y = std::min(box.min.y, b.min.y);
            box.min.z = std::min(box.min.z, b.min.z), box.max.x = std::max(box.max.x, b.max.x);
            box.max.y = std::max(box.max.y, b.max.y), box.max.z = std::max(box.max.z, b.max.z);
        }
        const collNodeRef& n = s.groups[g];
        collNodeBlock* const page = n.block;
        const uint16_t slot = collHandleSlot(n.handle);
        page->stateFlags[slot][0] = category;
        page->stateFlags[slot][1] = ignore;
        *collNodeGetBox(n) = box;
        const float hx = (box.max.x - box.min.x) * 0.5f, hy = (box.max.y - box.min.y) * 0.5f;
        const float hz = (box.max.z - box.min.z) * 0.5f;
        const Vector3 c = {box.min.x + hx, box.min.y + hy, box.min.z + hz, 1.0f};
        page->displacement[slot] = {0, 0, 0, 0};
        page->startPosition[slot] = c;
        page->endPosition[slot] = c;
        page->radius[slot] = std::max(hx, std::max(hy, hz)) * kCollCubeDiagonal;
    }
}

// The baseline: the same moves on a flat array, and the 50 group boxes computed from it.
void FlatPass(std::vector<CollAABox>& leaves, std::vector<CollAABox>& groups, int pass)
{
    const float d = (pass & 1) ? 0.01f : -0.01f;
    for (CollAABox& b : leaves) {
        b.min.x += d;
        b.max.x += d;
    }
    for (CollAABox& g : groups) {
        g.min = {1e30f, 1e30f, 1e30f, 1.0f};
        g.max = {-1e30f, -1e30f, -1e30f, 1.0f};
    }
    for (size_t i = 0; i < leaves.size(); ++i) {
        CollAABox& g = groups[i % kGroups];
        const CollAABox& b = leaves[i];
        g.min.x = b.min.x < g.min.x ? b.min.x : g.min.x;
        g.min.y = b.min.y < g.min.y ? b.min.y : g.min.y;
        g.min.z = b.min.z < g.min.z ? b.min.z : g.min.z;
        g.max.x = b.max.x > g.max.x ? b.max.x : g.max.x;
        g.max.y = b.max.y > g.max.y ? b.max.y : g.max.y;
        g.max.z = b.max.z > g.max.z ? b.max.z : g.max.z;
    }
}

void SleepLeaves(Scene& s, bool wholeGroups)
{
    for (size_t i = 0; i < s.leaves.size(); ++i) {
        // Whole groups: 45 of the 50 groups asleep, as resting islands; scattered: 9 of every 10.
        const bool sleeps = wholeGroups ? (i % kGroups) >= kGroups / 10 : (i % 10) != 0;
        if (sleeps)
            collNodeSetFlags(s.leaves[i], 0x10, 0x10, 0x10, 0x10, 1, 0);
    }
}

double TimeInserts(int refit)
{
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        Scene s;
        if (!Build(s, kInserts))
            return -1.0;
        const auto start = std::chrono::steady_clock::now();
        if (!refit)
            collDeferRefits();
        InsertAll(s, 1);
        if (!refit)
            collFlushRefits();
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = t < best ? t : best;
        Tear(s);
    }
    return best;
}

const char* Verdict(bool met)
{
    return met ? "met" : "MISSED";
}

// ---- The pair search in the stress layout ----

constexpr double kSearchTarget = 10.0;
constexpr int kSettleFrames = 30;
constexpr int kSearchFrames = 60;
constexpr float kStressFrame = 1.0f / 60.0f;
constexpr float kBodyReach = 0.7f;  // the larger shape's bounding radius

__attribute__((noinline)) int CountPair(CollTree*, const collNodeRef&, const collNodeRef&, void* user)
{
    ++*static_cast<long*>(user);
    return 0;
}

using NodePairs = std::vector<std::pair<collNodeRef, collNodeRef>>;

int KeepPair(CollTree*, const collNodeRef& a, const collNodeRef& b, void* user)
{
    static_cast<NodePairs*>(user)->emplace_back(a, b);
    return 0;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Every node's kind, words, sphere and box read ring by ring, descending into groups: what any
// search of the tree must read at least once a pass.
__attribute__((noinline)) float ReadEveryMember(const collNodeRef& head)
{
    using namespace coll_tree_detail;
    float sum = 0.0f;
    for (collNodeRef n = Next(head); !Same(n, head); n = Next(n)) {
        const uint32_t kind = Kind(n);
        const uint32_t* words = Words(n);
        const Vector3& end = SweepEnd(n);
        sum += end.x + end.y + end.z + Radius(n) + float((kind ^ words[0] ^ words[1]) & 1u);
        if (const CollAABox* box = BoxOf(n))
            sum += box->min.x + box->min.y + box->min.z + box->max.x + box->max.y + box->max.z;
        const collNodeRef& children = ChildRing(n);
        if (!IsNull(children))
            sum += ReadEveryMember(children);
    }
    return sum;
}

bool StressPairSearch(bool grouped)
{
    bench_physics::Scene s;
    if (!bench_physics::BuildStress(s, grouped)) {
        bench_physics::Release(s);
        return false;
    }
    auto* tree = static_cast<CollTree*>(s.world.collisionTree);
    for (int i = 0; i < kSettleFrames; ++i)
        simWorldUpdate(&s.world, kStressFrame, kSimUpdateKeepFlags, 0);
    // Each frame moves the bodies (its own searches bring the kept order along too); the pass
    // timed after it is the detection's first search of the next frame.
    // A box test of all pairs of the same bodies is timed beside each search, so that a slow
    // spell of the machine falls on both; they are set against each other median to median.
    std::vector<double> moved, still, floor, visits, reads, boxTests;
    std::vector<Vector3> lo, hi;
    long brute = 0;
    volatile float readSink = 0.0f;
    long searched = 0;
    for (int i = 0; i < kSearchFrames; ++i) {
        simWorldUpdate(&s.world, kStressFrame, kSimUpdateKeepFlags, 0);
        collTreeRefitAwake(tree);
        searched = 0;
        auto start = std::chrono::steady_clock::now();
        // As detection searches: the visit changes no node.
        collTreeForEachPair(tree, CountPair, &searched, kCollSearchVisitsKeepNodes);
        moved.push_back(Seconds(start));
        // Nothing moved since: what a repeated search costs.
        long again = 0;
        start = std::chrono::steady_clock::now();
        collTreeForEachPair(tree, CountPair, &again, kCollSearchVisitsKeepNodes);
        still.push_back(Seconds(start));
        // The floor: the same pairs handed to the visit from a list, then through their tests.
        NodePairs found;
        found.reserve(size_t(searched));
        collTreeForEachPair(tree, KeepPair, &found);
        long emitted = 0;
        start = std::chrono::steady_clock::now();
        for (const auto& pair : found)
            CountPair(tree, pair.first, pair.second, &emitted);
        floor.push_back(Seconds(start));
        long tested = 0;
        start = std::chrono::steady_clock::now();
        for (const auto& pair : found)
            collPairTest(tree, pair.first, pair.second, coll_tree_detail::Kind(pair.first),
                         coll_tree_detail::Kind(pair.second), CountPair, &tested);
        visits.push_back(Seconds(start));
        start = std::chrono::steady_clock::now();
        readSink = readSink + ReadEveryMember(tree->rings.root);
        reads.push_back(Seconds(start));
        lo.clear();
        hi.clear();
        for (const SimActor* body : s.bodies) {
            const Vector3& at = body->position;
            lo.push_back(bench_physics::P(at.x - kBodyReach, at.y - kBodyReach, at.z - kBodyReach));
            hi.push_back(bench_physics::P(at.x + kBodyReach, at.y + kBodyReach, at.z + kBodyReach));
        }
        start = std::chrono::steady_clock::now();
        brute = bench_physics::BruteForcePairs(lo, hi);
        boxTests.push_back(Seconds(start));
    }
    const double all = Median(boxTests);
    const double search = Median(moved);
    const double speedup = all / search;
    const char* filing = grouped ? "piles in groups" : "all at the top level";
    std::printf("pair search at %zu bodies, %s, after each frame's moves: %.1f us (%ld pairs visited); box test "
                "of all pairs %.1f us (median of as many, each beside a search; %ld overlapping): %.2f x faster "
                "(target at least %.0f x): %s\n",
                s.bodies.size(), filing, search * 1e6, searched, all * 1e6, brute, speedup, kSearchTarget,
                Verdict(speedup >= kSearchTarget));
    std::printf("  repeated with nothing moved: %.1f us; only handing the found pairs to the visit: %.2f us "
                "(%.1f x faster than the box test); those pairs through their bounds tests and the visit: %.1f us "
                "(%.1f x)\n",
                Median(still) * 1e6, Median(floor) * 1e6, all / Median(floor), Median(visits) * 1e6,
                all / Median(visits));
    // Reading every member once, and the pairs found through the tree's own bounds test and the
    // visit: a search through these calls costs at least this much.
    const double least = Median(reads) + Median(visits);
    std::printf("  reading every member's bounds ring by ring: %.1f us; with the found pairs through the tree's "
                "bounds test and the visit: %.1f us (%.1f x faster than the box test; the target leaves %.1f us)\n",
                Median(reads) * 1e6, least * 1e6, all / least, all / kSearchTarget * 1e6);
    bench_physics::Release(s);
    return true;
}

// The all-awake pass alone, for a profiler; false when the scene cannot be built.
bool RefitPassesOnly(int passes)
{
    Scene s;
    if (!Build(s, kLeaves))
        return false;
    InsertAll(s, 1);
    {
        const ProfileWindow window;
        for (int pass = 0; pass < passes; ++pass)
            TreePass(s, pass);
    }
    Tear(s);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    test_support::EnsureMemorySystem();
    collCreateNodePools(kCollNodeDefaultPages, kCollNodeDefaultEntries, 0, 1, nullptr);
    if (argc > 1 && std::string(argv[1]) == "refit") {
        const bool built = RefitPassesOnly(argc > 2 ? std::max(1, std::atoi(argv[2])) : 20000);
        collDestroyNodePools();
        return built ? 0 : 1;
    }

    std::vector<CollAABox> flatLeaves(kLeaves), flatGroups(kGroups);
    for (int i = 0; i < kLeaves; ++i)
        flatLeaves[size_t(i)] = BoxAt(float((i % kGroups) * 10 + i % 7), float(i % 13), float(i % 5));
    int flatPass = 0;
    const double flat = BestSecondsPerRun(kRounds, kPasses, [&] { FlatPass(flatLeaves, flatGroups, flatPass++); });

    Scene s;
    if (!Build(s, kLeaves)) {
        std::printf("bench_collision_tree: the scene could not be built\n");
        return 1;
    }
    InsertAll(s, 1);
    int pass = 0;
    const double awake = BestSecondsPerRun(kRounds, kPasses, [&] { TreePass(s, pass++); });
    const double refitOnly = BestSecondsPerRun(kRounds, kPasses, [&] { collTreeRefitAwake(s.tree); });
    const double placeOnly = BestSecondsPerRun(kRounds, kPasses, [&] { PlacePass(s, pass++); });
    // Last: the floor overwrites the groups' summaries, which the tree is built again for.
    const double floor = BestSecondsPerRun(kRounds, kPasses, [&] { FloorPass(s, pass++); });
    Tear(s);
    if (!Build(s, kLeaves)) {
        std::printf("bench_collision_tree: the scene could not be built\n");
        return 1;
    }
    InsertAll(s, 1);
    SleepLeaves(s, true);
    const double grouped = BestSecondsPerRun(kRounds, kPasses, [&] { TreePass(s, pass++); });
    Tear(s);
    if (!Build(s, kLeaves)) {
        std::printf("bench_collision_tree: the scene could not be built\n");
        return 1;
    }
    InsertAll(s, 1);
    SleepLeaves(s, false);
    const double scattered = BestSecondsPerRun(kRounds, kPasses, [&] { TreePass(s, pass++); });
    Tear(s);

    const double withRefits = TimeInserts(1);
    const double deferred = TimeInserts(0);
    if (withRefits < 0 || deferred < 0) {
        std::printf("bench_collision_tree: the insert scenes could not be built\n");
        return 1;
    }

    std::printf("flat baseline (%d leaves, %d group boxes): %.2f us a pass\n", kLeaves, kGroups, flat * 1e6);
    std::printf("tree refit, all awake: %.2f us a pass = %.2f x baseline (target at most %.1f): %s\n", awake * 1e6,
                awake / flat, kRefitTarget, Verdict(awake / flat <= kRefitTarget));
    std::printf("  of which the awake refit alone (no moves): %.2f us = %.2f x baseline\n", refitOnly * 1e6,
                refitOnly / flat);
    std::printf("  of which the placements alone (no refit): %.2f us = %.2f x baseline\n", placeOnly * 1e6,
                placeOnly / flat);
    std::printf("  the floor, the same stores to the node pages without the tree: %.2f us = %.2f x baseline; the "
                "pass is %.2f x its floor\n",
                floor * 1e6, floor / flat, awake / floor);
    std::printf("tree refit, 90%% asleep in whole groups: %.2f us = %.3f x all awake (target at most %.1f): %s\n",
                grouped * 1e6, grouped / awake, kSleepTarget, Verdict(grouped / awake <= kSleepTarget));
    std::printf("tree refit, 90%% asleep scattered over every group: %.2f us = %.3f x all awake (for reference)\n",
                scattered * 1e6, scattered / awake);
    std::printf("%d inserts with refits: %.2f ms; deferred with one flush: %.2f ms = %.3f x (target at most %.1f): %s\n",
                kInserts, withRefits * 1e3, deferred * 1e3, deferred / withRefits, kDeferTarget,
                Verdict(deferred / withRefits <= kDeferTarget));

    int status = 0;
    for (const bool grouped : {true, false})
        if (!StressPairSearch(grouped)) {
            std::printf("bench_collision_tree: the stress scene could not be built\n");
            status = 1;
        }
    collDestroyNodePools();
    return status;
}
