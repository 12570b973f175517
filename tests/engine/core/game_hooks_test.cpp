// The engine's own game hooks, in use until a game installs its own: the project is the
// engine's, written into the fixed 32-character fields of the record.

#include "engine/core/game_hooks.h"

#include "platform/app/platform_startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(FallbackGame, ProjectSettingsNameTheEnginesOwnProjectInTheirFields)
{
    GameHooks game;
    char settings[kProjectSettingsSize];
    std::memset(settings, 'x', sizeof settings);
    game.ProjectSettings(settings, nullptr);
    EXPECT_EQ(std::string(settings + kProjectCompanyOffset), "Wendral Team");
    EXPECT_EQ(std::string(settings + kProjectApplicationIdOffset), "");
    EXPECT_EQ(std::string(settings + kProjectProductOffset), "Wendral");
    EXPECT_EQ(std::string(settings + kProjectSubnameOffset), "PC");
    EXPECT_EQ(settings[kProjectSettingsSize - 1], 0) << "the whole record is cleared first";
    EXPECT_EQ(game.SupportedLanguages(), 0u);
    EXPECT_EQ(game.DefaultLanguage(), 1);
}

} // namespace
