// The ribbon's ring: when a sample moves and when one is added, the break where emission
// stopped, the full ring, expiry, and the vertices and indices a rebuild writes.

#include "display/text/font.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/entity_class_resource.h"
#include "engine/registry/property_types.h"
#include "game/player/trail.h"
#include "game/startup/game_type_module.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/entity_class_support.h"
#include "support/memory_system.h"
#include "support/refd_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

namespace {

struct RingPoint {
    float x, y;
};

struct RingCase {
    const char* name;
    std::vector<RingPoint> path;      // one emission point a frame, frame k at time k
    std::vector<RingPoint> expected;  // the samples, oldest first
};

void PrintTo(const RingCase& c, std::ostream* out)
{
    *out << c.name;
}

// Minimum distance 5, maximum 50, maximum turn 30 degrees; the last emitted point starts at 0.
struct RingFixture {
    RingFixture()
    {
        spare.minDistance = 5.0f;
        spare.maxDistance = 50.0f;
        spare.maxAngle = 30.0f;
        spare.lifeTime = 100.0f;
        fields = ResolveTrailFields(nullptr, &spare);
    }
    void Run(const std::vector<RingPoint>& path)
    {
        float now = 0.0f;
        for (const RingPoint& p : path)
            ribbon->Sample(Vector3{p.x, p.y, 0.0f, 1.0f}, now++, fields);
    }
    TrailSpareFields spare;
    TrailFields fields{};
    std::unique_ptr<TrailRibbon> ribbon = std::make_unique<TrailRibbon>();
};

std::vector<RingPoint> Straight(float from, float step, float to)
{
    std::vector<RingPoint> path;
    for (float x = from; x <= to; x += step)
        path.push_back({x, 0.0f});
    return path;
}

class TrailRing : public testing::TestWithParam<RingCase> {};

TEST_P(TrailRing, SamplesMoveOrAreAddedByDistanceAndTurn)
{
    const RingCase& c = GetParam();
    RingFixture f;
    f.Run(c.path);
    ASSERT_EQ(f.ribbon->count, int32_t(c.expected.size()));
    for (size_t i = 0; i < c.expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(f.ribbon->FromOldest(int32_t(i)).position.x, c.expected[i].x);
        EXPECT_FLOAT_EQ(f.ribbon->FromOldest(int32_t(i)).position.y, c.expected[i].y);
    }
    if (!c.expected.empty()) {
        EXPECT_FLOAT_EQ(f.ribbon->Newest().time, float(c.path.size() - 1)) << "the newest takes the frame's time";
    }
}

// A straight run of 4 a frame from x 10: the first three samples come at 10, 18 and 26 (each
// once the point is more than 5 from the last added), each then dragged 4 further; the next
// only once the point is more than 50 from 26, at 78, leaving the dragged one at 74.
// Turning up after three samples at 10, 18, 26: the newest is dragged to (30, 8) while the turn
// stays under 30 degrees (18.4 at (30, 4)) and a sample is added at (30, 12), where the turn of
// the dragged newest reaches 33.7 degrees, long before the maximum distance.
INSTANTIATE_TEST_SUITE_P(
    Paths, TrailRing,
    testing::Values(RingCase{"a_still_node", std::vector<RingPoint>(10, RingPoint{100.0f, 50.0f}), {{100.0f, 50.0f}}},
                    RingCase{"a_node_within_the_minimum_distance_of_the_start", {{1.0f, 1.0f}, {2.0f, 1.0f}}, {}},
                    RingCase{"a_straight_line_before_the_maximum", Straight(10.0f, 4.0f, 74.0f),
                             {{14.0f, 0.0f}, {22.0f, 0.0f}, {74.0f, 0.0f}}},
                    RingCase{"a_straight_line_past_the_maximum", Straight(10.0f, 4.0f, 78.0f),
                             {{14.0f, 0.0f}, {22.0f, 0.0f}, {74.0f, 0.0f}, {78.0f, 0.0f}}},
                    RingCase{"a_sharp_turn",
                             {{10.0f, 0.0f}, {18.0f, 0.0f}, {26.0f, 0.0f}, {30.0f, 0.0f}, {30.0f, 4.0f},
                              {30.0f, 8.0f}, {30.0f, 12.0f}},
                             {{10.0f, 0.0f}, {18.0f, 0.0f}, {30.0f, 8.0f}, {30.0f, 12.0f}}},
                    RingCase{"a_gentle_turn",
                             {{10.0f, 0.0f}, {18.0f, 0.0f}, {26.0f, 0.0f}, {30.0f, 0.0f}, {30.0f, 4.0f}},
                             {{10.0f, 0.0f}, {18.0f, 0.0f}, {30.0f, 4.0f}}}),
    test_support::CaseNameFrom(&RingCase::name));

TEST(TrailRingLimits, AFullRingMovesItsNewestInsteadOfWrapping)
{
    RingFixture f;
    std::vector<RingPoint> path;
    for (int i = 1; i <= kTrailSamples + 40; ++i)
        path.push_back({float(i) * 60.0f, 0.0f});
    f.Run(path);
    ASSERT_EQ(f.ribbon->count, kTrailSamples);
    EXPECT_FLOAT_EQ(f.ribbon->FromOldest(0).position.x, 60.0f) << "the oldest stays";
    EXPECT_FLOAT_EQ(f.ribbon->FromOldest(kTrailSamples - 2).position.x, float(kTrailSamples - 1) * 60.0f);
    EXPECT_FLOAT_EQ(f.ribbon->Newest().position.x, float(kTrailSamples + 40) * 60.0f);
}

TEST(TrailRingLimits, SamplesExpireFromTheOldestOnceTheirAgeReachesTheLifetime)
{
    RingFixture f;
    f.Run({{100.0f, 0.0f}, {200.0f, 0.0f}, {300.0f, 0.0f}, {400.0f, 0.0f}});  // each added, times 0 to 3
    f.ribbon->Expire(4.5f, 3.5f);
    ASSERT_EQ(f.ribbon->count, 2) << "ages 4.5 and 3.5 go, 2.5 and 1.5 stay";
    EXPECT_FLOAT_EQ(f.ribbon->FromOldest(0).position.x, 300.0f);
}

struct Triangle {
    uint16_t a, b, c;
};

// Two samples along x, a break on the second, three more each past the maximum distance: the
// walk joins 0-1, 2-3 and 3-4 but never 1-2.
TEST(TrailRibbonRebuild, NoTrianglesJoinABreakToTheSampleAfterIt)
{
    RingFixture f;
    f.Run({{10.0f, 0.0f}, {20.0f, 0.0f}});
    f.ribbon->MarkBreak();
    float now = 2.0f;
    for (float x : {80.0f, 140.0f, 200.0f})
        f.ribbon->Sample(Vector3{x, 0.0f, 0.0f, 1.0f}, now++, f.fields);
    ASSERT_EQ(f.ribbon->count, 5);
    f.ribbon->Rebuild(now, Vector3{0.0f, 0.0f, 1.0f, 0.0f}, f.fields);
    EXPECT_EQ(f.ribbon->vertexCount, 10);
    ASSERT_EQ(f.ribbon->indexCount, 18) << "three joined pairs of the four";
    const uint16_t expected[18] = {0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5, 6, 7, 8, 9, 8, 7};
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(f.ribbon->indices[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(f.ribbon->totalLength, 130.0f) << "10 + 60 + 60, the broken pair left out";
}

// Two samples 10 apart on x, ages 0 and 1 of a lifetime 2; colour keys red 0, 61, 127 and width
// keys 10 and 2 over the age; alpha 100 scaled by 0.5. Viewed along +z the sides lie along y.
TEST(TrailRibbonRebuild, ColourWidthAndUFollowTheAgeAndTheLength)
{
    RingFixture f;
    f.spare.lifeTime = 2.0f;
    f.spare.alphaFactor = 0.5f;
    f.spare.colourCount = 3;
    const uint8_t keys[3][4] = {{0, 0, 0, 100}, {61, 0, 0, 100}, {127, 0, 0, 100}};
    std::memcpy(f.spare.colours, keys, sizeof keys);
    f.spare.sizeCount = 2;
    f.spare.sizes[0] = 10.0f;
    f.spare.sizes[1] = 2.0f;
    f.ribbon->textureMode = 1;
    f.Run({{10.0f, 0.0f}, {20.0f, 0.0f}});  // times 0 and 1
    f.ribbon->Rebuild(1.5f, Vector3{0.0f, 0.0f, 1.0f, 0.0f}, f.fields);
    ASSERT_EQ(f.ribbon->vertexCount, 4);
    // The oldest: age 1.5, ratio 0.75, f 1.5: red 61 + round(66 x 0.5) = 94; width 10 - 8 x 0.75 = 4.
    // The newest: age 0.5, ratio 0.25, f 0.5: red 0 + round(61 x 0.5) = 31; width 8.
    const TrailVertex* v = f.ribbon->vertices;
    EXPECT_EQ(v[0].colour, bdPackColour7(94, 0, 0, 50));
    EXPECT_EQ(v[2].colour, bdPackColour7(31, 0, 0, 50));
    // The oldest's direction is itself minus the next: (-10, 0, 0) x (0, 0, 1) = (0, 10, 0).
    EXPECT_FLOAT_EQ(v[0].y, 2.0f);
    EXPECT_FLOAT_EQ(v[1].y, -2.0f);
    EXPECT_FLOAT_EQ(v[2].y, 4.0f);
    EXPECT_FLOAT_EQ(v[3].y, -4.0f);
    EXPECT_FLOAT_EQ(v[0].v, 0.0f);
    EXPECT_FLOAT_EQ(v[1].v, 1.0f);
    EXPECT_FLOAT_EQ(v[0].u, 1.0f) << "mode 1 starts at 1";
    EXPECT_FLOAT_EQ(v[2].u, 0.0f) << "and ends at 0";
    f.ribbon->textureMode = 2;
    f.ribbon->lengthUnit = 4.0f;
    f.ribbon->Rebuild(1.5f, Vector3{0.0f, 0.0f, 1.0f, 0.0f}, f.fields);
    EXPECT_FLOAT_EQ(f.ribbon->vertices[0].u, 2.5f) << "the length left over the unit";
    f.spare.uvLengthScale = 0.25f;
    f.ribbon->textureMode = 0;
    f.ribbon->Rebuild(1.5f, Vector3{0.0f, 0.0f, 1.0f, 0.0f}, f.fields);
    EXPECT_FLOAT_EQ(f.ribbon->vertices[2].u, 2.5f) << "the scale times the length walked";
}

// A record asking for more keys than it has is read only as far as its keys go.
TEST(TrailRecord, KeyCountsBeyondTheKeysAreClampedToThem)
{
    test_support::EnsureMemorySystem();
    RegisterGameTypeModule();
    {
        const uint32_t trail = HashName("Trail");
        test_support::TestEntityClassResource record(test_support::RefdWriter(trail, 0)
                                                         .Field(HashName("m_ColorsCount"), kPropUInt8)
                                                         .Field(HashName("m_SizesCount"), kPropUInt8)
                                                         .Field(HashName("m_Color1"), kPropColour)
                                                         .Build());
        ASSERT_NE(record.Record(), nullptr);
        const TypeDescriptor* descriptor = FindTypeDescriptor(trail, nullptr);
        ASSERT_NE(descriptor, nullptr);
        CQEntityClass* instance = record.NewInstance(*descriptor);
        ASSERT_NE(instance, nullptr);
        const uint8_t colours = 200, sizes = 9;
        std::memcpy(instance->Attributes() + GameDesignerFieldOffset(trail, HashName("m_ColorsCount"), kNativePointerWidth),
                    &colours, 1);
        std::memcpy(instance->Attributes() + GameDesignerFieldOffset(trail, HashName("m_SizesCount"), kNativePointerWidth),
                    &sizes, 1);
        TrailSpareFields spare;
        const TrailFields fields = ResolveTrailFields(instance, &spare);
        EXPECT_EQ(*fields.colourCount, 200) << "the record is left as it is";
        EXPECT_EQ(fields.ColourKeys(), kTrailColourKeys);
        EXPECT_EQ(fields.WidthKeys(), kTrailWidthKeys);
        EXPECT_NE(fields.colourCount, &spare.colourCount) << "read where the record keeps it";
        for (int i = 0; i < kTrailColourKeys; ++i)
            EXPECT_NE(fields.colours[i], nullptr);
        auto ribbon = std::make_unique<TrailRibbon>();
        spare.minDistance = 1.0f;
        spare.maxDistance = 5.0f;
        float now = 0.0f;
        for (float x : {10.0f, 20.0f, 30.0f})
            ribbon->Sample(Vector3{x, 0.0f, 0.0f, 1.0f}, now++, fields);
        ribbon->Rebuild(now, Vector3{0.0f, 0.0f, 1.0f, 0.0f}, fields);
        EXPECT_EQ(ribbon->vertexCount, 6);
        EXPECT_LE(ribbon->indexCount, kTrailIndices);
        instance->Release();
    }
    ClearTypeModules();
}

} // namespace
