// Bodies in a real world under gravity with every stage the world installs by default: they
// fall, meet a static floor, bounce by the pair's restitution and come to rest; a fast small
// body tested along its motion meets a thin wall; bodies stay on the edges of a mesh floor; and
// a pile repeats itself bit for bit, in one process, in another, on the task-pool workers and
// on the inline path. Sleeping and waking are the island pass's and are not tested here.

#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/collision/collision_detect.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_contact.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_world_update.h"
#include "platform/kernel/tasks/task_pool.h"
#include "platform/kernel/tasks/threads.h"

#include "support/case_names.h"
#include "support/collision_mesh_writer.h"
#include "support/contact_probe.h"
#include "support/frame_step.h"
#include "support/mesh_queries.h"
#include "support/raw_bytes.h"
#include "support/record_in_process.h"
#include "support/sim_bodies.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::CaseNameFrom;
using test_support::P;
using test_support::PutBytes;

using test_support::kSixtiethSecond;

float Speed(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A world of 256 pairs with the built-in materials and stages; shapes and bodies made through
// BodyTest. Bodies added here leave the world before it goes.
class FallingBodies : public test_support::BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        ASSERT_EQ(simCreateWorld(&world, 256, 0, nullptr, 0, 0, 0, 0, 0, 0), &world);
    }
    void TearDown() override
    {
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
    SimActor* Add(CollShape* shape, uint32_t flags, const Vector3& at, const Quaternion* turn = nullptr)
    {
        SimActor* body = Body(shape, flags, at, turn);
        if (body == nullptr)
            return nullptr;
        simWorldAddActor(&world, body, kCollNullNode);
        added.push_back(body);
        return body;
    }
    SimActor* Ball(const Vector3& at, float radius = 0.5f, float mass = 1.0f)
    {
        return Add(Sphere(radius, mass), kSimActorDynamic, at);
    }
    // A static box floor whose top face is y = 0.
    SimActor* BoxFloor() { return Add(Box(20.0f, 0.5f, 20.0f, 0.0f), 0, P(0, -0.5f, 0)); }
    // A static body of a mesh made by our writer.
    SimActor* MeshFloor(const test_support::CollisionMeshDesc& desc)
    {
        meshes.push_back(std::make_unique<test_support::LoadedMesh>(desc));
        if (meshes.back()->get() == nullptr)
            return nullptr;
        CollShape* shape = collShapeSetup(nullptr, kCollKindMesh, meshes.back()->get(), 0.0f, nullptr, 0, nullptr);
        if (shape == nullptr)
            return nullptr;
        meshShapes.push_back(shape);
        return Add(shape, 0, P(0, 0, 0));
    }
    void Run(float seconds)
    {
        for (float t = 0.0f; t < seconds; t += kSixtiethSecond)
            simWorldUpdate(&world, kSixtiethSecond, kSimUpdateKeepFlags, 0);
    }

    SimWorld world{};
    std::vector<SimActor*> added;
    std::vector<std::unique_ptr<test_support::LoadedMesh>> meshes;
    std::vector<CollShape*> meshShapes;
};

// A flat mesh quad at y = 0 from -half to +half on x and z, its diagonal from (-h, -h) to (h, h).
test_support::CollisionMeshDesc FlatQuad(float half)
{
    return test_support::MakeTriangleMesh({P(-half, 0, -half), P(-half, 0, half), P(half, 0, half), P(half, 0, -half)},
                                          {{0, 1, 2}, {0, 2, 3}});
}

// ---------------------------------------------------------------------------------------------
// Falling, bouncing by the pair's restitution, resting.

struct BounceCase {
    const char* name;
    uint32_t ballMaterial;
    uint32_t floorMaterial;
    float restitution;  // the product of the two materials' restitutions
    bool rests;         // a perfectly elastic pair bounces on for ever
};

void PrintTo(const BounceCase& c, std::ostream* os)
{
    *os << c.name;
}

class FallingBounce : public FallingBodies, public testing::WithParamInterface<BounceCase> {};

