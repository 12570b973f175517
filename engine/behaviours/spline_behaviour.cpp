#include "engine/behaviours/spline_behaviour.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/data_reader.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cmath>
#include <cstring>
#include <xmmintrin.h>

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kMillisecondsToUnits = 0.001f;
// The step along a segment that gives the direction.
constexpr float kDirectionStep = 0.003f;
// Basis values this small are stored as zero.
constexpr float kBasisZero = 1e-15f;
constexpr int kBasisRows = kSplineBasisSteps + 1;
constexpr char kNoEntityClass[] = "<noentclass>";
constexpr size_t kPeekNameLength = 256;
// The stage at which the path is finished.
constexpr int kSplineFinishStage = 0;
// Moving splines ask for the per-sector update (request bit 1) and not the refresh (bit 2).
constexpr uint32_t kMovingSplineRequests = 0x1;
constexpr uint32_t kMovingSplineRequestMask = 0x3;

float g_basis[4][kBasisRows];
bool g_basisFilled = false;

void FillBasisTable()
{
    if (g_basisFilled)
        return;
    constexpr float kCoefficients[4] = {1.0f, 3.0f, 3.0f, 1.0f};
    for (int j = 0; j < kBasisRows; ++j) {
        const float t = float(j) / float(kSplineBasisSteps);
        const float u = 1.0f - t;
        for (int i = 0; i < 4; ++i) {
            float value = kCoefficients[i];
            for (int k = 0; k < i; ++k)
                value *= t;
            for (int k = i; k < 3; ++k)
                value *= u;
            g_basis[i][j] = std::fabs(value) < kBasisZero ? 0.0f : value;
        }
    }
    g_basisFilled = true;
}

template <class T>
T* AllocArray(int32_t count)
{
    if (count <= 0)
        return nullptr;
    auto* block = static_cast<T*>(bkAlloc(sizeof(T) * size_t(count), nullptr, kAllocKindRaw, alignof(T), __FILE__, __LINE__));
    if (block != nullptr)
        std::memset(static_cast<void*>(block), 0, sizeof(T) * size_t(count));
    return block;
}

void ReleaseInstance(CQEntityClass*& instance)
{
    if (instance != nullptr) {
        instance->Release();
        instance = nullptr;
    }
}

// An element's data follows when its kind's record names a class and its mode is not 0: peek
// the name and the value after it without moving the reader.
bool PeekDataPresent(const CQDataReader& reader)
{
    CQDataReader peek = reader;
    char name[kPeekNameLength];
    peek.ReadString(name, sizeof(name));
    if (std::strcmp(name, kNoEntityClass) == 0)
        return false;
    return peek.ReadInt() != 0;
}

// The designer data of one point or segment, given its kind's template instance.
CQEntityClass* ReadElementData(CQDataReader& reader, CQMode_World* world, CQEntityClass* templateInstance,
                               bool dataPresent)
{
    if (templateInstance == nullptr) {
        if (dataPresent) {
            reader.ReadHash();
            reader.ReadHash();
            reader.SkipValues(reader.ReadInt());
        }
        return nullptr;
    }
    if ((templateInstance->flags & CQEntityClass::kFlagShared) != 0) {
        templateInstance->AddRef();
        return templateInstance;
    }
    AllocParams params{};
    world->GetAllocParams(templateInstance->typeHash, &params);
    CQEntityClass* made = CloneEntityClassInstanceShallow(templateInstance, &params);
    const uint32_t behaviourHash = reader.ReadHash();
    const uint32_t classHash = reader.ReadHash();
    const int32_t count = reader.ReadInt();
    if (made == nullptr) {
        reader.SkipValues(count);
        return nullptr;
    }
    made->companionClassHash = behaviourHash;
    if (classHash == made->typeHash) {
        made->Read(&reader);
    } else {
        made->InitDefaults(&params);
        reader.SkipValues(count);
    }
    return made;
}

// Counts no element can reach: every element takes at least one value of the data left.
bool CountFits(const CQDataReader& reader, int32_t count)
{
    return count >= 0 && (count == 0 || (reader.cursor != nullptr && reader.end != nullptr &&
                                         int64_t(count) <= int64_t(reader.end - reader.cursor)));
}

// fmod is slow next to a whole evaluation; a value already in range is its own remainder.
float WrapInto(float value, float range)
{
    return value >= 0.0f && value < range ? value : std::fmod(value, range);
}

