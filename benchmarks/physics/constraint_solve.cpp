// The constraint passes' dense solvers on contact islands of boxes stacked in a column (four
// normal contacts per touching pair): 8, 32, 100 and 200 rows.
//   Per size: the direct solve (Gauss-Jordan with trailing-zero skipping) against a plain
//   elimination without the skip on the same matrices in the same run, three Gauss-Seidel sweeps,
//   and the complementarity solver after the direct solve (µs per solve, per row, iterations).
//   Target: the direct solve at most 0.7 x the plain elimination.
// The system joint solver on a chain of 16 bodies and 15 ball joints (45 rows): one solve (right-
// hand side, refreshed blocks, seven sweeps, impulses) with the banded layout against the dense
// layout of the same joints. Target: banded at most 0.5 x dense.

#include "../engine/best_time.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/joint_solver.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/dynamics/solvers.h"
#include "support/stack_island.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kRowSizes[] = {8, 32, 100, 200};
constexpr int32_t kRowsPerBox = 4;
constexpr int kRounds = 7;
constexpr double kTarget = 0.7;
constexpr float kPassTolerance = 0.001f;
constexpr float kSingularPivot = 0.0001f;

// The same elimination and extraction without skipping the pivot row's trailing zeros: every
// update runs to the end of the row.
void PlainGaussJordan(float* m, float* r, float* x, int32_t n, int32_t* marks)
{
    for (int32_t i = 0; i < n; ++i) {
        float* pivotRow = m + i * n;
        const float p = pivotRow[i];
        float s = 0.0f;
        if (std::fabs(p) > kSingularPivot)
            s = 1.0f / p;
        else
            marks[i] = kSimRowLeftOut;
        if (s != 1.0f) {
            for (int32_t c = i + 1; c < n; ++c)
                pivotRow[c] *= s;
            r[i] *= s;
            pivotRow[i] = 1.0f;
        }
        for (int32_t j = 0; j < n; ++j) {
            if (j == i)
                continue;
            float* row = m + j * n;
            const float g = row[i];
            if (g == 0.0f)
                continue;
            for (int32_t c = i + 1; c < n; ++c)
                row[c] -= g * pivotRow[c];
            row[i] = 0.0f;
            r[j] -= g * r[i];
        }
    }
    bGaussJordanExtract(m, r, x, n);
}

struct Scratch {
    explicit Scratch(int32_t n)
        : copy(size_t(n) * n), r(n), x(n), lambda(n), motion(n), inverseDiagonal(n), marks(n), reduced(size_t(n) * n),
          reducedRhs(n), reducedSolution(n), deltaLambda(n), deltaA(n), states(n)
    {
        work.reducedMatrix = reduced.data();
        work.reducedRhs = reducedRhs.data();
        work.reducedSolution = reducedSolution.data();
        work.deltaLambda = deltaLambda.data();
        work.deltaA = deltaA.data();
        work.states = states.data();
    }
    std::vector<float> copy, r, x, lambda, motion, inverseDiagonal;
    std::vector<int32_t> marks;
    std::vector<float> reduced, reducedRhs, reducedSolution, deltaLambda, deltaA;
    std::vector<int32_t> states;
    SimLcpWorkspace work{};
};

// The pass's direct solve: A copied, r = -b, marks cleared.
void PrepareDirect(const test_support::StackIsland& island, Scratch& s)
{
    const int32_t n = island.rows;
    std::memcpy(s.copy.data(), island.matrix.data(), sizeof(float) * size_t(n) * n);
    for (int32_t i = 0; i < n; ++i) {
        s.r[i] = -island.rhs[i];
        s.marks[i] = 0;
    }
}

} // namespace

constexpr int32_t kChainJoints = 15;
constexpr double kSystemTarget = 0.5;

