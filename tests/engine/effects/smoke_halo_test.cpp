// The smoke halo's extra values: the on-screen scale and its cap, the screen coordinates that
// follow the halo with distance, the flow across the view and its length, the scroll that
// advances once per presented frame (never inside another view's pass) and keeps its fraction,
// the settings written back into the designer instance, and a texture scale of 0.

#include "engine/effects/smoke_halo.h"

#include "display/views/view_state.h"
#include "display/views/views.h"
#include "engine/designer/engine_type_module.h"
#include "engine/world/render_items.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "platform/kernel/base/frame_state.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kSmTextureScale = 0x828a799a;
constexpr uint32_t kSmScrollSpeed = 0x92e2951a;
constexpr uint32_t kSmScrollDirection = 0x8ffefa75;
constexpr uint32_t kSmScaleWithDistance = 0x579d62cc;
constexpr uint32_t kSmScrollWithDistance = 0x273a2700;
constexpr uint32_t kSmHaloPercent = 0xcbf36211;
constexpr uint32_t kSmBeamStartPercent = 0x7870cc7b;
constexpr uint32_t kSmBeamEndPercent = 0xfdeb7080;
constexpr float kSmFovH = 1.2217305f;
constexpr float kSmFovV = 0.9162979f;

class SmokeHalo : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        savedView_ = bdView();
        bdSetFieldOfView(kSmFovH, kSmFovV);
        Look(Vector3{0.0f, 0.0f, -1000.0f, 1.0f});
        data_ = test_support::NewRegisteredInstance("DefaultSmokeHaloEffect");
        ASSERT_NE(data_, nullptr);
        Put(kSmScaleWithDistance, uint8_t(0));
        Put(kSmScrollWithDistance, uint8_t(0));
    }
    void TearDown() override
    {
        if (halo_ != nullptr)
            halo_->OnStageReset(0);
        if (node_ != nullptr)
            node_->Release();
        else if (data_ != nullptr)
            data_->Release();
        bdView() = savedView_;
        ClearTypeModules();
    }
    static void Look(const Vector3& at)
    {
        const Matrix44 camera = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {at.x, at.y, at.z, 1}}};
        bdSetCameraMatrix(camera);
    }
    template <class T>
    void Put(uint32_t key, const T& value)
    {
        test_support::PutCatalogueValue(data_, key, value);
    }
    CQBehaviourSmokeHaloEffect* Make(const Vector3& at = Vector3{0.0f, 0.0f, 0.0f, 1.0f})
    {
        node_ = test_support::AddPlacedNode(sector_);
        node_->EntityInstance() = data_;
        node_->TransformField()->position = at;
        halo_ = new CQBehaviourSmokeHaloEffect(node_);
        node_->AddBehaviour(halo_);
        halo_->Notify(&world_, 0);
        halo_->Notify(&world_, 9);
        return halo_;
    }

    test_support::BehaviourFixture fixture_{16};
    test_support::TestWorld world_{"Smoke"};
    CQSector* sector_ = world_.MakeSector("World", 4);
    test_support::ScopedTimeDelta step_{1.0f / 60.0f};
    bdViewState savedView_{};
    CQEntityClass* data_ = nullptr;
    CQWorldNode* node_ = nullptr;
    CQBehaviourSmokeHaloEffect* halo_ = nullptr;
};

TEST(SmokeHaloValues, TheOnScreenScaleIsCappedAndTheFollowRisesWithDistance)
{
    // 1 / (1000 sin 0.458) = 0.00226.
    EXPECT_NEAR(SmokeHaloScale(1000.0f, kSmFovV), 1.0 / (1000.0 * std::sin(0.9162979 / 2.0)), 1e-7);
    EXPECT_NEAR(SmokeHaloScale(1000.0f, kSmFovV), 0.0023, 5e-5);
    EXPECT_EQ(SmokeHaloScale(200.0f, kSmFovV), 0.008f) << "0.0113 is held at 0.008";
    EXPECT_EQ(SmokeHaloScale(0.0f, kSmFovV), 0.008f);
    EXPECT_EQ(SmokeHaloFollow(300.0f), 0.0f);
    EXPECT_EQ(SmokeHaloFollow(100.0f), 0.0f);
    EXPECT_EQ(SmokeHaloFollow(1500.0f), 1.0f);
    EXPECT_EQ(SmokeHaloFollow(4000.0f), 1.0f);
    // Halfway: t 0.5, 1 - 0.25.
    EXPECT_NEAR(SmokeHaloFollow(900.0f), 0.75f, 1e-6f);
}

