#pragma once
// Coordinates of points of a triangle's plane along its two edges from vertex 0, solved in the
// coordinate plane the triangle is seen best from. Shared by the sphere-triangle test and the
// triangle's closest point; internal to the collision code.

#include "engine/collision/point_segment_detail.h"

#include <cmath>

namespace coll_tri {

constexpr float kProjectionLimit = 0.00001f;  // a thinner projected triangle cannot be solved

struct Vec2 {
    float g, h;
};
inline float Dot2(const Vec2& a, const Vec2& b)
{
    return a.g * b.g + a.h * b.h;
}

// X = V0 + s E1 + t E2. The axis of the largest normal component is dropped (the later axis on
// ties); the elimination uses the edge of the larger h component as its second edge.
class PlaneCoordinates {
public:
    explicit PlaneCoordinates(const CollTriangle& triangle) : origin_(triangle.vertex[0])
    {
        const int dropped = collDominantAxis(triangle.normal);
        g_ = dropped == 0 ? 1 : 0;
        h_ = dropped == 2 ? 1 : 2;
        e1_ = Project(bVectorSub(triangle.vertex[1], origin_, 1.0f));
        e2_ = Project(bVectorSub(triangle.vertex[2], origin_, 1.0f));
        exchanged_ = std::fabs(e2_.h) <= std::fabs(e1_.h);
        const Vec2& first = exchanged_ ? e2_ : e1_;
        const Vec2& second = exchanged_ ? e1_ : e2_;
        const float det = first.g * second.h - first.h * second.g;
        valid_ = std::fabs(second.h) >= kProjectionLimit && det != 0.0f && std::isfinite(det);
        if (valid_)
            inverse_ = 1.0f / det;
    }

    bool valid() const { return valid_; }
    bool exchanged() const { return exchanged_; }
    Vec2 e1() const { return e1_; }
    Vec2 e2() const { return e2_; }
    Vec2 Offset(const Vector3& x) const { return Project(bVectorSub(x, origin_, 1.0f)); }
    Vec2 Project(const Vector3& v) const { return {coll_ps::Coordinate(v, g_), coll_ps::Coordinate(v, h_)}; }

    // Coefficients along the elimination's first and second edge (E2 and E1 when exchanged).
    void SolveInOrder(const Vec2& q, float* a, float* b) const
    {
        const Vec2& first = exchanged_ ? e2_ : e1_;
        const Vec2& second = exchanged_ ? e1_ : e2_;
        *a = (q.g * second.h - q.h * second.g) * inverse_;
        *b = (q.h - *a * first.h) / second.h;
    }
    // Coefficients along E1 and E2.
    void Solve(const Vec2& q, float* s, float* t) const
    {
        float a, b;
        SolveInOrder(q, &a, &b);
        *s = exchanged_ ? b : a;
        *t = exchanged_ ? a : b;
    }

private:
    Vector3 origin_;
    int g_ = 0, h_ = 1;
    Vec2 e1_{}, e2_{};
    bool exchanged_ = false;
    bool valid_ = false;
    float inverse_ = 0.0f;
};

} // namespace coll_tri
