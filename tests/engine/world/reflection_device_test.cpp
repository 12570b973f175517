// Reflections on Wine's Direct3D 9: the slots' targets are made at the sizes asked for and
// released with the last record; a coloured quad in front of a mirror is rendered through the
// mirrored camera into the record's target, read back where the mirror image must lie and
// with the alpha the record's strength clears to; and a pass of reflecting surfaces drawn into
// the back buffer shows the planes up to the marker plane.

#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/resources/buffers.h"
#include "display/resources/render_target.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/world/behaviour.h"
#include "engine/world/reflection_planes.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/app/display_flags.h"
#include "support/case_names.h"
#include "support/display_session.h"
#include "support/engine_services.h"
#include "support/loader_session.h"
#include "support/logging_behaviour.h"
#include "support/pixel_channels.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::Channel;
using test_support::RunWithDisplay;

constexpr int kDisplaySize = 64;
constexpr int kTargetSize = 64;
constexpr float kFov = 1.0f;
constexpr uint32_t kQuadColour = 0xFFFF0000u;

struct ColourVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};

// Draws a red quad facing +z at z = -5, x 2 to 6, y -3 to 3, in its node's draw stage 1.
class QuadBehaviour : public CQBehaviour {
public:
    explicit QuadBehaviour(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindTrigger) {}
    void DrawStage1(void*) override
    {
        const ColourVertex quad[4] = {{2, 3, -5, 0, 0, 1, kQuadColour, 0, 0},
                                      {6, 3, -5, 0, 0, 1, kQuadColour, 1, 0},
                                      {2, -3, -5, 0, 0, 1, kQuadColour, 0, 1},
                                      {6, -3, -5, 0, 0, 1, kQuadColour, 1, 1}};
        bdResetObjectMatrix();
        bdSetRenderState(kRsLighting, 0, 0);
        bdSetRenderState(kRsAlphaBlend, 0, 0);
        bdDrawPrimitive(kPrimitiveTriangleStrip, quad, 4, 0);
        ++draws;
    }
    int draws = 0;
};

struct Texels {
    int width = 0, height = 0, bits = 0;
    std::vector<uint32_t> values;
    uint32_t At(int x, int y) const { return values[size_t(y) * size_t(width) + size_t(x)]; }
};

Texels ReadTarget(bdRenderTarget* target)
{
    Texels t;
    int pitch = 0, format = 0;
    const auto* bytes = static_cast<const uint8_t*>(
        bdLockRenderTargetSurface(target, &t.width, &t.height, &pitch, &t.bits, &format, 0, 0));
    if (bytes == nullptr)
        return t;
    for (int y = 0; y < t.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(bytes + y * pitch);
        t.values.insert(t.values.end(), row, row + t.width);
    }
    bdUnlockRenderTargetSurface(target, 0, 0);
    return t;
}

// The targets in the display's list (the list head is the default target).
int ListedTargets()
{
    int n = 0;
    bdRenderTarget* head = bdDisplay().defaultTarget;
    for (bdRenderTarget* t = head != nullptr ? head->next : nullptr; t != nullptr && t != head; t = t->next)
        ++n;
    return n;
}

// The target pixel column of a view-space point seen by a camera of half-extent tan(fov / 2).
int TargetColumn(float x, float z)
{
    return int((1.0f + x / z / std::tan(kFov / 2)) * kTargetSize / 2);
}

// ---------------------------------------------------------------------------------------------

