#include "engine/render/shared_geometry.h"

#include "display/resources/buffers.h"
#include "display/vertex/vertex_format.h"
#include "engine/render/render_command.h"
#include "engine/render/render_context.h"
#include "platform/kernel/memory/memory.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t kStaticVertexLock = kVertexLockCopy0;  // 0x10000: the single static copy
constexpr uint32_t kDynamicLock = 0x400;
constexpr const char* kContainerName = "_container";

bdVertexElementDesc Floats(uint8_t stream, uint8_t offset, uint8_t count, uint32_t usage, uint32_t code)
{
    return bdVertexElementDesc{stream, offset, count, 0, kElementFloats, usage, code};
}
bdVertexElementDesc Colour(uint8_t offset)
{
    return bdVertexElementDesc{0, offset, 4, kElementUnsigned | kElementNormalised, kElementPackedColour,
                               kUsageColour0, kDataColour};
}
bdVertexElementDesc TexCoord(uint8_t stream, uint8_t offset)
{
    return Floats(stream, offset, 2, kUsageTexCoord0, kDataTexCoord0);
}
bdVertexElementDesc Position(uint8_t count)
{
    return Floats(0, 0, count, kUsagePosition, kDataPosition);
}
bdVertexElementDesc Normal(uint8_t stream, uint8_t offset)
{
    return Floats(stream, offset, 3, kUsageNormal, kDataNormal);
}

bdVertexFormatDesc Layout(uint8_t stride0, uint8_t stride1, std::initializer_list<bdVertexElementDesc> elements)
{
    bdVertexFormatDesc d{};
    d.vertexSize = stride0;
    d.strides[0] = stride0;
    d.strides[1] = stride1;
    for (const bdVertexElementDesc& e : elements)
        d.elements[d.elementCount++] = e;
    return d;
}

const bdVertexFormatDesc& ShapeLayout(bool withUV)
{
    static const bdVertexFormatDesc position = Layout(8, 0, {Position(2)});
    static const bdVertexFormatDesc position1UV = Layout(16, 0, {Position(2), TexCoord(0, 8)});
    return withUV ? position1UV : position;
}

const bdVertexFormatDesc* ContainerLayouts()
{
    static const bdVertexFormatDesc layouts[kContainerSlots] = {
        Layout(8, 0, {Position(2)}),
        Layout(20, 0, {Position(2), Colour(8), TexCoord(0, 12)}),
        Layout(32, 0, {Position(2), Normal(0, 8), Colour(20), TexCoord(0, 24)}),
        Layout(12, 0, {Position(3)}),
        Layout(16, 0, {Position(3), Colour(12)}),
        Layout(24, 0, {Position(3), Colour(12), TexCoord(0, 16)}),
        Layout(36, 0, {Position(3), Normal(0, 12), Colour(24), TexCoord(0, 28)}),
        Layout(52, 0, {Position(3), Normal(0, 12), Colour(24), TexCoord(0, 28), Floats(0, 36, 4, 5, 4)}),
        Layout(36, 12, {Position(3), Colour(24), TexCoord(0, 28), Normal(1, 0)}),
        Layout(16, 8, {Position(3), Colour(12), TexCoord(1, 0)}),
        Layout(8, 0, {bdVertexElementDesc{0, 0, 4, 0, kElementHalfFloats, kUsagePosition, kDataPosition}}),
    };
    return layouts;
}

// The shared "Render Geometry" allocation parameters.
AllocParams GeometryParams()
{
    AllocParams p = MemoryCategoryTable[kMemCategoryRenderGeometry];
    p.flags |= kAllocNoPool;
    return p;
}

// ---- The full-screen shape ----------------------------------------------------------------

FullScreenShapeProducer* g_shape = nullptr;
int g_shapeReferences = 0;

struct ShapeVertex {
    float x, y, u, v;
};
constexpr ShapeVertex kShapeVertices[kFullScreenVertices] = {{-1, -3, 0, 2}, {-1, 1, 0, 0}, {3, 1, 2, 0}};

bool FillShapeBuffer(bdVertexBuffer* buffer, bool withUV)
{
    auto* out = static_cast<float*>(bdVertexBufferLock(buffer, kStaticVertexLock));
    if (out == nullptr)
        return false;
    for (const ShapeVertex& v : kShapeVertices) {
        *out++ = v.x;
        *out++ = v.y;
        if (withUV) {
            *out++ = v.u;
            *out++ = v.v;
        }
    }
    bdVertexBufferUnlock(buffer);
    return true;
}

