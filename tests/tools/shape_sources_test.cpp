// Collision shape sources compiled by the collision mesh writer's shapes command and packed as
// the build packs them, then loaded through the collision mesh type's fix-up: the mesh has
// each shape's triangles, spans the boxes the sizes give, every triangle faces out of its
// shape and carries the material the source set for it.

#include "tools/content_case.h"

#include "engine/collision/mesh.h"
#include "engine/collision/mesh_resource.h"
#include "engine/collision/shape.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/case_names.h"
#include "support/shape_source.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace content_tests {
namespace {

class ShapeLoader {
public:
    ShapeLoader()
    {
        bkInitResources();
        collMeshInstallResourceType();
    }
    ~ShapeLoader()
    {
        if (package_ != nullptr)
            bkReleasePackage(package_, 0);
        bkReleaseAllResources();
        collMeshRemoveResourceType();
        bkShutdownResources();
    }
    const CollMesh* Load(const test_support::Bytes& bytes, const std::string& name)
    {
        if (test_support::LoadPackageImage(bytes, "shapes.pc", &package_) != 0)
            return nullptr;
        bkFixupPackageResources(package_, "PAKLOADED");
        bkResource* resource = bkFindResource(test_support::PackedNameHash(name), kResourceCMES, 0);
        if (resource == nullptr || (!collMeshIsFixedUp(resource) && collMeshFixup(resource) == 0))
            return nullptr;
        return collMeshHeader(resource);
    }

private:
    Package* package_ = nullptr;
};

// A run of the mesh's triangles made by one shape statement.
struct ShapeRun {
    uint32_t triangles;
    float centre[3];
    bool facesUp;  // a quad: every triangle faces +y
    uint32_t material;
};
struct ShapeSourceCase {
    const char* name;
    const char* text;
    uint32_t vertices;
    std::vector<ShapeRun> runs;
    float low[3], high[3];  // the mesh's extent along x, y and z
};
void PrintTo(const ShapeSourceCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShapeSource : public ::testing::TestWithParam<ShapeSourceCase> {};

TEST_P(ShapeSource, LoadsAsTheShapesFacingOut)
{
    const ShapeSourceCase& c = GetParam();
    ContentCase content(test_support::RunShapeSourceWriter, "", "ledge.shapes", "ledge.cmes", c.text);
    ASSERT_EQ(content.Code(), 0) << content.Error();
    ShapeLoader loader;
    const CollMesh* mesh = loader.Load(content.Package(), "ledge");
    ASSERT_NE(mesh, nullptr);
    uint32_t total = 0;
    for (const ShapeRun& run : c.runs)
        total += run.triangles;
    EXPECT_EQ(mesh->vertexCount, c.vertices);
    ASSERT_EQ(mesh->triangleCount, total);
    const Vector3 axes[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (int a = 0; a < 3; ++a) {
        float low = 0.0f, high = 0.0f;
        ASSERT_GE(collMeshExtent(&low, &high, mesh, axes[a]), 0);
        EXPECT_NEAR(low, c.low[a], 1e-4f) << "axis " << a;
        EXPECT_NEAR(high, c.high[a], 1e-4f) << "axis " << a;
    }
    uint32_t index = 0;
    for (const ShapeRun& run : c.runs)
        for (uint32_t i = 0; i < run.triangles; ++i, ++index) {
            SCOPED_TRACE("triangle " + std::to_string(index));
            CollTriangle t{};
            uint32_t material = 0, flags = 0;
            ASSERT_NE(collMeshTriangle(mesh, index, &t, &material, &flags, 0), 0);
            EXPECT_EQ(material, run.material);
            if (run.facesUp) {
                EXPECT_GT(t.normal.y, 0.99f);
                continue;
            }
            float out = 0.0f;
            const float* centre = run.centre;
            const float middle[3] = {(t.vertex[0].x + t.vertex[1].x + t.vertex[2].x) / 3.0f,
                                     (t.vertex[0].y + t.vertex[1].y + t.vertex[2].y) / 3.0f,
                                     (t.vertex[0].z + t.vertex[1].z + t.vertex[2].z) / 3.0f};
            out = t.normal.x * (middle[0] - centre[0]) + t.normal.y * (middle[1] - centre[1]) +
                  t.normal.z * (middle[2] - centre[2]);
            EXPECT_GT(out, 0.0f) << "faces out of its shape";
        }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShapeSource,
    ::testing::Values(
        ShapeSourceCase{"Box", "box 1 2 3 4 6 8\n", 8, {{12, {1, 2, 3}, false, 0}}, {-1, -1, -1}, {3, 5, 7}},
        ShapeSourceCase{"QuadFacingUp", "quad 0 5 0 10 20\n", 4, {{2, {0, 5, 0}, true, 0}}, {-5, 5, -10}, {5, 5, 10}},
        ShapeSourceCase{"CylinderOfEightSides", "cylinder 0 0 0 2 4 8\n", 18, {{32, {0, 0, 0}, false, 0}},
                        {-2, -2, -2}, {2, 2, 2}},
        ShapeSourceCase{"MaterialsApplyToTheShapesAfterThem",
                        "box 0 1 0 2 2 2\nmaterial 7\nquad 0 0 0 40 40\nmaterial 0x2\ncylinder 10 3 0 1 2 4\n", 22,
                        {{12, {0, 1, 0}, false, 0}, {2, {0, 0, 0}, true, 7}, {16, {10, 3, 0}, false, 2}},
                        {-20, 0, -20}, {20, 4, 20}}),
    test_support::CaseNameFrom(&ShapeSourceCase::name));

} // namespace
} // namespace content_tests
