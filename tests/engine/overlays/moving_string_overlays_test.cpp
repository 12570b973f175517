// The circular and scrolling strings without a display: bending by arc and text width and
// turning by running time against corners worked out by hand, scrolling at 60 units a minute
// across and up with its period, the alignments' shifts, fade bands and their half-size limit,
// hidden edge glyphs; then the overlays themselves on a world whose running time is set, with
// and without their designer data, and bad settings that must leave the quads finite.

#include "engine/overlays/moving_string_overlays.h"

#include "engine/core/current_world.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "display/text/font.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/case_names.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/moving_string_case.h"
#include "support/package_writer.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

namespace {

using korvex::overlay::BehaviourCircularStringOverlay;
using korvex::overlay::BehaviourScrollingStringOverlay;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BendGlyphQuads;
using korvex::overlay::ScrollFrame;
using korvex::overlay::ScrollGlyphQuads;
using korvex::overlay::StringGlyphQuad;

constexpr uint32_t kMovingTurnSpeed = 0x0c24fb7f;
constexpr uint32_t kMovingArc = 0xb4831939;
constexpr uint32_t kMovingXSpeed = 0xa9e22815;
constexpr uint32_t kMovingYSpeed = 0xb2ca256d;
constexpr uint32_t kMovingFade = 0x6f349485;
constexpr double kMovingPi = 3.14159265358979323846;

// A quad of one glyph: x0..x1 across, y0 (top) .. y2 (bottom) up, opaque.
StringGlyphQuad GlyphBox(float x0, float x1, float top, float bottom)
{
    StringGlyphQuad q{};
    q.x[0] = q.x[2] = x0;
    q.x[1] = q.x[3] = x1;
    q.y[0] = q.y[1] = top;
    q.y[2] = q.y[3] = bottom;
    for (int c = 0; c < 4; ++c)
        q.main[c] = 127;
    return q;
}

// --- bending ------------------------------------------------------------------------------

struct BendCase {
    const char* name;
    float arc, textWidth, turnsPerMinute, seconds;
    float x, y;                  // one corner before
    float expectX, expectY;      // and after, worked out by hand
};

void PrintTo(const BendCase& c, std::ostream* os)
{
    *os << c.name;
}

const BendCase kBendCases[] = {
    {"HalfArcStartsOnTheRightAxis", 180, 100, 0, 0, 0, 20, 20, 0},
    {"HalfArcPutsTheMiddleOnTop", 180, 100, 0, 0, 50, 20, 0, 20},
    {"HalfArcEndsOnTheLeft", 180, 100, 0, 0, 100, 20, -20, 0},
    {"FullArcClosesAtTheTextsEnd", 360, 100, 0, 0, 100, 10, 10, 0},
    {"FullArcQuarterWidthIsAQuarterTurn", 360, 100, 0, 0, 25, 10, 0, 10},
    {"FifteenTurnsAMinuteTurnAQuarterInASecond", 90, 100, 15, 1, 0, 10, 0, 10},
    {"TurnAddsToTheArc", 90, 100, 15, 1, 100, 10, -10, 0},
    {"OneTurnAMinuteIsRoundAgainAfterAMinute", 90, 100, 1, 60, 100, 10, 0, 10},
    {"ACornerBelowTheAxisLiesAcrossTheCentre", 180, 100, 0, 0, 0, -10, -10, 0},
    {"TextOfWidthZeroStaysStraight", 360, 0, 15, 1, 30, 10, 30, 10},
};

class MovingBend : public testing::TestWithParam<BendCase> {};

TEST_P(MovingBend, EachCornerGoesToItsAngleAtItsRadius)
{
    const BendCase& c = GetParam();
    StringGlyphQuad quads[2] = {GlyphBox(c.x, c.x, c.y, c.y), GlyphBox(c.x, c.x, c.y, c.y)};
    BendGlyphQuads(quads, 2, c.arc, c.textWidth, c.turnsPerMinute, c.seconds);
    for (const StringGlyphQuad& q : quads)
        for (int corner = 0; corner < 4; ++corner) {
            EXPECT_NEAR(q.x[corner], c.expectX, 1e-3) << "corner " << corner;
            EXPECT_NEAR(q.y[corner], c.expectY, 1e-3) << "corner " << corner;
        }
}

INSTANTIATE_TEST_SUITE_P(Arc, MovingBend, testing::ValuesIn(kBendCases), test_support::CaseNameFrom(&BendCase::name));

// Glyphs that abut, leave gaps, come back to an edge seen two glyphs before, or sit at -0 and +0:
// every corner lands exactly (bit for bit) where its own angle and radius put it, however the
// sines of neighbouring corners were shared.
TEST(MovingBendSharedEdges, EveryCornerGetsExactlyItsOwnAnglesCosineAndSine)
{
    const float arc = 270.0f, width = 90.0f, turns = 0.5f, seconds = 12.5f;
    const StringGlyphQuad given[] = {
        GlyphBox(0.0f, 10.0f, 12.0f, 2.0f),   GlyphBox(10.0f, 20.0f, 12.0f, 2.0f),  // abutting
        GlyphBox(23.0f, 30.0f, 14.0f, 1.0f),                                       // a gap
        GlyphBox(10.0f, 23.0f, 12.0f, 3.0f),                                       // edges seen before
        GlyphBox(-0.0f, 0.0f, 11.0f, 4.0f),   GlyphBox(0.0f, -0.0f, 11.0f, 4.0f),   // signed zeros
        GlyphBox(30.0f, 30.0f, 9.0f, 9.0f),   GlyphBox(90.0f, 45.5f, 13.0f, 5.0f),
    };
    constexpr int kCount = int(sizeof given / sizeof given[0]);
    StringGlyphQuad quads[kCount];
    std::copy(std::begin(given), std::end(given), quads);
    BendGlyphQuads(quads, kCount, arc, width, turns, seconds);
    // The angle of a corner at x along the arc, and the turn (a quarter plus a sixteenth of a
    // revolution after 12.5 s at half a turn a minute), as the bend defines them.
    const float perUnit = arc * 3.1415927f / 180.0f / width;
    const float turn = float(0.10416666666666667 * 2.0 * kMovingPi);
    for (int i = 0; i < kCount; ++i)
        for (int corner = 0; corner < 4; ++corner) {
            SCOPED_TRACE(testing::Message() << "glyph " << i << " corner " << corner);
            const float along = perUnit * given[i].x[corner];
            const float radius = given[i].y[corner];
            const float cosine = std::cos(along) * std::cos(turn) - std::sin(along) * std::sin(turn);
            const float sine = std::sin(along) * std::cos(turn) + std::cos(along) * std::sin(turn);
            const float x = radius * cosine, y = radius * sine;
            EXPECT_EQ(std::memcmp(&quads[i].x[corner], &x, sizeof x), 0) << quads[i].x[corner] << " against " << x;
            EXPECT_EQ(std::memcmp(&quads[i].y[corner], &y, sizeof y), 0) << quads[i].y[corner] << " against " << y;
        }
}

// A string bent frame after frame through its memo lands bit for bit where bending it afresh
// puts it, whatever changed between the frames: the turn, one glyph's place, the arc, the
// number of glyphs, a corner that is not a number.
TEST(MovingBendMemo, KeptAnglesGiveWhatWorkingThemOutAfreshGives)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Frame {
        const char* what;
        float arc, seconds;
        int count;
        int moved;  // glyph moved along by 3 units, -1 none
        bool notANumber;
    };
    const Frame frames[] = {
        {"first", 270, 12.5f, 6, -1, false},        {"same again", 270, 12.5f, 6, -1, false},
        {"turned on", 270, 13.0f, 6, -1, false},    {"one glyph moved", 270, 13.0f, 6, 2, false},
        {"moved back", 270, 13.0f, 6, -1, false},   {"new arc", 180, 13.0f, 6, -1, false},
        {"fewer glyphs", 180, 14.0f, 3, -1, false}, {"all again", 180, 14.0f, 6, -1, false},
        {"a corner at NaN", 180, 14.0f, 6, -1, true}, {"NaN gone", 180, 14.0f, 6, -1, false},
    };
    korvex::overlay::BendMemo memo;
    ASSERT_TRUE(korvex::overlay::ReserveBendMemo(&memo, 6));
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.what);
        StringGlyphQuad built[6];
        for (int i = 0; i < 6; ++i) {
            const float x = float(i * 10) + (i == f.moved ? 3.0f : 0.0f);
            built[i] = GlyphBox(x, x + 9.0f, 14.0f, 4.0f + float(i));
        }
        if (f.notANumber)
            built[4].x[3] = nan;
        StringGlyphQuad kept[6], fresh[6];
        std::copy(std::begin(built), std::end(built), kept);
        std::copy(std::begin(built), std::end(built), fresh);
        BendGlyphQuads(kept, f.count, f.arc, 60.0f, 0.5f, f.seconds, &memo);
        BendGlyphQuads(fresh, f.count, f.arc, 60.0f, 0.5f, f.seconds);
        for (int i = 0; i < f.count; ++i) {
            EXPECT_EQ(std::memcmp(kept[i].x, fresh[i].x, sizeof kept[i].x), 0) << "glyph " << i;
            EXPECT_EQ(std::memcmp(kept[i].y, fresh[i].y, sizeof kept[i].y), 0) << "glyph " << i;
        }
        if (f.notANumber) {
            EXPECT_TRUE(std::isnan(kept[4].x[3]));
            EXPECT_EQ(kept[4].y[3], built[4].y[3]) << "the corner without an angle stays where it was";
            EXPECT_NE(kept[4].x[0], built[4].x[0]) << "the glyph's other corners are bent";
        }
    }
    korvex::overlay::FreeBendMemo(&memo);
    EXPECT_EQ(memo.corners, nullptr);
}

