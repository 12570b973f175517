#pragma once
// View records: registered cameras, of which one may be current; the display's camera refresh
// applies the current one (eye, then a look-at target or an orientation, then the field of view
// and planes when they differ). Callers build the records and link them; the registry only
// keeps the list and the current record. Main thread only.

#include <cstddef>
#include <cstdint>

#include "maths/maths_types.h"

// (out point, out roll, data): a point computed on every refresh.
using ViewPointFunction = void (*)(Vector3* point, float* roll, void* data);

// Point kinds; the record kinds 3 to 6 use the target block as an orientation instead.
constexpr int32_t kViewPointValues = 0;
constexpr int32_t kViewPointPointer = 1;
constexpr int32_t kViewPointCarried = 2;
constexpr int32_t kViewOrientationInPlace = 3;
constexpr int32_t kViewOrientationPointer = 4;
constexpr int32_t kViewAnglesInPlace = 5;
constexpr int32_t kViewAnglesPointer = 6;
constexpr int32_t kViewPointFunction = 7;

// Eight 32-bit words at width 4, the kind last; the words hold pointers for kinds 1, 2, 4, 6
// and 7, so the record grows at width 8.
struct ViewPoint {
    union {
        struct {
            float x, y, z, roll;
        } values;  // kind 0
        struct {
            const Vector3* point;
            float roll;
        } pointed;  // kind 1
        struct {
            const Matrix44* matrix;
            const Quaternion* turn;  // null: the offset is not turned
            float x, y, z, roll;
        } carried;  // kind 2
        Quaternion orientation;  // kind 3
        const Quaternion* orientationPointer;  // kind 4
        struct {
            float a, b, c;
            int32_t order;
        } angles;  // kind 5
        struct {
            const float* values;  // three angles
            int32_t order;        // taken from the record, not through the pointer
        } anglesPointer;  // kind 6
        struct {
            ViewPointFunction function;
            void* data;
        } computed;  // kind 7
        uint32_t words[7];
    };
    int32_t kind;
};

constexpr uint32_t kViewRecordFreeOnRelease = 0x1;

struct ActorViewRecord {
    ViewPoint eye;
    ViewPoint target;  // its kind is the record's kind
    uint32_t flags;
    uint32_t unused;
    float fieldOfViewH;
    float fieldOfViewV;
    float nearPlane;
    float farPlane;
    ActorViewRecord* next;
    ActorViewRecord* previous;
};

// At width 4: eight words a point, six words, two links.
constexpr size_t ViewPointSize(size_t pointerWidth)
{
    return pointerWidth == 4 ? 32 : (2 * pointerWidth + 4 * 4 + 4 + pointerWidth - 1) / pointerWidth * pointerWidth;
}
constexpr size_t ActorViewRecordSize(size_t pointerWidth)
{
    return 2 * ViewPointSize(pointerWidth) + 6 * 4 + 2 * pointerWidth;
}
static_assert(ViewPointSize(4) == 32 && ActorViewRecordSize(4) == 96);
static_assert(ViewPointSize(sizeof(void*)) == sizeof(ViewPoint));
static_assert(ActorViewRecordSize(sizeof(void*)) == sizeof(ActorViewRecord));

// Start-up (installs the camera refresh's driver) and shutdown (releases every record).
int bInitViewRecords();
void bShutdownViewRecords();
// Links a record the caller built into the registry (at the head); a linked record is refused.
int bLinkViewRecord(ActorViewRecord* record);
// A record: no longer current, unlinked, freed with bkFree when it carries 0x1. Null: all.
void bReleaseViewRecord(ActorViewRecord* record);
// Returns the previous current record.
ActorViewRecord* bSetCurrentView(ActorViewRecord* record);
ActorViewRecord* bGetCurrentView();
// 0 with no current record (the camera is left alone), else 1.
int bApplyCurrentView();
// Kinds other than 0, 1, 2 and 7 leave the outputs untouched.
void bResolveViewPoint(Vector3* point, float* roll, const ViewPoint* source);
int bViewRecordCount();
