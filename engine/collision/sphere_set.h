#pragma once
// Sphere sets made from other shapes, and the one-block layout every sphere set made here
// uses: the header (count, pointer to the first sphere) followed by the spheres themselves.
// The header holds a pointer, so it grows with the pointer width; the spheres keep their
// 32-byte layout and, at 8-byte pointers, their 16-byte alignment.

#include "engine/collision/shape.h"

#include <cstddef>
#include <cstdint>

// Where the spheres start in a block: the header's size at the given pointer width (the count
// padded to the pointer's alignment, then the pointer).
constexpr size_t collSphereSetHeaderSize(size_t pointerWidth)
{
    return pointerWidth + pointerWidth;
}
// The whole block for `count` spheres.
constexpr size_t collSphereSetBlockSize(int32_t count, size_t pointerWidth = sizeof(void*))
{
    return collSphereSetHeaderSize(pointerWidth) + size_t(count > 0 ? count : 0) * sizeof(CollSphere);
}
static_assert(collSphereSetHeaderSize(sizeof(void*)) == sizeof(CollSphereSet));
static_assert(collSphereSetHeaderSize(4) == sizeof(CollSphereSetRecord<CollPointer32>));
static_assert(collSphereSetHeaderSize(sizeof(void*)) % alignof(CollSphere) == 0);

// Writes the header of a block: the count and the pointer to the spheres that follow it.
CollSphereSet* collSphereSetInitBlock(void* block, int32_t count);

// Builders of a sphere set approximating a shape, in one block from the parameters given or the
// "Collision Geometry" category's. `count` 0 asks for the builder's own count. Null when the
// shape is not of the builder's kinds, cannot be approximated (a cylinder not taller than its
// diameter, a cone not taller than its base radius), has a size that is not positive (a zero
// or negative radius, height or half extent; a capsule's core may be 0), or the block cannot be
// had. Cylinders, capsules and cones (upright or framed) are built from their base point along
// their axis, boxes (axis-aligned or oriented) about their own centre.
CollSphereSet* collSphereSetFromCylinder(const CollShape* shape, int32_t count, const AllocParams* params);
CollSphereSet* collSphereSetFromCapsule(const CollShape* shape, int32_t count, const AllocParams* params);
CollSphereSet* collSphereSetFromCone(const CollShape* shape, int32_t count, const AllocParams* params);
CollSphereSet* collSphereSetFromBox(const CollShape* shape, int32_t count, const AllocParams* params);

// Replaces a cylinder, box, capsule or cone by a sphere set made by its builder, set up as a
// shape that owns the set, with the whole mass of the shape. In place the record itself is set
// up again (where it lies: a record in caller storage stays so marked, one made by set-up stays
// freeable), and the former data record is left to its owner; otherwise a new shape is made.
// A shape of another kind gives null; one the builder refuses is returned unchanged.
CollShape* collShapeToSphereSet(CollShape* shape, int32_t count, int inPlace, const AllocParams* params);

// Multiplies the lengths of a data record by `factor` (nothing for a factor of exactly 1, nor
// for planes, triangle lists, meshes, compounds, user shapes and kinds 18 and 19). Orientations
// and a triangle's normal are left as they are.
void collShapeScaleData(void* data, int32_t kind, float factor);