// However long the mode has run, the text stands where the turns it has made put it: ten hours
// at fifteen turns a minute is 9000 whole turns, back at the start, and a second more is a
// quarter turn.
TEST(MovingBendLongRun, AfterHoursOfWholeTurnsTheTextIsBackWhereItStarted)
{
    const struct {
        float seconds, expectX, expectY;
    } cases[] = {{36000.0f, 100.0f, 0.0f}, {36001.0f, 0.0f, 100.0f}};
    for (const auto& c : cases) {
        StringGlyphQuad q = GlyphBox(0.0f, 0.0f, 100.0f, 100.0f);
        BendGlyphQuads(&q, 1, 360.0f, 60.0f, 15.0f, c.seconds);
        EXPECT_NEAR(q.x[0], c.expectX, 2e-3) << c.seconds;
        EXPECT_NEAR(q.y[0], c.expectY, 2e-3) << c.seconds;
    }
}

// Settings that are not numbers leave the quads as they were rather than filling them with NaN.
TEST(MovingBendBadInput, SettingsThatAreNotNumbersLeaveTheQuadsFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float settings[][3] = {{nan, 100, 1}, {360, nan, 1}, {360, 100, inf}, {inf, 100, 0}, {360, 1e-39f, 0}};
    for (const auto& s : settings) {
        StringGlyphQuad q = GlyphBox(10, 20, 5, -5);
        BendGlyphQuads(&q, 1, s[0], s[1], s[2], 1.0f);
        for (int corner = 0; corner < 4; ++corner) {
            EXPECT_TRUE(std::isfinite(q.x[corner]) && std::isfinite(q.y[corner]))
                << s[0] << " " << s[1] << " " << s[2];
        }
    }
}

