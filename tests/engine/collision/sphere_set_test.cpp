#include "engine/collision/sphere_set.h"

#include "engine/collision/shape_mass.h"

#include "support/collision_records.h"
#include "support/collision_shapes.h"
#include "support/maths_compare.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using test_support::FiniteXYZ;
using test_support::kQuarterZ;
using test_support::Near3;
using test_support::ScopedHeap;

constexpr float kSphereSetTolerance = 1e-5f;
constexpr uint64_t kSphereSetHeapBytes = 1 << 20;

struct Expected {
    Vector3 centre;
    float radius;
};

::testing::AssertionResult SameSpheres(const CollSphereSet* set, const std::vector<Expected>& expected)
{
    if (!set)
        return ::testing::AssertionFailure() << "no set";
    if (set->count != int32_t(expected.size()))
        return ::testing::AssertionFailure() << set->count << " spheres, expected " << expected.size();
    for (size_t i = 0; i < expected.size(); ++i) {
        const CollSphere& s = set->spheres[i];
        const Expected& e = expected[i];
        if (std::fabs(s.radius - e.radius) > kSphereSetTolerance || !Near3(s.centre, e.centre, kSphereSetTolerance))
            return ::testing::AssertionFailure() << "sphere " << i << ": (" << s.centre.x << ", " << s.centre.y
                                                 << ", " << s.centre.z << ") r " << s.radius << ", expected ("
                                                 << e.centre.x << ", " << e.centre.y << ", " << e.centre.z
                                                 << ") r " << e.radius;
    }
    return ::testing::AssertionSuccess();
}

// A shape record made by hand, with the centre of mass the builders add back.
CollShape HandShapeAt(int32_t kind, void* data, const Vector3& centreOfMass = {0, 0, 0, 1})
{
    CollShape shape{};
    shape.kind = kind;
    shape.data = data;
    shape.centreOfMass = centreOfMass;
    return shape;
}

