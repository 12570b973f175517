#include "engine/collision/sphere_set.h"

#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "platform/kernel/log/messages.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kSetAlignment = 16;
constexpr int32_t kDefaultBoxCount = 20;
constexpr int32_t kCornerSpheres = 8;
constexpr int32_t kMostConeSpheres = 16;
// Cone spheres stop once they shrink below this share of the base radius.
constexpr float kConeSmallestShare = 0.1f;
constexpr float kConeHeightSlack = 0.001f;
// Grid spheres of a box: their radius and the spacing cap, as shares of the smallest half extent.
constexpr float kGridRadiusShare = 0.95f;
constexpr float kGridSpacingShare = 0.75f;
constexpr uint32_t kSphereSetShapeFlags = kCollShapeOwnsData | kCollShapeBodyOwned;  // 0x20000001

// The most spheres one block can hold: counts worked out in floats are held to it before they
// become integers (a thin shape can ask for more than an integer holds), and a block that
// large is refused by the allocator, so the shape stays as it was.
constexpr int32_t kMostSpheres = int32_t((kMaxAllocSize - collSphereSetHeaderSize(sizeof(void*))) / sizeof(CollSphere));

// A count worked out in floats, truncated, at most `most` (0 for anything not above 0).
int32_t CountOf(float value, int32_t most)
{
    if (!(value > 0.0f))
        return 0;
    return value >= float(most) ? most : int32_t(value);
}

// A new zeroed block for `count` spheres, its header written.
CollSphereSet* NewSet(int32_t count, const AllocParams* given, const char* caller)
{
    const AllocParams& params = given ? *given : MemoryCategoryTable[kMemCategoryCollisionGeometry];
    const size_t size = collSphereSetBlockSize(count);
    void* block = bkAlloc(size, &params, kAllocKindRaw, kSetAlignment, __FILE__, __LINE__);
    if (!block) {
        bkMessage("%s: no memory for a set of %d spheres\n", caller, int(count));
        return nullptr;
    }
    std::memset(block, 0, size);
    return collSphereSetInitBlock(block, count);
}

// The base point of an upright or framed cylinder, capsule or cone put back where the shape
// was given (set-up moved it by the centre of mass), and the shape's axis.
struct AxisFrame {
    Vector3 position;
    Vector3 axis;
    float w;       // the base point's fourth float
    float radius;
    float height;
};

bool FrameOf(const CollShape* shape, int32_t upright, int32_t framed, AxisFrame* out)
{
    if (!shape || !shape->data)
        return false;
    const Vector3& com = shape->centreOfMass;
    if (shape->kind == upright) {
        const auto* record = static_cast<const CollCylinder*>(shape->data);
        out->position = {record->base.x + com.x, record->base.y + com.y, record->base.z + com.z, 1.0f};
        out->axis = {0.0f, 1.0f, 0.0f, 1.0f};
        out->w = record->base.w;
        out->radius = record->radius;
        out->height = record->height;
        return true;
    }
    if (shape->kind == framed) {
        const auto* record = static_cast<const CollCylinderFrame*>(shape->data);
        Vector3 offset;
        bQuatRotateVector(&offset, record->orientation, com);
        out->position = {record->position.x + offset.x, record->position.y + offset.y,
                         record->position.z + offset.z, 1.0f};
        bQuatRotateVector(&out->axis, record->orientation, {0.0f, 1.0f, 0.0f, 1.0f});
        out->w = record->position.w;
        out->radius = record->radius;
        out->height = record->height;
        return true;
    }
    return false;
}

Vector3 Along(const AxisFrame& f, float distance, float w)
{
    return {f.position.x + f.axis.x * distance, f.position.y + f.axis.y * distance,
            f.position.z + f.axis.z * distance, w};
}

// Grid coordinate j of `count` spread over [-extent, extent].
float Spread(float extent, int32_t j, int32_t count)
{
    if (count == 1)
        return 0.0f;
    return -extent + float(j) * 2.0f * extent / float(count - 1);
}

} // namespace

