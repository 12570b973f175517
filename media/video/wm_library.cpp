#include "media/video/wm_library.h"

#include "media/video/container_reader.h"
#include "media/video/theora_audio.h"

#include <windows.h>
#include <d3d9.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint64_t kMaxFileBytes = 0x40000000u;

struct Play {
    uint8_t* file = nullptr;
    uint32_t size = 0;
    bdContainerInfo info{};
    uint32_t* records = nullptr;
    uint8_t* decoded = nullptr;    // the play thread's frame
    uint32_t* shown = nullptr;     // the last frame drawn, for spLastPixels and spRenderVideo
    IDirect3DSurface9* surface = nullptr;
    // The sound track's voice on the videos' shared sound output, and whether this play holds
    // that output; all of it is used from the caller's thread only.
    void* voice = nullptr;
    bool soundHeld = false;
    HANDLE thread = nullptr;
    int mode = kStreamPlayStretch;
    std::atomic<int64_t> startTicks{0};
    std::atomic<int64_t> pausedAt{0};
    std::atomic<int> stop{0};
    std::atomic<int> paused{0};
    std::atomic<int> playing{0};
    std::atomic<int32_t> timeMs{0};
    std::atomic<int32_t> framesDrawn{0};
    std::atomic<uint32_t> drawThread{0};
    std::atomic<int32_t> lastFrame{-1};
    std::atomic<int32_t> readErrors{0};
};

