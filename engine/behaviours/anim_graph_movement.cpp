#include "engine/behaviours/anim_graph_movement.h"

#include "engine/animation/actor_instance.h"
#include "engine/animation/playback/anim_graph_instance.h"
#include "engine/animation/playback/designer_graph.h"
#include "engine/behaviours/camera_behaviour.h"
#include "engine/behaviours/control_behaviours.h"
#include "engine/behaviours/player_animation_seam.h"
#include "engine/behaviours/stock_player_support.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/controller.h"
#include "engine/core/frame_loop.h"
#include "engine/physics/character_hooks.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/euler.h"
#include "maths/frustum.h"
#include "maths/quaternion.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

using Movement = CQBehaviourAnimGraphMovementTest;

constexpr float kDegreesPerRadian = 57.29578f;
// Within this many degrees of the movement direction the graph turns the body itself.
constexpr float kTurnThresholdDegrees = 45.0f;
// The node closes 1 - 0.95^k of its remaining yaw in a step of k 60ths of a second.
constexpr float kTurnKeep = 0.95f;
constexpr float kSecondsPerSixtieth = 0.016666668f;
constexpr float kSprintSavedSpeed = 1.0f;
constexpr int kMoveStick = 0;
constexpr int kDirectionStick = 1;
constexpr uint16_t kRootMotionTransformFlag = kMovingIntegrateAlways;

// Bound by index: 0 speed states, 1-6 direction, 7-10 speed, 11 head look-at, 12 foot IK,
// 13-16 orientation.
constexpr const char* kNodeNames[] = {"SpeedStates", "Walk",       "Run",    "BreatheToWalk",  "BreatheToRun",
                                      "RunToBreathe", "DirectionF", "Move",   "BreatheToMove",  "MoveToBreathe",
                                      "SpeedD",       "HeadLookAt", "FootIK", "Sprint",         "WalkOrientation",
                                      "RunOrientation", "Breathe"};
constexpr int32_t kSpeedStatesIndex = 0;
constexpr int32_t kFirstDirection = 1;
constexpr int32_t kFirstSpeed = 7;
constexpr int32_t kHeadLookAtIndex = 11;
constexpr int32_t kFootIKIndex = 12;
constexpr int32_t kFirstOrientation = 13;
// The look-at target is the value block's second four-float vector.
constexpr int kLookAtTargetWord = 4;

constexpr const char* kSpeedStateNames[Movement::kSpeedStateCount] = {
    "Breathe", "Move", "Sprint", "BreatheToMove", "MoveToBreathe", "BreatheToSprint", "SprintToBreathe", "MoveToSprint",
    "SprintToMove"};
uint32_t gSpeedStates[Movement::kSpeedStateCount] = {};

constexpr const char* kLookAtBones[] = {"Head"};
const AnimGraphBoneList kLookAtBoneList{1, kLookAtBones};

constexpr char kToMove[] = "ToMove";
constexpr char kToBreathe[] = "ToBreathe";
constexpr char kToSprint[] = "ToSprint";

void BindMovementGraph(void* user)
{
    if (user != nullptr)
        static_cast<Movement*>(user)->BindGraph();
}

float YawOf(const Quaternion& q)
{
    float a = 0.0f, b = 0.0f, c = 0.0f;
    bQuatToEulerAngles2(q, &a, &b, &c);
    return b;
}

// The camera's yaw, its view brought up to date first when out of date.
float CameraYaw(CQCamera* camera)
{
    if (camera == nullptr)
        return 0.0f;
    if ((camera->flags & kCameraViewDirty) != 0)
        camera->ComputeView(nullptr);
    return YawOf(camera->rotation);
}

void SetSwitch(DesignerGraphNode* node, int32_t on)
{
    if (node != nullptr)
        node->SetUpdateSwitch(on);
}

template <size_t N>
void Fill(float* (&values)[N], float value)
{
    for (float* each : values)
        if (each != nullptr)
            *each = value;
}

CQController* PlayerControllerOf(CQMode_World* world)
{
    CQBehaviour* found = world != nullptr ? world->FindBehaviourOnNamedNode(Movement::kControllerNodeName,
                                                                           kBehaviourKindController, nullptr)
                                          : nullptr;
    // Another class filed under the controller kind has no controllers to read.
    return found != nullptr && found->IsA(CQBehaviourController::GetTypeId())
               ? static_cast<CQBehaviourController*>(found)->controllers[0]
               : nullptr;
}

