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

const float kNastyFloats[] = {0.0f, -0.0f, -1.0f, 1e-30f, -1e-30f, 1e30f, -1e30f, 255.0f, 0.5f,
                              std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
const int32_t kNastyInts[] = {0, 1, 2, -1, -100000, 255, 256, 4096, 100000, std::numeric_limits<int32_t>::max(),
                              std::numeric_limits<int32_t>::min()};

// Every field of the class with the key, by type: a random subset gets nasty values.
struct FuzzField {
    uint32_t key;
    char kind;  // 'f' float, 'i' int32, 'b' byte, 'v' vector
};

const FuzzField kParticleFields[] = {
    {0x393c618c, 'b'}, {0x3dfd7c3b, 'b'}, {0xe79088bd, 'b'}, {0x95981073, 'b'}, {0xaff36f43, 'f'},
    {0x12b8314c, 'i'}, {0x98676ec2, 'b'}, {0x1c18822f, 'i'}, {0x40b32ea6, 'i'}, {0x34803b53, 'i'},
    {0x650a5ce3, 'b'}, {0x991e3d59, 'i'}, {0xd74397fa, 'i'}, {0xecb594e0, 'f'}, {0xf7afc979, 'f'},
    {0xa962e68a, 'f'}, {0xae912bba, 'f'}, {0x54ebe4cd, 'f'}, {0xbf67d163, 'i'}, {0x67126bba, 'f'},
    {0x0854215d, 'f'}, {0x003baa1e, 'f'}, {0x347bcf6d, 'f'}, {0xd7c43f32, 'f'}, {0x70b9d9e1, 'f'},
    {0x64cc2bae, 'f'}, {0x600d3619, 'f'}, {0x42a1a4aa, 'b'}, {0x59513e26, 'f'}, {0x532159f9, 'f'},
    {0xa6fa8980, 'b'}, {0xd1ff6100, 'v'}, {0xb862db14, 'f'}, {0x6f1ab74a, 'f'}, {0xc2e17539, 'f'},
    {0x99f5018b, 'f'}, {0xc6432167, 'f'}, {0xb6c9b10f, 'f'}, {0x2985db4a, 'f'}, {0x27121fa7, 'f'},
    {0x215bfad7, 'f'}, {0x9f91fc9c, 'b'}, {0xe2a9919c, 'f'}, {0xf5ec7fc6, 'f'},
};
const FuzzField kSparkFields[] = {
    {0xE9B73C4D, 'i'}, {0x991BBD29, 'i'}, {0x40B32EA6, 'i'}, {0x54EBE4CD, 'f'}, {0xBF67D163, 'i'},
    {0xAE82352D, 'f'}, {0x347BCF6D, 'f'}, {0xD1FF6100, 'v'}, {0x69AF4CB4, 'f'}, {0xE6AC6E67, 'f'},
    {0xA4EEFE9E, 'f'}, {0x1146016E, 'f'}, {0x42A1A4AA, 'b'}, {0xA2497063, 'f'}, {0xA6886DD4, 'f'},
    {0x59513E26, 'f'}, {0x532159F9, 'f'}, {0x70B9D9E1, 'f'}, {0x82680650, 'f'},
};
const FuzzField kBoltFields[] = {
    {0x77c7d9f4, 'i'}, {0x40b32ea6, 'i'}, {0x98c00735, 'f'}, {0x2e77f82b, 'f'}, {0x4578c17e, 'f'},
    {0x035047e6, 'f'}, {0x3ef9f41c, 'f'}, {0x69d0b29b, 'f'}, {0x578eb341, 'f'}, {0x2538b9e2, 'b'},
};
const FuzzField kTrailFields[] = {
    {0x1a2b6f95, 'f'}, {0x1768494c, 'f'}, {0xc1e8ee27, 'i'}, {0x1842130d, 'f'}, {0xcbf0f2c8, 'f'},
    {0xe8947a66, 'f'}, {0xb0f70417, 'f'}, {0xff3eddf3, 'f'}, {0xd71bcc5f, 'v'}, {0x137097d5, 'v'},
};

template <class T, size_t N>
T Pick(std::mt19937& random, const T (&values)[N])
{
    return values[std::uniform_int_distribution<size_t>(0, N - 1)(random)];
}

void Damage(CQEntityClass* data, std::mt19937& random, const FuzzField* fields, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (random() % 3 != 0)
            continue;
        const FuzzField& f = fields[i];
        switch (f.kind) {
        case 'f': test_support::PutCatalogueValue(data, f.key, Pick(random, kNastyFloats)); break;
        case 'i': test_support::PutCatalogueValue(data, f.key, Pick(random, kNastyInts)); break;
        case 'b': test_support::PutCatalogueValue(data, f.key, uint8_t(random() % 2 ? 255 : random() % 3)); break;
        case 'v': {
            const Vector3 v{Pick(random, kNastyFloats), Pick(random, kNastyFloats), Pick(random, kNastyFloats), 1.0f};
            test_support::PutCatalogueValue(data, f.key, v);
            break;
        }
        }
    }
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
    T* Load(const char* className, std::mt19937& random, const FuzzField* fields, size_t count)
    {
        CQEntityClass* data = test_support::NewRegisteredInstance(className);
        if (data == nullptr)
            return nullptr;
        Damage(data, random, fields, count);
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
                w.Int(Pick(random, kNastyInts));
            else
                w.Float(Pick(random, kNastyFloats));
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
        auto* system = Load<CQBehaviourParticleSystem>("DefaultParticleSystem", random, kParticleFields,
                                                       std::size(kParticleFields));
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
            auto* sparks = Load<CQBehaviourSparkEffect>("DefaultSparkEffect", random, kSparkFields,
                                                        std::size(kSparkFields));
            ASSERT_NE(sparks, nullptr);
            EXPECT_GE(sparks->TrailLength, kShortestSparkTrail);
            EXPECT_LE(sparks->TrailLength, kLongestSparkTrail);
            Frames(sparks, random);
            std::vector<SparkVertex> out(512);
            EXPECT_LE(sparks->WriteStreaks(out.data(), uint32_t(out.size()), 640.0f, 480.0f), out.size()) << c;
            Unload(sparks);
        }
        {
            auto* bolt = Load<CQBehaviourElectricityEffect>("DefaultSingleElectricityEffect", random, kBoltFields,
                                                            std::size(kBoltFields));
            ASSERT_NE(bolt, nullptr);
            Frames(bolt, random);
            std::vector<BoltVertex> out(size_t(2 * bolt->PointCount) + 2);
            EXPECT_EQ(bolt->WriteRibbon(Vector3{0, 0, 1, 0}, random() % 2 == 0, out.data()),
                      uint32_t(2 * bolt->PointCount)) << c;
            Unload(bolt);
        }
        {
            auto* trail = Load<CQBehaviourSingleTrailEffect>("DefaultSingleTrailEffect", random, kTrailFields,
                                                             std::size(kTrailFields));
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
