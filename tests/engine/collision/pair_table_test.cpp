#include "engine/collision/box_capsule_tests.h"
#include "engine/collision/pair_table.h"

#include "engine/collision/cylinder_cells.h"
#include "engine/collision/mesh.h"
#include "engine/collision/mesh_row.h"
#include "engine/collision/point_segment_mesh.h"
#include "engine/collision/point_segment_tests.h"
#include "engine/collision/sphere_tests.h"
#include "engine/collision/triangle_tests.h"

#include "support/case_names.h"
#include "support/collision_pairs.h"
#include "support/maths_compare.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace {

using test_support::CellTag;
using test_support::Near4;
using test_support::PairCall;
using test_support::PairCallLog;
using test_support::ScopedPairTable;

// Names every entry a table may hold, so that a cell can be compared with what the layout
// says it holds.
class EntryNames {
public:
    EntryNames()
    {
        names_[nullptr] = "null";
        names_[&collPairTestNone] = "none";
        names_[&collPairTestDefault] = "default";
        AddThunks(std::make_index_sequence<kCollKindCount>());
        const CollKindTests recording = test_support::RecordingKindTests();
        for (int r = 0; r < kCollKindCount; ++r)
            for (int c = 0; c < kCollKindCount; ++c)
                names_[recording.pair[r][c]] = Cell(r, c);
    }

    std::string operator()(CollPairTest entry) const
    {
        const auto found = names_.find(entry);
        return found == names_.end() ? "unknown" : found->second;
    }

    static std::string Cell(int row, int column)
    {
        return "cell " + std::to_string(row) + " " + std::to_string(column);
    }

private:
    template <size_t... K>
    void AddThunks(std::index_sequence<K...>)
    {
        ((names_[&collPairTestThunk<int32_t(K), collDispatchTriangleListA>] = "listA " + std::to_string(K)), ...);
        ((names_[&collPairTestThunk<int32_t(K), collDispatchTriangleListB>] = "listB " + std::to_string(K)), ...);
        ((names_[&collPairTestThunk<int32_t(K), collDispatchSphereSetA>] = "setA " + std::to_string(K)), ...);
        ((names_[&collPairTestThunk<int32_t(K), collDispatchSphereSetB>] = "setB " + std::to_string(K)), ...);
    }

    std::map<CollPairTest, std::string> names_;
};

bool IsList(int kind)
{
    return kind == 4 || kind == 14;
}

// The cell whose test a forwarding cell holds (the cell itself when it does not forward).
// The main block as the layout gives it, cell by cell.
std::string ExpectedEntry(int row, int column)
{
    const int listPartner = IsList(column) ? 14 : column;
    if (row == 3 || row == 13 || row == 17)
        return "null";
    if (row == 18)
        return "none";
    if (row == 19)
        return column == 18 ? "none" : "default";
    if (column > 20 || column == 13 || column == 17)
        return "null";
    if (column == 18)
        return "none";
    if (column == 19)
        return "default";
    if (IsList(row))
        return column == 20 ? "setB 14" : "listA " + std::to_string(listPartner);
    if (row == 20)
        return "setA " + std::to_string(listPartner);
    if (IsList(column))
        return "listB " + std::to_string(row);
    if (column == 20)
        return "setB " + std::to_string(row);
    return EntryNames::Cell(row, column);
}

