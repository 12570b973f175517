// Collision mesh resources loaded from packages by the real package code and background
// loader: meshes inside their records and stored apart in shared blocks, instances placed from
// them, and the box query.

#include "engine/collision/mesh_resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/shared_copies.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "support/collision_mesh_writer.h"
#include "support/loader_session.h"
#include "support/memory_system.h"
#include "support/mesh_queries.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/temp_folder.h"

namespace {

using test_support::Bytes;
using test_support::CollisionMeshDesc;

// Two triangles of a unit square on y = 0 and one more at x 4..5, gridded 3 x 1 x 1.
CollisionMeshDesc SmallGrid()
{
    CollisionMeshDesc d = test_support::MakeTriangleMesh(
        {{0, 0, 0, 1}, {2, 0, 0, 1}, {2, 0, 2, 1}, {0, 0, 2, 1}, {4, 0, 0, 1}, {5, 0, 0, 1}, {5, 0, 1, 1}},
        {{0, 2, 1}, {0, 3, 2}, {4, 6, 5}});
    d.cellCount[0] = 3;
    d.cellSize[0] = 5.0f / 3.0f;
    return d;
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A vector turned as a placed mesh turns its own (the placed bounds do the same).
Vector3 TurnedAsPlaced(const Quaternion& q, const Vector3& v)
{
    Matrix44 m;
    bQuatToMatrix(&m, q);
    Vector3 out;
    bMatrixRotateVector(&out, m, v);
    return out;
}

bkResource* Find(const std::string& name)
{
    return bkFindResource(test_support::PackedNameHash(name), kResourceCMES, 0);
}

class MeshResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        collMeshInstallResourceType();
        ASSERT_EQ(bkConfigureSharedCopies(1 << 16, 8, 16), 1);
    }
    void TearDown() override
    {
        for (Package* package : packages_)
            bkReleasePackage(package, 0);
        bkReleaseAllResources();
        collMeshRemoveResourceType();
    }

    // Loads a package file, fixes it up and, when it has sections, waits for their reads and
    // finishes them as the package handler does.
    Package* Load(const std::string& name, const Bytes& bytes, uint32_t* code = nullptr)
    {
        WriteFile(folder_.File(name + ".pc"), bytes);
        Package* package = nullptr;
        EXPECT_EQ(test_support::LoadPackageFile(folder_.File(name + ".pc"), &package), 0);
        if (!package)
            return nullptr;
        packages_.push_back(package);
        test_support::CompletionQueue loaded(name + "Loaded");
        bkFixupPackageResources(package, loaded.Name());
        if (package->sections) {
            test_support::Completion completion;
            EXPECT_TRUE(loaded.Next(&completion));
            if (code)
                *code = completion.data.code;
            else
                EXPECT_EQ(completion.data.code, kLoadDone);
            // The handler finishes the sections of a package whose reads were done.
            if (completion.data.code == kLoadDone)
                bkReleasePackageResources(package);
        }
        return package;
    }

    void Release(Package* package)
    {
        packages_.erase(std::find(packages_.begin(), packages_.end(), package));
        bkReleasePackage(package, 0);
    }

    test_support::LoaderSession session_;
    test_support::TempFolder folder_;
    std::vector<Package*> packages_;
};

TEST_F(MeshResourceTest, AMeshInsideItsRecordIsReadAtOnceAndStoredBytesStayAsTheyWere)
{
    test_support::PackageWriter writer;
    const Bytes record = test_support::CollisionMeshResourceInside(SmallGrid());
    writer.Add("floor", "CMES", record);
    Package* package = Load("inside", writer.Build());
    ASSERT_NE(package, nullptr);
    bkResource* resource = Find("floor");
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(collMeshIsFixedUp(resource), 1);
    const CollMesh* mesh = collMeshHeader(resource);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->triangleCount, 3);
    EXPECT_EQ(mesh->vertexCount, 7u);
    const auto* stored = static_cast<const uint8_t*>(package->state[0].data);
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), stored)) << "the package bytes are never written";
}

struct ApartCase {
    const char* name;
    bool compress;
    uint32_t windowSize;
};

void PrintTo(const ApartCase& c, std::ostream* out)
{
    *out << c.name;
}

class MeshStoredApart : public MeshResourceTest, public ::testing::WithParamInterface<ApartCase> {};

