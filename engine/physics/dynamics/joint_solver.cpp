#include "engine/physics/dynamics/joint_solver.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/sim_body_detail.h"
#include "maths/matrix.h"
#include "maths/vector.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kBlockAlignment = 64;
constexpr size_t kBlockRounding = 16;
constexpr float kNoInverse = 0.0f;
constexpr Vector3 kZero = {0.0f, 0.0f, 0.0f, 0.0f};

// The vector helpers of the bodies, written out so that the solve's inner loops need no calls.
inline Vector3 Cross3(const Vector3& a, const Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// v turned by the 3x3 part of m, as the bodies turn their offsets; w is carried along.
inline Vector3 Turn(const Matrix44& m, const Vector3& v)
{
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], v.w};
}

const AllocParams& ParamsOr(const AllocParams* params)
{
    return params ? *params : MemoryCategoryTable[kMemCategorySimulation];
}

SimJointRecord* JointAt(const SimJointSolver* s, int32_t i)
{
    return static_cast<SimJointRecord*>(s->joints[i]);
}

// A body the solver may push: present, dynamic, not locked and awake. Anything else counts as
// immovable: it adds nothing to the matrix and takes no impulse (a locked body refuses impulses
// everywhere, and a sleeping one would be changed without being woken).
bool Moves(const SimActor* body)
{
    return body && (body->flags & kSimActorDynamic) && !(body->flags & kSimActorLocked) &&
           !(body->state & kSimStateAsleep) && body->shape;
}

float InverseMass(const SimActor* body)
{
    return Moves(body) ? body->shape->inverseMass : 0.0f;
}

// I^-1 v in world axes; zero for a body that does not move.
Vector3 InverseInertia(const SimActor* body, const Vector3& v)
{
    return Moves(body) ? Turn(body->worldInverseInertia, v) : kZero;
}

Vector3 Times(const Vector3& v, float s)
{
    return {v.x * s, v.y * s, v.z * s, 0.0f};
}

// Row k of a joint: the record it reads and the axis of that record.
struct Row {
    const SimJointRecord* record;
    int axis;
};

Row RowOf(const SimJointRecord* head, int32_t k)
{
    if (k < 3)
        return {head, k};
    return {head + 1, k - 3};
}

const Vector3& Axis(const Row& row)
{
    return row.record->worldFrameAxes[row.axis];
}

// The relation of two joints, tested in this order: the same body A (1), A of i is B of j (2),
// B of i is A of j (3), the same body B (4), none (0). A missing body never matches.
int Relation(const SimJointRecord* i, const SimJointRecord* j)
{
    if (i->bodyA && i->bodyA == j->bodyA)
        return 1;
    if (i->bodyA && i->bodyA == j->bodyB)
        return 2;
    if (i->bodyB && i->bodyB == j->bodyA)
        return 3;
    if (i->bodyB && i->bodyB == j->bodyB)
        return 4;
    return 0;
}

void ClearWorldFrame(SimJointRecord* joint)
{
    if (joint->type == kSimJointTypeBall || joint->type == kSimJointTypeConeTwist)
        joint->flags &= ~kSimJointWorldFrame;
}

float* Entry(const SimJointSolver* s, int32_t r, int32_t c)
{
    if (!(s->flags & kSimSolverBanded))
        return s->matrix + size_t(r) * size_t(s->stride) + size_t(c);
    const int32_t first = s->bandFirstColumn[r];
    if (c < first || c >= first + s->bandWidth[r])
        return nullptr;
    return s->matrix + s->bandOffset[r] + (c - first);
}

void Put(SimJointSolver* s, int32_t r, int32_t c, float value)
{
    if (float* e = Entry(s, r, c))
        *e = value;
}

// The most rows a joint takes (simJointSolverRows).
constexpr int32_t kMaxRowsPerJoint = 5;

// One row's stored values, looked up once for the many entries a block writes into the row:
// column c is stored at values[c - from] when from <= c < to.
struct RowSpan {
    float* values;
    int32_t from;
    int32_t to;

    void Put(int32_t c, float value) const
    {
        if (c >= from && c < to)
            values[c - from] = value;
    }
};

RowSpan SpanOf(const SimJointSolver* s, int32_t r)
{
    if (!(s->flags & kSimSolverBanded))
        return {s->matrix + size_t(r) * size_t(s->stride), 0, s->stride};
    const int32_t first = s->bandFirstColumn[r];
    return {s->matrix + s->bandOffset[r], first, first + s->bandWidth[r]};
}

