// A switch handle and a slider bar on a menu page drawn by the page's overlay set on Wine's
// Direct3D 9 and read back (a 64 x 48 world on a 128 x 96 display, two pixels a unit), dragged by
// a scripted cursor that points in the display's framework units: the switch's red grip starts on
// its off end, is dragged to its on end and stays there after the release; the slider's green
// knob, pressed and dragged along its track, stands where the cursor let it go.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "engine/core/current_world.h"
#include "engine/overlays/overlay_calls.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/menu/menu_handles.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_value_items.h"
#include "maths/animated_float.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"
#include "support/frame_step.h"
#include "support/menu_fixture.h"
#include "support/scripted_cursor.h"
#include "support/texture_release.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using korvex::framework::menu::MenuComponent_SwitchHandle;
using korvex::framework::menu::MenuItem_SliderBar;
using korvex::framework::menu::MenuPage;
using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourTextureOverlay;
using test_support::MenuScene;

constexpr int kWide = 128;
constexpr int kHigh = 96;
constexpr uint32_t kGripRed = 0xFF0000, kKnobGreen = 0x00FF00, kEmpty = 0x000000;
constexpr int kPivotCentre = 4;

uint32_t PixelAt(const test_support::BackBufferPixels& p, float unitsX, float unitsY)
{
    return p.At(test_support::CentredColumn(unitsX * 2.0f, kWide), test_support::CentredRow(unitsY * 2.0f, kHigh)) &
           0xFFFFFF;
}

// Places an overlay of the size, centred at (x, y) in its parent overlay and following its
// placement.
void Shape(BehaviourOverlay* o, float x, float y, float w, float h)
{
    o->SetDisplayFlags(0xffffffffu, korvex::overlay::kOverlayInheritsPlacement);
    o->SetSize(w, h);
    o->SetPivot(kPivotCentre, nullptr);
    SetAnimatedFloat(&o->channels.channel[kOverlayPositionX], x, 0);
    SetAnimatedFloat(&o->channels.channel[kOverlayPositionY], y, 0);
}

BehaviourTextureOverlay* Picture(MenuScene& scene, CQWorldNode* parent, const char* name, const char* designerClass,
                                 float x, float y, float size, bdTexture* picture)
{
    auto* o = new BehaviourTextureOverlay(scene.Node(parent, name, x, y, designerClass));
    o->node->AddBehaviour(o);
    Shape(o, x, y, size, size);
    o->renderPriority = 1;
    o->SetDisplayTexture(picture);
    o->SetUVs(0.0f, 0.0f, 1.0f, 1.0f);
    return o;
}

BehaviourOverlay* Marker(MenuScene& scene, CQWorldNode* parent, const char* name, const char* designerClass, float x,
                         float y)
{
    auto* o = new BehaviourOverlay(scene.Node(parent, name, x, y, designerClass));
    o->node->AddBehaviour(o);
    Shape(o, x, y, 2.0f, 2.0f);
    return o;
}

test_support::BackBufferPixels Draw(MenuScene& scene, MenuPage* page)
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

