// The off-screen marker on Wine's Direct3D 9, read back: a solo player leaves the top of the
// camera's view and dies there; its lives text, a string overlay of an overlay set drawn in a
// font whose glyphs are white squares, shows at the view's top edge above the player's column,
// and nowhere else.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/startup/resource_handlers.h"
#include "display/text/font.h"
#include "engine/core/camera.h"
#include "engine/core/current_world.h"
#include "engine/core/frame_loop.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "game/hud/player_markers.h"
#include "game/player/wendral_player.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "game/world/game_globals.h"
#include "game/world/game_records.h"
#include "maths/animated_float.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/package_writer.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using korvex::overlay::BehaviourOverlaySet;
using korvex::overlay::BehaviourStringOverlay;
using test_support::CentredColumn;
using test_support::CentredRow;

constexpr int kMarkerScreenWide = 128;
constexpr int kMarkerScreenHigh = 96;
constexpr uint32_t kMarkerClear = 0x000000;

// 16 x 8 texels: the left 8 x 8 opaque white (every glyph the lives text uses), the right clear.
test_support::StoredFont MarkerFont()
{
    test_support::StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = 8.0f;
    f.searched.push_back({' ', 8, 0, 8, 8});
    f.searched.push_back({'x', 0, 0, 8, 8});
    for (char16_t c = u'0'; c <= u'9'; ++c)
        f.searched.push_back({c, 0, 0, 8, 8});
    f.texture.width = 16;
    f.texture.height = 8;
    f.texture.pixels.assign(16 * 8 * 4, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 4; ++c)
                f.texture.pixels[(y * 16 + x) * 4 + c] = 0xFF;
    return f;
}

uint32_t MarkerScreenPixel(const test_support::BackBufferPixels& p, float unitsX, float unitsY)
{
    // Two pixels a unit: a 64 x 48 overlay space on a 128 x 96 display.
    return p.At(CentredColumn(unitsX * 2.0f, kMarkerScreenWide), CentredRow(unitsY * 2.0f, kMarkerScreenHigh)) &
           0xFFFFFF;
}

