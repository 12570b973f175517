#pragma once
// A sector: the part of a world that is loaded, activated, updated and culled as a whole. It
// owns its nodes and files each in one of eight rings chosen by the node's state flags, so a
// per-frame pass walks only the nodes that take part in it, and files each behaviour of its
// nodes in one array per behaviour kind. Rings and arrays keep enabled nodes first, so walks
// over enabled nodes stop at the first disabled one. A sector is a resource (type 43): the
// resource manager binds it with its package and unloads it when the package goes.

#include "engine/core/node_reference.h"
#include "engine/physics/collision/collision_query.h"
#include "engine/resources/resource.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/world_node.h"
#include "maths/array.h"

#include <cstdint>

class BehaviourSimulationBase;
class CQBehaviour;
class CQEntityClass;
class CQMode_World;
class CQWorldNode;
class PackageRecord;
class ReflectionPlaneRenderer;
struct Frustum;
struct Quaternion;
struct Vector3;
// What a pass over a sector's odd lists does with one node (defined where the passes are).
enum class OddListChoice;

constexpr int kSectorListCount = 8;
constexpr int kSectorKindCount = 50;
constexpr int kSectorNameLength = 32;
constexpr int kSectorPackageNameLength = 128;

// Sector flags.
constexpr uint32_t kSectorOwnEnvironment = 0x1;
constexpr uint32_t kSectorOwnAmbient = 0x2;
constexpr uint32_t kSectorFog = 0x4;
constexpr uint32_t kSectorFirst = 0x8;
constexpr uint32_t kSectorInActiveSet = 0x10;
constexpr uint32_t kSectorActive = 0x20;
constexpr uint32_t kSectorVisible = 0x80;
constexpr uint32_t kSectorWanted = 0x100;
constexpr uint32_t kSectorAlwaysWanted = 0x200;
constexpr uint32_t kSectorNoPortalVisibility = 0x400;
constexpr uint32_t kSectorInactiveUntilLoaded = 0x800;
constexpr uint32_t kSectorStreamed = 0x1000;
constexpr uint32_t kSectorReservedGroup = 0x2000;
constexpr uint32_t kSectorPackageFlag400 = 0x4000;
constexpr uint32_t kSectorOwnReservedGroup = 0x8000;
constexpr uint32_t kSectorFlag10CountsAsLoaded = 0x10000;
constexpr uint32_t kSectorDormant = 0x20000;
constexpr uint32_t kSectorLoadedWithoutPackage = 0x40000;
constexpr uint32_t kSectorIterating = 0x80000;

// The list state bit of nodes whose behaviours hear the sector bind and unbind.
constexpr uint32_t kNodeStateSectorBound = 0x100;

// The package record flag a sector with kSectorPackageFlag400 sets on its record.
constexpr uint32_t kRecSectorFlag400 = 0x400;

// The three render tables of worlds with reflection planes: table t holds the nodes with
// state bit 0x4 << t that draw in some pass other than the main one.
constexpr int kSectorRenderTables = 3;
struct SectorRenderTable {
    CQWorldNode** entries;
    int32_t count;
};
static_assert(sizeof(SectorRenderTable) == 2 * sizeof(void*));

// Sector update passes run the behaviour blocks of this many nodes at a time.
constexpr int kSectorUpdateBatch = 100;

// Decides whether a render-table node is drawn by a pass (0: not drawn).
using RenderTableFilter = int (*)(CQWorldNode* node, void* data);

// Empty bounds: minimum above every maximum.
constexpr float kSectorEmptyBound = 1.1342745e38f;

class CQSector : public CQResource {
public:
    CQSector(const char* name, CQEntityClass* instance, CQMode_World* world);
    ~CQSector() override;

    int Fixup(Package* package) override;
    void Unload() override;

