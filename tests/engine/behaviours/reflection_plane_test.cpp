// Reflection-plane behaviours over catalogue instances, staged through their sector: groups
// formed by distance along the normal, by normal and by group id, with the record measured
// over both planes; the draw key against a CRC-32 worked out here bit by bit; a plane framed
// by props that finds none; the layered planes' tint, reflection and base layers worked out by
// hand; the colour-write lock the layered planes hold; and the group's culling from each side.

#include "engine/behaviours/reflection_plane.h"

#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/view_state.h"
#include "display/views/views.h"
#include "engine/designer/engine_type_module.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/frustum.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "support/case_names.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRpTexture = 0xae276118;
constexpr uint32_t kRpOverlayAsset = 0x5fbf1999;
constexpr uint32_t kRpFrameByProps = 0x12772a6e;
constexpr uint32_t kRpRandom = 0x4b0e58ff;
constexpr uint32_t kRpTwoSided = 0x4a956024;
constexpr uint32_t kRpBlurred = 0x3e9be5df;
constexpr uint32_t kRpTransparency = 0x53f86b09;
constexpr uint32_t kRpGroupId = 0xcce35673;
constexpr uint32_t kRpTintMode = 0x5393aa0d;
constexpr uint32_t kRpTintColour = 0x24cef41f;

// CRC-32 as the engine forms its keys: most significant bit first, polynomial 0x04C11DB7,
// nothing reflected, register starting at 0, no final inversion; one bit at a time.
uint32_t BitwiseCrc(const std::vector<uint8_t>& bytes)
{
    uint32_t reg = 0;
    for (uint8_t byte : bytes) {
        reg ^= uint32_t(byte) << 24;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
    }
    return reg;
}

void AppendLeWord(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// The 20 bytes of a draw key, little-endian.
uint32_t ExpectedDrawKey(uint32_t overlay, uint32_t base, uint32_t random, uint8_t mask)
{
    std::vector<uint8_t> bytes;
    AppendLeWord(bytes, overlay);
    AppendLeWord(bytes, base);
    AppendLeWord(bytes, 0);
    AppendLeWord(bytes, random);
    bytes.push_back(mask);
    bytes.insert(bytes.end(), 3, 0);
    return BitwiseCrc(bytes);
}

class ReflectionPlaneFixture : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        savedView_ = bdView();
        savedSeed_ = bkRandomSeed;
        colourWrite_ = bdGetRenderState(kRsColourWrite);
    }
    void TearDown() override
    {
        for (CQWorldNode* node : nodes_)
            node->Release();
        nodes_.clear();
        bdView() = savedView_;
        bkRandomSeed = savedSeed_;
        bdSetRenderState(kRsColourWrite, colourWrite_, 0);
        ClearTypeModules();
    }

    // A plane of the class on a node at the position, its instance's values set by `setUp`.
    template <class Plane, class SetUp>
    Plane* Make(const char* className, const Vector3& at, SetUp setUp, float width = 500.0f, float height = 200.0f)
    {
        CQEntityClass* data = test_support::NewRegisteredInstance(className);
        EXPECT_NE(data, nullptr);
        if (data == nullptr)
            return nullptr;
        setUp(data);
        CQWorldNode* node = test_support::AddPlacedNode(sector_);
        node->EntityInstance() = data;
        node->TransformField()->position = at;
        auto* plane = new Plane(node);
        node->AddBehaviour(plane);
        plane->width = width;
        plane->height = height;
        nodes_.push_back(node);
        return plane;
    }
    CQBehaviourReflectionPlane* MakePlain(const Vector3& at, uint8_t groupId = 0)
    {
        return Make<CQBehaviourReflectionPlane>("ReflectionPlane", at, [&](CQEntityClass* d) {
            test_support::PutCatalogueValue(d, kRpGroupId, groupId);
        });
    }
    void Stage(int last)
    {
        for (int s = 0; s <= last; ++s)
            sector_->SetStage(s);
    }
    static void Look(const Vector3& at, const Matrix44& orientation)
    {
        Matrix44 camera = orientation;
        camera.m[3][0] = at.x, camera.m[3][1] = at.y, camera.m[3][2] = at.z, camera.m[3][3] = 1.0f;
        bdSetCameraMatrix(camera);
    }

    test_support::BehaviourFixture fixture_{16};
    test_support::TestWorld world_{"Mirrors"};
    CQSector* sector_ = world_.MakeSector("Hall", 4);
    std::vector<CQWorldNode*> nodes_;
    bdViewState savedView_{};
    uint32_t savedSeed_ = 0;
    int colourWrite_ = 0;
};

