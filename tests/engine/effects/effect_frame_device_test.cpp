// The effects drawn by a world's frame on Wine's Direct3D 9 (the world gathers the nodes that ask
// to draw and calls their draw stage), read back: the electricity bolt's ribbon, rising or falling,
// whatever culling the frame found set; the single trail's strip along the path its node took,
// either way along it, in its own colour whatever texture an earlier draw left on stage 0; the
// sparks' streak along the spark's flight; and a CPU particle quad in its colour.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/texture.h"
#include "display/startup/resource_handlers.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/current_world.h"
#include "engine/designer/engine_type_module.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_instance.h"
#include "engine/effects/actor_particles.h"
#include "engine/effects/electricity.h"
#include "engine/effects/particle_system.h"
#include "engine/effects/single_trail.h"
#include "engine/effects/spark_effect.h"
#include "engine/registry/value_layout.h"
#include "engine/world/render_items.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "support/case_names.h"
#include "support/display_session.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/pixel_channels.h"
#include "support/rigid_model_scope.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>

namespace {

using test_support::Channel;

constexpr int kFxWindow = 64;
constexpr float kFxDistance = 10.0f;
constexpr float kFxFov = 1.0f;

int FxColumn(float x)
{
    const double half = std::tan(kFxFov / 2.0) * kFxDistance;
    return int(std::lround(kFxWindow / 2.0 + x / half * kFxWindow / 2.0));
}
int FxRow(float y)
{
    const double half = std::tan(kFxFov / 2.0) * kFxDistance;
    return int(std::lround(kFxWindow / 2.0 - y / half * kFxWindow / 2.0));
}

// A drawing world of one active sector seen from 10 before the origin along +z, with the
// world's dynamic vertices; nodes added through Place are drawn by the frame when their
// behaviours ask to draw.
class FxScene {
public:
    FxScene() : fixture_(16), world_("EffectFrame")
    {
        world_.renderItems.Allocate(16);
        world_.renderCallbacks.Allocate(8);
        world_.AllocateVisibility();
        sector_ = world_.MakeSector("World", 7);
        sector_->sectorFlags |= kSectorActive;
        world_.vertexArrays[1].Init(0, 4096);
        world_.currentVertexArray = &world_.vertexArrays[1];
        camera_.position = Vector3{0.0f, 0.0f, -kFxDistance, 1.0f};
        // Where the world measures its nodes' distances from.
        world_.cameraPosition = camera_.position;
        camera_.rotation = Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
        savedCamera_ = g_currentCamera;
        g_currentCamera = &camera_;
        const Matrix44 view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -kFxDistance, 1}}};
        bdSetCameraMatrix(view);
        bdSetNearFarPlanes(1.0f, 100.0f);
        bdSetFieldOfView(kFxFov, kFxFov);
        bdSetRenderMode(kRenderMode3D, 1);
        PushCurrentWorld(&world_);
    }
    ~FxScene()
    {
        PopCurrentWorld();
        g_currentCamera = savedCamera_;
        for (CQWorldNode* node : nodes_)
            node->Release();
        world_.vertexArrays[1].Release();
        world_.currentVertexArray = nullptr;
    }
    FxScene(const FxScene&) = delete;
    FxScene& operator=(const FxScene&) = delete;

    CQWorldNode* Node(float x, float y, CQEntityClass* data)
    {
        CQWorldNode* node = test_support::AddPlacedNode(sector_);
        node->TransformField()->position = Vector3{x, y, 0.0f, 1.0f};
        node->EntityInstance() = data;
        NodeRenderItem* info = node->GetOrCreateRenderInfo();
        info->viewportMask = 1;
        nodes_.push_back(node);
        return node;
    }
    template <class Effect>
    Effect* Place(CQWorldNode* node)
    {
        auto* effect = new Effect(node);
        node->AddBehaviour(effect);
        effect->ReadEntityData(nullptr, 0);
        effect->Notify(&world_, 0);
        effect->ActiveTime = 100.0f;
        node->StateFlags() |= kNodeStateVisible;
        return effect;
    }
    // One frame of the world, from a clear black screen, read back.
    test_support::BackBufferPixels Frame(const std::function<void()>& before = {})
    {
        sector_->Refresh();
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        EXPECT_EQ(bdBeginFrame(), 1);
        if (before)
            before();
        ++world_.frameTag;
        world_.ResetVertexArrays();
        world_.DrawFrame();
        bdEndFrame();
        return test_support::ReadBackBuffer();
    }
    int DrawnItems() const { return world_.renderItems.count; }

    CQMode_World& World() { return world_; }
    CQSector* Sector() { return sector_; }

