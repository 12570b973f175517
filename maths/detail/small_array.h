#pragma once
// A growable array of plain records for the message dispatcher and broadcaster and the cursor
// region lists: its own allocation parameters, storage aligned to 16, growth to
// c + (c + 1) / 2 elements when full (1 when empty), and a failed allocation leaves it as it
// was. Elements must be trivially copyable.

#include "maths/detail/container_alloc.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace containers_detail {

template <class T>
class SmallArray {
    static_assert(std::is_trivially_copyable_v<T>, "SmallArray holds plain records");

public:
    explicit SmallArray(const AllocParams& params) : params_(params) {}
    ~SmallArray() { Reserve(0); }

    SmallArray(const SmallArray&) = delete;
    SmallArray& operator=(const SmallArray&) = delete;

    T* begin() { return data_; }
    T* end() { return data_ + count_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + count_; }
    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return capacity_; }
    T& operator[](uint32_t i) { return data_[i]; }
    const T& operator[](uint32_t i) const { return data_[i]; }

    // Reallocates to exactly n elements (truncating below the count); unchanged on failure.
    void Reserve(uint32_t n)
    {
        if (n == capacity_)
            return;
        T* block = nullptr;
        if (n > 0) {
            block = static_cast<T*>(Allocate(size_t(n) * sizeof(T), &params_, kAllocKindRaw, 0, nullptr, 0));
            if (!block)
                return;
        }
        uint32_t kept = count_ < n ? count_ : n;
        if (kept)
            std::memcpy(static_cast<void*>(block), data_, size_t(kept) * sizeof(T));
        Free(data_);
        data_ = block;
        capacity_ = n;
        count_ = kept;
    }

    void Grow(uint32_t n)
    {
        if (n > capacity_)
            Reserve(n);
    }

    // Appends a copy; false when the array was full and could not grow. The value is
    // copied before the storage moves, so it may be one of the array's own elements.
    bool PushBack(const T& value)
    {
        if (count_ == capacity_) {
            const T copy = value;
            Reserve(capacity_ == 0 ? 1 : capacity_ + (capacity_ + 1) / 2);
            if (count_ == capacity_)
                return false;
            data_[count_++] = copy;
            return true;
        }
        data_[count_++] = value;
        return true;
    }

    // Removes element i, moving the later elements down one place.
    void EraseAt(uint32_t i)
    {
        if (i >= count_)
            return;
        if (i + 1 < count_)
            std::memmove(static_cast<void*>(data_ + i), data_ + i + 1, size_t(count_ - i - 1) * sizeof(T));
        --count_;
    }

    void Clear() { count_ = 0; }

private:
    AllocParams params_;
    T* data_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};

} // namespace containers_detail
