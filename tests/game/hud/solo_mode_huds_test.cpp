// The solo HUDs over the real solo modes in the player's arena, a level from our world writer:
// each HUD node's first child is its overlay set with the text overlay under it. The counts
// against the target (clamped to 0 and the target, the collect HUD's three digits, the
// breaker's values in their own order), hidden until the game start and again at the level's
// end, no updates without a mode; the tricks HUD naming the next trick of a list of three and
// keeping the last, and showing nothing for an empty list.

#include "game/hud/solo_mode_huds.h"

#include "../player/player_arena.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "game/modes/game_start.h"
#include "game/modes/solo_modes.h"
#include "game/objects/level_interactives.h"
#include "game/player/player_statistics.h"
#include "game/player/trick.h"
#include "game/player/trick_definition.h"
#include "game/world/game_globals.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace player_arena;
using korvex::overlay::BehaviourOverlaySet;
using korvex::overlay::BehaviourStringOverlay;

// One field of the mode's record, in record order.
struct HudModeField {
    const char* name;
    int32_t value;
};

std::u16string ShownText(const BehaviourStringOverlay* overlay)
{
    std::u16string shown;
    for (const char16_t* at = overlay != nullptr ? overlay->Text() : nullptr; at != nullptr && *at != 0; ++at)
        shown += *at;
    return shown;
}

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

NodeRecord HudTextNode(const std::string& name)
{
    NodeRecord node;
    node.kind = "stringoverlay";
    node.className = BehaviourStringOverlay::kClassName;
    node.name = name;
    node.transformKind = 1;
    // Room for the longest count, as the designers size the HUD's text.
    test_support::StringOverlayRecord text;
    text.capacity = kSoloHudTextLength;
    text.preallocate = 1;
    node.behaviourData = [text](DesignerDataWriter& d) {
        test_support::WriteStringOverlayData(d, test_support::OverlayRecord{}, text);
    };
    return node;
}

