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

// Allocation policies: where an array's storage comes from. Own parameters with 16-byte
// storage alignment (the usual form), own parameters with 4-byte alignment (raised to the
// element's own alignment where that is larger), or none: the current default heap with the
// category on top of the main heap.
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

template <typename AllocPolicy, typename T>
constexpr uint32_t StorageAlignment()
{
    if constexpr (AllocPolicy::kAlignment == 0)
        return 0;
    else
        return std::max<uint32_t>(AllocPolicy::kAlignment, alignof(T));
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
template <typename AllocPolicy, typename T, typename Holder>
Allocation Allocate(const Holder& holder, uint64_t count)
{
    const uint64_t bytes = count * sizeof(T);
    if (bytes > kMaxAllocSize) {
        // Let the manager print its refusal with the caller's place.
        return {bkAlloc(size_t(kMaxAllocSize) + 1, nullptr, kAllocKindRaw, 0, kUnknownFile, 0), 0};
    }
    void* block;
    if constexpr (AllocPolicy::kOwnParams) {
        block = bkAlloc(size_t(bytes), &holder.params, kAllocKindRaw, StorageAlignment<AllocPolicy, T>(), nullptr, 0);
    } else {
        const AllocParams params{nullptr,          bkGetHeapCategory(nullptr), kEmptyFormFlags,
                                 kAllocTagDefault, kPlaceBySize,               nullptr};
        block = bkAlloc(size_t(bytes), &params, kAllocKindRaw, StorageAlignment<AllocPolicy, T>(), kUnknownFile, 0);
    }
    return block != nullptr ? Allocation{block, size_t(bytes)} : Allocation{nullptr, 0};
}

// Moves an array's storage to a fresh block of exactly `n` elements (none for 0): the first
// min(count, n) elements move over, `construct(fresh, kept)` makes any new ones while the
// old block still lives (a fill value may lie in it), the rest are destroyed and the old
// block freed. False, with the array untouched, when no block can be had.
template <typename AllocPolicy, typename T, typename Holder, typename Construct>
bool Reallocate(const Holder& holder, T*& block, uint32_t count, uint32_t n, Construct construct)
{
    using Traits = CQArrayElementTraits<T>;
    T* fresh = nullptr;
    if (n > 0) {
        const Allocation allocation = Allocate<AllocPolicy, T>(holder, n);
        if (allocation.block == nullptr)
            return false;
        fresh = static_cast<T*>(allocation.block);
    }
    const uint32_t kept = std::min(count, n);
    for (uint32_t i = 0; i < kept; ++i)
        Traits::Relocate(&fresh[i], &block[i]);
    construct(fresh, kept);
    for (uint32_t i = kept; i < count; ++i)
        Traits::Destroy(&block[i]);
    if (block != nullptr)
        bkFree(block, 1);
    block = fresh;
    return true;
}

} // namespace array_detail

// The capacity a full array grows to: half as much again, rounded up (1 when empty), held
// to 32 bits.
constexpr uint32_t ArrayGrownCapacity(uint32_t capacity)
{
    if (capacity == 0)
        return 1;
    const uint64_t next = uint64_t(capacity) + (uint64_t(capacity) + 1) / 2;
    return uint32_t(std::min<uint64_t>(next, UINT32_MAX));
}

template <typename T, typename AllocPolicy = ArrayAllocAligned16>
class CQArray : private array_detail::ParamsHolder<AllocPolicy::kOwnParams> {
    using Traits = CQArrayElementTraits<T>;

public:
    CQArray()
    {
        if constexpr (AllocPolicy::kOwnParams)
            CopyAllocationDescriptor(&this->params, &MemoryCategoryTable[kMemCategoryDefault]);
    }
    explicit CQArray(const AllocParams& params)
    {
        static_assert(AllocPolicy::kOwnParams, "this form keeps no parameters");
        CopyAllocationDescriptor(&this->params, &params);
    }
    // A copy gets the source's capacity, not merely its count.
    CQArray(const CQArray& source)
    {
        if constexpr (AllocPolicy::kOwnParams)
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
        const uint32_t kept = std::min(Count(), n);
        if (!array_detail::Reallocate<AllocPolicy>(Holder(), begin_, Count(), n, [](T*, uint32_t) {}))
            return;
        end_ = begin_ + kept;
        capacity_ = n;
    }

    void Grow(uint32_t n)
    {
        if (n > capacity_)
            Reserve(n);
    }

    // n itself when not 0, otherwise the grown capacity.
    uint32_t NextCapacity(uint32_t n) const { return n != 0 ? n : ArrayGrownCapacity(capacity_); }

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
        return array_detail::Allocate<AllocPolicy, uint8_t>(Holder(), bytes);
    }

private:
    const array_detail::ParamsHolder<AllocPolicy::kOwnParams>& Holder() const { return *this; }

    T* begin_ = nullptr;
    T* end_ = nullptr;
    uint32_t capacity_ = 0;
};

// Pointer arrays of the renderer, animation and resource code.
using PointerArray = CQArray<void*, ArrayAllocAligned4>;

// A heap array that always holds exactly its count of elements.
template <typename T, typename AllocPolicy = ArrayAllocAligned16>
class CQSizedArray : private array_detail::ParamsHolder<AllocPolicy::kOwnParams> {
public:
    explicit CQSizedArray(uint32_t count = 0)
    {
        if constexpr (AllocPolicy::kOwnParams)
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
        const auto construct = [n, fill](T* fresh, uint32_t kept) {
            for (uint32_t i = kept; i < n; ++i) {
                if (fill != nullptr)
                    new (&fresh[i]) T(*fill);
                else
                    new (&fresh[i]) T();
            }
        };
        if (array_detail::Reallocate<AllocPolicy>(Holder(), data_, count_, n, construct))
            count_ = n;
    }

private:
    const array_detail::ParamsHolder<AllocPolicy::kOwnParams>& Holder() const { return *this; }

    T* data_ = nullptr;
    uint32_t count_ = 0;
};
