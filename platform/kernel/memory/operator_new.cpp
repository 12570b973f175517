// The global operators new and delete of every program: objects come from the memory
// manager's current default heap. Before the memory system starts and after it shuts down
// the manager serves them from the C runtime, and every block goes back to the allocator
// that made it, told apart by the owner word in front of it.

#include "platform/kernel/memory/memory.h"

#include <new>

namespace {

inline void* NewObject(size_t size, uint32_t alignment)
{
    return bkNew(size, nullptr, 0, kAllocTagDefault, alignment, kAllocLock);
}

// The language requires a failed new to throw; the memory manager has already said why.
inline void* NewObjectOrThrow(size_t size, uint32_t alignment)
{
    void* block = NewObject(size, alignment);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

} // namespace

void* operator new(size_t size)
{
    return NewObjectOrThrow(size, 0);
}

void* operator new[](size_t size)
{
    return NewObjectOrThrow(size, 0);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return NewObject(size, 0);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return NewObject(size, 0);
}

void* operator new(size_t size, std::align_val_t alignment)
{
    return NewObjectOrThrow(size, uint32_t(alignment));
}

void* operator new[](size_t size, std::align_val_t alignment)
{
    return NewObjectOrThrow(size, uint32_t(alignment));
}

void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return NewObject(size, uint32_t(alignment));
}

void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return NewObject(size, uint32_t(alignment));
}

void* operator new(size_t size, const char* file, int line)
{
    void* block = bkNew(size, file, line, kAllocTagDefault, 0, kAllocLock);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void operator delete(void* block, const char*, int) noexcept
{
    bkFree(block, 1);
}

void operator delete(void* block) noexcept
{
    bkFree(block, 1);
}

void operator delete[](void* block) noexcept
{
    bkFree(block, 1);
}

void operator delete(void* block, size_t) noexcept
{
    bkFree(block, 1);
}

void operator delete[](void* block, size_t) noexcept
{
    bkFree(block, 1);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    bkFree(block, 1);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    bkFree(block, 1);
}

void operator delete(void* block, std::align_val_t) noexcept
{
    bkFree(block, 1);
}

void operator delete[](void* block, std::align_val_t) noexcept
{
    bkFree(block, 1);
}

void operator delete(void* block, size_t, std::align_val_t) noexcept
{
    bkFree(block, 1);
}

void operator delete[](void* block, size_t, std::align_val_t) noexcept
{
    bkFree(block, 1);
}

void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    bkFree(block, 1);
}

void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    bkFree(block, 1);
}
