// The three constraint pass kinds: their grouping over the islands, the solve of one island,
// and the build and apply callbacks of the force, impulse and position passes.

#include "engine/physics/dynamics/constraint_passes.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/constraint_pass_state.h"
#include "engine/physics/dynamics/contact_islands.h"
#include "engine/physics/dynamics/joint_prepare.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/dynamics/solvers.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/world/contact_cache.h"
#include "engine/physics/world/contact_velocity.h"
#include "engine/physics/world/sim_contact.h"
#include "maths/vector.h"
#include "platform/kernel/log/messages.h"

#include <cmath>
#include <cstring>

using simbody::Rotated;
using namespace simpass;

namespace {

constexpr uint32_t kContactStage[3] = {0x1, 0x2, 0x4};
// The row flags of the four planes of a four-limit block.
constexpr int32_t kFourLimitRows = kSimRowFourLimit0 * 0xf;
constexpr uint32_t kJointStage[3] = {0x8, 0x10, 0x20};

const SimPassCallbacks kBuiltInCallbacks = {
    {simForcePassBuild, simImpulsePassBuild, simPositionPassBuild},
    {simForcePassApply, simImpulsePassApply, simPositionPassApply},
};
const SimPassCallbacks* g_callbacks = &kBuiltInCallbacks;

// One message per pass kind and run of the passes about rows left out, and one about islands
// whose solve failed.
bool g_reported[3] = {};
bool g_failureReported[3] = {};
int g_kind = kSimForcePass;

// Whether the rows start from their stored values. The blocks of an island solved in blocks
// always do: their first sweep then solves for a small change of the last step's values, where
// solved from nothing a block cut out of a resting pile may be nearly singular and answer with
// an impulse thousands of times the pile's weight.
bool WarmStarted(const PassState& s)
{
    return s.warmStart || s.blocked;
}

float InverseMass(const SimActor* body)
{
    return body->shape != nullptr ? body->shape->inverseMass : 0.0f;
}

bool Turns(const SimActor* body)
{
    return !(body->flags & kSimActorNoRotation);
}

const SimJointLever* LeverOf(const SimJointRecord* r, int32_t flags)
{
    if (flags & kSimRowSwingLever)
        return r->swingLever;
    if (flags & kSimRowTwistLever)
        return r->twistLever;
    return nullptr;
}

// The stored force (pass 0) or impulse (pass 1) a row keeps; null for rows that keep none.
float* StoredValue(int32_t row, int kind)
{
    const SimPassRow& src = State().sources[row];
    const int32_t flags = State().rows.flags[row];
    if (src.contact != nullptr)
        return kind == kSimForcePass ? &src.contact->storedForce[0] : &src.contact->storedImpulse[0];
    SimJointRecord* r = src.record;
    if (r == nullptr)
        return nullptr;
    if (flags & kFourLimitRows) {
        SimJointFourLimits* block = simJointFourLimits(r);
        if (block == nullptr)
            return nullptr;
        return kind == kSimForcePass ? &block->storedForces[src.component] : &block->storedImpulses[src.component];
    }
    if (flags & (kSimRowSwingLever | kSimRowTwistLever)) {
        SimJointLever* lever = (flags & kSimRowSwingLever) ? r->swingLever : r->twistLever;
        if (lever == nullptr)
            return nullptr;
        return kind == kSimForcePass ? &lever->storedForce : &lever->storedImpulse;
    }
    Vector3& v = kind == kSimForcePass ? r->constraintForce : r->storedImpulse;
    const int32_t k = src.component;
    return k == 0 ? &v.x : (k == 1 ? &v.y : &v.z);
}

// The position error of a joint row along its direction.
float JointError(int32_t row, const Vector3& d)
{
    const SimPassRow& src = State().sources[row];
    if (State().rows.flags[row] & kFourLimitRows) {
        // The row points against the plane's normal, and the error is the excess along it: the
        // lever point lies that far behind the plane.
        const SimJointFourLimits* block = simJointFourLimits(src.record);
        const float excess = block != nullptr ? block->excesses[src.component] : 0.0f;
        return -bVector3Dot(d, bVectorScaled(d, excess));
    }
    const SimJointLever* lever = LeverOf(src.record, State().rows.flags[row]);
    const Vector3& error = lever != nullptr ? lever->errorVector : src.record->separation;
    return -bVector3Dot(d, error);
}

// The joint rows' shared term: acceleration (force pass) or velocity (impulse pass) of A's
// point less B's.
Vector3 JointTerm(int32_t row, int kind)
{
    const PassState& s = State();
    const SimPassRow& src = s.sources[row];
    const SimJointRecord* r = src.record;
    const float* arms[2] = {s.rows.armsA, s.rows.armsB};
    SimActor* bodies[2] = {r->bodyA, r->bodyB};
    Vector3 t = simbody::kCleared;
    for (int k = 0; k < 2; ++k) {
        SimActor* body = bodies[k];
        if (body == nullptr || !(body->flags & kSimActorDynamic))
            continue;
        // The force pass counts only the bodies the rows move; the impulse pass every dynamic one.
        if (kind == kSimForcePass && (body->flags & kSimActorLocked))
            continue;
        const Vector3 arm = Quad(arms[k], row);
        Vector3 part;
        Vector3 angular;
        if (kind == kSimForcePass) {
            part = bVectorScaled(body->force, InverseMass(body));
            angular = Rotated(body->worldInverseInertia, body->torque);
        } else {
            part = body->velocity;
            angular = body->angularVelocity;
        }
        if (s.angularTerms && Turns(body))
            part = bVectorAdd(part, bVectorCrossed(arm, angular));
        t = k == 0 ? bVectorAdd(t, part) : bVectorSub(t, part);
    }
    return t;
}

void BuildRows(SimWorld* world, int32_t n, int kind)
{
    const PassState& s = State();
    const SimPassRows& rows = s.rows;
    Vector3 shared = simbody::kCleared;
    bool fresh = true;
    for (int32_t i = 0; i < n; ++i) {
        const SimPassRow& src = s.sources[i];
        const Vector3 d = Quad(rows.directions, i);
        float b = 0.0f;
        if (src.contact != nullptr) {
            const SimContact* c = src.contact;
            const Vector3& normal = c->contact.normal;
            if (kind == kSimForcePass) {
                Vector3 acc;
                simRelativeAcceleration(&acc, world, c->actorA, c->actorB, c->contact.point, 1);
                b = bVector3Dot(normal, acc);
            } else if (kind == kSimImpulsePass) {
                Vector3 v;
                simRelativeVelocity(&v, world, c->actorA, c->actorB, c->contact.point, 0, nullptr);
                b = bVector3Dot(normal, v);
                if (c->contact.depth > kSimContactCorrectionDepth)
                    b -= (c->contact.depth - kSimContactCorrectionDepth) * kSimContactCorrectionRate;
            } else {
                b = bVector3Dot(normal, bVectorScaled(normal, -c->contact.depth));
            }
            fresh = true;
        } else if (src.record != nullptr) {
            if (kind == kSimPositionPass) {
                b = JointError(i, d);
            } else {
                if (fresh)
                    shared = JointTerm(i, kind);
                b = bVector3Dot(d, shared);
                if (kind == kSimImpulsePass)
                    b += kSimJointCorrectionRate * JointError(i, d);
            }
            fresh = (rows.flags[i] & (kSimRowFreshTerms | kSimRowLast)) != 0;
        }
        rows.rhs[i] = b;
        if (s.resweep && kind != kSimPositionPass) {
            // The bodies carry the block's stored values already: b is what they do with them.
            const float* stored = StoredValue(i, kind);
            rows.lambda[i] = stored != nullptr ? *stored : 0.0f;
        } else if (kind == kSimPositionPass || !WarmStarted(s)) {
            rows.lambda[i] = 0.0f;
        } else {
            const float* stored = StoredValue(i, kind);
            rows.lambda[i] = stored != nullptr ? *stored : 0.0f;
        }
    }
    if (kind != kSimPositionPass && WarmStarted(s) && !s.resweep) {
        // b + A lambda: the solve then yields the change of lambda.
        bMatMulVec(rows.step, rows.matrix, rows.lambda, n);
        for (int32_t i = 0; i < n; ++i)
            rows.rhs[i] += rows.step[i];
    }
}

// The impulse pass changes velocities after the velocity integration has recorded the body's
// acceleration from its forces. The change is counted in that acceleration too, so the rest test
// sees what the body does: a box held still on the floor has none, not gravity's, and may sleep.
void ApplyImpulseAsAcceleration(SimActor* body, float p, const Vector3& d, const Vector3* arm, float passLength)
{
    const Vector3 v = body->velocity;
    const Vector3 w = body->angularVelocity;
    simActorApplyImpulse(body, p, d, arm);
    if (!(passLength > 0.0f))
        return;
    const float rate = 1.0f / passLength;
    body->acceleration = bVectorAdd(body->acceleration, bVectorScaled(bVectorSub(body->velocity, v), rate));
    body->angularAcceleration =
        bVectorAdd(body->angularAcceleration, bVectorScaled(bVectorSub(body->angularVelocity, w), rate));
}

void ApplyRows(SimWorld* world, int32_t n, int kind)
{
    const PassState& s = State();
    const SimPassRows& rows = s.rows;
    const bool change = s.resweep && kind != kSimPositionPass;
    for (int32_t i = 0; i < n; ++i) {
        const SimPassRow& src = s.sources[i];
        float p = rows.lambda[i];
        float* stored = kind == kSimPositionPass ? nullptr : StoredValue(i, kind);
        if (change) {
            // A later sweep moves the bodies by the change of the row's value only.
            const float kept = std::fabs(p) < s.tolerance ? 0.0f : p;
            const float previous = stored != nullptr ? *stored : 0.0f;
            if (stored != nullptr)
                *stored = kept;
            if (kept == 0.0f && src.contact != nullptr && stored != nullptr && (rows.flags[i] & kSimRowLast))
                stored[1] = 0.0f;
            p = kept - previous;
            if (p == 0.0f)
                continue;
        } else if (std::fabs(p) < s.tolerance) {
            if (stored != nullptr)
                *stored = 0.0f;
            // A contact's pair of stored values goes together.
            if (src.contact != nullptr && kind != kSimPositionPass && (rows.flags[i] & kSimRowLast))
                stored[1] = 0.0f;
            continue;
        }
        const Vector3 d = Quad(rows.directions, i);
        const Vector3 armA = Quad(rows.armsA, i);
        const Vector3 armB = Quad(rows.armsB, i);
        const Vector3* atA = s.leverArms ? &armA : nullptr;
        const Vector3* atB = s.leverArms ? &armB : nullptr;
        // A contact's A is called whatever its state (the body operations pass over what they
        // must); a joint row's only when the row moves it.
        SimActor* a = src.contact != nullptr ? src.contact->actorA : src.actorA;
        SimActor* b = src.actorB;
        if (kind == kSimForcePass) {
            if (a != nullptr)
                simActorAddForceScaled(a, p, d, atA);
            if (b != nullptr)
                simActorAddForceScaled(b, -p, d, atB);
        } else if (kind == kSimImpulsePass) {
            if (a != nullptr)
                ApplyImpulseAsAcceleration(a, p, d, atA, world->passLength);
            if (b != nullptr)
                ApplyImpulseAsAcceleration(b, -p, d, atB, world->passLength);
        } else {
            if (a != nullptr)
                simActorCorrectPosition(a, p, d, atA);
            if (b != nullptr)
                simActorCorrectPosition(b, -p, d, atB);
        }
        if (stored != nullptr && !change)
            *stored = p;
    }
}

// Rows whose b or diagonal is not finite are left out (mark 2), cut off from the other rows so
// that nothing of them spreads through the island.
void LeaveOutBadRows(int32_t n)
{
    SimPassRows& rows = State().rows;
    int32_t bad = 0;
    int32_t first = -1;
    for (int32_t i = 0; i < n; ++i) {
        if (std::isfinite(rows.rhs[i]) && std::isfinite(rows.matrix[i * n + i]) && std::isfinite(rows.lambda[i]))
            continue;
        for (int32_t j = 0; j < n; ++j) {
            rows.matrix[i * n + j] = 0.0f;
            rows.matrix[j * n + i] = 0.0f;
        }
        rows.matrix[i * n + i] = 1.0f;
        rows.rhs[i] = 0.0f;
        rows.lambda[i] = 0.0f;
        rows.marks[i] = kSimRowLeftOut;
        if (first < 0)
            first = i;
        ++bad;
    }
    if (bad > 0 && !g_reported[g_kind]) {
        g_reported[g_kind] = true;
        bkMessage("simPassSolveIsland: %d row(s) of an island, the first row %d, are not finite; left out\n",
                  int(bad), int(first));
    }
}

bool AnyViolated(int32_t n, float tolerance)
{
    const SimPassRows& rows = State().rows;
    for (int32_t i = 0; i < n; ++i) {
        const float b = rows.rhs[i];
        if ((rows.flags[i] & kSimRowUnilateral) ? b < -tolerance : std::fabs(b) > tolerance)
            return true;
    }
    return false;
}

void Solve(int32_t n)
{
    const PassState& s = State();
    const SimPassRows& rows = s.rows;
    for (int32_t i = 0; i < n; ++i)
        rows.negatedRhs[i] = -rows.rhs[i];
    if (s.iterative) {
        for (int32_t j = 0; j < n; ++j) {
            const float diagonal = rows.matrix[j * n + j];
            rows.inverseDiagonal[j] = diagonal != 0.0f ? 1.0f / diagonal : 0.0f;
        }
        // Warm started, the stored values are the first guess and the sweeps find their change,
        // starting from none. Started at each row's own correction instead, every row of a face's
        // four coplanar corners first takes the whole of it, and three sweeps leave the landing
        // answered unevenly over the corners.
        const int keep = WarmStarted(s) ? 1 : 0;
        if (keep)
            std::memset(rows.step, 0, sizeof(float) * size_t(n));
        bGaussSeidelSolve(rows.matrix, rows.negatedRhs, rows.step, rows.inverseDiagonal, n, 0.0f, 0, keep);
    } else {
        std::memcpy(rows.copy, rows.matrix, sizeof(float) * size_t(n) * size_t(n));
        int32_t* previous = bSetSolverExclusionMarks(rows.marks);
        bGaussJordanSolve(rows.copy, rows.negatedRhs, rows.step, n);
        bSetSolverExclusionMarks(previous);
    }
    for (int32_t i = 0; i < n; ++i) {
        // A row left out keeps nothing of the solve.
        const float x = rows.marks[i] == kSimRowLeftOut && !std::isfinite(rows.step[i]) ? 0.0f : rows.step[i];
        rows.step[i] = x;
        rows.lambda[i] = WarmStarted(s) ? rows.lambda[i] + x : x;
    }
    // The rows' motion after the solve, b + A x: nothing when the solve was exact, but three
    // sweeps leave a remainder, and the complementarity solve must start from what is left.
    bMatMulVec(rows.motion, rows.matrix, rows.step, n);
    for (int32_t i = 0; i < n; ++i)
        rows.motion[i] += rows.rhs[i];
}

int32_t Complementarity(int32_t n)
{
    const PassState& s = State();
    const SimPassRows& rows = s.rows;
    SimLcpWorkspace work{};
    work.reducedMatrix = rows.reducedMatrix;
    work.reducedRhs = rows.reducedRhs;
    // The solve's step is spent by now.
    work.reducedSolution = rows.step;
    work.deltaLambda = rows.deltaLambda;
    work.deltaA = rows.deltaA;
    work.states = rows.states;
    return simLcpSolve(rows.matrix, rows.lambda, rows.motion, rows.flags, rows.marks, n, s.tolerance, work);
}

void KeepStart(int32_t n)
{
    PassState& s = State();
    std::memcpy(s.startLambda, s.rows.lambda, sizeof(float) * size_t(n));
    std::memcpy(s.startMarks, s.rows.marks, sizeof(int32_t) * size_t(n));
}

// The rows back at their values before the solve, their motion b + A 0.
void BackToStart(int32_t n)
{
    PassState& s = State();
    std::memcpy(s.rows.lambda, s.startLambda, sizeof(float) * size_t(n));
    std::memcpy(s.rows.marks, s.startMarks, sizeof(int32_t) * size_t(n));
    std::memcpy(s.rows.motion, s.rows.rhs, sizeof(float) * size_t(n));
}

// The equality solve leaves out for good the rows it finds dependent on earlier ones: the four or
// more coplanar corners of a face, two points where a box lies across two triangles of a mesh.
// Which rows carry the load is the complementarity solve's to find, and its answer may need one
// of them: held out, a box was left standing on two points of one side while the rows of its
// other side still closed, and it turned. Such rows still violated after the solve are taken back
// in; true when there were any, for the solve to go on from where it ended.
bool ReadmitViolatedDependentRows(int32_t n)
{
    PassState& s = State();
    SimPassRows& rows = s.rows;
    bool any = false;
    for (int32_t i = 0; i < n; ++i) {
        if (rows.marks[i] != kSimRowLeftOut || s.startMarks[i] == kSimRowLeftOut || !std::isfinite(rows.lambda[i]) ||
            !std::isfinite(rows.motion[i]))
            continue;
        const float a = rows.motion[i];
        const bool violated = (rows.flags[i] & kSimRowUnilateral) ? a < -s.tolerance : std::fabs(a) > s.tolerance;
        if (!violated)
            continue;
        rows.marks[i] = kSimRowActive;
        any = true;
    }
    return any;
}

// Bounds an island's row values: ten times what its rows would take all together, each brought
// to rest alone from where the solve started. A value past that is no share of the island's load
// but the remnant of a nearly singular elimination.
float ValueBound(int32_t n)
{
    const PassState& s = State();
    const SimPassRows& rows = s.rows;
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const float diagonal = rows.matrix[i * n + i];
        if (diagonal > 0.0f)
            sum += std::fabs(rows.rhs[i]) / diagonal;
        sum += std::fabs(s.startLambda[i]);
    }
    return 10.0f * sum;
}

