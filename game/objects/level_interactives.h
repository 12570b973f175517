#pragma once
// The level objects a player plays with: pickups, projectiles and the launcher that fires
// them, bricks and breakables that take hits, switches, warp zones and the breaker mode's
// effect manager. Each tells its effects and sounds through its own hub and the player through
// the player's messages. Designer values are read by field name from the node's record, the
// class's default where the record has none.

#include "engine/objects/simulation_object.h"
#include "game/world/contact_tracking.h"
#include "game/world/game_behaviours.h"
#include "game/world/message_hub.h"
#include "maths/maths_types.h"
#include "maths/typed_message.h"

#include <cstdint>

class CWendralPlayer;

// The first sound emitter behaviour on the node, or null.
CQBehaviour* NodeSoundEmitter(CQWorldNode* node);

// What the objects tell their own listeners.
class ObjectValueMessageBase {
public:
    int32_t value = 0;
};
#define WENDRAL_OBJECT_MESSAGE(name)                                                                                   \
    class name : public TypedDelegate<name>, public ObjectValueMessageBase {                                          \
    };
WENDRAL_OBJECT_MESSAGE(BreakerBrickLifeHitMessage)       // a hit costing a life point {1}
WENDRAL_OBJECT_MESSAGE(BreakerBrickProtectedHitMessage)  // a hit while protected {1}
WENDRAL_OBJECT_MESSAGE(BreakableHitMessage)              // {1} after losing a hit point
WENDRAL_OBJECT_MESSAGE(SwitchStateMessage)               // {0 off, 1 on}
WENDRAL_OBJECT_MESSAGE(MecaSwitchActivatedMessage)       // {1 or 2, the message the player got}
WENDRAL_OBJECT_MESSAGE(ProjectileLaunchedMessage)        // {launches so far}
WENDRAL_OBJECT_MESSAGE(BreakerZoneAEffectMessage)        // {1 on, 0 off}
WENDRAL_OBJECT_MESSAGE(BreakerZoneBEffectMessage)        // {1 on, 0 off}
WENDRAL_OBJECT_MESSAGE(BreakerGoalMessage)
#undef WENDRAL_OBJECT_MESSAGE

// The players (by index bit) touching an object this step and the last: a new contact is one
// that was not there the step before.
struct PlayerTouches {
    uint8_t now = 0;
    uint8_t before = 0;
    // The new contacts' bits; the step's become the last.
    uint8_t TakeNew()
    {
        const uint8_t fresh = uint8_t(now & ~before);
        before = now;
        now = 0;
        return fresh;
    }
};

// Hears the contacts of a brick's, a breakable's or a switch's body and marks the players
// touching it. The simulation object owns it; the object is found through the node.
class PlayerTouchListener : public SimulationObjectListener {
public:
    explicit PlayerTouchListener(CQWorldNode* node) : objectNode(node) {}
    bool Contact(SimWorld* world, SimActor* body, SimActor* other, void* pairRecord, intptr_t pairValue,
                 int32_t side) override;
    CQWorldNode* objectNode;
};
// Gives the node's simulation object a touch listener.
void ListenForPlayerTouches(CQWorldNode* node);

// The pickup kinds.
constexpr int32_t kPickUpKindCount = 4;
// A taken pickup comes back after this many seconds unless its designer says otherwise.
constexpr float kPickUpRespawnDelay = 5.0f;

// "OnPickUpPickedUp": the pickup's node, its kind and the value it was taken with.
struct PickUpEventData {
    CQWorldNode* node = nullptr;
    int32_t kind = 0;
    int32_t taken = 0;
};

