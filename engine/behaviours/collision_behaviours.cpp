#include "engine/behaviours/collision_behaviours.h"

#include "engine/designer/action_context.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/stock_events.h"
#include "engine/physics/collision/collision_node_calls.h"
#include "engine/registry/data_reader.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_behaviour_block.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/sort.h"
#include "platform/kernel/memory/memory.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr char kNodeName[] = "Unknown";
// The seven designer switches; the first six add these kind flags when non-zero.
constexpr uint32_t kSwitchFlags[6] = {0x1, 0x40, 0x4, 0x80, 0x100, 0x200};
constexpr int kSwitchCount = 6;
// The sector-bound callback (request bit 0x100).
constexpr uint32_t kSectorBoundRequest = 0x100;
constexpr int kInsertStage = 0;
constexpr int kParentStage = 1;
constexpr int kInsertAtTop = 0;
constexpr int kMoveFlag = 1;
constexpr int kRefitNode = 7;
constexpr int kRefitWithChildren = 15;
constexpr int kKeepChildren = 1;
constexpr uint32_t kShapeOrBox = kCollNodeKindShapeData | kCollNodeKindBox;
constexpr int kNoGrouping = 2;    // group sizes below this build nothing
constexpr int kFewestToGroup = 3;  // a node needs more children than this to be split
constexpr char kGeneratorClassName[] = "ec_stock_collision_event_generator";

const CollNodeCalls& Calls()
{
    return collGetNodeCalls();
}

uint16_t Slot(const collNodeRef& node)
{
    return collHandleSlot(node.handle);
}

bool InTree(const collNodeRef& node)
{
    return collNodeExists(node) && node.block->tree[Slot(node)] != nullptr;
}

void* TreeOf(const collNodeRef& node)
{
    return node.block->tree[Slot(node)];
}

void* SimulationTreeOf(const CQWorldNode* node)
{
    CQBehaviour* simulation = node != nullptr ? node->FindSimulation(1) : nullptr;
    return simulation != nullptr ? static_cast<BehaviourSimulationBase*>(simulation)->CollisionTree() : nullptr;
}

// The children of a node in its tree: the members of the ring that its head node closes.
std::vector<collNodeRef> ChildrenOf(const collNodeRef& node)
{
    std::vector<collNodeRef> children;
    const collNodeRef head = node.block->childHead[Slot(node)];
    if (!collNodeExists(head))
        return children;
    collNodeRef at = head.block->nextSibling[Slot(head)];
    // A ring that never comes back to its head is not followed for ever.
    while (collNodeExists(at) && at.handle != head.handle && children.size() < size_t(kCollNodeMaxEntries)) {
        children.push_back(at);
        at = at.block->nextSibling[Slot(at)];
    }
    return children;
}

struct Extent {
    float axis[3];
    float centre[3];
};

bool BoxExtent(const collNodeRef& node, Extent* out)
{
    const CollAABox* box = collNodeGetBox(node);
    if (box == nullptr)
        return false;
    out->axis[0] = box->max.x - box->min.x;
    out->axis[1] = box->max.y - box->min.y;
    out->axis[2] = box->max.z - box->min.z;
    out->centre[0] = (box->max.x + box->min.x) * 0.5f;
    out->centre[1] = (box->max.y + box->min.y) * 0.5f;
    out->centre[2] = (box->max.z + box->min.z) * 0.5f;
    return true;
}

struct Spares {
    collNodeRef* handles;
    int32_t count;
    int32_t used;
};