// Bounds the motion of a row left out part-way through a solve that still carries a value:
// ten times the fastest any row moved when it started (the rows' b hold their motion at their
// start values), and ten times the tolerance. Such a row keeps the value it had when it went out,
// and nothing balances it as the other rows change: its contact may fly apart at hundreds of
// metres a second while it still pushes.
float LeftOutMotionBound(int32_t n)
{
    const SimPassRows& rows = State().rows;
    float fastest = 0.0f;
    for (int32_t i = 0; i < n; ++i)
        fastest = std::fmax(fastest, std::fabs(rows.rhs[i]));
    return 10.0f * (fastest + State().tolerance);
}

enum class Outcome { Solved, Unfinished, Absurd };

// A complementarity solve that ran to its pivot limit with rows still violated has not solved
// the island; values that are not finite or past the island's bound cannot be applied: started
// from the equality solution of a nearly singular island it can end with impulses thousands of
// times the island's weight.
Outcome ComplementarityOutcome(int32_t n, int32_t iterations, float bound, float motionBound)
{
    const PassState& s = State();
    const SimPassRows& rows = s.rows;
    for (int32_t i = 0; i < n; ++i) {
        if (!std::isfinite(rows.lambda[i]) || !std::isfinite(rows.motion[i]) || !(std::fabs(rows.lambda[i]) <= bound))
            return Outcome::Absurd;
        const bool leftOutWithValue = rows.marks[i] == kSimRowLeftOut && s.startMarks[i] != kSimRowLeftOut &&
                                      std::fabs(rows.lambda[i]) > s.tolerance;
        if (leftOutWithValue && !(std::fabs(rows.motion[i]) <= motionBound))
            return Outcome::Absurd;
    }
    if (iterations < 4 * n)
        return Outcome::Solved;
    for (int32_t i = 0; i < n; ++i)
        if (rows.marks[i] != kSimRowLeftOut &&
            simLcpRowViolation(rows.motion, rows.lambda, rows.states, i, rows.flags, s.tolerance) != 0)
            return Outcome::Unfinished;
    return Outcome::Solved;
}

