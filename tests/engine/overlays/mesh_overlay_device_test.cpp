// A mesh overlay drawn by its world's overlay sets on Wine's Direct3D 9 and read back: a box
// model written by our mesh writers shows inside the overlay's rectangle and nowhere else, cut
// at the screen's edge when the rectangle hangs over it, and not drawn at all when the
// rectangle lies wholly off screen; the viewport, camera and stage-0 texture are as they were
// after every draw.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/texture.h"
#include "display/startup/resource_handlers.h"
#include "display/views/views.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_instance.h"
#include "engine/core/camera.h"
#include "engine/overlays/mesh_overlay.h"
#include "engine/overlays/overlay_set.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "support/case_names.h"
#include "support/display_session.h"
#include "support/frame_step.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/rigid_model_scope.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

namespace {

using korvex::overlay::BehaviourMeshOverlay;
using korvex::overlay::BehaviourOverlaySet;
using test_support::PixelNear;

constexpr int kMeshWide = 128;
constexpr int kMeshHigh = 96;
constexpr uint32_t kBoxColour = 0xFFE04020;
constexpr uint32_t kMeshClear = 0x102030;
constexpr uint32_t kMeshBoxHash = 0x5EED0F21;

// A bound model of one node (drawn without an actor) over the scope's data, as a package's model
// is once loaded; the caller releases it.
CQActorInstance* BoundBox(const test_support::RigidModelScope& model)
{
    auto* instance = new CQActorInstance(0, kMeshBoxHash, 0, korvex::overlay::kMeshOverlayPlainModelFlags,
                                         kOptMeshesSupplied | kOptNoActor);
    instance->meshes[0] = model.data();
    instance->levelCount = 1;
    instance->currentLevel = 0;
    instance->BindModel();
    instance->flags |= kResBound;
    return instance;
}

// A box of one colour from min to max as a loaded model's data (its bounds the box's).
std::unique_ptr<test_support::RigidModelScope> BoxData(const std::array<float, 3>& min,
                                                       const std::array<float, 3>& max)
{
    test_support::ActorMeshDesc meshes;
    test_support::NodeMeshDesc mesh;
    mesh.parts = {test_support::BoxMeshPart(min, max, kBoxColour)};
    meshes.meshes = {mesh};
    return std::make_unique<test_support::RigidModelScope>(
        test_support::SingleMeshActor({min[0], max[0], min[1], max[1], min[2], max[2]}), meshes);
}

// Runs `work` with the display open and the actor library started (which installs its mesh
// drawing); the library is shut down after it.
template <class Work>
void OnMeshDevice(Work work)
{
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kMeshWide, kMeshHigh, 32, 24, kDisplayFlagWindowed), 1);
        ASSERT_EQ(bInitActors(), 1);
        work();
        bShutdownActors();
    });
}

// One set with one mesh overlay of 32 x 24 units (64 x 48 pixels: a 64 x 48 world on a
// 128 x 96 display) holding a shared box model.
class MeshOverlayScene {
public:
    MeshOverlayScene(CQActorInstance* model, float x, float y)
    {
        world_->headerFloats[0] = 64.0f;
        world_->headerFloats[1] = 48.0f;
        sector_->sectorFlags |= kSectorActive;
        CQWorldNode* setNode = Node(nullptr);
        set = new BehaviourOverlaySet(setNode);
        setNode->AddBehaviour(set);
        overlay = new BehaviourMeshOverlay(Node(setNode));
        overlay->node->AddBehaviour(overlay);
        overlay->SetDisplayFlags(0xffffffffu, 0);
        overlay->SetSize(32.0f, 24.0f);
        overlay->SetPivot(4, nullptr);
        overlay->cameraMode = korvex::overlay::kMeshCameraFit;
        SetAnimatedFloat(&overlay->channels.channel[kOverlayPositionX], x, 0);
        SetAnimatedFloat(&overlay->channels.channel[kOverlayPositionY], y, 0);
        overlay->Notify(world_.get(), 9);
        model->flags |= kResShared;
        overlay->SetModel(model);
        set->Notify(world_.get(), 0);
        set->Notify(world_.get(), 2);
        set->OnSectorRefresh();
    }
    ~MeshOverlayScene()
    {
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
    }
    MeshOverlayScene(const MeshOverlayScene&) = delete;
    MeshOverlayScene& operator=(const MeshOverlayScene&) = delete;

