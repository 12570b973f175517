#pragma once
// The application core: the display settings read from the boot settings, the frame timing,
// the quit state and the per-frame update of the engine's services.

#include "display/resources/dynamic_vertex_array.h"
#include "platform/app/display_flags.h"

#include <cstdint>
#include <mutex>

class CQQuadIndexBuffer;

// The second display flags word: the greyscale shader.
constexpr uint32_t kSecondDisplayFlagGreyscale = 0x2;

class CQApplication {
public:
    static constexpr int kRateStepCount = 8;

    // Start values: time step 1/60, both sixtieths 1.0, elapsed times and frame counter 0.
    CQApplication();
    CQApplication(const CQApplication&) = delete;
    CQApplication& operator=(const CQApplication&) = delete;

    void Init();
    // Opens the display and queues the full-screen toggle mode; 1, or 0 when the display
    // cannot be opened. Answers 1 at once without rendering.
    int InitDisplay();
    void InitLanguage();
    void ApplyChangedSetting();
    // Releases the quad index buffer and closes the display.
    void Shutdown();
    // The index buffer of `quadCount` quads; none is made without a device.
    void CreateQuadIndexBuffer(int quadCount);
    void ReleaseQuadIndexBuffer();
    CQQuadIndexBuffer* QuadIndices() const { return quadIndices_; }

    // The per-frame update of the engine's services.
    void Update();
    // The frame's input: the input maps, the platform's messages when nothing presents, and
    // the window's quit passed on to the quit flag.
    void UpdateInput();
    // Starts the next frame and computes its time step.
    void BeginFrame();

    bool NoRendering() const { return (displayFlags & kDisplayFlagNoRendering) != 0; }
    // Taken while world nodes number their clones.
    std::mutex& CloneLock() { return cloneLock_; }

    uint64_t previousFrameTicks = 0;
    uint64_t currentFrameTicks = 0;
    uint64_t paceWaitTicks = 0;
    float minimumRate = 0.0f;
    float rateSteps[kRateStepCount] = {};
    int32_t rateStepCount = 0;
    int32_t timeout = 0;  // seconds, 0 = none
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t colourDepth = 0;
    uint8_t depthBits = 0;
    uint32_t displayFlags = 0;
    uint32_t secondDisplayFlags = 0;
    uint32_t requestedChangedSetting = 0;
    uint32_t currentChangedSetting = 0;
    float halfWidth = 0.0f;
    float halfHeight = 0.0f;
    uint8_t quit = 0;
    int16_t pendingQuit = 0;
    int32_t escapeToQuit = 0;
    float unitScale = 0.0f;
    // With the switch on, the simulations' step limit is multiplied by the factor.
    bool timeScaleOn = false;
    float timeScale = 1.0f;
    uint32_t supportedLanguageMask = 0;
    int32_t language = 0;
    void* inputState = nullptr;  // this frame's input, handed to the modes
    // The per-frame vertex arrays of worlds without their own: format 1, then format 0.
    DynamicVertexArray vertexArrays[2];

private:
    std::mutex cloneLock_;
    CQQuadIndexBuffer* quadIndices_ = nullptr;
};

// The engine's application core; null before start-up creates it.
extern CQApplication* g_application;

// Frame rate steps from a target rate: step 0 is the rate, then 60 / (n + i) for i = 1..7 with
// n = 60 / rate truncated. A rate below 1 cannot be paced and is refused (0 answered).
int BuildRateSteps(int fps, float steps[CQApplication::kRateStepCount]);
