// A portal's fade quad drawn on Wine's Direct3D 9 and read back: the portal comes from a record
// our writer made, the camera looks at it from in front, and the quad shows in the portal's
// colour, solid once the portal has closed and blended by its alpha while it fades in.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/startup/resource_handlers.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/registry/data_reader.h"
#include "engine/world/rooms_portals.h"
#include "platform/app/display_flags.h"
#include "support/case_names.h"
#include "support/designer_data_writer.h"
#include "support/display_session.h"
#include "support/pixel_channels.h"
#include "support/room_portal_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <vector>

namespace {

using test_support::Channel;
using test_support::RunWithDisplay;

constexpr int kWindowSize = 64;
constexpr float kCameraDistance = 10.0f;
constexpr float kNear = 20.0f;
constexpr float kFar = 40.0f;

struct QuadCase {
    const char* name;
    float distance;  // of the camera from the portal, for the fade
    bool closed;
};

void PrintTo(const QuadCase& c, std::ostream* os)
{
    *os << c.name;
}

class PortalQuadOnDevice : public ::testing::TestWithParam<QuadCase> {};

TEST_P(PortalQuadOnDevice, TheFadeQuadShowsInThePortalsColourWhereThePortalIs)
{
    const QuadCase& c = GetParam();
    test_support::PortalRecord record;
    record.rectangles[0][0] = -3.0f;
    record.rectangles[0][1] = -3.0f;
    record.rectangles[0][2] = 3.0f;
    record.rectangles[0][3] = 3.0f;
    record.farDistance = kFar;
    record.nearDistance = kNear;
    record.colour[0] = 100;
    record.colour[1] = 40;
    record.colour[2] = 0;
    test_support::DesignerDataWriter out(true);
    test_support::WritePortal(out, record);
    const std::vector<uint8_t> bytes = out.Bytes();
    CQDataReader reader;
    reader.StartStream(bytes.data(), bytes.size());
    CQBehaviourPortal portal(nullptr);
    portal.ReadRecord(reader);
    ASSERT_NE(portal.fadeQuad, nullptr);
    portal.UpdateFadeAt(c.distance * c.distance);
    ASSERT_EQ((portal.portalFlags & kPortalClosed) != 0, c.closed);
    const int alpha = portal.alpha;

    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kWindowSize, kWindowSize, 32, 24, kDisplayFlagWindowed), 1);
        // The portal lies on z = 0 (its node's space is the world's); the camera looks down +z.
        const Matrix44 camera = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -kCameraDistance, 1}}};
        bdSetCameraMatrix(camera);
        bdSetNearFarPlanes(1.0f, 100.0f);
        ASSERT_EQ(bdSetFieldOfView(1.0f, 1.0f), 1);
        bdSetRenderMode(kRenderMode3D, 1);
        // States the quad must change for itself.
        bdSetRenderState(kRsCullMode, 1, 0);
        bdSetRenderState(kRsAlphaBlend, 0, 0);
        bdSetRenderState(kRsDepthWrite, c.closed ? 0 : 1, 0);
        bdSetRenderState(kRsLighting, 1, 0);

        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        // A closed portal draws with the opaque items, a fading one with the blended.
        if (c.closed)
            portal.DrawStage1(nullptr);
        else
            portal.DrawStage2(nullptr);
        bdEndFrame();
        const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
        ASSERT_FALSE(p.pixels.empty());

        EXPECT_EQ(bdGetRenderState(kRsCullMode), 0);
        EXPECT_EQ(bdGetRenderState(kRsDepthWrite), c.closed ? 1 : 0);
        EXPECT_EQ(bdGetRenderState(kRsAlphaBlend), c.closed ? 0 : 1);
        EXPECT_EQ(bdGetRenderState(kRsLighting), 0);

        // Channels and alpha run 0-127 with 127 full: solid, the doubled colour; blended over
        // black, scaled by the doubled alpha.
        const int weight = c.closed || alpha >= 127 ? 255 : alpha * 2;
        const int red = 200 * weight / 255;
        const int green = 80 * weight / 255;
        // The quad's half width is 3 at 10 in front of a camera seeing tan(0.5) x 10 either
        // side: about 17 pixels about the centre.
        for (const auto& at : {std::pair{32, 32}, std::pair{40, 24}, std::pair{24, 42}}) {
            const uint32_t pixel = p.At(at.first, at.second);
            EXPECT_LE(std::abs(Channel(pixel, 16) - red), 2) << at.first << "," << at.second;
            EXPECT_LE(std::abs(Channel(pixel, 8) - green), 2) << at.first << "," << at.second;
            EXPECT_EQ(Channel(pixel, 0), 0) << at.first << "," << at.second;
        }
        for (const auto& at : {std::pair{3, 3}, std::pair{60, 32}, std::pair{32, 60}})
            EXPECT_EQ(p.At(at.first, at.second) & 0xFFFFFF, 0u) << "outside the portal: " << at.first << ","
                                                               << at.second;
    });
}

INSTANTIATE_TEST_SUITE_P(Portals, PortalQuadOnDevice,
                         ::testing::Values(QuadCase{"closed_beyond_its_far_distance", kFar + 5.0f, true},
                                           QuadCase{"fading_in_halfway", (kNear + kFar) / 2.0f, false},
                                           QuadCase{"fading_in_near_its_far_distance", kFar - 2.0f, false},
                                           QuadCase{"open_within_its_near_distance", kNear - 5.0f, false}),
                         test_support::CaseNameFrom(&QuadCase::name));

} // namespace
