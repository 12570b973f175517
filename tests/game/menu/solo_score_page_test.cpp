// The solo score page with the real level selection (54) and world selection (43) pages, found
// by id through the game's page finder, level and world tables written row by row, save slot 0
// at its new-game values and player 0 a player behaviour named by the game start: the helmet
// announced, the best score raised only when higher, the score animation's events, the world
// unlocked by the helmet with its pop-up, the score posted to the board and the save asked for;
// the win's next sequence level kept by the save; and the free-mode menu's three features with
// the level page present or absent.

#include "game/menu/animated_score_string.h"
#include "game/menu/game_pages_seam.h"
#include "game/menu/level_selection_page.h"
#include "game/menu/solo_score_page.h"
#include "game/menu/world_selection_page.h"

#include "engine/core/frame_loop.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/flow_messages.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/game_flow_requests.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/users/achievements.h"
#include "framework/users/leaderboards.h"
#include "framework/users/user_profiles.h"
#include "framework/users/users.h"
#include "game/player/player_event_relay.h"
#include "game/player/wendral_player.h"
#include "game/startup/sound_page_features.h"
#include "game/world/game_events.h"
#include "game/world/game_globals.h"
#include "game/world/game_records.h"
#include "game/world/game_save_block.h"
#include "game/world/level_list.h"
#include "game/world/world_table.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/events.h"
#include "support/menu_fixture.h"
#include "support/message_capture.h"
#include "support/solo_tables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using korvex::framework::menu::MenuPage;
using test_support::LevelRowRecipe;
using test_support::MenuScene;
using test_support::SoloTables;
using test_support::WorldRowRecipe;

constexpr int32_t kScoreHeap = kFrameworkAllocMainMenu;

struct ScoreHeard {
    std::vector<int32_t> speakerIds;
    std::vector<std::string> events;
    std::vector<int32_t> popUpWorlds;
    std::vector<float> postedScores;
    std::vector<uint32_t> postedKeys;
    int32_t saves = 0;
    int32_t nextLevels = 0;
    int32_t starts = 0;
    std::vector<int32_t> exits;
};
ScoreHeard g_scoreHeard;

MenuPage* g_scorePages[2] = {};  // 54, 43

MenuPage* ScoreTestPages(uint32_t id)
{
    if (id == kLevelSelectionPageId)
        return g_scorePages[0];
    if (id == kWorldSelectionPageId)
        return g_scorePages[1];
    return nullptr;
}

void HeardScoreEvent(const char* name, const char*, const void* data, void*)
{
    const std::string event = name;
    if (event == "OnSpeakerSound") {
        g_scoreHeard.speakerIds.push_back(static_cast<const SpeakerSoundEventData*>(data)->speakerId);
        return;
    }
    if (event == "OnWorldUnlockPopUp" && data != nullptr)
        g_scoreHeard.popUpWorlds.push_back(static_cast<const WorldUnlockEventData*>(data)->world);
    g_scoreHeard.events.push_back(event);
}

const char* const kScoreEvents[] = {"OnSpeakerSound",
                                    "OnPlayPartialScoreAnimation",
                                    "OnPlayFinalScoreAnimation",
                                    "OnPlayBronzeHelmetAnimation",
                                    "OnPlaySilverHelmetAnimation",
                                    "OnPlayGoldHelmetAnimation",
                                    "OnPlayDiamondHelmetAnimation",
                                    "OnWorldUnlockPopUp"};
constexpr size_t kScoreEventCount = sizeof kScoreEvents / sizeof kScoreEvents[0];

// Every level's thresholds: diamond 600, gold 400, silver 200.
constexpr int32_t kScoreLevelRows = 5;
constexpr uint32_t kScoreT1 = 600, kScoreT2 = 400, kScoreT3 = 200;

