// Decals drawn on Wine's Direct3D 9 and read back: quads added to one system show their
// colours where they were laid, a decal aged past its lifetime leaves the background, and a
// decal added to a full system takes the place of the one with the least lifetime left while
// a permanent one stays. Screen-space decals are laid out on 640 x 480 and scaled to the
// viewport. A decal laid edge-on to the camera and made facing turns to show its face, and a
// decal attached to a node follows the node when it moves, and a facing decal turns only as its
// cone and distance say. A triangle stands on its base; decals of the tangent vertex format
// carry the tangent of their corners. A system with a material draws once per pass, each
// pass with its own states.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/materials/material.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/behaviours/decal_system.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/frame_loop.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "support/case_names.h"
#include "support/display_session.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

namespace {

using test_support::RunWithDisplay;

constexpr int kDecalViewSize = 64;
constexpr uint32_t kDecalBackground = 0x000000;

// The pixel of a point on the plane z = 0 seen from z = -10 with a field of view of 1 radian.
int DecalPixel(float v, bool row)
{
    const float span = 2.0f * std::tan(0.5f) * 10.0f;
    const float unit = (v / span + 0.5f) * kDecalViewSize;
    return row ? kDecalViewSize - 1 - int(unit) : int(unit);
}

struct DecalScene {
    DecalScene(bool ownStates, bool screen, int vertexFormat = 0) : fixture(8)
    {
        sector = world.MakeSector("DecalDevice", 1);
        // With its own states the node keeps the test's unlit, unblended drawing.
        CQWorldNode* node =
            test_support::AddTopLevelNode(sector, kNodeEnabled | kNodeShown | (ownStates ? kNodeOwnRenderStates : 0), 1);
        system = new CQBehaviourDecalSystem(node);
        node->AddBehaviour(system);
        DecalSystemCreationRecord record;
        record.settings.vertexCapacity = 18;
        record.settings.decalCapacity = 3;
        record.settings.verticesPerDecal = 6;
        record.settings.secondCount = 5;
        record.settings.recycle = 1;
        record.settings.facingInterval = 1;
        record.settings.facingCapacity = 1;
        record.settings.attachCapacity = 1;
        record.settings.vertexFormat = vertexFormat;
        system->ReadEntityData(&record, 0);
        if (screen)
            system->systemFlags |= kDecalSystemScreenSpace;
        owner = node;
    }
    ~DecalScene() { owner->RemoveBehaviour(system, 0, 1); }

    DecalRecord* Quad(float x, float y, float size, int r, int g, int b, float lifetime, float z = 0.0f)
    {
        const Vector3 normal = {0.0f, 0.0f, -1.0f, 0.0f};
        const Vector3 up = {0.0f, 1.0f, 0.0f, 0.0f};
        return system->AddQuad({x, y, z, 1.0f}, normal, size, r, g, b, 127, lifetime, 1, 1, 0, 0, &up);
    }

    test_support::BackBufferPixels Draw()
    {
        const Matrix44 camera = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -10.0f, 1}}};
        bdSetCameraMatrix(camera);
        bdSetNearFarPlanes(1.0f, 100.0f);
        bdSetFieldOfView(1.0f, 1.0f);
        bdSetRenderMode(kRenderMode3D, 1);
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        EXPECT_EQ(bdBeginFrame(), 1);
        bdSetRenderState(kRsCullMode, 0, 0);
        bdSetRenderState(kRsDepthCompare, kCompareAlways, 0);
        bdSetRenderState(kRsAlphaBlend, 0, 0);
        bdSetRenderState(kRsLighting, 0, 0);
        system->DrawStage2(nullptr);
        bdSetRenderState(kRsAlphaBlend, 0, 0);
        bdSetRenderState(kRsDepthWrite, 1, 0);
        bdSetTexture(0, nullptr);
        bdEndFrame();
        return test_support::ReadBackBuffer();
    }

    test_support::BehaviourFixture fixture;
    test_support::TestWorld world;
    CQSector* sector = nullptr;
    CQWorldNode* owner = nullptr;
    CQBehaviourDecalSystem* system = nullptr;
};

