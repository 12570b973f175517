#pragma once
// The simulation object: the behaviour (kind 41) that gives a world node a physical presence.
// A body object (kind 1) owns a main rigid body built from a `SimBody` description, maybe a
// second body and part bodies from the node's prop, and maybe a pin joint; a system object
// (kind 2) owns a simulation system built from a named simulation-data resource. The object
// keeps its physics and its node in step, takes the physics out of its world while frozen or
// dormant, moves it between worlds with its node, and forwards contact and pair-filter
// questions from the collision passes to a per-object function and a listener.

#include "engine/collision/collision_node.h"
#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/resources/resource.h"
#include "engine/world/simulation.h"

#include <cstdint>

class CQBehaviourProp;
class CQEntityClass;
class CQSimulationObject;
struct AllocParams;
struct SimContact;
struct SimJoint;
struct SimSystemRecord;
struct SimWorld;

// Object kinds.
constexpr uint32_t kSimObjectBody = 1;
constexpr uint32_t kSimObjectSystem = 2;

// State bits of a simulation object.
constexpr uint32_t kSimObjDormant = 0x1;
constexpr uint32_t kSimObjFrozen = 0x2;
constexpr uint32_t kSimObjSleepAtStart = 0x4;
constexpr uint32_t kSimObjWasDynamic = 0x8;
constexpr uint32_t kSimObjFrozenByDormancy = 0x10;
constexpr uint32_t kSimObjCompound = 0x20;
constexpr uint32_t kSimObjMerged = 0x40;
constexpr uint32_t kSimObjExtrapolate = 0x80;
constexpr uint32_t kSimObjDeferred = 0x100;
constexpr uint32_t kSimObjStoredPoint = 0x200;
constexpr uint32_t kSimObjPhysicsActive = 0x400;
constexpr uint32_t kSimObjFrozenUntilStage = 0x800;
constexpr uint32_t kSimObjPlacedByCode = 0x1000;
constexpr uint32_t kSimObjSleepWhenSectorOut = 0x2000;

// Listener flag bits.
constexpr uint32_t kSimListenerEnabled = 0x1;

// The longest simulation-data resource name a system object accepts.
constexpr int kSimSystemNameMax = 64;

// A per-object contact or pair-filter function: (world, body, other body, pair record, pair
// value, side); non-zero accepts.
using SimObjectPairFunction = int (*)(SimWorld* world, SimActor* body, SimActor* other, void* pairRecord,
                                      intptr_t pairValue, int32_t side);

// What a game object hears of its simulation object; the object owns it. The pair questions
// and the per-frame notices reach it only while it is enabled.
class SimulationObjectListener {
public:
    SimulationObjectListener() = default;
    SimulationObjectListener(const SimulationObjectListener&) = delete;
    SimulationObjectListener& operator=(const SimulationObjectListener&) = delete;

    virtual ~SimulationObjectListener() = default;
    virtual void SetEnabled(bool enabled);
    virtual bool FilterPair(SimWorld* world, SimActor* body, SimActor* other, void* pairRecord, intptr_t pairValue,
                            int32_t side);
    virtual bool Contact(SimWorld* world, SimActor* body, SimActor* other, void* pairRecord, intptr_t pairValue,
                         int32_t side);
    // The object's body entered (1) or left (0) the world.
    virtual void OnWorldChanged(SimWorld* /*world*/, int /*entering*/) {}
    virtual void OnBodyReady() {}
    virtual void OnResourceBound() {}
    virtual void OnResourceUnloaded() {}
    virtual void OnBodyPlaced(int /*positionChanged*/, int /*rotationChanged*/, float /*distanceSquared*/) {}
    virtual void OnNodeFollowed() {}
    virtual void OnTransformsSynchronised() {}
    virtual void OnMotionCleared() {}

    bool IsEnabled() const { return (flags & kSimListenerEnabled) != 0; }

    CQSimulationObject* owner = nullptr;
    uint32_t flags = kSimListenerEnabled;
};

// The object's own resource handle: named after its node at activation, it binds once the
// prop's model data it depends on is loaded, and its fix-up builds what is missing.
class SimulationObjectResource : public CQResource {
public:
    explicit SimulationObjectResource(CQSimulationObject* object);
    void* GetData() const override;
    int Fixup(Package* package) override;
    void Unload() override;

    CQSimulationObject* object;
};

class CQSimulationObject : public SimulationObjectBase {
public:
    static constexpr char kClassName[] = "CQSimulationObject";
    static constexpr char kRegisteredName[] = "korvex::engine::SimulationObjectBase";

