#pragma once
// The engine's growable array and its fixed-count sibling. Storage always comes from the
// memory manager with the array's own allocation parameters; a failed allocation leaves
// the array exactly as it was (the memory manager reports the failure).

#include "platform/kernel/memory/memory.h"
#include "platform/kernel/memory/memory_copy.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

// How a container moves and destroys its elements. Trivially copyable elements move as
// bytes; others are moved into the new slot and the source destroyed. Element types that
// must reset their source in their own way (a live flag, a nested array) specialise this.
template <typename T>
struct CQArrayElementTraits {
    static void Relocate(T* dest, T* src)
    {
        if constexpr (std::is_trivially_copyable_v<T>) {
            CopyMemoryAligned(dest, src, sizeof(T));
        } else {
            new (dest) T(std::move(*src));
            src->~T();
        }
    }
    static void Destroy(T* element)
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
            element->~T();
    }
};

// Allocation parts. Own parameters with 16-byte storage alignment (the usual form), own
// parameters with 4-byte alignment (raised to the element's own alignment where that is
// larger), or none: the current default heap with the category on top of the main heap.
struct ArrayAllocAligned16 {
    static constexpr uint32_t kAlignment = 0;  // the memory manager's 16
    static constexpr bool kOwnParams = true;
};
struct ArrayAllocAligned4 {
    static constexpr uint32_t kAlignment = 4;
    static constexpr bool kOwnParams = true;
};
struct ArrayAllocDefaultHeap {
    static constexpr uint32_t kAlignment = 16;
    static constexpr bool kOwnParams = false;
};

namespace array_detail {

constexpr uint32_t kEmptyFormFlags = kAllocLock | kAllocNoPool | kAllocInternal;
constexpr uint32_t kNullParamsFlags = kAllocLock | kAllocInternal;
constexpr char kUnknownFile[] = "Unknown";

template <typename Part, typename T>
constexpr uint32_t StorageAlignment()
{
    if constexpr (Part::kAlignment == 0)
        return 0;
    else
        return std::max<uint32_t>(Part::kAlignment, alignof(T));
}

template <bool Own>
struct ParamsHolder {
    AllocParams params;
};
template <>
struct ParamsHolder<false> {};

struct Allocation {
    void* block;
    size_t bytes;
};

// Allocates `count` elements of `size` bytes; the byte count is formed in 64 bits, so a
// count that would overflow 32 bits is refused by the memory manager instead of wrapping.
template <typename Part, typename T, typename Holder>
Allocation Allocate(const Holder& holder, uint64_t count)
{
    const uint64_t bytes = count * sizeof(T);
    if (bytes > kMaxAllocSize) {
        // Let the manager print its refusal with the caller's place.
        return {bkAlloc(size_t(kMaxAllocSize) + 1, nullptr, kAllocKindRaw, 0, kUnknownFile, 0), 0};
    }
    void* block;
    if constexpr (Part::kOwnParams) {
        block = bkAlloc(size_t(bytes), &holder.params, kAllocKindRaw, StorageAlignment<Part, T>(), nullptr, 0);
    } else {
        const AllocParams params{nullptr,          bkGetHeapCategory(nullptr), kEmptyFormFlags,
                                 kAllocTagDefault, kPlaceBySize,               nullptr};
        block = bkAlloc(size_t(bytes), &params, kAllocKindRaw, StorageAlignment<Part, T>(), kUnknownFile, 0);
    }
    return block != nullptr ? Allocation{block, size_t(bytes)} : Allocation{nullptr, 0};
}

} // namespace array_detail

