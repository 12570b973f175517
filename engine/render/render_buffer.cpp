#include "engine/render/render_buffer.h"

#include "display/resources/render_target.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cstring>
#include <new>

namespace {

bdRenderTarget* CurrentTarget(const RenderBuffer* buffer)
{
    if (buffer == nullptr || buffer->set == nullptr)
        return nullptr;
    const RenderTargetSet* set = buffer->set;
    if (set->targets == nullptr || set->current >= set->count)
        return nullptr;
    return set->targets[set->current];
}

} // namespace

RenderBuffer::~RenderBuffer()
{
    if (target != nullptr)
        bdDeleteRenderTarget(target);
    target = nullptr;
    if (set != nullptr)
        bkFree(set, 1);
    set = nullptr;
    if (ownsDepth != 0)
        bdReleaseDepthBuffer(depth);
    depth = nullptr;
    ownsDepth = 0;
}

bdRenderTarget* RenderBuffer::CreateTarget(int width, int height, int bits, int depthBits, uint32_t flags,
                                           int surfaces, const AllocParams* params)
{
    target = bdCreateRenderTarget(uint16_t(width), uint16_t(height), uint8_t(bits), uint8_t(depthBits), flags,
                                  uint8_t(surfaces), params);
    return target;
}

bdRenderTarget* RenderBuffer::CreateTargetMulti(int width, int height, int bits, int depthBits, uint32_t flags,
                                                const uint32_t* formats, int surfaces, const AllocParams* params)
{
    target = bdCreateRenderTargetMulti(uint16_t(width), uint16_t(height), uint8_t(bits), uint8_t(depthBits), flags,
                                       formats, uint8_t(surfaces), params);
    return target;
}

bdDepthBuffer* RenderBuffer::CreateDepth(int width, int height, int bits, uint32_t flags, const AllocParams* params)
{
    depth = bdCreateDepthBuffer(target, width, height, bits, flags, params);
    bdSetRenderTargetDepthBuffer(target, depth);
    ownsDepth = 1;
    return depth;
}

RenderTargetSet* RenderBuffer::CreateTargetSet(const AllocParams* params, int count, int slot)
{
    if (count <= 0)
        return set = nullptr;
    // The count is a byte, and the target must land inside the array.
    if (count > 255 || slot < 0 || slot >= count) {
        bkMessage("RenderBuffer::CreateTargetSet: slot %d outside a set of %d\n", slot, count);
        return set = nullptr;
    }
    AllocParams allocation = params != nullptr ? *params : MemoryCategoryTable[kMemCategoryDefault];
    const uint32_t size = TargetSetLayout::BlockSize(kPointerWidth, uint32_t(count));
    auto* block = static_cast<uint8_t*>(bkAlloc(size, &allocation, kAllocKindRaw, kPointerWidth, __FILE__, __LINE__));
    if (block == nullptr)
        return set = nullptr;
    std::memset(block, 0, size);
    set = reinterpret_cast<RenderTargetSet*>(block);
    set->targets = reinterpret_cast<bdRenderTarget**>(block + RecordLayout::TargetSetSize(kPointerWidth));
    set->count = uint8_t(count);
    set->targets[slot] = target;
    return set;
}

RenderBuffer* RenderBuffer::CreateColourBuffer(int width, int height, const AllocParams* params)
{
    RenderBuffer* buffer = new (std::nothrow) ColourRenderBuffer;
    if (buffer == nullptr)
        return nullptr;
    buffer->CreateTarget(width, height, kColourBufferBits, 0, kColourBufferFlags, 1, params);
    buffer->CreateTargetSet(params, 1, 0);
    return buffer;
}

RenderBuffer* RenderBuffer::CreateDepthBuffer(int width, int height, const AllocParams* params)
{
    RenderBuffer* buffer = new (std::nothrow) RenderBuffer;
    if (buffer == nullptr)
        return nullptr;
    buffer->name = "DepthBuffer";
    buffer->CreateTarget(width, height, kColourBufferBits, kDepthBufferDepthBits, kDepthBufferTargetFlags, 1, params);
    buffer->CreateDepth(width, height, kDepthBufferDepthBits, kDepthBufferDepthFlags, params);
    buffer->CreateTargetSet(params, 1, 0);
    return buffer;
}