TEST(ReflectionTargetsOnDevice, SlotsAreMadeAtTheirSizesAndBlurBuffersFollowTheSampleCount)
{
    // Targets that share the display's depth buffer are cut to the display: the source slot
    // asks for 512 and gets 256, the blurred one gets its 128.
    constexpr int kSlotDisplaySize = 256;
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kSlotDisplaySize, kSlotDisplaySize, 32, 24, kDisplayFlagWindowed), 1);
        test_support::BehaviourFixture fixture(16);
        test_support::ScopedSettingsStore settings({"rprtb=32", "rpbrtb=32"});
        test_support::TestWorld world;
        CQSector* sector = world.MakeSector("Mirrors", 1);
        sector->reflectionRecords = static_cast<ReflectionPlaneRenderer**>(std::calloc(1, sizeof(void*)));
        ASSERT_NE(sector->reflectionRecords, nullptr);
        auto* record = new ReflectionPlaneRenderer;
        sector->reflectionRecords[0] = record;
        sector->reflectionCount = 1;
        ReflectionPlaneSettings data{};
        data.dataBytes[2] = 1;  // blurred
        ReflectionPlane plane;
        plane.settings = &data;
        record->AddPlane(&plane);
        record->Rebuild();
        ASSERT_NE(record->blurBuffer, nullptr);
        EXPECT_EQ(bdGetVertexBufferCount(record->blurBuffer), 16u) << "four samples of four vertices";
        data.dataBytes[3] = 1;  // nine samples
        record->Rebuild();
        ASSERT_NE(record->blurBuffer, nullptr);
        EXPECT_EQ(bdGetVertexBufferCount(record->blurBuffer), 36u);

        AllocReflectionTargets(&world);
        const ReflectionTargetPool& pool = ReflectionTargets();
        ASSERT_EQ(pool.sourceCount, 1) << "the first record always counts for a source slot";
        ASSERT_EQ(pool.blurredCount, 1);
        ASSERT_NE(pool.source[0].target, nullptr);
        ASSERT_NE(pool.blurred[0].target, nullptr);
        EXPECT_EQ(pool.source[0].width, 512);
        EXPECT_EQ(pool.source[0].height, 512);
        EXPECT_EQ(pool.source[0].actualWidth, kSlotDisplaySize);
        EXPECT_EQ(pool.source[0].actualHeight, kSlotDisplaySize);
        EXPECT_EQ(pool.blurred[0].actualWidth, 128);
        EXPECT_EQ(pool.blurred[0].actualHeight, 128);

        // The blur quads: 3 x 3 samples over the blurred target, each shifted by a third of
        // 2.5 texels, white with a ninth of full alpha.
        ASSERT_EQ(bdSetFieldOfView(kFov, kFov), 1);
        record->blurredSlot = &pool.blurred[0];
        record->FillBlurVertices();
        const auto* blur = static_cast<const ReflectionSimpleVertex*>(bdVertexBufferLock(record->blurBuffer, 0));
        ASSERT_NE(blur, nullptr);
        const float w = float(pool.blurred[0].actualWidth);
        const float step = 2.5f / w / 3.0f;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const ReflectionSimpleVertex* q = blur + 4 * (3 * i + j);
                EXPECT_FLOAT_EQ(q[0].x, w);
                EXPECT_FLOAT_EQ(q[1].x, -w);
                EXPECT_FLOAT_EQ(q[0].y, w) << "equal angles: as tall as wide";
                EXPECT_FLOAT_EQ(q[2].y, -w);
                EXPECT_FLOAT_EQ(q[0].z, 1.0f);
                EXPECT_FLOAT_EQ(q[0].u, 1.0f + float(j) * step);
                EXPECT_FLOAT_EQ(q[1].u, float(j) * step);
                EXPECT_FLOAT_EQ(q[0].v, float(i) * step);
                EXPECT_FLOAT_EQ(q[2].v, 1.0f + float(i) * step);
                EXPECT_EQ(q[3].colour, 0x00FFFFFFu | (uint32_t(127 / 9 * 2) << 24));
            }
        bdVertexBufferUnlock(record->blurBuffer);
        record->blurredSlot = nullptr;

        // A later world's arrays take the place of these: the old targets are deleted, not
        // left in the display's list.
        const int listed = ListedTargets();
        AllocReflectionTargets(&world);
        ASSERT_EQ(pool.sourceCount, 1);
        EXPECT_NE(pool.source[0].target, nullptr);
        EXPECT_EQ(ListedTargets(), listed);

        // The last record's destruction frees every slot and deletes their targets.
        if (LiveReflectionRecords() == 1) {
            delete record;
            std::free(sector->reflectionRecords);
            sector->reflectionRecords = nullptr;
            sector->reflectionCount = 0;
            EXPECT_EQ(pool.sourceCount, 0);
            EXPECT_EQ(pool.blurredCount, 0);
            EXPECT_EQ(ListedTargets(), listed - 2);
        }
        FreeReflectionTargets();
    });
}

// ---------------------------------------------------------------------------------------------

struct MirrorCase {
    const char* name;
    uint8_t strength;
};

