// The GPU particle system: its designer values by the catalogue's keys (the default and fog
// classes), the turn-speed and ground-fade rules, and on Wine's Direct3D 9 the resources it
// makes, every slot reborn on a grid read back from the state surfaces, and a step of our own
// gravity and integration passes read back against integration by hand, with the open scene
// closed around the passes and a missing shader skipping its pass.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/draw/gpu_particles.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/effects/gpu_particle_system.h"
#include "engine/collision/collision_node.h"
#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/sim_body.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/simulation.h"
#include "engine/world/world_node.h"
#include "engine/resources/resource_manager.h"
#include "engine/resources/small_resources.h"
#include "maths/fast_maths.h"
#include "maths/transform.h"
#include "display/views/views.h"
#include "display/states/render_states.h"
#include "platform/kernel/files/resource_registry.h"
#include "maths/scalar.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/package_writer.h"
#include "support/sim_test_world.h"
#include "support/target_readback.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <d3dx9shader.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kGpsNoofParticles = 0x34803b53;
constexpr uint32_t kGpsParticleLife = 0xecb594e0;
constexpr uint32_t kGpsParticleLifeVariation = 0xf7afc979;
constexpr uint32_t kGpsInitialSizeVariation = 0x6f1ab74a;
constexpr uint32_t kGpsSpawnBox = 0xcce62146;
constexpr uint32_t kGpsRandomSpread = 0xf11aa1d2;
constexpr uint32_t kGpsGravity = 0xd1ff6100;
constexpr uint32_t kGpsGroundFadeStart = 0xaf6f4c08;
constexpr uint32_t kGpsGroundFadeEnd = 0xa496d06b;
constexpr uint32_t kGpsStartColour = 0xa7c38f1e;
constexpr uint32_t kGpsRotationSpeedVariation = 0x2985db4a;
constexpr uint32_t kGpsInitialRotationVariation = 0xc6432167;
constexpr int kGpsWindow = 64;

class GpuSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    }
    void TearDown() override { ClearTypeModules(); }
};

TEST_F(GpuSettingsTest, TheDefaultAndFogClassesGiveTheirDefaultsByTheCatalogueKeys)
{
    CQEntityClass* plain = test_support::NewRegisteredInstance("DefaultGPUParticleSystem");
    CQEntityClass* fog = test_support::NewRegisteredInstance("GPUParticleSystem_Fog");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(fog, nullptr);
    const GpuParticleSettings p = ReadGpuParticleSettings(plain);
    EXPECT_EQ(p.noofParticles, 2048);
    EXPECT_EQ(p.initialSizeVariation, 5.0f);
    EXPECT_EQ(p.gravity.y, -980.0f);
    EXPECT_TRUE(p.randomSpread);
    EXPECT_TRUE(p.applyGravity);
    EXPECT_EQ(p.maxMeshSize, 300);
    EXPECT_EQ(p.worldRepelFactor, 4.0f);
    EXPECT_EQ(p.sortPasses, 4);
    EXPECT_EQ(p.startColour[3], 75);
    EXPECT_EQ(p.minCameraDistance, 10.0f);
    EXPECT_EQ(p.groundFadeEnd, -10000.0f);
    EXPECT_EQ(p.rotationSpeedVariation, 1.0f);

    const GpuParticleSettings f = ReadGpuParticleSettings(fog);
    EXPECT_EQ(f.noofParticles, 1024);
    EXPECT_EQ(f.initialSize, 40.0f);
    EXPECT_EQ(f.spawnBox[0], 1400.0f);
    EXPECT_EQ(f.spawnBox[1], 0.0f);
    EXPECT_FALSE(f.randomSpread);
    EXPECT_FALSE(f.applyGravity);
    EXPECT_EQ(f.worldRestitution, -1.0f);
    EXPECT_EQ(f.worldRepelFactor, 3.0f);
    EXPECT_EQ(f.particleRepelFactor, 0.05f);
    EXPECT_EQ(f.customParameters[1], 1000.0f);
    EXPECT_EQ(f.rotationSpeedVariation, 0.1f);
    EXPECT_EQ(f.startColour[3], 18);
    EXPECT_EQ(f.renderScale, 4.5f);
    EXPECT_EQ(f.particleFadeIn, 0.0f);
    plain->Release();
    fog->Release();
}

