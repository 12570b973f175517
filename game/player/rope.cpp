#include "game/player/rope.h"

#include "display/materials/material.h"
#include "display/materials/material_instance.h"
#include "display/shaders/shader.h"
#include "engine/collision/shape.h"
#include "engine/core/frame_loop.h"
#include "engine/objects/simulation_object.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_contact.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/world/simulation.h"
#include "engine/world/world_node.h"
#include "game/player/contact_messages.h"
#include "game/player/player_messages.h"
#include "game/player/wendral_player.h"
#include "game/world/custom_user_data.h"
#include "game/world/designer_values.h"
#include "game/world/node_kinds.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>

namespace {

constexpr int kStageSetUp = 2;
constexpr int kStageHidden = 9;
constexpr float kLargestFloat = 3.4028235e38f;
// The shape record's floats the rope writes: a framed capsule's radius and height.
constexpr size_t kShapeRadiusFloat = 8;
constexpr size_t kShapeLengthFloat = 9;
constexpr size_t kPlayerReachFloat = 4;

CWendralPlayer* PlayerOfNode(CQWorldNode* node)
{
    CQBehaviour* prop = node != nullptr && !node->IsNone() ? node->GetBehaviour(kBehaviourKindProp) : nullptr;
    return prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()) ? static_cast<CWendralPlayer*>(prop) : nullptr;
}

void Freeze(CQWorldNode* node, int frozen)
{
    CQBehaviour* object = node != nullptr && !node->IsNone() ? node->SimulationObject() : nullptr;
    if (object != nullptr)
        static_cast<SimulationObjectBase*>(object)->SetFrozen(frozen, 0, 0);
}

template <class Message>
void PostRecord(CWendralPlayer* player, ContactRecord* record)
{
    Message message;
    message.record = record;
    player->Post(&message);
}

// The attach point's and the player node's positions: the player's moving transform when its
// node is enabled and uses one. False when either is missing.
bool LineEnds(const CWendralPlayer* player, Vector3* point, Vector3* at)
{
    if (player == nullptr || player->attachPoint == nullptr || player->attachPoint->IsNone() ||
        player->node == nullptr || player->node->IsNone())
        return false;
    const Transform* pointTransform = player->attachPoint->TransformField();
    const Transform* own = player->node->TransformField();
    if (pointTransform == nullptr || own == nullptr)
        return false;
    *point = pointTransform->position;
    *at = own->position;
    return true;
}

void WriteLine(CQWorldNode* node, const RopeLine& line)
{
    Transform* mine = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    if (mine == nullptr)
        return;
    mine->position = line.position;
    mine->rotation = line.rotation;
    mine->scale = line.scale;
    mine->flags |= kTransformChanged | kTransformScaled | kTransformRotated;
}

// The body's shape record when it holds at least `floats` floats.
float* ShapeFloats(const SimActor* body, size_t floats)
{
    CollShape* shape = body != nullptr ? body->shape : nullptr;
    if (shape == nullptr || shape->data == nullptr || collShapeRecordSize(shape->kind) < floats * sizeof(float))
        return nullptr;
    return static_cast<float*>(static_cast<void*>(shape->data));
}

} // namespace

int RopeContactListener::OnContact(SimWorld* world, SimActor* own, SimActor* other, const void* contacts,
                                   int32_t count, int32_t swapped)
{
    // Inside the step, perhaps on its own thread: only the sets and the kept starts are written.
    if (world == nullptr || ropeNode == nullptr || other == nullptr)
        return 1;
    reportingWorld = world;
    // A pair the step reports twice is one start.
    const bool reported = arriving.Contains(other);
    AddArriving(other);
    if (reported || current.Contains(other) || startCount >= kContactSetCapacity)
        return 1;
    ContactRecord& r = starts[startCount++];
    r = ContactRecord{};
    r.context = world;
    r.ownBody = own;
    r.otherBody = other;
    r.swapped = uint8_t(swapped != 0 ? 1 : 0);
    if (contacts != nullptr && count > 0) {
        const CollContact& c = static_cast<const SimCollisionEvent*>(contacts)[count - 1].contact;
        r.normal = c.normal;
        r.point = c.point;
        r.depth = c.depth;
        r.fraction = c.fraction;
        r.contactFlag = uint8_t(c.contactFlags != 0 ? 1 : 0);
    }
    return 1;
}

