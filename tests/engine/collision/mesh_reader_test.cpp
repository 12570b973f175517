#include "engine/collision/mesh.h"

#include "engine/collision/pair_table.h"

#include "maths/quaternion.h"
#include "platform/kernel/base/byte_order.h"

#include "support/case_names.h"
#include "support/collision_mesh_writer.h"
#include "support/maths_compare.h"
#include "support/memory_system.h"
#include "support/mesh_queries.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

namespace {

using test_support::CaseNameFrom;
using test_support::CollisionMeshDesc;
using test_support::CollisionMeshLayout;
using test_support::LoadedMesh;
using test_support::MakeQuery;
using test_support::MakeTriangleMesh;
using test_support::MeshBytes;
using test_support::MessageCapture;
using test_support::Near3;
using test_support::Near4;
using test_support::ScopedHeap;
using test_support::TriangleLog;
using test_support::WriteCollisionMesh;

constexpr uint64_t kReaderHeapBytes = 4 << 20;

// Four triangles on two rows of a 2 x 1 x 2 grid of cells 1 unit wide.
CollisionMeshDesc GridDesc()
{
    CollisionMeshDesc d = MakeTriangleMesh(
        {{0, 0, 0, 1}, {0, 0, 1, 1}, {1, 0, 1, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {2, 0, 1, 1}, {0, 0, 2, 1}, {1, 0, 2, 1}},
        {{0, 1, 2}, {0, 2, 3}, {3, 2, 5}, {1, 6, 7}});
    d.form = kCollMeshGrid;
    d.cellCount[0] = 2;
    d.cellCount[2] = 2;
    d.cellSize[0] = 1.0f;
    d.cellSize[2] = 1.0f;
    return d;
}

// Eight triangles in a row along x, in a tree.
CollisionMeshDesc TreeDesc()
{
    std::vector<Vector3> v;
    std::vector<std::vector<uint16_t>> t;
    for (int i = 0; i < 8; ++i) {
        const float x = float(i) * 2.0f;
        const uint16_t b = uint16_t(v.size());
        v.push_back({x, 0, 0, 1});
        v.push_back({x, 0, 1, 1});
        v.push_back({x + 1, 0, 1, 1});
        t.push_back({b, uint16_t(b + 1), uint16_t(b + 2)});
    }
    CollisionMeshDesc d = MakeTriangleMesh(v, t);
    d.form = kCollMeshTree;
    return d;
}

// A ring of two parts; the first has a ring of one child part.
CollisionMeshDesc PartsDesc()
{
    CollisionMeshDesc d;
    d.form = kCollMeshParts;
    d.boxFromVertices = false;
    d.boxMax[0] = d.boxMax[1] = d.boxMax[2] = 1.0f;
    CollisionMeshDesc part = GridDesc();
    CollisionMeshDesc child = TreeDesc();
    part.parts.push_back(child);
    d.parts.push_back(part);
    d.parts.push_back(TreeDesc());
    return d;
}

class CollMeshReaderTest : public ::testing::Test {
protected:
    CollMeshReaderTest() : heap_(kReaderHeapBytes) {}
    AllocParams Params() const
    {
        return AllocParams{heap_.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
    }
    uint32_t Blocks() const { return heap_->blocksUsed; }
    ScopedHeap heap_;
};

TEST_F(CollMeshReaderTest, ReadsTheStoredFieldsOfAGridMesh)
{
    CollisionMeshDesc d = GridDesc();
    d.flags = kCollMeshConvex | kCollMeshTranslated;
    d.translation = {5, 6, 7, 1};
    d.volume = 3.5f;
    d.centroid[0] = 0.25f;
    d.attributes.assign(24, 0);
    d.attributes[12] = 0xAB;
    d.triangles[2].material = -7;
    d.triangles[2].attribute = 1;
    d.triangles[2].flagByte = 0x90;
    CollisionMeshLayout layout;
    const MeshBytes bytes(WriteCollisionMesh(d, &layout));
    const AllocParams params = Params();
    const uint32_t before = Blocks();
    CollMesh* mesh = collMeshRead(bytes.data(), bytes.size(), 0, &params);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(Blocks(), before + 1);
    EXPECT_EQ(mesh->form, kCollMeshGrid);
    EXPECT_EQ(mesh->flags, kCollMeshConvex | kCollMeshTranslated);
    EXPECT_EQ(mesh->boxMax[0], 2.0f);
    EXPECT_EQ(mesh->boxMax[2], 2.0f);
    EXPECT_EQ(mesh->cellCount[0], 2);
    EXPECT_EQ(mesh->cellCount[1], 1);
    EXPECT_EQ(mesh->cellSize[2], 1.0f);
    EXPECT_EQ(mesh->vertexCount, 8u);
    EXPECT_EQ(mesh->triangleCount, 4u);
    EXPECT_EQ(mesh->normalCount, 4u);
    EXPECT_EQ(mesh->attributeCount, 2u);
    EXPECT_EQ(mesh->volume, 3.5f);
    EXPECT_EQ(mesh->centroid[0], 0.25f);
    EXPECT_TRUE(Near4(mesh->translation, {5, 6, 7, 1}, 0.0f));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(mesh->vertices), bytes.data() + layout.vertices);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(mesh->triangles), bytes.data() + layout.triangles);
    EXPECT_EQ(mesh->cells, bytes.data() + layout.index);
    EXPECT_EQ(mesh->triangles[2].material, -7);
    EXPECT_EQ(mesh->triangles[2].flagByte, 0x90);
    const auto* attributes = static_cast<const uint8_t*>(collMeshTriangleAttributes(mesh, 2));
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes[0], 0xAB);
    collMeshRelease(mesh);
    EXPECT_EQ(Blocks(), before);
}

