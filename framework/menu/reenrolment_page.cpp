#include "framework/menu/reenrolment_page.h"

#include "platform/kernel/base/name_hash.h"

namespace korvex::framework::menu {

uint32_t MenuPage_Reenrolment::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool MenuPage_Reenrolment::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuPage::IsA(typeId);
}

} // namespace korvex::framework::menu
