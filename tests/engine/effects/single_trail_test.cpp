// The single trail on an injected frame step with its designer data in a catalogue instance:
// the ring's size in single precision (and a segment time of none), three segments in one long
// frame with two of them bent in between, the first segment of a dead ring, ageing and the
// run-down, and the strip across the camera's forward axis with its fade.

#include "engine/effects/single_trail.h"

#include "engine/designer/engine_type_module.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kStSegmentTime = 0xe8947a66;
constexpr uint32_t kStLife = 0xb0f70417;
constexpr uint32_t kStFadeOut = 0xff3eddf3;
constexpr uint32_t kStWidth = 0x1842130d;

TEST(SingleTrailRing, SizeInSinglePrecision)
{
    EXPECT_EQ(SingleTrailRingSize(3.0f, 0.1f), 31) << "the defaults";
    EXPECT_EQ(SingleTrailRingSize(1.0f, 0.25f), 5);
    EXPECT_EQ(SingleTrailRingSize(0.0f, 0.25f), 1);
    // No segment time would mean endless emission: one segment that is never written.
    EXPECT_EQ(SingleTrailRingSize(3.0f, 0.0f), 1);
    EXPECT_EQ(SingleTrailRingSize(3.0f, -0.1f), 1);
}

class SingleTrail : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        data_ = test_support::NewRegisteredInstance("DefaultSingleTrailEffect");
        ASSERT_NE(data_, nullptr);
    }
    void TearDown() override
    {
        if (trail_ != nullptr)
            trail_->OnStageReset(0);
        if (node_ != nullptr)
            node_->Release();
        else if (data_ != nullptr)
            data_->Release();
        ClearTypeModules();
    }
    CQBehaviourSingleTrailEffect* Trail()
    {
        node_ = test_support::AddPlacedNode(sector_);
        node_->EntityInstance() = data_;
        trail_ = new CQBehaviourSingleTrailEffect(node_);
        node_->AddBehaviour(trail_);
        trail_->ReadEntityData(nullptr, 0);
        trail_->Notify(&world_, 0);
        trail_->ActiveTime = 100.0f;
        return trail_;
    }
    void MoveNode(float x, float y, float z) { node_->TransformField()->position = Vector3{x, y, z, 1.0f}; }

    test_support::BehaviourFixture fixture_{16};
    test_support::TestWorld world_{"Trail"};
    CQSector* sector_ = world_.MakeSector("World", 4);
    test_support::ScopedTimeDelta step_{0.6f};
    CQEntityClass* data_ = nullptr;
    CQWorldNode* node_ = nullptr;
    CQBehaviourSingleTrailEffect* trail_ = nullptr;
};

TEST_F(SingleTrail, ALongFrameEmitsThreeAndBendsTheTwoBetweenOutOfTheLastDirection)
{
    test_support::PutCatalogueValue(data_, kStSegmentTime, 0.25f);
    test_support::PutCatalogueValue(data_, kStLife, 3.0f);
    CQBehaviourSingleTrailEffect* trail = Trail();
    ASSERT_EQ(trail->SegmentCount, 13);
    trail->Head = 5;
    // Two live segments behind the head: Q at the origin, P 100 along x.
    trail->Segments[3].position = Vector3{0.0f, 0.0f, 0.0f, 1.0f};
    trail->Segments[3].Life = 1.0f;
    trail->Segments[4].position = Vector3{100.0f, 0.0f, 0.0f, 1.0f};
    trail->Segments[4].Life = 1.0f;
    trail->Segments[4].Width = 6.0f;
    MoveNode(100.0f, 100.0f, 0.0f);
    trail->OnSectorUpdate();
    EXPECT_FLOAT_EQ(trail->EmitTimer, 0.15f);
    EXPECT_EQ(trail->Head, 8);
    const TrailSegment& fresh = trail->Segments[7];
    EXPECT_EQ(fresh.position.x, 100.0f);
    EXPECT_EQ(fresh.position.y, 100.0f);
    EXPECT_FLOAT_EQ(fresh.Life, 3.0f - 0.6f);
    // g = (0, 1, 0), L = 100, h = (1, 0, 0) x (0 + 1) / 2: the point t of the way is
    // P + (t g + (1 - t) h) x t L.
    for (int j = 0; j < 2; ++j) {
        const float t = float(j + 1) / 3.0f;
        const TrailSegment& m = trail->Segments[5 + j];
        EXPECT_NEAR(m.position.x, 100.0f + (1.0f - t) * 0.5f * t * 100.0f, 1e-3f) << j;
        EXPECT_NEAR(m.position.y, t * t * 100.0f, 1e-3f) << j;
        EXPECT_NEAR(m.Life, 3.0f * t + 1.0f * (1.0f - t) - 0.6f, 1e-5f) << j;
        EXPECT_NEAR(m.Width, 30.0f * t + 6.0f * (1.0f - t), 1e-4f) << j;
    }
}

