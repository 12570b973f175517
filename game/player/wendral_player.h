#pragma once
// The player: the behaviour that makes a world node a body on a rope. It holds every field of
// the player's state (life cycle, motion, rope, gauges, lives, score, the data blocks of the
// events it posts), owns its message hub and its components, and runs the components in the
// passes the world calls. The movement itself is the movement component's.

#include "game/player/player_components.h"
#include "game/world/game_behaviours.h"
#include "game/world/game_events.h"
#include "game/world/level_player.h"
#include "game/world/message_hub.h"
#include "maths/array.h"
#include "maths/maths_types.h"

#include <cstdint>

class CAttachPoint;
class CGravityVortex;
class CQEntityClass;
class CTrick;
struct TrickDefinition;
class Transform;
class CUser;
struct SimActor;
class PlayerCollisionListener;

// The movement settings (designer class `WendralSimulation`), with their defaults.
struct WendralSimulationSettings {
    Vector4 m_WorldGravity = {0.0f, -686.7f, 0.0f, 1.0f};
    float m_RopeAcceleration = 0.0015f;
    float m_MaxAirSpeed = 2000.0f;
    float m_MaxLinearSpeed = 900.0f;
    float m_MaxAngularSpeed = 6.0f;
    float m_SpeedLevelStep = 60.0f;
    float m_SpeedLevelThreshold = 0.8f;
    float m_SpeedLevelThresholdStep = 0.04f;
    float m_SwingBoostAcceleration = 1300.0f;
    float m_SwingBoostDuration = 0.4f;
    float m_DropSpeedHistorySize = 10.0f;
    float m_DropSpeedLatency = 0.05f;
    float m_DropSpeedAttenuation = 0.8409f;
    float m_DropSpeedBoost = 1.2f;
    float m_CollideSpeedDamp = 0.75f;
    float m_CollideBounceDelay = 0.1f;
    float m_BeamGainRate = 0.7f;
    uint8_t m_BeamUseGainSpeed = 1;
    float m_BeamGainSpeedRatio = 450.0f;
    float m_StunDuration = 1.0f;
    float m_StunnedChargeFactor = 0.55f;
    float m_WaitingRespawnDuration = 0.2f;
    float m_OutOfScreenDeathOffset = 100.0f;
    float m_DropSpeedOnDeath = -325.0f;
    float m_AIUpdateRate = 30.0f;
    float m_WallDistanceFactor = 0.75f;
    float m_OutOfScreenRopeReductionSpeed = 50.0f;
    float m_OutOfScreenRopeReductionDistance = 32.0f;
    uint8_t m_AutoAttachIfButtonDown = 1;
};
constexpr int kWendralSimulationFieldCount = 29;

// Reads the settings from a `WendralSimulation` record (null: the defaults). A value that
// would divide by zero or is not finite where one is needed is refused with one message
// naming the node, and the default kept.
void ReadWendralSimulationSettings(CQEntityClass* record, const char* nodeName, WendralSimulationSettings* out);

// The player's designer fields (`WendralPlayer`).
struct WendralPlayerFields {
    int8_t m_PlayerIndex = 0;
    uint8_t joinable = 0;
    uint8_t m_IsEnemy = 0;
    int32_t m_Avatar = 0;
};

// The look's resource-group reference for a variant and group: 4 x row + group, rows 1, 0, 3,
// 2 for variants 0-3 (a variant outside them uses reference 0); -1 for a group outside 0-3.
int32_t PlayerLookReference(int32_t variant, int32_t group);

constexpr int32_t kPlayerTrailSamples = 600;
constexpr int32_t kOrbitHistorySamples = 16;
constexpr int32_t kPlayerStartLives = 5;

struct PlayerTrailSample {
    int16_t x;
    int16_t y;
};
struct OrbitVelocitySample {
    float vx;
    float vy;
    float time;
};

// Each event record begins with the player's node.
struct PlayerNodeBlock {
    CQWorldNode* node = nullptr;
};
struct PlayerPickupBlock {
    CQWorldNode* node = nullptr;
    int32_t values[4] = {};
};
struct PlayerValueBlock {
    CQWorldNode* node = nullptr;
    int32_t value = 0;
};
struct PlayerAttachEventRecord {
    CQWorldNode* node = nullptr;
    CQWorldNode* attachPoint = nullptr;
};

struct PlayerDeferredEvent {
    const char* name;
    int32_t parameter;
    const void* data;
};

class CWendralPlayer : public CWendralProp, public LevelPlayer {
public:
    static constexpr char kClassName[] = "CWendralPlayer";
    explicit CWendralPlayer(CQWorldNode* node);
    ~CWendralPlayer() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    int Notify(CQMode_World* world, int stage) override;
    void OnWorldStage(int) override {}
    // The node's bodies are ready: the node owns its simulation object's body.
    void OnPhysicsCreated() override;
    void OnSectorUpdate() override;
    void OnSectorRefresh() override;
    void SubmitRender() override;