// One package with a mesh stored apart; a second package naming the same block shares it.
TEST_P(MeshStoredApart, IsReadFixedUpAndSharedByUseCount)
{
    const Bytes block = test_support::WriteCollisionMesh(SmallGrid());
    constexpr uint32_t kIdentifier = 0xC0111DE5;
    test_support::PackageWriterOptions options;
    options.windowSize = GetParam().windowSize;
    test_support::PackageWriter first(options);
    const test_support::SectionPlacement placed = first.AddSection(block, GetParam().compress);
    first.Add("arena", "CMES",
              test_support::CollisionMeshResourceApart(kIdentifier, placed.position, placed.storedSize,
                                                       uint32_t(block.size())));
    Package* one = Load("first", first.Build());
    ASSERT_NE(one, nullptr);
    bkResource* a = Find("arena");
    ASSERT_NE(a, nullptr);
    const CollMesh* mesh = collMeshHeader(a);
    ASSERT_NE(mesh, nullptr) << "fixed up when the section's read was finished";
    EXPECT_EQ(mesh->triangleCount, 3);

    test_support::PackageWriter second;
    second.Add("arenaCopy", "CMES",
               test_support::CollisionMeshResourceApart(kIdentifier, 0, placed.storedSize, uint32_t(block.size())));
    Package* two = Load("second", second.Build());
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->sections, nullptr) << "the shared block is not read again";
    bkResource* b = Find("arenaCopy");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(collMeshHeader(b), mesh) << "both resources share the block's mesh";

    Release(one);
    EXPECT_EQ(Find("arena"), nullptr);
    EXPECT_EQ(collMeshHeader(b), mesh) << "the second package still uses the block";
    void* held = bkAcquireSharedCopy(kIdentifier, kCollMeshSharedKind, 0);
    EXPECT_NE(held, nullptr);
    void* unused = nullptr;
    bkReleaseSharedCopy(kIdentifier, kCollMeshSharedKind, 0, &unused);
    Release(two);
    EXPECT_EQ(bkAcquireSharedCopy(kIdentifier, kCollMeshSharedKind, 0), nullptr) << "the last use freed the block";
}

INSTANTIATE_TEST_SUITE_P(Sections, MeshStoredApart,
                         ::testing::Values(ApartCase{"Plain", false, 0}, ApartCase{"Deflated", true, 4096}),
                         [](const ::testing::TestParamInfo<ApartCase>& info) { return std::string(info.param.name); });

TEST_F(MeshResourceTest, ABlockTheSharedTableCannotTakeIsKeptAndFreedByItsMesh)
{
    ASSERT_EQ(bkConfigureSharedCopies(1 << 16, 1, 16), 1);
    const Bytes block = test_support::WriteCollisionMesh(SmallGrid());
    test_support::PackageWriter writer;
    for (uint32_t i = 0; i < 2; ++i) {
        const test_support::SectionPlacement placed = writer.AddSection(block, false);
        writer.Add("mesh" + std::to_string(i), "CMES",
                   test_support::CollisionMeshResourceApart(100 + i, placed.position, placed.storedSize,
                                                            uint32_t(block.size())));
    }
    test_support::MessageCapture messages;
    Package* package = Load("full", writer.Build());
    ASSERT_NE(package, nullptr);
    EXPECT_TRUE(messages.Has("collMeshResourceLoad:"));
    ASSERT_NE(Find("mesh0"), nullptr);
    ASSERT_NE(Find("mesh1"), nullptr);
    EXPECT_NE(collMeshHeader(Find("mesh0")), nullptr);
    EXPECT_NE(collMeshHeader(Find("mesh1")), nullptr) << "the kept block is read and fixed up too";
    Release(package);
}

