#include "engine/physics/dynamics/solvers.h"

#include "support/case_names.h"
#include "support/stack_island.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr float kSolverTolerance = 0.001f;

// Every test writes the direct solve's marks into its own array and gives the previous
// target back afterwards.
class SolverTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = bSetSolverExclusionMarks(nullptr); }
    void TearDown() override { bSetSolverExclusionMarks(previous_); }
    void UseMarks(std::vector<int32_t>& marks) { bSetSolverExclusionMarks(marks.data()); }

private:
    int32_t* previous_ = nullptr;
};

// Scratch of the complementarity solver for n rows.
struct LcpScratch {
    explicit LcpScratch(int32_t n)
        : reduced(size_t(n) * n), rhs(n), solution(n), deltaLambda(n), deltaA(n), states(n, -1)
    {
        work.reducedMatrix = reduced.data();
        work.reducedRhs = rhs.data();
        work.reducedSolution = solution.data();
        work.deltaLambda = deltaLambda.data();
        work.deltaA = deltaA.data();
        work.states = states.data();
    }
    std::vector<float> reduced, rhs, solution, deltaLambda, deltaA;
    std::vector<int32_t> states;
    SimLcpWorkspace work{};
};

// Reference solve in double with partial pivoting, written the textbook way.
std::vector<double> ReferenceSolve(std::vector<double> m, std::vector<double> r)
{
    const size_t n = r.size();
    for (size_t c = 0; c < n; ++c) {
        size_t best = c;
        for (size_t i = c + 1; i < n; ++i)
            if (std::fabs(m[i * n + c]) > std::fabs(m[best * n + c]))
                best = i;
        for (size_t k = 0; k < n; ++k)
            std::swap(m[c * n + k], m[best * n + k]);
        std::swap(r[c], r[best]);
        for (size_t i = c + 1; i < n; ++i) {
            const double f = m[i * n + c] / m[c * n + c];
            for (size_t k = c; k < n; ++k)
                m[i * n + k] -= f * m[c * n + k];
            r[i] -= f * r[c];
        }
    }
    std::vector<double> x(n);
    for (size_t i = n; i-- > 0;) {
        double sum = r[i];
        for (size_t k = i + 1; k < n; ++k)
            sum -= m[i * n + k] * x[k];
        x[i] = sum / m[i * n + i];
    }
    return x;
}

// ---------------------------------------------------------------------------------------------
// The six edge cases of the solvers, one table. The direct-then-complementarity kind runs as a
// constraint pass does: x from the direct solve of A x = -b on a copy, lambda = x, a = 0.

enum class Solver { GaussJordan, GaussSeidel, Lcp, DirectThenLcp };

struct EdgeCase {
    const char* name;
    Solver solver;
    int32_t n;
    std::vector<float> matrix;
    std::vector<float> input;     // r (direct, iterative), lambda (complementarity), b (pass)
    std::vector<int32_t> flags;   // row flags of the complementarity cases
    std::vector<float> expected;  // x or the final lambda
    std::vector<float> expectedMotion;  // final a (complementarity); empty: not checked
    std::vector<int32_t> expectedMarks;
    int32_t expectedCount;        // sweeps or iterations run
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class SolverEdgeCases : public SolverTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(SolverEdgeCases, GiveTheWorkedResult)
{
    const EdgeCase& c = GetParam();
    const int32_t n = c.n;
    std::vector<float> m = c.matrix;
    std::vector<float> x(n, 0.0f);
    std::vector<int32_t> marks(n, 0);
    UseMarks(marks);
    int32_t count = 0;
    std::vector<float> motion(n, 0.0f);
    switch (c.solver) {
    case Solver::GaussJordan: {
        std::vector<float> r = c.input;
        bGaussJordanSolve(m.data(), r.data(), x.data(), n);
        break;
    }
    case Solver::GaussSeidel: {
        std::vector<float> d(n);
        for (int32_t i = 0; i < n; ++i)
            d[i] = 1.0f / m[size_t(i) * n + i];
        count = bGaussSeidelSolve(m.data(), c.input.data(), x.data(), d.data(), n, 0.0f, 0, 0);
        break;
    }
    case Solver::Lcp: {
        x = c.input;
        LcpScratch scratch(n);
        count = simLcpSolve(m.data(), x.data(), motion.data(), c.flags.data(), marks.data(), n, kSolverTolerance,
                            scratch.work);
        break;
    }
    case Solver::DirectThenLcp: {
        std::vector<float> copy = m;
        std::vector<float> r(n);
        for (int32_t i = 0; i < n; ++i)
            r[i] = -c.input[i];
        bGaussJordanSolve(copy.data(), r.data(), x.data(), n);
        LcpScratch scratch(n);
        count = simLcpSolve(m.data(), x.data(), motion.data(), c.flags.data(), marks.data(), n, kSolverTolerance,
                            scratch.work);
        break;
    }
    }
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_NEAR(x[i], c.expected[i], 1e-5f) << "row " << i;
        EXPECT_EQ(marks[i], c.expectedMarks[i]) << "row " << i;
        if (!c.expectedMotion.empty()) {
            EXPECT_NEAR(motion[i], c.expectedMotion[i], 1e-5f) << "row " << i;
        }
    }
    EXPECT_EQ(count, c.expectedCount);
}

