// Dense solvers of the constraint passes: Gauss-Jordan elimination that drops singular rows
// instead of failing, Gauss-Seidel sweeps, and a pivoting solver of the mixed complementarity
// problem started from the equality solution.

#include "engine/physics/dynamics/solvers.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Systems of at most this many rows are worked through lists of rows on the stack.
constexpr int32_t kListedRows = 256;
// A pivot at or below this magnitude is singular: its unknown is fixed at 0.
constexpr float kSingularPivot = 0.0001f;
// Marks an unknown the extraction has not determined yet.
constexpr float kUndetermined = FLT_MAX;
constexpr int32_t kStateFree = 0;
constexpr int32_t kStateClamped = 1;
// Internal mark of a clamped row found singular inside the reduced solve: it still counts as
// active while reduced positions are mapped to rows, and becomes 2 once that solve ends.
constexpr int32_t kMarkPendingLeftOut = 3;

int32_t* g_solverMarks = nullptr;

// Where the direct solve writes a row's mark. Alone it writes the pass's marks at the row
// itself; inside the complementarity solver the system is the reduced one, whose position k
// stands for the k-th clamped active row other than the driving row.
struct MarkSink {
    int32_t* marks = nullptr;
    const int32_t* states = nullptr;  // set: reduced positions are mapped through the states
    int32_t drivingRow = -1;
    int32_t fullRows = 0;

    void LeaveOut(int32_t position) const
    {
        if (!marks)
            return;
        if (!states) {
            marks[position] = kSimRowLeftOut;
            return;
        }
        int32_t k = 0;
        for (int32_t row = 0; row < fullRows; ++row) {
            if (row == drivingRow || states[row] != kStateClamped)
                continue;
            if (marks[row] != kSimRowActive && marks[row] != kMarkPendingLeftOut)
                continue;
            if (k++ == position) {
                marks[row] = kMarkPendingLeftOut;
                return;
            }
        }
    }
};

MarkSink PassSink()
{
    MarkSink sink;
    sink.marks = g_solverMarks;
    return sink;
}

// A column, once eliminated, is the identity's: its pivot becomes 1 (a pivot left as it is, its
// reciprocal being 1, is 1), every other entry of it is set to 0, and nothing later writes to it.
void EliminateColumn(float* m, float* r, int32_t n, int32_t i, int32_t count, const MarkSink& sink)
{
    for (; count > 0 && i >= 0 && i < n; ++i, --count) {
        float* pivotRow = m + i * n;
        const float p = pivotRow[i];
        float s = 0.0f;
        if (std::fabs(p) > kSingularPivot)
            s = 1.0f / p;
        else
            sink.LeaveOut(i);

        // Only the entries up to the pivot row's last nonzero one take part: the rows of a
        // contact island are mostly zero beyond a short band.
        int32_t last = n - 1;
        while (last > i && pivotRow[last] == 0.0f)
            --last;
        if (s != 1.0f) {
            for (int32_t c = i + 1; c <= last; ++c)
                pivotRow[c] *= s;
            r[i] *= s;
            pivotRow[i] = 1.0f;
        }
        // The rows with an entry in the column, gathered first: most have none, and skipping
        // them one by one costs a mispredicted branch each. Rows are independent of one another,
        // so taking them from the list changes nothing of their arithmetic.
        int32_t touched[kListedRows];
        int32_t listed = 0;
        if (n <= kListedRows) {
            for (int32_t j = 0; j < n; ++j) {
                touched[listed] = j;
                listed += (j != i && m[j * n + i] != 0.0f) ? 1 : 0;
            }
        }
        for (int32_t k = 0, end = n <= kListedRows ? listed : n; k < end; ++k) {
            const int32_t j = n <= kListedRows ? touched[k] : k;
            if (j == i)
                continue;
            float* row = m + j * n;
            const float g = row[i];
            if (g == 0.0f)
                continue;
            for (int32_t c = i + 1; c <= last; ++c)
                row[c] -= g * pivotRow[c];
            row[i] = 0.0f;
            r[j] -= g * r[i];
        }
    }
}