TEST_F(MeshResourceTest, RequestsThatCannotBeServedAreRefusedWithOneMessage)
{
    const Bytes block = test_support::WriteCollisionMesh(SmallGrid());
    const uint32_t size = uint32_t(block.size());
    struct Case {
        const char* what;
        uint32_t stored, dataSize, kind;
    };
    const Case cases[] = {
        {"another data kind", size, size, 2},
        {"smaller than a mesh record", 100, 100, 3},
        {"more stored than unpacked", size + 16, size, 3},
        {"nothing stored", 0, size, 3},
        {"larger than a block may be", size, kCollMeshMaxSharedSize + 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::PackageWriter writer;
        const test_support::SectionPlacement placed = writer.AddSection(block, false);
        writer.Add("bad", "CMES", test_support::CollisionMeshResourceApart(7, placed.position, c.stored, c.dataSize, c.kind));
        test_support::MessageCapture messages;
        Package* package = Load(std::string("bad") + std::to_string(&c - cases), writer.Build());
        ASSERT_NE(package, nullptr);
        EXPECT_EQ(Find("bad"), nullptr);
        EXPECT_EQ(messages.CountStartingWith("collMeshResourceLoad:"), 1);
        Release(package);
    }
}

// A resource with a mesh inside, for the instance and query tests.
class MeshInstanceTest : public MeshResourceTest {
protected:
    void SetUp() override
    {
        MeshResourceTest::SetUp();
        test_support::PackageWriter writer;
        writer.Add("grid", "CMES", test_support::CollisionMeshResourceInside(SmallGrid()));
        CollisionMeshDesc tree = SmallGrid();
        tree.form = 1;
        writer.Add("tree", "CMES", test_support::CollisionMeshResourceInside(tree));
        CollisionMeshDesc parts;
        parts.form = 2;
        parts.boxFromVertices = false;
        parts.boxMax[0] = parts.boxMax[1] = parts.boxMax[2] = 1.0f;
        parts.parts.push_back(SmallGrid());
        writer.Add("parts", "CMES", test_support::CollisionMeshResourceInside(parts));
        ASSERT_NE(Load("instances", writer.Build()), nullptr);
        grid_ = Find("grid");
        tree_ = Find("tree");
        parts_ = Find("parts");
        ASSERT_NE(collMeshHeader(grid_), nullptr);
        ASSERT_NE(collMeshHeader(tree_), nullptr);
        ASSERT_NE(collMeshHeader(parts_), nullptr);
    }
    bkResource* grid_ = nullptr;
    bkResource* tree_ = nullptr;
    bkResource* parts_ = nullptr;
};

TEST_F(MeshInstanceTest, InstancesCountTheirUsesAndKeepBorrowedStorageMarked)
{
    test_support::EnsureMemorySystem();
    CollMesh* source = collMeshHeader(grid_);
    CollMeshInstance held;
    CollMeshInstance* borrowed = collMeshCreateInstance(&held, grid_, nullptr, nullptr);
    ASSERT_EQ(borrowed, &held);
    CollMeshInstance* own = collMeshCreateInstance(nullptr, grid_, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(source->placedCopies, 2);
    EXPECT_EQ(borrowed->source, grid_);
    EXPECT_NE(borrowed->mesh.flags & kCollMeshBorrowedStorage, 0u);
    EXPECT_EQ(own->mesh.flags & kCollMeshBorrowedStorage, 0u);
    EXPECT_NE(own->mesh.flags & kCollMeshPlacedCopy, 0u);
    EXPECT_EQ(collMeshReleaseInstance(own), nullptr);
    EXPECT_EQ(collMeshReleaseInstance(borrowed), &held);
    EXPECT_NE(held.mesh.flags & kCollMeshReleasedCopy, 0u);
    EXPECT_EQ(source->placedCopies, 0);
    test_support::MessageCapture messages;
    EXPECT_EQ(collMeshCreateInstance(nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(messages.Has("collMeshCreateInstance:"));
}

TEST_F(MeshInstanceTest, PlacementSetsTheMatrixItsFlagsAndItsInverse)
{
    CollMeshInstance instance;
    const Vector3 shift = {10, 20, 30, 1};
    const Quaternion quarter = {0, std::sqrt(0.5f), 0, std::sqrt(0.5f)};  // 90 degrees about y
    ASSERT_NE(collMeshCreateInstance(&instance, grid_, &shift, &quarter), nullptr);
    CollMesh& mesh = instance.mesh;
    EXPECT_EQ(mesh.flags & (kCollMeshTranslated | kCollMeshRotated), kCollMeshTranslated | kCollMeshRotated);
    // Triangle 2 corner 0 is (4, 0, 0): turned by the quaternion, then shifted.
    const Vector3 turned = TurnedAsPlaced(quarter, {4, 0, 0, 1});
    CollTriangle t;
    uint32_t material = 99, flags = 99;
    ASSERT_EQ(collMeshTriangle(&mesh, 2, &t, &material, &flags, 1), 1);
    EXPECT_NEAR(std::fabs(turned.z), 4.0f, 1e-5f) << "a quarter turn about y takes x to z";
    EXPECT_NEAR(t.vertex[0].x, 10.0f + turned.x, 1e-5f);
    EXPECT_NEAR(t.vertex[0].y, 20.0f, 1e-5f);
    EXPECT_NEAR(t.vertex[0].z, 30.0f + turned.z, 1e-5f);
    EXPECT_EQ(material, 0u);
    EXPECT_EQ(flags, 0u);
    CollTriangle local;
    ASSERT_EQ(collMeshTriangle(&mesh, 2, &local, nullptr, nullptr, 0), 1);
    EXPECT_EQ(local.vertex[0].x, 4.0f) << "unplaced";
    // The inverse takes the placed corner back.
    const Vector3 p = t.vertex[0];
    const Matrix44& inv = mesh.parentToLocal;
    const float back = p.x * inv.m[0][0] + p.y * inv.m[1][0] + p.z * inv.m[2][0] + inv.m[3][0];
    EXPECT_NEAR(back, 4.0f, 1e-4f);
    collMeshSetTranslation(&mesh, {0, 0, 0, 1});
    collMeshSetRotation(&mesh, {0, 0, 0, 1});
    EXPECT_EQ(mesh.flags & (kCollMeshTranslated | kCollMeshRotated), 0u);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(mesh.parentToLocal.m[r][c], r == c ? 1.0f : 0.0f) << "identity when neither";
    EXPECT_EQ(collMeshTriangle(&mesh, 3, &t, nullptr, nullptr, 1), 0) << "index out of range";
    collMeshReleaseInstance(&instance);
    // Parts meshes keep their placement to their actor.
    CollMeshInstance parts;
    ASSERT_NE(collMeshCreateInstance(&parts, parts_, &shift, nullptr), nullptr);
    EXPECT_EQ(parts.mesh.flags & kCollMeshTranslated, 0u);
    collMeshReleaseInstance(&parts);
}

TEST_F(MeshInstanceTest, ExtentIsTheRangeOfProjectionsAndTheFarthestVertex)
{
    CollMeshInstance instance;
    const Vector3 shift = {0, 0, 3, 1};
    ASSERT_NE(collMeshCreateInstance(&instance, grid_, &shift, nullptr), nullptr);
    float lo = 0, hi = 0;
    EXPECT_EQ(collMeshExtent(&lo, &hi, &instance.mesh, {1, 0, 0, 0}), 5) << "the first vertex at x = 5";
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 5.0f);
    EXPECT_EQ(collMeshExtent(&lo, &hi, &instance.mesh, {0, 0, 1, 0}), 2);
    EXPECT_EQ(lo, 3.0f) << "the translation along the direction is added";
    EXPECT_EQ(hi, 5.0f);
    collMeshReleaseInstance(&instance);
}

// Every triangle whose corner box overlaps the box, by brute force.
std::set<int> Overlapping(const CollisionMeshDesc& d, const AABox& box)
{
    std::set<int> found;
    for (size_t t = 0; t < d.triangles.size(); ++t) {
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (uint16_t c : d.triangles[t].corner) {
            const Vector3& v = d.vertices[c];
            const float p[3] = {v.x, v.y, v.z};
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], p[a]);
                hi[a] = std::max(hi[a], p[a]);
            }
        }
        if (lo[0] <= box.max.x && box.min.x <= hi[0] && lo[1] <= box.max.y && box.min.y <= hi[1] &&
            lo[2] <= box.max.z && box.min.z <= hi[2])
            found.insert(int(t));
    }
    return found;
}

