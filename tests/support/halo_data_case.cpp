#include "support/halo_data_case.h"

#include "display/views/view_state.h"
#include "display/views/views.h"
#include "engine/core/camera.h"
#include "engine/effects/camera_plane.h"
#include "engine/effects/halo_effect.h"
#include "engine/effects/smoke_halo.h"
#include "engine/world/behaviour_kinds.h"
#include "engine/world/render_items.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/frame_state.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <cmath>
#include <cstring>

namespace test_support {

const EffectFuzzField kHaloFuzzFields[] = {
    {0x30eddda8, 'i'}, {0xe45f936e, 'i'}, {0xd943cc79, 'i'}, {0xd9b3c72f, 'f'}, {0x5b11e2d7, 'f'},
    {0xe627e0ac, 'b'}, {0xcd2c5e7c, 'f'}, {0xd3ee8bec, 'b'}, {0x65293314, 'i'}, {0xb4a754ee, 'v'},
    {0x8072cdbb, 'f'}, {0x36cf256f, 'v'}, {0x7b216403, 'b'}, {0x3996734b, 'f'}, {0xe9cfa569, 'f'},
};
const size_t kHaloFuzzFieldCount = sizeof kHaloFuzzFields / sizeof kHaloFuzzFields[0];
const EffectFuzzField kSmokeHaloFuzzFields[] = {
    {0x828a799a, 'i'}, {0x92e2951a, 'i'}, {0x8ffefa75, 'v'}, {0x579d62cc, 'b'},
    {0x273a2700, 'b'}, {0xcbf36211, 'b'}, {0x7870cc7b, 'b'}, {0xfdeb7080, 'b'},
};
const size_t kSmokeHaloFuzzFieldCount = sizeof kSmokeHaloFuzzFields / sizeof kSmokeHaloFuzzFields[0];
const EffectFuzzField kCameraPlaneFuzzFields[] = {
    {0x0a9e569c, 'i'}, {0x68830339, 'i'}, {0xd97420ff, 'b'}, {0xfb013cce, 'b'}, {0x49cceabd, 'b'},
    {0xfc242717, 'f'}, {0x30eddda8, 'i'}, {0xac82e4ba, 'i'}, {0x4a956024, 'b'},
};
const size_t kCameraPlaneFuzzFieldCount = sizeof kCameraPlaneFuzzFields / sizeof kCameraPlaneFuzzFields[0];

namespace {

constexpr int kHaloCaseFrames = 6;
constexpr uint32_t kKeyOptions = 0x1b012820;
constexpr uint32_t kKeyRenderTarget = 0x85899dcd;
constexpr uint32_t kKeyCamera = 0x646eb265;
constexpr uint32_t kKeyMaterial = 0x5fbf1999;
constexpr uint32_t kCameraName = 0xF022CA3E;
// Designer assets name package resources; none are loaded here.
constexpr uint32_t kHaloAssets[] = {0xd4e916b4, 0x5ef67ea8, 0xf5d24ede, 0xf94cbfff};
constexpr uint8_t kGuard = 0xA5;

float Coordinate(std::mt19937& random)
{
    const float values[] = {0.0f, 1.0f, -1.0f, 50.0f, -300.0f, 1e6f, -1e-30f};
    if (random() % 4 == 0)
        return NastyEffectFloat(random);
    return values[random() % (sizeof values / sizeof values[0])];
}

// A camera somewhere, looking along one of three axes.
void PlaceCamera(std::mt19937& random)
{
    static const Matrix44 axes[] = {
        {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
        {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}},
        {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}}},
    };
    Matrix44 camera = axes[random() % 3];
    camera.m[3][0] = Coordinate(random);
    camera.m[3][1] = Coordinate(random);
    camera.m[3][2] = Coordinate(random);
    bdSetCameraMatrix(camera);
}

bool GuardHolds(const uint8_t* bytes, size_t from, size_t size)
{
    for (size_t i = from; i < size; ++i)
        if (bytes[i] != kGuard)
            return false;
    return true;
}

std::string RunHalo(CQMode_World& world, CQWorldNode* node, bool smoke, std::mt19937& random)
{
    CQBehaviourHaloEffect* halo = smoke ? new CQBehaviourSmokeHaloEffect(node) : new CQBehaviourHaloEffect(node);
    node->AddBehaviour(halo);
    halo->Notify(&world, 0);
    halo->Notify(&world, 9);
    std::string fault;
    for (int f = 0; f < kHaloCaseFrames && fault.empty(); ++f) {
        PlaceCamera(random);
        if (f % 2 == 0)
            bkAdvanceFrameCounter();
        halo->DrawStage2(nullptr);
        if (halo->Fade > kHaloFullFade)
            fault = "a fade above full";
        uint8_t slots[(kHaloSegmentSlots + 2) * kHaloVertexBytes];
        const uint32_t colour = halo->GetHaloColour();
        const int limits[3] = {kHaloQuadSlots, kHaloSegmentSlots, kHaloBeamSlots};
        for (int writer = 0; writer < 3; ++writer) {
            std::memset(slots, kGuard, sizeof slots);
            halo->ViewDir = Vector3{0.0f, 0.0f, 1.0f, 0.0f};
            const int written = writer == 0   ? halo->WriteHaloQuad(slots, &colour, 0.5f, SharedHaloRenderRecord())
                                : writer == 1 ? halo->WriteSegmentHalo(slots, &colour, SharedHaloRenderRecord())
                                              : halo->WriteBeamQuad(slots, SharedHaloRenderRecord());
            if (written > limits[writer] ||
                !GuardHolds(slots, size_t(limits[writer]) * kHaloVertexBytes, sizeof slots))
                fault = "a writer past its slots";
        }
        if (smoke) {
            const float v = static_cast<CQBehaviourSmokeHaloEffect*>(halo)->ScrollV;
            if (!(v > -1.0f && v < 1.0f))
                fault = "a scroll outside (-1, 1)";
        }
        halo->OnTransformChanged();
    }
    float box[8];
    float radius = 0.0f;
    halo->GetLocalBounds(box, &radius);
    halo->OnStageReset(0);
    if (fault.empty() && SharedHaloRenderRecord().UseCount != 0)
        fault = "a use of the shared record left";
    return fault;
}