TEST_F(SingleTrail, ADeadRingTakesOnlyTheNewestAheadOfTheHead)
{
    test_support::PutCatalogueValue(data_, kStSegmentTime, 0.25f);
    CQBehaviourSingleTrailEffect* trail = Trail();
    trail->Reset();
    MoveNode(7.0f, 8.0f, 9.0f);
    trail->OnSectorUpdate();
    EXPECT_EQ(trail->Head, 1);
    int live = 0;
    for (int32_t i = 0; i < trail->SegmentCount; ++i)
        live += trail->Segments[i].Life > 0.0f ? 1 : 0;
    EXPECT_EQ(live, 1);
    EXPECT_GT(trail->Segments[2].Life, 0.0f) << "written two places ahead of the old head";
    EXPECT_EQ(trail->Segments[2].position.x, 7.0f);
}

TEST_F(SingleTrail, SwitchedOffItRunsOutAndFinishes)
{
    test_support::PutCatalogueValue(data_, kStLife, 1.0f);
    CQBehaviourSingleTrailEffect* trail = Trail();
    step_.Set(0.25f);
    trail->OnSectorUpdate();
    trail->SwitchOffEffect();
    int updates = 0;
    while (!(trail->EffectFlags & kEffectFinished) && updates < 20) {
        trail->OnSectorUpdate();
        ++updates;
    }
    // The last segment was born with 1 s and aged 0.25 s: three more updates age it out, and
    // the one after finds nothing alive.
    EXPECT_EQ(updates, 4);
}

TEST_F(SingleTrail, AZeroSegmentTimeEmitsNothing)
{
    test_support::PutCatalogueValue(data_, kStSegmentTime, 0.0f);
    CQBehaviourSingleTrailEffect* trail = Trail();
    EXPECT_EQ(trail->SegmentCount, 1);
    trail->OnSectorUpdate();
    EXPECT_FALSE(trail->Segments[0].Life > 0.0f);
    EXPECT_EQ(trail->EmitTimer, 0.0f);
}

TEST_F(SingleTrail, TheStripLiesAcrossTheViewAndFadesOverItsLastSecond)
{
    test_support::PutCatalogueValue(data_, kStFadeOut, 1.0f);
    test_support::PutCatalogueValue(data_, kStWidth, 30.0f);
    CQBehaviourSingleTrailEffect* trail = Trail();
    const int32_t count = trail->SegmentCount;
    trail->Reset();
    trail->Head = 0;
    trail->Segments[0].position = Vector3{0.0f, 0.0f, 0.0f, 1.0f};
    trail->Segments[0].Life = 2.0f;
    trail->Segments[1].position = Vector3{100.0f, 0.0f, 0.0f, 1.0f};
    trail->Segments[1].Life = 0.5f;
    trail->Segments[1].Width = 30.0f;
    TrailVertex out[64];
    const Vector3 forward{0.0f, 0.0f, 1.0f, 0.0f};
    ASSERT_EQ(trail->WriteStrip(forward, out, 64), 2u) << "one live entry after the first";
    // Across (-1, 0, 0) x (0, 0, 1) = (0, 1, 0), half the width each side.
    EXPECT_FLOAT_EQ(out[0].x, 100.0f);
    EXPECT_FLOAT_EQ(out[0].y, 15.0f);
    EXPECT_FLOAT_EQ(out[1].y, -15.0f);
    EXPECT_EQ(out[0].u, 0.0f);
    EXPECT_EQ(out[1].u, 1.0f);
    EXPECT_FLOAT_EQ(out[0].v, 1.0f - 1.0f / float(count));
    // Half a second left of a one-second fade: 127 x 0.5 = 63 each channel, doubled to 126.
    EXPECT_EQ(out[0].colour, 0x7E7E7E7Eu);
    EXPECT_EQ(trail->WriteStrip(forward, out, 3), 0u) << "no room for four vertices";
}

} // namespace
