#include "game/player/wendral_player.h"

#include "display/materials/material.h"
#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "display/materials/material_instance.h"
#include "engine/animation/animated_instances.h"
#include "engine/core/mode.h"
#include "engine/core/mode_stack.h"
#include "engine/designer/entity_class.h"
#include "engine/objects/simulation_object.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/package_handler.h"
#include "engine/resources/resource.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_settings.h"
#include "framework/input/controller_set.h"
#include "framework/input/controller_system.h"
#include "framework/input/controllers.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "game/player/human_input.h"
#include "game/player/player_collision.h"
#include "game/player/player_messages.h"
#include "game/player/player_movement.h"
#include "game/player/player_trigger_component.h"
#include "game/player/player_event_relay.h"
#include "game/player/player_statistics.h"
#include "game/player/trick_component.h"
#include "game/player/wall_handling.h"
#include "game/world/custom_user_data.h"
#include "game/world/designer_values.h"
#include "game/world/game_globals.h"
#include "game/world/game_records.h"
#include "game/world/level_objects.h"
#include "game/world/node_kinds.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/log/messages.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int kStageBuild = 2;
constexpr int kStageEnemy = 4;
constexpr int kStageSpawnPosition = 9;
constexpr int32_t kLookGroups = 4;
constexpr int32_t kResourceGroupReferences = 16;

CWendralPlayer* gPlayers[kGamePlayerCount] = {};

uint32_t Hash(const char* name)
{
    return HashName(name);
}

// A small integer field read whatever integer type the designer class gave it.
bool ReadSmallInteger(CQEntityClass* record, uint32_t fieldHash, int32_t* out)
{
    const uint32_t types[] = {kTypeInt8, kTypeUInt8, kTypeByteBool, kTypeInt32, kTypeUInt32, kTypeEnum,
                              kTypeInt16, kTypeUInt16};
    for (uint32_t type : types) {
        int32_t wide = 0;
        int8_t narrow8 = 0;
        int16_t narrow16 = 0;
        const bool byte = type == kTypeInt8 || type == kTypeUInt8 || type == kTypeByteBool;
        const bool half = type == kTypeInt16 || type == kTypeUInt16;
        void* target = byte ? static_cast<void*>(&narrow8) : half ? static_cast<void*>(&narrow16) : &wide;
        const size_t size = byte ? 1 : half ? 2 : 4;
        if (!ReadDesignerField(record, fieldHash, type, target, size))
            continue;
        if (byte)
            *out = type == kTypeInt8 ? int32_t(narrow8) : int32_t(uint8_t(narrow8));
        else if (half)
            *out = type == kTypeInt16 ? int32_t(narrow16) : int32_t(uint16_t(narrow16));
        else
            *out = wide;
        return true;
    }
    return false;
}

const char* NodeNameOf(const CQBehaviour* behaviour)
{
    static char text[24];
    const uint32_t hash = behaviour != nullptr && behaviour->node != nullptr ? behaviour->node->NameHash() : 0;
    std::snprintf(text, sizeof text, "0x%08x", hash);
    return text;
}

// The framework's "SkipFrontEnd" debug switch: the game started straight into a level.
bool FrontEndSkipped()
{
    const FrameworkDebugSettings* debug = GetFrameworkDebugSettings();
    return debug != nullptr && (debug->switches & kDebugSwitchSkipFrontEnd) != 0;
}

Transform* OwnTransform(CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
}

} // namespace

CQMode_World* FindGlobalWorld()
{
    if (g_modeStack == nullptr)
        return nullptr;
    CQMode* mode = g_modeStack->FindMode("Global", 0, 0);
    if (mode != nullptr && (mode->modeFlags & kModeFlagWorld) != 0)
        return static_cast<CQMode_World*>(mode);
    for (int i = g_modeStack->Count() - 1; i >= 0; --i) {
        CQMode* candidate = g_modeStack->At(i);
        if (candidate == nullptr || (candidate->modeFlags & kModeFlagWorld) == 0)
            continue;
        auto* world = static_cast<CQMode_World*>(candidate);
        if (HashName(world->worldName) == HashName("Global"))
            return world;
    }
    return nullptr;
}


// ---- settings ---------------------------------------------------------------------------

