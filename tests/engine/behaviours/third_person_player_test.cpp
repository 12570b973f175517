// The third-person player: the idle, walk and run blends from the speed share, walking
// forward on a negative raw y in stick mode with turns at turnRate turns a second, the camera
// and scripted modes closing 1 - (1 - turnRate)^k of the heading's gap, root motion without a
// controller, the jump speed from the body's gravity, a jump on channel 7 only while the
// character is not already jumping, and leg IK for the skeletons it knows.

#include "engine/behaviours/third_person_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/animation/actor_instance.h"
#include "engine/animation/animated_instances.h"
#include "engine/behaviours/player_animation_seam.h"
#include "engine/collision/collision_node.h"
#include "engine/collision/shape.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/objects/character_physics.h"
#include "engine/objects/simulation_object.h"
#include "engine/objects/simulation_object_controller.h"
#include "engine/physics/sim_body.h"
#include "maths/euler.h"
#include "maths/quaternion.h"
#include "stock_player_fixture.h"
#include "support/angle_reference_values.h"
#include "support/case_names.h"
#include "support/memory_system.h"

namespace {

using stock_test::StockTest;
using stock_test::kKeyJumpHeight;
using stock_test::kKeyMaxSpeed;
using test_support::ScopedTimeDelta;
using test_support::kPiDouble;

constexpr uint32_t kKeyTurnRate = 0x53b9c7c0;
constexpr uint32_t kKeyCameraRelative = 0x6f6c8aae;
constexpr uint32_t kKeyScripted = 0x91f2ea73;
constexpr uint32_t kKeyTargetPoint = 0xecd64e34;

// Leaves and groups are numbered handles, never dereferenced.
PlayerAnimNode* Handle(uintptr_t n)
{
    return reinterpret_cast<PlayerAnimNode*>(0x70000 + n * 16);
}

// The animation as the player reaches it: bones by name, root motion, and the blends it sets.
class RecordingAnimation : public PlayerAnimationPort {
public:
    RecordingAnimation() : previous_(SetPlayerAnimationPort(this)) {}
    ~RecordingAnimation() override { SetPlayerAnimationPort(previous_); }
    RecordingAnimation(const RecordingAnimation&) = delete;
    RecordingAnimation& operator=(const RecordingAnimation&) = delete;

    bool HasActor(CQActorInstance*) override { return hasActor; }
    bool HasBone(CQActorInstance*, const char* name) override
    {
        ++probes;
        return bones.count(name) != 0;
    }
    bool RootMotion(CQActorInstance*, Vector3* displacement, float* step) override
    {
        *displacement = rootDisplacement;
        *step = rootStep;
        return true;
    }
    void SetNodeBlend(PlayerAnimNode* node, float target, float seconds, float start, uint32_t flags) override
    {
        blends[node] = {target, seconds, start, flags};
    }

    struct Blend {
        float target, seconds, start;
        uint32_t flags;
    };
    bool hasActor = true;
    std::set<std::string> bones;
    int probes = 0;
    Vector3 rootDisplacement = {0.0f, 0.0f, 0.0f, 1.0f};
    float rootStep = 0.0f;
    std::map<PlayerAnimNode*, Blend> blends;

private:
    PlayerAnimationPort* previous_;
};

class ThirdPersonTest : public StockTest {
protected:
    ThirdPersonTest() { RegisterThirdPersonPlayer(); }

