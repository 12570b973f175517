#include "engine/physics/collision/collision_query.h"

#include "engine/collision/collision_node.h"
#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/collision/collision_tree.h"
#include "engine/physics/sim_body.h"

#include "support/case_names.h"
#include "support/sim_bodies.h"
#include "support/sim_test_world.h"

#include <gtest/gtest.h>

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

struct ClipCase {
    const char* name;
    uint32_t flags;
    int32_t clip;
    float boxHalf;      // the body's box about its centre
    float shiftX;       // the body's position moved after placement
    bool kept;
};

void PrintTo(const ClipCase& c, std::ostream* os)
{
    *os << c.name;
}

class QueryPlaneClip : public RayQueryTest, public ::testing::WithParamInterface<ClipCase> {};

// The ray enters the sphere about (5, 0, 0) at (4, 0, 0) and leaves it at (6, 0, 0).
TEST_P(QueryPlaneClip, ContactsOutsideAStaticBodyAreDroppedWithClip4)
{
    const ClipCase& c = GetParam();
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

INSTANTIATE_TEST_SUITE_P(Cases, QueryPlaneClip,
                         ::testing::Values(ClipCase{"InsideItsBox", 0, 4, 2.0f, 0.0f, true},
                                           ClipCase{"OnItsBoxInclusive", 0, 4, 1.0f, 0.0f, true},
                                           ClipCase{"OutsideItsBox", 0, 4, 0.5f, 0.0f, false},
                                           ClipCase{"OutsideItsBoxWithoutClip", 0, 0, 0.5f, 0.0f, true},
                                           ClipCase{"OutsideItsBoxButDynamic", kSimActorDynamic, 4, 0.5f, 0.0f, true},
                                           ClipCase{"BeyondItsRadius", 0, 4, 3.0f, 2.5f, false},
                                           ClipCase{"WithinItsRadius", 0, 4, 3.0f, -0.5f, true}),
                         test_support::CaseNameFrom(&ClipCase::name));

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

} // namespace