void ReadWendralSimulationSettings(CQEntityClass* record, const char* nodeName, WendralSimulationSettings* out)
{
    if (out == nullptr)
        return;
    *out = WendralSimulationSettings{};
    if (record == nullptr)
        return;
    struct FloatField {
        const char* name;
        float* value;
        bool positive;  // refused at 0 or below
    };
    const FloatField floats[] = {
        {"m_RopeAcceleration", &out->m_RopeAcceleration, false},
        {"m_MaxAirSpeed", &out->m_MaxAirSpeed, false},
        // It makes the nominal rope length, by which the turn speed cap is divided.
        {"m_MaxLinearSpeed", &out->m_MaxLinearSpeed, true},
        {"m_MaxAngularSpeed", &out->m_MaxAngularSpeed, true},
        {"m_SpeedLevelStep", &out->m_SpeedLevelStep, false},
        {"m_SpeedLevelThreshold", &out->m_SpeedLevelThreshold, false},
        {"m_SpeedLevelThresholdStep", &out->m_SpeedLevelThresholdStep, false},
        {"m_SwingBoostAcceleration", &out->m_SwingBoostAcceleration, false},
        {"m_SwingBoostDuration", &out->m_SwingBoostDuration, true},
        {"m_DropSpeedHistorySize", &out->m_DropSpeedHistorySize, false},
        {"m_DropSpeedLatency", &out->m_DropSpeedLatency, false},
        {"m_DropSpeedAttenuation", &out->m_DropSpeedAttenuation, true},
        {"m_DropSpeedBoost", &out->m_DropSpeedBoost, false},
        {"m_CollideSpeedDamp", &out->m_CollideSpeedDamp, false},
        {"m_CollideBounceDelay", &out->m_CollideBounceDelay, false},
        {"m_BeamGainRate", &out->m_BeamGainRate, false},
        {"m_BeamGainSpeedRatio", &out->m_BeamGainSpeedRatio, true},
        {"m_StunDuration", &out->m_StunDuration, false},
        {"m_StunnedChargeFactor", &out->m_StunnedChargeFactor, false},
        {"m_WaitingRespawnDuration", &out->m_WaitingRespawnDuration, false},
        {"m_OutOfScreenDeathOffset", &out->m_OutOfScreenDeathOffset, false},
        {"m_DropSpeedOnDeath", &out->m_DropSpeedOnDeath, false},
        {"m_AIUpdateRate", &out->m_AIUpdateRate, true},
        {"m_WallDistanceFactor", &out->m_WallDistanceFactor, false},
        {"m_OutOfScreenRopeReductionSpeed", &out->m_OutOfScreenRopeReductionSpeed, false},
        {"m_OutOfScreenRopeReductionDistance", &out->m_OutOfScreenRopeReductionDistance, false},
    };
    for (const FloatField& field : floats) {
        float value = 0.0f;
        if (!ReadDesignerField(record, Hash(field.name), kTypeFloat, &value, sizeof value))
            continue;
        // Every setting is a finite amount; the divisors must also be above 0.
        if (!std::isfinite(value) || (field.positive && !(value > 0.0f))) {
            bkMessage("WendralSimulation %s: %s = %g refused, %g kept\n", nodeName != nullptr ? nodeName : "?",
                      field.name, double(value), double(*field.value));
            continue;
        }
        *field.value = value;
    }
    float gravity[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (ReadDesignerField(record, Hash("m_WorldGravity"), kTypeVector3, gravity, 16) ||
        ReadDesignerField(record, Hash("m_WorldGravity"), kTypeVector3, gravity, 12)) {
        if (std::isfinite(gravity[0]) && std::isfinite(gravity[1]) && std::isfinite(gravity[2]) &&
            std::isfinite(gravity[3]))
            out->m_WorldGravity = {gravity[0], gravity[1], gravity[2], gravity[3]};
        else
            bkMessage("WendralSimulation %s: m_WorldGravity is not finite, the default kept\n",
                      nodeName != nullptr ? nodeName : "?");
    }
    int32_t flag = 0;
    if (ReadSmallInteger(record, Hash("m_BeamUseGainSpeed"), &flag))
        out->m_BeamUseGainSpeed = flag != 0 ? 1 : 0;
    if (ReadSmallInteger(record, Hash("m_AutoAttachIfButtonDown"), &flag))
        out->m_AutoAttachIfButtonDown = flag != 0 ? 1 : 0;
}

int32_t PlayerLookReference(int32_t variant, int32_t group)
{
    static const int32_t kRows[4] = {1, 0, 3, 2};
    if (group < 0 || group >= kLookGroups)
        return -1;
    if (variant < 0 || variant > 3)
        return 0;
    return 4 * kRows[variant] + group;
}

// ---- the player ---------------------------------------------------------------------------

CWendralPlayer::CWendralPlayer(CQWorldNode* ownNode) : CWendralProp(ownNode)
{
    hub = new (std::nothrow) MessageHub();
    for (PlayerNodeBlock* block : {&scoreBlock, &joinBlock, &teleportBlock, &waitBlock, &nodeBlock})
        block->node = ownNode;
    pickupBlock.node = ownNode;
    fragBlock.node = ownNode;
    killFeedbackBlock.node = ownNode;
    attachRecord.node = ownNode;
    directionRecord.node = ownNode;
    // Room for the few deferred events of a frame, so that no frame allocates for them.
    deferredEvents.Reserve(4);
}

CWendralPlayer::~CWendralPlayer()
{
    for (GameEventSubscription& subscription : subscriptions)
        subscription.Release();
    deferredEvents.Clear();
    for (CWendralPlayer*& entry : gPlayers)
        if (entry == this)
            entry = nullptr;
    // The listener is the simulation object's and may outlive the player.
    if (PlayerCollisionListener* listener = OwnCollisionListener())
        listener->player = nullptr;
    collisionListener = nullptr;
    // Each component leaves the hub before the hub goes.
    for (int32_t i = 0, n = components.Count(); i < n; ++i)
        if (PlayerComponent* component = components.At(i))
            component->Detach();
    components.DeleteAll();
    delete hub;
    hub = nullptr;
}

uint32_t CWendralPlayer::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralPlayer::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralProp::IsA(typeId);
}