class SphereSetTest : public ::testing::Test {
protected:
    SphereSetTest() : heap_(kSphereSetHeapBytes) {}
    AllocParams Params() const
    {
        return AllocParams{heap_.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
    }
    uint32_t Blocks() const { return heap_->blocksUsed; }

    // Builds with the test's heap and checks the set is one block; the block is freed after.
    template <class Builder>
    void Check(Builder build, const CollShape& shape, int32_t count, const std::vector<Expected>& expected)
    {
        const AllocParams params = Params();
        const uint32_t before = Blocks();
        CollSphereSet* set = build(&shape, count, &params);
        EXPECT_TRUE(SameSpheres(set, expected));
        if (!set)
            return;
        EXPECT_EQ(Blocks(), before + 1) << "one block";
        EXPECT_EQ(reinterpret_cast<unsigned char*>(set->spheres),
                  reinterpret_cast<unsigned char*>(set) + collSphereSetHeaderSize(sizeof(void*)));
        bkFree(set, 1);
    }

    ScopedHeap heap_;
};

TEST_F(SphereSetTest, ACylinderBecomesARowOfSpheresFromItsBaseUpItsAxis)
{
    // Set-up left the base 2.5 below the centre of mass; adding it back gives the base (2, 1, 0).
    CollCylinder upright = {{2, -1.5f, 0, 1}, 1.0f, 5.0f};
    const CollShape shape = HandShapeAt(kCollKindCylinder, &upright, {0, 2.5f, 0, 1});
    // 5 / 2 + 1 = 3 spheres, the first and last a radius in from the ends.
    Check(collSphereSetFromCylinder, shape, 0, {{{2, 2, 0, 1}, 1}, {{2, 3.5f, 0, 1}, 1}, {{2, 5, 0, 1}, 1}});
    Check(collSphereSetFromCylinder, shape, 2, {{{2, 2, 0, 1}, 1}, {{2, 5, 0, 1}, 1}});
    Check(collSphereSetFromCylinder, shape, 1, {{{2, 2, 0, 1}, 1}});

    // Framed: turned about z, the axis runs along +x; the centre of mass (0, 2.5, 0) turns
    // to (2.5, 0, 0) and puts the base back at (1, 1, 1).
    CollCylinderFrame framed{};
    framed.position = {-1.5f, 1, 1, 1};
    framed.orientation = kQuarterZ;
    framed.radius = 1.0f;
    framed.height = 5.0f;
    const CollShape turned = HandShapeAt(kCollKindCylinderFrame, &framed, {0, 2.5f, 0, 1});
    Check(collSphereSetFromCylinder, turned, 0, {{{2, 1, 1, 1}, 1}, {{3.5f, 1, 1, 1}, 1}, {{5, 1, 1, 1}, 1}});
}

TEST_F(SphereSetTest, ACapsuleSpacesItsSpheresOverItsCoreAndACoreOfZeroGivesTwo)
{
    CollCapsule capsule = {{0, 0, 0, 1}, 0.5f, 3.0f};
    const CollShape shape = HandShapeAt(kCollKindCapsule, &capsule);
    // (3 + 1) / 1 + 1 = 5 spheres over the 3-long core.
    Check(collSphereSetFromCapsule, shape, 0,
          {{{0, 0, 0, 1}, 0.5f}, {{0, 0.75f, 0, 1}, 0.5f}, {{0, 1.5f, 0, 1}, 0.5f}, {{0, 2.25f, 0, 1}, 0.5f},
           {{0, 3, 0, 1}, 0.5f}});
    Check(collSphereSetFromCapsule, shape, 1, {{{0, 0, 0, 1}, 0.5f}});

    CollCapsule ball = {{1, 2, 3, 1}, 0.5f, 0.0f};
    const CollShape point = HandShapeAt(kCollKindCapsule, &ball);
    Check(collSphereSetFromCapsule, point, 0, {{{1, 2, 3, 1}, 0.5f}, {{1, 2, 3, 1}, 0.5f}});

    CollCapsuleFrame framed{};
    framed.base = {0, 0, 0, 1};
    framed.rotation = kQuarterZ;
    framed.radius = 1.0f;
    framed.height = 2.0f;
    const CollShape turned = HandShapeAt(kCollKindCapsuleFrame, &framed);
    // (2 + 2) / 2 + 1 = 3 spheres along +x.
    Check(collSphereSetFromCapsule, turned, 0, {{{0, 0, 0, 1}, 1}, {{1, 0, 0, 1}, 1}, {{2, 0, 0, 1}, 1}});
}

TEST_F(SphereSetTest, AConeStacksShrinkingSpheresUntilTheyAreTooSmall)
{
    // Base radius 1, height 4: the first sphere has radius 4/5 at 0.8; each next one sits on
    // the last (s + r) with the cone's radius there, (4 - s) / 4.
    CollCone cone = {{0, 0, 0, 1}, 1.0f, 4.0f};
    const CollShape shape = HandShapeAt(kCollKindCone, &cone);
    const std::vector<Expected> stack = {
        {{0, 0.8f, 0, 0}, 0.8f},        {{0, 1.6f, 0, 0}, 0.6f},        {{0, 2.2f, 0, 0}, 0.45f},
        {{0, 2.65f, 0, 0}, 0.3375f},    {{0, 2.9875f, 0, 0}, 0.253125f}, {{0, 3.240625f, 0, 0}, 0.18984375f},
        {{0, 3.43046875f, 0, 0}, 0.1423828f}, {{0, 3.5728516f, 0, 0}, 0.1067871f},
    };
    // The ninth would have radius 0.080 < 0.1.
    Check(collSphereSetFromCone, shape, 0, stack);
    Check(collSphereSetFromCone, shape, 3, {stack[0], stack[1], stack[2]});
    Check(collSphereSetFromCone, shape, 40, stack);

    // A needle never gets past sixteen.
    CollCone needle = {{0, 0, 0, 1}, 1.0f, 1000.0f};
    const CollShape tall = HandShapeAt(kCollKindCone, &needle);
    const AllocParams params = Params();
    CollSphereSet* set = collSphereSetFromCone(&tall, 0, &params);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->count, 16);
    bkFree(set, 1);
}