void DiagonalBlock(SimJointSolver* s, int32_t i)
{
    const SimJointRecord* head = JointAt(s, i);
    const SimActor* a = head->bodyA;
    const SimActor* b = head->bodyB;
    const float masses = InverseMass(a) + InverseMass(b);
    const int32_t rows = s->rowsPerJoint[i];
    const int32_t base = s->firstRow[i];
    const int32_t records = rows > 3 ? 2 : 1;
    for (int32_t k = 0; k < rows; ++k) {
        const Row rk = RowOf(head, k);
        const Vector3& nk = Axis(rk);
        const Vector3 turnA = InverseInertia(a, Cross3(nk, rk.record->worldOffsetA));
        const Vector3 turnB = InverseInertia(b, Cross3(nk, rk.record->worldOffsetB));
        // The arm terms depend on row l only through its record's offsets.
        Vector3 arms[2];
        for (int32_t r = 0; r < records; ++r)
            arms[r] = bVectorAdd(Cross3(head[r].worldOffsetA, turnA), Cross3(head[r].worldOffsetB, turnB), 0.0f);
        const RowSpan row = SpanOf(s, base + k);
        for (int32_t l = 0; l < rows; ++l) {
            const Row rl = RowOf(head, l);
            const bool sameDirection = k == l || (k == 0 && l == 3) || (k == 3 && l == 0) || (k == 1 && l == 4) ||
                                       (k == 4 && l == 1);
            const float value = (sameDirection ? masses : 0.0f) + bVector3Dot(Axis(rl), arms[l < 3 ? 0 : 1]);
            row.Put(base + l, value);
        }
    }
}

// The block of joints i and j through their shared body C: body A of both (sign +, arm of i's
// rows on its A side) or body B of i that is body A of j (sign -, arm on i's B side).
void CouplingBlock(SimJointSolver* s, int32_t i, int32_t j, const SimActor* c, bool throughB)
{
    const SimJointRecord* hi = JointAt(s, i);
    const SimJointRecord* hj = JointAt(s, j);
    const float mass = InverseMass(c);
    const float sign = throughB ? -1.0f : 1.0f;
    const int32_t records = s->rowsPerJoint[j] > 3 ? 2 : 1;
    const int32_t rowsJ = s->rowsPerJoint[j];
    const int32_t baseI = s->firstRow[i];
    const int32_t baseJ = s->firstRow[j];
    RowSpan spansJ[kMaxRowsPerJoint];
    for (int32_t l = 0; l < rowsJ; ++l)
        spansJ[l] = SpanOf(s, baseJ + l);
    for (int32_t k = 0; k < s->rowsPerJoint[i]; ++k) {
        const Row rk = RowOf(hi, k);
        const Vector3& nk = Axis(rk);
        const Vector3& arm = throughB ? rk.record->worldOffsetB : rk.record->worldOffsetA;
        const Vector3 linear = Times(nk, mass);
        const Vector3 turn = InverseInertia(c, Cross3(nk, arm));
        Vector3 terms[2];
        for (int32_t r = 0; r < records; ++r)
            terms[r] = bVectorAdd(linear, Cross3(hj[r].worldOffsetA, turn), 0.0f);
        const RowSpan row = SpanOf(s, baseI + k);
        for (int32_t l = 0; l < rowsJ; ++l) {
            const Row rl = RowOf(hj, l);
            const float value = sign * bVector3Dot(Axis(rl), terms[l < 3 ? 0 : 1]);
            row.Put(baseJ + l, value);
            spansJ[l].Put(baseI + k, value);
        }
    }
}

void ZeroBlock(SimJointSolver* s, int32_t i, int32_t j)
{
    if (s->flags & kSimSolverBanded)
        return;
    for (int32_t k = 0; k < s->rowsPerJoint[i]; ++k)
        for (int32_t l = 0; l < s->rowsPerJoint[j]; ++l)
            Put(s, s->firstRow[i] + k, s->firstRow[j] + l, 0.0f);
}

