#include "engine/collision/polygon_clip.h"

#include "support/maths_compare.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace {

using test_support::Near3;
using test_support::Near4;

constexpr float kClipTolerance = 1e-5f;
// A fourth float the crossings must leave as the output buffer held it.
constexpr float kMark = 7.0f;

std::vector<Vector4> Square()
{
    return {{0, 0, 0, 1}, {2, 0, 0, 2}, {2, 2, 0, 3}, {0, 2, 0, 4}};
}

// An output buffer of `room` marked vertices with one guard vertex after it.
struct Output {
    explicit Output(int room) : vertices(size_t(room) + 1, Vector4{kMark, kMark, kMark, kMark}) {}
    Vector4* data() { return vertices.data(); }
    bool GuardIntact() const
    {
        const Vector4& g = vertices.back();
        return g.x == kMark && g.y == kMark && g.z == kMark && g.w == kMark;
    }
    std::vector<Vector4> vertices;
};

void ExpectPolygon(const Vector4* actual, int count, const std::vector<Vector4>& expected)
{
    ASSERT_EQ(count, int(expected.size()));
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(Near4(actual[i], expected[size_t(i)], kClipTolerance)) << "vertex " << i;
}

TEST(CollClipPolygonPlane, SplitsAtZeroStartingWithTheSecondVertex)
{
    const std::vector<Vector4> square = Square();
    Output out(8);
    // Keeps x >= 1: s = -1, 1, 1, -1.
    const int n = collClipPolygonPlane(square.data(), out.data(), 4, 8, {1, 0, 0, 1});
    ExpectPolygon(out.data(), n, {{1, 0, 0, kMark}, {2, 0, 0, 2}, {2, 2, 0, 3}, {1, 2, 0, kMark}});
    EXPECT_TRUE(out.GuardIntact());
}

TEST(CollClipPolygonPlane, EarlyAnswersUseTheTolerance)
{
    const std::vector<Vector4> square = Square();
    struct Case {
        const char* what;
        Vector4 plane;
        int expected;
    } cases[] = {
        {"all within 0.1 beyond the plane", {0, 0, 1, 0.05f}, -1},
        {"touching from the kept side", {1, 0, 0, 0}, -1},
        {"touching from the other side", {-1, 0, 0, 0}, 0},
        {"nothing more than 0.1 on the kept side", {1, 0, 0, 1.95f}, 0},
        {"wholly removed", {0, 0, 1, 1}, 0},
    };
    for (const Case& c : cases) {
        Output out(8);
        EXPECT_EQ(collClipPolygonPlane(square.data(), out.data(), 4, 8, c.plane), c.expected) << c.what;
        EXPECT_EQ(out.vertices[0].x, kMark) << c.what;
    }
}

TEST(CollClipPolygonPlane, CutsThatCannotBeHeldAreRefusedAndWriteNothing)
{
    test_support::MessageCapture messages;
    // Cutting a corner off adds a vertex: 5 do not fit a maximum of 4.
    const std::vector<Vector4> square = Square();
    Output small(4);
    EXPECT_EQ(collClipPolygonPlane(square.data(), small.data(), 4, 4, {-1, -1, 0, -3}), -1);
    EXPECT_EQ(small.vertices[0].x, kMark);
    EXPECT_TRUE(small.GuardIntact());

    std::vector<Vector4> many(33);
    for (size_t i = 0; i < many.size(); ++i) {
        const float angle = 2.0f * kPi * float(i) / 33.0f;
        many[i] = {std::cos(angle), std::sin(angle), 0, 1};
    }
    Output out(40);
    EXPECT_EQ(collClipPolygonPlane(many.data(), out.data(), 33, 40, {1, 0, 0, 0}), -1);
    EXPECT_EQ(out.vertices[0].x, kMark);
    EXPECT_EQ(messages.CountStartingWith("collClipPolygonPlane:"), 2);
}

