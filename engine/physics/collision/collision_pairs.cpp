#include "engine/physics/collision/collision_pairs.h"

#include "engine/collision/shape.h"
#include "engine/physics/collision/collision_tree_detail.h"
#include "maths/box.h"

using namespace coll_tree_detail;

namespace {

constexpr int kStop = -1;

inline bool Asleep(const collNodeRef& n)
{
    const uint32_t* w = Words(n);
    return (w[0] & w[1] & kCollWordAsleep) != 0;
}

inline bool AsleepInEither(const collNodeRef& n)
{
    const uint32_t* w = Words(n);
    return ((w[0] | w[1]) & kCollWordAsleep) != 0;
}

inline bool Compatible(const collNodeRef& a, const collNodeRef& b)
{
    const uint32_t* wa = Words(a);
    const uint32_t* wb = Words(b);
    return (wa[0] & wb[1]) == 0 && (wb[0] & wa[1]) == 0;
}

// A ring head is kept as a spare after its last child leaves: an empty ring is no children.
inline bool HasChildren(const collNodeRef& n)
{
    const collNodeRef& head = ChildRing(n);
    return !IsNull(head) && !Same(Next(head), head);
}

inline const CollPlane* PlaneOf(const collNodeRef& n)
{
    return (Kind(n) & kCollNodeHasPlane) ? static_cast<const CollPlane*>(collNodeGetShapeData(n)) : nullptr;
}

inline float DistanceSquared(const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

inline void MarkSwept(const collNodeRef& a, const collNodeRef& b, bool swept)
{
    if (swept) {
        Kind(a) |= kCollNodeSweptTest;
        Kind(b) |= kCollNodeSweptTest;
    } else {
        Kind(a) &= ~kCollNodeSweptTest;
        Kind(b) &= ~kCollNodeSweptTest;
    }
}

inline bool Moving(uint32_t kind)
{
    return (kind & (kCollNodeIsSwept | kCollNodeIsMoving)) == (kCollNodeIsSwept | kCollNodeIsMoving);
}

// Apart on some axis: one's maximum strictly below the other's minimum.
inline bool BoxesApart(const Vector3& minA, const Vector3& maxA, const Vector3& minB, const Vector3& maxB)
{
    return maxA.x < minB.x || maxB.x < minA.x || maxA.y < minB.y || maxB.y < minA.y || maxA.z < minB.z ||
           maxB.z < minA.z;
}

// A member of a list may be paired: it holds an object and, taken from a ring, is not barred.
inline bool ListMember(const collNodeRef& n, bool ring)
{
    const uint32_t kind = Kind(n);
    if (!(kind & kCollNodeHasObjects))
        return false;
    return !ring || !(kind & (kCollNodeNeverPaired | kCollNodeNoListPairs));
}

inline CollPairList RingOf(const collNodeRef& n)
{
    return {ChildRing(n), true};
}

} // namespace

bool collNodePlaneOverlap(CollTree*, uint32_t options, const collNodeRef& node, const collNodeRef& planeNode)
{
    const CollPlane* plane = PlaneOf(planeNode);
    const float r = Radius(node);
    const uint32_t kind = Kind(node);
    if (!(options & kCollTreeNoSweeps) && Moving(kind)) {
        MarkSwept(node, planeNode, true);
        const Vector3& c = Centre(node);
        const Vector3& m = Motion(node);
        const float start = plane->normal[0] * c.x + plane->normal[1] * c.y + plane->normal[2] * c.z - plane->d;
        const float along = plane->normal[0] * m.x + plane->normal[1] * m.y + plane->normal[2] * m.z;
        // The sphere reaches behind the plane at the start or at the end of its sweep.
        return r > start || r > start + along;
    }
    MarkSwept(node, planeNode, false);
    const Vector3& e = SweepEnd(node);
    const float m = plane->normal[0] * e.x + plane->normal[1] * e.y + plane->normal[2] * e.z - plane->d;
    if (r <= m)
        return false;
    const CollAABox* planeBox = collNodeGetBox(planeNode);
    if (!planeBox)
        return true;
    if (const CollAABox* box = collNodeGetBox(node))
        return !BoxesApart(box->min, box->max, planeBox->min, planeBox->max);
    const Vector3 low = {e.x - r, e.y - r, e.z - r, 1.0f};
    const Vector3 high = {e.x + r, e.y + r, e.z + r, 1.0f};
    return !BoxesApart(low, high, planeBox->min, planeBox->max);
}

bool collNodesOverlap(CollTree* tree, uint32_t options, const collNodeRef& a, const collNodeRef& b, uint32_t kindA,
                      uint32_t kindB)
{
    const bool planeA = (kindA & kCollNodeHasPlane) && PlaneOf(a);
    const bool planeB = (kindB & kCollNodeHasPlane) && PlaneOf(b);
    if (planeA)
        return collNodePlaneOverlap(tree, options, b, a);
    if (planeB)
        return collNodePlaneOverlap(tree, options, a, b);
    if (!(options & kCollTreeNoSweeps)) {
        const collNodeRef* mover = nullptr;
        const collNodeRef* other = nullptr;
        if (Moving(kindA))
            mover = &a, other = &b;
        else if (Moving(kindB))
            mover = &b, other = &a;
        if (mover) {
            const Vector3& c = Centre(*mover);
            const Vector3& m = Motion(*mover);
            const Vector3 middle = {c.x + m.x * 0.5f, c.y + m.y * 0.5f, c.z + m.z * 0.5f, 1.0f};
            const float reach = Radius(*other) + m.w * 0.5f + Radius(*mover);
            if (reach * reach < DistanceSquared(middle, SweepEnd(*other)))
                return false;
            MarkSwept(a, b, true);
            return true;
        }
    }
    MarkSwept(a, b, false);
    const float reach = Radius(a) + Radius(b);
    if (DistanceSquared(SweepEnd(a), SweepEnd(b)) > reach * reach)
        return false;
    const CollAABox* boxA = BoxOf(a);
    const CollAABox* boxB = BoxOf(b);
    // Every node of a plain test has a box; without one the spheres decide.
    if (!boxA || !boxB)
        return true;
    return bAABoxOverlap(*boxA, *boxB) != 0;
}

int collPairTest(CollTree* tree, const collNodeRef& a, const collNodeRef& b, uint32_t kindA, uint32_t kindB,
                 CollPairVisit visit, void* user)
{
    if (!((kindA | kindB) & kCollNodeSkipBounds) && !collNodesOverlap(tree, tree->options, a, b, kindA, kindB))
        return 0;
    // Pairs with a group are only descended into: the visit sees pairs of objects.
    if (!((kindA | kindB) & kCollNodeIsGroup)) {
        const int answer = visit(tree, a, b, user);
        if (answer == kStop)
            return kStop;
        if (answer == 0)
            return 0;
    }
    const bool childrenA = HasChildren(a);
    const bool childrenB = HasChildren(b);
    if (!childrenA && !childrenB)
        return 0;
    const CollPairList wholeA = {a, false};
    const CollPairList wholeB = {b, false};
    if (!childrenA)
        return collListPairs(tree, wholeA, RingOf(b), visit, user);
    if (!childrenB)
        return collListPairs(tree, RingOf(a), wholeB, visit, user);
    // Both are groups: a much smaller one is kept whole, so that its few objects are not
    // paired with every child of the larger one's children.
    if (Kind(a) & kCollNodeKeepWhole)
        return collListPairs(tree, wholeA, RingOf(b), visit, user);
    if (Kind(b) & kCollNodeKeepWhole)
        return collListPairs(tree, RingOf(a), wholeB, visit, user);
    if (Radius(a) < kCollKeepWholeRatio * Radius(b))
        return collListPairs(tree, wholeA, RingOf(b), visit, user);
    if (Radius(b) < kCollKeepWholeRatio * Radius(a))
        return collListPairs(tree, RingOf(a), wholeB, visit, user);
    return collListPairs(tree, RingOf(a), RingOf(b), visit, user);
}

int collListPairs(CollTree* tree, const CollPairList& list1, const CollPairList& list2, CollPairVisit visit,
                  void* user)
{
    const collNodeRef& head1 = list1.node;
    const collNodeRef& head2 = list2.node;
    collNodeRef x = list1.ring ? Next(head1) : head1;
    while (!list1.ring || !Same(x, head1)) {
        if (ListMember(x, list1.ring)) {
            const bool xSkipsSleepers = (Kind(x) & kCollNodeSkipSleepers) != 0;
            const bool xAsleepInEither = AsleepInEither(x);
            collNodeRef y = list2.ring ? Next(head2) : head2;
            while (!list2.ring || !Same(y, head2)) {
                const bool yAsleep = Asleep(y);
                // A sleeping x is compatible with no sleeping y, and sleepers stand last.
                if (xAsleepInEither && yAsleep)
                    break;
                if (ListMember(y, list2.ring) && Compatible(x, y) && (!xSkipsSleepers || !yAsleep)) {
                    if (collPairTest(tree, x, y, Kind(x), Kind(y), visit, user) == kStop)
                        return kStop;
                }
                if (!list2.ring)
                    break;
                y = Next(y);
            }
        }
        if (!list1.ring)
            break;
        x = Next(x);
    }
    return 0;
}

int collRingSelfPairs(CollTree* tree, const collNodeRef& first, const collNodeRef& head, CollPairVisit visit,
                      void* user)
{
    for (collNodeRef a = first; !Same(a, head); a = Next(a)) {
        // Sleepers stand last, and two sleepers are never compatible.
        if (Asleep(a))
            return 0;
        const uint32_t kind = Kind(a);
        const uint32_t* words = Words(a);
        if ((kind & kCollNodeManyObjects) && !(kind & kCollNodeNoInnerPairs) && (words[0] & words[1]) == 0 &&
            HasChildren(a)) {
            const collNodeRef inner = ChildRing(a);
            if (collRingSelfPairs(tree, Next(inner), inner, visit, user) == kStop)
                return kStop;
        }
        if (!(kind & kCollNodeHasObjects) || (kind & (kCollNodeNeverPaired | kCollNodeNoRingPairs)))
            continue;
        const bool skipsSleepers = (kind & kCollNodeSkipSleepers) != 0;
        for (collNodeRef b = Next(a); !Same(b, head); b = Next(b)) {
            const uint32_t kindB = Kind(b);
            if (!(kindB & kCollNodeHasObjects) || (kindB & (kCollNodeNeverPaired | kCollNodeNoRingPairs)))
                continue;
            if (!Compatible(a, b) || (skipsSleepers && Asleep(b)))
                continue;
            if (collPairTest(tree, a, b, Kind(a), kindB, visit, user) == kStop)
                return kStop;
        }
    }
    return 0;
}

int collTreeForEachPair(CollTree* tree, CollPairVisit visit, void* user)
{
    const collNodeRef head = tree->rings.root;
    return collRingSelfPairs(tree, Next(head), head, visit, user);
}

int collTreePairsWithNode(CollTree* tree, const collNodeRef& node, CollPairVisit visit, void* user)
{
    collListPairs(tree, {node, false}, {tree->rings.root, true}, visit, user);
    return 0;
}
