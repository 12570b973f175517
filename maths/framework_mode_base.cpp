#include "maths/framework_mode_base.h"

#include "maths/alloc_table.h"

namespace {

FrameworkMode* gCurrentFrameworkMode = nullptr;

} // namespace

CQMode_RenderWorld::~CQMode_RenderWorld() = default;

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
