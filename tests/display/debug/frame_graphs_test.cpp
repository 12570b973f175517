// Frame graphs: where a graph lies on the screen and how its lines are laid out, the samples
// drawn oldest first (tiny ones at one pixel), the ring overwriting its oldest sample, the
// memory figures against their base and scale, the show calls, a failed allocation, and the
// lines and markers drawn by bdEndFrame on Wine's Direct3D 9 (a pixel or so of slack for the
// software rasteriser's lines).

#include "display/debug/frame_graphs.h"
#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/draw/draw_2d.h"
#include "display/states/render_states.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

constexpr int kGraphWidth = 400;
constexpr int kGraphHeight = 240;
// The graphs' origin on that display: 60 pixels in from the bottom-left corner.
constexpr float kX0 = 60.0f - kGraphWidth / 2;
constexpr float kY0 = 60.0f - kGraphHeight / 2;

// Every graph hidden afterwards, whatever the test showed.
struct HideGraphsAfterwards {
    ~HideGraphsAfterwards()
    {
        bdShutdownFrameGraphs();
        bdSetMemoryGraphSource(0, nullptr);
        bdSetMemoryGraphSource(1, nullptr);
    }
};

void OpenGraphDisplay()
{
    ASSERT_EQ(bdOpenDisplay(kGraphWidth, kGraphHeight, 32, 24, kDisplayFlagWindowed), 1);
}

void DrawGraphFrame()
{
    bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
    ASSERT_EQ(bdBeginFrame(), 1);
    bdEndFrame();
}

TEST(FrameGraphs, GraphsLieSixtyPixelsInAndLayOutTheirBaseAndTicks)
{
    test_support::RunWithDisplay([](HWND) {
        HideGraphsAfterwards hide;
        OpenGraphDisplay();
        bdShowTimerGraph(1, 3);
        bdShowDepthHistograms(1);
        const FrameTimeGraph* timer = bdGetTimerGraph(3);
        ASSERT_NE(timer, nullptr);
        ASSERT_EQ(timer->SampleCount(), 320);
        EXPECT_FLOAT_EQ(timer->OriginX(), kX0);
        EXPECT_FLOAT_EQ(timer->OriginY(), kY0 + 150) << "timer graph i sits 50 i higher";
        const bdQuadVertex* v = timer->Vertices();
        const float y0 = kY0 + 150;
        EXPECT_FLOAT_EQ(v[5].x, kX0 + 5);
        EXPECT_FLOAT_EQ(v[5].y, y0);
        EXPECT_FLOAT_EQ(v[5].z, 0.1f);
        EXPECT_FLOAT_EQ(v[320].x, kX0);
        EXPECT_FLOAT_EQ(v[320].y, y0 - 1);
        EXPECT_FLOAT_EQ(v[321].x, kX0 + 320);
        EXPECT_EQ(v[320].colour, 0xFFFFFF00u) << "the base line is yellow";
        for (int j = 1; j <= 4; ++j) {
            EXPECT_FLOAT_EQ(v[320 + 2 * j].x, kX0 - 5) << j;
            EXPECT_FLOAT_EQ(v[321 + 2 * j].x, kX0 + 325) << j;
            EXPECT_FLOAT_EQ(v[320 + 2 * j].y, y0 + 10 * j) << j;
            EXPECT_EQ(v[320 + 2 * j].colour, 0xFFFFFFFFu);
        }
        EXPECT_EQ(v[0].colour, 0xFFFF0000u);

        const FrameTimeGraph* linear = bdGetDepthHistogram(0);
        const FrameTimeGraph* distance = bdGetDepthHistogram(1);
        ASSERT_NE(linear, nullptr);
        ASSERT_NE(distance, nullptr);
        EXPECT_EQ(linear->SampleCount(), 500);
        EXPECT_EQ(linear->Vertices()[0].colour, 0xFFFFFFFFu);
        EXPECT_EQ(distance->Vertices()[0].colour, 0xFFFF0000u);
        EXPECT_FLOAT_EQ(linear->Vertices()[502].x, 0.0f) << "no ticks";
        EXPECT_FLOAT_EQ(linear->OriginY(), kY0);
    });
}

