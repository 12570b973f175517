// The camera behaviour: the lens it reads from designer data, the camera it gives its node at
// the load stages, its place in the world's camera context, stage resets and copies.

#include "engine/behaviours/camera_behaviour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/registry/data_reader.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "support/angle_reference_values.h"
#include "support/designer_data_writer.h"
#include "support/engine_services.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::DesignerDataWriter;
using test_support::RecordingEngineServices;
using test_support::TestWorld;
using test_support::kPiDouble;

constexpr uint16_t kDisplayWidth = 1280;
constexpr uint16_t kDisplayHeight = 720;

// What aspect scaling multiplies a field of view by on the test's display.
double DisplayAspectFactor()
{
    return (double(kDisplayWidth) / double(kDisplayHeight)) / (4.0 / 3.0);
}

// The vertical field of view (degrees) a horizontal one (degrees) gives at an aspect.
double VerticalDegrees(double horizontalDegrees, double aspect)
{
    const double h = horizontalDegrees * kPiDouble / 180.0;
    return 2.0 * std::atan(std::tan(h * 0.5) / aspect) * 180.0 / kPiDouble;
}

class CameraBehaviourTest : public testing::Test {
protected:
    CameraBehaviourTest() : fixture_(64)
    {
        RegisterCameraBehaviours();
        app_.width = kDisplayWidth;
        app_.height = kDisplayHeight;
        g_application = &app_;
        world_.cameraContext = new CQCameraContext();
    }
    ~CameraBehaviourTest() override
    {
        for (CQWorldNode* node : nodes_)
            node->Release();
        g_application = nullptr;
    }

    // An enabled node with a transform of its own.
    CQWorldNode* Node()
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        auto* transform = new Transform(0);
        node->SetTransform(transform, 0);
        transform->Release(0);
        nodes_.push_back(node);
        return node;
    }
    CQBehaviourCamera* Attach(CQWorldNode* node)
    {
        auto* behaviour = static_cast<CQBehaviourCamera*>(
            CQBehaviour::Create(CQBehaviourCamera::GetTypeId(), node, "Unknown", nullptr, nullptr));
        EXPECT_NE(behaviour, nullptr);
        if (behaviour != nullptr)
            node->AddBehaviour(behaviour);
        return behaviour;
    }
    // A camera behaviour that read the lens from designer data.
    CQBehaviourCamera* ReadLens(float fovRadians, float nearClip, float farClip, int32_t lensWord, bool binary = true)
    {
        DesignerDataWriter data(binary);
        data.Float(fovRadians).Float(nearClip).Float(farClip).Int(lensWord);
        bytes_.push_back(data.Bytes());
        world_.reader = CQDataReader();
        world_.reader.StartStream(bytes_.back().data(), bytes_.back().size());
        world_.reader.flags |= CQDataReader::kFlagHashedNames;
        CQBehaviourCamera* behaviour = Attach(Node());
        behaviour->ReadData(&world_);
        return behaviour;
    }

    BehaviourFixture fixture_;
    RecordingEngineServices services_;
    CQApplication app_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<std::vector<uint8_t>> bytes_;
};

struct LensCase {
    const char* name;
    float fovRadians;
    float nearClip;
    float farClip;
    int32_t lensWord;
    bool binary;
    bool aspectScaled;
};
void PrintTo(const LensCase& c, std::ostream* os)
{
    *os << c.name;
}
class CameraLens : public CameraBehaviourTest, public testing::WithParamInterface<LensCase> {};

