// The follow camera: its settings where the designer catalogue lays them out, the pivot,
// distance and height smoothing frame by frame against the closed form of the blend, the
// distance band with speed zoom, the yaw behind an upright target, the pad's turn and zoom,
// the pull in front of the first sector's geometry, and the reset that jumps to rest.

#include "engine/behaviours/follow_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/collision/collision_node.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/controller.h"
#include "engine/core/current_world.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_node.h"
#include "maths/euler.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/name_hash.h"
#include "support/angle_reference_values.h"
#include "support/case_names.h"
#include "support/engine_services.h"
#include "support/fake_input.h"
#include "support/logging_behaviour.h"
#include "support/ref_counted_classes.h"
#include "support/test_world.h"

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::RecordingEngineServices;
using test_support::TestWorld;
using test_support::kPiDouble;

constexpr uint32_t kFollowedName = 0x7a11e901;

// DirectInput scan codes of the keypad keys the camera's pad channels read.
constexpr uint8_t kScanKeypad6 = 0x4D;  // LeftRight, positive
constexpr uint8_t kScanKeypad2 = 0x50;  // MoveInOut, positive

// Keys of the settings, as the designer catalogue names them.
constexpr uint32_t kKeyTarget = 0xfe701d84;
constexpr uint32_t kKeyPivotHeight = 0xbf24ad01;
constexpr uint32_t kKeyPivotForward = 0xb2678bd8;
constexpr uint32_t kKeyLocalFrame = 0x8eb08798;
constexpr uint32_t kKeyPivotSmoothing = 0xb006021b;
constexpr uint32_t kKeyDistanceSmoothing = 0x178d4acf;
constexpr uint32_t kKeyMinDistance = 0x0e0b0b09;
constexpr uint32_t kKeyMaxDistance = 0xf4a74945;
constexpr uint32_t kKeySpeedZoom = 0xa5084f8e;
constexpr uint32_t kKeySpeedForMaxDistance = 0x965b15de;
constexpr uint32_t kKeyHeightTolerance = 0x450a99e8;
constexpr uint32_t kKeyCameraHeight = 0x7b7b76a0;
constexpr uint32_t kKeyYawOffset = 0x01442fe9;
constexpr uint32_t kKeyYawTolerance = 0x86e1169b;
constexpr uint32_t kKeyYawSmoothing = 0x53b9c7c0;

uint32_t SettingsClass()
{
    return HashName("DefaultStrellFollowCamera");
}

// Sets the frame step for a test and puts it back.
class ScopedFrameStep {
public:
    explicit ScopedFrameStep(float seconds) : saved_(timedelta) { timedelta = seconds; }
    ~ScopedFrameStep() { timedelta = saved_; }
    void Set(float seconds) { timedelta = seconds; }

private:
    float saved_;
};

// One wall across the z axis at z = wall, hit by segments that cross it.
class WallSimulation : public BehaviourSimulationBase {
public:
    explicit WallSimulation(float at) : BehaviourSimulationBase(nullptr), wall(at) {}
    int RayTest(const Vector3& start, const Vector3& segment, SimQueryParams* query, SimRayCallback*, void*) override
    {
        ++queries;
        lastFlags = query->flags;
        lastMaximum = query->maximum;
        lastTriangleMask = query->triangleMask;
        const float end = start.z + segment.z;
        const bool crosses = (start.z - wall) * (end - wall) < 0.0f;
        if (!crosses)
            return 0;
        if (query->contacts != nullptr) {
            const float f = (wall - start.z) / segment.z;
            query->contacts[0].fraction = f;
            query->contacts[0].point = {start.x + segment.x * f, start.y + segment.y * f, wall, 1.0f};
        }
        return 1;
    }
    float wall;
    int queries = 0;
    uint32_t lastFlags = 0;
    int32_t lastMaximum = 0;
    uint32_t lastTriangleMask = 0;
};