// The tests the program's kinds supply, by cell; null where a kind has none yet.
CollPairTest ProgramCell(int row, int column)
{
    static const std::map<std::pair<int, int>, CollPairTest> cells = {
        {{0, 0}, &collTestPointPoint},
        {{0, 1}, &collTestPointSegment},
        {{0, 2}, &collTestPointTriangle},
        {{0, 3}, &collTestPointPlane},
        {{0, 5}, &collTestPointMesh},
        {{0, 6}, &collTestPointCylinder},
        {{0, 7}, &collTestPointCylinderFrame},
        {{0, 8}, &collTestPointAABox},
        {{0, 9}, &collTestPointOrientedBox},
        {{0, 10}, &collTestPointSphere},
        {{0, 11}, &collTestPointCapsule},
        {{0, 12}, &collTestPointCapsuleFrame},
        {{0, 15}, &collTestPointCone},
        {{0, 16}, &collTestPointConeFrame},
        {{1, 0}, &collTestSegmentPoint},
        {{1, 1}, &collTestSegmentSegment},
        {{1, 2}, &collTestSegmentTriangle},
        {{1, 3}, &collTestSegmentPlane},
        {{1, 5}, &collTestSegmentMesh},
        {{1, 6}, &collTestSegmentCylinder},
        {{1, 7}, &collTestSegmentCylinderFrame},
        {{1, 8}, &collTestSegmentAABox},
        {{1, 9}, &collTestSegmentOrientedBox},
        {{1, 10}, &collTestSegmentSphere},
        {{1, 11}, &collTestSegmentCapsule},
        {{1, 12}, &collTestSegmentCapsuleFrame},
        {{1, 15}, &collTestSegmentCone},
        {{1, 16}, &collTestSegmentConeFrame},
        {{7, 0}, &collTestCylinderFramePoint},
        {{2, 0}, &collTestTrianglePoint},
        {{2, 1}, &collTestTriangleSegment},
        {{2, 2}, &collTestTriangleTriangle},
        {{2, 3}, &collTestTrianglePlane},
        {{2, 5}, &collTestTriangleMesh},
        {{2, 8}, &collTestTriangleAABox},
        {{2, 9}, &collTestTriangleOrientedBox},
        {{2, 10}, &collTestTriangleSphere},
        {{10, 0}, &collTestSpherePoint},
        {{10, 1}, &collTestSphereSegment},
        {{10, 2}, &collTestSphereTriangle},
        {{10, 3}, &collTestSpherePlane},
        {{10, 5}, &collTestSphereMesh},
        {{10, 6}, &collTestSphereCylinder},
        {{10, 7}, &collTestSphereCylinderFrame},
        {{10, 8}, &collTestSphereAABox},
        {{10, 9}, &collTestSphereOrientedBox},
        {{10, 10}, &collTestSphereSphere},
        {{10, 11}, &collTestSphereCapsule},
        {{10, 12}, &collTestSphereCapsuleFrame},
        {{10, 15}, &collTestSphereCone},
        {{10, 16}, &collTestSphereConeFrame},
        {{8, 3}, &collTestAABoxPlane},
        {{8, 8}, &collTestAABoxes},
        {{8, 9}, &collTestAABoxOrientedBox},
        {{9, 3}, &collTestOrientedBoxPlane},
        {{9, 8}, &collTestOrientedBoxAABox},
        {{9, 9}, &collTestOrientedBoxes},
        {{11, 2}, &collTestCapsuleTriangle},
        {{12, 2}, &collTestCapsuleFrameTriangle},
        {{11, 3}, &collTestCapsulePlane},
        {{11, 8}, &collTestCapsuleAABox},
        {{11, 9}, &collTestCapsuleOrientedBox},
        {{11, 11}, &collTestCapsules},
        {{11, 12}, &collTestCapsuleCapsuleFrame},
        {{12, 3}, &collTestCapsuleFramePlane},
        {{12, 8}, &collTestCapsuleFrameAABox},
        {{12, 9}, &collTestCapsuleFrameOrientedBox},
        {{12, 11}, &collTestCapsuleFrameCapsule},
        {{12, 12}, &collTestCapsuleFrames},
        // The box and capsule rows' meshes and role swaps.
        {{8, 0}, &collTestAABoxPoint},
        {{9, 0}, &collTestOrientedBoxPoint},
        {{11, 0}, &collTestCapsulePoint},
        {{12, 0}, &collTestCapsuleFramePoint},
        {{8, 1}, &collTestAABoxSegment},
        {{9, 1}, &collTestOrientedBoxSegment},
        {{11, 1}, &collTestCapsuleSegment},
        {{12, 1}, &collTestCapsuleFrameSegment},
        {{8, 2}, &collTestAABoxTriangle},
        {{9, 2}, &collTestOrientedBoxTriangle},
        {{8, 5}, &collTestAABoxMesh},
        {{9, 5}, &collTestOrientedBoxMesh},
        {{11, 5}, &collTestCapsuleMesh},
        {{12, 5}, &collTestCapsuleFrameMesh},
        {{8, 10}, &collTestAABoxSphere},
        {{9, 10}, &collTestOrientedBoxSphere},
        {{11, 10}, &collTestCapsuleSphere},
        {{12, 10}, &collTestCapsuleFrameSphere},
        {{8, 11}, &collTestAABoxCapsule},
        {{9, 11}, &collTestOrientedBoxCapsule},
        {{8, 12}, &collTestAABoxCapsuleFrame},
        {{9, 12}, &collTestOrientedBoxCapsuleFrame},
        {{8, 6}, &collTestAABoxCylinder},
        {{9, 6}, &collTestOrientedBoxCylinder},
        {{11, 6}, &collTestCapsuleCylinder},
        {{12, 6}, &collTestCapsuleFrameCylinder},
        {{8, 7}, &collTestAABoxCylinderFrame},
        {{9, 7}, &collTestOrientedBoxCylinderFrame},
        {{11, 7}, &collTestCapsuleCylinderFrame},
        {{12, 7}, &collTestCapsuleFrameCylinderFrame},
        {{8, 15}, &collTestAABoxCone},
        {{9, 15}, &collTestOrientedBoxCone},
        {{8, 16}, &collTestAABoxConeFrame},
        {{9, 16}, &collTestOrientedBoxConeFrame},
        // The mesh row.
        {{5, 0}, &collMeshVsShapeSwapped<0>},
        {{5, 1}, &collMeshVsShapeSwapped<1>},
        {{5, 2}, &collMeshVsShapeSwapped<2>},
        {{5, 3}, &collMeshVsPlane},
        {{5, 5}, &collMeshVsMesh},
        {{5, 6}, &collMeshVsShapeSwapped<6>},
        {{5, 7}, &collMeshVsShapeSwapped<7>},
        {{5, 8}, &collMeshVsShapeSwapped<8>},
        {{5, 9}, &collMeshVsShapeSwapped<9>},
        {{5, 10}, &collMeshVsShapeSwapped<10>},
        {{5, 11}, &collMeshVsShapeSwapped<11>},
        {{5, 12}, &collMeshVsShapeSwapped<12>},
        {{5, 15}, &collMeshVsShapeSwapped<15>},
        {{5, 16}, &collMeshVsShapeSwapped<16>},
        {{6, 2}, &collTestCylinderTriangle},
        {{7, 2}, &collTestCylinderFrameTriangle},
        {{15, 2}, &collTestConeTriangle},
        {{16, 2}, &collTestConeFrameTriangle},
        // The rest of the cylinder and cone rows.
        {{6, 0}, &collTestCylinderPoint},
        {{15, 0}, &collTestConePoint},
        {{16, 0}, &collTestConeFramePoint},
        {{6, 1}, &collTestCylinderSegment},
        {{15, 1}, &collTestConeSegment},
        {{7, 1}, &collTestCylinderFrameSegment},
        {{16, 1}, &collTestConeFrameSegment},
        {{6, 3}, &collTestCylinderPlane},
        {{15, 3}, &collTestConePlane},
        {{7, 3}, &collTestCylinderFramePlane},
        {{16, 3}, &collTestConeFramePlane},
        {{6, 5}, &collTestCylinderMesh},
        {{15, 5}, &collTestConeMesh},
        {{7, 5}, &collTestCylinderFrameMesh},
        {{16, 5}, &collTestConeFrameMesh},
        {{6, 6}, &collTestUprightCylinders},
        {{7, 6}, &collTestCylinderFrameCylinder},
        {{6, 7}, &collTestCylinderCylinderFrame},
        {{7, 7}, &collTestCylinderFrames},
        {{6, 8}, &collTestCylinderAABox},
        {{15, 8}, &collTestConeAABox},
        {{7, 8}, &collTestCylinderFrameAABox},
        {{16, 8}, &collTestConeFrameAABox},
        {{6, 9}, &collTestCylinderOrientedBox},
        {{15, 9}, &collTestConeOrientedBox},
        {{7, 9}, &collTestCylinderFrameOrientedBox},
        {{16, 9}, &collTestConeFrameOrientedBox},
        {{6, 10}, &collTestCylinderSphere},
        {{15, 10}, &collTestConeSphere},
        {{7, 10}, &collTestCylinderFrameSphere},
        {{16, 10}, &collTestConeFrameSphere},
        {{6, 11}, &collTestCylinderCapsule},
        {{7, 11}, &collTestCylinderFrameCapsule},
        {{6, 12}, &collTestCylinderCapsuleFrame},
        {{7, 12}, &collTestCylinderFrameCapsuleFrame},
        {{16, 15}, &collTestConeFrameCone},
        {{15, 16}, &collTestConeConeFrame},
        {{16, 16}, &collTestConeFrames},
        // A cone against a cylinder, a capsule or an upright cone, as a cone.
        {{15, 6}, &collTestConeSolids<15, 6>},
        {{15, 7}, &collTestConeSolids<15, 7>},
        {{15, 11}, &collTestConeSolids<15, 11>},
        {{15, 12}, &collTestConeSolids<15, 12>},
        {{15, 15}, &collTestConeSolids<15, 15>},
        {{16, 6}, &collTestConeSolids<16, 6>},
        {{16, 7}, &collTestConeSolids<16, 7>},
        {{16, 11}, &collTestConeSolids<16, 11>},
        {{16, 12}, &collTestConeSolids<16, 12>},
        {{6, 15}, &collTestConeSolids<6, 15>},
        {{6, 16}, &collTestConeSolids<6, 16>},
        {{7, 15}, &collTestConeSolids<7, 15>},
        {{7, 16}, &collTestConeSolids<7, 16>},
        {{11, 15}, &collTestConeSolids<11, 15>},
        {{11, 16}, &collTestConeSolids<11, 16>},
        {{12, 15}, &collTestConeSolids<12, 15>},
        {{12, 16}, &collTestConeSolids<12, 16>},
    };
    const auto found = cells.find({row, column});
    return found == cells.end() ? nullptr : found->second;
}

