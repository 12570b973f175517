#include "engine/collision/contact.h"

#include "maths/matrix.h"

#include "support/collision_pairs.h"
#include "support/maths_compare.h"

#include <gtest/gtest.h>

namespace {

using test_support::Near4;

const CollMesh* MeshAt(uintptr_t address)
{
    return reinterpret_cast<const CollMesh*>(address);
}

CollContact Featured()
{
    CollContact c = {};
    c.normal = {0.0f, 1.0f, 0.0f, 5.0f};
    c.meshA = MeshAt(0x100);
    c.meshB = MeshAt(0x200);
    c.materialA = 1;
    c.materialB = 2;
    c.triangleA = 3;
    c.triangleB = 4;
    c.featureA = kCollFeatureEdge01;
    c.featureB = kCollFeatureFace;
    c.childA = -1;
    c.childB = 6;
    c.attributesA = MeshAt(0x300);
    c.attributesB = MeshAt(0x400);
    return c;
}

TEST(CollContactFlip, NegatesTheNormalAndExchangesEverySideField)
{
    CollContact c = Featured();
    collContactFlip(&c);
    EXPECT_TRUE(Near4(c.normal, {0.0f, -1.0f, 0.0f, 5.0f}, 0.0f));
    EXPECT_EQ(c.meshA, MeshAt(0x200));
    EXPECT_EQ(c.meshB, MeshAt(0x100));
    EXPECT_EQ(c.materialA, 2);
    EXPECT_EQ(c.materialB, 1);
    EXPECT_EQ(c.triangleA, 4);
    EXPECT_EQ(c.triangleB, 3);
    EXPECT_EQ(c.featureA, kCollFeatureFace);
    EXPECT_EQ(c.featureB, kCollFeatureEdge01);
    EXPECT_EQ(c.childA, 6);
    EXPECT_EQ(c.childB, -1);
    EXPECT_EQ(c.attributesA, MeshAt(0x400));
    EXPECT_EQ(c.attributesB, MeshAt(0x300));
}

// The (B, A) test reports normal (0, 1, 0) at fraction 0.5 and point (1, 0, 0).
int32_t ReverseTest(const void* a, const void* b, const Vector3* d, uint32_t flags, CollContact* contacts,
                    int32_t maximum, CollMeshNodeCache* cache)
{
    const int32_t n = test_support::RecordPairCall(1, a, b, d, flags, contacts, maximum, cache);
    contacts[0] = Featured();
    contacts[0].fraction = 0.5f;
    contacts[0].point = {1.0f, 0.0f, 0.0f, 1.0f};
    return n;
}

TEST(CollPairTestSwapped, CallsTheReverseTestAndTurnsItsContactsBack)
{
    test_support::PairCallLog log;
    log.answer = [](const test_support::PairCall&, CollContact*, int32_t) { return 1; };
    int shapeA = 0, shapeB = 0;
    const Vector3 displacement = {0.0f, -2.0f, 0.0f, 0.0f};
    CollContact contacts[2] = {};
    const uint32_t flags = kCollPairPoint | kCollPairNormal | kCollPairFraction;
    const CollPairTest reverse = ReverseTest;
    EXPECT_EQ(collPairTestSwapped(reverse, &shapeA, &shapeB, &displacement, flags, contacts, 2, false), 1);
    ASSERT_EQ(log.calls.size(), 1u);
    const test_support::PairCall& call = log.calls[0];
    EXPECT_EQ(call.shapeA, &shapeB);
    EXPECT_EQ(call.shapeB, &shapeA);
    ASSERT_TRUE(call.hasDisplacement);
    EXPECT_TRUE(test_support::Near3(call.displacement, {0.0f, 2.0f, 0.0f, 0}, 0.0f));
    EXPECT_EQ(call.nodeCache, nullptr);
    EXPECT_EQ(call.maximum, 2);
    EXPECT_TRUE(Near4(contacts[0].normal, {0.0f, -1.0f, 0.0f, 5.0f}, 0.0f));
    EXPECT_TRUE(Near4(contacts[0].point, {1.0f, -1.0f, 0.0f, 1.0f}, 0.0f));
    EXPECT_EQ(contacts[0].featureA, kCollFeatureEdge01);

    // Exchanging the features flips the whole contact; a static pair keeps its points.
    EXPECT_EQ(collPairTestSwapped(reverse, &shapeA, &shapeB, nullptr, flags, contacts, 2, true), 1);
    EXPECT_FALSE(log.calls.back().hasDisplacement);
    EXPECT_TRUE(Near4(contacts[0].point, {1.0f, 0.0f, 0.0f, 1.0f}, 0.0f));
    EXPECT_TRUE(Near4(contacts[0].normal, {0.0f, -1.0f, 0.0f, 5.0f}, 0.0f));
    EXPECT_EQ(contacts[0].featureA, kCollFeatureFace);
    EXPECT_EQ(contacts[0].meshA, MeshAt(0x200));
}

TEST(CollContactsToFrame, CarriesPointsAndNormalsOfTheRangeAsAsked)
{
    // A quarter turn about z (x goes to y) and a move by (10, 0, 0).
    const Matrix44 frame = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}}};
    CollContact contacts[4] = {};
    for (CollContact& c : contacts) {
        c.point = {1.0f, 0.0f, 0.0f, 1.0f};
        c.normal = {1.0f, 0.0f, 0.0f, 3.0f};
    }
    collContactsToFrame(frame, kCollPairPoint | kCollPairNormal, contacts, 1, 2);
    for (int i : {0, 3}) {
        EXPECT_TRUE(Near4(contacts[i].point, {1.0f, 0.0f, 0.0f, 1.0f}, 0.0f)) << i;
        EXPECT_TRUE(Near4(contacts[i].normal, {1.0f, 0.0f, 0.0f, 3.0f}, 0.0f)) << i;
    }
    for (int i : {1, 2}) {
        EXPECT_TRUE(Near4(contacts[i].point, {10.0f, 1.0f, 0.0f, 1.0f}, 0.0f)) << i;
        EXPECT_TRUE(Near4(contacts[i].normal, {0.0f, 1.0f, 0.0f, 3.0f}, 0.0f)) << i;
    }

    collContactsToFrame(frame, kCollPairNormal, contacts, 0, 1);
    EXPECT_TRUE(Near4(contacts[0].point, {1.0f, 0.0f, 0.0f, 1.0f}, 0.0f));
    EXPECT_TRUE(Near4(contacts[0].normal, {0.0f, 1.0f, 0.0f, 3.0f}, 0.0f));
    collContactsToFrame(frame, kCollPairPoint, contacts, 3, 1);
    EXPECT_TRUE(Near4(contacts[3].point, {10.0f, 1.0f, 0.0f, 1.0f}, 0.0f));
    EXPECT_TRUE(Near4(contacts[3].normal, {1.0f, 0.0f, 0.0f, 3.0f}, 0.0f));
}

} // namespace
