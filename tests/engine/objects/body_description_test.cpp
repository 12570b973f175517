// Reading a body object's designer description: each body class gives its shape kind and data
// record, the `bodyFlags` bits map onto body and user flags, the angles turn into the shape's
// rotation, and outside input (enumerations out of range, non-finite values, a plane without a
// normal, a class of no body) reads as none or is refused with one message naming the node.
// The attribute block is laid out at width 4 as the designer tools lay it out.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "engine/collision/shape.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/objects/body_description.h"
#include "engine/registry/value_layout.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "platform/kernel/base/name_hash.h"
#include "support/angle_reference_values.h"
#include "support/case_names.h"
#include "support/entity_class_support.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

namespace {

constexpr uint32_t kNodeName = 0x0b0d1e5a;
using test_support::kHalfRoot2;

class BodyDescriptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    }
    void TearDown() override
    {
        for (CQEntityClass* instance : instances_)
            instance->Release();
        ClearTypeModules();
    }

    CQEntityClass* Make(const char* className)
    {
        CQEntityClass* instance = test_support::NewRegisteredInstance(className);
        if (instance != nullptr)
            instances_.push_back(instance);
        return instance;
    }

    template <class T>
    static void Put(CQEntityClass* instance, uint32_t key, const T& value)
    {
        test_support::PutCatalogueValue(instance, key, value);
    }
    template <class T>
    static T Get(CQEntityClass* instance, uint32_t key)
    {
        T value{};
        const int32_t at = EngineCatalogueFieldOffset(instance->typeHash, key, kNativePointerWidth);
        if (at >= 0)
            std::memcpy(&value, instance->Attributes() + at, sizeof value);
        return value;
    }

    std::vector<CQEntityClass*> instances_;
};

// --- class -> kind and shape data ------------------------------------------------------------

struct Box6 {
    float size[3];
    uint32_t word;
    int32_t pivotFlag;
    int32_t pivotAxis;
};
struct Cyl4 {
    float a, b;
    int32_t c, d;
};

struct ShapeCase {
    const char* name;
    const char* className;
    // The shape's own values (box size and pivot; cylinder values; sphere radius; plane normal).
    Box6 box;
    Cyl4 cylinder;
    float radius;
    Vector3 normal;
    bool dynamic;
    // Expected.
    int32_t kind;
    bool staticKind;
    bool oneBlock;
    Vector3 offset;        // the designer offset (0, 0, 0) after any pivot
    float data[8];         // the record's words that carry the shape's values, by kind
    float mass;            // the description's mass 7 unless forced
};
void PrintTo(const ShapeCase& c, std::ostream* os)
{
    *os << c.name;
}

class BodyDescriptionShapeTest : public BodyDescriptionTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(BodyDescriptionShapeTest, ClassGivesKindAndShapeData)
{
    const ShapeCase& c = GetParam();
    CQEntityClass* description = Make(c.className);
    ASSERT_NE(description, nullptr);
    Put(description, kSimBodyKeyMass, 7.0f);
    Put(description, kSimBodyKeyDynamic, uint8_t(c.dynamic ? 1 : 0));
    Put(description, kSimBodyKeyOffset, Vector3{0.0f, 0.0f, 0.0f, 1.0f});
    const std::string className = c.className;
    if (className == kSimBodyBoxClassName)
        Put(description, kSimBodyKeyBox, c.box);
    if (className == kSimBodyCapsuleClassName)
        Put(description, kSimBodyKeyCapsule, c.cylinder);
    if (className == kSimBodyConeClassName)
        Put(description, kSimBodyKeyCone, c.cylinder);
    if (className == kSimBodyCylinderClassName)
        Put(description, kSimBodyKeyCylinder, c.cylinder);
    if (className == kSimBodySphereClassName)
        Put(description, kSimBodyKeySphere, c.radius);
    if (className == kSimBodyPlaneClassName) {
        Put(description, kSimBodyKeyPlaneX, c.normal.x);
        Put(description, kSimBodyKeyPlaneY, c.normal.y);
        Put(description, kSimBodyKeyPlaneZ, c.normal.z);
    }

