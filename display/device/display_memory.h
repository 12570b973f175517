#pragma once
// Allocation parameters of the display's records: the default heap under its current
// category, or the shader set with a category name of its own per kind of allocation.

#include "platform/kernel/memory/memory.h"

AllocParams bdDefaultAllocParams();
// The "Shader" set (its heap and flags) under the given category.
AllocParams bdShaderAllocParams(const char* category);