private:
    test_support::BehaviourFixture fixture_;
    test_support::TestWorld world_;
    CQSector* sector_ = nullptr;
    CQCamera camera_;
    CQCamera* savedCamera_ = nullptr;
    std::vector<CQWorldNode*> nodes_;
};

void OnFxDevice(const std::function<void()>& body)
{
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kFxWindow, kFxWindow, 32, 24, kDisplayFlagWindowed), 1);
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        body();
        ClearTypeModules();
    });
}

bool Lit(uint32_t pixel, int shift)
{
    return Channel(pixel, shift) >= 200;
}
bool Dark(uint32_t pixel)
{
    return (pixel & 0xFFFFFF) == 0;
}

constexpr uint32_t kFxBoltColour = 0x30eddda8;
constexpr uint32_t kFxBoltSegments = 0x77c7d9f4;
constexpr uint32_t kFxBoltBlend = 0x40b32ea6;
constexpr uint32_t kFxBoltStartWidth = 0x98c00735;
constexpr uint32_t kFxBoltMiddleWidth = 0x2e77f82b;
constexpr uint32_t kFxBoltEndWidth = 0x4578c17e;
constexpr uint32_t kFxBoltAmplitude = 0x3ef9f41c;
constexpr uint32_t kFxBoltFlicker = 0x578eb341;
constexpr uint32_t kFxBoltEndNode = 0x46684487;
constexpr uint32_t kFxBoltFarName = 0x3E1EC702;

struct BoltCase {
    const char* name;
    float rise;  // the end's offset above the start's
    int cull;    // the culling the frame found set
};

void PrintTo(const BoltCase& c, std::ostream* out)
{
    *out << c.name;
}

class BoltOnDevice : public testing::TestWithParam<BoltCase> {};

// Two points 6 apart on x, offset by -rise/2 and +rise/2 on y: the ribbon, half a unit wide
// each side along x (across the offsets' tangent and the view), is a slanted band from one end
// to the other.
TEST_P(BoltOnDevice, TheRibbonShowsAlongTheBoltWhateverWayItSlants)
{
    const BoltCase& c = GetParam();
    OnFxDevice([&] {
        test_support::ScopedTimeDelta step{0.0f};
        FxScene scene;
        CQEntityClass* data = test_support::NewRegisteredInstance("DefaultSingleElectricityEffect");
        ASSERT_NE(data, nullptr);
        const uint8_t red[4] = {127, 0, 0, 127};
        test_support::PutCatalogueValue(data, kFxBoltColour, red);
        test_support::PutCatalogueValue(data, kFxBoltSegments, int32_t(2));  // points
        test_support::PutCatalogueValue(data, kFxBoltBlend, int32_t(4));
        test_support::PutCatalogueValue(data, kFxBoltStartWidth, 0.5f);
        test_support::PutCatalogueValue(data, kFxBoltMiddleWidth, 0.5f);
        test_support::PutCatalogueValue(data, kFxBoltEndWidth, 0.5f);
        test_support::PutCatalogueValue(data, kFxBoltAmplitude, 0.0f);
        test_support::PutCatalogueValue(data, kFxBoltFlicker, 0.0f);
        test_support::PutCatalogueValue(data, kFxBoltEndNode, NodeValue{kFxBoltFarName, 0, nullptr});
        CQWorldNode* endNode = scene.Node(3.0f, 0.0f, nullptr);
        static_cast<test_support::TestWorld&>(scene.World()).Name(endNode, kFxBoltFarName);
        CQWorldNode* startNode = scene.Node(-3.0f, 0.0f, data);
        auto* bolt = scene.Place<CQBehaviourElectricityEffect>(startNode);
        bolt->OnSectorUpdate();
        ASSERT_EQ(bolt->PointCount, 2);
        bolt->Offsets[0] = Vector3{0.0f, -c.rise / 2.0f, 0.0f, 0.0f};
        bolt->Offsets[1] = Vector3{0.0f, c.rise / 2.0f, 0.0f, 0.0f};

        const test_support::BackBufferPixels p =
            scene.Frame([&] { bdSetRenderState(kRsCullMode, c.cull, 0); });
        ASSERT_FALSE(p.pixels.empty());
        EXPECT_GE(scene.DrawnItems(), 1) << "the frame gathered the bolt";
        // The band's middle line runs from (-3, -rise/2) to (3, rise/2).
        const float slope = c.rise / 6.0f;
        for (float x : {-1.5f, 0.0f, 1.5f}) {
            const uint32_t on = p.At(FxColumn(x), FxRow(x * slope));
            EXPECT_TRUE(Lit(on, 16)) << "on the band at x " << x << ": " << std::hex << on;
            EXPECT_LE(Channel(on, 8), 8) << "red, doubled as no texture doubles it";
            EXPECT_TRUE(Dark(p.At(FxColumn(x), FxRow(x * slope + 1.5f)))) << "above the band at x " << x;
            EXPECT_TRUE(Dark(p.At(FxColumn(x), FxRow(x * slope - 1.5f)))) << "below the band at x " << x;
        }
        bolt->OnStageReset(0);
    });
}

