#include "engine/animation/keyframes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "actor_fixture.h"
#include "engine/animation/actor_data.h"
#include "support/case_names.h"

using animation_test::DataNode;
using animation_test::FixedActorData;
using namespace test_support;

namespace {

// Independent single-precision forms of what the samplers compute.
float Decode(uint16_t q, float scale, float offset)
{
    return float(q) * scale + offset;
}

float Spline(float u, float p0, float p1, float p2, float p3)
{
    const float u2 = u * u;
    const float u3 = u2 * u;
    return p0 * (-0.5f * u3 + u2 - 0.5f * u) + p1 * (1.5f * u3 - 2.5f * u2 + 1.0f) +
           p2 * (-1.5f * u3 + 2.0f * u2 + 0.5f * u) + p3 * (0.5f * u3 - 0.5f * u2);
}

Quaternion Slerp(Quaternion a, Quaternion b, float t)
{
    float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (dot < 0.0f) {
        b = {-b.x, -b.y, -b.z, -b.w};
        dot = -dot;
    }
    float wa = 1.0f - t;
    float wb = t;
    if (dot < 0.99999f) {
        const float angle = std::acos(dot);
        wa = std::sin((1.0f - t) * angle) / std::sin(angle);
        wb = std::sin(t * angle) / std::sin(angle);
    }
    return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

// The engine's "a first, then b" with its row-vector matrices is the Hamilton product a b.
Quaternion Compose(const Quaternion& a, const Quaternion& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

constexpr float kKeyTolerance = 2e-6f;

// One node animated by one channel; the animation covers frames 0 to 100.
struct OneTrack {
    ActorDataDesc desc;
    OneTrack()
    {
        ActorNodeDesc node;
        node.name = "n";
        node.flags = 0x7;
        node.position.offset = {1.0f, -2.0f, 0.5f};
        node.position.scale = {0.5f, 0.25f, 2.0f};
        node.orientation.offset = {-1.0f, -1.0f, -1.0f, -1.0f};
        node.orientation.scale = {1.0f / 1000, 1.0f / 1000, 1.0f / 1000, 1.0f / 1000};
        desc.nodes = {node};
        ActorAnimDesc anim;
        anim.name = "a";
        anim.lastFrame = KeyTimeOfFrame(100);
        anim.channelNodes = {0};
        anim.channels = {ActorChannelDesc{}};
        desc.anims = {anim};
    }
    ActorChannelDesc& channel() { return desc.anims[0].channels[0]; }
};

Vector3 ExpectedPosition(const OneTrack& t, const std::array<uint16_t, 3>& q)
{
    const auto& h = t.desc.nodes[0].position;
    return {Decode(q[0], h.scale[0], h.offset[0]), Decode(q[1], h.scale[1], h.offset[1]),
            Decode(q[2], h.scale[2], h.offset[2]), 1.0f};
}

Quaternion DecodeQuat(const OneTrack& t, const std::array<uint16_t, 4>& q)
{
    const auto& h = t.desc.nodes[0].orientation;
    return {Decode(q[0], h.scale[0], h.offset[0]), Decode(q[1], h.scale[1], h.offset[1]),
            Decode(q[2], h.scale[2], h.offset[2]), Decode(q[3], h.scale[3], h.offset[3])};
}

void ExpectVector(const Vector3& got, const Vector3& want)
{
    EXPECT_NEAR(got.x, want.x, kKeyTolerance * (1 + std::fabs(want.x)));
    EXPECT_NEAR(got.y, want.y, kKeyTolerance * (1 + std::fabs(want.y)));
    EXPECT_NEAR(got.z, want.z, kKeyTolerance * (1 + std::fabs(want.z)));
}

void ExpectQuat(const Quaternion& got, const Quaternion& want, float tolerance = 1e-5f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
    EXPECT_NEAR(got.w, want.w, tolerance);
}

struct PositionCase {
    const char* name;
    std::vector<uint16_t> times;
    KeyTime time;
    int key;        // segment start
    float fraction; // -1: exact key
};
void PrintTo(const PositionCase& c, std::ostream* os)
{
    *os << c.name;
}

class PositionSampling : public ::testing::TestWithParam<PositionCase> {};

TEST_P(PositionSampling, FindsTheSegmentAndInterpolatesLinearly)
{
    const PositionCase& c = GetParam();
    OneTrack t;
    t.channel().positionTimes = c.times;
    for (size_t i = 0; i < c.times.size(); ++i)
        t.channel().positions.push_back({uint16_t(100 + 37 * i), uint16_t(9000 - 1000 * i), uint16_t(7 * i * i)});
    FixedActorData data(t.desc);
    ASSERT_NE(data.get(), nullptr);
    Vector3 got{};
    ASSERT_EQ(bSampleNodePosition(&got, &data->anims[0], DataNode(data.get(), 0), c.time), 1);
    const Vector3 a = ExpectedPosition(t, t.channel().positions[size_t(c.key)]);
    if (c.fraction < 0.0f) {
        ExpectVector(got, a);
        return;
    }
    const Vector3 b = ExpectedPosition(t, t.channel().positions[size_t(c.key) + 1]);
    ExpectVector(got, {a.x + (b.x - a.x) * c.fraction, a.y + (b.y - a.y) * c.fraction,
                       a.z + (b.z - a.z) * c.fraction, 1.0f});
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, PositionSampling,
    ::testing::Values(PositionCase{"TwoKeysAtSecond", {10, 30}, KeyTimeOfFrame(30), 1, -1.0f},
                      PositionCase{"TwoKeysJustBeforeSecond", {10, 30}, KeyTimeOfFrame(29) + 512, 0, 19.5f / 20.0f},
                      PositionCase{"ExactInnerKey", {0, 5, 9, 20, 40}, KeyTimeOfFrame(9), 2, -1.0f},
                      PositionCase{"InnerSegment", {0, 5, 9, 20, 40}, KeyTimeOfFrame(12) + 256, 2, 3.25f / 11.0f},
                      PositionCase{"ConsecutiveFrames", {3, 4, 5, 6, 7, 8, 9, 10}, KeyTimeOfFrame(8) + 768, 5,
                                   0.75f},
                      PositionCase{"ConsecutiveFramesExactKey", {3, 4, 5, 6, 7, 8, 9, 10}, KeyTimeOfFrame(6), 3,
                                   -1.0f},
                      PositionCase{"ConsecutiveThenAGapExactKey", {0, 1, 2, 10, 20}, KeyTimeOfFrame(2), 2, -1.0f},
                      PositionCase{"ConsecutiveThenInsideTheGap", {0, 1, 2, 10, 20}, KeyTimeOfFrame(3) + 512, 2,
                                   1.5f / 8.0f},
                      PositionCase{"GapThenConsecutive", {0, 5, 6, 7, 8}, KeyTimeOfFrame(7) + 256, 3, 0.25f},
                      PositionCase{"BeforeTheFirstKeyClamps", {10, 20, 30}, KeyTimeOfFrame(2), 0, -1.0f},
                      PositionCase{"AfterTheLastKeyClamps", {10, 20, 30}, KeyTimeOfFrame(90), 2, -1.0f},
                      PositionCase{"OneKey", {50}, KeyTimeOfFrame(51), 0, -1.0f}),
    CaseNameFrom(&PositionCase::name));

TEST(KeyframeSampling, SplineOnlyWhereAKeyLiesOnEachSide)
{
    OneTrack t;
    t.channel().cubic = 1;
    t.channel().positionTimes = {0, 10, 20, 30, 40};
    t.channel().positions = {{0, 0, 0}, {100, 50, 10}, {400, 60, 20}, {900, 20, 30}, {1000, 10, 40}};
    FixedActorData data(t.desc);
    ASSERT_NE(data.get(), nullptr);
    const float u = 0.375f;
    for (int k = 0; k < 4; ++k) {
        Vector3 got{};
        bSampleNodePosition(&got, &data->anims[0], DataNode(data.get(), 0), KeyTimeOfFrame(10 * k) + 3840);
        const Vector3 p1 = ExpectedPosition(t, t.channel().positions[size_t(k)]);
        const Vector3 p2 = ExpectedPosition(t, t.channel().positions[size_t(k) + 1]);
        Vector3 want{p1.x + (p2.x - p1.x) * u, p1.y + (p2.y - p1.y) * u, p1.z + (p2.z - p1.z) * u, 1.0f};
        if (k >= 1 && k <= 2) {
            const Vector3 p0 = ExpectedPosition(t, t.channel().positions[size_t(k) - 1]);
            const Vector3 p3 = ExpectedPosition(t, t.channel().positions[size_t(k) + 2]);
            want = {Spline(u, p0.x, p1.x, p2.x, p3.x), Spline(u, p0.y, p1.y, p2.y, p3.y),
                    Spline(u, p0.z, p1.z, p2.z, p3.z), 1.0f};
        }
        SCOPED_TRACE(k);
        ExpectVector(got, want);
    }
}

TEST(KeyframeSampling, SteppedDataStartsAtTheLaterOfARepeatedTime)
{
    OneTrack t;
    t.desc.anims[0].flags = kAnimStepped;
    t.channel().positionTimes = {10, 20, 20, 30};
    t.channel().positions = {{0, 0, 0}, {200, 200, 200}, {1000, 1000, 1000}, {3000, 3000, 3000}};
    FixedActorData data(t.desc);
    ASSERT_NE(data.get(), nullptr);
    const ActorDataNode* node = DataNode(data.get(), 0);
    const Vector3 a = ExpectedPosition(t, t.channel().positions[0]);
    const Vector3 b = ExpectedPosition(t, t.channel().positions[1]);
    const Vector3 c = ExpectedPosition(t, t.channel().positions[2]);
    const Vector3 d = ExpectedPosition(t, t.channel().positions[3]);
    Vector3 got{};
    bSampleNodePosition(&got, &data->anims[0], node, KeyTimeOfFrame(20));
    ExpectVector(got, c);
    bSampleNodePosition(&got, &data->anims[0], node, KeyTimeOfFrame(20) + 512);
    ExpectVector(got, {c.x + (d.x - c.x) * 0.05f, c.y + (d.y - c.y) * 0.05f, c.z + (d.z - c.z) * 0.05f, 1});
    bSampleNodePosition(&got, &data->anims[0], node, KeyTimeOfFrame(15));
    ExpectVector(got, {a.x + (b.x - a.x) * 0.5f, a.y + (b.y - a.y) * 0.5f, a.z + (b.z - a.z) * 0.5f, 1});
}

TEST(KeyframeSampling, ConstantTrackGivesItsOffsets)
{
    OneTrack t;
    t.desc.nodes[0].position.flags = kTrackConstant;
    t.channel().positionTimes = {0, 10};
    t.channel().positions = {{500, 500, 500}, {900, 900, 900}};
    FixedActorData data(t.desc);
    ASSERT_NE(data.get(), nullptr);
    for (KeyTime time : {0, KeyTimeOfFrame(5), KeyTimeOfFrame(10)}) {
        Vector3 got{};
        bSampleNodePosition(&got, &data->anims[0], DataNode(data.get(), 0), time);
        const auto& o = t.desc.nodes[0].position.offset;
        ExpectVector(got, {o[0], o[1], o[2], 1.0f});
    }
}

// Quantised values of a unit quaternion under the node's header (offset -1, scale 1/1000).
std::array<uint16_t, 4> Quantise(const Quaternion& q)
{
    auto one = [](float v) { return uint16_t(std::lround((v + 1.0f) * 1000.0f)); };
    return {one(q.x), one(q.y), one(q.z), one(q.w)};
}

TEST(KeyframeSampling, OrientationsTakeTheShorterArcThenTheOffset)
{
    OneTrack t;
    const float h = std::sqrt(0.5f);
    t.channel().orientTimes = {0, 10, 20};
    // The second key lies on the far side: its dot product with the first is negative.
    t.channel().orients = {Quantise({0, 0, 0, 1}), Quantise({0, -h, 0, -h}), Quantise({h, 0, 0, h})};
    t.channel().offset = {0.0f, 0.0f, std::sin(0.25f), std::cos(0.25f)};
    FixedActorData data(t.desc);
    ASSERT_NE(data.get(), nullptr);
    Quaternion got{};
    bSampleNodeOrientation(&got, &data->anims[0], DataNode(data.get(), 0), KeyTimeOfFrame(2) + 512);
    const Quaternion a = DecodeQuat(t, t.channel().orients[0]);
    const Quaternion b = DecodeQuat(t, t.channel().orients[1]);
    const Quaternion want = Compose(Slerp(a, b, 0.25f), t.channel().offset);
    // The engine's slerp weighs the arc with its fast sine; the long way round would be far off.
    ExpectQuat(got, want, 3e-3f);
    EXPECT_GT(got.w * want.w, 0.0f);
}

TEST(KeyframeSampling, CubicOrientationsMapToUnitQuaternionsAlsoOnExactKeys)
{
    OneTrack t;
    t.channel().cubic = 1;
    t.channel().orientTimes = {0, 10};
    t.channel().orients = {{1100, 1200, 900, 1500}, {1000, 1000, 1000, 1800}};
    t.channel().offset = {std::sin(0.1f), 0.0f, 0.0f, std::cos(0.1f)};
    FixedActorData data(t.desc);
    ASSERT_NE(data.get(), nullptr);
    Quaternion got{};
    bSampleNodeOrientation(&got, &data->anims[0], DataNode(data.get(), 0), KeyTimeOfFrame(10));
    const Quaternion v = DecodeQuat(t, t.channel().orients[1]);
    const float n = v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w;
    const Quaternion mapped = {2 * v.x * v.w / n, 2 * v.y * v.w / n, 2 * v.z * v.w / n,
                               (v.x * v.x + v.y * v.y + v.z * v.z - v.w * v.w) / n};
    ExpectQuat(got, Compose(mapped, t.channel().offset));
    EXPECT_NEAR(got.x * got.x + got.y * got.y + got.z * got.z + got.w * got.w, 1.0f, 1e-5f);
}

TEST(KeyframeSampling, MorphKeysMergeTargetsOfBothKeys)
{
    ActorDataDesc desc;
    ActorNodeDesc node;
    node.name = "face";
    node.hasMorph = true;
    node.morph.flags = kMorphCubic;
    node.morph.offsets = {0.0f, 0.5f, -1.0f};
    node.morph.scales = {0.001f, 0.002f, 0.004f};
    node.morph.keys = {{0, {10, 10, 10}, {1, 1, 1}},
                       {10, {100, 200, 300}, {3, 5, 0}},
                       {20, {400, 500, 600}, {5, 7, 0}},
                       {30, {1, 2, 3}, {5, 7, 0}},
                       {40, {9, 9, 9}, {1, 1, 1}}};
    desc.nodes = {node};
    FixedActorData data(desc);
    ASSERT_NE(data.get(), nullptr);
    const ActorDataNode* n = DataNode(data.get(), 0);
    float weights[6];
    uint8_t ids[6];
    bSampleMorphKeys(weights, ids, n->morphTrack, n->morphKeys, KeyTimeOfFrame(12) + 512, 1);
    const float u = 0.25f;
    auto w = [&](uint16_t q, int slot) { return Decode(q, node.morph.scales[slot], node.morph.offsets[slot]); };
    EXPECT_EQ(std::vector<uint8_t>(ids, ids + 6), (std::vector<uint8_t>{3, 5, 7, 0, 0, 0}));
    // Broken (3 leaves): linear even though the segment has keys on both sides.
    EXPECT_NEAR(weights[0], w(100, 0) + (0.0f - w(100, 0)) * u, 1e-6f);
    EXPECT_NEAR(weights[1], w(200, 1) + (w(400, 0) - w(200, 1)) * u, 1e-6f);
    EXPECT_NEAR(weights[2], w(300, 2) + (w(500, 1) - w(300, 2)) * u, 1e-6f);
    // An unbroken inner segment is a spline per slot.
    bSampleMorphKeys(weights, ids, n->morphTrack, n->morphKeys, KeyTimeOfFrame(22) + 512, 1);
    EXPECT_EQ(std::vector<uint8_t>(ids, ids + 3), (std::vector<uint8_t>{5, 7, 0}));
    EXPECT_NEAR(weights[0], Spline(u, w(100, 0), w(400, 0), w(1, 0), w(9, 0)), 1e-5f);
    EXPECT_NEAR(weights[1], Spline(u, w(200, 1), w(500, 1), w(2, 1), w(9, 1)), 1e-5f);
    // An exact hit: the key's own weights and ids, then zeros.
    bSampleMorphKeys(weights, ids, n->morphTrack, n->morphKeys, KeyTimeOfFrame(20), 1);
    EXPECT_EQ(std::vector<uint8_t>(ids, ids + 6), (std::vector<uint8_t>{5, 7, 0, 0, 0, 0}));
    EXPECT_FLOAT_EQ(weights[1], w(500, 1));
    EXPECT_EQ(weights[3], 0.0f);
}

TEST(KeyframeSampling, FloatTracksInterpolateTheirOwnHeader)
{
    ActorDataDesc desc;
    ActorNodeDesc node;
    node.name = "f";
    node.flags = kDataNodeFloatTracks;
    node.floatGroup = 0;
    node.floatHeaders = {{2.0f, 0.5f}, {-1.0f, 0.125f}};
    desc.nodes = {node};
    ActorAnimDesc anim;
    anim.name = "a";
    anim.lastFrame = KeyTimeOfFrame(60);
    anim.floatGroups = {{ActorFloatTrackDesc{{{0, 10}, {20, 30}, {40, 90}}}, ActorFloatTrackDesc{{{5, 8}}}}};
    desc.anims = {anim};
    FixedActorData data(desc);
    ASSERT_NE(data.get(), nullptr);
    const ActorAnim& a = data->anims[0];
    const uint8_t* track = a.floatGroups[0] != nullptr ? data->bytes + (a.floatGroups[0][0] | a.floatGroups[0][1] << 8 |
                                                                        a.floatGroups[0][2] << 16 | a.floatGroups[0][3] << 24)
                                                       : nullptr;
    ASSERT_NE(track, nullptr);
    const uint8_t* keys = data->bytes + (track[0] | track[1] << 8 | track[2] << 16 | track[3] << 24);
    float got = 0.0f;
    bSampleFloatKeys(&got, DataNode(data.get(), 0)->floatHeaders, 3, keys, KeyTimeOfFrame(30), 0);
    EXPECT_FLOAT_EQ(got, Decode(30, 0.5f, 2.0f) + (Decode(90, 0.5f, 2.0f) - Decode(30, 0.5f, 2.0f)) * 0.5f);
}

// The physics drive's position sampler: what it reports for tracks with a constant header, no
// keys, one key, or keys of stepped data.
struct TrackPositionCase {
    const char* name;
    uint16_t headerFlags;
    std::vector<uint16_t> times;
    uint16_t animFlags;
    KeyTime time;
    int result;
    int key;        // the key whose value is expected; -1: the header's offset; -2: out untouched
    float fraction; // toward key + 1; 0: the key itself
};
void PrintTo(const TrackPositionCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrackPosition : public ::testing::TestWithParam<TrackPositionCase> {};

TEST_P(TrackPosition, ReportsAndSamplesAsTheTrackAllows)
{
    const TrackPositionCase& c = GetParam();
    OneTrack t;
    t.desc.nodes[0].position.flags = c.headerFlags;
    t.desc.anims[0].flags = c.animFlags;
    t.channel().positionTimes = c.times;
    for (size_t i = 0; i < c.times.size(); ++i)
        t.channel().positions.push_back({uint16_t(300 + 50 * i), uint16_t(40 * i), uint16_t(1000 - 90 * i)});
    FixedActorData data(t.desc);
    ASSERT_NE(data.get(), nullptr);
    const Vector3 untouched{-7.0f, -8.0f, -9.0f, 1.0f};
    Vector3 got = untouched;
    EXPECT_EQ(bSampleTrackPosition(&got, &data->anims[0], DataNode(data.get(), 0), c.time), c.result);
    if (c.key == -2) {
        EXPECT_EQ(got.x, untouched.x);
        EXPECT_EQ(got.y, untouched.y);
        EXPECT_EQ(got.z, untouched.z);
        return;
    }
    if (c.key == -1) {
        const auto& o = t.desc.nodes[0].position.offset;
        ExpectVector(got, {o[0], o[1], o[2], 1.0f});
        return;
    }
    const Vector3 a = ExpectedPosition(t, t.channel().positions[size_t(c.key)]);
    if (c.fraction == 0.0f) {
        ExpectVector(got, a);
        return;
    }
    const Vector3 b = ExpectedPosition(t, t.channel().positions[size_t(c.key) + 1]);
    ExpectVector(got, {a.x + (b.x - a.x) * c.fraction, a.y + (b.y - a.y) * c.fraction,
                       a.z + (b.z - a.z) * c.fraction, 1.0f});
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, TrackPosition,
    ::testing::Values(
        TrackPositionCase{"ConstantWithoutKeysGivesTheHeader", kTrackConstant, {}, 0, KeyTimeOfFrame(40), 1, -1, 0},
        TrackPositionCase{"ConstantWithKeysIgnoresThem", kTrackConstant, {0, 10}, 0, KeyTimeOfFrame(5), 1, -1, 0},
        TrackPositionCase{"NoKeysReportsZeroAndLeavesTheOutput", 0, {}, 0, KeyTimeOfFrame(3), 0, -2, 0},
        TrackPositionCase{"OneKeyBeforeItsTime", 0, {60}, 0, KeyTimeOfFrame(2), 1, 0, 0},
        TrackPositionCase{"OneKeyAfterItsTime", 0, {60}, 0, KeyTimeOfFrame(90) + 300, 1, 0, 0},
        TrackPositionCase{"TwoKeysMidway", 0, {0, 20}, 0, KeyTimeOfFrame(5), 1, 0, 0.25f},
        TrackPositionCase{"SteppedDataTakesTheLaterOfARepeatedTime", 0, {10, 20, 20, 30}, kAnimStepped,
                          KeyTimeOfFrame(20), 1, 2, 0}),
    CaseNameFrom(&TrackPositionCase::name));

} // namespace
