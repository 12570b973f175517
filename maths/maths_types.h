#pragma once
// The plain records of the maths library and the constants every part of it shares.
// Records are passed as references (inputs) and pointers (outputs, output first); none has
// constructors, so they stay aggregates that can sit in any data record.

#include <cstdint>

// x, y, z and a fourth float. Three-component operations read and write x, y, z only.
struct Vector3 {
    float x, y, z, w;
};

// Four-component operations treat all four floats alike; the record is the same.
using Vector4 = Vector3;

// Rotation quaternion; identity (0, 0, 0, 1).
struct Quaternion {
    float x, y, z, w;
};

// Four rows of four floats; rows 0-2 are the images of the axes, row 3 the translation.
// A point p maps to p.x*row0 + p.y*row1 + p.z*row2 + row3.
struct Matrix44 {
    float m[4][4];
};

// A length below the smallest normal float counts as zero.
constexpr float kZeroLengthThreshold = 1.1754944e-38f;

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;

// Designer data and packed records hold these at these sizes.
static_assert(sizeof(Vector3) == 16);
static_assert(sizeof(Quaternion) == 16);
static_assert(sizeof(Matrix44) == 64);