// Rows left out part-way that still carry a value and move past the bound go back to their
// start values, the other rows' motion following; true when there were any, for the solve to go
// on from there and balance what they no longer carry.
bool ReleaseRunawayLeftOutRows(int32_t n, float motionBound)
{
    PassState& s = State();
    SimPassRows& rows = s.rows;
    bool any = false;
    for (int32_t i = 0; i < n; ++i) {
        if (rows.marks[i] != kSimRowLeftOut || s.startMarks[i] == kSimRowLeftOut ||
            !(std::fabs(rows.lambda[i]) > s.tolerance) || std::fabs(rows.motion[i]) <= motionBound ||
            !std::isfinite(rows.lambda[i]))
            continue;
        const float change = s.startLambda[i] - rows.lambda[i];
        rows.lambda[i] = s.startLambda[i];
        for (int32_t j = 0; j < n; ++j)
            rows.motion[j] += rows.matrix[j * n + i] * change;
        any = true;
    }
    return any;
}

// The complementarity solve from the equality solution; where that fails, again from the rows'
// values before the solve (no change), where pivoting meets no near-singular start. An
// unfinished second solve is applied as it stands; should its values be absurd too, the island
// keeps its start values this pass. Rows left out part-way that run away are first given back
// their start values, and the solve goes on without them.
void SolveComplementarity(int32_t n)
{
    const float bound = ValueBound(n);
    const float motionBound = LeftOutMotionBound(n);
    const auto solve = [n, motionBound]() {
        const int32_t iterations = Complementarity(n);
        return ReleaseRunawayLeftOutRows(n, motionBound) ? Complementarity(n) : iterations;
    };
    if (ComplementarityOutcome(n, solve(), bound, motionBound) == Outcome::Solved)
        return;
    BackToStart(n);
    const Outcome second = ComplementarityOutcome(n, solve(), bound, motionBound);
    if (second == Outcome::Solved)
        return;
    if (second == Outcome::Absurd)
        BackToStart(n);
    if (!g_failureReported[g_kind]) {
        g_failureReported[g_kind] = true;
        bkMessage(second == Outcome::Absurd
                      ? "simPassSolveIsland: the complementarity solve of an island of %d rows found no answer; "
                        "its rows keep their values\n"
                      : "simPassSolveIsland: the complementarity solve of an island of %d rows ran to its pivot "
                        "limit twice; its last values are applied\n",
                  int(n));
    }
}

