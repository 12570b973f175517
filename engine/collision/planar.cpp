#include "engine/collision/planar.h"

#include "maths/segment.h"

#include <cmath>
#include <initializer_list>

namespace {

constexpr float kTolerance = 0.002f;
constexpr float kCollinear = 0.1f;
constexpr float kFullTurn = 6.2831855f;
constexpr float kHalfTurn = 3.1415927f;
constexpr int kSubSteps = 15;
constexpr float kSubStep = 0.06666667f;
// The composite tests keep their hits' fractions beside the records, since the caller may
// not ask for the fraction field; callers pass 1 or 2 records.
constexpr int32_t kMostCollected = 16;

struct V2 {
    float x, y;
};

V2 At(const float* p)
{
    return {p[0], p[1]};
}
V2 operator+(V2 a, V2 b)
{
    return {a.x + b.x, a.y + b.y};
}
V2 operator-(V2 a, V2 b)
{
    return {a.x - b.x, a.y - b.y};
}
V2 operator*(V2 a, float s)
{
    return {a.x * s, a.y * s};
}
float Dot(V2 a, V2 b)
{
    return a.x * b.x + a.y * b.y;
}
float Length(V2 a)
{
    return std::sqrt(a.x * a.x + a.y * a.y);
}
bool Same(V2 a, V2 b)
{
    return a.x == b.x && a.y == b.y;
}
V2 Turn(V2 v, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return {c * v.x - s * v.y, s * v.x + c * v.y};
}

// Normalised unless the flags keep raw normals; a vector too short to normalise stays as it is.
V2 Normal(V2 n, uint32_t flags)
{
    if (flags & kCollPlanarRawNormal)
        return n;
    const float l = Length(n);
    if (l < kZeroLengthThreshold)
        return n;
    return {n.x / l, n.y / l};
}

void Set(Vector3* slot, V2 v)
{
    slot->x = v.x;
    slot->y = v.y;
}

struct Contact {
    V2 point{0, 0};
    V2 normal{0, 0};
    V2 pivot{0, 0};
    float fraction = 0.0f;
    float depth = 0.0f;
};

// Writes the fields the flags ask for; status is the caller's business.
void Write(CollPlanarContact* r, uint32_t flags, const Contact& c)
{
    if (flags & kCollPlanarPoint)
        Set(&r->point, c.point);
    if (flags & kCollPlanarNormal)
        Set(&r->normal, c.normal);
    if (flags & kCollPlanarPivot)
        Set(&r->pivotPosition, c.pivot);
    if (flags & kCollPlanarFraction)
        r->fraction = c.fraction;
    if (flags & kCollPlanarDepth)
        r->depth = c.depth;
}

struct Motion {
    const float* displacement;
    float angle;
    V2 pivot;
    bool moving;
    V2 d() const { return displacement ? At(displacement) : V2{0, 0}; }
};

Motion MotionOf(const float* displacement, float angle, const float* pivot, V2 first)
{
    return {displacement, angle, pivot ? At(pivot) : first, displacement != nullptr || angle != 0.0f};
}

V2 MoveTo(V2 p, const Motion& m, float fraction)
{
    float in[2] = {p.x, p.y}, out[2];
    const float pivot[2] = {m.pivot.x, m.pivot.y};
    collPlanarMovePoint(out, in, m.displacement, m.angle, pivot, fraction);
    return {out[0], out[1]};
}

// The start overlap of a moving test: the status bit, and with 0x800 the test ends there.
bool StartOverlap(const Motion& m, uint32_t flags, CollPlanarContact* records)
{
    if (m.moving) {
        records[0].status |= kCollPlanarStartedTouching;
        if (flags & kCollPlanarStopAtStart)
            return true;
    }
    return false;
}

// The sorted collection of hits of the composite tests.
class Collector {
public:
    Collector(CollPlanarContact* records, int32_t maximum)
        : records_(records), maximum_(maximum < kMostCollected ? maximum : kMostCollected)
    {
    }
    // The slot a hit of this fraction goes to (its records moved on), or -1 when it is dropped.
    int32_t Place(float fraction)
    {
        int32_t j = 0;
        while (j < maximum_ && j != count_ && !(fraction < fractions_[j]))
            ++j;
        if (j >= maximum_)
            return -1;
        const int32_t moved = count_ < maximum_ ? count_ - j : maximum_ - (j + 1);
        for (int32_t k = moved; k > 0; --k) {
            records_[j + k] = records_[j + k - 1];
            fractions_[j + k] = fractions_[j + k - 1];
        }
        fractions_[j] = fraction;
        if (count_ < maximum_)
            ++count_;
        return j;
    }
    int32_t Count() const { return count_; }

private:
    CollPlanarContact* records_;
    int32_t maximum_;
    int32_t count_ = 0;
    float fractions_[kMostCollected] = {};
};

float Clamp1(float f)
{
    return f > 1.0f ? 1.0f : f;
}

float AngleBetween(V2 w, V2 v, float rhoSquared)
{
    float cosine = Dot(w, v) / rhoSquared;
    if (cosine > 1.0f)
        return 0.0f;
    if (cosine < -1.0f)
        return kHalfTurn;
    return std::acos(cosine);
}

// Runs a point test over 15 sub-steps of a turning and moving motion, each a translation.
int32_t SubSteps(CollPlanarTest test, V2 p, const float* b, const Motion& m, uint32_t flags,
                 CollPlanarContact* records, int32_t maximum)
{
    const float a = m.angle / float(kSubSteps);
    const V2 v = p - m.pivot;
    V2 chord = Turn(v, a) - v;
    const V2 step = m.d() * (1.0f / float(kSubSteps));
    const V2 end = Turn(v, m.angle) + m.pivot + m.d();
    V2 q = p;
    float start = 0.0f;
    int32_t count = 0;
    for (int i = 0; i < kSubSteps; ++i) {
        const V2 move = i == kSubSteps - 1 ? end - q : chord + step;
        const float point[2] = {q.x, q.y};
        const float d[2] = {move.x, move.y};
        if (test(point, b, d, 0.0f, nullptr, 0x7, &records[count], 1) != 0) {
            CollPlanarContact& r = records[count];
            if (flags & kCollPlanarFraction)
                r.fraction = Clamp1(r.fraction / float(kSubSteps) + start);
            if (flags & kCollPlanarPivot)
                Set(&r.pivotPosition, m.pivot + m.d() * r.fraction);
            if (flags & kCollPlanarDepth)
                r.depth = 0.0f;
            if (++count == maximum)
                return count;
        }
        q = q + move;
        chord = Turn(chord, a);
        start += kSubStep;
    }
    return count;
}

} // namespace

