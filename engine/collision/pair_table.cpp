#include "engine/collision/pair_table.h"

#include "engine/collision/box_capsule_tests.h"
#include "engine/collision/cylinder_cells.h"
#include "engine/collision/mesh.h"
#include "engine/collision/mesh_row.h"
#include "engine/collision/point_segment_mesh.h"
#include "engine/collision/point_segment_tests.h"
#include "engine/collision/sphere_tests.h"
#include "engine/collision/triangle_tests.h"

#include <algorithm>
#include <atomic>

namespace {

// The kinds' own tests and bounds join the table here as their code lands.
constexpr CollKindTests KindTests()
{
    CollKindTests kinds{};
    // The point and segment rows.
    const struct {
        int32_t column;
        CollPairTest point, segment;
    } probes[] = {
        {kCollKindPoint, &collTestPointPoint, &collTestSegmentPoint},
        {kCollKindSegment, &collTestPointSegment, &collTestSegmentSegment},
        {kCollKindTriangle, &collTestPointTriangle, &collTestSegmentTriangle},
        {kCollKindPlane, &collTestPointPlane, &collTestSegmentPlane},
        {kCollKindMesh, &collTestPointMesh, &collTestSegmentMesh},
        {kCollKindCylinder, &collTestPointCylinder, &collTestSegmentCylinder},
        {kCollKindCylinderFrame, &collTestPointCylinderFrame, &collTestSegmentCylinderFrame},
        {kCollKindAABox, &collTestPointAABox, &collTestSegmentAABox},
        {kCollKindOrientedBox, &collTestPointOrientedBox, &collTestSegmentOrientedBox},
        {kCollKindSphere, &collTestPointSphere, &collTestSegmentSphere},
        {kCollKindCapsule, &collTestPointCapsule, &collTestSegmentCapsule},
        {kCollKindCapsuleFrame, &collTestPointCapsuleFrame, &collTestSegmentCapsuleFrame},
        {kCollKindCone, &collTestPointCone, &collTestSegmentCone},
        {kCollKindConeFrame, &collTestPointConeFrame, &collTestSegmentConeFrame},
    };
    for (const auto& probe : probes) {
        kinds.pair[kCollKindPoint][probe.column] = probe.point;
        kinds.pair[kCollKindSegment][probe.column] = probe.segment;
    }
    // The sphere row.
    const struct {
        int32_t column;
        CollPairTest test;
    } spheres[] = {
        {kCollKindPoint, &collTestSpherePoint},
        {kCollKindSegment, &collTestSphereSegment},
        {kCollKindTriangle, &collTestSphereTriangle},
        {kCollKindPlane, &collTestSpherePlane},
        {kCollKindMesh, &collTestSphereMesh},
        {kCollKindCylinder, &collTestSphereCylinder},
        {kCollKindCylinderFrame, &collTestSphereCylinderFrame},
        {kCollKindAABox, &collTestSphereAABox},
        {kCollKindOrientedBox, &collTestSphereOrientedBox},
        {kCollKindSphere, &collTestSphereSphere},
        {kCollKindCapsule, &collTestSphereCapsule},
        {kCollKindCapsuleFrame, &collTestSphereCapsuleFrame},
        {kCollKindCone, &collTestSphereCone},
        {kCollKindConeFrame, &collTestSphereConeFrame},
    };
    for (const auto& cell : spheres)
        kinds.pair[kCollKindSphere][cell.column] = cell.test;
    // The triangle row: the partners' tests with the roles exchanged, and the plane.
    kinds.pair[kCollKindTriangle][kCollKindPoint] = &collTestTrianglePoint;
    kinds.pair[kCollKindTriangle][kCollKindSegment] = &collTestTriangleSegment;
    kinds.pair[kCollKindTriangle][kCollKindPlane] = &collTestTrianglePlane;
    kinds.pair[kCollKindTriangle][kCollKindSphere] = &collTestTriangleSphere;
    kinds.pair[kCollKindTriangle][kCollKindTriangle] = &collTestTriangleTriangle;
    kinds.pair[kCollKindTriangle][kCollKindMesh] = &collTestTriangleMesh;
    kinds.pair[kCollKindTriangle][kCollKindAABox] = &collTestTriangleAABox;
    kinds.pair[kCollKindTriangle][kCollKindOrientedBox] = &collTestTriangleOrientedBox;
    kinds.pair[kCollKindPlane][kCollKindTriangle] = &collTestPlaneTriangle;
    kinds.sweptBounds[kCollKindTriangle] = &collTriangleSweptBounds;
    kinds.bounds[kCollKindTriangle] = &collTriangleBounds;
    kinds.sweptBounds[kCollKindSphere] = &collSphereSweptBounds;
    kinds.bounds[kCollKindSphere] = &collSphereBounds;
    kinds.sweptBounds[kCollKindPoint] = &collPointSweptBounds;
    kinds.bounds[kCollKindPoint] = &collPointBounds;
    kinds.sweptBounds[kCollKindSegment] = &collSegmentSweptBounds;
    kinds.bounds[kCollKindSegment] = &collSegmentBounds;
    kinds.sweptBounds[kCollKindMesh] = &collMeshSweptBounds;
    kinds.bounds[kCollKindMesh] = &collMeshBounds;
    // The box rows.
    kinds.pair[kCollKindAABox][kCollKindPlane] = &collTestAABoxPlane;
    kinds.pair[kCollKindAABox][kCollKindAABox] = &collTestAABoxes;
    kinds.pair[kCollKindAABox][kCollKindOrientedBox] = &collTestAABoxOrientedBox;
    kinds.pair[kCollKindOrientedBox][kCollKindPlane] = &collTestOrientedBoxPlane;
    kinds.pair[kCollKindOrientedBox][kCollKindAABox] = &collTestOrientedBoxAABox;
    kinds.pair[kCollKindOrientedBox][kCollKindOrientedBox] = &collTestOrientedBoxes;
    kinds.sweptBounds[kCollKindAABox] = &collAABoxSweptBounds;
    kinds.bounds[kCollKindAABox] = &collAABoxBounds;
    kinds.sweptBounds[kCollKindOrientedBox] = &collOrientedBoxSweptBounds;
    kinds.bounds[kCollKindOrientedBox] = &collOrientedBoxBounds;
    // The capsule rows.
    const struct {
        int32_t column;
        CollPairTest upright, framed;
    } capsules[] = {
        {kCollKindTriangle, &collTestCapsuleTriangle, &collTestCapsuleFrameTriangle},
        {kCollKindPlane, &collTestCapsulePlane, &collTestCapsuleFramePlane},
        {kCollKindCapsule, &collTestCapsules, &collTestCapsuleFrameCapsule},
        {kCollKindCapsuleFrame, &collTestCapsuleCapsuleFrame, &collTestCapsuleFrames},
        {kCollKindAABox, &collTestCapsuleAABox, &collTestCapsuleFrameAABox},
        {kCollKindOrientedBox, &collTestCapsuleOrientedBox, &collTestCapsuleFrameOrientedBox},
    };
    for (const auto& cell : capsules) {
        kinds.pair[kCollKindCapsule][cell.column] = cell.upright;
        kinds.pair[kCollKindCapsuleFrame][cell.column] = cell.framed;
    }
    // The box and capsule rows' meshes, and the cells answered through the partner's row.
    const struct {
        int32_t column;
        CollPairTest aaBox, orientedBox, capsule, capsuleFrame;
    } boxCapsuleCells[] = {
        {kCollKindPoint, &collTestAABoxPoint, &collTestOrientedBoxPoint, &collTestCapsulePoint,
         &collTestCapsuleFramePoint},
        {kCollKindSegment, &collTestAABoxSegment, &collTestOrientedBoxSegment, &collTestCapsuleSegment,
         &collTestCapsuleFrameSegment},
        {kCollKindMesh, &collTestAABoxMesh, &collTestOrientedBoxMesh, &collTestCapsuleMesh, &collTestCapsuleFrameMesh},
        {kCollKindSphere, &collTestAABoxSphere, &collTestOrientedBoxSphere, &collTestCapsuleSphere,
         &collTestCapsuleFrameSphere},
        {kCollKindCylinder, &collTestAABoxCylinder, &collTestOrientedBoxCylinder, &collTestCapsuleCylinder,
         &collTestCapsuleFrameCylinder},
        {kCollKindCylinderFrame, &collTestAABoxCylinderFrame, &collTestOrientedBoxCylinderFrame,
         &collTestCapsuleCylinderFrame, &collTestCapsuleFrameCylinderFrame},
        {kCollKindCone, &collTestAABoxCone, &collTestOrientedBoxCone, &collTestConeSolids<11, 15>,
         &collTestConeSolids<12, 15>},
        {kCollKindConeFrame, &collTestAABoxConeFrame, &collTestOrientedBoxConeFrame, &collTestConeSolids<11, 16>,
         &collTestConeSolids<12, 16>},
    };
    for (const auto& cell : boxCapsuleCells) {
        kinds.pair[kCollKindAABox][cell.column] = cell.aaBox;
        kinds.pair[kCollKindOrientedBox][cell.column] = cell.orientedBox;
        kinds.pair[kCollKindCapsule][cell.column] = cell.capsule;
        kinds.pair[kCollKindCapsuleFrame][cell.column] = cell.capsuleFrame;
    }
    kinds.pair[kCollKindAABox][kCollKindTriangle] = &collTestAABoxTriangle;
    kinds.pair[kCollKindOrientedBox][kCollKindTriangle] = &collTestOrientedBoxTriangle;
    kinds.pair[kCollKindAABox][kCollKindCapsule] = &collTestAABoxCapsule;
    kinds.pair[kCollKindOrientedBox][kCollKindCapsule] = &collTestOrientedBoxCapsule;
    kinds.pair[kCollKindAABox][kCollKindCapsuleFrame] = &collTestAABoxCapsuleFrame;
    kinds.pair[kCollKindOrientedBox][kCollKindCapsuleFrame] = &collTestOrientedBoxCapsuleFrame;
    kinds.sweptBounds[kCollKindCapsule] = &collCapsuleSweptBounds;
    kinds.bounds[kCollKindCapsule] = &collCapsuleBounds;
    kinds.sweptBounds[kCollKindCapsuleFrame] = &collCapsuleFrameSweptBounds;
    kinds.bounds[kCollKindCapsuleFrame] = &collCapsuleFrameBounds;
    // The mesh row: a plane and a mesh met here, the other kinds through their own mesh tests.
    kinds.pair[kCollKindMesh][kCollKindPlane] = &collMeshVsPlane;
    kinds.pair[kCollKindMesh][kCollKindMesh] = &collMeshVsMesh;
    kinds.pair[kCollKindMesh][kCollKindPoint] = &collMeshVsShapeSwapped<kCollKindPoint>;
    kinds.pair[kCollKindMesh][kCollKindSegment] = &collMeshVsShapeSwapped<kCollKindSegment>;
    kinds.pair[kCollKindMesh][kCollKindTriangle] = &collMeshVsShapeSwapped<kCollKindTriangle>;
    kinds.pair[kCollKindMesh][kCollKindCylinder] = &collMeshVsShapeSwapped<kCollKindCylinder>;
    kinds.pair[kCollKindMesh][kCollKindCylinderFrame] = &collMeshVsShapeSwapped<kCollKindCylinderFrame>;
    kinds.pair[kCollKindMesh][kCollKindAABox] = &collMeshVsShapeSwapped<kCollKindAABox>;
    kinds.pair[kCollKindMesh][kCollKindOrientedBox] = &collMeshVsShapeSwapped<kCollKindOrientedBox>;
    kinds.pair[kCollKindMesh][kCollKindSphere] = &collMeshVsShapeSwapped<kCollKindSphere>;
    kinds.pair[kCollKindMesh][kCollKindCapsule] = &collMeshVsShapeSwapped<kCollKindCapsule>;
    kinds.pair[kCollKindMesh][kCollKindCapsuleFrame] = &collMeshVsShapeSwapped<kCollKindCapsuleFrame>;
    kinds.pair[kCollKindMesh][kCollKindCone] = &collMeshVsShapeSwapped<kCollKindCone>;
    kinds.pair[kCollKindMesh][kCollKindConeFrame] = &collMeshVsShapeSwapped<kCollKindConeFrame>;
    // The cylinder and cone rows; the upright cone's boxes are its cylinder's.
    kinds.pair[kCollKindCylinder][kCollKindTriangle] = &collTestCylinderTriangle;
    kinds.pair[kCollKindCone][kCollKindTriangle] = &collTestConeTriangle;
    kinds.pair[kCollKindCylinderFrame][kCollKindTriangle] = &collTestCylinderFrameTriangle;
    kinds.pair[kCollKindConeFrame][kCollKindTriangle] = &collTestConeFrameTriangle;
    // The rest of their cells. A cone meets a cylinder, a capsule or an upright cone as a cone
    // through the solids' test; two cones of which one is framed, through the cone pair tests.
    const struct {
        int32_t column;
        CollPairTest cylinder, cone, cylinderFrame, coneFrame;
    } solids[] = {
        {kCollKindPoint, &collTestCylinderPoint, &collTestConePoint, &collTestCylinderFramePoint,
         &collTestConeFramePoint},
        {kCollKindSegment, &collTestCylinderSegment, &collTestConeSegment, &collTestCylinderFrameSegment,
         &collTestConeFrameSegment},
        {kCollKindPlane, &collTestCylinderPlane, &collTestConePlane, &collTestCylinderFramePlane,
         &collTestConeFramePlane},
        {kCollKindMesh, &collTestCylinderMesh, &collTestConeMesh, &collTestCylinderFrameMesh,
         &collTestConeFrameMesh},
        {kCollKindCylinder, &collTestUprightCylinders, &collTestConeSolids<15, 6>, &collTestCylinderFrameCylinder,
         &collTestConeSolids<16, 6>},
        {kCollKindCylinderFrame, &collTestCylinderCylinderFrame, &collTestConeSolids<15, 7>, &collTestCylinderFrames,
         &collTestConeSolids<16, 7>},
        {kCollKindAABox, &collTestCylinderAABox, &collTestConeAABox, &collTestCylinderFrameAABox,
         &collTestConeFrameAABox},
        {kCollKindOrientedBox, &collTestCylinderOrientedBox, &collTestConeOrientedBox,
         &collTestCylinderFrameOrientedBox, &collTestConeFrameOrientedBox},
        {kCollKindSphere, &collTestCylinderSphere, &collTestConeSphere, &collTestCylinderFrameSphere,
         &collTestConeFrameSphere},
        {kCollKindCapsule, &collTestCylinderCapsule, &collTestConeSolids<15, 11>, &collTestCylinderFrameCapsule,
         &collTestConeSolids<16, 11>},
        {kCollKindCapsuleFrame, &collTestCylinderCapsuleFrame, &collTestConeSolids<15, 12>,
         &collTestCylinderFrameCapsuleFrame, &collTestConeSolids<16, 12>},
        {kCollKindCone, &collTestConeSolids<6, 15>, &collTestConeSolids<15, 15>, &collTestConeSolids<7, 15>,
         &collTestConeFrameCone},
        {kCollKindConeFrame, &collTestConeSolids<6, 16>, &collTestConeConeFrame, &collTestConeSolids<7, 16>,
         &collTestConeFrames},
    };
    for (const auto& cell : solids) {
        kinds.pair[kCollKindCylinder][cell.column] = cell.cylinder;
        kinds.pair[kCollKindCone][cell.column] = cell.cone;
        kinds.pair[kCollKindCylinderFrame][cell.column] = cell.cylinderFrame;
        kinds.pair[kCollKindConeFrame][cell.column] = cell.coneFrame;
    }
    kinds.sweptBounds[kCollKindCylinder] = &collCylinderSweptBounds;
    kinds.bounds[kCollKindCylinder] = &collCylinderBounds;
    kinds.sweptBounds[kCollKindCone] = &collCylinderSweptBounds;
    kinds.bounds[kCollKindCone] = &collCylinderBounds;
    kinds.sweptBounds[kCollKindCylinderFrame] = &collCylinderFrameSweptBounds;
    kinds.bounds[kCollKindCylinderFrame] = &collCylinderFrameBounds;
    kinds.sweptBounds[kCollKindConeFrame] = &collConeFrameSweptBounds;
    kinds.bounds[kCollKindConeFrame] = &collConeFrameBounds;
    return kinds;
}
constexpr CollKindTests kKindTests = KindTests();

constexpr CollisionPairTable kBuiltTable = collBuildPairTable(kKindTests);


// The largest float: a box side that reaches it is unbounded.
constexpr float kUnboundedSide = 3.4028235e38f;
constexpr Vector3 kOrigin = {0.0f, 0.0f, 0.0f, 1.0f};

void GrowToInclude(AABox* box, const Vector3& centre, float radius)
{
    box->min.x = std::min(box->min.x, centre.x - radius);
    box->min.y = std::min(box->min.y, centre.y - radius);
    box->min.z = std::min(box->min.z, centre.z - radius);
    box->max.x = std::max(box->max.x, centre.x + radius);
    box->max.y = std::max(box->max.y, centre.y + radius);
    box->max.z = std::max(box->max.z, centre.z + radius);
}

AABox SphereBox(const Vector3& centre, float radius)
{
    return {{centre.x - radius, centre.y - radius, centre.z - radius, 1.0f},
            {centre.x + radius, centre.y + radius, centre.z + radius, 1.0f}};
}

} // namespace

