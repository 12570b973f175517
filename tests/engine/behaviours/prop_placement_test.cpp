// The prop moved by its model's animation: the node's base transform takes the animated
// position and orientation, the actor follows, the actor's reference frame (its own or its
// parent actor's) takes the offset that keeps it where it was, the record's inverse is cached
// under its flag 2, and a dynamic body of the node's simulation object is placed with the
// node while the object's physics is held off.

#include "engine/behaviours/prop_behaviour.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/animation/actor.h"
#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/physics/sim_body.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "support/actor_library_recorder.h"
#include "support/case_names.h"
#include "support/maths_compare.h"
#include "support/simulation_objects.h"

namespace {

using test_support::CaseNameFrom;
using test_support::Near4;
using test_support::NearMatrix;
using test_support::RecordingListener;

constexpr float kPlacementTolerance = 1e-5f;
constexpr Vector3 kNodeStart = {7.0f, 8.0f, 9.0f, 1.0f};
constexpr Vector3 kAnimatedPosition = {2.0f, 3.0f, 0.0f, 1.0f};
constexpr Quaternion kNoTurn = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Vector4 kNoOffset = {0.0f, 0.0f, 0.0f, 1.0f};

// A quarter turn about z taking x to y, with a translation.
Matrix44 Turned(const Vector3& translation)
{
    return {{{0.0f, 1.0f, 0.0f, 0.0f},
             {-1.0f, 0.0f, 0.0f, 0.0f},
             {0.0f, 0.0f, 1.0f, 0.0f},
             {translation.x, translation.y, translation.z, 1.0f}}};
}

Matrix44 Translation(const Vector3& translation)
{
    Matrix44 m = kMatrixIdentity;
    m.m[3][0] = translation.x;
    m.m[3][1] = translation.y;
    m.m[3][2] = translation.z;
    return m;
}

// The inverse of Turned((2, 3, 0)): the transposed turn, and -(t x transposed turn).
const Matrix44 kAnimatedInverse = {{{0.0f, -1.0f, 0.0f, 0.0f},
                                    {1.0f, 0.0f, 0.0f, 0.0f},
                                    {0.0f, 0.0f, 1.0f, 0.0f},
                                    {-3.0f, 2.0f, 0.0f, 1.0f}}};

// The animation's orientation: the quarter turn as a quaternion.
Quaternion AnimatedTurn()
{
    Quaternion q;
    bMatrixToQuat(&q, Turned({0.0f, 0.0f, 0.0f, 1.0f}));
    return q;
}

::testing::AssertionResult RotationRows(const Quaternion& q, const Matrix44& expected)
{
    Matrix44 m;
    bQuatToMatrix(&m, q);
    return NearMatrix(m, expected, kPlacementTolerance, 3);
}

// A model whose transform pushes into its actor through the engine's own library, telling
// the log when it does.
class FollowingModel : public CQActorInstance {
public:
    explicit FollowingModel(std::vector<std::string>* log) : CQActorInstance(0, "model", 0, 0, 0), log_(log) {}
    void SyncTransform(int force, int prepare) override
    {
        log_->push_back("sync(" + std::to_string(force) + "," + std::to_string(prepare) + ")");
        CQActorInstance::SyncTransform(force, prepare);
    }

private:
    std::vector<std::string>* log_;
};

// A simulation object telling the log about its change bracket, and keeping what its body
// was like when the bracket closed.
class BracketObject : public CQSimulationObject {
public:
    BracketObject(CQWorldNode* owner, std::vector<std::string>* log) : CQSimulationObject(owner), log_(log) {}
    void SetPhysicsActive(int active, int replace) override
    {
        log_->push_back("physics(" + std::to_string(active) + "," + std::to_string(replace) + ")");
        if (active != 0 && body != nullptr) {
            positionAtClose = body->position;
            stateAtClose = body->state;
        }
        CQSimulationObject::SetPhysicsActive(active, replace);
    }

