#include "engine/render/render_world_post_process.h"

#include "display/device/target_record.h"
#include "display/postprocess/pipeline.h"
#include "display/resources/render_target.h"
#include "engine/render/full_screen_pass.h"
#include "engine/render/post_process_source.h"
#include "engine/render/render_world_options.h"
#include "engine/resources/resource.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/log/messages.h"

#include <new>
#include <vector>

struct RenderWorldPostProcess {
    PostProcessSourceRecords* records = nullptr;
    FullScreenPassChain chain;
    // The targets the pre-pass's depth was lent to.
    std::vector<bdRenderTarget*> lentDepth;
};

namespace {

// The asset's bound pipeline, else the loaded one of its name.
const bdPostProcPipe* PipelineOf(const RenderOptionAsset& asset)
{
    const bkResource* found = nullptr;
    if (asset.resource != nullptr && (asset.resource->flags & kResBound) != 0)
        found = static_cast<const bkResource*>(asset.resource->GetData());
    if (found == nullptr && asset.nameHash != 0)
        found = bkFindResource(asset.nameHash, kResourcePOST, bkGetLanguage());
    return found != nullptr && found->typeIndex == kResourcePOST ? reinterpret_cast<const bdPostProcPipe*>(found)
                                                                 : nullptr;
}

} // namespace

RenderWorldPostProcess* BuildRenderWorldPostProcess(const RenderOptionAsset& asset, RenderTargetSet* display,
                                                    bdDepthBuffer* prePassDepth, const AllocParams* params)
{
    const bdPostProcPipe* pipeline = PipelineOf(asset);
    if (pipeline == nullptr) {
        bkMessage("BuildRenderWorldPostProcess: no post-processing pipeline %08x is loaded; no pass group\n",
                  asset.nameHash);
        return nullptr;
    }
    PostProcessSourceRecords* records = BuildPostProcessSource(pipeline);
    if (records == nullptr) {
        bkMessage("BuildRenderWorldPostProcess: post-processing pipeline %08x has no pass that draws; no pass group\n",
                  asset.nameHash);
        return nullptr;
    }
    auto* group = new (std::nothrow) RenderWorldPostProcess;
    if (group == nullptr) {
        bkMessage("BuildRenderWorldPostProcess: no memory for the pass group\n");
        FreePostProcessSource(records);
        return nullptr;
    }
    group->records = records;
    RenderTargetSet* published = GetDisplayTargetSet();
    if (display != nullptr)
        SetDisplayTargetSet(display);
    group->chain.Create(PostProcessSourceOf(records), params);
    group->chain.Build(params);
    SetDisplayTargetSet(published);
    const RenderTargetSet* own = group->chain.GetTargets();
    for (uint32_t i = 0; prePassDepth != nullptr && own != nullptr && i < own->count; ++i) {
        bdRenderTarget* target = own->targets[i];
        if (target != nullptr && target->depth == nullptr && bdSetRenderTargetDepthBuffer(target, prePassDepth) != 0)
            group->lentDepth.push_back(target);
    }
    return group;
}

void ReleaseRenderWorldPostProcess(RenderWorldPostProcess* group)
{
    if (group == nullptr)
        return;
    for (bdRenderTarget* target : group->lentDepth)
        bdSetRenderTargetDepthBuffer(target, nullptr);
    group->chain.Destroy();
    FreePostProcessSource(group->records);
    delete group;
}

FullScreenPassChain* PostProcessChainOf(RenderWorldPostProcess* group)
{
    return group != nullptr ? &group->chain : nullptr;
}

RenderTargetSet* PostProcessSceneTargets(RenderWorldPostProcess* group)
{
    return group != nullptr ? group->chain.GetTargets() : nullptr;
}
