// The collision front door and its composites against their brute-force baselines, measured
// in the same run with the same flags:
//   - CollidePair against calling the same pair test directly (target: at most 1.15 times the
//     direct time);
//   - a 2,000-triangle list with per-triangle boxes against a sphere touching at most 4 of
//     its triangles, against testing the list triangle by triangle (target: at least 20 times
//     faster);
//   - 500 clips of 20-vertex polygons by 15-plane cells as a share of a 2 ms frame budget,
//     against a plain clip that walks every plane in full (target: at most 5 %);
//   - player-sized query boxes walked over a generated 20,000-triangle arena in its grid and
//     its tree form, against the per-triangle step run on every triangle (target: at least 50
//     times faster);
//   - 100 consecutive small moves through the tree with the node cache refined when the box
//     leaves the cache box, against walking from node 1 each time (target: at least 2 times
//     faster);
//   - the AI's planar checks, collSweepQuery and collSweepCircleCircle, for three players at
//     100 checks each, as a share of a 2 ms frame budget (target: at most 2 %);
//   - segment casts through a 5,000-triangle list with per-triangle boxes, against the same
//     casts testing every triangle (target: at least 20 times faster);
//   - the rate of every swept point and segment cell;
//   - four players' 8 segment casts and 20 point or segment pair tests each, as a share of a
//     2 ms frame budget (target: at most 5 %);
//   - player-radius spheres swept against the 20,000-triangle arena in its tree form with the
//     node cache, against collTestSphereTriangle on every triangle (target: at least 50 times
//     faster);
//   - the players' and the AI's sphere-oriented-box yes/no test, per second;
//   - four players at 4 swept sub-steps each against the arena plus 20 yes/no box tests each,
//     as a share of a 2 ms frame budget (target: at most 10 %);
//   - rope and sight casts against the 20,000-triangle arena (segments and moving points through
//     the mesh cells), against testing every triangle (target: at least 50 times faster);
//   - box and capsule mesh tests over the arena against their triangle cells on every triangle
//     (target: at least 20 times faster);
//   - the rate of every separating-axis cell of the box and capsule rows;
//   - 40 body pairs and 32 rope casts as a share of a 2 ms frame budget (target: at most 10 %);
//   - the worst case of the triangle-box march: a triangle crossing a thin box in 100 steps
//     that all miss, as a share of a 2 ms frame budget per call (target: at most 2 %);
//   - the rate of every separating-axis cell of the cylinder and cone rows, on touching pairs;
//   - player-sized cylinders and turned cones standing in the 20,000-triangle arena in its
//     grid and tree forms, against the kind's triangle test on every triangle (target: at
//     least 20 times faster).
// The walk and dispatch cases above the sphere ones measure the walks apart from the sphere
// test: they run the benchmark's own closest-point sphere-triangle test, placed in the table
// through its seam; the sphere cases run the program's table.

#include "engine/collision/box_capsule_tests.h"
#include "engine/collision/cylinder_cells.h"
#include "engine/collision/mesh.h"
#include "engine/collision/mesh_resource.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/planar.h"
#include "engine/collision/point_segment_mesh.h"
#include "engine/collision/point_segment_tests.h"
#include "engine/collision/polygon_clip.h"
#include "engine/collision/shape_mass.h"
#include "engine/collision/sphere_tests.h"
#include "engine/collision/triangle_tests.h"
#include "maths/box.h"
#include "maths/quaternion.h"
#include "maths/vector.h"

#include "benchmarks/engine/profile_window.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/collision_mesh_writer.h"
#include "support/memory_system.h"

namespace {

volatile int32_t gSink;

// The case and its baseline are timed in alternating rounds and each keeps its fastest, so
// that other work on the machine weighs on neither.
constexpr int kRounds = 7;

template <typename Body>
double NsPerCall(int calls, Body& body)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        body();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / double(calls);
}

template <typename Case, typename Baseline>
void Compare(int calls, Case measured, Baseline baseline, double* measuredNs, double* baselineNs)
{
    measured();
    baseline();  // warm the caches
    *measuredNs = *baselineNs = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        *measuredNs = std::min(*measuredNs, NsPerCall(calls, measured));
        *baselineNs = std::min(*baselineNs, NsPerCall(calls, baseline));
    }
}

Vector3 AddScaled(const Vector3& a, const Vector3& d, float t)
{
    return {a.x + d.x * t, a.y + d.y * t, a.z + d.z * t, 1.0f};
}

// The closest point of a triangle to p (by the triangle's Voronoi regions).
Vector3 ClosestOnTriangle(const Vector3& p, const CollTriangle& t)
{
    const Vector3& a = t.vertex[0];
    const Vector3& b = t.vertex[1];
    const Vector3& c = t.vertex[2];
    const Vector3 ab = bVectorSub(b, a, 0.0f), ac = bVectorSub(c, a, 0.0f), ap = bVectorSub(p, a, 0.0f);
    const float d1 = bVector3Dot(ab, ap), d2 = bVector3Dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f)
        return a;
    const Vector3 bp = bVectorSub(p, b, 0.0f);
    const float d3 = bVector3Dot(ab, bp), d4 = bVector3Dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3)
        return b;
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
        return AddScaled(a, ab, d1 / (d1 - d3));
    const Vector3 cp = bVectorSub(p, c, 0.0f);
    const float d5 = bVector3Dot(ab, cp), d6 = bVector3Dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6)
        return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
        return AddScaled(a, ac, d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f)
        return AddScaled(b, bVectorSub(c, b, 0.0f), (d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const float denom = 1.0f / (va + vb + vc);
    const Vector3 onAb = AddScaled(a, ab, vb * denom);
    return AddScaled(onAb, ac, vc * denom);
}

int32_t SphereTriangle(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags, CollContact* contacts,
                       int32_t maximum, CollMeshNodeCache*)
{
    const auto& sphere = *static_cast<const CollSphere*>(shapeA);
    const auto& triangle = *static_cast<const CollTriangle*>(shapeB);
    const Vector3 q = ClosestOnTriangle(sphere.centre, triangle);
    const Vector3 d = bVectorSub(sphere.centre, q, 0.0f);
    const float distanceSquared = bVector3Dot(d, d);
    if (maximum < 1 || distanceSquared > sphere.radius * sphere.radius)
        return 0;
    const float distance = std::sqrt(distanceSquared);
    CollContact& c = contacts[0];
    if (flags & kCollPairPoint)
        c.point = q;
    if (flags & kCollPairNormal)
        c.normal = distance > 0.0f ? Vector3{d.x / distance, d.y / distance, d.z / distance, 1.0f} : triangle.normal;
    if (flags & kCollPairDepth)
        c.depth = sphere.radius - distance;
    if (flags & kCollPairFraction)
        c.fraction = 0.0f;
    return 1;
}

void SphereBounds(const void* data, AABox* box, const Vector3* displacement)
{
    const auto& s = *static_cast<const CollSphere*>(data);
    *box = {{s.centre.x - s.radius, s.centre.y - s.radius, s.centre.z - s.radius, 1.0f},
            {s.centre.x + s.radius, s.centre.y + s.radius, s.centre.z + s.radius, 1.0f}};
    collBoxSweep(box, displacement);
}

constexpr uint32_t kFlags = kCollPairPoint | kCollPairNormal | kCollPairDepth | kCollPairFraction;

void PairCase(const CollSphere& sphere, const CollTriangle& triangle)
{
    CollPairTest volatile direct = SphereTriangle;
    // The physics pass reads the kinds from its bodies: the benchmark does not let the
    // compiler know them either.
    volatile int32_t sphereKind = kCollKindSphere, triangleKind = kCollKindTriangle;
    CollContact contacts[4];
    constexpr int kCalls = 300000;
    double table, plain;
    Compare(
        kCalls,
        [&] {
            gSink = CollidePair(sphereKind, &sphere, triangleKind, &triangle, nullptr, kFlags, contacts, 4, nullptr);
        },
        [&] { gSink = direct(&sphere, &triangle, nullptr, kFlags, contacts, 4, nullptr); }, &table, &plain);
    std::printf("CollidePair sphere/triangle   %8.1f M pairs/s   direct %8.1f M pairs/s   time ratio %5.2f "
                "(target <= 1.15)\n",
                1e3 / table, 1e3 / plain, table / plain);
}

void ListCase(const CollSphere& sphere)
{
    // A 40 x 50 grid of right triangles, one unit apart, with their boxes.
    constexpr int kColumns = 40, kRows = 50;
    std::vector<CollTriangle> triangles;
    std::vector<AABox> boxes;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            const float x = float(c), z = float(r);
            triangles.push_back({{{x, 0, z, 1}, {x, 0, z + 0.9f, 1}, {x + 0.9f, 0, z, 1}}, {0, 1, 0, 0}});
            boxes.push_back({{x, 0, z, 1}, {x + 0.9f, 0, z + 0.9f, 1}});
        }
    CollTriList list = {int32_t(triangles.size()), 0.0f, 0, {0, 0, 0, 1}, triangles.data(), boxes.data()};
    collTriListBounds(&list);
    CollContact contacts[8];
    constexpr int kCalls = 2000;
    int32_t culledCount = 0, bruteCount = 0;
    double culled, brute;
    Compare(
        kCalls,
        [&] {
            culledCount = CollidePair(kCollKindSphere, &sphere, kCollKindTriList, &list, nullptr, kFlags, contacts, 8,
                                      nullptr);
        },
        [&] {
            int32_t n = 0;
            for (const CollTriangle& t : triangles)
                if (n < 8)
                    n += SphereTriangle(&sphere, &t, nullptr, kFlags, contacts + n, 8 - n, nullptr);
            bruteCount = n;
        },
        &culled, &brute);
    std::printf("2000-triangle list, boxes     %8.1f k lists/s   by triangle %6.1f k lists/s   speed-up %6.1f "
                "(target >= 20; %d and %d contacts)\n",
                1e6 / culled, 1e6 / brute, brute / culled, int(culledCount), int(bruteCount));
}

