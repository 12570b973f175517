// The security camera's sweep (rest at -A/2, pan, rest at +A/2, pan back, or a continuous pan
// without pause) turned before a copy of the node's placement; the tracking camera standing on
// its position source and aimed at its target, travelling along a position spline by elapsed
// time or by the spline node's timer, and taking its source's placement without a target.

#include "engine/behaviours/stock_cameras.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/behaviours/logic_behaviours.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/behaviours/spline_behaviour.h"
#include "engine/behaviours/spline_follower.h"
#include "engine/core/camera.h"
#include "engine/physics/sweep_transform.h"
#include "engine/registry/data_reader.h"
#include "maths/euler.h"
#include "maths/quaternion.h"
#include "stock_player_fixture.h"
#include "support/case_names.h"
#include "support/designer_data_writer.h"

namespace {

using stock_test::StockTest;
using test_support::ScopedTimeDelta;

constexpr double kDegrees = 3.14159265358979323846 / 180.0;
constexpr uint32_t kKeySweepAngle = 0x3631675b;
constexpr uint32_t kKeySweepTime = 0xe9c9bdb7;
constexpr uint32_t kKeyPauseTime = 0x4c8a7158;
constexpr uint32_t kKeyPositionNode = 0xe61b2592;
constexpr uint32_t kKeyTargetNode = 0xfe701d84;
constexpr uint32_t kKeyPositionPart = 0x0c7a6ec7;
constexpr uint32_t kKeySpeed = 0xede56387;
constexpr uint32_t kKeySplineMode = 0xc2f2dc85;
constexpr uint32_t kKeyOptions = 0x8003d74f;
constexpr uint32_t kKeySplineWrap = 0x5cdf2193;
constexpr uint32_t kPositionName = 0x51de0001;
constexpr uint32_t kTargetName = 0x51de0002;

// The heading (about y) a rotation gives, as the engine reads angles back.
double Yaw(const Quaternion& q)
{
    float a = 0.0f, b = 0.0f, c = 0.0f;
    bQuatToEulerAngles(q, &a, &b, &c);
    return b;
}

class StockCameraTest : public StockTest {
protected:
    StockCameraTest() { RegisterStockCameras(); }

