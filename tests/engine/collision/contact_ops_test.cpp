#include "engine/collision/contact_ops.h"

#include "maths/quaternion.h"

#include "support/maths_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using test_support::Near3;

CollContact Tagged(float fraction, float depth, int32_t tag)
{
    CollContact c{};
    c.fraction = fraction;
    c.depth = depth;
    c.materialA = tag;
    return c;
}

std::vector<int32_t> Tags(const CollContact* contacts, int32_t count)
{
    std::vector<int32_t> tags;
    for (int32_t i = 0; i < count; ++i)
        tags.push_back(contacts[i].materialA);
    return tags;
}

TEST(CollContactOps, SortingByDepthPutsTheDeepestFirst)
{
    CollContact contacts[4] = {Tagged(0, 1, 0), Tagged(0, 3, 1), Tagged(0, 3, 2), Tagged(0, 2, 3)};
    collContactsSortByDepth(contacts, 4);
    EXPECT_EQ(Tags(contacts, 4), (std::vector<int32_t>{1, 2, 3, 0}));
}

TEST(CollContactOps, InsertionByFractionGoesAfterEqualFractionsAndAFullListDropsItsLast)
{
    struct {
        const char* name;
        int32_t maximum;
        std::vector<int32_t> tags;
        int32_t count;
    } cases[] = {
        {"room left", 4, {0, 1, 9, 2}, 4},
        {"full", 3, {0, 1, 9}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CollContact contacts[4] = {Tagged(0.2f, 0, 0), Tagged(0.5f, 0, 1), Tagged(0.8f, 0, 2)};
        const int32_t count = collContactInsertByFraction(contacts, 3, c.maximum, Tagged(0.5f, 0, 9));
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(Tags(contacts, count), c.tags);
    }
    CollContact full[2] = {Tagged(0.1f, 0, 0), Tagged(0.2f, 0, 1)};
    EXPECT_EQ(collContactInsertByFraction(full, 2, 2, Tagged(0.9f, 0, 9)), 2);
    EXPECT_EQ(Tags(full, 2), (std::vector<int32_t>{0, 1}));
}

TEST(CollContactOps, MergingInsertsEachContactInItsOrder)
{
    CollContact contacts[8] = {Tagged(0.3f, 0, 0), Tagged(0.6f, 0, 1)};
    const CollContact added[3] = {Tagged(0.6f, 0, 10), Tagged(0.1f, 0, 11), Tagged(0.3f, 0, 12)};
    const int32_t count = collContactsMergeByFraction(contacts, 2, 4, added, 3);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(Tags(contacts, 4), (std::vector<int32_t>{11, 0, 12, 1}));
}

TEST(CollContactOps, PlanarRecordsBecomeContactsInThePlaneZEqualsZero)
{
    CollPlanarContact planar[2] = {};
    planar[0].point = {1, 2, 7, 9};
    planar[0].normal = {0, 1, 5, 5};
    planar[0].fraction = 0.25f;
    planar[0].status = 1;
    planar[0].depth = 0.5f;
    planar[1].point = {3, 4, 0, 0};
    CollContact contacts[2];
    collPlanarToContacts(contacts, planar, 2);
    EXPECT_TRUE(test_support::Near4(contacts[0].point, {1, 2, 0, 1}, 0.0f));
    EXPECT_TRUE(test_support::Near4(contacts[0].normal, {0, 1, 0, 1}, 0.0f));
    EXPECT_EQ(contacts[0].fraction, 0.25f);
    EXPECT_EQ(contacts[0].contactFlags, 1u);
    EXPECT_EQ(contacts[0].depth, 0.5f);
    EXPECT_EQ(contacts[0].extra, 7.0f);
    EXPECT_EQ(contacts[1].point.x, 3.0f);
}

TEST(CollContactOps, ASegmentCrossesAPlaneOnlyFromBelowToOnOrAbove)
{
    const CollPlane plane = {{0, 1, 0}, 2};  // y = 2
    struct {
        const char* name;
        Vector3 p0, p1;
        int crosses;
        Vector3 at;
    } cases[] = {
        {"through", {0, 0, 0, 1}, {4, 4, 0, 1}, 1, {2, 2, 0, 1}},
        {"on it, then above", {1, 2, 0, 1}, {1, 5, 0, 1}, 0, {}},
        {"on it, then below", {1, 2, 0, 1}, {1, -5, 0, 1}, 1, {1, 2, 0, 1}},
        {"both below", {0, 0, 0, 1}, {0, 1, 0, 1}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vector3 at{};
        ASSERT_EQ(collSegmentCrossPlane(&at, plane, c.p0, c.p1), c.crosses);
        if (c.crosses) {
            EXPECT_TRUE(Near3(at, c.at, 1e-6f));
        }
    }
}

TEST(CollContactOps, ABounceTurnsBackOnlyMotionIntoTheSurface)
{
    const Vector3 up = {0, 1, 0, 0};
    Vector3 into = {0, -4, 0, 0};
    collBounceVelocity(&into, up, 0.5f);
    EXPECT_TRUE(Near3(into, {0, 2, 0, 0}, 1e-6f));
    Vector3 away = {0, 3, 0, 0};
    collBounceVelocity(&away, up, 0.5f);
    EXPECT_TRUE(Near3(away, {0, 3, 0, 0}, 0.0f));
    Vector3 glancing = {2, -1, 0, 0};
    collBounceVelocity(&glancing, up, 0.0f);
    EXPECT_TRUE(Near3(glancing, {2, 0, 0, 0}, 1e-6f));
}

TEST(CollContactOps, TheAxisOfAFramedRecordRunsAlongItsTurnedY)
{
    CollCapsuleFrame framed{};
    framed.base = {1, 2, 3, 1};
    bQuatFromRotationZ(&framed.rotation, 3.1415927f / 2);
    framed.radius = 1.0f;
    framed.height = 4.0f;
    CollSegment axis;
    collFramedAxisSegment(&axis, framed);
    Vector3 turnedY;
    bQuatAxisY(&turnedY, framed.rotation);
    EXPECT_TRUE(Near3(axis.start, {1, 2, 3, 1}, 0.0f));
    EXPECT_TRUE(Near3(axis.end, {1 + 4 * turnedY.x, 2 + 4 * turnedY.y, 3 + 4 * turnedY.z, 1}, 1e-5f));
    EXPECT_NEAR(std::fabs(turnedY.x), 1.0f, 1e-5f);  // a quarter turn about z lays y along x
    // Cut short by t x radius at both ends, along the same line.
    CollSegment sub;
    framed.rotation = {0, 0, 0, 1};
    collFramedAxisSegment(&axis, framed);
    collFramedAxisSubSegment(&sub, framed, 0.5f);
    const Vector3 dir = {(axis.end.x - axis.start.x) / 4, (axis.end.y - axis.start.y) / 4,
                         (axis.end.z - axis.start.z) / 4, 0};
    EXPECT_TRUE(Near3(sub.start, {1 + 0.5f * dir.x, 2 + 0.5f * dir.y, 3 + 0.5f * dir.z, 1}, 1e-5f));
    EXPECT_TRUE(Near3(sub.end, {1 + 3.5f * dir.x, 2 + 3.5f * dir.y, 3 + 3.5f * dir.z, 1}, 1e-5f));
}

// --- The swept-box procedure, with recording face and edge tests ---

struct BoxCall {
    bool face;
    Vector3 normal;  // a face's normal, or an edge's start
    float value;     // a face's constant
    Vector3 end;     // an edge's end
    uint32_t flags;
    int32_t room;
};

thread_local std::vector<BoxCall>* t_calls = nullptr;
thread_local std::function<int32_t(const BoxCall&, CollContact*)> t_answer;

int32_t FaceTest(const void*, const void* b, const Vector3*, uint32_t flags, CollContact* contacts, int32_t maximum,
                 CollMeshNodeCache*)
{
    const auto* plane = static_cast<const CollPlane*>(b);
    BoxCall call{true, {plane->normal[0], plane->normal[1], plane->normal[2], 0}, plane->d, {}, flags, maximum};
    t_calls->push_back(call);
    return t_answer ? t_answer(call, contacts) : 0;
}

int32_t EdgeTest(const void*, const void* b, const Vector3*, uint32_t flags, CollContact* contacts, int32_t maximum,
                 CollMeshNodeCache*)
{
    const auto* segment = static_cast<const CollSegment*>(b);
    BoxCall call{false, segment->start, 0.0f, segment->end, flags, maximum};
    t_calls->push_back(call);
    return t_answer ? t_answer(call, contacts) : 0;
}

CollMeshQuery BoxQuery(const AABox& box, CollContact* contacts, int32_t maximum)
{
    CollMeshQuery q{};
    q.flags = kCollPairFraction;
    q.contacts = contacts;
    q.maximum = maximum;
    q.boxMin = box.min;
    q.boxMax = box.max;
    return q;
}

class CollSweptBox : public ::testing::Test {
protected:
    void SetUp() override { t_calls = &calls_; }
    void TearDown() override
    {
        t_calls = nullptr;
        t_answer = nullptr;
    }
    std::vector<BoxCall> calls_;
    const AABox box_ = {{0, 0, 0, 1}, {2, 2, 2, 1}};
};

TEST_F(CollSweptBox, OnlyFacesWhosePlaneTheQueryBoxReachesAreTestedInOrder)
{
    CollContact contacts[4];
    // A box reaching over the +x face and the -y face only.
    CollMeshQuery q = BoxQuery({{1, -1, 0.5f, 1}, {3, 1, 1.5f, 1}}, contacts, 4);
    EXPECT_EQ(collSweptBoxFacesEdges(box_, nullptr, &FaceTest, &q), 0);
    ASSERT_EQ(calls_.size(), 2u);
    EXPECT_TRUE(Near3(calls_[0].normal, {1, 0, 0, 0}, 0.0f));
    EXPECT_EQ(calls_[0].value, 2.0f);
    EXPECT_TRUE(Near3(calls_[1].normal, {0, -1, 0, 0}, 0.0f));
    EXPECT_EQ(calls_[1].value, 0.0f);
    EXPECT_EQ(calls_[0].flags, kCollPairFraction | kCollPairPoint);
    EXPECT_EQ(q.flags, kCollPairFraction);
    // A query box that only touches the box tests nothing.
    calls_.clear();
    q = BoxQuery({{2, 0, 0, 1}, {3, 2, 2, 1}}, contacts, 4);
    EXPECT_EQ(collSweptBoxFacesEdges(box_, &EdgeTest, &FaceTest, &q), 0);
    EXPECT_TRUE(calls_.empty());
}

TEST_F(CollSweptBox, FaceContactsOffTheFaceAreRemoved)
{
    // The +x face test answers one point on the face and one beyond its y extent.
    t_answer = [](const BoxCall& call, CollContact* out) {
        if (!call.face || call.normal.x != 1.0f)
            return 0;
        out[0] = CollContact{};
        out[0].point = {2.001f, 1.0f, 1.0f, 1};
        out[1] = CollContact{};
        out[1].point = {2.0f, 2.01f, 1.0f, 1};
        out[1].materialA = 1;
        return 2;
    };
    CollContact contacts[4];
    CollMeshQuery q = BoxQuery({{1, -1, -1, 1}, {3, 3, 3, 1}}, contacts, 4);
    EXPECT_EQ(collBoxFacesTest(box_, &FaceTest, &q), 0);
    ASSERT_EQ(q.count, 1);
    EXPECT_EQ(contacts[0].point.y, 1.0f);
}

TEST_F(CollSweptBox, EdgeContactsMustFaceAwayFromTheBoxAndAFullArrayStops)
{
    t_answer = [](const BoxCall& call, CollContact* out) {
        if (call.face)
            return 0;
        // A contact at the edge's start, its normal pointing out of the box or back in.
        out[0] = CollContact{};
        out[0].point = call.normal;
        const Vector3 out0 = {call.normal.x - 1, call.normal.y - 1, call.normal.z - 1, 0};
        const bool inward = call.normal.x == 0 && call.normal.y == 0 && call.normal.z == 0;
        out[0].normal = inward ? Vector3{-out0.x, -out0.y, -out0.z, 0} : out0;
        return 1;
    };
    CollContact contacts[8];
    CollMeshQuery q = BoxQuery({{-1, -1, -1, 1}, {3, 3, 3, 1}}, contacts, 8);
    const int full = collSweptBoxFacesEdges(box_, &EdgeTest, &FaceTest, &q);
    // Six faces, then edges until eight contacts: edges starting at corner 0 ((0,1), (0,4)) are
    // turned back; the others are kept.
    EXPECT_EQ(full, 1);
    EXPECT_EQ(q.count, 8);
    int edges = 0;
    for (const BoxCall& call : calls_)
        edges += call.face ? 0 : 1;
    EXPECT_EQ(edges, 10);
    for (int32_t i = 0; i < q.count; ++i)
        EXPECT_FALSE(contacts[i].point.x == 0 && contacts[i].point.y == 0 && contacts[i].point.z == 0);
    for (const BoxCall& call : calls_)
        if (!call.face) {
            EXPECT_EQ(call.flags, kCollPairFraction | kCollPairNormal);
        }
}

TEST_F(CollSweptBox, EdgesWhollyOutsideTheQueryBoxAreSkipped)
{
    CollContact contacts[4];
    // A query box around the edge from corner 0 to corner 1 only (y and z near 0).
    CollMeshQuery q = BoxQuery({{0.5f, -0.5f, -0.5f, 1}, {1.5f, 0.5f, 0.5f, 1}}, contacts, 4);
    collBoxEdgesTest(box_, &EdgeTest, &q);
    // Only the edge from corner 0 to corner 1 reaches it; every other one lies wholly beyond it
    // on some axis.
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_TRUE(Near3(calls_[0].normal, {0, 0, 0, 1}, 0.0f));
    EXPECT_TRUE(Near3(calls_[0].end, {2, 0, 0, 1}, 0.0f));
}

} // namespace