    void Draw()
    {
        bdClear(0x10, 0x20, 0x30, 127, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        world_->DrawOverlaySets();
        bdEndFrame();
    }

    BehaviourOverlaySet* set = nullptr;
    BehaviourMeshOverlay* overlay = nullptr;

private:
    CQWorldNode* Node(CQWorldNode* parent)
    {
        CQWorldNode* node = test_support::AddPlacedNode(sector_, parent);
        nodes_.push_back(node);
        return node;
    }

    test_support::ScopedInterpolatorPool pool_{64};
    test_support::ScopedTimeDelta step_{0.0f};
    test_support::BehaviourFixture fixture_{64};
    std::unique_ptr<test_support::TestWorld> world_ = std::make_unique<test_support::TestWorld>("MeshOverlayScene");
    CQSector* sector_ = world_->MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
};

struct MeshDrawCase {
    const char* name;
    float x, y;  // the overlay's centre in set units
    // The pixels that show the box and those that keep the clear colour.
    std::vector<std::array<int, 2>> box;
    std::vector<std::array<int, 2>> clear;
    bool drawn;
};
void PrintTo(const MeshDrawCase& c, std::ostream* os)
{
    *os << c.name;
}

class MeshOverlayOnDevice : public ::testing::TestWithParam<MeshDrawCase> {};

TEST_P(MeshOverlayOnDevice, TheModelShowsInsideTheRectangleOnlyAndTheViewIsPutBack)
{
    const MeshDrawCase& c = GetParam();
    OnMeshDevice([&] {
        const auto model = BoxData({-40, -40, -40}, {40, 40, 40});
        ASSERT_NE(model->data(), nullptr);
        CQActorInstance* instance = BoundBox(*model);
        {
            MeshOverlayScene scene(instance, c.x, c.y);
            ASSERT_EQ(scene.overlay->model, instance);
            const Transform* placed = instance->transform;
            ASSERT_NE(placed, nullptr);
            const Vector3 before = placed->position;

            bdSetCameraMatrix({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 6, -7, 1}}});
            bdSetNearFarPlanes(2.0f, 900.0f);
            float viewport[4], fov[2];
            bdGetViewport(&viewport[0], &viewport[1], &viewport[2], &viewport[3]);
            bdGetFieldOfView(&fov[0], &fov[1]);
            scene.Draw();
            const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
            ASSERT_EQ(p.width, kMeshWide);

            for (const auto& [x, y] : c.box)
                EXPECT_TRUE(PixelNear(p.At(x, y) & 0xFFFFFF, kBoxColour & 0xFFFFFF, 12)) << "(" << x << ", " << y << ")";
            for (const auto& [x, y] : c.clear)
                EXPECT_TRUE(PixelNear(p.At(x, y) & 0xFFFFFF, kMeshClear)) << "(" << x << ", " << y << ")";
            if (!c.drawn) {
                const Vector3 after = placed->position;
                EXPECT_EQ(after.x, before.x) << "a rectangle off screen leaves the model where it was";
                EXPECT_EQ(after.y, before.y);
                EXPECT_EQ(after.z, before.z);
            }

            float after[4], fovAfter[2], nearFar[2];
            bdGetViewport(&after[0], &after[1], &after[2], &after[3]);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(after[i], viewport[i]) << "viewport value " << i;
            bdGetFieldOfView(&fovAfter[0], &fovAfter[1]);
            EXPECT_FLOAT_EQ(fovAfter[0], fov[0]);
            EXPECT_FLOAT_EQ(fovAfter[1], fov[1]);
            bdGetNearFarPlanes(&nearFar[0], &nearFar[1]);
            EXPECT_FLOAT_EQ(nearFar[0], 2.0f);
            EXPECT_FLOAT_EQ(nearFar[1], 900.0f);
            Vector4 eye;
            bdGetCameraPosition(&eye);
            EXPECT_FLOAT_EQ(eye.x, 5.0f);
            EXPECT_FLOAT_EQ(eye.y, 6.0f);
            EXPECT_FLOAT_EQ(eye.z, -7.0f);
            EXPECT_EQ(bdGetStageTexture(0), nullptr);
        }
        instance->Release();
    });
}