// Pages 54, 43 and the score page on menu nodes; tables, save slot 0 and the game's globals put
// back afterwards.
class SoloScoreScene : public ::testing::Test {
protected:
    SoloScoreScene() : listener_(8, GetFrameworkAllocParams(kScoreHeap), 0)
    {
        RegisterBehaviourClass<korvex::overlay::BehaviourStringOverlay>(
            korvex::overlay::BehaviourStringOverlay::kClassName, 0);
        g_scoreHeard = {};
        CreateFrameworkEventSources();
        bkInitEvents();
        RegisterGameEvents();
        for (size_t i = 0; i < kScoreEventCount; ++i)
            SubscribeGameEvent(kScoreEvents[i], &subscriptions_[i], HeardScoreEvent, nullptr);
        listener_.AddHandler(
            PostScoreRequest::TypeId(),
            [](const Delegate* m, void*) {
                const auto* post = static_cast<const PostScoreRequest*>(m);
                g_scoreHeard.postedScores.push_back(post->record != nullptr ? post->record->score : -1.0f);
                g_scoreHeard.postedKeys.push_back(post->key);
            },
            nullptr);
        listener_.AddHandler(SaveGameRequest::TypeId(), [](const Delegate*, void*) { ++g_scoreHeard.saves; }, nullptr);
        listener_.AddHandler(NextLevelRequest::TypeId(), [](const Delegate*, void*) { ++g_scoreHeard.nextLevels; },
                             nullptr);
        listener_.AddHandler(StartGameRequest::TypeId(), [](const Delegate*, void*) { ++g_scoreHeard.starts; },
                             nullptr);
        listener_.AddHandler(
            ExitGameMessage::TypeId(),
            [](const Delegate* m, void*) { g_scoreHeard.exits.push_back(static_cast<const ExitGameMessage*>(m)->value); },
            nullptr);
        for (int32_t source : {EventSourceOnline, EventSourceMainMenus, EventSourceSuspend, EventSourceMenuPages})
            AddFrameworkEventListener(source, &listener_, 0);
        std::memcpy(savedSlot_, GameSaveSlot(0)->Bytes(), kGameSaveBlockSize);
        GameSaveSlot(0)->ResetToNewGame();
        savedWorld_ = SelectedSoloWorld();
        savedLevel_ = CurrentSoloLevel;
        savedType_ = GameType;
        savedFromSelection_ = StartedFromLevelSelection;
        savedEntry_ = FrontEndEntryPage;
        savedPending_ = ModeInfoPending;
        savedInfo_ = PendingModeInfo;
        std::memcpy(savedName_, NextWorldName, sizeof savedName_);
        previousFinder_ = SetGamePageFinder(&ScoreTestPages);

        // World 1: rows 0 to 2 in the sequence, world 2: rows 3 and 4; worlds 0 to 2, world 2
        // opening at one helmet. Every row counts for the medals.
        for (int32_t row = 0; row < kScoreLevelRows; ++row) {
            LevelRowRecipe recipe;
            recipe.world = row < 3 ? 1 : 2;
            recipe.t1 = kScoreT1;
            recipe.t2 = kScoreT2;
            recipe.t3 = kScoreT3;
            recipe.board = row + 1;
            recipe.worldName = "w_Score" + std::to_string(row);
            tables_.AddLevel(recipe);
        }
        for (int32_t w = 0; w < 3; ++w)
            tables_.AddWorld({w, w == 2 ? 1 : 0, 0, 0});
        GameLevelList().SetRows(tables_.Levels());
        GameWorldTable().SetRows(tables_.Worlds());
        SetSelectedSoloWorld(1);

        // Page 54 as the designers lay it out: an icon template with its parts.
        levelNode_ = menus_.Page("LevelPage");
        Text(levelNode_, "Title");
        LevelSelectionParts parts;
        parts.iconTemplate = Text(levelNode_, "Icon")->node;
        for (const char* part : {"IconTitle", "IconPicture", "IconScore", "IconLock", "Helmet0", "Helmet1", "Helmet2",
                                 "Helmet3"})
            Text(parts.iconTemplate, part);
        levels_ = new CWendral_MenuPage_LevelSelection(levelNode_);
        levelNode_->AddBehaviour(levels_);
        levels_->SetParts(parts);
        worldNode_ = menus_.Page("WorldPage");
        worlds_ = new CWendral_MenuPage_WorldLevelSelection(worldNode_);
        worldNode_->AddBehaviour(worlds_);

        scoreNode_ = menus_.Page("ScorePage");
        scoreText_ = Text(scoreNode_, "Score");
        score_ = new CWendral_MenuPage_SoloScore(scoreNode_);
        scoreNode_->AddBehaviour(score_);
        score_->SetParts({scoreText_->node, nullptr});

        playerNode_ = menus_.Node(nullptr, "Player0");
        player_ = new CWendralPlayer(playerNode_);
        playerNode_->AddBehaviour(player_);
    }
    ~SoloScoreScene() override
    {
        if (started_) {
            score_->Shutdown();
            levels_->Shutdown();
        }
        SetGamePageFinder(previousFinder_);
        g_scorePages[0] = g_scorePages[1] = nullptr;
        GameLevelList().SetRows(nullptr);
        GameWorldTable().SetRows(nullptr);
        std::memcpy(GameSaveSlot(0)->Bytes(), savedSlot_, kGameSaveBlockSize);
        SetSelectedSoloWorld(savedWorld_);
        CurrentSoloLevel = savedLevel_;
        GameType = savedType_;
        StartedFromLevelSelection = savedFromSelection_;
        FrontEndEntryPage = savedEntry_;
        ModeInfoPending = savedPending_;
        PendingModeInfo = savedInfo_;
        std::memcpy(NextWorldName, savedName_, sizeof savedName_);
        for (GameEventSubscription& s : subscriptions_)
            s.Release();
        DestroyFrameworkEventSources();
        UnregisterGameEvents();
        bkShutdownEvents();
    }
    korvex::overlay::BehaviourStringOverlay* Text(CQWorldNode* parent, const char* name)
    {
        auto* overlay = menus_.StringOverlay(parent, name);
        overlay->creationHash = HashName(korvex::overlay::BehaviourStringOverlay::kClassName);
        return overlay;
    }
    // The pages started; the level page entered on world 1 with `selected` chosen (the level
    // played), the score page told of player 0 by the game start.
    void Start(int32_t selected, bool pagesPresent = true)
    {
        if (pagesPresent) {
            g_scorePages[0] = levels_;
            g_scorePages[1] = worlds_;
        }
        for (MenuPage* page : {static_cast<MenuPage*>(levels_), static_cast<MenuPage*>(score_)}) {
            page->Notify(nullptr, 0);
            page->Init(nullptr, &menus_.runner, &menus_.eventSource, nullptr, kScoreHeap);
            page->ApplyDefaults(nullptr);
        }
        started_ = true;
        levels_->Enter(0);
        levels_->SetSelected(selected);
        CurrentSoloLevel = selected;
        GameStartRecord record;
        record.playerCount = 1;
        record.playerNodes[0] = playerNode_;
        record.playerNodeCount = 1;
        PostGameEvent("OnGameStart", nullptr, &record);
    }
    std::u16string ShownScore() const
    {
        std::u16string shown;
        for (const char16_t* at = scoreText_->Text(); at != nullptr && *at != 0; ++at)
            shown += *at;
        return shown;
    }