int32_t NonNegativeMod(double value, int32_t modulus)
{
    if (value >= 0.0 && value < double(modulus))
        return int32_t(value);
    double m = std::fmod(value, double(modulus));
    if (m < 0.0)
        m += double(modulus);
    return int32_t(m);
}

} // namespace

float SplineBasisWeight(int i, int row)
{
    FillBasisTable();
    return g_basis[i][row];
}

CQBehaviourSpline::CQBehaviourSpline(CQWorldNode* owner) : CQBehaviour(owner, kBehaviourKindSpline)
{
    FillBasisTable();
    bMatrixCopy(&worldMatrix, kMatrixIdentity);
    bMatrixCopy(&inverseWorldMatrix, kMatrixIdentity);
    SetCallbackFlags(kNodeStateTransformChanged, kNodeStateTransformChanged, 1, 0, 1);
}

CQBehaviourSpline::~CQBehaviourSpline()
{
    FreePath();
}

void CQBehaviourSpline::FreePath()
{
    for (int32_t i = 0; i < pointCount && points != nullptr; ++i)
        ReleaseInstance(points[i].instance);
    for (int32_t i = 0; i < segmentCount && segments != nullptr; ++i)
        ReleaseInstance(segments[i].instance);
    bkFree(points, 1);
    bkFree(segments, 1);
    points = nullptr;
    segments = nullptr;
    pointCount = 0;
    segmentCount = 0;
    totalTime = 0.0f;
}

uint32_t CQBehaviourSpline::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourSpline::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

void CQBehaviourSpline::ReadData(CQMode_World* world)
{
    FreePath();
    CQDataReader& reader = world->reader;
    statedLength = reader.ReadFloat();

    const bool pointDataPresent = PeekDataPresent(reader);
    CQEntityClass* pointTemplate = reader.ReadEntityInstance(world, 1, 0, nullptr);
    if (world->LoadState() == kWorldLoadStopped) {
        ReleaseInstance(pointTemplate);
        return;
    }
    const bool segmentDataPresent = PeekDataPresent(reader);
    CQEntityClass* segmentTemplate = reader.ReadEntityInstance(world, 1, 0, nullptr);
    if (world->LoadState() == kWorldLoadStopped) {
        ReleaseInstance(pointTemplate);
        ReleaseInstance(segmentTemplate);
        return;
    }

    bool rejected = false;
    const int32_t pointsRead = reader.ReadInt();
    if (!CountFits(reader, pointsRead)) {
        rejected = true;
    } else {
        points = AllocArray<SplinePoint>(pointsRead);
        pointCount = points != nullptr ? pointsRead : 0;
        for (int32_t i = 0; i < pointCount && !reader.RanOut(); ++i) {
            SplinePoint& p = points[i];
            p.x = reader.ReadFloat();
            p.y = reader.ReadFloat();
            p.z = reader.ReadFloat();
            p.instance = ReadElementData(reader, world, pointTemplate, pointDataPresent);
        }
    }
    ReleaseInstance(pointTemplate);

    const int32_t segmentsRead = rejected ? 0 : reader.ReadInt();
    if (!rejected && !CountFits(reader, segmentsRead))
        rejected = true;
    if (!rejected) {
        segments = AllocArray<SplineSegment>(segmentsRead);
        segmentCount = segments != nullptr ? segmentsRead : 0;
    }
    for (int32_t i = 0; i < segmentCount && !rejected && !reader.RanOut(); ++i) {
        SplineSegment& s = segments[i];
        s.type = uint8_t(reader.ReadInt());
        const int32_t startIndex = reader.ReadInt();
        const int32_t endIndex = reader.ReadInt();
        // Indices are not trusted: a segment must not point outside the points.
        if (startIndex < 0 || startIndex >= pointCount || endIndex < 0 || endIndex >= pointCount) {
            rejected = true;
            break;
        }
        s.start = &points[startIndex];
        s.end = &points[endIndex];
        if (s.type != kSplineSegmentLine) {
            reader.ReadVector3(&s.first);
            reader.ReadVector3(&s.second);
        } else {
            reader.ReadVector3(&s.first);
        }
        s.length = reader.ReadFloat();
        s.roll = reader.ReadFloat();
        for (float& control : s.rollControls)
            control = s.roll;
        s.speed = reader.ReadFloat();
        s.time = s.length / s.speed;
        s.startTime = totalTime;
        totalTime += s.time;
        s.instance = ReadElementData(reader, world, segmentTemplate, segmentDataPresent);
    }
    ReleaseInstance(segmentTemplate);
    if (rejected || reader.RanOut()) {
        // Half a path would be walked through unset segments: keep none of it.
        if (rejected)
            bkMessage("CQBehaviourSpline::ReadData: a point count or index is outside the data; the world stops\n");
        reader.status = kWorldLoadStopped;
        FreePath();
    }
    OnTransformChanged();
}

