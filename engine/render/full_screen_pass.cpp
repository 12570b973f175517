#include "engine/render/full_screen_pass.h"

#include "display/materials/material.h"
#include "display/resources/render_target.h"
#include "engine/designer/action_list.h"
#include "engine/render/compiled_material.h"
#include "engine/render/pass_state.h"
#include "engine/render/render_context.h"
#include "engine/render/shared_geometry.h"
#include "engine/render/texture_state_block.h"
#include "engine/render/viewport_manager.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cstring>

namespace {

constexpr uint32_t P = kPointerWidth;
constexpr uint32_t kMaxSetCount = 255;

RenderTargetSet* g_displaySet = nullptr;

// Opcode 32 with flags 0, padded to the pointer width.
alignas(8) const uint8_t kResolveRecord[RecordLayout::ResolveLength(P)] = {RenderCmd_Resolve};

AllocParams DefaultParams(const AllocParams* params)
{
    if (params != nullptr)
        return *params;
    AllocParams defaults{};
    defaults.category = bkGetHeapCategory(nullptr);
    return defaults;
}

bdRenderTarget* CurrentTarget(const RenderTargetSet* set)
{
    if (set == nullptr || set->count == 0 || set->targets == nullptr)
        return nullptr;
    return set->targets[set->current % set->count];
}

} // namespace

void SetDisplayTargetSet(RenderTargetSet* set)
{
    g_displaySet = set;
}

RenderTargetSet* GetDisplayTargetSet()
{
    return g_displaySet;
}

const RenderCommand* FullScreenPassResolve()
{
    return reinterpret_cast<const RenderCommand*>(kResolveRecord);
}

RenderTargetSet* BuildTargetSet(const PostProcessTargets* description, const AllocParams* params)
{
    if (description == nullptr)
        return nullptr;
    uint32_t count = description->count;
    bdRenderTarget* const* from = description->targets;
    if ((description->flags & kPostTargetsDisplay) != 0) {
        const RenderTargetSet* display = GetDisplayTargetSet();
        count = display != nullptr ? display->count : 0;
        from = display != nullptr ? display->targets : nullptr;
    }
    if (count == 0 || from == nullptr)
        return nullptr;
    if (count > kMaxSetCount) {
        bkMessage("BuildTargetSet: %u targets, more than a set holds\n", count);
        return nullptr;
    }
    const size_t size = RecordLayout::TargetSetSize(P) + size_t(count) * P;
    const AllocParams allocation = DefaultParams(params);
    void* block = bkAlloc(size, &allocation, kAllocKindRaw, alignof(RenderTargetSet), __FILE__, __LINE__);
    if (block == nullptr)
        return nullptr;
    std::memset(block, 0, size);
    auto* set = static_cast<RenderTargetSet*>(block);
    set->count = uint8_t(count);
    set->current = 0;
    set->targets = reinterpret_cast<bdRenderTarget**>(static_cast<uint8_t*>(block) + RecordLayout::TargetSetSize(P));
    for (uint32_t i = 0; i < count; ++i)
        set->targets[i] = from[i];
    return set;
}

// ---- Passes ---------------------------------------------------------------------------------

FullScreenPass::FullScreenPass(const FullScreenPass& other)
    : inputs(other.inputs), node(other.node), targets(other.targets), viewport(other.viewport),
      setTargets(other.setTargets), compiled(other.compiled), drawItem(other.drawItem), played(other.played),
      commands(other.commands), sharedCount(other.sharedCount)
{
    if (sharedCount != nullptr)
        ++*sharedCount;
}

FullScreenPass::FullScreenPass(FullScreenPass&& other) noexcept : FullScreenPass(other)
{
    // The source goes without a release: its share moves here.
    if (sharedCount != nullptr)
        --*sharedCount;
}

bdTexture* FullScreenPass::GetInputTexture(const PostProcessDescriptionNode* node, uint32_t input)
{
    const PostProcessInput& d = node->inputs[input];
    if ((d.flags & kPostInputNone) != 0)
        return nullptr;
    if ((d.flags & kPostInputOwnTexture) != 0)
        return d.texture;
    if ((d.flags & (kPostInputTarget | kPostInputTargetAlternative)) == 0)
        return nullptr;
    const bdRenderTarget* target = d.targets[0] != nullptr ? d.targets[0] : d.targets[1];
    if (target == nullptr)
        return nullptr;
    if ((node->selectors[input] & kPostSelectorLinked) != 0)
        return target->alias != nullptr ? target->alias->textures[0] : nullptr;
    return target->textures[0];
}