void Subdivide(const collNodeRef& node, int groupSize, Spares& spares, SortBuffer* buffer)
{
    Extent extent{};
    if (!BoxExtent(node, &extent))
        return;  // nothing to measure the children against
    int axis = extent.axis[0] >= extent.axis[1] ? 0 : 1;
    if (extent.axis[axis] <= extent.axis[2])
        axis = 2;
    const float half = extent.axis[axis] / 2.0f;

    buffer->count = 0;
    const std::vector<collNodeRef> children = ChildrenOf(node);
    auto* pairs = static_cast<SortPair*>(buffer->a);
    int32_t fitting = 0;
    for (size_t i = 0; i < children.size(); ++i) {
        Extent child{};
        if (!BoxExtent(children[i], &child))
            child = Extent{};
        if (child.axis[axis] > half)
            continue;
        ++fitting;
        if (buffer->count < buffer->capacity)
            pairs[buffer->count++] = bkMakePair(child.centre[axis], uint32_t(i));
    }

    if (fitting > groupSize && fitting > kFewestToGroup) {
        int k = groupSize;
        if (fitting < k * k) {
            while (k * k >= fitting)
                --k;
            ++k;
        }
        while (fitting < 2 * k)
            --k;
        bkMergeSortPairs(buffer);
        pairs = static_cast<SortPair*>(buffer->a);
        const int32_t count = int32_t(buffer->count);
        int g = 0;
        int32_t boundary = 0;
        collNodeRef group = kCollNullNode;
        for (int32_t i = 0; i < count; ++i) {
            if (i == boundary && g < k) {
                // More groups than spares cannot happen with count - 1 spares; stop rather
                // than write past them.
                if (spares.used >= spares.count)
                    break;
                ++g;
                boundary = int32_t(int64_t(count) * g / k);
                if (boundary > count - 1)
                    boundary = count - 1;
                group = spares.handles[spares.used++];
                Calls().init(&group, kCollisionGroupNodeFlags, nullptr, nullptr, 0, kNodeName, 0);
                spares.handles[spares.used - 1] = group;
                Calls().treeInsert(TreeOf(node), group, node, 0);
            }
            Calls().treeUpdate(children[pairs[i].value], group, kMoveFlag);
        }
    }

    for (const collNodeRef& child : ChildrenOf(node)) {
        if (collNodeExists(child) && (collNodeKind(child) & kCollisionNodeGroupedMark) == 0)
            Subdivide(child, groupSize, spares, buffer);
    }
}

} // namespace

CQBehaviourCollisionNode::CQBehaviourCollisionNode(CQWorldNode* owner) : CollisionNodeBase(owner) {}

CQBehaviourCollisionNode::~CQBehaviourCollisionNode()
{
    if (collNodeExists(collisionNode)) {
        if (InTree(collisionNode))
            Calls().treeRemove(TreeOf(collisionNode), collisionNode, 0);
        Calls().release(&collisionNode, kNodeName, 0);
    }
    FreeGroups();
}

uint32_t CQBehaviourCollisionNode::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourCollisionNode::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

int32_t CQBehaviourCollisionNode::ShapeHandle() const
{
    return collNodeExists(collisionNode) ? int32_t(collisionNode.handle) : -1;
}

void CQBehaviourCollisionNode::InitNode(uint32_t kindFlags)
{
    Calls().init(&collisionNode, kindFlags, this, nullptr, 0, kNodeName, 0);
    SetCallbackFlags(kSectorBoundRequest, kSectorBoundRequest, 1, 0, 1);
}

void CQBehaviourCollisionNode::ReadData(CQMode_World* world)
{
    CQDataReader& reader = world->reader;
    uint32_t kindFlags = kCollisionNodeBaseFlags;
    for (int i = 0; i < kSwitchCount; ++i)
        if (reader.ReadInt() != 0)
            kindFlags |= kSwitchFlags[i];
    // Every collision node of this kind takes part in the tests the second switch names.
    kindFlags |= kCollisionNodeAlwaysFlags;
    groupSize = int8_t(reader.ReadInt());
    InitNode(kindFlags);
}

void CQBehaviourCollisionNode::ReadEntityData(const NodeCreationRecord* record, int flag)
{
    CQBehaviour::ReadEntityData(record, flag);
    if (record == nullptr)
        return;
    const auto* own = static_cast<const CollisionNodeCreationRecord*>(record);
    groupSize = int8_t(own->groupSizeWord & 0xFF);
    InitNode(own->collisionFlags);
}

void CQBehaviourCollisionNode::InsertIntoSimulationTree()
{
    if (!collNodeExists(collisionNode))
        return;
    if (void* tree = SimulationTreeOf(node))
        Calls().treeInsert(tree, collisionNode, kCollNullNode, kInsertAtTop);
}