bool IsIdentity(const float* m, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j)
            if (m[i * n + j] != (i == j ? 1.0f : 0.0f))
                return false;
    return true;
}

// One substitution sweep: every row with a single nonzero entry fixes that unknown.
bool Substitute(float* m, float* r, float* x, int32_t n)
{
    bool found = false;
    for (int32_t k = 0; k < n; ++k) {
        const float* row = m + k * n;
        int32_t column = -1;
        int32_t nonzero = 0;
        for (int32_t c = 0; c < n && nonzero < 2; ++c) {
            if (row[c] != 0.0f) {
                column = c;
                ++nonzero;
            }
        }
        if (nonzero != 1)
            continue;
        x[column] = r[k] / row[column];
        r[k] = 0.0f;
        m[k * n + column] = 0.0f;
        for (int32_t j = 0; j < n; ++j) {
            float& entry = m[j * n + column];
            if (entry != 0.0f) {
                r[j] -= entry * x[column];
                entry = 0.0f;
            }
        }
        found = true;
    }
    return found;
}

// `eliminated`: every column of m was eliminated, so m is the identity.
void Extract(float* m, float* r, float* x, int32_t n, const MarkSink& sink, bool eliminated = false)
{
    for (int32_t k = 0; k < n; ++k)
        x[k] = kUndetermined;
    if (eliminated || IsIdentity(m, n)) {
        for (int32_t k = 0; k < n; ++k)
            x[k] = r[k];
        return;
    }
    for (int32_t round = 0; round < n; ++round) {
        for (int32_t sweep = 0; sweep < n && Substitute(m, r, x, n); ++sweep) {
        }
        int32_t freeUnknown = -1;
        for (int32_t k = n - 1; k >= 0; --k) {
            if (m[k * n + k] == 0.0f && x[k] == kUndetermined) {
                freeUnknown = k;
                break;
            }
        }
        if (freeUnknown < 0)
            break;
        x[freeUnknown] = 0.0f;
        bMatClearColumn(m, n, freeUnknown);
    }
    // What is still undetermined must not become a force of the float maximum.
    for (int32_t k = 0; k < n; ++k) {
        if (x[k] == kUndetermined) {
            x[k] = 0.0f;
            sink.LeaveOut(k);
        }
    }
}

void Solve(float* m, float* r, float* x, int32_t n, const MarkSink& sink)
{
    for (int32_t i = 0; i < n; ++i)
        EliminateColumn(m, r, n, i, 1, sink);
    Extract(m, r, x, n, sink, true);
}

bool IsBilateral(const int32_t* rowFlags, int32_t row) { return (rowFlags[row] & kSimRowBilateral) != 0; }
bool IsUnilateral(const int32_t* rowFlags, int32_t row)
{
    return !IsBilateral(rowFlags, row) && (rowFlags[row] & kSimRowUnilateral) != 0;
}

bool AllFinite(const float* m, int32_t n)
{
    bool finite = true;
    for (int32_t i = 0; i < n * n; ++i)
        finite = finite && std::isfinite(m[i]);
    return finite;
}

// y = M v for a finite M of at most kListedRows rows, adding only the terms of v's nonzero
// entries, in the same order: a finite entry times a zero adds a zero, which leaves a sum
// started at +0 as it was.
void MulSparseVec(float* y, const float* m, const float* v, int32_t n)
{
    int32_t nonzero[kListedRows];
    int32_t count = 0;
    for (int32_t j = 0; j < n; ++j) {
        nonzero[count] = j;
        count += v[j] != 0.0f ? 1 : 0;
    }
    for (int32_t i = 0; i < n; ++i) {
        const float* row = m + i * n;
        float sum = 0.0f;
        for (int32_t k = 0; k < count; ++k)
            sum += row[nonzero[k]] * v[nonzero[k]];
        y[i] = sum;
    }
}

// Whether M equals its transpose bit for bit (a zero's sign included).
bool BitSymmetric(const float* m, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j)
            if (std::memcmp(&m[i * n + j], &m[j * n + i], sizeof(float)) != 0)
                return false;
    return true;
}