TEST(CollisionPairTableLayout, MainBlockHoldsTheSpecialAndDispatchEntries)
{
    const EntryNames names;
    const CollisionPairTable recording = collBuildPairTable(test_support::RecordingKindTests());
    const CollisionPairTable& program = collBuiltPairTable();
    for (int row = 0; row < kCollKindCount; ++row)
        for (int column = 0; column < kCollTableColumns; ++column) {
            const std::string expected = ExpectedEntry(row, column);
            EXPECT_EQ(names(recording.pair[row][column]), expected) << row << ", " << column;
            // The program's kinds fill the point and segment rows; cells of kinds without tests
            // of their own yet are empty.
            if (expected.rfind("cell", 0) == 0) {
                EXPECT_EQ(program.pair[row][column], ProgramCell(row, column)) << row << ", " << column;
            } else {
                EXPECT_EQ(names(program.pair[row][column]), expected) << row << ", " << column;
            }
        }
}

TEST(CollisionPairTableLayout, PerKindRowsAreTheTriangleAndSphereRowsAndColumns)
{
    const EntryNames names;
    const CollisionPairTable table = collBuildPairTable(test_support::RecordingKindTests());
    for (int k = 0; k < kCollTableColumns; ++k) {
        const bool kind = k < kCollKindCount;
        if (k == 3)
            continue;  // the plane's own test, below
        EXPECT_EQ(table.triangleColumn[k], kind ? table.pair[k][2] : nullptr) << k;
        EXPECT_EQ(table.triangleRow[k], table.pair[2][k]) << k;
        EXPECT_EQ(table.sphereColumn[k], kind ? table.pair[k][10] : nullptr) << k;
        EXPECT_EQ(table.sphereRow[k], table.pair[10][k]) << k;
    }
    // A triangle-list partner is looked up at 14, and a plane is never shape A.
    EXPECT_EQ(names(table.triangleColumn[14]), "listA 2");
    EXPECT_EQ(names(table.sphereRow[14]), "listB 10");
    EXPECT_EQ(names(table.sphereColumn[3]), "null");
    // ... except against a triangle: the triangle column takes the plane's test while the main
    // block's plane row stays empty.
    EXPECT_EQ(names(table.triangleColumn[3]), "cell 3 2");
    EXPECT_EQ(names(table.pair[3][2]), "null");
    EXPECT_EQ(names(table.triangleColumn[10]), "cell 10 2");
}