void ReadOptions(const SimWorld* world)
{
    PassState& s = State();
    s.angularTerms = !(world->flags & kSimWorldLinearContacts);
    s.leverArms = !(world->flags & kSimWorldNoLeverArms);
    s.warmStart = (world->collisionOptions & kSimOptionWarmStart) != 0;
    s.iterative = (world->collisionOptions & kSimOptionIterative) != 0;
    s.singleRows = (world->collisionOptions & kSimOptionSingleSeparationRow) != 0;
    s.leverRows = (world->collisionOptions & kSimOptionLeverRows) != 0;
}

float ToleranceOf(const SimWorld* world, int kind)
{
    if (kind == kSimForcePass)
        return world->toleranceSquared;
    return kind == kSimImpulsePass ? world->tolerance : world->baseTolerance;
}

int32_t RunPass(SimWorld* world, int kind, int32_t n)
{
    simPassSetUp(world, kind);
    g_kind = kind;
    return simPassSolveIsland(world, n, g_callbacks->apply[kind], g_callbacks->build[kind]);
}

bool Compatible(int a, int b)
{
    return a == 0 || b == 0 || a == b;
}

// Hands the contacts and records of the islands solved in blocks back to the picking, for
// another sweep; false when there are none.
bool RearmBlockedIslands(SimWorld* world)
{
    const PassState& s = State();
    if (s.blockedCount == 0)
        return false;
    const auto blocked = [&s](int32_t number) {
        for (int32_t i = 0; i < s.blockedCount; ++i)
            if (s.blockedIslands[i] == number)
                return true;
        return false;
    };
    const int32_t last = world->highestContact < world->pairCapacity ? world->highestContact : world->pairCapacity - 1;
    for (int32_t i = 0; i <= last; ++i) {
        SimContact& c = world->contactCache[i];
        if ((c.flags & kSimContactInUse) && c.islandLink != nullptr && c.actorA != nullptr &&
            blocked(c.actorA->islandId))
            c.flags &= ~kSimContactNoIsland;
    }
    SimRingLink* sentinel = world->jointRing;
    for (SimRingLink* link = sentinel != nullptr ? sentinel->next : nullptr; link != nullptr && link != sentinel;
         link = link->next) {
        SimJointRecord* r = simJointFromRing(link);
        if ((r->flags & kSimJointEnabled) && r->islandLink != nullptr && blocked(r->islandNumber))
            r->flags &= ~kSimJointConsumed;
    }
    return true;
}

