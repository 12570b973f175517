// The solo modes on the player's arena with a mode node of our world writer: the game start
// found from the world, a target reached winning once (the level completed, the next level
// asked of page 54, the score page opened through the pause handling), no lives left losing
// once (the results record filled by the players, the retry page, nothing saved), a target of 0
// or less taken as 1, the breaker's swapped values, the tricks list advancing on the next id
// only, and Survival winning when its time runs out with player 0 alive, having said once that
// the end is near.

#include "online_end_hooks.h"
#include "game/modes/solo_modes.h"

#include "../player/player_arena.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/game_flow_requests.h"
#include "game/modes/game_mode_hooks.h"
#include "game/modes/game_start.h"
#include "game/modes/mode_timer.h"
#include "game/modes/objective_page_seam.h"
#include "game/objects/level_interactives.h"
#include "game/player/player_statistics.h"
#include "game/player/trick.h"
#include "game/player/trick_definition.h"
#include "game/world/game_globals.h"
#include "maths/dispatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace player_arena;

constexpr int32_t kSoloScorePage = 60;
constexpr int32_t kSoloRetryPage = 61;

// One designer field of the mode's record, in record order.
struct SoloField {
    const char* name;
    uint8_t type;
    int32_t value;
    float number;
};

std::vector<SoloField> SoloFields(int32_t target, std::vector<SoloField> more = {})
{
    std::vector<SoloField> fields = {{"m_Target", kPropInt32, target, 0.0f},
                                     {"m_ScorePageId", kPropInt32, kSoloScorePage, 0.0f},
                                     {"m_RetryPageId", kPropInt32, kSoloRetryPage, 0.0f}};
    fields.insert(fields.end(), more.begin(), more.end());
    return fields;
}

// What the end of a level told.
struct SoloHeard {
    int32_t levelCompletes = 0;
    int32_t gameEnds = 0;
    const void* endRecord = nullptr;
    int32_t nearEnds = 0;
    int32_t saves = 0;
    std::vector<PauseMenuRequestMessage> pauses;
};
SoloHeard g_soloHeard;

