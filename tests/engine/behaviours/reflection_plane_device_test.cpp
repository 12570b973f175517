// Reflection planes on Wine's Direct3D 9: two layered planes side by side form one group
// through their sector's staging, and the group's representative draws both of them in its
// draw stage. Without a reflection image the layers fall back to the base colour, which is
// read back from the back buffer over each plane and in the gap between them.

#include "engine/behaviours/reflection_plane.h"

#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/designer/engine_type_module.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"
#include "support/entity_class_support.h"
#include "support/loader_session.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using test_support::RunWithDisplay;

constexpr int kPlaneDisplay = 64;
constexpr float kPlaneFov = 1.0f;
constexpr uint32_t kDevTexture = 0xae276118;
constexpr uint32_t kDevOverlayAsset = 0x5fbf1999;
constexpr uint32_t kDevTintMode = 0x5393aa0d;
constexpr uint32_t kDevTintColour = 0x24cef41f;
constexpr uint32_t kDevReflectionColour = 0x7e41bec2;

TEST(ReflectionPlanesOnDevice, AGroupsRepresentativeDrawsEveryMemberInTheBaseColour)
{
    test_support::EnsureMemorySystem();
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kPlaneDisplay, kPlaneDisplay, 32, 24, kDisplayFlagWindowed), 1);
        test_support::LoaderSession loader;
        ASSERT_TRUE(loader.Started());
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        {
            test_support::BehaviourFixture fixture(16);
            test_support::TestWorld world("Mirrors");
            CQSector* sector = world.MakeSector("Hall", 4);
            std::vector<CQWorldNode*> nodes;
            std::vector<CQBehaviourCrossGenReflectionPlane*> planes;
            // Two 2 x 2 planes facing the camera (axis 1: normal +z), at x = -2.5 and x = +2.5.
            for (float x : {-2.5f, 2.5f}) {
                CQEntityClass* data = test_support::NewRegisteredInstance("CrossGenReflectionPlane");
                ASSERT_NE(data, nullptr);
                test_support::PutCatalogueValue(data, kDevTexture, AssetValue{0, nullptr, 0});
                test_support::PutCatalogueValue(data, kDevOverlayAsset, AssetValue{0, nullptr, 0});
                // A red tint of mode 2 and no reflection colour: the base colour is half the
                // tint, (127, 0, 0) in engine channels, opaque.
                const uint8_t red[4] = {255, 0, 0, 255};
                const uint8_t none[4] = {0, 0, 0, 0};
                test_support::PutCatalogueValue(data, kDevTintMode, int32_t(2));
                test_support::PutCatalogueValue(data, kDevTintColour, red);
                test_support::PutCatalogueValue(data, kDevReflectionColour, none);
                CQWorldNode* node = test_support::AddPlacedNode(sector);
                node->EntityInstance() = data;
                node->TransformField()->position = Vector3{x, 0.0f, 0.0f, 1.0f};
                auto* plane = new CQBehaviourCrossGenReflectionPlane(node);
                node->AddBehaviour(plane);
                plane->width = 2.0f;
                plane->height = 2.0f;
                plane->axis = 1;
                nodes.push_back(node);
                planes.push_back(plane);
            }
            for (int s = 0; s <= 6; ++s)
                sector->SetStage(s);
            ASSERT_EQ(sector->reflectionCount, 1) << "one group";
            ReflectionPlaneRenderer* record = planes[0]->Record();
            ASSERT_NE(record, nullptr);
            ASSERT_EQ(record->planeCount, 2);
            ASSERT_NE(record->Representative(), nullptr);
            auto* representative = static_cast<CQBehaviourReflectionPlane*>(record->Representative()->behaviour);
            ASSERT_NE(representative, nullptr);
            EXPECT_TRUE(representative->flags & (kCallbackDrawStage1 | kCallbackDrawStage2))
                << "the record asks its representative to draw";

            const Matrix44 view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -10, 1}}};
            bdSetCameraMatrix(view);
            bdSetNearFarPlanes(1.0f, 100.0f);
            ASSERT_EQ(bdSetFieldOfView(kPlaneFov, kPlaneFov), 1);
            bdSetRenderMode(kRenderMode3D, 1);
            bdUnlockRenderState(kRsColourWrite);
            bdSetRenderState(kRsColourWrite, kColourWriteAll, 0);
            bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
            bdLockRenderState(kRsColourWrite);
            ASSERT_EQ(bdBeginFrame(), 1);
            representative->DrawStage1(nullptr);
            bdEndFrame();
            bdSetProjectionOffset(0.0f);
            EXPECT_TRUE(bdIsRenderStateLocked(kRsColourWrite)) << "locked again after the layers";

            const test_support::BackBufferPixels back = test_support::ReadBackBuffer();
            ASSERT_FALSE(back.pixels.empty());
            const auto column = [](float x) {
                return test_support::CentredColumn(x / 10.0f / std::tan(kPlaneFov / 2) * 32.0f, kPlaneDisplay);
            };
            const int row = kPlaneDisplay / 2;
            EXPECT_TRUE(test_support::PixelNear(back.At(column(-2.5f), row) | 0xFF000000u, 0xFFFF0000u))
                << std::hex << back.At(column(-2.5f), row);
            EXPECT_TRUE(test_support::PixelNear(back.At(column(2.5f), row) | 0xFF000000u, 0xFFFF0000u))
                << std::hex << back.At(column(2.5f), row);
            EXPECT_TRUE(test_support::PixelNear(back.At(column(0.0f), row) | 0xFF000000u, 0xFF000000u))
                << "nothing between the planes";
            EXPECT_TRUE(test_support::PixelNear(back.At(column(-2.5f), kPlaneDisplay / 8) | 0xFF000000u,
                                                0xFF000000u))
                << "nor above them";
            for (CQWorldNode* node : nodes)
                node->Release();
        }
        EXPECT_FALSE(bdIsRenderStateLocked(kRsColourWrite)) << "the last layered plane let go";
        ClearTypeModules();
    });
}

} // namespace
