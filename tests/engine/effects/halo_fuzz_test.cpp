// Damaged designer data of the halos, the smoke halos and the camera planes on fixed seeds, on
// Wine's Direct3D 9: instances whose fields take zero, negative, huge, tiny, infinite and NaN
// values, with every option bit in play, loaded and drawn for frames from cameras placed
// anywhere (on the node, along its axis, behind it). Nothing may crash, the writers stay inside
// their slots, and a camera plane without its camera, target or material skips its render.

#include "engine/effects/camera_plane.h"
#include "engine/effects/halo_effect.h"
#include "engine/effects/smoke_halo.h"

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/render_target.h"
#include "display/views/view_state.h"
#include "display/views/views.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/designer/engine_type_module.h"
#include "engine/resources/render_target_resource.h"
#include "engine/world/behaviour_kinds.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/frame_state.h"
#include "support/case_random.h"
#include "support/display_session.h"
#include "support/effect_data_case.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

using test_support::EffectFuzzField;

constexpr uint32_t kHzSeed = 0x4A10F022;
constexpr int kHzCases = 36;
constexpr int kHzFrames = 6;
constexpr uint32_t kHzOptions = 0x1b012820;

const EffectFuzzField kHzHaloFields[] = {
    {0x30eddda8, 'i'}, {0xe45f936e, 'i'}, {0xd943cc79, 'i'}, {0xd9b3c72f, 'f'}, {0x5b11e2d7, 'f'},
    {0xe627e0ac, 'b'}, {0xcd2c5e7c, 'f'}, {0xd3ee8bec, 'b'}, {0x65293314, 'i'}, {0xb4a754ee, 'v'},
    {0x8072cdbb, 'f'}, {0x36cf256f, 'v'}, {0x7b216403, 'b'}, {0x3996734b, 'f'}, {0xe9cfa569, 'f'},
};
const EffectFuzzField kHzSmokeFields[] = {
    {0x828a799a, 'i'}, {0x92e2951a, 'i'}, {0x8ffefa75, 'v'}, {0x579d62cc, 'b'},
    {0x273a2700, 'b'}, {0xcbf36211, 'b'}, {0x7870cc7b, 'b'}, {0xfdeb7080, 'b'},
};
const EffectFuzzField kHzPlaneFields[] = {
    {0x0a9e569c, 'i'}, {0x68830339, 'i'}, {0xd97420ff, 'b'}, {0xfb013cce, 'b'}, {0x49cceabd, 'b'},
    {0xfc242717, 'f'}, {0x30eddda8, 'i'}, {0xac82e4ba, 'i'}, {0x4a956024, 'b'},
};
// Designer assets name package resources; none are loaded here.
const uint32_t kHzHaloAssets[] = {0xd4e916b4, 0x5ef67ea8, 0xf5d24ede, 0xf94cbfff};

float HzCoordinate(std::mt19937& random)
{
    const float values[] = {0.0f, 1.0f, -1.0f, 50.0f, -300.0f, 1e6f, -1e-30f};
    if (random() % 4 == 0)
        return test_support::NastyEffectFloat(random);
    return values[random() % (sizeof values / sizeof values[0])];
}

// A camera somewhere, looking along a random axis (or straight at the origin).
void HzPlaceCamera(std::mt19937& random)
{
    Vector3 at{HzCoordinate(random), HzCoordinate(random), HzCoordinate(random), 1.0f};
    static const Matrix44 axes[] = {
        {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
        {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}},
        {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}}},
    };
    Matrix44 camera = axes[random() % 3];
    camera.m[3][0] = at.x;
    camera.m[3][1] = at.y;
    camera.m[3][2] = at.z;
    bdSetCameraMatrix(camera);
}

bool HzGuardHolds(const uint8_t* bytes, size_t from, size_t size)
{
    for (size_t i = from; i < size; ++i)
        if (bytes[i] != 0xA5)
            return false;
    return true;
}

