#include "engine/collision/mesh.h"

#include "support/case_names.h"
#include "support/collision_mesh_writer.h"
#include "support/collision_shapes.h"
#include "support/maths_compare.h"
#include "support/mesh_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <string>

namespace {

using test_support::Box;
using test_support::CaseNameFrom;
using test_support::CollisionMeshDesc;
using test_support::LoadedMesh;
using test_support::MakeArena;
using test_support::MakeQuery;
using test_support::MakeTriangleMesh;
using test_support::MeshTriangleDesc;
using test_support::Near3;
using test_support::TriangleLog;
using test_support::TrianglesOverlapping;
using test_support::TriangleVisit;

// A flat triangle in the plane y = h over [x0, x1] x [z0, z1], facing up.
void AddFlat(CollisionMeshDesc* d, float x0, float x1, float z0, float z1, float h)
{
    const uint16_t b = uint16_t(d->vertices.size());
    d->vertices.push_back({x0, h, z0, 1});
    d->vertices.push_back({x0, h, z1, 1});
    d->vertices.push_back({x1, h, z1, 1});
    MeshTriangleDesc t;
    t.corner[0] = b;
    t.corner[1] = uint16_t(b + 1);
    t.corner[2] = uint16_t(b + 2);
    t.normal = uint16_t(d->triangles.size());
    d->triangles.push_back(t);
}

// Eight triangles in a row along x: triangle i over x in [2i, 2i + 1].
CollisionMeshDesc Row(uint16_t form)
{
    CollisionMeshDesc d;
    for (int i = 0; i < 8; ++i)
        AddFlat(&d, float(2 * i), float(2 * i + 1), 0.0f, 1.0f, 0.0f);
    d.form = form;
    d.cellCount[0] = 8;
    d.cellSize[0] = 15.0f / 8.0f;
    return d;
}

std::vector<int> Sorted(std::vector<int> v)
{
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

void Walk(const CollMesh* mesh, CollMeshQuery* q, CollMeshBoxFilter filter = nullptr)
{
    if (mesh->form == kCollMeshGrid)
        collMeshWalkGrid(mesh, &TriangleLog::Test, q);
    else
        collMeshWalkTree(mesh, filter, &TriangleLog::Test, q);
}

// One contact of the visited triangle, with the fields the walks read.
CollContact Contact(float fraction, float depth, uint16_t feature = kCollFeatureNone)
{
    CollContact c{};
    c.fraction = fraction;
    c.depth = depth;
    c.featureB = feature;
    c.normal = {0, 1, 0, 0};
    return c;
}

// --- Grid walk ---

TEST(CollMeshGridWalk, AQueryTouchingTheMeshBoxEntersAndStartsTheCountAgain)
{
    const CollisionMeshDesc d = Row(kCollMeshGrid);
    const LoadedMesh mesh(d);
    ASSERT_NE(mesh.get(), nullptr);
    struct {
        float maxX;
        bool enters;
    } cases[] = {{0.0f, true}, {-0.01f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxX);
        TriangleLog log(d);
        std::vector<CollContact> contacts;
        CollMeshQuery q = MakeQuery(Box(-1, -1, 0, c.maxX, 1, 1), kCollPairFraction, &contacts, 4);
        q.count = 2;  // left by an earlier walk
        collMeshWalkGrid(mesh.get(), &TriangleLog::Test, &q);
        EXPECT_EQ(q.count, c.enters ? 0 : 2);
        EXPECT_EQ(log.Triangles(), c.enters ? std::vector<int>{0} : std::vector<int>{});
    }
}

TEST(CollMeshGridWalk, ATriangleInSeveralCellsIsTestedAgainOnlyUntilItGivesAContact)
{
    CollisionMeshDesc d;
    AddFlat(&d, 0.0f, 2.0f, 0.0f, 2.0f, 0.0f);
    d.boxFromVertices = false;
    d.boxMin[1] = -1.0f;
    d.boxMax[0] = d.boxMax[2] = 2.0f;
    d.boxMax[1] = 1.0f;
    d.cellCount[0] = d.cellCount[2] = 2;
    d.cellSize[0] = d.cellSize[2] = 1.0f;
    const LoadedMesh mesh(d);
    ASSERT_NE(mesh.get(), nullptr);
    for (bool answers : {false, true}) {
        SCOPED_TRACE(answers);
        TriangleLog log(d);
        if (answers)
            log.answer = [](const TriangleVisit&, CollContact* out, int32_t) {
                out[0] = Contact(0.5f, 0.0f);
                return 1;
            };
        std::vector<CollContact> contacts;
        CollMeshQuery q = MakeQuery(Box(0.5f, -0.5f, 0.5f, 1.5f, 0.5f, 1.5f), kCollPairFraction, &contacts, 4);
        collMeshWalkGrid(mesh.get(), &TriangleLog::Test, &q);
        EXPECT_EQ(log.visits.size(), answers ? 1u : 4u);
        EXPECT_EQ(q.count, answers ? 1 : 0);
    }
}

TEST(CollMeshGridWalk, CellsAreStoredXMajor)
{
    // Cell (ix, iy, iz) of a 2 x 2 x 2 grid lists only the triangle lying inside it.
    CollisionMeshDesc d;
    d.boxFromVertices = false;
    d.boxMax[0] = d.boxMax[1] = d.boxMax[2] = 2.0f;
    for (int i = 0; i < 3; ++i) {
        d.cellCount[i] = 2;
        d.cellSize[i] = 1.0f;
    }
    d.cells.resize(8);
    for (int ix = 0; ix < 2; ++ix)
        for (int iy = 0; iy < 2; ++iy)
            for (int iz = 0; iz < 2; ++iz) {
                const int cell = ix * 4 + iy * 2 + iz;
                d.cells[size_t(cell)].offsets.push_back(uint16_t(d.triangles.size()));
                AddFlat(&d, float(ix) + 0.1f, float(ix) + 0.9f, float(iz) + 0.1f, float(iz) + 0.9f, float(iy) + 0.5f);
            }
    const LoadedMesh mesh(d);
    ASSERT_NE(mesh.get(), nullptr);
    for (int ix = 0; ix < 2; ++ix)
        for (int iy = 0; iy < 2; ++iy)
            for (int iz = 0; iz < 2; ++iz) {
                SCOPED_TRACE(::testing::Message() << ix << iy << iz);
                TriangleLog log(d);
                std::vector<CollContact> contacts;
                const float x = float(ix) + 0.5f, y = float(iy) + 0.5f, z = float(iz) + 0.5f;
                CollMeshQuery q =
                    MakeQuery(Box(x - 0.3f, y - 0.3f, z - 0.3f, x + 0.3f, y + 0.3f, z + 0.3f), 0, &contacts, 4);
                collMeshWalkGrid(mesh.get(), &TriangleLog::Test, &q);
                EXPECT_EQ(log.Triangles(), (std::vector<int>{ix * 4 + iy * 2 + iz}));
            }
}

TEST(CollMeshGridWalk, TheLastCellReachesTheBoxMaximum)
{
    // Two cells of 1 along x in a box 2.5 wide: the second spans [1, 2.5].
    CollisionMeshDesc d;
    AddFlat(&d, 0.1f, 0.9f, 0.0f, 1.0f, 0.0f);
    AddFlat(&d, 2.1f, 2.4f, 0.0f, 1.0f, 0.0f);
    d.boxFromVertices = false;
    d.boxMin[1] = -1.0f;
    d.boxMax[0] = 2.5f;
    d.boxMax[1] = d.boxMax[2] = 1.0f;
    d.cellCount[0] = 2;
    d.cellSize[0] = 1.0f;
    d.cells.resize(2);
    d.cells[0].offsets = {0};
    d.cells[1].offsets = {1};
    const LoadedMesh mesh(d);
    ASSERT_NE(mesh.get(), nullptr);
    TriangleLog log(d);
    std::vector<CollContact> contacts;
    CollMeshQuery q = MakeQuery(Box(2.2f, -0.5f, 0.2f, 2.3f, 0.5f, 0.8f), 0, &contacts, 4);
    collMeshWalkGrid(mesh.get(), &TriangleLog::Test, &q);
    EXPECT_EQ(log.Triangles(), (std::vector<int>{1}));
}

TEST(CollMeshGridWalk, EntriesNameTheirTrianglesFromTheCellBaseModulo65536)
{
    CollisionMeshDesc d;
    AddFlat(&d, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f);
    AddFlat(&d, 0.1f, 0.9f, 0.0f, 1.0f, 0.0f);
    d.boxFromVertices = false;
    d.boxMin[1] = -1.0f;
    d.boxMax[0] = d.boxMax[1] = d.boxMax[2] = 1.0f;
    d.cells.resize(1);
    d.cells[0].base = 0x1FFFF;  // + 1 and + 2 wrap to triangles 0 and 1
    d.cells[0].offsets = {2, 1};
    const LoadedMesh mesh(d);
    ASSERT_NE(mesh.get(), nullptr);
    TriangleLog log(d);
    std::vector<CollContact> contacts;
    CollMeshQuery q = MakeQuery(Box(0.2f, -0.5f, 0.2f, 0.8f, 0.5f, 0.8f), 0, &contacts, 4);
    collMeshWalkGrid(mesh.get(), &TriangleLog::Test, &q);
    EXPECT_EQ(log.Triangles(), (std::vector<int>{1, 0}));
}

// --- Both walks over a generated arena ---

struct WalkArenaCase {
    const char* name;
    uint16_t form;
};

void PrintTo(const WalkArenaCase& c, std::ostream* os)
{
    *os << c.name;
}

class CollMeshArenaWalk : public ::testing::TestWithParam<WalkArenaCase> {};

TEST_P(CollMeshArenaWalk, HandsEveryTriangleThatCanTouchTheBoxToTheTestAndFewOthers)
{
    CollisionMeshDesc d = MakeArena(24, 960.0f, 3);
    d.form = GetParam().form;
    d.cellCount[0] = d.cellCount[2] = 8;
    d.cellSize[0] = d.cellSize[2] = 120.0f;
    const LoadedMesh mesh(d);
    ASSERT_NE(mesh.get(), nullptr);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> along(-20.0f, 980.0f);
    std::uniform_real_distribution<float> size(5.0f, 90.0f);
    for (int trial = 0; trial < 40; ++trial) {
        const float x = along(random), z = along(random), h = size(random);
        const AABox box = Box(x, -15.0f, z, x + h, 15.0f, z + h);
        SCOPED_TRACE(::testing::Message() << "box at " << x << ", " << z << " size " << h);
        TriangleLog log(d);
        std::vector<CollContact> contacts;
        CollMeshQuery q = MakeQuery(box, kCollPairFraction, &contacts, 4);
        Walk(mesh.get(), &q);
        const std::vector<int> visited = Sorted(log.Triangles());
        for (int must : TrianglesOverlapping(d, box))
            EXPECT_TRUE(std::binary_search(visited.begin(), visited.end(), must)) << "missed triangle " << must;
        // Nothing far away: every triangle handed over lies within a cell or two of the box.
        const AABox near = Box(x - 130.0f, -100.0f, z - 130.0f, x + h + 130.0f, 100.0f, z + h + 130.0f);
        const std::vector<int> nearby = Sorted(TrianglesOverlapping(d, near));
        for (int t : visited)
            EXPECT_TRUE(std::binary_search(nearby.begin(), nearby.end(), t)) << "far triangle " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, CollMeshArenaWalk,
                         ::testing::Values(WalkArenaCase{"grid", kCollMeshGrid}, WalkArenaCase{"tree", kCollMeshTree}),
                         CaseNameFrom(&WalkArenaCase::name));

// --- Tree walk ---

thread_local std::vector<AABox>* t_filterBoxes = nullptr;
thread_local float t_filterFromX = 1e30f;

int RecordingFilter(const AABox& box, const CollMeshQuery*)
{
    if (t_filterBoxes)
        t_filterBoxes->push_back(box);
    return box.min.x >= t_filterFromX ? 1 : 0;
}

TEST(CollMeshTreeWalk, TouchingEntersTheMeshBoxButNotAChildBox)
{
    // The box x in [15, 16] touches the mesh box (which ends at 15) and triangle 7's box.
    for (uint16_t form : {kCollMeshGrid, kCollMeshTree}) {
        SCOPED_TRACE(form);
        const CollisionMeshDesc d = Row(form);
        const LoadedMesh mesh(d);
        ASSERT_NE(mesh.get(), nullptr);
        TriangleLog log(d);
        std::vector<AABox> filtered;
        t_filterBoxes = &filtered;
        std::vector<CollContact> contacts;
        CollMeshQuery q = MakeQuery(Box(15, -1, 0.2f, 16, 1, 0.8f), kCollPairFraction, &contacts, 4);
        Walk(mesh.get(), &q, &RecordingFilter);
        t_filterBoxes = nullptr;
        if (form == kCollMeshGrid) {
            EXPECT_EQ(log.Triangles(), std::vector<int>{7});  // a touched cell is visited
        } else {
            EXPECT_TRUE(log.visits.empty());
            ASSERT_FALSE(filtered.empty());  // the walk began: the mesh box was offered to the filter
            EXPECT_TRUE(Near3(filtered[0].max, {15, 0, 1, 0}, 0.0f));
        }
    }
}

TEST(CollMeshTreeWalk, TheFilterPassesOverBoxesItAnswers)
{
    const CollisionMeshDesc d = Row(kCollMeshTree);
    const LoadedMesh mesh(d);
    ASSERT_NE(mesh.get(), nullptr);
    struct {
        float fromX;
        std::vector<int> expected;
    } cases[] = {{1e30f, {0, 1, 2, 3, 4, 5, 6, 7}}, {7.5f, {0, 1, 2, 3}}, {-1.0f, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fromX);
        TriangleLog log(d);
        t_filterFromX = c.fromX;
        std::vector<CollContact> contacts;
        CollMeshQuery q = MakeQuery(Box(-1, -1, -1, 16, 1, 2), 0, &contacts, 4);
        collMeshWalkTree(mesh.get(), &RecordingFilter, &TriangleLog::Test, &q);
        t_filterFromX = 1e30f;
        EXPECT_EQ(log.Triangles(), c.expected);
    }
}

TEST(CollMeshTreeWalk, AMissingFirstChildEndsItsNode)
{
    CollisionMeshDesc d;
    for (int i = 0; i < 3; ++i)
        AddFlat(&d, float(i), float(i) + 0.5f, 0.0f, 1.0f, 0.0f);
    d.form = kCollMeshTree;
    d.nodes.resize(3);
    struct {
        const char* name;
        uint8_t flags;
        uint16_t first, second;
        std::vector<int> expected;
    } cases[] = {
        {"two leaves", kCollTreeFirstLeaf | kCollTreeSecondLeaf, 0, 2, {0, 2}},
        {"no first child", kCollTreeSecondLeaf, 0, 2, {}},
        {"no second child", kCollTreeFirstLeaf, 1, 0, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        d.nodes[1].flags = c.flags;
        d.nodes[1].child[0] = c.first;
        d.nodes[1].child[1] = c.second;
        const LoadedMesh mesh(d);
        ASSERT_NE(mesh.get(), nullptr);
        TriangleLog log(d);
        std::vector<CollContact> contacts;
        CollMeshQuery q = MakeQuery(Box(-1, -1, -1, 4, 1, 2), 0, &contacts, 4);
        collMeshWalkTree(mesh.get(), nullptr, &TriangleLog::Test, &q);
        EXPECT_EQ(log.Triangles(), c.expected);
    }
}

TEST(CollMeshTreeWalk, ChildBoxesComeFromTheQuantisedDistances)
{
    CollMeshTreeNode node{};
    // Bit 0: the first child takes the x minimum; bit 3 clear: the second takes the y maximum.
    node.flags = 0x1;
    node.q[0] = 51;   // 0.2 of the extent
    node.q[4] = 255;  // the whole extent
    const AABox parent = Box(0, 0, 0, 10, 20, 30);
    AABox first, second;
    collMeshTreeChildBoxes(node, parent, &first, &second);
    EXPECT_NEAR(first.min.x, 51 * 0.003921569f * 10.0f, 1e-6f);
    EXPECT_EQ(second.min.x, 0.0f);
    EXPECT_EQ(first.max.y, 20.0f);
    EXPECT_NEAR(second.max.y, 20.0f - 255 * 0.003921569f * 20.0f, 1e-5f);
    EXPECT_EQ(first.max.z, 30.0f);
    EXPECT_EQ(second.max.z, 30.0f);
}

// --- The per-triangle step ---

// One triangle in the plane y = 0 facing up, material 42, attribute entry 1.
CollisionMeshDesc Single(uint8_t flagByte = 0, bool attributes = true)
{
    CollisionMeshDesc d;
    AddFlat(&d, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f);
    d.triangles[0].material = 42;
    d.triangles[0].attribute = 1;
    d.triangles[0].flagByte = flagByte;
    if (attributes)
        d.attributes.assign(24, 0);
    return d;
}

struct CullCase {
    const char* name;
    float y0, y1;
    bool tested;
};

void PrintTo(const CullCase& c, std::ostream* os)
{
    *os << c.name;
}

class CollMeshPlaneCull : public ::testing::TestWithParam<CullCase> {};

TEST_P(CollMeshPlaneCull, ABoxWhollyOnOneSideOfThePlaneIsNotTested)
{
    const CullCase& c = GetParam();
    const CollisionMeshDesc d = Single();
    const LoadedMesh mesh(d);
    ASSERT_NE(mesh.get(), nullptr);
    TriangleLog log(d);
    std::vector<CollContact> contacts;
    CollMeshQuery q = MakeQuery(Box(0.2f, c.y0, 0.2f, 0.4f, c.y1, 0.4f), 0, &contacts, 4);
    collMeshTestTriangle(mesh.get(), 0, &TriangleLog::Test, &q);
    EXPECT_EQ(log.visits.size(), c.tested ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Boxes, CollMeshPlaneCull,
                         ::testing::Values(CullCase{"above", 0.5f, 1.0f, false}, CullCase{"below", -1.0f, -0.5f, false},
                                           CullCase{"across", -0.5f, 0.5f, true},
                                           CullCase{"resting on it", 0.0f, 1.0f, true},
                                           CullCase{"hanging under it", -1.0f, 0.0f, true}),
                         CaseNameFrom(&CullCase::name));

TEST(CollMeshStep, TrianglesOutsideTheCountAreNotTested)
{
    const CollisionMeshDesc d = Single();
    const LoadedMesh mesh(d);
    ASSERT_NE(mesh.get(), nullptr);
    TriangleLog log(d);
    std::vector<CollContact> contacts;
    CollMeshQuery q = MakeQuery(Box(0, -1, 0, 1, 1, 1), 0, &contacts, 4);
    for (uint32_t t : {1u, 2u, 65535u})
        collMeshTestTriangle(mesh.get(), t, &TriangleLog::Test, &q);
    EXPECT_TRUE(log.visits.empty());
}

TEST(CollMeshStep, TheTriangleFlagByteReplacesTheTopByteOfThePairFlags)
{
    struct {
        uint32_t query;
        uint8_t flagByte;
        uint32_t given;
    } cases[] = {
        {0x00000013u, 0x00, 0x00000013u}, {0xFF000013u, 0x00, 0x00000013u}, {0x00000013u, 0x90, 0x90000013u},
        {0x00020013u, 0x90, 0x10020013u}, {0x00800017u, 0xF0, 0xF0800017u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.query << " " << int(c.flagByte));
        const CollisionMeshDesc d = Single(c.flagByte);
        const LoadedMesh mesh(d);
        ASSERT_NE(mesh.get(), nullptr);
        TriangleLog log(d);
        std::vector<CollContact> contacts;
        CollMeshQuery q = MakeQuery(Box(0, -1, 0, 1, 1, 1), c.query, &contacts, 4);
        collMeshTestTriangle(mesh.get(), 0, &TriangleLog::Test, &q);
        ASSERT_EQ(log.visits.size(), 1u);
        EXPECT_EQ(log.visits[0].flags, c.given);
    }
}

TEST(CollMeshStep, ContactsNameTheMeshTriangleMaterialAndAttributes)
{
    for (bool table : {true, false}) {
        SCOPED_TRACE(table);
        const CollisionMeshDesc d = Single(0, table);
        const LoadedMesh mesh(d);
        ASSERT_NE(mesh.get(), nullptr);
        TriangleLog log(d);
        log.answer = [](const TriangleVisit&, CollContact* out, int32_t) {
            out[0] = Contact(0.0f, 1.0f);
            out[1] = Contact(0.0f, 0.5f);
            return 2;
        };
        std::vector<CollContact> contacts;
        CollMeshQuery q = MakeQuery(Box(0, -1, 0, 1, 1, 1), kCollPairDepth, &contacts, 4);
        collMeshTestTriangle(mesh.get(), 0, &TriangleLog::Test, &q);
        ASSERT_EQ(q.count, 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(contacts[size_t(i)].meshB, mesh.get());
            EXPECT_EQ(contacts[size_t(i)].triangleB, 0);
            EXPECT_EQ(contacts[size_t(i)].materialB, 42);
            EXPECT_EQ(contacts[size_t(i)].attributesB,
                      table ? static_cast<const void*>(mesh->attributes + 12) : nullptr);
        }
    }
}

struct SidedCase {
    const char* name;
    uint8_t flagByte;
    uint32_t queryFlags;
    bool swept;
    float fraction;
    Vector3 normal, expected;
};

void PrintTo(const SidedCase& c, std::ostream* os)
{
    *os << c.name;
}

class CollMeshOneSided : public ::testing::TestWithParam<SidedCase> {};

TEST_P(CollMeshOneSided, ABackContactOfAOneSidedTriangleFacesTheFrontUnlessFoundBySweeping)
{
    const SidedCase& c = GetParam();
    const CollisionMeshDesc d = Single(c.flagByte);
    const LoadedMesh mesh(d);
    ASSERT_NE(mesh.get(), nullptr);
    TriangleLog log(d);
    log.answer = [&c](const TriangleVisit&, CollContact* out, int32_t) {
        out[0] = Contact(c.fraction, 0.0f);
        out[0].normal = c.normal;
        return 1;
    };
    const Vector3 move = {0, -1, 0, 0};
    std::vector<CollContact> contacts;
    CollMeshQuery q = MakeQuery(Box(0, -1, 0, 1, 1, 1), c.queryFlags, &contacts, 4, c.swept ? &move : nullptr);
    collMeshTestTriangle(mesh.get(), 0, &TriangleLog::Test, &q);
    ASSERT_EQ(q.count, 1);
    EXPECT_TRUE(Near3(contacts[0].normal, c.expected, 1e-6f));
}

INSTANTIATE_TEST_SUITE_P(
    Contacts, CollMeshOneSided,
    ::testing::Values(SidedCase{"static back contact", 0x80, kCollPairFraction, false, 0.0f, {0, -1, 0, 0}, {0, 1, 0, 0}},
                      SidedCase{"oblique back contact", 0x80, kCollPairFraction, false, 0.0f, {0.6f, -0.8f, 0, 0},
                                {0.6f, 0.8f, 0, 0}},
                      SidedCase{"swept at 0.3", 0x80, kCollPairFraction, true, 0.3f, {0, -1, 0, 0}, {0, -1, 0, 0}},
                      SidedCase{"swept at the start", 0x80, kCollPairFraction, true, 0.0f, {0, -1, 0, 0}, {0, 1, 0, 0}},
                      SidedCase{"both sides asked", 0x80, kCollPairFraction | kCollPairBothSides, false, 0.0f,
                                {0, -1, 0, 0}, {0, -1, 0, 0}},
                      SidedCase{"two-sided triangle", 0x00, kCollPairFraction, false, 0.0f, {0, -1, 0, 0},
                                {0, -1, 0, 0}},
                      SidedCase{"front contact", 0x80, kCollPairFraction, false, 0.0f, {0, 1, 0, 0}, {0, 1, 0, 0}}),
    CaseNameFrom(&SidedCase::name));

struct OrderCase {
    const char* name;
    uint32_t flags;
    int32_t room;
    std::vector<CollContact> found;     // in the order the test gives them
    std::vector<CollContact> expected;  // fraction and depth compared
};

void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << c.name;
}

class CollMeshInsertion : public ::testing::TestWithParam<OrderCase> {};

TEST_P(CollMeshInsertion, ContactsAreKeptInOrderAndTheLastDroppedWhenFull)
{
    const OrderCase& c = GetParam();
    const CollisionMeshDesc d = Single();
    const LoadedMesh mesh(d);
    ASSERT_NE(mesh.get(), nullptr);
    TriangleLog log(d);
    log.answer = [&c](const TriangleVisit&, CollContact* out, int32_t room) {
        int32_t n = 0;
        for (const CollContact& f : c.found)
            if (n < room)
                out[n++] = f;
        return n;
    };
    std::vector<CollContact> contacts;
    CollMeshQuery q = MakeQuery(Box(0, -1, 0, 1, 1, 1), c.flags, &contacts, c.room);
    collMeshTestTriangle(mesh.get(), 0, &TriangleLog::Test, &q);
    ASSERT_EQ(q.count, int32_t(c.expected.size()));
    for (size_t i = 0; i < c.expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(contacts[i].fraction, c.expected[i].fraction);
        EXPECT_EQ(contacts[i].depth, c.expected[i].depth);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, CollMeshInsertion,
    ::testing::Values(
        OrderCase{"by fraction, deeper first among equals",
                  kCollPairFraction | kCollPairDepth,
                  3,
                  {Contact(0.5f, 0), Contact(0.2f, 1), Contact(0.2f, 3), Contact(0.7f, 0)},
                  {Contact(0.2f, 3), Contact(0.2f, 1), Contact(0.5f, 0)}},
        OrderCase{"by depth", kCollPairDepth, 4, {Contact(0, 1), Contact(0, 3), Contact(0, 2)},
                  {Contact(0, 3), Contact(0, 2), Contact(0, 1)}},
        OrderCase{"by depth into a full array", kCollPairDepth, 2, {Contact(0, 1), Contact(0, 3), Contact(0, 2)},
                  {Contact(0, 3), Contact(0, 2)}},
        OrderCase{"as found", kCollPairPoint, 2, {Contact(0.9f, 1), Contact(0.1f, 3), Contact(0.5f, 2)},
                  {Contact(0.9f, 1), Contact(0.1f, 3)}}),
    CaseNameFrom(&OrderCase::name));

// --- Pruning ---

// Two triangles sharing the edge from vertex 1 to vertex 2: (0, 1, 2) and (1, 3, 2).
CollisionMeshDesc Pair()
{
    return MakeTriangleMesh({{0, 0, 0, 1}, {0, 0, 1, 1}, {1, 0, 0, 1}, {1, 0, 1, 1}}, {{0, 1, 2}, {1, 3, 2}});
}

CollContact On(uint16_t triangle, uint16_t feature, float depth)
{
    CollContact c = Contact(0.0f, depth, feature);
    c.triangleB = triangle;
    return c;
}

TEST(CollMeshPrune, ACornerOrEdgeLyingInAnotherContactsTriangleIsRemoved)
{
    const LoadedMesh mesh(Pair());
    ASSERT_NE(mesh.get(), nullptr);
    struct {
        const char* name;
        std::vector<CollContact> contacts;
        int32_t most;
        std::vector<float> kept;  // depths of the contacts left
    } cases[] = {
        {"shared edge and a face", {On(0, kCollFeatureEdge12, 1), On(1, kCollFeatureFace, 2)}, 4, {2}},
        {"face and the shared edge", {On(0, kCollFeatureFace, 1), On(1, kCollFeatureEdge20, 2)}, 4, {1}},
        {"edge not shared", {On(0, kCollFeatureEdge01, 1), On(1, kCollFeatureFace, 2)}, 4, {1, 2}},
        {"shared corner", {On(1, kCollFeatureCorner0, 1), On(0, kCollFeatureFace, 2)}, 4, {2}},
        {"corner of its own", {On(0, kCollFeatureCorner0, 1), On(1, kCollFeatureFace, 2)}, 4, {1, 2}},
        {"no features", {On(0, kCollFeatureNone, 1), On(1, kCollFeatureNone, 2)}, 4, {1, 2}},
        {"nothing asked", {On(0, kCollFeatureEdge12, 1), On(1, kCollFeatureFace, 2)}, 0, {1, 2}},
        {"one at most",
         {On(0, kCollFeatureEdge12, 1), On(1, kCollFeatureFace, 2), On(1, kCollFeatureCorner0, 3)},
         1,
         {2, 3}},
        {"both at most",
         {On(0, kCollFeatureEdge12, 1), On(1, kCollFeatureFace, 2), On(1, kCollFeatureCorner0, 3)},
         4,
         {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CollContact> contacts = c.contacts;
        int32_t count = int32_t(contacts.size());
        const int32_t removed = collMeshPruneContacts(mesh.get(), contacts.data(), &count, c.most);
        EXPECT_EQ(removed, int32_t(c.contacts.size() - c.kept.size()));
        ASSERT_EQ(count, int32_t(c.kept.size()));
        for (size_t i = 0; i < c.kept.size(); ++i) {
            EXPECT_EQ(contacts[i].depth, c.kept[i]);
            EXPECT_EQ(contacts[i].contactFlags & kCollContactRedundant, 0u);
        }
    }
}

TEST(CollMeshPrune, AFullArrayDropsARedundantContactAfterEachInsertion)
{
    const CollisionMeshDesc d = Pair();
    const LoadedMesh mesh(d);
    ASSERT_NE(mesh.get(), nullptr);
    TriangleLog log(d);
    log.answer = [](const TriangleVisit& v, CollContact* out, int32_t) {
        // Triangle 0 is touched on the edge it shares; triangle 1 on its face.
        out[0] = Contact(0.0f, v.triangle == 0 ? 1.0f : 2.0f, v.triangle == 0 ? kCollFeatureEdge12 : kCollFeatureFace);
        return 1;
    };
    std::vector<CollContact> contacts;
    CollMeshQuery q = MakeQuery(Box(0, -1, 0, 1, 1, 1), kCollPairDepth, &contacts, 2);
    collMeshTestTriangle(mesh.get(), 0, &TriangleLog::Test, &q);
    collMeshTestTriangle(mesh.get(), 1, &TriangleLog::Test, &q);
    ASSERT_EQ(q.count, 1);
    EXPECT_EQ(contacts[0].triangleB, 1);
    EXPECT_EQ(contacts[0].featureB, kCollFeatureFace);
}

} // namespace
