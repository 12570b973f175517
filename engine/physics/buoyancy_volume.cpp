#include "engine/physics/buoyancy_volume.h"

#include "maths/matrix.h"
#include "maths/quaternion.h"

namespace {

constexpr float kFourThirdsPi = 4.1887903f;
constexpr float kThirdPi = 1.0471976f;
constexpr int kSamplesPerAxis = 4;
constexpr int kSamples = kSamplesPerAxis * kSamplesPerAxis * kSamplesPerAxis;

} // namespace

float simSphereSubmerged(const CollSphere& sphere, const Vector3& normal, float depth, Vector3* centre)
{
    const float b = sphere.radius;
    *centre = sphere.centre;
    // Not touching the fluid: a cap of negative height would still give a positive volume.
    if (!(depth > 0.0f))
        return 0.0f;
    if (depth > 2.0f * b)
        return kFourThirdsPi * b * b * b;
    const float shift = depth * 0.5f - b;
    centre->x += normal.x * shift;
    centre->y += normal.y * shift;
    centre->z += normal.z * shift;
    // Under half way the wet part is a cap of height depth; past it, the sphere less the dry
    // cap above the surface.
    const float h = depth <= b ? depth : 2.0f * b - depth;
    const float cap = kThirdPi * (3.0f * b - h) * h * h;
    if (depth <= b)
        return cap;
    return kThirdPi * (4.0f * b * b * b - (3.0f * b - h) * h * h);
}

float simBoxSubmerged(const CollOrientedBox& box, const CollPlane& plane, const void*, Vector3* centre)
{
    Matrix44 turn;
    bQuatToMatrix(&turn, box.rotation);
    // In the box's axes: the samples are a plain grid there, and dot products keep their value.
    const Vector3 worldNormal = {plane.normal[0], plane.normal[1], plane.normal[2], 0.0f};
    Vector3 normal;
    Vector3 middle;
    bMatrixRotateVectorTransposed(&normal, turn, worldNormal);
    bMatrixRotateVectorTransposed(&middle, turn, box.centre);
    const Vector3& h = box.halfExtents;
    const float step[3] = {2.0f * h.x / 3.0f, 2.0f * h.y / 3.0f, 2.0f * h.z / 3.0f};

    int count = 0;
    Vector3 sum = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < kSamplesPerAxis; ++i) {
        const float x = middle.x - h.x + float(i) * step[0];
        for (int j = 0; j < kSamplesPerAxis; ++j) {
            const float y = middle.y - h.y + float(j) * step[1];
            for (int k = 0; k < kSamplesPerAxis; ++k) {
                const float z = middle.z - h.z + float(k) * step[2];
                if (x * normal.x + y * normal.y + z * normal.z <= plane.d) {
                    ++count;
                    sum.x += x;
                    sum.y += y;
                    sum.z += z;
                }
            }
        }
    }
    if (count == 0) {
        // Nothing under the surface: no mean to take, so the box's own centre stands in.
        *centre = box.centre;
        return 0.0f;
    }
    const Vector3 mean = {sum.x / float(count), sum.y / float(count), sum.z / float(count), 1.0f};
    Vector3 back = mean;
    bMatrixRotateVector(&back, turn, mean);
    *centre = {back.x, back.y, back.z, 1.0f};
    return float(count) / float(kSamples);
}