int CWendralPlayer::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralProp::Notify(world, stage);
    if (stage == kStageBuild)
        BuildStage2(world);
    else if (stage == kStageEnemy && built) {
        // The computer's input replaces the human one once the computer players are known: a
        // player the setup names a computer player, or one its designer record makes one (a
        // level's own computer players, which no setup names).
        if (IsComputerPlayer(fields.m_PlayerIndex))
            fields.m_IsEnemy = 1;
        if (fields.m_IsEnemy != 0)
            CreateAIInputComponent(this);
    } else if (stage == kStageSpawnPosition && built)
        Stage9(world);
    return result;
}

bool CWendralPlayer::CreateComponent(PlayerComponent* component)
{
    if (component == nullptr) {
        bkMessage("CWendralPlayer::Notify: player %d: a component could not be allocated\n", int(fields.m_PlayerIndex));
        return false;
    }
    if (!components.Append(component)) {
        bkMessage("CWendralPlayer::Notify: player %d: a component could not be listed\n", int(fields.m_PlayerIndex));
        delete component;
        return false;
    }
    component->Attach(this);
    component->Init();
    return true;
}

void CWendralPlayer::SelectLook()
{
    int32_t variant = 0;
    int32_t group = 0;
    const int32_t index = fields.m_PlayerIndex;
    if (FrontEndSkipped()) {
        variant = fields.m_Avatar;
        group = index;
    } else if (GameType == kGameTypeSolo && index != 0) {
        variant = fields.m_Avatar;
        group = (index + GameSetup.lookGroup[0]) % kLookGroups;
        if (group < 0)
            group += kLookGroups;
    } else {
        variant = GameSetup.lookVariant[index];
        group = GameSetup.lookGroup[index];
    }
    const int32_t reference = PlayerLookReference(variant, group);
    if (reference < 0) {
        bkMessage("CWendralPlayer::Notify: player %d: look group %d is outside 0-3, no look\n", int(index), int(group));
        return;
    }
    CQMode_World* global = FindGlobalWorld();
    if (global == nullptr) {
        bkMessage("CWendralPlayer::Notify: player %d: no \"Global\" world mode, no look\n", int(index));
        return;
    }
    WorldNodeIterator groups(Hash("PlayerRessourceGroup"), global);
    CQWorldNode* groupNode = groups.Next();
    if (groupNode == nullptr) {
        bkMessage("CWendralPlayer::Notify: player %d: no \"PlayerRessourceGroup\" node, no look\n", int(index));
        return;
    }
    resourceGroup = groupNode;
    CQSector* sector = groupNode->Sector();
    lookPackage = sector != nullptr ? static_cast<void*>(sector->GetPackageRecord()) : nullptr;
    CQEntityClass* groupRecord = groupNode->EntityInstance();
    NodeValue value{};
    char field[16];
    std::snprintf(field, sizeof field, "m_Resource%d", int(reference));
    if (reference >= kResourceGroupReferences ||
        !ReadDesignerField(groupRecord, Hash(field), kTypeNode, &value, sizeof value)) {
        bkMessage("CWendralPlayer::Notify: player %d: the resource group has no reference %d, no look\n", int(index),
                  int(reference));
        return;
    }
    CQWorldNode* resources = DesignerNodeOf(&value, groupNode);
    look = resources != nullptr ? resources->EntityInstance() : nullptr;
}

