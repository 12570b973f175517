#include "media/video/bink_library.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Files larger than this are not read into memory.
constexpr uint64_t kMaxFileBytes = 0x40000000u;

struct ModuleState {
    bdFrameVideoAlloc allocate = nullptr;
    bdFrameVideoFree free = nullptr;
    IDirectSound8* sound = nullptr;
    // The track selection the next open takes; reset by every open.
    bool trackChosen = false;
    uint32_t trackCount = 0;
    uint32_t track = 0;
    const char* error = "";
};

ModuleState g_module;

void* Allocate(uint32_t size)
{
    return g_module.allocate != nullptr ? g_module.allocate(size) : std::malloc(size);
}

void Free(void* block)
{
    if (block == nullptr) {
        return;
    }
    if (g_module.free != nullptr) {
        g_module.free(block);
    } else {
        std::free(block);
    }
}

int64_t Now()
{
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

int64_t TicksPerSecond()
{
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

// Reads the whole file into module memory: null when it cannot.
uint8_t* ReadWholeFile(const char* path, uint32_t* size)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        g_module.error = "the file does not open";
        return nullptr;
    }
    LARGE_INTEGER length{};
    uint8_t* bytes = nullptr;
    if (!GetFileSizeEx(file, &length) || length.QuadPart <= 0 || uint64_t(length.QuadPart) > kMaxFileBytes) {
        g_module.error = "the file is empty or too large";
    } else {
        bytes = static_cast<uint8_t*>(Allocate(uint32_t(length.QuadPart)));
        DWORD read = 0;
        if (bytes == nullptr) {
            g_module.error = "out of memory";
        } else if (!ReadFile(file, bytes, DWORD(length.QuadPart), &read, nullptr) || read != DWORD(length.QuadPart)) {
            g_module.error = "the file does not read";
            Free(bytes);
            bytes = nullptr;
        } else {
            *size = uint32_t(length.QuadPart);
        }
    }
    CloseHandle(file);
    return bytes;
}

void FreeVideo(bdFrameVideo* video)
{
    if (video->sound != nullptr) {
        video->sound->Stop();
        video->sound->Release();
    }
    Free(video->pixels);
    Free(video->records);
    if (video->ownsFile) {
        Free(video->file);
    }
    Free(video);
}

// A secondary buffer holding the whole track; null when the device will not make one (the
// video then plays silent).
IDirectSoundBuffer* MakeSoundBuffer(const bdFrameVideo* video)
{
    const bdContainerInfo& info = video->info;
    if (g_module.sound == nullptr || info.soundRate == 0 || info.soundBytes < DSBSIZE_MIN ||
        info.soundBytes > DSBSIZE_MAX) {
        return nullptr;
    }
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = WORD(info.soundChannels);
    format.nSamplesPerSec = info.soundRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = WORD(info.soundChannels * 2);
    format.nAvgBytesPerSec = info.soundRate * format.nBlockAlign;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
    desc.dwBufferBytes = info.soundBytes;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    if (FAILED(g_module.sound->CreateSoundBuffer(&desc, &buffer, nullptr)) || buffer == nullptr) {
        return nullptr;
    }
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    if (FAILED(buffer->Lock(0, info.soundBytes, &first, &firstBytes, &second, &secondBytes, 0))) {
        buffer->Release();
        return nullptr;
    }
    std::memcpy(first, video->file + info.soundOffset, firstBytes);
    if (second != nullptr) {
        std::memcpy(second, video->file + info.soundOffset + firstBytes, secondBytes);
    }
    buffer->Unlock(first, firstBytes, second, secondBytes);
    return buffer;
}

void UpdateSound(bdFrameVideo* video)
{
    if (video->sound == nullptr) {
        return;
    }
    const bool play = video->decoded && !video->paused && video->soundOn;
    if (play && !video->soundPlaying) {
        video->sound->Play(0, 0, 0);
    } else if (!play && video->soundPlaying) {
        video->sound->Stop();
    }
    video->soundPlaying = play ? 1 : 0;
}

// 0..32768 as hundredths of a decibel.
LONG VolumeMillibels(int32_t volume)
{
    if (volume <= 0) {
        return DSBVOLUME_MIN;
    }
    if (volume >= kFrameVideoFullVolume) {
        return DSBVOLUME_MAX;
    }
    const double level = 2000.0 * std::log10(double(volume) / double(kFrameVideoFullVolume));
    return std::max<LONG>(DSBVOLUME_MIN, LONG(std::lround(level)));
}

} // namespace