    CQWorldNode* PlacedNode(const Vector3& at, float yaw = 0.0f)
    {
        auto* transform = new Transform(0);
        transform->SetPosition(at);
        transform->SetEulerAngles(0.0f, yaw, 0.0f);
        return Node(transform);
    }
};

// ---- the security camera ----

struct SweepCase {
    const char* name;
    float angle, move, pause;
    std::vector<std::pair<float, double>> times;  // elapsed seconds, expected turn in degrees (by hand)
};
void PrintTo(const SweepCase& c, std::ostream* os)
{
    *os << c.name;
}
class SecurityCameraSweep : public StockCameraTest, public testing::WithParamInterface<SweepCase> {};

TEST_P(SecurityCameraSweep, TurnsAboutTheNodesVerticalBySchedule)
{
    const SweepCase& c = GetParam();
    CQEntityClass* settings = Settings(CQBehaviourSecurityCamera::kSettingsClassName);
    Put(settings, kKeySweepAngle, c.angle);
    Put(settings, kKeySweepTime, c.move);
    Put(settings, kKeyPauseTime, c.pause);
    const Vector3 at = {5.0f, 6.0f, 7.0f, 1.0f};
    CQWorldNode* node = PlacedNode(at, 0.3f);
    auto* camera = Attach<CQBehaviourSecurityCamera>(node, settings);
    camera->Notify(&world_, 0);
    ASSERT_NE(camera->sweep, nullptr);
    EXPECT_EQ(node->BaseTransform(), camera->sweep) << "the node's extra transform";
    ASSERT_NE(camera->camera, nullptr);
    EXPECT_EQ(camera->camera->GetTransform(), camera->sweep);

    ScopedTimeDelta step(0.0f);
    float now = 0.0f;
    for (const auto& [time, degrees] : c.times) {
        step.Set(time - now);
        now = time;
        camera->OnSectorUpdate();
        const Transform* sweep = camera->sweep;
        // The swing is a bMatrixRotationY turn of the listed angle, which the Euler heading
        // reads back with the opposite sign.
        EXPECT_NEAR(Yaw(sweep->rotation), 0.3 - degrees * kDegrees, 1e-4) << "at " << time << " s";
        EXPECT_FLOAT_EQ(sweep->position.x, at.x);
        EXPECT_FLOAT_EQ(sweep->position.y, at.y);
        EXPECT_FLOAT_EQ(sweep->position.z, at.z);
        EXPECT_TRUE(std::isfinite(sweep->rotation.w));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SecurityCameraSweep,
    testing::Values(
        // Rest 1 s at -45, pan 3 s to +45, rest 1 s, pan back 3 s: a period of 8 s.
        SweepCase{"DefaultsRestPanRestPanBack",
                  90.0f,
                  3.0f,
                  1.0f,
                  {{0.5f, -45.0}, {1.0f, -45.0}, {2.5f, 0.0}, {4.0f, 45.0}, {4.5f, 45.0}, {5.0f, 45.0}, {6.5f, 0.0},
                   {8.0f, -45.0}, {10.5f, 0.0}}},
        SweepCase{"WithoutPauseItPansContinuously",
                  60.0f,
                  2.0f,
                  0.0f,
                  {{0.5f, -15.0}, {1.0f, 0.0}, {2.0f, 30.0}, {3.0f, 0.0}, {3.5f, -15.0}, {4.0f, -30.0}}},
        // No move and no pause: no period to divide by, so the camera stays at its start.
        SweepCase{"NoTimesAtAllHoldsAtTheStart", 90.0f, 0.0f, 0.0f, {{0.5f, -45.0}, {3.0f, -45.0}}},
        SweepCase{"NegativeTimesCountAsNone", 90.0f, -3.0f, -1.0f, {{0.5f, -45.0}, {3.0f, -45.0}}},
        SweepCase{"OnlyAPauseRestsAtEachEnd", 40.0f, 0.0f, 1.0f, {{0.5f, -20.0}, {1.5f, 20.0}, {2.5f, -20.0}}}),
    test_support::CaseNameFrom(&SweepCase::name));

// ---- the tracking camera ----

class TrackingCameraTest : public StockCameraTest {
protected:
    TrackingCameraTest() { RegisterLogicBehaviours(); }

    CQEntityClass* TrackingSettings(uint32_t positionName, uint32_t targetName, int32_t mode = kSplineModeThousandths,
                                    float speed = 100.0f, uint32_t options = 0)
    {
        CQEntityClass* settings = Settings(CQBehaviourTrackingCamera::kSettingsClassName);
        Put(settings, kKeyPositionNode, NodeValue{positionName, 0, nullptr});
        Put(settings, kKeyTargetNode, NodeValue{targetName, 0, nullptr});
        Put(settings, kKeySpeed, speed);
        Put(settings, kKeySplineMode, mode);
        Put(settings, kKeyOptions, options);
        Put(settings, kKeySplineWrap, int32_t(kSplineWrapLoop));
        return settings;
    }
    // A node carrying one straight spline from (0, 0, 0) to (100, 0, 0), ten seconds long.
    CQWorldNode* SplineNode(uint32_t name)
    {
        CQWorldNode* node = PlacedNode({0.0f, 0.0f, 0.0f, 1.0f});
        world_.Name(node, name);
        test_support::DesignerDataWriter w(true);
        w.Float(100.0f);
        w.NoEntityInstance();
        w.NoEntityInstance();
        w.Int(2).Float(0.0f).Float(0.0f).Float(0.0f).Float(100.0f).Float(0.0f).Float(0.0f);
        w.Int(1).Int(0).Int(0).Int(1).Float(100.0f).Float(0.0f).Float(0.0f).Float(100.0f).Float(0.0f).Float(10.0f);
        bytes_.push_back(w.Bytes());
        world_.reader = CQDataReader();
        world_.reader.StartStream(bytes_.back().data(), bytes_.back().size());
        world_.reader.flags |= CQDataReader::kFlagHashedNames;
        auto* spline = new CQBehaviourSpline(node);
        node->AddBehaviour(spline);
        spline->ReadData(&world_);
        spline->Notify(&world_, 0);
        EXPECT_EQ(spline->segmentCount, 1);
        return node;
    }
    CQBehaviourTrackingCamera* Camera(CQEntityClass* settings)
    {
        cameraNode_ = PlacedNode({-7.0f, 3.0f, 2.0f, 1.0f});
        auto* camera = Attach<CQBehaviourTrackingCamera>(cameraNode_, settings);
        camera->Notify(&world_, 0);
        EXPECT_NE(camera->look, nullptr);
        return camera;
    }
    // The direction the look transform's z axis points along.
    static Vector3 Facing(const Transform* t)
    {
        Vector3 z;
        bQuatRotateVector(&z, t->rotation, Vector3{0.0f, 0.0f, 1.0f, 1.0f});
        return z;
    }

    CQWorldNode* cameraNode_ = nullptr;
    std::vector<std::vector<uint8_t>> bytes_;
};

TEST_F(TrackingCameraTest, StandsOnThePositionNodeAimedAtTheTarget)
{
    CQWorldNode* from = PlacedNode({10.0f, 0.0f, 0.0f, 1.0f});
    CQWorldNode* to = PlacedNode({10.0f, 0.0f, -100.0f, 1.0f});
    world_.Name(from, kPositionName);
    world_.Name(to, kTargetName);
    CQBehaviourTrackingCamera* camera = Camera(TrackingSettings(kPositionName, kTargetName));
    EXPECT_EQ(cameraNode_->BaseTransform(), camera->look);
    EXPECT_EQ(camera->camera->GetTransform(), camera->look);
    EXPECT_EQ(camera->positionFollower, nullptr) << "a node without a spline is followed through its transform";
    ScopedTimeDelta step(0.5f);
    camera->OnSectorUpdate();
    EXPECT_FLOAT_EQ(camera->look->position.x, 10.0f);
    EXPECT_FLOAT_EQ(camera->look->position.z, 0.0f);
    const Vector3 z = Facing(camera->look);
    EXPECT_NEAR(std::fabs(z.z), 1.0, 1e-4) << "along the line to the target";
    EXPECT_NEAR(z.x, 0.0, 1e-4);

    // The source node moves: the camera follows it and keeps aiming.
    from->TransformField()->SetPositionXYZ(10.0f, 0.0f, 100.0f);
    camera->OnSectorUpdate();
    EXPECT_FLOAT_EQ(camera->look->position.z, 100.0f);
}

TEST_F(TrackingCameraTest, WithoutItsTargetTakesThePositionSourcesPlacementUnchanged)
{
    CQWorldNode* from = PlacedNode({10.0f, 20.0f, 30.0f, 1.0f}, 1.25f);
    world_.Name(from, kPositionName);
    CQBehaviourTrackingCamera* camera = Camera(TrackingSettings(kPositionName, 0xdeadbeef));
    ScopedTimeDelta step(0.5f);
    camera->OnSectorUpdate();
    const Transform* source = from->TransformField();
    EXPECT_EQ(camera->look->position.x, source->position.x);
    EXPECT_EQ(camera->look->position.y, source->position.y);
    EXPECT_EQ(camera->look->position.z, source->position.z);
    EXPECT_GT(bQuatDotAbs(camera->look->rotation, source->rotation), 0.99999f);
}

TEST_F(TrackingCameraTest, WithoutItsPositionNodeStandsWhereItsOwnNodeIs)
{
    CQWorldNode* to = PlacedNode({-7.0f, 3.0f, -98.0f, 1.0f});
    world_.Name(to, kTargetName);
    CQBehaviourTrackingCamera* camera = Camera(TrackingSettings(0xdeadbeef, kTargetName));
    EXPECT_FLOAT_EQ(camera->look->position.x, -7.0f) << "placed at once";
    EXPECT_FLOAT_EQ(camera->look->position.z, 2.0f);
    ScopedTimeDelta step(0.5f);
    camera->OnSectorUpdate();
    EXPECT_FLOAT_EQ(camera->look->position.x, -7.0f);
    EXPECT_FLOAT_EQ(camera->look->position.y, 3.0f);
    EXPECT_NEAR(std::fabs(Facing(camera->look).z), 1.0, 1e-4);
}

TEST_F(TrackingCameraTest, TravelsAlongThePositionSplineByElapsedTime)
{
    SplineNode(kPositionName);
    CQWorldNode* to = PlacedNode({50.0f, 0.0f, -100.0f, 1.0f});
    world_.Name(to, kTargetName);
    // Thousandths of the spline at 100 a second: a tenth of its length a second.
    CQBehaviourTrackingCamera* camera = Camera(TrackingSettings(kPositionName, kTargetName));
    ASSERT_NE(camera->positionFollower, nullptr);
    ScopedTimeDelta step(2.5f);
    camera->OnSectorUpdate();
    EXPECT_NEAR(camera->look->position.x, 25.0, 1e-3);
    camera->OnSectorUpdate();
    EXPECT_NEAR(camera->look->position.x, 50.0, 1e-3);
    const Vector3 z = Facing(camera->look);
    EXPECT_NEAR(std::fabs(z.z), 1.0, 1e-4) << "aimed straight at the target from (50, 0, 0)";
    EXPECT_EQ(camera->positionFollower->IsFinished(), 0);
    for (int i = 0; i < 3; ++i)
        camera->OnSectorUpdate();
    EXPECT_EQ(camera->positionFollower->IsFinished(), 1) << "12.5 s is past the thousandth mark";
}

struct CameraTimerCase {
    const char* name;
    uint32_t options;
    bool timerStopped;
    double xAfter;  // by hand
};
void PrintTo(const CameraTimerCase& c, std::ostream* os)
{
    *os << c.name;
}
class TrackingCameraTimer : public TrackingCameraTest, public testing::WithParamInterface<CameraTimerCase> {};

TEST_P(TrackingCameraTimer, TheSplineNodesTimerDrivesItWithOptionTwo)
{
    const CameraTimerCase& c = GetParam();
    CQWorldNode* spline = SplineNode(kPositionName);
    spline->SetTimer(3.0f);
    spline->SetTimerRunning(!c.timerStopped);
    CQBehaviourTrackingCamera* camera = Camera(TrackingSettings(kPositionName, 0xdeadbeef, kSplineModeThousandths,
                                                                100.0f, c.options));
    ScopedTimeDelta step(1.0f);
    for (int i = 0; i < 4; ++i)
        camera->OnSectorUpdate();
    EXPECT_NEAR(camera->look->position.x, c.xAfter, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Options, TrackingCameraTimer,
                         testing::Values(
                             // The timer stands at 3 s: 300 thousandths, 30 units along.
                             CameraTimerCase{"StoppedTimerHoldsStill", kTrackingSplineTimer, true, 30.0},
                             CameraTimerCase{"WithoutTheOptionElapsedTimeDrives", 0, true, 40.0}),
                         test_support::CaseNameFrom(&CameraTimerCase::name));

// ---- a part of a prop's model as the position source ----

// A skeleton of one node, "muzzle", standing 5 units up and 20 forward of the model's origin.
class PartLibrary : public ActorLibrary {
public:
    PartLibrary() : previous_(SetActorLibrary(this)) {}
    ~PartLibrary() override { SetActorLibrary(previous_); }
    PartLibrary(const PartLibrary&) = delete;
    PartLibrary& operator=(const PartLibrary&) = delete;

    bActorNode* FindActorNode(bActor*, uint32_t key) override
    {
        ++lookups;
        return key == HashName("muzzle") ? muzzle : nullptr;
    }
    int ActorNodeMatrix(const bActor*, const bActorNode*, Matrix44* out) override
    {
        *out = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.0f, 5.0f, -20.0f + along, 1}}};
        return 0;
    }

