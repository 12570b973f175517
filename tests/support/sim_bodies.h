#pragma once
// A fixture for tests of simulation bodies: fresh node pools for each test, shapes that own
// copies of their data records, and bodies made through simCreateActor. Whatever a test
// makes this way is destroyed and released when it ends, bodies before shapes; the world and
// node call tables are put back to their defaults, and the joints' shared scale to what it was.

#include "engine/collision/shape.h"
#include "engine/physics/sim_body.h"

#include <gtest/gtest.h>

#include <vector>

namespace test_support {

constexpr Quaternion kQuatIdentity = {0.0f, 0.0f, 0.0f, 1.0f};
// A quarter turn about +y.
constexpr Quaternion kQuarterTurnY = {0.0f, 0.70710678f, 0.0f, 0.70710678f};

class BodyTest : public ::testing::Test {
protected:
    BodyTest();
    ~BodyTest() override;
    void SetUp() override;
    void TearDown() override;

    // A shape of the kind made on a copy of the record (the shape owns the copy).
    CollShape* Shape(int32_t kind, const void* data, float mass);
    CollShape* Sphere(float radius, float mass, const Vector3& centre = {0.0f, 0.0f, 0.0f, 1.0f});
    CollShape* Box(float halfX, float halfY, float halfZ, float mass);
    // A body made with the shape (null: the embedded one) at the point, kept until the test ends.
    SimActor* Body(CollShape* shape, uint32_t flags, const Vector3& position = {0.0f, 0.0f, 0.0f, 1.0f},
                   const Quaternion* orientation = nullptr);
    // Destroys a body made by Body before the test ends.
    void Destroy(SimActor* body);
    // The node's two state words and its kind flags.
    static uint32_t NodeWord(const SimActor* body, int word);
    static uint32_t NodeKind(const SimActor* body);

private:
    std::vector<SimActor*> bodies_;
    std::vector<CollShape*> shapes_;
    float savedJointScale_ = 0.0f;
};

} // namespace test_support