void collPlanarMovePoint(float out[2], const float in[2], const float* displacement, float angle, const float* pivot,
                         float fraction)
{
    float x = in[0], y = in[1];
    if (angle != 0.0f && pivot && fraction != 0.0f) {
        const float theta = angle * fraction;
        const float qx = x - pivot[0], qy = y - pivot[1];
        x = std::cos(theta) * qx - std::sin(theta) * qy + pivot[0];
        y = std::sin(theta) * qx + std::cos(theta) * qy + pivot[1];
    }
    if (fraction != 0.0f && displacement && (displacement[0] != 0.0f || displacement[1] != 0.0f)) {
        x += fraction * displacement[0];
        y += fraction * displacement[1];
    }
    out[0] = x;
    out[1] = y;
}

float collPlanarLineDistance(const float p[2], const float q[4])
{
    const V2 n = {q[3] - q[1], q[0] - q[2]};
    const float l = Length(n);
    return l == 0.0f ? 0.0f : Dot(At(p) - At(q), n) / l;
}

int32_t collSweepPointSegment(const float* point, const float* segment, const float* displacement, float angle,
                              const float* pivot, uint32_t flags, CollPlanarContact* records, int32_t maximum)
{
    const V2 p = At(point), q0 = At(segment), q1 = At(segment + 2);
    const Motion m = MotionOf(displacement, angle, pivot, p);
    records[0].status = 0;
    const V2 e = q1 - q0, w = p - q0;
    const bool inBox = p.x >= std::fmin(q0.x, q1.x) && p.x <= std::fmax(q0.x, q1.x) && p.y >= std::fmin(q0.y, q1.y) &&
                       p.y <= std::fmax(q0.y, q1.y);
    const float along = Dot(e, w);
    if (inBox && std::fabs(along * along - Dot(e, e) * Dot(w, w)) <= kCollinear) {
        if (StartOverlap(m, flags, records))
            return 1;
        Write(&records[0], flags, {p, Normal({-e.y, e.x}, flags), m.pivot, 0.0f, 0.0f});
        return 1;
    }
    if (!m.moving)
        return 0;

    if (angle == 0.0f) {
        const V2 d = m.d();
        const float path[4] = {p.x, p.y, p.x + d.x, p.y + d.y};
        CollPlanarContact crossing{};
        const int32_t found =
            collSweepSegmentSegment(path, segment, nullptr, 0.0f, nullptr, flags ? kCollPlanarPoint : 0, &crossing, 1);
        if (flags == 0 || found == 0)
            return found;
        const V2 x = At(&crossing.point.x);
        const float fraction = d.x != 0.0f ? (x.x - p.x) / d.x : (x.y - p.y) / d.y;
        V2 n = {e.y, -e.x};
        if (Dot(d, n) > 0.0f)
            n = n * -1.0f;
        Write(&records[0], flags, {x, Normal(n, flags), m.pivot + (x - p), fraction, 0.0f});
        return 1;
    }
    if (displacement)
        return SubSteps(&collSweepPointSegment, p, segment, m, flags, records, maximum);

    // Turning only: where the point's circle about the pivot crosses the segment.
    const V2 v = p - m.pivot;
    const float rho = Length(v);
    if (rho == 0.0f)
        return 0;  // the point is the pivot: it does not move
    const float circle[4] = {m.pivot.x, m.pivot.y, rho, 0.0f};
    CollPlanarContact crossings[2] = {};
    const int32_t found = collSweepQuery(segment, circle, nullptr, 0.0f, nullptr, kCollPlanarPoint, crossings, 2);
    if (found == 0)
        return 0;
    V2 x[2] = {};
    float phi[2] = {0.0f, 0.0f};
    for (int32_t i = 0; i < found; ++i) {
        x[i] = At(&crossings[i].point.x);
        const V2 w2 = x[i] - m.pivot;
        phi[i] = AngleBetween(w2, v, rho * rho);
        if (phi[i] * phi[i] <= angle * angle + kTolerance && v.y * w2.x - v.x * w2.y > 0.0f)
            phi[i] = kFullTurn - phi[i];
    }
    int first = found == 2 && phi[1] < phi[0] ? 1 : 0;
    float step = -kFullTurn;
    if (angle < 0.0f) {
        for (int32_t i = 0; i < found; ++i)
            phi[i] -= kFullTurn;
        step = kFullTurn;
        if (found == 2)
            first = 1 - first;
    }
    const auto normalAt = [&](V2 at) {
        const V2 w2 = at - m.pivot;
        V2 n = {e.y, -e.x};
        const V2 t = {angle * w2.y, -angle * w2.x};
        const float nt = Dot(n, t);
        if (nt < -kTolerance || (nt < kTolerance && Dot(n, w2) > 0.0f))
            n = n * -1.0f;
        return Normal(n, flags);
    };
    int32_t count = 0;
    float a = angle;
    for (int k = 0; std::fabs(phi[first]) < std::fabs(a) + kTolerance && count < maximum; ++k) {
        if (count > 0)
            records[count].status = 0;
        Write(&records[count++], flags,
              {x[first], normalAt(x[first]), m.pivot, (phi[first] - float(k) * step) / angle, 0.0f});
        if (count == maximum)
            return count;
        const int other = 1 - first;
        if (found == 2 && std::fabs(phi[other]) < std::fabs(a) + kTolerance) {
            records[count].status = 0;
            Write(&records[count++], flags,
                  {x[other], normalAt(x[other]), m.pivot, Clamp1((phi[other] - float(k) * step) / angle), 0.0f});
            if (count == maximum)
                return count;
        }
        if (std::fabs(a) < kFullTurn)
            return count;
        a += step;
    }
    return count;
}