void PrintTo(const MirrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReflectionRenderOnDevice : public testing::TestWithParam<MirrorCase> {};

TEST_P(ReflectionRenderOnDevice, AQuadInFrontOfTheMirrorLandsInTheTargetWhereTheMirroredCameraSeesIt)
{
    const MirrorCase& c = GetParam();
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kDisplaySize, kDisplaySize, 32, 24, kDisplayFlagWindowed), 1);
        test_support::BehaviourFixture fixture(16);
        test_support::ScopedSettingsStore settings(
            {"rprtb=32", "rprtw=" + std::to_string(kTargetSize), "rprth=" + std::to_string(kTargetSize)});
        test_support::TestWorld world;
        world.worldFlags |= kWorldReflectionPlanes | kWorldHasReflectionPlanes;
        CQSector* sector = world.MakeSector("Mirrors", 1);
        sector->sectorFlags |= kSectorActive;

        // The quad's node, in the sector's render table of draw stage 1.
        CQWorldNode* quadNode = test_support::AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 1);
        auto* quad = new QuadBehaviour(quadNode);
        quadNode->AddBehaviour(quad);
        quadNode->GetOrCreateRenderInfo()->passMask = 0x3;
        quadNode->StateFlags() |= 0x8 | kNodeStateVisible;
        quad->SetCallbackFlags(0x8, 0x8, 1, 0, 1);
        sector->BuildRenderTables();

        // The mirror: the plane z = 0 facing the camera, 20 x 20 about the origin.
        CQWorldNode* mirrorNode = test_support::AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 1);
        mirrorNode->StateFlags() |= kNodeStateVisible;
        ReflectionPlaneSettings data{};
        data.strength = c.strength;
        ReflectionPlane plane;
        plane.node = mirrorNode;
        plane.settings = &data;
        plane.flags = kPlanePrimary;
        plane.normal = Vector3{0, 0, -1, 0};
        plane.axisA = Vector3{1, 0, 0, 0};
        plane.axisB = Vector3{0, 1, 0, 0};
        const Vector3 corners[4] = {{-10, 10, 0, 1}, {10, 10, 0, 1}, {10, -10, 0, 1}, {-10, -10, 0, 1}};
        std::copy(corners, corners + 4, plane.corners);
        sector->reflectionRecords = static_cast<ReflectionPlaneRenderer**>(std::calloc(1, sizeof(void*)));
        ASSERT_NE(sector->reflectionRecords, nullptr);
        auto* record = new ReflectionPlaneRenderer;
        sector->reflectionRecords[0] = record;
        sector->reflectionCount = 1;
        record->AddPlane(&plane);
        record->ComputeExtent();
        record->recordFlags |= kRecordVisible;
        AllocReflectionTargets(&world);
        ASSERT_EQ(ReflectionTargets().sourceCount, 1);
        ASSERT_NE(ReflectionTargets().source[0].target, nullptr);

        // The camera 10 in front of the mirror, looking at it down +z.
        CQCamera camera;
        CQCamera* savedCamera = g_currentCamera;
        g_currentCamera = &camera;
        const Matrix44 view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -10, 1}}};
        bdSetCameraMatrix(view);
        bdSetNearFarPlanes(1.0f, 100.0f);
        ASSERT_EQ(bdSetFieldOfView(kFov, kFov), 1);
        bdSetRenderState(kRsCullMode, 0, 0);
        ASSERT_EQ(bdBeginFrame(), 1);
        const ReflectionFrameResult result = RenderReflectionPlanes(&world);
        bdEndFrame();
        g_currentCamera = savedCamera;
        EXPECT_EQ(result.counted, 1);
        EXPECT_EQ(result.rendered, 1);
        EXPECT_EQ(quad->draws, 1) << "the sector's table was drawn once, into the target";

        const Texels t = ReadTarget(ReflectionTargets().source[0].target);
        ASSERT_EQ(t.width, kTargetSize);
        ASSERT_EQ(t.bits, 32);
        // Mirrored, the camera stands at z = +10 looking down -z with the same right axis: the
        // quad lies 15 ahead, x 2 to 6. Unmirrored it would lie 5 ahead, from column 61 on.
        const int inside = (TargetColumn(2.0f, 15.0f) + TargetColumn(6.0f, 15.0f)) / 2;
        const int mirrorSide = TargetColumn(-4.0f, 15.0f);
        const int row = kTargetSize / 2;
        const uint32_t drawn = t.At(inside, row);
        const uint32_t clear = t.At(mirrorSide, row);
        EXPECT_GE(Channel(drawn, 16), 250) << std::hex << drawn;
        EXPECT_LE(Channel(drawn, 8), 4);
        EXPECT_LE(Channel(clear, 16), 4) << "nothing on the other side: " << std::hex << clear;
        EXPECT_LE(Channel(t.At(TargetColumn(7.0f, 15.0f), row), 16), 4) << "the image ends at x = 6";
        // The clear alpha fades the image by the strength; with strength the scene writes colour
        // only, so the quad keeps it too.
        const int clearAlpha = 127 - c.strength * 127 / 100;
        const int alphaByte = clearAlpha >= 127 ? 255 : clearAlpha * 2;
        EXPECT_NEAR(Channel(clear, 24), alphaByte, 2);
        EXPECT_NEAR(Channel(drawn, 24), c.strength != 0 ? alphaByte : 255, 2);
        FreeReflectionTargets();
    });
}

