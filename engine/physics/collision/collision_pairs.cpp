#include "engine/physics/collision/collision_pairs.h"

#include "engine/collision/shape.h"
#include "engine/physics/collision/collision_tree_detail.h"
#include "maths/box.h"
#include "maths/vector.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>
#include <xmmintrin.h>

using namespace coll_tree_detail;

namespace {

constexpr int kStop = -1;

// The kind bits that keep a member out of its ring's own pairs, and out of two rings' pairs.
constexpr uint32_t kRingBarred = kCollNodeNeverPaired | kCollNodeNoRingPairs;
constexpr uint32_t kListBarred = kCollNodeNeverPaired | kCollNodeNoListPairs;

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

// How many times any search has set swept-test bits: a reading of a ring's kinds taken while
// this stood still shows every bit it showed clear still clear, as only a set can undo that.
// Atomic, as trees may be searched on several threads: a count moved by another tree only
// makes a reading be checked node by node.
std::atomic<uint64_t> g_sweptBitsSet{0};

inline void NoteSweptBitsSet()
{
    g_sweptBitsSet.fetch_add(1, std::memory_order_relaxed);
}

inline uint64_t SweptBitsSet()
{
    return g_sweptBitsSet.load(std::memory_order_relaxed);
}

inline void MarkSwept(const collNodeRef& a, const collNodeRef& b, bool swept)
{
    if (swept) {
        NoteSweptBitsSet();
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
    return !ring || !(kind & kListBarred);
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

namespace {

// What the bounds test of two nodes without a plane reads of each.
struct TestSide {
    const collNodeRef* node;
    uint32_t kind;  // as the test was given it
    float radius;
    const Vector3* end;
    const CollAABox* box;
};

inline TestSide SideOf(const collNodeRef& n, uint32_t kind)
{
    return {&n, kind, Radius(n), &SweepEnd(n), BoxOf(n)};
}

// The plain bounds test, spheres then boxes; the swept-test bits are the caller's.
[[gnu::always_inline]] inline bool PlainMeet(const TestSide& a, const TestSide& b)
{
    const float reach = a.radius + b.radius;
    // Both tests are made and their answers combined, which answers as the spheres first and
    // then the boxes would: whether the spheres meet is as good as random along a ring.
    const bool spheres = !(bVectorDistanceSquared(*a.end, *b.end) > reach * reach);
    // Every node of a plain test has a box; without one the spheres decide.
    if (!a.box || !b.box)
        return spheres;
    return spheres & (bAABoxOverlap(*a.box, *b.box) != 0);
}

// The bounds test of two nodes without a plane: along the sweep of a mover, else spheres then boxes.
// Inlined into the walk of a whole node against a ring, which keeps the whole one's side at hand.
[[gnu::always_inline]] inline bool SidesMeet(uint32_t options, const TestSide& a, const TestSide& b)
{
    if (!(options & kCollTreeNoSweeps)) {
        const TestSide* mover = nullptr;
        const TestSide* other = nullptr;
        if (Moving(a.kind))
            mover = &a, other = &b;
        else if (Moving(b.kind))
            mover = &b, other = &a;
        if (mover) {
            const Vector3& c = Centre(*mover->node);
            const Vector3& m = Motion(*mover->node);
            const Vector3 middle = {c.x + m.x * 0.5f, c.y + m.y * 0.5f, c.z + m.z * 0.5f, 1.0f};
            const float reach = other->radius + m.w * 0.5f + mover->radius;
            if (reach * reach < bVectorDistanceSquared(middle, *other->end))
                return false;
            MarkSwept(*a.node, *b.node, true);
            return true;
        }
    }
    MarkSwept(*a.node, *b.node, false);
    return PlainMeet(a, b);
}

} // namespace

bool collNodesOverlap(CollTree* tree, uint32_t options, const collNodeRef& a, const collNodeRef& b, uint32_t kindA,
                      uint32_t kindB)
{
    const bool planeA = (kindA & kCollNodeHasPlane) && PlaneOf(a);
    const bool planeB = (kindB & kCollNodeHasPlane) && PlaneOf(b);
    if (planeA)
        return collNodePlaneOverlap(tree, options, b, a);
    if (planeB)
        return collNodePlaneOverlap(tree, options, a, b);
    return SidesMeet(options, SideOf(a, kindA), SideOf(b, kindB));
}

namespace {

// A visit may change any node, and may search the tree itself: what a search has read of its
// rings stands neither into a visit nor past it.
inline void NoteVisit(CollTree* tree);

// The descent into the children of a pair whose visit let the search go on.
int PairChildren(CollTree* tree, const collNodeRef& a, const collNodeRef& b, CollPairVisit visit, void* user)
{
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

// What follows a pair's bounds test that passed: the visit, and the descent into their children.
// Small, so that the walks make the visit without a call between: most visits answer 0.
inline int PairAfterBounds(CollTree* tree, const collNodeRef& a, const collNodeRef& b, uint32_t kindA, uint32_t kindB,
                           CollPairVisit visit, void* user)
{
    // Pairs with a group are only descended into: the visit sees pairs of objects.
    if (!((kindA | kindB) & kCollNodeIsGroup)) {
        NoteVisit(tree);
        const int answer = visit(tree, a, b, user);
        NoteVisit(tree);
        if (answer == kStop)
            return kStop;
        if (answer == 0)
            return 0;
    }
    return PairChildren(tree, a, b, visit, user);
}

} // namespace

int collPairTest(CollTree* tree, const collNodeRef& a, const collNodeRef& b, uint32_t kindA, uint32_t kindB,
                 CollPairVisit visit, void* user)
{
    if (!((kindA | kindB) & kCollNodeSkipBounds) && !collNodesOverlap(tree, tree->options, a, b, kindA, kindB))
        return 0;
    return PairAfterBounds(tree, a, b, kindA, kindB, visit, user);
}

namespace {

// What the tests of a whole node against each member of a ring read of the whole one. Only a
// visit may change it (the tests themselves set nothing but swept-test bits), so it is read
// again after each visit.
struct WholeNode {
    collNodeRef node;
    uint32_t* kind;
    uint32_t words[2];
    bool hasObjects;
    bool plane;
    uint32_t options;  // of the tree
    TestSide side;     // its kind is not kept: the swept-test bit changes with every test

    void Read(const CollTree* tree)
    {
        const uint32_t* w = Words(node);
        words[0] = w[0];
        words[1] = w[1];
        this->kind = &Kind(node);
        const uint32_t kind = *this->kind;
        hasObjects = (kind & kCollNodeHasObjects) != 0;
        plane = PlaneOf(node) != nullptr;
        options = tree->options;
        side = SideOf(node, kind);
    }
};

// The fields of a node that its test and its visit read, on their way into the cache.
inline void PrefetchFields(const collNodeRef& n)
{
    const uint16_t slot = Slot(n);
    const collNodeBlock* block = n.block;
    _mm_prefetch(reinterpret_cast<const char*>(&block->nextSibling[slot]), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(&block->stateFlags[slot]), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(&block->kindFlags[slot]), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(&block->radius[slot]), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(&block->endPosition[slot]), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(&block->item[slot]), _MM_HINT_T0);
    // Read after a visit, to see whether the pair is to be searched inside.
    _mm_prefetch(reinterpret_cast<const char*>(&block->childHead[slot]), _MM_HINT_T0);
}

// The pairs of a whole node with the members of a ring, in either order (WholeFirst: the whole
// node is the first of each pair), as the walk of the two lists makes them: the same members
// skipped, the same tests in the same order. A member with a plane, or the whole node itself
// met in the ring, goes through the general test.
template <bool WholeFirst>
int WholeWithRing(CollTree* tree, const collNodeRef& whole, const collNodeRef& head, CollPairVisit visit, void* user)
{
    WholeNode w;
    w.node = whole;
    w.Read(tree);
    // The walk takes these of a whole first list once, before its members.
    const bool wholeSkipsSleepers = (Kind(whole) & kCollNodeSkipSleepers) != 0;
    const bool wholeAsleepInEither = ((w.words[0] | w.words[1]) & kCollWordAsleep) != 0;
    if (WholeFirst && !w.hasObjects)
        return 0;
    const uint32_t ringHandle = head.handle;
    // The ring is a chain of dependent loads: the fields of the member after next are fetched,
    // and the box of the next one, while this one is tested. A visit may relink the ring, so
    // after one the chain is taken again from the member visited.
    collNodeRef m = Next(head);
    collNodeRef next = Next(m);
    while (m.handle != ringHandle) {
        const collNodeRef after = Next(next);
        PrefetchFields(after);
        _mm_prefetch(static_cast<const char*>(Item(next)), _MM_HINT_T0);
        collNodeBlock* const block = m.block;
        const uint16_t slot = Slot(m);
        const uint32_t* mw = block->stateFlags[slot];
        const uint32_t mKind = block->kindFlags[slot];
        const bool mAsleep = (mw[0] & mw[1] & kCollWordAsleep) != 0;
        const bool wholeAsleep = (w.words[0] & w.words[1] & kCollWordAsleep) != 0;
        bool paired = (mKind & kCollNodeHasObjects) && !(mKind & kListBarred) &&
                      (w.words[0] & mw[1]) == 0 && (mw[0] & w.words[1]) == 0;
        if (WholeFirst) {
            // Sleepers stand last, and a sleeping whole node is compatible with none of them.
            if (wholeAsleepInEither && mAsleep)
                break;
            paired = paired && (!wholeSkipsSleepers || !mAsleep);
        } else {
            // Sleepers stand last: from the first one on, none pairs with a whole node asleep in
            // either word (a static floor's ignore word holds the bit), as the word tests below
            // would find, and the walk of the two lists would only pass them by.
            if (mAsleep && ((w.words[0] | w.words[1]) & kCollWordAsleep) != 0)
                break;
            const bool mAsleepInEither = ((mw[0] | mw[1]) & kCollWordAsleep) != 0;
            paired = paired && w.hasObjects && !(mAsleepInEither && wholeAsleep) &&
                     (!(mKind & kCollNodeSkipSleepers) || !wholeAsleep);
        }
        if (paired) {
            const collNodeRef& a = WholeFirst ? whole : m;
            const collNodeRef& b = WholeFirst ? m : whole;
            const uint32_t wholeKind = *w.kind;
            const uint32_t kindA = WholeFirst ? wholeKind : mKind;
            const uint32_t kindB = WholeFirst ? mKind : wholeKind;
            const bool sweeps = !(w.options & kCollTreeNoSweeps);
            int answer = 0;
            bool visited = true;
            if ((mKind & kCollNodeHasPlane) || m.handle == whole.handle) {
                answer = collPairTest(tree, a, b, kindA, kindB, visit, user);
            } else if ((kindA | kindB) & kCollNodeSkipBounds) {
                answer = PairAfterBounds(tree, a, b, kindA, kindB, visit, user);
            } else {
                bool meet;
                if (w.plane) {
                    meet = collNodePlaneOverlap(tree, w.options, m, whole);
                } else if (sweeps && (Moving(mKind) || Moving(wholeKind))) {
                    TestSide wholeSide = w.side;
                    wholeSide.kind = wholeKind;
                    const TestSide memberSide = SideOf(m, mKind);
                    meet = WholeFirst ? SidesMeet(w.options, wholeSide, memberSide)
                                      : SidesMeet(w.options, memberSide, wholeSide);
                } else {
                    // The plain test: both bits cleared from the kinds already at hand.
                    block->kindFlags[slot] = mKind & ~kCollNodeSweptTest;
                    *w.kind = wholeKind & ~kCollNodeSweptTest;
                    const TestSide memberSide = SideOf(m, mKind);
                    meet = WholeFirst ? PlainMeet(w.side, memberSide) : PlainMeet(memberSide, w.side);
                }
                if (meet)
                    answer = PairAfterBounds(tree, a, b, kindA, kindB, visit, user);
                else
                    visited = false;
            }
            if (answer == kStop)
                return kStop;
            if (visited) {
                w.Read(tree);
                m = Next(m);
                next = Next(m);
                continue;
            }
        }
        m = next;
        next = after;
    }
    return 0;
}

} // namespace

namespace {
// What a sweep answers when it leaves its ring or rings to the walk.
constexpr int kWalkInstead = 1;
int SweepRingWithRing(CollTree* tree, const collNodeRef& head1, const collNodeRef& head2, CollPairVisit visit,
                      void* user);
} // namespace

int collListPairs(CollTree* tree, const CollPairList& list1, const CollPairList& list2, CollPairVisit visit,
                  void* user)
{
    if (list1.ring && list2.ring) {
        const int swept = SweepRingWithRing(tree, list1.node, list2.node, visit, user);
        if (swept != kWalkInstead)
            return swept;
    }
    if (!list1.ring && list2.ring)
        return WholeWithRing<true>(tree, list1.node, list2.node, visit, user);
    if (list1.ring && !list2.ring)
        return WholeWithRing<false>(tree, list2.node, list1.node, visit, user);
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

// ---- Sort and sweep of one ring --------------------------------------------------------------
//
// A ring of many members is not walked pair by pair: the members' bounds are sorted along one
// axis and swept, and only the pairs whose bounds may touch are then taken in the ring's order
// through the same tests as the walk. The pairs a walk would test and reject are not tested;
// their one lasting effect, a plain test clearing the swept-test bit of both nodes, is put back
// at the place of each node's last plain test, so every visit and every later reader sees the
// bits a walk would leave.

namespace {

int g_sweepMinimum = 32;

// The rounding of the exact tests stays far inside this share of a node's extent and position.
constexpr float kSweepMargin = 1.0f / 65536.0f;
// A ring whose bit bookkeeping would take this many steps a member is walked instead.
constexpr int kSweepBookkeepingSteps = 16;

struct SweepMember {
    collNodeRef node;
    uint32_t kind;
    uint32_t words[2];
    bool eligible;  // holds an object and may be paired within its ring
    bool plain;     // every bounds test of it with another plain member is a plain one
    bool asleep;
    uint64_t lastPlain;  // where its last plain test stands in the walk (kNoPlace: none)
    uint64_t lastTest;   // where its last test made so far stands (kNoPlace: none)
};

constexpr uint64_t kNoPlace = ~0ull;

// A pair's place in the walk: by its first member, then its second.
inline uint64_t Place(uint32_t a, uint32_t b)
{
    return (uint64_t(a) << 32) | b;
}

// Four floats a row, so that a row is one load; the fourth of lo, hi and the box's corners is
// not used. Not cleared when made: every field is written before it is read.
struct alignas(16) SweepBounds {
    float lo[4];
    float hi[4];
    float end[3];
    float radius;
    float middle[3];   // of the sweep, for a mover
    float halfLength;  // of the sweep, for a mover
    float boxMin[4];   // the node's box, when it has one
    float boxMax[4];
    uint32_t hasBox;
    uint32_t member;
    uint32_t plain;
    // Two rings swept against each other: 0x1 for the second ring's members, and 0x2 for a
    // sleeper (of the first ring in either word, of the second in both), which never pairs with
    // a sleeper of the other ring. Not among what the bounds test reads.
    uint32_t tag;

    SweepBounds() {}
};

// Where a node's swept-test bit is cleared: its last plain test in the walk's order.
struct SweepClear {
    uint32_t a;
    uint32_t b;
    uint32_t member;
};

// Where a member's kind and words are.
struct SweepFields {
    uint32_t* kind;
    uint32_t* words;
};

// Scratch of the searches under way on a tree.
struct SweepScratch {
    std::vector<SweepMember> members;
    std::vector<uint32_t> pairs;     // b of each candidate, filed by a
    std::vector<uint32_t> starts;    // per member: first of its candidates, then first of its clears
    std::vector<SweepClear> clears;  // filed by a, each group ordered by b
    // Used only before a ring's pairs are taken, so shared by every level.
    std::vector<SweepBounds> bounds;
    std::vector<SweepBounds> wide;  // the bounds widened, when the kept pairs are found again
    std::vector<float> sorted;  // the bounds in the sweep's order, one array a bound
    std::vector<uint32_t> sortedMasks;  // whether each is plain, and has a box, in the sweep's order
    std::vector<uint32_t> hits;         // the sweep's candidates: each one's second member's place in its order
    std::vector<uint32_t> hitEnds;      // per member in the sweep's order: the end of its candidates
    std::vector<uint32_t> awakePlaces;  // the awake members' places in the sweep's order
    std::vector<uint32_t> awakeAfter;   // per member in the sweep's order: how many awake ones follow it
    std::vector<uint32_t> keys;
    std::vector<uint32_t> plain;
    std::vector<uint32_t> found;
    std::vector<SweepClear> lastPlain;
    std::vector<uint32_t> leavers;  // members that left their widened bounds
    std::vector<uint8_t> left;
    std::vector<uint8_t> paired;  // two rings' members: 1 for each in a candidate pair
    std::vector<uint64_t> refound;
    std::vector<uint32_t> mergedFirsts;
    std::vector<uint32_t> mergedSeconds;
    std::vector<SweepFields> fields;  // the walk's: each member's kind and words by address
};

inline bool PairEligible(uint32_t kind)
{
    return (kind & kCollNodeHasObjects) && !(kind & kRingBarred);
}

inline uint32_t SortKey(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

// Bounds sorted by insertion rather than by radix.
constexpr uint32_t kInsertionSortMost = 48;

// The order of the bounds by their low end on the axis, sorted by radix (in `keys`).
const uint32_t* SortBounds(const SweepBounds* in, uint32_t count, int axis, std::vector<uint32_t>& keys)
{
    keys.resize(size_t(count) * 4);
    uint32_t* key = keys.data();
    uint32_t* order = key + count;
    uint32_t* nextKey = order + count;
    uint32_t* nextOrder = nextKey + count;
    for (uint32_t i = 0; i < count; ++i) {
        key[i] = SortKey(in[i].lo[axis]);
        order[i] = i;
    }
    // A radix pass's counts cost more than sorting a few bounds by insertion; both keep equal
    // keys in their order, so either gives the same order.
    if (count <= kInsertionSortMost) {
        for (uint32_t i = 1; i < count; ++i) {
            const uint32_t k = key[i], at = order[i];
            uint32_t j = i;
            for (; j > 0 && key[j - 1] > k; --j) {
                key[j] = key[j - 1];
                order[j] = order[j - 1];
            }
            key[j] = k;
            order[j] = at;
        }
        return order;
    }
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t counts[256] = {};
        for (uint32_t i = 0; i < count; ++i)
            ++counts[(key[i] >> shift) & 0xff];
        if (counts[(key[0] >> shift) & 0xff] == count)
            continue;
        uint32_t total = 0;
        for (uint32_t& c : counts) {
            const uint32_t n = c;
            c = total;
            total += n;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t at = counts[(key[i] >> shift) & 0xff]++;
            nextKey[at] = key[i];
            nextOrder[at] = order[i];
        }
        std::swap(key, nextKey);
        std::swap(order, nextOrder);
    }
    return order;
}

// Each eligible member's place among the bounds of the ring being sorted, found by its handle
// (page, then slot) and valid only under the current stamp.
struct HandleMarks {
    std::vector<std::vector<uint64_t>> pages;
    uint32_t stamp = 0;

    void Begin()
    {
        if (++stamp == 0) {
            for (std::vector<uint64_t>& page : pages)
                std::fill(page.begin(), page.end(), 0ull);
            stamp = 1;
        }
    }
    void Set(uint32_t handle, uint32_t value)
    {
        const uint32_t page = collHandlePage(handle), slot = collHandleSlot(handle);
        if (page >= pages.size())
            pages.resize(size_t(page) + 1);
        std::vector<uint64_t>& entries = pages[page];
        if (slot >= entries.size())
            entries.resize(size_t(slot) + 1, 0ull);
        entries[slot] = (uint64_t(stamp) << 32) | value;
    }
    // The value set under this stamp, else ~0u.
    uint32_t Get(uint32_t handle) const
    {
        const uint32_t page = collHandlePage(handle), slot = collHandleSlot(handle);
        if (page >= pages.size() || slot >= pages[page].size())
            return ~0u;
        const uint64_t entry = pages[page][slot];
        return uint32_t(entry >> 32) == stamp ? uint32_t(entry) : ~0u;
    }
};

thread_local CollPairSortCounts t_sortCounts = {0, 0, 0};

// A ring this long out of use is forgotten once the tree keeps many.
constexpr uint32_t kKeptRingIdleUses = 4096;
constexpr size_t kKeptRingsBeforeForgetting = 64;
// Another axis is taken only when its spread outgrows the kept axis's this many times: every
// change of axis sorts the ring afresh.
constexpr double kAxisChangeSpread = 2.0;
// The insertion sort gives way to a fresh sort past this many shifts a member.
constexpr long kInsertionShiftsPerMember = 8;
// The kept pairs are found about bounds widened by this share of their extent on each axis: a
// member resting or moving slowly stays within them for many passes.
constexpr float kKeptPairsWidening = 1.0f / 8.0f;
// The kept pairs are swept again when more than one member in this many left its widened bounds.
constexpr size_t kLeaversForSweep = 4;
// After this many passes that had to find the kept pairs afresh, with none between that took
// them as they stood, a ring keeps none and is swept exactly for so many passes before it tries
// again.
constexpr uint32_t kKeptPairMisses = 3;
constexpr uint32_t kExactPassesAfterMisses = 64;

} // namespace

struct CollPairKeptOrders {
    struct Ring {
        uint32_t head = kCollNoNode;
        int axis = -1;
        uint32_t lastUse = 0;
        std::vector<uint32_t> handles;  // the eligible members by the low end of their bounds on the axis
        std::vector<uint32_t> places;   // where each stood among the ring's bounds in that pass
        // The candidate pairs kept with the order: every pair whose widened bounds met, a awake
        // and before b, filed by a then b (members by their place among the eligible ones). They
        // stand while the ring holds the same eligible members at the same places with the same
        // first sleeper, and each member's bounds stay within its widened ones: every pair whose
        // bounds meet is then among them.
        bool pairsKept = false;
        uint32_t firstAsleep = 0;
        uint32_t misses = 0;       // passes the kept pairs had to be found afresh since they last stood
        uint32_t exactPasses = 0;  // passes still to sweep exactly, keeping no pairs
        // The last search (by `searches`) that swept the ring against another: while they meet,
        // the ring's own sweep reads it as those sweeps do, so that they read it no more.
        uint32_t readAcross = 0;
        std::vector<uint32_t> ringHandles;  // the eligible members in the ring's order
        std::vector<uint32_t> ringPlaces;   // each one's place among all the ring's members
        // Each one's widened bounds, one array a bound (low x, y, z, high x, y, z), each `wideStride`
        // long: room for four at a time, the lanes past the last member never meeting any.
        std::vector<float> wide;
        uint32_t wideStride = 0;
        // The same a member a row (low x, y, z, -, high x, y, z, -), for the test of each member
        // against its own.
        std::vector<float> wideRows;
        // What the walk's bounds test reads of each eligible member (its bounds from the end on:
        // end and radius, middle and half sweep, box, flags), as at the last filing of the kept
        // pairs, and the pairs that met then. While every member reads the same, bit for bit,
        // and the kept pairs stand unchanged, the same pairs meet: a ring at rest is not tested
        // again.
        std::vector<uint32_t> testRows;  // kTestRows rows of four a member
        bool testRowsKept = false;
        bool filedKept = false;
        uint32_t filedCount = 0;            // members of the ring then, eligible or not
        std::vector<uint32_t> filedPairs;   // b of each pair that met, filed by a
        std::vector<uint32_t> filedStarts;  // count + 1
        std::vector<uint32_t> pairFirsts;   // a of each pair
        std::vector<uint32_t> pairSeconds;  // b of each pair
        // The walk's last plain test of each member, filed: it depends only on which members may
        // be paired, are plain, asleep or skip sleepers, and on their words, so it stands while
        // every member keeps those (`clearKeys`: three words a member) and the first sleeper.
        bool clearsKept = false;
        uint32_t clearsFirstAsleep = 0;
        std::vector<uint32_t> clearKeys;
        std::vector<uint32_t> clearStarts;  // count + 1 offsets into `clears` by first member
        std::vector<SweepClear> clears;
    };
    std::vector<Ring> rings;
    uint32_t uses = 0;
    // Rings as read for sweeping two rings against each other. A ring meets several others in
    // one search and is read once for all of them: what was read stands under the current
    // `readStamp`, which moves on as each visit begins and ends (a visit may change any node)
    // and as a search from the top begins and ends. Kept only during such a search
    // (`searchDepth`).
    struct ReadRing {
        uint32_t head = kCollNoNode;
        uint64_t stamp = 0;
        bool usable = false;  // false: the ring is to be walked
        // The kind bits that kept members from being paired, and whether any member (of a usable
        // ring) has either bit that a ring's own pairs and two rings' pairs bar apart: without
        // one, the ring reads the same for both. Found when first asked (-1: not yet).
        uint32_t barred = 0;
        int barsApart = -1;
        // The box about every bound and the plain members, found for the sweeps of two rings.
        bool crossReady = false;
        uint32_t count = 0, eligible = 0, firstAsleep = 0;
        // The count of swept-test bits set when the members were read, and whether any plain
        // member's bit was set then (found with the plain members).
        uint64_t sweptBitsSetAtRead = 0;
        bool plainSwept = false;
        std::vector<SweepMember> members;
        std::vector<SweepBounds> bounds;  // the eligible members', numbered by their place in the ring
        std::vector<uint32_t> plain;      // the places of the eligible plain members
        float lo[4], hi[4];               // about every bound, the fourth lane not used

        bool BarsApart()
        {
            if (barsApart < 0) {
                uint32_t kinds = 0;
                for (const SweepMember& m : members)
                    kinds |= m.kind;
                barsApart = (kinds & (kCollNodeNoRingPairs | kCollNodeNoListPairs)) != 0 ? 1 : 0;
            }
            return barsApart != 0;
        }
    };
    std::vector<ReadRing> readRings;
    uint64_t readStamp = 1;
    uint32_t searchDepth = 0;
    uint32_t searches = 0;  // searches begun, for the rings' `readAcross`
    // The search under way promised that its visits change no node: what it read stands
    // through them.
    bool visitsKeepNodes = false;
    // The searches under way on the tree: a search inside a visit or a child ring takes the
    // space past its caller's.
    SweepScratch scratch;
    // With the tree rather than the thread: a search mutates its tree's nodes, so one thread at
    // a time searches a tree, and nothing of it outlives the tree.
    HandleMarks marks;
};

namespace {

using KeptRing = CollPairKeptOrders::Ring;
using ReadRing = CollPairKeptOrders::ReadRing;

inline void NoteVisit(CollTree* tree)
{
    if (tree->keptOrders && !tree->keptOrders->visitsKeepNodes)
        ++tree->keptOrders->readStamp;
}

// A search from the top: the rings it reads are kept for it, and its visits' promise to change no
// node stands for it (a search inside a visit makes its own).
class SearchScope {
public:
    SearchScope(CollTree* tree, uint32_t flags) : tree_(tree), entered_(tree->keptOrders != nullptr)
    {
        if (entered_) {
            CollPairKeptOrders& kept = *tree_->keptOrders;
            ++kept.searches;
            ++kept.searchDepth;
            ++kept.readStamp;
            outerKeepsNodes_ = kept.visitsKeepNodes;
            kept.visitsKeepNodes = (flags & kCollSearchVisitsKeepNodes) != 0;
        }
    }
    ~SearchScope()
    {
        CollPairKeptOrders* kept = tree_->keptOrders;
        if (!kept)
            return;
        if (entered_ && kept->searchDepth > 0)
            --kept->searchDepth;
        ++kept->readStamp;
        if (entered_)
            kept->visitsKeepNodes = outerKeepsNodes_;
    }
    SearchScope(const SearchScope&) = delete;
    SearchScope& operator=(const SearchScope&) = delete;

private:
    CollTree* tree_;
    bool entered_;
    bool outerKeepsNodes_ = false;
};

CollPairKeptOrders& KeptOrdersOf(CollTree* tree)
{
    if (!tree->keptOrders)
        tree->keptOrders = new CollPairKeptOrders();
    return *tree->keptOrders;
}

KeptRing* FindKeptRing(CollPairKeptOrders& kept, uint32_t head)
{
    for (KeptRing& ring : kept.rings)
        if (ring.head == head)
            return &ring;
    return nullptr;
}

KeptRing& KeptRingOf(CollTree* tree, uint32_t head)
{
    CollPairKeptOrders& kept = KeptOrdersOf(tree);
    const uint32_t use = ++kept.uses;
    if (KeptRing* known = FindKeptRing(kept, head)) {
        known->lastUse = use;
        return *known;
    }
    // Rings of groups since removed, or no longer sorted, are dropped now and then.
    if (kept.rings.size() >= kKeptRingsBeforeForgetting)
        kept.rings.erase(std::remove_if(kept.rings.begin(), kept.rings.end(),
                                        [use](const KeptRing& r) { return use - r.lastUse > kKeptRingIdleUses; }),
                         kept.rings.end());
    KeptRing& ring = kept.rings.emplace_back();
    ring.head = head;
    ring.lastUse = use;
    return ring;
}

// The order of the bounds by their low end on the axis, from the order kept for the ring: kept
// members in their kept order, then newcomers, put right by an insertion sort; a fresh sort when
// there is nothing to start from or the insertion sort would run long. The kept order is then
// the new one. Works in `keys`, where the order returned lives.
const uint32_t* UpdateKeptOrder(KeptRing& ring, HandleMarks& marks, const SweepMember* members,
                                const SweepBounds* in, uint32_t count, int axis, std::vector<uint32_t>& keys)
{
    const uint32_t* order = nullptr;
    if (ring.axis == axis && !ring.handles.empty()) {
        keys.resize(size_t(count) * 2);
        uint32_t* placed = keys.data();  // its slot in the order, plus one (0: not yet placed)
        uint32_t* next = placed + count;
        // Most passes find the ring as it was: each kept member where it stood among the bounds.
        bool unchanged = ring.handles.size() == count;
        for (uint32_t k = 0; k < count && unchanged; ++k) {
            const uint32_t i = ring.places[k];
            unchanged = i < count && members[in[i].member].node.handle == ring.handles[k];
            next[k] = i;
        }
        if (!unchanged) {
            marks.Begin();
            for (uint32_t i = 0; i < count; ++i)
                marks.Set(members[in[i].member].node.handle, i);
            std::fill_n(placed, count, 0u);
            uint32_t n = 0;
            for (const uint32_t handle : ring.handles) {
                const uint32_t i = marks.Get(handle);
                if (i != ~0u && placed[i] == 0) {
                    next[n] = i;
                    placed[i] = ++n;
                }
            }
            for (uint32_t i = 0; i < count; ++i)
                if (placed[i] == 0)
                    next[n++] = i;
        }
        long budget = long(count) * kInsertionShiftsPerMember;
        for (uint32_t i = 1; i < count && budget >= 0; ++i) {
            const uint32_t moving = next[i];
            const float low = in[moving].lo[axis];
            uint32_t j = i;
            for (; j > 0 && in[next[j - 1]].lo[axis] > low; --j)
                next[j] = next[j - 1];
            next[j] = moving;
            budget -= long(i - j);
        }
        if (budget >= 0) {
            order = next;
            ++t_sortCounts.updated;
        }
    }
    if (!order) {
        order = SortBounds(in, count, axis, keys);
        ++t_sortCounts.fresh;
    }
    ring.axis = axis;
    ring.handles.resize(count);
    ring.places.assign(order, order + count);
    for (uint32_t i = 0; i < count; ++i)
        ring.handles[i] = members[in[order[i]].member].node.handle;
    return order;
}

// What the walk's last plain tests depend on, of one member: three words.
inline void ClearKey(const SweepMember& m, uint32_t* key)
{
    key[0] = (m.eligible ? 1u : 0u) | (m.plain ? 2u : 0u) | (m.asleep ? 4u : 0u) |
             ((m.kind & kCollNodeSkipSleepers) ? 8u : 0u);
    key[1] = m.words[0];
    key[2] = m.words[1];
}

// Whether the last plain tests kept for the ring stand for these members.
bool ClearsStand(const KeptRing& ring, const SweepMember* m, uint32_t count, uint32_t firstAsleep)
{
    if (!ring.clearsKept || ring.clearsFirstAsleep != firstAsleep || ring.clearKeys.size() != size_t(count) * 3)
        return false;
    const uint32_t* kept = ring.clearKeys.data();
    uint32_t differ = 0;
    for (uint32_t i = 0; i < count; ++i, kept += 3) {
        uint32_t key[3];
        ClearKey(m[i], key);
        differ |= (key[0] ^ kept[0]) | (key[1] ^ kept[1]) | (key[2] ^ kept[2]);
    }
    return differ == 0;
}

void KeepClears(KeptRing& ring, const SweepMember* m, uint32_t count, uint32_t firstAsleep, const uint32_t* starts,
                const SweepClear* clears, size_t clearCount)
{
    ring.clearKeys.resize(size_t(count) * 3);
    for (uint32_t i = 0; i < count; ++i)
        ClearKey(m[i], &ring.clearKeys[size_t(i) * 3]);
    ring.clearsFirstAsleep = firstAsleep;
    ring.clearStarts.assign(starts, starts + count + 1);
    ring.clears.assign(clears, clears + clearCount);
    ring.clearsKept = true;
}

// The last plain test of each plain member, by the walk's rules for which pairs are tested.
// False when that would take too long: the ring is walked then.
bool FindLastPlainTests(SweepMember* m, uint32_t count, uint32_t firstAsleep, std::vector<uint32_t>& plainList,
                        std::vector<SweepClear>& clears)
{
    plainList.clear();
    for (uint32_t i = 0; i < count; ++i)
        if (m[i].eligible && m[i].plain)
            plainList.push_back(i);
    long budget = long(count) * kSweepBookkeepingSteps;
    const auto compatible = [m](uint32_t a, uint32_t b) {
        return (m[a].words[0] & m[b].words[1]) == 0 && (m[b].words[0] & m[a].words[1]) == 0;
    };
    const auto tested = [&](uint32_t a, uint32_t b) {
        return compatible(a, b) && (!(m[a].kind & kCollNodeSkipSleepers) || !m[b].asleep);
    };
    const size_t plainCount = plainList.size();
    // Sleepers stand last: the plain members from here on are asleep, and none of them is the
    // first of a pair. A sleeper looks for its last partner below them at once, rather than
    // passing every sleeper before it, which made a ring of many sleepers take quadratic time.
    const size_t awakeEnd =
        size_t(std::lower_bound(plainList.begin(), plainList.end(), firstAsleep) - plainList.begin());
    for (size_t p = 0; p < plainCount; ++p) {
        const uint32_t n = plainList[p];
        bool found = false;
        // Its own pairs come last in the walk, the later partner last of all.
        if (n < firstAsleep)
            for (size_t q = plainCount; q-- > p + 1 && !found;) {
                if (--budget < 0)
                    return false;
                if (tested(n, plainList[q])) {
                    clears.push_back({n, plainList[q], n});
                    m[n].lastPlain = Place(n, plainList[q]);
                    found = true;
                }
            }
        for (size_t q = std::min(p, awakeEnd); q-- > 0 && !found;) {
            const uint32_t a = plainList[q];
            if (--budget < 0)
                return false;
            if (tested(a, n)) {
                clears.push_back({a, n, n});
                m[n].lastPlain = Place(a, n);
                found = true;
            }
        }
    }
    return true;
}

} // namespace

void collPairForgetKeptOrders(CollTree* tree)
{
    if (!tree)
        return;
    delete tree->keptOrders;
    tree->keptOrders = nullptr;
}

int collPairKeptOrderSize(CollTree* tree, const collNodeRef& head)
{
    if (!tree || !tree->keptOrders)
        return -1;
    for (const CollPairKeptOrders::Ring& ring : tree->keptOrders->rings)
        if (ring.head == head.handle && ring.axis >= 0)
            return int(ring.handles.size());
    return -1;
}

CollPairSortCounts collPairSortCounts()
{
    return t_sortCounts;
}

int collSetPairSweepMinimum(int members)
{
    const int previous = g_sweepMinimum;
    g_sweepMinimum = members;
    return previous;
}

namespace {

// Gives the scratch back to the caller's size when a ring is done.
struct SweepFrame {
    SweepScratch& s;
    size_t members, pairs, starts, clears;
    explicit SweepFrame(SweepScratch& scratch)
        : s(scratch), members(scratch.members.size()), pairs(scratch.pairs.size()), starts(scratch.starts.size()),
          clears(scratch.clears.size())
    {
    }
    ~SweepFrame()
    {
        s.members.resize(members);
        s.pairs.resize(pairs);
        s.starts.resize(starts);
        s.clears.resize(clears);
    }
};


// Bounds on every axis that hold every sphere the bounds tests may use for the node: about its
// sweep end and, for a mover, about the middle of its sweep, widened by half the sweep. Each lane
// makes the scalar operations in their order.
bool MemberBounds(const SweepMember& m, SweepBounds& b)
{
    const __m128 e = _mm_loadu_ps(&SweepEnd(m.node).x);
    const float r = Radius(m.node);
    const __m128 radius = _mm_set1_ps(r);
    __m128 lo = _mm_sub_ps(e, radius);
    __m128 hi = _mm_add_ps(e, radius);
    // x, y, z of the end and the radius.
    _mm_store_ps(b.end, _mm_shuffle_ps(e, _mm_unpackhi_ps(e, radius), _MM_SHUFFLE(1, 0, 1, 0)));
    // A copy of the box: the pairs' tests read it for every candidate, and nothing can move it
    // before they are made.
    const CollAABox* box = BoxOf(m.node);
    b.hasBox = box ? 1u : 0u;
    if (box) {
        _mm_store_ps(b.boxMin, _mm_loadu_ps(&box->min.x));
        _mm_store_ps(b.boxMax, _mm_loadu_ps(&box->max.x));
    } else {
        _mm_store_ps(b.boxMin, _mm_setzero_ps());
        _mm_store_ps(b.boxMax, _mm_setzero_ps());
    }
    if (!m.plain) {
        const __m128 half = _mm_mul_ps(_mm_loadu_ps(&Motion(m.node).x), _mm_set1_ps(0.5f));
        const __m128 middle = _mm_add_ps(_mm_loadu_ps(&Centre(m.node).x), half);
        // x, y, z of the middle and half the sweep's length.
        _mm_store_ps(b.middle, _mm_shuffle_ps(middle, _mm_unpackhi_ps(middle, half), _MM_SHUFFLE(3, 0, 1, 0)));
        const __m128 reach = _mm_set1_ps(b.halfLength + r);
        lo = _mm_min_ps(_mm_sub_ps(middle, reach), lo);
        hi = _mm_max_ps(_mm_add_ps(middle, reach), hi);
    } else {
        _mm_store_ps(b.middle, _mm_setzero_ps());
    }
    if ((_mm_movemask_ps(_mm_cmpge_ps(_mm_sub_ps(hi, lo), _mm_setzero_ps())) & 7) != 7)
        return false;
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 pad = _mm_add_ps(
        _mm_mul_ps(_mm_add_ps(_mm_andnot_ps(sign, lo), _mm_andnot_ps(sign, hi)), _mm_set1_ps(kSweepMargin)),
        _mm_set1_ps(FLT_MIN));
    _mm_store_ps(b.lo, _mm_sub_ps(lo, pad));
    _mm_store_ps(b.hi, _mm_add_ps(hi, pad));
    return true;
}

// The bounds test of the walk, a before b in the ring, with every operation in the same order so
// that it comes to the same answer: about the mover's middle when one moves, else the spheres
// about the sweep ends and the boxes (apart unless they overlap strictly on every axis).
inline bool BoundsMeet(const SweepBounds& a, const SweepBounds& b)
{
    if (a.plain & b.plain) {
        // Without a branch between the two tests: whether the spheres meet is as good as random.
        // The lanes make the scalar test's operations in its order: (dx dx + dy dy) + dz dz
        // against (ra + rb) squared.
        const __m128 endA = _mm_load_ps(a.end), endB = _mm_load_ps(b.end);
        const __m128 d = _mm_sub_ps(endA, endB);
        const __m128 squares = _mm_mul_ps(d, d);
        const __m128 distance = _mm_add_ss(_mm_add_ss(squares, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(1, 1, 1, 1))),
                                           _mm_movehl_ps(squares, squares));
        const __m128 reach = _mm_add_ps(endA, endB);
        const __m128 reach2 = _mm_shuffle_ps(reach, reach, _MM_SHUFFLE(3, 3, 3, 3));
        const bool spheres = !_mm_comigt_ss(distance, _mm_mul_ss(reach2, reach2));
        const __m128 overlap = _mm_and_ps(_mm_cmplt_ps(_mm_load_ps(b.boxMin), _mm_load_ps(a.boxMax)),
                                          _mm_cmpgt_ps(_mm_load_ps(b.boxMax), _mm_load_ps(a.boxMin)));
        const bool boxes = ((a.hasBox & b.hasBox) == 0) | ((_mm_movemask_ps(overlap) & 7) == 7);
        return spheres & boxes;
    }
    const SweepBounds& mover = a.plain ? b : a;
    const SweepBounds& other = a.plain ? a : b;
    const float dx = mover.middle[0] - other.end[0], dy = mover.middle[1] - other.end[1],
                dz = mover.middle[2] - other.end[2];
    const float reach = other.radius + mover.halfLength + mover.radius;
    return !(reach * reach < dx * dx + dy * dy + dz * dz);
}

// The sweep's bounds in its order, one array a bound, four lanes at a time.
struct SweepLanes {
    size_t stride;  // the room of each array: its members and three lanes a load may read past them
    float* low;
    float* low1;
    float* high1;
    float* low2;
    float* high2;
    float* ends;   // x, y, z
    float* radii;
    float* boxes;  // min x, y, z, max x, y, z
    uint32_t* plainMasks;
    uint32_t* boxMasks;
    uint32_t* tags;
    const uint32_t* places;  // of each lane's member in the sweep's order; null: its own place

    // Exact: the walk's test's own fields follow the five bounds.
    template <bool Exact>
    void Lay(float* f, uint32_t* masks, size_t room)
    {
        stride = room;
        low = f;
        low1 = low + stride;
        high1 = low1 + stride;
        low2 = high1 + stride;
        high2 = low2 + stride;
        ends = high2 + stride;
        radii = ends + 3 * stride;
        boxes = radii + stride;
        plainMasks = Exact ? masks : nullptr;
        boxMasks = Exact ? masks + stride : nullptr;
        tags = Exact ? masks + 2 * stride : nullptr;
        places = nullptr;
    }

    template <bool Exact, bool Cross>
    void Put(size_t i, const SweepBounds& p, int axis, int o1, int o2)
    {
        low[i] = p.lo[axis];
        low1[i] = p.lo[o1];
        high1[i] = p.hi[o1];
        low2[i] = p.lo[o2];
        high2[i] = p.hi[o2];
        if (Exact) {
            for (int k = 0; k < 3; ++k) {
                ends[k * stride + i] = p.end[k];
                boxes[k * stride + i] = p.boxMin[k];
                boxes[(k + 3) * stride + i] = p.boxMax[k];
            }
            radii[i] = p.radius;
            plainMasks[i] = p.plain ? ~0u : 0u;
            boxMasks[i] = p.hasBox ? ~0u : 0u;
            if (Cross)
                tags[i] = p.tag;
        }
    }
};

// The pairs (a, b), a before b in the ring and a awake, whose bounds meet on every axis, into
// `found`: Exact, only those that also meet by the walk's own test, as places in the ring; else
// every one (of bounds widened), as places among the eligible members. The bounds are sorted by
// their low end on the axis; each member is compared with the four next ones at a time, on all
// three axes, until their low ends pass its high end. One ring's sleepers are compared only with
// the awake members after them, since two sleepers never pair.
template <bool Exact, bool Cross = false>
void SweepCandidates(SweepScratch& sc, const SweepBounds* in, const uint32_t* order, uint32_t count, int axis,
                     uint32_t firstAsleep)
{
    const int o1 = (axis + 1) % 3, o2 = (axis + 2) % 3;
    // The awake members apart, in the sweep's order, for the sleepers of one ring.
    std::vector<uint32_t>& awakePlaces = sc.awakePlaces;
    std::vector<uint32_t>& awakeAfter = sc.awakeAfter;
    uint32_t awake = 0;
    const bool sleepersApart = !Cross && firstAsleep < count;
    if (sleepersApart) {
        if (awakePlaces.size() < size_t(count) + 4)
            awakePlaces.resize(size_t(count) + 4);
        awakeAfter.resize(count);
        for (uint32_t i = count; i-- > 0;) {
            awakeAfter[i] = awake;
            awake += in[order[i]].member < firstAsleep ? 1u : 0u;
        }
    }
    // Arrays with room for the three lanes a load may read past the last member; those lanes are
    // never taken as members, so what they hold does not matter.
    const size_t stride = size_t(count) + 4;
    const size_t awakeStride = sleepersApart ? size_t(awake) + 4 : 0;
    constexpr size_t kArrays = Exact ? 15 : 5;
    if (sc.sorted.size() < (stride + awakeStride) * kArrays)
        sc.sorted.resize((stride + awakeStride) * kArrays);
    if (Exact && sc.sortedMasks.size() < (stride + awakeStride) * 3)
        sc.sortedMasks.resize((stride + awakeStride) * 3);
    SweepLanes all, awakeOnly;
    all.Lay<Exact>(sc.sorted.data(), Exact ? sc.sortedMasks.data() : nullptr, stride);
    if (sleepersApart) {
        awakeOnly.Lay<Exact>(sc.sorted.data() + stride * kArrays, Exact ? sc.sortedMasks.data() + stride * 3 : nullptr,
                             awakeStride);
        awakeOnly.places = awakePlaces.data();
    }
    for (uint32_t i = 0, a = 0; i < count; ++i) {
        const SweepBounds& p = in[order[i]];
        all.Put<Exact, Cross>(i, p, axis, o1, o2);
        if (sleepersApart && p.member < firstAsleep) {
            awakeOnly.Put<Exact, Cross>(a, p, axis, o1, o2);
            awakePlaces[a++] = i;
        }
    }
    // The lanes of each four-lane mask in order, and how many: the candidates are written without
    // a branch on how many lanes met, which is as good as random.
    static constexpr uint8_t kLaneOf[16][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0},
                                               {2, 0, 0, 0}, {0, 2, 0, 0}, {1, 2, 0, 0}, {0, 1, 2, 0},
                                               {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
                                               {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
    static constexpr uint8_t kLanesIn[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    std::vector<uint32_t>& hits = sc.hits;
    if (hits.size() < size_t(count) * 4 + 4)
        hits.resize(size_t(count) * 4 + 4);
    size_t hitCount = 0;
    std::vector<uint32_t>& hitEnds = sc.hitEnds;
    hitEnds.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t pAt = order[i];
        const SweepBounds& p = in[pAt];
        const bool sleeper = sleepersApart && p.member >= firstAsleep;
        const SweepLanes& q = sleeper ? awakeOnly : all;
        const uint32_t from = sleeper ? awake - awakeAfter[i] : i + 1;
        const uint32_t to = sleeper ? awake : count;
        const size_t qStride = q.stride;
        const __m128 end = _mm_set1_ps(p.hi[axis]);
        const __m128 pLow1 = _mm_set1_ps(p.lo[o1]), pHigh1 = _mm_set1_ps(p.hi[o1]);
        const __m128 pLow2 = _mm_set1_ps(p.lo[o2]), pHigh2 = _mm_set1_ps(p.hi[o2]);
        // Exact: the walk's test of two plain members four lanes at a time. Each lane makes the
        // same operations in the same order as the scalar test (a difference and a sum of two
        // members come out the same either way round, so p may stand for either member).
        __m128 pEnd[3], pBoxMin[3], pBoxMax[3], pRadius = _mm_setzero_ps(), pPlain = _mm_setzero_ps(),
                                                 pBox = _mm_setzero_ps();
        if (Exact) {
            for (int k = 0; k < 3; ++k) {
                pEnd[k] = _mm_set1_ps(p.end[k]);
                pBoxMin[k] = _mm_set1_ps(p.boxMin[k]);
                pBoxMax[k] = _mm_set1_ps(p.boxMax[k]);
            }
            pRadius = _mm_set1_ps(p.radius);
            pPlain = _mm_castsi128_ps(_mm_set1_epi32(p.plain ? -1 : 0));
            pBox = _mm_castsi128_ps(_mm_set1_epi32(p.hasBox ? -1 : 0));
        }
        const __m128i pTag = Cross ? _mm_set1_epi32(int(p.tag)) : _mm_setzero_si128();
        for (uint32_t j = from; j < to; j += 4) {
            const __m128 within = _mm_cmple_ps(_mm_loadu_ps(q.low + j), end);
            __m128 meet = _mm_and_ps(within, _mm_cmple_ps(_mm_loadu_ps(q.low1 + j), pHigh1));
            meet = _mm_and_ps(meet, _mm_cmple_ps(pLow1, _mm_loadu_ps(q.high1 + j)));
            meet = _mm_and_ps(meet, _mm_cmple_ps(_mm_loadu_ps(q.low2 + j), pHigh2));
            meet = _mm_and_ps(meet, _mm_cmple_ps(pLow2, _mm_loadu_ps(q.high2 + j)));
            if (Cross) {
                // Only a member of each ring, not both sleepers.
                const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q.tags + j));
                const __m128i one = _mm_set1_epi32(1), two = _mm_set1_epi32(2);
                const __m128i sides = _mm_cmpeq_epi32(_mm_and_si128(_mm_xor_si128(pTag, t), one), one);
                const __m128i awakeLanes = _mm_cmpeq_epi32(_mm_and_si128(_mm_and_si128(pTag, t), two), _mm_setzero_si128());
                meet = _mm_and_ps(meet, _mm_castsi128_ps(_mm_and_si128(sides, awakeLanes)));
            }
            // In a pile most members within reach on the axis are apart on another: the walk's
            // test is made only for the lanes that can still meet.
            if (Exact && _mm_movemask_ps(meet) != 0) {
                const __m128 dx = _mm_sub_ps(pEnd[0], _mm_loadu_ps(q.ends + j));
                const __m128 dy = _mm_sub_ps(pEnd[1], _mm_loadu_ps(q.ends + qStride + j));
                const __m128 dz = _mm_sub_ps(pEnd[2], _mm_loadu_ps(q.ends + 2 * qStride + j));
                const __m128 distance =
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
                const __m128 reach = _mm_add_ps(pRadius, _mm_loadu_ps(q.radii + j));
                const __m128 spheres = _mm_cmpngt_ps(distance, _mm_mul_ps(reach, reach));
                const __m128 every = _mm_castsi128_ps(_mm_set1_epi32(-1));
                __m128 overlap = every;
                for (int k = 0; k < 3; ++k) {
                    overlap = _mm_and_ps(overlap, _mm_cmplt_ps(_mm_loadu_ps(q.boxes + k * qStride + j), pBoxMax[k]));
                    overlap = _mm_and_ps(overlap,
                                         _mm_cmpgt_ps(_mm_loadu_ps(q.boxes + (k + 3) * qStride + j), pBoxMin[k]));
                }
                const __m128 bothBoxes = _mm_and_ps(
                    pBox, _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q.boxMasks + j))));
                const __m128 passes = _mm_and_ps(spheres, _mm_or_ps(_mm_andnot_ps(bothBoxes, every), overlap));
                const __m128 plain = _mm_and_ps(
                    pPlain, _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q.plainMasks + j))));
                // A plain pair that fails the test is no candidate; a mover's pair is tested below.
                meet = _mm_andnot_ps(_mm_andnot_ps(passes, plain), meet);
            }
            const uint32_t lanes = to - j < 4 ? (1u << (to - j)) - 1u : 0xFu;
            const uint32_t bits = uint32_t(_mm_movemask_ps(meet)) & lanes;
            // Exact: most groups hold no candidate, and are passed by.
            if (!Exact || bits != 0) {
                if (hits.size() < hitCount + 4)
                    hits.resize(hits.size() * 2);
                uint32_t* out = hits.data() + hitCount;
                for (int k = 0; k < 4; ++k)
                    out[k] = q.places ? q.places[j + kLaneOf[bits][k]] : j + kLaneOf[bits][k];
                hitCount += kLanesIn[bits];
            }
            // Sorted by their low ends: once one lane is past the end, every later member is.
            if ((uint32_t(_mm_movemask_ps(within)) & lanes) != lanes)
                break;
        }
        hitEnds[i] = uint32_t(hitCount);
    }
    // The candidates as pairs, a before b; those with a asleep dropped, and in Exact those with a
    // mover through the scalar test (a plain pair's test was made above). Without a branch on
    // whether one is kept.
    std::vector<uint32_t>& found = sc.found;
    const size_t base = found.size();
    found.resize(base + 2 * hitCount);
    uint32_t* to = found.data() + base;
    size_t kept = 0, h = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t pAt = order[i];
        for (const size_t end = hitEnds[i]; h < end; ++h) {
            const uint32_t qAt = order[hits[h]];
            const uint32_t first = pAt < qAt ? pAt : qAt;
            const uint32_t second = pAt ^ qAt ^ first;
            uint32_t keep = in[first].member < firstAsleep ? 1u : 0u;
            if (Exact && !(in[first].plain & in[second].plain))
                keep &= BoundsMeet(in[first], in[second]) ? 1u : 0u;
            to[kept] = Exact ? in[first].member : first;
            to[kept + 1] = Exact ? in[second].member : second;
            kept += 2 * keep;
        }
    }
    found.resize(base + kept);
}

} // namespace