class SoloHudArena : public PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        RegisterBehaviourClass<CWendralGameModeSoloMakeScore>(CWendralGameModeSoloMakeScore::kClassName, 0);
        RegisterBehaviourClass<CWendralGameModeSoloMakeFrag>(CWendralGameModeSoloMakeFrag::kClassName, 0);
        RegisterBehaviourClass<CWendralGameModeSoloCollectPickup>(CWendralGameModeSoloCollectPickup::kClassName, 0);
        RegisterBehaviourClass<CWendralGameModeSoloBreaker>(CWendralGameModeSoloBreaker::kClassName, 0);
        RegisterBehaviourClass<CWendralGameModeSoloSurvival>(CWendralGameModeSoloSurvival::kClassName, 0);
        RegisterBehaviourClass<CWendralGameModeSoloTricks>(CWendralGameModeSoloTricks::kClassName, 0);
        RegisterBehaviourClass<CBreakerBrick>(CBreakerBrick::kClassName, 0);
        RegisterBehaviourClass<CGameModeSoloMakeScoreHud>(CGameModeSoloMakeScoreHud::kClassName, 0);
        RegisterBehaviourClass<CGameModeSoloMakeFragHud>(CGameModeSoloMakeFragHud::kClassName, 0);
        RegisterBehaviourClass<CGameModeSoloCollectPickupHud>(CGameModeSoloCollectPickupHud::kClassName, 0);
        RegisterBehaviourClass<CGameModeSoloBreakerHud>(CGameModeSoloBreakerHud::kClassName, 0);
        RegisterBehaviourClass<CGameModeSoloSurvivalHud>(CGameModeSoloSurvivalHud::kClassName, 0);
        RegisterBehaviourClass<CGameModeSoloTricksHud>(CGameModeSoloTricksHud::kClassName, 0);
        RegisterBehaviourClass<BehaviourOverlaySet>(BehaviourOverlaySet::kClassName, 0);
        RegisterBehaviourClass<BehaviourStringOverlay>(BehaviourStringOverlay::kClassName, 0);
        HashBehaviourKindTable();
        savedLevel_ = CurrentSoloLevel;
        savedSetup_ = GameSetup;
        CurrentSoloLevel = 3;
    }
    void TearDown() override
    {
        CurrentSoloLevel = savedLevel_;
        GameSetup = savedSetup_;
        PlayerArenaTest::TearDown();
    }

    // The arena with a HUD node "Hud" of the classes (its set "HudSet" holding the text
    // "Progress") and, unless the mode class is empty, a mode node "Mode" of its fields.
    void Open(const char* hudClass, const char* hudDesigner, const char* modeClass, const char* modeDesigner,
              std::vector<HudModeField> fields, std::vector<NodeRecord> objects = {})
    {
        ArenaRecords records;
        records.extraNodes = objects;
        if (modeClass[0] != 0) {
            NodeRecord mode;
            mode.kind = "refpoint";
            mode.name = "Mode";
            mode.className = modeClass;
            mode.transformKind = 1;
            mode.instance = PlayerRecord(modeDesigner, "hud mode data", int32_t(fields.size()), [fields](DesignerDataWriter& d) {
                for (const HudModeField& f : fields)
                    d.Int(f.value);
            });
            records.extraNodes.push_back(mode);
            RefdWriter record(HashName(modeDesigner), 0);
            for (const HudModeField& f : fields)
                record.Field(HashName(f.name), kPropInt32);
            records.extraRecords.push_back({"hud mode data", record.Build()});
        }
        NodeRecord set;
        set.kind = "overlayset";
        set.className = BehaviourOverlaySet::kClassName;
        set.name = "HudSet";
        set.transformKind = 1;
        set.allocationFlag = 1;
        set.behaviourData = [](DesignerDataWriter& d) { test_support::WriteOverlaySetData(d, test_support::OverlayRecord{}); };
        set.children.push_back(HudTextNode("Progress"));
        NodeRecord hud;
        hud.kind = "refpoint";
        hud.name = "Hud";
        hud.className = hudClass;
        hud.transformKind = 1;
        hud.children.push_back(set);
        hud.instance = PlayerRecord(hudDesigner, "solo hud data", 1,
                                    [](DesignerDataWriter& d) { d.Hash(HashName("Progress")).Int(0); });
        records.extraNodes.push_back(hud);
        records.extraRecords.push_back(
            {"solo hud data", RefdWriter(HashName(hudDesigner), 0).Field(kSoloHudProgressTextKey, kPropNode).Build()});
        OpenArena(records);
        if (HasFatalFailure())
            return;
        CQBehaviour* behaviour = Named("Hud")->GetBehaviour(kBehaviourKindRefPoint);
        ASSERT_TRUE(behaviour != nullptr && behaviour->IsA(CGameModeSoloHud::GetTypeId()));
        hud_ = static_cast<CGameModeSoloHud*>(behaviour);
        if (CQWorldNode* modeNode = Named("Mode"))
            mode_ = static_cast<CWendralGameModeSoloGeneric*>(modeNode->GetBehaviour(kBehaviourKindRefPoint));
    }
    void StartLevel()
    {
        ASSERT_TRUE(watch_.Update(World(), OnlineStartState::kOffline));
    }
    std::string Shown() const { return Narrow(ShownText(hud_ != nullptr ? hud_->Text() : nullptr)); }
    // The set and its text shown (the world draws nothing here, so the flags tell).
    bool SetShown() const
    {
        return (Named("HudSet")->Flags() & kNodeShown) != 0 && (Named("Progress")->Flags() & kNodeShown) != 0;
    }

    CGameModeSoloHud* hud_ = nullptr;
    CWendralGameModeSoloGeneric* mode_ = nullptr;
    GameStartWatch watch_;
    int32_t savedLevel_ = 0;
    GameSetupTables savedSetup_{};
};

// ---- the count HUDs ----

enum class HudCounter { kScore, kFrags, kPickups, kBricks };

struct CountHudCase {
    const char* name;
    const char* hudClass;
    const char* hudDesigner;
    const char* modeClass;
    const char* modeDesigner;
    HudCounter counter;
    int32_t target;
    int32_t count;
    const char* shown;
};

