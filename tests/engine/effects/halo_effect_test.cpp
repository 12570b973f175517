// The halo with its designer data in a catalogue instance: the shared record's use count over
// loads and resets, colour packing, the alignment rule, the segment and the local box, the fixed-
// point fades, and the three writers' vertices against positions worked out here from the
// camera and the node (the diamond seen straight on, the mirrored eye, the camera offset, the
// edge-on shrink, the plane-aligned corner, the segment's caps, the beam's side and alpha).

#include "engine/effects/halo_effect.h"

#include "display/views/view_state.h"
#include "display/views/views.h"
#include "engine/core/render_hooks.h"
#include "engine/designer/engine_type_module.h"
#include "engine/render/display_output.h"
#include "engine/resources/resource.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "support/case_names.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

constexpr uint32_t kHfColour = 0x30eddda8;
constexpr uint32_t kHfColour2 = 0xe45f936e;
constexpr uint32_t kHfAlignment = 0xd943cc79;
constexpr uint32_t kHfOptions = 0x1b012820;
constexpr uint32_t kHfHaloTexture = 0xd4e916b4;
constexpr uint32_t kHfHaloMaterial = 0x5ef67ea8;
constexpr uint32_t kHfWidth = 0xcd2c5e7c;
constexpr uint32_t kHfEdgeOn = 0xd3ee8bec;
constexpr uint32_t kHfTextureOrientation = 0x65293314;
constexpr uint32_t kHfSegmentSize = 0xb4a754ee;
constexpr uint32_t kHfCameraOffset = 0x8072cdbb;
constexpr uint32_t kHfBeamShape = 0x36cf256f;
constexpr uint32_t kHfBeamStrength = 0x7b216403;
constexpr uint32_t kHfBeamStartOffset = 0x3996734b;
constexpr uint32_t kHfBeamFadeDistance = 0xe9cfa569;

struct HfVec {
    double x, y, z;
};
HfVec HfRead(const uint8_t* bytes, int slot, int offset)
{
    float f[3];
    std::memcpy(f, bytes + slot * kHaloVertexBytes + offset, sizeof f);
    return {f[0], f[1], f[2]};
}
void HfExpectAt(const HfVec& got, double x, double y, double z, const char* what, int k, double tolerance = 1e-3)
{
    EXPECT_NEAR(got.x, x, tolerance) << what << " " << k;
    EXPECT_NEAR(got.y, y, tolerance) << what << " " << k;
    EXPECT_NEAR(got.z, z, tolerance) << what << " " << k;
}
float HfU(const uint8_t* bytes, int slot)
{
    float u;
    std::memcpy(&u, bytes + slot * kHaloVertexBytes + 16, sizeof u);
    return u;
}
float HfV(const uint8_t* bytes, int slot)
{
    float v;
    std::memcpy(&v, bytes + slot * kHaloVertexBytes + 20, sizeof v);
    return v;
}
uint32_t HfColourAt(const uint8_t* bytes, int slot)
{
    uint32_t c;
    std::memcpy(&c, bytes + slot * kHaloVertexBytes + 12, sizeof c);
    return c;
}

// An eye the display output reports as current.
class HfEyePort : public RenderPort {
public:
    explicit HfEyePort(int eye) : eye_(eye) { previous_ = SetRenderPort(this); }
    ~HfEyePort() override { SetRenderPort(previous_); }
    int OutputEye() override { return eye_; }

private:
    int eye_;
    RenderPort* previous_ = nullptr;
};

// Halos on nodes of one sector, seen by the display's camera from (0, 0, -100) looking along
// +z; the view is put back afterwards, and every halo loaded is reset so the shared record is
// left unused.
class HaloFixture : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        savedView_ = bdView();
        Look(Vector3{0.0f, 0.0f, -100.0f, 1.0f});
        bdSetNearFarPlanes(1.0f, 1000.0f);
        ASSERT_EQ(SharedHaloRenderRecord().UseCount, 0) << "a test before left a use";
    }
    void TearDown() override
    {
        for (CQBehaviourHaloEffect* halo : loaded_)
            halo->OnStageReset(0);
        EXPECT_EQ(SharedHaloRenderRecord().UseCount, 0);
        EXPECT_EQ(SharedHaloRenderRecord().Vertices, nullptr);
        for (CQWorldNode* node : nodes_)
            node->Release();
        bdView() = savedView_;
        ClearTypeModules();
    }
    // The camera at `at`, unturned (right +x, up +y, forward +z).
    static void Look(const Vector3& at)
    {
        const Matrix44 camera = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {at.x, at.y, at.z, 1}}};
        bdSetCameraMatrix(camera);
    }
    CQEntityClass* Data(const char* className = "DefaultHaloEffect")
    {
        CQEntityClass* data = test_support::NewRegisteredInstance(className);
        EXPECT_NE(data, nullptr);
        return data;
    }
    template <class T>
    static void Put(CQEntityClass* data, uint32_t key, const T& value)
    {
        test_support::PutCatalogueValue(data, key, value);
    }
    template <class Halo = CQBehaviourHaloEffect>
    Halo* Load(CQEntityClass* data, const Vector3& at = Vector3{0.0f, 0.0f, 0.0f, 1.0f},
               const Quaternion* turn = nullptr)
    {
        CQWorldNode* node = test_support::AddPlacedNode(sector_);
        nodes_.push_back(node);
        node->EntityInstance() = data;
        node->TransformField()->position = at;
        if (turn != nullptr) {
            node->TransformField()->rotation = *turn;
            node->TransformField()->flags |= kTransformRotated;
        }
        auto* halo = new Halo(node);
        node->AddBehaviour(halo);
        halo->Notify(&world_, 0);
        loaded_.push_back(halo);
        halo->Notify(&world_, 9);
        return halo;
    }
    void Unload(CQBehaviourHaloEffect* halo)
    {
        halo->OnStageReset(0);
        for (auto& h : loaded_)
            if (h == halo)
                h = loaded_.back();
        loaded_.pop_back();
    }
    // The writer's slots, written past a guard that must stay untouched.
    struct Slots {
        uint8_t bytes[(kHaloSegmentSlots + 1) * kHaloVertexBytes];
        Slots() { std::memset(bytes, 0xEE, sizeof bytes); }
    };

    test_support::BehaviourFixture fixture_{16};
    test_support::TestWorld world_{"Halo"};
    CQSector* sector_ = world_.MakeSector("World", 4);
    bdViewState savedView_{};
    std::vector<CQWorldNode*> nodes_;
    std::vector<CQBehaviourHaloEffect*> loaded_;
};

