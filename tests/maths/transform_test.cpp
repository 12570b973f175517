#include "maths/transform.h"

#include "maths/matrix.h"
#include "support/maths_compare.h"
#include "support/maths_reference_values.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

using test_support::Identity;
using test_support::Near3;
using test_support::NearMatrix;
using test_support::ReferenceProduct;
using test_support::V;
using test_support::kHalfSqrt2;

constexpr float kTransformTolerance = 1e-5f;
// A quarter turn about Z: by the quaternion convention it takes the x axis to -y.
constexpr Quaternion kQuarterZ = {0.0f, 0.0f, kHalfSqrt2, kHalfSqrt2};

// Scale first, then the quarter turn about Z, then the translation, written out by hand.
Matrix44 ExpectedQuarterZ(const Vector3& s, const Vector3& p)
{
    return {{{0, -s.x, 0, 0}, {s.y, 0, 0, 0}, {0, 0, s.z, 0}, {p.x, p.y, p.z, 1}}};
}

struct TransformTest : testing::Test {
    void TearDown() override
    {
        SetTransformPools(nullptr, nullptr);
    }
};

TEST_F(TransformTest, SetWithoutMatrixGivesTheIdentityPose)
{
    Transform t(0x40);
    t.Set(0, nullptr, nullptr);
    EXPECT_EQ(t.flags, kTransformChanged);
    EXPECT_TRUE(test_support::Near4(t.position, V(0, 0, 0, 1), 0.0f));
    EXPECT_TRUE(test_support::NearQuat(t.rotation, {0, 0, 0, 1}, 0.0f));
    EXPECT_TRUE(test_support::Near4(t.scale, V(1, 1, 1, 1), 0.0f));
    EXPECT_EQ(t.ReferenceCount(), 1);
    EXPECT_EQ(t.UserCount(), 1);
    Matrix44 m;
    t.GetMatrix(&m);
    EXPECT_TRUE(NearMatrix(m, Identity(), 0.0f));

    const Vector3 at = {1, 2, 3, 7};
    t.Set(0x40, nullptr, &at);
    EXPECT_EQ(t.flags, 0x40 | kTransformChanged) << "other bits are stored as given";
    EXPECT_TRUE(test_support::Near4(t.position, at, 0.0f));
}

TEST_F(TransformTest, SettersKeepTheScaledAndRotatedBitsTrue)
{
    const struct {
        const char* name;
        void (*apply)(Transform*);
        uint16_t bits;  // expected scaled | rotated
    } cases[] = {
        {"scale 2,1,1", [](Transform* t) { t->SetScale(2, 1, 1); }, kTransformScaled},
        {"scale back to 1", [](Transform* t) { t->SetScale(2, 1, 1); t->SetScale(1, 1, 1); }, 0},
        {"rotation -identity", [](Transform* t) { t->SetRotation({0, 0, 0, -1}); }, 0},
        {"rotation about z", [](Transform* t) { t->SetRotation(kQuarterZ); }, kTransformRotated},
        {"zero angles", [](Transform* t) { t->SetRotation(kQuarterZ); t->SetEulerAngles(0, 0, 0); }, 0},
        {"whole turn", [](Transform* t) { t->SetEulerAngles(0, 6.2831855f, 0); }, kTransformRotated},
        {"small angle", [](Transform* t) { t->SetEulerAngles(0, 0, 0.25f); }, kTransformRotated},
    };
    for (const auto& c : cases) {
        Transform t(0);
        c.apply(&t);
        EXPECT_EQ(t.flags & (kTransformScaled | kTransformRotated), c.bits) << c.name;
        EXPECT_TRUE(t.flags & kTransformChanged) << c.name;
    }
}

TEST_F(TransformTest, TranslateMovesWithoutMarkingChanged)
{
    Transform t(0);
    t.SetFlags(kTransformChanged, 0);
    t.Translate(V(1, 2, 3));
    t.Translate(V(1, 1, 1));
    EXPECT_TRUE(Near3(t.position, V(2, 3, 4), 0.0f));
    EXPECT_EQ(t.flags, 0);
    EXPECT_EQ(t.SetPosition(V(5, 5, 5, 9)), kTransformChanged);
    EXPECT_EQ(t.flags, kTransformChanged);
    EXPECT_EQ(t.position.w, 1.0f) << "the fourth float is kept";
}