namespace {

// Files the (a, b) records under a, each group ordered by b: `starts` gets count + 1 offsets.
void FileByFirst(const uint32_t* a, const uint32_t* b, size_t n, size_t stride, uint32_t count, uint32_t* starts,
                 uint32_t* cursor, uint32_t* outB, uint32_t* outIndex)
{
    std::fill(starts, starts + count + 1, 0u);
    for (size_t i = 0; i < n; ++i)
        ++starts[a[i * stride] + 1];
    for (uint32_t i = 0; i < count; ++i)
        starts[i + 1] += starts[i];
    std::copy(starts, starts + count, cursor);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t at = cursor[a[i * stride]]++;
        outB[at] = b[i * stride];
        if (outIndex)
            outIndex[at] = uint32_t(i);
    }
    // Groups are a few entries long.
    for (uint32_t g = 0; g < count; ++g)
        for (uint32_t i = starts[g] + 1; i < starts[g + 1]; ++i)
            for (uint32_t j = i; j > starts[g] && outB[j - 1] > outB[j]; --j) {
                std::swap(outB[j - 1], outB[j]);
                if (outIndex)
                    std::swap(outIndex[j - 1], outIndex[j]);
            }
}

// The axis the bounds spread most on: the kept one unless another outgrows it (every change of
// axis sorts afresh).
int SweepAxis(const std::vector<SweepBounds>& bounds, int keptAxis)
{
    double sum[3] = {}, sumSquares[3] = {};
    for (const SweepBounds& b : bounds)
        for (int k = 0; k < 3; ++k) {
            const double c = 0.5 * (double(b.lo[k]) + double(b.hi[k]));
            sum[k] += c;
            sumSquares[k] += c * c;
        }
    int axis = 0;
    double spread[3];
    for (int k = 0; k < 3; ++k) {
        spread[k] = sumSquares[k] - sum[k] * sum[k] / double(bounds.size());
        if (spread[k] > spread[axis])
            axis = k;
    }
    if (keptAxis >= 0 && spread[keptAxis] * kAxisChangeSpread >= spread[axis])
        axis = keptAxis;
    return axis;
}