    // Runs stage `stage` on every node whose load stage has not passed it.
    virtual void SetStage(int stage);
    virtual void OnWorldStage(int /*stage*/) {}
    virtual void Register();
    virtual void Unregister();
    virtual void SetActive(int active);
    // 0 when the package handler gives no record.
    virtual int SetWanted(int wanted, int keep);
    virtual PackageRecord* RequestPackage(int priority);
    virtual void SetAlwaysWanted(int on);
    virtual void CopySettings(CQSector* target);
    // Leaves its world (and its collision tree) for another, its top-level nodes moved by the
    // offset and orientation and then, with their subtrees, into the new world's name tree;
    // its home world keeps governing its package.
    virtual void MoveToWorld(CQMode_World* world, const Vector3* offset = nullptr,
                             const Quaternion* orientation = nullptr);
    // Every top-level node moved by them; a vector whose x, y and z are 0 counts as none.
    void MoveTopLevelNodes(const Vector3* offset, const Quaternion* orientation);

    // 4 x (state 0x2) + 2 x (state 0x1) + 1 when shown, drawn in a stage and with a render item.
    static int ListIndexOfNode(const CQWorldNode* node);
    CQWorldNode* NextNodeInList(int list, const CQWorldNode* after, int enabledOnly) const;
    CQNodeHandle FirstHandleInList(int list, CQNodeHandle after, int enabledOnly) const;
    CQNodeHandle NextHandleInList(int list, CQNodeHandle handle) const;
    // Without `continuing` the head (the cursor on its next node); with it the cursor's node
    // (the cursor moving on). Null at the end, and with enabledOnly at the first disabled node.
    CQWorldNode* IterateList(int list, int continuing, CQWorldNode** cursor, int enabledOnly) const;
    // The same walk with the sector's own cursor, which unlinking the current node moves on.
    CQWorldNode* IterateList(int list, int continuing, int enabledOnly)
    {
        return IterateList(list, continuing, &iterationCursor, enabledOnly);
    }

    // Links a node into the top-level ring (after `after`, else last) and files it.
    void AddNode(CQWorldNode* node, CQWorldNode* after);
    // Links a node as the parent's last child and files it.
    void AddNodeUnder(CQWorldNode* node, CQWorldNode* parent);
    void AddNodeToLists(CQWorldNode* node);
    void RemoveNodeFromLists(CQWorldNode* node);
    // Files the node in its list and its behaviours in their kind arrays; deferred while a
    // walk runs unless immediate.
    void Refile(CQWorldNode* node, int immediate);
    void MarkListDirty(int list) { dirtyLists |= 1u << list; }

    void AddBehaviour(CQBehaviour* behaviour);
    void RemoveBehaviourFromKindList(CQBehaviour* behaviour);
    // The behaviour at *index, stepping past `previous` when it is still there; null at the end.
    CQBehaviour* NextBehaviourOfKind(int kind, const CQBehaviour* previous, uint32_t* index) const;
    uint32_t KindCount(int kind) const { return kindCounts[kind]; }
    CQBehaviour* KindAt(int kind, uint32_t index) const { return kindArrays[kind][index]; }
    void SortConditions();
    // Recomputes the state unions of the dirty lists.
    void Refresh();

    CQWorldNode* FindNodeByName(const char* name) const;
    CQWorldNode* FindNodeByHash(uint32_t nameHash) const;
    CQBehaviour* FindBehaviourOnNamedNode(const char* name, uint8_t kind, CQWorldNode** found) const;
    CQBehaviour* FindBehaviourOnNode(uint32_t nameHash, uint8_t kind, CQWorldNode** found) const;
    // The next node after `after` (from the start without) of the class; null when none.
    CQWorldNode* FindNodeOfClass(uint32_t classHash, int exact, CQWorldNode* after);
    // Whether the sector's entity instance is of the class (exactly, or derived from it);
    // false without an instance.
    bool IsOfClass(uint32_t classHash, int exact) const;

