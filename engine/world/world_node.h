#pragma once
// The world node: the unit of a world. Its fields are not members of the object; they live
// in a "WorldNodeData" page, one array per field, and the object names its slot (page index,
// slot, the slot's serial when bound, and the page). Several objects may view one slot; the
// node's own object is recorded in its `node` field. Nodes link to each other by two-byte
// handles; code that keeps a node across frames keeps a checked handle, whose serial sees
// that the slot was freed or reused.

#include "engine/core/node_reference.h"
#include "engine/core/world_hooks.h"  // the node flags the model instances read
#include "engine/world/node_behaviour_block.h"
#include "engine/world/node_data_pools.h"

#include <cstdint>

class CQActionListEntry;
class CQBehaviour;
class CQEntityClass;
class CQMode_World;
class CQSector;
class NodePoolObject;
class Transform;
struct AllocParams;
struct NodeCreationRecord;
struct Frustum;
struct Matrix44;
struct Quaternion;
struct Vector3;

// State flags (`stateFlags`).
constexpr uint32_t kNodeStateSectorUpdate = 0x1;
constexpr uint32_t kNodeStateSectorRefresh = 0x2;
constexpr uint32_t kNodeStateDrawStages = 0x4 | 0x8 | 0x10 | 0x20;
constexpr uint32_t kNodeStateVisible = 0x80;
// The node is drawn in the sectors' second pass.
constexpr uint32_t kNodeStateSecondPass = 0x200;
// The node renders in a room of another sector.
constexpr uint32_t kNodeStateCrossSector = 0x400;
constexpr uint32_t kNodeStatePoolInfo = 0x20000;
constexpr uint32_t kNodeStateProp = 0x40000;
constexpr uint32_t kNodeStateShadowProjector = 0x80000;
constexpr uint32_t kNodeStateShadowReceiver = 0x100000;
constexpr uint32_t kNodeStateShadowCaster = 0x200000;
constexpr uint32_t kNodeStateSkyBox = 0x400000;
constexpr uint32_t kNodeStateCamera = 0x800000;

// Node flags (`flags`).
constexpr uint32_t kNodeShown = 0x100;
constexpr uint32_t kNodeEnabled = 0x200;
constexpr uint32_t kNodeCullUnlessShownVisible = 0x800;
constexpr uint32_t kNodeTracksRoom = 0x1000;
constexpr uint32_t kNodeCullOutsideViewedRoom = 0x2000;
constexpr uint32_t kNodeCullUnlessSectorShown = 0x4000;
constexpr uint32_t kNodeCullOutsideCurrentRoom = 0x8000;
constexpr uint32_t kNodeCullOutsideCurrentSector = 0x10000;
constexpr uint32_t kNodeCullUntilLoaded = 0x20000;
constexpr uint32_t kNodeRenderable = 0x80000;
constexpr uint32_t kNodeFixedBounds = 0x40000;
constexpr uint32_t kNodeDynamicBounds = 0x1000000;  // bounds follow an animated model
constexpr uint32_t kNodeOwnRenderStates = 0x4000000;  // the node's draws keep the states it set
constexpr uint32_t kNodeLarge = 0x8000000;
constexpr uint32_t kNodeDormant = 0x40000000;

// State flags the transforms and the render passes read.
constexpr uint32_t kNodeStateTransformChanged = 0x8000;
constexpr uint32_t kNodeStateCullTest = 0x10000;

// What a sector's update test needs to know, worked out once per pass.
struct UpdateCullInputs {
    bool activeAndVisible;
    bool loaded;
    bool current;
    const CQBehaviour* currentRoom;
};

// The behaviour kind that matches every node in the child walks: no kind at all.
constexpr uint8_t kAnyNodeKind = kEmptyBehaviourEntry;

// Life flags (`lifeFlags`).
constexpr uint8_t kNodeQueuedForDelete = 0x2;
constexpr uint8_t kNodeActivated = 0x10;
// The node is linked into its world's name tree (as its root or below another node).
constexpr uint8_t kNodeInNameTree = 0x20;

// The load stages the node acts on: names bound, disabled nodes put to sleep, bounds
// settled, activation, pools started.
constexpr int kNodeBindStage = 0;
constexpr int kNodeDormancyStage = 4;
constexpr int kNodeBoundsStage = 6;
constexpr int kNodeActivationStage = 8;
constexpr int kNodePoolStage = 9;
// A renderable node reaching beyond this on an axis is large.
constexpr float kNodeLargeExtent = 200.0f;

