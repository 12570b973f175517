// Subtree, sector and world searches, visitors and the gatherer.

#include "engine/world/node_queries.h"

#include "engine/world/behaviour.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"

namespace {

NodeOverlayFinder g_overlayFinder = nullptr;

// The ring a search walks: the start's children, else the sector's top level.
CQWorldNode* RingOf(CQSector* sector, CQWorldNode* start)
{
    if (start != nullptr) {
        if (CQWorldNode* child = start->FirstChild().Resolve())
            return child;
    }
    return sector != nullptr ? sector->firstTopLevel : nullptr;
}

// Depth first from `first` along nextSibling until the ring comes round; each node before
// its subtree. Answers the first node `match` accepts.
template <typename Match>
CQWorldNode* SearchRing(CQWorldNode* first, int recursive, Match match)
{
    if (first == nullptr)
        return nullptr;
    CQWorldNode* at = first;
    do {
        if (match(at))
            return at;
        if (recursive) {
            if (CQWorldNode* found = SearchRing(at->FirstChild().Resolve(), recursive, match))
                return found;
        }
        at = at->NextSibling().Resolve();
    } while (at != nullptr && at->Handle() != first->Handle());
    return nullptr;
}

// Visits the subtree below `node` (not the node), each child then its own subtree.
template <typename Match>
int VisitBelow(NodeVisitor visit, void* data, CQWorldNode* node, int32_t* count, Match match)
{
    CQWorldNode* first = node->FirstChild().Resolve();
    if (first == nullptr)
        return 1;
    CQWorldNode* at = first;
    do {
        CQWorldNode* next = at->NextSibling().Resolve();
        if (match(at)) {
            if (count != nullptr)
                ++*count;
            if (visit(nullptr, at, data) == 0)
                return 0;
        }
        if (VisitBelow(visit, data, at, count, match) == 0)
            return 0;
        at = next;
    } while (at != nullptr && at->Handle() != first->Handle());
    return 1;
}

template <typename Match>
int VisitLists(NodeVisitor visit, void* data, CQSector* sector, int32_t* count, Match match)
{
    for (int list = 0; list < kSectorListCount; ++list) {
        for (CQNodeHandle at = sector->FirstHandleInList(list, kNoNode, 0); !at.IsNone();) {
            CQWorldNode* node = at.Resolve();
            if (node == nullptr)
                break;
            at = sector->NextHandleInList(list, at);
            if (match(node)) {
                if (count != nullptr)
                    ++*count;
                if (visit(sector, node, data) == 0)
                    return 0;
            }
        }
    }
    return 1;
}

auto ClassMatch(uint32_t classHash, int exact)
{
    return [classHash, exact](CQWorldNode* n) { return n->IsOfClass(classHash, exact); };
}

auto KindMatch(int kind)
{
    return [kind](CQWorldNode* n) { return n->GetBehaviour(uint8_t(kind)) != nullptr; };
}

} // namespace

NodeOverlayFinder SetNodeOverlayFinder(NodeOverlayFinder finder)
{
    NodeOverlayFinder previous = g_overlayFinder;
    g_overlayFinder = finder;
    return previous;
}

CQBehaviour* FindNodeOverlay(CQWorldNode* node, int overlayKind)
{
    return g_overlayFinder != nullptr && node != nullptr ? g_overlayFinder(node, overlayKind) : nullptr;
}

CQWorldNode* FindNodeWithBehaviourInSubtree(CQSector* sector, CQWorldNode* start, int kind, int recursive,
                                            int includeStart)
{
    auto match = KindMatch(kind);
    if (includeStart && start != nullptr && match(start))
        return start;
    return SearchRing(RingOf(sector, start), recursive, match);
}

CQBehaviour* FindOverlayInSubtree(CQSector* sector, CQWorldNode* start, int overlayKind, int recursive,
                                  int includeStart)
{
    auto match = [overlayKind](CQWorldNode* n) { return FindNodeOverlay(n, overlayKind) != nullptr; };
    if (includeStart && start != nullptr && match(start))
        return FindNodeOverlay(start, overlayKind);
    CQWorldNode* found = SearchRing(RingOf(sector, start), recursive, match);
    return found != nullptr ? FindNodeOverlay(found, overlayKind) : nullptr;
}

CQWorldNode* FindNodeInSubtree(CQSector* sector, CQWorldNode* start, uint32_t classHash, int exact, int recursive)
{
    return SearchRing(RingOf(sector, start), recursive, ClassMatch(classHash, exact));
}

CQBehaviour* FindOverlayOfClassInSubtree(CQSector* sector, CQWorldNode* start, uint32_t classHash, int exact,
                                         int recursive)
{
    CQWorldNode* found = SearchRing(RingOf(sector, start), recursive, [classHash, exact](CQWorldNode* n) {
        return n->IsOfClass(classHash, exact) && n->GetBehaviour(kBehaviourKindOverlay) != nullptr;
    });
    return found != nullptr ? found->GetBehaviour(kBehaviourKindOverlay) : nullptr;
}

bool IsNodeDescendantOf(const CQWorldNode* node, const CQWorldNode* other)
{
    if (node == nullptr || other == nullptr || node->IsNone() || other->IsNone())
        return false;
    return node->IsDescendantOf(other);
}

