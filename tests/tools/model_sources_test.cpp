// Model sources compiled by the model writer with their vertex format and materials, packed as
// the build packs them and loaded by the package code with the display open: the actor data's
// mesh step makes the part's buffers in the named format, its vertices span the sizes the
// shapes give, each run of shapes binds the material it names, and a drawn model shows on the
// device where its camera looks, its faces wound to face out.

#include "tools/content_case.h"
#include "tools/packed_models.h"

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/materials/material.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "engine/animation/node_mesh_draw.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/case_names.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/material_source.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/model_source.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace content_tests {
namespace {

constexpr int kModelViewSize = 64;

ActorData* FindModel(const std::string& name)
{
    bkResource* r = bkFindResource(test_support::PackedNameHash(name), kActrResourceType, 0);
    return r != nullptr ? bActorDataOf(r) : nullptr;
}

const bdMaterial* FindMaterial(const std::string& name)
{
    return reinterpret_cast<const bdMaterial*>(bkFindResource(test_support::PackedNameHash(name), kResourceMTRL, 0));
}

const char kPlainFormat[] = "kind 0\n";
const char kPlainMaterial[] = "technique 0\npass\n";

struct ModelSourceCase {
    const char* name;
    const char* text;
    uint32_t vertices;
    uint32_t triangles;
    std::vector<const char*> groupMaterials;  // per batch group, in order
    float low[3], high[3];                     // the vertices' extent along x, y and z
};
void PrintTo(const ModelSourceCase& c, std::ostream* os)
{
    *os << c.name;
}

class ModelSource : public ::testing::TestWithParam<ModelSourceCase> {};

TEST_P(ModelSource, LoadsWithItsVerticesExtentAndMaterials)
{
    const ModelSourceCase& c = GetParam();
    const PackedModels content({{"plain.vertexformat", kPlainFormat},
                                {"wood.material", kPlainMaterial},
                                {"stone.material", kPlainMaterial},
                                {"crate.model", c.text}});
    ASSERT_FALSE(content.Bytes().empty()) << content.Error();
    WithActorLoaders(kModelViewSize, [&](test_support::DisplayPackages& packages) {
        ASSERT_NE(packages.Load(content.Bytes(), "crate.pc"), nullptr);
        const ActorData* data = FindModel("crate");
        ASSERT_NE(data, nullptr);
        ASSERT_GE(data->nodeCount, 1);
        const ActorNodeMesh* mesh = data->nodes[0].mesh;
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->partCount, 1u);
        const ActorMeshPart& part = mesh->parts[0];
        EXPECT_EQ(part.format, reinterpret_cast<bdVertexFormat*>(
                                   bkFindResource(test_support::PackedNameHash("plain"), kResourceVTXD, 0)));
        ASSERT_NE(part.format, nullptr);
        EXPECT_NE(part.vertexBuffer, nullptr);
        EXPECT_NE(part.indexBuffer, nullptr);
        EXPECT_EQ(part.vertexCount, c.vertices);
        EXPECT_EQ(part.indexCount, 3 * c.triangles);
        // The extent of what loaded, and the data's bounds with it.
        ASSERT_NE(part.vertexData, nullptr);
        for (int axis = 0; axis < 3; ++axis) {
            float low = 1e30f, high = -1e30f;
            for (uint32_t v = 0; v < part.vertexCount; ++v) {
                const float x = bkReadF32(part.vertexData, size_t(v) * test_support::kModelSourceVertexSize + 4 * axis);
                low = std::min(low, x);
                high = std::max(high, x);
            }
            EXPECT_NEAR(low, c.low[axis], 1e-4f) << "axis " << axis;
            EXPECT_NEAR(high, c.high[axis], 1e-4f) << "axis " << axis;
            EXPECT_NEAR(data->boundsMin[axis], c.low[axis], 1e-4f) << "axis " << axis;
            EXPECT_NEAR(data->boundsMax[axis], c.high[axis], 1e-4f) << "axis " << axis;
        }
        ASSERT_EQ(part.groupCount, c.groupMaterials.size());
        for (uint32_t g = 0; g < part.groupCount; ++g) {
            SCOPED_TRACE("group " + std::to_string(g));
            const bdMaterial* named = FindMaterial(c.groupMaterials[g]);
            ASSERT_NE(named, nullptr);
            EXPECT_EQ(part.groups[g].material, named);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModelSource,
    ::testing::Values(
        ModelSourceCase{"Box", "format plain\nmaterial wood\nbox 1 2 3 4 6 8\n", 24, 12, {"wood"}, {-1, -1, -1},
                        {3, 5, 7}},
        ModelSourceCase{"Quad", "format plain\nmaterial stone\nquad 0 5 0 10 20\n", 4, 2, {"stone"}, {-5, 5, -10},
                        {5, 5, 10}},
        ModelSourceCase{"CylinderOfFourSides", "format plain\nmaterial wood\ncylinder 0 1 0 2 4 4\n", 18, 16, {"wood"},
                        {-2, -1, -2}, {2, 3, 2}},
        ModelSourceCase{"MaterialsApplyToTheShapesAfterThem",
                        "format plain\nmaterial wood\nbox 0 1 0 2 2 2\nquad 0 0 0 4 4\n"
                        "material stone\ncylinder 10 3 0 1 2 8\nmaterial wood\nquad 0 -1 0 1 1\n",
                        24 + 4 + 34 + 4, 12 + 2 + 32 + 2, {"wood", "stone", "wood"}, {-2, -1, -2}, {11, 4, 2}},
        ModelSourceCase{"CommentsAndColours",
                        "# a crate\nformat plain\n\ncolour 80FF0000\nmaterial stone\n  box 0 0 0 1 1 1\n", 24, 12,
                        {"stone"}, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}),
    test_support::CaseNameFrom(&ModelSourceCase::name));

// A model that names a format the package does not hold is refused whole while it loads, and
// the mesh step says why.
TEST(ModelSourceFormat, AModelWithoutItsFormatInThePackageDoesNotLoad)
{
    const PackedModels content({{"wood.material", kPlainMaterial},
                                {"crate.model", "format plain\nmaterial wood\nbox 0 0 0 1 1 1\n"}});
    ASSERT_FALSE(content.Bytes().empty()) << content.Error();
    WithActorLoaders(kModelViewSize, [&](test_support::DisplayPackages& packages) {
        test_support::MessageCapture messages;
        packages.Load(content.Bytes(), "crate.pc");
        EXPECT_EQ(FindModel("crate"), nullptr);
        bool said = false;
        for (const std::string& message : messages.Messages())
            said = said || message.find("vertex format is not loaded") != std::string::npos;
        EXPECT_TRUE(said) << "no message names the missing format";
    });
}

// Where the camera stands and looks, and what it should see at the view's centre.
struct ModelViewCase {
    const char* name;
    const char* text;
    Matrix44 camera;
    bool seen;  // the model's colour at the centre, else the clear colour
};
void PrintTo(const ModelViewCase& c, std::ostream* os)
{
    *os << c.name;
}

class ModelSourceDraw : public ::testing::TestWithParam<ModelViewCase> {};

constexpr uint32_t kModelClear = 0xFF202020;
constexpr uint32_t kModelColour = 0xFFE08020;

// Looking along +z from z = -10; from above (y = 10) looking down; from below looking up.
// Rows: the camera's x, y and z axes (z its view direction) and its position.
const Matrix44 kFromFront = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -10, 1}}};
const Matrix44 kFromAbove = {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 10, 5, 1}}};
const Matrix44 kFromBelow = {{{-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, -10, 5, 1}}};