struct ModuleState {
    bool initialised = false;
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    bdStreamPlayPrint print = nullptr;
    bdStreamPlayAlloc allocate = nullptr;
    bdStreamPlayFree free = nullptr;
    Play* play = nullptr;
    CRITICAL_SECTION drawLock;
    bool lockMade = false;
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

void Print(const char* text)
{
    if (g_module.print != nullptr) {
        g_module.print("%s", text);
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

CRITICAL_SECTION* DrawLock()
{
    if (!g_module.lockMade) {
        InitializeCriticalSection(&g_module.drawLock);
        g_module.lockMade = true;
    }
    return &g_module.drawLock;
}

int32_t PlayTimeMs(const Play& play)
{
    const int64_t at = play.paused.load() ? play.pausedAt.load() : Now();
    return int32_t((at - play.startTicks.load()) * 1000 / TicksPerSecond());
}

// Draws the shown frame on the device and presents it; on the calling thread.
void Draw(Play& play)
{
    IDirect3DDevice9* device = g_module.device;
    const bdContainerInfo& info = play.info;
    D3DLOCKED_RECT locked{};
    if (device == nullptr || play.surface == nullptr || FAILED(play.surface->LockRect(&locked, nullptr, 0))) {
        return;
    }
    for (uint32_t row = 0; row < info.height; ++row) {
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(row) * size_t(locked.Pitch),
                    play.shown + size_t(row) * info.width, size_t(info.width) * 4);
    }
    play.surface->UnlockRect();
    IDirect3DSurface9* back = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || back == nullptr) {
        return;
    }
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    RECT target = {0, 0, LONG(desc.Width), LONG(desc.Height)};
    if (play.mode == kStreamPlayKeepAspect) {
        device->ColorFill(back, nullptr, D3DCOLOR_XRGB(0, 0, 0));
        // The largest rectangle of the frame's proportions, centred.
        const uint64_t byWidth = uint64_t(desc.Width) * info.height;
        const uint64_t byHeight = uint64_t(desc.Height) * info.width;
        if (byWidth > byHeight) {
            const LONG width = LONG(byHeight / info.height);
            target.left = (LONG(desc.Width) - width) / 2;
            target.right = target.left + width;
        } else {
            const LONG height = LONG(byWidth / info.width);
            target.top = (LONG(desc.Height) - height) / 2;
            target.bottom = target.top + height;
        }
    }
    device->StretchRect(play.surface, nullptr, back, &target, D3DTEXF_LINEAR);
    back->Release();
    device->Present(nullptr, nullptr, nullptr, nullptr);
}

DWORD WINAPI PlayThread(void* parameter)
{
    Play& play = *static_cast<Play*>(parameter);
    const bdContainerInfo& info = play.info;
    int32_t shownFrame = -1;
    while (!play.stop.load()) {
        if (play.paused.load()) {
            Sleep(5);
            continue;
        }
        const int32_t time = PlayTimeMs(play);
        play.timeMs = time;
        uint64_t index = uint64_t(time) * info.rateNumerator / (uint64_t(info.rateDenominator) * 1000u);
        // The last frame is shown even when the thread wakes after its time.
        const bool over = index >= info.frames;
        if (over && shownFrame == int32_t(info.frames) - 1) {
            break;
        }
        index = over ? info.frames - 1 : index;
        if (int32_t(index) != shownFrame) {
            shownFrame = int32_t(index);
            if (bdContainerDecodeFrame(play.file, info, play.records[index], play.decoded) == 0) {
                ++play.readErrors;
            } else {
                EnterCriticalSection(DrawLock());
                std::memcpy(play.shown, play.decoded, bdContainerFrameBytes(info));
                Draw(play);
                LeaveCriticalSection(DrawLock());
                play.lastFrame = shownFrame;
                play.drawThread = GetCurrentThreadId();
                ++play.framesDrawn;
            }
        }
        Sleep(2);
    }
    play.playing = 0;
    return 0;
}

// The whole track is one block; nothing waits for its end.
void TrackBlockDone(void*) {}

void EndTrackVoice(Play& play)
{
    if (play.voice != nullptr) {
        bdTheoraAudio()->destroyVoice(play.voice);
        play.voice = nullptr;
    }
}

// The sound track from sample frame `from` to its end on a new voice, started unless the play
// is paused. A track the output refuses leaves the video playing silent.
void StartTrack(Play& play, uint64_t from)
{
    const bdContainerInfo& info = play.info;
    EndTrackVoice(play);
    if (info.soundRate == 0 || info.soundChannels == 0 || info.soundBytes == 0) {
        return;
    }
    const TheoraAudioOps* audio = bdTheoraAudio();
    if (!play.soundHeld) {
        if (audio->acquireDevice() == 0) {
            Print("stream play: no sound output, the video plays silent\n");
            return;
        }
        play.soundHeld = true;
    }
    const uint64_t offset = from * info.soundChannels * 2u;
    if (offset >= info.soundBytes) {
        return;
    }
    play.voice = audio->createVoice(int(info.soundChannels), int(info.soundRate), 1.0f, TrackBlockDone, nullptr);
    if (play.voice == nullptr) {
        Print("stream play: the sound track's format is refused, the video plays silent\n");
        return;
    }
    if (audio->submit(play.voice, play.file + info.soundOffset + offset, uint32_t(info.soundBytes - offset),
                      kTheoraSubmitEndOfStream) == 0 ||
        (!play.paused.load() && audio->start(play.voice) == 0)) {
        Print("stream play: the sound track does not play\n");
        EndTrackVoice(play);
    }
}

// The sample frame of the track that plays at the video time.
uint64_t TrackFrameAt(const Play& play, int32_t timeMs)
{
    return timeMs <= 0 ? 0 : uint64_t(timeMs) * play.info.soundRate / 1000u;
}

void FreePlay(Play* play)
{
    if (play == nullptr) {
        return;
    }
    if (play->thread != nullptr) {
        play->stop = 1;
        WaitForSingleObject(play->thread, INFINITE);
        CloseHandle(play->thread);
    }
    // The voice reads the file's track: it goes before the file.
    EndTrackVoice(*play);
    if (play->soundHeld) {
        bdTheoraAudio()->releaseDevice();
    }
    if (play->surface != nullptr) {
        play->surface->Release();
    }
    Free(play->records);
    Free(play->decoded);
    Free(play->shown);
    Free(play->file);
    play->~Play();
    Free(play);
}

uint8_t* ReadWholeFile(const char* path, uint32_t* size)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Print("stream play: the file does not open\n");
        return nullptr;
    }
    LARGE_INTEGER length{};
    uint8_t* bytes = nullptr;
    if (GetFileSizeEx(file, &length) && length.QuadPart > 0 && uint64_t(length.QuadPart) <= kMaxFileBytes) {
        bytes = static_cast<uint8_t*>(Allocate(uint32_t(length.QuadPart)));
        DWORD read = 0;
        if (bytes != nullptr &&
            (!ReadFile(file, bytes, DWORD(length.QuadPart), &read, nullptr) || read != DWORD(length.QuadPart))) {
            Free(bytes);
            bytes = nullptr;
        }
        *size = uint32_t(length.QuadPart);
    }
    CloseHandle(file);
    return bytes;
}

} // namespace