// The single-plane clip as the algorithm states it, one vertex at a time.
int ReferenceClip(const std::vector<Vector4>& in, Vector4* out, const Vector4& plane)
{
    const int count = int(in.size());
    std::vector<float> s;
    bool below = false, above = false;
    for (const Vector4& v : in) {
        s.push_back(plane.x * v.x + plane.y * v.y + plane.z * v.z - plane.w);
        below |= s.back() < -0.1f;
        above |= s.back() > 0.1f;
    }
    if (!below)
        return -1;
    if (!above)
        return 0;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const int j = (i + 1) % count;
        const float ai = std::fabs(s[size_t(i)]), aj = std::fabs(s[size_t(j)]);
        const Vector4& vi = in[size_t(i)];
        const Vector4& vj = in[size_t(j)];
        if ((s[size_t(i)] >= 0.0f) != (s[size_t(j)] >= 0.0f)) {
            const float wi = aj / (ai + aj), wj = ai / (ai + aj);
            out[n].x = vi.x * wi + vj.x * wj;
            out[n].y = vi.y * wi + vj.y * wj;
            out[n].z = vi.z * wi + vj.z * wj;
            ++n;
        }
        if (s[size_t(j)] >= 0.0f)
            out[n++] = vj;
    }
    return n;
}

TEST(CollClipPolygonPlane, EveryVertexCountGivesTheStatedAlgorithmsFloats)
{
    std::mt19937 random(17);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int count = 1; count <= kCollClipMaxInput; ++count) {
        for (int trial = 0; trial < 20; ++trial) {
            // A convex polygon in a tilted plane, and a plane through its neighbourhood.
            std::vector<Vector4> polygon;
            const float tilt = unit(random);
            for (int i = 0; i < count; ++i) {
                const float a = 2.0f * kPi * float(i) / float(count);
                const float x = 3.0f * std::cos(a) + unit(random) * 0.01f, y = 3.0f * std::sin(a);
                polygon.push_back({x, y, tilt * x + 0.5f, float(i)});
            }
            Vector4 plane = {unit(random), unit(random), unit(random), unit(random)};
            const float length = std::sqrt(plane.x * plane.x + plane.y * plane.y + plane.z * plane.z);
            plane = {plane.x / length, plane.y / length, plane.z / length, plane.w};
            Vector4 expected[2 * kCollClipMaxInput] = {};
            Vector4 actual[2 * kCollClipMaxInput] = {};
            const int reference = ReferenceClip(polygon, expected, plane);
            ASSERT_EQ(collClipPolygonPlane(polygon.data(), actual, count, 2 * kCollClipMaxInput, plane), reference)
                << count << " vertices, trial " << trial;
            for (int i = 0; i < reference; ++i)
                ASSERT_EQ(std::memcmp(&actual[i], &expected[i], sizeof(Vector4)), 0)
                    << count << " vertices, trial " << trial << ", vertex " << i;
        }
    }
}

TEST(CollClipPolygonCell, StatusSaysWholeCutOrNothingLeft)
{
    const std::vector<Vector4> square = Square();
    const Vector4 planes[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, -5}};
    int32_t status = -1;

    Output whole(8), scratch(8);
    EXPECT_EQ(collClipPolygonCell(square.data(), whole.data(), scratch.data(), 4, 8, planes, 0, &status, 0), 4);
    EXPECT_EQ(status, kCollClipWhole);
    ExpectPolygon(whole.data(), 4, square);

    // Two cuts leave the quarter x >= 1, y >= 1; the third plane keeps it whole.
    Output cut(8), scratch2(8);
    const int n = collClipPolygonCell(square.data(), cut.data(), scratch2.data(), 4, 8, planes, 3, &status, 0);
    EXPECT_EQ(status, kCollClipCut);
    ExpectPolygon(cut.data(), n, {{2, 1, 0, kMark}, {2, 2, 0, 3}, {1, 2, 0, kMark}, {1, 1, 0, kMark}});
    EXPECT_TRUE(cut.GuardIntact());

    // A first plane that removes everything ends the clip at once.
    const Vector4 away[] = {{-1, 0, 0, 5}, {1, 0, 0, 1}};
    Output none(8), scratch3(8);
    EXPECT_EQ(collClipPolygonCell(square.data(), none.data(), scratch3.data(), 4, 8, away, 2, &status, 0), 0);
    EXPECT_EQ(status, kCollClipNothingLeft);
}