TEST_F(CollMeshReaderTest, TriangleLocalGivesCornersAndNormalWithUnitW)
{
    const LoadedMesh mesh(GridDesc());
    ASSERT_NE(mesh.get(), nullptr);
    CollTriangle t;
    collMeshTriangleLocal(mesh.get(), 2, &t);  // corners 3, 2, 5
    EXPECT_TRUE(Near4(t.vertex[0], {1, 0, 0, 1}, 0.0f));
    EXPECT_TRUE(Near4(t.vertex[1], {1, 0, 1, 1}, 0.0f));
    EXPECT_TRUE(Near4(t.vertex[2], {2, 0, 1, 1}, 0.0f));
    EXPECT_TRUE(Near4(t.normal, {0, 1, 0, 1}, 1e-6f));
}

TEST_F(CollMeshReaderTest, PartRingsBecomeLinkedViews)
{
    const AllocParams params = Params();
    const uint32_t before = Blocks();
    {
        CollisionMeshLayout layout;
        const LoadedMesh mesh(WriteCollisionMesh(PartsDesc(), &layout), &params);
        ASSERT_NE(mesh.get(), nullptr);
        ASSERT_EQ(layout.parts.size(), 3u);
        CollMesh* first = mesh->firstPart;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->form, kCollMeshGrid);
        CollMesh* second = first->nextPart;
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->form, kCollMeshTree);
        EXPECT_EQ(second->nextPart, first);
        EXPECT_EQ(second->firstChild, nullptr);
        ASSERT_NE(first->firstChild, nullptr);
        EXPECT_EQ(first->firstChild->nextPart, first->firstChild);
        EXPECT_EQ(first->firstChild->triangleCount, 8u);
        EXPECT_TRUE(Near4(mesh->translation, {0, 0, 0, 1}, 0.0f));
    }
    EXPECT_EQ(Blocks(), before);
}

TEST_F(CollMeshReaderTest, TrianglesWithIndexesOutsideTheirBlocksAreKeptButNeverTested)
{
    CollisionMeshDesc d = GridDesc();
    d.triangles[1].corner[2] = 8;  // one past the last vertex
    d.normals = {{0, 1, 0, 1}, {0, 1, 0, 1}, {0, 1, 0, 1}, {0, 1, 0, 1}};
    for (size_t i = 0; i < d.triangles.size(); ++i)
        d.triangles[i].normal = uint16_t(i);
    d.triangles[3].normal = 4;  // one past the last normal
    const LoadedMesh mesh(d);
    ASSERT_NE(mesh.get(), nullptr);
    EXPECT_TRUE(collMeshTriangleUsable(mesh.get(), 0));
    EXPECT_FALSE(collMeshTriangleUsable(mesh.get(), 1));
    EXPECT_TRUE(collMeshTriangleUsable(mesh.get(), 2));
    EXPECT_FALSE(collMeshTriangleUsable(mesh.get(), 3));
    EXPECT_FALSE(collMeshTriangleUsable(mesh.get(), 4));

    TriangleLog log(d);
    std::vector<CollContact> contacts;
    CollMeshQuery q = MakeQuery({{-1, -1, -1, 1}, {3, 1, 3, 1}}, kCollPairFraction, &contacts, 4);
    collMeshWalkGrid(mesh.get(), &TriangleLog::Test, &q);
    // A triangle listed in several cells is met in each; only the usable ones are met at all.
    std::vector<int> met = log.Triangles();
    std::sort(met.begin(), met.end());
    met.erase(std::unique(met.begin(), met.end()), met.end());
    EXPECT_EQ(met, (std::vector<int>{0, 2}));
}

