#pragma once

#include "support/message_capture.h"
// Recording stand-ins for the engine core's tests: one object that serves every subsystem
// the engine reaches through a port (display, render back end, sound and video, world
// system, feature and behaviour systems, game hooks, light system, textures) and logs each
// call in order; it also drives
// the kernel's clock and hears the kernel modules' calls. And a settings store installed for
// a scope.

#include "engine/core/display_seam.h"
#include "engine/core/game_hooks.h"
#include "engine/core/light_stand_in.h"
#include "engine/core/media_hooks.h"
#include "engine/core/render_hooks.h"
#include "engine/core/settings.h"
#include "engine/core/world_hooks.h"
#include "engine/designer/behaviour_hooks.h"
#include "engine/designer/feature_seam.h"
#include "engine/features/feature_tables_seam.h"
#include "engine/resources/texture_seam.h"

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

class CQDisplayContext;
class CQMode;
class CQModeStack;
class CQPackageHandler;

namespace test_support {

// Installed as every port while it exists (the newest one is in force). Its clock is the
// kernel's tick source: ticks are microseconds, and time moves only when a test says so, when the engine
// sleeps through the kernel, and by `ticksPerRead` on every clock read (so a spin
// progresses). It is also a kernel module of the transport key, so the modules' polls and
// the shutdown call show in the log as "Module(3)" and "Module(6)".
class RecordingEngineServices : public DisplayPort,
                                public RenderPort,
                                public MediaPort,
                                public WorldPort,
                                public FeaturePort,
                                public FeatureTablesPort,
                                public BehaviourPort,
                                public GameHooks,
                                public LightPort,
                                public TexturePort {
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

    // The clock. Sleeps of the test's thread are logged and move it; they still sleep for
    // real, so that a thread the engine waits on gets its time. Other threads sleep as usual.
    uint64_t now = 1000 * kTicksPerSecond;
    uint64_t ticksPerRead = 0;
    uint64_t yieldTicks = 50;  // a yield costs 0.05 ms

    // Display.
    uint64_t presentEnd = 0;
    float presentMs = 0.0f;
    uint64_t presentDurationTicks = 0;  // each present advances the clock and ends "now"
    int openDisplayResult = 1;
    std::vector<int> openDisplayResults;  // taken one per open before openDisplayResult
    int displayMode[4] = {0, 0, 0, 0};  // zeros keep the asked values
    bool parentLost = false;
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
    int renderTargetSize[2] = {0, 0};

    void SetWindowSettings(uintptr_t parentWindow, uintptr_t notifyWindow, int x, int y, float scale, int width,
                           int height, int noBorder, int noResize, int allowLowSpec) override;
    bool ParentWindowLost() override { return parentLost; }
    int OpenDisplay(int width, int height, int bpp, int depthBits, uint32_t flags) override;
    void CloseDisplay() override;
    void GetDisplayMode(int* width, int* height, int* bpp, int* depthBits) override;
    void SetDisplayFlags(uint32_t flags) override;
    uint32_t DisplayFlags() override { return displayFlags; }
    int ScreenWidth() override { return screenWidth; }
    int ScreenHeight() override { return screenHeight; }
    void CreateGreyscaleShader(uint32_t flags) override;
    void SetFontBufferSize(int bytes) override;
    void BeginDisplayFrame() override;
    void EndDisplayFrame(uint32_t endSceneFlags) override;
    void PresentFrame(const int32_t* rect4, int flags) override;
    uint64_t LastPresentEndTicks() override { return presentEnd; }
    float LastPresentMs() override { return presentMs; }
    void SetTimeScale(float modeTime, float rate) override;
    void ResetViewport() override;
    void SetViewport(int x, int y, int width, int height) override;
    void* CurrentRenderTarget() override { return currentRenderTarget; }
    void* BackBuffer() override { return backBuffer; }
    void GetRenderTargetInfo(void* target, int* width, int* height) override;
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

    // Render back end.
    void* postProcessPipeline = nullptr;
    void* pipelineTarget = nullptr;
    int outputActive = 0;
    int outputStereo = 0;
    uint32_t outputLayout = 0;
    int outputFourWay = 0;
    int outputEye = 0;
    int outputRow = 0;
    bool hasEyeRecord = false;
    float eyeRecord[18] = {};
    int eyeSetting = 0;

    void UnlockRecordingBuffers() override;
    void LockRecordingBuffers() override;
    void InitVertexArrays(int verts2d, int verts3d) override;
    void ResetVertexArrays() override;
    void InitDisplayOutput() override;
    void ShutdownDisplayOutput() override;
    void InitSharedRenderStateBlock() override;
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
    void* CurrentPostProcessPipeline() override { return postProcessPipeline; }
    void SetPostProcessPipeline(void* pipeline) override;
    void* PostProcessPipelineTarget(void*) override { return pipelineTarget; }

    // Sound and video: the starts answer these results.
    int audioServiceResult = 1;
    int mediaManagersResult = 1;
    int activeVideos = 0;  // each present closes one

    void ConfigureAudio(int legacyAudio, int minMicFrequency, int highestFrequency) override;
    void SetSoundLimits(int maxParts, int maxSeqs) override;
    void SetVideoInstances(int count) override;
    int StartAudioService(int multithreaded) override;
    void StopAudioService() override;
    int CreateMediaManagers() override;
    void InitMediaManagers() override;
    void DeleteMediaManagers() override;
    void SetSoundRingBuffer(int size, int threshold) override;
    void CloseAllVideos() override;
    int ActiveVideoCount() override { return activeVideos; }
    void UpdateAudioStreams() override;
    void UpdateVideo() override;
    void UpdateSound() override;
    void UpdateAudioService(float elapsedGameTime) override;

    // World system.
    void ReleaseReferenceData() override;
    void SetWorldClassName(const char* className) override;
    void FindOrCreateWorld(const char* name, const char* folder, int creationMode) override;
    void SetGlobalCulling(float screenArea, float innerRadiusSqr, float outerRadiusSqr) override;
    void AllocVisibleLights(int count) override;
    void FreeVisibleLights() override;

    // Feature system: the registries the world system makes and fills; action lists and
    // condition trees are the fallback's.
    void CreateFeatureRegistries() override;
    void RegisterEngineFeatureTables() override;
    void DeleteFeatureRegistries() override;

    // Game hooks; the project settings are the fallback's.
    uint32_t languageMask = 0;
    int defaultLanguage = 1;

    void ProjectSettings(void* settings, void* companion) override;
    uint32_t SupportedLanguages() override { return languageMask; }
    int DefaultLanguage() override { return defaultLanguage; }
    void PreInit(CQSettings* settings) override;
    void RegisterClasses() override;
    void Init() override;
    void PreShutdown() override;
    void Shutdown() override;

    // Light system.
    std::map<const void*, int> lightActive;  // light record -> 1 while active

    void InitLight(void* lightRecord, uint32_t flags) override;
    void DeleteLight(void* lightRecord) override;
    void SetLightActive(void* lightRecord, int on) override;
    void SetAmbientLight(int r, int g, int b) override;

    // Textures: none found, no white texture, nothing bound; a test's own services answer more.
    void* WhiteTexture() override { return nullptr; }
    void* FindTexture(uint32_t) override { return nullptr; }
    void GetTextureInfo(void* texture, int* width, int* height, uint32_t* mips, uint32_t* format) override;
    // A test's textures are blocks of its own, not kernel records.
    const void* TextureRecord(void*) override { return nullptr; }
    int SetTextureFrame(void*, int) override { return -1; }
    int SetTextureFrameByTime(void*, float) override { return -1; }
    void UnbindAllDisplayState() override {}

private:
    static uint64_t ClockTicks();
    static void ClockSleep(uint32_t milliseconds);
    static void ModulePoll(uintptr_t self);
    static void ModuleBeforeShutdown(uintptr_t self);

    RecordingEngineServices* previous_;
    std::thread::id ownerThread_;
    uint32_t moduleKey_;
    DisplayPort* previousDisplay_;
    RenderPort* previousRender_;
    MediaPort* previousMedia_;
    WorldPort* previousWorld_;
    FeaturePort* previousFeatures_;
    FeatureTablesPort* previousFeatureTables_;
    BehaviourPort* previousBehaviours_;
    GameHooks* previousGame_;
    LightPort* previousLights_;
    TexturePort* previousTextures_;
};

// The engine's own parts that a frame updates, made for a test and installed as the engine's
// while it exists: a global display context, a mode stack holding one mode and a package
// handler. The mode's update and the handler's per-frame update log "ModeUpdate" and
// "PackageHandlerUpdate" into the recorder; the mode's update also advances its clock by
// `modeWorkTicks` (the frame's work) and then calls `onModeUpdate`.
class RecordedEngineParts {
public:
    explicit RecordedEngineParts(RecordingEngineServices& services);
    ~RecordedEngineParts();
    RecordedEngineParts(const RecordedEngineParts&) = delete;
    RecordedEngineParts& operator=(const RecordedEngineParts&) = delete;

    uint64_t modeWorkTicks = 0;
    std::function<void()> onModeUpdate;
    CQModeStack* stack = nullptr;
    CQMode* mode = nullptr;
    CQDisplayContext* displayContext = nullptr;

private:
    CQPackageHandler* handler_ = nullptr;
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
