// A render world's frame drawing a light's shadow map on Wine's Direct3D 9: a spot light read
// from its designer stream with a projector, a caster prop (the caster bit, its caster list) and
// a receiver prop behind it without the bit stand in one room. The world builds its plain-depth
// shadow maps at load stage 0; each frame its light record enters the shadow-mapping bucket, the
// shadow-map step gathers its projector, the light takes the first half of the pool's target
// and its stream draws the caster through the caster pair. Read back, the caster's shape seen
// from the light holds the depth of its near face as the light projects it, and the rest of the
// slot (the receiver among it) holds the clear value 1.0.

#include "display/device/device_lights.h"
#include "display/device/display.h"
#include "display/resources/render_target.h"
#include "display/views/view_state.h"
#include "display/views/views.h"
#include "engine/animation/actor_instance.h"
#include "engine/behaviours/light_behaviour.h"
#include "engine/behaviours/light_shadow_record.h"
#include "engine/behaviours/render_prop.h"
#include "engine/behaviours/shadow_map_projector.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/designer/engine_type_module.h"
#include "engine/registry/class_registry.h"
#include "engine/render/mode_render_world.h"
#include "engine/render/render_world_pipeline.h"
#include "engine/render/render_world_shadows.h"
#include "engine/render/render_world_options.h"
#include "engine/render/room_tree_port.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"
#include "support/entity_class_support.h"
#include "support/light_stream.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/rigid_model_scope.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

using namespace test_support;
namespace K = RenderOptionKey;

constexpr int kLitPictureSide = 32;
constexpr int kLitMapSide = 64;
constexpr float kLitLampZ = -15.0f;
constexpr float kLitCone = 0.5f;

class LitFrameWorld : public CQMode_RenderWorld {
public:
    LitFrameWorld() : CQMode_RenderWorld(0, "LitFrame") {}
    ~LitFrameWorld() override
    {
        if (sector != nullptr) {
            RemoveSector(sector);
            delete sector;
        }
    }
    CQSector* sector = nullptr;
};

// Designer data of a prop: the flags byte, then the caster list index.
struct LitPropSettings {
    LitPropSettings(uint8_t flags, uint32_t list)
    {
        instance = new (storage) CQEntityClass();
        uint8_t* a = instance->Attributes();
        a[0] = flags;
        std::memcpy(a + kPropCasterListOffset, &list, sizeof list);
    }
    ~LitPropSettings() { instance->~CQEntityClass(); }
    alignas(16) uint8_t storage[sizeof(CQEntityClass) + 16] = {};
    CQEntityClass* instance;
};

std::vector<float> LitReadFloats(bdRenderTarget* target, int* side)
{
    int width = 0, height = 0, pitch = 0, bits = 0, format = 0;
    const auto* bytes =
        static_cast<const uint8_t*>(bdLockRenderTargetSurface(target, &width, &height, &pitch, &bits, &format, 0, 0));
    std::vector<float> out;
    *side = width;
    if (bytes == nullptr)
        return out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float v = 0.0f;
            std::memcpy(&v, bytes + y * pitch + x * 4, sizeof v);
            out.push_back(v);
        }
    bdUnlockRenderTargetSurface(target, 0, 0);
    return out;
}

