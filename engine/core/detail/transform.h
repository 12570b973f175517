#pragma once
// TEMPORARY: the least of the maths layer's shared Transform that the cameras need (position,
// orientation, scale, flags and the two reference counts), until the maths layer provides it.

#include "maths/maths_types.h"

#include <cstdint>

class Transform {
public:
    static constexpr uint16_t kScaled = 0x1;
    static constexpr uint16_t kRotated = 0x2;
    static constexpr uint16_t kMatrixDirty = 0x800;

    Transform() { Set(0, nullptr, nullptr); }
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    // Identity, with the given flags; a position, when given, is taken (w = 1).
    void Set(uint16_t flags, const Matrix44* matrix, const Vector3* position);
    // Copies position, orientation, scale and the scaled and rotated flags; the matrix is out of date.
    static void Copy(Transform* target, const Transform& source);
    void SetEulerAngles(float pitch, float yaw, float roll);
    void SetPosition(const Vector3& p);

    // With noUser 0 a user is counted too. The creator holds the first reference; the last
    // Release destroys a transform made by `new`.
    void AddRef(int noUser);
    int32_t Release(int noUser);
    int32_t RefCount() const { return refCount_; }
    int32_t UserCount() const { return userCount_; }

    Vector3 position;
    Quaternion orientation;
    Vector3 scale;
    uint16_t flags = 0;

private:
    int32_t refCount_ = 1;
    int32_t userCount_ = 0;
};