class SoloModeArena : public PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        RegisterBehaviourClass<CWendralGameModeSoloMakeScore>(CWendralGameModeSoloMakeScore::kClassName, 0);
        RegisterBehaviourClass<CWendralGameModeSoloMakeFrag>(CWendralGameModeSoloMakeFrag::kClassName, 0);
        RegisterBehaviourClass<CWendralGameModeSoloBreaker>(CWendralGameModeSoloBreaker::kClassName, 0);
        RegisterBehaviourClass<CWendralGameModeSoloSurvival>(CWendralGameModeSoloSurvival::kClassName, 0);
        RegisterBehaviourClass<CWendralGameModeSoloTricks>(CWendralGameModeSoloTricks::kClassName, 0);
        RegisterBehaviourClass<CWendralGameModeSoloActivateBreakable>(CWendralGameModeSoloActivateBreakable::kClassName,
                                                                      0);
        RegisterBehaviourClass<CWendralGameModeSoloActivateSwitch>(CWendralGameModeSoloActivateSwitch::kClassName, 0);
        RegisterBehaviourClass<CWendralGameModeSoloCollectPickup>(CWendralGameModeSoloCollectPickup::kClassName, 0);
        RegisterBehaviourClass<CBreakableObject>(CBreakableObject::kClassName, 0);
        RegisterBehaviourClass<CBreakerBrick>(CBreakerBrick::kClassName, 0);
        RegisterBehaviourClass<CSwitchObject>(CSwitchObject::kClassName, 0);
        HashBehaviourKindTable();
        g_soloHeard = {};
        savedLevel_ = CurrentSoloLevel;
        savedSetup_ = GameSetup;
        CurrentSoloLevel = 3;
        CreateFrameworkEventSources();
        listener_.AddHandler(
            PauseMenuRequestMessage::TypeId(),
            [](const Delegate* m, void*) { g_soloHeard.pauses.push_back(*static_cast<const PauseMenuRequestMessage*>(m)); },
            nullptr);
        listener_.AddHandler(SaveGameRequest::TypeId(), [](const Delegate*, void*) { ++g_soloHeard.saves; }, nullptr);
        AddFrameworkEventListener(EventSourceSuspend, &listener_, 0);
        AddFrameworkEventListener(EventSourceMainMenus, &listener_, 0);
        SubscribeGameEvent("OnLevelComplete", &completeHeard_, [](const char*, const char*, const void*, void*) {
            ++g_soloHeard.levelCompletes;
        }, nullptr);
        SubscribeGameEvent("OnGameEnd", &endHeard_, [](const char*, const char*, const void* data, void*) {
            ++g_soloHeard.gameEnds;
            g_soloHeard.endRecord = data;
        }, nullptr);
        SubscribeGameEvent("OnTimerNearEnd", &nearEndHeard_,
                           [](const char*, const char*, const void*, void*) { ++g_soloHeard.nearEnds; }, nullptr);
    }
    void TearDown() override
    {
        completeHeard_.Release();
        endHeard_.Release();
        nearEndHeard_.Release();
        RemoveFrameworkEventListener(EventSourceSuspend, &listener_);
        RemoveFrameworkEventListener(EventSourceMainMenus, &listener_);
        DestroyFrameworkEventSources();
        CurrentSoloLevel = savedLevel_;
        GameSetup = savedSetup_;
        PlayerArenaTest::TearDown();
    }
    // The arena with a node "Mode" of the behaviour class, its record of the fields given.
    void OpenModeArena(const char* behaviourClass, const char* designerClass, const std::vector<SoloField>& fields,
                       const std::vector<NodeRecord>& objects = {})
    {
        ArenaRecords records;
        records.extraNodes = objects;
        NodeRecord mode;
        mode.kind = "refpoint";
        mode.name = "Mode";
        mode.className = behaviourClass;
        mode.transformKind = 1;
        mode.instance = PlayerRecord(designerClass, "solo mode data", int32_t(fields.size()), [fields](DesignerDataWriter& d) {
            for (const SoloField& f : fields) {
                if (f.type == kPropFloat)
                    d.Float(f.number);
                else
                    d.Int(f.value);
            }
        });
        records.extraNodes.push_back(mode);
        RefdWriter record(HashName(designerClass), 0);
        for (const SoloField& f : fields)
            record.Field(HashName(f.name), f.type);
        records.extraRecords.push_back({"solo mode data", record.Build()});
        OpenArena(records);
        if (HasFatalFailure())
            return;
        CQWorldNode* node = Named("Mode");
        ASSERT_NE(node, nullptr);
        CQBehaviour* behaviour = node->GetBehaviour(kBehaviourKindRefPoint);
        ASSERT_TRUE(behaviour != nullptr && behaviour->IsA(CWendralGameModeSoloGeneric::GetTypeId()));
        mode_ = static_cast<CWendralGameModeSoloGeneric*>(behaviour);
    }
    // The game starts as the game manager starts it.
    void StartLevel()
    {
        ASSERT_TRUE(watch_.Update(World(), OnlineStartState::kOffline));
        ASSERT_EQ(mode_->Outcome(), SoloOutcome::kPlaying);
        ASSERT_EQ(mode_->Player(), Player());
    }

    CWendralGameModeSoloGeneric* mode_ = nullptr;
    GameStartWatch watch_;
    CMessageDispatcher listener_{nullptr, 0};
    GameEventSubscription completeHeard_;
    GameEventSubscription endHeard_;
    GameEventSubscription nearEndHeard_;
    int32_t savedLevel_ = 0;
    GameSetupTables savedSetup_{};
};

