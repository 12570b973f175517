// The dynamic light read from its designer data: the colour scale and the colour bytes it
// writes at a brightness, the bounds its kind gives the node, the device light its record
// becomes, and the data it refuses (no light, one message).

#include "display/device/device_lights.h"
#include "display/draw/image_resources.h"
#include "engine/behaviours/forward_lighting.h"
#include "engine/behaviours/light_behaviour.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/core/frame_loop.h"
#include "engine/core/lighting_context.h"
#include "engine/overlays/light_alteration_targets.h"
#include "engine/registry/data_reader.h"
#include "engine/world/light_set.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/fast_maths.h"
#include "maths/transform.h"
#include "support/case_names.h"
#include "support/designer_data_writer.h"
#include "support/interpolator_pool.h"
#include "support/light_stream.h"
#include "support/logging_behaviour.h"
#include "support/message_capture.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <limits>
#include <ostream>
#include <vector>

namespace {

using test_support::DesignerDataWriter;

using test_support::LightStream;
using test_support::StreamLight;
constexpr int32_t kLightSentinel = test_support::kLightStreamSentinel;

class LightBehaviourTest : public testing::Test {
protected:
    LightBehaviourTest() : fixture_(16)
    {
        bInitLights();
        sector_ = world_.MakeSector("Lights", 1);
    }
    ~LightBehaviourTest() override { bInitLights(); }

    DynamicLight* Read(const StreamLight& l, uint32_t nodeFlags = kNodeEnabled | kNodeShown)
    {
        CQWorldNode* node = test_support::AddTopLevelNode(sector_, nodeFlags, 0);
        auto* t = new Transform(0);
        t->SetPosition({1.0f, 2.0f, 3.0f, 1.0f});
        node->SetTransform(t, 0);
        t->Release(0);
        auto* light = new DynamicLight(node);
        node->AddBehaviour(light);
        bytes_ = LightStream(l);
        world_.reader = CQDataReader();
        world_.reader.StartStream(bytes_.data(), bytes_.size());
        light->ReadData(&world_);
        EXPECT_EQ(world_.reader.ReadInt(), kLightSentinel) << "read whole";
        return light;
    }

