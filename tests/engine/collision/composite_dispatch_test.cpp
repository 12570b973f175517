#include "engine/collision/composite_dispatch.h"

#include "engine/collision/pair_table.h"

#include "support/collision_pairs.h"
#include "support/maths_compare.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using test_support::CellTag;
using test_support::PairCall;
using test_support::PairCallLog;
using test_support::ScopedPairTable;

// A row of unit triangles along x: triangle i spans x from 2i to 2i + 1, at y = z = 0..1.
struct TriangleRow {
    explicit TriangleRow(int count) : triangles(size_t(count)), boxes(size_t(count))
    {
        for (int i = 0; i < count; ++i) {
            const float x = 2.0f * float(i);
            triangles[size_t(i)] = {{{x, 0, 0, 1}, {x + 1, 0, 0, 1}, {x, 1, 1, 1}}, {0, -0.70710677f, 0.70710677f, 0}};
            boxes[size_t(i)] = {{x, 0, 0, 1}, {x + 1, 1, 1, 1}};
        }
        list = {count, 0.0f, 0, {0, 0, 0, 1}, triangles.data(), nullptr};
    }
    int IndexOf(const void* triangle) const
    {
        return int(static_cast<const CollTriangle*>(triangle) - triangles.data());
    }
    void WithBoxes() { list.boxes = boxes.data(); }
    void WithSphere(float cx, float radius)
    {
        list.centre = {cx, 0.5f, 0.5f, 1.0f};
        list.radius = radius;
    }

    std::vector<CollTriangle> triangles;
    std::vector<AABox> boxes;
    CollTriList list;
};

// The partner's swept bounds in these tests: a sphere's box, grown by the displacement. The
// displacements it was asked with are kept.
std::vector<std::pair<bool, Vector3>> g_boundsAsked;

void SphereSweptBounds(const void* data, AABox* box, const Vector3* displacement)
{
    const auto* s = static_cast<const CollSphere*>(data);
    g_boundsAsked.emplace_back(displacement != nullptr, displacement ? *displacement : Vector3{});
    *box = {{s->centre.x - s->radius, s->centre.y - s->radius, s->centre.z - s->radius, 1},
            {s->centre.x + s->radius, s->centre.y + s->radius, s->centre.z + s->radius, 1}};
    collBoxSweep(box, displacement);
}

class CollCompositeDispatch : public ::testing::Test {
protected:
    CollCompositeDispatch() : table_(Kinds()) { g_boundsAsked.clear(); }

    static CollKindTests Kinds()
    {
        CollKindTests kinds = test_support::RecordingKindTests();
        kinds.sweptBounds[kCollKindSphere] = SphereSweptBounds;
        return kinds;
    }

    // Calls of the triangle tests, as indexes into the row.
    std::vector<int> TrianglesTested(const TriangleRow& row, bool listIsA) const
    {
        std::vector<int> tested;
        for (const PairCall& call : log_.calls)
            tested.push_back(row.IndexOf(listIsA ? call.shapeA : call.shapeB));
        return tested;
    }

    ScopedPairTable table_;
    PairCallLog log_;
};