bool ChannelDown(const CQController* input, int channel)
{
    const InputChannel* c = input->Channel(channel);
    return c != nullptr && c->value > 0;
}


} // namespace

CQBehaviourAnimGraphMovementTest::CQBehaviourAnimGraphMovementTest(CQWorldNode* owner)
    : CQBehaviourAnimGraphCharacter(owner)
{
    ResetMovement();
    SetCallbackFlags(kCallbackSectorRefresh, kCallbackSectorRefresh, 1, 0, 1);
}

CQBehaviourAnimGraphMovementTest::~CQBehaviourAnimGraphMovementTest()
{
    ResetMovement();
    // The graph may outlive this behaviour (a shared model): it must not call back into it.
    if (CQAnimGraphInstance* graph = Graph())
        graph->SetUserCallbacks(nullptr, nullptr, nullptr);
}

uint32_t CQBehaviourAnimGraphMovementTest::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourAnimGraphMovementTest::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourAnimGraphCharacter::IsA(typeId);
}

void CQBehaviourAnimGraphMovementTest::ResetMovement()
{
    cameraMode = 0;
    speed = previousSpeed = angle = previousAngle = savedAngle = savedSpeed = 0.0f;
    std::fill(std::begin(directionValues), std::end(directionValues), nullptr);
    std::fill(std::begin(speedValues), std::end(speedValues), nullptr);
    std::fill(std::begin(orientationValues), std::end(orientationValues), nullptr);
    headLookAtValue = footIKValue = nullptr;
    headLookAtNode = footIKNode = speedStatesNode = nullptr;
    fixedCamera = followCamera = currentCamera = nullptr;
    ball = nullptr;
}

void CQBehaviourAnimGraphMovementTest::StartGraph()
{
    if (CQAnimGraphInstance* graph = Graph())
        graph->SetUserCallbacks(this, &BindMovementGraph, nullptr);
    CQBehaviourAnimGraphCharacter::StartGraph();
    CQSector* sector = node != nullptr && !node->IsNone() ? node->Sector() : nullptr;
    auto cameraOn = [sector](const char* name) -> CQBehaviourCamera* {
        CQBehaviour* found =
            sector != nullptr ? sector->FindBehaviourOnNamedNode(name, kBehaviourKindCamera, nullptr) : nullptr;
        return found != nullptr && found->IsA(CQBehaviourCamera::GetTypeId()) ? static_cast<CQBehaviourCamera*>(found)
                                                                              : nullptr;
    };
    fixedCamera = cameraOn(kFixedCameraName);
    followCamera = cameraOn(kFollowCameraName);
    currentCamera = fixedCamera;
}

void CQBehaviourAnimGraphMovementTest::StopGraph()
{
    ResetMovement();
    CQBehaviourAnimGraphCharacter::StopGraph();
}

void CQBehaviourAnimGraphMovementTest::BindGraph()
{
    CQAnimGraphInstance* graph = Graph();
    if (graph == nullptr)
        return;
    graph->BindParameterNames(int32_t(std::size(kNodeNames)), kNodeNames);
    for (int i = 0; i < kDirectionCount; ++i)
        directionValues[i] = graph->GetParameter(kFirstDirection + i);
    for (int i = 0; i < kSpeedCount; ++i)
        speedValues[i] = graph->GetParameter(kFirstSpeed + i);
    for (int i = 0; i < kOrientationCount; ++i)
        orientationValues[i] = graph->GetParameter(kFirstOrientation + i);
    headLookAtValue = graph->GetParameter(kHeadLookAtIndex);

    speedStatesNode = graph->FindNode(kSpeedStatesIndex);
    headLookAtNode = graph->FindNode(kHeadLookAtIndex);
    if (headLookAtNode != nullptr)
        headLookAtNode->SetBoneList(&kLookAtBoneList);
    footIKValue = graph->GetParameter(kFootIKIndex);
    footIKNode = graph->FindNode(kFootIKIndex);
    if (footIKNode != nullptr)
        footIKNode->SetBoneList(&kLookAtBoneList);

    for (int i = 0; i < kSpeedStateCount; ++i)
        gSpeedStates[i] = HashName(kSpeedStateNames[i]);

    Fill(directionValues, 0.0f);
    Fill(speedValues, 0.0f);
    Fill(orientationValues, 0.0f);
    speed = previousSpeed = angle = previousAngle = 0.0f;

    if (headLookAtValue != nullptr) {
        CQSector* sector = node != nullptr && !node->IsNone() ? node->Sector() : nullptr;
        CQMode_World* world = sector != nullptr ? sector->world : nullptr;
        ball = world != nullptr ? world->FindNodeByName(kBallName, nullptr) : nullptr;
        AimHeadAtBall();
    }
    SetSwitch(headLookAtNode, 0);
    SetSwitch(footIKNode, 0);
    graph->SetRootMotion(1);
}

