#pragma once
// Placed copies of shapes. A body that binds a shape keeps a copy of the shape's data record in
// world coordinates, which the pair tests read: made here, given the shape's sizes, filled from
// the body's placement kind by kind, and released. Triangle lists and user shapes are never
// moved, so their copy is the shape's own record; a mesh's copy is an instance of its mesh, a
// compound's an array of its children's copies, a sphere set's one block.

#include "engine/collision/shape.h"
#include "platform/kernel/memory/memory.h"

#include <cstddef>
#include <cstdint>

// Places `shape`'s data into `placed` for `body` at position and quaternion (as a compound's
// child when a child offset, with or without a child quaternion, is given), sets the body's
// world box (a cube of the body's shape's radius about the placement, then the kind's own box
// under tight bounds) and clears the body's placement-pending state. Nothing happens for a
// shape without a data record or without a placed copy.
void collShapeSetupByKind(SimActor* body, const CollShape* shape, void* placed, const Vector3& position,
                          const Quaternion& quaternion, const Vector3* childOffset, const Quaternion* childQuaternion);

// A placed copy for `shape`: its own data for kinds 4, 14 and 17; for a compound a new array
// of its children's new copies; for a sphere set one block for the header and the spheres (in
// storage when given); for the other kinds with a record the storage unchanged, else a new
// zeroed block. Blocks come from the parameters given or the "Simulation" category. Null for
// kinds without a record (18, 19, out of range) and, with a message, when memory runs out.
void* collShapeCreatePlacedData(void* storage, const CollShape* shape, const AllocParams* params);
// Copies into a placed copy the fields that placement does not write (sizes, a plane, a mesh
// instance at rest, the spheres' radii); compounds child by child.
void collShapeCopySizes(const CollShape* shape, void* placed);
// Releases a placed copy made by collShapeCreatePlacedData (a mesh's instance first, a
// compound's children's copies); the shape's own record is never released here.
void collShapeReleasePlacedData(const CollShape* shape, void* placed);

// A compound's copy: one pointer per child, aligned as a pointer, at the given pointer width.
constexpr size_t collPlacedCompoundSize(int32_t children, size_t pointerWidth = sizeof(void*))
{
    return size_t(children > 0 ? children : 0) * pointerWidth;
}
constexpr size_t collPlacedCompoundAlignment(size_t pointerWidth = sizeof(void*))
{
    return pointerWidth;
}
