#include "engine/render/render_pass.h"

#include "display/resources/render_target.h"
#include "display/states/render_state_names.h"
#include "engine/render/compiled_material.h"
#include "engine/render/pass_state.h"
#include "engine/render/render_context.h"
#include "engine/render/render_view.h"
#include "engine/render/shared_geometry.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cmath>
#include <new>

namespace {

// {kind, value}: cull none, no depth write, depth test 1, no blend, blend pair 4, alpha test 1,
// no stencil, colour writes on.
constexpr int32_t kDefaultStates[kPassDefaultRenderStates][2] = {{7, 0}, {1, 0}, {2, 1}, {4, 0},
                                                                 {5, 4}, {6, 1}, {8, 0}, {3, 1}};
constexpr float kInverseRootTwoPi = 0.3989422804014327f;

uint32_t BuildGaussianKernel(KernelTap* taps, float step, uint32_t n, float factor, bool alongX)
{
    if (n > kMaxKernelTaps) {
        bkMessage("BuildGaussianKernel: %u taps do not fit the %u of the kernel\n", n, kMaxKernelTaps);
        return 0;
    }
    // An even count would reach one tap past the n asked for: it stops at the n-th.
    const int first = -int(n / 2);
    float sum = 0.0f;
    for (uint32_t j = 0; j < n; ++j) {
        const int i = first + int(j);
        const float offset = float(i) * factor * step;
        const float weight = std::exp(-float(i * i) / 2.0f) * kInverseRootTwoPi;
        taps[j] = KernelTap{alongX ? offset : 0.0f, alongX ? 0.0f : offset, weight, 0.0f};
        sum += weight;
    }
    for (uint32_t j = 0; j < n; ++j)
        taps[j].weight /= sum;
    return n;
}

} // namespace

uint32_t BuildGaussianKernelX(KernelTap* taps, float step, uint32_t n, float factor)
{
    return BuildGaussianKernel(taps, step, n, factor, true);
}

uint32_t BuildGaussianKernelY(KernelTap* taps, float step, uint32_t n, float factor)
{
    return BuildGaussianKernel(taps, step, n, factor, false);
}

// ---- RenderPass -----------------------------------------------------------------------------

RenderPass::RenderPass()
{
    shape = FullScreenShapeProducer::Acquire(nullptr);
}

RenderPass::~RenderPass()
{
    FullScreenShapeProducer::Release(&shape);
    renderStates = nullptr;
    resolve = nullptr;
    for (RenderPassEntry& e : entries) {
        if (e.drawItem == nullptr)
            continue;
        DrawItem::ReleaseConstants(e.drawItem);
        ReleaseCompiledMaterial(e.compiled);
        e.drawItem = nullptr;
    }
    if (block != nullptr)
        bkFree(block, 1);
    block = nullptr;
    entries.clear();
}

void RenderPass::GetDefaultRenderStates(bdRenderStateDescription* out) const
{
    for (uint32_t i = 0; i < kPassDefaultRenderStates; ++i) {
        out[i] = bdRenderStateDescription{};
        out[i].kind = kDefaultStates[i][0];
        out[i].value = kDefaultStates[i][1];
    }
}

RenderCommand* RenderPass::CompileMaterials(RenderCommandWriter& writer, RenderCommand* const* compiled,
                                            uint32_t count, const RenderStateReference* reference,
                                            const CompileOptions* options, uint32_t optionCount)
{
    for (uint32_t i = 0; i < count; ++i) {
        RenderCommand* item = writer.AppendDrawItem(compiled[i], i < optionCount ? &options[i] : nullptr);
        if (item != nullptr || CompiledMaterial::PairCount(compiled[i]) == 0)
            entries.push_back(RenderPassEntry{item, compiled[i], {}});
    }
    resolve = writer.AppendResolve(GetResolveFlags());
    bdRenderStateDescription defaults[kPassDefaultRenderStates];
    GetDefaultRenderStates(defaults);
    renderStates = AppendRenderStates(writer, defaults, reference, kPassDefaultRenderStates);
    return renderStates;
}

int RenderPass::Build(RenderCommand* const* compiled, uint32_t count, const RenderStateReference* reference,
                      const CompileOptions* options, uint32_t optionCount)
{
    entries.reserve(count);
    RenderCommandWriter writer;
    // The measuring run keeps nothing: only the written run's entries hold their draw items.
    entries.clear();
    CompileMaterials(writer, compiled, count, reference, options, optionCount);
    entries.clear();
    block = writer.Allocate();
    if (block == nullptr) {
        bkMessage("RenderPass::Build: no block for %u bytes\n", writer.position);
        renderStates = resolve = nullptr;
        return 0;
    }
    CompileMaterials(writer, compiled, count, reference, options, optionCount);
    for (RenderPassEntry& e : entries) {
        if (e.drawItem == nullptr)
            continue;
        const uint32_t techniques = CompiledMaterial::TechniqueCount(e.compiled);
        e.techniques.reserve(techniques);
        uint8_t* data = RecordBytes(e.drawItem) + RecordLayout::DrawItemHeader(kPointerWidth);
        for (uint32_t t = 0; t < techniques; ++t) {
            RenderCommand* entry = CompiledMaterial::GetPassEntry(e.compiled, t, 0);
            RenderCommand* override = CompiledMaterial::FindOverride(e.compiled, data, entry);
            RenderCommand* states = override != nullptr ? PassState::GetStateBlock(override) : nullptr;
            e.techniques.push_back(RenderPassTechnique{states, entry, override});
        }
    }
    return 1;
}