int CQBehaviourSpline::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviour::Notify(world, stage);
    if (stage != kSplineFinishStage)
        return result;
    if (segmentCount > 0 && segments[0].instance != nullptr &&
        (segments[0].instance->flags & CQEntityClass::kFlagShared) == 0) {
        for (int32_t i = 0; i < segmentCount; ++i)
            if (segments[i].instance != nullptr)
                segments[i].instance->ResolveReferences(world, node, uint32_t(stage));
    }
    if (pointCount > 0 && points[0].instance != nullptr && (points[0].instance->flags & CQEntityClass::kFlagShared) == 0) {
        for (int32_t i = 0; i < pointCount; ++i)
            if (points[i].instance != nullptr)
                points[i].instance->ResolveReferences(world, node, uint32_t(stage));
    }
    int atFirst = 0;
    for (int32_t i = 0; i < segmentCount; ++i) {
        atFirst += segments[i].start == &points[0] ? 1 : 0;
        atFirst += segments[i].end == &points[0] ? 1 : 0;
    }
    closed = atFirst >= 2;
    if (node != nullptr && !node->IsNone() && (node->Flags() & kNodeStatic) == 0)
        SetCallbackFlags(kMovingSplineRequests, kMovingSplineRequestMask, 1, 0, 1);
    SmoothRoll();
    return result;
}

void CQBehaviourSpline::SmoothRoll()
{
    const int32_t n = segmentCount;
    for (int32_t i = 0; i < n; ++i) {
        SplineSegment& s = segments[i];
        const float before = segments[(i + n - 1) % n].roll;
        const float after = segments[(i + 1) % n].roll;
        s.rollControls[0] = (s.roll + before) / 2.0f;
        s.rollControls[3] = (s.roll + after) / 2.0f;
        s.rollControls[1] = (2.0f * s.roll + s.rollControls[0]) / 3.0f;
        s.rollControls[2] = (2.0f * s.roll + s.rollControls[3]) / 3.0f;
    }
}

void CQBehaviourSpline::OnTransformChanged()
{
    Transform* transform = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    if (transform == nullptr) {
        bMatrixCopy(&worldMatrix, kMatrixIdentity);
        bMatrixCopy(&inverseWorldMatrix, kMatrixIdentity);
        return;
    }
    transform->GetMatrixAndInverse(&worldMatrix, &inverseWorldMatrix);
    transform->flags &= uint16_t(~kTransformChanged);
}

void CQBehaviourSpline::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                               const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, targetNode, params);
    if (!target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<CQBehaviourSpline*>(target);
    copy->FreePath();
    copy->statedLength = statedLength;
    copy->points = AllocArray<SplinePoint>(pointCount);
    copy->segments = AllocArray<SplineSegment>(segmentCount);
    if ((pointCount > 0 && copy->points == nullptr) || (segmentCount > 0 && copy->segments == nullptr)) {
        copy->FreePath();
        copy->OnTransformChanged();
        return;
    }
    copy->pointCount = pointCount;
    copy->segmentCount = segmentCount;
    copy->totalTime = totalTime;
    for (int32_t i = 0; i < pointCount; ++i) {
        copy->points[i] = points[i];
        copy->points[i].instance = CloneEntityClassInstance(points[i].instance, sector, targetNode, params);
    }
    for (int32_t i = 0; i < segmentCount; ++i) {
        SplineSegment& s = copy->segments[i];
        s = segments[i];
        s.start = &copy->points[segments[i].start - points];
        s.end = &copy->points[segments[i].end - points];
        s.instance = CloneEntityClassInstance(segments[i].instance, sector, targetNode, params);
    }
    copy->OnTransformChanged();
}

inline Vector3 CQBehaviourSpline::ToWorld(float x, float y, float z) const
{
    // The matrix product of bMatrixTransformVector4, in the same order, kept here where every
    // evaluation can inline it.
    __m128 r = _mm_mul_ps(_mm_set1_ps(x), _mm_loadu_ps(worldMatrix.m[0]));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(y), _mm_loadu_ps(worldMatrix.m[1])));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(z), _mm_loadu_ps(worldMatrix.m[2])));
    r = _mm_add_ps(r, _mm_loadu_ps(worldMatrix.m[3]));
    Vector4 out{};
    _mm_storeu_ps(&out.x, r);
    out.w = 1.0f;
    return out;
}

