// The character port answered by the simulation objects: mode and body answers for body and
// system objects, the walker made and removed as the character, the contact function stored and
// hooked into the right bodies, and a walker steered through the port across a floor: moving,
// landing, the support normal and the launch.

#include "engine/objects/character_physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "engine/collision/shape.h"
#include "engine/objects/simulation_object_controller.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_world_setup.h"
#include "support/case_names.h"
#include "support/simulation_objects.h"

namespace {

constexpr float kRadius = 20.0f;

int AcceptAll(SimWorld*, SimActor*, SimActor*, void*, intptr_t, int32_t)
{
    return 1;
}

class CharacterPhysicsTest : public test_support::SteppedSimulationTest {
protected:
    void SetUp() override
    {
        SteppedSimulationTest::SetUp();
        saved_ = SetCharacterPort(&port_);
    }
    void TearDown() override
    {
        for (CQSimulationObject* object : objects_)
            if (object->objectKind == kSimObjectSystem) {
                object->system = nullptr;
                object->bodySlot = nullptr;
            }
        SetCharacterPort(saved_);
        SteppedSimulationTest::TearDown();
    }
    // A system object over the hand-made record: three parts, the reference body given or none.
    CQSimulationObject* SystemObject(bool withReference)
    {
        CQSimulationObject* object = MakeObject();
        object->objectKind = kSimObjectSystem;
        for (int i = 0; i < 3; ++i)
            parts_[i] = Body(Sphere(1.0f, 1.0f), kSimActorDynamic, {float(i), 0.0f, 0.0f, 1.0f});
        reference_ = Body(Sphere(1.0f, 1.0f), kSimActorDynamic);
        record_.bodies = parts_;
        record_.bodyCount = 3;
        record_.referenceBody = withReference ? reference_ : nullptr;
        object->system = &record_;
        object->bodySlot = &record_.referenceBody;
        return object;
    }
    // A static floor whose top is at y 0.
    SimActor* Floor()
    {
        SimActor* floor = Body(Box(1000.0f, 10.0f, 1000.0f, 0.0f), 0, {0.0f, -10.0f, 0.0f, 1.0f});
        simWorldAddActor(&simulation_->world, floor, kCollNullNode);
        return floor;
    }
    // A body object with a sphere of radius 20 at the point, in the world.
    CQSimulationObject* Walkable(const Vector3& at)
    {
        CQSimulationObject* object = MakeObject(MakeNode(at));
        SimActor* body = Body(Sphere(kRadius, 1.0f), kSimActorDynamic, at);
        body->worldNode = object->node;
        object->body = body;
        object->bodySlot = &object->body;
        EXPECT_EQ(object->Refile(nullptr), 1);
        return object;
    }

