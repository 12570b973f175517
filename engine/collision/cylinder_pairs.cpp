// Cylinders and cones against each other and against capsules, by at most four separating
// axes and one contact. Two upright shapes need only the vertical and the line between their
// axes; an upright shape against a framed one adds the partner's axis, the horizontal square
// to it and the line between the nearest points of the two axes. Framed pairs are moved into
// one shape's frame. These tests read a cone's record only where a framed cone meets another
// cone; a cone against a cylinder, a capsule or an upright cone is met in cone_solids.cpp.

#include "engine/collision/box_capsule_tests.h"
#include "engine/collision/cylinder_cells.h"
#include "engine/collision/point_segment_detail.h"
#include "engine/collision/segment_geometry.h"

#include <cmath>

using namespace coll_ps;

namespace {

constexpr Vector3 kVertical = {0.0f, 1.0f, 0.0f, 1.0f};
constexpr Vector3 kAcross = {1.0f, 0.0f, 0.0f, 1.0f};

Quaternion Conjugate(const Quaternion& q)
{
    return {-q.x, -q.y, -q.z, q.w};
}

Vector3 Midpoint(const Vector3& a, const Vector3& b)
{
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 1.0f};
}

// What partner B of an upright shape A is made of, read in B's frame.
enum class Partner { Cylinder, Cone, Capsule };

// Upright A (a cylinder, or a cone with cone = true) against framed B by four axes: the
// vertical, B's axis, the horizontal square to B's axis, and the line between the nearest
// points of the two axis segments.
int32_t UprightAgainstFramed(const CollCylinder& a, bool cone, const Vector3& position, const Quaternion& q,
                             float radiusB, float heightB, Partner partner, uint32_t flags, CollContact* contacts,
                             int32_t maximum)
{
    if (maximum < 1)
        return 0;
    const Frame frame(q);
    Vector3 axis{};
    bMatrixRotateVector(&axis, frame.out, kVertical);
    axis.w = 1.0f;
    CollCylinder uprightB{};
    bMatrixRotateVector(&uprightB.base, frame.into, position);
    uprightB.base.w = 1.0f;
    uprightB.radius = radiusB;
    uprightB.height = heightB;
    const float capB = partner == Partner::Capsule ? radiusB : 0.0f;

    auto projectA = [&](const Vector3& u, float* lo, float* hi) {
        if (cone)
            collConeProject(lo, hi, a, u);
        else
            collCylinderProject(lo, hi, a, u);
    };
    auto projectB = [&](const Vector3& u, float* lo, float* hi) {
        Vector3 local{};
        bMatrixRotateVector(&local, frame.into, u);
        local.w = 1.0f;
        if (partner == Partner::Capsule)
            collCapsuleProject(lo, hi, {uprightB.base, uprightB.radius, uprightB.height}, local);
        else if (partner == Partner::Cone)
            collConeProject(lo, hi, uprightB, local);
        else
            collCylinderProject(lo, hi, uprightB, local);
    };

    CollSatBest best;
    float a0, a1, b0, b1;
    projectB(kVertical, &b0, &b1);
    if (collSatAxis(&best, kVertical, a.base.y, a.base.y + a.height, b0, b1) == kCollSatSeparated)
        return 0;
    projectA(axis, &a0, &a1);
    const float along = bVector3Dot(axis, position);
    if (collSatAxis(&best, axis, a0, a1, along - capB, along + heightB + capB) == kCollSatSeparated)
        return 0;
    if (axis.x != 0.0f || axis.z != 0.0f) {
        Vector3 u = {-axis.z, 0.0f, axis.x, 1.0f};
        bVectorNormalise(&u, u);
        u.w = 1.0f;
        projectA(u, &a0, &a1);
        projectB(u, &b0, &b1);
        if (collSatAxis(&best, u, a0, a1, b0, b1) == kCollSatSeparated)
            return 0;
    }
    const CollSegment segmentA = {a.base, {a.base.x, a.base.y + a.height, a.base.z, 1.0f}};
    const CollSegment segmentB = {position, Along(position, axis, heightB)};
    Vector3 onA{}, onB{};
    const float distance = collSegmentClosestPoints(&onA, &onB, segmentA, segmentB, 0.0f);
    if (distance > 0.0f) {
        const Vector3 u = bVectorScaled(bVectorSub(onB, onA, 1.0f), 1.0f / distance, 1.0f);
        projectA(u, &a0, &a1);
        projectB(u, &b0, &b1);
        if (collSatAxis(&best, u, a0, a1, b0, b1) == kCollSatSeparated)
            return 0;
    }
    contacts[0].contactFlags = 0;
    collWriteSatContact(best, Midpoint(onA, onB), flags, contacts);
    return 1;
}

