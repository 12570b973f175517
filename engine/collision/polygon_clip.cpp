#include "engine/collision/polygon_clip.h"

#include "maths/vector.h"
#include "platform/kernel/log/messages.h"

#include <cmath>
#include <cstring>
#include <utility>

#include <xmmintrin.h>

namespace {

// Only these two early answers use the tolerance; the walk splits at exactly 0.
constexpr float kPlaneTolerance = 0.1f;
constexpr int32_t kKeptWhole = -1;
constexpr int32_t kBoxPlaneCount = 6;

// Which vertices lie on the kept side (distance >= 0), bit i for vertex i; and whether any lies
// beyond the tolerance below or above the plane (nonzero when one does).
struct PlaneSides {
    uint32_t kept;
    uint32_t below;
    uint32_t above;
};

// The distances of the vertices into s, four vertices a step: every clip of a cell takes them
// for every vertex and plane. The vector sums run in the scalar formula's order, so each
// distance is the float Distance gives.
PlaneSides Measure(const Vector4* in, int32_t count, const Vector4& plane, float* s)
{
    const __m128 nx = _mm_set1_ps(plane.x);
    const __m128 ny = _mm_set1_ps(plane.y);
    const __m128 nz = _mm_set1_ps(plane.z);
    const __m128 d = _mm_set1_ps(plane.w);
    const __m128 lowest = _mm_set1_ps(-kPlaneTolerance);
    const __m128 highest = _mm_set1_ps(kPlaneTolerance);
    const __m128 zero = _mm_setzero_ps();
    PlaneSides sides = {0, 0, 0};
    __m128 below = zero;
    __m128 above = zero;
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128 x = _mm_loadu_ps(&in[i].x);
        __m128 y = _mm_loadu_ps(&in[i + 1].x);
        __m128 z = _mm_loadu_ps(&in[i + 2].x);
        __m128 w = _mm_loadu_ps(&in[i + 3].x);
        _MM_TRANSPOSE4_PS(x, y, z, w);
        const __m128 distance =
            _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, x), _mm_mul_ps(ny, y)), _mm_mul_ps(nz, z)), d);
        _mm_storeu_ps(s + i, distance);
        sides.kept |= uint32_t(_mm_movemask_ps(_mm_cmpge_ps(distance, zero))) << i;
        below = _mm_or_ps(below, _mm_cmplt_ps(distance, lowest));
        above = _mm_or_ps(above, _mm_cmpgt_ps(distance, highest));
    }
    // The early answers only ask whether any vertex lies beyond the tolerance.
    sides.below = uint32_t(_mm_movemask_ps(below));
    sides.above = uint32_t(_mm_movemask_ps(above));
    for (; i < count; ++i) {
        s[i] = bPlaneDistance(plane, in[i]);
        sides.kept |= uint32_t(s[i] >= 0.0f) << i;
        sides.below |= uint32_t(s[i] < -kPlaneTolerance) << i;
        sides.above |= uint32_t(s[i] > kPlaneTolerance) << i;
    }
    return sides;
}

// A polygon's coordinates a component an array, with room for the most vertices a plane clip
// takes: a cell's planes measure the same vertices until one cuts, so they are laid out once
// rather than turned on their side for every plane.
struct Columns {
    alignas(16) float x[kCollClipMaxInput];
    alignas(16) float y[kCollClipMaxInput];
    alignas(16) float z[kCollClipMaxInput];

    void Fill(const Vector4* in, int32_t count)
    {
        int32_t i = 0;
        for (; i + 4 <= count; i += 4) {
            __m128 a = _mm_loadu_ps(&in[i].x);
            __m128 b = _mm_loadu_ps(&in[i + 1].x);
            __m128 c = _mm_loadu_ps(&in[i + 2].x);
            __m128 d = _mm_loadu_ps(&in[i + 3].x);
            _MM_TRANSPOSE4_PS(a, b, c, d);
            _mm_store_ps(x + i, a);
            _mm_store_ps(y + i, b);
            _mm_store_ps(z + i, c);
        }
        for (; i < count; ++i) {
            x[i] = in[i].x;
            y[i] = in[i].y;
            z[i] = in[i].z;
        }
    }
};

