#include "engine/render/mode_render_world.h"

CQMode_RenderWorld::CQMode_RenderWorld(uint32_t flags, const char* name) : CQMode_World(flags, name) {}

CQMode_RenderWorld::~CQMode_RenderWorld() = default;

void CQMode_RenderWorld::Update()
{
    CQMode_World::Update();
}

void CQMode_RenderWorld::OnUnloadStage(int stage)
{
    CQMode_World::OnUnloadStage(stage);
    if (stage == kPipelineReleaseStage)
        ReleasePipeline();
}

void CQMode_RenderWorld::ReleasePipeline() {}
