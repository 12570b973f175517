// The rope on Wine's Direct3D 9: a render prop draws a rope model (a thin box 100 long on its
// y axis, from our actor and mesh writers) on the node the rope places, turns and stretches
// from its player's attach point to the player. The back buffer read back holds the rope's
// colour along the segment between them and the clear colour beside it and past its ends;
// after the player lets go nothing of the rope is drawn.

#include "display/device/display.h"
#include "display/views/view_state.h"
#include "display/views/views.h"
#include "engine/behaviours/render_prop.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/designer/engine_type_module.h"
#include "engine/registry/class_registry.h"
#include "engine/render/mode_render_world.h"
#include "engine/render/render_world_pipeline.h"
#include "engine/render/room_tree_port.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "game/player/player_messages.h"
#include "game/player/rope.h"
#include "game/player/wendral_player.h"
#include "game/world/message_hub.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/rigid_model_scope.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace test_support;
namespace RopeKey = RenderOptionKey;

constexpr int kRopeWidth = 64;
constexpr int kRopeHeight = 48;
constexpr uint32_t kRopeClear = 0xFF2040C0;
constexpr uint32_t kRopeColour = 0xFFE0A020;
constexpr float kRopeHalfWidth = 0.4f;

// A render world with sectors of its own, deleted with it.
class RopePictureWorld : public CQMode_RenderWorld {
public:
    RopePictureWorld() : CQMode_RenderWorld(0, "RopePicture") {}
    ~RopePictureWorld() override
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            RemoveSector(*it);
            delete *it;
        }
    }
    CQSector* MakeSector(const char* name)
    {
        auto* sector = new CQSector(name, nullptr, this);
        sector->SetPackage(1, 0, 1);
        AddSector(sector);
        sector->sectorFlags |= kSectorActive | kSectorVisible | kSectorLoadedWithoutPackage;
        made_.push_back(sector);
        return sector;
    }

private:
    std::vector<CQSector*> made_;
};

CQWorldNode* RopeNodeAt(CQSector* sector, const Vector3& position, int renderable)
{
    CQWorldNode* node = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, renderable);
    if (node == nullptr)
        return nullptr;
    auto* transform = new Transform(0);
    transform->SetPosition(position);
    node->SetTransform(transform, 0);
    transform->Release(0);
    return node;
}

// The pixel a world point lands on through a camera at `eye` looking along +z (no turn).
struct RopePixel {
    int x;
    int y;
};
RopePixel RopeProject(const Vector3& p, const Vector3& eye, const Matrix44& projection)
{
    const float v[4] = {p.x - eye.x, p.y - eye.y, p.z - eye.z, 1.0f};
    float clip[4] = {};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            clip[col] += v[row] * projection.m[row][col];
    const float x = (clip[0] / clip[3] + 1.0f) * 0.5f * kRopeWidth;
    const float y = (1.0f - clip[1] / clip[3]) * 0.5f * kRopeHeight;
    return {int(std::floor(x)), int(std::floor(y))};
}

Vector3 RopeAlong(const Vector3& a, const Vector3& b, float t, const Vector3& side, float offset)
{
    return Vector3{a.x + (b.x - a.x) * t + side.x * offset, a.y + (b.y - a.y) * t + side.y * offset,
                   a.z + (b.z - a.z) * t, 1.0f};
}

