#pragma once
// The scenes the physics peer benchmark steps through our simulation world and through the
// outside peer: each described once, in metres and kilograms, and built from that description
// by both sides, so that both start from the same bodies, joints and static geometry. This
// header builds our side; the peer's side is in physics_peers.cpp, which alone links the peer.
//   "stack": ten boxes of 0.5 m, one on another.
//   "pyramid": twenty rows of such boxes, 20 at the bottom and 1 at the top.
//   "arena": 1,000 spheres and boxes dropped in a block of 20 x 10 x 5 into a walled arena of
//   20 x 20 m; they spread and settle.
//   "chain": fifteen boxes on ball joints, the first hung on a world point, swinging down.
//   "ragdolls": four figures of 15 spheres on 14 ball joints falling onto a flight of stairs;
//   a figure's parts do not collide with one another.

#include "../physics/physics_scene.h"
#include "engine/physics/dynamics/joint_create.h"
#include "engine/physics/world/sim_world_update.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace peer_scenes {

constexpr float kStep = 1.0f / 120.0f;
constexpr float kGravity = -9.8f;

struct Body {
    bool box;       // else a sphere
    float size;     // the box's half side or the sphere's radius
    float mass;
    Vector3 at;
    int group;      // bodies of one group (not 0) never collide with one another
};

// A ball joint between two bodies (a: -1 for a world point) at a world point.
struct Joint {
    int a;
    int b;
    Vector3 anchor;
};

// A static box; the floor (the plane y = 0 over the square of floorHalf) comes besides.
struct StaticBox {
    Vector3 centre;
    Vector3 half;
};

// How our world solves the scene: the world type given to simWorldSetParameters (-1: the world
// as created) and its units a metre.
struct Solving {
    int32_t worldType;
    float unitScale;
    int32_t pairs;
    int32_t solverRows;
};

struct Description {
    std::string name;
    float floorHalf;
    std::vector<StaticBox> statics;
    std::vector<Body> bodies;
    std::vector<Joint> joints;
    int steps;  // steps of one timed run
    Solving ours;
};

inline Vector3 M(float x, float y, float z)
{
    return {x, y, z, 1.0f};
}

constexpr float kCrateHalf = 0.25f;
constexpr float kCrateMass = 1.0f;

inline Description Stack()
{
    Description d{"stack", 20.0f, {}, {}, {}, 360, {4, 100.0f, 256, 200}};
    for (int layer = 0; layer < 10; ++layer)
        d.bodies.push_back({true, kCrateHalf, kCrateMass, M(0.0f, kCrateHalf + 0.51f * float(layer), 0.0f), 0});
    return d;
}

// `rows` rows (the benchmark's twenty unless told), each box on the gap of two below.
inline Description Pyramid(int rows = 20)
{
    Description d{"pyramid", 20.0f, {}, {}, {}, 360, {4, 100.0f, 4096, 200}};
    for (int row = 0; row < rows; ++row) {
        const int count = rows - row;
        for (int i = 0; i < count; ++i) {
            const float x = (float(i) - 0.5f * float(count - 1)) * 0.52f;
            d.bodies.push_back({true, kCrateHalf, kCrateMass, M(x, kCrateHalf + 0.51f * float(row), 0.0f), 0});
        }
    }
    return d;
}

inline Description Arena()
{
    Description d{"arena", 12.0f, {}, {}, {}, 960, {-1, 1.0f, 8192, 0}};
    for (int side = 0; side < 4; ++side) {
        const float s = side % 2 ? 1.0f : -1.0f;
        if (side < 2)
            d.statics.push_back({M(10.5f * s, 1.0f, 0.0f), M(0.5f, 1.0f, 11.0f)});
        else
            d.statics.push_back({M(0.0f, 1.0f, 10.5f * s), M(10.0f, 1.0f, 0.5f)});
    }
    for (int i = 0; i < 1000; ++i) {
        const int layer = i / 200, cell = i % 200;
        const float shift = 0.05f * float(layer % 3);
        const Vector3 at = M(-8.55f + 0.9f * float(cell % 20) + shift, 0.5f + 0.9f * float(layer),
                             -4.05f + 0.9f * float(cell / 20) - shift);
        d.bodies.push_back(i % 2 ? Body{true, 0.25f, 1.0f, at, 0} : Body{false, 0.3f, 1.0f, at, 0});
    }
    return d;
}

inline Description Chain()
{
    Description d{"chain", 20.0f, {}, {}, {}, 360, {2, 1.0f, 256, 200}};
    const float spacing = 0.3f, height = 8.0f;
    for (int i = 0; i < 15; ++i) {
        d.bodies.push_back({true, 0.1f, 1.0f, M(spacing * float(i + 1), height, 0.0f), 1});
        d.joints.push_back({i - 1, i, M(spacing * (float(i) + 0.5f), height, 0.0f)});
    }
    return d;
}