// --- scrolling ----------------------------------------------------------------------------

// A 100 x 40 rectangle centred on its pivot (x -50..50, y -20..20) and a text 30 wide and 10 high.
ScrollFrame MovingFrame(int alignment)
{
    ScrollFrame f;
    f.width = 100.0f;
    f.height = 40.0f;
    f.pivotX = 0.5f;
    f.pivotY = 0.5f;
    f.textWidth = 30.0f;
    f.textHeight = 10.0f;
    f.horizontalAlignment = alignment;
    return f;
}

// Where the text's first glyph (10 wide) is laid out along x for each alignment, and along y
// (10 high) at the bottom.
float LaidOutLeft(int alignment)
{
    return alignment == 0 ? -50.0f : alignment == 1 ? -50.0f + (100.0f - 30.0f) / 2.0f : 50.0f - 30.0f;
}

struct ScrollCase {
    const char* name;
    int alignment;
    float xSpeed, ySpeed, fade, seconds;
    float expectX0, expectY2;  // the glyph's left and bottom after
    int expectAlpha;
};

void PrintTo(const ScrollCase& c, std::ostream* os)
{
    *os << c.name;
}

// At 60 units a minute the text moves one unit a second: it starts TW left of (or below) the
// rectangle, and comes round every W + TW (H + TH) units.
const ScrollCase kScrollCases[] = {
    {"StartsJustLeftOfTheRectangleHidden", 0, 60, 0, 0, 0, -80, -20, 0},
    {"InsideAfterThirtyFiveSeconds", 0, 60, 0, 0, 35, -45, -20, 127},
    {"CentredTextStartsFromTheSamePlace", 1, 60, 0, 0, 35, -45, -20, 127},
    {"RightAlignedTextStartsFromTheSamePlace", 2, 60, 0, 0, 35, -45, -20, 127},
    {"ComesRoundAfterOnePeriod", 0, 60, 0, 0, 35 + 130, -45, -20, 127},
    {"ComesRoundAfterAThousandPeriods", 0, 60, 0, 0, 35 + 130000, -45, -20, 127},
    {"BackwardsReducesIntoThePeriod", 0, -60, 0, 0, 95, -45, -20, 127},
    {"FadeBandScalesByDistanceFromTheLeftEdge", 0, 60, 0, 10, 35, -45, -20, 63},
    {"FadeBandIsLimitedToHalfTheWidth", 0, 60, 0, 80, 35, -45, -20, 12},
    {"AGlyphCrossingTheRightEdgeIsHiddenWithABand", 0, 60, 0, 10, 125, 45, -20, 0},
    {"AGlyphCrossingTheRightEdgeShowsWithoutABand", 0, 60, 0, 0, 125, 45, -20, 127},
    {"AGlyphTouchingTheLeftEdgeShowsWithoutABand", 0, 60, 0, 0, 20, -60, -20, 127},
    {"AGlyphJustPastTheLeftEdgeIsHidden", 0, 60, 0, 0, 19.5f, -60.5f, -20, 0},
    {"AGlyphCrossingTheLeftEdgeIsHiddenWithABand", 0, 60, 0, 10, 20, -60, -20, 0},
    {"UpStartsTouchingTheBottomEdge", 0, 0, 60, 0, 0, -50, -30, 127},
    {"UpBelowTheBottomEdgeIsHiddenWithABand", 0, 0, 60, 5, 0, -50, -30, 0},
    {"UpInsideAfterTwentyFiveSeconds", 0, 0, 60, 0, 25, -50, -5, 127},
    {"UpComesRoundAfterOnePeriod", 0, 0, 60, 0, 25 + 50, -50, -5, 127},
    {"UpFadeBandIsLimitedToHalfTheHeight", 0, 0, 60, 50, 25, -50, -5, 95},
    {"BothAxesMoveTogether", 0, 60, 60, 0, 35, -45, 5, 127},
    {"NegativeFadeFadesNothingButHidesWhatCrosses", 0, 60, 0, -10, 125, 45, -20, 0},
    {"NegativeFadeLeavesAGlyphInsideWhole", 0, 60, 0, -10, 35, -45, -20, 127},
};

