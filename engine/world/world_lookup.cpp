// Finding nodes by name: the world's name tree (a binary search tree over name hashes, built
// balanced once a world is loaded, with later nodes inserted as they come), the walk over
// every sector's lists when the tree is empty, and the scoped searches node references use.
// Making nodes and sectors at run time, and bringing a new node up to the world's stage.

#include "engine/world/world_mode.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/reference_store.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_creation_record.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/scalar.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/scratch_array.h"

#include <bit>
#include <cstring>
#include <new>

namespace {

constexpr int kScopeAnywhereLast = 5;
constexpr int kScopeSelf = 6;
constexpr int kScopeParent = 7;
constexpr int kScopeChild = 8;
constexpr int kScopePropAncestor = 9;
constexpr int kScopeTriggerAncestor = 10;
constexpr int kScopeReferencePointAncestor = 11;
constexpr int kScopeRandomChild = 12;
constexpr int kScopeResolver = 13;
constexpr uint32_t kRandomChildSpread = 50;
// Ancestors that may carry a prop have this node flag.
constexpr uint32_t kNodeMayCarryProp = 0x40000;
constexpr uint32_t kCreateFreshInstance = 0x1;
constexpr uint32_t kCreateNoEntityData = 0x2;

// Chooses which subtree of a removed name-tree node goes back in first; flipped by every
// removal.
bool g_nameTreeAlternator = false;
// Counts every change to any world's name tree: a world's block of names answers only while
// the count is the one it was made at. A node leaving a tree does not always know its world.
uint64_t g_nameTreeChanges = 0;

CQWorldNode* NodeOf(CQNodeHandle handle)
{
    return handle.IsNone() ? nullptr : handle.Resolve();
}

// The walk reads each node's hash and links straight from its page's field arrays and
// resolves only the node it finds: in a large tree every level misses the cache, and going
// through the node object would add a miss or two more at each.
CQWorldNode* FindInNameTree(CQNodeHandle at, uint32_t nameHash)
{
    const WorldNodeDataPool& data = GetNodeDataPools().nodeData;
    while (!at.IsNone()) {
        const auto* page = static_cast<const WorldNodePage*>(data.PageStorage(at.pageIndex));
        if (page == nullptr)
            return nullptr;
        const uint32_t hash = page->nameHash[at.slot];
        if (hash == nameHash)
            return page->node[at.slot];
        at = nameHash < hash ? page->nameTreeLeft[at.slot] : page->nameTreeRight[at.slot];
    }
    return nullptr;
}

// The block's lookup: a branch-free descent through the levels, fetching ahead the 16 names
// four levels down (one cache line), then the lowest name not below the one asked for. The
// block is as current as the tree, so its answer is the tree's.
CQWorldNode* FindInNameIndex(const CQMode_World::NameIndex& index, uint32_t nameHash)
{
    const uint32_t* hashes = index.hashes;
    const uint32_t count = index.count;
    uint32_t at = 1;
    while (at <= count) {
        if (16u * at <= count)
            __builtin_prefetch(hashes + 16u * at, 0, 0);
        at = 2u * at + uint32_t(hashes[at] < nameHash);
    }
    at >>= std::countr_one(at) + 1;
    if (at == 0 || hashes[at] != nameHash)
        return nullptr;
    const CQMode_World::NameIndex::Entry& entry = index.entries[at];
    // As the tree's walk does, a node whose page has gone is not answered.
    return GetNodeDataPools().nodeData.PageStorage(entry.handle.pageIndex) != nullptr ? entry.node : nullptr;
}

// Fills the block's positions under `at` from the ascending nodes, in order.
void FillNameIndex(CQMode_World::NameIndex& index, CQWorldNode* const* nodes, uint32_t at, uint32_t* next)
{
    if (at > index.count)
        return;
    FillNameIndex(index, nodes, 2u * at, next);
    CQWorldNode* node = nodes[(*next)++];
    index.hashes[at] = node->NameHash();
    index.entries[at] = {node, node->Handle()};
    FillNameIndex(index, nodes, 2u * at + 1u, next);
}

CQWorldNode* Leftmost(CQWorldNode* node)
{
    while (CQWorldNode* left = NodeOf(node->NameTreeLeft()))
        node = left;
    return node;
}

// The next node of the tree in ascending hash order, or null after the last.
CQWorldNode* Successor(CQWorldNode* node)
{
    if (CQWorldNode* right = NodeOf(node->NameTreeRight()))
        return Leftmost(right);
    for (;;) {
        CQWorldNode* parent = NodeOf(node->NameTreeParent());
        if (parent == nullptr)
            return nullptr;
        if (parent->NameTreeLeft() == node->Handle())
            return parent;
        node = parent;
    }
}

void ClearTreeLinks(CQWorldNode* node)
{
    node->NameTreeLeft() = kNoNode;
    node->NameTreeRight() = kNoNode;
    node->NameTreeParent() = kNoNode;
    node->LifeFlags() &= uint8_t(~kNodeInNameTree);
}

// Hangs nodes [low, high] of the ascending array under the parent as a balanced subtree.
void HangBalanced(CQWorldNode** nodes, int32_t low, int32_t high, CQWorldNode* parent, CQNodeHandle* root)
{
    if (low > high)
        return;
    const int32_t middle = low + (high - low) / 2;
    CQWorldNode* node = nodes[middle];
    node->LifeFlags() |= kNodeInNameTree;
    if (parent == nullptr) {
        *root = node->Handle();
    } else {
        node->NameTreeParent() = parent->Handle();
        if (node->NameHash() < parent->NameHash())
            parent->NameTreeLeft() = node->Handle();
        else
            parent->NameTreeRight() = node->Handle();
    }
    HangBalanced(nodes, low, middle - 1, node, root);
    HangBalanced(nodes, middle + 1, high, node, root);
}

// Whether a sector list of the world holds a node other than this one. Without a tree the
// lookups walk the lists; a tree started by one node would hide every node already there (and
// those that join a sector list later, as a world file's nodes do before the tree is built).
bool HoldsNodeBesides(const CQMode_World& world, const CQWorldNode* node)
{
    for (uint32_t s = 0; s < world.SectorCount(); ++s) {
        const CQSector* sector = world.SectorAt(s);
        for (int list = 0; list < kSectorListCount; ++list)
            for (CQWorldNode* at = sector->NextNodeInList(list, nullptr, 0); at != nullptr;
                 at = sector->NextNodeInList(list, at, 0))
                if (!(at->Handle() == node->Handle()))
                    return true;
    }
    return false;
}

// Into the tree at the root (the root itself when the tree is empty); a name already there keeps
// its node.
void FileInNameTree(CQNodeHandle* root, CQWorldNode* node)
{
    if (CQWorldNode* at = NodeOf(*root)) {
        if (!(at->Handle() == node->Handle()))
            at->InsertIntoNameTree(node);
    } else {
        ClearTreeLinks(node);
        *root = node->Handle();
        node->LifeFlags() |= kNodeInNameTree;
        ++g_nameTreeChanges;
    }
}

CQWorldNode* AncestorWithKind(CQWorldNode* start, uint8_t kind, uint32_t neededFlags)
{
    for (CQWorldNode* at = NodeOf(start->Parent()); at != nullptr; at = NodeOf(at->Parent())) {
        if ((at->Flags() & neededFlags) == neededFlags && at->GetBehaviour(kind) != nullptr)
            return at;
    }
    return nullptr;
}

} // namespace

