#include "display/debug/frame_graphs.h"

#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/draw/draw_2d.h"
#include "display/resources/buffers.h"
#include "display/resources/full_screen_image.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/system_services.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cstring>
#include <new>

namespace {

constexpr float kGraphDepth = 0.1f;
constexpr int kOriginInset = 60;
constexpr int kTickLines = 4;
constexpr int kTickOverhang = 5;
constexpr float kMarkerHeight = 160.0f;
constexpr int kFrameTickSpacing = 40;
constexpr int kTimerTickSpacing = 10;
constexpr int kTimerGraphSpacing = 50;
constexpr int kFramesPerSecond = 60;
constexpr int kTimerTickDivisor = 50;
constexpr uint32_t kKilobyte = 1024;
constexpr uint32_t kKilobyteFieldMask = 0xFFFFFF;  // scale and base are taken modulo 2^24
constexpr float kMaxDepthValue = 16777215.0f;
constexpr float kTallestBar = 400.0f;
constexpr int kLineKind = 0;
constexpr int kFullChannel = 127;

// Half-range channels as the device packs them.
uint32_t GraphColour(int red, int green, int blue)
{
    return bdPackColour7(red, green, blue, kFullChannel);
}

uint64_t DefaultHeapFree()
{
    return bkGetHeapFreeSize(nullptr, bkGetDefaultHeap(), 0, 0);
}

uint64_t SystemAvailable()
{
    return bGetMemoryStatus(nullptr);
}

bdMemoryFigure g_memorySource[kMemoryGraphCount] = {DefaultHeapFree, SystemAvailable};

class FramePeriodGraph final : public FrameTimeGraph {
public:
    FramePeriodGraph() : FrameTimeGraph(255, 0, 0, kFrameTickSpacing, kFrameGraphSamples) {}
    void Update() override
    {
        // 40 pixels stand for a sixtieth of a second.
        const double ticksPerPixel = double(bGetTickFrequency()) / kFramesPerSecond / kFrameTickSpacing;
        if (ticksPerPixel > 0.0)
            AddSample(float(double(bdGetFrameTicks()) / ticksPerPixel));
        Draw();
    }
};

class MemoryGraph final : public FrameTimeGraph {
public:
    MemoryGraph(int which, uint32_t scale, uint32_t base)
        : FrameTimeGraph(which == 0 ? 0 : 40, which == 0 ? 0 : 180, which == 0 ? 255 : 0, kFrameTickSpacing,
                         kFrameGraphSamples),
          which_(which),
          scale_(uint64_t(scale & kKilobyteFieldMask) * kKilobyte),
          base_(uint64_t(base & kKilobyteFieldMask) * kKilobyte)
    {
    }
    void Update() override
    {
        const bdMemoryFigure figure = g_memorySource[which_];
        const uint64_t value = figure != nullptr ? figure() : 0;
        const uint64_t above = value > base_ ? value - base_ : 0;
        // A scale of 0 would divide by zero: such a graph stays on its base line.
        AddSample(scale_ != 0 ? float(double(above) * kFrameTickSpacing / double(scale_)) : 0.0f);
        Draw();
    }

private:
    int which_;
    uint64_t scale_;
    uint64_t base_;
};

class TimerGraph final : public FrameTimeGraph {
public:
    explicit TimerGraph(int index)
        : FrameTimeGraph(255, 0, 0, kTimerTickSpacing, kFrameGraphSamples),
          index_(index),
          tickScale_(float(double(bGetTickFrequency()) / kFramesPerSecond / kTimerTickDivisor))
    {
    }
    void Update() override { Draw(); }
    int Index() const { return index_; }
    float TickScale() const { return tickScale_; }

private:
    int index_;
    float tickScale_;
};

class DepthHistogram final : public FrameTimeGraph {
public:
    explicit DepthHistogram(bool byDistance)
        : FrameTimeGraph(255, byDistance ? 0 : 255, byDistance ? 0 : 255, 0, kDepthHistogramSamples),
          byDistance_(byDistance)
    {
    }
    void Update() override
    {
        if (samples_ == nullptr)
            return;
        int width = 0, height = 0;
        uint8_t* depth = bdGrabBackBuffer(&width, &height, kGrabMainDepth, 0);
        // Without a readable depth buffer the histogram keeps its last contents, undrawn.
        if (depth == nullptr)
            return;
        Clear();
        float nearPlane = 0.0f, farPlane = 0.0f;
        bdGetNearFarPlanes(&nearPlane, &farPlane);
        const float range = farPlane - nearPlane;
        const int last = kDepthHistogramSamples - 1;
        float largest = 0.0f;
        const size_t count = size_t(width) * size_t(height);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = depth + i * 3;
            const float d = float(bkReadU24(p, 0));
            int bin = 0;
            if (!byDistance_) {
                bin = int(d * float(last) / kMaxDepthValue);
            } else {
                // A range of one unit or less has no bins to spread over.
                if (range - 1.0f <= 0.0f)
                    continue;
                const float z = (-nearPlane * farPlane / range) / (d / kMaxDepthValue - farPlane / range);
                const float at = z * float(last) / (range - 1.0f);
                bin = at < 0.0f ? 0 : at > float(last) ? last : int(at);
            }
            if (bin < 0 || bin > last)
                continue;
            samples_[bin] += 1.0f;
            if (samples_[bin] > largest)
                largest = samples_[bin];
        }
        bkFree(depth, 1);
        if (largest > 0.0f) {
            for (int i = 0; i < kDepthHistogramSamples; ++i)
                samples_[i] = samples_[i] * kTallestBar / largest;
        }
        Draw();
    }

private:
    bool byDistance_;
};