    MenuScene menus_;
    SoloTables tables_;
    CWendral_MenuPage_LevelSelection* levels_ = nullptr;
    CWendral_MenuPage_WorldLevelSelection* worlds_ = nullptr;
    CWendral_MenuPage_SoloScore* score_ = nullptr;
    korvex::overlay::BehaviourStringOverlay* scoreText_ = nullptr;
    CWendralPlayer* player_ = nullptr;
    CQWorldNode* levelNode_ = nullptr;
    CQWorldNode* worldNode_ = nullptr;
    CQWorldNode* scoreNode_ = nullptr;
    CQWorldNode* playerNode_ = nullptr;
    bool started_ = false;

private:
    CMessageDispatcher listener_;
    GameEventSubscription subscriptions_[kScoreEventCount];
    uint8_t savedSlot_[kGameSaveBlockSize];
    int32_t savedWorld_, savedLevel_, savedType_;
    bool savedFromSelection_;
    int32_t savedEntry_, savedPending_, savedInfo_;
    char savedName_[kNextWorldNameLength];
    GamePageFinder previousFinder_ = nullptr;
};

struct ScoreCase {
    const char* name;
    int32_t score;
    uint32_t bestBefore;
};

void PrintTo(const ScoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoloScoreResults : public SoloScoreScene, public ::testing::WithParamInterface<ScoreCase> {};

// What the helmet of a score is, worked out here from level 0's thresholds: its index, its
// announcer id and its animation event.
struct ExpectedHelmet {
    int32_t helmet;
    int32_t speakerId;
    const char* event;
};
ExpectedHelmet HelmetOfScore(uint32_t score)
{
    if (score == 0)
        return {4, 15, nullptr};
    if (score >= kScoreT1)
        return {3, 19, "OnPlayDiamondHelmetAnimation"};
    if (score >= kScoreT2)
        return {2, 16, "OnPlayGoldHelmetAnimation"};
    if (score >= kScoreT3)
        return {1, 20, "OnPlaySilverHelmetAnimation"};
    return {0, 15, "OnPlayBronzeHelmetAnimation"};
}

// Player 0's score earns its helmet (announced by the page), becomes the best score only when
// higher, shows grouped in the score text between the two animation events with the helmet's
// own, is posted to the level's board and the save is asked for.
TEST_P(SoloScoreResults, TheScoreIsAnnouncedKeptWhenHigherPostedAndSaved)
{
    const ScoreCase& c = GetParam();
    GameSaveSlot(0)->SetLevelLocked(0, false);
    GameSaveSlot(0)->SetBestScore(0, c.bestBefore);
    Start(0);
    player_->score = c.score;
    score_->Enter(0);

    const uint32_t score = c.score > 0 ? uint32_t(c.score) : 0;
    const ExpectedHelmet helmet = HelmetOfScore(score);
    const uint32_t best = score > c.bestBefore ? score : c.bestBefore;
    ASSERT_TRUE(score_->Result().done);
    EXPECT_EQ(score_->Result().score, score);
    EXPECT_EQ(score_->Result().level, 0);
    EXPECT_EQ(score_->Result().board, 1);
    EXPECT_EQ(score_->Result().helmet, helmet.helmet);
    EXPECT_EQ(GameSaveSlot(0)->BestScore(0), best);
    EXPECT_EQ(score_->Result().bestRaised, score > c.bestBefore);
    EXPECT_EQ(g_scoreHeard.speakerIds, (std::vector<int32_t>{helmet.speakerId}));
    std::vector<std::string> events = {"OnPlayPartialScoreAnimation"};
    if (helmet.event != nullptr)
        events.push_back(helmet.event);
    events.push_back("OnPlayFinalScoreAnimation");
    if (score_->Result().unlockedWorld >= 0)
        events.push_back("OnWorldUnlockPopUp");
    EXPECT_EQ(g_scoreHeard.events, events);
    ASSERT_EQ(g_scoreHeard.postedScores.size(), 1u);
    EXPECT_EQ(g_scoreHeard.postedScores[0], float(score));
    EXPECT_EQ(g_scoreHeard.postedKeys[0], BoardKeyAt(1));
    EXPECT_EQ(g_scoreHeard.saves, 1);
    char grouped[16];
    std::snprintf(grouped, sizeof grouped, "%u", unsigned(score));
    EXPECT_EQ(ShownScore().size(), std::strlen(grouped)) << "scores below 1000 have no blank";
}

const ScoreCase kScoreCases[] = {
    {"FirstScoreOf500", 500, 0},
    {"HigherThanTheBestRaisesIt", 500, 499},
    {"EqualToTheBestKeepsIt", 500, 500},
    {"LowerThanTheBestKeepsIt", 500, 550},
    {"DiamondAtItsThreshold", 600, 0},
    {"SilverJustAboveItsThreshold", 201, 0},
    {"BronzeBelowSilver", 150, 0},
    {"NoScore", 0, 120},
    {"ANegativeScoreCountsAsNone", -40, 0},
};
INSTANTIATE_TEST_SUITE_P(Scores, SoloScoreResults, ::testing::ValuesIn(kScoreCases),
                         [](const ::testing::TestParamInfo<ScoreCase>& info) { return info.param.name; });

// A win of 500 on level 0: the end of the level opens the next level of the sequence on page
// 54 (as the solo end does), the score page keeps 500, the helmet (gold) opens world 2 with its
// pop-up, and the save asked for holds all of it.
TEST_F(SoloScoreScene, AWinOf500KeepsTheScoreOpensTheNextLevelAndTheWorldItsHelmetEarns)
{
    GameSaveSlot(0)->SetLevelLocked(0, false);
    Start(0);
    ASSERT_TRUE(GameSaveSlot(0)->LevelLocked(1));
    ASSERT_TRUE(GameSaveSlot(0)->WorldLocked(2));
    levels_->UnlockNextLevel();
    player_->score = 500;
    score_->Enter(0);
    EXPECT_EQ(GameSaveSlot(0)->BestScore(0), 500u);
    EXPECT_FALSE(GameSaveSlot(0)->LevelLocked(1)) << "the next level of the sequence";
    EXPECT_TRUE(GameSaveSlot(0)->LevelLocked(2));
    EXPECT_EQ(score_->Result().unlockedWorld, 2);
    EXPECT_FALSE(GameSaveSlot(0)->LevelLocked(3)) << "the unlocked world's first level";
    EXPECT_EQ(g_scoreHeard.popUpWorlds, (std::vector<int32_t>{2}));
    EXPECT_EQ(g_scoreHeard.saves, 1);
    EXPECT_EQ(ShownScore(), u"500");
}

// Without page 54 the page says so and keeps, posts and saves nothing; a game start that names
// no player 0 (no record, an empty table) leaves a score of none.
TEST_F(SoloScoreScene, WithoutPage54NothingIsKeptAndWithoutPlayer0TheScoreIsNone)
{
    GameSaveSlot(0)->SetBestScore(0, 77);
    Start(0, false);
    player_->score = 900;
    test_support::MessageCapture messages;
    score_->Enter(0);
    EXPECT_FALSE(score_->Result().done);
    EXPECT_EQ(messages.CountStartingWith("CWendral_MenuPage_SoloScore: no level selection page (54)"), 1);
    EXPECT_EQ(GameSaveSlot(0)->BestScore(0), 77u);
    EXPECT_TRUE(g_scoreHeard.postedScores.empty());
    EXPECT_EQ(g_scoreHeard.saves, 0);
    EXPECT_TRUE(g_scoreHeard.speakerIds.empty());

    g_scorePages[0] = levels_;
    g_scorePages[1] = worlds_;
    PostGameEvent("OnGameStart", nullptr, static_cast<const GameStartRecord*>(nullptr));
    GameStartRecord none;
    PostGameEvent("OnGameStart", nullptr, &none);
    EXPECT_EQ(score_->ScorePlayer(), nullptr);
    score_->Enter(0);
    EXPECT_TRUE(score_->Result().done);
    EXPECT_EQ(score_->Result().score, 0u);
    EXPECT_EQ(GameSaveSlot(0)->BestScore(0), 77u);
}

// The free-mode menu: retry posts the next-level request, exit returns to page 54 with the exit
// request {0}, next level starts the next open level of the sequence; with page 54 absent each
// says so once and posts nothing.
TEST_F(SoloScoreScene, TheFreeModeFeaturesAskPage54OrSaySoWhenItIsAbsent)
{
    Start(0, false);
    auto retry = std::unique_ptr<CQFunctionActionParms>(faWendral_MenuPage_ModeFree_RetryCurrentLevel::Create(nullptr));
    auto exit = std::unique_ptr<CQFunctionActionParms>(faWendral_MenuPage_ModeFree_ExitToModeFree::Create(nullptr));
    auto next = std::unique_ptr<CQFunctionActionParms>(faWendral_MenuPage_ModeFree_RequestNextLevel::Create(nullptr));
    FrontEndEntryPage = 0;
    {
        test_support::MessageCapture messages;
        Execute_faWendral_MenuPage_ModeFree_RetryCurrentLevel(retry.get());
        Execute_faWendral_MenuPage_ModeFree_ExitToModeFree(exit.get());
        Execute_faWendral_MenuPage_ModeFree_RequestNextLevel(next.get());
        for (const char* name : {"faWendral_MenuPage_ModeFree_RetryCurrentLevel: no level selection page (54)",
                                 "faWendral_MenuPage_ModeFree_ExitToModeFree: no level selection page (54)",
                                 "faWendral_MenuPage_ModeFree_RequestNextLevel: no level selection page (54)"})
            EXPECT_EQ(messages.CountStartingWith(name), 1) << name;
        EXPECT_EQ(g_scoreHeard.nextLevels, 0);
        EXPECT_TRUE(g_scoreHeard.exits.empty());
        EXPECT_EQ(FrontEndEntryPage, 0);
    }
    g_scorePages[0] = levels_;
    Execute_faWendral_MenuPage_ModeFree_RetryCurrentLevel(retry.get());
    EXPECT_EQ(g_scoreHeard.nextLevels, 1);
    Execute_faWendral_MenuPage_ModeFree_ExitToModeFree(exit.get());
    EXPECT_EQ(FrontEndEntryPage, 54);
    EXPECT_EQ(g_scoreHeard.exits, (std::vector<int32_t>{0}));
    GameSaveSlot(0)->SetLevelLocked(1, false);
    Execute_faWendral_MenuPage_ModeFree_RequestNextLevel(next.get());
    EXPECT_EQ(levels_->Selected(), 1);
    EXPECT_EQ(g_scoreHeard.starts, 1);
    EXPECT_EQ(g_scoreHeard.nextLevels, 2);
    EXPECT_STREQ(NextWorldName, "w_Score1");
}

} // namespace