    Vector3 positionAtClose = {};
    uint32_t stateAtClose = 0;

private:
    std::vector<std::string>* log_;
};

class PropPlacementTest : public test_support::SimulationObjectTest {
protected:
    void SetUp() override
    {
        SimulationObjectTest::SetUp();
        savedLibrary_ = SetActorLibrary(nullptr);
        node_ = MakeNode(kNodeStart);
        prop_ = new CQBehaviourProp(node_);
        node_->AddBehaviour(prop_);
        record_.world = kMatrixIdentity;
        record_.orientation = kNoTurn;
        record_.scale = {1.0f, 1.0f, 1.0f, 1.0f};
        model_ = new FollowingModel(&told_);
        model_->SetTransform(node_->TransformField());
        model_->actor = reinterpret_cast<bActor*>(&record_);
        prop_->model = model_;
        Base()->flags &= uint16_t(~kTransformChanged);
    }
    void TearDown() override
    {
        model_->parentActor = nullptr;
        model_->actor = nullptr;
        SetActorLibrary(savedLibrary_);
        SimulationObjectTest::TearDown();
    }
    Transform* Base() const { return node_->BaseTransform(); }
    BracketObject* MakeBracketObject()
    {
        auto* object = new BracketObject(node_, &told_);
        node_->AddBehaviour(object);
        node_->SimulationObject() = object;
        objects_.push_back(object);
        return object;
    }

    ActorLibrary* savedLibrary_ = nullptr;
    CQWorldNode* node_ = nullptr;
    CQBehaviourProp* prop_ = nullptr;
    FollowingModel* model_ = nullptr;
    Actor record_{};
    CQActorInstance parent_{0, "parent", 0, 0, 0};
};

// What the animation gives, and what the base transform holds afterwards.

struct PartsCase {
    const char* name;
    bool position;
    bool orientation;
};
void PrintTo(const PartsCase& c, std::ostream* os)
{
    *os << c.name;
}

class PropPlacementParts : public PropPlacementTest, public ::testing::WithParamInterface<PartsCase> {};

TEST_P(PropPlacementParts, GivenPartsGoIntoTheBaseTransformAndTheActorFollows)
{
    const PartsCase& c = GetParam();
    const Quaternion turn = AnimatedTurn();
    prop_->SetTransformFromAnimation(c.position ? &kAnimatedPosition : nullptr, c.orientation ? &turn : nullptr);

    const Vector3 position = c.position ? kAnimatedPosition : kNodeStart;
    EXPECT_TRUE(test_support::Near3(Base()->position, position, 0.0f));
    EXPECT_TRUE(test_support::NearQuat(Base()->rotation, c.orientation ? turn : kNoTurn, 0.0f));
    EXPECT_EQ((Base()->flags & kTransformChanged) != 0, c.position || c.orientation);
    EXPECT_EQ((Base()->flags & kTransformRotated) != 0, c.orientation);
    // The actor was handed the node's transform at once, whatever changed.
    EXPECT_EQ(told_, (std::vector<std::string>{"sync(1,0)"}));
    EXPECT_TRUE(test_support::Near3(record_.position, position, 0.0f));
    const Matrix44 world = c.orientation ? Turned(position) : Translation(position);
    EXPECT_TRUE(NearMatrix(record_.world, world, kPlacementTolerance));
}

const PartsCase kPartsCases[] = {
    {"PositionAndOrientation", true, true},
    {"PositionOnly", true, false},
    {"OrientationOnly", false, true},
    {"Neither", false, false},
};
INSTANTIATE_TEST_SUITE_P(Props, PropPlacementParts, ::testing::ValuesIn(kPartsCases), CaseNameFrom(&PartsCase::name));

// Without an actor there is nothing to follow the animation.

struct NoActorCase {
    const char* name;
    bool model;
};
void PrintTo(const NoActorCase& c, std::ostream* os)
{
    *os << c.name;
}

class PropPlacementWithoutActor : public PropPlacementTest, public ::testing::WithParamInterface<NoActorCase> {};

TEST_P(PropPlacementWithoutActor, LeavesTheNodeAndItsSimulationObjectAlone)
{
    const NoActorCase& c = GetParam();
    MakeBracketObject();
    model_->actor = nullptr;
    if (!c.model)
        prop_->model = nullptr;
    const Quaternion turn = AnimatedTurn();
    prop_->SetTransformFromAnimation(&kAnimatedPosition, &turn);
    if (!c.model)
        prop_->model = model_;
    EXPECT_TRUE(test_support::Near3(Base()->position, kNodeStart, 0.0f));
    EXPECT_EQ(Base()->flags & kTransformChanged, 0);
    EXPECT_TRUE(told_.empty());
}

const NoActorCase kNoActorCases[] = {
    {"NoModel", false},
    {"ModelWithoutActor", true},
};
INSTANTIATE_TEST_SUITE_P(Props, PropPlacementWithoutActor, ::testing::ValuesIn(kNoActorCases),
                         CaseNameFrom(&NoActorCase::name));

// The reference frame's offset: where the frame stood in the world before the move, seen from
// the moved actor. The animation puts the actor at (2, 3, 0) with a quarter turn taking x to
// y; a frame point p then lies at (p - (2, 3, 0)) turned back: (x, y) -> (y, -x).

struct FrameCase {
    const char* name;
    Vector3 actorBefore;       // the actor's translation before the move
    bool turnedBefore;         // the actor stood turned by the quarter turn already
    Vector3 frameTranslation;  // the frame's own matrix
    bool parentFrame;
    Vector4 offset;
};
void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}