TEST_F(HaloFixture, TheSharedRecordLivesFromTheFirstLoadToTheLastReset)
{
    HaloRenderRecord& record = SharedHaloRenderRecord();
    CQBehaviourHaloEffect* a = Load(Data());
    EXPECT_EQ(record.Initialised, 1u);
    EXPECT_EQ(record.UseCount, 1);
    EXPECT_EQ(record.VertexCapacity, 200);
    ASSERT_NE(record.Vertices, nullptr);
    uint8_t* first = record.Vertices;
    CQBehaviourHaloEffect* b = Load(Data());
    EXPECT_EQ(record.UseCount, 2);
    EXPECT_EQ(record.Vertices, first) << "a second halo shares the block";
    Unload(a);
    EXPECT_EQ(record.UseCount, 1);
    EXPECT_EQ(record.Initialised, 1u);
    EXPECT_EQ(record.Vertices, first);
    // Reset again at another stage: no use is given back.
    b->OnStageReset(3);
    EXPECT_EQ(record.UseCount, 1);
    Unload(b);
    EXPECT_EQ(record.UseCount, 0);
    EXPECT_EQ(record.Initialised, 0u);
    EXPECT_EQ(record.Vertices, nullptr);
    EXPECT_EQ(record.VertexFormat, nullptr);
    // A reset with no use left does not run the count below 0.
    b->OnStageReset(0);
    EXPECT_EQ(record.UseCount, 0);
    Load(Data());
    EXPECT_EQ(record.Initialised, 1u);
    EXPECT_EQ(record.UseCount, 1);
    EXPECT_NE(record.Vertices, nullptr) << "the next load makes the block anew";
}

TEST_F(HaloFixture, LoadingAsksForTheDrawAndTheMovesAndNothingElse)
{
    CQWorldNode* node = test_support::AddPlacedNode(sector_);
    nodes_.push_back(node);
    node->EntityInstance() = Data();
    node->Flags() |= kNodeDynamicBounds;
    auto* halo = new CQBehaviourHaloEffect(node);
    node->AddBehaviour(halo);
    halo->SetCallbackFlags(0x1 | 0x4, 0x1 | 0x4, 1, 0, 1);
    halo->Notify(&world_, 0);
    loaded_.push_back(halo);
    EXPECT_EQ(halo->flags & kCallbackDrawStage2, 0) << "not before stage 9";
    halo->Notify(&world_, 9);
    EXPECT_NE(halo->flags & kCallbackDrawStage2, 0);
    EXPECT_NE(halo->flags & kCallbackTransformChanged, 0);
    EXPECT_EQ(halo->flags & (kCallbackSectorUpdate | kCallbackDrawStage0 | kCallbackDrawStage1), 0);
    EXPECT_EQ(node->Flags() & kNodeDynamicBounds, 0u);
    EXPECT_EQ(halo->World, &world_);
    // The plane goes through the node across its z axis.
    node->TransformField()->position = Vector3{0.0f, 0.0f, 7.0f, 1.0f};
    halo->OnTransformChanged();
    EXPECT_FLOAT_EQ(halo->Plane.z, 1.0f);
    EXPECT_FLOAT_EQ(halo->Plane.w, -7.0f);
}

struct HfPackCase {
    const char* name;
    uint8_t colour[4];
    uint32_t packed;
};
void PrintTo(const HfPackCase& c, std::ostream* out)
{
    *out << c.name;
}
class HaloColourPacking : public testing::TestWithParam<HfPackCase> {};

// (byte x a) / 510, then 2x with 255 from 127: worked out by hand.
TEST_P(HaloColourPacking, EachChannelTimesTheIntensityOver510)
{
    EXPECT_EQ(PackHaloColour(GetParam().colour), GetParam().packed);
}
INSTANTIATE_TEST_SUITE_P(Halo, HaloColourPacking,
                         testing::Values(HfPackCase{"FullIntensity", {255, 128, 0, 255}, 0xFFFF8000u},
                                         HfPackCase{"NoIntensity", {255, 255, 255, 0}, 0xFF000000u},
                                         // 200 x 100 / 510 = 39 (78), 100 x 100 / 510 = 19 (38), 10 x 100 / 510 = 1 (2)
                                         HfPackCase{"PartIntensity", {200, 100, 10, 100}, 0xFF4E2602u},
                                         // 254 x 255 / 510 = 127: full
                                         HfPackCase{"JustFull", {254, 253, 1, 255}, 0xFFFFFC00u}),
                         test_support::CaseNameFrom(&HfPackCase::name));

TEST_F(HaloFixture, BothColoursArePackedFromTheirDesignerValues)
{
    CQEntityClass* data = Data();
    const uint8_t one[4] = {255, 128, 0, 255};
    const uint8_t two[4] = {100, 50, 250, 204};
    Put(data, kHfColour, one);
    Put(data, kHfColour2, two);
    CQBehaviourHaloEffect* halo = Load(data);
    EXPECT_EQ(halo->HaloColour, 0xFFFF8000u);
    EXPECT_EQ(halo->GetHaloColour(), 0xFFFF8000u);
    // 100 x 204 / 510 = 40, 50 x 204 / 510 = 20, 250 x 204 / 510 = 100: doubled 80, 40, 200.
    EXPECT_EQ(halo->HaloColour2, 0xFF5028C8u);
}

struct HfAlignCase {
    const char* name;
    int32_t alignment;
    uint32_t options;
    bool aligned;
};
void PrintTo(const HfAlignCase& c, std::ostream* out)
{
    *out << c.name;
}
class HaloAlignment : public HaloFixture, public testing::WithParamInterface<HfAlignCase> {};

