// Times one frame of the stock players and cameras: four first-person, four third-person and
// four anim-graph third-person players walking through their characters (the graph players'
// value blocks and state nodes are plain stand-ins), four roller balls pushed along the current camera,
// four pivot controls and two tracking cameras (one travelling along a spline), all steered by one pad whose
// sticks are held, against physics that does no work. Target: the players' updates together
// at most 5 % of the game's 2 ms update budget (100 us).

#include <cstdio>
#include <cstring>
#include <string>

#include "benchmarks/engine/best_time.h"
#include "engine/animation/playback/designer_graph.h"
#include "engine/behaviours/control_behaviours.h"
#include "engine/behaviours/first_person_player.h"
#include "engine/behaviours/pivot_control.h"
#include "engine/behaviours/roller_ball.h"
#include "engine/behaviours/spline_behaviour.h"
#include "engine/behaviours/stock_cameras.h"
#include "engine/behaviours/third_person_graph_player.h"
#include "engine/behaviours/third_person_player.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/controller.h"
#include "engine/core/debug_cameras.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/physics/character_hooks.h"
#include "engine/registry/class_registry.h"
#include "engine/registry/value_layout.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr int kRounds = 31;
constexpr int kFrames = 2000;
constexpr int kEach = 4;
constexpr int kTrackingCameras = 2;
constexpr double kBudgetSeconds = 0.002;
constexpr double kTargetShare = 0.05;
constexpr uint32_t kPadName = 0x7ad0c0de;
constexpr uint32_t kSplineName = 0x5b11e000;
constexpr uint32_t kTargetName = 0x7a26e700;

// Physics that has everything and does nothing.
class IdlePhysics : public CharacterPort {
public:
    bool HasPhysics(SimulationObjectBase*) override { return true; }
    int Mode(SimulationObjectBase*) override { return kSimObjectModeBody; }
    SimActor* Body(SimulationObjectBase*) override { return body; }
    SimActor* FirstBody(SimulationObjectBase*) override { return body; }
    SimCharacter* Character(SimulationObjectBase*) override { return character; }
    bool InPhysicsWorld(SimActor*) override { return true; }
    Vector3 WorldGravity(SimActor*) override { return {0.0f, -980.0f, 0.0f, 1.0f}; }
    uint32_t State(SimActor*) override { return kSimBodyStateResting; }
    float GravityFactor(SimActor*) override { return 1.0f; }
    void GravityDirection(SimActor*, Vector3* out) override { *out = {0.0f, -1.0f, 0.0f, 1.0f}; }
    void SetFlags(SimActor*, uint32_t, uint32_t) override {}
    void AddForceAtPoint(SimActor*, const Vector3& force, const Vector3*) override { sink += force.x; }
    void SetMoveVelocity(SimCharacter*, const Vector3& velocity, int) override { sink += velocity.z; }
    void SetVelocity(SimCharacter*, const Vector3& velocity, int, int) override { sink += velocity.y; }
    CharacterContactFunction ContactCallback(SimulationObjectBase*) override { return contact; }
    void SetContactCallback(SimulationObjectBase*, CharacterContactFunction function) override { contact = function; }
    Vector3 Velocity(SimActor*) override { return {0.0f, -1.0f, 0.0f, 1.0f}; }
    CQWorldNode* Node(SimActor*) override { return nullptr; }
    void SetNode(SimActor*, CQWorldNode*) override {}
    void SetIntegrateCallback(SimActor*, CharacterIntegrateFunction) override {}
    // No leg IK: the players probe their skeletons every frame, the dearest path.
    SimLegIK* LegIK(SimCharacter*) override { return nullptr; }
    SimLegIK* SetupLegIK(SimCharacter*, int, uint32_t, const uint32_t*, const uint32_t*, const uint32_t*, int, int,
                         int) override
    {
        return nullptr;
    }
    void SetLegIKRequestSource(SimLegIK*, FootPlacementPoseSource*) override {}

    SimActor* body = reinterpret_cast<SimActor*>(uintptr_t(0x10000));
    SimCharacter* character = reinterpret_cast<SimCharacter*>(uintptr_t(0x20000));
    float sink = 0.0f;
    CharacterContactFunction contact = nullptr;
};

