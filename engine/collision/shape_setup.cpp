#include "engine/collision/shape_setup.h"

#include "engine/collision/mesh_resource.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/sim_actor.h"
#include "engine/collision/sphere_set.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cstring>
#include <xmmintrin.h>

namespace {

constexpr uint32_t kPlacedAlignment = 16;
constexpr Vector3 kNoTranslation = {0.0f, 0.0f, 0.0f, 1.0f};

const AllocParams& ParamsOr(const AllocParams* params)
{
    return params ? *params : MemoryCategoryTable[kMemCategorySimulation];
}

void* AllocZeroed(size_t size, const AllocParams* params, uint32_t alignment)
{
    void* block = bkAlloc(size, &ParamsOr(params), kAllocKindRaw, alignment, __FILE__, __LINE__);
    if (block && size)
        std::memset(block, 0, size);
    return block;
}

// Kinds whose placed copy is the shape's own record: triangle lists stay where they were given,
// and a user shape places itself through its callbacks.
bool SharesRecord(int32_t kind)
{
    return collIsTriList(kind) || kind == kCollKindUser;
}

bool HasQuaternion(int32_t kind)
{
    return kind == kCollKindCylinderFrame || kind == kCollKindOrientedBox || kind == kCollKindCapsuleFrame ||
           kind == kCollKindConeFrame;
}

// Kinds that get a copy of their own (every kind with a record but those sharing it).
bool HasOwnCopy(int32_t kind)
{
    return kind == kCollKindMesh || kind == kCollKindCompound || kind == kCollKindSphereSet ||
           (!SharesRecord(kind) && collShapeRecordSize(kind) != 0);
}

void PlacementMatrix(Matrix44* m, const Vector3& position, const Quaternion& quaternion)
{
    Matrix44 turn;
    bQuatToMatrix(&turn, quaternion);
    bMatrixSetTranslation(m, position.x, position.y, position.z, turn);
}

Vector3 AsPoint(const Matrix44& m, const Vector3& v)
{
    Vector3 out;
    bMatrixTransformVector4(&out, m, v);
    return out;
}

Vector3 Turned(const Matrix44& m, const Vector3& v)
{
    Vector3 out = v;
    bMatrixRotateVector(&out, m, v);
    return out;
}

Quaternion Product(const Quaternion& a, const Quaternion& b)
{
    Quaternion out;
    bQuatMultiply(&out, a, b);
    return out;
}

void** ChildCopies(void* placed)
{
    return static_cast<void**>(placed);
}

// v as a point through the rows and the translation, as the matrix transform makes it from the
// placement matrix (rows with a fourth float 0, translation row with a fourth float 1), lane by
// lane the same products and sums in the same order; without the matrix.
inline Vector3 PlacedPoint(const Rotation3x3& r, const Vector3& at, const Vector3& v)
{
    __m128 out = _mm_mul_ps(_mm_set1_ps(v.x), _mm_setr_ps(r.m[0][0], r.m[0][1], r.m[0][2], 0.0f));
    out = _mm_add_ps(out, _mm_mul_ps(_mm_set1_ps(v.y), _mm_setr_ps(r.m[1][0], r.m[1][1], r.m[1][2], 0.0f)));
    out = _mm_add_ps(out, _mm_mul_ps(_mm_set1_ps(v.z), _mm_setr_ps(r.m[2][0], r.m[2][1], r.m[2][2], 0.0f)));
    out = _mm_add_ps(out, _mm_setr_ps(at.x, at.y, at.z, 1.0f));
    Vector3 point;
    _mm_storeu_ps(&point.x, out);
    return point;
}

// Bit for bit, so that a zero's sign and a not-a-number count as the values they are.
template <class Four>
inline bool SameBits(const Four& a, const Four& b)
{
    static_assert(sizeof(Four) == 4 * sizeof(float));
    return std::memcmp(&a, &b, sizeof(Four)) == 0;
}

// The placed record of a position-led kind as a run of 16-byte pieces (every such record is
// one, two or three of them, and the memo holds the largest).
static_assert(sizeof(CollPoint) == 16 && sizeof(CollSphere) == 32 && sizeof(CollCapsule) == 32 &&
              sizeof(CollCylinder) == 32 && sizeof(CollCylinderFrame) == 48 && sizeof(CollCapsuleFrame) == 48 &&
              sizeof(CollOrientedBox) == kSimPlacedMemoBytes);
inline bool SameRecord(const void* a, const void* b, uint32_t bytes)
{
    const auto* x = static_cast<const Vector3*>(a);
    const auto* y = static_cast<const Vector3*>(b);
    for (uint32_t i = 0; i < bytes / sizeof(Vector3); ++i)
        if (!SameBits(x[i], y[i]))
            return false;
    return true;
}

// Places the copy and remembers what the placement took and left. Out of line: the placement
// left alone, the common case, then needs no registers of its own for the arithmetic.
[[gnu::noinline]] void PlaceAndRemember(SimActor* body, int32_t kind, bool turns, const Vector3& localPosition,
                                        const Quaternion& localTurn, void* placed, const Vector3& position,
                                        const Quaternion& quaternion)
{
    auto* out = static_cast<Vector3*>(placed);
    auto* outTurn = static_cast<Quaternion*>(placed) + 1;
    SimPlacementMemo& memo = body->placement;
    const Quaternion turn = quaternion;
    const Vector3 at = position;
    out[0] = PlacedPoint(bQuatRows(turn), at, localPosition);
    if (turns)
        *outTurn = Product(localTurn, turn);
    memo.position = at;
    memo.orientation = turn;
    memo.localPosition = localPosition;
    memo.localTurn = localTurn;
    memo.placedBytes = uint32_t(collShapeRecordSize(kind));
    std::memcpy(memo.placed, placed, memo.placedBytes);
    memo.kind = kind;
    memo.held = 1;
}

// A whole body's shape of a kind that leads with a position: only its position (and turn) are
// placed. The copy is left alone when the last placement remembered for the body took the same
// inputs and the copy holds, bit for bit, what that placement left in it: placing again would
// write those very bits. True when it was left alone.
bool PlaceLeadingKind(SimActor* body, int32_t kind, const void* data, void* placed, const Vector3& position,
                      const Quaternion& quaternion)
{
    const bool turns = HasQuaternion(kind);
    const Vector3 localPosition = static_cast<const Vector3*>(data)[0];
    const Quaternion localTurn = turns ? static_cast<const Quaternion*>(data)[1] : Quaternion{};
    const SimPlacementMemo& memo = body->placement;
    if (memo.held && memo.kind == kind && SameBits(memo.position, position) &&
        SameBits(memo.orientation, quaternion) && SameBits(memo.localPosition, localPosition) &&
        (!turns || SameBits(memo.localTurn, localTurn)) && SameRecord(placed, memo.placed, memo.placedBytes))
        return true;
    PlaceAndRemember(body, kind, turns, localPosition, localTurn, placed, position, quaternion);
    return false;
}

// The box a bounds function wrote, read float by float: the functions write it so, and reading
// a corner whole would wait for its pieces to reach memory.
inline void TakeBounds(SimActor* body, const AABox& box)
{
    const __m128 lowXY = _mm_unpacklo_ps(_mm_load_ss(&box.min.x), _mm_load_ss(&box.min.y));
    const __m128 lowZW = _mm_unpacklo_ps(_mm_load_ss(&box.min.z), _mm_load_ss(&box.min.w));
    const __m128 highXY = _mm_unpacklo_ps(_mm_load_ss(&box.max.x), _mm_load_ss(&box.max.y));
    const __m128 highZW = _mm_unpacklo_ps(_mm_load_ss(&box.max.z), _mm_load_ss(&box.max.w));
    _mm_storeu_ps(&body->boundsMin.x, _mm_movelh_ps(lowXY, lowZW));
    _mm_storeu_ps(&body->boundsMax.x, _mm_movelh_ps(highXY, highZW));
}

// The tail of every placement: the body's box and its placement no longer pending.
void SetBodyBounds(SimActor* body, const CollShape* shape, int32_t kind, void* placed, const Vector3& centre)
{
    const float radius = body->shape ? body->shape->radius : shape->radius;
    // Each corner stored whole: the memo and the node copy it whole straight after.
    _mm_storeu_ps(&body->boundsMin.x, _mm_setr_ps(centre.x - radius, centre.y - radius, centre.z - radius, 1.0f));
    _mm_storeu_ps(&body->boundsMax.x, _mm_setr_ps(centre.x + radius, centre.y + radius, centre.z + radius, 1.0f));

    if (body->flags & kSimActorTightBounds) {
        if (kind == kCollKindMesh) {
            // A mesh following an actor's nodes keeps the cube: its parts move every step.
            const auto* instance = static_cast<const CollMeshInstance*>(placed);
            AABox box;
            if (instance->mesh.form != kCollMeshParts && CollShapeBounds(kind, placed, &box))
                TakeBounds(body, box);
        } else if (kind == kCollKindUser) {
            const auto* user = static_cast<const CollUserShape*>(shape->data);
            if (user->boundsCallback)
                user->boundsCallback(body, body);
        } else {
            AABox box;
            if (CollShapeBounds(kind, placed, &box))
                TakeBounds(body, box);
        }
    }
    body->state &= ~kSimStatePlacementPending;
}

// A position-led kind's box: made from the centre (the pose's position), the radius and, for
// tight bounds, the kind's bounds function on the placed record. When the copy was left as the
// last placement left it, at the same pose, and the radius, the flag and the function are those
// the remembered box was made from, that box is the one making it again would give.
void SetLeadingBounds(SimActor* body, const CollShape* shape, int32_t kind, void* placed, const Vector3& centre,
                      bool copyUnchanged)
{
    SimPlacementMemo& memo = body->placement;
    const float radius = body->shape ? body->shape->radius : shape->radius;
    const uint32_t tight = body->flags & kSimActorTightBounds;
    const CollBoundsFn function = tight ? collPairTable().bounds[kind] : nullptr;
    if (copyUnchanged && memo.tight == tight && memo.boundsFunction == function &&
        std::memcmp(&memo.radius, &radius, sizeof(float)) == 0) {
        body->boundsMin = memo.boundsMin;
        body->boundsMax = memo.boundsMax;
        body->state &= ~kSimStatePlacementPending;
        return;
    }
    SetBodyBounds(body, shape, kind, placed, centre);
    memo.boundsMin = body->boundsMin;
    memo.boundsMax = body->boundsMax;
    memo.radius = radius;
    memo.tight = tight;
    memo.boundsFunction = function;
}

// Every placement but a whole body's of a position-led kind: through the placement matrix. Out
// of line, so that the common placement does not pay for this one's registers and frame.
[[gnu::noinline]] void PlaceThroughMatrix(SimActor* body, const CollShape* shape, void* placed,
                                          const Vector3& position, const Quaternion& quaternion,
                                          const Vector3* childOffset, const Quaternion* childQuaternion)
{
    const int32_t kind = shape->kind;
    Matrix44 m;
    PlacementMatrix(&m, position, quaternion);
    if (childOffset && childQuaternion) {
        Matrix44 child;
        PlacementMatrix(&child, *childOffset, *childQuaternion);
        const Matrix44 bodyMatrix = m;
        bMatrixMultiplyAffine(&m, bodyMatrix, child);
    } else if (childOffset) {
        const Vector3 at = AsPoint(m, *childOffset);
        m.m[3][0] = at.x;
        m.m[3][1] = at.y;
        m.m[3][2] = at.z;
    }
    const Quaternion r = childQuaternion ? Product(*childQuaternion, quaternion) : quaternion;

    if (collKindLeadsWithPosition(kind)) {
        const auto* local = static_cast<const Vector3*>(shape->data);
        auto* out = static_cast<Vector3*>(placed);
        out[0] = AsPoint(m, local[0]);
        if (HasQuaternion(kind)) {
            const auto* localTurn = static_cast<const Quaternion*>(shape->data) + 1;
            static_cast<Quaternion*>(placed)[1] = Product(*localTurn, r);
        }
    }
    switch (kind) {
    case kCollKindSegment: {
        const auto* local = static_cast<const CollSegment*>(shape->data);
        auto* out = static_cast<CollSegment*>(placed);
        out->start = AsPoint(m, local->start);
        out->end = AsPoint(m, local->end);
        break;
    }
    case kCollKindTriangle: {
        const auto* local = static_cast<const CollTriangle*>(shape->data);
        auto* out = static_cast<CollTriangle*>(placed);
        for (int i = 0; i < 3; ++i)
            out->vertex[i] = AsPoint(m, local->vertex[i]);
        out->normal = Turned(m, local->normal);
        break;
    }
    case kCollKindPlane: {
        // The plane is carried through one of its points: the point n d turned, then moved by
        // the body's position.
        const auto* local = static_cast<const CollPlane*>(shape->data);
        auto* out = static_cast<CollPlane*>(placed);
        const Vector3 n = {local->normal[0], local->normal[1], local->normal[2], 0.0f};
        const Vector3 along = {n.x * local->d, n.y * local->d, n.z * local->d, 0.0f};
        const Vector3 normal = Turned(m, n);
        Vector3 point = Turned(m, along);
        point.x += position.x;
        point.y += position.y;
        point.z += position.z;
        out->normal[0] = normal.x;
        out->normal[1] = normal.y;
        out->normal[2] = normal.z;
        out->d = point.x * normal.x + point.y * normal.y + point.z * normal.z;
        break;
    }
    case kCollKindMesh: {
        const auto* local = static_cast<const CollMesh*>(shape->data);
        auto* out = static_cast<CollMeshInstance*>(placed);
        collMeshSetTranslation(&out->mesh, AsPoint(m, local->translation));
        collMeshSetRotation(&out->mesh, Product(local->orientation, r));
        break;
    }
    case kCollKindAABox: {
        // The box stays axis-aligned: only moved.
        const auto* local = static_cast<const CollAABox*>(shape->data);
        auto* out = static_cast<CollAABox*>(placed);
        Vector3 shift = {position.x, position.y, position.z, 0.0f};
        if (childOffset) {
            shift.x += childOffset->x;
            shift.y += childOffset->y;
            shift.z += childOffset->z;
        }
        out->min = {local->min.x + shift.x, local->min.y + shift.y, local->min.z + shift.z, local->min.w};
        out->max = {local->max.x + shift.x, local->max.y + shift.y, local->max.z + shift.z, local->max.w};
        break;
    }
    case kCollKindCompound: {
        const auto* frames = static_cast<const CollChildFrame*>(shape->data);
        void** copies = ChildCopies(placed);
        int32_t index = 0;
        for (const CollShape* child = collShapeFirstChild(shape); child;
             child = collShapeNextChild(shape, child), ++index)
            collShapeSetupByKind(body, child, copies[index], position, quaternion, &frames[index].offset,
                                 &frames[index].orientation);
        break;
    }
    case kCollKindSphereSet: {
        const auto* local = static_cast<const CollSphereSet*>(shape->data);
        auto* out = static_cast<CollSphereSet*>(placed);
        const int32_t count = local->count < out->count ? local->count : out->count;
        for (int32_t i = 0; i < count; ++i)
            out->spheres[i].centre = AsPoint(m, local->spheres[i].centre);
        break;
    }
    default:
        break;
    }

    const Vector3 centre = {m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
    SetBodyBounds(body, shape, kind, placed, centre);
}

} // namespace

void collShapeSetupByKind(SimActor* body, const CollShape* shape, void* placed, const Vector3& position,
                          const Quaternion& quaternion, const Vector3* childOffset, const Quaternion* childQuaternion)
{
    if (!shape || !shape->data || !placed)
        return;
    const int32_t kind = shape->kind;
    if (!childOffset && !childQuaternion && collKindLeadsWithPosition(kind)) {
        const Vector3 centre = position;
        const bool unchanged = PlaceLeadingKind(body, kind, shape->data, placed, position, quaternion);
        SetLeadingBounds(body, shape, kind, placed, centre, unchanged);
        return;
    }
    PlaceThroughMatrix(body, shape, placed, position, quaternion, childOffset, childQuaternion);
}

void* collShapeCreatePlacedData(void* storage, const CollShape* shape, const AllocParams* params)
{
    if (!shape)
        return nullptr;
    const int32_t kind = shape->kind;
    if (SharesRecord(kind))
        return shape->data;
    if (kind == kCollKindCompound) {
        const int32_t count = collShapeChildCount(shape);
        auto* copies = static_cast<void**>(
            AllocZeroed(collPlacedCompoundSize(count), params, uint32_t(collPlacedCompoundAlignment())));
        if (!copies) {
            bkMessage("collShapeCreatePlacedData: no memory for the copies of %d children\n", int(count));
            return nullptr;
        }
        int32_t index = 0;
        for (const CollShape* child = collShapeFirstChild(shape); child;
             child = collShapeNextChild(shape, child), ++index) {
            copies[index] = collShapeCreatePlacedData(nullptr, child, params);
            if (!copies[index] && HasOwnCopy(child->kind)) {
                // Give back what the children before this one took.
                int32_t undone = 0;
                for (const CollShape* made = collShapeFirstChild(shape); undone < index;
                     made = collShapeNextChild(shape, made), ++undone)
                    collShapeReleasePlacedData(made, copies[undone]);
                bkFree(copies, 1);
                return nullptr;
            }
        }
        return copies;
    }
    if (kind == kCollKindSphereSet) {
        const auto* local = static_cast<const CollSphereSet*>(shape->data);
        const int32_t count = local ? local->count : 0;
        void* block = storage;
        if (!block) {
            block = AllocZeroed(collSphereSetBlockSize(count), params, kPlacedAlignment);
            if (!block) {
                bkMessage("collShapeCreatePlacedData: no memory for a set of %d spheres\n", int(count));
                return nullptr;
            }
        }
        return collSphereSetInitBlock(block, count);
    }
    if (!HasOwnCopy(kind))
        return nullptr;
    const size_t size = kind == kCollKindMesh ? sizeof(CollMeshInstance) : collShapeRecordSize(kind);
    if (storage)
        return storage;
    void* block = AllocZeroed(size, params, kPlacedAlignment);
    if (!block)
        bkMessage("collShapeCreatePlacedData: no memory for a copy of a kind %d record\n", int(kind));
    return block;
}

void collShapeCopySizes(const CollShape* shape, void* placed)
{
    if (!shape || !shape->data || !placed)
        return;
    switch (shape->kind) {
    case kCollKindPlane:
        *static_cast<CollPlane*>(placed) = *static_cast<const CollPlane*>(shape->data);
        break;
    case kCollKindMesh: {
        auto* instance = static_cast<CollMeshInstance*>(placed);
        // A copy already made here is let go first, so that a resource counts each copy once.
        if ((instance->mesh.flags & kCollMeshPlacedCopy) && !(instance->mesh.flags & kCollMeshReleasedCopy))
            collMeshReleaseInstance(instance);
        // The shape holds the mesh record alone, without the resource it came from.
        collMeshCreateInstanceOf(instance, static_cast<const CollMesh*>(shape->data), nullptr, &kNoTranslation,
                                 &kQuatIdentity);
        break;
    }
    case kCollKindCylinder:
    case kCollKindCapsule:
    case kCollKindCone: {
        const auto* local = static_cast<const CollCylinder*>(shape->data);
        auto* out = static_cast<CollCylinder*>(placed);
        out->radius = local->radius;
        out->height = local->height;
        break;
    }
    case kCollKindCylinderFrame:
    case kCollKindCapsuleFrame:
    case kCollKindConeFrame: {
        const auto* local = static_cast<const CollCylinderFrame*>(shape->data);
        auto* out = static_cast<CollCylinderFrame*>(placed);
        out->radius = local->radius;
        out->height = local->height;
        break;
    }
    case kCollKindOrientedBox:
        static_cast<CollOrientedBox*>(placed)->halfExtents = static_cast<const CollOrientedBox*>(shape->data)->halfExtents;
        break;
    case kCollKindSphere:
        static_cast<CollSphere*>(placed)->radius = static_cast<const CollSphere*>(shape->data)->radius;
        break;
    case kCollKindCompound: {
        void** copies = ChildCopies(placed);
        int32_t index = 0;
        for (const CollShape* child = collShapeFirstChild(shape); child;
             child = collShapeNextChild(shape, child), ++index)
            collShapeCopySizes(child, copies[index]);
        break;
    }
    case kCollKindSphereSet: {
        const auto* local = static_cast<const CollSphereSet*>(shape->data);
        auto* out = static_cast<CollSphereSet*>(placed);
        const int32_t count = local->count < out->count ? local->count : out->count;
        for (int32_t i = 0; i < count; ++i)
            out->spheres[i].radius = local->spheres[i].radius;
        break;
    }
    default:
        break;
    }
}

void collShapeReleasePlacedData(const CollShape* shape, void* placed)
{
    if (!shape || !placed)
        return;
    const int32_t kind = shape->kind;
    if (!HasOwnCopy(kind))
        return;
    if (kind == kCollKindMesh) {
        auto* instance = static_cast<CollMeshInstance*>(placed);
        if ((instance->mesh.flags & kCollMeshPlacedCopy) && !(instance->mesh.flags & kCollMeshReleasedCopy))
            collMeshReleaseInstance(instance);
    } else if (kind == kCollKindCompound) {
        void** copies = ChildCopies(placed);
        int32_t index = 0;
        for (const CollShape* child = collShapeFirstChild(shape); child;
             child = collShapeNextChild(shape, child), ++index)
            collShapeReleasePlacedData(child, copies[index]);
    }
    bkFree(placed, 1);
}
