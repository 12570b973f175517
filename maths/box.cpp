#include "maths/box.h"

#include "maths/matrix.h"
#include "maths/quaternion.h"

#include <cmath>

namespace {

void SetBounds(AABox* out, const Vector3& centre, const Vector3& extent)
{
    out->min.x = centre.x - extent.x;
    out->min.y = centre.y - extent.y;
    out->min.z = centre.z - extent.z;
    out->max.x = centre.x + extent.x;
    out->max.y = centre.y + extent.y;
    out->max.z = centre.z + extent.z;
}

// |row| . h over x, y, z.
float AbsoluteRowDot(const float* row, const Vector3& h)
{
    return std::fabs(row[0]) * h.x + std::fabs(row[1]) * h.y + std::fabs(row[2]) * h.z;
}

// |column j| . h over x, y, z, in the order AbsoluteRowDot takes a row of the transpose.
inline float AbsoluteColumnDot(const Rotation3x3& r, int j, const Vector3& h)
{
    return std::fabs(r.m[0][j]) * h.x + std::fabs(r.m[1][j]) * h.y + std::fabs(r.m[2][j]) * h.z;
}

} // namespace

int bAABoxContainsPoint(const Vector3& point, const AABox& box)
{
    return box.min.x < point.x && point.x < box.max.x && box.min.y < point.y && point.y < box.max.y &&
                   box.min.z < point.z && point.z < box.max.z
               ? 1
               : 0;
}

int bAABoxContains(const AABox& inner, const AABox& outer)
{
    return outer.min.x <= inner.min.x && outer.min.y <= inner.min.y && outer.min.z <= inner.min.z &&
                   outer.max.x >= inner.max.x && outer.max.y >= inner.max.y && outer.max.z >= inner.max.z
               ? 1
               : 0;
}

void bOrientedBoxBounds(const OrientedBox& box, AABox* out)
{
    // The columns of M(q): how far each local axis reaches along one world axis. Read from the
    // nine elements in registers; a matrix written element by element and read back by rows
    // stalls every load on the stores before it.
    const Rotation3x3 r = bQuatRows(box.rotation);
    const Vector3 extent = {AbsoluteColumnDot(r, 0, box.halfExtents), AbsoluteColumnDot(r, 1, box.halfExtents),
                            AbsoluteColumnDot(r, 2, box.halfExtents), 0.0f};
    SetBounds(out, box.centre, extent);
}

void bAABoxTransform(AABox* out, const AABox& box, const Matrix44& extentMatrix, const Matrix44& centreMatrix)
{
    const Vector3 middle = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                            (box.min.z + box.max.z) * 0.5f, 1.0f};
    const Vector3 half = {box.max.x - middle.x, box.max.y - middle.y, box.max.z - middle.z, 0.0f};
    Vector4 centre;
    bMatrixTransformVector4(&centre, centreMatrix, middle);
    const Vector3 extent = {AbsoluteRowDot(extentMatrix.m[0], half), AbsoluteRowDot(extentMatrix.m[1], half),
                            AbsoluteRowDot(extentMatrix.m[2], half), 0.0f};
    SetBounds(out, centre, extent);
}