std::atomic<const CollisionPairTable*> coll_table_detail::g_tableInUse{&kBuiltTable};

const CollisionPairTable& collBuiltPairTable()
{
    return kBuiltTable;
}

const CollisionPairTable* collInstallPairTable(const CollisionPairTable* table)
{
    const CollisionPairTable* previous = coll_table_detail::g_tableInUse.exchange(table ? table : &kBuiltTable);
    return previous == &kBuiltTable ? nullptr : previous;
}

int CollShapeSweptBounds(int32_t kind, const void* data, AABox* box, const Vector3* displacement)
{
    if (uint32_t(kind) >= uint32_t(kCollTableColumns))
        return 0;
    const CollSweptBoundsFn bounds = collPairTable().sweptBounds[kind];
    if (!bounds)
        return 0;
    bounds(data, box, displacement);
    return 1;
}

int CollShapeBounds(int32_t kind, const void* data, AABox* box)
{
    if (uint32_t(kind) >= uint32_t(kCollTableColumns))
        return 0;
    const CollBoundsFn bounds = collPairTable().bounds[kind];
    if (!bounds)
        return 0;
    bounds(data, box);
    return 1;
}

int32_t collPairTestNone(const void*, const void*, const Vector3*, uint32_t, CollContact*, int32_t,
                         CollMeshNodeCache*)
{
    return 0;
}