void FillBlock(SimJointSolver* s, int32_t i, int32_t j)
{
    if (i == j) {
        DiagonalBlock(s, i);
        return;
    }
    const SimJointRecord* hi = JointAt(s, i);
    const SimJointRecord* hj = JointAt(s, j);
    switch (Relation(hi, hj)) {
    case 1:
        if (j < i)
            CouplingBlock(s, i, j, hi->bodyA, false);
        return;
    case 2:
        return;  // filled from the other order
    case 3:
        CouplingBlock(s, i, j, hi->bodyB, true);
        return;
    default:
        ZeroBlock(s, i, j);
        return;
    }
}

void RefreshWorldVectors(SimJointRecord* head)
{
    const int32_t count = simJointCount(head->type, head);
    const SimActor* a = head->bodyA;
    const SimActor* b = head->bodyB;
    for (int32_t r = 0; r < count; ++r) {
        SimJointRecord* record = head + r;
        if (a) {
            record->worldOffsetA = Turn(a->rotation, record->anchorA);
            if (!(record->flags & kSimJointWorldFrame))
                for (int k = 0; k < 3; ++k)
                    record->worldFrameAxes[k] = Turn(a->rotation, record->frameAxes[k]);
        }
        if (b)
            record->worldOffsetB = Turn(b->rotation, record->anchorB);
    }
}

// Velocity of the record's point on A relative to that on B; a row takes it along its axis.
// The rows of one record share it, so it is found once a record.
Vector3 RecordVelocity(const SimJointRecord* record, const SimActor* a, const SimActor* b)
{
    Vector3 relative = kZero;
    if (a)
        relative = bVectorAdd(a->velocity, Cross3(record->worldOffsetA, a->angularVelocity), 0.0f);
    if (b) {
        const Vector3 vb = bVectorAdd(b->velocity, Cross3(record->worldOffsetB, b->angularVelocity), 0.0f);
        relative = {relative.x - vb.x, relative.y - vb.y, relative.z - vb.z, 0.0f};
    }
    return relative;
}

void Push(SimActor* body, const Vector3& impulse, const Vector3& arm, float sign)
{
    if (!Moves(body))
        return;
    const float m = body->shape->inverseMass * sign;
    body->velocity.x += impulse.x * m;
    body->velocity.y += impulse.y * m;
    body->velocity.z += impulse.z * m;
    const Vector3 turn = InverseInertia(body, Cross3(impulse, arm));
    body->angularVelocity.x += turn.x * sign;
    body->angularVelocity.y += turn.y * sign;
    body->angularVelocity.z += turn.z * sign;
}

// Applies the impulse sum of rows [from, from + count) of one record, whose λs start at `lambda`.
void ApplyRecord(SimJointRecord* record, SimActor* a, SimActor* b, const float* lambda, int32_t count)
{
    Vector3 impulse = kZero;
    for (int32_t k = 0; k < count; ++k) {
        const Vector3& n = record->worldFrameAxes[k];
        impulse = bVectorAdd(impulse, Times(n, lambda[k]), 0.0f);
    }
    float* stored = &record->storedImpulse.x;
    for (int32_t k = 0; k < count; ++k)
        stored[k] = lambda[k];
    Push(a, impulse, record->worldOffsetA, -1.0f);
    Push(b, impulse, record->worldOffsetB, 1.0f);
}

size_t RoundUp(size_t value, size_t to)
{
    return (value + to - 1) / to * to;
}

// Row r's sum of value times impulse over columns [from, to) (values[0] is column `from`) in a
// matrix whose diagonal holds zero. The diagonal's term is left out: the sum starts at +0 and so
// is never -0, and adding 0 * x (x finite) leaves it as it is. The column before the diagonal
// takes `previous`, the impulse just found, in place of its copy in memory, so that the sum
// need not wait for that store.
inline float PreparedRowSum(const float* values, const float* impulses, int32_t from, int32_t to, int32_t r,
                            float previous)
{
    float sum = 0.0f;
    int32_t c = from;
    for (; c < r - 1; ++c)
        sum += values[c - from] * impulses[c];
    if (c == r - 1)
        sum += values[c - from] * previous;
    for (c = r + 1; c < to; ++c)
        sum += values[c - from] * impulses[c];
    return sum;
}

} // namespace

int32_t simJointSolverRows(int32_t type)
{
    switch (type) {
    case kSimJointTypeBall:
    case kSimJointTypeConeTwist:
    case kSimJointTypeWheel:
        return 3;
    case kSimJointTypeHinge:
    case kSimJointTypeLimitedHinge:
    case kSimJointTypeSprungHinge:
        return 5;
    case kSimJointTypeLimitedSlide:
        return 2;
    default:
        return 0;
    }
}