    CharacterPhysics port_;
    CharacterPort* saved_ = nullptr;
    SimSystemRecord record_{};
    SimActor* parts_[3] = {nullptr, nullptr, nullptr};
    SimActor* reference_ = nullptr;
};

// ---- mode and bodies ----------------------------------------------------------------------

enum class Made { BodyObject, BodyObjectWithoutBody, SystemWithReference, SystemWithoutReference, SystemNotBuilt };
enum class Which { None, OwnBody, Reference, FirstPart };

struct ModeCase {
    const char* name;
    Made made;
    bool hasPhysics;
    int mode;
    Which body, main, first;
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.name;
}

class CharacterPhysicsModes : public CharacterPhysicsTest, public testing::WithParamInterface<ModeCase> {
protected:
    SimActor* Expected(Which which, CQSimulationObject* object) const
    {
        switch (which) {
        case Which::OwnBody:
            return object->body;
        case Which::Reference:
            return reference_;
        case Which::FirstPart:
            return parts_[0];
        default:
            return nullptr;
        }
    }
};

TEST_P(CharacterPhysicsModes, AnswerTheObjectsKindAndBodies)
{
    const ModeCase& c = GetParam();
    CQSimulationObject* object = nullptr;
    switch (c.made) {
    case Made::BodyObject:
        object = MakeObject();
        GiveBody(object);
        break;
    case Made::BodyObjectWithoutBody:
        object = MakeObject();
        break;
    case Made::SystemWithReference:
    case Made::SystemWithoutReference:
        object = SystemObject(c.made == Made::SystemWithReference);
        break;
    case Made::SystemNotBuilt:
        object = SystemObject(true);
        object->system = nullptr;
        object->bodySlot = nullptr;
        break;
    }
    EXPECT_EQ(port_.HasPhysics(object), c.hasPhysics);
    EXPECT_EQ(port_.Mode(object), c.mode);
    EXPECT_EQ(port_.Body(object), Expected(c.body, object));
    EXPECT_EQ(port_.MainBody(object), Expected(c.main, object));
    EXPECT_EQ(port_.FirstBody(object), Expected(c.first, object));
}

INSTANTIATE_TEST_SUITE_P(
    Objects, CharacterPhysicsModes,
    testing::Values(
        ModeCase{"BodyObject", Made::BodyObject, true, 1, Which::OwnBody, Which::None, Which::OwnBody},
        ModeCase{"BodyObjectWithoutBody", Made::BodyObjectWithoutBody, false, 1, Which::None, Which::None, Which::None},
        ModeCase{"SystemWithReference", Made::SystemWithReference, true, 2, Which::None, Which::Reference,
                 Which::FirstPart},
        ModeCase{"SystemWithoutReference", Made::SystemWithoutReference, true, 2, Which::None, Which::FirstPart,
                 Which::FirstPart},
        ModeCase{"SystemNotBuilt", Made::SystemNotBuilt, false, 2, Which::None, Which::None, Which::None}),
    test_support::CaseNameFrom(&ModeCase::name));

TEST_F(CharacterPhysicsTest, NoObjectHasNoPhysicsAndNoCharacter)
{
    EXPECT_FALSE(port_.HasPhysics(nullptr));
    EXPECT_EQ(port_.Mode(nullptr), kSimObjectModeNone);
    EXPECT_EQ(port_.Body(nullptr), nullptr);
    EXPECT_EQ(port_.MainBody(nullptr), nullptr);
    EXPECT_EQ(port_.FirstBody(nullptr), nullptr);
    EXPECT_EQ(port_.CreateCharacter(nullptr, 1, 1, 1, 1), nullptr);
    EXPECT_EQ(port_.Character(nullptr), nullptr);
    EXPECT_EQ(port_.ContactCallback(nullptr), nullptr);
    port_.SetContactCallback(nullptr, &AcceptAll);
    EXPECT_EQ(port_.OnGround(nullptr), 0);
    EXPECT_EQ(port_.Flags(nullptr), 0u);
}

TEST_F(CharacterPhysicsTest, TheMoveBodyOfASystemIsItsMainBodyOnlyInAWorld)
{
    CQSimulationObject* object = SystemObject(true);
    EXPECT_EQ(CharacterMoveBody(object), nullptr) << "the reference body is in no world yet";
    simWorldAddActor(&simulation_->world, reference_, kCollNullNode);
    EXPECT_EQ(CharacterMoveBody(object), reference_);
}

// ---- the character --------------------------------------------------------------------------

struct CreateCase {
    const char* name;
    int a, b, c;
    uint32_t options;
};

class CharacterPhysicsCreate : public CharacterPhysicsTest, public testing::WithParamInterface<CreateCase> {};

TEST_P(CharacterPhysicsCreate, MakesTheWalkerWithItsOptionsAndRemovesIt)
{
    const CreateCase& c = GetParam();
    CQSimulationObject* object = Walkable({0.0f, 100.0f, 0.0f, 1.0f});
    EXPECT_EQ(port_.Character(object), nullptr);
    SimCharacter* made = port_.CreateCharacter(object, 1, c.a, c.b, c.c);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<SimulationObjectListener*>(AsWalker(made)), object->listener);
    EXPECT_EQ(port_.Character(object), made);
    EXPECT_EQ(port_.Flags(made), c.options);