int32_t collSweepPointCircle(const float* point, const float* circle, const float* displacement, float angle,
                             const float* pivot, uint32_t flags, CollPlanarContact* records, int32_t maximum)
{
    const V2 p = At(point), c = At(circle);
    const float r = circle[2];
    const Motion m = MotionOf(displacement, angle, pivot, p);
    records[0].status = 0;
    const float rho = Length(p - c);
    if (std::fabs(rho - r) <= kTolerance) {
        if (StartOverlap(m, flags, records))
            return 1;
        Write(&records[0], flags, {p, Normal(p - c, flags), m.pivot, 0.0f, 0.0f});
        return 1;
    }
    if (flags & kCollPlanarContains) {
        const bool inside = rho < r;
        const bool container = (flags & kCollPlanarContainer) != 0;
        if (container != inside) {
            records[0].status |= kCollPlanarStartedTouching;
            if (flags & kCollPlanarStopAtStart)
                return 1;
            V2 n = container ? c - p : (Same(p, c) ? V2{1, 0} : p - c);
            Write(&records[0], flags, {p, Normal(n, flags), m.pivot, 0.0f, std::fabs(rho - r)});
            return 1;
        }
    }
    if (!m.moving)
        return 0;

    if (angle == 0.0f) {
        const V2 d = m.d();
        const float path[4] = {p.x, p.y, p.x + d.x, p.y + d.y};
        CollPlanarContact crossings[2] = {};
        int32_t found = collSweepQuery(path, circle, nullptr, 0.0f, nullptr, kCollPlanarPoint, crossings, 2);
        V2 x[2] = {At(&crossings[0].point.x), At(&crossings[1].point.x)};
        const auto nearness = [&](V2 at) { return d.x != 0.0f ? std::fabs(at.x - p.x) : std::fabs(at.y - p.y); };
        if (found == 2 && nearness(x[1]) < nearness(x[0])) {
            const V2 t = x[0];
            x[0] = x[1];
            x[1] = t;
        }
        int first = 0;
        if (found >= 1 && nearness(x[0]) == 0.0f) {
            first = 1;  // the path starts on the crossing: only the other one is met
        }
        int32_t count = 0;
        for (int i = first; i < found && count < maximum; ++i) {
            const float fraction = Clamp1(d.x != 0.0f ? (x[i].x - p.x) / d.x : (x[i].y - p.y) / d.y);
            V2 n = x[i] - c;
            if (Dot(d, n) > 0.0f)
                n = n * -1.0f;
            if (count > 0)
                records[count].status = 0;
            Write(&records[count++], flags, {x[i], Normal(n, flags), m.pivot + (x[i] - p), fraction, 0.0f});
        }
        return count;
    }
    if (displacement)
        return SubSteps(&collSweepPointCircle, p, circle, m, flags, records, maximum);

    // Turning only: where the point's circle about the pivot crosses circle B.
    const V2 v = p - m.pivot;
    const float rho2 = Length(v);
    if (rho2 == 0.0f)
        return 0;  // the point is the pivot: it does not move
    const float path[4] = {m.pivot.x, m.pivot.y, rho2, 0.0f};
    CollPlanarContact crossings[2] = {};
    const int32_t found = collSweepCircleCircle(path, circle, nullptr, 0.0f, nullptr, kCollPlanarRing | kCollPlanarPoint,
                                                crossings, 2);
    if (found == 0)
        return 0;
    V2 x[2] = {};
    float phi[2] = {0.0f, 0.0f};
    for (int32_t i = 0; i < found; ++i) {
        x[i] = At(&crossings[i].point.x);
        const V2 w2 = x[i] - m.pivot;
        phi[i] = AngleBetween(w2, v, rho2 * rho2);
        if (-v.y * w2.x + v.x * w2.y < 0.0f)
            phi[i] = kFullTurn - phi[i];
    }
    int first = found == 2 && phi[1] < phi[0] ? 1 : 0;
    float step = -kFullTurn;
    if (angle < 0.0f) {
        for (int32_t i = 0; i < found; ++i)
            phi[i] -= kFullTurn;
        step = kFullTurn;
        if (found == 2)
            first = 1 - first;
    }
    const auto normalAt = [&](V2 at) {
        const V2 w2 = at - m.pivot;
        V2 n = at - c;
        if (Dot(n, V2{-angle * w2.y, angle * w2.x}) > 0.0f)
            n = n * -1.0f;
        return Normal(n, flags);
    };
    int32_t count = 0;
    float a = angle;
    for (int k = 0; std::fabs(phi[first]) < std::fabs(a) && count < maximum; ++k) {
        if (count > 0)
            records[count].status = 0;
        Write(&records[count++], flags,
              {x[first], normalAt(x[first]), m.pivot, Clamp1((phi[first] - float(k) * step) / angle), 0.0f});
        if (count == maximum)
            return count;
        const int other = 1 - first;
        if (found == 2 && std::fabs(phi[other]) < std::fabs(a)) {
            records[count].status = 0;
            Write(&records[count++], flags,
                  {x[other], normalAt(x[other]), m.pivot, Clamp1((phi[other] - float(k) * step) / angle), 0.0f});
            if (count == maximum)
                return count;
        }
        if (std::fabs(a) < kFullTurn)
            return count;
        a += step;
    }
    return count;
}

