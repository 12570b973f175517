#include "media/sound/sound_device.h"

#include "maths/scalar.h"
#include "media/sound/sound_reverb.h"
#include "media/sound/eax_properties.h"
#include "platform/app/window_shell.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>
#include <dxerr9.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr char kEaxLibrary[] = "eax.dll";
constexpr char kEaxCreateName[] = "EAXDirectSoundCreate8";
// Keeps a buffer audible while another application is in front (DSBCAPS_GLOBALFOCUS).
constexpr DWORD kGlobalFocus = 0x8000;
constexpr DWORD kEaxPrimaryFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | kGlobalFocus;
// The helper that carries the extension's listener property set: 4 bytes of 16-bit mono.
constexpr DWORD kHelperBytes = 4;
constexpr int kHelperRate = 44100;
constexpr int kHelperBits = 16;
// Get and set bits of a property's support mask.
constexpr ULONG kSupportGet = 0x1;
constexpr ULONG kSupportSet = 0x2;

using EaxCreate = HRESULT(WINAPI*)(GUID*, IDirectSound8**, IUnknown*);

struct DeviceState {
    IDirectSound8* device;
    IDirectSoundBuffer* primary;
    IDirectSound3DListener* listener;
    IDirectSoundBuffer* helper;
    IDirectSound3DBuffer* helper3D;
    IKsPropertySet* properties;
    void* eaxModule;
    int ready;
    int eaxActive;
    int minRate;
    int maxRate;
    float listenerDistanceFactor;
};

DeviceState g_device = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, kDefaultMaxFrequency, 1.0f};
int g_gate = 1;
// Groups start at full level: at 0 every sample of a group would be silent.
struct VolumeGroups {
    int levels[kVolumeGroupCount];
    VolumeGroups()
    {
        for (int& level : levels)
            level = kSoundMaxLevel;
    }
};
const VolumeGroups g_volumeGroups;

long __stdcall SystemCreateDevice(const _GUID* device, IDirectSound8** out, IUnknown* outer)
{
    return DirectSoundCreate8(device, out, outer);
}

void* SystemLoadLibrary(const char* name)
{
    return reinterpret_cast<void*>(LoadLibraryA(name));
}