namespace {

// The animated score string: the score grouped by three at the start, its first child shown
// only once 0.4 s have passed, or at once when it is finished early; the page starts it and an
// accept while it animates finishes it without reaching the page.
TEST_F(SoloScoreScene, TheScoreStringShowsItsFlourishAfterItsTimeOrWhenFinished)
{
    CQWorldNode* stringNode = menus_.Node(scoreNode_, "AnimatedScore");
    auto* text = new CWendralAnimatedScoreString(stringNode);
    stringNode->AddBehaviour(text);
    CQWorldNode* flourish = menus_.Node(stringNode, "Flourish");
    flourish->Show(0, 1);
    score_->SetParts({stringNode, nullptr});
    GameSaveSlot(0)->SetLevelLocked(0, false);
    Start(0);
    player_->score = 1234567;
    score_->Enter(0);
    ASSERT_EQ(score_->ScoreString(), text);
    EXPECT_TRUE(text->animating);
    EXPECT_EQ(text->targetScore, 1234567u);
    const float saved = timedelta;
    const auto shown = [&] { return (flourish->Flags() & kNodeShown) != 0; };
    const auto words = [&] {
        std::u16string s;
        for (const char16_t* at = text->Text(); at != nullptr && *at != 0; ++at)
            s += *at;
        return s;
    };
    timedelta = 0.25f;
    text->Refresh();
    EXPECT_EQ(words(), u"1 234 567");
    EXPECT_FALSE(shown()) << "0.25 s in";
    text->Refresh();
    EXPECT_TRUE(shown()) << "0.5 s in";
    EXPECT_FALSE(text->animating);
    EXPECT_TRUE(text->finished);

    flourish->Show(0, 1);
    text->StartScoreAnimation(42);
    EXPECT_EQ(score_->HandleInput(nullptr, kLevelInputAccept, 1.0f), 1) << "used to finish the score";
    EXPECT_TRUE(shown());
    EXPECT_EQ(words(), u"42");
    EXPECT_TRUE(text->finished);
    timedelta = saved;
}

} // namespace