int32_t collSweepSegmentSegment(const float* a, const float* b, const float* displacement, float angle,
                                const float* pivot, uint32_t flags, CollPlanarContact* records, int32_t maximum)
{
    const V2 p0 = At(a), p1 = At(a + 2), q0 = At(b), q1 = At(b + 2);
    const Motion m = MotionOf(displacement, angle, pivot, p0);
    records[0].status = 0;
    if (bSegment2DIntersect(a, b)) {
        if (StartOverlap(m, flags, records))
            return 1;
        const float d0 = std::fabs(collPlanarLineDistance(a, b));
        const float d1 = std::fabs(collPlanarLineDistance(a + 2, b));
        V2 x;
        if (d0 >= kTolerance || d1 >= kTolerance) {
            x = p0 + (p1 - p0) * (d0 / (d0 + d1));
        } else {
            // A lies along B's line: P0 held within B's extent.
            const bool vertical = q1.x - q0.x == 0.0f;
            const float s = vertical ? p0.y : p0.x;
            const float s0 = vertical ? q0.y : q0.x, s1 = vertical ? q1.y : q1.x;
            if (s >= std::fmin(s0, s1) && s <= std::fmax(s0, s1))
                x = p0;
            else if (s < std::fmin(s0, s1))
                x = s0 < s1 ? q0 : q1;
            else
                x = s0 > s1 ? q0 : q1;
        }
        V2 n = Normal({q1.y - q0.y, q0.x - q1.x}, flags);
        const V2 far = d0 <= d1 ? p1 : p0;
        if (Dot(n, far - q0) < 0.0f)
            n = n * -1.0f;
        Write(&records[0], flags, {x, n, m.pivot, 0.0f, std::fmin(d0, d1)});
        return 1;
    }
    if (!m.moving)
        return 0;

    const float reversed[2] = {-m.d().x, -m.d().y};
    const float pivotAt[2] = {m.pivot.x, m.pivot.y};
    Collector hits(records, maximum);
    const float* ends[4] = {a, a + 2, b, b + 2};
    for (int i = 0; i < 4; ++i) {
        const bool ofA = i < 2;
        const V2 end = At(ends[i]);
        const float endAngle = Same(end, m.pivot) ? 0.0f : (ofA ? angle : -angle);
        CollPlanarContact hit{};
        const int32_t found = collSweepPointSegment(ends[i], ofA ? b : a, ofA ? displacement : (displacement ? reversed : nullptr),
                                                    endAngle, pivotAt, 0x7, &hit, 1);
        if (found == 0 || !(hit.fraction > 0.0f))
            continue;
        Contact c;
        c.fraction = hit.fraction;
        c.point = At(&hit.point.x);
        c.normal = At(&hit.normal.x);
        if (!ofA) {
            c.point = MoveTo(c.point, m, hit.fraction);
            c.fraction = Clamp1(hit.fraction);
            c.normal = angle == 0.0f ? c.normal * -1.0f : Turn(c.normal, hit.fraction * angle) * -1.0f;
        }
        c.pivot = m.pivot + m.d() * c.fraction;
        const int32_t slot = hits.Place(c.fraction);
        if (slot < 0)
            continue;
        if (slot > 0)
            records[slot].status = 0;
        Write(&records[slot], flags, c);
    }
    return hits.Count();
}

