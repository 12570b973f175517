#include "engine/physics/collision/collision_query.h"

#include "engine/collision/collision_node.h"
#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/collision/collision_tree.h"
#include "engine/physics/collision/collision_tree_detail.h"
#include "engine/physics/sim_body.h"

#include "support/case_names.h"
#include "support/collision_mesh_writer.h"
#include "support/mesh_queries.h"
#include "support/sim_bodies.h"
#include "support/sim_test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace {

using test_support::BodyTest;
using test_support::SimTestWorld;

// ---------------------------------------------------------------------------------------------
// Segments.

TEST(QuerySegment, CarriesDirectionLengthInverseDeltaAndBox)
{
    SimQuerySegment s;
    simInitSegment(&s, {1.0f, 2.0f, 3.0f, 1.0f}, {3.0f, 0.0f, -4.0f, 0.0f}, 0x5, 0x30);
    EXPECT_FLOAT_EQ(s.length, 5.0f);
    EXPECT_FLOAT_EQ(s.direction.x, 0.6f);
    EXPECT_EQ(s.direction.y, 0.0f);
    EXPECT_FLOAT_EQ(s.direction.z, -0.8f);
    EXPECT_FLOAT_EQ(s.inverseDelta.x, 1.0f / 3.0f);
    EXPECT_EQ(s.inverseDelta.y, 0.0f);
    EXPECT_FLOAT_EQ(s.inverseDelta.z, -0.25f);
    EXPECT_EQ(s.category, 0x85u);
    EXPECT_EQ(s.ignore, 0x30u);
    EXPECT_EQ(s.fractionScale, 1.0f);
    EXPECT_EQ(s.box.min.x, 1.0f);
    EXPECT_EQ(s.box.max.x, 4.0f);
    EXPECT_EQ(s.box.min.y, 2.0f);
    EXPECT_EQ(s.box.max.y, 2.0f);
    EXPECT_EQ(s.box.min.z, -1.0f);
    EXPECT_EQ(s.box.max.z, 3.0f);

    simInitSegment(&s, {1.0f, 2.0f, 3.0f, 1.0f}, {1e-39f, 0.0f, 0.0f, 0.0f}, 0, 0);
    EXPECT_EQ(s.direction.x, 0.0f) << "too short to normalise";
}

struct BoxCase {
    const char* name;
    Vector3 start;
    Vector3 delta;
    bool overlaps;
};

void PrintTo(const BoxCase& c, std::ostream* os)
{
    *os << c.name;
}

class QuerySegmentBox : public ::testing::TestWithParam<BoxCase> {};

// The box (0, 0, 0) to (2, 2, 2).
TEST_P(QuerySegmentBox, SlabTestWithinTheSegment)
{
    const BoxCase& c = GetParam();
    SimQuerySegment s;
    simInitSegment(&s, c.start, c.delta, 0, 0);
    AABox box;
    box.min = {0.0f, 0.0f, 0.0f, 1.0f};
    box.max = {2.0f, 2.0f, 2.0f, 1.0f};
    EXPECT_EQ(bSegmentOverlapsBox(s, box), c.overlaps);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuerySegmentBox,
    ::testing::Values(BoxCase{"ThroughTheMiddle", {-1.0f, 1.0f, 1.0f, 1.0f}, {4.0f, 0.0f, 0.0f, 0.0f}, true},
                      BoxCase{"EndsShortOfIt", {-3.0f, 1.0f, 1.0f, 1.0f}, {2.5f, 0.0f, 0.0f, 0.0f}, false},
                      BoxCase{"StartsInsideGoingAway", {1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 5.0f, 0.0f, 0.0f}, true},
                      BoxCase{"PassesBeside", {-1.0f, 3.0f, 1.0f, 1.0f}, {4.0f, 0.0f, 0.0f, 0.0f}, false},
                      // The segment's box overlaps the box, but the diagonal misses its corner.
                      BoxCase{"DiagonalMissesTheCorner", {1.5f, 3.0f, 1.0f, 1.0f}, {1.5f, -1.5f, 0.0f, 0.0f}, false},
                      BoxCase{"DiagonalClipsTheCorner", {1.0f, 3.0f, 1.0f, 1.0f}, {2.0f, -2.0f, 0.0f, 0.0f}, true},
                      BoxCase{"BackwardsThrough", {3.0f, 1.0f, 1.0f, 1.0f}, {-4.0f, 0.0f, 0.0f, 0.0f}, true},
                      BoxCase{"AlongAFaceOnly", {-1.0f, 2.0f, 1.0f, 1.0f}, {4.0f, 0.0f, 0.0f, 0.0f}, false}),
    test_support::CaseNameFrom(&BoxCase::name));

struct SphereCase {
    const char* name;
    Vector3 start;
    Vector3 delta;
    bool overlaps;
};

void PrintTo(const SphereCase& c, std::ostream* os)
{
    *os << c.name;
}

class QuerySegmentSphere : public ::testing::TestWithParam<SphereCase> {};

// The sphere of radius 1 about (5, 0, 0).
TEST_P(QuerySegmentSphere, SphereTest)
{
    const SphereCase& c = GetParam();
    SimQuerySegment s;
    simInitSegment(&s, c.start, c.delta, 0, 0);
    EXPECT_EQ(bSegmentOverlapsSphere(s, {5.0f, 0.0f, 0.0f, 1.0f}, 1.0f), c.overlaps);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuerySegmentSphere,
    ::testing::Values(SphereCase{"StartsInside", {5.5f, 0.0f, 0.0f, 1.0f}, {0.0f, 9.0f, 0.0f, 0.0f}, true},
                      SphereCase{"Through", {0.0f, 0.5f, 0.0f, 1.0f}, {10.0f, 0.0f, 0.0f, 0.0f}, true},
                      SphereCase{"CentreBehind", {7.0f, 0.0f, 0.0f, 1.0f}, {10.0f, 0.0f, 0.0f, 0.0f}, false},
                      SphereCase{"PassesFar", {0.0f, 1.5f, 0.0f, 1.0f}, {10.0f, 0.0f, 0.0f, 0.0f}, false},
                      SphereCase{"EndsInside", {0.0f, 0.0f, 0.0f, 1.0f}, {4.5f, 0.0f, 0.0f, 0.0f}, true},
                      // The closest point lies beyond the end, which is outside the sphere.
                      SphereCase{"EndsShortOfIt", {0.0f, 0.0f, 0.0f, 1.0f}, {3.9f, 0.0f, 0.0f, 0.0f}, false}),
    test_support::CaseNameFrom(&SphereCase::name));