// A chain of unit spheres on ball joints, swinging, with small joint errors: bodies and records
// are made by hand with what the solver reads.
struct Chain {
    CollShape shape{};
    SimActor bodies[kChainJoints + 1]{};
    SimJointRecord joints[kChainJoints]{};
    void* list[kChainJoints]{};
    Vector3 velocities[kChainJoints + 1][2]{};

    Chain()
    {
        shape.inverseMass = 1.0f;
        for (int32_t i = 0; i <= kChainJoints; ++i) {
            SimActor& b = bodies[i];
            b.flags = kSimActorDynamic;
            b.shape = &shape;
            b.position = {float(i), 0.0f, 0.0f, 1.0f};
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) {
                    b.rotation.m[r][c] = r == c ? 1.0f : 0.0f;
                    b.worldInverseInertia.m[r][c] = r == c ? 10.0f : 0.0f;
                }
            velocities[i][0] = {0.1f * float(i % 3), -0.3f * float(i % 2), 0.05f, 1.0f};
            velocities[i][1] = {0.0f, 0.2f * float(i % 4), 0.0f, 1.0f};
        }
        for (int32_t i = 0; i < kChainJoints; ++i) {
            SimJointRecord& j = joints[i];
            j.bodyA = &bodies[i];
            j.bodyB = &bodies[i + 1];
            j.flags = kSimJointFirstRecord;
            j.type = 0;
            j.anchorA = {0.5f, 0.0f, 0.0f, 1.0f};
            j.anchorB = {-0.5f, 0.0f, 0.0f, 1.0f};
            j.frameAxes[0] = {1.0f, 0.0f, 0.0f, 1.0f};
            j.frameAxes[1] = {0.0f, 1.0f, 0.0f, 1.0f};
            j.frameAxes[2] = {0.0f, 0.0f, 1.0f, 1.0f};
            j.errors[0] = 0.001f * float(i % 5);
            j.errors[1] = -0.002f;
            list[i] = &j;
        }
    }
    void Reset()
    {
        for (int32_t i = 0; i <= kChainJoints; ++i) {
            bodies[i].velocity = velocities[i][0];
            bodies[i].angularVelocity = velocities[i][1];
        }
    }
};

void SystemSolver()
{
    constexpr int runs = 3000;
    Chain banded;
    Chain dense;
    SimJointSolver* b = simCreateJointSolver(nullptr, banded.list, kChainJoints, kSimSolverBanded, 0, nullptr);
    SimJointSolver* d = simCreateJointSolver(nullptr, dense.list, kChainJoints, 0, 0, nullptr);
    if (!b || !d || !(b->flags & kSimSolverBanded)) {
        std::printf("system solver: the solvers could not be made\n");
        return;
    }
    const double bandedSeconds = BestSecondsPerRun(kRounds, runs, [&]() {
        banded.Reset();
        simJointSolverSolve(b);
    });
    const double denseSeconds = BestSecondsPerRun(kRounds, runs, [&]() {
        dense.Reset();
        simJointSolverSolve(d);
    });
    // The sweeps alone, over the matrices the last solves prepared: the part the layout changes.
    const double bandedSweeps = BestSecondsPerRun(kRounds, runs, [&]() { simJointSolverSweeps(b); });
    const double denseSweeps = BestSecondsPerRun(kRounds, runs, [&]() { simJointSolverSweeps(d); });
    const double ratio = bandedSeconds / denseSeconds;
    std::printf("system solver, chain of %d ball joints (%d rows): banded %.2f us (%d values), dense %.2f us "
                "(%d values), ratio %.3f (target <= %.1f): %s\n",
                kChainJoints, b->rowCount, bandedSeconds * 1e6, b->matrixValues, denseSeconds * 1e6,
                d->matrixValues, ratio, kSystemTarget, ratio <= kSystemTarget ? "met" : "missed");
    std::printf("  sweeps alone: banded %.2f us, dense %.2f us, ratio %.3f; the rest of a solve (right-hand "
                "side, block refresh, diagonal, impulses) %.2f us banded, %.2f us dense\n",
                bandedSweeps * 1e6, denseSweeps * 1e6, bandedSweeps / denseSweeps,
                (bandedSeconds - bandedSweeps) * 1e6, (denseSeconds - denseSweeps) * 1e6);
    simDestroyJointSolver(b);
    simDestroyJointSolver(d);
}