// Activation registers the behaviour's handle with the manager (filed under the run-time type
// Custom, 44) and lets the sort shaders' assets go unrequired while it does not sort; the
// deactivation takes the handle out again.
TEST_F(GpuSettingsTest, ActivationRegistersTheHandleAndFreesTheSortAssetsWhenNotSorting)
{
    test_support::BehaviourFixture fixture{32};
    test_support::TestWorld world{"GpuActivation"};
    CQSector* sector = world.MakeSector("World", 7);
    auto* manager = new ResourceManager();
    ResourceManager* saved = g_resourceManager;
    g_resourceManager = manager;
    CQResource sortAsset(0, "sort shader", 17);
    sortAsset.flags |= 0x10000;
    sortAsset.AddRef();  // the instance's release of its Assets must not delete a handle on the stack
    CQEntityClass* data = test_support::NewRegisteredInstance("DefaultGPUParticleSystem");
    ASSERT_NE(data, nullptr);
    test_support::PutCatalogueValue(data, 0x16b94a81u, AssetValue{sortAsset.nameHash, &sortAsset, 0});
    CQWorldNode* node = test_support::AddPlacedNode(sector);
    node->EntityInstance() = data;
    auto* system = new CQBehaviourGPUParticleSystem(node);
    node->AddBehaviour(system);
    system->ReadEntityData(nullptr, 0);
    system->Notify(&world, 0);
    EXPECT_EQ(system->Handle.type, 44);
    EXPECT_NE(system->Handle.flags & 0x100u, 0u) << "a run-time handle";
    system->Activate(&world, 0, 0);
    EXPECT_NE(system->Handle.flags & kResRegistered, 0u);
    EXPECT_NE(system->Handle.flags & kResDeferred, 0u);
    EXPECT_EQ(sortAsset.flags & 0x10000u, 0u) << "not sorting: the sort shaders are not required";
    system->Deactivate();
    EXPECT_EQ(system->Handle.flags & kResRegistered, 0u);
    system->OnStageReset(0);
    node->Release();
    g_resourceManager = saved;
    delete manager;
}

TEST(GpuParticleRules, TheTurnSpeedIsHeldToTheMinimumWithItsSign)
{
    const struct {
        float drawn, minimum, expected;
    } cases[] = {{-0.5f, 2.0f, -2.0f}, {0.0f, 2.0f, -2.0f}, {0.5f, 2.0f, 2.0f}, {3.0f, 2.0f, 3.0f},
                 {-3.0f, 2.0f, -3.0f}, {0.25f, 0.0f, 0.25f}};
    for (const auto& c : cases)
        EXPECT_EQ(GpuTurnSpeed(c.drawn, c.minimum), c.expected) << c.drawn << " at least " << c.minimum;
}

TEST(GpuParticleRules, EqualGroundFadesRaiseTheBottomByAHundred)
{
    EXPECT_EQ(GpuGroundFadeBottom(-50.0f, -50.0f), 50.0f);
    EXPECT_EQ(GpuGroundFadeBottom(0.0f, -10.0f), -10.0f);
}

// ---- On the device ---------------------------------------------------------------------------

bdShader* AssembleSystemPass(const char* text, std::initializer_list<std::pair<const char*, uint16_t>> constants)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT result = D3DXAssembleShader(text, UINT(std::strlen(text)), nullptr, nullptr, 0, &code, &errors);
    if (errors != nullptr) {
        ADD_FAILURE() << static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    if (result != D3D_OK || code == nullptr)
        return nullptr;
    bdConstantDescriptor descriptors[8];
    int next = 0, count = 0;
    for (const auto& c : constants)
        bdAddPixelConstantDescriptor(&descriptors[count++], c.first, c.second, &next);
    bdShader* shader = bdCreatePixelShader(code->GetBufferPointer(), uint32_t(code->GetBufferSize()), "GpsPass",
                                           descriptors, count);
    code->Release();
    return shader;
}