TEST(CollisionPairTableLayout, BoundsRowsOfTheKindsKeptWithTheTable)
{
    const CollisionPairTable& table = collBuiltPairTable();
    for (int k = 0; k < kCollTableColumns; ++k) {
        const bool boxes = k == 6 || k == 7 || k == 8 || k == 9 || k == 11 || k == 12 || k == 15 || k == 16;
        const bool swept =
            k == 0 || k == 1 || k == 2 || k == 3 || k == 4 || k == 5 || k == 10 || k == 14 || k == 20 || boxes;
        EXPECT_EQ(table.sweptBounds[k] != nullptr, swept) << k;
        EXPECT_EQ(table.bounds[k] != nullptr, k == 0 || k == 1 || k == 2 || k == 5 || k == 10 || k == 20 || boxes)
            << k;
    }
    EXPECT_EQ(table.sweptBounds[8], &collAABoxSweptBounds);
    EXPECT_EQ(table.bounds[8], &collAABoxBounds);
    EXPECT_EQ(table.sweptBounds[9], &collOrientedBoxSweptBounds);
    EXPECT_EQ(table.bounds[9], &collOrientedBoxBounds);
    EXPECT_EQ(table.sweptBounds[11], &collCapsuleSweptBounds);
    EXPECT_EQ(table.bounds[11], &collCapsuleBounds);
    EXPECT_EQ(table.sweptBounds[12], &collCapsuleFrameSweptBounds);
    EXPECT_EQ(table.bounds[12], &collCapsuleFrameBounds);
    // The upright cone's boxes are its cylinder's.
    EXPECT_EQ(table.sweptBounds[6], &collCylinderSweptBounds);
    EXPECT_EQ(table.bounds[6], &collCylinderBounds);
    EXPECT_EQ(table.sweptBounds[15], &collCylinderSweptBounds);
    EXPECT_EQ(table.bounds[15], &collCylinderBounds);
    EXPECT_EQ(table.sweptBounds[7], &collCylinderFrameSweptBounds);
    EXPECT_EQ(table.bounds[7], &collCylinderFrameBounds);
    EXPECT_EQ(table.sweptBounds[16], &collConeFrameSweptBounds);
    EXPECT_EQ(table.bounds[16], &collConeFrameBounds);
    EXPECT_EQ(table.sweptBounds[0], &collPointSweptBounds);
    EXPECT_EQ(table.bounds[0], &collPointBounds);
    EXPECT_EQ(table.sweptBounds[1], &collSegmentSweptBounds);
    EXPECT_EQ(table.bounds[1], &collSegmentBounds);
    // The per-kind rows the composites read take the probes' triangle and sphere tests.
    EXPECT_EQ(table.triangleColumn[0], &collTestPointTriangle);
    EXPECT_EQ(table.triangleColumn[1], &collTestSegmentTriangle);
    EXPECT_EQ(table.sphereColumn[0], &collTestPointSphere);
    EXPECT_EQ(table.sphereColumn[1], &collTestSegmentSphere);
    EXPECT_EQ(table.sweptBounds[5], &collMeshSweptBounds);
    EXPECT_EQ(table.bounds[5], &collMeshBounds);
    EXPECT_EQ(table.sweptBounds[2], &collTriangleSweptBounds);
    EXPECT_EQ(table.bounds[2], &collTriangleBounds);
    EXPECT_EQ(table.triangleColumn[10], &collTestSphereTriangle);
    EXPECT_EQ(table.triangleColumn[11], &collTestCapsuleTriangle);
    EXPECT_EQ(table.triangleColumn[12], &collTestCapsuleFrameTriangle);
    EXPECT_EQ(table.triangleColumn[8], &collTestAABoxTriangle);
    EXPECT_EQ(table.triangleColumn[9], &collTestOrientedBoxTriangle);
    EXPECT_EQ(table.sphereColumn[8], &collTestAABoxSphere);
    EXPECT_EQ(table.sphereColumn[11], &collTestCapsuleSphere);
    EXPECT_EQ(table.sphereColumn[2], &collTestTriangleSphere);
    EXPECT_EQ(table.triangleColumn[3], &collTestPlaneTriangle);
    EXPECT_EQ(table.triangleColumn[2], &collTestTriangleTriangle);
    EXPECT_EQ(table.sweptBounds[10], &collSphereSweptBounds);
    EXPECT_EQ(table.bounds[10], &collSphereBounds);
    EXPECT_EQ(table.sweptBounds[4], &collTriListSweptBounds);
    EXPECT_EQ(table.sweptBounds[14], &collTriListSweptBounds);
    EXPECT_EQ(&collPairTable(), &collBuiltPairTable());
}

