#include "media/video/xiph_alloc.h"

#include <cstdint>
#include <cstring>

namespace {

XiphAllocHookRecord* g_current = nullptr;

} // namespace

XiphAllocHookRecord* SetXiphAllocHooks(XiphAllocHookRecord* record, void* (*allocate)(size_t, void*),
                                       void* (*reallocate)(void*, size_t, void*), void (*free)(void*, void*),
                                       void* user)
{
    if (record != nullptr) {
        record->allocate = allocate;
        record->reallocate = reallocate;
        record->free = free;
        record->user = user;
    }
    g_current = record;
    return record;
}

XiphAllocHookRecord* GetXiphAllocHooks()
{
    return g_current;
}

XiphAllocHookRecord* SelectXiphAllocHooks(XiphAllocHookRecord* record)
{
    XiphAllocHookRecord* previous = g_current;
    g_current = record;
    return previous;
}

extern "C" void* XiphHookMalloc(size_t size)
{
    if (g_current == nullptr || g_current->allocate == nullptr)
        return nullptr;
    return g_current->allocate(size, g_current->user);
}

extern "C" void* XiphHookCalloc(size_t count, size_t size)
{
    // A product that wraps would hand back a short block the codec then overruns.
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    void* block = XiphHookMalloc(count * size);
    if (block != nullptr)
        std::memset(block, 0, count * size);
    return block;
}

extern "C" void* XiphHookRealloc(void* block, size_t size)
{
    if (g_current == nullptr || g_current->reallocate == nullptr)
        return block;
    return g_current->reallocate(block, size, g_current->user);
}

extern "C" void XiphHookFree(void* block)
{
    if (g_current != nullptr && g_current->free != nullptr)
        g_current->free(block, g_current->user);
}
