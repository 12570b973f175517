// The electricity bolt with its designer data in a catalogue instance: its end taken from a
// named node, the waves under their envelope with fixed ends, widths from start to middle to
// end, a bolt of two points, one of fewer (nothing at all), the ribbon across the camera's
// forward axis with its doubled untextured colour, and its bounds.

#include "engine/effects/electricity.h"

#include "engine/designer/engine_type_module.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kElColour = 0x30eddda8;
constexpr uint32_t kElSegments = 0x77c7d9f4;
constexpr uint32_t kElStartWidth = 0x98c00735;
constexpr uint32_t kElMiddleWidth = 0x2e77f82b;
constexpr uint32_t kElEndWidth = 0x4578c17e;
constexpr uint32_t kElAmplitude = 0x3ef9f41c;
constexpr uint32_t kElFlicker = 0x578eb341;
constexpr uint32_t kElFixedEnds = 0x2538b9e2;
constexpr uint32_t kElEndNode = 0x46684487;
constexpr uint32_t kElFarNode = 0x3E1EC701;

class Bolt : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        data_ = test_support::NewRegisteredInstance("DefaultSingleElectricityEffect");
        ASSERT_NE(data_, nullptr);
        Put(kElFlicker, 0.0f);
        far_ = test_support::AddPlacedNode(sector_);
        far_->TransformField()->position = Vector3{400.0f, 0.0f, 0.0f, 1.0f};
        world_.Name(far_, kElFarNode);
        Put(kElEndNode, NodeValue{kElFarNode, 0, nullptr});
    }
    void TearDown() override
    {
        if (node_ != nullptr)
            node_->Release();
        else if (data_ != nullptr)
            data_->Release();
        far_->Release();
        ClearTypeModules();
    }
    template <class T>
    void Put(uint32_t key, const T& value)
    {
        test_support::PutCatalogueValue(data_, key, value);
    }
    CQBehaviourElectricityEffect* Make()
    {
        node_ = test_support::AddPlacedNode(sector_);
        node_->EntityInstance() = data_;
        bolt_ = new CQBehaviourElectricityEffect(node_);
        node_->AddBehaviour(bolt_);
        bolt_->ReadEntityData(nullptr, 0);
        bolt_->Notify(&world_, 0);
        bolt_->ActiveTime = 100.0f;
        return bolt_;
    }

    test_support::BehaviourFixture fixture_{16};
    test_support::TestWorld world_{"Bolt"};
    CQSector* sector_ = world_.MakeSector("World", 4);
    test_support::ScopedTimeDelta step_{0.25f};
    CQEntityClass* data_ = nullptr;
    CQWorldNode* node_ = nullptr;
    CQWorldNode* far_ = nullptr;
    CQBehaviourElectricityEffect* bolt_ = nullptr;
};

