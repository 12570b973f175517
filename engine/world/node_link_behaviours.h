#pragma once
// Three small behaviours that link a world node to other nodes: the node reference (on a
// placeholder node, naming the node a referencing behaviour put in its place), the observe
// node (turns its node every sector update to face another node) and the pool info (marks a
// node as the source or a member of a pool of nodes and holds the pool objects).

#include "engine/world/behaviour.h"
#include "engine/world/node_creation_record.h"

#include <cstdint>

constexpr uint8_t kBehaviourKindNodeRef = 20;
constexpr uint8_t kBehaviourKindObserveNode = 22;

struct ReferenceRecord;

// What a node reference asks of the behaviour that owns its record.
class NodeReferenceOwner {
public:
    virtual ~NodeReferenceOwner() = default;
    // Gives the node back (the placeholder left the world).
    virtual int ReleaseNode(CQWorldNode* node) = 0;
};

class CQBehaviourNodeRef : public CQBehaviour {
public:
    static constexpr char kClassName[] = "CQBehaviourNodeRef";
    explicit CQBehaviourNodeRef(CQWorldNode* node);
    // The record it stands for forgets it.
    ~CQBehaviourNodeRef() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void ReadData(CQMode_World* world) override;
    void OnRemoveFromWorld(CQMode_World* world) override;

    // The designated node: the node placed at the record now, or null without a record.
    CQWorldNode* GetTarget() const;

    // The referencing behaviour's record this placeholder stands for.
    ReferenceRecord* record = nullptr;
    NodeReferenceOwner* referencing = nullptr;
};

// The creation record of a node made at run time that observes another.
struct ObserveNodeCreationRecord : NodeCreationRecord {
    uint32_t observedHash = 0;
    CQWorldNode* observed = nullptr;
};

namespace korvex::engine {

class BehaviourObserveNode : public CQBehaviour {
public:
    static constexpr char kClassName[] = "korvex::engine::BehaviourObserveNode";
    explicit BehaviourObserveNode(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindObserveNode) {}

    static uint32_t GetTypeId();
    bool AllowsKindBehaviour() override { return true; }
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    void OnSectorUpdate() override;

    uint32_t observedHash = 0;
    CQWorldNode* observed = nullptr;
};

} // namespace korvex::engine

class NodePoolObject;

// Told when a node of a pool leaves its world (installed on the pool by whoever watches it).
class NodePoolListener {
public:
    virtual ~NodePoolListener() = default;
    virtual void OnNodeLeavesWorld(NodePoolObject* pool, CQWorldNode* node) = 0;
};

// The pool objects a pool info holds. Their pooling rules are the node-pool operations'; the
// pool info only keeps them and destroys them once.
class NodePoolObject {
public:
    virtual ~NodePoolObject() = default;
    // Not owned.
    NodePoolListener* listener = nullptr;
    // At the pool-start stage.
    virtual void Start() {}
    // A node handed out for the index and the asking node, or null.
    virtual CQWorldNode* GetNode(int32_t /*index*/, CQWorldNode* /*asker*/) { return nullptr; }
    // No node could be taken for a switch-on.
    virtual void NotifyEmpty() {}
    // The member of that index is locked in (or let out of) the pool.
    virtual void LockMember(int32_t /*index*/, int /*lock*/) {}
};
// Pool-reference flags.
constexpr uint32_t kPoolReferenceOwnNode = 0x1;
constexpr uint32_t kPoolReferenceReleased = 0x10;
class NodePoolReferenceObject : public NodePoolObject {
public:
    uint32_t poolFlags = 0;
};
struct PoolMembershipRecord {
    CQWorldNode* node = nullptr;
    int32_t index = 0;
    NodePoolObject* pool = nullptr;
    uint32_t flags = 0;
    CQWorldNode* source = nullptr;
    uint32_t spare = 0;
};
// Told when a pooled node is placed at a reference record and when it leaves one.
using PlacementHook = void (*)(CQWorldNode* node, ReferenceRecord* record, void* data);
struct PoolEntityRecord {
    // The instance a placed node falls back to when its record has none; one reference held.
    CQEntityClass* instance = nullptr;
    // The referencing behaviour's record the node is placed at now, or null.
    ReferenceRecord* currentRecord = nullptr;
    CQBehaviour* referencing = nullptr;
    uint32_t spare = 0;
    PlacementHook placeHook = nullptr;
    PlacementHook leaveHook = nullptr;
    void* hookData = nullptr;
};

// The four objects with one owner count: the pool info and every copy made of it share one
// set, destroyed when the last of them goes.
struct PoolInfoObjects {
    NodePoolObject* nodePool = nullptr;
    NodePoolReferenceObject* poolReference = nullptr;
    PoolMembershipRecord* membership = nullptr;
    PoolEntityRecord* entity = nullptr;
    int32_t owners = 1;
};

// The creation record of a node made with pool objects: the pool info takes them over (the
// record's creator gives them up).
struct PoolInfoCreationRecord : NodeCreationRecord {
    NodePoolObject* nodePool = nullptr;
    NodePoolReferenceObject* poolReference = nullptr;
    PoolMembershipRecord* membership = nullptr;
    PoolEntityRecord* entity = nullptr;
};

namespace korvex::engine {

class BehaviourPoolInfo : public CQBehaviour {
public:
    static constexpr char kClassName[] = "korvex::engine::BehaviourPoolInfo";
    explicit BehaviourPoolInfo(CQWorldNode* node);
    ~BehaviourPoolInfo() override;

    static uint32_t GetTypeId();
    bool AllowsKindBehaviour() override { return true; }
    bool IsA(uint32_t typeId) const override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;

    NodePoolObject* NodePool() const { return objects != nullptr ? objects->nodePool : nullptr; }
    NodePoolReferenceObject* PoolReference() const { return objects != nullptr ? objects->poolReference : nullptr; }
    PoolMembershipRecord* Membership() const { return objects != nullptr ? objects->membership : nullptr; }
    PoolEntityRecord* Entity() const { return objects != nullptr ? objects->entity : nullptr; }

    // The objects record, made empty when the pool info has none (null without memory).
    PoolInfoObjects* EnsureObjects();

    // Null until the pool info is given objects.
    PoolInfoObjects* objects = nullptr;

private:
    void DropObjects();
};

} // namespace korvex::engine