TEST_F(SoloModeArena, MakeScoreFiveHundredCompletesOnceAndOpensTheScorePage)
{
    OpenModeArena(CWendralGameModeSoloMakeScore::kClassName, "WendralGameModeSoloMakeScore", SoloFields(500));
    ASSERT_NE(mode_, nullptr);
    EXPECT_EQ(mode_->Outcome(), SoloOutcome::kWaiting) << "nothing before the game starts";
    Player()->score = 600;
    StepFrame();
    EXPECT_EQ(g_soloHeard.levelCompletes, 0) << "the mode waits for the game start";
    StartLevel();
    Player()->score = 499;
    StepFrame();
    EXPECT_EQ(mode_->Progress(), 499);
    EXPECT_EQ(mode_->Target(), 500);
    EXPECT_EQ(g_soloHeard.levelCompletes, 0);
    EXPECT_TRUE(g_soloHeard.pauses.empty());
    test_support::MessageCapture messages;
    Player()->score = 500;
    StepFrame();
    EXPECT_EQ(mode_->Outcome(), SoloOutcome::kWon);
    EXPECT_EQ(g_soloHeard.levelCompletes, 1);
    ASSERT_EQ(g_soloHeard.pauses.size(), 1u);
    EXPECT_EQ(g_soloHeard.pauses[0].open, 1);
    EXPECT_EQ(g_soloHeard.pauses[0].user, nullptr);
    EXPECT_EQ(g_soloHeard.pauses[0].menuCode, kSoloScorePage);
    EXPECT_EQ(g_soloHeard.pauses[0].options, 1u);
    EXPECT_EQ(messages.CountStartingWith("CWendralEndSolo::LevelWon"), 1) << "no page 54 here: said, nothing written";
    EXPECT_EQ(g_soloHeard.gameEnds, 0);
    Player()->score = 900;
    StepFrame();
    StepFrame();
    EXPECT_EQ(g_soloHeard.levelCompletes, 1) << "a level is won once";
    EXPECT_EQ(g_soloHeard.pauses.size(), 1u);
}

TEST_F(SoloModeArena, NoLivesLeftLosesOnceWithThePlayersResultsAndSavesNothing)
{
    OpenModeArena(CWendralGameModeSoloMakeFrag::kClassName, "WendralGameModeSoloMakeFrag", SoloFields(3));
    ASSERT_NE(mode_, nullptr);
    StartLevel();
    Player()->score = 345;
    Player()->lives = 1;
    StepFrame();
    EXPECT_EQ(g_soloHeard.gameEnds, 0);
    Player()->lives = 0;
    StepFrame();
    EXPECT_EQ(mode_->Outcome(), SoloOutcome::kLost);
    EXPECT_EQ(g_soloHeard.gameEnds, 1);
    EXPECT_EQ(g_soloHeard.endRecord, &mode_->Results()) << "the mode's own results record";
    EXPECT_EQ(mode_->Results().slots[0].score, 345) << "player 0 wrote its row into it";
    EXPECT_EQ(mode_->Results().rankColumn, kRankByScore);
    ASSERT_EQ(g_soloHeard.pauses.size(), 1u);
    EXPECT_EQ(g_soloHeard.pauses[0].menuCode, kSoloRetryPage);
    EXPECT_EQ(g_soloHeard.levelCompletes, 0);
    EXPECT_EQ(g_soloHeard.saves, 0);
    StepFrame();
    EXPECT_EQ(g_soloHeard.gameEnds, 1);
}

struct SoloOnlineEndCase {
    const char* name;
    OnlineStartState online;
    bool win;
    size_t requests;
};