void fvSetMemory(bdFrameVideoAlloc allocate, bdFrameVideoFree free)
{
    g_module.allocate = allocate;
    g_module.free = free;
}

uintptr_t fvOpenDirectSound(uintptr_t directSound)
{
    auto* device = reinterpret_cast<IDirectSound8*>(directSound);
    if (device == nullptr) {
        g_module.error = "no DirectSound object";
        return 0;
    }
    DSCAPS caps{};
    caps.dwSize = sizeof caps;
    if (FAILED(device->GetCaps(&caps))) {
        g_module.error = "the DirectSound object does not answer";
        return 0;
    }
    return directSound;
}

int fvSetSoundSystem(bdFrameVideoSoundOpen open, uintptr_t parameter)
{
    g_module.sound = nullptr;
    if (open == nullptr) {
        return 0;
    }
    const uintptr_t opened = open(parameter);
    g_module.sound = reinterpret_cast<IDirectSound8*>(opened);
    return opened != 0 ? 1 : 0;
}

void fvSetSoundTrack(uint32_t count, const uint32_t* tracks)
{
    g_module.trackChosen = true;
    g_module.trackCount = tracks != nullptr ? count : 0;
    g_module.track = g_module.trackCount > 0 ? tracks[0] : 0;
}

bdFrameVideo* fvOpen(const void* source, uint32_t flags, uint32_t memoryBytes)
{
    // The track choice holds for this open only.
    const bool chosen = g_module.trackChosen;
    const uint32_t chosenCount = g_module.trackCount;
    const uint32_t chosenTrack = g_module.track;
    g_module.trackChosen = false;
    g_module.trackCount = 0;
    g_module.track = 0;

    if (source == nullptr) {
        g_module.error = "no source";
        return nullptr;
    }
    auto* video = static_cast<bdFrameVideo*>(Allocate(sizeof(bdFrameVideo)));
    if (video == nullptr) {
        g_module.error = "out of memory";
        return nullptr;
    }
    std::memset(video, 0, sizeof *video);
    uint32_t size = 0;
    if ((flags & kFrameVideoOpenMemory) != 0) {
        video->file = static_cast<uint8_t*>(const_cast<void*>(source));
        size = memoryBytes;
    } else {
        video->file = ReadWholeFile(static_cast<const char*>(source), &size);
        video->ownsFile = 1;
        if (video->file == nullptr) {
            FreeVideo(video);
            return nullptr;
        }
    }
    bdContainerInfo info{};
    if (bdContainerParse(video->file, size, &info, nullptr) == 0) {
        g_module.error = "not a video container";
        FreeVideo(video);
        return nullptr;
    }
    video->info = info;
    video->records = static_cast<uint32_t*>(Allocate(info.frames * 4u));
    video->pixels = static_cast<uint8_t*>(Allocate(uint32_t(bdContainerFrameBytes(info))));
    if (video->records == nullptr || video->pixels == nullptr) {
        g_module.error = "out of memory";
        FreeVideo(video);
        return nullptr;
    }
    bdContainerParse(video->file, size, &info, video->records);
    video->width = info.width;
    video->height = info.height;
    video->frames = info.frames;
    video->frameNum = 1;
    video->soundOn = 1;

    // The default is the first track; a choice of none, or of a track the file lacks, is silence.
    video->soundTrack = 0;
    if (chosen && ((flags & kFrameVideoOpenTrack) == 0 || chosenCount == 0)) {
        video->soundTrack = chosenCount == 0 ? kFrameVideoNoTrack : 0;
    } else if (chosen) {
        video->soundTrack = chosenTrack;
    }
    if (video->soundTrack == 0) {
        video->sound = MakeSoundBuffer(video);
    }
    video->frameTicks = std::max<int64_t>(1, TicksPerSecond() * int64_t(info.rateDenominator) /
                                                 int64_t(info.rateNumerator));
    video->dueTicks = Now();
    return video;
}

uint32_t fvGetTrackId(bdFrameVideo* video, uint32_t track)
{
    return video != nullptr ? track : kFrameVideoNoTrack;
}

void fvSetVolume(bdFrameVideo* video, uint32_t trackId, int32_t volume)
{
    if (video == nullptr || video->sound == nullptr || trackId != video->soundTrack) {
        return;
    }
    video->sound->SetVolume(VolumeMillibels(volume));
}