CollSphereSet* collSphereSetInitBlock(void* block, int32_t count)
{
    auto* set = static_cast<CollSphereSet*>(block);
    set->count = count;
    set->spheres = reinterpret_cast<CollSphere*>(static_cast<unsigned char*>(block) +
                                                 collSphereSetHeaderSize(sizeof(void*)));
    return set;
}

CollSphereSet* collSphereSetFromCylinder(const CollShape* shape, int32_t count, const AllocParams* params)
{
    AxisFrame f;
    if (!FrameOf(shape, kCollKindCylinder, kCollKindCylinderFrame, &f))
        return nullptr;
    const float r = f.radius;
    const float h = f.height;
    // A flat cylinder (or one of no size) is no row of spheres.
    if (!(r > 0.0f) || !(h > 0.0f) || 2.0f * r >= h)
        return nullptr;
    const int32_t n = count > 0 ? count : CountOf(h / (2.0f * r), kMostSpheres - 1) + 1;
    CollSphereSet* set = NewSet(n, params, "collSphereSetFromCylinder");
    if (!set)
        return nullptr;
    for (int32_t i = 0; i < n; ++i) {
        const float along = n == 1 ? r : r + float(i) * (h - 2.0f * r) / float(n - 1);
        set->spheres[i].centre = Along(f, along, f.w);
        set->spheres[i].radius = r;
    }
    return set;
}

CollSphereSet* collSphereSetFromCapsule(const CollShape* shape, int32_t count, const AllocParams* params)
{
    AxisFrame f;
    if (!FrameOf(shape, kCollKindCapsule, kCollKindCapsuleFrame, &f))
        return nullptr;
    const float r = f.radius;
    const float h = f.height;
    // A capsule of core 0 is a sphere, still made of two spheres.
    if (!(r > 0.0f) || !(h >= 0.0f))
        return nullptr;
    const int32_t n = count > 0 ? count : CountOf((h + 2.0f * r) / (2.0f * r), kMostSpheres - 1) + 1;
    CollSphereSet* set = NewSet(n, params, "collSphereSetFromCapsule");
    if (!set)
        return nullptr;
    for (int32_t i = 0; i < n; ++i) {
        const float along = n == 1 ? 0.0f : float(i) * h / float(n - 1);
        set->spheres[i].centre = Along(f, along, f.w);
        set->spheres[i].radius = r;
    }
    return set;
}

CollSphereSet* collSphereSetFromCone(const CollShape* shape, int32_t count, const AllocParams* params)
{
    AxisFrame f;
    if (!FrameOf(shape, kCollKindCone, kCollKindConeFrame, &f))
        return nullptr;
    const float baseRadius = f.radius;
    const float height = f.height;
    if (!(baseRadius > 0.0f) || !(height > 0.0f))
        return nullptr;
    const float first = baseRadius * height / (baseRadius + height);
    if (2.0f * first >= height)
        return nullptr;
    // Each sphere sits on the one below, shrinking with the cone, until one is too small or
    // would stick out of the apex.
    int32_t n = 1;
    float s = first;
    float r = first;
    while (n < kMostConeSpheres) {
        s = s + r;
        r = (height - s) * baseRadius / height;
        if (r < kConeSmallestShare * baseRadius || s + r > height + kConeHeightSlack)
            break;
        ++n;
    }
    if (count > 0 && count < n)
        n = count;
    CollSphereSet* set = NewSet(n, params, "collSphereSetFromCone");
    if (!set)
        return nullptr;
    s = first;
    r = first;
    for (int32_t i = 0; i < n; ++i) {
        set->spheres[i].centre = Along(f, s, 0.0f);
        set->spheres[i].radius = r;
        s = s + r;
        r = (height - s) * baseRadius / height;
    }
    return set;
}