SimJointSolver* simCreateJointSolver(SimJointSolver* solver, void* const* joints, int32_t jointCount, uint32_t flags,
                                     uint32_t userValue, const AllocParams* params)
{
    if (jointCount < 0 || (jointCount > 0 && !joints)) {
        bkMessage("simCreateJointSolver: %d joints\n", jointCount);
        return nullptr;
    }
    for (int32_t i = 0; i < jointCount; ++i) {
        if (!joints[i]) {
            bkMessage("simCreateJointSolver: joint %d is missing\n", i);
            return nullptr;
        }
    }
    const AllocParams& p = ParamsOr(params);

    // Rows and relations first: nothing is allocated before the sizes are known.
    int32_t n = 0;
    for (int32_t i = 0; i < jointCount; ++i)
        n += simJointSolverRows(static_cast<SimJointRecord*>(joints[i])->type);
    int32_t pairCount = 0;
    for (int32_t i = 0; i < jointCount; ++i) {
        auto* ji = static_cast<SimJointRecord*>(joints[i]);
        for (int32_t j = i + 1; j < jointCount; ++j) {
            auto* jj = static_cast<SimJointRecord*>(joints[j]);
            const int relation = Relation(ji, jj);
            if (relation == 1) {
                ClearWorldFrame(ji);
                ClearWorldFrame(jj);
            }
            if (relation == 2 || relation == 3)
                ++pairCount;
        }
    }

    bool banded = (flags & kSimSolverBanded) != 0;
    size_t bandValues = 0;
    if (banded) {
        for (int32_t i = 0; i < jointCount; ++i) {
            auto* ji = static_cast<SimJointRecord*>(joints[i]);
            int32_t lowest = i, highest = i;
            for (int32_t j = 0; j < jointCount; ++j) {
                const int relation = Relation(ji, static_cast<SimJointRecord*>(joints[j]));
                if (relation == 1)
                    ClearWorldFrame(ji);
                if (relation != 0 || j == i) {
                    lowest = j < lowest ? j : lowest;
                    highest = j > highest ? j : highest;
                }
            }
            int32_t first = 0, last = 0;  // row range of [lowest, highest]
            for (int32_t j = 0, r = 0; j < jointCount; ++j) {
                const int32_t rows = simJointSolverRows(static_cast<SimJointRecord*>(joints[j])->type);
                if (j == lowest)
                    first = r;
                r += rows;
                if (j == highest)
                    last = r;
            }
            const int32_t rows = simJointSolverRows(ji->type);
            bandValues += size_t(last - first) * size_t(rows);
        }
        if (float(bandValues) > kSimSolverDenseFraction * float(n) * float(n))
            banded = false;
    }
    const size_t matrixValues = banded ? bandValues : size_t(n) * size_t(n);

    const size_t floatBytes = (matrixValues + 4 * size_t(n)) * sizeof(float);
    const size_t intCount = size_t(jointCount) * 2 + size_t(pairCount) * 2 + (banded ? 3 * size_t(n) : 0);
    const size_t blockSize = RoundUp(floatBytes + intCount * sizeof(int32_t), kBlockRounding);

    SimJointSolver* s = solver;
    if (!s) {
        void* record = bkAlloc(sizeof(SimJointSolver), &p, kAllocKindRaw, alignof(SimJointSolver), __FILE__, __LINE__);
        if (!record) {
            bkMessage("simCreateJointSolver: no memory for the solver\n");
            return nullptr;
        }
        s = new (record) SimJointSolver{};
    } else {
        *s = SimJointSolver{};
        flags |= kSimSolverCallerStorage;
    }
    void* block = blockSize ? bkAlloc(blockSize, &p, kAllocKindRaw, kBlockAlignment, __FILE__, __LINE__) : nullptr;
    if (blockSize && !block) {
        bkMessage("simCreateJointSolver: no memory for %u bytes of rows\n", unsigned(blockSize));
        if (!(flags & kSimSolverCallerStorage))
            bkFree(s, 1);
        return nullptr;
    }
    if (block)
        std::memset(block, 0, blockSize);

    s->flags = (flags & ~kSimSolverBanded & ~kSimSolverDiagonalPrepared) | (banded ? kSimSolverBanded : 0u);
    s->userValue = userValue;
    s->joints = joints;
    s->jointCount = jointCount;
    s->rowCount = n;
    s->stride = n;
    s->pairCount = pairCount;
    s->block = block;
    s->blockSize = blockSize;
    s->matrixValues = int32_t(matrixValues);

    auto* floats = static_cast<float*>(block);
    s->matrix = floats;
    s->rhs = floats + matrixValues;
    s->impulses = s->rhs + n;
    s->inverseDiagonal = s->impulses + n;
    auto* ints = reinterpret_cast<int32_t*>(s->inverseDiagonal + n);
    s->firstRow = ints;
    s->pairs = s->firstRow + jointCount;
    s->rowsPerJoint = s->pairs + 2 * pairCount;
    if (banded) {
        s->bandOffset = s->rowsPerJoint + jointCount;
        s->bandWidth = s->bandOffset + n;
        s->bandFirstColumn = s->bandWidth + n;
    }

    for (int32_t i = 0, r = 0; i < jointCount; ++i) {
        s->firstRow[i] = r;
        s->rowsPerJoint[i] = simJointSolverRows(JointAt(s, i)->type);
        r += s->rowsPerJoint[i];
    }
    for (int32_t i = 0, pair = 0; i < jointCount; ++i) {
        for (int32_t j = i + 1; j < jointCount; ++j) {
            const int relation = Relation(JointAt(s, i), JointAt(s, j));
            if (relation == 3) {
                s->pairs[2 * pair] = i;
                s->pairs[2 * pair + 1] = j;
                ++pair;
            } else if (relation == 2) {
                s->pairs[2 * pair] = j;
                s->pairs[2 * pair + 1] = i;
                ++pair;
            }
        }
    }
    if (banded) {
        int32_t offset = 0;
        for (int32_t i = 0; i < jointCount; ++i) {
            int32_t lowest = i, highest = i;
            for (int32_t j = 0; j < jointCount; ++j) {
                if (Relation(JointAt(s, i), JointAt(s, j)) != 0) {
                    lowest = j < lowest ? j : lowest;
                    highest = j > highest ? j : highest;
                }
            }
            const int32_t first = s->firstRow[lowest];
            const int32_t width = s->firstRow[highest] + s->rowsPerJoint[highest] - first;
            for (int32_t k = 0; k < s->rowsPerJoint[i]; ++k) {
                const int32_t row = s->firstRow[i] + k;
                s->bandOffset[row] = offset;
                s->bandWidth[row] = width;
                s->bandFirstColumn[row] = first;
                offset += width;
            }
        }
    }
    simJointSolverRebuild(s);
    return s;
}

