// The achievement watcher on two real players bound to signed-in local users: one row per
// condition, each with the play that meets it and the near misses that must not, heard as the
// framework's unlock messages {index, user} on the online source and, through the framework's
// achievement handler, as the unlocks a recording online layer receives for each user's pad,
// with the counters in each user's save block and a level list of our own rows.

#include "trick_rig.h"
#include "engine/designer/entity_class.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/users/achievements.h"
#include "framework/users/user_profiles.h"
#include "framework/users/users.h"
#include "game/objects/level_interactives.h"
#include "game/player/contact_messages.h"
#include "game/player/player_event_relay.h"
#include "game/player/player_messages.h"
#include "game/player/player_statistics.h"
#include "game/world/game_save_block.h"
#include "game/world/game_globals.h"
#include "game/world/level_list.h"
#include "maths/dispatcher.h"
#include "support/online_layer_recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace resource_tests {
namespace {

using namespace trick_rig;
using korvex::framework::user::CUserLocal;

// Level rows as the designer data holds them (96 bytes of fields each).
class RelayLevelTable {
public:
    RelayLevelTable()
    {
        descriptor_.factory = &CreateEntityClassOf<CQEntityClass>;
        descriptor_.size = kLevelDescriptionSize;
        descriptor_.alignment = 4;
        descriptor_.className = "LevelDescription";
    }
    ~RelayLevelTable()
    {
        for (CQEntityClass* row : rows_)
            row->Release();
    }
    RelayLevelTable(const RelayLevelTable&) = delete;
    RelayLevelTable& operator=(const RelayLevelTable&) = delete;

    void Add(bool medal, uint32_t diamond, uint32_t gold)
    {
        CQEntityClass* row = CreateEntityClassInstance(&descriptor_, nullptr, 1, nullptr);
        rows_.push_back(row);
        uint8_t* fields = row->Attributes();
        fields[kLevelSequenceFlagOffset] = medal ? 1 : 0;
        std::memcpy(fields + kLevelDiamondScoreOffset, &diamond, 4);
        std::memcpy(fields + kLevelGoldScoreOffset, &gold, 4);
        list_.instances = rows_.data();
        list_.count = uint32_t(rows_.size());
    }
    const CQEntityClassList* List() const { return &list_; }

private:
    TypeDescriptor descriptor_{};
    std::vector<CQEntityClass*> rows_;
    CQEntityClassList list_;
};

// User i plays with the pad 20 + i, so a pad the online layer hears names its user.
constexpr int32_t kRelayPadBase = 20;

CQArray<CUser*>* g_relayUsers = nullptr;
CQArray<CUser*>* RelayUsers()
{
    return g_relayUsers;
}

class AchievementRig : public TrickRig {
public:
    void SetUp() override
    {
        TrickRig::SetUp();
        OpenRig();
        if (HasFatalFailure())
            return;
        savedAchievementCount_ = GetAchievementCount();
        SetAchievementCount(12);
        for (int i = 0; i < 4; ++i) {
            profiles_[i].SetSignIn(kSignInLocal, kRelayPadBase + i);
            users_[i].profile = &profiles_[i];
            userList_.PushBack(&users_[i]);
        }
        g_relayUsers = &userList_;
        previousUsers_ = SetEventRelayLocalUsers(&RelayUsers);
        player_->localUser = &users_[1];
        other_->localUser = &users_[2];
        player_->active = 1;
        other_->active = 1;
        for (int32_t slot = 0; slot < kGameSaveSlotCount; ++slot) {
            saves_[slot] = *GameSaveSlot(slot);
            std::memset(GameSaveSlot(slot)->Bytes(), 0, kGameSaveBlockSize);
        }
        savedLevel_ = CurrentSoloLevel;
        if (GetFrameworkEventSource(EventSourceOnline) == nullptr) {
            CreateFrameworkEventSources();
            madeSources_ = true;
        }
        listener_.AddHandler(AchievementEventMessage::TypeId(), &AchievementRig::OnUnlock, this);
        ASSERT_TRUE(AddFrameworkEventListener(EventSourceOnline, &listener_, 0));
        handlerDispatcher_ = new CMessageDispatcher(20, GetFrameworkAllocParams(kFrameworkAllocFlow), 0);
        handler_ = new AchievementHandler(handlerDispatcher_);
    }
    void TearDown() override
    {
        delete handler_;
        handler_ = nullptr;
        delete handlerDispatcher_;
        handlerDispatcher_ = nullptr;
        for (CUserLocal& user : users_) {
            user.profile = nullptr;
            user.sessionRecord = nullptr;
        }
        SetAchievementCount(savedAchievementCount_);
        RemoveFrameworkEventListener(EventSourceOnline, &listener_);
        if (madeSources_)
            DestroyFrameworkEventSources();
        GameLevelList().SetRows(nullptr);
        CurrentSoloLevel = savedLevel_;
        for (int32_t slot = 0; slot < kGameSaveSlotCount; ++slot)
            *GameSaveSlot(slot) = saves_[slot];
        SetEventRelayLocalUsers(previousUsers_);
        g_relayUsers = nullptr;
        if (player_ != nullptr)
            player_->localUser = nullptr;
        if (other_ != nullptr)
            other_->localUser = nullptr;
        TrickRig::TearDown();
    }
    static void OnUnlock(const Delegate* message, void* context)
    {
        auto* rig = static_cast<AchievementRig*>(context);
        const auto* unlock = static_cast<const AchievementEventMessage*>(message);
        int user = -1;
        for (int i = 0; i < 4; ++i)
            if (unlock->user == &rig->users_[i])
                user = i;
        rig->unlocks.push_back(std::to_string(unlock->index) + ":" + std::to_string(user));
    }

