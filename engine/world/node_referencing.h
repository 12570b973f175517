#pragma once
// The node-referencing behaviour: a table of placements read from the world file, each a
// position, orientation and scale in a room or sector (or on an anchor node), a group mask and
// an entity instance. Placed nodes are the behaviour's own node or nodes lent by its pool.

#include "engine/world/behaviour.h"
#include "engine/world/node_link_behaviours.h"
#include "maths/maths_types.h"

#include <cstdint>

class CQBehaviourRoom;
class CQSector;
struct Frustum;
struct ViewRecord;

constexpr uint8_t kBehaviourKindNodeReferencing = 21;

// Record flags: bits 0 to 11 are the group mask.
constexpr uint32_t kReferenceGroupMask = 0xfff;
// Placement, room and sector come from the anchor node.
constexpr uint32_t kReferenceAnchored = 0x1000;
// "Given" bits.
constexpr uint32_t kReferenceScaleGiven = 0x1;
constexpr uint32_t kReferenceOrientationGiven = 0x2;

// One placement. The room and the target are read as name hashes and bound later; each keeps
// its hash and its pointer in separate fields.
struct ReferenceRecord {
    float position[3] = {};
    uint32_t anchorHash = 0;
    float orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    // Owned, until an anchored record is bound: then the anchor node's, borrowed.
    CQEntityClass* instance = nullptr;
    bool instanceBorrowed = false;
    uint32_t roomHash = 0;
    CQBehaviour* room = nullptr;
    // The record's sector, or for an anchored record the node reference on the anchor node.
    CQSector* sector = nullptr;
    CQBehaviour* anchor = nullptr;
    uint32_t targetHash = 0;
    CQWorldNode* target = nullptr;
    uint32_t flags = 0;
    uint32_t given = 0;
    // The node placed here now.
    CQWorldNode* user = nullptr;

    // Unbinds the record: room, sector or anchor, low flag bits, given bits and user.
    void Reset();
    // The record's sector and room, or for an anchored record the anchor node's (none while
    // the anchor is unbound).
    CQSector* GetSector() const;
    CQBehaviour* GetRoom() const;
    // The record's own position, orientation and scale with its given bits, or the anchor
    // node's transform (everything given). False for an anchored record without an anchor.
    bool GetPlacement(Vector3* position, Quaternion* orientation, Vector3* scale, uint32_t* givenOut) const;
    // The node the anchor stands on, or none.
    CQWorldNode* AnchorNode() const;
};

// The group mask every record is tested against; all bits by default, so a record with any
// group bit is placed until someone narrows the mask. Answers the previous mask.
uint32_t SetReferenceGroupMask(uint32_t mask);
uint32_t GetReferenceGroupMask();

// The room's view record while the room was reached this frame (room flag 0x8), else none;
// the index goes to indexOut (-1 for none).
const ViewRecord* RoomPlaneSet(const CQBehaviour* room, int32_t* indexOut);

// True when the record's sector (or its room's sector and the room) was reached this frame and
// the record lies within the range: range 0 is any distance, otherwise the squared distance
// from the camera to the placement may not exceed rangeSquared.
bool IsReferenceInRange(CQSector* sector, CQBehaviour* room, const ReferenceRecord& record, float rangeSquared,
                        float* distanceSquared);

class CQNodeReferencing;

