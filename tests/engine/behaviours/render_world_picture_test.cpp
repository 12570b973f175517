// The first picture of a render world on Wine's Direct3D 9: two render props of models written
// by our actor and mesh writers stand in a room's spatial tree; the world builds its pipeline at
// load stage 0, collects the frame through its camera and records and plays its steps; the back
// buffer read back holds each prop's colour where its box projects (the nearer one in front
// where they overlap) and the clear colour elsewhere.

#include "display/device/display.h"
#include "display/materials/material.h"
#include "display/postprocess/pipeline.h"
#include "display/resources/render_target.h"
#include "display/states/render_state_names.h"
#include "display/views/view_state.h"
#include "display/views/views.h"
#include "display/vertex/vertex_format.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/files/resource_registry.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/behaviours/render_prop.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/designer/engine_type_module.h"
#include "engine/registry/class_registry.h"
#include "engine/render/mode_render_world.h"
#include "engine/render/render_world_pipeline.h"
#include "engine/render/room_tree_port.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/memory/delayed_free.h"
#include "platform/app/display_flags.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/material_packages.h"
#include "support/memory_system.h"
#include "support/rigid_model_scope.h"
#include "support/target_readback.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace test_support;
namespace K = RenderOptionKey;

constexpr int kPictureWidth = 64;
constexpr int kPictureHeight = 48;
constexpr uint32_t kPictureClear = 0xFF2040C0;
constexpr uint32_t kNearColour = 0xFFE01010;
constexpr uint32_t kFarColour = 0xFF10E010;

// A render world with sectors of its own, deleted with it.
class PictureWorld : public CQMode_RenderWorld {
public:
    PictureWorld() : CQMode_RenderWorld(0, "Picture") {}
    ~PictureWorld() override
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

// A prop's box on the screen: the pixel rectangle its corners project to.
struct ScreenRect {
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    bool Inside(int x, int y, float margin) const
    {
        return x + 0.5f > left + margin && x + 0.5f < right - margin && y + 0.5f > top + margin &&
               y + 0.5f < bottom - margin;
    }
};

// Projects through a camera at `eye` looking along +z (no turn) and the display's projection.
ScreenRect Project(const std::array<float, 3>& min, const std::array<float, 3>& max, const Vector3& eye,
                   const Matrix44& projection)
{
    ScreenRect r;
    for (int c = 0; c < 8; ++c) {
        const float p[4] = {((c & 1) != 0 ? max[0] : min[0]) - eye.x, ((c & 2) != 0 ? max[1] : min[1]) - eye.y,
                            ((c & 4) != 0 ? max[2] : min[2]) - eye.z, 1.0f};
        float clip[4] = {};
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row)
                clip[col] += p[row] * projection.m[row][col];
        const float x = (clip[0] / clip[3] + 1.0f) * 0.5f * kPictureWidth;
        const float y = (1.0f - clip[1] / clip[3]) * 0.5f * kPictureHeight;
        r.left = std::min(r.left, x);
        r.right = std::max(r.right, x);
        r.top = std::min(r.top, y);
        r.bottom = std::max(r.bottom, y);
    }
    return r;
}

struct PictureCase {
    const char* name;
    bool prePass;
};