TEST_F(SmokeHalo, TheConstructorGivesTheHaloItsThreeZeroedBuffers)
{
    CQBehaviourSmokeHaloEffect* halo = Make();
    ASSERT_NE(halo->ExtraData1, nullptr);
    ASSERT_NE(halo->ExtraData2, nullptr);
    ASSERT_NE(halo->ExtraData3, nullptr);
    EXPECT_EQ(halo->ExtraData2->x, 0.0f);
    EXPECT_EQ(halo->ExtraData3->y, 0.0f);
    EXPECT_TRUE(halo->IsA(CQBehaviourSmokeHaloEffect::GetTypeId()));
    EXPECT_TRUE(halo->IsA(CQBehaviourHaloEffect::GetTypeId()));
    EXPECT_TRUE(halo->IsA(CQBehaviour::GetTypeId()));
}

TEST_F(SmokeHalo, SettingsAreWrittenIntoTheDesignerInstance)
{
    Put(kSmScaleWithDistance, uint8_t(1));
    Put(kSmScrollWithDistance, uint8_t(1));
    const float direction[4] = {0.0f, 3.0f, 4.0f, 1.0f};
    Put(kSmScrollDirection, direction);
    Put(kSmHaloPercent, uint8_t(50));
    Put(kSmBeamStartPercent, uint8_t(20));
    Put(kSmBeamEndPercent, uint8_t(75));
    CQBehaviourSmokeHaloEffect* halo = Make();
    const SmokeHaloSettings s = ReadSmokeHaloSettings(data_);
    EXPECT_FALSE(s.scrollWithDistance) << "scaling with distance forces the scroll's own scale off";
    EXPECT_TRUE(s.scaleWithDistance);
    EXPECT_NEAR(s.scrollDirection.y, 0.6f, 1e-6f);
    EXPECT_NEAR(s.scrollDirection.z, 0.8f, 1e-6f);
    EXPECT_EQ(s.scrollDirection.w, 1.0f) << "the fourth word is left as it was";
    EXPECT_FLOAT_EQ(halo->ExtraData1[0].z, 0.5f);
    EXPECT_FLOAT_EQ(halo->ExtraData1[1].z, 0.2f);
    EXPECT_FLOAT_EQ(halo->ExtraData1[2].z, 0.75f);
    // A zero direction stays zero.
    const float none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    Put(kSmScrollDirection, none);
    halo->ApplySettings();
    EXPECT_EQ(ReadSmokeHaloSettings(data_).scrollDirection.x, 0.0f);
    EXPECT_EQ(ReadSmokeHaloSettings(data_).scrollDirection.y, 0.0f);
}

TEST_F(SmokeHalo, TheFlowRunsAcrossTheViewAtTheTextureScalesLength)
{
    Put(kSmTextureScale, uint32_t(200));
    const float down[4] = {0.0f, -1.0f, 0.0f, 1.0f};
    Put(kSmScrollDirection, down);
    CQBehaviourSmokeHaloEffect* halo = Make();
    halo->SubmitRender();
    // Towards the camera -z; across it the flow of a downward scroll is screen (0, 1) at length
    // 1 / (200 x 0.0025) = 2.
    EXPECT_NEAR(halo->ExtraData3->x, 0.0f, 1e-5f);
    EXPECT_NEAR(halo->ExtraData3->y, 2.0f, 1e-5f);

    // Measured in the on-screen scale: 1 / (200 f).
    Put(kSmScaleWithDistance, uint8_t(1));
    halo->ApplySettings();
    halo->SubmitRender();
    const double f = 1.0 / (1000.0 * std::sin(kSmFovV / 2.0));
    EXPECT_NEAR(halo->ExtraData3->y, 1.0 / (200.0 * f), 1e-3);
}

