#include "engine/collision/composite_dispatch.h"

#include "engine/collision/pair_table.h"

#include <xmmintrin.h>

namespace {

// The triangle flag byte of the pair flags belongs to the list when it is shape B.
constexpr uint32_t kPairFlagsBelowTriangleByte = ~kCollPairTriangleByte;

// Boxes that only touch are not disjoint.
bool Disjoint(const AABox& a, const AABox& b)
{
    return a.min.x > b.max.x || a.max.x < b.min.x || a.min.y > b.max.y || a.max.y < b.min.y ||
           a.min.z > b.max.z || a.max.z < b.min.z;
}

// The per-triangle cull runs over every triangle of a list, most of them apart from a small
// partner, so it compares all three axes of a box at once and takes two boxes a step; the
// comparisons are those of Disjoint.
class BoxCull {
public:
    explicit BoxCull(const AABox& partner)
        : min_(_mm_loadu_ps(&partner.min.x)), max_(_mm_loadu_ps(&partner.max.x))
    {
    }

    // The first box from `i` on that meets the partner's, or `count` when none does.
    int32_t NextMeeting(const AABox* boxes, int32_t i, int32_t count) const
    {
        for (; i + 1 < count; i += 2) {
            const bool apart = Apart(boxes[i]);
            if (!(apart && Apart(boxes[i + 1])))
                return apart ? i + 1 : i;
        }
        return i < count && !Apart(boxes[i]) ? i : count;
    }

private:
    static constexpr int kXyzLanes = 0x7;

    bool Apart(const AABox& box) const
    {
        const __m128 beyond = _mm_cmpgt_ps(_mm_loadu_ps(&box.min.x), max_);
        const __m128 before = _mm_cmplt_ps(_mm_loadu_ps(&box.max.x), min_);
        return (_mm_movemask_ps(_mm_or_ps(beyond, before)) & kXyzLanes) != 0;
    }

    __m128 min_;
    __m128 max_;
};

AABox ListSphereBox(const CollTriList& list)
{
    const Vector3& c = list.centre;
    const float r = list.radius;
    return {{c.x - r, c.y - r, c.z - r, 1.0f}, {c.x + r, c.y + r, c.z + r, 1.0f}};
}

// The part tests of a composite run in order, each with the room left and the array from the
// first free record; the count never leaves 0..maximum whatever a part test reports.
struct Gather {
    CollContact* contacts;
    int32_t maximum;
    int32_t count = 0;

