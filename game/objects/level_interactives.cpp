#include "game/objects/level_interactives.h"

#include "engine/behaviours/sound_emitter.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/physics/world/sim_contact.h"
#include "engine/registry/property_types.h"
#include "engine/world/world_node.h"
#include "game/player/player_movement.h"
#include "game/player/wendral_player.h"
#include "game/world/designer_values.h"
#include "game/world/game_globals.h"
#include "game/world/game_records.h"
#include "game/world/game_events.h"
#include "game/world/node_kinds.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cmath>
#include <cstring>

namespace {

// The node's own record (the node's class, not the behaviour's).
CQEntityClass* RecordOf(const CQBehaviour* behaviour)
{
    return behaviour != nullptr ? behaviour->GetEntityInstance(true) : nullptr;
}

template <class T>
void ReadField(const CQBehaviour* behaviour, const char* field, uint32_t typeHash, T* out)
{
    ReadDesignerField(RecordOf(behaviour), HashName(field), typeHash, out, sizeof *out);
}

void ReadByteField(const CQBehaviour* behaviour, const char* field, uint8_t* out)
{
    if (!ReadDesignerField(RecordOf(behaviour), HashName(field), kTypeByteBool, out, 1))
        ReadDesignerField(RecordOf(behaviour), HashName(field), kTypeUInt8, out, 1);
}

CQWorldNode* NodeField(const CQBehaviour* behaviour, const char* field)
{
    CQEntityClass* record = RecordOf(behaviour);
    PropertyRef ref = PropertyRef::Init();
    if (record == nullptr || record->FindProperty(HashName(field), &ref) == 0 || ref.address == nullptr ||
        ref.type.typeHash != kTypeNode)
        return nullptr;
    return DesignerNodeOf(ref.address, behaviour->node);
}

bool Shown(const CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() && (node->Flags() & kNodeShown) != 0;
}

void ShowNode(CQWorldNode* node, bool show)
{
    if (node != nullptr && !node->IsNone())
        node->Show(show ? 1 : 0, 0);
}

Vector4 NodePosition(CQWorldNode* node)
{
    Transform* transform = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    return transform != nullptr ? transform->position : Vector4{0.0f, 0.0f, 0.0f, 1.0f};
}

CWendralPlayer* PlayerOfNode(CQWorldNode* node)
{
    if (node == nullptr || node->IsNone())
        return nullptr;
    CQBehaviour* prop = node->GetBehaviour(kBehaviourKindProp);
    return prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()) ? static_cast<CWendralPlayer*>(prop) : nullptr;
}

// The variant a kind-0 pickup takes: the same for a node every run, spread over the four.
int32_t SpawnVariant(const CQWorldNode* node)
{
    const uint32_t seed = node != nullptr ? node->NameHash() : 0;
    return int32_t((seed * 2654435761u) >> 30) + 1;
}

template <class T>
uint32_t TypeIdOf()
{
    static const uint32_t id = HashName(T::kClassName);
    return id;
}

} // namespace

// Touches.

bool PlayerTouchListener::Contact(SimWorld*, SimActor*, SimActor* other, void*, intptr_t, int32_t)
{
    CWendralPlayer* player = other != nullptr ? PlayerOfNode(other->worldNode) : nullptr;
    const int32_t index = player != nullptr ? player->PlayerIndex() : -1;
    CQBehaviour* prop = objectNode != nullptr && !objectNode->IsNone() ? objectNode->GetBehaviour(kBehaviourKindProp)
                                                                        : nullptr;
    if (index < 0 || index >= kGamePlayerCount || prop == nullptr)
        return true;
    PlayerTouches* touches = nullptr;
    if (prop->IsA(CBreakerBrick::GetTypeId()))
        touches = &static_cast<CBreakerBrick*>(prop)->touches;
    else if (prop->IsA(CBreakableObject::GetTypeId()))
        touches = &static_cast<CBreakableObject*>(prop)->touches;
    else if (prop->IsA(CSwitchObject::GetTypeId()))
        touches = &static_cast<CSwitchObject*>(prop)->touches;
    if (touches != nullptr)
        touches->now = uint8_t(touches->now | (1u << index));
    return true;
}

void ListenForPlayerTouches(CQWorldNode* node)
{
    CQSimulationObject* object = CQSimulationObject::Of(node);
    if (object == nullptr)
        return;
    if (SimActor* body = object->ReferenceBody())
        body->worldNode = node;
    object->SetListener(new PlayerTouchListener(node));
}

template <class React>
void ForEachNewTouch(PlayerTouches& touches, React react)
{
    const uint8_t fresh = touches.TakeNew();
    for (int32_t index = 0; index < kGamePlayerCount; ++index)
        if ((fresh & (1u << index)) != 0)
            if (CWendralPlayer* player = WendralPlayerAt(index))
                react(player);
}

