// Starts the platform with the product title given as the second argument and writes, one a
// line, the save file names a save-information object builds for the local users 2, 0 and 3,
// for no user, and then again what user 2's first description names (it must not have moved).
// The first argument names the output file. Exit code 0, or 2 for a usage or start-up error.

#include "framework/users/save_names.h"
#include "framework/users/users.h"
#include "platform/app/platform_startup.h"
#include "platform/app/window_shell.h"
#include "platform/kernel/base/kernel_config.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kUsageError = 2;
constexpr uint64_t kHeapBytes = 16ull << 20;
constexpr uint32_t kStartupFlags = kStartupAllowMultipleApps | kStartupLogsWithoutFiles;

constexpr size_t kLinesCapacity = 1024;

const char* g_title = "";
// A fixed buffer: what the platform's heap holds is gone once the platform stops.
char g_lines[kLinesCapacity];
bool g_started = false;

void AddLine(const char* name)
{
    const size_t used = strlen(g_lines);
    snprintf(g_lines + used, kLinesCapacity - used, "%s\n", name);
}

void Body(uintptr_t)
{
    char settings[kProjectSettingsSize] = {};
    // The record's text fields are 32 bytes: the platform keeps at most 31 characters.
    std::strncpy(settings + kProjectProductOffset, g_title, kProjectTextSize);
    std::strncpy(settings + kProjectSubnameOffset, "SaveNameProbe", kProjectTextSize);
    if (bInitHAL(settings, nullptr, nullptr, kHeapBytes, 0, kStartupFlags) != 1)
        return;
    g_started = true;
    {
        GameSaveInfo info;
        korvex::framework::user::CUserLocal users[4];
        for (int32_t i = 0; i < 4; ++i)
            users[i].index = i;
        SaveDescription second{};
        info.BuildSaveName(&second, nullptr, &users[2], 0, 0);
        for (const CUser* user : {static_cast<const CUser*>(&users[0]), static_cast<const CUser*>(&users[3]),
                                  static_cast<const CUser*>(nullptr)}) {
            SaveDescription description{};
            info.BuildSaveName(&description, nullptr, user, 0, 0);
            if (user == &users[0])
                AddLine(second.fileName);
            AddLine(description.fileName);
        }
        AddLine(second.fileName);
    }
    bShutdownHAL();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return kUsageError;
    g_title = argv[2];
    bRunApplication(Body, 0);
    if (!g_started)
        return kUsageError;
    FILE* file = fopen(argv[1], "wb");
    if (file == nullptr)
        return kUsageError;
    fputs(g_lines, file);
    fclose(file);
    return 0;
}
