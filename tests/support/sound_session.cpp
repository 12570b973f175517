#include "support/sound_session.h"

#include "media/sound/sound_device.h"
#include "media/sound/sound_listener.h"
#include "media/sound/sound_voices.h"
#include "platform/kernel/memory/memory.h"

#include <cstdio>

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

namespace test_support {

InitFlagsScope::InitFlagsScope(uint32_t flags) : previous_(bkGetInitFlags())
{
    bkSetInitParams(nullptr, 0, flags);
}

InitFlagsScope::~InitFlagsScope()
{
    bkSetInitParams(nullptr, 0, previous_);
}

SoundSession::SoundSession(uint32_t initFlags) : flags_(initFlags)
{
    // On a loaded machine Wine's sound driver now and then refuses an open that succeeds a
    // moment later; a few spaced attempts keep that out of the tests, and a late open says so.
    constexpr int kOpenAttempts = 5;
    for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
        bInitSpecificWave();
        if (bsDeviceReady() != 0 || bsGetGate() == 0) {
            if (attempt > 1 && bsDeviceReady() != 0)
                std::fprintf(stderr, "sound session: the device opened at attempt %d\n", attempt);
            break;
        }
        bShutdownSpecificWave();
        if (attempt == kOpenAttempts) {
            std::fprintf(stderr, "sound session: the device did not open in %d attempts\n", kOpenAttempts);
            bInitSpecificWave();
        } else {
            Sleep(200);
        }
    }
    bsInitVoices();
    bsResetListener();
}

SoundSession::~SoundSession()
{
    bsShutdownVoices();
    bShutdownSpecificWave();
    bsResetListener();
}

IDirectSoundBuffer* MakeControlBuffer(int rate, int frames)
{
    IDirectSound8* device = bsGetDirectSound();
    if (device == nullptr || bsDeviceReady() == 0)
        return nullptr;
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = DWORD(rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = DWORD(rate) * 2;
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = DWORD(frames) * 2;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    if (FAILED(device->CreateSoundBuffer(&desc, &buffer, nullptr)))
        return nullptr;
    void* bytes = nullptr;
    DWORD size = 0;
    if (SUCCEEDED(buffer->Lock(0, 0, &bytes, &size, nullptr, nullptr, DSBLOCK_ENTIREBUFFER))) {
        ZeroMemory(bytes, size);
        buffer->Unlock(bytes, size, nullptr, 0);
    }
    return buffer;
}

uint32_t VoiceBufferFrequency(int voice)
{
    const bsVoice* v = voice >= 0 ? bsGetVoice(voice) : nullptr;
    DWORD frequency = 0;
    if (v == nullptr || v->buffer == nullptr || FAILED(v->buffer->GetFrequency(&frequency)))
        return 0;
    return uint32_t(frequency);
}

} // namespace test_support
