// The trick information page in a menu scene with a table of "TricksParameters DataTable" rows
// bound to their class record (read by field key), the real video layer with players that
// record what they are asked, and the audio-stream manager's four music groups: the list filled
// from the rows' names, the description, points and picture of a row, the video opened as
// "trickvideo" with flags 512 and volume 255, a switch between videos over two frames, a row
// without a video showing its picture, the music paused on Enter and resumed on Exit with the
// pauses of others kept, and a video name that fills its field read bounded and terminated.

#include "game/menu/trick_information_page.h"

#include "info_page_scene.h"
#include "trick_info_scene.h"

#include "engine/core/audio_stream_manager.h"
#include "engine/registry/property_ref.h"
#include "framework/base/alloc_table.h"
#include "engine/registry/property_types.h"
#include "framework/menu/menu_single_index_item.h"
#include "framework/overlays/list_sources.h"
#include "media/video/video.h"
#include "support/entity_class_support.h"
#include "support/memory_system.h"
#include "support/refd_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace info_pages_tests {
namespace {

const std::vector<TrickRowRecipe> kThreeTricks = {{4, 150, "wendral.bik"}, {7, 320, ""}, {9, 45, "bounce.bik"}};

TEST(TrickInformationPage, EnterFillsTheListAndShowsTheFirstTricksVideoPointsAndDescription)
{
    TrickScene s(kThreeTricks);
    ASSERT_TRUE(s.started_);
    EXPECT_FALSE(IsShown(s.video)) << "Init hides the video";
    s.page->Enter(0);
    ASSERT_NE(s.page->ListSource(), nullptr);
    ASSERT_EQ(s.page->ListSource()->Count(), 3u);
    for (uint32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(s.page->ListSource()->EntryAt(r).stringId, 200 + r) << r;
        EXPECT_EQ(s.page->ListSource()->EntryAt(r).value, kInfoTable) << r;
    }
    EXPECT_EQ(s.list->Source().strings, s.page->ListSource());
    EXPECT_EQ(s.list->GetIndex(), 0u);
    EXPECT_EQ(s.Calls(), std::vector<std::string>{"open wendral.bik"});
    EXPECT_EQ(s.videos.lastFlags, kTrickVideoFlags);
    EXPECT_EQ(s.videos.lastVolume, kTrickVideoVolume);
    EXPECT_EQ(s.videos.lastOwner, reinterpret_cast<const void*>(uintptr_t(HashName("trickvideo"))));
    EXPECT_STREQ(s.page->PlayingVideo(), "wendral.bik");
    EXPECT_TRUE(IsShown(s.video));
    EXPECT_FALSE(IsShown(s.picture));
    EXPECT_EQ(ShownText(s.points), u"150");
    EXPECT_EQ(ShownText(s.description), u"About 0");
    // The same row in later frames opens nothing more.
    s.Frame();
    s.Frame();
    EXPECT_TRUE(s.Calls().empty());
    EXPECT_EQ(bdVideoCountActive(), 1);
}

TEST(TrickInformationPage, AVideoSwitchClosesInOneFrameAndOpensInTheNext)
{
    TrickScene s(kThreeTricks);
    s.page->Enter(0);
    s.Calls();
    // The list moves without a vertical input (a pointer, a designer list): the page sees it
    // at its refresh.
    s.list->SetIndex(2);
    ASSERT_EQ(s.list->GetIndex(), 2u);
    s.Frame();
    EXPECT_EQ(s.Calls(), std::vector<std::string>{"close wendral.bik"}) << "first frame: the old video goes";
    EXPECT_EQ(bdVideoCountActive(), 0);
    EXPECT_EQ(ShownText(s.points), u"150") << "the frame ends before the points";
    s.Frame();
    EXPECT_EQ(s.Calls(), std::vector<std::string>{"open bounce.bik"}) << "second frame: the new one opens";
    EXPECT_STREQ(s.page->PlayingVideo(), "bounce.bik");
    EXPECT_EQ(ShownText(s.points), u"45");
    EXPECT_EQ(ShownText(s.description), u"About 2");
}

TEST(TrickInformationPage, ATrickWithoutAVideoShowsItsPictureAndForgetsTheVideo)
{
    TrickScene s(kThreeTricks);
    s.page->Enter(0);
    s.list->SetIndex(1);
    s.Frame();
    EXPECT_TRUE(IsShown(s.picture));
    EXPECT_FALSE(IsShown(s.video));
    EXPECT_EQ(ShownPicture(s.picture), s.pictures[1]);
    EXPECT_STREQ(s.page->PlayingVideo(), "");
    EXPECT_EQ(ShownText(s.points), u"320");
    // Back to the first: the video it had is opened again, as the one playing is forgotten
    // (the layer closes nothing it still plays: one instance, under the same owner).
    s.Calls();
    s.list->SetIndex(0);
    s.Frame();
    s.Frame();
    const std::vector<std::string> calls = s.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "open wendral.bik");
    EXPECT_EQ(bdVideoCountActive(), 1);
}

