#pragma once
// Geometry many renderers share, each a reference-counted singleton that its first user makes
// and its last user frees: the full-screen triangle with its stream and draw records, the two
// immediate index buffers (the second holds quad-list indices), and the container vertex
// buffers, one per fixed vertex layout, that dynamic producers append to during a frame. The
// dynamic buffers stay locked for writing all frame and are unlocked only around the present.

#include "platform/kernel/memory/memory.h"

#include <cstdint>

struct RenderCommand;
struct bdVertexBuffer;
struct bdIndexBuffer;
struct bdVertexFormat;
struct bdVertexFormatDesc;

struct FullScreenShapeProducer {
    bdVertexBuffer* position;       // "FullScreenShapeProducer::Position", 8-byte vertices
    bdVertexBuffer* position1UV;    // "FullScreenShapeProducer::Position1UV", 16-byte vertices
    bdVertexFormat* positionFormat;
    bdVertexFormat* position1UVFormat;
    RenderCommand* positionStreams;
    RenderCommand* position1UVStreams;
    RenderCommand* draw;            // one triangle from vertex 0
    uint8_t* commands;              // the block holding the three records

    static FullScreenShapeProducer* Acquire(const AllocParams* params);
    // Clears the caller's pointer and drops its reference; nothing for a null pointer.
    static void Release(FullScreenShapeProducer** shape);
    static int References();
    static FullScreenShapeProducer* Instance();
};
constexpr uint32_t kFullScreenVertices = 3;

// One immediate index buffer.
struct ImmediateIndexSlot {
    uint32_t requested;
    uint32_t created;
    uint32_t used;
    bdIndexBuffer* buffer;
    uint16_t* locked;  // null while unlocked
};
constexpr int kImmediateIndexSlots = 2;
constexpr uint32_t kImmediateIndexDefaults[kImmediateIndexSlots] = {1000, 3000};

namespace ImmediateIndexBuffers {
void Acquire();
void Release();
// A new count for a slot, taken at the next rebuild; false when it is the count already asked.
bool Request(int slot, uint32_t count);
void Rebuild();
int References();
bool Dirty();
ImmediateIndexSlot& Slot(int slot);
} // namespace ImmediateIndexBuffers

// Locks (rebuilding first when asked to) and unlocks slots below the limit.
void bdLockImmediateIndexBuffers(int slots);
void bdUnlockImmediateIndexBuffers(int slots);

// One container vertex buffer: up to two streams of one layout.
struct ContainerSlot {
    uint32_t requested;
    uint32_t created;
    uint32_t used;
    bdVertexBuffer* streams[2];
    uint8_t* locked[2];
};
constexpr int kContainerSlots = 11;
constexpr uint32_t kContainerDefaults[kContainerSlots] = {2048, 4096, 4096, 2048, 2048, 8192,
                                                          2048, 4096, 2048, 2048, 0};

namespace ContainerBuffers {
void Acquire();
void Release();
void Lock();
void Unlock();
bool Request(int slot, uint32_t count);
void Rebuild();
int References();
bool Dirty();
ContainerSlot& Slot(int slot);
bdVertexFormat* Format(int slot);
// The layout of a slot, as the display's vertex-format descriptions give it.
const bdVertexFormatDesc& Layout(int slot);
// Asks again for the configured counts of the container slots and of both immediate index
// slots (kContainerDefaults, kImmediateIndexDefaults): a slot whose count another caller
// changed is rebuilt at its next lock, the others stay as they are.
void ApplyCapacities();
} // namespace ContainerBuffers

// The back end's part of the frame's end: the dynamic buffers unlocked before the present and
// locked again after it.
void UnlockSharedGeometry();
void LockSharedGeometry();