void CQWorldNode::InsertIntoNameTree(CQWorldNode* node)
{
    const uint32_t hash = node->NameHash();
    CQWorldNode* at = Handle().Resolve();
    while (at != nullptr) {
        const uint32_t atHash = at->NameHash();
        if (atHash == hash)
            return;  // the node already there keeps the name
        CQNodeHandle& link = atHash < hash ? at->NameTreeRight() : at->NameTreeLeft();
        if (link.IsNone()) {
            link = node->Handle();
            node->NameTreeParent() = at->Handle();
            node->LifeFlags() |= kNodeInNameTree;
            ++g_nameTreeChanges;
            return;
        }
        at = link.Resolve();
    }
}

void CQWorldNode::RemoveFromNameTree(CQMode_World* world)
{
    // Only a node in a tree asks for its world: a node whose world has gone has left it.
    if ((LifeFlags() & kNodeInNameTree) == 0)
        return;
    ++g_nameTreeChanges;
    if (world == nullptr && Sector() != nullptr)
        world = Sector()->world;
    const CQNodeHandle self = Handle();
    CQWorldNode* left = NodeOf(NameTreeLeft());
    CQWorldNode* right = NodeOf(NameTreeRight());
    if (CQWorldNode* parent = NodeOf(NameTreeParent())) {
        if (parent->NameTreeLeft() == self)
            parent->NameTreeLeft() = kNoNode;
        else if (parent->NameTreeRight() == self)
            parent->NameTreeRight() = kNoNode;
        const bool leftFirst = g_nameTreeAlternator;
        g_nameTreeAlternator = !g_nameTreeAlternator;
        CQWorldNode* root = world != nullptr ? NodeOf(world->nameTreeRoot) : nullptr;
        auto hang = [root](CQWorldNode* subtree) {
            if (subtree == nullptr)
                return;
            subtree->NameTreeParent() = kNoNode;
            if (root != nullptr)
                root->InsertIntoNameTree(subtree);
        };
        hang(leftFirst ? left : right);
        hang(leftFirst ? right : left);
    } else if (world != nullptr && world->nameTreeRoot == self) {
        if (left != nullptr) {
            world->nameTreeRoot = left->Handle();
            left->NameTreeParent() = kNoNode;
            if (right != nullptr) {
                right->NameTreeParent() = kNoNode;
                left->InsertIntoNameTree(right);
            }
        } else if (right != nullptr) {
            world->nameTreeRoot = right->Handle();
            right->NameTreeParent() = kNoNode;
        } else {
            world->nameTreeRoot = kNoNode;
        }
    }
    ClearTreeLinks(this);
}

