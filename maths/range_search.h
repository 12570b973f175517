#pragma once
// Linear searches and per-element calls over element ranges [first, last) of the arrays.
// Searches compare with plain equality and return a position in the range or its end; none
// of them allocates or changes the range.

#include "maths/fixed_array.h"

#include <cstdint>
#include <cstring>

// The first element equal to the value, else last.
template <class T>
T* FindValue(T* first, T* last, const T& value)
{
    for (T* p = first; p != last; ++p) {
        if (*p == value)
            return p;
    }
    return last;
}

// The first element whose key(element) equals the value, else last. The record kinds pass
// their key: the first word of 12-byte records, the highlight record's key, a menu item's
// lookup field, or FirstWordOf for pointers to objects.
template <class T, class V, class KeyOf>
T* FindByKey(T* first, T* last, const V& value, KeyOf key)
{
    for (T* p = first; p != last; ++p) {
        if (key(*p) == value)
            return p;
    }
    return last;
}

// Key of a pointer to an object: the object's first 32-bit word.
struct FirstWordOf {
    template <class P>
    uint32_t operator()(P* object) const
    {
        uint32_t word;
        std::memcpy(&word, static_cast<const void*>(object), sizeof(word));
        return word;
    }
};

// The first fixed array equal to the given one, else last.
template <class T, uint32_t N>
CQFixedArray<T, N>* FindFixedArray(CQFixedArray<T, N>* first, CQFixedArray<T, N>* last,
                                   const CQFixedArray<T, N>& value)
{
    for (auto* p = first; p != last; ++p) {
        if (CQFixedArray<T, N>::Equals(*p, value))
            return p;
    }
    return last;
}

// The first element for which the predicate answers non-zero, else last.
template <class T, class Predicate>
T* FindIf(T* first, T* last, Predicate predicate)
{
    for (T* p = first; p != last; ++p) {
        if (predicate(*p))
            return p;
    }
    return last;
}

// Walks from start (inclusive) down to stop (exclusive); the first element for which the
// predicate answers non-zero, else stop.
template <class T, class Predicate>
T* FindIfBackward(T* start, T* stop, Predicate predicate)
{
    for (T* p = start; p != stop; --p) {
        if (predicate(*p))
            return p;
    }
    return stop;
}

template <class T, class Function>
void ForEach(T* first, T* last, Function function)
{
    for (T* p = first; p != last; ++p)
        function(*p);
}

// Calls object->*Method(element, argument) for every element in order.
template <auto Method, class T, class Object, class Argument>
void CallMethodForEach(T* first, T* last, Object* object, Argument argument)
{
    for (T* p = first; p != last; ++p)
        (object->*Method)(*p, argument);
}