TEST(PlayerMarkersOnDevice, TheLivesOfAPlayerPastTheTopShowAtTheViewsTopEdge)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kMarkerScreenWide, kMarkerScreenHigh, 32, 24, kDisplayFlagWindowed), 1);
        test_support::DisplayPackages packages;
        test_support::PackageWriter writer;
        writer.Add("marker glyphs", "FONT", test_support::FontRecord(MarkerFont()));
        packages.Load(writer.Build(), "markerglyphs.pc");
        auto* font =
            reinterpret_cast<bdFont*>(bkFindResource(test_support::PackedNameHash("marker glyphs"), kResourceFONT, 0));
        ASSERT_NE(font, nullptr);
        RegisterGameTypeModule();
        RegisterGameEvents();
        const bool fromLevelSelection = StartedFromLevelSelection;
        StartedFromLevelSelection = true;
        {
            test_support::ScopedInterpolatorPool pool{128};
            test_support::ScopedTimeDelta step{1.0f / 64.0f};
            test_support::BehaviourFixture fixture{64};
            test_support::TestWorld world("MarkerScene");
            world.headerFloats[0] = 64.0f;
            world.headerFloats[1] = 48.0f;
            CQSector* sector = world.MakeSector("World", 7);
            sector->sectorFlags |= kSectorActive;
            world.vertexArrays[1].Init(0, 1024);
            world.currentVertexArray = &world.vertexArrays[1];
            std::vector<CQWorldNode*> nodes;
            auto node = [&](CQWorldNode* parent) {
                CQWorldNode* n = parent == nullptr ? test_support::AddTopLevelNode(sector, 0, 1) : AllocWorldNode(1);
                if (parent != nullptr)
                    sector->AddNodeUnder(n, parent);
                n->Flags() |= kNodeShown | kNodeEnabled;
                auto* transform = new Transform(0);
                transform->AddRef(0);
                n->TransformField() = transform;
                nodes.push_back(n);
                return n;
            };
            // The set, the player under it, the marker under the player, its lives text under it.
            CQWorldNode* setNode = node(nullptr);
            auto* set = new BehaviourOverlaySet(setNode);
            setNode->AddBehaviour(set);
            CQWorldNode* playerNode = node(setNode);
            auto* player = new CWendralPlayer(playerNode);
            playerNode->AddBehaviour(player);
            player->nodeBlock.node = playerNode;
            CQWorldNode* markerNode = node(playerNode);
            auto* marker = new CPlayerInGameGuiOutOfScreen(markerNode);
            markerNode->AddBehaviour(marker);
            CQWorldNode* livesNode = node(markerNode);
            auto* lives = new BehaviourStringOverlay(livesNode);
            livesNode->AddBehaviour(lives);
            lives->SetDisplayFlags(0xffffffffu, 0);
            lives->SetSize(16.0f, 8.0f);
            lives->SetPivot(4, nullptr);
            SetAnimatedFloat(&lives->channels.channel[kOverlayPositionX], 0.0f, 0);
            SetAnimatedFloat(&lives->channels.channel[kOverlayPositionY], 0.0f, 0);
            lives->Notify(&world, 9);
            auto* fontHandle =
                new korvex::overlay::StringFontResource(0, test_support::PackedNameHash("marker glyphs"));
            fontHandle->data = font;
            fontHandle->flags |= kResBound;
            lives->font = fontHandle;

            marker->Notify(&world, 2);
            ASSERT_EQ(marker->player, player);
            ASSERT_EQ(marker->livesText, lives);
            // A marker panel 20 high: the marker sits 10 below the edge line.
            marker->yScale = 20.0f;
            GameStartRecord start;
            start.playerCount = 1;
            PostGameEvent("OnGameStart", nullptr, &start);
            ASSERT_TRUE(marker->solo);

            // A camera 100 in front of the players' plane, 90 degrees across and 60 up and down:
            // the view's top edge at the players' depth is 100 tan 30 above the camera.
            auto* camera = new CQCamera("MarkerDeviceCamera");
            camera->position = {0.0f, 0.0f, 100.0f, 1.0f};
            camera->fovH = 90.0f;
            camera->fovV = 60.0f;
            camera->flags &= ~kCameraViewDirty;
            const float halfHeight = 100.0f * std::tan(30.0f * 3.14159265f / 180.0f);
            player->active = 1;
            player->lives = 3;
            PostGameEvent("OnPlayerSpawn", nullptr, &player->nodeBlock);
            // Out past the top, 10 to the right of the camera.
            playerNode->TransformField()->position = {10.0f, halfHeight + 200.0f, 0.0f, 1.0f};

            set->Notify(&world, 0);
            set->Notify(&world, 2);
            set->OnSectorRefresh();
            auto draw = [&] {
                lives->Refresh();
                bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
                EXPECT_EQ(bdBeginFrame(), 1);
                PushCurrentWorld(&world);
                world.DrawOverlaySets();
                PopCurrentWorld();
                bdEndFrame();
                return test_support::ReadBackBuffer();
            };
            // Where the text lands: the marker's point across the view in overlay units.
            const float textX = 10.0f / 100.0f * 32.0f;
            const float textY = (halfHeight - 10.0f) / halfHeight * 24.0f;
            marker->Update(camera);
            const test_support::BackBufferPixels alive = draw();
            ASSERT_FALSE(alive.pixels.empty());
            EXPECT_EQ(MarkerScreenPixel(alive, textX - 4.0f, textY), kMarkerClear) << "no lives while it lives";

            // It dies up there and waits: its lives show where the marker stands.
            marker->Killed();
            player->waitingForRespawn = 1;
            player->respawnOnInput = 1;
            marker->Update(camera);
            marker->Update(camera);
            const test_support::BackBufferPixels dead = draw();
            ASSERT_FALSE(dead.pixels.empty());
            EXPECT_NE(MarkerScreenPixel(dead, textX - 4.0f, textY), kMarkerClear) << "the x";
            EXPECT_NE(MarkerScreenPixel(dead, textX + 4.0f, textY), kMarkerClear) << "the 3";
            EXPECT_EQ(MarkerScreenPixel(dead, 0.0f, 0.0f), kMarkerClear) << "nothing in the middle of the view";
            EXPECT_EQ(MarkerScreenPixel(dead, textX - 4.0f, -textY), kMarkerClear) << "nothing at the bottom edge";

            camera->Release();
            for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
                (*it)->Release();
            world.vertexArrays[1].Release();
            world.currentVertexArray = nullptr;
        }
        StartedFromLevelSelection = fromLevelSelection;
        UnregisterGameEvents();
        ClearTypeModules();
    });
}

} // namespace
