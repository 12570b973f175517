#pragma once
// The state the constraint passes share between their row build and their solve: one world at a
// time runs its passes, so it is the process's.

#include "engine/physics/dynamics/constraint_passes.h"
#include "maths/maths_types.h"

namespace simpass {

// Islands solved in blocks that get more than one sweep in a run of the passes.
constexpr int32_t kSimPassBlockedIslands = 8;

struct PassState {
    bool contactSwitch = false;
    bool jointSwitch = false;
    float tolerance = 0.0f;
    // Options read for the island.
    bool angularTerms = true;
    bool leverArms = true;
    bool warmStart = false;
    bool iterative = false;
    bool singleRows = false;
    bool leverRows = false;
    // The island.
    SimContact* firstContact = nullptr;
    SimJointRecord* firstRecord = nullptr;
    bool hasLimitRows = false;
    // An island with more rows than the workspace takes is solved in blocks of rows, one block a
    // call, over several sweeps: these are set when the rows built last are such a block.
    bool refused = false;     // the build left rows of the island for the next block
    bool blocked = false;     // the rows are a block of such an island
    bool resweep = false;     // a later sweep: the bodies already carry the stored values
    int32_t blockedCount = 0;
    int32_t blockedIslands[kSimPassBlockedIslands] = {};
    SimPassRows rows{};
    SimPassRow sources[kSimPassMostRows] = {};
    // The rows' values and marks before the solve, for a second start when it fails.
    float startLambda[kSimPassMostRows] = {};
    int32_t startMarks[kSimPassMostRows] = {};
};

PassState& State();

// Forgets the islands remembered as solved in blocks, and the block and sweep marks.
void ForgetBlockedIslands();

// Row vectors of 4 floats in the workspace, which is only 4-byte aligned.
Vector3 Quad(const float* quads, int32_t i);
void SetQuad(float* quads, int32_t i, const Vector3& v);

// Points the row views at the world's workspace for n rows.
void MapRows(SimWorld* world, int32_t n);

} // namespace simpass
