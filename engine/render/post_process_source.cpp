#include "engine/render/post_process_source.h"

#include "display/postprocess/pipeline.h"
#include "platform/kernel/log/messages.h"

#include <memory>
#include <new>
#include <vector>

struct PostProcessSourceRecords {
    PostProcessSource source{};
    std::vector<PostProcessDescriptionNode> nodes;
    // One slot a node for the target it draws into, and one for the description's own.
    std::vector<bdRenderTarget*> outputs;
    bdRenderTarget* own = nullptr;
};

namespace {

// The render target a pipeline target stands for now: its fixed target, else its ring's
// current slot moved on by the offset.
bdRenderTarget* CurrentRenderTarget(const bdPostProcessTarget& t, uint32_t offset)
{
    if ((t.flags & kPipeTargetDynamic) == 0 && t.target != nullptr)
        return t.target;
    if (t.ringLength <= 0 || t.ringLength > kPipeMaxRing)
        return nullptr;
    const uint32_t slot = (uint32_t(t.ringIndex) + offset) % uint32_t(t.ringLength);
    return t.ring[slot];
}

PostProcessInput InputOf(const bdPostProcessTarget* t, uint32_t word)
{
    if (t == nullptr)
        return PostProcessInput{kPostInputNone, nullptr, {nullptr, nullptr}};
    if ((t->flags & kPipeTargetDynamic) == 0 && t->texture != nullptr)
        return PostProcessInput{kPostInputOwnTexture, t->texture, {nullptr, nullptr}};
    bdRenderTarget* target = CurrentRenderTarget(*t, word & kPipeInputRingOffsetMask);
    if (target == nullptr)
        return PostProcessInput{kPostInputNone, nullptr, {nullptr, nullptr}};
    return PostProcessInput{kPostInputTarget, nullptr, {target, nullptr}};
}

// Into the display's set for a back-buffer target or none; else the target's render target
// (none to draw into: the display's set as well).
PostProcessTargets TargetsOf(const bdPostProcessTarget* t, bdRenderTarget** slot)
{
    *slot = t != nullptr && (t->flags & kPipeTargetBackBuffer) == 0 ? CurrentRenderTarget(*t, 0) : nullptr;
    if (*slot == nullptr)
        return PostProcessTargets{kPostTargetsDisplay, 0, nullptr};
    return PostProcessTargets{0, 1, slot};
}

bool Draws(const bdPostProcessNode& node)
{
    return node.material != nullptr && (node.flags & kPipeNodeNoPass) == 0;
}

} // namespace

PostProcessSourceRecords* BuildPostProcessSource(const bdPostProcPipe* pipeline)
{
    if (pipeline == nullptr || pipeline->nodes == nullptr || pipeline->nodeCount <= 0)
        return nullptr;
    uint32_t drawing = 0;
    for (int32_t i = 0; i < pipeline->nodeCount; ++i)
        drawing += Draws(pipeline->nodes[i]) ? 1 : 0;
    if (drawing == 0)
        return nullptr;
    std::unique_ptr<PostProcessSourceRecords> records(new (std::nothrow) PostProcessSourceRecords);
    if (records == nullptr) {
        bkMessage("BuildPostProcessSource: no memory for the description of %u passes\n", drawing);
        return nullptr;
    }
    // Sized once: the ring and the target lists point into both vectors.
    records->nodes.assign(drawing, PostProcessDescriptionNode{});
    records->outputs.assign(drawing, nullptr);
    uint32_t at = 0;
    for (int32_t i = 0; i < pipeline->nodeCount; ++i) {
        const bdPostProcessNode& from = pipeline->nodes[i];
        if (!Draws(from))
            continue;
        PostProcessDescriptionNode& to = records->nodes[at];
        const int32_t count = from.inputCount < 0 ? 0 : from.inputCount < kPipeMaxInputs ? from.inputCount
                                                                                         : kPipeMaxInputs;
        to.inputCount = (from.flags & kPipeNodeNoInputs) != 0 ? 0 : uint32_t(count);
        for (uint32_t k = 0; k < to.inputCount; ++k) {
            to.inputs[k] = InputOf(from.inputs[k], from.inputWords[k]);
            to.selectors[k] = uint8_t(from.selectors[k]);
        }
        to.targets = TargetsOf(from.output, &records->outputs[at]);
        to.material = from.material;
        to.flags = 0;
        to.dataFlags = 0;
        to.actions = nullptr;
        ++at;
    }
    for (uint32_t k = 0; k < drawing; ++k)
        records->nodes[k].next = &records->nodes[(k + 1) % drawing];
    records->source.first = &records->nodes[0];
    records->source.targets = TargetsOf(pipeline->targets != nullptr && pipeline->targetCount > 0 ? &pipeline->targets[0]
                                                                                                 : nullptr,
                                        &records->own);
    return records.release();
}

void FreePostProcessSource(PostProcessSourceRecords* records)
{
    delete records;
}

const PostProcessSource* PostProcessSourceOf(const PostProcessSourceRecords* records)
{
    return records != nullptr ? &records->source : nullptr;
}

uint32_t PostProcessSourceNodeCount(const PostProcessSourceRecords* records)
{
    return records != nullptr ? uint32_t(records->nodes.size()) : 0;
}