// The plain clip: every plane walked in full, distances taken twice, the result copied back.
int PlainClip(Vector4* polygon, int count, const Vector4* planes, int planeCount)
{
    Vector4 next[64];
    for (int p = 0; p < planeCount && count > 0; ++p) {
        const Vector4& plane = planes[p];
        int n = 0;
        for (int i = 0; i < count; ++i) {
            const Vector4& a = polygon[i];
            const Vector4& b = polygon[(i + 1) % count];
            const float sa = plane.x * a.x + plane.y * a.y + plane.z * a.z - plane.w;
            const float sb = plane.x * b.x + plane.y * b.y + plane.z * b.z - plane.w;
            if ((sa >= 0.0f) != (sb >= 0.0f)) {
                const float t = sa / (sa - sb);
                next[n++] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 1.0f};
            }
            if (sb >= 0.0f)
                next[n++] = b;
        }
        for (int i = 0; i < n; ++i)
            polygon[i] = next[i];
        count = n;
    }
    return count;
}

// 500 polygons of 20 vertices, each against a cell of 15 planes: the planes are tangent to a
// circle of radius `inradius` about the origin, and polygon k has radius `size` about
// centres[k].
struct ClipScene {
    static constexpr int kClips = 500, kVertices = 20, kPlanes = 15;
    std::vector<std::vector<Vector4>> polygons;
    std::vector<Vector4> cell;

    ClipScene(float inradius, float size, const std::vector<Vector3>& centres)
    {
        for (int p = 0; p < kPlanes; ++p) {
            const float a = 2.0f * kPi * (float(p) + 0.3f) / float(kPlanes);
            cell.push_back({-std::cos(a), -std::sin(a), 0.0f, -inradius});
        }
        for (const Vector3& c : centres) {
            polygons.emplace_back();
            for (int i = 0; i < kVertices; ++i) {
                const float a = 2.0f * kPi * float(i) / float(kVertices);
                polygons.back().push_back({c.x + size * std::cos(a), c.y + size * std::sin(a), 0.0f, 1.0f});
            }
        }
    }
};

void ClipCase(const char* name, const ClipScene& scene)
{
    constexpr double kBudgetNs = 2e6;
    Vector4 out[kCollClipOwnBuffer], scratch[kCollClipOwnBuffer];
    int32_t total = 0;
    int plainTotal = 0;
    double clip, plain;
    Compare(
        5,
        [&] {
            total = 0;
            for (const std::vector<Vector4>& polygon : scene.polygons)
                total += collClipPolygonCell(polygon.data(), out, scratch, ClipScene::kVertices, kCollClipOwnBuffer,
                                             scene.cell.data(), ClipScene::kPlanes, nullptr, kCollClipIntersect);
        },
        [&] {
            plainTotal = 0;
            Vector4 polygon[64];
            for (const std::vector<Vector4>& source : scene.polygons) {
                std::copy(source.begin(), source.end(), polygon);
                plainTotal += PlainClip(polygon, ClipScene::kVertices, scene.cell.data(), ClipScene::kPlanes);
            }
        },
        &clip, &plain);
    std::printf("500 clips, %-28s %5.2f %% of 2 ms   plain clip %5.2f %%   (%d and %d vertices)\n", name,
                100.0 * clip / kBudgetNs, 100.0 * plain / kBudgetNs, int(total), plainTotal);
}

// Polygons of radius 0.3 scattered over a disc of radius 1.5 about a cell of inradius 1: some
// inside, some cut by a plane or two, some outside.
ClipScene MixedClipScene()
{
    std::vector<Vector3> scattered;
    for (int k = 0; k < ClipScene::kClips; ++k) {
        const float a = 2.3999632f * float(k);  // the golden angle spreads them evenly
        const float r = 1.5f * std::sqrt((float(k) + 0.5f) / float(ClipScene::kClips));
        scattered.push_back({r * std::cos(a), r * std::sin(a), 0.0f, 1.0f});
    }
    return ClipScene(1.0f, 0.3f, scattered);
}

// The mixed clips alone, `frames` times over, inside one profile window.
void MixedClipsOnly(int frames)
{
    const ClipScene scene = MixedClipScene();
    Vector4 out[kCollClipOwnBuffer], scratch[kCollClipOwnBuffer];
    int32_t total = 0;
    const ProfileWindow window;
    for (int frame = 0; frame < frames; ++frame)
        for (const std::vector<Vector4>& polygon : scene.polygons)
            total += collClipPolygonCell(polygon.data(), out, scratch, ClipScene::kVertices, kCollClipOwnBuffer,
                                         scene.cell.data(), ClipScene::kPlanes, nullptr, kCollClipIntersect);
    gSink = total;
}

