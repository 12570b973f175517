// The rows of one island: picking the island, one row per cached contact, the rows of its joint
// records by their point mode, limits and levers, and the symmetric matrix of the rows.

#include "engine/physics/dynamics/constraint_passes.h"

#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/constraint_pass_state.h"
#include "engine/physics/dynamics/contact_islands.h"
#include "engine/physics/dynamics/joint_prepare.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/dynamics/solvers.h"
#include "engine/physics/sim_body_detail.h"
#include "engine/physics/world/contact_cache.h"
#include "engine/physics/world/contact_velocity.h"
#include "engine/physics/world/sim_contact.h"
#include "maths/vector.h"

#include <cstring>

using simbody::Rotated;

namespace simpass {

namespace {

PassState g_state;

} // namespace

PassState& State()
{
    return g_state;
}

// Between runs nothing of the blocks stays: a pass run alone on rows built elsewhere solves
// them as they come.
void ForgetBlockedIslands()
{
    PassState& s = State();
    s.blockedCount = 0;
    s.resweep = false;
    s.blocked = false;
    s.refused = false;
}

Vector3 Quad(const float* quads, int32_t i)
{
    Vector3 v;
    std::memcpy(&v, quads + 4 * i, sizeof v);
    return v;
}

void SetQuad(float* quads, int32_t i, const Vector3& v)
{
    std::memcpy(quads + 4 * i, &v, sizeof v);
}

void MapRows(SimWorld* world, int32_t n)
{
    SimSolverWorkspace& w = world->workspace;
    SimPassRows& r = g_state.rows;
    r.n = n;
    r.stride = n;
    r.matrix = w.matrixA;
    r.copy = w.matrixB;
    r.reducedMatrix = w.matrixC;
    r.rhs = w.vectors[0];
    r.lambda = w.vectors[1];
    r.step = w.vectors[2];
    r.motion = w.vectors[3];
    r.inverseDiagonal = w.vectors[4];
    r.negatedRhs = w.vectors[5];
    // Flag words share the float vectors' room; they are only ever read as words.
    r.flags = reinterpret_cast<int32_t*>(w.vectors[6]);
    r.marks = reinterpret_cast<int32_t*>(w.vectors[7]);
    r.states = reinterpret_cast<int32_t*>(w.vectors[8]);
    r.deltaLambda = w.vectors[9];
    r.deltaA = w.vectorsB[0];
    r.reducedRhs = w.vectorsB[1];
    r.directions = w.quads[0];
    r.armsA = w.quads[1];
    r.armsB = w.quads[2];
}

} // namespace simpass

using namespace simpass;

