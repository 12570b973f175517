// A cone against a cylinder, a capsule or an upright cone, each in either frame form, read as
// the solids they are: one contact by separating axes, static. Both shapes are taken as an axis
// segment from a base point, with a radius: about the whole segment (cylinder), shrinking to
// the apex (cone) or swept as a sphere (capsule). Beside the axes of the two shapes, the line
// square to both and the line between the nearest points of the two axis segments, each cone
// adds the normal of its slanted side facing the partner, which parts a cone's narrow top from
// a shape beside it that the cylinder of the same record would touch.

#include "engine/collision/box_capsule_tests.h"
#include "engine/collision/cylinder_cells.h"
#include "engine/collision/point_segment_detail.h"
#include "engine/collision/segment_geometry.h"
#include "maths/vector.h"

#include <cmath>

using namespace coll_ps;

namespace {

constexpr Vector3 kVertical = {0.0f, 1.0f, 0.0f, 1.0f};
// Axes shorter than this before normalising are left out: their direction is noise.
constexpr float kShortestAxis = 1e-6f;

enum class Form { Cylinder, Cone, Capsule };

struct Solid {
    Vector3 base;
    Vector3 axis;  // unit
    float radius;
    float height;
    Form form;
};

Vector3 TurnedAxis(const Quaternion& q)
{
    const Frame frame(q);
    Vector3 axis{};
    bMatrixRotateVector(&axis, frame.out, kVertical);
    axis.w = 1.0f;
    return axis;
}

Solid Read(int32_t kind, const void* data)
{
    switch (kind) {
    case kCollKindCylinder:
    case kCollKindCone: {
        const auto& s = *static_cast<const CollCylinder*>(data);
        return {s.base, kVertical, s.radius, s.height, kind == kCollKindCone ? Form::Cone : Form::Cylinder};
    }
    case kCollKindCylinderFrame:
    case kCollKindConeFrame: {
        const auto& s = *static_cast<const CollCylinderFrame*>(data);
        return {s.position, TurnedAxis(s.orientation), s.radius, s.height,
                kind == kCollKindConeFrame ? Form::Cone : Form::Cylinder};
    }
    case kCollKindCapsule: {
        const auto& s = *static_cast<const CollCapsule*>(data);
        return {s.base, kVertical, s.radius, s.height, Form::Capsule};
    }
    default: {
        const auto& s = *static_cast<const CollCapsuleFrame*>(data);
        return {s.base, TurnedAxis(s.rotation), s.radius, s.height, Form::Capsule};
    }
    }
}

Vector3 Top(const Solid& s)
{
    return Along(s.base, s.axis, s.height);
}

// The solid's interval on a unit axis n.
void Project(const Solid& s, const Vector3& n, float* lo, float* hi)
{
    const float along = bVector3Dot(n, s.axis);
    const float e = bVector3Dot(n, s.base);
    const float f = e + along * s.height;
    Vector3 across{};
    bVectorCross(&across, n, s.axis);
    const float rim = s.radius * std::sqrt(bVector3Dot(across, across));
    switch (s.form) {
    case Form::Cylinder:
        *lo = std::fmin(e, f) - rim;
        *hi = std::fmax(e, f) + rim;
        break;
    case Form::Cone:
        *lo = e - rim;
        *hi = e + rim;
        if (f > *hi)
            *hi = f;
        else if (f < *lo)
            *lo = f;
        break;
    case Form::Capsule:
        *lo = std::fmin(e, f) - s.radius;
        *hi = std::fmax(e, f) + s.radius;
        break;
    }
}

// The normal of a cone's slanted side on the side of its axis where `toward` lies; false when
// `toward` is on the axis.
bool SlantNormal(const Solid& cone, const Vector3& onAxis, const Vector3& toward, Vector3* out)
{
    Vector3 offset = bVectorSub(toward, onAxis, 0.0f);
    offset = Along(offset, cone.axis, -bVector3Dot(offset, cone.axis));
    const float length = std::sqrt(bVector3Dot(offset, offset));
    if (!(length > kShortestAxis))
        return false;
    const Vector3 n = Along(bVectorScaled(cone.axis, cone.radius, 0.0f), offset, cone.height / length);
    return bVectorNormalise(out, n) > kShortestAxis;
}

int32_t SolidPair(const Solid& a, const Solid& b, uint32_t flags, CollContact* contacts, int32_t maximum)
{
    if (maximum < 1)
        return 0;
    CollSatBest best;
    float a0, a1, b0, b1;
    auto axis = [&](const Vector3& u) {
        Project(a, u, &a0, &a1);
        Project(b, u, &b0, &b1);
        return collSatAxis(&best, {u.x, u.y, u.z, 1.0f}, a0, a1, b0, b1) != kCollSatSeparated;
    };
    if (!axis(a.axis) || !axis(b.axis))
        return 0;
    Vector3 square{};
    bVectorCross(&square, a.axis, b.axis);
    if (bVectorNormalise(&square, square) > kShortestAxis && !axis(square))
        return 0;
    const CollSegment segmentA = {a.base, Top(a)};
    const CollSegment segmentB = {b.base, Top(b)};
    Vector3 onA{}, onB{};
    const float distance = collSegmentClosestPoints(&onA, &onB, segmentA, segmentB, 0.0f);
    if (distance > 0.0f && !axis(bVectorScaled(bVectorSub(onB, onA, 1.0f), 1.0f / distance, 1.0f)))
        return 0;
    Vector3 slant{};
    if (a.form == Form::Cone && SlantNormal(a, onA, onB, &slant) && !axis(slant))
        return 0;
    if (b.form == Form::Cone && SlantNormal(b, onB, onA, &slant) && !axis(slant))
        return 0;
    // Midway between the nearest points of the two axis segments, as the cylinder pairs place it.
    contacts[0].contactFlags = 0;
    collWriteSatContact(best, {(onA.x + onB.x) * 0.5f, (onA.y + onB.y) * 0.5f, (onA.z + onB.z) * 0.5f, 1.0f}, flags,
                        contacts);
    return 1;
}

} // namespace