class PropPlacementFrame : public PropPlacementTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(PropPlacementFrame, OffsetKeepsTheFrameWhereItStoodBeforeTheMove)
{
    const FrameCase& c = GetParam();
    record_.world = c.turnedBefore ? Turned(c.actorBefore) : Translation(c.actorBefore);
    record_.position = c.actorBefore;
    // A stale inverse left from before: the move itself must make the record compute anew.
    record_.inverse = Translation({100.0f, 100.0f, 100.0f, 1.0f});
    record_.flags |= kActorInverseCurrent;
    ActorReferenceFrame& used = c.parentFrame ? parent_.ownFrame : model_->ownFrame;
    used.matrix = Translation(c.frameTranslation);
    if (c.parentFrame)
        model_->parentActor = &parent_;

    const Quaternion turn = AnimatedTurn();
    prop_->SetTransformFromAnimation(&kAnimatedPosition, &turn);

    EXPECT_TRUE(Near4(used.offsetTranslation, c.offset, kPlacementTolerance));
    // Turned before and after: the frame is not turned against the actor.
    EXPECT_TRUE(RotationRows(used.offsetOrientation, c.turnedBefore ? kMatrixIdentity : kAnimatedInverse));
    if (c.parentFrame) {
        EXPECT_TRUE(Near4(model_->ownFrame.offsetTranslation, kNoOffset, 0.0f)) << "the own frame is not used";
        EXPECT_TRUE(test_support::NearQuat(model_->ownFrame.offsetOrientation, kNoTurn, 0.0f));
    }
    EXPECT_NE(record_.flags & kActorInverseCurrent, 0);
    EXPECT_TRUE(NearMatrix(record_.inverse, kAnimatedInverse, kPlacementTolerance));
}

const FrameCase kFrameCases[] = {
    {"ActorAtTheOriginOwnFrame", {0, 0, 0, 1}, false, {0, 0, 0, 1}, false, {-3.0f, 2.0f, 0.0f, 1.0f}},
    {"ActorOffTheOrigin", {1, 0, 0, 1}, false, {0, 0, 0, 1}, false, {-3.0f, 1.0f, 0.0f, 1.0f}},
    // Frame point (0, 5, 4) - (2, 3, 0) = (-2, 2, 4), turned back.
    {"OwnFrameOffTheActor", {0, 0, 0, 1}, false, {0, 5, 4, 1}, false, {2.0f, 2.0f, 4.0f, 1.0f}},
    // (1, 5, 4) - (2, 3, 0) = (-1, 2, 4).
    {"FrameAndActorBothOffTheOrigin", {1, 0, 0, 1}, false, {0, 5, 4, 1}, false, {2.0f, 1.0f, 4.0f, 1.0f}},
    // The frame point goes through the turn first: (0, 5, 4) -> (-5, 0, 4), plus (1, 0, 0) is
    // (-4, 0, 4); less (2, 3, 0) is (-6, -3, 4), turned back.
    {"TurnedActorCarriesItsFrame", {1, 0, 0, 1}, true, {0, 5, 4, 1}, false, {-3.0f, 6.0f, 4.0f, 1.0f}},
    {"ParentActorsFrameIsUsed", {0, 0, 0, 1}, false, {0, 5, 4, 1}, true, {2.0f, 2.0f, 4.0f, 1.0f}},
};
INSTANTIATE_TEST_SUITE_P(Props, PropPlacementFrame, ::testing::ValuesIn(kFrameCases), CaseNameFrom(&FrameCase::name));

