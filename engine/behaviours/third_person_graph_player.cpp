#include "engine/behaviours/third_person_graph_player.h"

#include "engine/animation/actor.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/actor_instance.h"
#include "engine/animation/animated_instances.h"
#include "engine/animation/playback/anim_graph_instance.h"
#include "engine/animation/playback/designer_graph.h"
#include "engine/behaviours/anim_graph_behaviour.h"
#include "engine/behaviours/player_animation_seam.h"
#include "engine/behaviours/stock_player_support.h"
#include "engine/collision/contact.h"
#include "engine/core/controller.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/physics/character_hooks.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_actor_motion.h"
#include "engine/physics/world/sim_contact.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/quaternion.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/name_hash.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace {

using GraphPlayer = CQBehaviourPlayer3rdPersonGraph;

constexpr uint32_t kKeyAnimGraph = 0x86397ea2;  // m_animationgraph

constexpr int kModelLoaded = 0;
constexpr int kModelUnloading = 1;
constexpr float kSixtiethsPerSecond = 60.0f;
// Value blocks: the int value is the first word; clip nodes keep their phase, and the jump
// sequence its state name hash, in the third.
constexpr int kThirdWord = 2;
constexpr int kThirdWordBytes = 3 * 4;
constexpr int kIdleVariants = 3;
constexpr float kRandomRange = 32767.0f;
constexpr float kSpeedShareJumpFar = 0.5f;
// Attach flags: position, orientation and scale follow the hand.
constexpr uint32_t kCarryAttachFlags = 7;
// The player's graph plays in small pools: node slots, their bytes, pose buffers.
constexpr int32_t kGraphNodeSlots = 40;
constexpr int32_t kGraphNodeSlotBytes = 1024;
constexpr int32_t kGraphPoseBuffers = 8;

constexpr const char* kNodeNames[GraphPlayer::kNodeCount] = {
    "TopLevel",  "MoveAndLook", "Movement", "Turn", "MoveSpeed", "Idle",   "Walk",   "Run",    "Look",    "LookUp",
    "LookDown",  "LookLeft",    "LookRight", "JumpSequence", "Jump", "Land", "Object", "FootIK", "ObjectRef"};
static_assert(std::size(kNodeNames) == GraphPlayer::kNodeCount);

constexpr const char* kToeBones[] = {"RToes", "LToes"};
const AnimGraphBoneList kToeBoneList{2, kToeBones};

// The ball is carried this far from the wrist.
constexpr Vector3 kCarryPosition = {-7.41f, -6.722f, 1.329f, 1.0f};

// State-name tables, rebuilt at every binding.
enum TopState { kTopMovement = 0, kTopJumpSequence };
enum JumpState { kJumpJump = 0, kJumpInAir, kJumpLand };
enum MovementState { kMoveAndLookState = 0, kMoveObject };
enum ObjectState { kObjectCarry = 0, kObjectThrow };
constexpr const char* kTopStateNames[] = {"Movement", "JumpSequence"};
constexpr const char* kJumpStateNames[] = {"Jump", "InAir", "Land"};
constexpr const char* kMovementStateNames[] = {"MoveAndLook", "Object"};
constexpr const char* kObjectStateNames[] = {"Carry", "Throw"};
uint32_t gTopStates[std::size(kTopStateNames)] = {};
uint32_t gJumpStates[std::size(kJumpStateNames)] = {};
uint32_t gMovementStates[std::size(kMovementStateNames)] = {};
uint32_t gObjectStates[std::size(kObjectStateNames)] = {};

constexpr char kEventJump[] = "Jump";
constexpr char kEventLand[] = "Land";
constexpr char kEventEndJump[] = "EndJump";
constexpr char kEventEndLand[] = "EndLand";
constexpr char kEventThrow[] = "Throw";
constexpr char kEventUseObject[] = "UseObject";

template <size_t N>
void BuildTable(uint32_t (&table)[N], const char* const (&names)[N])
{
    for (size_t i = 0; i < N; ++i)
        table[i] = HashName(names[i]);
}

