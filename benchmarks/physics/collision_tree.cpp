// The collision tree's refit against recomputing group boxes from a flat array, the refit with
// most leaves asleep, and inserts under deferral against inserts with refits.
//   1,000 leaves under 50 groups; each pass moves every awake leaf and refits the awake tree.
//   Targets: refit at most 2.0 x the flat baseline; with 90 % asleep at most 0.2 x the
//   all-awake refit; 10,000 deferred inserts and one flush at most 0.5 x the refitting inserts.

#include "../engine/best_time.h"
#include "engine/collision/collision_node.h"
#include "engine/physics/collision/collision_refit.h"
#include "engine/physics/collision/collision_tree.h"
#include "support/memory_system.h"

#include <chrono>
#include <cstdio>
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
constexpr uint32_t kGroupKind = 0x440;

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

// One pass: every awake leaf moves a little (box, centre and motion), then the awake refit.
void TreePass(Scene& s, int pass)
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
    collTreeRefitAwake(s.tree);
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

} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    collCreateNodePools(kCollNodeDefaultPages, kCollNodeDefaultEntries, 0, 1, nullptr);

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
    std::printf("tree refit, 90%% asleep in whole groups: %.2f us = %.3f x all awake (target at most %.1f): %s\n",
                grouped * 1e6, grouped / awake, kSleepTarget, Verdict(grouped / awake <= kSleepTarget));
    std::printf("tree refit, 90%% asleep scattered over every group: %.2f us = %.3f x all awake (for reference)\n",
                scattered * 1e6, scattered / awake);
    std::printf("%d inserts with refits: %.2f ms; deferred with one flush: %.2f ms = %.3f x (target at most %.1f): %s\n",
                kInserts, withRefits * 1e3, deferred * 1e3, deferred / withRefits, kDeferTarget,
                Verdict(deferred / withRefits <= kDeferTarget));
    collDestroyNodePools();
    return 0;
}
