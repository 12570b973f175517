#pragma once

#include "support/message_capture.h"
// Recording stand-ins for the engine core's tests: a set of engine services that logs each
// call in order and runs on a controllable clock, and a settings store installed for a scope.

#include "engine/core/engine_services.h"
#include "engine/core/settings.h"

#include <map>
#include <string>
#include <vector>

namespace test_support {

// Installed while it exists. Ticks are microseconds; time moves only when a test says so,
// when the engine sleeps, and by `ticksPerRead` on every clock read (so a spin progresses).
class RecordingEngineServices : public EngineServiceSet {
public:
    static constexpr uint64_t kTicksPerSecond = 1000000;
    static constexpr uint64_t kTicksPerMs = kTicksPerSecond / 1000;

    RecordingEngineServices();
    ~RecordingEngineServices() override;
    RecordingEngineServices(const RecordingEngineServices&) = delete;
    RecordingEngineServices& operator=(const RecordingEngineServices&) = delete;

    // Every call but the clock reads, in order ("Sleep(1)", "PresentFrame(0,0,640,480,1)", ...).
    std::vector<std::string> calls;
    // Calls whose text starts with `prefix`.
    int CountCalls(const std::string& prefix) const;
    void AdvanceMs(double ms) { now += uint64_t(ms * double(kTicksPerMs)); }

    uint64_t now = 1000 * kTicksPerSecond;
    uint64_t ticksPerRead = 0;
    uint64_t yieldTicks = 50;          // a yield costs 0.05 ms
    uint64_t presentEnd = 0;
    float presentMs = 0.0f;
    uint64_t presentDurationTicks = 0;  // each present advances the clock and ends "now"
    uint64_t modeStackWorkTicks = 0;    // each mode-stack update advances the clock
    int openDisplayResult = 1;
    std::vector<int> openDisplayResults;  // taken one per open before openDisplayResult
    int displayMode[4] = {0, 0, 0, 0};  // zeros keep the asked values
    uint32_t languageMask = 0;
    int defaultLanguage = 1;
    int systemLanguage = 0;
    bool parentLost = false;
    int32_t presentRect[4] = {0, 0, 0, 0};

    uint64_t Ticks() override;
    uint64_t TicksPerSecond() override { return kTicksPerSecond; }
    void Sleep(int milliseconds) override;
    void SetStreamWindow(int size, int maxSharedResources, int alignment) override;
    void UpdateWorkers() override;
    void AddSearchPath(const char* directory) override;
    void PollModules(float minimumMs, double nowMs) override;
    uint32_t SupportedLanguageMask() override { return languageMask; }
    int DefaultLanguage() override { return defaultLanguage; }
    int SystemLanguage() override { return systemLanguage; }
    void* UpdateInput(float measuredFrameTime) override;
    int OpenDisplay(int width, int height, int bpp, int depthBits, uint32_t flags) override;
    void CloseDisplay() override;
    void GetDisplayMode(int* width, int* height, int* bpp, int* depthBits) override;
    void CreateGreyscaleShader(uint32_t flags) override;
    void SetDisplayFlags(uint32_t flags) override;
    void SetFontBufferSize(int bytes) override;
    void ResetViewport() override;
    void SetViewport(int x, int y, int width, int height) override;
    void PresentFrame(const int32_t* rect4, int flags) override;
    uint64_t LastPresentEndTicks() override { return presentEnd; }
    float LastPresentMs() override { return presentMs; }
    bool ParentWindowLost() override { return parentLost; }
    void UnlockRecordingBuffers() override;
    void LockRecordingBuffers() override;
    void ResetVertexArrays() override;
    void UpdateGlobalDisplayContext(float frameStepSixtieths) override;
    void UpdateModeStack(void* inputState) override;
    void GetPresentRect(int32_t* rect4) override;
    void QueueModePush(void* mode, int argument) override;
    void UpdatePackageHandler() override;
    void UpdateAudioStreams() override;
    void UpdateVideo() override;
    void UpdateSound() override;
    void UpdateAudioService(float elapsedGameTime) override;
    void SetSoundRingBuffer(int size, int threshold) override;
    void AllocVisibleLights(int count) override;
    void FreeVisibleLights() override;

    // Display, display output and light-system calls of the modes, cameras and contexts.
    uint32_t displayFlags = 0;  // follows the flags of each display that opens
    int screenWidth = 640;
    int screenHeight = 480;
    float aspect = 4.0f / 3.0f;
    float projectionOffsets[2] = {0.0f, 0.0f};
    float orthoDepth = 0.0f;
    int storedRenderMode = 0;
    float cameraMatrix[16] = {};
    std::vector<ScreenVertex> drawnVertices;
    void* currentRenderTarget = nullptr;
    void* backBuffer = nullptr;
    void* postProcessPipeline = nullptr;
    void* pipelineTarget = nullptr;
    int renderTargetSize[2] = {0, 0};
    int outputActive = 0;
    int outputStereo = 0;
    uint32_t outputLayout = 0;
    int outputFourWay = 0;
    int outputEye = 0;
    int outputRow = 0;
    bool hasEyeRecord = false;
    float eyeRecord[18] = {};
    int eyeSetting = 0;
    std::map<const void*, int> lightActive;  // light record -> 1 while active