void CWendralPlayer::BuildStage2(CQMode_World* world)
{
    CQEntityClass* record = DesignerRecordOf(this, GameClasses().wendralPlayer);
    int32_t value = 0;
    if (ReadSmallInteger(record, Hash("m_PlayerIndex"), &value))
        fields.m_PlayerIndex = int8_t(value);
    if (ReadSmallInteger(record, Hash("m_Joinable"), &value))
        fields.joinable = uint8_t(value);
    if (ReadSmallInteger(record, Hash("m_IsEnemy"), &value))
        fields.m_IsEnemy = uint8_t(value);
    if (ReadSmallInteger(record, Hash("m_Avatar"), &value))
        fields.m_Avatar = value;
    hasFields = record != nullptr;
    const int32_t index = fields.m_PlayerIndex;
    if (index < 0 || index >= kGamePlayerCount) {
        // Every four-entry table is indexed by it: such a player builds nothing.
        bkMessage("CWendralPlayer::Notify: player index %d is outside 0-3, nothing built\n", int(index));
        return;
    }
    SelectLook();

    // The input comes first so that its pass A sets the frame's actions before the movement reads
    // them; the other kinds take their places as they are built.
    if (!CreateComponent(new (std::nothrow) HumanInputComponent()) ||
        !CreateComponent(new (std::nothrow) PlayerMovementComponent()) ||
        !CreateComponent(new (std::nothrow) WallHandlingComponent()) ||
        !CreateComponent(new (std::nothrow) PlayerTriggerComponent()) ||
        !CreateComponent(new (std::nothrow) PlayerStatistics()) ||
        !CreateComponent(new (std::nothrow) PlayerTrickComponent()) ||
        !CreateComponent(new (std::nothrow) PlayerEventRelay()))
        return;

    // The node is the owner of its simulation object's body; the object owns the listener.
    if (CQSimulationObject* object = Simulation()) {
        collisionListener = new (std::nothrow) PlayerCollisionListener(this);
        if (collisionListener != nullptr)
            object->SetListener(collisionListener);
        if (SimActor* body = object->ReferenceBody())
            body->worldNode = node;
    }

    settingsNode = node != nullptr ? node->FindSimulation(0) : nullptr;
    ReadWendralSimulationSettings(DesignerRecordOf(settingsNode, Hash("WendralSimulation")), NodeNameOf(settingsNode),
                                  &settings);
    nominalRopeLength = settings.m_MaxLinearSpeed / settings.m_MaxAngularSpeed;

    BindUser();

    SubscribeGameEvent("OnGameEnd", &subscriptions[0], &CWendralPlayer::OnGameEnd, this);
    SubscribeGameEvent("OnGameStart", &subscriptions[1], &CWendralPlayer::OnGameStart, this);
    SubscribeGameEvent("OnRoundChangeStart", &subscriptions[2], &CWendralPlayer::OnRoundChangeStart, this);
    SubscribeGameEvent("OnRoundChangeEnd", &subscriptions[3], &CWendralPlayer::OnRoundChangeEnd, this);
    gPlayers[index] = this;
    built = true;
    (void)world;
}

void CWendralPlayer::BindUser()
{
    // Online games bind through the online layer's users, which are not built yet: every player
    // here is a local one.
    online = 0;
    RefreshLocalUserSlots();
    const int32_t index = fields.m_PlayerIndex;
    int32_t participants = 0;
    for (int32_t i = 0; i < kSetupPlayerCount; ++i)
        participants += (LocalUserSlotOf(i) != kNoUser ? 1 : 0) + (IsComputerPlayer(i) ? 1 : 0);
    const int32_t slot = participants == 1 ? SoloUserOf(index) : LocalUserSlotOf(index);
    const int32_t number = slot == kNoUser ? index : slot;
    const int32_t slotUsed = slot == kNoUser ? index : slot;
    UserSystem* system = GetUserSystem();
    UserList* locals = UserManager::GetLocalUsers(system);
    CUser* user = locals != nullptr && number >= 0 && uint32_t(number) < locals->Count() ? (*locals)[uint32_t(number)]
                                                                                        : nullptr;
    owningUser = localUser = user;
    if (user == nullptr || !user->IsLocal())
        return;
    ControllerSystem* controllers = system != nullptr ? system->Controllers() : nullptr;
    CMessageDispatcher* dispatcher = controllers != nullptr ? controllers->Dispatcher() : nullptr;
    if (dispatcher == nullptr)
        return;
    auto* local = static_cast<korvex::framework::user::CUserLocal*>(user);
    for (korvex::framework::controller::CController* controller : {local->controllerA, local->controllerB}) {
        ControllerAssignMessage assign(controller != nullptr ? controller->pad
                                                             : korvex::framework::controller::CController::kNoPad,
                                       slotUsed);
        dispatcher->Post(&assign);
    }
}