TEST_F(CollCompositeDispatch, ListStopsAtTheMaximumWithTheFirstContactsInOrder)
{
    TriangleRow row(10);
    CollSphere sphere = {{0, 0, 0, 1}, 100};
    const std::set<int> touching = {2, 5, 7};
    log_.answer = [&](const PairCall& call, CollContact* contacts, int32_t maximum) {
        const int i = row.IndexOf(call.shapeB);
        if (!touching.count(i) || maximum < 1)
            return 0;
        contacts[0].fraction = float(i) / 10.0f;
        return 1;
    };
    CollContact contacts[3] = {};
    EXPECT_EQ(CollidePair(kCollKindSphere, &sphere, kCollKindTriList, &row.list, nullptr, kCollPairFraction,
                          contacts, 2, nullptr),
              2);
    EXPECT_EQ(contacts[0].fraction, 0.2f);
    EXPECT_EQ(contacts[1].fraction, 0.5f);
    EXPECT_EQ(TrianglesTested(row, false), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Each part is given the room left, from the first free record on.
    for (const PairCall& call : log_.calls) {
        const int found = row.IndexOf(call.shapeB) > 2 ? 1 : 0;
        EXPECT_EQ(call.contacts, contacts + found);
        EXPECT_EQ(call.maximum, 2 - found);
        EXPECT_EQ(call.tag, CellTag(kCollKindSphere, kCollKindTriangle));
        EXPECT_EQ(call.nodeCache, nullptr);
    }
}

TEST_F(CollCompositeDispatch, ListWithoutSphereOrBoxesTestsEveryTriangle)
{
    TriangleRow row(4);
    CollSphere farAway = {{1000, 1000, 1000, 1}, 1};
    CollContact contacts[2];
    EXPECT_EQ(CollidePair(kCollKindSphere, &farAway, kCollKindTriListAlt, &row.list, nullptr, 0, contacts, 2, nullptr),
              0);
    EXPECT_EQ(TrianglesTested(row, false), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(g_boundsAsked.empty());
}

TEST_F(CollCompositeDispatch, ListSphereBoxApartFromThePartnerTestsNothing)
{
    TriangleRow row(4);
    row.WithSphere(3.5f, 4.0f);  // its box spans x from -0.5 to 7.5
    CollContact contacts[2];
    CollSphere beyond = {{9, 0.5f, 0.5f, 1}, 1};  // x from 8 to 10
    EXPECT_EQ(CollidePair(kCollKindSphere, &beyond, kCollKindTriList, &row.list, nullptr, 0, contacts, 2, nullptr), 0);
    EXPECT_TRUE(log_.calls.empty());
    EXPECT_EQ(g_boundsAsked.size(), 1u);

    // Boxes that only touch are not apart.
    CollSphere touching = {{8.5f, 0.5f, 0.5f, 1}, 1};
    CollidePair(kCollKindSphere, &touching, kCollKindTriList, &row.list, nullptr, 0, contacts, 2, nullptr);
    EXPECT_EQ(TrianglesTested(row, false), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(CollCompositeDispatch, PerTriangleBoxesCullTrianglesApartFromThePartner)
{
    TriangleRow row(6);
    row.WithBoxes();
    // Swept, x from 1.5 to 4: overlaps triangle 1 (2..3) and touches triangle 2 (4..5).
    CollSphere partner = {{2.5f, 0.5f, 0.5f, 1}, 1};
    const Vector3 displacement = {0.5f, 0, 0, 0};
    CollContact contacts[4];
    CollidePair(kCollKindSphere, &partner, kCollKindTriList, &row.list, &displacement, 0, contacts, 4, nullptr);
    EXPECT_EQ(TrianglesTested(row, false), (std::vector<int>{1, 2}));
    ASSERT_EQ(g_boundsAsked.size(), 1u);
    EXPECT_TRUE(g_boundsAsked[0].first);
    EXPECT_TRUE(test_support::Near3(g_boundsAsked[0].second, displacement, 0.0f));
}

TEST_F(CollCompositeDispatch, ListAsShapeBMergesItsFlagWordAndAsShapeAPassesTheFlags)
{
    TriangleRow row(1);
    row.list.flags = 0x50000000;
    CollSphere sphere = {{0, 0, 0, 1}, 1};
    CollContact contacts[1];
    const uint32_t flags = 0xAB123456;
    CollidePair(kCollKindSphere, &sphere, kCollKindTriList, &row.list, nullptr, flags, contacts, 1, nullptr);
    CollidePair(kCollKindTriList, &row.list, kCollKindSphere, &sphere, nullptr, flags, contacts, 1, nullptr);
    ASSERT_EQ(log_.calls.size(), 2u);
    EXPECT_EQ(log_.calls[0].flags, 0x50123456u);
    EXPECT_EQ(log_.calls[0].tag, CellTag(kCollKindSphere, kCollKindTriangle));
    EXPECT_EQ(log_.calls[1].flags, flags);
    EXPECT_EQ(log_.calls[1].tag, CellTag(kCollKindTriangle, kCollKindSphere));
    EXPECT_EQ(log_.calls[1].shapeB, &sphere);
}

TEST_F(CollCompositeDispatch, SweptListAsShapeAIsCulledAgainstThePartnerSweptBack)
{
    TriangleRow row(8);
    row.WithBoxes();
    // The list moves +5 along x towards a partner spanning x from 9 to 11: triangle 2 (4..5)
    // reaches it, triangle 6 (12..13) moves away from it, triangle 5 (10..11) starts on it.
    CollSphere partner = {{10, 0.5f, 0.5f, 1}, 1};
    const Vector3 displacement = {5, 0, 0, 0};
    CollContact contacts[8];
    CollidePair(kCollKindTriList, &row.list, kCollKindSphere, &partner, &displacement, 0, contacts, 8, nullptr);
    EXPECT_EQ(TrianglesTested(row, true), (std::vector<int>{2, 3, 4, 5}));
    ASSERT_EQ(g_boundsAsked.size(), 1u);
    EXPECT_TRUE(test_support::Near3(g_boundsAsked[0].second, {-5, 0, 0, 0}, 0.0f));

    // A static list is culled against the partner's box as it lies.
    log_.calls.clear();
    g_boundsAsked.clear();
    CollidePair(kCollKindTriList, &row.list, kCollKindSphere, &partner, nullptr, 0, contacts, 8, nullptr);
    EXPECT_EQ(TrianglesTested(row, true), (std::vector<int>{4, 5}));
    ASSERT_EQ(g_boundsAsked.size(), 1u);
    EXPECT_FALSE(g_boundsAsked[0].first);
}

TEST_F(CollCompositeDispatch, ListAgainstAPartnerWithoutBoundsOrTestHasNoContacts)
{
    TriangleRow row(3);
    row.WithBoxes();
    CollOrientedBox box = {{0, 0, 0, 1}, {0, 0, 0, 1}, {1, 1, 1, 0}};
    CollContact contacts[2];
    // The oriented box has its triangle test but, in this table, no swept bounds.
    EXPECT_EQ(CollidePair(kCollKindOrientedBox, &box, kCollKindTriList, &row.list, nullptr, 0, contacts, 2, nullptr),
              0);
    EXPECT_TRUE(log_.calls.empty());
    // A table without a (plane, triangle) test: a list is never tested against the plane as B.
    CollPlane plane = {{0, 1, 0}, 0};
    {
        CollKindTests kinds = Kinds();
        kinds.pair[kCollKindPlane][kCollKindTriangle] = nullptr;
        const ScopedPairTable withoutPlaneTest(kinds);
        EXPECT_EQ(collDispatchTriangleListB(kCollKindPlane, &plane, &row.list, nullptr, 0, contacts, 2, nullptr),
                  0);
        EXPECT_TRUE(log_.calls.empty());
    }
    // With it (the program's table has one), the list's triangles go through that test.
    collDispatchTriangleListB(kCollKindPlane, &plane, &row.list, nullptr, 0, contacts, 2, nullptr);
    ASSERT_FALSE(log_.calls.empty());
    for (const PairCall& call : log_.calls)
        EXPECT_EQ(call.tag, CellTag(kCollKindPlane, kCollKindTriangle));
}

TEST_F(CollCompositeDispatch, SphereSetsTestEverySphereInOrderWithoutCulling)
{
    CollSphere spheres[3] = {{{0, 0, 0, 1}, 1}, {{500, 0, 0, 1}, 1}, {{-500, 0, 0, 1}, 1}};
    CollSphereSet set = {3, spheres};
    CollPlane plane = {{0, 1, 0}, 0};
    log_.answer = [](const PairCall&, CollContact* contacts, int32_t maximum) {
        for (int i = 0; i < 2 && i < maximum; ++i)
            contacts[i].depth = float(i);
        return maximum < 2 ? maximum : 2;
    };
    CollContact contacts[5] = {};
    EXPECT_EQ(CollidePair(kCollKindSphereSet, &set, kCollKindPlane, &plane, nullptr, 0, contacts, 5, nullptr), 5);
    ASSERT_EQ(log_.calls.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log_.calls[size_t(i)].shapeA, &spheres[i]);
        EXPECT_EQ(log_.calls[size_t(i)].shapeB, &plane);
        EXPECT_EQ(log_.calls[size_t(i)].tag, CellTag(kCollKindSphere, kCollKindPlane));
        EXPECT_EQ(log_.calls[size_t(i)].contacts, contacts + 2 * i);
        EXPECT_EQ(log_.calls[size_t(i)].maximum, 5 - 2 * i);
    }
    EXPECT_TRUE(g_boundsAsked.empty());

    // As shape B, each sphere meets the partner through the test (partner, sphere).
    log_.calls.clear();
    CollAABox box = {{0, 0, 0, 1}, {1, 1, 1, 1}};
    EXPECT_EQ(CollidePair(kCollKindAABox, &box, kCollKindSphereSet, &set, nullptr, 0, contacts, 3, nullptr), 3);
    ASSERT_EQ(log_.calls.size(), 2u);
    EXPECT_EQ(log_.calls[0].tag, CellTag(kCollKindAABox, kCollKindSphere));
    EXPECT_EQ(log_.calls[1].shapeB, &spheres[1]);
}

TEST_F(CollCompositeDispatch, NestedCompositesResolveThroughThePerKindRows)
{
    TriangleRow a(2), b(3);
    CollSphere spheres[2] = {{{0, 0, 0, 1}, 1}, {{1, 0, 0, 1}, 1}};
    CollSphereSet set = {2, spheres};
    CollContact contacts[16];

    // List against list: A's triangles one by one against each of B's.
    CollidePair(kCollKindTriList, &a.list, kCollKindTriListAlt, &b.list, nullptr, 0, contacts, 16, nullptr);
    ASSERT_EQ(log_.calls.size(), 6u);
    for (size_t n = 0; n < 6; ++n) {
        EXPECT_EQ(log_.calls[n].tag, CellTag(kCollKindTriangle, kCollKindTriangle));
        EXPECT_EQ(a.IndexOf(log_.calls[n].shapeA), int(n / 3));
        EXPECT_EQ(b.IndexOf(log_.calls[n].shapeB), int(n % 3));
    }

    // Set against set, and set against list.
    log_.calls.clear();
    CollidePair(kCollKindSphereSet, &set, kCollKindSphereSet, &set, nullptr, 0, contacts, 16, nullptr);
    ASSERT_EQ(log_.calls.size(), 4u);
    EXPECT_EQ(log_.calls[1].tag, CellTag(kCollKindSphere, kCollKindSphere));
    EXPECT_EQ(log_.calls[1].shapeA, &spheres[0]);
    EXPECT_EQ(log_.calls[1].shapeB, &spheres[1]);

    log_.calls.clear();
    CollidePair(kCollKindSphereSet, &set, kCollKindTriList, &b.list, nullptr, 0, contacts, 16, nullptr);
    ASSERT_EQ(log_.calls.size(), 6u);
    EXPECT_EQ(log_.calls[4].tag, CellTag(kCollKindSphere, kCollKindTriangle));
    EXPECT_EQ(log_.calls[4].shapeA, &spheres[1]);
    EXPECT_EQ(b.IndexOf(log_.calls[4].shapeB), 1);
}

TEST_F(CollCompositeDispatch, PartCountsOutsideTheRoomNeverMoveTheCountOutOfIt)
{
    TriangleRow row(4);
    CollSphere sphere = {{0, 0, 0, 1}, 1};
    int call = 0;
    log_.answer = [&](const PairCall&, CollContact*, int32_t maximum) {
        return ++call == 1 ? -7 : maximum + 3;
    };
    CollContact contacts[3];
    EXPECT_EQ(CollidePair(kCollKindSphere, &sphere, kCollKindTriList, &row.list, nullptr, 0, contacts, 3, nullptr), 3);
    ASSERT_EQ(log_.calls.size(), 2u);
    EXPECT_EQ(log_.calls[1].contacts, contacts);
    EXPECT_EQ(log_.calls[1].maximum, 3);
}

} // namespace