TEST(TrickInformationPage, AVerticalMoveClosesTheVideoAndFadesItsOverlayIn)
{
    TrickScene s(kThreeTricks);
    s.page->Enter(0);
    s.Frame();
    s.Calls();
    s.page->HandleInput(nullptr, 2, 1.0f);
    EXPECT_EQ(s.Calls(), std::vector<std::string>{"close wendral.bik"});
    EXPECT_EQ(s.page->RunningTime(), 0.0f);
    const AnimatedFloat& alpha = korvex::overlay::NodeOverlay(s.video)->channels.channel[kOverlayAlpha];
    ASSERT_NE(alpha.interpolator, kNoInterpolator);
    const FloatInterpolator* fade = GetFloatInterpolator(alpha.interpolator);
    EXPECT_EQ(fade->start, 0.0f);
    EXPECT_EQ(fade->end, 1.0f) << "127 of the colour scale's 127: fully shown";
    EXPECT_EQ(fade->duration, 0.5f);
    // Whichever row the move reached, its video plays by the next frame.
    s.Frame();
    s.Frame();
    TrickTableRow row;
    ASSERT_TRUE(ReadTrickTableRow(s.page->Table(), int32_t(s.list->GetIndex()), &row));
    EXPECT_EQ(bdVideoCountActive(), row.video[0] != 0 ? 1 : 0);
}

TEST(TrickInformationPage, MusicIsPausedWhileThePageIsUpAndOtherPausesStay)
{
    TrickScene s(kThreeTricks);
    // Someone else holds "bgm" paused already.
    s.Streams()->PauseGroup(HashName("bgm"));
    s.page->Enter(0);
    EXPECT_EQ(s.Paused("bgm"), 2);
    EXPECT_EQ(s.Paused("bgmmenu"), 1);
    EXPECT_EQ(s.Paused("bgmsubmenu"), 1);
    EXPECT_EQ(s.Paused("bgmplaylist1"), 1);
    s.page->Exit(0);
    EXPECT_EQ(s.Paused("bgm"), 1) << "the other pause stays";
    EXPECT_EQ(s.Paused("bgmmenu"), 0);
    EXPECT_EQ(s.Paused("bgmsubmenu"), 0);
    EXPECT_EQ(s.Paused("bgmplaylist1"), 0);
    EXPECT_EQ(bdVideoCountActive(), 0) << "Exit closes the video";
    EXPECT_FALSE(IsShown(s.video));
    EXPECT_FALSE(IsShown(s.picture));
}

TEST(TrickInformationPage, ThePageReadsItsRowsByKeyAndBoundsTheVideoName)
{
    const std::string full(kTrickRowStringLength, 'v');
    TrickScene s({{12, -7, full}, {13, 0, "x.bik"}});
    TrickTableRow row;
    ASSERT_TRUE(ReadTrickTableRow(s.page->Table(), 0, &row));
    EXPECT_EQ(row.id, 12);
    EXPECT_EQ(row.points, -7);
    EXPECT_EQ(row.picture, s.pictures[0]);
    EXPECT_EQ(row.nameTable, kInfoTable);
    EXPECT_EQ(row.nameId, 200u);
    EXPECT_EQ(row.descriptionId, 300u);
    EXPECT_EQ(std::string(row.video), full) << "32 characters, terminated after them";
    EXPECT_FALSE(ReadTrickTableRow(s.page->Table(), 2, &row));
    EXPECT_FALSE(ReadTrickTableRow(s.page->Table(), -1, &row));
    EXPECT_FALSE(ReadTrickTableRow(nullptr, 0, &row));

    // At pointer width 4 the fields lie as the designer tools lay the 136-byte row.
    const PropertyTypeTable types = BuildPropertyTypes(4);
    const uint8_t kinds[] = {kPropEnum,           kPropInt16,          kPropFloat,  kPropAsset, kPropAssetAttribute,
                             kPropAssetAttribute, kPropString,         kPropString, kPropString};
    const uint32_t counts[] = {1, 1, 1, 1, 1, 1, 32, 32, 32};
    const uint32_t expected[] = {0, 4, 8, 12, 24, 32, 40, 72, 104};
    uint32_t at = 0;
    for (size_t f = 0; f < std::size(kinds); ++f) {
        const PropertyType& type = types[kinds[f]];
        at = (at + type.alignment - 1) / type.alignment * type.alignment;
        EXPECT_EQ(at, expected[f]) << f;
        at += type.size * counts[f];
    }
    EXPECT_EQ(at, 136u);
}

TEST(TrickInformationPage, AnEmptyTableFillsAnEmptyListAndOpensNothing)
{
    TrickScene s({});
    s.page->Enter(0);
    s.Frame();
    EXPECT_EQ(s.page->ListSource()->Count(), 0u);
    EXPECT_TRUE(s.Calls().empty());
    s.page->HandleInput(nullptr, 2, -1.0f);
    s.Frame();
    EXPECT_TRUE(s.Calls().empty());
}

} // namespace
} // namespace info_pages_tests

namespace info_pages_tests {
namespace {

// Frames on one trick take nothing from the default heap.
TEST(TrickInformationPage, AFrameOnOneTrickAllocatesNothing)
{
    TrickScene s(kThreeTricks);
    s.page->Enter(0);
    s.Frame();
    test_support::FullHeap full;
    test_support::AllocatorMessageCapture messages;
    {
        test_support::RedirectDefaultHeap redirect(full.get());
        for (int i = 0; i < 120; ++i)
            s.Frame();
    }
    EXPECT_EQ(messages.Text(), "");
    EXPECT_EQ(ShownText(s.points), u"150");
}

// Rows as outside input (fixed seeds): names that fill their field, empty ones, any id and
// points, list indexes past the table; the page reads no more than a field holds, shows only
// rows that exist and opens only the names the rows hold.
class TrickRowsFuzz : public ::testing::TestWithParam<uint32_t> {};

TEST_P(TrickRowsFuzz, DamagedRowsAndIndexesStayInsideTheTable)
{
    std::mt19937 random(GetParam());
    EXPECT_EQ(RunTrickRowsCase(random), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, TrickRowsFuzz, ::testing::Range(1u, 17u));

} // namespace
} // namespace info_pages_tests