void ClipCases()
{
    ClipCase("mixed placement (target 5 %)", MixedClipScene());
    // The worst case: every plane of the cell cuts every polygon.
    const std::vector<Vector3> centred(ClipScene::kClips, Vector3{0.0f, 0.0f, 0.0f, 1.0f});
    ClipCase("every plane cutting", ClipScene(0.8f, 1.0f, centred));
}

// Players of radius 20 at points of the arena floor, queried as spheres.
std::vector<CollSphere> Players(int count)
{
    std::vector<CollSphere> players;
    uint32_t state = 12345;
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        const float x = 100.0f + float(state % 3800u);
        state = state * 1664525u + 1013904223u;
        const float z = 100.0f + float(state % 3800u);
        players.push_back({{x, 0.0f, z, 1.0f}, 20.0f});
    }
    return players;
}

CollMeshQuery PlayerQuery(const CollSphere& player, CollContact* contacts)
{
    CollMeshQuery q{};
    q.flags = kFlags;
    q.contacts = contacts;
    q.maximum = 8;
    q.shape = &player;
    const Vector3& c = player.centre;
    const float r = player.radius;
    q.boxMin = {c.x - r, c.y - r, c.z - r, 1.0f};
    q.boxMax = {c.x + r, c.y + r, c.z + r, 1.0f};
    return q;
}

void CacheCase(const CollMesh* mesh, const std::vector<CollSphere>& players)
{
    // 100 steps of 1.5 units along a diagonal from each of 8 players; the cached walk refines
    // its cache only when the box has left the cache box.
    CollContact contacts[8];
    double cached, restarted;
    int32_t cachedCount = 0, restartedCount = 0;
    Compare(
        2,
        [&] {
            cachedCount = 0;
            for (int i = 0; i < 8; ++i) {
                CollMeshNodeCache cache{};
                CollSphere p = players[size_t(i)];
                for (int step = 0; step < 100; ++step) {
                    p.centre.x += 1.5f;
                    p.centre.z += 1.5f;
                    CollMeshQuery q = PlayerQuery(p, contacts);
                    // As the physics pass does: refined again once the box leaves the cache box.
                    if (cache.count == 0 || !bAABoxContains(AABox{q.boxMin, q.boxMax}, AABox{cache.boxMin, cache.boxMax}))
                        collMeshBuildNodeCache(mesh, AABox{q.boxMin, q.boxMax}, &cache, 0);
                    q.nodeCache = &cache;
                    collMeshWalkTree(mesh, nullptr, SphereTriangle, &q);
                    cachedCount += q.count;
                }
            }
        },
        [&] {
            restartedCount = 0;
            for (int i = 0; i < 8; ++i) {
                CollSphere p = players[size_t(i)];
                for (int step = 0; step < 100; ++step) {
                    p.centre.x += 1.5f;
                    p.centre.z += 1.5f;
                    CollMeshQuery q = PlayerQuery(p, contacts);
                    collMeshWalkTree(mesh, nullptr, SphereTriangle, &q);
                    restartedCount += q.count;
                }
            }
        },
        &cached, &restarted);
    std::printf("100 small moves, node cache   %8.1f us per 100   from node 1 %8.1f us per 100   speed-up %5.2f "
                "(target >= 2; %d and %d contacts)\n",
                cached / 8e3, restarted / 8e3, restarted / cached, int(cachedCount), int(restartedCount));
}

void MeshCases()
{
    test_support::CollisionMeshDesc desc = test_support::MakeArena(100, 4000.0f, 7);  // 20,000 triangles
    desc.cellCount[0] = desc.cellCount[2] = 64;
    desc.cellSize[0] = desc.cellSize[2] = 4000.0f / 64.0f;
    const std::vector<CollSphere> players = Players(64);
    for (uint16_t form : {kCollMeshGrid, kCollMeshTree}) {
        desc.form = form;
        const test_support::MeshBytes bytes(test_support::WriteCollisionMesh(desc));
        CollMesh* mesh = collMeshRead(bytes.data(), bytes.size(), 0, nullptr);
        if (!mesh) {
            std::printf("arena mesh refused\n");
            return;
        }
        CollContact contacts[8];
        int32_t walked = 0, everyCount = 0;
        double walk, every;
        Compare(
            4,
            [&] {
                walked = 0;
                for (const CollSphere& p : players) {
                    CollMeshQuery q = PlayerQuery(p, contacts);
                    if (form == kCollMeshGrid)
                        collMeshWalkGrid(mesh, SphereTriangle, &q);
                    else
                        collMeshWalkTree(mesh, nullptr, SphereTriangle, &q);
                    walked += q.count;
                }
            },
            [&] {
                everyCount = 0;
                for (const CollSphere& p : players) {
                    CollMeshQuery q = PlayerQuery(p, contacts);
                    for (uint32_t t = 0; t < mesh->triangleCount; ++t)
                        collMeshTestTriangle(mesh, t, SphereTriangle, &q);
                    everyCount += q.count;
                }
            },
            &walk, &every);
        std::printf("20000-triangle arena, %-5s   %8.1f k queries/s   every triangle %6.2f k queries/s   speed-up "
                    "%6.1f (target >= 50; %d and %d contacts)\n",
                    form == kCollMeshGrid ? "grid" : "tree", 64e6 / walk, 64e6 / every, every / walk, int(walked),
                    int(everyCount));
        if (form == kCollMeshTree)
            CacheCase(mesh, players);
        collMeshRelease(mesh);
    }
}

// Three AI players making 100 path checks each: a path segment against a circle of radius 80
// around another object (static, flag 0x2, two records), and a moving circle against a circle.
void PlanarCase()
{
    constexpr double kBudgetNs = 2e6;
    std::vector<std::array<float, 4>> paths, circles;
    uint32_t state = 777;
    const auto next = [&state](float range) {
        state = state * 1664525u + 1013904223u;
        return float(state % 100000u) / 100000.0f * range;
    };
    for (int i = 0; i < 300; ++i) {
        paths.push_back({next(2000), next(2000), next(2000), next(2000)});
        circles.push_back({next(2000), next(2000), 80.0f, 0.0f});
    }
    CollPlanarContact records[2];
    int32_t found = 0;
    double query, circle;
    Compare(
        20,
        [&] {
            found = 0;
            for (size_t i = 0; i < paths.size(); ++i)
                found += collSweepQuery(paths[i].data(), circles[i].data(), nullptr, 0.0f, nullptr, kCollPlanarPoint,
                                        records, 2);
        },
        [&] {
            for (size_t i = 0; i < paths.size(); ++i) {
                const float mover[4] = {paths[i][0], paths[i][1], 30.0f, 0.0f};
                const float move[2] = {paths[i][2] - paths[i][0], paths[i][3] - paths[i][1]};
                gSink = collSweepCircleCircle(mover, circles[i].data(), move, 0.0f, nullptr, 0x1F, records, 2);
            }
        },
        &query, &circle);
    std::printf("3 AI players x 100 checks      collSweepQuery %5.2f %% of 2 ms   collSweepCircleCircle %5.2f %% "
                "(target <= 2 %%; %d crossings)\n",
                100.0 * query / kBudgetNs, 100.0 * circle / kBudgetNs, int(found));
}

// A floor of 50 x 50 cells, two triangles each, one unit apart, with their boxes.
struct Floor {
    std::vector<CollTriangle> triangles;
    std::vector<AABox> boxes;
    CollTriList list;

