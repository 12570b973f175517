// The CPU particle system's simulation on an injected frame step, with its designer data in a
// catalogue instance: emissions over long frames and into a full array, release times of none,
// the rate factor by camera distance, the shared generator's draws for one particle in their
// order, grid emission, rotation speeds, ageing with deaths and the run-down, floor bounces and
// the bounds from designer data and from the particles.

#include "engine/effects/particle_system.h"

#include "engine/effects/particle_draw.h"

#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/world/world_node.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "support/case_names.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/record_in_process.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

// Keys of DefaultParticleSystem's fields.
constexpr uint32_t kPsFramesX = 0x393c618c;
constexpr uint32_t kPsFramesY = 0x3dfd7c3b;
constexpr uint32_t kPsRandomFirstFrame = 0xe79088bd;
constexpr uint32_t kPsNoofAnimations = 0x12b8314c;
constexpr uint32_t kPsRandomAnimation = 0x98676ec2;
constexpr uint32_t kPsNoofParticles = 0x34803b53;
constexpr uint32_t kPsLocalSpace = 0x650a5ce3;
constexpr uint32_t kPsLife = 0xecb594e0;
constexpr uint32_t kPsLifeVariation = 0xf7afc979;
constexpr uint32_t kPsReleaseTime = 0x54ebe4cd;
constexpr uint32_t kPsReleaseNumber = 0xbf67d163;
constexpr uint32_t kPsReleaseDelay = 0x003baa1e;
constexpr uint32_t kPsSpeed = 0x347bcf6d;
constexpr uint32_t kPsSpeedVariation = 0xd7c43f32;
constexpr uint32_t kPsDamping = 0x70b9d9e1;
constexpr uint32_t kPsSpreadX = 0x64cc2bae;
constexpr uint32_t kPsSpreadY = 0x600d3619;
constexpr uint32_t kPsEvenSpread = 0x42a1a4aa;
constexpr uint32_t kPsMinStart = 0x59513e26;
constexpr uint32_t kPsMaxStart = 0x532159f9;
constexpr uint32_t kPsApplyGravity = 0xa6fa8980;
constexpr uint32_t kPsInitialSize = 0xb862db14;
constexpr uint32_t kPsInitialSizeVariation = 0x6f1ab74a;
constexpr uint32_t kPsSizeDelta = 0xc2e17539;
constexpr uint32_t kPsInitialRotation = 0x99f5018b;
constexpr uint32_t kPsInitialRotationVariation = 0xc6432167;
constexpr uint32_t kPsRotationSpeed = 0xb6c9b10f;
constexpr uint32_t kPsRotationSpeedVariation = 0x2985db4a;
constexpr uint32_t kPsMinimumRotationSpeed = 0x27121fa7;
constexpr uint32_t kPsCollideWithFloor = 0x9f91fc9c;
constexpr uint32_t kPsFloorCoefficient = 0xe2a9919c;
constexpr uint32_t kPsFloorHeight = 0xf5ec7fc6;
constexpr uint32_t kPsBlendMode = 0x40b32ea6;
constexpr uint32_t kPsSortParticles = 0xd74397fa;
constexpr uint32_t kPsOrientation = 0x991e3d59;
constexpr uint32_t kPsFadeIn = 0xa962e68a;
constexpr uint32_t kPsFadeOut = 0xae912bba;

constexpr double kPsPi = 3.14159265358979323846;

// The shared generator as the engine documents it, kept here apart from the code under test.
struct Lcg {
    uint32_t seed;
    uint32_t Next()
    {
        seed = seed * 214013u + 2531011u;
        return (seed >> 16) & 0x7fff;
    }
    float Unit() { return float(Next()) / 32767.0f; }
};

// Puts the shared seed back after a test that seeds it.
class ScopedSeed {
public:
    explicit ScopedSeed(uint32_t seed) : saved_(bkRandomSeed) { bkRandomSeed = seed; }
    ~ScopedSeed() { bkRandomSeed = saved_; }

private:
    uint32_t saved_;
};

struct CallbackCounts {
    int born = 0;
    int died = 0;
    int bounced = 0;
};
void CountBorn(CQBehaviourParticleSystem*, ParticleRecord*, uintptr_t user)
{
    ++reinterpret_cast<CallbackCounts*>(user)->born;
}
void CountDied(CQBehaviourParticleSystem*, ParticleRecord*, uintptr_t user)
{
    ++reinterpret_cast<CallbackCounts*>(user)->died;
}
void CountBounce(CQBehaviourParticleSystem*, ParticleRecord*, uintptr_t user)
{
    ++reinterpret_cast<CallbackCounts*>(user)->bounced;
}

