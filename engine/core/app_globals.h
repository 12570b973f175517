#pragma once
// The application globals: a small map from a key to an object pointer in which engine
// singletons are published for code that cannot see them directly.

#include <cstdint>

class CQAppGlobals {
public:
    // Callers key their entries by the address of a static of their own.
    using Key = uintptr_t;

    struct Pair {
        Key key;
        void* object;
    };

    CQAppGlobals() = default;
    ~CQAppGlobals();
    CQAppGlobals(const CQAppGlobals&) = delete;
    CQAppGlobals& operator=(const CQAppGlobals&) = delete;

    // Replaces the object of the pair with the key, else appends a pair; 0 when the array
    // could not grow.
    int Set(Key key, void* object);
    // The pair with the key, or null.
    Pair* Find(Key key);
    // When n is above the capacity, grows the array to n entries (0 grows by the usual step).
    int Reserve(uint32_t n);

    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return capacity_; }

private:
    int Grow(uint32_t capacity);

    Pair* pairs_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};
