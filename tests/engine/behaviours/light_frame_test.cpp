// Frames of the lights' updates: once the first frame is done, fifty lights walking their rooms'
// portals every frame or every third frame allocate nothing, and the reach they find is the
// one a full update finds.

#include "engine/behaviours/light_behaviour.h"
#include "engine/core/lighting_context.h"
#include "engine/registry/data_reader.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "support/light_stream.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kFrameRooms = 5;
constexpr int kFrameLightsPerRoom = 10;
constexpr int kFramePortalsPerRoom = 10;
// Portals every 25 units from x 0, the lights 10 units above and every 5 units from the first:
// no portal lies within 2 units of a light's reach.
constexpr float kFramePortalSpacing = 25.0f;
constexpr float kFrameLightReach = 122.5f;

class LightFrames : public testing::Test {
protected:
    LightFrames() : fixture_(200)
    {
        bInitLights();
        sector_ = world_.MakeSector("LightFrames", 1);
        portalArrays_.resize(size_t(kFrameRooms) * kFramePortalsPerRoom);
        test_support::StreamLight l;
        l.parameters = {DynamicLight::kPointReach / kFrameLightReach};
        stream_ = test_support::LightStream(l);
        for (int r = 0; r < kFrameRooms; ++r) {
            const float x0 = 1000.0f * float(r);
            homes_.push_back(std::make_unique<CQBehaviourRoom>(nullptr));
            CQBehaviourRoom* home = homes_.back().get();
            home->portalCount = kFramePortalsPerRoom;
            home->portalCapacity = kFramePortalsPerRoom;
            home->portals = &portalArrays_[size_t(r) * kFramePortalsPerRoom];
            for (int p = 0; p < kFramePortalsPerRoom; ++p) {
                others_.push_back(std::make_unique<CQBehaviourRoom>(nullptr));
                portals_.push_back(std::make_unique<CQBehaviourPortal>(Placed(x0 + kFramePortalSpacing * float(p), 0.0f)));
                portals_.back()->roomA = home;
                portals_.back()->roomB = others_.back().get();
                home->portals[p] = portals_.back().get();
            }
            for (int i = 0; i < kFrameLightsPerRoom; ++i) {
                CQWorldNode* node = Placed(x0 + 5.0f * float(i), 10.0f);
                auto* light = new DynamicLight(node);
                node->AddBehaviour(light);
                world_.reader = CQDataReader();
                world_.reader.StartStream(stream_.data(), stream_.size());
                light->ReadData(&world_);
                node->Room() = home;
                lights_.push_back(light);
            }
        }
    }
    ~LightFrames() override
    {
        for (DynamicLight* light : lights_)
            light->node->Room() = nullptr;
        bInitLights();
    }
    CQWorldNode* Placed(float x, float y)
    {
        CQWorldNode* node = test_support::AddTopLevelNode(sector_, kNodeEnabled | kNodeShown, 0);
        auto* t = new Transform(0);
        t->SetPosition({x, y, 0.0f, 1.0f});
        node->SetTransform(t, 0);
        t->Release(0);
        return node;
    }
    void Frame()
    {
        for (DynamicLight* light : lights_)
            light->UpdateReach();
    }
    int Reached() const
    {
        int n = 0;
        for (const DynamicLight* light : lights_)
            n += light->reachCount;
        return n;
    }

    test_support::BehaviourFixture fixture_;
    test_support::TestWorld world_;
    CQSector* sector_ = nullptr;
    std::vector<uint8_t> stream_;
    std::vector<std::unique_ptr<CQBehaviourRoom>> homes_;
    std::vector<std::unique_ptr<CQBehaviourRoom>> others_;
    std::vector<std::unique_ptr<CQBehaviourPortal>> portals_;
    std::vector<CQBehaviourPortal*> portalArrays_;
    std::vector<DynamicLight*> lights_;
};

TEST_F(LightFrames, FramesAfterTheFirstAllocateNothingAtEitherPeriod)
{
    for (uint8_t period : {uint8_t(1), uint8_t(3)}) {
        for (DynamicLight* light : lights_) {
            light->updatePeriod = period;
            light->frameCounter = 0;
        }
        Frame();
        test_support::ScopedHeap heap(1 << 20, true);
        const uint32_t blocks = heap->blocksUsed;
        {
            test_support::RedirectDefaultHeap redirect(heap.get());
            for (int frame = 0; frame < 6; ++frame)
                Frame();
        }
        EXPECT_EQ(heap->blocksUsed, blocks) << "period " << int(period);
    }
    // Each light reaches the portals within its reach of it, capped at six rooms.
    int expected = 0;
    for (const DynamicLight* light : lights_) {
        const Vector3 at = light->node->TransformField()->position;
        const auto* home = static_cast<const CQBehaviourRoom*>(light->node->Room());
        int n = 0;
        for (int p = 0; p < home->portalCount; ++p) {
            const CQWorldNode* portal = home->portals[p]->node;
            const Vector3 to = portal->TransformField()->position;
            const float dx = to.x - at.x, dy = to.y - at.y;
            n += std::sqrt(dx * dx + dy * dy) <= kFrameLightReach + portal->Radius() ? 1 : 0;
        }
        expected += std::min(n, 6);
    }
    for (DynamicLight* light : lights_)
        light->updatePeriod = 1;
    Frame();
    EXPECT_EQ(Reached(), expected);
}

} // namespace