void* SystemFindProc(void* module, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void SystemFreeLibrary(void* module)
{
    FreeLibrary(static_cast<HMODULE>(module));
}

constexpr bsDeviceSeams kSystemSeams = {SystemCreateDevice, SystemLoadLibrary, SystemFindProc, SystemFreeLibrary};
bsDeviceSeams g_seams = kSystemSeams;

struct LevelTable {
    int entries[kSoundLevelCount];
    LevelTable()
    {
        entries[0] = kSoundSilenceMillibels;
        for (int i = 1; i < kSoundMaxLevel - 1; ++i)
            entries[i] = int(2000.0 * std::log10(double(i) / double(kSoundMaxLevel)));
        // The last two steps are too small to hear: both are full level.
        entries[kSoundMaxLevel - 1] = 0;
        entries[kSoundMaxLevel] = 0;
    }
};

const LevelTable& Levels()
{
    static const LevelTable table;
    return table;
}

template <typename T> void ReleaseAndClear(T*& object)
{
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// Everything start-up made, in the reverse order, and the library last.
void ReleaseDevice()
{
    ReleaseAndClear(g_device.properties);
    ReleaseAndClear(g_device.helper3D);
    ReleaseAndClear(g_device.helper);
    ReleaseAndClear(g_device.listener);
    ReleaseAndClear(g_device.primary);
    ReleaseAndClear(g_device.device);
    if (g_device.eaxModule != nullptr) {
        g_seams.freeLibrary(g_device.eaxModule);
        g_device.eaxModule = nullptr;
    }
    g_device.ready = 0;
    g_device.eaxActive = 0;
}

bool EaxRequested()
{
    return (bkGetInitFlags() & kStartupEaxFlag) != 0;
}

void TryEaxDevice()
{
    void* module = g_seams.loadLibrary(kEaxLibrary);
    if (module == nullptr) {
        bkMessage("bInitSpecificWave: Unable to open EAX.DLL\n");
        return;
    }
    auto create = reinterpret_cast<EaxCreate>(g_seams.findProc(module, kEaxCreateName));
    if (create == nullptr) {
        bkMessage("bInitSpecificWave: Could not acquire EAXDirectSoundCreate8 function in EAX.DLL\n");
        g_seams.freeLibrary(module);
        return;
    }
    IDirectSound8* device = nullptr;
    const HRESULT result = create(nullptr, &device, nullptr);
    if (FAILED(result) || device == nullptr) {
        bkMessage("bInitSpecificWave: Could not create EAX DirectSound object '%s' (falling back to DirectSound)\n",
                  bsErrorText(result));
        g_seams.freeLibrary(module);
        return;
    }
    g_device.device = device;
    g_device.eaxModule = module;
    g_device.eaxActive = 1;
}

WAVEFORMATEX PcmFormat(int channels, int rate, int bits)
{
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = WORD(channels);
    format.nSamplesPerSec = DWORD(rate);
    format.wBitsPerSample = WORD(bits);
    format.nBlockAlign = WORD(channels * bits / 8);
    format.nAvgBytesPerSec = DWORD(rate) * format.nBlockAlign;
    return format;
}

// Steps a to g of the EAX device: false when sound is disabled (the message printed and the
// device released).
bool OpenEaxPrimary()
{
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = kEaxPrimaryFlags;
    HRESULT result = g_device.device->CreateSoundBuffer(&desc, &g_device.primary, nullptr);
    if (FAILED(result)) {
        g_device.primary = nullptr;
        ReleaseDevice();
        bkMessage("bInitSpecificWave: Could not create 3D primary sound buffer '%s' (sound has been disabled)\n",
                  bsErrorText(result));
        return false;
    }
    WAVEFORMATEX helperFormat = PcmFormat(1, kHelperRate, kHelperBits);
    DSBUFFERDESC helperDesc = {};
    helperDesc.dwSize = sizeof helperDesc;
    helperDesc.dwFlags = DSBCAPS_CTRL3D;
    helperDesc.dwBufferBytes = kHelperBytes;
    helperDesc.lpwfxFormat = &helperFormat;
    result = g_device.device->CreateSoundBuffer(&helperDesc, &g_device.helper, nullptr);
    if (FAILED(result)) {
        g_device.helper = nullptr;
        ReleaseDevice();
        bkMessage("bInitSpecificWave: Could not create EAX secondary helper sound buffer '%s' (sound has been "
                  "disabled)\n",
                  bsErrorText(result));
        return false;
    }
    result = g_device.helper->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&g_device.helper3D));
    if (FAILED(result)) {
        g_device.helper3D = nullptr;
        ReleaseDevice();
        bkMessage("bInitSpecificWave: Error querying IDirectSound3DBuffer from EAX secondary helper sound buffer "
                  "'%s' (sound has been disabled)\n",
                  bsErrorText(result));
        return false;
    }
    result = g_device.helper3D->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&g_device.properties));
    if (FAILED(result)) {
        g_device.properties = nullptr;
        ReleaseDevice();
        bkMessage("bInitSpecificWave: Error getting EAX property set '%s' (sound has been disabled)\n",
                  bsErrorText(result));
        return false;
    }
    ULONG support = 0;
    result = g_device.properties->QuerySupport(kEaxListenerProperties, kEaxListenerAllParameters, &support);
    if (FAILED(result)) {
        bkMessage("EAX 2.0 not supported!\n");
        g_device.eaxActive = 0;
    }
    if ((support & (kSupportGet | kSupportSet)) != (kSupportGet | kSupportSet)) {
        bkMessage("EAX 2.0 not supported!\n");
        g_device.eaxActive = 0;
    }
    result = g_device.primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&g_device.listener));
    if (FAILED(result)) {
        g_device.listener = nullptr;
        ReleaseDevice();
        bkMessage("bInitSpecificWave: ERROR querying primary buffer 3d listener '%s' (sound has been disabled)\n",
                  bsErrorText(result));
        return false;
    }
    result = g_device.listener->SetPosition(0.0f, 0.0f, 0.0f, DS3D_IMMEDIATE);
    if (FAILED(result))
        bkMessage("bInitSpecificWave: ERROR setting 3d listener position : %s\n", bsErrorText(result));
    result = g_device.listener->SetRolloffFactor(1.0f, DS3D_IMMEDIATE);
    if (FAILED(result))
        bkMessage("bInitSpecificWave: ERROR setting 3d listener rolloff factor : %s\n", bsErrorText(result));
    result = g_device.helper3D->SetPosition(0.0f, 0.0f, 0.0f, DS3D_IMMEDIATE);
    if (FAILED(result))
        bkMessage("bInitSpecificWave: ERROR setting 3d helper position : %s\n", bsErrorText(result));
    bsReverbSettings quiet = {};
    bsEnableGlobalReverb(&quiet);
    return true;
}

bool OpenPlainPrimary()
{
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    const HRESULT result = g_device.device->CreateSoundBuffer(&desc, &g_device.primary, nullptr);
    if (FAILED(result)) {
        g_device.primary = nullptr;
        ReleaseDevice();
        bkMessage("bInitSpecificWave: Could not create primary sound buffer '%s' (sound has been disabled)\n",
                  bsErrorText(result));
        return false;
    }
    return true;
}