int spInitialise(HWND__* window, IDirect3D9* d3d, IDirect3DDevice9* device, bdStreamPlayPrint print)
{
    if (g_module.initialised || device == nullptr) {
        return -1;
    }
    g_module.window = window;
    g_module.d3d = d3d;
    g_module.device = device;
    g_module.print = print;
    g_module.initialised = true;
    return 0;
}

int spShutdown()
{
    spStopVideo();
    g_module.initialised = false;
    g_module.window = nullptr;
    g_module.d3d = nullptr;
    g_module.device = nullptr;
    g_module.print = nullptr;
    return 0;
}

void spSetMemory(bdStreamPlayAlloc allocate, bdStreamPlayFree free)
{
    g_module.allocate = allocate;
    g_module.free = free;
}

void spSetPrint(bdStreamPlayPrint print)
{
    g_module.print = print;
}

int spPlayVideo(const char* path, int mode)
{
    spStopVideo();
    if (!g_module.initialised || path == nullptr) {
        return -1;
    }
    void* block = Allocate(sizeof(Play));
    if (block == nullptr) {
        return -1;
    }
    Play* play = new (block) Play();
    play->mode = mode;
    play->file = ReadWholeFile(path, &play->size);
    if (play->file == nullptr || bdContainerParse(play->file, play->size, &play->info, nullptr) == 0) {
        Print("stream play: not a video container\n");
        FreePlay(play);
        return -1;
    }
    const bdContainerInfo& info = play->info;
    play->records = static_cast<uint32_t*>(Allocate(info.frames * 4u));
    play->decoded = static_cast<uint8_t*>(Allocate(uint32_t(bdContainerFrameBytes(info))));
    play->shown = static_cast<uint32_t*>(Allocate(uint32_t(bdContainerFrameBytes(info))));
    if (play->records == nullptr || play->decoded == nullptr || play->shown == nullptr ||
        FAILED(g_module.device->CreateOffscreenPlainSurface(info.width, info.height, D3DFMT_X8R8G8B8,
                                                            D3DPOOL_DEFAULT, &play->surface, nullptr))) {
        Print("stream play: no memory for the frames\n");
        FreePlay(play);
        return -1;
    }
    bdContainerParse(play->file, play->size, &play->info, play->records);
    std::memset(play->shown, 0, bdContainerFrameBytes(info));
    play->startTicks = Now();
    play->playing = 1;
    play->thread = CreateThread(nullptr, 0, &PlayThread, play, 0, nullptr);
    if (play->thread == nullptr) {
        FreePlay(play);
        return -1;
    }
    // The track starts with the first frame's clock; the pictures keep to the clock.
    StartTrack(*play, 0);
    g_module.play = play;
    return 0;
}

int spPauseVideo(int pause)
{
    Play* play = g_module.play;
    if (play == nullptr) {
        return -1;
    }
    const int paused = pause != 0 ? 1 : 0;
    if (paused && !play->paused.load()) {
        play->pausedAt = Now();
        play->paused = 1;
        if (play->voice != nullptr) {
            bdTheoraAudio()->stop(play->voice);
        }
    } else if (!paused && play->paused.load()) {
        play->startTicks += Now() - play->pausedAt.load();
        play->paused = 0;
        if (play->voice != nullptr) {
            bdTheoraAudio()->start(play->voice);
        }
    }
    return 0;
}