void PrintTo(const CountHudCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoloCountHud : public SoloHudArena, public ::testing::WithParamInterface<CountHudCase> {};

TEST_P(SoloCountHud, ShowsTheModesCountAgainstItsTarget)
{
    const CountHudCase& c = GetParam();
    std::vector<NodeRecord> bricks;
    if (c.counter == HudCounter::kBricks)
        for (int i = 0; i < 3; ++i)
            bricks.push_back(PlayerProp("Brick" + std::to_string(i), CBreakerBrick::kClassName, 200.0f + 300.0f * float(i),
                                        900.0f));
    Open(c.hudClass, c.hudDesigner, c.modeClass, c.modeDesigner, {{"m_Target", c.target}}, bricks);
    ASSERT_NE(hud_, nullptr);
    ASSERT_EQ(hud_->Mode(), mode_) << "the mode of the HUD's sector";
    ASSERT_NE(hud_->Text(), nullptr);
    StartLevel();
    PlayerStatistics* statistics = StatisticsOf(Player());
    ASSERT_NE(statistics, nullptr);
    switch (c.counter) {
    case HudCounter::kScore:
        Player()->score = c.count;
        break;
    case HudCounter::kFrags:
        statistics->block.frags = c.count;
        break;
    case HudCounter::kPickups:
        statistics->block.pickupsTaken = c.count;
        break;
    case HudCounter::kBricks:
        for (int32_t i = 0; i < c.count; ++i)
            static_cast<CBreakerBrick*>(Named(("Brick" + std::to_string(i)).c_str())->GetBehaviour(kBehaviourKindProp))
                ->OnHit();
        break;
    }
    // The mode measures in its frame, the HUD shows in its own: two frames whatever the order.
    StepFrame();
    StepFrame();
    EXPECT_EQ(Shown(), c.shown);
}

const CountHudCase kCountHuds[] = {
    {"ScoreBelowTarget", CGameModeSoloMakeScoreHud::kClassName, "GameModeSoloMakeScoreHud",
     CWendralGameModeSoloMakeScore::kClassName, "WendralGameModeSoloMakeScore", HudCounter::kScore, 30, 12, "12/30"},
    {"ScoreAboveTargetShowsTheTarget", CGameModeSoloMakeScoreHud::kClassName, "GameModeSoloMakeScoreHud",
     CWendralGameModeSoloMakeScore::kClassName, "WendralGameModeSoloMakeScore", HudCounter::kScore, 30, 31, "30/30"},
    {"NegativeScoreShowsZero", CGameModeSoloMakeScoreHud::kClassName, "GameModeSoloMakeScoreHud",
     CWendralGameModeSoloMakeScore::kClassName, "WendralGameModeSoloMakeScore", HudCounter::kScore, 30, -5, "0/30"},
    {"Frags", CGameModeSoloMakeFragHud::kClassName, "GameModeSoloMakeFragHud",
     CWendralGameModeSoloMakeFrag::kClassName, "WendralGameModeSoloMakeFrag", HudCounter::kFrags, 3, 2, "2/3"},
    {"PickupsInThreeDigits", CGameModeSoloCollectPickupHud::kClassName, "GameModeSoloCollectPickupHud",
     CWendralGameModeSoloCollectPickup::kClassName, "WendralGameModeSoloCollectPickup", HudCounter::kPickups, 25, 7,
     "007/025"},
    // The breaker keeps its target first: read the other way round this would be 12/1.
    {"BreakerBricksBrokenAgainstTarget", CGameModeSoloBreakerHud::kClassName, "GameModeSoloBreakerHud",
     CWendralGameModeSoloBreaker::kClassName, "WendralGameModeSoloBreaker", HudCounter::kBricks, 12, 1, "1/12"},
};
INSTANTIATE_TEST_SUITE_P(Table, SoloCountHud, ::testing::ValuesIn(kCountHuds),
                         [](const ::testing::TestParamInfo<CountHudCase>& info) { return std::string(info.param.name); });

TEST_F(SoloHudArena, HiddenUntilTheGameStartsAndAgainWhenTheLevelIsComplete)
{
    Open(CGameModeSoloMakeScoreHud::kClassName, "GameModeSoloMakeScoreHud", CWendralGameModeSoloMakeScore::kClassName,
         "WendralGameModeSoloMakeScore", {{"m_Target", 10}});
    ASSERT_NE(hud_, nullptr);
    ASSERT_NE(hud_->OverlaySet(), nullptr);
    StepFrame();
    EXPECT_FALSE(SetShown()) << "hidden from the set-up";
    StartLevel();
    EXPECT_TRUE(SetShown()) << "the game start shows the set and its text";
    Player()->score = 4;
    StepFrame();
    StepFrame();
    EXPECT_EQ(Shown(), "4/10");
    EXPECT_TRUE(SetShown());
    Player()->score = 10;
    StepFrame();
    EXPECT_EQ(mode_->Outcome(), SoloOutcome::kWon);
    EXPECT_FALSE(SetShown()) << "the level complete hides it";
}

TEST_F(SoloHudArena, WritesOnlyWhenTheCountChanges)
{
    Open(CGameModeSoloMakeScoreHud::kClassName, "GameModeSoloMakeScoreHud", CWendralGameModeSoloMakeScore::kClassName,
         "WendralGameModeSoloMakeScore", {{"m_Target", 50}});
    ASSERT_NE(hud_, nullptr);
    StartLevel();
    Player()->score = 60;  // above: shown as the target, remembered as it is
    StepFrame();
    StepFrame();
    ASSERT_EQ(Shown(), "50/50");
    EXPECT_EQ(hud_->LastShown(), 60);
    // A text written by someone else stays while the count does not move.
    hud_->Text()->SetText(u"mark");
    StepFrame();
    EXPECT_EQ(Shown(), "mark");
}

TEST_F(SoloHudArena, WithoutAModeInItsSectorTheHudNeverUpdates)
{
    Open(CGameModeSoloMakeScoreHud::kClassName, "GameModeSoloMakeScoreHud", "", "", {});
    ASSERT_NE(hud_, nullptr);
    EXPECT_EQ(hud_->Mode(), nullptr);
    hud_->Text()->SetText(u"untouched");
    Player()->score = 7;
    StartGame();
    for (int i = 0; i < 3; ++i)
        StepFrame();
    EXPECT_EQ(Shown(), "untouched");
    EXPECT_TRUE(SetShown()) << "the game start still shows the set";
}

TEST_F(SoloHudArena, TheSurvivalHudOnlyShowsItsSet)
{
    Open(CGameModeSoloSurvivalHud::kClassName, "GameModeSoloSurvivalHud", CWendralGameModeSoloSurvival::kClassName,
         "WendralGameModeSoloSurvival", {{"m_Target", 1}});
    ASSERT_NE(hud_, nullptr);
    hud_->Text()->SetText(u"timer");
    EXPECT_FALSE(SetShown());
    StartLevel();
    StepFrame();
    EXPECT_TRUE(SetShown());
    EXPECT_EQ(Shown(), "timer") << "the timer writes the time, not the HUD";
}

// Frames of the mode and its HUD whose count changes every frame take nothing from the heap:
// with a default heap that has no room left, nothing asks it for a block.
TEST_F(SoloHudArena, AFrameAllocatesNothing)
{
    Open(CGameModeSoloMakeScoreHud::kClassName, "GameModeSoloMakeScoreHud", CWendralGameModeSoloMakeScore::kClassName,
         "WendralGameModeSoloMakeScore", {{"m_Target", 1000}});
    ASSERT_NE(hud_, nullptr);
    StartLevel();
    StepFrame();
    {
        test_support::FullHeap full;
        test_support::AllocatorMessageCapture messages;
        {
            test_support::RedirectDefaultHeap redirect(full.get());
            for (int32_t i = 0; i < 200; ++i) {
                Player()->score = i;
                mode_->OnSectorUpdate();
                hud_->OnSectorUpdate();
            }
        }
        EXPECT_EQ(messages.Text(), "");
    }
    EXPECT_EQ(Shown(), "199/1000") << "the text was rewritten every frame";
}

// ---- the tricks HUD ----

// A detector standing for a trick of the list: only its definition is read.
class HudGoalTrick : public CTrick {
public:
    HudGoalTrick(CWendralPlayer* owner, const TrickDefinition* definition) : CTrick(owner), definition_(definition) {}
    const TrickDefinition* GetDefinition() const override { return definition_; }
    void Update() override {}
    void Complete() override {}

private:
    const TrickDefinition* definition_;
};

struct TricksHudCase {
    const char* name;
    std::vector<const TrickDefinition*> list;
    // Before any trick, then after each trick of the list in turn.
    std::vector<std::string> shown;
};

void PrintTo(const TricksHudCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoloTricksHud : public SoloHudArena, public ::testing::WithParamInterface<TricksHudCase> {};

TEST_P(SoloTricksHud, NamesTheNextTrickAndKeepsTheLast)
{
    const TricksHudCase& c = GetParam();
    std::vector<HudModeField> fields = {{"m_Target", 1}, {"m_TrickCount", int32_t(c.list.size())}};
    const char* const slots[] = {"m_Trick0", "m_Trick1", "m_Trick2"};
    for (size_t i = 0; i < c.list.size(); ++i)
        fields.push_back({slots[i], c.list[i]->id});
    Open(CGameModeSoloTricksHud::kClassName, "GameModeSoloTricksHud", CWendralGameModeSoloTricks::kClassName,
         "WendralGameModeSoloTricks", fields);
    ASSERT_NE(hud_, nullptr);
    ASSERT_NE(hud_->Mode(), nullptr);
    StartLevel();
    StepFrame();
    ASSERT_FALSE(c.shown.empty());
    EXPECT_EQ(Shown(), c.shown[0]) << "before any trick";
    if (c.list.empty()) {
        EXPECT_EQ(hud_->LastShown(), kSoloHudFirstShownTrick) << "no id was read for the empty list";
    }
    for (size_t i = 0; i < c.list.size(); ++i) {
        HudGoalTrick trick(Player(), c.list[i]);
        TrickEventData data;
        data.playerNode = Player()->node;
        data.detector = &trick;
        PostGameEvent("OnPlayerTrick", nullptr, &data);
        StepFrame();
        StepFrame();
        ASSERT_LT(i + 1, c.shown.size());
        EXPECT_EQ(Shown(), c.shown[i + 1]) << "after trick " << i;
    }
}

const TricksHudCase kTricksHuds[] = {
    {"ThreeTricksTheLastKept", {&TrickCut, &TrickBounce, &TrickSquare}, {"Cut", "Bounce", "Square", "Square"}},
    {"OneTrick", {&TrickWendral}, {"Wendral", "Wendral"}},
    {"EmptyListShowsNothing", {}, {""}},
};
INSTANTIATE_TEST_SUITE_P(Table, SoloTricksHud, ::testing::ValuesIn(kTricksHuds),
                         [](const ::testing::TestParamInfo<TricksHudCase>& info) { return std::string(info.param.name); });

// ---- the texts ----

struct CountTextCase {
    const char* name;
    const char* format;
    int32_t count;
    int32_t target;
    int size;
    const char* text;
};

void PrintTo(const CountTextCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoloHudText : public ::testing::TestWithParam<CountTextCase> {};

TEST_P(SoloHudText, FormatsTheClampedCountBounded)
{
    const CountTextCase& c = GetParam();
    char16_t out[kSoloHudTextLength];
    for (char16_t& unit : out)
        unit = u'#';
    const int written = SoloHudCountText(out, c.size, c.format, c.count, c.target);
    const std::u16string text(out);
    EXPECT_EQ(Narrow(text), c.text);
    EXPECT_EQ(written, int(text.size()));
    EXPECT_LT(int(text.size()), c.size) << "terminated inside the buffer";
}

const CountTextCase kCountTexts[] = {
    {"Plain", kSoloHudCountFormat, 12, 30, kSoloHudTextLength, "12/30"},
    {"AtTheTarget", kSoloHudCountFormat, 30, 30, kSoloHudTextLength, "30/30"},
    {"AboveTheTarget", kSoloHudCountFormat, 31, 30, kSoloHudTextLength, "30/30"},
    {"Negative", kSoloHudCountFormat, -1, 30, kSoloHudTextLength, "0/30"},
    {"SmallestCount", kSoloHudCountFormat, INT_MIN, 5, kSoloHudTextLength, "0/5"},
    {"LargestCount", kSoloHudCountFormat, INT_MAX, INT_MAX, kSoloHudTextLength, "2147483647/2147483647"},
    {"PaddedSeven", kSoloHudPaddedCountFormat, 7, 25, kSoloHudTextLength, "007/025"},
    {"PaddedPastThreeDigits", kSoloHudPaddedCountFormat, 1000, 1200, kSoloHudTextLength, "1000/1200"},
    {"PaddedZero", kSoloHudPaddedCountFormat, 0, 1, kSoloHudTextLength, "000/001"},
    {"CutToTheBuffer", kSoloHudCountFormat, 12, 30, 4, "12/"},
    {"OneUnitBuffer", kSoloHudCountFormat, 12, 30, 1, ""},
};
INSTANTIATE_TEST_SUITE_P(Table, SoloHudText, ::testing::ValuesIn(kCountTexts),
                         [](const ::testing::TestParamInfo<CountTextCase>& info) { return std::string(info.param.name); });

TEST(SoloHudTrickNames, AnIdOutsideTheTableHasNoName)
{
    for (int32_t id : {-1, kSoloHudTrickNameCount, INT_MAX, INT_MIN})
        EXPECT_EQ(SoloHudTrickName(id), nullptr) << id;
    // The ends of the table, by hand.
    EXPECT_STREQ(SoloHudTrickName(0), "Big0");
    EXPECT_STREQ(SoloHudTrickName(17), "1Turn");
    EXPECT_STREQ(SoloHudTrickName(25), "Trick");
}

} // namespace
} // namespace resource_tests