struct DecalSpot {
    const char* what;
    float x, y;
    uint32_t colour;
};

void ExpectSpots(const test_support::BackBufferPixels& p, std::initializer_list<DecalSpot> spots)
{
    ASSERT_EQ(p.width, kDecalViewSize);
    for (const DecalSpot& s : spots)
        EXPECT_TRUE(test_support::PixelNear(p.At(DecalPixel(s.x, false), DecalPixel(s.y, true)), s.colour))
            << s.what << " at (" << s.x << ", " << s.y << ")";
}

void OpenDecalDisplay()
{
    ASSERT_EQ(bdOpenDisplay(kDecalViewSize, kDecalViewSize, 32, 24, kDisplayFlagWindowed), 1);
    if (bdGetWhiteTexture() == nullptr) {
        ASSERT_EQ(bdCreateWhiteTexture(), 1);
    }
}

TEST(DecalSystemOnDevice, DecalsAreDrawnAgedAwayAndRecycledInOneStrip)
{
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        OpenDecalDisplay();
        const float previousStep = timedelta;
        {
            DecalScene scene(true, false);
            ASSERT_NE(scene.system->vertexBuffer, nullptr);
            ASSERT_NE(scene.Quad(-3.0f, 0.0f, 2.0f, 127, 0, 0, 1.0f), nullptr);
            ASSERT_NE(scene.Quad(0.0f, 0.0f, 2.0f, 0, 127, 0, 2.0f), nullptr);
            ASSERT_NE(scene.Quad(3.0f, 0.0f, 2.0f, 0, 0, 127, FLT_MAX), nullptr);
            {
                SCOPED_TRACE("three decals");
                ExpectSpots(scene.Draw(), {{"red", -3, 0, 0xFF0000},
                                           {"green", 0, 0, 0x00FF00},
                                           {"blue", 3, 0, 0x0000FF},
                                           {"between", -1.5f, 0, kDecalBackground},
                                           {"above", 0, 2.5f, kDecalBackground}});
            }
            // Two steps of half a second: the red decal's second runs out.
            timedelta = 0.5f;
            scene.system->OnSectorUpdate();
            scene.system->OnSectorUpdate();
            EXPECT_EQ(scene.system->decalCount, 2);
            {
                SCOPED_TRACE("red aged away");
                ExpectSpots(scene.Draw(), {{"red gone", -3, 0, kDecalBackground},
                                           {"green", 0, 0, 0x00FF00},
                                           {"blue", 3, 0, 0x0000FF}});
            }
            // A yellow decal fills the hole; the next one finds the system full and replaces
            // green (one second left), not yellow (five) nor the permanent blue.
            ASSERT_NE(scene.Quad(-3.0f, 2.5f, 2.0f, 127, 127, 0, 5.0f), nullptr);
            ASSERT_NE(scene.Quad(0.0f, -2.5f, 2.0f, 127, 127, 127, 5.0f), nullptr);
            EXPECT_EQ(scene.system->decalCount, 3);
            {
                SCOPED_TRACE("green recycled");
                ExpectSpots(scene.Draw(), {{"yellow", -3, 2.5f, 0xFFFF00},
                                           {"green gone", 0, 0, kDecalBackground},
                                           {"white", 0, -2.5f, 0xFFFFFF},
                                           {"blue", 3, 0, 0x0000FF},
                                           {"old red place", -3, 0, kDecalBackground}});
            }
        }
        timedelta = previousStep;
    });
}

