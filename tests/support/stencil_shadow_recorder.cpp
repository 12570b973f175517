#include "support/stencil_shadow_recorder.h"

#include <sstream>

namespace test_support {

namespace {

std::string Line(const char* what, float value)
{
    std::ostringstream out;
    out << what << ' ' << value;
    return out.str();
}

} // namespace

RecordingStencilShadows::RecordingStencilShadows() : previous_(SetStencilShadowPort(this)) {}

RecordingStencilShadows::~RecordingStencilShadows()
{
    SetStencilShadowPort(previous_);
}

int RecordingStencilShadows::Begin()
{
    calls.push_back("begin");
    if (open)
        return 0;
    open = true;
    return 1;
}

void RecordingStencilShadows::BeginVolumes()
{
    calls.push_back("volumes");
}

int RecordingStencilShadows::DrawShade(int alpha)
{
    calls.push_back("shade " + std::to_string(alpha));
    return open ? 1 : 0;
}

void RecordingStencilShadows::End()
{
    calls.push_back("end");
    open = false;
}

void RecordingStencilShadows::SetExtrudeX(float value)
{
    calls.push_back(Line("extrude x", value));
}

void RecordingStencilShadows::SetExtrudeY(float value)
{
    calls.push_back(Line("extrude y", value));
}

} // namespace test_support
