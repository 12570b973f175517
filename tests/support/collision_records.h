#pragma once
// Random collision data records for fuzzing and sweep checks of the pair tests.

#include "engine/collision/shape.h"
#include "maths/quaternion.h"

#include "support/contact_probe.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>

namespace test_support {

// Random records of the kinds the pair tests meet, often degenerate: values on a coarse grid
// (so that parallel and coplanar placements come up), zero lengths, radii and heights, boxes
// turned inside out.
class RecordMaker {
public:
    explicit RecordMaker(uint32_t seed) : random_(seed) {}

    int Below(int n) { return int(random_() % uint32_t(n)); }
    float Value()
    {
        if (Below(3) == 0)
            return float(Below(9) - 4) * 0.5f;
        return std::uniform_real_distribution<float>(-3.0f, 3.0f)(random_);
    }
    float Size()
    {
        switch (Below(6)) {
        case 0:
            return 0.0f;
        case 1:
            return 0.000005f;
        default:
            return std::uniform_real_distribution<float>(0.0f, 2.5f)(random_);
        }
    }
    Vector3 Point() { return {Value(), Value(), Value(), 1.0f}; }
    Quaternion Turn()
    {
        if (Below(4) == 0)
            return {0, 0, 0, 1};
        Quaternion q = {Value(), Value(), Value(), Value()};
        bQuatNormalise(&q, q);
        return q;
    }
    Vector3 Near(const Vector3& p)
    {
        // Now and then the very same point, or one a hair away.
        switch (Below(4)) {
        case 0:
            return p;
        case 1:
            return {p.x + 0.000003f, p.y, p.z - 0.000002f, 1.0f};
        default:
            return Point();
        }
    }

    ShapeRecord Make(int32_t kind)
    {
        switch (kind) {
        case kCollKindPoint:
            return ShapeRecord::Of(CollPoint{Point()});
        case kCollKindSegment: {
            const Vector3 a = Point();
            return ShapeRecord::Of(CollSegment{a, Near(a)});
        }
        case kCollKindTriangle: {
            CollTriangle t = {{Point(), Point(), Point()}, {0, 0, 0, 0}};
            if (Below(4) == 0)
                t.vertex[2] = t.vertex[1];
            const Vector3 e1 = {t.vertex[1].x - t.vertex[0].x, t.vertex[1].y - t.vertex[0].y,
                                t.vertex[1].z - t.vertex[0].z, 0};
            const Vector3 e2 = {t.vertex[2].x - t.vertex[1].x, t.vertex[2].y - t.vertex[1].y,
                                t.vertex[2].z - t.vertex[1].z, 0};
            Vector3 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x, 0};
            const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            if (length > 0.0f)
                n = {n.x / length, n.y / length, n.z / length, 0};
            t.normal = n;
            return ShapeRecord::Of(t);
        }
        case kCollKindPlane: {
            Vector3 n = {float(Below(3) - 1), float(Below(3) - 1), Value(), 0};
            const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            if (length > 0.0f)
                n = {n.x / length, n.y / length, n.z / length, 0};
            else
                n = {0, 1, 0, 0};
            return ShapeRecord::Of(CollPlane{{n.x, n.y, n.z}, Value()});
        }
        case kCollKindCylinder:
        case kCollKindCone:
            return ShapeRecord::Of(CollCylinder{Point(), Size(), Size()});
        case kCollKindCapsule:
            return ShapeRecord::Of(CollCapsule{Point(), Size(), Size()});
        case kCollKindCylinderFrame:
        case kCollKindConeFrame:
            return ShapeRecord::Of(CollCylinderFrame{Point(), Turn(), Size(), Size()});
        case kCollKindCapsuleFrame:
            return ShapeRecord::Of(CollCapsuleFrame{Point(), Turn(), Size(), Size()});
        case kCollKindAABox: {
            Vector3 lo = Point();
            Vector3 hi = {lo.x + Size(), lo.y + Size(), lo.z + Size(), 1.0f};
            if (Below(5) == 0)
                std::swap(lo, hi);  // minimum above maximum
            return ShapeRecord::Of(AABox{lo, hi});
        }
        case kCollKindOrientedBox:
            return ShapeRecord::Of(OrientedBox{Point(), Turn(), {Size(), Size(), Size(), 0}});
        case kCollKindSphere:
            return ShapeRecord::Of(CollSphere{Point(), Size()});
        default:
            return ShapeRecord{};
        }
    }

private:
    std::mt19937 random_;
};

// A solid of the kind near the origin (within about 2), for sweep checks: no degenerate sizes,
// triangles of random corners with their unit normal.
inline ShapeRecord SolidNearOrigin(int32_t kind, std::mt19937& random)
{
    auto value = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    auto point = [&](float reach) { return Vector3{value(-reach, reach), value(-reach, reach), value(-reach, reach), 1}; };
    auto turn = [&] {
        Quaternion q = {value(-1, 1), value(-1, 1), value(-1, 1), value(-1, 1)};
        bQuatNormalise(&q, q);
        return q;
    };
    switch (kind) {
    case kCollKindPlane: {
        Vector3 n = point(1);
        const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        return ShapeRecord::Of(CollPlane{{n.x / l, n.y / l, n.z / l}, value(-0.5f, 0.5f)});
    }
    case kCollKindAABox: {
        const Vector3 lo = point(1);
        return ShapeRecord::Of(AABox{lo, {lo.x + value(0.5f, 2), lo.y + value(0.5f, 2), lo.z + value(0.5f, 2), 1}});
    }
    case kCollKindOrientedBox: {
        const Quaternion q = turn();
        return ShapeRecord::Of(OrientedBox{point(1), q, {value(0.3f, 1.5f), value(0.3f, 1.5f), value(0.3f, 1.5f), 0}});
    }
    case kCollKindSphere:
        return ShapeRecord::Of(CollSphere{point(1), value(0.5f, 2)});
    case kCollKindCylinder:
        return ShapeRecord::Of(CollCylinder{point(1), value(0.5f, 1.5f), value(0.5f, 3)});
    case kCollKindCapsule:
        return ShapeRecord::Of(CollCapsule{point(1), value(0.5f, 1.5f), value(0.5f, 3)});
    case kCollKindCylinderFrame:
    case kCollKindCapsuleFrame: {
        const Quaternion q = turn();
        return kind == kCollKindCylinderFrame
                   ? ShapeRecord::Of(CollCylinderFrame{point(1), q, value(0.5f, 1.5f), value(0.5f, 3)})
                   : ShapeRecord::Of(CollCapsuleFrame{point(1), q, value(0.5f, 1.5f), value(0.5f, 3)});
    }
    default: {
        CollTriangle t = {{point(2), point(2), point(2)}, {0, 0, 0, 0}};
        const Vector3 e1 = {t.vertex[1].x - t.vertex[0].x, t.vertex[1].y - t.vertex[0].y,
                            t.vertex[1].z - t.vertex[0].z, 0};
        const Vector3 e2 = {t.vertex[2].x - t.vertex[1].x, t.vertex[2].y - t.vertex[1].y,
                            t.vertex[2].z - t.vertex[1].z, 0};
        const Vector3 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x, 0};
        const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        t.normal = {n.x / l, n.y / l, n.z / l, 0};
        return ShapeRecord::Of(t);
    }
    }
}

} // namespace test_support