class CpuParticles : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        data_ = test_support::NewRegisteredInstance("DefaultParticleSystem");
        ASSERT_NE(data_, nullptr);
        // Quiet defaults: no gravity, no damping, long lives, no spread.
        Put(kPsApplyGravity, uint8_t(0));
        Put(kPsDamping, 0.0f);
        Put(kPsLife, 10.0f);
        Put(kPsLifeVariation, 0.0f);
        Put(kPsReleaseDelay, 0.0f);
        Put(kPsSpeedVariation, 0.0f);
        Put(kPsRotationSpeedVariation, 0.0f);
    }
    void TearDown() override
    {
        if (system_ != nullptr)
            system_->OnStageReset(0);
        if (node_ != nullptr)
            node_->Release();  // releases the data with it
        else if (data_ != nullptr)
            data_->Release();
        system_ = nullptr;
        node_ = nullptr;
        data_ = nullptr;
        ClearTypeModules();
    }
    template <class T>
    void Put(uint32_t key, const T& value)
    {
        test_support::PutCatalogueValue(data_, key, value);
    }
    // The system on a node at the origin, created as at load stage 0.
    CQBehaviourParticleSystem* System()
    {
        node_ = test_support::AddPlacedNode(sector_);
        node_->EntityInstance() = data_;
        system_ = new CQBehaviourParticleSystem(node_);
        node_->AddBehaviour(system_);
        system_->ReadEntityData(nullptr, 0);
        system_->Notify(&world_, 0);
        system_->ParticleBornCallback = &CountBorn;
        system_->ParticleBornUser = reinterpret_cast<uintptr_t>(&counts_);
        system_->ParticleDiedCallback = &CountDied;
        system_->ParticleDiedUser = reinterpret_cast<uintptr_t>(&counts_);
        system_->ParticleBounceCallback = &CountBounce;
        system_->ParticleBounceUser = reinterpret_cast<uintptr_t>(&counts_);
        return system_;
    }

    test_support::BehaviourFixture fixture_{32};
    test_support::TestWorld world_{"Particles"};
    CQSector* sector_ = world_.MakeSector("World", 5);
    test_support::ScopedTimeDelta step_{0.25f};
    CQEntityClass* data_ = nullptr;
    CQWorldNode* node_ = nullptr;
    CQBehaviourParticleSystem* system_ = nullptr;
    CallbackCounts counts_;
};

// --- emission ----------------------------------------------------------------------------------

struct EmissionCase {
    const char* name;
    int32_t capacity;
    float releaseTime;
    int32_t releaseNumber;
    float frame;
    int32_t live;
    float timerAfter;
};
void PrintTo(const EmissionCase& c, std::ostream* os) { *os << c.name; }

class CpuParticleEmission : public CpuParticles, public testing::WithParamInterface<EmissionCase> {};

TEST_P(CpuParticleEmission, ReleasesWhatTheFrameOwesAndDropsWhatDoesNotFit)
{
    const EmissionCase& c = GetParam();
    Put(kPsNoofParticles, c.capacity);
    Put(kPsReleaseTime, c.releaseTime);
    Put(kPsReleaseNumber, c.releaseNumber);
    CQBehaviourParticleSystem* system = System();
    EXPECT_EQ(system->Capacity, c.capacity);
    step_.Set(c.frame);
    system->OnSectorUpdate();
    EXPECT_EQ(system->LiveCount, c.live);
    EXPECT_EQ(counts_.born, c.live);
    EXPECT_FLOAT_EQ(system->EmissionTimer, c.timerAfter);
    // What did not fit is not carried over: a frame of nothing emits nothing more.
    step_.Set(0.0f);
    system->OnSectorUpdate();
    EXPECT_EQ(system->LiveCount, c.live);
}

const EmissionCase kEmissions[] = {
    // The timer reaches -1.2: three releases of three, and 0.3 s to the next.
    {"ThreeReleasesInALongFrame", 50, 0.5f, 3, 1.2f, 9, 0.3f},
    {"AFullArrayDropsTheRest", 5, 0.5f, 3, 1.2f, 5, 0.3f},
    {"OneReleaseExactly", 50, 0.5f, 2, 0.5f, 2, 0.0f},
    {"NothingBeforeTheTimerRunsOut", 50, 0.5f, 2, 0.0f, 0, 0.0f},
    // No release time would mean endless releases: nothing is emitted.
    {"ReleaseTimeZeroEmitsNothing", 50, 0.0f, 3, 1.2f, 0, 0.0f},
    {"NegativeReleaseTimeEmitsNothing", 50, -0.5f, 3, 1.2f, 0, 0.0f},
    {"NoParticlesAtAll", 0, 0.5f, 3, 1.2f, 0, 0.0f},
};
INSTANTIATE_TEST_SUITE_P(Effects, CpuParticleEmission, testing::ValuesIn(kEmissions),
                         test_support::CaseNameFrom(&EmissionCase::name));

struct RateCase {
    const char* name;
    float distance;
    float full;
    float zero;
    float factor;
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }
class CpuParticleRate : public testing::TestWithParam<RateCase> {};

TEST_P(CpuParticleRate, FallsInALineBetweenItsDistances)
{
    const RateCase& c = GetParam();
    EXPECT_FLOAT_EQ(ParticleRateFactor(c.distance, c.full, c.zero), c.factor);
}
const RateCase kRates[] = {
    {"Near", 0.0f, 100.0f, 300.0f, 1.0f},
    {"AtTheFullRateDistance", 100.0f, 100.0f, 300.0f, 1.0f},
    {"HalfWay", 200.0f, 100.0f, 300.0f, 0.5f},
    {"AQuarter", 250.0f, 100.0f, 300.0f, 0.25f},
    {"AtTheZeroRateDistance", 300.0f, 100.0f, 300.0f, 0.0f},
    {"Beyond", 5000.0f, 100.0f, 300.0f, 0.0f},
    // Both distances 0: the full-rate test is strict, so the factor is 0 even at 0.
    {"BothZero", 0.0f, 0.0f, 0.0f, 0.0f},
};
INSTANTIATE_TEST_SUITE_P(Effects, CpuParticleRate, testing::ValuesIn(kRates), test_support::CaseNameFrom(&RateCase::name));