void RopeContactListener::ProcessContacts(CWendralPlayer* player)
{
    if (StepInProgress())
        return;
    reportingWorld = nullptr;
    ShiftContactSets();
    const int32_t count = startCount;
    startCount = 0;
    for (int32_t i = 0; i < count && player != nullptr; ++i) {
        ContactRecord* record = &starts[i];
        CQWorldNode* touched = NodeOfBody(record->otherBody);
        if (IsWallKind(touched))
            PostRecord<PlayerMessage_RopeHitWall>(player, record);
        else if (!IsPickUpKind(touched) && (record->otherBody->material & kSolidMaterialFlag) != 0)
            PostRecord<PlayerMessage_RopeHitSolid>(player, record);
    }
}

void RopeContactListener::Forget()
{
    current.Clear();
    arriving.Clear();
    startCount = 0;
}

float PlayerShapeReach(const CWendralPlayer* player)
{
    CQSimulationObject* object =
        player != nullptr && player->node != nullptr && !player->node->IsNone() ? CQSimulationObject::Of(player->node)
                                                                                 : nullptr;
    const float* floats = ShapeFloats(object != nullptr ? object->ReferenceBody() : nullptr, kPlayerReachFloat + 1);
    return floats != nullptr ? floats[kPlayerReachFloat] : 0.0f;
}

RopeLine ComputeRopeLine(const Vector3& origin, const Vector3& target)
{
    RopeLine line;
    line.position = origin;
    line.position.w = 1.0f;
    line.length = bVectorNormalise(&line.direction, bVectorSub(target, origin, 0.0f));
    const Vector3 forward{0.0f, 0.0f, 1.0f, 0.0f};
    bQuatLookAt(&line.rotation, forward, &line.direction);
    line.scale = Vector3{1.0f, line.length / kRopeModelLength, 1.0f, 1.0f};
    return line;
}

float RopeShapeLength(float lineLength, float playerReach)
{
    const float length = lineLength - playerReach;
    // A player nearer than its own reach, or a damaged reach, still leaves a shape.
    if (!(length >= 1.0f))
        return 1.0f;
    return std::min(length, kLargestFloat);
}

void RopeTextureConstant(float lineLength, float out[4])
{
    out[0] = 1.0f;
    out[1] = lineLength * kRopeTextureRepeat;
    out[2] = 0.0f;
    out[3] = 0.0f;
}

void BeamTextureConstant(float flashTimer, float out[4])
{
    out[0] = 1.0f;
    out[1] = 1.0f;
    out[2] = 0.0f;
    out[3] = 1.0f - flashTimer / kRopeFlashTime;
}

void RopeAddColour(float flashTimer, float out[4])
{
    const float t = flashTimer / kRopeFlashTime;
    out[0] = out[1] = out[2] = t;
    out[3] = 0.0f;
}

CWendralRope::CWendralRope(CQWorldNode* node) : CWendralProp(node) {}

CWendralRope::~CWendralRope()
{
    LeavePlayer();
}

uint32_t CWendralRope::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralRope::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralProp::IsA(typeId);
}

void CWendralRope::OnHidden(const Delegate*, void* context)
{
    auto* rope = static_cast<CWendralRope*>(context);
    if (rope->node != nullptr && !rope->node->IsNone())
        rope->node->Show(0, 0);
}

void CWendralRope::OnAttachChanged(const Delegate* message, void* context)
{
    auto* rope = static_cast<CWendralRope*>(context);
    const auto* change = static_cast<const PlayerMessage_AttachChanged*>(message);
    if (rope->node != nullptr && !rope->node->IsNone())
        rope->node->Show(change->attached != 0 ? 1 : 0, 0);
}

void CWendralRope::JoinPlayer(CWendralPlayer* player)
{
    LeavePlayer();
    owner = player;
    if (owner == nullptr || owner->hub == nullptr)
        return;
    dispatcher = new CMessageDispatcher(nullptr, 0);
    dispatcher->AddHandler(PlayerMessage_Died::TypeId(), &CWendralRope::OnHidden, this);
    dispatcher->AddHandler(PlayerMessage_AttachChanged::TypeId(), &CWendralRope::OnAttachChanged, this);
    dispatcher->AddHandler(PlayerMessage_Reset::TypeId(), &CWendralRope::OnHidden, this);
    owner->hub->AddListener(dispatcher, 0);
}

void CWendralRope::LeavePlayer()
{
    if (dispatcher != nullptr && owner != nullptr && owner->hub != nullptr)
        owner->hub->RemoveListener(dispatcher);
    delete dispatcher;
    dispatcher = nullptr;
    owner = nullptr;
}

