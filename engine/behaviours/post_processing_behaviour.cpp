#include "engine/behaviours/post_processing_behaviour.h"

#include "display/postprocess/pipeline.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr uint32_t kPostProcessingCallbacks = 0x111;  // sector update, the draw, sector binding

}  // namespace

CQBehaviourPostProcessing::CQBehaviourPostProcessing(CQWorldNode* owningNode)
    : CQBehaviour(owningNode, kBehaviourKindPostProcessing)
{
    SetCallbackFlags(kPostProcessingCallbacks, kPostProcessingCallbacks, 1, 0, 0);
}

uint32_t CQBehaviourPostProcessing::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourPostProcessing::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

bdPostProcPipe* CQBehaviourPostProcessing::SettingsPipeline() const
{
    CQEntityClass* settings = GetEntityInstance(true);
    if (settings == nullptr || !settings->IsKindOf(kSettingsClassHash))
        return nullptr;
    // The Asset leads the class's values at every pointer width.
    const auto* asset = reinterpret_cast<const AssetValue*>(settings->Attributes());
    CQResource* handle = asset->handle;
    if (handle == nullptr || handle->type != kResourceTypePostProcPipe || !handle->IsBound())
        return nullptr;
    return static_cast<bdPostProcPipe*>(handle->GetData());
}

int CQBehaviourPostProcessing::SetPipeline(bdPostProcPipe* chosen, int enable)
{
    // Switched off without a pipeline named, the choice is kept for the next switch on (the
    // display ignores the pipeline of a switch off that releases nothing).
    if (chosen == nullptr)
        chosen = pipeline;
    if (chosen == nullptr && enable != 0) {
        chosen = SettingsPipeline();
        if (chosen == nullptr)
            return 0;
    }
    enabled = enable;
    if (enable != 0)
        pipeline = chosen;
    return bdSetPostProcessPipeline(chosen, enable, 0);
}

void CQBehaviourPostProcessing::OnRenderItemRemoved(int)
{
    requested = 0;
    SetPipeline(nullptr, 0);
}

void CQBehaviourPostProcessing::OnRenderItemAdded(int)
{
    requested = 1;
}

void CQBehaviourPostProcessing::OnSectorUpdate()
{
    CQMode_World* world = node != nullptr && !node->IsNone() ? node->GetWorld() : nullptr;
    const bool wanted =
        requested != 0 && bound != 0 && world != nullptr && world->hasCurrentRoom;
    if (wanted) {
        if (enabled == 0)
            SetPipeline(nullptr, 1);
    } else if (enabled != 0) {
        SetPipeline(nullptr, 0);
    }
}

void CQBehaviourPostProcessing::DrawStage2(void*)
{
    ApplyTonemapParameters();
}

void CQBehaviourPostProcessing::OnSectorBound()
{
    bound = 1;
}

void CQBehaviourPostProcessing::OnSectorUnbound()
{
    bound = 0;
    // The pipeline may unload with the sector: the display lets go of one this behaviour made
    // current before it is forgotten.
    if (enabled != 0)
        SetPipeline(nullptr, 0);
    pipeline = nullptr;
}

void CQBehaviourPostProcessing::ApplyTonemapParameters()
{
    // What a fresh faProcessHDR with these values does, without making one each frame.
    bdProcessPostProcessHdr(kToneFirst, kToneSecond);
}