    SimBodyDescription d;
    ASSERT_TRUE(simReadBodyDescription(description, kNodeName, &d));
    EXPECT_EQ(d.classHash, HashName(c.className));
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.staticKind, c.staticKind);
    EXPECT_EQ(d.oneBlock, c.oneBlock);
    EXPECT_FLOAT_EQ(d.offset.x, c.offset.x);
    EXPECT_FLOAT_EQ(d.offset.y, c.offset.y);
    EXPECT_FLOAT_EQ(d.offset.z, c.offset.z);
    EXPECT_FLOAT_EQ(d.offset.w, 1.0f) << "the offset keeps its fourth word";
    EXPECT_FLOAT_EQ(d.mass, c.mass);
    switch (c.kind) {
    case kCollKindOrientedBox: {
        const auto* box = reinterpret_cast<const CollOrientedBox*>(d.shapeData);
        EXPECT_EQ(d.shapeDataSize, sizeof(CollOrientedBox));
        EXPECT_FLOAT_EQ(box->halfExtents.x, c.data[0]);
        EXPECT_FLOAT_EQ(box->halfExtents.y, c.data[1]);
        EXPECT_FLOAT_EQ(box->halfExtents.z, c.data[2]);
        EXPECT_FLOAT_EQ(box->halfExtents.w, 1.0f);
        break;
    }
    case kCollKindCapsuleFrame:
    case kCollKindConeFrame:
    case kCollKindCylinderFrame: {
        const auto* frame = reinterpret_cast<const CollCylinderFrame*>(d.shapeData);
        EXPECT_EQ(d.shapeDataSize, sizeof(CollCylinderFrame));
        EXPECT_FLOAT_EQ(frame->radius, c.data[0]);
        EXPECT_FLOAT_EQ(frame->height, c.data[1]);
        break;
    }
    case kCollKindSphere:
        EXPECT_FLOAT_EQ(reinterpret_cast<const CollSphere*>(d.shapeData)->radius, c.data[0]);
        break;
    case kCollKindPlane: {
        const auto* plane = reinterpret_cast<const CollPlane*>(d.shapeData);
        EXPECT_FLOAT_EQ(plane->normal[0], c.data[0]);
        EXPECT_FLOAT_EQ(plane->normal[1], c.data[1]);
        EXPECT_FLOAT_EQ(plane->normal[2], c.data[2]);
        EXPECT_FLOAT_EQ(plane->d, 0.0f);
        break;
    }
    default:
        EXPECT_EQ(d.shapeDataSize, 0u);
        break;
    }
}

const Box6 kNoBox{};
const Cyl4 kNoCylinder{};
const Vector3 kNoNormal{};
const Vector3 kOrigin{0.0f, 0.0f, 0.0f, 1.0f};

