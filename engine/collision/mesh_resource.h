#pragma once
// Collision mesh resources (type CMES), placed instances of their meshes and the box query.
//
// A mesh resource holds its mesh record inside the package record, at the first 16-byte
// boundary from byte 48, or stored apart: then the record names a shared data block by an
// identifier and carries the read request of that block at byte 48; packages that name the
// same block share one copy by use count. The package bytes are never written: loading reads
// the record into a view (collMeshRead) kept in the resource, beside the marks the format once
// wrote into the bytes (fixed up, stored apart).

#include "engine/collision/mesh.h"
#include "platform/kernel/files/decompression.h"
#include "platform/kernel/files/resource_registry.h"

#include <cstddef>
#include <cstdint>

// Byte offsets of the stored resource record.
constexpr uint32_t kCollMeshResourceFlags = 7;           // flag byte
constexpr uint32_t kCollMeshResourceIdentifier = 8;      // shared block identifier (stored apart)
constexpr uint32_t kCollMeshResourceBody = 48;           // the mesh record, or the read request
constexpr uint32_t kCollMeshRequestPositionLow = 0;      // request fields, from the request
constexpr uint32_t kCollMeshRequestPositionHigh = 4;
constexpr uint32_t kCollMeshRequestBlock = 8;            // run time; never read from the file
constexpr uint32_t kCollMeshRequestStoredSize = 16;
constexpr uint32_t kCollMeshRequestDataSize = 24;
constexpr uint32_t kCollMeshRequestKind = 28;
constexpr uint32_t kCollMeshRequestResource = 32;        // run time; never read from the file
constexpr uint32_t kCollMeshRequestSize = 40;
// The flag byte's bits.
constexpr uint8_t kCollMeshStoredApart = 0x1;
constexpr uint8_t kCollMeshFixedUp = 0x8;
// The data kind of a shared collision block.
constexpr uint32_t kCollMeshSharedKind = 3;
// The largest shared block a request may ask for.
constexpr uint32_t kCollMeshMaxSharedSize = 64u << 20;

// A shared block of a mesh stored apart: the block, its size and the view read from it once
// its package's reads are done.
struct CollMeshSharedBlock {
    void* block;
    uint32_t size;
    uint32_t identifier;
    CollMesh* view;
    int keptHere;  // the shared table could not take it: the one resource that made it frees it
};

// The live resource.
struct CollMeshResource {
    bkResource header;
    uint32_t tag;          // kCollMeshResourceTag: a section of this type came from here
    uint8_t flags;         // the flag byte's bits as loading left them
    CollMesh* view;        // a mesh stored inside; null until read
    CollMeshSharedBlock* shared;
    StreamedSection section;
};
constexpr uint32_t kCollMeshResourceTag = 0x534D4F43;

// The mesh record of a resource, or null while it is not (or could not be) fixed up.
CollMesh* collMeshHeader(const bkResource* resource);
// 1 once the resource's mesh is fixed up.
int collMeshIsFixedUp(const bkResource* resource);
// Reads the mesh of a resource into its view and marks it fixed up; 0 (one message from the
// reader) when the record cannot be used.
int collMeshFixup(bkResource* resource);

// The load and release handlers of the type, and the hook that fixes up a block stored apart
// once its read is done.
bkResource* collMeshResourceLoad(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag,
                                 void* data, uint32_t dataSize);
int collMeshResourceRelease(bkResource* resource);
void collMeshFinishSection(StreamedSection* section);
// Installs both handlers and the section hook; the removal takes all three away.
void collMeshInstallResourceType();
void collMeshRemoveResourceType();

// A placed copy of a mesh record with the resource it came from.
template <template <class> class P, class Mesh>
struct CollMeshInstanceRecord {
    Mesh mesh;
    P<const bkResource> source;
};
using CollMeshInstance = CollMeshInstanceRecord<CollPtr, CollMesh>;
using CollMeshInstance32 = CollMeshInstanceRecord<CollPointer32, CollMeshRecord<CollPointer32>>;
// At 4-byte pointers: the 448-byte record, then the source pointer.
static_assert(offsetof(CollMeshInstance32, source) == kCollMeshStoredSize);

// With storage the copy is made there (borrowed storage), else allocated from the default heap's
// current category. Null with a message for a resource that is not fixed up.
CollMeshInstance* collMeshCreateInstance(CollMeshInstance* storage, const bkResource* resource,
                                         const Vector3* translation, const Quaternion* rotation);
// The same for a mesh given directly, with the resource it came from, or null for a mesh read
// outside any resource (such a copy is not counted in a resource's placed copies).
CollMeshInstance* collMeshCreateInstanceOf(CollMeshInstance* storage, const CollMesh* mesh,
                                           const bkResource* resource, const Vector3* translation,
                                           const Quaternion* rotation);
// Returns the instance when its storage is borrowed (marked released), else frees it: null.
CollMeshInstance* collMeshReleaseInstance(CollMeshInstance* instance);

// Placement of grid and tree meshes: the placement matrix, the flags and its inverse.
void collMeshSetTranslation(CollMesh* mesh, const Vector3& translation);
void collMeshSetRotation(CollMesh* mesh, const Quaternion& rotation);
// The smallest and largest projection of the vertices on a direction (placed); the index of the
// first vertex with the largest, -1 without vertices.
int32_t collMeshExtent(float* minimum, float* maximum, const CollMesh* mesh, const Vector3& direction);
// A triangle (placed with placed == 1), its material and its flag byte in the top byte; 0 for an
// index out of range or a triangle whose corners lie outside the mesh.
int collMeshTriangle(const CollMesh* mesh, uint32_t index, CollTriangle* triangle, uint32_t* material,
                     uint32_t* flags, int placed);

// The box query: the triangles whose boxes overlap a box.
struct CollMeshBoxQueryRecord {
    const AABox* box;
    int32_t maximum;
    CollTriangle* triangles;
    uint16_t* indices;  // optional
    int32_t count;
    AABox* boxes;       // optional
};
// Collects up to `maximum` triangles overlapping the box (given in world axes unless
// boxInMeshAxes), with their indices and boxes when asked; returns their number.
int32_t collMeshBoxQuery(const CollMesh* mesh, const AABox& box, CollTriangle* triangles, int32_t maximum,
                         uint16_t* indices, AABox* boxes, int boxInMeshAxes);
// 1 when the maximum was reached.
int collMeshBoxGrid(const CollMesh* mesh, CollMeshBoxQueryRecord* query);
int collMeshBoxTree(const CollMesh* mesh, CollMeshBoxQueryRecord* query);