namespace {

// Joint record flags of the levers: 0x8 names the twist lever, 0x10 the swing lever.
constexpr uint32_t kRecordTwistLever = kSimJointSecondSpring;
constexpr uint32_t kRecordSwingLever = kSimJointFirstSpring;
constexpr int32_t kFreeMode = 3;

constexpr Vector3 kNoArm = {0.0f, 0.0f, 0.0f, 1.0f};

bool Moves(const SimActor* body)
{
    return body != nullptr && (body->flags & kSimActorDynamic) && !(body->flags & kSimActorLocked);
}

float InverseMass(const SimActor* body)
{
    return body->shape != nullptr ? body->shape->inverseMass : 0.0f;
}

int32_t LastContact(const SimWorld* world)
{
    return world->highestContact < world->pairCapacity ? world->highestContact : world->pairCapacity - 1;
}

template <class Visit>
void EachRecord(SimWorld* world, Visit visit)
{
    SimRingLink* sentinel = world->jointRing;
    if (sentinel == nullptr)
        return;
    for (SimRingLink* link = sentinel->next; link != nullptr && link != sentinel; link = link->next)
        if (!visit(simJointFromRing(link)))
            return;
}

// Rows of the island being built.
class RowWriter {
public:
    RowWriter(int32_t capacity) : capacity_(capacity) {}
    int32_t Count() const { return n_; }
    bool Full() const { return n_ >= capacity_; }
    // Adds a row; false when the island has no room left.
    bool Add(int32_t flags, const Vector3& d, SimActor* a, const Vector3& armA, SimActor* b, const Vector3& armB,
             SimContact* contact, SimJointRecord* record, int32_t component)
    {
        if (Full()) {
            refused_ = true;
            return false;
        }
        SimPassRows& rows = State().rows;
        rows.flags[n_] = flags;
        SetQuad(rows.directions, n_, d);
        SetQuad(rows.armsA, n_, a != nullptr ? armA : kNoArm);
        SetQuad(rows.armsB, n_, b != nullptr ? armB : kNoArm);
        State().sources[n_] = SimPassRow{contact, record, a, b, component};
        ++n_;
        return true;
    }
    void Mark(int32_t row, int32_t flags) { State().rows.flags[row] |= flags; }
    // Whether a row found no room since the last Clear.
    bool Refused() const { return refused_; }
    void ClearRefused() { refused_ = false; }
    // Drops the rows from `count` on.
    void Rollback(int32_t count) { n_ = count; }

private:
    int32_t capacity_;
    int32_t n_ = 0;
    bool refused_ = false;
};

// The island's contacts not yet taken by an earlier block, until the rows are full; the rest
// stay for the next block.
void ContactRows(RowWriter& out)
{
    SimContact* first = State().firstContact;
    SimContact* c = first;
    do {
        if (c->flags & kSimContactNoIsland) {
            c = c->islandLink;
            continue;
        }
        if (out.Full()) {
            State().refused = true;
            return;
        }
        c->flags |= kSimContactNoIsland;
        SimActor* a = c->actorA;
        SimActor* b = Moves(c->actorB) ? c->actorB : nullptr;
        const Vector3& point = c->contact.point;
        out.Add(kSimRowContact, c->contact.normal, a, bVectorSub(point, a->position), b,
                b != nullptr ? bVectorSub(point, b->position) : kNoArm, c, nullptr, 0);
        c = c->islandLink;
    } while (c != nullptr && c != first);
}

// The arm of a record's axis and separation rows on side A: through the chained record's point
// when it is chained.
Vector3 AxisArmA(const SimJointRecord* r)
{
    if (!(r->flags & kSimJointChained) || r->chainedRecord == nullptr || r->bodyA == nullptr)
        return r->worldOffsetA;
    const SimJointRecord* chained = r->chainedRecord;
    const Vector3 p =
        chained->bodyB != nullptr ? bVectorAdd(chained->worldOffsetB, chained->bodyB->position) : chained->worldOffsetA;
    return bVectorSub(bVectorAdd(p, r->worldOffsetA), r->bodyA->position);
}

// One lever's row by its excess; false when it makes none.
bool LeverRow(RowWriter& out, SimJointRecord* r, const SimJointLever* lever, int32_t kind, SimActor* a, SimActor* b)
{
    int32_t flags;
    if (lever->excess > kSimJointErrorBand)
        flags = kind | kSimRowUnilateral | kSimRowJoint;
    else if (lever->excess < -kSimJointErrorBand)
        flags = kind | kSimRowUnilateral | kSimRowJoint | kSimRowNegative;
    else
        return false;
    const int32_t before = out.Count();
    const Vector3 d = (flags & kSimRowNegative) ? bVectorNegated(lever->errorDirection) : lever->errorDirection;
    if (before > 0)
        out.Mark(before - 1, kSimRowFreshTerms);
    if (!out.Add(flags, d, a, lever->worldPointA, b, lever->worldPointB, nullptr, r, 0))
        return false;
    State().hasLimitRows = true;
    return true;
}

// A row for each active plane of the block, pushing the lever point out along the plane's
// normal; the four share their arms, the lever point's on either side.
void FourLimitRows(RowWriter& out, SimJointRecord* r, const SimJointFourLimits* block, SimActor* a, SimActor* b)
{
    for (int32_t k = 0; k < 4; ++k) {
        if (block->active[k] == 0)
            continue;
        const int32_t flags = (kSimRowFourLimit0 << k) | kSimRowUnilateral | kSimRowJoint;
        // The plane keeps its offset in w; the direction is the normal alone.
        const Vector3& n = block->worldPlanes[k];
        const Vector3 d = {-n.x, -n.y, -n.z, 1.0f};
        if (!out.Add(flags, d, a, block->armA, b, block->worldLeverOffsetB, nullptr, r, k))
            return;
        State().hasLimitRows = true;
    }
}

void RecordRows(RowWriter& out, SimJointRecord* r)
{
    PassState& s = State();
    SimActor* a = Moves(r->bodyA) ? r->bodyA : nullptr;
    SimActor* b = Moves(r->bodyB) ? r->bodyB : nullptr;
    const Vector3 armA = AxisArmA(r);
    if (s.singleRows && (r->flags & kSimJointSingleRow)) {
        out.Add(kSimRowSeparation | kSimRowFreshTerms | kSimRowJoint | kSimRowBilateral, r->separationDirection, a,
                armA, b, r->worldOffsetB, nullptr, r, 0);
        return;
    }
    const bool radial = (r->flags & kSimJointDiscLimits) != 0;
    for (int k = 0; k < 3; ++k) {
        const int32_t axis = kSimRowAxis0 << k;
        const int32_t free = kFreeMode - k;
        if (radial && r->pointMode > free)
            break;
        int32_t flags;
        if (r->pointMode < free) {
            flags = axis | kSimRowJoint | kSimRowBilateral;
        } else {
            const float e = r->errors[k];
            if (e > kSimJointErrorBand || e < -kSimJointErrorBand) {
                flags = axis | kSimRowJoint | (r->halfRanges[k] == 0.0f ? kSimRowBilateral : kSimRowUnilateral);
                if (e < 0.0f)
                    flags |= kSimRowNegative;
                if (r->halfRanges[k] != 0.0f)
                    s.hasLimitRows = true;
            } else {
                continue;
            }
            if (radial && r->pointMode == free) {
                flags |= k == 0 ? kSimRowDiscLimit : kSimRowSphereLimit;
                out.Add(flags, r->separationDirection, a, armA, b, r->worldOffsetB, nullptr, r, k == 0 ? 0 : 1);
                break;
            }
        }
        const Vector3& axisDirection = r->worldFrameAxes[k];
        out.Add(flags, (flags & kSimRowNegative) ? bVectorNegated(axisDirection) : axisDirection, a, armA, b,
                r->worldOffsetB, nullptr, r, k);
    }
    if (!s.leverRows || !(r->flags & kSimJointLevers) || !(r->flags & kSimJointLeverRows))
        return;
    if ((r->flags & kRecordSwingLever) && r->swingLever != nullptr) {
        LeverRow(out, r, r->swingLever, kSimRowSwingLever, a, b);
    } else if (r->flags & kSimJointFourLimits) {
        if (out.Count() > 0)
            out.Mark(out.Count() - 1, kSimRowFreshTerms);
        if (SimJointFourLimits* block = simJointFourLimits(r))
            FourLimitRows(out, r, block, a, b);
    }
    if ((r->flags & kRecordTwistLever) && r->twistLever != nullptr)
        LeverRow(out, r, r->twistLever, kSimRowTwistLever, a, b);
}

void JointRows(RowWriter& out)
{
    PassState& s = State();
    SimJointRecord* first = s.firstRecord;
    SimJointRecord* r = first;
    int32_t rowless = 0;
    bool leading = true;
    do {
        if (r->flags & kSimJointConsumed) {
            r = r->islandLink;
            continue;
        }
        const int32_t before = out.Count();
        const bool limitsBefore = s.hasLimitRows;
        out.ClearRefused();
        RecordRows(out, r);
        // A record whose rows do not all fit goes whole to the next block, unless it has the
        // block to itself.
        if (out.Refused() && before > 0) {
            out.Rollback(before);
            s.hasLimitRows = limitsBefore;
            s.refused = true;
            return;
        }
        r->flags |= kSimJointConsumed;
        const int32_t made = out.Count() - before;
        if (made == 0) {
            ++rowless;
        } else {
            out.Mark(before, rowless < kSimRowSkippedRecords ? rowless : kSimRowSkippedRecords);
            out.Mark(out.Count() - 1, kSimRowLast | kSimRowFreshTerms);
            if (leading)
                s.firstRecord = r;
            leading = false;
            rowless = 0;
        }
        r = r->islandLink;
    } while (r != nullptr && r != first);
}

bool RemembersBlockedIsland(int32_t island)
{
    const PassState& s = State();
    for (int32_t i = 0; i < s.blockedCount; ++i)
        if (s.blockedIslands[i] == island)
            return true;
    return false;
}

// An island whose rows did not all fit is remembered for the later sweeps (as many as there is
// room for; the others are solved in one sweep); its every block is marked blocked.
void NoteBlockedIsland(int32_t island)
{
    PassState& s = State();
    if (RemembersBlockedIsland(island)) {
        s.blocked = true;
        return;
    }
    if (!s.refused)
        return;
    s.blocked = true;
    if (s.blockedCount < kSimPassBlockedIslands)
        s.blockedIslands[s.blockedCount++] = island;
}

// A block of an island solved in blocks keeps kSimPassBlockRows rows at most, ending on the last
// row of a contact or record: the solve's cost grows with the cube of a block's rows, a sweep's
// only with the square. The contacts and records of the rows cut off go to the next block.
void CutBlock(RowWriter& out)
{
    const int32_t n = out.Count();
    if (n <= kSimPassBlockRows)
        return;
    const PassState& s = State();
    int32_t cut = kSimPassBlockRows;
    while (cut > 0 && !(s.rows.flags[cut - 1] & kSimRowLast))
        --cut;
    if (cut == 0)
        return;
    for (int32_t i = cut; i < n; ++i) {
        if (SimContact* c = s.sources[i].contact)
            c->flags &= ~kSimContactNoIsland;
        else if (SimJointRecord* r = s.sources[i].record)
            r->flags &= ~kSimJointConsumed;
    }
    out.Rollback(cut);
}

// The contacts of a resting pile are redundant (four corners of a face and the faces beside them
// hold the same few motions), so a block's matrix is nearly singular. Solved once from nothing,
// as one island is, that costs nothing; swept block after block and carried from step to step,
// the values drift along the redundant directions without bound until their rounding moves the
// boxes. A little more on each diagonal makes every block definite and pulls that drift back.
void SoftenBlock(int32_t n)
{
    SimPassRows& rows = State().rows;
    for (int32_t i = 0; i < n; ++i)
        rows.matrix[i * rows.stride + i] *= 1.0f + kSimPassBlockSoftening;
}

// s_i s_j (m^-1 d_i . d_j + c_i . I^-1 c_j) over the bodies both rows move.
void BuildMatrix(int32_t n)
{
    PassState& s = State();
    SimPassRows& rows = s.rows;
    // Per row and side: c = d x r, and I^-1 c.
    static Vector3 c[kSimPassMostRows][2];
    static Vector3 ic[kSimPassMostRows][2];
    for (int32_t i = 0; i < n; ++i) {
        const Vector3 d = Quad(rows.directions, i);
        const SimPassRow& src = s.sources[i];
        const SimActor* side[2] = {src.actorA, src.actorB};
        const float* arms[2] = {rows.armsA, rows.armsB};
        for (int k = 0; k < 2; ++k) {
            c[i][k] = simbody::kCleared;
            ic[i][k] = simbody::kCleared;
            if (side[k] == nullptr || !s.angularTerms || !s.leverArms || (side[k]->flags & kSimActorNoRotation))
                continue;
            c[i][k] = bVectorCrossed(d, Quad(arms[k], i));
            ic[i][k] = Rotated(side[k]->worldInverseInertia, c[i][k]);
        }
    }
    const int32_t stride = rows.stride;
    for (int32_t i = 0; i < n; ++i) {
        const Vector3 di = Quad(rows.directions, i);
        const SimPassRow& ri = s.sources[i];
        for (int32_t j = i; j < n; ++j) {
            const Vector3 dj = Quad(rows.directions, j);
            const SimPassRow& rj = s.sources[j];
            const SimActor* si[2] = {ri.actorA, ri.actorB};
            const SimActor* sj[2] = {rj.actorA, rj.actorB};
            float sum = 0.0f;
            for (int p = 0; p < 2; ++p) {
                if (si[p] == nullptr)
                    continue;
                for (int q = 0; q < 2; ++q) {
                    if (sj[q] != si[p])
                        continue;
                    float term = InverseMass(si[p]) * bVector3Dot(di, dj);
                    if (s.angularTerms)
                        term += bVector3Dot(c[i][p], ic[j][q]);
                    sum += p == q ? term : -term;
                }
            }
            rows.matrix[i * stride + j] = sum;
            rows.matrix[j * stride + i] = sum;
        }
    }
}

} // namespace