// A pass alone over all its islands.
void PassAlone(SimWorld* world, int kind, int32_t limit)
{
    simBuildIslands(world, kind);
    for (int32_t guard = 0; guard < limit && RunPass(world, kind, 0) != 0; ++guard) {
    }
    // The position pass balances depths the step does not measure again: one sweep of it.
    for (int sweep = 1; kind != kSimPositionPass && sweep < kSimPassBlockSweeps && RearmBlockedIslands(world);
         ++sweep) {
        State().resweep = true;
        for (int32_t guard = 0; guard < limit && RunPass(world, kind, 0) != 0; ++guard) {
        }
    }
    ForgetBlockedIslands();
}

void PassesInTurn(SimWorld* world, const int* kinds, int count, int32_t limit);

// A leading pass and the passes that share its rows, island by island.
void PassesTogether(SimWorld* world, const int* kinds, int count, int32_t limit)
{
    simBuildIslands(world, kinds[0]);
    PassesInTurn(world, kinds, count, limit);
    int later[3];
    int laterCount = 0;
    for (int k = 0; k < count; ++k)
        if (kinds[k] != kSimPositionPass)
            later[laterCount++] = kinds[k];
    for (int sweep = 1; laterCount > 0 && sweep < kSimPassBlockSweeps && RearmBlockedIslands(world); ++sweep) {
        State().resweep = true;
        PassesInTurn(world, later, laterCount, limit);
    }
    ForgetBlockedIslands();
}