uint32_t CQWorldNode::CountNameTree() const
{
    CQWorldNode* start = Handle().Resolve();
    CQWorldNode* at = start;
    uint32_t count = 0;
    while (at != nullptr) {
        ++count;
        if (CQWorldNode* left = NodeOf(at->NameTreeLeft())) {
            at = left;
            continue;
        }
        if (CQWorldNode* right = NodeOf(at->NameTreeRight())) {
            at = right;
            continue;
        }
        // Climb until a right subtree not yet walked, or back at the start.
        for (;;) {
            if (at == start || at->Handle() == start->Handle())
                return count;
            CQWorldNode* parent = NodeOf(at->NameTreeParent());
            if (parent == nullptr)
                return count;
            if (parent->NameTreeLeft() == at->Handle() && !parent->NameTreeRight().IsNone()) {
                at = NodeOf(parent->NameTreeRight());
                break;
            }
            at = parent;
        }
    }
    return count;
}

void CQMode_World::AddToNameTree(CQWorldNode* node)
{
    if (NodeOf(nameTreeRoot) != nullptr || !HoldsNodeBesides(*this, node))
        FileInNameTree(&nameTreeRoot, node);
}

void CQMode_World::ReleaseNameIndex()
{
    delete[] nameIndex.hashes;
    delete[] nameIndex.entries;
    nameIndex = NameIndex{};
}

