#pragma once
// A fluid volume with a surface plane: bodies that touch the fluid body are lifted by the
// volume they displace, slowed by drag, and may raise the surface. The fluid body's contact
// callback does the work; the world calls the system's pre-step before its contacts.

#include "engine/physics/sim_world.h"
#include "maths/maths_types.h"
#include "platform/kernel/memory/memory.h"

#include <cstdint>

struct SimActor;

// The record of a buoyancy system with room for its one body (the fluid body).
struct SimBuoyancySystem {
    SimSystemRecord record;
    SimActor* bodySlots[1];
    uint32_t callerStorage;  // nonzero: the storage is the caller's, never freed here
};

// Creates the system in the storage given or a new "Simulation" block: the fluid body with a
// shape of the kind on `fluidData` (dimensions record, or the mesh for kind 5) and the surface
// body with the plane y = 1 at the origin, then the level. Null with a message, and nothing
// held, when a block, shape or body cannot be had.
SimSystemRecord* simCreateBuoyancySystem(SimBuoyancySystem* storage, int32_t fluidKind, void* fluidData,
                                         float baseLevel, float area, float density, float linearDrag,
                                         float quadraticDrag, uint32_t flags, void* owner);
// Runs the system's destroy callback, destroys its bodies and frees the record unless the
// storage is the caller's. What the world's system destruction does for this kind.
void simReleaseBuoyancySystem(SimSystemRecord* system);

void simBuoyancySetPoint(SimSystemRecord* system, const Vector3& point);
void simBuoyancySetOrientation(SimSystemRecord* system, const Quaternion& orientation);
void simBuoyancySetLevel(SimSystemRecord* system, float level);
// Before each step's contacts: nothing displaced yet, the level at its base.
void simBuoyancyPreStep(SimSystemRecord* system);
// The surface body's placed plane from the orientation, point and level.
void simBuoyancyUpdatePlane(SimSystemRecord* system);
void simBuoyancyDestroy(SimSystemRecord* system);
// The surface normal: the orientation's turned y axis.
void simBuoyancySurfaceNormal(const SimSystemRecord* system, Vector3* out);

// The fluid body's contact callback: lift and drag on `other`; 0 for the body the system
// ignores, else 1.
int simBuoyancyContact(SimWorld* world, SimActor* fluid, SimActor* other, void* records, int32_t count, int32_t side);
// Lift of the displaced volume along the surface normal, at most twice the body's weight, at
// the point (world) or the centre of mass.
void simBuoyancyLift(SimWorld* world, SimSystemRecord* system, SimActor* body, const Vector3* point, float volume);
// Linear and quadratic drag at the point (world) or the centre of mass, each capped to what
// half a step can stop; with angular also against the spin.
void simBuoyancyDrag(SimWorld* world, SimSystemRecord* system, SimActor* body, const Vector3* point,
                     int withAngular);
// The Stokes factors of a body moving at `velocity`: linear and angular.
void simStokesDrag(SimWorld* world, const SimActor* body, const Vector3& velocity, int ignored, float* outLinear,
                   float* outAngular);
