// Damaged designer data for the effects, on fixed seeds: effect streams of random values, and
// particle, spark, electricity and trail instances whose fields take zero, negative, huge, tiny,
// infinite and NaN values (255 x 255 frame grids among them), loaded, run for frames and
// written out. Nothing may crash or hang, and every writer stays inside the room it was given.

#include "engine/effects/effect_behaviour.h"
#include "engine/effects/electricity.h"
#include "engine/effects/particle_draw.h"
#include "engine/effects/particle_system.h"
#include "engine/effects/single_trail.h"
#include "engine/effects/spark_effect.h"

#include "engine/designer/catalogue.h"
#include "engine/designer/engine_type_module.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_node.h"
#include "support/case_random.h"
#include "support/designer_data_writer.h"
#include "support/effect_data_case.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kFuzzSeed = 0x0EFFEC75;
constexpr int kFuzzCases = 24;
constexpr int kFuzzFrames = 12;

using test_support::DamageEffectData;
using test_support::EffectFuzzField;

template <class T, size_t N>
T Pick(std::mt19937& random, const T (&values)[N])
{
    return values[std::uniform_int_distribution<size_t>(0, N - 1)(random)];
}

class EffectFuzz : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    }
    void TearDown() override { ClearTypeModules(); }

    // A node carrying a new T over a damaged instance of the class, loaded at stage 0.
    template <class T>
    T* Load(const char* className, std::mt19937& random, const EffectFuzzField* fields, size_t count)
    {
        CQEntityClass* data = test_support::NewRegisteredInstance(className);
        if (data == nullptr)
            return nullptr;
        DamageEffectData(data, random, fields, count);
        node_ = test_support::AddPlacedNode(sector_);
        node_->EntityInstance() = data;
        auto* effect = new T(node_);
        node_->AddBehaviour(effect);
        effect->ReadEntityData(nullptr, 0);
        effect->Notify(&world_, 0);
        effect->ActiveTime = 2.0f;
        return effect;
    }
    void Frames(CQBehaviourEffect* effect, std::mt19937& random)
    {
        const float steps[] = {0.0f, 1.0f / 60.0f, 0.25f, 1.5f};
        for (int f = 0; f < kFuzzFrames; ++f) {
            step_.Set(Pick(random, steps));
            if (f == kFuzzFrames / 2)
                effect->SwitchOffEffect();
            effect->OnSectorUpdate();
        }
    }
    void Unload(CQBehaviourEffect* effect)
    {
        effect->OnStageReset(0);
        node_->Release();
        node_ = nullptr;
    }

    test_support::BehaviourFixture fixture_{16};
    test_support::TestWorld world_{"EffectFuzz"};
    CQSector* sector_ = world_.MakeSector("World", 4);
    test_support::ScopedTimeDelta step_{1.0f / 60.0f};
    CQWorldNode* node_ = nullptr;
};

TEST_F(EffectFuzz, DamagedEffectStreamsReadAndRun)
{
    for (int c = 0; c < kFuzzCases; ++c) {
        std::mt19937 random = test_support::CaseRandom(kFuzzSeed, uint64_t(c));
        test_support::DesignerDataWriter w(true);
        const int values = int(random() % 10);
        for (int v = 0; v < values; ++v) {
            if (random() % 2)
                w.Int(test_support::NastyEffectInt(random));
            else
                w.Float(test_support::NastyEffectFloat(random));
        }
        const std::vector<uint8_t> bytes = w.Bytes();
        node_ = test_support::AddPlacedNode(sector_);
        auto* effect = new CQBehaviourEffect(node_);
        node_->AddBehaviour(effect);
        world_.reader.StartStream(bytes.data(), bytes.size());
        effect->ReadData(&world_);
        effect->Notify(&world_, 2);
        effect->Notify(&world_, 4);
        const float before = timedelta;
        effect->Prewarm();
        EXPECT_EQ(effect->EffectFlags & kEffectPrewarmPending, 0u) << c;
        EXPECT_EQ(timedelta, before) << "the frame step is put back";
        Frames(effect, random);
        Unload(effect);
    }
}