TEST(MenuHandlesOnDevice, ASwitchAndASliderDraggedByTheCursorStandWhereTheyWereLetGo)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kWide, kHigh, 32, 24, kDisplayFlagWindowed), 1);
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
            const uint32_t red[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
            const uint32_t green[4] = {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
            bdTexture* redPicture = test_support::MakeTexture2x2(red);
            bdTexture* greenPicture = test_support::MakeTexture2x2(green);
            ASSERT_NE(redPicture, nullptr);
            ASSERT_NE(greenPicture, nullptr);
            std::vector<BehaviourTextureOverlay*> pictures;

            CQWorldNode* pageNode = scene.Page("Page");
            auto* page = new MenuPage(pageNode);
            pageNode->AddBehaviour(page);

            // The switch at (0, 10): its ends 24 units apart, its 6 x 6 grip on the off end.
            CQWorldNode* switchNode = scene.Node(pageNode, "Switch", 0.0f, 10.0f, "Framework_MenuComponent_SwitchHandle");
            auto* flip = new MenuComponent_SwitchHandle(switchNode);
            switchNode->AddBehaviour(flip);
            Shape(flip, 0.0f, 10.0f, 40.0f, 10.0f);
            flip->SetDisplayFlags(0xffffffffu, 0);
            pictures.push_back(
                Picture(scene, switchNode, "Grip", "Framework_MenuComponent_Handle_Grip", -12.0f, 0.0f, 6.0f, redPicture));
            BehaviourOverlay* off =
                Marker(scene, switchNode, "Off", "Framework_MenuComponent_Handle_TriggerDestination", -12.0f, 0.0f);
            BehaviourOverlay* on =
                Marker(scene, switchNode, "On", "Framework_MenuComponent_Handle_TriggerDestination", 12.0f, 0.0f);
            MenuScene::SetNode(switchNode->EntityInstance(), korvex::framework::menu::kSwitchOffNodeKey, off->node);
            MenuScene::SetNode(switchNode->EntityInstance(), korvex::framework::menu::kSwitchOnNodeKey, on->node);

            // The slider at (0, -10): four steps along a track from -16 to 16, a 4 x 4 knob.
            CQWorldNode* sliderNode = scene.Node(pageNode, "Slider", 0.0f, -10.0f, "Framework_MenuItem_SliderBar");
            auto* slider = new MenuItem_SliderBar(sliderNode);
            MenuScene::PlaceItem(slider, 0.0f, -10.0f, 40.0f, 8.0f);
            slider->SetDisplayFlags(0xffffffffu, 0);
            BehaviourTextureOverlay* knob =
                Picture(scene, sliderNode, "Knob", nullptr, 0.0f, 0.0f, 4.0f, greenPicture);
            pictures.push_back(knob);
            BehaviourOverlay* start = Marker(scene, sliderNode, "TrackStart", nullptr, -16.0f, 0.0f);
            BehaviourOverlay* end = Marker(scene, sliderNode, "TrackEnd", nullptr, 16.0f, 0.0f);
            CQEntityClass* sliderData = sliderNode->EntityInstance();
            MenuScene::SetNode(sliderData, korvex::framework::menu::kSliderKnobKey, knob->node);
            MenuScene::SetNode(sliderData, korvex::framework::menu::kSliderTrackStartKey, start->node);
            MenuScene::SetNode(sliderData, korvex::framework::menu::kSliderTrackEndKey, end->node);
            MenuScene::Set<uint8_t>(sliderData, korvex::framework::menu::kSliderStepsKey, 4);
            // The knob jumps (the frames here take no time).
            MenuScene::Set<float>(sliderData, korvex::framework::menu::kSliderKnobMoveTimeKey, 0.0f);

            page->Notify(&world, 0);
            page->Init(nullptr, &scene.runner, &scene.eventSource, nullptr, kFrameworkAllocMainMenu);
            page->ApplyDefaults(nullptr);
            page->Notify(&world, 2);
            page->Enter(0);
            Draw(scene, page);  // every overlay placed by its set

            // The cursor points in the display's own framework units: 64 x 48 pixels a half.
            test_support::ScriptedCursor cursor;
            cursor.halfWidth = float(kWide) / 2.0f;
            cursor.halfHeight = float(kHigh) / 2.0f;
            const auto aim = [&](float unitsX, float unitsY) { cursor.MoveTo(unitsX * 2.0f, unitsY * 2.0f); };
            const auto switchFrame = [&] {
                flip->HandleCursors(nullptr, &cursor);
                flip->OnSectorUpdate();
                return Draw(scene, page);
            };

            test_support::BackBufferPixels before = Draw(scene, page);
            ASSERT_FALSE(before.pixels.empty());
            EXPECT_TRUE(test_support::PixelNear(PixelAt(before, -12.0f, 10.0f), kGripRed)) << "grip on the off end";
            EXPECT_TRUE(test_support::PixelNear(PixelAt(before, 12.0f, 10.0f), kEmpty));
            EXPECT_TRUE(test_support::PixelNear(PixelAt(before, 0.0f, -10.0f), kKnobGreen)) << "knob at 0.5";

            aim(-12.0f, 10.0f);
            cursor.held = true;
            switchFrame();
            ASSERT_TRUE(flip->IsHeld());
            for (float x = -10.0f; x <= 12.0f; x += 2.0f) {
                aim(x, 10.0f);
                switchFrame();
            }
            EXPECT_TRUE(flip->IsOn());
            cursor.held = false;
            switchFrame();
            const test_support::BackBufferPixels flipped = Draw(scene, page);
            EXPECT_FALSE(flip->IsHeld());
            EXPECT_TRUE(test_support::PixelNear(PixelAt(flipped, 12.0f, 10.0f), kGripRed)) << "grip on the on end";
            EXPECT_TRUE(test_support::PixelNear(PixelAt(flipped, -12.0f, 10.0f), kEmpty));

            // The slider: the press on the knob starts a drag that the held cursor carries to 3/4.
            aim(0.0f, -10.0f);
            cursor.held = true;
            slider->HandleCursors(nullptr, &cursor);
            EXPECT_EQ(slider->HandleInput(nullptr, 4, 1.0f), 1);
            ASSERT_TRUE(slider->IsDragging());
            for (float x = 2.0f; x <= 8.0f; x += 2.0f) {
                aim(x, -10.0f);
                slider->OnSectorUpdate();
            }
            cursor.held = false;
            slider->OnSectorUpdate();
            EXPECT_FALSE(slider->IsDragging());
            EXPECT_FLOAT_EQ(slider->GetValue(), 0.75f);
            const test_support::BackBufferPixels dragged = Draw(scene, page);
            EXPECT_TRUE(test_support::PixelNear(PixelAt(dragged, 8.0f, -10.0f), kKnobGreen)) << "knob at 3/4";
            EXPECT_TRUE(test_support::PixelNear(PixelAt(dragged, 0.0f, -10.0f), kEmpty)) << "no knob at 1/2";

            page->Exit(0);
            page->Shutdown();
            for (BehaviourTextureOverlay* picture : pictures)
                picture->SetDisplayTexture(nullptr);
            test_support::ReleaseTexture(redPicture);
            test_support::ReleaseTexture(greenPicture);
            world.vertexArrays[1].Release();
            world.currentVertexArray = nullptr;
        }
        SetOverlayCallsPort(previousCalls);
    });
}

} // namespace