// The distance of vertices i to i + 3 from the plane's broadcast lanes, in the scalar
// formula's order, so each is the float Distance gives.
inline __m128 ColumnDistances(const Columns& in, int32_t i, __m128 nx, __m128 ny, __m128 nz, __m128 d)
{
    return _mm_sub_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, _mm_load_ps(in.x + i)), _mm_mul_ps(ny, _mm_load_ps(in.y + i))),
                   _mm_mul_ps(nz, _mm_load_ps(in.z + i))),
        d);
}

float ColumnDistance(const Columns& in, int32_t i, const Vector4& plane)
{
    return plane.x * in.x[i] + plane.y * in.y[i] + plane.z * in.z[i] - plane.w;
}

// The early answers of a plane over the columns. Only they are asked of every plane, so the
// loop keeps the least and the greatest distance (a NaN distance is passed over, as the
// comparisons pass it over); MeasureCut takes the distances and kept bits of the planes that cut.
PlaneSides MeasureExtremes(const Columns& in, int32_t count, const Vector4& plane)
{
    const __m128 nx = _mm_set1_ps(plane.x);
    const __m128 ny = _mm_set1_ps(plane.y);
    const __m128 nz = _mm_set1_ps(plane.z);
    const __m128 d = _mm_set1_ps(plane.w);
    __m128 least = _mm_set1_ps(HUGE_VALF);
    __m128 greatest = _mm_set1_ps(-HUGE_VALF);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 distance = ColumnDistances(in, i, nx, ny, nz, d);
        // With a NaN either takes its second operand, the running value.
        least = _mm_min_ps(distance, least);
        greatest = _mm_max_ps(distance, greatest);
    }
    PlaneSides sides = {0, uint32_t(_mm_movemask_ps(_mm_cmplt_ps(least, _mm_set1_ps(-kPlaneTolerance)))),
                        uint32_t(_mm_movemask_ps(_mm_cmpgt_ps(greatest, _mm_set1_ps(kPlaneTolerance))))};
    for (; i < count; ++i) {
        const float distance = ColumnDistance(in, i, plane);
        sides.below |= uint32_t(distance < -kPlaneTolerance) << i;
        sides.above |= uint32_t(distance > kPlaneTolerance) << i;
    }
    return sides;
}

// The distances into s and the kept bits (bit i for vertex i) of a plane that cuts.
uint32_t MeasureCut(const Columns& in, int32_t count, const Vector4& plane, float* s)
{
    const __m128 nx = _mm_set1_ps(plane.x);
    const __m128 ny = _mm_set1_ps(plane.y);
    const __m128 nz = _mm_set1_ps(plane.z);
    const __m128 d = _mm_set1_ps(plane.w);
    const __m128 zero = _mm_setzero_ps();
    uint32_t kept = 0;
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 distance = ColumnDistances(in, i, nx, ny, nz, d);
        _mm_storeu_ps(s + i, distance);
        kept |= uint32_t(_mm_movemask_ps(_mm_cmpge_ps(distance, zero))) << i;
    }
    for (; i < count; ++i) {
        s[i] = ColumnDistance(in, i, plane);
        kept |= uint32_t(s[i] >= 0.0f) << i;
    }
    return kept;
}

// The early answers of a measured plane: kKeptWhole, 0 (nothing remains), or 1 for a cut.
int32_t EarlyAnswer(const PlaneSides& sides)
{
    if (sides.below == 0)
        return kKeptWhole;
    return sides.above == 0 ? 0 : 1;
}