TEST_F(SmokeHalo, ScreenCoordinatesFollowTheHaloFromFarAway)
{
    // Close: the middle of the screen whatever the place.
    CQBehaviourSmokeHaloEffect* halo = Make(Vector3{100.0f, 50.0f, 0.0f, 1.0f});
    Look(Vector3{0.0f, 0.0f, -200.0f, 1.0f});
    halo->SubmitRender();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(halo->ExtraData1[i].x, 0.5f);
        EXPECT_EQ(halo->ExtraData1[i].y, 0.5f);
    }
    // Far, at the right edge of the horizontal field of view: u 1.
    const float x = 2000.0f * std::tan(kSmFovH / 2.0f);
    node_->TransformField()->position = Vector3{x, 0.0f, 0.0f, 1.0f};
    Look(Vector3{0.0f, 0.0f, -2000.0f, 1.0f});
    halo->SubmitRender();
    EXPECT_NEAR(halo->ExtraData1[0].x, 1.0f, 1e-5f);
    EXPECT_NEAR(halo->ExtraData1[2].y, 0.5f, 1e-6f);
    // Above the middle v falls below 0.5 (v runs down the screen).
    node_->TransformField()->position = Vector3{0.0f, 2000.0f * std::tan(kSmFovV / 4.0f), 0.0f, 1.0f};
    halo->SubmitRender();
    EXPECT_NEAR(halo->ExtraData1[1].y, 0.25f, 1e-4f);
    EXPECT_NEAR(halo->ExtraData1[1].x, 0.5f, 1e-6f);
}

TEST_F(SmokeHalo, TheScrollStepsOncePerPresentedFrameAndKeepsItsFraction)
{
    Put(kSmScrollSpeed, int32_t(1));
    Put(kSmTextureScale, uint32_t(200));
    CQBehaviourSmokeHaloEffect* halo = Make();
    EXPECT_EQ(halo->ScrollV, 0.0f);
    bkAdvanceFrameCounter();
    // Two viewports draw the halo in one frame: one step.
    halo->SubmitRender();
    halo->SubmitRender();
    const float step = 0.0025f / 60.0f;
    EXPECT_NEAR(halo->ScrollV, -step, 1e-9f);
    EXPECT_EQ(halo->ExtraData2->y, halo->ScrollV);
    EXPECT_EQ(halo->ExtraData2->x, 0.0f);
    // A view of another pass (a camera plane, a reflection) does not step it either.
    bkAdvanceFrameCounter();
    {
        WorldRenderCallback pass;
        pass.BeginRenderCallbackPass(3, 1, nullptr);
        halo->SubmitRender();
        pass.EndRenderCallbackPass();
    }
    EXPECT_NEAR(halo->ScrollV, -step, 1e-9f);
    // ... the frame's own view does.
    halo->SubmitRender();
    EXPECT_NEAR(halo->ScrollV, -2.0f * step, 1e-9f);

    // A fast scroll wraps into (-1, 1) keeping the fraction: speed 30000 moves 30000 / 60 x
    // 0.0025 = 1.25 a frame, kept as -0.25.
    Put(kSmScrollSpeed, int32_t(30000));
    halo->ScrollV = 0.0f;
    bkAdvanceFrameCounter();
    halo->SubmitRender();
    EXPECT_NEAR(halo->ScrollV, -0.25f, 1e-5f);
    bkAdvanceFrameCounter();
    halo->SubmitRender();
    EXPECT_NEAR(halo->ScrollV, -0.5f, 1e-5f);
    EXPECT_GT(halo->ScrollV, -1.0f);
}

TEST_F(SmokeHalo, TheScrollSpeedScalesByTheChosenMeasure)
{
    Put(kSmScrollSpeed, int32_t(600));
    Put(kSmTextureScale, uint32_t(200));
    CQBehaviourSmokeHaloEffect* halo = Make();
    const double f = 1.0 / (1000.0 * std::sin(kSmFovV / 2.0));
    // The on-screen scale of the scroll: 600 / 60 x f.
    halo->ScrollV = 0.0f;
    halo->ScrollStep(float(f));
    EXPECT_NEAR(halo->ScrollV, -10.0 * 0.0025, 1e-6) << "fixed 0.0025 with both flags clear";
    Put(kSmScrollWithDistance, uint8_t(1));
    halo->ScrollV = 0.0f;
    halo->ScrollStep(float(f));
    EXPECT_NEAR(halo->ScrollV, -10.0 * f, 1e-6);
    Put(kSmScaleWithDistance, uint8_t(1));
    halo->ScrollV = 0.0f;
    halo->ScrollStep(float(f));
    EXPECT_NEAR(halo->ScrollV, -10.0 / 200.0, 1e-6) << "per texture size";
}

TEST_F(SmokeHalo, ATextureScaleOfZeroGivesNoFlowAndNoScroll)
{
    Put(kSmScrollSpeed, int32_t(600));
    Put(kSmTextureScale, uint32_t(0));
    for (const uint8_t scale : {uint8_t(0), uint8_t(1)}) {
        Put(kSmScaleWithDistance, scale);
        if (halo_ == nullptr)
            Make();
        halo_->ApplySettings();
        bkAdvanceFrameCounter();
        halo_->SubmitRender();
        EXPECT_EQ(halo_->ScrollV, 0.0f) << int(scale);
        EXPECT_EQ(halo_->ExtraData3->x, 0.0f);
        EXPECT_EQ(halo_->ExtraData3->y, 0.0f);
        EXPECT_TRUE(std::isfinite(halo_->ExtraData1[0].x));
    }
}