// MulSparseVec for an M equal to its transpose bit for bit: y[i] takes M[j][i] v[j] for the same
// j in the same order, read along row j, so that each pass over y is one contiguous run the
// compiler widens; every y[i] is still its own sum, term by term, so nothing of its rounding
// changes.
void MulSparseVecSymmetric(float* y, const float* m, const float* v, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        y[i] = 0.0f;
    for (int32_t j = 0; j < n; ++j) {
        const float vj = v[j];
        if (vj == 0.0f)
            continue;
        const float* row = m + j * n;
        for (int32_t i = 0; i < n; ++i)
            y[i] += row[i] * vj;
    }
}

int32_t BuildReducedUnlisted(const float* a, float* reduced, float* reducedRhs, int32_t drivingRow, int32_t n,
                             const int32_t* states, const int32_t* marks, int32_t dir)
{
    const int32_t m = simLcpCountClamped(states, marks, drivingRow, n);
    int32_t p = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (i == drivingRow || states[i] != kStateClamped || marks[i] != kSimRowActive)
            continue;
        int32_t q = 0;
        for (int32_t j = 0; j < n; ++j) {
            if (j == drivingRow || states[j] != kStateClamped || marks[j] != kSimRowActive)
                continue;
            reduced[p * m + q] = a[i * n + j];
            ++q;
        }
        const float rhs = -a[i * n + drivingRow];
        reducedRhs[p] = dir < 0 ? -rhs : rhs;
        ++p;
    }
    return m;
}

} // namespace

int32_t* bSetSolverExclusionMarks(int32_t* marks)
{
    int32_t* previous = g_solverMarks;
    g_solverMarks = marks;
    return previous;
}

int32_t* bSolverExclusionMarks() { return g_solverMarks; }

void bMatMulVec(float* y, const float* m, const float* v, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        const float* row = m + i * n;
        float sum = 0.0f;
        for (int32_t j = 0; j < n; ++j)
            sum += row[j] * v[j];
        y[i] = sum;
    }
}

void bMatClearColumn(float* m, int32_t n, int32_t k)
{
    for (int32_t i = 0; i < n; ++i)
        m[i * n + k] = 0.0f;
}

void bGaussJordanSolve(float* m, float* r, float* x, int32_t n) { Solve(m, r, x, n, PassSink()); }

void bGaussJordanEliminateColumn(float* m, float* r, int32_t n, int32_t i, int32_t count)
{
    EliminateColumn(m, r, n, i, count, PassSink());
}

void bGaussJordanExtract(float* m, float* r, float* x, int32_t n) { Extract(m, r, x, n, PassSink()); }

int32_t bGaussSeidelSolve(const float* m, const float* r, float* x, const float* d, int32_t n, float tolerance,
                          int32_t sweeps, int32_t keep)
{
    constexpr int32_t kDefaultSweeps = 3;
    if (sweeps == 0)
        sweeps = kDefaultSweeps;
    if (!keep)
        for (int32_t i = 0; i < n; ++i)
            x[i] = r[i] * d[i];
    int32_t run = 0;
    while (run < sweeps) {
        for (int32_t j = 0; j < n; ++j) {
            const float* row = m + j * n;
            float sum = r[j];
            for (int32_t k = 0; k < n; ++k)
                if (k != j)
                    sum -= row[k] * x[k];
            x[j] = sum * d[j];
        }
        ++run;
        if (tolerance == 0.0f)
            continue;
        bool within = true;
        for (int32_t j = 0; j < n && within; ++j) {
            const float* row = m + j * n;
            float sum = 0.0f;
            for (int32_t k = 0; k < n; ++k)
                sum += row[k] * x[k];
            within = std::fabs(sum - r[j]) <= tolerance;
        }
        if (within)
            break;
    }
    return run;
}

int32_t simLcpRowViolation(const float* motion, const float* lambda, const int32_t* /*states*/, int32_t row,
                           const int32_t* rowFlags, float tolerance)
{
    const float a = motion[row];
    const float l = lambda[row];
    if (IsBilateral(rowFlags, row)) {
        if (a > tolerance)
            return -1;
        if (a < -tolerance)
            return 1;
        return 0;
    }
    if (IsUnilateral(rowFlags, row)) {
        if (a < -tolerance)
            return 1;
        if (a > tolerance && l > tolerance)
            return -1;
        if (l < -tolerance)
            return 1;
    }
    return 0;
}