// Pickups.

uint32_t CPickUp::GetTypeId()
{
    return TypeIdOf<CPickUp>();
}

bool CPickUp::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralProp::IsA(typeId);
}

int CPickUp::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralProp::Notify(world, stage);
    if (!read && RecordOf(this) != nullptr) {
        read = true;
        int32_t designed = 0;
        ReadField(this, "m_Kind", kTypeInt32, &designed);
        ReadField(this, "m_RespawnDelay", kTypeFloat, &respawnDelay);
        if (designed == 0)
            designed = SpawnVariant(node);
        if (designed < 1 || designed > kPickUpKindCount) {
            bkMessage("CPickUp::Notify: pickup kind %d is outside 1-%d; the pickup cannot be taken\n", int(designed),
                      int(kPickUpKindCount));
            return result;
        }
        kind = designed;
        availability = 1;
        eventData.node = node;
        eventData.kind = kind;
    }
    return result;
}

void CPickUp::OnSectorUpdate()
{
    if (kind == 0 || availability != 0)
        return;
    respawnTimer -= timedelta;
    if (respawnTimer > 0.0f)
        return;
    availability = 1;
    taken = 0;
    ShowNode(node, true);
}

int32_t CPickUp::IsAvailable() const
{
    return availability == 1 && Shown(node) ? 1 : 0;
}

bool CPickUp::OnPickedUp(int32_t value)
{
    if (IsAvailable() == 0)
        return false;
    taken = value;
    eventData.taken = value;
    availability = 0;
    respawnTimer = respawnDelay;
    ShowNode(node, false);
    PostGameEvent("OnPickUpPickedUp", nullptr, &eventData);
    return true;
}

CQBehaviour* NodeSoundEmitter(CQWorldNode* node)
{
    CQBehaviour* found = nullptr;
    if (node != nullptr && !node->IsNone())
        EachBehaviour(node, [&](CQBehaviour* behaviour) {
            if (found == nullptr && behaviour->IsA(CQBehaviourSoundEmitter::GetTypeId()))
                found = behaviour;
        });
    return found;
}

CQBehaviour* CPickUp::SoundEmitter() const
{
    return NodeSoundEmitter(node);
}

// Projectiles.

int ProjectileContactListener::OnContact(SimWorld* world, SimActor* own, SimActor* other, const void* contacts,
                                         int32_t count, int32_t swapped)
{
    // Inside the step: the record is kept, the player is told from the projectile's frame.
    if (world == nullptr || !BodiesOnEnabledNodes(own, other) || count <= 0 || contacts == nullptr)
        return 1;
    reportingWorld = world;
    AddArriving(other);
    if (touchCount >= kContactSetCapacity)
        return 1;
    const CollContact& c = static_cast<const SimCollisionEvent*>(contacts)[count - 1].contact;
    ContactRecord& r = touches[touchCount++];
    r = ContactRecord{};
    r.context = world;
    r.ownBody = other;
    r.otherBody = own;
    r.swapped = uint8_t(swapped != 0 ? 0 : 1);
    // The contact's normal points towards the pair's first body; the player's record wants it
    // towards the player.
    const float sign = swapped != 0 ? 1.0f : -1.0f;
    r.normal = bVectorNormalised(Vector4{sign * c.normal.x, sign * c.normal.y, sign * c.normal.z, 0.0f});
    r.normal.w = c.normal.w;
    r.point = c.point;
    r.depth = c.depth;
    r.fraction = c.fraction;
    r.contactFlag = uint8_t(c.contactFlags != 0 ? 1 : 0);
    return 1;
}

void ProjectileContactListener::ProcessContacts()
{
    if (StepInProgress())
        return;
    reportingWorld = nullptr;
    ShiftContactSets();
    CQBehaviour* prop = projectileNode != nullptr && !projectileNode->IsNone()
                            ? projectileNode->GetBehaviour(kBehaviourKindProp)
                            : nullptr;
    CProjectile* projectile =
        prop != nullptr && prop->IsA(CProjectile::GetTypeId()) ? static_cast<CProjectile*>(prop) : nullptr;
    const int32_t count = touchCount;
    touchCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        CWendralPlayer* player = PlayerOfNode(NodeOfBody(touches[i].ownBody));
        if (player == nullptr)
            continue;
        PlayerMessage_ProjectileTouched message;
        message.record = touches[i];
        message.projectile = projectile;
        player->Post(&message);
    }
}

uint32_t CProjectile::GetTypeId()
{
    return TypeIdOf<CProjectile>();
}

bool CProjectile::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralProp::IsA(typeId);
}