class RenderWorldPicture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(RenderWorldPicture, EachPropShowsWhereItsBoxProjectsTheNearerInFrontAndTheClearColourElsewhere)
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
        ASSERT_EQ(bdOpenDisplay(kPictureWidth, kPictureHeight, 32, 24, kDisplayFlagWindowed), 1);
        DisplayResourceHandlers handlers;
        // Two models: a near box and a larger far one behind it, to its right.
        const std::array<float, 3> nearMin = {-1.0f, -1.0f, -1.0f}, nearMax = {1.0f, 1.0f, 1.0f};
        const std::array<float, 3> farMin = {-0.5f, -1.5f, 2.0f}, farMax = {2.5f, 1.5f, 4.0f};
        std::unique_ptr<RigidModelScope> models[2];
        const std::array<float, 3>* boxes[2][2] = {{&nearMin, &nearMax}, {&farMin, &farMax}};
        const uint32_t colours[2] = {kNearColour, kFarColour};
        for (int i = 0; i < 2; ++i) {
            ActorMeshDesc meshes;
            NodeMeshDesc mesh;
            mesh.parts = {BoxMeshPart(*boxes[i][0], *boxes[i][1], colours[i])};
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
        PutCatalogueValue(options, K::EnableForwardLighting, uint8_t(GetParam().prePass ? 0 : 1));
        PutCatalogueValue(options, K::EnableDeferredRendering, uint8_t(GetParam().prePass ? 1 : 0));
        PutCatalogueValue(options, K::PrePassEnabled, uint8_t(GetParam().prePass ? 1 : 0));
        PutCatalogueValue(options, K::MatrixLights, uint8_t(0));
        PutCatalogueValue(options, K::ClearColourBuffer, uint8_t(1));
        PutCatalogueValue(options, K::ClearColour, std::array<uint8_t, 4>{0x20, 0x40, 0xC0, 0});

        auto world = std::make_unique<PictureWorld>();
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

        RenderProp* props[2] = {};
        for (int i = 0; i < 2; ++i) {
            CQWorldNode* node = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 1);
            ASSERT_NE(node, nullptr);
            auto* transform = new Transform(0);
            transform->SetPosition({0, 0, 0, 1});
            node->SetTransform(transform, 0);
            transform->Release(0);
            const std::array<float, 3>& lo = *boxes[i][0];
            const std::array<float, 3>& hi = *boxes[i][1];
            node->Bounds() = NodeBounds{{lo[0], lo[1], lo[2], 1}, {hi[0], hi[1], hi[2], 1}};
            // Reading a prop's designer data gives its node a render item.
            ASSERT_NE(node->GetOrCreateRenderInfo(), nullptr);
            props[i] = new RenderProp(node);
            props[i]->model = models[i]->Instance();
            node->AddBehaviour(props[i]);
            props[i]->BindDrawInterface();
            ASSERT_EQ(props[i]->builtCount, 1u) << "prop " << i;
            ASSERT_NE(props[i]->treeItem, nullptr) << "prop " << i;
        }

        world->OnLoadStage(0);
        ASSERT_GT(world->pipeline->stepCount, 0u);
        CQCamera camera;
        const Vector3 eye = {0.0f, 0.0f, -6.0f, 1.0f};
        camera.OwnTransform().position = eye;
        camera.nearClip = 0.5f;
        camera.farClip = 100.0f;
        camera.flags |= kCameraViewDirty;
        g_currentCamera = &camera;
        IDirect3DDevice9* device = bdGetDevice();
        ASSERT_NE(device, nullptr);
        // A few frames, as the loop would run them.
        for (int frame = 0; frame < 3; ++frame) {
            ASSERT_EQ(world->CollectFrame(), 1);
            ASSERT_EQ(device->BeginScene(), D3D_OK);
            EXPECT_EQ(world->RenderFrame(), 1);
            device->EndScene();
        }
        const Matrix44 projection = bdGetCurrentProjection();
        const ScreenRect nearRect = Project(nearMin, nearMax, eye, projection);
        const ScreenRect farRect = Project(farMin, farMax, eye, projection);
        const BackBufferPixels pixels = ReadBackBuffer();
        g_currentCamera = savedCamera;
        ASSERT_EQ(pixels.width, kPictureWidth);
        ASSERT_EQ(pixels.height, kPictureHeight);
        int wrong = 0;
        int nearSeen = 0;
        int farSeen = 0;
        for (int y = 0; y < kPictureHeight; ++y) {
            for (int x = 0; x < kPictureWidth; ++x) {
                uint32_t expected = 0;
                const bool inNear = nearRect.Inside(x, y, 1.0f);
                const bool inFar = farRect.Inside(x, y, 1.0f);
                const bool outside = !nearRect.Inside(x, y, -1.0f) && !farRect.Inside(x, y, -1.0f);
                if (inNear)
                    expected = kNearColour;
                else if (inFar && !nearRect.Inside(x, y, -1.0f))
                    expected = kFarColour;
                else if (outside)
                    expected = kPictureClear;
                else
                    continue;  // an edge
                nearSeen += expected == kNearColour ? 1 : 0;
                farSeen += expected == kFarColour ? 1 : 0;
                if (!PixelNear(pixels.At(x, y), expected, 2) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << pixels.At(x, y)
                                  << ", expected " << expected;
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(nearSeen, 20) << "the near box covers a good part of the picture";
        EXPECT_GT(farSeen, 20) << "the far box shows beside the near one";

        for (RenderProp* prop : props) {
            prop->DropModelLink();
            prop->model = nullptr;
        }
        world->OnUnloadStage(CQMode_RenderWorld::kPipelineReleaseStage);
        world.reset();
        models[0].reset();
        models[1].reset();
    });
    g_currentCamera = savedCamera;
    bdSetRenderMode(savedMode, 1);
    bdView() = savedView;
    SetRoomTreePort(previousRoomPort);
    ClearTypeModules();
}

