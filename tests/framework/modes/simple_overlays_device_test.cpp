// A texture box, a box without texture, a pie and a full screen fade half-way through, drawn by
// their world's frame on Wine's Direct3D 9 and read back (a 64 x 48 world on a 128 x 96
// display, two pixels a unit): the box's corner cells each show their own corner texel at their
// fixed size, the box without texture shows its tint, the pie covers its one quadrant and no
// other, and the fade's cover blends its half level over what lies below it.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/startup/resource_handlers.h"
#include "engine/core/current_world.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/pie_chart_overlay.h"
#include "engine/overlays/texture_box_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/resources/small_resources.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/modes/screen_fade.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "support/display_session.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"
#include "support/texture_release.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using korvex::framework::utils::CScreenFade_FullFade;
using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourOverlaySet;
using korvex::overlay::BehaviourPieChartOverlay;
using korvex::overlay::BehaviourTextureBoxOverlay;
using korvex::overlay::BehaviourTextureOverlay;
using test_support::CentredColumn;
using test_support::CentredRow;
using test_support::PixelNear;

constexpr int kSceneWide = 128;
constexpr int kSceneHigh = 96;
constexpr uint32_t kMinAngleKey = 0x12827f55;  // m_minangle
constexpr uint32_t kMaxAngleKey = 0x8d0ae194;  // m_maxangle

// Nodes of one sector; every node goes with the scene.
class SimpleScene {
public:
    SimpleScene()
    {
        world.headerFloats[0] = 64.0f;
        world.headerFloats[1] = 48.0f;
        sector->sectorFlags |= kSectorActive;
    }
    ~SimpleScene()
    {
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
    }
    CQWorldNode* Node(CQWorldNode* parent)
    {
        CQWorldNode* node = test_support::AddPlacedNode(sector, parent);
        nodes_.push_back(node);
        return node;
    }
    template <class T>
    T* Add(CQWorldNode* parent, float x, float y, float w, float h, int8_t priority)
    {
        T* o = new T(Node(parent));
        o->node->AddBehaviour(o);
        o->SetDisplayFlags(0xffffffffu, 0);
        o->SetSize(w, h);
        o->SetPivot(4, nullptr);
        o->renderPriority = priority;
        SetAnimatedFloat(&o->channels.channel[kOverlayPositionX], x, 0);
        SetAnimatedFloat(&o->channels.channel[kOverlayPositionY], y, 0);
        o->Notify(&world, 9);
        return o;
    }
    template <class T>
    T* Set()
    {
        CQWorldNode* node = Node(nullptr);
        T* s = new T(node);
        node->AddBehaviour(s);
        return s;
    }

    test_support::ScopedInterpolatorPool pool{64};
    test_support::BehaviourFixture fixture{64};
    test_support::TestWorld world{"SimpleScene"};
    CQSector* sector = world.MakeSector("World", 7);

private:
    std::vector<CQWorldNode*> nodes_;
};

uint32_t ScenePixel(const test_support::BackBufferPixels& p, float unitsX, float unitsY)
{
    return p.At(CentredColumn(unitsX * 2.0f, kSceneWide), CentredRow(unitsY * 2.0f, kSceneHigh)) & 0xFFFFFF;
}

