#include "engine/core/game_hooks.h"

#include "engine/core/port_slot.h"
#include "platform/app/platform_startup.h"
#include "platform/kernel/base/string_lib.h"

#include <cstring>

namespace {

constinit HookSlot<GameHooks> g_hooks;

// The project's identity until a game gives its own.
constexpr char kFallbackCompany[] = "Wendral Team";
constexpr char kFallbackProduct[] = "Wendral";
constexpr char kFallbackSubname[] = "PC";

} // namespace

void GameHooks::ProjectSettings(void* settings, void*)
{
    auto* bytes = static_cast<char*>(settings);
    memset(bytes, 0, kProjectSettingsSize);
    bkStrCopyN(bytes + kProjectCompanyOffset, kFallbackCompany, kProjectTextSize);
    bkStrCopyN(bytes + kProjectProductOffset, kFallbackProduct, kProjectTextSize);
    bkStrCopyN(bytes + kProjectSubnameOffset, kFallbackSubname, kProjectTextSize);
}

GameHooks& GetGameHooks()
{
    return g_hooks.Get();
}

GameHooks* SetGameHooks(GameHooks* hooks)
{
    return g_hooks.Set(hooks);
}