void PassesInTurn(SimWorld* world, const int* kinds, int count, int32_t limit)
{
    for (int32_t guard = 0; guard < limit; ++guard) {
        int32_t d = 0;
        bool stop = false;
        for (int k = 0; k < count; ++k) {
            d = RunPass(world, kinds[k], d);
            if (d == 0) {
                stop = true;
                break;
            }
        }
        if (stop)
            break;
    }
}

} // namespace

const SimPassCallbacks& simBuiltInPassCallbacks()
{
    return kBuiltInCallbacks;
}

const SimPassCallbacks* simSetPassCallbacks(const SimPassCallbacks* callbacks)
{
    const SimPassCallbacks* previous = g_callbacks;
    g_callbacks = callbacks != nullptr ? callbacks : &kBuiltInCallbacks;
    return previous;
}

int simPassMode(const SimWorld* world, int kind)
{
    if (kind < 0 || kind > 2)
        return 0;
    return ((world->stageFlags & kJointStage[kind]) ? 1 : 0) | ((world->stageFlags & kContactStage[kind]) ? 2 : 0);
}

void simPassSetUp(SimWorld* world, int kind)
{
    PassState& s = State();
    s.contactSwitch = (world->stageFlags & kContactStage[kind]) != 0;
    s.jointSwitch = (world->stageFlags & kJointStage[kind]) != 0;
    s.tolerance = ToleranceOf(world, kind);
    ReadOptions(world);
}

