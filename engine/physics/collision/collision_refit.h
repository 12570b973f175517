#pragma once
// Refitting a collision tree: a group's bounds enclose its children and its flag words are the
// AND of its children's. Refits can be deferred: while a package's resources are registered,
// refits only queue their tree, and the flush redoes each queued tree once, bottom up.

#include "engine/physics/collision/collision_tree.h"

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
// Motion (x, y, z, length), the moving flag, the centre (projected onto a plane's node's plane)
// and the sweep end.
void collNodeSetMotion(const collNodeRef& node, const Vector3& position, const Vector3& motion, float length);