int CProjectile::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralProp::Notify(world, stage);
    if (!read && RecordOf(this) != nullptr) {
        read = true;
        ReadByteField(this, "m_Deadly", &deadly);
        ReadByteField(this, "m_CutsRope", &cutsRope);
        ReadField(this, "m_Mass", kTypeFloat, &mass);
    }
    return result;
}

void CProjectile::OnPhysicsCreated()
{
    CWendralProp::OnPhysicsCreated();
    if (CQSimulationObject* object = CQSimulationObject::Of(node)) {
        if (SimActor* body = object->ReferenceBody())
            body->worldNode = node;
        contacts = new ProjectileContactListener(node);
        object->SetListener(contacts);
    }
}

void CProjectile::OnSectorUpdate()
{
    CWendralProp::OnSectorUpdate();
    // The object owns the listener and may have replaced it.
    CQSimulationObject* object = CQSimulationObject::Of(node);
    if (object != nullptr && contacts != nullptr && object->listener == contacts)
        contacts->ProcessContacts();
}

void CProjectile::UpdateCourse()
{
    if (CQSimulationObject* object = CQSimulationObject::Of(node))
        object->SetVelocity(Vector3{velocity.x, velocity.y, velocity.z, 0.0f});
}

// Bricks and breakables.

uint32_t CBreakerBrick::GetTypeId()
{
    return TypeIdOf<CBreakerBrick>();
}

bool CBreakerBrick::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralProp::IsA(typeId);
}

int CBreakerBrick::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralProp::Notify(world, stage);
    if (!read && RecordOf(this) != nullptr) {
        read = true;
        ReadField(this, "m_BounceFactor", kTypeFloat, &bounceFactor);
        ReadByteField(this, "m_Mode", &mode);
        ReadField(this, "m_LifePoints", kTypeInt32, &lifePoints);
        ReadByteField(this, "m_Protected", &protectedFlag);
    }
    return result;
}

void CBreakerBrick::OnPhysicsCreated()
{
    CWendralProp::OnPhysicsCreated();
    ListenForPlayerTouches(node);
}

void CBreakerBrick::OnSectorUpdate()
{
    ForEachNewTouch(touches, [this](CWendralPlayer*) { OnHit(); });
}

void CBreakerBrick::OnHit()
{
    if (lifePoints <= 0)
        return;
    if (protectedFlag != 0) {
        BreakerBrickProtectedHitMessage message;
        message.value = 1;
        hub.Post(&message);
        return;
    }
    --lifePoints;
    BreakerBrickLifeHitMessage message;
    message.value = 1;
    hub.Post(&message);
    if (lifePoints <= 0)
        ShowNode(node, false);
}

uint32_t CBreakableObject::GetTypeId()
{
    return TypeIdOf<CBreakableObject>();
}

bool CBreakableObject::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralProp::IsA(typeId);
}

int CBreakableObject::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralProp::Notify(world, stage);
    if (!read && RecordOf(this) != nullptr) {
        read = true;
        ReadDesignerField(RecordOf(this), kBreakableFlagField, kTypeByteBool, &designerFlag, 1);
    }
    return result;
}

void CBreakableObject::OnPhysicsCreated()
{
    CWendralProp::OnPhysicsCreated();
    ListenForPlayerTouches(node);
}

void CBreakableObject::OnSectorUpdate()
{
    ForEachNewTouch(touches, [this](CWendralPlayer*) { OnHit(); });
}

void CBreakableObject::OnHit()
{
    if (hitPoints <= 0)
        return;
    --hitPoints;
    BreakableHitMessage message;
    message.value = 1;
    hub.Post(&message);
    if (hitPoints == 0)
        ShowNode(node, false);
}

// Switches.

uint32_t CSwitchObject::GetTypeId()
{
    return TypeIdOf<CSwitchObject>();
}

bool CSwitchObject::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralProp::IsA(typeId);
}

void CSwitchObject::OnPhysicsCreated()
{
    CWendralProp::OnPhysicsCreated();
    ListenForPlayerTouches(node);
}

void CSwitchObject::OnSectorUpdate()
{
    ForEachNewTouch(touches, [this](CWendralPlayer* player) { Activate(player); });
}

void CSwitchObject::Activate(CWendralPlayer* player)
{
    state = state != 0 ? 0 : 1;
    if (player != nullptr) {
        PlayerMessage_SwitchActivated activated;
        activated.source = this;
        player->Post(&activated);
    }
    SwitchStateMessage message;
    message.value = state;
    hub.Post(&message);
}

uint32_t CMecaSwitchObject::GetTypeId()
{
    return TypeIdOf<CMecaSwitchObject>();
}

bool CMecaSwitchObject::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralBehaviour::IsA(typeId);
}