namespace {

using korvex::framework::user::CUserLocal;

CQArray<CUser*>* g_scoreRelayUsers = nullptr;
CQArray<CUser*>* ScoreRelayUsers()
{
    return g_scoreRelayUsers;
}

struct MedalCase {
    const char* name;
    uint32_t otherBest;  // the best score of levels 1 to 4
    uint32_t lastBest;   // level 4's, when it differs
    uint32_t bestBefore;  // level 0's before the game
    int32_t score;
    std::vector<int32_t> unlocks;  // in the order the checks run: diamond, gold, bronze
};

void PrintTo(const MedalCase& c, std::ostream* os)
{
    *os << c.name;
}

// Player 0 with its achievement watcher, played by local user 0 (save slot 0).
class SoloScoreMedals : public SoloScoreScene, public ::testing::WithParamInterface<MedalCase> {
protected:
    SoloScoreMedals()
    {
        profile_.SetSignIn(kSignInLocal, 30);
        user_.profile = &profile_;
        users_.PushBack(&user_);
        g_scoreRelayUsers = &users_;
        previousUsers_ = SetEventRelayLocalUsers(&ScoreRelayUsers);
        player_->localUser = &user_;
        player_->active = 1;
        auto* relay = new PlayerEventRelay();
        if (player_->components.Append(relay))
            relay->Attach(player_);
        else
            delete relay;
        unlocks_.AddHandler(
            AchievementEventMessage::TypeId(),
            [](const Delegate* m, void* context) {
                static_cast<std::vector<int32_t>*>(context)->push_back(
                    static_cast<const AchievementEventMessage*>(m)->index);
            },
            &heard_);
        AddFrameworkEventListener(EventSourceOnline, &unlocks_, 0);
    }
    ~SoloScoreMedals() override
    {
        RemoveFrameworkEventListener(EventSourceOnline, &unlocks_);
        player_->localUser = nullptr;
        user_.profile = nullptr;
        SetEventRelayLocalUsers(previousUsers_);
        g_scoreRelayUsers = nullptr;
    }