// V += cGravity dt; the other words kept.
constexpr char kGpsGravityPass[] = R"asm(
ps_3_0
dcl_texcoord0 v0.xy
dcl_2d s0
dcl_2d s1
dcl_2d s2
dcl_2d s3
texld r0, v0, s0
texld r1, v0, s1
texld r2, v0, s2
texld r3, v0, s3
mad r1.xyz, c1, c0.x, r1
mov oC0, r0
mov oC1, r1
mov oC2, r2
mov oC3, r3
)asm";

// P += V dt; the other words kept.
constexpr char kGpsIntegratePass[] = R"asm(
ps_3_0
dcl_texcoord0 v0.xy
dcl_2d s0
dcl_2d s1
dcl_2d s2
dcl_2d s3
texld r0, v0, s0
texld r1, v0, s1
texld r2, v0, s2
texld r3, v0, s3
mad r0.xyz, r1, c0.x, r0
mov oC0, r0
mov oC1, r1
mov oC2, r2
mov oC3, r3
)asm";

class GpuSystemDevice {
public:
    GpuSystemDevice()
    {
        data = test_support::NewRegisteredInstance("DefaultGPUParticleSystem");
        // 100 particles on a grid over 64 x 32 at height 0, all living 4 seconds at size 20.
        const float box[6] = {64.0f, 8.0f, 32.0f, 1.0f, 0.0f, 0.0f};
        test_support::PutCatalogueValue(data, kGpsNoofParticles, int32_t(100));
        test_support::PutCatalogueValue(data, kGpsSpawnBox, box);
        test_support::PutCatalogueValue(data, kGpsRandomSpread, uint8_t(0));
        test_support::PutCatalogueValue(data, kGpsParticleLife, 4.0f);
        test_support::PutCatalogueValue(data, kGpsParticleLifeVariation, 0.0f);
        test_support::PutCatalogueValue(data, kGpsInitialSizeVariation, 0.0f);
        test_support::PutCatalogueValue(data, kGpsRotationSpeedVariation, 0.0f);
        test_support::PutCatalogueValue(data, kGpsInitialRotationVariation, 0.0f);
        test_support::PutCatalogueValue(data, kGpsGravity, Vector3{0.0f, -8.0f, 0.0f, 1.0f});
        test_support::PutCatalogueValue(data, kGpsGroundFadeStart, -30.0f);
        test_support::PutCatalogueValue(data, kGpsGroundFadeEnd, -30.0f);
        const uint8_t colour[4] = {127, 0, 0, 127};
        test_support::PutCatalogueValue(data, kGpsStartColour, colour);
        node = test_support::AddPlacedNode(sector);
        node->EntityInstance() = data;
        system = new CQBehaviourGPUParticleSystem(node);
        node->AddBehaviour(system);
        system->ReadEntityData(nullptr, 0);
        system->Notify(&world, 0);
        system->ActiveTime = 100.0f;
    }
    ~GpuSystemDevice()
    {
        system->OnStageReset(0);
        node->Release();
    }

    test_support::ScopedTimeDelta step{0.5f};
    test_support::BehaviourFixture fixture{32};
    test_support::TestWorld world{"GpuParticles"};
    CQSector* sector = world.MakeSector("World", 7);
    CQEntityClass* data = nullptr;
    CQWorldNode* node = nullptr;
    CQBehaviourGPUParticleSystem* system = nullptr;
};

// The state words of every slot, read back from the current target.
std::vector<float> StateWord(bdGpuParticles* set, int word)
{
    return test_support::ReadRenderTargetHalves(set->StateTargets[set->Current], word);
}