void CQBehaviourSpline::GetPointWorld(int32_t point, Vector3* out) const
{
    const SplinePoint& p = points[point];
    *out = ToWorld(p.x, p.y, p.z);
}

void CQBehaviourSpline::GetSegmentStartWorld(int32_t segment, Vector3* out) const
{
    const SplinePoint* p = segments[segment].start;
    *out = ToWorld(p->x, p->y, p->z);
}

void CQBehaviourSpline::GetSegmentEndWorld(int32_t segment, Vector3* out) const
{
    const SplinePoint* p = segments[segment].end;
    *out = ToWorld(p->x, p->y, p->z);
}

void CQBehaviourSpline::GetSegmentEndsWorld(int32_t segment, Vector3 out[2]) const
{
    GetSegmentStartWorld(segment, &out[0]);
    GetSegmentEndWorld(segment, &out[1]);
}

void CQBehaviourSpline::GetSegmentControlWorld(int32_t segment, int which, Vector3* out) const
{
    const Vector3& v = which == 1 ? segments[segment].first : segments[segment].second;
    *out = ToWorld(v.x, v.y, v.z);
}

void CQBehaviourSpline::GetSegmentControlsWorld(int32_t segment, Vector3 out[2]) const
{
    GetSegmentControlWorld(segment, 1, &out[0]);
    GetSegmentControlWorld(segment, 2, &out[1]);
}

inline void CQBehaviourSpline::EvaluateSegment(const SplineSegment& s, float t, int exact, Vector3* point,
                                        float* rollDegrees) const
{
    const SplinePoint& a = *s.start;
    const SplinePoint& b = *s.end;
    if (s.type == kSplineSegmentLine) {
        *point = {a.x + t * s.first.x, a.y + t * s.first.y, a.z + t * s.first.z, 1.0f};
        if (rollDegrees == nullptr)
            return;
        if (t < 0.5f)
            *rollDegrees = s.rollControls[0] + (s.roll - s.rollControls[0]) * (2.0f * t);
        else
            *rollDegrees = s.roll + (s.rollControls[3] - s.roll) * (2.0f * (t - 0.5f));
        return;
    }
    float w[4];
    if (exact) {
        const float u = 1.0f - t;
        w[0] = u * u * u;
        w[1] = 3.0f * t * u * u;
        w[2] = 3.0f * t * t * u;
        w[3] = t * t * t;
    } else {
        const float scaled = t * float(kSplineBasisSteps);
        // Compared before the conversion: a fraction far outside 0..1 has no integer row.
        int row = 0;
        if (scaled >= float(kSplineBasisSteps))
            row = kSplineBasisSteps;
        else if (scaled > 0.0f)
            row = int(scaled);
        for (int i = 0; i < 4; ++i)
            w[i] = g_basis[i][row];
    }
    *point = {w[0] * a.x + w[1] * s.first.x + w[2] * s.second.x + w[3] * b.x,
              w[0] * a.y + w[1] * s.first.y + w[2] * s.second.y + w[3] * b.y,
              w[0] * a.z + w[1] * s.first.z + w[2] * s.second.z + w[3] * b.z, 1.0f};
    if (rollDegrees != nullptr)
        *rollDegrees = w[0] * s.rollControls[0] + w[1] * s.rollControls[1] + w[2] * s.rollControls[2] +
                   w[3] * s.rollControls[3];
}

inline float CQBehaviourSpline::WrapTime(float value, int wrap, bool* reversed) const
{
    if (wrap == kSplineWrapPingPong) {
        value = WrapInto(value, 2.0f * totalTime);
        if (value > totalTime) {
            value = 2.0f * totalTime - value;
            *reversed = true;
        }
    } else if (wrap == kSplineWrapClamp) {
        if (value > totalTime)
            value = totalTime;
        else if (value < 0.0f)
            value = 0.0f;
    } else if (wrap == kSplineWrapLoop) {
        value = WrapInto(value, totalTime);
    }
    return value;
}

inline int32_t CQBehaviourSpline::SegmentAtTime(float value, float* fraction) const
{
    // The segment whose start time is the last one not above the value: a value on a
    // boundary starts the next segment at fraction 0 whatever the rounding of the sums.
    int32_t low = 0;
    int32_t high = segmentCount;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (segments[middle].startTime <= value)
            low = middle + 1;
        else
            high = middle;
    }
    const int32_t index = low > 0 ? low - 1 : 0;
    if (index == segmentCount - 1 && value >= totalTime)
        *fraction = 1.0f;
    else
        *fraction = (value - segments[index].startTime) / segments[index].time;
    return index;
}