// The node's current state as an index of the table; -1 without a node or for another state.
template <size_t N>
int32_t StateIndex(const DesignerGraphNode* node, const uint32_t (&table)[N])
{
    if (node == nullptr)
        return -1;
    const uint32_t state = node->GetCurrentState();
    for (size_t i = 0; i < N; ++i)
        if (state != 0 && table[i] == state)
            return int32_t(i);
    return -1;
}

int32_t SettingsAnimGraphOffset(uint32_t* classHash)
{
    static const uint32_t hash = HashName(GraphPlayer::kGraphSettingsClassName);
    static const int32_t offset = StockSettingOffset(hash, kKeyAnimGraph);
    *classHash = hash;
    return offset;
}

int32_t ReadInt(const float* block)
{
    int32_t v = 0;
    std::memcpy(&v, block, sizeof v);
    return v;
}

void WriteInt(float* block, int32_t v)
{
    if (block != nullptr)
        std::memcpy(block, &v, sizeof v);
}

// A word past the first is written only into a value block that has room for it: a node type
// with a smaller block would have its neighbour's state overwritten.
bool HoldsThirdWord(const DesignerGraphNode* node)
{
    return node != nullptr && GetDesignerNodeSizeB(node->TypeIndex()) >= kThirdWordBytes;
}

void WriteThirdWord(float* block, const DesignerGraphNode* node, const void* value)
{
    if (block != nullptr && HoldsThirdWord(node))
        std::memcpy(block + kThirdWord, value, 4);
}

// Pressed in this update: held presses (repeats) do not count.
bool ChannelPressedNow(const CQController* input, int channel)
{
    return StockChannelEdge(input, channel) == kEdgePress;
}

bool ChannelEdge(const CQController* input, int channel)
{
    return StockChannelEdge(input, channel) != kEdgeNone;
}

void BindPlayerGraph(void* user)
{
    if (user != nullptr)
        static_cast<GraphPlayer*>(user)->BindGraph();
}

Transform* PlacementOf(CQWorldNode* node)
{
    if (node == nullptr || node->IsNone())
        return nullptr;
    return node->BaseTransform() != nullptr ? node->BaseTransform() : node->TransformField();
}

} // namespace

// What one update's rules read.
struct CQBehaviourPlayer3rdPersonGraph::Frame {
    CQController* input = nullptr;
    SimulationObjectBase* object = nullptr;
    SimCharacter* character = nullptr;
    SimActor* body = nullptr;
    Vector3 up = {0.0f, 1.0f, 0.0f, 1.0f};
    float share = 0.0f;  // speed over top speed, in [0, 1]
    float vy = 0.0f;
    int32_t oldLand = -1;
};

CQBehaviourPlayer3rdPersonGraph::CQBehaviourPlayer3rdPersonGraph(CQWorldNode* owner) : CQBehaviourPlayer3rdPerson(owner)
{
    carryOffset = new Transform(0);
    ClearBinding();
}

CQBehaviourPlayer3rdPersonGraph::~CQBehaviourPlayer3rdPersonGraph()
{
    // The graph may outlive this behaviour (a shared model): it must not call back into it.
    if (CQAnimGraphInstance* graph = Graph())
        graph->SetUserCallbacks(nullptr, nullptr, nullptr);
    ClearBinding();
    speedBlend.Release();
    // A ball still carried keeps its own reference to the offset.
    if (carryOffset != nullptr)
        carryOffset->Release(0);
    carryOffset = nullptr;
}

uint32_t CQBehaviourPlayer3rdPersonGraph::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourPlayer3rdPersonGraph::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourPlayer3rdPerson::IsA(typeId);
}

void CQBehaviourPlayer3rdPersonGraph::ClearBinding()
{
    graphBound = hitCeiling = 0;
    for (float*& w : moveSpeedWeights)
        w = nullptr;
    jumpParam = landParam = idleParam = walkParam = runParam = jumpSequenceParam = nullptr;
    walkNode = runNode = footIKNode = topLevelNode = jumpSequenceNode = movementNode = objectNode = nullptr;
    walkLength = runLength = 0.0f;
    ball = kNoNodeHandle;
    handHash = 0;
    holding = 0;
    idleThresholds[0] = 1.0f;
    idleThresholds[1] = 0.0f;
    idleTimer = 0.0f;
}