TEST_F(CpuParticles, OneParticleDrawsTheGeneratorInItsOrder)
{
    Put(kPsNoofParticles, int32_t(4));
    Put(kPsReleaseTime, 1.0f);
    Put(kPsReleaseNumber, int32_t(1));
    Put(kPsReleaseDelay, -0.5f);
    Put(kPsLocalSpace, uint8_t(1));
    Put(kPsMinStart, 10.0f);
    Put(kPsMaxStart, 20.0f);
    Put(kPsLife, 2.0f);
    Put(kPsLifeVariation, 1.0f);
    Put(kPsRandomFirstFrame, uint8_t(1));
    Put(kPsRandomAnimation, uint8_t(1));
    Put(kPsNoofAnimations, int32_t(3));
    Put(kPsInitialRotation, 30.0f);
    Put(kPsInitialRotationVariation, 10.0f);
    Put(kPsRotationSpeed, 1.0f);
    Put(kPsRotationSpeedVariation, 0.5f);
    Put(kPsMinimumRotationSpeed, 0.0f);
    Put(kPsInitialSize, 50.0f);
    Put(kPsInitialSizeVariation, 20.0f);
    Put(kPsSizeDelta, 500.0f);
    Put(kPsSpreadX, 45.0f);
    Put(kPsSpreadY, 90.0f);
    Put(kPsSpeed, 100.0f);
    Put(kPsSpeedVariation, 20.0f);
    CQBehaviourParticleSystem* system = System();
    system->FrameAnimation.SetUp(4, 2, 0, 30.0f, 3);
    const ScopedSeed seed(0x1234567u);
    Lcg lcg{0x1234567u};
    step_.Set(0.0f);  // the release delay alone makes the emission due; nothing moves
    system->OnSectorUpdate();
    ASSERT_EQ(system->LiveCount, 1);
    const ParticleRecord& p = system->Particles[0];

    const float distance = 10.0f + lcg.Unit() * 10.0f;
    const float life = 2.0f + lcg.Unit() * 1.0f;
    const uint32_t startFrame = lcg.Next() % 8;
    const uint32_t animation = lcg.Next() % 3;
    const double rotation = (30.0 + double(lcg.Unit()) * 10.0) * kPsPi / 180.0;
    const double turns = 1.0 + (double(lcg.Unit()) - 0.5) * 0.5;
    const double halfSize = 25.0 + double(lcg.Unit()) * 20.0;
    const double x = double(lcg.Unit()) - 0.5;
    const double y = double(lcg.Unit()) - 0.5;
    const double speed = 100.0 + double(lcg.Unit()) * 20.0;
    const double a = x * 45.0 * kPsPi / 180.0;
    const double b = y * 90.0 * kPsPi / 180.0;
    const double direction[3] = {std::sin(b), -std::sin(a) * std::cos(b), std::cos(a) * std::cos(b)};

    EXPECT_FLOAT_EQ(p.life, life);
    EXPECT_FLOAT_EQ(p.initialLife, life);
    EXPECT_EQ(p.startFrame, startFrame);
    EXPECT_EQ(p.frame, startFrame);
    EXPECT_EQ(p.animation, animation);
    EXPECT_EQ(p.state & kParticleBorn, kParticleBorn);
    EXPECT_NEAR(p.rotation, rotation, 1e-5);
    EXPECT_NEAR(p.rotationSpeed, turns * 2.0 * kPsPi / life, 1e-4);
    EXPECT_NEAR(p.halfSize, halfSize, 1e-4);
    EXPECT_NEAR(p.sizeRate, 250.0 / life, 1e-3);
    EXPECT_NEAR(p.position.x, direction[0] * distance, 1e-4);
    EXPECT_NEAR(p.position.y, direction[1] * distance, 1e-4);
    EXPECT_NEAR(p.position.z, direction[2] * distance, 1e-4);
    EXPECT_EQ(p.position.w, 1.0f);
    EXPECT_NEAR(p.velocity.x, direction[0] * speed, 1e-3);
    EXPECT_NEAR(p.velocity.y, direction[1] * speed, 1e-3);
    EXPECT_NEAR(p.velocity.z, direction[2] * speed, 1e-3);
    EXPECT_EQ(bkRandomSeed, lcg.seed) << "ten draws, no more";
}

struct RotationCase {
    const char* name;
    float speed;
    float minimum;
    float life;
    double radiansASecond;
    double sizeRate;
};
void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.name; }
class CpuParticleRotation : public CpuParticles, public testing::WithParamInterface<RotationCase> {};

TEST_P(CpuParticleRotation, TurnsItsTurnsOverItsLife)
{
    const RotationCase& c = GetParam();
    Put(kPsNoofParticles, int32_t(1));
    Put(kPsReleaseTime, 1.0f);
    Put(kPsReleaseNumber, int32_t(1));
    Put(kPsReleaseDelay, -0.5f);
    Put(kPsRotationSpeed, c.speed);
    Put(kPsMinimumRotationSpeed, c.minimum);
    Put(kPsLife, c.life);
    Put(kPsSizeDelta, 100.0f);
    CQBehaviourParticleSystem* system = System();
    step_.Set(0.0f);
    ParticleRecord* p = system->EmitParticle(true);
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->rotationSpeed, c.radiansASecond, 1e-5);
    EXPECT_NEAR(p->sizeRate, c.sizeRate, 1e-5);
}
const RotationCase kRotations[] = {
    // 0.1 turns with a smallest size of 0.5 become 0.5 turns, the sign kept.
    {"RaisedToTheSmallest", 0.1f, 0.5f, 2.0f, 0.5 * 2.0 * kPsPi / 2.0, 25.0},
    {"RaisedKeepingItsSign", -0.1f, 0.5f, 2.0f, -0.5 * 2.0 * kPsPi / 2.0, 25.0},
    {"FastEnoughAlready", 2.0f, 0.5f, 4.0f, 2.0 * 2.0 * kPsPi / 4.0, 12.5},
    {"NoTurns", 0.0f, 0.5f, 2.0f, 0.0, 25.0},
    // A particle without life neither turns nor grows, rather than dividing by its zero life.
    {"NoLife", 1.0f, 0.0f, 0.0f, 0.0, 0.0},
};
INSTANTIATE_TEST_SUITE_P(Effects, CpuParticleRotation, testing::ValuesIn(kRotations),
                         test_support::CaseNameFrom(&RotationCase::name));