template <typename T, typename Part = ArrayAllocAligned16>
class CQArray : private array_detail::ParamsHolder<Part::kOwnParams> {
    using Traits = CQArrayElementTraits<T>;

public:
    CQArray()
    {
        if constexpr (Part::kOwnParams)
            CopyAllocationDescriptor(&this->params, &MemoryCategoryTable[kMemCategoryDefault]);
    }
    explicit CQArray(const AllocParams& params)
    {
        static_assert(Part::kOwnParams, "this form keeps no parameters");
        CopyAllocationDescriptor(&this->params, &params);
    }
    // A copy gets the source's capacity, not merely its count.
    CQArray(const CQArray& source)
    {
        if constexpr (Part::kOwnParams)
            CopyAllocationDescriptor(&this->params, &source.params);
        if (source.capacity_ == 0)
            return;
        Grow(source.capacity_);
        const uint32_t count = std::min(capacity_, source.Count());
        for (uint32_t i = 0; i < count; ++i)
            PushBack(source.begin_[i]);
    }
    CQArray& operator=(const CQArray&) = delete;
    ~CQArray()
    {
        Clear();
        Reserve(0);
    }

    T* Begin() const { return begin_; }
    T* End() const { return end_; }
    uint32_t Count() const { return uint32_t(end_ - begin_); }
    uint32_t Capacity() const { return capacity_; }
    T& operator[](uint32_t index) const { return begin_[index]; }

    void Clear()
    {
        for (T* p = begin_; p != end_; ++p)
            Traits::Destroy(p);
        if (capacity_ != 0)
            end_ = begin_;
    }

    // Reallocates to exactly `n` elements; below the count the tail is destroyed.
    void Reserve(uint32_t n)
    {
        if (n == capacity_)
            return;
        T* const oldBlock = begin_;
        const uint32_t oldCount = Count();
        T* fresh = nullptr;
        if (n > 0) {
            const array_detail::Allocation allocation = array_detail::Allocate<Part, T>(Holder(), n);
            if (allocation.block == nullptr)
                return;
            fresh = static_cast<T*>(allocation.block);
        }
        const uint32_t kept = std::min(oldCount, n);
        for (uint32_t i = 0; i < kept; ++i)
            Traits::Relocate(&fresh[i], &oldBlock[i]);
        for (uint32_t i = kept; i < oldCount; ++i)
            Traits::Destroy(&oldBlock[i]);
        if (oldBlock != nullptr)
            bkFree(oldBlock, 1);
        begin_ = fresh;
        end_ = fresh + kept;
        capacity_ = n;
    }

    void Grow(uint32_t n)
    {
        if (n > capacity_)
            Reserve(n);
    }

    // n itself when not 0, otherwise the capacity grown by half (1 when empty).
    uint32_t NextCapacity(uint32_t n) const
    {
        if (n != 0)
            return n;
        if (capacity_ == 0)
            return 1;
        const uint64_t next = uint64_t(capacity_) + (uint64_t(capacity_) + 1) / 2;
        return uint32_t(std::min<uint64_t>(next, UINT32_MAX));
    }

    // The value may be one of this array's own elements: when the array must grow it is
    // copied first, since growing frees the storage it lies in.
    void PushBack(const T& value)
    {
        if (Count() == capacity_) {
            const T copy(value);
            Reserve(NextCapacity(0));
            if (Count() == capacity_)
                return;
            new (end_) T(copy);
            ++end_;
            return;
        }
        new (end_) T(value);
        ++end_;
    }

    void PopBack()
    {
        --end_;
        Traits::Destroy(end_);
    }

    // Removes first..last (inclusive), keeping the order of the rest.
    T* EraseRange(T* first, T* last)
    {
        const uint32_t i = uint32_t(first - begin_);
        const uint32_t j = uint32_t(last - begin_);
        const uint32_t removed = j - i + 1;
        const uint32_t count = Count();
        for (uint32_t k = i; k <= j; ++k)
            Traits::Destroy(&begin_[k]);
        for (uint32_t k = i; k + removed < count; ++k)
            Traits::Relocate(&begin_[k], &begin_[k + removed]);
        end_ = begin_ + (count - removed);
        return std::min(begin_ + i, end_);
    }

