// The game's menu elements on menu scenes with their own designer records: the animated list
// box (rows cloned from the template along its axis, entries wrapping round a short list, an
// empty source painting nothing, the 0.301 s input gate under a hand-set clock, the centre
// row's alpha and scale, red rows for flagged entries, the incoming spare row, the highlight);
// the simple value slider's steps; the game's leaderboard display taking the profile on input 7
// and dropping input 6, where the fading display does the reverse.

#include "game/menu/game_menu_items.h"
#include "game/menu/animated_score_string.h"
#include "game_list_box_scene.h"

#include "engine/designer/action_list.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/overlays/list_sources.h"
#include "game/menu/game_menu_fields.h"
#include "game/startup/game_type_module.h"
#include "maths/animated_float.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/case_names.h"
#include "support/frame_step.h"
#include "support/leaderboard_display_scene.h"
#include "support/menu_fixture.h"
#include "support/test_ticks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using korvex::framework::menu::kLeaderboardChangeCue;
using korvex::framework::menu::MenuCueMessage;
using korvex::framework::menu::MenuIndexSource;
using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using test_support::MenuScene;

using namespace game_list_box_scene;

// Row 0 is the template; the others are clones named by the template's name number and row,
// each a distance further down the axis; the spares wait one before the first row and one past
// the last. A horizontal list hides its arrows.
struct GameAxisCase {
    const char* name;
    bool horizontal;
};
void PrintTo(const GameAxisCase& c, std::ostream* os)
{
    *os << c.name;
}
const GameAxisCase kGameAxisCases[] = {{"Vertical", false}, {"Horizontal", true}};

class GameListBoxAxis : public GameListBoxScene, public ::testing::WithParamInterface<GameAxisCase> {};

TEST_P(GameListBoxAxis, RowsAreTheTemplateAndNamedClonesOneDistanceApart)
{
    const bool horizontal = GetParam().horizontal;
    MakeBox(5, horizontal);
    ASSERT_EQ(box_->RowCount(), 5u);
    EXPECT_EQ(box_->RowAt(0).overlay, row_);
    const int number = int(int32_t(row_->node->NameHash()));
    char name[40];
    for (uint32_t r = 0; r < 5; ++r) {
        if (r > 0) {
            std::snprintf(name, sizeof name, "%d%d", number, int(r));
            EXPECT_EQ(box_->RowAt(r).overlay->node->NameHash(), HashName(name)) << r;
        }
        const float along = (horizontal ? kGameMenuOriginX : kGameMenuOriginY) - float(r) * kGameMenuDistance;
        const BehaviourOverlay* overlay = box_->RowAt(r).overlay;
        EXPECT_FLOAT_EQ(GameMenuTarget(overlay, kOverlayPositionX), horizontal ? along : kGameMenuOriginX) << r;
        EXPECT_FLOAT_EQ(GameMenuTarget(overlay, kOverlayPositionY), horizontal ? kGameMenuOriginY : along) << r;
        EXPECT_NE(box_->RowAt(r).lists[0], nullptr) << "each row has its own list " << r;
    }
    std::snprintf(name, sizeof name, "%dTop", number);
    EXPECT_EQ(box_->TopRow().overlay->node->NameHash(), HashName(name));
    std::snprintf(name, sizeof name, "%dBelow", number);
    EXPECT_EQ(box_->BelowRow().overlay->node->NameHash(), HashName(name));
    const int axis = horizontal ? kOverlayPositionX : kOverlayPositionY;
    const float start = horizontal ? kGameMenuOriginX : kGameMenuOriginY;
    EXPECT_FLOAT_EQ(GameMenuTarget(box_->TopRow().overlay, axis), start + kGameMenuDistance);
    EXPECT_FLOAT_EQ(GameMenuTarget(box_->BelowRow().overlay, axis), start - 5.0f * kGameMenuDistance);
    EXPECT_EQ(box_->Arrow(0) == nullptr, horizontal);
    EXPECT_EQ(box_->Arrow(1) == nullptr, horizontal);
    EXPECT_EQ(GameMenuShown(arrows_[0]->node), !horizontal);
    EXPECT_EQ(GameMenuShown(arrows_[1]->node), !horizontal);
    EXPECT_FALSE(box_->IsActive()) << "no source yet";
}