struct QueryCase {
    const char* name;
    AABox box;
    int32_t maximum;
    std::set<int> expected;  // empty: the brute-force answer
};

TEST_F(MeshInstanceTest, BoxQueriesFindEachOverlappingTriangleOnce)
{
    const CollisionMeshDesc d = SmallGrid();
    const QueryCase cases[] = {
        {"the square spans two cells and is reported once", {{0.5f, -1, 0.5f, 1}, {1.8f, 1, 1.5f, 1}}, 8, {}},
        {"a box touching the bounds at a face", {{5, -1, 0, 1}, {6, 1, 1, 1}}, 8, {2}},
        {"a box below the mesh", {{0, -3, 0, 1}, {5, -2, 2, 1}}, 8, {}},
        {"everything", {{-1, -1, -1, 1}, {6, 1, 3, 1}}, 8, {}},
    };
    for (const char* name : {"grid", "tree"}) {
        const CollMesh* mesh = collMeshHeader(Find(name));
        for (const QueryCase& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.name);
            const std::set<int> expected = c.expected.empty() ? Overlapping(d, c.box) : c.expected;
            CollTriangle out[8];
            uint16_t indices[8];
            AABox boxes[8];
            const int32_t n = collMeshBoxQuery(mesh, c.box, out, c.maximum, indices, boxes, 0);
            std::set<int> got(indices, indices + n);
            EXPECT_EQ(got, expected);
            EXPECT_EQ(size_t(n), got.size()) << "no triangle twice";
            CollTriangle alone[8];
            EXPECT_EQ(collMeshBoxQuery(mesh, c.box, alone, 8, nullptr, nullptr, 0), n)
                << "duplicates are dropped by their bytes without an index array";
        }
    }
}