    // The play the rows script.
    void PerformTrick(CWendralPlayer* performer, int32_t trickId)
    {
        TrickEventData event;
        event.playerNode = performer->node;
        event.detector = TrickListOf(performer)->FindById(trickId);
        ASSERT_NE(event.detector, nullptr);
        PostGameEvent("OnPlayerTrick", nullptr, &event);
    }
    void Levels(int count, bool medal = true)
    {
        for (int i = 0; i < count; ++i)
            levels_.Add(medal, 1000u + 100u * uint32_t(i), 500u + 100u * uint32_t(i));
        GameLevelList().SetRows(levels_.List());
    }
    void Best(int level, uint32_t score) { GameSaveSlot(1)->SetBestScore(level, score); }
    void PickUp()
    {
        PlayerMessage_PickedUp picked;
        player_->Post(&picked);
    }
    // Hero1 kills Hero after the pause.
    void KillAfter(float pause)
    {
        StatisticsOf(player_)->Update(pause);
        StatisticsOf(other_)->Update(pause);
        player_->creditedKiller = other_;
        player_->Die();
        player_->dying = 0;
    }
    void EndGame()
    {
        GameEndResultsRecord results;
        PostGameEvent("OnGameEnd", nullptr, &results);
        player_->active = 1;
        other_->active = 1;
    }
    void UnlockWorld(int32_t user, int32_t world)
    {
        WorldUnlockEventData event;
        event.userIndex = user;
        event.world = world;
        PostGameEvent("OnWorldUnlock", nullptr, &event);
    }
    PlayerEventRelay* Relay() const { return EventRelayOf(player_); }
    // The online layer already holds the achievement for the user: the handler asks it, and
    // unlocks nothing.
    void HeldOnline(int user, int32_t index)
    {
        records_[user].id = 70 + user;
        users_[user].sessionRecord = &records_[user];
        online.availablePlayers.insert(uint32_t(records_[user].id));
        online.achievementStates[{uint32_t(records_[user].id), index}] = 1;
        notForwarded.insert(std::to_string(index) + ":" + std::to_string(user));
    }
    // The user's profile is signed out: nothing is unlocked for it.
    void SignOut(int user)
    {
        profiles_[user].SetSignIn(kSignInNone, kRelayPadBase + user);
        for (int32_t index = 0; index < 12; ++index)
            notForwarded.insert(std::to_string(index) + ":" + std::to_string(user));
    }
    // What the online layer was asked to unlock, as "index:user".
    std::vector<std::string> OnlineUnlocks() const
    {
        std::vector<std::string> lines;
        for (const auto& [pad, index] : online.unlocks)
            lines.push_back(std::to_string(index) + ":" + std::to_string(pad - kRelayPadBase));
        return lines;
    }