TEST_F(TransformTest, ZeroScaleIsReportedAndRefused)
{
    Transform t(0);
    t.SetScale(2, 3, 4);
    test_support::MessageCapture capture;
    EXPECT_EQ(t.SetScale(1, 0, 1), 0);
    EXPECT_EQ(capture.CountStartingWith("Transform::SetScale:"), 1);
    EXPECT_TRUE(Near3(t.scale, V(2, 3, 4), 0.0f));
}

TEST_F(TransformTest, MatricesAndInversesOfEveryFlagCombination)
{
    const Vector3 p = {4, -2, 7, 1};
    const Vector3 s = {2, 3, 0.5f, 1};
    const Vector3 unit = {1, 1, 1, 1};
    const struct {
        bool scaled, rotated;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        Transform t(0);
        t.SetPosition(p);
        if (c.scaled)
            t.SetScale(s.x, s.y, s.z);
        if (c.rotated)
            t.SetRotation(kQuarterZ);
        Matrix44 expected = c.rotated ? ExpectedQuarterZ(c.scaled ? s : unit, p) : Identity();
        if (!c.rotated) {
            expected.m[0][0] = c.scaled ? s.x : 1;
            expected.m[1][1] = c.scaled ? s.y : 1;
            expected.m[2][2] = c.scaled ? s.z : 1;
            expected.m[3][0] = p.x;
            expected.m[3][1] = p.y;
            expected.m[3][2] = p.z;
        }
        Matrix44 m;
        Matrix44 inverse;
        t.GetMatrix(&m);
        EXPECT_TRUE(NearMatrix(m, expected, kTransformTolerance)) << "scaled " << c.scaled << " rotated " << c.rotated;
        t.GetInverseMatrix(&inverse);
        EXPECT_TRUE(NearMatrix(ReferenceProduct(m, inverse), Identity(), kTransformTolerance))
            << "scaled " << c.scaled << " rotated " << c.rotated;
        Matrix44 m2;
        Matrix44 inverse2;
        t.GetMatrixAndInverse(&m2, &inverse2);
        EXPECT_TRUE(NearMatrix(m2, expected, kTransformTolerance));
        EXPECT_TRUE(NearMatrix(ReferenceProduct(inverse2, m2), Identity(), kTransformTolerance))
            << "scaled " << c.scaled << " rotated " << c.rotated;
    }
}

TEST_F(TransformTest, RigidMatricesIgnoreTheScale)
{
    Transform t(0);
    t.SetPosition(V(1, 2, 3));
    t.SetRotation(kQuarterZ);
    t.SetScale(5, 5, 5);
    Matrix44 rigid;
    Matrix44 inverse;
    t.GetRigidMatrix(&rigid);
    EXPECT_TRUE(NearMatrix(rigid, ExpectedQuarterZ(V(1, 1, 1), V(1, 2, 3)), kTransformTolerance));
    t.GetRigidInverseMatrix(&inverse);
    EXPECT_TRUE(NearMatrix(ReferenceProduct(rigid, inverse), Identity(), kTransformTolerance));

    // Relative to another transform: this pose seen from the other's frame.
    Transform other(0);
    other.SetPosition(V(1, 0, 0));
    Matrix44 relative;
    t.GetRigidMatrixRelativeTo(&relative, other);
    EXPECT_TRUE(NearMatrix(relative, ExpectedQuarterZ(V(1, 1, 1), V(0, 2, 3)), kTransformTolerance));

    Matrix44 shift = Identity();
    shift.m[3][2] = 10;
    Matrix44 product;
    t.MultiplyRigidMatrix(&product, shift);
    EXPECT_TRUE(NearMatrix(product, ExpectedQuarterZ(V(1, 1, 1), V(1, 2, 13)), kTransformTolerance));
}

