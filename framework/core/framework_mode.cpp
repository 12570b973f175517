#include "framework/core/framework_mode.h"

#include "framework/core/alloc_table.h"

namespace {

FrameworkMode* gCurrentFrameworkMode = nullptr;

} // namespace

FrameworkMode::FrameworkMode() : listeners_(*GetFrameworkAllocParams(kFrameworkAllocModes))
{
    gCurrentFrameworkMode = this;
}

FrameworkMode::~FrameworkMode()
{
    gCurrentFrameworkMode = nullptr;
    listeners_.FreeAll();
    flags = 0;
}

FrameworkMode* GetCurrentFrameworkMode()
{
    return gCurrentFrameworkMode;
}