void simRunConstraintPasses(SimWorld* world)
{
    const int p[3] = {simPassMode(world, 0), simPassMode(world, 1), simPassMode(world, 2)};
    if (p[0] == 0 && p[1] == 0 && p[2] == 0)
        return;
    g_reported[0] = g_reported[1] = g_reported[2] = false;
    g_failureReported[0] = g_failureReported[1] = g_failureReported[2] = false;
    // Every island call consumes a contact or a record; this bounds a loop on damaged rings.
    const int32_t limit = (world->highestContact + 1) + world->jointRecordCount + 1;
    const bool c01 = Compatible(p[0], p[1]);
    const bool c02 = Compatible(p[0], p[2]);
    const bool c12 = Compatible(p[1], p[2]);
    const int incompatible = (c01 ? 0 : 1) + (c02 ? 0 : 1) + (c12 ? 0 : 1);
    if (incompatible == 0) {
        int kinds[3];
        int count = 0;
        for (int k = 0; k < 3; ++k)
            if (p[k] != 0)
                kinds[count++] = k;
        PassesTogether(world, kinds, count, limit);
        return;
    }
    if (incompatible == 2) {
        if (p[0] == p[2]) {
            PassAlone(world, kSimImpulsePass, limit);
            const int kinds[2] = {kSimForcePass, kSimPositionPass};
            PassesTogether(world, kinds, 2, limit);
        } else if (p[0] == p[1]) {
            const int kinds[2] = {kSimForcePass, kSimImpulsePass};
            PassesTogether(world, kinds, 2, limit);
            PassAlone(world, kSimPositionPass, limit);
        } else {
            PassAlone(world, kSimForcePass, limit);
            const int kinds[2] = {kSimImpulsePass, kSimPositionPass};
            PassesTogether(world, kinds, 2, limit);
        }
        return;
    }
    for (int k = 0; k < 3; ++k)
        if (p[k] != 0)
            PassAlone(world, k, limit);
}

