// The in-game player markers on the real players of a level from the world writer: the rope
// and impact flashes, the off-screen marker's placement, scale, lives and blink, and the
// triggered marker's events.

#include "player_markers_rig.h"
#include "game/player/contact_messages.h"
#include "game/player/player_messages.h"
#include "game/player/player_statistics.h"
#include "maths/animated_float.h"
#include "support/logging_behaviour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace player_markers_rig;

TEST_F(MarkerRig, MarkersFindTheirPlayersPanelsAndText)
{
    OpenMarkers();
    ASSERT_FALSE(HasFatalFailure());
    for (int p = 0; p < 2; ++p) {
        CWendralPlayer* owner = p == 0 ? player_ : other_;
        auto* cut = Marker<CPlayerInGameGuiCutRope>(p, "Cut");
        auto* impact = Marker<CPlayerInGameGuiImpact>(p, "Impact");
        auto* off = Marker<CPlayerInGameGuiOutOfScreen>(p, "Off");
        auto* lead = Marker<CPlayerInGameGuiTriggered>(p, "Lead");
        ASSERT_TRUE(cut != nullptr && impact != nullptr && off != nullptr && lead != nullptr) << "player " << p;
        EXPECT_EQ(cut->player, owner);
        EXPECT_EQ(impact->player, owner);
        EXPECT_EQ(off->player, owner);
        EXPECT_EQ(lead->player, owner);
        EXPECT_EQ(off->portrait, Marker<C3DPanelGui>(p, "Portrait"));
        EXPECT_EQ(off->frame, Marker<C3DPanelGui>(p, "Frame"));
        EXPECT_EQ(off->livesText, CPlayerHud::TextAt(Named((std::to_string(p) + "Lives").c_str())));
        EXPECT_FLOAT_EQ(off->rangeAbove, kMarkerRangeAbove);
        EXPECT_FLOAT_EQ(off->rangeOther, kMarkerRangeOther);
        EXPECT_FLOAT_EQ(off->minimumScale, kMarkerMinimumScale);
        EXPECT_STREQ(lead->showEvent, "OnLeadTaken");
        EXPECT_STREQ(lead->hideEvent, "OnLeadLost");
        EXPECT_EQ(lead->showTime, kMarkerShowUntilHidden);
        // The flashes and the triggered marker wait hidden; the portrait takes its designer scale.
        EXPECT_FALSE(NodeShownNamed(std::to_string(p) + "Cut"));
        EXPECT_FALSE(NodeShownNamed(std::to_string(p) + "Impact"));
        EXPECT_FALSE(NodeShownNamed(std::to_string(p) + "Lead"));
        EXPECT_FLOAT_EQ(NodeScale(std::to_string(p) + "Portrait").x, kMarkerPanelXScale);
        EXPECT_FLOAT_EQ(NodeScale(std::to_string(p) + "Portrait").y, 2.0f);
    }
}

// Which message cut the rope: one this player cut, or its own cut by an object.
enum class CutBy { Player, Object };
struct CutCase {
    const char* name;
    CutBy by;
};

class MarkerCutRope : public MarkerRig, public ::testing::WithParamInterface<CutCase> {
protected:
    void Cut(CWendralPlayer* who, const Vector4& at)
    {
        if (GetParam().by == CutBy::Player) {
            PlayerMessage_CutRope cut;
            cut.point = at;
            cut.owner = who == player_ ? other_ : player_;
            who->Post(&cut);
        } else {
            PlayerMessage_RopeCut cut;
            cut.point = at;
            who->Post(&cut);
        }
    }
};

TEST_P(MarkerCutRope, FlashesAtTheCutForFourTenthsOfASecond)
{
    OpenMarkers();
    ASSERT_FALSE(HasFatalFailure());
    auto* flash = Marker<CPlayerInGameGuiCutRope>(0, "Cut");
    ASSERT_NE(flash, nullptr);
    const Vector4 at{420.0f, 730.0f, 0.0f, 1.0f};
    Cut(player_, at);
    EXPECT_TRUE(NodeShownNamed("0Cut"));
    EXPECT_FALSE(NodeShownNamed("1Cut")) << "the other player's marker does not flash";
    EXPECT_FLOAT_EQ(NodePosition("0Cut").x, at.x);
    EXPECT_FLOAT_EQ(NodePosition("0Cut").y, at.y);
    MarkerFrames(flash, FramesFor(kCutRopeShowTime) - 1);
    EXPECT_TRUE(NodeShownNamed("0Cut")) << "one frame before its time";
    MarkerFrames(flash, 1);
    EXPECT_FALSE(NodeShownNamed("0Cut"));
}