TEST_P(HaloAlignment, PlaneAlignedFollowsTheModeAndTheAngleFade)
{
    CQEntityClass* data = Data();
    Put(data, kHfAlignment, GetParam().alignment);
    Put(data, kHfOptions, GetParam().options);
    CQBehaviourHaloEffect* halo = Load(data);
    EXPECT_EQ((halo->HaloFlags & kHaloPlaneAligned) != 0, GetParam().aligned);
}
INSTANTIATE_TEST_SUITE_P(Halo, HaloAlignment,
                         testing::Values(HfAlignCase{"OneWithoutAngleFade", 1, kHaloDrawHalo, false},
                                         HfAlignCase{"OneWithAngleFade", 1, kHaloDrawHalo | kHaloAngleFade, true},
                                         HfAlignCase{"TwoAlways", 2, kHaloDrawHalo, true},
                                         HfAlignCase{"ThreeNever", 3, kHaloDrawHalo | kHaloAngleFade, false},
                                         HfAlignCase{"ZeroNever", 0, kHaloAngleFade, false}),
                         test_support::CaseNameFrom(&HfAlignCase::name));

TEST_F(HaloFixture, TheSegmentRunsAlongTheLongerSideOfTheTurnedNode)
{
    CQEntityClass* data = Data();
    Put(data, kHfOptions, kHaloDrawHalo | kHaloSegment);
    const float size[5] = {300.0f, 10.0f, 0.0f, 0.0f, 0.0f};
    Put(data, kHfSegmentSize, size);
    Put(data, kHfWidth, 2.0f);
    // A quarter turn about z: the node's x axis is a world axis other than x.
    const Quaternion turn{0.0f, 0.0f, 0.70710677f, 0.70710677f};
    CQBehaviourHaloEffect* halo = Load(data, Vector3{5.0f, 6.0f, 7.0f, 1.0f}, &turn);
    ASSERT_NE(halo->Segment, nullptr);
    Matrix44 m;
    halo->node->TransformField()->GetRigidMatrix(&m);
    EXPECT_NE(halo->HaloFlags & kHaloLongSegment, 0u) << "300 is above 200";
    EXPECT_NEAR(halo->Segment->Axis.x, m.m[0][0], 1e-6f);
    EXPECT_NEAR(halo->Segment->Axis.y, m.m[0][1], 1e-6f);
    EXPECT_NEAR(std::fabs(halo->Segment->Axis.y), 1.0f, 1e-6f) << "x turned onto y";
    EXPECT_NEAR(halo->Segment->EndA.x, 5.0f + 150.0f * m.m[0][0], 1e-3f);
    EXPECT_NEAR(halo->Segment->EndA.y, 6.0f + 150.0f * m.m[0][1], 1e-3f);
    EXPECT_NEAR(halo->Segment->EndB.y, 6.0f - 150.0f * m.m[0][1], 1e-3f);
    EXPECT_NEAR(halo->Segment->EndB.z, 7.0f, 1e-4f);

    // Equal sides choose the y axis, and a short one is not long.
    const float square[5] = {10.0f, 10.0f, 0.0f, 0.0f, 0.0f};
    Put(data, kHfSegmentSize, square);
    halo->ApplySettings();
    EXPECT_EQ(halo->HaloFlags & kHaloLongSegment, 0u);
    EXPECT_NEAR(halo->Segment->Axis.x, m.m[1][0], 1e-6f);
    EXPECT_NEAR(halo->Segment->Axis.y, m.m[1][1], 1e-6f);
    EXPECT_NEAR(halo->Segment->EndA.x, 5.0f + 5.0f * m.m[1][0], 1e-3f);

    // Without the option the segment goes.
    Put(data, kHfOptions, kHaloDrawHalo);
    halo->ApplySettings();
    EXPECT_EQ(halo->Segment, nullptr);
}

struct HfBoxCase {
    const char* name;
    uint32_t options;
    float segment[2];
    float beam[2];
    float width;
    float lo[3];
    float hi[3];
};
void PrintTo(const HfBoxCase& c, std::ostream* out)
{
    *out << c.name;
}
class HaloLocalBox : public HaloFixture, public testing::WithParamInterface<HfBoxCase> {};

TEST_P(HaloLocalBox, MergesTheBeamTheSegmentAndTheCube)
{
    const HfBoxCase& c = GetParam();
    CQEntityClass* data = Data();
    Put(data, kHfOptions, c.options);
    const float size[5] = {c.segment[0], c.segment[1], 0.0f, 0.0f, 0.0f};
    Put(data, kHfSegmentSize, size);
    const float beam[4] = {c.beam[0], c.beam[1], 1.0f, 1.0f};
    Put(data, kHfBeamShape, beam);
    Put(data, kHfWidth, c.width);
    CQBehaviourHaloEffect* halo = Load(data);
    float box[8];
    float radius = 12.5f;
    ASSERT_TRUE(halo->GetLocalBounds(box, &radius));
    EXPECT_EQ(radius, 12.5f) << "the radius argument stays as given";
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(box[i], c.lo[i], 1e-4f) << i;
        EXPECT_NEAR(box[4 + i], c.hi[i], 1e-4f) << i;
    }
    // The node's bounds are the halo's box and its radius the one the box gives.
    const NodeBounds& bounds = halo->node->Bounds();
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(bounds.min[i], c.lo[i], 1e-4f);
        const double reach = std::max(std::fabs(c.lo[i]), std::fabs(c.hi[i]));
        sum += reach * reach;
    }
    EXPECT_NEAR(halo->node->Radius(), std::sqrt(sum), 1e-3);
}
INSTANTIATE_TEST_SUITE_P(
    Halo, HaloLocalBox,
    testing::Values(HfBoxCase{"LongSegment", kHaloDrawHalo | kHaloSegment, {300, 10}, {0, 0}, 2, {-151, -5, -5}, {151, 5, 5}},
                    HfBoxCase{"TallSegment", kHaloDrawHalo | kHaloSegment, {10, 40}, {0, 0}, 6, {-5, -23, -5}, {5, 23, 5}},
                    HfBoxCase{"BeamAndHalo", kHaloDrawHalo | kHaloBeam, {0, 0}, {4, 100}, 2, {-4, -4, -1}, {4, 4, 100}},
                    HfBoxCase{"BeamAlone", kHaloBeam, {300, 10}, {4, 100}, 50, {-4, -4, 0}, {4, 4, 100}},
                    HfBoxCase{"NothingDrawn", 0, {300, 10}, {4, 100}, 50, {0, 0, 0}, {0, 0, 0}},
                    HfBoxCase{"CubeAlone", kHaloDrawHalo, {0, 0}, {4, 100}, 8, {-4, -4, -4}, {4, 4, 4}}),
    test_support::CaseNameFrom(&HfBoxCase::name));