FramePeriodGraph* g_frameGraph = nullptr;
MemoryGraph* g_memoryGraphs[kMemoryGraphCount] = {};
TimerGraph* g_timerGraphs[kTimerGraphCount] = {};
DepthHistogram* g_histograms[2] = {};

template <typename T, typename... Args>
void Show(T*& slot, int on, int yOffset, Args... args)
{
    if (on != 0 && slot == nullptr) {
        slot = new (std::nothrow) T(args...);
        if (slot != nullptr)
            slot->SetPosition(0, yOffset);
    } else if (on == 0 && slot != nullptr) {
        delete slot;
        slot = nullptr;
    }
}

void SetVertex(bdQuadVertex& v, float x, float y, uint32_t colour)
{
    v.x = x;
    v.y = y;
    v.z = kGraphDepth;
    v.colour = colour;
}

} // namespace

FrameTimeGraph::FrameTimeGraph(int red, int green, int blue, int tickSpacing, int sampleCount)
    : count_(sampleCount), tickSpacing_(tickSpacing)
{
    const size_t n = size_t(sampleCount);
    const size_t bytes = n * sizeof(float) + (n + kFrameGraphExtraVertices) * sizeof(bdQuadVertex) +
                         n * sizeof(FrameGraphMarker);
    AllocParams params{};
    params.category = "FrameTimeGraph";
    block_ = bkAlloc(bytes, &params, kAllocKindRaw, alignof(bdQuadVertex), __FILE__, __LINE__);
    if (block_ == nullptr) {
        bkMessage("bdEnableFrameTimeGraph: OUT OF MEMORY, graph not enabled\n");
        return;
    }
    std::memset(block_, 0, bytes);
    auto* at = static_cast<uint8_t*>(block_);
    samples_ = reinterpret_cast<float*>(at);
    vertices_ = reinterpret_cast<bdQuadVertex*>(at + n * sizeof(float));
    markers_ = reinterpret_cast<FrameGraphMarker*>(at + n * sizeof(float) +
                                                    (n + kFrameGraphExtraVertices) * sizeof(bdQuadVertex));
    const uint32_t graph = GraphColour(red, green, blue);
    for (int i = 0; i < count_; ++i)
        vertices_[i].colour = graph;
    const uint32_t yellow = GraphColour(kFullChannel, kFullChannel, 0);
    vertices_[count_].colour = yellow;
    vertices_[count_ + 1].colour = yellow;
    const uint32_t white = GraphColour(kFullChannel, kFullChannel, kFullChannel);
    for (int i = 0; i < 2 * kTickLines; ++i)
        vertices_[count_ + 2 + i].colour = white;
    Layout();
}

FrameTimeGraph::~FrameTimeGraph()
{
    bkFree(block_, 1);
}

void FrameTimeGraph::SetPosition(int xOffset, int yOffset)
{
    const bdDisplayRecord& d = bdDisplay();
    x0_ = float(kOriginInset - d.width / 2 + xOffset);
    y0_ = float(kOriginInset - d.height / 2 + yOffset);
    Layout();
}

void FrameTimeGraph::Layout()
{
    if (vertices_ == nullptr)
        return;
    const float n = float(count_);
    for (int i = 0; i < count_; ++i)
        SetVertex(vertices_[i], x0_ + float(i), y0_, vertices_[i].colour);
    SetVertex(vertices_[count_], x0_, y0_ - 1.0f, vertices_[count_].colour);
    SetVertex(vertices_[count_ + 1], x0_ + n, y0_ - 1.0f, vertices_[count_ + 1].colour);
    if (tickSpacing_ != 0) {
        for (int j = 1; j <= kTickLines; ++j) {
            const float y = y0_ + float(j * tickSpacing_);
            bdQuadVertex* tick = &vertices_[count_ + 2 * j];
            SetVertex(tick[0], x0_ - kTickOverhang, y, tick[0].colour);
            SetVertex(tick[1], x0_ + n + kTickOverhang, y, tick[1].colour);
        }
    }
}

void FrameTimeGraph::AddSample(float value)
{
    if (samples_ == nullptr)
        return;
    samples_[write_] = value;
    write_ = (write_ + 1) % count_;
    markers_[write_].flag = 0;
}

void FrameTimeGraph::SetMarker(int red, int green, int blue)
{
    if (markers_ == nullptr)
        return;
    FrameGraphMarker& m = markers_[(write_ + count_ - 1) % count_];
    m.flag = 1;
    m.red = uint8_t(red);
    m.green = uint8_t(green);
    m.blue = uint8_t(blue);
}

