// The camera plane's settings with its designer data in a catalogue instance: the depth
// settings written back into the instance, the draw list by blend mode and opacity, the
// rectangle moved along its normal, the facing test, the render request of moving and static
// nodes, and a static node's matrix built once.

#include "engine/effects/camera_plane.h"

#include "display/views/view_state.h"
#include "display/views/views.h"
#include "engine/core/world_hooks.h"
#include "engine/designer/engine_type_module.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "support/case_names.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

constexpr uint32_t kCpCamera = 0x646eb265;
constexpr uint32_t kCpRenderTarget = 0x85899dcd;
constexpr uint32_t kCpBlendMode = 0x68830339;
constexpr uint32_t kCpUseZTest = 0xd97420ff;
constexpr uint32_t kCpDrawPlane = 0xfb013cce;
constexpr uint32_t kCpUseZBias = 0x49cceabd;
constexpr uint32_t kCpOffset = 0xfc242717;
constexpr uint32_t kCpColour = 0x30eddda8;
constexpr uint32_t kCpTwoSided = 0x4a956024;

class CameraPlaneFixture : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        savedView_ = bdView();
        data_ = test_support::NewRegisteredInstance("CameraPlane");
        ASSERT_NE(data_, nullptr);
    }
    void TearDown() override
    {
        if (node_ != nullptr)
            node_->Release();
        else if (data_ != nullptr)
            data_->Release();
        bdView() = savedView_;
        ClearTypeModules();
    }
    template <class T>
    void Put(uint32_t key, const T& value)
    {
        test_support::PutCatalogueValue(data_, key, value);
    }
    CQBehaviourCameraPlane* Make(bool isStatic = false, const Vector3& at = Vector3{10.0f, 20.0f, 30.0f, 1.0f})
    {
        node_ = test_support::AddPlacedNode(sector_);
        node_->EntityInstance() = data_;
        node_->TransformField()->position = at;
        if (isStatic)
            node_->Flags() |= kNodeStatic;
        plane_ = new CQBehaviourCameraPlane(node_);
        node_->AddBehaviour(plane_);
        plane_->width = 8.0f;
        plane_->height = 4.0f;
        plane_->Notify(&world_, kWorldLastStage);
        return plane_;
    }
    static void Look(const Vector3& at)
    {
        const Matrix44 camera = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {at.x, at.y, at.z, 1}}};
        bdSetCameraMatrix(camera);
    }

    test_support::BehaviourFixture fixture_{16};
    test_support::TestWorld world_{"CameraPlane"};
    CQSector* sector_ = world_.MakeSector("World", 4);
    bdViewState savedView_{};
    CQEntityClass* data_ = nullptr;
    CQWorldNode* node_ = nullptr;
    CQBehaviourCameraPlane* plane_ = nullptr;
};

struct CpDepthCase {
    const char* name;
    bool zTest, zBias;
    float offset;
    bool zBiasAfter;
    float offsetAfter;
};
void PrintTo(const CpDepthCase& c, std::ostream* out)
{
    *out << c.name;
}
class CameraPlaneDepth : public CameraPlaneFixture, public testing::WithParamInterface<CpDepthCase> {};

TEST_P(CameraPlaneDepth, SettingsAreNormalisedInTheInstance)
{
    const CpDepthCase& c = GetParam();
    Put(kCpUseZTest, uint8_t(c.zTest));
    Put(kCpUseZBias, uint8_t(c.zBias));
    Put(kCpOffset, c.offset);
    Make();
    const CameraPlaneSettings s = ReadCameraPlaneSettings(data_);
    EXPECT_EQ(s.useZBias, c.zBiasAfter);
    EXPECT_EQ(s.offsetDistance, c.offsetAfter);
    EXPECT_NE(world_.worldFlags & kWorldReflectionPlanes, 0u) << "the sectors keep their tables for the view";
}
INSTANTIATE_TEST_SUITE_P(CameraPlane, CameraPlaneDepth,
                         testing::Values(CpDepthCase{"NoDepthTest", false, true, 3.0f, false, 0.0f},
                                         CpDepthCase{"BiasTakesTheOffset", true, true, 3.0f, true, 0.0f},
                                         CpDepthCase{"OffsetAlone", true, false, 3.0f, false, 3.0f}),
                         test_support::CaseNameFrom(&CpDepthCase::name));

struct CpListCase {
    const char* name;
    int32_t blend;
    uint8_t alpha;
    bool solid;
};
void PrintTo(const CpListCase& c, std::ostream* out)
{
    *out << c.name;
}
class CameraPlaneList : public CameraPlaneFixture, public testing::WithParamInterface<CpListCase> {};