void OpenDevice()
{
    if (EaxRequested())
        TryEaxDevice();
    if (g_device.device == nullptr) {
        const HRESULT result = g_seams.createDevice(nullptr, &g_device.device, nullptr);
        if (FAILED(result) || g_device.device == nullptr) {
            g_device.device = nullptr;
            ReleaseDevice();
            bkMessage("bInitSpecificWave: Could not create DirectSound object '%s' (sound has been disabled)\n",
                      bsErrorText(result));
            return;
        }
    }
    // A program without a window of its own (a tool, a test) cooperates through the desktop's.
    HWND window = bGetApplicationWindow();
    if (window == nullptr)
        window = GetDesktopWindow();
    HRESULT result = g_device.device->SetCooperativeLevel(window, DSSCL_PRIORITY);
    if (FAILED(result)) {
        ReleaseDevice();
        bkMessage("bInitSpecificWave: Could not set DirectSound cooperative level '%s' (sound has been disabled)\n",
                  bsErrorText(result));
        return;
    }
    DSCAPS caps = {};
    caps.dwSize = sizeof caps;
    if (SUCCEEDED(g_device.device->GetCaps(&caps)) && caps.dwMaxSecondarySampleRate != 0) {
        g_device.minRate = int(caps.dwMinSecondarySampleRate);
        g_device.maxRate = int(caps.dwMaxSecondarySampleRate);
    }
    g_device.device->Compact();

    const bool opened = bsEaxMode() != 0 ? OpenEaxPrimary() : OpenPlainPrimary();
    if (!opened)
        return;
    WAVEFORMATEX format = PcmFormat(kPrimaryChannels, kPrimaryRate, kPrimaryBits);
    result = g_device.primary->SetFormat(&format);
    if (FAILED(result)) {
        ReleaseDevice();
        bkMessage("bInitSpecificWave: Could not set format of primary buffer '%s' (sound has been disabled)\n",
                  bsErrorText(result));
        return;
    }
    g_device.ready = 1;
}

} // namespace

void bsSetGate(int gate)
{
    g_gate = gate;
}

int bsGetGate()
{
    return g_gate;
}

int bInitSpecificWave()
{
    if (g_gate == 0)
        return 1;
    // A second start must not lose what the first one opened.
    ReleaseDevice();
    bsResetReverb();
    g_device = DeviceState{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, kDefaultMaxFrequency, 1.0f};
    OpenDevice();
    return 1;
}

void bShutdownSpecificWave()
{
    // The helper objects stay when the extension answered without its properties: they go
    // here too, not only in EAX mode.
    ReleaseDevice();
    bsResetReverb();
}

int bsDeviceReady()
{
    return g_device.ready;
}

int bsEaxActive()
{
    return g_device.eaxActive;
}

int bsEaxMode()
{
    return EaxRequested() && g_device.eaxActive != 0 ? 1 : 0;
}

IDirectSound8* bsGetDirectSound()
{
    return g_device.device;
}

IDirectSoundBuffer* bsGetPrimaryBuffer()
{
    return g_device.primary;
}

IDirectSound3DListener* bsGetListener3D()
{
    return g_device.listener;
}

IKsPropertySet* bsGetEaxPropertySet()
{
    return g_device.properties;
}

float bsGetListenerDistanceFactor()
{
    return g_device.listenerDistanceFactor;
}

int bsGetMinFrequency()
{
    return g_device.minRate;
}

int bsGetMaxFrequency()
{
    return g_device.maxRate;
}

int bsClampFrequencyFloat(float hz)
{
    return bClampFloatToInt(hz, g_device.minRate, g_device.maxRate, g_device.minRate);
}

int bsClampFrequency(int hz)
{
    if (hz < g_device.minRate)
        return g_device.minRate;
    if (hz > g_device.maxRate)
        return g_device.maxRate;
    return hz;
}

const int* bsGetLevelTable()
{
    return Levels().entries;
}

int bsLevelMillibels(int level)
{
    if (level < 0)
        level = 0;
    if (level > kSoundMaxLevel)
        level = kSoundMaxLevel;
    return Levels().entries[level];
}

int bsPanMillibels(int pan)
{
    if (pan < -kSoundMaxPan)
        pan = -kSoundMaxPan;
    if (pan > kSoundMaxPan)
        pan = kSoundMaxPan;
    if (pan < 0)
        return Levels().entries[kSoundMaxPan + pan];
    return -Levels().entries[kSoundMaxPan - pan];
}

int bsGetEffectsMasterLevel()
{
    return kSoundMaxLevel;
}

int bsGetStreamMasterLevel()
{
    return kSoundMaxLevel;
}

int bsGetVolumeGroupLevel(int group)
{
    if (group < 0 || group >= kVolumeGroupCount)
        return 0;
    return g_volumeGroups.levels[group];
}

const char* bsErrorText(long result)
{
    return DXGetErrorString9A(result);
}

bsDeviceSeams bsSetDeviceSeams(const bsDeviceSeams* seams)
{
    const bsDeviceSeams previous = g_seams;
    g_seams = kSystemSeams;
    if (seams != nullptr) {
        if (seams->createDevice != nullptr)
            g_seams.createDevice = seams->createDevice;
        if (seams->loadLibrary != nullptr)
            g_seams.loadLibrary = seams->loadLibrary;
        if (seams->findProc != nullptr)
            g_seams.findProc = seams->findProc;
        if (seams->freeLibrary != nullptr)
            g_seams.freeLibrary = seams->freeLibrary;
    }
    return previous;
}
