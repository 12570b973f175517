#include "engine/collision/pair_table.h"
#include "engine/collision/triangle_tests.h"


#include "support/collision_pairs.h"
#include "support/mesh_queries.h"
#include "support/two_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using test_support::ScopedPairTable;

// Random records of every kind, built so that pointers inside them are real: triangle lists
// and sphere sets point into arrays of their own, a mesh is the one given (when one is);
// other kinds are 64 bytes of floats.
class RandomRecords {
public:
    explicit RandomRecords(uint32_t seed, const CollMesh* mesh = nullptr) : random_(seed), mesh_(mesh) {}

    float Float()
    {
        switch (random_() % 16) {
        case 0:
            return 0.0f;
        case 1:
            return std::numeric_limits<float>::infinity();
        case 2:
            return std::numeric_limits<float>::quiet_NaN();
        default:
            return std::uniform_real_distribution<float>(-10.0f, 10.0f)(random_);
        }
    }
    Vector3 Vector() { return {Float(), Float(), Float(), 1.0f}; }
    uint32_t Bits() { return uint32_t(random_()); }
    int Below(int n) { return int(random_() % uint32_t(n)); }

    const void* Make(int32_t kind)
    {
        if (collIsTriList(kind)) {
            const int count = Below(7);
            for (CollTriangle& t : triangles_)
                t = {{Vector(), Vector(), Vector()}, Vector()};
            for (AABox& b : boxes_)
                b = {Vector(), Vector()};
            list_ = {count, Below(3) == 0 ? 0.0f : Float(), Bits(), Vector(), triangles_,
                     Below(2) == 0 ? nullptr : boxes_};
            return &list_;
        }
        if (kind == kCollKindMesh && mesh_)
            return mesh_;
        if (kind == kCollKindSphereSet) {
            for (CollSphere& s : spheres_)
                s = {Vector(), Float()};
            set_ = {Below(5), spheres_};
            return &set_;
        }
        for (float& f : floats_)
            f = Float();
        return floats_;
    }

private:
    std::mt19937 random_;
    const CollMesh* mesh_;
    CollTriangle triangles_[6];
    AABox boxes_[6];
    CollTriList list_;
    CollSphere spheres_[4];
    CollSphereSet set_;
    alignas(16) float floats_[16];
};

// The pair test of every kind cell in the fuzz's own table: writes up to its room, and now
// and then reports a count outside it, as a faulty test might.
int32_t WildPairTest(const void* a, const void* b, const Vector3*, uint32_t flags, CollContact* contacts,
                     int32_t maximum, CollMeshNodeCache*)
{
    uint32_t wordA = 0, wordB = 0;
    if (a)
        std::memcpy(&wordA, a, sizeof wordA);
    if (b)
        std::memcpy(&wordB, b, sizeof wordB);
    const uint32_t mix = (wordA * 31u + wordB + flags) % 1000003u;
    const int32_t written = maximum > 0 ? int32_t(mix % uint32_t(maximum + 1)) : 0;
    for (int32_t i = 0; i < written; ++i) {
        contacts[i].fraction = float(int32_t(mix % 7u) - 2);
        contacts[i].normal = {0.0f, 1.0f, 0.0f, 1.0f};
    }
    switch (mix % 9u) {
    case 0:
        return -1;
    case 1:
        return maximum + 2;
    default:
        return written;
    }
}

CollKindTests WildKindTests()
{
    CollKindTests kinds{};
    for (auto& row : kinds.pair)
        for (CollPairTest& cell : row)
            cell = WildPairTest;
    kinds.sweptBounds[kCollKindSphere] = [](const void* data, AABox* box, const Vector3* displacement) {
        const auto* s = static_cast<const CollSphere*>(data);
        *box = {{s->centre.x - s->radius, s->centre.y - s->radius, s->centre.z - s->radius, 1.0f},
                {s->centre.x + s->radius, s->centre.y + s->radius, s->centre.z + s->radius, 1.0f}};
        collBoxSweep(box, displacement);
    };
    return kinds;
}

