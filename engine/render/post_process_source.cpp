#include "engine/render/post_process_source.h"

#include "display/device/target_record.h"
#include "display/postprocess/pipeline.h"
#include "display/resources/render_target.h"
#include "platform/kernel/log/messages.h"

#include <algorithm>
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

// What a pipeline node's input binds, as the pipeline's own run binds it: a fixed target's
// texture; else a render target's depth texture when the input word or the selector asks for
// depth; else a fixed render target's first surface, or a ring slot's surface by the
// selector's low byte. The chain reads a target's first surface itself; another surface, or the
// depth, is handed over as the texture it is now. What names no texture binds none.
PostProcessInput InputOf(const bdPostProcessTarget* t, uint32_t word, uint32_t selector)
{
    constexpr PostProcessInput kNone = {kPostInputNone, nullptr, {nullptr, nullptr}};
    if (t == nullptr)
        return kNone;
    const bool fixed = (t->flags & kPipeTargetDynamic) == 0;
    if (fixed && t->texture != nullptr)
        return PostProcessInput{kPostInputOwnTexture, t->texture, {nullptr, nullptr}};
    bdRenderTarget* target = fixed && t->target != nullptr ? t->target
                                                           : CurrentRenderTarget(*t, word & kPipeInputRingOffsetMask);
    if (target == nullptr)
        return kNone;
    const bool depth = (word & kPipeInputDepth) != 0 || (!fixed && (selector & kTargetTextureDepth) != 0);
    if (depth) {
        bdTexture* texture = target->depth != nullptr ? target->depth->texture : nullptr;
        return texture != nullptr ? PostProcessInput{kPostInputOwnTexture, texture, {nullptr, nullptr}} : kNone;
    }
    const uint32_t surface = fixed ? 0 : selector & kTargetTextureSurfaceMask;
    if (surface == 0)
        return PostProcessInput{kPostInputTarget, nullptr, {target, nullptr}};
    bdTexture* texture = surface < uint32_t(kMaxTargetSurfaces) ? target->textures[surface] : nullptr;
    return texture != nullptr ? PostProcessInput{kPostInputOwnTexture, texture, {nullptr, nullptr}} : kNone;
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

// A node whose action steps were read into a list: its pass runs them as it is recorded.
bool HasActions(const bdPostProcessNode& node)
{
    return (node.flags & kPipeNodeActions) != 0 && node.actions != nullptr;
}

// The pipeline's nodes in the order one run visits them: a loop's nodes as often as it repeats
// (a loop repeated 0 times stepped over), as the pipeline's own run walks them. At most
// kPostProcessSourceMaxNodes visits, and a bounded walk: a pipeline whose loops ask for more is
// cut short with a message.
std::vector<int32_t> RunOrder(const bdPostProcPipe& pipe)
{
    std::vector<int32_t> order;
    std::vector<std::pair<const bdPostProcessLoop*, int32_t>> remaining;
    const auto left = [&](const bdPostProcessLoop* loop) -> int32_t& {
        for (auto& r : remaining)
            if (r.first == loop)
                return r.second;
        remaining.emplace_back(loop, 0);
        return remaining.back().second;
    };
    const uint64_t stepLimit = uint64_t(kPostProcessSourceMaxNodes) * 4 + uint64_t(pipe.nodeCount);
    uint64_t steps = 0;
    int32_t index = 0;
    while (index >= 0 && index < pipe.nodeCount) {
        if (++steps > stepLimit || order.size() >= kPostProcessSourceMaxNodes) {
            bkMessage("BuildPostProcessSource: the pipeline's loops visit more than %u nodes; the passes after them "
                      "are left out\n",
                      kPostProcessSourceMaxNodes);
            break;
        }
        const bdPostProcessNode& node = pipe.nodes[index];
        if (node.beginsLoop != nullptr && node.beginsLoop->repeat == 0) {
            index = std::max(node.beginsLoop->lastNode + 1, index + 1);
            continue;
        }
        if (node.beginsLoop != nullptr && left(node.beginsLoop) <= 0)
            left(node.beginsLoop) = node.beginsLoop->repeat;
        order.push_back(index);
        if (node.endsLoop != nullptr && --left(node.endsLoop) > 0)
            index = node.endsLoop->firstNode;
        else
            ++index;
    }
    return order;
}

} // namespace

PostProcessSourceRecords* BuildPostProcessSource(const bdPostProcPipe* pipeline)
{
    if (pipeline == nullptr || pipeline->nodes == nullptr || pipeline->nodeCount <= 0)
        return nullptr;
    std::vector<int32_t> order = RunOrder(*pipeline);
    order.erase(std::remove_if(order.begin(), order.end(),
                               [&](int32_t i) { return !Draws(pipeline->nodes[i]); }),
                order.end());
    uint32_t unrun = 0;
    for (int32_t i = 0; i < pipeline->nodeCount; ++i) {
        const bdPostProcessNode& node = pipeline->nodes[i];
        const bool code = (node.flags & kPipeNodeActions) == 0 && node.function != nullptr;
        unrun += code || (HasActions(node) && !Draws(node)) ? 1 : 0;
    }
    if (unrun != 0)
        bkMessage("BuildPostProcessSource: %u nodes run code or actions without a pass to run them in; they are left "
                  "out\n",
                  unrun);
    const uint32_t carried = uint32_t(order.size());
    if (carried == 0)
        return nullptr;
    std::unique_ptr<PostProcessSourceRecords> records(new (std::nothrow) PostProcessSourceRecords);
    if (records == nullptr) {
        bkMessage("BuildPostProcessSource: no memory for the description of %u passes\n", carried);
        return nullptr;
    }
    // Sized once: the ring and the target lists point into both vectors.
    records->nodes.assign(carried, PostProcessDescriptionNode{});
    records->outputs.assign(carried, nullptr);
    for (uint32_t at = 0; at < carried; ++at) {
        const bdPostProcessNode& from = pipeline->nodes[order[at]];
        PostProcessDescriptionNode& to = records->nodes[at];
        const int32_t count = from.inputCount < 0 ? 0 : from.inputCount < kPipeMaxInputs ? from.inputCount
                                                                                         : kPipeMaxInputs;
        to.inputCount = (from.flags & kPipeNodeNoInputs) != 0 ? 0 : uint32_t(count);
        for (uint32_t k = 0; k < to.inputCount; ++k) {
            to.inputs[k] = InputOf(from.inputs[k], from.inputWords[k], from.selectors[k]);
            // The pipeline's selectors are resolved above; none of them names a linked target.
            to.selectors[k] = 0;
        }
        to.targets = TargetsOf(from.output, &records->outputs[at]);
        to.material = from.material;
        to.flags = 0;
        to.dataFlags = HasActions(from) ? kPostNodeHasActions : 0;
        to.actions = HasActions(from) ? static_cast<CQActionListEntry*>(from.actions) : nullptr;
    }
    for (uint32_t k = 0; k < carried; ++k)
        records->nodes[k].next = &records->nodes[(k + 1) % carried];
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