// Designer class `PickUp`: `m_Kind` (0 picks one of the four at spawn) and `m_RespawnDelay`.
class CPickUp : public CWendralProp {
public:
    static constexpr char kClassName[] = "CPickUp";
    explicit CPickUp(CQWorldNode* node) : CWendralProp(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    void OnSectorUpdate() override;

    // Non-zero while it can be taken: available and shown.
    int32_t IsAvailable() const;
    // Takes it (posts "OnPickUpPickedUp", stores the value as its taken state, hides it until
    // its delay has passed); false when it was not available.
    bool OnPickedUp(int32_t value);
    // The sound emitter on its node, or null.
    CQBehaviour* SoundEmitter() const;

    int32_t kind = 0;
    uint32_t availability = 0;
    int32_t taken = 0;
    float respawnDelay = kPickUpRespawnDelay;
    float respawnTimer = 0.0f;
    PickUpEventData eventData;
    bool read = false;
};

// What a touched player hears: the projectile listener's record with the bodies swapped, the
// player's first and the normal towards the player.
class PlayerMessage_ProjectileTouched : public TypedDelegate<PlayerMessage_ProjectileTouched> {
public:
    ContactRecord record;
    class CProjectile* projectile = nullptr;
};

// Hears the projectile's contacts inside the step and keeps them; the projectile's frame tells
// each touched player once the step has completed. The simulation object owns it; it finds
// the projectile through the node, which outlives both.
class ProjectileContactListener : public ContactTrackingListener {
public:
    explicit ProjectileContactListener(CQWorldNode* node) : projectileNode(node) {}
    int OnContact(SimWorld* world, SimActor* own, SimActor* other, const void* contacts, int32_t count,
                  int32_t swapped) override;
    // Posts the kept touches of players; nothing while the step that writes them runs.
    void ProcessContacts();
    CQWorldNode* projectileNode;
    ContactRecord touches[kContactSetCapacity];
    int32_t touchCount = 0;
};

// Designer class `Projectile`: `m_Deadly` (0), `m_CutsRope` (0), `m_Mass` (10).
class CProjectile : public CWendralProp {
public:
    static constexpr char kClassName[] = "CProjectile";
    explicit CProjectile(CQWorldNode* node) : CWendralProp(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    void OnPhysicsCreated() override;
    // Tells the players its body touched during the last step.
    void OnSectorUpdate() override;

    // Gives the body the velocity after it changed.
    void UpdateCourse();

    Vector4 velocity = {0.0f, 0.0f, 0.0f, 0.0f};
    // The listener it gave its simulation object (which owns it).
    ProjectileContactListener* contacts = nullptr;
    uint8_t deadly = 0;
    uint8_t cutsRope = 0;
    float mass = 10.0f;
    bool read = false;
};

// Designer class `BreakerBrick`: `m_BounceFactor` (1), `m_Mode` (0), `m_LifePoints` (1) and
// `m_Protected` (0). Breaks (hides) at 0 life points.
class CBreakerBrick : public CWendralProp {
public:
    static constexpr char kClassName[] = "CBreakerBrick";
    explicit CBreakerBrick(CQWorldNode* node) : CWendralProp(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    void OnPhysicsCreated() override;
    void OnSectorUpdate() override;
    // A player's new contact.
    void OnHit();

    MessageHub hub;
    PlayerTouches touches;
    float bounceFactor = 1.0f;
    uint8_t mode = 0;
    int32_t lifePoints = 1;
    uint8_t protectedFlag = 0;
    bool read = false;
};

// Designer class `BreakableObject`: 3 hit points, hidden at 0; its flag (ByteBool, field
// 0x3f820351) lies at attribute offset 12.
constexpr uint32_t kBreakableFlagField = 0x3f820351;
constexpr uint32_t kBreakableFlagOffset = 12;
constexpr int32_t kBreakableHitPoints = 3;
class CBreakableObject : public CWendralProp {
public:
    static constexpr char kClassName[] = "CBreakableObject";
    explicit CBreakableObject(CQWorldNode* node) : CWendralProp(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    void OnPhysicsCreated() override;
    void OnSectorUpdate() override;
    void OnHit();
    int32_t RemainingHitPoints() const { return hitPoints; }

    MessageHub hub;
    PlayerTouches touches;
    int32_t hitPoints = kBreakableHitPoints;
    uint8_t designerFlag = 0;
    bool read = false;
};

class CSwitchObject;
class PlayerMessage_SwitchActivated : public TypedDelegate<PlayerMessage_SwitchActivated> {
public:
    CSwitchObject* source = nullptr;
};
// A switch that toggles each time a player activates it.
class CSwitchObject : public CWendralProp {
public:
    static constexpr char kClassName[] = "CSwitchObject";
    explicit CSwitchObject(CQWorldNode* node) : CWendralProp(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnPhysicsCreated() override;
    void OnSectorUpdate() override;
    void Activate(CWendralPlayer* player);

    MessageHub hub;
    PlayerTouches touches;
    int32_t state = 0;
};

class CMecaSwitchObject;
class PlayerMessage_MecaSwitch1 : public TypedDelegate<PlayerMessage_MecaSwitch1> {
public:
    CMecaSwitchObject* source = nullptr;
};
class PlayerMessage_MecaSwitch2 : public TypedDelegate<PlayerMessage_MecaSwitch2> {
public:
    CMecaSwitchObject* source = nullptr;
};
// A mechanical switch: the player hears 1 on odd activations, 2 on even ones.
class CMecaSwitchObject : public CWendralBehaviour {
public:
    static constexpr char kClassName[] = "CMecaSwitchObject";
    explicit CMecaSwitchObject(CQWorldNode* node) : CWendralBehaviour(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void Activate(CWendralPlayer* player);

    MessageHub hub;
    int32_t activations = 0;
};

class CWendralWarpZone;
class PlayerMessage_Warped : public TypedDelegate<PlayerMessage_Warped> {
public:
    CWendralWarpZone* zone = nullptr;
};
// Designer class `WarpZone`: `m_Destination` (a node). A player inside the zone's sphere is
// sent to the destination.
class CWendralWarpZone : public CWendralTrigger<CQBehaviourTriggerSphere> {
public:
    static constexpr char kClassName[] = "CWendralWarpZone";
    explicit CWendralWarpZone(CQWorldNode* node) : CWendralTrigger(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnSectorUpdate() override;
    // Teleports the player to the destination and tells it; false without a destination.
    bool Warp(CWendralPlayer* player);
    CQWorldNode* Destination() const;
};

// Designer class `ProjectileLauncher`: `m_Projectile` (a node with a CProjectile), `m_Interval`
// (seconds, default 2) and `m_Velocity` (Vector3). Every interval the projectile is put at the
// launcher and given the velocity.
constexpr float kLauncherInterval = 2.0f;
class CTueur_LanceProjectile : public CWendralProp {
public:
    static constexpr char kClassName[] = "CTueur_LanceProjectile";
    explicit CTueur_LanceProjectile(CQWorldNode* node) : CWendralProp(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    void OnSectorUpdate() override;
    // Fires once; false without a projectile.
    bool Launch();

    MessageHub hub;
    float interval = kLauncherInterval;
    float timer = 0.0f;
    Vector4 launchVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t launches = 0;
    bool read = false;
};

// The breaker mode's effects round its attach points: the two zones' effects and the goal.
class CAttachPointBreakerFXManager : public CWendralBehaviour {
public:
    static constexpr char kClassName[] = "CAttachPointBreakerFXManager";
    explicit CAttachPointBreakerFXManager(CQWorldNode* node) : CWendralBehaviour(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void SetZoneAEffect(bool on);
    void SetZoneBEffect(bool on);
    void Goal();

    MessageHub hub;
};