    Floor()
    {
        for (int r = 0; r < 50; ++r)
            for (int c = 0; c < 50; ++c) {
                const float x = float(c), z = float(r);
                const Vector3 a = {x, 0, z, 1}, b = {x, 0, z + 1, 1}, d = {x + 1, 0, z, 1}, e = {x + 1, 0, z + 1, 1};
                triangles.push_back({{a, b, d}, {0, 1, 0, 0}});
                triangles.push_back({{d, b, e}, {0, 1, 0, 0}});
            }
        for (const CollTriangle& t : triangles) {
            AABox box = {t.vertex[0], t.vertex[0]};
            for (const Vector3& v : t.vertex) {
                bVectorMinInPlace(&box.min, v);
                bVectorMaxInPlace(&box.max, v);
            }
            boxes.push_back(box);
        }
        list = {int32_t(triangles.size()), 0.0f, 0, {0, 0, 0, 1}, triangles.data(), boxes.data()};
        collTriListBounds(&list);
    }
};

// Ground probes and slanted sight lines, each crossing the floor somewhere inside it.
std::vector<CollSegment> Casts(int count)
{
    uint32_t state = 4242u;
    const auto next = [&state](float range) {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24) * range;
    };
    std::vector<CollSegment> casts;
    for (int i = 0; i < count; ++i) {
        const float x = 3 + next(44), z = 3 + next(44);
        casts.push_back({{x, 1.5f + next(2), z, 1}, {x + next(6) - 3, -0.5f - next(1), z + next(6) - 3, 1}});
    }
    return casts;
}

void CastCase(const Floor& floor)
{
    const std::vector<CollSegment> casts = Casts(64);
    CollContact contacts[4];
    int32_t culledHits = 0, bruteHits = 0;
    double culled, brute;
    Compare(
        20,
        [&] {
            culledHits = 0;
            for (const CollSegment& s : casts)
                culledHits += CollidePair(kCollKindSegment, &s, kCollKindTriList, &floor.list, nullptr,
                                          kCollPairPoint | kCollPairNormal, contacts, 1, nullptr);
        },
        [&] {
            bruteHits = 0;
            for (const CollSegment& s : casts)
                for (const CollTriangle& t : floor.triangles)
                    if (collTestSegmentTriangle(&s, &t, nullptr, kCollPairPoint | kCollPairNormal, contacts, 1,
                                                nullptr)) {
                        ++bruteHits;
                        break;
                    }
        },
        &culled, &brute);
    std::printf("5000-triangle list, 64 casts  %8.1f k casts/s   every triangle %6.1f k casts/s   speed-up %6.1f "
                "(target >= 20; %d and %d hits)\n",
                64e6 / culled, 64e6 / brute, brute / culled, int(culledHits), int(bruteHits));
}

// One swept cell with A crossing B during the step.
struct SweptCell {
    const char* name;
    int32_t row, column;
    const void* a;
    const void* b;
};

void SweptCellRates()
{
    static const CollPoint point = {{-3, 0.2f, 0.1f, 1}};
    static const CollSegment segment = {{-3, 0.2f, -0.6f, 1}, {-3, 0.2f, 0.7f, 1}};
    static const CollPoint other = {{0.1f, 0.2f, 0.1f, 1}};
    static const CollSegment otherSegment = {{0, -1, 0.1f, 1}, {0, 1, 0.1f, 1}};
    static const CollTriangle triangle = {{{0, -1, -1, 1}, {0, -1, 1, 1}, {0, 1, 0, 1}}, {-1, 0, 0, 0}};
    static const CollPlane plane = {{-1, 0, 0}, 0};
    static const AABox box = {{-1, -1, -1, 1}, {1, 1, 1, 1}};
    static const OrientedBox oriented = {{0, 0, 0, 1}, {0, 0.3826834f, 0, 0.9238795f}, {1, 1, 1, 0}};
    static const CollSphere sphere = {{0, 0, 0, 1}, 1};
    static const CollCylinder cylinder = {{0, -1, 0, 1}, 1, 2};
    static const CollCylinderFrame framed = {{0, -1, 0, 1}, {0, 0.3826834f, 0, 0.9238795f}, 1, 2};
    static const CollCapsule capsule = {{0, -0.5f, 0, 1}, 1, 1};
    static const CollCapsuleFrame capsuleFrame = {{0, -0.5f, 0, 1}, {0, 0.3826834f, 0, 0.9238795f}, 1, 1};
    const SweptCell cells[] = {
        {"point/point", 0, 0, &point, &other},          {"point/segment", 0, 1, &point, &otherSegment},
        {"point/triangle", 0, 2, &point, &triangle},    {"point/plane", 0, 3, &point, &plane},
        {"point/cylinder", 0, 6, &point, &cylinder},    {"point/cylinder frame", 0, 7, &point, &framed},
        {"point/box", 0, 8, &point, &box},              {"point/oriented box", 0, 9, &point, &oriented},
        {"point/sphere", 0, 10, &point, &sphere},       {"point/capsule", 0, 11, &point, &capsule},
        {"point/capsule frame", 0, 12, &point, &capsuleFrame},
        {"point/cone", 0, 15, &point, &cylinder},       {"point/cone frame", 0, 16, &point, &framed},
        {"segment/point", 1, 0, &segment, &other},      {"segment/segment", 1, 1, &segment, &otherSegment},
        {"segment/triangle", 1, 2, &segment, &triangle}, {"segment/plane", 1, 3, &segment, &plane},
        {"segment/sphere", 1, 10, &segment, &sphere},
    };
    const Vector3 step = {6, 0, 0, 0};
    CollContact contacts[4];
    for (const SweptCell& cell : cells) {
        int32_t found = 0;
        double ns, unused;
        Compare(
            100000,
            [&] { found = CollidePair(cell.row, cell.a, cell.column, cell.b, &step, kFlags, contacts, 2, nullptr); },
            [] {}, &ns, &unused);
        std::printf("swept %-22s %8.2f M tests/s (%d contacts)\n", cell.name, 1e3 / ns, int(found));
    }
}

// Four players, each with 8 segment casts through the floor and 20 point or segment pair tests
// (swept and static, against the shapes around them).
void PlayerBudgetCase(const Floor& floor)
{
    const std::vector<CollSegment> casts = Casts(32);
    const CollSphere sphere = {{0, 0, 0, 1}, 1};
    const AABox box = {{2, -1, -1, 1}, {4, 1, 1, 1}};
    const CollCapsule capsule = {{-3, -1, 0, 1}, 0.5f, 2};
    const CollPlane plane = {{0, 1, 0}, -1};
    const CollPoint point = {{-5, 0.2f, 0.1f, 1}};
    const CollSegment segment = {{-5, 0, -0.5f, 1}, {-5, 0.5f, 0.5f, 1}};
    const Vector3 step = {9, -0.3f, 0.05f, 0};
    struct Test {
        int32_t row, column;
        const void* a;
        const void* b;
        bool swept;
    } tests[] = {
        {0, 10, &point, &sphere, true},   {0, 8, &point, &box, true},     {0, 11, &point, &capsule, true},
        {0, 3, &point, &plane, true},     {1, 10, &segment, &sphere, true}, {1, 3, &segment, &plane, true},
        {1, 8, &segment, &box, false},    {1, 11, &segment, &capsule, false}, {0, 10, &point, &sphere, false},
        {1, 10, &segment, &sphere, false},
    };
    CollContact contacts[4];
    double ns, unused;
    Compare(
        50,
        [&] {
            for (int player = 0; player < 4; ++player) {
                for (int c = 0; c < 8; ++c)
                    gSink = CollidePair(kCollKindSegment, &casts[size_t(player * 8 + c)], kCollKindTriList,
                                        &floor.list, nullptr, kFlags, contacts, 1, nullptr);
                for (int k = 0; k < 20; ++k) {
                    const Test& t = tests[k % 10];
                    gSink = CollidePair(t.row, t.a, t.column, t.b, t.swept ? &step : nullptr, kFlags, contacts, 2,
                                        nullptr);
                }
            }
        },
        [] {}, &ns, &unused);
    std::printf("4 players x (8 casts + 20 tests) %5.2f %% of 2 ms (target <= 5 %%)\n", 100.0 * ns / 2e6);
}