INSTANTIATE_TEST_SUITE_P(Slants, BoltOnDevice,
                         testing::Values(BoltCase{"rising_culling_off", 3.0f, 0},
                                         BoltCase{"rising_culling_one_way", 3.0f, 1},
                                         BoltCase{"rising_culling_the_other_way", 3.0f, 2},
                                         BoltCase{"falling_culling_one_way", -3.0f, 1},
                                         BoltCase{"falling_culling_the_other_way", -3.0f, 2}),
                         test_support::CaseNameFrom(&BoltCase::name));

constexpr uint32_t kFxTrailColour = 0x4cdb57f0;
constexpr uint32_t kFxTrailBlend = 0xc1e8ee27;
constexpr uint32_t kFxTrailWidth = 0x1842130d;
constexpr uint32_t kFxTrailSegmentTime = 0xe8947a66;
constexpr uint32_t kFxTrailLife = 0xb0f70417;
constexpr uint32_t kFxTrailFadeOut = 0xff3eddf3;

struct TrailCase {
    const char* name;
    float direction;     // +1: the node moves to the right, -1: to the left
    bool strayTexture;   // an earlier draw left a texture on stage 0
};

void PrintTo(const TrailCase& c, std::ostream* out)
{
    *out << c.name;
}

class SingleTrailOnDevice : public testing::TestWithParam<TrailCase> {};