int fvDoFrame(bdFrameVideo* video)
{
    if (video == nullptr) {
        return -1;
    }
    const uint32_t index = std::min(video->frameNum, video->frames) - 1;
    video->readError = bdContainerDecodeFrame(video->file, video->info, video->records[index], video->pixels) ? 0 : 1;
    video->decoded = 1;
    UpdateSound(video);
    return video->readError ? -1 : 0;
}

int fvCopyToBufferRect(bdFrameVideo* video, void* destination, uint32_t pitch, uint32_t destHeight, uint32_t destX,
                       uint32_t destY, uint32_t srcX, uint32_t srcY, uint32_t srcWidth, uint32_t srcHeight,
                       uint32_t flags)
{
    if (video == nullptr || destination == nullptr || !video->decoded ||
        (flags & kFrameVideoCopyLayoutMask) != kFrameVideoCopy32) {
        return 0;
    }
    if (srcX >= video->width || srcY >= video->height || destY >= destHeight || uint64_t(destX) * 4 >= pitch) {
        return 0;
    }
    const uint32_t columns = std::min({srcWidth, video->width - srcX, uint32_t((pitch - uint64_t(destX) * 4) / 4)});
    const uint32_t rows = std::min({srcHeight, video->height - srcY, destHeight - destY});
    auto* out = static_cast<uint8_t*>(destination);
    for (uint32_t row = 0; row < rows; ++row) {
        const uint8_t* from = video->pixels + (size_t(srcY + row) * video->width + srcX) * 4;
        std::memcpy(out + size_t(destY + row) * pitch + size_t(destX) * 4, from, size_t(columns) * 4);
    }
    return rows > 0 && columns > 0 ? 1 : 0;
}

void fvNextFrame(bdFrameVideo* video)
{
    if (video == nullptr) {
        return;
    }
    video->frameNum = video->frameNum < video->frames ? video->frameNum + 1 : 1;
    const int64_t now = Now();
    video->dueTicks += video->frameTicks;
    // A caller far behind starts a fresh schedule instead of racing to catch up.
    if (video->dueTicks < now - video->frameTicks) {
        video->dueTicks = now;
    }
}

int fvWait(bdFrameVideo* video)
{
    if (video == nullptr) {
        return 0;
    }
    return Now() < video->dueTicks ? 1 : 0;
}

int fvPause(bdFrameVideo* video, int pause)
{
    if (video == nullptr) {
        return 0;
    }
    const int paused = pause != 0 ? 1 : 0;
    if (video->paused && !paused) {
        video->dueTicks = Now();
    }
    video->paused = paused;
    UpdateSound(video);
    return paused;
}

int fvSetSoundOnOff(bdFrameVideo* video, int on)
{
    if (video == nullptr) {
        return 0;
    }
    video->soundOn = on != 0 ? 1 : 0;
    UpdateSound(video);
    return video->soundOn;
}

void fvClose(bdFrameVideo* video)
{
    if (video != nullptr) {
        FreeVideo(video);
    }
}

const char* fvGetError()
{
    return g_module.error;
}

IDirectSound8* fvSoundDevice()
{
    return g_module.sound;
}

namespace {

template <typename F>
bdLinkedFunction Entry(F function)
{
    return reinterpret_cast<bdLinkedFunction>(function);
}

const bdLinkedExport kExports[] = {
    {"BinkPause", Entry(&fvPause)},
    {"BinkCopyToBufferRect", Entry(&fvCopyToBufferRect)},
    {"BinkSetMemory", Entry(&fvSetMemory)},
    {"BinkOpenDirectSound", Entry(&fvOpenDirectSound)},
    {"BinkSetSoundSystem", Entry(&fvSetSoundSystem)},
    {"BinkOpen", Entry(&fvOpen)},
    {"BinkGetTrackID", Entry(&fvGetTrackId)},
    {"BinkSetVolume", Entry(&fvSetVolume)},
    {"BinkDoFrame", Entry(&fvDoFrame)},
    {"BinkNextFrame", Entry(&fvNextFrame)},
    {"BinkSetSoundOnOff", Entry(&fvSetSoundOnOff)},
    {"BinkWait", Entry(&fvWait)},
    {"BinkClose", Entry(&fvClose)},
    {"BinkGetError", Entry(&fvGetError)},
    {"BinkSetSoundTrack", Entry(&fvSetSoundTrack)},
};

const bdLinkedModule kModule = {kFrameVideoModuleName, kExports, int(sizeof kExports / sizeof kExports[0])};

} // namespace

const bdLinkedModule* bdFrameVideoModule()
{
    return &kModule;
}