TEST(HaloFuzz, DamagedHalosSmokeHalosAndCameraPlanesDrawWithinTheirRoom)
{
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        const bdViewState saved = bdView();
        bdSetNearFarPlanes(1.0f, 1000.0f);
        test_support::BehaviourFixture fixture(16);
        test_support::TestWorld world("HaloFuzz");
        CQSector* sector = world.MakeSector("World", 4);
        test_support::ScopedTimeDelta step(1.0f / 60.0f);
        bdRenderTarget* target = bdCreateRenderTarget(16, 16, 32, 24, 0, 1, nullptr);
        CQRenderTargetResource targetHandle(0, 0x71A6E7u);
        targetHandle.target = target;
        targetHandle.flags |= kResBound;
        CQWorldNode* cameraNode = test_support::AddPlacedNode(sector);
        world.Name(cameraNode, 0xF022CA3Eu);
        auto* cameraBehaviour = new CameraBehaviourBase(cameraNode);
        cameraNode->AddBehaviour(cameraBehaviour);
        CQCamera planeCamera("FuzzCamera");
        planeCamera.SetTransform(cameraNode->TransformField());
        cameraBehaviour->camera = &planeCamera;

        for (int c = 0; c < kHzCases; ++c) {
            SCOPED_TRACE(c);
            std::mt19937 random = test_support::CaseRandom(kHzSeed, uint64_t(c));
            const int kind = c % 3;
            const char* className = kind == 0 ? "DefaultHaloEffect" : kind == 1 ? "DefaultSmokeHaloEffect" : "CameraPlane";
            CQEntityClass* data = test_support::NewRegisteredInstance(className);
            ASSERT_NE(data, nullptr);
            CQWorldNode* node = test_support::AddPlacedNode(sector);
            node->EntityInstance() = data;
            node->TransformField()->position = Vector3{HzCoordinate(random), HzCoordinate(random), 0.0f, 1.0f};
            if (random() % 2) {
                const float a = HzCoordinate(random);
                node->TransformField()->rotation = Quaternion{std::sin(a), 0.3f, 0.0f, std::cos(a)};
                node->TransformField()->flags |= kTransformRotated;
            }
            if (random() % 3 == 0)
                node->Flags() |= kNodeStatic;
            if (kind < 2) {
                test_support::DamageEffectData(data, random, kHzHaloFields, sizeof kHzHaloFields / sizeof kHzHaloFields[0]);
                if (kind == 1)
                    test_support::DamageEffectData(data, random, kHzSmokeFields,
                                                   sizeof kHzSmokeFields / sizeof kHzSmokeFields[0]);
                test_support::PutCatalogueValue(data, kHzOptions, uint32_t(random() % 2 ? 0x1F : random()));
                for (uint32_t key : kHzHaloAssets)
                    test_support::PutCatalogueValue(data, key, AssetValue{0, nullptr, 0});
                CQBehaviourHaloEffect* halo = kind == 1 ? new CQBehaviourSmokeHaloEffect(node)
                                                        : new CQBehaviourHaloEffect(node);
                node->AddBehaviour(halo);
                halo->Notify(&world, 0);
                halo->Notify(&world, 9);
                for (int f = 0; f < kHzFrames; ++f) {
                    HzPlaceCamera(random);
                    if (f % 2 == 0)
                        bkAdvanceFrameCounter();
                    ASSERT_EQ(bdBeginFrame(), 1);
                    halo->DrawStage2(nullptr);
                    bdEndFrame();
                    EXPECT_LE(halo->Fade, kHaloFullFade);
                    // The writers on their own, into slots guarded behind.
                    uint8_t slots[(kHaloSegmentSlots + 2) * kHaloVertexBytes];
                    std::memset(slots, 0xA5, sizeof slots);
                    const uint32_t colour = halo->GetHaloColour();
                    halo->ViewDir = Vector3{0.0f, 0.0f, 1.0f, 0.0f};
                    const int quad = halo->WriteHaloQuad(slots, &colour, 0.5f, SharedHaloRenderRecord());
                    EXPECT_LE(quad, kHaloQuadSlots);
                    EXPECT_TRUE(HzGuardHolds(slots, size_t(kHaloQuadSlots) * kHaloVertexBytes, sizeof slots));
                    std::memset(slots, 0xA5, sizeof slots);
                    const int segment = halo->WriteSegmentHalo(slots, &colour, SharedHaloRenderRecord());
                    EXPECT_LE(segment, kHaloSegmentSlots);
                    EXPECT_TRUE(HzGuardHolds(slots, size_t(kHaloSegmentSlots) * kHaloVertexBytes, sizeof slots));
                    std::memset(slots, 0xA5, sizeof slots);
                    const int beam = halo->WriteBeamQuad(slots, SharedHaloRenderRecord());
                    EXPECT_LE(beam, kHaloBeamSlots);
                    EXPECT_TRUE(HzGuardHolds(slots, size_t(kHaloBeamSlots) * kHaloVertexBytes, sizeof slots));
                    if (kind == 1) {
                        const auto* smoke = static_cast<CQBehaviourSmokeHaloEffect*>(halo);
                        EXPECT_FALSE(smoke->ScrollV <= -1.0f || smoke->ScrollV >= 1.0f) << smoke->ScrollV;
                    }
                    halo->OnTransformChanged();
                }
                float box[8];
                float radius = 0.0f;
                halo->GetLocalBounds(box, &radius);
                halo->OnStageReset(0);
                EXPECT_EQ(SharedHaloRenderRecord().UseCount, 0);
            } else {
                test_support::DamageEffectData(data, random, kHzPlaneFields, sizeof kHzPlaneFields / sizeof kHzPlaneFields[0]);
                const bool withTarget = random() % 2 == 0;
                const bool withCamera = random() % 2 == 0;
                test_support::PutCatalogueValue(data, 0x85899dcdu,
                                                withTarget ? AssetValue{0x71A6E7u, &targetHandle, 0} : AssetValue{0, nullptr, 0});
                test_support::PutCatalogueValue(data, 0x646eb265u,
                                                withCamera ? NodeValue{0xF022CA3Eu, 0, nullptr} : NodeValue{0x0BAD0BADu, 0, nullptr});
                test_support::PutCatalogueValue(data, 0x5fbf1999u, AssetValue{0, nullptr, 0});
                auto* plane = new CQBehaviourCameraPlane(node);
                node->AddBehaviour(plane);
                plane->width = HzCoordinate(random);
                plane->height = HzCoordinate(random);
                plane->Notify(&world, kWorldLastStage);
                for (int f = 0; f < kHzFrames; ++f) {
                    HzPlaceCamera(random);
                    ASSERT_EQ(bdBeginFrame(), 1);
                    plane->SubmitRender();
                    EXPECT_EQ(CurrentRenderCallbackPass().kind, 0);
                    plane->DrawStage1(nullptr);
                    plane->DrawStage2(nullptr);
                    bdEndFrame();
                }
                test_support::PutCatalogueValue(data, 0x85899dcdu, AssetValue{0, nullptr, 0});
            }
            node->Release();
        }
        targetHandle.target = nullptr;
        targetHandle.flags &= ~kResBound;
        bdDeleteRenderTarget(target);
        cameraBehaviour->camera = nullptr;
        planeCamera.SetTransform(nullptr);
        cameraNode->Release();
        bdView() = saved;
        ClearTypeModules();
    });
}

} // namespace