const int32_t kU = kSimRowUnilateral;

INSTANTIATE_TEST_SUITE_P(
    Solvers, SolverEdgeCases,
    ::testing::Values(
        // 0.00005 is below the singular threshold: the unknown is fixed at 0 and the row left out.
        EdgeCase{"OneByOneBelowThreshold", Solver::GaussJordan, 1, {0.00005f}, {1.0f}, {}, {0.0f}, {}, {2}, 0},
        EdgeCase{"OneByOneAboveThreshold", Solver::GaussJordan, 1, {0.00011f}, {1.0f}, {}, {1.0f / 0.00011f}, {},
                 {0}, 0},
        EdgeCase{"IdentityReturnsRhs", Solver::GaussJordan, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {3.0f, -2.0f, 0.5f}, {},
                 {3.0f, -2.0f, 0.5f}, {}, {0, 0, 0}, 0},
        // x = r / diag from the first guess; still three sweeps with tolerance 0.
        EdgeCase{"SeidelDiagonalThreeSweeps", Solver::GaussSeidel, 3, {2, 0, 0, 0, 4, 0, 0, 0, 0.5f},
                 {1.0f, 2.0f, 3.0f}, {}, {0.5f, 0.5f, 6.0f}, {}, {0, 0, 0}, 3},
        // Equality solution of b = 1 pulls: driven up by 0.5 to lambda 0, a = 2 x 0.5.
        EdgeCase{"LcpPullingRowEndsFree", Solver::Lcp, 1, {2.0f}, {-0.5f}, {kU}, {0.0f}, {1.0f}, {0}, 1},
        EdgeCase{"LcpPushingRowStays", Solver::Lcp, 1, {2.0f}, {0.5f}, {kU}, {0.5f}, {0.0f}, {0}, 0},
        // Two identical contacts with b = -1: the first takes the whole push, the second pivot is
        // singular and its row left out; nothing is violated after.
        EdgeCase{"IdenticalRowsSecondPivotMarked", Solver::DirectThenLcp, 2, {1, 1, 1, 1}, {-1.0f, -1.0f},
                 {kU, kU}, {1.0f, 0.0f}, {0.0f, 0.0f}, {0, 2}, 0}),
    test_support::CaseNameFrom(&EdgeCase::name));

// ---------------------------------------------------------------------------------------------
// Direct solve.

TEST_F(SolverTest, GaussJordanSolvesTwoByTwo)
{
    // [4 2; 2 3] x = (2, 5): det 8, x = ((3*2 - 2*5) / 8, (4*5 - 2*2) / 8) = (-0.5, 2).
    std::vector<float> m = {4, 2, 2, 3};
    std::vector<float> r = {2, 5};
    std::vector<float> x(2);
    std::vector<int32_t> marks(2, 0);
    UseMarks(marks);
    bGaussJordanSolve(m.data(), r.data(), x.data(), 2);
    EXPECT_NEAR(x[0], -0.5f, 1e-6f);
    EXPECT_NEAR(x[1], 2.0f, 1e-6f);
    EXPECT_EQ(marks, (std::vector<int32_t>{0, 0}));
}

// The trailing-zero skip must not change the answer: banded and dense matrices against a
// double-precision reference.
TEST_F(SolverTest, GaussJordanMatchesReferenceOnBandedAndDenseMatrices)
{
    struct Shape {
        int32_t n;
        int32_t band;  // entries more than `band` off the diagonal are 0
    };
    for (const Shape shape : {Shape{12, 1}, Shape{16, 4}, Shape{9, 8}}) {
        const int32_t n = shape.n;
        std::vector<float> m(size_t(n) * n, 0.0f);
        std::vector<float> r(n);
        uint32_t seed = 12345u + n;
        auto next = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) / float(1u << 24) - 0.5f;
        };
        for (int32_t i = 0; i < n; ++i) {
            r[i] = next() * 4.0f;
            for (int32_t j = i; j < n && j <= i + shape.band; ++j) {
                // Diagonally dominant: elimination without pivoting is stable on it.
                const float v = (i == j) ? 3.0f + next() : 0.5f * next();
                m[size_t(i) * n + j] = v;
                m[size_t(j) * n + i] = v;
            }
        }
        std::vector<double> dm(m.begin(), m.end());
        std::vector<double> dr(r.begin(), r.end());
        const std::vector<double> expected = ReferenceSolve(dm, dr);
        std::vector<float> x(n);
        std::vector<int32_t> marks(n, 0);
        UseMarks(marks);
        bGaussJordanSolve(m.data(), r.data(), x.data(), n);
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_NEAR(x[i], expected[i], 1e-4) << "n " << n << " band " << shape.band << " row " << i;
            EXPECT_EQ(marks[i], 0);
        }
    }
}