TEST_F(HaloFixture, PartsNotDrawnLetGoOfTheirResources)
{
    CQResource texture(0, 0x1111u, kResourceTypeCustom);
    CQResource material(0, 0x2222u, kResourceTypeCustom);
    CQResource beamTexture(0, 0x3333u, kResourceTypeCustom);
    for (const uint32_t options : {uint32_t(kHaloBeam), uint32_t(kHaloDrawHalo)}) {
        texture.flags = beamTexture.flags = material.flags = kResInitialFlags;
        CQEntityClass* data = Data();
        Put(data, kHfOptions, options);
        Put(data, kHfHaloTexture, AssetValue{0x1111u, &texture, 0});
        Put(data, kHfHaloMaterial, AssetValue{0x2222u, &material, 0});
        Put(data, 0xf5d24ede, AssetValue{0x3333u, &beamTexture, 0});
        Put(data, 0xf94cbfff, AssetValue{0, nullptr, 0});
        Load(data);
        const bool halo = (options & kHaloDrawHalo) != 0;
        EXPECT_EQ((texture.flags & 0x10000) != 0, halo) << options;
        EXPECT_EQ((material.flags & 0x10000) != 0, halo) << options;
        EXPECT_EQ((beamTexture.flags & 0x10000) != 0, !halo) << options;
        // The handles live on this stack only.
        Put(data, kHfHaloTexture, AssetValue{0, nullptr, 0});
        Put(data, kHfHaloMaterial, AssetValue{0, nullptr, 0});
        Put(data, 0xf5d24ede, AssetValue{0, nullptr, 0});
    }
}

struct HfFadeCase {
    const char* name;
    float size, t, w;
    uint32_t fade;
};
void PrintTo(const HfFadeCase& c, std::ostream* out)
{
    *out << c.name;
}
class HaloFadeInBand : public testing::TestWithParam<HfFadeCase> {};

TEST_P(HaloFadeInBand, RisesAcrossTheBand)
{
    const HfFadeCase& c = GetParam();
    EXPECT_NEAR(double(HaloFadeIn(c.size, c.t, c.w)), double(c.fade), 1.0);
}
// Fade-in size 10, rate 50: T 0.1, W 0.05.
INSTANTIATE_TEST_SUITE_P(Halo, HaloFadeInBand,
                         testing::Values(HfFadeCase{"AboveTheBand", 0.2f, 0.1f, 0.05f, 2048},
                                         HfFadeCase{"Midway", 0.125f, 0.1f, 0.05f, 1024},
                                         HfFadeCase{"AQuarterIn", 0.1125f, 0.1f, 0.05f, 512},
                                         HfFadeCase{"NoBand", 0.1f, 0.1f, 0.0f, 2048},
                                         HfFadeCase{"NegativeBand", 0.1f, 0.1f, -0.05f, 2048}),
                         test_support::CaseNameFrom(&HfFadeCase::name));

TEST(HaloFades, TheProximityFadeInSixtyFourThousandths)
{
    // On the axis, and outside the distance: the cosine alone.
    EXPECT_EQ(HaloProximityFade(2048, 0.0f, 1.0f, 100.0f), 2048u);
    EXPECT_EQ(HaloProximityFade(2048, 0.0f, 0.5f, 100.0f), 1024u);
    EXPECT_EQ(HaloProximityFade(2048, 150.0f, 0.25f, 100.0f), 512u);
    // r 25 of 100 with c 0.5: k = 16384, m = 16384, k = (16384 x 16384) >> 15 = 8192,
    // fade = ((65536 - 8192) x 2048) >> 16 = 1792.
    EXPECT_EQ(HaloProximityFade(2048, 25.0f, 0.5f, 100.0f), 1792u);
    // Straight across the axis (c 0) the whole proximity counts: (65536 - 16384) x 2048 >> 16.
    EXPECT_EQ(HaloProximityFade(2048, 25.0f, 0.0f, 100.0f), 1536u);
    // Seen along the axis (c 1) proximity does nothing.
    EXPECT_EQ(HaloProximityFade(2048, 25.0f, 1.0f, 100.0f), 2048u);
}

TEST(HaloFades, TheAngleFactorAndTheAlphaIndex)
{
    EXPECT_EQ(HaloAngleFactor(0.01f), 0);
    EXPECT_EQ(HaloAngleFactor(1.0f), 4096);
    // (0.505 - 0.01) / 0.99 = 0.5: f 2048, g 2048, 4096 - 1024.
    EXPECT_NEAR(HaloAngleFactor(0.505f), 3072, 2);
    EXPECT_EQ(HaloAngleFactor(-1.0f), 0) << "facing away gives no angle, not a negative one";
    EXPECT_EQ(HaloAlphaIndex(2048, 4096, 1.0f), 127);
    EXPECT_EQ(HaloAlphaIndex(1024, 4096, 1.0f), 63);
    EXPECT_EQ(HaloAlphaIndex(2048, 3072, 1.0f), 95);
    EXPECT_EQ(HaloAlphaIndex(2048, 4096, 0.5f), 63);
    EXPECT_EQ(HaloAlphaIndex(2048, 0, 1.0f), 0);
    EXPECT_EQ(HaloAlphaByte(127), 0xFF000000u);
    EXPECT_EQ(HaloAlphaByte(63), 0x7E000000u);
    EXPECT_EQ(HaloAlphaByte(300), 0xFF000000u);
}