// A second cut 0.3 s after the first moves the flash and holds it 0.4 s from then.
TEST_P(MarkerCutRope, ASecondCutMovesTheFlashAndRestartsItsTime)
{
    OpenMarkers();
    ASSERT_FALSE(HasFatalFailure());
    auto* flash = Marker<CPlayerInGameGuiCutRope>(0, "Cut");
    ASSERT_NE(flash, nullptr);
    Cut(player_, {100.0f, 200.0f, 0.0f, 1.0f});
    MarkerFrames(flash, FramesFor(0.3f));
    const Vector4 second{640.0f, 360.0f, 0.0f, 1.0f};
    Cut(player_, second);
    EXPECT_FLOAT_EQ(NodePosition("0Cut").x, second.x);
    EXPECT_FLOAT_EQ(NodePosition("0Cut").y, second.y);
    MarkerFrames(flash, FramesFor(kCutRopeShowTime) - 1);
    EXPECT_TRUE(NodeShownNamed("0Cut")) << "0.7 s after the first cut, still 0.4 s of the second";
    MarkerFrames(flash, 1);
    EXPECT_FALSE(NodeShownNamed("0Cut"));
}

INSTANTIATE_TEST_SUITE_P(Cuts, MarkerCutRope,
                         ::testing::Values(CutCase{"ByThisPlayer", CutBy::Player},
                                           CutCase{"ByAnObject", CutBy::Object}),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST_F(MarkerRig, TheCutMarkerTakesTheCharactersColourAtTheStart)
{
    OpenMarkers();
    ASSERT_FALSE(HasFatalFailure());
    const uint32_t looksClass = HashName(kPlayerHudResourceClass);
    looksRecord_ = std::make_unique<test_support::TestEntityClassResource>(
        RefdWriter(looksClass, 0).Field(kHudColourKey, kPropColour).Build(), HashName("marker looks"));
    resourcesRecord_ = std::make_unique<test_support::TestEntityClassResource>(
        RefdWriter(HashName("PlayerResources"), 0).Field(HashName("m_HudResource"), kPropNode).Build(),
        HashName("marker resources"));
    CQEntityClass* looks = looksRecord_->NewInstance(*FindTypeDescriptor(looksClass, nullptr));
    CQEntityClass* resources = resourcesRecord_->NewInstance(*FindTypeDescriptor(HashName("PlayerResources"), nullptr));
    ASSERT_TRUE(looks != nullptr && resources != nullptr);
    const uint8_t colour[4] = {100, 50, 25, 127};
    ASSERT_NE(HudFieldIn<uint8_t>(looks, kHudColourKey), nullptr);
    ASSERT_NE(HudFieldIn<NodeValue>(resources, HashName("m_HudResource")), nullptr);
    std::memcpy(HudFieldIn<uint8_t>(looks, kHudColourKey), colour, 4);
    CQWorldNode* looksNode = Named("Looks");
    ASSERT_NE(looksNode, nullptr);
    looksNode->EntityInstance() = looks;
    PointNodeValueAt(HudFieldIn<NodeValue>(resources, HashName("m_HudResource")), looksNode);
    start_.playerResources[0] = resources;
    start_.playerCount = 2;
    PostGameEvent("OnGameStart", nullptr, &start_);
    const Vector4 got = Marker<CPlayerInGameGuiCutRope>(0, "Cut")->materialParameter;
    EXPECT_FLOAT_EQ(got.x, 100.0f);
    EXPECT_FLOAT_EQ(got.y, 50.0f);
    EXPECT_FLOAT_EQ(got.z, 25.0f);
    const Vector4 untouched = Marker<CPlayerInGameGuiCutRope>(1, "Cut")->materialParameter;
    EXPECT_FLOAT_EQ(untouched.x, 1.0f) << "player 1 has no resources in the record";
    looksNode->EntityInstance() = nullptr;
    looks->Release();
    resources->Release();
}

struct ImpactCase {
    const char* name;
    float ownMass;
    float otherMass;
    bool flashes;
};

class MarkerImpact : public MarkerRig, public ::testing::WithParamInterface<ImpactCase> {};

// The impact flash follows the heavier player's ram, at the point where the two met.
TEST_P(MarkerImpact, FlashesWhereTheHeavierPlayerRams)
{
    OpenMarkers();
    ASSERT_FALSE(HasFatalFailure());
    auto* flash = Marker<CPlayerInGameGuiImpact>(0, "Impact");
    ASSERT_NE(flash, nullptr);
    ASSERT_NE(StatisticsOf(player_), nullptr);
    PlayerMessage_HitPlayer hit;
    hit.other = other_;
    hit.point = {512.0f, 384.0f, 0.0f, 1.0f};
    hit.ownMass = GetParam().ownMass;
    hit.otherMass = GetParam().otherMass;
    player_->Post(&hit);
    EXPECT_EQ(NodeShownNamed("0Impact"), GetParam().flashes);
    EXPECT_FALSE(NodeShownNamed("1Impact"));
    if (!GetParam().flashes)
        return;
    EXPECT_FLOAT_EQ(NodePosition("0Impact").x, hit.point.x);
    EXPECT_FLOAT_EQ(NodePosition("0Impact").y, hit.point.y);
    MarkerFrames(flash, FramesFor(kImpactShowTime) - 1);
    EXPECT_TRUE(NodeShownNamed("0Impact"));
    MarkerFrames(flash, 1);
    EXPECT_FALSE(NodeShownNamed("0Impact"));
}

INSTANTIATE_TEST_SUITE_P(Rams, MarkerImpact,
                         ::testing::Values(ImpactCase{"HeavierRams", 2.0f, 1.0f, true},
                                           ImpactCase{"LighterIsRammed", 1.0f, 2.0f, false},
                                           ImpactCase{"EqualMasses", 1.0f, 1.0f, false}),
                         [](const ::testing::TestParamInfo<ImpactCase>& info) { return std::string(info.param.name); });

// The off-screen marker's placement: a camera at (1000, 500, 1000) looking along z with 90
// degrees across and 60 up and down; the players stand at z 0, 1000 from the camera's plane.
constexpr float kCamX = 1000.0f;
constexpr float kCamY = 500.0f;
constexpr float kCamZ = 1000.0f;
constexpr float kFovH = 90.0f;
constexpr float kFovV = 60.0f;

enum class Edge { None, Top, Bottom, Left, Right };
struct OffScreenCase {
    const char* name;
    // The player's offset from the view's edge it lies beyond, as a multiple of its radius
    // past the point where the sphere leaves the view (0: just touching; negative: inside).
    Edge edge;
    float beyond;  // units past the edge line at the player's depth (the centre's distance)
    float along;   // the other coordinate, from the camera
    float rangeAbove;
};

float HalfHeight()
{
    return std::tan(kFovV * 0.5f * 3.14159265f / 180.0f) * kCamZ;
}
float HalfWidth()
{
    return std::tan(kFovH * 0.5f * 3.14159265f / 180.0f) * kCamZ;
}

class MarkerOffScreen : public MarkerRig, public ::testing::WithParamInterface<OffScreenCase> {};

TEST_P(MarkerOffScreen, SitsAtTheViewsEdgeScaledByItsDistance)
{
    const OffScreenCase c = GetParam();
    MarkerSettings settings;
    settings.rangeAbove = c.rangeAbove;
    OpenMarkers(settings);
    ASSERT_FALSE(HasFatalFailure());
    auto* marker = Marker<CPlayerInGameGuiOutOfScreen>(0, "Off");
    ASSERT_NE(marker, nullptr);
    CQCamera* camera = MakeCamera(kCamX, kCamY, kCamZ, kFovH, kFovV);
    player_->active = 1;
    player_->waitingForRespawn = 0;
    PostGameEvent("OnPlayerSpawn", nullptr, &player_->nodeBlock);
    const float radius = player_->CollisionRadius();
    const float h = HalfHeight();
    const float w = HalfWidth();
    Vector4 at{kCamX + c.along, kCamY + c.along, 0.0f, 1.0f};
    // The edge line at the player's depth and the sphere's extra reach past it: a sphere
    // touching the slanted side plane has its centre radius / cos(half angle) past the line.
    const float pastV = radius / std::cos(kFovV * 0.5f * 3.14159265f / 180.0f);
    const float pastH = radius / std::cos(kFovH * 0.5f * 3.14159265f / 180.0f);
    switch (c.edge) {
    case Edge::Top: at.y = kCamY + h + c.beyond; break;
    case Edge::Bottom: at.y = kCamY - h - c.beyond; break;
    case Edge::Left: at.x = kCamX - w - c.beyond; break;
    case Edge::Right: at.x = kCamX + w + c.beyond; break;
    case Edge::None: break;
    }
    player_->node->TransformField()->position = at;
    marker->Update(camera);
    const bool vertical = c.edge == Edge::Top || c.edge == Edge::Bottom;
    const bool outside = c.edge != Edge::None && c.beyond > (vertical ? pastV : pastH);
    EXPECT_EQ(NodeShownNamed("0Portrait"), outside);
    EXPECT_EQ(NodeShownNamed("0Frame"), outside);
    if (!outside)
        return;
    const float half = kMarkerPanelYScale * 0.5f;
    const Vector4 placed = NodePosition("0Off");
    float range = kMarkerRangeOther;
    switch (c.edge) {
    case Edge::Top:
        EXPECT_FLOAT_EQ(placed.x, at.x);
        EXPECT_FLOAT_EQ(placed.y, kCamY + h - half);
        range = c.rangeAbove;
        break;
    case Edge::Bottom:
        EXPECT_FLOAT_EQ(placed.x, at.x);
        EXPECT_FLOAT_EQ(placed.y, kCamY - h + half);
        break;
    case Edge::Left:
        EXPECT_FLOAT_EQ(placed.x, kCamX - w + half);
        EXPECT_FLOAT_EQ(placed.y, at.y);
        break;
    default:
        EXPECT_FLOAT_EQ(placed.x, kCamX + w - half);
        EXPECT_FLOAT_EQ(placed.y, at.y);
        break;
    }
    EXPECT_FLOAT_EQ(placed.z, 0.0f);
    // The lives text sits where the marker is on the screen, in the world's overlay units.
    const BehaviourStringOverlay* lives = marker->livesText;
    ASSERT_NE(lives, nullptr);
    EXPECT_NEAR(Channel(lives, kOverlayPositionX), (placed.x - kCamX) / w * World()->headerFloats[0] * 0.5f, 1e-3f);
    EXPECT_NEAR(Channel(lives, kOverlayPositionY), (placed.y - kCamY) / h * World()->headerFloats[1] * 0.5f, 1e-3f);
    float factor = range > 0.0f ? 1.0f - c.beyond / range : 1.0f;
    factor = factor < kMarkerMinimumScale ? kMarkerMinimumScale : factor > 1.0f ? 1.0f : factor;
    EXPECT_NEAR(NodeScale("0Portrait").x, kMarkerPanelXScale * factor, 1e-4f);
    EXPECT_NEAR(NodeScale("0Portrait").y, 2.0f * factor, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(
    Places, MarkerOffScreen,
    ::testing::Values(OffScreenCase{"InTheMiddle", Edge::None, 0.0f, 0.0f, kMarkerRangeAbove},
                      // Exactly on the top edge line the player is inside the view: no marker.
                      OffScreenCase{"OnTheTopEdge", Edge::Top, 0.0f, 0.0f, kMarkerRangeAbove},
                      OffScreenCase{"HalfOutAtTheRight", Edge::Right, 1.0f, 0.0f, kMarkerRangeAbove},
                      OffScreenCase{"AboveTheTop", Edge::Top, 120.0f, 30.0f, kMarkerRangeAbove},
                      OffScreenCase{"BelowTheBottom", Edge::Bottom, 60.0f, -40.0f, kMarkerRangeAbove},
                      OffScreenCase{"PastTheRight", Edge::Right, 80.0f, 20.0f, kMarkerRangeAbove},
                      OffScreenCase{"FarBeyondTheLeft", Edge::Left, 5000.0f, 0.0f, kMarkerRangeAbove},
                      // A range of 0 gives no shrinking instead of a division by zero.
                      OffScreenCase{"AboveWithARangeOfZero", Edge::Top, 150.0f, 0.0f, 0.0f}),
    [](const ::testing::TestParamInfo<OffScreenCase>& info) { return std::string(info.param.name); });

// The marker keeps the view's angles between frames: a camera that zooms out and back in moves
// the edge, and the marker follows it from the next frame on.
TEST_F(MarkerRig, TheOffScreenMarkerFollowsTheCamerasZoomFromFrameToFrame)
{
    OpenMarkers(MarkerSettings{});
    ASSERT_FALSE(HasFatalFailure());
    auto* marker = Marker<CPlayerInGameGuiOutOfScreen>(0, "Off");
    ASSERT_NE(marker, nullptr);
    player_->active = 1;
    player_->waitingForRespawn = 0;
    PostGameEvent("OnPlayerSpawn", nullptr, &player_->nodeBlock);
    const float half = kMarkerPanelYScale * 0.5f;
    const float degrees = 3.14159265f / 180.0f;
    // Above the top of a view 60 degrees high, inside one 120 degrees high.
    player_->node->TransformField()->position = {kCamX, kCamY + HalfHeight() + 300.0f, 0.0f, 1.0f};
    struct Step {
        float fovV;
        bool shown;
    };
    const Step steps[] = {{kFovV, true}, {120.0f, false}, {kFovV, true}, {40.0f, true}};
    for (const Step& step : steps) {
        marker->Update(MakeCamera(kCamX, kCamY, kCamZ, kFovH, step.fovV));
        EXPECT_EQ(NodeShownNamed("0Portrait"), step.shown) << step.fovV;
        if (step.shown) {
            EXPECT_FLOAT_EQ(NodePosition("0Off").y, kCamY + std::tan(step.fovV * 0.5f * degrees) * kCamZ - half)
                << step.fovV;
        }
    }
}

// The lives text is placed again only when its place differs or something moves it: a value
// set elsewhere and a move under way are both put back at once to the marker's place.
TEST_F(MarkerRig, TheLivesTextKeepsToTheMarkersPlaceWhateverElseSetsOrMovesIt)
{
    OpenMarkers(MarkerSettings{});
    ASSERT_FALSE(HasFatalFailure());
    auto* marker = Marker<CPlayerInGameGuiOutOfScreen>(0, "Off");
    ASSERT_NE(marker, nullptr);
    BehaviourStringOverlay* lives = marker->livesText;
    ASSERT_NE(lives, nullptr);
    player_->active = 1;
    player_->waitingForRespawn = 0;
    PostGameEvent("OnPlayerSpawn", nullptr, &player_->nodeBlock);
    CQCamera* camera = MakeCamera(kCamX, kCamY, kCamZ, kFovH, kFovV);
    player_->node->TransformField()->position = {kCamX + 50.0f, kCamY + HalfHeight() + 300.0f, 0.0f, 1.0f};
    marker->Update(camera);
    const float x = Channel(lives, kOverlayPositionX);
    const float y = Channel(lives, kOverlayPositionY);
    ASSERT_NE(y, 0.0f);
    struct Disturbance {
        const char* name;
        void (*apply)(BehaviourStringOverlay* text);
    };
    const Disturbance disturbances[] = {
        {"nothing", [](BehaviourStringOverlay*) {}},
        {"values set elsewhere",
         [](BehaviourStringOverlay* text) {
             SetAnimatedFloat(&text->channels.channel[kOverlayPositionX], 0.0f, 0);
             SetAnimatedFloat(&text->channels.channel[kOverlayPositionY], 0.0f, 0);
         }},
        // Starting from where the text is, so that only the running move differs.
        {"a move under way", [](BehaviourStringOverlay* text) { text->AlterToPositionXYZ(0.0f, 0.0f, 0.0f, 1.0f, 0, 0); }},
    };
    for (const Disturbance& d : disturbances) {
        d.apply(lives);
        marker->Update(camera);
        EXPECT_FLOAT_EQ(Channel(lives, kOverlayPositionX), x) << d.name;
        EXPECT_FLOAT_EQ(Channel(lives, kOverlayPositionY), y) << d.name;
        EXPECT_FALSE(Running(lives, kOverlayPositionX)) << d.name;
        EXPECT_FALSE(Running(lives, kOverlayPositionY)) << d.name;
    }
    // A marker that moves takes its text along.
    player_->node->TransformField()->position = {kCamX - 80.0f, kCamY + HalfHeight() + 300.0f, 0.0f, 1.0f};
    marker->Update(camera);
    EXPECT_LT(Channel(lives, kOverlayPositionX), x);
    EXPECT_FLOAT_EQ(Channel(lives, kOverlayPositionY), y);
}

// The panels' state is set every frame; their behaviours hear of it only when it changes (a
// sound emitter on a panel plays each time it is told to show).
TEST_F(MarkerRig, TheOffScreenPanelsAreToldOnlyWhenTheyAppearOrGo)
{
    OpenMarkers(MarkerSettings{});
    ASSERT_FALSE(HasFatalFailure());
    auto* marker = Marker<CPlayerInGameGuiOutOfScreen>(0, "Off");
    ASSERT_NE(marker, nullptr);
    CQWorldNode* portrait = Named("0Portrait");
    ASSERT_NE(portrait, nullptr);
    auto* listener = new test_support::LoggingBehaviour(portrait, kBehaviourKindUser, "panel");
    ASSERT_EQ(portrait->AddBehaviour(listener), 1);
    player_->active = 1;
    player_->waitingForRespawn = 0;
    PostGameEvent("OnPlayerSpawn", nullptr, &player_->nodeBlock);
    CQCamera* camera = MakeCamera(kCamX, kCamY, kCamZ, kFovH, kFovV);
    const Vector4 inside = {kCamX, kCamY, 0.0f, 1.0f};
    const Vector4 above = {kCamX, kCamY + HalfHeight() + 300.0f, 0.0f, 1.0f};
    player_->node->TransformField()->position = inside;
    marker->Update(camera);
    ASSERT_FALSE(NodeShownNamed("0Portrait"));
    test_support::BehaviourLog().clear();
    for (const Vector4& at : {above, above, above, inside, inside, above}) {
        player_->node->TransformField()->position = at;
        marker->Update(camera);
    }
    std::vector<std::string> told;
    for (const std::string& entry : test_support::BehaviourLog())
        if (entry.rfind("panel:OnShow", 0) == 0)
            told.push_back(entry);
    EXPECT_EQ(told, (std::vector<std::string>{"panel:OnShow 1", "panel:OnShow 0", "panel:OnShow 1"}));
    EXPECT_TRUE(NodeShownNamed("0Portrait"));
    EXPECT_TRUE(NodeShownNamed("0Frame"));
}

TEST_F(MarkerRig, TheOffScreenMarkerWaitsForACameraAndAnActivePlayer)
{
    OpenMarkers();
    ASSERT_FALSE(HasFatalFailure());
    auto* marker = Marker<CPlayerInGameGuiOutOfScreen>(0, "Off");
    ASSERT_NE(marker, nullptr);
    player_->node->TransformField()->position = {kCamX, kCamY + 5000.0f, 0.0f, 1.0f};
    const Vector4 before = NodePosition("0Off");
    player_->active = 1;
    marker->Update(nullptr);
    EXPECT_FLOAT_EQ(NodePosition("0Off").y, before.y) << "no camera";
    player_->active = 0;
    marker->Update(MakeCamera(kCamX, kCamY, kCamZ, kFovH, kFovV));
    EXPECT_FLOAT_EQ(NodePosition("0Off").y, before.y) << "an inactive player";
    player_->active = 1;
    marker->Update(camera_);
    EXPECT_FLOAT_EQ(NodePosition("0Off").y, kCamY + HalfHeight() - kMarkerPanelYScale * 0.5f);
}

std::u16string MarkerText(const BehaviourStringOverlay* overlay)
{
    return TextOf(overlay);
}

// A solo game: a death shows the lives for 5 s once the player waits to respawn; a spawn
// writes them and shows them 2 s more.
TEST_F(MarkerRig, LivesShowFiveSecondsAfterADeathAndTwoAfterASpawn)
{
    OpenMarkers();
    ASSERT_FALSE(HasFatalFailure());
    auto* marker = Marker<CPlayerInGameGuiOutOfScreen>(0, "Off");
    ASSERT_NE(marker, nullptr);
    StartedFromLevelSelection = true;
    start_.playerCount = 1;
    PostGameEvent("OnGameStart", nullptr, &start_);
    ASSERT_TRUE(marker->solo);
    CQCamera* camera = MakeCamera(player_->WorldPosition().x, player_->WorldPosition().y, kCamZ, kFovH, kFovV);
    player_->active = 1;
    player_->lives = 4;
    PostGameEvent("OnPlayerSpawn", nullptr, &player_->nodeBlock);
    EXPECT_EQ(MarkerText(marker->livesText), u"x4");
    marker->Update(camera);
    EXPECT_FALSE(NodeShownNamed("0Lives")) << "a spawn alone does not raise the lives display";

    PlayerMessage_Died died;
    player_->Post(&died);
    EXPECT_FALSE(NodeShownNamed("0Portrait"));
    player_->waitingForRespawn = 1;
    player_->respawnOnInput = 1;
    marker->Update(camera);  // the wait raises the display
    const float step = timedelta;
    int shownFrames = 0;
    for (int i = 0; i < int(8.0f / step); ++i) {
        marker->Update(camera);
        shownFrames += NodeShownNamed("0Lives") ? 1 : 0;
    }
    EXPECT_NEAR(float(shownFrames) * step, kDeathLivesTime, 2.0f * step);
    EXPECT_FALSE(NodeShownNamed("0Lives"));

    // Dying again and spawning while the lives show: 2 s more from the spawn.
    player_->Post(&died);
    marker->Update(camera);
    player_->waitingForRespawn = 0;
    player_->respawnOnInput = 0;
    player_->lives = 3;
    PostGameEvent("OnPlayerSpawn", nullptr, &player_->nodeBlock);
    EXPECT_EQ(MarkerText(marker->livesText), u"x3");
    shownFrames = 0;
    for (int i = 0; i < int(8.0f / step); ++i) {
        marker->Update(camera);
        shownFrames += NodeShownNamed("0Lives") ? 1 : 0;
    }
    EXPECT_NEAR(float(shownFrames) * step, kSpawnLivesTime, 2.0f * step);
    StartedFromLevelSelection = false;
}

TEST_F(MarkerRig, ABlinkShowsTheDeadPortraitAndEndsShown)
{
    OpenMarkers();
    ASSERT_FALSE(HasFatalFailure());
    auto* marker = Marker<CPlayerInGameGuiOutOfScreen>(0, "Off");
    ASSERT_NE(marker, nullptr);
    int alive = 0, dead = 0;
    marker->portraitAlive = reinterpret_cast<CQResource*>(&alive);
    marker->portraitDead = reinterpret_cast<CQResource*>(&dead);
    player_->active = 1;
    PostGameEvent("OnPlayerSpawn", nullptr, &player_->nodeBlock);
    player_->waitingForRespawn = 1;  // no placement: the blink alone decides
    CQCamera* camera = MakeCamera(kCamX, kCamY, kCamZ, kFovH, kFovV);
    marker->StartBlink(2.0f);
    EXPECT_EQ(marker->portrait->texture, &dead);
    int hidden = 0;
    const int frames = int(2.0f / timedelta + 0.5f);
    for (int i = 0; i < frames; ++i) {
        marker->Update(camera);
        hidden += NodeShownNamed("0Portrait") ? 0 : 1;
    }
    EXPECT_GT(hidden, 0) << "the portrait blinks";
    EXPECT_LT(hidden, frames);
    EXPECT_TRUE(NodeShownNamed("0Portrait")) << "shown once the blink is over";
    marker->ShowAlivePortrait();
    EXPECT_EQ(marker->portrait->texture, &alive);
    marker->portrait->SetTexture(nullptr);
    marker->portraitAlive = marker->portraitDead = nullptr;
}

// The triggered marker: designer events with {player node, value}.
struct TriggerCase {
    const char* name;
    const char* showEvent;
    int32_t markerValueBefore;
    int32_t value;
    bool aboutOtherPlayer;
    bool shown;
    int32_t markerValueAfter;
};

class MarkerTriggered : public MarkerRig, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(MarkerTriggered, ShowsForItsPlayerWhenTheValueRises)
{
    const TriggerCase c = GetParam();
    MarkerSettings settings;
    settings.showEvent = c.showEvent;
    OpenMarkers(settings);
    ASSERT_FALSE(HasFatalFailure());
    player_->markerValue = c.markerValueBefore;
    PlayerValueBlock event;
    event.node = c.aboutOtherPlayer ? other_->node : player_->node;
    event.value = c.value;
    PostGameEvent(c.showEvent, nullptr, &event);
    EXPECT_EQ(NodeShownNamed("0Lead"), c.shown);
    EXPECT_EQ(player_->markerValue, c.markerValueAfter);
    // The other player's marker value starts at 0, below every value of the table.
    EXPECT_EQ(NodeShownNamed("1Lead"), c.aboutOtherPlayer);
}

INSTANTIATE_TEST_SUITE_P(
    Events, MarkerTriggered,
    ::testing::Values(TriggerCase{"AHigherValueShows", "OnLeadTaken", 0, 3, false, true, 3},
                      TriggerCase{"ALowerValueDoesNot", "OnLeadTaken", 5, 2, false, false, 5},
                      TriggerCase{"AnEqualValueDoesNot", "OnLeadTaken", 4, 4, false, false, 4},
                      TriggerCase{"BecameSecondShowsWhateverTheValue", "OnBecameSecond", 5, 0, false, true, 5},
                      TriggerCase{"BecameFirstShowsWhateverTheValue", "OnBecameFirst", 9, 1, false, true, 9},
                      TriggerCase{"AnotherPlayersEventLeavesItHidden", "OnLeadTaken", 0, 3, true, false, 0}),
    [](const ::testing::TestParamInfo<TriggerCase>& info) { return std::string(info.param.name); });

TEST_F(MarkerRig, WithShowTimeMinusOneTheMarkerStaysUntilItsHideEvent)
{
    OpenMarkers();
    ASSERT_FALSE(HasFatalFailure());
    auto* lead = Marker<CPlayerInGameGuiTriggered>(0, "Lead");
    ASSERT_NE(lead, nullptr);
    player_->node->Show(1, 0);  // as a spawned player is
    PlayerValueBlock event{player_->node, 2};
    PostGameEvent("OnLeadTaken", nullptr, &event);
    ASSERT_TRUE(NodeShownNamed("0Lead"));
    MarkerFrames(lead, FramesFor(30.0f));
    EXPECT_TRUE(NodeShownNamed("0Lead"));
    EXPECT_EQ(player_->markerValue, 2);
    PlayerValueBlock otherHide{other_->node, 0};
    PostGameEvent("OnLeadLost", nullptr, &otherHide);
    EXPECT_TRUE(NodeShownNamed("0Lead")) << "another player's hide event";
    PostGameEvent("OnLeadLost", nullptr, &event);
    EXPECT_FALSE(NodeShownNamed("0Lead"));
    EXPECT_EQ(player_->markerValue, 0);
}

TEST_F(MarkerRig, AShowTimeHidesTheMarkerAndResetsTheValue)
{
    MarkerSettings settings;
    settings.showTime = 0.5f;
    OpenMarkers(settings);
    ASSERT_FALSE(HasFatalFailure());
    auto* lead = Marker<CPlayerInGameGuiTriggered>(0, "Lead");
    ASSERT_NE(lead, nullptr);
    player_->node->Show(1, 0);
    PlayerValueBlock event{player_->node, 7};
    PostGameEvent("OnLeadTaken", nullptr, &event);
    MarkerFrames(lead, FramesFor(0.5f) - 1);
    EXPECT_TRUE(NodeShownNamed("0Lead"));
    EXPECT_EQ(player_->markerValue, 7);
    MarkerFrames(lead, 1);
    EXPECT_FALSE(NodeShownNamed("0Lead"));
    EXPECT_EQ(player_->markerValue, 0);
}

TEST_F(MarkerRig, TheTriggeredMarkerHidesWhileItsPlayerCannotBeSeen)
{
    OpenMarkers();
    ASSERT_FALSE(HasFatalFailure());
    auto* lead = Marker<CPlayerInGameGuiTriggered>(0, "Lead");
    ASSERT_NE(lead, nullptr);
    PlayerValueBlock event{player_->node, 1};
    PostGameEvent("OnLeadTaken", nullptr, &event);
    ASSERT_TRUE(NodeShownNamed("0Lead"));
    player_->node->Show(0, 0);
    lead->OnSectorUpdate();
    EXPECT_FALSE(NodeShownNamed("0Lead"));
    player_->node->Show(1, 0);
    lead->OnSectorUpdate();
    EXPECT_TRUE(NodeShownNamed("0Lead")) << "back with its player";
}

TEST_F(MarkerRig, ALongEventNameIsReadBoundedAndTerminated)
{
    MarkerSettings settings;
    settings.showEvent = std::string(40, 'E');
    OpenMarkers(settings);
    ASSERT_FALSE(HasFatalFailure());
    auto* lead = Marker<CPlayerInGameGuiTriggered>(0, "Lead");
    ASSERT_NE(lead, nullptr);
    EXPECT_LT(std::strlen(lead->showEvent), size_t(kMarkerEventNameSize));
    EXPECT_EQ(std::string(lead->showEvent), std::string(std::strlen(lead->showEvent), 'E'));
}

} // namespace
} // namespace resource_tests

namespace resource_tests {
namespace {

using namespace player_markers_rig;

// Frames of every marker of both players, with flashes shown, the off-screen marker placing
// itself, showing lives and blinking and the triggered marker counting, take nothing from the
// heap.
TEST_F(MarkerRig, AFrameOfMarkersAllocatesNothing)
{
    MarkerSettings settings;
    settings.showTime = 3.0f;
    OpenMarkers(settings);
    ASSERT_FALSE(HasFatalFailure());
    StartedFromLevelSelection = true;
    start_.playerCount = 2;
    PostGameEvent("OnGameStart", nullptr, &start_);
    CQCamera* camera = MakeCamera(kCamX, kCamY, kCamZ, kFovH, kFovV);
    g_currentCamera = camera;
    for (CWendralPlayer* p : {player_, other_}) {
        p->active = 1;
        p->node->Show(1, 0);
        PostGameEvent("OnPlayerSpawn", nullptr, &p->nodeBlock);
        PlayerValueBlock lead{p->node, 1};
        PostGameEvent("OnLeadTaken", nullptr, &lead);
        PlayerMessage_RopeCut cut;
        p->Post(&cut);
    }
    player_->node->TransformField()->position = {kCamX, kCamY + 5000.0f, 0.0f, 1.0f};
    other_->node->TransformField()->position = {kCamX - 5000.0f, kCamY, 0.0f, 1.0f};
    auto frame = [this] {
        for (int p = 0; p < 2; ++p) {
            Marker<CPlayerInGameGuiCutRope>(p, "Cut")->OnSectorUpdate();
            Marker<CPlayerInGameGuiImpact>(p, "Impact")->OnSectorUpdate();
            Marker<CPlayerInGameGuiOutOfScreen>(p, "Off")->OnSectorUpdate();
            Marker<CPlayerInGameGuiTriggered>(p, "Lead")->OnSectorUpdate();
            if (BehaviourOverlay* lives = CPlayerHud::OverlayAt(Named((std::to_string(p) + "Lives").c_str())))
                lives->Refresh();
        }
    };
    frame();
    Marker<CPlayerInGameGuiOutOfScreen>(0, "Off")->StartBlink(1.0f);
    PlayerMessage_Died died;
    other_->Post(&died);
    other_->waitingForRespawn = 1;
    other_->respawnOnInput = 1;
    test_support::ScopedHeap heap(1 << 20, true);
    const uint32_t before = heap.get()->blocksUsed;
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        for (int i = 0; i < 400; ++i)
            frame();
    }
    EXPECT_EQ(heap.get()->blocksUsed, before);
    EXPECT_TRUE(NodeShownNamed("0Portrait")) << "player 0 stays past the top";
    EXPECT_FALSE(NodeShownNamed("0Lead")) << "the triggered markers ran out their 3 s";
    g_currentCamera = nullptr;
    StartedFromLevelSelection = false;
}

} // namespace
} // namespace resource_tests
