// View records: the current record applied to the display's camera on refresh (look-at from
// resolved points, orientations, angles), the field of view and planes taken only when they
// differ, release clearing the current record, and the point kinds resolved by hand-checked
// values. The display's view state is saved and put back around each test.

#include "engine/animation/view_records.h"

#include "display/views/views.h"
#include "platform/kernel/memory/memory.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTolerance = 1e-5f;

class ViewRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        bdGetCameraPosition(&savedPosition);
        savedOrientation = bdGetCameraOrientation();
        bdGetFieldOfView(&savedH, &savedV);
        bdGetNearFarPlanes(&savedNear, &savedFar);
        bInitViewRecords();
    }
    void TearDown() override
    {
        bShutdownViewRecords();
        bdSetCameraOrientation(savedOrientation);
        bdSetCameraPosition(savedPosition.x, savedPosition.y, savedPosition.z);
        bdSetFieldOfView(savedH, savedV);
        bdSetNearFarPlanes(savedNear, savedFar);
    }
    // A record that keeps the display's current field of view and planes.
    ActorViewRecord Record(int32_t kind)
    {
        ActorViewRecord r{};
        r.target.kind = kind;
        r.eye.kind = kViewPointValues;
        bdGetFieldOfView(&r.fieldOfViewH, &r.fieldOfViewV);
        bdGetNearFarPlanes(&r.nearPlane, &r.farPlane);
        return r;
    }
    static void ExpectDiagonal(const Matrix44& m, float a, float b, float c)
    {
        const float expected[3][3] = {{a, 0, 0}, {0, b, 0}, {0, 0, c}};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                EXPECT_NEAR(m.m[row][column], expected[row][column], kTolerance) << row << "," << column;
    }

    Vector4 savedPosition{};
    Matrix44 savedOrientation{};
    float savedH = 0, savedV = 0, savedNear = 0, savedFar = 0;
};

