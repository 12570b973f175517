// The how-to-play page (23) and the objective page (44) in a menu scene, from their designer
// records: the rows of the how-to-play table paged through with wrapping by each input kind,
// the objective page filled and slid in by the solo modes' call through the modes' seam, accept
// refused in the frame of Enter and closing page 19 after it, the lock released on exit; the
// designer classes' layouts at pointer width 4.

#include "game/menu/information_pages.h"

#include "how_to_play_scene.h"
#include "info_page_scene.h"

#include "framework/base/flow_messages.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_messages.h"
#include "game/menu/game_pages_seam.h"
#include "game/menu/information_page_fields.h"
#include "game/menu/map_ranking_fields.h"
#include "game/modes/objective_page_seam.h"
#include "maths/animated_float.h"
#include "support/message_capture.h"
#include "../../framework/base/heard_messages.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace info_pages_tests {
namespace {

using test_support::MenuScene;

struct HowToPlayCase {
    const char* name;
    int32_t rows;
    int32_t startRow;  // reached by moves forward from row 0
    int32_t input;
    float value;
    int32_t shownRow;
};

void PrintTo(const HowToPlayCase& c, std::ostream* os)
{
    *os << c.name;
}

const HowToPlayCase kHowToPlayCases[] = {
    {"OneRowNextStays", 1, 0, 3, 1.0f, 0},
    {"OneRowPreviousStays", 1, 0, 3, -1.0f, 0},
    {"OneRowAcceptStays", 1, 0, 4, 1.0f, 0},
    {"RightGoesToTheNext", 3, 0, 3, 1.0f, 1},
    {"DownGoesToTheNext", 3, 1, 2, 1.0f, 2},
    {"UpFromTheFirstWrapsToTheLast", 3, 0, 2, -1.0f, 2},
    {"LeftFromTheFirstWrapsToTheLast", 3, 0, 3, -1.0f, 2},
    {"NextFromTheLastWrapsToTheFirst", 3, 2, 3, 1.0f, 0},
    {"KindEightIsPrevious", 3, 1, 8, 0.0f, 0},
    {"KindTenIsPrevious", 3, 0, 10, 0.0f, 2},
    {"KindNineIsNext", 3, 1, 9, 0.0f, 2},
    {"KindElevenIsNext", 3, 2, 11, 0.0f, 0},
    {"AcceptIsNext", 3, 0, 4, 1.0f, 1},
    {"AnAxisAtRestMovesNothing", 3, 1, 3, 0.0f, 1},
    {"AnotherKindMovesNothing", 3, 1, 5, 1.0f, 1},
};

class HowToPlayRows : public ::testing::TestWithParam<HowToPlayCase> {};

TEST_P(HowToPlayRows, TheInputShowsTheRowItLeadsToWithItsPictureAndText)
{
    const HowToPlayCase& c = GetParam();
    HowToPlayScene s(c.rows);
    EXPECT_EQ(s.page->CurrentRow(), 0);
    EXPECT_EQ(ShownText(s.text), RowText(0)) << "Init shows row 0";
    EXPECT_EQ(ShownPicture(s.picture), s.pictures[0]);
    for (int32_t r = 0; r < c.startRow; ++r)
        s.page->HandleInput(nullptr, 9, 0.0f);
    ASSERT_EQ(s.page->CurrentRow(), c.startRow);
    s.page->HandleInput(nullptr, c.input, c.value);
    EXPECT_EQ(s.page->CurrentRow(), c.shownRow);
    EXPECT_EQ(ShownText(s.text), RowText(c.shownRow));
    EXPECT_EQ(ShownPicture(s.picture), s.pictures[size_t(c.shownRow)]);
}

INSTANTIATE_TEST_SUITE_P(Cases, HowToPlayRows, ::testing::ValuesIn(kHowToPlayCases),
                         [](const ::testing::TestParamInfo<HowToPlayCase>& info) { return info.param.name; });

TEST(HowToPlayTable, AnEmptyTableShowsNothingAndTakesMovesSafely)
{
    HowToPlayScene s(0);
    for (int32_t input : {2, 3, 4, 8, 9, 10, 11})
        s.page->HandleInput(nullptr, input, 1.0f);
    EXPECT_EQ(s.page->CurrentRow(), 0);
    EXPECT_EQ(ShownText(s.text), u"");
    EXPECT_EQ(ReadModeInfoRow(s.table, 0).picture, nullptr);
    EXPECT_EQ(ReadModeInfoRow(nullptr, 0).modeIndex, kModeInformationCount) << "no table: no mode";
}

// ---- the objective page ----

// The slide a tween of the overlay's x channel makes: from, to and seconds; all 0 when idle.
struct InfoSlide {
    float from = 0.0f, to = 0.0f, seconds = 0.0f;
    bool operator==(const InfoSlide&) const = default;
};

InfoSlide SlideOf(CQWorldNode* node)
{
    const AnimatedFloat& x = korvex::overlay::NodeOverlay(node)->channels.channel[kOverlayPositionX];
    const FloatInterpolator* running =
        x.interpolator != kNoInterpolator ? GetFloatInterpolator(x.interpolator) : nullptr;
    return running != nullptr ? InfoSlide{running->start, running->end, running->duration} : InfoSlide{};
}

void PrintTo(const InfoSlide& s, std::ostream* os)
{
    *os << s.from << " to " << s.to << " over " << s.seconds << " s";
}

TEST(ObjectivePage, TheSoloModesCallFillsThePanelAndSlidesTheTitleAndPanelIn)
{
    ObjectiveScene s;
    EXPECT_EQ(s.objective->ModeTable(), s.table) << "page 23's table";
    EXPECT_FALSE(IsShown(s.panel));
    CQTextureResource* intro = s.Picture("intro");
    // Mode information 9 is the how-to-play table's second row.
    EXPECT_TRUE(ShowSoloObjective(9, 4500, intro));
    EXPECT_TRUE(IsShown(s.panel));
    EXPECT_EQ(ShownText(s.panel), RowText(1));
    EXPECT_EQ(s.objective->Target(), 4500);
    EXPECT_EQ(ShownPicture(s.pictures[0]), intro);
    EXPECT_EQ(ShownPicture(s.pictures[1]), intro);
    EXPECT_EQ(SlideOf(s.title), (InfoSlide{-1980.0f, 0.0f, 0.3f}));
    EXPECT_EQ(SlideOf(s.panel), (InfoSlide{1980.0f, 0.0f, 0.3f}));
}

TEST(ObjectivePage, AModeMissingFromTheTableLeavesThePanelTextAndThePanelCallOnlyShowsIt)
{
    ObjectiveScene s;
    s.objective->FillObjective(10, 1);
    ASSERT_EQ(ShownText(s.panel), RowText(0));
    EXPECT_TRUE(ShowSoloObjective(3, 2, nullptr));
    EXPECT_EQ(ShownText(s.panel), RowText(0)) << "no row stands for mode 3";
    EXPECT_EQ(ShownPicture(s.pictures[0]), nullptr) << "no picture given";
    s.panel->Show(0, 1);
    EXPECT_TRUE(ShowObjectivePanel());
    EXPECT_TRUE(IsShown(s.panel));
}

struct AcceptCase {
    const char* name;
    int32_t frames;  // after Enter
    int32_t input;
    int handled;
    std::vector<int32_t> closed;
};

void PrintTo(const AcceptCase& c, std::ostream* os)
{
    *os << c.name;
}

const AcceptCase kAcceptCases[] = {
    {"AcceptInTheFrameOfEnterGoesToThePageBase", 0, 4, 0, {}},
    {"AcceptAfterOneFrameClosesPageNineteen", 1, 4, 1, {19}},
    {"AcceptLaterClosesPageNineteen", 5, 4, 1, {19}},
    {"AMoveAfterAFrameGoesToThePageBase", 1, 3, 0, {}},
    {"StartAfterAFrameGoesToThePageBase", 1, 0, 0, {}},
};

class ObjectiveAccept : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(ObjectiveAccept, OnlyAcceptOnceTheCountdownHasRunClosesThePausePage)
{
    const AcceptCase& c = GetParam();
    ObjectiveScene s;
    s.objective->Enter(0);
    EXPECT_EQ(s.objective->Countdown(), 0.0f);
    for (int32_t f = 0; f < c.frames; ++f)
        s.Frame();
    EXPECT_EQ(s.objective->HandleInput(nullptr, c.input, 1.0f), c.handled);
    EXPECT_EQ(s.ClosedPages(), c.closed);
}

INSTANTIATE_TEST_SUITE_P(Cases, ObjectiveAccept, ::testing::ValuesIn(kAcceptCases),
                         [](const ::testing::TestParamInfo<AcceptCase>& info) { return info.param.name; });

TEST(ObjectivePage, ExitReleasesThePauseLockAndStartsTheCountdownAgain)
{
    ObjectiveScene s;
    s.objective->Enter(0);
    s.Frame();
    s.Frame();
    EXPECT_LT(s.objective->Countdown(), 0.0f);
    EXPECT_TRUE(s.Locks().empty());
    s.objective->Exit(0);
    EXPECT_EQ(s.Locks(), std::vector<int32_t>{0});
    EXPECT_EQ(s.objective->Countdown(), 0.0f);
    // Entered again, the first frame's accept is refused once more.
    s.objective->Enter(0);
    EXPECT_EQ(s.objective->HandleInput(nullptr, 4, 1.0f), 0);
    EXPECT_TRUE(s.ClosedPages().empty());
}

TEST(ObjectivePage, WithoutPageTwentyThreeThePageTakesNoTableAndFillsNothing)
{
    InfoPageScene s;
    InfoStrings strings(RowStrings(1));
    CQWorldNode* node = s.PageNode("Objective", kObjectiveDataClass, kObjectivePageId);
    CQWorldNode* panel = s.Text(node, "Panel");
    MenuScene::SetNode(node->EntityInstance(), HashName(kObjectivePanelField), panel);
    auto* page = new CWendral_MenuPage_ObjectifDescription(node);
    node->AddBehaviour(page);
    page->Init(nullptr, &s.menus.runner, &s.menus.eventSource, nullptr, kInfoHeap);
    EXPECT_EQ(page->ModeTable(), nullptr);
    page->FillObjective(10, 7);
    page->ShowObjectiveIntro(nullptr);
    EXPECT_EQ(ShownText(panel), u"");
    EXPECT_TRUE(IsShown(panel));
    page->Shutdown();
}

// ---- the designer classes ----

// Own offsets at pointer width 4 (from the first own field), as the designer tools lay them.
struct InfoLayoutCase {
    const char* name;
    const char* dataClass;
    std::vector<std::pair<std::string, int32_t>> fields;
    uint32_t ownBytes;  // 0: not checked (after a menu page's block)
};

void PrintTo(const InfoLayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

const InfoLayoutCase kLayoutCases[] = {
    {"HowToPlayRows", kModeInfoRowClass, {{"m_Texture", 0}, {"m_Text", 12}, {"m_ModeInformation", 20}}, 24},
    {"HowToPlay", kHowToPlayDataClass, {{"m_Table", 0}, {"m_PictureOverlay", 4}, {"m_TextOverlay", 16}}, 0},
    {"Objective",
     kObjectiveDataClass,
     {{"m_ObjectivePanel", 0}, {"m_Picture0", 12}, {"m_Picture1", 24}, {"m_Title", 36}},
     0},
    {"TrickInformation",
     kTrickInfoDataClass,
     {{"m_TrickList", 0}, {"m_Description", 12}, {"m_Points", 24}, {"m_Picture", 36}, {"m_Video", 48}},
     0},
    {"MapRanking",
     kMapRankingDataClass,
     {{"m_Avatar0", 0},     {"m_Avatar1", 12},   {"m_Avatar2", 24},   {"m_Avatar3", 36},
      {"m_Name0", 48},      {"m_Name1", 60},     {"m_Name2", 72},     {"m_Name3", 84},
      {"m_AvatarTable", 96}, {"m_LastAvatarTable", 100}, {"m_Value0", 104}, {"m_Value1", 116},
      {"m_Value2", 128},    {"m_Value3", 140},   {"m_Title", 152},    {"m_StringTableText", 164}},
     0},
};

class InfoDesignerLayout : public ::testing::TestWithParam<InfoLayoutCase> {};

TEST_P(InfoDesignerLayout, FieldsLieWhereTheDesignerToolsPutThemAtWidthFour)
{
    const InfoLayoutCase& c = GetParam();
    const uint32_t classHash = HashName(c.dataClass);
    const int32_t first = GameDesignerFieldOffset(classHash, HashName(c.fields.front().first.c_str()), 4);
    ASSERT_GE(first, 0);
    for (const auto& [field, own] : c.fields)
        EXPECT_EQ(GameDesignerFieldOffset(classHash, HashName(field.c_str()), 4) - first, own) << field;
    if (c.ownBytes != 0) {
        EXPECT_EQ(first, 0);
        EXPECT_EQ(GameDesignerBlockSize(classHash, 4), c.ownBytes);
    }
    // At the program's width every field is still found, in the same order.
    int32_t previous = -1;
    for (const auto& entry : c.fields) {
        const int32_t at = GameDesignerFieldOffset(classHash, HashName(entry.first.c_str()), kNativePointerWidth);
        EXPECT_GT(at, previous) << entry.first;
        previous = at;
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, InfoDesignerLayout, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<InfoLayoutCase>& info) { return info.param.name; });

// How-to-play tables as outside input (fixed seeds): any row count, any mode index, rows
// without a record; any input. The page shows only rows of its table, and the objective page
// fills its panel only from a row among the first sixteen that names the mode.
class HowToPlayFuzz : public ::testing::TestWithParam<uint32_t> {};

TEST_P(HowToPlayFuzz, InputsAndDamagedRowsStayInsideTheTable)
{
    std::mt19937 random(GetParam());
    EXPECT_EQ(RunHowToPlayCase(random), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, HowToPlayFuzz, ::testing::Range(1u, 9u));

} // namespace
} // namespace info_pages_tests
