#pragma once
// A shader's constant looked up by its name, as the display's callers look it up.

#include "display/shaders/shader_constants.h"
#include "platform/kernel/base/name_hash.h"

namespace test_support {

inline bdShaderConstantHandle FindConstant(const bdShader* shader, const char* name)
{
    bdShaderConstantHandle handle;
    bdFindShaderConstant(&handle, shader, name, HashName(name));
    return handle;
}

} // namespace test_support