void simPassPickIsland(SimWorld* world)
{
    PassState& s = State();
    s.firstContact = nullptr;
    s.firstRecord = nullptr;
    int32_t number = 0;
    if (s.contactSwitch) {
        const int32_t last = LastContact(world);
        for (int32_t i = 0; i <= last; ++i) {
            SimContact& c = world->contactCache[i];
            if ((c.flags & kSimContactInUse) && !(c.flags & kSimContactNoIsland) && c.islandLink != nullptr) {
                s.firstContact = &c;
                number = c.actorA != nullptr ? c.actorA->islandId : 0;
                break;
            }
        }
        if (s.firstContact == nullptr)
            s.contactSwitch = false;
        else if (world->collisionOptions & kSimOptionSeparateJointIslands)
            s.jointSwitch = false;
    }
    if (s.jointSwitch) {
        // A record of the contact's island carries its number; every record of a ring does.
        EachRecord(world, [&](SimJointRecord* r) {
            if (!(r->flags & kSimJointEnabled) || (r->flags & kSimJointConsumed) || r->islandLink == nullptr)
                return true;
            if (s.firstContact != nullptr && r->islandNumber != number)
                return true;
            s.firstRecord = r;
            return false;
        });
        if (s.firstRecord == nullptr)
            s.jointSwitch = false;
    }
}