TEST(DecalSystemOnDevice, AFacingDecalTurnsToTheCameraAndAnAttachedOneFollowsItsNode)
{
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        OpenDecalDisplay();
        CQCamera camera;
        camera.position = Vector3{0.0f, 0.0f, -10.0f, 1.0f};
        CQCamera* savedCamera = g_currentCamera;
        g_currentCamera = &camera;
        {
            DecalScene scene(true, false);
            // Laid edge-on (its normal across the view): nothing of it shows.
            const Vector3 across = {1.0f, 0.0f, 0.0f, 0.0f};
            const Vector3 up = {0.0f, 1.0f, 0.0f, 0.0f};
            DecalRecord* turned = scene.system->AddQuad({-2.5f, 0.0f, 0.0f, 1.0f}, across, 2.0f, 0, 127, 0, 127,
                                                        FLT_MAX, 1, 1, 0, 0, &up);
            ASSERT_NE(turned, nullptr);
            {
                SCOPED_TRACE("edge-on");
                ExpectSpots(scene.Draw(), {{"left of centre", -3.0f, 0.5f, kDecalBackground},
                                           {"right of centre", -2.0f, -0.5f, kDecalBackground}});
            }
            scene.system->MakeFacing(turned, -1.0f, -1.0f);
            EXPECT_NE(turned->flags & kDecalFacing, 0);
            {
                SCOPED_TRACE("turned to the camera");
                ExpectSpots(scene.Draw(), {{"left of centre", -3.0f, 0.5f, 0x00FF00},
                                           {"right of centre", -2.0f, -0.5f, 0x00FF00},
                                           {"past its edge", -4.0f, 0.0f, kDecalBackground}});
            }

            // A node at (1, 0, 0) carrying a decal laid at (2, 0, 0); the node moves to (1, 2, 0).
            auto* transform = new Transform(0);
            transform->SetPosition({1.0f, 0.0f, 0.0f, 1.0f});
            CQWorldNode* carrier = test_support::AddTopLevelNode(scene.sector, kNodeEnabled | kNodeShown, 0);
            carrier->SetTransform(transform, 0);
            DecalRecord* riding = scene.Quad(2.0f, 0.0f, 1.5f, 127, 0, 127, FLT_MAX);
            ASSERT_NE(riding, nullptr);
            scene.system->Attach(riding, carrier, 0);
            EXPECT_NE(riding->flags & kDecalAttached, 0);
            transform->SetPosition({1.0f, 2.0f, 0.0f, 1.0f});
            {
                SCOPED_TRACE("carried up by its node");
                ExpectSpots(scene.Draw(), {{"where it was laid", 2.0f, 0.0f, kDecalBackground},
                                           {"where the node took it", 2.0f, 2.0f, 0xFF00FF}});
            }
            transform->Release(0);
        }
        g_currentCamera = savedCamera;
    });
}

TEST(DecalSystemOnDevice, ScreenSpaceDecalsAreScaledFromTheLayoutWithTheSystemsOwnStates)
{
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        OpenDecalDisplay();
        {
            DecalScene scene(false, true);
            // On the 640 x 480 layout: 64 / 640 across and 64 / 480 up.
            ASSERT_NE(scene.Quad(-200.0f, 0.0f, 100.0f, 127, 0, 0, 5.0f), nullptr);
            ASSERT_NE(scene.Quad(200.0f, 120.0f, 100.0f, 0, 0, 127, 5.0f), nullptr);
            const test_support::BackBufferPixels p = scene.Draw();
            ASSERT_EQ(p.width, kDecalViewSize);
            const auto at = [&](float x, float y) {
                return p.At(test_support::CentredColumn(x * kDecalViewSize / 640.0f, kDecalViewSize),
                            test_support::CentredRow(y * kDecalViewSize / 480.0f, kDecalViewSize));
            };
            EXPECT_TRUE(test_support::PixelNear(at(-200.0f, 0.0f), 0xFF0000)) << "red";
            EXPECT_TRUE(test_support::PixelNear(at(200.0f, 120.0f), 0x0000FF)) << "blue";
            // Just past the red decal's right edge (at -150) on the layout.
            EXPECT_TRUE(test_support::PixelNear(at(-120.0f, 0.0f), kDecalBackground)) << "right of red";
            EXPECT_TRUE(test_support::PixelNear(at(0.0f, 0.0f), kDecalBackground)) << "centre";
        }
    });
}

