// Trigger volumes: one table of world points per shape, boundaries included, on nodes moved,
// scaled and turned; reading the values from designer data and from creation records; the
// plane cached for static nodes; copies.

#include "engine/behaviours/trigger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "../features/feature_fixture.h"
#include "engine/behaviours/logic_behaviours.h"
#include "engine/core/world_hooks.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/designer_data_writer.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::DesignerDataWriter;
using test_support::TestWorld;

struct Placement {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float scale = 1.0f;
    float yawDegrees = 0.0f;  // about the local y axis
};

struct Probe {
    float point[3];
    bool inside;
};

struct InsideCase {
    const char* name;
    TriggerCreationRecord record;
    Placement placement;
    std::vector<Probe> probes;
};
void PrintTo(const InsideCase& c, std::ostream* os)
{
    *os << c.name;
}

class TriggerTest : public testing::Test {
protected:
    TriggerTest() : fixture_(128) { RegisterLogicBehaviours(); }
    ~TriggerTest() override
    {
        for (CQWorldNode* node : nodes_)
            node->Release();
    }

    CQWorldNode* PlacedNode(const Placement& p, uint32_t extraFlags = 0)
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown | extraFlags);
        auto* transform = new Transform(0);
        transform->SetPosition(Vector3{p.position[0], p.position[1], p.position[2], 1.0f});
        if (p.scale != 1.0f)
            transform->SetScale(p.scale, p.scale, p.scale);
        if (p.yawDegrees != 0.0f) {
            const float half = p.yawDegrees * 3.14159265f / 360.0f;
            transform->SetRotation(Quaternion{0.0f, std::sin(half), 0.0f, std::cos(half)});
        }
        node->TransformField() = transform;
        nodes_.push_back(node);
        return node;
    }
    static const char* ClassOf(int32_t shape)
    {
        switch (shape) {
        case kTriggerBeam:
            return CQBehaviourTriggerBeam::kClassName;
        case kTriggerBox:
            return CQBehaviourTriggerBox::kClassName;
        case kTriggerPlane:
            return CQBehaviourTriggerPlane::kClassName;
        default:
            return CQBehaviourTriggerSphere::kClassName;
        }
    }
    CQBehaviourTrigger* Make(CQWorldNode* node, int32_t shape)
    {
        CQBehaviour* made = CQBehaviour::Create(HashName(ClassOf(shape)), node, "Unknown", nullptr, nullptr);
        EXPECT_NE(made, nullptr);
        node->AddBehaviour(made);
        return static_cast<CQBehaviourTrigger*>(made);
    }

    BehaviourFixture fixture_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
};

class TriggerInside : public TriggerTest, public testing::WithParamInterface<InsideCase> {};

TEST_P(TriggerInside, AnswersEachPointOfTheTable)
{
    const InsideCase& c = GetParam();
    CQWorldNode* node = PlacedNode(c.placement);
    CQBehaviourTrigger* trigger = Make(node, c.record.shape);
    trigger->ReadEntityData(&c.record, 0);
    EXPECT_EQ(trigger->shape, c.record.shape);
    for (const Probe& probe : c.probes) {
        const float point[4] = {probe.point[0], probe.point[1], probe.point[2], 1.0f};
        EXPECT_EQ(trigger->IsInside(point), probe.inside)
            << "(" << probe.point[0] << ", " << probe.point[1] << ", " << probe.point[2] << ")";
    }
}