TEST_F(ViewRecords, WithoutACurrentRecordTheCameraIsLeftAlone)
{
    bdSetCameraPosition(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(bApplyCurrentView(), 0);
    bdRefreshCamera();
    Vector4 position{};
    bdGetCameraPosition(&position);
    EXPECT_EQ(position.x, 1.0f);
    EXPECT_EQ(position.y, 2.0f);
    EXPECT_EQ(position.z, 3.0f);
}

TEST_F(ViewRecords, ALookAtDownTheDepthAxisPlacesTheEyeWithNoTurn)
{
    ActorViewRecord r = Record(kViewPointValues);
    r.eye.values = {0.0f, 0.0f, -10.0f, 0.0f};
    r.target.values = {0.0f, 0.0f, 5.0f, 0.0f};
    ASSERT_EQ(bLinkViewRecord(&r), 1);
    EXPECT_EQ(bSetCurrentView(&r), nullptr);
    // The camera refresh drives the current record.
    bdRefreshCamera();
    Vector4 position{};
    bdGetCameraPosition(&position);
    EXPECT_EQ(position.x, 0.0f);
    EXPECT_EQ(position.y, 0.0f);
    EXPECT_EQ(position.z, -10.0f);
    // View space looks down +z: looking from -10 towards +5 needs no turn.
    ExpectDiagonal(bdGetCameraOrientation(), 1.0f, 1.0f, 1.0f);
    bReleaseViewRecord(&r);
}

TEST_F(ViewRecords, TheTargetIsResolvedBeforeTheEyeSoTheEyesRollIsUsed)
{
    // Rolling half a turn about the view axis mirrors x and y.
    ActorViewRecord r = Record(kViewPointValues);
    r.eye.values = {0.0f, 0.0f, -10.0f, kPi};
    r.target.values = {0.0f, 0.0f, 5.0f, 0.0f};
    bLinkViewRecord(&r);
    bSetCurrentView(&r);
    EXPECT_EQ(bApplyCurrentView(), 1);
    ExpectDiagonal(bdGetCameraOrientation(), -1.0f, -1.0f, 1.0f);
    bReleaseViewRecord(&r);
}

TEST_F(ViewRecords, OrientationsInPlaceAndThroughAPointerTurnTheCamera)
{
    // Half a turn about y: x and z change sign whichever the matrix convention.
    const Quaternion halfTurnY{0.0f, 1.0f, 0.0f, 0.0f};
    ActorViewRecord inPlace = Record(kViewOrientationInPlace);
    inPlace.eye.values = {4.0f, 5.0f, 6.0f, 0.0f};
    inPlace.target.orientation = halfTurnY;
    ActorViewRecord pointed = Record(kViewOrientationPointer);
    pointed.eye.values = {7.0f, 8.0f, 9.0f, 0.0f};
    pointed.target.orientationPointer = &halfTurnY;
    for (ActorViewRecord* r : {&inPlace, &pointed}) {
        bdSetCameraOrientation(savedOrientation);
        bLinkViewRecord(r);
        bSetCurrentView(r);
        ASSERT_EQ(bApplyCurrentView(), 1);
        Vector4 position{};
        bdGetCameraPosition(&position);
        EXPECT_EQ(position.x, r->eye.values.x);
        EXPECT_EQ(position.z, r->eye.values.z);
        ExpectDiagonal(bdGetCameraOrientation(), -1.0f, 1.0f, -1.0f);
        bReleaseViewRecord(r);
    }
}

TEST_F(ViewRecords, AnglesTakeTheOrderFromTheRecordEvenThroughAPointer)
{
    // Half a turn about y in the order XYZ (order 0).
    const float angles[3] = {0.0f, kPi, 0.0f};
    ActorViewRecord pointed = Record(kViewAnglesPointer);
    pointed.target.anglesPointer.values = angles;
    pointed.target.anglesPointer.order = 0;
    bLinkViewRecord(&pointed);
    bSetCurrentView(&pointed);
    ASSERT_EQ(bApplyCurrentView(), 1);
    ExpectDiagonal(bdGetCameraOrientation(), -1.0f, 1.0f, -1.0f);

    // An order the display does not know leaves the turn as it was.
    bdSetCameraOrientation(savedOrientation);
    ActorViewRecord inPlace = Record(kViewAnglesInPlace);
    inPlace.target.angles = {0.0f, kPi, 0.0f, 99};
    bLinkViewRecord(&inPlace);
    bSetCurrentView(&inPlace);
    const Matrix44 before = bdGetCameraOrientation();
    ASSERT_EQ(bApplyCurrentView(), 1);
    const Matrix44 after = bdGetCameraOrientation();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(after.m[row][column], before.m[row][column]);
    bReleaseViewRecord(nullptr);
}

TEST_F(ViewRecords, FieldOfViewAndPlanesAreTakenWhenTheyDiffer)
{
    ActorViewRecord r = Record(kViewPointValues);
    r.eye.values = {0.0f, 0.0f, -10.0f, 0.0f};
    r.fieldOfViewH = 1.0f;
    r.fieldOfViewV = 0.75f;
    r.nearPlane = 2.5f;
    r.farPlane = 750.0f;
    bLinkViewRecord(&r);
    bSetCurrentView(&r);
    ASSERT_EQ(bApplyCurrentView(), 1);
    float h = 0, v = 0, nearPlane = 0, farPlane = 0;
    bdGetFieldOfView(&h, &v);
    bdGetNearFarPlanes(&nearPlane, &farPlane);
    EXPECT_EQ(h, 1.0f);
    EXPECT_EQ(v, 0.75f);
    EXPECT_EQ(nearPlane, 2.5f);
    EXPECT_EQ(farPlane, 750.0f);
    bReleaseViewRecord(&r);
}

TEST_F(ViewRecords, ReleasingTheCurrentRecordClearsTheCurrentViewAndFreesOnlyOwnedRecords)
{
    ActorViewRecord kept = Record(kViewPointValues);
    auto* owned = static_cast<ActorViewRecord*>(
        bkAlloc(sizeof(ActorViewRecord), nullptr, kAllocKindRaw, alignof(ActorViewRecord), __FILE__, __LINE__));
    ASSERT_NE(owned, nullptr);
    *owned = Record(kViewPointValues);
    owned->flags = kViewRecordFreeOnRelease;
    ASSERT_EQ(bLinkViewRecord(&kept), 1);
    ASSERT_EQ(bLinkViewRecord(owned), 1);
    EXPECT_EQ(bLinkViewRecord(&kept), 0) << "a record is linked once";
    EXPECT_EQ(bViewRecordCount(), 2);

    bSetCurrentView(&kept);
    bReleaseViewRecord(&kept);
    EXPECT_EQ(bGetCurrentView(), nullptr);
    EXPECT_EQ(bApplyCurrentView(), 0);
    EXPECT_EQ(bViewRecordCount(), 1);
    EXPECT_EQ(kept.next, nullptr);

    bSetCurrentView(owned);
    bShutdownViewRecords();  // releases (and frees) the owned one
    EXPECT_EQ(bViewRecordCount(), 0);
    EXPECT_EQ(bGetCurrentView(), nullptr);
    bInitViewRecords();
}

TEST_F(ViewRecords, AfterShutdownTheCameraRefreshNoLongerAppliesRecords)
{
    ActorViewRecord r = Record(kViewPointValues);
    r.eye.values = {0.0f, 0.0f, -10.0f, 0.0f};
    bShutdownViewRecords();
    bSetCurrentView(&r);
    bdSetCameraPosition(1.0f, 1.0f, 1.0f);
    bdRefreshCamera();
    Vector4 position{};
    bdGetCameraPosition(&position);
    EXPECT_EQ(position.z, 1.0f);
    bSetCurrentView(nullptr);
    bInitViewRecords();
}

// Point kinds resolved against values worked out by hand.
struct PointCase {
    const char* name;
    ViewPoint point;
    Vector3 expected;
    float roll;
};
void PrintTo(const PointCase& c, std::ostream* os)
{
    *os << c.name;
}

const Vector3 kPointed{3.0f, -4.0f, 5.0f, 1.0f};
// Moved by (5, 0, 0).
const Matrix44 kMoved = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 0, 0, 1}}};
// A quarter turn about z takes (1, 0, 0) to (0, 1, 0) or (0, -1, 0): x stays 0 either way.
const Quaternion kQuarterZ{0.0f, 0.0f, 0.70710678f, 0.70710678f};