TEST_F(TransformTest, NearlyOrthonormalMatrixKeepsTheTransformUnscaled)
{
    Transform t(0);
    t.SetScale(2, 2, 2);
    t.SetFlags(kTransformScaled, 0);
    t.SetFromMatrix(ExpectedQuarterZ(V(1, 1, 1), V(1, 2, 3)));
    EXPECT_EQ(t.flags & kTransformScaled, 0);
    EXPECT_TRUE(t.flags & kTransformRotated);
    EXPECT_TRUE(Near3(t.scale, V(2, 2, 2), 0.0f)) << "the scale field is not touched";
    EXPECT_TRUE(test_support::SameRotation(t.rotation, kQuarterZ, kTransformTolerance));
    EXPECT_TRUE(Near3(t.position, V(1, 2, 3), 0.0f));

    // Rows of length 1.01: the error 3 x 0.0201 is past the tolerance.
    t.SetFromMatrix(ExpectedQuarterZ(V(1.01f, 1.01f, 1.01f), V(0, 0, 0)));
    EXPECT_TRUE(t.flags & kTransformScaled);
    EXPECT_TRUE(Near3(t.scale, V(1.01f, 1.01f, 1.01f), kTransformTolerance));

    // The scaled bit is never given up here.
    t.SetFromMatrix(Identity());
    EXPECT_TRUE(t.flags & kTransformScaled);
    EXPECT_EQ(t.flags & kTransformRotated, 0);
}

TEST_F(TransformTest, MatrixProductKeepsTheScaleVector)
{
    Transform t(0);
    t.SetScale(3, 3, 3);
    Matrix44 a = Identity();
    a.m[3][0] = 5;
    t.SetFromMatrixProduct(a, ExpectedQuarterZ(V(2, 2, 2), V(0, 0, 1)));
    EXPECT_TRUE(Near3(t.scale, V(3, 3, 3), 0.0f));
    // (5, 0, 0) turned by the quarter turn and scaled by 2: (0, -10, 0), then moved up by 1.
    EXPECT_TRUE(Near3(t.position, V(0, -10, 1), kTransformTolerance));
}

TEST_F(TransformTest, AimingPointsRowTwoAtTheTarget)
{
    Transform t(0);
    const Vector3 from = {1, 2, 3, 1};
    const Vector3 to = {4, 6, 3, 1};
    t.AimFromTo(from, to, 0.0f);
    Matrix44 m;
    t.GetMatrix(&m);
    EXPECT_TRUE(Near3(V(m.m[2][0], m.m[2][1], m.m[2][2]), V(0.6f, 0.8f, 0), kTransformTolerance));
    EXPECT_TRUE(Near3(t.position, from, 0.0f));

    t.AimFrom(V(1, 2, -7), 0.0f);
    t.GetMatrix(&m);
    EXPECT_TRUE(Near3(V(m.m[2][0], m.m[2][1], m.m[2][2]), V(0, 0, -1), kTransformTolerance));

    t.LookAt(V(1, 2, 13), nullptr);
    t.GetMatrix(&m);
    EXPECT_TRUE(Near3(V(m.m[2][0], m.m[2][1], m.m[2][2]), V(0, 0, 1), kTransformTolerance));
}

TEST_F(TransformTest, MoveByTurnsAboutTheOriginOnlyWhenAsked)
{
    Transform t(0);
    t.SetPosition(V(1, 0, 0));
    const Vector3 offset = {0, 0, 5, 0};
    t.MoveBy(&offset, &kQuarterZ, 1);
    EXPECT_TRUE(Near3(t.position, V(0, -1, 5), kTransformTolerance));
    EXPECT_TRUE(test_support::SameRotation(t.rotation, kQuarterZ, kTransformTolerance));

    Transform u(0);
    u.SetPosition(V(1, 0, 0));
    u.MoveBy(nullptr, &kQuarterZ, 0);
    EXPECT_TRUE(Near3(u.position, V(1, 0, 0), 0.0f));
    u.MoveBy(&offset, nullptr, 1);
    EXPECT_TRUE(Near3(u.position, V(1, 0, 5), 0.0f));
}

TEST_F(TransformTest, BoundsDistancesAndContainment)
{
    Transform t(0);
    t.SetPosition(V(10, 0, 0));
    t.SetRotation(kQuarterZ);
    t.SetScale(2, 2, 2);
    OrientedBox box;
    t.TransformBounds(&box, {V(0, 0, 0), V(2, 2, 2)});
    // Centre (1, 1, 1) scaled to (2, 2, 2), turned to (2, -2, 2), moved by (10, 0, 0).
    EXPECT_TRUE(Near3(box.centre, V(12, -2, 2), kTransformTolerance));
    EXPECT_TRUE(Near3(box.halfExtents, V(2, 2, 2), kTransformTolerance));
    EXPECT_TRUE(test_support::NearQuat(box.rotation, kQuarterZ, 0.0f));

    const AABox unit = {V(-1, -1, -1), V(1, 1, 1)};
    EXPECT_TRUE(t.LocalBoxContainsPoint(V(10, 0, 0, 1), unit));
    EXPECT_TRUE(t.LocalBoxContainsPoint(V(11.5f, -1.5f, 0, 1), unit));
    EXPECT_FALSE(t.LocalBoxContainsPoint(V(12, 0, 0, 1), unit)) << "on a face is outside";

    Transform stretched(0);
    stretched.SetScale(3, 1, 1);
    EXPECT_EQ(stretched.DistanceSquared(V(0.5f, 0, 0, 1), unit), 0.0f);
    // Local x = 3, two units beyond the box: six units in world space.
    EXPECT_NEAR(stretched.DistanceSquared(V(9, 0, 0, 1), unit), 36.0f, kTransformTolerance);
}