TEST_F(Bolt, WavesUnderTheirEnvelopeFromItsNodeToTheNamedEnd)
{
    Put(kElFixedEnds, uint8_t(1));
    Put(kElStartWidth, 10.0f);
    Put(kElMiddleWidth, 30.0f);
    Put(kElEndWidth, 20.0f);
    CQBehaviourElectricityEffect* bolt = Make();
    ASSERT_EQ(bolt->PointCount, 5);
    EXPECT_EQ(bolt->StartTransform, node_->TransformField());
    EXPECT_EQ(bolt->EndTransform, far_->TransformField());
    EXPECT_NE(far_->Flags() & kNodeDynamicBounds, 0u) << "a moving end makes the bounds follow";
    bolt->OnSectorUpdate();
    // Along x the waves rise along y; half a turn a point with the phase starting at half a
    // turn, under an envelope 0 at the ends and 1 in the middle.
    const float waves[5] = {0.0f, 25.0f, -50.0f, 25.0f, 0.0f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(bolt->Offsets[i].y, waves[i], 1e-3f) << i;
        EXPECT_NEAR(bolt->Offsets[i].x, 0.0f, 1e-4f) << i;
        EXPECT_NEAR(bolt->Offsets[i].z, 0.0f, 1e-4f) << i;
    }
    // Widths: 10; 2 x (30 x 0.25 + 0.25 x 10); 2 x (0.5 x 30); 2 x (0.25 x 30 + 0.25 x 20); 20.
    const float widths[5] = {10.0f, 20.0f, 30.0f, 25.0f, 20.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(bolt->Widths[i], widths[i]) << i;
    EXPECT_FLOAT_EQ(bolt->Timer, 0.25f) << "the shape used the time before this update";

    float box[8];
    float radius = 0.0f;
    ASSERT_TRUE(bolt->GetLocalBounds(box, &radius));
    EXPECT_EQ(box[0], 0.0f);
    EXPECT_EQ(box[4], 400.0f);
    EXPECT_EQ(box[5], 0.0f);
    EXPECT_FLOAT_EQ(radius, 400.0f);
}

TEST_F(Bolt, TheRibbonLiesAcrossTheViewInItsDoubledColour)
{
    Put(kElFixedEnds, uint8_t(1));
    const uint8_t colour[4] = {40, 60, 80, 100};
    Put(kElColour, colour);
    CQBehaviourElectricityEffect* bolt = Make();
    bolt->OnSectorUpdate();
    BoltVertex out[10];
    ASSERT_EQ(bolt->WriteRibbon(Vector3{0.0f, 0.0f, 1.0f, 0.0f}, false, out), 10u);
    // Point 1 is at (100, 25); its tangent (0, 50, 0) across (0, 0, 1) is +x, its width 20.
    EXPECT_NEAR(out[2].x, 80.0f, 1e-3f);
    EXPECT_NEAR(out[3].x, 120.0f, 1e-3f);
    EXPECT_NEAR(out[2].y, 25.0f, 1e-3f);
    EXPECT_EQ(out[2].u, 0.0f);
    EXPECT_EQ(out[3].u, 1.0f);
    EXPECT_EQ(out[2].v, 0.5f);
    EXPECT_EQ(out[0].v, 0.0f);
    EXPECT_EQ(out[9].v, 1.0f);
    // Untextured, the colour channels are doubled before the channel tables double them again
    // (80, 120, 160: 160, 240, 255), the alpha is not.
    EXPECT_EQ(out[2].colour, 0xC8A0F0FFu);
    ASSERT_EQ(bolt->WriteRibbon(Vector3{0.0f, 0.0f, 1.0f, 0.0f}, true, out), 10u);
    EXPECT_EQ(out[2].colour, 0xC85078A0u);
}

TEST_F(Bolt, StillAirGivesARibbonOfNoWidth)
{
    Put(kElAmplitude, 0.0f);
    Put(kElSegments, int32_t(2));
    CQBehaviourElectricityEffect* bolt = Make();
    ASSERT_EQ(bolt->PointCount, 2);
    bolt->OnSectorUpdate();
    EXPECT_EQ(bolt->Widths[0], 20.0f);
    EXPECT_EQ(bolt->Widths[1], 20.0f);
    BoltVertex out[4];
    ASSERT_EQ(bolt->WriteRibbon(Vector3{0.0f, 0.0f, 1.0f, 0.0f}, true, out), 4u);
    EXPECT_EQ(out[0].x, out[1].x);
    EXPECT_EQ(out[2].x, 400.0f);
    EXPECT_EQ(out[3].x, 400.0f);
}

TEST_F(Bolt, FewerThanTwoPointsMakeNoBolt)
{
    for (int32_t segments : {1, 0, -4}) {
        Put(kElSegments, segments);
        CQBehaviourElectricityEffect* bolt = Make();
        EXPECT_EQ(bolt->PointCount, 0) << segments;
        EXPECT_EQ(bolt->Offsets, nullptr) << segments;
        bolt->OnSectorUpdate();
        BoltVertex out[4];
        EXPECT_EQ(bolt->WriteRibbon(Vector3{0.0f, 0.0f, 1.0f, 0.0f}, true, out), 0u) << segments;
        node_->EntityInstance() = nullptr;
        node_->Release();
        node_ = nullptr;
    }
}

// Across the ribbon u runs 0 on the pair's first vertex to 1 on its second; along it the first
// pair lies on the texture's top edge, the last on its bottom and every pair between on its
// middle line, however many points the bolt has.
TEST_F(Bolt, TheTextureRunsFromTopToBottomAlongTheRibbon)
{
    struct Expected {
        int points;
        std::vector<float> v;  // per pair
    };
    const Expected cases[] = {
        {2, {0.0f, 1.0f}},
        {3, {0.0f, 0.5f, 1.0f}},
        {5, {0.0f, 0.5f, 0.5f, 0.5f, 1.0f}},
    };
    for (const Expected& c : cases) {
        Put(kElSegments, int32_t(c.points));
        CQBehaviourElectricityEffect* bolt = Make();
        ASSERT_EQ(bolt->PointCount, c.points);
        bolt->OnSectorUpdate();
        std::vector<BoltVertex> out(size_t(2 * c.points));
        ASSERT_EQ(bolt->WriteRibbon(Vector3{0.0f, 0.0f, 1.0f, 0.0f}, true, out.data()), out.size());
        for (int i = 0; i < c.points; ++i) {
            SCOPED_TRACE(testing::Message() << c.points << " points, pair " << i);
            EXPECT_EQ(out[size_t(2 * i)].u, 0.0f);
            EXPECT_EQ(out[size_t(2 * i + 1)].u, 1.0f);
            EXPECT_EQ(out[size_t(2 * i)].v, c.v[size_t(i)]);
            EXPECT_EQ(out[size_t(2 * i + 1)].v, c.v[size_t(i)]);
        }
        node_->EntityInstance() = nullptr;
        node_->Release();
        node_ = nullptr;
    }
}

} // namespace