// Boxes of size (2, 4, 6): half extents (1, 2, 3); a pivot raises the offset by half the extent
// on axis 0 -> y (+2), 1 -> z (+3), 2 -> x (+1); an axis out of range or no pivot flag leaves it.
const ShapeCase kShapeCases[] = {
    {"BoxPivotAxis0RaisesY", kSimBodyBoxClassName, {{2, 4, 6}, 0, 1, 0}, kNoCylinder, 0, kNoNormal, true,
     kCollKindOrientedBox, false, true, {0, 2, 0, 1}, {1, 2, 3}, 7.0f},
    {"BoxPivotAxis1RaisesZ", kSimBodyBoxClassName, {{2, 4, 6}, 0, 1, 1}, kNoCylinder, 0, kNoNormal, true,
     kCollKindOrientedBox, false, true, {0, 0, 3, 1}, {1, 2, 3}, 7.0f},
    {"BoxPivotAxis2RaisesX", kSimBodyBoxClassName, {{2, 4, 6}, 0, 1, 2}, kNoCylinder, 0, kNoNormal, true,
     kCollKindOrientedBox, false, true, {1, 0, 0, 1}, {1, 2, 3}, 7.0f},
    {"BoxPivotAxisOutOfRangeStays", kSimBodyBoxClassName, {{2, 4, 6}, 0, 1, 9}, kNoCylinder, 0, kNoNormal, true,
     kCollKindOrientedBox, false, true, kOrigin, {1, 2, 3}, 7.0f},
    {"BoxWithoutPivotStays", kSimBodyBoxClassName, {{2, 4, 6}, 0, 0, 0}, kNoCylinder, 0, kNoNormal, true,
     kCollKindOrientedBox, false, true, kOrigin, {1, 2, 3}, 7.0f},
    {"Capsule", kSimBodyCapsuleClassName, kNoBox, {0.5f, 3.0f, 1, 0}, 0, kNoNormal, true, kCollKindCapsuleFrame,
     false, true, kOrigin, {0.5f, 3.0f}, 7.0f},
    {"Cone", kSimBodyConeClassName, kNoBox, {1.5f, 2.0f, 1, 0}, 0, kNoNormal, true, kCollKindConeFrame, false, true,
     kOrigin, {1.5f, 2.0f}, 7.0f},
    {"Cylinder", kSimBodyCylinderClassName, kNoBox, {0.25f, 8.0f, 1, 0}, 0, kNoNormal, true,
     kCollKindCylinderFrame, false, true, kOrigin, {0.25f, 8.0f}, 7.0f},
    {"Sphere", kSimBodySphereClassName, kNoBox, kNoCylinder, 2.5f, kNoNormal, true, kCollKindSphere, false, true,
     kOrigin, {2.5f}, 7.0f},
    // (0, 3, 4) has length 5; a plane is static and massless even when it says it moves.
    {"PlaneNormalisedMassless", kSimBodyPlaneClassName, kNoBox, kNoCylinder, 0, {0, 3, 4, 0}, true, kCollKindPlane,
     true, true, kOrigin, {0.0f, 0.6f, 0.8f}, 0.0f},
    {"Mesh", kSimBodyMeshClassName, kNoBox, kNoCylinder, 0, kNoNormal, true, kCollKindNone, true, true, kOrigin, {},
     7.0f},
    {"AnimMeshNeverOneBlock", kSimBodyAnimMeshClassName, kNoBox, kNoCylinder, 0, kNoNormal, false, kCollKindNone,
     true, false, kOrigin, {}, 7.0f},
};
INSTANTIATE_TEST_SUITE_P(Classes, BodyDescriptionShapeTest, ::testing::ValuesIn(kShapeCases),
                         test_support::CaseNameFrom(&ShapeCase::name));

// --- bodyFlags bits --------------------------------------------------------------------------

struct FlagCase {
    const char* name;
    uint32_t bits;
    int32_t collisionMode;
    uint32_t actorFlags;
    uint32_t userMask;
    uint32_t userValues;
};
void PrintTo(const FlagCase& c, std::ostream* os)
{
    *os << c.name;
}

class BodyDescriptionFlagTest : public BodyDescriptionTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(BodyDescriptionFlagTest, BitsMapOntoBodyAndUserFlags)
{
    const FlagCase& c = GetParam();
    CQEntityClass* description = Make(kSimBodySphereClassName);
    ASSERT_NE(description, nullptr);
    Put(description, kSimBodyKeyFlags, c.bits);
    Put(description, kSimBodyKeyCollisionMode, c.collisionMode);
    SimBodyDescription d;
    ASSERT_TRUE(simReadBodyDescription(description, kNodeName, &d));
    EXPECT_EQ(d.bodyFlagBits, c.bits);
    EXPECT_EQ(d.actorFlags, c.actorFlags) << std::hex << d.actorFlags;
    EXPECT_EQ(d.userMask, c.userMask) << std::hex << d.userMask;
    EXPECT_EQ(d.userValues, c.userValues) << std::hex << d.userValues;
}

