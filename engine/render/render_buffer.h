#pragma once
// Off-screen buffers of the passes and the world renderer: one display render target with an
// optional depth buffer and the target set through which the set-targets record binds it.
// The set is one block: its header, then the array of target pointers it points at.

#include "engine/render/render_command.h"

#include <cstdint>

struct AllocParams;
struct bdDepthBuffer;
struct bdRenderTarget;
struct bdTexture;

// Colour buffers: 32-bit colour, no depth of their own, one surface.
constexpr uint32_t kColourBufferFlags = 0x45000;
constexpr int kColourBufferBits = 32;
// Depth buffers: a 32-bit target with a 24-bit depth surface and 8-bit stencil of its own.
constexpr uint32_t kDepthBufferTargetFlags = 0x46800;
constexpr uint32_t kDepthBufferDepthFlags = 0x4001;
constexpr int kDepthBufferDepthBits = 24;

namespace TargetSetLayout {
// The block of a set of `count` targets: 8 + 4 x count bytes at width 4.
constexpr uint32_t BlockSize(uint32_t P, uint32_t count) { return RecordLayout::TargetSetSize(P) + count * P; }
} // namespace TargetSetLayout

class RenderBuffer {
public:
    RenderBuffer() = default;
    virtual ~RenderBuffer();
    RenderBuffer(const RenderBuffer&) = delete;
    RenderBuffer& operator=(const RenderBuffer&) = delete;

    // The two ready-made buffers, each in a block of its own (destroyed by delete); null when
    // the object itself cannot be had. Their target or depth buffer may still be null when the
    // display refused them: playback skips a null target.
    static RenderBuffer* CreateColourBuffer(int width, int height, const AllocParams* params);
    static RenderBuffer* CreateDepthBuffer(int width, int height, const AllocParams* params);

    bdRenderTarget* CreateTarget(int width, int height, int bits, int depthBits, uint32_t flags, int surfaces,
                                 const AllocParams* params);
    bdRenderTarget* CreateTargetMulti(int width, int height, int bits, int depthBits, uint32_t flags,
                                      const uint32_t* formats, int surfaces, const AllocParams* params);
    // A depth buffer for the target, attached to it and owned by this buffer.
    bdDepthBuffer* CreateDepth(int width, int height, int bits, uint32_t flags, const AllocParams* params);
    // A set of `count` targets holding this buffer's target at `slot`. Count 0 gives no set;
    // a slot outside the set is refused (null, no set).
    RenderTargetSet* CreateTargetSet(const AllocParams* params, int count, int slot);

    // This buffer's depth buffer on every target of the set.
    static void AttachDepthTo(const RenderBuffer* buffer, RenderTargetSet* set);
    // The set's current target's colour texture of the surface, and its depth texture; null
    // when there is none.
    static bdTexture* GetColourTexture(const RenderBuffer* buffer, int surface);
    static bdTexture* GetDepthTexture(const RenderBuffer* buffer);

    bdRenderTarget* target = nullptr;
    bdDepthBuffer* depth = nullptr;
    uint32_t ownsDepth = 0;
    RenderTargetSet* set = nullptr;
};

class ColourRenderBuffer : public RenderBuffer {};