void CWendralPlayer::Stage9(CQMode_World* world)
{
    spawnPosition = WorldPosition();
    PostGameEvent(kPlayerScoreUpdateEvent, nullptr, &scoreBlock);
    PostGameEvent("OnPlayerFragCountUpdate", nullptr, &fragBlock);
    PostGameEvent("OnPlayerPickupCountUpdate", nullptr, &pickupBlock);
    SetActive(0, 0);
    WorldNodeIterator vortices(GameClasses().gravityVortex, world);
    CQWorldNode* vortexNode = vortices.Next();
    CQBehaviour* prop = vortexNode != nullptr ? vortexNode->GetBehaviour(kBehaviourKindProp) : nullptr;
    gravityVortex = prop != nullptr && prop->IsA(CGravityVortex::GetTypeId()) ? static_cast<CGravityVortex*>(prop)
                                                                              : nullptr;
}

void CWendralPlayer::OnPhysicsCreated()
{
    CWendralProp::OnPhysicsCreated();
    if (CQSimulationObject* object = Simulation()) {
        if (SimActor* body = object->ReferenceBody())
            body->worldNode = node;
        // A body built again hears its contacts through the object as the first one did.
        if (OwnCollisionListener() != nullptr)
            object->SetContactCallback(object->contactCallback);
    }
}

void CWendralPlayer::OnSectorUpdate()
{
    if (hub != nullptr)
        hub->Flush();
    components.ForEachPassA();
    // The contacts of the step that ended the last frame, answered once the movement moved.
    if (PlayerCollisionListener* listener = OwnCollisionListener())
        listener->ProcessContacts();
    CWendralProp::OnSectorUpdate();
}

void CWendralPlayer::OnSectorRefresh()
{
    if (hub != nullptr)
        hub->Flush();
    components.ForEachPassB();
    components.ForEachPassC();
}

void CWendralPlayer::SubmitRender()
{
    if (hub != nullptr)
        hub->Flush();
    components.ForEachPassD();
    CWendralProp::SubmitRender();
}

PlayerCollisionListener* CWendralPlayer::OwnCollisionListener() const
{
    CQSimulationObject* object = collisionListener != nullptr ? Simulation() : nullptr;
    return object != nullptr && object->listener == collisionListener ? collisionListener : nullptr;
}

CQSimulationObject* CWendralPlayer::Simulation() const
{
    return node != nullptr && !node->IsNone() ? CQSimulationObject::Of(node) : nullptr;
}

float CWendralPlayer::CollisionRadius() const
{
    CQSimulationObject* object = Simulation();
    const SimActor* body = object != nullptr ? object->ReferenceBody() : nullptr;
    if (body != nullptr && body->kind == uint32_t(kCollKindSphere) && body->placedShape != nullptr)
        return static_cast<const CollSphere*>(static_cast<const void*>(body->placedShape))->radius;
    if (body != nullptr && body->shape != nullptr)
        return body->shape->radius;
    return node != nullptr && !node->IsNone() ? node->Radius() : 0.0f;
}

Vector4 CWendralPlayer::WorldPosition() const
{
    Transform* transform = OwnTransform(node);
    return transform != nullptr ? transform->position : Vector4{0.0f, 0.0f, 0.0f, 1.0f};
}

bool CWendralPlayer::WorldHasNodeOfClass(const char* className) const
{
    CQMode_World* world = node != nullptr && !node->IsNone() ? node->GetWorld() : nullptr;
    WorldNodeIterator it(Hash(className), world);
    return it.Next() != nullptr;
}

CAttachPoint* CWendralPlayer::AttachPointProp() const
{
    CQBehaviour* prop = attachPoint != nullptr ? attachPoint->GetBehaviour(kBehaviourKindProp) : nullptr;
    return prop != nullptr && prop->IsA(CAttachPoint::GetTypeId()) ? static_cast<CAttachPoint*>(prop) : nullptr;
}

bool CWendralPlayer::WaitsForSpawnPoint() const
{
    return active != 0 && waitingForRespawn != 0 && respawnOnInput == 0 && fields.m_IsEnemy == 0 &&
           allowedToRespawn != 0;
}

void CWendralPlayer::SetActive(int32_t isActive, int32_t keepNodeState)
{
    if (keepNodeState == 0 && node != nullptr && !node->IsNone())
        node->Show(isActive != 0 ? 1 : 0, 0);
    if (CQSimulationObject* object = Simulation())
        object->SetFrozen(1, 0, 0);
    active = isActive != 0 ? 1 : 0;
    if (isActive != 0)
        everActivated = 1;
    PlayerMessage_ActiveChanged message;
    message.active = isActive;
    Post(&message);
}

