#pragma once
// A stand-in for the actor library's stencil-shadow pass, installed for its lifetime: each
// call is recorded as one line ("begin", "volumes", "shade <alpha>", "end", "extrude x <v>",
// "extrude y <v>"), and the pass's open state is kept as the library keeps it.

#include <string>
#include <vector>

#include "engine/features/rendering/stencil_shadow_seam.h"

namespace test_support {

class RecordingStencilShadows : public StencilShadowPort {
public:
    RecordingStencilShadows();
    ~RecordingStencilShadows() override;
    RecordingStencilShadows(const RecordingStencilShadows&) = delete;
    RecordingStencilShadows& operator=(const RecordingStencilShadows&) = delete;

    int Begin() override;
    void BeginVolumes() override;
    int DrawShade(int alpha) override;
    void End() override;
    void SetExtrudeX(float value) override;
    void SetExtrudeY(float value) override;

    std::vector<std::string> calls;
    bool open = false;

private:
    StencilShadowPort* previous_;
};

} // namespace test_support