bool CQBehaviourAnimGraphMovementTest::AimHeadAtBall()
{
    Transform* placed = ball != nullptr ? ball->GetTransform(0) : nullptr;
    if (headLookAtValue == nullptr || placed == nullptr)
        return false;
    // A node whose value block has no room for the target is left alone rather than written
    // past its end.
    const int32_t blockBytes = headLookAtNode != nullptr ? GetDesignerNodeSizeB(headLookAtNode->TypeIndex()) : 0;
    if (blockBytes < int32_t(sizeof(float)) * (kLookAtTargetWord + 4))
        return false;
    const Vector3& p = placed->position;
    float* target = headLookAtValue + kLookAtTargetWord;
    target[0] = p.x;
    target[1] = p.y;
    target[2] = p.z;
    target[3] = p.w;
    return true;
}

void CQBehaviourAnimGraphMovementTest::OnSectorRefresh()
{
    if (AimHeadAtBall() && model != nullptr)
        model->MarkDirty();
    SetSwitch(headLookAtNode, 1);
}

int32_t CQBehaviourAnimGraphMovementTest::SpeedStateIndex() const
{
    if (speedStatesNode == nullptr)
        return -1;
    const uint32_t state = speedStatesNode->GetCurrentState();
    for (int32_t i = 0; i < kSpeedStateCount; ++i)
        if (gSpeedStates[i] == state && state != 0)
            return i;
    return -1;
}