CQAnimGraphInstance* CQBehaviourPlayer3rdPersonGraph::Graph() const
{
    return PlaybackGraphOf(AsPlaybackModel(model));
}

CQWorldNode* CQBehaviourPlayer3rdPersonGraph::Ball()
{
    return ball.GetNode();
}

CQActorInstance* CQBehaviourPlayer3rdPersonGraph::CreateModel(int32_t packageId, const char* name)
{
    CQActorInstance* made = CQBehaviourProp::CreateModel(packageId, name);
    // A record already linked would be linked into the model's list a second time.
    if (made != nullptr && modelCallback.owner == nullptr)
        made->AddCallback(&modelCallback, &CQBehaviourPlayer3rdPersonGraph::OnModelEvent,
                          reinterpret_cast<uintptr_t>(this));
    return made;
}

void CQBehaviourPlayer3rdPersonGraph::OnModelEvent(int event, CQResource*, CQResource*, uintptr_t user)
{
    auto* self = reinterpret_cast<CQBehaviourPlayer3rdPersonGraph*>(user);
    if (self == nullptr)
        return;
    if (event == kModelLoaded)
        self->StartGraph();
    else if (event == kModelUnloading)
        self->StopGraph();
}

void CQBehaviourPlayer3rdPersonGraph::StartGraph()
{
    CQEntityClass* instance = GetEntityInstance(true);
    if (instance == nullptr)
        return;
    speedBlend.SetEntryCount(3);
    uint32_t classHash = 0;
    const int32_t offset = SettingsAnimGraphOffset(&classHash);
    CQEntityClass* settings = StockSettings(instance, classHash);
    const bkResource* resource = FindAnimGraphResource(uint32_t(StockInt(settings, offset)));
    CQPlaybackActorInstance* playback = AsPlaybackModel(model);
    CQAnimGraphInstance* graph = Graph();
    if (resource == nullptr || playback == nullptr || graph == nullptr || !GetPlayerAnimationPort().HasActor(model))
        return;
    graph->SetUserCallbacks(this, &BindPlayerGraph, nullptr);
    graph->SetPlaybackLimits(kGraphNodeSlots, kGraphNodeSlotBytes, kGraphPoseBuffers);
    graphStarted = 1;
    playback->AttachPlayback();
    graph->Start(resource, 0);
}

void CQBehaviourPlayer3rdPersonGraph::StopGraph()
{
    // A graph started without a "TopLevel" node runs too: it is stopped all the same, so that
    // nothing keeps playing on a model that is going.
    // The node's request list goes with the graph: the legs write into the actor's own again.
    if (footIKNode != nullptr && node != nullptr && !node->IsNone()) {
        CharacterPort& physics = GetCharacterPort();
        SimulationObjectBase* object = AsSimulationObject(node->SimulationObject());
        SimCharacter* character = object != nullptr ? physics.Character(object) : nullptr;
        if (SimLegIK* legs = character != nullptr ? physics.LegIK(character) : nullptr)
            physics.SetLegIKRequestSource(legs, nullptr);
    }
    if (graphStarted != 0) {
        if (CQAnimGraphInstance* graph = Graph())
            graph->Stop();
        if (CQPlaybackActorInstance* playback = AsPlaybackModel(model))
            playback->DetachPlayback();
        graphStarted = 0;
    }
    speedBlend.Release();
    ClearBinding();
}

