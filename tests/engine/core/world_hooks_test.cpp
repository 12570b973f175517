// The engine's own world system, in use until the world system installs its port: it has no
// worlds, and says once per kind of request that nothing was loaded.

#include "engine/core/world_hooks.h"

#include "support/message_capture.h"

#include <gtest/gtest.h>

namespace {

using test_support::MessageCapture;

TEST(FallbackWorldSystem, SaysOncePerKindThatNothingLoads)
{
    WorldPort world;
    MessageCapture messages;
    world.FindOrCreateWorld("arena", "levels", 1);
    world.FindOrCreateWorld("solo", nullptr, 2);
    world.SetWorldClassName("CQMode_Arena");
    world.SetWorldClassName("CQMode_Solo");
    EXPECT_EQ(messages.Messages(),
              (std::vector<std::string>{"FindOrCreateWorld: no world system; world \"arena\" not loaded\n",
                                        "SetWorldClassName: no world system; world class \"CQMode_Arena\" not used\n"}));
}

} // namespace
