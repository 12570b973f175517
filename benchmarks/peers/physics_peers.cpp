// Our simulation world beside an outside peer, ODE (its world with the quick-step solver), on the
// scenes of peer_scenes.h: the same bodies, sizes, masses, joints and static geometry, the same
// fixed step of 1/120 s and gravity, and the friction and restitution our world gives its
// default material pair. The peer runs kPeerIterations solver iterations a step, its default,
// finds contacts in a hash space (up to four a pair) and lets bodies fall asleep below our
// world's rest speeds.
// Each scene is built and stepped several times, the two engines taking turns in one process;
// per scene it prints the milliseconds a step (minimum and median of the runs), ours / the
// peer's (of the medians) and, so the two are seen doing the same work, the highest and mean
// body height and the bodies asleep at the end of a run. Target: ours at most 1.0 times the
// peer on every scene. Built with -DWENDRAL_PEERS=ON (tools/bench-peers); run on demand:
//   tools/wine-run build/bin/bench_physics_peers.exe [runs] [scene] [trace]
// With "trace" both sides print their figures every second of a run, untimed.

#include "peer_scenes.h"

#include "support/memory_system.h"

#include <ode/ode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using peer_scenes::Description;
using peer_scenes::Figures;

constexpr int kDefaultRuns = 5;
constexpr int kPeerIterations = 20;
constexpr int kPeerContactsPerPair = 4;
constexpr double kTarget = 1.0;
// A body slower than these (m/s, rad/s) for a while falls asleep: our world's rest speeds.
constexpr float kRestSpeed = 0.1f;
constexpr float kRestTurn = 0.5f;
// Below this speed a contact does not bounce.
constexpr float kBounceSpeed = 0.2f;

struct Peer {
    dWorldID world = nullptr;
    dSpaceID space = nullptr;
    dJointGroupID contacts = nullptr;
    std::vector<dBodyID> bodies;
    std::vector<int> groups;  // per body, from the description
    float friction = 0.0f;
    float restitution = 0.0f;
};

// Geoms carry their body's group + 1 (0: static) so that one figure's parts are not paired.
void NearCallback(void* data, dGeomID g1, dGeomID g2)
{
    Peer& peer = *static_cast<Peer*>(data);
    dBodyID b1 = dGeomGetBody(g1);
    dBodyID b2 = dGeomGetBody(g2);
    if (b1 == nullptr && b2 == nullptr)
        return;
    const intptr_t group1 = reinterpret_cast<intptr_t>(dGeomGetData(g1));
    const intptr_t group2 = reinterpret_cast<intptr_t>(dGeomGetData(g2));
    if (group1 != 0 && group1 == group2)
        return;
    dContact contact[kPeerContactsPerPair];
    const int n = dCollide(g1, g2, kPeerContactsPerPair, &contact[0].geom, sizeof(dContact));
    for (int i = 0; i < n; ++i) {
        contact[i].surface.mode = dContactBounce | dContactApprox1;
        contact[i].surface.mu = peer.friction;
        contact[i].surface.bounce = peer.restitution;
        contact[i].surface.bounce_vel = kBounceSpeed;
        dJointID joint = dJointCreateContact(peer.world, peer.contacts, &contact[i]);
        dJointAttach(joint, b1, b2);
    }
}

void BuildPeer(Peer& p, const Description& d, float friction, float restitution)
{
    p.friction = friction;
    p.restitution = restitution;
    p.world = dWorldCreate();
    p.space = dHashSpaceCreate(nullptr);
    p.contacts = dJointGroupCreate(0);
    dWorldSetGravity(p.world, 0, peer_scenes::kGravity, 0);
    dWorldSetQuickStepNumIterations(p.world, kPeerIterations);
    // Asleep at the speeds our world calls rest (its rest thresholds at a unit a metre).
    dWorldSetAutoDisableFlag(p.world, 1);
    dWorldSetAutoDisableLinearThreshold(p.world, kRestSpeed);
    dWorldSetAutoDisableAngularThreshold(p.world, kRestTurn);
    dCreatePlane(p.space, 0, 1, 0, 0);
    for (const peer_scenes::StaticBox& b : d.statics) {
        dGeomID box = dCreateBox(p.space, 2 * b.half.x, 2 * b.half.y, 2 * b.half.z);
        dGeomSetPosition(box, b.centre.x, b.centre.y, b.centre.z);
    }
    for (const peer_scenes::Body& b : d.bodies) {
        dBodyID body = dBodyCreate(p.world);
        dMass mass;
        dGeomID geom;
        if (b.box) {
            dMassSetBoxTotal(&mass, b.mass, 2 * b.size, 2 * b.size, 2 * b.size);
            geom = dCreateBox(p.space, 2 * b.size, 2 * b.size, 2 * b.size);
        } else {
            dMassSetSphereTotal(&mass, b.mass, b.size);
            geom = dCreateSphere(p.space, b.size);
        }
        dBodySetMass(body, &mass);
        dBodySetPosition(body, b.at.x, b.at.y, b.at.z);
        dGeomSetBody(geom, body);
        dGeomSetData(geom, reinterpret_cast<void*>(intptr_t(b.group)));
        p.bodies.push_back(body);
        p.groups.push_back(b.group);
    }
    for (const peer_scenes::Joint& j : d.joints) {
        dJointID ball = dJointCreateBall(p.world, nullptr);
        dJointAttach(ball, j.a >= 0 ? p.bodies[size_t(j.a)] : nullptr, p.bodies[size_t(j.b)]);
        dJointSetBallAnchor(ball, j.anchor.x, j.anchor.y, j.anchor.z);
    }
}