// Player-radius spheres swept a sub-step over the arena: the tree walk with its node filter and
// a node cache per player, against the sphere test run on every triangle.
struct SweptPlayer {
    CollSphere sphere;
    Vector3 step;
};

std::vector<SweptPlayer> SweptPlayers(int count)
{
    std::vector<SweptPlayer> players;
    for (const CollSphere& p : Players(count)) {
        CollSphere s = p;
        s.centre.y = 25.0f;
        players.push_back({s, {6.0f, -8.0f, 4.0f, 0.0f}});
    }
    return players;
}

int32_t SweptSphereOnMesh(const CollMesh* mesh, const SweptPlayer& p, CollMeshNodeCache* cache, CollContact* contacts)
{
    AABox box;
    collSphereSweptBounds(&p.sphere, &box, &p.step);
    if (cache->count == 0 || !bAABoxContains(box, AABox{cache->boxMin, cache->boxMax})) {
        // Refined around a box a little larger than the step, as the physics pass keeps it.
        const AABox room = {{box.min.x - 30, box.min.y - 30, box.min.z - 30, 1}, {box.max.x + 30, box.max.y + 30, box.max.z + 30, 1}};
        collMeshBuildNodeCache(mesh, room, cache, 0);
    }
    return collTestSphereMesh(&p.sphere, mesh, &p.step, kFlags, contacts, 8, cache);
}

void SphereMeshCases()
{
    test_support::CollisionMeshDesc desc = test_support::MakeArena(100, 4000.0f, 7);  // 20,000 triangles
    desc.form = kCollMeshTree;
    const test_support::MeshBytes bytes(test_support::WriteCollisionMesh(desc));
    CollMesh* mesh = collMeshRead(bytes.data(), bytes.size(), 0, nullptr);
    if (!mesh) {
        std::printf("arena mesh refused\n");
        return;
    }
    const std::vector<SweptPlayer> players = SweptPlayers(16);
    CollContact contacts[8];
    std::vector<CollMeshNodeCache> caches(players.size());
    int32_t walked = 0, everyCount = 0;
    double walk, every;
    Compare(
        2,
        [&] {
            walked = 0;
            for (size_t i = 0; i < players.size(); ++i)
                walked += SweptSphereOnMesh(mesh, players[i], &caches[i], contacts);
        },
        [&] {
            everyCount = 0;
            CollTriangle tri;
            for (const SweptPlayer& p : players)
                for (uint32_t t = 0; t < mesh->triangleCount; ++t) {
                    collMeshTriangleLocal(mesh, t, &tri);
                    everyCount += collTestSphereTriangle(&p.sphere, &tri, &p.step, kFlags, contacts, 1, nullptr);
                }
        },
        &walk, &every);
    std::printf("swept spheres, 20000-triangle arena tree + cache %8.1f k sweeps/s   every triangle %6.2f k sweeps/s   "
                "speed-up %6.1f (target >= 50; %d and %d contacts)\n",
                16e6 / walk, 16e6 / every, every / walk, int(walked), int(everyCount));

    // The players' and the AI's yes/no test against a turned box.
    const OrientedBox box = {{0, 0, 0, 1}, {0.0f, 0.38268343f, 0.0f, 0.92387953f}, {1.0f, 1.5f, 0.8f, 0}};
    std::vector<CollSphere> probes;
    for (int i = 0; i < 20; ++i)
        probes.push_back({{-2.0f + 0.2f * float(i), 0.3f, 1.0f - 0.1f * float(i), 1}, 0.5f});
    double yesNo, unused;
    int32_t touching = 0;
    Compare(
        20000,
        [&] {
            touching = 0;
            for (const CollSphere& s : probes)
                touching += collTestSphereOrientedBox(&s, &box, nullptr, 0, contacts, 1, nullptr);
        },
        [] {}, &yesNo, &unused);
    std::printf("sphere-oriented box yes/no    %8.1f M tests/s (%d of 20 touching)\n", 20e3 / yesNo, int(touching));

    // Four players, 4 sub-steps each against the arena, and 20 yes/no box tests each.
    double frame;
    Compare(
        20,
        [&] {
            for (int player = 0; player < 4; ++player) {
                SweptPlayer p = players[size_t(player)];
                for (int sub = 0; sub < 4; ++sub) {
                    gSink = SweptSphereOnMesh(mesh, p, &caches[size_t(player)], contacts);
                    p.sphere.centre.x += p.step.x;
                    p.sphere.centre.z += p.step.z;
                }
                for (const CollSphere& s : probes)
                    gSink = collTestSphereOrientedBox(&s, &box, nullptr, 0, contacts, 1, nullptr);
            }
        },
        [] {}, &frame, &unused);
    std::printf("4 players x (4 swept sub-steps + 20 box tests) %5.2f %% of 2 ms (target <= 10 %%)\n",
                100.0 * frame / 2e6);
    collMeshRelease(mesh);
}

// The march's worst case: the triangle passes the grown-box check and runs all 100 steps, each
// landing beside the thin box, so every step clips and tests the axes.
void MarchCase()
{
    const AABox box = {{0, 0, 0, 1}, {2, 0.3f, 2, 1}};
    CollTriangle lid = {{{-2, 50.6f, -2, 1}, {-2, 50.6f, 8, 1}, {8, 50.6f, -2, 1}}, {0, 0, 0, 1}};
    collTriangleComputeNormal(&lid);
    const Vector3 d = {0, -100, 0, 0};
    CollContact contacts[4];
    double march, unused;
    Compare(
        2000, [&] { gSink = collTestTriangleAABox(&lid, &box, &d, kCollPairFraction | kCollPairNormal, contacts, 4,
                                                  nullptr); },
        [] {}, &march, &unused);
    std::printf("triangle-box march, 100 steps %8.1f us per call   %5.2f %% of 2 ms (target <= 2 %%; %d contacts)\n",
                march / 1e3, 100.0 * march / 2e6, int(gSink));
}