// The cell clip against its planes applied one by one with the plane clip: the same count,
// status and bits, for every vertex count, cells that keep, cut or empty the polygon, a vertex
// at NaN, and cuts
// that grow a polygon past what one plane clip takes (the later planes then refuse it).
TEST(CollClipPolygonCell, GivesTheFloatsOfItsPlanesClippedOneByOne)
{
    test_support::MessageCapture messages;
    constexpr int kRoom = 2 * kCollClipMaxInput;
    std::mt19937 random(29);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int outcomes[3] = {0, 0, 0};
    for (int count = 1; count <= kCollClipMaxInput; ++count) {
        for (int trial = 0; trial < 12; ++trial) {
            std::vector<Vector4> polygon;
            const float tilt = unit(random);
            for (int i = 0; i < count; ++i) {
                const float a = 2.0f * kPi * float(i) / float(count);
                const float x = 3.0f * std::cos(a) + unit(random) * 0.01f, y = 3.0f * std::sin(a);
                polygon.push_back({x, y, tilt * x + 0.5f, float(i)});
            }
            // Every fourth trial has a vertex with no position, which no side test counts.
            if (trial % 4 == 3)
                polygon[size_t(trial % count)].x = std::nanf("");
            std::vector<Vector4> planes;
            const int planeCount = 1 + trial % 7;
            for (int p = 0; p < planeCount; ++p) {
                Vector4 plane = {unit(random), unit(random), unit(random) * 0.2f, 0.0f};
                const float length = std::sqrt(plane.x * plane.x + plane.y * plane.y + plane.z * plane.z);
                plane = {plane.x / length, plane.y / length, plane.z / length, -2.6f + unit(random) * 0.6f};
                planes.push_back(plane);
            }
            // A crossing keeps the fourth float its buffer held: all four buffers start alike and
            // the planes write them in turn, the first into the output.
            const Vector4 marked = {kMark, kMark, kMark, kMark};
            std::vector<Vector4> a(kRoom, marked), b(kRoom, marked);
            const Vector4* current = polygon.data();
            Vector4* target = a.data();
            Vector4* spare = b.data();
            int expectedCount = count;
            int32_t expectedStatus = kCollClipWhole;
            for (const Vector4& plane : planes) {
                const int32_t r = collClipPolygonPlane(current, target, expectedCount, kRoom, plane);
                if (r == 0) {
                    expectedCount = 0;
                    expectedStatus = kCollClipNothingLeft;
                    break;
                }
                if (r > 0) {
                    current = target;
                    std::swap(target, spare);
                    expectedCount = r;
                    expectedStatus = kCollClipCut;
                }
            }
            std::vector<Vector4> out(kRoom, marked), scratch(kRoom, marked);
            int32_t status = -1;
            const int32_t n = collClipPolygonCell(polygon.data(), out.data(), scratch.data(), count, kRoom, planes.data(),
                                                  planeCount, &status, kCollClipIntersect);
            ASSERT_EQ(n, expectedCount) << count << " vertices, trial " << trial;
            ASSERT_EQ(status, expectedStatus) << count << " vertices, trial " << trial;
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(std::memcmp(&out[size_t(i)], &current[i], sizeof(Vector4)), 0)
                    << count << " vertices, trial " << trial << ", vertex " << i;
            ++outcomes[status];
        }
    }
    // The table reaches every outcome.
    EXPECT_GT(outcomes[kCollClipNothingLeft], 0);
    EXPECT_GT(outcomes[kCollClipWhole], 0);
    EXPECT_GT(outcomes[kCollClipCut], 0);

    // 32 vertices cut at a corner grow to 33; the next planes refuse so many, and the
    // polygon keeps the first cut.
    std::vector<Vector4> wide;
    for (int i = 0; i < kCollClipMaxInput; ++i) {
        const float a = 2.0f * kPi * float(i) / float(kCollClipMaxInput);
        wide.push_back({30.0f * std::cos(a), 30.0f * std::sin(a), 0.0f, 1.0f});
    }
    // Only the vertex at x = 30 lies beyond x = 29.8; its neighbours are at 29.42.
    const Vector4 corner[] = {{-1, 0, 0, -29.8f}, {0, 1, 0, 0}, {0, -1, 0, 0}};
    Vector4 out[kRoom], scratch[kRoom];
    int32_t status = -1;
    EXPECT_EQ(collClipPolygonCell(wide.data(), out, scratch, kCollClipMaxInput, kRoom, corner, 3, &status,
                                  kCollClipIntersect),
              kCollClipMaxInput + 1);
    EXPECT_EQ(status, kCollClipCut);
    EXPECT_TRUE(messages.Has("collClipPolygonPlane: 33 vertices are more than 32"));
    for (int i = 0; i < kCollClipMaxInput + 1; ++i)
        EXPECT_LE(out[i].x, 29.8f + kClipTolerance) << "vertex " << i;
}

