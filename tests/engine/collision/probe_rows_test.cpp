// Rows 0 and 1 of the shape-pair table as a whole: swept answers agree with the static tests
// sampled along the path, degenerate and random records give finite contacts within the
// room, and two threads asking at once get the single-threaded answers.

#include "engine/collision/pair_table.h"
#include "engine/collision/point_segment_tests.h"

#include "maths/quaternion.h"

#include "support/collision_records.h"
#include "support/contact_probe.h"
#include "support/two_threads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using test_support::ContactProbe;
using test_support::kAllContactFields;
using test_support::RecordMaker;
using test_support::ShapeRecord;

constexpr int32_t kColumns[] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 15, 16};

bool FiniteContact(const CollContact& c)
{
    return std::isfinite(c.fraction) && std::isfinite(c.depth) && test_support::Finite(c.point) &&
           test_support::Finite(c.normal);
}

// Every cell of rows 0 and 1 with random and degenerate records, displacements, flags and
// maxima 0 to 4: nothing outside the room is written, counts stay within it, nothing is NaN.
TEST(ProbeRowsFuzz, EveryCellStaysInsideTheRoomAndFinite)
{
    const uint32_t optionBits[] = {0, kCollSheetPlane, kCollInvertedShape, kCollPairRawNormal, kCollCrossingMode,
                                   kCollKnownCoplanar, kCollWallOnly};
    int touching = 0;
    for (uint32_t seed : {11u, 12u, 13u}) {
        RecordMaker make(seed);
        for (int round = 0; round < 60; ++round)
            for (int32_t row : {0, 1})
                for (int32_t column : kColumns) {
                    const ShapeRecord a = make.Make(row);
                    const ShapeRecord b = make.Make(column);
                    const int32_t maximum = make.Below(5);
                    Vector3 d = {make.Value(), make.Value(), make.Value(), 0};
                    if (make.Below(4) == 0)
                        d = {0, 0, 0, 0};
                    const bool swept = make.Below(3) != 0;
                    uint32_t flags = kAllContactFields & uint32_t(make.Below(32));
                    flags |= optionBits[make.Below(7)] | optionBits[make.Below(7)];
                    ContactProbe probe;
                    const int32_t count = CollidePair(row, a.data(), column, b.data(), swept ? &d : nullptr, flags,
                                                      probe.array(), maximum, nullptr);
                    ASSERT_GE(count, 0);
                    ASSERT_LE(count, maximum);
                    ASSERT_TRUE(probe.UntouchedFrom(maximum)) << row << " " << column << " seed " << seed;
                    // Direct calls too: the tests guard their own room.
                    ContactProbe direct;
                    const int32_t directCount = direct.Run(collPairTable().pair[row][column], a.data(), b.data(),
                                                           swept ? &d : nullptr, flags | kAllContactFields, maximum);
                    ASSERT_GE(directCount, 0);
                    ASSERT_LE(directCount, maximum);
                    ASSERT_TRUE(direct.UntouchedFrom(maximum)) << row << " " << column << " seed " << seed;
                    for (int32_t i = 0; i < directCount; ++i)
                        EXPECT_TRUE(FiniteContact(direct[i]))
                            << row << " " << column << " seed " << seed << " round " << round;
                    touching += directCount > 0;
                }
    }
    EXPECT_GT(touching, 200);
}

// For random swept cases, the static test sampled finely along the path first reports a
// contact within one sample of the reported fraction, and never when none is reported. (The
// static tests against points and segments are tolerance bands, not solids: not sampled.)
struct SweepCell {
    int32_t row, column;
};

bool TouchesAt(const SweepCell& cell, const ShapeRecord& a, const ShapeRecord& b, const Vector3& d, float t)
{
    ShapeRecord moved = a;
    Vector3* ends = reinterpret_cast<Vector3*>(moved.bytes);
    const int endCount = cell.row == kCollKindSegment ? 2 : 1;
    for (int e = 0; e < endCount; ++e) {
        ends[e].x += t * d.x;
        ends[e].y += t * d.y;
        ends[e].z += t * d.z;
    }
    CollContact contacts[4];
    return CollidePair(cell.row, moved.data(), cell.column, b.data(), nullptr, 0, contacts, 4, nullptr) > 0;
}