CQWorldNode* FindAncestorNode(const CQWorldNode* node, uint32_t classHash, int exact)
{
    if (node == nullptr || node->IsNone())
        return nullptr;
    int guard = 0;
    for (CQWorldNode* at = node->Parent().Resolve(); at != nullptr && guard < 65536; at = at->Parent().Resolve(), ++guard)
        if (at->IsOfClass(classHash, exact))
            return at;
    return nullptr;
}

int VisitSubtreeNodesOfClass(NodeVisitor visit, void* data, CQWorldNode* node, uint32_t classHash, int exact,
                             int32_t* count)
{
    if (visit == nullptr || node == nullptr || node->IsNone())
        return 0;
    return VisitBelow(visit, data, node, count, ClassMatch(classHash, exact));
}

int VisitSectorNodesOfClass(NodeVisitor visit, void* data, CQSector* sector, uint32_t classHash, int exact,
                            int32_t* count)
{
    if (visit == nullptr || sector == nullptr || sector->firstTopLevel == nullptr)
        return 0;
    return VisitLists(visit, data, sector, count, ClassMatch(classHash, exact));
}

int VisitWorldNodesOfClass(NodeVisitor visit, void* data, CQMode_World* world, uint32_t classHash, int exact,
                           int32_t* count)
{
    if (visit == nullptr || world == nullptr || world->SectorCount() == 0)
        return 0;
    for (uint32_t i = 0; i < world->SectorCount(); ++i) {
        CQSector* sector = world->SectorAt(i);
        if (sector->IsOfClass(classHash, exact)) {
            if (count != nullptr)
                ++*count;
            if (visit(sector, nullptr, data) == 0)
                return 0;
        }
        if (VisitLists(visit, data, sector, count, ClassMatch(classHash, exact)) == 0)
            return 0;
    }
    return 1;
}

int VisitSubtreeNodesWithKind(NodeVisitor visit, void* data, CQWorldNode* node, int kind, int32_t* count)
{
    if (visit == nullptr || node == nullptr || node->IsNone())
        return 0;
    return VisitBelow(visit, data, node, count, KindMatch(kind));
}

int VisitSectorNodesWithKind(NodeVisitor visit, void* data, CQSector* sector, int kind, int32_t* count)
{
    if (visit == nullptr || sector == nullptr || sector->firstTopLevel == nullptr)
        return 0;
    return VisitLists(visit, data, sector, count, KindMatch(kind));
}

int VisitWorldNodesWithKind(NodeVisitor visit, void* data, CQMode_World* world, int kind, int32_t* count)
{
    if (visit == nullptr || world == nullptr || world->SectorCount() == 0)
        return 0;
    for (uint32_t i = 0; i < world->SectorCount(); ++i)
        if (VisitLists(visit, data, world->SectorAt(i), count, KindMatch(kind)) == 0)
            return 0;
    return 1;
}

int GatherNodeVisitor(CQSector* /*sector*/, CQWorldNode* node, void* data)
{
    if (node == nullptr)
        return 1;
    auto* gather = static_cast<GatherNodesData*>(data);
    if (gather->list->count >= kGatheredNodesMax)
        return 0;
    if (gather->classHash == 0 || node->IsOfClass(gather->classHash, 0))
        gather->list->nodes[gather->list->count++] = node;
    return 1;
}

int32_t GatherNodes(GatheredNodes* list, CQMode_World* world, CQSector* sector, CQWorldNode* node,
                    uint32_t classHash, int kind)
{
    if (list == nullptr)
        return 0;
    GatherNodesData data{list, classHash};
    if (classHash != 0) {
        if (world != nullptr)
            VisitWorldNodesOfClass(&GatherNodeVisitor, &data, world, classHash, 0, nullptr);
        else if (sector != nullptr)
            VisitSectorNodesOfClass(&GatherNodeVisitor, &data, sector, classHash, 0, nullptr);
        else if (node != nullptr)
            VisitSubtreeNodesOfClass(&GatherNodeVisitor, &data, node, classHash, 0, nullptr);
    } else if (kind != kNoBehaviourKind) {
        if (world != nullptr)
            VisitWorldNodesWithKind(&GatherNodeVisitor, &data, world, kind, nullptr);
        else if (sector != nullptr)
            VisitSectorNodesWithKind(&GatherNodeVisitor, &data, sector, kind, nullptr);
        else if (node != nullptr)
            VisitSubtreeNodesWithKind(&GatherNodeVisitor, &data, node, kind, nullptr);
    }
    return list->count;
}

const HashPair* BinarySearchPairs(uint32_t key, const HashPair* table, int32_t count)
{
    if (table == nullptr || count <= 0)
        return nullptr;
    int32_t low = 0;
    int32_t high = count - 1;
    while (low <= high) {
        const int32_t mid = low + (high - low) / 2;
        if (table[mid].key == key)
            return &table[mid];
        if (table[mid].key < key)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return nullptr;
}

EntityDataObject* WorldObjectReference::Resolve()
{
    if (object != nullptr)
        return object;
    const CQMode_World* world = GetCurrentWorld();
    const WorldObjectEntry* entry = world != nullptr ? world->FindNamedObject(nameHash) : nullptr;
    object = entry != nullptr ? entry->object : nullptr;
    return object;
}
