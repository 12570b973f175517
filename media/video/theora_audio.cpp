#include "media/video/theora_audio.h"

#include <windows.h>
#include <initguid.h>
#include <objbase.h>
#include <xaudio2.h>

#include <new>

#include "platform/kernel/log/messages.h"

namespace {

// The COM-created engine speaks the 2.7 interfaces: its voices have the 2.7 method tables.
struct XAudioDevice {
    IXAudio27* engine = nullptr;
    IXAudio27Voice* master = nullptr;
    int references = 0;
    bool comStarted = false;
};

XAudioDevice g_device;

class BlockCallback final : public IXAudio2VoiceCallback {
public:
    BlockCallback(TheoraBlockDone done, void* context) : done_(done), context_(context) {}
    void STDMETHODCALLTYPE OnVoiceProcessingPassStart(UINT32) override {}
    void STDMETHODCALLTYPE OnVoiceProcessingPassEnd() override {}
    void STDMETHODCALLTYPE OnStreamEnd() override {}
    void STDMETHODCALLTYPE OnBufferStart(void*) override {}
    void STDMETHODCALLTYPE OnBufferEnd(void*) override { done_(context_); }
    void STDMETHODCALLTYPE OnLoopEnd(void*) override {}
    void STDMETHODCALLTYPE OnVoiceError(void*, HRESULT) override {}

private:
    TheoraBlockDone done_;
    void* context_;
};

struct XAudioVoice {
    IXAudio27SourceVoice* voice = nullptr;
    BlockCallback callback;
    XAudioVoice(TheoraBlockDone done, void* context) : callback(done, context) {}
};

void ReleaseEngine()
{
    if (g_device.master != nullptr)
        g_device.master->DestroyVoice();
    g_device.master = nullptr;
    if (g_device.engine != nullptr) {
        g_device.engine->StopEngine();
        g_device.engine->Release();
    }
    g_device.engine = nullptr;
    if (g_device.comStarted)
        CoUninitialize();
    g_device.comStarted = false;
}

int XAcquire()
{
    if (g_device.references > 0) {
        ++g_device.references;
        return 1;
    }
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Another apartment kind on this thread still lets us create the engine.
    g_device.comStarted = SUCCEEDED(com);
    void* engine = nullptr;
    HRESULT result = CoCreateInstance(CLSID_XAudio27, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio27, &engine);
    if (FAILED(result) || engine == nullptr) {
        bkMessage("bdTheoraAudio: the XAudio2 engine cannot be created (%08lx)\n", static_cast<unsigned long>(result));
        ReleaseEngine();
        return 0;
    }
    g_device.engine = static_cast<IXAudio27*>(engine);
    result = g_device.engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR);
    if (FAILED(result)) {
        bkMessage("bdTheoraAudio: the XAudio2 engine does not start (%08lx)\n", static_cast<unsigned long>(result));
        ReleaseEngine();
        return 0;
    }
    IXAudio2MasteringVoice* master = nullptr;
    result = g_device.engine->CreateMasteringVoice(&master, XAUDIO2_DEFAULT_CHANNELS, XAUDIO2_DEFAULT_SAMPLERATE, 0,
                                                   0, nullptr);
    if (FAILED(result) || master == nullptr) {
        bkMessage("bdTheoraAudio: no mastering voice (%08lx)\n", static_cast<unsigned long>(result));
        ReleaseEngine();
        return 0;
    }
    g_device.master = reinterpret_cast<IXAudio27Voice*>(master);
    g_device.references = 1;
    return 1;
}

void XRelease()
{
    if (g_device.references <= 0)
        return;
    if (--g_device.references == 0)
        ReleaseEngine();
}

void* XCreateVoice(int channels, int rate, float maxRatio, TheoraBlockDone done, void* context)
{
    if (g_device.engine == nullptr || channels <= 0 || rate < kTheoraMinRate || rate > kTheoraMaxRate)
        return nullptr;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = WORD(channels);
    format.nSamplesPerSec = DWORD(rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = WORD(channels * 2);
    format.nAvgBytesPerSec = DWORD(rate) * DWORD(channels) * 2;
    auto* voice = new (std::nothrow) XAudioVoice(done, context);
    if (voice == nullptr)
        return nullptr;
    IXAudio2SourceVoice* made = nullptr;
    const HRESULT result = g_device.engine->CreateSourceVoice(&made, &format, 0, maxRatio, &voice->callback,
                                                              nullptr, nullptr);
    if (FAILED(result) || made == nullptr) {
        bkMessage("bdTheoraAudio: a voice of %d channels at %d Hz is refused (%08lx)\n", channels, rate,
                  static_cast<unsigned long>(result));
        delete voice;
        return nullptr;
    }
    voice->voice = reinterpret_cast<IXAudio27SourceVoice*>(made);
    return voice;
}

void XDestroyVoice(void* handle)
{
    auto* voice = static_cast<XAudioVoice*>(handle);
    if (voice == nullptr)
        return;
    // Destroying waits for the audio thread, so no callback runs after this.
    voice->voice->DestroyVoice();
    delete voice;
}

int XStart(void* handle)
{
    return SUCCEEDED(static_cast<XAudioVoice*>(handle)->voice->Start(0, XAUDIO2_COMMIT_NOW)) ? 1 : 0;
}

int XStop(void* handle)
{
    return SUCCEEDED(static_cast<XAudioVoice*>(handle)->voice->Stop(0, XAUDIO2_COMMIT_NOW)) ? 1 : 0;
}

int XSubmit(void* handle, const void* data, uint32_t bytes, uint32_t flags)
{
    XAUDIO2_BUFFER buffer{};
    buffer.Flags = (flags & kTheoraSubmitEndOfStream) != 0 ? XAUDIO2_END_OF_STREAM : 0;
    buffer.AudioBytes = bytes;
    buffer.pAudioData = static_cast<const BYTE*>(data);
    buffer.pContext = handle;
    return SUCCEEDED(static_cast<XAudioVoice*>(handle)->voice->SubmitSourceBuffer(&buffer, nullptr)) ? 1 : 0;
}

uint64_t XSamplesPlayed(void* handle)
{
    XAUDIO2_VOICE_STATE state{};
    static_cast<XAudioVoice*>(handle)->voice->GetState(&state);
    return state.SamplesPlayed;
}

void XSetVolume(void* handle, float volume)
{
    static_cast<XAudioVoice*>(handle)->voice->SetVolume(volume, XAUDIO2_COMMIT_NOW);
}

constexpr TheoraAudioOps kXAudioOps = {XAcquire, XRelease, XCreateVoice, XDestroyVoice, XStart,
                                       XStop,    XSubmit,  XSamplesPlayed, XSetVolume};

const TheoraAudioOps* g_ops = &kXAudioOps;

} // namespace

const TheoraAudioOps* bdTheoraAudio()
{
    return g_ops;
}

const TheoraAudioOps* bdTheoraSetAudio(const TheoraAudioOps* ops)
{
    const TheoraAudioOps* previous = g_ops;
    g_ops = ops != nullptr ? ops : &kXAudioOps;
    return previous;
}

int bdTheoraAudioDeviceReferences()
{
    return g_device.references;
}