    // Names the package from the world's folder and names; the new package id.
    uint32_t BuildPackageName();
    PackageRecord* GetPackageRecord() const;
    bool IsLoaded() const;
    bool IsStreamingBlocked() const;
    void AssignReservedGroup();
    // The reserved group its package loads into: its own, else the group of its world's slot
    // (the first sector's slot or the others'); false when it has none.
    bool GetReservedGroupKey(uint32_t* key) const;

    // The frame passes. Each walks its node lists inside an iteration scope and leaves the
    // phase it ends in (7 conditions, 0 update, 1 refresh, 2 transforms, 8 drawing).
    virtual void UpdateConditions(int32_t passKey);
    virtual void UpdateNodes();
    virtual void RefreshNodes();
    virtual void UpdateTransforms();
    // Simulation objects stop at the first disabled node; simulations go through every one.
    virtual void StepSimulationObjects();
    virtual void StepSimulations();
    virtual void SyncSimulationObjects();
    // Dormant 1 puts every awake enabled node to sleep; 0 only clears the sector's flag (the
    // update pass wakes each node when it runs it).
    virtual void SetDormant(int dormant);
    virtual void ReleaseCollisionNode();
    virtual void AddToRenderTables(CQWorldNode* node);
    virtual void RemoveFromRenderTables(CQWorldNode* node);
    virtual void DrawRenderTables(const Frustum* view, int propRenderState, RenderTableFilter filter,
                                  void* filterData);

    void RunSectorUpdateBatch(NodeBehaviourBlock* const* blocks, int count);
    void SetListUnionBits(int list, uint32_t value, uint32_t mask);
    // The visibility passes submit the render items of the visible nodes.
    void DrawVisibleNodes(const Frustum* view, uint32_t mask, uint32_t value);
    void DrawVisibleNodesFlagged(const Frustum* view) { DrawVisibleNodes(view, kNodeStatic, kNodeStatic); }
    void DrawVisibleNodesUnflagged(const Frustum* view);
    void DrawSecondPassNodes(const Frustum* view);
    void DrawCrossSectorNodes(const Frustum* view);
    // The walk both passes above share: the odd lists holding nodes with the pass's flag.
    void DrawOddListNodes(const Frustum* view, uint32_t passFlag,
                          OddListChoice (*choose)(const CQWorldNode*, uint32_t));
    void DrawAllNodes(const Frustum* view);
    // 1 when the node's items were submitted.
    int DrawNodeIfVisible(CQMode_World* owner, CQWorldNode* node, const Frustum* view, const void* viewRecord,
                          int8_t roomA, int8_t roomB);
    // Stage 9 of a world with reflection planes: counts, then fills the three tables.
    void BuildRenderTables();
    void DrawTableNode(CQWorldNode* node, int table, const Frustum* view, int propRenderState, int* lockHeld,
                       RenderTableFilter filter, void* filterData);
    const SectorRenderTable* RenderTables() const { return renderTables; }
    // A node for this sector in the collision tree of the first sector's simulation, only in
    // worlds of more than two sectors.
    void CreateCollisionNode(CQMode_World* owner);
    int32_t CollisionNode() const { return collisionNode; }
    // The segment against the sector's simulation worlds, with the ignored node's own
    // collision switched off: the last non-zero contact count, 0 without a hit. With the
    // nearest-hit flag (0x100) and a contacts array the nearest over them all, its first
    // contact's fraction taken over the whole segment.
    int CollideSegment(const Vector3& start, const Vector3& segment, SimQueryParams* query,
                       SimRayCallback* callback, void* callbackData, CQWorldNode* ignored);

    CQNodeHandle ListHead(int list) const { return listHeads[list]; }
    uint32_t ListStateUnion(int list) const { return listStateUnions[list]; }
    uint32_t PendingRefileCount() const { return pendingRefiles.Count(); }