// Particles find their nearby triangles with box queries: 64 boxes over a 20,000-triangle
// gridded arena, against testing every triangle's box; then 20 moving instances placed a frame.
void BoxQueryCases()
{
    test_support::CollisionMeshDesc desc = test_support::MakeArena(100, 4000.0f, 7);  // 20,000 triangles
    desc.cellCount[0] = 40;
    desc.cellCount[2] = 40;
    desc.cellSize[0] = 100.0f;
    desc.cellSize[2] = 100.0f;
    const test_support::MeshBytes bytes(test_support::WriteCollisionMesh(desc));
    CollMesh* mesh = collMeshRead(bytes.data(), bytes.size(), 0, nullptr);
    if (!mesh) {
        std::printf("arena mesh refused\n");
        return;
    }
    std::vector<AABox> boxes;
    for (int i = 0; i < 64; ++i) {
        const float x = 37.0f + 61.0f * float(i), z = 3950.0f - 59.0f * float(i);
        boxes.push_back({{x - 8, -30, z - 8, 1}, {x + 8, 30, z + 8, 1}});
    }
    std::vector<CollTriangle> found(64);
    std::vector<uint16_t> indices(64);
    int32_t queried = 0, scanned = 0;
    double query, every;
    Compare(
        2,
        [&] {
            queried = 0;
            for (const AABox& box : boxes)
                queried += collMeshBoxQuery(mesh, box, found.data(), 64, indices.data(), nullptr, 0);
        },
        [&] {
            scanned = 0;
            CollTriangle t;
            for (const AABox& box : boxes) {
                int32_t count = 0;
                for (uint32_t i = 0; i < mesh->triangleCount && count < 64; ++i) {
                    collMeshTriangleLocal(mesh, i, &t);
                    AABox tb = {t.vertex[0], t.vertex[0]};
                    for (const Vector3& v : t.vertex) {
                        tb.min = {std::min(tb.min.x, v.x), std::min(tb.min.y, v.y), std::min(tb.min.z, v.z), 1};
                        tb.max = {std::max(tb.max.x, v.x), std::max(tb.max.y, v.y), std::max(tb.max.z, v.z), 1};
                    }
                    // Boxes that only touch overlap, as the query counts them.
                    if (tb.min.x <= box.max.x && box.min.x <= tb.max.x && tb.min.y <= box.max.y &&
                        box.min.y <= tb.max.y && tb.min.z <= box.max.z && box.min.z <= tb.max.z)
                        found[size_t(count++)] = t;
                }
                scanned += count;
            }
        },
        &query, &every);
    std::printf("64 particle box queries, 20000-triangle grid %8.1f k queries/s   every triangle's box %6.2f k "
                "queries/s   speed-up %6.1f (target >= 20; %d and %d triangles)\n",
                64e6 / query, 64e6 / every, every / query, int(queried), int(scanned));

    std::vector<CollMeshInstance> instances(20);
    for (CollMeshInstance& instance : instances)
        std::memcpy(static_cast<void*>(&instance.mesh), mesh, sizeof(CollMesh));
    float phase = 0.0f;
    double place, unused;
    Compare(
        2000,
        [&] {
            phase += 0.01f;
            for (size_t i = 0; i < instances.size(); ++i) {
                const float a = phase + float(i);
                collMeshSetTranslation(&instances[i].mesh, {std::sin(a) * 50.0f, 0.0f, std::cos(a) * 50.0f, 1.0f});
                collMeshSetRotation(&instances[i].mesh, {0.0f, std::sin(a * 0.5f), 0.0f, std::cos(a * 0.5f)});
            }
        },
        [] {}, &place, &unused);
    std::printf("20 moving instances placed    %5.3f %% of 2 ms (target <= 1 %%)\n", 100.0 * place / 2e6);
    collMeshRelease(mesh);
}


// The generated 20,000-triangle arena (100 x 100 quads over 4,000 units) in its tree form, and
// the height of its vertex nearest (x, z).
struct Arena {
    Arena()
    {
        desc = test_support::MakeArena(100, 4000.0f, 7);
        desc.form = kCollMeshTree;
        bytes = test_support::MeshBytes(test_support::WriteCollisionMesh(desc));
        mesh = collMeshRead(bytes.data(), bytes.size(), 0, nullptr);
    }
    ~Arena() { collMeshRelease(mesh); }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    float Height(float x, float z) const
    {
        const int ix = std::clamp(int(x / 40.0f + 0.5f), 0, 100), iz = std::clamp(int(z / 40.0f + 0.5f), 0, 100);
        return desc.vertices[size_t(iz * 101 + ix)].y;
    }
    test_support::CollisionMeshDesc desc;
    test_support::MeshBytes bytes;
    CollMesh* mesh = nullptr;
};

// Rope casts (segments 60 long, falling at a slant through the surface) and sight casts
// (points moving 60 across and down).
struct ArenaCastSet {
    std::vector<CollSegment> segments;
    std::vector<CollPoint> points;
    Vector3 pointMove = {45.0f, -30.0f, 30.0f, 0.0f};
};

ArenaCastSet ArenaCasts(const Arena& arena, int count)
{
    ArenaCastSet casts;
    for (const CollSphere& p : Players(count)) {
        const float h = arena.Height(p.centre.x, p.centre.z);
        casts.segments.push_back(
            {{p.centre.x, h + 30.0f, p.centre.z, 1}, {p.centre.x + 20, h - 30.0f, p.centre.z - 10, 1}});
        casts.points.push_back({{p.centre.x - 20.0f, h + 15.0f, p.centre.z - 15.0f, 1}});
    }
    return casts;
}

void RayCastCase(const Arena& arena)
{
    const ArenaCastSet casts = ArenaCasts(arena, 32);
    CollContact contacts[8];
    int32_t walked = 0, every = 0;
    double walkNs, everyNs;
    const CollPairTest segmentMesh = collPairTable().pair[kCollKindSegment][kCollKindMesh];
    const CollPairTest pointMesh = collPairTable().pair[kCollKindPoint][kCollKindMesh];
    Compare(
        2,
        [&] {
            walked = 0;
            for (const CollSegment& s : casts.segments)
                walked += segmentMesh(&s, arena.mesh, nullptr, kFlags, contacts, 8, nullptr);
            for (const CollPoint& p : casts.points)
                walked += pointMesh(&p, arena.mesh, &casts.pointMove, kFlags, contacts, 8, nullptr);
        },
        [&] {
            every = 0;
            CollTriangle tri;
            for (uint32_t t = 0; t < arena.mesh->triangleCount; ++t) {
                collMeshTriangleLocal(arena.mesh, t, &tri);
                for (const CollSegment& s : casts.segments)
                    every += collTestSegmentTriangle(&s, &tri, nullptr, kFlags, contacts, 1, nullptr);
                for (const CollPoint& p : casts.points)
                    every += collTestPointTriangle(&p, &tri, &casts.pointMove, kFlags, contacts, 1, nullptr);
            }
        },
        &walkNs, &everyNs);
    std::printf("32 segment + 32 point casts, 20000-triangle arena %8.1f k casts/s   every triangle %6.2f k casts/s   "
                "speed-up %6.1f (target >= 50; %d and %d contacts)\n",
                64e6 / walkNs, 64e6 / everyNs, everyNs / walkNs, int(walked), int(every));
}

// A player-sized shape of each kind standing on the arena.
struct BodyShapes {
    std::vector<AABox> boxes;
    std::vector<OrientedBox> turned;
    std::vector<CollCapsule> capsules;
    std::vector<CollCapsuleFrame> framed;
};