    std::vector<int32_t> heard_;

private:
    CUserLocal user_;
    UserProfile profile_;
    CQArray<CUser*> users_;
    EventRelayLocalUsers previousUsers_ = nullptr;
    CMessageDispatcher unlocks_{2, GetFrameworkAllocParams(kScoreHeap), 0};
};

// The page runs the diamond check only when the score earns the diamond, then the gold and the
// bronze checks, on the player's watcher, after the best score is kept: each unlocks when every
// medal level reaches it.
TEST_P(SoloScoreMedals, TheWatchersChecksRunOnTheKeptScores)
{
    const MedalCase& c = GetParam();
    ASSERT_NE(EventRelayOf(player_), nullptr);
    GameSaveBlock* save = GameSaveSlot(0);
    save->SetLevelLocked(0, false);
    save->SetBestScore(0, c.bestBefore);
    for (int32_t row = 1; row < kScoreLevelRows; ++row)
        save->SetBestScore(row, row == kScoreLevelRows - 1 ? c.lastBest : c.otherBest);
    Start(0);
    player_->score = c.score;
    score_->Enter(0);
    EXPECT_EQ(heard_, c.unlocks);
}

const MedalCase kMedalCases[] = {
    {"GoldEverywhere", 450, 450, 0, 500, {achievement_ids::kAllGold, achievement_ids::kAllBronze}},
    {"DiamondEverywhere", 650, 650, 0, 600,
     {achievement_ids::kDiamondHelmet, achievement_ids::kAllGold, achievement_ids::kAllBronze}},
    // Five diamonds are kept, but the score earns gold: no diamond check.
    {"DiamondsKeptButAGoldScore", 650, 650, 650, 500, {achievement_ids::kAllGold, achievement_ids::kAllBronze}},
    {"ABronzeLevelLeft", 450, 100, 0, 500, {achievement_ids::kAllBronze}},
    {"ALevelNeverPlayed", 450, 0, 0, 500, {}},
    {"TheScoreFillsTheLastGap", 450, 450, 0, 100, {achievement_ids::kAllBronze}},
};
INSTANTIATE_TEST_SUITE_P(Medals, SoloScoreMedals, ::testing::ValuesIn(kMedalCases),
                         [](const ::testing::TestParamInfo<MedalCase>& info) { return info.param.name; });

} // namespace