namespace {

// The depth of collSweepQuery's overlap contacts.
float QueryDepth(uint32_t flags, float r, float q0, float q1, float dist, V2 toP0, V2 toP1, V2 e)
{
    if (flags & kCollPlanarContainer)
        return std::fabs(std::sqrt(std::fmax(q0, q1)) - r);
    float s;
    if (q1 <= q0 && Dot(toP1, e) >= 0.0f)
        s = std::sqrt(q1);
    else if (q0 < q1 && Dot(toP0, e) <= 0.0f)
        s = std::sqrt(q0);
    else
        s = std::fabs(dist);
    return std::fabs(r - s);
}

} // namespace

int32_t collSweepQuery(const float* segment, const float* circle, const float* displacement, float angle,
                       const float* pivot, uint32_t flags, CollPlanarContact* records, int32_t maximum)
{
    const V2 p0 = At(segment), p1 = At(segment + 2), c = At(circle);
    const float r = circle[2];
    const V2 e = p1 - p0;
    const float length = Length(e);
    if (length == 0.0f)  // a segment of no length is its point
        return collSweepPointCircle(segment, circle, displacement, angle, pivot, flags, records, maximum);
    const Motion m = MotionOf(displacement, angle, pivot, p0);
    records[0].status = 0;
    const V2 n = V2{e.y, -e.x} * (1.0f / length);
    const V2 toP0 = c - p0, toP1 = c - p1;
    const float dist = Dot(n, toP0);
    const float q0 = Dot(toP0, toP0), q1 = Dot(toP1, toP1);
    bool crossing;
    if (std::fabs(dist) > r)
        crossing = false;
    else if (Dot(toP0, e) < 0.0f)
        crossing = q0 <= r * r;
    else if (Dot(toP1, e) > 0.0f)
        crossing = q1 <= r * r;
    else
        crossing = true;
    if (crossing && q0 < r * r && q1 < r * r)
        crossing = false;

    if (crossing) {
        if (StartOverlap(m, flags, records))
            return 1;
        const V2 foot = c - n * dist;
        const float h = std::sqrt(std::fmax(0.0f, r * r - dist * dist));
        const V2 along = e * (1.0f / length);
        const V2 x[2] = {foot + along * h, foot - along * h};
        const int points = Same(x[0], x[1]) ? 1 : 2;
        const float depth = QueryDepth(flags, r, q0, q1, dist, toP0, toP1, e);
        int32_t count = 0;
        for (int i = 0; i < points; ++i) {
            const V2 at = x[i];
            if (at.x < std::fmin(p0.x, p1.x) - kTolerance || at.x > std::fmax(p0.x, p1.x) + kTolerance ||
                at.y < std::fmin(p0.y, p1.y) - kTolerance || at.y > std::fmax(p0.y, p1.y) + kTolerance)
                continue;
            V2 normal = at - c;
            if (!(flags & kCollPlanarRawNormal))
                normal = r > 0.0f ? normal * (1.0f / r) : V2{1.0f, 0.0f};
            if (flags & kCollPlanarContainer)
                normal = normal * -1.0f;
            if (count > 0)
                records[count].status = 0;
            Write(&records[count++], flags, {at, normal, m.pivot, 0.0f, depth});
            if (count == maximum)
                return count;
        }
        return count;
    }
    if (flags & kCollPlanarContains) {
        const bool inside = q0 < r * r;
        const bool container = (flags & kCollPlanarContainer) != 0;
        if (container != inside) {
            if (StartOverlap(m, flags, records))
                return 1;
            const V2 mid = (p0 + p1) * 0.5f;
            V2 normal = Same(mid, c) ? V2{1.0f, 0.0f} : Normal(mid - c, flags);
            if (container)
                normal = normal * -1.0f;
            Write(&records[0], flags, {mid, normal, m.pivot, 0.0f, QueryDepth(flags, r, q0, q1, dist, toP0, toP1, e)});
            return 1;
        }
    }
    if (!m.moving)
        return 0;

    Collector hits(records, maximum);
    const float pivotAt[2] = {m.pivot.x, m.pivot.y};
    const auto take = [&](const CollPlanarContact& hit, const Contact& c2) {
        const int32_t slot = hits.Place(c2.fraction);
        if (slot < 0)
            return;
        const uint32_t old = records[0].status;
        records[slot].status = slot == 0 ? (old | hit.status) : hit.status;
        Write(&records[slot], flags, c2);
    };
    for (const float* end : {segment, segment + 2}) {
        CollPlanarContact hit{};
        const float endAngle = Same(At(end), m.pivot) ? 0.0f : angle;
        if (collSweepPointCircle(end, circle, displacement, endAngle, pivotAt, 0x7, &hit, 1) == 0 ||
            !(hit.fraction > 0.0f))
            continue;
        take(hit, {At(&hit.point.x), At(&hit.normal.x), m.pivot + m.d() * hit.fraction, hit.fraction, 0.0f});
    }
    const float reversed[2] = {-m.d().x, -m.d().y};
    const V2 o = n * r;
    for (float side : {1.0f, -1.0f}) {
        const V2 s0 = p0 + o * side, s1 = p1 + o * side;
        const float wall[4] = {s0.x, s0.y, s1.x, s1.y};
        CollPlanarContact hit{};
        if (collSweepPointSegment(circle, wall, displacement ? reversed : nullptr, -angle, pivotAt, 0x7, &hit, 1) == 0 ||
            !(hit.fraction > 0.0f))
            continue;
        const V2 at = MoveTo(At(&hit.point.x) - o * side, m, hit.fraction);
        const V2 normal = Turn(At(&hit.normal.x), hit.fraction * angle) * -1.0f;
        take(hit, {at, normal, m.pivot + m.d() * hit.fraction, hit.fraction, 0.0f});
    }
    return hits.Count();
}