void RecordShape(FullScreenShapeProducer* s, RenderCommandWriter& w)
{
    void* position[1] = {s->position};
    void* position1UV[1] = {s->position1UV};
    s->positionStreams = w.AppendSetStreams(position, 0, 1, s->positionFormat);
    s->position1UVStreams = w.AppendSetStreams(position1UV, 0, 1, s->position1UVFormat);
    s->draw = w.AppendDraw(kPrimitiveTriangles, 0, 1);
}

void DestroyShape(FullScreenShapeProducer* s)
{
    bdReleaseVertexBufferResource(reinterpret_cast<bkResource*>(s->position));
    bdReleaseVertexBufferResource(reinterpret_cast<bkResource*>(s->position1UV));
    if (s->positionFormat != nullptr)
        bdReleaseVertexFormatResource(&s->positionFormat->header);
    if (s->position1UVFormat != nullptr)
        bdReleaseVertexFormatResource(&s->position1UVFormat->header);
    bkFree(s->commands, 0);
}

void BuildShape(FullScreenShapeProducer* s, const AllocParams* params)
{
    std::memset(s, 0, sizeof *s);
    s->positionFormat = bdCreateVertexFormat(&ShapeLayout(false), 0, 0, params);
    s->position1UVFormat = bdCreateVertexFormat(&ShapeLayout(true), 0, 0, params);
    // Each layout's own stride: the buffers are not of a built-in vertex kind.
    s->position = bdCreateVertexBufferForStream("FullScreenShapeProducer::Position", 0, kFullScreenVertices,
                                                s->positionFormat, kVertexBufferSingle, params, 0, 0);
    s->position1UV = bdCreateVertexBufferForStream("FullScreenShapeProducer::Position1UV", 0, kFullScreenVertices,
                                                   s->position1UVFormat, kVertexBufferSingle, params, 0, 0);
    if (s->position != nullptr)
        FillShapeBuffer(s->position, false);
    if (s->position1UV != nullptr)
        FillShapeBuffer(s->position1UV, true);
    RenderCommandWriter writer;
    RecordShape(s, writer);
    s->commands = writer.Allocate(params);
    RecordShape(s, writer);
}

// ---- Immediate index buffers ---------------------------------------------------------------

struct {
    int references = 0;
    bool dirty = false;
    AllocParams params{};
    ImmediateIndexSlot slots[kImmediateIndexSlots]{};
} g_indices;

// Quad-list indices up to the last whole quad that fits.
void FillQuadIndices(uint16_t* out, uint32_t count)
{
    const uint32_t quads = count / 6;
    for (uint32_t q = 0; q < quads; ++q) {
        const uint16_t base = uint16_t(4 * q);
        const uint16_t quad[6] = {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2),
                                  uint16_t(base + 3)};
        std::memcpy(out + 6 * q, quad, sizeof quad);
    }
}

// ---- Container buffers ---------------------------------------------------------------------

struct {
    int references = 0;
    bool dirty = false;
    AllocParams params{};
    bdVertexFormat* formats[kContainerSlots]{};
    ContainerSlot slots[kContainerSlots]{};
} g_containers;

} // namespace

FullScreenShapeProducer* FullScreenShapeProducer::Acquire(const AllocParams* params)
{
    if (++g_shapeReferences > 1)
        return g_shape;
    AllocParams allocation = params != nullptr ? *params : MemoryCategoryTable[kMemCategoryDefault];
    allocation.flags |= kAllocDelayed;
    auto* s = static_cast<FullScreenShapeProducer*>(
        bkAlloc(sizeof(FullScreenShapeProducer), &allocation, kAllocKindRaw, 4, __FILE__, __LINE__));
    if (s != nullptr)
        BuildShape(s, params);
    g_shape = s;
    return s;
}

void FullScreenShapeProducer::Release(FullScreenShapeProducer** shape)
{
    if (shape == nullptr || *shape == nullptr)
        return;
    *shape = nullptr;
    if (g_shapeReferences == 0 || --g_shapeReferences > 0)
        return;
    if (g_shape != nullptr) {
        DestroyShape(g_shape);
        bkFree(g_shape, 0);
    }
    g_shape = nullptr;
}

int FullScreenShapeProducer::References()
{
    return g_shapeReferences;
}

FullScreenShapeProducer* FullScreenShapeProducer::Instance()
{
    return g_shape;
}

void ImmediateIndexBuffers::Acquire()
{
    if (++g_indices.references != 1)
        return;
    g_indices.params = GeometryParams();
    if (!g_indices.dirty)
        for (int i = 0; i < kImmediateIndexSlots; ++i)
            Request(i, kImmediateIndexDefaults[i]);
    Rebuild();
}

