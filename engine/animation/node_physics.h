#pragma once
// Node physics drivers: a node that swings after its parent like a weight on a stiff string
// (tails, antennae, hanging things). The node update steps an active driver when the actor
// advanced, or else applies its last results. A two-part driver is two records back to back;
// the second turns the node itself about its own position.

#include <cstddef>
#include <cstdint>

#include "engine/animation/actor.h"

// Optional adjustment on a driver's last step: it may change the new position and velocity.
using NodePhysicsCallback = void (*)(Actor* actor, ActorNode* node, NodePhysicsDriver* driver, Vector3* position,
                                     Vector3* velocity, const Vector3& pivot);

// Driver flags.
constexpr uint32_t kNodePhysicsStoreLocal = 0x1;   // results go into the local pose too
constexpr uint32_t kNodePhysicsAngleLimits = 0x2;  // no deviation chord; the parent's turn is clamped
constexpr uint32_t kNodePhysicsWantSecondPart = 0x4;
constexpr uint32_t kNodePhysicsSecondPart = 0x8;   // the record has a second part (set by the library)

// A constant fall per step (980 / 3600).
constexpr float kNodePhysicsGravityStep = 0.27222222f;
// Physics runs two steps when the actor's last step exceeds this.
constexpr float kNodePhysicsDoubleStep = 1.5f;

struct NodePhysicsDriver {
    Vector3 position;               // the simulated point, world space
    Vector3 velocity;               // its movement per step
    Vector3 localPosition;          // result: the node's position in its parent's space
    Quaternion parentOrientation;   // result: the parent's local orientation
    float damping;
    float stiffness;
    float deviationAngle;           // radians
    float gravity;
    uint32_t flags;
    uint32_t nodeKey;
    float firstLimits[2];           // minimum, maximum of the second decomposed angle
    float secondLimits[2];          // minimum, maximum of the third decomposed angle
    uintptr_t callbackData;
    NodePhysicsCallback callback;
};

// 112 bytes at pointer width 4 (the callback data and the callback are the pointer-wide
// fields); a two-part driver is two records.
constexpr size_t NodePhysicsDriverSize(size_t pointerWidth)
{
    return (4 * 16 + 4 * 4 + 2 * 4 + 4 * 4 + 2 * pointerWidth + pointerWidth - 1) / pointerWidth * pointerWidth;
}
static_assert(NodePhysicsDriverSize(4) == 112);
static_assert(NodePhysicsDriverSize(sizeof(void*)) == sizeof(NodePhysicsDriver));

// Attaches (or re-parameterises and restarts) the node's driver and marks the node active;
// enable 0 only clears the mark and answers the kept driver. Null, with the node unmarked,
// when the driver cannot be allocated or the node has no parent.
NodePhysicsDriver* bEnableNodePhysics(ActorNode* node, Actor* actor, int enable, float damping, float stiffness,
                                      float deviationAngle, float gravity, NodePhysicsCallback callback,
                                      uintptr_t callbackData, uint32_t flags, float firstMin, float firstMax,
                                      float secondMin, float secondMax);
// Steps the driver (each part) and applies the results.
void bStepNodePhysics(ActorNode* node, Actor* actor, int steps);
// Writes a driver's results into the hierarchy about a pivot (null: the parent). The node
// itself as pivot applies the second part of a two-part driver.
void bApplyNodePhysics(ActorNode* node, Actor* actor, ActorNode* pivot);
// Applies every part's last results, as a frame without a step needs.
void bApplyNodePhysicsResults(ActorNode* node, Actor* actor);
// One part: `steps` fixed steps about the parent (or the node itself), results left in the driver.
void bStepNodePhysicsDriver(NodePhysicsDriver* driver, ActorNode* node, ActorNode* parent, Actor* actor, int steps);