TEST_F(MeshInstanceTest, AMaximumOfOneReturnsAfterTheFirstAndPartsFindNothing)
{
    const AABox all = {{-1, -1, -1, 1}, {6, 1, 3, 1}};
    CollTriangle out[4];
    uint16_t indices[4] = {7, 7, 7, 7};
    EXPECT_EQ(collMeshBoxQuery(collMeshHeader(grid_), all, out, 1, indices, nullptr, 0), 1);
    EXPECT_EQ(indices[1], 7) << "nothing written past the maximum";
    EXPECT_EQ(collMeshBoxQuery(collMeshHeader(tree_), all, out, 1, indices, nullptr, 0), 1);
    EXPECT_EQ(collMeshBoxQuery(collMeshHeader(parts_), all, out, 4, indices, nullptr, 0), 0);
    EXPECT_EQ(collMeshBoxQuery(collMeshHeader(grid_), all, out, 0, indices, nullptr, 0), 0);
}

TEST_F(MeshInstanceTest, ATurnedMeshTakesATightBoxAtRightAnglesAndACubeOtherwise)
{
    // A probe at (3, 0, 0.5) in mesh axes, thin along world x: tight at a quarter turn it lies
    // between the square (x <= 2) and the far triangle (x >= 4); as a cube of its half-diagonal
    // (about 1.03) it reaches both.
    const CollisionMeshDesc d = SmallGrid();
    const Vector3 half = {0.05f, 0.5f, 0.9f, 0};
    const float diagonal = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
    struct Turn {
        const char* what;
        float angle;
        Vector3 localHalf;
    };
    const Turn turns[] = {
        {"quarter turn stays tight", kHalfPi, {half.z, half.y, half.x, 0}},
        {"eighth turn grows to a cube", kPi / 4, {diagonal, diagonal, diagonal, 0}},
    };
    std::vector<std::set<int>> answers;
    for (const Turn& turn : turns) {
        SCOPED_TRACE(turn.what);
        CollMeshInstance instance;
        const Quaternion q = {0, std::sin(turn.angle / 2), 0, std::cos(turn.angle / 2)};
        ASSERT_NE(collMeshCreateInstance(&instance, grid_, nullptr, &q), nullptr);
        const Vector3 centre = TurnedAsPlaced(q, {3.0f, 0.0f, 0.5f, 1});
        const AABox probe = {{centre.x - half.x, centre.y - half.y, centre.z - half.z, 1},
                             {centre.x + half.x, centre.y + half.y, centre.z + half.z, 1}};
        const Vector3& h = turn.localHalf;
        const AABox local = {{3.0f - h.x, -h.y, 0.5f - h.z, 1}, {3.0f + h.x, h.y, 0.5f + h.z, 1}};
        CollTriangle out[8];
        uint16_t indices[8];
        const int32_t n = collMeshBoxQuery(&instance.mesh, probe, out, 8, indices, nullptr, 0);
        EXPECT_EQ(std::set<int>(indices, indices + n), Overlapping(d, local));
        answers.push_back(std::set<int>(indices, indices + n));
        collMeshReleaseInstance(&instance);
    }
    EXPECT_TRUE(answers[0].empty()) << "the tight box falls between the triangles";
    EXPECT_EQ(answers[1], (std::set<int>{0, 1, 2}));
}