TEST(LightShadowFrame, TheCasterShowsInTheLightsSlotAndTheRestOfTheSlotHoldsTheClearValue)
{
    EnsureMemorySystem();
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    bInitLights();
    BehaviourFixture fixture(16);
    RoomSpatialTreePort roomPort;
    RoomTreePort* previousRoomPort = SetRoomTreePort(&roomPort);
    const bdViewState savedView = bdView();
    const int savedMode = bdGetRenderMode();
    CQCamera* savedCamera = g_currentCamera;
    RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(kLitPictureSide, kLitPictureSide, 32, 24, kDisplayFlagWindowed), 1);
        DisplayResourceHandlers handlers;
        // The caster: 4 x 4 across the light's view, 15 ahead of it; the receiver: a wide slab
        // behind it.
        const std::array<float, 3> casterMin = {-2.0f, -2.0f, -1.0f}, casterMax = {2.0f, 2.0f, 1.0f};
        const std::array<float, 3> receiverMin = {-20.0f, -20.0f, 8.0f}, receiverMax = {20.0f, 20.0f, 9.0f};
        const std::array<float, 3>* boxes[2][2] = {{&casterMin, &casterMax}, {&receiverMin, &receiverMax}};
        std::unique_ptr<RigidModelScope> models[2];
        for (int i = 0; i < 2; ++i) {
            ActorMeshDesc meshes;
            NodeMeshDesc mesh;
            mesh.parts = {BoxMeshPart(*boxes[i][0], *boxes[i][1], 0xFF808080)};
            meshes.meshes = {mesh};
            const std::array<float, 3>& lo = *boxes[i][0];
            const std::array<float, 3>& hi = *boxes[i][1];
            models[i] = std::make_unique<RigidModelScope>(SingleMeshActor({lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]}),
                                                          meshes);
            ASSERT_NE(models[i]->Instance(), nullptr);
        }

        CQEntityClass* options = NewRegisteredInstance(kRenderOptionsClassName);
        ASSERT_NE(options, nullptr);
        PutCatalogueValue(options, K::EnableNewRenderer, uint8_t(1));
        PutCatalogueValue(options, K::EnableForwardLighting, uint8_t(1));
        PutCatalogueValue(options, K::EnableDeferredRendering, uint8_t(0));
        PutCatalogueValue(options, K::PrePassEnabled, uint8_t(0));
        PutCatalogueValue(options, K::MatrixLights, uint8_t(0));
        PutCatalogueValue(options, K::ClearColourBuffer, uint8_t(1));
        PutCatalogueValue(options, K::EnableShadowMapping, uint8_t(1));
        PutCatalogueValue(options, K::ShadowMapTechnique, int32_t(0));
        PutCatalogueValue(options, K::ShadowMapSize, uint32_t(kLitMapSide));
        PutCatalogueValue(options, K::ShadowMapViewportCount, uint8_t(1));
        PutCatalogueValue(options, K::ShadowMapStreamCount, uint8_t(2));
        PutCatalogueValue(options, K::ShadowMapStreamCommandKB, uint32_t(16));
        PutCatalogueValue(options, K::ShadowMapStreamItemKB, uint32_t(16));
        auto world = std::make_unique<LitFrameWorld>();
        world->worldInstance = options;
        world->SetupPipelineFlags();
        world->worldInstance = nullptr;
        options->Release();
        ASSERT_TRUE((world->pipelineFlags & RenderPipelineFlag::ShadowMaps) != 0);
        world->sector = new CQSector("Room", nullptr, world.get());
        CQSector* sector = world->sector;
        sector->SetPackage(1, 0, 1);
        world->AddSector(sector);
        sector->sectorFlags |= kSectorActive | kSectorVisible | kSectorLoadedWithoutPackage;
        CQWorldNode* roomNode = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 0);
        auto* room = new CQBehaviourRoom(nullptr);
        roomNode->AddBehaviour(room);
        ASSERT_NE(room->spatialTree, nullptr);

        LitPropSettings casterSettings(kPropCasterBit, kDrawListCaster);
        LitPropSettings receiverSettings(0, kDrawListCaster);
        CQEntityClass* settings[2] = {casterSettings.instance, receiverSettings.instance};
        RenderProp* props[2] = {};
        std::vector<CQWorldNode*> nodes;
        for (int i = 0; i < 2; ++i) {
            CQWorldNode* node = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 1);
            ASSERT_NE(node, nullptr);
            nodes.push_back(node);
            auto* transform = new Transform(0);
            transform->SetPosition({0, 0, 0, 1});
            node->SetTransform(transform, 0);
            transform->Release(0);
            const std::array<float, 3>& lo = *boxes[i][0];
            const std::array<float, 3>& hi = *boxes[i][1];
            node->Bounds() = NodeBounds{{lo[0], lo[1], lo[2], 1}, {hi[0], hi[1], hi[2], 1}};
            ASSERT_NE(node->GetOrCreateRenderInfo(), nullptr);
            props[i] = new RenderProp(node);
            props[i]->model = models[i]->Instance();
            props[i]->nodeSettings = settings[i];
            node->AddBehaviour(props[i]);
            props[i]->BindDrawInterface();
            ASSERT_EQ(props[i]->builtCount, 1u) << "prop " << i;
        }
        ASSERT_EQ(props[0]->casterEntries.size(), 1u) << "the caster bit gives the caster an entry";
        ASSERT_TRUE(props[1]->casterEntries.empty());

        // The spot light, read from its stream, looks along +z from in front of the caster.
        CQWorldNode* lamp = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 0);
        nodes.push_back(lamp);
        auto* lampPlace = new Transform(0);
        lampPlace->SetPosition({0.0f, 0.0f, kLitLampZ, 1.0f});
        lamp->SetTransform(lampPlace, 0);
        lampPlace->Release(0);
        auto* light = new DynamicLight(lamp);
        lamp->AddBehaviour(light);
        StreamLight stream;
        stream.kind = kLightKindSpot;
        stream.parameters = {0.01f, kLitCone, 0.1f};
        stream.projector = true;
        stream.farDistance = 100.0f;
        const std::vector<uint8_t> bytes = LightStream(stream);
        world->reader = CQDataReader();
        world->reader.StartStream(bytes.data(), bytes.size());
        light->ReadData(world.get());
        ShadowMapProjector* projector = nullptr;
        EachBehaviour(lamp, [&](CQBehaviour* b) {
            if (b->kind == kBehaviourKindShadowProjector)
                projector = dynamic_cast<ShadowMapProjector*>(b);
        });
        ASSERT_NE(projector, nullptr);
        projector->Notify(world.get(), 2);
        ASSERT_NE(projector->frameRecord, nullptr);
        ASSERT_NE(projector->frameRecord->item, nullptr);

        world->OnLoadStage(0);
        ASSERT_NE(world->pipeline->shadows, nullptr);
        ShadowMapSystem* system = world->pipeline->shadows->system;
        ASSERT_NE(system, nullptr);
        ASSERT_EQ(system->pool->entryCount, 1u);
        CQCamera camera;
        camera.OwnTransform().position = {0.0f, 0.0f, -30.0f, 1.0f};
        camera.nearClip = 0.5f;
        camera.farClip = 200.0f;
        camera.flags |= kCameraViewDirty;
        g_currentCamera = &camera;
        IDirect3DDevice9* device = bdGetDevice();
        ASSERT_NE(device, nullptr);
        for (int frame = 0; frame < 2; ++frame) {
            ASSERT_EQ(world->CollectFrame(), 1);
            ASSERT_EQ(world->pipeline->shadowMappingLights.bucket.count, 1u) << "frame " << frame;
            ASSERT_EQ(device->BeginScene(), D3D_OK);
            EXPECT_EQ(world->RenderFrame(), 1);
            device->EndScene();
        }
        g_currentCamera = savedCamera;
        // The light's stream drew the caster only, into the first half of the target.
        ASSERT_EQ(system->usedStreams, 1u);
        const ShadowStreamUse& use = system->streams->streams[0].use;
        EXPECT_EQ(use.projector, static_cast<const ShadowProjector*>(&projector->frameRecord->projector));
        EXPECT_EQ(use.casters, 1u);
        EXPECT_EQ(use.rect.left, 0);
        EXPECT_EQ(use.rect.top, 0);
        EXPECT_EQ(use.rect.side, kLitMapSide / 2);
        EXPECT_EQ(projector->frameRecord->projector.enabled, 0) << "the frame's end gave the slot back";
        EXPECT_EQ(system->pool->entries[0].occupancy, 0u);

        int side = 0;
        const std::vector<float> texels = LitReadFloats(system->pool->entries[0].targets[0], &side);
        ASSERT_EQ(side, kLitMapSide);
        ASSERT_EQ(texels.size(), size_t(kLitMapSide * kLitMapSide));
        // The caster's near face (14 from the light) spans 2 x cot(cone / 2) / 14 of the half
        // view each side of the centre; its far face less.
        const float cot = 1.0f / std::tan(kLitCone * 0.5f);
        const float slot = float(kLitMapSide / 2);
        const float nearHalf = 2.0f * cot / 14.0f * slot * 0.5f;
        const float farHalf = 2.0f * cot / 16.0f * slot * 0.5f;
        const float centre = slot * 0.5f;
        // The light's projection from near 10 to far 100 takes the near face, 14 ahead of it,
        // to f (z - n) / (z (f - n)).
        const float nearFaceDepth = 100.0f * (14.0f - 10.0f) / (14.0f * (100.0f - 10.0f));
        int shadowed = 0, cleared = 0, wrong = 0;
        for (int y = 0; y < kLitMapSide / 2; ++y)
            for (int x = 0; x < kLitMapSide / 2; ++x) {
                const float dx = std::fabs(x + 0.5f - centre), dy = std::fabs(y + 0.5f - centre);
                const float v = texels[size_t(y * kLitMapSide + x)];
                if (dx < farHalf - 1.0f && dy < farHalf - 1.0f) {
                    ++shadowed;
                    if (!(std::fabs(v - nearFaceDepth) < 1e-3f) && ++wrong <= 5)
                        ADD_FAILURE() << "caster texel (" << x << ", " << y << ") holds " << v << ", not "
                                      << nearFaceDepth;
                } else if (dx > nearHalf + 1.0f || dy > nearHalf + 1.0f) {
                    ++cleared;
                    if (v != 1.0f && ++wrong <= 5)
                        ADD_FAILURE() << "slot texel (" << x << ", " << y << ") holds " << v << ", not 1.0";
                }
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(shadowed, 100) << "the caster covers a good part of the slot";
        EXPECT_GT(cleared, 200);

        for (RenderProp* prop : props) {
            prop->DropModelLink();
            prop->model = nullptr;
            prop->nodeSettings = nullptr;
        }
        world->OnUnloadStage(CQMode_RenderWorld::kPipelineReleaseStage);
        for (CQWorldNode* node : nodes)
            node->Release();
        roomNode->Release();
        world.reset();
        models[0].reset();
        models[1].reset();
    });
    g_currentCamera = savedCamera;
    bdSetRenderMode(savedMode, 1);
    bdView() = savedView;
    SetRoomTreePort(previousRoomPort);
    bInitLights();
    ClearTypeModules();
}

} // namespace
