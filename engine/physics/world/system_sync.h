#pragma once
// Keeping bodies, systems and their animated actors in step through a world update: follow
// impulses before the substeps, the deforming meshes' per-update and end-of-update hooks,
// followers placed and systems driven from their animation in every pass, each system kind's
// per-pass work, animated actors moved after the bodies that drive them after each substep, and
// systems written back into their actors after the substeps. Batches of systems run as jobs on
// task pool 0, the updating thread taking part. None of it runs under world flag 0x400000.

#include "engine/physics/sim_world.h"
#include "platform/kernel/tasks/task_pool.h"

#include <cstdint>

struct SimActor;

constexpr const char* kSimSystemsFromActorsJobName = "Simulation Systems Update From Actors";
constexpr const char* kSimSystemWorkJobName = "Simulation Systems Update / Ragdoll";
constexpr const char* kSimActorsFromSystemsJobName = "Simulation Update Actors From Systems";
constexpr int kSimSystemJobPool = 0;
constexpr int32_t kSimSystemBatch = 128;
// Pending-job slots of the three jobs.
constexpr int kSimSlotFromActors = 2;
constexpr int kSimSlotFromActorsLast = 3;
constexpr int kSimSlotSystemWork = 4;
constexpr int kSimSlotActorsFromSystems = 1;

// The follow strength of a body whose system gives none (or that has no system).
constexpr float kSimDefaultFollowStrength = 0.2f;
float simGetDefaultFollowStrength();
// Returns the previous value.
float simSetDefaultFollowStrength(float strength);

// How a batch reaches the task pool; tests record through it. The default runs the batch with
// bkSubmitTask on the pool, the caller helping, and returns when it is done (the pool takes no
// name or pending slot).
using SimSystemJobSubmit = void (*)(const char* name, int pool, int slot, SimSystemRecord** systems, int32_t count,
                                    TaskJobFunction job, uintptr_t value1, uintptr_t value2);
// Installs a submitter (null: the default); returns the previous one.
SimSystemJobSubmit simSetSystemJobSubmit(SimSystemJobSubmit submit);

// Once per update: follow impulses of the linked bodies at the front of active ring 0.
void simWorldFollowImpulses(SimWorld* world, float frameTime);
// The per-update and end-of-update hooks of a body's deforming mesh; 1.
int simMeshUpdateHook(SimWorld* world, SimActor* body, const float* frameTime);
int simMeshEndHook(SimWorld* world, SimActor* body);

// Stage 9: followers placed at their actors' poses; systems that need it driven (in batches).
void simWorldSystemsFromActors(SimWorld* world, float passLength);
// Whether the system's parts must be placed from its animation in this pass.
int simSystemNeedsDrive(const SimSystemRecord* system, int lastSubstep);
// Job bodies: items are SimSystemRecord pointers; value1 is the pass length's bits, value2 the
// world flags (for the first and last substep).
void simSystemsFromActorsJob(void* systems, int count, int itemSize, uintptr_t passLength, uintptr_t worldFlags);
// Stage 11: attached systems follow their bodies, and the kinds with work do it (in batches).
void simWorldSystemWork(SimWorld* world, float passLength);
void simSystemWorkJob(void* systems, int count, int itemSize, uintptr_t passLength, uintptr_t unused);
// After each substep: animated actors moved by the bodies that drive them.
void simWorldUpdateNodes(SimWorld* world);
// After the substeps: systems written back into their actors.
void simWorldActorsFromSystems(SimWorld* world);
void simActorsFromSystemsJob(void* systems, int count, int itemSize, uintptr_t unused1, uintptr_t unused2);

// The ragdoll-with-drag extension (kind 4): set-up, and drag on every part.
void simDragSystemInit(SimSystemRecord* system);
void simDragSystemApply(SimSystemRecord* system);

// The bits of a float as a job value, and back.
uintptr_t simFloatJobValue(float value);
float simJobValueFloat(uintptr_t value);