constexpr int kRoom = 4;
constexpr unsigned char kPattern = 0xA5;

// Every pair of kinds from -1 to 31, with random records, maxima 0 to 4 and flags, between
// guard records: nothing outside the array is written and every count lies in 0..maximum.
// Returns how many pairs found contacts.
int FuzzEveryPair(uint32_t seed)
{
    int touching = 0;
    // A small floor read by the mesh reader: mesh cells get a real mesh as either shape.
    const test_support::LoadedMesh mesh(test_support::MakeArena(2, 4.0f, seed));
    RandomRecords records(seed, mesh.get());
    for (int32_t kindA = -1; kindA < 32; ++kindA)
        for (int32_t kindB = -1; kindB < 32; ++kindB) {
            const void* dataA = records.Make(kindA);
            RandomRecords other(seed * 977u + uint32_t(kindA * 40 + kindB), mesh.get());
            const void* dataB = other.Make(kindB);
            const int32_t maximum = records.Below(kRoom + 1);
            const Vector3 displacement = records.Vector();
            const Vector3* d = records.Below(2) ? &displacement : nullptr;
            const uint32_t flags = records.Bits();
            CollContact buffer[kRoom + 2];
            std::memset(buffer, kPattern, sizeof buffer);

            const int32_t count = CollidePair(kindA, dataA, kindB, dataB, d, flags, buffer + 1, maximum, nullptr);

            EXPECT_GE(count, 0) << kindA << ", " << kindB;
            EXPECT_LE(count, maximum) << kindA << ", " << kindB;
            touching += count > 0;
            const auto* bytes = reinterpret_cast<const unsigned char*>(buffer);
            for (size_t i = 0; i < sizeof buffer; ++i) {
                const size_t record = i / sizeof(CollContact);
                if (record >= 1 && record <= size_t(maximum))
                    continue;
                if (bytes[i] != kPattern) {
                    ADD_FAILURE() << kindA << ", " << kindB << " wrote byte " << i << " with maximum " << maximum;
                    return touching;
                }
            }
        }
    return touching;
}

TEST(CollidePairFuzz, ProgramTableStaysInsideTheArray)
{
    for (uint32_t seed : {1u, 2u, 3u})
        EXPECT_GT(FuzzEveryPair(seed), 20);
}

TEST(CollidePairFuzz, DispatchersStayInsideTheArrayWhateverTheirPartsReport)
{
    ScopedPairTable table(WildKindTests());
    for (uint32_t seed : {4u, 5u, 6u, 7u})
        EXPECT_GT(FuzzEveryPair(seed), 100);
}

// The same questions asked on two threads at once, each with its own contact arrays, give
// the answers of one thread alone.
struct PairQuestion {
    int32_t kindA, kindB;
    const void* dataA;
    const void* dataB;
    bool swept;
    int32_t maximum;
};

struct Answers {
    std::vector<int32_t> counts;
    std::vector<CollContact> contacts;
};

constexpr Vector3 kStep = {0.5f, -1.0f, 0.25f, 0.0f};
constexpr uint32_t kAllFields = kCollPairFraction | kCollPairPoint | kCollPairNormal | kCollPairDepth;

void Ask(const std::vector<PairQuestion>& questions, Answers* answers)
{
    answers->counts.clear();
    // Cleared byte by byte, padding included, so that whole records can be compared.
    answers->contacts.resize(questions.size() * 8);
    std::memset(static_cast<void*>(answers->contacts.data()), 0, answers->contacts.size() * sizeof(CollContact));
    for (size_t q = 0; q < questions.size(); ++q) {
        const PairQuestion& p = questions[q];
        answers->counts.push_back(CollidePair(p.kindA, p.dataA, p.kindB, p.dataB, p.swept ? &kStep : nullptr,
                                              kAllFields, &answers->contacts[q * 8], p.maximum, nullptr));
    }
}