// A graph node that is always in one state and plays a clip of fixed length.
class StateNode : public DesignerGraphNode {
public:
    uint32_t GetCurrentState() const override { return state; }
    float ClipLength(float rate) const override { return 1.0f * rate; }
    uint32_t state = 0;
};

// What a bound graph gives the player: the MoveSpeed weights, the value blocks and the four
// state nodes (standing in MoveAndLook).
struct GraphStandIn {
    float weights[3] = {};
    float blocks[6][4] = {};
    StateNode top, movement, object, jump, walk, run;

    void Bind(CQBehaviourPlayer3rdPersonGraph* player)
    {
        top.state = HashName("Movement");
        movement.state = HashName("MoveAndLook");
        for (int i = 0; i < 3; ++i)
            player->moveSpeedWeights[i] = &weights[i];
        player->jumpParam = blocks[0];
        player->landParam = blocks[1];
        player->idleParam = blocks[2];
        player->walkParam = blocks[3];
        player->runParam = blocks[4];
        player->jumpSequenceParam = blocks[5];
        player->topLevelNode = &top;
        player->movementNode = &movement;
        player->objectNode = &object;
        player->jumpSequenceNode = &jump;
        player->walkNode = &walk;
        player->runNode = &run;
        player->walkLength = 1.2f;
        player->runLength = 0.6f;
        player->speedBlend.SetEntryCount(3);
        player->speedBlend.SetRange(0.0f, 1.0f, false);
        player->speedBlend.SetEntry(0, 0.0f, 0.5f);
        player->speedBlend.SetEntry(1, 0.0f, 1.0f);
        player->speedBlend.SetEntry(2, 0.5f, 1.0f);
        player->speedSmoother.Reset(0.0f);
        player->previousStep = 1.0f;
        player->idleTimer = 5.0f;
        player->graphBound = 1;
    }
};

// Named nodes go into the world's name tree, where references find them.
void Name(CQMode_World& world, CQWorldNode* node, uint32_t name)
{
    node->NameHashField() = name;
    node->AddToWorld(&world);
}

CQWorldNode* MakeNode(CQSector* sector, Transform* transform)
{
    CQWorldNode* node = AllocWorldNode(0);
    if (node == nullptr)
        return nullptr;
    node->Flags() |= kNodeEnabled | kNodeShown;
    sector->AddNode(node, nullptr);
    node->SetTransform(transform, 0);
    transform->Release(0);
    return node;
}

CQEntityClass* Settings(const char* className)
{
    const uint32_t hash = HashName(className);
    CQEntityClass* instance = CreateEntityClassInstance(FindTypeDescriptor(hash, nullptr), nullptr, 0, nullptr);
    const int32_t at = EngineCatalogueFieldOffset(hash, 0x515a6fdf, kNativePointerWidth);  // m_controller
    if (instance != nullptr && at >= 0) {
        const NodeValue pad{kPadName, 0, nullptr};
        std::memcpy(instance->Attributes() + at, &pad, sizeof pad);
    }
    return instance;
}

void PutNode(CQEntityClass* instance, uint32_t key, uint32_t name)
{
    const int32_t at = EngineCatalogueFieldOffset(HashName(CQBehaviourTrackingCamera::kSettingsClassName), key,
                                                  kNativePointerWidth);
    const NodeValue value{name, 0, nullptr};
    std::memcpy(instance->Attributes() + at, &value, sizeof value);
}

// One straight spline of 1000 units, in the spline's text form.
const char kSplineText[] = "# spline\n1000 <noentclass> <noentclass> 2 0 0 0 1000 0 0 1 0 0 0 1 1000 0 0 1000 0 10";

} // namespace

