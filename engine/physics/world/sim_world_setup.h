#pragma once
// Creating, configuring and destroying a simulation world; material pairs; the fix-up of
// "SimulationData" resources.

#include "engine/physics/sim_world.h"

#include <cstdint>

// Creation flags.
constexpr uint32_t kSimCreateMaterialMatrix = 0x1;
constexpr uint32_t kSimCreateMaterialTriangle = 0x2;
constexpr uint32_t kSimCreateAutoRows = 0x4;
constexpr uint32_t kSimCreateOneRowPerPair = 0x8;
constexpr uint32_t kSimCreateNoPairRows = 0x10;
constexpr uint32_t kSimCreateNoJointRows = 0x20;
constexpr uint32_t kSimCreateThread = 0x20000000;
constexpr uint32_t kSimCreateDestroyed = 0x40000000;
constexpr uint32_t kSimCreateCallerStorage = 0x80000000;

// World flags set here.
constexpr uint32_t kSimWorldZeroGravity = 0x40;
constexpr uint32_t kSimWorldDelayedRest = 0x100000;
constexpr uint32_t kSimWorldCreated = 0x8000;

constexpr int32_t kSimDefaultContactCapacity = 8;
constexpr int32_t kSimMostAutoRows = 200;
constexpr int32_t kSimBuiltInMaterialCount = 15;

// The block of a world with these capacities: where each piece lies and the whole size.
struct SimWorldBlockLayout {
    size_t actorSentinel, activeSentinels[2], jointSentinel, springSentinel, systemSentinel;
    size_t contacts, events, cache, pairTable, pairSlots, workspace, threadBlock;
    size_t size;
};
SimWorldBlockLayout simWorldBlockLayout(int32_t pairCapacity, int32_t contactCapacity, int32_t solverRows,
                                        uint32_t creationFlags);
// Solver rows for the given request (negative: automatic with creation flag 0x4), rounded up
// to a multiple of 4.
int32_t simWorldSolverRows(int32_t requested, uint32_t creationFlags, int32_t jointCapacity, int32_t pairCapacity);

// Creates a world in `world` (caller storage) or in a new record. Returns the world, or null
// when its storage or simulation thread could not be had; then nothing is held and a caller's
// record carries creation flag 0x40000000.
SimWorld* simCreateWorld(SimWorld* world, int32_t pairCapacity, uint32_t flags, const float* materials,
                         int32_t materialCount, int32_t contactCapacity, int32_t jointCapacity, uint32_t userValue,
                         int32_t solverRows, uint32_t userValue2);
void simDestroyWorld(SimWorld* world);

void simWorldSetGravity(SimWorld* world, const Vector3& gravity);
void simWorldSetContactStiffness(SimWorld* world, float stiffness);
void simWorldSetParameters(SimWorld* world, int32_t type, float scale, float value, float unused, float stepLength);
void simWorldSetStepLength(SimWorld* world, float stepLength);
void simWorldSetIntegrator(SimWorld* world, SimWorldActorCallback* integrate);
void simWorldSetRestThresholds(SimWorld* world, float linearSpeed, float angularSpeed, float linearAcceleration,
                               float angularAcceleration, float delay, float drift, float orientationTolerance);
void simGetMaterialPairParams(const SimWorld* world, uint32_t materialA, uint32_t materialB, float* restitution,
                              float* friction, float* third, float* drag, float* angularDrag);

// The process-wide scale joint creation applies; 0.25 at load, 0.25 x scale after parameters.
float simSharedJointScale();
void simSetSharedJointScale(float scale);

// The built-in material tables (15 entries).
const float* simBuiltInMaterials();
const float* simBuiltInSecondMaterials();