TEST(RopeOnDevice, TheRopeIsDrawnAlongTheSegmentFromThePointToThePlayerAndGoneAfterALetGo)
{
    EnsureMemorySystem();
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    BehaviourFixture fixture(16);
    RoomSpatialTreePort roomPort;
    RoomTreePort* previousRoomPort = SetRoomTreePort(&roomPort);
    const bdViewState savedView = bdView();
    const int savedMode = bdGetRenderMode();
    CQCamera* savedCamera = g_currentCamera;
    RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(kRopeWidth, kRopeHeight, 32, 24, kDisplayFlagWindowed), 1);
        DisplayResourceHandlers handlers;
        // The rope model: 100 long from its origin up its y axis, thin across.
        ActorMeshDesc meshes;
        NodeMeshDesc mesh;
        mesh.parts = {BoxMeshPart({-kRopeHalfWidth, 0.0f, -kRopeHalfWidth}, {kRopeHalfWidth, 100.0f, kRopeHalfWidth},
                                  kRopeColour)};
        meshes.meshes = {mesh};
        auto model = std::make_unique<RigidModelScope>(
            SingleMeshActor({-kRopeHalfWidth, kRopeHalfWidth, 0.0f, 100.0f, -kRopeHalfWidth, kRopeHalfWidth}), meshes);
        ASSERT_NE(model->Instance(), nullptr);

        CQEntityClass* options = NewRegisteredInstance(kRenderOptionsClassName);
        ASSERT_NE(options, nullptr);
        PutCatalogueValue(options, RopeKey::EnableNewRenderer, uint8_t(1));
        PutCatalogueValue(options, RopeKey::EnableForwardLighting, uint8_t(1));
        PutCatalogueValue(options, RopeKey::EnableDeferredRendering, uint8_t(0));
        PutCatalogueValue(options, RopeKey::PrePassEnabled, uint8_t(0));
        PutCatalogueValue(options, RopeKey::MatrixLights, uint8_t(0));
        PutCatalogueValue(options, RopeKey::ClearColourBuffer, uint8_t(1));
        PutCatalogueValue(options, RopeKey::ClearColour, std::array<uint8_t, 4>{0x20, 0x40, 0xC0, 0});
        auto world = std::make_unique<RopePictureWorld>();
        world->worldInstance = options;
        world->SetupPipelineFlags();
        world->worldInstance = nullptr;
        options->Release();
        ASSERT_TRUE(world->PipelineOn());
        CQSector* sector = world->MakeSector("Room");
        CQWorldNode* roomNode = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 0);
        auto* room = new CQBehaviourRoom(nullptr);
        roomNode->AddBehaviour(room);
        ASSERT_NE(room->spatialTree, nullptr);

        // The point up left, the player down right: a slanted line 5.66 long.
        const Vector3 point = {-2.0f, 2.0f, 0.0f, 1.0f};
        const Vector3 player = {2.0f, -2.0f, 0.0f, 1.0f};
        CQWorldNode* pointNode = RopeNodeAt(sector, point, 0);
        CQWorldNode* playerNode = RopeNodeAt(sector, player, 0);
        CQWorldNode* ropeNode = RopeNodeAt(sector, Vector3{0.0f, 0.0f, 0.0f, 1.0f}, 1);
        ASSERT_NE(pointNode, nullptr);
        ASSERT_NE(playerNode, nullptr);
        ASSERT_NE(ropeNode, nullptr);
        ropeNode->Bounds() = NodeBounds{{-kRopeHalfWidth, 0.0f, -kRopeHalfWidth, 1},
                                        {kRopeHalfWidth, 100.0f, kRopeHalfWidth, 1}};
        ASSERT_NE(ropeNode->GetOrCreateRenderInfo(), nullptr);

        {
            CWendralPlayer owner(playerNode);
            MessageHub hub;
            MessageHub* savedHub = owner.hub;
            owner.hub = &hub;
            CWendralRope rope(ropeNode);
            rope.JoinPlayer(&owner);
            ropeNode->Show(0, 0);  // a rope starts hidden
            PlayerMessage_AttachChanged attach;
            attach.attached = 1;
            hub.Post(&attach);
            ASSERT_NE(ropeNode->Flags() & kNodeShown, 0u) << "attached";
            owner.attachPoint = pointNode;
            rope.PlaceAlongLine();

            // The rope's node is what the render prop draws.
            auto* prop = new RenderProp(ropeNode);
            prop->model = model->Instance();
            ropeNode->AddBehaviour(prop);
            prop->BindDrawInterface();
            ASSERT_EQ(prop->builtCount, 1u);
            ASSERT_NE(prop->treeItem, nullptr);

            world->OnLoadStage(0);
            ASSERT_GT(world->pipeline->stepCount, 0u);
            CQCamera camera;
            const Vector3 eye = {0.0f, 0.0f, -8.0f, 1.0f};
            camera.OwnTransform().position = eye;
            camera.nearClip = 0.5f;
            camera.farClip = 100.0f;
            camera.flags |= kCameraViewDirty;
            g_currentCamera = &camera;
            IDirect3DDevice9* device = bdGetDevice();
            ASSERT_NE(device, nullptr);
            const auto picture = [&] {
                for (int frame = 0; frame < 3; ++frame) {
                    EXPECT_EQ(world->CollectFrame(), 1);
                    EXPECT_EQ(device->BeginScene(), D3D_OK);
                    EXPECT_EQ(world->RenderFrame(), 1);
                    device->EndScene();
                }
                return ReadBackBuffer();
            };
            // Across the line, in the picture's plane.
            const float length = std::sqrt(32.0f);
            const Vector3 side = {(player.y - point.y) / length, -(player.x - point.x) / length, 0.0f, 0.0f};
            BackBufferPixels shown = picture();
            // The projection the frames drew with.
            const Matrix44 projection = bdGetCurrentProjection();
            const auto at = [&](const BackBufferPixels& p, const Vector3& w) {
                const RopePixel px = RopeProject(w, eye, projection);
                EXPECT_TRUE(px.x >= 0 && px.x < kRopeWidth && px.y >= 0 && px.y < kRopeHeight);
                return p.At(px.x, px.y);
            };

            ASSERT_EQ(shown.width, kRopeWidth);
            ASSERT_EQ(shown.height, kRopeHeight);
            for (float t : {0.1f, 0.3f, 0.5f, 0.7f, 0.9f}) {
                const uint32_t on = at(shown, RopeAlong(point, player, t, side, 0.0f));
                EXPECT_TRUE(PixelNear(on, kRopeColour, 2)) << "on the rope at " << t << " of the way";
                for (float off : {-1.2f, 1.2f})
                    EXPECT_TRUE(PixelNear(at(shown, RopeAlong(point, player, t, side, off)), kRopeClear, 2))
                        << "beside the rope at " << t << " of the way, " << off << " across";
            }
            // Stretched to the player and no further; nothing before the point.
            EXPECT_TRUE(PixelNear(at(shown, RopeAlong(point, player, 1.25f, side, 0.0f)), kRopeClear, 2))
                << "past the player";
            EXPECT_TRUE(PixelNear(at(shown, RopeAlong(point, player, -0.25f, side, 0.0f)), kRopeClear, 2))
                << "before the point";

            PlayerMessage_AttachChanged letGo;
            letGo.attached = 0;
            hub.Post(&letGo);
            ASSERT_EQ(ropeNode->Flags() & kNodeShown, 0u) << "let go";
            const BackBufferPixels after = picture();
            ASSERT_EQ(after.width, kRopeWidth);
            int lit = 0;
            for (int y = 0; y < kRopeHeight; ++y)
                for (int x = 0; x < kRopeWidth; ++x)
                    lit += PixelNear(after.At(x, y), kRopeClear, 2) ? 0 : 1;
            EXPECT_EQ(lit, 0) << "nothing but the clear colour after the let-go";

            g_currentCamera = savedCamera;
            rope.LeavePlayer();
            owner.attachPoint = nullptr;
            owner.hub = savedHub;
            prop->DropModelLink();
            prop->model = nullptr;
        }
        world->OnUnloadStage(CQMode_RenderWorld::kPipelineReleaseStage);
        world.reset();
        model.reset();
    });
    g_currentCamera = savedCamera;
    bdSetRenderMode(savedMode, 1);
    bdView() = savedView;
    SetRoomTreePort(previousRoomPort);
    ClearTypeModules();
}

} // namespace