int32_t collSweepCircleSegment(const float* circle, const float* segment, const float* displacement, float angle,
                               const float* pivot, uint32_t flags, CollPlanarContact* records, int32_t maximum)
{
    const V2 c = At(circle), q0 = At(segment), q1 = At(segment + 2);
    const float r = circle[2];
    const Motion m = MotionOf(displacement, angle, pivot, c);
    records[0].status = 0;
    const bool container = (flags & kCollPlanarContainer) != 0;
    const V2 e = q1 - q0;
    if (!(flags & kCollPlanarRing)) {
        const float length = Length(e);
        const V2 u = length > 0.0f ? e * (1.0f / length) : V2{1.0f, 0.0f};
        const V2 n = {u.y, -u.x};
        const V2 d = c - q0;
        const float dist = length > 0.0f ? Dot(n, d) : 0.0f;
        const float along = length > 0.0f ? Dot(u, d) : -1.0f;  // no length: the segment is its first end
        bool touches = false;
        // A segment of no length is only its end, however thin the circle.
        if (std::fabs(dist) <= r && (length == 0.0f || (along >= -r && along <= length + r))) {
            if (along >= 0.0f && along <= length) {
                V2 normal = dist < 0.0f ? n * -1.0f : n;
                if (container)
                    normal = normal * -1.0f;
                if (flags & kCollPlanarNormal)
                    Set(&records[0].normal, normal);
                if (flags & kCollPlanarPoint)
                    Set(&records[0].point, c - n * dist);
                if (flags & kCollPlanarDepth)
                    records[0].depth = r - std::fabs(dist);
                touches = true;
            } else {
                const V2 end = along > length ? q1 : q0;
                const V2 w = c - end;
                const float l = Length(w);
                if (l <= r) {
                    V2 normal = l > 0.0f ? w * (1.0f / l) : V2{1.0f, 0.0f};
                    if (container)
                        normal = normal * -1.0f;
                    Set(&records[0].normal, normal);
                    if (flags & kCollPlanarPoint)
                        Set(&records[0].point, end);
                    if (flags & kCollPlanarDepth)
                        records[0].depth = r - l;
                    touches = true;
                }
            }
        }
        if (touches) {
            if (StartOverlap(m, flags, records))
                return 1;
            if (flags & kCollPlanarPivot)
                Set(&records[0].pivotPosition, m.pivot);
            if (flags & kCollPlanarFraction)
                records[0].fraction = 0.0f;
            return 1;
        }
    } else {
        const int32_t count = collSweepQuery(segment, circle, nullptr, 0.0f, nullptr, flags, records, maximum);
        if (count != 0) {
            if (StartOverlap(m, flags, records))
                return 1;
            const V2 d = c - q0, d1 = c - q1;
            for (int32_t i = 0; i < count; ++i) {
                if (flags & kCollPlanarNormal) {
                    V2 normal;
                    if (Dot(d, e) >= 0.0f && Dot(d1, e) <= 0.0f) {
                        normal = {e.y, -e.x};
                        if (Dot(normal, d) < 0.0f)
                            normal = normal * -1.0f;
                    } else {
                        normal = Dot(d, e) >= 0.0f ? d1 : d;
                    }
                    if (container)
                        normal = normal * -1.0f;
                    Set(&records[i].normal, Normal(normal, flags));
                }
                if (flags & kCollPlanarPivot)
                    Set(&records[i].pivotPosition, m.pivot);
                if (flags & kCollPlanarFraction)
                    records[i].fraction = 0.0f;
            }
            return count;
        }
    }
    if (!m.moving)
        return 0;
    const float reversed[2] = {-m.d().x, -m.d().y};
    const float pivotAt[2] = {m.pivot.x, m.pivot.y};
    const int32_t count =
        collSweepQuery(segment, circle, displacement ? reversed : nullptr, -angle, pivotAt, 0x7, records, maximum);
    for (int32_t i = 0; i < count; ++i) {
        CollPlanarContact& rec = records[i];
        const float f = rec.fraction;
        const V2 at = MoveTo(At(&rec.point.x), m, f);
        const V2 normal = Turn(At(&rec.normal.x), f * angle) * -1.0f;
        if (flags & kCollPlanarPoint)
            Set(&rec.point, at);
        if (flags & kCollPlanarNormal)
            Set(&rec.normal, normal);
        if (flags & kCollPlanarPivot)
            Set(&rec.pivotPosition, m.pivot + m.d() * f);
        if (flags & kCollPlanarDepth)
            rec.depth = 0.0f;
    }
    return count;
}