// Bodies whose events are answered bounce at the impact by the product of their materials'
// restitutions; other pairs are held apart by the contact response alone.
TEST_P(FallingBounce, ABallFallsBouncesByThePairRestitutionAndRests)
{
    const BounceCase& c = GetParam();
    SimActor* floor = BoxFloor();
    ASSERT_NE(floor, nullptr);
    floor->material = c.floorMaterial;
    SimActor* ball = Ball(P(0, 3, 0));
    ASSERT_NE(ball, nullptr);
    ball->material = c.ballMaterial;
    // Impacts are answered with the bounce when the world and both bodies take event answers.
    world.stageFlags |= kSimUserEventCallbacks;
    floor->userFlags |= kSimUserEventCallbacks;
    ball->userFlags |= kSimUserEventCallbacks;

    // It falls.
    Run(0.25f);
    EXPECT_LT(ball->position.y, 3.0f);
    EXPECT_LT(ball->velocity.y, 0.0f);

    // Falling 2.5 it meets the floor at about sqrt(2 x 9.8 x 2.5) = 7 per second and leaves it at
    // the restitution's share of its closing speed.
    float closing = 0.0f;
    float leaving = 0.0f;
    bool bounced = false;
    for (int i = 0; i < 120 && !bounced; ++i) {
        const float before = ball->velocity.y;
        simWorldUpdate(&world, kSixtiethSecond, kSimUpdateKeepFlags, 0);
        EXPECT_GT(ball->position.y, 0.3f) << "never through the floor";
        if (before < 0.0f && ball->velocity.y > 0.0f) {
            closing = -before;
            leaving = ball->velocity.y;
            bounced = true;
        }
    }
    ASSERT_TRUE(bounced);
    EXPECT_NEAR(closing, 7.0f, 0.4f);
    // Gravity acts for up to a frame on either side of the impact.
    EXPECT_NEAR(leaving / closing, c.restitution, 0.06f);

    // It rests on the floor, or with restitution 1 keeps bouncing as high as it fell from.
    Run(6.0f);
    if (!c.rests) {
        EXPECT_GT(ball->position.y, 0.45f);
        EXPECT_LT(ball->position.y, 3.1f);
        return;
    }
    EXPECT_NEAR(ball->position.y, 0.5f, 0.05f);
    EXPECT_LT(Speed(ball->velocity), 0.1f);
    EXPECT_NEAR(ball->position.x, 0.0f, 0.01f);
    EXPECT_NEAR(ball->position.z, 0.0f, 0.01f);
}