void CQBehaviourCollisionNode::MoveUnderAncestor()
{
    collNodeRef parent = kCollNullNode;
    bool found = false;
    for (CQWorldNode* at = node != nullptr ? node->Parent().Resolve() : nullptr; at != nullptr;
         at = at->Parent().Resolve()) {
        if (at->GetBehaviour(kBehaviourKindSimulation) != nullptr)
            return;  // a simulation of its own: the node stays at the top of that tree
        if (CQBehaviour* group = at->GetBehaviour(kBehaviourKindCollisionNode)) {
            parent = collNodeFromHandle(uint32_t(static_cast<CollisionNodeBase*>(group)->ShapeHandle()));
            found = true;
            break;
        }
        if (CQBehaviour* room = at->GetBehaviour(kBehaviourKindRoom)) {
            const collNodeRef volume = collNodeFromHandle(uint32_t(static_cast<CQBehaviourRoom*>(room)->roomVolume));
            if (InTree(volume)) {
                parent = volume;
                found = true;
                break;
            }
        }
    }
    if (!found) {
        CQSector* sector = node != nullptr ? node->Sector() : nullptr;
        parent = sector != nullptr ? collNodeFromHandle(uint32_t(sector->CollisionNode())) : kCollNullNode;
        if (!InTree(parent))
            return;
    }
    if (!collNodeExists(parent))
        return;
    Calls().treeUpdate(collisionNode, parent, kMoveFlag);
    if (collNodeKind(collisionNode) & kShapeOrBox)
        Calls().treeRefit(TreeOf(collisionNode), collisionNode, kRefitNode);
}

int CQBehaviourCollisionNode::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviour::Notify(world, stage);
    if (!collNodeExists(collisionNode))
        return result;
    if (stage == kInsertStage)
        InsertIntoSimulationTree();
    else if (stage == kParentStage && InTree(collisionNode))
        MoveUnderAncestor();
    return result;
}

void CQBehaviourCollisionNode::OnAddToWorld(CQMode_World*)
{
    InsertIntoSimulationTree();
}

void CQBehaviourCollisionNode::OnRemoveFromWorld(CQMode_World*)
{
    if (InTree(collisionNode))
        Calls().treeRemove(TreeOf(collisionNode), collisionNode, kKeepChildren);
}

void CQBehaviourCollisionNode::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                                      const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, targetNode, params);
    if (!target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<CQBehaviourCollisionNode*>(target);
    if (collNodeExists(copy->collisionNode))
        Calls().release(&copy->collisionNode, kNodeName, 0);
    copy->collisionNode = kCollNullNode;
    if (!collNodeExists(collisionNode))
        return;
    const CollAABox* box = collNodeGetBox(collisionNode);
    if (box != nullptr) {
        collNodeKind(collisionNode) |= kCollNodeKindPooledBox;
        Calls().init(&copy->collisionNode, collNodeKind(collisionNode), copy, nullptr, 0, kNodeName, 0);
        if (collNodeExists(copy->collisionNode)) {
            if (CollAABox* copied = collNodeGetBox(copy->collisionNode))
                *copied = *box;
        }
    } else {
        Calls().init(&copy->collisionNode, collNodeKind(collisionNode), copy, nullptr, 0, kNodeName, 0);
    }
}

void CQBehaviourCollisionNode::BuildGroups()
{
    // Built once per binding: the groups stay until the sector is unbound.
    if (!InTree(collisionNode) || groupSize < kNoGrouping || groupNodes != nullptr)
        return;
    std::vector<collNodeRef> children = ChildrenOf(collisionNode);
    for (const collNodeRef& child : children)
        collNodeKind(child) |= kCollisionNodeGroupedMark;
    const int32_t count = int32_t(children.size());
    if (count <= groupSize)
        return;

    Spares spares{};
    spares.count = count - 1;
    spares.handles = static_cast<collNodeRef*>(
        bkAlloc(sizeof(collNodeRef) * size_t(spares.count), nullptr, kAllocKindRaw, alignof(collNodeRef), __FILE__, __LINE__));
    if (spares.handles == nullptr)
        return;
    for (int32_t i = 0; i < spares.count; ++i) {
        spares.handles[i] = kCollNullNode;
        Calls().init(&spares.handles[i], kCollisionNodeBaseFlags, nullptr, nullptr, 0, kNodeName, 0);
    }
    SortBuffer* buffer = bkCreateSortBuffer(uint32_t(count), 0, nullptr);
    if (buffer != nullptr) {
        Subdivide(collisionNode, groupSize, spares, buffer);
        Calls().treeRefit(TreeOf(collisionNode), collisionNode, kRefitWithChildren);
        std::free(buffer);
    }
    for (int32_t i = spares.used; i < spares.count; ++i)
        if (collNodeExists(spares.handles[i]))
            Calls().release(&spares.handles[i], kNodeName, 0);
    if (spares.used == 0) {
        bkFree(spares.handles, 1);
        return;
    }
    groupNodes = spares.handles;
    groupCount = spares.used;
}

