// Cursor nodes over the recording overlay calls: where a node puts its overlay, its fades with
// the cursor and the Win32 pointer, its images, and the node set's handling of a root without
// nodes, its press images and its runner.

#include "framework/input/cursor_nodes.h"

#include "engine/overlays/overlay_calls_stand_in.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/input/cursors.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"
#include "support/case_names.h"
#include "support/overlay_calls_recorder.h"
#include "support/overlay_ids.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using korvex::framework::cursor::CCursorNull;
using korvex::framework::cursor::CursorNode;
using korvex::framework::cursor::CursorNodeBasic;
using korvex::framework::cursor::CursorNodeExtended;
using korvex::framework::cursor::CursorNodeSet;
using test_support::OverlayId;
using test_support::RecordingOverlayCalls;

// Textures, like overlays, are told apart by address only.
char g_textureIds[2];
CQResource* TextureId(int n)
{
    return reinterpret_cast<CQResource*>(&g_textureIds[n]);
}

class CursorNodeTest : public ::testing::Test {
protected:
    CursorNodeTest()
    {
        overlays.placements[OverlayId(0)] = OverlayPlacement{};
        overlays.placements[OverlayId(1)] = OverlayPlacement{};
    }
    RecordingOverlayCalls overlays;
    CCursorNull cursor;
};

TEST_F(CursorNodeTest, TheOverlayFollowsTheCursorInThePixelsOfItsContext)
{
    struct Case {
        float x, y;
        int32_t width, height;
        float px, py;
    };
    const Case cases[] = {{0.5f, -0.25f, 800, 600, 200.0f, -75.0f},
                          {1.0f, 1.0f, 0, 0, 640.0f, 360.0f},  // the default 1280 x 720
                          {-1.0f, 0.0f, 1920, 1080, -960.0f, 0.0f}};
    CursorNodeBasic node(OverlayId(0));
    node.UpdatePosition();
    EXPECT_TRUE(overlays.log.empty()) << "no cursor, no move";
    korvex::framework::cursor::CCursorUser moving;
    node.cursor = &moving;
    for (const Case& c : cases) {
        overlays.placements[OverlayId(0)].contextWidth = c.width;
        overlays.placements[OverlayId(0)].contextHeight = c.height;
        moving.position[0] = c.x;
        moving.position[1] = c.y;
        node.UpdatePosition();
        EXPECT_FLOAT_EQ(overlays.overlays[OverlayId(0)].x, c.px) << c.width;
        EXPECT_FLOAT_EQ(overlays.overlays[OverlayId(0)].y, c.py) << c.width;
    }
    EXPECT_EQ(overlays.log.back().substr(overlays.log.back().size() - 4), "0.00") << "moved at once";
}

struct FadeCase {
    const char* name;
    bool pointer;  // the Win32 pointer's change rather than the cursor's visibility
    int32_t value;
    int32_t alpha;
};

void PrintTo(const FadeCase& c, std::ostream* os)
{
    *os << c.name;
}

class CursorNodeFades : public CursorNodeTest, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(CursorNodeFades, ABasicNodeFadesItsOverlayOverAThirdOfASecond)
{
    const FadeCase& c = GetParam();
    CursorNodeBasic node(OverlayId(0));
    node.cursor = &cursor;
    node.Hide();
    EXPECT_EQ(overlays.overlays[OverlayId(0)].alpha, 0);
    EXPECT_EQ(overlays.overlays[OverlayId(0)].alphaDuration, 0.0f);
    if (c.pointer)
        node.OnPointerVisible(c.value);
    else
        node.SetVisible(c.value, 1, 0);
    EXPECT_EQ(overlays.overlays[OverlayId(0)].alpha, c.alpha);
    EXPECT_FLOAT_EQ(overlays.overlays[OverlayId(0)].alphaDuration, 0.3f);
}

INSTANTIATE_TEST_SUITE_P(Cases, CursorNodeFades,
                         ::testing::Values(FadeCase{"CursorShown", false, 1, 127},
                                           FadeCase{"CursorHidden", false, 0, 0},
                                           FadeCase{"PointerHiddenShowsTheNode", true, 0, 127},
                                           FadeCase{"PointerShownHidesTheNode", true, 1, 0}),
                         test_support::CaseNameFrom(&FadeCase::name));

TEST_F(CursorNodeTest, ANodeWithoutOverlayIgnoresEveryRequest)
{
    CursorNodeBasic node(nullptr);
    node.cursor = &cursor;
    node.UpdatePosition();
    node.Hide();
    node.SetVisible(1, 1, 0);
    node.OnPointerVisible(0);
    node.SetImage(2, TextureId(0), nullptr);
    EXPECT_TRUE(overlays.log.empty());
}