// Whether the pairs kept for the ring can be brought along: kept, with the same eligible members
// at the same places and the same first sleeper. The members that left their widened bounds are
// listed in `leavers`; while none has, every pair whose bounds meet is among the kept ones.
constexpr int kTestRows = 5;

// The rows of a member's bounds its bounds test reads: from the end on, the last one's fourth
// lane not used.
inline const __m128i* TestRowsOf(const SweepBounds& b)
{
    return reinterpret_cast<const __m128i*>(b.end);
}

inline void KeepTestRows(const SweepBounds& b, uint32_t* to)
{
    const __m128i* from = TestRowsOf(b);
    for (int k = 0; k < kTestRows; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to) + k, _mm_load_si128(from + k));
}

// Also counts in `changed` the members whose test rows differ from the ones kept, and keeps
// theirs (when rows are kept).
bool KeptMembersStand(KeptRing& ring, const SweepMember* members, const SweepBounds* in, uint32_t count,
                      uint32_t firstAsleep, std::vector<uint32_t>& leavers, uint32_t& changed)
{
    leavers.clear();
    changed = 0;
    if (!ring.pairsKept || ring.firstAsleep != firstAsleep || ring.ringPlaces.size() != count)
        return false;
    const float* row = ring.wideRows.data();
    const uint32_t* places = ring.ringPlaces.data();
    const uint32_t* handles = ring.ringHandles.data();
    const bool rowsKept = ring.testRowsKept && ring.testRows.size() == size_t(count) * 4 * kTestRows;
    uint32_t* tested = rowsKept ? ring.testRows.data() : nullptr;
    const __m128i unusedLane = _mm_set_epi32(-1, 0, 0, 0);
    for (uint32_t i = 0; i < count; ++i, row += 8) {
        const SweepBounds& b = in[i];
        if (places[i] != b.member || handles[i] != members[b.member].node.handle)
            return false;
        const __m128 inside = _mm_and_ps(_mm_cmpge_ps(_mm_load_ps(b.lo), _mm_loadu_ps(row)),
                                         _mm_cmple_ps(_mm_load_ps(b.hi), _mm_loadu_ps(row + 4)));
        if ((_mm_movemask_ps(inside) & 7) != 7)
            leavers.push_back(i);
        if (rowsKept) {
            const __m128i* now = TestRowsOf(b);
            const __m128i* then = reinterpret_cast<const __m128i*>(tested);
            __m128i same = _mm_or_si128(_mm_cmpeq_epi32(_mm_load_si128(now + 4), _mm_loadu_si128(then + 4)), unusedLane);
            for (int k = 0; k < kTestRows - 1; ++k)
                same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_load_si128(now + k), _mm_loadu_si128(then + k)));
            if (_mm_movemask_epi8(same) != 0xFFFF) {
                ++changed;
                KeepTestRows(b, tested);
            }
            tested += 4 * kTestRows;
        }
    }
    return true;
}