// The cut of a measured plane that has no early answer.
int32_t CutMeasured(const Vector4* in, Vector4* out, int32_t count, int32_t maximum, PlaneSides sides,
                    const float* s)
{
    // Each kept vertex is written, and a crossing for each edge that changes side.
    const uint32_t all = count == kCollClipMaxInput ? ~0u : (1u << count) - 1u;
    // Bit i: whether vertex i + 1 (vertex 0 after the last) is kept, and whether edge i crosses.
    const uint32_t nextKept = (sides.kept >> 1) | ((sides.kept & 1u) << (count - 1));
    const uint32_t crossings = (sides.kept ^ nextKept) & all;
    const int32_t written = __builtin_popcount(sides.kept) + __builtin_popcount(crossings);
    if (written > maximum) {
        bkMessage("collClipPolygonPlane: the cut polygon of %d vertices exceeds the maximum of %d\n", int(written),
                  int(maximum));
        return kKeptWhole;
    }

    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t j = i + 1 < count ? i + 1 : 0;
        if ((crossings >> i) & 1u) {
            const float ai = std::fabs(s[i]);
            const float aj = std::fabs(s[j]);
            const float sum = ai + aj;
            bVectorWeightedSum(&out[n++], in[i], aj / sum, in[j], ai / sum);
        }
        if ((nextKept >> i) & 1u)
            out[n++] = in[j];
    }
    return n;
}

void SetStatus(int32_t* status, int32_t value)
{
    if (status)
        *status = value;
}

void CopyVertices(Vector4* out, const Vector4* in, int32_t count)
{
    if (out != in && count > 0)
        std::memcpy(out, in, size_t(count) * sizeof(Vector4));
}

struct Buffers {
    Vector4* out;
    Vector4* scratch;
    int32_t maximum;
};

// The caller's buffers, or buffers of 20 vertices in place of missing ones.
Buffers ChooseBuffers(Vector4* out, Vector4* scratch, int32_t maximum, Vector4* ownOut, Vector4* ownScratch)
{
    Buffers b = {out, scratch, maximum};
    if (!out || !scratch) {
        if (!out)
            b.out = ownOut;
        if (!scratch)
            b.scratch = ownScratch;
        if (b.maximum <= 0 || b.maximum > kCollClipOwnBuffer)
            b.maximum = kCollClipOwnBuffer;
    }
    return b;
}

int32_t Intersect(const Vector4* in, const Buffers& b, int32_t count, const Vector4* planes, int32_t planeCount,
                  int32_t* status)
{
    SetStatus(status, kCollClipWhole);
    const Vector4* current = in;
    int32_t currentCount = count;
    Vector4* target = b.out;
    Vector4* spare = b.scratch;
    Columns columns;
    columns.Fill(in, currentCount <= kCollClipMaxInput ? currentCount : 0);
    float s[kCollClipMaxInput];
    for (int32_t p = 0; p < planeCount; ++p) {
        // A polygon too large for one plane's clip is refused by it, plane by plane.
        int32_t r;
        if (currentCount > kCollClipMaxInput) {
            r = collClipPolygonPlane(current, target, currentCount, b.maximum, planes[p]);
        } else {
            // Most planes keep the polygon whole or leave nothing: those answers need no call.
            PlaneSides sides = MeasureExtremes(columns, currentCount, planes[p]);
            r = EarlyAnswer(sides);
            if (r > 0) {
                sides.kept = MeasureCut(columns, currentCount, planes[p], s);
                r = CutMeasured(current, target, currentCount, b.maximum, sides, s);
            }
        }
        if (r == 0) {
            SetStatus(status, kCollClipNothingLeft);
            return 0;
        }
        if (r > 0) {
            current = target;
            currentCount = r;
            std::swap(target, spare);
            SetStatus(status, kCollClipCut);
            if (currentCount <= kCollClipMaxInput)
                columns.Fill(current, currentCount);
        }
    }
    CopyVertices(b.out, current, currentCount);
    return currentCount;
}