bool SameAnswers(const Answers& a, const Answers& b)
{
    return a.counts == b.counts &&
           std::memcmp(a.contacts.data(), b.contacts.data(), a.contacts.size() * sizeof(CollContact)) == 0;
}

// A pure pair test: its contacts follow from the two records alone.
int32_t RecordPairTest(const void* a, const void* b, const Vector3* d, uint32_t, CollContact* contacts,
                       int32_t maximum, CollMeshNodeCache*)
{
    float ax, bx;
    std::memcpy(&ax, a, sizeof ax);
    std::memcpy(&bx, b, sizeof bx);
    const int32_t n = std::min<int32_t>(maximum, 1 + int32_t(std::fabs(ax + bx)) % 3);
    for (int32_t i = 0; i < n; ++i) {
        CollContact& c = contacts[i];
        c.fraction = ax * 0.3f + float(i) * 0.5f - (d ? 0.2f : 1.0f);
        c.point = {ax, bx, float(i), 1.0f};
        c.normal = {0.0f, 0.0f, 1.0f, 1.0f};
        c.depth = bx - ax;
        c.featureA = uint16_t(i);
        c.meshA = static_cast<const CollMesh*>(a);
        c.meshB = static_cast<const CollMesh*>(b);
    }
    return n;
}

// Asks the questions `rounds` times on this thread and on a second one at once: every round on
// both gives the expected answers.
void ExpectTheSameAnswersOnTwoThreads(const std::vector<PairQuestion>& questions, const Answers& expected, int rounds)
{
    const test_support::TwoThreadRun run = test_support::RunOnTwoThreads(
        [&] {
            Answers answers;
            Ask(questions, &answers);
            return SameAnswers(answers, expected);
        },
        rounds, "Collision Pair Thread");
    ASSERT_TRUE(run.started && run.finished);
    EXPECT_EQ(run.mainMismatches, 0);
    EXPECT_EQ(run.secondMismatches, 0);
}

TEST(CollidePairThreads, SecondThreadGetsTheSingleThreadedAnswers)
{
    CollKindTests kinds{};
    for (auto& row : kinds.pair)
        for (CollPairTest& cell : row)
            cell = RecordPairTest;
    ScopedPairTable table(kinds);

    CollTriangle triangles[5];
    for (int i = 0; i < 5; ++i)
        triangles[i] = {{{float(i), 0, 0, 1}, {float(i) + 1, 0, 0, 1}, {float(i), 1, 0, 1}}, {0, 0, 1, 0}};
    CollTriList list = {5, 0.0f, 0x10000000, {0, 0, 0, 1}, triangles, nullptr};
    CollSphere spheres[3] = {{{1, 0, 0, 1}, 1}, {{2.5f, 0, 0, 1}, 0.5f}, {{7, 0, 0, 1}, 2}};
    CollSphereSet set = {3, spheres};
    CollAABox box = {{-1, -1, -1, 1}, {1, 1, 1, 1}};
    CollSegment segment = {{3, 0, 0, 1}, {4, 0, 0, 1}};
    std::vector<PairQuestion> questions;
    const struct {
        int32_t kind;
        const void* data;
    } shapes[] = {{kCollKindSphere, &spheres[2]}, {kCollKindAABox, &box},       {kCollKindSegment, &segment},
                  {kCollKindTriList, &list},      {kCollKindSphereSet, &set},   {kCollKindUnbounded, nullptr},
                  {kCollKindMesh, &box},          {kCollKindPlane, &spheres[0]}};
    for (const auto& a : shapes)
        for (const auto& b : shapes)
            for (int32_t maximum : {1, 3, 8})
                questions.push_back({a.kind, b.kind, a.data, b.data, maximum != 3, maximum});

    Answers expected;
    Ask(questions, &expected);
    ASSERT_GT(std::count_if(expected.counts.begin(), expected.counts.end(), [](int32_t n) { return n > 1; }), 10);

    ExpectTheSameAnswersOnTwoThreads(questions, expected, 200);
}

