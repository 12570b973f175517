// The HUD benchmark's frame of four players' markers, a solo HUD and a gauge: every part does
// its work each frame (the off-screen markers placed, the HUD's count rewritten, the gauge's
// largest score recomputed), twenty frames take no block from the heap, and the gauge's
// subscription moves between its lists as the benchmark moves it.

#include "hud_frame_scene.h"

#include <gtest/gtest.h>

#include <string>

namespace resource_tests {
namespace {

using hud_frame_scene::HudFrameScene;
using hud_frame_scene::kScenePlayers;
using hud_frame_scene::kSceneTarget;
using player_markers_rig::kMarkerPanelYScale;

TEST_F(HudFrameScene, EveryPartChangesWhatItShowsEachFrame)
{
    ASSERT_TRUE(Load());
    for (int i = 0; i < 3; ++i) {
        Frame();
        EXPECT_EQ(ShownOffScreenMarkers(), kScenePlayers) << "every player is far off the camera";
        EXPECT_EQ(Shown(), std::to_string(Player()->score) + "/" + std::to_string(kSceneTarget));
        EXPECT_EQ(gauge->value, Player()->score) << "only player 0 scores";
    }
    // Each off-screen marker sits inside the view's left edge, half its panel in from it: the
    // edge is the camera's distance (the players stand at z 0) times tan 45 degrees left of it.
    const float edge = hud_frame_scene::kSceneCameraX - hud_frame_scene::kSceneCameraZ;
    for (int p = 0; p < kScenePlayers; ++p)
        EXPECT_NEAR(NodePosition(std::to_string(p) + "Off").x, edge + kMarkerPanelYScale * 0.5f, 0.01f) << p;
}

// The benchmark's direct gauge frame posts the same score update with the gauge not listening:
// the gauge then keeps its value until it listens again, and the other listeners still hear it.
TEST_F(HudFrameScene, TheGaugeNotListeningKeepsItsValueUntilItListensAgain)
{
    ASSERT_TRUE(Load());
    const int listeners = ScoreUpdateListeners();
    ASSERT_GE(listeners, 1);
    const int32_t before = gauge->value;
    ASSERT_EQ(ListenGauge(false), 1);
    EXPECT_EQ(ScoreUpdateListeners(), listeners - 1);
    Player()->score += 5;
    GaugeFrame();
    EXPECT_EQ(gauge->value, before) << "not listening, the gauge did not recompute";
    ASSERT_EQ(ListenGauge(true), 1);
    EXPECT_EQ(ScoreUpdateListeners(), listeners);
    GaugeFrame();
    EXPECT_EQ(gauge->value, Player()->score) << "listening again, the gauge recomputed";
}

TEST_F(HudFrameScene, AFrameAllocatesNothing)
{
    ASSERT_TRUE(Load());
    EXPECT_EQ(BlocksOfFrames(20), 0u);
    EXPECT_EQ(gauge->value, Player()->score) << "the frames ran";
}

} // namespace
} // namespace resource_tests