void RunOnGpuDevice(const std::function<void(GpuSystemDevice&)>& body)
{
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kGpsWindow, kGpsWindow, 32, 24, kDisplayFlagWindowed), 1);
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        {
            GpuSystemDevice device;
            ASSERT_NE(device.data, nullptr);
            body(device);
        }
        ClearTypeModules();
        bdCloseDisplay(1);
    });
}

TEST(GpuSystemOnDevice, TheFixUpMakesTheSetAndItsTexturesWithTheDrawingParameters)
{
    RunOnGpuDevice([](GpuSystemDevice& d) {
        CQBehaviourGPUParticleSystem* s = d.system;
        EXPECT_EQ(s->ParticleSet, nullptr) << "nothing is made before the fix-up";
        ASSERT_EQ(s->Handle.Fixup(nullptr), 1);
        bdGpuParticles* set = s->ParticleSet;
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->Width, 16) << "a spawn box lower than it is wide makes the textures wide";
        EXPECT_EQ(set->Height, 8);
        EXPECT_EQ(set->Count, 100u);
        for (bdTexture* t : s->CollisionTextures) {
            ASSERT_NE(t, nullptr);
            int width = 0, height = 0, format = 0;
            bdGetTextureInfo(t, &width, &height, &format, nullptr, nullptr, nullptr);
            EXPECT_EQ(width, 64);
            EXPECT_EQ(height, 64);
            EXPECT_EQ(format, 84);
        }
        EXPECT_EQ(s->SpawnPositions, nullptr) << "no update shader, no spawn positions";
        EXPECT_EQ(s->TriangleBuffer, nullptr) << "no mesh collisions asked";
        EXPECT_FLOAT_EQ(set->StartColour[0], 1.0f);
        EXPECT_FLOAT_EQ(set->StartColour[1], 0.0f);
        EXPECT_FLOAT_EQ(set->EndColour[3], 25.0f / 127.0f);
        EXPECT_EQ(set->GroundFadeTop, -30.0f);
        EXPECT_EQ(set->GroundFadeBottom, 70.0f) << "equal fades raise the bottom";
        EXPECT_EQ(set->MinCameraDistance, 10.0f);
        EXPECT_EQ(set->LodDistances[3], 4000.0f);
        s->Handle.Unload();
        EXPECT_EQ(s->ParticleSet, nullptr);
        EXPECT_EQ(s->CollisionTextures[0], nullptr);
    });
}

TEST(GpuSystemOnDevice, EverySlotIsBornOnTheGridRowByRow)
{
    RunOnGpuDevice([](GpuSystemDevice& d) {
        ASSERT_EQ(d.system->Handle.Fixup(nullptr), 1);
        bdGpuParticles* set = d.system->ParticleSet;
        ASSERT_NE(set, nullptr);
        const std::vector<float> p = StateWord(set, 0);
        const std::vector<float> v = StateWord(set, 1);
        const std::vector<float> t = StateWord(set, 3);
        ASSERT_EQ(p.size(), size_t(set->Capacity) * 4);
        // Half extents 32 and 16; texel centres u = (x + 0.5) / 16, v = (y + 0.5) / 8.
        for (uint32_t k = 0; k < set->Capacity; ++k) {
            SCOPED_TRACE(k);
            const float u = (float(k % 16) + 0.5f) / 16.0f;
            const float w = (float(k / 16) + 0.5f) / 8.0f;
            EXPECT_NEAR(p[k * 4 + 0], (2.0f * u - 1.0f) * 32.0f, 0.02f);
            EXPECT_EQ(p[k * 4 + 1], 0.0f);
            EXPECT_NEAR(p[k * 4 + 2], (2.0f * w - 1.0f) * 16.0f, 0.02f);
            EXPECT_EQ(p[k * 4 + 3], 20.0f);
            EXPECT_EQ(v[k * 4 + 3], 4.0f) << "remaining life starts at the total";
            EXPECT_EQ(t[k * 4 + 0], 4.0f);
            EXPECT_EQ(t[k * 4 + 1], float(k));
            EXPECT_NEAR(t[k * 4 + 2], u, 0.001f);
            EXPECT_NEAR(t[k * 4 + 3], w, 0.001f);
        }
    });
}