struct EmitterGridCase {
    const char* name;
    int32_t number;
    float spreadX;
    float spreadY;
    int32_t columns;
    float stepU;
    float stepV;
};
void PrintTo(const EmitterGridCase& c, std::ostream* os) { *os << c.name; }
class CpuParticleGrid : public CpuParticles, public testing::WithParamInterface<EmitterGridCase> {};

TEST_P(CpuParticleGrid, LaysTheEmissionOutOnAGrid)
{
    const EmitterGridCase& c = GetParam();
    Put(kPsNoofParticles, int32_t(32));
    Put(kPsReleaseNumber, c.number);
    Put(kPsSpreadX, c.spreadX);
    Put(kPsSpreadY, c.spreadY);
    CQBehaviourParticleSystem* system = System();
    EXPECT_EQ(system->GridColumns, c.columns);
    EXPECT_FLOAT_EQ(system->GridStepU, c.stepU);
    EXPECT_FLOAT_EQ(system->GridStepV, c.stepV);
}
const EmitterGridCase kEmitterGrids[] = {
    // sqrt(16 / (4 x 4)) = 1: four columns a quarter apart each way.
    {"Square", 16, 4.0f, 4.0f, 4, 0.25f, 0.25f},
    {"Wide", 4, 16.0f, 1.0f, 8, 0.125f, 2.0f},
    {"OnlyAcross", 3, 2.7f, 0.0f, 2, 1.0f, 0.0f},
    {"OnlyUp", 3, 0.0f, 5.5f, 5, 0.0f, 1.0f},
    {"NoSpread", 3, 0.0f, 0.0f, 1, 0.0f, 0.0f},
    // Less than one column would divide by zero when the grid is walked.
    {"NarrowerThanAColumn", 3, 0.5f, 0.0f, 1, 1.0f, 0.0f},
};
INSTANTIATE_TEST_SUITE_P(Effects, CpuParticleGrid, testing::ValuesIn(kEmitterGrids), test_support::CaseNameFrom(&EmitterGridCase::name));

TEST_F(CpuParticles, EvenSpreadWalksTheGridInEmissionOrder)
{
    Put(kPsNoofParticles, int32_t(16));
    Put(kPsReleaseTime, 1.0f);
    Put(kPsReleaseNumber, int32_t(16));
    Put(kPsReleaseDelay, -0.5f);
    Put(kPsSpreadX, 4.0f);
    Put(kPsSpreadY, 4.0f);
    Put(kPsEvenSpread, uint8_t(1));
    Put(kPsLocalSpace, uint8_t(1));
    Put(kPsSpeed, 1.0f);
    CQBehaviourParticleSystem* system = System();
    step_.Set(0.0f);
    system->OnSectorUpdate();
    ASSERT_EQ(system->LiveCount, 16);
    for (int i = 0; i < 16; ++i) {
        const double a = ((i % 4) * 0.25 - 0.5) * 4.0 * kPsPi / 180.0;
        const double b = ((i / 4) * 0.25 - 0.5) * 4.0 * kPsPi / 180.0;
        const Vector3& v = system->Particles[i].velocity;
        EXPECT_NEAR(v.x, std::sin(b), 1e-6) << i;
        EXPECT_NEAR(v.y, -std::sin(a) * std::cos(b), 1e-6) << i;
        EXPECT_NEAR(v.z, std::cos(a) * std::cos(b), 1e-6) << i;
    }
}