void CQBehaviourCollisionNode::FreeGroups()
{
    if (groupNodes == nullptr)
        return;
    for (int32_t i = 0; i < groupCount; ++i) {
        collNodeRef& group = groupNodes[i];
        if (!collNodeExists(group))
            continue;
        if (InTree(group))
            Calls().treeRemove(TreeOf(group), group, 0);
        Calls().release(&group, kNodeName, 0);
    }
    bkFree(groupNodes, 1);
    groupNodes = nullptr;
    groupCount = 0;
}

CQBehaviour* FindBehaviourByEntityClass(CQWorldNode* node, uint32_t classHash, int exact, CQBehaviour* after)
{
    if (node == nullptr || node->IsNone())
        return nullptr;
    const NodeBehaviourBlock& block = node->Behaviours();
    CQBehaviour* at = after != nullptr ? block.GetNextBehaviour(after) : block.GetAt(0);
    for (; at != nullptr; at = block.GetNextBehaviour(at)) {
        const CQEntityClass* instance = at->GetEntityInstance(true);
        if (instance == nullptr)
            continue;
        if (instance->typeHash == classHash || (exact == 0 && instance->IsKindOf(classHash)))
            return at;
    }
    return nullptr;
}

namespace korvex::engine {

uint32_t BehaviourCollisionEvent::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool BehaviourCollisionEvent::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

void BehaviourCollisionEvent::OnPhysicsCreated()
{
    if (node == nullptr || node->IsNone())
        return;
    if (SimulationObjectBase* object = AsSimulationObject(node->SimulationObject()))
        object->SetContactCallback(&BehaviourCollisionEvent::OnCollision, this);
}

int BehaviourCollisionEvent::OnCollision(void*, CQWorldNode* node, CQWorldNode* other)
{
    static const uint32_t generatorClass = HashName(kGeneratorClassName);
    // Without a generator on the node there is nothing to post.
    CQBehaviour* generator = FindBehaviourByEntityClass(node, generatorClass, 0, nullptr);
    if (generator == nullptr)
        return 1;
    CQEntityClass* settings = generator->GetEntityInstance(true);
    PropertyIterator walk{};
    walk.typeFilter = kTypeEntityClass;
    walk.current = PropertyRef::Init();
    if (settings->NextProperty(&walk) == 0 || walk.current.address == nullptr)
        return 1;
    CQEntityClass* event = static_cast<EntityClassValue*>(walk.current.address)->instance;
    if (event == nullptr || !event->IsKindOf(kStockEventCollision))
        return 1;
    PropertyIterator nodes{};
    nodes.typeFilter = kTypeNode;
    nodes.current = PropertyRef::Init();
    CQWorldNode* values[2] = {node, other};
    for (CQWorldNode* value : values) {
        if (event->NextProperty(&nodes) == 0 || nodes.current.address == nullptr)
            break;
        auto* reference = static_cast<NodeValue*>(nodes.current.address);
        reference->nameHash = value != nullptr ? value->NameHash() : 0;
        reference->scope = 0;
        reference->handle = value;
    }
    CQActionContext context(node, generator, nullptr);
    SendStockEvent(event, &context, node, other);
    return 1;
}

} // namespace korvex::engine

void RegisterCollisionBehaviours()
{
    RegisterBehaviourClass<CQBehaviourCollisionNode>(CQBehaviourCollisionNode::kClassName, 0);
    RegisterBehaviourClass<korvex::engine::BehaviourCollisionEvent>(korvex::engine::BehaviourCollisionEvent::kClassName,
                                                                    0);
}
