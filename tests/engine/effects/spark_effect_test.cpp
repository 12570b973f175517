// The sparks on an injected frame step with their designer data in a catalogue instance: three
// releases in one update, a release spread along the node's path, even spreads, the pool
// scanned once an update, trail lengths kept to what the ring can hold, the run-down, and the
// streaks: one strip with alpha-0 joints between sparks, fades, and points off the depth range.

#include "engine/effects/spark_effect.h"

#include "engine/designer/engine_type_module.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr uint32_t kSpCount = 0xE9B73C4D;
constexpr uint32_t kSpLength = 0x991BBD29;
constexpr uint32_t kSpColour = 0xD12DBC06;
constexpr uint32_t kSpReleaseTime = 0x54EBE4CD;
constexpr uint32_t kSpReleaseNumber = 0xBF67D163;
constexpr uint32_t kSpSpeedVar = 0xAE82352D;
constexpr uint32_t kSpSpeed = 0x347BCF6D;
constexpr uint32_t kSpGravity = 0xD1FF6100;
constexpr uint32_t kSpLife = 0x69AF4CB4;
constexpr uint32_t kSpLifeVar = 0xE6AC6E67;
constexpr uint32_t kSpEvenSpread = 0x42A1A4AA;
constexpr uint32_t kSpSpreadX = 0xA2497063;
constexpr uint32_t kSpFade = 0x82680650;
constexpr double kSpPi = 3.14159265358979323846;

class Sparks : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        data_ = test_support::NewRegisteredInstance("DefaultSparkEffect");
        ASSERT_NE(data_, nullptr);
        Put(kSpGravity, Vector3{0.0f, 0.0f, 0.0f, 1.0f});
        Put(kSpLifeVar, 0.0f);
        Put(kSpSpeedVar, 0.0f);
        Put(kSpLife, 10.0f);
    }
    void TearDown() override
    {
        if (node_ != nullptr)
            node_->Release();
        else if (data_ != nullptr)
            data_->Release();
        ClearTypeModules();
    }
    template <class T>
    void Put(uint32_t key, const T& value)
    {
        test_support::PutCatalogueValue(data_, key, value);
    }
    CQBehaviourSparkEffect* Make()
    {
        node_ = test_support::AddPlacedNode(sector_);
        node_->EntityInstance() = data_;
        sparks_ = new CQBehaviourSparkEffect(node_);
        node_->AddBehaviour(sparks_);
        sparks_->ReadEntityData(nullptr, 0);
        sparks_->Notify(&world_, 0);
        sparks_->ActiveTime = 100.0f;
        return sparks_;
    }
    int Alive() const
    {
        int alive = 0;
        for (int32_t i = 0; i < sparks_->SparkCount; ++i)
            alive += sparks_->Sparks[i].Life > 0.0f ? 1 : 0;
        return alive;
    }

    test_support::BehaviourFixture fixture_{16};
    test_support::TestWorld world_{"Sparks"};
    CQSector* sector_ = world_.MakeSector("World", 4);
    test_support::ScopedTimeDelta step_{0.25f};
    CQEntityClass* data_ = nullptr;
    CQWorldNode* node_ = nullptr;
    CQBehaviourSparkEffect* sparks_ = nullptr;
};

TEST_F(Sparks, ThreeReleasesInOneLongUpdate)
{
    Put(kSpCount, int32_t(16));
    Put(kSpReleaseTime, 0.1f);
    Put(kSpReleaseNumber, int32_t(1));
    CQBehaviourSparkEffect* sparks = Make();
    sparks->OnSectorUpdate();
    EXPECT_EQ(Alive(), 3) << "-0.25, -0.15, -0.05, then 0.05";
    EXPECT_NEAR(sparks->ReleaseTimer, 0.05f, 1e-6f);
    EXPECT_NE(sparks->SparkFlags & kSparkAnyAlive, 0u);
}