// The settings a test starts from: no smoothing, no tolerance, distance band 100 to 200.
FollowCameraSettings TestSettings()
{
    FollowCameraSettings s;
    s.pivotHeight = 10.0f;
    s.minDistance = 100.0f;
    s.maxDistance = 200.0f;
    s.heightTolerance = 1000.0f;
    s.cameraHeight = 20.0f;
    s.yawTolerance = 180.0f;
    return s;
}

class FollowCameraTest : public testing::Test {
protected:
    FollowCameraTest() : fixture_(64)
    {
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        RegisterCameraBehaviours();
        world_.cameraContext = new CQCameraContext();
    }
    ~FollowCameraTest() override
    {
        if (instance_ != nullptr)
            instance_->Release();
        for (CQWorldNode* node : nodes_)
            node->Release();
        ClearTypeModules();
    }

    CQWorldNode* NodeAt(const Vector3& at, const Quaternion& rotation = kQuatIdentity)
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        auto* transform = new Transform(0);
        transform->SetPosition(at);
        transform->SetRotation(rotation);
        node->SetTransform(transform, 0);
        transform->Release(0);
        nodes_.push_back(node);
        return node;
    }
    template <class T>
    void Put(uint32_t key, T value)
    {
        const int32_t at = EngineCatalogueFieldOffset(SettingsClass(), key, uint32_t(sizeof(void*)));
        ASSERT_GE(at, 0) << std::hex << key;
        std::memcpy(instance_->Attributes() + at, &value, sizeof value);
    }
    void Write(const FollowCameraSettings& s)
    {
        Put(kKeyTarget, kFollowedName);
        Put(kKeyPivotHeight, s.pivotHeight);
        Put(kKeyPivotForward, s.pivotForward);
        Put(kKeyLocalFrame, uint8_t(s.localFrame ? 1 : 0));
        Put(kKeyPivotSmoothing, s.pivotSmoothing);
        Put(kKeyDistanceSmoothing, s.distanceSmoothing);
        Put(kKeyMinDistance, s.minDistance);
        Put(kKeyMaxDistance, s.maxDistance);
        Put(kKeySpeedZoom, uint8_t(s.speedZoom ? 1 : 0));
        Put(kKeySpeedForMaxDistance, s.speedForMaxDistance);
        Put(kKeyHeightTolerance, s.heightTolerance);
        Put(kKeyCameraHeight, s.cameraHeight);
        Put(kKeyYawOffset, s.yawOffset);
        Put(kKeyYawTolerance, s.yawTolerance);
        Put(kKeyYawSmoothing, s.yawSmoothing);
    }
    // A follow camera at `cameraAt` following a target at `targetAt`, past stage 0.
    CQBehaviourFollowCamera* Make(const FollowCameraSettings& s, const Vector3& cameraAt, const Vector3& targetAt,
                                  const Quaternion& targetRotation = kQuatIdentity, bool nameTarget = true)
    {
        const TypeDescriptor* descriptor = FindTypeDescriptor(SettingsClass(), nullptr);
        EXPECT_NE(descriptor, nullptr);
        instance_ = CreateEntityClassInstance(descriptor, nullptr, 0, nullptr);
        EXPECT_NE(instance_, nullptr);
        Write(s);
        target_ = NodeAt(targetAt, targetRotation);
        if (nameTarget)
            world_.Name(target_, kFollowedName);
        cameraNode_ = NodeAt(cameraAt);
        auto* behaviour = static_cast<CQBehaviourFollowCamera*>(
            CQBehaviour::Create(CQBehaviourFollowCamera::GetTypeId(), cameraNode_, "Unknown", nullptr, nullptr));
        EXPECT_NE(behaviour, nullptr);
        cameraNode_->AddBehaviour(behaviour);
        behaviour->SetEntityInstance(instance_);
        behaviour->Notify(&world_, 0);
        return behaviour;
    }
    Vector3 CameraAt() const { return cameraNode_->TransformField()->position; }
    Transform* TargetTransform() const { return target_->TransformField(); }

    BehaviourFixture fixture_;
    test_support::ScopedRefCountedClasses classes_;
    RecordingEngineServices services_;
    test_support::FakeClock clock_;
    test_support::FakeDevices devices_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    CQEntityClass* instance_ = nullptr;
    CQWorldNode* target_ = nullptr;
    CQWorldNode* cameraNode_ = nullptr;
};

