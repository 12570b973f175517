#pragma once
// Frame graphs: line graphs drawn over the frame in screen space from the end of every frame
// (the time between presents, two memory figures, eight timer graphs that callers feed, and
// two histograms of the depth buffer). Each is created and deleted by its show call.

#include <cstdint>

struct bdQuadVertex;

constexpr int kFrameGraphSamples = 320;
constexpr int kDepthHistogramSamples = 500;
constexpr int kTimerGraphCount = 8;
constexpr int kMemoryGraphCount = 2;
// Vertices past the samples: the base line, four tick lines and the marker line.
constexpr int kFrameGraphExtraVertices = 12;

// The marker of one sample: a vertical line in its colour where the flag is set.
struct FrameGraphMarker {
    uint8_t flag, red, green, blue;
};

class FrameTimeGraph {
public:
    // The base constructor (bdEnableFrameTimeGraph): one zeroed block of samples, vertices
    // and markers; colours are half-range channels (above 126 full).
    FrameTimeGraph(int red, int green, int blue, int tickSpacing, int sampleCount);
    virtual ~FrameTimeGraph();
    FrameTimeGraph(const FrameTimeGraph&) = delete;
    FrameTimeGraph& operator=(const FrameTimeGraph&) = delete;

    // Samples (for the kinds that take them) and draws.
    virtual void Update() = 0;

    // The origin from the display's bottom-left corner, 60 pixels in, plus the offsets.
    void SetPosition(int xOffset, int yOffset);
    void AddSample(float value);
    // Marks the sample written last with a line in the colour (8-bit channels).
    void SetMarker(int red, int green, int blue);
    void Clear();
    void Layout();

    int SampleCount() const { return samples_ != nullptr ? count_ : 0; }
    int WriteIndex() const { return write_; }
    const float* Samples() const { return samples_; }
    const bdQuadVertex* Vertices() const { return vertices_; }
    const FrameGraphMarker* Markers() const { return markers_; }
    float OriginX() const { return x0_; }
    float OriginY() const { return y0_; }

protected:
    // The drawing every kind shares: base and tick lines, the samples oldest first, markers.
    void Draw();
    float* samples_ = nullptr;

private:
    int count_;
    bdQuadVertex* vertices_ = nullptr;
    FrameGraphMarker* markers_ = nullptr;
    void* block_ = nullptr;
    int write_ = 0;
    int tickSpacing_;
    float x0_ = 0.0f, y0_ = 0.0f;
};

void bdShowFrameTimeGraph(int on);
void bdShowTimerGraph(int on, int index);
// Scale and base in units of 1024 bytes; the scale is what 40 pixels stand for.
void bdShowMemoryGraph(int on, int which, uint32_t scale, uint32_t base);
void bdShowDepthHistograms(int on);

// The graphs that exist, or null.
FrameTimeGraph* bdGetFrameTimeGraph();
FrameTimeGraph* bdGetTimerGraph(int index);
FrameTimeGraph* bdGetMemoryGraph(int which);
FrameTimeGraph* bdGetDepthHistogram(int byDistance);

void bdInitFrameGraphs();
void bdShutdownFrameGraphs();
// From bdEndFrame: every graph that exists samples and draws.
void bdUpdateFrameGraphs();

// The memory graphs' figures, by default the default heap's free bytes and the system's
// available physical memory; a test may put others in their place (null restores).
using bdMemoryFigure = uint64_t (*)();
void bdSetMemoryGraphSource(int which, bdMemoryFigure figure);
