#pragma once
// Small collision meshes the mesh tests share: floors of two triangles and a stack of parts.

#include "engine/collision/mesh.h"

#include "support/collision_mesh_writer.h"
#include "support/contact_probe.h"

#include <cstdint>

namespace test_support {

// A floor of two triangles at height y over x, z in [0, 4], facing +y: triangle 0 holds the
// points with z > x, triangle 1 those with x > z. The flag byte goes to both triangles.
inline CollisionMeshDesc Floor(uint16_t form, float y = 0, uint8_t flagByte = 0)
{
    CollisionMeshDesc desc =
        MakeTriangleMesh({P(0, y, 0), P(0, y, 4), P(4, y, 4), P(4, y, 0)}, {{0, 1, 2}, {0, 2, 3}});
    desc.form = form;
    for (auto& t : desc.triangles)
        t.flagByte = flagByte;
    if (form == kCollMeshGrid) {
        desc.cellCount[0] = desc.cellCount[2] = 2;
        desc.cellSize[0] = desc.cellSize[2] = 2;
    }
    return desc;
}

// Two floors, at 0 and at -2.
inline CollisionMeshDesc TwoFloors(uint16_t form)
{
    CollisionMeshDesc desc = MakeTriangleMesh(
        {P(0, 0, 0), P(0, 0, 4), P(4, 0, 4), P(4, 0, 0), P(0, -2, 0), P(0, -2, 4), P(4, -2, 4), P(4, -2, 0)},
        {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}});
    desc.form = form;
    return desc;
}

// One part of the stack below: a square of two triangles facing +y over x, z in [0, 1].
inline CollisionMeshDesc Piece(float y)
{
    CollisionMeshDesc d = MakeTriangleMesh({P(0, y, 0), P(0, y, 1), P(1, y, 1), P(1, y, 0)}, {{0, 1, 2}, {0, 2, 3}});
    d.form = kCollMeshTree;
    return d;
}

// Three parts stacked at heights 0, -1 and -2; without an actor each part is placed by the
// identity. With flags, the mesh also carries a translation.
inline CollisionMeshDesc StackedParts(uint32_t flags = 0)
{
    CollisionMeshDesc d;
    d.form = kCollMeshParts;
    d.boxFromVertices = false;
    d.flags = flags;
    d.translation = flags ? P(5, 7, -3) : P(0, 0, 0);
    CollisionMeshDesc root = Piece(0);
    root.parts = {Piece(-1), Piece(-2)};
    d.parts = {root};
    return d;
}

} // namespace test_support