TriggerCreationRecord Box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    TriggerCreationRecord r;
    r.shape = kTriggerBox;
    const float lo[4] = {x0, y0, z0, 1.0f};
    const float hi[4] = {x1, y1, z1, 1.0f};
    for (int i = 0; i < 4; ++i) {
        r.boxMin[i] = lo[i];
        r.boxMax[i] = hi[i];
    }
    return r;
}
TriggerCreationRecord Sphere(float radius)
{
    TriggerCreationRecord r;
    r.shape = kTriggerSphere;
    r.radius = radius;
    return r;
}
TriggerCreationRecord Beam(float x, float y, float z, float radius)
{
    TriggerCreationRecord r;
    r.shape = kTriggerBeam;
    r.end[0] = x;
    r.end[1] = y;
    r.end[2] = z;
    r.radius = radius;
    return r;
}
TriggerCreationRecord Plane(int32_t axis)
{
    TriggerCreationRecord r;
    r.shape = kTriggerPlane;
    r.width = 4.0f;
    r.height = 2.0f;
    r.axis = axis;
    return r;
}
Placement At(float x, float y, float z, float scale = 1.0f, float yaw = 0.0f)
{
    Placement p;
    p.position[0] = x;
    p.position[1] = y;
    p.position[2] = z;
    p.scale = scale;
    p.yawDegrees = yaw;
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, TriggerInside,
    testing::Values(
        InsideCase{"BoxAtTheOrigin", Box(-1, -1, -1, 1, 1, 1), At(0, 0, 0),
                   {{{0, 0, 0}, true}, {{0.999f, 0, 0}, true}, {{1, 0, 0}, false}, {{0, -1, 0}, false},
                    {{0, 0, 1.001f}, false}, {{0.5f, 0.5f, -0.5f}, true}}},
        InsideCase{"BoxMovedAndScaled", Box(-1, -1, -1, 1, 1, 1), At(10, 0, 0, 2),
                   {{{11.5f, 0, 0}, true}, {{12, 0, 0}, false}, {{8.5f, 1.5f, 1.5f}, true}, {{0, 0, 0}, false}}},
        InsideCase{"BoxTurnsWithTheNode", Box(-1, -1, -3, 1, 1, 3), At(0, 0, 0, 1, 90),
                   {{{2.5f, 0, 0}, true}, {{-2.5f, 0, 0}, true}, {{0, 0, 2.5f}, false}, {{0, 0, 0.5f}, true}}},
        InsideCase{"SphereAtTheOrigin", Sphere(1), At(0, 0, 0),
                   {{{0, 0, 0}, true}, {{1, 0, 0}, false}, {{0, 0, -1}, false}, {{0.6f, 0.6f, 0}, true},
                    {{0.8f, 0.8f, 0}, false}}},
        InsideCase{"SphereScaled", Sphere(1), At(0, 5, 0, 2),
                   {{{0, 6.5f, 0}, true}, {{0, 7, 0}, false}, {{0, 3.2f, 0}, true}}},
        InsideCase{"BeamAlongZ", Beam(0, 0, 4, 1), At(0, 0, 0),
                   {{{0, 0, 2}, true}, {{1, 0, 2}, false}, {{0.5f, 0, 2}, true}, {{0, 0, 5}, false},
                    {{0, 0, 4.5f}, true}, {{0, 0, -1}, false}, {{0, 0.5f, -0.5f}, true}}},
        InsideCase{"BeamWithoutLengthIsASphere", Beam(0, 0, 0, 1), At(0, 0, 0),
                   {{{0.5f, 0, 0}, true}, {{1, 0, 0}, false}, {{0, 0, 0.99f}, true}}},
        InsideCase{"PlaneAxis0IsLocalY", Plane(0), At(0, 0, 0),
                   {{{0, -1, 0}, true}, {{0, 1, 0}, false}, {{0, 0, 0}, true}, {{50, -0.001f, 50}, true}}},
        InsideCase{"PlaneAxis1IsLocalZ", Plane(1), At(0, 0, 0), {{{0, 0, -1}, true}, {{0, 0, 1}, false}, {{3, 3, 0}, true}}},
        InsideCase{"PlaneAxis2IsLocalX", Plane(2), At(0, 0, 0), {{{-1, 0, 0}, true}, {{1, 0, 0}, false}}},
        InsideCase{"PlaneMovesWithTheNode", Plane(0), At(0, 3, 0), {{{0, 2, 0}, true}, {{0, 4, 0}, false}, {{0, 3, 0}, true}}},
        InsideCase{"PlaneAxis3HoldsEveryPoint", Plane(3), At(0, 0, 0),
                   {{{5, 5, 5}, true}, {{-5, -5, -5}, true}, {{0, 1e6f, 0}, true}}}),
    [](const testing::TestParamInfo<InsideCase>& info) { return std::string(info.param.name); });

// Where the node's transform carries a local point.
Vector3 WorldOf(CQWorldNode* node, float x, float y, float z)
{
    Matrix44 m;
    node->TransformField()->GetMatrix(&m);
    Vector4 out;
    bMatrixTransformVector4(&out, m, Vector4{x, y, z, 1.0f});
    return out;
}

