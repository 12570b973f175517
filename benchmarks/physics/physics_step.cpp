// The physics step of a world: frames of 1/60 s in substeps of 1/120 s with every stage the
// world installs by default.
//   "arena": a static arena mesh, 4 player spheres and 60 dynamic spheres and boxes.
//   "stress": 1,000 spheres and boxes in ten piles on a flat mesh floor, each pile under a group
//   node; timed from its 30th frame, and again from 8 s on, when the piles have spread and the
//   bounds of neighbouring piles overlap; then from 8 s on with every body at the tree's top level.
//   Each spread scene is then timed again whole, against a copy with the sleepers that no awake
//   body reaches taken out: the most that passing those sleepers by could save.
//   "stack" and "pyramid": a ten-box stack and a five-layer pyramid of 15 boxes in a rigid-body
//   world (contacts solved island by island by the constraint passes; boxes of a metre at 100
//   units a metre), as they are (they settle and fall asleep) and kept awake (the resting
//   islands solved every pass).
//   "arena + ropes": the arena in a world that solves joints as rows (type 2), with and without a
//   rope of 3 units from a point above each of the 4 players; target: the ropes add at most 10%.
//   "ragdolls": four ragdolls of 15 parts and 14 ball joints dropped into the arena, each a
//   system with an animated actor, in mode 6 (the parts move freely; their poses are written
//   back into the actors by the job "Simulation Update Actors From Systems") and in mode 2 (the
//   joint drive turns each part toward its actor's pose every pass); each prints the system
//   stages' cost per part with the jobs on the task-pool workers and inline.
//   "chain": 20 boxes hung on 20 hinges (40 joint records), swinging, in a world of type 0 (the
//   joint force pass holds them) and of type 2 (joint rows in the force and impulse passes); each
//   prints the joint stages' cost per joint record.
//   "vehicle": a box chassis on four sphere wheels, each held by a wheel joint (type 10), with a
//   gearbox driving all four, steering on the front pair and brakes on all four, driving and
//   steering on the arena floor; it prints the controller stage's share of the step (target: at
//   most 5%), timed inside the step and as the frame with the controllers against the frame
//   without them.
//   "walkers": four walkers (spheres of radius 20 steered by the walker controller, moving at 100
//   units a second in four directions) on a rolling floor of 1,600 units under a gravity of 980;
//   the controllers' work a frame (the step callback in each substep, the frame's update and ground
//   tracking) set against the same bodies without controllers. The walkers have no world nodes
//   here, so the snap ray (cast from the node) is not part of the figure.
//   "particles": a particle system of 1,000 particles over the arena floor; its integration
//   without collision (gravity, drag, lives, rest) set against a plain Euler loop over the same
//   particles (target: at most 2 x), and the arena frame with the particles colliding.
//   "particles [steps]" runs only this scene, then that many integration steps (200,000 unless
//   given) inside one profile window, for a sampling profiler (tools/wine-profile --window).
// Each prints microseconds a frame, a frame per awake body and per contact, bodies a
// millisecond and the share of a 2 ms budget. The baseline of the same run: the scene's
// candidate pairs recorded and replayed through CollidePair in a plain loop, plus a plain
// integration of the same bodies, twice a frame; recorded at the start of every few of the timed
// frames, from a twin of the scene stepped alike, and averaged, since bodies falling asleep
// change the pairs as a scene is timed. Targets: a frame at most 3 x the baseline (4 x for the
// stack and the pyramid); the pair search at 1,000 bodies at least 10 x faster than a box test
// of all pairs. Mesh pair batches on the task-pool workers are set against the same batches
// tested inline.

#include "../engine/best_time.h"
#include "../engine/profile_window.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_data.h"
#include "engine/collision/collision_node.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/core/frame_loop.h"
#include "engine/objects/foot_placement.h"
#include "engine/objects/simulation_object.h"
#include "engine/objects/simulation_object_controller.h"
#include "engine/physics/collision/collision_detect.h"
#include "engine/physics/collision/collision_pairs.h"
#include "engine/physics/collision/collision_query.h"
#include "engine/physics/collision/collision_refit.h"
#include "engine/physics/collision/collision_tree.h"
#include "engine/physics/collision/collision_tree_detail.h"
#include "engine/physics/collision/event_reduction.h"
#include "engine/physics/dynamics/joint_create.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/dynamics/joint_rope.h"
#include "engine/physics/dynamics/ragdoll_drive.h"
#include "engine/physics/dynamics/sim_controller.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/dynamics/sim_particles.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/contact_response.h"
#include "engine/physics/world/sim_actor_motion.h"
#include "engine/physics/world/sim_contact.h"
#include "engine/physics/world/sim_thread.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_world_update.h"
#include "physics_scene.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/tasks/task_pool.h"
#include "platform/kernel/tasks/threads.h"
#include "support/actor_data_writer.h"
#include "support/collision_mesh_writer.h"
#include "support/memory_system.h"
#include "support/mesh_queries.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using bench_physics::AddBody;
using bench_physics::Begin;
using bench_physics::BoxShape;
using bench_physics::BruteForcePairs;
using bench_physics::BuildStress;
using bench_physics::kGroupKind;
using bench_physics::P;
using bench_physics::Release;
using bench_physics::Scene;
using bench_physics::SphereShape;

constexpr float kFrame = 1.0f / 60.0f;
constexpr double kBudgetUs = 2000.0;
constexpr double kFrameTarget = 3.0;
// The stack and the pyramid against their baseline, which leaves their constraint passes out.
constexpr double kStackingTarget = 4.0;
constexpr double kSearchTarget = 10.0;
constexpr int kWarmFrames = 120;
constexpr int kTimedFrames = 240;
// The timed frames whose pairs the baseline replays: one in this many.
constexpr int kBaselineEvery = 24;
constexpr int kStressUntimedFrames = 30;
constexpr int kStressTimedFrames = 60;
constexpr int kStressBaselineEvery = 4;
// By 8 s the piles have slumped and spread, and the groups of neighbouring piles overlap.
constexpr int kSpreadUntimedFrames = 480;
bool BuildArena(Scene& s, int32_t solverRows = 0, uint32_t createFlags = 0)
{
    // 40 x 40 of rolling floor under the bodies, dropped from above its highest point.
    if (!Begin(s, 1024, test_support::MakeArena(12, 40.0f, 7), solverRows, createFlags))
        return false;
    s.shapes = {SphereShape(0.5f, 70.0f), SphereShape(0.4f, 1.0f), BoxShape(0.4f, 2.0f)};
    for (int i = 0; i < 4; ++i)
        if (!AddBody(s, s.shapes[0], P(10.0f + 20.0f * float(i % 2), 22.0f, 10.0f + 20.0f * float(i / 2))))
            return false;
    for (int i = 0; i < 60; ++i)
        if (!AddBody(s, s.shapes[1 + i % 2],
                     P(14.0f + float(i % 6) * 2.0f, 22.0f + float(i / 36) * 1.5f, 14.0f + float((i / 6) % 6) * 2.0f)))
            return false;
    return true;
}

// The stacking scenes: boxes of half size 25 in a rigid-body world of 100 units a metre, the
// stack ten high, the pyramid five layers of 5, 4, 3, 2 and 1 boxes.
constexpr int32_t kRigidWorldType = 4;
constexpr float kRigidScale = 100.0f;
constexpr float kCrateHalf = 25.0f;
constexpr int32_t kStackSolverRows = 200;

// Kept awake, the resting boxes are solved every pass; else they fall asleep once settled.
bool BuildStacking(Scene& s, bool pyramid, bool keptAwake)
{
    const float half = 40.0f * kCrateHalf;
    if (!Begin(s, 256,
               test_support::MakeTriangleMesh({P(-half, 0, -half), P(-half, 0, half), P(half, 0, half), P(half, 0, -half)},
                                              {{0, 1, 2}, {0, 2, 3}}),
               kStackSolverRows))
        return false;
    simWorldSetParameters(&s.world, kRigidWorldType, kRigidScale, 0.0f, 0.0f, kFrame * 0.5f);
    s.shapes = {BoxShape(kCrateHalf, 1.0f)};
    const float gap = 0.04f * kCrateHalf;
    const int layers = pyramid ? 5 : 10;
    for (int layer = 0; layer < layers; ++layer) {
        const int count = pyramid ? 5 - layer : 1;
        for (int i = 0; i < count; ++i) {
            const float x = (float(i) - 0.5f * float(count - 1)) * (2.0f * kCrateHalf + gap);
            const uint32_t flags = kSimActorDynamic | (keptAwake ? kSimActorNeverSleeps : 0u);
            if (!AddBody(s, s.shapes[0], P(x, kCrateHalf + 2.0f * kCrateHalf * float(layer), 0.0f), kCollNullNode,
                         flags))
                return false;
        }
    }
    return true;
}


constexpr int32_t kRowWorldType = 2;
constexpr int32_t kForceWorldType = 0;
constexpr float kStep = 1.0f / 120.0f;
constexpr int32_t kJointRows = 200;
constexpr float kRopeLength = 3.0f;
constexpr double kRopeTarget = 1.10;
constexpr int kChainHinges = 20;

// The arena in a world of type 2; with ropes, each player hangs on one from a point above it.
bool BuildRopeArena(Scene& s, bool ropes)
{
    if (!BuildArena(s, kJointRows))
        return false;
    simWorldSetParameters(&s.world, kRowWorldType, 1.0f, 0.0f, 0.0f, kStep);
    if (!ropes)
        return true;
    for (int i = 0; i < 4; ++i) {
        SimActor* player = s.bodies[size_t(i)];
        const Vector3 attach = P(player->position.x, player->position.y + kRopeLength, player->position.z);
        SimJoint* rope = simCreateRopeJoint(&s.world, player, attach);
        if (!rope)
            return false;
        s.joints.push_back(rope);
        // The rope's end on the body moves from its centre up to the attach point.
        const Vector3 shift = {0.0f, kRopeLength, 0.0f, 1.0f};
        simJointShiftAnchors(rope, nullptr, &shift);
    }
    return true;
}