// ---------------------------------------------------------------------------------------------
// Ray queries over a real world.

class RayQueryTest : public BodyTest {
protected:
    // A static sphere of radius 1 at x on the x axis, in the world's tree.
    SimActor* Ball(float x, uint32_t flags = 0)
    {
        SimActor* body = Body(Sphere(1.0f, 1.0f), flags, {x, 0.0f, 0.0f, 1.0f});
        if (body != nullptr)
            w_.Add(body);
        return body;
    }
    uint32_t Category(const SimActor* body) { return NodeWord(body, 0); }

    SimTestWorld w_;
};

collNodeRef NodeOf(const SimActor* body)
{
    return {body->node.handle, body->node.block};
}

// Shape-test flags asking for the contact point (0x2) and normal (0x4).
constexpr uint32_t kContactDetails = 0x6;

constexpr Vector3 kOrigin = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Vector3 kAlongX = {20.0f, 0.0f, 0.0f, 0.0f};

struct Hit {
    SimActor* body;
    float fraction;
    int32_t count;
};
std::vector<Hit> g_hits;
int g_answer = 1;

int RecordRay(SimWorld*, SimActor* body, const Vector3*, const Vector3* delta, CollContact* contacts, int32_t count,
              void*)
{
    g_hits.push_back({body, contacts[0].fraction, count});
    EXPECT_FLOAT_EQ(delta->x, 20.0f) << "the whole delta";
    return g_answer;
}

TEST_F(RayQueryTest, ANodeIsPassedOnlyWhenTheSegmentMeetsItsBoxAndItsSphere)
{
    SimActor* ball = Ball(0.0f);
    const collNodeRef node = NodeOf(ball);
    ASSERT_NE(collNodeGetBox(node), nullptr);
    // Inside the node's box (-1..1) but outside its sphere of radius 1.
    const Vector3 corner = {0.9f, 0.9f, 0.9f, 1.0f};
    SimQuerySegment s;
    simInitSegment(&s, corner, {5.0f, 5.0f, 5.0f, 0.0f}, 0, 0);
    EXPECT_TRUE(bSegmentOverlapsBox(s, *collNodeGetBox(node))) << "starts strictly inside the box";
    EXPECT_FALSE(collNodeSegmentOverlap(node, s)) << "going away from the sphere";
    simInitSegment(&s, corner, {-5.0f, -5.0f, -5.0f, 0.0f}, 0, 0);
    EXPECT_TRUE(collNodeSegmentOverlap(node, s));
    simInitSegment(&s, {-5.0f, 0.0f, 3.0f, 1.0f}, {10.0f, 0.0f, 0.0f, 0.0f}, 0, 0);
    EXPECT_FALSE(collNodeSegmentOverlap(node, s)) << "beside the box";
}

