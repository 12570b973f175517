#pragma once
// Cells of the cylinder and cone rows of the shape-pair table.

#include "engine/collision/contact.h"

// A framed cylinder (shape A) against a point: the point row's test with the roles exchanged.
int32_t collTestCylinderFramePoint(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                   uint32_t flags, CollContact* contacts, int32_t maximum,
                                   CollMeshNodeCache* nodeCache);