TEST_P(ModelSourceDraw, ShowsOnTheDeviceWhereTheCameraSeesItsFrontFaces)
{
    const ModelViewCase& c = GetParam();
    const PackedModels content({{"plain.vertexformat", kPlainFormat},
                                {"wood.material", kPlainMaterial},
                                {"crate.model", c.text}});
    ASSERT_FALSE(content.Bytes().empty()) << content.Error();
    WithActorLoaders(kModelViewSize, [&](test_support::DisplayPackages& packages) {
        ASSERT_NE(packages.Load(content.Bytes(), "crate.pc"), nullptr);
        ActorData* data = FindModel("crate");
        ASSERT_NE(data, nullptr);
        bdSetCameraMatrix(c.camera);
        bdSetNearFarPlanes(1.0f, 100.0f);
        ASSERT_EQ(bdSetFieldOfView(1.0f, 1.0f), 1);
        bdSetRenderMode(kRenderMode3D, 1);
        bdSetObjectMatrix({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
        // Counter-clockwise triangles culled, as a material that draws front faces only asks.
        const int cull = bdGetRenderState(kRsCullMode);
        bdSetRenderState(kRsCullMode, 1, 0);
        bdClear(0x20, 0x20, 0x20, 255, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        EXPECT_NE(bDrawActorDataMesh(data, 0, nullptr), 0);
        bdEndFrame();
        bdSetRenderState(kRsCullMode, cull, 0);
        const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
        ASSERT_EQ(p.width, kModelViewSize);
        EXPECT_TRUE(test_support::PixelNear(p.At(kModelViewSize / 2, kModelViewSize / 2),
                                            c.seen ? kModelColour : kModelClear));
        // The model is small in the view: its corners show the clear colour.
        EXPECT_TRUE(test_support::PixelNear(p.At(1, 1), kModelClear));
        EXPECT_TRUE(test_support::PixelNear(p.At(kModelViewSize - 2, kModelViewSize - 2), kModelClear));
    });
}

INSTANTIATE_TEST_SUITE_P(
    Views, ModelSourceDraw,
    ::testing::Values(
        ModelViewCase{"BoxFromTheFront", "format plain\nmaterial wood\ncolour E08020\nbox 0 0 5 4 4 4\n", kFromFront,
                      true},
        ModelViewCase{"CylinderFromTheFront", "format plain\nmaterial wood\ncolour E08020\ncylinder 0 0 5 2 4 16\n",
                      kFromFront, true},
        ModelViewCase{"QuadFacingUpFromAbove", "format plain\nmaterial wood\ncolour E08020\nquad 0 0 5 4 4\n",
                      kFromAbove, true},
        ModelViewCase{"BoxAroundTheCameraShowsOnlyBacks", "format plain\nmaterial wood\ncolour E08020\nbox 0 0 -10 6 6 6\n",
                      kFromFront, false},
        ModelViewCase{"QuadFacingUpFromBelowIsItsBack", "format plain\nmaterial wood\ncolour E08020\nquad 0 0 5 4 4\n",
                      kFromBelow, false}),
    test_support::CaseNameFrom(&ModelViewCase::name));

} // namespace
} // namespace content_tests