// A contact array between guard records, filled with a byte pattern.
struct GuardedContacts {
    static constexpr int kRoom = 6;
    static constexpr unsigned char kPattern = 0xCD;
    CollContact records[kRoom + 2];

    GuardedContacts() { std::memset(records, kPattern, sizeof records); }
    CollContact* array() { return &records[1]; }
    // Record i of the array (or a guard, for -1 and kRoom) still holds the pattern.
    bool Untouched(int i) const
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&records[i + 1]);
        for (size_t b = 0; b < sizeof(CollContact); ++b)
            if (bytes[b] != kPattern)
                return false;
        return true;
    }
    bool AllUntouched() const
    {
        for (int i = -1; i <= kRoom; ++i)
            if (!Untouched(i))
                return false;
        return true;
    }
};

TEST(CollidePair, EmptyCellOutOfRangeKindOrNoRoomWritesNothing)
{
    CollSphere sphere = {{0, 0, 0, 1}, 1};
    CollPlane plane = {{0, 1, 0}, 0};
    struct Case {
        int32_t kindA, kindB, maximum;
    } cases[] = {
        {3, 10, 4},  {13, 10, 4}, {10, 13, 4}, {17, 19, 4},  {-1, 10, 4},      {10, -1, 4},
        {21, 10, 4}, {10, 21, 4}, {19, 25, 4}, {31, 31, 4},  {INT_MIN, 19, 4}, {19, 1000, 4},
        {19, 10, 0}, {19, 10, -1}, {10, 19, INT_MIN},
    };
    for (const Case& c : cases) {
        GuardedContacts contacts;
        EXPECT_EQ(CollidePair(c.kindA, &plane, c.kindB, &sphere, nullptr, 0xFFFFFFFF, contacts.array(), c.maximum,
                              nullptr),
                  0)
            << c.kindA << ", " << c.kindB << ", " << c.maximum;
        EXPECT_TRUE(contacts.AllUntouched()) << c.kindA << ", " << c.kindB << ", " << c.maximum;
    }
}