void Fixed(Vector3* point, float* roll, void*)
{
    *point = {7.0f, 8.0f, 9.0f, 1.0f};
    *roll = 0.5f;
}

ViewPoint Values()
{
    ViewPoint p{};
    p.kind = kViewPointValues;
    p.values = {1.0f, 2.0f, 3.0f, 0.25f};
    return p;
}
ViewPoint Pointed()
{
    ViewPoint p{};
    p.kind = kViewPointPointer;
    p.pointed.point = &kPointed;
    p.pointed.roll = 0.125f;
    return p;
}
ViewPoint Carried(const Quaternion* turn)
{
    ViewPoint p{};
    p.kind = kViewPointCarried;
    p.carried.matrix = &kMoved;
    p.carried.turn = turn;
    p.carried.x = 1.0f;
    p.carried.roll = 2.0f;
    return p;
}
ViewPoint Computed()
{
    ViewPoint p{};
    p.kind = kViewPointFunction;
    p.computed.function = Fixed;
    return p;
}
ViewPoint Orientation()
{
    ViewPoint p{};
    p.kind = kViewOrientationInPlace;
    p.orientation = {0, 0, 0, 1};
    return p;
}

class ViewPointKinds : public ::testing::TestWithParam<PointCase> {};

TEST_P(ViewPointKinds, ResolveToTheExpectedPointAndRoll)
{
    const PointCase& c = GetParam();
    Vector3 point{-1.0f, -1.0f, -1.0f, 1.0f};
    float roll = -1.0f;
    bResolveViewPoint(&point, &roll, &c.point);
    EXPECT_NEAR(point.x, c.expected.x, kTolerance);
    EXPECT_NEAR(std::fabs(point.y), std::fabs(c.expected.y), kTolerance);
    EXPECT_NEAR(point.z, c.expected.z, kTolerance);
    EXPECT_EQ(roll, c.roll);
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewPointKinds,
                         ::testing::Values(PointCase{"values", Values(), {1, 2, 3, 1}, 0.25f},
                                           PointCase{"pointer", Pointed(), {3, -4, 5, 1}, 0.125f},
                                           PointCase{"carried", Carried(nullptr), {6, 0, 0, 1}, 2.0f},
                                           PointCase{"carried_and_turned", Carried(&kQuarterZ), {5, 1, 0, 1}, 2.0f},
                                           PointCase{"function", Computed(), {7, 8, 9, 1}, 0.5f},
                                           PointCase{"orientation_leaves_outputs", Orientation(), {-1, -1, -1, 1},
                                                     -1.0f}),
                         test_support::CaseNameFrom(&PointCase::name));

} // namespace
