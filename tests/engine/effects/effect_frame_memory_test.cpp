// A frame of the CPU effects after the first allocates nothing: particle systems emitting and
// dying, sparks releasing, a single trail, a bolt and the water plane, updated and written out
// as a frame does, counted on a heap of their own.

#include "engine/effects/electricity.h"
#include "engine/effects/particle_draw.h"
#include "engine/effects/particle_system.h"
#include "engine/effects/single_trail.h"
#include "engine/effects/spark_effect.h"
#include "engine/effects/water_plane.h"

#include "engine/designer/engine_type_module.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

class EffectFrameMemory : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    }
    void TearDown() override
    {
        for (CQBehaviourEffect* effect : effects_)
            effect->OnStageReset(0);
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
        ClearTypeModules();
    }
    template <class T>
    T* Attach(const char* className, const std::function<void(CQEntityClass*)>& fill = {})
    {
        CQWorldNode* node = test_support::AddPlacedNode(sector_);
        nodes_.push_back(node);
        if (className != nullptr)
            node->EntityInstance() = test_support::NewRegisteredInstance(className);
        if (fill)
            fill(node->EntityInstance());
        auto* effect = new T(node);
        node->AddBehaviour(effect);
        effect->ReadEntityData(nullptr, 0);
        effect->Notify(&world_, 0);
        effect->EffectFlags |= kEffectEndless;
        effects_.push_back(effect);
        return effect;
    }

    test_support::BehaviourFixture fixture_{32};
    test_support::TestWorld world_{"EffectFrames"};
    CQSector* sector_ = world_.MakeSector("World", 7);
    test_support::ScopedTimeDelta step_{1.0f / 60.0f};
    std::vector<CQWorldNode*> nodes_;
    std::vector<CQBehaviourEffect*> effects_;
};

TEST_F(EffectFrameMemory, AFrameAfterTheFirstAllocatesNothing)
{
    constexpr uint32_t kNoofParticles = 0x34803b53;
    constexpr uint32_t kReleaseTime = 0x54ebe4cd;
    constexpr uint32_t kReleaseNumber = 0xbf67d163;
    constexpr uint32_t kParticleLife = 0xecb594e0;
    constexpr uint32_t kNoofSparks = 0xE9B73C4D;
    constexpr uint32_t kSparkLength = 0x991BBD29;
    constexpr uint32_t kSparkLife = 0x69AF4CB4;

    using test_support::PutCatalogueValue;
    auto* particles = Attach<CQBehaviourParticleSystem>("DefaultParticleSystem", [&](CQEntityClass* data) {
        PutCatalogueValue(data, kNoofParticles, int32_t(32));
        PutCatalogueValue(data, kReleaseTime, 0.01f);
        PutCatalogueValue(data, kReleaseNumber, int32_t(2));
        // Short lives: every frame sees births and deaths.
        PutCatalogueValue(data, kParticleLife, 0.1f);
    });
    auto* sparks = Attach<CQBehaviourSparkEffect>("DefaultSparkEffect", [&](CQEntityClass* data) {
        PutCatalogueValue(data, kNoofSparks, int32_t(16));
        PutCatalogueValue(data, kSparkLength, int32_t(8));
        PutCatalogueValue(data, kReleaseTime, 0.02f);
        PutCatalogueValue(data, kReleaseNumber, int32_t(2));
        PutCatalogueValue(data, kSparkLife, 0.1f);
    });
    auto* trail = Attach<CQBehaviourSingleTrailEffect>("DefaultSingleTrailEffect");
    auto* bolt = Attach<CQBehaviourElectricityEffect>("DefaultSingleElectricityEffect");
    auto* water = Attach<CQBehaviourWaterPlane>(nullptr);  // no designer class
    ASSERT_GT(particles->Capacity, 0);
    ASSERT_GT(sparks->SparkCount, 0);

    std::vector<ParticleVertex> quads(4 * 32);
    std::vector<SparkVertex> streaks(512);
    std::vector<TrailVertex> strip(256);
    std::vector<BoltVertex> ribbon(2 * 4096 + 8);  // two a point at most
    std::vector<WaterStripVertex> sheet(128);
    const Vector3 up{0, 1, 0, 0};
    const Vector3 right{1, 0, 0, 0};
    const Vector3 forward{0, 0, 1, 0};
    int born = 0;
    auto frame = [&] {
        for (CQBehaviourEffect* effect : effects_)
            effect->OnSectorUpdate();
        born += particles->LiveCount;
        WriteParticleQuads(*particles, up, right, nullptr, 0, quads.data());
        sparks->WriteStreaks(streaks.data(), uint32_t(streaks.size()), 640.0f, 480.0f);
        trail->WriteStrip(forward, strip.data(), uint32_t(strip.size()));
        bolt->WriteRibbon(forward, true, ribbon.data());
        if (water->WaterPoints != nullptr)
            WaterWriteStrip(water->grid, water->WaterPoints, 0, sheet.data());
    };
    frame();

    test_support::ScopedHeap heap(1 << 20, true);
    const uint32_t blocks = heap->blocksUsed;
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        for (int f = 0; f < 30; ++f)
            frame();
    }
    EXPECT_EQ(heap->blocksUsed, blocks) << "a frame allocates nothing";
    EXPECT_GT(born, 0) << "the particles ran";
    EXPECT_NE(sparks->SparkFlags & kSparkAnyAlive, 0u) << "the sparks ran";
}

} // namespace