Vector3 CQBehaviourSpline::PositionAtTime(float value, int wrap, int exact) const
{
    bool reversed = false;
    float t = 0.0f;
    const int32_t index = SegmentAtTime(WrapTime(value, wrap, &reversed), &t);
    Vector3 point{};
    EvaluateSegment(segments[index], t, exact, &point, nullptr);
    return ToWorld(point.x, point.y, point.z);
}

int32_t CQBehaviourSpline::Evaluate(Vector3* position, float* roll, float value, int mode, int wrap, int exact,
                                    float* fraction, Vector3* direction, int forward, int local) const
{
    if (segmentCount <= 0 || segments == nullptr)
        return -1;
    int32_t index = 0;
    float t = 0.0f;
    bool reversed = false;
    if (mode == kSplineModeSegmentMs) {
        const float f = value * kMillisecondsToUnits;
        const int32_t n = segmentCount;
        if (std::isnan(f)) {
            index = 0;
            t = 0.0f;
        } else if (std::isinf(f)) {
            // No whole number of segments: the nearer end.
            index = f > 0.0f ? n - 1 : 0;
            t = f > 0.0f ? 1.0f : 0.0f;
        } else {
            // Whole segments counted down for negative values, so the fraction stays in 0..1 and
            // the wraps below never index before the first segment.
            const float whole = std::floor(f);
            t = f - whole;
            if (wrap == kSplineWrapPingPong) {
                index = NonNegativeMod(whole, 2 * n);
                if (index >= n) {
                    index = 2 * n - index - 1;
                    t = 1.0f - t;
                }
            } else if (wrap == kSplineWrapLoop) {
                index = NonNegativeMod(whole, n);
            } else if (wrap == kSplineWrapClamp && f < 0.0f) {
                index = 0;
                t = 0.0f;
            } else if (whole >= float(n)) {
                // Clamped, and any other wrap: nothing lies past the last segment.
                index = n - 1;
                t = 1.0f;
            } else if (whole < 0.0f) {
                index = 0;
                t = 0.0f;
            } else {
                index = int32_t(whole);
            }
        }
    } else if (mode == kSplineModeTime || mode == kSplineModeThousandths) {
        if (mode == kSplineModeThousandths)
            value = value * kMillisecondsToUnits * totalTime;
        value = WrapTime(value, wrap, &reversed);
        index = SegmentAtTime(value, &t);
    } else {
        return -1;
    }

    const SplineSegment& s = segments[index];
    Vector3 point{};
    float rollDegrees = 0.0f;
    EvaluateSegment(s, t, exact, &point, &rollDegrees);
    if (!local)
        point = ToWorld(point.x, point.y, point.z);
    *position = point;
    if (roll != nullptr)
        *roll = rollDegrees * kDegreesToRadians;
    if (fraction != nullptr)
        *fraction = t;
    if (direction != nullptr) {
        const float ahead = !reversed || forward ? t + kDirectionStep : t - kDirectionStep;
        Vector3 next{};
        float ignored = 0.0f;
        EvaluateSegment(s, ahead, exact, &next, &ignored);
        if (!local)
            next = ToWorld(next.x, next.y, next.z);
        *direction = {next.x - point.x, next.y - point.y, next.z - point.z, 0.0f};
    }
    return index;
}

float CQBehaviourSpline::EvaluateAtDistance(Vector3* position, float* roll, float distance, float start, int wrap,
                                            int exact, int iterations, Vector3* direction, int forward) const
{
    float p = start + distance;
    if (distance > 0.0f && segmentCount > 0) {
        const Vector3 origin = PositionAtTime(start, wrap, exact);
        for (int i = 0; i < iterations; ++i) {
            const Vector3 at = PositionAtTime(p, wrap, 1);
            const float dx = at.x - origin.x;
            const float dy = at.y - origin.y;
            const float dz = at.z - origin.z;
            p = p - (std::sqrt(dx * dx + dy * dy + dz * dz) - distance);
        }
    }
    Evaluate(position, roll, p, kSplineModeTime, wrap, 1, nullptr, direction, forward, 0);
    return p;
}

void RegisterSplineBehaviour()
{
    RegisterBehaviourClass<CQBehaviourSpline>(CQBehaviourSpline::kClassName, 0);
}