// The placement in hand; the passes that use it reset the working flags from the defaults.
struct PlacementContext {
    CQNodeReferencing* owner = nullptr;
    ReferenceRecord* record = nullptr;
    CQWorldNode* node = nullptr;
    uint32_t flags = 0;
    // The view volume handed by the gather.
    const void* passValue = nullptr;
    ReferenceRecord* currentRecord = nullptr;
    CQWorldNode* currentNode = nullptr;
    // `flags` are the defaults; each pass works on a copy of them.
    uint32_t workingFlags = 0;
    int32_t placesLeft = 0;
    // The placed node's transform before its first placement (working flag 0x8), given back to
    // it after the pose went to its moving transform.
    uint16_t savedFlags = 0;
    Vector3 savedPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    Quaternion savedRotation = {0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 savedScale = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t options = 0;
    // Positive accepts; set by the placement passes.
    float (*accept)(PlacementContext* context) = nullptr;
};

// Context flags.
constexpr uint32_t kPlacementRegister = 0x1;
constexpr uint32_t kPlacementApply = 0x2;
constexpr uint32_t kPlacementCopyToMoving = 0x4;
constexpr uint32_t kPlacementSaved = 0x8;
constexpr uint32_t kPlacementWalkSubtree = 0x10;
// Options.
constexpr uint32_t kPlacementOptionPass = 0x1;
constexpr uint32_t kPlacementOptionAttach = 0x2;
constexpr uint32_t kPlacementOptionTestFirst = 0x4;

class CQNodeReferencing : public CQBehaviour, public NodeReferenceOwner {
public:
    static constexpr char kClassName[] = "CQNodeReferencing";
    explicit CQNodeReferencing(CQWorldNode* node);
    CQNodeReferencing(CQWorldNode* node, uint32_t recordCount);
    ~CQNodeReferencing() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnAddToWorld(CQMode_World* world) override;
    // At the last load stage the nodes to place are adopted first; then the instances of the
    // records that are not anchored resolve their references for the stage. Anchored records
    // borrow the anchor's instance, whose own node tells it.
    int Notify(CQMode_World* world, int stage) override;
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void Deactivate() override;

    // Takes a node out of sight, disabled, its renderable subtree given entity records owned
    // by this behaviour; its own entity record takes its instance.
    virtual void AdoptNode(CQWorldNode* adopted);                        // 54
    // Keeps the context's node at its record when the acceptance test still passes (registering
    // its subtree for drawing), else detaches it. 1 kept, 0 dropped.
    virtual int KeepOrDrop(PlacementContext* ctx);                       // 55
    virtual void PlaceNode(PlacementContext* ctx);                       // 56
    // Takes the node off the record it is placed at.
    int ReleaseNode(CQWorldNode* placed) override;                       // 57
    virtual void DetachNode(PlacementContext* ctx);                      // 58
    // The gather's pass: keeps or drops the placed nodes, then places free nodes at the free
    // records the camera sees, last record first.
    virtual void UpdatePlacements(const Frustum* view);                  // 59
    virtual int RecheckPooledNodes();                                    // 60
    // Hides every placed node and frees every record.
    virtual void ReleaseAllNodes();                                      // 62
    // The own node when it has no pool and no membership, else each pool node not adopted yet.
    virtual void AdoptPoolNodes();                                       // 63

    // The default acceptance test: 1.0 accepted, 0.0 rejected.
    static float AcceptReference(PlacementContext* ctx);
    // Called for every node of a placed subtree; always 1 (the walk goes on).
    static int RegisterVisibleNode(CQWorldNode* visited, void* ctx);
    static void ApplyPlacement(PlacementContext* ctx);
    // Links the node's entity record and the record (none unlinks it).
    static void SetNodeRecord(CQWorldNode* placed, ReferenceRecord* record);

    // Frees the table and makes one of n reset records; no table (count 0) without memory.
    void SetRecordCount(uint32_t n);
    // Binds every record, last first, in the world of the node's sector: an anchored record to
    // the node reference on its anchor node (taking the anchor's instance), any other to the
    // sector its name names, else to the room and sector of the node of that name. A record
    // whose name matches nothing stays unbound.
    void PrepareReferences();

    uint32_t RecordCount() const { return recordCount; }
    ReferenceRecord* Record(uint32_t i) { return i < recordCount ? &records[i] : nullptr; }

    PlacementContext context;
    // The owner node's name hash when the world file named a node that did not exist.
    uint32_t ownerHash = 0;

private:
    void FreeRecords();
    void BindAnchored(CQMode_World* world, ReferenceRecord& record);
    static void BindNamed(CQMode_World* world, ReferenceRecord& record);

    ReferenceRecord* records = nullptr;
    uint32_t recordCount = 0;
};

// Every referencing behaviour of every sector prepares its records (worlds that have some).
void PrepareWorldReferences(CQMode_World* world);
// The gather's placement pass: every referencing behaviour of every drawable sector that asks
// for it (option 0x1) keeps, drops and places its nodes for the view.
void UpdateWorldPlacements(CQMode_World* world, const Frustum* view);
