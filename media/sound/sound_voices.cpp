#include "media/sound/sound_voices.h"

#include "media/sound/sound_banks.h"
#include "media/sound/sound_device.h"
#include "platform/kernel/base/timers.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstring>
#include <new>

namespace {

struct VoiceTable {
    bsVoice* voices;
    uint8_t* states;
    uint32_t* flags;
};

VoiceTable g_table = {nullptr, nullptr, nullptr};

bsVoice* Voice(int v)
{
    if (bsGetGate() == 0 || g_table.voices == nullptr || v < 0 || v >= kSoundVoiceCount)
        return nullptr;
    return &g_table.voices[v];
}

void FreeTable()
{
    delete[] g_table.voices;
    delete[] g_table.states;
    delete[] g_table.flags;
    g_table = {nullptr, nullptr, nullptr};
}

int ClampLevel(int level)
{
    return level < 0 ? 0 : (level > kSoundMaxLevel ? kSoundMaxLevel : level);
}

} // namespace

int bsInitVoices()
{
    if (bsGetGate() == 0)
        return 1;
    if (g_table.voices == nullptr) {
        g_table.voices = new (std::nothrow) bsVoice[kSoundVoiceStorage];
        g_table.states = new (std::nothrow) uint8_t[kSoundVoiceStorage];
        g_table.flags = new (std::nothrow) uint32_t[kSoundVoiceStorage];
        if (g_table.voices == nullptr || g_table.states == nullptr || g_table.flags == nullptr) {
            FreeTable();
            return 0;
        }
    }
    memset(static_cast<void*>(g_table.voices), 0, sizeof(bsVoice) * kSoundVoiceStorage);
    memset(g_table.states, 0, kSoundVoiceStorage);
    memset(g_table.flags, 0, sizeof(uint32_t) * kSoundVoiceStorage);
    bsInitSoundInstances();
    return 1;
}

int bsShutdownVoices()
{
    if (g_table.voices == nullptr)
        return 1;
    bsStopAllPatches();
    bsStopAllVoices();
    bsFreeSoundInstances();
    FreeTable();
    return 1;
}

int bsVoicesReady()
{
    return g_table.voices != nullptr ? 1 : 0;
}

bsVoice* bsGetVoice(int v)
{
    return Voice(v);
}

void bsSetVoiceState(int v, uint8_t state)
{
    if (Voice(v) != nullptr)
        g_table.states[v] = state;
}

uint32_t bsGetVoiceFlags(int v)
{
    return Voice(v) != nullptr ? g_table.flags[v] : 0;
}

void bsSetVoiceFlags(int v, uint32_t flags)
{
    if (Voice(v) != nullptr)
        g_table.flags[v] = flags;
}

void bsReleaseVoice(int v)
{
    bsVoice* voice = Voice(v);
    if (voice == nullptr)
        return;
    if (voice->buffer != nullptr) {
        if (g_table.states[v] == kVoicePaused)
            return;
        DWORD status = 0;
        if (SUCCEEDED(voice->buffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING) != 0)
            return;
        // A buffer just started may not report playing yet.
        if (bkTicksToMs(bTickDelta(voice->startTime, bGetTicks())) < kVoiceStartGraceMs)
            return;
        bsReleaseVoiceBuffer(v);
    }
    g_table.states[v] = kVoiceFree;
}

void bsStopVoice(int v)
{
    bsVoice* voice = Voice(v);
    if (voice == nullptr)
        return;
    bsReleaseVoice(v);
    if (g_table.states[v] == kVoiceFree)
        return;
    bsReleaseVoiceBuffer(v);
    g_table.states[v] = kVoiceFree;
    voice->sample = nullptr;
    voice->followedPosition = nullptr;
}

void bsStopAllVoices()
{
    for (int v = 0; v < kSoundVoiceCount; ++v)
        bsStopVoice(v);
}