TEST_F(CursorNodeTest, OnlyATextureOverlayTakesAnImage)
{
    CursorNodeBasic plain(OverlayId(0));
    plain.SetImage(2, TextureId(0), nullptr);
    EXPECT_EQ(overlays.overlays[OverlayId(0)].texture, nullptr);
    overlays.textureOverlays[OverlayId(0)] = true;
    plain.SetImage(2, nullptr, nullptr);
    EXPECT_EQ(overlays.overlays[OverlayId(0)].texture, nullptr) << "no texture given";
    plain.SetImage(2, TextureId(1), nullptr);
    EXPECT_EQ(overlays.overlays[OverlayId(0)].texture, TextureId(1));
}

TEST_F(CursorNodeTest, AnExtendedNodeWithoutRecordFadesLikeABasicOneAndRunsNothing)
{
    CActionListRunner runner(kFrameworkAllocMainMenu);
    CursorNodeExtended node(OverlayId(0), nullptr, &runner);
    node.cursor = &cursor;
    node.SetVisible(1, 1, 0);
    EXPECT_EQ(overlays.overlays[OverlayId(0)].alpha, 127);
    node.OnStateChange(1, 2);
    node.OnPointerVisible(1);
    EXPECT_EQ(overlays.overlays[OverlayId(0)].alpha, 127) << "no pointer fade for an extended node";
    EXPECT_EQ(runner.QueuedCount(), 0u);
    for (int32_t list = 0; list <= 14; ++list)
        EXPECT_FALSE(node.RunList(list)) << list;
}

TEST_F(CursorNodeTest, AnExtendedNodeMovesOntoAnotherOverlayWithItsLook)
{
    CursorNodeExtended node(OverlayId(0), nullptr, nullptr);
    overlays.AlterToAlpha(OverlayId(0), 90, 0.0f);
    overlays.AlterToOrientation(OverlayId(0), 0.5f, 0.0f);
    overlays.AlterToScale(OverlayId(0), 2.0f, 3.0f, 0.0f);
    overlays.placements[OverlayId(0)].x = 40.0f;
    overlays.placements[OverlayId(0)].y = -8.0f;
    node.SetImage(1, nullptr, OverlayId(1));
    EXPECT_EQ(node.overlay, OverlayId(0)) << "a node without a cursor stays";
    node.cursor = &cursor;
    node.SetImage(1, nullptr, OverlayId(1));
    EXPECT_EQ(node.overlay, OverlayId(1));
    const RecordingOverlayCalls::OverlayState& moved = overlays.overlays[OverlayId(1)];
    EXPECT_EQ(moved.alpha, 90);
    EXPECT_FLOAT_EQ(moved.x, 40.0f);
    EXPECT_FLOAT_EQ(moved.y, -8.0f);
    EXPECT_FLOAT_EQ(moved.angle, 0.5f);
    EXPECT_FLOAT_EQ(moved.scaleX, 2.0f);
    EXPECT_FLOAT_EQ(moved.scaleY, 3.0f);
    EXPECT_EQ(overlays.transformUpdates[OverlayId(1)], 1);
    EXPECT_EQ(overlays.overlays[OverlayId(0)].alpha, 0) << "the old overlay is cleared";
}

TEST(CursorNodeSetTest, ARootWithoutChildrenMakesNoNodeSoNoCursor)
{
    RecordingOverlayCalls overlays;
    CMessageDispatcher dispatcher(4, GetFrameworkAllocParams(kFrameworkAllocUsers), 0);
    CursorNodeSet set(nullptr, nullptr, &dispatcher, CursorUsersOfUserSystem().isLocal);
    EXPECT_EQ(set.GroupCount(), 0);
    EXPECT_EQ(set.NodeCount(0), 0);
    EXPECT_EQ(CursorNodeSet::ClassifyChildren(nullptr), 0);
    EXPECT_EQ(set.FindImageRow(2), nullptr);
    CCursorNull cursor;
    EXPECT_FALSE(set.HasNode(&cursor));
    set.Update();
    set.RefreshVisibility(&cursor);
    set.NotifyState(&cursor, 0);
    EXPECT_TRUE(overlays.log.empty());
    // A press with no image table leaves everything as it is.
    korvex::framework::user::CUserLocal user;
    dispatcher.Dispatch(&static_cast<const Delegate&>(korvex::framework::cursor::CursorPressMessage(&user, 1)));
    EXPECT_EQ(set.GroupCount(), 0);
}

TEST(ActionListRunnerTest, NullListsAreRefusedAndTheCurrentRunnerIsRestoredByTheSet)
{
    CActionListRunner runner(kFrameworkAllocMainMenu);
    CQFrameworkActionContext context(&runner, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(runner.Run(nullptr, context, 0));
    EXPECT_EQ(runner.QueuedCount(), 0u);
    CActionListRunner* before = CActionListRunner::SetCurrent(&runner);
    RecordingOverlayCalls overlays;
    CursorNodeSet set(nullptr, nullptr, nullptr, nullptr);
    set.Update();
    EXPECT_EQ(CActionListRunner::Current(), &runner) << "the set's update puts the previous runner back";
    CActionListRunner::SetCurrent(before);
}

} // namespace
