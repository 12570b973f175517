#pragma once
// GPU timing markers: named pairs of Direct3D 9 timestamp queries that bracket work on the
// graphics processor. Two sets of markers take turns frame by frame, so last frame's results
// stay readable while this frame's are issued; the display keeps one marker, "_frame",
// around every frame. Made when the device opens, their queries released and made again
// around a device reset, destroyed with the device.

#include <cstdint>

struct IDirect3DQuery9;

constexpr int kGpuTimerDefaultCount = 16;
constexpr int kGpuTimerMaxCount = 1024;
constexpr int kGpuTimerNameChars = 31;
constexpr int kGpuTimerSets = 2;

// Marker flag bits; bits 2 and 3 are cleared with them.
constexpr uint32_t kGpuTimerInUse = 0x1;
constexpr uint32_t kGpuTimerValid = 0x2;
// Set when the marker's begin and end were issued in its frame: a query never issued answers
// with whatever the driver holds, so only a marker with both is read back.
constexpr uint32_t kGpuTimerBegun = 0x4;
constexpr uint32_t kGpuTimerEnded = 0x8;
constexpr uint32_t kGpuTimerResetMask = 0xF;

struct bdGpuTimer {
    uint32_t flags;
    uint32_t frame;     // the display's frame counter at its last use
    uint32_t nameHash;  // of the whole name
    uint16_t index;
    uint16_t set;
    uint64_t begin;
    uint64_t end;
    char name[kGpuTimerNameChars + 1];
    IDirect3DQuery9* beginQuery;
    IDirect3DQuery9* endQuery;
};

// Markers per set, taken when the sets are next made (0..1024; default 16).
void bdSetGpuTimerCount(int count);
int bdGetGpuTimerCount();

int bdCreateGpuTimers();
void bdDestroyGpuTimers();
int bdCreateGpuTimerQueries();
void bdReleaseGpuTimerQueries();
int bdRecreateGpuTimerQueries();

// The marker of the name in the current set, taken on first use; null when the set is full
// or there are no markers.
bdGpuTimer* bdGetGpuTimer(const char* name);
// Offset 0 searches the current set, 1 last frame's; only markers in use match.
bdGpuTimer* bdFindGpuTimer(uint32_t nameHash, int frameOffset);
int bdGpuTimerBegin(const char* name);
int bdGpuTimerEnd(const char* name);
int bdGpuFrameTimerBegin();
int bdGpuFrameTimerEnd();
void bdFlipGpuTimers();
void bdResetGpuTimers();
void bdCollectGpuTimers();

uint64_t bdGetGpuTimerFrequency();
// Milliseconds between a marker's timestamps; 0 unless its results are valid.
double bdGpuTimerMs(const bdGpuTimer* timer);
