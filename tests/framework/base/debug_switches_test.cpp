// Each debug key of the command line alone sets exactly its own switch bit (bit 9 has no
// key), and "SkipPlayerCount" goes to the third word of the block.

#include "framework/base/framework_settings.h"

#include "support/case_names.h"
#include "support/engine_services.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct KeyCase {
    const char* key;
    uint16_t bit;
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.key;
}

class DebugSwitchKeys : public ::testing::TestWithParam<KeyCase> {
protected:
    void SetUp() override
    {
        saved_ = *GetFrameworkDebugSettings();
        *GetFrameworkDebugSettings() = FrameworkDebugSettings{};
    }
    void TearDown() override { *GetFrameworkDebugSettings() = saved_; }
    FrameworkDebugSettings saved_{};
};

TEST_P(DebugSwitchKeys, EachKeyAloneSetsItsOwnBit)
{
    const KeyCase& c = GetParam();
    test_support::ScopedSettingsStore store({std::string(c.key) + "=1"});
    SetFrameworkDebugSettings(GetFrameworkDebugSettings(), nullptr);
    EXPECT_EQ(GetFrameworkDebugSettings()->switches, c.bit);
    EXPECT_EQ(GetFrameworkDebugSettings()->reserved, 0);
    EXPECT_EQ(GetFrameworkDebugSettings()->skipPlayerCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, DebugSwitchKeys,
                         ::testing::Values(KeyCase{"SkipBoot", 1u << 0}, KeyCase{"SkipFrontEnd", 1u << 1},
                                           KeyCase{"DisableSignInRequests", 1u << 2},
                                           KeyCase{"DisableGameSave", 1u << 3},
                                           KeyCase{"DisableControllerDisconnectWarnings", 1u << 4},
                                           KeyCase{"DisableExtensionControllerWarnings", 1u << 5},
                                           KeyCase{"DisableUniversalControllerWarnings", 1u << 6},
                                           KeyCase{"ControlAllUsersFromOnePad", 1u << 7},
                                           KeyCase{"ForceCursorRegions", 1u << 8},
                                           KeyCase{"DisableTroubleShooterController", 1u << 10},
                                           KeyCase{"DisableDebugInput", 1u << 11},
                                           KeyCase{"DisableEnrolment", 1u << 12},
                                           KeyCase{"DebugCursorControl", 1u << 13}, KeyCase{"DisableKick", 1u << 14},
                                           KeyCase{"DisableAchievements", 1u << 15}),
                         test_support::CaseNameFrom(&KeyCase::key));

TEST_F(DebugSwitchKeys, SkipPlayerCountIsTheThirdWordAndSetsNoBit)
{
    test_support::ScopedSettingsStore store({"SkipPlayerCount=3"});
    SetFrameworkDebugSettings(GetFrameworkDebugSettings(), nullptr);
    EXPECT_EQ(GetFrameworkDebugSettings()->switches, 0);
    EXPECT_EQ(GetFrameworkDebugSettings()->skipPlayerCount, 3);
}

TEST_F(DebugSwitchKeys, NoKeysLeaveTheBlockAlone)
{
    test_support::ScopedSettingsStore store({"SkipBoots=1", "skipfrontend2=1"});
    GetFrameworkDebugSettings()->switches = 0x0200;
    SetFrameworkDebugSettings(GetFrameworkDebugSettings(), nullptr);
    EXPECT_EQ(GetFrameworkDebugSettings()->switches, 0x0200) << "neither near-miss key sets a bit";
}

} // namespace