// Reads three floats of vertex slot k's element at byte `at` of the 60-byte halo vertex.
void SmExpectExtra(const uint8_t* bytes, int slot, int at, const Vector3& expected, const char* what)
{
    float f[3];
    std::memcpy(f, bytes + slot * kHaloVertexBytes + at, sizeof f);
    EXPECT_EQ(f[0], expected.x) << what << " " << slot;
    EXPECT_EQ(f[1], expected.y) << what << " " << slot;
    EXPECT_EQ(f[2], expected.z) << what << " " << slot;
}

TEST_F(SmokeHalo, TheWritersCarryTheValuesInSlotsFiveToSeven)
{
    Put(kSmTextureScale, uint32_t(200));
    Put(kSmScrollSpeed, int32_t(60));
    Put(kSmHaloPercent, uint8_t(40));
    Put(kSmBeamStartPercent, uint8_t(10));
    Put(kSmBeamEndPercent, uint8_t(90));
    Put(0x1b012820u, uint32_t(kHaloDrawHalo | kHaloBeam));
    const float beam[4] = {4.0f, 100.0f, 1.0f, 1.0f};
    Put(0x36cf256fu, beam);
    CQBehaviourSmokeHaloEffect* halo = Make(Vector3{3000.0f, 400.0f, 0.0f, 1.0f});
    Look(Vector3{0.0f, 0.0f, -2500.0f, 1.0f});
    bkAdvanceFrameCounter();
    halo->SubmitRender();
    ASSERT_NE(halo->ScrollV, 0.0f);
    const Vector3 screen = halo->ExtraData1[0];
    ASSERT_NE(screen.x, 0.5f) << "far off the middle";
    const Vector3 scroll{0.0f, halo->ScrollV, 0.0f, 0.0f};
    const Vector3 flow{halo->ExtraData3->x, halo->ExtraData3->y, 0.0f, 0.0f};
    uint8_t slots[kHaloSegmentSlots * kHaloVertexBytes] = {};
    const uint32_t colour = 0xFFFFFFFFu;
    halo->ViewDir = Vector3{0.0f, 0.0f, 1.0f, 0.0f};
    ASSERT_EQ(halo->WriteHaloQuad(slots, &colour, 1.0f, SharedHaloRenderRecord()), kHaloQuadSlots);
    for (int k = 0; k < kHaloQuadSlots; ++k) {
        SmExpectExtra(slots, k, 24, Vector3{screen.x, screen.y, 0.4f, 0.0f}, "quad screen");
        SmExpectExtra(slots, k, 36, scroll, "quad scroll");
        SmExpectExtra(slots, k, 48, flow, "quad flow");
    }
    halo->ViewDir = Vector3{1.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_EQ(halo->WriteBeamQuad(slots, SharedHaloRenderRecord()), kHaloBeamSlots);
    // Slots 0 to 2 are the start edge (a copy of vertex 0, then 0 and 1), 3 to 5 the end.
    for (int k = 0; k < kHaloBeamSlots; ++k) {
        const float percent = k < 3 ? 0.1f : 0.9f;
        SmExpectExtra(slots, k, 24, Vector3{screen.x, screen.y, percent, 0.0f}, "beam screen");
        SmExpectExtra(slots, k, 36, scroll, "beam scroll");
        SmExpectExtra(slots, k, 48, flow, "beam flow");
    }
}

TEST_F(SmokeHalo, TheLoadZeroesTheScroll)
{
    CQBehaviourSmokeHaloEffect* halo = Make();
    halo->ScrollU = 0.5f;
    halo->ScrollV = -0.5f;
    halo->Notify(&world_, 9);
    EXPECT_EQ(halo->ScrollU, 0.0f);
    EXPECT_EQ(halo->ScrollV, 0.0f);
    halo->ScrollV = -0.5f;
    halo->Notify(&world_, 4);
    EXPECT_EQ(halo->ScrollV, -0.5f) << "other stages leave it";
    // The second Notify at stage 0 is not made: the use count stays 1.
    EXPECT_EQ(SharedHaloRenderRecord().UseCount, 1);
}

} // namespace