void CWendralPlayer::Spawn()
{
    Reset();
    if (node != nullptr && !node->IsNone())
        node->Show(1, 0);
    if (CQSimulationObject* object = Simulation())
        object->SetFrozen(0, 0, 0);
    waitingForRespawn = 0;
    skipNextUpdate = 1;
    spawned = 1;
    PostGameEvent("OnPlayerSpawn", nullptr, &nodeBlock);
    PlayerMessage_Spawned spawnedMessage;
    Post(&spawnedMessage);
    PlayerMessage_Detached detached;
    Post(&detached);
    PlayerMessage_SpawnAnim anim;
    Post(&anim);
}

void CWendralPlayer::Reset()
{
    noFlightWhileDying = 0;
    bounced = 0;
    wasSliding = 0;
    wallContact = 1;
    ropeLength = 0.0f;
    speedLevel = 0;
    orbitSpeedCap = 0.0f;
    turnSpeedCap = 0.0f;
    swingBoostTimer = 0.0f;
    orbitWrite = 0;
    orbitOldest = 0;
    bounceCoefficient = 1.0f;
    orbitVelocity = {0.0f, 0.0f, 0.0f, 1.0f};
    dying = 0;
    deathCountdown = 0.0f;
    onWall = 0;
    detachRequest = 0;
    if (node != nullptr && !node->IsNone() && node->Attachment() != nullptr)
        node->DetachFromNode();
    chargeGauge = 1.0f;
    trickGauge = 0.0f;
    creditedKiller = nullptr;
    stunTimer = 0.0f;
    letGo = 0;
    immunityTimer = 0.0f;
    outOfScreen = 0;
    chargeBonus = 0;
    comeback = 0;
    // A player that keeps dying without a kill comes back with the charge bonus.
    if (PlayerStatistics* statistics = StatisticsOf(this)) {
        if (statistics->block.deathsWithoutKill >= kComebackDeaths) {
            chargeBonus = 1;
            comeback = 1;
        }
        statistics->block.attached = 0;
        statistics->block.attachedOnce = 0;
    }
    PlayerMessage_Reset message;
    Post(&message);
}

void CWendralPlayer::WaitForRespawn()
{
    waitingForRespawn = 1;
    deferredEvents.PushBack({"OnPlayerWaitForRespawn", 0, &waitBlock});
}

void CWendralPlayer::Die()
{
    dying = 1;
    deathCountdown = settings.m_WaitingRespawnDuration;
    Vector4 gravity;
    GetGravity(&gravity);
    const Vector4 n = bVectorNormalised(gravity);
    const float drop = settings.m_DropSpeedOnDeath;
    velocity = {n.x * drop, n.y * drop, n.z * drop, n.w};
    velocityAtAttach = velocity;
    onWall = 0;
    detachRequest = 0;
    if (node != nullptr && !node->IsNone() && node->Attachment() != nullptr)
        node->DetachFromNode();
    stunTimer = 0.0f;
    letGo = 0;
    suicide = creditedKiller == nullptr ? 1 : 0;
    PostGameEvent("OnPlayerDeath", nullptr, &nodeBlock);
    PlayerMessage_Died died;
    died.killer = creditedKiller;
    Post(&died);
    lives -= 1;
    if (creditedKiller != nullptr) {
        PlayerMessage_Fragged fragged;
        fragged.victim = this;
        creditedKiller->Post(&fragged);
    }
    respawnOnInput = 0;
    if (CAttachPoint* point = AttachPointProp())
        point->OnPlayerDetached(this);
    creditedKiller = nullptr;
    PostGameEvent(kPlayerScoreUpdateEvent, nullptr, &scoreBlock);
}

void CWendralPlayer::KnockOff()
{
    letGo = 1;
    PlayerMessage_KnockedOff off;
    Post(&off);
    if (PlayerMovementComponent* movement = MovementOf(this))
        movement->Detach();
    PlayerMessage_KnockedOffDone done;
    Post(&done);
}

void CWendralPlayer::LeaveSurface(int32_t mode)
{
    if (node != nullptr && !node->IsNone() && node->Attachment() != nullptr) {
        velocity = {slideSpeed * slideDirection.x, slideSpeed * slideDirection.y, 0.0f, 0.0f};
        slideSpeed = 0.0f;
        node->DetachFromNode();
        if (mode == 1) {
            PlayerMessage_Sliding sliding;
            sliding.value = 0;
            Post(&sliding);
        } else if (mode == 2) {
            PlayerMessage_Unstick unstick;
            Post(&unstick);
        }
    }
    slideDirection = {0.0f, 0.0f, 0.0f, 1.0f};
    onWall = 0;
    detachRequest = 0;
}

namespace {

// All four components normalised together, as the vortex's pull is.
Vector4 Normalised4(const Vector4& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
    if (!(length > kZeroLengthThreshold))
        return {0.0f, 0.0f, 0.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length, v.w / length};
}

} // namespace