    // LevelPlayer.
    int32_t PlayerIndex() const override { return fields.m_PlayerIndex; }
    CQWorldNode* PlayerNode() const override { return node; }
    float ImmunityTimer() const override { return immunityTimer; }
    void SetImmunityTimer(float seconds) override { immunityTimer = seconds; }
    bool WaitsForSpawnPoint() const override;
    void Spawn() override;

    void SetActive(int32_t isActive, int32_t keepNodeState);
    void Reset();
    void WaitForRespawn();
    void Die();
    void KnockOff();
    void LeaveSurface(int32_t mode);
    void GetGravity(Vector4* out) const;
    void NotifyTrickPerformed(CTrick* trick);
    // Prepares the model for the look and plays the animation (name hashes) of the actor
    // resource: the model is filed under the look's package, an animation-driven model is reset,
    // linked to the actor resource and plays the animation with a 0.12 s blend, and the look's
    // material constants are found again.
    void PlayAnim(uint32_t actorResource, uint32_t animation);
    void SetMirror(int32_t horizontal, int32_t vertical);
    void SetTintAlpha(float x);
    void ResetRotation();
    void FaceAlong(const Vector3& direction);

    // Posts through the player's hub.
    bool Post(const Delegate* message) { return hub != nullptr && hub->Post(message, 1); }
    // The attach point's prop, or null.
    CAttachPoint* AttachPointProp() const;
    // The node's simulation object (kind 41), or null.
    class CQSimulationObject* Simulation() const;
    // The collision listener while the simulation object still holds it, or null.
    PlayerCollisionListener* OwnCollisionListener() const;
    // The node's world position (the origin without a transform).
    Vector4 WorldPosition() const;
    // The radius of the player's collision body (its node's radius without one).
    float CollisionRadius() const;
    // Whether the world holds a node of the entity class.
    bool WorldHasNodeOfClass(const char* className) const;
    bool HasLook() const { return look != nullptr; }

    // Event handlers.
    static void OnGameStart(const char* eventName, const char* parameter, const void* data, void* context);
    static void OnGameEnd(const char* eventName, const char* parameter, const void* data, void* context);
    static void OnRoundChangeStart(const char* eventName, const char* parameter, const void* data, void* context);
    static void OnRoundChangeEnd(const char* eventName, const char* parameter, const void* data, void* context);

    // The player base.
    PlayerComponentList components;
    MessageHub* hub = nullptr;