TEST_F(Sparks, AReleaseIsSpreadAlongTheNodesPath)
{
    Put(kSpCount, int32_t(8));
    Put(kSpReleaseTime, 1.0f);
    Put(kSpReleaseNumber, int32_t(4));
    Put(kSpSpeed, 0.0f);
    CQBehaviourSparkEffect* sparks = Make();
    node_->TransformField()->position = Vector3{40.0f, 0.0f, 0.0f, 1.0f};
    sparks->OnSectorUpdate();
    ASSERT_EQ(Alive(), 4);
    const float expected[] = {40.0f, 30.0f, 20.0f, 10.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(sparks->Sparks[i].Position.x, expected[i]) << i;
}

TEST_F(Sparks, AnEvenSpreadStartsHalfTheSpreadToOneSide)
{
    Put(kSpCount, int32_t(4));
    Put(kSpReleaseTime, 1.0f);
    Put(kSpReleaseNumber, int32_t(4));
    Put(kSpEvenSpread, uint8_t(1));
    Put(kSpSpreadX, 90.0f);
    Put(kSpSpeed, 1.0f);
    CQBehaviourSparkEffect* sparks = Make();
    sparks->OnSectorUpdate();
    ASSERT_EQ(Alive(), 4);
    // The angle about x of each direction: -45, -22.5, 0 and 22.5 degrees (the matrix is
    // built with the fast sine, good to a twentieth of a degree).
    const double degrees[] = {-45.0, -22.5, 0.0, 22.5};
    for (int i = 0; i < 4; ++i) {
        const Vector3& v = sparks->Sparks[i].Velocity;
        const double angle = std::atan2(-double(v.y), double(v.z)) * 180.0 / kSpPi;
        EXPECT_NEAR(angle, degrees[i], 0.05) << i;
        EXPECT_NEAR(v.x, 0.0f, 1e-6f) << i;
    }
}

TEST_F(Sparks, TheScanStopsAtTheEndOfThePool)
{
    Put(kSpCount, int32_t(3));
    Put(kSpReleaseTime, 1.0f);
    Put(kSpReleaseNumber, int32_t(5));
    CQBehaviourSparkEffect* sparks = Make();
    sparks->OnSectorUpdate();
    EXPECT_EQ(Alive(), 3);
    sparks->SwitchOffEffect();
    sparks->OnSectorUpdate();
    EXPECT_EQ(sparks->EffectFlags & kEffectFinished, 0u);
    step_.Set(20.0f);
    sparks->OnSectorUpdate();
    sparks->OnSectorUpdate();
    EXPECT_NE(sparks->EffectFlags & kEffectFinished, 0u) << "finished once none is alive";
}

TEST_F(Sparks, TrailLengthsAreKeptToWhatTheRingHolds)
{
    const struct {
        int32_t asked, kept;
    } cases[] = {{1, 3}, {-5, 3}, {3, 3}, {20, 20}, {128, 128}, {500, 128}};
    for (const auto& c : cases) {
        Put(kSpLength, c.asked);
        Put(kSpCount, int32_t(2));
        CQBehaviourSparkEffect* sparks = Make();
        EXPECT_EQ(sparks->TrailLength, c.kept) << c.asked;
        step_.Set(0.25f);
        for (int i = 0; i < 300; ++i)
            sparks->OnSectorUpdate();
        for (int32_t s = 0; s < sparks->SparkCount; ++s) {
            EXPECT_LT(sparks->Sparks[s].TrailHead, c.kept);
            EXPECT_LT(sparks->Sparks[s].TrailTail, c.kept);
        }
        node_->EntityInstance() = nullptr;
        node_->Release();
        node_ = nullptr;
    }
}

TEST_F(Sparks, NoSparksFinishAsSoonAsStopped)
{
    Put(kSpCount, int32_t(0));
    CQBehaviourSparkEffect* sparks = Make();
    sparks->SwitchOffEffect();
    sparks->OnSectorUpdate();
    EXPECT_NE(sparks->EffectFlags & kEffectFinished, 0u);
}

TEST_F(Sparks, StreaksAreOneStripWithClearJointsAndFade)
{
    Put(kSpCount, int32_t(3));
    Put(kSpLength, int32_t(4));
    Put(kSpFade, 1.0f);
    const uint8_t colour[4] = {127, 64, 0, 100};
    Put(kSpColour, colour);
    CQBehaviourSparkEffect* sparks = Make();
    // Two live sparks with three trail points each; the second fades at half its life.
    for (int s = 0; s < 2; ++s) {
        Spark& spark = sparks->Sparks[s];
        spark.Life = s == 0 ? 5.0f : 0.5f;
        spark.Size = 4.0f;
        spark.TrailTail = 0;
        spark.TrailHead = 2;
        for (int j = 0; j < 3; ++j)
            spark.Trail[j] = SparkTrailPoint{float(10 * j), float(100 * s), 0.5f, 1.0f};
    }
    SparkVertex out[32];
    const uint32_t written = sparks->WriteStreaks(out, 32, 640.0f, 480.0f);
    // First spark: two pairs (entries 2 and 1); a joint and a lead; second spark: two pairs.
    ASSERT_EQ(written, 10u);
    // Heading +x, the offsets are (0, -1) x 4 x 0.5: A below, B above.
    EXPECT_EQ(out[0].x, 20.0f);
    EXPECT_EQ(out[0].y, -2.0f);
    EXPECT_EQ(out[1].y, 2.0f);
    EXPECT_EQ(out[0].v, 0.0f);
    EXPECT_EQ(out[2].v, 0.5f) << "a step of 1 / (length - 2)";
    const uint32_t full = 0xC8FF8000u;  // alpha 100 x 256 >> 8 = 100, doubled
    EXPECT_EQ(out[0].colour, full);
    EXPECT_EQ(out[4].x, out[3].x) << "the joint repeats the last vertex";
    EXPECT_EQ(out[4].colour, 0x00FF8000u);
    EXPECT_EQ(out[5].colour, 0x00FF8000u) << "the lead of the next streak is clear too";
    EXPECT_EQ(out[5].y, 98.0f);
    // Half the fade left: alpha (100 x 128) >> 8 = 50, doubled.
    EXPECT_EQ(out[6].colour, 0x64FF8000u);
    // A point behind the camera is skipped with both pairs it belongs to: the second streak
    // keeps only the joint.
    sparks->Sparks[1].Trail[1].z = -0.5f;
    EXPECT_EQ(sparks->WriteStreaks(out, 32, 640.0f, 480.0f), 5u);
    // Far off the screen, likewise.
    sparks->Sparks[1].Trail[1].z = 0.5f;
    sparks->Sparks[1].Trail[2].x = 5000.0f;
    EXPECT_EQ(sparks->WriteStreaks(out, 32, 640.0f, 480.0f), 8u);
}

} // namespace