TEST_F(CpuParticles, ABurstIsSpreadAlongThePathTheNodeMoved)
{
    Put(kPsNoofParticles, int32_t(8));
    Put(kPsReleaseTime, 1.0f);
    Put(kPsReleaseNumber, int32_t(4));
    Put(kPsReleaseDelay, -0.5f);
    Put(kPsSpeed, 0.0f);
    CQBehaviourParticleSystem* system = System();
    node_->TransformField()->position = Vector3{40.0f, 0.0f, 0.0f, 1.0f};
    step_.Set(0.0f);
    system->OnSectorUpdate();
    ASSERT_EQ(system->LiveCount, 4);
    // Shares 4/4, 3/4, 2/4 and 1/4 of the way from the last position to the new one.
    const float expected[] = {40.0f, 30.0f, 20.0f, 10.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(system->Particles[i].position.x, expected[i]) << i;
    EXPECT_EQ(system->PreviousEmitterPosition.x, 40.0f);
}

// --- ageing, moving and running down ---------------------------------------------------------------

TEST_F(CpuParticles, ADeathCopiesTheLastParticleInAndTheRunDownEndsWithTheLast)
{
    Put(kPsNoofParticles, int32_t(4));
    Put(kPsReleaseTime, 100.0f);
    Put(kPsReleaseDelay, 100.0f);
    CQBehaviourParticleSystem* system = System();
    system->ActiveTime = 1000.0f;
    const float lives[] = {0.2f, 0.6f, 1.0f};
    for (float life : lives) {
        ParticleRecord* p = system->EmitParticle(true);
        ASSERT_NE(p, nullptr);
        p->life = life;
    }
    system->OnSectorUpdate();
    ASSERT_EQ(system->LiveCount, 2);
    EXPECT_FLOAT_EQ(system->Particles[0].life, 0.75f) << "the last record took the dead one's place";
    EXPECT_FLOAT_EQ(system->Particles[1].life, 0.35f);
    EXPECT_EQ(counts_.died, 1);
    system->SwitchOffEffect();
    system->OnSectorUpdate();
    EXPECT_EQ(system->LiveCount, 2) << "no emission, but the living run on";
    system->OnSectorUpdate();
    EXPECT_EQ(system->LiveCount, 1);
    EXPECT_EQ(system->EffectFlags & kEffectFinished, 0u) << "one particle still runs down";
    system->OnSectorUpdate();
    EXPECT_EQ(system->LiveCount, 0);
    EXPECT_EQ(counts_.died, 3);
    EXPECT_NE(system->EffectFlags & kEffectFinished, 0u) << "finished in the update the last died";
    EXPECT_EQ(system->ParticleFlags & kParticlesAlive, 0u);
}

TEST_F(CpuParticles, AFrozenSystemNeitherAgesNorFinishes)
{
    Put(kPsNoofParticles, int32_t(2));
    Put(kPsReleaseTime, 100.0f);
    Put(kPsReleaseDelay, 100.0f);
    CQBehaviourParticleSystem* system = System();
    ParticleRecord* p = system->EmitParticle(true);
    p->life = 0.1f;
    system->ParticleFlags |= kParticlesFrozen;
    system->SwitchOffEffect();
    for (int i = 0; i < 4; ++i)
        system->OnSectorUpdate();
    EXPECT_EQ(system->LiveCount, 1);
    EXPECT_FLOAT_EQ(system->Particles[0].life, 0.1f);
    EXPECT_EQ(system->EffectFlags & kEffectFinished, 0u);
    EXPECT_NE(system->ParticleFlags & kParticlesRotating, 0u);
}

TEST_F(CpuParticles, AParticleBelowTheFloorIsPutOnItAndBouncesBack)
{
    Put(kPsNoofParticles, int32_t(1));
    Put(kPsReleaseTime, 100.0f);
    Put(kPsReleaseDelay, 100.0f);
    Put(kPsCollideWithFloor, uint8_t(1));
    Put(kPsFloorCoefficient, 0.5f);
    Put(kPsFloorHeight, 0.0f);
    CQBehaviourParticleSystem* system = System();
    ParticleRecord* p = system->EmitParticle(true);
    p->position = Vector3{0.0f, 10.0f, 0.0f, 1.0f};
    p->velocity = Vector3{4.0f, -100.0f, 0.0f, 0.0f};
    system->OnSectorUpdate();
    EXPECT_EQ(p->position.y, 0.0f);
    EXPECT_EQ(p->position.x, 1.0f);
    EXPECT_EQ(p->velocity.y, 50.0f);
    EXPECT_EQ(counts_.bounced, 1);
    system->OnSectorUpdate();
    EXPECT_EQ(p->position.y, 12.5f) << "rising again, no second bounce";
    EXPECT_EQ(counts_.bounced, 1);
}

TEST_F(CpuParticles, AResetDropsEveryParticleWithoutCallbacks)
{
    Put(kPsNoofParticles, int32_t(3));
    Put(kPsReleaseDelay, 0.75f);
    CQBehaviourParticleSystem* system = System();
    system->EmitParticle(true);
    system->EmitParticle(true);
    system->EmissionTimer = -3.0f;
    system->Reset();
    EXPECT_EQ(system->LiveCount, 0);
    EXPECT_EQ(counts_.died, 0);
    EXPECT_EQ(system->EmissionTimer, 0.75f);
    EXPECT_EQ(system->ParticleFlags & kParticlesAlive, 0u);
}

TEST_F(CpuParticles, APrewarmWaitsForTheParticles)
{
    Put(kPsNoofParticles, int32_t(3));
    CQBehaviourParticleSystem* system = System();
    system->ReleaseParticles();
    system->ActiveTime = 100.0f;
    system->PrewarmSteps = 3;
    system->PrewarmTime = 0.75f;
    system->ApplyPrewarm();
    EXPECT_NE(system->EffectFlags & kEffectPrewarmPending, 0u);
    system->CreateParticles();
    system->ApplyPrewarm();
    EXPECT_EQ(system->EffectFlags & kEffectPrewarmPending, 0u);
    EXPECT_FLOAT_EQ(system->Timer, 0.75f);
}

// --- bounds --------------------------------------------------------------------------------------

TEST_F(CpuParticles, BoundsFromTheDesignerDataCoverTheFarthestReach)
{
    Put(kPsNoofParticles, int32_t(4));
    Put(kPsLife, 2.0f);
    Put(kPsLifeVariation, 1.0f);
    Put(kPsSpeed, 100.0f);
    Put(kPsSpeedVariation, 20.0f);
    Put(kPsMaxStart, 5.0f);
    Put(kPsApplyGravity, uint8_t(1));  // the default gravity, 980 down
    Put(kPsInitialSize, 50.0f);
    Put(kPsInitialSizeVariation, 20.0f);
    Put(kPsSizeDelta, 500.0f);
    CQBehaviourParticleSystem* system = System();
    node_->Flags() &= ~kNodeDynamicBounds;
    float box[8];
    float radius = 0.0f;
    ASSERT_TRUE(system->GetLocalBounds(box, &radius));
    // a = 3 s: reach 120 x 3 + 5 + 9 x 980 / 2 = 4775; half extent 3 x 500 / 2 + 70 + 4775.
    const float half = 5595.0f;
    EXPECT_FLOAT_EQ(radius, half);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(box[k], -half);
        EXPECT_FLOAT_EQ(box[4 + k], half);
    }
}

