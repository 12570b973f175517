#pragma once
// The game's calls into the front end's save, statistics and leaderboard services, the menu
// system's switches and the online layer, which start-up makes before those parts of the
// program exist. Each call goes through the one installed table (tests install their own).
// The save block, the statistics callbacks, the option word and the menus' switches are kept
// where the framework reads them; the online calls go to the online layer's achievements and
// leaderboards.

#include "engine/core/port_slot.h"
#include "framework/base/framework_settings.h"

#include <cstdint>

struct AchievementTableEntry;

// A board as the online layer registers it.
struct LeaderboardRegistration {
    const char* name;
    uint32_t flags;
};

// The four statistics callbacks the front end's statistics component calls: when it is made,
// at each mode-change step, when it goes, and when the leaderboard display asks.
using StatsCallbacks = FrameworkStatsCallbacks;

class GameCalls {
public:
    virtual ~GameCalls() = default;

    // Front end: the size and version of the per-user save block, and the statistics
    // callbacks, kept by the framework for its save system and statistics component.
    virtual void RegisterSaveData(uint32_t size, uint32_t version);
    virtual void RegisterStatsCallbacks(const StatsCallbacks& callbacks);
    // One board of the front end's board table (count: the boards announced in all; columns:
    // LeaderboardColumn records of framework/users/leaderboards.h).
    virtual void RegisterLeaderboard(uint32_t count, uint32_t key, uint32_t columnCount,
                                     const void* columns);
    // The front end's 16-bit option word of the game (kept; nothing reads it).
    virtual void SetFrameworkOptionWord(uint16_t word);

    // Menu system: whether menus build their button bars (any non-zero value switches them on).
    virtual void SetButtonBarEnabled(int32_t enabled);

    // Online layer: the achievements object made from the table, the leaderboards' memory
    // size, and the boards registered (true when the online layer, which needs its session
    // record, took them).
    virtual bool OnlineAchievements_Init(const AchievementTableEntry* table, uint32_t count);
    virtual uint32_t OnlineLeaderboards_MemorySize(uint32_t boardCount);
    virtual bool OnlineMode_RegisterLeaderboards(uint32_t count, const LeaderboardRegistration* entries);
    // Online layer: 0 when no online game runs (no replicator attached to a session), 1 while
    // replication has not started or a machine still loads, 2 once every machine is ready.
    virtual int32_t OnlineGame_StartState();
    // Online layer: the end of an online game (flag: keep the session); its answer.
    virtual int32_t OnlineMode_RequestEndGame(int32_t flag);
};

GameCalls& GetGameCalls();
// Installs a table (null puts the do-nothing one back); answers the previous one.
GameCalls* SetGameCalls(GameCalls* calls);
