// Cylinders and cones against one triangle by separating axes, through the walk the capsule
// shares (solid_triangle_sat.h). For the cylinder, inner edges (and corners between two inner
// edges) may separate but never give the normal, so that neighbouring triangles of a mesh do
// not push across their seams; the cone tests every axis in full. A framed shape meets the
// triangle turned into its frame.

#include "engine/collision/cylinder_cells.h"
#include "engine/collision/point_segment_detail.h"
#include "engine/collision/solid_triangle_sat.h"

#include <cmath>

using namespace coll_ps;

namespace {

template <class Solid>
int32_t SolidTriangle(const void* shapeA, const void* shapeB, uint32_t flags, CollContact* contacts,
                      int32_t maximum)
{
    if (maximum < 1)
        return 0;
    coll_sat::SolidTriangleSat<Solid> sat({*static_cast<const CollCylinder*>(shapeA)},
                                          *static_cast<const CollTriangle*>(shapeB), flags);
    if (!sat.VerticalAndFace() || !sat.Edges(true) || !sat.CornersAndEdges())
        return 0;
    return sat.Write(contacts);
}

// The triangle turned into the shape's frame about its base centre, the upright test there,
// and the contact turned back.
int32_t FramedSolidTriangle(CollPairTest upright, const void* shapeA, const void* shapeB, uint32_t flags,
                            CollContact* contacts, int32_t maximum)
{
    if (maximum < 1)
        return 0;
    const auto& framed = *static_cast<const CollCylinderFrame*>(shapeA);
    const auto& given = *static_cast<const CollTriangle*>(shapeB);
    const Frame frame(framed.orientation);
    const Vector3& base = framed.position;
    CollTriangle t = given;
    for (int i = 0; i < 3; ++i) {
        bVectorRotateAbout(&t.vertex[i], given.vertex[i], base, frame.into);
        t.vertex[i].w = given.vertex[i].w;
    }
    bMatrixRotateVector(&t.normal, frame.into, given.normal);
    t.normal.w = given.normal.w;
    const CollCylinder local = {base, framed.radius, framed.height};
    const int32_t count = upright(&local, &t, nullptr, flags, contacts, maximum, nullptr);
    ContactsOutOfFrame(frame, base, flags, contacts, count);
    return count;
}

} // namespace

int32_t collTestCylinderTriangle(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                 CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return SolidTriangle<coll_sat::CylinderSolid>(shapeA, shapeB, flags, contacts, maximum);
}

int32_t collTestConeTriangle(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return SolidTriangle<coll_sat::ConeSolid>(shapeA, shapeB, flags, contacts, maximum);
}

int32_t collTestCylinderFrameTriangle(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                      CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return FramedSolidTriangle(collTestCylinderTriangle, shapeA, shapeB, flags, contacts, maximum);
}

int32_t collTestConeFrameTriangle(const void* shapeA, const void* shapeB, const Vector3*, uint32_t flags,
                                  CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return FramedSolidTriangle(collTestConeTriangle, shapeA, shapeB, flags, contacts, maximum);
}