TEST_F(EffectFuzz, DamagedParticleSystemsStayInTheirArrays)
{
    for (int c = 0; c < kFuzzCases; ++c) {
        std::mt19937 random = test_support::CaseRandom(kFuzzSeed + 1, uint64_t(c));
        auto* system = Load<CQBehaviourParticleSystem>(
                "DefaultParticleSystem", random, test_support::kEffectParticleFields, test_support::kEffectParticleFieldCount);
        ASSERT_NE(system, nullptr);
        const ParticleSettings& s = system->Settings();
        system->FrameAnimation.SetUp(s.textureFramesX, s.textureFramesY, s.useTextureFps ? 1 : 0, s.textureFps,
                                     s.noofAnimations);
        std::vector<ParticleVertex> quads(size_t(4 * system->Capacity) + 4);
        std::vector<SortPair> pairs(size_t(system->Capacity) + 1);
        const Vector3 camera{0.0f, 0.0f, -100.0f, 1.0f};
        for (int f = 0; f < kFuzzFrames; ++f) {
            step_.Set(f % 3 == 0 ? 0.5f : 1.0f / 60.0f);
            system->OnSectorUpdate();
            ASSERT_LE(system->LiveCount, system->Capacity) << c;
            const int32_t sorted = system->LiveCount <= kParticleSortLimit
                                       ? SortParticlePairs(*system, &camera, pairs.data())
                                       : 0;
            const uint32_t written =
                WriteParticleQuads(*system, Vector3{0, 1, 0, 0}, Vector3{1, 0, 0, 0},
                                   sorted > 0 ? pairs.data() : nullptr, sorted, quads.data());
            ASSERT_EQ(written, 4u * uint32_t(system->LiveCount)) << c;
            for (int32_t i = 0; i < system->LiveCount; ++i)
                ASSERT_LT(system->Particles[i].frame, std::max<uint32_t>(system->FrameAnimation.FrameCount, 256u));
        }
        float box[8];
        float radius = 0.0f;
        system->GetLocalBounds(box, &radius);
        Unload(system);
    }
}

TEST_F(EffectFuzz, DamagedSparksBoltsAndTrailsStayInTheirRoom)
{
    for (int c = 0; c < kFuzzCases; ++c) {
        std::mt19937 random = test_support::CaseRandom(kFuzzSeed + 2, uint64_t(c));
        {
            auto* sparks = Load<CQBehaviourSparkEffect>(
                "DefaultSparkEffect", random, test_support::kEffectSparkFields, test_support::kEffectSparkFieldCount);
            ASSERT_NE(sparks, nullptr);
            EXPECT_GE(sparks->TrailLength, kShortestSparkTrail);
            EXPECT_LE(sparks->TrailLength, kLongestSparkTrail);
            Frames(sparks, random);
            std::vector<SparkVertex> out(512);
            EXPECT_LE(sparks->WriteStreaks(out.data(), uint32_t(out.size()), 640.0f, 480.0f), out.size()) << c;
            Unload(sparks);
        }
        {
            auto* bolt = Load<CQBehaviourElectricityEffect>(
                "DefaultSingleElectricityEffect", random, test_support::kEffectBoltFields, test_support::kEffectBoltFieldCount);
            ASSERT_NE(bolt, nullptr);
            Frames(bolt, random);
            std::vector<BoltVertex> out(size_t(2 * bolt->PointCount) + 2);
            EXPECT_EQ(bolt->WriteRibbon(Vector3{0, 0, 1, 0}, random() % 2 == 0, out.data()),
                      uint32_t(2 * bolt->PointCount)) << c;
            Unload(bolt);
        }
        {
            auto* trail = Load<CQBehaviourSingleTrailEffect>(
                "DefaultSingleTrailEffect", random, test_support::kEffectTrailFields, test_support::kEffectTrailFieldCount);
            ASSERT_NE(trail, nullptr);
            ASSERT_GE(trail->SegmentCount, 1);
            Frames(trail, random);
            std::vector<TrailVertex> out(64);
            EXPECT_LE(trail->WriteStrip(Vector3{0, 0, 1, 0}, out.data(), uint32_t(out.size())), out.size()) << c;
            Unload(trail);
        }
    }
}

} // namespace
