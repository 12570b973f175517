// A leaderboard display's rows on Wine's Direct3D 9, read back: a fade display of three entries
// in an overlay set, its rank columns in a font whose digits are white squares and whose blank is
// clear. A page of two rows scripted through the leaderboard record lights the rank cell of the
// first two rows only; a page of one row after a page turn, the first row only.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/text/font.h"
#include "engine/core/current_world.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/users/leaderboard_display.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/leaderboard_display_scene.h"
#include "support/package_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::overlay::BehaviourOverlaySet;
using korvex::overlay::BehaviourStringOverlay;
using test_support::CentredColumn;
using test_support::CentredRow;

constexpr int kBoardScreenWide = 128;
constexpr int kBoardScreenHigh = 96;
constexpr uint32_t kBoardClear = 0x000000;

// 16 x 8 texels: the left 8 x 8 opaque white (every digit), the right 8 x 8 clear (the blank).
test_support::StoredFont BoardDigitFont()
{
    test_support::StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = 8.0f;
    f.searched.push_back({' ', 8, 0, 8, 8});
    for (char16_t c = u'0'; c <= u'9'; ++c)
        f.searched.push_back({c, 0, 0, 8, 8});
    f.texture.width = 16;
    f.texture.height = 8;
    f.texture.pixels.assign(16 * 8 * 4, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 4; ++c)
                f.texture.pixels[(y * 16 + x) * 4 + c] = 0xFF;
    return f;
}

uint32_t BoardScreenPixel(const test_support::BackBufferPixels& p, float unitsX, float unitsY)
{
    // Two pixels a unit: a 64 x 48 world on a 128 x 96 display.
    return p.At(CentredColumn(unitsX * 2.0f, kBoardScreenWide), CentredRow(unitsY * 2.0f, kBoardScreenHigh)) & 0xFFFFFF;
}

TEST(LeaderboardDisplayOnDevice, APageFedThroughTheRecordLightsItsRowsRankCells)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kBoardScreenWide, kBoardScreenHigh, 32, 24, kDisplayFlagWindowed), 1);
        test_support::DisplayPackages packages;
        test_support::PackageWriter writer;
        writer.Add("board digits", "FONT", test_support::FontRecord(BoardDigitFont()));
        packages.Load(writer.Build(), "boarddigits.pc");
        auto* font =
            reinterpret_cast<bdFont*>(bkFindResource(test_support::PackedNameHash("board digits"), kResourceFONT, 0));
        ASSERT_NE(font, nullptr);
        {
            test_support::LeaderboardDisplayScene s(3);
            auto& world = s.scene.World();
            world.headerFloats[0] = 64.0f;
            world.headerFloats[1] = 48.0f;
            s.scene.Sector()->sectorFlags |= kSectorActive;
            world.vertexArrays[1].Init(0, 1024);
            world.currentVertexArray = &world.vertexArrays[1];
            CQWorldNode* setNode = s.scene.Node(nullptr, "Set");
            auto* set = new BehaviourOverlaySet(setNode);
            setNode->AddBehaviour(set);
            MenuComponent_LeaderboardDisplay_FadeDisplay* display = s.Build(0x41, {0x41}, {0x41}, setNode);
            MenuComponent_LeaderboardDisplay::Board* board = display->BoardAt(0);
            ASSERT_NE(board, nullptr);
            ASSERT_EQ(board->entryCount, 3u);
            std::vector<BehaviourStringOverlay*> ranks;
            for (uint32_t e = 0; e < board->entryCount; ++e) {
                auto* rank = static_cast<BehaviourStringOverlay*>(board->entries[e].row.rank);
                ASSERT_NE(rank, nullptr) << "entry " << e;
                auto* handle = new korvex::overlay::StringFontResource(0, test_support::PackedNameHash("board digits"));
                handle->data = font;
                handle->flags |= kResBound;
                rank->font = handle;
                rank->Notify(&world, 9);
                ranks.push_back(rank);
            }
            set->Notify(&world, 0);
            set->Notify(&world, 2);
            set->OnSectorRefresh();
            auto draw = [&] {
                // The scene moves the tweens on itself: each member's colour bytes and placement are
                // taken from its channels after its parent's, in the set's ring order.
                set->OnSectorRefresh();
                korvex::overlay::BehaviourOverlay* member = set->rootOverlay;
                for (int guard = 0; member != nullptr && guard < 256; ++guard) {
                    member->Refresh();
                    member->UpdateNodeTransform();
                    member->UpdateColour();
                    member = member->next;
                    if (member == set->rootOverlay)
                        break;
                }
                bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
                EXPECT_EQ(bdBeginFrame(), 1);
                PushCurrentWorld(&world);
                world.DrawOverlaySets();
                PopCurrentWorld();
                bdEndFrame();
                return test_support::ReadBackBuffer();
            };
            // Rows at y 12, -1 and -14; a rank's one digit fills the cell at the overlay's left.
            const float rows[] = {12.0f, -1.0f, -14.0f};
            display->Activate(0);
            s.Script(1, 2, 3, 2);
            ASSERT_TRUE(s.Settle());
            s.Frame(0.35f);  // the rows fade in
            const test_support::BackBufferPixels first = draw();
            ASSERT_FALSE(first.pixels.empty());
            EXPECT_NE(BoardScreenPixel(first, -26.0f, rows[0]), kBoardClear) << "row 1's rank";
            EXPECT_NE(BoardScreenPixel(first, -26.0f, rows[1]), kBoardClear) << "row 2's rank";
            EXPECT_EQ(BoardScreenPixel(first, -26.0f, rows[2]), kBoardClear) << "no third row on the page";
            EXPECT_EQ(BoardScreenPixel(first, -18.0f, rows[0]), kBoardClear) << "one digit only";

            // The next page holds one row: the second row's cell goes dark.
            s.Frame(0.7f);
            ASSERT_EQ(display->ChangePage(1), kLeaderboardDisplayDone);
            s.Script(3, 1, 3, 2);
            ASSERT_TRUE(s.Settle());
            s.Frame(0.35f);
            const test_support::BackBufferPixels second = draw();
            EXPECT_NE(BoardScreenPixel(second, -26.0f, rows[0]), kBoardClear) << "row 3's rank on the first row";
            EXPECT_EQ(BoardScreenPixel(second, -26.0f, rows[1]), kBoardClear) << "no second row on the last page";

            world.vertexArrays[1].Release();
            world.currentVertexArray = nullptr;
        }
    });
}

} // namespace