// Framed A (read as a cylinder) and a partner moved into A's frame, where A stands upright at
// the origin; the contact is carried back out.
int32_t InFrameOf(const CollCylinderFrame& a, const void* partnerInFrame, CollPairTest uprightTest, uint32_t flags,
                  CollContact* contacts, int32_t maximum)
{
    const Frame frame(a.orientation);
    CollCylinder upright{};
    upright.base = {0.0f, 0.0f, 0.0f, 1.0f};
    upright.radius = a.radius;
    upright.height = a.height;
    const int32_t count = uprightTest(&upright, partnerInFrame, nullptr, flags, contacts, maximum, nullptr);
    ContactsFromFrameAt(frame, a.position, flags, contacts, count);
    return count;
}

// A framed capsule expressed in the frame of framed shape a (position and turn).
CollCapsuleFrame CapsuleInFrameOf(const CollCylinderFrame& a, const Vector3& base, const Quaternion& rotation,
                                  float radius, float height)
{
    const Frame frame(a.orientation);
    CollCapsuleFrame local{};
    bMatrixRotateVector(&local.base, frame.into, bVectorSub(base, a.position, 1.0f));
    local.base.w = 1.0f;
    bQuatMultiply(&local.rotation, rotation, Conjugate(a.orientation));
    local.radius = radius;
    local.height = height;
    return local;
}

// Both framed: A moved into B's frame, where B stands upright at the origin.
int32_t BothFramed(CollPairTest framedUpright, const void* shapeA, const void* shapeB, uint32_t flags,
                   CollContact* contacts, int32_t maximum)
{
    if (maximum < 1)
        return 0;
    contacts[0].contactFlags = 0;
    const auto& a = *static_cast<const CollCylinderFrame*>(shapeA);
    const auto& b = *static_cast<const CollCylinderFrame*>(shapeB);
    const Frame frame(b.orientation);
    CollCylinder uprightB{};
    uprightB.base = {0.0f, 0.0f, 0.0f, 1.0f};
    uprightB.radius = b.radius;
    uprightB.height = b.height;
    CollCylinderFrame local{};
    bMatrixRotateVector(&local.position, frame.into, bVectorSub(a.position, b.position, 1.0f));
    local.position.w = 1.0f;
    bQuatMultiply(&local.orientation, a.orientation, Conjugate(b.orientation));
    local.radius = a.radius;
    local.height = a.height;
    const int32_t count = framedUpright(&local, &uprightB, nullptr, flags, contacts, maximum, nullptr);
    ContactsFromFrameAt(frame, b.position, flags, contacts, count);
    return count;
}

} // namespace

int32_t collTestUprightCylinders(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                 CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    contacts[0].contactFlags = 0;
    const auto& a = *static_cast<const CollCylinder*>(shapeA);
    const auto& b = *static_cast<const CollCylinder*>(shapeB);
    CollSatBest best;
    if (collSatAxis(&best, kVertical, a.base.y, a.base.y + a.height, b.base.y, b.base.y + b.height) ==
        kCollSatSeparated)
        return 0;
    const Vector3 d = {a.base.x - b.base.x, 0.0f, a.base.z - b.base.z, 1.0f};
    const float squared = bVector3Dot(d, d);
    const float reach = a.radius + b.radius;
    if (squared > reach * reach)
        return 0;
    CollSatResult across;
    if (squared == 0.0f) {
        // Coaxial: any horizontal separates as well as another.
        across = collSatAxis(&best, kAcross, -a.radius, a.radius, -b.radius, b.radius);
    } else {
        const Vector3 u = bVectorScaled(d, 1.0f / std::sqrt(squared), 1.0f);
        const float alongA = bVector3Dot(u, a.base), alongB = bVector3Dot(u, b.base);
        across = collSatAxis(&best, u, alongA - a.radius, alongA + a.radius, alongB - b.radius, alongB + b.radius);
    }
    if (across == kCollSatSeparated)
        return 0;
    collWriteSatContact(best, Midpoint(a.base, b.base), flags, contacts);
    return 1;
}

int32_t collTestCylinderCylinderFrame(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                      CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    const auto& b = *static_cast<const CollCylinderFrame*>(shapeB);
    return UprightAgainstFramed(*static_cast<const CollCylinder*>(shapeA), false, b.position, b.orientation,
                                b.radius, b.height, Partner::Cylinder, flags, contacts, maximum);
}

int32_t collTestConeConeFrame(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    const auto& b = *static_cast<const CollConeFrame*>(shapeB);
    return UprightAgainstFramed(*static_cast<const CollCone*>(shapeA), true, b.position, b.orientation, b.radius,
                                b.height, Partner::Cone, flags, contacts, maximum);
}

