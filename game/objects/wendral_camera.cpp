#include "game/objects/wendral_camera.h"

#include "platform/kernel/base/name_hash.h"

#include <new>

uint32_t CWendralCamera::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWendralCamera::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || WendralBehaviourMixin::IsA(typeId);
}

CQCamera* CWendralCamera::CreateCamera()
{
    return new (std::nothrow) WendralCameraObject();
}