TEST_F(TransformTest, WithinDistanceExcludesTheExactDistance)
{
    Transform t(0);
    t.SetPosition(V(1, 1, 1));
    EXPECT_FALSE(t.IsWithinDistance(V(4, 1, 1), 3.0f));
    EXPECT_TRUE(t.IsWithinDistance(V(3.9f, 1, 1), 3.0f));

    // Scaled: the test runs in local units, an ellipsoid in world space.
    Transform s(0);
    s.SetScale(4, 1, 1);
    EXPECT_TRUE(s.IsWithinDistance(V(7, 0, 0), 2.0f));
    EXPECT_FALSE(s.IsWithinDistance(V(0, 2, 0), 2.0f));
}

// Counts deletions, so the last release can be seen.
int gDeleted = 0;
struct ProbeTransform : Transform {
    ProbeTransform() : Transform(0) {}
    ~ProbeTransform() override { ++gDeleted; }
};

TEST_F(TransformTest, LastReleaseDeletesARecordThatNoPoolOwns)
{
    gDeleted = 0;
    auto* t = new ProbeTransform;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->AddRef(0), 2);
    EXPECT_EQ(t->UserCount(), 2);
    EXPECT_EQ(t->Release(0), 1);
    EXPECT_EQ(t->UserCount(), 1);
    EXPECT_EQ(gDeleted, 0);
    EXPECT_EQ(t->Release(0), 0);
    EXPECT_EQ(gDeleted, 1);

    auto* kept = new ProbeTransform;
    EXPECT_EQ(kept->AddRef(1), 2);
    EXPECT_EQ(kept->UserCount(), 1) << "keepUsers leaves the user count";
    kept->Release(1);
    kept->Release(0);
    EXPECT_EQ(gDeleted, 2);
}

TEST_F(TransformTest, PoolRecordsGoBackToTheirPoolAndAStrayReleaseIsCaught)
{
    TransformPool transforms(32);
    MovingTransformPool moving(32);
    SetTransformPools(&transforms, &moving);

    uint8_t page = 0;
    uint8_t slot = 0;
    Transform* t = nullptr;
    ASSERT_EQ(transforms.Alloc(&t, &page, &slot, kTransformRotated), 1);
    EXPECT_EQ(t->flags, kTransformRotated | kTransformChanged);
    EXPECT_EQ(t->ReferenceCount(), 1);
    MovingTransform* m = nullptr;
    ASSERT_EQ(moving.Alloc(&m, &page, &slot, kTransformRotated), 1);
    EXPECT_EQ(m->flags, kTransformRotated | kTransformMoving | kTransformChanged);

    t->AddRef(0);
    EXPECT_EQ(t->Release(0), 1);
    EXPECT_EQ(t->Release(0), 0);
    EXPECT_EQ(transforms.CountUsed(), 0u);
    EXPECT_EQ(m->Release(0), 0);
    EXPECT_EQ(moving.CountUsed(), 0u);

    test_support::MessageCapture capture;
    EXPECT_EQ(t->Release(0), 0);
    EXPECT_EQ(capture.CountStartingWith("Transform::Release:"), 1);
    EXPECT_EQ(transforms.CountUsed(), 0u);
}