int32_t simBuildRows(SimWorld* world)
{
    PassState& s = State();
    if (world->contactCount <= 0)
        s.contactSwitch = false;
    if (world->jointRecordCount <= 0)
        s.jointSwitch = false;
    if (s.contactSwitch && s.firstContact == nullptr)
        s.contactSwitch = false;
    if (s.jointSwitch && s.firstRecord == nullptr)
        s.jointSwitch = false;
    s.hasLimitRows = false;
    s.refused = false;
    s.blocked = false;
    if ((!s.contactSwitch && !s.jointSwitch) || world->solverRows <= 0)
        return 0;
    const int32_t capacity = world->solverRows < kSimPassMostRows ? world->solverRows : kSimPassMostRows;
    MapRows(world, capacity);
    // The island's number, read before the build (the first record may move to the first with rows).
    const int32_t island = s.contactSwitch ? (s.firstContact->actorA != nullptr ? s.firstContact->actorA->islandId : 0)
                                           : s.firstRecord->islandNumber;
    // A later block of an island of contacts alone builds one block's rows: every row past them
    // would be cut off again, and the rows of a large island many times over.
    const bool laterBlock = s.contactSwitch && !s.jointSwitch && RemembersBlockedIsland(island);
    RowWriter out(laterBlock && capacity > kSimPassBlockRows ? kSimPassBlockRows : capacity);
    if (s.contactSwitch)
        ContactRows(out);
    if (s.jointSwitch && !s.refused)
        JointRows(out);
    NoteBlockedIsland(island);
    if (s.blocked)
        CutBlock(out);
    const int32_t n = out.Count();
    MapRows(world, n);
    if (n == 0)
        return 0;
    // The flags were written at stride `capacity`; rows are indexed alike at any stride, so only
    // the matrix depends on n.
    std::memset(s.rows.lambda, 0, sizeof(float) * size_t(n));
    std::memset(s.rows.marks, 0, sizeof(int32_t) * size_t(n));
    std::memset(s.rows.matrix, 0, sizeof(float) * size_t(n) * size_t(n));
    BuildMatrix(n);
    if (s.blocked)
        SoftenBlock(n);
    return n;
}
