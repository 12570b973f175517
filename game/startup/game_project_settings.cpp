#include "game/startup/game_project_settings.h"

#include "framework/modes/build_info.h"
#include "framework/online/online_system.h"
#include "framework/users/achievements.h"
#include "game/startup/achievement_table.h"
#include "game/startup/game_calls_stand_in.h"
#include "media/video/xiph_codecs.h"
#include "platform/app/platform_startup.h"
#include "platform/input/input_devices.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"

#include <cstring>

namespace {

static_assert(sizeof(PlatformStartupRecord) <= kProjectSettingsSize);

// The version strings stay empty until the game has versions to show.
const char* const kBuildVersions[3] = {"", "", ""};

void WriteText(char* record, size_t offset, const char* text)
{
    bkStrCopyN(record + offset, text, int(kProjectTextSize));
}

} // namespace

void GameProjectSettings(void* settings, void* companion)
{
    if (settings != nullptr) {
        auto* record = static_cast<char*>(settings);
        memset(record, 0, kProjectSettingsSize);
        WriteText(record, kProjectCompanyOffset, kGameCompanyName);
        WriteText(record, kProjectApplicationIdOffset, kGameApplicationId);
        WriteText(record, kProjectProductOffset, kGameProductName);
        WriteText(record, kProjectSubnameOffset, kGameSubname);
    }
    if (companion != nullptr) {
        PlatformStartupRecord startup{};
        startup.maxPlayers = kGameMaxPlayers;
        startup.sessionKey = HashName(kGameProductName);
        bkStrCopyN(startup.companyName, kGameCompanyName, int(sizeof startup.companyName));
        startup.applicationValue = kGameApplicationValue;
        startup.hciMode = kGameHciMode;
        memset(companion, 0, kProjectSettingsSize);
        memcpy(companion, &startup, sizeof startup);
    }

    SetAchievementCount(kGameAchievementCount);
    SetAchievementHooks(GameAchievementBootHook, GameAchievementReleaseHook);
    SetBuildInfo(kBuildVersions, kGameBuildFirstNumber, kGameBuildSecondNumber, __DATE__, __TIME__,
                 kGameProductName, kBuildDateStyleMonthDay, nullptr);
    bdInstallXiphCodecs();
    SetTransportRetries(kGameTransportRetryMs, kGameTransportAttempts);
    // Before the platform starts: the memory manager serves this from the C runtime.
    biInstallXInput();
}