// Normals of no length (a triangle of no area) and unit normals as a float rounds them are
// taken, and so is a corner a little outside the box; a corner or normal that no triangle the
// walks test names is not looked at.
TEST_F(CollMeshReaderTest, ZeroAndRoundedUnitNormalsCornersNearTheBoxAndUnusedValuesAreAccepted)
{
    CollisionMeshDesc d = GridDesc();
    d.boxFromVertices = false;
    d.boxMax[0] = d.boxMax[2] = 2.0f;
    d.vertices[2].y = 0.9f;  // the box is flat: it may be left by one unit
    const float rounded = 1.0f / std::sqrt(3.0f);
    d.normals = {{0, 0, 0, 1}, {rounded, rounded, rounded, 1}, {0, 1, 0, 1}, {0, -1.0004f, 0, 1},
                 {std::numeric_limits<float>::quiet_NaN(), 1e30f, 0, 1}};
    for (size_t i = 0; i < d.triangles.size(); ++i)
        d.triangles[i].normal = uint16_t(i);
    d.triangles[3].corner[0] = 8;  // one past the last vertex: never tested, so its normal is not read
    d.triangles[3].normal = 4;
    MessageCapture messages;
    const LoadedMesh mesh(d);
    ASSERT_NE(mesh.get(), nullptr);
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_FALSE(collMeshTriangleUsable(mesh.get(), 3));
}

TEST_F(CollMeshReaderTest, ARecordBeyondTheResourceIsRefused)
{
    const MeshBytes bytes(WriteCollisionMesh(GridDesc()));
    MessageCapture messages;
    EXPECT_EQ(collMeshRead(bytes.data(), bytes.size(), bytes.size() - 100, nullptr), nullptr);
    EXPECT_EQ(collMeshRead(nullptr, 0, 0, nullptr), nullptr);
    EXPECT_EQ(messages.CountStartingWith("collMeshRead:"), 2);
}