// ---- Shadow buffers -------------------------------------------------------------------------

BilateralShadowBuffer::BilateralShadowBuffer(int width, int height)
{
    buffer = RenderBuffer::CreateColourBuffer(width, height, nullptr);
    SamplerDesc::Init(&inputSampler);
    inputSampler.addressing = 0;
    inputSampler.filter = kDefaultSamplerFilter;
    inputSampler.anisotropy = 0;
    inputSampler.lodBias = 0.0f;
    inputSampler.border = 0;
}

BilateralShadowBuffer::~BilateralShadowBuffer()
{
    delete buffer;
    buffer = nullptr;
}

ShadowBufferPass::ShadowBufferPass(int width, int height) : BilateralShadowBuffer(width, uint16_t(height))
{
    SamplerDesc::Copy(&secondSampler, &inputSampler);
}

bool ShadowBufferPass::SetPassConstant(uint32_t entry, uint32_t nameHash, const float* values, uint32_t)
{
    if (entry >= entries.size() || entries[entry].drawItem == nullptr)
        return false;
    const RenderPassEntry& e = entries[entry];
    const uint8_t* table = CompiledMaterial::ConstantTableOf(e.compiled, kLevelObject);
    if (table == nullptr)
        return false;
    const uint16_t index = uint16_t(ConstantTable::Find(table, nameHash));
    return DrawItem::SetConstant(table, e.drawItem, &index, values, DrawItem::kAllStages);
}

bool ShadowBufferPass::SetBlurKernel(uint32_t entry, uint32_t nameHash, int width, int height, float offsetScale,
                                     float weightScale)
{
    if (entry >= entries.size() || entries[entry].drawItem == nullptr)
        return false;
    const uint8_t* table = CompiledMaterial::ConstantTableOf(entries[entry].compiled, kLevelObject);
    if (table == nullptr)
        return false;
    uint32_t smallest = 0;
    uint32_t n = 0;
    if (ConstantTable::GetSizeRange(table, ConstantTable::Find(table, nameHash), &smallest, &n) == 0 || n == 0)
        return false;
    KernelTap taps[kMaxKernelTaps];
    const bool alongX = direction == 1;
    const int size = alongX ? width : height;
    if (size <= 0)
        return false;
    const float step = 1.0f / float(size);
    const uint32_t made = alongX ? BuildGaussianKernelX(taps, step, n, 1.0f) : BuildGaussianKernelY(taps, step, n, 1.0f);
    if (made == 0)
        return false;
    for (uint32_t j = 0; j < made; ++j) {
        taps[j].x *= offsetScale;
        taps[j].y *= offsetScale;
        taps[j].weight *= weightScale;
    }
    return SetPassConstant(entry, nameHash, &taps[0].x, 1);
}

void ShadowBufferPass::Record(RenderContext* context, uint32_t entry, RenderBuffer* target, int flag)
{
    if (context == nullptr || entry >= entries.size()) {
        bkMessage("ShadowBufferPass::Record: no entry %u of %u\n", entry, uint32_t(entries.size()));
        return;
    }
    RenderPassEntry& e = entries[entry];
    if (target != nullptr && target->set != nullptr) {
        RenderCommand* targets = context->RecordSetRenderTargets(target->set);
        if (targets != nullptr)
            context->AddStateItem(targets);
    }
    if (renderStates != nullptr)
        context->AddItem(renderStates);
    if (input != nullptr && !e.techniques.empty() && e.techniques[0].textureStates != nullptr)
        StateBlock::SetTexture(e.techniques[0].textureStates, RenderBuffer::GetColourTexture(input, 0), 2,
                               &inputSampler);
    if (kernelTarget != nullptr)
        SetBlurKernel(entry, kBlurKernelHash, kernelTarget->width, kernelTarget->height, offsetScale, weightScale);
    const float farDistance = context->view != nullptr ? context->view->furtherValues[1] : 0.0f;
    const float pass[4] = {depth, farDistance, 0.0f, 1.0f};
    SetPassConstant(entry, kBlurPassHash, pass, 1);
    if (shape != nullptr && shape->position1UVStreams != nullptr)
        context->AddItem(shape->position1UVStreams);
    context->AddItem(e.drawItem != nullptr ? e.drawItem : e.compiled);
    if (shape != nullptr && shape->draw != nullptr)
        context->AddPostItem(shape->draw);
    if (flag != 0 && resolve != nullptr)
        context->AddStateItem(resolve);
}
