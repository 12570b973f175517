#include "game/player/wall_handling.h"

#include "engine/collision/contact.h"
#include "engine/collision/shape.h"
#include "engine/collision/sphere_tests.h"
#include "engine/core/frame_loop.h"
#include "engine/physics/collision/collision_query.h"
#include "engine/world/node_attachments.h"
#include "engine/world/world_node.h"
#include "game/objects/level_interactives.h"
#include "game/player/contact_messages.h"
#include "game/player/player_collision.h"
#include "game/player/player_messages.h"
#include "game/player/player_movement.h"
#include "game/player/wendral_player.h"
#include "game/world/game_events.h"
#include "game/world/node_kinds.h"
#include "game/world/walls.h"
#include "maths/box.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cfloat>
#include <cmath>

const PlayerComponentType kWallHandlingComponentType = {&kPlayerComponentType, player_component_ids::kWallHandling};

namespace {

// A face is caught only when the contact normal lies this close to one of its axes.
constexpr float kFaceAlignment = 0.999f;
// A box wall's end face: the normal this close to its long axis.
constexpr float kEndAlignment = 0.9f;
// Squared distance (10 units) within which a box wall's corner does not catch.
constexpr float kCornerDistanceSquared = 100.0f;
// The reach of the catching test, in body radii.
constexpr float kReachRadii = 1.5f;
// A wall caught again on the same face keeps the player when the normals agree this well.
constexpr float kSameFace = 0.99f;
// The player keeps riding a wall when it moved along its slide direction this well.
constexpr float kRideAlignment = 0.9f;
// A stick wall lets go of a player moving away from it faster than this along the normal.
constexpr float kLeavingSpeed = 0.1f;
// A deadly wall is harmless when the player is deeper against a harmless wall facing alike.
constexpr float kSameFacing = 0.95f;
// Moving the same way after a collision: one of the two is turned back.
constexpr float kSameWay = 0.85f;
constexpr float kPushOffFactor = 1.1f;
constexpr float kLeadingPointRadii = 0.99f;
constexpr float kRopeChordFactor = 2.2f;
constexpr float kRopeStillBias = 0.0001f;
constexpr uint32_t kDeadlyRumbleStrength = 32767;
constexpr uint32_t kDeadlyRumbleMode = 3;
constexpr uint32_t kDeadlyRumbleMs = 500;
// The catch rides the wall's node: following its position, keeping the pose taken.
constexpr uint32_t kRideFlags = 9;

float Dot3(const Vector4& a, const Vector4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float Length3(const Vector4& v)
{
    return std::sqrt(Dot3(v, v));
}

Vector4 Normalised3(const Vector4& v)
{
    const float length = Length3(v);
    if (!(length > 0.0f))
        return {0.0f, 0.0f, 0.0f, v.w};
    return {v.x / length, v.y / length, v.z / length, v.w};
}

Vector4 Scaled(const Vector4& v, float s)
{
    return {v.x * s, v.y * s, v.z * s, v.w * s};
}

// Rescaled along its direction to at least the speed; a resting body stays at rest.
Vector4 AtLeast(const Vector4& v, float speed)
{
    const float length = Length3(v);
    if (!(length > 0.0f) || length >= speed)
        return v;
    const float k = speed / length;
    return {v.x * k, v.y * k, v.z * k, v.w};
}

// Cut to the speed along its direction.
Vector4 AtMost(const Vector4& v, float speed)
{
    const float length = Length3(v);
    if (!(length > speed))
        return v;
    const float k = speed / length;
    return {v.x * k, v.y * k, v.z * k, v.w};
}

Transform* OwnTransform(CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
}

Transform* MovingTransformOfNode(CQWorldNode* node)
{
    if (node == nullptr || node->IsNone())
        return nullptr;
    return node->BaseTransform() != nullptr ? node->BaseTransform() : node->TransformField();
}

Vector4 PositionOf(CQWorldNode* node)
{
    Transform* t = OwnTransform(node);
    return t != nullptr ? t->position : Vector4{0.0f, 0.0f, 0.0f, 1.0f};
}

Vector4 MovingPositionOf(CQWorldNode* node)
{
    Transform* t = MovingTransformOfNode(node);
    return t != nullptr ? t->position : Vector4{0.0f, 0.0f, 0.0f, 1.0f};
}

void WritePosition(Transform* t, const Vector4& p)
{
    if (t == nullptr)
        return;
    t->SetPositionXYZ(p.x, p.y, p.z);
    t->flags |= kTransformChanged;
}

// The player's movement this frame: from its node's position to its moving position when the
// node has a moving transform of its own, else from where the frame began.
Vector4 FrameMovement(const CWendralPlayer* player, CQWorldNode* node)
{
    const Vector4 moving = MovingPositionOf(node);
    const bool ownMoving = node != nullptr && !node->IsNone() && node->BaseTransform() != nullptr &&
                           node->BaseTransform() != node->TransformField();
    const Vector4 from = ownMoving ? PositionOf(node) : player->previousPosition;
    return {moving.x - from.x, moving.y - from.y, moving.z - from.z, 0.0f};
}

bool Riding(CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() && node->Attachment() != nullptr;
}

const OrientedBox* BoxOf(const SimActor* body)
{
    return body != nullptr && body->kind == uint32_t(kCollKindOrientedBox) && body->placedShape != nullptr
               ? static_cast<const OrientedBox*>(static_cast<const void*>(body->placedShape))
               : nullptr;
}

Vector4 Rotated(const Quaternion& q, const Vector4& v)
{
    Vector3 out;
    bQuatRotateVector(&out, q, Vector3{v.x, v.y, v.z, 0.0f});
    return {out.x, out.y, out.z, 0.0f};
}

Quaternion Inverse(const Quaternion& q)
{
    return {-q.x, -q.y, -q.z, q.w};
}

template <class T>
T* PropOn(CQWorldNode* node)
{
    CQBehaviour* prop = node != nullptr ? node->GetBehaviour(kBehaviourKindProp) : nullptr;
    return prop != nullptr && prop->IsA(T::GetTypeId()) ? static_cast<T*>(prop) : nullptr;
}

// The level data must give each such node its behaviour; one without is answered by nothing.
template <class T>
T* PropOrMessage(CQWorldNode* node, const char* response)
{
    T* prop = PropOn<T>(node);
    if (prop == nullptr)
        bkMessage("WallHandlingComponent::%s: node 0x%08x has no %s behaviour, no response\n", response,
                  node != nullptr ? node->NameHash() : 0u, T::kClassName);
    return prop;
}

template <class Message>
void PostNotice(CWendralPlayer* player)
{
    Message message;
    player->Post(&message);
}

bool Attached(const CWendralPlayer* player)
{
    return player->attachPoint != nullptr;
}

float Mass(const CWendralPlayer* player)
{
    return 1.0f + 10.0f * player->trickGauge * player->trickGauge;
}

// The player that a wall's owner node names through its game behaviour.
CWendralPlayer* WallOwner(CWall& wall, CQWorldNode* wallNode)
{
    CQWorldNode* ownerNode = wall.m_Owner.Resolve(wallNode);
    CQBehaviour* logic = ownerNode != nullptr ? ownerNode->GetBehaviour(kBehaviourKindRefPoint) : nullptr;
    if (logic == nullptr || !logic->IsA(CWendralBehaviour::GetTypeId()))
        return nullptr;
    return static_cast<CWendralBehaviour*>(logic)->GetOwnerPlayer();
}

template <class Message, auto Handler>
void OnRecordMessage(const Delegate* message, void* context)
{
    (static_cast<WallHandlingComponent*>(context)->*Handler)(static_cast<const Message*>(message)->record);
}

void OnSummaryMessage(const Delegate* message, void* context)
{
    static_cast<WallHandlingComponent*>(context)->OnContactSummary(
        static_cast<const PlayerMessage_ContactSummary*>(message)->summary);
}

void OnProcessedMessage(const Delegate* message, void* context)
{
    static_cast<WallHandlingComponent*>(context)->OnContactsProcessed(
        static_cast<const PlayerMessage_ContactsProcessed*>(message)->summary);
}

void OnTouchedMessage(const Delegate* message, void* context)
{
    const auto* touched = static_cast<const PlayerMessage_ProjectileTouched*>(message);
    static_cast<WallHandlingComponent*>(context)->OnProjectileTouched(&touched->record, touched->projectile);
}

void OnSwitchMessage(const Delegate*, void* context)
{
    static_cast<WallHandlingComponent*>(context)->OnSwitchActivated();
}

} // namespace

// ---- elastic exchange ---------------------------------------------------------------------

void ElasticCollision(const BodyCollisionRecord& b, Vector4* firstOut, Vector4* secondOut)
{
    const Vector4 d = {b.secondPosition.x - b.firstPosition.x, b.secondPosition.y - b.firstPosition.y, 0.0f,
                       b.secondPosition.w - b.firstPosition.w};
    const Vector4 n = Normalised3(d);
    const Vector4 u = {b.firstVelocity.x - b.secondVelocity.x, b.firstVelocity.y - b.secondVelocity.y,
                       b.firstVelocity.z - b.secondVelocity.z, b.firstVelocity.w - b.secondVelocity.w};
    const float un = Dot3(u, n);
    const float total = b.firstMass + b.secondMass;
    const float k1 = total != 0.0f ? 2.0f * b.secondMass * un / total : 0.0f;
    const float k2 = total != 0.0f ? 2.0f * b.firstMass * un / total : 0.0f;
    *firstOut = {b.firstVelocity.x - n.x * k1, b.firstVelocity.y - n.y * k1, b.firstVelocity.z - n.z * k1,
                 b.firstVelocity.w - n.w * k1};
    *secondOut = {b.secondVelocity.x + n.x * k2, b.secondVelocity.y + n.y * k2, b.secondVelocity.z + n.z * k2,
                  b.secondVelocity.w + n.w * k2};
}

// ---- the component --------------------------------------------------------------------------

WallHandlingComponent::~WallHandlingComponent()
{
    if (player != nullptr)
        Detach();
    owner = nullptr;
}

void WallHandlingComponent::OnAttached()
{
    owner = player;
    ListenOnHub();
}

void WallHandlingComponent::OnDetached()
{
    StopListeningOnHub();
}

void WallHandlingComponent::RegisterHandlers()
{
    dispatcher.AddHandler(PlayerMessage_ContactSummary::TypeId(), &OnSummaryMessage, this);
    dispatcher.AddHandler(PlayerMessage_ContactsProcessed::TypeId(), &OnProcessedMessage, this);
    dispatcher.AddHandler(PlayerMessage_SolidContact::TypeId(),
                          &OnRecordMessage<PlayerMessage_SolidContact, &WallHandlingComponent::OnSolidContact>, this);
    dispatcher.AddHandler(PlayerMessage_WallContact::TypeId(),
                          &OnRecordMessage<PlayerMessage_WallContact, &WallHandlingComponent::OnWallContact>, this);
    dispatcher.AddHandler(
        PlayerMessage_ProjectileContact::TypeId(),
        &OnRecordMessage<PlayerMessage_ProjectileContact, &WallHandlingComponent::OnProjectileContact>, this);
    dispatcher.AddHandler(PlayerMessage_PickUpContact::TypeId(),
                          &OnRecordMessage<PlayerMessage_PickUpContact, &WallHandlingComponent::OnPickUpContact>,
                          this);
    dispatcher.AddHandler(PlayerMessage_PlayerContact::TypeId(),
                          &OnRecordMessage<PlayerMessage_PlayerContact, &WallHandlingComponent::OnPlayerContact>,
                          this);
    dispatcher.AddHandler(PlayerMessage_BrickContact::TypeId(),
                          &OnRecordMessage<PlayerMessage_BrickContact, &WallHandlingComponent::OnBrickContact>, this);
    dispatcher.AddHandler(PlayerMessage_RopeContact::TypeId(),
                          &OnRecordMessage<PlayerMessage_RopeContact, &WallHandlingComponent::OnRopeContact>, this);
    dispatcher.AddHandler(PlayerMessage_ProjectileTouched::TypeId(), &OnTouchedMessage, this);
    dispatcher.AddHandler(PlayerMessage_RopeHitWall::TypeId(),
                          &OnRecordMessage<PlayerMessage_RopeHitWall, &WallHandlingComponent::OnRopeBlocked>, this);
    dispatcher.AddHandler(PlayerMessage_RopeHitSolid::TypeId(),
                          &OnRecordMessage<PlayerMessage_RopeHitSolid, &WallHandlingComponent::OnRopeBlocked>, this);
    dispatcher.AddHandler(PlayerMessage_SwitchActivated::TypeId(), &OnSwitchMessage, this);
}

float WallHandlingComponent::BodyRadius() const
{
    if (owner != nullptr)
        return owner->CollisionRadius();
    return playerNode != nullptr && !playerNode->IsNone() ? playerNode->Radius() : 0.0f;
}

void WallHandlingComponent::LetGo()
{
    if (owner != nullptr && Attached(owner))
        if (PlayerMovementComponent* movement = MovementOf(owner))
            movement->Detach();
}

bool WallHandlingComponent::SpendFullGauge()
{
    if (owner->chargeGauge == 1.0f) {
        owner->chargeGauge = 0.0f;
        PostNotice<PlayerMessage_ChargeShield>(owner);
        return true;
    }
    if (owner->trickGauge == 1.0f) {
        owner->trickGauge = 0.0f;
        PostNotice<PlayerMessage_GaugeShield>(owner);
        return true;
    }
    return false;
}

void WallHandlingComponent::AlongOrbit(CWendralPlayer* player)
{
    const Vector4 along = Normalised3(player->orbitVelocity);
    const Vector4 v = player->velocity;
    const float sign = Dot3(v, player->orbitVelocity) >= 0.0f ? 1.0f : -1.0f;
    const float speed = Length3(v) * sign;
    player->velocity = {along.x * speed, along.y * speed, along.z * speed, v.w};
}

// ---- frame ----------------------------------------------------------------------------------

void WallHandlingComponent::OnContactSummary(ContactSummary* summary)
{
    correction = {0.0f, 0.0f, 0.0f, 1.0f};
    bouncedOnRope = 0;
    if (owner == nullptr || summary == nullptr)
        return;
    if (summary->wallContacts > 0 && summary->maxWallDepth != 0.0f)
        return;
    if (!Riding(playerNode)) {
        if (summary->wallContacts == 0)
            LeaveSurface();
        return;
    }
    const OrientedBox* box = BoxOf(owner->currentWall);
    const float radius = BodyRadius();
    if (box != nullptr) {
        CollSphere sphere{};
        const Vector4 at = PositionOf(playerNode);
        sphere.centre = {at.x, at.y, at.z, 1.0f};
        sphere.radius = radius;
        CollContact unused[1];
        if (collTestSphereOrientedBox(&sphere, box, nullptr, 0, unused, 1, nullptr) == 0)
            box = nullptr;
    }
    if (box == nullptr) {
        LeaveSurface();
        return;
    }
    const float distance = owner->settings.m_WallDistanceFactor * radius;
    const Vector4 at = PositionOf(playerNode);
    CQSimulationObject* object = owner->Simulation();
    synthetic = ContactRecord{};
    synthetic.ownBody = object != nullptr ? object->ReferenceBody() : nullptr;
    synthetic.otherBody = owner->currentWall;
    synthetic.normal = owner->wallNormal;
    synthetic.point = {at.x - owner->wallNormal.x * distance, at.y - owner->wallNormal.y * distance,
                       at.z - owner->wallNormal.z * distance, at.w};
    synthetic.depth = distance;
    syntheticSummary = ContactSummary{};
    syntheticSummary.recordCount = 1;
    syntheticSummary.wallContacts = 1;
    syntheticSummary.firstRecord = &synthetic;
    synthetic.summary = &syntheticSummary;
    if (PlayerCollisionListener* listener = owner->collisionListener)
        for (int32_t i = 0, n = listener->previous.Count(); i < n; ++i) {
            SimActor* body = listener->previous.bodies[i];
            CQWorldNode* node = NodeOfBody(body);
            CWall values;
            if (node != nullptr && !IsWallKind(node) && ReadWallFields(node, &values) && values.m_SlideSpeed > 0.0f &&
                values.m_Bounces == 0)
                listener->AddToCurrent(body);
        }
    PlayerMessage_WallContact held;
    held.record = &synthetic;
    owner->Post(&held);
}

void WallHandlingComponent::OnContactsProcessed(ContactSummary*)
{
    if (owner == nullptr || playerNode == nullptr || playerNode->IsNone())
        return;
    owner->velocity.z = 0.0f;
    owner->velocity.w = 0.0f;
    if (!Riding(playerNode)) {
        Transform* moving = MovingTransformOfNode(playerNode);
        const Vector4 p = MovingPositionOf(playerNode);
        WritePosition(moving, {p.x + correction.x, p.y + correction.y, 0.0f, p.w});
        return;
    }
    auto* record = static_cast<NodeAttachment*>(playerNode->Attachment());
    CQWorldNode* parent = record != nullptr ? record->parent : nullptr;
    playerNode->DetachFromNode();
    const float along = Dot3(owner->slideDirection, correction);
    if (along < 0.0f)
        correction = Scaled(owner->slideDirection, along);
    const Vector4 p = PositionOf(playerNode);
    WritePosition(OwnTransform(playerNode), {p.x + correction.x, p.y + correction.y, 0.0f, p.w});
    if (parent != nullptr)
        playerNode->AttachToNode(parent, 0, kRideFlags, nullptr, 0);
}

void WallHandlingComponent::LeaveSurface()
{
    if (owner == nullptr)
        return;
    int32_t mode = 0;
    if (owner->onWall != 0)
        mode = owner->slideSpeed > 0.0f ? 1 : owner->slideSpeed == 0.0f ? 2 : 0;
    owner->LeaveSurface(mode);
    owner->wallNormal = {0.0f, 0.0f, 0.0f, 1.0f};
    owner->currentWall = nullptr;
}

void WallHandlingComponent::PushOffSurface(const Vector4& normal)
{
    int32_t mode = 0;
    if (owner->onWall != 0)
        mode = owner->slideSpeed > 0.0f ? 1 : owner->slideSpeed == 0.0f ? 2 : 0;
    owner->LeaveSurface(mode);
    const float r = BodyRadius();
    const float d = kPushOffFactor * (r - r * owner->settings.m_WallDistanceFactor);
    const Vector4 p = MovingPositionOf(playerNode);
    WritePosition(MovingTransformOfNode(playerNode), {p.x + normal.x * d, p.y + normal.y * d, p.z + normal.z * d, p.w});
}

// ---- walls ----------------------------------------------------------------------------------

bool WallHandlingComponent::CatchOnWall(ContactRecord* record, SimActor* wall, float slideSpeed, float jumpSpeed)
{
    const Vector4 n = record->normal;
    const float radius = BodyRadius();
    const Vector4 at = PositionOf(playerNode);
    const Vector3 start = {at.x, at.y, 0.0f, 1.0f};
    const float reach = kReachRadii * radius;
    const Vector3 delta = {-n.x * reach, -n.y * reach, -n.z * reach, 0.0f};
    CollContact hit[1];
    if (simActorRayTest(wall, start, delta, kCollPairFraction, hit, 1, 0) <= 0)
        return false;

    const Vector4 previousSlide = owner->slideDirection;
    SimActor* previousWall = owner->currentWall;
    owner->bounceCoefficient = 0.0f;
    owner->onWall = 1;
    owner->wallContact = 1;
    owner->wallNormal = n;
    owner->currentWall = wall;
    LetGo();
    owner->jumpOffSpeed = jumpSpeed;
    owner->slideSpeed = slideSpeed;
    if (owner->slideSpeed > 0.0f) {
        Vector4 gravity;
        owner->GetGravity(&gravity);
        const Vector4 g = Normalised3(gravity);
        const Vector4 t = {g.y, -g.x, 0.0f, 0.0f};  // (0, 0, -1) x g
        const float s = Dot3(owner->wallNormal, t) > 0.0f ? 1.0f : -1.0f;
        const Vector4 w = owner->wallNormal;
        // (0, 0, s) x the wall normal, kept in the plane.
        const Vector4 slide = {-s * w.y, s * w.x, 0.0f, 1.0f};
        owner->slideDirection = Normalised3(slide);
        owner->slideDirection.w = 1.0f;
    }
    Transform* own = OwnTransform(playerNode);
    Transform* moving = MovingTransformOfNode(playerNode);
    const Vector4 p0 = PositionOf(playerNode);
    const Vector4 p1 = MovingPositionOf(playerNode);
    Vector4 displacement = {0.0f, 0.0f, 0.0f, 0.0f};
    if (const OrientedBox* box = BoxOf(wall)) {
        const Vector4 local = Rotated(Inverse(box->rotation), n);
        const Vector4 h = {box->halfExtents.x * local.x, box->halfExtents.y * local.y, box->halfExtents.z * local.z,
                           0.0f};
        const Vector4 offset = Rotated(box->rotation, h);
        const Vector4 face = {box->centre.x + offset.x, box->centre.y + offset.y, box->centre.z + offset.z, 1.0f};
        const Vector4 m = {-n.x, -n.y, -n.z, 0.0f};
        const float along = std::fabs(Dot3(m, {p1.x - face.x, p1.y - face.y, p1.z - face.z, 0.0f}));
        const float keep = owner->settings.m_WallDistanceFactor * radius;
        const Vector4 pressed = {p1.x + along * m.x + n.x * keep, p1.y + along * m.y + n.y * keep, 0.0f, p1.w};
        WritePosition(own, pressed);
        WritePosition(moving, pressed);
        displacement = {pressed.x - p1.x, pressed.y - p1.y, pressed.z - p1.z, 0.0f};
    }
    const Vector4 moved = Normalised3(FrameMovement(owner, playerNode));
    CQWorldNode* wallNode = NodeOfBody(wall);
    if (previousWall != wall || (previousSlide.x == 0.0f && previousSlide.y == 0.0f) ||
        Dot3(previousSlide, moved) >= kRideAlignment) {
        if (wallNode != nullptr)
            playerNode->AttachToNode(wallNode, 0, kRideFlags, nullptr, 0);
        WritePosition(own, p0);
        WritePosition(moving, p1);
        correction.x += displacement.x;
        correction.y += displacement.y;
        correction.z += displacement.z;
        owner->velocity = {owner->slideSpeed * owner->slideDirection.x, owner->slideSpeed * owner->slideDirection.y,
                           owner->slideSpeed * owner->slideDirection.z, owner->slideSpeed * owner->slideDirection.w};
    } else {
        WritePosition(own, p0);
        WritePosition(moving, p1);
        owner->slideDirection = previousSlide;
        PushOffSurface(n);
    }
    return true;
}

void WallHandlingComponent::OnWallContact(ContactRecord* record)
{
    if (owner == nullptr || record == nullptr)
        return;
    SimActor* wallBody = record->otherBody;
    CQWorldNode* wallNode = NodeOfBody(wallBody);
    CWall wall;
    if (!ReadWall(wallNode, &wall))
        return;
    ContactSummary* summary = record->summary;
    const Vector4 n = record->normal;

    PlayerMessage_WallImpact impact;
    impact.wall = wallNode->GetBehaviour(kBehaviourKindProp);
    impact.point = record->point;
    impact.normal = n;
    impact.isNew = record->isNew;
    owner->Post(&impact);

    if (wall.m_Kill != 0 && owner->immunityTimer <= 0.0f && owner->dying == 0) {
        bool harmless = false;
        for (int32_t i = 0; summary != nullptr && i < summary->recordCount && !harmless; ++i) {
            const ContactRecord& other = summary->firstRecord[i];
            CWall otherWall;
            harmless = ReadWall(NodeOfBody(other.otherBody), &otherWall) && otherWall.m_Kill == 0 &&
                       Dot3(other.normal, n) > kSameFacing && record->depth < other.depth;
        }
        if (!harmless) {
            static const PlayerRumbleDescriptor kDeadlyRumble = {kDeadlyRumbleStrength, kDeadlyRumbleMode};
            PlayerMessage_Rumble rumble;
            rumble.descriptor = &kDeadlyRumble;
            rumble.durationMs = kDeadlyRumbleMs;
            owner->Post(&rumble);
            if (Riding(playerNode))
                playerNode->DetachFromNode();
            if (owner->slideSpeed > 0.0f)
                owner->slideSpeed = 0.0f;
            if (owner->chargeGauge != 1.0f && owner->trickGauge != 1.0f) {
                CWendralPlayer* credited = WallOwner(wall, wallNode);
                if (credited != nullptr && credited != owner) {
                    if (CWendralPlayer* last = owner->creditedKiller) {
                        // The last toucher hears of its kill before the wall's owner takes the credit.
                        PlayerMessage_Died died;
                        died.killer = last;
                        owner->Post(&died);
                        PlayerMessage_Fragged fragged;
                        fragged.victim = owner;
                        last->Post(&fragged);
                    }
                    owner->creditedKiller = credited;
                }
                owner->Die();
                PostNotice<PlayerMessage_Killed>(owner);
                return;
            }
            SpendFullGauge();
            LetGo();
            owner->immunityTimer = owner->settings.m_StunDuration * 0.5f;
            owner->stunTimer = owner->settings.m_StunDuration;
            PostNotice<PlayerMessage_Stunned>(owner);
        }
    }

    owner->bounceCoefficient = wall.m_BounceCoef;
    bool bounce = wall.m_Bounces != 0;
    if (!bounce) {
        const bool notChosen = summary != nullptr && summary->wallContacts > 1 && wallBody != summary->chosenWall;
        if (notChosen) {
            owner->bounceCoefficient = 1.0f;
            return;
        }
        bool catchable = true;
        if (wall.m_SlideSpeed == 0.0f && Dot3(owner->velocity, n) > kLeavingSpeed)
            catchable = false;
        const OrientedBox* box = BoxOf(wallBody);
        if (catchable && box != nullptr) {
            const Vector4 axes[4] = {{0.0f, 1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f, 0.0f},
                                     {-1.0f, 0.0f, 0.0f, 0.0f}};
            bool onFace = false;
            for (const Vector4& axis : axes)
                onFace = onFace || std::fabs(Dot3(Rotated(box->rotation, axis), n)) >= kFaceAlignment;
            catchable = onFace;
        }
        if (catchable && box != nullptr && wall.m_CheckEnds != 0) {
            const Vector4 h = box->halfExtents;
            if (h.x != h.y) {
                const Vector4 longAxis = h.x > h.y ? Vector4{1.0f, 0.0f, 0.0f, 0.0f} : Vector4{0.0f, 1.0f, 0.0f, 0.0f};
                if (std::fabs(Dot3(Rotated(box->rotation, longAxis), n)) > kEndAlignment)
                    catchable = false;
            }
            if (catchable && owner->onWall == 0) {
                const Vector4 p = MovingPositionOf(playerNode);
                const Vector4 c = box->centre;
                auto near3 = [&](float x, float y, float z) {
                    const float dx = p.x - x, dy = p.y - y, dz = 0.0f - z;
                    return dx * dx + dy * dy + dz * dz < kCornerDistanceSquared;
                };
                auto near2 = [&](float x, float y) {
                    const float dx = p.x - x, dy = p.y - y;
                    return dx * dx + dy * dy < kCornerDistanceSquared;
                };
                if (near3(c.x + h.x, c.y + h.y, c.z + h.z) || near3(c.x - h.x, c.y - h.y, c.z - h.z) ||
                    near2(c.x - h.x, c.y + h.y) || near2(c.x + h.x, c.y - h.y))
                    catchable = false;
            }
        }
        bool held = false;
        if (catchable) {
            if (wallBody != owner->currentWall || std::fabs(Dot3(owner->wallNormal, n)) >= kSameFace) {
                held = CatchOnWall(record, wallBody, wall.m_SlideSpeed, wall.m_JumpSpeed);
            } else {
                PushOffSurface(owner->wallNormal);
                held = true;
            }
        }
        if (held) {
            if (owner->slideSpeed <= 0.0f) {
                PostNotice<PlayerMessage_WallStick>(owner);
                if (record->isNew != 0)
                    PostNotice<PlayerMessage_StickImpact>(owner);
            } else {
                PostNotice<PlayerMessage_WallSlide>(owner);
                PlayerMessage_Sliding sliding;
                sliding.value = 1;
                owner->Post(&sliding);
            }
            owner->bounceCoefficient = 1.0f;
            return;
        }
        if (owner->onWall != 0)
            owner->LeaveSurface(owner->slideSpeed > 0.0f ? 1 : 2);
        bounce = true;
    }
    if (bounce) {
        owner->bounced = 1;
        Bounce(record);
        PostNotice<PlayerMessage_BounceImpact>(owner);
        if (owner->stunTimer == 0.0f && owner->dying == 0)
            PostNotice<PlayerMessage_WallBounce>(owner);
    }
    owner->bounceCoefficient = 1.0f;
}

// ---- bounces --------------------------------------------------------------------------------

void WallHandlingComponent::Bounce(ContactRecord* record)
{
    PostNotice<PlayerMessage_Bounced>(owner);
    PostNotice<PlayerMessage_BounceImpact>(owner);
    const bool wedged = record->summary != nullptr && record->summary->wedged != 0;
    if ((record->normal.x == 0.0f && record->normal.y == 0.0f) || wedged) {
        if (owner->dying == 0)
            owner->Die();
        return;
    }
    if (Attached(owner))
        BounceOnRope(record);
    else
        BounceInFlight(record);
}

void WallHandlingComponent::BounceInFlight(ContactRecord* record)
{
    Vector4 push;
    const bool bounces = ComputePushOut(&push, record);
    correction.x += push.x;
    correction.y += push.y;
    if (!bounces) {
        const ContactSummary* summary = record->summary;
        if (summary == nullptr || summary->wallContacts <= 1)
            return;
        bool allSliding = true;
        for (int32_t i = 0; i < summary->recordCount && allSliding; ++i) {
            CQWorldNode* node = NodeOfBody(summary->firstRecord[i].otherBody);
            if (node == nullptr) {
                allSliding = false;
                break;
            }
            CWall wall;
            allSliding = ReadWall(node, &wall) && wall.m_Bounces == 0;
        }
        if (allSliding)
            return;
    }
    const Vector4 n = record->normal;
    const float restitution = owner->settings.m_CollideSpeedDamp * owner->bounceCoefficient;
    Vector4 v = owner->velocity;
    const float vn = Dot3(v, n);
    if (vn < 0.0f) {
        const float k = -(1.0f + restitution) * vn;
        v = {v.x + k * n.x, v.y + k * n.y, v.z + k * n.z, v.w};
    }
    v.z = 0.0f;
    v.w = 0.0f;
    if (n.y > 0.85f)
        v.y = v.y > kFloorBounceSpeed ? v.y : kFloorBounceSpeed;
    v = AtMost(v, owner->settings.m_MaxAirSpeed);
    v.z = 0.0f;
    v.w = 0.0f;
    owner->velocity = v;
}

void WallHandlingComponent::BounceOnRope(ContactRecord* record)
{
    Vector4 push;
    const bool moving = ComputeRopePushOut(&push, record);
    if (Attached(owner) && bouncedOnRope == 0 && moving) {
        bouncedOnRope = 1;
        const float damp = owner->settings.m_CollideSpeedDamp;
        owner->velocity.x *= -damp;
        owner->velocity.y *= -damp;
        owner->turnSpeed *= -damp;
        const Vector4 at = MovingPositionOf(playerNode);
        const Vector4 point = PositionOf(owner->attachPoint);
        const Vector4 d = Normalised3({at.x - point.x, at.y - point.y, at.z - point.z, 0.0f});
        const float g = owner->ropeLength * owner->turnSpeed;
        owner->orbitVelocity = {d.y * g, -d.x * g, 0.0f, g};
        owner->orbitWrite = 0;
        owner->orbitOldest = 0;
        if (PlayerMovementComponent* movement = MovementOf(owner))
            movement->PushOrbitSample(owner->orbitVelocity.x, owner->orbitVelocity.y, float(g_elapsedGameTime));
    }
    correction.x += push.x;
    correction.y += push.y;
}

bool WallHandlingComponent::ComputePushOut(Vector4* out, const ContactRecord* record)
{
    bool bounces = true;
    CWall wall;
    if (owner->wasSliding != 0 && ReadWall(NodeOfBody(record->otherBody), &wall) && wall.m_Bounces == 0 &&
        wall.m_SlideSpeed > 0.0f)
        bounces = false;
    const float a = kLeadingPointRadii * BodyRadius();
    const Vector4 p = MovingPositionOf(playerNode);
    const Vector4 moved = FrameMovement(owner, playerNode);
    const Vector4 lead = {p.x + (moved.x >= 0.0f ? a : -a), p.y + (moved.y >= 0.0f ? a : -a), p.z, 0.0f};
    const Vector4 n = record->normal;
    const float e = Dot3(n, {lead.x - record->point.x, lead.y - record->point.y, lead.z - record->point.z, 0.0f});
    float f = record->depth;
    if (e < 0.0f) {
        f = -e;
        if (bounces)
            f *= 1.0f + owner->bounceCoefficient;
    }
    *out = {n.x * f, n.y * f, n.z * f, 0.0f};
    return bounces;
}

bool WallHandlingComponent::ComputeRopePushOut(Vector4* out, const ContactRecord* record)
{
    const Vector4 n = record->normal;
    const bool moving = Dot3(owner->velocity, n) < 0.0f;
    CQWorldNode* point = owner->attachPoint;
    const Vector4 pointAt = PositionOf(point);
    const Vector4 pointMoving = MovingPositionOf(point);
    const Vector4 a = {pointMoving.x - pointAt.x, pointMoving.y - pointAt.y, pointMoving.z - pointAt.z, 0.0f};
    const Vector4 aHat = Normalised3(a);
    const Vector4 here = PositionOf(playerNode);
    const Vector4 g = FrameMovement(owner, playerNode);
    const Vector4 t = {g.x - a.x, g.y - a.y, g.z - a.z, 0.0f};
    const float first = Dot3(n, t);
    float D = first;
    const bool pointStill = a.x == 0.0f && a.y == 0.0f;
    if (D >= 0.0f) {
        CQWorldNode* wallNode = NodeOfBody(record->otherBody);
        const Vector4 w0 = PositionOf(wallNode);
        const Vector4 w1 = MovingPositionOf(wallNode);
        const bool wallStill = w1.x - w0.x == 0.0f && w1.y - w0.y == 0.0f;
        if (wallStill && pointStill) {
            D = -D - kRopeStillBias;
        } else if (!pointStill) {
            D = Dot3(n, g);
            if (D < 0.0f)
                D = -first;
        }
    }
    if (D < 0.0f) {
        float k = Length3(a);
        if (record->depth - k < 0.0f) {
            k = record->depth;
            D = 0.0f;
        } else {
            D = record->depth - k;
        }
        const Vector4 gHat = Normalised3(g);
        const float s = -D * (1.0f + owner->bounceCoefficient);
        *out = {s * gHat.x - k * aHat.x, s * gHat.y - k * aHat.y, s * gHat.z - k * aHat.z, 0.0f};
        return moving;
    }
    const Vector4 P = {here.x + record->depth * n.x, here.y + record->depth * n.y, here.z + record->depth * n.z, 0.0f};
    const bool leftTurn = n.y * t.x - t.y * n.x >= 0.0f;
    const Vector4 t2 = leftTurn ? Vector4{-n.y, n.x, 0.0f, 0.0f} : Vector4{n.y, -n.x, 0.0f, 0.0f};
    const float chord = kRopeChordFactor * owner->ropeLength;
    const Vector4 d = {chord * t2.x, chord * t2.y, 0.0f, 0.0f};
    const Vector4 centre = point != nullptr ? pointMoving : pointAt;
    const float wx = P.x - centre.x, wy = P.y - centre.y;
    const float dd = d.x * d.x + d.y * d.y;
    const float wd = wx * d.x + wy * d.y;
    const float ww = wx * wx + wy * wy - owner->ropeLength * owner->ropeLength;
    const float disc = wd * wd - dd * ww;
    bool onCircle = false;
    float s = 0.0f;
    if (dd > 0.0f && disc >= 0.0f) {
        const float root = std::sqrt(disc);
        const float s1 = (wd - root) / dd;
        const float s2 = (wd + root) / dd;
        s = s1 >= 0.0f && s1 <= 1.0f ? s1 : s2;
        onCircle = s >= 0.0f && s <= 1.0f;
    }
    if (onCircle) {
        *out = {P.x - s * d.x - here.x, P.y - s * d.y - here.y, P.z - here.z, 0.0f};
    } else {
        LetGo();
        *out = {P.x - here.x, P.y - here.y, P.z - here.z, 0.0f};
    }
    return moving;
}

// ---- other players and objects ---------------------------------------------------------------

void WallHandlingComponent::OnPlayerContact(ContactRecord* record)
{
    if (owner == nullptr || record == nullptr || record->isNew == 0 || record->swapped != 0)
        return;
    CWendralPlayer* other = PropOrMessage<CWendralPlayer>(NodeOfBody(record->otherBody), "OnPlayerContact");
    if (other == nullptr || other == owner || owner->active == 0 || other->active == 0)
        return;
    PlayerMessage_PlayerCollision collision;
    collision.other = other;
    collision.point = record->point;
    owner->Post(&collision);
    PostNotice<PlayerMessage_PlayerBump>(owner);

    const Vector4 ownV = AtLeast(Attached(owner) ? owner->orbitVelocity : owner->velocity, kCollisionMinimumSpeed);
    const Vector4 otherV = AtLeast(Attached(other) ? other->orbitVelocity : other->velocity, kCollisionMinimumSpeed);
    const float ownMass = Mass(owner);
    const float otherMass = Mass(other);
    if (otherMass <= ownMass)
        PostNotice<PlayerMessage_Collided>(owner);
    if (ownMass <= otherMass)
        PostNotice<PlayerMessage_Collided>(other);
    BodyCollisionRecord bodies = {ownV, otherV, owner->WorldPosition(), other->WorldPosition(), ownMass, otherMass};
    Vector4 first, second;
    ElasticCollision(bodies, &first, &second);
    owner->velocity.x = first.x;
    owner->velocity.y = first.y;
    if (Attached(owner))
        AlongOrbit(owner);
    other->velocity.x = second.x;
    other->velocity.y = second.y;
    if (Attached(other))
        AlongOrbit(other);
    const Vector4 a = Normalised3(owner->velocity);
    const Vector4 b = Normalised3(other->velocity);
    if (Dot3(a, b) > kSameWay) {
        // Kept as designed: the other side's mass is squared, the own side's is not.
        if (Length3(other->velocity) * otherMass * otherMass < Length3(owner->velocity) * ownMass)
            other->velocity = {-other->velocity.x, -other->velocity.y, -other->velocity.z, other->velocity.w};
        else
            owner->velocity = {-owner->velocity.x, -owner->velocity.y, -owner->velocity.z, owner->velocity.w};
    }
    const float cap = owner->settings.m_MaxAirSpeed;
    owner->velocity = AtMost(owner->velocity, cap);
    other->velocity = AtMost(other->velocity, cap);
    Vector4 push;
    if (Attached(owner))
        ComputeRopePushOut(&push, record);
    else
        ComputePushOut(&push, record);
    correction.x += push.x;
    correction.y += push.y;
    PlayerMessage_HitPlayer hit;
    hit.other = other;
    hit.point = record->point;
    hit.ownMass = ownMass;
    hit.otherMass = otherMass;
    owner->Post(&hit);
    PlayerMessage_HitPlayer taken;
    taken.other = owner;
    taken.point = record->point;
    taken.ownMass = otherMass;
    taken.otherMass = ownMass;
    other->Post(&taken);
}

void WallHandlingComponent::BounceOffBody(CProjectile* projectile)
{
    const Vector4 v = AtLeast(Attached(owner) ? owner->orbitVelocity : owner->velocity, kCollisionMinimumSpeed);
    BodyCollisionRecord bodies = {v,
                                  projectile->velocity,
                                  owner->WorldPosition(),
                                  PositionOf(projectile->node),
                                  Mass(owner),
                                  projectile->mass};
    Vector4 first, second;
    ElasticCollision(bodies, &first, &second);
    owner->velocity.x = first.x;
    owner->velocity.y = first.y;
    if (Attached(owner))
        AlongOrbit(owner);
    owner->velocity = AtMost(owner->velocity, owner->settings.m_MaxAirSpeed);
    projectile->velocity = second;
    projectile->UpdateCourse();
}

void WallHandlingComponent::OnProjectileContact(ContactRecord* record)
{
    if (owner == nullptr || record == nullptr)
        return;
    CProjectile* projectile = PropOrMessage<CProjectile>(NodeOfBody(record->otherBody), "OnProjectileContact");
    if (projectile == nullptr)
        return;
    if (projectile->deadly == 0) {
        BounceOffBody(projectile);
        return;
    }
    if (Attached(owner)) {
        if (SpendFullGauge())
            return;
        if (owner->chargeGauge > 0.0f) {
            owner->chargeGauge = 0.0f;
            PostNotice<PlayerMessage_ChargeShield>(owner);
        } else {
            owner->trickGauge = 0.0f;
            PostNotice<PlayerMessage_GaugeShield>(owner);
        }
        LetGo();
        BounceOffBody(projectile);
        owner->stunTimer = owner->settings.m_StunDuration;
        PostNotice<PlayerMessage_Stunned>(owner);
        return;
    }
    if (SpendFullGauge())
        return;
    if (owner->dying == 0) {
        owner->Die();
        PostNotice<PlayerMessage_Killed>(owner);
    }
}

void WallHandlingComponent::OnPickUpContact(ContactRecord* record)
{
    if (owner == nullptr || record == nullptr)
        return;
    CPickUp* pickUp = PropOrMessage<CPickUp>(NodeOfBody(record->otherBody), "OnPickUpContact");
    if (pickUp == nullptr || pickUp->IsAvailable() == 0 || owner->dying != 0 || owner->waitingForRespawn != 0)
        return;
    pickUp->OnPickedUp(1);
    PlayerMessage_PickedUp picked;
    picked.pickUp = pickUp;
    owner->Post(&picked);
    PostGameEvent("OnPlayerPickupCountUpdate", nullptr, &owner->pickupBlock);
    PlayerMessage_PickUpTaken taken;
    taken.pickUp = pickUp;
    owner->Post(&taken);
}

void WallHandlingComponent::OnRopeContact(ContactRecord* record)
{
    if (owner == nullptr || record == nullptr)
        return;
    CWendralRope* rope = PropOrMessage<CWendralRope>(NodeOfBody(record->otherBody), "OnRopeContact");
    CWendralPlayer* ropeOwner = rope != nullptr ? rope->owner : nullptr;
    if (ropeOwner == nullptr || ropeOwner == owner || ropeOwner->team == owner->team || !Attached(ropeOwner))
        return;
    if (PlayerMovementComponent* movement = MovementOf(ropeOwner))
        movement->Detach();
    PlayerMessage_CutRope cut;
    cut.point = record->point;
    cut.owner = ropeOwner;
    owner->Post(&cut);
    PostNotice<PlayerMessage_TouchedRope>(owner);
}

void WallHandlingComponent::OnProjectileTouched(const ContactRecord* record, CProjectile* projectile)
{
    if (owner == nullptr || record == nullptr || projectile == nullptr || projectile->cutsRope == 0)
        return;
    LetGo();
    PlayerMessage_RopeCut cut;
    cut.point = record->point;
    cut.touched = projectile->node;
    owner->Post(&cut);
}

void WallHandlingComponent::OnRopeBlocked(const ContactRecord* record)
{
    if (owner == nullptr || record == nullptr)
        return;
    LetGo();
    PlayerMessage_RopeCut cut;
    cut.point = record->point;
    cut.touched = NodeOfBody(record->otherBody);
    owner->Post(&cut);
}

void WallHandlingComponent::OnBrickContact(ContactRecord* record)
{
    if (owner == nullptr || record == nullptr)
        return;
    CBreakerBrick* brick = PropOn<CBreakerBrick>(NodeOfBody(record->otherBody));
    owner->bounceCoefficient = brick != nullptr ? brick->bounceFactor : 1.0f;
    owner->bounced = 1;
    Bounce(record);
    owner->bounceCoefficient = 1.0f;
}

void WallHandlingComponent::OnSolidContact(ContactRecord* record)
{
    if (owner == nullptr || record == nullptr)
        return;
    owner->bounced = 1;
    Bounce(record);
}

void WallHandlingComponent::OnSwitchActivated()
{
    if (owner != nullptr)
        PostNotice<PlayerMessage_SwitchUsed>(owner);
}

WallHandlingComponent* WallHandlingOf(const CWendralPlayer* player)
{
    return player != nullptr ? static_cast<WallHandlingComponent*>(
                                   player->components.FindById(player_component_ids::kWallHandling))
                             : nullptr;
}