// The node crosses from -4 to 4 (or back) a unit every tenth of a second, dropping a segment at
// each step: the strip, a unit wide, lies along y = 0 over the path.
TEST_P(SingleTrailOnDevice, TheStripLiesAlongThePathInItsOwnColour)
{
    const TrailCase& c = GetParam();
    OnFxDevice([&] {
        test_support::ScopedTimeDelta step{0.1f};
        FxScene scene;
        CQEntityClass* data = test_support::NewRegisteredInstance("DefaultSingleTrailEffect");
        ASSERT_NE(data, nullptr);
        const uint8_t green[4] = {0, 127, 0, 127};
        test_support::PutCatalogueValue(data, kFxTrailColour, green);
        test_support::PutCatalogueValue(data, kFxTrailBlend, int32_t(4));
        test_support::PutCatalogueValue(data, kFxTrailWidth, 1.0f);
        test_support::PutCatalogueValue(data, kFxTrailSegmentTime, 0.1f);
        test_support::PutCatalogueValue(data, kFxTrailLife, 3.0f);
        test_support::PutCatalogueValue(data, kFxTrailFadeOut, 0.0f);
        CQWorldNode* node = scene.Node(-4.0f * c.direction, 0.0f, data);
        auto* trail = scene.Place<CQBehaviourSingleTrailEffect>(node);
        for (int k = 0; k <= 8; ++k) {
            node->TransformField()->position = Vector3{(float(k) - 4.0f) * c.direction, 0.0f, 0.0f, 1.0f};
            trail->OnSectorUpdate();
        }
        const uint32_t red[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
        bdTexture* stray = c.strayTexture ? test_support::MakeTexture2x2(red) : nullptr;
        if (c.strayTexture) {
            ASSERT_NE(stray, nullptr);
        }

        const test_support::BackBufferPixels p = scene.Frame([&] {
            bdSetRenderState(kRsCullMode, 1, 0);
            if (stray != nullptr)
                bdSetTexture(0, stray);
        });
        ASSERT_FALSE(p.pixels.empty());
        for (float x : {-3.0f, -1.5f, 0.0f, 1.5f, 3.0f}) {
            const uint32_t on = p.At(FxColumn(x), FxRow(0.0f));
            EXPECT_TRUE(Lit(on, 8)) << "on the strip at x " << x << ": " << std::hex << on;
            EXPECT_LE(Channel(on, 16), 8) << "green, not the stray texture's red, at x " << x;
            EXPECT_TRUE(Dark(p.At(FxColumn(x), FxRow(1.5f)))) << "above the strip at x " << x;
            EXPECT_TRUE(Dark(p.At(FxColumn(x), FxRow(-1.5f)))) << "below the strip at x " << x;
        }
        EXPECT_TRUE(Dark(p.At(FxColumn(5.5f * c.direction), FxRow(0.0f)))) << "beyond the newest end";
        bdSetTexture(0, nullptr);
        if (stray != nullptr)
            bkReleaseResource(&stray->header);
        trail->OnStageReset(0);
    });
}

INSTANTIATE_TEST_SUITE_P(Paths, SingleTrailOnDevice,
                         testing::Values(TrailCase{"to_the_right", 1.0f, false},
                                         TrailCase{"to_the_left", -1.0f, false},
                                         TrailCase{"over_a_stray_texture", 1.0f, true}),
                         test_support::CaseNameFrom(&TrailCase::name));

constexpr uint32_t kFxSparkCount = 0xE9B73C4D;
constexpr uint32_t kFxSparkLength = 0x991BBD29;
constexpr uint32_t kFxSparkColour = 0xD12DBC06;
constexpr uint32_t kFxSparkBlend = 0x40b32ea6;
constexpr uint32_t kFxSparkReleaseTime = 0x54EBE4CD;
constexpr uint32_t kFxSparkReleaseNumber = 0xBF67D163;
constexpr uint32_t kFxSparkSpeedVar = 0xAE82352D;
constexpr uint32_t kFxSparkSpeed = 0x347BCF6D;
constexpr uint32_t kFxSparkGravity = 0xD1FF6100;
constexpr uint32_t kFxSparkLife = 0x69AF4CB4;
constexpr uint32_t kFxSparkLifeVar = 0xE6AC6E67;
constexpr uint32_t kFxSparkSize = 0xa4eefe9e;
constexpr uint32_t kFxSparkSizeSpread = 0x1146016e;

// One spark thrown from (-3, 0, 0) along the node's forward axis, turned to lie along x, ten
// units a second for five tenths: its streak runs over the six points of its flight.
TEST(SparksOnDevice, TheStreakRunsAlongTheSparksFlight)
{
    OnFxDevice([&] {
        test_support::ScopedTimeDelta step{0.1f};
        FxScene scene;
        CQEntityClass* data = test_support::NewRegisteredInstance("DefaultSparkEffect");
        ASSERT_NE(data, nullptr);
        const uint8_t blue[4] = {0, 0, 127, 127};
        test_support::PutCatalogueValue(data, kFxSparkCount, int32_t(1));
        test_support::PutCatalogueValue(data, kFxSparkLength, int32_t(8));
        test_support::PutCatalogueValue(data, kFxSparkColour, blue);
        test_support::PutCatalogueValue(data, kFxSparkBlend, int32_t(4));
        test_support::PutCatalogueValue(data, kFxSparkReleaseTime, 100.0f);
        test_support::PutCatalogueValue(data, kFxSparkReleaseNumber, int32_t(1));
        test_support::PutCatalogueValue(data, kFxSparkSpeed, 10.0f);
        test_support::PutCatalogueValue(data, kFxSparkSpeedVar, 0.0f);
        test_support::PutCatalogueValue(data, kFxSparkGravity, Vector3{0.0f, 0.0f, 0.0f, 1.0f});
        test_support::PutCatalogueValue(data, kFxSparkLife, 10.0f);
        test_support::PutCatalogueValue(data, kFxSparkLifeVar, 0.0f);
        test_support::PutCatalogueValue(data, kFxSparkSize, 1.0f);
        test_support::PutCatalogueValue(data, kFxSparkSizeSpread, 0.0f);
        CQWorldNode* node = scene.Node(-3.0f, 0.0f, data);
        const float h = std::sqrt(0.5f);
        node->TransformField()->SetRotation(Quaternion{0.0f, -h, 0.0f, h});
        auto* sparks = scene.Place<CQBehaviourSparkEffect>(node);
        for (int k = 0; k < 5; ++k)
            sparks->OnSectorUpdate();
        ASSERT_GT(sparks->Sparks[0].Life, 0.0f);
        const float dir = sparks->Sparks[0].Velocity.x > 0.0f ? 1.0f : -1.0f;
        ASSERT_NEAR(std::fabs(sparks->Sparks[0].Velocity.x), 10.0f, 1e-3f) << "the turn lays the flight along x";

        const test_support::BackBufferPixels p = scene.Frame();
        ASSERT_FALSE(p.pixels.empty());
        const float head = sparks->Sparks[0].Position.x;
        ASSERT_NEAR(head, -3.0f + 5.0f * dir, 1e-3f);
        for (float along : {1.5f, 2.5f, 4.5f}) {
            const float x = -3.0f + dir * along;
            const uint32_t on = p.At(FxColumn(x), FxRow(0.0f));
            EXPECT_TRUE(Lit(on, 0)) << "on the streak at x " << x << " (head at " << head << "): " << std::hex << on;
            EXPECT_TRUE(Dark(p.At(FxColumn(x), FxRow(1.5f)))) << "above the streak at x " << x;
        }
        EXPECT_TRUE(Dark(p.At(FxColumn(-3.0f - dir * 1.5f), FxRow(0.0f)))) << "behind where it was thrown";
        EXPECT_TRUE(Dark(p.At(FxColumn(head + dir * 1.5f), FxRow(0.0f)))) << "ahead of the spark";
        sparks->OnStageReset(0);
    });
}

constexpr uint32_t kFxParticleCount = 0x34803b53;
constexpr uint32_t kFxParticleStart = 0xa7c38f1e;
constexpr uint32_t kFxParticleEnd = 0x3f530924;
constexpr uint32_t kFxParticleBlend = 0x40b32ea6;
constexpr uint32_t kFxParticleSort = 0xd74397fa;
constexpr uint32_t kFxParticleDelay = 0x003baa1e;
constexpr uint32_t kFxParticleFadeIn = 0xa962e68a;
constexpr uint32_t kFxParticleFadeOut = 0xae912bba;

TEST(ParticlesInAWorldFrame, AQuadShowsWhereItsParticleIs)
{
    OnFxDevice([&] {
        test_support::ScopedTimeDelta step{0.0f};
        FxScene scene;
        CQEntityClass* data = test_support::NewRegisteredInstance("DefaultParticleSystem");
        ASSERT_NE(data, nullptr);
        const uint8_t yellow[4] = {127, 127, 0, 127};
        test_support::PutCatalogueValue(data, kFxParticleCount, int32_t(2));
        test_support::PutCatalogueValue(data, kFxParticleStart, yellow);
        test_support::PutCatalogueValue(data, kFxParticleEnd, yellow);
        test_support::PutCatalogueValue(data, kFxParticleBlend, int32_t(4));
        test_support::PutCatalogueValue(data, kFxParticleSort, int32_t(0));
        test_support::PutCatalogueValue(data, kFxParticleDelay, 100.0f);
        test_support::PutCatalogueValue(data, kFxParticleFadeIn, 0.0f);
        test_support::PutCatalogueValue(data, kFxParticleFadeOut, 0.0f);
        CQWorldNode* node = scene.Node(0.0f, 0.0f, data);
        auto* system = scene.Place<CQBehaviourParticleSystem>(node);
        ParticleRecord* particle = system->EmitParticle(true);
        ASSERT_NE(particle, nullptr);
        particle->position = Vector3{2.0f, 1.0f, 0.0f, 1.0f};
        particle->velocity = Vector3{0.0f, 0.0f, 0.0f, 0.0f};
        particle->halfSize = 1.0f;
        particle->rotation = 0.0f;
        particle->rotationSpeed = 0.0f;
        particle->initialLife = particle->life = 4.0f;
        system->OnSectorUpdate();

        const test_support::BackBufferPixels p = scene.Frame([&] { bdSetRenderState(kRsCullMode, 1, 0); });
        ASSERT_FALSE(p.pixels.empty());
        const uint32_t on = p.At(FxColumn(2.0f), FxRow(1.0f));
        EXPECT_EQ(system->LiveCount, 1);
        EXPECT_GE(scene.DrawnItems(), 1) << "the frame gathered the system";
        EXPECT_TRUE(Lit(on, 16) && Lit(on, 8)) << std::hex << on;
        EXPECT_TRUE(Dark(p.At(FxColumn(-2.0f), FxRow(1.0f))));
        EXPECT_TRUE(Dark(p.At(FxColumn(2.0f), FxRow(-1.5f))));
        system->OnStageReset(0);
    });
}


constexpr uint32_t kFxActorFadeOut = 0xae912bba;
constexpr uint32_t kFxActorFadeIn = 0xa962e68a;
constexpr uint32_t kFxActorCount = 0x34803b53;
constexpr uint32_t kFxActorDelay = 0x003baa1e;
constexpr uint32_t kFxActorModelHash = 0x5EED0F41;

// A model of two nodes (so that binding makes it an actor): a root and a mesh node carrying a
// box from -1 to 1 in one colour.
struct FxBoxModel {
    explicit FxBoxModel(uint32_t colour) : scope(Desc(), Meshes(colour)) {}
    static test_support::ActorDataDesc Desc()
    {
        test_support::ActorDataDesc desc;
        desc.bounds = {-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f};
        desc.nodes.resize(2);
        desc.nodes[0].name = "root";
        desc.nodes[1].name = "box";
        desc.nodes[1].parent = 0;
        desc.nodes[1].kind = 2;
        return desc;
    }
    static test_support::ActorMeshDesc Meshes(uint32_t colour)
    {
        test_support::ActorMeshDesc meshes;
        test_support::NodeMeshDesc mesh;
        mesh.node = 1;
        mesh.parts = {test_support::BoxMeshPart({-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}, colour)};
        meshes.meshes = {mesh};
        return meshes;
    }
    // A bound instance of the model with its actor, made with the actor particles' flags.
    CQActorInstance* Instance()
    {
        if (scope.data() == nullptr)
            return nullptr;
        auto* instance = new CQActorInstance(0, kFxActorModelHash, 0, 0x40414, kOptMeshesSupplied);
        instance->meshes[0] = scope.data();
        instance->levelCount = 1;
        instance->currentLevel = 0;
        instance->BindModel();
        instance->flags |= kResBound;
        return instance;
    }
    test_support::RigidModelScope scope;
};

// Two particles, each drawing the box at half its size (half size 50) where it is, one of them
// a quarter into its fade-out: each box shows over its own particle and nowhere else (the
// whole one in the model's orange, the fading one blended over the black), and follows its
// particle when the particle moves.
TEST(ActorParticlesInAWorldFrame, TheModelShowsWhereEachParticleIs)
{
    OnFxDevice([&] {
        test_support::ScopedTimeDelta step{0.0f};
        ASSERT_EQ(bInitActors(), 1);
        {
            FxScene scene;
            FxBoxModel model(0xFFFF8000);
            CQEntityClass* data = test_support::NewRegisteredInstance("DefaultActorParticleSystem");
            ASSERT_NE(data, nullptr);
            test_support::PutCatalogueValue(data, kFxActorCount, int32_t(2));
            test_support::PutCatalogueValue(data, kFxActorDelay, 100.0f);
            test_support::PutCatalogueValue(data, kFxActorFadeIn, 0.0f);
            test_support::PutCatalogueValue(data, kFxActorFadeOut, 1.0f);
            CQWorldNode* node = scene.Node(0.0f, 0.0f, data);
            auto* system = scene.Place<CQBehaviourActorParticleSystem>(node);
            CQActorInstance* instance = model.Instance();
            ASSERT_NE(instance, nullptr);
            ASSERT_NE(instance->actor, nullptr) << "two nodes make an actor";
            system->SetParticleActor(instance);
            instance->Release();  // the system holds it
            ParticleRecord* particles[2] = {};
            for (int k = 0; k < 2; ++k) {
                const float x = k == 0 ? 2.0f : -2.0f;
                particles[k] = system->EmitParticle(true);
                ASSERT_NE(particles[k], nullptr);
                particles[k]->position = Vector3{x, x / 2.0f, 0.0f, 1.0f};
                particles[k]->velocity = Vector3{0.0f, 0.0f, 0.0f, 0.0f};
                particles[k]->halfSize = 50.0f;
                particles[k]->rotation = 0.0f;
                particles[k]->rotationSpeed = 0.0f;
                particles[k]->initialLife = 4.0f;
                particles[k]->life = k == 0 ? 4.0f : 0.75f;
            }
            system->OnSectorUpdate();
            ASSERT_EQ(system->LiveCount, 2);
            const auto orange = [](uint32_t pixel) {
                return Lit(pixel, 16) && Channel(pixel, 8) >= 96 && Channel(pixel, 8) <= 160 && Channel(pixel, 0) <= 8;
            };
            // At a fade of 0.75 the box's back and front faces each blend over the black clear:
            // 1 - 0.25^2 of the orange.
            const auto fadedOrange = [](uint32_t pixel) {
                return std::abs(Channel(pixel, 16) - 239) <= 8 && std::abs(Channel(pixel, 8) - 120) <= 8 &&
                       Channel(pixel, 0) <= 8;
            };

            const test_support::BackBufferPixels p = scene.Frame([&] { bdSetRenderState(kRsCullMode, 1, 0); });
            ASSERT_FALSE(p.pixels.empty());
            EXPECT_GE(scene.DrawnItems(), 1) << "the frame gathered the system";
            EXPECT_TRUE(orange(p.At(FxColumn(2.0f), FxRow(1.0f)))) << std::hex << p.At(FxColumn(2.0f), FxRow(1.0f));
            EXPECT_TRUE(fadedOrange(p.At(FxColumn(-2.0f), FxRow(-1.0f))))
                << "blended at its fade: " << std::hex << p.At(FxColumn(-2.0f), FxRow(-1.0f));
            // The boxes reach half a unit from their particles.
            for (const float dx : {-1.0f, 1.0f}) {
                EXPECT_TRUE(Dark(p.At(FxColumn(2.0f + dx), FxRow(1.0f)))) << "beside the first at " << dx;
                EXPECT_TRUE(Dark(p.At(FxColumn(-2.0f + dx), FxRow(-1.0f)))) << "beside the second at " << dx;
            }
            EXPECT_TRUE(Dark(p.At(FxColumn(0.0f), FxRow(0.0f)))) << "nothing at the node itself";

            particles[0]->position = Vector3{2.0f, -1.5f, 0.0f, 1.0f};
            const test_support::BackBufferPixels moved = scene.Frame();
            ASSERT_FALSE(moved.pixels.empty());
            EXPECT_TRUE(orange(moved.At(FxColumn(2.0f), FxRow(-1.5f)))) << "the box followed its particle";
            EXPECT_TRUE(Dark(moved.At(FxColumn(2.0f), FxRow(1.0f)))) << "and left where it was";
            EXPECT_TRUE(fadedOrange(moved.At(FxColumn(-2.0f), FxRow(-1.0f))));
            system->OnStageReset(0);
        }
        bShutdownActors();
    });
}

// One particle of the actor particle system drawing the model over a blue clear, at a fade set
// by its life in the fade-out (fade-out 1 s, so a life of f s below it is a fade of f).
struct FxActorFadeCase {
    const char* name;
    float life;
    float fade;  // what the particle's fade is at that life, worked out by hand
};

void PrintTo(const FxActorFadeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ActorParticleFadeOnDevice : public testing::TestWithParam<FxActorFadeCase> {};

constexpr int kFxBlue = 255;
constexpr int kFxOrange[3] = {255, 128, 0};

// The box shows blended with the blue behind it in the share its fade gives, face over face.
// A whole particle hides the blue altogether, exactly as an unfaded draw.
TEST_P(ActorParticleFadeOnDevice, TheModelShowsBlendedWithWhatIsBehindItByItsFade)
{
    const FxActorFadeCase& c = GetParam();
    OnFxDevice([&] {
        test_support::ScopedTimeDelta step{0.0f};
        ASSERT_EQ(bInitActors(), 1);
        {
            FxScene scene;
            FxBoxModel model(0xFFFF8000);
            CQEntityClass* data = test_support::NewRegisteredInstance("DefaultActorParticleSystem");
            ASSERT_NE(data, nullptr);
            test_support::PutCatalogueValue(data, kFxActorCount, int32_t(1));
            test_support::PutCatalogueValue(data, kFxActorDelay, 100.0f);
            test_support::PutCatalogueValue(data, kFxActorFadeIn, 0.0f);
            test_support::PutCatalogueValue(data, kFxActorFadeOut, 1.0f);
            CQWorldNode* node = scene.Node(0.0f, 0.0f, data);
            auto* system = scene.Place<CQBehaviourActorParticleSystem>(node);
            CQActorInstance* instance = model.Instance();
            ASSERT_NE(instance, nullptr);
            system->SetParticleActor(instance);
            instance->Release();
            ParticleRecord* particle = system->EmitParticle(true);
            ASSERT_NE(particle, nullptr);
            particle->position = Vector3{1.0f, 1.0f, 0.0f, 1.0f};
            particle->velocity = Vector3{0.0f, 0.0f, 0.0f, 0.0f};
            particle->halfSize = 100.0f;
            particle->rotation = 0.0f;
            particle->rotationSpeed = 0.0f;
            particle->initialLife = 4.0f;
            particle->life = c.life;
            system->OnSectorUpdate();
            ASSERT_EQ(system->LiveCount, 1);

            const test_support::BackBufferPixels p = scene.Frame([&] {
                bdClear(0, 0, kFxBlue, 127, 1.0f, 0, kClearColour | kClearDepth);
                bdSetRenderState(kRsCullMode, 1, 0);
            });
            ASSERT_FALSE(p.pixels.empty());
            // The box's faces are written in both windings, so whichever way culling goes its back
            // face and its front face (depth writing is off while it blends) each lay the fade
            // over what was there: the box's share is 1 - (1 - fade)^2, the blue's (1 - fade)^2.
            const uint32_t on = p.At(FxColumn(1.0f), FxRow(1.0f));
            const float behind = (1.0f - c.fade) * (1.0f - c.fade);
            const int expected[3] = {int(std::lround((1.0f - behind) * kFxOrange[0])),
                                     int(std::lround((1.0f - behind) * kFxOrange[1])),
                                     int(std::lround((1.0f - behind) * kFxOrange[2] + behind * kFxBlue))};
            EXPECT_NEAR(Channel(on, 16), expected[0], 8) << std::hex << on;
            EXPECT_NEAR(Channel(on, 8), expected[1], 8) << std::hex << on;
            EXPECT_NEAR(Channel(on, 0), expected[2], 8) << std::hex << on;
            const uint32_t beside = p.At(FxColumn(-2.0f), FxRow(-2.0f));
            EXPECT_EQ(beside & 0xFFFFFF, 0x0000FFu) << "the blue clear beside it: " << std::hex << beside;
            system->OnStageReset(0);
        }
        bShutdownActors();
    });
}

const FxActorFadeCase kFxActorFadeCases[] = {
    {"Whole", 4.0f, 1.0f},
    {"Half", 0.5f, 0.5f},
    {"AQuarter", 0.25f, 0.25f},
};
INSTANTIATE_TEST_SUITE_P(Fades, ActorParticleFadeOnDevice, testing::ValuesIn(kFxActorFadeCases),
                         test_support::CaseNameFrom(&FxActorFadeCase::name));

// A model of one node without animation binds without an actor and is drawn by its root mesh:
// an actor particle system with it shows the box over each particle, placed and sized by it.
TEST(ActorParticlesInAWorldFrame, AOneNodeModelWithoutAnActorShowsWhereEachParticleIs)
{
    OnFxDevice([&] {
        test_support::ScopedTimeDelta step{0.0f};
        ASSERT_EQ(bInitActors(), 1);
        {
            FxScene scene;
            test_support::ActorMeshDesc meshes;
            test_support::NodeMeshDesc mesh;
            mesh.node = 0;
            mesh.parts = {test_support::BoxMeshPart({-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}, 0xFF00FF00)};
            meshes.meshes = {mesh};
            test_support::RigidModelScope scope(test_support::SingleMeshActor({-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f}),
                                                meshes);
            ASSERT_NE(scope.data(), nullptr);
            auto* instance = new CQActorInstance(0, kFxActorModelHash, 0, 0x40414, kOptMeshesSupplied);
            instance->meshes[0] = scope.data();
            instance->levelCount = 1;
            instance->currentLevel = 0;
            instance->BindModel();
            instance->flags |= kResBound;
            ASSERT_EQ(instance->actor, nullptr) << "one node and no animation make no actor";

            CQEntityClass* data = test_support::NewRegisteredInstance("DefaultActorParticleSystem");
            ASSERT_NE(data, nullptr);
            test_support::PutCatalogueValue(data, kFxActorCount, int32_t(2));
            test_support::PutCatalogueValue(data, kFxActorDelay, 100.0f);
            test_support::PutCatalogueValue(data, kFxActorFadeIn, 0.0f);
            test_support::PutCatalogueValue(data, kFxActorFadeOut, 0.0f);
            CQWorldNode* node = scene.Node(0.0f, 0.0f, data);
            auto* system = scene.Place<CQBehaviourActorParticleSystem>(node);
            system->SetParticleActor(instance);
            instance->Release();
            // Half sizes 50 and 100: boxes reaching half a unit and one unit from their particles.
            const float xs[2] = {2.0f, -2.0f};
            const float halves[2] = {50.0f, 100.0f};
            for (int k = 0; k < 2; ++k) {
                ParticleRecord* particle = system->EmitParticle(true);
                ASSERT_NE(particle, nullptr);
                particle->position = Vector3{xs[k], 0.0f, 0.0f, 1.0f};
                particle->velocity = Vector3{0.0f, 0.0f, 0.0f, 0.0f};
                particle->halfSize = halves[k];
                particle->rotation = 0.0f;
                particle->rotationSpeed = 0.0f;
                particle->initialLife = particle->life = 4.0f;
            }
            system->OnSectorUpdate();
            ASSERT_EQ(system->LiveCount, 2);

            const test_support::BackBufferPixels p = scene.Frame([&] { bdSetRenderState(kRsCullMode, 1, 0); });
            ASSERT_FALSE(p.pixels.empty());
            const auto green = [](uint32_t pixel) {
                return Lit(pixel, 8) && Channel(pixel, 16) <= 8 && Channel(pixel, 0) <= 8;
            };
            for (int k = 0; k < 2; ++k)
                EXPECT_TRUE(green(p.At(FxColumn(xs[k]), FxRow(0.0f))))
                    << "over particle " << k << ": " << std::hex << p.At(FxColumn(xs[k]), FxRow(0.0f));
            // The smaller box ends half a unit from its particle, the larger one unit.
            EXPECT_TRUE(Dark(p.At(FxColumn(2.0f), FxRow(0.75f)))) << "above the smaller box";
            EXPECT_TRUE(green(p.At(FxColumn(-2.0f), FxRow(0.75f)))) << "inside the larger box";
            EXPECT_TRUE(Dark(p.At(FxColumn(-2.0f), FxRow(1.5f)))) << "above the larger box";
            EXPECT_TRUE(Dark(p.At(FxColumn(0.0f), FxRow(0.0f)))) << "nothing at the node itself";
            system->OnStageReset(0);
        }
        bShutdownActors();
    });
}

} // namespace
