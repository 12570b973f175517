#pragma once
// The pair search of a collision tree: every pair of nodes whose bounds may touch is handed to
// a visit function, descending from groups into their children only as far as the bounds and
// the visit's answers allow. Only spheres, boxes and planes are tested here; the exact shape
// tests belong to the visit.

#include "engine/physics/collision/collision_tree.h"

#include <cstdint>

// Kind bits the search reads or writes.
constexpr uint32_t kCollNodeSkipBounds = 0x8;          // paired without a bounds test
constexpr uint32_t kCollNodeSweptTest = 0x20;          // its last bounds test used its sweep
constexpr uint32_t kCollNodeNoRingPairs = 0x100;       // never paired within its own ring
constexpr uint32_t kCollNodeNoListPairs = 0x200;       // never paired from a ring of a list pairing
constexpr uint32_t kCollNodeKeepWhole = 0x1000;        // paired as one against another group
constexpr uint32_t kCollNodeSkipSleepers = 0x4000;     // not paired with sleeping nodes

// A group is kept whole against another group when it is this much smaller.
constexpr float kCollKeepWholeRatio = 0.25f;

// The visit: -1 ends the whole search, 0 ends the descent below this pair, anything else lets
// the search go on into the pair's children.
using CollPairVisit = int (*)(CollTree* tree, const collNodeRef& a, const collNodeRef& b, void* user);

// A list of the search: one node, or the ring closed by the head node given.
struct CollPairList {
    collNodeRef node;
    bool ring;
};

// Search flag: the visits change nothing the search reads of any node of the tree (its ring, its
// words, position, radius and box, and its kind bits but the swept-test bit, which a search of
// the tree inside a visit changes), so what the search reads of a ring stands through them.
constexpr uint32_t kCollSearchVisitsKeepNodes = 0x1;

// Every pair within the tree (`flags`: search flags). -1 when a visit ended the search, else 0.
int collTreeForEachPair(CollTree* tree, CollPairVisit visit, void* user, uint32_t flags = 0);
// Every pair of a node that is in no tree with the tree's nodes. Always 0.
int collTreePairsWithNode(CollTree* tree, const collNodeRef& node, CollPairVisit visit, void* user);
// Pairs within a ring from `first` up to its head and, recursively, within its members.
int collRingSelfPairs(CollTree* tree, const collNodeRef& first, const collNodeRef& head, CollPairVisit visit,
                      void* user);
// Rings with at least this many members that may be paired are sorted and swept rather than
// walked pair by pair; the pairs, their order and the swept-test bits are the same. Returns
// the previous number (32 unless changed).
int collSetPairSweepMinimum(int members);
// A sorted ring's order along its axis is kept with the tree between passes and brought up to
// date by an insertion sort: members that moved a little shift a few places, members that
// joined (inserted, woken, moved in) are sorted in, members that left are dropped.
// The candidate pairs the sweep finds are kept with the order, found about bounds widened a
// little: while a ring keeps its members in their places and each stays within its widened
// bounds, the next passes take those pairs through the bounds test without sorting or sweeping;
// when a few members left theirs, only their pairs are found again. A ring whose members keep
// leaving is swept exactly for a while, keeping no pairs.
// Forgets every kept order of the tree (a tree being destroyed; a later search sorts afresh).
void collPairForgetKeptOrders(CollTree* tree);
// How many members the order kept for the ring of this head holds; -1 when none is kept.
int collPairKeptOrderSize(CollTree* tree, const collNodeRef& head);
// How the searches on this thread have ordered their sorted rings so far.
struct CollPairSortCounts {
    long fresh;    // sorted from nothing (first pass, new axis, or too much changed)
    long updated;  // a kept order brought up to date
    long reused;   // the kept candidate pairs taken as they stood: no member left its widened bounds
};
CollPairSortCounts collPairSortCounts();
// Bounds test of one pair, the visit, and the descent into their children.
int collPairTest(CollTree* tree, const collNodeRef& a, const collNodeRef& b, uint32_t kindA, uint32_t kindB,
                 CollPairVisit visit, void* user);
// Pairs between two lists.
int collListPairs(CollTree* tree, const CollPairList& list1, const CollPairList& list2, CollPairVisit visit,
                  void* user);
// The bounds test; sets kind bit 0x20 on both nodes when it used a sweep, clears it otherwise.
bool collNodesOverlap(CollTree* tree, uint32_t options, const collNodeRef& a, const collNodeRef& b, uint32_t kindA,
                      uint32_t kindB);
// The bounds test of a node against a node with a plane.
bool collNodePlaneOverlap(CollTree* tree, uint32_t options, const collNodeRef& node, const collNodeRef& planeNode);