double Horizontal(const Vector3& a, const Vector3& b)
{
    const double dx = double(a.x) - double(b.x);
    const double dz = double(a.z) - double(b.z);
    return std::sqrt(dx * dx + dz * dz);
}

TEST_F(FollowCameraTest, SettingsLieWhereTheCatalogueLaysThemOutForThisPointerWidth)
{
    // The designer tools' offsets (4-byte pointers) put the first float after a 12-byte node
    // value; with 8-byte pointers the node value is 16 bytes and every setting moves with it.
    EXPECT_EQ(EngineCatalogueFieldOffset(SettingsClass(), kKeyPivotHeight, 4), 12);
    EXPECT_EQ(EngineCatalogueFieldOffset(SettingsClass(), kKeyYawSmoothing, 4), 64);
    const FollowCameraLayout& layout = GetFollowCameraLayout();
    EXPECT_EQ(layout.target, 0);
    EXPECT_EQ(layout.pivotHeight, EngineCatalogueFieldOffset(SettingsClass(), kKeyPivotHeight, sizeof(void*)));
    EXPECT_EQ(layout.yawSmoothing, EngineCatalogueFieldOffset(SettingsClass(), kKeyYawSmoothing, sizeof(void*)));
    EXPECT_EQ(layout.pivotHeight, int32_t(sizeof(void*) == 8 ? 16 : 12));
}

TEST_F(FollowCameraTest, StageZeroFindsTheTargetAndSetsThePivotAboveIt)
{
    FollowCameraSettings s = TestSettings();
    s.pivotForward = 4.0f;
    CQBehaviourFollowCamera* camera = Make(s, {0, 0, 300, 1}, {5, 6, 7, 1});
    EXPECT_EQ(camera->targetTransform, TargetTransform());
    EXPECT_EQ(TargetTransform()->ReferenceCount(), 2) << "the node's and the camera's";
    EXPECT_FLOAT_EQ(camera->pivot.x, 5.0f);
    EXPECT_FLOAT_EQ(camera->pivot.y, 16.0f);
    EXPECT_FLOAT_EQ(camera->pivot.z, 11.0f);
    EXPECT_FLOAT_EQ(camera->lastDesiredPivot.z, 11.0f);
    ASSERT_NE(camera->controller, nullptr);
    EXPECT_EQ(camera->controller->ChannelCount(), 2);
    EXPECT_EQ(camera->camera->GetTransform(), cameraNode_->TransformField());
    EXPECT_TRUE(camera->IsA(CQBehaviourCamera::GetTypeId()));
    EXPECT_TRUE(camera->IsA(CQBehaviour::GetTypeId()));
}

TEST_F(FollowCameraTest, InTheTargetsFrameThePivotOffsetsTurnWithTheTarget)
{
    FollowCameraSettings s = TestSettings();
    s.localFrame = true;
    s.pivotForward = 4.0f;
    Quaternion quarter;
    bQuatFromRotationY(&quarter, float(kPiDouble / 2));
    CQBehaviourFollowCamera* camera = Make(s, {0, 0, 300, 1}, {5, 6, 7, 1}, quarter);
    Vector3 forward;
    bQuatRotateVector(&forward, quarter, {0.0f, 10.0f, 4.0f, 1.0f});
    EXPECT_NEAR(camera->pivot.x, 5.0f + forward.x, 1e-5f);
    EXPECT_NEAR(camera->pivot.y, 6.0f + forward.y, 1e-5f);
    EXPECT_NEAR(camera->pivot.z, 7.0f + forward.z, 1e-5f);
}