// The engine's actors are not the only ones: a library without engine records still gets
// the node's move, and the frame is left as it was.
TEST_F(PropPlacementTest, ALibraryWithoutEngineRecordsMovesTheNodeAndLeavesTheFrame)
{
    test_support::RecordingActorLibrary library;
    model_->actor = library.CreateActor(nullptr, 1, 0, 0, "prop");
    library.calls.clear();
    const Quaternion turn = AnimatedTurn();
    prop_->SetTransformFromAnimation(&kAnimatedPosition, &turn);
    EXPECT_TRUE(test_support::Near3(Base()->position, kAnimatedPosition, 0.0f));
    EXPECT_EQ(library.CountCalls("SetActorPose(2,3,0)"), 1);
    EXPECT_TRUE(Near4(model_->ownFrame.offsetTranslation, kNoOffset, 0.0f));
    library.FreeActor(model_->actor);
    model_->actor = nullptr;
}

// A moving node keeps its base apart from the transform it is drawn with: the base takes the
// animation, the drawn transform is brought up to it, and the node's children move with it.
TEST_F(PropPlacementTest, AMovingNodeBringsItsDrawnTransformAndItsChildrenAlong)
{
    CQWorldNode* moving = test_support::AddTopLevelNode(sector_, kNodeEnabled);
    auto* current = new MovingTransform(0);
    current->SetPosition(kNodeStart);
    auto* base = new Transform(0);
    base->SetPosition(kNodeStart);
    moving->TransformField() = current;
    moving->BaseTransform() = base;
    nodes_.push_back(moving);
    CQWorldNode* child = MakeNode({8.0f, 8.0f, 9.0f, 1.0f}, moving);
    auto* prop = new CQBehaviourProp(moving);
    moving->AddBehaviour(prop);
    Actor record{};
    record.world = kMatrixIdentity;
    record.orientation = kNoTurn;
    record.scale = {1.0f, 1.0f, 1.0f, 1.0f};
    auto* model = new FollowingModel(&told_);
    model->SetTransform(current);
    model->actor = reinterpret_cast<bActor*>(&record);
    prop->model = model;

    prop->SetTransformFromAnimation(&kAnimatedPosition, nullptr);

    EXPECT_TRUE(test_support::Near3(base->position, kAnimatedPosition, 0.0f));
    EXPECT_TRUE(test_support::Near3(current->position, kAnimatedPosition, 0.0f));
    EXPECT_TRUE(test_support::Near3(record.position, kAnimatedPosition, 0.0f));
    // Moved by (-5, -5, -9) with its parent.
    EXPECT_TRUE(test_support::Near3(child->GetTransform(1)->position, {3.0f, 3.0f, 0.0f, 1.0f}, kPlacementTolerance));
    model->actor = nullptr;
}

// The cached inverse.

