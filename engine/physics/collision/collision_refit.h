#pragma once
// Refitting a collision tree: a group's bounds enclose its children and its flag words are the
// AND of its children's. Refits can be deferred: while a package's resources are registered,
// refits only queue their tree, and the flush redoes each queued tree once, bottom up.

#include "engine/physics/collision/collision_tree.h"

#include <xmmintrin.h>

// Refit mode bits.
constexpr int kCollRefitBounds = 0x1;    // nodes of kind 0x40
constexpr int kCollRefitWords = 0x2;     // nodes of kind 0x800
constexpr int kCollRefitClimb = 0x4;     // then the parent, while it has a box
constexpr int kCollRefitChildren = 0x8;  // first the whole subtree, deepest first

// The length of motion from which a node counts as moving.
constexpr float kCollMovingLength = 0.0002f;
// A group's sphere is the one about the cube of its box's largest half extent.
constexpr float kCollCubeDiagonal = 1.7320508f;

void collTreeRefit(CollTree* tree, collNodeRef node, int mode);
// Mode 3 for every non-empty, awake node but the reserved group, children before parents.
void collTreeRefitAwake(CollTree* tree);
void collDeferRefits();
// Ends the deferral and refits every queued tree whole; the queue is empty afterwards.
void collFlushRefits();
// Appends the tree to the refit queue unless it waits there already.
void collQueueRefit(CollTree* tree);
// Takes the tree out of the refit queue (a tree being destroyed).
void collUnqueueRefit(CollTree* tree);
bool collRefitsDeferred();
namespace coll_refit_detail {
// A placed node's centre, and its sweep end's x, y and z (the end's w is left as it was).
inline void StoreCentreAndEnd(collNodeBlock* block, uint16_t slot, __m128 centre, __m128 motion)
{
    _mm_storeu_ps(&block->startPosition[slot].x, centre);
    Vector3& end = block->endPosition[slot];
    const __m128 reached = _mm_add_ps(centre, motion);
    _mm_storel_pi(reinterpret_cast<__m64*>(&end.x), reached);
    _mm_store_ss(&end.z, _mm_movehl_ps(reached, reached));
}
// A plane's node stands on its plane: the centre less its distance along the normal (lane w
// kept). Out of line: few nodes are planes.
void StoreOnPlane(const collNodeRef& node, __m128 centre, __m128 motion);
} // namespace coll_refit_detail

// Motion (x, y, z, length), the moving flag, the centre (projected onto a plane's node's plane)
// and the sweep end.
inline void collNodeSetMotion(const collNodeRef& node, const Vector3& position, const Vector3& motion, float length)
{
    // Every awake body is placed once a pass, so this is inline: one slot lookup, the kind read
    // and written once, one store per vector (the plane's projection, seldom needed, is out of
    // line). The vectors are read in pieces no wider than a caller's piecewise stores of them,
    // which a whole-vector read would wait on.
    collNodeBlock* const block = node.block;
    const uint16_t slot = collHandleSlot(node.handle);
    const __m128 m = _mm_setr_ps(motion.x, motion.y, motion.z, length);
    _mm_storeu_ps(&block->displacement[slot].x, m);
    uint32_t& kind = block->kindFlags[slot];
    const uint32_t moving = length >= kCollMovingLength ? kCollNodeIsMoving : 0;
    const uint32_t kindNow = (kind & ~kCollNodeIsMoving) | moving;
    kind = kindNow;
    const __m128 xy = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&position.x));
    const __m128 centre = _mm_movelh_ps(xy, _mm_unpacklo_ps(_mm_load_ss(&position.z), _mm_load_ss(&position.w)));
    if (kindNow & kCollNodeHasPlane)
        coll_refit_detail::StoreOnPlane(node, centre, m);
    else
        coll_refit_detail::StoreCentreAndEnd(block, slot, centre, m);
}