TEST_F(TriggerTest, TurnedVolumesTurnWithTheirNode)
{
    struct Turned {
        TriggerCreationRecord record;
        float inside[3];   // local points
        float outside[3];
    };
    const std::vector<Turned> cases = {
        {Beam(0, 0, 4, 1), {0, 0, 3}, {0, 0, -2}},
        {Box(-1, -1, 0, 1, 1, 4), {0, 0, 3}, {0, 0, -2}},
        {Plane(1), {0, 0, -3}, {0, 0, 3}},
    };
    for (const Turned& c : cases) {
        CQWorldNode* node = PlacedNode(At(1, 2, 3, 1, 60));
        CQBehaviourTrigger* trigger = Make(node, c.record.shape);
        trigger->ReadEntityData(&c.record, 0);
        const Vector3 in = WorldOf(node, c.inside[0], c.inside[1], c.inside[2]);
        const Vector3 out = WorldOf(node, c.outside[0], c.outside[1], c.outside[2]);
        // Turned away from the world axes: the untransformed local points are not the answer.
        ASSERT_GT(std::fabs(in.x - c.inside[0]), 1.0f);
        const float inPoint[4] = {in.x, in.y, in.z, 1.0f};
        const float outPoint[4] = {out.x, out.y, out.z, 1.0f};
        EXPECT_TRUE(trigger->IsInside(inPoint)) << "shape " << c.record.shape;
        EXPECT_FALSE(trigger->IsInside(outPoint)) << "shape " << c.record.shape;
    }
}

TEST_F(TriggerTest, EachShapeReadsItsValuesInOrderFromDesignerData)
{
    DesignerDataWriter data(true);
    data.Float(1).Float(2).Float(3).Float(0.5f);                  // beam: end, radius
    data.Float(-1).Float(-2).Float(-3).Float(4).Float(5).Float(6);  // box: minimum, maximum
    data.Float(7).Float(8).Int(2);                                // plane: width, height, axis
    data.Float(9);                                                // sphere
    data.Int(12345);
    const std::vector<uint8_t> bytes = data.Bytes();
    world_.reader = feature_test::ReaderOver(bytes);
    CQWorldNode* node = PlacedNode(At(0, 0, 0));
    auto* beam = static_cast<CQBehaviourTriggerBeam*>(Make(node, kTriggerBeam));
    auto* box = static_cast<CQBehaviourTriggerBox*>(Make(PlacedNode(At(0, 0, 0)), kTriggerBox));
    auto* plane = static_cast<CQBehaviourTriggerPlane*>(Make(PlacedNode(At(0, 0, 0)), kTriggerPlane));
    auto* sphere = static_cast<CQBehaviourTriggerSphere*>(Make(PlacedNode(At(0, 0, 0)), kTriggerSphere));
    for (CQBehaviour* b : std::vector<CQBehaviour*>{beam, box, plane, sphere})
        b->ReadData(&world_);
    EXPECT_EQ(world_.reader.ReadInt(), 12345);
    EXPECT_EQ((std::vector<float>{beam->end[0], beam->end[1], beam->end[2], beam->end[3], beam->radius}),
              (std::vector<float>{1, 2, 3, 1, 0.5f}));
    EXPECT_EQ((std::vector<float>{box->minimum[0], box->minimum[1], box->minimum[2], box->maximum[0],
                                  box->maximum[1], box->maximum[2]}),
              (std::vector<float>{-1, -2, -3, 4, 5, 6}));
    EXPECT_EQ(plane->width, 7.0f);
    EXPECT_EQ(plane->height, 8.0f);
    EXPECT_EQ(plane->axis, 2);
    EXPECT_EQ(sphere->radius, 9.0f);
    float bounds[8];
    float radius = 0.0f;
    ASSERT_TRUE(sphere->GetLocalBounds(bounds, &radius));
    EXPECT_EQ(radius, 9.0f);
    EXPECT_EQ(bounds[0], -9.0f);
    EXPECT_EQ(bounds[6], 9.0f);
    EXPECT_FALSE(box->GetLocalBounds(bounds, &radius));
}