TEST_F(HaloFixture, TheQuadSeenStraightOnIsADiamondAroundTheNode)
{
    CQEntityClass* data = Data();
    Put(data, kHfOptions, kHaloDrawHalo);
    Put(data, kHfAlignment, 0);
    Put(data, kHfTextureOrientation, 0);
    Put(data, kHfWidth, 10.0f);
    CQBehaviourHaloEffect* halo = Load(data, Vector3{3.0f, 4.0f, 0.0f, 1.0f});
    Look(Vector3{3.0f, 4.0f, -100.0f, 1.0f});
    halo->ViewDir = Vector3{0.0f, 0.0f, 1.0f, 0.0f};
    Slots out;
    const uint32_t colour = 0x80112233u;
    ASSERT_EQ(halo->WriteHaloQuad(out.bytes, &colour, 0.0f, SharedHaloRenderRecord()), 6);
    const double q = 10.0 * std::sqrt(2.0);
    // Up is the camera's up; right is up x view: (0, 1, 0) x (0, 0, 1) = (1, 0, 0).
    const double expected[4][2] = {{3, 4 + q}, {3 - q, 4}, {3 + q, 4}, {3, 4 - q}};
    for (int k = 0; k < 4; ++k) {
        HfExpectAt(HfRead(out.bytes, k + 1, 0), expected[k][0], expected[k][1], 0.0, "vertex", k);
        EXPECT_EQ(HfColourAt(out.bytes, k + 1), colour);
        EXPECT_EQ(HfU(out.bytes, k + 1), kHaloQuadTable[k][0]);
        EXPECT_EQ(HfV(out.bytes, k + 1), kHaloQuadTable[k][1]);
    }
    EXPECT_EQ(std::memcmp(out.bytes, out.bytes + kHaloVertexBytes, kHaloVertexBytes), 0) << "leading copy";
    EXPECT_EQ(std::memcmp(out.bytes + 5 * kHaloVertexBytes, out.bytes + 4 * kHaloVertexBytes, kHaloVertexBytes), 0);
    // The diamond's edge touches the circle of the halo radius inscribed in the texture square:
    // the edge from V0 to V2 passes the centre at q / sqrt 2 = the width.
    EXPECT_NEAR(q / std::sqrt(2.0), 10.0, 1e-9);
    EXPECT_EQ(out.bytes[6 * kHaloVertexBytes], 0xEE) << "nothing past the six slots";
    // A plain halo carries no extra data: slots 5 to 7 keep what was there.
    EXPECT_EQ(out.bytes[kHaloVertexBytes + 24], 0xEE);
}

TEST_F(HaloFixture, TheMirroredEyeSwapsOnlyTheSideVerticesUs)
{
    CQEntityClass* data = Data();
    Put(data, kHfOptions, kHaloDrawHalo);
    Put(data, kHfAlignment, 0);
    Put(data, kHfTextureOrientation, 0);
    CQBehaviourHaloEffect* halo = Load(data);
    halo->ViewDir = Vector3{0.0f, 0.0f, 1.0f, 0.0f};
    const uint32_t colour = 0xFFFFFFFFu;
    Slots left;
    Slots right;
    {
        HfEyePort eye(kEyeLeft);
        halo->WriteHaloQuad(left.bytes, &colour, 0.0f, SharedHaloRenderRecord());
    }
    {
        HfEyePort eye(kEyeRight);
        halo->WriteHaloQuad(right.bytes, &colour, 0.0f, SharedHaloRenderRecord());
    }
    EXPECT_EQ(HfU(right.bytes, 2), HfU(left.bytes, 3));
    EXPECT_EQ(HfU(right.bytes, 3), HfU(left.bytes, 2));
    EXPECT_NE(HfU(right.bytes, 2), HfU(left.bytes, 2));
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(HfV(right.bytes, k), HfV(left.bytes, k)) << k;
        if (k == 1 || k == 4) {
            EXPECT_EQ(HfU(right.bytes, k), HfU(left.bytes, k)) << k;
        }
        HfVec a = HfRead(left.bytes, k, 0);
        HfVec b = HfRead(right.bytes, k, 0);
        HfExpectAt(b, a.x, a.y, a.z, "same position", k, 0.0);
    }
}

struct HfShrinkCase {
    const char* name;
    uint8_t edgeOn;
    uint32_t options;
    float facing;
    double scale;  // of the full quad
};
void PrintTo(const HfShrinkCase& c, std::ostream* out)
{
    *out << c.name;
}
class HaloEdgeOn : public HaloFixture, public testing::WithParamInterface<HfShrinkCase> {};

TEST_P(HaloEdgeOn, ShrinksTheQuadTowardsItsEdgeOnSize)
{
    const HfShrinkCase& c = GetParam();
    CQEntityClass* data = Data();
    Put(data, kHfOptions, c.options);
    Put(data, kHfAlignment, 0);
    Put(data, kHfWidth, 10.0f);
    Put(data, kHfEdgeOn, c.edgeOn);
    CQBehaviourHaloEffect* halo = Load(data);
    halo->ViewDir = Vector3{0.0f, 0.0f, 1.0f, 0.0f};
    Slots out;
    const uint32_t colour = 0xFFFFFFFFu;
    halo->WriteHaloQuad(out.bytes, &colour, c.facing, SharedHaloRenderRecord());
    EXPECT_NEAR(HfRead(out.bytes, 1, 0).y, 10.0 * std::sqrt(2.0) * c.scale, 1e-3);
}
INSTANTIATE_TEST_SUITE_P(Halo, HaloEdgeOn,
                         testing::Values(HfShrinkCase{"HalfEdgeOn", 50, kHaloDrawHalo | kHaloAngleFade, 0.0f, 0.5},
                                         HfShrinkCase{"HalfFacing", 50, kHaloDrawHalo | kHaloAngleFade, 1.0f, 1.0},
                                         HfShrinkCase{"HalfMidway", 50, kHaloDrawHalo | kHaloAngleFade, 0.5f, 0.75},
                                         HfShrinkCase{"NoShrink", 100, kHaloDrawHalo | kHaloAngleFade, 0.0f, 1.0},
                                         HfShrinkCase{"NoAngleFade", 50, kHaloDrawHalo, 0.0f, 1.0}),
                         test_support::CaseNameFrom(&HfShrinkCase::name));

TEST_F(HaloFixture, TheCameraOffsetPullsEveryVertexTowardsTheCamera)
{
    for (const bool segment : {false, true}) {
        CQEntityClass* data = Data();
        Put(data, kHfOptions, kHaloDrawHalo | (segment ? kHaloSegment : 0u));
        Put(data, kHfAlignment, 0);
        const float size[5] = {40.0f, 10.0f, 0.0f, 0.0f, 0.0f};
        Put(data, kHfSegmentSize, size);
        CQBehaviourHaloEffect* halo = Load(data, Vector3{20.0f, 0.0f, 0.0f, 1.0f});
        Look(Vector3{0.0f, 0.0f, -100.0f, 1.0f});
        Vector3 view{20.0f, 0.0f, 100.0f, 0.0f};
        const float length = std::sqrt(view.x * view.x + view.z * view.z);
        view.x /= length;
        view.z /= length;
        const uint32_t colour = 0xFFFFFFFFu;
        Slots plain;
        Slots pulled;
        halo->ViewDir = view;
        segment ? halo->WriteSegmentHalo(plain.bytes, &colour, SharedHaloRenderRecord())
                : halo->WriteHaloQuad(plain.bytes, &colour, 0.0f, SharedHaloRenderRecord());
        test_support::PutCatalogueValue(data, kHfCameraOffset, 10.0f);
        halo->ApplySettings();
        halo->ViewDir = view;
        segment ? halo->WriteSegmentHalo(pulled.bytes, &colour, SharedHaloRenderRecord())
                : halo->WriteHaloQuad(pulled.bytes, &colour, 0.0f, SharedHaloRenderRecord());
        const int real = segment ? 8 : 4;
        for (int k = 1; k <= real; ++k) {
            const HfVec a = HfRead(plain.bytes, k, 0);
            const HfVec b = HfRead(pulled.bytes, k, 0);
            HfExpectAt(b, a.x - 10.0 * view.x, a.y, a.z - 10.0 * view.z, segment ? "segment" : "quad", k);
        }
    }
}

