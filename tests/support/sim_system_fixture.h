#pragma once
// A fixture for tests of system records: systems, parts and ball joints made in a counted heap,
// parts linked to a stand-in animated actor, spare collision group nodes; the systems made here
// are destroyed when the test ends unless the test forgets them.

#include "engine/animation/actor.h"
#include "engine/collision/collision_node.h"
#include "engine/physics/collision/collision_node_calls.h"
#include "engine/physics/dynamics/joint_create.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/sim_body.h"
#include "platform/kernel/memory/memory.h"
#include "support/memory_system.h"
#include "support/sim_bodies.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace test_support {

class SystemRecordTest : public BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        EnsureMemorySystem();
        params_ = MemoryCategoryTable[kMemCategorySimulation];
        params_.heap = heap_.get();
    }
    void TearDown() override
    {
        // A system releases the group nodes it was given.
        for (SimSystemRecord* system : systems_)
            simDestroySystem(system);
        systems_.clear();
        BodyTest::TearDown();
    }

    uint32_t Used() const { return heap_->blocksUsed; }

    // A system record of the kind in the counted heap, destroyed when the test ends.
    SimSystemRecord* Alloc(int32_t kind, int32_t parts, int32_t joints, uint32_t flags, int32_t controllers = 0,
                           size_t extra = 0)
    {
        SimSystemRecord* system = simAllocSystem(nullptr, kind, simSystemRecordSize(kind, sizeof(void*)), extra,
                                                 parts, joints, controllers, flags, &params_);
        if (system)
            systems_.push_back(system);
        return system;
    }
    // The test destroys the system itself.
    void Forget(SimSystemRecord* system)
    {
        for (SimSystemRecord*& s : systems_)
            if (s == system)
                s = nullptr;
    }

    // A dynamic awake sphere of radius 0.5 in the counted heap (a system that holds it destroys
    // it).
    SimActor* Part(const Vector3& at, float mass = 1.0f)
    {
        const Quaternion identity = kQuatIdentity;
        SimActor* body = simCreateActor(nullptr, Sphere(0.5f, mass), &at, &identity, kSimActorDynamic, 0, nullptr,
                                        &params_);
        simActorWake(body, 1);
        return body;
    }
    // Links the body to the test's actor with the flags, under the partner part.
    void Link(SimActor* body, uint32_t flags, SimActor* partner = nullptr)
    {
        simActorSetAnimLink(body, &linkActor_, flags, nullptr, nullptr, partner, &params_);
    }
    collNodeRef Group()
    {
        collNodeRef node = kCollNullNode;
        EXPECT_TRUE(collGetNodeCalls().init(&node, 0, nullptr, nullptr, 0, "group", 0));
        return node;
    }
    SimJointRecord* Ball(SimActor* a, SimActor* b, uint32_t flags, const Vector3& anchorA = kOrigin,
                         const Vector3& anchorB = kOrigin)
    {
        RedirectDefaultHeap redirect(heap_.get());
        return simCreateJoint(nullptr, a, b, &anchorA, &anchorB, flags, kSimJointTypeBall, nullptr, nullptr);
    }

    static constexpr Vector3 kOrigin = {0.0f, 0.0f, 0.0f, 1.0f};

    ScopedHeap heap_{4 << 20};
    AllocParams params_{};
    Actor linkActor_{};
    std::vector<SimSystemRecord*> systems_;
};

} // namespace test_support