// ---------------------------------------------------------------------------------------------

struct RpGroupCase {
    const char* name;
    float apart;       // along the first plane's normal (+y)
    float tilt;        // of the second plane's normal, towards +x
    uint8_t groupId;   // of the second plane
    int records;
};
void PrintTo(const RpGroupCase& c, std::ostream* out)
{
    *out << c.name;
}
class ReflectionPlaneGroups : public ReflectionPlaneFixture, public testing::WithParamInterface<RpGroupCase> {};

TEST_P(ReflectionPlaneGroups, CoplanarPlanesWithTheSameSettingsShareOneRecord)
{
    const RpGroupCase& c = GetParam();
    CQBehaviourReflectionPlane* a = MakePlain(Vector3{0.0f, 0.0f, 0.0f, 1.0f});
    CQBehaviourReflectionPlane* b = MakePlain(Vector3{600.0f, c.apart, 0.0f, 1.0f}, c.groupId);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    if (c.tilt != 0.0f) {
        // A turn about z tips the normal (the node's y axis) towards x.
        const float h = c.tilt * 0.5f;
        b->node->TransformField()->rotation = Quaternion{0.0f, 0.0f, std::sin(h), std::cos(h)};
        b->node->TransformField()->flags |= kTransformRotated;
    }
    Stage(6);
    EXPECT_NE(world_.worldFlags & kWorldHasReflectionPlanes, 0u) << "the plane's own world renders reflections";
    ASSERT_EQ(sector_->reflectionCount, c.records);
    ASSERT_EQ(sector_->reflectionCapacity, c.records);
    const int masters = ((a->surface.flags & kPlaneMaster) ? 1 : 0) + ((b->surface.flags & kPlaneMaster) ? 1 : 0);
    EXPECT_EQ(masters, c.records);
    if (c.records == 1) {
        // Whichever staged first is the master; the other joins it.
        CQBehaviourReflectionPlane* first = (a->surface.flags & kPlaneMaster) ? a : b;
        CQBehaviourReflectionPlane* second = first == a ? b : a;
        EXPECT_EQ(second->master, first);
        EXPECT_EQ(first->memberCount, 2);
        EXPECT_EQ(first->Record(), sector_->reflectionRecords[0]);
        ReflectionPlaneRenderer* r = a->Record();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(b->Record(), r);
        ASSERT_EQ(r->planeCount, 2);
        // The record spans both rectangles: x from -250 to 850, z from -100 to 100.
        float lowX = 1e9f, highX = -1e9f, lowZ = 1e9f, highZ = -1e9f;
        for (const Vector4& corner : r->corners) {
            lowX = std::min(lowX, corner.x), highX = std::max(highX, corner.x);
            lowZ = std::min(lowZ, corner.z), highZ = std::max(highZ, corner.z);
        }
        EXPECT_NEAR(lowX, -250.0f, 1e-3f);
        EXPECT_NEAR(highX, 850.0f, 1e-3f);
        EXPECT_NEAR(lowZ, -100.0f, 1e-3f);
        EXPECT_NEAR(highZ, 100.0f, 1e-3f);
        EXPECT_NEAR(r->centre.x, 300.0f, 1e-3f);
        // The rectangle lies at the representative's height; the other plane's far corners
        // are 550 across, 100 deep and `apart` off it.
        EXPECT_NEAR(r->radius, std::sqrt(550.0f * 550.0f + 100.0f * 100.0f + c.apart * c.apart), 1e-2f);
    } else {
        EXPECT_EQ(a->master, nullptr);
        EXPECT_EQ(b->master, nullptr);
        ASSERT_NE(a->Record(), nullptr);
        ASSERT_NE(b->Record(), nullptr);
        EXPECT_NE(a->Record(), b->Record());
        EXPECT_EQ(a->Record()->planeCount, 1);
        EXPECT_EQ(b->Record()->planeCount, 1);
    }
}
INSTANTIATE_TEST_SUITE_P(ReflectionPlane, ReflectionPlaneGroups,
                         testing::Values(RpGroupCase{"FortyUnitsApart", 40.0f, 0.0f, 0, 1},
                                         RpGroupCase{"FortyOneUnitsApart", 41.0f, 0.0f, 0, 2},
                                         RpGroupCase{"FortyUnitsBelow", -40.0f, 0.0f, 0, 1},
                                         RpGroupCase{"OtherGroupId", 0.0f, 0.0f, 3, 2},
                                         RpGroupCase{"NormalTurnedAHundredthOfARadian", 0.0f, 0.01f, 0, 2}),
                         test_support::CaseNameFrom(&RpGroupCase::name));