class MovingScroll : public testing::TestWithParam<ScrollCase> {};

TEST_P(MovingScroll, TheGlyphMovesByItsShiftAndFadesAtTheEdges)
{
    const ScrollCase& c = GetParam();
    const float left = LaidOutLeft(c.alignment);
    StringGlyphQuad q = GlyphBox(left, left + 10.0f, -10.0f, -20.0f);
    ScrollGlyphQuads(&q, 1, MovingFrame(c.alignment), c.xSpeed, c.ySpeed, c.fade, c.seconds);
    EXPECT_NEAR(q.x[0], c.expectX0, 1e-3);
    EXPECT_NEAR(q.x[3], c.expectX0 + 10.0f, 1e-3);
    EXPECT_NEAR(q.y[2], c.expectY2, 1e-3);
    EXPECT_NEAR(q.y[1], c.expectY2 + 10.0f, 1e-3);
    EXPECT_EQ(int(q.main[3]), c.expectAlpha);
    EXPECT_EQ(int(q.main[0]), 127) << "only the alpha fades";
}

INSTANTIATE_TEST_SUITE_P(Speed60, MovingScroll, testing::ValuesIn(kScrollCases),
                         test_support::CaseNameFrom(&ScrollCase::name));

// An empty rectangle with no text has no period: nothing moves and nothing divides by it.
TEST(MovingScrollBadInput, NoPeriodOrSpeedsThatAreNotNumbersMoveNothing)
{
    ScrollFrame empty;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float speeds[][2] = {{60, 60}, {nan, nan}, {inf, -inf}};
    for (const auto& s : speeds) {
        StringGlyphQuad q = GlyphBox(0, 0, 0, 0);
        ScrollGlyphQuads(&q, 1, empty, s[0], s[1], 10, 3);
        for (int corner = 0; corner < 4; ++corner)
            EXPECT_TRUE(std::isfinite(q.x[corner]) && std::isfinite(q.y[corner])) << s[0];
    }
    StringGlyphQuad q = GlyphBox(-5, 5, 5, -5);
    ScrollGlyphQuads(&q, 1, MovingFrame(0), nan, 0, 10, 3);
    EXPECT_EQ(q.x[0], -5.0f);
    EXPECT_EQ(int(q.main[3]), 127);
}