bool FullScreenPass::Compile(FullScreenPass* pass, const PostProcessDescriptionNode* node, const AllocParams* params)
{
    // The description holds at most 16 inputs; a larger count would read past them.
    const uint32_t inputCount = node->inputCount < kPostProcessMaxInputs ? node->inputCount : kPostProcessMaxInputs;
    pass->inputs.Reserve(inputCount);
    for (uint32_t i = 0; i < inputCount; ++i)
        pass->inputs.PushBack(GetInputTexture(node, i));
    pass->node = node;
    pass->targets = nullptr;
    pass->viewport = pass->setTargets = pass->compiled = pass->drawItem = pass->played = nullptr;
    pass->commands = nullptr;
    const AllocParams allocation = DefaultParams(params);
    pass->sharedCount = static_cast<uint32_t*>(
        bkAlloc(sizeof(uint32_t), &allocation, kAllocKindRaw, alignof(uint32_t), __FILE__, __LINE__));
    if (pass->sharedCount == nullptr)
        return false;
    *pass->sharedCount = 1;
    pass->targets = BuildTargetSet(&node->targets, params);
    if (node->material != nullptr && (node->flags & kPostNodeNoMaterial) == 0)
        pass->compiled = AcquireCompiledMaterial(node->material, nullptr, params);

    RenderCommandWriter writer;
    pass->RecordCommands(writer);
    pass->commands = writer.Allocate(params);
    if (pass->commands == nullptr) {
        bkMessage("FullScreenPass::Compile: no memory for the pass's %u bytes of commands\n", writer.position);
        pass->viewport = pass->setTargets = pass->drawItem = nullptr;
    } else {
        pass->RecordCommands(writer);
        if (pass->drawItem != nullptr)
            pass->BindInputs();
    }
    const bdRenderTarget* first = pass->targets != nullptr ? pass->targets->targets[0]
                                                           : CurrentTarget(GetDisplayTargetSet());
    if (pass->viewport != nullptr && first != nullptr) {
        PutU32(pass->viewport, 4, 0);
        PutU32(pass->viewport, 8, 0);
        PutU32(pass->viewport, 12, first->width);
        PutU32(pass->viewport, 16, first->height);
    }
    pass->played = pass->drawItem != nullptr ? pass->drawItem : pass->compiled;
    return pass->commands != nullptr;
}

void FullScreenPass::RecordCommands(RenderCommandWriter& writer)
{
    const RenderTargetSet* set = targets != nullptr ? targets : GetDisplayTargetSet();
    setTargets = writer.Append([&](RenderCommand* out, uint32_t room) {
        return WriteSetRenderTargetsCommand(set, out, room);
    });
    viewport = writer.AppendViewport();
    drawItem = nullptr;
    if (compiled != nullptr)
        drawItem = writer.AppendDrawItem(compiled, nullptr);
}

void FullScreenPass::BindInputs()
{
    RenderCommand* entry = CompiledMaterial::GetPassEntry(compiled, 0, 0);
    uint8_t* data = RecordBytes(drawItem) + RecordLayout::DrawItemHeader(P);
    RenderCommand* override = entry != nullptr ? CompiledMaterial::FindOverride(compiled, data, entry) : nullptr;
    RenderCommand* block = override != nullptr ? PassState::GetStateBlock(override) : nullptr;
    if (block == nullptr)
        return;
    const bdMaterial* material = node->material;
    const bdMaterialPass* first = material->techniqueCount != 0 && material->techniques[0].passCount != 0
                                      ? &material->techniques[0].passes[0]
                                      : nullptr;
    for (uint32_t i = 0; i < inputs.Count(); ++i) {
        SamplerDesc desc{};
        SamplerDesc::Init(&desc);
        if (first != nullptr && i < first->slotCount) {
            const bdMaterialSlot& binding = first->slots[i];
            desc.addressing = binding.addressing;
            desc.filter = binding.filter;
            desc.border = binding.extra;
        }
        desc.anisotropy = 0;
        desc.lodBias = 0.0f;
        StateBlock::SetTexture(block, inputs[i], i, &desc);
    }
}