int32_t collTestCylinderCapsuleFrame(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                     CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    const auto& b = *static_cast<const CollCapsuleFrame*>(shapeB);
    return UprightAgainstFramed(*static_cast<const CollCylinder*>(shapeA), false, b.base, b.rotation, b.radius,
                                b.height, Partner::Capsule, flags, contacts, maximum);
}

int32_t collTestCylinderCapsule(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    contacts[0].contactFlags = 0;
    const auto& a = *static_cast<const CollCylinder*>(shapeA);
    const auto& b = *static_cast<const CollCapsule*>(shapeB);
    const float rA = a.radius, rB = b.radius, hA = a.height, hB = b.height;
    CollSatBest best;
    if (collSatAxis(&best, kVertical, a.base.y, a.base.y + hA, b.base.y - rB, b.base.y + hB + rB) ==
        kCollSatSeparated)
        return 0;
    Vector3 u = {b.base.x - a.base.x, 0.0f, b.base.z - a.base.z, 1.0f};
    const float length = std::sqrt(bVector3Dot(u, u));
    CollSatResult across;
    if (length != 0.0f) {
        u = bVectorScaled(u, 1.0f / length, 1.0f);
        const float alongA = bVector3Dot(u, a.base), alongB = bVector3Dot(u, b.base);
        across = collSatAxis(&best, u, alongA - rA, alongA + rA, alongB - rB, alongB + rB);
    } else {
        u = kAcross;
        across = collSatAxis(&best, u, -rA, rA, -rB, rB);
    }
    if (across == kCollSatSeparated)
        return 0;
    // The end cap: a capsule end sphere beyond the cylinder's top or bottom meets the cap's rim
    // along the line from the cap's centre to the sphere's centre.
    Vector3 v{}, point{};
    bool endCap = true;
    if (a.base.y > b.base.y + hB) {
        v = {b.base.x - a.base.x, b.base.y + hB - a.base.y, b.base.z - a.base.z, 1.0f};
        point = Along(a.base, v, 0.5f);
    } else if (b.base.y > a.base.y + hA) {
        v = {b.base.x - a.base.x, b.base.y - (a.base.y + hA), b.base.z - a.base.z, 1.0f};
        point = Along(b.base, v, -0.5f);
    } else {
        endCap = false;
        const float middle =
            (std::fmax(a.base.y, b.base.y) + std::fmin(a.base.y + hA, b.base.y + hB)) * 0.5f;
        point = {a.base.x + rA * u.x, middle, a.base.z + rA * u.z, 1.0f};
    }
    point.w = 1.0f;
    if (endCap) {
        bVectorNormalise(&v, v);
        v.w = 1.0f;
        float a0, a1, b0, b1;
        collCylinderProject(&a0, &a1, a, v);
        collCapsuleProject(&b0, &b1, b, v);
        if (collSatAxis(&best, v, a0, a1, b0, b1) == kCollSatSeparated)
            return 0;
    }
    collWriteSatContact(best, point, flags, contacts);
    return 1;
}

int32_t collTestCylinderFrameCylinder(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                      uint32_t flags, CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return collPairTestSwapped(collTestCylinderCylinderFrame, shapeA, shapeB, displacement, flags, contacts,
                               maximum, false);
}

int32_t collTestConeFrameCone(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return collPairTestSwapped(collTestConeConeFrame, shapeA, shapeB, displacement, flags, contacts, maximum,
                               false);
}

int32_t collTestCylinderFrames(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                               CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return BothFramed(collTestCylinderFrameCylinder, shapeA, shapeB, flags, contacts, maximum);
}

int32_t collTestConeFrames(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                           CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return BothFramed(collTestConeFrameCone, shapeA, shapeB, flags, contacts, maximum);
}

int32_t collTestCylinderFrameCapsule(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                     CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    contacts[0].contactFlags = 0;
    const auto& a = *static_cast<const CollCylinderFrame*>(shapeA);
    const auto& b = *static_cast<const CollCapsule*>(shapeB);
    const CollCapsuleFrame local = CapsuleInFrameOf(a, b.base, {0.0f, 0.0f, 0.0f, 1.0f}, b.radius, b.height);
    return InFrameOf(a, &local, collTestCylinderCapsuleFrame, flags, contacts, maximum);
}

int32_t collTestCylinderFrameCapsuleFrame(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                          CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    contacts[0].contactFlags = 0;
    const auto& a = *static_cast<const CollCylinderFrame*>(shapeA);
    const auto& b = *static_cast<const CollCapsuleFrame*>(shapeB);
    const CollCapsuleFrame local = CapsuleInFrameOf(a, b.base, b.rotation, b.radius, b.height);
    return InFrameOf(a, &local, collTestCylinderCapsuleFrame, flags, contacts, maximum);
}