const FlagCase kFlagCases[] = {
    {"None", 0, 0, 0, 0, 0},
    {"Bit0StartAsleepIsNoBodyFlag", 1u << 0, 0, 0, 0, 0},
    {"Bit1", 1u << 1, 0, 0x800, 0, 0},
    {"Bit2", 1u << 2, 0, 0x1000, 0, 0},
    {"Bit3", 1u << 3, 0, 0x40, 0, 0},
    {"Bit4", 1u << 4, 0, 0x400, 0, 0},
    {"Bit5", 1u << 5, 0, 0x100, 0, 0},
    {"Bit6PinIsNoBodyFlag", 1u << 6, 0, 0, 0, 0},
    {"Bit7", 1u << 7, 0, 0x200, 0, 0},
    {"Bit8UniformInertiaIsNoBodyFlag", 1u << 8, 0, 0, 0, 0},
    {"Bit9ClearsUserBits", 1u << 9, 0, 0, 7, 0},
    {"Bits10And11AreNoBodyFlags", (1u << 10) | (1u << 11), 0, 0, 0, 0},
    {"AllMappedBits", 0xBE, 0, 0x800 | 0x1000 | 0x40 | 0x400 | 0x100 | 0x200, 0, 0},
    {"ModeUserA", 0, 1, 0, 0x20000000, 0x20000000},
    {"ModeUserBWithBit9", 1u << 9, 2, 0, 0x40000007, 0x40000000},
    {"ModeNotCollidable", 0, 3, 0x2, 0, 0},
    {"ModeOutOfRangeIsNone", 0, 4, 0, 0, 0},
    {"ModeNegativeIsNone", 0, -1, 0, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Bits, BodyDescriptionFlagTest, ::testing::ValuesIn(kFlagCases),
                         test_support::CaseNameFrom(&FlagCase::name));

// --- the other values ------------------------------------------------------------------------

TEST_F(BodyDescriptionTest, ValuesAreReadByTheirKeys)
{
    CQEntityClass* description = Make(kSimBodyCylinderClassName);
    ASSERT_NE(description, nullptr);
    Put(description, kSimItemKeyCollisionWord0, 0x12345678u);
    Put(description, kSimItemKeyCollisionWord1, 0x9abcdef0u);
    Put(description, kSimItemKeyFrozen, uint8_t(1));
    Put(description, kSimBodyKeyAxisLock, int32_t(2));
    Put(description, kSimBodyKeyInertiaScale, 2.0f);
    Put(description, kSimBodyKeyGravityScale, 0.5f);
    Put(description, kSimBodyKeyContactParameter, 0.25f);
    Put(description, kSimBodyKeyOffset, Vector3{1.0f, 2.0f, 3.0f, 1.0f});
    Put(description, kSimBodyKeyMass, 12.0f);
    Put(description, kSimBodyKeyDynamic, uint8_t(1));
    Put(description, kSimBodyKeyMaterial, int32_t(0x1234));  // only the low byte is the index
    Put(description, kSimBodyKeyMaterialVariant, uint16_t(0xbeef));
    SimBodyDescription d;
    ASSERT_TRUE(simReadBodyDescription(description, kNodeName, &d));
    EXPECT_EQ(d.collisionWords[0], 0x12345678u);
    EXPECT_EQ(d.collisionWords[1], 0x9abcdef0u);
    EXPECT_TRUE(d.startFrozen);
    EXPECT_EQ(d.axisLock, 2);
    EXPECT_FLOAT_EQ(d.inertiaScale, 2.0f);
    EXPECT_FLOAT_EQ(d.gravityScale, 0.5f);
    EXPECT_FLOAT_EQ(d.contactParameter, 0.25f);
    EXPECT_FLOAT_EQ(d.offset.z, 3.0f);
    EXPECT_FLOAT_EQ(d.mass, 12.0f);
    EXPECT_TRUE(d.dynamic);
    EXPECT_EQ(d.material, 0xbeef0034u);
    ASSERT_NE(d.collisionNodeRef, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(d.collisionNodeRef) - description->Attributes(),
              EngineCatalogueFieldOffset(description->typeHash, kSimBodyKeyCollisionNode, kNativePointerWidth));
}

TEST_F(BodyDescriptionTest, AxisLockOutOfRangeIsFree)
{
    for (const int32_t lock : {-1, 4, 1000}) {
        CQEntityClass* description = Make(kSimBodySphereClassName);
        ASSERT_NE(description, nullptr);
        Put(description, kSimBodyKeyAxisLock, lock);
        SimBodyDescription d;
        ASSERT_TRUE(simReadBodyDescription(description, kNodeName, &d));
        EXPECT_EQ(d.axisLock, kSimAxisLockFree) << lock;
    }
}

TEST_F(BodyDescriptionTest, DesignerDefaultsOfABoxGiveAHundredUnitCube)
{
    CQEntityClass* description = Make(kSimBodyBoxClassName);
    ASSERT_NE(description, nullptr);
    SimBodyDescription d;
    ASSERT_TRUE(simReadBodyDescription(description, kNodeName, &d));
    const auto* box = reinterpret_cast<const CollOrientedBox*>(d.shapeData);
    EXPECT_FLOAT_EQ(box->halfExtents.x, 50.0f);
    EXPECT_FLOAT_EQ(box->halfExtents.y, 50.0f);
    EXPECT_FLOAT_EQ(box->halfExtents.z, 50.0f);
    EXPECT_FLOAT_EQ(d.mass, 1.0f);
    EXPECT_FLOAT_EQ(d.inertiaScale, 1.0f);
    EXPECT_FLOAT_EQ(d.gravityScale, 1.0f);
    EXPECT_TRUE(d.dynamic);
    EXPECT_EQ(d.rotation.w, 1.0f);
}

struct AngleCase {
    const char* name;
    Vector3 degrees;
    Quaternion expected;
};
void PrintTo(const AngleCase& c, std::ostream* os)
{
    *os << c.name;
}
class ShapeRotationTest : public ::testing::TestWithParam<AngleCase> {};

// Designer angles turn the other way from the quaternion builder's: 90 degrees about an axis
// is the quarter turn of -90 degrees, (sin(-45), cos(45)) on that axis.
TEST_P(ShapeRotationTest, AnglesTurnIntoTheShapeRotation)
{
    const AngleCase& c = GetParam();
    const Quaternion q = simShapeRotationFromAngles(c.degrees);
    EXPECT_NEAR(q.x, c.expected.x, 1e-6f);
    EXPECT_NEAR(q.y, c.expected.y, 1e-6f);
    EXPECT_NEAR(q.z, c.expected.z, 1e-6f);
    EXPECT_NEAR(q.w, c.expected.w, 1e-6f);
}
const AngleCase kAngleCases[] = {
    {"ZerosAreIdentity", {0, 0, 0, 1}, {0, 0, 0, 1}},
    {"NinetyAboutX", {90, 0, 0, 1}, {-kHalfRoot2, 0, 0, kHalfRoot2}},
    {"NinetyAboutY", {0, 90, 0, 1}, {0, -kHalfRoot2, 0, kHalfRoot2}},
    {"NinetyAboutZ", {0, 0, 90, 1}, {0, 0, -kHalfRoot2, kHalfRoot2}},
    {"HalfTurnAboutY", {0, 180, 0, 1}, {0, -1, 0, 0}},
};
INSTANTIATE_TEST_SUITE_P(Angles, ShapeRotationTest, ::testing::ValuesIn(kAngleCases),
                         test_support::CaseNameFrom(&AngleCase::name));

TEST(ShapeRotation, ZeroAnglesGiveExactlyTheIdentity)
{
    const Quaternion q = simShapeRotationFromAngles(Vector3{0.0f, -0.0f, 0.0f, 1.0f});
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 1.0f);
}

