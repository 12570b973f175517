#include "game/player/player_event_relay.h"

#include "framework/base/framework_events.h"
#include "framework/users/achievements.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "game/player/contact_messages.h"
#include "game/player/player_messages.h"
#include "game/player/player_statistics.h"
#include "game/player/trick.h"
#include "game/player/wendral_player.h"
#include "game/world/game_save_block.h"
#include "game/world/game_globals.h"
#include "game/world/game_records.h"
#include "game/world/level_list.h"
#include "platform/kernel/base/name_hash.h"

const PlayerComponentType kPlayerEventRelayType = {&kPlayerComponentType, player_component_ids::kEventRelay};

namespace {

UserList* SystemLocalUsers()
{
    return UserManager::GetLocalUsers(GetUserSystem());
}

EventRelayLocalUsers g_localUsers = nullptr;

UserList* LocalUsers()
{
    return g_localUsers != nullptr ? g_localUsers() : SystemLocalUsers();
}

bool IsComputerControlled(const CWendralPlayer* player)
{
    return player->fields.m_IsEnemy != 0;
}

// Whether the list has a medal level and each one's best score reaches what `least` asks of it;
// with no medal level at all, nothing is earned.
template <typename Least>
bool EveryMedalLevelReaches(const GameSaveBlock& progress, const LevelList& levels, Least least)
{
    int32_t medalLevels = 0;
    for (int32_t level = 0; level < levels.Count(); ++level) {
        if (!levels.CountsForMedals(level))
            continue;
        ++medalLevels;
        if (progress.BestScore(level) < least(level))
            return false;
    }
    return medalLevels > 0;
}

} // namespace

EventRelayLocalUsers SetEventRelayLocalUsers(EventRelayLocalUsers query)
{
    EventRelayLocalUsers previous = g_localUsers;
    g_localUsers = query;
    return previous;
}

int32_t LocalUserIndexOf(const CWendralPlayer* player)
{
    if (player == nullptr || player->localUser == nullptr)
        return -1;
    UserList* locals = LocalUsers();
    if (locals == nullptr)
        return -1;
    for (uint32_t i = 0; i < locals->Count(); ++i)
        if ((*locals)[i] == player->localUser)
            return int32_t(i);
    return -1;
}

PlayerEventRelay::~PlayerEventRelay()
{
    gameEndSubscription.Release();
    trickSubscription.Release();
    worldUnlockSubscription.Release();
    levelCompleteSubscription.Release();
}

void PlayerEventRelay::Init()
{
    dispatcher.AddHandler(PlayerMessage_PickedUp::TypeId(), &OnPickedUp, this);
    dispatcher.AddHandler(PlayerMessage_Died::TypeId(), &OnDied, this);
    SubscribeGameEvent("OnGameEnd", &gameEndSubscription, &OnGameEnd, this);
    SubscribeGameEvent("OnPlayerTrick", &trickSubscription, &OnPlayerTrick, this);
    SubscribeGameEvent("OnWorldUnlock", &worldUnlockSubscription, &OnWorldUnlock, this);
    SubscribeGameEvent("OnLevelComplete", &levelCompleteSubscription, &OnLevelComplete, this);
}

void PlayerEventRelay::OnAttached()
{
    ListenOnHub();
}

void PlayerEventRelay::OnDetached()
{
    StopListeningOnHub();
}

int32_t PlayerEventRelay::UserIndex()
{
    if (!userKnown) {
        userIndex = LocalUserIndexOf(player);
        userKnown = true;
    }
    return userIndex;
}

CUser* PlayerEventRelay::LocalUser()
{
    const int32_t index = UserIndex();
    UserList* locals = index >= 0 ? LocalUsers() : nullptr;
    if (locals == nullptr || uint32_t(index) >= locals->Count())
        return nullptr;
    CUser* user = (*locals)[uint32_t(index)];
    return user != nullptr && user->IsLocal() ? user : nullptr;
}

void PlayerEventRelay::Unlock(int32_t index, CUser* user)
{
    // A remote or unbound player's user unlocks nothing here.
    if (user == nullptr)
        return;
    SendFrameworkEvent(EventSourceOnline, AchievementEventMessage(index, user));
}

bool PlayerEventRelay::IsHumanAndActive() const
{
    return player != nullptr && player->active != 0 && !IsComputerControlled(player);
}

GameSaveBlock* PlayerEventRelay::Progress()
{
    const int32_t index = UserIndex();
    return index >= 0 && index < kGameSaveSlotCount ? GameSaveSlot(index) : nullptr;
}

void PlayerEventRelay::OnDied(const Delegate* message, void* context)
{
    auto* self = static_cast<PlayerEventRelay*>(context);
    CWendralPlayer* killer = static_cast<const PlayerMessage_Died*>(message)->killer;
    if (GameType == kGameTypeSolo || killer == nullptr || IsComputerControlled(killer))
        return;
    // The victim's watcher judges the killer's streaks, which its statistics have just counted.
    const PlayerStatistics* statistics = StatisticsOf(killer);
    PlayerEventRelay* killerRelay = EventRelayOf(killer);
    if (statistics == nullptr || killerRelay == nullptr)
        return;
    CUser* user = killerRelay->LocalUser();
    if (statistics->block.killStreak >= kKillStreakForButcher)
        self->Unlock(achievement_ids::kButcher, user);
    if (statistics->block.fastKillStreak >= kFastKillsForNinja)
        self->Unlock(achievement_ids::kNinja, user);
}

