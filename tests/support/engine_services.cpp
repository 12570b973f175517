#include "support/engine_services.h"

#include "engine/core/display_context.h"
#include "engine/core/mode_stack.h"
#include "engine/resources/package_handler.h"
#include "platform/kernel/base/modules.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/tasks/threads.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace test_support {

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

RecordingEngineServices* g_current = nullptr;
int g_depth = 0;

// A module key of its own per nested recorder that still shares the transport key's bit, so
// that the kernel's polls reach it.
constexpr uint32_t kFirstOwnKeyBit = 0x01000000;

} // namespace

RecordingEngineServices::RecordingEngineServices()
    : previous_(g_current), ownerThread_(std::this_thread::get_id()),
      moduleKey_(kModuleKeyTransport | (kFirstOwnKeyBit << g_depth))
{
    g_current = this;
    ++g_depth;
    bSetTickSource(ClockTicks, kTicksPerSecond);
    bSetSleepHook(ClockSleep);
    // The kernel's poll clock starts over on this clock, whatever clock polled before.
    bkPollModulesAt(0.0f, double(now) / double(kTicksPerMs));
    ModuleCallback slots[kModuleSlotCount] = {};
    slots[kModuleSlotAfterUpdate] = ModulePoll;
    slots[kModuleSlotBeforeShutdown] = ModuleBeforeShutdown;
    bkRegisterModule(moduleKey_, slots, reinterpret_cast<uintptr_t>(this));
    previousDisplay_ = SetDisplayPort(this);
    previousRender_ = SetRenderPort(this);
    previousMedia_ = SetMediaPort(this);
    previousWorld_ = SetWorldPort(this);
    previousFeatures_ = SetFeaturePort(this);
    previousFeatureTables_ = SetFeatureTablesPort(this);
    previousBehaviours_ = SetBehaviourPort(this);
    previousGame_ = SetGameHooks(this);
    previousLights_ = SetLightPort(this);
    previousTextures_ = SetTexturePort(this);
}

RecordingEngineServices::~RecordingEngineServices()
{
    SetTexturePort(previousTextures_);
    SetLightPort(previousLights_);
    SetGameHooks(previousGame_);
    SetBehaviourPort(previousBehaviours_);
    SetFeatureTablesPort(previousFeatureTables_);
    SetFeaturePort(previousFeatures_);
    SetWorldPort(previousWorld_);
    SetMediaPort(previousMedia_);
    SetRenderPort(previousRender_);
    SetDisplayPort(previousDisplay_);
    bkUnregisterModule(moduleKey_);
    --g_depth;
    g_current = previous_;
    if (g_current == nullptr) {
        bSetSleepHook(nullptr);
        bSetTickSource(nullptr, 0);
    }
}

uint64_t RecordingEngineServices::ClockTicks()
{
    RecordingEngineServices* self = g_current;
    const uint64_t t = self->now;
    if (std::this_thread::get_id() == self->ownerThread_)
        self->now += self->ticksPerRead;
    return t;
}