void PrintTo(const SoloOnlineEndCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoloModeOnlineEnd : public SoloModeArena, public ::testing::WithParamInterface<SoloOnlineEndCase> {};

// A level won or lost in an online game asks the online layer once (flag 0) to end the game;
// offline it asks nothing, and the frames after the end ask nothing more.
TEST_P(SoloModeOnlineEnd, TheLevelsEndAsksTheOnlineLayerOnceOnlyOnline)
{
    const SoloOnlineEndCase& c = GetParam();
    OnlineEndHooks hooks;
    hooks.online = c.online;
    GameModeHooks* previous = SetGameModeHooks(&hooks);
    OpenModeArena(CWendralGameModeSoloMakeScore::kClassName, "WendralGameModeSoloMakeScore", SoloFields(500));
    if (mode_ != nullptr) {
        StartLevel();
        Player()->score = 100;
        StepFrame();
        EXPECT_TRUE(hooks.flags.empty()) << "the level still plays";
        if (c.win)
            Player()->score = 500;
        else
            Player()->lives = 0;
        StepFrame();
        EXPECT_EQ(mode_->Outcome(), c.win ? SoloOutcome::kWon : SoloOutcome::kLost);
        StepFrame();
        StepFrame();
        EXPECT_EQ(hooks.flags, std::vector<int32_t>(c.requests, 0));
    }
    SetGameModeHooks(previous);
    ASSERT_NE(mode_, nullptr);
}

const SoloOnlineEndCase kSoloOnlineEnds[] = {
    {"OnlineWon", OnlineStartState::kReady, true, 1},
    {"OnlineLost", OnlineStartState::kReady, false, 1},
    {"OfflineWon", OnlineStartState::kOffline, true, 0},
    {"OfflineLost", OnlineStartState::kOffline, false, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, SoloModeOnlineEnd, ::testing::ValuesIn(kSoloOnlineEnds),
                         [](const auto& info) { return std::string(info.param.name); });

struct SoloTargetCase {
    const char* name;
    int32_t designed;
    int32_t taken;
};

void PrintTo(const SoloTargetCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoloModeTarget : public SoloModeArena, public ::testing::WithParamInterface<SoloTargetCase> {};

TEST_P(SoloModeTarget, IsWonAtTheTargetTakenNotBelow)
{
    const SoloTargetCase& c = GetParam();
    OpenModeArena(CWendralGameModeSoloMakeScore::kClassName, "WendralGameModeSoloMakeScore", SoloFields(c.designed));
    ASSERT_NE(mode_, nullptr);
    EXPECT_EQ(mode_->Target(), c.taken);
    int said = 0;
    for (const std::string& message : loadMessages_)
        said += message.rfind("CWendralGameModeSoloGeneric: target", 0) == 0 ? 1 : 0;
    EXPECT_EQ(said, c.designed <= 0 ? 1 : 0);
    StartLevel();
    Player()->score = c.taken - 1;
    StepFrame();
    EXPECT_EQ(g_soloHeard.levelCompletes, 0);
    Player()->score = c.taken;
    StepFrame();
    EXPECT_EQ(g_soloHeard.levelCompletes, 1);
}

const SoloTargetCase kSoloTargets[] = {
    {"Seven", 7, 7},
    {"One", 1, 1},
    {"ZeroTakenAsOne", 0, 1},
    {"NegativeTakenAsOne", -40, 1},
};
INSTANTIATE_TEST_SUITE_P(Table, SoloModeTarget, ::testing::ValuesIn(kSoloTargets),
                         [](const ::testing::TestParamInfo<SoloTargetCase>& info) { return std::string(info.param.name); });

TEST_F(SoloModeArena, TheBreakerKeepsItsTargetFirst)
{
    OpenModeArena(CWendralGameModeSoloBreaker::kClassName, "WendralGameModeSoloBreaker", SoloFields(12));
    ASSERT_NE(mode_, nullptr);
    StartLevel();
    StepFrame();
    EXPECT_EQ(mode_->Target(), 12);
    EXPECT_EQ(mode_->Progress(), 0) << "the arena has no bricks";
    EXPECT_EQ(mode_->Values()[0], 12);
    EXPECT_EQ(mode_->Values()[1], 0);
    EXPECT_EQ(mode_->Outcome(), SoloOutcome::kPlaying);
}

TEST_F(SoloModeArena, SurvivalWinsWhenItsTimeRunsOutWithPlayerZeroAliveAfterOneNearEnd)
{
    constexpr float kSeconds = 12.0f;
    OpenModeArena(CWendralGameModeSoloSurvival::kClassName, "WendralGameModeSoloSurvival",
                  SoloFields(1, {{"m_Duration", kPropFloat, 0, kSeconds}}));
    ASSERT_NE(mode_, nullptr);
    StartLevel();
    const auto* survival = static_cast<const CWendralGameModeSoloSurvival*>(mode_);
    EXPECT_TRUE(survival->Timer().Running());
    // Player 0 is kept alive each frame (the arena's player falls to its death plane).
    int frames = 0;
    auto frame = [&] {
        Player()->lives = 3;
        StepFrame();
        ++frames;
    };
    const int framesToEleven = int(std::lround((kSeconds - 11.0f) * 60.0f));
    while (frames < framesToEleven)
        frame();
    EXPECT_EQ(g_soloHeard.nearEnds, 0) << "11 s left";
    while (frames < framesToEleven + 120)
        frame();
    EXPECT_EQ(g_soloHeard.nearEnds, 1) << "9 s left";
    EXPECT_EQ(mode_->Outcome(), SoloOutcome::kPlaying);
    while (frames < 60 * 20 && mode_->Outcome() == SoloOutcome::kPlaying)
        frame();
    EXPECT_EQ(mode_->Outcome(), SoloOutcome::kWon);
    EXPECT_NEAR(frames, int(kSeconds * 60.0f), 1) << "the time ran out";
    EXPECT_EQ(g_soloHeard.levelCompletes, 1);
    EXPECT_EQ(g_soloHeard.nearEnds, 1) << "said once";
    EXPECT_EQ(g_soloHeard.gameEnds, 0);
}

// The objective page as the seam hands it to the modes: what it was asked, in order.
class RecordingObjectivePage : public ObjectivePageCalls, public ObjectivePageSeam {
public:
    void FillObjective(int32_t modeInformation, int32_t target) override
    {
        calls.push_back("fill " + std::to_string(modeInformation) + " " + std::to_string(target));
    }
    void ShowObjectiveIntro(CQResource* picture) override
    {
        calls.push_back(picture == nullptr ? "intro" : "intro with picture");
    }
    void ShowObjectivePanel() override { calls.push_back("panel"); }
    ObjectivePageCalls* Find(MenuSystem*) override { return this; }

    std::vector<std::string> calls;
};

struct SoloObjectiveCase {
    const char* name;
    int32_t modeInformation;
    std::vector<std::string> calls;
    int said;
};

void PrintTo(const SoloObjectiveCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoloModeObjective : public SoloModeArena, public ::testing::WithParamInterface<SoloObjectiveCase> {};

TEST_P(SoloModeObjective, TheGameStartFillsThePageAndSlidesItsIntroductionIn)
{
    const SoloObjectiveCase& c = GetParam();
    RecordingObjectivePage page;
    ObjectivePageSeam* previous = SetObjectivePageSeam(&page);
    OpenModeArena(CWendralGameModeSoloMakeScore::kClassName, "WendralGameModeSoloMakeScore",
                  SoloFields(500, {{"m_ModeInformation", kPropInt32, c.modeInformation, 0.0f}}));
    if (mode_ != nullptr) {
        EXPECT_TRUE(page.calls.empty()) << "nothing before the game starts";
        test_support::MessageCapture messages;
        StartLevel();
        EXPECT_EQ(page.calls, c.calls);
        EXPECT_EQ(messages.CountStartingWith("ShowSoloObjective"), c.said);
        StepFrame();
        EXPECT_EQ(page.calls, c.calls) << "once a level";
    }
    SetObjectivePageSeam(previous);
}

const SoloObjectiveCase kSoloObjectives[] = {
    {"FirstInformation", 0, {"fill 0 500", "intro"}, 0},
    {"LastInformation", 15, {"fill 15 500", "intro"}, 0},
    {"NoInformation", 16, {}, 0},
    {"InformationAboveTheTable", 40, {}, 1},
};
INSTANTIATE_TEST_SUITE_P(Table, SoloModeObjective, ::testing::ValuesIn(kSoloObjectives),
                         [](const ::testing::TestParamInfo<SoloObjectiveCase>& info) { return std::string(info.param.name); });

// The modes that count what player 0's statistics count.
struct SoloCounterCase {
    const char* name;
    const char* behaviourClass;
    const char* designerClass;
    int32_t PlayerStatisticsBlock::*counter;
};

void PrintTo(const SoloCounterCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoloModeCounters : public SoloModeArena, public ::testing::WithParamInterface<SoloCounterCase> {};

TEST_P(SoloModeCounters, CompleteOnTheThirdCountedThing)
{
    const SoloCounterCase& c = GetParam();
    OpenModeArena(c.behaviourClass, c.designerClass, SoloFields(3, {{"m_Criterion", kPropInt32, 1, 0.0f}}));
    ASSERT_NE(mode_, nullptr);
    StartLevel();
    PlayerStatistics* statistics = StatisticsOf(Player());
    ASSERT_NE(statistics, nullptr);
    Player()->score = 100000;  // the score is not what these modes count
    for (int32_t count = 0; count <= 3; ++count) {
        statistics->block.*c.counter = count;
        StepFrame();
        EXPECT_EQ(mode_->Progress(), count);
        EXPECT_EQ(g_soloHeard.levelCompletes, count == 3 ? 1 : 0) << count;
    }
    if (mode_->IsA(CWendralGameModeSoloCollectPickup::GetTypeId())) {
        EXPECT_EQ(static_cast<CWendralGameModeSoloCollectPickup*>(mode_)->Criterion(), 1);
    }
}

const SoloCounterCase kSoloCounters[] = {
    {"Frags", CWendralGameModeSoloMakeFrag::kClassName, "WendralGameModeSoloMakeFrag", &PlayerStatisticsBlock::frags},
    {"Pickups", CWendralGameModeSoloCollectPickup::kClassName, "WendralGameModeSoloCollectPickup",
     &PlayerStatisticsBlock::pickupsTaken},
};
INSTANTIATE_TEST_SUITE_P(Table, SoloModeCounters, ::testing::ValuesIn(kSoloCounters),
                         [](const ::testing::TestParamInfo<SoloCounterCase>& info) { return std::string(info.param.name); });

// The modes that count the level's objects, each with three objects of its kind: one hit or
// activation at a time, the progress after each.
struct SoloObjectCase {
    const char* name;
    const char* behaviourClass;
    const char* designerClass;
    const char* objectClass;
    // Hits of objects 0, 1, 2 in turn and the progress expected after each.
    std::vector<int32_t> hits;
    std::vector<int32_t> progress;
};

void PrintTo(const SoloObjectCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoloModeObjects : public SoloModeArena, public ::testing::WithParamInterface<SoloObjectCase> {};

TEST_P(SoloModeObjects, CountsWhatPlayerZeroDidToTheLevelsObjects)
{
    const SoloObjectCase& c = GetParam();
    std::vector<NodeRecord> objects;
    for (int i = 0; i < 3; ++i)
        objects.push_back(PlayerProp("Thing" + std::to_string(i), c.objectClass, 200.0f + 300.0f * float(i), 900.0f));
    OpenModeArena(c.behaviourClass, c.designerClass, SoloFields(3), objects);
    ASSERT_NE(mode_, nullptr);
    StartLevel();
    StepFrame();
    EXPECT_EQ(mode_->Progress(), 0);
    ASSERT_EQ(c.hits.size(), c.progress.size());
    for (size_t step = 0; step < c.hits.size(); ++step) {
        CQBehaviour* prop = Named(("Thing" + std::to_string(c.hits[step])).c_str())->GetBehaviour(kBehaviourKindProp);
        ASSERT_NE(prop, nullptr);
        if (prop->IsA(CBreakableObject::GetTypeId()))
            static_cast<CBreakableObject*>(prop)->OnHit();
        else if (prop->IsA(CBreakerBrick::GetTypeId()))
            static_cast<CBreakerBrick*>(prop)->OnHit();
        else if (prop->IsA(CSwitchObject::GetTypeId()))
            static_cast<CSwitchObject*>(prop)->Activate(Player());
        else
            FAIL() << "no object behaviour on Thing" << c.hits[step];
        StepFrame();
        EXPECT_EQ(mode_->Progress(), c.progress[step]) << "after step " << step;
        EXPECT_EQ(g_soloHeard.levelCompletes, c.progress[step] >= 3 ? 1 : 0) << "after step " << step;
    }
}

const SoloObjectCase kSoloObjects[] = {
    // Three hit points each: a breakable counts once it is destroyed.
    {"Breakables", CWendralGameModeSoloActivateBreakable::kClassName, "WendralGameModeSoloActivateBreakable",
     CBreakableObject::kClassName, {0, 0, 1, 0, 1, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 2, 2, 2, 3}},
    // One life point each: a brick breaks at its first hit, a second hit changes nothing.
    {"Bricks", CWendralGameModeSoloBreaker::kClassName, "WendralGameModeSoloBreaker", CBreakerBrick::kClassName,
     {1, 1, 0, 2}, {1, 1, 2, 3}},
    // Every activation counts, turning a switch back off included.
    {"Switches", CWendralGameModeSoloActivateSwitch::kClassName, "WendralGameModeSoloActivateSwitch",
     CSwitchObject::kClassName, {2, 2, 0}, {1, 2, 3}},
};
INSTANTIATE_TEST_SUITE_P(Table, SoloModeObjects, ::testing::ValuesIn(kSoloObjects),
                         [](const ::testing::TestParamInfo<SoloObjectCase>& info) { return std::string(info.param.name); });

// A detector that stands for a trick of the list: only its definition is read.
class GoalTrickDetector : public CTrick {
public:
    GoalTrickDetector(CWendralPlayer* owner, const TrickDefinition* definition) : CTrick(owner), definition_(definition) {}
    const TrickDefinition* GetDefinition() const override { return definition_; }
    void Update() override {}
    void Complete() override {}

private:
    const TrickDefinition* definition_;
};

TEST_F(SoloModeArena, TricksAdvanceOnlyOnTheNextIdOfTheList)
{
    OpenModeArena(CWendralGameModeSoloTricks::kClassName, "WendralGameModeSoloTricks",
                  SoloFields(1, {{"m_TrickCount", kPropInt32, 2, 0.0f}, {"m_Trick0", kPropInt32, TrickCut.id, 0.0f},
                                 {"m_Trick1", kPropInt32, TrickHit.id, 0.0f}}));
    ASSERT_NE(mode_, nullptr);
    auto* tricks = static_cast<CWendralGameModeSoloTricks*>(mode_);
    EXPECT_EQ(tricks->TrickCount(), 2);
    EXPECT_EQ(tricks->TrickId(0), TrickCut.id);
    EXPECT_EQ(tricks->TrickId(1), TrickHit.id);
    EXPECT_EQ(mode_->Target(), 2) << "the list is the goal";
    StartLevel();
    GoalTrickDetector cut(Player(), &TrickCut);
    GoalTrickDetector hit(Player(), &TrickHit);
    auto perform = [&](CQWorldNode* performer, CTrick* detector) {
        TrickEventData data;
        data.playerNode = performer;
        data.detector = detector;
        PostGameEvent("OnPlayerTrick", nullptr, &data);
        StepFrame();
    };
    // (performer, detector, index after, outcome after)
    perform(Player()->node, &hit);
    EXPECT_EQ(tricks->NextTrickIndex(), 0) << "not the next trick";
    perform(nullptr, &cut);
    EXPECT_EQ(tricks->NextTrickIndex(), 0) << "not player 0's";
    perform(Player()->node, &cut);
    EXPECT_EQ(tricks->NextTrickIndex(), 1);
    EXPECT_EQ(mode_->Progress(), 1);
    perform(Player()->node, &cut);
    EXPECT_EQ(tricks->NextTrickIndex(), 1) << "the first one again is not the next";
    EXPECT_EQ(g_soloHeard.levelCompletes, 0);
    perform(Player()->node, &hit);
    EXPECT_EQ(tricks->NextTrickIndex(), 2);
    EXPECT_EQ(mode_->Outcome(), SoloOutcome::kWon);
    EXPECT_EQ(g_soloHeard.levelCompletes, 1);
}

} // namespace
} // namespace resource_tests
