#include "support/render_behaviour_recorder.h"

#include "engine/behaviours/light_behaviour.h"
#include "engine/core/camera_context.h"
#include "engine/world/render_pass.h"

namespace test_support {

RenderBehaviourRecorder::RenderBehaviourRecorder() : previous_(SetRenderBehaviourPort(this)) {}

RenderBehaviourRecorder::~RenderBehaviourRecorder()
{
    SetRenderBehaviourPort(previous_);
}

void RenderBehaviourRecorder::RenderShadowProjector(CQMode_World*, CQBehaviourShadowMapProjector* projector)
{
    calls.push_back(RenderBehaviourCall{"shadow", projector, g_currentCamera, g_renderPassMode});
}

void RenderBehaviourRecorder::RenderEnvironmentMap(CQMode_World*, CQBehaviour* environmentMap)
{
    calls.push_back(RenderBehaviourCall{"environment", environmentMap, g_currentCamera, g_renderPassMode});
}

void RenderBehaviourRecorder::Note(const std::string& what)
{
    calls.push_back(RenderBehaviourCall{what, nullptr, g_currentCamera, g_renderPassMode});
}

std::vector<const CQBehaviour*> RenderBehaviourRecorder::Rendered(const std::string& what) const
{
    std::vector<const CQBehaviour*> out;
    for (const RenderBehaviourCall& call : calls)
        if (call.what == what)
            out.push_back(call.behaviour);
    return out;
}

} // namespace test_support