INSTANTIATE_TEST_SUITE_P(Axes, GameListBoxAxis, ::testing::ValuesIn(kGameAxisCases),
                         test_support::CaseNameFrom(&GameAxisCase::name));

// What each visible row shows: the entry (centre - floor(visible / 2) + row) taken round the
// entry count, however many times the rows go round a short list.
struct GameRowsCase {
    const char* name;
    uint32_t visible;
    uint32_t entries;
    uint32_t nexts;  // presses towards the next entry before looking
    std::vector<std::string> shown;
};
void PrintTo(const GameRowsCase& c, std::ostream* os)
{
    *os << c.name;
}

const GameRowsCase kGameRowsCases[] = {
    {"SevenEntriesFiveRows", 5, 7, 0, {"E5", "E6", "E0", "E1", "E2"}},
    {"SevenEntriesFiveRowsAfterTwoNexts", 5, 7, 2, {"E0", "E1", "E2", "E3", "E4"}},
    {"TwoEntriesFiveRows", 5, 2, 0, {"E0", "E1", "E0", "E1", "E0"}},
    {"ThreeEntriesSevenRows", 7, 3, 0, {"E0", "E1", "E2", "E0", "E1", "E2", "E0"}},
    {"OneEntryFiveRows", 5, 1, 3, {"E0", "E0", "E0", "E0", "E0"}},
    {"TwoEntriesNineRowsAfterOneNext", 9, 2, 1, {"E1", "E0", "E1", "E0", "E1", "E0", "E1", "E0", "E1"}},
    {"FourEntriesFourRows", 4, 4, 0, {"E2", "E3", "E0", "E1"}},
};

class GameListBoxRows : public GameListBoxScene, public ::testing::WithParamInterface<GameRowsCase> {};