TEST(ProbeRowsSweep, SweptContactsMatchTheStaticTestAlongThePath)
{
    const SweepCell cells[] = {{0, 3}, {0, 8}, {0, 9}, {0, 10}, {0, 6}, {0, 7}, {0, 11},
                               {0, 12}, {1, 3}, {1, 10}, {1, 2}};
    constexpr int kSamples = 2000;
    std::mt19937 random(77);
    auto value = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    auto point = [&](float reach) { return Vector3{value(-reach, reach), value(-reach, reach), value(-reach, reach), 1}; };
    int hits = 0, misses = 0;
    for (const SweepCell& cell : cells) {
        for (int round = 0; round < 60; ++round) {
            const ShapeRecord b = test_support::SolidNearOrigin(cell.column, random);
            const Vector3 start = point(4);
            ShapeRecord a;
            if (cell.row == 0) {
                a = ShapeRecord::Of(CollPoint{start});
            } else {
                const Vector3 end = {start.x + value(-1, 1), start.y + value(-1, 1), start.z + value(-1, 1), 1};
                a = ShapeRecord::Of(CollSegment{start, end});
            }
            // Aimed near B, reaching short of it, to it or past it.
            const Vector3 target = point(2);
            const float reach = value(0.3f, 2.0f);
            const Vector3 d = {(target.x - start.x) * reach, (target.y - start.y) * reach,
                               (target.z - start.z) * reach, 0};
            if (TouchesAt(cell, a, b, d, 0.0f))
                continue;  // the sweep is about shapes apart at the start
            CollContact contacts[4];
            const int32_t count = CollidePair(cell.row, a.data(), cell.column, b.data(), &d,
                                              kCollPairFraction | kCollPairPoint | kCollPairNormal, contacts, 4,
                                              nullptr);
            int first = -1;
            for (int k = 1; k <= kSamples && first < 0; ++k)
                if (TouchesAt(cell, a, b, d, float(k) / kSamples))
                    first = k;
            if (count == 0) {
                EXPECT_EQ(first, -1) << cell.row << " " << cell.column << " round " << round;
                ++misses;
                continue;
            }
            ++hits;
            const float reported = contacts[0].fraction;
            ASSERT_GE(first, 0) << cell.row << " " << cell.column << " round " << round << " fraction " << reported;
            EXPECT_NEAR(float(first) / kSamples, reported, 1.5f / kSamples)
                << cell.row << " " << cell.column << " round " << round;
        }
    }
    EXPECT_GT(hits, 120);
    EXPECT_GT(misses, 100);
}

// The same questions on two threads at once give the answers of one thread alone.
struct Question {
    int32_t row, column;
    ShapeRecord a, b;
    bool swept;
    Vector3 d;
    uint32_t flags;
};

void AskAll(const std::vector<Question>& questions, std::vector<CollContact>* answers, std::vector<int32_t>* counts)
{
    answers->assign(questions.size() * 4, CollContact{});
    std::memset(static_cast<void*>(answers->data()), 0, answers->size() * sizeof(CollContact));
    counts->clear();
    for (size_t q = 0; q < questions.size(); ++q) {
        const Question& x = questions[q];
        counts->push_back(CollidePair(x.row, x.a.data(), x.column, x.b.data(), x.swept ? &x.d : nullptr, x.flags,
                                      &(*answers)[q * 4], 4, nullptr));
    }
}

TEST(ProbeRowsThreads, TwoThreadsGetTheSingleThreadedAnswers)
{
    RecordMaker make(99);
    std::vector<Question> questions;
    for (int round = 0; round < 24; ++round)
        for (int32_t row : {0, 1})
            for (int32_t column : kColumns)
                questions.push_back({row, column, make.Make(row), make.Make(column), make.Below(3) != 0,
                                     {make.Value(), make.Value(), make.Value(), 0},
                                     kAllContactFields | (make.Below(2) ? kCollCrossingMode : 0u)});
    std::vector<CollContact> expected;
    std::vector<int32_t> expectedCounts;
    AskAll(questions, &expected, &expectedCounts);
    int answered = 0;
    for (int32_t n : expectedCounts)
        answered += n > 0;
    ASSERT_GT(answered, 30);

    const test_support::TwoThreadRun run = test_support::RunOnTwoThreads(
        [&] {
            std::vector<CollContact> answers;
            std::vector<int32_t> counts;
            AskAll(questions, &answers, &counts);
            return counts == expectedCounts &&
                   std::memcmp(answers.data(), expected.data(), answers.size() * sizeof(CollContact)) == 0;
        },
        100, "Probe Rows Thread");
    ASSERT_TRUE(run.started && run.finished);
    EXPECT_EQ(run.mainMismatches, 0);
    EXPECT_EQ(run.secondMismatches, 0);
}

} // namespace
