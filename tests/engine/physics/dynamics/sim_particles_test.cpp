// Particle systems: their record and block sizes at both pointer widths, creation, taking and
// freeing particles, the step (emission, gravity and drag, rest, carried particles, pair counts
// and clusters, link pushes, damping and the deformation limit), the particles' collisions with
// shapes, compounds and meshes, the dumps' exact texts, and bit-identical runs of 600 substeps.

#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/sim_particles.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_world_update.h"
#include "platform/kernel/log/messages.h"

#include "support/case_names.h"
#include "support/collision_mesh_writer.h"
#include "support/contact_probe.h"
#include "support/mesh_queries.h"
#include "support/message_capture.h"
#include "support/raw_bytes.h"
#include "support/record_in_process.h"
#include "support/sim_bodies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::CaseNameFrom;
using test_support::P;
using test_support::PutBytes;

bool Finite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// ---------------------------------------------------------------------------------------------
// Sizes: the system record, a particle, a link and the extra block at 4- and 8-byte pointers.

struct SizeCase {
    const char* name;
    size_t width;
    size_t record;
    size_t particle;
    size_t link;
    int32_t capacity;
    int32_t candidates;
    int32_t links;
    size_t extra;
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParticleSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(ParticleSizes, FollowThePointerWidth)
{
    const SizeCase& c = GetParam();
    EXPECT_EQ(simSystemRecordSize(kSimSystemParticles, c.width), c.record);
    EXPECT_EQ(simParticleSize(c.width), c.particle);
    EXPECT_EQ(simParticleLinkSize(c.width), c.link);
    EXPECT_EQ(simParticleExtraSize(c.capacity, c.candidates, c.links, c.width), c.extra);
}

// Width 8: a particle has two 8-byte chain pointers (112 + 16 + 8 = 136, rounded to its 16-byte
// alignment: 144); a link two 8-byte particle pointers and four words (32); the record ten
// pointer-wide fields of its own and 22 common ones, each 4 bytes wider (708 + 32 x 4 = 836).
const SizeCase kSizeCases[] = {
    {"Width4", 4, 708, 128, 24, 10, 32, 80, 10 * 128 + 32 * 96 + 10 * 4 + 80 * 24},
    {"Width4NoLinks", 4, 708, 128, 24, 10, 32, 0, 10 * 128 + 32 * 96 + 10 * 4},
    {"Width4OddCapacity", 4, 708, 128, 24, 3, 0, 24, 3 * 128 + 3 * 4 + 24 * 24},
    {"Width8", 8, 836, 144, 32, 10, 32, 80, 10 * 144 + 32 * 96 + 10 * 4 + 80 * 32},
    // The lives end 4 bytes past an 8-byte boundary; the links start at the next one.
    {"Width8OddCapacity", 8, 836, 144, 32, 3, 0, 24, 3 * 144 + 3 * 4 + 4 + 24 * 32},
    {"Width2IsNoLayout", 2, 0, 0, 0, 10, 32, 80, 0},
};

INSTANTIATE_TEST_SUITE_P(Layouts, ParticleSizes, testing::ValuesIn(kSizeCases), CaseNameFrom(&SizeCase::name));

// ---------------------------------------------------------------------------------------------
// A world of 256 pairs (gravity -9.8 on y, the built-in materials) and the systems, bodies and
// meshes a test makes, all gone when it ends.

class ParticleWorld : public test_support::BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        ASSERT_EQ(simCreateWorld(&world, 256, 0, nullptr, 0, 0, 0, 0, 0, 0), &world);
    }
    void TearDown() override
    {
        for (SimSystemRecord* system : systems)
            simDestroySystem(system);
        systems.clear();
        for (auto it = added.rbegin(); it != added.rend(); ++it)
            simWorldRemoveActor(&world, *it);
        added.clear();
        simDestroyWorld(&world);
        BodyTest::TearDown();
        for (CollShape* shape : meshShapes)
            if (shape->useCount == 0)
                collShapeRelease(shape);
        meshShapes.clear();
        meshes.clear();
    }

    // A system whose body is a sphere of `radius` at the origin, in the world unless asked.
    SimSystemRecord* System(int32_t capacity, uint32_t flags = 0, int32_t links = 0, float radius = 10.0f,
                            float mass = 1.0f, bool inWorld = true)
    {
        CollSphere sphere{P(0, 0, 0), radius};
        SimSystemRecord* system =
            simCreateParticleSystem(nullptr, capacity, 0, mass, kCollKindSphere, &sphere, flags, nullptr, 32, links);
        if (system == nullptr)
            return nullptr;
        systems.push_back(system);
        if (inWorld)
            simWorldAddSystem(&world, system, kCollNullNode);
        return system;
    }
    // A particle of the system placed and moving as an effect sets one up.
    static SimParticle* Place(SimSystemRecord* system, const Vector3& at, const Vector3& velocity, float life = 10.0f)
    {
        SimParticle* p = simParticleAlloc(system, life);
        if (p) {
            p->position = at;
            p->previousPosition = at;
            p->velocity = velocity;
        }
        return p;
    }
    SimActor* Add(CollShape* shape, uint32_t flags, const Vector3& at)
    {
        SimActor* body = Body(shape, flags, at);
        if (body == nullptr)
            return nullptr;
        simWorldAddActor(&world, body, kCollNullNode);
        added.push_back(body);
        return body;
    }
    // A flat mesh quad at y = 0 from -half to +half on x and z.
    SimActor* MeshFloor(float half)
    {
        const test_support::CollisionMeshDesc desc = test_support::MakeTriangleMesh(
            {P(-half, 0, -half), P(-half, 0, half), P(half, 0, half), P(half, 0, -half)}, {{0, 1, 2}, {0, 2, 3}});
        meshes.push_back(std::make_unique<test_support::LoadedMesh>(desc));
        if (meshes.back()->get() == nullptr)
            return nullptr;
        CollShape* shape = collShapeSetup(nullptr, kCollKindMesh, meshes.back()->get(), 0.0f, nullptr, 0, nullptr);
        if (shape == nullptr)
            return nullptr;
        meshShapes.push_back(shape);
        return Add(shape, 0, P(0, 0, 0));
    }

    SimWorld world{};
    std::vector<SimSystemRecord*> systems;
    std::vector<SimActor*> added;
    std::vector<std::unique_ptr<test_support::LoadedMesh>> meshes;
    std::vector<CollShape*> meshShapes;
};

// ---------------------------------------------------------------------------------------------
// Creation.

using ParticleCreation = ParticleWorld;

TEST_F(ParticleCreation, MakesOneHeldBodyAndAnEmptyPoolCarvedFromOneBlock)
{
    SimSystemRecord* system = System(10, kSimParticleLinks, 0, 2.0f, 1.0f, false);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->kind, kSimSystemParticles);
    EXPECT_EQ(system->flags & kSimSystemParts, kSimSystemParts);
    EXPECT_EQ(system->bodyCount, 1);
    EXPECT_EQ(system->jointCount, 0);
    EXPECT_EQ(system->controllerCount, 0);
    SimActor* body = system->bodies[0];
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->flags & 0x22200c01u, 0x22200c01u);
    EXPECT_EQ(body->userFlags & 0x20000000u, 0x20000000u);
    EXPECT_EQ(body->system, system);
    EXPECT_EQ(body->contactCallback, &simParticleSystemCollide);
    EXPECT_EQ(body->kind, uint32_t(kCollKindSphere));
    ASSERT_NE(body->shape, nullptr);
    EXPECT_EQ(body->shape->mass, 1.0f);

    // The pool is empty, every slot at the body's position and at rest.
    EXPECT_EQ(system->activeParticles, 0);
    for (int32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(system->lives[i], 0.0f);
        EXPECT_EQ(system->particles[i].flags, kSimParticleAtRest);
        EXPECT_EQ(system->particles[i].position.x, body->position.x);
        EXPECT_EQ(system->particles[i].position.y, body->position.y);
    }
    // The extra block in its order: particles, triangles, boxes, lives, links.
    auto* base = static_cast<unsigned char*>(system->extraBlock);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(system->particles), base);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(system->candidateTriangles), base + 10 * sizeof(SimParticle));
    EXPECT_EQ(reinterpret_cast<unsigned char*>(system->candidateBounds),
              base + 10 * sizeof(SimParticle) + 32 * sizeof(CollTriangle));
    EXPECT_EQ(reinterpret_cast<unsigned char*>(system->lives), base + 10 * sizeof(SimParticle) + 32 * 96);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(system->links), base + 10 * sizeof(SimParticle) + 32 * 96 + 10 * 4);
    // Links were asked for without a capacity: eight a particle.
    EXPECT_EQ(system->linkCapacity, 80);
    EXPECT_EQ(system->lastLink, -1);
}

