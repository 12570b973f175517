#pragma once
// Constraint passes: the cached contacts and joint records of a world solved island by island as
// one dense (complementarity) problem. The force pass balances the accumulated forces, the
// impulse pass the velocities, the position pass the penetrations and joint separations. Passes
// whose stage bits ask for the same records share each island's rows and matrix. The pass state
// (switches, options, the island's rows) is the process's: one world at a time runs its passes.

#include "engine/physics/sim_world.h"

#include <cstdint>

struct SimContact;
struct SimJointRecord;

// Pass kinds (also the island keys of their islands).
constexpr int kSimForcePass = 0;
constexpr int kSimImpulsePass = 1;
constexpr int kSimPositionPass = 2;

// Stage flag: joint records take part in the impulse pass.
constexpr uint32_t kSimStageJointImpulses = 0x10;

// Row flags beside the solvers' unilateral and bilateral bits.
constexpr int32_t kSimRowJoint = 0x800;
constexpr int32_t kSimRowAxis0 = 0x1000;             // 0x2000, 0x4000: linear axes 1 and 2
constexpr int32_t kSimRowSwingLever = 0x8000;
constexpr int32_t kSimRowFourLimit0 = 0x10000;       // shifted left by the limit's index
constexpr int32_t kSimRowTwistLever = 0x100000;
constexpr int32_t kSimRowSphereLimit = 0x200000;     // radial limit row on axis 1 or 2
constexpr int32_t kSimRowDiscLimit = 0x400000;       // radial limit row on axis 0
constexpr int32_t kSimRowLast = 0x800000;            // last row of its contact or record
constexpr int32_t kSimRowNegative = 0x1000000;       // acts on the negative side
constexpr int32_t kSimRowFreshTerms = 0x2000000;     // the next row has other arms
constexpr int32_t kSimRowSeparation = 0x4000000;     // a record's single separation row
constexpr int32_t kSimRowSkippedRecords = 0xff;      // rowless records before a record's first row
constexpr int32_t kSimRowContact = 0x800100;

// World flag: forces and impulses act at the body centres (with kSimWorldLinearContacts, 0x10,
// rows have no angular terms at all).
constexpr uint32_t kSimWorldNoLeverArms = 0x20;
// Collision options the passes read.
constexpr uint32_t kSimOptionWarmStart = 0x1;
constexpr uint32_t kSimOptionIterative = 0x2;
constexpr uint32_t kSimOptionSingleSeparationRow = 0x4;
constexpr uint32_t kSimOptionLeverRows = 0x10;

// Rows of one island at most, whatever the world's solver rows.
constexpr int32_t kSimPassMostRows = 256;
// An island with more rows than that (or than the world's solver rows) is solved in blocks of
// rows, one after another, and the blocks are swept this many times in a step: each later sweep
// solves a block for the change of its stored values against what the other blocks did since.
constexpr int32_t kSimPassBlockSweeps = 8;
// Rows of one such block at most.
constexpr int32_t kSimPassBlockRows = 32;
// Share of its own diagonal added to each row's diagonal in such a block.
constexpr float kSimPassBlockSoftening = 0.001f;

// A joint error within this band makes no limit row.
constexpr float kSimJointErrorBand = 0.002f;
// The impulse pass corrects contacts deeper than this, at this rate a unit of depth beyond.
constexpr float kSimContactCorrectionDepth = 2.0f;
constexpr float kSimContactCorrectionRate = 7.0f;
// The impulse pass closes joint errors at this rate.
constexpr float kSimJointCorrectionRate = 25.0f;

// What one row stands for: its contact or joint record, the bodies it acts on (null: none or
// not moved by it) and, for joint rows, which stored component it keeps.
struct SimPassRow {
    SimContact* contact;
    SimJointRecord* record;
    SimActor* actorA;
    SimActor* actorB;
    int32_t component;        // axis or four-limit index; 0 for the other rows
};

// The rows of the island built last, in the world's solver workspace.
struct SimPassRows {
    int32_t n;                // rows built
    int32_t stride;           // of the matrix: n
    float* matrix;            // A, n x n
    float* copy;              // the direct solve's copy of A
    float* rhs;               // b
    float* lambda;
    float* step;              // x
    float* motion;            // the complementarity solver's a
    float* inverseDiagonal;
    float* negatedRhs;
    int32_t* flags;
    int32_t* marks;
    int32_t* states;
    float* deltaLambda;
    float* deltaA;
    float* reducedMatrix;
    float* reducedRhs;
    float* directions;        // 4 floats a row
    float* armsA;
    float* armsB;
};

using SimPassCallback = void(SimWorld* world, int32_t n);
// The build and apply callbacks of the three pass kinds.
struct SimPassCallbacks {
    SimPassCallback* build[3];
    SimPassCallback* apply[3];
};
const SimPassCallbacks& simBuiltInPassCallbacks();
// Installs a table (null restores the built-in one); returns the previous table.
const SimPassCallbacks* simSetPassCallbacks(const SimPassCallbacks* callbacks);

// Mode of a pass kind: 0 none, 1 joint records only, 2 contacts only, 3 both.
int simPassMode(const SimWorld* world, int kind);
// Runs the three pass kinds in their order and grouping.
void simRunConstraintPasses(SimWorld* world);
// The step's stage: the passes of one step pass.
void simConstraintPassStage(SimWorld* world, float passLength);

// One pass kind over the next island (n = 0) or over the rows another pass built (n rows).
// Returns the rows solved; 0 when nothing was left.
int32_t simForcePass(SimWorld* world, int32_t n);
int32_t simImpulsePass(SimWorld* world, int32_t n);
int32_t simPositionPass(SimWorld* world, int32_t n);
int32_t simPassSolveIsland(SimWorld* world, int32_t n, SimPassCallback* apply, SimPassCallback* build);
// Chooses the next island and sets the switches for it.
void simPassPickIsland(SimWorld* world);
// Builds the rows and the matrix of the chosen island; returns the row count.
int32_t simBuildRows(SimWorld* world);

// The built-in callbacks.
void simForcePassBuild(SimWorld* world, int32_t n);
void simImpulsePassBuild(SimWorld* world, int32_t n);
void simPositionPassBuild(SimWorld* world, int32_t n);
void simForcePassApply(SimWorld* world, int32_t n);
void simImpulsePassApply(SimWorld* world, int32_t n);
void simPositionPassApply(SimWorld* world, int32_t n);

// The pass state, for the callbacks and for tests.
const SimPassRows& simPassRows();
const SimPassRow* simPassRowSources();
SimContact* simPassFirstContact();
SimJointRecord* simPassFirstRecord();
bool simPassHasLimitRows();
bool simPassContactSwitch();
bool simPassJointSwitch();
float simPassTolerance();
// Sets the switches and tolerance of a pass kind as its pass does (for callbacks run alone).
void simPassSetUp(SimWorld* world, int kind);