void CQBehaviourPlayer3rdPersonGraph::BindGraph()
{
    CQAnimGraphInstance* graph = Graph();
    if (graph == nullptr)
        return;
    graph->BindParameterNames(kNodeCount, kNodeNames);
    topLevelNode = graph->FindNode(kTopLevel);
    if (topLevelNode == nullptr)
        return;
    graphBound = 1;
    const Actor* actor = graph->BoundActor();
    const int32_t bones = actor != nullptr && actor->data != nullptr ? int32_t(actor->data->nodeCount) : 0;
    topLevelNode->SetSetting(kDesignerNodeSettingBoneCount, bones);
    for (int32_t i = 0; i < 3; ++i)
        moveSpeedWeights[i] = graph->GetInputWeight(kMoveSpeed, i);
    jumpParam = graph->GetParameter(kJump);
    landParam = graph->GetParameter(kLand);
    idleParam = graph->GetParameter(kIdle);
    walkParam = graph->GetParameter(kWalk);
    runParam = graph->GetParameter(kRun);
    jumpSequenceParam = graph->GetParameter(kJumpSequence);
    jumpSequenceNode = graph->FindNode(kJumpSequence);
    movementNode = graph->FindNode(kMovement);
    objectNode = graph->FindNode(kObject);
    walkNode = graph->FindNode(kWalk);
    runNode = graph->FindNode(kRun);
    footIKNode = graph->FindNode(kFootIK);

    walkLength = walkNode != nullptr ? walkNode->ClipLength(1.0f) : 0.0f;
    runLength = runNode != nullptr ? runNode->ClipLength(1.0f) : 0.0f;
    phase.Reset();
    if (footIKNode != nullptr)
        footIKNode->SetBoneList(&kToeBoneList);

    if (speedBlend.Count() == 0)
        speedBlend.SetEntryCount(3);
    speedBlend.SetRange(0.0f, 1.0f, false);
    speedBlend.SetEntry(0, 0.0f, 0.5f);
    speedBlend.SetEntry(1, 0.0f, 1.0f);
    speedBlend.SetEntry(2, 0.5f, 1.0f);
    speedSmoother.Reset(0.0f);
    speedBlend.Evaluate(0.0f);

    previousStep = 1.0f;
    if (Transform* base = PlacementOf(node))
        previousPosition = base->position;

    BuildTable(gTopStates, kTopStateNames);
    BuildTable(gJumpStates, kJumpStateNames);
    BuildTable(gMovementStates, kMovementStateNames);
    BuildTable(gObjectStates, kObjectStateNames);

    CQSector* sector = node != nullptr && !node->IsNone() ? node->Sector() : nullptr;
    CQMode_World* world = sector != nullptr ? sector->world : nullptr;
    CQWorldNode* found = world != nullptr ? world->FindNodeByName(kBallName, nullptr) : nullptr;
    ball = found != nullptr ? found->CheckedHandle() : kNoNodeHandle;
    // Set in place: a ball may still hold a reference to the record.
    if (carryOffset != nullptr) {
        carryOffset->position = kCarryPosition;
        carryOffset->flags |= kTransformChanged;
    }
    handHash = HashName(kHandBone);
    holding = 0;
    idleThresholds[0] = 0.6f;
    idleThresholds[1] = 0.8f;
    idleThresholds[2] = 1.0f;
    idleTimer = kIdleSeconds;
}

void CQBehaviourPlayer3rdPersonGraph::SetIdleVariant(int32_t variant)
{
    WriteInt(idleParam, variant);
    idleTimer = kIdleSeconds;
}

