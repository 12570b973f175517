#pragma once
// Vertex formats: the layout of one vertex (its elements, their streams, offsets and storage,
// the vertex size) and the Direct3D 9 vertex declaration built from it. Formats come from
// packages (resource type 23, "VertexFormat") and from the 52 built-in vertex kinds, whose
// formats live as long as the device. Single vertices of any format are converted to and from
// four-float element values, one per usage slot.

#include "platform/kernel/files/resource_registry.h"

#include <cstdint>

struct AllocParams;
struct IDirect3DVertexDeclaration9;
struct _D3DVERTEXELEMENT9;

constexpr int kVertexMaxElements = 32;
constexpr int kVertexUsageSlots = 21;
constexpr int kVertexStreams = 8;
constexpr int kVertexKindCount = 52;
// In every kind-taking call: the current vertex format.
constexpr int kVertexKindCurrent = 127;

// Component kinds of an element; 0 marks an empty entry.
constexpr uint32_t kElementPackedColour = 1;
constexpr uint32_t kElementUnsignedBytes = 2;
constexpr uint32_t kElementShorts = 3;
constexpr uint32_t kElementPacked101010 = 5;
constexpr uint32_t kElementHalfFloats = 7;
constexpr uint32_t kElementFloats = 8;

// Element flags.
constexpr uint8_t kElementUnsigned = 0x1;
constexpr uint8_t kElementNormalised = 0x2;

// Usage slots: 0 position, 1 normal, 2 and 3 colours, 4 to 19 texture coordinates 0 to 15,
// 20 no device usage.
constexpr uint32_t kUsagePosition = 0;
constexpr uint32_t kUsageNormal = 1;
constexpr uint32_t kUsageColour0 = 2;
constexpr uint32_t kUsageColour1 = 3;
constexpr uint32_t kUsageTexCoord0 = 4;
constexpr uint32_t kUsageTexCoordLast = 19;
constexpr uint32_t kUsageNone = 20;

// Data codes: the engine's meaning of an element (below 64).
constexpr uint32_t kDataPosition = 0;
constexpr uint32_t kDataNormal = 2;
constexpr uint32_t kDataColour = 6;
constexpr uint32_t kDataTexCoord0 = 10;
constexpr uint32_t kDataCodeLimit = 64;

// The description's element entry (16 bytes where it is stored).
struct bdVertexElementDesc {
    uint8_t stream;
    uint8_t offset;
    uint8_t count;
    uint8_t flags;
    uint32_t kind;
    uint32_t usage;
    uint32_t dataCode;
};

// A vertex format's description (528 bytes where it is stored: a 16-byte header, then the
// elements).
struct bdVertexFormatDesc {
    uint8_t vertexSize;
    uint8_t strides[kVertexStreams];
    uint8_t elementCount;
    bdVertexElementDesc elements[kVertexMaxElements];
};

constexpr uint32_t kVertexDescHeaderSize = 16;
constexpr uint32_t kVertexDescElementSize = 16;
constexpr uint32_t kVertexDescSize = kVertexDescHeaderSize + kVertexDescElementSize * kVertexMaxElements;
// The package record: the 48-byte resource header, the description, the kind code.
constexpr uint32_t kVertexFormatRecordDesc = 48;
constexpr uint32_t kVertexFormatRecordKind = kVertexFormatRecordDesc + kVertexDescSize;
constexpr uint32_t kVertexFormatRecordSize = kVertexFormatRecordKind + 4;

// One usage slot of a format.
struct bdVertexSlot {
    int16_t offset;  // -1 when the slot is empty
    uint8_t count;
    uint8_t stream;
    uint32_t kind;   // 0 when empty
    uint32_t dataCode;
};

struct bdVertexFormat {
    bkResource header;  // use count 1 for a format the display owns
    uint8_t strides[kVertexStreams];
    uint8_t vertexSize;
    uint8_t elementCount;
    uint8_t streamCount;
    uint32_t kindCode;
    bdVertexSlot slots[kVertexUsageSlots];
    uint32_t vertexSizeWord;  // vertex buffers take their stride from this word
    uint32_t elementCountWord;
    _D3DVERTEXELEMENT9* declarationElements;  // element count + 1 entries behind the record
    IDirect3DVertexDeclaration9* declaration;
};

// What bdUnpackVertex reads and bdPackVertex writes; the callers own both.
struct bdVertexReader {
    const bdVertexFormat* format;
    uint32_t stride;
    const uint8_t* data;
};
struct bdVertexWriter {
    const bdVertexFormat* format;
    const float (*values)[4];  // one per usage slot
    uint32_t stride;
    uint32_t count;
    uint8_t* position;
};

// Reads a stored description (at least kVertexDescSize bytes), field by field.
void bdReadVertexFormatDesc(const uint8_t* bytes, bdVertexFormatDesc* out);

// Null when the description has an element the device cannot take, when no device is there
// to make the declaration, or without memory.
bdVertexFormat* bdCreateVertexFormat(const bdVertexFormatDesc* desc, uint32_t kindCode, int instanced,
                                     const AllocParams* params);
bdVertexFormat* bdCreateVertexFormatResource(const bdVertexFormatDesc* desc, uint32_t kindCode, int instanced,
                                             const AllocParams* params);
bkResource* bdFixupVertexFormatResource(Package* package, const char* packageName, uint32_t nameHash,
                                        int* registerFlag, void* data, uint32_t dataSize);
int bdReleaseVertexFormatResource(bkResource* resource);

IDirect3DVertexDeclaration9* bdSetVertexFormat(bdVertexFormat* format, int force);
bdVertexFormat* bdGetCurrentVertexFormat();
void bdSetVertexFormatForKind(int kind, int force);
bdVertexFormat* bdGetVertexFormatForKind(int kind);
bdVertexFormat* bdGetInstancedVertexFormatForKind(int kind);
// Instanced formats are made current by kind only while instancing is switched on.
void bdSetVertexInstancing(int on);
// The device forgets its declaration (a reset): the next set reaches it whatever it was.
void bdForgetVertexDeclaration();

int bdGetVertexFormatSize(const bdVertexFormat* format);
int bdGetVertexElementOffset(const bdVertexFormat* format, int slot);
uint32_t bdGetVertexElementKind(const bdVertexFormat* format, int slot);
int bdGetVertexElementCount(const bdVertexFormat* format, int slot);
int bdFindVertexFormatElement(const bdVertexFormat* format, uint32_t dataCode, int* slot);
int bdGetVertexFormatStride(int kind);
int bdGetVertexFormatInfo(int kind, int* position, int* normal, int* texCoord0, int* colour, int* texCoord1,
                          int* texCoord2, int* texCoord3);

// values: one four-float value per usage slot. A data code whose bit is in the raw mask is
// copied as stored instead of converted.
void bdUnpackVertex(const bdVertexReader* reader, uint32_t index, float (*values)[4], uint32_t rawMaskLow,
                    uint32_t rawMaskHigh);
void bdPackVertex(bdVertexWriter* writer, uint32_t rawMaskLow, uint32_t rawMaskHigh);

// The built-in kinds' descriptions (null for a kind without one) and their formats, made with
// the built-in shaders when the device opens and released when it closes.
const bdVertexFormatDesc* bdGetBuiltInVertexDesc(int kind);
int bdCreateBuiltInVertexFormats();
void bdReleaseBuiltInVertexFormats();
