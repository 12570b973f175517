#pragma once
// Answering cached contacts between passes: penalty forces against the contact depth with
// friction and damping impulses (the response stage), and collision impulses through the
// world's event response (the correction stage).

#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_contact.h"

#include <cstdint>

// World flags the response reads.
constexpr uint32_t kSimWorldNoFriction = 0x80;      // no friction impulses
constexpr uint32_t kSimWorldNoContactDamping = 0x100;

// User flags of bodies whose contacts the stages answer (shared with the world's stage flags).
constexpr uint32_t kSimUserContactResponse = 0x40;
constexpr uint32_t kSimUserContactCorrection = 0x80;
constexpr uint32_t kSimUserNoAlignedSplit = 0x80000000;  // ring contacts each carry the whole force

// Penalty force: above this approach speed the force falls with its square.
constexpr float kSimApproachSpeedCap = 20.0f;
// Ring contacts whose normals lie this close share the force.
constexpr float kSimAlignedCosine = 0.94f;

// The penalty of a depth: piecewise linear, steeper as the depth grows, then gentle.
float simContactPenalty(float depth);

void simContactResponseStage(SimWorld* world, float passLength);
void simContactRespond(SimWorld* world, SimContact* rec, float passLength);
// The built-in contact response callback.
void simContactResponse(SimWorld* world, SimContact* rec, int applyToB, int applyToA, float inverseMass,
                        float passLength);
float simContactNormalForce(const SimWorld* world, const SimContact* rec, float inverseMass);
// The more approaching of the record's first and current normals into out; the relative
// velocity along it.
float simContactPickNormal(const SimContact* rec, Vector3* out);
// The friction impulse along the unnormalised tangent of the given length, at most mu x force x
// the pass length.
void simContactFrictionImpulse(SimWorld* world, SimContact* rec, SimActor* a, SimActor* b, int applyToB,
                               int applyToA, const Vector3& tangent, float tangentLength, float force,
                               float passLength);
void simContactCorrectionStage(SimWorld* world);