void CQBehaviourPlayer3rdPersonGraph::DriveGraph(float k, float dt, float share)
{
    speedSmoother.Update(k, share);
    const float m = bClampFloat(speedSmoother.Value(), 0.0f, 1.0f);
    speedBlend.Evaluate(m);
    const float w[3] = {speedBlend.Weight(0), speedBlend.Weight(1), speedBlend.Weight(2)};
    // A weight the graph does not give cannot be seen to rise.
    const bool walkStarts = moveSpeedWeights[1] != nullptr && *moveSpeedWeights[1] == 0.0f && w[1] > 0.0f;
    const bool runStarts = moveSpeedWeights[2] != nullptr && *moveSpeedWeights[2] == 0.0f && w[2] > 0.0f;
    for (int i = 0; i < 3; ++i)
        if (moveSpeedWeights[i] != nullptr)
            *moveSpeedWeights[i] = w[i];

    const float cycle = w[2] > 0.0f ? w[2] * runLength + w[1] * walkLength : walkLength;
    const float frames = kSixtiethsPerSecond * cycle;
    phase.Advance((frames > 0.0f ? 1.0f / frames : 0.0f) * k / 2.0f);
    const float now = phase.Phase();
    if (walkStarts)
        WriteThirdWord(walkParam, walkNode, &now);
    if (runStarts)
        WriteThirdWord(runParam, runNode, &now);
    if (walkNode != nullptr)
        walkNode->SetClipPhase(now);
    if (runNode != nullptr)
        runNode->SetClipPhase(now);

    idleTimer -= dt;
    if (idleTimer <= 0.0f) {
        const float r = float(bkRandomStep()) / kRandomRange;
        int32_t variant = kIdleVariants - 1;
        for (int32_t i = 0; i < kIdleVariants - 1; ++i) {
            if (r < idleThresholds[i]) {
                variant = i;
                break;
            }
        }
        SetIdleVariant(variant);
    }
}

bool CQBehaviourPlayer3rdPersonGraph::TryJump(Frame& f)
{
    CharacterPort& physics = GetCharacterPort();
    if (!ChannelPressedNow(f.input, kJumpChannel) || f.character == nullptr ||
        (physics.Flags(f.character) & kSimCharacterJumping) != 0)
        return false;
    const bool standing =
        physics.OnGround(f.character) != 0 || (f.body != nullptr && (physics.State(f.body) & kSimBodyStateFlagged) != 0);
    if (!standing)
        return false;
    physics.SetVelocity(f.character, Vector3{f.up.x * jumpSpeed, f.up.y * jumpSpeed, f.up.z * jumpSpeed, 1.0f}, 1, 0);
    if (CQAnimGraphInstance* graph = Graph())
        graph->SendEvent(kEventJump);
    const uint32_t state = gJumpStates[kJumpJump];
    WriteThirdWord(jumpSequenceParam, jumpSequenceNode, &state);
    WriteInt(jumpParam, f.share > kSpeedShareJumpFar ? 1 : 0);
    return true;
}

bool CQBehaviourPlayer3rdPersonGraph::TryLand(Frame& f)
{
    CharacterPort& physics = GetCharacterPort();
    Vector3 normal;
    if (f.body == nullptr ||
        (!physics.SupportNormal(f.body, &normal) && (physics.State(f.body) & kSimBodyStateFlagged) == 0))
        return false;
    if (CQAnimGraphInstance* graph = Graph())
        graph->SendEvent(kEventLand);
    return true;
}

bool CQBehaviourPlayer3rdPersonGraph::TryEndJump(Frame&)
{
    if (hitCeiling == 0)
        return false;
    if (CQAnimGraphInstance* graph = Graph())
        graph->SendEvent(kEventEndJump);
    return true;
}

bool CQBehaviourPlayer3rdPersonGraph::TryFall(Frame& f)
{
    if (!(f.vy < -kFallSpeed) || f.character == nullptr || GetCharacterPort().OnGround(f.character) != 0)
        return false;
    if (CQAnimGraphInstance* graph = Graph())
        graph->SendEvent(kEventJump);
    const uint32_t state = gJumpStates[kJumpInAir];
    WriteThirdWord(jumpSequenceParam, jumpSequenceNode, &state);
    return true;
}

bool CQBehaviourPlayer3rdPersonGraph::TryThrow(Frame& f)
{
    if (f.character == nullptr || !(ChannelEdge(f.input, kUseChannelA) || ChannelEdge(f.input, kUseChannelB)))
        return false;
    if (CQAnimGraphInstance* graph = Graph())
        graph->SendEvent(kEventThrow);
    SetIdleVariant(0);
    return true;
}