int bsStopSampleVoices(const bsSample* sample)
{
    int stopped = 0;
    for (int v = 0; v < kSoundVoiceCount; ++v) {
        bsVoice* voice = Voice(v);
        if (voice == nullptr || voice->sample != sample)
            continue;
        bsReleaseVoice(v);
        if (g_table.states[v] != kVoiceFree) {
            ++stopped;
            bsStopVoice(v);
        }
        // The sample is going: no voice may keep pointing at it.
        voice->sample = nullptr;
    }
    return stopped;
}

void bsPauseVoice(int v, int pause)
{
    bsVoice* voice = Voice(v);
    if (voice == nullptr)
        return;
    bsReleaseVoice(v);
    if (g_table.states[v] == kVoiceFree || voice->buffer == nullptr)
        return;
    if (pause == 1) {
        voice->buffer->Stop();
        g_table.states[v] = kVoicePaused;
        return;
    }
    voice->buffer->Play(0, 0, (voice->playFlags & kPlayLoop) != 0 ? DSBPLAY_LOOPING : 0);
    g_table.states[v] = kVoicePlaying;
}

int bsGetVoiceState(int v)
{
    if (Voice(v) == nullptr)
        return kVoiceFree;
    bsReleaseVoice(v);
    return g_table.states[v];
}

void bsSetVoiceVolume(int v, int level)
{
    bsVoice* voice = Voice(v);
    if (voice == nullptr)
        return;
    voice->baseLevel = uint16_t(ClampLevel(level));
    voice->currentLevel = voice->baseLevel;
    bsApplyVoiceLevels(v);
}

void bsSetVoicePan(int v, int pan)
{
    bsVoice* voice = Voice(v);
    if (voice == nullptr)
        return;
    voice->pan = int16_t(pan < -kSoundMaxPan ? -kSoundMaxPan : (pan > kSoundMaxPan ? kSoundMaxPan : pan));
    bsApplyVoiceLevels(v);
}

void bsSetVoiceFrequency(int v, int hz)
{
    bsVoice* voice = Voice(v);
    if (voice == nullptr)
        return;
    if (hz == 0 && voice->sample != nullptr)
        hz = int(voice->sample->rate);
    voice->frequencyOverride = hz != 0 ? bsClampFrequency(hz) : 0;
    bsApplyVoiceFrequency(v, voice->frequencyOverride);
}

int bsVoiceLevelScale(int v)
{
    bsVoice* voice = Voice(v);
    if (voice == nullptr)
        return 0;
    if (voice->sample != nullptr && voice->sample->group != 0)
        return bsGetVolumeGroupLevel(voice->sample->group);
    if ((g_table.flags[v] & kVoiceStreamMaster) != 0)
        return bsGetStreamMasterLevel();
    return bsGetEffectsMasterLevel();
}

void bsApplyVoiceLevels(int v)
{
    bsVoice* voice = Voice(v);
    if (voice == nullptr || voice->buffer == nullptr)
        return;
    voice->buffer->SetPan(bsPanMillibels(voice->pan));
    voice->buffer->SetVolume(bsLevelMillibels((int(voice->currentLevel) * bsVoiceLevelScale(v)) >> 8));
}

void bsApplyVoiceFrequency(int v, int hz)
{
    bsVoice* voice = Voice(v);
    if (voice == nullptr || voice->buffer == nullptr)
        return;
    voice->buffer->SetFrequency(hz != 0 ? DWORD(bsClampFrequency(hz)) : DSBFREQUENCY_ORIGINAL);
}

void bsReleaseVoiceBuffer(int v)
{
    bsVoice* voice = Voice(v);
    if (voice == nullptr)
        return;
    // The 3D interface holds the duplicate too: it goes with it.
    if (voice->buffer3D != nullptr) {
        voice->buffer3D->Release();
        voice->buffer3D = nullptr;
    }
    if (voice->buffer != nullptr) {
        voice->buffer->Stop();
        voice->buffer->Release();
        voice->buffer = nullptr;
    }
}
