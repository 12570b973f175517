#pragma once
// Advancing a simulation world: the per-frame update with its fixed-length substeps, the
// passes of a substep, and the step that runs the stages of one pass in their order. Stages
// are reached through the step hooks below; a null hook means the stage has nothing to do yet.

#include "engine/physics/sim_world.h"

#include <cstdint>

struct SimCollisionEvent;

// World flags the update and the substep keep for the stages.
constexpr uint32_t kSimWorldFinalPass = 0x1;
constexpr uint32_t kSimWorldOnePass = 0x8;           // no time-of-impact splitting
constexpr uint32_t kSimWorldNoFollowImpulses = 0x400;
constexpr uint32_t kSimWorldNoMeshHooks = 0x800;
constexpr uint32_t kSimWorldPaused = 0x10000;
constexpr uint32_t kSimWorldLastSubstep = 0x40000;
constexpr uint32_t kSimWorldNoSystemSync = 0x400000;
constexpr uint32_t kSimWorldFirstSubstep = 0x800000;
// The update's flags argument: keep the world's own flags.
constexpr uint32_t kSimUpdateKeepFlags = 0x80000000;

// Stage flags the step tests.
constexpr uint32_t kSimStageConstraintPasses = 0x3f;
constexpr uint32_t kSimStageContactResponse = 0x40;
constexpr uint32_t kSimStageContactCorrection = 0x80;
constexpr uint32_t kSimStageEventCallbacks = 0x100;
constexpr uint32_t kSimStageJointForces = 0x200;

// Creation flags the step tests.
constexpr uint32_t kSimCreateNoSleep = 0x40;
constexpr uint32_t kSimCreateSleepBySystem = 0x80;

// Collision event bits.
constexpr uint32_t kSimEventNotAnswered = 0x4;       // feature flags: never answered
constexpr uint32_t kSimEventHandled = 0x1;           // handled flags: answered in this pass

// Body bits the step tests.
constexpr uint32_t kSimActorSwept = 0x200;           // its events are always answered
constexpr uint32_t kSimUserEventCallbacks = 0x100;   // shared with the world's stage flags

using SimWorldActorVisit = int(SimWorld* world, SimActor* body, void* user);

// The stages other subsystems bring. Each is called on the updating thread; null skips it.
struct SimStepHooks {
    // Body motion: the built-in force, integrate (prediction) calls for a world whose own are
    // null; the velocity integration of one body; its velocity mask, speed limits, prediction
    // and rest test.
    SimWorldActorCallback* force;
    SimWorldActorCallback* integrate;
    SimWorldActorCallback* integrateVelocity;
    SimWorldActorCallback* predictAndRest;
    // Contact cache: refresh, response, correction, new records from the pass's events.
    void (*refreshContacts)(SimWorld* world);
    void (*contactResponse)(SimWorld* world, float passLength);
    void (*contactCorrection)(SimWorld* world);
    void (*cacheNewContacts)(SimWorld* world);
    // Joints: preparation and breaking, joint forces, springs.
    void (*prepareJoints)(SimWorld* world, float passLength);
    void (*applyJointForces)(SimWorld* world, float passLength);
    void (*applySprings)(SimWorld* world, float passLength);
    // Islands: the sleep pass by systems or by contact islands.
    void (*sleepBySystem)(SimWorld* world);
    void (*sleepByIsland)(SimWorld* world);
    // Constraint passes over contacts and joints.
    void (*constraintPasses)(SimWorld* world, float passLength);
    // Collision detection, event reduction and the event callbacks; the built-in bounce call
    // for a world whose own is null.
    void (*collisionDetect)(SimWorld* world);
    void (*reduceContacts)(SimWorld* world);
    void (*contactCallbacks)(SimWorld* world);
    SimWorldBounce* bounce;
    // Systems and animation: systems from their bodies, the system update, bodies from their
    // systems, world nodes from their bodies, the follow impulses of linked bodies, and the
    // per-update and end-of-update calls of deforming mesh shapes.
    void (*systemsFromActors)(SimWorld* world, float passLength);
    void (*systemUpdate)(SimWorld* world, float passLength);
    void (*actorsFromSystems)(SimWorld* world);
    void (*nodesFromActors)(SimWorld* world);
    void (*followImpulses)(SimWorld* world, float frameTime);
    SimWorldActorCallback* meshUpdate;
    void (*meshEnd)(SimWorld* world, SimActor* body);
};

// The hooks in use: the built-in stages unless a table was installed.
const SimStepHooks& simGetStepHooks();
// Installs a table (null restores the built-in one); returns the previous table.
const SimStepHooks* simSetStepHooks(const SimStepHooks* hooks);

// Advances the world by the frame time in substeps of its step length. Flags replace the
// world's flags unless bit 31 is set. Returns the passes run: 0 when paused, and 0 with a
// message when another update is running in this process (the stages keep process-wide
// state) or the step length cannot advance the world.
int32_t simWorldUpdate(SimWorld* world, float frameTime, uint32_t flags, uint32_t collisionOptions);
// One substep: passes until the step is used up, the last one final. Returns the passes run.
int32_t simWorldSubstep(SimWorld* world, float stepLength, uint32_t unusedFlags, uint32_t collisionOptions);
// One pass of the stages; returns the time it consumed (at most passLength).
float simWorldStep(SimWorld* world, float passLength, uint32_t flags, uint32_t collisionOptions);

// Visits the bodies of active ring 0 or 1 in ring order until a visit returns 0; 1 when every
// visit went on. Each body's successor is read first, so a visit may unlink its body.
int simWorldForEachActive(SimWorld* world, SimWorldActorVisit* visit, void* user, int ring);
// The same for the bodies whose flags under `mask` equal `value`; with `frontOnly` the walk
// ends at the first body without an animation link.
int simWorldForEachActiveMasked(SimWorld* world, SimWorldActorVisit* visit, void* user, int ring, uint32_t mask,
                                uint32_t value, int frontOnly);

// An event rests when it touches at the start of the pass, or so near it and so slowly that
// answering it cannot wait for the impact.
bool simEventIsResting(const SimCollisionEvent& event);
// Answers the groups of resting events; bodies that were bounced are predicted again.
void simWorldAnswerRestingEvents(SimWorld* world, float passLength);
// Answers every group of events, resting or not.
void simWorldAnswerAllEvents(SimWorld* world);
// Cuts the pass at the earliest impact and answers the events there; returns the time the
// pass consumes.
float simWorldAdvanceToImpact(SimWorld* world, float passLength);