TEST_F(CpuParticles, BoundsFromTheParticlesHoldTheOriginAndEveryParticle)
{
    Put(kPsNoofParticles, int32_t(4));
    Put(kPsLocalSpace, uint8_t(1));
    Put(kPsInitialSize, 10.0f);
    Put(kPsInitialSizeVariation, 0.0f);
    Put(kPsSizeDelta, 0.0f);
    CQBehaviourParticleSystem* system = System();
    ASSERT_NE(node_->Flags() & kNodeDynamicBounds, 0u) << "created systems follow their particles";
    system->ParticleFlags |= kParticlesFullBounds;
    const Vector3 at[] = {{5.0f, 1.0f, -2.0f, 1.0f}, {-3.0f, 8.0f, 4.0f, 1.0f}};
    for (const Vector3& v : at)
        system->EmitParticle(true)->position = v;
    float box[8];
    float radius = 0.0f;
    ASSERT_TRUE(system->GetLocalBounds(box, &radius));
    // Grown by 0.4 x 10 / 2 = 2 on every side.
    const float lo[3] = {-5.0f, -2.0f, -4.0f};
    const float hi[3] = {7.0f, 10.0f, 6.0f};
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(box[k], lo[k]);
        EXPECT_FLOAT_EQ(box[4 + k], hi[k]);
    }
    EXPECT_FLOAT_EQ(radius, std::sqrt(49.0f + 100.0f + 36.0f));
}


// --- drawing -------------------------------------------------------------------------------------

TEST(CpuParticleDrawing, QuadAxesByOrientationMode)
{
    const Vector3 up{0.0f, 0.6f, 0.8f, 0.0f};
    const Vector3 right{1.0f, 0.0f, 0.0f, 0.0f};
    struct {
        int mode;
        Vector3 u, w;
    } const cases[] = {
        {1, {0, 1, 0, 0}, {0, 0, 1, 0}},
        {2, {1, 0, 0, 0}, {0, 0, 1, 0}},
        {3, {0, 1, 0, 0}, {1, 0, 0, 0}},
        {0, up, right},
        {7, up, right},
    };
    for (const auto& c : cases) {
        Vector3 u;
        Vector3 w;
        ParticleQuadAxes(c.mode, up, right, &u, &w);
        EXPECT_EQ(u.x, c.u.x) << c.mode;
        EXPECT_EQ(u.y, c.u.y) << c.mode;
        EXPECT_EQ(u.z, c.u.z) << c.mode;
        EXPECT_EQ(w.x, c.w.x) << c.mode;
        EXPECT_EQ(w.y, c.w.y) << c.mode;
        EXPECT_EQ(w.z, c.w.z) << c.mode;
    }
}

