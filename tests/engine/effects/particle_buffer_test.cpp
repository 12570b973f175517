// The two quad writers against the corner rule worked out here: the immediate writer's vertices
// keep the bits of the rule evaluated corner by corner (P + T k (+-1/2) + V k (+-1/2)), for turned
// and unturned, fading and constant-coloured particles; the buffer writer's 52-byte vertices put
// the same corners with its own texture corners, -T/2 at offset 36, and its frame by life
// without the start frame (or the start frame when the first frame is random).

#include "engine/designer/engine_type_module.h"
#include "engine/effects/particle_draw.h"
#include "engine/effects/particle_system.h"
#include "engine/world/world_node.h"
#include "support/case_names.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

constexpr uint32_t kPbNoofParticles = 0x34803b53;
constexpr uint32_t kPbStartColour = 0xa7c38f1e;
constexpr uint32_t kPbEndColour = 0x3f530924;
constexpr uint32_t kPbFadeIn = 0xa962e68a;
constexpr uint32_t kPbFadeOut = 0xae912bba;
constexpr uint32_t kPbOrientation = 0x991e3d59;
constexpr uint32_t kPbRandomFirstFrame = 0xe79088bd;
constexpr uint32_t kPbReleaseDelay = 0x003baa1e;
constexpr uint32_t kPbLife = 0xecb594e0;

// One particle of the tables.
struct PbParticle {
    float x, y, z, vx, vy, vz, halfSize, rotation, life, initialLife;
};
const PbParticle kPbParticles[] = {
    {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 4.0f, 4.0f},
    {-7.25f, 0.125f, 100.5f, 3.0f, -9.0f, 0.5f, 0.3f, 1.2f, 0.1f, 2.0f},
    {1e4f, -3e3f, 0.001f, -1.0f, 2.0f, 3.0f, 17.0f, -2.5f, 1.9f, 2.0f},
    {0.0f, -0.0f, 5.0f, 0.0f, 0.0f, -0.0f, 2.0f, 3.14159265f, 0.75f, 1.5f},
};

struct PbColourCase {
    const char* name;
    uint8_t start[4];
    uint8_t end[4];
    float fadeIn, fadeOut;
    bool rotating;
    int32_t orientation;
};
void PrintTo(const PbColourCase& c, std::ostream* os) { *os << c.name; }