int32_t collSweepCircleCircle(const float* a, const float* b, const float* displacement, float angle,
                              const float* pivot, uint32_t flags, CollPlanarContact* records, int32_t maximum)
{
    const V2 ca = At(a), cb = At(b);
    const float ra = a[2], rb = b[2];
    const Motion m = MotionOf(displacement, angle, pivot, ca);
    records[0].status = 0;
    const V2 v = ca - cb;
    const float dist = Length(v);
    const bool container = (flags & kCollPlanarContainer) != 0;
    const V2 unit = dist > 0.0f ? Normal(v, flags) : V2{1.0f, 0.0f};

    if (std::fabs(ra - rb) <= dist && dist <= ra + rb) {
        if (StartOverlap(m, flags, records))
            return 1;
        if (flags & kCollPlanarRing) {
            for (int32_t i = 0; i < (maximum >= 2 ? 2 : 1); ++i) {
                if (flags & kCollPlanarFraction)
                    records[i].fraction = 0.0f;
                if (flags & kCollPlanarPivot)
                    Set(&records[i].pivotPosition, m.pivot);
            }
            const auto single = [&](V2 point, V2 normal) {
                if (flags & kCollPlanarNormal)
                    Set(&records[0].normal, normal);
                if (flags & kCollPlanarPoint)
                    Set(&records[0].point, point);
                return 1;
            };
            if (dist == 0.0f)
                return single(ca, {1.0f, 0.0f});
            if (dist == ra + rb)
                return single(cb + v * (rb / dist), unit);
            if (dist == rb - ra)
                return single(cb + v * (rb / dist), unit * -1.0f);
            if (dist == ra - rb)
                return single(cb - v * (rb / dist), unit * -1.0f);
            const auto acosClamped = [](float x) { return x > 1.0f ? 0.0f : (x < -1.0f ? kHalfTurn : std::acos(x)); };
            const float alpha = acosClamped((dist * dist + rb * rb - ra * ra) / (2.0f * rb * dist));
            float beta = acosClamped(v.y / dist);
            if (v.x > 0.0f)
                beta = kFullTurn - beta;
            if (flags & kCollPlanarPoint) {
                Set(&records[0].point, {cb.x - rb * std::sin(alpha + beta), cb.y + rb * std::cos(alpha + beta)});
                if (maximum >= 2)
                    Set(&records[1].point, {cb.x - rb * std::sin(beta - alpha), cb.y + rb * std::cos(beta - alpha)});
            }
            const V2 n = dist < rb ? unit * -1.0f : unit;
            for (int32_t i = 0; i < (maximum >= 2 ? 2 : 1); ++i) {
                if (flags & kCollPlanarNormal)
                    Set(&records[i].normal, n);
                if (flags & kCollPlanarDepth)
                    records[i].depth = ra + rb - dist;
            }
            if (maximum < 2)
                return 1;
            records[1].status = 0;
            return 2;
        }
        Contact c;
        c.pivot = m.pivot;
        c.point = cb + unit * ((container && ra > rb) ? -rb : rb);
        c.depth = container ? dist - std::fabs(rb - ra) : ra + rb - dist;
        c.normal = container ? unit * -1.0f : unit;
        Write(&records[0], flags, c);
        return 1;
    }
    if (flags & kCollPlanarContains) {
        bool contact;
        float depth;
        if (!container) {
            contact = rb - ra > dist || dist < ra - rb;
            depth = rb + ra - dist;
        } else {
            contact = dist > ra + rb;
            depth = dist - std::fabs(rb - ra);
        }
        if (!contact)
            return 0;
        if (StartOverlap(m, flags, records))
            return 1;
        Write(&records[0], flags, {ca, container ? unit * -1.0f : unit, m.pivot, 0.0f, depth});
        return 1;
    }
    if (!m.moving)
        return 0;

    const auto toOutline = [&](CollPlanarContact& rec, float scale, bool signTest) {
        if (!(flags & kCollPlanarPoint))
            return;
        V2 shift = At(&rec.normal.x) * scale;
        if (signTest && Dot(shift, At(&rec.point.x) - cb) > 0.0f)
            shift = shift * -1.0f;
        Set(&rec.point, At(&rec.point.x) + shift);
    };
    if (!container) {
        const float grown[4] = {cb.x, cb.y, ra + rb, 0.0f};
        const int32_t n = collSweepPointCircle(a, grown, displacement, angle, pivot ? pivot : a,
                                               flags | kCollPlanarNormal, records, maximum);
        for (int32_t i = 0; i < n; ++i)
            toOutline(records[i], ra, true);
        return n;
    }
    if (rb == ra)
        return 0;
    const float inner[4] = {cb.x, cb.y, std::fabs(rb - ra), 0.0f};
    CollPlanarContact local[kMostCollected] = {};
    const int32_t room = maximum < kMostCollected ? maximum : kMostCollected;
    const int32_t found = collSweepPointCircle(a, inner, displacement, angle, pivot ? pivot : a,
                                               flags | kCollPlanarNormal, local, room);
    if (rb > ra && found > 0 && (local[0].status & kCollPlanarStartedTouching))
        records[0] = local[0];
    int32_t count = 0;
    for (int32_t k = 0; k < found; ++k) {
        if (!(local[k].fraction > 0.0f))
            continue;
        int32_t i = 0;
        while (i < maximum && i != count && !(records[i].fraction > local[k].fraction))
            ++i;
        if (i >= maximum)
            continue;
        const int32_t moved = count < maximum ? count - i : maximum - (i + 1);
        for (int32_t j = moved; j > 0; --j)
            records[i + j] = records[i + j - 1];
        records[i] = local[k];
        toOutline(records[i], -ra, rb > ra);
        if (count < maximum)
            ++count;
    }
    return count;
}