    CQBehaviourPlayer3rdPerson* Make(float turnRate, float maxSpeed, bool cameraRelative = false, bool pad = true)
    {
        if (pad)
            Pad();
        settings_ = Settings(CQBehaviourPlayer3rdPerson::kSettingsClassName);
        Put(settings_, kKeyTurnRate, turnRate);
        Put(settings_, kKeyMaxSpeed, maxSpeed);
        Put(settings_, kKeyCameraRelative, uint8_t(cameraRelative ? 1 : 0));
        node_ = Node(new MovingTransform(0));
        return Attach<CQBehaviourPlayer3rdPerson>(node_, settings_);
    }
    const Vector3& Velocity() const { return static_cast<MovingTransform*>(node_->TransformField())->positionA; }
    double Heading() const
    {
        float a = 0.0f, b = 0.0f, c = 0.0f;
        bQuatToEulerAngles2(node_->TransformField()->rotation, &a, &b, &c);
        return b;
    }
    void Face(float yaw)
    {
        Quaternion q;
        bQuatFromEulerAngles(&q, 0.0f, yaw, 0.0f);
        node_->TransformField()->SetRotation(q);
    }

    RecordingAnimation animation_;
    CQEntityClass* settings_ = nullptr;
    CQWorldNode* node_ = nullptr;
};

// ---- blends ----

struct BlendCase {
    const char* name;
    float share;
    // Targets by hand; times are 0.1 s for idle and 0.2 s for the others.
    float idle, walk, run;
};
void PrintTo(const BlendCase& c, std::ostream* os)
{
    *os << c.name;
}
class ThirdPersonBlend : public ThirdPersonTest, public testing::WithParamInterface<BlendCase> {};

TEST_P(ThirdPersonBlend, TheSpeedSharePicksTheLeaves)
{
    const BlendCase& c = GetParam();
    CQBehaviourPlayer3rdPerson* player = Make(0.5f, 100.0f);
    player->moveGroup = Handle(0);
    player->idleLeaf = Handle(1);
    player->walkLeaf = Handle(2);
    player->runLeaf = Handle(3);
    player->SetMoveBlend(c.share);
    const struct {
        PlayerAnimNode* leaf;
        float target;
        float seconds;
    } expected[] = {{Handle(1), c.idle, 0.1f}, {Handle(2), c.walk, 0.2f}, {Handle(3), c.run, 0.2f}};
    for (const auto& e : expected) {
        ASSERT_EQ(animation_.blends.count(e.leaf), 1u);
        const RecordingAnimation::Blend& b = animation_.blends[e.leaf];
        EXPECT_NEAR(b.target, e.target, 1e-6);
        EXPECT_EQ(b.seconds, e.seconds);
        EXPECT_EQ(b.start, -1.0f);
        EXPECT_EQ(b.flags, 0x1000u);
    }
}

INSTANTIATE_TEST_SUITE_P(Share, ThirdPersonBlend,
                         testing::Values(BlendCase{"ThreeQuartersWalksAndRunsHalfEach", 0.75f, 0.0f, 0.5f, 0.5f},
                                         BlendCase{"AQuarterWalksAndIdlesHalfEach", 0.25f, 0.5f, 0.5f, 0.0f},
                                         BlendCase{"AlmostFullRunsWhole", 0.995f, 0.0f, 0.0f, 1.0f},
                                         BlendCase{"JustOverAHalfWalksWhole", 0.505f, 0.0f, 1.0f, 0.0f},
                                         BlendCase{"HalfWalks", 0.5f, 0.0f, 1.0f, 0.0f},
                                         BlendCase{"StillIdles", 0.0f, 1.0f, 0.0f, 0.0f},
                                         BlendCase{"BackwardsCountsAsIdle", -0.6f, 1.0f, 0.0f, 0.0f}),
                         test_support::CaseNameFrom(&BlendCase::name));

TEST_F(ThirdPersonTest, OnlyTheFirstModelMadeListensForTheMoveGroup)
{
    CQBehaviourPlayer3rdPerson* player = Make(0.5f, 100.0f);
    player->modelKind = kInstanceKindPlayback;
    player->slotCount = 1;
    CQActorInstance* made = player->CreateModel(0, "hero");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->callbacks, &player->modelCallback);
    CQActorInstance* second = player->CreateModel(0, "lightmap");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->callbacks, nullptr);
    EXPECT_EQ(made->callbacks->next, nullptr) << "linked once";
    made->RemoveCallback(&player->modelCallback, 0);
    made->Release();
    second->Release();
}