TEST_F(FollowCameraTest, ATargetMissingAtStageZeroNeverMovesTheCamera)
{
    ScopedFrameStep step(1.0f / 60.0f);
    CQBehaviourFollowCamera* camera = Make(TestSettings(), {0, 0, 300, 1}, {0, 0, 0, 1}, kQuatIdentity, false);
    EXPECT_EQ(camera->targetTransform, nullptr);
    world_.Name(target_, kFollowedName);  // made later: still not followed
    for (int i = 0; i < 3; ++i)
        camera->OnSectorUpdate();
    EXPECT_EQ(CameraAt().z, 300.0f);
}

TEST_F(FollowCameraTest, WithoutSmoothingOneUpdatePutsTheCameraBehindAnUprightTarget)
{
    // The edge case of the rest position: pivot + (sin(wanted) d, cameraHeight, cos(wanted) d).
    const float offsets[] = {0.0f, 90.0f, -135.0f};
    for (float offset : offsets) {
        SCOPED_TRACE(offset);
        ScopedFrameStep step(1.0f / 30.0f);
        FollowCameraSettings s = TestSettings();
        s.yawOffset = offset;
        s.yawTolerance = 0.0f;
        s.heightTolerance = 0.0f;
        s.minDistance = s.maxDistance = 150.0f;
        Quaternion turned;
        bQuatFromEulerAngles(&turned, 0.0f, 0.5f, 0.0f);
        CQBehaviourFollowCamera* camera = Make(s, {40, 0, 90, 1}, {3, 0, -2, 1}, turned);
        camera->OnSectorUpdate();
        float a, e, b;
        bQuatToEulerAngles(turned, &a, &e, &b);
        const double wanted = -(double(offset) * kPiDouble / 180.0 + double(e));
        const Vector3 at = CameraAt();
        EXPECT_NEAR(at.x, 3.0 + std::sin(wanted) * 150.0, 1e-3);
        EXPECT_NEAR(at.y, 10.0 + 20.0, 1e-4);
        EXPECT_NEAR(at.z, -2.0 + std::cos(wanted) * 150.0, 1e-3);
        instance_->Release();
        instance_ = nullptr;
    }
}

TEST_F(FollowCameraTest, InTheTargetsFrameTheRestPlaceTurnsAndScalesWithTheTarget)
{
    ScopedFrameStep step(1.0f / 60.0f);
    FollowCameraSettings s = TestSettings();
    s.localFrame = true;
    s.pivotForward = 4.0f;
    s.yawOffset = 30.0f;
    s.yawTolerance = 0.0f;
    s.heightTolerance = 0.0f;
    s.minDistance = s.maxDistance = 50.0f;
    Quaternion quarter;
    bQuatFromRotationY(&quarter, float(kPiDouble / 2));
    CQBehaviourFollowCamera* camera = Make(s, {0, 0, 300, 1}, {100, 5, -20, 1}, quarter);
    TargetTransform()->SetScale(2.0f, 2.0f, 2.0f);
    camera->OnSectorUpdate();
    // In the target's frame the pivot is (0, 10, 4) and the camera rests behind it at the
    // offset yaw; the place is then scaled, turned and moved by the target.
    const double wanted = -(30.0 * kPiDouble / 180.0);
    const Vector3 local = {float(std::sin(wanted) * 50.0), 30.0f, float(4.0 + std::cos(wanted) * 50.0), 1.0f};
    Vector3 turned;
    bQuatRotateVector(&turned, quarter, {local.x * 2.0f, local.y * 2.0f, local.z * 2.0f, 1.0f});
    const Vector3 at = CameraAt();
    EXPECT_NEAR(at.x, 100.0f + turned.x, 1e-3f);
    EXPECT_NEAR(at.y, 5.0f + turned.y, 1e-3f);
    EXPECT_NEAR(at.z, -20.0f + turned.z, 1e-3f);
    // It looks at the pivot placed by the target without its scale.
    Vector3 look;
    bQuatRotateVector(&look, quarter, {0.0f, 10.0f, 4.0f, 1.0f});
    const Vector3 toLook = {100.0f + look.x - at.x, 5.0f + look.y - at.y, -20.0f + look.z - at.z, 1.0f};
    Vector3 back;
    bQuatAxisZ(&back, cameraNode_->TransformField()->rotation);
    const double length = std::sqrt(double(toLook.x) * toLook.x + double(toLook.y) * toLook.y + double(toLook.z) * toLook.z);
    const double along = -(double(back.x) * toLook.x + double(back.y) * toLook.y + double(back.z) * toLook.z) / length;
    EXPECT_NEAR(std::fabs(along), 1.0, 1e-4);
}