TEST(GpuSystemOnDevice, AStepRunsGravityThenIntegrationInsideAClosedScene)
{
    RunOnGpuDevice([](GpuSystemDevice& d) {
        CQBehaviourGPUParticleSystem* s = d.system;
        ASSERT_EQ(s->Handle.Fixup(nullptr), 1);
        bdShader* gravity = AssembleSystemPass(kGpsGravityPass, {{"cDeltaTSeconds", kConstFloat}, {"cGravity", kConstFloat4}});
        bdShader* integrate = AssembleSystemPass(kGpsIntegratePass, {{"cDeltaTSeconds", kConstFloat}});
        ASSERT_NE(gravity, nullptr);
        ASSERT_NE(integrate, nullptr);
        s->GravityShader = gravity;
        s->IntegrateShader = integrate;
        s->FindConstantRecords();
        const std::vector<float> before = StateWord(s->ParticleSet, 0);

        ASSERT_EQ(bdBeginFrame(), 1);
        s->OnSectorUpdate();
        EXPECT_EQ(bdInScene(), 1) << "the scene open before the step is open again after it";
        bdEndFrame();
        EXPECT_EQ(s->Timer, 0.5f) << "the effect's clock advanced by the step";
        EXPECT_EQ(s->ParticleSet->Current, 0) << "two passes ran (the missing shaders' passes did not)";

        // By hand, dt 0.5 and gravity -8: V = (0, -4, 0), then P += V dt moves y by -2.
        const std::vector<float> p = StateWord(s->ParticleSet, 0);
        const std::vector<float> v = StateWord(s->ParticleSet, 1);
        ASSERT_EQ(p.size(), before.size());
        for (uint32_t k = 0; k < s->ParticleSet->Capacity; k += 5) {
            SCOPED_TRACE(k);
            EXPECT_EQ(v[k * 4 + 1], -4.0f);
            EXPECT_EQ(p[k * 4 + 0], before[k * 4 + 0]);
            EXPECT_EQ(p[k * 4 + 1], -2.0f);
            EXPECT_EQ(p[k * 4 + 2], before[k * 4 + 2]);
        }
        s->GravityShader = nullptr;
        s->IntegrateShader = nullptr;
        bdReleasePixelShaderResource(reinterpret_cast<bkResource*>(gravity));
        bdReleasePixelShaderResource(reinterpret_cast<bkResource*>(integrate));
    });
}

TEST(GpuSystemOnDevice, WithoutASimulationTheCollisionPassRunsNothing)
{
    RunOnGpuDevice([](GpuSystemDevice& d) {
        CQBehaviourGPUParticleSystem* s = d.system;
        ASSERT_EQ(s->Handle.Fixup(nullptr), 1);
        bdShader* integrate = AssembleSystemPass(kGpsIntegratePass, {{"cDeltaTSeconds", kConstFloat}});
        ASSERT_NE(integrate, nullptr);
        s->CollisionShader = integrate;
        s->CollisionPass();
        EXPECT_EQ(s->CollisionIndex, 0u) << "no texture filled";
        EXPECT_EQ(s->ParticleSet->Current, 0) << "no pass ran";
        s->CollisionShader = nullptr;
        bdReleasePixelShaderResource(reinterpret_cast<bkResource*>(integrate));
    });
}

// A simulation of the test's own world, found through the emitter's parent.
class GpsSimulation : public BehaviourSimulationBase {
public:
    GpsSimulation(CQWorldNode* node, SimWorld* world) : BehaviourSimulationBase(node), world_(world) {}
    bool AllowsKindBehaviour() override { return true; }
    SimWorld* PhysicsWorld() override { return world_; }

private:
    SimWorld* world_;
};