struct LinkCapacityCase {
    const char* name;
    uint32_t flags;
    int32_t given;
    int32_t expected;
    bool hasLinks;
};

void PrintTo(const LinkCapacityCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParticleLinkCapacity : public ParticleWorld, public testing::WithParamInterface<LinkCapacityCase> {};

TEST_P(ParticleLinkCapacity, ComesFromTheLinkFlag)
{
    const LinkCapacityCase& c = GetParam();
    SimSystemRecord* system = System(6, c.flags, c.given, 2.0f, 1.0f, false);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->linkCapacity, c.expected);
    EXPECT_EQ(system->links != nullptr, c.hasLinks);
}

const LinkCapacityCase kLinkCapacityCases[] = {
    {"NoLinkFlagNoLinks", 0, 5, 0, false},
    {"LinkFlagZeroIsEightAParticle", kSimParticleLinks, 0, 48, true},
    {"LinkFlagGivenCapacity", kSimParticleLinks, 5, 5, true},
};

INSTANTIATE_TEST_SUITE_P(Flags, ParticleLinkCapacity, testing::ValuesIn(kLinkCapacityCases),
                         CaseNameFrom(&LinkCapacityCase::name));

struct BadCreationCase {
    const char* name;
    int32_t capacity;
    float mass;
    int32_t candidates;
};