TEST_P(CameraLens, IsReadInRadiansAndHeldInDegrees)
{
    const LensCase& c = GetParam();
    CQBehaviourCamera* behaviour = ReadLens(c.fovRadians, c.nearClip, c.farClip, c.lensWord, c.binary);
    CQCamera* camera = behaviour->camera;
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->flags & ~kCameraAspectScaled, CQBehaviourCamera::kMadeCameraFlags | kCameraViewDirty);
    EXPECT_EQ((camera->flags & kCameraAspectScaled) != 0, c.aspectScaled);
    EXPECT_EQ(camera->nearClip, c.nearClip);
    EXPECT_EQ(camera->farClip, c.farClip);

    const double degrees = double(c.fovRadians) * 180.0 / kPiDouble;
    const double scale = c.aspectScaled ? DisplayAspectFactor() : 1.0;
    // The vertical angle follows from the horizontal one at the display port's 4:3 before scaling.
    EXPECT_NEAR(camera->targetFov[0], degrees * scale, 1e-3);
    EXPECT_NEAR(camera->targetFov[1], VerticalDegrees(degrees, services_.aspect) * scale, 1e-3);
    EXPECT_NEAR(camera->fovH, camera->targetFov[0], 1e-6) << "set at once";
    EXPECT_EQ(camera->fovBlendKind, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lenses, CameraLens,
    testing::Values(LensCase{"PlainBinary", 1.0471976f, 10.0f, 9000.0f, 0, true, false},
                    LensCase{"AspectBitBinary", 1.2217305f, 25.0f, 40000.0f, 1, true, true},
                    LensCase{"OnlyBitZeroCountsOfThree", 0.5f, 1.0f, 100.0f, 3, true, true},
                    LensCase{"BitOneAloneIsNoAspect", 0.5f, 1.0f, 100.0f, 2, true, false},
                    LensCase{"Text", 0.7853982f, 5.0f, 500.0f, 1, false, true}),
    [](const testing::TestParamInfo<LensCase>& info) { return std::string(info.param.name); });

TEST_F(CameraBehaviourTest, ReadingAgainReplacesTheCameraAndLetsTheOldOneGo)
{
    CQBehaviourCamera* behaviour = ReadLens(1.0f, 2.0f, 3.0f, 0);
    CQCamera* first = behaviour->camera;
    first->AddRef();
    DesignerDataWriter data(true);
    data.Float(0.5f).Float(4.0f).Float(8.0f).Int(0);
    bytes_.push_back(data.Bytes());
    world_.reader = CQDataReader();
    world_.reader.StartStream(bytes_.back().data(), bytes_.back().size());
    behaviour->ReadData(&world_);
    EXPECT_NE(behaviour->camera, first);
    EXPECT_EQ(first->RefCount(), 1) << "only the test's reference is left";
    EXPECT_EQ(behaviour->camera->nearClip, 4.0f);
    first->Release();
}

TEST_F(CameraBehaviourTest, LoadStagesGiveTheNodesTransformAndJoinTheContextOnce)
{
    CQWorldNode* node = Node();
    CQBehaviourCamera* behaviour = Attach(node);
    EXPECT_EQ(behaviour->camera, nullptr);
    EXPECT_EQ(behaviour->kind, kBehaviourKindCamera);

    behaviour->Notify(&world_, 0);
    CQCamera* camera = behaviour->camera;
    ASSERT_NE(camera, nullptr) << "made at stage 0 when none was read";
    EXPECT_EQ(camera->GetTransform(), node->TransformField());
    EXPECT_EQ(camera->targetFov[0], CQCamera::kDefaultFieldOfView);
    EXPECT_EQ(camera->nearClip, CQCamera::kDefaultNear);
    EXPECT_EQ(camera->Context(), nullptr) << "not before stage 2";

    behaviour->Notify(&world_, 2);
    EXPECT_EQ(camera->Context(), world_.cameraContext);
    behaviour->Notify(&world_, 2);
    behaviour->OnAddToWorld(&world_);
    EXPECT_EQ(world_.cameraContext->CameraCount(), 1);
    EXPECT_EQ(camera->RefCount(), 2) << "the behaviour's and the context's";

    behaviour->Notify(&world_, 0);
    EXPECT_EQ(behaviour->camera, camera) << "an existing camera is kept at stage 0";
}

TEST_F(CameraBehaviourTest, AWorldWithoutAContextTakesNoCamera)
{
    TestWorld bare("Bare");
    CQBehaviourCamera* behaviour = Attach(Node());
    behaviour->Notify(&bare, 0);
    behaviour->Notify(&bare, 2);
    behaviour->OnAddToWorld(&bare);
    EXPECT_EQ(behaviour->camera->Context(), nullptr);
    behaviour->OnRemoveFromWorld(&bare);
    EXPECT_EQ(behaviour->camera->RefCount(), 1);
}

TEST_F(CameraBehaviourTest, LeavingTheWorldLeavesOnlyTheWorldsContext)
{
    CQBehaviourCamera* inWorld = Attach(Node());
    inWorld->Notify(&world_, 0);
    inWorld->OnAddToWorld(&world_);
    inWorld->OnRemoveFromWorld(&world_);
    EXPECT_EQ(inWorld->camera->Context(), nullptr);
    EXPECT_EQ(world_.cameraContext->CameraCount(), 0);
    EXPECT_EQ(inWorld->camera->RefCount(), 1);

    CQCameraContext other;
    CQBehaviourCamera* elsewhere = Attach(Node());
    elsewhere->Notify(&world_, 0);
    other.AddCamera(elsewhere->camera);
    elsewhere->OnAddToWorld(&world_);
    EXPECT_EQ(elsewhere->camera->Context(), &other) << "a camera belongs to one context";
    elsewhere->OnRemoveFromWorld(&world_);
    EXPECT_EQ(elsewhere->camera->Context(), &other);
    other.ReleaseCameras();
}

