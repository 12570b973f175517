#pragma once
// The root of every behaviour: a small object attached to a world node that gives the node
// its meaning. The world, its sectors and the node call behaviours through one fixed table
// of 54 virtual operations (derived classes append theirs after them); the per-frame ones
// are called only for behaviours that set the matching callback bit. Behaviours are made by
// the name hash of their class through the behaviour class table and allocated under the
// "Behaviour" memory category unless the caller names other parameters.

#include "engine/registry/class_registry.h"

#include <cstddef>
#include <cstdint>
#include <new>

struct AllocParams;
class CQEntityClass;
struct NodeCreationRecord;
class CQMode_World;
class CQResource;
class CQSector;
class CQWorldNode;

// Flag bits of a behaviour.
constexpr uint16_t kBehaviourNotCloned = 0x1;
constexpr uint16_t kBehaviourFromKindDefault = 0x2;

// Callback bits, and the node state-flag bit that asks for each.
constexpr uint16_t kCallbackTransformChanged = 0x4;
constexpr uint16_t kCallbackCullTest = 0x8;
constexpr uint16_t kCallbackSectorUpdate = 0x10;
constexpr uint16_t kCallbackSectorRefresh = 0x20;
constexpr uint16_t kCallbackSubmitRender = 0x40;
constexpr uint16_t kCallbackDrawStage0 = 0x80;
constexpr uint16_t kCallbackDrawStage1 = 0x100;
constexpr uint16_t kCallbackDrawStage2 = 0x200;
constexpr uint16_t kCallbackDrawStage3 = 0x400;
constexpr uint16_t kCallbackSectorBound = 0x800;

struct CallbackRequest {
    uint32_t request;   // node state-flag bit
    uint16_t callback;  // behaviour flag bit
};
// In the order SetCallbackFlags walks them.
constexpr CallbackRequest kCallbackRequests[] = {
    {0x8000, kCallbackTransformChanged}, {0x10000, kCallbackCullTest},   {0x1, kCallbackSectorUpdate},
    {0x2, kCallbackSectorRefresh},       {0x800, kCallbackSubmitRender}, {0x4, kCallbackDrawStage0},
    {0x8, kCallbackDrawStage1},          {0x10, kCallbackDrawStage2},    {0x20, kCallbackDrawStage3},
    {0x100, kCallbackSectorBound},
};

// The node state bits that ask for the given callback bits.
uint32_t NodeRequestBitsOf(uint16_t callbackBits);

// Behaviour kinds the world names; a kind whose base the world holds is defined beside that base.
constexpr uint8_t kBehaviourKindUser = 1;  // the base itself, and the plain behaviours that share its kind
constexpr uint8_t kBehaviourKindActionList = 2;
constexpr uint8_t kBehaviourKindCamera = 5;
constexpr uint8_t kBehaviourKindCollisionNode = 7;
constexpr uint8_t kBehaviourKindEffect = 13;
constexpr uint8_t kBehaviourKindOverlay = 23;
constexpr uint8_t kBehaviourKindOverlaySet = 24;
constexpr uint8_t kBehaviourKindPoolInfo = 25;
constexpr uint8_t kBehaviourKindProp = 28;
constexpr uint8_t kBehaviourKindRefPoint = 31;  // the reference point, and the many classes built on it
constexpr uint8_t kBehaviourKindShadowCaster = 34;
constexpr uint8_t kBehaviourKindShadowProjector = 35;
constexpr uint8_t kBehaviourKindShadowReceiver = 36;
constexpr uint8_t kBehaviourKindSkyBox = 37;
constexpr uint8_t kBehaviourKindSimulationObject = 41;
constexpr uint8_t kBehaviourKindStateMachine = 44;
constexpr uint8_t kBehaviourKindTrigger = 47;

// What slot 40 answers: four bytes returned by value.
struct BehaviourQueryRecord {
    uint8_t bytes[4];
};

class CQBehaviour {
public:
    CQBehaviour(CQWorldNode* node, uint8_t kind);
    // Slot 0. Detaches the instance.
    virtual ~CQBehaviour();
    CQBehaviour(const CQBehaviour&) = delete;
    CQBehaviour& operator=(const CQBehaviour&) = delete;

