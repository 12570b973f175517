#pragma once
// Render passes: one recorded block of commands for a set of compiled materials (a draw item
// per material, a resolve and the pass's render states) that places its items into a render
// context once a view. The shadow-buffer pass draws the full-screen shape through a blur
// kernel, sampling an input buffer, into a shadow buffer.

#include "engine/render/render_buffer.h"
#include "engine/render/render_command.h"
#include "engine/render/texture_state_block.h"

#include <cstdint>
#include <vector>

struct AllocParams;
struct CompileOptions;
struct FullScreenShapeProducer;
struct bdRenderStateDescription;
class RenderContext;

constexpr uint32_t kPassDefaultRenderStates = 8;
// Most taps one kernel constant may take: the taps are built on the stack.
constexpr uint32_t kMaxKernelTaps = 32;
constexpr uint32_t kBlurKernelHash = 0x465A3AC9;  // the blur's tap array
constexpr uint32_t kBlurPassHash = 0x15010A75;    // {depth, far distance, 0, 1}
constexpr uint16_t kConstantAbsent = 0xFFFF;

// One tap: {x offset, y offset, weight, 0}.
struct KernelTap {
    float x, y, weight, unused;
};
// Taps i = -(n div 2) upwards, n of them, at i x factor x step along one axis, with Gaussian
// weights exp(-i^2 / 2) / sqrt(2 pi) normalised over the n. An even n stops one short of
// +(n div 2). 0 taps (nothing written) for n above kMaxKernelTaps.
uint32_t BuildGaussianKernelX(KernelTap* taps, float step, uint32_t n, float factor);
uint32_t BuildGaussianKernelY(KernelTap* taps, float step, uint32_t n, float factor);

// A technique's first pass entry as the pass patches it.
struct RenderPassTechnique {
    RenderCommand* textureStates;  // of the draw item's override for the entry, or null
    RenderCommand* passEntry;
    RenderCommand* override;
};
struct RenderPassEntry {
    RenderCommand* drawItem;  // null when the material gave none
    RenderCommand* compiled;
    std::vector<RenderPassTechnique> techniques;
};

class RenderPass {
public:
    RenderPass();
    virtual ~RenderPass();
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;

    virtual void Record(RenderContext* context, uint32_t entry, RenderBuffer* target, int flag) = 0;
    // One run of the pass's recording into the writer; the render-state record (null while
    // measuring or when every default equals the reference).
    virtual RenderCommand* CompileMaterials(RenderCommandWriter& writer, RenderCommand* const* compiled,
                                            uint32_t count, const RenderStateReference* reference,
                                            const CompileOptions* options, uint32_t optionCount);
    virtual void GetDefaultRenderStates(bdRenderStateDescription* out) const;
    virtual uint32_t GetResolveFlags() const { return 1; }

    // Records the block in two runs and fills the technique records; 0 when no block could be
    // had. `reference` has one pair a render-state kind.
    int Build(RenderCommand* const* compiled, uint32_t count, const RenderStateReference* reference,
              const CompileOptions* options, uint32_t optionCount);

    std::vector<RenderPassEntry> entries;
    uint8_t* block = nullptr;
    FullScreenShapeProducer* shape = nullptr;
    RenderCommand* renderStates = nullptr;
    RenderCommand* resolve = nullptr;
};

class BilateralShadowBuffer : public RenderPass {
public:
    BilateralShadowBuffer(int width, int height);
    ~BilateralShadowBuffer() override;

    RenderBuffer* buffer = nullptr;
    RenderBuffer* input = nullptr;  // whose colour texture the pass samples
    SamplerDesc inputSampler{};
    int direction = 1;  // 1 horizontal, else vertical
    float depth = 0.0f;
};

class ShadowBufferPass : public BilateralShadowBuffer {
public:
    ShadowBufferPass(int width, int height);

    void Record(RenderContext* context, uint32_t entry, RenderBuffer* target, int flag) override;
    // The named level-4 constant of the entry's draw item; false when it is missing.
    bool SetPassConstant(uint32_t entry, uint32_t nameHash, const float* values, uint32_t count);
    // The tap array sized by the constant's register count; false when the material lacks the
    // constant or it takes more than kMaxKernelTaps taps.
    bool SetBlurKernel(uint32_t entry, uint32_t nameHash, int width, int height, float offsetScale,
                       float weightScale);

    float offsetScale = 1.0f;
    float weightScale = 1.0f;
    bdRenderTarget* kernelTarget = nullptr;  // its size gives the kernel step
    SamplerDesc secondSampler{};
};