// A stored mesh spoilt in one place.
struct RefusalCase {
    const char* name;
    CollisionMeshDesc (*desc)();
    std::function<void(uint8_t* bytes, size_t size, const CollisionMeshLayout& layout)> spoil;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

void F32(uint8_t* bytes, size_t at, float value)
{
    uint32_t w;
    std::memcpy(&w, &value, 4);
    bkWriteU32(bytes, at, w);
}

// The tree's node n.
size_t Node(const CollisionMeshLayout& l, int n)
{
    return l.index + 12 * size_t(n);
}

std::vector<RefusalCase> RefusalCases()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return {
        {"unknown form", GridDesc, [](uint8_t* b, size_t, const CollisionMeshLayout&) { bkWriteU16(b, 12, 3); }},
        {"box not finite", GridDesc, [nan](uint8_t* b, size_t, const CollisionMeshLayout&) { F32(b, 4, nan); }},
        {"box inverted", GridDesc, [](uint8_t* b, size_t, const CollisionMeshLayout&) { F32(b, 0, 5.0f); }},
        {"vertices outside", GridDesc,
         [](uint8_t* b, size_t size, const CollisionMeshLayout&) { bkWriteU32(b, 128, uint32_t(size - 16)); }},
        {"vertex count beyond the block", GridDesc,
         [](uint8_t* b, size_t, const CollisionMeshLayout&) { bkWriteU32(b, 184, 1u << 30); }},
        {"triangles outside", GridDesc,
         [](uint8_t* b, size_t size, const CollisionMeshLayout&) { bkWriteU32(b, 136, uint32_t(size)); }},
        {"triangle count beyond the block", TreeDesc,
         [](uint8_t* b, size_t, const CollisionMeshLayout&) { bkWriteU16(b, 188, 60000); }},
        {"no cells on an axis", GridDesc, [](uint8_t* b, size_t, const CollisionMeshLayout&) { bkWriteU32(b, 144, 0); }},
        {"cell counts overflowing", GridDesc,
         [](uint8_t* b, size_t, const CollisionMeshLayout&) {
             bkWriteU32(b, 144, 0x10000);
             bkWriteU32(b, 148, 0x10000);
         }},
        {"negative cell size", GridDesc, [](uint8_t* b, size_t, const CollisionMeshLayout&) { F32(b, 160, -1.0f); }},
        {"cell size not finite", GridDesc, [nan](uint8_t* b, size_t, const CollisionMeshLayout&) { F32(b, 168, nan); }},
        {"cells outside", GridDesc,
         [](uint8_t* b, size_t size, const CollisionMeshLayout&) { bkWriteU32(b, 140, uint32_t(size - 32)); }},
        {"cell entries outside", GridDesc,
         [](uint8_t* b, size_t size, const CollisionMeshLayout& l) { bkWriteU32(b, l.index + 8, uint32_t(size - 2)); }},
        {"negative cell entry count", GridDesc,
         [](uint8_t* b, size_t, const CollisionMeshLayout& l) { bkWriteU32(b, l.index + 4, 0xFFFFFFFFu); }},
        {"tree nodes outside", TreeDesc,
         [](uint8_t* b, size_t size, const CollisionMeshLayout&) { bkWriteU32(b, 140, uint32_t(size - 24)); }},
        {"tree leaf beyond the triangles", TreeDesc,
         [](uint8_t* b, size_t, const CollisionMeshLayout& l) {
             b[Node(l, 1)] |= kCollTreeFirstLeaf;
             bkWriteU16(b, Node(l, 1) + 8, 8);
         }},
        {"tree link beyond the nodes", TreeDesc,
         [](uint8_t* b, size_t, const CollisionMeshLayout& l) {
             b[Node(l, 1)] &= uint8_t(~kCollTreeSecondLeaf);
             bkWriteU16(b, Node(l, 1) + 10, 8);
         }},
        {"tree link back to the root", TreeDesc,
         [](uint8_t* b, size_t, const CollisionMeshLayout& l) {
             b[Node(l, 2)] &= uint8_t(~kCollTreeFirstLeaf);
             bkWriteU16(b, Node(l, 2) + 8, 1);
         }},
        {"tree node reached twice", TreeDesc,
         [](uint8_t* b, size_t, const CollisionMeshLayout& l) {
             b[Node(l, 1)] &= uint8_t(~(kCollTreeFirstLeaf | kCollTreeSecondLeaf));
             bkWriteU16(b, Node(l, 1) + 10, bkReadU16(b, Node(l, 1) + 8));
         }},
        {"part ring left open", PartsDesc,
         [](uint8_t* b, size_t, const CollisionMeshLayout& l) { bkWriteU32(b, l.parts[2] + 368, 0); }},
        {"part outside", PartsDesc,
         [](uint8_t* b, size_t size, const CollisionMeshLayout&) { bkWriteU32(b, 140, uint32_t(size - 64)); }},
        {"part in two rings", PartsDesc,
         [](uint8_t* b, size_t, const CollisionMeshLayout& l) { bkWriteU32(b, l.parts[1] + 380, l.parts[2]); }},
        {"part ring joining another", PartsDesc,
         [](uint8_t* b, size_t, const CollisionMeshLayout& l) { bkWriteU32(b, l.parts[1] + 368, l.parts[0]); }},
        {"part with parts of its own", PartsDesc,
         [](uint8_t* b, size_t, const CollisionMeshLayout& l) { bkWriteU16(b, l.parts[2] + 12, kCollMeshParts); }},
        {"spoilt part", PartsDesc,
         [](uint8_t* b, size_t, const CollisionMeshLayout& l) { bkWriteU32(b, l.parts[0] + 144, 0); }},
        {"corner not finite", TreeDesc,
         [](uint8_t* b, size_t, const CollisionMeshLayout& l) {
             F32(b, l.vertices + 12 * 4 + 8, std::numeric_limits<float>::infinity());
         }},
        {"normal not finite", GridDesc,
         [nan](uint8_t* b, size_t, const CollisionMeshLayout& l) { F32(b, l.normals + 12 * 2 + 4, nan); }},
        // Bytes of another block read as a normal: finite, but products with it overflow.
        {"normal far longer than a unit vector", GridDesc,
         [](uint8_t* b, size_t, const CollisionMeshLayout& l) { F32(b, l.normals + 12 * 3 + 4, 2.19e38f); }},
        // Far enough that an edge's length squared overflows.
        {"corner far outside the box", TreeDesc,
         [](uint8_t* b, size_t, const CollisionMeshLayout& l) { F32(b, l.vertices + 12 * 4, -1.3e20f); }},
        {"corner outside the box by more than its width and a unit", GridDesc,
         [](uint8_t* b, size_t, const CollisionMeshLayout& l) { F32(b, l.vertices + 12 * 2 + 4, 1.01f); }},
        {"normal twice a unit vector", TreeDesc,
         [](uint8_t* b, size_t, const CollisionMeshLayout& l) { F32(b, l.normals + 12 * 7, 2.0f); }},
    };
}