void CQMode_World::DetachNameTree()
{
    ReleaseNameIndex();
    ++g_nameTreeChanges;
    CQWorldNode* root = NodeOf(nameTreeRoot);
    nameTreeRoot = kNoNode;
    if (root == nullptr)
        return;
    // Post-order through the parent links, so each node is cleared after its subtrees.
    CQWorldNode* at = root;
    while (at != nullptr) {
        if (CQWorldNode* left = NodeOf(at->NameTreeLeft())) {
            at = left;
            continue;
        }
        if (CQWorldNode* right = NodeOf(at->NameTreeRight())) {
            at = right;
            continue;
        }
        CQWorldNode* parent = NodeOf(at->NameTreeParent());
        if (parent != nullptr) {
            if (parent->NameTreeLeft() == at->Handle())
                parent->NameTreeLeft() = kNoNode;
            else
                parent->NameTreeRight() = kNoNode;
        }
        ClearTreeLinks(at);
        at = parent;
    }
}

int CQMode_World::BuildNameTree()
{
    // Every node of every sector, in list order; the first of a name wins.
    ReleaseNameIndex();
    ++g_nameTreeChanges;
    nameTreeRoot = kNoNode;
    for (uint32_t s = 0; s < SectorCount(); ++s) {
        CQSector* sector = SectorAt(s);
        for (int list = 0; list < kSectorListCount; ++list)
            for (CQWorldNode* node = sector->NextNodeInList(list, nullptr, 0); node != nullptr;
                 node = sector->NextNodeInList(list, node, 0))
                ClearTreeLinks(node);
    }
    for (uint32_t s = 0; s < SectorCount(); ++s) {
        CQSector* sector = SectorAt(s);
        for (int list = 0; list < kSectorListCount; ++list)
            for (CQWorldNode* node = sector->NextNodeInList(list, nullptr, 0); node != nullptr;
                 node = sector->NextNodeInList(list, node, 0))
                FileInNameTree(&nameTreeRoot, node);
    }
    CQWorldNode* root = NodeOf(nameTreeRoot);
    if (root == nullptr)
        return 0;
    const uint32_t count = root->CountNameTree();
    // Below the scratch array's size the rebuild needs no memory of its own.
    const bool shared = count < kScratchArrayEntries;
    CQWorldNode** nodes = shared ? reinterpret_cast<CQWorldNode**>(bkGetScratchArray())
                                 : new (std::nothrow) CQWorldNode*[count];
    if (nodes == nullptr)
        return 0;  // the unbalanced tree still answers every lookup
    uint32_t filled = 0;
    for (CQWorldNode* node = Leftmost(root); node != nullptr && filled < count; node = Successor(node))
        nodes[filled++] = node;
    for (uint32_t i = 0; i < filled; ++i)
        ClearTreeLinks(nodes[i]);
    nameTreeRoot = kNoNode;
    HangBalanced(nodes, 0, int32_t(filled) - 1, nullptr, &nameTreeRoot);
    // Without memory for the block the tree answers alone.
    nameIndex.hashes = new (std::nothrow) uint32_t[filled + 1];
    nameIndex.entries = new (std::nothrow) NameIndex::Entry[filled + 1];
    if (nameIndex.hashes != nullptr && nameIndex.entries != nullptr) {
        nameIndex.count = filled;
        uint32_t next = 0;
        FillNameIndex(nameIndex, nodes, 1, &next);
        nameIndex.changes = g_nameTreeChanges;
    } else {
        ReleaseNameIndex();
    }
    if (!shared)
        delete[] nodes;
    return shared ? 1 : 2;
}

CQWorldNode* CQMode_World::FindNodeByHash(uint32_t nameHash)
{
    return FindNodeByHash(nameHash, nullptr, nullptr, 0);
}

