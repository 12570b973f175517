#pragma once
// The services of other subsystems that the engine core calls: the platform timer, the
// display and render back end, input, the mode stack, the managers and the sound layer.
// Each call goes through this one interface so that the subsystems can be joined one by one
// and tests can replace the whole set with a recording one. The defaults use a monotonic
// clock and otherwise do nothing (the display opens, nothing is drawn).

#include <cstdint>

class CQMode;
class CQRefCounted;
class CQSettings;

// A vertex of the default kind: position and a packed 32-bit colour.
struct ScreenVertex {
    float x, y, z;
    uint32_t colour;
};

class EngineServiceSet {
public:
    virtual ~EngineServiceSet() = default;

    // Platform timer.
    virtual uint64_t Ticks();
    virtual uint64_t TicksPerSecond();
    // Sleeps the calling thread; 0 yields.
    virtual void Sleep(int milliseconds);

    // Kernel services.
    virtual void SetStreamWindow(int size, int maxSharedResources, int alignment);
    virtual void UpdateWorkers() {}
    virtual void AddSearchPath(const char* directory);
    // Forgets every search path (the file layer keeps them by address).
    virtual void ClearSearchPaths();
    // Runs the platform modules' polling when enough time has passed since the last poll.
    virtual void PollModules(float minimumMs, double nowMs);

    // Project settings and the system's language.
    virtual uint32_t SupportedLanguageMask() { return 0; }
    virtual int DefaultLanguage() { return 1; }
    virtual int SystemLanguage();

    // Input: the per-frame update with the measured frame time; the frame's input state.
    // The default services the platform's messages when nothing presents, and passes the
    // window's quit on to the application core.
    virtual void* UpdateInput(float measuredFrameTime);

    // Display layer.
    // Until the device exists the default shows the window at the shell's size.
    virtual int OpenDisplay(int width, int height, int bpp, int depthBits, uint32_t flags);
    virtual void CloseDisplay() {}
    virtual void GetDisplayMode(int* /*width*/, int* /*height*/, int* /*bpp*/, int* /*depthBits*/) {}
    virtual void CreateGreyscaleShader(uint32_t /*flags*/) {}
    virtual void SetDisplayFlags(uint32_t /*flags*/) {}
    virtual void SetFontBufferSize(int /*bytes*/) {}
    virtual void ResetViewport() {}
    virtual void SetViewport(int /*x*/, int /*y*/, int /*width*/, int /*height*/) {}
    // The default is the display's present (the delayed-release step, then the frame is
    // counted) followed by the service of every platform module.
    virtual void PresentFrame(const int32_t* rect4, int flags);
    // Tick count at the end of the last present, and how long that present took.
    virtual uint64_t LastPresentEndTicks() { return presentEnd_; }
    virtual float LastPresentMs() { return 0.0f; }
    // True when a parent window was given and is no longer a window.
    virtual bool ParentWindowLost() { return false; }

    // Render back end: the recording buffers around the present, and the per-frame arrays.
    virtual void UnlockRecordingBuffers() {}
    virtual void LockRecordingBuffers() {}
    virtual void ResetVertexArrays() {}

    // Display contexts and the mode stack.
    virtual void UpdateGlobalDisplayContext(float frameStepSixtieths);
    virtual void UpdateModeStack(void* inputState);
    // The present rectangle of the display context chosen for presenting.
    virtual void GetPresentRect(int32_t* rect4);
    virtual void QueueModePush(void* mode, int argument);

    // Managers and the sound layer.
    virtual void UpdatePackageHandler();
    virtual void UpdateAudioStreams() {}
    virtual void UpdateVideo() {}
    virtual void UpdateSound() {}
    virtual void UpdateAudioService(float /*elapsedGameTime*/) {}
    virtual void SetSoundRingBuffer(int /*size*/, int /*threshold*/) {}
    virtual void AllocVisibleLights(int /*count*/) {}
    virtual void FreeVisibleLights() {}