void simConstraintPassStage(SimWorld* world, float passLength)
{
    (void)passLength;
    simRunConstraintPasses(world);
}

int32_t simForcePass(SimWorld* world, int32_t n)
{
    return RunPass(world, kSimForcePass, n);
}

int32_t simImpulsePass(SimWorld* world, int32_t n)
{
    return RunPass(world, kSimImpulsePass, n);
}

int32_t simPositionPass(SimWorld* world, int32_t n)
{
    return RunPass(world, kSimPositionPass, n);
}

int32_t simPassSolveIsland(SimWorld* world, int32_t n, SimPassCallback* apply, SimPassCallback* build)
{
    PassState& s = State();
    if (n == 0) {
        ReadOptions(world);
        if ((world->contactCount > 0 && s.contactSwitch) || (world->jointRecordCount > 0 && s.jointSwitch)) {
            simPassPickIsland(world);
            if (s.contactSwitch || s.jointSwitch)
                n = simBuildRows(world);
        }
        if (n == 0)
            return 0;
    }
    if (build != nullptr)
        build(world, n);
    LeaveOutBadRows(n);
    if (AnyViolated(n, s.tolerance)) {
        const bool complementarity = s.contactSwitch || s.hasLimitRows;
        if (complementarity)
            KeepStart(n);
        Solve(n);
        if (complementarity) {
            SolveComplementarity(n);
            if (ReadmitViolatedDependentRows(n))
                SolveComplementarity(n);
        }
    } else if (!WarmStarted(s) || s.resweep) {
        return n;
    }
    if (apply != nullptr)
        apply(world, n);
    return n;
}

void simForcePassBuild(SimWorld* world, int32_t n)
{
    BuildRows(world, n, kSimForcePass);
}

void simImpulsePassBuild(SimWorld* world, int32_t n)
{
    BuildRows(world, n, kSimImpulsePass);
}

void simPositionPassBuild(SimWorld* world, int32_t n)
{
    BuildRows(world, n, kSimPositionPass);
}

void simForcePassApply(SimWorld* world, int32_t n)
{
    ApplyRows(world, n, kSimForcePass);
}

void simImpulsePassApply(SimWorld* world, int32_t n)
{
    ApplyRows(world, n, kSimImpulsePass);
}

void simPositionPassApply(SimWorld* world, int32_t n)
{
    ApplyRows(world, n, kSimPositionPass);
}

const SimPassRows& simPassRows()
{
    return State().rows;
}

const SimPassRow* simPassRowSources()
{
    return State().sources;
}

SimContact* simPassFirstContact()
{
    return State().firstContact;
}

SimJointRecord* simPassFirstRecord()
{
    return State().firstRecord;
}

bool simPassHasLimitRows()
{
    return State().hasLimitRows;
}

bool simPassContactSwitch()
{
    return State().contactSwitch;
}

bool simPassJointSwitch()
{
    return State().jointSwitch;
}

float simPassTolerance()
{
    return State().tolerance;
}