TEST(CollidePair, UnboundedShapeTouchesAtOnceWithoutPenetration)
{
    CollSphere sphere = {{0, 0, 0, 1}, 1};
    for (auto [a, b] : {std::pair{19, 10}, std::pair{10, 19}, std::pair{19, 19}, std::pair{19, 3}}) {
        GuardedContacts contacts;
        const uint32_t all = kCollPairFraction | kCollPairPoint | kCollPairNormal | kCollPairDepth;
        ASSERT_EQ(CollidePair(a, &sphere, b, &sphere, nullptr, all, contacts.array(), 3, nullptr), 1) << a << b;
        const CollContact& c = contacts.array()[0];
        EXPECT_TRUE(Near4(c.point, {0, 0, 0, 1}, 0.0f));
        EXPECT_TRUE(Near4(c.normal, {0, 0, 1, 1}, 0.0f));
        EXPECT_EQ(c.fraction, 0.0f);
        EXPECT_EQ(c.depth, 0.0f);
        EXPECT_EQ(c.contactFlags, 0u);
        EXPECT_EQ(contacts.array()[1].contactFlags, 0u);
        EXPECT_TRUE(contacts.Untouched(3));
    }
    // Only what the flags ask for is written.
    GuardedContacts contacts;
    ASSERT_EQ(CollidePair(19, nullptr, 8, &sphere, nullptr, kCollPairNormal, contacts.array(), 1, nullptr), 1);
    EXPECT_TRUE(Near4(contacts.array()[0].normal, {0, 0, 1, 1}, 0.0f));
    CollContact expected;
    std::memset(&expected, GuardedContacts::kPattern, sizeof expected);
    EXPECT_EQ(std::memcmp(&contacts.array()[0].point, &expected.point, sizeof expected.point), 0);
    EXPECT_EQ(std::memcmp(&contacts.array()[0].fraction, &expected.fraction, sizeof(float)), 0);
}

TEST(CollidePair, NeverCollidingShapeHasNoContacts)
{
    CollSphere sphere = {{0, 0, 0, 1}, 1};
    for (auto [a, b] : {std::pair{18, 19}, std::pair{19, 18}, std::pair{18, 10}, std::pair{10, 18},
                        std::pair{18, 13}, std::pair{18, 25}}) {
        GuardedContacts contacts;
        EXPECT_EQ(CollidePair(a, &sphere, b, &sphere, nullptr, 0xFFFFFFFF, contacts.array(), 2, nullptr), 0);
    }
}

// The recording cell answers three contacts with every field set, after checking that the
// flag words were already cleared.
struct ClearingCase {
    const char* name;
    int32_t kindA, kindB;
    uint32_t flags;
    bool keepA, keepB;
    float fractions[3];
};

void PrintTo(const ClearingCase& c, std::ostream* os)
{
    *os << c.name;
}

const ClearingCase kClearingCases[] = {
    {"clamped_fractions", 10, 8, kCollPairFraction, false, false, {1.0f, 0.0f, 0.5f}},
    {"fractions_pass_without_flag", 10, 8, kCollPairPoint, false, false, {1.25f, -0.5f, 0.5f}},
    {"mesh_as_shape_A_keeps_its_fields", 5, 8, kCollPairFraction, true, false, {1.0f, 0.0f, 0.5f}},
    {"mesh_as_shape_B_keeps_its_fields", 8, 5, 0, false, true, {1.25f, -0.5f, 0.5f}},
};

class CollidePairClearing : public ::testing::TestWithParam<ClearingCase> {};

