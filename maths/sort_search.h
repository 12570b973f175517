#pragma once
// Small sorting and search templates over element ranges [first, last): a stable bubble sort
// from the largest key down, a quicksort by a comparison, the first-match searches of the
// message dispatcher and broadcaster, and the local-user filter. Nothing here allocates.

#include <cstdint>

// Exchanges two elements through a local; elements with their own rules pass a swap of their
// own to the sorts.
struct SwapElements {
    template <class T>
    void operator()(T& a, T& b) const
    {
        T temp = a;
        a = b;
        b = temp;
    }
};

// Sorts by descending key(element); equal keys keep their order. The key is fetched anew at
// every comparison.
template <class T, class KeyOf, class Swap = SwapElements>
void BubbleSortDescending(T* first, T* last, KeyOf key, Swap swap = {})
{
    if (last <= first)
        return;
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (T* p = first; p + 1 != last; ++p) {
            if (key(p[1]) > key(p[0])) {
                swap(p[0], p[1]);
                swapped = true;
            }
        }
    }
}

// before(a, b) is true when a compares before b.
template <class T, class Before>
T* MedianOfThreePivot(T* first, T* last, Before before)
{
    T* mid = first + (last - first) / 2;
    T& f = *first;
    T& m = *mid;
    T& l = *(last - 1);
    if (before(f, m) && before(l, f))
        return first;
    if (before(l, m) && before(f, l))
        return last - 1;
    return mid;
}

// Moves every element that compares before the pivot ahead of it; returns its final place.
template <class T, class Before, class Swap = SwapElements>
T* PartitionByPivot(T* first, T* last, T* pivot, Before before, Swap swap = {})
{
    T* back = last - 1;
    swap(*pivot, *back);
    // The pivot rests in the last slot until the end, so it is compared in place.
    T* s = first;
    for (T* p = first; p < back; ++p) {
        if (before(*p, *back)) {
            swap(*p, *s);
            ++s;
        }
    }
    swap(*back, *s);
    return s;
}

// Orders the range so that no element precedes one that compares before it (not stable).
template <class T, class Before, class Swap = SwapElements>
void QuickSortByKey(T* first, T* last, Before before, Swap swap = {})
{
    if (last - first < 2)
        return;
    T* pivot = MedianOfThreePivot(first, last, before);
    T* m = PartitionByPivot(first, last, pivot, before, swap);
    QuickSortByKey(first, m, before, swap);
    QuickSortByKey(m + 1, last, before, swap);
}

// The first entry with this type id and callback, else last.
template <class Entry, class TypeId, class Callback>
Entry* FindHandlerEntry(Entry* first, Entry* last, TypeId typeId, Callback callback)
{
    for (Entry* p = first; p != last; ++p) {
        if (p->typeId == typeId && p->callback == callback)
            return p;
    }
    return last;
}

// The first entry naming this dispatcher, else last.
template <class Entry, class Dispatcher>
Entry* FindListenerEntry(Entry* first, Entry* last, const Dispatcher* dispatcher)
{
    for (Entry* p = first; p != last; ++p) {
        if (p->dispatcher == dispatcher)
            return p;
    }
    return last;
}

// A user's type word: local users are 0, online users 1.
constexpr uint32_t kUserTypeLocal = 0;
constexpr uint32_t kUserTypeOnline = 1;

// The user when it is a local one, else null (online and missing users are skipped alike).
// The user class exposes its type word as `userType`.
template <class User>
User* ValidOrNull(User* user)
{
    if (user && user->userType == kUserTypeLocal)
        return user;
    return nullptr;
}