// Twenty boxes laid out along +x, high above a flat floor, each hung on the last by a hinge about
// z (the first on a world point), so the chain swings down and keeps swinging.
bool BuildChain(Scene& s, int32_t worldType)
{
    const float half = 60.0f;
    if (!Begin(s, 256,
               test_support::MakeTriangleMesh({P(-half, 0, -half), P(-half, 0, half), P(half, 0, half), P(half, 0, -half)},
                                              {{0, 1, 2}, {0, 2, 3}}),
               kJointRows))
        return false;
    simWorldSetParameters(&s.world, worldType, 1.0f, 0.0f, 0.0f, kStep);
    s.shapes = {BoxShape(0.2f, 1.0f)};
    const float spacing = 0.5f;
    const float block[8] = {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f};  // hinge axes A and B
    SimActor* previous = nullptr;
    for (int i = 0; i < kChainHinges; ++i) {
        if (!AddBody(s, s.shapes[0], P(spacing * float(i + 1), 40.0f, 0.0f)))
            return false;
        SimActor* link = s.bodies.back();
        const Vector3 towardsLast = P(-0.5f * spacing, 0, 0);
        const Vector3 towardsNext = P(0.5f * spacing, 0, 0);
        const Vector3 top = P(0, 40.0f, 0);
        SimJoint* hinge = previous ? simCreateJoint(nullptr, previous, link, &towardsNext, &towardsLast,
                                                    kSimJointEnabled, kSimJointTypeHinge, block, nullptr)
                                   : simCreateJoint(nullptr, nullptr, link, &top, &towardsLast, kSimJointEnabled,
                                                    kSimJointTypeHinge, block, nullptr);
        if (!hinge)
            return false;
        simWorldAddJoint(&s.world, hinge, 0);
        s.joints.push_back(hinge);
        previous = link;
    }
    return true;
}

int AwakeCount(const SimWorld& world)
{
    int n = 0;
    const SimActor* sentinel = world.awakeRings[0];
    for (const SimActor* at = sentinel->nextActive; at && at != sentinel; at = at->nextActive)
        ++n;
    return n;
}

struct FrameFigures {
    double us = 0.0;       // a frame
    double awake = 0.0;    // awake bodies, on average
    double contacts = 0.0; // cached contacts, on average
};

FrameFigures TimeFrames(Scene& s, int frames)
{
    FrameFigures f;
    double seconds = 0.0;
    for (int i = 0; i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        simWorldUpdate(&s.world, kFrame, kSimUpdateKeepFlags, 0);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        f.awake += AwakeCount(s.world);
        f.contacts += s.world.contactCount;
    }
    f.us = seconds * 1e6 / frames;
    f.awake /= frames;
    f.contacts /= frames;
    return f;
}

struct Pair {
    SimActor* a;
    SimActor* b;
    int32_t maximum;
};

struct PairRecord {
    SimWorld* world;
    std::vector<Pair> pairs;
    long visits = 0;
};

// Ordered as detection orders them: the dynamic body first.
int RecordPair(CollTree*, const collNodeRef& n1, const collNodeRef& n2, void* user)
{
    auto* record = static_cast<PairRecord*>(user);
    ++record->visits;
    auto* p = static_cast<SimActor*>(coll_tree_detail::Object(n1));
    auto* q = static_cast<SimActor*>(coll_tree_detail::Object(n2));
    if (!p || !q || !simActorsMayCollide(p, q))
        return 0;
    SimActor* a = (p->flags & kSimActorDynamic) ? p : q;
    SimActor* b = a == p ? q : p;
    record->pairs.push_back({a, b, simMaximumContacts(record->world, a, b)});
    return 0;
}

std::vector<Pair> CandidatePairs(Scene& s)
{
    PairRecord record{&s.world, {}, 0};
    collTreeForEachPair(static_cast<CollTree*>(s.world.collisionTree), RecordPair, &record);
    return record.pairs;
}

// The baseline of one frame: two substeps, each the recorded pairs through CollidePair and a
// plain integration of the bodies' copies.
double BaselineUs(Scene& s, const std::vector<Pair>& pairs, long* contactsFound)
{
    struct Motion {
        Vector3 x, v, w;
        Quaternion q;
    };
    std::vector<Motion> motion;
    for (const SimActor* body : s.bodies)
        motion.push_back({body->position, body->velocity, body->angularVelocity, body->orientation});
    std::vector<CollContact> contacts(256);
    const float dt = s.world.stepLength;
    const float g = s.world.gravity.y;
    long found = 0;
    const double seconds = BestSecondsPerRun(5, 10, [&] {
        found = 0;
        for (int substep = 0; substep < 2; ++substep) {
            for (const Pair& pair : pairs)
                found += CollidePair(int32_t(pair.a->kind), pair.a->placedShape, int32_t(pair.b->kind),
                                     pair.b->placedShape, nullptr, kSimPairTestFlags | kCollPairPhysicsPass,
                                     contacts.data(), pair.maximum < 256 ? pair.maximum : 256, nullptr);
            for (Motion& m : motion) {
                m.v.y += g * dt;
                m.x.x += m.v.x * dt;
                m.x.y += m.v.y * dt;
                m.x.z += m.v.z * dt;
                // q += 0.5 (w, 0) q dt, then normalised.
                const Quaternion q = m.q;
                const float h = 0.5f * dt;
                m.q.x += h * (m.w.x * q.w + m.w.y * q.z - m.w.z * q.y);
                m.q.y += h * (m.w.y * q.w + m.w.z * q.x - m.w.x * q.z);
                m.q.z += h * (m.w.z * q.w + m.w.x * q.y - m.w.y * q.x);
                m.q.w -= h * (m.w.x * q.x + m.w.y * q.y + m.w.z * q.z);
                const float n = 1.0f / std::sqrt(m.q.x * m.q.x + m.q.y * m.q.y + m.q.z * m.q.z + m.q.w * m.q.w);
                m.q.x *= n;
                m.q.y *= n;
                m.q.z *= n;
                m.q.w *= n;
            }
        }
    });
    *contactsFound = found;
    return seconds * 1e6;
}

// The baseline of the frames a scene was timed over, from a twin built alike and stepped alike:
// every few frames the candidate pairs are recorded at the frame's start and replayed at that
// state. Bodies that fall asleep while the scene is timed leave fewer pairs at its end than over
// its frames, so a baseline of the last frame alone would not be of the frames timed.
struct FramesBaseline {
    double us = 0.0;        // a frame, averaged over the frames sampled
    double pairs = 0.0;     // candidate pairs a sampled frame
    double contacts = 0.0;  // contacts the pairs give a sampled frame
    int samples = 0;
    uint64_t digest = 0;    // of the twin after its frames
};

uint64_t StateDigest(const Scene& s);

template <typename Build>
bool BaselineOverFrames(Build build, int untimedFrames, int timedFrames, int every, FramesBaseline& out)
{
    Scene twin;
    if (!build(twin)) {
        Release(twin);
        return false;
    }
    for (int i = 0; i < untimedFrames; ++i)
        simWorldUpdate(&twin.world, kFrame, kSimUpdateKeepFlags, 0);
    out = FramesBaseline{};
    for (int i = 0; i < timedFrames; ++i) {
        if (i % every == 0) {
            const std::vector<Pair> pairs = CandidatePairs(twin);
            long found = 0;
            out.us += BaselineUs(twin, pairs, &found);
            out.pairs += double(pairs.size());
            out.contacts += double(found);
            ++out.samples;
        }
        simWorldUpdate(&twin.world, kFrame, kSimUpdateKeepFlags, 0);
    }
    out.us /= out.samples;
    out.pairs /= out.samples;
    out.contacts /= out.samples;
    out.digest = StateDigest(twin);
    Release(twin);
    return true;
}

void PrintScene(const char* name, Scene& s, const FrameFigures& f, const FramesBaseline& base, int timedFrames,
                int every, double target = kFrameTarget)
{
    const double bodies = double(s.bodies.size());
    std::printf("%s: %zu dynamic bodies, %.1f awake, %.1f cached contacts on average\n", name, s.bodies.size(),
                f.awake, f.contacts);
    std::printf("  %.1f us a frame; %.3f us per awake body, %.3f us per contact; %.1f bodies a ms; %.1f%% of the "
                "2 ms budget\n",
                f.us, f.awake > 0 ? f.us / f.awake : 0.0, f.contacts > 0 ? f.us / f.contacts : 0.0,
                bodies / (f.us / 1000.0), 100.0 * f.us / kBudgetUs);
    const double ratio = f.us / base.us;
    std::printf("  baseline %.1f us a frame over the timed frames (every %d of %d: %.1f candidate pairs, %.1f contacts, "
                "plain integration): frame / baseline %.2f (target at most %.0f): %s\n",
                base.us, every, timedFrames, base.pairs, base.contacts, ratio, target,
                ratio <= target ? "met" : "MISSED");
    // The twin must have stepped through the very states the scene was timed in.
    if (base.digest != StateDigest(s))
        std::printf("  the baseline's twin ended in another state than the timed scene: the baseline is not of the "
                    "timed frames\n");
}

// A digest of the scene's state: every body's pose and velocities and every cached record in
// use (its contact, flags, ring and the serials of its bodies), so that two builds of the step
// can be shown to give the same bits.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void Bytes(const void* p, size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    }
    void Add(float v) { Bytes(&v, sizeof(v)); }
    void Add(int32_t v) { Bytes(&v, sizeof(v)); }
    void Add(uint32_t v) { Bytes(&v, sizeof(v)); }
    void Add(const Vector3& v) { Add(v.x), Add(v.y), Add(v.z); }
    void Add(const Quaternion& q) { Add(q.x), Add(q.y), Add(q.z), Add(q.w); }
    // Serials counted from the scene's first body, so that scenes made earlier do not show.
    uint32_t firstSerial = 0;
    void Add(const SimActor* body) { Add(body != nullptr ? uint32_t(body->creationSerial) - firstSerial : ~0u); }
};

uint64_t StateDigest(const Scene& s)
{
    Digest d;
    d.firstSerial = s.floor != nullptr ? s.floor->creationSerial : 0u;
    for (const SimActor* body : s.bodies) {
        d.Add(body->position), d.Add(body->orientation), d.Add(body->velocity), d.Add(body->angularVelocity);
        d.Add(uint32_t(body->state));
    }
    const SimWorld& w = s.world;
    d.Add(int32_t(w.contactCount)), d.Add(int32_t(w.highestContact));
    for (int32_t i = 0; i <= w.highestContact && i < w.pairCapacity; ++i) {
        const SimContact& rec = w.contactCache[i];
        if (!(rec.flags & 0x1u))
            continue;
        d.Add(i), d.Add(rec.flags), d.Add(rec.ringCount), d.Add(rec.age);
        d.Add(rec.next != nullptr ? rec.next->index : -1);
        d.Add(rec.actorA), d.Add(rec.actorB);
        d.Add(rec.contact.point), d.Add(rec.contact.normal), d.Add(rec.contact.depth), d.Add(rec.contact.fraction);
        d.Add(rec.relativeVelocity), d.Add(rec.tangent), d.Add(rec.firstNormal);
        d.Add(rec.pointFromA), d.Add(rec.pointFromB);
    }
    return d.h;
}