// Damaged settings from fixed seeds: no corner becomes NaN or infinite, no alpha grows.
TEST(MovingDamagedSettings, FixedSeedsHoldEveryCase)
{
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::mt19937 random(seed);
        for (int i = 0; i < 500; ++i) {
            const test_support::MovingStringCaseResult result = test_support::RunMovingStringCase(random);
            ASSERT_EQ(result.fault, "") << "seed " << seed << " case " << i << " (" << result.kind << ")";
        }
    }
}

// --- the overlays -------------------------------------------------------------------------

// Searched glyphs 'a'..'c' 10 wide and 8 high, line height 12.
test_support::StoredFont MovingFont()
{
    test_support::StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = 12.0f;
    f.searched = {{'a', 0, 0, 10, 8}, {'b', 10, 0, 10, 8}, {'c', 20, 0, 10, 8}};
    return f;
}

class MovingOverlays : public testing::Test {
protected:
    MovingOverlays()
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        fontBytes_ = test_support::FontRecord(MovingFont());
        int registerFlag = 1;
        font_ = reinterpret_cast<bdFont*>(bdFixupFontResource(nullptr, "", HashName("moving font"), &registerFlag,
                                                              fontBytes_.data(), uint32_t(fontBytes_.size())));
        PushCurrentWorld(&world_);
    }
    ~MovingOverlays() override
    {
        PopCurrentWorld();
        for (CQEntityClass* instance : instances_)
            instance->Release();
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
        bdReleaseFontResource(&font_->header);
        ClearTypeModules();
    }
    template <class T>
    T* Add(const char16_t* text)
    {
        CQWorldNode* node = test_support::AddTopLevelNode(sector_, 0, 1);
        node->Flags() |= kNodeShown | kNodeEnabled;
        auto* transform = new Transform(0);
        transform->AddRef(0);
        node->TransformField() = transform;
        nodes_.push_back(node);
        T* o = new T(node);
        node->AddBehaviour(o);
        o->SetSize(100.0f, 40.0f);
        o->SetPivot(4, nullptr);
        auto* handle = new korvex::overlay::StringFontResource(0, HashName("moving font"));
        handle->data = font_;
        handle->flags |= kResBound;
        o->font = handle;
        o->SetText(text);
        EXPECT_TRUE(o->RefreshText());
        o->LayoutText();
        return o;
    }
    CQEntityClass* Instance(const char* className)
    {
        CQEntityClass* instance = test_support::NewRegisteredInstance(className);
        if (instance != nullptr)
            instances_.push_back(instance);
        return instance;
    }
    static std::vector<StringGlyphQuad> Built(BehaviourStringOverlay* o)
    {
        const int count = o->BuildGlyphQuads();
        const StringGlyphQuad* quads = BehaviourStringOverlay::GlyphQuads();
        return std::vector<StringGlyphQuad>(quads, quads + count);
    }

    test_support::ScopedInterpolatorPool pool_{64};
    test_support::BehaviourFixture fixture_{64};
    test_support::TestWorld world_{"MovingText"};
    CQSector* sector_ = world_.MakeSector("World", 7);
    test_support::ScopedTimeDelta step_{0.0f};
    test_support::Bytes fontBytes_;
    bdFont* font_ = nullptr;
    std::vector<CQWorldNode*> nodes_;
    std::vector<CQEntityClass*> instances_;
};