// A standing figure: pelvis, belly, chest, neck, head; upper arms, forearms and hands; thighs
// and shins. Each part hangs on the part before it in this table.
constexpr int kFigureParts = 15;
constexpr int kFigureParent[kFigureParts] = {-1, 0, 1, 2, 3, 2, 5, 6, 2, 8, 9, 0, 11, 0, 13};
constexpr float kFigureAt[kFigureParts][2] = {
    {0.0f, 0.0f},    {0.0f, 0.2f},   {0.0f, 0.4f},   {0.0f, 0.6f},   {0.0f, 0.8f},
    {-0.22f, 0.4f},  {-0.44f, 0.4f}, {-0.66f, 0.4f}, {0.22f, 0.4f},  {0.44f, 0.4f},
    {0.66f, 0.4f},   {-0.12f, -0.22f}, {-0.12f, -0.46f}, {0.12f, -0.22f}, {0.12f, -0.46f},
};
constexpr int kStairs = 8;
constexpr float kStairRise = 0.25f;
constexpr float kStairRun = 0.4f;

inline Description Ragdolls()
{
    Description d{"ragdolls", 20.0f, {}, {}, {}, 480, {2, 1.0f, 1024, 200}};
    for (int i = 0; i < kStairs; ++i) {
        const float top = kStairRise * float(i + 1);
        d.statics.push_back({M(kStairRun * (float(i) + 0.5f), 0.5f * top, 0.0f), M(0.5f * kStairRun, 0.5f * top, 2.0f)});
    }
    const float highest = kStairRise * float(kStairs);
    for (int figure = 0; figure < 4; ++figure) {
        // Above the upper steps, the figures side by side across the flight, facing down it.
        const Vector3 pelvis = M(kStairRun * float(kStairs) - 0.3f - 0.35f * float(figure), highest + 1.2f,
                                 -1.5f + 1.0f * float(figure));
        const int first = int(d.bodies.size());
        for (int part = 0; part < kFigureParts; ++part) {
            const Vector3 at = M(pelvis.x, pelvis.y + kFigureAt[part][1], pelvis.z + kFigureAt[part][0]);
            d.bodies.push_back({false, 0.09f, 1.0f, at, figure + 1});
            const int parent = kFigureParent[part];
            if (parent >= 0) {
                const Vector3& p = d.bodies[size_t(first + parent)].at;
                d.joints.push_back({first + parent, first + part,
                                    M(0.5f * (p.x + at.x), 0.5f * (p.y + at.y), 0.5f * (p.z + at.z))});
            }
        }
    }
    return d;
}

inline std::vector<Description> All()
{
    return {Stack(), Pyramid(), Arena(), Chain(), Ragdolls()};
}

// What a scene ends in, in metres: the highest and mean body height and the bodies asleep.
// Ours also carry a digest of every body's pose and velocities, to tell a change of the code
// that keeps the results bit for bit from one that does not.
struct Figures {
    float highest = 0.0f;
    float mean = 0.0f;
    int asleep = 0;
    uint64_t digest = 0;
};

// ---- our side ----------------------------------------------------------------------

// Bodies that take part in the joint-group rule: those of one joint group never collide.
constexpr uint32_t kJointGroupRule = 0x4;

// Appends a quad of outward normal u x v about the centre to the triangle lists.
inline void Quad(std::vector<Vector3>& v, std::vector<std::vector<uint16_t>>& t, const Vector3& c, const Vector3& u,
                 const Vector3& w)
{
    const uint16_t base = uint16_t(v.size());
    v.push_back(M(c.x - u.x - w.x, c.y - u.y - w.y, c.z - u.z - w.z));
    v.push_back(M(c.x + u.x - w.x, c.y + u.y - w.y, c.z + u.z - w.z));
    v.push_back(M(c.x + u.x + w.x, c.y + u.y + w.y, c.z + u.z + w.z));
    v.push_back(M(c.x - u.x + w.x, c.y - u.y + w.y, c.z - u.z + w.z));
    t.push_back({base, uint16_t(base + 1), uint16_t(base + 2)});
    t.push_back({base, uint16_t(base + 2), uint16_t(base + 3)});
}

// The floor, in our units: a mesh of one quad (the peer's is a plane).
inline test_support::CollisionMeshDesc FloorMesh(const Description& d, float k)
{
    std::vector<Vector3> v;
    std::vector<std::vector<uint16_t>> t;
    const float f = d.floorHalf * k;
    Quad(v, t, M(0, 0, 0), M(0, 0, f), M(f, 0, 0));
    return test_support::MakeTriangleMesh(v, t);
}