TEST_F(SphereSetTest, ABoxGetsEightCornerSpheresAndAGridOnItsMiddlePlane)
{
    // Half extents (4, 0.5, 2): the smallest, 0.5, is along y, so the grid spans x and z.
    // Default count 20: 12 in the grid, t = 4 / 2 = 2, u = sqrt(6): 2 along z, 4 along x,
    // 4 left over reach a third along z; the 0.75 s caps (10 and 5) allow it.
    CollAABox flat = {{-4, -0.5f, -2, 1}, {4, 0.5f, 2, 1}};
    const CollShape shape = HandShapeAt(kCollKindAABox, &flat);
    std::vector<Expected> corners;
    for (float x : {3.75f, -3.75f})
        for (float y : {0.25f, -0.25f})
            for (float z : {1.75f, -1.75f})
                corners.push_back({{x, y, z, 1}, 0.25f});
    std::vector<Expected> full = corners;
    const float third = 3.5f / 3.0f;
    for (float x : {-3.5f, -third, third, 3.5f})
        for (float z : {-1.5f, 0.0f, 1.5f})
            full.push_back({{x, 0, z, 1}, 0.475f});
    Check(collSphereSetFromBox, shape, 0, full);
    // Eight: only the corners. Five: only a grid (t = 2, u = sqrt(2.5): 1 along z, 3 along
    // x, then a fourth along x).
    Check(collSphereSetFromBox, shape, 8, corners);
    std::vector<Expected> row;
    for (float x : {-3.5f, -third, third, 3.5f})
        row.push_back({{x, 0, 0, 1}, 0.475f});
    Check(collSphereSetFromBox, shape, 5, row);
}

TEST_F(SphereSetTest, ACubesGridIsCappedToOneSphereByTheSpacing)
{
    // Half extent 1 everywhere: the grid of 12 (3 by 4) is capped to floor(1 / 0.75) = 1 a
    // side; an oriented cube turned about z with its centre at (1, 2, 3).
    CollOrientedBox cube{};
    cube.centre = {1, 2, 3, 1};
    cube.rotation = kQuarterZ;
    cube.halfExtents = {1, 1, 1, 0};
    const CollShape shape = HandShapeAt(kCollKindOrientedBox, &cube);
    std::vector<Expected> expected;
    for (float x : {0.5f, -0.5f})
        for (float y : {0.5f, -0.5f})
            for (float z : {0.5f, -0.5f})
                expected.push_back({{1 + y, 2 - x, 3 + z, 1}, 0.5f});  // turned (y, -x, z)
    expected.push_back({{1, 2, 3, 1}, 0.95f});
    Check(collSphereSetFromBox, shape, 0, expected);
}

TEST_F(SphereSetTest, ShapesThatCannotBeApproximatedGiveNoSetAndTakeNoMemory)
{
    struct Case {
        const char* name;
        int32_t kind;
        float record[12];
    };
    // Upright records: base, radius, height; boxes: min, max.
    const Case cases[] = {
        {"cylinder as tall as its diameter", kCollKindCylinder, {0, 0, 0, 1, 1, 2}},
        {"cylinder of radius 0", kCollKindCylinder, {0, 0, 0, 1, 0, 2}},
        {"cylinder of negative radius", kCollKindCylinder, {0, 0, 0, 1, -1, 5}},
        {"cylinder of height 0", kCollKindCylinder, {0, 0, 0, 1, 1, 0}},
        {"cone no taller than its base radius", kCollKindCone, {0, 0, 0, 1, 2, 2}},
        {"cone of radius 0", kCollKindCone, {0, 0, 0, 1, 0, 4}},
        {"cone of negative height", kCollKindCone, {0, 0, 0, 1, 1, -4}},
        {"capsule of radius 0", kCollKindCapsule, {0, 0, 0, 1, 0, 3}},
        {"capsule of negative core", kCollKindCapsule, {0, 0, 0, 1, 1, -1}},
        {"flat box", kCollKindAABox, {-1, 0, -1, 1, 1, 0, 1, 1}},
        {"box inside out", kCollKindAABox, {1, 1, 1, 1, -1, -1, -1, 1}},
        {"sphere", kCollKindSphere, {0, 0, 0, 1, 1}},
    };
    const AllocParams params = Params();
    const uint32_t before = Blocks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alignas(16) float record[12];
        std::memcpy(record, c.record, sizeof(record));
        const CollShape shape = HandShapeAt(c.kind, record);
        EXPECT_EQ(collSphereSetFromCylinder(&shape, 0, &params), nullptr);
        EXPECT_EQ(collSphereSetFromCapsule(&shape, 0, &params), nullptr);
        EXPECT_EQ(collSphereSetFromCone(&shape, 0, &params), nullptr);
        EXPECT_EQ(collSphereSetFromBox(&shape, 0, &params), nullptr);
    }
    EXPECT_EQ(Blocks(), before);
}