INSTANTIATE_TEST_SUITE_P(Pipelines, RenderWorldPicture,
                         ::testing::Values(PictureCase{"Forward", false}, PictureCase{"PrePassAndCompose", true}),
                         [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// A model whose actor poses a mesh on a node below the root: the render prop draws each mesh
// node as a part placed by its node's pose (position and scale) and the prop's own place, so
// the child's box shows where its node is, beside the root's box, and nothing of it where the
// root is.
TEST(RenderWorldNodeParts, AMeshOnAChildNodeIsDrawnWhereItsNodeIs)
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
        ASSERT_EQ(bdOpenDisplay(kPictureWidth, kPictureHeight, 32, 24, kDisplayFlagWindowed), 1);
        DisplayResourceHandlers handlers;
        // The root carries a unit box in the far colour, its child ("arm") one in the near
        // colour; the child stands 2 right and 0.5 up of the root, stretched 1.5 times in y.
        const Vector3 armPlace = {2.0f, 0.5f, 0.0f, 1.0f};
        const Vector3 armScale = {1.0f, 1.5f, 1.0f, 1.0f};
        const Vector3 propPlace = {-1.0f, 0.0f, 0.0f, 1.0f};
        ActorDataDesc actor;
        actor.bounds = {-0.5f, 2.5f, -0.5f, 1.25f, -0.5f, 0.5f};
        actor.nodes.resize(2);
        actor.nodes[0].name = "model";
        actor.nodes[0].kind = 2;
        actor.nodes[1].name = "arm";
        actor.nodes[1].kind = 2;
        actor.nodes[1].parent = 0;
        ActorMeshDesc meshes;
        NodeMeshDesc rootMesh;
        rootMesh.node = 0;
        rootMesh.parts = {BoxMeshPart({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, kFarColour)};
        NodeMeshDesc armMesh;
        armMesh.node = 1;
        armMesh.parts = {BoxMeshPart({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, kNearColour)};
        meshes.meshes = {rootMesh, armMesh};
        RigidModelScope model(actor, meshes);
        CQActorInstance* instance = model.Instance();
        ASSERT_NE(instance, nullptr);
        // The instance poses its nodes through an actor of its own (freed with the instance).
        instance->actor = GetActorLibrary().CreateActor(model.data(), 0, 0, 0, "node parts");
        ASSERT_NE(instance->actor, nullptr);
        auto* posed = reinterpret_cast<Actor*>(instance->actor);
        ActorNode* arm = nullptr;
        for (int32_t n = 0; n < model.data()->nodeCount; ++n)
            if (posed->nodes[n].dataIndex == 1)
                arm = &posed->nodes[n];
        ASSERT_NE(arm, nullptr);
        arm->position = armPlace;
        arm->scale = armScale;
        GetActorLibrary().PrepActorNodes(instance->actor);
        ASSERT_EQ(arm->model.m[3][0], armPlace.x) << "the pose holds the node's place";
        ASSERT_EQ(arm->model.m[3][1], armPlace.y);

        CQEntityClass* options = NewRegisteredInstance(kRenderOptionsClassName);
        ASSERT_NE(options, nullptr);
        PutCatalogueValue(options, K::EnableNewRenderer, uint8_t(1));
        PutCatalogueValue(options, K::EnableForwardLighting, uint8_t(1));
        PutCatalogueValue(options, K::EnableDeferredRendering, uint8_t(0));
        PutCatalogueValue(options, K::PrePassEnabled, uint8_t(0));
        PutCatalogueValue(options, K::MatrixLights, uint8_t(0));
        PutCatalogueValue(options, K::ClearColourBuffer, uint8_t(1));
        PutCatalogueValue(options, K::ClearColour, std::array<uint8_t, 4>{0x20, 0x40, 0xC0, 0});
        auto world = std::make_unique<PictureWorld>();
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

        CQWorldNode* node = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 1);
        ASSERT_NE(node, nullptr);
        auto* transform = new Transform(0);
        transform->SetPosition(propPlace);
        node->SetTransform(transform, 0);
        transform->Release(0);
        node->Bounds() = NodeBounds{{-0.5f, -0.5f, -0.5f, 1}, {2.5f, 1.25f, 0.5f, 1}};
        ASSERT_NE(node->GetOrCreateRenderInfo(), nullptr);
        auto* prop = new RenderProp(node);
        prop->model = instance;
        node->AddBehaviour(prop);
        prop->BindDrawInterface();
        ASSERT_EQ(prop->builtCount, 2u) << "a part for each mesh node";
        ASSERT_NE(prop->partBounds, nullptr);
        ASSERT_NE(prop->treeItem, nullptr);

        // The arm's box: its half extents stretched by the node's scale, about the node's
        // place moved by the prop's; the root's: the unit box about the prop's place.
        const std::array<float, 3> armMin = {propPlace.x + armPlace.x - 0.5f, armPlace.y - 0.75f, -0.5f};
        const std::array<float, 3> armMax = {propPlace.x + armPlace.x + 0.5f, armPlace.y + 0.75f, 0.5f};
        const std::array<float, 3> rootMin = {propPlace.x - 0.5f, -0.5f, -0.5f};
        const std::array<float, 3> rootMax = {propPlace.x + 0.5f, 0.5f, 0.5f};
        bool armBoxFound = false;
        for (uint16_t k = 0; k < prop->builtCount; ++k) {
            const AABox& b = prop->partBounds[k];
            if (std::fabs(b.min.x - armMin[0]) < 1e-5f && std::fabs(b.max.x - armMax[0]) < 1e-5f &&
                std::fabs(b.min.y - armMin[1]) < 1e-5f && std::fabs(b.max.y - armMax[1]) < 1e-5f &&
                std::fabs(b.min.z - armMin[2]) < 1e-5f && std::fabs(b.max.z - armMax[2]) < 1e-5f)
                armBoxFound = true;
        }
        EXPECT_TRUE(armBoxFound) << "a part is boxed where the arm's node puts its mesh";
        world->OnLoadStage(0);
        ASSERT_GT(world->pipeline->stepCount, 0u);
        CQCamera camera;
        const Vector3 eye = {0.0f, 0.0f, -6.0f, 1.0f};
        camera.OwnTransform().position = eye;
        camera.nearClip = 0.5f;
        camera.farClip = 100.0f;
        camera.flags |= kCameraViewDirty;
        g_currentCamera = &camera;
        IDirect3DDevice9* device = bdGetDevice();
        ASSERT_NE(device, nullptr);
        for (int frame = 0; frame < 3; ++frame) {
            ASSERT_EQ(world->CollectFrame(), 1);
            ASSERT_EQ(device->BeginScene(), D3D_OK);
            EXPECT_EQ(world->RenderFrame(), 1);
            device->EndScene();
        }
        const Matrix44 projection = bdGetCurrentProjection();
        const ScreenRect armRect = Project(armMin, armMax, eye, projection);
        const ScreenRect rootRect = Project(rootMin, rootMax, eye, projection);
        const BackBufferPixels pixels = ReadBackBuffer();
        g_currentCamera = savedCamera;
        ASSERT_EQ(pixels.width, kPictureWidth);
        ASSERT_EQ(pixels.height, kPictureHeight);
        int wrong = 0, armSeen = 0, rootSeen = 0;
        for (int y = 0; y < kPictureHeight; ++y) {
            for (int x = 0; x < kPictureWidth; ++x) {
                uint32_t expected = 0;
                if (armRect.Inside(x, y, 1.0f))
                    expected = kNearColour;
                else if (rootRect.Inside(x, y, 1.0f))
                    expected = kFarColour;
                else if (!armRect.Inside(x, y, -1.0f) && !rootRect.Inside(x, y, -1.0f))
                    expected = kPictureClear;
                else
                    continue;  // an edge
                armSeen += expected == kNearColour ? 1 : 0;
                rootSeen += expected == kFarColour ? 1 : 0;
                if (!PixelNear(pixels.At(x, y), expected, 2) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << pixels.At(x, y)
                                  << ", expected " << expected;
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(armSeen, 10) << "the arm's box shows where its node is";
        EXPECT_GT(rootSeen, 10) << "the root's box shows where the prop is";

        prop->DropModelLink();
        prop->model = nullptr;
        world->OnUnloadStage(CQMode_RenderWorld::kPipelineReleaseStage);
        world.reset();
    });
    g_currentCamera = savedCamera;
    bdSetRenderMode(savedMode, 1);
    bdView() = savedView;
    SetRoomTreePort(previousRoomPort);
    ClearTypeModules();
}

// The name hash of the skinned box's vertex format (built-in kind 9: position, bone indices,
// weights, normal, colour, one texture coordinate set; 60 bytes).
constexpr uint32_t kSkinPictureFormatHash = 0x5EED0F21;
constexpr size_t kSkinPictureVertexSize = 60;

// The rigid box part of the support writer as a skinned part: each vertex wholly on the first
// bone its batch names, which is palette entry 0.
MeshPartDesc SkinPictureBox(const std::array<float, 3>& min, const std::array<float, 3>& max, uint32_t colour)
{
    MeshPartDesc part = BoxMeshPart(min, max, colour);
    std::vector<uint8_t> vertices(part.vertexCount * kSkinPictureVertexSize, 0);
    for (uint32_t v = 0; v < part.vertexCount; ++v) {
        const uint8_t* rigid = part.vertices.data() + v * kRigidModelVertexSize;
        uint8_t* at = vertices.data() + v * kSkinPictureVertexSize;
        std::copy(rigid, rigid + 12, at);  // the position
        bkWriteF32(at, 24, 1.0f);          // the first weight; the indices at 12 stay 0
        bkWriteF32(at, 44, -1.0f);         // normal (0, 0, -1)
        bkWriteU32(at, 48, colour);
    }
    part.vertices = std::move(vertices);
    part.formatHash = kSkinPictureFormatHash;
    part.groups[0].batches[0].bones = {0};
    return part;
}

// A model whose actor poses a bone that skins a box and a mesh node ("arm") with a rigid box:
// the render prop draws the skinned box through the bone palette the pose writes and the arm
// where its node is, through the forward step and through the pre-pass and compose. Then the pose changes while the prop stands still: the next frames show
// both where the new pose puts them, and nothing where they were.
class RenderWorldSkinnedParts : public ::testing::TestWithParam<PictureCase> {};

TEST_P(RenderWorldSkinnedParts, ASkinnedBoxFollowsItsBoneAndARigidPartItsNodeWhileThePropStandsStill)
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
        ASSERT_EQ(bdOpenDisplay(kPictureWidth, kPictureHeight, 32, 24, kDisplayFlagWindowed), 1);
        DisplayResourceHandlers handlers;
        bdVertexFormat* skinFormat = bdCreateVertexFormatResource(bdGetBuiltInVertexDesc(9), 9, 0, nullptr);
        ASSERT_NE(skinFormat, nullptr);
        skinFormat->header.nameHash = kSkinPictureFormatHash;
        skinFormat->header.typeIndex = kResourceVTXD;
        bkAddResource(&skinFormat->header);
        struct FormatGoes {
            bdVertexFormat* format;
            ~FormatGoes() { bkReleaseResource(&format->header); }
        } formatGoes{skinFormat};

        const Vector3 propPlace = {0.25f, 0.0f, 0.0f, 1.0f};
        const Vector3 scale = {1.0f, 1.5f, 1.0f, 1.0f};
        // Where the bone and the arm stand in the model, first and then after the pose changed.
        const Vector3 bonePlaces[2] = {{1.25f, 0.75f, 0.0f, 1.0f}, {-1.75f, -0.75f, 0.0f, 1.0f}};
        const Vector3 armPlaces[2] = {{-1.75f, -0.75f, 0.0f, 1.0f}, {1.25f, 0.75f, 0.0f, 1.0f}};
        ActorDataDesc actor;
        actor.bounds = {-2.5f, 2.0f, -1.75f, 1.75f, -0.5f, 0.5f};
        actor.paletteCount = 1;
        actor.nodes.resize(3);
        actor.nodes[0].name = "model";
        actor.nodes[1].name = "bone";
        actor.nodes[1].kind = 1;
        actor.nodes[1].parent = 0;
        actor.nodes[1].paletteIndex = 0;
        actor.nodes[2].name = "arm";
        actor.nodes[2].kind = 2;
        actor.nodes[2].parent = 0;
        ActorMeshDesc meshes;
        meshes.skinParts = {SkinPictureBox({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, kFarColour)};
        NodeMeshDesc armMesh;
        armMesh.node = 2;
        armMesh.parts = {BoxMeshPart({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, kNearColour)};
        meshes.meshes = {armMesh};
        RigidModelScope model(actor, meshes);
        ASSERT_NE(model.data(), nullptr);
        ASSERT_NE(model.data()->softSkin, nullptr) << "the skinned part was fixed up";
        CQActorInstance* instance = model.Instance();
        ASSERT_NE(instance, nullptr);
        instance->actor = GetActorLibrary().CreateActor(model.data(), 0, 0, 0, "skinned parts");
        ASSERT_NE(instance->actor, nullptr);
        auto* posed = reinterpret_cast<Actor*>(instance->actor);
        ASSERT_NE(posed->palette, nullptr);
        ActorNode* bone = nullptr;
        ActorNode* arm = nullptr;
        for (int32_t n = 0; n < model.data()->nodeCount; ++n) {
            if (posed->nodes[n].dataIndex == 1)
                bone = &posed->nodes[n];
            if (posed->nodes[n].dataIndex == 2)
                arm = &posed->nodes[n];
        }
        ASSERT_NE(bone, nullptr);
        ASSERT_NE(arm, nullptr);
        const auto pose = [&](int phase) {
            bone->position = bonePlaces[phase];
            bone->scale = scale;
            arm->position = armPlaces[phase];
            arm->scale = scale;
            GetActorLibrary().PrepActorNodes(instance->actor);
        };
        pose(0);
        ASSERT_EQ(posed->palette[3], bonePlaces[0].x) << "the palette holds the bone's place";

        CQEntityClass* options = NewRegisteredInstance(kRenderOptionsClassName);
        ASSERT_NE(options, nullptr);
        PutCatalogueValue(options, K::EnableNewRenderer, uint8_t(1));
        PutCatalogueValue(options, K::EnableForwardLighting, uint8_t(GetParam().prePass ? 0 : 1));
        PutCatalogueValue(options, K::EnableDeferredRendering, uint8_t(GetParam().prePass ? 1 : 0));
        PutCatalogueValue(options, K::PrePassEnabled, uint8_t(GetParam().prePass ? 1 : 0));
        PutCatalogueValue(options, K::MatrixLights, uint8_t(0));
        PutCatalogueValue(options, K::ClearColourBuffer, uint8_t(1));
        PutCatalogueValue(options, K::ClearColour, std::array<uint8_t, 4>{0x20, 0x40, 0xC0, 0});
        auto world = std::make_unique<PictureWorld>();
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

        CQWorldNode* node = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 1);
        ASSERT_NE(node, nullptr);
        auto* transform = new Transform(0);
        transform->SetPosition(propPlace);
        node->SetTransform(transform, 0);
        transform->Release(0);
        node->Bounds() = NodeBounds{{-2.5f, -1.75f, -0.5f, 1}, {2.25f, 1.75f, 0.5f, 1}};
        ASSERT_NE(node->GetOrCreateRenderInfo(), nullptr);
        auto* prop = new RenderProp(node);
        prop->model = instance;
        node->AddBehaviour(prop);
        prop->BindDrawInterface();
        ASSERT_EQ(prop->builtCount, 2u) << "the arm's part and the skinned part";

        world->OnLoadStage(0);
        ASSERT_GT(world->pipeline->stepCount, 0u);
        CQCamera camera;
        const Vector3 eye = {0.0f, 0.0f, -6.0f, 1.0f};
        camera.OwnTransform().position = eye;
        camera.nearClip = 0.5f;
        camera.farClip = 100.0f;
        camera.flags |= kCameraViewDirty;
        g_currentCamera = &camera;
        IDirect3DDevice9* device = bdGetDevice();
        ASSERT_NE(device, nullptr);
        // A unit box about a place in the model, stretched by the scale, moved by the prop.
        const auto boxAt = [&](const Vector3& place, std::array<float, 3>* lo, std::array<float, 3>* hi) {
            *lo = {propPlace.x + place.x - 0.5f, place.y - 0.5f * scale.y, -0.5f};
            *hi = {propPlace.x + place.x + 0.5f, place.y + 0.5f * scale.y, 0.5f};
        };
        for (int phase = 0; phase < 2; ++phase) {
            SCOPED_TRACE(phase == 0 ? "first pose" : "changed pose");
            if (phase == 1)
                pose(1);  // the prop's transform stays as it was
            for (int frame = 0; frame < 3; ++frame) {
                ASSERT_EQ(world->CollectFrame(), 1);
                ASSERT_EQ(device->BeginScene(), D3D_OK);
                EXPECT_EQ(world->RenderFrame(), 1);
                device->EndScene();
            }
            std::array<float, 3> skinMin, skinMax, armMin, armMax;
            boxAt(bonePlaces[phase], &skinMin, &skinMax);
            boxAt(armPlaces[phase], &armMin, &armMax);
            const Matrix44 projection = bdGetCurrentProjection();
            const ScreenRect skinRect = Project(skinMin, skinMax, eye, projection);
            const ScreenRect armRect = Project(armMin, armMax, eye, projection);
            const BackBufferPixels pixels = ReadBackBuffer();
            ASSERT_EQ(pixels.width, kPictureWidth);
            ASSERT_EQ(pixels.height, kPictureHeight);
            int wrong = 0, skinSeen = 0, armSeen = 0;
            for (int y = 0; y < kPictureHeight; ++y) {
                for (int x = 0; x < kPictureWidth; ++x) {
                    uint32_t expected = 0;
                    if (skinRect.Inside(x, y, 1.0f))
                        expected = kFarColour;
                    else if (armRect.Inside(x, y, 1.0f))
                        expected = kNearColour;
                    else if (!skinRect.Inside(x, y, -1.0f) && !armRect.Inside(x, y, -1.0f))
                        expected = kPictureClear;
                    else
                        continue;  // an edge
                    skinSeen += expected == kFarColour ? 1 : 0;
                    armSeen += expected == kNearColour ? 1 : 0;
                    if (!PixelNear(pixels.At(x, y), expected, 2) && ++wrong <= 5)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << pixels.At(x, y)
                                      << ", expected " << expected;
                }
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_GT(skinSeen, 10) << "the skinned box shows where its bone is";
            EXPECT_GT(armSeen, 10) << "the arm's box shows where its node is";
        }
        g_currentCamera = savedCamera;

        prop->DropModelLink();
        prop->model = nullptr;
        world->OnUnloadStage(CQMode_RenderWorld::kPipelineReleaseStage);
        world.reset();
    });
    g_currentCamera = savedCamera;
    bdSetRenderMode(savedMode, 1);
    bdView() = savedView;
    SetRoomTreePort(previousRoomPort);
    ClearTypeModules();
}

INSTANTIATE_TEST_SUITE_P(Pipelines, RenderWorldSkinnedParts,
                         ::testing::Values(PictureCase{"Forward", false}, PictureCase{"PrePassAndCompose", true}),
                         [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// A model instance that stands for placed parts: the render prop draws each placed record's
// model where the record puts it on the prop's node (here a second box to the right, turned a
// quarter about z and stretched along its own x), and the instance's own record at the node.
TEST(RenderWorldPlacedParts, EachPlacedPartShowsWhereItsRecordPutsItOnTheNode)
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
        ASSERT_EQ(bdOpenDisplay(kPictureWidth, kPictureHeight, 32, 24, kDisplayFlagWindowed), 1);
        DisplayResourceHandlers handlers;
        const Vector3 propPlace = {-1.25f, 0.25f, 0.0f, 1.0f};
        const Vector3 placed = {2.5f, 0.0f, 0.0f, 1.0f};
        ActorMeshDesc meshes;
        NodeMeshDesc mesh;
        mesh.parts = {BoxMeshPart({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, kNearColour)};
        meshes.meshes = {mesh};
        RigidModelScope model(SingleMeshActor({-0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f}), meshes);
        CQActorInstance* instance = model.Instance();
        ASSERT_NE(instance, nullptr);
        ActorPart* records = instance->AllocateParts(1);
        ASSERT_NE(records, nullptr);
        records[0].mesh = model.data();
        records[0].meshHash = model.data()->nameHash;
        records[0].position = placed;
        records[0].orientation = {0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)};
        records[0].scale = {1.5f, 1.0f, 1.0f, 1.0f};

        CQEntityClass* options = NewRegisteredInstance(kRenderOptionsClassName);
        ASSERT_NE(options, nullptr);
        PutCatalogueValue(options, K::EnableNewRenderer, uint8_t(1));
        PutCatalogueValue(options, K::EnableForwardLighting, uint8_t(1));
        PutCatalogueValue(options, K::EnableDeferredRendering, uint8_t(0));
        PutCatalogueValue(options, K::PrePassEnabled, uint8_t(0));
        PutCatalogueValue(options, K::MatrixLights, uint8_t(0));
        PutCatalogueValue(options, K::ClearColourBuffer, uint8_t(1));
        PutCatalogueValue(options, K::ClearColour, std::array<uint8_t, 4>{0x20, 0x40, 0xC0, 0});
        auto world = std::make_unique<PictureWorld>();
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

        CQWorldNode* node = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 1);
        ASSERT_NE(node, nullptr);
        auto* transform = new Transform(0);
        transform->SetPosition(propPlace);
        node->SetTransform(transform, 0);
        transform->Release(0);
        node->Bounds() = NodeBounds{{-0.5f, -0.75f, -0.75f, 1}, {3.0f, 0.75f, 0.75f, 1}};
        ASSERT_NE(node->GetOrCreateRenderInfo(), nullptr);
        auto* prop = new RenderProp(node);
        prop->model = instance;
        node->AddBehaviour(prop);
        prop->BindDrawInterface();
        ASSERT_EQ(prop->builtCount, 2u) << "the placed record and the instance's own";

        world->OnLoadStage(0);
        ASSERT_GT(world->pipeline->stepCount, 0u);
        CQCamera camera;
        const Vector3 eye = {0.0f, 0.0f, -6.0f, 1.0f};
        camera.OwnTransform().position = eye;
        camera.nearClip = 0.5f;
        camera.farClip = 100.0f;
        camera.flags |= kCameraViewDirty;
        g_currentCamera = &camera;
        IDirect3DDevice9* device = bdGetDevice();
        ASSERT_NE(device, nullptr);
        for (int frame = 0; frame < 3; ++frame) {
            ASSERT_EQ(world->CollectFrame(), 1);
            ASSERT_EQ(device->BeginScene(), D3D_OK);
            EXPECT_EQ(world->RenderFrame(), 1);
            device->EndScene();
        }
        // The placed box: stretched 1.5 along its own x, which the quarter turn lays along y.
        const std::array<float, 3> placedMin = {propPlace.x + placed.x - 0.5f, propPlace.y - 0.75f, -0.5f};
        const std::array<float, 3> placedMax = {propPlace.x + placed.x + 0.5f, propPlace.y + 0.75f, 0.5f};
        const std::array<float, 3> ownMin = {propPlace.x - 0.5f, propPlace.y - 0.5f, -0.5f};
        const std::array<float, 3> ownMax = {propPlace.x + 0.5f, propPlace.y + 0.5f, 0.5f};
        const Matrix44 projection = bdGetCurrentProjection();
        const ScreenRect placedRect = Project(placedMin, placedMax, eye, projection);
        const ScreenRect ownRect = Project(ownMin, ownMax, eye, projection);
        const BackBufferPixels pixels = ReadBackBuffer();
        g_currentCamera = savedCamera;
        ASSERT_EQ(pixels.width, kPictureWidth);
        ASSERT_EQ(pixels.height, kPictureHeight);
        int wrong = 0, placedSeen = 0, ownSeen = 0;
        for (int y = 0; y < kPictureHeight; ++y) {
            for (int x = 0; x < kPictureWidth; ++x) {
                uint32_t expected = 0;
                const bool inPlaced = placedRect.Inside(x, y, 1.0f);
                const bool inOwn = ownRect.Inside(x, y, 1.0f);
                if (inPlaced || inOwn)
                    expected = kNearColour;
                else if (!placedRect.Inside(x, y, -1.0f) && !ownRect.Inside(x, y, -1.0f))
                    expected = kPictureClear;
                else
                    continue;  // an edge
                placedSeen += inPlaced ? 1 : 0;
                ownSeen += inOwn ? 1 : 0;
                if (!PixelNear(pixels.At(x, y), expected, 2) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << pixels.At(x, y)
                                  << ", expected " << expected;
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(placedSeen, 10) << "the placed record's box shows where it puts it";
        EXPECT_GT(ownSeen, 10) << "the instance's own box shows at the node";

        prop->DropModelLink();
        prop->model = nullptr;
        world->OnUnloadStage(CQMode_RenderWorld::kPipelineReleaseStage);
        world.reset();
    });
    g_currentCamera = savedCamera;
    bdSetRenderMode(savedMode, 1);
    bdView() = savedView;
    SetRoomTreePort(previousRoomPort);
    ClearTypeModules();
}

// A render world whose options name a post-processing pipeline: its pass group is built from the
// pipeline's record, the forward step draws the scene into the pipeline's first target, and the
// post-processing step's one pass reads that target and writes it halved into the back buffer.
// Read back: the target holds the scene (the box's colour, the clear colour around it) and the
// back buffer the same picture at half strength.
TEST(RenderWorldPostProcessing, ThePipelinesPassDrawsTheSceneTargetIntoTheBackBuffer)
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
        ASSERT_EQ(bdOpenDisplay(kPictureWidth, kPictureHeight, 32, 24, kDisplayFlagWindowed), 1);
        DisplayResourceHandlers handlers;
        // The pass: the scene target on stage 0 (an instance slot the pass binds), halved.
        DisplayPackages packages;
        const std::vector<bdShader*> shaders = LoadShaders(
            packages,
            {AssembledShader(true, "vs_2_0\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\nmov oT0, v1\n",
                             "halve vs"),
             AssembledShader(false,
                             "ps_2_0\ndef c0, 0.5, 0.5, 0.5, 1\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\n"
                             "mul r0, r0, c0\nmov oC0, r0\n",
                             "halve ps")},
            "halve shaders.pc");
        ASSERT_EQ(shaders.size(), 2u);
        ASSERT_NE(shaders[0], nullptr);
        ASSERT_NE(shaders[1], nullptr);
        StoredMaterial stored;
        stored.techniques.resize(1);
        StoredMaterialPass pass;
        pass.vertexShader = shaders[0]->header.nameHash;
        pass.pixelShader = shaders[1]->header.nameHash;
        pass.states = {{kRsDepthCompare, kCompareAlways, 0}, {kRsDepthWrite, 0, 0}, {kRsCullMode, 0, 0}};
        pass.flags = 0x200;
        StoredMaterialSlot input;
        input.stage = 0;
        input.filter = 0;
        input.flags = kSlotInstanceTexture;
        pass.slots = {input};
        stored.techniques[0].passes = {pass};
        bdMaterial* halve = LoadMaterial(packages, stored, "halve");
        ASSERT_NE(halve, nullptr);

        const std::array<float, 3> boxMin = {-1.0f, -1.0f, -1.0f}, boxMax = {1.0f, 1.0f, 1.0f};
        ActorMeshDesc meshes;
        NodeMeshDesc mesh;
        mesh.parts = {BoxMeshPart(boxMin, boxMax, kNearColour)};
        meshes.meshes = {mesh};
        // Made inside the packages' scope so that it goes first: the scope takes the display's
        // release handlers with it, and the model's buffers are let go through them.
        RigidModelScope model(SingleMeshActor({-1, 1, -1, 1, -1, 1}), meshes);
        ASSERT_NE(model.Instance(), nullptr);

        // The pipeline: its first target the scene's (with a depth buffer for the forward
        // step), one node reading it into the back buffer.
        bdRenderTarget* scene = bdCreateRenderTarget(kPictureWidth, kPictureHeight, 32, 24, 0, 1, nullptr);
        ASSERT_NE(scene, nullptr);
        bdPostProcessTarget targets[2] = {};
        targets[0].target = scene;
        targets[1].flags = kPipeTargetBackBuffer;
        bdPostProcessNode node{};
        node.inputs[0] = &targets[0];
        node.inputCount = 1;
        node.output = &targets[1];
        node.material = halve;
        bdPostProcPipe pipeline{};
        pipeline.header.typeIndex = kResourcePOST;
        pipeline.targets = targets;
        pipeline.targetCount = 2;
        pipeline.nodes = &node;
        pipeline.nodeCount = 1;
        constexpr uint32_t kPipelineHash = 0x9057F1A7;
        auto* handle = new CQGenericResource(0, kPipelineHash, 19);
        handle->data = &pipeline.header;
        handle->flags |= kResBound;

        CQEntityClass* options = NewRegisteredInstance(kRenderOptionsClassName);
        ASSERT_NE(options, nullptr);
        PutCatalogueValue(options, K::EnableNewRenderer, uint8_t(1));
        PutCatalogueValue(options, K::EnableForwardLighting, uint8_t(1));
        PutCatalogueValue(options, K::EnableDeferredRendering, uint8_t(0));
        PutCatalogueValue(options, K::PrePassEnabled, uint8_t(0));
        PutCatalogueValue(options, K::MatrixLights, uint8_t(0));
        PutCatalogueValue(options, K::ClearColourBuffer, uint8_t(1));
        PutCatalogueValue(options, K::ClearColour, std::array<uint8_t, 4>{0x20, 0x40, 0xC0, 0});
        PutCatalogueValue(options, K::PostProcessingPipeline, AssetValue{kPipelineHash, nullptr, 0});
        auto world = std::make_unique<PictureWorld>();
        world->worldInstance = options;
        world->SetupPipelineFlags();
        world->worldInstance = nullptr;
        options->Release();
        ASSERT_TRUE(world->PipelineOn());
        ASSERT_NE(world->pipelineFlags & RenderPipelineFlag::PostProcess, 0u);
        // The world's loader binds the asset; here the handle is bound already.
        world->options.postProcessingPipeline.resource = handle;
        CQSector* sector = world->MakeSector("Room");
        CQWorldNode* roomNode = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 0);
        auto* room = new CQBehaviourRoom(nullptr);
        roomNode->AddBehaviour(room);
        CQWorldNode* propNode = AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 1);
        auto* transform = new Transform(0);
        transform->SetPosition({0, 0, 0, 1});
        propNode->SetTransform(transform, 0);
        transform->Release(0);
        propNode->Bounds() = NodeBounds{{-1, -1, -1, 1}, {1, 1, 1, 1}};
        ASSERT_NE(propNode->GetOrCreateRenderInfo(), nullptr);
        auto* prop = new RenderProp(propNode);
        prop->model = model.Instance();
        propNode->AddBehaviour(prop);
        prop->BindDrawInterface();
        ASSERT_EQ(prop->builtCount, 1u);

        world->OnLoadStage(0);
        ASSERT_NE(world->pipeline->postProcess, nullptr) << "the pass group is built from the pipeline";
        CQCamera camera;
        const Vector3 eye = {0.0f, 0.0f, -6.0f, 1.0f};
        camera.OwnTransform().position = eye;
        camera.nearClip = 0.5f;
        camera.farClip = 100.0f;
        camera.flags |= kCameraViewDirty;
        g_currentCamera = &camera;
        IDirect3DDevice9* device = bdGetDevice();
        ASSERT_NE(device, nullptr);
        for (int frame = 0; frame < 3; ++frame) {
            ASSERT_EQ(world->CollectFrame(), 1);
            ASSERT_EQ(device->BeginScene(), D3D_OK);
            EXPECT_EQ(world->RenderFrame(), 1);
            device->EndScene();
        }
        const ScreenRect boxRect = Project(boxMin, boxMax, eye, bdGetCurrentProjection());
        const BackBufferPixels shown = ReadBackBuffer();
        const std::vector<uint32_t> drawn = ReadRenderTarget(scene);
        g_currentCamera = savedCamera;
        ASSERT_EQ(shown.width, kPictureWidth);
        ASSERT_EQ(drawn.size(), size_t(kPictureWidth * kPictureHeight));
        // Each channel halved, as the pass's shader does it.
        const auto halved = [](uint32_t c) {
            return 0xFF000000u | (((c >> 16) & 0xFF) / 2) << 16 | (((c >> 8) & 0xFF) / 2) << 8 | (c & 0xFF) / 2;
        };
        int wrong = 0, boxSeen = 0;
        for (int y = 0; y < kPictureHeight; ++y) {
            for (int x = 0; x < kPictureWidth; ++x) {
                uint32_t expected = 0;
                if (boxRect.Inside(x, y, 1.0f))
                    expected = kNearColour;
                else if (!boxRect.Inside(x, y, -1.0f))
                    expected = kPictureClear;
                else
                    continue;  // an edge
                boxSeen += expected == kNearColour ? 1 : 0;
                const uint32_t target = drawn[size_t(y * kPictureWidth + x)];
                if (!PixelNear(target, expected, 2) && ++wrong <= 5)
                    ADD_FAILURE() << "scene target (" << x << ", " << y << ") is " << std::hex << target
                                  << ", expected " << expected;
                if (!PixelNear(shown.At(x, y), halved(expected), 3) && ++wrong <= 5)
                    ADD_FAILURE() << "back buffer (" << x << ", " << y << ") is " << std::hex << shown.At(x, y)
                                  << ", expected " << halved(expected);
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(boxSeen, 20);

        prop->DropModelLink();
        prop->model = nullptr;
        world->OnUnloadStage(CQMode_RenderWorld::kPipelineReleaseStage);
        EXPECT_EQ(world->pipeline->postProcess, nullptr);
        world.reset();
        handle->flags &= ~kResBound;
        handle->data = nullptr;
        handle->Release();
        bdDeleteRenderTarget(scene);
        // The full-screen shape's buffers go on the delayed list: freed while this device lives.
        bkFlushDelayedFrees(1);
    });
    g_currentCamera = savedCamera;
    bdSetRenderMode(savedMode, 1);
    bdView() = savedView;
    SetRoomTreePort(previousRoomPort);
    ClearTypeModules();
}

} // namespace