TEST_P(CollidePairClearing, ClearsFlagWordsClampsFractionsAndClearsMeshFieldsOfNonMeshSides)
{
    const ClearingCase& c = GetParam();
    ScopedPairTable table(test_support::RecordingKindTests());
    PairCallLog log;
    bool clearedBefore = true;
    log.answer = [&](const PairCall& call, CollContact* contacts, int32_t maximum) {
        for (int i = 0; i < maximum; ++i)
            clearedBefore &= contacts[i].contactFlags == 0;
        const float fractions[3] = {1.25f, -0.5f, 0.5f};
        for (int i = 0; i < 3; ++i) {
            CollContact& k = contacts[i];
            k.fraction = fractions[i];
            k.contactFlags = kCollContactStartedTouching;
            k.meshA = reinterpret_cast<const CollMesh*>(call.shapeA);
            k.meshB = reinterpret_cast<const CollMesh*>(call.shapeB);
            k.materialA = 11;
            k.materialB = 12;
            k.triangleA = 13;
            k.triangleB = 14;
            k.attributesA = call.shapeA;
            k.attributesB = call.shapeB;
            k.featureA = kCollFeatureCorner1;
            k.featureB = kCollFeatureEdge12;
            k.childA = 2;
            k.childB = -1;
        }
        return 3;
    };
    int shapeA = 0, shapeB = 0;
    const Vector3 displacement = {1, 2, 3, 0};
    auto* cache = reinterpret_cast<CollMeshNodeCache*>(&shapeB);
    GuardedContacts contacts;

    ASSERT_EQ(CollidePair(c.kindA, &shapeA, c.kindB, &shapeB, &displacement, c.flags, contacts.array(), 5, cache), 3);
    ASSERT_EQ(log.calls.size(), 1u);
    const PairCall& call = log.calls[0];
    EXPECT_EQ(call.tag, CellTag(c.kindA, c.kindB));
    EXPECT_EQ(call.shapeA, &shapeA);
    EXPECT_EQ(call.shapeB, &shapeB);
    EXPECT_TRUE(call.hasDisplacement);
    EXPECT_TRUE(Near4(call.displacement, displacement, 0.0f));
    EXPECT_EQ(call.flags, c.flags);
    EXPECT_EQ(call.contacts, contacts.array());
    EXPECT_EQ(call.maximum, 5);
    EXPECT_EQ(call.nodeCache, cache);
    EXPECT_TRUE(clearedBefore);

    for (int i = 0; i < 3; ++i) {
        const CollContact& k = contacts.array()[i];
        EXPECT_EQ(k.fraction, c.fractions[i]) << i;
        EXPECT_EQ(k.contactFlags, kCollContactStartedTouching) << i;
        EXPECT_EQ(k.meshA, c.keepA ? reinterpret_cast<const CollMesh*>(&shapeA) : nullptr) << i;
        EXPECT_EQ(k.materialA, c.keepA ? 11 : 0) << i;
        EXPECT_EQ(k.triangleA, c.keepA ? 13 : 0) << i;
        EXPECT_EQ(k.attributesA, c.keepA ? &shapeA : nullptr) << i;
        EXPECT_EQ(k.meshB, c.keepB ? reinterpret_cast<const CollMesh*>(&shapeB) : nullptr) << i;
        EXPECT_EQ(k.materialB, c.keepB ? 12 : 0) << i;
        EXPECT_EQ(k.triangleB, c.keepB ? 14 : 0) << i;
        EXPECT_EQ(k.attributesB, c.keepB ? &shapeB : nullptr) << i;
        EXPECT_EQ(k.featureA, kCollFeatureCorner1) << i;
        EXPECT_EQ(k.featureB, kCollFeatureEdge12) << i;
        EXPECT_EQ(k.childA, 2) << i;
        EXPECT_EQ(k.childB, -1) << i;
    }
    // The rest of the room has its flag word cleared and nothing else; beyond it nothing.
    for (int i = 3; i < 5; ++i) {
        EXPECT_EQ(contacts.array()[i].contactFlags, 0u) << i;
        EXPECT_EQ(std::memcmp(&contacts.array()[i].point, &contacts.records[0].point, sizeof(Vector3)), 0) << i;
    }
    EXPECT_TRUE(contacts.Untouched(-1));
    EXPECT_TRUE(contacts.Untouched(5));
}

INSTANTIATE_TEST_SUITE_P(Cases, CollidePairClearing, ::testing::ValuesIn(kClearingCases),
                         test_support::CaseNameFrom(&ClearingCase::name));

// A cone against a cylinder, a capsule or a cone reaches its own cell, with every argument.
TEST(CollidePair, ConeEntriesReachTheirOwnCells)
{
    ScopedPairTable table(test_support::RecordingKindTests());
    PairCallLog log;
    log.answer = [](const PairCall&, CollContact*, int32_t) { return 1; };
    int a = 0, b = 0;
    const Vector3 d = {0, -1, 0, 0};
    CollContact contacts[2];
    const uint32_t flags = kCollPairNormal | 0x10000000;
    struct {
        int row, column;
    } cases[] = {{15, 15}, {16, 12}, {11, 16}, {6, 16}, {15, 7}, {12, 15}};
    for (const auto& c : cases) {
        log.calls.clear();
        EXPECT_EQ(CollidePair(c.row, &a, c.column, &b, &d, flags, contacts, 2, nullptr), 1);
        ASSERT_EQ(log.calls.size(), 1u);
        EXPECT_EQ(log.calls[0].tag, CellTag(c.row, c.column)) << c.row << ", " << c.column;
        EXPECT_EQ(log.calls[0].shapeA, &a);
        EXPECT_EQ(log.calls[0].shapeB, &b);
        EXPECT_EQ(log.calls[0].flags, flags);
        EXPECT_EQ(log.calls[0].maximum, 2);
    }
}

