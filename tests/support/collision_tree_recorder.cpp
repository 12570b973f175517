#include "support/collision_tree_recorder.h"

#include "engine/physics/collision/collision_node_calls.h"

#include <cstdio>

namespace test_support {

namespace {

CollisionTreeRecorder* g_recorder = nullptr;
int g_live = 0;

uint16_t Slot(const collNodeRef& node)
{
    return collHandleSlot(node.handle);
}

bool Same(const collNodeRef& a, const collNodeRef& b)
{
    return a.handle == b.handle && a.block == b.block;
}

void Log(const std::string& line)
{
    if (g_recorder != nullptr)
        g_recorder->log.push_back(line);
}

void Unlink(const collNodeRef& node)
{
    const uint16_t s = Slot(node);
    const collNodeRef parent = node.block->parent[s];
    // The last child gone, the ring is its head alone; the head stays the parent's.
    if (collNodeExists(parent) && collNodeExists(node.block->nextSibling[s])) {
        const collNodeRef next = node.block->nextSibling[s];
        const collNodeRef prev = node.block->prevSibling[s];
        next.block->prevSibling[Slot(next)] = prev;
        prev.block->nextSibling[Slot(prev)] = next;
    }
    node.block->parent[s] = kCollNullNode;
    node.block->nextSibling[s] = kCollNullNode;
    node.block->prevSibling[s] = kCollNullNode;
}

// Appends the node at the end of the parent's ring, which a head node closes as in the tree.
void Link(const collNodeRef& node, const collNodeRef& parent)
{
    const uint16_t s = Slot(node);
    node.block->parent[s] = parent;
    if (!collNodeExists(parent))
        return;
    collNodeRef& head = parent.block->childHead[Slot(parent)];
    if (!collNodeExists(head)) {
        collNodeRef made = kCollNullNode;
        BareNodeCalls().init(&made, 0, nullptr, nullptr, 0, "head", 0);
        made.block->nextSibling[Slot(made)] = made;
        made.block->prevSibling[Slot(made)] = made;
        parent.block->childHead[Slot(parent)] = made;
    }
    const collNodeRef ring = parent.block->childHead[Slot(parent)];
    const collNodeRef last = ring.block->prevSibling[Slot(ring)];
    node.block->nextSibling[s] = ring;
    node.block->prevSibling[s] = last;
    last.block->nextSibling[Slot(last)] = node;
    ring.block->prevSibling[Slot(ring)] = node;
}

int Init(collNodeRef* handle, uint32_t kindFlags, void* owner, CollAABox* box, int ignored, const char* name, int flag)
{
    const bool fresh = !collNodeExists(*handle);
    const int made = BareNodeCalls().init(handle, kindFlags, owner, box, ignored, name, flag);
    if (made != 0 && fresh)
        ++g_live;
    char line[64];
    std::snprintf(line, sizeof(line), "init %x", kindFlags);
    Log(line);
    return made;
}

void Release(collNodeRef* handle, const char* name, int flag)
{
    if (collNodeExists(*handle)) {
        --g_live;
        Log("release " + NodeName(*handle));
    }
    BareNodeCalls().release(handle, name, flag);
}

void RemoveSubtree(const collNodeRef& node)
{
    for (const collNodeRef& child : CollisionTreeRecorder::Children(node))
        RemoveSubtree(child);
    node.block->tree[Slot(node)] = nullptr;
}

void TreeInsert(void* tree, const collNodeRef& node, const collNodeRef& parent, int)
{
    Unlink(node);
    Link(node, parent);
    node.block->tree[Slot(node)] = tree;
    Log("insert " + NodeName(node) + " " + NodeName(parent));
}

void TreeRemove(void*, const collNodeRef& node, int keepChildren)
{
    Unlink(node);
    if (keepChildren == 0)
        RemoveSubtree(node);
    else
        node.block->tree[Slot(node)] = nullptr;
    Log("remove " + NodeName(node) + " " + std::to_string(keepChildren));
}

void TreeRefit(void*, const collNodeRef& node, int mode)
{
    Log("refit " + NodeName(node) + " " + std::to_string(mode));
}

void TreeUpdate(const collNodeRef& node, const collNodeRef& parent, int)
{
    Unlink(node);
    Link(node, parent);
    Log("update " + NodeName(node) + " " + NodeName(parent));
}

CollNodeCalls MakeCalls()
{
    CollNodeCalls calls = BareNodeCalls();
    calls.init = Init;
    calls.release = Release;
    calls.treeInsert = TreeInsert;
    calls.treeRemove = TreeRemove;
    calls.treeRefit = TreeRefit;
    calls.treeUpdate = TreeUpdate;
    return calls;
}

const CollNodeCalls g_calls = MakeCalls();

} // namespace

std::string NodeName(const collNodeRef& node)
{
    if (!collNodeExists(node))
        return "none";
    char text[16];
    std::snprintf(text, sizeof(text), "%x", node.handle);
    return text;
}

CollisionTreeRecorder::CollisionTreeRecorder()
{
    collDestroyNodePools();
    collCreateNodePools(kCollNodeDefaultPages, kCollNodeDefaultEntries, 0, 1, nullptr);
    saved_ = collSetNodeCalls(&g_calls);
    g_recorder = this;
    g_live = 0;
}

CollisionTreeRecorder::~CollisionTreeRecorder()
{
    g_recorder = nullptr;
    for (AABox* box : boxes_)
        delete box;
    collSetNodeCalls(saved_);
    collDestroyNodePools();
}

collNodeRef CollisionTreeRecorder::MakeNode(const AABox& box, const collNodeRef& parent)
{
    // The box is the node's own, outside the pool's pages, as a body's is.
    auto* own = new AABox(box);
    boxes_.push_back(own);
    collNodeRef node = kCollNullNode;
    collGetNodeCalls().init(&node, kCollNodeKindInitialised, nullptr, own, 0, "test", 0);
    collGetNodeCalls().treeInsert(Tree(), node, parent, 0);
    return node;
}

std::vector<collNodeRef> CollisionTreeRecorder::Children(const collNodeRef& parent)
{
    std::vector<collNodeRef> children;
    if (!collNodeExists(parent))
        return children;
    const collNodeRef head = parent.block->childHead[Slot(parent)];
    if (!collNodeExists(head))
        return children;
    for (collNodeRef at = head.block->nextSibling[Slot(head)]; !Same(at, head) && children.size() < 100000;
         at = at.block->nextSibling[Slot(at)])
        children.push_back(at);
    return children;
}

collNodeRef CollisionTreeRecorder::ParentOf(const collNodeRef& node)
{
    return node.block->parent[Slot(node)];
}

void* CollisionTreeRecorder::TreeOf(const collNodeRef& node)
{
    return node.block->tree[Slot(node)];
}

int CollisionTreeRecorder::LiveNodes()
{
    return g_live;
}

} // namespace test_support