std::string RunCameraPlane(CQMode_World& world, CQWorldNode* node, std::mt19937& random, bool withTarget)
{
    auto* plane = new CQBehaviourCameraPlane(node);
    node->AddBehaviour(plane);
    plane->width = Coordinate(random);
    plane->height = Coordinate(random);
    plane->Notify(&world, kWorldLastStage);
    for (int f = 0; f < kHaloCaseFrames; ++f) {
        PlaceCamera(random);
        plane->IsFacingCamera();
        plane->SubmitRender();
        if (CurrentRenderCallbackPass().kind != 0)
            return "a pass left begun";
        plane->DrawStage1(nullptr);
        plane->DrawStage2(nullptr);
        plane->BuildQuad();
    }
    // The handle is the caller's: the instance lets go of it before the node releases it.
    if (withTarget)
        PutCatalogueValue(plane->GetEntityInstance(true), kKeyRenderTarget, AssetValue{0, nullptr, 0});
    return {};
}

} // namespace

HaloDataCaseResult RunHaloDataCase(std::mt19937& random, int kind, CQResource* target)
{
    HaloDataCaseResult result;
    if (kind < 0)
        kind = int(random() % 3);
    result.kind = kind == 0 ? "halo" : kind == 1 ? "smoke halo" : "camera plane";
    const bdViewState saved = bdView();
    bdSetNearFarPlanes(1.0f, 1000.0f);
    {
        BehaviourFixture fixture(16);
        TestWorld world("HaloDataCase");
        CQSector* sector = world.MakeSector("World", 4);
        ScopedTimeDelta step(1.0f / 60.0f);
        // A camera node the planes may name; its camera renders whatever the sectors hold.
        CQWorldNode* cameraNode = AddPlacedNode(sector);
        world.Name(cameraNode, kCameraName);
        auto* cameraBehaviour = new CameraBehaviourBase(cameraNode);
        cameraNode->AddBehaviour(cameraBehaviour);
        CQCamera camera("HaloCaseCamera");
        camera.SetTransform(cameraNode->TransformField());
        cameraBehaviour->camera = &camera;

        const char* className = kind == 0 ? "DefaultHaloEffect" : kind == 1 ? "DefaultSmokeHaloEffect" : "CameraPlane";
        CQEntityClass* data = NewRegisteredInstance(className);
        if (data == nullptr) {
            result.fault = "no instance";
        } else {
            CQWorldNode* node = AddPlacedNode(sector);
            node->EntityInstance() = data;
            node->TransformField()->position = Vector3{Coordinate(random), Coordinate(random), 0.0f, 1.0f};
            if (random() % 2) {
                const float a = Coordinate(random);
                node->TransformField()->rotation = Quaternion{std::sin(a), 0.3f, 0.0f, std::cos(a)};
                node->TransformField()->flags |= kTransformRotated;
            }
            if (random() % 3 == 0)
                node->Flags() |= kNodeStatic;
            if (kind < 2) {
                DamageEffectData(data, random, kHaloFuzzFields, kHaloFuzzFieldCount);
                if (kind == 1)
                    DamageEffectData(data, random, kSmokeHaloFuzzFields, kSmokeHaloFuzzFieldCount);
                PutCatalogueValue(data, kKeyOptions, uint32_t(random() % 2 ? 0x1F : random()));
                for (uint32_t key : kHaloAssets)
                    PutCatalogueValue(data, key, AssetValue{0, nullptr, 0});
                result.fault = RunHalo(world, node, kind == 1, random);
            } else {
                DamageEffectData(data, random, kCameraPlaneFuzzFields, kCameraPlaneFuzzFieldCount);
                // Without a target the plane must skip its render and still draw.
                const bool withTarget = target != nullptr && random() % 2 == 0;
                PutCatalogueValue(data, kKeyRenderTarget,
                                  withTarget ? AssetValue{target->nameHash, target, 0} : AssetValue{0, nullptr, 0});
                PutCatalogueValue(data, kKeyCamera, NodeValue{random() % 2 ? kCameraName : 0x0BAD0BADu, 0, nullptr});
                PutCatalogueValue(data, kKeyMaterial, AssetValue{0, nullptr, 0});
                result.fault = RunCameraPlane(world, node, random, withTarget);
            }
            node->Release();
        }
        cameraBehaviour->camera = nullptr;
        camera.SetTransform(nullptr);
        cameraNode->Release();
    }
    bdView() = saved;
    return result;
}

} // namespace test_support