CollSphereSet* collSphereSetFromBox(const CollShape* shape, int32_t count, const AllocParams* params)
{
    if (!shape || !shape->data)
        return nullptr;
    float half[3];
    Matrix44 frame;
    if (shape->kind == kCollKindAABox) {
        const auto* box = static_cast<const CollAABox*>(shape->data);
        const Vector3 mid = {(box->min.x + box->max.x) * 0.5f, (box->min.y + box->max.y) * 0.5f,
                             (box->min.z + box->max.z) * 0.5f, 1.0f};
        half[0] = box->max.x - mid.x;
        half[1] = box->max.y - mid.y;
        half[2] = box->max.z - mid.z;
        bMatrixTranslation(&frame, mid);
    } else if (shape->kind == kCollKindOrientedBox) {
        const auto* box = static_cast<const CollOrientedBox*>(shape->data);
        half[0] = box->halfExtents.x;
        half[1] = box->halfExtents.y;
        half[2] = box->halfExtents.z;
        Matrix44 turn;
        bQuatToMatrix(&turn, box->rotation);
        bMatrixSetTranslation(&frame, box->centre.x, box->centre.y, box->centre.z, turn);
    } else {
        return nullptr;
    }
    // A box flat on any axis (or turned inside out) leaves no room for a sphere.
    if (!(half[0] > 0.0f) || !(half[1] > 0.0f) || !(half[2] > 0.0f))
        return nullptr;

    const int32_t wanted = count > 0 ? count : kDefaultBoxCount;
    int32_t k;
    if (half[1] <= half[0])
        k = half[2] <= half[1] ? 2 : 1;
    else
        k = half[2] <= half[0] ? 2 : 0;
    static constexpr int32_t kOtherAxes[3][2] = {{1, 2}, {0, 2}, {1, 0}};
    const int32_t a = kOtherAxes[k][0];
    const int32_t b = kOtherAxes[k][1];
    const float s = half[k];

    const bool corners = wanted >= kCornerSpheres;
    const int32_t m = corners ? wanted - kCornerSpheres : wanted;
    int32_t ca = 0;
    int32_t cb = 0;
    if (m > 0) {
        const float t = half[a] / half[b];
        const float u = std::sqrt(float(m) / t);
        // ca cb is about m, so a side beyond m + 1 only comes with an empty other side.
        cb = CountOf(u, m + 1);
        ca = CountOf(t * u, m + 1);
        const int32_t rest = m - ca * cb;
        if (rest >= ca)
            cb += 1;
        else if (rest >= cb)
            ca += 1;
        if (count <= 0) {
            // The default count spaces the grid no closer than 0.75 s.
            const int32_t mostA = CountOf(std::floor(half[a] / (kGridSpacingShare * s)), m + 1);
            const int32_t mostB = CountOf(std::floor(half[b] / (kGridSpacingShare * s)), m + 1);
            ca = ca < mostA ? ca : mostA;
            cb = cb < mostB ? cb : mostB;
        }
    }
    const int32_t n = ca * cb + (corners ? kCornerSpheres : 0);
    CollSphereSet* set = NewSet(n, params, "collSphereSetFromBox");
    if (!set)
        return nullptr;
    int32_t at = 0;
    if (corners) {
        const float inset[3] = {half[0] - s * 0.5f, half[1] - s * 0.5f, half[2] - s * 0.5f};
        for (int32_t corner = 0; corner < kCornerSpheres; ++corner) {
            // (+,+,+), (+,+,-), (+,-,+), ... (-,-,-): the sign of x in bit 2, of z in bit 0.
            Vector3 p = {(corner & 4) ? -inset[0] : inset[0], (corner & 2) ? -inset[1] : inset[1],
                         (corner & 1) ? -inset[2] : inset[2], 1.0f};
            bmTransformPoint4(frame, &p);
            set->spheres[at].centre = p;
            set->spheres[at].radius = s * 0.5f;
            ++at;
        }
    }
    for (int32_t i = 0; i < ca; ++i) {
        for (int32_t j = 0; j < cb; ++j) {
            float p[3] = {0.0f, 0.0f, 0.0f};
            p[a] = Spread(half[a] - s, i, ca);
            p[b] = Spread(half[b] - s, j, cb);
            Vector3 centre;
            bMatrixTransformVector4(&centre, frame, {p[0], p[1], p[2], 1.0f});
            set->spheres[at].centre = centre;
            set->spheres[at].radius = kGridRadiusShare * s;
            ++at;
        }
    }
    return set;
}