int32_t simLcpFindViolation(const float* motion, const float* lambda, int32_t n, int32_t* row,
                            const int32_t* states, int32_t* marks, const int32_t* rowFlags, float tolerance)
{
    for (int32_t i = 0; i < n; ++i) {
        if (marks[i] != kSimRowActive)
            continue;
        const int32_t dir = simLcpRowViolation(motion, lambda, states, i, rowFlags, tolerance);
        if (dir != 0) {
            *row = i;
            return dir;
        }
    }
    // Rows that blocked twice are readmitted one by one until one of them is violated.
    for (int32_t i = 0; i < n; ++i) {
        if (marks[i] == kSimRowLeftOut)
            continue;
        marks[i] = kSimRowActive;
        const int32_t dir = simLcpRowViolation(motion, lambda, states, i, rowFlags, tolerance);
        if (dir != 0) {
            *row = i;
            return dir;
        }
    }
    return 0;
}

int32_t simLcpCountClamped(const int32_t* states, const int32_t* marks, int32_t drivingRow, int32_t n)
{
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i)
        if (i != drivingRow && states[i] == kStateClamped && marks[i] == kSimRowActive)
            ++count;
    return count;
}

int32_t simLcpBuildReduced(const float* a, float* reduced, float* reducedRhs, int32_t drivingRow, int32_t n,
                           const int32_t* states, const int32_t* marks, int32_t dir)
{
    // The rows taken, listed once: the copy is then m * m loads with no tests.
    int32_t taken[kListedRows];
    if (n > kListedRows)
        return BuildReducedUnlisted(a, reduced, reducedRhs, drivingRow, n, states, marks, dir);
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i)
        if (i != drivingRow && states[i] == kStateClamped && marks[i] == kSimRowActive)
            taken[m++] = i;
    for (int32_t p = 0; p < m; ++p) {
        const float* row = a + taken[p] * n;
        float* out = reduced + p * m;
        for (int32_t q = 0; q < m; ++q)
            out[q] = row[taken[q]];
        const float rhs = -row[drivingRow];
        reducedRhs[p] = dir < 0 ? -rhs : rhs;
    }
    return m;
}

float simLcpStepLength(const float* motion, const float* lambda, const float* deltaA, const float* deltaLambda,
                       const int32_t* states, int32_t* marks, int32_t drivingRow, int32_t n, int32_t* blockingRow,
                       const int32_t* rowFlags, float tolerance)
{
    const int32_t d = drivingRow;
    *blockingRow = d;
    float s = FLT_MAX;
    // A row whose own response has the wrong sign cannot be brought to zero: it is left out for
    // good and its lambda is taken back to 0.
    auto giveUp = [&]() {
        marks[d] = kSimRowLeftOut;
        return -lambda[d] / deltaLambda[d];
    };
    if (IsBilateral(rowFlags, d)) {
        if (deltaA[d] != 0.0f) {
            s = -motion[d] / deltaA[d];
            if (s < 0.0f)
                return giveUp();
        }
    } else if (motion[d] > tolerance && lambda[d] > tolerance) {
        // Lowering lambda must lower a; a response of the wrong sign (or none) offers no step of
        // its own, so lambda reaching 0 bounds the step.
        s = -lambda[d] / deltaLambda[d];
        if (deltaA[d] < 0.0f)
            s = std::fmin(s, -motion[d] / deltaA[d]);
    } else if (lambda[d] < -tolerance) {
        s = -lambda[d];
    } else if (deltaA[d] > 0.0f) {
        s = -motion[d] / deltaA[d];
    } else {
        return giveUp();
    }

    for (int32_t i = 0; i < n; ++i) {
        if (i == d || marks[i] != kSimRowActive || !IsUnilateral(rowFlags, i))
            continue;
        float offer = FLT_MAX;
        if (states[i] == kStateClamped) {
            if (deltaLambda[i] < 0.0f && lambda[i] > 0.0f)
                offer = -lambda[i] / deltaLambda[i];
        } else if (deltaA[i] < 0.0f && motion[i] > 0.0f) {
            offer = -motion[i] / deltaA[i];
        }
        if (offer < s) {
            s = offer;
            *blockingRow = i;
        }
    }

    // A bilateral row that neither moves nor meets a blocking row would step without end.
    if (*blockingRow == d && s == FLT_MAX) {
        marks[d] = kSimRowLeftOut;
        *blockingRow = -1;
        return 0.0f;
    }
    return s;
}