    uint32_t DisplayFlags() override { return displayFlags; }
    int ScreenWidth() override { return screenWidth; }
    int ScreenHeight() override { return screenHeight; }
    void BeginDisplayFrame() override;
    void EndDisplayFrame(uint32_t endSceneFlags) override;
    void SetTimeScale(float modeTime, float rate) override;
    void RefreshCamera() override;
    void SetCameraMatrix(const float* matrix16) override;
    void SetNearFarPlanes(float nearClip, float farClip) override;
    void SetFieldOfView(float horizontalRadians, float verticalRadians) override;
    float FieldOfViewFromAspect(float horizontalRadians) override;
    void GetProjectionOffsets(float* offsets2) override;
    void SetProjectionOffsets(float x, float y) override;
    void BuildPerspective() override;
    float OrthoDepthValue() override { return orthoDepth; }
    int StoredRenderMode() override { return storedRenderMode; }
    void SetOrthoNearFar(float nearClip, float farClip) override;
    void BuildOrthoMatrix(float halfWidth, float halfHeight, float offsetX, float offsetY, float depth, float nearClip,
                          float farClip) override;
    void SetRenderMode(int projection, int mode) override;
    void SetFogRange(float start, float end) override;
    void SetFogColour(int r, int g, int b) override;
    void SetRenderState(int state, int value) override;
    void PushRenderState(int state, int value) override;
    void PopRenderState(int state) override;
    void Clear(int r, int g, int b, int a, float depth, int stencil, int mask) override;
    void ResetObjectMatrix() override;
    void SetTexture(int stage, void* texture) override;
    void DrawPrimitiveDefault(int kind, const ScreenVertex* vertices, int count) override;
    void* CurrentRenderTarget() override { return currentRenderTarget; }
    void* BackBuffer() override { return backBuffer; }
    void GetRenderTargetInfo(void* target, int* width, int* height) override;
    void* CurrentPostProcessPipeline() override { return postProcessPipeline; }
    void SetPostProcessPipeline(void* pipeline) override;
    void* PostProcessPipelineTarget(void*) override { return pipelineTarget; }
    int OutputActive() override { return outputActive; }
    int OutputStereo() override { return outputStereo; }
    uint32_t OutputLayout() override { return outputLayout; }
    int OutputFourWay() override { return outputFourWay; }
    int OutputEye() override { return outputEye; }
    int OutputRow() override { return outputRow; }
    const float* OutputEyeRecord() override { return hasEyeRecord ? eyeRecord : nullptr; }
    int OutputEyeSetting() override { return eyeSetting; }
    void BeginOutputFrame(int eye) override;
    void EndOutputFrame() override;
    void SwapOutputEyes() override;
    void InitLight(void* lightRecord, uint32_t flags) override;
    void DeleteLight(void* lightRecord) override;
    void SetLightActive(void* lightRecord, int on) override;
    void SetAmbientLight(int r, int g, int b) override;
    void DropPackageRequests(CQMode* owner) override;

    // Engine start-up and shutdown. The platform, audio service, media managers and world
    // system answer these results; the platform is not started (a test starts the kernel
    // services it needs itself).
    int startPlatformResult = 1;
    int audioServiceResult = 1;
    int mediaManagersResult = 1;
    int worldSystemResult = 1;
    int activeVideos = 0;  // each present closes one
    int StartPlatform(const void* projectSettings, const void* companion, uint64_t heapBytes, uint64_t reserveBytes,
                      uint32_t initFlags) override;
    void StopPlatform() override;
    void CallModules(uint32_t mask, int slot) override;
    void SetFloatExceptions(int unmask) override;
    void GameProjectSettings(void* settings, void* companion) override;
    void GamePreInit(CQSettings* settings) override;
    void GameRegisterClasses() override;
    void GameInit() override;
    void GamePreShutdown() override;
    void GameShutdown() override;
    void ConfigureAudio(int legacyAudio, int minMicFrequency, int highestFrequency) override;
    void SetSoundLimits(int maxParts, int maxSeqs) override;
    void SetVideoInstances(int count) override;
    int StartAudioService(int multithreaded) override;
    void StopAudioService() override;
    int CreateMediaManagers() override;
    void InitMediaManagers() override;
    void DeleteMediaManagers() override;
    void CloseAllVideos() override;
    int ActiveVideoCount() override { return activeVideos; }
    void ConfigureWorldSystem() override;
    int InitWorldSystem() override;
    void ShutdownWorldSystem() override;
    void SetWorldClassName(const char* className) override;
    void FindOrCreateWorld(const char* name, const char* folder, int creationMode) override;
    void SetGlobalCulling(float screenArea, float innerRadiusSqr, float outerRadiusSqr) override;
    void SetWindowSettings(uintptr_t parentWindow, uintptr_t notifyWindow, int x, int y, float scale, int width,
                           int height, int noBorder, int noResize, int allowLowSpec) override;
    void InitVertexArrays(int verts2d, int verts3d) override;
    void CreateQuadIndexBuffer(int quadCount) override;
    void InitDisplayOutput() override;

private:
    EngineServiceSet* previous_;
};

// A settings store installed as the engine's for the scope, filled from argument texts.
class ScopedSettingsStore {
public:
    explicit ScopedSettingsStore(std::vector<std::string> arguments = {});
    ~ScopedSettingsStore();
    ScopedSettingsStore(const ScopedSettingsStore&) = delete;
    ScopedSettingsStore& operator=(const ScopedSettingsStore&) = delete;
    CQSettings& Store() { return store_; }

private:
    CQSettings store_;
    CQSettings* previous_;
};

} // namespace test_support
