#include "engine/physics/buoyancy_volume.h"

#include "support/maths_compare.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using test_support::Near3;

constexpr float kHalfRoot = 0.70710678f;
constexpr float kPi = 3.14159265f;

TEST(SphereSubmerged, CapsGrowToHalfAndThenToTheWholeSphere)
{
    struct Case {
        float radius, depth;
        float volume;   // pi h^2 (3b - h) / 3 for the wet cap, or the sphere less the dry cap
        float shift;    // of the centre along the normal
    };
    const Case cases[] = {
        {1.0f, 1.0f, 2.0943952f, -0.5f},                    // half the unit sphere
        {1.0f, 3.0f, 4.1887903f, 0.0f},                     // under entirely
        {1.0f, 2.0f, 4.0f * kPi / 3.0f, 0.0f},              // just under: the whole sphere
        {1.0f, 0.5f, kPi * 0.25f * 2.5f / 3.0f, -0.75f},    // a cap of height 0.5
        {1.0f, 1.5f, 4.0f * kPi / 3.0f - kPi * 0.25f * 2.5f / 3.0f, -0.25f},  // all but that cap
        {2.0f, 1.0f, kPi * 1.0f * 5.0f / 3.0f, -1.5f},      // a cap of height 1 on radius 2
        {1.0f, 0.0f, 0.0f, 0.0f},                           // touching: nothing under
        {1.0f, -0.5f, 0.0f, 0.0f},                          // above the surface
    };
    const Vector3 up = {0.0f, 1.0f, 0.0f, 0.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "radius " << c.radius << " depth " << c.depth);
        const CollSphere sphere = {{3.0f, 4.0f, 5.0f, 1.0f}, c.radius};
        Vector3 centre = {};
        EXPECT_NEAR(simSphereSubmerged(sphere, up, c.depth, &centre), c.volume, 1e-5f);
        EXPECT_TRUE(Near3(centre, {3.0f, 4.0f + c.shift, 5.0f, 1.0f}, 1e-6f));
    }
}

TEST(BoxSubmerged, TheShareOfSamplesUnderThePlaneAndTheirMean)
{
    struct Case {
        const char* name;
        CollOrientedBox box;
        CollPlane plane;
        float fraction;
        Vector3 centre;
    };
    const Quaternion none = {0, 0, 0, 1};
    // A quarter turn about z: the box's y axis lies along world +x.
    const Quaternion quarterZ = {0, 0, kHalfRoot, kHalfRoot};
    const Case cases[] = {
        {"under entirely", {{3, 4, 5, 1}, none, {1, 2, 3, 0}}, {{0, 1, 0}, 100.0f}, 1.0f, {3, 4, 5, 1}},
        // Samples at y = -1, -1/3, 1/3, 1: two rows of four under y <= 0, mean y -2/3.
        {"half under", {{0, 0, 0, 1}, none, {1, 1, 1, 0}}, {{0, 1, 0}, 0.0f}, 0.5f, {0, -2.0f / 3.0f, 0, 1}},
        // The world x of the samples is the box's y: -1, -1/3, 1/3 are under x <= 0.5.
        {"turned", {{0, 0, 0, 1}, quarterZ, {2, 1, 1, 0}}, {{1, 0, 0}, 0.5f}, 0.75f, {-1.0f / 3.0f, 0, 0, 1}},
        // Nothing under: no mean; the box's centre stands in.
        {"above", {{3, 4, 5, 1}, quarterZ, {1, 1, 1, 0}}, {{0, 1, 0}, -5.0f}, 0.0f, {3, 4, 5, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vector3 centre = {9, 9, 9, 9};
        EXPECT_FLOAT_EQ(simBoxSubmerged(c.box, c.plane, nullptr, &centre), c.fraction);
        EXPECT_TRUE(Near3(centre, c.centre, 1e-5f));
        EXPECT_FALSE(std::isnan(centre.x) || std::isnan(centre.y) || std::isnan(centre.z));
    }
}

} // namespace