// The corners of the rule, each sum in the order it is written, and the particle's colour.
void RuleCorners(const ParticleRecord& p, const Vector3& u, const Vector3& w, bool rotating, uint32_t colour,
                 ParticleVertex out[4])
{
    const float s = rotating ? std::sin(p.rotation) : 0.0f;
    const float c = rotating ? std::cos(p.rotation) : 1.0f;
    const float t[3] = {u.x * s + w.x * c, u.y * s + w.y * c, u.z * s + w.z * c};
    const float v[3] = {u.x * c - w.x * s, u.y * c - w.y * s, u.z * c - w.z * s};
    const float k = p.halfSize * 1.4142135f;
    const float centre[3] = {p.position.x, p.position.y, p.position.z};
    const float velocity[3] = {p.velocity.x, p.velocity.y, p.velocity.z};
    const float signs[4][2] = {{0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {-0.5f, 0.5f}};
    const float us[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    const float vs[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    for (int n = 0; n < 4; ++n) {
        float* at = &out[n].x;
        float* second = &out[n].sx;
        for (int i = 0; i < 3; ++i) {
            at[i] = centre[i] + t[i] * k * signs[n][0] + v[i] * k * signs[n][1];
            second[i] = velocity[i] * 0.5f + t[i] * signs[n][0] + v[i] * signs[n][1];
        }
        out[n].colour = colour;
        out[n].u = us[n];
        out[n].v = vs[n];
    }
}

class ParticleBufferWriter : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        data_ = test_support::NewRegisteredInstance("DefaultParticleSystem");
        ASSERT_NE(data_, nullptr);
        Put(kPbNoofParticles, int32_t(8));
        Put(kPbReleaseDelay, 100.0f);
        Put(kPbLife, 10.0f);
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
    CQBehaviourParticleSystem* System()
    {
        node_ = test_support::AddPlacedNode(sector_);
        node_->EntityInstance() = data_;
        system_ = new CQBehaviourParticleSystem(node_);
        node_->AddBehaviour(system_);
        system_->ReadEntityData(nullptr, 0);
        system_->Notify(&world_, 0);
        for (const PbParticle& at : kPbParticles) {
            ParticleRecord* p = system_->EmitParticle(true);
            if (p == nullptr)
                return system_;
            p->position = Vector3{at.x, at.y, at.z, 1.0f};
            p->velocity = Vector3{at.vx, at.vy, at.vz, 0.0f};
            p->halfSize = at.halfSize;
            p->rotation = at.rotation;
            p->life = at.life;
            p->initialLife = at.initialLife;
            p->startFrame = 1;
            p->animation = 0;
        }
        return system_;
    }

    test_support::BehaviourFixture fixture_{32};
    test_support::TestWorld world_{"ParticleBuffers"};
    CQSector* sector_ = world_.MakeSector("World", 5);
    test_support::ScopedTimeDelta step_{0.0f};
    CQEntityClass* data_ = nullptr;
    CQWorldNode* node_ = nullptr;
    CQBehaviourParticleSystem* system_ = nullptr;
};

class ParticleQuadBits : public ParticleBufferWriter, public testing::WithParamInterface<PbColourCase> {};

TEST_P(ParticleQuadBits, KeepTheBitsOfTheCornerRule)
{
    const PbColourCase& c = GetParam();
    Put(kPbStartColour, c.start);
    Put(kPbEndColour, c.end);
    Put(kPbFadeIn, c.fadeIn);
    Put(kPbFadeOut, c.fadeOut);
    Put(kPbOrientation, c.orientation);
    CQBehaviourParticleSystem* system = System();
    ASSERT_EQ(system->LiveCount, 4);
    if (c.rotating)
        system->ParticleFlags |= kParticlesRotating;
    const bool constant = (system->ParticleFlags & kParticlesConstantColour) != 0;
    EXPECT_EQ(constant, std::memcmp(c.start, c.end, 4) == 0);
    // A camera turned off every axis, with a negative zero in its right row.
    const Vector3 up{0.28f, 0.91f, -0.30f, 0.0f};
    const Vector3 right{0.96f, -0.0f, 0.28f, 0.0f};
    std::vector<ParticleVertex> written(16);
    ASSERT_EQ(WriteParticleQuads(*system, up, right, nullptr, 0, written.data()), 16u);
    Vector3 u;
    Vector3 w;
    ParticleQuadAxes(c.orientation, up, right, &u, &w);
    for (int i = 0; i < 4; ++i) {
        const ParticleRecord& p = system->Particles[i];
        ParticleVertex rule[4];
        RuleCorners(p, u, w, c.rotating, ParticleColour(system->Settings(), p, constant), rule);
        EXPECT_EQ(std::memcmp(rule, &written[size_t(4 * i)], sizeof rule), 0) << "particle " << i;
    }
}
const PbColourCase kPbColourCases[] = {
    {"ConstantUnfadedCameraFacing", {127, 64, 0, 127}, {127, 64, 0, 127}, 0.0f, 0.0f, false, 0},
    {"ConstantFadingTurned", {10, 20, 30, 100}, {10, 20, 30, 100}, 0.5f, 1.0f, true, 0},
    {"BlendedFadingFixedAxes", {127, 0, 0, 127}, {0, 0, 127, 60}, 0.25f, 0.5f, false, 2},
    {"BlendedUnfadedTurnedFixedAxes", {127, 127, 127, 127}, {0, 1, 2, 3}, 0.0f, 0.0f, true, 3},
};
INSTANTIATE_TEST_SUITE_P(Effects, ParticleQuadBits, testing::ValuesIn(kPbColourCases),
                         test_support::CaseNameFrom(&PbColourCase::name));

struct PbFrameCase {
    const char* name;
    uint8_t framesX, framesY;
    bool randomFirstFrame;
    // The frames of the four particles (start frame 1; lives 4/4, 0.1/2, 1.9/2, 0.75/1.5).
    uint8_t frames[4];
};
void PrintTo(const PbFrameCase& c, std::ostream* os) { *os << c.name; }
class ParticleBufferFrames : public ParticleBufferWriter, public testing::WithParamInterface<PbFrameCase> {};

TEST_P(ParticleBufferFrames, SameCornersWithTheBuffersTextureCornersAndHalfT)
{
    const PbFrameCase& c = GetParam();
    Put(kPbRandomFirstFrame, uint8_t(c.randomFirstFrame ? 1 : 0));
    CQBehaviourParticleSystem* system = System();
    ASSERT_EQ(system->LiveCount, 4);
    system->ParticleFlags |= kParticlesRotating;
    system->FrameAnimation.SetUp(c.framesX, c.framesY, 0, 30.0f, 1);
    const int frameCount = c.framesX * c.framesY;
    const Vector3 up{0.0f, 1.0f, 0.0f, 0.0f};
    const Vector3 right{0.6f, 0.0f, 0.8f, 0.0f};
    std::vector<ParticleVertex> quads(16);
    // The immediate writer stores its own frames in the particles: keep them apart.
    std::vector<ParticleRecord> kept(system->Particles, system->Particles + 4);
    ASSERT_EQ(WriteParticleQuads(*system, up, right, nullptr, 0, quads.data()), 16u);
    std::copy(kept.begin(), kept.end(), system->Particles);
    std::vector<ParticleBufferVertex> buffer(16);
    for (ParticleBufferVertex& v : buffer)
        v.tw = 12345.0f;
    ASSERT_EQ(WriteParticleBufferQuads(*system, up, right, nullptr, 0, buffer.data()), 16u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ParticleRecord& p = system->Particles[i];
        const float fw = 1.0f / float(c.framesX);
        const float fh = 1.0f / float(c.framesY);
        const int frame = frameCount >= 2 ? c.frames[i] : -1;
        if (frameCount >= 2) {
            EXPECT_EQ(p.frame, c.frames[i]);
        }
        // Frame rectangles by row: frame f at column f mod X, row f div X.
        const float left = frame >= 0 ? float(frame % c.framesX) * fw : 0.0f;
        const float top = frame >= 0 ? float(frame / c.framesX) * fh : 0.0f;
        const float expectU[4] = {frame >= 0 ? left + fw : 0.0f, frame >= 0 ? left + fw : 0.0f,
                                  frame >= 0 ? left : 1.0f, frame >= 0 ? left : 1.0f};
        const float expectV[4] = {frame >= 0 ? top : 0.0f, frame >= 0 ? top + fh : 1.0f, frame >= 0 ? top : 0.0f,
                                  frame >= 0 ? top + fh : 1.0f};
        // -T/2 with T = U sin theta + W cos theta.
        const double s = std::sin(double(p.rotation));
        const double co = std::cos(double(p.rotation));
        const double tx = -(0.0 * s + 0.6 * co) / 2.0, ty = -(1.0 * s) / 2.0, tz = -(0.8 * co) / 2.0;
        for (int n = 0; n < 4; ++n) {
            const ParticleBufferVertex& b = buffer[size_t(4 * i + n)];
            const ParticleVertex& q = quads[size_t(4 * i + n)];
            EXPECT_EQ(std::memcmp(&b, &q, 24), 0) << "corner and second position as the immediate writer's";
            EXPECT_EQ(b.colour, q.colour);
            EXPECT_NEAR(b.u, expectU[n], 1e-6) << n;
            EXPECT_NEAR(b.v, expectV[n], 1e-6) << n;
            EXPECT_NEAR(b.tx, tx, 1e-6);
            EXPECT_NEAR(b.ty, ty, 1e-6);
            EXPECT_NEAR(b.tz, tz, 1e-6);
            EXPECT_EQ(b.tw, 12345.0f) << "the fourth float is not written";
        }
    }
}
// Shares of life gone: 0, 0.95, 0.05, 0.5.
const PbFrameCase kPbFrameCases[] = {
    {"NoFramesLayTheTextureAcross", 1, 1, false, {0, 0, 0, 0}},
    {"TwoByOneByLifeWithoutTheStartFrame", 2, 1, false, {0, 1, 0, 1}},
    {"FourByTwoByLife", 4, 2, false, {0, 7, 0, 4}},
    {"RandomFirstFrameStaysOnItsStartFrame", 4, 2, true, {1, 1, 1, 1}},
};
INSTANTIATE_TEST_SUITE_P(Effects, ParticleBufferFrames, testing::ValuesIn(kPbFrameCases),
                         test_support::CaseNameFrom(&PbFrameCase::name));

TEST(ParticleBufferFrame, TheEndOfLifeShowsTheLastFrameNotOnePastIt)
{
    ParticleRecord p{};
    p.initialLife = 2.0f;
    p.startFrame = 3;
    const struct {
        float life;
        uint16_t frames;
        bool random;
        uint8_t frame;
    } cases[] = {{2.0f, 8, false, 0}, {1.0f, 8, false, 4}, {0.0f, 8, false, 7},
                 {-1.0f, 8, false, 7}, {1.0f, 8, true, 3},  {1.0f, 1, false, 3}};
    for (const auto& c : cases) {
        p.life = c.life;
        EXPECT_EQ(ParticleBufferFrame(p, c.frames, c.random), c.frame) << c.life << " " << c.frames;
    }
}

} // namespace
