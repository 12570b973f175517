#include "maths/resource_handle_stub.h"

CQResource::CQResource(int32_t packageId, uint32_t nameHash, uint8_t typeIndex)
    : packageId_(packageId), nameHash_(nameHash), typeIndex_(typeIndex)
{
}

int CQResource::Fixup(void*)
{
    loaded_ = true;
    return 1;
}

void CQResource::Unload()
{
    loaded_ = false;
}
