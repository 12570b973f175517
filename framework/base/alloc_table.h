#pragma once
// Which allocation parameters an allocation uses when its caller passes none: the framework's
// numbered allocation slots, and the "Class Factory" category of the registered classes'
// create factories.

#include "platform/kernel/memory/memory.h"

#include <cstdint>
#include <new>

// The framework allocation ids with a fixed user; menu items, pages, components and overlay
// populators bring ids of their own and pass them through GetFrameworkAllocIndex.
enum FrameworkAllocId : int32_t {
    kFrameworkAllocColours = 1,
    kFrameworkAllocBoot = 2,
    kFrameworkAllocFrontEndMode = 3,
    kFrameworkAllocGameMode = 4,
    kFrameworkAllocGameSave = 5,
    kFrameworkAllocFlow = 6,
    kFrameworkAllocModeChange = 7,
    kFrameworkAllocMainMenu = 8,
    kFrameworkAllocOnline = 9,
    kFrameworkAllocDialogs = 10,
    kFrameworkAllocStateReporter = 11,
    kFrameworkAllocAuxiliary = 12,
    kFrameworkAllocTransitions = 13,
    kFrameworkAllocUsers = 14,
    kFrameworkAllocStrings = 15,
    kFrameworkAllocModes = 17,
};

constexpr int32_t kFrameworkAllocSlots = 23;

struct FrameworkAllocEntry {
    const AllocParams* source;  // null until InitFrameworkAllocTable
    AllocParams params;
};
static_assert(sizeof(FrameworkAllocEntry) == 48);

// The record every slot takes when the game passes none.
extern const AllocParams kDefaultFrameworkPolicy;

// Sets every slot from the given record (the default framework policy when null).
void InitFrameworkAllocTable(const AllocParams* params);
// The ids are not checked: pass a constant or an id that went through GetFrameworkAllocIndex.
const AllocParams* GetFrameworkAllocParams(int32_t id);
const AllocParams* GetFrameworkAllocSource(int32_t id);
// id when 0 <= id <= 22, else 0.
int32_t GetFrameworkAllocIndex(int32_t id);

// Copies the given record into out, or the "Class Factory" category when none is given. The
// two context pointers are not read.
void GetClassFactoryAllocParams(const void* context1, const void* context2, const AllocParams* params,
                                AllocParams* out);

// An object in the framework memory of the allocation id; null (and nothing constructed) when
// the allocation fails.
template <class T, class... Args>
T* NewInFrameworkHeap(int32_t allocId, Args... args)
{
    void* block = bkAlloc(sizeof(T), GetFrameworkAllocParams(allocId), kAllocKindObject, uint32_t(alignof(T)),
                          __FILE__, __LINE__);
    return block != nullptr ? new (block) T(args...) : nullptr;
}

// Ends an object made by NewInFrameworkHeap, clearing the pointer first.
template <class T>
void DeleteFromFrameworkHeap(T*& held)
{
    T* old = held;
    held = nullptr;
    if (old == nullptr)
        return;
    old->~T();
    bkFree(old, 1);
}