TEST_F(CameraBehaviourTest, StageZeroResetLetsTheCameraGoAndTheNextLoadMakesADefaultOne)
{
    CQBehaviourCamera* behaviour = ReadLens(0.5f, 3.0f, 30.0f, 0);
    CQCamera* read = behaviour->camera;
    read->AddRef();
    behaviour->OnStageReset(1);
    EXPECT_EQ(behaviour->camera, read) << "other stages keep it";
    behaviour->OnStageReset(0);
    EXPECT_EQ(behaviour->camera, nullptr);
    EXPECT_EQ(read->RefCount(), 1);
    behaviour->Notify(&world_, 0);
    ASSERT_NE(behaviour->camera, nullptr);
    EXPECT_NE(behaviour->camera, read);
    EXPECT_EQ(behaviour->camera->nearClip, CQCamera::kDefaultNear);
    EXPECT_EQ(behaviour->camera->targetFov[0], CQCamera::kDefaultFieldOfView);
    read->Release();
}

TEST_F(CameraBehaviourTest, NodesMadeByCodeGetACameraFromTheirRecord)
{
    CQBehaviourCamera* behaviour = Attach(Node());
    behaviour->ReadEntityData(nullptr, 0);
    ASSERT_NE(behaviour->camera, nullptr);
    EXPECT_EQ(behaviour->camera->flags, CQBehaviourCamera::kMadeCameraFlags | kCameraViewDirty);
}

TEST_F(CameraBehaviourTest, TheBehaviourAnswersForItsClassAndTheBase)
{
    CQBehaviourCamera* behaviour = Attach(Node());
    EXPECT_TRUE(behaviour->IsA(CQBehaviourCamera::GetTypeId()));
    EXPECT_TRUE(behaviour->IsA(CQBehaviour::GetTypeId()));
    EXPECT_FALSE(behaviour->IsA(0x12345678u));
}

TEST_F(CameraBehaviourTest, DestroyingTheBehaviourReleasesItsCamera)
{
    CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled);
    CQBehaviourCamera* behaviour = Attach(node);
    behaviour->Notify(&world_, 0);
    CQCamera* camera = behaviour->camera;
    camera->AddRef();
    node->Release();
    EXPECT_EQ(camera->RefCount(), 1);
    camera->Release();
}

struct CopyCase {
    const char* name;
    int32_t lensWord;
};
void PrintTo(const CopyCase& c, std::ostream* os)
{
    *os << c.name;
}
class CameraCopy : public CameraBehaviourTest, public testing::WithParamInterface<CopyCase> {};

TEST_P(CameraCopy, GetsItsOwnCameraWithTheLensAsTheSourceHoldsIt)
{
    const CopyCase& c = GetParam();
    CQBehaviourCamera* source = ReadLens(1.0f, 12.0f, 3400.0f, c.lensWord);
    CQWorldNode* copyNode = Node();
    CQBehaviour* made = source->Clone(sector_, copyNode, true, nullptr);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->IsA(CQBehaviourCamera::GetTypeId()));
    CQCamera* copied = static_cast<CQBehaviourCamera*>(made)->camera;
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, source->camera);
    EXPECT_EQ(copied->flags, source->camera->flags);
    EXPECT_EQ(copied->nearClip, 12.0f);
    EXPECT_EQ(copied->farClip, 3400.0f);
    // The source's held angles are already scaled when the aspect bit is set, and the copy
    // scales what it is given once more.
    const double scale = (c.lensWord & 1) != 0 ? DisplayAspectFactor() : 1.0;
    EXPECT_NEAR(copied->targetFov[0], double(source->camera->fovH) * scale, 1e-3);
    EXPECT_NEAR(copied->targetFov[1], double(source->camera->fovV) * scale, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Lenses, CameraCopy,
                         testing::Values(CopyCase{"Plain", 0}, CopyCase{"AspectScaled", 1}),
                         [](const testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

} // namespace
