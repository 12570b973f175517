// A video texture overlay drawn by its set on Wine's Direct3D 9, read back: nothing while the
// video its designer data names is not open (even with a picture set on it beforehand), nothing
// while the open video has no frame yet, the video's frame over the whole screen once it has one
// (a video of the container writer, every pixel one colour), and nothing again after it closes.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/startup/resource_handlers.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "media/video/video.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "support/display_session.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/temp_folder.h"
#include "support/test_world.h"
#include "support/texture_release.h"
#include "support/video_container_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using korvex::overlay::BehaviourOverlaySet;
using korvex::overlay::BehaviourVideoTextureOverlay;

constexpr int kVideoWide = 128;
constexpr int kVideoHigh = 96;
constexpr uint32_t kVideoNameKey = 0xa0f48b17;  // m_name
constexpr uint32_t kMagenta = 0xFF00FF;
constexpr uint32_t kVideoNothing = 0x000000;

// One frame of the set with the video overlay over the whole screen, read back at its centre
// and near a corner (both must agree).
uint32_t DrawnColour(test_support::TestWorld& world)
{
    bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
    if (bdBeginFrame() != 1)
        return 0xDEAD;
    world.DrawOverlaySets();
    bdEndFrame();
    const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
    if (p.pixels.empty())
        return 0xDEAD;
    const uint32_t centre = p.At(kVideoWide / 2, kVideoHigh / 2) & 0xFFFFFF;
    const uint32_t corner = p.At(4, 4) & 0xFFFFFF;
    return test_support::PixelNear(centre, corner) ? centre : 0xBAD;
}

TEST(VideoOverlayOnDevice, ShowsTheNamedVideosFrameOnlyWhileItHasOne)
{
    test_support::TempFolder folder;
    test_support::ContainerVideo clip;
    clip.frames = 40;
    clip.frameSource = [](uint32_t, std::vector<uint32_t>& pixels) {
        for (uint32_t& p : pixels)
            p = 0xFF000000u | kMagenta;
    };
    const std::string path = folder.File("intro.bik");
    ASSERT_TRUE(test_support::WriteContainerFile(path, clip));

    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kVideoWide, kVideoHigh, 32, 24, kDisplayFlagWindowed), 1);
        ASSERT_EQ(bdVideoRunning(), 1);
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        {
            test_support::ScopedInterpolatorPool pool(16);
            test_support::ScopedTimeDelta step(0.0f);
            test_support::BehaviourFixture fixture(16);
            test_support::TestWorld world("VideoScene");
            world.headerFloats[0] = 64.0f;
            world.headerFloats[1] = 48.0f;
            CQSector* sector = world.MakeSector("World", 7);
            sector->sectorFlags |= kSectorActive;
            std::vector<CQWorldNode*> nodes;
            auto node = [&](CQWorldNode* parent) {
                CQWorldNode* n = test_support::AddPlacedNode(sector, parent);
                nodes.push_back(n);
                return n;
            };
            CQWorldNode* setNode = node(nullptr);
            auto* set = new BehaviourOverlaySet(setNode);
            setNode->AddBehaviour(set);
            auto* video = new BehaviourVideoTextureOverlay(node(setNode));
            video->node->AddBehaviour(video);
            video->SetDisplayFlags(0xffffffffu, 0);
            video->SetSize(64.0f, 48.0f);
            video->SetPivot(4, nullptr);
            video->SetUVs(0.0f, 0.0f, 1.0f, 1.0f);
            video->Notify(&world, 9);
            CQEntityClass* data = test_support::NewRegisteredInstance("VideoTextureOverlay");
            ASSERT_NE(data, nullptr);
            char name[64] = "intro";
            test_support::PutCatalogueValue(data, kVideoNameKey, name);
            video->instance = data;
            set->Notify(&world, 0);
            set->Notify(&world, 2);
            set->OnSectorRefresh();

            // A picture set from outside does not show while the named video is not open.
            const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
            bdTexture* picture = test_support::MakeTexture2x2(white);
            ASSERT_NE(picture, nullptr);
            video->SetDisplayTexture(picture);
            EXPECT_EQ(DrawnColour(world), kVideoNothing) << "no video open";
            EXPECT_EQ(video->displayTexture, nullptr);

            const void* owner = reinterpret_cast<const void*>(uintptr_t(HashName("intro")));
            bdVideoInstance* playing =
                bdVideoOpen(owner, path.c_str(), kVideoFlagBinkNoSound, nullptr, 0, 255, 0, 0, nullptr);
            ASSERT_NE(playing, nullptr);
            EXPECT_EQ(DrawnColour(world), kVideoNothing) << "open, no frame yet";
            for (int i = 0; i < 10 && bdVideoGetTexture(playing) == nullptr; ++i)
                bdVideoUpdate();
            ASSERT_NE(bdVideoGetTexture(playing), nullptr);
            EXPECT_TRUE(test_support::PixelNear(DrawnColour(world), kMagenta)) << "the video's frame";
            EXPECT_EQ(video->videoFrame, bdVideoGetTexture(playing));

            bdVideoClose(playing);
            EXPECT_EQ(DrawnColour(world), kVideoNothing) << "closed";

            video->instance = nullptr;
            data->Release();
            for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
                (*it)->Release();
            test_support::ReleaseTexture(picture);
        }
        ClearTypeModules();
    });
}

} // namespace