TEST_F(HaloFixture, APlaneAlignedQuadPutsItsLowerCornerOnThePlane)
{
    CQEntityClass* data = Data();
    Put(data, kHfOptions, kHaloDrawHalo);
    Put(data, kHfAlignment, 2);
    Put(data, kHfTextureOrientation, 1);
    Put(data, kHfWidth, 10.0f);
    // The node turned about x: the plane through it leans.
    const float half = 0.3f;
    const Quaternion turn{std::sin(half), 0.0f, 0.0f, std::cos(half)};
    CQBehaviourHaloEffect* halo = Load(data, Vector3{0.0f, 0.0f, 0.0f, 1.0f}, &turn);
    // The camera on the side the plane's normal points to, above it.
    const Vector4 n0 = halo->Plane;
    const Vector3 k{100.0f * n0.x, 100.0f * n0.y + 30.0f, 100.0f * n0.z, 1.0f};
    Look(k);
    Vector3 view{-k.x, -k.y, -k.z, 0.0f};
    const float length = std::sqrt(view.x * view.x + view.y * view.y + view.z * view.z);
    view.x /= length;
    view.y /= length;
    view.z /= length;
    ASSERT_GT(-(n0.x * view.x + n0.y * view.y + n0.z * view.z), 0.01f) << "the halo faces the camera";
    halo->ViewDir = view;
    Slots out;
    const uint32_t colour = 0xFFFFFFFFu;
    halo->WriteHaloQuad(out.bytes, &colour, 0.5f, SharedHaloRenderRecord());
    const Vector4& p = halo->Plane;
    auto side = [&](const HfVec& v) { return p.x * v.x + p.y * v.y + p.z * v.z + p.w; };
    const HfVec v3 = HfRead(out.bytes, 4, 0);
    EXPECT_NEAR(side(v3), 0.0, 1e-3) << "V3 lies on the plane";
    // ... carried along the ray from the camera: V3, the unprojected corner and the camera are
    // in one line. The unprojected corner is the centre minus up.
    const HfVec v0 = HfRead(out.bytes, 1, 0);
    const HfVec down{-v0.x, -v0.y, -v0.z};  // centre at the origin: V3 before = -V0
    const HfVec toCorner{down.x - k.x, down.y - k.y, down.z - k.z};
    const HfVec toV3{v3.x - k.x, v3.y - k.y, v3.z - k.z};
    const HfVec cross{toCorner.y * toV3.z - toCorner.z * toV3.y, toCorner.z * toV3.x - toCorner.x * toV3.z,
                      toCorner.x * toV3.y - toCorner.y * toV3.x};
    EXPECT_NEAR(cross.x, 0.0, 1e-1);
    EXPECT_NEAR(cross.y, 0.0, 1e-1);
    EXPECT_NEAR(cross.z, 0.0, 1e-1);
    EXPECT_LT(side(down), 0.0) << "the corner was behind the plane";
    // Right lies in the plane, across the view.
    const HfVec v1 = HfRead(out.bytes, 2, 0);
    EXPECT_NEAR(p.x * v1.x + p.y * v1.y + p.z * v1.z, 0.0, 1e-3);

    // Straight along the plane's normal the aligned halo still has its size.
    Quaternion none{0.0f, 0.0f, 0.0f, 1.0f};
    halo->node->TransformField()->rotation = none;
    halo->node->TransformField()->flags &= ~kTransformRotated;
    halo->RefreshPlane();
    Look(Vector3{0.0f, 0.0f, 100.0f, 1.0f});
    halo->ViewDir = Vector3{0.0f, 0.0f, -1.0f, 0.0f};
    halo->WriteHaloQuad(out.bytes, &colour, 1.0f, SharedHaloRenderRecord());
    EXPECT_NEAR(std::fabs(HfRead(out.bytes, 2, 0).x), 10.0 * std::sqrt(2.0), 1e-3);
    EXPECT_TRUE(std::isfinite(HfRead(out.bytes, 4, 0).y));
}

TEST_F(HaloFixture, TextureFollowingTheNodeTurnsWithIt)
{
    CQEntityClass* data = Data();
    Put(data, kHfOptions, kHaloDrawHalo);
    Put(data, kHfAlignment, 0);
    Put(data, kHfTextureOrientation, 2);
    CQBehaviourHaloEffect* halo = Load(data);
    halo->ViewDir = Vector3{0.0f, 0.0f, 1.0f, 0.0f};
    Slots out;
    const uint32_t colour = 0xFFFFFFFFu;
    halo->WriteHaloQuad(out.bytes, &colour, 0.0f, SharedHaloRenderRecord());
    // Unturned, the node's axes are the camera's: the texture sits as in the fixed table.
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(HfU(out.bytes, k + 1), kHaloQuadTable[k][0], 1e-5f) << k;
        EXPECT_NEAR(HfV(out.bytes, k + 1), kHaloQuadTable[k][1], 1e-5f) << k;
    }
    const float(&aligned)[4][2] = kHaloQuadTable;
    // A node turned a quarter about the view turns the coordinates a quarter: vertex 0 takes
    // what vertex 1 or 2 had.
    const Quaternion turn{0.0f, 0.0f, 0.70710677f, 0.70710677f};
    halo->node->TransformField()->rotation = turn;
    halo->node->TransformField()->flags |= kTransformRotated;
    halo->WriteHaloQuad(out.bytes, &colour, 0.0f, SharedHaloRenderRecord());
    const float u0 = HfU(out.bytes, 1);
    const float v0 = HfV(out.bytes, 1);
    const bool fromOne = std::fabs(u0 - aligned[1][0]) < 1e-4f && std::fabs(v0 - aligned[1][1]) < 1e-4f;
    const bool fromTwo = std::fabs(u0 - aligned[2][0]) < 1e-4f && std::fabs(v0 - aligned[2][1]) < 1e-4f;
    EXPECT_TRUE(fromOne || fromTwo) << u0 << ", " << v0;
}

