#pragma once
// The node-referencing behaviour: a table of placements read from the world file, each a
// position, orientation and scale in a room or sector (or on an anchor node), a group mask and
// an entity instance. Placed nodes are the behaviour's own node or nodes lent by its pool.

#include "engine/behaviours/behaviour.h"

#include <cstdint>

class CQSector;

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
};

class CQNodeReferencing;

// The placement in hand; the passes that use it reset the working flags from the defaults.
struct PlacementContext {
    CQNodeReferencing* owner = nullptr;
    ReferenceRecord* record = nullptr;
    CQWorldNode* node = nullptr;
    uint32_t flags = 0;
    void* passValue = nullptr;
    ReferenceRecord* currentRecord = nullptr;
    CQWorldNode* currentNode = nullptr;
    uint32_t workingFlags = 0;
    uint32_t defaultFlags = 0;
    int32_t placesLeft = 0;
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

class CQNodeReferencing : public CQBehaviour {
public:
    static constexpr char kClassName[] = "CQNodeReferencing";
    explicit CQNodeReferencing(CQWorldNode* node);
    CQNodeReferencing(CQWorldNode* node, uint32_t recordCount);
    ~CQNodeReferencing() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnAddToWorld(CQMode_World* world) override;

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