int32_t simLcpSolve(const float* a, float* lambda, float* motion, const int32_t* rowFlags, int32_t* marks,
                    int32_t n, float tolerance, const SimLcpWorkspace& work)
{
    int32_t* states = work.states;
    for (int32_t i = 0; i < n; ++i) {
        if (IsBilateral(rowFlags, i))
            states[i] = std::fabs(motion[i]) <= tolerance ? kStateClamped : kStateFree;
        else if (IsUnilateral(rowFlags, i))
            states[i] = std::fabs(lambda[i]) > tolerance ? kStateClamped : kStateFree;
        else
            states[i] = kStateFree;
    }

    // With A finite the step's motion needs only the rows the step moves.
    const bool finite = n <= kListedRows && AllFinite(a, n);
    // The passes' matrices are built symmetric; one given otherwise is read row by row.
    const bool symmetric = finite && BitSymmetric(a, n);
    int32_t previousBlocking = -1;
    int32_t d = -1;
    int32_t dir = simLcpFindViolation(motion, lambda, n, &d, states, marks, rowFlags, tolerance);
    int32_t iterations = 0;
    const int32_t maximumIterations = 4 * n;
    while (dir != 0 && iterations < maximumIterations) {
        ++iterations;
        const int32_t m = simLcpBuildReduced(a, work.reducedMatrix, work.reducedRhs, d, n, states, marks, dir);
        if (m > 0) {
            MarkSink sink;
            sink.marks = marks;
            sink.states = states;
            sink.drivingRow = d;
            sink.fullRows = n;
            Solve(work.reducedMatrix, work.reducedRhs, work.reducedSolution, m, sink);
        }
        int32_t p = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (i == d)
                work.deltaLambda[i] = static_cast<float>(dir);
            else if (states[i] == kStateClamped && (marks[i] == kSimRowActive || marks[i] == kMarkPendingLeftOut))
                work.deltaLambda[i] = work.reducedSolution[p++];
            else
                work.deltaLambda[i] = 0.0f;
        }
        for (int32_t i = 0; i < n; ++i)
            if (marks[i] == kMarkPendingLeftOut)
                marks[i] = kSimRowLeftOut;
        if (symmetric)
            MulSparseVecSymmetric(work.deltaA, a, work.deltaLambda, n);
        else if (finite)
            MulSparseVec(work.deltaA, a, work.deltaLambda, n);
        else
            bMatMulVec(work.deltaA, a, work.deltaLambda, n);

        int32_t blocking = -1;
        const float s = simLcpStepLength(motion, lambda, work.deltaA, work.deltaLambda, states, marks, d, n,
                                         &blocking, rowFlags, tolerance);
        for (int32_t i = 0; i < n; ++i) {
            motion[i] += s * work.deltaA[i];
            lambda[i] += s * work.deltaLambda[i];
        }

        if (blocking == d) {
            if (IsBilateral(rowFlags, d))
                states[d] = kStateClamped;
            else
                states[d] = states[d] == kStateClamped ? kStateFree : kStateClamped;
        } else if (blocking >= 0) {
            states[blocking] = states[blocking] == kStateClamped ? kStateFree : kStateClamped;
        }
        // A row that blocks twice running sits out until the next search, which breaks pivot
        // cycles; a row left out for good stays out.
        if (blocking >= 0 && blocking == previousBlocking && marks[blocking] != kSimRowLeftOut)
            marks[blocking] = kSimRowLeftOutUntilSearch;
        previousBlocking = blocking;

        dir = simLcpFindViolation(motion, lambda, n, &d, states, marks, rowFlags, tolerance);
    }
    return iterations;
}