TEST_P(GameListBoxRows, EachRowShowsItsEntryWrappedRoundTheList)
{
    const GameRowsCase& c = GetParam();
    MakeBox(c.visible, false);
    Entries(strings_, c.entries);
    Feed(strings_);
    ASSERT_TRUE(box_->IsActive());
    for (uint32_t i = 0; i < c.nexts; ++i) {
        Wait(310);
        PressNext(false);
    }
    Wait(310);
    EXPECT_FALSE(box_->IsScrolling());
    EXPECT_EQ(RowTexts(), c.shown);
    // The centre row is drawn full and large, the others at the designer's alpha and size 1.
    for (uint32_t r = 0; r < box_->RowCount(); ++r) {
        const BehaviourOverlay* overlay = box_->RowAt(r).overlay;
        const bool centre = r == c.visible / 2;
        EXPECT_FLOAT_EQ(GameMenuTarget(overlay, kOverlayAlpha), GameMenuByte(centre ? 127.0f : float(kGameMenuSideAlpha))) << r;
        EXPECT_FLOAT_EQ(GameMenuTarget(overlay, kOverlayScaleX), centre ? kGameMenuScaleX : 1.0f) << r;
        EXPECT_FLOAT_EQ(GameMenuTarget(overlay, kOverlayScaleY), centre ? kGameMenuScaleY : 1.0f) << r;
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, GameListBoxRows, ::testing::ValuesIn(kGameRowsCases),
                         test_support::CaseNameFrom(&GameRowsCase::name));

// A source without entries paints nothing, even when pressed and waited on.
TEST_F(GameListBoxScene, AnEmptySourcePaintsNothing)
{
    MakeBox(5, false);
    Feed(strings_);
    for (int i = 0; i < 3; ++i) {
        Wait(310);
        PressNext(false);
        box_->HandleInput(nullptr, 2, -1.0f);
    }
    Wait(310);
    for (uint32_t r = 0; r < box_->RowCount(); ++r) {
        EXPECT_EQ(GameMenuTarget(box_->RowAt(r).overlay, kOverlayAlpha), 0.0f) << r;
        EXPECT_EQ(GameMenuText(box_->RowAt(r).overlay), "") << r;
    }
    EXPECT_EQ(GameMenuTarget(box_->BelowRow().overlay, kOverlayAlpha), 0.0f);
    EXPECT_EQ(GameMenuTarget(box_->TopRow().overlay, kOverlayAlpha), 0.0f);
}

// The axis's presses, timed from the last scroll: nothing within 0.301 s, one entry after.
struct GameGateCase {
    const char* name;
    bool horizontal;
    int32_t input;
    float value;
    uint32_t waitMs;
    int32_t expectedMove;  // +1 next, -1 previous, 0 none
};
void PrintTo(const GameGateCase& c, std::ostream* os)
{
    *os << c.name;
}

const GameGateCase kGameGateCases[] = {
    {"VerticalDownIsNext", false, 2, 1.0f, 302, 1},
    {"VerticalUpIsPrevious", false, 2, -1.0f, 302, -1},
    {"VerticalZeroIsPrevious", false, 2, 0.0f, 302, -1},
    {"VerticalIgnoresHorizontal", false, 3, 1.0f, 302, 0},
    {"HorizontalLeftIsNext", true, 3, -1.0f, 302, 1},
    {"HorizontalRightIsPrevious", true, 3, 1.0f, 302, -1},
    {"HorizontalIgnoresVertical", true, 2, 1.0f, 302, 0},
    {"ThreeHundredMillisecondsIsTooSoon", false, 2, 1.0f, 300, 0},
    {"AtOnceIsTooSoon", true, 3, -1.0f, 0, 0},
};

class GameListBoxGate : public GameListBoxScene, public ::testing::WithParamInterface<GameGateCase> {};

TEST_P(GameListBoxGate, APressMovesOneEntryOnlyOnceTheGateHasPassed)
{
    const GameGateCase& c = GetParam();
    MakeBox(5, c.horizontal);
    Entries(strings_, 7);
    Feed(strings_);
    // A first scroll starts the gate's clock.
    Wait(400);
    PressNext(c.horizontal);
    ASSERT_EQ(box_->CentreIndex(), 1u);
    ASSERT_EQ(box_->GetIndex(), 1u);
    test_support::g_testTicks += c.waitMs;
    EXPECT_EQ(box_->HandleInput(nullptr, c.input, c.value), 0);
    const uint32_t expected = uint32_t((1 + c.expectedMove + 7) % 7);
    EXPECT_EQ(box_->CentreIndex(), expected);
    EXPECT_EQ(box_->GetIndex(), expected);
}

INSTANTIATE_TEST_SUITE_P(Presses, GameListBoxGate, ::testing::ValuesIn(kGameGateCases),
                         test_support::CaseNameFrom(&GameGateCase::name));

// Holding a direction, pressed every frame of 10 ms for a second, scrolls once per 0.301 s.
TEST_F(GameListBoxScene, HoldingADirectionScrollsAtMostOncePerGate)
{
    MakeBox(3, false);
    Entries(strings_, 20);
    Feed(strings_);
    for (int frame = 0; frame < 100; ++frame) {
        Wait(10);
        PressNext(false);
    }
    // Presses from 0.31 s, then 0.301 s after each scroll: at 0.31, 0.62 and 0.93 s.
    EXPECT_EQ(box_->CentreIndex(), 3u);
}

// While it scrolls the rows slide one distance towards the start, the old centre shrinks to
// the side alpha, the new centre grows, the first row fades out, and the spare below comes in
// with the entry the last row shows once at rest, at the incoming alpha.
TEST_F(GameListBoxScene, AScrollSlidesTheRowsAndBringsTheNextEntryIntoTheSpare)
{
    MakeBox(5, false);
    Entries(strings_, 7);
    Feed(strings_);
    Wait(310);
    PressNext(false);
    ASSERT_TRUE(box_->IsScrolling());
    for (uint32_t r = 0; r < 5; ++r)
        EXPECT_FLOAT_EQ(GameMenuTarget(box_->RowAt(r).overlay, kOverlayPositionY),
                        kGameMenuOriginY - float(r) * kGameMenuDistance + kGameMenuDistance)
            << r;
    EXPECT_FLOAT_EQ(GameMenuTarget(box_->RowAt(2).overlay, kOverlayAlpha), GameMenuByte(float(kGameMenuSideAlpha)));
    EXPECT_FLOAT_EQ(GameMenuTarget(box_->RowAt(2).overlay, kOverlayScaleX), 1.0f);
    EXPECT_FLOAT_EQ(GameMenuTarget(box_->RowAt(3).overlay, kOverlayAlpha), GameMenuByte(127.0f));
    EXPECT_FLOAT_EQ(GameMenuTarget(box_->RowAt(3).overlay, kOverlayScaleY), kGameMenuScaleY);
    EXPECT_FLOAT_EQ(GameMenuTarget(box_->RowAt(0).overlay, kOverlayAlpha), 0.0f);
    const BehaviourOverlay* below = box_->BelowRow().overlay;
    // Centre 1: the rows will show entries 6, 0, 1, 2, 3.
    EXPECT_EQ(GameMenuText(below), "E3");
    EXPECT_FLOAT_EQ(GameMenuTarget(below, kOverlayAlpha), GameMenuByte(65.0f));
    EXPECT_FLOAT_EQ(GameMenuTarget(below, kOverlayPositionY), kGameMenuOriginY - 4.0f * kGameMenuDistance);
    // Before 0.3 s the texts stay; then the rows rest again with the new texts.
    Wait(290);
    EXPECT_TRUE(box_->IsScrolling());
    EXPECT_EQ(GameMenuText(box_->RowAt(0).overlay), "E5");
    Wait(20);
    EXPECT_FALSE(box_->IsScrolling());
    EXPECT_EQ(RowTexts(), (std::vector<std::string>{"E6", "E0", "E1", "E2", "E3"}));
    EXPECT_FLOAT_EQ(GameMenuTarget(box_->RowAt(0).overlay, kOverlayPositionY), kGameMenuOriginY);
    EXPECT_FLOAT_EQ(GameMenuTarget(below, kOverlayAlpha), 0.0f) << "the spare waits hidden again";
    // Backwards the spare above brings in the entry the first row will show.
    box_->HandleInput(nullptr, 2, -1.0f);
    EXPECT_EQ(GameMenuText(box_->TopRow().overlay), "E5");
    EXPECT_FLOAT_EQ(GameMenuTarget(box_->TopRow().overlay, kOverlayPositionY), kGameMenuOriginY);
}

// Flagged entries are drawn red wherever they show; new contents clear the flags.
TEST_F(GameListBoxScene, FlaggedEntriesAreRedUntilNewContents)
{
    MakeBox(5, false);
    Entries(strings_, 3);
    Feed(strings_);
    box_->SetEntryFlag(1, CWendral_MenuItem_ListBox::kEntryFlagged);
    box_->SetEntryFlag(9, CWendral_MenuItem_ListBox::kEntryFlagged);  // past the entries: ignored
    Wait(310);
    PressNext(false);
    Wait(310);
    // Centre 1: rows show 2, 0, 1, 2, 0.
    ASSERT_EQ(RowTexts(), (std::vector<std::string>{"E2", "E0", "E1", "E2", "E0"}));
    for (uint32_t r = 0; r < 5; ++r) {
        const BehaviourOverlay* overlay = box_->RowAt(r).overlay;
        const bool red = r == 2;
        EXPECT_FLOAT_EQ(GameMenuTarget(overlay, kOverlayRed), GameMenuByte(255.0f)) << r;
        EXPECT_FLOAT_EQ(GameMenuTarget(overlay, kOverlayGreen), red ? 0.0f : GameMenuByte(255.0f)) << r;
        EXPECT_FLOAT_EQ(GameMenuTarget(overlay, kOverlayBlue), red ? 0.0f : GameMenuByte(255.0f)) << r;
    }
    Entries(other_, 3, "F");
    Feed(other_);
    Wait(310);
    EXPECT_EQ(box_->EntryFlag(1), 0);
    for (uint32_t r = 0; r < 5; ++r)
        EXPECT_FLOAT_EQ(GameMenuTarget(box_->RowAt(r).overlay, kOverlayGreen), GameMenuByte(255.0f)) << r;
}

// The highlight sits on the centre row; a jump to an entry within the rows makes it the centre
// and runs every row's first list.
TEST_F(GameListBoxScene, TheHighlightSitsOnTheCentreRowAndAJumpRunsTheRowLists)
{
    MakeBox(5, false);
    Entries(strings_, 7);
    Feed(strings_);
    EXPECT_FLOAT_EQ(GameMenuTarget(highlight_, kOverlayPositionY), kGameMenuOriginY - 2.0f * kGameMenuDistance);
    EXPECT_FLOAT_EQ(GameMenuTarget(highlight_, kOverlayPositionX), kGameMenuOriginX);
    EXPECT_FLOAT_EQ(GameMenuTarget(arrows_[0], kOverlayAlpha), GameMenuByte(127.0f));
    test_support::TheMenuTestLog().fires.clear();
    box_->SetIndex(3);
    EXPECT_EQ(box_->CentreIndex(), 3u);
    EXPECT_EQ(RowTexts(), (std::vector<std::string>{"E1", "E2", "E3", "E4", "E5"}));
    int runs = 0;
    for (const auto& fire : test_support::TheMenuTestLog().fires)
        runs += fire.tag == kGameMenuRowListTag ? 1 : 0;
    EXPECT_EQ(runs, 5);
    // An index past the rows leaves the centre where it was.
    box_->SetIndex(6);
    EXPECT_EQ(box_->CentreIndex(), 3u);
}

// ---- the value slider -------------------------------------------------------------------------

struct GameSliderCase {
    const char* name;
    int32_t start, coarse, fine;
    std::vector<std::pair<int32_t, float>> inputs;
    int32_t expected;
    const char* text;
};
void PrintTo(const GameSliderCase& c, std::ostream* os)
{
    *os << c.name;
}

const GameSliderCase kGameSliderCases[] = {
    {"RightRaisesByTheCoarseStep", 5, 10, 1, {{3, 1.0f}}, 15, "15"},
    {"ZeroCountsAsRight", 5, 10, 1, {{3, 0.0f}}, 15, "15"},
    {"LeftLowersByTheCoarseStep", 25, 10, 1, {{3, -1.0f}}, 15, "15"},
    {"LeftStopsAtZero", 5, 10, 1, {{3, -1.0f}}, 0, "0"},
    {"FineDownAndUp", 7, 10, 2, {{8, 1.0f}, {8, 1.0f}, {9, 1.0f}}, 5, "5"},
    {"FineDownStopsAtZero", 1, 10, 2, {{8, 1.0f}}, 0, "0"},
    {"NoCeiling", 999990, 10, 1, {{3, 1.0f}, {3, 1.0f}, {9, 1.0f}}, 1000011, "1000011"},
    {"OtherInputsChangeNothing", 4, 10, 1, {{2, 1.0f}, {0, 1.0f}, {7, 1.0f}}, 4, "4"},
    {"CoarseThenFineFromZero", 0, 7, 25, {{3, 1.0f}, {9, 1.0f}}, 32, "32"},
};

class GameSliderSteps : public ::testing::TestWithParam<GameSliderCase> {
protected:
    GameSliderSteps() { RegisterGameTypeModule(); }
    MenuScene scene_;
};

TEST_P(GameSliderSteps, StepsAndShowsTheValueWithoutTakingTheInput)
{
    const GameSliderCase& c = GetParam();
    CQWorldNode* page = scene_.Page("Page");
    CQWorldNode* node = scene_.Node(page, "Slider", 0.0f, 0.0f, nullptr);
    CQEntityClass* data = GameMenuRecord(kSimpleSliderDataClass);
    node->EntityInstance() = data;
    BehaviourStringOverlay* text = scene_.StringOverlay(page, "Value");
    MenuScene::SetNode(data, HashName(kSimpleSliderOverlayFields[3]), text->node);
    auto* slider = new CWendral_MenuItem_SimpleValueSliderBar(node);
    MenuScene::PlaceItem(slider, 0.0f, 0.0f, 100.0f, 20.0f);
    slider->Init(nullptr, &scene_.runner, &scene_.eventSource, kGameMenuHeap);
    EXPECT_EQ(slider->Overlay(3), text);
    slider->SetSliderValues(c.start, c.coarse, c.fine);
    EXPECT_EQ(GameMenuText(text), std::to_string(c.start));
    for (const auto& [input, value] : c.inputs)
        EXPECT_EQ(slider->HandleInput(nullptr, input, value), 0);
    EXPECT_EQ(slider->Value(), c.expected);
    EXPECT_EQ(slider->InitialValue(), c.start);
    EXPECT_EQ(GameMenuText(text), c.text);
    slider->Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Steps, GameSliderSteps, ::testing::ValuesIn(kGameSliderCases),
                         test_support::CaseNameFrom(&GameSliderCase::name));

// ---- the leaderboard display ------------------------------------------------------------------

// Every user counts as signed in, so that the profile input shows the profile.
class GameMenuSignedIn : public MenuUserHooks {
public:
    bool IsSignedIn(CUser*) override { return true; }
};

struct GameMenuCues {
    static void On(const Delegate* message, void* context)
    {
        static_cast<GameMenuCues*>(context)->cues.push_back(static_cast<const MenuCueMessage*>(message)->cue);
    }
    std::vector<int32_t> cues;
};

struct GameDisplayCase {
    const char* name;
    bool gameDisplay;
    int32_t input;
    bool showsProfile;
};
void PrintTo(const GameDisplayCase& c, std::ostream* os)
{
    *os << c.name;
}

const GameDisplayCase kGameDisplayCases[] = {
    {"GameDisplayShowsTheProfileOnSeven", true, 7, true},
    {"GameDisplayIgnoresSix", true, 6, false},
    {"FadeDisplayShowsTheProfileOnSix", false, 6, true},
    {"FadeDisplayHasNothingOnSeven", false, 7, false},
};

class GameLeaderboardInput : public ::testing::TestWithParam<GameDisplayCase> {
protected:
    GameLeaderboardInput() : saved_(SetMenuUserHooks(&hooks_))
    {
        RegisterGameTypeModule();
        listener_ = new CMessageDispatcher(2, nullptr, 0);
        listener_->AddHandler(MenuCueMessage::TypeId(), &GameMenuCues::On, &cues_);
        AddFrameworkEventListener(EventSourceColours, listener_, 0);
    }
    ~GameLeaderboardInput() override
    {
        RemoveFrameworkEventListener(EventSourceColours, listener_);
        delete listener_;
        SetMenuUserHooks(saved_);
    }

    GameMenuSignedIn hooks_;
    MenuUserHooks* saved_;
    test_support::LeaderboardDisplayScene scene_{4};
    CMessageDispatcher* listener_ = nullptr;
    GameMenuCues cues_;
};

TEST_P(GameLeaderboardInput, TheProfileInputIsSevenForTheGame)
{
    const GameDisplayCase& c = GetParam();
    constexpr uint32_t kBoardA = 0x51;
    constexpr uint32_t kBoardB = 0x52;
    CQEntityClass* record = nullptr;
    BehaviourStringOverlay* hidden = nullptr;
    if (c.gameDisplay) {
        record = GameMenuRecord(kGameLeaderboardDataClass);
        hidden = scene_.scene.StringOverlay(nullptr, "HiddenAtInit");
        MenuScene::SetNode(record, HashName(kGameLeaderboardHiddenField), hidden->node);
    }
    const auto makeGame = [](CQWorldNode* node) -> korvex::framework::menu::MenuComponent_LeaderboardDisplay_FadeDisplay* {
        return new CWendral_MenuComponent_LeaderboardDisplay(node);
    };
    auto* display = scene_.Build(kBoardA, {kBoardA, kBoardB}, {kBoardA, kBoardB}, nullptr,
                                 c.gameDisplay ? +makeGame : nullptr, record);
    if (hidden != nullptr) {
        EXPECT_FALSE(GameMenuShown(hidden->node)) << "the second designer node is hidden at Init";
    }
    display->Activate(0);
    scene_.Script(1, 3, 3, 10);
    ASSERT_TRUE(scene_.Settle());
    scene_.Frame(0.8f);
    cues_.cues.clear();
    display->HandleInput(nullptr, c.input, 1.0f);
    EXPECT_EQ(cues_.cues, c.showsProfile ? std::vector<int32_t>{kLeaderboardChangeCue} : std::vector<int32_t>{});
    // Other inputs still reach the display: a horizontal press changes the board.
    scene_.Frame(0.8f);
    display->HandleInput(nullptr, 3, 1.0f);
    EXPECT_EQ(display->CurrentBoard(), display->BoardAt(1));
}

INSTANTIATE_TEST_SUITE_P(Displays, GameLeaderboardInput, ::testing::ValuesIn(kGameDisplayCases),
                         test_support::CaseNameFrom(&GameDisplayCase::name));

} // namespace

