#pragma once
// The sound device: the DirectSound 8 object and its primary buffer (optionally opened
// through the EAX 2.0 extension), the layer's gate, the device's sample-rate range, the
// level-to-millibel table and pan conversion, and the master and volume-group levels.
// Levels run 0..255 and pans -255..255 everywhere in the sound layer.

#include <cstdint>

struct _GUID;
struct IUnknown;
struct IDirectSound8;
struct IDirectSoundBuffer;
struct IDirectSound3DListener;
struct IDirectSound3DBuffer;
struct IKsPropertySet;

constexpr int kSoundLevelCount = 256;
constexpr int kSoundMaxLevel = 255;
constexpr int kSoundMaxPan = 255;
// DirectSound's silence, in hundredths of a decibel.
constexpr int kSoundSilenceMillibels = -10000;
// Start-up flag ("initflags") that asks for the EAX 2.0 device.
constexpr uint32_t kStartupEaxFlag = 0x1000;
// The primary buffer's format.
constexpr int kPrimaryRate = 22050;
constexpr int kPrimaryBits = 16;
constexpr int kPrimaryChannels = 2;
// The range's top before the device has told its own.
constexpr int kDefaultMaxFrequency = 48000;
// Volume groups are a sample's group byte.
constexpr int kVolumeGroupCount = 256;

// The gate: while 0 every function of the layer returns at once (counts and flags 0, voice
// and instance indexes -1). The audio service sets it; it starts at 1.
void bsSetGate(int gate);
int bsGetGate();

// Opens the device; always 1 (a machine without sound starts with the device not ready and
// the reason in the log).
int bInitSpecificWave();
void bShutdownSpecificWave();

// 1 once start-up opened the device completely.
int bsDeviceReady();
// 1 while the device was opened through EAX and answers the EAX 2.0 listener properties.
int bsEaxActive();
// EAX mode: start-up flag 0x1000 given and EAX active.
int bsEaxMode();
IDirectSound8* bsGetDirectSound();
IDirectSoundBuffer* bsGetPrimaryBuffer();
// EAX mode only (else null): the primary buffer's listener and the helper's property set.
IDirectSound3DListener* bsGetListener3D();
IKsPropertySet* bsGetEaxPropertySet();

// The listener's distance factor (1.0).
float bsGetListenerDistanceFactor();

// The device's secondary sample-rate range (the top is kDefaultMaxFrequency before start-up)
// and a frequency clamped to it.
int bsGetMinFrequency();
int bsGetMaxFrequency();
int bsClampFrequency(int hz);
// A float frequency (a pitch-scaled rate) truncated into the same range; NaN gives the minimum.
int bsClampFrequencyFloat(float hz);

// The level table: entry 0 silence, 1..253 2000 x log10(i / 255) truncated, 254 and 255 0.
const int* bsGetLevelTable();
// A level (clamped to 0..255) in millibels.
int bsLevelMillibels(int level);
// A pan (clamped to -255..255) as DirectSound's pan: left of centre attenuates the right
// channel, right of centre the left one.
int bsPanMillibels(int pan);

// Master levels (255; nothing changes them) and the volume-group levels (255 each), which
// scale voices of groups 1 and up.
int bsGetEffectsMasterLevel();
int bsGetStreamMasterLevel();
int bsGetVolumeGroupLevel(int group);

// The DirectX result as text ("DSERR_BUFFERLOST", or the number in hex).
const char* bsErrorText(long result);

// What start-up reaches the system through; tests replace it to make the device or the
// extension fail or to answer as the extension. Null entries use the system's own.
struct bsDeviceSeams {
    long(__stdcall* createDevice)(const _GUID* device, IDirectSound8** out, IUnknown* outer);
    void* (*loadLibrary)(const char* name);
    void* (*findProc)(void* module, const char* name);
    void (*freeLibrary)(void* module);
};
// Installs the seams (null restores the system's own); returns the previous ones.
bsDeviceSeams bsSetDeviceSeams(const bsDeviceSeams* seams);