// A triangle decal facing the camera stands on the bottom edge of its square with its apex at
// the middle of the top edge.
TEST(DecalSystemOnDevice, ATriangleDecalStandsOnItsBaseWithItsApexAtTheTop)
{
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        OpenDecalDisplay();
        DecalScene scene(true, false);
        const Vector3 normal = {0.0f, 0.0f, -1.0f, 0.0f};
        const Vector3 up = {0.0f, 1.0f, 0.0f, 0.0f};
        ASSERT_NE(scene.system->AddTriangle({0.0f, 0.0f, 0.0f, 1.0f}, normal, 4.0f, 127, 127, 0, 127, 5.0f, 0, 1, 1, 0,
                                            &up),
                  nullptr);
        ExpectSpots(scene.Draw(), {{"near the apex", 0.0f, 1.5f, 0xFFFF00},
                                   {"bottom left", -1.6f, -1.8f, 0xFFFF00},
                                   {"bottom right", 1.6f, -1.8f, 0xFFFF00},
                                   {"top left", -1.6f, 1.6f, kDecalBackground},
                                   {"top right", 1.6f, 1.6f, kDecalBackground},
                                   {"below the base", 0.0f, -2.5f, kDecalBackground}});
    });
}

// A system with a material draws its strip once per pass of the material's technique, each
// pass with its own states: a white decal through a pass writing red and a pass writing green
// shows yellow, through the red pass alone red; a material whose technique is not among its
// own, or none, draws with the system's texture (none: white).
struct DecalMaterialCase {
    const char* name;
    int passes;       // passes of technique 0 (the first writes red, the second green)
    int technique;    // the material's chosen technique
    uint32_t colour;  // at the decal's centre
};

void PrintTo(const DecalMaterialCase& c, std::ostream* out)
{
    *out << c.name;
}

class DecalMaterialPasses : public testing::TestWithParam<DecalMaterialCase> {};

TEST_P(DecalMaterialPasses, TheStripIsDrawnOncePerPassWithThatPassesStates)
{
    const DecalMaterialCase& c = GetParam();
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        OpenDecalDisplay();
        bdRenderStateListEntry redStates[] = {{kRsColourWrite, kColourWriteRed, 0}};
        bdRenderStateListEntry greenStates[] = {{kRsColourWrite, kColourWriteGreen, 0}};
        // One slot a pass, without a texture of its own: it binds white.
        bdMaterialSlot slots[2] = {};
        bdMaterialPass passes[2] = {};
        bdRenderStateListEntry* states[2] = {redStates, greenStates};
        for (int i = 0; i < 2; ++i) {
            slots[i].stage = 0;
            passes[i].slots = &slots[i];
            passes[i].slotCount = 1;
            passes[i].states = states[i];
            passes[i].stateCount = 1;
            passes[i].flags = kPassPushStates;
        }
        bdMaterialTechnique technique{};
        technique.passes = passes;
        technique.passCount = uint16_t(c.passes);
        bdMaterial material{};
        material.techniques = &technique;
        material.techniqueCount = 1;
        material.technique = uint8_t(c.technique);
        {
            DecalScene scene(true, false);
            if (c.passes >= 0)
                scene.system->material = &material;
            ASSERT_NE(scene.Quad(0.0f, 0.0f, 3.0f, 127, 127, 127, 5.0f), nullptr);
            ExpectSpots(scene.Draw(), {{"centre", 0.0f, 0.0f, c.colour},
                                       {"left of it", -2.5f, 0.0f, kDecalBackground},
                                       {"above it", 0.0f, 2.5f, kDecalBackground}});
            EXPECT_EQ(bdGetRenderState(kRsColourWrite), kColourWriteAll) << "each pass's states are popped";
        }
    });
}

