#pragma once
// The collision records that hold pointers are templates over the form of a pointer field:
// CollPtr gives the record the program uses, CollPointer32 a 4-byte word in its place, so the
// one definition also yields the 32-bit layout that the records' sizes are checked against.
// Vectors inside collision records are 16-byte aligned, as the 32-bit figures assume.

#include <cstdint>

template <class T>
using CollPtr = T*;

template <class T>
struct CollPointer32 {
    uint32_t word;
};

// A mesh record (the data record of a mesh shape) and a mesh partner's node cache; both are
// only passed along here.
struct CollMesh;
struct CollMeshNodeCache;
// A simulation body, handed to a user shape's callbacks.
struct SimActor;
