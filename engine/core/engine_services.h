#pragma once
// The services of other subsystems that the engine core calls: the platform timer, the
// display and render back end, input, the mode stack, the managers and the sound layer.
// Each call goes through this one interface so that the subsystems can be joined one by one
// and tests can replace the whole set with a recording one. The defaults use a monotonic
// clock and otherwise do nothing (the display opens, nothing is drawn).

#include <cstdint>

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
    virtual void AddSearchPath(const char* /*directory*/) {}
    // Runs the platform modules' polling when enough time has passed since the last poll.
    virtual void PollModules(float minimumMs, double nowMs);

    // Project settings and the system's language.
    virtual uint32_t SupportedLanguageMask() { return 0; }
    virtual int DefaultLanguage() { return 1; }
    virtual int SystemLanguage();

    // Input: the per-frame update with the measured frame time; the frame's input state.
    virtual void* UpdateInput(float /*measuredFrameTime*/) { return nullptr; }

    // Display layer.
    virtual int OpenDisplay(int /*width*/, int /*height*/, int /*bpp*/, int /*depthBits*/, uint32_t /*flags*/)
    {
        return 1;
    }
    virtual void CloseDisplay() {}
    virtual void GetDisplayMode(int* /*width*/, int* /*height*/, int* /*bpp*/, int* /*depthBits*/) {}
    virtual void CreateGreyscaleShader(uint32_t /*flags*/) {}
    virtual void SetDisplayFlags(uint32_t /*flags*/) {}
    virtual void SetFontBufferSize(int /*bytes*/) {}
    virtual void ResetViewport() {}
    virtual void SetViewport(int /*x*/, int /*y*/, int /*width*/, int /*height*/) {}
    virtual void PresentFrame(const int32_t* /*rect4*/, int /*flags*/) {}
    // Tick count at the end of the last present, and how long that present took.
    virtual uint64_t LastPresentEndTicks() { return 0; }
    virtual float LastPresentMs() { return 0.0f; }
    // True when a parent window was given and is no longer a window.
    virtual bool ParentWindowLost() { return false; }

    // Render back end: the recording buffers around the present, and the per-frame arrays.
    virtual void UnlockRecordingBuffers() {}
    virtual void LockRecordingBuffers() {}
    virtual void ResetVertexArrays() {}

    // Display contexts and the mode stack.
    virtual void UpdateGlobalDisplayContext(float /*frameStepSixtieths*/) {}
    virtual void UpdateModeStack(void* /*inputState*/) {}
    // The present rectangle of the display context chosen for presenting.
    virtual void GetPresentRect(int32_t* rect4);
    virtual void QueueModePush(void* /*mode*/, int /*argument*/) {}

    // Managers and the sound layer.
    virtual void UpdatePackageHandler() {}
    virtual void UpdateAudioStreams() {}
    virtual void UpdateVideo() {}
    virtual void UpdateSound() {}
    virtual void UpdateAudioService(float /*elapsedGameTime*/) {}
    virtual void SetSoundRingBuffer(int /*size*/, int /*threshold*/) {}
    virtual void AllocVisibleLights(int /*count*/) {}
    virtual void FreeVisibleLights() {}

    // Engine flag word (0x2000: single-threaded) until the kernel publishes it.
    virtual uint32_t EngineFlags() { return 0; }
    // The mode stack's package callback: every mode hears the code with {record, package id}.
    virtual void PackageCallback(int /*code*/, void* /*record*/, uint32_t /*packageId*/) {}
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