TEST(SimpleOverlaysOnDevice, ABoxAPieAndAFadeHalfWayAreDrawnByTheWorldsFrame)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kSceneWide, kSceneHigh, 32, 24, kDisplayFlagWindowed), 1);
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        {
            SimpleScene scene;
            test_support::ScopedTimeDelta step(0.5f);
            ASSERT_EQ(scene.world.vertexArrays[1].Init(0, 64), 1);
            BehaviourOverlaySet* hud = scene.Set<BehaviourOverlaySet>();

            // A 30 x 20 box at (-16, 12): units x -31..-1, y 2..22, corner cells 4 units square
            // showing a quarter of the texture each, so each corner texel alone.
            const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
            bdTexture* art = test_support::MakeTexture2x2(texels);
            ASSERT_NE(art, nullptr);
            auto* handle = new CQTextureResource(0, HashName("box art"));
            handle->texture = art;
            auto* box = scene.Add<BehaviourTextureBoxOverlay>(hud->node, -16, 12, 30, 20, 0);
            box->borderSize = 4.0f;
            box->uvBorder = 0.25f;
            box->texture = handle;
            // Without a texture: the tint alone, 10 x 6 at (-16, -10).
            auto* bare = scene.Add<BehaviourTextureBoxOverlay>(hud->node, -16, -10, 10, 6, 1);
            SetAnimatedFloat(&bare->channels.channel[kOverlayRed], 0.0f, 0);
            SetAnimatedFloat(&bare->channels.channel[kOverlayGreen], 0.0f, 0);
            // A quarter pie of 20 x 20 at (16, 10): from the top round to the right.
            auto* pie = scene.Add<BehaviourPieChartOverlay>(hud->node, 16, 10, 20, 20, 2);
            SetAnimatedFloat(&pie->channels.channel[kOverlayBlue], 0.0f, 0);
            CQEntityClass* angles = test_support::NewRegisteredInstance("PieChartOverlay");
            ASSERT_NE(angles, nullptr);
            test_support::PutCatalogueValue(angles, kMinAngleKey, 0.0f);
            test_support::PutCatalogueValue(angles, kMaxAngleKey, 90.0f);
            pie->instance = angles;
            hud->Notify(&scene.world, 0);
            hud->Notify(&scene.world, 2);
            hud->OnSectorRefresh();

            // The fade covers the bottom-right quarter with white, blended by its level.
            auto* fade = scene.Set<CScreenFade_FullFade>();
            const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
            bdTexture* blank = test_support::MakeTexture2x2(white);
            ASSERT_NE(blank, nullptr);
            auto* cover = scene.Add<BehaviourTextureOverlay>(fade->node, 16, -12, 32, 24, 0);
            cover->SetDisplayTexture(blank);
            cover->SetUVs(0.0f, 0.0f, 1.0f, 1.0f);
            cover->blendMode = 0;  // source alpha over the rest
            fade->Notify(&scene.world, 0);
            fade->Notify(&scene.world, 9);
            ASSERT_EQ(fade->fadeOverlay, cover);
            fade->Notify(&scene.world, 2);
            fade->BeginFade(true, 1.0f, 1.0f, false);
            fade->OnSectorUpdate();  // half of its second
            ASSERT_TRUE(fade->IsRunning());
            fade->OnSectorRefresh();

            PushCurrentWorld(&scene.world);
            bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
            ASSERT_EQ(bdBeginFrame(), 1);
            scene.world.DrawFrame();
            bdEndFrame();
            PopCurrentWorld();
            const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
            ASSERT_FALSE(p.pixels.empty());

            struct Probe {
                const char* what;
                float x, y;
                uint32_t expected;
            };
            const Probe probes[] = {
                {"box top-left cell", -29.5f, 20.5f, 0xFF0000},
                {"box top-right cell", -2.5f, 20.5f, 0x00FF00},
                {"box bottom-left cell", -29.5f, 3.5f, 0x0000FF},
                {"box bottom-right cell", -2.5f, 3.5f, 0xFFFFFF},
                {"left of the box", -33, 12, 0x000000},
                {"box without texture: its tint", -16, -10, 0x0000FF},
                {"pie's quadrant", 19, 13, 0xFFFF00},
                {"pie: not left of the top", 13, 13, 0x000000},
                {"pie: not below the right", 19, 7, 0x000000},
                // Level 0.5: alpha byte 63, packed 126 of 255, white over black.
                {"fade half-way", 16, -12, 0x7E7E7E},
                {"nothing elsewhere", -16, -20, 0x000000},
            };
            for (const Probe& probe : probes)
                EXPECT_TRUE(PixelNear(ScenePixel(p, probe.x, probe.y), probe.expected))
                    << probe.what << ": " << std::hex << ScenePixel(p, probe.x, probe.y);

            pie->instance = nullptr;
            angles->Release();
            box->texture = nullptr;
            handle->texture = nullptr;
            handle->Release();
            test_support::ReleaseTexture(art);
            test_support::ReleaseTexture(blank);
            scene.world.vertexArrays[1].Release();
        }
        ClearTypeModules();
    });
}

} // namespace