RenderBuffer* RenderBuffer::PrePass(int width, int height, uint32_t flags, bdDepthBuffer* sharedDepth,
                                    const AllocParams* params)
{
    RenderBuffer* buffer = new (std::nothrow) RenderBuffer;
    if (buffer == nullptr) {
        bkMessage("RenderBuffer::PrePass: no room for the buffer\n");
        return nullptr;
    }
    buffer->name = "Pre-pass";
    buffer->creationFlags = flags;
    const int bits = (flags & kPrePassColourFlag) != 0 ? kPrePassColourBits : 0;
    buffer->CreateTargetMulti(width, height, bits, kPrePassDepthBits, kPrePassSurfaceFlags[0], kPrePassSurfaceFlags, 2,
                              params);
    // A depth buffer of another size would draw against the wrong pixels: make our own.
    if (sharedDepth != nullptr && sharedDepth->width == width && sharedDepth->height == height) {
        buffer->depth = sharedDepth;
        bdSetRenderTargetDepthBuffer(buffer->target, sharedDepth);
        buffer->ownsDepth = 0;
    } else if (buffer->target != nullptr) {
        buffer->CreateDepth(width, height, kPrePassDepthBits, kPrePassOwnDepthFlags, params);
    }
    buffer->CreateTargetSet(params, 1, 0);
    return buffer;
}

RenderBuffer* RenderBuffer::LightAccumulation(int width, int height, int formatSwitch, const int* lightingFormat,
                                              const RenderBuffer* prePass, const AllocParams* params)
{
    RenderBuffer* buffer = new (std::nothrow) RenderBuffer;
    if (buffer == nullptr) {
        bkMessage("RenderBuffer::LightAccumulation: no room for the buffer\n");
        return nullptr;
    }
    buffer->name = "Light Accumulation";
    buffer->creationFlags = uint32_t(formatSwitch);
    buffer->lightingFormat = lightingFormat;
    if (formatSwitch == 0) {
        buffer->CreateTarget(width, height, kColourBufferBits, kLightAccumulationDepthBits, kLightAccumulationSingleFlags,
                             1, params);
    } else {
        const int format = lightingFormat != nullptr ? *lightingFormat : -1;
        int bits = 0;
        if (format == kLightingFormatHalfFloat)
            bits = 64;
        else if (format == kLightingFormatEightBit || format == kLightingFormatEightBitToo)
            bits = 32;
        buffer->CreateTarget(width, height, bits, kLightAccumulationDepthBits, kLightAccumulationPairFlags, 2, params);
    }
    buffer->CreateTargetSet(params, 1, 0);
    if (prePass != nullptr)
        AttachDepthTo(prePass, buffer->set);
    return buffer;
}

void RenderBuffer::AttachDepthTo(const RenderBuffer* buffer, RenderTargetSet* set)
{
    if (buffer == nullptr || set == nullptr || set->targets == nullptr)
        return;
    for (uint32_t i = 0; i < set->count; ++i)
        bdSetRenderTargetDepthBuffer(set->targets[i], buffer->depth);
}

bdTexture* RenderBuffer::GetColourTexture(const RenderBuffer* buffer, int surface)
{
    const bdRenderTarget* current = CurrentTarget(buffer);
    if (current == nullptr || surface < 0 || surface >= kMaxTargetSurfaces || surface >= current->surfaceCount)
        return nullptr;
    return current->textures[surface];
}

bdTexture* RenderBuffer::GetDepthTexture(const RenderBuffer* buffer)
{
    const bdRenderTarget* current = CurrentTarget(buffer);
    if (current == nullptr || current->depth == nullptr)
        return nullptr;
    return current->depth->texture;
}