    // 1.
    CUser* owningUser = nullptr;
    CUser* localUser = nullptr;
    // 2.
    void* onlineUser = nullptr;
    // 3.
    uint32_t forcedMove = 0;
    float forcedTargetX = 0.0f;
    float forcedTargetY = 0.0f;
    // 4, 6: copies of the designer values, read once.
    WendralPlayerFields fields;
    bool hasFields = false;
    WendralSimulationSettings settings;
    CQBehaviour* settingsNode = nullptr;
    // 5. Owned by the node's simulation object.
    PlayerCollisionListener* collisionListener = nullptr;
    // 7.
    uint32_t joinPending = 1;
    uint32_t active = 0;
    uint32_t everActivated = 0;
    uint32_t waitingForRespawn = 0;
    uint32_t respawnOnInput = 0;
    uint32_t skipNextUpdate = 0;
    uint32_t spawned = 0;
    // 8.
    uint32_t onWall = 0;
    uint32_t detachRequest = 0;
    float jumpOffSpeed = 0.0f;
    Vector4 wallNormal = {0.0f, 0.0f, 0.0f, 1.0f};
    Vector4 slideDirection = {0.0f, 0.0f, 0.0f, 1.0f};
    float slideSpeed = 10.0f;
    SimActor* currentWall = nullptr;  // the wall body the player is caught on
    uint32_t wasSliding = 0;
    // 9.
    CQWorldNode* attachPoint = nullptr;
    CQWorldNode* lastAttachPoint = nullptr;
    CQWorldNode* nearestAttachPoint = nullptr;
    uint32_t keepLast = 0;
    // 10.
    Vector4 spawnPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    // 11.
    uint32_t bounced = 0;
    // 12, 13.
    Vector4 velocity = {0.0f, 0.0f, 0.0f, 0.0f};
    Vector4 previousVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
    Vector4 previousPosition = {0.0f, 0.0f, 0.0f, 0.0f};
    // 14.
    PlayerTrailSample trail[kPlayerTrailSamples] = {};
    int32_t trailWrite = 0;
    float trailTimer = 0.0f;
    // Samples taken since the history was last emptied, held at its length.
    int32_t trailCount = 0;
    // 15.
    Vector4 velocityAtAttach = {0.0f, 0.0f, 0.0f, 1.0f};
    float turnSpeed = 0.0f;
    float ropeLength = 0.0f;
    float orbitSpeedCap = 0.0f;
    float turnSpeedCap = 0.0f;
    float nominalRopeLength = 0.0f;
    int32_t speedLevel = 0;
    float swingBoostTimer = 0.0f;
    float bounceCoefficient = 1.0f;
    Vector4 orbitVelocity = {0.0f, 0.0f, 0.0f, 1.0f};
    // 16.
    OrbitVelocitySample orbitHistory[kOrbitHistorySamples] = {};
    uint8_t orbitWrite = 0;
    uint8_t orbitOldest = 0;
    // 17.
    int32_t team = 0;
    // 18.
    float chargeGauge = 1.0f;
    float trickGauge = 0.0f;
    float stunTimer = 0.0f;
    float immunityTimer = 0.0f;
    uint32_t letGo = 0;
    int32_t chargeBonus = 0;
    uint32_t comeback = 0;
    uint32_t outOfScreen = 0;
    uint32_t wallContact = 1;
    int32_t score = 0;
    int32_t lives = kPlayerStartLives;
    uint32_t dying = 0;
    float deathCountdown = 0.0f;
    // 19.
    PlayerNodeBlock scoreBlock;
    PlayerPickupBlock pickupBlock;
    PlayerValueBlock fragBlock;
    PlayerNodeBlock joinBlock;
    PlayerValueBlock killFeedbackBlock;
    PlayerNodeBlock teleportBlock;
    PlayerNodeBlock waitBlock;
    PlayerNodeBlock nodeBlock;  // "OnPlayerDeath", "OnPlayerSpawn"
    PlayerAttachEventRecord attachRecord;
    PlayerValueBlock directionRecord;
    // 20.
    CQArray<PlayerDeferredEvent> deferredEvents;
    // 21.
    GameEventSubscription subscriptions[5];
    // 22.
    void* lookPackage = nullptr;
    CQWorldNode* resourceGroup = nullptr;
    CQEntityClass* look = nullptr;
    // 23.
    float killerCreditTimer = 0.0f;
    uint32_t suicide = 0;
    CWendralPlayer* creditedKiller = nullptr;
    // 24.
    uint32_t noFlightWhileDying = 0;
    uint32_t deactivated = 0;
    // Cleared while the level's start door holds the player back: neither a spawn point nor
    // the computer's input brings it back then.
    uint32_t allowedToRespawn = 1;
    // 25.
    // The look's material instance (a bdMaterialInstance) and its constants "UVMulXYAddZW" and
    // "TintColor" (bdMaterialConstant entries), written for pass 0; null until the look has them.
    void* materialInstance = nullptr;
    void* uvTransformHandle = nullptr;
    uint32_t mirror = 0;
    void* tintHandle = nullptr;
    Vector4 tintColour = {0.5f, 0.5f, 0.5f, 0.5f};
    // 26.
    CGravityVortex* gravityVortex = nullptr;
    // 27.
    int32_t trickCount = 0;
    uint32_t online = 0;
    int32_t lastTrickId = 0;
    int32_t lastTrickRepeat = 0;
    // 28. Kept by the statistics: the pickup chain behind the score block (what the score
    // event's listeners read: the values of the pickup before), the last trick performed, and
    // the mark that another player cut this one's rope. The announcement record is the kill
    // feedback block.
    int32_t chainBefore = 0;
    int32_t chain = 0;
    int32_t lastPickupKind = 0;
    const Transform* lastPickupTransform = nullptr;
    const TrickDefinition* lastTrickDefinition = nullptr;
    uint32_t touchedMark = 0;
    // The attach point the trick list's last update saw: the detectors tell an attachment and
    // a letting go against it, so each is seen in exactly one trick update whatever the order
    // of the movement's steps.
    CQWorldNode* trickSeenPoint = nullptr;

    // The highest value a triggered marker of this player shows for; 0 when none shows.
    int32_t markerValue = 0;

    // Built by stage 2 (a bad player index builds nothing).
    bool built = false;

private:
    void BuildStage2(CQMode_World* world);
    void SelectLook();
    // The framework user the player plays for, and its controllers routed to the player's slot.
    void BindUser();
    bool CreateComponent(PlayerComponent* component);
    void Stage9(CQMode_World* world);
};

// The framework's "Global" mode when it is a world; else the world of that name on the stack;
// null without either.
CQMode_World* FindGlobalWorld();

// The component that runs a player's movement, or null.
class PlayerMovementComponent;
PlayerMovementComponent* MovementOf(const CWendralPlayer* player);
class PlayerTriggerComponent;
PlayerTriggerComponent* TriggersOf(const CWendralPlayer* player);

// The players of the running game by index; the game installs it as the level objects' port.
class WendralPlayerPort : public LevelPlayerPort {
public:
    int32_t PlayerCount() override;
    LevelPlayer* PlayerAt(int32_t i) override;
};
// Players register themselves here at stage 2 and leave as they go.
CWendralPlayer* WendralPlayerAt(int32_t index);