CQWorldNode* CQMode_World::FindNodeByHash(uint32_t nameHash, CQSector** outSector, CQWorldNode* start, int scope)
{
    if (nameHash == 0)
        return nullptr;
    CQWorldNode* found = nullptr;
    if (NodeOf(nameTreeRoot) != nullptr) {
        if (scope > kScopeAnywhereLast)
            found = FindNodeInScope(scope, nameHash, start);
        else if (nameIndex.count != 0 && nameIndex.changes == g_nameTreeChanges)
            found = FindInNameIndex(nameIndex, nameHash);
        else
            found = FindInNameTree(nameTreeRoot, nameHash);
    } else {
        for (uint32_t s = 0; s < SectorCount() && found == nullptr; ++s) {
            CQSector* sector = SectorAt(s);
            for (int list = 0; list < kSectorListCount && found == nullptr; ++list)
                for (CQWorldNode* node = sector->NextNodeInList(list, nullptr, 0); node != nullptr;
                     node = sector->NextNodeInList(list, node, 0))
                    if (node->NameHash() == nameHash) {
                        found = node;
                        break;
                    }
        }
    }
    if (found != nullptr && outSector != nullptr)
        *outSector = found->Sector();
    return found;
}

CQWorldNode* CQMode_World::FindNodeInScope(int scope, uint32_t nameHash, CQWorldNode* start)
{
    if (scope == kScopeResolver)
        return nodeResolver != nullptr ? nodeResolver(nameHash, start, nodeResolverUser) : nullptr;
    if (scope <= kScopeAnywhereLast)
        return FindNodeByHash(nameHash, nullptr, nullptr, scope);
    if (start == nullptr)
        return nullptr;
    switch (scope) {
    case kScopeSelf:
        return start;
    case kScopeParent:
        return NodeOf(start->Parent());
    case kScopeChild: {
        CQWorldNode* first = NodeOf(start->FirstChild());
        return first != nullptr ? NodeOf(first->NextSibling()) : nullptr;
    }
    case kScopePropAncestor:
        return AncestorWithKind(start, kBehaviourKindProp, kNodeMayCarryProp);
    case kScopeTriggerAncestor:
        return AncestorWithKind(start, kBehaviourKindTrigger, 0);
    case kScopeReferencePointAncestor:
        return AncestorWithKind(start, kBehaviourKindRefPoint, 0);
    case kScopeRandomChild: {
        CQWorldNode* at = NodeOf(start->FirstChild());
        for (uint32_t k = 0; at != nullptr && k < bkRandomStep() % kRandomChildSpread; ++k)
            at = NodeOf(at->NextSibling());
        return at;
    }
    default:
        return nullptr;
    }
}

CQWorldNode* CQMode_World::FindNodeByName(const char* name, CQSector** outSector)
{
    return name != nullptr ? FindNodeByHash(HashName(name), outSector, nullptr, 0) : nullptr;
}

CQSector* CQMode_World::FindSectorByHash(uint32_t nameHash) const
{
    for (uint32_t s = 0; s < SectorCount(); ++s)
        if (SectorAt(s)->sectorNameHash == nameHash)
            return SectorAt(s);
    return nullptr;
}

CQSector* CQMode_World::FindSectorByName(const char* name) const
{
    return name != nullptr ? FindSectorByHash(HashName(name)) : nullptr;
}

CQWorldNode* CQMode_World::FindNodeOfClass(uint32_t classHash, int exact, CQWorldNode* after)
{
    uint32_t index = 0;
    if (after != nullptr) {
        const CQSector* holder = after->Sector();
        while (index < sectors.Count() && sectors[index] != holder)
            ++index;
    }
    for (; index < sectors.Count(); ++index) {
        if (CQWorldNode* found = sectors[index]->FindNodeOfClass(classHash, exact, after))
            return found;
        // Only the first sector searched continues after the node; the others from their start.
        after = nullptr;
    }
    return nullptr;
}