    EXPECT_EQ(port_.CreateCharacter(object, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(object->listener, nullptr);
    EXPECT_EQ(port_.Character(object), nullptr);
}

// 0x9A by default: ground handling 0x2, stay down 0x8, take ground velocity 0x10, never ride 0x80.
INSTANTIATE_TEST_SUITE_P(Options, CharacterPhysicsCreate,
                         testing::Values(CreateCase{"AllOn", 1, 1, 1, 0x9Au}, CreateCase{"AllOff", 0, 0, 0, 0x80u},
                                         CreateCase{"StayDownOnly", 1, 0, 0, 0x88u},
                                         CreateCase{"GroundVelocityOnly", 0, 1, 0, 0x90u},
                                         CreateCase{"GroundHandlingOnly", 0, 0, 1, 0x82u}),
                         test_support::CaseNameFrom(&CreateCase::name));

TEST_F(CharacterPhysicsTest, AListenerThatIsNoWalkerIsNoCharacter)
{
    CQSimulationObject* object = Walkable({0.0f, 100.0f, 0.0f, 1.0f});
    object->SetListener(new test_support::RecordingListener(&told_, "other"));
    EXPECT_EQ(port_.Character(object), nullptr);
}

// ---- the contact function -------------------------------------------------------------------

TEST_F(CharacterPhysicsTest, ContactFunctionIsStoredAndHookedIntoTheBody)
{
    CQSimulationObject* object = MakeObject();
    SimActor* body = GiveBody(object);
    EXPECT_EQ(port_.ContactCallback(object), nullptr);
    port_.SetContactCallback(object, &AcceptAll);
    EXPECT_EQ(port_.ContactCallback(object), &AcceptAll);
    EXPECT_EQ(object->contactCallback, &AcceptAll);
    EXPECT_EQ(body->contactCallback, &CQSimulationObject::ContactTrampoline);
}

TEST_F(CharacterPhysicsTest, ContactFunctionOfASystemHooksItsFirstAndMainBodiesOnly)
{
    CQSimulationObject* object = SystemObject(true);
    port_.SetContactCallback(object, &AcceptAll);
    EXPECT_EQ(port_.ContactCallback(object), &AcceptAll);
    EXPECT_EQ(parts_[0]->contactCallback, &CQSimulationObject::ContactTrampoline);
    EXPECT_EQ(reference_->contactCallback, &CQSimulationObject::ContactTrampoline);
    EXPECT_EQ(parts_[1]->contactCallback, nullptr);
    EXPECT_EQ(parts_[2]->contactCallback, nullptr);
}

// ---- walking through the port ---------------------------------------------------------------

TEST_F(CharacterPhysicsTest, ADroppedWalkerIsOnTheGroundOnlyAfterLandingWithAnUpNormal)
{
    Floor();
    CQSimulationObject* object = Walkable({0.0f, kRadius + 30.0f, 0.0f, 1.0f});
    SimCharacter* character = port_.CreateCharacter(object, 1, 1, 1, 1);
    SimActor* body = port_.FirstBody(object);
    Vector3 normal = {0.0f, 0.0f, 0.0f, 1.0f};
    Frames(1);
    EXPECT_EQ(port_.OnGround(character), 0) << "still falling";
    EXPECT_FALSE(port_.SupportNormal(body, &normal));
    Frames(30);
    EXPECT_EQ(port_.OnGround(character), 1);
    ASSERT_TRUE(port_.SupportNormal(body, &normal));
    EXPECT_NEAR(normal.x, 0.0, 1e-3);
    EXPECT_NEAR(normal.y, 1.0, 1e-3);
    EXPECT_NEAR(normal.z, 0.0, 1e-3);
}

TEST_F(CharacterPhysicsTest, MoveVelocityWalksTheWalkerAlongTheFloor)
{
    Floor();
    CQSimulationObject* object = Walkable({0.0f, kRadius + 1.0f, 0.0f, 1.0f});
    SimCharacter* character = port_.CreateCharacter(object, 1, 1, 1, 1);
    Frames(10);
    SimActor* body = CharacterMoveBody(object);
    ASSERT_EQ(body, object->body);
    const float startX = body->position.x;
    port_.SetMoveVelocity(character, {60.0f, 0.0f, 0.0f, 1.0f}, 0);
    Frames(60);
    // The blend pulls towards the wanted speed against the floor's friction: most of 60.
    EXPECT_GT(port_.Velocity(body).x, 48.0f);
    EXPECT_LT(port_.Velocity(body).x, 61.0f);
    EXPECT_GT(body->position.x - startX, 40.0f);
    EXPECT_LT(body->position.x - startX, 61.0f);
    EXPECT_NEAR(body->position.z, 0.0, 0.5);
    EXPECT_EQ(port_.OnGround(character), 1) << "walking keeps it on the ground";
}

TEST_F(CharacterPhysicsTest, ThrownUpFastTheWalkerAnswersJumping)
{
    Floor();
    CQSimulationObject* object = Walkable({0.0f, kRadius + 1.0f, 0.0f, 1.0f});
    SimCharacter* character = port_.CreateCharacter(object, 1, 1, 1, 1);
    Frames(10);
    EXPECT_EQ(port_.Flags(character) & kSimCharacterJumping, 0u);
    const float restY = object->body->position.y;
    port_.SetVelocity(character, {0.0f, 400.0f, 0.0f, 1.0f}, 0, 1);
    EXPECT_NE(port_.Flags(character) & kSimCharacterJumping, 0u);
    EXPECT_NEAR(port_.Velocity(object->body).y, 400.0, 1e-3);
    Frames(5);
    EXPECT_GT(object->body->position.y, restY + 5.0f) << "it left the floor";
}

} // namespace