template <int32_t KindA, int32_t KindB>
int32_t collTestConeSolids(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                           CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    // The cone is always taken first, so that a pair and its exchange meet the same axes in the
    // same order and answer alike to the bit, the normal negated.
    if (KindA == kCollKindCone || KindA == kCollKindConeFrame)
        return SolidPair(Read(KindA, shapeA), Read(KindB, shapeB), flags, contacts, maximum);
    const int32_t count = SolidPair(Read(KindB, shapeB), Read(KindA, shapeA), flags, contacts, maximum);
    if (count && (flags & kCollPairNormal))
        contacts[0].normal = {-contacts[0].normal.x, -contacts[0].normal.y, -contacts[0].normal.z, 1.0f};
    return count;
}

#define COLL_CONE_SOLIDS(a, b)                                                                             \
    template int32_t collTestConeSolids<a, b>(const void*, const void*, const Vector3*, uint32_t, CollContact*, \
                                              int32_t, CollMeshNodeCache*);
COLL_CONE_SOLIDS(kCollKindCone, kCollKindCylinder)
COLL_CONE_SOLIDS(kCollKindCone, kCollKindCylinderFrame)
COLL_CONE_SOLIDS(kCollKindCone, kCollKindCapsule)
COLL_CONE_SOLIDS(kCollKindCone, kCollKindCapsuleFrame)
COLL_CONE_SOLIDS(kCollKindCone, kCollKindCone)
COLL_CONE_SOLIDS(kCollKindConeFrame, kCollKindCylinder)
COLL_CONE_SOLIDS(kCollKindConeFrame, kCollKindCylinderFrame)
COLL_CONE_SOLIDS(kCollKindConeFrame, kCollKindCapsule)
COLL_CONE_SOLIDS(kCollKindConeFrame, kCollKindCapsuleFrame)
COLL_CONE_SOLIDS(kCollKindCylinder, kCollKindCone)
COLL_CONE_SOLIDS(kCollKindCylinder, kCollKindConeFrame)
COLL_CONE_SOLIDS(kCollKindCylinderFrame, kCollKindCone)
COLL_CONE_SOLIDS(kCollKindCylinderFrame, kCollKindConeFrame)
COLL_CONE_SOLIDS(kCollKindCapsule, kCollKindCone)
COLL_CONE_SOLIDS(kCollKindCapsule, kCollKindConeFrame)
COLL_CONE_SOLIDS(kCollKindCapsuleFrame, kCollKindCone)
COLL_CONE_SOLIDS(kCollKindCapsuleFrame, kCollKindConeFrame)
#undef COLL_CONE_SOLIDS
