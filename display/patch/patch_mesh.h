#pragma once
// Patch meshes: curved surfaces kept in model data as grids of control vertices (bicubic
// Bezier patches sharing their borders, or B-spline surfaces of any degree with uniform or
// clamped knots), tessellated on the processor into one shared grid of kind-0 vertices and
// one triangle strip per patch, and drawn from those strips. Tessellation is cached in the
// record and redone only when the owner marks it dirty or the display's levels change.
//
// The stored record is 64 bytes with 32-bit offsets where addresses go at run time; it is
// only read (bdReadPatchMesh). `bdPatchMesh` is the run-time record beside it, holding the
// stored fields and the addresses they stand for.

#include "display/draw/draw_2d.h"

#include <cstdint>

struct bdTexture;

constexpr uint32_t kPatchKindBezier = 0;
constexpr uint32_t kPatchKindBSpline = 1;

// Flags.
constexpr uint32_t kPatchDirty = 0x1;
// The record's storage belongs to its owner (a model's patch set): freeing keeps it.
constexpr uint32_t kPatchOwnedStorage = 0x80000000u;

// Knot clamping of B-spline surfaces.
constexpr uint32_t kPatchClampStartV = 0x1;
constexpr uint32_t kPatchClampEndV = 0x2;
constexpr uint32_t kPatchClampStartU = 0x4;
constexpr uint32_t kPatchClampEndU = 0x8;
constexpr uint32_t kPatchClampAll = 0xF;

// The display-wide tessellation levels: steps across (U) and down (V) one patch.
constexpr int kPatchDefaultLevel = 16;
constexpr int kPatchMaxLevel = 255;

// The stored record (little-endian).
constexpr uint32_t kPatchRecordSize = 64;
constexpr uint32_t kPatchRecordKind = 0;
constexpr uint32_t kPatchRecordFlags = 4;
constexpr uint32_t kPatchRecordWidth = 8;
constexpr uint32_t kPatchRecordHeight = 12;
constexpr uint32_t kPatchRecordFormat = 16;
constexpr uint32_t kPatchRecordIndices = 20;   // offset from the model data, 0 for none
constexpr uint32_t kPatchRecordControls = 24;  // offset from the model data
constexpr uint32_t kPatchRecordGrid = 28;      // 0 at rest
constexpr uint32_t kPatchRecordClamp = 32;
constexpr uint32_t kPatchRecordStripCount = 36;
constexpr uint32_t kPatchRecordDegree = 40;
constexpr uint32_t kPatchRecordLevels = 44;    // last u, last v, sized-for u, sized-for v
constexpr uint32_t kPatchRecordTexture = 48;   // texture name hash, 0 for none
constexpr uint32_t kPatchRecordStrips = 60;    // 0 at rest

struct bdPatchMesh {
    uint32_t kind;
    uint32_t flags;
    uint32_t width;   // control points across (u)
    uint32_t height;  // control points down (v)
    uint32_t vertexFormat;  // vertex kind of the control vertices (127: the current format)
    const uint8_t* indices;  // width x height 16-bit little-endian control indices, or null
    uint8_t* controls;
    bdQuadVertex* grid;      // owned, made by bdPreparePatchMesh
    uint32_t clamp;
    uint32_t stripCount;     // vertices of one patch's strip
    uint32_t degree;
    uint8_t lastU, lastV;    // levels of the last tessellation
    uint8_t sizedU, sizedV;  // levels the arrays were made for
    uint32_t textureHash;    // as stored
    bdTexture* texture;      // the owner resolves the hash
    bdQuadVertex* strips;    // owned, made by bdPreparePatchMesh

    // Beside the stored fields: the control vertices the control array holds (every index is
    // checked against it), and what preparing found.
    uint32_t controlCount;
    uint32_t patchesAcross;  // 0 when the mesh draws nothing
    uint32_t patchesDown;
    uint16_t stride;
    int16_t positionAt, normalAt, colourAt, texCoordAt;
};

// The run-time record of the stored record at `record`, whose offsets count from the model
// data `base` of `size` bytes. Index and control offsets are checked against the data; the
// texture is left for the owner to resolve. 0 (and a message) when an offset falls outside
// the data or the control vertex kind is unknown.
int bdReadPatchMesh(bdPatchMesh* mesh, const uint8_t* record, uint8_t* base, uint32_t size);

void bdSetPatchTessellationLevels(int u, int v);
int bdGetPatchTessellationLevelU();
int bdGetPatchTessellationLevelV();

// Sizes the arrays for the current levels (freeing earlier ones); does not tessellate. A mesh
// whose kind, sizes, degree, vertex kind or indices do not hold up gets no patches.
void bdPreparePatchMesh(bdPatchMesh* mesh);
// Tessellates when dirty or when the levels changed (re-sizing first if they did). 1 when
// the strips are ready to draw.
int bdUpdatePatchMesh(bdPatchMesh* mesh);
// Fills the grid and the strips; 0 when the arrays are not sized for the current levels.
int bdTessellatePatchMesh(bdPatchMesh* mesh);
void bdDrawPatchMesh(bdPatchMesh* mesh);
// Frees the arrays; frees the record too (returning null) unless its storage is its owner's.
bdPatchMesh* bdFreePatchMesh(bdPatchMesh* mesh);