TEST_F(HaloFixture, SegmentCapsReachAcrossTheViewAtTheHaloRadius)
{
    CQEntityClass* data = Data();
    Put(data, kHfOptions, kHaloDrawHalo | kHaloSegment);
    Put(data, kHfAlignment, 0);
    Put(data, kHfWidth, 3.0f);
    const float size[5] = {40.0f, 10.0f, 0.0f, 0.0f, 0.0f};  // along x, 40 long, h = 5 + 3
    Put(data, kHfSegmentSize, size);
    CQBehaviourHaloEffect* halo = Load(data);
    ASSERT_EQ(halo->HaloFlags & kHaloLongSegment, 0u);
    halo->ViewDir = Vector3{0.0f, 0.0f, 1.0f, 0.0f};
    Slots out;
    const uint32_t colour = 0x44332211u;
    ASSERT_EQ(halo->WriteSegmentHalo(out.bytes, &colour, SharedHaloRenderRecord()), 10);
    // Axis +x (EndB to EndA), EndA (20, 0, 0). sideA = x cross z = (0, -1, 0) at length 8;
    // ext = the axis across the view at length 3. sideB = x cross (EndB - K) = x cross
    // (-20, 0, 100), which is (0, -100, 0) scaled to 8.
    const double expected[8][3] = {{23, -8, 0}, {23, 8, 0}, {20, -8, 0}, {20, 8, 0},
                                   {-20, -8, 0}, {-20, 8, 0}, {-23, -8, 0}, {-23, 8, 0}};
    for (int k = 0; k < 8; ++k) {
        HfExpectAt(HfRead(out.bytes, k + 1, 0), expected[k][0], expected[k][1], expected[k][2], "segment", k);
        EXPECT_EQ(HfU(out.bytes, k + 1), kHaloSegmentTable[k][0]);
        EXPECT_EQ(HfV(out.bytes, k + 1), kHaloSegmentTable[k][1]);
        EXPECT_EQ(HfColourAt(out.bytes, k + 1), colour);
    }
    EXPECT_EQ(std::memcmp(out.bytes, out.bytes + kHaloVertexBytes, kHaloVertexBytes), 0);
    EXPECT_EQ(std::memcmp(out.bytes + 9 * kHaloVertexBytes, out.bytes + 8 * kHaloVertexBytes, kHaloVertexBytes), 0);
}

TEST_F(HaloFixture, ALongSegmentMeasuresEachCapFromItsOwnEnd)
{
    CQEntityClass* data = Data();
    Put(data, kHfOptions, kHaloDrawHalo | kHaloSegment);
    Put(data, kHfAlignment, 0);
    Put(data, kHfWidth, 4.0f);
    const float size[5] = {400.0f, 10.0f, 0.0f, 0.0f, 0.0f};
    Put(data, kHfSegmentSize, size);
    CQBehaviourHaloEffect* halo = Load(data);
    ASSERT_NE(halo->HaloFlags & kHaloLongSegment, 0u);
    halo->ViewDir = Vector3{0.0f, 0.0f, 1.0f, 0.0f};
    Slots out;
    const uint32_t colour = 0xFFFFFFFFu;
    halo->WriteSegmentHalo(out.bytes, &colour, SharedHaloRenderRecord());
    // From K (0, 0, -100) to EndA (200, 0, 0) the direction is (2, 0, 1)/sqrt 5; the axis across
    // it at length 4 is (1, 0, -2)/sqrt 5 x 4.
    const double s5 = std::sqrt(5.0);
    const HfVec q0 = HfRead(out.bytes, 1, 0);
    const HfVec a0 = HfRead(out.bytes, 3, 0);
    HfExpectAt(HfVec{q0.x - a0.x, q0.y - a0.y, q0.z - a0.z}, 4.0 / s5, 0.0, -8.0 / s5, "cap A", 0);
    // ... and to EndB (-200, 0, 0) it is (-2, 0, 1)/sqrt 5, across: (1, 0, 2)/sqrt 5 x 4, taken off.
    const HfVec r0 = HfRead(out.bytes, 7, 0);
    const HfVec b0 = HfRead(out.bytes, 5, 0);
    HfExpectAt(HfVec{r0.x - b0.x, r0.y - b0.y, r0.z - b0.z}, -4.0 / s5, 0.0, -8.0 / s5, "cap B", 0);
}

TEST_F(HaloFixture, LookingAlongTheSegmentLeavesTheCapsUnextendedAndFinite)
{
    CQEntityClass* data = Data();
    Put(data, kHfOptions, kHaloDrawHalo | kHaloSegment);
    Put(data, kHfAlignment, 0);
    const float size[5] = {10.0f, 40.0f, 0.0f, 0.0f, 0.0f};  // along y
    Put(data, kHfSegmentSize, size);
    CQBehaviourHaloEffect* halo = Load(data);
    Look(Vector3{0.0f, -100.0f, 0.0f, 1.0f});
    halo->ViewDir = Vector3{0.0f, 1.0f, 0.0f, 0.0f};
    Slots out;
    const uint32_t colour = 0xFFFFFFFFu;
    ASSERT_EQ(halo->WriteSegmentHalo(out.bytes, &colour, SharedHaloRenderRecord()), 10);
    for (int k = 1; k <= 8; ++k) {
        const HfVec v = HfRead(out.bytes, k, 0);
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << k;
    }
    // No extension: the cap vertices are the ends' own.
    const HfVec q0 = HfRead(out.bytes, 1, 0);
    const HfVec a0 = HfRead(out.bytes, 3, 0);
    HfExpectAt(q0, a0.x, a0.y, a0.z, "cap", 0, 0.0);
}

struct HfBeamCase {
    const char* name;
    uint8_t strength;
    float fadeDistance;
    float nearZ;    // the near point on the axis line's side
    uint32_t fade;
    float intensity;
    uint32_t alpha;  // the alpha byte
};
void PrintTo(const HfBeamCase& c, std::ostream* out)
{
    *out << c.name;
}
class HaloBeamAlpha : public HaloFixture, public testing::WithParamInterface<HfBeamCase> {};

