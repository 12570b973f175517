#pragma once
// The player's achievement watcher: it hears the player's messages and the game's events,
// reads the statistics and the user's saved progress, and asks the framework to unlock the
// game's achievements for the local user who controls the player. Computer players unlock
// nothing.

#include "game/player/player_components.h"
#include "game/world/game_events.h"
#include "maths/array.h"

#include <cstdint>

class CUser;
class CWendralPlayer;
class GameSaveBlock;

extern const PlayerComponentType kPlayerEventRelayType;

// The achievements by index.
namespace achievement_ids {
constexpr int32_t kSimplyWendral = 0;
constexpr int32_t kPremierPasDuChampion = 1;
constexpr int32_t kRevelationDuChampion = 2;
constexpr int32_t kLeChampionConfime = 3;
constexpr int32_t kLeFirmamentDuChampion = 4;
constexpr int32_t kDiamondHelmet = 5;
constexpr int32_t kGreedyWorker = 6;
constexpr int32_t kAllBronze = 7;
constexpr int32_t kAllGold = 8;
constexpr int32_t kNinja = 9;
constexpr int32_t kButcher = 10;
constexpr int32_t kSocializer = 11;
} // namespace achievement_ids

constexpr int32_t kWendralTrickId = 1;
constexpr int32_t kCompletedLevelsForFirstSteps = 4;
constexpr int32_t kDiamondLevelsForHelmet = 5;
constexpr uint32_t kPickupsForGreedyWorker = 5000;
constexpr uint32_t kGamesForSocializer = 20;
constexpr int32_t kFastKillsForNinja = 2;
constexpr int32_t kKillStreakForButcher = 10;

class PlayerEventRelay : public PlayerComponent {
public:
    ~PlayerEventRelay() override;
    const PlayerComponentType* GetTypeRecord() const override { return &kPlayerEventRelayType; }
    // Binds the player's messages and subscribes the four events.
    void Init() override;
    void OnAttached() override;
    void OnDetached() override;

    // Sends the framework's unlock for the user; nothing without a local user.
    void Unlock(int32_t index, CUser* user);
    // The solo result page's checks when a level ends.
    void CheckDiamondHelmet();
    void CheckAllBronze();
    void CheckAllGold();

    // The local user's index (-1 for none), fixed the first time it is needed.
    int32_t UserIndex();
    // The local user at that index, or null (a remote or unbound player).
    CUser* LocalUser();

    int32_t userIndex = -1;
    bool userKnown = false;
    GameEventSubscription gameEndSubscription;
    GameEventSubscription trickSubscription;
    GameEventSubscription worldUnlockSubscription;
    GameEventSubscription levelCompleteSubscription;

private:
    bool IsHumanAndActive() const;
    GameSaveBlock* Progress();
    static void OnPickedUp(const Delegate* message, void* context);
    static void OnDied(const Delegate* message, void* context);
    static void OnGameEnd(const char* eventName, const char* parameter, const void* data, void* context);
    static void OnPlayerTrick(const char* eventName, const char* parameter, const void* data, void* context);
    static void OnWorldUnlock(const char* eventName, const char* parameter, const void* data, void* context);
    static void OnLevelComplete(const char* eventName, const char* parameter, const void* data, void* context);
};

// Where the watcher finds the framework's local users: by default the user system's list
// (null without one). Tests put their own in place; answers the query it replaces (null: the
// default).
using EventRelayLocalUsers = CQArray<CUser*>* (*)();
EventRelayLocalUsers SetEventRelayLocalUsers(EventRelayLocalUsers query);

// The player's watcher, or null.
PlayerEventRelay* EventRelayOf(const CWendralPlayer* player);
// The index in the framework's local users of the user who controls the player: -1 when the
// player has no local user (a computer or remote player, or none bound).
int32_t LocalUserIndexOf(const CWendralPlayer* player);

// The game modes' sound by file name: hashes the name and plays nothing; answers 0.
int32_t PlaySoundByName(const char* name);
