#pragma once
// The collision primitives a GPU particle system's collision pass reads: the simulation's
// bodies near the emitter gathered into a small texture of four 16-bit floats a texel, in five
// blocks one after the other (spheres, axis-aligned boxes, oriented boxes, planes, triangles).
// Spheres, their velocities and triangles are in the emitter's space; box corners, box centres
// and plane distances are only shifted by the emitter's world position.

#include "maths/box.h"
#include "maths/maths_types.h"

#include <cstdint>

struct SimWorld;
struct CollTriangle;

constexpr int kGpuMaxSpheres = 30;
constexpr int kGpuMaxAABoxes = 20;
constexpr int kGpuMaxBoxes = 20;
constexpr int kGpuMaxPlanes = 10;
constexpr int kGpuMaxTriangles = 250;
constexpr int kGpuTexelsPerSphere = 2;
constexpr int kGpuTexelsPerAABox = 2;
constexpr int kGpuTexelsPerBox = 3;
constexpr int kGpuTexelsPerPlane = 1;
constexpr int kGpuTexelsPerTriangle = 4;
// Every texel the blocks can fill.
constexpr int kGpuMaxCollisionTexels = kGpuMaxSpheres * kGpuTexelsPerSphere + kGpuMaxAABoxes * kGpuTexelsPerAABox +
                                       kGpuMaxBoxes * kGpuTexelsPerBox + kGpuMaxPlanes * kGpuTexelsPerPlane +
                                       kGpuMaxTriangles * kGpuTexelsPerTriangle;
static_assert(kGpuMaxCollisionTexels == 1170);
// Room of the mesh queries.
constexpr int kGpuTriangleBufferRecords = 2048;
// The body flag of bodies that take no part in collisions.
constexpr uint32_t kGpuSkippedBodyFlag = 0x2;

struct GpuCollisionCounts {
    int32_t spheres;
    int32_t aaBoxes;
    int32_t boxes;
    int32_t planes;
    int32_t triangles;
};

// The emitter as the gathering sees it: its world position, the inverse of its world matrix
// and the world box around its turned local bounds.
struct GpuCollisionSpace {
    Vector3 position;
    Matrix44 inverse;
    AABox region;
};

// The world box around local bounds: their centre carried by the world position, and the half
// extents spread over the matrix's axes (sum over i of |e_i M[i][j]|).
AABox GpuCollisionRegion(const Vector3& localMin, const Vector3& localMax, const Matrix44& world,
                         const Vector3& worldPosition);

// Where the texels go: a locked texture level of `width` x `height` texels, `pitch` bytes a row;
// texel n is written at row n / width. Nothing is written past the level.
struct GpuTexelTarget {
    uint8_t* bits;
    int32_t width;
    int32_t height;
    int32_t pitch;
};

// What the triangle block needs: both buffers (kGpuTriangleBufferRecords each) and the largest
// mesh (in triangles) that is queried; without buffers no triangles are gathered.
struct GpuMeshQuery {
    bool enabled;
    int32_t maxMeshSize;
    CollTriangle* triangles;
    uint16_t* scratch;
};

// Picks the bodies of the first four blocks in one walk of the world's ring (each block in ring
// order, cut at its limit), the meshes in a second, and writes the texels; the counts written.
GpuCollisionCounts GpuGatherCollisions(const SimWorld* world, const GpuCollisionSpace& space, const GpuMeshQuery& meshes,
                                       GpuTexelTarget* target);

// A triangle's edge from a to b as the collision texel holds it: the unit edge with 1 / its
// length in w; false for an edge of zero length (or not finite), whose reciprocal would be
// infinite.
bool GpuTriangleEdge(const Vector3& a, const Vector3& b, Vector4* out);