    // False once the array is full.
    bool Add(int32_t found)
    {
        const int32_t room = maximum - count;
        count += found < 0 ? 0 : (found > room ? room : found);
        return count < maximum;
    }
};

// Which shape of the pair the composite is.
enum class Role { ShapeA, ShapeB };

template <Role As>
int32_t DispatchTriangleList(int32_t partnerKind, const CollTriList& list, const void* partner,
                             const Vector3* displacement, uint32_t flags, CollContact* contacts, int32_t maximum)
{
    if (maximum <= 0 || uint32_t(partnerKind) >= uint32_t(kCollTableColumns) || list.count <= 0 ||
        !list.triangles)
        return 0;
    const CollisionPairTable& table = collPairTable();
    const CollPairTest test =
        As == Role::ShapeB ? table.triangleColumn[partnerKind] : table.triangleRow[partnerKind];
    if (!test)
        return 0;

    const bool culled = list.boxes != nullptr || list.radius != 0.0f;
    AABox partnerBox = {};
    if (culled) {
        const CollSweptBoundsFn bounds = table.sweptBounds[partnerKind];
        if (!bounds)
            return 0;
        if (As == Role::ShapeB || !displacement) {
            bounds(partner, &partnerBox, displacement);
        } else {
            // The list moves by the displacement relative to the partner: a triangle can reach
            // the partner only from the partner's box swept back along it.
            const Vector3 back = {-displacement->x, -displacement->y, -displacement->z, displacement->w};
            bounds(partner, &partnerBox, &back);
        }
        if (list.radius != 0.0f && Disjoint(ListSphereBox(list), partnerBox))
            return 0;
    }

    const uint32_t partFlags =
        As == Role::ShapeB ? (flags & kPairFlagsBelowTriangleByte) | list.flags : flags;
    const int32_t count = list.count;
    const CollTriangle* const triangles = list.triangles;
    const AABox* const boxes = list.boxes;
    const BoxCull cull(partnerBox);
    Gather gather{contacts, maximum};
    for (int32_t i = boxes ? cull.NextMeeting(boxes, 0, count) : 0; i < count;
         i = boxes ? cull.NextMeeting(boxes, i + 1, count) : i + 1) {
        const CollTriangle* triangle = &triangles[i];
        CollContact* free = contacts + gather.count;
        const int32_t room = maximum - gather.count;
        const int32_t found = As == Role::ShapeB
                                  ? test(partner, triangle, displacement, partFlags, free, room, nullptr)
                                  : test(triangle, partner, displacement, partFlags, free, room, nullptr);
        if (!gather.Add(found))
            return maximum;
    }
    return gather.count;
}

template <Role As>
int32_t DispatchSphereSet(int32_t partnerKind, const CollSphereSet& set, const void* partner,
                          const Vector3* displacement, uint32_t flags, CollContact* contacts, int32_t maximum)
{
    if (maximum <= 0 || uint32_t(partnerKind) >= uint32_t(kCollTableColumns) || set.count <= 0 || !set.spheres)
        return 0;
    const CollisionPairTable& table = collPairTable();
    const CollPairTest test = As == Role::ShapeB ? table.sphereColumn[partnerKind] : table.sphereRow[partnerKind];
    if (!test)
        return 0;
    Gather gather{contacts, maximum};
    for (int32_t i = 0; i < set.count; ++i) {
        const CollSphere* sphere = &set.spheres[i];
        CollContact* free = contacts + gather.count;
        const int32_t room = maximum - gather.count;
        const int32_t found = As == Role::ShapeB
                                  ? test(partner, sphere, displacement, flags, free, room, nullptr)
                                  : test(sphere, partner, displacement, flags, free, room, nullptr);
        if (!gather.Add(found))
            return maximum;
    }
    return gather.count;
}

} // namespace

int32_t collDispatchTriangleListB(int32_t partnerKind, const void* shapeA, const void* list,
                                  const Vector3* displacement, uint32_t flags, CollContact* contacts,
                                  int32_t maximum, CollMeshNodeCache*)
{
    return DispatchTriangleList<Role::ShapeB>(partnerKind, *static_cast<const CollTriList*>(list), shapeA,
                                                  displacement, flags, contacts, maximum);
}

int32_t collDispatchTriangleListA(int32_t partnerKind, const void* list, const void* shapeB,
                                  const Vector3* displacement, uint32_t flags, CollContact* contacts,
                                  int32_t maximum, CollMeshNodeCache*)
{
    return DispatchTriangleList<Role::ShapeA>(partnerKind, *static_cast<const CollTriList*>(list), shapeB,
                                                  displacement, flags, contacts, maximum);
}

int32_t collDispatchSphereSetB(int32_t partnerKind, const void* shapeA, const void* set,
                               const Vector3* displacement, uint32_t flags, CollContact* contacts, int32_t maximum,
                               CollMeshNodeCache*)
{
    return DispatchSphereSet<Role::ShapeB>(partnerKind, *static_cast<const CollSphereSet*>(set), shapeA,
                                              displacement, flags, contacts, maximum);
}

int32_t collDispatchSphereSetA(int32_t partnerKind, const void* set, const void* shapeB,
                               const Vector3* displacement, uint32_t flags, CollContact* contacts, int32_t maximum,
                               CollMeshNodeCache*)
{
    return DispatchSphereSet<Role::ShapeA>(partnerKind, *static_cast<const CollSphereSet*>(set), shapeB,
                                              displacement, flags, contacts, maximum);
}