int main()
{
    timedelta = 1.0f / 60.0f;
    g_frameStepSixtieths = 1.0f;
    GetNodeDataPools().Configure(8, 64, 0, 0, nullptr);
    AllocBehaviourFactoryTable(32);
    AllocRefCountedFactoryTable(8);
    CQController::RegisterClass();
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    IdlePhysics physics;
    CharacterPort* savedPort = SetCharacterPort(&physics);
    CQMode_World world("Bench");
    auto* sector = new CQSector("Players", nullptr, &world);
    world.AddSector(sector);
    sector->sectorFlags |= kSectorInActiveSet | kSectorActive | kSectorVisible | kSectorLoadedWithoutPackage;

    // The pad, its sticks held half over to one side and forward.
    CQWorldNode* padNode = MakeNode(sector, new Transform(0));
    Name(world, padNode, kPadName);
    auto* padBehaviour = new CQBehaviourController(padNode);
    padNode->AddBehaviour(padBehaviour);
    auto* pad = new CQController();
    const ControllerChannelDesc channels[] = {{"WalkX", "", 4, 0, 0, 0, 1}, {"WalkY", "", 4, 0, 0, 0, 1},
                                              {"LookX", "", 4, 0, 0, 0, 1}, {"LookY", "", 4, 0, 0, 0, 1},
                                              {"Jump", "", 4, 0, 0, 0, 1}};
    pad->Bind(0, 5, channels, nullptr);
    pad->SetStick(0, 0, 1, 1.0f);
    pad->SetStick(1, 2, 3, 1.0f);
    const int32_t held[] = {9000, 20000, 3000, -2000, 0};
    for (int i = 0; i < 5; ++i)
        pad->Channel(i)->value = held[i];
    pad->Update();
    padBehaviour->controllers[0] = pad;

    CQCamera* viewer = new CQCamera();
    CQCamera* savedCamera = g_currentCamera;
    g_currentCamera = viewer;

    CQBehaviour* players[5 * kEach] = {};
    CQEntityClass* instances[4 * kEach + kTrackingCameras] = {};
    SimulationObjectBase* objects[4 * kEach] = {};
    GraphStandIn graphs[kEach];
    int count = 0;
    for (int i = 0; i < kEach; ++i) {
        CQWorldNode* walker = MakeNode(sector, new MovingTransform(0));
        objects[2 * i] = new SimulationObjectBase(walker);
        walker->SimulationObject() = objects[2 * i];
        auto* player = new CQBehaviourPlayer1stPerson(walker);
        walker->AddBehaviour(player);
        instances[2 * i] = Settings(CQBehaviourPlayer1stPerson::kSettingsClassName);
        player->SetEntityInstance(instances[2 * i]);
        player->Notify(&world, 9);
        players[count++] = player;

        CQWorldNode* rolling = MakeNode(sector, new Transform(0));
        objects[2 * i + 1] = new SimulationObjectBase(rolling);
        rolling->SimulationObject() = objects[2 * i + 1];
        auto* ball = new CQBehaviourRollerBall(rolling);
        rolling->AddBehaviour(ball);
        instances[2 * i + 1] = Settings(CQBehaviourRollerBall::kSettingsClassName);
        ball->SetEntityInstance(instances[2 * i + 1]);
        players[count++] = ball;

        CQWorldNode* pivoting = MakeNode(sector, new Transform(0));
        auto* pivot = new korvex::engine::BehaviourPivotControl(pivoting);
        pivoting->AddBehaviour(pivot);
        if (pivot->controller.ChannelCount() >= kDebugCamChannelCount) {
            pivot->controller.Channel(kDebugCamStrafe)->value = 12000;
            pivot->controller.Channel(kDebugCamAllowMouse)->value = 1;
            pivot->controller.Channel(kDebugCamLeftRight)->value = 30;
        }
        players[count++] = pivot;

        CQWorldNode* striding = MakeNode(sector, new MovingTransform(0));
        objects[2 * kEach + i] = new SimulationObjectBase(striding);
        striding->SimulationObject() = objects[2 * kEach + i];
        auto* third = new CQBehaviourPlayer3rdPerson(striding);
        striding->AddBehaviour(third);
        instances[2 * kEach + i] = Settings(CQBehaviourPlayer3rdPerson::kSettingsClassName);
        third->SetEntityInstance(instances[2 * kEach + i]);
        third->Notify(&world, 9);
        players[count++] = third;

        CQWorldNode* graphed = MakeNode(sector, new MovingTransform(0));
        objects[3 * kEach + i] = new SimulationObjectBase(graphed);
        graphed->SimulationObject() = objects[3 * kEach + i];
        auto* graphPlayer = new CQBehaviourPlayer3rdPersonGraph(graphed);
        graphed->AddBehaviour(graphPlayer);
        instances[3 * kEach + kTrackingCameras + i] = Settings(CQBehaviourPlayer3rdPersonGraph::kGraphSettingsClassName);
        graphPlayer->SetEntityInstance(instances[3 * kEach + kTrackingCameras + i]);
        graphPlayer->Notify(&world, 9);
        graphs[i].Bind(graphPlayer);
        players[count++] = graphPlayer;
    }

    // Two tracking cameras: one travelling along a spline, one between two plain nodes.
    CQWorldNode* splineNode = MakeNode(sector, new Transform(0));
    Name(world, splineNode, kSplineName);
    auto* spline = new CQBehaviourSpline(splineNode);
    splineNode->AddBehaviour(spline);
    world.reader.StartStream(kSplineText, sizeof kSplineText - 1);
    spline->ReadData(&world);
    spline->Notify(&world, 0);
    CQWorldNode* target = MakeNode(sector, new Transform(0));
    target->TransformField()->SetPositionXYZ(500.0f, 0.0f, -300.0f);
    Name(world, target, kTargetName);
    CQBehaviourTrackingCamera* cameras[kTrackingCameras] = {};
    for (int i = 0; i < kTrackingCameras; ++i) {
        CQWorldNode* node = MakeNode(sector, new Transform(0));
        cameras[i] = new CQBehaviourTrackingCamera(node);
        node->AddBehaviour(cameras[i]);
        CQEntityClass* settings = Settings(CQBehaviourTrackingCamera::kSettingsClassName);
        instances[3 * kEach + i] = settings;
        PutNode(settings, 0xe61b2592, i == 0 ? kSplineName : kPadName);  // m_source
        PutNode(settings, 0xfe701d84, kTargetName);                       // m_target
        cameras[i]->SetEntityInstance(settings);
        cameras[i]->Notify(&world, 0);
    }

    if (instances[0] == nullptr || cameras[0]->positionFollower == nullptr || pad->Stick(0).magnitude == 0.0f) {
        std::printf("bench_stock_players: the players were not set up\n");
        return 1;
    }
    const double playersFrame = BestSecondsPerRun(kRounds, kFrames, [&] {
        for (int i = 0; i < count; ++i)
            players[i]->OnSectorUpdate();
    });
    const double camerasFrame = BestSecondsPerRun(kRounds, kFrames, [&] {
        for (CQBehaviourTrackingCamera* camera : cameras)
            camera->OnSectorUpdate();
    });

    const double share = playersFrame / kBudgetSeconds;
    std::printf("stock players: %d first-person, %d third-person, %d anim-graph third-person, %d roller balls, "
                "%d pivot controls; %d tracking cameras\n",
                kEach, kEach, kEach, kEach, kEach, kTrackingCameras);
    std::printf("players' updates:  %8.2f us/frame  %5.2f %% of 2 ms (target at most %.0f %%)\n", playersFrame * 1e6,
                share * 100.0, kTargetShare * 100.0);
    std::printf("tracking cameras:  %8.2f us/frame  %5.2f %% of 2 ms\n", camerasFrame * 1e6,
                camerasFrame / kBudgetSeconds * 100.0);
    std::printf("together:          %8.2f us/frame  %5.2f %% of 2 ms\n", (playersFrame + camerasFrame) * 1e6,
                (playersFrame + camerasFrame) / kBudgetSeconds * 100.0);
    std::printf("(checksum %g)\n", double(physics.sink));

    g_currentCamera = savedCamera;
    viewer->Release();
    for (CQEntityClass* instance : instances)
        if (instance != nullptr)
            instance->Release();
    world.RemoveSector(sector);
    delete sector;
    for (SimulationObjectBase* object : objects)
        delete object;
    SetCharacterPort(savedPort);
    return 0;
}