TEST_F(TransformTest, CloneStartsWithFreshCountsAndTheWholeFlagWord)
{
    Transform t(kTransformSpline);
    t.SetPosition(V(1, 2, 3));
    t.SetRotation(kQuarterZ);
    t.SetScale(2, 2, 2);
    for (int i = 0; i < 4; ++i)
        t.AddRef(0);
    Transform* copy = t.Clone(nullptr, MemoryCategoryTable[kMemCategoryDefault]);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->ReferenceCount(), 1);
    EXPECT_EQ(copy->UserCount(), 1);
    EXPECT_EQ(copy->flags, t.flags);
    EXPECT_TRUE(Near3(copy->position, t.position, 0.0f));
    EXPECT_TRUE(test_support::NearQuat(copy->rotation, t.rotation, 0.0f));
    EXPECT_TRUE(Near3(copy->scale, t.scale, 0.0f));
    copy->Release(0);

    MovingTransform moving(0);
    moving.positionB = V(7, 8, 9);
    Transform* movingCopy = moving.Clone(nullptr, MemoryCategoryTable[kMemCategoryDefault]);
    ASSERT_NE(movingCopy, nullptr);
    EXPECT_TRUE(movingCopy->flags & kTransformMoving);
    EXPECT_TRUE(Near3(static_cast<MovingTransform*>(movingCopy)->positionB, V(7, 8, 9), 0.0f));
    movingCopy->Release(0);
}

TEST_F(TransformTest, FailedCloneAllocationIsReportedNotUsed)
{
    Transform t(0);
    MovingTransform moving(0);
    BlendedTransform blended(nullptr, &t, 0);
    const Transform* sources[] = {&t, &moving, &blended};
    const char* names[] = {"Transform::Clone:", "MovingTransform::Clone:", "BlendedTransform::Clone:"};
    test_support::FullHeap full;
    for (int i = 0; i < 3; ++i) {
        test_support::MessageCapture capture;
        EXPECT_EQ(sources[i]->Clone(nullptr, full.Params()), nullptr) << names[i];
        EXPECT_EQ(capture.CountStartingWith(names[i]), 1);
    }
}