// The widened bounds of a member: low x, y, z, high x, y, z, `stride` apart.
inline void Widen(const SweepBounds& b, float* wide, size_t stride)
{
    for (int k = 0; k < 3; ++k) {
        const float widen = (b.hi[k] - b.lo[k]) * kKeptPairsWidening;
        wide[k * stride] = b.lo[k] - widen;
        wide[(k + 3) * stride] = b.hi[k] + widen;
    }
}

// Member i's widened bounds as a row, from the arrays.
inline void WideRow(KeptRing& ring, uint32_t i)
{
    const size_t stride = ring.wideStride;
    float* row = ring.wideRows.data() + size_t(i) * 8;
    for (int k = 0; k < 3; ++k) {
        row[k] = ring.wide[k * stride + i];
        row[k + 4] = ring.wide[(k + 3) * stride + i];
    }
    row[3] = 0.0f;
    row[7] = 0.0f;
}

// Brings the kept pairs along when a few members left their widened bounds: the pairs of the
// members that stayed stand as they are, and each leaver, widened about its bounds now, is
// paired again with every member whose widened bounds meet its own. The pairs stay filed by a
// then b, and are again every pair of the ring whose widened bounds meet.
void UpdateKeptPairs(KeptRing& ring, SweepScratch& sc, const SweepBounds* in, uint32_t count, uint32_t firstAsleep)
{
    std::vector<uint8_t>& left = sc.left;
    left.assign(count, 0);
    const size_t stride = ring.wideStride;
    for (const uint32_t x : sc.leavers) {
        left[x] = 1;
        Widen(in[x], ring.wide.data() + x, stride);
        WideRow(ring, x);
    }
    uint32_t* firsts = ring.pairFirsts.data();
    uint32_t* seconds = ring.pairSeconds.data();
    size_t stayed = 0;
    for (size_t p = 0; p < ring.pairFirsts.size(); ++p) {
        const uint32_t a = firsts[p], b = seconds[p];
        firsts[stayed] = a;
        seconds[stayed] = b;
        stayed += (left[a] | left[b]) ? 0 : 1;
    }
    std::vector<uint64_t>& found = sc.refound;
    found.clear();
    const float* wide = ring.wide.data();
    for (const uint32_t x : sc.leavers) {
        // Closed on every axis, as the sweep compares; four members at a time.
        __m128 low[3], high[3];
        for (int k = 0; k < 3; ++k) {
            low[k] = _mm_set1_ps(wide[k * stride + x]);
            high[k] = _mm_set1_ps(wide[(k + 3) * stride + x]);
        }
        for (uint32_t y = 0; y < count; y += 4) {
            __m128 meet = _mm_cmple_ps(low[0], _mm_loadu_ps(wide + 3 * stride + y));
            meet = _mm_and_ps(meet, _mm_cmple_ps(_mm_loadu_ps(wide + y), high[0]));
            for (int k = 1; k < 3; ++k) {
                meet = _mm_and_ps(meet, _mm_cmple_ps(low[k], _mm_loadu_ps(wide + (k + 3) * stride + y)));
                meet = _mm_and_ps(meet, _mm_cmple_ps(_mm_loadu_ps(wide + k * stride + y), high[k]));
            }
            for (uint32_t bits = uint32_t(_mm_movemask_ps(meet)); bits != 0; bits &= bits - 1) {
                const uint32_t other = y + uint32_t(__builtin_ctz(bits));
                // A pair of two leavers is found from the first of them.
                if (other == x || (left[other] && other < x))
                    continue;
                const uint32_t first = std::min(x, other), second = std::max(x, other);
                if (in[first].member < firstAsleep)
                    found.push_back((uint64_t(first) << 32) | second);
            }
        }
    }
    std::sort(found.begin(), found.end());
    // Merged with the pairs that stayed, in order: the few found are put in place, the runs of
    // the pairs that stayed between them copied whole.
    const size_t total = stayed + found.size();
    sc.mergedFirsts.resize(total);
    sc.mergedSeconds.resize(total);
    const auto keyAt = [firsts, seconds](size_t at) { return (uint64_t(firsts[at]) << 32) | seconds[at]; };
    size_t from = 0, to = 0;
    for (const uint64_t key : found) {
        size_t low = from, high = stayed;
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (keyAt(middle) < key)
                low = middle + 1;
            else
                high = middle;
        }
        std::copy(firsts + from, firsts + low, sc.mergedFirsts.begin() + to);
        std::copy(seconds + from, seconds + low, sc.mergedSeconds.begin() + to);
        to += low - from;
        from = low;
        sc.mergedFirsts[to] = uint32_t(key >> 32);
        sc.mergedSeconds[to] = uint32_t(key);
        ++to;
    }
    std::copy(firsts + from, firsts + stayed, sc.mergedFirsts.begin() + to);
    std::copy(seconds + from, seconds + stayed, sc.mergedSeconds.begin() + to);
    ring.pairFirsts.swap(sc.mergedFirsts);
    ring.pairSeconds.swap(sc.mergedSeconds);
}