void FullScreenPass::GetViewportRect(uint32_t out[4]) const
{
    for (uint32_t i = 0; i < 4; ++i)
        out[i] = viewport != nullptr ? RecordU32(viewport, 4 + 4 * i) : 0;
}

void FullScreenPass::Record(FullScreenPass* pass, RenderContext* context, FullScreenShapeProducer* shape,
                            korvex::engine::render::ViewportManager* viewports, bool last, void* data)
{
    if (pass->played == nullptr)
        return;
    if ((pass->node->dataFlags & kPostNodeHasActions) != 0 && pass->node->actions != nullptr) {
        FullScreenPassContext actionContext(pass, context, data);
        ExecuteActionList(pass->node->actions, &actionContext, 0);
    }
    if (viewports != nullptr && pass->viewport != nullptr) {
        // A pass drawing into the display's set is sized by the display's current target.
        const bdRenderTarget* target = CurrentTarget(pass->targets != nullptr ? pass->targets : GetDisplayTargetSet());
        if (target != nullptr)
            korvex::engine::render::ViewportManager::FillViewport(viewports, pass->viewport, target->width,
                                                                   target->height);
    }
    // A pass without targets of its own or the display's draws into whatever is bound.
    if (pass->setTargets != nullptr)
        context->AddStateItem(pass->setTargets);
    if (pass->viewport != nullptr)
        context->AddStateItem(pass->viewport);
    // The shape's records are missing only while it has no buffers (no device).
    if (shape != nullptr && shape->position1UVStreams != nullptr)
        context->AddItem(shape->position1UVStreams);
    context->AddItem(pass->played);
    if (shape != nullptr && shape->draw != nullptr)
        context->AddPostItem(shape->draw);
    if (!last)
        context->AddStateItem(FullScreenPassResolve());
}

void FullScreenPass::Release(FullScreenPass* pass)
{
    if (pass->sharedCount != nullptr && --*pass->sharedCount == 0) {
        bkFree(pass->targets, 1);
        if (pass->compiled != nullptr)
            ReleaseCompiledMaterial(pass->compiled);
        pass->setTargets = pass->viewport = nullptr;
        if (pass->drawItem != nullptr) {
            DrawItem::ReleaseConstants(pass->drawItem);
            if (pass->compiled != nullptr)
                ReleaseCompiledMaterial(pass->compiled);
        }
        bkFree(pass->commands, 1);
        bkFree(pass->sharedCount, 1);
    }
    pass->targets = nullptr;
    pass->compiled = pass->drawItem = pass->played = nullptr;
    pass->commands = nullptr;
    pass->sharedCount = nullptr;
    pass->inputs.Clear();
    pass->inputs.Reserve(0);
}

// ---- Chains ---------------------------------------------------------------------------------

void FullScreenPassChain::Create(const PostProcessSource* from, const AllocParams* params)
{
    source = from;
    passes.Reserve(4);
    shape = FullScreenShapeProducer::Acquire(nullptr);
    targets = BuildTargetSet(&source->targets, params);
}

void FullScreenPassChain::Build(const AllocParams* params)
{
    const PostProcessDescriptionNode* head = source != nullptr ? source->first : nullptr;
    const PostProcessDescriptionNode* node = head;
    while (node != nullptr) {
        FullScreenPass compiled;
        FullScreenPass::Compile(&compiled, node, params);
        // The copy takes a share; the temporary gives its own back.
        if (compiled.sharedCount != nullptr)
            passes.PushBack(compiled);
        FullScreenPass::Release(&compiled);
        node = node->next;
        if (node == head)
            break;
    }
    lastTargets = passes.Count() != 0 ? passes[passes.Count() - 1].targets : nullptr;
}

void FullScreenPassChain::Record(RenderContext* context, korvex::engine::render::ViewportManager* viewports,
                                 void* data)
{
    const uint32_t count = passes.Count();
    for (uint32_t i = 0; i < count; ++i)
        FullScreenPass::Record(&passes[i], context, shape, viewports, i + 1 == count, data);
}

void FullScreenPassChain::Destroy()
{
    FullScreenShapeProducer::Release(&shape);
    bkFree(targets, 1);
    targets = nullptr;
    for (uint32_t i = 0; i < passes.Count(); ++i)
        FullScreenPass::Release(&passes[i]);
    passes.Clear();
    passes.Reserve(0);
    lastTargets = nullptr;
}