void CQBehaviourAnimGraphMovementTest::OnSectorUpdate()
{
    CQCamera* camera = currentCamera != nullptr ? currentCamera->camera : g_currentCamera;
    const int32_t state = SpeedStateIndex();
    float direction = 0.0f;  // degrees
    float turn = 0.0f;       // degrees
    float wanted = 0.0f;

    SimulationObjectBase* object = node != nullptr && !node->IsNone() ? AsSimulationObject(node->SimulationObject())
                                                                     : nullptr;
    CharacterPort& physics = GetCharacterPort();
    SimCharacter* character = object != nullptr ? physics.Character(object) : nullptr;
    if (character != nullptr && physics.LegIK(character) == nullptr && model != nullptr &&
        GetPlayerAnimationPort().HasActor(model))
        SetupLegIK();

    Transform* base = nullptr;
    if (node != nullptr && !node->IsNone())
        base = node->BaseTransform() != nullptr ? node->BaseTransform() : node->TransformField();
    const float yaw = base != nullptr ? YawOf(base->rotation) : 0.0f;
    CQSector* sector = node != nullptr && !node->IsNone() ? node->Sector() : nullptr;
    CQMode_World* world = sector != nullptr ? sector->world : nullptr;
    CQController* input = PlayerControllerOf(world);
    CQAnimGraphInstance* graph = Graph();

    if (input != nullptr) {
        const ControllerStick& heading = input->Stick(kMoveStick);
        const ControllerStick& way = input->Stick(kDirectionStick);
        const float h = bWrapAngle(heading.direction);
        if (way.magnitude > 0.0f) {
            const float yc = CameraYaw(camera);
            direction =
                -bWrapAngle(bWrapAngle(yc + way.direction - kPi) - bWrapAngle(yaw + kPi)) * kDegreesPerRadian;
        }
        if (heading.magnitude > 0.0f) {
            const float yc = CameraYaw(camera);
            const float e = cameraMode == 1 ? yc : 0.0f;
            const float target = bWrapAngle(bWrapAngle(h + kPi + e) - kPi);
            if (direction > -kTurnThresholdDegrees && direction <= kTurnThresholdDegrees) {
                turn = -bWrapAngle(target - yaw) * kDegreesPerRadian;
            } else if (base != nullptr) {
                const float share = 1.0f - std::pow(kTurnKeep, timedelta * 60.0f);
                Quaternion q;
                bQuatFromEulerAngles(&q, 0.0f, bLerpAngle(yaw, target, share), 0.0f);
                base->SetRotation(q);
            }
        }
        wanted = way.magnitude;

        if (state >= 0 && graph != nullptr) {
            const bool sprint = ChannelDown(input, kSprintChannel);
            auto toSprint = [&] {
                if (sprint)
                    graph->SendEvent(kToSprint);
            };
            auto toMove = [&] {
                if (wanted > 0.0f)
                    graph->SendEvent(kToMove);
            };
            auto toBreathe = [&] {
                if (wanted == 0.0f)
                    graph->SendEvent(kToBreathe);
            };
            switch (state) {
            case kBreathe:
            case kSprintToBreathe:
                toSprint();
                toMove();
                break;
            case kMove:
            case kBreatheToMove:
                toSprint();
                toBreathe();
                if (wanted == 0.0f) {
                    // The stick was let go: keep sending what was sent two updates ago.
                    savedAngle = previousAngle;
                    savedSpeed = previousSpeed;
                    direction = savedAngle;
                    wanted = savedSpeed;
                }
                break;
            case kSprint:
            case kMoveToSprint:
                if (!sprint) {
                    toMove();
                    toBreathe();
                }
                break;
            case kMoveToBreathe:
                toSprint();
                toMove();
                direction = savedAngle;
                wanted = savedSpeed;
                break;
            case kBreatheToSprint:
                if (!sprint) {
                    toMove();
                    toBreathe();
                }
                savedAngle = 0.0f;
                savedSpeed = kSprintSavedSpeed;
                break;
            case kSprintToMove:
                toSprint();
                toBreathe();
                break;
            default:
                break;
            }
        }

        if (StockChannelEdge(input, kCameraChannelA) != kEdgeNone ||
            StockChannelEdge(input, kCameraChannelB) != kEdgeNone) {
            cameraMode = cameraMode == 0 ? 1 : 0;
            CQBehaviourCamera* next = cameraMode == 1 ? followCamera : fixedCamera;
            if (next != nullptr) {
                if (CQMode_World* current = GetCurrentWorld())
                    current->SetCamera(next, 0);
                currentCamera = next;
            }
        }
    }

    Vector3 velocity{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 displacement{};
    float step = 0.0f;
    if (model != nullptr && GetPlayerAnimationPort().RootMotion(model, &displacement, &step) && step != 0.0f)
        velocity = {displacement.x * 60.0f / step, displacement.y * 60.0f / step, displacement.z * 60.0f / step, 1.0f};
    Transform* moving = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    if (character != nullptr && physics.HasPhysics(object)) {
        physics.SetMoveVelocity(character, velocity, 0);
    } else if (moving != nullptr && (moving->flags & kTransformMoving) != 0 &&
               (moving->flags & kRootMotionTransformFlag) == 0) {
        auto* m = static_cast<MovingTransform*>(moving);
        m->positionA = {velocity.x * kSecondsPerSixtieth, velocity.y * kSecondsPerSixtieth,
                        velocity.z * kSecondsPerSixtieth, velocity.w * kSecondsPerSixtieth};
    }

    Fill(directionValues, direction);
    Fill(speedValues, wanted);
    Fill(orientationValues, turn);
    previousSpeed = speed;
    previousAngle = angle;
    speed = wanted;
    angle = direction;
    SetSwitch(headLookAtNode, 0);
    SetSwitch(footIKNode, 0);
    CQBehaviourProp::OnSectorUpdate();
}

void RegisterAnimGraphMovementTest()
{
    RegisterBehaviourClass<CQBehaviourAnimGraphMovementTest>(CQBehaviourAnimGraphMovementTest::kClassName, 0);
}