BodyShapes ArenaBodies(const Arena& arena, int count)
{
    BodyShapes bodies;
    const Quaternion tilt = {0.0f, 0.38268343f, 0.0f, 0.92387953f};
    const Quaternion lean = {0.25881905f, 0.0f, 0.0f, 0.96592583f};
    for (const CollSphere& p : Players(count)) {
        const float h = arena.Height(p.centre.x, p.centre.z);
        const Vector3 c = {p.centre.x, h + 0.5f, p.centre.z, 1.0f};
        bodies.boxes.push_back({{c.x - 1, c.y - 1, c.z - 1, 1}, {c.x + 1, c.y + 1, c.z + 1, 1}});
        bodies.turned.push_back({c, tilt, {1.0f, 1.0f, 0.6f, 0}});
        bodies.capsules.push_back({{c.x, c.y - 0.8f, c.z, 1}, 0.5f, 1.6f});
        bodies.framed.push_back({{c.x, c.y - 0.8f, c.z, 1}, lean, 0.5f, 1.6f});
    }
    return bodies;
}

template <typename Shape>
void MeshShapeCase(const char* name, int32_t kind, const Arena& arena, const std::vector<Shape>& shapes)
{
    CollContact contacts[8];
    const CollPairTest meshTest = collPairTable().pair[kind][kCollKindMesh];
    const CollPairTest triangleTest = collPairTable().triangleColumn[kind];
    int32_t walked = 0, every = 0;
    double walkNs, everyNs;
    Compare(
        2,
        [&] {
            walked = 0;
            for (const Shape& s : shapes)
                walked += meshTest(&s, arena.mesh, nullptr, kFlags, contacts, 8, nullptr);
        },
        [&] {
            every = 0;
            CollTriangle tri;
            for (uint32_t t = 0; t < arena.mesh->triangleCount; ++t) {
                collMeshTriangleLocal(arena.mesh, t, &tri);
                for (const Shape& s : shapes)
                    every += triangleTest(&s, &tri, nullptr, kFlags, contacts, 4, nullptr);
            }
        },
        &walkNs, &everyNs);
    std::printf("16 %-14s on the arena %8.1f k tests/s   every triangle %6.2f k tests/s   speed-up %6.1f "
                "(target >= 20; %d and %d contacts)\n",
                name, 16e6 / walkNs, 16e6 / everyNs, everyNs / walkNs, int(walked), int(every));
}

// Pairs of bodies close enough to touch now and then, of every box and capsule kind.
struct BodyPair {
    const char* name;
    int32_t kindA, kindB;
    const void* a;
    const void* b;
};

void SeparatingAxisRates(std::vector<BodyPair>* pairs)
{
    static const AABox box = {{-1, -1, -1, 1}, {1, 1, 1, 1}};
    static const AABox near = {{0.5f, 0.3f, -0.2f, 1}, {2.5f, 2.0f, 1.4f, 1}};
    static const OrientedBox turned = {
        {1.2f, 0.4f, 0.3f, 1}, {0.0f, 0.38268343f, 0.0f, 0.92387953f}, {1.0f, 0.8f, 0.6f, 0}};
    static const OrientedBox other = {
        {-0.6f, 1.1f, 0.2f, 1}, {0.25881905f, 0.0f, 0.0f, 0.96592583f}, {0.7f, 0.7f, 0.7f, 0}};
    static const CollCapsule capsule = {{0.8f, -0.9f, 0.4f, 1}, 0.5f, 1.6f};
    static const CollCapsuleFrame framed = {
        {-0.7f, -0.5f, 0.6f, 1}, {0.0f, 0.0f, 0.38268343f, 0.92387953f}, 0.5f, 1.6f};
    static const CollTriangle triangle = {{{-2, 0.2f, -2, 1}, {-2, 0.4f, 2, 1}, {2, 0.1f, 2, 1}}, {0, 1, 0, 0}};
    pairs->assign({
        {"aabox/aabox", kCollKindAABox, kCollKindAABox, &box, &near},
        {"aabox/oriented box", kCollKindAABox, kCollKindOrientedBox, &box, &turned},
        {"oriented boxes", kCollKindOrientedBox, kCollKindOrientedBox, &other, &turned},
        {"capsule/aabox", kCollKindCapsule, kCollKindAABox, &capsule, &box},
        {"capsule/oriented box", kCollKindCapsule, kCollKindOrientedBox, &capsule, &turned},
        {"capsule frame/aabox", kCollKindCapsuleFrame, kCollKindAABox, &framed, &box},
        {"capsule frame/oriented", kCollKindCapsuleFrame, kCollKindOrientedBox, &framed, &turned},
        {"capsules", kCollKindCapsule, kCollKindCapsule, &capsule, &capsule},
        {"capsule/capsule frame", kCollKindCapsule, kCollKindCapsuleFrame, &capsule, &framed},
        {"capsule/triangle", kCollKindCapsule, kCollKindTriangle, &capsule, &triangle},
        {"aabox/triangle", kCollKindAABox, kCollKindTriangle, &box, &triangle},
        {"oriented box/triangle", kCollKindOrientedBox, kCollKindTriangle, &turned, &triangle},
    });
    CollContact contacts[4];
    for (const BodyPair& p : *pairs) {
        double ns, unused;
        int32_t found = 0;
        Compare(
            20000,
            [&] { found = CollidePair(p.kindA, p.a, p.kindB, p.b, nullptr, kFlags, contacts, 4, nullptr); }, [] {},
            &ns, &unused);
        std::printf("separating axes %-22s %8.2f M tests/s (%d contacts)\n", p.name, 1e3 / ns, int(found));
    }
}

void BoxCapsuleMeshCases()
{
    const Arena arena;
    if (!arena.mesh) {
        std::printf("arena mesh refused\n");
        return;
    }
    RayCastCase(arena);
    const BodyShapes bodies = ArenaBodies(arena, 16);
    MeshShapeCase("aaboxes", kCollKindAABox, arena, bodies.boxes);
    MeshShapeCase("oriented boxes", kCollKindOrientedBox, arena, bodies.turned);
    MeshShapeCase("capsules", kCollKindCapsule, arena, bodies.capsules);
    MeshShapeCase("framed capsules", kCollKindCapsuleFrame, arena, bodies.framed);

    std::vector<BodyPair> pairs;
    SeparatingAxisRates(&pairs);
    // A frame: 40 body pairs (the pairs above, round and round) and 32 rope casts.
    const ArenaCastSet casts = ArenaCasts(arena, 32);
    CollContact contacts[8];
    double frame, unused;
    Compare(
        20,
        [&] {
            for (int i = 0; i < 40; ++i) {
                const BodyPair& p = pairs[size_t(i) % pairs.size()];
                gSink = CollidePair(p.kindA, p.a, p.kindB, p.b, nullptr, kFlags, contacts, 4, nullptr);
            }
            for (const CollSegment& s : casts.segments)
                gSink = CollidePair(kCollKindSegment, &s, kCollKindMesh, arena.mesh, nullptr, kFlags, contacts, 8,
                                    nullptr);
        },
        [] {}, &frame, &unused);
    std::printf("40 body pairs + 32 rope casts %5.2f %% of 2 ms (target <= 10 %%)\n", 100.0 * frame / 2e6);
}

void ProbeCases()
{
    const Floor floor;
    CastCase(floor);
    SweptCellRates();
    PlayerBudgetCase(floor);
}

// ---- Cylinder and cone rows ----