Vector4 CollisionTexel(bdTexture* texture, int n)
{
    int width = 0, height = 0, pitch = 0, format = 0;
    const auto* bits = static_cast<const uint8_t*>(bdLockTextureLevel(texture, 0, &width, &height, &pitch, &format, 0));
    Vector4 out{};
    if (bits == nullptr)
        return out;
    uint16_t h[4];
    std::memcpy(h, bits + size_t(n / width) * size_t(pitch) + size_t(n % width) * 8, 8);
    bdUnlockTextureLevel(texture, 0, 0, 0);
    return {bHalfToFloat(h[0]), bHalfToFloat(h[1]), bHalfToFloat(h[2]), bHalfToFloat(h[3])};
}

TEST(GpuSystemOnDevice, TheCollisionPassFillsItsTexturesInTurnAndRunsItsPass)
{
    RunOnGpuDevice([](GpuSystemDevice& d) {
        collDestroyNodePools();
        collCreateNodePools(8, 64, 0, 1, nullptr);
        {
            test_support::SimTestWorld physics;
            const CollSphere sphere{{0.0f, 0.0f, 0.0f, 1.0f}, 2.0f};
            CollShape* ball = collShapeSetup(nullptr, kCollKindSphere, const_cast<CollSphere*>(&sphere), 1.0f, nullptr,
                                             kCollShapeCopiedData, nullptr);
            const CollPlane plane{{0.0f, 1.0f, 0.0f}, -3.0f};
            CollShape* ground = collShapeSetup(nullptr, kCollKindPlane, const_cast<CollPlane*>(&plane), 0.0f, nullptr,
                                               kCollShapeCopiedData, nullptr);
            const Vector3 ballAt{5.0f, 1.0f, -2.0f, 1.0f};
            const Vector3 origin{0.0f, 0.0f, 0.0f, 1.0f};
            SimActor* ballBody = simCreateActor(nullptr, ball, &ballAt, nullptr, 0, 0, nullptr, nullptr);
            SimActor* groundBody = simCreateActor(nullptr, ground, &origin, nullptr, 0, 0, nullptr, nullptr);
            ASSERT_NE(ballBody, nullptr);
            ASSERT_NE(groundBody, nullptr);
            physics.Add(ballBody);
            physics.Add(groundBody);

            // The emitter under a node carrying the simulation; its local bounds reach the ball.
            CQWorldNode* parent = test_support::AddPlacedNode(d.sector);
            auto* simulation = new GpsSimulation(parent, &physics.world);
            parent->AddBehaviour(simulation);
            CQWorldNode* emitter = test_support::AddPlacedNode(d.sector, parent);
            emitter->EntityInstance() = d.data;
            d.data->AddRef();
            auto* system = new CQBehaviourGPUParticleSystem(emitter);
            emitter->AddBehaviour(system);
            system->ReadEntityData(nullptr, 0);
            system->Notify(&d.world, 0);
            emitter->Bounds() = NodeBounds{{-20.0f, -20.0f, -20.0f, 1.0f}, {20.0f, 20.0f, 20.0f, 1.0f}};
            ASSERT_EQ(system->Handle.Fixup(nullptr), 1);
            bdShader* pass = AssembleSystemPass(kGpsIntegratePass, {{"cDeltaTSeconds", kConstFloat}});
            ASSERT_NE(pass, nullptr);
            system->CollisionShader = pass;

            system->CollisionPass();
            EXPECT_EQ(system->Simulation, simulation);
            EXPECT_EQ(system->LastCounts.spheres, 1);
            EXPECT_EQ(system->LastCounts.planes, 1);
            EXPECT_EQ(system->CollisionIndex, 1u) << "the next step fills the other texture";
            EXPECT_EQ(system->ParticleSet->Current, 1) << "the pass ran";
            // Read back from the texture the device samples: the sphere, its velocity, the plane.
            const Vector4 centre = CollisionTexel(system->CollisionTextures[0], 0);
            EXPECT_EQ(centre.x, 5.0f);
            EXPECT_EQ(centre.y, 1.0f);
            EXPECT_EQ(centre.z, -2.0f);
            EXPECT_EQ(centre.w, 2.0f);
            const Vector4 p = CollisionTexel(system->CollisionTextures[0], 2);
            EXPECT_EQ(p.y, 1.0f);
            EXPECT_EQ(p.w, -3.0f);
            EXPECT_EQ(CollisionTexel(system->CollisionTextures[1], 0).w, 0.0f) << "the other texture is untouched";

            ballBody->velocity = {0.0f, 0.0f, 0.0f, 0.0f};
            system->CollisionPass();
            EXPECT_EQ(system->CollisionIndex, 0u);
            EXPECT_EQ(CollisionTexel(system->CollisionTextures[1], 0).w, 2.0f) << "the second step fills the second";

            system->CollisionShader = nullptr;
            bdReleasePixelShaderResource(reinterpret_cast<bkResource*>(pass));
            system->OnStageReset(0);
            emitter->Release();
            parent->Release();
            simDestroyActor(groundBody);
            simDestroyActor(ballBody);
            collShapeRelease(ground);
            collShapeRelease(ball);
        }
        collDestroyNodePools();
    });
}

