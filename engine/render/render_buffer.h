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

// The deferred pipeline's pre-pass: a colour surface and a single-float surface, no depth at
// creation; the view's depth is shared when its size matches, else one of its own is made.
constexpr uint32_t kPrePassColourFlag = 0x2;
constexpr int kPrePassColourBits = 32;
constexpr int kPrePassDepthBits = 24;
constexpr uint32_t kPrePassSurfaceFlags[2] = {0x54000, 0x56800};
constexpr uint32_t kPrePassOwnDepthFlags = 0x14001;
// The light-accumulation buffer: one 8888 surface with the switch off, else two surfaces of
// the lighting format; never a depth of its own (the pre-pass's is attached).
constexpr uint32_t kLightAccumulationSingleFlags = 0x54000;
constexpr uint32_t kLightAccumulationPairFlags = 0x10054000;
constexpr int kLightAccumulationDepthBits = 32;
constexpr int kLightingFormatHalfFloat = 0;
constexpr int kLightingFormatEightBit = 1;
constexpr int kLightingFormatEightBitToo = 2;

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
    // "Pre-pass": flags with 0x2 give the two colour surfaces (8888 and R32F), else none. The
    // shared depth buffer is attached (not owned) when its size is the buffer's; otherwise a
    // 24-bit depth with stencil is made and owned.
    static RenderBuffer* PrePass(int width, int height, uint32_t flags, bdDepthBuffer* sharedDepth,
                                 const AllocParams* params);
    // "Light Accumulation": switch 0 one 8888 surface; otherwise two surfaces by the lighting
    // format (0 half-float 16161616, 1 and 2 8888, any other none). The pre-pass's depth buffer
    // goes on every target of its set; the buffer never owns a depth buffer.
    static RenderBuffer* LightAccumulation(int width, int height, int formatSwitch, const int* lightingFormat,
                                           const RenderBuffer* prePass, const AllocParams* params);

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
    // The pre-pass's flags, or the light-accumulation buffer's format switch.
    uint32_t creationFlags = 0;
    // The light-accumulation buffer's view of the render world's lighting format; else none.
    const int* lightingFormat = nullptr;
    const char* name = "<unnamed 8888>";
};

class ColourRenderBuffer : public RenderBuffer {};