    explicit CQSimulationObject(CQWorldNode* node);
    ~CQSimulationObject() override;

    static uint32_t GetTypeId();
    static uint32_t GetBaseTypeId();
    // The node's simulation object when it is one of these; null for anything else.
    static CQSimulationObject* Of(const CQWorldNode* node);
    static CQSimulationObject* From(CQBehaviour* behaviour);
    static const CQSimulationObject* From(const CQBehaviour* behaviour);

    // CQBehaviour's operations.
    bool AllowsKindBehaviour() override { return false; }
    bool IsA(uint32_t typeId) const override;
    virtual uint32_t GetClassFlag() const { return 1; }
    void ReadData(CQMode_World* world) override;
    int Notify(CQMode_World* world, int stage) override;
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void Deactivate() override;
    bool GetLocalBounds(float* box, float* radius) override;
    void SetDormant(bool dormant) override;
    void OnSectorBound() override;
    void OnSectorUnbound() override;

    // What the world's reader and passes call.
    void SetObjectKind(uint32_t kind) override { objectKind = kind; }
    // Null, or the node's prop behaviour (kind 28).
    void SetPropLink(CQBehaviour* propBehaviour) override;
    int MoveToSector(CQWorldNode* node, CQSector* sector) override;
    // The object's per-frame update before the worlds step: the node moved by code is followed.
    void Step() override;
    void OnMoveNotice(int moved, int turned, float distanceSquared) override;
    collNodeRef* FirstCollisionNode() override;
    int MotionMode() const override;
    Vector3 Velocity() const override;
    void SetVelocity(const Vector3& velocity) override;
    void SetOrientation(const Quaternion& rotation) override;
    void SetTurnAboutCentreOfMass(int on) override;
    void SetContactCallback(SimulationContactCallback callback, void* context) override;
    // A system's nodes carry the segment tests' exclusion flag while suspended; a body's node
    // likewise.
    void SetCollisionSuspended(bool suspended) override;

    // The object's own operations.
    virtual void ReadBodyData(CQMode_World* world);
    virtual void ReadSystemData(CQMode_World* world);
    virtual void PlaceFromNode(int positionChanged, int rotationChanged, float distanceSquared);
    virtual void FollowNode();
    virtual void ClearMotion();
    virtual void SetCollisionFlagsA(uint32_t mask0, uint32_t value0, uint32_t mask1, uint32_t value1);
    virtual void SetCollisionFlagsB(uint32_t mask0, uint32_t value0, uint32_t mask1, uint32_t value1);
    virtual void SetListener(SimulationObjectListener* newListener);
    // Enable 0 deletes the listener; the walker controller comes with its own code.
    virtual SimulationObjectListener* CreateController(int enable, int a, int b, int c);
    virtual void LinkJoints(int link);
    // 1 when built or when the simulation data is not bound yet (the next fix-up builds), 0 when
    // it cannot be built.
    virtual int BuildSystem(Package* data);
    void SetFrozen(int frozen, int keep, int recursive) override;
    virtual void SetAwake(int awake, int force, int wakeLock);
    virtual void SetCollidable(int on);
    virtual void SetBodyFlags(uint32_t mask, uint32_t values);
    void SetPhysicsActive(int active, int replace) override;
    SimActor* SingleBody() override { return objectKind == kSimObjectBody ? body : nullptr; }
    virtual void SetTransform(const Vector3& position, const Quaternion& rotation);
    virtual int Refile(CQSimulationObject* other);
    virtual bool IsDynamic() const;
    virtual bool IsInWorld() const;
    virtual void SetDescription(CQEntityClass* newDescription);
    virtual void ApplyRagdollPartSettings(CQEntityClass* newDescription, int32_t part);
    virtual void ApplyRagdollJointSettings(CQEntityClass* newDescription, int32_t joint);
    virtual void ApplySystemDescription(CQEntityClass* newDescription);
    virtual void ChangeSystemDescription(CQEntityClass* newDescription);
    // The object's resource is unloaded: the listener hears it, a system is destroyed (frozen, no
    // system: the next fix-up builds it again) and mesh bodies get their placeholders back.
    virtual void ReleaseForUnload();
    virtual collNodeRef* GetParentNode(collNodeRef* out);
    virtual void SetWakeLock(int on);
    virtual SimActor** GetBody(SimActor** out) const;
    virtual SimSystemRecord** GetSystem(SimSystemRecord** out) const;
    virtual SimActor** GetSecondBody(SimActor** out) const;
    virtual void SetContactCallback(SimObjectPairFunction function);
    virtual void SetFilterCallback(SimObjectPairFunction function);
    virtual int HandleFilter(SimWorld* world, SimActor* self, SimActor* other, void* pairRecord, intptr_t pairValue,
                             int same, int32_t side);
    virtual int HandleContact(SimWorld* world, SimActor* self, SimActor* other, void* pairRecord, intptr_t pairValue,
                              int same, int32_t side);