int32_t collPairTestDefault(const void*, const void*, const Vector3*, uint32_t flags, CollContact* contacts,
                            int32_t maximum, CollMeshNodeCache*)
{
    if (maximum <= 0)
        return 0;
    CollContact& contact = contacts[0];
    if (flags & kCollPairPoint)
        contact.point = kOrigin;
    if (flags & kCollPairFraction)
        contact.fraction = 0.0f;
    if (flags & kCollPairNormal)
        contact.normal = {0.0f, 0.0f, 1.0f, 1.0f};
    if (flags & kCollPairDepth)
        contact.depth = 0.0f;
    return 1;
}

void collBoxSweep(AABox* box, const Vector3* displacement)
{
    if (!displacement)
        return;
    const float* d = &displacement->x;
    float* lo = &box->min.x;
    float* hi = &box->max.x;
    for (int axis = 0; axis < 3; ++axis) {
        if (d[axis] >= 0.0f)
            hi[axis] += d[axis];
        else
            lo[axis] += d[axis];
    }
}

void collPlaneSweptBounds(const void* data, AABox* box, const Vector3*)
{
    *box = {{-kUnboundedSide, -kUnboundedSide, -kUnboundedSide, 1.0f},
            {kUnboundedSide, kUnboundedSide, kUnboundedSide, 1.0f}};
    const auto* plane = static_cast<const CollPlane*>(data);
    if (plane->normal[0] != 0.0f || plane->normal[2] != 0.0f)
        return;
    // A horizontal plane: the solid lies below it for an upward normal and above it for a
    // downward one.
    const float ny = plane->normal[1];
    if (ny > 0.0f)
        box->max.y = plane->d / ny;
    else if (ny < 0.0f)
        box->min.y = plane->d / ny;
}