    test_support::BehaviourFixture fixture_;
    test_support::TestWorld world_;
    CQSector* sector_ = nullptr;
    std::vector<uint8_t> bytes_;
};

struct LightScaleCase {
    const char* name;
    uint8_t rgb[3];
    float intensity;
    int32_t brightness;
    float scale;
    uint8_t out[3];
};

void PrintTo(const LightScaleCase& c, std::ostream* os)
{
    *os << c.name;
}

class LightColourScale : public LightBehaviourTest, public testing::WithParamInterface<LightScaleCase> {};

TEST_P(LightColourScale, TheScaleIsOneOverTheLargestChannelTimesIntensityAndBytesAreClampedTo127)
{
    const LightScaleCase& c = GetParam();
    StreamLight l;
    l.rgb[0] = c.rgb[0];
    l.rgb[1] = c.rgb[1];
    l.rgb[2] = c.rgb[2];
    DynamicLight* light = Read(l);
    light->SetIntensity(c.intensity);
    light->UpdateColourScale();
    EXPECT_FLOAT_EQ(light->colourScale, c.scale);
    ASSERT_NE(light->light, nullptr);
    light->FillLight(&light->light->record, c.brightness);
    const DeviceLight& d = light->light->record.light;
    const uint8_t* o = light->outputColour;
    EXPECT_EQ(o[0], c.out[0]);
    EXPECT_EQ(o[1], c.out[1]);
    EXPECT_EQ(o[2], c.out[2]);
    EXPECT_EQ(d.red, c.out[0]);
    EXPECT_EQ(d.green, c.out[1]);
    EXPECT_EQ(d.blue, c.out[2]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LightColourScale,
    testing::Values(LightScaleCase{"RedAtHalfIntensity", {255, 0, 0}, 0.5f, 256, 1.0f / 127.5f, {127, 0, 0}},
                    LightScaleCase{"BlackAtNoIntensity", {0, 0, 0}, 0.0f, 256, 1000.0f, {0, 0, 0}},
                    LightScaleCase{"HalfBrightness", {100, 50, 21}, 1.0f, 128, 1.0f / 100.0f, {50, 25, 10}},
                    LightScaleCase{"DimChannelsCountAsOne", {0, 0, 0}, 0.25f, 256, 4.0f, {0, 0, 0}}),
    test_support::CaseNameFrom(&LightScaleCase::name));

struct LightBoundsCase {
    const char* name;
    int32_t kind;
    std::vector<float> parameters;
    float radius;
    float min[3];
    float max[3];
};

void PrintTo(const LightBoundsCase& c, std::ostream* os)
{
    *os << c.name;
}

class LightBounds : public LightBehaviourTest, public testing::WithParamInterface<LightBoundsCase> {};

TEST_P(LightBounds, TheKindAndItsParametersGiveTheNodesRadiusAndBox)
{
    const LightBoundsCase& c = GetParam();
    StreamLight l;
    l.kind = c.kind;
    l.parameters = c.parameters;
    DynamicLight* light = Read(l);
    EXPECT_EQ(light->lightKind, uint32_t(c.kind));
    CQWorldNode* node = light->node;
    EXPECT_FLOAT_EQ(node->Radius(), c.radius);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(node->Bounds().min[i], c.min[i]) << "axis " << i;
        EXPECT_FLOAT_EQ(node->Bounds().max[i], c.max[i]) << "axis " << i;
    }
}

// The spot's box: 2 x the fast sine of a quarter turn's half, 0.7078125.
constexpr float kLightSpotSide = 1.415625f;

INSTANTIATE_TEST_SUITE_P(
    Kinds, LightBounds,
    testing::Values(
        LightBoundsCase{"PointWithoutAttenuation", 2, {0.0f}, 16666.666f, {-16666.666f, -16666.666f, -16666.666f},
                   {16666.666f, 16666.666f, 16666.666f}},
        LightBoundsCase{"PointAttenuationNegative", 2, {-3.0f}, 16666.666f, {-16666.666f, -16666.666f, -16666.666f},
                        {16666.666f, 16666.666f, 16666.666f}},
        LightBoundsCase{"PointAttenuationTiny", 2, {1e-40f}, 16666.666f, {-16666.666f, -16666.666f, -16666.666f},
                        {16666.666f, 16666.666f, 16666.666f}},
        LightBoundsCase{"PointAttenuationHalf", 2, {0.5f}, 3.3333332f, {-3.3333332f, -3.3333332f, -3.3333332f},
                   {3.3333332f, 3.3333332f, 3.3333332f}},
        LightBoundsCase{"SpotQuarterTurn", 3, {1.0f, 1.5707964f, 0.0f}, 2.0f, {-kLightSpotSide, -kLightSpotSide, 0.0f},
                   {kLightSpotSide, kLightSpotSide, 2.0f}},
        LightBoundsCase{"DirectionalWithRange", 1, {0.0f, 50.0f}, 50.0f, {-50.0f, -50.0f, -50.0f}, {50.0f, 50.0f, 50.0f}},
        LightBoundsCase{"DirectionalUnlimited", 1, {0.0f, 0.0f}, 1e12f, {-1e12f, -1e12f, -1e12f}, {1e12f, 1e12f, 1e12f}}),
    test_support::CaseNameFrom(&LightBoundsCase::name));

TEST_F(LightBehaviourTest, TheFastSineOfTheSpotsHalfAngleIsTheOneItsBoxUses)
{
    EXPECT_FLOAT_EQ(bFastSin(0.7853982f), 0.7078125f);
}

TEST_F(LightBehaviourTest, FixedBoundsAreLeftAsTheyWere)
{
    StreamLight l;
    DynamicLight* light = Read(l, kNodeEnabled | kNodeShown | kNodeFixedBounds);
    EXPECT_EQ(light->lightKind, kLightKindPoint);
    EXPECT_NE(light->light->record.light.kind, kDeviceLightPoint) << "not filled before stage 2";
    EXPECT_NE(light->node->Radius(), DynamicLight::kPointReach / 0.5f);
}

TEST_F(LightBehaviourTest, StageTwoFillsThePointLightAtTheNodeWithItsAttenuation)
{
    StreamLight l;
    l.parameters = {0.25f};
    l.rgb[0] = 100;
    l.rgb[1] = 127;
    l.rgb[2] = 7;
    DynamicLight* light = Read(l);
    light->Notify(&world_, 2);
    const DeviceLight& d = light->light->record.light;
    EXPECT_EQ(d.kind, kDeviceLightPoint);
    EXPECT_FLOAT_EQ(d.vectorA.x, 1.0f);
    EXPECT_FLOAT_EQ(d.vectorA.y, 2.0f);
    EXPECT_FLOAT_EQ(d.vectorA.z, 3.0f);
    EXPECT_FLOAT_EQ(d.vectorB.x, 0.25f);
    EXPECT_EQ(d.red, 100);
    EXPECT_EQ(d.green, 127);
    EXPECT_EQ(d.blue, 7);
    EXPECT_EQ(light->ApplyLight(&light->light->record, {0, 0, 0, 1}, 1.0f, 128), 1);
    EXPECT_EQ(d.red, 50) << "half weight, half colour";
}

TEST_F(LightBehaviourTest, TheSpecularFlagSetsTheRecordsOptionAndValue)
{
    StreamLight l;
    l.flags = kLightSpecularFlag | kLightPriority;
    DynamicLight* light = Read(l);
    EXPECT_EQ(light->lightFlags, kLightSpecularFlag | kLightPriority);
    const DeviceLight& d = light->light->record.light;
    EXPECT_NE(d.flags & kLightSpecular, 0u);
    EXPECT_FLOAT_EQ(d.specularFactor, DynamicLight::kSpecularValue);
}

struct LightRefusedCase {
    const char* name;
    int32_t kind;
    std::vector<float> parameters;
};

void PrintTo(const LightRefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedLight : public LightBehaviourTest, public testing::WithParamInterface<LightRefusedCase> {};

TEST_P(RefusedLight, BuildsNoLightWithOneMessageAndReachesNothing)
{
    const LightRefusedCase& c = GetParam();
    test_support::MessageCapture messages;
    StreamLight l;
    l.kind = c.kind;
    l.parameters = c.parameters;
    DynamicLight* light = Read(l);
    EXPECT_EQ(light->lightKind, kLightKindNone);
    EXPECT_EQ(messages.CountStartingWith("DynamicLight::ReadData:"), 1);
    const Vector3 here = {1.0f, 2.0f, 3.0f, 1.0f};
    EXPECT_EQ(light->LightReaches(&here, light->node, nullptr), 0);
    EXPECT_EQ(light->ApplyLight(&light->light->record, here, 1.0f, 256), 0);
    EXPECT_TRUE(std::isfinite(light->node->Radius()));
}

constexpr float kLightNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kLightInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(Inputs, RefusedLight,
                         testing::Values(LightRefusedCase{"KindZero", 0, {}}, LightRefusedCase{"KindFour", 4, {}},
                                         LightRefusedCase{"NegativeKind", -1, {}},
                                         LightRefusedCase{"PointAttenuationNaN", 2, {kLightNaN}},
                                         LightRefusedCase{"SpotConeInfinite", 3, {1.0f, kLightInf, 0.0f}},
                                         LightRefusedCase{"DirectionalRangeNaN", 1, {0.0f, kLightNaN}}),
                         test_support::CaseNameFrom(&LightRefusedCase::name));

// A room whose portals lead to rooms of their own, each portal's node at a given distance.
class LightReachRooms {
public:
    LightReachRooms(CQSector* sector, const std::vector<float>& distances)
    {
        home = std::make_unique<CQBehaviourRoom>(nullptr);
        home->portalCount = uint16_t(distances.size());
        home->portalCapacity = home->portalCount;
        home->portals = static_cast<CQBehaviourPortal**>(std::calloc(distances.size(), sizeof(CQBehaviourPortal*)));
        for (size_t i = 0; i < distances.size(); ++i) {
            CQWorldNode* node = test_support::AddTopLevelNode(sector, kNodeEnabled, 0);
            auto* t = new Transform(0);
            t->SetPosition({distances[i], 0.0f, 0.0f, 1.0f});
            node->SetTransform(t, 0);
            t->Release(0);
            rooms.push_back(std::make_unique<CQBehaviourRoom>(nullptr));
            portals.push_back(std::make_unique<CQBehaviourPortal>(node));
            // Either side may be the light's room.
            portals.back()->roomA = (i % 2) == 0 ? home.get() : rooms.back().get();
            portals.back()->roomB = (i % 2) == 0 ? rooms.back().get() : home.get();
            home->portals[i] = portals.back().get();
        }
    }

    std::unique_ptr<CQBehaviourRoom> home;
    std::vector<std::unique_ptr<CQBehaviourRoom>> rooms;
    std::vector<std::unique_ptr<CQBehaviourPortal>> portals;
};

// A point light at the origin reaching 100 units.
StreamLight ReachingLight()
{
    StreamLight l;
    l.parameters = {DynamicLight::kPointReach / 100.0f};
    return l;
}

TEST_F(LightBehaviourTest, OnlyTheFirstSixReachableRoomsInPortalOrderEnterTheReach)
{
    // Portals 1 and 4 lie beyond the light; ten rooms in all.
    LightReachRooms rooms(sector_, {10, 500, 20, 30, 400, 40, 50, 60, 70, 80});
    DynamicLight* light = Read(ReachingLight());
    light->node->TransformField()->SetPosition({0.0f, 0.0f, 0.0f, 1.0f});
    light->node->Room() = rooms.home.get();
    light->UpdateReach();
    ASSERT_EQ(light->reachCount, 6);
    const int expected[] = {0, 2, 3, 5, 6, 7};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(light->reachedRooms[i], rooms.rooms[size_t(expected[i])].get()) << "entry " << i;
    light->node->Room() = nullptr;
    light->UpdateReach();
    EXPECT_EQ(light->reachCount, 0) << "a light without a room reaches none";
}

TEST_F(LightBehaviourTest, APeriodOfThreeFromCounterSevenUpdatesOnNineTwelveAndFifteen)
{
    LightReachRooms rooms(sector_, {10});
    DynamicLight* light = Read(ReachingLight());
    light->node->TransformField()->SetPosition({0.0f, 0.0f, 0.0f, 1.0f});
    light->node->Room() = rooms.home.get();
    light->updatePeriod = 3;
    light->frameCounter = 7;
    std::vector<int> updatedOn;
    for (int call = 0; call < 9; ++call) {
        light->reachCount = 0;
        light->UpdateReach();
        if (light->reachCount != 0)
            updatedOn.push_back(light->frameCounter);
    }
    EXPECT_EQ(updatedOn, (std::vector<int>{9, 12, 15}));
    light->updatePeriod = 0;
    light->reachCount = 0;
    light->UpdateReach();
    EXPECT_EQ(light->reachCount, 0) << "period 0 never updates";
    EXPECT_EQ(light->frameCounter, 16) << "nor counts";
    light->node->Room() = nullptr;
}

// A dense 2 x 2 x 2 grid: cell (x, y, z) holds red 100 x, green 200 y, blue 40 + 80 z.
struct MatrixGrid {
    MatrixGrid()
    {
        for (int y = 0; y < 2; ++y)
            for (int z = 0; z < 2; ++z)
                for (int x = 0; x < 2; ++x) {
                    const size_t at = size_t(x + 2 * (z + 2 * y)) * 3;
                    cells[at] = uint8_t(100 * x);
                    cells[at + 1] = uint8_t(200 * y);
                    cells[at + 2] = uint8_t(40 + 80 * z);
                }
        grid.kind = kLightMatrixDense;
        grid.sizeX = grid.sizeY = grid.sizeZ = 2;
        grid.data = cells;
        grid.dataSize = sizeof cells;
    }
    uint8_t cells[24] = {};
    bdLightMatrix grid{};
};

struct MatrixSampleCase {
    const char* name;
    float x, y, z;
    int inside;
    uint8_t rgb[3];
};

void PrintTo(const MatrixSampleCase& c, std::ostream* os)
{
    *os << c.name;
}

class LightMatrixSample : public testing::TestWithParam<MatrixSampleCase> {};

TEST_P(LightMatrixSample, TrilinearInsideTheBoxAndClampedOutside)
{
    const MatrixSampleCase& c = GetParam();
    MatrixGrid m;
    // The box runs from (-1, 0, 0) to (1, 4, 2).
    const float box[6] = {-1.0f, 0.0f, 0.0f, 1.0f, 4.0f, 2.0f};
    uint8_t out[3] = {};
    EXPECT_EQ(SampleLightMatrixGrid(m.grid, box, {c.x, c.y, c.z, 1.0f}, out), c.inside);
    EXPECT_EQ(out[0], c.rgb[0]);
    EXPECT_EQ(out[1], c.rgb[1]);
    EXPECT_EQ(out[2], c.rgb[2]);
}

INSTANTIATE_TEST_SUITE_P(
    Points, LightMatrixSample,
    testing::Values(MatrixSampleCase{"MinimumCorner", -1.0f, 0.0f, 0.0f, 1, {0, 0, 40}},
                    MatrixSampleCase{"MaximumCornerIsTheLastCellInside", 1.0f, 4.0f, 2.0f, 1, {100, 200, 120}},
                    MatrixSampleCase{"Centre", 0.0f, 2.0f, 1.0f, 1, {50, 100, 80}},
                    MatrixSampleCase{"QuarterAlongX", -0.5f, 0.0f, 0.0f, 1, {25, 0, 40}},
                    MatrixSampleCase{"BeyondMaximumClamps", 3.0f, 9.0f, 0.5f, 0, {100, 200, 60}},
                    MatrixSampleCase{"BelowMinimumClamps", -2.0f, -1.0f, -5.0f, 0, {0, 0, 40}}),
    test_support::CaseNameFrom(&MatrixSampleCase::name));

TEST(LightMatrixGrid, ADimensionOfNoughtSamplesNothing)
{
    MatrixGrid m;
    m.grid.sizeY = 0;
    const float box[6] = {0, 0, 0, 1, 1, 1};
    uint8_t out[3] = {};
    EXPECT_EQ(SampleLightMatrixGrid(m.grid, box, {0.5f, 0.5f, 0.5f, 1.0f}, out), 0);
    EXPECT_EQ(out[0], 127);
    EXPECT_EQ(out[1], 127);
    EXPECT_EQ(out[2], 127);
}

struct MatrixBoxCase {
    const char* name;
    float box[6];
    bool usable;
};

void PrintTo(const MatrixBoxCase& c, std::ostream* os)
{
    *os << c.name;
}

class LightMatrixBox : public LightBehaviourTest, public testing::WithParamInterface<MatrixBoxCase> {};

TEST_P(LightMatrixBox, AnEmptyOrNonFiniteAxisIsRefusedWithOneMessageAndSamplesGrey)
{
    const MatrixBoxCase& c = GetParam();
    test_support::MessageCapture messages;
    CQWorldNode* node = test_support::AddTopLevelNode(sector_, kNodeEnabled, 0);
    auto* matrix = new BakedLightMatrix(node);
    node->AddBehaviour(matrix);
    DesignerDataWriter data(true);
    data.Hash(0x6e1d);
    for (float f : c.box)
        data.Float(f);
    data.Int(kLightSentinel);
    bytes_ = data.Bytes();
    world_.reader = CQDataReader();
    world_.reader.StartStream(bytes_.data(), bytes_.size());
    matrix->ReadData(&world_);
    EXPECT_EQ(world_.reader.ReadInt(), kLightSentinel);
    EXPECT_EQ(matrix->gridHash, 0x6e1du);
    EXPECT_EQ(sector_->lightMatrix, matrix) << "a node without a room files it with its sector";
    EXPECT_EQ(matrix->BoxUsable(), c.usable);
    EXPECT_EQ(messages.CountStartingWith("BakedLightMatrix::ReadData:"), c.usable ? 0 : 1);
    uint8_t out[3] = {};
    EXPECT_EQ(matrix->SampleColour({0.5f, 0.5f, 0.5f, 1.0f}, out), 0) << "no grid yet";
    EXPECT_EQ(out[0], 127);
    MatrixGrid m;
    matrix->grid = &m.grid;
    EXPECT_EQ(matrix->SampleColour({0.5f, 0.5f, 0.5f, 1.0f}, out), c.usable ? 1 : 0);
    if (!c.usable) {
        EXPECT_EQ(out[1], 127);
    }
    matrix->grid = nullptr;
    node->RemoveBehaviour(matrix, 0, 1);
    EXPECT_EQ(sector_->lightMatrix, nullptr) << "it leaves its sector as it goes";
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, LightMatrixBox,
    testing::Values(MatrixBoxCase{"UnitBox", {0, 0, 0, 1, 1, 1}, true},
                    MatrixBoxCase{"FlatInY", {0, 1, 0, 1, 1, 1}, false},
                    MatrixBoxCase{"Inverted", {0, 0, 2, 1, 1, 1}, false},
                    MatrixBoxCase{"NotFinite", {0, 0, 0, 1, kLightInf, 1}, false}),
    test_support::CaseNameFrom(&MatrixBoxCase::name));

// Light streams from files, damaged: whatever the bytes, the light reads without a crash, its
// kind is 0 to 3 and the bounds it writes are finite.
TEST_F(LightBehaviourTest, DamagedLightStreamsReadToAKnownKindAndFiniteBounds)
{
    test_support::MessageCapture quiet;
    StreamLight spot;
    spot.kind = int32_t(kLightKindSpot);
    spot.parameters = {0.5f, 1.0f, 0.2f};
    const std::vector<uint8_t> clean = LightStream(spot);
    uint32_t seed = 0x5eed1139u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    constexpr int kDamagedStreams = 200;
    for (int round = 0; round < kDamagedStreams; ++round) {
        std::vector<uint8_t> bytes = clean;
        const int flips = 1 + int(next() % 6);
        for (int f = 0; f < flips; ++f)
            bytes[next() % bytes.size()] = uint8_t(next());
        if (round % 5 == 0)
            bytes.resize(next() % bytes.size());
        CQWorldNode* node = test_support::AddTopLevelNode(sector_, kNodeEnabled | kNodeShown, 0);
        auto* light = new DynamicLight(node);
        node->AddBehaviour(light);
        world_.reader = CQDataReader();
        world_.reader.StartStream(bytes.data(), bytes.size());
        light->ReadData(&world_);
        EXPECT_LE(light->lightKind, kLightKindSpot) << "round " << round;
        EXPECT_TRUE(std::isfinite(node->Radius())) << "round " << round;
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(std::isfinite(node->Bounds().min[i])) << "round " << round;
            EXPECT_TRUE(std::isfinite(node->Bounds().max[i])) << "round " << round;
        }
        light->Notify(&world_, 2);
        node->RemoveBehaviour(light, 0, 1);
        node->Release();
    }
}

TEST_F(LightBehaviourTest, TimedAlterationsReachTheLightsChannelsAndItsNextFill)
{
    test_support::ScopedInterpolatorPool pool(8);
    StreamLight l;
    l.rgb[0] = 0;
    l.rgb[1] = 0;
    l.rgb[2] = 0;
    DynamicLight* light = Read(l);
    LightAlterationTargets targets;
    LightChannels* channels = targets.LightChannelsOf(light);
    ASSERT_EQ(channels, &light->channels);
    EXPECT_EQ(targets.LightChannelsOf(nullptr), nullptr);
    test_support::LoggingBehaviour other(nullptr, kBehaviourKindLight, "not a dynamic light");
    EXPECT_EQ(targets.LightChannelsOf(&other), nullptr);
    // Red from 0 to 100 over two seconds; the first update starts the clock, the second moves
    // it by one second: 50, at intensity 1 and full brightness 50 a channel byte.
    const float from[3] = {0.0f, 0.0f, 0.0f};
    const float to[3] = {100.0f, 0.0f, 0.0f};
    AlterLightColourOverTime(channels, from, to, 2.0f, 0.0f, 0, 0);
    ASSERT_NE(channels->channel[kLightRed].interpolator, kNoInterpolator) << "started";
    ASSERT_NE(channels->changedMask, 0u);
    const float savedStep = timedelta;
    timedelta = 1.0f;
    light->OnSectorUpdate();
    light->OnSectorUpdate();
    timedelta = savedStep;
    light->FillLight(&light->light->record, kLightFullBrightness);
    EXPECT_NEAR(light->light->record.light.red, 50, 1);
    EXPECT_FLOAT_EQ(light->colourScale, 1.0f / light->channels.channel[kLightRed].value);
    StopLightChannels(channels);
}

// A light that leaves its world leaves the world's light set and every forward-lit prop's set
// and picker; one that is destroyed leaves the props' too (the next gathering reads each entry).
TEST_F(LightBehaviourTest, ALightThatLeavesOrGoesIsInNoLightSetAfterwards)
{
    StreamLight l;
    DynamicLight* first = Read(l);
    DynamicLight* second = Read(l);
    LightSet* saved = world_.lightSet;
    world_.lightSet = world_.CreateLightSet(4, kWorldLightFadeStep);
    ASSERT_NE(world_.lightSet, nullptr);
    LightPicker picker;
    picker.lastSlot[1] = 2;  // two point lights
    const DrawListMaterials noParts[1] = {};
    ForwardLighting* forward = ForwardLighting::Make(picker, noParts, 0, &world_);
    ASSERT_NE(forward, nullptr);
    ASSERT_NE(forward->set, nullptr);
    for (LightSet* set : {world_.lightSet, forward->set}) {
        set->Entries()[0] = {first, kLightFullWeight, 0.0f};
        set->Entries()[1] = {second, kLightFullWeight, 1.0f};
        set->count = 2;
    }
    picker.lights[1].PushBack(first);
    picker.lights[1].PushBack(second);

    first->OnRemoveFromWorld(&world_);
    for (LightSet* set : {world_.lightSet, forward->set}) {
        ASSERT_EQ(set->count, 1);
        EXPECT_EQ(set->Entries()[0].light, second);
    }
    ASSERT_EQ(picker.lights[1].Count(), 1u);
    EXPECT_EQ(picker.lights[1][0], second);

    // Destroyed without leaving first: the props let go of it all the same.
    second->node->RemoveBehaviour(second, 0, 1);
    EXPECT_EQ(forward->set->count, 0);
    EXPECT_EQ(picker.lights[1].Count(), 0u);

    delete forward;
    DestroyLightSet(world_.lightSet);
    world_.lightSet = saved;
}


// A plain prop with lights of its own keeps them in a set the world made for it: a light that
// leaves its world, or is destroyed, leaves that set too (the prop's next shadow draw and
// gathering read every entry).
TEST_F(LightBehaviourTest, APlainPropsOwnLightSetLetsGoOfALightThatLeavesOrGoes)
{
    StreamLight l;
    DynamicLight* first = Read(l);
    DynamicLight* second = Read(l);
    DynamicLight* third = Read(l);
    CQWorldNode* propNode = test_support::AddTopLevelNode(sector_, kNodeEnabled | kNodeShown, 0);
    ASSERT_EQ(propNode->Sector()->world, &world_);
    auto* prop = new CQBehaviourProp(propNode);
    propNode->AddBehaviour(prop);
    PropCreationRecord record;
    record.propFlags = kPropLit | kPropOwnLights;
    record.lightCapacity = 3;
    prop->ReadEntityData(&record, 0);
    LightSet* set = prop->lightSet;
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->maxLights, 3);
    set->Entries()[0] = {first, kLightFullWeight, 0.0f};
    set->Entries()[1] = {second, kLightFullWeight / 2, 1.0f};
    set->Entries()[2] = {third, kLightFullWeight, 2.0f};
    set->count = 3;
    set->shadowEntry = &set->Entries()[2];

    first->OnRemoveFromWorld(&world_);
    ASSERT_EQ(set->count, 2);
    EXPECT_EQ(set->Entries()[0].light, second);
    EXPECT_EQ(set->Entries()[0].weight, kLightFullWeight / 2);
    EXPECT_EQ(set->Entries()[1].light, third);
    EXPECT_EQ(set->shadowEntry, &set->Entries()[1]) << "the shadow entry follows its light";

    third->node->RemoveBehaviour(third, 0, 1);
    ASSERT_EQ(set->count, 1);
    EXPECT_EQ(set->Entries()[0].light, second);
    EXPECT_EQ(set->shadowEntry, nullptr) << "the shadow light has gone";

    // A set the prop has freed is no longer walked when a light goes.
    propNode->RemoveBehaviour(prop, 0, 1);
    second->node->RemoveBehaviour(second, 0, 1);
}

} // namespace