void PlayerEventRelay::OnPickedUp(const Delegate*, void* context)
{
    auto* self = static_cast<PlayerEventRelay*>(context);
    if (self->player == nullptr || IsComputerControlled(self->player))
        return;
    GameSaveBlock* progress = self->Progress();
    if (progress == nullptr)
        return;
    const uint32_t pickups = progress->Word(kSavePickupsOffset) + 1;
    progress->SetWord(kSavePickupsOffset, pickups);
    if (pickups >= kPickupsForGreedyWorker)
        self->Unlock(achievement_ids::kGreedyWorker, self->LocalUser());
}

void PlayerEventRelay::OnGameEnd(const char*, const char*, const void*, void* context)
{
    auto* self = static_cast<PlayerEventRelay*>(context);
    if (!self->IsHumanAndActive())
        return;
    GameSaveBlock* progress = self->Progress();
    if (progress == nullptr)
        return;
    const uint32_t games = progress->Word(kSaveGamesEndedOffset) + 1;
    progress->SetWord(kSaveGamesEndedOffset, games);
    if (games >= kGamesForSocializer)
        self->Unlock(achievement_ids::kSocializer, self->LocalUser());
}

void PlayerEventRelay::OnPlayerTrick(const char*, const char*, const void* data, void* context)
{
    auto* self = static_cast<PlayerEventRelay*>(context);
    const auto* event = static_cast<const TrickEventData*>(data);
    if (event == nullptr || event->detector == nullptr || !self->IsHumanAndActive())
        return;
    const TrickDefinition* definition = event->detector->GetDefinition();
    if (event->detector->player == self->player && definition != nullptr && definition->id == kWendralTrickId)
        self->Unlock(achievement_ids::kSimplyWendral, self->LocalUser());
}

void PlayerEventRelay::OnWorldUnlock(const char*, const char*, const void* data, void* context)
{
    auto* self = static_cast<PlayerEventRelay*>(context);
    const auto* event = static_cast<const WorldUnlockEventData*>(data);
    if (event == nullptr || self->UserIndex() < 0 || event->userIndex != self->UserIndex())
        return;
    int32_t index = -1;
    if (event->world == 3)
        index = achievement_ids::kRevelationDuChampion;
    else if (event->world == 5)
        index = achievement_ids::kLeChampionConfime;
    else if (event->world == 7)
        index = achievement_ids::kLeFirmamentDuChampion;
    if (index >= 0)
        self->Unlock(index, self->LocalUser());
}

void PlayerEventRelay::OnLevelComplete(const char*, const char*, const void*, void* context)
{
    auto* self = static_cast<PlayerEventRelay*>(context);
    if (!self->IsHumanAndActive())
        return;
    GameSaveBlock* progress = self->Progress();
    if (progress == nullptr)
        return;
    const LevelList& levels = GameLevelList();
    int32_t completed = 0;
    bool all = true;
    for (int32_t level = 0; level < levels.Count(); ++level) {
        if (progress->BestScore(level) != 0) {
            if (++completed >= kCompletedLevelsForFirstSteps) {
                self->Unlock(achievement_ids::kPremierPasDuChampion, self->LocalUser());
                return;
            }
        } else if (level == CurrentLevelIndex() && self->player->score > 0) {
            // The level being played counts as completed now.
            ++completed;
        } else {
            all = false;
        }
    }
    if (all)
        self->Unlock(achievement_ids::kPremierPasDuChampion, self->LocalUser());
}

void PlayerEventRelay::CheckDiamondHelmet()
{
    GameSaveBlock* progress = Progress();
    if (progress == nullptr)
        return;
    const LevelList& levels = GameLevelList();
    int32_t diamonds = 0;
    for (int32_t level = 0; level < levels.Count(); ++level)
        if (levels.CountsForMedals(level) && progress->BestScore(level) >= levels.DiamondScore(level))
            ++diamonds;
    if (diamonds >= kDiamondLevelsForHelmet)
        Unlock(achievement_ids::kDiamondHelmet, LocalUser());
}

void PlayerEventRelay::CheckAllBronze()
{
    const GameSaveBlock* progress = Progress();
    // Any score above 0 is a bronze.
    if (progress != nullptr && EveryMedalLevelReaches(*progress, GameLevelList(), [](int32_t) { return 1u; }))
        Unlock(achievement_ids::kAllBronze, LocalUser());
}

void PlayerEventRelay::CheckAllGold()
{
    const GameSaveBlock* progress = Progress();
    const LevelList& levels = GameLevelList();
    if (progress != nullptr &&
        EveryMedalLevelReaches(*progress, levels, [&levels](int32_t level) { return levels.GoldScore(level); }))
        Unlock(achievement_ids::kAllGold, LocalUser());
}

PlayerEventRelay* EventRelayOf(const CWendralPlayer* player)
{
    return player != nullptr
               ? static_cast<PlayerEventRelay*>(player->components.FindById(player_component_ids::kEventRelay))
               : nullptr;
}

int32_t PlaySoundByName(const char* name)
{
    if (name != nullptr)
        (void)HashName(name);
    return 0;
}
