#pragma once
// Orientations as three angles, always passed as (a about X, b about Y, c about Z). An
// order's letters name the rotations in the order they apply to a point: order XYZ is
// Rx(a) x Ry(b) x Rz(c) in the row-vector convention. Order codes: 0 XYZ, 1 XZY, 2 YXZ,
// 3 YZX, 4 ZXY, 5 ZYX.

#include "maths/maths_types.h"

enum EulerOrder : int {
    kEulerXYZ = 0,
    kEulerXZY = 1,
    kEulerYXZ = 2,
    kEulerYZX = 3,
    kEulerZXY = 4,
    kEulerZYX = 5,
};

// Matrix builders: the 3x3 product, fourth column (0, 0, 0), row 3 (0, 0, 0, 1).
void bMatrixFromEulerXYZ(Matrix44* out, float a, float b, float c);
void bMatrixFromEulerXZY(Matrix44* out, float a, float b, float c);
void bMatrixRotationEuler(Matrix44* out, float a, float b, float c);    // YXZ
void bMatrixFromEulerYZX(Matrix44* out, float a, float b, float c);
void bMatrixFromEulerAngles(Matrix44* out, float a, float b, float c);  // ZXY
void bMatrixFromEulerZYX(Matrix44* out, float a, float b, float c);

// Matrix extractors, for rotation matrices. 1 for a regular result; 0 at a pole (middle
// angle at or beyond +-1.5702964), where the first-applied angle is 0 and the last-applied
// one takes the whole combination, so the matching builder rebuilds m. Null outputs are
// skipped.
int bMatrixToEulerAngles(const Matrix44& m, float* a, float* b, float* c);  // ZXY
int bMatrixToEulerXZY(const Matrix44& m, float* a, float* b, float* c);
int bMatrixToEulerZYX(const Matrix44& m, float* a, float* b, float* c);
int bMatrixToEulerYXZ(const Matrix44& m, float* a, float* b, float* c);

// Quaternion builders. Quaternions turn the other way from the matrices, so M(q) of
// bQuatFromEulerAngles(a, b, c) equals bMatrixFromEulerAngles(-a, -b, -c), and so on.
void bQuatFromEulerAngles(Quaternion* out, float a, float b, float c);  // ZXY
void bQuatFromEulerZYX(Quaternion* out, float a, float b, float c);
void bQuatFromEulerYXZ(Quaternion* out, float a, float b, float c);
void bQuatFromEulerXYZ(Quaternion* out, float a, float b, float c);

// Quaternion extractors: the matrix extractor on M(q) with every written angle negated.
int bQuatToEulerAngles(const Quaternion& q, float* a, float* b, float* c);   // ZXY
int bQuatToEulerAngles2(const Quaternion& q, float* a, float* b, float* c);  // XZY
int bQuatToEulerZYX(const Quaternion& q, float* a, float* b, float* c);
int bQuatToEulerYXZ(const Quaternion& q, float* a, float* b, float* c);