TEST(CollisionWordUpdate, UpperBitsComeFromTheWordsAndLowBitsOfWordOneAreOnlySet)
{
    const uint32_t words[2] = {0xAAAA5555, 0x0000C003};
    const SimCollisionWordUpdate u = simCollisionWordUpdate(words);
    EXPECT_EQ(u.mask0, 0xFFFF0000u);
    EXPECT_EQ(u.value0, 0xAAAA5555u);
    EXPECT_EQ(u.mask1, 0xFFFFC003u);
    EXPECT_EQ(u.value1, 0x0000C003u);
    // Applied over a word with low bits set: the low bits the description lacks survive.
    const uint32_t old1 = 0x12343FF0;
    EXPECT_EQ((old1 & ~u.mask1) | (u.value1 & u.mask1), 0x0000FFF3u);
}

TEST(FinitePlaneBox, UnturnedPlaneSpansWidthDepthAndTheSlabBelow)
{
    Matrix44 m;
    bMatrixTranslationXYZ(&m, 1.0f, 2.0f, 3.0f);
    AABox box;
    simFinitePlaneBox(m, 10.0f, 4.0f, &box);
    EXPECT_FLOAT_EQ(box.min.x, -4.0f);
    EXPECT_FLOAT_EQ(box.max.x, 6.0f);
    EXPECT_FLOAT_EQ(box.min.y, 2.0f - 100.0f);
    EXPECT_FLOAT_EQ(box.max.y, 2.01f);
    EXPECT_FLOAT_EQ(box.min.z, 1.0f);
    EXPECT_FLOAT_EQ(box.max.z, 5.0f);
}

