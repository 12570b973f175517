#include "maths/two_bone_reach.h"

#include "maths/fast_maths.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/segment.h"
#include "maths/vector.h"

#include <cmath>

namespace {

// Above this squared cosine at the root the limb counts as straight and cannot give a plane.
constexpr float kStraightLimbCosineSquared = 0.9924f;

} // namespace

float bSolveTwoBoneReach(const Vector3& root, const Vector3& middle, const Vector3& end, const Vector3& target,
                         Vector3* newMiddle, Vector3* newEnd, const Vector4* plane)
{
    Vector3 upperUnit, lower, reachUnit;
    const float lu = bVectorNormalise(&upperUnit, bVectorSub(middle, root, 0.0f));
    const float lv = bVectorNormalise(&lower, bVectorSub(end, middle, 0.0f));
    const float lw = bVectorNormalise(&reachUnit, bVectorSub(target, root, 0.0f));

    Vector3 normal;
    if (plane) {
        normal = {plane->x, plane->y, plane->z, 0.0f};
    } else {
        Vector4 limbPlane;
        if (bPlaneFromPoints(&limbPlane, root, middle, end) > kStraightLimbCosineSquared)
            bPlaneFromPoints(&limbPlane, root, middle, target);
        normal = {limbPlane.x, limbPlane.y, limbPlane.z, 0.0f};
    }

    // Distances of the root and the end from the middle joint, within and across the plane
    // through the middle joint.
    Vector3 rootInPlane, endInPlane;
    bPointPlaneDistance(normal, middle, root, &rootInPlane);
    bPointPlaneDistance(normal, middle, end, &endInPlane);
    const float dA = bVectorDistance(middle, rootInPlane);
    const float dC = bVectorDistance(middle, endInPlane);
    const float hA = std::sqrt(std::fabs(lu * lu - dA * dA));
    const float hC = std::sqrt(std::fabs(lv * lv - dC * dC));

    // Law of cosines for the angle at the middle joint that makes the reach lw.
    const float k = lu * lu + lv * lv - lw * lw + 2.0f * hA * hC;
    const float m = 2.0f * dA * dC;
    const float cosine = m == 0.0f ? k : k / m;
    const float bend = kPi - bAcosClamped(cosine);

    // Bend the straightened limb at the middle joint, then swing the whole limb about the
    // root so that its end points at the target.
    const Vector3 straight = {middle.x + upperUnit.x * lv, middle.y + upperUnit.y * lv, middle.z + upperUnit.z * lv,
                              0.0f};
    Quaternion bendTurn;
    bQuatFromAxisAngle(&bendTurn, normal, -bend);
    Matrix44 bendMatrix;
    bQuatToMatrix3x3(&bendMatrix, bendTurn);
    Vector3 bentEnd = straight;
    bVectorRotateAbout(&bentEnd, straight, middle, bendMatrix);

    Vector3 bentDirection;
    bVectorNormalise(&bentDirection, bVectorSub(bentEnd, root, 0.0f));
    Quaternion swing;
    bQuatFromToDefault(&swing, bentDirection, reachUnit);
    Matrix44 swingMatrix;
    bQuatToMatrix3x3(&swingMatrix, swing);
    bVectorRotateAbout(newMiddle, middle, root, swingMatrix);
    bVectorRotateAbout(newEnd, bentEnd, root, swingMatrix);
    return bend;
}