// Keeps the pairs the sweep found about the widened bounds (`sc.found`, `sc.wide`) with the ring.
void KeepPairs(KeptRing& ring, SweepScratch& sc, const SweepMember* members, uint32_t count, uint32_t firstAsleep)
{
    const size_t pairCount = sc.found.size() / 2;
    ring.pairFirsts.resize(pairCount);
    ring.pairSeconds.resize(pairCount);
    sc.keys.resize(size_t(count) * 2 + 1);
    uint32_t* starts = sc.keys.data();
    FileByFirst(sc.found.data(), sc.found.data() + 1, pairCount, 2, count, starts, starts + count + 1,
                ring.pairSeconds.data(), nullptr);
    for (uint32_t a = 0; a < count; ++a)
        std::fill(ring.pairFirsts.begin() + starts[a], ring.pairFirsts.begin() + starts[a + 1], a);
    ring.ringHandles.resize(count);
    ring.ringPlaces.resize(count);
    const size_t stride = (size_t(count) + 3) & ~size_t(3);
    ring.wideStride = uint32_t(stride);
    ring.wide.resize(stride * 6);
    for (int k = 0; k < 3; ++k) {
        std::fill(ring.wide.begin() + k * stride + count, ring.wide.begin() + (k + 1) * stride, INFINITY);
        std::fill(ring.wide.begin() + (k + 3) * stride + count, ring.wide.begin() + (k + 4) * stride, -INFINITY);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const SweepBounds& w = sc.wide[i];
        ring.ringPlaces[i] = w.member;
        ring.ringHandles[i] = members[w.member].node.handle;
        for (int k = 0; k < 3; ++k) {
            ring.wide[k * stride + i] = w.lo[k];
            ring.wide[(k + 3) * stride + i] = w.hi[k];
        }
    }
    ring.wideRows.resize(size_t(count) * 8);
    for (uint32_t i = 0; i < count; ++i)
        WideRow(ring, i);
    ring.firstAsleep = firstAsleep;
    ring.pairsKept = true;
    ring.filedKept = false;
}

// A visit ended the search at `stop`: the clears placed after it never came, but every plain
// test before it would have cleared the bits. Each node whose last plain test was still to come
// is given the bit of its last test up to the stop. Rare, so it simply scans.
void UnwindSweptBits(const SweepMember* m, uint32_t count, uint32_t firstAsleep, uint64_t stop)
{
    const auto tested = [m](uint32_t a, uint32_t b) {
        return (m[a].words[0] & m[b].words[1]) == 0 && (m[b].words[0] & m[a].words[1]) == 0 &&
               (!(m[a].kind & kCollNodeSkipSleepers) || !m[b].asleep);
    };
    for (uint32_t n = 0; n < count; ++n) {
        if (m[n].lastPlain == kNoPlace || m[n].lastPlain <= stop)
            continue;
        uint64_t last = kNoPlace;
        if (n < firstAsleep)
            for (uint32_t b = count; b-- > n + 1 && last == kNoPlace;)
                if (m[b].eligible && m[b].plain && Place(n, b) <= stop && tested(n, b))
                    last = Place(n, b);
        for (uint32_t a = std::min(n, firstAsleep); a-- > 0 && last == kNoPlace;)
            if (m[a].eligible && m[a].plain && Place(a, n) <= stop && tested(a, n))
                last = Place(a, n);
        if (last != kNoPlace && (m[n].lastTest == kNoPlace || last > m[n].lastTest))
            Kind(m[n].node) &= ~kCollNodeSweptTest;
    }
}

