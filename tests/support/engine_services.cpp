#include "support/engine_services.h"

#include "platform/kernel/messages.h"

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



} // namespace

RecordingEngineServices::RecordingEngineServices() : previous_(SetEngineServices(this)) {}

RecordingEngineServices::~RecordingEngineServices()
{
    SetEngineServices(previous_);
}

int RecordingEngineServices::CountCalls(const std::string& prefix) const
{
    int n = 0;
    for (const std::string& call : calls)
        n += call.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
}

uint64_t RecordingEngineServices::Ticks()
{
    const uint64_t t = now;
    now += ticksPerRead;
    return t;
}

void RecordingEngineServices::Sleep(int milliseconds)
{
    calls.push_back(Format("Sleep(%d)", milliseconds));
    now += milliseconds > 0 ? uint64_t(milliseconds) * kTicksPerMs : yieldTicks;
}

void RecordingEngineServices::SetStreamWindow(int size, int maxSharedResources, int alignment)
{
    calls.push_back(Format("SetStreamWindow(%d,%d,%d)", size, maxSharedResources, alignment));
}

void RecordingEngineServices::UpdateWorkers() { calls.push_back("UpdateWorkers"); }

void RecordingEngineServices::AddSearchPath(const char* directory)
{
    calls.push_back(Format("AddSearchPath(%s)", directory));
}

void RecordingEngineServices::PollModules(float minimumMs, double)
{
    calls.push_back(Format("PollModules(%g)", double(minimumMs)));
}

void* RecordingEngineServices::UpdateInput(float measuredFrameTime)
{
    calls.push_back(Format("UpdateInput(%g)", double(measuredFrameTime)));
    return this;
}

int RecordingEngineServices::OpenDisplay(int width, int height, int bpp, int depthBits, uint32_t flags)
{
    calls.push_back(Format("OpenDisplay(%d,%d,%d,%d,0x%x)", width, height, bpp, depthBits, flags));
    return openDisplayResult;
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
    calls.push_back(Format("PresentFrame(%d,%d,%d,%d,%d)", rect4[0], rect4[1], rect4[2], rect4[3], flags));
    now += presentDurationTicks;
    presentEnd = now;
    presentMs = float(double(presentDurationTicks) / double(kTicksPerMs));
}

void RecordingEngineServices::UnlockRecordingBuffers() { calls.push_back("UnlockRecordingBuffers"); }
void RecordingEngineServices::LockRecordingBuffers() { calls.push_back("LockRecordingBuffers"); }
void RecordingEngineServices::ResetVertexArrays() { calls.push_back("ResetVertexArrays"); }

void RecordingEngineServices::UpdateGlobalDisplayContext(float frameStepSixtieths)
{
    calls.push_back(Format("UpdateGlobalDisplayContext(%g)", double(frameStepSixtieths)));
}

void RecordingEngineServices::UpdateModeStack(void*)
{
    calls.push_back("UpdateModeStack");
    now += modeStackWorkTicks;
}

void RecordingEngineServices::GetPresentRect(int32_t* rect4)
{
    for (int i = 0; i < 4; ++i)
        rect4[i] = presentRect[i];
}

void RecordingEngineServices::QueueModePush(void* mode, int argument)
{
    calls.push_back(Format("QueueModePush(%s,%d)", mode != nullptr ? "mode" : "null", argument));
}

void RecordingEngineServices::UpdatePackageHandler() { calls.push_back("UpdatePackageHandler"); }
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


} // namespace test_support