TEST_F(SolverTest, SingularPivotWithoutMarksStillSolves)
{
    // No island's marks set: the solve must neither write through null nor fail.
    std::vector<float> m = {1, 1, 1, 1};
    std::vector<float> r = {2, 2};
    std::vector<float> x(2, -7.0f);
    bGaussJordanSolve(m.data(), r.data(), x.data(), 2);
    EXPECT_FLOAT_EQ(x[0], 2.0f);
    EXPECT_FLOAT_EQ(x[1], 0.0f);
}

TEST_F(SolverTest, EliminateColumnIgnoresColumnsOutsideTheMatrix)
{
    std::vector<float> m = {2, 1, 1, 2};
    std::vector<float> r = {1, 1};
    const std::vector<float> before = m;
    for (const int32_t column : {-1, 2})
        bGaussJordanEliminateColumn(m.data(), r.data(), 2, column, 1);
    bGaussJordanEliminateColumn(m.data(), r.data(), 2, 0, 0);
    EXPECT_EQ(m, before);
    EXPECT_EQ(r, (std::vector<float>{1, 1}));
}

TEST_F(SolverTest, EliminateColumnCountRunsOnToFollowingColumns)
{
    // count 2 from column 0 eliminates the whole 2 x 2 system: identity, r = solution.
    std::vector<float> m = {2, 1, 1, 2};
    std::vector<float> r = {3, 3};
    bGaussJordanEliminateColumn(m.data(), r.data(), 2, 0, 2);
    EXPECT_EQ(m, (std::vector<float>{1, 0, 0, 1}));
    EXPECT_NEAR(r[0], 1.0f, 1e-6f);
    EXPECT_NEAR(r[1], 1.0f, 1e-6f);
}

struct ExtractCase {
    const char* name;
    int32_t n;
    std::vector<float> matrix;
    std::vector<float> rhs;
    std::vector<float> expected;
    std::vector<int32_t> expectedMarks;
};

void PrintTo(const ExtractCase& c, std::ostream* os) { *os << c.name; }

class SolverExtract : public SolverTest, public ::testing::WithParamInterface<ExtractCase> {};