    // Display calls of the modes, cameras and display contexts.
    virtual uint32_t DisplayFlags() { return 0; }
    virtual int ScreenWidth() { return 0; }
    virtual int ScreenHeight() { return 0; }
    virtual void BeginDisplayFrame() {}
    virtual void EndDisplayFrame(uint32_t /*endSceneFlags*/) {}
    virtual void SetTimeScale(float /*modeTime*/, float /*rate*/) {}
    virtual void RefreshCamera() {}
    // A camera matrix: rows 0-2 the rotation, row 3 the camera position.
    virtual void SetCameraMatrix(const float* /*matrix16*/) {}
    virtual void SetNearFarPlanes(float /*nearClip*/, float /*farClip*/) {}
    virtual void SetFieldOfView(float /*horizontalRadians*/, float /*verticalRadians*/) {}
    // The vertical field of view for a horizontal one at the display's aspect ratio.
    virtual float FieldOfViewFromAspect(float horizontalRadians);
    virtual void GetProjectionOffsets(float* offsets2);
    virtual void SetProjectionOffsets(float /*x*/, float /*y*/) {}
    virtual void BuildPerspective() {}
    virtual float OrthoDepthValue() { return 0.0f; }
    virtual int StoredRenderMode() { return 0; }
    virtual void SetOrthoNearFar(float /*nearClip*/, float /*farClip*/) {}
    // Builds the display's orthographic projection.
    virtual void BuildOrthoMatrix(float /*halfWidth*/, float /*halfHeight*/, float /*offsetX*/, float /*offsetY*/,
                                  float /*depth*/, float /*nearClip*/, float /*farClip*/)
    {
    }
    // Selects the projection for drawing: 1 the 3D camera, 0 the 2D screen.
    virtual void SetRenderMode(int /*projection*/, int /*mode*/) {}
    virtual void SetFogRange(float /*start*/, float /*end*/) {}
    virtual void SetFogColour(int /*r*/, int /*g*/, int /*b*/) {}
    virtual void SetRenderState(int /*state*/, int /*value*/) {}
    virtual void PushRenderState(int /*state*/, int /*value*/) {}
    virtual void PopRenderState(int /*state*/) {}
    virtual void Clear(int /*r*/, int /*g*/, int /*b*/, int /*a*/, float /*depth*/, int /*stencil*/, int /*mask*/) {}
    virtual void ResetObjectMatrix() {}
    virtual void SetTexture(int /*stage*/, void* /*texture*/) {}
    virtual uint32_t PackColour(int r, int g, int b, int a);
    virtual void DrawPrimitiveDefault(int /*kind*/, const ScreenVertex* /*vertices*/, int /*count*/) {}
    virtual void* CurrentRenderTarget() { return nullptr; }
    virtual void* BackBuffer() { return nullptr; }
    virtual void GetRenderTargetInfo(void* /*target*/, int* width, int* height);
    virtual void* CurrentPostProcessPipeline() { return nullptr; }
    virtual void SetPostProcessPipeline(void* /*pipeline*/) {}
    virtual void* PostProcessPipelineTarget(void* /*pipeline*/) { return nullptr; }

    // The stereoscopic display output.
    virtual int OutputActive() { return 0; }
    virtual int OutputStereo() { return 0; }
    virtual uint32_t OutputLayout() { return 0; }
    virtual int OutputFourWay() { return 0; }
    virtual int OutputEye() { return 0; }
    virtual int OutputRow() { return 0; }
    // The current eye's record: 16 floats of matrix, then two projection offsets; null without.
    virtual const float* OutputEyeRecord() { return nullptr; }
    virtual int OutputEyeSetting() { return 0; }
    virtual void BeginOutputFrame(int /*eye*/) {}
    virtual void EndOutputFrame() {}
    virtual void SwapOutputEyes() {}

    // The actor library's light system (records are the library's; the engine passes them on).
    virtual void InitLight(void* /*lightRecord*/, uint32_t /*flags*/) {}
    virtual void DeleteLight(void* /*lightRecord*/) {}
    virtual void SetLightActive(void* /*lightRecord*/, int /*on*/) {}
    virtual void SetAmbientLight(int /*r*/, int /*g*/, int /*b*/) {}

    // The package handler drops every request the mode made.
    virtual void DropPackageRequests(CQMode* owner);
    // The sound context of a mode: its per-frame update and its owner.
    virtual void UpdateSoundContext(CQRefCounted* /*context*/, float /*frameStepSixtieths*/) {}
    virtual void SetSoundContextMode(CQRefCounted* /*context*/, CQMode* /*mode*/) {}

    // Engine start-up and shutdown: the platform layer, the game's hooks, the sound layer, the
    // media managers, the world system and the display's start-up calls. The defaults start
    // the real platform layer and answer success for the layers that are not there yet.
    virtual int StartPlatform(const void* projectSettings, const void* companion, uint64_t heapBytes,
                              uint64_t reserveBytes, uint32_t initFlags);
    virtual void StopPlatform();
    // Calls a slot of the platform modules selected by the mask.
    virtual void CallModules(uint32_t mask, int slot);
    virtual void SetFloatExceptions(int unmask) { (void)unmask; }