void CQMode_World::SetWorldFolder(const char* text)
{
    size_t length = 0;
    if (text != nullptr) {
        while (length < size_t(kWorldFolderLength - 1) && text[length] != 0)
            ++length;
        std::memcpy(folder, text, length);
    }
    folder[length] = 0;
    if (length > 0 && folder[length - 1] != '\\' && length + 1 < size_t(kWorldFolderLength)) {
        folder[length] = '\\';
        folder[length + 1] = 0;
    }
    for (uint32_t i = 0; i < sectors.Count(); ++i)
        sectors[i]->BuildPackageName();
}

CQBehaviour* CQMode_World::FindBehaviourOnNode(uint32_t nameHash, uint8_t kind, CQWorldNode** outNode)
{
    CQWorldNode* node = FindNodeByHash(nameHash, nullptr, nullptr, 0);
    if (outNode != nullptr)
        *outNode = node;
    return node != nullptr ? node->GetBehaviour(kind) : nullptr;
}

CQBehaviour* CQMode_World::FindBehaviourOnNamedNode(const char* name, uint8_t kind, CQWorldNode** outNode)
{
    return FindBehaviourOnNode(name != nullptr ? HashName(name) : 0, kind, outNode);
}

void CQWorldNode::RunLoadStage(CQMode_World* world, int stage, CQSector* sector)
{
    if (stage == kNodeActivationStage)
        Activate(world, FirstSectorPackageId(world), sector != nullptr ? sector->GetPackageId() : -1);
    RunStage(world, stage);
    LoadStage() = int8_t(stage + 1);
}

CQWorldNode* CQMode_World::CreateNode(CQSector* sector, CQWorldNode* parent, const char* name, uint32_t classHash,
                                      uint32_t behaviourClass, const NodeCreationRecord* record, uint32_t flags,
                                      CQEntityClass* instance)
{
    if (record == nullptr)
        return nullptr;
    if (sector == nullptr)
        sector = firstSector;
    if (sector == nullptr)
        return nullptr;  // a world without sectors has nowhere to put the node
    PushCurrentWorld(this);
    CQEntityClass* own = nullptr;
    if (instance != nullptr) {
        own = CloneEntityClassInstance(instance, sector, nullptr, nullptr);
    } else if (classHash != 0) {
        WorldReferenceStore* store = referenceData != nullptr ? referenceData : GetGlobalReferenceStore();
        if (store != nullptr) {
            own = (flags & kCreateFreshInstance) != 0 ? store->CreateInstance(classHash, this)
                                                       : store->GetInstance(classHash);
        } else if (const TypeDescriptor* descriptor = FindTypeDescriptor(classHash, nullptr)) {
            // Without reference data the class's defaults are all there is; every node gets its own.
            own = CreateEntityClassInstance(descriptor, nullptr, 1, nullptr);
        }
    }
    if (behaviourClass == 0 && own != nullptr)
        behaviourClass = own->companionClassHash;
    CQWorldNode* node = behaviourClass != 0 ? CQBehaviour::CreateWithNode(behaviourClass, false, nullptr)
                                            : AllocWorldNode(1);
    if (node == nullptr) {
        if (own != nullptr)
            own->Release();
        PopCurrentWorld();
        return nullptr;
    }
    node->EntityInstance() = own;
    node->NameHashField() = name != nullptr ? HashName(name) : 0;
    if (parent != nullptr)
        sector->AddNodeUnder(node, parent);
    else
        sector->AddNode(node, nullptr);
    if (CQMode_World* home = sector->world)
        home->AddToNameTree(node);
    node->InitFromRecord(*record, nullptr);
    if ((flags & kCreateNoEntityData) == 0)
        for (int position = 0; CQBehaviour* behaviour = node->GetBehaviourAt(position); ++position)
            behaviour->ReadEntityData(record, 0);
    for (int stage = node->LoadStage(); stage < loadStage; ++stage)
        node->RunLoadStage(this, stage, sector);
    sector->Refile(node, 0);
    PopCurrentWorld();
    return node;
}