class CQWorldNode {
public:
    CQWorldNode() = default;

    // Binds this view to the handle's slot; none unbinds it.
    CQWorldNode* SetId(CQNodeHandle handle);
    CQNodeHandle Handle() const { return {pageIndex, slot}; }
    CQCheckedNodeHandle CheckedHandle() const;
    bool IsNone() const { return pageIndex == kSmallPoolNone; }
    // Makes every checked handle taken so far fail while the node lives on.
    void BumpSerial();
    // The world of the node's sector, or null.
    CQMode_World* GetWorld() const;

    // Binds this object to a new slot and initialises the node; 0 (and no node) when no
    // slot can be had. Renderable 1 sets node flag 0x80000.
    int Allocate(int renderable);
    // Tears the node down and frees its slot; the object itself stays.
    void Destroy();
    // One reference less; at 0 the node is destroyed and the object freed. The remaining count.
    int Release();

    // 1 when the behaviour joined the chain; 0 when it was there already or could not be added.
    int AddBehaviour(CQBehaviour* behaviour);
    int AddBehaviourFirst(CQBehaviour* behaviour);
    int MoveBehaviourFrom(CQWorldNode* source, CQBehaviour* behaviour);
    void RemoveBehaviour(CQBehaviour* behaviour, int deactivate, int destroy);
    CQBehaviour* GetBehaviour(uint8_t kind) const;
    // Chain position i, or null past the end.
    CQBehaviour* GetBehaviourAt(int position) const;
    bool IsOfClass(uint32_t classHash, int exact) const;
    void SetKindFlag(const CQBehaviour* behaviour);
    void AddCallbackFlags(const CQBehaviour* behaviour);

    // State flags := (state with mask cleared) | (value & mask); re-files the node in its
    // sector only when they changed. Recursive 1 visits the children whatever changed.
    void SetFlags(uint32_t value, uint32_t mask, int recursive, int refile);
    void ApplyFlags(uint32_t newFlags, uint32_t oldFlags);
    bool IsVisible() const;