TEST_F(TransformTest, ReferenceCountsStayExactUnderManyThreads)
{
    Transform* t = new Transform(0);
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([t] {
            for (int round = 0; round < kRounds; ++round) {
                t->AddRef(0);
                t->Release(0);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(t->ReferenceCount(), 1);
    EXPECT_EQ(t->UserCount(), 1);
    t->Release(0);
}

TEST_F(TransformTest, BlendedTransformStandsAtOneSourceAimedAtTheOther)
{
    auto* eye = new Transform(0);
    auto* target = new Transform(0);
    eye->SetPosition(V(0, 0, 0));
    target->SetPosition(V(0, 0, 10));
    {
        BlendedTransform blended(eye, target, 0);
        EXPECT_EQ(eye->ReferenceCount(), 2);
        EXPECT_EQ(target->ReferenceCount(), 2);
        blended.Update();
        Matrix44 m;
        blended.GetMatrix(&m);
        EXPECT_TRUE(Near3(blended.position, V(0, 0, 0), 0.0f));
        EXPECT_TRUE(Near3(V(m.m[2][0], m.m[2][1], m.m[2][2]), V(0, 0, 1), kTransformTolerance));

        // Only a target: the position stays and the transform turns to face it.
        blended.SetSourceA(nullptr);
        EXPECT_EQ(eye->ReferenceCount(), 1);
        blended.SetPosition(V(10, 0, 10));
        blended.Update();
        blended.GetMatrix(&m);
        EXPECT_TRUE(Near3(V(m.m[2][0], m.m[2][1], m.m[2][2]), V(-1, 0, 0), kTransformTolerance));

        // Both the same: a copy of the source's pose and bits.
        target->SetScale(2, 2, 2);
        blended.SetSourceA(target);
        blended.Update();
        EXPECT_TRUE(Near3(blended.position, V(0, 0, 10), 0.0f));
        EXPECT_EQ(blended.flags & (kTransformScaled | kTransformRotated), kTransformScaled);
        EXPECT_EQ(target->ReferenceCount(), 3);

        Transform* copy = blended.Clone(nullptr, MemoryCategoryTable[kMemCategoryDefault]);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(static_cast<BlendedTransform*>(copy)->SourceB(), target);
        EXPECT_EQ(target->ReferenceCount(), 5);
        copy->Release(0);
        EXPECT_EQ(target->ReferenceCount(), 3);
    }
    EXPECT_EQ(target->ReferenceCount(), 1) << "the destructor lets both sources go";
    eye->Release(0);
    target->Release(0);
}

// A stand-in actor: one transform, optionally a model of named nodes.
class FakeActor : public ActorPoseSource {
public:
    FakeActor() : transform_(new Transform(0)), serial_(bTakeChangeSerial()) {}
    ~FakeActor() { transform_->Release(0); }

    Transform* GetTransform() override { return transform_; }
    uint32_t GetChangeSerial() const override { return serial_; }
    bool HasModel() const override { return !nodes_.empty(); }
    const ActorNodePose* FindNode(uint32_t key) const override
    {
        ++lookups;
        for (const ActorNodePose& node : nodes_)
            if (node.nameKey == key)
                return &node;
        return nullptr;
    }
    bool IsPoseCurrent() const override { return poseCurrent; }
    void UpdatePose() override
    {
        poseCurrent = true;
        ++poseUpdates;
    }

    void ReplaceTransform(Transform* t)
    {
        transform_->Release(0);
        transform_ = t;
    }
    void AddNode(const ActorNodePose& node)
    {
        nodes_.push_back(node);
        serial_ = bTakeChangeSerial();
    }

    mutable int lookups = 0;
    int poseUpdates = 0;
    bool poseCurrent = false;

private:
    Transform* transform_;
    uint32_t serial_;
    std::vector<ActorNodePose> nodes_;
};

constexpr uint32_t kHandKey = 0x1234;  // a node name key of the stand-in model

TEST_F(TransformTest, AttachedTransformFollowsTheActorOrItsNode)
{
    FakeActor actor;
    actor.GetTransform()->SetPosition(V(5, 0, 0));
    {
        AttachedTransform follower(&actor, 0, 0);
        EXPECT_EQ(actor.GetTransform()->ReferenceCount(), 2);
        follower.Update();
        EXPECT_TRUE(Near3(follower.position, V(5, 0, 0), 0.0f)) << "part 0 copies the actor's pose";
    }
    EXPECT_EQ(actor.GetTransform()->ReferenceCount(), 1);

    AttachedTransform hand(&actor, kHandKey, 0);
    hand.SetPosition(V(-1, -1, -1));
    actor.AddNode({0x999, Identity(), V(1, 1, 1, 1)});
    hand.Update();
    EXPECT_TRUE(Near3(hand.position, V(-1, -1, -1), 0.0f)) << "a node the model lacks freezes the pose";

    Matrix44 nodeMatrix = Identity();
    nodeMatrix.m[3][1] = 2;
    actor.AddNode({kHandKey, nodeMatrix, V(1, 1, 1, 1)});
    hand.Update();
    EXPECT_TRUE(Near3(hand.position, V(5, 2, 0), kTransformTolerance)) << "the node's matrix, then the actor's";
    EXPECT_EQ(actor.poseUpdates, 1);
    const int lookups = actor.lookups;
    hand.Update();
    EXPECT_EQ(actor.lookups, lookups) << "the node stays cached while the layout is unchanged";

    auto* replacement = new Transform(0);
    replacement->SetPosition(V(0, 0, 7));
    actor.ReplaceTransform(replacement);
    hand.Update();
    EXPECT_EQ(replacement->ReferenceCount(), 2) << "the new actor transform is held";
    EXPECT_TRUE(Near3(hand.position, V(0, 2, 7), kTransformTolerance));
    hand.Attach(nullptr, 0);
    EXPECT_EQ(replacement->ReferenceCount(), 1);
}

TEST_F(TransformTest, ActorPartMatrixReportsAScaledNode)
{
    FakeActor actor;
    actor.GetTransform()->SetPosition(V(1, 0, 0));
    const ActorNodePose* node = nullptr;
    uint32_t serial = 0;
    Matrix44 out;
    EXPECT_EQ(GetActorPartMatrix(&actor, &node, kHandKey, &serial, &out), 0);
    EXPECT_EQ(serial, actor.GetChangeSerial());
    EXPECT_EQ(out.m[3][0], 1.0f);

    actor.AddNode({kHandKey, Identity(), V(1, 1.5f, 1, 1)});
    EXPECT_NE(GetActorPartMatrix(&actor, &node, kHandKey, &serial, &out), 0);
    ASSERT_NE(node, nullptr);
    EXPECT_NEAR(out.m[1][1], 1.5f, kTransformTolerance);
    EXPECT_NEAR(out.m[3][0], 1.0f, kTransformTolerance);
}

} // namespace