INSTANTIATE_TEST_SUITE_P(DecalSystemOnDevice, DecalMaterialPasses,
                         testing::Values(DecalMaterialCase{"two_passes", 2, 0, 0xFFFF00},
                                         DecalMaterialCase{"one_pass", 1, 0, 0xFF0000},
                                         DecalMaterialCase{"technique_past_the_last", 2, 1, 0xFFFFFF},
                                         DecalMaterialCase{"no_material", -1, 0, 0xFFFFFF}),
                         test_support::CaseNameFrom(&DecalMaterialCase::name));

// A facing decal laid towards a camera at (0, 0, -10), the camera then moved: the decal turns to
// it unless the camera stays inside its cone and is farther than its distance (a distance of 0
// counts as far); a cone of cosine 1 turns it at every step. What shows follows the turn: a
// decal turned towards a camera far to the side is seen nearly edge-on, narrower.
struct DecalFacingCase {
    const char* name;
    float cone, distance;
    float cameraX;
    bool turns;
};

void PrintTo(const DecalFacingCase& c, std::ostream* out)
{
    *out << c.name;
}

const float kDecalCone30 = std::cos(30.0f * 3.14159265f / 180.0f);
const DecalFacingCase kDecalFacingCases[] = {
    {"InsideTheConeAndFar", kDecalCone30, 5.0f, 2.0f, false},
    {"OutsideTheCone", kDecalCone30, 5.0f, 10.0f, true},
    {"InsideTheConeButNear", kDecalCone30, 20.0f, 2.0f, true},
    {"InsideTheConeWithNoDistance", kDecalCone30, 0.0f, 2.0f, false},
    {"AConeOfOne", 1.0f, 5.0f, 2.0f, true},
};

class DecalFacing : public testing::TestWithParam<DecalFacingCase> {};

TEST_P(DecalFacing, ADecalTurnsUnlessTheCameraStaysInItsConeBeyondItsDistance)
{
    const DecalFacingCase& c = GetParam();
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        OpenDecalDisplay();
        CQCamera camera;
        camera.position = Vector3{0.0f, 0.0f, -10.0f, 1.0f};
        CQCamera* savedCamera = g_currentCamera;
        g_currentCamera = &camera;
        {
            DecalScene scene(true, false);
            DecalRecord* decal = scene.Quad(0.0f, 0.0f, 2.0f, 0, 127, 0, FLT_MAX);
            ASSERT_NE(decal, nullptr);
            scene.system->MakeFacing(decal, c.cone, c.distance);
            auto* record = static_cast<DecalFacingRecord*>(decal->attachment);
            ASSERT_NE(record, nullptr);
            EXPECT_NEAR(record->direction.z, -1.0f, 1e-5f);
            camera.position = Vector3{c.cameraX, 0.0f, -10.0f, 1.0f};
            scene.system->OnSectorUpdate();
            const float length = std::sqrt(c.cameraX * c.cameraX + 100.0f);
            const float x = c.turns ? c.cameraX / length : 0.0f;
            const float z = c.turns ? -10.0f / length : -1.0f;
            EXPECT_NEAR(record->direction.x, x, 1e-4f);
            EXPECT_NEAR(record->direction.z, z, 1e-4f);
            // Seen from the fixed view at (0, 0, -10): 0.9 from the centre stays inside the square
            // unless the decal turned 45 degrees, which brings its edge in to about 0.7.
            ExpectSpots(scene.Draw(), {{"centre", 0.0f, 0.0f, 0x00FF00},
                                       {"near its edge", 0.9f, 0.0f,
                                        c.turns && c.cameraX > 5.0f ? kDecalBackground : 0x00FF00}});
        }
        g_currentCamera = savedCamera;
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, DecalFacing, testing::ValuesIn(kDecalFacingCases),
                         test_support::CaseNameFrom(&DecalFacingCase::name));

// Decals of the vertex format with tangents, laid facing +z (so their edges run along -x and +y
// and the up vector is +y): every vertex of the run carries the tangent of its first three
// corners' positions and texture coordinates, worked by hand here (a quad's U runs along +x from
// U0 to U1, a triangle's along its base towards -x); with no spread of the texture across them
// there is none, and what the vertices held is left.
struct DecalTangentCase {
    const char* name;
    bool triangle;
    float u0, v0, u1, v1;
    bool tangent;
    float x, y;
};