    // Life cycle: one load stage, activation, the walks over a sibling ring and its subtrees,
    // deletion (deferred while the world runs a frame step) and the entity-instance swap.
    void RunStage(CQMode_World* world, int stage);
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage);
    void Deactivate();
    void NotifyWorldStageRing(int stage);
    void ActivateRing(CQMode_World* world);
    void DeactivateRing();
    void ResetStageRing(int stage);
    void ResetStage(int stage);
    void QueueDelete();
    void ReleaseNow();
    void ReleaseRing();
    void ReplaceEntityInstance(CQEntityClass* instance);
    // Takes the node out of its sibling ring (a ring of one afterwards); a parent's first
    // child or the sector's first top-level node moves on to the next sibling.
    void LeaveSiblingRing();
    // Enables and shows the node (and with recursive its subtree); with simulation, freezes its
    // simulation object while the node is off and thaws it when it is on.
    void SetActive(int enable, int show, int recursive, int simulation);

    // The node's transform; the base one when the transform moves and it is asked for or the
    // node is enabled. Inline: the frame's synchronisation asks it of every awake body.
    Transform* GetTransform(int asked) const
    {
        Transform* current = IsNone() ? nullptr : TransformField();
        if (!current)
            return nullptr;
        if ((current->flags & kTransformMoving) && (asked || (Flags() & kNodeEnabled)) && BaseTransform())
            return BaseTransform();
        return current;
    }
    // The render item, made with its defaults when the node has none; null when the pool is
    // out of room.
    NodeRenderItem* GetOrCreateRenderInfo();
    // 1 after applying the node's render-state override block when its render item has one;
    // without a block, whether the node keeps the states it set (flag 0x4000000). The caller
    // sets render states of its own only on 0.
    int ApplyRenderStateOverride();
    // Reads the node record of the world file from the world's reader; for a renderable
    // node, the answer of ReadRenderInfo, else 0.
    int ReadFromDesignerData(CQMode_World* world);
    int ReadRenderInfo(CQMode_World* world);
    // Applies a creation record (params null: the default allocation parameters).
    void InitFromRecord(const NodeCreationRecord& record, const AllocParams* params);
    // The record's layers, masks and squared distance into the render item (made if needed).
    void CopyRecordRenderInfo(const NodeCreationRecord& record);
    // Activation at stage 8, then the stage; the node is then past it.
    void RunLoadStage(CQMode_World* world, int stage, CQSector* sector);

    // The hierarchy. Reparent moves the node (and its subtree) under a new parent, after a
    // sibling or to a sector's top level, across sectors and worlds; the node must be in a
    // sector. Unlink takes it out of its sibling ring and its sector (its parent link stays).
    void Reparent(CQWorldNode* newParent, CQWorldNode* sibling, int carry, CQSector* sector);
    void Unlink();
    void JoinSector(CQSector* sector);
    void LeaveSector();
    void SetRoom(CQBehaviour* room);
    // Into and out of the world's name tree, telling the behaviours; MoveToWorld does both for
    // the subtree (new world null: the sector's).
    void AddToWorld(CQMode_World* world);
    void RemoveFromWorld(CQMode_World* world);
    void MoveToWorld(CQMode_World* oldWorld, CQMode_World* newWorld, int flag);
    // True when `node` is an ancestor (the node itself is not).
    bool IsDescendantOf(const CQWorldNode* node) const;
    // True when the world's update skips the node: disabled, or waiting for its sector.
    bool IsUpdateSkipped() const;
    static CQWorldNode* ParentOrSelf(CQWorldNode* node, int useParent);
    // The nearest simulation (kind 42) on the node or above it; with useDefault, else the
    // first filed in the world's first sector. Null when none.
    CQBehaviour* FindSimulation(int useDefault) const;
    // Depth first, each ring from the first child's next sibling with the first child last:
    // the children carrying a behaviour of the kind (kAnyNodeKind: all) go to out[*count] (out
    // may be null) until *count reaches the limit (-1: none); 0 when the limit stopped it.
    int CollectChildrenOfKind(uint8_t kind, CQWorldNode** out, int32_t* count, int32_t limit) const;
    // The same into a new array (std::free it; null for none); the count.
    int32_t CollectChildren(uint8_t kind, CQWorldNode*** out, int32_t* outCount) const;
    // Calls visit on the node (with includeSelf) and every node below it, each ring from the
    // first child along the previous links; 0 as soon as visit answers 0.
    int VisitSubtree(int (*visit)(CQWorldNode* node, void* user), void* user, int includeSelf);

    // The name tree: inserted below this tree node (a hash already there keeps its node);
    // taken out of the tree of the world (null: the sector's world), its subtrees put back;
    // the size of the subtree below this node.
    void InsertIntoNameTree(CQWorldNode* node);
    void RemoveFromNameTree(CQMode_World* world);
    uint32_t CountNameTree() const;

    // True when the sector's passes skip the node this frame.
    bool IsUpdateCulled(const UpdateCullInputs& in) const;

    // Transforms and motion. The sector's refresh integrates a moving transform; its
    // transform pass copies the base transform into the drawn one and tells the behaviours.
    void SetTransform(Transform* transform, int toAttached);
    void SetExtraTransform(Transform* transform);
    void SectorRefresh();
    void UpdateTransform();
    void CopyBaseToCurrent();
    void NotifyPlacementChanged();
    // A move made by code reaches the node's behaviours and, with toChildren and a delta,
    // its children's base transforms; the next transform pass does not copy again.
    void PropagateTransform(int toChildren, const Matrix44* delta);
    // 1 when the node has a transform to update.
    int UpdateTransformTree(int toChildren);
    void TransformBy(const Vector3& offset, const Quaternion* rotation, int turnPosition, int toChildren);
    // 0 for a node without transforms. Placed at a node of another room or sector, the node
    // joins it there (under a room's node, else after it); placed into another sector alone,
    // it joins that sector's top level.
    int CopyTransformFrom(CQWorldNode* source, int orientationToo, int scaleToo, int toChildren);
    int PlaceAt(const Vector3* position, const Quaternion* rotation, CQWorldNode* at, CQSector* sector,
                int toChildren);
    // Moves towards the target, closing the share `rate` of the gap per 60th of a second at
    // most `maxSpeed` units a second (0: no limit). 1 for an enabled node.
    int MoveWithDamping(const Vector3& target, const Quaternion* rotation, float maxSpeed, float rate,
                        float turnLimit);

    // Bounds, visibility, show and enable.
    int UpdateBounds();
    void UpdateRenderRadius();
    void GetBoundsCentre(Vector3* out) const;
    float* GetWorldBounds(float* out) const;
    bool Overlaps(const CQWorldNode* other) const;
    void Show(uint32_t show, int recursive);
    void Enable(int enable, int recursive);
    static bool IsReady(const CQWorldNode* node);
    // Works out the pass's fade alpha; false when the node is not drawn at that distance.
    bool UpdateRenderDistance(const Vector3& eye);
    // 1 visible, 0 hidden; sets the render item's visibility result and viewport bit.
    int UpdateVisibility(const Frustum* view, const Vector3& eye, const void* viewRecord);
    // True when the node draws in the current render pass.
    bool IsInCurrentPass() const;
    // The render item's pass mask within the current pass, narrowed to the group mask of the
    // reference record the node is placed at (when its pool info has one): any bit left.
    bool MatchesPassMask() const;

    // Attachments: following another node (or a bone of its model) without being its child.
    // The record comes from the world's attachment pool; a node without transform cannot
    // attach. Past stage 0 the record is resolved at once, else at stage 0 by name.
    void AttachToNode(CQWorldNode* parent, uint32_t boneHash, uint32_t flags, Transform* offset, int recursive);
    void ResolveAttachment();
    void DetachFromNode();
    // Detaches every node attached to this one.
    void DetachAttached();
    void SetAttachTransform(Transform* offset);
    // Places the node from its parent, at most once per presented frame; parents first
    // updates the chain above it first.
    void UpdateAttachment(int parentsFirst);

    // Cloning. The copy is named from the pattern (see CloneNameHash), placed after `place`
    // (placeAfter) or as its last child (none: the sector's top level), with its children and
    // siblings when asked, and brought up to the world's load stage before it is returned.
    CQWorldNode* Clone(CQWorldNode* place, CQSector* sector, int placeAfter, const char* pattern, int withChildren,
                       int withSiblings, int unique, const AllocParams* params);
    // The node's own data onto a fresh target: flags, transforms, timer and counter, bounds,
    // entity instance and render item.
    void CopyNodeData(CQWorldNode* target, CQSector* sector, const AllocParams* params);

    // The node's action list (its action-list behaviour's); setting one makes the behaviour
    // when the node has none.
    CQActionListEntry* GetActionList() const;
    void SetActionList(CQActionListEntry* list);
    // The designer timer and counter; a value of 0 on a node without them makes nothing.
    float GetTimerValue() const;
    int32_t GetCounterValue() const;
    void SetTimer(float value);
    void AdvanceTimer(float amount);
    void SetCounter(int32_t value);
    void AddToCounter(int32_t amount);
    void SetTimerRunning(bool run);
    // The node this node keeps turned towards (its observe-node behaviour's), or null.
    CQWorldNode* GetObservedNode() const;
    void SetObservedNode(CQWorldNode* observed);
    void SetObservedNodeHash(uint32_t nameHash);
    // The node's pool info, made when it has none (null without memory).
    CQBehaviour* GetPoolInfo();
    // Gives the node a pool reference (to the pool, or to the source node of that name hash
    // when no pool is given) unless it has one.
    void SetPoolReference(NodePoolObject* pool, uint32_t sourceHash);

    // Pooled nodes. Without pool info a node hands out itself. Index 0 asks for a free pool
    // member only; the take operations say first whether the node itself is handed out.
    CQWorldNode* GetPooledNode(int32_t index);
    CQWorldNode* TakePooledNode();
    CQWorldNode* TakePooledNodeToSwitchOn();
    // Takes a node (or uses `node`), places it when any placement is given (sector and parent
    // default to the node's) and restarts its effects (switches them on); none when no node
    // could be taken, the pool then told that it ran empty.
    CQWorldNode* SpawnFromPool(int recursive, const Vector3* position, const Quaternion* rotation, CQWorldNode* at,
                               CQSector* sector, CQWorldNode* node);
    CQWorldNode* SpawnFromPoolOrFail(int recursive, const Vector3* position, const Quaternion* rotation,
                                     CQWorldNode* at, CQSector* sector, CQWorldNode* node);
    // RestartEffect (SwitchOnEffect) to the behaviours, the subtree with recursive, and the
    // node a node reference placed here.
    void NotifyBehaviours(int recursive);
    int NotifySwitchOn(int recursive);
    // For a node adopted by a referencing behaviour: tells its membership and locks it (or not).
    void ReleaseToPool(int lock);

    uint32_t NameHash() const { return IsNone() ? 0 : page->nameHash[slot]; }

    // The node's fields (the view must be bound).
    NodeBounds& Bounds() const { return page->bounds[slot]; }
    float& Radius() const { return page->radius[slot]; }
    uint32_t& StateFlags() const { return page->stateFlags[slot]; }
    uint32_t& Flags() const { return page->flags[slot]; }
    uint8_t& LifeFlags() const { return page->lifeFlags[slot]; }
    NodeBehaviourBlock& Behaviours() const { return page->behaviours[slot]; }
    NodeRenderItem*& RenderItem() const { return page->renderItem[slot]; }
    Transform*& TransformField() const { return page->transform[slot]; }
    Transform*& BaseTransform() const { return page->baseTransform[slot]; }
    CQBehaviour*& Room() const { return page->room[slot]; }
    CQSector*& Sector() const { return page->sector[slot]; }
    int8_t& LoadStage() const { return page->loadStage[slot]; }
    uint32_t& NameHashField() const { return page->nameHash[slot]; }
    CQBehaviour*& SimulationObject() const { return page->simulationObject[slot]; }
    CQEntityClass*& EntityInstance() const { return page->entityInstance[slot]; }
    void*& Attachments() const { return page->attachments[slot]; }
    void*& Attachment() const { return page->attachment[slot]; }
    CQNodeHandle& SectorNext() const { return page->sectorNext[slot]; }
    CQNodeHandle& SectorPrev() const { return page->sectorPrev[slot]; }
    CQNodeHandle& NameTreeLeft() const { return page->nameTreeLeft[slot]; }
    CQNodeHandle& NameTreeRight() const { return page->nameTreeRight[slot]; }
    CQNodeHandle& NameTreeParent() const { return page->nameTreeParent[slot]; }
    CQNodeHandle& FirstChild() const { return page->firstChild[slot]; }
    CQNodeHandle& NextSibling() const { return page->nextSibling[slot]; }
    CQNodeHandle& PrevSibling() const { return page->prevSibling[slot]; }
    CQNodeHandle& Parent() const { return page->parent[slot]; }
    CQNodeHandle& NextPendingDelete() const { return page->nextPendingDelete[slot]; }
    void*& Spare() const { return page->spare[slot]; }
    uint32_t*& ClearOnDestroy() const { return page->clearOnDestroy[slot]; }
    int16_t& RefCount() const { return page->refCount[slot]; }
    CQWorldNode*& OwnNode() const { return page->node[slot]; }
    uint16_t& SlotSerial() const { return page->serial[slot]; }

    uint8_t pageIndex = kSmallPoolNone;
    uint8_t slot = kSmallPoolNone;
    uint16_t serial = 0;
    WorldNodePage* page = nullptr;

private:
    int Attach(CQBehaviour* behaviour, bool first, bool replay);
    void PlaceSpawned(int recursive, const Vector3* position, const Quaternion* rotation, CQWorldNode* at,
                      CQSector* sector);
};

// Two index bytes and the serial, then the page pointer at pointer alignment.
static_assert(sizeof(CQWorldNode) == 2 * sizeof(void*));

// A node object from the "WorldNode" pool, allocated (flag 1: renderable); null when either
// pool is out of room.
CQWorldNode* AllocWorldNode(int flag);

// The checked handle of a node (none for null).
CQCheckedNodeHandle CheckedHandleOf(const CQWorldNode* node);

// Calls f on every behaviour of the node in chain order.
template <typename F>
void EachBehaviour(const CQWorldNode* node, F f)
{
    for (int position = 0;; ++position) {
        CQBehaviour* behaviour = node->GetBehaviourAt(position);
        if (behaviour == nullptr)
            return;
        f(behaviour);
    }
}

// The share of a gap closed in k 60ths of a second when `rate` of it closes per 60th:
// 1 - (1 - rate)^k, the same whatever the frame rate.
float FrameRateIndependentShare(float rate, float sixtieths);