// The beam from the origin along +z, radius 4 and length 100, seen from the side along +x.
TEST_P(HaloBeamAlpha, ComesFromTheFadeTheStrengthAndTheNearPoint)
{
    const HfBeamCase& c = GetParam();
    CQEntityClass* data = Data();
    Put(data, kHfOptions, kHaloBeam);
    const float shape[4] = {4.0f, 100.0f, 1.0f, 1.0f};
    Put(data, kHfBeamShape, shape);
    Put(data, kHfBeamStrength, c.strength);
    Put(data, kHfBeamFadeDistance, c.fadeDistance);
    Put(data, kHfBeamStartOffset, 0.0f);
    CQBehaviourHaloEffect* halo = Load(data);
    halo->Fade = c.fade;
    halo->Intensity = c.intensity;
    // The near point: the camera at x = -d with its forward along +x and near 1 puts it at
    // x = -d + 1; the draw computes it, so make it through a draw's first steps.
    const float d = c.nearZ;
    const Matrix44 camera = {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {-d, 0, 50, 1}}};
    bdSetCameraMatrix(camera);
    halo->DrawStage2(nullptr);
    ASSERT_NEAR(HaloNearPoint().x, -d + 1.0f, 1e-4f);
    halo->ViewDir = Vector3{1.0f, 0.0f, 0.0f, 0.0f};
    Slots out;
    ASSERT_EQ(halo->WriteBeamQuad(out.bytes, SharedHaloRenderRecord()), 6);
    EXPECT_EQ(HfColourAt(out.bytes, 1) >> 24, c.alpha);
    EXPECT_EQ(HfColourAt(out.bytes, 1) & 0xFFFFFFu, halo->HaloColour & 0xFFFFFFu);
}
// i = (fade x 127) >> 11 times the intensity; B = strength x fade / 100; with a fade distance
// the alpha index is (i' x B) >> 11 where i' = e / distance x i inside it (e = d - a/L x r,
// here a/L x r = 50/100 x 4 = 2).
INSTANTIATE_TEST_SUITE_P(
    Halo, HaloBeamAlpha,
    testing::Values(HfBeamCase{"NoFadeDistanceIgnoresStrength", 10, 0.0f, 500.0f, 2048, 1.0f, 0xFF},
                    HfBeamCase{"NoFadeDistanceHalfFade", 100, 0.0f, 500.0f, 1024, 1.0f, 126},
                    HfBeamCase{"FarAtFullStrength", 100, 100.0f, 500.0f, 2048, 1.0f, 0xFF},
                    // (127 x 1024) >> 11 = 63 -> 126.
                    HfBeamCase{"FarAtHalfStrength", 50, 100.0f, 500.0f, 2048, 1.0f, 126},
                    // near point 51 from the axis: e = 51 - 2 = 49, i = 49/100 x 127 = 62,
                    // (62 x 2048) >> 11 = 62 -> 124.
                    HfBeamCase{"InsideTheFadeDistance", 100, 100.0f, 52.0f, 2048, 1.0f, 124},
                    HfBeamCase{"TooClose", 100, 100.0f, 3.0f, 2048, 1.0f, 0},
                    HfBeamCase{"HalfIntensity", 100, 0.0f, 500.0f, 2048, 0.5f, 126}),
    test_support::CaseNameFrom(&HfBeamCase::name));

TEST_F(HaloFixture, TheBeamRunsAlongTheNodeAxisAcrossTheView)
{
    CQEntityClass* data = Data();
    Put(data, kHfOptions, kHaloBeam);
    const float shape[4] = {4.0f, 100.0f, 1.0f, 1.0f};
    Put(data, kHfBeamShape, shape);
    Put(data, kHfBeamStartOffset, 2.0f);
    CQBehaviourHaloEffect* halo = Load(data, Vector3{0.0f, 10.0f, 0.0f, 1.0f});
    // Seen along +x: side = x cross z = (0, -1, 0) x 4; the view laid across the axis is
    // side x z = (-4, 0, 0), towards the camera; the start edge moves by it x 2/4.
    halo->ViewDir = Vector3{1.0f, 0.0f, 0.0f, 0.0f};
    Slots out;
    ASSERT_EQ(halo->WriteBeamQuad(out.bytes, SharedHaloRenderRecord()), 6);
    HfExpectAt(HfRead(out.bytes, 1, 0), -2.0, 14.0, 0.0, "start", 0);
    HfExpectAt(HfRead(out.bytes, 2, 0), -2.0, 6.0, 0.0, "start", 1);
    HfExpectAt(HfRead(out.bytes, 3, 0), 0.0, 14.0, 100.0, "end", 2);
    HfExpectAt(HfRead(out.bytes, 4, 0), 0.0, 6.0, 100.0, "end", 3);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(HfU(out.bytes, k + 1), kHaloBeamTable[k][0]);
        EXPECT_EQ(HfV(out.bytes, k + 1), kHaloBeamTable[k][1]);
    }
    EXPECT_NEAR(halo->ViewDir.x, -2.0f, 1e-5f) << "the writer leaves its laid view behind";

    // Looking straight along the axis there is no side: the beam is skipped, nothing written.
    Slots along;
    halo->ViewDir = Vector3{0.0f, 0.0f, 1.0f, 0.0f};
    EXPECT_EQ(halo->WriteBeamQuad(along.bytes, SharedHaloRenderRecord()), 0);
    EXPECT_EQ(along.bytes[0], 0xEE);

    // A zero radius gives this frame's quad no width and the designer value 1 from then on.
    const float thin[4] = {0.0f, 100.0f, 1.0f, 1.0f};
    Put(data, kHfBeamShape, thin);
    halo->ApplySettings();
    halo->ViewDir = Vector3{1.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_EQ(halo->WriteBeamQuad(out.bytes, SharedHaloRenderRecord()), 6);
    const HfVec t0 = HfRead(out.bytes, 1, 0);
    const HfVec t1 = HfRead(out.bytes, 2, 0);
    EXPECT_TRUE(std::isfinite(t0.x));
    EXPECT_EQ(t0.y, t1.y);
    EXPECT_EQ(ReadHaloSettings(data).beamShape[0], 1.0f);
}

} // namespace
