// The game's identity before the platform starts: the project record's texts at their
// offsets (the platform's mutex, user folder and title come from them), the start-up record
// beside it, and the services set up on the way.

#include "game/startup/game_project_settings.h"

#include "framework/modes/build_info.h"
#include "framework/online/online_system.h"
#include "framework/users/achievements.h"
#include "media/video/xiph_codecs.h"
#include "platform/kernel/base/name_hash.h"
#include "support/game_calls_recorder.h"
#include "support/memory_system.h"
#include "support/online_layer_recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class GameProjectSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        memset(record_, 0xCC, sizeof record_);
        memset(companion_, 0xCC, sizeof companion_);
    }
    void TearDown() override
    {
        SetAchievementCount(0);
        SetAchievementHooks(nullptr, nullptr);
        ResetBuildInfo();
        bdClearXiphCodecs();
    }

    std::string Text(size_t offset) const { return std::string(record_ + offset); }

    char record_[128];
    uint8_t companion_[128];
    test_support::GameCallsRecorder calls_;
    test_support::OnlineLayerRecorder online_;
};

TEST_F(GameProjectSettingsTest, TheRecordHoldsTheGamesTextsAtTheirOffsets)
{
    GameProjectSettings(record_, companion_);
    EXPECT_EQ(Text(0x00), "Wendral Team");
    EXPECT_EQ(Text(0x20), "");
    EXPECT_EQ(Text(0x40), "Wendral");
    EXPECT_EQ(Text(0x60), "PC");
    // The platform's names, built the way it builds them.
    EXPECT_EQ(Text(0x40) + " " + Text(0x60), "Wendral PC") << "the instance mutex";
    EXPECT_EQ(Text(0x00) + "\\" + Text(0x40) + "\\", "Wendral Team\\Wendral\\") << "the user folder's tail";
    // Every byte past a text is cleared.
    for (size_t field = 0; field < 128; field += 32) {
        const size_t length = strlen(record_ + field);
        for (size_t at = field + length; at < field + 32; ++at)
            EXPECT_EQ(record_[at], 0) << at;
    }
}

TEST_F(GameProjectSettingsTest, TheStartupRecordHasItsNamedFields)
{
    GameProjectSettings(record_, companion_);
    const PlatformStartupRecord startup = ReadPlatformStartupRecord(companion_);
    EXPECT_EQ(startup.maxPlayers, 4u);
    EXPECT_EQ(startup.applicationId[0], 0u);
    EXPECT_EQ(startup.applicationId[1], 0u);
    EXPECT_EQ(startup.sessionKey, HashName("Wendral"));
    EXPECT_STREQ(startup.companyName, "Wendral Team");
    EXPECT_EQ(startup.applicationValue, 0u);
    EXPECT_EQ(startup.hciMode, 0u);
    for (size_t at = sizeof(PlatformStartupRecord); at < sizeof companion_; ++at)
        EXPECT_EQ(companion_[at], 0) << at;
}

TEST_F(GameProjectSettingsTest, TheServicesAreSetUpBeforeThePlatformStarts)
{
    bdClearXiphCodecs();
    SetTransportRetries(1.0f, 2);
    GameProjectSettings(record_, companion_);
    EXPECT_TRUE(calls_.calls.empty());
    EXPECT_EQ(GetTransportRetryInterval(), 3000.0f) << "the session set-up hands these to the transport";
    EXPECT_EQ(GetTransportRetryAttempts(), 5);
    EXPECT_EQ(GetAchievementCount(), 12) << "with the online layer offering achievements";
    EXPECT_NE(bdXiphCodecEntry(XiphCodecSlot::ogg_sync_init), nullptr) << "the codec entry table is filled";
    char built[64] = {};
    GetBuildDateTime(built, sizeof built);
    EXPECT_NE(std::string(built).find(" at "), std::string::npos) << built;
    EXPECT_NE(std::string(built).find(':'), std::string::npos) << "the compiler's time: " << built;
}

TEST_F(GameProjectSettingsTest, WithoutRecordsOnlyTheServicesAreSetUp)
{
    SetTransportRetries(1.0f, 2);
    GameProjectSettings(nullptr, nullptr);
    EXPECT_EQ(GetTransportRetryAttempts(), 5);
    EXPECT_EQ(ReadPlatformStartupRecord(nullptr).maxPlayers, 0u);
}

} // namespace
