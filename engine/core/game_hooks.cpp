#include "engine/core/game_hooks.h"

#include "platform/app/platform_startup.h"
#include "platform/kernel/base/string_lib.h"

#include <cstring>

namespace {

GameHooks g_fallback;
GameHooks* g_hooks = &g_fallback;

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
    return *g_hooks;
}

GameHooks* SetGameHooks(GameHooks* hooks)
{
    GameHooks* previous = g_hooks;
    g_hooks = hooks != nullptr ? hooks : &g_fallback;
    return previous;
}