TEST_F(FollowCameraTest, ATiltedTargetLeavesTheYawWhereTheCameraIs)
{
    ScopedFrameStep step(1.0f / 60.0f);
    FollowCameraSettings s = TestSettings();
    s.yawTolerance = 0.0f;
    Quaternion tilted;
    bQuatFromEulerAngles(&tilted, 1.4f, 0.0f, 0.0f);  // up axis well below 0.2 in y
    Vector3 up;
    bQuatAxisY(&up, tilted);
    ASSERT_LE(up.y, 0.2f);
    CQBehaviourFollowCamera* camera = Make(s, {120, 0, 50, 1}, {0, 0, 0, 1}, tilted);
    camera->OnSectorUpdate();
    const Vector3 at = CameraAt();
    EXPECT_NEAR(std::atan2(at.x, at.z), std::atan2(120.0, 50.0), 1e-5);
    EXPECT_NEAR(Horizontal(at, {0, 0, 0, 1}), 130.0, 1e-3) << "inside the band";
}

struct BandCase {
    const char* name;
    float startDistance;
    float smoothing;
    double restDistance;  // where the band pulls it
};
void PrintTo(const BandCase& c, std::ostream* os)
{
    *os << c.name;
}
class FollowCameraBand : public FollowCameraTest, public testing::WithParamInterface<BandCase> {};

