// The world's layered draw on Wine's Direct3D 9, read back: a closed portal's quad drawn as a
// render item of its layer, and render callbacks that fill overlapping rectangles below and
// above that layer; what is drawn for a later layer lies on top.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/buffers.h"
#include "display/startup/resource_handlers.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/registry/data_reader.h"
#include "engine/world/render_items.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/world_frame.h"
#include "engine/world/world_node.h"
#include "platform/app/display_flags.h"
#include "support/case_names.h"
#include "support/clip_colour_vertex.h"
#include "support/designer_data_writer.h"
#include "support/display_session.h"
#include "support/logging_behaviour.h"
#include "support/room_portal_writer.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace {

using test_support::ClipVertex;
using test_support::RunWithDisplay;
using test_support::kClipColourKind;

constexpr int kSize = 64;
constexpr int kPortalLayer = 10;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;
// The portal's red 100 of 127 doubles on the device.
constexpr uint32_t kPortalRed = 200u << 16;

// A rectangle of clip space filled by a render callback.
struct Fill {
    float left, bottom, right, top;
    uint32_t colour;
};

void FillCallback(CQMode_World*, void* user)
{
    const Fill& f = *static_cast<const Fill*>(user);
    const uint32_t c = 0xFF000000u | f.colour;
    const ClipVertex strip[4] = {
        {f.left, f.top, 0.5f, c}, {f.left, f.bottom, 0.5f, c}, {f.right, f.top, 0.5f, c}, {f.right, f.bottom, 0.5f, c}};
    bdSetRenderState(kRsDepthCompare, kCompareAlways, 0);
    bdSetRenderState(kRsAlphaBlend, 0, 0);
    bdSetRenderState(kRsCullMode, 0, 0);
    bdDrawPrimitive(kPrimitiveTriangleStrip, strip, 4, kClipColourKind);
}

struct LayerCase {
    const char* name;
    int8_t bluePriority;
    uint8_t blueFlags;
    bool blueOnTop;  // over the portal where they overlap
};

void PrintTo(const LayerCase& c, std::ostream* os)
{
    *os << c.name;
}

class LayeredDrawOnDevice : public ::testing::TestWithParam<LayerCase> {};

TEST_P(LayeredDrawOnDevice, WhatALaterLayerDrawsLiesOnTop)
{
    const LayerCase& c = GetParam();
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kSize, kSize, 32, 24, kDisplayFlagWindowed), 1);
        test_support::BehaviourFixture fixture(16);
        auto world = std::make_unique<test_support::TestWorld>();
        world->renderItems.Allocate(8);
        world->renderCallbacks.Allocate(8);
        world->frameTag = 2;
        CQSector* sector = world->MakeSector("World", 7);

        // A closed portal: its opaque quad on z = 0, three either side of the centre.
        CQWorldNode* node = test_support::AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 1);
        node->GetOrCreateRenderInfo();
        auto* portal = new CQBehaviourPortal(nullptr);
        node->AddBehaviour(portal);
        test_support::PortalRecord record;
        record.rectangles[0][0] = -3.0f;
        record.rectangles[0][1] = -3.0f;
        record.rectangles[0][2] = 3.0f;
        record.rectangles[0][3] = 3.0f;
        record.farDistance = 20.0f;
        record.nearDistance = 10.0f;
        record.colour[0] = 100;
        test_support::DesignerDataWriter out(true);
        test_support::WritePortal(out, record);
        const std::vector<uint8_t> bytes = out.Bytes();
        CQDataReader reader;
        reader.StartStream(bytes.data(), bytes.size());
        portal->ReadRecord(reader);
        portal->UpdateFadeAt(50.0f * 50.0f);
        ASSERT_NE(portal->portalFlags & kPortalClosed, 0u);
        world->renderItems.Append(
            RenderItem{0.0f, kPortalLayer, node, MakeRenderItemFlags(-1, -1, world->frameTag, 1, 0)});

        // Green over everything below the portal's layer; blue over the left half, below or
        // above it as the case says.
        Fill green{-1.0f, -1.0f, 1.0f, 1.0f, kGreen};
        Fill blue{-1.0f, -1.0f, 0.0f, 1.0f, kBlue};
        ASSERT_NE(world->AddRenderCallback(5, FillCallback, &green, kRenderCallbackAfter, 0), 0);
        ASSERT_NE(world->AddRenderCallback(c.bluePriority, FillCallback, &blue, c.blueFlags, 0), 0);

        const Matrix44 camera = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -10.0f, 1}}};
        bdSetCameraMatrix(camera);
        bdSetNearFarPlanes(1.0f, 100.0f);
        ASSERT_EQ(bdSetFieldOfView(1.0f, 1.0f), 1);
        bdSetRenderMode(kRenderMode3D, 1);
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        auto visibility = std::make_unique<WorldVisibility>();
        DrawWorldRenderItems(world.get(), visibility.get());
        bdEndFrame();
        const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
        ASSERT_FALSE(p.pixels.empty());

        auto rgb = [&](int x, int y) { return p.At(x, y) & 0xFFFFFF; };
        EXPECT_EQ(rgb(40, 32), kPortalRed) << "the portal over the green below its layer";
        EXPECT_EQ(rgb(60, 4), kGreen);
        EXPECT_EQ(rgb(4, 32), kBlue) << "left of the portal";
        EXPECT_EQ(rgb(24, 32), c.blueOnTop ? kBlue : kPortalRed) << "where the blue and the portal overlap";
        world.reset();
    });
}

INSTANTIATE_TEST_SUITE_P(
    Layers, LayeredDrawOnDevice,
    ::testing::Values(LayerCase{"callback_after_a_lower_layer", 8, kRenderCallbackAfter, false},
                      LayerCase{"callback_before_a_higher_layer", 20, kRenderCallbackBefore, true},
                      LayerCase{"callback_after_the_portals_layer", kPortalLayer, kRenderCallbackAfter, true}),
    test_support::CaseNameFrom(&LayerCase::name));

} // namespace
