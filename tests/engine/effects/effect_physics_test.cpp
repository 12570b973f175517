// Particle systems and sparks moved by the physics simulation: the pool made in the node's
// simulation world, the records following their physics particles through the simulation's
// real step (also when frozen), the sparks' trail ring advancing from them, and the pool leaving
// the world at the stage-0 reset. Without a simulation both keep their own motion.

#include "engine/effects/particle_system.h"
#include "engine/effects/spark_effect.h"

#include "engine/designer/engine_type_module.h"
#include "engine/objects/simulation_behaviour.h"
#include "engine/physics/dynamics/sim_particles.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "support/case_names.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/sim_bodies.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace {

constexpr uint32_t kPhUsePhysics = 0xbf70ff7c;
constexpr uint32_t kPhReleaseTime = 0x54ebe4cd;
constexpr uint32_t kPhReleaseNumber = 0xbf67d163;
constexpr uint32_t kPhSpeed = 0x347bcf6d;
// DefaultParticleSystem's own keys.
constexpr uint32_t kPhNoofParticles = 0x34803b53;
constexpr uint32_t kPhParticleLife = 0xecb594e0;
constexpr uint32_t kPhLifeVariation = 0xf7afc979;
constexpr uint32_t kPhApplyGravity = 0xa6fa8980;
constexpr uint32_t kPhDamping = 0x70b9d9e1;
constexpr uint32_t kPhReleaseDelay = 0x003baa1e;
constexpr uint32_t kPhSpeedVariation = 0xd7c43f32;
// DefaultSparkEffect's own keys.
constexpr uint32_t kPhNoofSparks = 0xE9B73C4D;
constexpr uint32_t kPhSparkLength = 0x991BBD29;
constexpr uint32_t kPhSparkLife = 0x69AF4CB4;
constexpr uint32_t kPhSparkLifeVar = 0xE6AC6E67;
constexpr uint32_t kPhSparkSpeedVar = 0xAE82352D;
constexpr uint32_t kPhSparkGravity = 0xD1FF6100;

constexpr int32_t kPhCount = 4;
constexpr int32_t kPhTrail = 8;
constexpr int kPhFrames = 5;

bool SameBits(const Vector3& a, const Vector3& b)
{
    return std::memcmp(&a, &b, 3 * sizeof(float)) == 0;
}

struct PhysicsCase {
    const char* name;
    bool simulation;  // the effect's node lies under a simulation with a world
    bool frozen;      // particle systems only
};
void PrintTo(const PhysicsCase& c, std::ostream* os) { *os << c.name; }

// An effect node under a node that may carry a simulation whose world pulls down at 10 units
// a second squared; every frame steps the simulation, then the effect.
class PhysicsEffects : public test_support::BodyTest, public testing::WithParamInterface<PhysicsCase> {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        parent_ = test_support::AddPlacedNode(sector_);
        if (GetParam().simulation) {
            simulation_ = new CQBehaviourSimulation(parent_);
            ASSERT_EQ(simCreateWorld(&simulation_->world, 256, 0, nullptr, 0, 0, 0, 0, 0, 0), &simulation_->world);
            simWorldSetGravity(&simulation_->world, Vector3{0.0f, -10.0f, 0.0f, 1.0f});
            parent_->AddBehaviour(simulation_);
        }
        node_ = test_support::AddPlacedNode(sector_, parent_);
    }
    void TearDown() override
    {
        if (effect_ != nullptr)
            effect_->OnStageReset(0);
        if (simulation_ != nullptr) {
            EXPECT_EQ(simulation_->world.systemCount, 0) << "the pool left the world";
        }
        node_->Release();
        parent_->Release();
        ClearTypeModules();
        BodyTest::TearDown();
    }
    CQEntityClass* Data(const char* className)
    {
        CQEntityClass* data = test_support::NewRegisteredInstance(className);
        node_->EntityInstance() = data;
        return data;
    }
    void Start(CQBehaviourEffect* effect)
    {
        effect_ = effect;
        node_->AddBehaviour(effect);
        effect->ReadEntityData(nullptr, 0);
        effect->Notify(&world_, 0);
        effect->ActiveTime = 100.0f;
    }
    void Step()
    {
        if (simulation_ != nullptr)
            simulation_->Step();
        effect_->OnSectorUpdate();
    }
    // The pool is in the simulation's world exactly when there is one.
    void ExpectPool(SimSystemRecord* pool) const
    {
        if (simulation_ != nullptr) {
            ASSERT_NE(pool, nullptr);
            EXPECT_EQ(pool->world, &simulation_->world);
            EXPECT_EQ(pool->ownerNode, node_);
            EXPECT_EQ(simulation_->world.systemCount, 1);
        } else {
            EXPECT_EQ(pool, nullptr);
        }
    }

    test_support::BehaviourFixture fixture_{32};
    test_support::TestWorld world_{"PhysicsEffects"};
    CQSector* sector_ = world_.MakeSector("World", 6);
    test_support::ScopedTimeDelta step_{1.0f / 60.0f};
    CQWorldNode* parent_ = nullptr;
    CQWorldNode* node_ = nullptr;
    CQBehaviourSimulation* simulation_ = nullptr;
    CQBehaviourEffect* effect_ = nullptr;
};