TEST(FinitePlaneBox, TurnedPlaneBoxesItsTurnedCorners)
{
    // A quarter turn about Z: plane x runs along world y, plane y along world -x.
    Matrix44 m{};
    m.m[0][1] = 1.0f;
    m.m[1][0] = -1.0f;
    m.m[2][2] = 1.0f;
    m.m[3][3] = 1.0f;
    AABox box;
    simFinitePlaneBox(m, 10.0f, 4.0f, &box);
    EXPECT_FLOAT_EQ(box.min.x, -0.01f);
    EXPECT_FLOAT_EQ(box.max.x, 100.0f);
    EXPECT_FLOAT_EQ(box.min.y, -5.0f);
    EXPECT_FLOAT_EQ(box.max.y, 5.0f);
    EXPECT_FLOAT_EQ(box.min.z, -2.0f);
    EXPECT_FLOAT_EQ(box.max.z, 2.0f);
}

// --- outside input ---------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    const char* className;  // null: no description
    uint32_t key;           // 0: nothing changed
    float value;
    int word;               // the word of a several-word value
};
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}
class BodyDescriptionRefusalTest : public BodyDescriptionTest,
                                   public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(BodyDescriptionRefusalTest, RefusedWithOneMessageNamingTheNode)
{
    const RefusalCase& c = GetParam();
    CQEntityClass* description = c.className != nullptr ? Make(c.className) : nullptr;
    if (c.className != nullptr) {
        ASSERT_NE(description, nullptr);
    }
    if (c.key != 0) {
        const int32_t at = EngineCatalogueFieldOffset(description->typeHash, c.key, kNativePointerWidth);
        ASSERT_GE(at, 0);
        std::memcpy(description->Attributes() + at + c.word * sizeof(float), &c.value, sizeof c.value);
    }
    test_support::MessageCapture capture;
    SimBodyDescription d;
    EXPECT_FALSE(simReadBodyDescription(description, kNodeName, &d));
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.CountStartingWith("simReadBodyDescription:"), 1);
    EXPECT_NE(capture.Messages()[0].find("0b0d1e5a"), std::string::npos) << capture.Messages()[0];
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const RefusalCase kRefusalCases[] = {
    {"MissingDescription", nullptr, 0, 0, 0},
    {"SystemClassIsNoBody", "SimSystem", 0, 0, 0},
    {"BareSimBodyIsNoShapeClass", kSimBodyClassName, 0, 0, 0},
    {"OtherClass", "WorldNode", 0, 0, 0},
    {"PlaneWithZeroNormal", kSimBodyPlaneClassName, kSimBodyKeyPlaneY, 0.0f, 0},
    {"PlaneWithNaNNormal", kSimBodyPlaneClassName, kSimBodyKeyPlaneX, kNaN, 0},
    {"PlaneWithInfiniteWidth", kSimBodyPlaneClassName, kSimBodyKeyPlaneWidth, kInf, 0},
    {"NaNMass", kSimBodySphereClassName, kSimBodyKeyMass, kNaN, 0},
    {"InfiniteMass", kSimBodyBoxClassName, kSimBodyKeyMass, -kInf, 0},
    {"NaNInertiaScale", kSimBodySphereClassName, kSimBodyKeyInertiaScale, kNaN, 0},
    {"InfiniteGravityScale", kSimBodySphereClassName, kSimBodyKeyGravityScale, kInf, 0},
    {"NaNOffset", kSimBodySphereClassName, kSimBodyKeyOffset, kNaN, 1},
    {"InfiniteAngle", kSimBodySphereClassName, kSimBodyKeyAngles, kInf, 2},
    {"NaNRadius", kSimBodySphereClassName, kSimBodyKeySphere, kNaN, 0},
    {"NaNBoxDepth", kSimBodyBoxClassName, kSimBodyKeyBox, kNaN, 2},
    {"InfiniteCapsuleLength", kSimBodyCapsuleClassName, kSimBodyKeyCapsule, kInf, 1},
    {"NaNConeRadius", kSimBodyConeClassName, kSimBodyKeyCone, kNaN, 0},
    {"NaNCylinderLength", kSimBodyCylinderClassName, kSimBodyKeyCylinder, kNaN, 1},
};
INSTANTIATE_TEST_SUITE_P(Input, BodyDescriptionRefusalTest, ::testing::ValuesIn(kRefusalCases),
                         test_support::CaseNameFrom(&RefusalCase::name));

TEST_F(BodyDescriptionTest, PlaneMassIsWrittenBackAsZero)
{
    CQEntityClass* description = Make(kSimBodyPlaneClassName);
    ASSERT_NE(description, nullptr);
    Put(description, kSimBodyKeyMass, 5.0f);
    simSetDescriptionMass(description, 0.0f);
    EXPECT_EQ(Get<float>(description, kSimBodyKeyMass), 0.0f);
}

