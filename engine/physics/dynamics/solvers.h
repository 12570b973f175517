#pragma once
// Dense solvers of the constraint passes: each island is one system A x = r of n rows (n at most
// the world's solver rows), A symmetric, stored row after row (element (i, j) at i * n + j).
// Every solver works in place on caller arrays (the world's solver workspace) and allocates nothing.
//
// Exclusion marks, one int32 per row: 0 active, 1 left out until the next search for a violated
// row, 2 left out for the rest of the solve.

#include <cstdint>

// Row flags the complementarity solver reads (rows with neither take no part).
constexpr int32_t kSimRowUnilateral = 0x100;  // lambda may not become negative
constexpr int32_t kSimRowBilateral = 0x200;   // lambda is free

constexpr int32_t kSimRowActive = 0;
constexpr int32_t kSimRowLeftOutUntilSearch = 1;
constexpr int32_t kSimRowLeftOut = 2;

// The exclusion marks the direct solve writes for a singular or undetermined row: those of the
// island being solved. The constraint pass sets them before it solves; null writes none.
// Returns the previous marks.
int32_t* bSetSolverExclusionMarks(int32_t* marks);
int32_t* bSolverExclusionMarks();

// y = M v.
void bMatMulVec(float* y, const float* m, const float* v, int32_t n);
// Column k of every row becomes 0.
void bMatClearColumn(float* m, int32_t n, int32_t k);

// Gauss-Jordan without pivoting: x solves M x = r. M and r are destroyed. A row whose pivot is
// at most 0.0001 gets x = 0 and exclusion mark 2.
void bGaussJordanSolve(float* m, float* r, float* x, int32_t n);
// Eliminates column i with row i as pivot, then the next count - 1 columns.
void bGaussJordanEliminateColumn(float* m, float* r, int32_t n, int32_t i, int32_t count);
// Recovers x from an eliminated system; unknowns it cannot determine become 0 with mark 2.
void bGaussJordanExtract(float* m, float* r, float* x, int32_t n);

// Gauss-Seidel sweeps on M x = r with d the inverse diagonal. Unless keep is set x starts at
// r * d. sweeps 0 means 3; tolerance 0 runs every sweep, otherwise the solve stops once every
// row's residual is at most the tolerance. Returns the sweeps run.
int32_t bGaussSeidelSolve(const float* m, const float* r, float* x, const float* d, int32_t n,
                          float tolerance, int32_t sweeps, int32_t keep);

// Scratch of the complementarity solver: reducedMatrix n * n floats, the other float arrays n
// floats, states n int32 (0 free, 1 clamped).
struct SimLcpWorkspace {
    float* reducedMatrix;
    float* reducedRhs;
    float* reducedSolution;
    float* deltaLambda;
    float* deltaA;
    int32_t* states;
};

// Pivots lambda and the relative motion a = A lambda + b to a complementary solution: unilateral
// rows end with lambda >= 0, a >= 0 and lambda a = 0, bilateral rows with a = 0 (within the
// tolerance). Start from the equality solution with a cleared to 0. At most 4n iterations;
// returns the iterations run.
int32_t simLcpSolve(const float* a, float* lambda, float* motion, const int32_t* rowFlags,
                    int32_t* marks, int32_t n, float tolerance, const SimLcpWorkspace& work);

// The steps of simLcpSolve, each usable alone.
// +1 (raise lambda), -1 (lower it) or 0 for one row.
int32_t simLcpRowViolation(const float* motion, const float* lambda, const int32_t* states, int32_t row,
                           const int32_t* rowFlags, float tolerance);
// The first violated row (active rows first, then those left out until the search, which are
// readmitted) and the direction to drive it; 0 when nothing is violated.
int32_t simLcpFindViolation(const float* motion, const float* lambda, int32_t n, int32_t* row,
                            const int32_t* states, int32_t* marks, const int32_t* rowFlags, float tolerance);
// Clamped active rows other than the driving row.
int32_t simLcpCountClamped(const int32_t* states, const int32_t* marks, int32_t drivingRow, int32_t n);
// The system of the clamped active rows other than d (row order) with right-hand side
// -A[row][d], negated when dir is -1. Returns its size.
int32_t simLcpBuildReduced(const float* a, float* reduced, float* reducedRhs, int32_t drivingRow, int32_t n,
                           const int32_t* states, const int32_t* marks, int32_t dir);
// Step length along (deltaLambda, deltaA) and the row that blocks it (-1: no step is taken).
float simLcpStepLength(const float* motion, const float* lambda, const float* deltaA, const float* deltaLambda,
                       const int32_t* states, int32_t* marks, int32_t drivingRow, int32_t n, int32_t* blockingRow,
                       const int32_t* rowFlags, float tolerance);