// The rectangle of a centred overlay covers pixels x 32..95, y 24..71.
const MeshDrawCase kMeshDrawCases[] = {
    {"CentredTheBoxFillsTheMiddle", 0, 0, {{64, 48}, {50, 40}, {78, 58}}, {{10, 48}, {120, 48}, {64, 10}, {64, 88}}, true},
    // Centred on the right edge: pixels x 96..159 asked, 96..127 drawn.
    {"OverTheRightEdgeItIsCut", 32, 0, {{104, 48}, {110, 40}}, {{90, 48}, {40, 48}, {110, 10}}, true},
    {"WhollyOffScreenNothingIsDrawn", 80, 0, {}, {{64, 48}, {120, 48}, {5, 5}}, false},
};

INSTANTIATE_TEST_SUITE_P(Placements, MeshOverlayOnDevice, ::testing::ValuesIn(kMeshDrawCases),
                         test_support::CaseNameFrom(&MeshDrawCase::name));

// The camera is framed again only when it is marked dirty (a new model, animation or designer
// data): an elevation changed alone waits for that. The camera mode decides where the model is
// put: centred by its bounds, at the given position, or left where its transform has it.
TEST(MeshOverlayCamera, TheElevationWaitsForTheCameraToBeMarkedAndTheModeDecidesThePlacement)
{
    OnMeshDevice([&] {
        // Off centre, so that centring moves it.
        const auto model = BoxData({0, 10, -40}, {80, 50, 40});
        ASSERT_NE(model->data(), nullptr);
        CQActorInstance* instance = BoundBox(*model);
        {
            MeshOverlayScene scene(instance, 0, 0);
            BehaviourMeshOverlay* o = scene.overlay;
            scene.Draw();
            // The bounds' sphere: radius sqrt(80^2 + 40^2 + 80^2) / 2 = 60 fitted in 70 degrees.
            const float d = 60.0f / std::tan(35.0f * 3.14159265f / 180.0f);
            const Vector3 first = o->camera->OwnTransform().position;
            EXPECT_NEAR(first.y, 0.0f, 1e-3f);
            EXPECT_NEAR(first.z, -d, 1e-2f);
            const Vector3 centred = instance->transform->position;
            EXPECT_NEAR(centred.x, -40.0f, 1e-3f) << "centred by its bounds";
            EXPECT_NEAR(centred.y, -30.0f, 1e-3f);
            EXPECT_NEAR(centred.z, 0.0f, 1e-3f);

            o->elevation = 0.5f;
            scene.Draw();
            EXPECT_EQ(o->camera->OwnTransform().position.y, first.y) << "not marked: the camera stays";
            EXPECT_EQ(o->camera->OwnTransform().position.z, first.z);
            o->SetModel(instance);
            scene.Draw();
            EXPECT_NEAR(o->camera->OwnTransform().position.y, std::sin(0.5f) * d, 1e-2f);
            EXPECT_NEAR(o->camera->OwnTransform().position.z, -std::cos(0.5f) * d, 1e-2f);

            o->cameraMode = korvex::overlay::kMeshCameraPlaced;
            o->modelPosition[0] = 3.0f;
            o->modelPosition[1] = -4.0f;
            o->modelPosition[2] = 5.0f;
            scene.Draw();
            EXPECT_EQ(instance->transform->position.x, 3.0f);
            EXPECT_EQ(instance->transform->position.y, -4.0f);
            EXPECT_EQ(instance->transform->position.z, 5.0f);

            instance->transform->SetPosition({7.0f, 8.0f, 9.0f, 1.0f});
            o->cameraMode = korvex::overlay::kMeshCameraModelTransform;
            scene.Draw();
            EXPECT_EQ(instance->transform->position.x, 7.0f) << "the model's own transform is left";
            EXPECT_EQ(instance->transform->position.y, 8.0f);
        }
        instance->Release();
    });
}

} // namespace