TEST(CpuParticleDrawing, FadesOutFirstThenIn)
{
    struct {
        float life, initial, fadeIn, fadeOut, fade;
    } const cases[] = {
        {0.8f, 0.8f, 0.5f, 0.5f, 0.0f},  // just born
        {0.6f, 0.8f, 0.5f, 0.5f, 0.4f},  // 0.2 s old
        {0.5f, 0.8f, 0.5f, 0.5f, 0.6f},  // 0.3 s old, the last moment before fading out
        {0.4f, 0.8f, 0.5f, 0.5f, 0.8f},  // fading in and out: the fade-out wins
        {0.25f, 0.8f, 0.5f, 0.5f, 0.5f},
        {0.8f, 0.8f, 0.0f, 0.0f, 1.0f},  // fade times of 0 never fade
        {2.0f, 4.0f, 0.5f, 0.5f, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(ParticleFade(c.life, c.initial, c.fadeIn, c.fadeOut), c.fade) << c.life;
}

TEST(CpuParticleDrawing, ColoursByLifeThroughTheChannelConversion)
{
    ParticleSettings s;
    ParticleRecord p{};
    // Constant: the start colour, its alpha 100 x int(0.4 x 256) >> 8 = 39, doubled to 78.
    const uint8_t constant[4] = {127, 64, 0, 100};
    std::copy(constant, constant + 4, s.startColour);
    s.fadeIn = 0.5f;
    s.fadeOut = 0.5f;
    p.life = 0.6f;
    p.initialLife = 0.8f;
    EXPECT_EQ(ParticleColour(s, p, true), 0x4EFF8000u);
    // By life: a quarter of the life left is a quarter start, three quarters end.
    const uint8_t start[4] = {100, 0, 50, 127};
    const uint8_t end[4] = {0, 100, 50, 27};
    std::copy(start, start + 4, s.startColour);
    std::copy(end, end + 4, s.endColour);
    s.fadeIn = 0.0f;
    s.fadeOut = 0.0f;
    p.life = 1.0f;
    p.initialLife = 4.0f;
    // r 25, g 75, b 50, a 31.75 + 20.25 = 52; each doubled.
    EXPECT_EQ(ParticleColour(s, p, false), 0x68329664u);
    s.fadeOut = 2.0f;  // half faded out
    EXPECT_EQ(ParticleColour(s, p, false), 0x34329664u);
}

TEST(CpuParticleDrawing, CellsOfSeveralAnimations)
{
    struct {
        int32_t animations;
        int32_t columns;
        float width, height;
    } const cases[] = {
        {1, 0, 1.0f, 1.0f},
        {2, 2, 0.5f, 1.0f},
        {4, 2, 0.5f, 0.5f},
        {8, 4, 0.25f, 0.5f},
        {9, 3, 1.0f / 3.0f, 1.0f / 3.0f},
    };
    for (const auto& c : cases) {
        const ParticleCells cells = ParticleCellGrid(c.animations);
        EXPECT_EQ(cells.columns, c.columns) << c.animations;
        EXPECT_FLOAT_EQ(cells.width, c.width) << c.animations;
        EXPECT_FLOAT_EQ(cells.height, c.height) << c.animations;
    }
}

TEST(CpuParticleDrawing, FramesByLifeOrByRate)
{
    ParticleRecord p{};
    p.startFrame = 3;
    p.frame = 5;
    p.life = 1.0f;
    p.initialLife = 4.0f;
    EXPECT_EQ(ParticleFrameByLife(p, 8, false, 0.0f), 1) << "3 + int(8 x 0.75), wrapped";
    p.life = 3.65f;  // 0.35 s old
    EXPECT_EQ(ParticleFrameByLife(p, 8, true, 10.0f), 6) << "3 + int(3.5)";
    EXPECT_EQ(ParticleFrameByLife(p, 8, true, 0.0f), 5) << "no rate: the frame stays";
    EXPECT_EQ(ParticleFrameByLife(p, 1, false, 0.0f), 5) << "one frame: nothing to choose";
    EXPECT_EQ(ParticleFrameByLife(p, 256, false, 0.0f), uint8_t(3 + int(256 * (1.0f - 3.65f / 4.0f))));
}

TEST_F(CpuParticles, ARotationOfNinetyDegreesSwapsTheAxes)
{
    ParticleRecord p{};
    p.position = Vector3{10.0f, 20.0f, 30.0f, 1.0f};
    p.velocity = Vector3{4.0f, 0.0f, 0.0f, 0.0f};
    p.halfSize = 2.0f;
    p.rotation = float(kPsPi / 2.0);
    const Vector3 u{1.0f, 0.0f, 0.0f, 0.0f};
    const Vector3 w{0.0f, 0.0f, 1.0f, 0.0f};
    ParticleVertex quad[4];
    const FrameUvRect rect{0.25f, 0.5f, 0.75f, 1.0f};
    WriteParticleCorners(quad, p, u, w, false, 0x11223344u, rect);
    // Unturned: T = W, V = U; corner 0 is P + T k/2 - V k/2 with k/2 = sqrt 2.
    const double h = std::sqrt(2.0);
    EXPECT_NEAR(quad[0].x, 10.0 - h, 1e-5);
    EXPECT_NEAR(quad[0].z, 30.0 + h, 1e-5);
    EXPECT_NEAR(quad[0].sx, 2.0 - 0.5, 1e-6) << "half the velocity plus the unit offset";
    EXPECT_NEAR(quad[0].sz, 0.5, 1e-6);
    for (const ParticleVertex& v : quad) {
        const double d = std::hypot(v.x - 10.0, v.y - 20.0, v.z - 30.0);
        EXPECT_NEAR(d, 2.0, 1e-5) << "every corner at the half size";
        EXPECT_EQ(v.colour, 0x11223344u);
    }
    const float us[4] = {0.75f, 0.75f, 0.25f, 0.25f};
    const float vs[4] = {1.0f, 0.5f, 1.0f, 0.5f};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(quad[c].u, us[c]) << c;
        EXPECT_EQ(quad[c].v, vs[c]) << c;
    }
    // Turned by 90 degrees: T = U, V = -W, so corner 0 is P + U h + W h.
    WriteParticleCorners(quad, p, u, w, true, 0, rect);
    EXPECT_NEAR(quad[0].x, 10.0 + h, 1e-5);
    EXPECT_NEAR(quad[0].y, 20.0, 1e-5);
    EXPECT_NEAR(quad[0].z, 30.0 + h, 1e-5);
    EXPECT_NEAR(quad[3].x, 10.0 - h, 1e-5);
    EXPECT_NEAR(quad[3].z, 30.0 - h, 1e-5);
}

struct SortCase {
    const char* name;
    int32_t sortMode;
    int32_t blendMode;
    uint32_t flags;
    bool camera;
    std::vector<int32_t> drawn;  // particle indices in drawing order; none: array order
};
void PrintTo(const SortCase& c, std::ostream* os) { *os << c.name; }
class CpuParticleSort : public CpuParticles, public testing::WithParamInterface<SortCase> {};

TEST_P(CpuParticleSort, DrawsTheLargestKeyFirstWhenItSorts)
{
    const SortCase& c = GetParam();
    Put(kPsNoofParticles, int32_t(3));
    Put(kPsSortParticles, c.sortMode);
    Put(kPsBlendMode, c.blendMode);
    Put(kPsOrientation, int32_t(2));
    CQBehaviourParticleSystem* system = System();
    system->ParticleFlags |= c.flags;
    // Ages 0.5, 2 and 1 s; x 30, 10, 20; y 1, 2, 3; all at distances 900, 100, 400 from x = 0.
    const float ages[] = {0.5f, 2.0f, 1.0f};
    const float xs[] = {30.0f, 10.0f, 20.0f};
    for (int i = 0; i < 3; ++i) {
        ParticleRecord* p = system->EmitParticle(true);
        p->initialLife = 5.0f;
        p->life = 5.0f - ages[i];
        p->position = Vector3{xs[i], float(i + 1), 0.0f, 1.0f};
    }
    const Vector3 camera{0.0f, 0.0f, 0.0f, 1.0f};
    SortPair pairs[3];
    const int32_t sorted = SortParticlePairs(*system, c.camera ? &camera : nullptr, pairs);
    EXPECT_EQ(sorted, c.drawn.empty() ? 0 : 3);
    ParticleVertex quads[12];
    const Vector3 up{0, 1, 0, 0};
    const Vector3 right{1, 0, 0, 0};
    ASSERT_EQ(WriteParticleQuads(*system, up, right, sorted > 0 ? pairs : nullptr, sorted, quads), 12u);
    const std::vector<int32_t> drawn = c.drawn.empty() ? std::vector<int32_t>{0, 1, 2} : c.drawn;
    for (int q = 0; q < 3; ++q) {
        const float centre = (quads[4 * q].x + quads[4 * q + 3].x) / 2.0f;
        EXPECT_FLOAT_EQ(centre, xs[drawn[size_t(q)]]) << q;
    }
}
const SortCase kSorts[] = {
    {"OldestFirst", 1, 0, 0, true, {1, 2, 0}},
    {"ByXLargestFirst", 3, 0, 0, true, {0, 2, 1}},
    {"ByYLargestFirst", 4, 0, 0, true, {2, 1, 0}},
    {"FarthestFirst", 2, 0, 0, true, {0, 2, 1}},
    {"ModeZeroKeepsArrayOrder", 0, 0, 0, true, {}},
    {"AdditiveNeedsNoOrder", 1, 1, 0, true, {}},
    {"AdditiveAlphaNeedsNoOrder", 1, 2, 0, true, {}},
    {"NoBlendingNeedsNoOrder", 1, 4, 0, true, {}},
    {"NoSortFlag", 1, 0, kParticlesNoSort, true, {}},
    {"NoCamera", 1, 0, 0, false, {}},
};
INSTANTIATE_TEST_SUITE_P(Effects, CpuParticleSort, testing::ValuesIn(kSorts),
                         test_support::CaseNameFrom(&SortCase::name));

TEST_F(CpuParticles, FramesAreMappedIntoTheParticlesAnimationCell)
{
    Put(kPsNoofParticles, int32_t(2));
    Put(kPsNoofAnimations, int32_t(8));
    CQBehaviourParticleSystem* system = System();
    system->FrameAnimation.SetUp(2, 1, 0, 30.0f, 8);
    ParticleRecord* p = system->EmitParticle(true);
    p->animation = 5;  // column 1, row 1 of four half-width columns
    p->startFrame = 0;
    p->initialLife = 4.0f;
    p->life = 1.0f;  // three quarters through: frame int(2 x 0.75) = 1
    ParticleVertex quad[4];
    const Vector3 up{0, 1, 0, 0};
    const Vector3 right{1, 0, 0, 0};
    ASSERT_EQ(WriteParticleQuads(*system, up, right, nullptr, 0, quad), 4u);
    EXPECT_EQ(p->frame, 1);
    // Frame 1 is (0.5, 0, 1, 1); in cell (1, 1) of 0.25 x 0.5 cells: u 0.375 to 0.5, v 0.5 to 1.
    EXPECT_FLOAT_EQ(quad[0].u, 0.5f);
    EXPECT_FLOAT_EQ(quad[0].v, 1.0f);
    EXPECT_FLOAT_EQ(quad[3].u, 0.375f);
    EXPECT_FLOAT_EQ(quad[3].v, 0.5f);
}

// --- determinism -----------------------------------------------------------------------------------

constexpr char kCpuParticleRecordVariable[] = "WENDRAL_CPU_PARTICLE_RECORD";

// 600 frames of a busy system on a fixed seed: random directions, sizes, lives and spins,
// gravity, damping and a floor; the record holds every live particle and the seed.
class CpuParticleRun : public CpuParticles {
protected:
    std::vector<uint8_t> Run()
    {
        Put(kPsNoofParticles, int32_t(200));
        Put(kPsReleaseTime, 0.05f);
        Put(kPsReleaseNumber, int32_t(3));
        Put(kPsLife, 1.5f);
        Put(kPsLifeVariation, 1.0f);
        Put(kPsSpeed, 300.0f);
        Put(kPsSpeedVariation, 150.0f);
        Put(kPsSpreadX, 60.0f);
        Put(kPsSpreadY, 40.0f);
        Put(kPsApplyGravity, uint8_t(1));
        Put(kPsDamping, 0.3f);
        Put(kPsCollideWithFloor, uint8_t(1));
        Put(kPsFloorCoefficient, 0.6f);
        Put(kPsFloorHeight, -50.0f);
        Put(kPsRotationSpeed, 1.0f);
        Put(kPsRotationSpeedVariation, 2.0f);
        Put(kPsInitialSizeVariation, 10.0f);
        CQBehaviourParticleSystem* system = System();
        system->EffectFlags |= kEffectEndless;
        const ScopedSeed seed(0xC0FFEE11u);
        step_.Set(1.0f / 60.0f);
        for (int frame = 0; frame < 600; ++frame) {
            node_->TransformField()->position.x = float(frame % 120) * 2.0f;
            system->OnSectorUpdate();
        }
        std::vector<uint8_t> out;
        const auto put = [&out](const void* p, size_t n) {
            const auto* b = static_cast<const uint8_t*>(p);
            out.insert(out.end(), b, b + n);
        };
        put(&system->LiveCount, sizeof system->LiveCount);
        for (int32_t i = 0; i < system->LiveCount; ++i) {
            const ParticleRecord& p = system->Particles[i];
            put(&p.position, sizeof p.position);
            put(&p.velocity, sizeof p.velocity);
            put(&p.halfSize, 6 * sizeof(float));
            put(&p.frame, 4);
        }
        put(&bkRandomSeed, sizeof bkRandomSeed);
        return out;
    }
};

TEST_F(CpuParticleRun, SixHundredFramesRepeatBitForBitHereAndInAnotherProcess)
{
    const std::vector<uint8_t> first = Run();
    int32_t live = 0;
    std::memcpy(&live, first.data(), sizeof live);
    EXPECT_GT(live, 50) << "the system is busy";
    TearDown();
    SetUp();
    const std::vector<uint8_t> second = Run();
    EXPECT_EQ(test_support::FirstDifference(first, second), first.size());
    test_support::ExpectSameRecordFromAnotherProcess(first, "engine_tests.exe",
                                                     "CpuParticleRun.DISABLED_WritesItsRecordForAnotherProcess",
                                                     kCpuParticleRecordVariable);
}

// Run only by the test above, in its own process.
TEST_F(CpuParticleRun, DISABLED_WritesItsRecordForAnotherProcess)
{
    test_support::WriteRecordForAnotherProcess(kCpuParticleRecordVariable, Run());
}

} // namespace