int32_t Subtract(const Vector4* in, const Buffers& b, int32_t count, const Vector4* planes, int32_t planeCount,
                 int32_t* status)
{
    bool cut = false;
    int32_t result = 0;
    for (int32_t p = 0; p < planeCount; ++p) {
        const Vector4& plane = planes[p];
        // The outside of the cell through this plane.
        const Vector4 outside = {-plane.x, -plane.y, -plane.z, -plane.w};
        const int32_t r = collClipPolygonPlane(in, b.scratch, count, b.maximum, outside);
        if (r == kKeptWhole) {
            SetStatus(status, kCollClipWhole);
            CopyVertices(b.out, in, count);
            return count;
        }
        if (r > 0) {
            if (cut) {
                // A second cut: the remainder is no longer convex, so the polygon stays whole.
                SetStatus(status, kCollClipCut);
                CopyVertices(b.out, in, count);
                return count;
            }
            CopyVertices(b.out, b.scratch, r);
            result = r;
            cut = true;
        }
    }
    if (cut) {
        SetStatus(status, kCollClipCut);
        return result;
    }
    CopyVertices(b.out, in, count);
    SetStatus(status, kCollClipNothingLeft);
    return 0;
}

int32_t ClipCell(const char* function, const Vector4* in, Vector4* out, Vector4* scratch, int32_t count,
                 int32_t maximum, const Vector4* planes, int32_t planeCount, int32_t* status, bool subtract)
{
    Vector4 ownOut[kCollClipOwnBuffer];
    Vector4 ownScratch[kCollClipOwnBuffer];
    const Buffers buffers = ChooseBuffers(out, scratch, maximum, ownOut, ownScratch);
    if (count < 0 || count > buffers.maximum) {
        bkMessage("%s: a polygon of %d vertices does not fit the maximum of %d\n", function, int(count),
                  int(buffers.maximum));
        SetStatus(status, kCollClipNothingLeft);
        return 0;
    }
    if (planeCount < 0)
        planeCount = 0;
    return subtract ? Subtract(in, buffers, count, planes, planeCount, status)
                    : Intersect(in, buffers, count, planes, planeCount, status);
}

} // namespace

int32_t collClipPolygonPlane(const Vector4* in, Vector4* out, int32_t count, int32_t maximum, const Vector4& plane)
{
    if (count > kCollClipMaxInput) {
        bkMessage("collClipPolygonPlane: %d vertices are more than %d\n", int(count), int(kCollClipMaxInput));
        return kKeptWhole;
    }
    float s[kCollClipMaxInput];
    const PlaneSides sides = Measure(in, count, plane, s);
    const int32_t early = EarlyAnswer(sides);
    return early > 0 ? CutMeasured(in, out, count, maximum, sides, s) : early;
}

int32_t collClipPolygonCell(const Vector4* in, Vector4* out, Vector4* scratch, int32_t count, int32_t maximum,
                            const Vector4* planes, int32_t planeCount, int32_t* status, int32_t mode)
{
    return ClipCell("collClipPolygonCell", in, out, scratch, count, maximum, planes, planeCount, status,
                    mode != kCollClipIntersect);
}

int32_t collClipPolygonSubtractCell(const Vector4* in, Vector4* out, Vector4* scratch, int32_t count,
                                    int32_t maximum, const Vector4* planes, int32_t planeCount, int32_t* status)
{
    return ClipCell("collClipPolygonSubtractCell", in, out, scratch, count, maximum, planes, planeCount, status,
                    true);
}

int32_t collClipPolygonBox(const Vector4* in, Vector4* out, Vector4* scratch, int32_t count, int32_t maximum,
                           const AABox& box)
{
    const Vector4 planes[kBoxPlaneCount] = {
        {-1.0f, 0.0f, 0.0f, -box.max.x}, {0.0f, -1.0f, 0.0f, -box.max.y}, {0.0f, 0.0f, -1.0f, -box.max.z},
        {1.0f, 0.0f, 0.0f, box.min.x},   {0.0f, 1.0f, 0.0f, box.min.y},   {0.0f, 0.0f, 1.0f, box.min.z},
    };
    return collClipPolygonCell(in, out, scratch, count, maximum, planes, kBoxPlaneCount, nullptr,
                               kCollClipIntersect);
}