INSTANTIATE_TEST_SUITE_P(Reflections, ReflectionRenderOnDevice,
                         testing::Values(MirrorCase{"full_image", 0}, MirrorCase{"half_strength", 50}),
                         test_support::CaseNameFrom(&MirrorCase::name));

// ---------------------------------------------------------------------------------------------

TEST(ReflectionSurfacesOnDevice, APassDrawsItsPlanesFromTheLastUpToTheMarkerPlane)
{
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kDisplaySize, kDisplaySize, 32, 24, kDisplayFlagWindowed), 1);
        // The quads are written to the loader's scratch buffer.
        test_support::LoaderSession loader;
        ASSERT_TRUE(loader.Started());
        ReflectionPlaneSettings data{};
        // Plane 0 on the left, plane 1 a marker in the middle, plane 2 on the right, all at z = 0
        // facing a camera 10 back; the walk starts at plane 2.
        ReflectionPlane planes[3];
        const float lefts[3] = {-4.0f, -1.0f, 2.0f};
        const uint32_t colours[3] = {0xFF00FF00u, 0xFF0000FFu, 0xFF00FF00u};
        ReflectionPlaneRenderer record;
        for (int i = 0; i < 3; ++i) {
            ReflectionPlane& p = planes[i];
            p.settings = &data;
            p.flags = kPlanePrimary | (i == 1 ? kPlaneMarker : 0u);
            p.passFlags = 0x2;
            p.passColour[1] = colours[i];
            p.passGroup[1] = uint32_t(i);  // every plane its own group: one batch each
            p.normal = Vector3{0, 0, -1, 0};
            const float l = lefts[i], r = l + 2.0f;
            // Strip order, as the planes keep their corners.
            const Vector3 c[4] = {{l, 1, 0, 1}, {r, 1, 0, 1}, {l, -1, 0, 1}, {r, -1, 0, 1}};
            std::copy(c, c + 4, p.corners);
        }
        // The record's order as a sector would leave it: left, marker, right.
        for (ReflectionPlane& p : planes)
            record.AddPlane(&p);

        const Matrix44 view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -10, 1}}};
        bdSetCameraMatrix(view);
        bdSetNearFarPlanes(1.0f, 100.0f);
        ASSERT_EQ(bdSetFieldOfView(kFov, kFov), 1);
        bdSetRenderMode(kRenderMode3D, 1);
        bdSetRenderState(kRsCullMode, 0, 0);
        bdSetRenderState(kRsAlphaBlend, 0, 0);
        bdSetRenderState(kRsLighting, 0, 0);
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        record.DrawPlanes(1);
        bdEndFrame();
        bdSetProjectionOffset(0.0f);
        const test_support::BackBufferPixels back = test_support::ReadBackBuffer();
        ASSERT_FALSE(back.pixels.empty());
        const auto column = [](float x) { return test_support::CentredColumn(x / 10.0f / std::tan(kFov / 2) * 32.0f, 64); };
        const int row = kDisplaySize / 2;
        EXPECT_TRUE(test_support::PixelNear(back.At(column(3.0f), row), 0xFF00FF00u)) << "the last plane is drawn";
        EXPECT_TRUE(test_support::PixelNear(back.At(column(0.0f), row), 0xFF000000u)) << "the marker is not";
        EXPECT_TRUE(test_support::PixelNear(back.At(column(-3.0f), row), 0xFF000000u))
            << "nor anything before the marker";
    });
}

} // namespace
