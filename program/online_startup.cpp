#include "program/online_startup.h"

#include "engine/core/settings.h"
#include "platform/app/platform_startup_record.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/log/messages.h"
#include "platform/online/online_startup.h"

void FillOnlineStartup(OnlineServiceStartup* startup)
{
    const char* directory = GetSettingString("onlinedirectory", nullptr, nullptr);
    if (directory != nullptr && !OnlineServiceParseDirectory(directory, startup))
        bkMessage("FillOnlineStartup: \"%s\" names no directory (address:port); the default is kept\n", directory);
    const char* name = GetSettingString("onlinename", nullptr, nullptr);
    if (name != nullptr && name[0] != '\0')
        bkStrCopyN(startup->name, name, kOnlineStartupNameSize);
    startup->applicationId = bGetPlatformStartupRecord().applicationId[0];
}
