// Random sequences of body operations with degenerate values, from fixed seeds.

#include "engine/physics/sim_body.h"

#include "support/memory_system.h"
#include "support/sim_bodies.h"
#include "support/sim_test_world.h"
#include "support/sim_world_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using test_support::BodyTest;
using test_support::SimTestWorld;

class SimBodyFuzz : public BodyTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    float Value()
    {
        static const float kPicks[] = {0.0f, -0.0f, 1e-7f, -1e-7f, 0.005f, 0.01f, 1.0f, -1.0f, 3.5f, 1e4f, -1e4f};
        std::uniform_int_distribution<int> pick(0, int(std::size(kPicks)));
        const int i = pick(rng_);
        if (i < int(std::size(kPicks)))
            return kPicks[i];
        return std::uniform_real_distribution<float>(-100.0f, 100.0f)(rng_);
    }
    Vector3 Vector() { return {Value(), Value(), Value(), 1.0f}; }
    Quaternion Turn()
    {
        Quaternion q = {Value(), Value(), Value(), Value()};
        const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        if (!(n > 1e-3f) || !std::isfinite(n))
            return test_support::kQuatIdentity;
        return {q.x / n, q.y / n, q.z / n, q.w / n};
    }
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    CollShape* AnyShape()
    {
        switch (Pick(4)) {
        case 0:
            return nullptr;
        case 1:
            return Box(std::fabs(Value()) + 0.01f, 0.5f, 0.25f, std::fabs(Value()));
        default:
            return Sphere(std::fabs(Value()) + 0.01f, std::fabs(Value()));
        }
    }

    std::mt19937 rng_;
};

bool Finite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool Zero(const Vector3& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

TEST_P(SimBodyFuzz, RandomOperationsKeepSleepRingsAndNumbersSound)
{
    rng_.seed(GetParam());
    test_support::ScopedHeap heap(4 << 20);
    const AllocParams params{heap.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
    const uint32_t blocks = heap->blocksUsed;
    SimTestWorld w;
    w.world.restThreshold = 0.001f;
    w.world.gravity = {0.0f, -9.8f, 0.0f, 1.0f};
    std::vector<SimActor*> bodies;
    constexpr uint32_t kFlagBits[] = {kSimActorDynamic, kSimActorNoCollision, kSimActorNoRotation, 0x200,
                                      kSimActorNoIntegration, kSimActorNeverSleeps, kSimActorLocked,
                                      kSimActorTightBounds};
    for (int step = 0; step < 3000; ++step) {
        const int op = bodies.empty() ? 0 : Pick(14);
        SimActor* body = bodies.empty() ? nullptr : bodies[size_t(Pick(int(bodies.size())))];
        switch (op) {
        case 0:
            if (bodies.size() < 40) {
                const Vector3 at = Vector();
                const Quaternion q = Turn();
                SimActor* made =
                    simCreateActor(nullptr, AnyShape(), &at, &q, Pick(2) ? kSimActorDynamic : 0, 0, nullptr, &params);
                ASSERT_NE(made, nullptr);
                w.Add(made);
                bodies.push_back(made);
            }
            break;
        case 1: {
            simActorReleaseShape(body, nullptr);
            simActorSetShape(body, AnyShape(), Vector());
            break;
        }
        case 2:
            simActorSetPosition(body, Vector(), Pick(4), Pick(2));
            break;
        case 3:
            simActorSetOrientation(body, Turn(), Pick(3));
            break;
        case 4:
            simActorSetVelocity(body, Vector(), Pick(2));
            break;
        case 5:
            simActorSetAngularVelocity(body, Vector(), Pick(2));
            break;
        case 6: {
            const Vector3 point = Vector();
            simActorAddForceAtPoint(body, Vector(), Pick(2) ? &point : nullptr);
            break;
        }
        case 7: {
            const Vector3 point = Vector();
            simActorApplyImpulse(body, Value(), Vector(), Pick(2) ? &point : nullptr);
            simActorCorrectPosition(body, Value() * 1e-3f, Vector(), Pick(2) ? &point : nullptr);
            break;
        }
        case 8:
            simActorSleep(body, Pick(2), Pick(2), Pick(2));
            break;
        case 9:
            simActorWake(body, Pick(2));
            break;
        case 10: {
            const uint32_t bit = kFlagBits[Pick(int(std::size(kFlagBits)))];
            simActorSetFlags(body, bit, Pick(2) ? bit : 0);
            break;
        }
        case 11:
            simActorSetMass(body, std::fabs(Value()), Pick(2), 1);
            simActorTranslate(body, Vector(), Pick(2));
            break;
        case 12:
            body->wakeLink = bodies[size_t(Pick(int(bodies.size())))];
            simActorCommitMove(body);
            break;
        case 13:
            for (SimActor*& other : bodies)
                if (other->wakeLink == body)
                    other->wakeLink = nullptr;
            EXPECT_EQ(simDestroyActor(body), nullptr);
            bodies.erase(std::find(bodies.begin(), bodies.end(), body));
            break;
        }
        ASSERT_TRUE(w.RingsConsistent()) << "step " << step;
        for (const SimActor* b : bodies) {
            if (b->state & kSimStateAsleep) {
                ASSERT_TRUE(Zero(b->velocity) && Zero(b->force) && Zero(b->torque)) << "step " << step;
                const Vector3& spin = b->angularVelocity;
                // Only a spin too small to wake the body may be set while it sleeps.
                ASSERT_LT(spin.x * spin.x + spin.y * spin.y + spin.z * spin.z, 0.0001f) << "step " << step;
                ASSERT_EQ(b->nextActive, nullptr) << "step " << step;
            }
            ASSERT_TRUE(Finite(b->position) && Finite(b->velocity) && Finite(b->angularVelocity))
                << "step " << step;
            ASSERT_TRUE(std::isfinite(b->orientation.w)) << "step " << step;
        }
    }
    for (SimActor* body : bodies)
        simDestroyActor(body);
    EXPECT_EQ(w.world.bodyCount, 0);
    EXPECT_EQ(heap->blocksUsed, blocks) << "every body's block came back";
}

INSTANTIATE_TEST_SUITE_P(Seeds, SimBodyFuzz, ::testing::Values(1u, 7u, 1234u, 99991u));

} // namespace
