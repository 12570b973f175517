#pragma once
// The game as the engine reaches it during start-up and shutdown: its project settings and
// languages, its hook before the managers start, its classes, its start (events, random
// seed, boot mode) and its two shutdown steps. The composition root installs the game's
// own hooks; without them the project is the engine's own and nothing else happens.

#include <cstdint>

class CQSettings;

class GameHooks {
public:
    virtual ~GameHooks() = default;

    // Fills the project-settings record (128 bytes of 32-character texts) and its companion.
    virtual void ProjectSettings(void* settings, void* companion);
    // The languages the project supports (bit n for language n) and the one it falls back to.
    virtual uint32_t SupportedLanguages() { return 0; }
    virtual int DefaultLanguage() { return 1; }

    // With the settings store made and filled from the command line.
    virtual void PreInit(CQSettings* /*settings*/) {}
    virtual void RegisterClasses() {}
    // Last step of start-up.
    virtual void Init() {}
    // Before and after the modes are popped.
    virtual void PreShutdown() {}
    virtual void Shutdown() {}
};

// The game in use: the installed hooks, else the engine's own fallback.
GameHooks& GetGameHooks();
// Installs hooks (null restores the fallback); returns the previous ones.
GameHooks* SetGameHooks(GameHooks* hooks);