bool StartTasks()
{
    if (bkInitThreads() != 1 || bkInitTasks(256, 64, 7) != 1)
        return false;
    for (int pool = 0; pool <= kTaskJobCount; ++pool)
        if (bkCreateTaskPool(pool, 2) != 1)
            return false;
    bkUpdateWorkers(bkGetWorkerManager());
    return true;
}

int CountPair(CollTree*, const collNodeRef&, const collNodeRef&, void* user)
{
    ++*static_cast<long*>(user);
    return 0;
}

int KeepPair(CollTree*, const collNodeRef& a, const collNodeRef& b, void* user)
{
    static_cast<std::vector<std::pair<collNodeRef, collNodeRef>>*>(user)->emplace_back(a, b);
    return 0;
}

// The pair requests of one detection pass, kept as they were tested.
std::vector<SimPairRequest> g_tested;

void RecordingSubmit(const char*, int, SimPairRequest* requests, int count, int, TaskJobFunction, int, int,
                     TaskJob** job)
{
    simCollisionBatchJob(requests, count, 0, 0, 0);
    g_tested.insert(g_tested.end(), requests, requests + count);
    *job = nullptr;
}

// One detection pass with every pair queued and recorded, then its pair tests replayed alone:
// the seconds of the replay; `swept` gets how many were tested along their motion.
double DetectionPairTests(Scene& s, size_t* tested, size_t* swept)
{
    g_tested.clear();
    const SimCollisionSettings saved = simSetCollisionSettings({1, 1, 1});
    const SimBatchSubmit submit = simSetBatchSubmit(RecordingSubmit);
    simCollisionDetect(&s.world);
    simSetBatchSubmit(submit);
    simSetCollisionSettings(saved);
    std::vector<CollContact> slots(256);
    *tested = g_tested.size();
    *swept = 0;
    for (const SimPairRequest& r : g_tested)
        *swept += r.swept ? 1 : 0;
    return BestSecondsPerRun(3, 5, [&] {
        for (SimPairRequest& r : g_tested)
            r.found = uint8_t(simCollideActors(r.actorA, r.actorB, r.swept ? &r.sweepVector : nullptr, r.testFlags,
                                               slots.data(), r.maximum));
    });
}

// Time spent in the world stages of the step, through a copy of the built-in hooks whose
// world-wide stages are wrapped with a clock.
enum Stage { kRefresh, kResponse, kCorrection, kCache, kDetect, kReduce, kCallbacks, kStageCount };
const char* const kStageNames[kStageCount] = {"cache refresh", "contact response", "correction", "new contacts",
                                              "detection", "reduction", "callbacks"};
SimStepHooks g_builtIn{};
double g_stageSeconds[kStageCount] = {};
long g_stageCalls[kStageCount] = {};