CollShape* collShapeToSphereSet(CollShape* shape, int32_t count, int inPlace, const AllocParams* params)
{
    if (!shape)
        return nullptr;
    CollSphereSet* set = nullptr;
    switch (shape->kind) {
    case kCollKindCylinder:
    case kCollKindCylinderFrame:
        set = collSphereSetFromCylinder(shape, count, params);
        break;
    case kCollKindAABox:
    case kCollKindOrientedBox:
        set = collSphereSetFromBox(shape, count, params);
        break;
    case kCollKindCapsule:
    case kCollKindCapsuleFrame:
        set = collSphereSetFromCapsule(shape, count, params);
        break;
    case kCollKindCone:
    case kCollKindConeFrame:
        set = collSphereSetFromCone(shape, count, params);
        break;
    default:
        return nullptr;
    }
    if (!set)
        return shape;
    // The spheres together stand for the whole shape, so they carry all of its mass.
    const float mass = shape->mass;
    CollShape* storage = inPlace ? shape : nullptr;
    // Set-up in given storage marks the record as the caller's; a record set-up allocated must
    // stay freeable, so its mark is put back as it was.
    const uint32_t storageBits = inPlace ? shape->flags & (kCollShapeCallerStorage | kCollShapeReleased) : 0;
    CollShape* made = collShapeSetup(storage, kCollKindSphereSet, set, mass, shape->owner, kSphereSetShapeFlags, nullptr);
    if (!made) {
        bkFree(set, 1);
        return nullptr;
    }
    if (inPlace)
        made->flags = (made->flags & ~(kCollShapeCallerStorage | kCollShapeReleased)) | storageBits;
    return made;
}

void collShapeScaleData(void* data, int32_t kind, float factor)
{
    if (!data || factor == 1.0f)
        return;
    auto scale = [factor](Vector3* v) {
        v->x *= factor;
        v->y *= factor;
        v->z *= factor;
    };
    switch (kind) {
    case kCollKindPoint:
        scale(&static_cast<CollPoint*>(data)->position);
        break;
    case kCollKindSegment:
        scale(&static_cast<CollSegment*>(data)->start);
        scale(&static_cast<CollSegment*>(data)->end);
        break;
    case kCollKindTriangle:
        for (Vector3& corner : static_cast<CollTriangle*>(data)->vertex)
            scale(&corner);
        break;
    case kCollKindCylinder:
    case kCollKindCapsule:
    case kCollKindCone: {
        auto* record = static_cast<CollCylinder*>(data);
        scale(&record->base);
        record->radius *= factor;
        record->height *= factor;
        break;
    }
    case kCollKindCylinderFrame:
    case kCollKindCapsuleFrame:
    case kCollKindConeFrame: {
        auto* record = static_cast<CollCylinderFrame*>(data);
        scale(&record->position);
        record->radius *= factor;
        record->height *= factor;
        break;
    }
    case kCollKindAABox:
        scale(&static_cast<CollAABox*>(data)->min);
        scale(&static_cast<CollAABox*>(data)->max);
        break;
    case kCollKindOrientedBox:
        scale(&static_cast<CollOrientedBox*>(data)->centre);
        scale(&static_cast<CollOrientedBox*>(data)->halfExtents);
        break;
    case kCollKindSphere:
        scale(&static_cast<CollSphere*>(data)->centre);
        static_cast<CollSphere*>(data)->radius *= factor;
        break;
    case kCollKindSphereSet: {
        auto* set = static_cast<CollSphereSet*>(data);
        for (int32_t i = 0; i < set->count; ++i) {
            scale(&set->spheres[i].centre);
            set->spheres[i].radius *= factor;
        }
        break;
    }
    default:
        break;
    }
}