void StepPeer(Peer& p)
{
    dSpaceCollide(p.space, &p, NearCallback);
    dWorldQuickStep(p.world, peer_scenes::kStep);
    dJointGroupEmpty(p.contacts);
}

Figures PeerFigures(const Peer& p)
{
    Figures f;
    f.highest = -1e30f;
    double sum = 0.0;
    for (dBodyID body : p.bodies) {
        const float y = float(dBodyGetPosition(body)[1]);
        f.highest = std::max(f.highest, y);
        sum += y;
        f.asleep += dBodyIsEnabled(body) ? 0 : 1;
    }
    f.mean = p.bodies.empty() ? 0.0f : float(sum / double(p.bodies.size()));
    return f;
}

void ReleasePeer(Peer& p)
{
    dJointGroupDestroy(p.contacts);
    dSpaceDestroy(p.space);  // and its geoms
    dWorldDestroy(p.world);  // and its bodies and joints
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

bool g_trace = false;

template <class Step>
double StepsMs(int steps, Step step)
{
    if (g_trace)
        return 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i)
        step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / steps;
}

struct Result {
    std::vector<double> ms;
    Figures end;
};

bool RunOurs(const Description& d, Result& r, float* friction, float* restitution)
{
    bench_physics::Scene s;
    if (!peer_scenes::BuildOurs(s, d)) {
        bench_physics::Release(s);
        return false;
    }
    float third, drag, angularDrag;
    simGetMaterialPairParams(&s.world, 0, 0, restitution, friction, &third, &drag, &angularDrag);
    r.ms.push_back(StepsMs(d.steps, [&] { peer_scenes::StepOurs(s); }));
    for (int i = 0; g_trace && i < d.steps; ++i) {
        peer_scenes::StepOurs(s);
        if (i % 120 == 119) {
            const Figures f = peer_scenes::OurFigures(s, d);
            std::printf("  ours at %.0f s: highest %.2f m, mean %.2f m, %d asleep\n", (i + 1) / 120.0, f.highest, f.mean, f.asleep);
        }
    }
    r.end = peer_scenes::OurFigures(s, d);
    bench_physics::Release(s);
    return true;
}

void RunPeer(const Description& d, Result& r, float friction, float restitution)
{
    Peer p;
    BuildPeer(p, d, friction, restitution);
    r.ms.push_back(StepsMs(d.steps, [&] { StepPeer(p); }));
    for (int i = 0; g_trace && i < d.steps; ++i) {
        StepPeer(p);
        if (i % 120 == 119) {
            const Figures f = PeerFigures(p);
            std::printf("  ODE at %.0f s: highest %.2f m, mean %.2f m, %d asleep\n", (i + 1) / 120.0, f.highest, f.mean, f.asleep);
        }
    }
    r.end = PeerFigures(p);
    ReleasePeer(p);
}

void PrintSide(const char* side, const Result& r, bool digest)
{
    std::printf("  %-5s %8.3f / %8.3f ms a step (min / median); at the end: highest %.2f m, mean %.2f m, %d asleep",
                side, *std::min_element(r.ms.begin(), r.ms.end()), Median(r.ms), r.end.highest, r.end.mean,
                r.end.asleep);
    if (digest)
        std::printf(", digest %016llx", static_cast<unsigned long long>(r.end.digest));
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
    const std::string only = argc > 2 ? argv[2] : "";
    g_trace = argc > 3 && std::string(argv[3]) == "trace";
    test_support::EnsureMemorySystem();
    collCreateNodePools(64, 256, 0, 1, nullptr);
    dInitODE2(0);
    std::printf("%d runs a scene, the engines taking turns; steps of 1/120 s; the peer: quick-step, %d iterations\n",
                runs, kPeerIterations);
    int status = 0;
    bool allMet = true;
    for (const Description& d : peer_scenes::All()) {
        if (!only.empty() && only != d.name)
            continue;
        Result ours, theirs;
        float friction = 0.0f, restitution = 0.0f;
        bool built = true;
        for (int run = 0; run < runs && built; ++run) {
            built = RunOurs(d, ours, &friction, &restitution);
            if (built)
                RunPeer(d, theirs, friction, restitution);
        }
        if (!built) {
            std::printf("bench_physics_peers: our %s scene could not be built\n", d.name.c_str());
            status = 1;
            continue;
        }
        const double ratio = Median(ours.ms) / Median(theirs.ms);
        const bool met = ratio <= kTarget;
        allMet = allMet && met;
        std::printf("%s: %zu bodies, %zu joints, %d steps a run; friction %.3f, restitution %.3f\n", d.name.c_str(),
                    d.bodies.size(), d.joints.size(), d.steps, friction, restitution);
        PrintSide("ours", ours, true);
        PrintSide("ODE", theirs, false);
        std::printf("  ours / ODE %.2f (target at most %.1f): %s\n", ratio, kTarget, met ? "met" : "missed");
    }
    std::printf("target ours at most %.1f x ODE: %s\n", kTarget, allMet ? "met on every scene" : "missed on some");
    dCloseODE();
    collDestroyNodePools();
    return status;
}
