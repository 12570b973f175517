#pragma once
// CQFixedArray: an inline array of at most N elements and a count. It never allocates, so
// records copied by value (typed messages among them) can hold one.

#include "maths/element_ops.h"

#include <cstdint>

template <class T, uint32_t N>
struct CQFixedArray {
    T items[N];
    uint32_t count = 0;

    T* begin() { return items; }
    T* end() { return items + count; }
    const T* begin() const { return items; }
    const T* end() const { return items + count; }

    // A full array drops the value; the count stays N.
    void PushBack(const T& value)
    {
        if (count == N)
            return;
        items[count] = value;
        ++count;
    }

    void Assign(const CQFixedArray& source)
    {
        // Assigning an array to itself would empty it before reading it.
        if (&source == this)
            return;
        count = 0;
        for (uint32_t i = 0; i < source.count; ++i)
            PushBack(source.items[i]);
        count = source.count;
    }

    void Clear()
    {
        for (uint32_t i = 0; i < count; ++i)
            ElementDestroy(items[i]);
        count = 0;
    }

    // Removes first..last inclusive, keeping the order of the rest; returns first's slot.
    T* EraseRange(T* first, T* last)
    {
        uint32_t i = uint32_t(first - items);
        uint32_t removed = uint32_t(last - first) + 1;
        // A range running past the used elements stops at them, so that no element before
        // it is lost from the count.
        if (i >= count)
            return items + i;
        if (removed > count - i)
            removed = count - i;
        for (uint32_t k = i; k < i + removed; ++k)
            ElementDestroy(items[k]);
        for (uint32_t k = i; k < count - removed; ++k)
            ElementRelocate(items[k], items[k + removed]);
        count -= removed;
        return items + i;
    }

    // Removes every element equal to the value (which may be one of the elements).
    void RemoveValue(const T& value)
    {
        const T copy = value;
        uint32_t k = 0;
        while (k < count) {
            if (items[k] == copy)
                k = uint32_t(EraseRange(items + k, items + k) - items);
            else
                ++k;
        }
    }

    // True for the same array, or when the counts and the used elements are equal.
    static bool Equals(const CQFixedArray& a, const CQFixedArray& b)
    {
        if (&a == &b)
            return true;
        if (a.count != b.count)
            return false;
        for (uint32_t i = 0; i < a.count; ++i) {
            if (!(a.items[i] == b.items[i]))
                return false;
        }
        return true;
    }
};