void CMecaSwitchObject::Activate(CWendralPlayer* player)
{
    ++activations;
    const int32_t which = activations % 2 != 0 ? 1 : 2;
    if (player != nullptr) {
        if (which == 1) {
            PlayerMessage_MecaSwitch1 message;
            message.source = this;
            player->Post(&message);
        } else {
            PlayerMessage_MecaSwitch2 message;
            message.source = this;
            player->Post(&message);
        }
    }
    MecaSwitchActivatedMessage message;
    message.value = which;
    hub.Post(&message);
}

// Warp zones.

uint32_t CWendralWarpZone::GetTypeId()
{
    return TypeIdOf<CWendralWarpZone>();
}

bool CWendralWarpZone::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralTrigger::IsA(typeId);
}

CQWorldNode* CWendralWarpZone::Destination() const
{
    return NodeField(this, "m_Destination");
}

bool CWendralWarpZone::Warp(CWendralPlayer* player)
{
    CQWorldNode* destination = Destination();
    PlayerMovementComponent* movement = MovementOf(player);
    if (destination == nullptr || movement == nullptr)
        return false;
    // A rope still held would pull the player straight back round its point.
    if (player->attachPoint != nullptr)
        movement->Detach();
    Vector4 target = NodePosition(destination);
    movement->Teleport(&target);
    PlayerMessage_Warped message;
    message.zone = this;
    player->Post(&message);
    return true;
}

void CWendralWarpZone::OnSectorUpdate()
{
    CWendralTrigger::OnSectorUpdate();
    for (int32_t index = 0; index < kGamePlayerCount; ++index) {
        CWendralPlayer* player = WendralPlayerAt(index);
        if (player == nullptr || player->active == 0 || player->dying != 0)
            continue;
        const Vector4 at = player->WorldPosition();
        const float point[4] = {at.x, at.y, at.z, 1.0f};
        if (IsInside(point))
            Warp(player);
    }
}

// The launcher.

uint32_t CTueur_LanceProjectile::GetTypeId()
{
    return TypeIdOf<CTueur_LanceProjectile>();
}

bool CTueur_LanceProjectile::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralProp::IsA(typeId);
}

int CTueur_LanceProjectile::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralProp::Notify(world, stage);
    if (!read && RecordOf(this) != nullptr) {
        read = true;
        float designed = interval;
        ReadField(this, "m_Interval", kTypeFloat, &designed);
        // A launcher that would fire every frame or never keeps the default.
        if (std::isfinite(designed) && designed > 0.0f)
            interval = designed;
        else
            bkMessage("CTueur_LanceProjectile::Notify: interval %g refused, %g kept\n", double(designed),
                      double(interval));
        // The designer's vector is three floats.
        float v[3] = {0.0f, 0.0f, 0.0f};
        ReadDesignerField(RecordOf(this), HashName("m_Velocity"), kTypeVector3, v, sizeof v);
        launchVelocity = {v[0], v[1], v[2], 0.0f};
    }
    return result;
}

void CTueur_LanceProjectile::OnSectorUpdate()
{
    timer += timedelta;
    if (timer < interval)
        return;
    timer -= interval;
    Launch();
}

bool CTueur_LanceProjectile::Launch()
{
    CQWorldNode* projectileNode = NodeField(this, "m_Projectile");
    CQBehaviour* prop = projectileNode != nullptr ? projectileNode->GetBehaviour(kBehaviourKindProp) : nullptr;
    if (prop == nullptr || !prop->IsA(CProjectile::GetTypeId()))
        return false;
    auto* projectile = static_cast<CProjectile*>(prop);
    if (Transform* transform = projectileNode->TransformField())
        transform->position = NodePosition(node);
    ShowNode(projectileNode, true);
    projectile->velocity = launchVelocity;
    projectile->UpdateCourse();
    ++launches;
    ProjectileLaunchedMessage message;
    message.value = launches;
    hub.Post(&message);
    return true;
}

// The breaker's effects.

uint32_t CAttachPointBreakerFXManager::GetTypeId()
{
    return TypeIdOf<CAttachPointBreakerFXManager>();
}

bool CAttachPointBreakerFXManager::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralBehaviour::IsA(typeId);
}

void CAttachPointBreakerFXManager::SetZoneAEffect(bool on)
{
    BreakerZoneAEffectMessage message;
    message.value = on ? 1 : 0;
    hub.Post(&message);
}

void CAttachPointBreakerFXManager::SetZoneBEffect(bool on)
{
    BreakerZoneBEffectMessage message;
    message.value = on ? 1 : 0;
    hub.Post(&message);
}

void CAttachPointBreakerFXManager::Goal()
{
    BreakerGoalMessage message;
    hub.Post(&message);
}
