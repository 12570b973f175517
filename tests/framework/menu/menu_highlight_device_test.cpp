// The highlight of a menu page drawn by the page's overlay set on Wine's Direct3D 9 and read
// back (a 64 x 48 world on a 128 x 96 display, two pixels a unit): when the page becomes current
// the highlight manager puts the red highlight on the first item's white panel; a move down
// runs the highlight's move list, which places it on the second item, as a designer's move list
// does.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "engine/core/current_world.h"
#include "engine/overlays/overlay_calls.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/actions/menu_default_actions.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_system.h"
#include "framework/menu/highlight_manager.h"
#include "framework/menu/menu_highlight.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "framework/users/users.h"
#include "maths/animated_float.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"
#include "support/frame_step.h"
#include "support/menu_fixture.h"
#include "support/texture_release.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using korvex::framework::actions::MenuSlotKind;
using korvex::framework::menu::HighLight;
using korvex::framework::menu::HighLightManager;
using korvex::framework::menu::MenuItem;
using korvex::framework::menu::MenuPage;
using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourTextureOverlay;
using test_support::MenuScene;

constexpr int kMenuWide = 128;
constexpr int kMenuHigh = 96;
constexpr uint32_t kFrameRed = 0xFF0000, kItemWhite = 0xFFFFFF, kHighlightEmpty = 0x000000;
constexpr int kHighlightPivotCentre = 4;
constexpr int32_t kMoveTag = 901;

uint32_t MenuPixel(const test_support::BackBufferPixels& p, float unitsX, float unitsY)
{
    return p.At(test_support::CentredColumn(unitsX * 2.0f, kMenuWide),
                test_support::CentredRow(unitsY * 2.0f, kMenuHigh)) &
           0xFFFFFF;
}

// A texture overlay of the size, centred at (x, y) in its parent overlay and following its
// placement, drawing the picture.
BehaviourTextureOverlay* Picture(MenuScene& scene, CQWorldNode* parent, const char* name, float x, float y, float w,
                                 float h, bdTexture* picture, int8_t priority)
{
    auto* o = new BehaviourTextureOverlay(scene.Node(parent, name, x, y));
    o->node->AddBehaviour(o);
    o->SetDisplayFlags(0xffffffffu, korvex::overlay::kOverlayInheritsPlacement);
    o->SetSize(w, h);
    o->SetPivot(kHighlightPivotCentre, nullptr);
    o->renderPriority = priority;
    SetAnimatedFloat(&o->channels.channel[kOverlayPositionX], x, 0);
    SetAnimatedFloat(&o->channels.channel[kOverlayPositionY], y, 0);
    o->SetDisplayTexture(picture);
    o->SetUVs(0.0f, 0.0f, 1.0f, 1.0f);
    return o;
}

test_support::BackBufferPixels DrawMenu(MenuScene& scene, MenuPage* page)
{
    page->OnSectorRefresh();
    bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
    if (bdBeginFrame() != 1)
        return {};
    PushCurrentWorld(&scene.World());
    scene.World().DrawOverlaySets();
    PopCurrentWorld();
    bdEndFrame();
    return test_support::ReadBackBuffer();
}

