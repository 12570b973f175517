// The full screen fade over an overlay below it, frame by frame at a fixed step: the level's
// byte against the fraction of the time gone, where each fade ends, the levels it clamps, a
// step past the end, fades without duration (which never ended before), and the overlay calls
// through which the fade service starts and watches it.

#include "engine/designer/entity_class.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_schema.h"
#include "framework/modes/screen_fade.h"
#include "maths/transform.h"
#include "support/case_names.h"
#include "support/frame_step.h"
#include "support/framework_data_record.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

namespace {

using korvex::framework::utils::CScreenFade_FullFade;
using korvex::overlay::BehaviourOverlay;

constexpr float kNoNumber = std::numeric_limits<float>::quiet_NaN();
constexpr uint32_t kFadeTime = 0xfcda9de6;   // m_fadetime
constexpr uint32_t kFadeLevel = 0x2138cdf2;  // m_fadelevel

// A full fade on a top-level node with one overlay node below it.
class FullFadeScene {
public:
    FullFadeScene()
    {
        CQWorldNode* fadeNode = Node(nullptr);
        fade = new CScreenFade_FullFade(fadeNode);
        fadeNode->AddBehaviour(fade);
        CQWorldNode* coverNode = Node(fadeNode);
        cover = new BehaviourOverlay(coverNode);
        coverNode->AddBehaviour(cover);
        cover->SetDisplayFlags(0xffffffffu, 0);
        fade->Notify(&world, 0);
        fade->Notify(&world, 9);
    }
    ~FullFadeScene()
    {
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
    }
    CQWorldNode* Node(CQWorldNode* parent)
    {
        CQWorldNode* node = test_support::AddPlacedNode(sector, parent);
        nodes_.push_back(node);
        return node;
    }
    // The cover's alpha byte after one frame of the fade.
    int Frame()
    {
        fade->UpdateFade();
        cover->UpdateColour();
        return cover->colour[3];
    }