class ReflectionPlaneLateStaging : public ReflectionPlaneFixture, public testing::WithParamInterface<int> {};

// The sector's first stage call may come late: its nodes then run every stage up to it at once.
TEST_P(ReflectionPlaneLateStaging, EachMasterTakesARecordOfItsOwn)
{
    CQBehaviourReflectionPlane* a = MakePlain(Vector3{0.0f, 0.0f, 0.0f, 1.0f}, 1);
    CQBehaviourReflectionPlane* b = MakePlain(Vector3{0.0f, 0.0f, 900.0f, 1.0f}, 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    test_support::MessageCapture messages;
    for (int s = GetParam(); s <= 6; ++s)
        sector_->SetStage(s);
    EXPECT_EQ(messages.CountStartingWith("CQBehaviourReflectionPlane:"), 0);
    ASSERT_EQ(sector_->reflectionCapacity, 2);
    EXPECT_EQ(sector_->reflectionCount, 2);
    ASSERT_NE(a->Record(), nullptr);
    ASSERT_NE(b->Record(), nullptr);
    EXPECT_NE(a->Record(), b->Record());
    EXPECT_EQ(a->Record()->planeCount, 1);
    EXPECT_EQ(b->Record()->planeCount, 1);
}

INSTANTIATE_TEST_SUITE_P(FirstStage, ReflectionPlaneLateStaging, testing::Values(0, 2, 3, 4, 5, 6),
                         [](const testing::TestParamInfo<int>& info) {
                             return "from_stage_" + std::to_string(info.param);
                         });

class ReflectionPlaneJoiningLate : public ReflectionPlaneFixture, public testing::WithParamInterface<int> {};

// Planes made after the sector has run some of its stages are first staged in its next call
// (here: the same stage again, then the rest). One joins the first plane's group, one starts a
// group of its own: every master keeps or takes a record of its own, and each group is measured
// with all its planes, however late they came.
TEST_P(ReflectionPlaneJoiningLate, EveryGroupHasItsRecordAndItsWholeExtent)
{
    const int earlyLast = GetParam();
    test_support::MessageCapture messages;
    CQBehaviourReflectionPlane* first = MakePlain(Vector3{0.0f, 0.0f, 0.0f, 1.0f}, 1);
    ASSERT_NE(first, nullptr);
    Stage(earlyLast);
    CQBehaviourReflectionPlane* joining = MakePlain(Vector3{600.0f, 0.0f, 0.0f, 1.0f}, 1);
    CQBehaviourReflectionPlane* own = MakePlain(Vector3{0.0f, 0.0f, 900.0f, 1.0f}, 2);
    ASSERT_NE(joining, nullptr);
    ASSERT_NE(own, nullptr);
    for (int s = earlyLast; s <= 6; ++s)
        sector_->SetStage(s);

    EXPECT_EQ(messages.CountStartingWith("CQBehaviourReflectionPlane:"), 0);
    EXPECT_EQ(messages.CountStartingWith("CQSector::"), 0);
    EXPECT_EQ(sector_->reflectionCount, 2);
    EXPECT_EQ(sector_->reflectionCapacity, 2);
    EXPECT_EQ(joining->master, first);
    ReflectionPlaneRenderer* shared = first->Record();
    ReflectionPlaneRenderer* alone = own->Record();
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(alone, nullptr);
    EXPECT_NE(shared, alone);
    EXPECT_EQ(joining->Record(), shared);
    ASSERT_EQ(shared->planeCount, 2);
    ASSERT_EQ(alone->planeCount, 1);
    // The shared rectangle spans both planes (x from -250 to 850); the lone one is its plane's.
    float lowX = 1e9f, highX = -1e9f;
    for (const Vector4& corner : shared->corners)
        lowX = std::min(lowX, corner.x), highX = std::max(highX, corner.x);
    EXPECT_NEAR(lowX, -250.0f, 1e-3f);
    EXPECT_NEAR(highX, 850.0f, 1e-3f);
    EXPECT_NEAR(shared->centre.x, 300.0f, 1e-3f);
    EXPECT_NEAR(alone->centre.x, 0.0f, 1e-3f);
    EXPECT_NEAR(alone->centre.z, 900.0f, 1e-3f);
    EXPECT_NEAR(alone->radius, std::sqrt(250.0f * 250.0f + 100.0f * 100.0f), 1e-2f);
}

INSTANTIATE_TEST_SUITE_P(AfterStage, ReflectionPlaneJoiningLate, testing::Values(2, 3, 4, 5, 6),
                         [](const testing::TestParamInfo<int>& info) {
                             return "after_stage_" + std::to_string(info.param);
                         });

TEST_F(ReflectionPlaneFixture, TheRingHoldsEveryPlaneAndEmptiesWithThem)
{
    ASSERT_EQ(CQBehaviourReflectionPlane::Ring(), nullptr);
    CQBehaviourReflectionPlane* a = MakePlain(Vector3{0.0f, 0.0f, 0.0f, 1.0f});
    CQBehaviourReflectionPlane* b = MakePlain(Vector3{0.0f, 0.0f, 0.0f, 1.0f});
    CQBehaviourReflectionPlane* c = MakePlain(Vector3{0.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(CQBehaviourReflectionPlane::Ring(), a);
    // Each new plane goes right after the one the ring holds.
    EXPECT_EQ(a->NextPlane(), c);
    EXPECT_EQ(c->NextPlane(), b);
    EXPECT_EQ(b->NextPlane(), a);
    nodes_.front()->Release();
    nodes_.erase(nodes_.begin());
    EXPECT_EQ(CQBehaviourReflectionPlane::Ring(), b) << "the ring's pointer moves to the previous plane";
    EXPECT_EQ(b->NextPlane(), c);
    EXPECT_EQ(c->NextPlane(), b);
    for (CQWorldNode* node : nodes_)
        node->Release();
    nodes_.clear();
    EXPECT_EQ(CQBehaviourReflectionPlane::Ring(), nullptr);
}

// ---------------------------------------------------------------------------------------------

struct RpKeyCase {
    const char* name;
    uint32_t base;
    uint32_t overlay;
    bool blurred;
    bool random;
};
void PrintTo(const RpKeyCase& c, std::ostream* out)
{
    *out << c.name;
}
class ReflectionPlaneKeys : public ReflectionPlaneFixture, public testing::WithParamInterface<RpKeyCase> {};

TEST_P(ReflectionPlaneKeys, TheDrawKeyIsTheCrcOfTheTexturesRandomAndBlurMask)
{
    const RpKeyCase& c = GetParam();
    bkRandomSeed = 12345;
    const uint32_t random = c.random ? ((12345u * 214013u + 2531011u) >> 16) & 0x7FFFu : 0u;
    auto* plane = Make<CQBehaviourReflectionPlane>("ReflectionPlane", Vector3{0.0f, 0.0f, 0.0f, 1.0f},
                                                   [&](CQEntityClass* d) {
                                                       test_support::PutCatalogueValue(d, kRpTexture, AssetValue{c.base, nullptr, 0});
                                                       test_support::PutCatalogueValue(d, kRpOverlayAsset, AssetValue{c.overlay, nullptr, 0});
                                                       test_support::PutCatalogueValue(d, kRpBlurred, uint8_t(c.blurred));
                                                       test_support::PutCatalogueValue(d, kRpRandom, uint8_t(c.random));
                                                   });
    ASSERT_NE(plane, nullptr);
    Stage(0);
    EXPECT_EQ(plane->data.orderValue, ExpectedDrawKey(c.overlay, c.base, random, c.blurred ? 0xFF : 0));
    EXPECT_EQ(bkRandomSeed, c.random ? 12345u * 214013u + 2531011u : 12345u) << "one draw only with the switch";
    EXPECT_EQ(plane->surface.surfaceColour, 0xFFFFFFFFu);
    EXPECT_EQ((plane->surface.flags & kPlaneMaterial) != 0, c.overlay != 0) << "the overlay variant";
    EXPECT_EQ(plane->data.dataBytes[2], c.blurred ? 1 : 0);
}
INSTANTIATE_TEST_SUITE_P(ReflectionPlane, ReflectionPlaneKeys,
                         testing::Values(RpKeyCase{"Sharp", 0x11223344u, 0xaf6b0226u, false, false},
                                         RpKeyCase{"Blurred", 0x11223344u, 0xaf6b0226u, true, false},
                                         RpKeyCase{"NoOverlayBlurred", 0xdeadbeefu, 0u, true, false},
                                         RpKeyCase{"RandomVariation", 0x01020304u, 0x05060708u, false, true}),
                         test_support::CaseNameFrom(&RpKeyCase::name));

TEST_F(ReflectionPlaneFixture, APlaneFramedByPropsThatFindsNoneKeepsItsRectangle)
{
    auto* plane = Make<CQBehaviourReflectionPlane>(
        "ReflectionPlane", Vector3{10.0f, 0.0f, 0.0f, 1.0f},
        [](CQEntityClass* d) {
            test_support::PutCatalogueValue(d, kRpFrameByProps, uint8_t(1));
            test_support::PutCatalogueValue(d, kRpTexture, AssetValue{0x1234u, nullptr, 0});
        },
        0.0f, 60.0f);
    ASSERT_NE(plane, nullptr);
    Stage(0);
    const ReflectionPlaneValues v = ReadReflectionPlaneValues(plane->node->EntityInstance());
    EXPECT_FALSE(v.FrameByProps) << "switched off in the instance";
    EXPECT_EQ(v.BaseTexture.nameHash, 0u);
    EXPECT_EQ(v.OverlayAsset.nameHash, 0u);
    EXPECT_FALSE(plane->surface.flags & kPlaneMarker);
    EXPECT_EQ(plane->width, 500.0f) << "a width of 0";
    EXPECT_EQ(plane->data.orderValue, ExpectedDrawKey(0, 0, 0, 0));
    // Axis 0 on an unturned node: normal +y, first direction -x, second +z.
    const Vector3 expected[4] = {{-240.0f, 0.0f, 30.0f, 1.0f},
                                 {260.0f, 0.0f, 30.0f, 1.0f},
                                 {-240.0f, 0.0f, -30.0f, 1.0f},
                                 {260.0f, 0.0f, -30.0f, 1.0f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(plane->surface.corners[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(plane->surface.corners[i].y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(plane->surface.corners[i].z, expected[i].z) << i;
    }
    EXPECT_FLOAT_EQ(plane->surface.normal.y, 1.0f);
}

// A plane framed by a prop under it: the box of the prop's node, placed by its transform, is
// projected on the plane's two directions (-x and +z for axis 0), and the corners frame what it
// covers, whatever the plane's own width and height; the node's radius is half the diagonal.
TEST_F(ReflectionPlaneFixture, APlaneFramedByAPropTakesItsCornersFromThePropsBox)
{
    auto* plane = Make<CQBehaviourReflectionPlane>(
        "ReflectionPlane", Vector3{10.0f, 0.0f, 0.0f, 1.0f},
        [](CQEntityClass* d) { test_support::PutCatalogueValue(d, kRpFrameByProps, uint8_t(1)); }, 0.0f, 60.0f);
    ASSERT_NE(plane, nullptr);
    CQWorldNode* propNode = test_support::AddPlacedNode(sector_, plane->node);
    nodes_.insert(nodes_.begin(), propNode);  // released before its parent
    propNode->TransformField()->position = Vector3{12.0f, 0.0f, 5.0f, 1.0f};
    NodeBounds& box = propNode->Bounds();
    const float low[4] = {-1.0f, -1.0f, -1.0f, 1.0f}, high[4] = {1.0f, 1.0f, 2.0f, 1.0f};
    std::memcpy(box.min, low, sizeof low);
    std::memcpy(box.max, high, sizeof high);
    propNode->AddBehaviour(new test_support::LoggingBehaviour(propNode, kBehaviourKindProp, "prop"));
    Stage(0);
    const ReflectionPlaneValues v = ReadReflectionPlaneValues(plane->node->EntityInstance());
    EXPECT_TRUE(v.FrameByProps) << "kept on: a prop was found";
    EXPECT_NE(plane->surface.flags & kPlaneMarker, 0u);
    ASSERT_EQ(plane->surface.linkedCount, 1);
    EXPECT_EQ(plane->surface.linked[0]->node, propNode);
    // The box covers x 11 to 13 and z 4 to 7.
    const Vector3 expected[4] = {{13.0f, 0.0f, 7.0f, 1.0f},
                                 {11.0f, 0.0f, 7.0f, 1.0f},
                                 {13.0f, 0.0f, 4.0f, 1.0f},
                                 {11.0f, 0.0f, 4.0f, 1.0f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(plane->surface.corners[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(plane->surface.corners[i].y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(plane->surface.corners[i].z, expected[i].z) << i;
    }
    EXPECT_FLOAT_EQ(plane->node->Radius(), std::sqrt(13.0f) / 2.0f);
}

// ---------------------------------------------------------------------------------------------

struct RpTintCase {
    const char* name;
    uint32_t base;          // base texture hash, 0 for none
    int32_t transparency;
    int32_t tintMode;
    uint8_t tint[4];
    bool tintLayer;
    int32_t tintBlend;
    uint32_t tintColour;    // layer 2, device colour
    uint8_t tintReference;
    int32_t reflectionBlend;
    uint32_t baseColour;    // layer 0
    uint8_t baseLevel;
};
void PrintTo(const RpTintCase& c, std::ostream* out)
{
    *out << c.name;
}
class ReflectionPlaneTints : public ReflectionPlaneFixture, public testing::WithParamInterface<RpTintCase> {};

TEST_P(ReflectionPlaneTints, TheLayersFollowTheTint)
{
    const RpTintCase& c = GetParam();
    auto* plane = Make<CQBehaviourCrossGenReflectionPlane>(
        "CrossGenReflectionPlane", Vector3{0.0f, 0.0f, 0.0f, 1.0f}, [&](CQEntityClass* d) {
            test_support::PutCatalogueValue(d, kRpTexture, AssetValue{c.base, nullptr, 0});
            test_support::PutCatalogueValue(d, kRpOverlayAsset, AssetValue{0, nullptr, 0});
            test_support::PutCatalogueValue(d, kRpTransparency, c.transparency);
            test_support::PutCatalogueValue(d, kRpTintMode, c.tintMode);
            test_support::PutCatalogueValue(d, kRpTintColour, c.tint);
        });
    ASSERT_NE(plane, nullptr);
    Stage(1);
    const ReflectionPlane& s = plane->surface;
    EXPECT_TRUE(s.flags & kPlanePrimary);
    EXPECT_EQ((s.passFlags & 0x4) != 0, c.tintLayer);
    EXPECT_EQ((s.passFlags & 0x2) != 0, c.base != 0) << "the texture layer";
    EXPECT_TRUE(s.passFlags & 0x9) << "base colour and reflection always";
    EXPECT_EQ(s.passBlend[3], c.reflectionBlend);
    if (c.tintLayer) {
        EXPECT_EQ(s.passBlend[2], c.tintBlend);
        EXPECT_EQ(s.passColour[2], c.tintColour);
        EXPECT_EQ(s.alphaReference2, c.tintReference);
    }
    EXPECT_EQ(s.passColour[0], c.baseColour);
    EXPECT_EQ(s.alphaReference0, c.baseLevel);
    // The white reflection colour at full alpha: 255 x 255 x 127 / 65025 = 127 per channel.
    EXPECT_EQ(s.passColour[3], 0xFFFFFFFFu);
}
// Worked by hand (F = white, base alpha reference 64 with function 1):
// - black tint with a texture: no tint, reflection over the texture layer with code 5; base
//   colour: o = 127/255, t = o/4; each channel int(31.75) = 31, alpha 255 x 127 / 255 = 127;
//   level 64 x 255 / 255 = 64.
// - black tint, no texture, opaque: code 4; o = 1, t = 0.25: channels 63, level 0 (no texture
//   sets the reference to 0).
// - black tint, no texture, 50% transparent: the tint is drawn (mode 0, code 8): C = 255 x 255
//   x 255 / 65025 = 255 per channel, alpha 127; reflection code 1.
// - additive tint (200, 100, 50, 128) with a texture: a = 128 gives (227, 177, 152), d = 152,
//   (185, 61, 0) alpha 51 doubled to 102; C = (92, 30, 0, 50); reference 50 x 64 / 127 = 25;
//   base colour (46 + 31, 15 + 31, 0 + 31) with alpha 63, level 31.
// - mode 0 tint (255, 0, 128, 200) with a texture: C = (0, 99, 49, 127), code 8, reference 64;
//   base colour (63 + 31, 31, 31 + 31) = (94, 31, 62), alpha 200 x 127 / 255 = 99, level
//   64 x 200 / 255 = 50.
INSTANTIATE_TEST_SUITE_P(
    ReflectionPlane, ReflectionPlaneTints,
    testing::Values(RpTintCase{"BlackTintOverATexture", 0x51u, 0, 0, {0, 0, 0, 255}, false, 0, 0, 0, 5,
                               0xFF3E3E3Eu, 64},
                    RpTintCase{"BlackTintAloneOpaque", 0u, 0, 0, {0, 0, 0, 255}, false, 0, 0, 0, 4, 0xFF7E7E7Eu, 0},
                    RpTintCase{"BlackTintAloneTransparent", 0u, 50, 0, {0, 0, 0, 255}, true, 8, 0xFFFFFFFFu, 0, 1,
                               0xFF7E7E7Eu, 0},
                    RpTintCase{"AdditiveTintOverATexture", 0x51u, 0, 1, {200, 100, 50, 128}, true, 0, 0x64B83C00u, 25,
                               6, 0x7E9A5C3Eu, 31},
                    RpTintCase{"DarkeningTintOverATexture", 0x51u, 0, 0, {255, 0, 128, 200}, true, 8, 0xFF00C662u, 64,
                               6, 0xC6BC3E7Cu, 50}),
    test_support::CaseNameFrom(&RpTintCase::name));

TEST_F(ReflectionPlaneFixture, LayeredPlanesHoldTheColourWriteMaskWhileAnyLives)
{
    ASSERT_FALSE(bdIsRenderStateLocked(kRsColourWrite));
    for (int round = 0; round < 2; ++round) {
        auto* a = Make<CQBehaviourCrossGenReflectionPlane>("CrossGenReflectionPlane", Vector3{0, 0, 0, 1},
                                                           [](CQEntityClass*) {});
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(bdIsRenderStateLocked(kRsColourWrite));
        EXPECT_EQ(bdGetRenderState(kRsColourWrite), kColourWriteRed | kColourWriteGreen | kColourWriteBlue);
        auto* b = Make<CQBehaviourCrossGenReflectionPlane>("CrossGenReflectionPlane", Vector3{0, 0, 0, 1},
                                                           [](CQEntityClass*) {});
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(CQBehaviourCrossGenReflectionPlane::Alive(), 2);
        nodes_.front()->Release();
        nodes_.erase(nodes_.begin());
        EXPECT_TRUE(bdIsRenderStateLocked(kRsColourWrite)) << "one still lives";
        nodes_.front()->Release();
        nodes_.erase(nodes_.begin());
        EXPECT_FALSE(bdIsRenderStateLocked(kRsColourWrite));
        EXPECT_EQ(bdGetRenderState(kRsColourWrite), kColourWriteAll);
    }
}

// ---------------------------------------------------------------------------------------------

struct RpCullCase {
    const char* name;
    bool twoSided;
    float eyeY;     // the camera above (+y, the front) or below the plane
    bool culled;
};
void PrintTo(const RpCullCase& c, std::ostream* out)
{
    *out << c.name;
}
class ReflectionPlaneCulling : public ReflectionPlaneFixture, public testing::WithParamInterface<RpCullCase> {};

TEST_P(ReflectionPlaneCulling, AOneSidedGroupSeenFromBehindIsCulled)
{
    const RpCullCase& c = GetParam();
    auto* plane = Make<CQBehaviourReflectionPlane>("ReflectionPlane", Vector3{0.0f, 0.0f, 0.0f, 1.0f},
                                                   [&](CQEntityClass* d) {
                                                       test_support::PutCatalogueValue(d, kRpTwoSided, uint8_t(c.twoSided));
                                                   });
    ASSERT_NE(plane, nullptr);
    Stage(6);
    ASSERT_NE(plane->Record(), nullptr);
    EXPECT_TRUE(plane->flags & kCallbackCullTest) << "a master answers for its group";
    // Looking along -y from above, or +y from below, straight at the plane 400 units away.
    const float s = c.eyeY > 0.0f ? 1.0f : -1.0f;
    const Matrix44 orientation = {{{1, 0, 0, 0}, {0, 0, s, 0}, {0, -s, 0, 0}, {0, 0, 0, 1}}};
    Look(Vector3{0.0f, c.eyeY, 0.0f, 1.0f}, orientation);
    ASSERT_EQ(bdSetFieldOfView(1.2f, 1.0f), 1);
    Frustum view;
    view.SetFromHalfAngles(orientation, Vector3{0.0f, c.eyeY, 0.0f, 1.0f}, 10000.0f, std::sin(0.6f),
                           std::cos(0.6f), std::sin(0.5f), std::cos(0.5f));
    const int answer = plane->CullTest(&view, 0, 0);
    EXPECT_EQ(answer == 3, c.culled) << answer;
    EXPECT_NE(plane->Record()->recordFlags & kRecordVisible, 0u) << "seen outside a reflection pass";
    EXPECT_EQ((plane->Record()->recordFlags & kRecordCameraBehind) != 0, c.eyeY > 0.0f)
        << "the bit the planes keep for a camera on the front side";
}
INSTANTIATE_TEST_SUITE_P(ReflectionPlane, ReflectionPlaneCulling,
                         testing::Values(RpCullCase{"OneSidedFromTheFront", false, 400.0f, false},
                                         RpCullCase{"OneSidedFromBehind", false, -400.0f, true},
                                         RpCullCase{"TwoSidedFromBehind", true, -400.0f, false}),
                         test_support::CaseNameFrom(&RpCullCase::name));

} // namespace

namespace {

constexpr uint32_t kRpClipBehind = 0x1894cf5c;

struct RpFilterCase {
    const char* name;
    bool clipBehind;
    bool cameraInFront;  // the record's bit as the group's culling leaves it
    float nodeY;         // along the plane's normal (+y)
    bool drawn;
};
void PrintTo(const RpFilterCase& c, std::ostream* out)
{
    *out << c.name;
}
class ReflectionPlaneFilter : public ReflectionPlaneFixture, public testing::WithParamInterface<RpFilterCase> {};

TEST_P(ReflectionPlaneFilter, NodesOnTheMirroredSideAreLeftOutOfTheReflection)
{
    const RpFilterCase& c = GetParam();
    auto* plane = Make<CQBehaviourReflectionPlane>("ReflectionPlane", Vector3{0.0f, 0.0f, 0.0f, 1.0f},
                                                   [&](CQEntityClass* d) {
                                                       test_support::PutCatalogueValue(d, kRpClipBehind, uint8_t(c.clipBehind));
                                                   });
    ASSERT_NE(plane, nullptr);
    Stage(6);
    ReflectionPlaneRenderer* r = plane->Record();
    ASSERT_NE(r, nullptr);
    if (c.cameraInFront)
        r->recordFlags |= kRecordCameraBehind;
    else
        r->recordFlags &= ~kRecordCameraBehind;
    // The eye far off to the side, so no node's sphere holds it.
    const Matrix44 orientation = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Look(Vector3{5000.0f, 0.0f, 0.0f, 1.0f}, orientation);
    CQWorldNode* drawn = test_support::AddPlacedNode(sector_);
    nodes_.push_back(drawn);
    drawn->TransformField()->position = Vector3{0.0f, c.nodeY, 0.0f, 1.0f};
    drawn->Radius() = 5.0f;
    EXPECT_EQ(plane->surface.AcceptsNode(drawn), c.drawn) << "the pass's filter is the plane's";
}
INSTANTIATE_TEST_SUITE_P(ReflectionPlane, ReflectionPlaneFilter,
                         testing::Values(RpFilterCase{"NoClipping", false, false, 50.0f, true},
                                         RpFilterCase{"FarSideOfABackView", true, false, 50.0f, false},
                                         RpFilterCase{"WithinTheSlack", true, false, 10.0f, true},
                                         RpFilterCase{"NearSideOfAFrontView", true, true, 50.0f, true},
                                         RpFilterCase{"FarSideOfAFrontView", true, true, -50.0f, false},
                                         RpFilterCase{"FrontViewWithinTheSlack", true, true, -10.0f, true}),
                         test_support::CaseNameFrom(&RpFilterCase::name));

} // namespace