// The program's box and capsule rows asked on two threads at once give the answers of one.
TEST(CollidePairThreads, BoxAndCapsuleRowsGiveTheSingleThreadedAnswersOnTwoThreads)
{
    const float s = 0.70710678f;
    const CollAABox box = {{-1, -1, -1, 1}, {1, 1, 1, 1}};
    const OrientedBox turned = {{0.5f, 1.2f, 0, 1}, {0, 0, 0.38268343f, 0.92387953f}, {0.5f, 0.5f, 0.5f, 0}};
    const CollCapsule capsule = {{0.8f, -0.5f, 0.3f, 1}, 0.5f, 1.5f};
    const CollCapsuleFrame lying = {{-0.5f, 0.9f, 0, 1}, {0, 0, s, s}, 0.4f, 2};
    CollPlane floor{};
    floor.normal[1] = 1;
    floor.d = -0.7f;
    CollTriangle triangle = {{{-2, 0.2f, -2, 1}, {-2, 0.5f, 3, 1}, {3, 0.1f, -2, 1}}, {0, 0, 0, 0}};
    collTriangleComputeNormal(&triangle);
    const struct {
        int32_t kind;
        const void* data;
    } shapes[] = {{kCollKindAABox, &box},         {kCollKindOrientedBox, &turned}, {kCollKindCapsule, &capsule},
                  {kCollKindCapsuleFrame, &lying}, {kCollKindPlane, &floor},        {kCollKindTriangle, &triangle}};
    std::vector<PairQuestion> questions;
    for (const auto& a : shapes) {
        if (a.kind == kCollKindPlane || a.kind == kCollKindTriangle)
            continue;
        for (const auto& b : shapes)
            for (int32_t maximum : {1, 4})
                questions.push_back({a.kind, b.kind, a.data, b.data, maximum == 4, maximum});
    }
    Answers expected;
    Ask(questions, &expected);
    // The placements overlap: most questions have an answer to compare.
    ASSERT_GT(std::count_if(expected.counts.begin(), expected.counts.end(), [](int32_t n) { return n > 0; }), 25);

    ExpectTheSameAnswersOnTwoThreads(questions, expected, 300);
}

// The program's cylinder and cone rows against triangles asked on two threads at once give the
// answers of one.
TEST(CollidePairThreads, CylinderAndConeRowsGiveTheSingleThreadedAnswersOnTwoThreads)
{
    const float s = 0.70710678f;
    const CollCylinder upright = {{0.8f, -0.5f, 0.3f, 1}, 0.5f, 1.5f};
    const CollCylinderFrame lying = {{-0.5f, 0.4f, 0, 1}, {0, 0, s, s}, 0.4f, 2};
    const CollCylinderFrame tilted = {{0.2f, 0.1f, -0.4f, 1}, {0.3f, 0, 0, 0.95393920f}, 0.7f, 1};
    CollTriangle sloped = {{{-2, 0.2f, -2, 1}, {-2, 0.5f, 3, 1}, {3, 0.1f, -2, 1}}, {0, 0, 0, 0}};
    collTriangleComputeNormal(&sloped);
    CollTriangle wall = {{{0.5f, -1, -2, 1}, {0.5f, 2, 0, 1}, {0.5f, -1, 2, 1}}, {0, 0, 0, 0}};
    collTriangleComputeNormal(&wall);
    const struct {
        int32_t kind;
        const void* data;
    } shapes[] = {{kCollKindCylinder, &upright},     {kCollKindCone, &upright},    {kCollKindCylinderFrame, &lying},
                  {kCollKindConeFrame, &lying},      {kCollKindCylinderFrame, &tilted},
                  {kCollKindConeFrame, &tilted}};
    std::vector<PairQuestion> questions;
    for (const auto& a : shapes)
        for (const CollTriangle* t : {&sloped, &wall})
            for (int32_t maximum : {1, 4})
                questions.push_back({a.kind, kCollKindTriangle, a.data, t, maximum == 4, maximum});
    Answers expected;
    Ask(questions, &expected);
    ASSERT_GT(std::count_if(expected.counts.begin(), expected.counts.end(), [](int32_t n) { return n > 0; }), 10);

    ExpectTheSameAnswersOnTwoThreads(questions, expected, 300);
}