// Where a ring's filed candidates and clears stand in the scratch.
struct SweepFiling {
    size_t members, starts, pairs, clears;
    uint32_t count;
    uint32_t firstAsleep;
};

// Gives the walk's share of the scratch back when the walk is done.
struct SweepFieldsFrame {
    std::vector<SweepFields>& fields;
    size_t size;
    ~SweepFieldsFrame() { fields.resize(size); }
};

// The walk over a ring's filed candidates: the pairs in the walk's order, each node's clear at
// the place of its last plain test.
int WalkCandidates(CollTree* tree, SweepScratch& sc, const SweepFiling& at, CollPairVisit visit, void* user)
{
    const uint32_t count = at.count;
    // Each member's kind and words by address, one step from its index. The addresses stay while
    // the nodes do; the values are read afresh every time, as a visit may change any node.
    const size_t fieldBase = sc.fields.size();
    sc.fields.resize(fieldBase + count);
    const SweepFieldsFrame frame{sc.fields, fieldBase};
    {
        const SweepMember* m = sc.members.data() + at.members;
        SweepFields* f = sc.fields.data() + fieldBase;
        for (uint32_t i = 0; i < count; ++i) {
            f[i].kind = &Kind(m[i].node);
            f[i].words = Words(m[i].node);
        }
    }

    // A visit or the search of a child ring may grow the scratch and move its arrays: they are
    // fetched again after every call that may search.
    for (uint32_t ia = 0; ia < at.firstAsleep; ++ia) {
        const SweepFields* f = sc.fields.data() + fieldBase;
        uint32_t* const kindA = f[ia].kind;
        const uint32_t* const wordsA = f[ia].words;
        const uint32_t kind = *kindA;
        if ((kind & kCollNodeManyObjects) && !(kind & kCollNodeNoInnerPairs) && (wordsA[0] & wordsA[1]) == 0) {
            const collNodeRef a = sc.members[at.members + ia].node;
            if (HasChildren(a)) {
                const collNodeRef inner = ChildRing(a);
                if (collRingSelfPairs(tree, Next(inner), inner, visit, user) == kStop) {
                    UnwindSweptBits(sc.members.data() + at.members, count, at.firstAsleep, Place(ia, 0));
                    return kStop;
                }
                f = sc.fields.data() + fieldBase;
            }
        }
        if (!PairEligible(kind))
            continue;
        const uint32_t* starts = sc.starts.data() + at.starts;
        uint32_t p = starts[ia];
        const uint32_t pairEnd = starts[ia + 1];
        uint32_t c = starts[count + 1 + ia];
        const uint32_t clearEnd = starts[count + 1 + ia + 1];
        const SweepClear* clears = sc.clears.data() + at.clears;
        if (p < pairEnd) {
            const collNodeRef a = sc.members[at.members + ia].node;
            const bool plainA = sc.members[at.members + ia].plain;
            const bool skipsSleepers = (kind & kCollNodeSkipSleepers) != 0;
            const uint32_t* pairs = sc.pairs.data() + at.pairs;
            do {
                const uint32_t ib = pairs[p++];
                // A clear goes before the test of the same pair: the test, when made, decides.
                for (; c < clearEnd && clears[c].b <= ib; ++c)
                    *f[clears[c].member].kind &= ~kCollNodeSweptTest;
                uint32_t* const kindB = f[ib].kind;
                const uint32_t* const wordsB = f[ib].words;
                // Eligible, compatible, and not a sleeper that a skips.
                if (!PairEligible(*kindB) || (wordsA[0] & wordsB[1]) != 0 || (wordsB[0] & wordsA[1]) != 0 ||
                    (skipsSleepers && (wordsB[0] & wordsB[1] & kCollWordAsleep) != 0))
                    continue;
                SweepMember* m = sc.members.data() + at.members;
                m[ia].lastTest = Place(ia, ib);
                m[ib].lastTest = Place(ia, ib);
                // Every pair taken here met the walk's own bounds test in the sweep, so it is not
                // made again: the test would mark both as having used a sweep when one moves, and
                // clear both otherwise.
                if (plainA && m[ib].plain) {
                    *kindA &= ~kCollNodeSweptTest;
                    *kindB &= ~kCollNodeSweptTest;
                } else {
                    NoteSweptBitsSet();
                    *kindA |= kCollNodeSweptTest;
                    *kindB |= kCollNodeSweptTest;
                }
                const collNodeRef b = m[ib].node;
                if (PairAfterBounds(tree, a, b, *kindA, *kindB, visit, user) == kStop) {
                    UnwindSweptBits(sc.members.data() + at.members, count, at.firstAsleep, Place(ia, ib));
                    return kStop;
                }
                f = sc.fields.data() + fieldBase;
                clears = sc.clears.data() + at.clears;
                pairs = sc.pairs.data() + at.pairs;
            } while (p < pairEnd);
        }
        for (; c < clearEnd; ++c)
            *f[clears[c].member].kind &= ~kCollNodeSweptTest;
    }
    return 0;
}

// Files the clears found (`lastPlain`) under their first member, each group by the second, into
// the scratch's clears from `clearBase`; `clearStarts` gets count + 1 offsets. Works in `keys`,
// which holds room for count + 2 entries a clear.
void FileClears(SweepScratch& sc, uint32_t count, uint32_t* clearStarts, size_t clearBase)
{
    const size_t clearCount = sc.lastPlain.size();
    uint32_t* cursor = sc.keys.data();
    uint32_t* clearB = cursor + count;
    uint32_t* clearIndex = clearB + clearCount;
    if (clearCount == 0)
        std::fill_n(clearStarts, count + 1, 0u);
    else
        FileByFirst(&sc.lastPlain[0].a, &sc.lastPlain[0].b, clearCount, sizeof(SweepClear) / sizeof(uint32_t), count,
                    clearStarts, cursor, clearB, clearIndex);
    for (size_t i = 0; i < clearCount; ++i)
        sc.clears[clearBase + i] = sc.lastPlain[clearIndex[i]];
}

// A ring's member as a sweep reads it; `barred`: the kind bits that keep it from being paired.
inline SweepMember ReadMember(const collNodeRef& n, bool sweeps, uint32_t barred)
{
    SweepMember m;
    m.node = n;
    m.kind = Kind(n);
    const uint32_t* w = Words(n);
    m.words[0] = w[0];
    m.words[1] = w[1];
    m.asleep = (w[0] & w[1] & kCollWordAsleep) != 0;
    m.eligible = (m.kind & kCollNodeHasObjects) && !(m.kind & barred);
    m.plain = !sweeps || !Moving(m.kind);
    m.lastPlain = kNoPlace;
    m.lastTest = kNoPlace;
    return m;
}

// Reads a ring's members from `first`, and the bounds of those that may be paired (none of the
// kind bits `barred`), numbered by their place in the ring; false when the ring is to be walked
// instead.
bool GatherMembers(std::vector<SweepMember>& members, std::vector<SweepBounds>& bounds, collNodeRef first,
                   const collNodeRef& head, bool sweeps, uint32_t barred, uint32_t& count, uint32_t& eligible,
                   uint32_t& firstAsleep)
{
    count = 0;
    eligible = 0;
    firstAsleep = ~0u;
    for (collNodeRef n = first; !Same(n, head); n = Next(n)) {
        const SweepMember m = ReadMember(n, sweeps, barred);
        if (m.asleep && firstAsleep == ~0u)
            firstAsleep = count;
        // Without a bounds test, or against a plane, every pair would be a candidate.
        if (m.eligible && (m.kind & (kCollNodeSkipBounds | kCollNodeHasPlane)))
            return false;
        if (m.eligible) {
            SweepBounds& b = bounds.emplace_back();
            if (!MemberBounds(m, b))
                return false;
            b.member = count;
            b.plain = m.plain ? 1u : 0u;
            b.tag = 0;
            ++eligible;
        }
        members.push_back(m);
        ++count;
    }
    if (firstAsleep == ~0u)
        firstAsleep = count;
    return true;
}

size_t ReadRingOf(CollPairKeptOrders& kept, const collNodeRef& head, bool sweeps, size_t other, uint32_t barred);

int SweepRingSelfPairs(CollTree* tree, const collNodeRef& first, const collNodeRef& head, CollPairVisit visit,
                       void* user)
{
    if (!tree->keptOrders) {
        // A tree whose rings are all short keeps nothing.
        int members = 0;
        for (collNodeRef n = first; !Same(n, head) && members < g_sweepMinimum; n = Next(n))
            members += PairEligible(Kind(n)) ? 1 : 0;
        if (members < g_sweepMinimum)
            return kWalkInstead;
    }
    CollPairKeptOrders& orders = KeptOrdersOf(tree);
    SweepScratch& sc = orders.scratch;
    SweepFrame frame(sc);
    const bool sweeps = !(tree->options & kCollTreeNoSweeps);
    uint32_t count, eligible, firstAsleep;
    // A ring that met another in this search or the last is read as the sweeps of two rings read
    // it, and shares what they read; the bounds are read until the first visit only. Any other
    // is read into the scratch, which is nearer at hand.
    const std::vector<SweepBounds>* read = &sc.bounds;
    const KeptRing* known = FindKeptRing(orders, head.handle);
    if (known && known->readAcross != 0 && orders.searches - known->readAcross <= 1 && Same(first, Next(head))) {
        const ReadRing& r = orders.readRings[ReadRingOf(orders, head, sweeps, ~size_t(0), kRingBarred)];
        if (!r.usable || int(r.eligible) < g_sweepMinimum)
            return kWalkInstead;
        count = r.count;
        eligible = r.eligible;
        firstAsleep = r.firstAsleep;
        sc.members.insert(sc.members.end(), r.members.begin(), r.members.end());
        read = &r.bounds;
    } else {
        sc.bounds.clear();
        if (!GatherMembers(sc.members, sc.bounds, first, head, sweeps, kRingBarred, count, eligible, firstAsleep))
            return kWalkInstead;
        if (int(eligible) < g_sweepMinimum)
            return kWalkInstead;
    }
    const std::vector<SweepBounds>& bounds = *read;
    const size_t memberBase = frame.members;
    KeptRing& kept = KeptRingOf(tree, head.handle);

    // Where the walk's plain tests would leave the swept-test bit cleared: as the pass before
    // found when nothing they depend on changed.
    const bool clearsStand = ClearsStand(kept, sc.members.data() + memberBase, count, firstAsleep);
    sc.lastPlain.clear();
    if (clearsStand) {
        SweepMember* m = sc.members.data() + memberBase;
        for (const SweepClear& c : kept.clears)
            m[c.member].lastPlain = Place(c.a, c.b);
    } else if (!FindLastPlainTests(sc.members.data() + memberBase, count, firstAsleep, sc.plain, sc.lastPlain)) {
        kept.clearsKept = false;
        return kWalkInstead;
    }

    const SweepMember* members = sc.members.data() + memberBase;
    uint32_t changed = 0;
    const bool standing = KeptMembersStand(kept, members, bounds.data(), eligible, firstAsleep, sc.leavers, changed);
    // A pass that changes the kept pairs or does not read every member's rows files afresh.
    const bool filedStand = standing && sc.leavers.empty() && changed == 0 && kept.filedKept &&
                            kept.testRowsKept && kept.filedCount == count;
    if (!standing || !sc.leavers.empty())
        kept.filedKept = false;
    // Kept pairs only pay while most passes take them as they stand or bring them along for a few
    // leavers: a ring whose pairs keep having to be found afresh is swept exactly for a while.
    bool useKept = true;
    if (standing && sc.leavers.empty()) {
        kept.misses = 0;
        ++t_sortCounts.reused;
    } else if (kept.exactPasses > 0 || kept.misses >= kKeptPairMisses) {
        if (kept.exactPasses == 0)
            kept.exactPasses = kExactPassesAfterMisses;
        --kept.exactPasses;
        kept.misses = 0;
        kept.pairsKept = false;
        kept.filedKept = false;
        kept.testRowsKept = false;
        useKept = false;
        const uint32_t* order = UpdateKeptOrder(kept, tree->keptOrders->marks, members, bounds.data(), eligible,
                                                SweepAxis(bounds, kept.axis), sc.keys);
        sc.found.clear();
        SweepCandidates<true>(sc, bounds.data(), order, eligible, kept.axis, firstAsleep);
    } else if (standing && sc.leavers.size() * kLeaversForSweep <= eligible) {
        // Not a miss: a few leavers cost less than the ring's exact sweep. A pile whose few awake
        // members roll about would otherwise be swept exactly nearly every pass.
        UpdateKeptPairs(kept, sc, bounds.data(), eligible, firstAsleep);
        ++t_sortCounts.updated;
    } else {
        // Found again about bounds widened, so that the next passes may take them as they are.
        ++kept.misses;
        sc.wide.assign(bounds.begin(), bounds.end());
        for (SweepBounds& w : sc.wide) {
            float wide[6];
            Widen(w, wide, 1);
            std::copy(wide, wide + 3, w.lo);
            std::copy(wide + 3, wide + 6, w.hi);
        }
        const uint32_t* order = UpdateKeptOrder(kept, tree->keptOrders->marks, members, sc.wide.data(), eligible,
                                                SweepAxis(sc.wide, kept.axis), sc.keys);
        sc.found.clear();
        SweepCandidates<false>(sc, sc.wide.data(), order, eligible, kept.axis, firstAsleep);
        KeepPairs(kept, sc, members, eligible, firstAsleep);
    }

    // The candidates whose bounds meet by the walk's own test, and the clears, filed under their
    // first member in the walk's order.
    const size_t pairBase = frame.pairs, startBase = frame.starts, clearBase = frame.clears;
    const size_t clearCount = clearsStand ? kept.clears.size() : sc.lastPlain.size();
    sc.starts.resize(startBase + 2 * (size_t(count) + 1));
    sc.keys.resize(size_t(count) + 2 * clearCount);
    if (filedStand) {
        sc.pairs.resize(pairBase + kept.filedPairs.size());
        std::copy(kept.filedPairs.begin(), kept.filedPairs.end(), sc.pairs.begin() + pairBase);
        std::copy(kept.filedStarts.begin(), kept.filedStarts.end(), sc.starts.begin() + startBase);
    } else if (!useKept) {
        const size_t pairCount = sc.found.size() / 2;
        sc.pairs.resize(pairBase + pairCount);
        FileByFirst(sc.found.data(), sc.found.data() + 1, pairCount, 2, count, sc.starts.data() + startBase,
                    sc.keys.data(), sc.pairs.data() + pairBase, nullptr);
    } else {
        // Without a branch a candidate: each is written, and kept by moving on when it meets.
        const SweepBounds* in = bounds.data();
        const size_t candidates = kept.pairFirsts.size();
        sc.pairs.resize(pairBase + candidates);
        uint32_t* out = sc.pairs.data() + pairBase;
        uint32_t* starts = sc.starts.data() + startBase;
        std::fill_n(starts, count + 1, 0u);
        const uint32_t* firsts = kept.pairFirsts.data();
        const uint32_t* seconds = kept.pairSeconds.data();
        size_t filed = 0;
        for (size_t p = 0; p < candidates; ++p) {
            const SweepBounds& first = in[firsts[p]];
            const SweepBounds& second = in[seconds[p]];
            const uint32_t meet = BoundsMeet(first, second) ? 1u : 0u;
            out[filed] = second.member;
            filed += meet;
            // The pairs come by their first member: its last one leaves the end of its group.
            starts[first.member + 1] = uint32_t(filed);
        }
        for (uint32_t m = 0; m < count; ++m)
            starts[m + 1] = std::max(starts[m + 1], starts[m]);
        sc.pairs.resize(pairBase + filed);
        // Kept with the rows they were tested with: the rows of members that changed were
        // brought up to date while they were checked, all of them when the members changed.
        if (!standing || !kept.testRowsKept || kept.testRows.size() != size_t(eligible) * 4 * kTestRows) {
            kept.testRows.resize(size_t(eligible) * 4 * kTestRows);
            for (uint32_t i = 0; i < eligible; ++i)
                KeepTestRows(in[i], kept.testRows.data() + size_t(i) * 4 * kTestRows);
            kept.testRowsKept = true;
        }
        kept.filedPairs.assign(out, out + filed);
        kept.filedStarts.assign(starts, starts + count + 1);
        kept.filedCount = count;
        kept.filedKept = true;
    }
    sc.clears.resize(clearBase + clearCount);
    uint32_t* clearStarts = sc.starts.data() + startBase + count + 1;
    if (clearsStand) {
        std::copy(kept.clearStarts.begin(), kept.clearStarts.end(), clearStarts);
        std::copy(kept.clears.begin(), kept.clears.end(), sc.clears.begin() + clearBase);
    } else {
        FileClears(sc, count, clearStarts, clearBase);
        KeepClears(kept, sc.members.data() + memberBase, count, firstAsleep, clearStarts,
                   sc.clears.data() + clearBase, clearCount);
    }

    // The walk, over the candidates only.
    return WalkCandidates(tree, sc, {memberBase, startBase, pairBase, clearBase, count, firstAsleep}, visit, user);
}

