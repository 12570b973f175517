#include "framework/input/framework_controller.h"

#include "platform/kernel/base/name_hash.h"

bool FrameworkBehaviourController::IsA(uint32_t typeId) const
{
    static const uint32_t allPadsInOne = HashName(kAllPadsInOne);
    return typeId == allPadsInOne || typeId == CQBehaviourController::GetTypeId() || typeId == CQBehaviour::GetTypeId();
}

int32_t FrameworkBehaviourController::MapPad(int32_t)
{
    return kAnyPadDevice;
}

int32_t FrameworkBehaviourController::MapAllPads(int32_t)
{
    return 0;
}