TEST_P(PhysicsEffects, ParticlesFollowTheirPhysicsParticles)
{
    const PhysicsCase& c = GetParam();
    CQEntityClass* data = Data("DefaultParticleSystem");
    ASSERT_NE(data, nullptr);
    using test_support::PutCatalogueValue;
    PutCatalogueValue(data, kPhNoofParticles, kPhCount);
    PutCatalogueValue(data, kPhReleaseTime, 100.0f);
    PutCatalogueValue(data, kPhReleaseNumber, kPhCount);
    PutCatalogueValue(data, kPhReleaseDelay, 0.0f);
    PutCatalogueValue(data, kPhSpeed, 0.0f);
    PutCatalogueValue(data, kPhSpeedVariation, 0.0f);
    PutCatalogueValue(data, kPhParticleLife, 10.0f);
    PutCatalogueValue(data, kPhLifeVariation, 0.0f);
    PutCatalogueValue(data, kPhApplyGravity, uint8_t(0));
    PutCatalogueValue(data, kPhDamping, 0.0f);
    PutCatalogueValue(data, kPhUsePhysics, uint8_t(1));
    auto* system = new CQBehaviourParticleSystem(node_);
    Start(system);
    ExpectPool(system->PhysicsParticles);
    if (c.frozen)
        system->ParticleFlags |= kParticlesFrozen;
    // The first update emits the whole pool at the node and at rest.
    system->EmissionTimer = -1.0f;
    effect_->OnSectorUpdate();
    ASSERT_EQ(system->LiveCount, kPhCount);

    float lastY[kPhCount] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int frame = 0; frame < kPhFrames; ++frame) {
        Step();
        ASSERT_EQ(system->LiveCount, kPhCount);
        for (int32_t i = 0; i < kPhCount; ++i) {
            const ParticleRecord& p = system->Particles[i];
            if (c.simulation) {
                ASSERT_NE(p.physicsParticle, nullptr) << i;
                EXPECT_TRUE(SameBits(p.position, p.physicsParticle->position)) << "frame " << frame << ", " << i;
                EXPECT_LT(p.position.y, lastY[i]) << "the simulation's gravity pulls it, frame " << frame;
            } else {
                EXPECT_EQ(p.physicsParticle, nullptr);
                // Its own motion: no designer gravity, no speed, and frozen or not it stays put.
                EXPECT_EQ(p.position.y, 0.0f) << "frame " << frame;
            }
            EXPECT_FLOAT_EQ(p.position.w, 1.0f);
            lastY[i] = p.position.y;
        }
    }
}

TEST_P(PhysicsEffects, SparkTrailsAdvanceFromTheirPhysicsParticles)
{
    const PhysicsCase& c = GetParam();
    CQEntityClass* data = Data("DefaultSparkEffect");
    ASSERT_NE(data, nullptr);
    using test_support::PutCatalogueValue;
    PutCatalogueValue(data, kPhNoofSparks, kPhCount);
    PutCatalogueValue(data, kPhSparkLength, kPhTrail);
    PutCatalogueValue(data, kPhReleaseTime, 100.0f);
    PutCatalogueValue(data, kPhReleaseNumber, kPhCount);
    PutCatalogueValue(data, kPhSpeed, 0.0f);
    PutCatalogueValue(data, kPhSparkSpeedVar, 0.0f);
    PutCatalogueValue(data, kPhSparkLife, 10.0f);
    PutCatalogueValue(data, kPhSparkLifeVar, 0.0f);
    PutCatalogueValue(data, kPhSparkGravity, Vector3{0.0f, 0.0f, 0.0f, 1.0f});
    PutCatalogueValue(data, kPhUsePhysics, uint8_t(1));
    auto* sparks = new CQBehaviourSparkEffect(node_);
    Start(sparks);
    ExpectPool(sparks->PhysicsSystem);
    // The first update releases the pool: its first trail point, then one step of the ring.
    effect_->OnSectorUpdate();
    float lastY[kPhCount] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int frame = 1; frame <= kPhFrames; ++frame) {
        Step();
        for (int32_t i = 0; i < kPhCount; ++i) {
            const Spark& spark = sparks->Sparks[i];
            ASSERT_GT(spark.Life, 0.0f) << i;
            // A ring of more than one point is what a streak is drawn through.
            EXPECT_EQ(spark.TrailHead, (frame + 1) % kPhTrail) << "frame " << frame << ", " << i;
            EXPECT_EQ(spark.TrailTail, 0) << "not yet wrapped";
            if (c.simulation) {
                ASSERT_NE(spark.PhysicsParticle, nullptr) << i;
                EXPECT_TRUE(SameBits(spark.Position, spark.PhysicsParticle->position)) << "frame " << frame;
                EXPECT_LT(spark.Position.y, lastY[i]) << "frame " << frame;
            } else {
                EXPECT_EQ(spark.PhysicsParticle, nullptr);
                EXPECT_EQ(spark.Position.y, 0.0f) << "frame " << frame;
            }
            lastY[i] = spark.Position.y;
        }
    }
    EXPECT_NE(sparks->SparkFlags & kSparkAnyAlive, 0u);
}

const PhysicsCase kPhysicsCases[] = {
    {"UnderASimulation", true, false},
    {"FrozenUnderASimulation", true, true},
    {"WithoutASimulation", false, false},
    {"FrozenWithoutASimulation", false, true},
};
INSTANTIATE_TEST_SUITE_P(Effects, PhysicsEffects, testing::ValuesIn(kPhysicsCases),
                         test_support::CaseNameFrom(&PhysicsCase::name));

} // namespace
