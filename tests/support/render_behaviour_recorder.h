#pragma once
// A stand-in for the rendering behaviours' own draws: it records each projector and
// environment map the world asks to render, with the camera current and the actor pass at
// the call, in one log that tests may add their own lines to. Installed while it lives.

#include "engine/world/render_behaviour_stand_in.h"

#include <string>
#include <vector>

class CQCamera;

namespace test_support {

struct RenderBehaviourCall {
    std::string what;  // "shadow", "environment" or a line a test added
    const CQBehaviour* behaviour = nullptr;
    const void* block = nullptr;
    const CQCamera* camera = nullptr;
    int actorPass = 0;
};

class RenderBehaviourRecorder : public RenderBehaviourPort {
public:
    RenderBehaviourRecorder();
    ~RenderBehaviourRecorder() override;
    RenderBehaviourRecorder(const RenderBehaviourRecorder&) = delete;
    RenderBehaviourRecorder& operator=(const RenderBehaviourRecorder&) = delete;

    void RenderShadowProjector(CQMode_World* world, CQBehaviourShadowMapProjector* projector) override;
    void RenderEnvironmentMap(CQMode_World* world, CQBehaviour* environmentMap) override;
    // Recorded as "override" with the block in `block`.
    void ApplyRenderStateOverride(CQWorldNode* node, void* block) override;
    void Note(const std::string& what);
    // The calls of one kind, in order.
    std::vector<const CQBehaviour*> Rendered(const std::string& what) const;

    std::vector<RenderBehaviourCall> calls;

private:
    RenderBehaviourPort* previous_ = nullptr;
};

} // namespace test_support
