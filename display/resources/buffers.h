#pragma once
// Vertex buffers (resource type 29) and index buffers (type 30): one or two device buffers,
// the second written and drawn on odd frames so that a frame never writes what the frame
// before it still draws from; kept in memory across a lost device and refilled afterwards.
// Also the draws: from user memory, from a vertex buffer, and indexed.

#include "platform/kernel/files/resource_registry.h"

#include <cstdint>

struct AllocParams;
struct IDirect3DVertexBuffer9;
struct IDirect3DIndexBuffer9;
struct bdVertexFormat;

constexpr int kBufferNameSize = 32;

// Vertex buffer creation flags.
constexpr uint32_t kVertexBufferSingle = 0x1;
constexpr uint32_t kVertexBufferDynamic = 0x2;
constexpr uint32_t kVertexBufferDynamicWriteOnly = 0x4;
constexpr uint32_t kVertexBufferBothMarks = 0x8;
constexpr uint32_t kVertexBufferStaticDefault = 0x10;  // its contents do not survive a lost device
constexpr uint32_t kVertexBufferSoftware = 0x20;
constexpr uint32_t kVertexBufferPresetSize = 0x100000;

// Index buffer creation flags.
constexpr uint32_t kIndexBufferSingle = 0x1;
constexpr uint32_t kIndexBufferDynamic = 0x2;
constexpr uint32_t kIndexBufferDynamicWriteOnly = 0x4;
constexpr uint32_t kIndexBuffer32Bit = 0x20;

// State flags of both kinds.
constexpr uint32_t kBufferDoubled = 0x200000;
constexpr uint32_t kBufferChanged0 = 0x1000000;
constexpr uint32_t kBufferChanged1 = 0x2000000;
constexpr uint32_t kBufferCopy1Locked = 0x4000000;

// Lock flags.
constexpr uint32_t kVertexLockCopy0 = 0x10000;
constexpr uint32_t kVertexLockCopy1 = 0x20000;
constexpr uint32_t kVertexLockDiscard = 0x40000;
constexpr uint32_t kIndexLockCopy0 = 0x1000;
constexpr uint32_t kIndexLockCopy1 = 0x2000;
constexpr uint32_t kIndexLockDiscard = 0x400;
constexpr uint32_t kBufferLockReadOnly = 0x100;
constexpr uint32_t kBufferLockNoOverwrite = 0x800;

// Primitive types of the draws.
constexpr int kPrimitivePoints = 0;
constexpr int kPrimitiveLines = 1;
constexpr int kPrimitiveLineStrip = 2;
constexpr int kPrimitiveTriangles = 3;
constexpr int kPrimitiveTriangleStrip = 4;
constexpr int kPrimitiveTriangleFan = 5;
constexpr int kPrimitiveQuadStrips = 6;
constexpr int kPrimitiveNothing = 7;
constexpr int kPrimitiveQuadFans = 8;

// The stored records: the fields by byte offset (the first 48 bytes are the kernel's header).
constexpr uint32_t kVertexRecordCount = 56;
constexpr uint32_t kVertexRecordStride = 60;
constexpr uint32_t kVertexRecordFlags = 64;
constexpr uint32_t kVertexRecordKind = 68;
constexpr uint32_t kVertexRecordFormatHash = 84;
constexpr uint32_t kVertexRecordDataOffset = 88;
constexpr uint32_t kVertexRecordState = 96;
constexpr uint32_t kVertexRecordSize = 108;
constexpr uint32_t kIndexRecordCount = 48;
constexpr uint32_t kIndexRecordFlags = 56;
constexpr uint32_t kIndexRecordDataOffset = 76;
constexpr uint32_t kIndexRecordState = 84;
constexpr uint32_t kIndexRecordSize = 96;

struct bdVertexBuffer {
    bkResource header;
    IDirect3DVertexBuffer9* device[2];
    uint32_t count;
    uint32_t stride;
    uint32_t creationFlags;
    uint32_t kind;  // built-in vertex kind whose shaders the draws bind; 127 none
    bdVertexBuffer* next;
    bdVertexBuffer* previous;
    bdVertexFormat* format;
    uint32_t formatHash;
    uint32_t stateFlags;
    void* memory[2];  // the contents while the device is lost
    char name[kBufferNameSize];
};