TEST_F(TriggerTest, AStaticNodesPlaneStaysWhereItWasReadAndAMovingOnesFollows)
{
    CQWorldNode* fixed = PlacedNode(At(0, 0, 0), kNodeStatic);
    CQWorldNode* moving = PlacedNode(At(0, 0, 0));
    auto* fixedPlane = static_cast<CQBehaviourTriggerPlane*>(Make(fixed, kTriggerPlane));
    auto* movingPlane = static_cast<CQBehaviourTriggerPlane*>(Make(moving, kTriggerPlane));
    const TriggerCreationRecord record = Plane(0);
    fixedPlane->ReadEntityData(&record, 0);
    movingPlane->ReadEntityData(&record, 0);
    EXPECT_NE(fixedPlane->plane, nullptr);
    EXPECT_EQ(movingPlane->plane, nullptr);
    for (CQWorldNode* node : {fixed, moving})
        node->TransformField()->SetPosition(Vector3{0.0f, 5.0f, 0.0f, 1.0f});
    const float point[4] = {0.0f, 2.0f, 0.0f, 1.0f};
    EXPECT_FALSE(fixedPlane->IsInside(point));
    EXPECT_TRUE(movingPlane->IsInside(point));
    EXPECT_FLOAT_EQ(fixedPlane->SignedDistance(point, nullptr), 2.0f);
    EXPECT_FLOAT_EQ(movingPlane->SignedDistance(point, nullptr), -3.0f);
    // The plane trigger asks for the sector update for itself and its node.
    EXPECT_NE(fixedPlane->flags & kCallbackSectorUpdate, 0);
    EXPECT_NE(fixed->StateFlags() & kNodeStateSectorUpdate, 0u);
}

TEST_F(TriggerTest, CopiesTakeTheSettingsAndACachedPlaneOnlyIntoACachedPlane)
{
    CQWorldNode* source = PlacedNode(At(0, 1, 0), kNodeStatic);
    auto* plane = static_cast<CQBehaviourTriggerPlane*>(Make(source, kTriggerPlane));
    const TriggerCreationRecord record = Plane(0);
    plane->ReadEntityData(&record, 0);
    ASSERT_NE(plane->plane, nullptr);

    CQWorldNode* loose = PlacedNode(At(0, 10, 0));
    auto* uncached = static_cast<CQBehaviourTriggerPlane*>(plane->Clone(sector_, loose, true, nullptr));
    ASSERT_NE(uncached, nullptr);
    EXPECT_EQ(uncached->plane, nullptr);
    EXPECT_EQ(uncached->width, 4.0f);
    EXPECT_EQ(uncached->axis, 0);
    const float point[4] = {0.0f, 5.0f, 0.0f, 1.0f};
    EXPECT_TRUE(uncached->IsInside(point));  // its own node's plane at y = 10

    CQWorldNode* fixed = PlacedNode(At(0, 20, 0), kNodeStatic);
    auto* cached = static_cast<CQBehaviourTriggerPlane*>(Make(fixed, kTriggerPlane));
    cached->ReadEntityData(&record, 0);
    plane->CopyTo(cached, sector_, fixed, nullptr);
    EXPECT_FALSE(cached->IsInside(point));  // the source's plane at y = 1

    CQWorldNode* other = PlacedNode(At(0, 0, 0));
    auto* sphere = static_cast<CQBehaviourTriggerSphere*>(Make(other, kTriggerSphere));
    sphere->radius = 3.0f;
    auto* copy = static_cast<CQBehaviourTriggerSphere*>(sphere->Clone(sector_, PlacedNode(At(0, 0, 0)), true, nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->radius, 3.0f);
    EXPECT_EQ(copy->shape, kTriggerSphere);
}

TEST_F(TriggerTest, TypeTestsFollowTheClasses)
{
    CQWorldNode* node = PlacedNode(At(0, 0, 0));
    CQBehaviourTrigger* box = Make(node, kTriggerBox);
    EXPECT_TRUE(box->IsA(CQBehaviourTriggerBox::GetTypeId()));
    EXPECT_TRUE(box->IsA(CQBehaviourTrigger::GetTypeId()));
    EXPECT_TRUE(box->IsA(CQBehaviour::GetTypeId()));
    EXPECT_FALSE(box->IsA(CQBehaviourTriggerPlane::GetTypeId()));
    EXPECT_FALSE(box->AllowsKindBehaviour());
    EXPECT_EQ(box->kind, kBehaviourKindTrigger);
}

} // namespace