constexpr uint32_t kGpsFadeIn = 0xa962e68a;
constexpr uint32_t kGpsFadeOut = 0xae912bba;
constexpr uint32_t kGpsInitialSize = 0xb862db14;
constexpr uint32_t kGpsTexture = 0xae276118;
constexpr uint32_t kGpsGroundFadeWorldSpace = 0xa0a46da3;
constexpr uint32_t kGpsWhiteHash = 0x6A55E7E1;

// A white 2 x 2 texture registered under the hash, for the particles' own texture.
bdTexture* GpsWhiteTexture()
{
    test_support::StoredTexture stored;
    std::string error;
    if (!test_support::PlainPixmapTexture("P3 2 2 255\n255 255 255 255 255 255\n255 255 255 255 255 255\n", &stored,
                                          &error))
        return nullptr;
    test_support::Bytes bytes = test_support::TextureRecord(stored);
    bkResource* made = bdFixupTextureResource(nullptr, "", kGpsWhiteHash, nullptr, bytes.data(), uint32_t(bytes.size()));
    if (made == nullptr)
        return nullptr;
    made->nameHash = kGpsWhiteHash;
    bkRegisterResource(made, nullptr, kResourceTEXR);
    return reinterpret_cast<bdTexture*>(made);
}

// The grid drawn by the behaviour from a camera level with the emitter, 200 ahead of it at
// height 50, with the ground fade at 60 (top and bottom equal, so the bottom is raised above the
// top): in the emitter's space the fade stays at 60, above every quad, and nothing shows; in
// world space it falls to 10 above the emitter, so the quads' pixels below that height are gone
// and those above it show.
TEST(GpuSystemOnDevice, TheGridIsDrawnRedAndAWorldSpaceGroundFadeCutsItsLowerHalf)
{
    for (const bool worldSpace : {false, true}) {
        SCOPED_TRACE(worldSpace ? "world space" : "emitter space");
        RunOnGpuDevice([&](GpuSystemDevice& d) {
            bdTexture* white = GpsWhiteTexture();
            ASSERT_NE(white, nullptr);
            CQTextureResource texture(-1, kGpsWhiteHash);
            ASSERT_EQ(texture.Fixup(nullptr), 1);
            texture.flags |= kResBound;
            texture.AddRef();  // the instance's release of its Assets must not delete a handle on the stack
            test_support::PutCatalogueValue(d.data, kGpsTexture, AssetValue{kGpsWhiteHash, &texture, 0});
            test_support::PutCatalogueValue(d.data, kGpsFadeIn, 0.0f);
            test_support::PutCatalogueValue(d.data, kGpsFadeOut, 0.0f);
            test_support::PutCatalogueValue(d.data, kGpsInitialSize, 40.0f);
            test_support::PutCatalogueValue(d.data, kGpsGroundFadeStart, 60.0f);
            test_support::PutCatalogueValue(d.data, kGpsGroundFadeEnd, 60.0f);
            test_support::PutCatalogueValue(d.data, kGpsGroundFadeWorldSpace, uint8_t(worldSpace ? 1 : 0));
            d.system->Notify(&d.world, 0);
            const Vector3 at{0.0f, 50.0f, 200.0f, 1.0f};
            d.node->TransformField()->Set(0, nullptr, &at);
            ASSERT_EQ(d.system->Handle.Fixup(nullptr), 1);
            ASSERT_NE(d.system->ParticleSet, nullptr);

            bdRenderTarget* target = bdCreateRenderTarget(kGpsWindow, kGpsWindow, 32, 0,
                                                          kTargetOwnDepth | kTargetNoDepth, 1, nullptr);
            ASSERT_NE(target, nullptr);
            ASSERT_EQ(bdSetRenderTarget(target, 0, 0, 0, 127, 1.0f, 0, kBindClearColour), 1);
            ASSERT_EQ(bdBeginFrame(), 1);
            bdResetView();
            bdSetCameraPosition(0.0f, 50.0f, 0.0f);
            bdSetRenderState(kRsAlphaTest, 1, 0);
            bdSetRenderState(kRsDepthCompare, 1, 0);
            d.system->DrawStage2(nullptr);
            bdEndFrame();
            bdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0);

            const Matrix44& proj = bdGetPerspective();
            auto row = [&](float y) { return int(std::floor((0.5f - y / 200.0f * proj.m[1][1] * 0.5f) * kGpsWindow)); };
            const std::vector<uint32_t> pixels = test_support::ReadRenderTarget(target);
            ASSERT_EQ(pixels.size(), size_t(kGpsWindow) * kGpsWindow);
            auto at2 = [&](int x, int y) { return pixels[size_t(y) * kGpsWindow + size_t(x)] & 0xFFFFFF; };
            const int centre = kGpsWindow / 2;
            if (worldSpace) {
                EXPECT_GT((at2(centre, row(15.0f)) >> 16) & 0xFF, 0xF0u) << "above the fade the grid shows red";
                EXPECT_EQ(at2(centre, row(15.0f)) & 0xFFFF, 0u);
            } else {
                EXPECT_EQ(at2(centre, row(15.0f)), 0u) << "the emitter-space fade lies above every quad";
            }
            EXPECT_EQ(at2(centre, row(-10.0f)), 0u) << "below the fade nothing shows";
            EXPECT_EQ(at2(centre, 0), 0u) << "above the grid's quads nothing is drawn";
            bdDeleteRenderTarget(target);
            d.system->OnStageReset(0);
            texture.Unload();
            bdReleaseTextureResource(reinterpret_cast<bkResource*>(white));
        });
    }
}

TEST(GpuSystemOnDevice, PrewarmStepsComeFromItsTimeAndATimeOfZeroOnlyClearsTheRequest)
{
    RunOnGpuDevice([](GpuSystemDevice& d) {
        CQBehaviourGPUParticleSystem* s = d.system;
        s->PrewarmTime = 2.0f;
        s->PrewarmSteps = 3;
        s->ApplyPrewarm();
        EXPECT_NE(s->EffectFlags & kEffectPrewarmPending, 0u) << "without a set the prewarm waits";
        ASSERT_EQ(s->Handle.Fixup(nullptr), 1);
        EXPECT_EQ(s->PrewarmSteps, 10) << "the larger of 3 and 2 x 5";
        EXPECT_EQ(s->EffectFlags & kEffectPrewarmPending, 0u);
        s->PrewarmTime = 0.0f;
        s->PrewarmSteps = 0;
        s->EffectFlags |= kEffectPrewarmPending;
        s->ApplyPrewarm();
        EXPECT_EQ(s->EffectFlags & kEffectPrewarmPending, 0u);
    });
}

} // namespace
