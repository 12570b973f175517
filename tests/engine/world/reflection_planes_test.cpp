// Reflection records without a display: the faded colour, the plane order, the record's flags
// and extent, how many slots a world asks for, which slots the visible records take each
// frame, the screen rectangle and the simple quads written for a pass.

#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/animation/render_pass.h"
#include "engine/behaviours/trigger.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/world/reflection_planes.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "support/case_names.h"
#include "support/engine_services.h"
#include "support/loader_session.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::TestWorld;

// ---------------------------------------------------------------------------------------------
// The faded colour.

struct PlaneFadeCase {
    const char* name;
    uint8_t colour[4];
    uint32_t angleFade;
    float cosine;
    int32_t strength;
    int32_t expected[3];  // worked by hand from the weight formula
};

void PrintTo(const PlaneFadeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReflectionFade : public testing::TestWithParam<PlaneFadeCase> {};

TEST_P(ReflectionFade, ChannelsFollowTheWeightOfAngleFadeCosineAndStrength)
{
    const PlaneFadeCase& c = GetParam();
    int32_t out[3] = {-1, -1, -1};
    ReflectionFadeChannels(out, c.colour, c.angleFade, c.cosine, c.strength);
    EXPECT_EQ(out[0], c.expected[0]);
    EXPECT_EQ(out[1], c.expected[1]);
    EXPECT_EQ(out[2], c.expected[2]);
}

// Weight w = 256 - 256 fade / 100 + trunc(fade (strength x 128 / 100 + 256) (1 - cosine)) / 100;
// channel = c x alpha x w x 127 / (255 x 255 x 256).
const PlaneFadeCase kFadeCases[] = {
    // No fade: the colour scaled by its alpha whatever the cosine.
    {"no_fade_opaque_head_on", {255, 128, 0, 255}, 0, 1.0f, 0, {127, 63, 0}},
    {"no_fade_opaque_edge_on", {255, 128, 0, 255}, 0, 0.0f, 0, {127, 63, 0}},
    {"no_fade_half_alpha", {255, 128, 0, 128}, 0, 0.3f, 0, {63, 31, 0}},
    // Full fade seen head-on: black whatever the strength.
    {"full_fade_head_on", {255, 255, 255, 255}, 100, 1.0f, 0, {0, 0, 0}},
    {"full_fade_head_on_strong", {255, 255, 255, 255}, 100, 1.0f, 50, {0, 0, 0}},
    // Full fade edge-on: m / 256 of the colour.
    {"full_fade_edge_on", {255, 200, 0, 255}, 100, 0.0f, 0, {127, 99, 0}},
    // w = 128 + trunc(50 x 256 x 0.5) / 100 = 192.
    {"half_fade_half_cosine", {200, 100, 50, 255}, 50, 0.5f, 0, {74, 37, 18}},
    // Strength 100: m = 384, w = 384 edge-on: 1.5 times full, past the tables' full value.
    {"strength_100_edge_on_passes_full", {255, 100, 0, 255}, 100, 0.0f, 100, {190, 74, 0}},
    // Strength 400: m = 768, w = 768: 381 for a full channel, kept to the tables' last entry.
    {"strength_400_clamped_to_the_tables", {255, 0, 0, 255}, 100, 0.0f, 400, {255, 0, 0}},
    // A fade above 100 makes the weight negative: no colour, never a wrapped huge one.
    {"fade_above_100_is_black", {255, 255, 255, 255}, 200, 1.0f, 0, {0, 0, 0}},
};
INSTANTIATE_TEST_SUITE_P(Reflections, ReflectionFade, testing::ValuesIn(kFadeCases),
                         test_support::CaseNameFrom(&PlaneFadeCase::name));

// ---------------------------------------------------------------------------------------------
// Records built from planes.

struct PlaneSetup {
    uint32_t flags;
    uint32_t order;
    uint8_t strength;
    uint8_t angleFade;
    uint8_t blurred;
    uint8_t wide;
    uint8_t doubleSided;
    uint32_t passIndex;
    uint32_t passFlags;
};

class PlaneSet {
public:
    ReflectionPlane* Add(const PlaneSetup& setup)
    {
        auto settings = std::make_unique<ReflectionPlaneSettings>();
        settings->orderValue = setup.order;
        settings->strength = setup.strength;
        settings->angleFade = setup.angleFade;
        settings->dataBytes[1] = setup.doubleSided;
        settings->dataBytes[2] = setup.blurred;
        settings->dataBytes[3] = setup.wide;
        settings->passIndex = setup.passIndex;
        auto plane = std::make_unique<ReflectionPlane>();
        plane->flags = setup.flags;
        plane->passFlags = setup.passFlags;
        plane->settings = settings.get();
        settings_.push_back(std::move(settings));
        planes_.push_back(std::move(plane));
        return planes_.back().get();
    }
    ReflectionPlane* At(size_t i) const { return planes_[i].get(); }

private:
    std::vector<std::unique_ptr<ReflectionPlaneSettings>> settings_;
    std::vector<std::unique_ptr<ReflectionPlane>> planes_;
};

struct RebuildCase {
    const char* name;
    std::vector<PlaneSetup> planes;
    uint32_t expectedFlags;
    uint8_t expectedStrength;
    uint8_t expectedAngleFade;
    uint32_t expectedPassMask;
    uint32_t expectedPassFlags;
};

void PrintTo(const RebuildCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReflectionRebuild : public testing::TestWithParam<RebuildCase> {};

TEST_P(ReflectionRebuild, FlagsAndSummariesComeFromThePlanes)
{
    const RebuildCase& c = GetParam();
    PlaneSet set;
    ReflectionPlaneRenderer record;
    for (const PlaneSetup& setup : c.planes)
        ASSERT_EQ(record.AddPlane(set.Add(setup)), 1);
    record.Rebuild();
    EXPECT_EQ(record.recordFlags, c.expectedFlags);
    EXPECT_EQ(record.strength, c.expectedStrength);
    EXPECT_EQ(record.angleFade, c.expectedAngleFade);
    EXPECT_EQ(record.passMask, c.expectedPassMask);
    EXPECT_EQ(record.passFlags, c.expectedPassFlags);
    EXPECT_EQ(record.clearAlpha, 127 - c.expectedStrength * 127 / 100);
}

const RebuildCase kRebuildCases[] = {
    {"one_sharp_mirror",
     {{kPlanePrimary, 0, 40, 30, 0, 0, 0, 2, 0x4}},
     kRecordMirror | kRecordMirrorSimple | kRecordSharp | kRecordNoReference,
     40, 30, 0x4, 0x4},
    {"blurred_material_marker_and_double_sided_mirror",
     {{kPlaneMarker | kPlaneMaterial, 0, 10, 0, 1, 0, 0, 0, 0x1},
      {kPlanePrimary, 3, 0, 0, 1, 1, 1, 5, 0x8}},
     kRecordMarker | kRecordMarkerMaterial | kRecordMaterial | kRecordMirror | kRecordMirrorSimple | kRecordBlurred |
         kRecordWideBlur | kRecordDoubleSided | kRecordNoReference,
     10, 0, 0x21, 0x8},
    {"angle_fade_and_pass_flags_only_from_primary_planes",
     {{0, 1, 70, 90, 0, 0, 0, 1, 0x2}, {kPlanePrimary, 2, 30, 20, 1, 0, 0, 3, 0x10}},
     kRecordMirror | kRecordMirrorSimple | kRecordSharp | kRecordBlurred | kRecordNoReference,
     70, 20, 0xA, 0x10},
    {"pass_index_taken_modulo_32",
     {{kPlanePrimary, 0, 100, 0, 0, 0, 0, 33, 0}},
     kRecordMirror | kRecordMirrorSimple | kRecordSharp | kRecordNoReference,
     100, 0, 0x2, 0},
};
INSTANTIATE_TEST_SUITE_P(Reflections, ReflectionRebuild, testing::ValuesIn(kRebuildCases),
                         test_support::CaseNameFrom(&RebuildCase::name));

TEST(ReflectionPlaneOrder, MarkersComeFirstThenOrderValuesAndEqualPlanesNeverCompareLess)
{
    PlaneSet set;
    ReflectionPlaneRenderer record;
    std::mt19937 random(7);
    // Many equal values and several markers: the order must be a strict weak one to sort.
    for (int i = 0; i < 200; ++i) {
        const bool marker = random() % 7 == 0;
        ASSERT_EQ(record.AddPlane(set.Add({marker ? kPlaneMarker : kPlanePrimary, uint32_t(random() % 4), 0, 0, 0, 0,
                                           0, 0, 0})),
                  1);
    }
    for (int i = 0; i < 200; ++i) {
        const ReflectionPlane* p = set.At(size_t(i));
        EXPECT_FALSE(ReflectionPlaneSortsBefore(p, p)) << "irreflexive";
        const ReflectionPlane* q = set.At(size_t((i * 31 + 5) % 200));
        EXPECT_FALSE(ReflectionPlaneSortsBefore(p, q) && ReflectionPlaneSortsBefore(q, p)) << "asymmetric";
    }
    record.Rebuild();
    ASSERT_EQ(record.planeCount, 200);
    bool seenMirror = false;
    uint32_t lastOrder = 0;
    std::vector<const ReflectionPlane*> kept(record.planes, record.planes + record.planeCount);
    for (const ReflectionPlane* p : kept) {
        const bool marker = (p->flags & kPlaneMarker) != 0;
        if (marker) {
            EXPECT_FALSE(seenMirror) << "a marker after a mirror plane";
            continue;
        }
        if (seenMirror) {
            EXPECT_GE(p->settings->orderValue, lastOrder);
        }
        seenMirror = true;
        lastOrder = p->settings->orderValue;
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(std::unique(kept.begin(), kept.end()), kept.end()) << "every plane kept once";
    EXPECT_EQ(record.Representative(), record.planes[0]);
}

TEST(ReflectionExtent, RectangleCentreAndRadiusSpanEveryPlaneCorner)
{
    PlaneSet set;
    ReflectionPlaneRenderer record;
    ReflectionPlane* a = set.Add({kPlanePrimary, 0, 0, 0, 0, 0, 0, 0, 0});
    ReflectionPlane* b = set.Add({kPlanePrimary, 1, 0, 0, 0, 0, 0, 0, 0});
    // Planes in y = 0 (the representative's node at the origin), axes x and z.
    const Vector3 cornersA[4] = {{-1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 2, 1}, {-1, 0, 2, 1}};
    const Vector3 cornersB[4] = {{2, 0, -1, 1}, {3, 0, -1, 1}, {3, 0, 0, 1}, {2, 0, 0, 1}};
    std::copy(cornersA, cornersA + 4, a->corners);
    std::copy(cornersB, cornersB + 4, b->corners);
    a->distance = 0.0f;
    record.AddPlane(a);
    record.AddPlane(b);
    record.ComputeExtent();
    // Extents +x 3, -x 1, +z 2, -z 1.
    const float expected[4][3] = {{-1, 0, 2}, {3, 0, 2}, {-1, 0, -1}, {3, 0, -1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(record.corners[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(record.corners[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(record.corners[i].z, expected[i][2]) << i;
    }
    EXPECT_FLOAT_EQ(record.centre.x, 1.0f);
    EXPECT_FLOAT_EQ(record.centre.z, 0.5f);
    // Farthest plane corners, (-1, 0, 2) and (3, 0, -1), lie sqrt(4 + 2.25) from the centre.
    EXPECT_FLOAT_EQ(record.radius, 2.5f);
    // No reference node: the group reflects about its own plane.
    EXPECT_NE(record.recordFlags & kRecordNoReference, 0u);
    EXPECT_FLOAT_EQ(record.referencePoint.x, record.centre.x);
    EXPECT_FLOAT_EQ(record.referencePoint.z, record.centre.z);
    EXPECT_FLOAT_EQ(record.referenceAxis.y, 1.0f);
    EXPECT_FLOAT_EQ(record.referenceRadius, 2.5f);
}

TEST(ReflectionMaths, PlanarProjectionPutsPointsOnThePlaneAlongTheLineFromTheEye)
{
    Vector4 plane;
    MakePlane(&plane, Vector3{0, 2, 0, 1}, Vector3{0, 1, 0, 0});
    EXPECT_FLOAT_EQ(plane.w, -2.0f);
    const Vector4 eye{1, 5, -1, 1};
    Matrix44 m;
    PlanarProjectionMatrix(&m, plane, eye);
    for (const Vector4& x : {Vector4{3, 0, 4, 1}, Vector4{-2, 9, 1, 1}, Vector4{0.5f, -3, 7, 1}}) {
        // Row vectors: out_j = sum_i x_i m[i][j].
        float out[4] = {};
        const float in[4] = {x.x, x.y, x.z, x.w};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                out[j] += in[i] * m.m[i][j];
        const float px = out[0] / out[3], py = out[1] / out[3], pz = out[2] / out[3];
        EXPECT_NEAR(py, 2.0f, 1e-4f) << "on the plane";
        // Collinear with the eye and x: the cross product of (p - eye) and (x - eye) vanishes.
        const float ax = px - eye.x, ay = py - eye.y, az = pz - eye.z;
        const float bx = x.x - eye.x, by = x.y - eye.y, bz = x.z - eye.z;
        EXPECT_NEAR(ay * bz - az * by, 0.0f, 1e-3f);
        EXPECT_NEAR(az * bx - ax * bz, 0.0f, 1e-3f);
        EXPECT_NEAR(ax * by - ay * bx, 0.0f, 1e-3f);
    }
}

// ---------------------------------------------------------------------------------------------
// Slots per world and per frame (no display: slots exist, targets do not).

class ReflectionWorld : public testing::Test {
protected:
    ReflectionWorld() { sector_->sectorFlags |= kSectorActive; }
    // The frame step sets render states and the view as a frame would: put back the start ones.
    ~ReflectionWorld() override
    {
        FreeReflectionTargets();
        bdResetRenderStates();
        bdInitViewState();
    }

    // A record of the given kind in the sector, its representative on a visible node.
    ReflectionPlaneRenderer* AddRecord(CQSector* sector, bool sharp, bool blurred, bool visible = true)
    {
        auto** grown = static_cast<ReflectionPlaneRenderer**>(std::realloc(
            sector->reflectionRecords, sizeof(ReflectionPlaneRenderer*) * size_t(sector->reflectionCount + 1)));
        if (grown == nullptr)
            return nullptr;
        sector->reflectionRecords = grown;
        auto* record = new ReflectionPlaneRenderer;
        sector->reflectionRecords[sector->reflectionCount++] = record;
        CQWorldNode* node = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 1);
        if (visible)
            node->StateFlags() |= kNodeStateVisible;
        if (sharp) {
            ReflectionPlane* p = planes_.Add({kPlanePrimary, 0, 0, 0, 0, 0, 0, 0, 0});
            p->node = node;
            record->AddPlane(p);
        }
        if (blurred) {
            ReflectionPlane* p = planes_.Add({kPlanePrimary, 1, 0, 0, 1, 0, 0, 0, 0});
            p->node = node;
            record->AddPlane(p);
        }
        record->Rebuild();
        record->recordFlags |= kRecordVisible;
        return record;
    }

    BehaviourFixture fixture_{16};
    PlaneSet planes_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("First", 3);
};

struct SlotCountCase {
    const char* name;
    std::vector<std::string> settings;
    std::vector<std::pair<bool, bool>> records;  // (sharp, blurred), in the sector's order
    int32_t source;
    int32_t blurred;
    uint16_t sourceSize;
    uint16_t blurredSize;
};

void PrintTo(const SlotCountCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReflectionSlotCounts : public ReflectionWorld, public testing::WithParamInterface<SlotCountCase> {};

TEST_P(ReflectionSlotCounts, TheWorldAsksForSlotsByItsRecordsUpToTheLimit)
{
    const SlotCountCase& c = GetParam();
    test_support::ScopedSettingsStore settings(c.settings);
    for (const auto& [sharp, blurred] : c.records)
        ASSERT_NE(AddRecord(sector_, sharp, blurred), nullptr);
    AllocReflectionTargets(&world_);
    const ReflectionTargetPool& pool = ReflectionTargets();
    EXPECT_EQ(pool.sourceCount, c.source);
    EXPECT_EQ(pool.blurredCount, c.blurred);
    for (int32_t i = 0; i < pool.sourceCount; ++i) {
        EXPECT_EQ(pool.source[i].width, c.sourceSize);
        EXPECT_EQ(pool.source[i].height, c.sourceSize);
        EXPECT_EQ(pool.source[i].depthBits, 16);
        EXPECT_EQ(pool.source[i].target, nullptr) << "no display: no target";
        EXPECT_EQ(pool.source[i].actualWidth, kSlotUnsetSize);
    }
    for (int32_t i = 0; i < pool.blurredCount; ++i) {
        EXPECT_EQ(pool.blurred[i].width, c.blurredSize);
        EXPECT_EQ(pool.blurred[i].height, c.blurredSize);
    }
}

const SlotCountCase kSlotCountCases[] = {
    {"one_sharp_record", {}, {{true, false}}, 1, 0, 512, 128},
    {"second_sharp_record_beyond_the_default_limit", {}, {{true, false}, {true, false}}, 1, 0, 512, 128},
    {"only_record_blurred_still_gets_a_source_slot", {}, {{false, true}}, 1, 1, 512, 128},
    {"limit_two_with_two_sharp_records", {"rprts=2"}, {{true, false}, {true, false}}, 2, 0, 512, 128},
    {"two_blurred_records_share_one_source", {"rprts=3"}, {{false, true}, {false, true}}, 1, 2, 512, 128},
    {"sizes_from_the_settings", {"rprtw=256", "rprth=256", "rpbrtw=64", "rpbrth=64"}, {{true, true}}, 1, 1, 256, 64},
};
INSTANTIATE_TEST_SUITE_P(Reflections, ReflectionSlotCounts, testing::ValuesIn(kSlotCountCases),
                         test_support::CaseNameFrom(&SlotCountCase::name));

TEST_F(ReflectionWorld, TheLastRecordsDestructionFreesEverySlotAndALaterWorldAllocatesThemAgain)
{
    const int32_t before = LiveReflectionRecords();
    auto* extra = new ReflectionPlaneRenderer;
    EXPECT_EQ(LiveReflectionRecords(), before + 1);
    ASSERT_NE(AddRecord(sector_, true, true), nullptr);
    AllocReflectionTargets(&world_);
    ASSERT_EQ(ReflectionTargets().sourceCount, 1);
    delete extra;
    EXPECT_EQ(ReflectionTargets().sourceCount, 1) << "another record is still alive";
    // Remove the sector's records: the last one frees the slots.
    for (int32_t i = 0; i < sector_->reflectionCount; ++i)
        delete sector_->reflectionRecords[i];
    std::free(sector_->reflectionRecords);
    sector_->reflectionRecords = nullptr;
    sector_->reflectionCount = 0;
    if (before == 0) {
        EXPECT_EQ(ReflectionTargets().sourceCount, 0);
        EXPECT_EQ(ReflectionTargets().source, nullptr);
        EXPECT_EQ(ReflectionTargets().blurredCount, 0);
    }
    ASSERT_NE(AddRecord(sector_, true, false), nullptr);
    AllocReflectionTargets(&world_);
    EXPECT_EQ(ReflectionTargets().sourceCount, 1);
}

struct FrameSlotCase {
    const char* name;
    std::vector<std::pair<bool, bool>> records;  // (sharp, blurred) in the sector's order
    int32_t sources;                             // slots in the pool
    int32_t blurredSlots;
    std::vector<int> expectedSource;   // per record in the sector's order: slot index, -1 none
    std::vector<int> expectedBlurred;
};

void PrintTo(const FrameSlotCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReflectionFrameSlots : public ReflectionWorld, public testing::WithParamInterface<FrameSlotCase> {};

TEST_P(ReflectionFrameSlots, VisibleRecordsTakeSlotsFromTheLastRecordOfEachSector)
{
    const FrameSlotCase& c = GetParam();
    std::vector<ReflectionPlaneRenderer*> records;
    for (const auto& [sharp, blurred] : c.records)
        records.push_back(AddRecord(sector_, sharp, blurred));
    test_support::ScopedSettingsStore settings(
        {"rprts=" + std::to_string(c.sources + c.blurredSlots + int(c.records.size()))});
    // Enough records counted that the pool has its slots; then the frame hands them out.
    AllocReflectionTargets(&world_);
    ASSERT_GE(ReflectionTargets().sourceCount, 1);
    // Cut the pool to the case's sizes.
    ReflectionTargetPool& pool = const_cast<ReflectionTargetPool&>(ReflectionTargets());
    pool.sourceCount = std::min(pool.sourceCount, c.sources);
    pool.blurredCount = std::min(pool.blurredCount, c.blurredSlots);
    const ReflectionFrameResult result = RenderReflectionPlanes(&world_);
    EXPECT_EQ(result.counted, int32_t(c.records.size()));
    EXPECT_EQ(result.rendered, 0) << "no target and no camera: nothing is rendered";
    for (size_t i = 0; i < records.size(); ++i) {
        const int source = records[i]->sourceSlot == nullptr ? -1 : int(records[i]->sourceSlot - pool.source);
        const int blurred = records[i]->blurredSlot == nullptr ? -1 : int(records[i]->blurredSlot - pool.blurred);
        EXPECT_EQ(source, c.expectedSource[i]) << "record " << i;
        EXPECT_EQ(blurred, c.expectedBlurred[i]) << "record " << i;
    }
}

const FrameSlotCase kFrameSlotCases[] = {
    // The sector's records are walked last first.
    {"two_blurred_records_share_source_slot_0", {{false, true}, {false, true}}, 1, 2, {0, 0}, {1, 0}},
    {"second_sharp_record_gets_no_slot", {{true, false}, {true, false}}, 1, 0, {-1, 0}, {-1, -1}},
    {"blurred_record_without_a_blurred_slot", {{false, true}, {false, true}}, 1, 1, {0, 0}, {-1, 0}},
    {"sharp_and_blurred_takes_its_own_source", {{true, true}, {true, false}}, 2, 1, {1, 0}, {0, -1}},
};
INSTANTIATE_TEST_SUITE_P(Reflections, ReflectionFrameSlots, testing::ValuesIn(kFrameSlotCases),
                         test_support::CaseNameFrom(&FrameSlotCase::name));

TEST_F(ReflectionWorld, HiddenRecordsAndRecordsOfInactiveSectorsTakeNoSlot)
{
    ReflectionPlaneRenderer* hidden = AddRecord(sector_, true, false, false);
    hidden->Representative()->node->StateFlags() &= ~kNodeStateVisible;
    ReflectionPlaneRenderer* notThisFrame = AddRecord(sector_, true, false);
    notThisFrame->recordFlags &= ~kRecordVisible;
    CQSector* other = world_.MakeSector("Second", 4);
    ReflectionPlaneRenderer* inactive = AddRecord(other, true, false);
    other->sectorFlags &= ~kSectorActive;
    test_support::ScopedSettingsStore settings({"rprts=4"});
    AllocReflectionTargets(&world_);
    const ReflectionFrameResult result = RenderReflectionPlanes(&world_);
    EXPECT_EQ(result.counted, 0);
    for (ReflectionPlaneRenderer* r : {hidden, notThisFrame, inactive})
        EXPECT_EQ(r->sourceSlot, nullptr);
}

TEST_F(ReflectionWorld, ARecordWhoseTargetCouldNotBeMadeIsSkippedWithoutStartingAPass)
{
    ReflectionPlaneRenderer* record = AddRecord(sector_, true, false);
    AllocReflectionTargets(&world_);
    ASSERT_EQ(ReflectionTargets().sourceCount, 1);
    ASSERT_EQ(ReflectionTargets().source[0].target, nullptr) << "no display: the target could not be made";
    CQCamera camera;
    CQCamera* saved = g_currentCamera;
    g_currentCamera = &camera;
    const ReflectionFrameResult result = RenderReflectionPlanes(&world_);
    g_currentCamera = saved;
    EXPECT_EQ(result.counted, 1);
    EXPECT_EQ(result.rendered, 0);
    EXPECT_EQ(record->sourceSlot, &ReflectionTargets().source[0]);
    EXPECT_EQ(CurrentRenderCallbackPass().kind, 0);
    EXPECT_EQ(CurrentRenderCallbackPass().mask, 1);
}

struct ReferenceCase {
    const char* name;
    bool named;         // the representative names a reference node
    bool exists;        // and it is in the world
    bool planeTrigger;  // carrying a plane trigger
    bool ownPlane;      // expected: the group reflects about its own plane
    Vector3 axis;       // expected reference axis (the node stands unturned)
};

void PrintTo(const ReferenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReflectionReference : public ReflectionWorld, public testing::WithParamInterface<ReferenceCase> {};

TEST_P(ReflectionReference, AGroupReflectsThroughItsReferenceNodeOrAboutItsOwnPlane)
{
    const ReferenceCase& c = GetParam();
    constexpr uint32_t kReferenceName = 0x5eed0001;
    ReflectionPlaneRenderer* record = AddRecord(sector_, true, false);
    ReflectionPlane* rep = record->Representative();
    ASSERT_NE(rep, nullptr);
    const Vector3 corners[4] = {{-2, 0, -1, 1}, {2, 0, -1, 1}, {2, 0, 1, 1}, {-2, 0, 1, 1}};
    std::copy(corners, corners + 4, rep->corners);
    rep->normal = Vector3{0, 1, 0, 0};
    if (c.named)
        rep->settings->reference = CQNodeReference{kReferenceName, 0, kNoNodeHandle};
    CQWorldNode* reference = nullptr;
    if (c.exists) {
        reference = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown, 1);
        auto* placed = new Transform(0);  // released with the node
        placed->SetPositionXYZ(5.0f, 2.0f, 7.0f);
        reference->TransformField() = placed;
        reference->Radius() = 3.0f;
        world_.Name(reference, kReferenceName);
        if (c.planeTrigger)
            reference->AddBehaviour(new CQBehaviourTriggerPlane(reference));  // the node owns it
    }
    record->ComputeExtent();
    EXPECT_EQ((record->recordFlags & kRecordNoReference) != 0, c.ownPlane);
    if (c.ownPlane) {
        EXPECT_FLOAT_EQ(record->referencePoint.x, record->centre.x);
        EXPECT_FLOAT_EQ(record->referencePoint.z, record->centre.z);
        EXPECT_FLOAT_EQ(record->referenceRadius, record->radius);
        EXPECT_FLOAT_EQ(record->radius, std::sqrt(5.0f));
    } else {
        EXPECT_FLOAT_EQ(record->referencePoint.x, 5.0f);
        EXPECT_FLOAT_EQ(record->referencePoint.y, 2.0f);
        EXPECT_FLOAT_EQ(record->referencePoint.z, 7.0f);
        EXPECT_FLOAT_EQ(record->referenceRadius, 3.0f);
        // B is the reference's rigid matrix; a plane trigger turns its rows 1 and 2.
        const float row1[3] = {0, 0, c.planeTrigger ? 1.0f : 0.0f};
        EXPECT_FLOAT_EQ(record->referenceB.m[1][2], row1[2]);
        EXPECT_FLOAT_EQ(record->referenceB.m[2][1], c.planeTrigger ? -1.0f : 0.0f);
        EXPECT_FLOAT_EQ(record->referenceB.m[3][0], 5.0f);
    }
    EXPECT_FLOAT_EQ(record->referenceAxis.x, c.axis.x);
    EXPECT_FLOAT_EQ(record->referenceAxis.y, c.axis.y);
    EXPECT_FLOAT_EQ(record->referenceAxis.z, c.axis.z);
}

const ReferenceCase kReferenceCases[] = {
    {"no_reference_named", false, false, false, true, {0, 1, 0, 0}},
    {"reference_missing", true, false, false, true, {0, 1, 0, 0}},
    {"reference_node_z_axis", true, true, false, false, {0, 0, 1, 0}},
    {"reference_with_a_plane_trigger_y_axis", true, true, true, false, {0, 1, 0, 0}},
};
INSTANTIATE_TEST_SUITE_P(Reflections, ReflectionReference, testing::ValuesIn(kReferenceCases),
                         test_support::CaseNameFrom(&ReferenceCase::name));

struct WorldStepCase {
    const char* name;
    bool hasPlanes;  // the world flag the plane behaviours set
};

void PrintTo(const WorldStepCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReflectionWorldSteps : public ReflectionWorld, public testing::WithParamInterface<WorldStepCase> {};

TEST_P(ReflectionWorldSteps, FrameDataAllocatesTheSlotsAndTheActorStepHandsThemOut)
{
    const WorldStepCase& c = GetParam();
    ReflectionPlaneRenderer* record = AddRecord(sector_, true, false);
    if (c.hasPlanes)
        world_.worldFlags |= kWorldHasReflectionPlanes;
    world_.AllocateFrameData();
    EXPECT_EQ(ReflectionTargets().sourceCount, c.hasPlanes ? 1 : 0);
    world_.CollectVisibleActors();
    if (c.hasPlanes) {
        ASSERT_NE(ReflectionTargets().source, nullptr);
        EXPECT_EQ(record->sourceSlot, &ReflectionTargets().source[0]) << "rendered after the actors";
    } else {
        EXPECT_EQ(record->sourceSlot, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Reflections, ReflectionWorldSteps,
                         testing::Values(WorldStepCase{"world_with_planes", true},
                                         WorldStepCase{"world_without_planes", false}),
                         test_support::CaseNameFrom(&WorldStepCase::name));

// ---------------------------------------------------------------------------------------------
// The screen rectangle.

constexpr float kViewWidth = 640.0f;
constexpr float kViewHeight = 480.0f;
constexpr float kViewFov = 1.2f;

struct ScreenCase {
    const char* name;
    Vector3 corners[4];
    Vector3 normal;  // facing the camera
    int32_t viewRectMode;
    bool inside;     // per-corner positions kept
    bool fullView;   // the rectangle is the whole view
    int openSide;    // 0 none, 1 right, -1 left (the rectangle reaches that edge)
};

void PrintTo(const ScreenCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReflectionScreenRect : public testing::TestWithParam<ScreenCase> {
protected:
    ~ReflectionScreenRect() override { bdInitViewState(); }
};

TEST_P(ReflectionScreenRect, CornersAndRectangleFollowTheCamera)
{
    const ScreenCase& c = GetParam();
    bdInitViewState();
    // The camera at the origin looking down +z.
    const Matrix44 camera = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    bdSetCameraMatrix(camera);
    ASSERT_EQ(bdSetFieldOfView(kViewFov, kViewFov * kViewHeight / kViewWidth), 1);
    bdSetAspectRatio(int(kViewWidth), int(kViewHeight));
    float vx = 0, vy = 0, w = 0, h = 0;
    bdGetViewport(&vx, &vy, &w, &h);
    float fovH = 0, fovV = 0;
    bdGetFieldOfView(&fovH, &fovV);
    const float tx = std::tan(fovH / 2), ty = std::tan(fovV / 2);
    const float hw = w / 2, hh = h / 2;

    PlaneSet set;
    ReflectionPlaneRenderer record;
    ReflectionPlane* plane = set.Add({kPlanePrimary, 0, 0, 0, 0, 0, 0, 0, 0});
    plane->normal = c.normal;
    record.AddPlane(plane);
    record.recordFlags = kRecordNoReference;
    record.viewRectMode = c.viewRectMode;
    std::copy(c.corners, c.corners + 4, record.corners);
    record.centre = Vector4{(c.corners[0].x + c.corners[3].x) / 2, (c.corners[0].y + c.corners[3].y) / 2,
                            (c.corners[0].z + c.corners[3].z) / 2, 1};
    record.ComputeScreenRect();

    if (c.inside) {
        for (int i = 0; i < 4; ++i) {
            const float ex = std::clamp(c.corners[i].x / c.corners[i].z / tx * hw, -2047.0f, 2047.0f);
            const float ey = std::clamp(c.corners[i].y / c.corners[i].z / ty * hh, -2047.0f, 2047.0f);
            EXPECT_NEAR(record.screenCorners[i].x, ex, 1e-2f) << i;
            EXPECT_NEAR(record.screenCorners[i].y, ey, 1e-2f) << i;
            EXPECT_FLOAT_EQ(record.screenCorners[i].z, 0.0f);
            EXPECT_NEAR(record.screenUV[i][0], record.screenCorners[i].x / w + 0.5f, 1e-5f);
            EXPECT_NEAR(record.screenUV[i][1], 0.5f - record.screenCorners[i].y / h, 1e-5f);
        }
    } else {
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(record.screenCorners[i].z, 0.5f) << "the quad covers the rectangle";
        // Corners in the order (left, top), (right, top), (left, bottom), (right, bottom).
        EXPECT_FLOAT_EQ(record.screenCorners[0].x, record.screenCorners[2].x);
        EXPECT_FLOAT_EQ(record.screenCorners[1].x, record.screenCorners[3].x);
        EXPECT_FLOAT_EQ(record.screenCorners[0].y, record.screenCorners[1].y);
        EXPECT_FLOAT_EQ(record.screenCorners[2].y, record.screenCorners[3].y);
    }
    if (c.fullView) {
        EXPECT_FLOAT_EQ(record.targetRect[0], -hw);
        EXPECT_FLOAT_EQ(record.targetRect[1], -hh);
        EXPECT_FLOAT_EQ(record.targetRect[2], w);
        EXPECT_FLOAT_EQ(record.targetRect[3], h);
    }
    if (c.openSide > 0) {
        EXPECT_FLOAT_EQ(record.targetRect[0] + record.targetRect[2], hw) << "reaches the right edge";
    }
    if (c.openSide < 0) {
        EXPECT_FLOAT_EQ(record.targetRect[0], -hw) << "reaches the left edge";
    }
    // Never wider than the view.
    EXPECT_GE(record.targetRect[0], -hw - 1e-3f);
    EXPECT_LE(record.targetRect[0] + record.targetRect[2], hw + 1e-3f);
}

const ScreenCase kScreenCases[] = {
    {"in_front_small", {{-1, 1, 10, 1}, {1, 1, 10, 1}, {-1, -1, 10, 1}, {1, -1, 10, 1}}, {0, 0, -1, 0}, 0, true, false, 0},
    {"in_front_far_outside_clamped",
     {{-4000, 1, 1, 1}, {4000, 1, 1, 1}, {-4000, -1, 1, 1}, {4000, -1, 1, 1}}, {0, 0, -1, 0}, 0, true, false, 0},
    {"view_rect_mode_1_keeps_no_corners", {{-1, 1, 10, 1}, {1, 1, 10, 1}, {-1, -1, 10, 1}, {1, -1, 10, 1}}, {0, 0, -1, 0}, 1, false,
     false, 0},
    {"view_rect_mode_2_whole_view", {{-1, 1, 10, 1}, {1, 1, 10, 1}, {-1, -1, 10, 1}, {1, -1, 10, 1}}, {0, 0, -1, 0}, 2, false, true,
     0},
    // A wall at x = 3 running from behind the camera to in front: the corners behind open the
    // right edge (the side the wall is on).
    {"corner_behind_opens_the_right_edge", {{3, 1, -5, 1}, {3, 1, 5, 1}, {3, -1, -5, 1}, {3, -1, 5, 1}}, {-1, 0, 0, 0}, 0, false,
     false, 1},
    // Every corner behind the camera: the wall on the left opens the left edge alone.
    {"edge_on_all_behind_opens_the_left_edge", {{-3, 1, -5, 1}, {-3, 1, -1, 1}, {-3, -1, -5, 1}, {-3, -1, -1, 1}}, {1, 0, 0, 0}, 0,
     false, false, -1},
};
INSTANTIATE_TEST_SUITE_P(Reflections, ReflectionScreenRect, testing::ValuesIn(kScreenCases),
                         test_support::CaseNameFrom(&ScreenCase::name));

// ---------------------------------------------------------------------------------------------
// The simple quads of a pass, read from the scratch buffer they are written to.

class ReflectionDrawPlanes : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(loader_.Started()); }
    ~ReflectionDrawPlanes() override
    {
        bdResetRenderStates();
        bdInitViewState();
    }

    ReflectionPlane* AddPlane(int index, uint32_t group, uint32_t flags = kPlanePrimary, uint32_t passFlags = 0x1)
    {
        ReflectionPlane* p = set_.Add({flags, uint32_t(index), 0, 0, 0, 0, 0, 0, passFlags});
        const float x = float(index);
        const Vector3 corners[4] = {{x, 0, 0, 1}, {x + 1, 0, 0, 1}, {x + 1, 0, 1, 1}, {x, 0, 1, 1}};
        std::copy(corners, corners + 4, p->corners);
        p->passGroup[0] = group;
        p->passColour[0] = 0xFF000000u | uint32_t(index);
        p->uStart = 0.25f;
        p->uEnd = 0.75f;
        p->vStart = 0.1f;
        p->vEnd = 0.9f;
        record_.AddPlane(p);
        return p;
    }
    // The scratch buffer's vertices after a pass.
    const ReflectionSimpleVertex* Written() const
    {
        return static_cast<const ReflectionSimpleVertex*>(bkGetScratchBuffer());
    }
    // Marks every vertex slot so that unwritten ones show.
    void Poison() { std::memset(bkGetScratchBuffer(), 0xCD, kScratchBufferSize); }

    test_support::LoaderSession loader_;
    PlaneSet set_;
    ReflectionPlaneRenderer record_;
};

TEST_F(ReflectionDrawPlanes, WritesFourVerticesPerPlaneFromTheLastAndStopsAt113Planes)
{
    constexpr int kPlanes = 130;
    for (int i = 0; i < kPlanes; ++i)
        AddPlane(i, uint32_t(i / 10));  // a new texture group every ten planes
    Poison();
    record_.DrawPlanes(0);
    const ReflectionSimpleVertex* v = Written();
    const int drawn = kSimpleBatchVertices / 4;
    ASSERT_EQ(drawn, 113);
    for (int k = 0; k < drawn; ++k) {
        const int index = kPlanes - 1 - k;  // planes from the last
        const ReflectionSimpleVertex* q = v + 4 * k;
        EXPECT_FLOAT_EQ(q[0].x, float(index)) << k;
        EXPECT_FLOAT_EQ(q[1].x, float(index + 1)) << k;
        EXPECT_FLOAT_EQ(q[2].z, 1.0f) << k;
        EXPECT_EQ(q[0].colour, 0xFF000000u | uint32_t(index)) << k;
        // (u start, v start), (u end, v start), (u end, v end), (u start, v end).
        EXPECT_FLOAT_EQ(q[0].u, 0.25f);
        EXPECT_FLOAT_EQ(q[1].u, 0.75f);
        EXPECT_FLOAT_EQ(q[2].v, 0.9f);
        EXPECT_FLOAT_EQ(q[3].u, 0.25f);
        EXPECT_FLOAT_EQ(q[3].v, 0.9f);
        EXPECT_FLOAT_EQ(q[0].ny, 1.0f);
    }
    uint32_t after = 0;
    std::memcpy(&after, &v[4 * drawn].colour, sizeof after);
    EXPECT_EQ(after, 0xCDCDCDCDu) << "nothing written past the batch's capacity";
}

TEST_F(ReflectionDrawPlanes, AMarkerPlaneEndsThePassAndOtherPlanesOfThePassAreSkipped)
{
    AddPlane(0, 0);
    AddPlane(1, 0, kPlaneMarker | kPlanePrimary);
    AddPlane(2, 0, kPlanePrimary, 0x2);  // another pass
    AddPlane(3, 0, kPlaneMaterial | kPlanePrimary);
    AddPlane(4, 0);
    Poison();
    record_.DrawPlanes(0);
    const ReflectionSimpleVertex* v = Written();
    EXPECT_EQ(v[0].colour, 0xFF000004u) << "the last plane first";
    uint32_t next = 0;
    std::memcpy(&next, &v[4].colour, sizeof next);
    EXPECT_EQ(next, 0xCDCDCDCDu) << "the marker plane stopped the pass before plane 0";
}

TEST_F(ReflectionDrawPlanes, BlurredPassColoursFadeByTheViewCosine)
{
    ReflectionPlane* p = AddPlane(0, 0, kPlanePrimary, 1u << kReflectionBlurredPass);
    p->settings->angleFade = 100;
    p->settings->colour[0] = 255;
    p->settings->colour[3] = 255;
    p->viewCosine = 1.0f;
    p->passColour[kReflectionBlurredPass] = 0xFF123456u;
    record_.Rebuild();
    Poison();
    record_.DrawPlanes(kReflectionBlurredPass);
    uint32_t expected = 0;
    ReflectionFadeColour(&expected, p->settings->colour, 100, 1.0f, 0);
    EXPECT_EQ(Written()[0].colour, expected);
    EXPECT_NE(Written()[0].colour, 0xFF123456u) << "the pass colour is not used with an angle fade";
}

// ---------------------------------------------------------------------------------------------
// Items queued in front of the planes.

// Remembers whether the queued-draw flag was up when it was drawn.
class QueuedProbe : public test_support::LoggingBehaviour {
public:
    explicit QueuedProbe(const char* name) : LoggingBehaviour(nullptr, kBehaviourKindTrigger, name) {}
    void DrawStage1(void* view) override
    {
        flagSeen = g_reflectionPassDrawing;
        LoggingBehaviour::DrawStage1(view);
    }
    int flagSeen = -1;
};

TEST(ReflectionQueued, LinkedBehavioursOfFacingPlanesOnTheCursorsSideDrawLastFirst)
{
    BehaviourFixture fixture(16);
    PlaneSet set;
    ReflectionPlaneRenderer record;
    QueuedProbe a("a"), b("b"), c("c"), e("e");
    CQBehaviour* linked0[2] = {&a, &e};
    CQBehaviour* linked1[1] = {&b};
    CQBehaviour* linked2[1] = {&c};
    // Plane 0: double-sided, on the cursor's side. Plane 1: the other side. Plane 2: one-sided
    // with no node to face the camera with.
    ReflectionPlane* p0 = set.Add({kPlanePrimary, 0, 0, 0, 0, 0, 1, 0, 0});
    ReflectionPlane* p1 = set.Add({kPlanePrimary | kPlaneQueuedSide, 1, 0, 0, 0, 0, 1, 0, 0});
    ReflectionPlane* p2 = set.Add({kPlanePrimary, 2, 0, 0, 0, 0, 0, 0, 0});
    p0->linked = linked0;
    p0->linkedCount = 2;
    p1->linked = linked1;
    p1->linkedCount = 1;
    p2->linked = linked2;
    p2->linkedCount = 1;
    for (ReflectionPlane* p : {p0, p1, p2})
        record.AddPlane(p);
    test_support::BehaviourLog().clear();
    ReflectionPlaneRenderer::QueuedCursor cursor{2, 0};
    record.DrawQueued(&cursor);
    EXPECT_EQ(test_support::BehaviourLog(), (std::vector<std::string>{"e:DrawStage1", "a:DrawStage1"}));
    EXPECT_EQ(a.flagSeen, 1);
    EXPECT_EQ(e.flagSeen, 1);
    EXPECT_EQ(g_reflectionPassDrawing, 0) << "lowered again";
    EXPECT_EQ(bdIsRenderStateLocked(kRsAlphaBlend), 0) << "blending unlocked again";
    EXPECT_EQ(cursor.plane, -1) << "walked past the first plane";
    bdResetRenderStates();
}

} // namespace