bool ImmediateIndexBuffers::Request(int slot, uint32_t count)
{
    if (slot < 0 || slot >= kImmediateIndexSlots || g_indices.slots[slot].requested == count)
        return false;
    g_indices.slots[slot].requested = count;
    g_indices.dirty = true;
    return true;
}

void ImmediateIndexBuffers::Rebuild()
{
    for (int i = 0; i < kImmediateIndexSlots; ++i) {
        ImmediateIndexSlot& s = g_indices.slots[i];
        if (s.requested == s.created)
            continue;
        if (s.buffer != nullptr) {
            if (s.locked != nullptr)
                bdIndexBufferUnlock(s.buffer);
            s.locked = nullptr;
            s.used = 0;
            bdReleaseIndexBufferResource(&s.buffer->header);
            s.buffer = nullptr;
            s.created = 0;
        }
        if (s.requested == 0 || g_indices.references == 0)
            continue;
        const uint32_t flags = kIndexBufferDynamicWriteOnly | (i == 1 ? kIndexBufferSingle : 0);
        if (bdCreateIndexBuffer(kContainerName, &s.buffer, s.requested, flags, &g_indices.params) == 0 ||
            s.buffer == nullptr) {
            s.buffer = nullptr;
            continue;
        }
        s.created = s.requested;
        if (i == 1) {
            auto* out = static_cast<uint16_t*>(bdIndexBufferLock(s.buffer, kDynamicLock));
            if (out != nullptr) {
                FillQuadIndices(out, s.created);
                bdIndexBufferUnlock(s.buffer);
            }
        }
    }
    if (g_indices.references != 0)
        g_indices.dirty = false;
}

void ImmediateIndexBuffers::Release()
{
    if (g_indices.references == 0 || --g_indices.references > 0)
        return;
    bdUnlockImmediateIndexBuffers(1);
    uint32_t kept[kImmediateIndexSlots];
    for (int i = 0; i < kImmediateIndexSlots; ++i) {
        kept[i] = g_indices.slots[i].requested;
        g_indices.slots[i].requested = 0;
    }
    Rebuild();
    for (int i = 0; i < kImmediateIndexSlots; ++i)
        Request(i, kept[i]);
}

int ImmediateIndexBuffers::References()
{
    return g_indices.references;
}

bool ImmediateIndexBuffers::Dirty()
{
    return g_indices.dirty;
}

ImmediateIndexSlot& ImmediateIndexBuffers::Slot(int slot)
{
    return g_indices.slots[slot];
}

void bdLockImmediateIndexBuffers(int slots)
{
    if (g_indices.references == 0)
        return;
    if (g_indices.dirty)
        ImmediateIndexBuffers::Rebuild();
    for (int i = 0; i < slots && i < kImmediateIndexSlots; ++i) {
        ImmediateIndexSlot& s = g_indices.slots[i];
        if (s.buffer != nullptr && s.locked == nullptr)
            s.locked = static_cast<uint16_t*>(bdIndexBufferLock(s.buffer, kDynamicLock));
    }
}

void bdUnlockImmediateIndexBuffers(int slots)
{
    for (int i = 0; i < slots && i < kImmediateIndexSlots; ++i) {
        ImmediateIndexSlot& s = g_indices.slots[i];
        if (s.locked == nullptr)
            continue;
        bdIndexBufferUnlock(s.buffer);
        s.locked = nullptr;
        s.used = 0;
    }
}

void ContainerBuffers::Acquire()
{
    if (++g_containers.references != 1)
        return;
    g_containers.params = GeometryParams();
    for (int i = 0; i < kContainerSlots; ++i)
        g_containers.formats[i] = bdCreateVertexFormat(&ContainerLayouts()[i], 0, 0, &g_containers.params);
    if (!g_containers.dirty)
        for (int i = 0; i < kContainerSlots; ++i)
            Request(i, kContainerDefaults[i]);
    Rebuild();
}

bool ContainerBuffers::Request(int slot, uint32_t count)
{
    if (slot < 0 || slot >= kContainerSlots || g_containers.slots[slot].requested == count)
        return false;
    g_containers.slots[slot].requested = count;
    g_containers.dirty = true;
    return true;
}