// Bounds of the kinds kept with the table.
constexpr float kBig = 3.4028235e38f;

TEST(CollShapeSweptBounds, PlaneIsEverythingCutAtAHorizontalPlane)
{
    struct Case {
        CollPlane plane;
        float minY, maxY;
    } cases[] = {
        {{{0, 1, 0}, 2}, -kBig, 2},
        {{{0, 0.6f, 0.8f}, 2}, -kBig, kBig},
        {{{1, 0, 0}, 2}, -kBig, kBig},
        // A downward normal keeps the solid above the plane; a longer normal scales d.
        {{{0, -1, 0}, -2}, 2, kBig},
        {{{0, 2, 0}, 4}, -kBig, 2},
    };
    const Vector3 displacement = {5, 5, 5, 0};
    for (const Case& c : cases) {
        AABox box;
        ASSERT_EQ(CollShapeSweptBounds(kCollKindPlane, &c.plane, &box, &displacement), 1);
        EXPECT_TRUE(Near4(box.min, {-kBig, c.minY, -kBig, 1.0f}, 0.0f));
        EXPECT_TRUE(Near4(box.max, {kBig, c.maxY, kBig, 1.0f}, 0.0f));
    }
    AABox box;
    EXPECT_EQ(CollShapeBounds(kCollKindPlane, &cases[0].plane, &box), 0);
}

TEST(CollShapeSweptBounds, TriangleListIsItsSphereBoxExtendedByTheDisplacement)
{
    CollTriangle triangles[1] = {{{{4, 0, 0, 1}, {5, 1, 0, 1}, {4, 3, -2, 1}}, {0, 0, 1, 0}}};
    CollTriList list = {1, 2.0f, 0, {1, 1, 1, 1}, triangles, nullptr};
    const Vector3 displacement = {-1, 2, 0, 0};
    AABox box;
    ASSERT_EQ(CollShapeSweptBounds(kCollKindTriListAlt, &list, &box, &displacement), 1);
    EXPECT_TRUE(Near4(box.min, {-2, -1, -1, 1}, 0.0f));
    EXPECT_TRUE(Near4(box.max, {3, 5, 3, 1}, 0.0f));

    // While the sphere is not known the corners bound the list.
    list.radius = 0.0f;
    ASSERT_EQ(CollShapeSweptBounds(kCollKindTriList, &list, &box, nullptr), 1);
    EXPECT_TRUE(Near4(box.min, {4, 0, -2, 1}, 0.0f));
    EXPECT_TRUE(Near4(box.max, {5, 3, 0, 1}, 0.0f));
    EXPECT_EQ(CollShapeBounds(kCollKindTriList, &list, &box), 0);
}

TEST(CollShapeBounds, SphereSetIsTheBoxOfItsSpheres)
{
    CollSphere spheres[2] = {{{0, 0, 0, 1}, 1}, {{5, 0, 0, 1}, 2}};
    CollSphereSet set = {2, spheres};
    AABox box;
    ASSERT_EQ(CollShapeBounds(kCollKindSphereSet, &set, &box), 1);
    EXPECT_TRUE(Near4(box.min, {-1, -2, -2, 1}, 0.0f));
    EXPECT_TRUE(Near4(box.max, {7, 2, 2, 1}, 0.0f));
    const Vector3 displacement = {0, 0, -3, 0};
    ASSERT_EQ(CollShapeSweptBounds(kCollKindSphereSet, &set, &box, &displacement), 1);
    EXPECT_TRUE(Near4(box.min, {-1, -2, -5, 1}, 0.0f));
    EXPECT_TRUE(Near4(box.max, {7, 2, 2, 1}, 0.0f));

    CollSphereSet empty = {0, spheres};
    ASSERT_EQ(CollShapeBounds(kCollKindSphereSet, &empty, &box), 1);
    EXPECT_TRUE(Near4(box.min, {0, 0, 0, 1}, 0.0f));
    EXPECT_TRUE(Near4(box.max, {0, 0, 0, 1}, 0.0f));

    // Kinds whose code has not supplied its bounds, and kinds outside the table.
    CollSphere sphere = {{0, 0, 0, 1}, 1};
    EXPECT_EQ(CollShapeBounds(kCollKindTriList, &sphere, &box), 0);
    EXPECT_EQ(CollShapeSweptBounds(kCollKindCompound, &sphere, &box, nullptr), 0);
    EXPECT_EQ(CollShapeSweptBounds(-1, &sphere, &box, nullptr), 0);
    EXPECT_EQ(CollShapeBounds(40, &sphere, &box), 0);
}

} // namespace