TEST(PropActorInverse, IsComputedOnceAndKeptUntilFlag2IsCleared)
{
    Actor record{};
    record.world = Turned(kAnimatedPosition);
    const Matrix44& first = CQBehaviourProp::CacheActorInverse(&record);
    EXPECT_TRUE(NearMatrix(first, kAnimatedInverse, kPlacementTolerance));
    EXPECT_NE(record.flags & kActorInverseCurrent, 0);

    // The matrix changes behind the flag's back: the cached inverse is what is answered.
    record.world = Translation({1.0f, 1.0f, 1.0f, 1.0f});
    const Matrix44& second = CQBehaviourProp::CacheActorInverse(&record);
    EXPECT_EQ(&second, &record.inverse);
    EXPECT_TRUE(NearMatrix(second, kAnimatedInverse, kPlacementTolerance));

    record.flags &= uint16_t(~kActorInverseCurrent);
    const Matrix44& third = CQBehaviourProp::CacheActorInverse(&record);
    EXPECT_TRUE(NearMatrix(third, Translation({-1.0f, -1.0f, -1.0f, 1.0f}), kPlacementTolerance));
    EXPECT_NE(record.flags & kActorInverseCurrent, 0);
}

// The node's simulation object: its physics held off while the node moves (a move read while
// it is on would place the bodies from the node and be told to its listener), a dynamic body
// woken and placed where the actor now stands, its links refreshed when it is in a world.

struct BodyCase {
    const char* name;
    uint32_t bodyFlags;
    bool inWorld;
    bool followsTheActor;
    bool placementPendingAtClose;  // cleared by the refresh of its links
};
void PrintTo(const BodyCase& c, std::ostream* os)
{
    *os << c.name;
}

class PropPlacementBody : public PropPlacementTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(PropPlacementBody, BracketHoldsThePhysicsOffWhileTheBodyIsPlaced)
{
    const BodyCase& c = GetParam();
    if (c.inWorld)
        MakeSimulation();
    BracketObject* object = MakeBracketObject();
    SimActor* body = GiveBody(object, c.bodyFlags);
    if (c.inWorld) {
        ASSERT_EQ(object->Refile(nullptr), 1);
    }
    ASSERT_EQ(body->world != nullptr, c.inWorld);
    object->SetListener(new RecordingListener(&told_, "l"));
    object->SetPhysicsActive(1, 0);
    simActorSleep(body, 0, 0, 1);
    told_.clear();

    const Quaternion turn = AnimatedTurn();
    prop_->SetTransformFromAnimation(&kAnimatedPosition, &turn);

    EXPECT_EQ(told_, (std::vector<std::string>{"physics(0,0)", "sync(1,0)", "physics(1,0)"}));
    EXPECT_NE(object->state & kSimObjPhysicsActive, 0u);
    const Vector3 expected = c.followsTheActor ? kAnimatedPosition : kNodeStart;
    EXPECT_TRUE(test_support::Near3(object->positionAtClose, expected, kPlacementTolerance));
    if (c.bodyFlags & kSimActorDynamic) {
        EXPECT_EQ(object->stateAtClose & kSimStateAsleep, 0u) << "woken";
        EXPECT_EQ((object->stateAtClose & kSimStatePlacementPending) != 0, c.placementPendingAtClose);
    }
}

const BodyCase kBodyCases[] = {
    {"DynamicBodyInAWorldIsWokenPlacedAndRelinked", kSimActorDynamic, true, true, false},
    {"DynamicBodyOutsideAnyWorldIsWokenAndPlaced", kSimActorDynamic, false, true, true},
    {"StaticBodyStaysWhereItWas", 0, true, false, false},
};
INSTANTIATE_TEST_SUITE_P(Props, PropPlacementBody, ::testing::ValuesIn(kBodyCases), CaseNameFrom(&BodyCase::name));

// The bracket's close is a plain "physics on": a move from the animation hands the node back to
// its physics even when code had turned the physics off before it.
TEST_F(PropPlacementTest, TheBracketClosesWithThePhysicsOnThoughItWasOff)
{
    BracketObject* object = MakeBracketObject();
    object->SetPhysicsActive(0, 0);
    ASSERT_EQ(object->state & kSimObjPhysicsActive, 0u);
    told_.clear();

    const Quaternion turn = AnimatedTurn();
    prop_->SetTransformFromAnimation(&kAnimatedPosition, &turn);

    EXPECT_EQ(told_, (std::vector<std::string>{"physics(0,0)", "sync(1,0)", "physics(1,0)"}));
    EXPECT_NE(object->state & kSimObjPhysicsActive, 0u);
}

} // namespace