void FrameTimeGraph::Clear()
{
    if (samples_ == nullptr)
        return;
    std::memset(samples_, 0, size_t(count_) * sizeof(float));
    std::memset(markers_, 0, size_t(count_) * sizeof(FrameGraphMarker));
    write_ = 0;
}

void FrameTimeGraph::Draw()
{
    if (samples_ == nullptr)
        return;
    const int mode = bdGetRenderMode();
    bdSetRenderMode(kRenderMode2D, 0);
    bdResetObjectMatrix();
    bdPushRenderState(kRsDepthCompare, kCompareAlways, 0);
    bdPushRenderState(kRsDepthWrite, 0, 0);
    bdPushRenderState(kRsLighting, 0, 0);
    bdSetTexture(0, nullptr);

    // The base line, and the ticks when there are any.
    bdDrawPrimitive(kPrimitiveLines, &vertices_[count_], tickSpacing_ != 0 ? 2 + 2 * kTickLines : 2, kLineKind);
    bdQuadVertex* marker = &vertices_[count_ + kFrameGraphExtraVertices - 2];
    for (int i = 0; i < count_; ++i) {
        const int at = (write_ + i) % count_;
        float sample = samples_[at];
        // Anything above nothing shows at least one pixel.
        if (sample > 0.0f && sample < 1.0f)
            sample = 1.0f;
        vertices_[i].y = y0_ + sample;
        const FrameGraphMarker& m = markers_[at];
        if (m.flag != 0) {
            const uint32_t colour = 0xFF000000u | uint32_t(m.red) << 16 | uint32_t(m.green) << 8 | m.blue;
            SetVertex(marker[0], x0_ + float(i), y0_, colour);
            SetVertex(marker[1], x0_ + float(i), y0_ + kMarkerHeight, colour);
            bdDrawPrimitive(kPrimitiveLines, marker, 2, kLineKind);
        }
    }
    bdDrawPrimitive(kPrimitiveLineStrip, vertices_, count_, kLineKind);

    bdPopRenderState(kRsLighting);
    bdPopRenderState(kRsDepthWrite);
    bdPopRenderState(kRsDepthCompare);
    bdSetRenderMode(mode, 0);
}

void bdShowFrameTimeGraph(int on)
{
    Show(g_frameGraph, on, 0);
}

void bdShowTimerGraph(int on, int index)
{
    if (index >= 0 && index < kTimerGraphCount)
        Show(g_timerGraphs[index], on, kTimerGraphSpacing * index, index);
}

void bdShowMemoryGraph(int on, int which, uint32_t scale, uint32_t base)
{
    if (which >= 0 && which < kMemoryGraphCount)
        Show(g_memoryGraphs[which], on, 0, which, scale, base);
}

void bdShowDepthHistograms(int on)
{
    Show(g_histograms[0], on, 0, false);
    Show(g_histograms[1], on, 0, true);
}

FrameTimeGraph* bdGetFrameTimeGraph()
{
    return g_frameGraph;
}

FrameTimeGraph* bdGetTimerGraph(int index)
{
    return index >= 0 && index < kTimerGraphCount ? g_timerGraphs[index] : nullptr;
}

FrameTimeGraph* bdGetMemoryGraph(int which)
{
    return which >= 0 && which < kMemoryGraphCount ? g_memoryGraphs[which] : nullptr;
}

FrameTimeGraph* bdGetDepthHistogram(int byDistance)
{
    return g_histograms[byDistance != 0 ? 1 : 0];
}

void bdInitFrameGraphs()
{
    g_frameGraph = nullptr;
    for (auto*& g : g_memoryGraphs)
        g = nullptr;
    for (auto*& g : g_timerGraphs)
        g = nullptr;
    for (auto*& g : g_histograms)
        g = nullptr;
}

void bdShutdownFrameGraphs()
{
    bdShowFrameTimeGraph(0);
    for (int i = 0; i < kMemoryGraphCount; ++i)
        bdShowMemoryGraph(0, i, 0, 0);
    for (int i = 0; i < kTimerGraphCount; ++i)
        bdShowTimerGraph(0, i);
    bdShowDepthHistograms(0);
}

void bdUpdateFrameGraphs()
{
    if (g_frameGraph != nullptr)
        g_frameGraph->Update();
    for (MemoryGraph* g : g_memoryGraphs) {
        if (g != nullptr)
            g->Update();
    }
    for (TimerGraph* g : g_timerGraphs) {
        if (g != nullptr)
            g->Update();
    }
    for (DepthHistogram* g : g_histograms) {
        if (g != nullptr)
            g->Update();
    }
}

void bdSetMemoryGraphSource(int which, bdMemoryFigure figure)
{
    if (which < 0 || which >= kMemoryGraphCount)
        return;
    if (figure == nullptr)
        figure = which == 0 ? DefaultHeapFree : SystemAvailable;
    g_memorySource[which] = figure;
}
