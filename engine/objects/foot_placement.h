#pragma once
// Foot placement of a walker: once a frame the ground under each foot of the walker's actor is
// probed with a falling sphere, the root bone (the pelvis) is moved down or up through a damped
// spring, and one two-bone reach request per leg bends the leg so that its foot meets the ground.
// When the walker is not supported, moves fast, or its feet would have to reach very different
// heights, the adjustments relax back to zero instead, so the pose returns smoothly.

#include "maths/maths_types.h"

#include <cstdint>

struct Actor;
struct ActorConstraint;
struct ActorNode;
struct SimActor;
struct SimWorld;
class CQActorInstance;

constexpr int32_t kFootPlacementMaxLegs = 4;

// One damped spring along one axis: position, target, velocity, damping, stiffness.
struct SpringValue {
    float position;
    float target;
    float velocity;
    float damping;
    float stiffness;

    // velocity += ((target - position) x stiffness - velocity x damping) x dt, then
    // position += velocity x dt (the new velocity).
    void Update(float dt);
};

// value moved towards target by at most step.
float MoveTowards(float value, float target, float step);

// Another owner of the reach requests: an animation graph that runs the actor. Its list is
// {items, one word not used here, capacity, count}; the three operations point the graph at the
// pose of its first entry (1 when it has one), back at its own pose, and tell it the requests
// are written.
struct FootPlacementPoseSource {
    ActorConstraint* items;
    uintptr_t unused;
    int32_t capacity;
    int32_t count;
    int (*useEntryPose)(FootPlacementPoseSource* source);
    void (*useOwnPose)(FootPlacementPoseSource* source);
    void (*notify)(FootPlacementPoseSource* source, int value);
};

struct FootPlacement {
    FootPlacement();

    // Looks the bones up by their name keys. A key array may be null and an entry 0: that bone of
    // the leg is left as it was. A missing root bone, a missing bone of a leg or more than 4 legs
    // switch the module off, with a message.
    void SetupLegs(uint32_t rootKey, const uint32_t* footKeys, const uint32_t* middleKeys, const uint32_t* upperKeys,
                   int32_t count);
    // One frame: foot positions, the offsets, the pelvis and a reach request per leg. Legs whose
    // bones are missing are left out.
    void Update(int supported, float defaultHeight, float speed, SimWorld* world);
    // The leg and pelvis offsets for this frame (frame time from the engine's frame step).
    void Solve(int supported, float defaultHeight, float speed, SimWorld* world);
    // Fills groundHeights from a sphere falling from above each start (defaultHeight on a miss).
    void ProbeGround(SimWorld* world, float defaultHeight, const Vector3* starts);
    // Whether leg i has all three bones.
    bool LegReady(int32_t i) const;

    int32_t legCount;
    Vector3 footPositions[kFootPlacementMaxLegs];
    Vector3 footTargets[kFootPlacementMaxLegs];
    SpringValue pelvisSpring;
    float pelvisMin;
    float pelvisMax;
    float legOffsets[kFootPlacementMaxLegs];
    float adjustSpeed;
    float legRange;
    int32_t active;
    Actor* actor;
    ActorNode* rootBone;
    ActorNode* footBones[kFootPlacementMaxLegs];
    ActorNode* middleBones[kFootPlacementMaxLegs];
    ActorNode* upperBones[kFootPlacementMaxLegs];
    float groundHeights[kFootPlacementMaxLegs];
    float ikWeight;
    float speedLimit;
    uint32_t queryCategory;
    uint32_t queryIgnore;
    SimActor* excludedBody;
    FootPlacementPoseSource* poseSource;
};

// Appends a reach request to a list {items, capacity, count}: the weight clamped to 0..1, flag
// word 0. Dropped (0) when the list is full or has no items.
int footPlacementAddRequest(ActorConstraint* items, int32_t capacity, int32_t* count, const Vector3& target,
                            ActorNode* upper, ActorNode* middle, ActorNode* foot, float weight);

// What a walker's controller does with its module slot. Enable: with enable set and no module, one
// is made and returned (else null); a module is switched on or off, its actor and legs set when
// enabled (legs only with a root key), and its query words and excluded body set in every case.
FootPlacement* footPlacementEnable(FootPlacement** slot, int enable, Actor* actor, uint32_t rootKey,
                                   const uint32_t* footKeys, const uint32_t* middleKeys, const uint32_t* upperKeys,
                                   int32_t legCount, uint32_t category, uint32_t ignore, SimActor* excludedBody);
// The frame's drive, at the end of the controller's ground tracking: a module whose instance now
// has another actor is deleted (the slot cleared); nothing while the instance's flag 0x1 is clear;
// otherwise the actor is brought up to date with the node, the module updated and the instance
// marked dirty. Speed is the node's horizontal speed in units a second.
void footPlacementDriveFrame(FootPlacement** slot, CQActorInstance* instance, int supported, float defaultHeight,
                             float speed, SimWorld* world);
// Deletes the module in the slot and clears it.
void footPlacementDelete(FootPlacement** slot);