void CWendralPlayer::GetGravity(Vector4* out) const
{
    *out = settings.m_WorldGravity;
    if (gravityVortex == nullptr || !gravityVortex->active)
        return;
    const Vector4 at = WorldPosition();
    const Vector4 to = gravityVortex->Position();
    const Vector4 pull = Normalised4({to.x - at.x, to.y - at.y, to.z - at.z, to.w - at.w});
    const float attraction = gravityVortex->Attraction();
    *out = {pull.x * attraction, pull.y * attraction, pull.z * attraction, pull.w * attraction};
    if (attachPoint == nullptr) {
        const Vector4 along = Normalised4(velocity);
        const float drag = gravityVortex->Drag();
        out->x -= along.x * drag;
        out->y -= along.y * drag;
        out->z -= along.z * drag;
        out->w -= along.w * drag;
    }
}

void CWendralPlayer::NotifyTrickPerformed(CTrick* trick)
{
    PlayerMessage_TrickPerformed message;
    message.trick = trick;
    Post(&message);
}

void CWendralPlayer::PlayAnim(uint32_t actorResource, uint32_t animation)
{
    CQActorInstance* instance = model;
    if (instance == nullptr)
        return;
    auto* package = static_cast<PackageRecord*>(lookPackage);
    if (package != nullptr && instance->GetPackage() != package)
        instance->SetPackages(int32_t(package->id), instance->alternativeId, (instance->flags & kResAnyPackage) != 0,
                              (instance->flags & kResAlternative) != 0);
    // Each character's animations name its own actor: the model takes that actor's body, so a
    // player shows its character rather than the body its prop was written with. An actor on the
    // same bones is swapped on the running actor; another binds the model again around it.
    if (actorResource != 0) {
        const void* body = bkFindResource(actorResource, kResourceTypeActor, bkGetLanguage());
        if (body != nullptr && body != instance->GetData())
            instance->SetLodMesh(body, 0, 0);
    }
    if ((instance->options & kOptAnimated) != 0 &&
        (instance->kind == kInstanceKindAnimTree || instance->kind == kInstanceKindAnimGraph ||
         instance->kind == kInstanceKindPlayback)) {
        auto* animated = static_cast<CQAnimatedActorInstance*>(instance);
        // Only a model that plays queued requests is driven by the animation; the others take
        // the actor resource alone.
        auto* driven = instance->kind == kInstanceKindAnimTree && (instance->options & kOptAnimGraph) == 0
                           ? static_cast<CQAnimTreeActorInstance*>(instance)
                           : nullptr;
        if (driven != nullptr)
            driven->StopAnimations();
        animated->LinkAnimDataByHash(instance->GetPackageId(), actorResource, 1);
        if (driven != nullptr)
            driven->QueueAnim(animation, 0, 0, kDefaultBlendTime, 1.0f, 0.0f, nullptr);
    }
    // The look's constants belong to the first material's instance.
    auto* materials = PropMaterialInstance(node);
    materialInstance = materials;
    uvTransformHandle = nullptr;
    tintHandle = nullptr;
    if (materials != nullptr && materials->material != nullptr) {
        uvTransformHandle = const_cast<bdMaterialConstant*>(
            bdFindMaterialVertexConstant(materials->material, materials->technique, 0, Hash("UVMulXYAddZW")));
        tintHandle = const_cast<bdMaterialConstant*>(
            bdFindMaterialPixelConstant(materials->material, materials->technique, 0, Hash("TintColor")));
    }
    tintColour = {0.5f, 0.5f, 0.5f, 0.5f};
    if (materials != nullptr && tintHandle != nullptr) {
        const float values[4] = {tintColour.x, tintColour.y, tintColour.z, tintColour.w};
        bdSetMaterialInstanceConstant(materials, 0, static_cast<const bdMaterialConstant*>(tintHandle), values);
    }
    if (node != nullptr && !node->IsNone())
        node->Show(1, 0);
}

void CWendralPlayer::SetMirror(int32_t horizontal, int32_t vertical)
{
    // The model's UV constant comes with the animation's look; without it nothing changes.
    if (materialInstance == nullptr || uvTransformHandle == nullptr)
        return;
    const float values[4] = {horizontal == 1 ? -1.0f : 1.0f, vertical == 1 ? -1.0f : 1.0f, 0.0f, 0.0f};
    bdSetMaterialInstanceConstant(static_cast<bdMaterialInstance*>(materialInstance), 0,
                                  static_cast<const bdMaterialConstant*>(uvTransformHandle), values);
    mirror = uint32_t(horizontal);
}