TEST_F(SphereSetTest, ConversionKeepsTheWholeMassAndOwnsTheSet)
{
    const AllocParams params = Params();
    const uint32_t before = Blocks();
    CollCylinder data = {{2, 0, 0, 1}, 1.0f, 5.0f};
    int owner = 0;
    CollShape* cylinder = collShapeSetup(nullptr, kCollKindCylinder, &data, 6.0f, &owner, 0, &params);
    ASSERT_NE(cylinder, nullptr);

    CollShape* set = collShapeToSphereSet(cylinder, 0, 0, &params);
    ASSERT_NE(set, nullptr);
    ASSERT_NE(set, cylinder) << "a new shape when not in place";
    EXPECT_EQ(set->kind, kCollKindSphereSet);
    EXPECT_EQ(set->mass, 6.0f) << "the spheres carry the whole mass";
    EXPECT_FLOAT_EQ(set->inverseMass, 1.0f / 6.0f);
    EXPECT_EQ(set->flags & 0x20000001u, 0x20000001u);
    EXPECT_EQ(set->owner, &owner);
    const auto* spheres = static_cast<const CollSphereSet*>(set->data);
    ASSERT_EQ(spheres->count, 3);
    // Set-up re-expressed the spheres about their centre of mass, (2, 2.5, 0).
    EXPECT_TRUE(Near3(set->centreOfMass, {2, 2.5f, 0, 1}, kSphereSetTolerance));
    EXPECT_TRUE(Near3(spheres->spheres[0].centre, {0, -1.5f, 0, 1}, kSphereSetTolerance));
    EXPECT_EQ(cylinder->kind, kCollKindCylinder) << "the first shape is left as it was";
    EXPECT_EQ(cylinder->mass, 6.0f);

    collShapeRelease(set);
    collShapeRelease(cylinder);
    EXPECT_EQ(Blocks(), before) << "the set's block went with its shape";
}

TEST_F(SphereSetTest, InPlaceTheRecordIsRewrittenAndStaysFreeable)
{
    const AllocParams params = Params();
    const uint32_t before = Blocks();
    CollCapsule data = {{0, 0, 0, 1}, 0.5f, 0.0f};
    CollShape* capsule = collShapeSetup(nullptr, kCollKindCapsule, &data, 3.0f, nullptr, 0, &params);
    ASSERT_NE(capsule, nullptr);
    EXPECT_EQ(collShapeToSphereSet(capsule, 0, 1, &params), capsule);
    EXPECT_EQ(capsule->kind, kCollKindSphereSet);
    EXPECT_EQ(capsule->mass, 3.0f);
    EXPECT_EQ(static_cast<const CollSphereSet*>(capsule->data)->count, 2);
    EXPECT_EQ(capsule->flags & kCollShapeCallerStorage, 0u) << "the record was set-up's, not the caller's";
    collShapeRelease(capsule);
    EXPECT_EQ(Blocks(), before);

    // A record in the caller's storage stays the caller's.
    CollShape storage{};
    CollCapsule more = {{0, 0, 0, 1}, 0.5f, 1.0f};
    ASSERT_EQ(collShapeSetup(&storage, kCollKindCapsule, &more, 1.0f, nullptr, 0, &params), &storage);
    EXPECT_EQ(collShapeToSphereSet(&storage, 0, 1, &params), &storage);
    EXPECT_NE(storage.flags & kCollShapeCallerStorage, 0u);
    collShapeRelease(&storage);
    EXPECT_NE(storage.flags & kCollShapeReleased, 0u);
    EXPECT_EQ(Blocks(), before);
}