    // Not virtual: asked by the node tests and the transform synchronisation.
    void UpdateNodePhysicsFlags();
    const SimContact* FindContactWithBody(const SimActor* other) const;
    const SimContact* FindContactWithSystem(const SimSystemRecord* other) const;
    // The world the object's physics is in, or null.
    SimWorld* CurrentWorld() const;
    // The reference body: the main body, or the system's reference body.
    SimActor* ReferenceBody() const { return bodySlot != nullptr ? *bodySlot : nullptr; }
    // SetFrozen on every object below the node (recursive freezing).
    void FreezeBelow(CQWorldNode* parent, int frozen, int keep);
    // Every behaviour of the node hears that the bodies are ready, then the listener.
    void AnnounceBodyReady(bool toListener);

    // The trampolines installed in the bodies: each finds the body's object through its owner
    // node and asks it, then the other body's object when that body has the same trampoline.
    static int ContactTrampoline(SimWorld* world, SimActor* body, SimActor* other, void* records, int32_t count,
                                 int32_t side);
    static int FilterTrampoline(SimWorld* world, SimActor* body, SimActor* other, const collNodeRef* node,
                                const Vector3* point, int order);

    // Fields of the base behaviour.
    SimulationObjectResource resource;
    Vector3 shapeOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    float inertiaScale = 0.0f;
    CQBehaviourProp* prop = nullptr;
    uint32_t objectKind = kSimObjectBody;
    uint32_t descriptionClass = 0;
    uint32_t state = 0;
    uint32_t dormancyMode = 1;
    uint32_t systemPackageMode = 0;
    CQResource* systemResource = nullptr;
    CQEntityClass* description = nullptr;
    uint32_t collisionWordsA[2] = {0, 0};
    uint32_t collisionWordsB[2] = {0, 0};
    uint32_t lastSystemFlags = 0;
    SimulationObjectListener* listener = nullptr;
    // Where the physics last put the node (or the node last put the physics): a node found
    // elsewhere was moved by code. Valid once `placed` is set.
    Vector3 placedPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    Quaternion placedRotation = {0.0f, 0.0f, 0.0f, 1.0f};
    bool placed = false;

    // Fields of the object.
    CollShape* shapeA = nullptr;
    CollShape* shapeB = nullptr;
    SimActor* body = nullptr;             // kind 1: the main body
    SimSystemRecord* system = nullptr;    // kind 2: the system
    SimActor** bodySlot = nullptr;        // where the reference body is read
    SimActor* bodyB = nullptr;
    SimJoint* pinJoint = nullptr;
    collNodeRef collisionNode = kCollNullNode;
    SimObjectPairFunction filterCallback = nullptr;
    SimObjectPairFunction contactCallback = nullptr;
    uint16_t partCountA = 0;
    uint16_t partCountB = 0;
    SimActor** partsA = nullptr;
    SimActor** partsB = nullptr;
    // The collision-event function of the world's passes (SetContactCallback with a context).
    SimulationContactCallback eventCallback = nullptr;
    void* eventContext = nullptr;

    // ---- bodies and shapes -------------------------------------------------------------
    // Built from the description and the prop's model data; their own source files.
    // The result of Refile: 1 when the physics is in a world.
    virtual int FinishBody();
    virtual void BuildPhysics();
    virtual void BuildSecondBody();
    virtual void BuildPartBodies();
    virtual void PlacePartBodies();
    virtual void DestroyPhysics();
    // 0 when a body already has a real shape, else 1.
    virtual int BuildMeshShapes(void* build);
    virtual void ApplyBodyDescription(CQEntityClass* newDescription);
    virtual SimActor* CloneInto(CQSimulationObject* target, const AllocParams* params);
    void CopySettings(CQBehaviour* source) override;
    void RevertMeshShape(SimActor* which, CollShape** out);

protected:
    void SyncTransformsOnce() override;
};

void RegisterSimulationObject();