// A static box body, as the peer's static box geoms.
inline bool AddStaticBox(bench_physics::Scene& s, const StaticBox& b, float k)
{
    CollOrientedBox box{};
    box.centre = {0.0f, 0.0f, 0.0f, 1.0f};
    box.rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    box.halfExtents = {b.half.x * k, b.half.y * k, b.half.z * k, 0.0f};
    CollShape* shape = collShapeSetup(nullptr, kCollKindOrientedBox, &box, 0.0f, nullptr, kCollShapeCopiedData, nullptr);
    if (!shape)
        return false;
    s.shapes.push_back(shape);
    const Vector3 at = M(b.centre.x * k, b.centre.y * k, b.centre.z * k);
    SimActor* body = simCreateActor(nullptr, shape, &at, nullptr, 0, 0, nullptr, nullptr);
    if (!body)
        return false;
    simWorldAddActor(&s.world, body, kCollNullNode);
    s.statics.push_back(body);
    return true;
}

// Our world of the scene; false when any part of it could not be made (the scene then holds
// what was made, for bench_physics::Release).
inline bool BuildOurs(bench_physics::Scene& s, const Description& d)
{
    const float k = d.ours.unitScale;
    if (!bench_physics::Begin(s, d.ours.pairs, FloorMesh(d, k), d.ours.solverRows))
        return false;
    if (d.ours.worldType >= 0)
        simWorldSetParameters(&s.world, d.ours.worldType, k, 0.0f, 0.0f, kStep);
    for (const StaticBox& b : d.statics)
        if (!AddStaticBox(s, b, k))
            return false;
    // One shape for each kind, size and mass.
    std::vector<const Body*> shaped;
    std::vector<CollShape*> made;
    for (const Body& b : d.bodies) {
        size_t shape = 0;
        while (shape < shaped.size() &&
               !(shaped[shape]->box == b.box && shaped[shape]->size == b.size && shaped[shape]->mass == b.mass))
            ++shape;
        if (shape == shaped.size()) {
            CollShape* shapeMade = b.box ? bench_physics::BoxShape(b.size * k, b.mass)
                                         : bench_physics::SphereShape(b.size * k, b.mass);
            if (!shapeMade)
                return false;
            s.shapes.push_back(shapeMade);
            made.push_back(shapeMade);
            shaped.push_back(&b);
        }
        const uint32_t flags = kSimActorDynamic | kSimActorNoDrag | (b.group != 0 ? kJointGroupRule : 0u);
        if (!bench_physics::AddBody(s, made[shape], M(b.at.x * k, b.at.y * k, b.at.z * k), kCollNullNode, flags))
            return false;
    }
    for (const Joint& j : d.joints) {
        SimActor* a = j.a >= 0 ? s.bodies[size_t(j.a)] : nullptr;
        SimActor* b = s.bodies[size_t(j.b)];
        // Anchors on the bodies in their own axes (they start unturned), a world point as it is.
        const Vector3 onA = a ? M((j.anchor.x - d.bodies[size_t(j.a)].at.x) * k, (j.anchor.y - d.bodies[size_t(j.a)].at.y) * k,
                                  (j.anchor.z - d.bodies[size_t(j.a)].at.z) * k)
                              : M(j.anchor.x * k, j.anchor.y * k, j.anchor.z * k);
        const Vector3 onB = M((j.anchor.x - d.bodies[size_t(j.b)].at.x) * k, (j.anchor.y - d.bodies[size_t(j.b)].at.y) * k,
                              (j.anchor.z - d.bodies[size_t(j.b)].at.z) * k);
        SimJoint* joint = simCreateJoint(nullptr, a, b, &onA, &onB, kSimJointEnabled, kSimJointTypeBall, nullptr, nullptr);
        if (!joint)
            return false;
        simWorldAddJoint(&s.world, joint, 0);
        s.joints.push_back(joint);
    }
    return true;
}

inline void StepOurs(bench_physics::Scene& s)
{
    simWorldUpdate(&s.world, kStep, kSimUpdateKeepFlags, 0);
}

inline int OursAwake(const SimWorld& world)
{
    int n = 0;
    const SimActor* sentinel = world.awakeRings[0];
    for (const SimActor* at = sentinel->nextActive; at && at != sentinel; at = at->nextActive)
        ++n;
    return n;
}

inline Figures OurFigures(const bench_physics::Scene& s, const Description& d)
{
    Figures f;
    f.highest = -1e30f;
    double sum = 0.0;
    for (const SimActor* body : s.bodies) {
        const float y = body->position.y / d.ours.unitScale;
        f.highest = std::max(f.highest, y);
        sum += y;
    }
    f.mean = s.bodies.empty() ? 0.0f : float(sum / double(s.bodies.size()));
    f.asleep = int(s.bodies.size()) - OursAwake(s.world);
    // FNV-1a over the bytes of the four vectors of each body.
    uint64_t h = 1469598103934665603ull;
    const auto add = [&h](const auto& value) {
        unsigned char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof bytes);
        for (unsigned char b : bytes)
            h = (h ^ b) * 1099511628211ull;
    };
    for (const SimActor* body : s.bodies)
        add(body->position), add(body->orientation), add(body->velocity), add(body->angularVelocity);
    f.digest = h;
    return f;
}

} // namespace peer_scenes