TEST_F(ThirdPersonTest, WithoutAMoveGroupNoBlendIsSet)
{
    CQBehaviourPlayer3rdPerson* player = Make(0.5f, 100.0f);
    player->idleLeaf = Handle(1);
    player->SetMoveBlend(0.75f);
    EXPECT_TRUE(animation_.blends.empty());
}

// ---- stick mode ----

struct StickModeCase {
    const char* name;
    float x, y;      // raw shares
    float startYaw;
    double speed;    // along the new heading's forward, by hand (negative: backwards)
    double yawAfter; // by hand
};
void PrintTo(const StickModeCase& c, std::ostream* os)
{
    *os << c.name;
}
class ThirdPersonStick : public ThirdPersonTest, public testing::WithParamInterface<StickModeCase> {};

TEST_P(ThirdPersonStick, WalksOnNegativeYAndTurnsAtTheTurnRate)
{
    const StickModeCase& c = GetParam();
    ScopedTimeDelta step(0.5f);
    // turnRate 0.5 turns a second: a full stick turns a quarter turn in half a second.
    CQBehaviourPlayer3rdPerson* player = Make(0.5f, 200.0f);
    Face(c.startYaw);
    Input(c.x, c.y, 0.0f, 0.0f);
    player->OnSectorUpdate();
    EXPECT_NEAR(std::remainder(Heading() - c.yawAfter, 2.0 * kPiDouble), 0.0, 1e-4);
    // Per 60th of a second along the node's new forward, -z turned by the heading.
    Quaternion heading;
    bQuatFromEulerAngles(&heading, 0.0f, float(c.yawAfter), 0.0f);
    Vector3 expected;
    bQuatRotateVector(&expected, heading, Vector3{0.0f, 0.0f, float(-c.speed / 60.0), 1.0f});
    EXPECT_NEAR(Velocity().x, expected.x, 1e-3);
    EXPECT_NEAR(Velocity().y, 0.0, 1e-4);
    EXPECT_NEAR(Velocity().z, expected.z, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Mode, ThirdPersonStick,
    testing::Values(StickModeCase{"PushedForwardWalksAtFullSpeed", 0.0f, -1.0f, 0.0f, 200.0, 0.0},
                    StickModeCase{"PulledBackWalksBackwards", 0.0f, 0.5f, 0.0f, -100.0, 0.0},
                    StickModeCase{"FullRightTurnsAQuarterInHalfASecond", 1.0f, 0.0f, 1.0f, 0.0, 1.0 - kPiDouble / 2.0},
                    StickModeCase{"HalfLeftWhileWalking", -0.5f, -0.5f, 0.0f, 100.0, kPiDouble / 4.0}),
    test_support::CaseNameFrom(&StickModeCase::name));

// ---- camera and scripted modes ----

struct HeadingCase {
    const char* name;
    bool scripted;
    float turnRate;
    float startYaw;
    float cameraYaw;
    float stickX, stickY;  // camera mode
    Vector3 target;        // scripted mode
    double yawAfter;       // by hand; a scripted walk is checked against the target's direction
    double speed;          // by hand
};
void PrintTo(const HeadingCase& c, std::ostream* os)
{
    *os << c.name;
}
class ThirdPersonHeading : public ThirdPersonTest, public testing::WithParamInterface<HeadingCase> {
protected:
    ~ThirdPersonHeading() override
    {
        g_currentCamera = saved_;
        camera_->Release();
    }
    CQCamera* camera_ = new CQCamera();
    CQCamera* saved_ = g_currentCamera;
};

TEST_P(ThirdPersonHeading, ClosesTheHeadingGapByTheTurnRate)
{
    const HeadingCase& c = GetParam();
    ScopedTimeDelta step(1.0f / 60.0f);
    g_currentCamera = camera_;
    Quaternion view;
    bQuatFromEulerAngles(&view, 0.0f, c.cameraYaw, 0.0f);
    camera_->GetTransform()->SetRotation(view);
    camera_->rotation = view;
    CQBehaviourPlayer3rdPerson* player = Make(c.turnRate, 300.0f, !c.scripted);
    if (c.scripted) {
        Put(settings_, kKeyScripted, uint8_t(1));
        Put(settings_, kKeyTargetPoint, c.target);
    }
    Face(c.startYaw);
    Input(c.stickX, c.stickY, 0.0f, 0.0f);
    player->OnSectorUpdate();
    const Vector3& v = Velocity();
    const double speed = std::sqrt(double(v.x) * v.x + double(v.z) * v.z) * 60.0;
    EXPECT_NEAR(speed, c.speed, 0.05);
    const double length = std::sqrt(double(c.target.x) * c.target.x + double(c.target.z) * c.target.z);
    if (c.scripted && length > 0.0) {
        // Towards the target, whatever heading that takes.
        EXPECT_NEAR((v.x * c.target.x + v.z * c.target.z) * 60.0 / (speed * length), 1.0, 1e-4);
    } else {
        EXPECT_NEAR(std::remainder(Heading() - c.yawAfter, 2.0 * kPiDouble), 0.0, 1e-3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mode, ThirdPersonHeading,
    testing::Values(
        // Turn rate 1 closes the whole gap in one update: the camera's heading plus the stick's angle.
        HeadingCase{"CameraModeRateOneSnaps", false, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, {}, 1.0 + kPiDouble / 2.0, 300.0},
        HeadingCase{"CameraModeRateZeroNeverTurns", false, 0.0f, 0.5f, 1.0f, 0.0f, 1.0f, {}, 0.5, 300.0},
        // Half the gap of 1.0 at one 60th.
        HeadingCase{"CameraModeRateHalfClosesHalf", false, 0.5f, 0.0f, 1.0f, 0.0f, 1.0f, {}, 0.5, 300.0},
        HeadingCase{"CameraModeStillStickKeepsHeading", false, 1.0f, 0.7f, 2.0f, 0.0f, 0.0f, {}, 0.7, 0.0},
        HeadingCase{"ScriptedLongTargetMovesAtTopSpeed", true, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                    {-1000.0f, 0.0f, 0.0f, 1.0f}, 0.0, 300.0},
        HeadingCase{"ScriptedShortTargetMovesAtItsLength", true, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                    {90.0f, 0.0f, -120.0f, 1.0f}, 0.0, 150.0},
        HeadingCase{"ScriptedZeroTargetStandsAndKeepsHeading", true, 1.0f, 1.2f, 0.0f, 0.0f, 0.0f,
                    {0.0f, 0.0f, 0.0f, 1.0f}, 1.2, 0.0}),
    test_support::CaseNameFrom(&HeadingCase::name));

TEST_F(ThirdPersonTest, ScriptedWithoutATopSpeedStandsStill)
{
    ScopedTimeDelta step(1.0f / 60.0f);
    CQBehaviourPlayer3rdPerson* player = Make(1.0f, 0.0f);
    Put(settings_, kKeyScripted, uint8_t(1));
    Put(settings_, kKeyTargetPoint, Vector3{10.0f, 0.0f, 0.0f, 1.0f});
    player->OnSectorUpdate();
    EXPECT_EQ(Velocity().x, 0.0f);
    EXPECT_EQ(Velocity().z, 0.0f);
    EXPECT_TRUE(std::isfinite(Heading()));
}

TEST_F(ThirdPersonTest, WithoutAControllerTheRootMotionMovesIt)
{
    CQBehaviourPlayer3rdPerson* player = Make(0.5f, 100.0f, false, false);
    animation_.rootDisplacement = {3.0f, 0.0f, -6.0f, 1.0f};
    animation_.rootStep = 2.0f;
    Vector3 velocity, up;
    player->GetMotion(&velocity, &up);
    EXPECT_EQ(velocity.x, 0.0f) << "no model: the node stands still";
    // With a model the displacement over the step, in units a second: 60 / 2 = 30 times.
    player->model = reinterpret_cast<CQActorInstance*>(uintptr_t(0x1000));
    player->GetMotion(&velocity, &up);
    player->model = nullptr;
    EXPECT_FLOAT_EQ(velocity.x, 90.0f);
    EXPECT_FLOAT_EQ(velocity.z, -180.0f);
    EXPECT_EQ(up.y, 1.0f);
}

// A simulation object with a body of its own on the player's node, answered by the physics
// port; it all goes before the fixture's node does.
class PhysicalNode {
public:
    explicit PhysicalNode(CQWorldNode* node) : saved_(SetCharacterPort(&port)), node_(node)
    {
        // A body needs the collision node pools, as in the body tests.
        test_support::EnsureMemorySystem();
        collDestroyNodePools();
        collCreateNodePools(8, 64, 0, 1, nullptr);
        const Vector3 origin = {0.0f, 0.0f, 0.0f, 1.0f};
        CollSphere sphere{};
        sphere.centre = origin;
        sphere.radius = 20.0f;
        shape = collShapeSetup(nullptr, kCollKindSphere, &sphere, 1.0f, nullptr, 0, nullptr);
        body = simCreateActor(nullptr, shape, &origin, nullptr, kSimActorDynamic, 0, nullptr, nullptr);
        EXPECT_NE(body, nullptr);
        object = new CQSimulationObject(node);
        node->SimulationObject() = object;
        body->worldNode = node;
        object->body = body;
        object->bodySlot = &object->body;
    }
    ~PhysicalNode()
    {
        object->SetListener(nullptr);
        object->body = nullptr;
        object->bodySlot = nullptr;
        node_->SimulationObject() = nullptr;
        delete object;
        simDestroyActor(body);
        collShapeRelease(shape);
        collDestroyNodePools();
        SetCharacterPort(saved_);
    }
    PhysicalNode(const PhysicalNode&) = delete;
    PhysicalNode& operator=(const PhysicalNode&) = delete;

    CharacterPhysics port;
    CQSimulationObject* object = nullptr;
    SimActor* body = nullptr;
    CollShape* shape = nullptr;

private:
    CharacterPort* saved_;
    CQWorldNode* node_;
};

TEST_F(ThirdPersonTest, OnAPhysicsNodeTheRootMotionGoesToTheWalker)
{
    CQBehaviourPlayer3rdPerson* player = Make(0.5f, 100.0f, false, false);
    PhysicalNode physical(node_);
    player->Notify(&world_, 9);
    SimCharacter* character = physical.port.Character(physical.object);
    ASSERT_NE(character, nullptr) << "stage 9 made the walker";
    EXPECT_EQ(physical.port.Flags(character), 0x9Au) << "made with (1, 1, 1, 1)";

    animation_.rootDisplacement = {3.0f, 0.0f, -6.0f, 1.0f};
    animation_.rootStep = 2.0f;
    player->model = reinterpret_cast<CQActorInstance*>(uintptr_t(0x1000));
    Vector3 velocity, up;
    player->GetMotion(&velocity, &up);
    player->model = nullptr;
    player->ApplyMoveVelocity(velocity, character, physical.object);
    // Displacement over the step in units a second (60 / 2 = 30 times), given to the walker.
    const SimulationObjectController* walker = AsWalker(character);
    EXPECT_FLOAT_EQ(walker->moveInput.x, 90.0f);
    EXPECT_FLOAT_EQ(walker->moveInput.y, 0.0f);
    EXPECT_FLOAT_EQ(walker->moveInput.z, -180.0f);
    EXPECT_EQ(Velocity().x, 0.0f) << "the moving transform is left alone";
    EXPECT_EQ(Velocity().z, 0.0f);
}

// ---- physics: jump speed, jumps, leg IK ----

class ThirdPersonPhysics : public ThirdPersonTest {
protected:
    CQBehaviourPlayer3rdPerson* MakePhysical(float jumpHeight)
    {
        CQBehaviourPlayer3rdPerson* player = Make(0.5f, 100.0f);
        Put(settings_, kKeyJumpHeight, jumpHeight);
        object_ = Simulate(node_);
        body_ = physics_.NewBody();
        auto& o = physics_.objects[object_];
        o.physics = true;
        o.mode = kSimObjectModeBody;
        o.body = body_;
        o.firstBody = body_;
        player->Notify(&world_, 9);
        character_ = o.character;
        return player;
    }
    SimulationObjectBase* object_ = nullptr;
    SimActor* body_ = nullptr;
    SimCharacter* character_ = nullptr;
};

TEST_F(ThirdPersonPhysics, JumpSpeedComesFromTheBodysGravityOnce)
{
    CQBehaviourPlayer3rdPerson* player = MakePhysical(200.0f);
    physics_.bodies[body_].gravity = {0.0f, -600.0f, -800.0f, 1.0f};  // |g| = 1000
    physics_.bodies[body_].gravityFactor = 0.5f;
    Input(0.0f, 0.0f, 0.0f, 0.0f);
    player->OnSectorUpdate();
    EXPECT_NEAR(player->jumpSpeed, std::sqrt(0.5 * 1000.0 * 200.0 * 2.0), 0.05);
    EXPECT_EQ(physics_.bodies[body_].flagMask & 0x20u, 0x20u);
    EXPECT_EQ(physics_.bodies[body_].flagValues & 0x20u, 0x20u);
    const float kept = player->jumpSpeed;
    physics_.bodies[body_].gravity = {0.0f, -10.0f, 0.0f, 1.0f};
    player->OnSectorUpdate();
    EXPECT_EQ(player->jumpSpeed, kept) << "once known it never changes";
}

struct LeapCase {
    const char* name;
    bool pressed;
    uint32_t characterFlags;
    int32_t onGround;
    uint32_t bodyState;
    bool jumps;
};
void PrintTo(const LeapCase& c, std::ostream* os)
{
    *os << c.name;
}
class ThirdPersonLeap : public ThirdPersonPhysics, public testing::WithParamInterface<LeapCase> {};

TEST_P(ThirdPersonLeap, JumpsAlongUpOnChannelSevenOnlyFromTheGround)
{
    const LeapCase& c = GetParam();
    CQBehaviourPlayer3rdPerson* player = MakePhysical(200.0f);
    ASSERT_NE(character_, nullptr);
    physics_.bodies[body_].gravityDirection = {0.0f, 0.0f, -1.0f, 1.0f};  // up is +z here
    auto& record = physics_.Of(character_);
    record.flags = c.characterFlags;
    record.onGround = c.onGround;
    physics_.bodies[body_].state = c.bodyState;
    Input(0.0f, 0.0f, 0.0f, 0.0f, c.pressed);
    player->OnSectorUpdate();
    ASSERT_EQ(record.velocities.size(), c.jumps ? 1u : 0u);
    EXPECT_EQ(record.moves.size(), 1u) << "the walk goes to the character";
    if (c.jumps) {
        const double speed = std::sqrt(980.0 * 200.0 * 2.0);
        EXPECT_NEAR(record.velocities[0].velocity.z, speed, 0.05);
        EXPECT_NEAR(record.velocities[0].velocity.y, 0.0, 1e-3);
        EXPECT_EQ(record.velocities[0].add, 1);
        EXPECT_EQ(record.velocities[0].store, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Channel, ThirdPersonLeap,
                         testing::Values(LeapCase{"PressedOnTheGround", true, 0, 1, 0, true},
                                         LeapCase{"PressedWithTheBodyFlagged", true, 0, 0, 0x1, true},
                                         LeapCase{"NotPressed", false, 0, 1, 0, false},
                                         LeapCase{"AlreadyJumping", true, 0x20, 1, 0x1, false},
                                         LeapCase{"InTheAir", true, 0, 0, 0x80, false}),
                         test_support::CaseNameFrom(&LeapCase::name));

struct ThirdPersonLegCase {
    const char* name;
    std::vector<std::string> bones;
    uint32_t kind;
    std::vector<std::string> feet, knees, hips;
};
void PrintTo(const ThirdPersonLegCase& c, std::ostream* os)
{
    *os << c.name;
}
class ThirdPersonLegs : public ThirdPersonPhysics, public testing::WithParamInterface<ThirdPersonLegCase> {};

TEST_P(ThirdPersonLegs, TheFirstMatchingBoneSetChoosesTheSkeleton)
{
    const ThirdPersonLegCase& c = GetParam();
    CQBehaviourPlayer3rdPerson* player = MakePhysical(200.0f);
    animation_.bones.insert(c.bones.begin(), c.bones.end());
    player->model = reinterpret_cast<CQActorInstance*>(uintptr_t(0x1000));
    SimLegIK* made = player->SetupLegIK();
    player->model = nullptr;
    const auto& setups = physics_.Of(character_).legSetups;
    if (c.feet.empty()) {
        EXPECT_EQ(made, nullptr);
        EXPECT_TRUE(setups.empty());
        return;
    }
    EXPECT_NE(made, nullptr);
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups[0].skeletonKind, c.kind);
    auto hashes = [](const std::vector<std::string>& names) {
        std::vector<uint32_t> out;
        for (const std::string& n : names)
            out.push_back(HashName(n.c_str()));
        return out;
    };
    EXPECT_EQ(setups[0].feet, hashes(c.feet));
    EXPECT_EQ(setups[0].knees, hashes(c.knees));
    EXPECT_EQ(setups[0].hips, hashes(c.hips));
}

INSTANTIATE_TEST_SUITE_P(
    Skeleton, ThirdPersonLegs,
    testing::Values(ThirdPersonLegCase{"FourLegs",
                            {"lrearpaw", "lankle", "lknee", "lhip"},
                            0xCBEF8CF1,
                            {"lrearpaw", "rrearpaw", "lwrist", "rwrist"},
                            {"lankle", "rankle", "lelbow", "relbow"},
                            {"lknee", "rknee", "lshoulder", "rshoulder"}},
                    ThirdPersonLegCase{"TwoLegs", {"lankle", "lknee", "lhip"}, 0xCBEF8CF1, {"lankle", "rankle"},
                            {"lknee", "rknee"}, {"lhip", "rhip"}},
                    ThirdPersonLegCase{"TwoLegsOtherNames", {"lf_foot", "lf_knee", "lf_thigh"}, 0x5C11C590,
                            {"lf_foot", "rt_foot"}, {"lf_knee", "rt_knee"}, {"lf_thigh", "rt_thigh"}},
                    ThirdPersonLegCase{"UnknownSkeleton", {"lankle", "lknee"}, 0, {}, {}, {}}),
    test_support::CaseNameFrom(&ThirdPersonLegCase::name));

TEST_F(ThirdPersonPhysics, AnUnknownSkeletonIsProbedAgainEveryUpdate)
{
    CQBehaviourPlayer3rdPerson* player = MakePhysical(200.0f);
    player->model = reinterpret_cast<CQActorInstance*>(uintptr_t(0x1000));
    player->SetupLegIK();
    const int once = animation_.probes;
    EXPECT_GT(once, 0);
    player->SetupLegIK();
    player->model = nullptr;
    EXPECT_EQ(animation_.probes, 2 * once);
    EXPECT_TRUE(physics_.Of(character_).legSetups.empty());
}

} // namespace
