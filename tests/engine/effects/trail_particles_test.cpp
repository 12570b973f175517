// Trail particles with their designer data in a catalogue instance: a newborn's trail point on
// the particle, smoothing factors 0 and 1 and the same smoothing at any frame rate, trail points
// that move with their particle when a dead one is replaced, and the ribbon from the particle to
// its trail point across the camera's forward axis.

#include "engine/effects/trail_particles.h"

#include "engine/core/frame_loop.h"
#include "engine/designer/engine_type_module.h"
#include "engine/world/world_node.h"
#include "support/case_names.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace {

constexpr uint32_t kTpFollow = 0xb7f1d892;
constexpr uint32_t kTpWidth = 0x1842130d;
constexpr uint32_t kTpCount = 0x34803b53;
constexpr uint32_t kTpReleaseDelay = 0x003baa1e;
constexpr uint32_t kTpGravity = 0xa6fa8980;
constexpr uint32_t kTpDamping = 0x70b9d9e1;
constexpr uint32_t kTpLifeVariation = 0xf7afc979;

class TrailParticles : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        data_ = test_support::NewRegisteredInstance("DefaultTrailParticleSystem");
        ASSERT_NE(data_, nullptr);
        Put(kTpCount, int32_t(4));
        Put(kTpReleaseDelay, 100.0f);
        Put(kTpGravity, uint8_t(0));
        Put(kTpDamping, 0.0f);
        Put(kTpLifeVariation, 0.0f);
    }
    void TearDown() override
    {
        if (system_ != nullptr)
            system_->OnStageReset(0);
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
    CQBehaviourTrailParticleSystem* Make()
    {
        node_ = test_support::AddPlacedNode(sector_);
        node_->EntityInstance() = data_;
        system_ = new CQBehaviourTrailParticleSystem(node_);
        node_->AddBehaviour(system_);
        system_->ReadEntityData(nullptr, 0);
        system_->Notify(&world_, 0);
        system_->ActiveTime = 100.0f;
        return system_;
    }
    // A particle at x moving along +x at `speed`.
    ParticleRecord* Particle(float x, float speed, float life = 10.0f)
    {
        ParticleRecord* p = system_->EmitParticle(true);
        p->position = Vector3{x, 0.0f, 0.0f, 1.0f};
        p->velocity = Vector3{speed, 0.0f, 0.0f, 0.0f};
        p->life = life;
        return p;
    }

    test_support::BehaviourFixture fixture_{16};
    test_support::TestWorld world_{"TrailParticles"};
    CQSector* sector_ = world_.MakeSector("World", 4);
    test_support::ScopedTimeDelta step_{0.25f};
    CQEntityClass* data_ = nullptr;
    CQWorldNode* node_ = nullptr;
    CQBehaviourTrailParticleSystem* system_ = nullptr;
};

struct FollowCase {
    const char* name;
    float factor;
    float sixtieths;  // the frame step in sixtieths
    float secondX;    // the trail point after the second update
};
void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }
class TrailFollow : public TrailParticles, public testing::WithParamInterface<FollowCase> {};

TEST_P(TrailFollow, TheTrailPointClosesOnItsParticle)
{
    const FollowCase& c = GetParam();
    Put(kTpFollow, c.factor);
    CQBehaviourTrailParticleSystem* system = Make();
    const float saved = g_frameStepSixtieths;
    g_frameStepSixtieths = c.sixtieths;
    Particle(0.0f, 40.0f);
    system->OnSectorUpdate();  // born: the trail point starts on the particle, at 10
    EXPECT_FLOAT_EQ(system->TrailPoints[0].x, 10.0f);
    EXPECT_EQ(system->Particles[0].state & kParticleBorn, 0) << "no longer newborn";
    system->OnSectorUpdate();  // the particle is at 20
    EXPECT_NEAR(system->TrailPoints[0].x, c.secondX, 1e-4f);
    g_frameStepSixtieths = saved;
}
const FollowCase kFollows[] = {
    {"FactorZeroStaysAtBirth", 0.0f, 15.0f, 10.0f},
    {"FactorOneIsOnTheParticle", 1.0f, 15.0f, 20.0f},
    // k = 0.5 ^ 1: halfway.
    {"HalfInOneSixtieth", 0.5f, 1.0f, 15.0f},
    // k = 0.5 ^ 2 in a frame twice as long: three quarters of the way.
    {"HalfTwiceInTwoSixtieths", 0.5f, 2.0f, 17.5f},
};
INSTANTIATE_TEST_SUITE_P(Effects, TrailFollow, testing::ValuesIn(kFollows),
                         test_support::CaseNameFrom(&FollowCase::name));

TEST_F(TrailParticles, TrailPointsMoveWithTheirParticles)
{
    Put(kTpFollow, 0.0f);
    CQBehaviourTrailParticleSystem* system = Make();
    Particle(0.0f, 0.0f, 0.3f);  // dies in the second update
    Particle(50.0f, 0.0f);
    Particle(90.0f, 0.0f);
    system->OnSectorUpdate();
    ASSERT_EQ(system->LiveCount, 3);
    system->OnSectorUpdate();
    ASSERT_EQ(system->LiveCount, 2);
    // The last particle took the dead one's place, and its trail point came with it.
    EXPECT_EQ(system->Particles[0].position.x, 90.0f);
    EXPECT_EQ(system->TrailPoints[0].x, 90.0f);
    EXPECT_EQ(system->TrailPoints[1].x, 50.0f);
}

TEST_F(TrailParticles, TheRibbonRunsFromTheParticleToItsTrailPointAcrossTheView)
{
    Put(kTpFollow, 0.0f);
    Put(kTpWidth, 20.0f);
    CQBehaviourTrailParticleSystem* system = Make();
    Particle(0.0f, 400.0f);
    system->OnSectorUpdate();
    ParticleVertex out[8];
    const Vector3 forward{0.0f, 0.0f, 1.0f, 0.0f};
    ASSERT_EQ(system->WriteRibbons(forward, out, 8), 4u);
    EXPECT_EQ(out[0].x, out[2].x) << "a newborn's ribbon has no length";
    system->OnSectorUpdate();
    ASSERT_EQ(system->WriteRibbons(forward, out, 8), 4u);
    // P at 200, Q at its birth place 100: D = (-1, 0, 0), B = F x D = (0, -1, 0) x 10.
    const float expected[4][3] = {{200.0f, -10.0f, 0.0f}, {200.0f, 10.0f, 0.0f}, {100.0f, -10.0f, 0.0f},
                                  {100.0f, 10.0f, 0.0f}};
    const float uv[4][2] = {{1, 0}, {0, 0}, {1, 1}, {0, 1}};
    for (int c = 0; c < 4; ++c) {
        EXPECT_FLOAT_EQ(out[c].x, expected[c][0]) << c;
        EXPECT_FLOAT_EQ(out[c].y, expected[c][1]) << c;
        EXPECT_EQ(out[c].u, uv[c][0]) << c;
        EXPECT_EQ(out[c].v, uv[c][1]) << c;
    }
    EXPECT_EQ(system->WriteRibbons(forward, out, 3), 0u) << "no room for four vertices";
}

} // namespace