// --- layout at width 4 -----------------------------------------------------------------------

struct OffsetCase {
    const char* className;
    uint32_t key;
    int32_t at;
};

// By hand at 4-byte pointers: SimItem's two words and flag byte take 12 bytes; SimBody's
// 12-byte node reference sits at 20, its vectors at 48 and 64, its block ends at 104 and every
// shape class's own values start there.
TEST(BodyDescriptionLayout, WidthFourGivesTheDesignerToolsOffsets)
{
    const OffsetCase offsets[] = {
        {kSimBodyClassName, kSimItemKeyCollisionWord0, 0},
        {kSimBodyClassName, kSimItemKeyCollisionWord1, 4},
        {kSimBodyClassName, kSimItemKeyFrozen, 8},
        {kSimBodyClassName, kSimBodyKeyFlags, 12},
        {kSimBodyClassName, kSimBodyKeyCollisionMode, 16},
        {kSimBodyClassName, kSimBodyKeyCollisionNode, 20},
        {kSimBodyClassName, kSimBodyKeyAxisLock, 32},
        {kSimBodyClassName, kSimBodyKeyInertiaScale, 36},
        {kSimBodyClassName, kSimBodyKeyGravityScale, 40},
        {kSimBodyClassName, kSimBodyKeyContactParameter, 44},
        {kSimBodyClassName, kSimBodyKeyOffset, 48},
        {kSimBodyClassName, kSimBodyKeyAngles, 64},
        {kSimBodyClassName, kSimBodyKeyMass, 80},
        {kSimBodyClassName, kSimBodyKeyDynamic, 84},
        {kSimBodyClassName, kSimBodyKeyMaterial, 96},
        {kSimBodyClassName, kSimBodyKeyMaterialVariant, 100},
        {kSimBodyBoxClassName, kSimBodyKeyBox, 104},
        {kSimBodyCapsuleClassName, kSimBodyKeyCapsule, 104},
        {kSimBodyConeClassName, kSimBodyKeyCone, 104},
        {kSimBodyCylinderClassName, kSimBodyKeyCylinder, 104},
        {kSimBodySphereClassName, kSimBodyKeySphere, 104},
        {kSimBodyPlaneClassName, kSimBodyKeyPlaneX, 104},
        {kSimBodyPlaneClassName, kSimBodyKeyPlaneY, 108},
        {kSimBodyPlaneClassName, kSimBodyKeyPlaneZ, 112},
        {kSimBodyPlaneClassName, kSimBodyKeyPlaneFinite, 116},
        {kSimBodyPlaneClassName, kSimBodyKeyPlaneWidth, 120},
        {kSimBodyPlaneClassName, kSimBodyKeyPlaneDepth, 124},
        {kSimBodySphereClassName, kSimBodyKeyMass, 80},  // inherited, at the same place
    };
    for (const OffsetCase& o : offsets)
        EXPECT_EQ(EngineCatalogueFieldOffset(HashName(o.className), o.key, 4), o.at)
            << o.className << " " << std::hex << o.key;

    const struct {
        const char* className;
        uint32_t size;
    } sizes[] = {
        {kSimItemClassName, 12},          {kSimBodyClassName, 104},     {kSimBodyAnimMeshClassName, 104},
        {kSimBodyMeshClassName, 104},     {kSimBodyBoxClassName, 128},  {kSimBodyCapsuleClassName, 120},
        {kSimBodyConeClassName, 120},     {kSimBodyCylinderClassName, 120}, {kSimBodyPlaneClassName, 128},
        {kSimBodySphereClassName, 108},
    };
    for (const auto& s : sizes)
        EXPECT_EQ(EngineCatalogueShape(HashName(s.className), 4).size, s.size) << s.className;
}

// At the program's width the node reference grows by its handle word; what follows moves with it.
TEST(BodyDescriptionLayout, NodeReferenceGrowsWithThePointerWidth)
{
    const uint32_t body = HashName(kSimBodyClassName);
    const int32_t node = EngineCatalogueFieldOffset(body, kSimBodyKeyCollisionNode, 8);
    EXPECT_EQ(node, 24);  // the handle word of 8 bytes aligns the value to 8
    EXPECT_EQ(EngineCatalogueFieldOffset(body, kSimBodyKeyAxisLock, 8), node + 16);
}

} // namespace