TEST_P(SolverExtract, RecoversWhatTheSystemDetermines)
{
    const ExtractCase& c = GetParam();
    std::vector<float> m = c.matrix;
    std::vector<float> r = c.rhs;
    std::vector<float> x(c.n);
    std::vector<int32_t> marks(c.n, 0);
    UseMarks(marks);
    bGaussJordanExtract(m.data(), r.data(), x.data(), c.n);
    for (int32_t i = 0; i < c.n; ++i) {
        EXPECT_FLOAT_EQ(x[i], c.expected[i]) << "unknown " << i;
        EXPECT_EQ(marks[i], c.expectedMarks[i]) << "unknown " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Solvers, SolverExtract,
    ::testing::Values(
        // Row 0 gives x1 = 6 / 3 = 2; then row 1 is 2 x0 = 4 - 1 x 2, x0 = 1.
        ExtractCase{"SubstitutionChain", 2, {0, 3, 2, 1}, {6, 4}, {1, 2}, {0, 0}},
        // x0 = 4 / 2; row 1 is empty, so x1 is free: 0, not a left-out row.
        ExtractCase{"FreeUnknownBecomesZero", 2, {2, 0, 0, 0}, {4, 5}, {2, 0}, {0, 0}},
        // Nothing eliminated: no single-entry row, no zero diagonal. Both unknowns stay undetermined
        // and must come back as 0 with their rows left out, not as the float maximum.
        ExtractCase{"UndeterminedBecomeZeroAndLeftOut", 2, {1, 2, 3, 4}, {5, 6}, {0, 0}, {2, 2}},
        // x2 = 9 / 3 from the single-entry row; rows 0 and 1 stay coupled and undetermined.
        ExtractCase{"PartlyDetermined", 3, {1, 1, 0, 1, -1, 0, 0, 0, 3}, {2, 0, 9}, {0, 0, 3}, {2, 2, 0}}),
    test_support::CaseNameFrom(&ExtractCase::name));

TEST_F(SolverTest, MatMulVecAndClearColumn)
{
    const std::vector<float> m = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<float> v = {1, -1, 2};
    std::vector<float> y(3);
    bMatMulVec(y.data(), m.data(), v.data(), 3);
    // (1 - 2 + 6, 4 - 5 + 12, 7 - 8 + 18)
    EXPECT_EQ(y, (std::vector<float>{5, 11, 17}));

    std::vector<float> c = m;
    bMatClearColumn(c.data(), 3, 1);
    EXPECT_EQ(c, (std::vector<float>{1, 0, 3, 4, 0, 6, 7, 0, 9}));
}

// ---------------------------------------------------------------------------------------------
// Gauss-Seidel.

struct SeidelCase {
    const char* name;
    std::vector<float> start;  // x before the call (used with keep)
    float tolerance;
    int32_t sweeps;
    int32_t keep;
    std::vector<float> expected;
    int32_t expectedSweeps;
};

void PrintTo(const SeidelCase& c, std::ostream* os) { *os << c.name; }

class SolverSeidel : public SolverTest, public ::testing::WithParamInterface<SeidelCase> {};

// [2 1; 1 2] x = (3, 3), exact x = (1, 1), inverse diagonal 0.5.
TEST_P(SolverSeidel, SweepsTheTwoByTwo)
{
    const SeidelCase& c = GetParam();
    const std::vector<float> m = {2, 1, 1, 2};
    const std::vector<float> r = {3, 3};
    const std::vector<float> d = {0.5f, 0.5f};
    std::vector<float> x = c.start;
    const int32_t sweeps = bGaussSeidelSolve(m.data(), r.data(), x.data(), d.data(), 2, c.tolerance, c.sweeps, c.keep);
    EXPECT_NEAR(x[0], c.expected[0], 1e-6f);
    EXPECT_NEAR(x[1], c.expected[1], 1e-6f);
    EXPECT_EQ(sweeps, c.expectedSweeps);
}

INSTANTIATE_TEST_SUITE_P(
    Solvers, SolverSeidel,
    ::testing::Values(
        // Start (1.5, 1.5); x0 = (3 - 1.5) / 2 = 0.75, x1 = (3 - 0.75) / 2 = 1.125.
        SeidelCase{"OneSweepFromRhsTimesInverseDiagonal", {9, 9}, 0.0f, 1, 0, {0.75f, 1.125f}, 1},
        // Then x0 = (3 - 1.125) / 2 = 0.9375, x1 = (3 - 0.9375) / 2 = 1.03125; then 0.984375, 1.0078125.
        SeidelCase{"ZeroMeansThreeSweeps", {9, 9}, 0.0f, 0, 0, {0.984375f, 1.0078125f}, 3},
        // From (0, 0) with keep: x0 = 1.5, x1 = 0.75.
        SeidelCase{"KeepStartsFromGivenX", {0, 0}, 0.0f, 1, 1, {1.5f, 0.75f}, 1},
        // The exact answer kept stays; a tolerance ends the solve after the first sweep.
        SeidelCase{"ToleranceStopsWhenResidualsFit", {1, 1}, 1e-6f, 10, 1, {1.0f, 1.0f}, 1},
        // Residuals after sweeps 1..3: row 0 |2x0 + x1 - 3| = 0.375, 0.09375, 0.0234375 (row 1 is 0);
        // a tolerance of 0.1 is met after the second sweep.
        SeidelCase{"ToleranceCountsSweeps", {9, 9}, 0.1f, 10, 0, {0.9375f, 1.03125f}, 2}),
    test_support::CaseNameFrom(&SeidelCase::name));

TEST_F(SolverTest, SeidelZeroInverseDiagonalKeepsRowAtZero)
{
    const std::vector<float> m = {0, 1, 1, 2};
    const std::vector<float> r = {5, 4};
    const std::vector<float> d = {0.0f, 0.5f};
    std::vector<float> x(2, 3.0f);
    bGaussSeidelSolve(m.data(), r.data(), x.data(), d.data(), 2, 0.0f, 0, 0);
    EXPECT_EQ(x[0], 0.0f);
    EXPECT_FLOAT_EQ(x[1], 2.0f);
}

// ---------------------------------------------------------------------------------------------
// Complementarity solver: its steps.

struct ViolationCase {
    const char* name;
    int32_t flags;
    float motion;
    float lambda;
    int32_t expected;
};

void PrintTo(const ViolationCase& c, std::ostream* os) { *os << c.name; }

class SolverRowViolation : public ::testing::TestWithParam<ViolationCase> {};

TEST_P(SolverRowViolation, GivesTheDirection)
{
    const ViolationCase& c = GetParam();
    const int32_t state = 0;
    EXPECT_EQ(simLcpRowViolation(&c.motion, &c.lambda, &state, 0, &c.flags, kSolverTolerance), c.expected);
}

const int32_t kB = kSimRowBilateral;

INSTANTIATE_TEST_SUITE_P(
    Solvers, SolverRowViolation,
    ::testing::Values(ViolationCase{"BilateralMovingApart", kB, 0.01f, 0.0f, -1},
                      ViolationCase{"BilateralClosing", kB, -0.01f, 5.0f, 1},
                      ViolationCase{"BilateralWithinTolerance", kB, 0.0009f, 0.0f, 0},
                      ViolationCase{"UnilateralPenetrating", kU, -0.01f, 1.0f, 1},
                      ViolationCase{"UnilateralSeparatingWhilePushing", kU, 0.01f, 0.01f, -1},
                      ViolationCase{"UnilateralSeparatingFree", kU, 0.01f, 0.0f, 0},
                      ViolationCase{"UnilateralPulling", kU, 0.0f, -0.01f, 1},
                      ViolationCase{"UnilateralResting", kU, 0.0f, 0.5f, 0},
                      ViolationCase{"NeitherKind", 0x800, -5.0f, -5.0f, 0}),
    test_support::CaseNameFrom(&ViolationCase::name));

struct FindCase {
    const char* name;
    std::vector<float> motion;
    std::vector<int32_t> marks;
    int32_t expectedRow;
    int32_t expectedDir;
    std::vector<int32_t> expectedMarks;
};

void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class SolverFindViolation : public ::testing::TestWithParam<FindCase> {};

// Four unilateral rows with lambda 0: a row is violated when its a < -tolerance.
TEST_P(SolverFindViolation, SearchesActiveRowsFirst)
{
    const FindCase& c = GetParam();
    const std::vector<float> lambda(4, 0.0f);
    const std::vector<int32_t> states(4, 0);
    const std::vector<int32_t> flags(4, kU);
    std::vector<int32_t> marks = c.marks;
    int32_t row = -9;
    const int32_t dir = simLcpFindViolation(c.motion.data(), lambda.data(), 4, &row, states.data(), marks.data(),
                                            flags.data(), kSolverTolerance);
    EXPECT_EQ(dir, c.expectedDir);
    if (c.expectedDir != 0) {
        EXPECT_EQ(row, c.expectedRow);
    }
    EXPECT_EQ(marks, c.expectedMarks);
}

INSTANTIATE_TEST_SUITE_P(
    Solvers, SolverFindViolation,
    ::testing::Values(
        FindCase{"ActiveRowBeforeSittingOutRow", {-1, 0, -1, 0}, {1, 0, 0, 0}, 2, 1, {1, 0, 0, 0}},
        // No active row is violated: rows sitting out are readmitted in order up to the first violated.
        FindCase{"SittingOutRowReadmitted", {0, -1, 0, -1}, {1, 1, 0, 1}, 1, 1, {0, 0, 0, 1}},
        FindCase{"LeftOutRowNeverReturns", {-1, 0, 0, 0}, {2, 0, 1, 0}, -1, 0, {2, 0, 0, 0}},
        FindCase{"NothingViolated", {0, 0.5f, 0, 0}, {0, 0, 0, 0}, -1, 0, {0, 0, 0, 0}}),
    test_support::CaseNameFrom(&FindCase::name));

TEST(SolverLcpSteps, CountAndReducedSystemTakeClampedActiveRowsOtherThanDriving)
{
    // 4 x 4 with A[i][j] = 10 i + j; rows 0, 2, 3 clamped, row 3 sits out, row 0 drives.
    std::vector<float> a(16);
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j)
            a[i * 4 + j] = float(10 * i + j);
    const std::vector<int32_t> states = {1, 0, 1, 1};
    const std::vector<int32_t> marks = {0, 0, 0, 1};
    EXPECT_EQ(simLcpCountClamped(states.data(), marks.data(), 0, 4), 1);
    EXPECT_EQ(simLcpCountClamped(states.data(), marks.data(), 1, 4), 2);

    std::vector<float> reduced(16, -1.0f);
    std::vector<float> rhs(4, -1.0f);
    // Driving row 1: rows 0 and 2 remain; matrix [[0, 2], [20, 22]], rhs -A[0][1], -A[2][1].
    ASSERT_EQ(simLcpBuildReduced(a.data(), reduced.data(), rhs.data(), 1, 4, states.data(), marks.data(), 1), 2);
    EXPECT_EQ((std::vector<float>(reduced.begin(), reduced.begin() + 4)), (std::vector<float>{0, 2, 20, 22}));
    EXPECT_EQ(rhs[0], -1.0f);
    EXPECT_EQ(rhs[1], -21.0f);
    // Lowering the driving row negates the right-hand side.
    simLcpBuildReduced(a.data(), reduced.data(), rhs.data(), 1, 4, states.data(), marks.data(), -1);
    EXPECT_EQ(rhs[0], 1.0f);
    EXPECT_EQ(rhs[1], 21.0f);
}