TEST_F(RayQueryTest, NearestHitNamesTheNearestBodyWithFractionsOfTheWholeRay)
{
    // The far one first in ring order: its hit shortens the ray, and the near one's fraction
    // must still be relative to the ray as given.
    SimActor* far = Ball(15.0f);
    SimActor* near = Ball(5.0f);
    SimActor* middle = Ball(10.0f);
    ASSERT_NE(middle, nullptr);
    SimQueryParams params;
    simInitQueryParams(&params);
    CollContact contacts[4];
    params.contacts = contacts;
    params.flags = kSimQueryNearest | kContactDetails;
    const int32_t count = simWorldRayTest(&w_.world, kOrigin, kAlongX, &params, nullptr, nullptr, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(params.hit, near);
    EXPECT_NEAR(contacts[0].fraction, 4.0f / 20.0f, 1e-5);
    EXPECT_NEAR(contacts[0].point.x, 4.0f, 1e-4);
    EXPECT_EQ(params.flags, kSimQueryNearest | kContactDetails | 0x1u) << "nearest hit adds 0x1";
    (void)far;
}

TEST_F(RayQueryTest, EveryHitGoesToTheCallbackUntilItAnswersZero)
{
    SimActor* a = Ball(5.0f);
    SimActor* b = Ball(10.0f);
    SimActor* c = Ball(15.0f);
    CollContact contacts[2];
    SimQueryParams params;
    simInitQueryParams(&params);
    params.contacts = contacts;
    params.flags = 0x81;
    g_hits.clear();
    g_answer = 1;
    EXPECT_EQ(simWorldRayTest(&w_.world, kOrigin, kAlongX, &params, RecordRay, nullptr, nullptr), 1);
    ASSERT_EQ(g_hits.size(), 3u);
    EXPECT_EQ(g_hits[0].body, a);
    EXPECT_NEAR(g_hits[0].fraction, 0.2f, 1e-5);
    EXPECT_EQ(g_hits[1].body, b);
    EXPECT_NEAR(g_hits[1].fraction, 0.45f, 1e-5);
    EXPECT_EQ(g_hits[2].body, c);
    EXPECT_NEAR(g_hits[2].fraction, 0.7f, 1e-5);
    EXPECT_EQ(params.hit, c) << "the last body kept";

    g_hits.clear();
    g_answer = 0;
    EXPECT_EQ(simWorldRayTest(&w_.world, kOrigin, kAlongX, &params, RecordRay, nullptr, nullptr), 1);
    ASSERT_EQ(g_hits.size(), 1u) << "a 0 answer stops after the current body";
    EXPECT_EQ(params.hit, a);
    g_answer = 1;
}

TEST_F(RayQueryTest, ANearestHitCallbackIsCalledOnceWithTheNearest)
{
    Ball(15.0f);
    SimActor* near = Ball(5.0f);
    CollContact contacts[1];
    SimQueryParams params;
    simInitQueryParams(&params);
    params.contacts = contacts;
    params.flags = kSimQueryNearest;
    g_hits.clear();
    g_answer = 1;
    EXPECT_EQ(simWorldRayTest(&w_.world, kOrigin, kAlongX, &params, RecordRay, nullptr, nullptr), 1);
    ASSERT_EQ(g_hits.size(), 1u);
    EXPECT_EQ(g_hits[0].body, near);
    EXPECT_NEAR(g_hits[0].fraction, 0.2f, 1e-5);
}

TEST_F(RayQueryTest, AHitAtTheStartStopsTheNearestHitQuery)
{
    // The surface lies 0.0001 from the start: the shortened ray would be no longer than 0.0002.
    SimActor* touching = Ball(1.0001f);
    Ball(10.0f);
    CollContact contacts[1];
    SimQueryParams params;
    simInitQueryParams(&params);
    params.contacts = contacts;
    params.flags = kSimQueryNearest;
    EXPECT_EQ(simWorldRayTest(&w_.world, kOrigin, kAlongX, &params, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(params.hit, touching);
    EXPECT_NEAR(contacts[0].fraction, 0.0001f / 20.0f, 1e-6);
}

TEST_F(RayQueryTest, AnExcludedBodyIsNeverReportedAndKeepsItsWords)
{
    SimActor* near = Ball(5.0f);
    SimActor* next = Ball(10.0f);
    const uint32_t before = Category(near);
    const uint32_t ignoreBefore = NodeWord(near, 1);
    CollContact contacts[1];
    SimQueryParams params;
    simInitQueryParams(&params);
    params.contacts = contacts;
    params.flags = kSimQueryNearest;
    EXPECT_EQ(simWorldRayTest(&w_.world, kOrigin, kAlongX, &params, nullptr, nullptr, near), 1);
    EXPECT_EQ(params.hit, next);
    EXPECT_NEAR(contacts[0].fraction, 9.0f / 20.0f, 1e-5);
    EXPECT_EQ(Category(near), before);
    EXPECT_EQ(NodeWord(near, 1), ignoreBefore);
    EXPECT_EQ(params.ignore, 0u) << "the caller's ignore word is not changed";

    // A body whose category has the bit already keeps it.
    collNodeSetFlags(NodeOf(near), kSimQueryExcluded, kSimQueryExcluded, 0, 0, 0, 0);
    EXPECT_EQ(simWorldRayTest(&w_.world, kOrigin, kAlongX, &params, nullptr, nullptr, near), 1);
    EXPECT_EQ(params.hit, next);
    EXPECT_EQ(Category(near), before | kSimQueryExcluded);
    // And a query ignoring the bit passes it over too.
    params.ignore = kSimQueryExcluded;
    EXPECT_EQ(simWorldRayTest(&w_.world, kOrigin, kAlongX, &params, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(params.hit, next);
}

TEST_F(RayQueryTest, ANodeIgnoringTheQueryCategoryIsInvisible)
{
    SimActor* near = Ball(5.0f);
    SimActor* next = Ball(10.0f);
    collNodeSetFlags(NodeOf(near), 0, 0, kSimQueryCategory, kSimQueryCategory, 0, 0);
    CollContact contacts[1];
    SimQueryParams params;
    simInitQueryParams(&params);
    params.contacts = contacts;
    params.flags = kSimQueryNearest;
    EXPECT_EQ(simWorldRayTest(&w_.world, kOrigin, kAlongX, &params, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(params.hit, next);
    // Category words: a node in a category the query ignores is invisible as well.
    params.ignore = NodeWord(next, 0);
    EXPECT_EQ(simWorldRayTest(&w_.world, kOrigin, kAlongX, &params, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(params.hit, nullptr);
}

TEST_F(RayQueryTest, WithoutCallbackOrArrayTheQueryStillCountsAndNamesTheHit)
{
    SimActor* near = Ball(5.0f);
    Ball(10.0f);
    SimQueryParams params;
    simInitQueryParams(&params);
    params.flags = 0x1FF;
    params.maximum = 20;  // more than the query's own store holds
    // Swept through the sphere: in and out.
    EXPECT_EQ(simWorldRayTest(&w_.world, kOrigin, kAlongX, &params, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(params.hit, near);
    EXPECT_EQ(params.flags, 0x101u) << "low byte cleared, then 0x1 for the nearest hit";
    EXPECT_EQ(params.maximum, 20) << "the caller's record keeps its maximum";

    params.flags = 0x80;
    params.maximum = 1;
    EXPECT_EQ(simWorldRayTest(&w_.world, kOrigin, kAlongX, &params, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(params.flags, 0u);
}

TEST_F(RayQueryTest, AMissLeavesNoHit)
{
    Ball(5.0f);
    SimQueryParams params;
    simInitQueryParams(&params);
    CollContact contacts[1];
    contacts[0].fraction = 42.0f;
    params.contacts = contacts;
    params.hit = reinterpret_cast<SimActor*>(&params);
    EXPECT_EQ(simWorldRayTest(&w_.world, kOrigin, {0.0f, 20.0f, 0.0f, 0.0f}, &params, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(params.hit, nullptr);
    EXPECT_EQ(contacts[0].fraction, 42.0f) << "contacts untouched";
}

TEST_F(RayQueryTest, SleepingBodiesAreFoundLikeAwakeOnes)
{
    SimActor* sleeper = Ball(5.0f, kSimActorDynamic);
    simActorSleep(sleeper, 0, 0, 1);
    ASSERT_TRUE(sleeper->state & kSimStateAsleep);
    CollContact contacts[1];
    SimQueryParams params;
    simInitQueryParams(&params);
    params.contacts = contacts;
    params.flags = kSimQueryNearest;
    EXPECT_EQ(simWorldRayTest(&w_.world, kOrigin, kAlongX, &params, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(params.hit, sleeper);
}

// ---------------------------------------------------------------------------------------------
// One body.

TEST_F(RayQueryTest, OneRayAgainstOneBody)
{
    SimActor* ball = Ball(5.0f);
    EXPECT_EQ(simActorRayTest(ball, kOrigin, kAlongX, 0, nullptr, 1, 0), 1);
    EXPECT_EQ(simActorRayTest(ball, kOrigin, {0.0f, 20.0f, 0.0f, 0.0f}, 0, nullptr, 1, 0), 0);
    CollContact contacts[4];
    ASSERT_EQ(simActorRayTest(ball, kOrigin, kAlongX, kSimQuerySwept | kContactDetails, contacts, 4, 0), 2);
    EXPECT_NEAR(contacts[0].fraction, 0.2f, 1e-5);
    EXPECT_NEAR(contacts[0].point.x, 4.0f, 1e-4);
    EXPECT_NEAR(contacts[0].normal.x, -1.0f, 1e-5);
    EXPECT_NEAR(contacts[1].fraction, 0.3f, 1e-5) << "and out again at x = 6";
}

struct PlaneClipCase {
    const char* name;
    uint32_t flags;
    int32_t clip;
    float boxHalf;      // the body's box about its centre
    float shiftX;       // the body's position moved after placement
    bool kept;
};

void PrintTo(const PlaneClipCase& c, std::ostream* os)
{
    *os << c.name;
}

class QueryPlaneClip : public RayQueryTest, public ::testing::WithParamInterface<PlaneClipCase> {};

// The ray enters the sphere about (5, 0, 0) at (4, 0, 0) and leaves it at (6, 0, 0).
TEST_P(QueryPlaneClip, ContactsOutsideAStaticBodyAreDroppedWithClip4)
{
    const PlaneClipCase& c = GetParam();
    SimActor* ball = Ball(5.0f, c.flags);
    ASSERT_NE(ball, nullptr);
    ball->flags |= kSimActorTightBounds;
    ball->boundsMin = {5.0f - c.boxHalf, -c.boxHalf, -c.boxHalf, 1.0f};
    ball->boundsMax = {5.0f + c.boxHalf, c.boxHalf, c.boxHalf, 1.0f};
    ball->position.x += c.shiftX;
    CollPoint start{};
    start.position = kOrigin;
    CollContact contacts[1];
    const int32_t n =
        simActorQueryShape(ball, kCollKindPoint, &start, &kAlongX, kSimQuerySwept | kContactDetails, contacts, 1, c.clip, 0);
    EXPECT_EQ(n, c.kept ? 1 : 0);
    ball->position.x -= c.shiftX;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueryPlaneClip,
    ::testing::Values(PlaneClipCase{"InsideItsBox", 0, 4, 2.0f, 0.0f, true},
                      PlaneClipCase{"OnItsBoxInclusive", 0, 4, 1.0f, 0.0f, true},
                      PlaneClipCase{"OutsideItsBox", 0, 4, 0.5f, 0.0f, false},
                      PlaneClipCase{"OutsideItsBoxWithoutClip", 0, 0, 0.5f, 0.0f, true},
                      PlaneClipCase{"OutsideItsBoxButDynamic", kSimActorDynamic, 4, 0.5f, 0.0f, true},
                      PlaneClipCase{"BeyondItsRadius", 0, 4, 3.0f, 2.5f, false},
                      PlaneClipCase{"WithinItsRadius", 0, 4, 3.0f, -0.5f, true}),
    test_support::CaseNameFrom(&PlaneClipCase::name));

TEST_F(RayQueryTest, ACompoundsContactsComeInFractionOrderWithTheirChildIndices)
{
    CollSphere a{};
    a.centre = {-3.0f, 0.0f, 0.0f, 1.0f};
    a.radius = 1.0f;
    CollSphere b{};
    b.centre = {3.0f, 0.0f, 0.0f, 1.0f};
    b.radius = 1.0f;
    // The child at +3 first in the ring: the merge must still put the nearer one first.
    CollShape* first = collShapeSetup(nullptr, kCollKindSphere, &b, 1.0f, nullptr, kCollShapeCopiedData, nullptr);
    CollShape* second = collShapeSetup(nullptr, kCollKindSphere, &a, 1.0f, nullptr, kCollShapeCopiedData, nullptr);
    CollShape* compound = collShapeAddChild(first, second, nullptr, nullptr, 4, nullptr);
    ASSERT_NE(compound, nullptr);
    compound->flags |= kCollShapeOwnsChildren;
    SimActor* body = Body(compound, 0, {10.0f, 0.0f, 0.0f, 1.0f});
    ASSERT_NE(body, nullptr);
    CollContact contacts[8];
    const int32_t n = simActorRayTest(body, kOrigin, kAlongX, kSimQuerySwept, contacts, 8, 0);
    // In and out of each: x = 6 and 8 (the child at -3), 12 and 14 (the child at +3).
    ASSERT_EQ(n, 4);
    const float fractions[4] = {0.3f, 0.4f, 0.6f, 0.7f};
    const int16_t children[4] = {1, 1, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(contacts[i].fraction, fractions[i], 1e-5) << i;
        EXPECT_EQ(contacts[i].childA, children[i]) << i;
        EXPECT_EQ(contacts[i].childB, -1) << i;
    }
    EXPECT_EQ(simActorRayTest(body, kOrigin, kAlongX, kSimQuerySwept, contacts, 1, 0), 1) << "at most the maximum";
    EXPECT_NEAR(contacts[0].fraction, 0.3f, 1e-5);
    Destroy(body);
    collShapeRelease(compound);
}

// ---------------------------------------------------------------------------------------------
// Shape queries: the query node and the hit step.

struct KindCase {
    const char* name;
    int32_t kind;
    bool supported;
    Vector3 centre;
    float radius;
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

// One record of each kind, placed so that centre and radius are easy to work out by hand.
union AnyShape {
    CollPoint point;
    CollSegment segment;
    CollTriangle triangle;
    CollPlane plane;
    CollCylinder cylinder;
    CollCylinderFrame cylinderFrame;
    CollAABox aabox;
    CollOrientedBox obox;
    CollSphere sphere;
    CollCapsule capsule;
    CollCapsuleFrame capsuleFrame;
    float floats[32];
};

AnyShape ShapeOfKind(int32_t kind)
{
    AnyShape s{};
    const Quaternion identity = {0.0f, 0.0f, 0.0f, 1.0f};
    switch (kind) {
    case kCollKindPoint: s.point.position = {1.0f, 2.0f, 3.0f, 1.0f}; break;
    case kCollKindSegment:
        s.segment.start = {0.0f, 0.0f, 0.0f, 1.0f};
        s.segment.end = {2.0f, 4.0f, 4.0f, 1.0f};
        break;
    case kCollKindTriangle:
        s.triangle.vertex[0] = {0.0f, 0.0f, 0.0f, 1.0f};
        s.triangle.vertex[1] = {4.0f, 0.0f, 0.0f, 1.0f};
        s.triangle.vertex[2] = {0.0f, 0.0f, 3.0f, 1.0f};
        s.triangle.normal = {0.0f, -1.0f, 0.0f, 1.0f};
        break;
    case kCollKindPlane: s.plane = {{0.0f, 1.0f, 0.0f}, 0.0f}; break;
    case kCollKindCylinder:
    case kCollKindCapsule:
        // Upright: radius 1, height 4 from the origin.
        s.cylinder.base = {0.0f, 0.0f, 0.0f, 1.0f};
        s.cylinder.radius = 1.0f;
        s.cylinder.height = 4.0f;
        break;
    case kCollKindCylinderFrame:
    case kCollKindCapsuleFrame:
        s.cylinderFrame.position = {0.0f, 0.0f, 0.0f, 1.0f};
        s.cylinderFrame.orientation = identity;
        s.cylinderFrame.radius = 1.0f;
        s.cylinderFrame.height = 4.0f;
        break;
    case kCollKindAABox:
        s.aabox.min = {-1.0f, -2.0f, -2.0f, 1.0f};
        s.aabox.max = {1.0f, 2.0f, 2.0f, 1.0f};
        break;
    case kCollKindOrientedBox:
        s.obox.centre = {5.0f, 0.0f, 0.0f, 1.0f};
        s.obox.rotation = identity;
        s.obox.halfExtents = {1.0f, 2.0f, 2.0f, 0.0f};
        break;
    case kCollKindSphere:
        s.sphere.centre = {3.0f, 0.0f, 0.0f, 1.0f};
        s.sphere.radius = 2.0f;
        break;
    default: break;
    }
    return s;
}

class QueryKinds : public BodyTest, public ::testing::WithParamInterface<KindCase> {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        ASSERT_EQ(collNodeCreate(&node_, "query", 0), 1);
        simInitQueryNode(&w_.world, node_, 0x4, 0x8);
    }
    void TearDown() override
    {
        collNodeSetBox(node_, nullptr);
        collNodeFree(&node_, "query");
        BodyTest::TearDown();
    }
    SimTestWorld w_;
    collNodeRef node_ = kCollNullNode;
};

TEST_P(QueryKinds, TheQueryNodeTakesTheShapesCentreRadiusAndBox)
{
    const KindCase& c = GetParam();
    EXPECT_EQ(simQueryShapeSupported(c.kind), c.supported);
    AnyShape shape = ShapeOfKind(c.kind);
    SimQueryShape description{c.kind, &shape, nullptr, 1.0f};
    CollAABox box{};
    const uint32_t kindBefore = collNodeKind(node_);
    EXPECT_EQ(simQueryNodeSetShape(node_, &description, &box), c.supported ? 1 : 0);
    const collNodeBlock* b = node_.block;
    const uint16_t slot = collHandleSlot(node_.handle);
    if (!c.supported) {
        EXPECT_EQ(collNodeKind(node_), kindBefore);
        EXPECT_EQ(b->owner[slot], nullptr);
        EXPECT_EQ(b->radius[slot], 0.0f);
        return;
    }
    EXPECT_EQ(b->owner[slot], &description);
    EXPECT_NEAR(b->startPosition[slot].x, c.centre.x, 1e-5);
    EXPECT_NEAR(b->startPosition[slot].y, c.centre.y, 1e-5);
    EXPECT_NEAR(b->startPosition[slot].z, c.centre.z, 1e-5);
    EXPECT_NEAR(b->radius[slot], c.radius, 1e-5);
    EXPECT_EQ(b->endPosition[slot].x, b->startPosition[slot].x) << "no motion: the sweep ends where it starts";
    EXPECT_EQ(collNodeKind(node_) & (kCollNodeIsSwept | kCollNodeIsMoving), 0u);
    EXPECT_EQ(collNodeGetBox(node_), &box);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueryKinds,
    ::testing::Values(KindCase{"Point", kCollKindPoint, true, {1.0f, 2.0f, 3.0f, 1.0f}, 0.01f},
                      // Box (0,0,0)-(2,4,4): half (1,2,2), length 3.
                      KindCase{"Segment", kCollKindSegment, true, {1.0f, 2.0f, 2.0f, 1.0f}, 3.0f},
                      // Box (0,0,0)-(4,0,3): half (2,0,1.5), length 2.5.
                      KindCase{"Triangle", kCollKindTriangle, true, {2.0f, 0.0f, 1.5f, 1.0f}, 2.5f},
                      KindCase{"Plane", kCollKindPlane, false, {}, 0.0f},
                      KindCase{"TriangleList", kCollKindTriList, false, {}, 0.0f},
                      KindCase{"Mesh", kCollKindMesh, false, {}, 0.0f},
                      // Box (-1,0,-1)-(1,4,1): middle (0,2,0); radius 1 + 4/2.
                      KindCase{"Cylinder", kCollKindCylinder, true, {0.0f, 2.0f, 0.0f, 1.0f}, 3.0f},
                      KindCase{"CylinderFrame", kCollKindCylinderFrame, true, {0.0f, 2.0f, 0.0f, 1.0f}, 3.0f},
                      KindCase{"AABox", kCollKindAABox, true, {0.0f, 0.0f, 0.0f, 1.0f}, 3.0f},
                      KindCase{"OrientedBox", kCollKindOrientedBox, true, {5.0f, 0.0f, 0.0f, 1.0f}, 3.0f},
                      KindCase{"Sphere", kCollKindSphere, true, {3.0f, 0.0f, 0.0f, 1.0f}, 2.0f},
                      // Core from (0,0,0) to (0,4,0), radius 1: box (-1,-1,-1)-(1,5,1).
                      KindCase{"Capsule", kCollKindCapsule, true, {0.0f, 2.0f, 0.0f, 1.0f}, 3.0f},
                      KindCase{"CapsuleFrame", kCollKindCapsuleFrame, true, {0.0f, 2.0f, 0.0f, 1.0f}, 3.0f},
                      KindCase{"Compound", kCollKindCompound, false, {}, 0.0f},
                      KindCase{"Cone", kCollKindCone, false, {}, 0.0f},
                      KindCase{"User", kCollKindUser, false, {}, 0.0f},
                      KindCase{"SphereSet", kCollKindSphereSet, false, {}, 0.0f}),
    test_support::CaseNameFrom(&KindCase::name));

TEST_F(RayQueryTest, AQueryNodeIsADynamicSingleObjectThatNoTreeHolds)
{
    collNodeRef node = kCollNullNode;
    ASSERT_EQ(collNodeCreate(&node, "query", 0), 1);
    simInitQueryNode(&w_.world, node, 0x4, 0x8);
    const uint16_t slot = collHandleSlot(node.handle);
    EXPECT_EQ(collNodeKind(node), kSimQueryNodeKind);
    EXPECT_EQ(node.block->stateFlags[slot][0], 0x84u);
    EXPECT_EQ(node.block->stateFlags[slot][1], 0x8u);
    EXPECT_EQ(node.block->objectCount[slot], 1);
    EXPECT_EQ(node.block->tree[slot], w_.world.collisionTree);
    EXPECT_EQ(node.block->parent[slot].handle, kCollNoNode);
    EXPECT_EQ(node.block->nextSibling[slot].handle, kCollNoNode);

    // Motion: swept and moving at 0.0002 or more; swept only below.
    CollSphere sphere{};
    sphere.centre = {1.0f, 0.0f, 0.0f, 1.0f};
    sphere.radius = 0.5f;
    Vector3 motion = {3.0f, 0.0f, 4.0f, 1.0f};
    SimQueryShape description{kCollKindSphere, &sphere, &motion, 1.0f};
    CollAABox box{};
    ASSERT_EQ(simQueryNodeSetShape(node, &description, &box), 1);
    EXPECT_EQ(collNodeKind(node) & (kCollNodeIsSwept | kCollNodeIsMoving), kCollNodeIsSwept | kCollNodeIsMoving);
    EXPECT_FLOAT_EQ(node.block->displacement[slot].w, 5.0f);
    EXPECT_FLOAT_EQ(node.block->endPosition[slot].x, 4.0f);
    EXPECT_FLOAT_EQ(node.block->endPosition[slot].z, 4.0f);
    motion = {0.0001f, 0.0f, 0.0f, 1.0f};
    ASSERT_EQ(simQueryNodeSetShape(node, &description, &box), 1);
    EXPECT_EQ(collNodeKind(node) & (kCollNodeIsSwept | kCollNodeIsMoving), kCollNodeIsSwept);
    description.motion = nullptr;
    ASSERT_EQ(simQueryNodeSetShape(node, &description, &box), 1);
    EXPECT_EQ(collNodeKind(node) & (kCollNodeIsSwept | kCollNodeIsMoving), 0u);
    EXPECT_EQ(node.block->displacement[slot].w, 0.0f);
    collNodeSetBox(node, nullptr);
    collNodeFree(&node, "query");
}

std::vector<SimActor*> g_shapeHits;
int g_shapeAnswer = 1;

int RecordShape(SimWorld*, SimActor* body, int32_t kind, const void*, const Vector3* motion, CollContact*, int32_t,
                void*)
{
    g_shapeHits.push_back(body);
    EXPECT_EQ(kind, kCollKindSphere);
    EXPECT_NE(motion, nullptr);
    return g_shapeAnswer;
}

TEST_F(RayQueryTest, TheShapeHitStepShortensANearestHitSweep)
{
    SimActor* far = Ball(10.0f);
    SimActor* near = Ball(5.0f);
    SimActor* touching = Ball(1.5f);
    collNodeRef node = kCollNullNode;
    ASSERT_EQ(collNodeCreate(&node, "query", 0), 1);
    simInitQueryNode(&w_.world, node, 0, 0);
    CollSphere sphere{};
    sphere.centre = {0.0f, 0.0f, 0.0f, 1.0f};
    sphere.radius = 1.0f;
    Vector3 motion = {20.0f, 0.0f, 0.0f, 1.0f};
    SimQueryShape description{kCollKindSphere, &sphere, &motion, 1.0f};
    CollAABox box{};
    ASSERT_EQ(simQueryNodeSetShape(node, &description, &box), 1);
    CollContact contacts[1];
    SimQueryContext ctx{};
    ctx.world = &w_.world;
    ctx.flags = kSimQueryNearest | kSimQuerySwept | kContactDetails;
    ctx.contacts = contacts;
    ctx.maximum = 1;
    CollTree* tree = static_cast<CollTree*>(w_.world.collisionTree);

    // The far ball first: touching after 8 of 20 units.
    EXPECT_EQ(simQueryShapeHit(tree, node, NodeOf(far), &ctx), 1);
    EXPECT_EQ(ctx.hit, far);
    EXPECT_NEAR(contacts[0].fraction, 0.4f, 1e-5);
    EXPECT_NEAR(motion.x, 8.0f, 1e-4);
    EXPECT_NEAR(description.fractionScale, 0.4f, 1e-6);
    // The near one within the shortened sweep: 3 of 8 units, 3 of the 20 first given.
    EXPECT_EQ(simQueryShapeHit(tree, node, NodeOf(near), &ctx), 1);
    EXPECT_EQ(ctx.hit, near);
    EXPECT_NEAR(contacts[0].fraction, 0.15f, 1e-5);
    EXPECT_NEAR(motion.x, 3.0f, 1e-4);
    // Overlapping at the start: the search stops there.
    EXPECT_EQ(simQueryShapeHit(tree, node, NodeOf(touching), &ctx), -1);
    EXPECT_EQ(ctx.hit, touching);
    EXPECT_EQ(contacts[0].fraction, 0.0f);

    // Every hit: the callback decides.
    motion = {20.0f, 0.0f, 0.0f, 1.0f};
    description.fractionScale = 1.0f;
    ctx.flags = kSimQuerySwept | kContactDetails;
    ctx.shapeCallback = RecordShape;
    g_shapeHits.clear();
    g_shapeAnswer = 1;
    EXPECT_EQ(simQueryShapeHit(tree, node, NodeOf(far), &ctx), 1);
    EXPECT_NEAR(motion.x, 20.0f, 1e-6) << "only nearest-hit queries shorten";
    g_shapeAnswer = 0;
    EXPECT_EQ(simQueryShapeHit(tree, node, NodeOf(near), &ctx), -1);
    EXPECT_EQ(g_shapeHits, (std::vector<SimActor*>{far, near}));
    g_shapeAnswer = 1;
    // A body out of reach is no hit.
    motion = {0.0f, 20.0f, 0.0f, 1.0f};
    ctx.count = 0;
    EXPECT_EQ(simQueryShapeHit(tree, node, NodeOf(far), &ctx), 0);
    EXPECT_EQ(ctx.count, 0);

    collNodeSetBox(node, nullptr);
    collNodeFree(&node, "query");
}

// ---------------------------------------------------------------------------------------------
// Mesh and plane bodies.

TEST_F(RayQueryTest, TheTriangleMaskDropsMeshContactsOfMatchingTriangles)
{
    // A floor of two triangles at y = 0 over x, z in [-2, 2]: the one at x < 0 has material 0x1,
    // the other 0x4.
    test_support::CollisionMeshDesc desc =
        test_support::MakeTriangleMesh({{-2, 0, -2, 1}, {-2, 0, 2, 1}, {2, 0, 2, 1}, {2, 0, -2, 1}},
                                       {{0, 1, 2}, {0, 2, 3}});
    desc.triangles[0].material = 0x1;
    desc.triangles[1].material = 0x4;
    const test_support::LoadedMesh mesh(desc);
    ASSERT_NE(mesh.get(), nullptr);
    CollShape* shape = collShapeSetup(nullptr, kCollKindMesh, mesh.get(), 0.0f, nullptr, 0, nullptr);
    ASSERT_NE(shape, nullptr);
    SimActor* floor = Body(shape, 0, kOrigin);
    ASSERT_NE(floor, nullptr);
    w_.Add(floor);
    // Triangle 0 (corners 0, 1, 2) lies on the side x < z; triangle 1 on x > z.
    const Vector3 overFirst = {-1.0f, 5.0f, 1.0f, 1.0f};
    const Vector3 overSecond = {1.0f, 5.0f, -1.0f, 1.0f};
    const Vector3 down = {0.0f, -10.0f, 0.0f, 0.0f};
    CollContact contacts[2];
    EXPECT_EQ(simActorRayTest(floor, overFirst, down, kSimQuerySwept | kContactDetails, contacts, 1, 0), 1);
    EXPECT_EQ(contacts[0].materialB, 0x1);
    EXPECT_EQ(simActorRayTest(floor, overFirst, down, kSimQuerySwept, contacts, 1, 0x1), 0);
    EXPECT_EQ(simActorRayTest(floor, overFirst, down, kSimQuerySwept, contacts, 1, 0x6), 1);
    EXPECT_EQ(simActorRayTest(floor, overSecond, down, kSimQuerySwept, contacts, 1, 0x4), 0);
    EXPECT_EQ(simActorRayTest(floor, overSecond, down, kSimQuerySwept, contacts, 1, 0x1), 1);

    // Through the world: the params' mask.
    SimQueryParams params;
    simInitQueryParams(&params);
    params.contacts = contacts;
    params.flags = kSimQueryNearest;
    params.triangleMask = 0x1;
    EXPECT_EQ(simWorldRayTest(&w_.world, overFirst, down, &params, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(simWorldRayTest(&w_.world, overSecond, down, &params, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(params.hit, floor);
    EXPECT_NEAR(contacts[0].fraction, 0.5f, 1e-5);
    Destroy(floor);
    collShapeRelease(shape);
}

TEST_F(RayQueryTest, APlaneBodyIsHitWithinItsReach)
{
    CollPlane plane = {{0.0f, 1.0f, 0.0f}, 0.0f};
    CollShape* shape = Shape(kCollKindPlane, &plane, 0.0f);
    ASSERT_NE(shape, nullptr);
    SimActor* ground = Body(shape, 0, kOrigin);
    ASSERT_NE(ground, nullptr);
    w_.Add(ground);
    CollContact contacts[1];
    SimQueryParams params;
    simInitQueryParams(&params);
    params.contacts = contacts;
    params.flags = kSimQueryNearest | kContactDetails;
    const Vector3 down = {0.0f, -10.0f, 0.0f, 0.0f};
    EXPECT_EQ(simWorldRayTest(&w_.world, {0.0f, 5.0f, 0.0f, 1.0f}, down, &params, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(params.hit, ground);
    EXPECT_NEAR(contacts[0].fraction, 0.5f, 1e-5);
    // A ray that stays in front of the plane meets nothing.
    EXPECT_EQ(simWorldRayTest(&w_.world, {0.0f, 5.0f, 0.0f, 1.0f}, {0.0f, -4.0f, 0.0f, 0.0f}, &params, nullptr,
                              nullptr, nullptr),
              0);
    // A static plane's contacts count only within its bounding radius of its position: an
    // unbounded plane keeps every one, one bounded to radius 2 drops a hit 3 from its position.
    EXPECT_EQ(simWorldRayTest(&w_.world, {30.0f, 5.0f, 0.0f, 1.0f}, down, &params, nullptr, nullptr, nullptr), 1);
    const float unbounded = ground->shape->radius;
    ground->shape->radius = 2.0f;
    EXPECT_EQ(simWorldRayTest(&w_.world, {3.0f, 5.0f, 0.0f, 1.0f}, down, &params, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(simWorldRayTest(&w_.world, {1.0f, 5.0f, 0.0f, 1.0f}, down, &params, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(simActorRayTest(ground, {3.0f, 5.0f, 0.0f, 1.0f}, down, kSimQuerySwept | kContactDetails, nullptr, 1, 0),
              0);
    // The clip needs the contact point: a plane body asks for it even when the caller does not.
    EXPECT_EQ(simActorRayTest(ground, {3.0f, 5.0f, 0.0f, 1.0f}, down, kSimQuerySwept, nullptr, 1, 0), 0);
    // A dynamic plane is not clipped.
    ground->flags |= kSimActorDynamic;
    EXPECT_EQ(simActorRayTest(ground, {3.0f, 5.0f, 0.0f, 1.0f}, down, kSimQuerySwept | kContactDetails, nullptr, 1, 0),
              1);
    ground->flags &= ~kSimActorDynamic;
    ground->shape->radius = unbounded;
}

} // namespace

namespace {

// Sphere sweeps over the same row of balls: a sphere of radius 0.5 from the origin along x.
constexpr CollSphere kProbe = {{0.0f, 0.0f, 0.0f, 1.0f}, 0.5f};
constexpr uint32_t kNearestSweep = kSimQueryNearest | 0x7;

struct SweepHit {
    SimActor* body;
    float fraction;
};
std::vector<SweepHit> g_sweepHits;

int RecordSweep(SimWorld*, SimActor* body, int32_t kind, const void*, const Vector3* motion, CollContact* contacts,
                int32_t, void*)
{
    g_sweepHits.push_back({body, contacts[0].fraction});
    EXPECT_EQ(kind, kCollKindSphere);
    EXPECT_FLOAT_EQ(motion->x, 20.0f) << "the caller's motion, never the shortened one";
    return 1;
}

using ShapeQueryTest = RayQueryTest;

TEST_F(ShapeQueryTest, ANearestSweepStopsAtTheFirstBallWithFractionsOfTheWholeMotion)
{
    Ball(15.0f);
    SimActor* near = Ball(5.0f);
    Ball(10.0f);
    SimQueryParams params;
    simInitQueryParams(&params);
    CollContact contacts[2];
    params.contacts = contacts;
    params.flags = kNearestSweep;
    g_sweepHits.clear();
    const int32_t count =
        simWorldShapeQuery(&w_.world, kCollKindSphere, &kProbe, &kAlongX, &params, RecordSweep, nullptr, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(params.hit, near);
    // The probe's surface meets the ball's at x = 4 once its centre has moved 3.5 of 20.
    EXPECT_NEAR(contacts[0].fraction, 3.5f / 20.0f, 1e-4);
    EXPECT_NEAR(contacts[0].point.x, 4.0f, 1e-3);
    ASSERT_EQ(g_sweepHits.size(), 1u) << "a nearest-hit callback is called once, at the end";
    EXPECT_EQ(g_sweepHits[0].body, near);
}

TEST_F(ShapeQueryTest, WithoutNearestEveryBallOnThePathGoesToTheCallback)
{
    SimActor* a = Ball(5.0f);
    SimActor* b = Ball(10.0f);
    SimActor* c = Ball(10.0f);  // beside b, on the path as well
    SimActor* aside = Body(Sphere(1.0f, 1.0f), 0, {10.0f, 5.0f, 0.0f, 1.0f});
    w_.Add(aside);
    SimQueryParams params;
    simInitQueryParams(&params);
    CollContact contacts[2];
    params.contacts = contacts;
    params.flags = 0x7;
    g_sweepHits.clear();
    simWorldShapeQuery(&w_.world, kCollKindSphere, &kProbe, &kAlongX, &params, RecordSweep, nullptr, nullptr);
    std::vector<SimActor*> bodies;
    for (const SweepHit& h : g_sweepHits)
        bodies.push_back(h.body);
    EXPECT_EQ(bodies.size(), 3u);
    EXPECT_NE(std::find(bodies.begin(), bodies.end(), a), bodies.end());
    EXPECT_NE(std::find(bodies.begin(), bodies.end(), b), bodies.end());
    EXPECT_NE(std::find(bodies.begin(), bodies.end(), c), bodies.end());
    EXPECT_EQ(std::find(bodies.begin(), bodies.end(), aside), bodies.end());
}

TEST_F(ShapeQueryTest, AKeptNodeServesASeriesOfSweepsAndAnExcludedBallIsPassed)
{
    SimActor* near = Ball(5.0f);
    SimActor* next = Ball(10.0f);
    const uint32_t nearWord = Category(near);
    collNodeRef node = kCollNullNode;
    ASSERT_TRUE(collNodeCreate(&node, "query", 0));
    SimQueryParams params;
    simInitQueryParams(&params);
    simInitQueryNode(&w_.world, node, params.category, params.ignore);
    const uint32_t ignoreWord = coll_tree_detail::Words(node)[1];
    CollContact contacts[1];
    params.contacts = contacts;
    params.flags = kNearestSweep;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(simWorldShapeQueryNode(&w_.world, node, kCollKindSphere, &kProbe, &kAlongX, &params, nullptr,
                                         nullptr, near),
                  1);
        EXPECT_EQ(params.hit, next);
        EXPECT_NEAR(contacts[0].fraction, 8.5f / 20.0f, 1e-4);
        EXPECT_EQ(Category(near), nearWord) << "the excluded ball's words as they were";
        EXPECT_EQ(coll_tree_detail::Words(node)[1], ignoreWord) << "the node keeps no exclusion bit";
        EXPECT_EQ(coll_tree_detail::Object(node), nullptr) << "nor the query's description";
    }
    EXPECT_EQ(simWorldShapeQueryNode(&w_.world, node, kCollKindSphere, &kProbe, &kAlongX, &params, nullptr, nullptr,
                                     nullptr),
              1);
    EXPECT_EQ(params.hit, near);
    collNodeFree(&node, "query");
}

TEST_F(ShapeQueryTest, AShapeKindAQueryCannotTakeAnswersZeroAfterTheFlagAdjustmentsAlone)
{
    Ball(5.0f);
    SimQueryParams params;
    simInitQueryParams(&params);
    params.flags = kSimQueryNearest | 0x6;
    params.hit = Ball(10.0f);
    const CollPlane plane = {{1.0f, 0.0f, 0.0f}, 0.0f};
    EXPECT_EQ(simWorldShapeQuery(&w_.world, kCollKindPlane, &plane, &kAlongX, &params, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(params.flags, kSimQueryNearest | 0x1u) << "no callback and no array: the low byte goes, 0x100 adds 0x1";
    EXPECT_NE(params.hit, nullptr) << "nothing else changes";
}

} // namespace