// The cylinder and cone rows against points, segments, planes, meshes, boxes, spheres,
// cylinders, cones and capsules asked on two threads at once give the answers of one.
TEST(CollidePairThreads, CylinderAndConeSolidCellsGiveTheSingleThreadedAnswersOnTwoThreads)
{
    const float s = 0.70710678f;
    const CollCylinder upright = {{0.8f, -0.5f, 0.3f, 1}, 0.5f, 1.5f};
    const CollCylinderFrame lying = {{-0.5f, 0.4f, 0, 1}, {0, 0, s, s}, 0.4f, 2};
    const CollCylinderFrame tilted = {{0.2f, 0.1f, -0.4f, 1}, {0.3f, 0, 0, 0.95393920f}, 0.7f, 1};
    const CollPoint point = {{0.6f, 0.2f, 0.1f, 1}};
    const CollSegment segment = {{-2, 0.3f, 0.2f, 1}, {2, 0.5f, 0.1f, 1}};
    const CollPlane plane = {{0, 0.8f, 0.6f}, 0.1f};
    const AABox box = {{-0.5f, -1, -0.5f, 1}, {0.6f, 0.2f, 0.7f, 1}};
    const OrientedBox turnedBox = {{0.3f, 0, 0.2f, 1}, {0.2f, 0.3f, 0, 0.93273791f}, {0.6f, 0.4f, 0.5f, 0}};
    const CollSphere sphere = {{0.4f, 0.6f, 0, 1}, 0.6f};
    const CollCapsule capsule = {{0.1f, -1, 0.4f, 1}, 0.3f, 1.8f};
    const CollCapsuleFrame capsuleFrame = {{0.4f, 0.5f, -0.6f, 1}, {0, 0, s, s}, 0.3f, 1.5f};
    const test_support::LoadedMesh floor(
        test_support::MakeTriangleMesh({{-3, 0, -3, 1}, {-3, 0, 3, 1}, {3, 0.2f, 3, 1}, {3, 0.2f, -3, 1}},
                                       {{0, 1, 2}, {0, 2, 3}}));
    ASSERT_NE(floor.get(), nullptr);
    const struct {
        int32_t kind;
        const void* data;
    } shapes[] = {{kCollKindCylinder, &upright}, {kCollKindCone, &upright},      {kCollKindCylinderFrame, &lying},
                  {kCollKindConeFrame, &lying},  {kCollKindCylinderFrame, &tilted}, {kCollKindConeFrame, &tilted}};
    const struct {
        int32_t kind;
        const void* data;
    } partners[] = {{kCollKindPoint, &point},
                    {kCollKindSegment, &segment},
                    {kCollKindPlane, &plane},
                    {kCollKindMesh, floor.get()},
                    {kCollKindAABox, &box},
                    {kCollKindOrientedBox, &turnedBox},
                    {kCollKindSphere, &sphere},
                    {kCollKindCapsule, &capsule},
                    {kCollKindCapsuleFrame, &capsuleFrame},
                    {kCollKindCylinder, &upright},
                    {kCollKindCone, &upright},
                    {kCollKindCylinderFrame, &tilted},
                    {kCollKindConeFrame, &tilted}};
    std::vector<PairQuestion> questions;
    for (const auto& a : shapes)
        for (const auto& b : partners)
            for (int32_t maximum : {1, 4})
                questions.push_back({a.kind, b.kind, a.data, b.data, maximum == 4, maximum});
    Answers expected;
    Ask(questions, &expected);
    ASSERT_GT(std::count_if(expected.counts.begin(), expected.counts.end(), [](int32_t n) { return n > 0; }), 40);

    ExpectTheSameAnswersOnTwoThreads(questions, expected, 100);
}

} // namespace