struct bdIndexBuffer {
    bkResource header;
    uint32_t count;
    uint32_t indexSize;
    uint32_t creationFlags;
    IDirect3DIndexBuffer9* device[2];
    bdIndexBuffer* next;
    bdIndexBuffer* previous;
    uint32_t stateFlags;
    void* memory[2];
    char name[kBufferNameSize];
};

int bdCreateVertexBuffer(const char* name, bdVertexBuffer** out, uint32_t count, int kind, uint32_t flags,
                         const AllocParams* params, int preset, uint32_t size);
int bdCreateVertexBufferForFormat(const char* name, bdVertexBuffer** out, uint32_t count, bdVertexFormat* format,
                                  uint32_t flags, const AllocParams* params, int preset, uint32_t size);
bdVertexBuffer* bdCreateVertexBufferForStream(const char* name, int stream, uint32_t count, bdVertexFormat* format,
                                              uint32_t flags, const AllocParams* params, int preset,
                                              uint32_t presetSize);
int bdCreateIndexBuffer(const char* name, bdIndexBuffer** out, uint32_t count, uint32_t flags,
                        const AllocParams* params);

bkResource* bdFixupVertexBufferResource(Package* package, const char* packageName, uint32_t nameHash,
                                        int* registerFlag, void* data, uint32_t dataSize);
int bdReleaseVertexBufferResource(bkResource* resource);
bkResource* bdFixupIndexBufferResource(Package* package, const char* packageName, uint32_t nameHash,
                                       int* registerFlag, void* data, uint32_t dataSize);
int bdReleaseIndexBufferResource(bkResource* resource);

void bdSuspendVertexBuffers();
void bdResumeVertexBuffers();
void bdSuspendIndexBuffers();
void bdResumeIndexBuffers();

void* bdVertexBufferLock(bdVertexBuffer* buffer, uint32_t flags);
void* bdVertexBufferLockWrap(bdVertexBuffer* buffer, uint32_t flags);
void bdVertexBufferUnlock(bdVertexBuffer* buffer);
void* bdIndexBufferLock(bdIndexBuffer* buffer, uint32_t flags);
void bdIndexBufferUnlock(bdIndexBuffer* buffer);
uint32_t bdFillVertexBuffer(bdVertexBuffer* buffer, const void* data, uint32_t size);
uint32_t bdFillIndexBuffer(bdIndexBuffer* buffer, const void* data, uint32_t size);

void bdMarkVertexBufferDirty(bdVertexBuffer* buffer, int both);
int bdIsVertexBufferDirty(const bdVertexBuffer* buffer, int both);
void bdClearVertexBufferDirty(bdVertexBuffer* buffer, int both);
uint32_t bdGetVertexBufferCount(const bdVertexBuffer* buffer);

// The copy (0 or 1) the current frame writes and draws.
int bdVertexBufferFrameCopy(const bdVertexBuffer* buffer);
int bdIndexBufferFrameCopy(const bdIndexBuffer* buffer);

void bdSetVertexBuffer(bdVertexBuffer* buffer);
void bdSetIndexBuffer(bdIndexBuffer* buffer);
bdVertexBuffer* bdGetCurrentVertexBuffer();
bdIndexBuffer* bdGetCurrentIndexBuffer();
void bdSetStreamSource(int stream, bdVertexBuffer* buffer, uint32_t offset, uint32_t stride);
// The device was made or reset: the next set reaches it whatever was current.
void bdForgetCurrentBuffers();

int bdDrawPrimitive(int type, const void* vertices, int count, int kind);
int bdDrawPrimitiveDefault(int type, const void* vertices, int count);
int bdDrawPrimitiveSprite(int type, const void* vertices, int count);
int bdDrawVertexBuffer(int type, bdVertexBuffer* buffer, int first, int count);
int bdDrawIndexedVertexBuffer(int type, bdIndexBuffer* indices, int first, int count, bdVertexBuffer* vertices);