TEST_F(FallingBodies, ABallFallsMeetsTheFloorComesBackUpAndRests)
{
    ASSERT_NE(BoxFloor(), nullptr);
    SimActor* ball = Ball(P(0, 3, 0));
    ASSERT_NE(ball, nullptr);
    Run(0.25f);
    // Under gravity 9.8 for a quarter second: down 0.31, falling at 2.45.
    EXPECT_NEAR(ball->position.y, 3.0f - 0.5f * 9.8f * 0.0625f, 0.03f);
    EXPECT_NEAR(ball->velocity.y, -9.8f * 0.25f, 0.05f);
    float highestUp = 0.0f;
    for (int i = 0; i < 120; ++i) {
        simWorldUpdate(&world, kSixtiethSecond, kSimUpdateKeepFlags, 0);
        highestUp = std::max(highestUp, ball->velocity.y);
        EXPECT_GT(ball->position.y, 0.3f) << "never through the floor";
    }
    EXPECT_GT(highestUp, 0.5f) << "the floor sends it back up";
    EXPECT_LT(highestUp, 7.0f) << "never faster than it fell";
    Run(6.0f);
    EXPECT_NEAR(ball->position.y, 0.5f, 0.05f);
    EXPECT_LT(Speed(ball->velocity), 0.1f);
    EXPECT_NEAR(ball->position.x, 0.0f, 0.01f);
    EXPECT_NEAR(ball->position.z, 0.0f, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Materials, FallingBounce,
                         testing::Values(BounceCase{"both_material_0", 0, 0, 0.25f, true},
                                         BounceCase{"ball_0p7_on_0p5", 7, 0, 0.35f, true},
                                         BounceCase{"both_restitution_1", 10, 10, 1.0f, false}),
                         CaseNameFrom(&BounceCase::name));

// A box landing flat on a box floor rests on its face where it fell.
TEST_F(FallingBodies, ABoxFallsFlatOnABoxFloorAndRestsOnItsFace)
{
    ASSERT_NE(BoxFloor(), nullptr);
    SimActor* box = Add(Box(0.5f, 0.25f, 0.5f, 2.0f), kSimActorDynamic, P(1, 2, -1));
    ASSERT_NE(box, nullptr);
    Run(5.0f);
    EXPECT_NEAR(box->position.y, 0.25f, 0.05f);
    EXPECT_LT(Speed(box->velocity), 0.1f);
    EXPECT_NEAR(box->position.x, 1.0f, 0.05f);
    EXPECT_NEAR(std::fabs(box->orientation.w), 1.0f, 0.01f);
}

// The mesh gives the box four corner contacts, where a box floor gives one in the middle: the
// four must stop the fall without turning it.
TEST_F(FallingBodies, ABoxFallsFlatOnAMeshFloorAndRestsOnItsFace)
{
    ASSERT_NE(MeshFloor(FlatQuad(10.0f)), nullptr);
    SimActor* box = Add(Box(0.5f, 0.25f, 0.5f, 2.0f), kSimActorDynamic, P(1, 2, -1));
    ASSERT_NE(box, nullptr);
    Run(5.0f);
    EXPECT_NEAR(box->position.y, 0.25f, 0.03f);
    EXPECT_LT(Speed(box->velocity), 0.05f);
    EXPECT_LT(Speed(box->angularVelocity), 0.05f);
    // It lies on its face: its own y axis points up (1 - 2(x^2 + z^2) of its turn). Its four
    // corner contacts are answered one after another, so it may slip and turn a little about y.
    const Quaternion& q = box->orientation;
    EXPECT_GT(1.0f - 2.0f * (q.x * q.x + q.z * q.z), 0.9998f);
    EXPECT_NEAR(box->position.x, 1.0f, 0.3f);
    EXPECT_NEAR(box->position.z, -1.0f, 0.3f);
}

TEST_F(FallingBodies, AFastSmallBallTestedAlongItsMotionDoesNotPassThroughAThinWall)
{
    ASSERT_NE(BoxFloor(), nullptr);
    ASSERT_NE(Add(Box(0.05f, 2.0f, 2.0f, 0.0f), 0, P(5, 1.5f, 0)), nullptr);
    SimActor* shot = Ball(P(0, 1.5f, 0), 0.05f, 0.1f);
    ASSERT_NE(shot, nullptr);
    simActorSetFlags(shot, kSimActorNodeKind2, kSimActorNodeKind2);
    // 400 per second crosses 3.3 a substep: the wall, 0.1 thick, lies inside a single step.
    simActorSetVelocity(shot, P(400, 0, 0), kSimFrameWorld);
    float furthest = 0.0f;
    for (int i = 0; i < 30; ++i) {
        simWorldUpdate(&world, kSixtiethSecond, kSimUpdateKeepFlags, 0);
        furthest = std::max(furthest, shot->position.x);
    }
    EXPECT_LT(furthest, 4.95f + 0.01f) << "the ball's surface stops at the wall's near face";
    EXPECT_LT(shot->position.x, 5.0f);

    // The same ball tested only where each step ends jumps the wall: the stop above is the swept
    // test's.
    SimActor* unswept = Ball(P(0, 1.5f, 1.0f), 0.05f, 0.1f);
    ASSERT_NE(unswept, nullptr);
    simActorSetVelocity(unswept, P(400, 0, 0), kSimFrameWorld);
    for (int i = 0; i < 30; ++i)
        simWorldUpdate(&world, kSixtiethSecond, kSimUpdateKeepFlags, 0);
    EXPECT_GT(unswept->position.x, 5.05f);
}

// ---------------------------------------------------------------------------------------------
// A pile dropped in a heap comes to rest where it fell.

// A square pit: a floor at y = 0 from -half to +half on x and z and four walls up to `height`,
// every face turned inwards.
test_support::CollisionMeshDesc Pit(float half, float height)
{
    const float h = half;
    const std::vector<Vector3> corners = {P(-h, 0, -h), P(-h, 0, h), P(h, 0, h), P(h, 0, -h),
                                          P(-h, height, -h), P(-h, height, h), P(h, height, h), P(h, height, -h)};
    const std::vector<std::vector<uint16_t>> quads = {
        {0, 1, 2, 3}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
    std::vector<std::vector<uint16_t>> triangles;
    for (const auto& q : quads) {
        for (const std::vector<uint16_t>& t : {std::vector<uint16_t>{q[0], q[1], q[2]}, std::vector<uint16_t>{q[0], q[2], q[3]}}) {
            // Wound so that the face's normal points at the pit's middle.
            const Vector3 &p0 = corners[t[0]], &p1 = corners[t[1]], &p2 = corners[t[2]];
            const float ux = p1.x - p0.x, uy = p1.y - p0.y, uz = p1.z - p0.z;
            const float vx = p2.x - p0.x, vy = p2.y - p0.y, vz = p2.z - p0.z;
            const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
            const float cx = -(p0.x + p1.x + p2.x) / 3.0f, cy = height / 2.0f - (p0.y + p1.y + p2.y) / 3.0f,
                        cz = -(p0.z + p1.z + p2.z) / 3.0f;
            if (nx * cx + ny * cy + nz * cz >= 0.0f)
                triangles.push_back(t);
            else
                triangles.push_back({t[0], t[2], t[1]});
        }
    }
    return test_support::MakeTriangleMesh(corners, triangles);
}

TEST_F(FallingBodies, APileOfBallsInAPitComesToRestInsideIt)
{
    // Three by three balls of radius 0.5 fill a pit 3 wide; four layers, each a little shifted.
    ASSERT_NE(MeshFloor(Pit(1.5f, 6.0f)), nullptr);
    CollShape* ball = Sphere(0.5f, 1.0f);
    std::vector<SimActor*> pile;
    for (int layer = 0; layer < 4; ++layer)
        for (int i = 0; i < 9; ++i) {
            const float shift = 0.03f * float(layer % 2 == 0 ? layer : -layer);
            SimActor* body = Add(ball, kSimActorDynamic,
                                 P(float(i % 3) - 1.0f + shift, 0.55f + 1.05f * float(layer), float(i / 3) - 1.0f - shift));
            ASSERT_NE(body, nullptr);
            pile.push_back(body);
        }
    Run(10.0f);
    for (size_t k = 0; k < pile.size(); ++k) {
        const SimActor* body = pile[k];
        SCOPED_TRACE(testing::Message() << "ball " << k);
        // Inside the pit, a radius from every face; the bottom layer sinks a little deeper into
        // the floor under the three above it.
        EXPECT_GT(body->position.y, 0.4f);
        EXPECT_LT(body->position.y, 4.5f);
        EXPECT_LT(std::fabs(body->position.x), 1.05f);
        EXPECT_LT(std::fabs(body->position.z), 1.05f);
        EXPECT_LT(Speed(body->velocity), 0.1f);
    }
}

// Boxes stacked on boxes: each pair holds at the corners of the faces that touch.
TEST_F(FallingBodies, APileOfBoxesComesToRestInASmallRegion)
{
    ASSERT_NE(MeshFloor(FlatQuad(30.0f)), nullptr);
    CollShape* crate = Box(0.4f, 0.4f, 0.4f, 1.0f);
    std::vector<SimActor*> pile;
    for (int layer = 0; layer < 3; ++layer)
        for (int i = 0; i < 9; ++i) {
            const float shift = 0.05f * float(layer);
            SimActor* body =
                Add(crate, kSimActorDynamic, P(float(i % 3) * 0.9f - 0.9f + shift, 0.5f + 1.0f * float(layer),
                                               float(i / 3) * 0.9f - 0.9f - shift));
            ASSERT_NE(body, nullptr);
            pile.push_back(body);
        }
    Run(8.0f);
    for (size_t k = 0; k < pile.size(); ++k) {
        const SimActor* body = pile[k];
        SCOPED_TRACE(testing::Message() << "box " << k);
        EXPECT_GT(body->position.y, 0.35f);
        EXPECT_LT(std::fabs(body->position.x), 3.0f);
        EXPECT_LT(std::fabs(body->position.z), 3.0f);
        EXPECT_LT(Speed(body->velocity), 0.1f);
        EXPECT_LT(Speed(body->angularVelocity), 0.2f);
    }
}

// ---------------------------------------------------------------------------------------------
// Bodies on the edges of a mesh floor.

TEST_F(FallingBodies, ABallOnTheEdgeBetweenTwoTrianglesRestsWithoutAPush)
{
    ASSERT_NE(MeshFloor(FlatQuad(10.0f)), nullptr);
    // The quad's diagonal runs through (1, 0, 1).
    SimActor* ball = Ball(P(1, 0.6f, 1));
    ASSERT_NE(ball, nullptr);
    Run(3.0f);
    EXPECT_NEAR(ball->position.y, 0.5f, 0.03f);
    EXPECT_NEAR(ball->position.x, 1.0f, 0.01f);
    EXPECT_NEAR(ball->position.z, 1.0f, 0.01f);
    EXPECT_LT(Speed(ball->velocity), 0.05f);
}

// A ledge: its top at y = 0 for x <= 0, its side face down to y = -4 at x = 0.
test_support::CollisionMeshDesc Ledge()
{
    return test_support::MakeTriangleMesh(
        {P(-10, 0, -10), P(-10, 0, 10), P(0, 0, 10), P(0, 0, -10), P(0, -4, 10), P(0, -4, -10)},
        {{0, 1, 2}, {0, 2, 3}, {3, 2, 4}, {3, 4, 5}});
}

TEST_F(FallingBodies, ABallWhoseMiddleIsOverALedgeStaysOnTop)
{
    ASSERT_NE(MeshFloor(Ledge()), nullptr);
    SimActor* ball = Ball(P(-0.2f, 0.6f, 0));
    ASSERT_NE(ball, nullptr);
    Run(4.0f);
    EXPECT_NEAR(ball->position.y, 0.5f, 0.03f);
    EXPECT_NEAR(ball->position.x, -0.2f, 0.02f);
    EXPECT_LT(Speed(ball->velocity), 0.05f);
}

// A box whose middle is over the ledge, a fifth of it beyond the edge: the top holds its face out
// to the edge, so it neither tips outwards nor slides off.
TEST_F(FallingBodies, ABoxOverTheOuterEdgeOfALedgeStaysOnTop)
{
    ASSERT_NE(MeshFloor(Ledge()), nullptr);
    SimActor* box = Add(Box(0.5f, 0.5f, 0.5f, 1.0f), kSimActorDynamic, P(-0.3f, 0.6f, 0));
    ASSERT_NE(box, nullptr);
    Run(4.0f);
    EXPECT_NEAR(box->position.y, 0.5f, 0.05f);
    EXPECT_LT(box->position.x, 0.0f);
    EXPECT_GT(box->position.x, -1.0f);
    EXPECT_LT(Speed(box->velocity), 0.1f);
}

// ---------------------------------------------------------------------------------------------
// Determinism: a pile of 60 bodies stepped 600 substeps gives the same bits however it is run.

constexpr int kPileBodies = 60;
constexpr int kPileSubsteps = 600;
// Four vectors and a state word a body.
constexpr size_t kPileBodyBytes = 4 * 16 + 8;
const char kPileRecordVariable[] = "WENDRAL_PILE_RECORD";

void PutFloat(std::vector<uint8_t>* out, float value)
{
    PutBytes(out, &value, sizeof value);
}

void PutInt(std::vector<uint8_t>* out, int64_t value)
{
    PutBytes(out, &value, sizeof value);
}

template <class Four>
void PutVector(std::vector<uint8_t>* out, const Four& v)
{
    PutFloat(out, v.x);
    PutFloat(out, v.y);
    PutFloat(out, v.z);
    PutFloat(out, v.w);
}

class PileRun : public FallingBodies {
protected:
    // The floor and 60 bodies, spheres and boxes by turns, in four loose layers over a 4 x 4
    // patch so that they land on each other.
    void BuildPile()
    {
        ASSERT_NE(MeshFloor(FlatQuad(40.0f)), nullptr);
        CollShape* ball = Sphere(0.45f, 1.0f);
        CollShape* crate = Box(0.4f, 0.35f, 0.45f, 1.5f);
        const Quaternion tilted = {0.0f, 0.19509032f, 0.0f, 0.98078528f};  // 22.5 degrees about y
        for (int i = 0; i < kPileBodies; ++i) {
            const int layer = i / 16;
            const int cell = i % 16;
            const Vector3 at = P(float(cell % 4) * 1.0f - 1.5f + 0.13f * float(layer),
                                 0.6f + 1.1f * float(layer) + 0.01f * float(cell),
                                 float(cell / 4) * 1.0f - 1.5f - 0.07f * float(layer));
            SimActor* body = (i % 2 == 0) ? Add(ball, kSimActorDynamic, at)
                                          : Add(crate, kSimActorDynamic, at, (i % 4 == 1) ? &tilted : nullptr);
            ASSERT_NE(body, nullptr) << i;
            pile.push_back(body);
        }
    }
    void Step()
    {
        for (int i = 0; i < kPileSubsteps; ++i)
            ASSERT_GE(simWorldUpdate(&world, world.stepLength, kSimUpdateKeepFlags, 0), 1) << i;
    }
    // Cached contacts of the pile plus its bodies asleep: a pile that came down and rests (a whole
    // island asleep keeps fewer contacts) scores high, one left where it was made scores 0.
    int Settled() const
    {
        int asleep = 0;
        for (const SimActor* body : pile)
            asleep += (body->state & kSimStateAsleep) ? 1 : 0;
        return world.contactCount + asleep;
    }
    int IndexOf(const SimActor* body) const
    {
        for (size_t k = 0; k < added.size(); ++k)
            if (added[k] == body)
                return int(k);
        return body == nullptr ? -1 : -2;
    }
    int64_t RecordIndex(const SimContact* record) const
    {
        return record == nullptr ? -1 : int64_t(record - world.contactCache);
    }
    // Poses, velocities and the cache records, bodies and records named by their numbers so that
    // runs in different processes compare.
    std::vector<uint8_t> State() const
    {
        std::vector<uint8_t> out;
        for (const SimActor* body : pile) {
            PutVector(&out, body->position);
            PutVector(&out, body->orientation);
            PutVector(&out, body->velocity);
            PutVector(&out, body->angularVelocity);
            PutInt(&out, body->state);
        }
        PutInt(&out, world.contactCount);
        for (int i = 0; i < world.contactCapacity; ++i) {
            if (world.pairTable[i].actorA == nullptr)
                continue;
            const SimContact& r = world.contactCache[i];
            PutInt(&out, i);
            PutInt(&out, IndexOf(world.pairTable[i].actorA));
            PutInt(&out, IndexOf(world.pairTable[i].actorB));
            PutFloat(&out, r.contact.fraction);
            PutInt(&out, r.contact.contactFlags);
            PutVector(&out, r.contact.point);
            PutVector(&out, r.contact.normal);
            PutFloat(&out, r.contact.depth);
            PutFloat(&out, r.contact.extra);
            PutInt(&out, r.contact.materialA);
            PutInt(&out, r.contact.materialB);
            PutInt(&out, r.contact.triangleA);
            PutInt(&out, r.contact.triangleB);
            PutInt(&out, r.contact.featureA);
            PutInt(&out, r.contact.featureB);
            PutInt(&out, r.contact.childA);
            PutInt(&out, r.contact.childB);
            PutInt(&out, IndexOf(r.actorA));
            PutInt(&out, IndexOf(r.actorB));
            PutInt(&out, RecordIndex(r.islandLink));
            PutInt(&out, r.flags);
            PutInt(&out, r.ringCount);
            PutInt(&out, RecordIndex(r.previous));
            PutInt(&out, RecordIndex(r.next));
            PutVector(&out, r.relativeVelocity);
            PutVector(&out, r.tangent);
            PutVector(&out, r.firstNormal);
            for (int k = 0; k < 2; ++k) {
                PutFloat(&out, r.storedForce[k]);
                PutFloat(&out, r.storedImpulse[k]);
            }
            PutVector(&out, r.pointFromA);
            PutVector(&out, r.pointFromB);
            PutInt(&out, r.index);
            PutInt(&out, r.age);
        }
        return out;
    }
    // The pile built and stepped in this test's world, pairs tested as the settings say.
    std::vector<uint8_t> RunPile(const SimCollisionSettings& settings)
    {
        simSetCollisionSettings(settings);
        BuildPile();
        Step();
        return State();
    }
    // A second run in a fresh world: everything of the first goes first.
    std::vector<uint8_t> RunPileAgain(const SimCollisionSettings& settings)
    {
        TearDown();
        pile.clear();
        SetUp();
        return RunPile(settings);
    }
    void StartTasks()
    {
        ASSERT_EQ(bkInitThreads(), 1);
        ASSERT_EQ(bkInitTasks(256, 64, 7), 1);
        tasks_ = true;
        for (int pool = 0; pool <= kTaskJobCount; ++pool)
            ASSERT_EQ(bkCreateTaskPool(pool, 2), 1);
        bkUpdateWorkers(bkGetWorkerManager());
    }
    void StopTasks()
    {
        if (!tasks_)
            return;
        test_support::RunBounded([] {
            bkShutdownTasks();
            bkShutdownThreads();
        });
        tasks_ = false;
    }
    void TearDown() override
    {
        simSetCollisionSettings(saved_);
        FallingBodies::TearDown();
    }
    ~PileRun() override { StopTasks(); }

    // The pile goes to the workers only in batches.
    static constexpr SimCollisionSettings kBatched = {1, 0, 1};
    std::vector<SimActor*> pile;
    SimCollisionSettings saved_ = simGetCollisionSettings();
    bool tasks_ = false;
};

TEST_F(PileRun, TwoRunsInOneProcessAreBitIdentical)
{
    const std::vector<uint8_t> first = RunPile(kBatched);
    // The pile moved and touches: the record is not that of bodies left where they were made.
    ASSERT_GT(Settled(), kPileBodies / 2);
    EXPECT_LT(pile[kPileBodies - 1]->position.y, 0.6f + 1.1f * 3.0f);
    const std::vector<uint8_t> second = RunPileAgain(kBatched);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second) << "first difference at byte " << test_support::FirstDifference(first, second);
}

TEST_F(PileRun, WorkersAndTheInlinePathGiveTheSameBitsAsTheBatchesOnThisThread)
{
    // Every pair tested on this thread as it comes settles the pile too. Batched mesh pairs
    // report after the others, so events are answered in another order and the bits differ.
    RunPile({0, 0, 1});
    ASSERT_GT(Settled(), kPileBodies / 2);
    // Without a task pool the batches are tested on this thread.
    const std::vector<uint8_t> batched = RunPileAgain(kBatched);
    ASSERT_GT(Settled(), kPileBodies / 2);

    // Mesh pairs in batches on the task-pool workers.
    StartTasks();
    std::vector<uint8_t> workers;
    test_support::RunBounded([&] { workers = RunPileAgain(kBatched); }, std::chrono::milliseconds(120000));
    EXPECT_TRUE(workers == batched) << "first difference at byte " << test_support::FirstDifference(workers, batched);

    // Inline: the four pending-job slots are held by jobs nobody waits for yet.
    TaskJob* held[kTaskJobCount] = {};
    static int items[kTaskJobCount][64];
    auto nothing = [](void*, int, int, uintptr_t, uintptr_t) {};
    for (int k = 0; k < kTaskJobCount; ++k) {
        bkSubmitTask(k + 1, items[k], 64, sizeof(int), nothing, 0, 0, 0, &held[k]);
        EXPECT_NE(held[k], nullptr) << k;
    }
    std::vector<uint8_t> inlined;
    test_support::RunBounded([&] { inlined = RunPileAgain(kBatched); }, std::chrono::milliseconds(120000));
    test_support::RunBounded([&] {
        for (TaskJob* job : held)
            if (job)
                bkWaitTask(job);
    });
    EXPECT_TRUE(inlined == batched) << "first difference at byte " << test_support::FirstDifference(inlined, batched);
}

TEST_F(PileRun, ARunInAnotherProcessIsBitIdentical)
{
    const std::vector<uint8_t> here = RunPile(kBatched);
    ASSERT_GT(Settled(), kPileBodies / 2);

    test_support::ExpectSameRecordFromAnotherProcess(
        here, "engine_tests.exe", "PileRun.DISABLED_WritesItsRecordForAnotherProcess", kPileRecordVariable);
}

// Run only by the test above, in its own process.
TEST_F(PileRun, DISABLED_WritesItsRecordForAnotherProcess)
{
    test_support::WriteRecordForAnotherProcess(kPileRecordVariable, RunPile(kBatched));
}

} // namespace