namespace {

// Hostile records and input, from fixed seeds (GameListBoxScene::RunHostile): every row stays
// on an entry of the list, no more rows are made than the item keeps, and nothing breaks.
class GameListBoxHostile : public GameListBoxScene, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(GameListBoxHostile, RowsStayOnTheListWhateverTheRecordAndInputs)
{
    std::mt19937 random(GetParam());
    EXPECT_EQ(RunHostile(random), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, GameListBoxHostile, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Seed" + std::to_string(info.param);
                         });

// A slider stepped by the largest steps either way stays at 0 or above and never wraps.
TEST(GameSliderHostile, HugeStepsNeitherWrapNorGoBelowZero)
{
    RegisterGameTypeModule();
    MenuScene scene;
    CQWorldNode* page = scene.Page("Page");
    CQWorldNode* node = scene.Node(page, "Slider", 0.0f, 0.0f, nullptr);
    node->EntityInstance() = GameMenuRecord(kSimpleSliderDataClass);
    auto* slider = new CWendral_MenuItem_SimpleValueSliderBar(node);
    MenuScene::PlaceItem(slider, 0.0f, 0.0f, 100.0f, 20.0f);
    slider->Init(nullptr, &scene.runner, &scene.eventSource, kGameMenuHeap);
    std::mt19937 random(77);
    const int32_t steps[] = {INT32_MAX, INT32_MIN, -1, 0, 1, 1000000000};
    for (int round = 0; round < 50; ++round) {
        slider->SetSliderValues(int32_t(random() & 0x7FFFFFFF), steps[random() % std::size(steps)],
                                steps[random() % std::size(steps)]);
        for (int press = 0; press < 20; ++press) {
            const int32_t inputs[] = {3, 8, 9};
            slider->HandleInput(nullptr, inputs[random() % 3], random() % 2 == 0 ? -1.0f : 1.0f);
            ASSERT_GE(slider->Value(), 0) << "round " << round;
        }
    }
    slider->Shutdown();
}

} // namespace