int spStopVideo()
{
    Play* play = g_module.play;
    g_module.play = nullptr;
    FreePlay(play);
    return 0;
}

int spGetVideoInfo(int32_t* block)
{
    const Play* play = g_module.play;
    if (play == nullptr || block == nullptr) {
        return -1;
    }
    const bdContainerInfo& info = play->info;
    block[0] = int32_t(info.width);
    block[1] = int32_t(info.height);
    block[2] = int32_t(info.frames);
    block[3] = int32_t(bdContainerFrameTimeMs(info, info.frames));
    block[4] = int32_t(info.rateNumerator);
    block[5] = int32_t(info.rateDenominator);
    block[6] = int32_t(info.soundRate);
    block[7] = int32_t(info.soundChannels);
    return 0;
}

int spGetVideoStatus(int32_t* status)
{
    const Play* play = g_module.play;
    if (play == nullptr || status == nullptr) {
        return -1;
    }
    *status = play->playing.load();
    return 0;
}

int spGetVideoTime(int32_t* timeMs, int)
{
    const Play* play = g_module.play;
    if (play == nullptr || timeMs == nullptr) {
        return -1;
    }
    *timeMs = play->playing.load() ? PlayTimeMs(*play) : play->timeMs.load();
    return 0;
}

int spSetVideoTime(int32_t timeMs)
{
    Play* play = g_module.play;
    if (play == nullptr || timeMs < 0) {
        return -1;
    }
    const int64_t base = play->paused.load() ? play->pausedAt.load() : Now();
    play->startTicks = base - int64_t(timeMs) * TicksPerSecond() / 1000;
    // The track goes on from the same moment.
    if (play->voice != nullptr || play->soundHeld) {
        StartTrack(*play, TrackFrameAt(*play, timeMs));
    }
    return 0;
}

int spRenderVideo()
{
    Play* play = g_module.play;
    if (play == nullptr) {
        return -1;
    }
    EnterCriticalSection(DrawLock());
    Draw(*play);
    LeaveCriticalSection(DrawLock());
    return 0;
}

bdStreamPlayStats spGetStats()
{
    bdStreamPlayStats stats{0, 0, -1, 0};
    const Play* play = g_module.play;
    if (play != nullptr) {
        stats.framesDrawn = play->framesDrawn.load();
        stats.drawThread = play->drawThread.load();
        stats.lastFrame = play->lastFrame.load();
        stats.readErrors = play->readErrors.load();
    }
    return stats;
}

const uint32_t* spLastPixels()
{
    return g_module.play != nullptr ? g_module.play->shown : nullptr;
}

namespace {

template <typename F>
bdLinkedFunction Entry(F function)
{
    return reinterpret_cast<bdLinkedFunction>(function);
}

const bdLinkedExport kExports[] = {
    {"wmInitialise", Entry(&spInitialise)},     {"wmShutdown", Entry(&spShutdown)},
    {"wmSetMemory", Entry(&spSetMemory)},       {"wmSetPrint", Entry(&spSetPrint)},
    {"wmPlayVideo", Entry(&spPlayVideo)},       {"wmPauseVideo", Entry(&spPauseVideo)},
    {"wmStopVideo", Entry(&spStopVideo)},       {"wmGetVideoInfo", Entry(&spGetVideoInfo)},
    {"wmGetVideoStatus", Entry(&spGetVideoStatus)}, {"wmGetVideoTime", Entry(&spGetVideoTime)},
    {"wmSetVideoTime", Entry(&spSetVideoTime)}, {"wmRenderVideo", Entry(&spRenderVideo)},
};

const bdLinkedModule kModule = {kStreamPlayModuleName, kExports, int(sizeof kExports / sizeof kExports[0])};

} // namespace

const bdLinkedModule* bdStreamPlayModule()
{
    return &kModule;
}