// Each separating-axis cell of the four rows on a pair that touches, so that every axis runs.
void CylinderCellRates()
{
    const float s = 0.70710678f;
    const CollCylinder upright = {{0.2f, -0.4f, 0.1f, 1}, 0.6f, 1.5f};
    const CollCylinderFrame tilted = {{0.1f, -0.2f, -0.1f, 1}, {0.3f, 0, 0, 0.95393920f}, 0.6f, 1.5f};
    const CollCylinderFrame lying = {{-0.6f, 0.3f, 0.2f, 1}, {0, 0, s, s}, 0.5f, 1.8f};
    const AABox box = {{-0.5f, -1, -0.5f, 1}, {0.6f, 0.2f, 0.7f, 1}};
    const OrientedBox turnedBox = {{0.3f, 0, 0.2f, 1}, {0.2f, 0.3f, 0, 0.93273791f}, {0.6f, 0.4f, 0.5f, 0}};
    const CollCapsule capsule = {{0.5f, -1, 0.4f, 1}, 0.3f, 1.8f};
    const CollCapsuleFrame capsuleFrame = {{0.4f, 0.5f, -0.6f, 1}, {0, 0, s, s}, 0.3f, 1.5f};
    CollTriangle sloped = {{{-2, 0.2f, -2, 1}, {-2, 0.5f, 3, 1}, {3, 0.1f, -2, 1}}, {0, 0, 0, 0}};
    collTriangleComputeNormal(&sloped);
    const struct {
        int32_t kind;
        const char* name;
        const void* data;
    } rows[] = {{kCollKindCylinder, "cylinder", &upright},
                {kCollKindCone, "cone", &upright},
                {kCollKindCylinderFrame, "framed cylinder", &tilted},
                {kCollKindConeFrame, "framed cone", &tilted}};
    const struct {
        int32_t kind;
        const char* name;
        const void* data;
    } columns[] = {{kCollKindTriangle, "triangle", &sloped},
                   {kCollKindAABox, "box", &box},
                   {kCollKindOrientedBox, "oriented box", &turnedBox},
                   {kCollKindCylinder, "cylinder", &upright},
                   {kCollKindCylinderFrame, "framed cylinder", &lying},
                   {kCollKindCone, "cone", &upright},
                   {kCollKindConeFrame, "framed cone", &lying},
                   {kCollKindCapsule, "capsule", &capsule},
                   {kCollKindCapsuleFrame, "framed capsule", &capsuleFrame}};
    CollContact contacts[2];
    for (const auto& row : rows)
        for (const auto& column : columns) {
            const CollPairTest test = collPairTable().pair[row.kind][column.kind];
            if (!test)
                continue;
            int32_t found = 0;
            double ns, unused;
            Compare(
                20000,
                [&] { found = test(row.data, column.data, nullptr, kFlags, contacts, 2, nullptr); },
                [&] { gSink = 0; }, &ns, &unused);
            std::printf("%-16s / %-16s %8.2f M tests/s (%d contact)\n", row.name, column.name, 1e3 / ns, int(found));
        }
}

// Player-sized shapes standing 0.2 deep in the generated arena's rolling floor.
void CylinderMeshCases()
{
    test_support::CollisionMeshDesc desc = test_support::MakeArena(100, 4000.0f, 7);  // 20,000 triangles
    const float phase = 0.7f;  // the arena's seed 7
    std::vector<Vector3> bases;
    for (int i = 0; i < 16; ++i) {
        const float x = 150.0f + 233.0f * float(i), z = 3800.0f - 211.0f * float(i);
        const float floorY = 20.0f * std::sin(x * 0.01f + phase) * std::cos(z * 0.013f - phase);
        bases.push_back({x, floorY - 0.2f, z, 1});
    }
    const Quaternion lean = {0.1f, 0, 0.05f, 0.99373040f};
    for (uint16_t form : {kCollMeshGrid, kCollMeshTree}) {
        desc.form = form;
        if (form == kCollMeshGrid) {
            desc.cellCount[0] = desc.cellCount[2] = 50;
            desc.cellSize[0] = desc.cellSize[2] = 4000.0f / 50;
        }
        const test_support::MeshBytes bytes(test_support::WriteCollisionMesh(desc));
        CollMesh* mesh = collMeshRead(bytes.data(), bytes.size(), 0, nullptr);
        if (!mesh) {
            std::printf("arena mesh refused\n");
            return;
        }
        for (bool cone : {false, true}) {
            CollContact contacts[8];
            int32_t walked = 0, everyCount = 0;
            double walk, every;
            const CollPairTest meshTest = cone ? collTestConeFrameMesh : collTestCylinderMesh;
            const CollPairTest alone = cone ? collTestConeFrameTriangle : collTestCylinderTriangle;
            Compare(
                2,
                [&] {
                    walked = 0;
                    for (const Vector3& b : bases) {
                        const CollCylinderFrame framed = {b, lean, 0.5f, 1.8f};
                        const CollCylinder upright = {b, 0.5f, 1.8f};
                        walked += meshTest(cone ? static_cast<const void*>(&framed) : &upright, mesh, nullptr,
                                           kFlags, contacts, 8, nullptr);
                    }
                },
                [&] {
                    everyCount = 0;
                    CollTriangle tri;
                    for (const Vector3& b : bases) {
                        const CollCylinderFrame framed = {b, lean, 0.5f, 1.8f};
                        const CollCylinder upright = {b, 0.5f, 1.8f};
                        for (uint32_t t = 0; t < mesh->triangleCount; ++t) {
                            collMeshTriangleLocal(mesh, t, &tri);
                            everyCount += alone(cone ? static_cast<const void*>(&framed) : &upright, &tri, nullptr,
                                                kFlags, contacts, 1, nullptr);
                        }
                    }
                },
                &walk, &every);
            std::printf("%-15s in the 20000-triangle arena, %-4s %8.1f k tests/s   every triangle %6.2f k tests/s   "
                        "speed-up %7.1f (target >= 20; %d and %d contacts)\n",
                        cone ? "turned cones" : "cylinders", form == kCollMeshGrid ? "grid" : "tree", 16e6 / walk,
                        16e6 / every, every / walk, int(walked), int(everyCount));
        }
        collMeshRelease(mesh);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // "clips [frames]": the mixed clips alone, for a profiler (tools/wine-profile --window).
    if (argc > 1 && std::strcmp(argv[1], "clips") == 0) {
        MixedClipsOnly(argc > 2 ? std::max(1, std::atoi(argv[2])) : 20000);
        return 0;
    }
    CollKindTests kinds{};
    kinds.pair[kCollKindSphere][kCollKindTriangle] = SphereTriangle;
    kinds.sweptBounds[kCollKindSphere] = SphereBounds;
    static const CollisionPairTable table = collBuildPairTable(kinds);
    collInstallPairTable(&table);

    const CollSphere sphere = {{10.3f, 0.2f, 20.3f, 1.0f}, 0.45f};
    const CollTriangle triangle = {{{10, 0, 20, 1}, {10, 0, 20.9f, 1}, {10.9f, 0, 20, 1}}, {0, 1, 0, 0}};
    PairCase(sphere, triangle);
    ListCase(sphere);
    ClipCases();
    test_support::EnsureMemorySystem();
    MeshCases();
    PlanarCase();
    collInstallPairTable(nullptr);
    // The point and segment rows run with the program's own table.
    ProbeCases();
    SphereMeshCases();
    MarchCase();
    BoxQueryCases();
    BoxCapsuleMeshCases();
    CylinderCellRates();
    CylinderMeshCases();
    return 0;
}