bool CQBehaviourPlayer3rdPersonGraph::TryUseObject(Frame& f)
{
    if (f.character == nullptr || !(ChannelEdge(f.input, kUseChannelA) || ChannelEdge(f.input, kUseChannelB)))
        return false;
    if (CQAnimGraphInstance* graph = Graph())
        graph->SendEvent(kEventUseObject);
    // Without the ball nothing is carried, so nothing can be thrown later either; a ball the
    // world could not attach is not held (else it would be thrown at once, from where it lies).
    if (CQWorldNode* carried = Ball()) {
        carried->AttachToNode(node, handHash, kCarryAttachFlags, carryOffset, 0);
        holding = carried->Attachment() != nullptr ? 1 : 0;
    }
    return true;
}

bool CQBehaviourPlayer3rdPersonGraph::TryEndLand(Frame& f)
{
    // Without a Land value there is no landing to end.
    if (landParam == nullptr || f.oldLand == ReadInt(landParam))
        return false;
    if (CQAnimGraphInstance* graph = Graph())
        graph->SendEvent(kEventEndLand);
    SetIdleVariant(0);
    return true;
}

void CQBehaviourPlayer3rdPersonGraph::RunRules(Frame& f)
{
    const int32_t top = StateIndex(topLevelNode, gTopStates);
    if (top == kTopMovement) {
        const int32_t movement = StateIndex(movementNode, gMovementStates);
        if (movement == kMoveAndLookState) {
            (void)(TryJump(f) || TryFall(f) || TryUseObject(f));
        } else if (movement == kMoveObject) {
            const int32_t object = StateIndex(objectNode, gObjectStates);
            if (object == kObjectCarry)
                (void)(TryFall(f) || TryThrow(f));
            else if (object == kObjectThrow)
                (void)TryFall(f);
        }
    } else if (top == kTopJumpSequence) {
        switch (StateIndex(jumpSequenceNode, gJumpStates)) {
        case kJumpJump:
            (void)(TryLand(f) || TryEndJump(f));
            break;
        case kJumpInAir:
            (void)TryLand(f);
            break;
        case kJumpLand:
            (void)(TryJump(f) || TryEndLand(f));
            break;
        default:
            break;
        }
    }
}

void CQBehaviourPlayer3rdPersonGraph::ReleaseThrownBall()
{
    CQWorldNode* thrown = Ball();
    if (holding != 1)
        return;
    // A ball that has gone can no longer be thrown.
    if (thrown == nullptr) {
        holding = 0;
        return;
    }
    if (thrown->Attachment() != nullptr)
        return;
    holding = 0;
    CharacterPort& physics = GetCharacterPort();
    SimulationObjectBase* object = AsSimulationObject(thrown->SimulationObject());
    SimActor* body = object != nullptr ? physics.Body(object) : nullptr;
    Transform* own = node->TransformField();
    if (body == nullptr || own == nullptr)
        return;
    Vector3 launch;
    bQuatRotateVector(&launch, own->rotation, Vector3{0.0f, kThrowUp, kThrowForward, 1.0f});
    launch.w = 1.0f;
    physics.SetBodyVelocity(body, launch);
}

