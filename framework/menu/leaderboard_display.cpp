#include "framework/menu/leaderboard_display.h"

#include "platform/kernel/base/name_hash.h"

namespace korvex::framework::menu {

uint32_t LeaderboardDisplayControl::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool LeaderboardDisplayControl::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || MenuComponent::IsA(typeId);
}

LeaderboardDisplayControl* AsLeaderboardDisplay(CQBehaviour* behaviour)
{
    return behaviour != nullptr && behaviour->IsA(LeaderboardDisplayControl::GetTypeId())
               ? static_cast<LeaderboardDisplayControl*>(behaviour)
               : nullptr;
}

} // namespace korvex::framework::menu
