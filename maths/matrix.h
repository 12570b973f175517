#pragma once
// Matrix44 operations in the row-vector convention: a point p maps to
// p.x*row0 + p.y*row1 + p.z*row2 + row3, and applying A and then B is the product A x B.
// Euler-angle builders are in euler.h, quaternion conversions in quaternion.h.

#include "maths/maths_types.h"

extern const Matrix44 kMatrixIdentity;

// Building and copying.
void bMatrixCopy(Matrix44* out, const Matrix44& m);
void bMatrixTranslation(Matrix44* out, const Vector3& v);
void bMatrixTranslationXYZ(Matrix44* out, float x, float y, float z);
void bMatrixScaling(Matrix44* out, float sx, float sy, float sz);
void bMatrixScaleTranslation(Matrix44* out, const Vector3& position, const Vector3& scale);
void bMatrixRotationY(Matrix44* out, float angle);
// Rows from the axes; a null xAxis is taken as yAxis x zAxis. No translation.
void bMatrixFromAxes(Matrix44* out, const Vector3& zAxis, const Vector3& yAxis, const Vector3* xAxis);
// Every element times s.
void bMatrixScale(Matrix44* out, const Matrix44& m, float s);

// Products. The three-argument forms apply b first, then a (out = b x a); out must be
// neither a nor b.
void bMatrixMultiply(Matrix44* out, const Matrix44& a, const Matrix44& b);
// As bMatrixMultiply for affine operands: column 3 is never read and is written (0, 0, 0, 1).
void bMatrixMultiplyAffine(Matrix44* out, const Matrix44& a, const Matrix44& b);
void bMatrixMultiplyTranspose(Matrix44* out, const Matrix44& a, const Matrix44& b);
// Three rows of four floats: row j holds column j of the affine product, translation last.
void bMatrixMultiplyToTransposed3x4(float out[12], const Matrix44& a, const Matrix44& b);
// m becomes other applied first, then m.
void bMatrixMultiplyInPlace(Matrix44* m, const Matrix44& other);
void bMatrixMultiplyAffineInPlace(Matrix44* m, const Matrix44& other);
void bMatrixPreRotateY(Matrix44* m, float angle);
// The 3x3 part of b x a; the other seven elements of out are not written.
void bMatrix3x3Multiply(Matrix44* out, const Matrix44& a, const Matrix44& b);

// Applying a matrix to vectors.
// out = v.x*row0 + v.y*row1 + v.z*row2 + row3 (v.w ignored).
void bMatrixTransformVector4(Vector4* out, const Matrix44& m, const Vector4& v);
const Matrix44* bmTransformPoint4(const Matrix44& m, Vector4* v);
// out = v.x*row0 + v.y*row1 + v.z*row2 + v.w*row3.
void bMatrixTransformVector4Full(Vector4* out, const Matrix44& m, const Vector4& v);
void bMatrixTransformVector4InPlace(const Matrix44& m, Vector4* v);
// Direction through the 3x3 part; out.w is not written. Inline, as the impulse loops make it
// for every record.
inline const Matrix44* bMatrixRotateVector(Vector3* out, const Matrix44& m, const Vector3& v)
{
    const float x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0];
    const float y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1];
    const float z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2];
    out->x = x;
    out->y = y;
    out->z = z;
    return &m;
}
void bMatrixRotateVectorInPlace(const Matrix44& m, Vector3* v);
// Direction through the transposed 3x3 part (the inverse of a rotation).
void bMatrixRotateVectorTransposed(Vector3* out, const Matrix44& m, const Vector3& v);

// Transposes and row edits.
void bMatrixTranspose(Matrix44* out, const Matrix44& m);
void bMatrixTransposeInPlace(Matrix44* m);
// The other seven elements of out are not written; out may be m.
void bMatrix3x3Transpose(Matrix44* out, const Matrix44& m);
// out = m's 3x3 part with translation (x, y, z); when out is m only row 3's x, y, z change.
void bMatrixSetTranslation(Matrix44* out, float x, float y, float z, const Matrix44& m);
void bMatrixScaleRowsSetTranslation(Matrix44* out, float x, float y, float z, const Matrix44& m, float sx,
                                    float sy, float sz);
// Rows 0-2 scaled (scale applied first, then m); row 3 copied.
void bMatrixScaleRows(Matrix44* out, const Matrix44& m, float sx, float sy, float sz);
// Columns scaled (m applied first, then the scale); the fourth column copied.
void bMatrixScaleAxes(Matrix44* out, const Matrix44& m, const Vector3& s);
// m applied first, then the translation v; out's fourth column is not written.
void bMatrixPostTranslate(Matrix44* out, const Matrix44& m, const Vector3& v);
// Rows 0-2 made unit length; a zero row stays zero.
void bMatrixNormaliseRows(Matrix44* m);

// Determinants and inverses.
float bMatrixDeterminant(const Matrix44& m);
// Determinant of a 3x3 block whose rows are four floats apart.
float bMatrix3x3Determinant(const float* block);
// General inverse by cofactors; a singular m gives non-finite elements. out must not be m.
void bMatrixInverse(Matrix44* out, const Matrix44& m);
// Returns 0 and leaves out untouched when the 3x3 part is singular or nearly so.
int bMatrixInverseAffine(Matrix44* out, const Matrix44& m);
Matrix44* bMatrixInverseAffineUnchecked(Matrix44* out, const Matrix44& m);
// Translation, per-axis scale of the orthogonalised rows and rotation; any output may be null.
void bMatrixDecompose(const Matrix44& m, Vector3* translation, Vector3* scale, Quaternion* rotation);

// Orientation builders and composition.
// Row 2 is the negated unit direction; up may be null.
void bdBuildLookAtMatrix(Matrix44* out, const Vector3& direction, const Vector3* up);
// At position, row 2 pointing at target (with zero roll).
void bMatrixLookAtPoint(Matrix44* out, const Vector3& position, const Vector3& target, float roll);
// Ry(b) applied first, then Rx(a), with the fast sine and cosine.
void bMatrixFromYawPitchFast(Matrix44* out, float a, float b);
// Rx(a) applied first, then Ry(b).
void bMatrixFromPitchYaw(Matrix44* out, float a, float b);
// A node's matrix and scale placed under a parent: scale first, then the node's matrix,
// then the parent. out must be neither parent nor nodeMatrix.
void bTransformPointQuatPos(Matrix44* out, const Matrix44& parent, const Matrix44& nodeMatrix,
                            const Vector3& nodeScale);