TEST(CollClipPolygonCell, MissingBuffersAreReplacedAndTheMaximumClampedTo20)
{
    const std::vector<Vector4> square = Square();
    const Vector4 planes[] = {{1, 0, 0, 1}};
    for (int32_t maximum : {0, -4, 3, 500}) {
        int32_t status = -1;
        // Without out the caller learns the count and the status only.
        EXPECT_EQ(collClipPolygonCell(square.data(), nullptr, nullptr, 4, maximum, planes, 1, &status, 0),
                  maximum == 3 ? 0 : 4)
            << maximum;
        EXPECT_EQ(status, maximum == 3 ? kCollClipNothingLeft : kCollClipCut) << maximum;
    }
    Output out(20);
    EXPECT_EQ(collClipPolygonCell(square.data(), out.data(), nullptr, 4, 0, planes, 1, nullptr, 0), 4);
    ExpectPolygon(out.data(), 4, {{1, 0, 0, kMark}, {2, 0, 0, 2}, {2, 2, 0, 3}, {1, 2, 0, kMark}});
}

TEST(CollClipPolygonCell, PolygonLargerThanTheMaximumIsRefused)
{
    test_support::MessageCapture messages;
    const std::vector<Vector4> square = Square();
    Output out(3), scratch(3);
    int32_t status = -1;
    EXPECT_EQ(collClipPolygonCell(square.data(), out.data(), scratch.data(), 4, 3, nullptr, 0, &status, 0), 0);
    EXPECT_EQ(status, kCollClipNothingLeft);
    EXPECT_TRUE(out.GuardIntact());
    EXPECT_EQ(out.vertices[0].x, kMark);
    EXPECT_TRUE(messages.Has("collClipPolygonCell:"));
}

TEST(CollClipPolygonCell, PlaneWhoseCutCannotBeHeldIsPassedOver)
{
    test_support::MessageCapture messages;
    const std::vector<Vector4> square = Square();
    // The first plane cuts a corner (5 vertices, more than 4); the second halves the square.
    const Vector4 planes[] = {{-1, -1, 0, -3}, {1, 0, 0, 1}};
    Output out(4), scratch(4);
    int32_t status = -1;
    const int n = collClipPolygonCell(square.data(), out.data(), scratch.data(), 4, 4, planes, 2, &status, 0);
    EXPECT_EQ(status, kCollClipCut);
    ExpectPolygon(out.data(), n, {{1, 0, 0, kMark}, {2, 0, 0, 2}, {2, 2, 0, 3}, {1, 2, 0, kMark}});
    EXPECT_TRUE(out.GuardIntact());
    EXPECT_TRUE(scratch.GuardIntact());
    EXPECT_TRUE(messages.Has("collClipPolygonPlane:"));
}