TEST(FrameGraphs, SamplesAreDrawnOldestFirstAndTinyOnesShowOnePixel)
{
    test_support::RunWithDisplay([](HWND) {
        HideGraphsAfterwards hide;
        OpenGraphDisplay();
        bdShowTimerGraph(1, 0);
        FrameTimeGraph* g = bdGetTimerGraph(0);
        ASSERT_NE(g, nullptr);
        g->AddSample(0.5f);
        g->AddSample(1.5f);
        DrawGraphFrame();
        const bdQuadVertex* v = g->Vertices();
        EXPECT_FLOAT_EQ(v[0].y, kY0) << "the empty samples come first";
        EXPECT_FLOAT_EQ(v[318].y, kY0 + 1.0f) << "0.5 is drawn at 1";
        EXPECT_FLOAT_EQ(v[319].y, kY0 + 1.5f);

        // After n + 1 samples the first is gone and the second is the oldest drawn.
        g->Clear();
        for (int k = 0; k <= 320; ++k)
            g->AddSample(float(k + 1));
        EXPECT_EQ(g->WriteIndex(), 1);
        DrawGraphFrame();
        EXPECT_FLOAT_EQ(v[0].y, kY0 + 2.0f);
        EXPECT_FLOAT_EQ(v[319].y, kY0 + 321.0f);
    });
}

uint64_t g_figure = 0;
uint64_t Figure()
{
    return g_figure;
}

struct MemoryCase {
    uint64_t figure;
    uint32_t scaleKb, baseKb;
    float expected;  // by hand: (figure - base) x 40 / scale
};

TEST(FrameGraphs, MemoryGraphsDrawTheirFigureAboveTheBaseInTicksOfTheScale)
{
    const MemoryCase cases[] = {
        {100 * 1024, 40, 20, 80.0f},
        {10 * 1024, 40, 20, 0.0f},                 // below the base
        {100 * 1024, (1u << 24) + 40, 20, 80.0f},  // the scale is taken modulo 2^24
        {4608ull * 1024 * 1024, 1024 * 1024, 4 * 1024 * 1024, 20.0f},  // 4.5 GiB: past 32 bits
        {100 * 1024, 0, 20, 0.0f},                 // no scale: the base line
    };
    test_support::RunWithDisplay([&](HWND) {
        HideGraphsAfterwards hide;
        OpenGraphDisplay();
        bdSetMemoryGraphSource(1, Figure);
        for (const MemoryCase& c : cases) {
            bdShowMemoryGraph(1, 1, c.scaleKb, c.baseKb);
            FrameTimeGraph* g = bdGetMemoryGraph(1);
            ASSERT_NE(g, nullptr);
            g_figure = c.figure;
            DrawGraphFrame();
            EXPECT_EQ(g->WriteIndex(), 1);
            EXPECT_FLOAT_EQ(g->Samples()[0], c.expected) << c.figure << " " << c.scaleKb << " " << c.baseKb;
            EXPECT_EQ(g->Vertices()[0].colour, 0xFF50FF00u) << "green 40, 180 in half-range channels";
            bdShowMemoryGraph(0, 1, 0, 0);
        }
    });
}

TEST(FrameGraphs, ShowingAGraphTwiceKeepsItAndShutdownHidesEveryOne)
{
    test_support::RunWithDisplay([](HWND) {
        HideGraphsAfterwards hide;
        OpenGraphDisplay();
        bdShowFrameTimeGraph(1);
        FrameTimeGraph* frame = bdGetFrameTimeGraph();
        ASSERT_NE(frame, nullptr);
        bdShowFrameTimeGraph(1);
        EXPECT_EQ(bdGetFrameTimeGraph(), frame);
        bdShowTimerGraph(1, 7);
        bdShowTimerGraph(1, 8);  // no such graph
        bdShowMemoryGraph(1, 0, 64, 0);
        DrawGraphFrame();
        bdPresentFrame(0, 0, 0, 0, 0);
        DrawGraphFrame();
        EXPECT_EQ(frame->WriteIndex(), 2) << "one frame-time sample per frame";
        EXPECT_GE(frame->Samples()[1], 0.0f);
        bdShutdownFrameGraphs();
        EXPECT_EQ(bdGetFrameTimeGraph(), nullptr);
        EXPECT_EQ(bdGetTimerGraph(7), nullptr);
        EXPECT_EQ(bdGetMemoryGraph(0), nullptr);
    });
}

