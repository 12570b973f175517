#include "engine/animation/view_records.h"

#include "display/views/views.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "platform/kernel/memory/memory.h"

namespace {

ActorViewRecord* g_first = nullptr;
ActorViewRecord* g_current = nullptr;

void ApplyAsCameraDriver()
{
    bApplyCurrentView();
}

bool Linked(const ActorViewRecord* record)
{
    for (const ActorViewRecord* r = g_first; r != nullptr; r = r->next)
        if (r == record)
            return true;
    return false;
}

void Unlink(ActorViewRecord* record)
{
    if (record->previous != nullptr)
        record->previous->next = record->next;
    else if (g_first == record)
        g_first = record->next;
    if (record->next != nullptr)
        record->next->previous = record->previous;
    record->next = nullptr;
    record->previous = nullptr;
}

void ApplyLookAt(const ActorViewRecord& record)
{
    // The target first, the eye second: the eye's roll is the one used.
    Vector3 target{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 eye{0.0f, 0.0f, 0.0f, 1.0f};
    float roll = 0.0f;
    bResolveViewPoint(&target, &roll, &record.target);
    bResolveViewPoint(&eye, &roll, &record.eye);
    bdLookAtAngles(eye, target, roll);
}

void PlaceEye(const ActorViewRecord& record)
{
    Vector3 eye{0.0f, 0.0f, 0.0f, 1.0f};
    float roll = 0.0f;
    bResolveViewPoint(&eye, &roll, &record.eye);
    bdSetCameraPosition(eye.x, eye.y, eye.z);
}

void Orient(const Quaternion& q)
{
    Matrix44 orientation;
    bQuatToMatrix(&orientation, q);
    bdSetCameraOrientation(orientation);
}

} // namespace

int bInitViewRecords()
{
    g_first = nullptr;
    g_current = nullptr;
    bdSetCameraDriver(ApplyAsCameraDriver);
    return 1;
}

void bShutdownViewRecords()
{
    bReleaseViewRecord(nullptr);
    bdSetCameraDriver(nullptr);
}

int bLinkViewRecord(ActorViewRecord* record)
{
    if (record == nullptr || Linked(record))
        return 0;
    record->previous = nullptr;
    record->next = g_first;
    if (g_first != nullptr)
        g_first->previous = record;
    g_first = record;
    return 1;
}

void bReleaseViewRecord(ActorViewRecord* record)
{
    if (record == nullptr) {
        while (g_first != nullptr)
            bReleaseViewRecord(g_first);
        return;
    }
    if (record == g_current)
        bSetCurrentView(nullptr);
    if (Linked(record))
        Unlink(record);
    if ((record->flags & kViewRecordFreeOnRelease) != 0)
        bkFree(record, 1);
}

ActorViewRecord* bSetCurrentView(ActorViewRecord* record)
{
    ActorViewRecord* previous = g_current;
    g_current = record;
    return previous;
}

ActorViewRecord* bGetCurrentView()
{
    return g_current;
}

int bViewRecordCount()
{
    int count = 0;
    for (const ActorViewRecord* r = g_first; r != nullptr; r = r->next)
        ++count;
    return count;
}

void bResolveViewPoint(Vector3* point, float* roll, const ViewPoint* source)
{
    switch (source->kind) {
    case kViewPointValues:
        *point = {source->values.x, source->values.y, source->values.z, 1.0f};
        *roll = source->values.roll;
        break;
    case kViewPointPointer:
        if (source->pointed.point == nullptr)
            return;
        *point = *source->pointed.point;
        *roll = source->pointed.roll;
        break;
    case kViewPointCarried: {
        if (source->carried.matrix == nullptr)
            return;
        Vector3 offset{source->carried.x, source->carried.y, source->carried.z, 1.0f};
        if (source->carried.turn != nullptr)
            bQuatRotateVectorInPlace(*source->carried.turn, &offset);
        Vector4 in{offset.x, offset.y, offset.z, 1.0f};
        Vector4 out{};
        bMatrixTransformVector4(&out, *source->carried.matrix, in);
        *point = {out.x, out.y, out.z, 1.0f};
        *roll = source->carried.roll;
        break;
    }
    case kViewPointFunction:
        if (source->computed.function != nullptr)
            source->computed.function(point, roll, source->computed.data);
        break;
    default:
        break;
    }
}

int bApplyCurrentView()
{
    const ActorViewRecord* record = g_current;
    if (record == nullptr)
        return 0;
    const ViewPoint& t = record->target;
    switch (t.kind) {
    case kViewOrientationInPlace:
        PlaceEye(*record);
        Orient(t.orientation);
        break;
    case kViewOrientationPointer:
        PlaceEye(*record);
        if (t.orientationPointer != nullptr)
            Orient(*t.orientationPointer);
        break;
    case kViewAnglesInPlace:
        PlaceEye(*record);
        bdRotateView(t.angles.a, t.angles.b, t.angles.c, t.angles.order);
        break;
    case kViewAnglesPointer:
        PlaceEye(*record);
        if (t.anglesPointer.values != nullptr)
            bdRotateView(t.anglesPointer.values[0], t.anglesPointer.values[1], t.anglesPointer.values[2],
                         t.anglesPointer.order);
        break;
    case kViewPointValues:
    case kViewPointPointer:
    case kViewPointCarried:
    case kViewPointFunction:
        ApplyLookAt(*record);
        break;
    default:
        break;
    }
    float h = 0.0f;
    float v = 0.0f;
    bdGetFieldOfView(&h, &v);
    if (record->fieldOfViewH != h || record->fieldOfViewV != v)
        bdSetFieldOfView(record->fieldOfViewH, record->fieldOfViewV);
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    bdGetNearFarPlanes(&nearPlane, &farPlane);
    if (record->nearPlane != nearPlane || record->farPlane != farPlane)
        bdSetNearFarPlanes(record->nearPlane, record->farPlane);
    return 1;
}
