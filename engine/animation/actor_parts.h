#pragma once
// The records of merged model parts: a model instance that stands for many placed copies of
// meshes keeps its parts, one part instance per drawable part (matrices, sphere, fade), one
// batch group per mesh and material, and a bounding-volume tree over the part instances. All
// of them live in a few flat arrays; the per-view lists are threaded through the part
// instances so that listing a part allocates nothing.

#include <cstddef>
#include <cstdint>

#include "maths/maths_types.h"

struct CQDataReader;

// Vertex streams of one mesh's buffer set.
constexpr int kMeshBufferStreams = 3;
constexpr int kRemapLists = 3;

// Vertex buffers of one mesh: per stream one buffer per node (one for a skinned mesh).
struct VertexBufferSet {
    uint32_t modelNameHash;  // 0: no buffers are looked up
    void** streams[kMeshBufferStreams];
    uint32_t counts[kMeshBufferStreams];
};

// Three lists of integer pairs, shared between instances and parts by reference count.
// Each list is one zeroed block of count x 8 bytes: the first values, then the second ones.
struct RemapRecord {
    uint16_t counts[kRemapLists];
    uint32_t* second[kRemapLists];
    uint32_t* first[kRemapLists];
    void* blocks[kRemapLists];
    int32_t references;
};

// A new record with no lists and one reference; null when out of memory.
RemapRecord* CreateRemapRecord();
// Reallocates one list (zeroed); a count of 0 frees it. 0 when out of memory (the list is
// then empty).
int SetRemapListCount(RemapRecord* record, int list, int count);
void ClearRemapList(RemapRecord* record, int list);
// Reads a flag integer and, when it is not 0, for each list a count and that many pairs.
// A new record is made when the holder has none. 0 on a bad count or no memory.
int ReadRemapLists(CQDataReader& reader, RemapRecord** holder);
// The holder shares the record (a reference is added); its old one is released.
void ShareRemapRecord(RemapRecord** holder, RemapRecord* record);
// Drops the holder's reference; the record is freed at 0.
void ReleaseRemapRecord(RemapRecord** holder);

// One placed part of a merged model; the last record of an instance's array is its own.
struct ActorPart {
    RemapRecord* remap;
    uint32_t meshHash;
    const void* mesh;
    uint32_t key;
    float radiusScale;
    const Vector4* shapes;   // shapeCount x 3 four-float vectors, or null
    int32_t shapeCount;
    const float* shapeBox;   // 8 floats, or null
    VertexBufferSet vertexBuffers;
    Vector3 position;
    float one;
    Quaternion orientation;
    Vector3 scale;
};

struct BatchGroup;

// A drawable part, ready for the walk and the draw. What the per-view walk reads and writes
// of every visible part shares the first cache line.
struct alignas(64) PartInstance {
    Vector3 centre;
    float radius;
    float fadeStartSize;
    float screenSize;
    float fullSize;
    float fadeFactor;
    float fade[2];
    uint8_t placed;          // taken by a tree node while the tree is built
    PartInstance* next[2];   // the per-pass lists
    BatchGroup* group;       // the lead group of its mesh
    const ActorPart* source; // the part record it was made from
    // The projection and view-projection matrices of the render mode current when the part
    // was listed: the instance keeps one pair per pass for all the parts it lists.
    const Matrix44* renderMatrices;
    Matrix44 transposed;
    Matrix44 world;
};
static_assert(offsetof(PartInstance, next) + sizeof(PartInstance::next) <= 64,
              "the walk's fields of a part share its first cache line");

// Set flags of a batch group.
constexpr uint8_t kGroupFirstSet = 0x1;
constexpr uint8_t kGroupSecondSet = 0x2;
constexpr uint8_t kGroupThirdSet = 0x4;
constexpr uint8_t kGroupLead = 0x8;
constexpr uint8_t kGroupScaled = 0x10;

// Lists of a lead group: per pass, the normal and the fading parts.
constexpr int kGroupLists = 4;
inline int GroupListIndex(int pass, bool fading)
{
    return pass * 2 + (fading ? 1 : 0);
}

struct BatchGroup {
    uint16_t instanceCount;
    uint16_t firstInstance;
    const void* mesh;
    int16_t materialCount;
    uint16_t nextLead;       // groups to the next lead group, 0 when none
    uint8_t setFlags;
    void* material;
    PartInstance* lists[kGroupLists];
    PartInstance* tails[kGroupLists];  // the last part of each list, for appending
    BatchGroup* lead;        // a lead group's own address
};

// Empties a lead group's two lists of a pass.
inline void ClearGroupLists(BatchGroup& group, int pass)
{
    for (int list = GroupListIndex(pass, false); list <= GroupListIndex(pass, true); ++list) {
        group.lists[list] = nullptr;
        group.tails[list] = nullptr;
    }
}

struct PartLeaf {
    PartInstance* instance;
    BatchGroup* group;
};

constexpr uint16_t kTreeFirstChildFollows = 0x1;

// The leaves of a node's whole subtree follow its own leaves in the leaf array.
struct PartTreeNode {
    PartTreeNode* second;
    PartLeaf* leaves;
    uint16_t leafCount;
    uint16_t flags;
    uint32_t subtreeLeaves;
    Vector3 boxCentre;
    Vector4 boxHalf;
    Vector3 contentCentre;
    Vector4 contentHalf;
};