TEST(MenuHighLightOnDevice, ShowsOnTheFirstItemThenOnTheSecondAfterAMoveDown)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kMenuWide, kMenuHigh, 32, 24, kDisplayFlagWindowed), 1);
        EngineOverlayCalls calls;
        OverlayCallsPort* previousCalls = SetOverlayCallsPort(&calls);
        {
            MenuScene scene;
            test_support::ScopedTimeDelta step{0.0f};
            test_support::TestWorld& world = scene.World();
            world.headerFloats[0] = 64.0f;
            world.headerFloats[1] = 48.0f;
            scene.Sector()->sectorFlags |= kSectorActive;
            world.vertexArrays[1].Init(0, 1024);
            world.currentVertexArray = &world.vertexArrays[1];
            const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
            const uint32_t red[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
            bdTexture* panel = test_support::MakeTexture2x2(white);
            bdTexture* frame = test_support::MakeTexture2x2(red);
            ASSERT_NE(panel, nullptr);
            ASSERT_NE(frame, nullptr);

            // Two items of 20 x 8 at (-16, -10) and (-16, 10), each showing a white panel.
            CQWorldNode* pageNode = scene.Page("Page");
            auto* page = new MenuPage(pageNode);
            pageNode->AddBehaviour(page);
            std::vector<BehaviourTextureOverlay*> pictures;
            MenuItem* items[2] = {};
            const float itemY[2] = {-10.0f, 10.0f};
            for (int i = 0; i < 2; ++i) {
                items[i] = scene.Item(pageNode, i == 0 ? "First" : "Second", -16.0f, itemY[i], 20.0f, 8.0f);
                items[i]->SetDisplayFlags(0xffffffffu, 0);
                MenuScene::Set<uint8_t>(items[i]->node->EntityInstance(), korvex::framework::menu::kMenuItemAutoLinkKey,
                                        1);
                pictures.push_back(Picture(scene, items[i]->node, "Panel", 0.0f, 0.0f, 20.0f, 8.0f, panel, 1));
            }
            // The highlight, 12 x 6, centred on its item (anchor cell 4); its move list places it.
            CQWorldNode* frameNode = scene.Node(pageNode, "Frame", 30.0f, 0.0f, "Framework_Menu_HighLight");
            auto* highlight = new HighLight(frameNode);
            frameNode->AddBehaviour(highlight);
            // It follows the placement of the item it is put below.
            highlight->SetDisplayFlags(0xffffffffu, korvex::overlay::kOverlayInheritsPlacement);
            highlight->SetSize(12.0f, 6.0f);
            highlight->SetPivot(kHighlightPivotCentre, nullptr);
            highlight->renderPriority = 5;
            highlight->SetDisplayTexture(frame);
            highlight->SetUVs(0.0f, 0.0f, 1.0f, 1.0f);
            SetAnimatedFloat(&highlight->channels.channel[kOverlayPositionX], 30.0f, 0);
            MenuScene::Set<int32_t>(highlight->Data(), korvex::framework::menu::kHighLightAnchorKey, 4);
            MenuScene::SetList(highlight->Data(), MenuSlotKind::Highlight, korvex::framework::menu::kHighLightOnMove,
                               {test_support::Tag(kMoveTag)});
            highlight->Notify(nullptr, 0);
            test_support::TheMenuTestLog().onFire = [highlight](const test_support::MenuTestFire& fire) {
                if (fire.tag == kMoveTag)
                    highlight->UpdatePlacement(0.0f, 0);
            };

            FrameworkSectorList sectors{};
            sectors.sectors[0] = scene.Sector();
            sectors.count = 1;
            {
                HighLightManager manager(&sectors, nullptr, nullptr, &scene.runner, &scene.eventSource,
                                         kFrameworkAllocMainMenu);
                page->Notify(&world, 0);
                page->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kFrameworkAllocMainMenu);
                page->ApplyDefaults(nullptr);
                page->Notify(&world, 2);
                page->Enter(0);
                page->MakeCurrent(korvex::framework::menu::kMenuPointerPad);
                ASSERT_TRUE(page->IsHighlighted(items[0]));
                ASSERT_TRUE(highlight->IsShown());

                struct Probe {
                    const char* what;
                    float x, y;
                    uint32_t onFirst, onSecond;
                };
                // The frame covers x -22..-10 and 3 units about its item's centre; the panels
                // x -26..-6 and 4 units about theirs.
                const Probe probes[] = {
                    {"first item's centre", -16, -10, kFrameRed, kItemWhite},
                    {"first item's panel left of the frame", -24, -10, kItemWhite, kItemWhite},
                    {"first item's panel right of the frame", -8, -10, kItemWhite, kItemWhite},
                    {"second item's centre", -16, 10, kItemWhite, kFrameRed},
                    {"second item's panel below the frame", -16, 6.5f, kItemWhite, kItemWhite},
                    {"where the frame stood before", 30, 0, kHighlightEmpty, kHighlightEmpty},
                };
                const test_support::BackBufferPixels onFirst = DrawMenu(scene, page);
                ASSERT_FALSE(onFirst.pixels.empty());
                for (const Probe& probe : probes)
                    EXPECT_TRUE(test_support::PixelNear(MenuPixel(onFirst, probe.x, probe.y), probe.onFirst))
                        << "first: " << probe.what << ": " << std::hex << MenuPixel(onFirst, probe.x, probe.y);

                korvex::framework::user::CUserLocal controller;
                page->MoveSelection(1, &controller);
                ASSERT_TRUE(page->IsHighlighted(items[1]));
                const test_support::BackBufferPixels onSecond = DrawMenu(scene, page);
                ASSERT_FALSE(onSecond.pixels.empty());
                for (const Probe& probe : probes)
                    EXPECT_TRUE(test_support::PixelNear(MenuPixel(onSecond, probe.x, probe.y), probe.onSecond))
                        << "second: " << probe.what << ": " << std::hex << MenuPixel(onSecond, probe.x, probe.y);
                page->Shutdown();
            }
            test_support::TheMenuTestLog().onFire = nullptr;
            frameNode->Reparent(pageNode, nullptr, 0, nullptr);
            highlight->SetDisplayTexture(nullptr);
            for (BehaviourTextureOverlay* picture : pictures)
                picture->SetDisplayTexture(nullptr);
            test_support::ReleaseTexture(panel);
            test_support::ReleaseTexture(frame);
            world.vertexArrays[1].Release();
            world.currentVertexArray = nullptr;
        }
        SetOverlayCallsPort(previousCalls);
    });
}

} // namespace