int CWendralRope::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralProp::Notify(world, stage);
    if (stage == kStageSetUp) {
        NodeValue reference{0, 0, nullptr};
        CQEntityClass* record = GetEntityInstance(true);
        CQWorldNode* playerNode = nullptr;
        if (ReadDesignerField(record, HashName("m_Player"), kTypeNode, &reference, sizeof reference))
            playerNode = DesignerNodeOf(&reference, node);
        JoinPlayer(PlayerOfNode(playerNode));
    } else if (stage == kStageHidden && node != nullptr && !node->IsNone()) {
        node->Show(0, 0);
        Freeze(node, 1);
        frozen = 1;
    }
    return result;
}

void CWendralRope::OnWorldStage(int stage)
{
    CWendralProp::OnWorldStage(stage);
    if (stage == 0)
        FindMaterialConstants();
}

void CWendralRope::FindMaterialConstants()
{
    const PropMaterialConstants found = FindPropMaterialConstants(node, HashName("AddColor"));
    materialInstance = found.instance;
    uvHandle = found.uv;
    addColourHandle = found.pixel;
}

void CWendralRope::PlaceAlongLine()
{
    Vector3 point{}, at{};
    if (node == nullptr || node->IsNone() || !LineEnds(owner, &point, &at))
        return;
    const RopeLine line = ComputeRopeLine(point, at);
    WriteLine(node, line);
    playerReach = PlayerShapeReach(owner);
    shapeLength = RopeShapeLength(line.length, playerReach);
    ResizeShape();
    RopeTextureConstant(line.length, uvMulXYAddZW);
    RopeAddColour(flashTimer, addColour);
    if (materialInstance != nullptr) {
        if (uvHandle != nullptr)
            bdSetMaterialInstanceConstant(materialInstance, 0, uvHandle, uvMulXYAddZW);
        if (addColourHandle != nullptr)
            bdSetMaterialInstanceConstant(materialInstance, 0, addColourHandle, addColour);
    }
}

void CWendralRope::ResizeShape()
{
    CQSimulationObject* object = node != nullptr && !node->IsNone() ? CQSimulationObject::Of(node) : nullptr;
    SimActor* body = object != nullptr ? object->ReferenceBody() : nullptr;
    float* floats = ShapeFloats(body, kShapeLengthFloat + 1);
    if (floats == nullptr || WorldStepInProgress(object->CurrentWorld()))
        return;
    floats[kShapeRadiusFloat] = kRopeShapeRadius;
    floats[kShapeLengthFloat] = shapeLength;
    simActorUpdateShape(body, nullptr, nullptr, kSimUpdateMass);
}

RopeContactListener* CWendralRope::Contacts() const
{
    CQSimulationObject* object = node != nullptr && !node->IsNone() ? CQSimulationObject::Of(node) : nullptr;
    return object != nullptr && contacts != nullptr && object->listener == contacts ? contacts : nullptr;
}

void CWendralRope::OnPhysicsCreated()
{
    CWendralProp::OnPhysicsCreated();
    CQSimulationObject* object = node != nullptr && !node->IsNone() ? CQSimulationObject::Of(node) : nullptr;
    if (object == nullptr)
        return;
    if (SimActor* body = object->ReferenceBody())
        body->worldNode = node;
    contacts = new RopeContactListener(node);
    object->SetListener(contacts);
}

void CWendralRope::OnSectorRefresh()
{
    PlaceAlongLine();
    CWendralProp::OnSectorRefresh();
}

void CWendralRope::OnSectorUpdate()
{
    if (node != nullptr && !node->IsNone()) {
        const bool shown = (node->Flags() & kNodeShown) != 0;
        if (!shown && !frozen) {
            if (RopeContactListener* listener = Contacts())
                listener->Forget();
            Freeze(node, 1);
            frozen = 1;
        } else if (shown && frozen) {
            Freeze(node, 0);
            frozen = 0;
        }
    }
    if (RopeContactListener* listener = Contacts())
        listener->ProcessContacts(owner);
    flashTimer = std::max(0.0f, flashTimer - timedelta);
    CWendralProp::OnSectorUpdate();
}

// Rope beams.

CRopeBeamProp::CRopeBeamProp(CQWorldNode* node, DelegateTypeId flashMessageType)
    : CWendralProp(node), flashMessage(flashMessageType)
{
}

CRopeBeamProp::~CRopeBeamProp()
{
    LeavePlayer();
}