void PrintTo(const BadCreationCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParticleBadCreation : public ParticleWorld, public testing::WithParamInterface<BadCreationCase> {};

TEST_P(ParticleBadCreation, IsRefusedWithAMessage)
{
    const BadCreationCase& c = GetParam();
    test_support::MessageCapture messages;
    CollSphere sphere{P(0, 0, 0), 1.0f};
    EXPECT_EQ(simCreateParticleSystem(nullptr, c.capacity, 0, c.mass, kCollKindSphere, &sphere, 0, nullptr,
                                      c.candidates, 0),
              nullptr);
    EXPECT_TRUE(messages.Has("simCreateParticleSystem:"));
}

const BadCreationCase kBadCreationCases[] = {
    {"NegativeCapacity", -1, 1.0f, 32},
    {"NegativeCandidates", 4, 1.0f, -1},
    {"ZeroMass", 4, 0.0f, 32},
    {"NegativeMass", 4, -1.0f, 32},
    {"NaNMass", 4, std::numeric_limits<float>::quiet_NaN(), 32},
};

INSTANTIATE_TEST_SUITE_P(Input, ParticleBadCreation, testing::ValuesIn(kBadCreationCases),
                         CaseNameFrom(&BadCreationCase::name));

// ---------------------------------------------------------------------------------------------
// Taking particles and their lives.

using ParticleAlloc = ParticleWorld;

TEST_F(ParticleAlloc, TakesTheFirstFreeSlotUntilThePoolIsFull)
{
    SimSystemRecord* system = System(3);
    ASSERT_NE(system, nullptr);
    system->bodies[0]->position = P(1, 2, 3);
    SimParticle* a = simParticleAlloc(system, 1.0f);
    SimParticle* b = simParticleAlloc(system, 2.0f);
    SimParticle* c = simParticleAlloc(system, 3.0f);
    EXPECT_EQ(a, &system->particles[0]);
    EXPECT_EQ(b, &system->particles[1]);
    EXPECT_EQ(c, &system->particles[2]);
    EXPECT_EQ(simParticleAlloc(system, 1.0f), nullptr);
    EXPECT_EQ(system->activeParticles, 3);
    EXPECT_EQ(system->lives[1], 2.0f);
    EXPECT_EQ(b->position.x, 1.0f);
    EXPECT_EQ(b->previousPosition.z, 3.0f);
    EXPECT_EQ(b->flags, kSimParticleAtRest);
}

TEST_F(ParticleAlloc, AFreedSlotIsClearedWhenTakenAgain)
{
    SimSystemRecord* system = System(3, kSimParticleNoGravity | kSimParticleNoDrag);
    ASSERT_NE(system, nullptr);
    ASSERT_NE(Place(system, P(0, 0, 0), P(1, 0, 0), 1.0f), nullptr);
    SimParticle* shortLived = Place(system, P(5, 5, 5), P(2, 0, 0), 0.05f);
    ASSERT_NE(Place(system, P(0, 0, 0), P(1, 0, 0), 1.0f), nullptr);
    shortLived->radius = 4.0f;
    shortLived->flags = kSimParticleCarried;

    simParticleSystemStep(system, 0.1f);
    EXPECT_EQ(system->lives[1], 0.0f);
    EXPECT_EQ(system->activeParticles, 2);
    EXPECT_NEAR(system->lives[0], 0.9f, 1e-6f);

    SimParticle* again = simParticleAlloc(system, 1.0f);
    EXPECT_EQ(again, shortLived);
    EXPECT_EQ(again->radius, 0.0f);
    EXPECT_EQ(again->flags, kSimParticleAtRest);
    EXPECT_EQ(again->velocity.x, 0.0f);
    EXPECT_EQ(again->position.x, system->bodies[0]->position.x);
    EXPECT_EQ(system->activeParticles, 3);
}

struct BadLifeCase {
    const char* name;
    float life;
};

void PrintTo(const BadLifeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParticleBadLife : public ParticleWorld, public testing::WithParamInterface<BadLifeCase> {};

// A particle with no life would count as active while its slot stays free, and the count would
// never come down again.
TEST_P(ParticleBadLife, AllocatesNothingAndKeepsTheCount)
{
    SimSystemRecord* system = System(2);
    ASSERT_NE(system, nullptr);
    test_support::MessageCapture messages;
    EXPECT_EQ(simParticleAlloc(system, GetParam().life), nullptr);
    EXPECT_EQ(system->activeParticles, 0);
    EXPECT_EQ(system->lives[0], 0.0f);
    EXPECT_TRUE(messages.Has("simParticleAlloc:"));
    // Both slots are still there for good lives.
    EXPECT_EQ(simParticleAlloc(system, 1.0f), &system->particles[0]);
    EXPECT_EQ(simParticleAlloc(system, 1.0f), &system->particles[1]);
    EXPECT_EQ(system->activeParticles, 2);
}

const BadLifeCase kBadLifeCases[] = {
    {"Zero", 0.0f},
    {"Negative", -1.0f},
    {"NaN", std::numeric_limits<float>::quiet_NaN()},
};

INSTANTIATE_TEST_SUITE_P(Input, ParticleBadLife, testing::ValuesIn(kBadLifeCases), CaseNameFrom(&BadLifeCase::name));

// ---------------------------------------------------------------------------------------------
// Integration.

using ParticleIntegration = ParticleWorld;

// With the effects' flags (0): gravity times mass and factor, drag against the velocity, lives
// counting down; nothing of links, clusters, counts or dumps.
TEST_F(ParticleIntegration, GravityAndDragMoveAParticle)
{
    SimSystemRecord* system = System(4, 0, 0, 10.0f, 2.0f);
    ASSERT_NE(system, nullptr);
    system->dragCoefficient = 1000.0f;
    system->gravityFactor = 0.5f;
    SimParticle* p = Place(system, P(0, 50, 0), P(3, 1, 0));
    ASSERT_NE(p, nullptr);
    const float dt = 0.05f;
    simParticleSystemStep(system, dt);

    const float m = 2.0f;
    const float k = -world.mediumViscosity * 1000.0f;
    const float fx = 3.0f * k;
    const float fy = -9.8f * m * 0.5f + 1.0f * k;
    const float vx = 3.0f + fx / m * dt;
    const float vy = 1.0f + fy / m * dt;
    EXPECT_FLOAT_EQ(p->velocity.x, vx);
    EXPECT_FLOAT_EQ(p->velocity.y, vy);
    EXPECT_FLOAT_EQ(p->position.x, vx * dt);
    EXPECT_FLOAT_EQ(p->position.y, 50.0f + vy * dt);
    EXPECT_EQ(p->previousPosition.y, 50.0f);
    EXPECT_FLOAT_EQ(p->force.y, fy);
    EXPECT_FLOAT_EQ(p->acceleration.y, fy / m);
    EXPECT_EQ(p->flags & kSimParticleAtRest, 0u);
    EXPECT_FLOAT_EQ(system->lives[0], 10.0f - dt);
    EXPECT_FLOAT_EQ(system->elapsedTime, dt);
}

struct SwitchCase {
    const char* name;
    uint32_t flags;
    bool gravity;
    bool drag;
};

void PrintTo(const SwitchCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParticleForceSwitches : public ParticleWorld, public testing::WithParamInterface<SwitchCase> {};

TEST_P(ParticleForceSwitches, LeaveOutGravityOrDrag)
{
    const SwitchCase& c = GetParam();
    SimSystemRecord* system = System(1, c.flags);
    ASSERT_NE(system, nullptr);
    system->dragCoefficient = 1000.0f;
    SimParticle* p = Place(system, P(0, 50, 0), P(4, 0, 0));
    simParticleSystemStep(system, 0.1f);
    const float drag = -world.mediumViscosity * 1000.0f * 4.0f;
    EXPECT_FLOAT_EQ(p->force.x, c.drag ? drag : 0.0f);
    EXPECT_FLOAT_EQ(p->force.y, c.gravity ? -9.8f : 0.0f);
}

const SwitchCase kSwitchCases[] = {
    {"Both", 0, true, true},
    {"NoDrag", kSimParticleNoDrag, true, false},
    {"NoGravity", kSimParticleNoGravity, false, true},
    {"Neither", kSimParticleNoDrag | kSimParticleNoGravity, false, false},
};

INSTANTIATE_TEST_SUITE_P(Flags, ParticleForceSwitches, testing::ValuesIn(kSwitchCases),
                         CaseNameFrom(&SwitchCase::name));

struct RestCase {
    const char* name;
    Vector3 velocity;
    bool rests;
};

void PrintTo(const RestCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParticleRest : public ParticleWorld, public testing::WithParamInterface<RestCase> {};

// A step of 0.01 s: a speed of 0.02 moves 0.0002 (at rest, the position stays), 0.03 moves
// 0.0003 (moves), on any axis.
TEST_P(ParticleRest, HoldsTheParticleWhileItsDisplacementIsTiny)
{
    const RestCase& c = GetParam();
    SimSystemRecord* system = System(1, kSimParticleNoGravity | kSimParticleNoDrag);
    ASSERT_NE(system, nullptr);
    SimParticle* p = Place(system, P(1, 2, 3), c.velocity);
    p->flags = 0;
    simParticleSystemStep(system, 0.01f);
    EXPECT_EQ((p->flags & kSimParticleAtRest) != 0, c.rests);
    if (c.rests) {
        EXPECT_EQ(p->position.x, 1.0f);
        EXPECT_EQ(p->position.y, 2.0f);
        EXPECT_EQ(p->position.z, 3.0f);
    } else {
        EXPECT_FLOAT_EQ(p->position.x, 1.0f + c.velocity.x * 0.01f);
        EXPECT_FLOAT_EQ(p->position.y, 2.0f + c.velocity.y * 0.01f);
        EXPECT_FLOAT_EQ(p->position.z, 3.0f + c.velocity.z * 0.01f);
    }
    EXPECT_FLOAT_EQ(p->displacement.x, c.velocity.x * 0.01f);
}

const RestCase kRestCases[] = {
    {"StillRests", {0, 0, 0, 1}, true},
    {"SlowOnXRests", {0.0199f, 0, 0, 1}, true},
    {"SlowOnEveryAxisRests", {-0.0199f, 0.0199f, -0.0199f, 1}, true},
    {"FasterOnXMoves", {0.03f, 0, 0, 1}, false},
    {"FasterOnZAloneMoves", {0.0f, 0.0f, -0.03f, 1}, false},
};

INSTANTIATE_TEST_SUITE_P(Speeds, ParticleRest, testing::ValuesIn(kRestCases), CaseNameFrom(&RestCase::name));

TEST_F(ParticleIntegration, ACarriedParticleKeepsItsOwnVelocity)
{
    SimSystemRecord* system = System(1);
    ASSERT_NE(system, nullptr);
    system->dragCoefficient = 1000.0f;
    SimParticle* p = Place(system, P(0, 5, 0), P(3, 0, 0));
    p->flags = kSimParticleCarried;
    for (int i = 0; i < 10; ++i)
        simParticleSystemStep(system, 0.1f);
    EXPECT_FLOAT_EQ(p->position.x, 3.0f);
    EXPECT_EQ(p->position.y, 5.0f);
    EXPECT_EQ(p->velocity.x, 3.0f);
    EXPECT_EQ(p->velocity.y, 0.0f);
}

// A system with a pair callback integrates each particle on its own; one without takes the
// effects' loop. Both must leave every byte of every record the same, the fourth floats too.
struct LoopCase {
    const char* name;
    uint32_t flags;
};

void PrintTo(const LoopCase& c, std::ostream* os)
{
    *os << c.name;
}

int RefuseEveryPair(SimSystemRecord*, SimParticle*, SimParticle*)
{
    return 0;
}

class ParticleLoops : public ParticleWorld, public testing::WithParamInterface<LoopCase> {
protected:
    // Moving, slow enough to rest on one axis or on all, carried, dying in the third step, and
    // turning round under gravity; odd fourth floats that the step must keep: negative zero,
    // infinities, denormals and a quiet NaN among them.
    SimSystemRecord* Filled(bool pairs)
    {
        SimSystemRecord* system = System(8, GetParam().flags, 0, 10.0f, 2.0f);
        if (system == nullptr)
            return nullptr;
        system->dragCoefficient = 3000.0f;
        system->gravityFactor = 0.5f;
        if (pairs)
            simParticleSetCallbacks(system, nullptr, RefuseEveryPair);
        const Vector3 velocities[] = {P(3, 1, -2),       P(0.0199f, 0, 0), P(-0.0001f, 0.0001f, 0),
                                      P(4, -3, 0.5f),    P(0, 0.3f, 0),    P(-7, 0.05f, 2),
                                      P(0.02f, 0.02f, 1), P(0, 0, 0)};
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float positionW[] = {3.0f, inf, 1e-40f, -inf, 7.0f, -0.0f, nan, 0.0f};
        const float velocityW[] = {-0.5f, -inf, -1e-40f, inf, -4.5f, -0.0f, nan, 1.0f};
        for (int i = 0; i < 8; ++i) {
            SimParticle* p = Place(system, P(float(i), 5.0f + float(i), -float(i)), velocities[i], i == 4 ? 0.025f : 10.0f);
            if (p == nullptr)
                return nullptr;
            p->position.w = positionW[i];
            p->velocity.w = velocityW[i];
            p->flags = i == 3 ? kSimParticleCarried : (i == 7 ? kSimParticleAtRest : 0u);
        }
        return system;
    }
};

TEST_P(ParticleLoops, TheEffectsLoopAndTheGeneralOneLeaveTheSameBits)
{
    SimSystemRecord* effects = Filled(false);
    SimSystemRecord* general = Filled(true);
    ASSERT_NE(effects, nullptr);
    ASSERT_NE(general, nullptr);
    for (int step = 0; step < 6; ++step) {
        simParticleSystemStep(effects, 0.01f);
        simParticleSystemStep(general, 0.01f);
    }
    EXPECT_EQ(effects->activeParticles, 7);
    EXPECT_EQ(general->activeParticles, effects->activeParticles);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(std::memcmp(&effects->particles[i], &general->particles[i], sizeof(SimParticle)), 0) << i;
        EXPECT_EQ(std::memcmp(&effects->lives[i], &general->lives[i], sizeof(float)), 0) << i;
    }
    // The loops did move the particles: the first fell, the carried one kept its velocity.
    EXPECT_NE(effects->particles[0].position.x, 0.0f);
    EXPECT_EQ(effects->particles[3].velocity.x, 4.0f);
    EXPECT_EQ(effects->particles[0].position.w, 3.0f);
    EXPECT_EQ(effects->particles[0].velocity.w, -0.5f);
    // A moving particle keeps a negative zero in both fourth floats; the carried one its infinities.
    EXPECT_NE(effects->particles[5].position.x, 5.0f);
    EXPECT_TRUE(std::signbit(effects->particles[5].position.w));
    EXPECT_TRUE(std::signbit(effects->particles[5].displacement.w));
    EXPECT_EQ(effects->particles[3].position.w, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(effects->particles[3].displacement.w, std::numeric_limits<float>::infinity());
}

const LoopCase kLoopCases[] = {
    {"GravityAndDrag", 0},
    {"GravityAlone", kSimParticleNoDrag},
    {"DragAlone", kSimParticleNoGravity},
    {"NoForce", kSimParticleNoDrag | kSimParticleNoGravity},
};

INSTANTIATE_TEST_SUITE_P(Forces, ParticleLoops, testing::ValuesIn(kLoopCases), CaseNameFrom(&LoopCase::name));

TEST_F(ParticleIntegration, NothingMovesWithoutAWorldOrAStep)
{
    SimSystemRecord* loose = System(1, 0, 0, 10.0f, 1.0f, false);
    SimSystemRecord* inWorld = System(1);
    ASSERT_NE(loose, nullptr);
    ASSERT_NE(inWorld, nullptr);
    SimParticle* a = Place(loose, P(0, 5, 0), P(1, 0, 0));
    SimParticle* b = Place(inWorld, P(0, 5, 0), P(1, 0, 0));
    simParticleSystemStep(loose, 0.1f);
    simParticleSystemStep(inWorld, 0.0f);
    simParticleSystemStep(inWorld, -0.1f);
    EXPECT_EQ(a->position.x, 0.0f);
    EXPECT_EQ(loose->lives[0], 10.0f);
    EXPECT_EQ(b->position.x, 0.0f);
    EXPECT_EQ(b->velocity.y, 0.0f);
    EXPECT_EQ(inWorld->lives[0], 10.0f);
}

// ---------------------------------------------------------------------------------------------
// Emission.

struct EmitLog {
    int calls = 0;
    float interval = 0.0f;  // written into the system at the first call when not 0
    SimSystemRecord* system = nullptr;
};

void Emit(SimSystemRecord* system, uintptr_t userValue)
{
    auto* log = reinterpret_cast<EmitLog*>(userValue);
    log->system = system;
    ++log->calls;
    if (log->interval != 0.0f)
        system->emissionInterval = 0.0f;
}

struct EmissionCase {
    const char* name;
    float interval;
    int fill;          // particles taken before stepping
    float stopAt;      // nonzero: the callback sets the interval to 0
    int steps;
    float dt;
    int expectedCalls;
};

void PrintTo(const EmissionCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParticleEmission : public ParticleWorld, public testing::WithParamInterface<EmissionCase> {};

TEST_P(ParticleEmission, CallsTheCallbackByItsInterval)
{
    const EmissionCase& c = GetParam();
    SimSystemRecord* system = System(2);
    ASSERT_NE(system, nullptr);
    for (int i = 0; i < c.fill; ++i)
        ASSERT_NE(Place(system, P(0, 50, 0), P(0, 0, 0)), nullptr);
    EmitLog log;
    log.interval = c.stopAt;
    simParticleSetEmission(system, Emit, c.interval, reinterpret_cast<uintptr_t>(&log));
    for (int i = 0; i < c.steps; ++i)
        simParticleSystemStep(system, c.dt);
    EXPECT_EQ(log.calls, c.expectedCalls);
    if (c.expectedCalls > 0) {
        EXPECT_EQ(log.system, system);
    }
}

// Interval 0.1 and steps of 0.23: emissions at 0.1 and 0.2 by 0.23, 0.3 and 0.4 by 0.46, 0.5 and
// 0.6 by 0.69 (none falls on a step's end).
const EmissionCase kEmissionCases[] = {
    {"IntervalZeroOncePerStep", 0.0f, 0, 0.0f, 5, 0.1f, 5},
    {"IntervalZeroEvenWhenFull", 0.0f, 2, 0.0f, 3, 0.1f, 3},
    {"IntervalZeroEvenWithAZeroStep", 0.0f, 0, 0.0f, 2, 0.0f, 2},
    {"IntervalByElapsedTime", 0.1f, 0, 0.0f, 3, 0.23f, 6},
    {"NoneWhenFull", 0.1f, 2, 0.0f, 3, 0.25f, 0},
    {"NoneWithAZeroStep", 0.1f, 0, 0.0f, 3, 0.0f, 0},
    {"StopsWhenTheCallbackClearsTheInterval", 0.1f, 0, 0.1f, 1, 1.0f, 1},
};

INSTANTIATE_TEST_SUITE_P(Intervals, ParticleEmission, testing::ValuesIn(kEmissionCases),
                         CaseNameFrom(&EmissionCase::name));

// ---------------------------------------------------------------------------------------------
// Pairs and clusters.

// Accepts the pairs whose indices both lie in the same half of the pool (0-1 and 2-3 of four).
int SameHalf(SimSystemRecord* system, SimParticle* a, SimParticle* b)
{
    const auto i = a - system->particles;
    const auto j = b - system->particles;
    return (i < 2) == (j < 2) ? 1 : 0;
}

int AnyPair(SimSystemRecord*, SimParticle*, SimParticle*)
{
    return 1;
}

int g_pairCalls = 0;

int CountingPair(SimSystemRecord*, SimParticle*, SimParticle*)
{
    ++g_pairCalls;
    return 0;
}

using ParticlePairs = ParticleWorld;

TEST_F(ParticlePairs, CountsAcceptedPairsOfLiveParticles)
{
    SimSystemRecord* system = System(5, kSimParticleCountPairs);
    ASSERT_NE(system, nullptr);
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(Place(system, P(float(i), 50, 0), P(0, 0, 0)), nullptr);
    simParticleSetCallbacks(system, nullptr, AnyPair);
    simParticleSystemStep(system, 0.1f);
    // Four live particles: each pairs with the three others; the fifth slot is free.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(system->particles[i].pairCount, 3) << i;
    EXPECT_EQ(system->particles[4].pairCount, 0);
    // The counts start again each step.
    simParticleSystemStep(system, 0.1f);
    EXPECT_EQ(system->particles[0].pairCount, 3);
}

TEST_F(ParticlePairs, AsksEachPairOfLiveParticlesOnce)
{
    SimSystemRecord* system = System(6);
    ASSERT_NE(system, nullptr);
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(Place(system, P(float(i), 50, 0), P(0, 0, 0)), nullptr);
    simParticleSetCallbacks(system, nullptr, CountingPair);
    g_pairCalls = 0;
    simParticleSystemStep(system, 0.1f);
    EXPECT_EQ(g_pairCalls, 4 * 3 / 2);
    g_pairCalls = 0;
}

TEST_F(ParticlePairs, AcceptedPairsJoinTheirClusterChains)
{
    SimSystemRecord* system = System(4, kSimParticleCluster);
    ASSERT_NE(system, nullptr);
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(Place(system, P(float(i), 50, 0), P(0, 0, 0)), nullptr);
    SimParticle* p = system->particles;
    simParticleSetCallbacks(system, nullptr, SameHalf);
    simParticleSystemStep(system, 0.1f);
    EXPECT_EQ(p[0].clusterNext, &p[1]);
    EXPECT_EQ(p[1].clusterPrevious, &p[0]);
    EXPECT_EQ(p[1].clusterNext, nullptr);
    EXPECT_EQ(p[2].clusterNext, &p[3]);
    EXPECT_EQ(p[2].clusterPrevious, nullptr);

    // Every pair accepted: one chain 0-1-2-3 (the later chains join at the end), and the chains
    // of the last step are gone first.
    simParticleSetCallbacks(system, nullptr, AnyPair);
    simParticleSystemStep(system, 0.1f);
    EXPECT_EQ(p[0].clusterPrevious, nullptr);
    EXPECT_EQ(p[0].clusterNext, &p[1]);
    EXPECT_EQ(p[1].clusterNext, &p[2]);
    EXPECT_EQ(p[2].clusterNext, &p[3]);
    EXPECT_EQ(p[3].clusterNext, nullptr);
    EXPECT_EQ(p[3].clusterPrevious, &p[2]);
}

// ---------------------------------------------------------------------------------------------
// Links.

class ParticleLinks : public ParticleWorld {
protected:
    // Two particles, A at the origin and B at `b`, without gravity or drag, one link pass a step.
    void Pair(uint32_t flags, const Vector3& b, const Vector3& velocityA, const Vector3& velocityB)
    {
        system = System(4, kSimParticleLinks | kSimParticleNoGravity | kSimParticleNoDrag | flags, 4);
        ASSERT_NE(system, nullptr);
        system->linkPasses = 1;
        a_ = Place(system, P(0, 50, 0), velocityA);
        b_ = Place(system, Raised(b, 50.0f), velocityB);
        ASSERT_NE(a_, nullptr);
        ASSERT_NE(b_, nullptr);
    }
    static Vector3 Raised(const Vector3& v, float y) { return P(v.x, v.y + y, v.z); }
    SimSystemRecord* system = nullptr;
    SimParticle* a_ = nullptr;
    SimParticle* b_ = nullptr;
};

TEST_F(ParticleLinks, AStretchedLinkPullsBothEndsByItsStrain)
{
    Pair(0, P(2, 0, 0), P(0, 0, 0), P(0, 0, 0));
    system->particleMass = 2.0f;
    ASSERT_EQ(simParticleSetLink(system, 0, a_, b_, 4.0f, 1.0f), 1);
    const float h = 0.1f;
    simParticleSystemStep(system, h);
    // Strain (2 - 1) / 1 = 1; c = 4 / 2 x 1 = 2; each end takes half: acceleration 1 towards
    // the other end.
    EXPECT_FLOAT_EQ(a_->velocity.x, 1.0f * h);
    EXPECT_FLOAT_EQ(a_->position.x, 1.0f * h * h);
    EXPECT_FLOAT_EQ(b_->velocity.x, -1.0f * h);
    EXPECT_FLOAT_EQ(b_->position.x, 2.0f - 1.0f * h * h);
    EXPECT_EQ(a_->flags & kSimParticleAtRest, 0u);
}

TEST_F(ParticleLinks, ACarriedEndLeavesTheWholePushToTheOther)
{
    Pair(0, P(2, 0, 0), P(0, 0, 0), P(0, 0, 0));
    a_->flags = kSimParticleCarried;
    ASSERT_EQ(simParticleSetLink(system, 0, a_, b_, 1.0f, 1.0f), 1);
    simParticleSystemStep(system, 0.1f);
    EXPECT_EQ(a_->position.x, 0.0f);
    EXPECT_EQ(a_->velocity.x, 0.0f);
    EXPECT_FLOAT_EQ(b_->velocity.x, -1.0f * 0.1f);
}

TEST_F(ParticleLinks, CoincidentEndsGetNoPushAndNoNaN)
{
    Pair(0, P(0, 0, 0), P(0, 0, 0), P(0, 0, 0));
    system->particleFlags |= kSimParticleLimitDeformation;
    ASSERT_EQ(simParticleSetLink(system, 0, a_, b_, 5.0f, 1.0f), 1);
    for (int i = 0; i < 3; ++i)
        simParticleSystemStep(system, 0.1f);
    EXPECT_TRUE(Finite(a_->position));
    EXPECT_TRUE(Finite(b_->position));
    EXPECT_TRUE(Finite(a_->velocity));
    EXPECT_EQ(a_->velocity.x, 0.0f);
    EXPECT_EQ(b_->velocity.x, 0.0f);
}

TEST_F(ParticleLinks, DisabledAndBothCarriedLinksDoNothing)
{
    Pair(0, P(2, 0, 0), P(0, 0, 0), P(1, 0, 0));
    SimParticle* c = Place(system, P(0, 60, 0), P(0, 0, 0));
    SimParticle* d = Place(system, P(2, 60, 0), P(1, 0, 0));
    c->flags = kSimParticleCarried;
    d->flags = kSimParticleCarried;
    system->linkDampingBase = 0.0f;
    ASSERT_EQ(simParticleSetLink(system, 0, a_, b_, 4.0f, 1.0f), 1);
    ASSERT_EQ(simParticleSetLink(system, 2, c, d, 4.0f, 1.0f), 1);
    system->links[0].flags = kSimParticleLinkDisabled;
    // Record 1 stays free between them.
    simParticleSystemStep(system, 0.1f);
    EXPECT_EQ(a_->velocity.x, 0.0f);
    EXPECT_EQ(b_->velocity.x, 1.0f);
    EXPECT_EQ(c->velocity.x, 0.0f);
    EXPECT_EQ(d->velocity.x, 1.0f);
}

struct LinkDampingCase {
    const char* name;
    float base;
    int32_t passes;
    float dt;
    float kept;  // share of the relative velocity left after the step
};

void PrintTo(const LinkDampingCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParticleLinkDamping : public ParticleLinks, public testing::WithParamInterface<LinkDampingCase> {};

TEST_P(ParticleLinkDamping, KeepsTheBasePowerOfTheRelativeVelocityPerSixtieth)
{
    const LinkDampingCase& c = GetParam();
    Pair(0, P(1, 0, 0), P(-1, 0, 0), P(1, 0, 0));
    system->linkPasses = c.passes;
    system->linkDampingBase = c.base;
    ASSERT_EQ(simParticleSetLink(system, 0, a_, b_, 0.0f, 1.0f), 1);
    simParticleSystemStep(system, c.dt);
    EXPECT_NEAR(b_->velocity.x - a_->velocity.x, 2.0f * c.kept, 1e-5f);
    // Both ends change alike: the mean velocity stays 0.
    EXPECT_NEAR(a_->velocity.x + b_->velocity.x, 0.0f, 1e-6f);
}

const LinkDampingCase kDampingCases[] = {
    {"BaseOneKeepsIt", 1.0f, 1, 1.0f / 60.0f, 1.0f},
    {"HalfInASixtieth", 0.5f, 1, 1.0f / 60.0f, 0.5f},
    {"HalfInASixtiethOverTwoPasses", 0.5f, 2, 1.0f / 60.0f, 0.5f},
    {"QuarterInAThirtieth", 0.5f, 1, 1.0f / 30.0f, 0.25f},
    {"BaseQuarterInASixtieth", 0.25f, 1, 1.0f / 60.0f, 0.25f},
};

INSTANTIATE_TEST_SUITE_P(Bases, ParticleLinkDamping, testing::ValuesIn(kDampingCases),
                         CaseNameFrom(&LinkDampingCase::name));

struct LimitCase {
    const char* name;
    uint32_t flags;
    float speedB;        // B starts 1 from A and moves this much in the step of 0.1 s
    bool carriedA;
    float expectedA;     // x of A after the step
    float expectedB;     // x of B after the step
    float velocityA;
    float velocityB;
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParticleDeformationLimit : public ParticleLinks, public testing::WithParamInterface<LimitCase> {};

// Stiffness 0 and damping base 1: only the limit acts. A link of length 1 stretched by 30% in
// one pass is brought back to 110% (each end 0.1 of the way), and the velocities change by the
// correction over the step (0.1 / 0.1 s = 1).
TEST_P(ParticleDeformationLimit, BringsTheLinkBackWithinTheLimit)
{
    const LimitCase& c = GetParam();
    Pair(c.flags, P(1, 0, 0), P(0, 0, 0), P(c.speedB, 0, 0));
    if (c.carriedA)
        a_->flags = kSimParticleCarried;
    ASSERT_EQ(simParticleSetLink(system, 0, a_, b_, 0.0f, 1.0f), 1);
    simParticleSystemStep(system, 0.1f);
    EXPECT_NEAR(a_->position.x, c.expectedA, 1e-5f);
    EXPECT_NEAR(b_->position.x, c.expectedB, 1e-5f);
    EXPECT_NEAR(a_->velocity.x, c.velocityA, 1e-4f);
    EXPECT_NEAR(b_->velocity.x, c.velocityB, 1e-4f);
}

const LimitCase kLimitCases[] = {
    {"StretchedThirtyPercentBackTo110", kSimParticleLimitDeformation, 3.0f, false, 0.1f, 1.2f, 1.0f, 2.0f},
    {"ShrunkThirtyPercentBackTo90", kSimParticleLimitDeformation, -3.0f, false, -0.1f, 0.8f, -1.0f, -2.0f},
    {"WithinTheLimitUntouched", kSimParticleLimitDeformation, 0.5f, false, 0.0f, 1.05f, 0.0f, 0.5f},
    {"CarriedEndTakesNone", kSimParticleLimitDeformation, 3.0f, true, 0.0f, 1.1f, 0.0f, 1.0f},
    {"OffWithoutTheFlag", 0, 3.0f, false, 0.0f, 1.3f, 0.0f, 3.0f},
};

INSTANTIATE_TEST_SUITE_P(Stretches, ParticleDeformationLimit, testing::ValuesIn(kLimitCases),
                         CaseNameFrom(&LimitCase::name));

TEST_F(ParticleLinks, PassesAlternateTheirDirection)
{
    Pair(0, P(1, 0, 0), P(0, 0, 0), P(0, 0, 0));
    ASSERT_EQ(simParticleSetLink(system, 0, a_, b_, 0.0f, 1.0f), 1);
    simParticleSystemStep(system, 0.1f);
    EXPECT_EQ(system->particleFlags & kSimParticleReversePass, kSimParticleReversePass);
    simParticleSystemStep(system, 0.1f);
    EXPECT_EQ(system->particleFlags & kSimParticleReversePass, 0u);
    system->linkPasses = 2;
    simParticleSystemStep(system, 0.1f);
    EXPECT_EQ(system->particleFlags & kSimParticleReversePass, 0u);
}

struct OrderCase {
    const char* name;
    uint32_t flags;
    float a;
    float b;
    float c;
};

void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParticleLinkOrder : public ParticleLinks, public testing::WithParamInterface<OrderCase> {};

// A chain A-B-C of two limited links, each of length 1: in the step B moves 0.3 towards A, so
// A-B shrinks to 0.7 and B-C stretches to 1.3. Forwards A-B is brought to 0.9 first (A -0.1,
// B 0.8), then B-C from 1.2 to 1.1 (B 0.85, C 1.95); backwards B-C to 1.1 first (B 0.8, C 1.9),
// then A-B from 0.8 to 0.9 (A -0.05, B 0.85).
TEST_P(ParticleLinkOrder, DecidesWhereTheChainEnds)
{
    const OrderCase& c = GetParam();
    Pair(kSimParticleLimitDeformation | c.flags, P(1, 0, 0), P(0, 0, 0), P(-3, 0, 0));
    SimParticle* third = Place(system, P(2, 50, 0), P(0, 0, 0));
    ASSERT_NE(third, nullptr);
    ASSERT_EQ(simParticleSetLink(system, 0, a_, b_, 0.0f, 1.0f), 1);
    ASSERT_EQ(simParticleSetLink(system, 1, b_, third, 0.0f, 1.0f), 1);
    simParticleSystemStep(system, 0.1f);
    EXPECT_NEAR(a_->position.x, c.a, 1e-5f);
    EXPECT_NEAR(b_->position.x, c.b, 1e-5f);
    EXPECT_NEAR(third->position.x, c.c, 1e-5f);
}

const OrderCase kOrderCases[] = {
    {"Forwards", 0, -0.1f, 0.85f, 1.95f},
    {"Backwards", kSimParticleReversePass, -0.05f, 0.85f, 1.9f},
};

INSTANTIATE_TEST_SUITE_P(Directions, ParticleLinkOrder, testing::ValuesIn(kOrderCases), CaseNameFrom(&OrderCase::name));

struct BadLinkCase {
    const char* name;
    int32_t index;
    float restLength;
    bool foreign;
};

void PrintTo(const BadLinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParticleBadLink : public ParticleLinks, public testing::WithParamInterface<BadLinkCase> {};

// A rest length of 0 would make the strain infinite; such a link is refused.
TEST_P(ParticleBadLink, IsRefusedWithAMessage)
{
    const BadLinkCase& c = GetParam();
    Pair(0, P(1, 0, 0), P(0, 0, 0), P(0, 0, 0));
    SimSystemRecord* other = System(1);
    ASSERT_NE(other, nullptr);
    SimParticle* stranger = simParticleAlloc(other, 1.0f);
    test_support::MessageCapture messages;
    EXPECT_EQ(simParticleSetLink(system, c.index, a_, c.foreign ? stranger : b_, 1.0f, c.restLength), 0);
    EXPECT_TRUE(messages.Has("simParticleSetLink:"));
    EXPECT_EQ(system->lastLink, -1);
    if (c.index >= 0 && c.index < system->linkCapacity) {
        EXPECT_EQ(system->links[c.index].a, nullptr);
    }
}

const BadLinkCase kBadLinkCases[] = {
    {"ZeroRestLength", 0, 0.0f, false},
    {"NegativeRestLength", 0, -1.0f, false},
    {"NaNRestLength", 0, std::numeric_limits<float>::quiet_NaN(), false},
    {"IndexPastTheEnd", 4, 1.0f, false},
    {"NegativeIndex", -1, 1.0f, false},
    {"ParticleOfAnotherSystem", 0, 1.0f, true},
};

INSTANTIATE_TEST_SUITE_P(Input, ParticleBadLink, testing::ValuesIn(kBadLinkCases), CaseNameFrom(&BadLinkCase::name));

TEST_F(ParticleLinks, ASystemWithoutLinksRefusesThem)
{
    SimSystemRecord* plain = System(2);
    ASSERT_NE(plain, nullptr);
    SimParticle* a = simParticleAlloc(plain, 1.0f);
    SimParticle* b = simParticleAlloc(plain, 1.0f);
    test_support::MessageCapture messages;
    EXPECT_EQ(simParticleSetLink(plain, 0, a, b, 1.0f, 1.0f), 0);
    EXPECT_TRUE(messages.Has("simParticleSetLink:"));
}

TEST_F(ParticleLinks, TheLastLinkIsTheHighestSetAndClearedRecordsAreSkipped)
{
    Pair(0, P(2, 0, 0), P(0, 0, 0), P(0, 0, 0));
    ASSERT_EQ(simParticleSetLink(system, 3, a_, b_, 4.0f, 1.0f), 1);
    ASSERT_EQ(simParticleSetLink(system, 1, a_, b_, 4.0f, 1.0f), 1);
    EXPECT_EQ(system->lastLink, 3);
    simParticleClearLink(system, 3);
    simParticleClearLink(system, 1);
    simParticleSystemStep(system, 0.1f);
    EXPECT_EQ(a_->velocity.x, 0.0f);
    EXPECT_EQ(b_->velocity.x, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Collision.

class ParticleCollision : public ParticleWorld {
protected:
    // A static box whose top face is y = 0 (20 x 1 x 20).
    SimActor* Floor(uint32_t flags = 0, float mass = 0.0f)
    {
        return Add(Box(10.0f, 0.5f, 10.0f, mass), flags, P(0, -0.5f, 0));
    }
};

TEST_F(ParticleCollision, TheRulesOfThePair)
{
    SimActor* floor = Floor();
    ASSERT_NE(floor, nullptr);
    SimSystemRecord* system = System(2);
    SimSystemRecord* other = System(2);
    ASSERT_NE(system, nullptr);
    ASSERT_NE(other, nullptr);
    SimActor* body = system->bodies[0];
    // Nothing alive: the pair's own contacts stay.
    EXPECT_EQ(simParticleSystemCollide(&world, body, floor, nullptr, 0, 0), 1);
    ASSERT_NE(Place(system, P(0, 50, 0), P(0, 0, 0)), nullptr);
    EXPECT_EQ(simParticleSystemCollide(&world, body, floor, nullptr, 0, 0), 1);
    // Two particle systems never collide.
    EXPECT_EQ(simParticleSystemCollide(&world, body, other->bodies[0], nullptr, 0, 0), 0);
    // Collision switched off for the system.
    system->flags |= kSimSystemOutOfTree;
    EXPECT_EQ(simParticleSystemCollide(&world, body, floor, nullptr, 0, 0), 0);
}

struct ResolveCase {
    const char* name;
    uint32_t flags;
    float restitution;
    float pushOut;
    bool dynamicFloor;
    float expectedY;
    float expectedVy;
    float floorVy;
};

void PrintTo(const ResolveCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParticleResolve : public ParticleCollision, public testing::WithParamInterface<ResolveCase> {};

// A particle of radius 1 sunk 0.2 into the floor's top face at y = 0, falling at 2: pushed out
// by offset + 0.75 x 0.2, bounced by (1 + e) of its speed into the floor, and sent out at
// 15 x 0.2 more. With push-back a dynamic floor of mass 2 takes the particle's change of
// momentum the other way: (-1 x 6) / 2 = -3 for e = 0.5.
TEST_P(ParticleResolve, PushesOutAndBounces)
{
    const ResolveCase& c = GetParam();
    SimActor* floor = c.dynamicFloor ? Floor(kSimActorDynamic, 2.0f) : Floor();
    ASSERT_NE(floor, nullptr);
    SimSystemRecord* system = System(2, c.flags);
    ASSERT_NE(system, nullptr);
    system->particleRestitution = c.restitution;
    system->pushOutOffset = c.pushOut;
    SimParticle* p = Place(system, P(0, 0.8f, 0), P(0, -2, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(simParticleSystemCollide(&world, system->bodies[0], floor, nullptr, 0, 0), 1);
    EXPECT_NEAR(p->position.y, c.expectedY, 1e-5f);
    EXPECT_NEAR(p->velocity.y, c.expectedVy, 1e-4f);
    EXPECT_NEAR(p->displacement.y, c.expectedVy * world.passLength, 1e-5f);
    EXPECT_NEAR(floor->velocity.y, c.floorVy, 1e-4f);
    EXPECT_EQ(p->collisionCount, (c.flags & kSimParticleCountContacts) ? 1 : 0);
}

const ResolveCase kResolveCases[] = {
    {"Restitution0.5", 0, 0.5f, 0.0f, false, 0.95f, 1.0f + 3.0f, 0.0f},
    {"Restitution1", 0, 1.0f, 0.0f, false, 0.95f, 2.0f + 3.0f, 0.0f},
    {"PushOutOffset", 0, 0.5f, 0.5f, false, 1.45f, 1.0f + 3.0f, 0.0f},
    {"CountsContacts", kSimParticleCountContacts, 0.5f, 0.0f, false, 0.95f, 4.0f, 0.0f},
    {"DynamicFloorWithoutPushBack", 0, 0.5f, 0.0f, true, 0.95f, 4.0f, 0.0f},
    {"DynamicFloorPushedBack", kSimParticlePushBack, 0.5f, 0.0f, true, 0.95f, 4.0f, -3.0f},
};

INSTANTIATE_TEST_SUITE_P(Contacts, ParticleResolve, testing::ValuesIn(kResolveCases), CaseNameFrom(&ResolveCase::name));

TEST_F(ParticleCollision, RestitutionZeroTakesTheMaterialPairs)
{
    SimActor* floor = Floor();
    ASSERT_NE(floor, nullptr);
    SimSystemRecord* system = System(1);
    ASSERT_NE(system, nullptr);
    float e = -1.0f;
    simGetMaterialPairParams(&world, system->bodies[0]->material, floor->material, &e, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_GE(e, 0.0f);
    SimParticle* p = Place(system, P(0, 0.8f, 0), P(0, -2, 0));
    simParticleSystemCollide(&world, system->bodies[0], floor, nullptr, 0, 0);
    EXPECT_NEAR(p->velocity.y, 2.0f * e + 3.0f, 1e-4f);
}

struct SeenContact {
    int calls = 0;
    float mass = 0.0f;
    SimActor* other = nullptr;
    float depth = 0.0f;
    int answer = 0;
};
SeenContact g_seenContact;

int WatchContact(SimSystemRecord*, SimParticle*, float mass, uint32_t, SimActor* other, const CollContact* contact)
{
    ++g_seenContact.calls;
    g_seenContact.mass = mass;
    g_seenContact.other = other;
    g_seenContact.depth = contact->depth;
    return g_seenContact.answer;
}

TEST_F(ParticleCollision, AContactCallbackMayHandleTheContact)
{
    SimActor* floor = Floor();
    ASSERT_NE(floor, nullptr);
    SimSystemRecord* system = System(2, kSimParticleCountContacts, 0, 10.0f, 3.0f);
    ASSERT_NE(system, nullptr);
    simParticleSetCallbacks(system, WatchContact, nullptr);
    SimParticle* p = Place(system, P(0, 0.8f, 0), P(0, -2, 0));
    for (int answer : {1, 0}) {
        g_seenContact = SeenContact{};
        g_seenContact.answer = answer;
        simParticleSystemCollide(&world, system->bodies[0], floor, nullptr, 0, 0);
        EXPECT_EQ(g_seenContact.calls, 1);
        EXPECT_EQ(g_seenContact.mass, 3.0f);
        EXPECT_EQ(g_seenContact.other, floor);
        EXPECT_NEAR(g_seenContact.depth, 0.2f, 1e-5f);
        if (answer == 1) {
            EXPECT_EQ(p->position.y, 0.8f);
            EXPECT_EQ(p->velocity.y, -2.0f);
            EXPECT_EQ(p->collisionCount, 0);
        } else {
            EXPECT_GT(p->position.y, 0.8f);
            EXPECT_EQ(p->collisionCount, 1);
        }
    }
    g_seenContact = SeenContact{};
}

TEST_F(ParticleCollision, CarriedAndFreeParticlesAreNotTested)
{
    SimActor* floor = Floor();
    ASSERT_NE(floor, nullptr);
    SimSystemRecord* system = System(3);
    ASSERT_NE(system, nullptr);
    SimParticle* carried = Place(system, P(0, 0.8f, 0), P(0, -2, 0));
    SimParticle* freed = Place(system, P(1, 0.8f, 0), P(0, -2, 0));
    SimParticle* far = Place(system, P(2, 5.0f, 0), P(0, -2, 0));
    carried->flags = kSimParticleCarried;
    system->lives[1] = 0.0f;
    simParticleSystemCollide(&world, system->bodies[0], floor, nullptr, 0, 0);
    EXPECT_EQ(carried->position.y, 0.8f);
    EXPECT_EQ(freed->position.y, 0.8f);
    EXPECT_EQ(far->position.y, 5.0f);
    EXPECT_EQ(far->velocity.y, -2.0f);
}

TEST_F(ParticleCollision, AParticleMeetsTheChildOfACompoundItTouches)
{
    CollShape* left = Box(1.0f, 0.5f, 1.0f, 0.0f);
    CollShape* right = Box(1.0f, 0.5f, 1.0f, 0.0f);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    const Vector3 leftAt = P(-5, 0, 0), rightAt = P(5, 0, 0);
    CollShape* compound = collShapeAddChild(nullptr, left, &leftAt, nullptr, 2, nullptr);
    ASSERT_NE(compound, nullptr);
    ASSERT_EQ(collShapeAddChild(compound, right, &rightAt, nullptr, 2, nullptr), compound);
    SimActor* pair = Add(compound, 0, P(0, -0.5f, 0));
    ASSERT_NE(pair, nullptr);
    SimSystemRecord* system = System(2);
    ASSERT_NE(system, nullptr);
    system->particleRestitution = 0.5f;
    SimParticle* overRight = Place(system, P(5, 0.8f, 0), P(0, -2, 0));
    SimParticle* overGap = Place(system, P(0, 0.8f, 0), P(0, -2, 0));
    simParticleSystemCollide(&world, system->bodies[0], pair, nullptr, 0, 0);
    EXPECT_NEAR(overRight->position.y, 0.95f, 1e-5f);
    EXPECT_NEAR(overRight->velocity.y, 4.0f, 1e-4f);
    EXPECT_EQ(overGap->position.y, 0.8f);
    simWorldRemoveActor(&world, pair);
    added.pop_back();
    Destroy(pair);
    // The compound does not own its children: they go with the test's other shapes.
    collShapeRelease(compound);
    left->useCount -= 1;
    right->useCount -= 1;
}

// The candidate boxes of a flat floor have no height: a particle resting on it, its centre a
// radius above the triangles, still meets them (the path is compared with the boxes grown by
// the particle's radius).
TEST_F(ParticleCollision, AParticleOnAFlatMeshFloorIsPushedOut)
{
    SimActor* floor = MeshFloor(20.0f);
    ASSERT_NE(floor, nullptr);
    SimSystemRecord* system = System(2);
    ASSERT_NE(system, nullptr);
    system->particleRestitution = 0.5f;
    SimParticle* p = Place(system, P(1, 0.8f, 1), P(0, -2, 0));
    SimParticle* high = Place(system, P(-1, 3.0f, -1), P(0, -2, 0));
    simParticleSystemCollide(&world, system->bodies[0], floor, nullptr, 0, 0);
    EXPECT_NEAR(p->position.y, 0.95f, 1e-5f);
    EXPECT_NEAR(p->velocity.y, 4.0f, 1e-4f);
    EXPECT_EQ(high->position.y, 3.0f);
}

TEST_F(ParticleCollision, NoCandidateNearTheSystemBodyMeansNoTest)
{
    SimActor* floor = MeshFloor(20.0f);
    ASSERT_NE(floor, nullptr);
    // The system body is a sphere of radius 2 high above the floor; its particle lies on the
    // floor, far from the body.
    SimSystemRecord* system = System(1, 0, 0, 2.0f);
    ASSERT_NE(system, nullptr);
    simActorSetPosition(system->bodies[0], P(0, 100, 0), 2, 0);
    // A pass places the body there (nothing alive to step yet).
    simWorldUpdate(&world, world.stepLength, kSimUpdateKeepFlags, 0);
    ASSERT_GT(system->bodies[0]->boundsMin.y, 90.0f);
    SimParticle* p = Place(system, P(1, 0.8f, 1), P(0, -2, 0));
    simParticleSystemCollide(&world, system->bodies[0], floor, nullptr, 0, 0);
    EXPECT_EQ(p->position.y, 0.8f);
}

// Particles dropped over a mesh floor in a running world fall, land and stay above it.
TEST_F(ParticleCollision, ParticlesLandOnAMeshFloorInARunningWorld)
{
    ASSERT_NE(MeshFloor(30.0f), nullptr);
    SimSystemRecord* system = System(16, 0, 0, 12.0f);
    ASSERT_NE(system, nullptr);
    system->particleRestitution = 0.2f;
    for (int i = 0; i < 16; ++i)
        ASSERT_NE(Place(system, P(float(i % 4) * 2.0f - 3.0f, 3.0f + 0.25f * float(i), float(i / 4) * 2.0f - 3.0f),
                        P(0, 0, 0), 100.0f),
                  nullptr);
    for (int frame = 0; frame < 240; ++frame)
        simWorldUpdate(&world, 1.0f / 60.0f, kSimUpdateKeepFlags, 0);
    for (int i = 0; i < 16; ++i) {
        const SimParticle& p = system->particles[i];
        EXPECT_GT(p.position.y, 0.5f) << i;
        EXPECT_LT(p.position.y, 1.5f) << i;
        EXPECT_LT(std::fabs(p.velocity.y), 1.0f) << i;
    }
    EXPECT_NEAR(system->elapsedTime, 4.0f, 0.05f);
}

// ---------------------------------------------------------------------------------------------
// Dumps.

struct Line {
    int kind;
    std::string text;
};
std::vector<Line> g_lines;

void KeepLine(int kind, const char* text)
{
    g_lines.push_back({kind, text});
}

class ParticleDumps : public ParticleWorld {
protected:
    void SetUp() override
    {
        ParticleWorld::SetUp();
        g_lines.clear();
        previous_ = bkSetMessageHook(KeepLine);
    }
    void TearDown() override
    {
        bkSetMessageHook(previous_);
        g_lines.clear();
        ParticleWorld::TearDown();
    }
    // The stage names of the dumped lines, in order.
    static std::vector<std::string> Stages()
    {
        std::vector<std::string> stages;
        for (const Line& line : g_lines) {
            const auto colon = line.text.find(": ");
            if (line.text.size() == 26 && colon == 24)
                stages.push_back(line.text.substr(line.text.find_first_not_of(' '), 24 - line.text.find_first_not_of(' ')));
        }
        return stages;
    }

private:
    MessageHook previous_ = nullptr;
};

TEST_F(ParticleDumps, PrintPositionAndVelocityAtTheExactTexts)
{
    SimParticle p{};
    p.position = P(1.5f, -2.25f, 100.0f);
    p.velocity = {0.0f, 0.0f, -0.0004f, 1.0f};
    simParticleDump(&p, "Pre-integration");
    simParticleDump(&p, nullptr);
    simParticleDump(nullptr, "Post-integration");
    const std::vector<std::string> expected = {
        "         Pre-integration: ",
        "p[  +1.500,   -2.250, +100.000], ",
        "v[  +0.000,   +0.000,   -0.000], ",
        "\n",
        "p[  +1.500,   -2.250, +100.000], ",
        "v[  +0.000,   +0.000,   -0.000], ",
        "\n",
    };
    ASSERT_EQ(g_lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(g_lines[i].text, expected[i]) << i;
        EXPECT_EQ(g_lines[i].kind, kMessagePlain) << i;
    }
}

// A step of a linked, limited pair with the first particle watched dumps it around the
// integration, the constraint and the limit; a collision around its resolution.
TEST_F(ParticleDumps, NameEachStageAroundTheWatchedParticle)
{
    SimSystemRecord* system =
        System(2, kSimParticleLinks | kSimParticleLimitDeformation | kSimParticleDump | kSimParticleNoDrag, 2);
    ASSERT_NE(system, nullptr);
    system->linkPasses = 1;
    SimParticle* a = Place(system, P(0, 50, 0), P(0, 0, 0));
    SimParticle* b = Place(system, P(1, 50, 0), P(0, 0, 0));
    ASSERT_EQ(simParticleSetLink(system, 0, a, b, 1.0f, 1.0f), 1);
    simParticleWatch(system, 0);
    simParticleSystemStep(system, 0.1f);
    const std::vector<std::string> stepStages = {"Pre-integration", "Post-integration", "Pre-constraint",
                                                 "Pre deformation limits", "Post deformation limits",
                                                 "Post-constraint"};
    EXPECT_EQ(Stages(), stepStages);

    g_lines.clear();
    // Without the flag nothing is dumped.
    system->particleFlags &= ~kSimParticleDump;
    simParticleSystemStep(system, 0.1f);
    EXPECT_TRUE(g_lines.empty());

    system->particleFlags |= kSimParticleDump;
    SimActor* floor = Add(Box(10.0f, 0.5f, 10.0f, 0.0f), 0, P(0, -0.5f, 0));
    ASSERT_NE(floor, nullptr);
    a->position = P(0, 0.8f, 0);
    b->position = P(3, 0.8f, 0);
    g_lines.clear();
    simParticleSystemCollide(&world, system->bodies[0], floor, nullptr, 0, 0);
    const std::vector<std::string> collisionStages = {"Pre-collision", "Post-collision"};
    EXPECT_EQ(Stages(), collisionStages);
}

// ---------------------------------------------------------------------------------------------
// Determinism: 400 linked particles with pair counts over a mesh floor, 600 substeps.

constexpr int kRunParticles = 400;
constexpr int kRunSubsteps = 600;
const char kParticleRecordVariable[] = "WENDRAL_PARTICLE_RECORD";

int NearPair(SimSystemRecord*, SimParticle* a, SimParticle* b)
{
    const float dx = a->position.x - b->position.x;
    const float dz = a->position.z - b->position.z;
    return dx * dx + dz * dz < 1.0f ? 1 : 0;
}

class ParticleRun : public ParticleWorld {
protected:
    std::vector<uint8_t> Run()
    {
        std::vector<uint8_t> out;
        if (MeshFloor(40.0f) == nullptr)
            return out;
        SimSystemRecord* system = System(kRunParticles,
                                         kSimParticleLinks | kSimParticleLimitDeformation | kSimParticleCountPairs |
                                             kSimParticleCountContacts,
                                         kRunParticles, 30.0f);
        if (system == nullptr)
            return out;
        system->particleRestitution = 0.3f;
        system->linkDampingBase = 0.5f;
        system->dragCoefficient = 2000.0f;
        simParticleSetCallbacks(system, nullptr, NearPair);
        for (int i = 0; i < kRunParticles; ++i) {
            const float x = float(i % 20) * 0.7f - 7.0f;
            const float z = float(i / 20) * 0.7f - 7.0f;
            Place(system, P(x, 2.0f + 0.05f * float(i % 7), z), P(0.3f * float(i % 5) - 0.6f, 0, 0), 1000.0f);
        }
        for (int i = 0; i + 1 < kRunParticles; ++i)
            if (i % 20 != 19)
                simParticleSetLink(system, i, &system->particles[i], &system->particles[i + 1], 40.0f, 0.7f);
        for (int i = 0; i < kRunSubsteps; ++i)
            simWorldUpdate(&world, world.stepLength, kSimUpdateKeepFlags, 0);
        for (int i = 0; i < kRunParticles; ++i) {
            const SimParticle& p = system->particles[i];
            PutBytes(&out, &p.position, sizeof p.position);
            PutBytes(&out, &p.velocity, sizeof p.velocity);
            PutBytes(&out, &p.displacement, sizeof p.displacement);
            PutBytes(&out, &p.flags, sizeof p.flags);
            PutBytes(&out, &p.collisionCount, sizeof p.collisionCount);
            PutBytes(&out, &p.pairCount, sizeof p.pairCount);
            PutBytes(&out, &system->lives[i], sizeof(float));
        }
        PutBytes(&out, &system->elapsedTime, sizeof(float));
        return out;
    }
};

TEST_F(ParticleRun, SixHundredSubstepsRepeatBitForBitHereAndInAnotherProcess)
{
    const std::vector<uint8_t> first = Run();
    ASSERT_EQ(first.size(), size_t(kRunParticles) * (3 * 16 + 4 * 4) + 4);
    // The particles came down and stayed over the floor.
    for (int i = 0; i < kRunParticles; ++i) {
        float y;
        std::memcpy(&y, first.data() + size_t(i) * (3 * 16 + 16) + 4, sizeof y);
        ASSERT_GT(y, 0.0f) << i;
        ASSERT_LT(y, 2.0f) << i;
    }
    TearDown();
    SetUp();
    const std::vector<uint8_t> second = Run();
    EXPECT_EQ(test_support::FirstDifference(first, second), first.size());
    test_support::ExpectSameRecordFromAnotherProcess(
        first, "engine_tests.exe", "ParticleRun.DISABLED_WritesItsRecordForAnotherProcess", kParticleRecordVariable);
}

// Run only by the test above, in its own process.
TEST_F(ParticleRun, DISABLED_WritesItsRecordForAnotherProcess)
{
    test_support::WriteRecordForAnotherProcess(kParticleRecordVariable, Run());
}

} // namespace