void simDestroyJointSolver(SimJointSolver* solver)
{
    if (!solver)
        return;
    if (solver->block)
        bkFree(solver->block, 1);
    solver->block = nullptr;
    if (!(solver->flags & kSimSolverCallerStorage))
        bkFree(solver, 1);
}

void simJointSolverRebuild(SimJointSolver* solver)
{
    if (!solver)
        return;
    for (int32_t i = 0; i < solver->jointCount; ++i)
        RefreshWorldVectors(JointAt(solver, i));
    for (int32_t i = 0; i < solver->jointCount; ++i)
        for (int32_t j = 0; j < solver->jointCount; ++j)
            FillBlock(solver, i, j);
    solver->flags &= ~kSimSolverDiagonalPrepared;
}

void simJointSolverSweeps(SimJointSolver* solver)
{
    SimJointSolver* s = solver;
    const int32_t n = s->rowCount;
    float* const impulses = s->impulses;
    const float* const rhs = s->rhs;
    const float* const inverseDiagonal = s->inverseDiagonal;
    for (int32_t r = 0; r < n; ++r)
        impulses[r] = rhs[r] * inverseDiagonal[r];
    const bool banded = (s->flags & kSimSolverBanded) != 0;
    if (s->flags & kSimSolverDiagonalPrepared) {
        for (int32_t sweep = 0; sweep < kSimSolverSweeps; ++sweep) {
            float previous = 0.0f;  // the impulse of row r - 1, just found
            for (int32_t r = 0; r < n; ++r) {
                const int32_t from = banded ? s->bandFirstColumn[r] : 0;
                const int32_t to = banded ? from + s->bandWidth[r] : n;
                const float* values =
                    banded ? s->matrix + s->bandOffset[r] : s->matrix + size_t(r) * size_t(s->stride);
                previous = (rhs[r] - PreparedRowSum(values, impulses, from, to, r, previous)) * inverseDiagonal[r];
                impulses[r] = previous;
            }
        }
        return;
    }
    for (int32_t sweep = 0; sweep < kSimSolverSweeps; ++sweep) {
        for (int32_t r = 0; r < n; ++r) {
            float sum = 0.0f;
            if (banded) {
                const float* values = s->matrix + s->bandOffset[r];
                const float* lambda = impulses + s->bandFirstColumn[r];
                for (int32_t c = 0; c < s->bandWidth[r]; ++c)
                    sum += values[c] * lambda[c];
            } else {
                const float* values = s->matrix + size_t(r) * size_t(s->stride);
                for (int32_t c = 0; c < n; ++c)
                    sum += values[c] * impulses[c];
            }
            impulses[r] = (rhs[r] - sum) * inverseDiagonal[r];
        }
    }
}