void ContainerBuffers::Rebuild()
{
    for (int i = 0; i < kContainerSlots; ++i) {
        ContainerSlot& s = g_containers.slots[i];
        if (s.requested == s.created)
            continue;
        const bdVertexFormatDesc& layout = ContainerLayouts()[i];
        for (int stream = 0; stream < 2 && layout.strides[stream] != 0; ++stream) {
            if (s.streams[stream] != nullptr) {
                if (s.locked[stream] != nullptr)
                    bdVertexBufferUnlock(s.streams[stream]);
                s.locked[stream] = nullptr;
                bdReleaseVertexBufferResource(&s.streams[stream]->header);
                s.streams[stream] = nullptr;
                s.created = 0;
            }
            if (s.requested == 0 || g_containers.references == 0)
                continue;
            s.streams[stream] = bdCreateVertexBufferForStream(kContainerName, stream, s.requested,
                                                              g_containers.formats[i], kVertexBufferDynamicWriteOnly,
                                                              &g_containers.params, 0, 0);
            if (s.streams[stream] != nullptr)
                s.created = s.requested;
        }
        s.used = 0;
    }
    if (g_containers.references != 0)
        g_containers.dirty = false;
}

void ContainerBuffers::Lock()
{
    if (g_containers.references == 0)
        return;
    if (g_containers.dirty)
        Rebuild();
    for (ContainerSlot& s : g_containers.slots)
        for (int stream = 0; stream < 2; ++stream)
            if (s.streams[stream] != nullptr && s.locked[stream] == nullptr)
                s.locked[stream] = static_cast<uint8_t*>(bdVertexBufferLock(s.streams[stream], kDynamicLock));
}

void ContainerBuffers::Unlock()
{
    if (g_containers.references == 0)
        return;
    for (ContainerSlot& s : g_containers.slots) {
        for (int stream = 0; stream < 2; ++stream)
            if (s.locked[stream] != nullptr) {
                bdVertexBufferUnlock(s.streams[stream]);
                s.locked[stream] = nullptr;
            }
        s.used = 0;
    }
}

void ContainerBuffers::Release()
{
    if (g_containers.references == 0 || g_containers.references > 1) {
        if (g_containers.references > 0)
            --g_containers.references;
        return;
    }
    Unlock();
    --g_containers.references;
    uint32_t kept[kContainerSlots];
    for (int i = 0; i < kContainerSlots; ++i) {
        kept[i] = g_containers.slots[i].requested;
        g_containers.slots[i].requested = 0;
    }
    Rebuild();
    for (bdVertexFormat*& format : g_containers.formats) {
        if (format != nullptr)
            bdReleaseVertexFormatResource(&format->header);
        format = nullptr;
    }
    for (int i = 0; i < kContainerSlots; ++i)
        Request(i, kept[i]);
}

void ContainerBuffers::ApplyCapacities()
{
    for (int i = 0; i < kContainerSlots; ++i)
        Request(i, kContainerDefaults[i]);
    for (int i = 0; i < kImmediateIndexSlots; ++i)
        ImmediateIndexBuffers::Request(i, kImmediateIndexDefaults[i]);
}

int ContainerBuffers::References()
{
    return g_containers.references;
}

bool ContainerBuffers::Dirty()
{
    return g_containers.dirty;
}

ContainerSlot& ContainerBuffers::Slot(int slot)
{
    return g_containers.slots[slot];
}

bdVertexFormat* ContainerBuffers::Format(int slot)
{
    return g_containers.formats[slot];
}

const bdVertexFormatDesc& ContainerBuffers::Layout(int slot)
{
    return ContainerLayouts()[slot];
}

void UnlockSharedGeometry()
{
    ContainerBuffers::Unlock();
    bdUnlockImmediateIndexBuffers(1);
}

void LockSharedGeometry()
{
    ContainerBuffers::Lock();
    bdLockImmediateIndexBuffers(1);
}

// ---- Records over the shared geometry ---------------------------------------------------------

RenderCommand* RenderContext::RecordDrawIndexed(int kind, uint32_t startIndex, uint16_t primitives)
{
    return RecordFrameCommand([&](RenderCommand* out, uint32_t room) {
        return WriteDrawIndexedCommand(kind, startIndex, primitives, out, room);
    });
}

void RenderContext::DrawQuads(uint16_t vertices, uint32_t first)
{
    const ImmediateIndexSlot& quads = g_indices.slots[1];
    // Whole quads only: a count that is not a multiple of 6 ends with a part of one.
    const uint32_t d = quads.buffer != nullptr ? quads.created / 6 * 6 : 0;
    if (d == 0)
        return;
    uint32_t indices = uint32_t(vertices) + vertices / 2u;
    auto record = [&](uint32_t count) {
        RenderCommand* r = RecordDrawIndexed(kPrimitiveTriangles, 0, uint16_t(count / 3));
        if (r == nullptr)
            return;
        PutU16(r, 2, first);
        AddPostItem(r);
    };
    while (indices > d) {
        record(d);
        first += d / 3 * 2;
        indices -= d;
    }
    if (indices != 0)
        record(indices);
}