// The bent quads are the straight ones' corners taken to polar form with the world's running
// time as the turn, worked out here in double precision.
TEST_F(MovingOverlays, CircularTextBendsByItsArcAndTurnsWithTheWorldsRunningTime)
{
    const std::vector<StringGlyphQuad> straight = Built(Add<BehaviourStringOverlay>(u"abc"));
    ASSERT_EQ(straight.size(), 3u);
    auto* circle = Add<BehaviourCircularStringOverlay>(u"abc");
    EXPECT_FLOAT_EQ(circle->textWidth, 30.0f);
    CQEntityClass* data = Instance("CircularStringOverlay");
    ASSERT_NE(data, nullptr);
    test_support::PutCatalogueValue(data, kMovingArc, 90.0f);
    test_support::PutCatalogueValue(data, kMovingTurnSpeed, 6.0f);
    circle->instance = data;
    for (float seconds : {0.0f, 2.5f, 10.0f}) {
        world_.modeTime = seconds;
        const std::vector<StringGlyphQuad> bent = Built(circle);
        ASSERT_EQ(bent.size(), straight.size());
        const double turn = seconds / 60.0 * 6.0 * 2.0 * kMovingPi;
        for (size_t i = 0; i < bent.size(); ++i)
            for (int c = 0; c < 4; ++c) {
                const double angle = turn + 90.0 * kMovingPi / 180.0 / 30.0 * straight[i].x[c];
                EXPECT_NEAR(bent[i].x[c], straight[i].y[c] * std::cos(angle), 1e-3) << seconds << " s, " << i;
                EXPECT_NEAR(bent[i].y[c], straight[i].y[c] * std::sin(angle), 1e-3) << seconds << " s, " << i;
            }
    }
    circle->instance = nullptr;
    world_.modeTime = 0.0f;
}

// Without designer data of their class, both keep the quads the string overlay built.
TEST_F(MovingOverlays, WithoutTheirDesignerDataBothKeepTheQuadsAsBuilt)
{
    world_.modeTime = 7.0f;
    const std::vector<StringGlyphQuad> straight = Built(Add<BehaviourStringOverlay>(u"ab"));
    auto* circle = Add<BehaviourCircularStringOverlay>(u"ab");
    auto* scroll = Add<BehaviourScrollingStringOverlay>(u"ab");
    CQEntityClass* other = Instance("PieChartOverlay");
    ASSERT_NE(other, nullptr);
    for (CQEntityClass* given : {static_cast<CQEntityClass*>(nullptr), other}) {
        circle->instance = given;
        scroll->node->EntityInstance() = given;
        for (BehaviourStringOverlay* o : {static_cast<BehaviourStringOverlay*>(circle),
                                          static_cast<BehaviourStringOverlay*>(scroll)}) {
            const std::vector<StringGlyphQuad> kept = Built(o);
            ASSERT_EQ(kept.size(), straight.size());
            for (size_t i = 0; i < kept.size(); ++i)
                for (int c = 0; c < 4; ++c) {
                    EXPECT_EQ(kept[i].x[c], straight[i].x[c]);
                    EXPECT_EQ(kept[i].y[c], straight[i].y[c]);
                }
        }
    }
    circle->instance = nullptr;
    scroll->node->EntityInstance() = nullptr;
    world_.modeTime = 0.0f;
}