TEST_P(CameraPlaneList, OpaquePlanesDrawInTheSolidList)
{
    const CpListCase& c = GetParam();
    Put(kCpBlendMode, c.blend);
    const uint8_t colour[4] = {127, 127, 127, c.alpha};
    Put(kCpColour, colour);
    CQBehaviourCameraPlane* plane = Make();
    EXPECT_EQ((plane->flags & kCallbackDrawStage1) != 0, c.solid);
    EXPECT_EQ((plane->flags & kCallbackDrawStage2) != 0, !c.solid);
    EXPECT_EQ((node_->StateFlags() & 0x8) != 0, c.solid) << "the node asks for the list too";
}
INSTANTIATE_TEST_SUITE_P(CameraPlane, CameraPlaneList,
                         testing::Values(CpListCase{"AlphaBlendFullAlpha", 0, 127, true},
                                         CpListCase{"AlphaBlendPartAlpha", 0, 126, false},
                                         CpListCase{"Opaque", 4, 20, true},
                                         CpListCase{"Additive", 1, 127, false}),
                         test_support::CaseNameFrom(&CpListCase::name));

TEST_F(CameraPlaneFixture, TheRectangleIsMovedAlongItsNormal)
{
    Put(kCpOffset, 0.5f);
    const uint8_t colour[4] = {127, 64, 0, 100};
    Put(kCpColour, colour);
    CQBehaviourCameraPlane* plane = Make();
    // Centre (10, 20.5, 30); half width along x -4, half height along z 2.
    const float expected[4][3] = {{6, 20.5f, 32}, {14, 20.5f, 32}, {6, 20.5f, 28}, {14, 20.5f, 28}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(plane->Vertices[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(plane->Vertices[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(plane->Vertices[i].z, expected[i][2]) << i;
        EXPECT_EQ(plane->Vertices[i].ny, 1.0f);
        EXPECT_EQ(plane->Vertices[i].u, uv[i][0]);
        EXPECT_EQ(plane->Vertices[i].v, uv[i][1]);
        EXPECT_EQ(plane->Vertices[i].colour, 0xC8FF8000u);
    }
    // A negative distance goes the other way.
    Put(kCpOffset, -2.0f);
    plane->BuildQuad();
    EXPECT_FLOAT_EQ(plane->Vertices[0].y, 18.0f);
}

TEST_F(CameraPlaneFixture, WithoutDrawingThePlaneItsColourAndCoordinatesStayZero)
{
    Put(kCpDrawPlane, uint8_t(0));
    CQBehaviourCameraPlane* plane = Make();
    for (const CameraPlaneVertex& v : plane->Vertices) {
        EXPECT_EQ(v.colour, 0u);
        EXPECT_EQ(v.u, 0.0f);
        EXPECT_EQ(v.v, 0.0f);
    }
    EXPECT_FLOAT_EQ(plane->Vertices[0].x, 6.0f) << "the rectangle is built all the same";
}

TEST_F(CameraPlaneFixture, OnlyTheSideTheNormalPointsToSeesAOneSidedPlane)
{
    CQBehaviourCameraPlane* plane = Make();
    Look(Vector3{10.0f, 25.0f, 30.0f, 1.0f});
    EXPECT_TRUE(plane->IsFacingCamera());
    Look(Vector3{10.0f, 15.0f, 30.0f, 1.0f});
    EXPECT_FALSE(plane->IsFacingCamera());
    Look(Vector3{50.0f, 20.0f, -7.0f, 1.0f});
    EXPECT_FALSE(plane->IsFacingCamera()) << "a camera in the plane does not see it";
    Put(kCpTwoSided, uint8_t(1));
    Look(Vector3{10.0f, 15.0f, 30.0f, 1.0f});
    EXPECT_TRUE(plane->IsFacingCamera());
}

TEST_F(CameraPlaneFixture, AMovingNodeAsksToRenderEvenWithNothingToRender)
{
    CQBehaviourCameraPlane* plane = Make(false);
    EXPECT_NE(plane->flags & kCallbackSubmitRender, 0);
    // Its render stops at once: no pass is left begun.
    Look(Vector3{10.0f, 25.0f, 30.0f, 1.0f});
    plane->SubmitRender();
    EXPECT_EQ(CurrentRenderCallbackPass().kind, 0);
}

TEST_F(CameraPlaneFixture, AStaticNodeAsksToRenderOnlyWithACameraAndATarget)
{
    CQBehaviourCameraPlane* plane = Make(true);
    EXPECT_EQ(plane->flags & kCallbackSubmitRender, 0);
    CQResource target(0, 0x5151u, kResourceTypeCustom);
    Put(kCpRenderTarget, AssetValue{0x5151u, &target, 0});
    Put(kCpCamera, NodeValue{0x6161u, 0, nullptr});
    plane->ApplySettings();
    EXPECT_NE(plane->flags & kCallbackSubmitRender, 0);
    Put(kCpRenderTarget, AssetValue{0, nullptr, 0});
}

TEST_F(CameraPlaneFixture, AStaticNodeBuildsItsMatrixOnce)
{
    for (const bool isStatic : {true, false}) {
        CQBehaviourCameraPlane* plane = Make(isStatic);
        node_->TransformField()->position = Vector3{100.0f, 20.0f, 30.0f, 1.0f};
        plane->BuildQuad();
        EXPECT_FLOAT_EQ(plane->Vertices[1].x, isStatic ? 14.0f : 104.0f) << isStatic;
        EXPECT_EQ((plane->PlaneFlags & kCameraPlaneMatrixDirty) != 0, !isStatic);
        // Keep the data for the second plane.
        node_->EntityInstance() = nullptr;
        node_->Release();
        node_ = nullptr;
    }
}

} // namespace
