#pragma once
// How the fixed containers move and retire their elements. Plain records are copied and
// need no destruction; a record that owns something (a live flag, a nested entry) declares
//     void RelocateFrom(T& source);   // copy, then leave the source in its destroyed state
//     void Destroy();                 // e.g. clear its live flag
// and the containers call those instead. A relocated-from element is never destroyed again.

#include <new>

template <class T>
concept RelocatesItself = requires(T& a, T& b) { a.RelocateFrom(b); };

template <class T>
concept DestroysItself = requires(T& a) { a.Destroy(); };

template <class T>
inline void ElementRelocate(T& slot, T& source)
{
    if constexpr (RelocatesItself<T>)
        slot.RelocateFrom(source);
    else
        slot = source;
}

template <class T>
inline void ElementDestroy(T& element)
{
    if constexpr (DestroysItself<T>)
        element.Destroy();
}
