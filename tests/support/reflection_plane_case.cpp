#include "support/reflection_plane_case.h"

#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/view_state.h"
#include "display/views/views.h"
#include "engine/behaviours/reflection_plane.h"
#include "engine/designer/engine_type_module.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/frustum.h"
#include "support/entity_class_support.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace test_support {

namespace {

constexpr uint32_t kFuzzKeys32[] = {0x0a9e569c, 0x53f86b09, 0x5393aa0d, 0x63982fc8, 0xbc1427d2,
                                    0x404fb564, 0xcb7fbfe6, 0x8ca3b264, 0x8253f161};
constexpr uint32_t kFuzzFlags[] = {0x12772a6e, 0x22497dc2, 0x4b0e58ff, 0x4a956024, 0x3e9be5df, 0xb64a5d87,
                                   0x1894cf5c, 0x0a124585, 0xa63ca41b, 0x870f72c2};
constexpr uint32_t kFuzzColours[] = {0x24cef41f, 0xdc126fd2, 0x7e41bec2};
constexpr uint32_t kFuzzTexRect[] = {0xc505b285, 0xc1c4af32, 0x8882d19e, 0x8c43cc29};
constexpr uint32_t kFuzzAssets[] = {0xae276118, 0x5fbf1999, 0xa130a605};
constexpr uint32_t kFuzzGroupId = 0xcce35673;

template <class T>
void PutIfPresent(CQEntityClass* instance, uint32_t key, const T& value)
{
    const int32_t at = EngineCatalogueFieldOffset(instance->typeHash, key, kNativePointerWidth);
    if (at >= 0)
        std::memcpy(instance->Attributes() + at, &value, sizeof value);
}

float OddFloat(std::mt19937& random)
{
    switch (random() % 6) {
    case 0:
        return 0.0f;
    case 1:
        return std::numeric_limits<float>::quiet_NaN();
    case 2:
        return std::numeric_limits<float>::infinity();
    case 3:
        return -float(random() % 1000);
    default:
        return float(random() % 1000) / 3.0f;
    }
}

int32_t OddInt(std::mt19937& random)
{
    switch (random() % 4) {
    case 0:
        return int32_t(random() % 8);
    case 1:
        return int32_t(random());
    case 2:
        return -int32_t(random() % 300);
    default:
        return int32_t(random() % 256);
    }
}

} // namespace

ReflectionPlaneCaseResult RunReflectionPlaneCase(std::mt19937& random)
{
    ReflectionPlaneCaseResult result;
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    const bdViewState savedView = bdView();
    const int32_t recordsBefore = LiveReflectionRecords();
    {
        BehaviourFixture fixture(16);
        TestWorld world("FuzzMirrors");
        CQSector* sector = world.MakeSector("Hall", 4);
        std::vector<CQWorldNode*> nodes;
        std::vector<CQBehaviourReflectionPlane*> planes;
        const int count = 2 + int(random() % 4);
        for (int i = 0; i < count; ++i) {
            const bool layered = random() % 2 == 0;
            CQEntityClass* data = NewRegisteredInstance(layered ? "CrossGenReflectionPlane" : "ReflectionPlane");
            if (data == nullptr) {
                result.fault = "no instance";
                break;
            }
            for (uint32_t key : kFuzzKeys32)
                if (random() % 2)
                    PutIfPresent(data, key, OddInt(random));
            for (uint32_t key : kFuzzFlags)
                if (random() % 2)
                    PutIfPresent(data, key, uint8_t(random() % 3));
            for (uint32_t key : kFuzzColours)
                if (random() % 2) {
                    uint8_t colour[4];
                    for (uint8_t& c : colour)
                        c = uint8_t(random());
                    PutIfPresent(data, key, colour);
                }
            for (uint32_t key : kFuzzTexRect)
                if (random() % 2)
                    PutIfPresent(data, key, OddFloat(random));
            for (uint32_t key : kFuzzAssets)
                if (random() % 2)
                    PutIfPresent(data, key, AssetValue{uint32_t(random()), nullptr, 0});
            PutIfPresent(data, kFuzzGroupId, uint8_t(random() % 2));
            CQWorldNode* node = AddPlacedNode(sector);
            node->EntityInstance() = data;
            node->TransformField()->position = Vector3{float(random() % 100), float(random() % 60), 0.0f, 1.0f};
            CQBehaviourReflectionPlane* plane = layered ? new CQBehaviourCrossGenReflectionPlane(node)
                                                        : new CQBehaviourReflectionPlane(node);
            node->AddBehaviour(plane);
            plane->width = OddFloat(random);
            plane->height = OddFloat(random);
            plane->axis = OddInt(random);
            nodes.push_back(node);
            planes.push_back(plane);
        }
        for (int s = 0; s <= 6 && result.fault.empty(); ++s)
            sector->SetStage(s);
        if (result.fault.empty()) {
            if (sector->reflectionCount > sector->reflectionCapacity)
                result.fault = "more records taken than made";
            result.kind = sector->reflectionCount == 1 ? "one group" : "several groups";
            const Matrix44 orientation = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
            Matrix44 camera = orientation;
            camera.m[3][0] = OddFloat(random), camera.m[3][1] = float(random() % 500), camera.m[3][2] = -300.0f;
            bdSetCameraMatrix(camera);
            Frustum view;
            view.SetFromHalfAngles(orientation, Vector3{camera.m[3][0], camera.m[3][1], camera.m[3][2], 1.0f},
                                   10000.0f, std::sin(0.6f), std::cos(0.6f), std::sin(0.5f), std::cos(0.5f));
            for (CQBehaviourReflectionPlane* plane : planes) {
                ReflectionPlaneRenderer* record = plane->Record();
                if (record == nullptr) {
                    result.fault = "a plane in no record";
                    break;
                }
                int found = 0;
                for (int32_t m = 0; m < record->planeCount; ++m)
                    found += record->planes[m] == &plane->surface ? 1 : 0;
                if (found != 1) {
                    result.fault = "a plane in its record " + std::to_string(found) + " times";
                    break;
                }
                if (plane->surface.flags & kPlaneMaster) {
                    const int answer = plane->CullTest(&view, 0, 0);
                    if (answer < 1 || answer > 3)
                        result.fault = "cull answer " + std::to_string(answer);
                }
                if (auto* layered = dynamic_cast<CQBehaviourCrossGenReflectionPlane*>(plane)) {
                    const ReflectionPlane& s = layered->surface;
                    if (s.passFlags & ~0x3Fu)
                        result.fault = "layer set " + std::to_string(s.passFlags);
                    const int32_t tint = s.passBlend[2];
                    if ((s.passFlags & 0x4) && tint != 0 && tint != 8)
                        result.fault = "tint blend " + std::to_string(tint);
                    const int32_t reflection = s.passBlend[3];
                    if (reflection != 1 && reflection != 4 && reflection != 5 && reflection != 6)
                        result.fault = "reflection blend " + std::to_string(reflection);
                    layered->surface.viewCosine = float(random() % 101) / 100.0f;
                    layered->ComputeFadeColour();
                }
            }
        }
        for (CQWorldNode* node : nodes)
            node->Release();
        if (CQBehaviourReflectionPlane::Ring() != nullptr && result.fault.empty())
            result.fault = "planes left in the ring";
    }
    if (LiveReflectionRecords() != recordsBefore && result.fault.empty())
        result.fault = "records left behind";
    if (bdIsRenderStateLocked(kRsColourWrite) && result.fault.empty())
        result.fault = "the colour-write mask left locked";
    bdView() = savedView;
    ClearTypeModules();
    return result;
}

} // namespace test_support
