#include "platform/kernel/memory/memory_copy.h"

#include <cstring>

namespace {

constexpr size_t kCopyBytewiseBelow = 16;
constexpr size_t kMoveBytewiseBelow = 32;
constexpr size_t kMoveForwardDistance = 8;
constexpr size_t kMoveUnitsFrom = 16;

inline uintptr_t Addr(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// Wide units are copied through memcpy of a fixed size, which compiles to one aligned load
// and store without breaking the aliasing rules.
template <size_t N>
inline void CopyUnit(unsigned char* d, const unsigned char* s)
{
    std::memcpy(d, s, N);
}

// The widest unit (8, 4, 2 or 1) that both addresses' low bits allow.
inline size_t CommonUnit(uintptr_t a, uintptr_t b)
{
    const uintptr_t bits = a | b;
    if ((bits & 7) == 0)
        return 8;
    if ((bits & 3) == 0)
        return 4;
    if ((bits & 1) == 0)
        return 2;
    return 1;
}

// Copies forwards in units of `unit` bytes while at least one unit remains.
inline void CopyForwardUnits(unsigned char*& d, const unsigned char*& s, size_t& n, size_t unit)
{
    switch (unit) {
    case 8:
        for (; n >= 8; n -= 8, d += 8, s += 8)
            CopyUnit<8>(d, s);
        break;
    case 4:
        for (; n >= 4; n -= 4, d += 4, s += 4)
            CopyUnit<4>(d, s);
        break;
    case 2:
        for (; n >= 2; n -= 2, d += 2, s += 2)
            CopyUnit<2>(d, s);
        break;
    default:
        break;
    }
}

// Brings both addresses to a common alignment where they allow it: 1 byte when both are
// odd, 2 when both have bit 1 set, 4 when both have bit 2 set.
inline void AlignForward(unsigned char*& d, const unsigned char*& s, size_t& n)
{
    if ((Addr(d) & 1) && (Addr(s) & 1) && n >= 1) {
        *d++ = *s++;
        --n;
    }
    if ((Addr(d) & 3) == 2 && (Addr(s) & 3) == 2 && n >= 2) {
        CopyUnit<2>(d, s);
        d += 2, s += 2, n -= 2;
    }
    if ((Addr(d) & 7) == 4 && (Addr(s) & 7) == 4 && n >= 4) {
        CopyUnit<4>(d, s);
        d += 4, s += 4, n -= 4;
    }
}

} // namespace

void* bkMemClear(void* dest, size_t count)
{
    unsigned char* d = static_cast<unsigned char*>(dest);
    if (count >= 8) {
        while (Addr(d) & 7) {
            *d++ = 0;
            --count;
        }
    }
    const uint64_t zero = 0;
    for (; count >= 8; count -= 8, d += 8)
        std::memcpy(d, &zero, 8);
    while (count-- > 0)
        *d++ = 0;
    return dest;
}

void* bkMemClearAuto(void* dest, size_t count)
{
    if (count <= kMemAutoLimit && (Addr(dest) % kMemAutoAlignment) != 0)
        return bkMemClear(dest, count);
    return std::memset(dest, 0, count);
}

void* bkMemCopy(void* dest, const void* src, size_t count)
{
    unsigned char* d = static_cast<unsigned char*>(dest);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    size_t n = count;
    if (n >= kCopyBytewiseBelow) {
        AlignForward(d, s, n);
        CopyForwardUnits(d, s, n, CommonUnit(Addr(d), Addr(s)));
    }
    while (n-- > 0)
        *d++ = *s++;
    return dest;
}

void* bkMemMove(void* dest, const void* src, size_t count)
{
    unsigned char* d = static_cast<unsigned char*>(dest);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    if (d == s || count == 0)
        return dest;

    if (s < d) {
        // Source below the destination: copy backwards from the end so no source byte is
        // overwritten before it is read.
        unsigned char* de = d + count;
        const unsigned char* se = s + count;
        size_t n = count;
        if (n >= kMoveBytewiseBelow && size_t(d - s) != 1) {
            if ((Addr(de) & 1) && (Addr(se) & 1)) {
                *--de = *--se;
                --n;
            }
            if ((Addr(de) & 3) == 2 && (Addr(se) & 3) == 2) {
                de -= 2, se -= 2, n -= 2;
                CopyUnit<2>(de, se);
            }
            if ((Addr(de) & 7) == 4 && (Addr(se) & 7) == 4) {
                de -= 4, se -= 4, n -= 4;
                CopyUnit<4>(de, se);
            }
            // A unit never spans the distance between the blocks, so it reads only bytes not
            // yet written.
            size_t unit = CommonUnit(Addr(de), Addr(se));
            while (unit > 1 && unit > size_t(d - s))
                unit /= 2;
            for (; unit > 1 && n >= unit; n -= unit) {
                de -= unit, se -= unit;
                std::memcpy(de, se, unit);
            }
        }
        while (n-- > 0)
            *--de = *--se;
        return dest;
    }

    const size_t distance = size_t(s - d);
    if (distance >= kMoveForwardDistance)
        return bkMemCopy(dest, src, count);
    // Closer than one wide unit: forwards in units that never reach bytes already written.
    size_t n = count;
    if (n >= kMoveUnitsFrom && distance != 1) {
        AlignForward(d, s, n);
        size_t unit = CommonUnit(Addr(d), Addr(s));
        while (unit > 1 && unit > distance)
            unit /= 2;
        CopyForwardUnits(d, s, n, unit);
    }
    while (n-- > 0)
        *d++ = *s++;
    return dest;
}

void* CopyMemoryAligned(void* dest, const void* src, size_t count)
{
    const uintptr_t offset = Addr(dest) % kMemAutoAlignment;
    if (count <= kMemAutoLimit && offset != 0 && offset == Addr(src) % kMemAutoAlignment)
        return bkMemCopy(dest, src, count);
    return std::memcpy(dest, src, count);
}

SortedPointerEntry* bkFindSortedPointer(SortedPointerTable* table, const void* key)
{
    constexpr int kLinearSpan = 4;
    if (table == nullptr || key == nullptr || table->count == 0)
        return nullptr;
    SortedPointerEntry* const first = table->entries;
    SortedPointerEntry* const end = first + table->count;
    if (SortedPointerEntry* cached = table->cached) {
        if (cached->key == key)
            return cached;
        SortedPointerEntry* next = cached + 1;
        if (next < end && next->key == key) {
            table->cached = next;
            return next;
        }
    }
    int low = 0;
    int high = table->count - 1;
    const uintptr_t k = Addr(key);
    while (high - low > kLinearSpan) {
        const int middle = (low + high) / 2;
        const uintptr_t mk = Addr(first[middle].key);
        if (mk == k) {
            table->cached = &first[middle];
            return table->cached;
        }
        if (k > mk) {
            low = middle;
        } else {
            const bool odd = ((high - low) & 1) != 0;
            high = middle + (odd ? 1 : 0);
        }
    }
    for (int i = low; i <= high; ++i) {
        if (first[i].key == key) {
            table->cached = &first[i];
            return table->cached;
        }
    }
    return nullptr;
}