struct StageClock {
    explicit StageClock(Stage stage) : stage_(stage), start_(std::chrono::steady_clock::now()) { ++g_stageCalls[stage]; }
    ~StageClock()
    {
        g_stageSeconds[stage_] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    Stage stage_;
    std::chrono::steady_clock::time_point start_;
};

SimStepHooks TimedHooks()
{
    g_builtIn = simGetStepHooks();
    SimStepHooks h = g_builtIn;
    if (g_builtIn.refreshContacts)
        h.refreshContacts = [](SimWorld* w) { StageClock c(kRefresh); g_builtIn.refreshContacts(w); };
    if (g_builtIn.contactResponse)
        h.contactResponse = [](SimWorld* w, float t) { StageClock c(kResponse); g_builtIn.contactResponse(w, t); };
    if (g_builtIn.contactCorrection)
        h.contactCorrection = [](SimWorld* w) { StageClock c(kCorrection); g_builtIn.contactCorrection(w); };
    if (g_builtIn.cacheNewContacts)
        h.cacheNewContacts = [](SimWorld* w) { StageClock c(kCache); g_builtIn.cacheNewContacts(w); };
    if (g_builtIn.collisionDetect)
        h.collisionDetect = [](SimWorld* w) { StageClock c(kDetect); g_builtIn.collisionDetect(w); };
    if (g_builtIn.reduceContacts)
        h.reduceContacts = [](SimWorld* w) { StageClock c(kReduce); g_builtIn.reduceContacts(w); };
    if (g_builtIn.contactCallbacks)
        h.contactCallbacks = [](SimWorld* w) { StageClock c(kCallbacks); g_builtIn.contactCallbacks(w); };
    return h;
}

void PrintStages(Scene& s, int frames)
{
    const SimStepHooks timed = TimedHooks();
    const SimStepHooks* saved = simSetStepHooks(&timed);
    for (double& t : g_stageSeconds)
        t = 0.0;
    for (long& n : g_stageCalls)
        n = 0;
    const FrameFigures f = TimeFrames(s, frames);
    simSetStepHooks(saved);
    double staged = 0.0;
    std::printf("  stages of a frame (%.1f us):", f.us);
    for (int i = 0; i < kStageCount; ++i) {
        const double us = g_stageSeconds[i] * 1e6 / frames;
        staged += us;
        std::printf(" %s %.1f (%.1f calls);", kStageNames[i], us, double(g_stageCalls[i]) / frames);
    }
    std::printf(" the rest (body motion, joints, bookkeeping) %.1f\n", f.us - staged);
}

// The joint stages' time: preparation and breaking, the joint force pass and the constraint
// passes (which also solve contacts; the chain has none).
double g_jointSeconds = 0.0;

SimStepHooks JointTimedHooks()
{
    g_builtIn = simGetStepHooks();
    SimStepHooks h = g_builtIn;
    if (g_builtIn.prepareJoints)
        h.prepareJoints = [](SimWorld* w, float t) {
            const auto start = std::chrono::steady_clock::now();
            g_builtIn.prepareJoints(w, t);
            g_jointSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
    if (g_builtIn.applyJointForces)
        h.applyJointForces = [](SimWorld* w, float t) {
            const auto start = std::chrono::steady_clock::now();
            g_builtIn.applyJointForces(w, t);
            g_jointSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
    if (g_builtIn.constraintPasses)
        h.constraintPasses = [](SimWorld* w, float t) {
            const auto start = std::chrono::steady_clock::now();
            g_builtIn.constraintPasses(w, t);
            g_jointSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
    return h;
}

// The best of three alternating rounds of each arena, so that both meet the same machine load.
void RopeArena()
{
    double best[2] = {1e30, 1e30};
    for (int round = 0; round < 3; ++round) {
        for (int ropes = 0; ropes < 2; ++ropes) {
            Scene s;
            if (!BuildRopeArena(s, ropes != 0)) {
                std::printf("bench_physics_step: the rope arena could not be built\n");
                Release(s);
                return;
            }
            TimeFrames(s, kWarmFrames);
            best[ropes] = std::min(best[ropes], TimeFrames(s, kTimedFrames).us);
            Release(s);
        }
    }
    const double ratio = best[1] / best[0];
    std::printf("arena + ropes (world type 2): %.1f us a frame without ropes, %.1f us with 4 ropes: "
                "ropes / none %.3f (target at most %.2f: %s)\n",
                best[0], best[1], ratio, kRopeTarget, ratio <= kRopeTarget ? "met" : "missed");
}

void Chain(int32_t worldType)
{
    Scene s;
    if (!BuildChain(s, worldType)) {
        std::printf("bench_physics_step: the chain could not be built\n");
        Release(s);
        return;
    }
    TimeFrames(s, 30);
    const SimStepHooks timed = JointTimedHooks();
    const SimStepHooks* saved = simSetStepHooks(&timed);
    g_jointSeconds = 0.0;
    const FrameFigures f = TimeFrames(s, kTimedFrames);
    simSetStepHooks(saved);
    const int32_t records = s.world.jointRecordCount;
    const double jointUs = g_jointSeconds * 1e6 / kTimedFrames;
    std::printf("chain (world type %d): %d hinges, %d joint records, %.1f awake bodies: %.1f us a frame; "
                "joint stages %.1f us a frame, %.3f us per joint record a frame (%s)\n",
                worldType, kChainHinges, records, f.awake, f.us, jointUs, records > 0 ? jointUs / records : 0.0,
                worldType == kForceWorldType ? "preparation and the joint force pass"
                                             : "preparation, joint forces and the constraint passes' joint rows");
}

// Ragdolls: hand-made systems of 15 spheres on 14 ball joints, each with an actor of a 15-node
// chain whose nodes the parts stand for; the systems sit in the world's system ring.
constexpr int kRagdolls = 4;
constexpr int kRagdollParts = 15;

struct Ragdolls {
    ActorData* data = nullptr;
    std::vector<Actor*> actors;
    std::vector<std::unique_ptr<SimSystemRecord>> systems;
    std::vector<std::vector<SimActor*>> parts;
    std::vector<std::vector<void*>> joints;
};

double g_systemSeconds = 0.0;
SimStepHooks g_systemBuiltIn{};

// The three system stages timed: systems from actors, the system work and the write-back.
SimStepHooks SystemTimedHooks()
{
    g_systemBuiltIn = simGetStepHooks();
    SimStepHooks h = g_systemBuiltIn;
    h.systemsFromActors = [](SimWorld* w, float t) {
        const auto start = std::chrono::steady_clock::now();
        g_systemBuiltIn.systemsFromActors(w, t);
        g_systemSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    h.systemUpdate = [](SimWorld* w, float t) {
        const auto start = std::chrono::steady_clock::now();
        g_systemBuiltIn.systemUpdate(w, t);
        g_systemSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    h.actorsFromSystems = [](SimWorld* w) {
        const auto start = std::chrono::steady_clock::now();
        g_systemBuiltIn.actorsFromSystems(w);
        g_systemSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    return h;
}

bool BuildRagdolls(Scene& s, Ragdolls& r, int32_t mode)
{
    if (!BuildArena(s, kJointRows))
        return false;
    simWorldSetParameters(&s.world, kForceWorldType, 1.0f, 0.0f, 0.0f, kStep);
    std::vector<uint8_t> bytes = test_support::WriteActorData(test_support::ChainActorDesc(kRagdollParts, 0));
    bkResource* resource = bFixupActor(nullptr, nullptr, 0x5241, nullptr, bytes.data(), uint32_t(bytes.size()));
    r.data = resource ? bActorDataOf(resource) : nullptr;
    if (!r.data)
        return false;
    s.shapes.push_back(SphereShape(0.15f, 1.0f));
    const bool driven = mode == 2;
    const uint32_t link = kSimLinkDrivesActor | (driven ? kSimLinkDrivenToPose : 0u);
    const uint32_t jointFlags = kSimJointEnabled | kSimJointWritesAnimation | (driven ? kSimJointAnimationDriven : 0u);
    const float spacing = 0.4f;
    const Vector3 towardsLast = P(-0.5f * spacing, 0, 0);
    const Vector3 towardsNext = P(0.5f * spacing, 0, 0);
    for (int d = 0; d < kRagdolls; ++d) {
        Actor* actor = bCreateActor(nullptr, r.data, 1, 0, 0, 0);
        if (!actor)
            return false;
        actor->position = P(0, 0, 0);
        actor->orientation = {0, 0, 0, 1};
        actor->scale = {1, 1, 1, 1};
        bUpdateActorMatrix(actor);
        // A gentle bend along the chain: the joint drive's targets.
        for (int i = 1; i < kRagdollParts; ++i)
            actor->nodes[i].orientation = {0.0f, 0.0f, 0.0998334f, 0.9950042f};
        r.actors.push_back(actor);
        r.systems.push_back(std::make_unique<SimSystemRecord>());
        SimSystemRecord* sys = r.systems.back().get();
        sys->kind = kSimSystemRagdoll;
        sys->flags = kSimSystemParts | (driven ? kSimSystemDriveEachStep : 0u);
        sys->mode = mode;
        sys->node = kCollNullNode;
        sys->groupNodes[0] = sys->groupNodes[1] = kCollNullNode;
        sys->scale = sys->driveStrength = sys->massScale = 1.0f;
        sys->followStrength = -1.0f;
        sys->partFrameOffset = P(0, 0, 0);
        sys->actor = actor;
        sys->world = &s.world;
        r.parts.emplace_back();
        r.joints.emplace_back();
        const Vector3 start = P(12.0f + 4.0f * float(d), 24.0f, 12.0f + 3.0f * float(d));
        for (int i = 0; i < kRagdollParts; ++i) {
            const Vector3 at = P(start.x + spacing * float(i), start.y, start.z);
            if (!AddBody(s, s.shapes.back(), at))
                return false;
            SimActor* part = s.bodies.back();
            SimActor* parent = i > 0 ? r.parts.back().back() : nullptr;
            if (!simActorSetAnimLink(part, actor, link | (i == 0 ? kSimLinkReference : 0u), &actor->nodes[i],
                                     nullptr, parent, nullptr))
                return false;
            simActorSetSystem(part, sys);
            r.parts.back().push_back(part);
            if (parent) {
                SimJoint* joint =
                    simCreateJoint(nullptr, parent, part, &towardsNext, &towardsLast, jointFlags, kSimJointTypeBall, nullptr, nullptr);
                if (!joint)
                    return false;
                simWorldAddJoint(&s.world, joint, 0);
                s.joints.push_back(joint);
                r.joints.back().push_back(joint);
            }
        }
        sys->bodies = r.parts.back().data();
        sys->bodyCount = kRagdollParts;
        sys->joints = r.joints.back().data();
        sys->jointCount = kRagdollParts - 1;
        SimRingLink* sentinel = s.world.systemRing;
        sys->ring.next = sentinel->next;
        sys->ring.prev = sentinel;
        sentinel->next->prev = &sys->ring;
        sentinel->next = &sys->ring;
        ++s.world.systemCount;
    }
    return true;
}

void ReleaseRagdolls(Scene& s, Ragdolls& r)
{
    for (auto& sys : r.systems) {
        sys->ring.prev->next = sys->ring.next;
        sys->ring.next->prev = sys->ring.prev;
    }
    s.world.systemCount = 0;
    for (auto& parts : r.parts)
        for (SimActor* part : parts)
            simActorSetSystem(part, nullptr);
    Release(s);
    for (Actor* actor : r.actors)
        bDeleteActor(actor);
    if (r.data) {
        bReleaseActor(&r.data->header);
        bkFreeResource(&r.data->header);
    }
}

// Frames of one ragdoll scene with the system stages timed; microseconds a frame and of the
// system stages a frame.
std::pair<double, double> TimeRagdolls(int32_t mode, bool* built)
{
    Scene s;
    Ragdolls r;
    *built = BuildRagdolls(s, r, mode);
    if (!*built) {
        ReleaseRagdolls(s, r);
        return {0.0, 0.0};
    }
    TimeFrames(s, 30);
    const SimStepHooks timed = SystemTimedHooks();
    const SimStepHooks* saved = simSetStepHooks(&timed);
    g_systemSeconds = 0.0;
    const FrameFigures f = TimeFrames(s, kTimedFrames);
    simSetStepHooks(saved);
    ReleaseRagdolls(s, r);
    return {f.us, g_systemSeconds * 1e6 / kTimedFrames};
}

void RagdollScenes(bool workers)
{
    const int parts = kRagdolls * kRagdollParts;
    for (const int32_t mode : {6, 2}) {
        bool built = false;
        const auto figures = TimeRagdolls(mode, &built);
        if (!built) {
            std::printf("bench_physics_step: the ragdolls could not be built\n");
            return;
        }
        std::printf("ragdolls mode %d (%s): %d parts: %.1f us a frame; system stages %.1f us a frame, %.3f us per "
                    "part a frame\n",
                    mode, workers ? "jobs on the workers" : "jobs inline", parts, figures.first, figures.second,
                    figures.second / parts);
    }
}


// ---- the vehicle ----------------------------------------------------------------------

constexpr float kControllerTarget = 0.05;
constexpr float kChassisHalf = 1.0f;
constexpr float kChassisMass = 800.0f;
constexpr float kWheelRadius = 0.4f;
constexpr float kWheelMass = 20.0f;
constexpr float kDesignerTorque = 0.5f;

struct Vehicle {
    SimActor* chassis = nullptr;
    SimActor* wheels[4] = {};
    SimJointRecord* joints[4] = {};
    SimCurve curve{};
    SimSystemController gearbox{};
    SimSystemController steering{};
    SimSystemController brakes{};
};

bool BuildVehicle(Scene& s, Vehicle& v)
{
    if (!Begin(s, 256, test_support::MakeArena(12, 40.0f, 7), kJointRows))
        return false;
    simWorldSetParameters(&s.world, kForceWorldType, 1.0f, 0.0f, 0.0f, kStep);
    s.shapes = {BoxShape(kChassisHalf, kChassisMass), SphereShape(kWheelRadius, kWheelMass)};
    const Vector3 centre = P(20.0f, 22.0f, 20.0f);
    if (!AddBody(s, s.shapes[0], centre))
        return false;
    v.chassis = s.bodies.back();
    // Wheels 0 and 1 in front (+z), 2 and 3 behind; the axle is each wheel's x axis.
    const float corner[4][2] = {{-1.3f, 1.5f}, {1.3f, 1.5f}, {-1.3f, -1.5f}, {1.3f, -1.5f}};
    const float block[13] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0};  // axle x on the wheel, suspension y
    for (int i = 0; i < 4; ++i) {
        const Vector3 at = P(centre.x + corner[i][0], centre.y - 0.6f, centre.z + corner[i][1]);
        if (!AddBody(s, s.shapes[1], at))
            return false;
        v.wheels[i] = s.bodies.back();
        const Vector3 anchorA = P(corner[i][0], -0.6f, corner[i][1]);
        const Vector3 anchorB = P(0, 0, 0);
        SimJoint* joint = simCreateJoint(nullptr, v.chassis, v.wheels[i], &anchorA, &anchorB, kSimJointEnabled,
                                         kSimJointTypeWheel, block, nullptr);
        if (!joint)
            return false;
        simWorldAddJoint(&s.world, joint, 0);
        s.joints.push_back(joint);
        v.joints[i] = joint;
    }
    if (!simCreateCurve(&v.curve, kSimDefaultTorqueCurvePoints, kSimDefaultTorqueCurve, kDesignerTorque))
        return false;

    SimControllerParams gear{};
    for (int i = 0; i < 4; ++i) {
        gear.gearbox.axles[i] = P(1, 0, 0);
        gear.gearbox.wheels[i] = v.wheels[i];
    }
    gear.gearbox.throttle = 0.6f;
    gear.gearbox.gearCount = 5;
    gear.gearbox.currentGear = 1;
    gear.gearbox.flags = kSimGearboxAutomatic | kSimGearboxDifferential | kSimGearboxNoDriveInAir;
    gear.gearbox.finalRatio = 3.5f;
    gear.gearbox.upShiftSpeed = 5000.0f;
    gear.gearbox.downShiftSpeed = 2000.0f;
    gear.gearbox.differential = 1.5f;
    gear.gearbox.driveLayout = kSimGearboxLayoutChosen;
    const float ratios[5] = {3.0f, 3.0f, 2.0f, 1.4f, 1.0f};
    for (int i = 0; i < 5; ++i)
        gear.gearbox.ratios[i] = ratios[i];
    gear.gearbox.torqueCurve = &v.curve;
    simCreateController(&v.gearbox, kSimControllerGearbox, &gear, kSimControllerEnabled, nullptr);

    SimControllerParams steer{};
    steer.steering.jointCount = 2;
    steer.steering.flags = kSimSteeringRateLimited;
    steer.steering.gain = 0.4f;
    steer.steering.rate = 1.5f;
    steer.steering.wheelCount = 2;
    for (int i = 0; i < 2; ++i) {
        steer.steering.joints[i] = v.joints[i];
        steer.steering.wheels[i] = v.wheels[i];
    }
    simCreateController(&v.steering, kSimControllerSteering, &steer, kSimControllerEnabled, nullptr);

    SimControllerParams brake{};
    for (int i = 0; i < 4; ++i) {
        brake.brakes.axles[i] = P(1, 0, 0);
        brake.brakes.wheels[i] = v.wheels[i];
    }
    brake.brakes.power = 0.05f;
    brake.brakes.wheelCount = 4;
    brake.brakes.mode = kSimBrakeModeTorque;
    brake.brakes.gain = 1.0f;
    brake.brakes.cap = 50.0f;
    brake.brakes.referenceBody = v.chassis;
    simCreateController(&v.brakes, kSimControllerBrakes, &brake, kSimControllerEnabled, nullptr);

    for (SimSystemController* c : {&v.gearbox, &v.steering, &v.brakes})
        simControllerAttach(c, v.chassis, nullptr, nullptr);
    return true;
}

void ReleaseVehicle(Scene& s, Vehicle& v)
{
    for (SimSystemController* c : {&v.gearbox, &v.steering, &v.brakes})
        simDestroyController(c);
    Release(s);
}

double g_controllerSeconds = 0.0;

void TimedControllers(SimWorld* world, SimActor* body, float dt)
{
    const auto start = std::chrono::steady_clock::now();
    simRunBodyControllers(world, body, dt);
    g_controllerSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Frames with the steering input swinging from side to side, as a driver would.
FrameFigures DriveFrames(Scene& s, Vehicle& v, int frames, int* frame)
{
    FrameFigures total;
    for (int i = 0; i < frames; ++i, ++*frame) {
        simControllerSetPower(&v.steering, std::sin(float(*frame) * 0.02f));
        const FrameFigures f = TimeFrames(s, 1);
        total.us += f.us;
        total.awake += f.awake;
        total.contacts += f.contacts;
    }
    total.us /= frames;
    total.awake /= frames;
    total.contacts /= frames;
    return total;
}

void VehicleScene()
{
    Scene s;
    Vehicle v;
    if (!BuildVehicle(s, v)) {
        std::printf("bench_physics_step: the vehicle could not be built\n");
        ReleaseVehicle(s, v);
        return;
    }
    int frame = 0;
    DriveFrames(s, v, kWarmFrames, &frame);
    SimActorControllerRun* saved = simSetActorControllerRun(TimedControllers);
    g_controllerSeconds = 0.0;
    const FrameFigures with = DriveFrames(s, v, kTimedFrames, &frame);
    const double controllerUs = g_controllerSeconds * 1e6 / kTimedFrames;
    // The same scene's frames without the controllers (the car coasts on).
    simSetActorControllerRun(nullptr);
    const FrameFigures without = DriveFrames(s, v, kTimedFrames, &frame);
    simSetActorControllerRun(saved);
    const double share = controllerUs / with.us;
    std::printf("vehicle: 4 wheels on type-10 joints, gearbox, steering and brakes: %.1f us a frame, %.1f awake "
                "bodies, %.1f contacts; gear %d at %.0f rpm\n",
                with.us, with.awake, with.contacts, v.gearbox.params.gearbox.currentGear,
                double(v.gearbox.params.gearbox.engineSpeed));
    std::printf("  controller stage %.2f us a frame: %.1f%% of the step (target at most %.0f%%); frame without "
                "controllers %.1f us\n",
                controllerUs, share * 100.0, double(kControllerTarget) * 100.0, without.us);
    ReleaseVehicle(s, v);
}

constexpr int32_t kArenaParticles = 1000;
constexpr double kParticleTarget = 2.0;

// A plain Euler step of the same particles: gravity and drag, velocity, then position.
void EulerParticles(SimParticle* particles, int32_t count, const Vector3& gravity, float drag, float dt)
{
    for (int32_t i = 0; i < count; ++i) {
        SimParticle& p = particles[i];
        const float ax = gravity.x + drag * p.velocity.x;
        const float ay = gravity.y + drag * p.velocity.y;
        const float az = gravity.z + drag * p.velocity.z;
        p.velocity.x += ax * dt;
        p.velocity.y += ay * dt;
        p.velocity.z += az * dt;
        p.position.x += p.velocity.x * dt;
        p.position.y += p.velocity.y * dt;
        p.position.z += p.velocity.z * dt;
    }
}

// The same loop writing what a particle record keeps of a step besides its motion: the previous
// position, force, acceleration and displacement, and the life counted down.
void EulerParticlesKept(SimParticle* particles, float* lives, int32_t count, const Vector3& gravity, float drag,
                        float dt)
{
    for (int32_t i = 0; i < count; ++i) {
        SimParticle& p = particles[i];
        lives[i] -= dt;
        p.previousPosition = p.position;
        const float fx = gravity.x + drag * p.velocity.x;
        const float fy = gravity.y + drag * p.velocity.y;
        const float fz = gravity.z + drag * p.velocity.z;
        p.force = {fx, fy, fz, 1.0f};
        p.acceleration = {fx, fy, fz, 1.0f};
        p.velocity.x += fx * dt;
        p.velocity.y += fy * dt;
        p.velocity.z += fz * dt;
        p.displacement = {p.velocity.x * dt, p.velocity.y * dt, p.velocity.z * dt, 1.0f};
        p.position.x += p.displacement.x;
        p.position.y += p.displacement.y;
        p.position.z += p.displacement.z;
    }
}

// 1,000 particles in a 10 x 10 x 10 cloud over the arena floor, moving outwards and up.
void Scatter(SimSystemRecord* system)
{
    for (int32_t i = 0; i < kArenaParticles; ++i) {
        SimParticle* p = simParticleAlloc(system, 1e6f);
        if (!p)
            return;
        p->position = P(15.0f + float(i % 10), 24.0f + float(i / 100), 15.0f + float((i / 10) % 10));
        p->previousPosition = p->position;
        p->velocity = P(0.1f * float(i % 7) - 0.3f, 2.0f + 0.1f * float(i % 5), 0.1f * float(i % 3) - 0.1f);
    }
}

void ParticleScene(int profiledSteps)
{
    Scene s;
    if (!Begin(s, 1024, test_support::MakeArena(12, 40.0f, 7))) {
        std::printf("bench_physics_step: the particle arena could not be built\n");
        Release(s);
        return;
    }
    CollSphere cloud{P(0, 0, 0), 20.0f};
    SimSystemRecord* system =
        simCreateParticleSystem(nullptr, kArenaParticles, 0, 1.0f, kCollKindSphere, &cloud, 0, nullptr, 32, 0);
    if (!system) {
        std::printf("bench_physics_step: the particle system could not be made\n");
        Release(s);
        return;
    }
    system->dragCoefficient = 1000.0f;
    simWorldAddSystem(&s.world, system, kCollNullNode);
    simSystemSetPosition(system, P(20.0f, 20.0f, 20.0f), 1, 0);
    Scatter(system);

    // Integration alone, then the plain loop over the same records, each from the same start.
    std::vector<SimParticle> start(system->particles, system->particles + kArenaParticles);
    const auto restart = [&] { std::copy(start.begin(), start.end(), system->particles); };
    constexpr int kSteps = 120;
    const double integration = BestSecondsPerRun(5, 1, [&] {
        restart();
        for (int i = 0; i < kSteps; ++i)
            simParticleSystemStep(system, kStep);
    });
    const Vector3 g = s.world.gravity;
    const float drag = -s.world.mediumViscosity * system->dragCoefficient;
    const double euler = BestSecondsPerRun(5, 1, [&] {
        restart();
        for (int i = 0; i < kSteps; ++i)
            EulerParticles(system->particles, kArenaParticles, g, drag, kStep);
    });
    std::vector<float> lives(system->lives, system->lives + kArenaParticles);
    const double kept = BestSecondsPerRun(5, 1, [&] {
        restart();
        for (int i = 0; i < kSteps; ++i)
            EulerParticlesKept(system->particles, lives.data(), kArenaParticles, g, drag, kStep);
    });
    const double ratio = integration / euler;
    std::printf("particles: %d particles, integration without collision %.2f us a step, plain Euler loop %.2f us "
                "a step: %.2f x (target at most %.0f x): %s\n",
                kArenaParticles, integration * 1e6 / kSteps, euler * 1e6 / kSteps, ratio, kParticleTarget,
                ratio <= kParticleTarget ? "met" : "MISSED");
    std::printf("  the plain loop also writing the previous position, force, acceleration, displacement and "
                "life: %.2f us a step (integration / that %.2f x)\n",
                kept * 1e6 / kSteps, integration / kept);
    if (profiledSteps > 0) {
        restart();
        const ProfileWindow window;
        for (int i = 0; i < profiledSteps; ++i)
            simParticleSystemStep(system, kStep);
    }

    // The arena frame with the particles falling onto the floor and colliding with it.
    restart();
    TimeFrames(s, kWarmFrames);
    const FrameFigures f = TimeFrames(s, kTimedFrames);
    int resting = 0;
    for (int32_t i = 0; i < kArenaParticles; ++i)
        resting += (system->particles[i].flags & kSimParticleAtRest) ? 1 : 0;
    std::printf("  arena frame with the particles colliding: %.1f us a frame (%.2f us a particle), %d at rest\n",
                f.us, f.us / kArenaParticles, resting);
    simDestroySystem(system);
    Release(s);
}

// The tree's pair search against a box test of all pairs over the same bodies.
// "threaded": the arena stepped on its world's simulation thread, each frame handed over (the
// three words written, one signal, a spin until the thread is done), against the same arena
// stepped on the main thread. Target: at most 1.1 x.
constexpr double kThreadTarget = 1.10;
constexpr uint32_t kThreadedWorld = 0x20000000;

double ThreadedFrameUs(Scene& s, int frames)
{
    SimThreadBlock* block = s.world.threadBlock;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        block->frameTime.store(kFrame, std::memory_order_release);
        block->flags.store(kSimUpdateKeepFlags, std::memory_order_release);
        block->collisionOptions.store(0, std::memory_order_release);
        block->pending.store(1, std::memory_order_release);
        bSignalSemaphore(block->semaphore, 0);
        while (block->pending.load(std::memory_order_acquire) != 0)
            bYield();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e6 / frames;
}

int ThreadedArena()
{
    if (!bkInitThreads())
        return 1;
    Scene plain;
    Scene threaded;
    if (!BuildArena(plain) || !BuildArena(threaded, 0, kThreadedWorld)) {
        std::printf("bench_physics_step: the threaded arena could not be built\n");
        Release(threaded);
        Release(plain);
        return 1;
    }
    TimeFrames(plain, kWarmFrames);
    ThreadedFrameUs(threaded, kWarmFrames);
    // Alternating runs, the best of each, so that neither side gets the quieter machine.
    double onMain = 1e30;
    double thread = 1e30;
    for (int run = 0; run < 3; ++run) {
        onMain = std::min(onMain, TimeFrames(plain, kTimedFrames / 3).us);
        thread = std::min(thread, ThreadedFrameUs(threaded, kTimedFrames / 3));
    }
    std::printf("threaded: %.1f us a frame on the simulation thread (hand-over included), %.1f us on the main "
                "thread: %.2f x (target <= %.2f)\n",
                thread, onMain, thread / onMain, kThreadTarget);
    Release(threaded);
    Release(plain);
    return 0;
}

// Foot placement of four two-legged walkers standing on the arena floor, a frame of all four
// (eight ground probes, the offsets, the pelvis and the reach requests) against the eight sphere
// queries alone through one query node. Target: at most 2 x.
constexpr double kFeetTarget = 2.0;
constexpr int kWalkers = 4;

int FootPlacementScene()
{
    Scene s;
    if (!BuildArena(s)) {
        std::printf("bench_physics_step: the walkers' arena could not be built\n");
        Release(s);
        return 1;
    }
    test_support::ActorDataDesc desc = test_support::ChainActorDesc(7, 0);
    // pelvis - upper - middle - foot twice: nodes 1-3 and 4-6, the second leg hung from the root.
    desc.nodes[4].parent = 0;
    std::vector<uint8_t> bytes = test_support::WriteActorData(desc);
    bkResource* resource = bFixupActor(nullptr, nullptr, 0x5241, nullptr, bytes.data(), uint32_t(bytes.size()));
    ActorData* data = resource ? bActorDataOf(resource) : nullptr;
    if (!data) {
        Release(s);
        return 1;
    }
    const float savedFrame = timedelta;
    timedelta = kFrame;
    std::vector<Actor*> actors;
    std::vector<FootPlacement*> modules(kWalkers, nullptr);
    std::vector<Vector3> starts;
    for (int w = 0; w < kWalkers; ++w) {
        Actor* actor = bCreateActor(nullptr, data, 1, 2, 0, 0);
        if (!actor)
            break;
        actors.push_back(actor);
        const float x = 10.0f + 6.0f * float(w);
        actor->world.m[3][0] = x;
        actor->world.m[3][1] = 15.0f;
        actor->world.m[3][2] = 20.0f;
        actor->position = P(x, 15.0f, 20.0f);
        for (int leg = 0; leg < 2; ++leg) {
            ActorNode& foot = actor->nodes[3 + 3 * leg];
            foot.model.m[3][0] = leg == 0 ? -1.0f : 1.0f;
            foot.model.m[3][1] = -10.0f;
            foot.model.m[3][2] = 0.0f;
            starts.push_back(P(x + foot.model.m[3][0], 5.0f, 20.0f));
        }
        const uint32_t root = actor->nodes[0].nameKey;
        const uint32_t feet[2] = {actor->nodes[3].nameKey, actor->nodes[6].nameKey};
        const uint32_t middles[2] = {actor->nodes[2].nameKey, actor->nodes[5].nameKey};
        const uint32_t uppers[2] = {actor->nodes[1].nameKey, actor->nodes[4].nameKey};
        footPlacementEnable(&modules[size_t(w)], 1, actor, root, feet, middles, uppers, 2, 0, 0, nullptr);
    }
    if (actors.size() == size_t(kWalkers)) {
        auto frame = [&] {
            for (int w = 0; w < kWalkers; ++w) {
                actors[size_t(w)]->nodes[0].position.y = 0.0f;
                modules[size_t(w)]->Update(1, 0.0f, 0.0f, &s.world);
            }
        };
        auto raw = [&] {
            collNodeRef node = kCollNullNode;
            if (!collNodeCreate(&node, "CollisionNode", 0))
                return;
            simInitQueryNode(&s.world, node, 0, 0);
            for (const Vector3& at : starts) {
                CollContact contact{};
                SimQueryParams params;
                simInitQueryParams(&params);
                params.flags = 0x107;
                params.contacts = &contact;
                params.maximum = 1;
                CollSphere sphere{};
                sphere.centre = P(at.x, at.y + 50.0f, at.z);
                sphere.radius = 10.0f;
                Vector3 motion = {0.0f, -100.0f, 0.0f, 1.0f};
                simWorldShapeQueryNode(&s.world, node, kCollKindSphere, &sphere, &motion, &params, nullptr, nullptr,
                                       nullptr);
            }
            collNodeFree(&node, "CollisionNode");
        };
        const double placed = BestSecondsPerRun(5, 200, frame);
        const double probes = BestSecondsPerRun(5, 200, raw);
        std::printf("walkers' feet: %.2f us a frame for %d walkers, the %zu sphere queries alone %.2f us: %.2f x "
                    "(target <= %.1f)\n",
                    placed * 1e6, kWalkers, starts.size(), probes * 1e6, placed / probes, kFeetTarget);
    }
    for (FootPlacement*& module : modules)
        footPlacementDelete(&module);
    for (Actor* actor : actors)
        bDeleteActor(actor);
    bReleaseActor(&data->header);
    bkFreeResource(&data->header);
    timedelta = savedFrame;
    Release(s);
    return actors.size() == size_t(kWalkers) ? 0 : 1;
}

constexpr int kMovedSearches = 60;
// Frames the piles filed at the top level are stepped before their search is timed, and frames
// the grouped piles' stages are timed over before theirs.
constexpr int kFlatSearchFrames = 30;
constexpr int kStressStageFrames = 20;

// A frame, then the pair search timed as detection makes it (the visit changes no node): its
// seconds, and the pairs it visited.
double SearchAfterFrame(Scene& s, long* searched)
{
    auto* tree = static_cast<CollTree*>(s.world.collisionTree);
    simWorldUpdate(&s.world, kFrame, kSimUpdateKeepFlags, 0);
    collTreeRefitAwake(tree);
    *searched = 0;
    const auto start = std::chrono::steady_clock::now();
    collTreeForEachPair(tree, CountPair, searched, kCollSearchVisitsKeepNodes);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Prints the search's figures; the seconds of one search. The search keeps what it learnt of
// the tree from pass to pass, so a search repeated on bodies that did not move is its best
// case: each search timed is the first after a frame moved the bodies (the median of them).
double PairSearch(const char* filing, Scene& s)
{
    auto* tree = static_cast<CollTree*>(s.world.collisionTree);
    long searched = 0;
    long brute = 0;
    // Each search is followed by a box test of all pairs of the same bodies, so that a slow spell
    // of the machine falls on both: the two figures set against each other are medians of
    // passes timed side by side.
    std::vector<double> passes, boxTests;
    std::vector<Vector3> lo, hi;
    for (int i = 0; i < kMovedSearches; ++i) {
        passes.push_back(SearchAfterFrame(s, &searched));
        lo.clear();
        hi.clear();
        for (const SimActor* body : s.bodies) {
            const float r = 0.7f;  // the larger shape's bounding radius
            lo.push_back(P(body->position.x - r, body->position.y - r, body->position.z - r));
            hi.push_back(P(body->position.x + r, body->position.y + r, body->position.z + r));
        }
        const auto boxStart = std::chrono::steady_clock::now();
        brute = BruteForcePairs(lo, hi);
        boxTests.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - boxStart).count());
    }
    // Like against like: the medians, and for comparison the fastest of each.
    std::sort(passes.begin(), passes.end());
    std::sort(boxTests.begin(), boxTests.end());
    const double search = passes[kMovedSearches / 2];
    const double all = boxTests[kMovedSearches / 2];
    const double speedup = all / search;
    std::printf("pair search at %zu bodies, %s: %.1f us after a frame (median of %d, fastest %.1f; %ld pairs "
                "visited); box test of all pairs %.1f us (median of as many, each after a search, fastest %.1f; "
                "%ld overlapping): %.2f x faster, fastest against fastest %.2f x (target at least %.0f x): %s\n",
                s.bodies.size(), filing, search * 1e6, kMovedSearches, passes.front() * 1e6, searched, all * 1e6,
                boxTests.front() * 1e6, brute, speedup, boxTests.front() / passes.front(), kSearchTarget,
                speedup >= kSearchTarget ? "met" : "MISSED");
    // The piles have come to rest by now, so each search above finds the bodies where the frame's
    // last search left them. The same with every body's sweep end and box moved a little (well
    // within the slack of the kept candidates) before each search and put back after it: the
    // search has to test its candidates again, as while the piles still shift.
    std::vector<double> nudgedPasses;
    for (int i = 0; i < kMovedSearches; ++i) {
        simWorldUpdate(&s.world, kFrame, kSimUpdateKeepFlags, 0);
        collTreeRefitAwake(tree);
        struct Kept {
            Vector3 end;
            AABox box;
        };
        std::vector<Kept> kept;
        const float nudge = (i % 2 == 0 ? 1.0f : -1.0f) * 1e-3f;
        for (const SimActor* body : s.bodies) {
            const collNodeRef node = {body->node.handle, body->node.block};
            Vector3& end = coll_tree_detail::SweepEnd(node);
            AABox* box = coll_tree_detail::BoxOf(node);
            kept.push_back({end, box ? *box : AABox{}});
            end.x += nudge;
            if (box) {
                box->min.x += nudge;
                box->max.x += nudge;
            }
        }
        long again = 0;
        const auto start = std::chrono::steady_clock::now();
        collTreeForEachPair(tree, CountPair, &again, kCollSearchVisitsKeepNodes);
        nudgedPasses.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        for (size_t b = 0; b < s.bodies.size(); ++b) {
            const collNodeRef node = {s.bodies[b]->node.handle, s.bodies[b]->node.block};
            coll_tree_detail::SweepEnd(node) = kept[b].end;
            if (AABox* box = coll_tree_detail::BoxOf(node))
                *box = kept[b].box;
        }
    }
    std::nth_element(nudgedPasses.begin(), nudgedPasses.begin() + kMovedSearches / 2, nudgedPasses.end());
    const double nudged = nudgedPasses[kMovedSearches / 2];
    std::printf("  with every body moved a little before each search: %.1f us (median of %d): %.2f x faster than "
                "the box test of all pairs\n",
                nudged * 1e6, kMovedSearches, all / nudged);
    // What no search can save: the visited pairs' own bounds tests and visits, with nothing to find.
    std::vector<std::pair<collNodeRef, collNodeRef>> visited;
    collTreeForEachPair(tree, KeepPair, &visited);
    long again = 0;
    const double floor = BestSecondsPerRun(5, 5, [&] {
        again = 0;
        for (const auto& pair : visited)
            collPairTest(tree, pair.first, pair.second, coll_tree_detail::Kind(pair.first),
                         coll_tree_detail::Kind(pair.second), CountPair, &again);
    });
    std::printf("  the %ld visited pairs alone through their bounds tests and the visit: %.1f us (%.1f ns a pair); "
                "the search spends %.1f us more\n",
                again, floor * 1e6, floor * 1e9 / double(again > 0 ? again : 1), (search - floor) * 1e6);
    return search;
}

// ---- walkers ----

constexpr int kSteeredWalkers = 4;
constexpr float kWalkerRadius = 20.0f;
constexpr float kWalkerSpeed = 100.0f;
constexpr float kWalkerGravity = 980.0f;

// Frames of the walker scene: with controllers, each walker's frame update before the world's
// update and its ground tracking after it.
double WalkerFrames(Scene& s, std::vector<SimulationObjectController*>& walkers, int frames)
{
    double seconds = 0.0;
    for (int i = 0; i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        for (SimulationObjectController* walker : walkers)
            walker->Update();
        simWorldUpdate(&s.world, kFrame, kSimUpdateKeepFlags, 0);
        for (SimulationObjectController* walker : walkers)
            walker->TrackGround();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return seconds * 1e6 / frames;
}

// The walkers on a rolling floor with (controlled) or without controllers; microseconds a frame.
double TimeWalkers(bool controlled, bool* built)
{
    Scene s;
    *built = false;
    if (!Begin(s, 256, test_support::MakeArena(16, 1600.0f, 7)))
        return 0.0;
    simWorldSetGravity(&s.world, {0.0f, -kWalkerGravity, 0.0f, 1.0f});
    s.shapes = {SphereShape(kWalkerRadius, 1.0f)};
    const Vector3 directions[kSteeredWalkers] = {P(1, 0, 0), P(0, 0, 1), P(-1, 0, 0), P(0, 0, -1)};
    for (int i = 0; i < kSteeredWalkers; ++i)
        if (!AddBody(s, s.shapes[0], P(800.0f + 200.0f * directions[i].z, 60.0f, 800.0f + 200.0f * directions[i].x)))
            return 0.0;
    // The objects the controllers steer through: no node, the scene's body as the reference body.
    std::vector<std::unique_ptr<CQSimulationObject>> objects;
    std::vector<SimulationObjectController*> walkers;
    for (int i = 0; i < kSteeredWalkers; ++i) {
        SimActor* body = s.bodies[size_t(i)];
        const Vector3 move = {directions[i].x * kWalkerSpeed, 0.0f, directions[i].z * kWalkerSpeed, 1.0f};
        if (!controlled) {
            simActorSetVelocity(body, move, kSimFrameWorld);
            continue;
        }
        objects.push_back(std::make_unique<CQSimulationObject>(nullptr));
        CQSimulationObject* object = objects.back().get();
        object->body = body;
        object->bodySlot = &object->body;
        auto* walker = new SimulationObjectController(object);
        walker->OnBodyReady();
        walker->OnWorldChanged(&s.world, 1);
        walker->SetMoveInput(move, 0);
        walkers.push_back(walker);
    }
    const float savedStep = timedelta;
    timedelta = kFrame;
    WalkerFrames(s, walkers, kWarmFrames);
    const double us = WalkerFrames(s, walkers, kTimedFrames);
    timedelta = savedStep;
    for (SimulationObjectController* walker : walkers)
        delete walker;
    // The bodies are the scene's: the objects let go of them first.
    for (auto& object : objects) {
        object->body = nullptr;
        object->bodySlot = nullptr;
    }
    objects.clear();
    Release(s);
    *built = true;
    return us;
}

bool WalkerScene()
{
    bool built = false;
    const double plain = TimeWalkers(false, &built);
    if (!built)
        return false;
    const double controlled = TimeWalkers(true, &built);
    if (!built)
        return false;
    std::printf("walkers: %d walkers, %.1f us a frame with controllers, %.1f us without (controlled / plain %.2f); "
                "controllers %.2f us a walker a frame\n",
                kSteeredWalkers, controlled, plain, controlled / plain, (controlled - plain) / kSteeredWalkers);
    return true;
}

} // namespace

// Where a frame of the piles goes: detection alone (search, pair tests, events), then the stages
// no frame can skip, each alone at its floor, set against the frame. `base` is the baseline of
// the piles as they are now.
void PrintFloors(const char* name, const char* filing, Scene& s, double base, double frameUs)
{
    const double detect = BestSecondsPerRun(3, 5, [&] { simCollisionDetect(&s.world); });
    std::printf("%s detection alone: %.1f us a pass (%d events); a frame runs two passes or more\n", name,
                detect * 1e6, s.world.eventCount);
    size_t tested = 0, swept = 0;
    const double tests = DetectionPairTests(s, &tested, &swept);
    std::printf("  its %zu pair tests (%zu along their motion) replayed alone: %.1f us; the search, events and "
                "the rest of detection %.1f us\n",
                tested, swept, tests * 1e6, (detect - tests) * 1e6);
    // Two passes a frame: the pair tests and integration (the baseline), the search, the
    // reduction of the events into the cache and the contact response.
    const std::vector<SimCollisionEvent> events(
        s.world.events, s.world.events + std::min(s.world.eventCount, s.world.pairCapacity));
    const double reduce = BestSecondsPerRun(3, 5, [&] {
        std::copy(events.begin(), events.end(), s.world.events);
        s.world.eventCount = int32_t(events.size());
        simReduceContacts(&s.world);
    });
    // The response's forces and impulses, taken back so that the frames after go on as they would.
    struct Motion {
        Vector3 v, w, f, t;
    };
    std::vector<Motion> motion;
    for (const SimActor* body : s.bodies)
        motion.push_back({body->velocity, body->angularVelocity, body->force, body->torque});
    const double respond =
        BestSecondsPerRun(3, 5, [&] { simContactResponseStage(&s.world, s.world.stepLength); });
    const int32_t records = s.world.contactCount;
    for (size_t i = 0; i < s.bodies.size(); ++i) {
        SimActor* body = s.bodies[i];
        body->velocity = motion[i].v;
        body->angularVelocity = motion[i].w;
        body->force = motion[i].f;
        body->torque = motion[i].t;
    }
    // The search after each of the next frames (the floors above are of the piles as they are).
    const double search = PairSearch(filing, s);
    const double required = base + 2e6 * (search + reduce + respond);
    std::printf("%s required stages at a floor: baseline %.1f + search 2 x %.1f + reduction 2 x %.1f (%zu "
                "events) + response 2 x %.1f (%d records) = %.1f us a frame: %.2f x the baseline; the frame "
                "spends %.1f us more\n",
                name, base, search * 1e6, reduce * 1e6, events.size(), respond * 1e6, records, required,
                required / base, frameUs - required);
}

// Sleepers that no awake body reaches (their bounding spheres this far apart or more) pair with
// nothing in a frame, but every search still reads them as members of their rings.
constexpr float kReachSlack = 0.1f;
// Rings with this many members or more are swept while the scenes without those sleepers are timed.
constexpr int kThinRingSweepMinimum = 8;
// Frames stepped of one scene before the other's.
constexpr int kFarSleeperBlock = 10;

// The stress scene built afresh and stepped the given frames; false, said and released, when it
// cannot be built.
bool StressSteppedTo(Scene& s, bool grouped, int frames)
{
    if (!BuildStress(s, grouped)) {
        std::printf("bench_physics_step: the stress scene could not be built\n");
        Release(s);
        return false;
    }
    TimeFrames(s, frames);
    return true;
}

// The spread piles stepped twice over the timed frames: once whole, and once with every sleeper
// that no awake body reaches taken out at 8 s. The second frame is what the first would cost if
// nothing at all were done for those sleepers: the most that a search and a refit passing them by
// could save. False when the scene cannot be built.
bool WithoutFarSleepers(bool grouped, double baseUs)
{
    Scene whole, lean;
    if (!StressSteppedTo(whole, grouped, kSpreadUntimedFrames))
        return false;
    if (!StressSteppedTo(lean, grouped, kSpreadUntimedFrames)) {
        Release(whole);
        return false;
    }
    std::vector<const SimActor*> awake;
    const SimActor* sentinel = lean.world.awakeRings[0];
    for (const SimActor* at = sentinel->nextActive; at && at != sentinel; at = at->nextActive)
        awake.push_back(at);
    const auto reached = [&awake](const SimActor* b) {
        for (const SimActor* a : awake) {
            if (a == b)
                return true;
            const float dx = a->position.x - b->position.x, dy = a->position.y - b->position.y,
                        dz = a->position.z - b->position.z;
            const float reach = a->shape->radius + b->shape->radius + kReachSlack;
            if (dx * dx + dy * dy + dz * dz < reach * reach)
                return true;
        }
        return false;
    };
    // The bodies kept, with their twins in the whole scene.
    std::vector<SimActor*> kept, twins;
    for (size_t i = 0; i < lean.bodies.size(); ++i) {
        SimActor* b = lean.bodies[i];
        if (reached(b)) {
            kept.push_back(b);
            twins.push_back(whole.bodies[i]);
            continue;
        }
        simWorldRemoveActor(&lean.world, b);
        simDestroyActor(b);
    }
    const size_t removed = lean.bodies.size() - kept.size();
    lean.bodies = kept;
    // Stepped in turn a few frames at a time, so that a slow spell of the machine falls on both:
    // frame by frame, each would find the other scene's data in the caches. Both with rings of a
    // few members swept: the thinned piles' rings would otherwise fall below the sweep's minimum
    // and be walked pair by pair, which costs more than all it saves.
    const int sweepMinimum = collSetPairSweepMinimum(kThinRingSweepMinimum);
    FrameFigures w, l;
    for (int done = 0; done < kStressTimedFrames; done += kFarSleeperBlock) {
        const int frames = std::min(kFarSleeperBlock, kStressTimedFrames - done);
        for (auto [scene, sum] : {std::pair{&whole, &w}, std::pair{&lean, &l}}) {
            const FrameFigures block = TimeFrames(*scene, frames);
            sum->us += block.us * frames / kStressTimedFrames;
            sum->awake += block.awake * frames / kStressTimedFrames;
        }
    }
    collSetPairSweepMinimum(sweepMinimum);
    float apart = 0.0f;
    for (size_t i = 0; i < kept.size(); ++i) {
        const Vector3 &p = kept[i]->position, &q = twins[i]->position;
        apart = std::max(apart, std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                                          (p.z - q.z) * (p.z - q.z)));
    }
    std::printf("  with the %zu sleepers that no awake body reaches taken out at 8 s (rings of %d or more swept): "
                "%.1f us a frame against %.1f whole (%.2f of it; %.2f x the baseline); %.1f and %.1f awake on "
                "average; the bodies left end at most %.3g from their twins\n",
                removed, kThinRingSweepMinimum, l.us, w.us, l.us / w.us, l.us / baseUs, l.awake, w.awake,
                double(apart));
    Release(whole);
    Release(lean);
    return true;
}

// The stress scene from 8 s on, when the piles have slumped and spread: its frames against their
// baseline, its state digest, and where a frame goes. False when the scene cannot be built.
bool SpreadPiles(bool grouped)
{
    const auto build = [grouped](Scene& s) { return BuildStress(s, grouped); };
    const char* name = grouped ? "stress after the piles spread" : "stress at the top level after the piles spread";
    Scene spread;
    if (!build(spread)) {
        std::printf("bench_physics_step: the stress scene could not be built\n");
        return false;
    }
    TimeFrames(spread, kSpreadUntimedFrames);
    const FrameFigures later = TimeFrames(spread, kStressTimedFrames);
    FramesBaseline laterBase;
    if (!BaselineOverFrames(build, kSpreadUntimedFrames, kStressTimedFrames, kStressBaselineEvery, laterBase)) {
        std::printf("bench_physics_step: the stress scene could not be built\n");
        Release(spread);
        return false;
    }
    PrintScene((std::string(name) + " (from 8 s)").c_str(), spread, later, laterBase, kStressTimedFrames,
               kStressBaselineEvery);
    std::printf("  state after %d frames: digest %016llx\n", kSpreadUntimedFrames + kStressTimedFrames,
                static_cast<unsigned long long>(StateDigest(spread)));
    const std::vector<Pair> spreadPairs = CandidatePairs(spread);
    long spreadFound = 0;
    const double spreadBase = BaselineUs(spread, spreadPairs, &spreadFound);
    PrintFloors(name, grouped ? "piles in groups, spread" : "all at the top level, spread", spread, spreadBase,
                later.us);
    // Where its frames go (a few frames later than the figures above).
    PrintStages(spread, 20);
    Release(spread);
    return WithoutFarSleepers(grouped, laterBase.us);
}

// The spread piles' timed frames alone, again and again, each time from a scene built afresh
// and stepped to 8 s: for a sampling profiler (tools/wine-profile --window), which sees only the
// timed frames. False when the scene cannot be built.
bool SpreadPilesOnly(bool grouped, int times)
{
    double sum = 0.0;
    for (int time = 0; time < times; ++time) {
        Scene s;
        if (!StressSteppedTo(s, grouped, kSpreadUntimedFrames))
            return false;
        FrameFigures f;
        {
            const ProfileWindow window;
            f = TimeFrames(s, kStressTimedFrames);
        }
        std::printf("spread piles %s, %d of %d: %.1f us a frame, %.1f awake\n",
                    grouped ? "in groups" : "at the top level", time + 1, times, f.us, f.awake);
        sum += f.us;
        Release(s);
    }
    std::printf("spread piles %s: %.1f us a frame on average\n", grouped ? "in groups" : "at the top level",
                sum / times);
    return true;
}

// The settled piles' pair search alone, as PairSearch times it: `times` scenes built afresh,
// each stepped to the state the bench searches the piles in and then searched after each of
// its next kMovedSearches frames; the median of all those searches, steadier than one scene's
// for comparing two forms of the search. Not marked for a profiler: under perf a window as short
// as one search runs several times slower than without it. False when the scene cannot be built.
bool SettledSearchOnly(bool grouped, int times)
{
    std::vector<double> passes;
    long searched = 0;
    for (int time = 0; time < times; ++time) {
        Scene s;
        const int frames =
            grouped ? kStressUntimedFrames + kStressTimedFrames + kStressStageFrames : kFlatSearchFrames;
        if (!StressSteppedTo(s, grouped, frames))
            return false;
        for (int i = 0; i < kMovedSearches; ++i)
            passes.push_back(SearchAfterFrame(s, &searched));
        Release(s);
    }
    std::nth_element(passes.begin(), passes.begin() + passes.size() / 2, passes.end());
    std::printf("pair search of the settled piles %s: %.1f us (median of %zu; %ld pairs visited the last time)\n",
                grouped ? "in groups" : "at the top level", passes[passes.size() / 2] * 1e6, passes.size(),
                searched);
    return true;
}

// The box stack and the pyramid, as they are and kept awake; false when one could not be built.
bool StackingScenes()
{
    for (const int variant : {0, 1, 2, 3}) {
        const bool pyramid = (variant & 1) != 0;
        const bool keptAwake = (variant & 2) != 0;
        const char* name = pyramid ? (keptAwake ? "pyramid kept awake" : "pyramid")
                                   : (keptAwake ? "stack kept awake" : "stack");
        Scene s;
        if (!BuildStacking(s, pyramid, keptAwake)) {
            std::printf("bench_physics_step: the %s scene could not be built\n", name);
            return false;
        }
        // Timed from the start: the scene settles (or falls) in its first seconds.
        const FrameFigures f = TimeFrames(s, kTimedFrames);
        FramesBaseline base;
        if (!BaselineOverFrames([&](Scene& twin) { return BuildStacking(twin, pyramid, keptAwake); }, 0,
                                kTimedFrames, kBaselineEvery, base)) {
            std::printf("bench_physics_step: the %s scene could not be built\n", name);
            Release(s);
            return false;
        }
        PrintScene(name, s, f, base, kTimedFrames, kBaselineEvery, kStackingTarget);
        std::printf("  state after %d frames: digest %016llx\n", kTimedFrames,
                    static_cast<unsigned long long>(StateDigest(s)));
        Release(s);
    }
    return true;
}

// The box stack or the pyramid kept awake, its timed frames alone, again and again from a scene
// built afresh: for a sampling profiler (tools/wine-profile --window). False when the scene cannot
// be built.
bool KeptAwakeOnly(bool pyramid, int times)
{
    double sum = 0.0;
    for (int time = 0; time < times; ++time) {
        Scene s;
        if (!BuildStacking(s, pyramid, true))
            return false;
        FrameFigures f;
        {
            const ProfileWindow window;
            f = TimeFrames(s, kTimedFrames);
        }
        sum += f.us;
        Release(s);
    }
    std::printf("%s kept awake: %.1f us a frame on average of %d\n", pyramid ? "pyramid" : "stack", sum / times,
                times);
    return true;
}

int main(int argc, char** argv)
{
    // "stress" runs the stress scene alone; "stacking" the box stack and pyramid scenes alone;
    // "spread [flat] [times]" the spread piles' frames alone,
    // in groups or at the top level, the given number of times (40 unless given); "search [flat]
    // [times]" the settled piles' pair search alone, in that many scenes (50); "awake [pyramid]
    // [times]" the stack (or the pyramid) kept awake alone, that many times (20).
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool stressOnly = mode == "stress";
    test_support::EnsureMemorySystem();
    collCreateNodePools(64, 256, 0, 1, nullptr);
    int status = 0;

    if (mode == "stacking") {
        const bool built = StackingScenes();
        collDestroyNodePools();
        return built ? 0 : 1;
    }
    if (mode == "particles") {
        ParticleScene(argc > 2 ? std::max(1, std::atoi(argv[2])) : 200000);
        collDestroyNodePools();
        return 0;
    }
    if (mode == "awake") {
        int next = 2;
        const bool pyramid = argc > next && std::string(argv[next]) == "pyramid";
        if (pyramid)
            ++next;
        const bool built = KeptAwakeOnly(pyramid, argc > next ? std::max(1, std::atoi(argv[next])) : 20);
        collDestroyNodePools();
        return built ? 0 : 1;
    }
    if (mode == "spread" || mode == "search") {
        int next = 2;
        const bool flat = argc > next && std::string(argv[next]) == "flat";
        if (flat)
            ++next;
        const int given = argc > next ? std::max(1, std::atoi(argv[next])) : 0;
        const bool built = mode == "spread" ? SpreadPilesOnly(!flat, given > 0 ? given : 40)
                                            : SettledSearchOnly(!flat, given > 0 ? given : 50);
        collDestroyNodePools();
        return built ? 0 : 1;
    }

    if (!stressOnly) {
        {
            Scene s;
            if (!BuildArena(s)) {
                std::printf("bench_physics_step: the arena could not be built\n");
                return 1;
            }
            TimeFrames(s, kWarmFrames);
            const FrameFigures f = TimeFrames(s, kTimedFrames);
            FramesBaseline base;
            if (!BaselineOverFrames([](Scene& twin) { return BuildArena(twin); }, kWarmFrames, kTimedFrames,
                                    kBaselineEvery, base)) {
                std::printf("bench_physics_step: the arena could not be built\n");
                return 1;
            }
            PrintScene("arena", s, f, base, kTimedFrames, kBaselineEvery);
            std::printf("  state after %d frames: digest %016llx\n", kWarmFrames + kTimedFrames,
                        static_cast<unsigned long long>(StateDigest(s)));
            PrintStages(s, 60);
            Release(s);
        }

        RopeArena();
        RagdollScenes(false);
        Chain(kForceWorldType);
        Chain(kRowWorldType);
        VehicleScene();
        if (!WalkerScene()) {
            std::printf("bench_physics_step: the walker scene could not be built\n");
            status = 1;
        }
        status |= ThreadedArena();
        status |= FootPlacementScene();
        ParticleScene(0);

        if (!StackingScenes())
            return 1;

        {
            // The same piles, every body at the tree's top level: the search only.
            Scene flat;
            if (!BuildStress(flat, false)) {
                std::printf("bench_physics_step: the stress scene could not be built\n");
                return 1;
            }
            TimeFrames(flat, kFlatSearchFrames);
            PairSearch("all at the top level", flat);
            Release(flat);
        }
    }

    {
        Scene s;
        if (!BuildStress(s, true)) {
            std::printf("bench_physics_step: the stress scene could not be built\n");
            return 1;
        }
        TimeFrames(s, kStressUntimedFrames);
        const FrameFigures inlined = TimeFrames(s, kStressTimedFrames);
        FramesBaseline frames;
        if (!BaselineOverFrames([](Scene& twin) { return BuildStress(twin, true); }, kStressUntimedFrames,
                                kStressTimedFrames, kStressBaselineEvery, frames)) {
            std::printf("bench_physics_step: the stress scene could not be built\n");
            return 1;
        }
        PrintScene("stress", s, inlined, frames, kStressTimedFrames, kStressBaselineEvery);
        // The last frame's pairs alone, for the stages at a floor below, which are of the piles as
        // they are now.
        const std::vector<Pair> pairs = CandidatePairs(s);
        long found = 0;
        const double base = BaselineUs(s, pairs, &found);
        std::printf("  baseline of the last frame alone: %.1f us (%zu candidate pairs, %ld contacts): frame / that %.2f\n",
                    base, pairs.size(), found, inlined.us / base);
        std::printf("  state after 90 frames: digest %016llx\n", static_cast<unsigned long long>(StateDigest(s)));
        PrintStages(s, kStressStageFrames);

        PrintFloors("stress", "piles in groups", s, base, inlined.us);

        // The same piles later on: slumped and spread, so that the groups of neighbouring piles
        // overlap and the search pairs the members of one pile's ring with another's; then the
        // same piles with every body at the tree's top level, as a world files bodies given no
        // parent, to tell the search across overlapping groups from the rest of the frame.
        if (!SpreadPiles(true) || !SpreadPiles(false))
            return 1;

        // The same frames with the mesh pair batches on the task-pool workers.
        if (StartTasks()) {
            const FrameFigures workers = TimeFrames(s, 60);
            std::printf("stress batches: workers %.1f us a frame, inline %.1f us a frame (workers / inline %.2f)\n",
                        workers.us, inlined.us, workers.us / inlined.us);
            Release(s);
            // The ragdolls again with their jobs on the workers: set against the inline figures above.
            if (!stressOnly)
                RagdollScenes(true);
            bkShutdownTasks();
            bkShutdownThreads();
        } else {
            std::printf("bench_physics_step: the task pool could not be started\n");
            Release(s);
            status = 1;
        }
    }
    collDestroyNodePools();
    return status;
}