// Box queries over random boxes write only the room given: the guard entries behind it stay.
void QueryWithGuards(const CollMesh* mesh, std::mt19937& random)
{
    std::uniform_real_distribution<float> at(-200.0f, 200.0f), size(0.0f, 100.0f);
    for (int i = 0; i < 8; ++i) {
        const Vector3 lo = {at(random), at(random), at(random), 1};
        const AABox box = {lo, {lo.x + size(random), lo.y + size(random), lo.z + size(random), 1}};
        constexpr int32_t kRoom = 4;
        CollTriangle out[kRoom + 1];
        uint16_t indices[kRoom + 1];
        AABox boxes[kRoom + 1];
        std::memset(&out[kRoom], 0x5A, sizeof(out[kRoom]));
        indices[kRoom] = 0x5A5A;
        std::memset(&boxes[kRoom], 0x5A, sizeof(boxes[kRoom]));
        const CollTriangle guard = out[kRoom];
        const int32_t n = collMeshBoxQuery(mesh, box, out, kRoom, indices, boxes, i & 1);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, kRoom);
        EXPECT_EQ(indices[kRoom], 0x5A5A);
        EXPECT_EQ(std::memcmp(&out[kRoom], &guard, sizeof(guard)), 0);
        float lowest = 0, highest = 0;
        collMeshExtent(&lowest, &highest, mesh, {0.6f, 0.8f, 0.0f, 0});
        EXPECT_LE(lowest, highest);
    }
}

// Collision mesh resources made by the writers and damaged (their wrapper, offsets, counts and
// sizes), loaded from packages: each ends fixed up or refused with one message, and queries
// of a fixed-up one stay inside their arrays.
TEST_F(MeshResourceTest, DamagedResourcesInPackagesAreFixedUpOrRefusedWithOneMessage)
{
    std::mt19937 random(53);
    int fixedUp = 0, refused = 0;
    for (int trial = 0; trial < 120; ++trial) {
        SCOPED_TRACE(::testing::Message() << "seed 53 case " << trial);
        const CollisionMeshDesc desc = test_support::RandomMesh(random);
        const bool apart = trial % 4 == 3;
        test_support::CollisionMeshLayout layout;
        test_support::PackageWriter writer;
        Bytes record;
        if (apart) {
            Bytes block = test_support::WriteCollisionMesh(desc, &layout);
            test_support::DamageMesh(&block, layout, random);
            const test_support::SectionPlacement placed = writer.AddSection(block, trial % 8 == 7);
            uint32_t dataSize = uint32_t(block.size());
            if (random() % 4 == 0)
                dataSize = uint32_t(random() % (2 * dataSize + 1));
            record = test_support::CollisionMeshResourceApart(5000 + uint32_t(trial), placed.position,
                                                              placed.storedSize, dataSize,
                                                              random() % 6 == 0 ? uint32_t(random() % 5) : 3u);
        } else {
            record = test_support::CollisionMeshResourceInside(desc, &layout);
            test_support::DamageMesh(&record, layout, random);
            if (random() % 6 == 0)
                record[kCollMeshResourceFlags] ^= uint8_t(random());  // the wrapper's flag byte
        }
        writer.Add("damaged", "CMES", record);
        test_support::MessageCapture messages;
        uint32_t code = kLoadDone;
        Package* package = Load("damaged" + std::to_string(trial), writer.Build(), &code);
        if (!package)
            continue;
        bkResource* resource = Find("damaged");
        const CollMesh* mesh = resource ? collMeshHeader(resource) : nullptr;
        int ours = 0;
        for (const std::string& message : messages.Messages())
            ours += message.rfind("collMesh", 0) == 0 ? 1 : 0;
        if (mesh) {
            ++fixedUp;
            EXPECT_EQ(ours, 0);
            QueryWithGuards(mesh, random);
        } else if (code != kLoadDone) {
            ++refused;  // the block's read failed: the loader said so, and the mesh stays unfixed
            EXPECT_LE(ours, 1);
        } else {
            ++refused;
            EXPECT_EQ(ours, 1) << "refused with one message";
        }
        Release(package);
        EXPECT_EQ(bkAcquireSharedCopy(5000 + uint32_t(trial), kCollMeshSharedKind, 0), nullptr)
            << "no shared block outlives its package";
    }
    EXPECT_GT(fixedUp, 10);
    EXPECT_GT(refused, 10);
}

} // namespace
