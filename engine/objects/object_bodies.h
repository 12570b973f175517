#pragma once
// What the body and shape code of simulation objects shares: putting collision words on a
// body's node, destroying a body (and freeing the block it was laid out in), destroying a
// joint the object made, and where a prop's part record puts its body.

#include "engine/collision/sim_actor.h"
#include "maths/maths_types.h"

#include <cstdint>

class CQWorldNode;
class Transform;
struct NodeValue;
struct PropLocator;
struct SimJoint;
struct SimSystemRecord;

// Sets the body's collision node words by mask: with a refit of its parent when the node is
// in a tree, else on the node alone.
void simObjectApplyCollisionWords(SimActor* body, uint32_t mask0, uint32_t value0, uint32_t mask1, uint32_t value1);
// A description's collision words on the body's node, under the masks that keep the low bits
// of word 1 only ever set.
void simObjectApplyDescriptionWords(SimActor* body, const uint32_t words[2]);
// The collision group node a description's Node value names from the context node (the node
// of a collision-node behaviour), or the null handle.
collNodeRef simObjectResolveCollisionNode(NodeValue* value, CQWorldNode* context);
// Destroys the body; a body laid out in one block with its shape is freed here, once. Null.
SimActor* simObjectDestroyBody(SimActor* body);
// Where a prop's part record puts its body: the node's rigid matrix applied to the record's
// position, the record's rotation followed by the node's.
void simObjectPartPlacement(const Transform& nodeTransform, const PropLocator& record, Vector3* position,
                            Quaternion* rotation);
// The system's part list no longer names the body.
void simObjectForgetSystemPart(SimSystemRecord* system, const SimActor* body);
// Folds a shape's centre of mass c back into a copy of its data record, so that set-up of the
// copy (which expresses it about its own centre again) gives the same solid: cylinders,
// capsules and cones get the base c less half their length on y, an axis-aligned box moves by
// c, an oriented box's or sphere's centre becomes c; other kinds are left.
void simObjectFoldCentre(int32_t kind, const Vector3& c, void* data);
