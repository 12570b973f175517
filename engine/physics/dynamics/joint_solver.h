#pragma once
// The joint solver of a system: the coupling matrix of all the constraint rows of the system's
// joints, dense or banded, and a fixed number of Gauss-Seidel sweeps a step that turn the rows'
// velocity and position errors into impulses on the bodies.

#include "engine/physics/sim_world.h"
#include "platform/kernel/memory/memory.h"

#include <cstddef>
#include <cstdint>

struct SimJointRecord;

// Solver flags.
constexpr uint32_t kSimSolverBanded = 0x1;
constexpr uint32_t kSimSolverDiagonalPrepared = 0x2;
constexpr uint32_t kSimSolverCallerStorage = 0x80000000;  // the record is the caller's

constexpr int32_t kSimSolverSweeps = 7;
constexpr float kSimSolverErrorRate = 25.0f;     // position errors close at this rate a second
constexpr float kSimSolverDefaultTolerance = 0.0001f;
constexpr float kSimSolverDenseFraction = 0.9f;  // banded while it takes at most this much of dense

struct SimJointSolver {
    float* matrix;                 // n x n (dense) or the rows' bands one after another
    float* rhs;
    float* impulses;
    float* inverseDiagonal;
    int32_t rowCount;              // n
    int32_t stride;                // n
    int32_t* firstRow;             // a joint's first row
    int32_t* bandOffset;           // a row's first value in the matrix storage (banded)
    int32_t* bandWidth;            // values stored for a row (banded)
    int32_t* bandFirstColumn;      // column of a row's first stored value (banded)
    uint32_t flags;
    int32_t jointCount;
    void* const* joints;           // the caller's array of SimJoint heads, borrowed
    int32_t pairCount;
    int32_t* pairs;                // (i, j): body B of joint i is body A of joint j
    int32_t* rowsPerJoint;
    uint32_t userValue;
    void* block;                   // every array above, 64-byte aligned
    size_t blockSize;              // a multiple of 16
    int32_t matrixValues;          // floats of the matrix storage
};

// Rows a joint of the type gives the solver: 3 (types 0, 1, 10), 5 (5, 6, 7), 2 (23), else 0.
int32_t simJointSolverRows(int32_t type);

// Builds a solver over the joints (heads); flags bit 0 asks for the banded layout. The record is
// allocated unless given. Ends with a full rebuild. Null (with a message) and nothing held when
// memory cannot be had.
SimJointSolver* simCreateJointSolver(SimJointSolver* solver, void* const* joints, int32_t jointCount, uint32_t flags,
                                     uint32_t userValue, const AllocParams* params);
void simDestroyJointSolver(SimJointSolver* solver);
// World offsets and axes of every record from the bodies, every block of the matrix.
void simJointSolverRebuild(SimJointSolver* solver);
// One solve: right-hand side, refreshed diagonal and coupled blocks, seven sweeps, impulses.
void simJointSolverSolve(SimJointSolver* solver);
// The start (impulses = rhs / diagonal) and the seven sweeps over a prepared matrix: the part of a
// solve whose cost depends on the layout.
void simJointSolverSweeps(SimJointSolver* solver);

// The world's joint-group calls for systems: (re)build the system's banded solver over its
// joints, every joint marked 0x8000; solve it once.
void simSystemRebuildJointGroup(SimSystemRecord* system);
void simSystemSolveJointGroup(SimSystemRecord* system, float dt);