    // Removes first..last (inclusive) and fills the gap from the back.
    T* EraseRangeUnordered(T* first, T* last)
    {
        const uint32_t i = uint32_t(first - begin_);
        const uint32_t j = uint32_t(last - begin_);
        const uint32_t removed = j - i + 1;
        const uint32_t count = Count();
        for (uint32_t k = i; k <= j; ++k)
            Traits::Destroy(&begin_[k]);
        uint32_t source = count - 1;
        uint32_t slot = i;
        for (uint32_t moved = 0; moved < removed && source > j; ++moved, --source, ++slot)
            Traits::Relocate(&begin_[slot], &begin_[source]);
        end_ = begin_ + (count - removed);
        return std::min(begin_ + i, end_);
    }

    // Removes every element equal to the value; the value may be one of the elements.
    void RemoveValue(const T& value)
    {
        const T copy(value);
        T* p = begin_;
        while (p != end_) {
            if (*p == copy)
                p = EraseRange(p, p);
            else
                ++p;
        }
    }

    // Appends copies of the value, or erases the tail; a failed reservation appends only
    // what the existing storage holds.
    void Resize(uint32_t n, const T* value)
    {
        if (capacity_ < n)
            Reserve(n);
        const uint32_t count = Count();
        if (n > count) {
            const uint32_t appends = std::min(n - count, capacity_ - count);
            const T fill = value != nullptr ? *value : T();
            for (uint32_t k = 0; k < appends; ++k)
                PushBack(fill);
        } else if (n < count) {
            EraseRange(begin_ + n, end_ - 1);
        }
    }

    array_detail::Allocation Allocate(size_t bytes)
    {
        return array_detail::Allocate<Part, uint8_t>(Holder(), bytes);
    }

private:
    const array_detail::ParamsHolder<Part::kOwnParams>& Holder() const { return *this; }

    T* begin_ = nullptr;
    T* end_ = nullptr;
    uint32_t capacity_ = 0;
};

// Pointer arrays of the renderer, animation and resource code.
using PointerArray = CQArray<void*, ArrayAllocAligned4>;

// A heap array that always holds exactly its count of elements.
template <typename T, typename Part = ArrayAllocAligned16>
class CQSizedArray : private array_detail::ParamsHolder<Part::kOwnParams> {
    using Traits = CQArrayElementTraits<T>;

public:
    explicit CQSizedArray(uint32_t count = 0)
    {
        if constexpr (Part::kOwnParams)
            CopyAllocationDescriptor(&this->params, &MemoryCategoryTable[kMemCategoryDefault]);
        Resize(count, nullptr);
    }
    CQSizedArray(const AllocParams& params, uint32_t count)
    {
        CopyAllocationDescriptor(&this->params, &params);
        Resize(count, nullptr);
    }
    CQSizedArray(const CQSizedArray&) = delete;
    CQSizedArray& operator=(const CQSizedArray&) = delete;
    ~CQSizedArray() { Resize(0, nullptr); }

    T* Data() const { return data_; }
    uint32_t Count() const { return count_; }
    T& operator[](uint32_t index) const { return data_[index]; }

    // Reallocates to exactly n elements: new ones copy the fill value, or are
    // default-constructed without one.
    void Resize(uint32_t n, const T* fill)
    {
        if (n == count_)
            return;
        T* const oldBlock = data_;
        const uint32_t oldCount = count_;
        T* fresh = nullptr;
        if (n > 0) {
            const array_detail::Allocation allocation = array_detail::Allocate<Part, T>(Holder(), n);
            if (allocation.block == nullptr)
                return;
            fresh = static_cast<T*>(allocation.block);
            const uint32_t kept = std::min(oldCount, n);
            for (uint32_t i = 0; i < kept; ++i)
                Traits::Relocate(&fresh[i], &oldBlock[i]);
            for (uint32_t i = oldCount; i < n; ++i) {
                if (fill != nullptr)
                    new (&fresh[i]) T(*fill);
                else
                    new (&fresh[i]) T();
            }
        }
        for (uint32_t i = n; i < oldCount; ++i)
            Traits::Destroy(&oldBlock[i]);
        data_ = fresh;
        count_ = n;
        if (oldBlock != nullptr)
            bkFree(oldBlock, 1);
    }

private:
    const array_detail::ParamsHolder<Part::kOwnParams>& Holder() const { return *this; }

    T* data_ = nullptr;
    uint32_t count_ = 0;
};
