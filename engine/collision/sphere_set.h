#pragma once
// The one-block layout every sphere set made here uses: the header (count, pointer to the
// first sphere) followed by the spheres themselves.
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