    // The game's hooks: its project settings (the 128-byte record of 32-character texts), the
    // package names in the settings store, its classes, its events and boot mode, and its
    // shutdown.
    virtual void GameProjectSettings(void* settings, void* companion);
    virtual void GamePreInit(CQSettings* /*settings*/) {}
    virtual void GameRegisterClasses() {}
    virtual void GameInit() {}
    virtual void GamePreShutdown() {}
    virtual void GameShutdown() {}

    // Sound layer, audio service and the audio-stream and video managers.
    virtual void ConfigureAudio(int /*legacyAudio*/, int /*minMicFrequency*/, int /*highestFrequency*/) {}
    virtual void SetSoundLimits(int /*maxParts*/, int /*maxSeqs*/) {}
    virtual void SetVideoInstances(int /*count*/) {}
    virtual int StartAudioService(int /*multithreaded*/) { return 1; }
    virtual void StopAudioService() {}
    virtual int CreateMediaManagers() { return 1; }
    virtual void InitMediaManagers() {}
    virtual void DeleteMediaManagers() {}
    virtual void CloseAllVideos() {}
    virtual int ActiveVideoCount() { return 0; }

    // World system and world modes.
    virtual void ConfigureWorldSystem() {}
    virtual int InitWorldSystem() { return 1; }
    virtual void ShutdownWorldSystem() {}
    virtual void SetWorldClassName(const char* /*className*/) {}
    // Finds or creates the world mode of a world (folder may be null).
    virtual void FindOrCreateWorld(const char* /*name*/, const char* /*folder*/, int /*creationMode*/) {}
    virtual void SetGlobalCulling(float /*screenArea*/, float /*innerRadiusSqr*/, float /*outerRadiusSqr*/) {}

    // Display start-up: windows and window settings, the render buffers, the stereo output.
    virtual void SetWindowSettings(uintptr_t parentWindow, uintptr_t notifyWindow, int x, int y, float scale,
                                   int width, int height, int noBorder, int noResize, int allowLowSpec);
    virtual void InitVertexArrays(int /*verts2d*/, int /*verts3d*/) {}
    virtual void CreateQuadIndexBuffer(int /*quadCount*/) {}
    virtual void InitDisplayOutput() {}

    // Engine flag word (0x2000: single-threaded) until the kernel publishes it.
    virtual uint32_t EngineFlags() { return 0; }
    // The mode stack's package callback: every mode hears the code with {record, package id}.
    virtual void PackageCallback(int code, void* record, uint32_t packageId);
    // True when the mode the mode stack is running is a world mode.
    virtual bool RunningWorldMode() { return false; }

    // Display textures, as opaque pointers, for the texture and string-table resources.
    virtual void* GetWhiteTexture() { return nullptr; }
    // The texture of the name hash in the current language, else its language variant.
    virtual void* FindTextureResource(uint32_t /*nameHash*/) { return nullptr; }
    virtual void GetTextureInfo(void* /*texture*/, int* width, int* height, uint32_t* mips, uint32_t* format)
    {
        *width = *height = 0;
        *mips = *format = 0;
    }
    // The selected frame, or -1.
    virtual int SetTextureFrame(void* /*texture*/, int /*frame*/) { return -1; }
    virtual int SetTextureFrameByTime(void* /*texture*/, float /*milliseconds*/) { return -1; }
    // A hash continued over an underscore and the current language's code.
    virtual uint32_t HashTextureNameInPackage(uint32_t nameHash);
    // Unbinds every texture stage, vertex and index buffer and shader before a package goes.
    virtual void UnbindAllDisplayState() {}

private:
    uint64_t presentEnd_ = 0;
};

// The services in use (the defaults until others are installed).
EngineServiceSet& GetEngineServices();
// Installs a set (null restores the defaults); returns the previous one.
EngineServiceSet* SetEngineServices(EngineServiceSet* services);

// Tick helpers over the service clock: rate of an interval (0 for an empty or negative one)
// and an interval in milliseconds.
float EngineTicksToRate(int64_t ticks);
float EngineTicksToMs(int64_t ticks);
int64_t EngineTickDelta(uint64_t earlier, uint64_t later);