    bActorNode* muzzle = reinterpret_cast<bActorNode*>(uintptr_t(0x9000));
    float along = 0.0f;
    int lookups = 0;

private:
    ActorLibrary* previous_;
};

struct PartCase {
    const char* name;
    const char* part;
    bool withModel;
    double x, y, z;  // where the camera stands, by hand
};
void PrintTo(const PartCase& c, std::ostream* os)
{
    *os << c.name;
}
class TrackingCameraPart : public TrackingCameraTest, public testing::WithParamInterface<PartCase> {};

TEST_P(TrackingCameraPart, StandsOnTheNamedPartOfThePropsModel)
{
    const PartCase& c = GetParam();
    PartLibrary library;
    CQWorldNode* gun = PlacedNode({100.0f, 0.0f, 0.0f, 1.0f});
    world_.Name(gun, kPositionName);
    auto* prop = new CQBehaviourProp(gun);
    gun->AddBehaviour(prop);
    auto* model = new CQActorInstance(0, "gun", 1, 0, 0);
    model->SetTransform(gun->TransformField());
    if (c.withModel) {
        model->actor = reinterpret_cast<bActor*>(uintptr_t(0x8000));
        prop->model = model;
    }
    CQEntityClass* settings = TrackingSettings(kPositionName, 0xdeadbeef);
    char part[32] = {};
    std::strncpy(part, c.part, sizeof part - 1);
    const int32_t at = EngineCatalogueFieldOffset(settingsClass_, kKeyPositionPart, kNativePointerWidth);
    ASSERT_GE(at, 0);
    std::memcpy(settings->Attributes() + at, part, sizeof part);
    CQBehaviourTrackingCamera* camera = Camera(settings);
    ScopedTimeDelta step(0.5f);
    camera->OnSectorUpdate();
    EXPECT_NEAR(camera->look->position.x, c.x, 1e-4);
    EXPECT_NEAR(camera->look->position.y, c.y, 1e-4);
    EXPECT_NEAR(camera->look->position.z, c.z, 1e-4);
    // The part moves with the animation; nothing else here does.
    library.along = 8.0f;
    camera->OnSectorUpdate();
    const bool onPart = c.withModel && c.part[0] != '\0';
    EXPECT_NEAR(camera->look->position.z, c.z + (onPart ? 8.0 : 0.0), 1e-4);
    EXPECT_EQ(camera->positionAttachment != nullptr, c.part[0] != '\0');
    // The camera goes first; its transforms let go of the model's parts.
    cameraNode_->RemoveBehaviour(camera, 1, 1);
    prop->model = nullptr;
    model->actor = nullptr;
    model->SetTransform(nullptr);
    delete model;
}

INSTANTIATE_TEST_SUITE_P(Part, TrackingCameraPart,
                         testing::Values(PartCase{"NamedPart", "muzzle", true, 100.0, 5.0, -20.0},
                                         // A part the model lacks leaves the attachment where it was made.
                                         PartCase{"EmptyNameFollowsTheNode", "", true, 100.0, 0.0, 0.0},
                                         PartCase{"PropWithoutAModelFollowsNothing", "muzzle", false, 0.0, 0.0,
                                                  0.0}),
                         test_support::CaseNameFrom(&PartCase::name));

} // namespace
