#include "engine/core/detail/transform.h"

#include "maths/euler.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"

void Transform::Set(uint16_t newFlags, const Matrix44* matrix, const Vector3* p)
{
    position = {0.0f, 0.0f, 0.0f, 1.0f};
    orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    scale = {1.0f, 1.0f, 1.0f, 1.0f};
    if (matrix != nullptr) {
        bMatrixToQuat(&orientation, *matrix);
        position = {matrix->m[3][0], matrix->m[3][1], matrix->m[3][2], 1.0f};
    }
    if (p != nullptr)
        SetPosition(*p);
    flags = uint16_t(newFlags | kMatrixDirty);
}

void Transform::Copy(Transform* target, const Transform& source)
{
    target->position = source.position;
    target->orientation = source.orientation;
    target->scale = source.scale;
    const uint16_t kept = kScaled | kRotated;
    target->flags = uint16_t((target->flags & ~kept) | (source.flags & kept) | kMatrixDirty);
}

void Transform::SetEulerAngles(float pitch, float yaw, float roll)
{
    bQuatFromEulerAngles(&orientation, pitch, yaw, roll);
    if (pitch != 0.0f || yaw != 0.0f || roll != 0.0f)
        flags |= kRotated;
    flags |= kMatrixDirty;
}

void Transform::SetPosition(const Vector3& p)
{
    position = {p.x, p.y, p.z, 1.0f};
    flags |= kMatrixDirty;
}

void Transform::AddRef(int noUser)
{
    ++refCount_;
    if (noUser == 0)
        ++userCount_;
}

int32_t Transform::Release(int noUser)
{
    if (noUser == 0 && userCount_ > 0)
        --userCount_;
    const int32_t count = --refCount_;
    if (count == 0)
        delete this;
    return count;
}
