#include "engine/collision/cylinder_cells.h"

#include "engine/collision/point_segment_tests.h"

int32_t collTestCylinderFramePoint(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                   uint32_t flags, CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return collPairTestSwapped(collTestPointCylinderFrame, shapeA, shapeB, displacement, flags, contacts, maximum,
                               false);
}
