#include "display/device/gpu_timers.h"

#include "display/device/display_record.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/memory.h"

#include <windows.h>
#include <d3d9.h>

#include <cstring>

namespace {

constexpr char kFrameTimerName[] = "_frame";
// Reads of a query result after the first before giving up on it.
constexpr int kMaxResultPolls = 1000;
// The timestamp frequency is asked once, when the markers are made: its answer is waited for by
// the clock, since a count of yields runs out at once on a busy machine while the driver's thread
// still waits for a processor.
constexpr DWORD kFrequencyWaitMs = 2000;

int g_count = kGpuTimerDefaultCount;  // the setting
int g_made = 0;                       // markers per set that exist
bdGpuTimer* g_sets[kGpuTimerSets] = {};
int g_current = 0;
uint64_t g_frequency = 0;

template <typename T>
void Release(T*& object)
{
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

IDirect3DQuery9* MakeQuery(D3DQUERYTYPE type)
{
    IDirect3DDevice9* device = bdDevice();
    IDirect3DQuery9* query = nullptr;
    if (device == nullptr || device->CreateQuery(type, &query) != D3D_OK)
        return nullptr;
    return query;
}

// Reads while the result is not ready, each asking for a flush: Wine's Direct3D finishes a
// timestamp only when a read flushes, so a single flushing read leaves it pending.
bool ReadResult(IDirect3DQuery9* query, uint64_t* value)
{
    HRESULT result = query->GetData(value, sizeof *value, D3DGETDATA_FLUSH);
    for (int i = 0; i < kMaxResultPolls && result == S_FALSE; ++i) {
        // The driver answers from another thread: give it the processor between reads.
        SwitchToThread();
        result = query->GetData(value, sizeof *value, D3DGETDATA_FLUSH);
    }
    return result == S_OK;
}

bool WaitForResult(IDirect3DQuery9* query, uint64_t* value)
{
    const ULONGLONG start = GetTickCount64();
    HRESULT result = query->GetData(value, sizeof *value, D3DGETDATA_FLUSH);
    while (result == S_FALSE && GetTickCount64() - start < kFrequencyWaitMs) {
        if (!SwitchToThread())
            Sleep(1);
        result = query->GetData(value, sizeof *value, D3DGETDATA_FLUSH);
    }
    return result == S_OK;
}

int Issue(const char* name, bool begin)
{
    bdGpuTimer* timer = bdGetGpuTimer(name);
    if (timer == nullptr)
        return 0;
    IDirect3DQuery9* query = begin ? timer->beginQuery : timer->endQuery;
    if (query == nullptr)
        return 0;
    if (query->Issue(D3DISSUE_END) != D3D_OK)
        return 0;
    timer->flags |= begin ? kGpuTimerBegun : kGpuTimerEnded;
    return 1;
}

} // namespace

void bdSetGpuTimerCount(int count)
{
    g_count = count;
}

int bdGetGpuTimerCount()
{
    return g_count;
}

int bdCreateGpuTimers()
{
    bdDestroyGpuTimers();
    if (g_count <= 0 || g_count > kGpuTimerMaxCount)
        return 0;
    AllocParams params{};
    params.category = "GpuTimers";
    for (bdGpuTimer*& set : g_sets) {
        set = static_cast<bdGpuTimer*>(
            bkAlloc(sizeof(bdGpuTimer) * size_t(g_count), &params, kAllocKindRaw, alignof(bdGpuTimer), __FILE__, __LINE__));
        if (set == nullptr) {
            bdDestroyGpuTimers();
            return 0;
        }
        std::memset(set, 0, sizeof(bdGpuTimer) * size_t(g_count));
    }
    g_made = g_count;
    for (int s = 0; s < kGpuTimerSets; ++s) {
        for (int i = 0; i < g_made; ++i) {
            g_sets[s][i].index = uint16_t(i);
            g_sets[s][i].set = uint16_t(s);
        }
    }
    g_current = 0;
    return bdCreateGpuTimerQueries();
}

void bdDestroyGpuTimers()
{
    bdReleaseGpuTimerQueries();
    // The setting stays: a display closed and opened again makes its markers again.
    g_made = 0;
    for (bdGpuTimer*& set : g_sets) {
        bkFree(set, 1);
        set = nullptr;
    }
    g_current = 0;
}

int bdCreateGpuTimerQueries()
{
    IDirect3DQuery9* probe = MakeQuery(D3DQUERYTYPE_TIMESTAMP);
    if (probe == nullptr)
        return 0;
    probe->Release();
    IDirect3DQuery9* frequency = MakeQuery(D3DQUERYTYPE_TIMESTAMPFREQ);
    if (frequency == nullptr)
        return 0;
    uint64_t value = 0;
    const bool read = frequency->Issue(D3DISSUE_END) == D3D_OK && WaitForResult(frequency, &value);
    frequency->Release();
    if (!read || value == 0)
        return 0;
    g_frequency = value;
    for (bdGpuTimer* set : g_sets) {
        for (int i = 0; set != nullptr && i < g_made; ++i) {
            set[i].beginQuery = MakeQuery(D3DQUERYTYPE_TIMESTAMP);
            if (set[i].beginQuery == nullptr)
                return 0;
            set[i].endQuery = MakeQuery(D3DQUERYTYPE_TIMESTAMP);
            if (set[i].endQuery == nullptr)
                return 0;
        }
    }
    return 1;
}

void bdReleaseGpuTimerQueries()
{
    for (int s = kGpuTimerSets - 1; s >= 0; --s) {
        for (int i = g_made - 1; g_sets[s] != nullptr && i >= 0; --i) {
            Release(g_sets[s][i].endQuery);
            Release(g_sets[s][i].beginQuery);
        }
    }
}

int bdRecreateGpuTimerQueries()
{
    for (bdGpuTimer* set : g_sets) {
        for (int i = 0; set != nullptr && i < g_made; ++i) {
            if (set[i].beginQuery == nullptr && (set[i].beginQuery = MakeQuery(D3DQUERYTYPE_TIMESTAMP)) == nullptr)
                return 0;
            if (set[i].endQuery == nullptr && (set[i].endQuery = MakeQuery(D3DQUERYTYPE_TIMESTAMP)) == nullptr)
                return 0;
        }
    }
    return 1;
}

bdGpuTimer* bdFindGpuTimer(uint32_t nameHash, int frameOffset)
{
    const bdGpuTimer* set = g_sets[(g_current + (frameOffset != 0 ? 1 : 0)) % kGpuTimerSets];
    for (int i = 0; set != nullptr && i < g_made; ++i) {
        if ((set[i].flags & kGpuTimerInUse) != 0 && set[i].nameHash == nameHash)
            return const_cast<bdGpuTimer*>(&set[i]);
    }
    return nullptr;
}

bdGpuTimer* bdGetGpuTimer(const char* name)
{
    if (name == nullptr || g_sets[g_current] == nullptr)
        return nullptr;
    const uint32_t hash = HashName(name);
    bdGpuTimer* timer = bdFindGpuTimer(hash, 0);
    if (timer == nullptr) {
        bdGpuTimer* set = g_sets[g_current];
        for (int i = 0; i < g_made && timer == nullptr; ++i) {
            if ((set[i].flags & kGpuTimerInUse) == 0)
                timer = &set[i];
        }
        if (timer == nullptr)
            return nullptr;
        timer->flags |= kGpuTimerInUse;
    }
    timer->frame = bkGetFrameCounter();
    timer->nameHash = hash;
    std::strncpy(timer->name, name, kGpuTimerNameChars);
    timer->name[kGpuTimerNameChars] = 0;
    return timer;
}

int bdGpuTimerBegin(const char* name)
{
    return Issue(name, true);
}

int bdGpuTimerEnd(const char* name)
{
    return Issue(name, false);
}

int bdGpuFrameTimerBegin()
{
    return bdGpuTimerBegin(kFrameTimerName);
}

int bdGpuFrameTimerEnd()
{
    return bdGpuTimerEnd(kFrameTimerName);
}

void bdFlipGpuTimers()
{
    g_current = (g_current + 1) % kGpuTimerSets;
    bdResetGpuTimers();
}

void bdResetGpuTimers()
{
    bdGpuTimer* set = g_sets[g_current];
    for (int i = 0; set != nullptr && i < g_made; ++i)
        set[i].flags &= ~kGpuTimerResetMask;
}

void bdCollectGpuTimers()
{
    bdGpuTimer* set = g_sets[g_current];
    for (int i = 0; set != nullptr && i < g_made; ++i) {
        bdGpuTimer& t = set[i];
        if ((t.flags & kGpuTimerInUse) == 0 || t.beginQuery == nullptr || t.endQuery == nullptr)
            continue;
        constexpr uint32_t kIssued = kGpuTimerBegun | kGpuTimerEnded;
        if ((t.flags & kIssued) == kIssued && ReadResult(t.beginQuery, &t.begin) && ReadResult(t.endQuery, &t.end)) {
            t.flags |= kGpuTimerValid;
        } else {
            t.begin = 0;
            t.end = 0;
        }
    }
}

uint64_t bdGetGpuTimerFrequency()
{
    return g_frequency;
}

double bdGpuTimerMs(const bdGpuTimer* timer)
{
    if (timer == nullptr || (timer->flags & kGpuTimerValid) == 0 || g_frequency == 0 || timer->end < timer->begin)
        return 0.0;
    return double(timer->end - timer->begin) * 1000.0 / double(g_frequency);
}