// ---- Sort and sweep of two rings against each other --------------------------------------------
//
// The pairs of two rings' members, each of the first against each of the second, are found by
// one sweep over both rings' bounds; only the pairs whose bounds meet are then taken, in the
// order of the walk of the two lists, through the same steps. As for one ring, a plain test
// that the walk would make and reject only clears the swept-test bits of both nodes, and that
// is put back at each node's last plain test in the walk's order.

// Whether the walk of the two lists tests (x, y): x of the first ring (index ix), y of the
// second (iy), by what was read of them. A sleeping x (in either word) stops its row at the
// first sleeping y, and sleepers stand last.
inline bool ListTested(const SweepMember& x, const SweepMember& y, uint32_t iy, uint32_t firstAsleep2)
{
    if (((x.words[0] | x.words[1]) & kCollWordAsleep) != 0 && iy >= firstAsleep2)
        return false;
    return (x.words[0] & y.words[1]) == 0 && (y.words[0] & x.words[1]) == 0 &&
           (!(x.kind & kCollNodeSkipSleepers) || !y.asleep);
}

// The last plain test of each plain member of either ring in the walk's order (rows of the
// first ring's members `x`, whose plain eligible members stand at `xs`; likewise `y`, `ys`),
// each handed to `found(ix, iy, ofFirst)`; only of the members `wanted(i, ofFirst)`. False when
// that would take more than `budget` steps.
template <typename Wanted, typename Found>
bool ForEachLastListPlainTest(const SweepMember* x, const std::vector<uint32_t>& xs, uint32_t firstAsleep1,
                              const SweepMember* y, const std::vector<uint32_t>& ys, uint32_t firstAsleep2,
                              long budget, Wanted wanted, Found found)
{
    // Sleepers stand last in both rings: a row that ends at the second ring's first sleeper
    // starts its search below it, and a sleeper of the second ring is tested only by members of
    // the first that are awake in both words, which stand before its first sleeper.
    const size_t awakeY = size_t(std::lower_bound(ys.begin(), ys.end(), firstAsleep2) - ys.begin());
    const size_t awakeX = size_t(std::lower_bound(xs.begin(), xs.end(), firstAsleep1) - xs.begin());
    // A member of the first ring: its row's last plain partner.
    for (const uint32_t ix : xs) {
        if (!wanted(ix, true))
            continue;
        const bool rowCut = ((x[ix].words[0] | x[ix].words[1]) & kCollWordAsleep) != 0;
        for (size_t q = rowCut ? awakeY : ys.size(); q-- > 0;) {
            if (--budget < 0)
                return false;
            if (ListTested(x[ix], y[ys[q]], ys[q], firstAsleep2)) {
                found(ix, ys[q], true);
                break;
            }
        }
    }
    // A member of the second ring: the last row that tests it plainly.
    for (const uint32_t iy : ys) {
        if (!wanted(iy, false))
            continue;
        for (size_t p = iy >= firstAsleep2 ? awakeX : xs.size(); p-- > 0;) {
            if (--budget < 0)
                return false;
            if (ListTested(x[xs[p]], y[iy], iy, firstAsleep2)) {
                found(xs[p], iy, false);
                break;
            }
        }
    }
    return true;
}

// The walk of two lists ended at `stop`: as UnwindSweptBits, over the walk's rows.
void UnwindListSweptBits(const SweepMember* m, uint32_t count1, uint32_t count2, uint32_t firstAsleep2,
                         uint64_t stop)
{
    const SweepMember* y = m + count1;
    for (uint32_t n = 0; n < count1 + count2; ++n) {
        if (m[n].lastPlain == kNoPlace || m[n].lastPlain <= stop)
            continue;
        uint64_t last = kNoPlace;
        if (n < count1) {
            for (uint32_t iy = count2; iy-- > 0 && last == kNoPlace;)
                if (y[iy].eligible && y[iy].plain && Place(n, iy) <= stop && ListTested(m[n], y[iy], iy, firstAsleep2))
                    last = Place(n, iy);
        } else {
            const uint32_t iy = n - count1;
            for (uint32_t ix = count1; ix-- > 0 && last == kNoPlace;)
                if (m[ix].eligible && m[ix].plain && Place(ix, iy) <= stop &&
                    ListTested(m[ix], y[iy], iy, firstAsleep2))
                    last = Place(ix, iy);
        }
        if (last != kNoPlace && (m[n].lastTest == kNoPlace || last > m[n].lastTest))
            Kind(m[n].node) &= ~kCollNodeSweptTest;
    }
}

// The ring of `head` as read for a sweep (its members with none of the kind bits `barred` may be
// paired), at its place among the tree's read rings: read afresh unless read already in this
// search, for the same bits or with no member barred by one and not the other; `other`: the
// place not to read into.
size_t ReadRingOf(CollPairKeptOrders& kept, const collNodeRef& head, bool sweeps, size_t other, uint32_t barred)
{
    const bool keep = kept.searchDepth > 0;
    if (keep)
        for (size_t i = 0; i < kept.readRings.size(); ++i) {
            ReadRing& r = kept.readRings[i];
            if (i != other && r.stamp == kept.readStamp && r.head == head.handle &&
                (r.barred == barred || (r.usable && !r.BarsApart())))
                return i;
        }
    // Into the first place not read in this search.
    size_t at = 0;
    while (at < kept.readRings.size() && (at == other || kept.readRings[at].stamp == kept.readStamp))
        ++at;
    if (at == kept.readRings.size())
        kept.readRings.emplace_back();
    ReadRing& r = kept.readRings[at];
    r.head = head.handle;
    // Outside a search from the top nothing read is kept.
    r.stamp = keep ? kept.readStamp : 0;
    r.members.clear();
    r.bounds.clear();
    r.plain.clear();
    r.barred = barred;
    r.barsApart = -1;
    r.crossReady = false;
    r.sweptBitsSetAtRead = SweptBitsSet();
    r.usable = GatherMembers(r.members, r.bounds, Next(head), head, sweeps, barred, r.count, r.eligible,
                             r.firstAsleep);
    return at;
}

// What the sweeps of two rings read of a ring besides its members and bounds.
void ReadForCross(ReadRing& r)
{
    if (r.crossReady)
        return;
    r.crossReady = true;
    __m128 lo = _mm_set1_ps(FLT_MAX), hi = _mm_set1_ps(-FLT_MAX);
    uint32_t plainKinds = 0;
    for (const SweepBounds& b : r.bounds) {
        lo = _mm_min_ps(lo, _mm_load_ps(b.lo));
        hi = _mm_max_ps(hi, _mm_load_ps(b.hi));
        if (b.plain) {
            r.plain.push_back(b.member);
            plainKinds |= r.members[b.member].kind;
        }
    }
    r.plainSwept = (plainKinds & kCollNodeSweptTest) != 0;
    _mm_storeu_ps(r.lo, lo);
    _mm_storeu_ps(r.hi, hi);
}

// Whether the rows from `lo` to `hi` and from `boxLo` to `boxHi` meet on x, y and z, edges included.
inline bool RowsMeet(__m128 lo, __m128 hi, __m128 boxLo, __m128 boxHi)
{
    return (_mm_movemask_ps(_mm_and_ps(_mm_cmple_ps(lo, boxHi), _mm_cmple_ps(boxLo, hi))) & 7) == 7;
}

// Appends the bounds of `r` that meet the box from `lo` to `hi`, numbered from `base` and tagged
// as of the first or the second ring; how many. `reachLo` and `reachHi` take the box about those
// appended.
uint32_t AppendReaching(std::vector<SweepBounds>& out, const ReadRing& r, const float* lo, const float* hi,
                        uint32_t base, bool second, float* reachLo, float* reachHi)
{
    const __m128 boxLo = _mm_loadu_ps(lo), boxHi = _mm_loadu_ps(hi);
    __m128 inLo = _mm_set1_ps(FLT_MAX), inHi = _mm_set1_ps(-FLT_MAX);
    uint32_t appended = 0;
    for (const SweepBounds& b : r.bounds) {
        const __m128 bLo = _mm_load_ps(b.lo), bHi = _mm_load_ps(b.hi);
        if (!RowsMeet(bLo, bHi, boxLo, boxHi))
            continue;
        inLo = _mm_min_ps(inLo, bLo);
        inHi = _mm_max_ps(inHi, bHi);
        SweepBounds& c = out.emplace_back(b);
        c.member += base;
        const SweepMember& m = r.members[b.member];
        const bool sleeper = second ? m.asleep : ((m.words[0] | m.words[1]) & kCollWordAsleep) != 0;
        c.tag = (second ? 1u : 0u) | (sleeper ? 2u : 0u);
        ++appended;
    }
    _mm_storeu_ps(reachLo, inLo);
    _mm_storeu_ps(reachHi, inHi);
    return appended;
}

// Keeps of the first `count` bounds those that meet the box from `lo` to `hi`, in their order;
// how many.
uint32_t KeepReaching(std::vector<SweepBounds>& bounds, uint32_t count, const float* lo, const float* hi)
{
    const __m128 boxLo = _mm_loadu_ps(lo), boxHi = _mm_loadu_ps(hi);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const SweepBounds& b = bounds[i];
        if (!RowsMeet(_mm_load_ps(b.lo), _mm_load_ps(b.hi), boxLo, boxHi))
            continue;
        if (kept != i)
            bounds[kept] = b;
        ++kept;
    }
    return kept;
}

// Two rings with this few pairs of members reaching across have each pair tested: cheaper than
// sorting them.
constexpr uint32_t kCrossPairsTestedEach = 1024;

