#include "framework/menu/menu_highlight.h"

#include "platform/kernel/base/name_hash.h"

namespace korvex::framework::menu {

HighLight::HighLight(CQWorldNode* owner)
    : BehaviourTextureOverlay(owner), targetItem(nullptr), runner(nullptr), highlightFlags(0)
{
}

uint32_t HighLight::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool HighLight::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourTextureOverlay::IsA(typeId);
}

} // namespace korvex::framework::menu