TEST_P(FollowCameraBand, DistanceClosesOnTheBandByTheBlendOfEachFrame)
{
    const BandCase& c = GetParam();
    // Frames of unequal length: the blend k = 1 - (1 - s)^dt makes the path depend on the
    // time passed only.
    const float steps[] = {1.0f / 60.0f, 1.0f / 30.0f, 0.05f, 1.0f / 60.0f, 0.1f};
    ScopedFrameStep step(steps[0]);
    FollowCameraSettings s = TestSettings();
    s.distanceSmoothing = c.smoothing;
    CQBehaviourFollowCamera* camera = Make(s, {0, 30, c.startDistance, 1}, {0, 0, 0, 1});
    double gap = c.startDistance - c.restDistance;
    double elapsed = 0.0;
    for (float dt : steps) {
        step.Set(dt);
        camera->OnSectorUpdate();
        elapsed += dt;
        if (c.restDistance != 0.0)
            gap = (double(c.startDistance) - c.restDistance) * std::pow(1.0 - c.smoothing, elapsed);
        else
            gap = 0.0;
        EXPECT_NEAR(Horizontal(CameraAt(), camera->pivot), (c.restDistance != 0.0 ? c.restDistance : c.startDistance) + gap,
                    1e-2)
            << "after " << elapsed << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Distances, FollowCameraBand,
                         testing::Values(BandCase{"FarMovesIn", 400.0f, 0.5f, 200.0},
                                         BandCase{"NearMovesOut", 20.0f, 0.8f, 100.0},
                                         BandCase{"InsideStays", 150.0f, 0.5f, 0.0}),
                         [](const testing::TestParamInfo<BandCase>& info) { return std::string(info.param.name); });

TEST_F(FollowCameraTest, PivotAndHeightFollowTheTargetByTheBlendOfEachFrame)
{
    const float steps[] = {1.0f / 60.0f, 1.0f / 20.0f, 1.0f / 60.0f, 0.25f};
    ScopedFrameStep step(steps[0]);
    FollowCameraSettings s = TestSettings();
    s.pivotSmoothing = 0.9f;
    s.distanceSmoothing = 0.6f;
    s.heightTolerance = 5.0f;
    CQBehaviourFollowCamera* camera = Make(s, {0, 30, 150, 1}, {0, 0, 0, 1});
    TargetTransform()->SetPositionXYZ(0.0f, 100.0f, 0.0f);
    double pivotY = 10.0;     // the pivot found at stage 0
    double cameraY = 30.0;
    double elapsed = 0.0;
    for (float dt : steps) {
        step.Set(dt);
        camera->OnSectorUpdate();
        elapsed += dt;
        pivotY = 110.0 + (10.0 - 110.0) * std::pow(1.0 - 0.9, elapsed);
        // The height band around pivot + cameraHeight, closed by the distance blend of the frame.
        const double d = cameraY - (pivotY + 20.0);
        const double k = 1.0 - std::pow(1.0 - 0.6, double(dt));
        if (d > 5.0)
            cameraY -= (d - 5.0) * k;
        else if (d < -5.0)
            cameraY -= (d + 5.0) * k;
        EXPECT_NEAR(camera->pivot.y, pivotY, 1e-3) << "after " << elapsed << " s";
        EXPECT_NEAR(CameraAt().y, cameraY, 1e-2) << "after " << elapsed << " s";
    }
}

struct SpeedCase {
    const char* name;
    float speed;  // units a second the target moves
    float speedForMax;
    double distance;
};
void PrintTo(const SpeedCase& c, std::ostream* os)
{
    *os << c.name;
}
class FollowCameraSpeedZoom : public FollowCameraTest, public testing::WithParamInterface<SpeedCase> {};

TEST_P(FollowCameraSpeedZoom, TheBandFollowsTheTargetsSpeed)
{
    const SpeedCase& c = GetParam();
    const float dt = 0.1f;
    ScopedFrameStep step(dt);
    FollowCameraSettings s = TestSettings();
    s.speedZoom = true;
    s.speedForMaxDistance = c.speedForMax;
    CQBehaviourFollowCamera* camera = Make(s, {0, 30, 150, 1}, {0, 0, 0, 1});
    // The target moves along x; the camera stays behind it along z.
    TargetTransform()->SetPositionXYZ(c.speed * dt, 0.0f, 0.0f);
    camera->OnSectorUpdate();
    EXPECT_NEAR(Horizontal(CameraAt(), camera->pivot), c.distance, 1e-2);
    EXPECT_FLOAT_EQ(camera->lastDesiredPivot.x, c.speed * dt);
}

INSTANTIATE_TEST_SUITE_P(Speeds, FollowCameraSpeedZoom,
                         testing::Values(SpeedCase{"StandingStill", 0.0f, 500.0f, 100.0},
                                         SpeedCase{"HalfSpeed", 250.0f, 500.0f, 150.0},
                                         SpeedCase{"FullSpeed", 500.0f, 500.0f, 200.0},
                                         SpeedCase{"FasterStillMax", 900.0f, 500.0f, 200.0},
                                         SpeedCase{"NoSpeedForMaxKeepsMin", 900.0f, 0.0f, 100.0}),
                         [](const testing::TestParamInfo<SpeedCase>& info) { return std::string(info.param.name); });

TEST_F(FollowCameraTest, ThePadTurnsAndZoomsTheView)
{
    const float dt = 1.0f / 30.0f;
    ScopedFrameStep step(dt);
    FollowCameraSettings s = TestSettings();
    s.minDistance = 10.0f;
    s.maxDistance = 1000.0f;
    CQBehaviourFollowCamera* camera = Make(s, {0, 30, 150, 1}, {0, 0, 0, 1});
    const double yaw0 = std::atan2(0.0, 150.0);

    devices_.Press(kScanKeypad6, true);
    clock_.AdvanceMs(33);
    biUpdate(dt);
    camera->OnSectorUpdate();
    const double yaw1 = yaw0 + dt * kPiDouble;  // a full push turns half a turn a second
    EXPECT_NEAR(std::atan2(CameraAt().x, CameraAt().z), yaw1, 1e-4);
    EXPECT_NEAR(Horizontal(CameraAt(), camera->pivot), 150.0, 1e-2);
    devices_.Press(kScanKeypad6, false);

    devices_.Press(kScanKeypad2, true);
    clock_.AdvanceMs(33);
    biUpdate(dt);
    camera->OnSectorUpdate();
    const double f60 = double(dt) * 60.0;
    EXPECT_NEAR(Horizontal(CameraAt(), camera->pivot), 150.0 * (1.0 + 0.02 * f60), 1e-2);
    EXPECT_NEAR(std::atan2(CameraAt().x, CameraAt().z), yaw1, 1e-4);
    EXPECT_NEAR(CameraAt().y, 30.0, 1e-4) << "the raised height stays in the tolerance";
    devices_.Press(kScanKeypad2, false);
}

struct OcclusionCase {
    const char* name;
    float wall;  // z of the wall between the look point (z 0) and the camera (z 150)
    double expectedZ;
};
void PrintTo(const OcclusionCase& c, std::ostream* os)
{
    *os << c.name;
}
class FollowCameraOcclusion : public FollowCameraTest, public testing::WithParamInterface<OcclusionCase> {};

TEST_P(FollowCameraOcclusion, TheFirstSectorsGeometryPullsTheCameraIn)
{
    const OcclusionCase& c = GetParam();
    ScopedFrameStep step(1.0f / 60.0f);
    FollowCameraSettings s = TestSettings();
    s.cameraHeight = 10.0f;  // level with the pivot: the ray runs along z only
    CQBehaviourFollowCamera* camera = Make(s, {0, 20, 150, 1}, {0, 10, 0, 1});
    CQWorldNode* wallNode = AddTopLevelNode(sector_, kNodeEnabled);
    nodes_.push_back(wallNode);
    auto* wall = new WallSimulation(c.wall);
    wallNode->AddBehaviour(wall);
    CQMode* previous = PushCurrentWorld(&world_);
    camera->OnSectorUpdate();
    PopCurrentWorld();
    (void)previous;
    EXPECT_EQ(wall->queries, 1);
    EXPECT_EQ(wall->lastFlags & 0x103u, 0x103u);
    EXPECT_EQ(wall->lastMaximum, 4) << "four contacts of the body hit";
    EXPECT_EQ(wall->lastTriangleMask, 2u);
    EXPECT_NEAR(CameraAt().z, c.expectedZ, 1e-3);
    EXPECT_NEAR(CameraAt().y, 20.0, 1e-4);
    // Still looking at the pivot from where it stands now.
    Vector3 facing;
    bQuatAxisZ(&facing, cameraNode_->TransformField()->rotation);
    EXPECT_NEAR(std::fabs(facing.z), 1.0, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Walls, FollowCameraOcclusion,
                         testing::Values(OcclusionCase{"NoWallInTheWay", 400.0f, 150.0},
                                         OcclusionCase{"WallAtEighty", 80.0f, 80.0},
                                         OcclusionCase{"WallNearerThanThirtyKeepsThirty", 12.0f, 30.0}),
                         [](const testing::TestParamInfo<OcclusionCase>& info) { return std::string(info.param.name); });

TEST_F(FollowCameraTest, ResetJumpsToRestAndLeavesTheSettingsAlone)
{
    ScopedFrameStep step(1.0f / 60.0f);
    FollowCameraSettings s = TestSettings();
    s.pivotSmoothing = 0.1f;
    s.distanceSmoothing = 0.1f;
    s.yawSmoothing = 0.1f;
    s.heightTolerance = 50.0f;
    s.yawTolerance = 90.0f;
    s.yawOffset = 30.0f;
    CQBehaviourFollowCamera* camera = Make(s, {300, 90, 400, 1}, {0, 0, 0, 1});
    const uint32_t size = FindTypeDescriptor(SettingsClass(), nullptr)->size;
    const std::vector<uint8_t> before(instance_->Attributes(), instance_->Attributes() + size);
    camera->Reset();
    const std::vector<uint8_t> after(instance_->Attributes(), instance_->Attributes() + size);
    EXPECT_EQ(before, after);
    const double wanted = -(30.0 * kPiDouble / 180.0);
    EXPECT_NEAR(CameraAt().x, std::sin(wanted) * 150.0, 1e-2);
    EXPECT_NEAR(CameraAt().y, 30.0, 1e-3);
    EXPECT_NEAR(CameraAt().z, std::cos(wanted) * 150.0, 1e-2);
}

TEST_F(FollowCameraTest, AnUnresolvedTargetKeepsTheTransformItHolds)
{
    ScopedFrameStep step(1.0f / 60.0f);
    CQBehaviourFollowCamera* camera = Make(TestSettings(), {0, 0, 150, 1}, {0, 0, 0, 1});
    Transform* held = camera->targetTransform;
    world_.named.clear();
    target_->NameHashField() = 0;
    camera->OnSectorUpdate();
    EXPECT_EQ(camera->targetTransform, held);
}

TEST_F(FollowCameraTest, WithoutSettingsTheCameraStaysPut)
{
    ScopedFrameStep step(1.0f / 60.0f);
    CQBehaviourFollowCamera* camera = Make(TestSettings(), {0, 0, 400, 1}, {0, 0, 0, 1});
    camera->SetEntityInstance(nullptr);
    camera->OnSectorUpdate();
    camera->Reset();
    EXPECT_EQ(CameraAt().z, 400.0f);
}

// A simulation object whose first collision node is a single slot of a page made here, so the
// test can read its two flag words.
class CollidingObject : public SimulationObjectBase {
public:
    CollidingObject(CQWorldNode* node, bool withCollision) : SimulationObjectBase(node), withCollision_(withCollision)
    {
        block_.stateFlags = words_;
    }
    collNodeRef* FirstCollisionNode() override { return withCollision_ ? &collision_ : nullptr; }
    uint32_t FirstWord() const { return words_[0][0]; }
    uint32_t SecondWord() const { return words_[0][1]; }

    static constexpr uint32_t kFirstWord = 0x5;
    static constexpr uint32_t kSecondWord = 0x3;

private:
    bool withCollision_;
    uint32_t words_[1][2] = {{kFirstWord, kSecondWord}};
    collNodeBlock block_{};
    collNodeRef collision_{collMakeHandle(0, 0), &block_};
};

struct CollisionMarkCase {
    const char* name;
    bool withCollision;
    bool targetNamed;
    uint32_t secondWord;
};

void PrintTo(const CollisionMarkCase& c, std::ostream* os)
{
    *os << c.name;
}

class FollowCameraCollision : public FollowCameraTest, public testing::WithParamInterface<CollisionMarkCase> {};

TEST_P(FollowCameraCollision, StageZeroMarksTheCamerasOwnCollisionNodeOnceItFollows)
{
    const CollisionMarkCase& c = GetParam();
    CQBehaviourFollowCamera* camera = Make(TestSettings(), {0, 0, 150, 1}, {0, 0, 0, 1}, kQuatIdentity, c.targetNamed);
    CollidingObject object(cameraNode_, c.withCollision);
    cameraNode_->SimulationObject() = &object;
    camera->Notify(&world_, 0);
    EXPECT_EQ(object.SecondWord(), c.secondWord);
    EXPECT_EQ(object.FirstWord(), CollidingObject::kFirstWord) << "the first word is left alone";
    camera->Notify(&world_, 1);
    EXPECT_EQ(object.SecondWord(), c.secondWord) << "only stage 0 marks it";
    cameraNode_->SimulationObject() = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Objects, FollowCameraCollision,
    testing::Values(CollisionMarkCase{"collision_node_gets_0x80", true, true, CollidingObject::kSecondWord | 0x80},
                    CollisionMarkCase{"without_a_target_nothing_is_marked", true, false, CollidingObject::kSecondWord},
                    CollisionMarkCase{"object_without_collision", false, true, CollidingObject::kSecondWord}),
    test_support::CaseNameFrom(&CollisionMarkCase::name));

} // namespace