// What the sweep of the bounds finds (the first `count1` of the first ring, the rest of the
// second), pair by pair: those of a member of each ring, not both sleepers, whose bounds meet on
// every axis and by the walk's own test.
void CrossCandidates(SweepScratch& sc, uint32_t count1)
{
    const SweepBounds* in = sc.bounds.data();
    const uint32_t count = uint32_t(sc.bounds.size());
    for (uint32_t i = 0; i < count1; ++i) {
        const SweepBounds& a = in[i];
        const __m128 lo = _mm_load_ps(a.lo), hi = _mm_load_ps(a.hi);
        for (uint32_t j = count1; j < count; ++j) {
            const SweepBounds& b = in[j];
            if ((a.tag & b.tag & 2u) != 0)
                continue;
            if (!RowsMeet(_mm_load_ps(b.lo), _mm_load_ps(b.hi), lo, hi) || !BoundsMeet(a, b))
                continue;
            sc.found.push_back(a.member);
            sc.found.push_back(b.member);
        }
    }
}

int SweepRingWithRing(CollTree* tree, const collNodeRef& head1, const collNodeRef& head2, CollPairVisit visit,
                      void* user)
{
    CollPairKeptOrders& orders = KeptOrdersOf(tree);
    SweepScratch& sc = orders.scratch;
    SweepFrame frame(sc);
    const bool sweeps = !(tree->options & kCollTreeNoSweeps);
    const size_t at1 = ReadRingOf(orders, head1, sweeps, ~size_t(0), kListBarred);
    const size_t at2 = ReadRingOf(orders, head2, sweeps, at1, kListBarred);
    // Read only until the first visit, which may read other rings into their places.
    ReadRing& r1 = orders.readRings[at1];
    ReadRing& r2 = orders.readRings[at2];
    if (!r1.usable || !r2.usable)
        return kWalkInstead;
    ReadForCross(r1);
    ReadForCross(r2);
    for (const uint32_t head : {head1.handle, head2.handle})
        if (KeptRing* ring = FindKeptRing(orders, head))
            ring->readAcross = orders.searches;
    const uint32_t count1 = r1.count, count2 = r2.count, firstAsleep1 = r1.firstAsleep, firstAsleep2 = r2.firstAsleep;
    if (int(r1.eligible + r2.eligible) < g_sweepMinimum || r1.eligible == 0 || r2.eligible == 0)
        return kWalkInstead;

    // The pairs of a member of each ring whose bounds meet by the walk's own test: the first
    // ring's bounds stand first, so each pair's first is of the first ring. Two sleepers, which
    // the walk never tests, are passed by in the sweep. Two groups mostly meet at their edges:
    // only the members whose bounds reach into the other ring's can pair across.
    sc.bounds.clear();
    sc.found.clear();
    // A member of the second ring can only meet one of the first that reaches into it, so it is
    // looked for about those alone; and the first ring's are kept only when they reach one of
    // the second's found so.
    float lo1[4], hi1[4], lo2[4], hi2[4];
    uint32_t reaching1 = AppendReaching(sc.bounds, r1, r2.lo, r2.hi, 0, false, lo1, hi1);
    uint32_t reaching2 = 0;
    if (reaching1 != 0) {
        reaching2 = AppendReaching(sc.bounds, r2, lo1, hi1, count1, true, lo2, hi2);
        if (reaching2 != 0) {
            const uint32_t kept1 = KeepReaching(sc.bounds, reaching1, lo2, hi2);
            if (kept1 == 0)
                reaching2 = 0;
            else if (kept1 != reaching1)
                sc.bounds.erase(sc.bounds.begin() + kept1, sc.bounds.begin() + reaching1);
            reaching1 = kept1;
        }
    }
    if (reaching2 != 0 && reaching1 * reaching2 <= kCrossPairsTestedEach) {
        CrossCandidates(sc, reaching1);
    } else if (reaching2 != 0) {
        const uint32_t eligible = reaching1 + reaching2;
        const int axis = SweepAxis(sc.bounds, -1);
        const uint32_t* order = SortBounds(sc.bounds.data(), eligible, axis, sc.keys);
        SweepCandidates<true, true>(sc, sc.bounds.data(), order, eligible, axis, ~0u);
    }
    if (sc.found.empty()) {
        // Nothing is visited: the walk's one lasting effect is the clears, in any order.
        // A member whose bit is clear already is left as it is, unsearched. While no bit was set
        // since a ring was read, what it read clear is clear still, unread.
        const uint64_t sweptBitsSet = SweptBitsSet();
        const bool readStands1 = r1.sweptBitsSetAtRead == sweptBitsSet;
        const bool readStands2 = r2.sweptBitsSetAtRead == sweptBitsSet;
        if (readStands1 && readStands2 && !r1.plainSwept && !r2.plainSwept)
            return 0;
        const auto bitSet = [&r1, &r2, readStands1, readStands2](uint32_t i, bool ofFirst) {
            const SweepMember& m = ofFirst ? r1.members[i] : r2.members[i];
            if ((ofFirst ? readStands1 : readStands2) && !(m.kind & kCollNodeSweptTest))
                return false;
            return (Kind(m.node) & kCollNodeSweptTest) != 0;
        };
        const auto clear = [&r1, &r2](uint32_t ix, uint32_t iy, bool ofFirst) {
            Kind((ofFirst ? r1.members[ix] : r2.members[iy]).node) &= ~kCollNodeSweptTest;
        };
        ForEachLastListPlainTest(r1.members.data(), r1.plain, firstAsleep1, r2.members.data(), r2.plain,
                                 firstAsleep2, LONG_MAX, bitSet, clear);
        return 0;
    }

    // The walk's clears, and its members, which the visits may change, in the scratch.
    const size_t memberBase = frame.members;
    sc.members.insert(sc.members.end(), r1.members.begin(), r1.members.end());
    sc.members.insert(sc.members.end(), r2.members.begin(), r2.members.end());
    SweepMember* placed = sc.members.data() + memberBase;
    // While no bit was set since both rings were read, and the visits change no node, a member
    // read clear and in no candidate pair keeps its bit clear through the walk: its clear is left
    // out. A search inside a visit may set bits all the same: the walk then files every clear
    // from there on.
    const uint64_t setsAtWalk = SweptBitsSet();
    bool clearsTrimmed = tree->keptOrders->visitsKeepNodes && r1.sweptBitsSetAtRead == setsAtWalk &&
                         r2.sweptBitsSetAtRead == setsAtWalk;
    if (clearsTrimmed) {
        sc.paired.assign(size_t(count1) + count2, 0);
        for (const uint32_t n : sc.found)
            sc.paired[n] = 1;
    }
    const auto wanted = [&sc, placed, count1, clearsTrimmed](uint32_t i, bool ofFirst) {
        const uint32_t n = ofFirst ? i : count1 + i;
        return !clearsTrimmed || (placed[n].kind & kCollNodeSweptTest) || sc.paired[n];
    };
    sc.lastPlain.clear();
    const auto keepClear = [&sc, memberBase, count1](uint32_t ix, uint32_t iy, bool ofFirst) {
        const uint32_t n = ofFirst ? ix : count1 + iy;
        sc.lastPlain.push_back({ix, iy, n});
        sc.members[memberBase + n].lastPlain = Place(ix, iy);
    };
    if (!ForEachLastListPlainTest(placed, r1.plain, firstAsleep1, placed + count1, r2.plain, firstAsleep2,
                                  long(count1 + count2) * kSweepBookkeepingSteps, wanted, keepClear))
        return kWalkInstead;
    // Every pair found has a member of each ring, the first ring's first: the second's by its
    // place in its ring.
    for (size_t i = 1; i < sc.found.size(); i += 2)
        sc.found[i] -= count1;

    // The candidates and the clears, filed under their first ring's member, each group by the
    // second ring's member.
    const size_t pairBase = frame.pairs, startBase = frame.starts, clearBase = frame.clears;
    const size_t pairCount = sc.found.size() / 2, clearCount = sc.lastPlain.size();
    sc.starts.resize(startBase + 2 * (size_t(count1) + 1));
    sc.keys.resize(size_t(count1) + 1 + 2 * clearCount + 1);
    sc.pairs.resize(pairBase + pairCount);
    FileByFirst(sc.found.data(), sc.found.data() + 1, pairCount, 2, count1, sc.starts.data() + startBase,
                sc.keys.data(), sc.pairs.data() + pairBase, nullptr);
    sc.clears.resize(clearBase + clearCount);
    uint32_t* clearStarts = sc.starts.data() + startBase + count1 + 1;
    FileClears(sc, count1, clearStarts, clearBase);

    // Every clear filed afresh, the walk being at (ix, iy): after a search inside a visit set bits
    // that the clears left out may have to clear. The rings were read only until the first visit:
    // their plain members are found again from the scratch.
    const auto fileEveryClear = [&sc, memberBase, count1, count2, firstAsleep1, firstAsleep2, startBase, clearBase,
                                 &keepClear](uint32_t ix, uint32_t iy, uint32_t& c, uint32_t& clearEnd) {
        std::vector<uint32_t> plain1, plain2;
        for (uint32_t n = 0; n < count1 + count2; ++n) {
            const SweepMember& m = sc.members[memberBase + n];
            if (m.eligible && m.plain)
                (n < count1 ? plain1 : plain2).push_back(n < count1 ? n : n - count1);
        }
        sc.lastPlain.clear();
        SweepMember* m = sc.members.data() + memberBase;
        ForEachLastListPlainTest(m, plain1, firstAsleep1, m + count1, plain2, firstAsleep2, LONG_MAX,
                                 [](uint32_t, bool) { return true; }, keepClear);
        const size_t clearCount = sc.lastPlain.size();
        sc.keys.resize(size_t(count1) + 1 + 2 * clearCount + 1);
        sc.clears.resize(clearBase + clearCount);
        uint32_t* starts = sc.starts.data() + startBase;
        FileClears(sc, count1, starts + count1 + 1, clearBase);
        // Those of the row at or before the visit stood at places the walk has passed.
        clearEnd = starts[count1 + 1 + ix + 1];
        for (c = starts[count1 + 1 + ix]; c < clearEnd && sc.clears[clearBase + c].b <= iy; ++c) {
        }
    };
    // The sets the walk expects: its own swept tests'.
    uint64_t setsExpected = setsAtWalk;

    // The walk of the rows over the candidates. A visit may grow the scratch: its arrays are
    // fetched again after each one.
    for (uint32_t ix = 0; ix < count1; ++ix) {
        const collNodeRef x = sc.members[memberBase + ix].node;
        if (!ListMember(x, true))
            continue;
        const bool xSkipsSleepers = (Kind(x) & kCollNodeSkipSleepers) != 0;
        const bool xAsleepInEither = AsleepInEither(x);
        const uint32_t rowEnd = xAsleepInEither ? firstAsleep2 : count2;
        const uint32_t* starts = sc.starts.data() + startBase;
        uint32_t p = starts[ix];
        const uint32_t pairEnd = starts[ix + 1];
        uint32_t c = starts[count1 + 1 + ix];
        uint32_t clearEnd = starts[count1 + 1 + ix + 1];
        while (p < pairEnd) {
            const uint32_t iy = sc.pairs[pairBase + p++];
            if (iy >= rowEnd)
                break;
            for (; c < clearEnd && sc.clears[clearBase + c].b <= iy; ++c)
                Kind(sc.members[memberBase + sc.clears[clearBase + c].member].node) &= ~kCollNodeSweptTest;
            SweepMember* m = sc.members.data() + memberBase;
            const collNodeRef y = m[count1 + iy].node;
            if (!ListMember(y, true) || !Compatible(x, y) || (xSkipsSleepers && Asleep(y)))
                continue;
            m[ix].lastTest = Place(ix, iy);
            m[count1 + iy].lastTest = Place(ix, iy);
            const bool plain = m[ix].plain && m[count1 + iy].plain;
            MarkSwept(x, y, !plain);
            setsExpected += plain ? 0 : 1;
            if (PairAfterBounds(tree, x, y, Kind(x), Kind(y), visit, user) == kStop) {
                UnwindListSweptBits(sc.members.data() + memberBase, count1, count2, firstAsleep2, Place(ix, iy));
                return kStop;
            }
            if (clearsTrimmed && SweptBitsSet() != setsExpected) {
                clearsTrimmed = false;
                fileEveryClear(ix, iy, c, clearEnd);
            }
        }
        for (; c < clearEnd; ++c)
            Kind(sc.members[memberBase + sc.clears[clearBase + c].member].node) &= ~kCollNodeSweptTest;
    }
    return 0;
}
} // namespace

int collRingSelfPairs(CollTree* tree, const collNodeRef& first, const collNodeRef& head, CollPairVisit visit,
                      void* user)
{
    const int swept = SweepRingSelfPairs(tree, first, head, visit, user);
    if (swept != kWalkInstead)
        return swept;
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
        if (!PairEligible(kind))
            continue;
        const bool skipsSleepers = (kind & kCollNodeSkipSleepers) != 0;
        for (collNodeRef b = Next(a); !Same(b, head); b = Next(b)) {
            const uint32_t kindB = Kind(b);
            if (!PairEligible(kindB))
                continue;
            if (!Compatible(a, b) || (skipsSleepers && Asleep(b)))
                continue;
            if (collPairTest(tree, a, b, Kind(a), kindB, visit, user) == kStop)
                return kStop;
        }
    }
    return 0;
}

int collTreeForEachPair(CollTree* tree, CollPairVisit visit, void* user, uint32_t flags)
{
    const SearchScope scope(tree, flags);
    const collNodeRef head = tree->rings.root;
    return collRingSelfPairs(tree, Next(head), head, visit, user);
}

int collTreePairsWithNode(CollTree* tree, const collNodeRef& node, CollPairVisit visit, void* user)
{
    const SearchScope scope(tree, 0);
    collListPairs(tree, {node, false}, {tree->rings.root, true}, visit, user);

    return 0;
}