void simJointSolverSolve(SimJointSolver* solver)
{
    if (!solver || solver->rowCount <= 0)
        return;
    SimJointSolver* s = solver;
    const SimJointRecord* first = JointAt(s, 0);
    const float tolerance = first->world ? first->world->tolerance : kSimSolverDefaultTolerance;

    bool acts = false;
    for (int32_t i = 0; i < s->jointCount; ++i) {
        const SimJointRecord* head = JointAt(s, i);
        const int32_t rows = s->rowsPerJoint[i];
        Vector3 relative[2];
        for (int32_t r = 0; r < (rows > 3 ? 2 : 1); ++r)
            relative[r] = RecordVelocity(head + r, head->bodyA, head->bodyB);
        for (int32_t k = 0; k < rows; ++k) {
            const Row row = RowOf(head, k);
            const float b = bVector3Dot(Axis(row), relative[k < 3 ? 0 : 1]) -
                            kSimSolverErrorRate * row.record->errors[row.axis];
            s->rhs[s->firstRow[i] + k] = b;
            acts = acts || std::fabs(b) > tolerance;
        }
    }
    if (!acts)
        return;

    for (int32_t i = 0; i < s->jointCount; ++i)
        DiagonalBlock(s, i);
    for (int32_t p = 0; p < s->pairCount; ++p) {
        const int32_t i = s->pairs[2 * p];
        const int32_t j = s->pairs[2 * p + 1];
        CouplingBlock(s, i, j, JointAt(s, i)->bodyB, true);
    }
    s->flags &= ~kSimSolverDiagonalPrepared;

    const int32_t n = s->rowCount;
    if (!(s->flags & kSimSolverDiagonalPrepared)) {
        for (int32_t r = 0; r < n; ++r) {
            float* d = Entry(s, r, r);
            // A row nothing can move has no inverse: it takes no impulse.
            s->inverseDiagonal[r] = (d && *d != 0.0f) ? 1.0f / *d : kNoInverse;
            if (d)
                *d = 0.0f;
        }
        s->flags |= kSimSolverDiagonalPrepared;
    }

    simJointSolverSweeps(s);

    for (int32_t i = 0; i < s->jointCount; ++i) {
        SimJointRecord* head = JointAt(s, i);
        const int32_t rows = s->rowsPerJoint[i];
        const float* lambda = s->impulses + s->firstRow[i];
        ApplyRecord(head, head->bodyA, head->bodyB, lambda, rows < 3 ? rows : 3);
        if (rows == 5)
            ApplyRecord(head + 1, head->bodyA, head->bodyB, lambda + 3, 2);
    }
}

void simSystemRebuildJointGroup(SimSystemRecord* system)
{
    if (!system)
        return;
    for (int32_t i = 0; i < system->jointCount; ++i) {
        auto* joint = static_cast<SimJointRecord*>(system->joints[i]);
        if (!joint)
            continue;
        const int32_t count = simJointCount(joint->type, joint);
        for (int32_t r = 0; r < count; ++r)
            joint[r].flags |= kSimJointGrouped;
    }
    if (system->jointSolver) {
        simDestroyJointSolver(system->jointSolver);
        system->jointSolver = nullptr;
    }
    if (system->jointCount > 0 && system->joints)
        system->jointSolver =
            simCreateJointSolver(nullptr, system->joints, system->jointCount, kSimSolverBanded, 0, nullptr);
}

void simSystemSolveJointGroup(SimSystemRecord* system, float)
{
    if (system && system->jointSolver)
        simJointSolverSolve(system->jointSolver);
}
