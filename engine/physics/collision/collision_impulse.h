#pragma once
// Collision impulses: the restitution and friction impulse of one contact, and the world's two
// built-in callbacks that apply it to a collision event and to a cached contact.

#include "engine/collision/contact.h"
#include "engine/physics/sim_world.h"

#include <cstdint>

// Returned when the world takes no friction impulses and the tangential part was left out.
constexpr uint32_t kSimImpulseNormalOnly = 0x80;

// Applies (1 + e) x share of the normal relative velocity and mu x share of the tangential one
// to the bodies that take impulses; kSimImpulseNormalOnly when the world has no friction.
uint32_t simApplyCollisionImpulse(SimWorld* world, SimActor* a, SimActor* b, const CollContact* contact,
                                  const Vector3& velocity, float share, uint32_t flag);
void simBounceCallback(SimWorld* world, SimCollisionEvent* event, float share);
void simEventResponseCallback(SimWorld* world, SimContact* contact, float share);