// The scrolling overlay reads its speeds and fade from its node's data and its rectangle, text
// size and alignment from itself: at 60 units a minute across, 20 s moves the text 20 units on
// from one text width left of the rectangle.
TEST_F(MovingOverlays, ScrollingTextMovesAcrossItsRectangleByTheWorldsRunningTime)
{
    const std::vector<StringGlyphQuad> straight = Built(Add<BehaviourStringOverlay>(u"ab"));
    auto* scroll = Add<BehaviourScrollingStringOverlay>(u"ab");
    EXPECT_FLOAT_EQ(scroll->textWidth, 20.0f);
    CQEntityClass* data = Instance("ScrollingStringOverlay");
    ASSERT_NE(data, nullptr);
    test_support::PutCatalogueValue(data, kMovingXSpeed, 60.0f);
    test_support::PutCatalogueValue(data, kMovingYSpeed, 0.0f);
    test_support::PutCatalogueValue(data, kMovingFade, 0.0f);
    scroll->node->EntityInstance() = data;
    world_.modeTime = 20.0f;
    const std::vector<StringGlyphQuad> moved = Built(scroll);
    ASSERT_EQ(moved.size(), straight.size());
    // Laid out from the left edge (-50), the text starts at -50 - 20 + 20.
    EXPECT_NEAR(straight[0].x[0], -50.0f, 1e-3);
    for (size_t i = 0; i < moved.size(); ++i) {
        EXPECT_NEAR(moved[i].x[0], straight[i].x[0], 1e-3) << i;
        EXPECT_EQ(moved[i].y[0], straight[i].y[0]) << "no vertical speed: y stays";
        EXPECT_EQ(int(moved[i].main[3]), int(straight[i].main[3]));
    }
    world_.modeTime = 2.0f;  // 18 units back: the first glyph lies wholly left, the second crosses
    const std::vector<StringGlyphQuad> early = Built(scroll);
    EXPECT_NEAR(early[0].x[0], -68.0f, 1e-3);
    EXPECT_EQ(int(early[0].main[3]), 0);
    EXPECT_EQ(int(early[1].main[3]), int(straight[1].main[3]));
    scroll->node->EntityInstance() = nullptr;
    world_.modeTime = 0.0f;
}

TEST_F(MovingOverlays, BothAreStringOverlaysOfTheirOwnTypes)
{
    auto* circle = Add<BehaviourCircularStringOverlay>(u"a");
    auto* scroll = Add<BehaviourScrollingStringOverlay>(u"a");
    EXPECT_TRUE(circle->IsA(BehaviourCircularStringOverlay::GetTypeId()));
    EXPECT_TRUE(circle->IsA(BehaviourStringOverlay::GetTypeId()));
    EXPECT_FALSE(circle->IsA(BehaviourScrollingStringOverlay::GetTypeId()));
    EXPECT_TRUE(scroll->IsA(BehaviourScrollingStringOverlay::GetTypeId()));
    EXPECT_TRUE(scroll->IsA(BehaviourStringOverlay::GetTypeId()));
    EXPECT_FALSE(scroll->IsA(BehaviourCircularStringOverlay::GetTypeId()));
    EXPECT_EQ(BehaviourCircularStringOverlay::GetTypeId(), HashName("korvex::overlay::BehaviourCircularStringOverlay"));
    EXPECT_EQ(circle->GetOverlayKind(), korvex::overlay::kOverlayKindString);
}

} // namespace