    char sectorName[kSectorNameLength] = {};
    uint32_t sectorNameHash = 0;
    char packageName[kSectorPackageNameLength] = {};
    uint32_t reservedGroup = 0;
    PackageRecord* packageRecord = nullptr;
    uint8_t ambient[3] = {};
    uint8_t fogColour[3] = {};
    uint16_t spareRenderSlots = 0;
    uint8_t clearColour[4] = {};
    float fogNear = 0.0f;
    float fogFar = 0.0f;
    float blendTime = 0.0f;
    CQEntityClass* entityInstance = nullptr;
    int32_t language = 0;
    uint32_t packedSize = 0;
    uint32_t packedPosition = 0;
    CQWorldNode* firstTopLevel = nullptr;
    CQBehaviour* spriteBatches = nullptr;
    CQWorldNode* iterationCursor = nullptr;
    uint32_t sectorFlags = 0;
    uint32_t stateUnion = 0;
    int32_t phase = 0;
    CQMode_World* world = nullptr;
    uint32_t dirtyLists = 0;
    CQMode_World* homeWorld = nullptr;
    CQBehaviour* lightMatrix = nullptr;
    float boundsMin[3] = {};
    float boundsMax[3] = {};
    uint32_t heapHash = 0;
    int32_t nodeTree = 0;
    int32_t nodeCount = 0;
    // The sector's reflection records (owned; destroyed with the sector) and their count.
    ReflectionPlaneRenderer** reflectionRecords = nullptr;
    int32_t reflectionCount = 0;
    // How many records the array holds: the count first counts the group masters (load stage
    // 2), then, from the array's allocation at stage 3, the records the masters have taken.
    int32_t reflectionCapacity = 0;
    // At stage 3: one record for each master counted; the count starts again from 0.
    void AllocReflectionRecords();
    // A master's record at its stage 4: the next one made, or, for a master that counted
    // itself after the records were made (a plane first staged late), one more; null only
    // without memory (one message).
    ReflectionPlaneRenderer* TakeReflectionRecord();
    // The last load stage the sector has run (-1 before its first): a plane joining its group
    // after the sector's measuring stage measures the group itself.
    int32_t stageReached = -1;

private:
    friend class SectorIterationScope;

    void Init(const char* name, CQEntityClass* instance, CQMode_World* owner);
    void LinkIntoList(CQWorldNode* node, int list);
    void UnlinkFromList(CQWorldNode* node);
    void JoinSector(CQWorldNode* node);
    void FlushPendingRefiles();
    void CallBound(bool bound);
    bool HasPerSectorPackages() const;
    CQSector* FirstSectorOfHome() const;

    CQNodeHandle listHeads[kSectorListCount];
    uint32_t listStateUnions[kSectorListCount] = {};
    CQArray<CQBehaviour*, ArrayAllocDefaultHeap> kindArrays[kSectorKindCount];
    CQArray<CQCheckedNodeHandle, ArrayAllocDefaultHeap> pendingRefiles;
    uint16_t kindCounts[kSectorKindCount] = {};
    SectorRenderTable* renderTables = nullptr;
    int32_t collisionNode = -1;
    BehaviourSimulationBase* collisionTree = nullptr;

    void FreeRenderTables();
    void FreeReflectionRecords();
    // The inputs of the nodes' update test, taken once per pass.
    UpdateCullInputs CullInputs() const;
    // Calls f on the simulation objects up to the first on a disabled node, passing over
    // those whose node is update-culled.
    template <typename F>
    void EachLiveSimulationObject(F f);
};

// The package id of the world's first sector; -1 without one.
int32_t FirstSectorPackageId(const CQMode_World* world);

// Guards a walk of a sector's lists: refiling waits until the outermost scope ends, when each
// waiting node still in the sector is filed once; the sector's world is the current world
// meanwhile.
class SectorIterationScope {
public:
    explicit SectorIterationScope(CQSector* sector);
    ~SectorIterationScope();
    SectorIterationScope(const SectorIterationScope&) = delete;
    SectorIterationScope& operator=(const SectorIterationScope&) = delete;

private:
    CQSector* sector_;
    CQWorldNode* cursor_;
    bool wasIterating_;
};