void PrintTo(const DecalTangentCase& c, std::ostream* out)
{
    *out << c.name;
}

const DecalTangentCase kDecalTangentCases[] = {
    {"QuadWithUAlongItsWidth", false, 0.0f, 0.0f, 1.0f, 1.0f, true, 1.0f, 0.0f},
    {"QuadWithUReversed", false, 1.0f, 0.0f, 0.0f, 1.0f, true, -1.0f, 0.0f},
    {"QuadWithoutASpreadOfU", false, 0.5f, 0.0f, 0.5f, 1.0f, false, 0.0f, 0.0f},
    {"QuadWithoutASpreadOfV", false, 0.0f, 0.5f, 1.0f, 0.5f, false, 0.0f, 0.0f},
    {"TriangleAlongItsBase", true, 0.0f, 0.0f, 1.0f, 1.0f, true, -1.0f, 0.0f},
    {"TriangleWithoutASpreadOfV", true, 0.0f, 0.25f, 1.0f, 0.25f, false, 0.0f, 0.0f},
};

class DecalTangents : public testing::TestWithParam<DecalTangentCase> {};

TEST_P(DecalTangents, EveryVertexOfTheRunCarriesTheTangentOfItsFirstCorners)
{
    const DecalTangentCase& c = GetParam();
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        OpenDecalDisplay();
        DecalScene scene(true, false, kDecalTangentFormat);
        CQBehaviourDecalSystem* s = scene.system;
        ASSERT_NE(s->vertexBuffer, nullptr);
        ASSERT_GE(s->tangentOffset, 0);
        ASSERT_LE(s->tangentOffset + 16, s->stride);
        // Something the tangent would overwrite, in every slot.
        const float before[4] = {9.0f, 8.0f, 7.0f, 6.0f};
        uint8_t* base = s->LockVertices();
        ASSERT_NE(base, nullptr);
        for (int slot = 0; slot < s->vertexCapacity; ++slot)
            std::memcpy(s->VertexAt(base, slot) + s->tangentOffset, before, sizeof before);
        s->UnlockVertices();
        const Vector3 normal = {0.0f, 0.0f, 1.0f, 0.0f};
        DecalRecord* decal = c.triangle ? s->AddTriangle({0, 0, 0, 1}, normal, 2.0f, 127, 127, 127, 127, 5.0f, c.u0,
                                                         c.v1, c.u1, c.v0, nullptr)
                                        : s->AddQuad({0, 0, 0, 1}, normal, 2.0f, 127, 127, 127, 127, 5.0f, c.u1, c.v1,
                                                     c.u0, c.v0, nullptr);
        ASSERT_NE(decal, nullptr);
        ASSERT_EQ(decal->vertexCount, c.triangle ? 5 : 6);
        Vector3 computed{};
        EXPECT_EQ(s->ComputeTangent(decal, &computed), c.tangent ? 1 : 0);
        base = s->LockVertices();
        ASSERT_NE(base, nullptr);
        const float expected[4] = {c.x, c.y, 0.0f, 1.0f};
        for (int i = 0; i < decal->vertexCount; ++i) {
            float t[4];
            std::memcpy(t, s->VertexAt(base, decal->firstVertex + i) + s->tangentOffset, sizeof t);
            for (int k = 0; k < 4; ++k) {
                if (c.tangent)
                    EXPECT_NEAR(t[k], expected[k], 1e-5f) << "vertex " << i << " element " << k;
                else
                    EXPECT_EQ(t[k], before[k]) << "vertex " << i << " element " << k;
            }
        }
        s->UnlockVertices();
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, DecalTangents, testing::ValuesIn(kDecalTangentCases),
                         test_support::CaseNameFrom(&DecalTangentCase::name));

}  // namespace