TEST_F(SphereSetTest, UnsuitableShapesAreReturnedUnchangedAndOtherKindsGiveNone)
{
    const AllocParams params = Params();
    CollCylinder squat = {{0, 0, 0, 1}, 1.0f, 1.5f};
    CollShape* cylinder = collShapeSetup(nullptr, kCollKindCylinder, &squat, 2.0f, nullptr, 0, &params);
    ASSERT_NE(cylinder, nullptr);
    const uint32_t before = Blocks();
    for (int inPlace : {0, 1}) {
        EXPECT_EQ(collShapeToSphereSet(cylinder, 0, inPlace, &params), cylinder);
        EXPECT_EQ(cylinder->kind, kCollKindCylinder);
        EXPECT_EQ(cylinder->mass, 2.0f);
    }
    EXPECT_EQ(Blocks(), before);
    collShapeRelease(cylinder);

    CollSphere ball = {{0, 0, 0, 1}, 1.0f};
    CollShape sphere = HandShapeAt(kCollKindSphere, &ball);
    EXPECT_EQ(collShapeToSphereSet(&sphere, 0, 1, &params), nullptr);
    EXPECT_EQ(sphere.kind, kCollKindSphere);
    EXPECT_EQ(collShapeToSphereSet(nullptr, 0, 0, &params), nullptr);
}

TEST_F(SphereSetTest, RandomAndDegenerateShapesGiveFiniteSetsOrNone)
{
    struct Kind {
        int32_t kind;
        CollSphereSet* (*build)(const CollShape*, int32_t, const AllocParams*);
    };
    const Kind kinds[] = {
        {kCollKindCylinder, &collSphereSetFromCylinder}, {kCollKindCylinderFrame, &collSphereSetFromCylinder},
        {kCollKindCapsule, &collSphereSetFromCapsule},   {kCollKindCapsuleFrame, &collSphereSetFromCapsule},
        {kCollKindCone, &collSphereSetFromCone},         {kCollKindConeFrame, &collSphereSetFromCone},
        {kCollKindAABox, &collSphereSetFromBox},         {kCollKindOrientedBox, &collSphereSetFromBox},
    };
    const AllocParams params = Params();
    const uint32_t before = Blocks();
    test_support::MessageCapture quiet;  // sets too large for the test's heap are refused aloud
    int made = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        test_support::RecordMaker maker(seed);
        for (const Kind& k : kinds) {
            test_support::ShapeRecord record = maker.Make(k.kind);
            const CollShape shape = HandShapeAt(k.kind, record.bytes, maker.Point());
            const int32_t count = maker.Below(2) == 0 ? 0 : maker.Below(30);
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " kind " << k.kind << " count " << count);
            CollSphereSet* set = k.build(&shape, count, &params);
            if (!set)
                continue;
            ++made;
            EXPECT_GE(set->count, 0);
            if (count > 0 && k.kind != kCollKindAABox && k.kind != kCollKindOrientedBox) {
                EXPECT_LE(set->count, count) << "a given count is the most";
            }
            if (k.kind == kCollKindCone || k.kind == kCollKindConeFrame) {
                EXPECT_LE(set->count, 16);
            }
            for (int32_t i = 0; i < set->count; ++i) {
                ASSERT_TRUE(FiniteXYZ(set->spheres[i].centre)) << "sphere " << i;
                ASSERT_TRUE(std::isfinite(set->spheres[i].radius) && set->spheres[i].radius > 0.0f) << "sphere " << i;
            }
            bkFree(set, 1);
        }
    }
    EXPECT_GT(made, 40) << "the seeds reach the builders";
    EXPECT_EQ(Blocks(), before);
}