struct StepCase {
    const char* name;
    std::vector<int32_t> flags;
    std::vector<int32_t> states;
    std::vector<int32_t> marks;
    std::vector<float> motion, lambda, deltaA, deltaLambda;
    float expectedStep;
    int32_t expectedBlocking;
    std::vector<int32_t> expectedMarks;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class SolverStepLength : public ::testing::TestWithParam<StepCase> {};

// Row 0 drives in every case.
TEST_P(SolverStepLength, FindsStepAndBlockingRow)
{
    const StepCase& c = GetParam();
    const int32_t n = static_cast<int32_t>(c.flags.size());
    std::vector<int32_t> marks = c.marks;
    int32_t blocking = -9;
    const float s = simLcpStepLength(c.motion.data(), c.lambda.data(), c.deltaA.data(), c.deltaLambda.data(),
                                     c.states.data(), marks.data(), 0, n, &blocking, c.flags.data(), kSolverTolerance);
    EXPECT_FLOAT_EQ(s, c.expectedStep);
    EXPECT_EQ(blocking, c.expectedBlocking);
    EXPECT_EQ(marks, c.expectedMarks);
}

INSTANTIATE_TEST_SUITE_P(
    Solvers, SolverStepLength,
    ::testing::Values(
        // Penetrating row raised: s = -a / da = 0.3 / 2 = 0.15.
        StepCase{"PenetratingRowReachesZero", {kU}, {0}, {0}, {-0.3f}, {0}, {2}, {1}, 0.15f, 0, {0}},
        // Row 1 (clamped, lambda 0.1, dlambda -1) offers 0.1; row 2 (free, a 0.05, da -1) offers 0.05.
        StepCase{"NearestBlockingRowWins", {kU, kU, kU}, {0, 1, 0}, {0, 0, 0}, {-0.3f, 0, 0.05f}, {0, 0.1f, 0},
                 {2, 0, -1}, {1, -1, 0}, 0.05f, 2, {0, 0, 0}},
        // Rows 1 and 2 both offer 0.1: the earlier keeps it.
        StepCase{"TieKeepsEarlierRow", {kU, kU, kU}, {0, 1, 1}, {0, 0, 0}, {-1, 0, 0}, {0, 0.1f, 0.2f}, {2, 0, 0},
                 {1, -1, -2}, 0.1f, 1, {0, 0, 0}},
        // Rows that sit out and bilateral rows never block.
        StepCase{"SittingOutAndBilateralRowsDoNotBlock", {kU, kU, kB}, {0, 1, 1}, {0, 1, 0}, {-1, 0, 0},
                 {0, 0.1f, 0.1f}, {2, 0, 0}, {1, -1, -1}, 0.5f, 0, {0, 1, 0}},
        // A pushing separated row lowered: lambda 0.4 reaches 0 before a = 1 with da -2 (0.5).
        StepCase{"SeparatingRowLambdaReachesZero", {kU}, {1}, {0}, {1}, {0.4f}, {-2}, {-1}, 0.4f, 0, {0}},
        // Wrong sign of its own response: lambda 0.4 goes to 0 (not a negative step).
        StepCase{"SeparatingRowWrongResponse", {kU}, {1}, {0}, {1}, {0.4f}, {0.5f}, {-1}, 0.4f, 0, {0}},
        // Pulling row: s = -lambda.
        StepCase{"PullingRowStepsToZero", {kU}, {1}, {0}, {0}, {-0.25f}, {2}, {1}, 0.25f, 0, {0}},
        // Penetrating row that does not respond: left out, lambda back to 0.
        StepCase{"UnresponsiveUnilateralLeftOut", {kU}, {0}, {0}, {-1}, {0.3f}, {0}, {1}, -0.3f, 0, {2}},
        // Bilateral: s = -a / da = -0.5 / -1.
        StepCase{"BilateralReachesZero", {kB}, {0}, {0}, {0.5f}, {0}, {-1}, {-1}, 0.5f, 0, {0}},
        // Bilateral of the wrong response being lowered: left out, lambda 0.2 taken back to 0
        // (a step of +0.2 along dlambda -1), never doubled.
        StepCase{"BilateralWrongResponseLeftOut", {kB}, {0}, {0}, {0.5f}, {0.2f}, {1}, {-1}, 0.2f, 0, {2}},
        // Bilateral with no response and nothing blocking: left out, no step.
        StepCase{"BilateralWithoutResponseTakesNoStep", {kB, kU}, {0, 1}, {0, 0}, {0.5f, 0}, {0, 1}, {0, 0},
                 {-1, 0}, 0.0f, -1, {2, 0}},
        // Same, but another row blocks: that row's step is taken.
        StepCase{"BilateralWithoutResponseBlockedByOther", {kB, kU}, {0, 1}, {0, 0}, {0.5f, 0}, {0, 1}, {0, 0},
                 {-1, -2}, 0.5f, 1, {0, 0}}),
    test_support::CaseNameFrom(&StepCase::name));

// ---------------------------------------------------------------------------------------------
// Complementarity solver: whole solves.

struct LcpCase {
    const char* name;
    int32_t n;
    std::vector<float> matrix;
    std::vector<int32_t> flags;
    std::vector<float> lambda;
    std::vector<float> motion;
    std::vector<int32_t> marks;
    std::vector<float> expectedLambda;
    std::vector<float> expectedMotion;
    std::vector<int32_t> expectedMarks;
    int32_t expectedIterations;
};

void PrintTo(const LcpCase& c, std::ostream* os) { *os << c.name; }

class SolverLcp : public SolverTest, public ::testing::WithParamInterface<LcpCase> {};

TEST_P(SolverLcp, ReachesTheWorkedSolution)
{
    const LcpCase& c = GetParam();
    std::vector<float> lambda = c.lambda;
    std::vector<float> motion = c.motion;
    std::vector<int32_t> marks = c.marks;
    LcpScratch scratch(c.n);
    const int32_t iterations = simLcpSolve(c.matrix.data(), lambda.data(), motion.data(), c.flags.data(),
                                           marks.data(), c.n, kSolverTolerance, scratch.work);
    for (int32_t i = 0; i < c.n; ++i) {
        EXPECT_NEAR(lambda[i], c.expectedLambda[i], 1e-5f) << "row " << i;
        EXPECT_NEAR(motion[i], c.expectedMotion[i], 1e-5f) << "row " << i;
    }
    EXPECT_EQ(marks, c.expectedMarks);
    EXPECT_EQ(iterations, c.expectedIterations);
}

INSTANTIATE_TEST_SUITE_P(
    Solvers, SolverLcp,
    ::testing::Values(
        // Rows 1 and 2 are identical; with row 0 driving, the reduced system over them is singular
        // at its second position, which stands for full row 2: that row is left out (not row 1).
        // dlambda = (1, -1, 0), da = (1, 0, 0); row 0 reaches lambda 0 after s = 1.
        LcpCase{"SingularPivotInReducedSystemMarksItsOwnRow", 3, {2, 1, 1, 1, 1, 1, 1, 1, 1}, {kU, kU, kU},
                {-1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 2}, 1},
        // A bilateral row with a zero diagonal that moves apart: lowering it changes nothing and no
        // row blocks, so it is left out and lambda stays put (not a step of the float maximum).
        LcpCase{"UnresponsiveBilateralRowIsLeftOut", 1, {0}, {kB}, {0}, {0.5f}, {0}, {0}, {0.5f}, {2}, 1},
        // Two contacts coupled by 1 with diagonals 2; the equality solution of b = (-1, 1) is
        // lambda = (1, -1). Row 1 pulls: raised by 1 with row 0 clamped, dlambda = (-0.5, 1),
        // da = (0, 1.5); final lambda (0.5, 0), a = (0, 1.5).
        LcpCase{"PullingContactReleasedPartnerTakesLoad", 2, {2, 1, 1, 2}, {kU, kU}, {1, -1}, {0, 0}, {0, 0},
                {0.5f, 0}, {0, 1.5f}, {0, 0}, 1},
        // A bilateral joint row (free) and a contact sharing a body: the contact pulls. Raising it
        // with the bilateral row clamped: dlambda = (-0.5, 1), da = (0, 1.5); lambda (0.5, 0).
        LcpCase{"BilateralRowStaysClampedWhileContactReleases", 2, {2, 1, 1, 2}, {kB, kU}, {1, -1}, {0, 0},
                {0, 0}, {0.5f, 0}, {0, 1.5f}, {0, 0}, 1},
        // A row of the wrong response (A = -2): raised from -0.5 to 0 it blocks itself and a goes to
        // -1; driven again it cannot be helped and is left out. It blocked twice running, but a row
        // left out for good must not be readmitted by the next search: two iterations, not 4n.
        LcpCase{"RowLeftOutForGoodStaysOut", 1, {-2}, {kU}, {-0.5f}, {0}, {0}, {0}, {-1}, {2}, 2}),
    test_support::CaseNameFrom(&LcpCase::name));

// The pass's whole sequence on stack islands: the direct solve of A x = -b on a copy, then the
// complementarity solver. Whatever the path, the result must be complementary, and the a the
// solver carries must be A lambda + b, worked out here in double.
TEST_F(SolverTest, StackIslandsEndComplementary)
{
    for (const int32_t boxes : {1, 2, 5, 12}) {
        for (const uint32_t seed : {1u, 77u, 4242u}) {
            const test_support::StackIsland island = test_support::MakeStackIsland(boxes, seed);
            const int32_t n = island.rows;
            std::vector<float> copy = island.matrix;
            std::vector<float> r(n);
            for (int32_t i = 0; i < n; ++i)
                r[i] = -island.rhs[i];
            std::vector<float> lambda(n);
            std::vector<int32_t> marks(n, 0);
            UseMarks(marks);
            bGaussJordanSolve(copy.data(), r.data(), lambda.data(), n);
            std::vector<float> motion(n, 0.0f);
            LcpScratch scratch(n);
            const int32_t iterations = simLcpSolve(island.matrix.data(), lambda.data(), motion.data(),
                                                   island.flags.data(), marks.data(), n, kSolverTolerance, scratch.work);
            SCOPED_TRACE("boxes " + std::to_string(boxes) + " seed " + std::to_string(seed));
            EXPECT_LT(iterations, 4 * n);
            int32_t leftOut = 0;
            for (int32_t i = 0; i < n; ++i) {
                double trueMotion = island.rhs[i];
                for (int32_t j = 0; j < n; ++j)
                    trueMotion += double(island.matrix[size_t(i) * n + j]) * lambda[j];
                EXPECT_NEAR(motion[i], trueMotion, 2e-3) << "row " << i;
                EXPECT_TRUE(std::isfinite(lambda[i])) << "row " << i;
                if (marks[i] == kSimRowLeftOut) {
                    ++leftOut;
                    continue;
                }
                EXPECT_GE(lambda[i], -kSolverTolerance) << "row " << i;
                EXPECT_GE(motion[i], -kSolverTolerance) << "row " << i;
                EXPECT_LE(std::fmin(lambda[i], motion[i]), kSolverTolerance) << "row " << i;
            }
            // Four normal contacts on a face span three freedoms: each pair has a dependent row.
            EXPECT_GE(leftOut, boxes);
        }
    }
}

// The pass's matrices are symmetric, and the solver then reads the step's motion along the
// rows of A rather than down its columns. That must change nothing of the rounding: the same
// island with one pair of zero entries made to differ in sign only (-0 above, +0 below), which
// the solver reads the other way and which counts the same in every sum, ends with the same bits
// of every lambda, motion and mark, in the same number of iterations.
TEST_F(SolverTest, ASymmetricMatrixSolvesToTheSameBitsAsOneReadRowByRow)
{
    const auto bits = [](float v) {
        uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    int32_t pivots = 0;
    for (const int32_t boxes : {3, 5, 12}) {
        for (const uint32_t seed : {3u, 91u}) {
            const test_support::StackIsland island = test_support::MakeStackIsland(boxes, seed);
            const int32_t n = island.rows;
            SCOPED_TRACE("boxes " + std::to_string(boxes) + " seed " + std::to_string(seed));
            std::vector<float> asymmetric = island.matrix;
            int32_t zeroAt = -1;
            for (int32_t k = 0; k < n * n && zeroAt < 0; ++k)
                if (k / n < k % n && asymmetric[size_t(k)] == 0.0f)
                    zeroAt = k;
            ASSERT_GE(zeroAt, 0) << "an island of several boxes has rows that share no box";
            asymmetric[size_t(zeroAt)] = -0.0f;
            ASSERT_EQ(bits(asymmetric[size_t((zeroAt % n) * n + zeroAt / n)]), 0u);

            struct Run {
                std::vector<float> lambda, motion;
                std::vector<int32_t> marks;
                int32_t iterations = 0;
            };
            const auto run = [&](const std::vector<float>& a) {
                Run out;
                std::vector<float> copy = a;
                std::vector<float> r(n);
                for (int32_t i = 0; i < n; ++i)
                    r[i] = -island.rhs[i];
                out.lambda.assign(n, 0.0f);
                out.marks.assign(n, 0);
                UseMarks(out.marks);
                bGaussJordanSolve(copy.data(), r.data(), out.lambda.data(), n);
                out.motion.assign(n, 0.0f);
                LcpScratch scratch(n);
                out.iterations = simLcpSolve(a.data(), out.lambda.data(), out.motion.data(), island.flags.data(),
                                             out.marks.data(), n, kSolverTolerance, scratch.work);
                return out;
            };
            const Run symmetric = run(island.matrix);
            const Run byRows = run(asymmetric);
            pivots += symmetric.iterations;
            EXPECT_EQ(symmetric.iterations, byRows.iterations);
            for (int32_t i = 0; i < n; ++i) {
                EXPECT_EQ(bits(symmetric.lambda[i]), bits(byRows.lambda[i])) << "row " << i;
                EXPECT_EQ(bits(symmetric.motion[i]), bits(byRows.motion[i])) << "row " << i;
                EXPECT_EQ(symmetric.marks[i], byRows.marks[i]) << "row " << i;
            }
        }
    }
    EXPECT_GT(pivots, 0) << "some island needs pivots, for the step's motion to matter";
}

} // namespace
