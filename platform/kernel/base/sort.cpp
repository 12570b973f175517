#include "platform/kernel/base/sort.h"

#include "platform/kernel/memory/memory.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr int kRadixBytes = 4;
constexpr int kRadixValues = 256;
constexpr int kByteBits = 8;

SortBuffer* Create(uint32_t capacity, uint32_t flags, size_t recordSize, const AllocParams* params)
{
    const bool single = (flags & kSortBufferSingle) != 0;
    const size_t arrayBytes = size_t(capacity) * recordSize;
    const size_t size = sizeof(SortBuffer) + kSortBufferAlignment + arrayBytes * (single ? 1 : 2);
    // Without the own-parameters flag the default category of the default heap is used.
    const AllocParams* use =
        (flags & kSortBufferOwnParams) != 0 && params != nullptr ? params : &MemoryCategoryTable[kMemCategoryDefault];
    auto* block = static_cast<uint8_t*>(bkAlloc(size, use, kAllocKindRaw, kSortBufferAlignment, nullptr, 0));
    if (block == nullptr)
        return nullptr;
    auto* header = reinterpret_cast<SortBuffer*>(block);
    uintptr_t arrays = reinterpret_cast<uintptr_t>(block + sizeof(SortBuffer));
    arrays = (arrays + kSortBufferAlignment - 1) & ~uintptr_t(kSortBufferAlignment - 1);
    header->a = reinterpret_cast<void*>(arrays);
    header->b = single ? nullptr : reinterpret_cast<void*>(arrays + arrayBytes);
    header->capacity = capacity;
    header->count = 0;
    header->flags = flags;
    return header;
}

bool Less(const SortPair& x, const SortPair& y)
{
    return bkPairKey(x) < bkPairKey(y);
}

bool LessPrioritised(const SortPrioritisedPair& x, const SortPrioritisedPair& y)
{
    if (x.priority != y.priority)
        return x.priority < y.priority;
    return x.key < y.key;
}

// Bottom-up merge between the two arrays; on equal keys the earlier run goes first.
template <typename Record, typename LessFn>
void MergeSort(SortBuffer* buffer, LessFn less)
{
    const uint32_t n = buffer->count;
    if (n < 2 || buffer->b == nullptr)
        return;
    auto* from = static_cast<Record*>(buffer->a);
    auto* to = static_cast<Record*>(buffer->b);
    bool inB = false;
    for (uint32_t width = 1; width < n; width *= 2) {
        for (uint32_t start = 0; start < n; start += 2 * width) {
            const uint32_t middle = start + width < n ? start + width : n;
            const uint32_t end = start + 2 * width < n ? start + 2 * width : n;
            uint32_t i = start;
            uint32_t j = middle;
            uint32_t k = start;
            while (i < middle && j < end)
                to[k++] = less(from[j], from[i]) ? from[j++] : from[i++];
            while (i < middle)
                to[k++] = from[i++];
            while (j < end)
                to[k++] = from[j++];
        }
        std::swap(from, to);
        inB = !inB;
    }
    if (inB)
        std::swap(buffer->a, buffer->b);
}

int CompareKeys(const void* x, const void* y)
{
    const float a = bkPairKey(*static_cast<const SortPair*>(x));
    const float b = bkPairKey(*static_cast<const SortPair*>(y));
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

float bkPairKey(const SortPair& pair)
{
    float key;
    std::memcpy(&key, &pair.key, sizeof key);
    return key;
}

SortPair bkMakePair(float key, uint32_t value)
{
    SortPair pair;
    std::memcpy(&pair.key, &key, sizeof key);
    pair.value = value;
    return pair;
}

SortBuffer* bkCreateSortBuffer(uint32_t capacity, uint32_t flags, const AllocParams* params)
{
    return Create(capacity, flags, sizeof(SortPair), params);
}

SortBuffer* bkCreatePrioritisedSortBuffer(uint32_t capacity, uint32_t flags, const AllocParams* params)
{
    return Create(capacity, flags, sizeof(SortPrioritisedPair), params);
}

void bkRadixSort(SortBuffer* buffer)
{
    if (buffer == nullptr || buffer->count < 2 || buffer->b == nullptr)
        return;
    auto* source = static_cast<SortPair*>(buffer->a);
    auto* dest = static_cast<SortPair*>(buffer->b);
    for (int byte = 0; byte < kRadixBytes; ++byte) {
        const int shift = byte * kByteBits;
        uint32_t offsets[kRadixValues] = {};
        for (uint32_t i = 0; i < buffer->count; ++i)
            ++offsets[(source[i].key >> shift) & 0xFF];
        uint32_t running = 0;
        for (uint32_t& offset : offsets) {
            const uint32_t count = offset;
            offset = running;
            running += count;
        }
        for (uint32_t i = 0; i < buffer->count; ++i)
            dest[offsets[(source[i].key >> shift) & 0xFF]++] = source[i];
        std::swap(source, dest);
    }
    // Four passes end where they began: the result is in A.
}

void bkSortPairs(SortPair* first, SortPair* last, float pivot)
{
    // Three-way partition round the pivot; the smaller side recurses and the larger loops,
    // so sorted input cannot exhaust the stack.
    while (first != nullptr && last != nullptr && first < last) {
        SortPair* lower = first;
        SortPair* at = first;
        SortPair* upper = last;
        while (at <= upper) {
            const float key = bkPairKey(*at);
            if (key < pivot)
                std::swap(*lower++, *at++);
            else if (pivot < key)
                std::swap(*at, *upper--);
            else
                ++at;
        }
        // [first, lower) below, [lower, upper] equal, (upper, last] above.
        SortPair* leftLast = lower - 1;
        SortPair* rightFirst = upper + 1;
        if (leftLast - first < last - rightFirst) {
            if (first < leftLast)
                bkSortPairs(first, leftLast, bkPairKey(*first));
            first = rightFirst;
        } else {
            if (rightFirst < last)
                bkSortPairs(rightFirst, last, bkPairKey(*rightFirst));
            last = leftLast;
        }
        if (first < last)
            pivot = bkPairKey(*first);
    }
}

void bkExchangeSortPairs(SortBuffer* buffer)
{
    if (buffer == nullptr || buffer->count < 2)
        return;
    auto* pairs = static_cast<SortPair*>(buffer->a);
    uint32_t begin = 0;
    uint32_t end = buffer->count - 1;
    for (;;) {
        uint32_t firstSwap = end;
        uint32_t lastSwap = 0;
        bool swapped = false;
        for (uint32_t i = begin; i < end; ++i) {
            if (Less(pairs[i + 1], pairs[i])) {
                std::swap(pairs[i], pairs[i + 1]);
                if (!swapped)
                    firstSwap = i;
                lastSwap = i;
                swapped = true;
            }
        }
        if (!swapped)
            return;
        begin = firstSwap > 0 ? firstSwap - 1 : 0;
        end = lastSwap;
    }
}

void bkMergeSortPairs(SortBuffer* buffer)
{
    if (buffer != nullptr)
        MergeSort<SortPair>(buffer, Less);
}

void bkMergeSortPrioritisedPairs(SortBuffer* buffer)
{
    if (buffer != nullptr)
        MergeSort<SortPrioritisedPair>(buffer, LessPrioritised);
}

void bkLibrarySortPairs(SortBuffer* buffer)
{
    if (buffer != nullptr && buffer->count > 1)
        qsort(buffer->a, buffer->count, sizeof(SortPair), CompareKeys);
}