    std::vector<std::string> unlocks;
    std::set<std::string> notForwarded;
    test_support::OnlineLayerRecorder online;
    CUserLocal users_[4];
    UserProfile profiles_[4];
    OnlinePlayerRecord records_[4];

protected:
    CQArray<CUser*> userList_;
    EventRelayLocalUsers previousUsers_ = nullptr;
    GameSaveBlock saves_[kGameSaveSlotCount];
    int32_t savedLevel_ = kNoSoloLevel;
    bool madeSources_ = false;
    CMessageDispatcher listener_{nullptr, 0};
    RelayLevelTable levels_;
    CMessageDispatcher* handlerDispatcher_ = nullptr;
    AchievementHandler* handler_ = nullptr;
    int32_t savedAchievementCount_ = 0;
};

struct AchievementRow {
    const char* name;
    std::function<void(AchievementRig&)> play;
    std::vector<std::string> expected;  // "index:user" in order
};

void PrintTo(const AchievementRow& row, std::ostream* os)
{
    *os << row.name;
}

const AchievementRow kAchievementRows[] = {
    {"WendralPerformed", [](AchievementRig& r) { r.PerformTrick(r.Player(), TrickWendral.id); }, {"0:1"}},
    {"AnotherTrickUnlocksNothing", [](AchievementRig& r) { r.PerformTrick(r.Player(), TrickMShape.id); }, {}},
    {"EachWatcherJudgesItsOwnPlayer",
     [](AchievementRig& r) { r.PerformTrick(WendralPlayerAt(1), TrickWendral.id); }, {"0:2"}},
    {"AComputerPlayersWendral",
     [](AchievementRig& r) {
         r.Player()->fields.m_IsEnemy = 1;
         r.PerformTrick(r.Player(), TrickWendral.id);
     },
     {}},
    {"AnInactivePlayersWendral",
     [](AchievementRig& r) {
         r.Player()->active = 0;
         r.PerformTrick(r.Player(), TrickWendral.id);
     },
     {}},
    {"FourSavedLevels",
     [](AchievementRig& r) {
         r.Levels(6);
         for (int level : {0, 2, 3, 5})
             r.Best(level, 10);
         PostGameEvent("OnLevelComplete", nullptr, nullptr);
     },
     {"1:1"}},
    {"ThePlayedLevelCountsBeforeASavedOne",
     [](AchievementRig& r) {
         r.Levels(6);
         for (int level : {0, 2, 3})
             r.Best(level, 10);
         CurrentSoloLevel = 1;
         r.Player()->score = 5;
         PostGameEvent("OnLevelComplete", nullptr, nullptr);
     },
     {"1:1"}},
    {"ThePlayedLevelAsTheFourthIsNotEnough",
     [](AchievementRig& r) {
         r.Levels(6);
         for (int level : {0, 1, 2})
             r.Best(level, 10);
         CurrentSoloLevel = 3;
         r.Player()->score = 5;
         PostGameEvent("OnLevelComplete", nullptr, nullptr);
     },
     {}},
    {"ThePlayedLevelCompletesTheWholeList",
     [](AchievementRig& r) {
         r.Levels(3);
         r.Best(0, 10);
         r.Best(1, 10);
         CurrentSoloLevel = 2;
         r.Player()->score = 5;
         PostGameEvent("OnLevelComplete", nullptr, nullptr);
     },
     {"1:1"}},
    {"ThePlayedLevelWithoutAScore",
     [](AchievementRig& r) {
         r.Levels(3);
         r.Best(0, 10);
         r.Best(1, 10);
         CurrentSoloLevel = 2;
         PostGameEvent("OnLevelComplete", nullptr, nullptr);
     },
     {}},
    {"Worlds3And5And7",
     [](AchievementRig& r) {
         for (int32_t world : {3, 4, 5, 6, 7, 8})
             r.UnlockWorld(1, world);
     },
     {"2:1", "3:1", "4:1"}},
    {"AnotherUsersWorld", [](AchievementRig& r) { r.UnlockWorld(3, 3); }, {}},
    {"FiveDiamondLevels",
     [](AchievementRig& r) {
         r.Levels(7);
         for (int level = 0; level < 7; ++level)
             r.Best(level, level < 5 ? 1000u + 100u * uint32_t(level) : 10u);
         r.Relay()->CheckDiamondHelmet();
     },
     {"5:1"}},
    {"FourDiamondLevels",
     [](AchievementRig& r) {
         r.Levels(7);
         for (int level = 0; level < 7; ++level)
             r.Best(level, level < 4 ? 5000u : 999u + 100u * uint32_t(level));
         r.Relay()->CheckDiamondHelmet();
     },
     {}},
    {"AllMedalLevelsCompleted",
     [](AchievementRig& r) {
         r.Levels(3);
         r.Levels(2, false);
         for (int level = 0; level < 3; ++level)
             r.Best(level, 1);
         r.Relay()->CheckAllGold();
         r.Relay()->CheckAllBronze();
     },
     {"7:1"}},
    {"OneMedalLevelLeft",
     [](AchievementRig& r) {
         r.Levels(3);
         r.Best(0, 1);
         r.Best(2, 1);
         r.Relay()->CheckAllBronze();
     },
     {}},
    {"AllMedalLevelsAtGold",
     [](AchievementRig& r) {
         r.Levels(3);
         for (int level = 0; level < 3; ++level)
             r.Best(level, 500u + 100u * uint32_t(level));
         r.Relay()->CheckAllGold();
         r.Relay()->CheckAllBronze();
     },
     {"8:1", "7:1"}},
    {"OneLevelBelowGold",
     [](AchievementRig& r) {
         r.Levels(3);
         for (int level = 0; level < 3; ++level)
             r.Best(level, 499u + 100u * uint32_t(level) + (level == 1 ? 0u : 1u));
         r.Relay()->CheckAllGold();
     },
     {}},
    {"NoMedalLevelEarnsNoMedal",
     [](AchievementRig& r) {
         r.Levels(2, false);
         r.Relay()->CheckAllGold();
         r.Relay()->CheckAllBronze();
     },
     {}},
    {"The5000thPickupAndEveryOneAfter",
     [](AchievementRig& r) {
         GameSaveSlot(1)->SetWord(kSavePickupsOffset, 4998);
         r.PickUp();
         r.PickUp();
         r.PickUp();
         EXPECT_EQ(GameSaveSlot(1)->Word(kSavePickupsOffset), 5001u);
     },
     {"6:1", "6:1"}},
    {"AComputerPlayersPickups",
     [](AchievementRig& r) {
         GameSaveSlot(1)->SetWord(kSavePickupsOffset, 4999);
         r.Player()->fields.m_IsEnemy = 1;
         r.PickUp();
         EXPECT_EQ(GameSaveSlot(1)->Word(kSavePickupsOffset), 4999u);
     },
     {}},
    {"TwentyGamesEnded",
     [](AchievementRig& r) {
         GameSaveSlot(1)->SetWord(kSaveGamesEndedOffset, 18);
         r.EndGame();
         r.EndGame();
         EXPECT_EQ(GameSaveSlot(2)->Word(kSaveGamesEndedOffset), 2u) << "the other user's own count";
     },
     {"11:1"}},
    {"AFastKillStreakOfTwo",
     [](AchievementRig& r) {
         GameType = kGameTypeMulti;
         r.KillAfter(5.0f);
         r.KillAfter(1.0f);
         EXPECT_TRUE(r.unlocks.empty()) << "one fast kill";
         r.KillAfter(1.0f);
     },
     {"9:2"}},
    {"AKillStreakOfTen",
     [](AchievementRig& r) {
         GameType = kGameTypeMulti;
         for (int kill = 0; kill < 10; ++kill)
             r.KillAfter(5.0f);
     },
     {"10:2"}},
    {"NoKillAchievementInSolo",
     [](AchievementRig& r) {
         for (int kill = 0; kill < 10; ++kill)
             r.KillAfter(1.0f);
     },
     {}},
    {"AComputerKillerUnlocksNothing",
     [](AchievementRig& r) {
         GameType = kGameTypeMulti;
         WendralPlayerAt(1)->fields.m_IsEnemy = 1;
         for (int kill = 0; kill < 10; ++kill)
             r.KillAfter(1.0f);
     },
     {}},
    {"ARemoteKillerUnlocksNothing",
     [](AchievementRig& r) {
         GameType = kGameTypeMulti;
         WendralPlayerAt(1)->localUser = nullptr;
         for (int kill = 0; kill < 10; ++kill)
             r.KillAfter(1.0f);
     },
     {}},
    {"AUserOutsideTheLocalUsers",
     [](AchievementRig& r) {
         static CUserLocal stranger;
         r.Player()->localUser = &stranger;
         GameSaveSlot(1)->SetWord(kSavePickupsOffset, 4999);
         r.PickUp();
         r.PerformTrick(r.Player(), TrickWendral.id);
         EXPECT_EQ(GameSaveSlot(1)->Word(kSavePickupsOffset), 4999u);
         EXPECT_EQ(r.Relay()->UserIndex(), -1);
     },
     {}},
    {"AWendralTheOnlineLayerHolds",
     [](AchievementRig& r) {
         r.HeldOnline(1, 0);
         r.PerformTrick(r.Player(), TrickWendral.id);
         r.PerformTrick(WendralPlayerAt(1), TrickWendral.id);
     },
     {"0:1", "0:2"}},
    {"ASignedOutUsersPickups",
     [](AchievementRig& r) {
         r.SignOut(1);
         GameSaveSlot(1)->SetWord(kSavePickupsOffset, 4999);
         r.PickUp();
     },
     {"6:1"}},
};

class AchievementRows : public AchievementRig, public ::testing::WithParamInterface<AchievementRow> {};

TEST_P(AchievementRows, UnlockForTheControllingUserOnly)
{
    ASSERT_FALSE(HasFatalFailure());
    GetParam().play(*this);
    EXPECT_EQ(unlocks, GetParam().expected);
    std::vector<std::string> forwarded;
    for (const std::string& unlock : GetParam().expected)
        if (notForwarded.count(unlock) == 0)
            forwarded.push_back(unlock);
    EXPECT_EQ(OnlineUnlocks(), forwarded) << "what the online layer was asked for each user's pad";
}

INSTANTIATE_TEST_SUITE_P(Rows, AchievementRows, ::testing::ValuesIn(kAchievementRows),
                         [](const ::testing::TestParamInfo<AchievementRow>& info) {
                             return std::string(info.param.name);
                         });

TEST(PlaySoundByNameTest, HashesTheNameAndPlaysNothing)
{
    EXPECT_EQ(PlaySoundByName("rockets.wav"), 0);
    EXPECT_EQ(PlaySoundByName(nullptr), 0);
}

} // namespace
} // namespace resource_tests
