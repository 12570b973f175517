// The scrolling credits on a menu scene: the lines of the roll cloned from their styles'
// templates ("CreditsEntry" and the line's number), showing their table texts in their styles'
// colours and scales; each waits the spaces before it, then glides to 50 past the end marker over
// seven fade times and fades in and out over one; the roll starts again once its last styled line
// is done, running the finished list. A set-up that fails, and a speed of 0 or below, roll
// nothing.

#include "framework/menu/scrolling_credits.h"

#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_node.h"
#include "maths/animated_float.h"
#include "platform/kernel/base/name_hash.h"
#include "support/credits_case.h"
#include "support/credits_scene.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;
using korvex::overlay::BehaviourOverlay;
using test_support::CreditsScene;
using test_support::CreditsSceneStyle;

constexpr float kCreditsFrame = 0.25f;

float CreditsChannel(const BehaviourOverlay* overlay, int channel)
{
    return overlay->channels.channel[channel].value;
}

// The running tween of a channel, or null when it stands still.
const FloatInterpolator* CreditsTween(const BehaviourOverlay* overlay, int channel)
{
    const uint16_t index = overlay->channels.channel[channel].interpolator;
    return index == kNoInterpolator ? nullptr : GetFloatInterpolator(index);
}

// The roll's three styled lines in order, with the styles they were given.
const CreditsSceneStyle* const kCreditsRollStyles[] = {&test_support::kCreditsSceneHeading,
                                                       &test_support::kCreditsScenePerson,
                                                       &test_support::kCreditsScenePerson};
const char16_t* const kCreditsRollTexts[] = {u"CAST", u"Ann", u"Bob"};

// The waits the spaces give: a running offset from 1, each line's space before added before its
// wait is taken and its space after once it is.
std::vector<float> CreditsExpectedWaits()
{
    std::vector<float> waits;
    float offset = 1.0f;
    for (const CreditsSceneStyle* style : kCreditsRollStyles) {
        offset += style->spaceBefore;
        waits.push_back(offset);
        offset += style->spaceAfter;
    }
    return waits;
}

TEST(ScrollingCredits, EachStyledLineOfTheRollIsACloneOfItsStylesTemplateShowingItsText)
{
    CreditsScene s;
    s.Start();
    ASSERT_EQ(s.credits->LineCount(), 3u) << "the unstyled last line gets no entry";
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ScrollingCreditsEntry& entry = s.credits->LineAt(i).entry;
        ASSERT_NE(entry.overlay, nullptr);
        const CreditsSceneStyle& style = *kCreditsRollStyles[i];
        char name[32];
        std::snprintf(name, sizeof name, "CreditsEntry%04u", unsigned(i));
        EXPECT_EQ(entry.overlay->node->NameHash(), HashName(name));
        EXPECT_EQ(s.TextOf(i), kCreditsRollTexts[i]);
        EXPECT_FLOAT_EQ(entry.overlay->height, style.height);
        EXPECT_FLOAT_EQ(CreditsChannel(entry.overlay, kOverlayScaleX), style.scale);
        EXPECT_FLOAT_EQ(CreditsChannel(entry.overlay, kOverlayScaleY), style.scale);
        EXPECT_FLOAT_EQ(CreditsChannel(entry.overlay, kOverlayRed), style.colour[0] / 127.0f);
        EXPECT_FLOAT_EQ(CreditsChannel(entry.overlay, kOverlayGreen), style.colour[1] / 127.0f);
        EXPECT_FLOAT_EQ(CreditsChannel(entry.overlay, kOverlayBlue), style.colour[2] / 127.0f);
        EXPECT_FLOAT_EQ(CreditsChannel(entry.overlay, kOverlayAlpha), 0.0f) << "hidden until it enters";
        EXPECT_FLOAT_EQ(CreditsChannel(entry.overlay, kOverlayPositionX), 0.0f);
        EXPECT_FLOAT_EQ(CreditsChannel(entry.overlay, kOverlayPositionY), test_support::kCreditsSceneStartY);
        EXPECT_FLOAT_EQ(entry.start[1], test_support::kCreditsSceneStartY);
        EXPECT_FLOAT_EQ(entry.end[1], test_support::kCreditsSceneEndY);
        EXPECT_FLOAT_EQ(entry.wait, CreditsExpectedWaits()[i]);
        EXPECT_EQ(entry.flags, 0u);
    }
    for (const BehaviourOverlay* hidden : {static_cast<const BehaviourOverlay*>(s.headingTemplate),
                                           static_cast<const BehaviourOverlay*>(s.personTemplate),
                                           static_cast<const BehaviourOverlay*>(s.startMarker),
                                           static_cast<const BehaviourOverlay*>(s.endMarker)})
        EXPECT_FLOAT_EQ(CreditsChannel(hidden, kOverlayAlpha), 0.0f) << "templates and markers are hidden";
    EXPECT_EQ(s.credits->FinishedRolls(), 0);
}