void CRopeBeamProp::OnHidden(const Delegate*, void* context)
{
    auto* beam = static_cast<CRopeBeamProp*>(context);
    if (beam->node != nullptr && !beam->node->IsNone())
        beam->node->Show(0, 0);
}

void CRopeBeamProp::OnFlash(const Delegate*, void* context)
{
    auto* beam = static_cast<CRopeBeamProp*>(context);
    beam->flashTimer = kRopeFlashTime;
    if (beam->node != nullptr && !beam->node->IsNone())
        beam->node->Show(1, 0);
}

void CRopeBeamProp::OnAttachChanged(const Delegate* message, void* context)
{
    // An attach leaves the beam as it is: only its gauge shows it.
    if (static_cast<const PlayerMessage_AttachChanged*>(message)->attached == 0)
        OnHidden(message, context);
}

void CRopeBeamProp::JoinPlayer(CWendralPlayer* player)
{
    LeavePlayer();
    owner = player;
    if (owner == nullptr || owner->hub == nullptr)
        return;
    dispatcher = new CMessageDispatcher(nullptr, 0);
    dispatcher->AddHandler(PlayerMessage_Died::TypeId(), &CRopeBeamProp::OnHidden, this);
    dispatcher->AddHandler(flashMessage, &CRopeBeamProp::OnFlash, this);
    dispatcher->AddHandler(PlayerMessage_AttachChanged::TypeId(), &CRopeBeamProp::OnAttachChanged, this);
    dispatcher->AddHandler(PlayerMessage_Reset::TypeId(), &CRopeBeamProp::OnHidden, this);
    owner->hub->AddListener(dispatcher, 0);
}

void CRopeBeamProp::LeavePlayer()
{
    if (dispatcher != nullptr && owner != nullptr && owner->hub != nullptr)
        owner->hub->RemoveListener(dispatcher);
    delete dispatcher;
    dispatcher = nullptr;
    owner = nullptr;
}

int CRopeBeamProp::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralProp::Notify(world, stage);
    if (stage == kStageSetUp && node != nullptr && !node->IsNone()) {
        CQWorldNode* parent = node->Parent().Resolve();
        CQWorldNode* grandparent = parent != nullptr && !parent->IsNone() ? parent->Parent().Resolve() : nullptr;
        node->Show(0, 0);
        JoinPlayer(PlayerOfNode(grandparent));
    }
    return result;
}

void CRopeBeamProp::OnWorldStage(int stage)
{
    CWendralProp::OnWorldStage(stage);
    if (stage == 0)
        FindMaterialConstants();
}

void CRopeBeamProp::FindMaterialConstants()
{
    const PropMaterialConstants found = FindPropMaterialConstants(node, HashName("TintColor"));
    materialInstance = found.instance;
    uvHandle = found.uv;
    tintHandle = found.pixel;
}

void CRopeBeamProp::PlaceAlongLine()
{
    Vector3 point{}, at{};
    if (node == nullptr || node->IsNone() || !LineEnds(owner, &point, &at))
        return;
    WriteLine(node, ComputeRopeLine(at, point));
    BeamTextureConstant(flashTimer, uvMulXYAddZW);
    tint[0] = tint[1] = tint[2] = tint[3] = kRopeBeamTint;
    if (materialInstance != nullptr) {
        if (uvHandle != nullptr)
            bdSetMaterialInstanceConstant(materialInstance, 0, uvHandle, uvMulXYAddZW);
        if (tintHandle != nullptr)
            bdSetMaterialInstanceConstant(materialInstance, 0, tintHandle, tint);
    }
}

void CRopeBeamProp::OnSectorRefresh()
{
    PlaceAlongLine();
    CWendralProp::OnSectorRefresh();
}

void CRopeBeamProp::OnSectorUpdate()
{
    flashTimer = std::max(0.0f, flashTimer - timedelta);
    CWendralProp::OnSectorUpdate();
}

CWendralRopeBeam::CWendralRopeBeam(CQWorldNode* node) : CRopeBeamProp(node, PlayerMessage_ChargeSpent::TypeId()) {}

uint32_t CWendralRopeBeam::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralRopeBeam::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CRopeBeamProp::IsA(typeId);
}

CWendralRopeUberBeam::CWendralRopeUberBeam(CQWorldNode* node)
    : CRopeBeamProp(node, PlayerMessage_GaugeSpent::TypeId())
{
}

uint32_t CWendralRopeUberBeam::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralRopeUberBeam::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CRopeBeamProp::IsA(typeId);
}
