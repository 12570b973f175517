#pragma once
// The rings of a simulation world: bodies linked into the world and filed in the active rings as
// they sleep and wake, the listeners told of every body that leaves, joint records and compact
// springs linked in key order with the world's stiffness and damping, and the joint groups that
// number the sets of bodies joints tie together.

#include "engine/collision/collision_node.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/sim_world.h"

struct SimWorldListener;
using SimWorldListenerCallback = void(SimWorld* world, SimActor* body, SimWorldListener* listener);

// An entry of a world's listener list; not linked while both links are null. The links come
// first, so the list's head in the world is shaped like an entry.
struct SimWorldListener {
    SimRingLink link;
    SimWorldListenerCallback* callback;
};

// Links the body into the world: counted, filed, and its collision node put under the parent
// (the null node: the tree's top level). A body without collision or without a shape only
// remembers the parent; a static body is put to sleep.
void simWorldAddActor(SimWorld* world, SimActor* body, const CollNodeHandle& parent);
void simWorldLinkActor(SimWorld* world, SimActor* body, const CollNodeHandle& parent);
// Tells the listeners, wakes the body, takes its node out of the tree, releases its cached
// contacts and unlinks it from every ring; its world, group and island are cleared.
void simWorldRemoveActor(SimWorld* world, SimActor* body);
// Brings the body's animation-link flag (0x8000000) in line with its link and files it again:
// the actor ring's front with a link, its back without; awake bodies also in an active ring.
// Returns the body.
SimActor* simWorldRefileActor(SimWorld* world, SimActor* body);

void simWorldAddListener(SimWorld* world, SimWorldListener* listener);
void simWorldRemoveListener(SimWorld* world, SimWorldListener* listener);

// Links every record of the joint that holds the record into the joint ring by key (a spring
// into the spring ring), with the world's stiffness and damping, and joins its bodies' groups.
void simWorldAddJoint(SimWorld* world, SimJointRecord* record, int32_t key);
// Unlinks the joint's records. Returns the ring link that follows them (possibly the ring's
// sentinel), or null when none of them was in this world (nothing changes then) and for a spring.
SimRingLink* simWorldRemoveJoint(SimWorld* world, SimJointRecord* record);
void simWorldAddSpring(SimWorld* world, SimSpring* spring);
void simWorldRemoveSpring(SimWorld* world, SimSpring* spring);

void simWorldJoinGroups(SimWorld* world, SimJointRecord* joint);
void simWorldSplitGroups(SimWorld* world, SimJointRecord* joint);
void simJointApplyStiffnessRate(SimWorld* world, SimJointRecord* record);
void simJointApplyDampingRate(SimWorld* world, SimJointRecord* record);

// What a body's change of mass or shape asks of the joints in its world: the stiffness of every
// record that names the body follows its new mass; its local anchors move by minus the offset.
void simWorldRefreshJointMasses(SimWorld* world, SimActor* body);
void simWorldShiftJointAnchors(SimWorld* world, SimActor* body, const Vector3& offset);

// A world's destruction: every joint and spring leaves the rings (joints a system owns are
// unlinked without group work, so nothing stays linked into the world's block).
void simWorldReleaseJoints(SimWorld* world);