TEST(FrameGraphs, HistogramsKeepTheirContentsWhileTheDepthBufferCannotBeRead)
{
    test_support::RunWithDisplay([](HWND) {
        HideGraphsAfterwards hide;
        OpenGraphDisplay();  // the default depth format cannot be locked
        bdShowDepthHistograms(1);
        FrameTimeGraph* linear = bdGetDepthHistogram(0);
        ASSERT_NE(linear, nullptr);
        linear->AddSample(7.0f);
        DrawGraphFrame();
        EXPECT_EQ(linear->WriteIndex(), 1) << "not cleared";
        EXPECT_FLOAT_EQ(linear->Samples()[0], 7.0f);
        EXPECT_FLOAT_EQ(linear->Vertices()[499].y, kY0) << "not drawn: the vertices were not moved";
    });
}

class BareGraph final : public FrameTimeGraph {
public:
    BareGraph() : FrameTimeGraph(255, 0, 0, 10, 16) {}
    void Update() override { Draw(); }
};

TEST(FrameGraphs, AGraphWithoutItsBlockSaysSoAndTakesNothing)
{
    test_support::FullHeap full;
    // Messages printed while the heap is full must not allocate.
    test_support::AllocatorMessageCapture messages;
    std::optional<BareGraph> made;
    {
        test_support::RedirectDefaultHeap redirect(full.get());
        made.emplace();
    }
    BareGraph& graph = *made;
    EXPECT_TRUE(messages.Contains("bdEnableFrameTimeGraph: OUT OF MEMORY, graph not enabled"));
    EXPECT_EQ(graph.SampleCount(), 0);
    graph.AddSample(3.0f);
    graph.SetMarker(1, 2, 3);
    graph.Update();  // nothing to draw, nothing touched
    EXPECT_EQ(graph.Samples(), nullptr);
}

// --- Drawn on the device -------------------------------------------------------------------

constexpr int kTolerance = 40;

bool Near(uint32_t actual, uint32_t expected)
{
    for (int shift : {0, 8, 16}) {
        if (std::abs(int(actual >> shift & 0xFF) - int(expected >> shift & 0xFF)) > kTolerance)
            return false;
    }
    return true;
}

// True when the colour is at the display point or one pixel beside it.
bool Around(const test_support::BackBufferPixels& p, float x, float y, uint32_t colour)
{
    const int column = int(x) + kGraphWidth / 2;
    const int row = kGraphHeight / 2 - int(y);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int c = column + dx, r = row + dy;
            if (c >= 0 && c < p.width && r >= 0 && r < p.height && Near(p.At(c, r), colour))
                return true;
        }
    return false;
}

TEST(FrameGraphDraws, TheEndOfTheFrameDrawsBaseTicksSamplesAndMarkers)
{
    test_support::RunWithDisplay([](HWND) {
        HideGraphsAfterwards hide;
        OpenGraphDisplay();
        bdShowTimerGraph(1, 0);
        FrameTimeGraph* g = bdGetTimerGraph(0);
        ASSERT_NE(g, nullptr);
        for (int k = 0; k < 320; ++k) {
            g->AddSample(30.0f);
            if (k == 100)
                g->SetMarker(0, 0, 255);
        }
        const int depthCompare = bdGetRenderState(kRsDepthCompare);
        DrawGraphFrame();
        EXPECT_EQ(bdGetRenderState(kRsDepthCompare), depthCompare) << "the pushed states come back";
        const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
        ASSERT_FALSE(p.pixels.empty());
        // The ring is full, so sample k is drawn at x0 + k.
        EXPECT_TRUE(Around(p, kX0 + 50, kY0 + 30, 0xFFFF0000)) << "the samples, red";
        EXPECT_TRUE(Around(p, kX0 + 200, kY0 - 1, 0xFFFFFF00)) << "the base line, yellow";
        EXPECT_TRUE(Around(p, kX0 + 200, kY0 + 20, 0xFFFFFFFF)) << "the second tick, white";
        EXPECT_TRUE(Around(p, kX0 + 100, kY0 + 80, 0xFF0000FF)) << "the marker, blue";
        EXPECT_FALSE(Around(p, kX0 + 150, kY0 + 80, 0xFF0000FF)) << "only where it was set";
        EXPECT_FALSE(Around(p, kX0 + 200, kY0 + 60, 0xFFFF0000)) << "nothing between the lines";
    });
}

} // namespace