TEST(CollClipPolygonSubtractCell, RemovesACellThatOnePlaneCuts)
{
    const std::vector<Vector4> square = Square();
    int32_t status = -1;
    // The cell x >= 1 (with a far plane that leaves the square inside it): the part x < 1 stays.
    const Vector4 half[] = {{0, 0, 1, -10}, {1, 0, 0, 1}};
    Output out(8), scratch(8);
    const int n = collClipPolygonSubtractCell(square.data(), out.data(), scratch.data(), 4, 8, half, 2, &status);
    EXPECT_EQ(status, kCollClipCut);
    ExpectPolygon(out.data(), n, {{1, 0, 0, kMark}, {1, 2, 0, kMark}, {0, 2, 0, 4}, {0, 0, 0, 1}});

    // Through the mode argument of the cell clip as well.
    Output same(8), scratch2(8);
    EXPECT_EQ(collClipPolygonCell(square.data(), same.data(), scratch2.data(), 4, 8, half, 2, &status,
                                  kCollClipSubtract),
              n);
    ExpectPolygon(same.data(), n, {{1, 0, 0, kMark}, {1, 2, 0, kMark}, {0, 2, 0, 4}, {0, 0, 0, 1}});
}

TEST(CollClipPolygonSubtractCell, StatusesOfTheOtherOutcomes)
{
    const std::vector<Vector4> square = Square();
    int32_t status = -1;
    struct Case {
        const char* what;
        std::vector<Vector4> planes;
        int count;
        int32_t status;
    } cases[] = {
        {"two planes cut: the polygon stays whole", {{1, 0, 0, 1}, {0, 1, 0, 1}}, 4, kCollClipCut},
        {"wholly outside one plane", {{1, 0, 0, 1}, {1, 0, 0, 5}}, 4, kCollClipWhole},
        {"wholly inside the cell", {{1, 0, 0, -1}, {0, 1, 0, -1}}, 0, kCollClipNothingLeft},
    };
    for (const Case& c : cases) {
        Output out(8), scratch(8);
        EXPECT_EQ(collClipPolygonSubtractCell(square.data(), out.data(), scratch.data(), 4, 8, c.planes.data(),
                                              int32_t(c.planes.size()), &status),
                  c.count)
            << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        if (c.count == 4)
            ExpectPolygon(out.data(), 4, square);
    }
}

TEST(CollClipPolygonBox, ClipsByTheMaximumFacesFirst)
{
    // In the plane z = 0.5; x <= 1 cuts first, then x >= 0; y and z keep it whole.
    const std::vector<Vector4> triangle = {{-0.5f, 0.2f, 0.5f, 1}, {1.5f, 0.2f, 0.5f, 1}, {0.5f, 0.9f, 0.5f, 1}};
    const AABox box = {{0, 0, 0, 1}, {1, 1, 1, 1}};
    Output out(9), scratch(9);
    const int n = collClipPolygonBox(triangle.data(), out.data(), scratch.data(), 3, 9, box);
    ASSERT_EQ(n, 5);
    const Vector3 expected[] = {{1, 0.55f, 0.5f, 0}, {0.5f, 0.9f, 0.5f, 0}, {0, 0.55f, 0.5f, 0}, {0, 0.2f, 0.5f, 0},
                                {1, 0.2f, 0.5f, 0}};
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(Near3(out.data()[i], expected[i], kClipTolerance)) << i;
}

} // namespace
