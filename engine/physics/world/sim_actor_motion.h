#pragma once
// The per-body stages of a pass for the awake bodies: forces (axis lock, shape placement,
// gravity and controllers through the force callback, drag of the medium), velocity
// integration, the prediction of the next pose with its speed limits and plane lock, and the
// rest test that marks bodies that may go to sleep. The stages accumulate and predict only;
// the pass commits the predicted pose at its end.

#include "engine/physics/sim_world.h"

#include <cstdint>

// World flag: the medium has no drag (its viscosity is 0).
constexpr uint32_t kSimWorldNoDrag = 0x200;

// Runs a body's controllers for one pass: the body's controller list unless another call is
// installed (null: none run).
using SimActorControllerRun = void(SimWorld* world, SimActor* body, float passLength);
// Installs the controller call (null: none); returns the previous one.
SimActorControllerRun* simSetActorControllerRun(SimActorControllerRun* run);
SimActorControllerRun* simGetActorControllerRun();

// The force stage of one body: axis lock, shape placed at its pose, its own force callback or
// the world's (built-in: simDefaultForceCallback), then drag. Returns 1.
int simActorForceStage(SimWorld* world, SimActor* body, float* passLength);
// Gravity (unless switched off for the world or the body), then the body's controllers.
void simDefaultForceCallback(SimWorld* world, SimActor* body, float passLength);
// The body's gravity acceleration: its own vector, its world's, or the fallback outside a world;
// each times the body's gravity factor. w = 1.
void simActorGravity(const SimActor* body, Vector3* out);

// Scales v's x, y, z down to the limit length when it is longer.
void simClampLength(Vector3* v, float limit);
// Forces and torques into velocities (capped accelerations); clears the accumulators.
void simActorIntegrateVelocity(SimWorld* world, SimActor* body, float passLength);

// The velocity mask for the world's plane lock (1-6; anything else keeps every axis), w = 1.
Vector3 simPlaneLockMask(int32_t planeLock);
// Sets the world's velocity mask from its plane lock.
void simWorldSetVelocityMask(SimWorld* world);
// Displacement, predicted position and predicted orientation of a dynamic, unheld body.
void simDefaultIntegrateCallback(SimWorld* world, SimActor* body, float passLength);
// Speed limits, prediction (the world's integrate callback or the default) and the rest test of
// a dynamic body; any other body in the active ring goes to sleep.
void simActorIntegrateAndTest(SimWorld* world, SimActor* body, float passLength);
// Sets or clears the body's resting (0x40) and ready-to-sleep (0x2) bits.
void simActorRestTest(SimWorld* world, SimActor* body);

// The step's per-body stages, in the step hooks' shape.
void simActorForceStep(SimWorld* world, SimActor* body, float passLength);
void simActorPredictAndRestStep(SimWorld* world, SimActor* body, float passLength);
