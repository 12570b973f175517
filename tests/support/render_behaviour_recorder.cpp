#include "support/render_behaviour_recorder.h"

#include "engine/animation/render_pass.h"
#include "engine/core/camera_context.h"
#include "engine/world/light_behaviour.h"

namespace test_support {

namespace {

RenderBehaviourCall Call(const char* what, const CQBehaviour* behaviour)
{
    RenderBehaviourCall call;
    call.what = what;
    call.behaviour = behaviour;
    call.camera = g_currentCamera;
    call.actorPass = g_renderPassMode;
    return call;
}

} // namespace

RenderBehaviourRecorder::RenderBehaviourRecorder() : previous_(SetRenderBehaviourPort(this)) {}

RenderBehaviourRecorder::~RenderBehaviourRecorder()
{
    SetRenderBehaviourPort(previous_);
}

void RenderBehaviourRecorder::RenderShadowProjector(CQMode_World*, CQBehaviourShadowMapProjector* projector)
{
    calls.push_back(Call("shadow", projector));
}

void RenderBehaviourRecorder::RenderEnvironmentMap(CQMode_World*, CQBehaviour* environmentMap)
{
    calls.push_back(Call("environment", environmentMap));
}

void RenderBehaviourRecorder::ApplyRenderStateOverride(CQWorldNode*, void* block)
{
    RenderBehaviourCall call = Call("override", nullptr);
    call.block = block;
    calls.push_back(call);
}

void RenderBehaviourRecorder::Note(const std::string& what)
{
    calls.push_back(Call(what.c_str(), nullptr));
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
