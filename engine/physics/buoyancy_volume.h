#pragma once
// How much of a body lies below a fluid's surface: the submerged volume of a sphere cut by the
// surface plane, and the submerged share of an oriented box, each with the centre of the part
// under the surface, where lift and drag act.

#include "engine/collision/shape.h"
#include "maths/maths_types.h"

// The volume of a sphere submerged `depth` below the surface (depth measured from the sphere's
// lowest point along the surface normal `normal`); `centre` gets the point lift acts at: the
// sphere's centre when it is under entirely, else the centre moved by (depth / 2 - radius)
// along the normal. A depth of 0 or less is no volume, at the centre.
float simSphereSubmerged(const CollSphere& sphere, const Vector3& normal, float depth, Vector3* centre);

// The share of an oriented box below a plane (points p with p . normal <= d), sampled on a
// 4 x 4 x 4 grid over the box, faces included; `centre` gets the mean of the samples under the
// plane, or the box's centre when none is.
float simBoxSubmerged(const CollOrientedBox& box, const CollPlane& plane, const void* ignored, Vector3* centre);