void CWendralPlayer::SetTintAlpha(float x)
{
    tintColour.w = x * 0.5f;
    if (materialInstance == nullptr || tintHandle == nullptr)
        return;
    const float values[4] = {tintColour.x, tintColour.y, tintColour.z, tintColour.w};
    bdSetMaterialInstanceConstant(static_cast<bdMaterialInstance*>(materialInstance), 0,
                                  static_cast<const bdMaterialConstant*>(tintHandle), values);
}

void CWendralPlayer::ResetRotation()
{
    Transform* transform = OwnTransform(node);
    if (transform != nullptr)
        transform->SetRotation({0.0f, 0.0f, 0.0f, 1.0f});
}

void CWendralPlayer::FaceAlong(const Vector3& direction)
{
    Transform* transform = OwnTransform(node);
    if (transform == nullptr)
        return;
    const Vector3 n = bVectorNormalised(direction);
    Quaternion rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    if (n.y > 0.9999f || n.y < -0.9999f) {
        const float angle = n.y > 0.0f ? -kHalfPi : kHalfPi;
        rotation = {0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f)};
    } else {
        const Vector3 up = {0.0f, 1.0f, 0.0f, 0.0f};
        const Vector3 x = bVectorNormalised(bVectorCrossed(n, up));
        const Vector3 y = bVectorNormalised(bVectorCrossed(x, n));
        Matrix44 m;
        bMatrixFromAxes(&m, n, y, &x);
        bMatrixToQuat(&rotation, m);
    }
    if (Transform* base = node->BaseTransform())
        base->SetRotation(rotation);
    transform->SetRotation(rotation);
}

// ---- game events ----------------------------------------------------------------------------

void CWendralPlayer::OnGameStart(const char*, const char*, const void* data, void* context)
{
    auto* player = static_cast<CWendralPlayer*>(context);
    // The game manager's start record, read through its accessors, as the start door reads it.
    const auto* record = static_cast<const GameStartRecord*>(data);
    if (player == nullptr)
        return;
    const int32_t index = player->fields.m_PlayerIndex;
    if (record != nullptr)
        player->team = GameStartTeam(record, index);
    bool takesPart = false;
    if (FrontEndSkipped() || GameType == kGameTypeSolo)
        takesPart = record != nullptr && index < GameStartPlayerCount(record);
    else
        takesPart = LocalUserSlotOf(index) != kNoUser || IsComputerPlayer(index);
    if (takesPart) {
        player->SetActive(1, 0);
        player->WaitForRespawn();
    }
}

void CWendralPlayer::OnGameEnd(const char*, const char*, const void* data, void* context)
{
    auto* player = static_cast<CWendralPlayer*>(context);
    if (player == nullptr)
        return;
    // The results record is the ranking page's: four words per player from word 1.
    auto* words = static_cast<int32_t*>(const_cast<void*>(data));
    if (words != nullptr) {
        int32_t* row = words + 1 + 4 * player->fields.m_PlayerIndex;
        row[0] = player->score;
        if (const PlayerStatistics* statistics = StatisticsOf(player)) {
            row[1] = statistics->block.frags;
            row[2] = statistics->block.pickupsTaken;
            // The block's first word.
            std::memcpy(&row[3], &statistics->block, sizeof row[3]);
        }
    }
    player->SetActive(0, 0);
}

void CWendralPlayer::OnRoundChangeStart(const char*, const char*, const void*, void* context)
{
    if (auto* player = static_cast<CWendralPlayer*>(context))
        player->SetActive(0, 0);
}

void CWendralPlayer::OnRoundChangeEnd(const char*, const char*, const void*, void* context)
{
    if (auto* player = static_cast<CWendralPlayer*>(context)) {
        player->Reset();
        player->SetActive(1, 0);
    }
}

// ---- lookups --------------------------------------------------------------------------------

PlayerMovementComponent* MovementOf(const CWendralPlayer* player)
{
    return player != nullptr
               ? static_cast<PlayerMovementComponent*>(player->components.FindById(player_component_ids::kMovement))
               : nullptr;
}

PlayerTriggerComponent* TriggersOf(const CWendralPlayer* player)
{
    return player != nullptr
               ? static_cast<PlayerTriggerComponent*>(player->components.FindById(player_component_ids::kTrigger))
               : nullptr;
}

CWendralPlayer* WendralPlayerAt(int32_t index)
{
    return index >= 0 && index < kGamePlayerCount ? gPlayers[index] : nullptr;
}

int32_t WendralPlayerPort::PlayerCount()
{
    return kGamePlayerCount;
}

LevelPlayer* WendralPlayerPort::PlayerAt(int32_t i)
{
    return WendralPlayerAt(i);
}