void collTriListSweptBounds(const void* data, AABox* box, const Vector3* displacement)
{
    const auto* list = static_cast<const CollTriList*>(data);
    if (list->radius != 0.0f || list->count <= 0 || !list->triangles) {
        *box = SphereBox(list->centre, list->radius);
    } else {
        // The sphere is not known yet: the corners' box holds the list all the same.
        const Vector3& first = list->triangles[0].vertex[0];
        *box = {{first.x, first.y, first.z, 1.0f}, {first.x, first.y, first.z, 1.0f}};
        for (int32_t i = 0; i < list->count; ++i)
            for (const Vector3& corner : list->triangles[i].vertex)
                GrowToInclude(box, corner, 0.0f);
    }
    collBoxSweep(box, displacement);
}

void collSphereSetBounds(const void* data, AABox* box)
{
    const auto* set = static_cast<const CollSphereSet*>(data);
    if (set->count <= 0 || !set->spheres) {
        // An empty set bounds nothing; the origin stands for it.
        *box = {kOrigin, kOrigin};
        return;
    }
    *box = SphereBox(set->spheres[0].centre, set->spheres[0].radius);
    for (int32_t i = 1; i < set->count; ++i)
        GrowToInclude(box, set->spheres[i].centre, set->spheres[i].radius);
}

void collSphereSetSweptBounds(const void* data, AABox* box, const Vector3* displacement)
{
    collSphereSetBounds(data, box);
    collBoxSweep(box, displacement);
}