struct CreditsSpeedCase {
    const char* name;
    float speed;
};

class ScrollingCreditsAtSpeed : public ::testing::TestWithParam<CreditsSpeedCase> {};

// Frame by frame at the speed: each line starts to move on the frame its wait has run out,
// towards 50 past the end marker over 7 / speed; it fades in to 127 over 1 / speed on the first
// frame its lower edge is past the start marker, and out over 1 / speed on the first frame its
// upper edge reaches the end marker; once the last line is done the roll begins again.
TEST_P(ScrollingCreditsAtSpeed, LinesWaitMoveAndFadeByTheSpeedAndTheRollRestarts)
{
    const float speed = GetParam().speed;
    CreditsScene s;
    test_support::MenuScene::Set<float>(s.Data(), kCreditsSpeedKey, speed);
    s.Start();
    ASSERT_EQ(s.credits->LineCount(), 3u);
    s.credits->Activate(0);
    const std::vector<float> waits = CreditsExpectedWaits();
    const float step = kCreditsFrame * speed;
    const float fadeTime = 1.0f / speed;
    const float moveTime = 7.0f / speed;
    const float target = test_support::kCreditsSceneEndY + 50.0f;

    struct Seen {
        int moved = -1, fadedIn = -1, fadingOut = -1, done = -1;
    };
    std::vector<Seen> seen(3);
    std::vector<float> lastY(3, test_support::kCreditsSceneStartY);
    int restartFrame = -1;
    for (int frame = 1; frame <= 400 && restartFrame < 0; ++frame) {
        s.Frame(kCreditsFrame);
        if (s.credits->FinishedRolls() == 1) {
            // The last line was done on this frame's update, which began the roll again.
            restartFrame = frame;
            seen[2].done = frame;
            break;
        }
        for (uint32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(testing::Message() << "line " << i << " frame " << frame);
            const ScrollingCreditsEntry& e = s.credits->LineAt(i).entry;
            const float y = CreditsChannel(e.overlay, kOverlayPositionY);
            const float h = kCreditsRollStyles[i]->height * 0.5f * kCreditsRollStyles[i]->scale;
            if ((e.flags & kCreditsMoving) != 0 && seen[i].moved < 0) {
                seen[i].moved = frame;
                const FloatInterpolator* move = CreditsTween(e.overlay, kOverlayPositionY);
                ASSERT_NE(move, nullptr);
                EXPECT_FLOAT_EQ(move->end, target);
                EXPECT_FLOAT_EQ(move->duration, moveTime);
            }
            if ((e.flags & kCreditsFadedIn) != 0 && seen[i].fadedIn < 0) {
                seen[i].fadedIn = frame;
                EXPECT_GE(y - h, test_support::kCreditsSceneStartY);
                EXPECT_LT(lastY[i] - h, test_support::kCreditsSceneStartY) << "a frame late";
                const FloatInterpolator* fade = CreditsTween(e.overlay, kOverlayAlpha);
                ASSERT_NE(fade, nullptr);
                EXPECT_FLOAT_EQ(fade->end, 1.0f) << "alpha 127";
                EXPECT_FLOAT_EQ(fade->duration, fadeTime);
            }
            if ((e.flags & kCreditsFadingOut) != 0 && seen[i].fadingOut < 0) {
                seen[i].fadingOut = frame;
                EXPECT_GE(y + h, test_support::kCreditsSceneEndY);
                EXPECT_LT(lastY[i] + h, test_support::kCreditsSceneEndY) << "a frame late";
                const FloatInterpolator* fade = CreditsTween(e.overlay, kOverlayAlpha);
                ASSERT_NE(fade, nullptr);
                EXPECT_FLOAT_EQ(fade->end, 0.0f);
                EXPECT_FLOAT_EQ(fade->duration, fadeTime);
            }
            if ((e.flags & kCreditsDone) != 0 && seen[i].done < 0) {
                seen[i].done = frame;
                EXPECT_FLOAT_EQ(y, target);
                EXPECT_FLOAT_EQ(CreditsChannel(e.overlay, kOverlayAlpha), 0.0f);
            }
            lastY[i] = y;
        }
    }
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The wait runs out on the first frame whose steps add up to it.
        EXPECT_EQ(seen[i].moved, int(std::ceil(waits[i] / step)));
        EXPECT_GT(seen[i].fadedIn, seen[i].moved);
        EXPECT_GT(seen[i].fadingOut, seen[i].fadedIn);
        // Done only once the whole move has been made.
        EXPECT_GE((seen[i].done - seen[i].moved) * kCreditsFrame, moveTime);
    }
    ASSERT_GT(restartFrame, 0) << "the roll never finished";
    EXPECT_LT(seen[0].done, restartFrame);
    EXPECT_LT(seen[1].done, restartFrame);
    EXPECT_EQ(test_support::TheMenuTestLog().Tags(), std::vector<int32_t>{7}) << "the finished list ran once";
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ScrollingCreditsEntry& e = s.credits->LineAt(i).entry;
        EXPECT_EQ(e.flags, 0u);
        EXPECT_FLOAT_EQ(e.wait, waits[i]);
        EXPECT_FLOAT_EQ(CreditsChannel(e.overlay, kOverlayPositionY), test_support::kCreditsSceneStartY);
        EXPECT_FLOAT_EQ(CreditsChannel(e.overlay, kOverlayAlpha), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Speeds, ScrollingCreditsAtSpeed,
                         ::testing::Values(CreditsSpeedCase{"One", 1.0f}, CreditsSpeedCase{"Two", 2.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScrollingCredits, SpeedTwoHalvesTheWaitsOfSpeedOne)
{
    std::vector<int> moved[2];
    const float speeds[2] = {1.0f, 2.0f};
    for (int k = 0; k < 2; ++k) {
        CreditsScene s;
        test_support::MenuScene::Set<float>(s.Data(), kCreditsSpeedKey, speeds[k]);
        s.Start();
        s.credits->Activate(0);
        moved[k].assign(3, -1);
        for (int frame = 1; frame <= 40; ++frame) {
            s.Frame(kCreditsFrame);
            for (uint32_t i = 0; i < 3; ++i)
                if (moved[k][i] < 0 && (s.credits->LineAt(i).entry.flags & kCreditsMoving) != 0)
                    moved[k][i] = frame;
        }
    }
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_GT(moved[0][i], 0);
        EXPECT_EQ(moved[1][i] * 2, moved[0][i]);
    }
}

TEST(ScrollingCredits, TheAlternateEnterContinuesTheRollAndTheNormalOneRestartsIt)
{
    CreditsScene s;
    s.Start();
    s.credits->Activate(0);
    for (int frame = 0; frame < 8; ++frame)
        s.Frame(kCreditsFrame);
    const ScrollingCreditsEntry& first = s.credits->LineAt(0).entry;
    ASSERT_NE(first.flags & kCreditsMoving, 0);
    const float y = CreditsChannel(first.overlay, kOverlayPositionY);
    s.credits->Deactivate(1);
    s.Frame(kCreditsFrame);
    EXPECT_FLOAT_EQ(s.credits->LineAt(2).entry.wait, CreditsExpectedWaits()[2] - 8 * kCreditsFrame)
        << "no wait runs down while inactive";
    s.credits->Activate(1);
    EXPECT_NE(first.flags & kCreditsMoving, 0);
    EXPECT_GE(CreditsChannel(first.overlay, kOverlayPositionY), y);
    s.credits->Activate(0);
    EXPECT_EQ(first.flags, 0u);
    EXPECT_FLOAT_EQ(first.wait, CreditsExpectedWaits()[0]);
    EXPECT_FLOAT_EQ(CreditsChannel(first.overlay, kOverlayPositionY), test_support::kCreditsSceneStartY);
    EXPECT_EQ(s.credits->FinishedRolls(), 0);
    EXPECT_TRUE(test_support::TheMenuTestLog().Tags().empty()) << "a restart by entering is no finished roll";
}

struct CreditsSpeedMend {
    const char* name;
    float speed;
};

class ScrollingCreditsWithoutSpeed : public ::testing::TestWithParam<CreditsSpeedMend> {};

TEST_P(ScrollingCreditsWithoutSpeed, RollsNothingWithOneMessage)
{
    CreditsScene s;
    test_support::MenuScene::Set<float>(s.Data(), kCreditsSpeedKey, GetParam().speed);
    test_support::MessageCapture messages;
    s.Start();
    EXPECT_EQ(messages.CountStartingWith("MenuComponent_ScrollingCredits:"), 1);
    EXPECT_EQ(s.credits->LineCount(), 0u);
    s.credits->Activate(0);
    for (int frame = 0; frame < 40; ++frame)
        s.Frame(kCreditsFrame);
    EXPECT_EQ(s.credits->FinishedRolls(), 0);
    EXPECT_TRUE(test_support::TheMenuTestLog().Tags().empty());
    EXPECT_EQ(messages.CountStartingWith("MenuComponent_ScrollingCredits:"), 1) << "one message, not one a frame";
}

INSTANTIATE_TEST_SUITE_P(Speeds, ScrollingCreditsWithoutSpeed,
                         ::testing::Values(CreditsSpeedMend{"Zero", 0.0f}, CreditsSpeedMend{"Negative", -2.0f},
                                           CreditsSpeedMend{"NotANumber", std::numeric_limits<float>::quiet_NaN()},
                                           CreditsSpeedMend{"Infinite", std::numeric_limits<float>::infinity()}),
                         [](const auto& info) { return std::string(info.param.name); });

// Set-ups the check refuses, and lines that are missing: nothing is built and nothing rolls.
struct CreditsSetUpCase {
    const char* name;
    uint32_t firstTable, firstId, lastTable, lastId;
    bool styles, startMarker, endMarker;
};

class ScrollingCreditsSetUp : public ::testing::TestWithParam<CreditsSetUpCase> {};

TEST_P(ScrollingCreditsSetUp, BuildsNothing)
{
    const CreditsSetUpCase& c = GetParam();
    CreditsScene s;
    CQEntityClass* data = s.Data();
    test_support::MenuScene::Set(data, kCreditsFirstLineKey, AssetAttributeValue{c.firstTable, c.firstId});
    test_support::MenuScene::Set(data, kCreditsLastLineKey, AssetAttributeValue{c.lastTable, c.lastId});
    if (!c.styles)
        test_support::MenuScene::SetNode(data, kCreditsStylesKey, s.startMarker->node);
    if (!c.startMarker)
        test_support::MenuScene::SetNode(data, kCreditsStartMarkerKey, nullptr);
    if (!c.endMarker)
        test_support::MenuScene::SetNode(data, kCreditsEndMarkerKey, nullptr);
    s.Start();
    EXPECT_EQ(s.credits->LineCount(), 0u);
    s.credits->Activate(0);
    for (int frame = 0; frame < 10; ++frame)
        s.Frame(kCreditsFrame);
    EXPECT_EQ(s.credits->FinishedRolls(), 0);
    EXPECT_FLOAT_EQ(CreditsChannel(s.headingTemplate, kOverlayAlpha), 1.0f) << "no line took its template";
}

constexpr uint32_t kCT = test_support::kCreditsSceneTable;
constexpr uint32_t kCO = test_support::kCreditsSceneOtherTable;

INSTANTIATE_TEST_SUITE_P(
    Cases, ScrollingCreditsSetUp,
    ::testing::Values(CreditsSetUpCase{"LastLineMissing", kCT, 101, kCT, 999, true, true, true},
                      CreditsSetUpCase{"FirstLineMissing", kCT, 999, kCT, 103, true, true, true},
                      CreditsSetUpCase{"LastBeforeFirst", kCT, 103, kCT, 101, true, true, true},
                      CreditsSetUpCase{"TablesDiffer", kCT, 101, kCO, 103, true, true, true},
                      CreditsSetUpCase{"NoTable", 0, 101, 0, 103, true, true, true},
                      CreditsSetUpCase{"TableNotFound", 0x9999, 101, 0x9999, 103, true, true, true},
                      CreditsSetUpCase{"StylesWithoutPopulator", kCT, 101, kCT, 103, false, true, true},
                      CreditsSetUpCase{"NoStartMarker", kCT, 101, kCT, 103, true, false, true},
                      CreditsSetUpCase{"NoEndMarker", kCT, 101, kCT, 103, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScrollingCredits, ARollOfOneLineIsThatLine)
{
    CreditsScene s;
    test_support::MenuScene::Set(s.Data(), kCreditsLastLineKey, AssetAttributeValue{kCT, 101});
    s.Start();
    ASSERT_EQ(s.credits->LineCount(), 1u);
    EXPECT_EQ(s.TextOf(0), u"CAST");
}

// Fixed seeds of the hostile credits case the fuzz program runs.
TEST(ScrollingCredits, HostileTablesSpeedsAndStylesBuildNothingOutsideTheRoll)
{
    uint32_t built = 0;
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        std::mt19937 random(seed);
        const test_support::CreditsCaseResult result = test_support::RunCreditsCase(random);
        EXPECT_EQ(result.fault, "") << "seed " << seed;
        built += result.lines != 0 ? 1u : 0u;
    }
    EXPECT_GT(built, 0u) << "no seed built a line: the case tests nothing";
}

} // namespace
