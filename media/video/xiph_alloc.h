#pragma once
// The codec allocation hooks: libogg, libvorbis and libtheora are built with their heap calls
// renamed to the four XiphHook functions, which work on the current hook record, so codec
// memory comes from whoever installed the record (the Theora player: the engine allocator
// under its own allocation parameters).

#include <cstddef>

struct XiphAllocHookRecord {
    void* (*allocate)(size_t size, void* user);
    void* (*reallocate)(void* block, size_t size, void* user);
    void (*free)(void* block, void* user);
    void* user;
};

// Fills the record and makes it the current one (null: none); answers the record.
XiphAllocHookRecord* SetXiphAllocHooks(XiphAllocHookRecord* record, void* (*allocate)(size_t, void*),
                                       void* (*reallocate)(void*, size_t, void*), void (*free)(void*, void*),
                                       void* user);
// The current record, or null.
XiphAllocHookRecord* GetXiphAllocHooks();
// Makes a record current again (null: none) without changing it; answers the previous one.
XiphAllocHookRecord* SelectXiphAllocHooks(XiphAllocHookRecord* record);

// The libraries' heap entry points.
extern "C" {
void* XiphHookMalloc(size_t size);
void* XiphHookCalloc(size_t count, size_t size);
void* XiphHookRealloc(void* block, size_t size);
void XiphHookFree(void* block);
}