void RecordingEngineServices::ClockSleep(uint32_t milliseconds)
{
    RecordingEngineServices* self = g_current;
    if (std::this_thread::get_id() == self->ownerThread_) {
        self->calls.push_back(Format("Sleep(%u)", milliseconds));
        self->now += milliseconds > 0 ? uint64_t(milliseconds) * kTicksPerMs : self->yieldTicks;
    }
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void RecordingEngineServices::ModulePoll(uintptr_t self)
{
    reinterpret_cast<RecordingEngineServices*>(self)->calls.push_back("Module(3)");
}

void RecordingEngineServices::ModuleBeforeShutdown(uintptr_t self)
{
    reinterpret_cast<RecordingEngineServices*>(self)->calls.push_back("Module(6)");
}

int RecordingEngineServices::CountCalls(const std::string& prefix) const
{
    int n = 0;
    for (const std::string& call : calls)
        n += call.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
}

int RecordingEngineServices::OpenDisplay(int width, int height, int bpp, int depthBits, uint32_t flags)
{
    calls.push_back(Format("OpenDisplay(%d,%d,%d,%d,0x%x)", width, height, bpp, depthBits, flags));
    const int result = openDisplayResults.empty() ? openDisplayResult : openDisplayResults.front();
    if (!openDisplayResults.empty())
        openDisplayResults.erase(openDisplayResults.begin());
    if (result != 0)
        displayFlags = flags;
    return result;
}

void RecordingEngineServices::CloseDisplay() { calls.push_back("CloseDisplay"); }

void RecordingEngineServices::GetDisplayMode(int* width, int* height, int* bpp, int* depthBits)
{
    calls.push_back("GetDisplayMode");
    int* outs[4] = {width, height, bpp, depthBits};
    for (int i = 0; i < 4; ++i) {
        if (displayMode[i] != 0)
            *outs[i] = displayMode[i];
    }
}

void RecordingEngineServices::CreateGreyscaleShader(uint32_t flags)
{
    calls.push_back(Format("CreateGreyscaleShader(0x%x)", flags));
}

void RecordingEngineServices::SetDisplayFlags(uint32_t flags)
{
    calls.push_back(Format("SetDisplayFlags(0x%x)", flags));
}

void RecordingEngineServices::SetFontBufferSize(int bytes)
{
    calls.push_back(Format("SetFontBufferSize(%d)", bytes));
}

void RecordingEngineServices::ResetViewport() { calls.push_back("ResetViewport"); }

void RecordingEngineServices::SetViewport(int x, int y, int width, int height)
{
    calls.push_back(Format("SetViewport(%d,%d,%d,%d)", x, y, width, height));
}

void RecordingEngineServices::PresentFrame(const int32_t* rect4, int flags)
{
    if (rect4 != nullptr)
        calls.push_back(Format("PresentFrame(%d,%d,%d,%d,%d)", rect4[0], rect4[1], rect4[2], rect4[3], flags));
    else
        calls.push_back(Format("PresentFrame(-,%d)", flags));
    if (activeVideos > 0)
        --activeVideos;
    now += presentDurationTicks;
    presentEnd = now;
    presentMs = float(double(presentDurationTicks) / double(kTicksPerMs));
}

void RecordingEngineServices::UnlockRecordingBuffers() { calls.push_back("UnlockRecordingBuffers"); }
void RecordingEngineServices::LockRecordingBuffers() { calls.push_back("LockRecordingBuffers"); }
void RecordingEngineServices::ResetVertexArrays() { calls.push_back("ResetVertexArrays"); }





void RecordingEngineServices::UpdateAudioStreams() { calls.push_back("UpdateAudioStreams"); }
void RecordingEngineServices::UpdateVideo() { calls.push_back("UpdateVideo"); }
void RecordingEngineServices::UpdateSound() { calls.push_back("UpdateSound"); }

void RecordingEngineServices::UpdateAudioService(float elapsedGameTime)
{
    calls.push_back(Format("UpdateAudioService(%g)", double(elapsedGameTime)));
}

void RecordingEngineServices::SetSoundRingBuffer(int size, int threshold)
{
    calls.push_back(Format("SetSoundRingBuffer(%d,%d)", size, threshold));
}

void RecordingEngineServices::AllocVisibleLights(int count)
{
    calls.push_back(Format("AllocVisibleLights(%d)", count));
}

void RecordingEngineServices::FreeVisibleLights() { calls.push_back("FreeVisibleLights"); }

void RecordingEngineServices::BeginDisplayFrame() { calls.push_back("BeginDisplayFrame"); }

void RecordingEngineServices::EndDisplayFrame(uint32_t endSceneFlags)
{
    calls.push_back(Format("EndDisplayFrame(0x%x)", endSceneFlags));
}

void RecordingEngineServices::SetTimeScale(float modeTime, float rate)
{
    calls.push_back(Format("SetTimeScale(%g,%g)", double(modeTime), double(rate)));
}

void RecordingEngineServices::RefreshCamera() { calls.push_back("RefreshCamera"); }

void RecordingEngineServices::SetCameraMatrix(const float* matrix16)
{
    calls.push_back("SetCameraMatrix");
    for (int i = 0; i < 16; ++i)
        cameraMatrix[i] = matrix16[i];
}

void RecordingEngineServices::SetNearFarPlanes(float nearClip, float farClip)
{
    calls.push_back(Format("SetNearFarPlanes(%g,%g)", double(nearClip), double(farClip)));
}

void RecordingEngineServices::SetFieldOfView(float horizontalRadians, float verticalRadians)
{
    calls.push_back(Format("SetFieldOfView(%.5f,%.5f)", double(horizontalRadians), double(verticalRadians)));
}

float RecordingEngineServices::FieldOfViewFromAspect(float horizontalRadians)
{
    return 2.0f * std::atan(std::tan(horizontalRadians * 0.5f) / aspect);
}

void RecordingEngineServices::GetProjectionOffsets(float* offsets2)
{
    offsets2[0] = projectionOffsets[0];
    offsets2[1] = projectionOffsets[1];
}

void RecordingEngineServices::SetProjectionOffsets(float x, float y)
{
    calls.push_back(Format("SetProjectionOffsets(%g,%g)", double(x), double(y)));
    projectionOffsets[0] = x;
    projectionOffsets[1] = y;
}

void RecordingEngineServices::BuildPerspective() { calls.push_back("BuildPerspective"); }

void RecordingEngineServices::SetOrthoNearFar(float nearClip, float farClip)
{
    calls.push_back(Format("SetOrthoNearFar(%g,%g)", double(nearClip), double(farClip)));
}

void RecordingEngineServices::BuildOrthoMatrix(float halfWidth, float halfHeight, float offsetX, float offsetY,
                                               float depth, float nearClip, float farClip)
{
    calls.push_back(Format("BuildOrthoMatrix(%g,%g,%g,%g,%g,%g,%g)", double(halfWidth), double(halfHeight),
                           double(offsetX), double(offsetY), double(depth), double(nearClip), double(farClip)));
}

void RecordingEngineServices::SetRenderMode(int projection, int mode)
{
    calls.push_back(Format("SetRenderMode(%d,%d)", projection, mode));
}

void RecordingEngineServices::SetFogRange(float start, float end)
{
    calls.push_back(Format("SetFogRange(%g,%g)", double(start), double(end)));
}

void RecordingEngineServices::SetFogColour(int r, int g, int b)
{
    calls.push_back(Format("SetFogColour(%d,%d,%d)", r, g, b));
}

void RecordingEngineServices::SetRenderState(int state, int value)
{
    calls.push_back(Format("SetRenderState(%d,%d)", state, value));
}

void RecordingEngineServices::PushRenderState(int state, int value)
{
    calls.push_back(Format("PushRenderState(%d,%d)", state, value));
}

void RecordingEngineServices::PopRenderState(int state)
{
    calls.push_back(Format("PopRenderState(%d)", state));
}

void RecordingEngineServices::Clear(int r, int g, int b, int a, float depth, int stencil, int mask)
{
    calls.push_back(Format("Clear(%d,%d,%d,%d,%g,%d,%d)", r, g, b, a, double(depth), stencil, mask));
}

void RecordingEngineServices::ResetObjectMatrix() { calls.push_back("ResetObjectMatrix"); }

void RecordingEngineServices::SetTexture(int stage, void* texture)
{
    calls.push_back(Format("SetTexture(%d,%s)", stage, texture != nullptr ? "texture" : "null"));
}

void RecordingEngineServices::DrawPrimitiveDefault(int kind, const ScreenVertex* vertices, int count)
{
    calls.push_back(Format("DrawPrimitiveDefault(%d,%d)", kind, count));
    drawnVertices.assign(vertices, vertices + count);
}

void RecordingEngineServices::GetRenderTargetInfo(void*, int* width, int* height)
{
    *width = renderTargetSize[0];
    *height = renderTargetSize[1];
}

void RecordingEngineServices::SetPostProcessPipeline(void* pipeline)
{
    calls.push_back(Format("SetPostProcessPipeline(%s)", pipeline != nullptr ? "pipeline" : "null"));
    postProcessPipeline = pipeline;
}

void RecordingEngineServices::BeginOutputFrame(int eye) { calls.push_back(Format("BeginOutputFrame(%d)", eye)); }
void RecordingEngineServices::EndOutputFrame() { calls.push_back("EndOutputFrame"); }
void RecordingEngineServices::SwapOutputEyes() { calls.push_back("SwapOutputEyes"); }

void RecordingEngineServices::InitLight(void* lightRecord, uint32_t flags)
{
    calls.push_back(Format("InitLight(%u)", flags));
    lightActive[lightRecord] = 0;
}

void RecordingEngineServices::DeleteLight(void* lightRecord)
{
    calls.push_back("DeleteLight");
    lightActive.erase(lightRecord);
}

void RecordingEngineServices::SetLightActive(void* lightRecord, int on)
{
    calls.push_back(Format("SetLightActive(%d)", on));
    lightActive[lightRecord] = on;
}

void RecordingEngineServices::SetAmbientLight(int r, int g, int b)
{
    calls.push_back(Format("SetAmbientLight(%d,%d,%d)", r, g, b));
}








void RecordingEngineServices::ConfigureAudio(int legacyAudio, int minMicFrequency, int highestFrequency)
{
    calls.push_back(Format("ConfigureAudio(%d,%d,%d)", legacyAudio, minMicFrequency, highestFrequency));
}

void RecordingEngineServices::SetSoundLimits(int maxParts, int maxSeqs)
{
    calls.push_back(Format("SetSoundLimits(%d,%d)", maxParts, maxSeqs));
}

void RecordingEngineServices::SetVideoInstances(int count) { calls.push_back(Format("SetVideoInstances(%d)", count)); }

int RecordingEngineServices::StartAudioService(int multithreaded)
{
    calls.push_back(Format("StartAudioService(%d)", multithreaded));
    return audioServiceResult;
}

void RecordingEngineServices::StopAudioService() { calls.push_back("StopAudioService"); }

int RecordingEngineServices::CreateMediaManagers()
{
    calls.push_back("CreateMediaManagers");
    return mediaManagersResult;
}

void RecordingEngineServices::InitMediaManagers() { calls.push_back("InitMediaManagers"); }
void RecordingEngineServices::DeleteMediaManagers() { calls.push_back("DeleteMediaManagers"); }

void RecordingEngineServices::CloseAllVideos() { calls.push_back("CloseAllVideos"); }

void RecordingEngineServices::ReleaseReferenceData() { calls.push_back("ReleaseReferenceData"); }

void RecordingEngineServices::CreateFeatureRegistries() { calls.push_back("CreateFeatureRegistries"); }
void RecordingEngineServices::RegisterEngineFeatureTables() { calls.push_back("RegisterEngineFeatureTables"); }
void RecordingEngineServices::DeleteFeatureRegistries() { calls.push_back("DeleteFeatureRegistries"); }

void RecordingEngineServices::SetWorldClassName(const char* className)
{
    calls.push_back(Format("SetWorldClassName(%s)", className));
}

void RecordingEngineServices::FindOrCreateWorld(const char* name, const char* folder, int creationMode)
{
    calls.push_back(Format("FindOrCreateWorld(%s,%s,%d)", name, folder != nullptr ? folder : "-", creationMode));
}

void RecordingEngineServices::SetGlobalCulling(float screenArea, float innerRadiusSqr, float outerRadiusSqr)
{
    calls.push_back(Format("SetGlobalCulling(%g,%g,%g)", double(screenArea), double(innerRadiusSqr),
                           double(outerRadiusSqr)));
}

void RecordingEngineServices::SetWindowSettings(uintptr_t parentWindow, uintptr_t notifyWindow, int x, int y,
                                                float scale, int width, int height, int noBorder, int noResize,
                                                int allowLowSpec)
{
    calls.push_back(Format("SetWindowSettings(%llu,%llu,%d,%d,%g,%d,%d,%d,%d,%d)", (unsigned long long)parentWindow,
                           (unsigned long long)notifyWindow, x, y, double(scale), width, height, noBorder, noResize,
                           allowLowSpec));
}

void RecordingEngineServices::InitVertexArrays(int verts2d, int verts3d)
{
    calls.push_back(Format("InitVertexArrays(%d,%d)", verts2d, verts3d));
}

void RecordingEngineServices::InitDisplayOutput() { calls.push_back("InitDisplayOutput"); }
void RecordingEngineServices::ShutdownDisplayOutput() { calls.push_back("ShutdownDisplayOutput"); }
void RecordingEngineServices::InitSharedRenderStateBlock() { calls.push_back("InitSharedRenderStateBlock"); }

void RecordingEngineServices::ProjectSettings(void* settings, void* companion)
{
    calls.push_back("GameProjectSettings");
    GameHooks::ProjectSettings(settings, companion);
}

void RecordingEngineServices::PreInit(CQSettings*) { calls.push_back("GamePreInit"); }
void RecordingEngineServices::RegisterClasses() { calls.push_back("GameRegisterClasses"); }
void RecordingEngineServices::Init() { calls.push_back("GameInit"); }
void RecordingEngineServices::PreShutdown() { calls.push_back("GamePreShutdown"); }
void RecordingEngineServices::Shutdown() { calls.push_back("GameShutdown"); }

namespace {

class LoggedMode : public CQMode {
public:
    LoggedMode(RecordingEngineServices& services, RecordedEngineParts& parts)
        : CQMode("LoggedMode"), services_(services), parts_(parts)
    {
        callbackKinds = kModeKindBit(kModeCallbackUpdate);
    }
    void Update() override
    {
        services_.calls.push_back("ModeUpdate");
        services_.now += parts_.modeWorkTicks;
        if (parts_.onModeUpdate)
            parts_.onModeUpdate();
    }

private:
    RecordingEngineServices& services_;
    RecordedEngineParts& parts_;
};

class LoggedPackageHandler : public CQPackageHandler {
public:
    explicit LoggedPackageHandler(RecordingEngineServices& services) : services_(services) {}
    void Update() override { services_.calls.push_back("PackageHandlerUpdate"); }

private:
    RecordingEngineServices& services_;
};

} // namespace

RecordedEngineParts::RecordedEngineParts(RecordingEngineServices& services)
{
    displayContext = new CQDisplayContext();
    g_globalDisplayContext = displayContext;
    stack = new CQModeStack();
    g_modeStack = stack;
    mode = new LoggedMode(services, *this);
    stack->QueuePushMode(nullptr, mode, kModePushAbove, 0);
    stack->ProcessActions();
    handler_ = new LoggedPackageHandler(services);
    SetPackageHandler(handler_);
}

RecordedEngineParts::~RecordedEngineParts()
{
    SetPackageHandler(nullptr);
    delete handler_;
    // Popping lets the mode go: the stack owns it.
    stack->PopAll(1, 0);
    g_modeStack = nullptr;
    delete stack;
    delete displayContext;  // clears the engine's pointer to it
}

ScopedSettingsStore::ScopedSettingsStore(std::vector<std::string> arguments) : previous_(g_settings)
{
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    store_.ParseArguments(int(pointers.size()), pointers.data());
    g_settings = &store_;
}

ScopedSettingsStore::~ScopedSettingsStore()
{
    g_settings = previous_;
}

void RecordingEngineServices::GetTextureInfo(void*, int* width, int* height, uint32_t* mips, uint32_t* format)
{
    *width = *height = 0;
    *mips = *format = 0;
}

} // namespace test_support