    // Behaviours live in memory-manager blocks ("Behaviour" unless a factory says otherwise).
    static void* operator new(size_t size) noexcept;
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void* block) noexcept;
    static void operator delete(void*, void*) noexcept {}

    virtual bool AllowsKindBehaviour();                                         // 1
    virtual bool IsA(uint32_t typeId) const;                                    // 2
    virtual void ReadData(CQMode_World* world);                                 // 3
    virtual int Notify(CQMode_World* world, int stage);                         // 4
    virtual void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage); // 5
    virtual void Deactivate();                                                  // 6
    virtual void OnWorldStage(int stage);                                       // 7
    virtual void OnEnterSector(CQSector* sector);                               // 8
    virtual void OnLeaveSector(CQSector* sector);                               // 9
    virtual void OnAddToWorld(CQMode_World* world);                             // 10
    virtual void OnRemoveFromWorld(CQMode_World* world);                        // 11
    virtual bool HandleQuery(void* record, int stage);                          // 12
    virtual void OnPhysicsCreated();                                            // 13
    virtual void OnPhysicsDestroyed();                                          // 14
    virtual void OnStageReset(int stage);                                       // 15
    virtual void OnNodeRelease();                                               // 16
    virtual CQBehaviour* Clone(CQSector* sector, CQWorldNode* node, bool attach, const AllocParams* params); // 17
    virtual void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params); // 18
    virtual void OnAttach(CQWorldNode* parent, CQWorldNode* sibling, int flag, CQSector* sector); // 19
    virtual void SetEntityInstance(CQEntityClass* instance);                    // 20
    virtual void CopySettings(CQBehaviour* source);                             // 21
    // The record a node made at run time was created from (a behaviour class that takes
    // more data is handed its own record type, derived from NodeCreationRecord).
    virtual void ReadEntityData(const NodeCreationRecord* record, int flag);    // 22
    virtual void Reset();                                                       // 23
    virtual void RestartEffect();                                               // 24
    virtual void SwitchOnEffect();                                              // 25
    virtual void SwitchOffEffect();                                             // 26
    // Two 4-float corners (minimum, maximum) and the radius.
    virtual bool GetLocalBounds(float* box, float* radius);                     // 27
    virtual void OnRoomPlacementChanged();                                      // 28
    virtual void OnRoomChanged(CQBehaviour* room);                              // 29
    virtual void OnShow(bool show);                                             // 30
    virtual void OnEnable(bool enable);                                         // 31
    virtual void OnNodeMoved();                                                 // 32
    virtual void OnChangeRoom(CQBehaviour* portal, CQBehaviour* newRoom);       // 33
    virtual void SetDormant(bool dormant);                                      // 34
    virtual void OnRenderItemRemoved(int kind);                                 // 35
    virtual void OnRenderItemAdded(int kind);                                   // 36
    virtual bool IsReady();                                                     // 37
    virtual void Render2D();                                                    // 38
    // The node hands its new entity instance on (ReplaceEntityInstance).
    virtual void SetEffectResource(CQEntityClass* instance);                    // 39
    // Kept so that derived classes keep their slot numbers; nothing calls it.
    virtual BehaviourQueryRecord ReservedQuery(int a, int b);                   // 40
    virtual void Animate(void* argument);                                       // 41
    virtual void Refresh();                                                     // 42
    virtual void OnSectorUpdate();                                              // 43
    virtual void OnSectorRefresh();                                             // 44
    virtual void SubmitRender();                                                // 45
    virtual void DrawStage0(void* view);                                        // 46
    virtual void DrawStage1(void* view);                                        // 47
    virtual void DrawStage2(void* view);                                        // 48
    virtual void DrawStage3(void* view);                                        // 49
    virtual void OnTransformChanged();                                          // 50
    virtual void OnSectorBound();                                               // 51
    virtual void OnSectorUnbound();                                             // 52
    virtual int CullTest(void* view, int a, int b);                             // 53

    // HashName of the class name, computed once.
    static uint32_t GetTypeId();

    // A behaviour of the registered class (not attached to the node), or null for an
    // unknown class or a failed allocation. Params null: the "Behaviour" category.
    static CQBehaviour* Create(uint32_t classHash, CQWorldNode* node, const char* name, void* designerData,
                               const AllocParams* params);
    // A new node carrying a new behaviour of the class, or null (the node is then queued
    // for deletion; nothing is allocated for an unknown class).
    static CQWorldNode* CreateWithNode(uint32_t classHash, bool force, const AllocParams* params);

    // The attached instance; with fallback, the node's own when none is attached.
    CQEntityClass* GetEntityInstance(bool fallback) const;
    // Toggles the callback bit of every request bit in mask whose state in value differs;
    // refreshes the node's block entry after a change and, with propagate, sets the node's
    // state flags from value and mask.
    void SetCallbackFlags(uint32_t value, uint32_t mask, int propagate, int recursive, int refile);
    // Enables and shows the owning node (CQWorldNode::SetActive); nothing without a node.
    void SetNodeActive(int enable, int show, int recursive, int simulation);

    uint8_t kind;
    uint16_t flags = 0;
    CQWorldNode* node;
    CQEntityClass* instance = nullptr;
    uint32_t creationHash = 0;
};

// Behaviours allocate here unless told otherwise.
const AllocParams& BehaviourAllocParams();

// The behaviour class table by class hash: the object the class's create factory makes for
// (node, name, parameters, designer data), or null when the class is not registered. The
// class's factory flags (0 without a class) go to flagsOut when it is given.
void* CreateBehaviourObject(uint32_t classHash, CQWorldNode* node, const char* name, const AllocParams* params,
                            uint32_t* flagsOut, void* designerData);
// True when the class is registered; its factory flags (0 without) go to flagsOut.
bool LookUpBehaviourClass(uint32_t classHash, uint32_t* flagsOut);

// The factories of a behaviour class T constructed as T(node): the create factory allocates
// the record's instance size through the given parameters.
template <class T>
void* CreateBehaviourOf(void* node, const char*, void*, const AllocParams* params, const ClassFactoryEntry* entry);
template <class T>
void* ConstructBehaviourOf(void* node, void* storage)
{
    return storage ? static_cast<CQBehaviour*>(new (storage) T(static_cast<CQWorldNode*>(node))) : nullptr;
}
void* AllocBehaviourStorage(const AllocParams* params, const ClassFactoryEntry* entry);

template <class T>
void* CreateBehaviourOf(void* node, const char*, void*, const AllocParams* params, const ClassFactoryEntry* entry)
{
    void* storage = AllocBehaviourStorage(params, entry);
    return storage ? static_cast<CQBehaviour*>(new (storage) T(static_cast<CQWorldNode*>(node))) : nullptr;
}

// Registers T under its class name (alignment 4, table sorted at once).
template <class T>
void RegisterBehaviourClass(const char* className, uint32_t factoryFlags)
{
    RegisterBehaviourType(className, 4, 1, factoryFlags, uint32_t(sizeof(T)), &CreateBehaviourOf<T>,
                          &ConstructBehaviourOf<T>);
}

// Registers CQBehaviour itself under "CQBehaviour".
void RegisterBaseBehaviour();