TEST_F(SphereSetTest, AThreadThinCylinderAsksForMoreSpheresThanABlockHoldsAndStaysAsItWas)
{
    // 1e30 / 2e-30 spheres do not fit an integer, let alone a block.
    CollCylinder thread = {{0, 0, 0, 1}, 1e-30f, 1e30f};
    const CollShape shape = HandShapeAt(kCollKindCylinder, &thread);
    const AllocParams params = Params();
    const uint32_t before = Blocks();
    test_support::MessageCapture messages;
    EXPECT_EQ(collSphereSetFromCylinder(&shape, 0, &params), nullptr);
    EXPECT_TRUE(messages.Has("collSphereSetFromCylinder:"));
    EXPECT_EQ(Blocks(), before);
}

// Words of each record that scaling multiplies (others stay as they were).
struct ScaleCase {
    const char* name;
    int32_t kind;
    std::vector<int> scaled;
};

TEST(CollShapeScaleData, TheLengthsOfEachKindAreMultipliedAndNothingElse)
{
    const ScaleCase cases[] = {
        {"point", kCollKindPoint, {0, 1, 2}},
        {"segment", kCollKindSegment, {0, 1, 2, 4, 5, 6}},
        {"triangle", kCollKindTriangle, {0, 1, 2, 4, 5, 6, 8, 9, 10}},
        {"cylinder", kCollKindCylinder, {0, 1, 2, 4, 5}},
        {"capsule", kCollKindCapsule, {0, 1, 2, 4, 5}},
        {"cone", kCollKindCone, {0, 1, 2, 4, 5}},
        {"framed cylinder", kCollKindCylinderFrame, {0, 1, 2, 8, 9}},
        {"framed capsule", kCollKindCapsuleFrame, {0, 1, 2, 8, 9}},
        {"framed cone", kCollKindConeFrame, {0, 1, 2, 8, 9}},
        {"axis-aligned box", kCollKindAABox, {0, 1, 2, 4, 5, 6}},
        {"oriented box", kCollKindOrientedBox, {0, 1, 2, 8, 9, 10}},
        {"sphere", kCollKindSphere, {0, 1, 2, 4}},
        {"plane", kCollKindPlane, {}},
        {"triangle list", kCollKindTriList, {}},
        {"other triangle list", kCollKindTriListAlt, {}},
        {"user shape", kCollKindUser, {}},
        {"none", kCollKindNone, {}},
    };
    for (const ScaleCase& c : cases) {
        for (float factor : {2.0f, 1.0f, -0.5f}) {
            SCOPED_TRACE(::testing::Message() << c.name << " by " << factor);
            alignas(16) float words[16];
            for (int i = 0; i < 16; ++i)
                words[i] = float(i + 1) * 0.25f;
            alignas(16) float before[16];
            std::memcpy(before, words, sizeof(words));
            collShapeScaleData(words, c.kind, factor);
            for (int i = 0; i < 16; ++i) {
                bool scaled = false;
                for (int w : c.scaled)
                    scaled = scaled || w == i;
                const float expected = scaled && factor != 1.0f ? before[i] * factor : before[i];
                EXPECT_EQ(words[i], expected) << "word " << i;
            }
        }
    }
}

TEST(CollShapeScaleData, EverySphereOfASetIsScaled)
{
    CollSphere spheres[2] = {{{1, 2, 3, 1}, 0.5f}, {{-1, 0, 4, 1}, 0.25f}};
    CollSphereSet set{};
    set.count = 2;
    set.spheres = spheres;
    collShapeScaleData(&set, kCollKindSphereSet, 3.0f);
    EXPECT_EQ(set.count, 2);
    EXPECT_TRUE(Near3(spheres[0].centre, {3, 6, 9, 1}, 0.0f));
    EXPECT_EQ(spheres[0].centre.w, 1.0f);
    EXPECT_EQ(spheres[0].radius, 1.5f);
    EXPECT_TRUE(Near3(spheres[1].centre, {-3, 0, 12, 1}, 0.0f));
    EXPECT_EQ(spheres[1].radius, 0.75f);
}

} // namespace
