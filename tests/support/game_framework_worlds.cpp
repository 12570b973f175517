#include "support/game_framework_worlds.h"

#include "game/startup/game_hooks.h"
#include "support/online_menu_world.h"

namespace test_support {

std::vector<FrameworkWorldRecord> GameFrameworkWorlds()
{
    std::vector<FrameworkWorldRecord> worlds = StandardFrameworkWorlds();
    const std::string renamed[][2] = {
        {MenuWorld().name, kMenuPackage},
        {FrontEndWorld().name, kFrontendPackage},
        {GameCommonWorld().name, kGamePackage},
    };
    for (FrameworkWorldRecord& world : worlds) {
        for (const auto& names : renamed) {
            if (world.name == names[0])
                world.name = names[1];
        }
    }
    // The PC online mode's menu world, which the boot loads once the session record reaches
    // the mode.
    worlds.push_back(OnlineMenuWorld());
    return worlds;
}

} // namespace test_support