class CollMeshRefusalTest : public CollMeshReaderTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CollMeshRefusalTest, RefusesWithOneMessageAndKeepsNothing)
{
    const RefusalCase& c = GetParam();
    CollisionMeshLayout layout;
    std::vector<uint8_t> raw = WriteCollisionMesh(c.desc(), &layout);
    {
        // The untouched mesh is read: the spoilt field alone refuses it.
        const LoadedMesh whole(raw);
        ASSERT_NE(whole.get(), nullptr);
    }
    MeshBytes bytes(raw);
    c.spoil(bytes.data(), bytes.size(), layout);
    const AllocParams params = Params();
    const uint32_t before = Blocks();
    MessageCapture messages;
    EXPECT_EQ(collMeshRead(bytes.data(), bytes.size(), 0, &params), nullptr);
    EXPECT_EQ(messages.CountStartingWith("collMeshRead:"), 1);
    EXPECT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(Blocks(), before);
}

INSTANTIATE_TEST_SUITE_P(Spoilt, CollMeshRefusalTest, ::testing::ValuesIn(RefusalCases()),
                         CaseNameFrom(&RefusalCase::name));

// Bounds of a mesh with a unit box from (1, 2, 3) to (2, 4, 6) under each placement.
struct BoundsCase {
    const char* name;
    uint32_t flags;
    Vector3 translation;
    Quaternion orientation;
    Vector3 min, max;
};

void PrintTo(const BoundsCase& c, std::ostream* os)
{
    *os << c.name;
}

class CollMeshBoundsTest : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(CollMeshBoundsTest, BoundsFollowThePlacementFlags)
{
    const BoundsCase& c = GetParam();
    CollisionMeshDesc d = MakeTriangleMesh({{1, 2, 3, 1}, {2, 2, 3, 1}, {2, 4, 6, 1}}, {{0, 1, 2}});
    d.flags = c.flags;
    d.translation = c.translation;
    d.orientation = c.orientation;
    const LoadedMesh mesh(d);
    ASSERT_NE(mesh.get(), nullptr);
    AABox box;
    collMeshBounds(mesh.get(), &box);
    EXPECT_TRUE(Near3(box.min, c.min, 1e-5f));
    EXPECT_TRUE(Near3(box.max, c.max, 1e-5f));
}

// This quarter turn about y carries (x, y, z) to (-z, y, x).
INSTANTIATE_TEST_SUITE_P(
    Placements, CollMeshBoundsTest,
    ::testing::Values(
        BoundsCase{"as stored", 0, {10, 10, 10, 1}, {0, 0, 0, 1}, {1, 2, 3, 0}, {2, 4, 6, 0}},
        BoundsCase{"translated", kCollMeshTranslated, {10, 20, 30, 1}, {0, 0, 0, 1}, {11, 22, 33, 0}, {12, 24, 36, 0}},
        BoundsCase{"turned", kCollMeshRotated | kCollMeshTranslated, {10, 0, 0, 1},
                   {0, std::sqrt(0.5f), 0, std::sqrt(0.5f)}, {4, 2, 1, 0}, {7, 4, 2, 0}}),
    CaseNameFrom(&BoundsCase::name));

TEST(CollMeshSweptBounds, CentresTheLongerCornerAtTheTranslationAndAddsTheDisplacement)
{
    CollisionMeshDesc d = MakeTriangleMesh({{-1, 0, 0, 1}, {0, 0, 2, 1}, {0, 2, 2, 1}}, {{0, 1, 2}});
    d.translation = {100, 0, 0, 1};
    const LoadedMesh mesh(d);
    ASSERT_NE(mesh.get(), nullptr);
    // Corners (-1, 0, 0) and (0, 2, 2): the longer is 2 * sqrt(2).
    const float r = std::sqrt(8.0f);
    AABox box;
    collMeshSweptBounds(mesh.get(), &box, nullptr);
    EXPECT_TRUE(Near3(box.min, {100 - r, -r, -r, 0}, 1e-5f));
    EXPECT_TRUE(Near3(box.max, {100 + r, r, r, 0}, 1e-5f));
    const Vector3 move = {5, -3, 0, 0};
    ASSERT_EQ(CollShapeSweptBounds(kCollKindMesh, mesh.get(), &box, &move), 1);
    EXPECT_TRUE(Near3(box.min, {100 - r, -r - 3, -r, 0}, 1e-5f));
    EXPECT_TRUE(Near3(box.max, {105 + r, r, r, 0}, 1e-5f));
}

} // namespace