int main()
{
    std::printf("constraint solve: stack islands, best of %d rounds (machine shared: figures are loaded)\n",
                kRounds);
    std::printf("%6s %12s %12s %8s %12s %10s %12s %8s %8s %11s\n", "rows", "direct us", "plain us", "ratio",
                "direct us/r", "seidel us", "lcp us", "lcp its", "left", "lcp us/row");
    double directTotal = 0.0;
    double plainTotal = 0.0;
    bool allMet = true;
    for (const int32_t rows : kRowSizes) {
        const int32_t boxes = rows / kRowsPerBox;
        const test_support::StackIsland island = test_support::MakeStackIsland(boxes, 2026u + boxes);
        const int32_t n = island.rows;
        Scratch s(n);
        const int runs = n <= 32 ? 2000 : (n <= 100 ? 100 : 20);

        bSetSolverExclusionMarks(s.marks.data());
        const double direct = BestSecondsPerRun(kRounds, runs, [&]() {
            PrepareDirect(island, s);
            bGaussJordanSolve(s.copy.data(), s.r.data(), s.x.data(), n);
        });
        const double plain = BestSecondsPerRun(kRounds, runs, [&]() {
            PrepareDirect(island, s);
            PlainGaussJordan(s.copy.data(), s.r.data(), s.x.data(), n, s.marks.data());
        });

        for (int32_t i = 0; i < n; ++i) {
            const float diagonal = island.matrix[size_t(i) * n + i];
            s.inverseDiagonal[i] = diagonal != 0.0f ? 1.0f / diagonal : 0.0f;
        }
        const double seidel = BestSecondsPerRun(kRounds, runs, [&]() {
            for (int32_t i = 0; i < n; ++i)
                s.r[i] = -island.rhs[i];
            bGaussSeidelSolve(island.matrix.data(), s.r.data(), s.x.data(), s.inverseDiagonal.data(), n, 0.0f, 0, 0);
        });

        // The complementarity solve from the direct solution, as the pass runs it on contacts.
        PrepareDirect(island, s);
        bGaussJordanSolve(s.copy.data(), s.r.data(), s.x.data(), n);
        const std::vector<float> start = s.x;
        const std::vector<int32_t> startMarks = s.marks;
        int32_t iterations = 0;
        int32_t leftOut = 0;
        const double lcp = BestSecondsPerRun(kRounds, runs, [&]() {
            s.lambda = start;
            s.marks = startMarks;
            std::fill(s.motion.begin(), s.motion.end(), 0.0f);
            iterations = simLcpSolve(island.matrix.data(), s.lambda.data(), s.motion.data(), island.flags.data(),
                                     s.marks.data(), n, kPassTolerance, s.work);
        });
        for (const int32_t mark : s.marks)
            leftOut += mark == kSimRowLeftOut;
        bSetSolverExclusionMarks(nullptr);

        const double ratio = direct / plain;
        allMet = allMet && ratio <= kTarget;
        directTotal += direct;
        plainTotal += plain;
        std::printf("%6d %12.2f %12.2f %8.3f %12.4f %10.2f %12.2f %8d %8d %11.4f\n", n, direct * 1e6, plain * 1e6,
                    ratio, direct * 1e6 / n, seidel * 1e6, lcp * 1e6, iterations, leftOut, lcp * 1e6 / n);
    }
    const double overall = directTotal / plainTotal;
    std::printf("direct solve / plain elimination, all sizes: %.3f (target <= %.1f): %s\n", overall, kTarget,
                overall <= kTarget ? "met" : "missed");
    std::printf("every size within the target: %s\n", allMet ? "yes" : "no");
    SystemSolver();
    return 0;
}