namespace {

// The score string writes its score in groups of three that keep their zeros (007, 025), shows
// the flourish under it only from 0.4 s, and at once when finished.
struct GameScoreTextCase {
    const char* name;
    uint32_t score;
    const char* text;
};
void PrintTo(const GameScoreTextCase& c, std::ostream* os)
{
    *os << c.name;
}

const GameScoreTextCase kGameScoreTextCases[] = {
    {"Seven", 7, "7"},
    {"TwentyFive", 25, "25"},
    {"SevenThousandTwentyFive", 7025, "7 025"},
    {"GroupsOf007And025", 1007025, "1 007 025"},
    {"TwentyFiveMillionSeven", 25000007, "25 000 007"},
};

class GameScoreText : public ::testing::TestWithParam<GameScoreTextCase> {
protected:
    MenuScene scene_;
};

TEST_P(GameScoreText, GroupsKeepTheirZerosAndTheFlourishWaitsItsTime)
{
    const GameScoreTextCase& c = GetParam();
    CQWorldNode* node = scene_.Node(nullptr, "Score");
    auto* text = new CWendralAnimatedScoreString(node);
    node->AddBehaviour(text);
    CQWorldNode* flourish = scene_.Node(node, "Flourish");
    flourish->Show(0, 1);
    test_support::ScopedTimeDelta step{0.3f};
    text->StartScoreAnimation(c.score);
    text->Refresh();
    EXPECT_EQ(GameMenuText(text), c.text);
    EXPECT_FALSE(GameMenuShown(flourish)) << "0.3 s in";
    text->Refresh();
    EXPECT_TRUE(GameMenuShown(flourish)) << "0.6 s in";
    EXPECT_TRUE(text->finished);
    flourish->Show(0, 1);
    text->StartScoreAnimation(c.score);
    text->FinishScoreAnimation();
    EXPECT_TRUE(GameMenuShown(flourish)) << "finished at once";
    EXPECT_EQ(GameMenuText(text), c.text);
}

INSTANTIATE_TEST_SUITE_P(Scores, GameScoreText, ::testing::ValuesIn(kGameScoreTextCases),
                         test_support::CaseNameFrom(&GameScoreTextCase::name));

} // namespace