void CQBehaviourPlayer3rdPersonGraph::OnSectorUpdate()
{
    if (node == nullptr || node->IsNone()) {
        CQBehaviourProp::OnSectorUpdate();
        return;
    }
    const float dt = timedelta;
    const float k = dt * kSixtiethsPerSecond;
    CharacterPort& physics = GetCharacterPort();
    Transform* base = PlacementOf(node);
    CQAnimGraphInstance* graph = Graph();
    if (graph != nullptr && graph->Running() && base != nullptr)
        graph->PostTransform(base->position, base->rotation, base->scale);
    Frame f;
    f.object = AsSimulationObject(node->SimulationObject());
    f.body = f.object != nullptr ? physics.FirstBody(f.object) : nullptr;

    // Once the physics has a body: ceilings are noticed, and the world keeps the ball undamped.
    if (f.body != nullptr && physics.ContactCallback(f.object) == nullptr) {
        physics.SetContactCallback(f.object, &CQBehaviourPlayer3rdPersonGraph::OnContact);
        physics.SetNode(f.body, node);
        if (physics.InPhysicsWorld(f.body))
            physics.SetIntegrateCallback(f.body, &CQBehaviourPlayer3rdPersonGraph::IntegrateActor);
    }

    f.input = FindInput();
    RunStartList();

    f.character = f.object != nullptr ? physics.Character(f.object) : nullptr;
    ReadyJump(f.body, true);
    if (model != nullptr && GetPlayerAnimationPort().HasActor(model) && f.character != nullptr &&
        physics.LegIK(f.character) == nullptr) {
        // The graph's foot-IK node takes the legs' reach requests, so that it blends them in.
        SimLegIK* legs = SetupLegIK();
        if (legs != nullptr && footIKNode != nullptr)
            physics.SetLegIKRequestSource(legs, footIKNode->RequestList());
    }

    if (graphBound != 0) {
        const float maxSpeed = MaxSpeed();
        if (base != nullptr && previousStep > 0.0f && maxSpeed > 0.0f) {
            // Across the ground only: falling or climbing does not make the legs run.
            const float dx = base->position.x - previousPosition.x;
            const float dz = base->position.z - previousPosition.z;
            const float speed = std::sqrt(dx * dx + dz * dz) / previousStep * kSixtiethsPerSecond;
            f.share = speed / maxSpeed < 1.0f ? speed / maxSpeed : 1.0f;
        }
        DriveGraph(k, dt, f.share);
    }

    Vector3 velocity;
    GetMotion(&velocity, &f.up);
    ApplyMoveVelocity(velocity, f.character, f.object);
    if (base != nullptr)
        previousPosition = base->position;

    f.oldLand = landParam != nullptr ? ReadInt(landParam) : -1;
    WriteInt(landParam, 0);
    if (f.body != nullptr) {
        f.vy = physics.Velocity(f.body).y;
        if (topLevelNode != nullptr)
            RunRules(f);
    }
    ReleaseThrownBall();

    if (Transform* transform = node->TransformField())
        transform->flags |= kTransformChanged;
    if (Transform* placed = node->BaseTransform())
        placed->flags |= kTransformChanged;
    hitCeiling = 0;
    previousStep = k;
    if (footIKNode != nullptr)
        footIKNode->SetUpdateSwitch(0);
    CQBehaviourProp::OnSectorUpdate();
}

int CQBehaviourPlayer3rdPersonGraph::OnContact(SimWorld*, SimActor* body, SimActor*, void* records, intptr_t,
                                               int32_t)
{
    const auto* contact = static_cast<const SimContact*>(records);
    CQWorldNode* owner = GetCharacterPort().Node(body);
    if (contact == nullptr || owner == nullptr || owner->IsNone() || !(contact->contact.normal.y < 0.0f) ||
        (owner->StateFlags() & kNodeStateProp) == 0)
        return 1;
    // Only a graph player has the mark: another prop's fields are not ours to write.
    CQBehaviour* prop = owner->GetBehaviour(kBehaviourKindProp);
    if (prop != nullptr && prop->IsA(GetTypeId()))
        static_cast<CQBehaviourPlayer3rdPersonGraph*>(prop)->hitCeiling = 1;
    return 1;
}

void CQBehaviourPlayer3rdPersonGraph::IntegrateActor(SimWorld* world, SimActor* body, float step)
{
    static const uint32_t ballHash = HashName(kBallName);
    CQWorldNode* owner = GetCharacterPort().Node(body);
    if (world == nullptr || body == nullptr)
        return;
    if (owner == nullptr || owner->IsNone() || owner->NameHash() != ballHash) {
        simDefaultIntegrateCallback(world, body, step);
        return;
    }
    // The world's damping factors are left out for the ball alone.
    const Vector3 damping = world->velocityMask;
    world->velocityMask = {1.0f, 1.0f, 1.0f, 1.0f};
    simDefaultIntegrateCallback(world, body, step);
    world->velocityMask = damping;
}

void RegisterThirdPersonGraphPlayer()
{
    RegisterBehaviourClass<CQBehaviourPlayer3rdPersonGraph>(CQBehaviourPlayer3rdPersonGraph::kClassName, 0);
}