    test_support::ScopedInterpolatorPool pool{32};
    test_support::BehaviourFixture fixture{32};
    test_support::TestWorld world{"FullFadeScene"};
    CQSector* sector = world.MakeSector("World", 7);
    CScreenFade_FullFade* fade = nullptr;
    BehaviourOverlay* cover = nullptr;

private:
    std::vector<CQWorldNode*> nodes_;
};

struct FadeCase {
    const char* name;
    bool rising;
    float duration;
    float level;
    bool keep;
    float startLevel;  // the level before the fade begins (read only when kept)
    float step;        // frame time in seconds
    std::vector<int> alphas;  // the cover's alpha after each frame; the fade ends on the last
};

void PrintTo(const FadeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Alpha bytes are the level times 127, truncated: 0.25 -> 31, 0.5 -> 63, 0.75 -> 95.
const FadeCase kFadeCases[] = {
    {"RisingHalfSecondEndsAt127", true, 0.5f, 1.0f, false, 0.0f, 0.125f, {31, 63, 95, 127}},
    {"FallingFromTheTargetWithoutKeep", false, 0.5f, 1.0f, false, 0.2f, 0.125f, {95, 63, 31, 0}},
    {"FallingWithKeepStartsFromTheCurrentLevel", false, 0.5f, 1.0f, true, 0.5f, 0.125f, {31, 0}},
    {"RisingWithKeepStartsFromTheCurrentLevel", true, 0.5f, 1.0f, true, 0.5f, 0.125f, {95, 127}},
    {"ALevelAboveOneIsOne", true, 0.5f, 1.5f, false, 0.0f, 0.25f, {63, 127}},
    {"ALevelBelowZeroIsZero", true, 0.5f, -0.5f, false, 0.0f, 0.125f, {0}},
    {"AHalfLevelStopsAtHalf", true, 1.0f, 0.5f, false, 0.0f, 0.25f, {31, 63}},
    {"AStepPastTheEndEndsExactlyThere", true, 0.5f, 0.75f, false, 0.0f, 10.0f, {95}},
    {"AFallingStepPastTheEndEndsAtZero", false, 0.5f, 1.0f, false, 0.0f, 10.0f, {0}},
    // A fade without duration reaches its end on the next frame, even at a step of 0.
    {"NoDurationRisesAtOnce", true, 0.0f, 1.0f, false, 0.0f, 0.0f, {127}},
    {"NoDurationFallsAtOnce", false, 0.0f, 1.0f, false, 0.0f, 0.0f, {0}},
    {"NegativeDurationEndsAtOnce", true, -2.0f, 0.5f, false, 0.0f, 0.125f, {63}},
    {"DurationNotANumberEndsAtOnce", true, kNoNumber, 1.0f, false, 0.0f, 0.0f, {127}},
    {"LevelNotANumberIsTheFullLevel", true, 0.25f, kNoNumber, false, 0.0f, 0.125f, {63, 127}},
};

class ScreenFadeFrames : public testing::TestWithParam<FadeCase> {};

TEST_P(ScreenFadeFrames, TheCoverFollowsTheLevelAndTheFadeEndsOnItsLastFrame)
{
    const FadeCase& c = GetParam();
    FullFadeScene scene;
    ASSERT_EQ(scene.fade->fadeOverlay, scene.cover);
    test_support::ScopedTimeDelta step(c.step);
    scene.fade->fadeLevel = c.startLevel;
    scene.fade->BeginFade(c.rising, c.duration, c.level, c.keep);
    for (size_t i = 0; i < c.alphas.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(scene.fade->IsRunning());
        EXPECT_EQ(scene.Frame(), c.alphas[i]);
    }
    EXPECT_FALSE(scene.fade->IsRunning());
    // Once ended the level stays where it ended and the cover is left alone.
    const float ended = scene.fade->fadeLevel;
    EXPECT_EQ(scene.fade->UpdateFade(), 1);
    EXPECT_EQ(scene.fade->fadeLevel, ended);
    EXPECT_EQ(ended, c.rising ? scene.fade->fadeTarget : 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Fade, ScreenFadeFrames, testing::ValuesIn(kFadeCases),
                         test_support::CaseNameFrom(&FadeCase::name));

// A full fade with no overlay below it runs and ends without a cover to drive.
TEST(ScreenFadeCover, AFadeWithoutAnOverlayBelowStillRunsAndEnds)
{
    test_support::ScopedInterpolatorPool pool{8};
    test_support::BehaviourFixture fixture{8};
    test_support::TestWorld world{"BareFade"};
    CQSector* sector = world.MakeSector("World", 7);
    CQWorldNode* node = test_support::AddTopLevelNode(sector, 0, 1);
    auto* fade = new CScreenFade_FullFade(node);
    node->AddBehaviour(fade);
    fade->Notify(&world, 9);
    EXPECT_EQ(fade->fadeOverlay, nullptr);
    test_support::ScopedTimeDelta step(0.5f);
    fade->BeginFade(true, 0.5f, 1.0f, false);
    fade->UpdateFade();
    EXPECT_FALSE(fade->IsRunning());
    node->Release();
}

// The fade service's calls: direction 1 covers (rising), 0 reveals; StartFade takes the
// duration and level of the fade's designer record; a behaviour that is no fade never runs.
TEST(ScreenFadeCalls, TheOverlayCallsStartAndWatchTheFade)
{
    RegisterFrameworkTypeModule();
    {
        FullFadeScene scene;
        FrameworkOverlayCalls calls;
        test_support::ScopedTimeDelta step(0.125f);

        calls.BeginFade(scene.fade, 1, 0.25f, 1.0f, false);
        EXPECT_TRUE(calls.IsFadeRunning(scene.fade));
        EXPECT_EQ(scene.fade->fadeRising, 1);
        EXPECT_EQ(scene.Frame(), 63);
        EXPECT_EQ(scene.Frame(), 127);
        EXPECT_FALSE(calls.IsFadeRunning(scene.fade));

        CQEntityClass* record = test_support::NewFrameworkDataRecord("Framework_ScreenFade_FullFade");
        ASSERT_NE(record, nullptr);
        const float time = 1.0f;
        const float level = 0.5f;
        uint8_t* at = FindFrameworkField(record, kFadeTime);
        ASSERT_NE(at, nullptr);
        std::memcpy(at, &time, sizeof time);
        at = FindFrameworkField(record, kFadeLevel);
        ASSERT_NE(at, nullptr);
        std::memcpy(at, &level, sizeof level);
        scene.fade->instance = record;
        // Revealing with the level kept: 1.0 less a step is held within the record's level.
        calls.StartFade(scene.fade, 0, 1);
        EXPECT_EQ(scene.fade->fadeRising, 0);
        EXPECT_EQ(scene.fade->fadeTarget, 0.5f);
        EXPECT_EQ(scene.Frame(), 63);
        EXPECT_EQ(scene.Frame(), 47) << "0.5 - 0.125 at the record's one second";
        calls.StartFade(scene.fade, 1, 0);
        EXPECT_EQ(scene.Frame(), 15) << "0 + 0.125 towards 0.5";
        scene.fade->instance = nullptr;
        record->Release();

        EXPECT_FALSE(calls.IsFadeRunning(scene.cover)) << "an overlay is no fade";
        calls.BeginFade(scene.cover, 1, 1.0f, 1.0f, false);
        EXPECT_FALSE(calls.IsFadeRunning(scene.cover));
        EXPECT_FALSE(calls.IsFadeRunning(nullptr));
    }
    ClearTypeModules();
}

} // namespace
