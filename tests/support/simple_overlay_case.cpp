#include "support/simple_overlay_case.h"

#include "engine/animation/actor_instance.h"
#include "engine/overlays/mesh_overlay.h"
#include "engine/overlays/pie_chart_overlay.h"
#include "engine/overlays/splash_screen.h"
#include "engine/overlays/texture_box_overlay.h"
#include "engine/registry/data_reader.h"
#include "engine/world/light_set.h"
#include "engine/world/world_node.h"
#include "framework/modes/screen_fade.h"
#include "maths/transform.h"
#include "support/designer_data_writer.h"
#include "support/frame_step.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/message_capture.h"
#include "support/test_world.h"
#include "support/world_writer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace test_support {
namespace {

constexpr int kFadeFrames = 40;
constexpr uint32_t kGuardColour = 0x5EA5EA5Eu;

// Floats a designer or a damaged file may give: ordinary, zero, negative, huge and not finite.
float OddFloat(std::mt19937& random)
{
    static const float kOdd[] = {0.0f, -0.0f, 1.0f, 0.5f, -1.0f, 90.0f, 360.0f, 1e30f, -1e30f, 1e-40f,
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN()};
    if (random() % 2 == 0)
        return kOdd[random() % (sizeof kOdd / sizeof kOdd[0])];
    return float(int32_t(random() % 2000) - 500) * 0.5f;
}

std::vector<uint8_t> Stream(int kind)
{
    DesignerDataWriter w(true);
    OverlayRecord o;
    o.ownPriority = true;
    o.width = 48.0f;
    o.height = 24.0f;
    o.displayFlags = 0x38F;
    if (kind == 0) {
        TextureBoxOverlayRecord b;
        b.texture = "frame";
        b.borderSize = 6.0f;
        b.uvBorder = 0.2f;
        WriteTextureBoxOverlayData(w, o, b);
    } else if (kind == 1) {
        TextureOverlayRecord t;
        t.texture = "dial";
        WriteTextureOverlayData(w, o, t);
    } else if (kind == 4) {
        MeshOverlayRecord m;
        m.animationKind = 1;
        m.defaultAnimation = 0x1234;
        m.names = {{"crate", 0.0f}, {"<nomesh>", 0.0f}, {"crate_far", 300.0f}};
        m.lighting = 1;
        m.lightCapacity = 3;
        m.cameraMode = 0;
        WriteMeshOverlayData(w, o, m);
    } else if (kind == 2) {
        SplashScreenRecord s;
        s.splash = "title";
        WriteSplashData(w, s);
    } else {
        WriteOverlaySetData(w, o);
    }
    return w.Bytes();
}

std::string FadeFault(korvex::framework::utils::CScreenFade* fade, std::mt19937& random)
{
    for (int begin = 0; begin < 3; ++begin) {
        fade->BeginFade(random() % 2 == 0, OddFloat(random), OddFloat(random), random() % 2 == 0);
        if (!(fade->fadeTarget >= 0.0f && fade->fadeTarget <= 1.0f))
            return "a fade's target left 0..1";
        for (int frame = 0; frame < kFadeFrames && fade->IsRunning(); ++frame) {
            const float steps[] = {0.0f, 1.0f / 60.0f, 0.5f, 1e30f};
            ScopedTimeDelta step(steps[random() % 4]);
            fade->UpdateFade();
            if (!(fade->fadeLevel >= 0.0f && fade->fadeLevel <= fade->fadeTarget))
                return "a fade's level left 0..its target";
        }
    }
    return {};
}

} // namespace

SimpleOverlayCaseResult RunSimpleOverlayCase(std::mt19937& random)
{
    SimpleOverlayCaseResult result;
    const int kind = int(random() % 5);
    static const char* const kKinds[] = {"box", "pie", "splash", "fade", "mesh"};
    result.kind = kKinds[kind];
    ScopedInterpolatorPool pool(16);
    ScopedTimeDelta step(0.1f);
    BehaviourFixture fixture(16);
    MessageCapture quiet;
    TestWorld world("SimpleOverlayCase");
    CQSector* sector = world.MakeSector("World", 7);

    std::vector<uint8_t> bytes = Stream(kind);
    const int flips = int(random() % 6);
    for (int f = 0; f < flips && !bytes.empty(); ++f)
        bytes[random() % bytes.size()] = uint8_t(random());
    if (random() % 2 == 0)
        bytes.resize(random() % (bytes.size() + 1));
    // The reader is handed exactly the damaged bytes: anything past them is out of reach.
    std::vector<uint8_t> held(bytes);
    world.reader.StartStream(held.data(), held.size());
    const char* const end = reinterpret_cast<const char*>(held.data()) + held.size();

    CQWorldNode* node = AddTopLevelNode(sector, kNodeShown | kNodeEnabled, 1);
    auto* transform = new Transform(0);
    transform->AddRef(0);
    node->TransformField() = transform;
    CQBehaviour* made = nullptr;
    if (kind == 0)
        made = new korvex::overlay::BehaviourTextureBoxOverlay(node);
    else if (kind == 1)
        made = new korvex::overlay::BehaviourPieChartOverlay(node);
    else if (kind == 2)
        made = new CQBehaviourSplashScreen(node);
    else if (kind == 4)
        made = new korvex::overlay::BehaviourMeshOverlay(node);
    else
        made = new korvex::framework::utils::CScreenFade_FullFade(node);
    node->AddBehaviour(made);
    made->ReadData(&world);
    if (world.reader.cursor > end)
        result.fault = "read past the stream";
    made->Notify(&world, 0);
    made->Notify(&world, 9);
    if (result.fault.empty() && kind == 0) {
        auto* box = static_cast<korvex::overlay::BehaviourTextureBoxOverlay*>(made);
        if (random() % 2 == 0)
            box->borderSize = OddFloat(random);
        box->BuildBox();
    } else if (result.fault.empty() && kind == 1) {
        auto* pie = static_cast<korvex::overlay::BehaviourPieChartOverlay*>(made);
        OverlayVertex out[korvex::overlay::kPieChartVertexSpace + 4];
        for (OverlayVertex& v : out)
            v.colour = kGuardColour;
        const int count = korvex::overlay::BuildPieTriangles(OddFloat(random), OddFloat(random), pie->width,
                                                             pie->height, pie->pivotX, pie->pivotY, 0, out);
        if (count < 0 || count > korvex::overlay::kPieChartMaxTriangles)
            result.fault = "a pie of " + std::to_string(count) + " triangles";
        for (uint32_t i = korvex::overlay::kPieChartVertexSpace; i < sizeof out / sizeof out[0]; ++i)
            if (out[i].colour != kGuardColour)
                result.fault = "a pie wrote past its sixteen vertices";
    } else if (result.fault.empty() && kind == 2) {
        auto* splash = static_cast<CQBehaviourSplashScreen*>(made);
        splash->Activate(&world, 7, 7);
        if (splash->Image() != nullptr)
            result.fault = "a splash with an image no package holds";
        splash->DrawStage0(nullptr);
        splash->Deactivate();
    } else if (result.fault.empty() && kind == 4) {
        auto* mesh = static_cast<korvex::overlay::BehaviourMeshOverlay*>(made);
        if (!(mesh->fieldOfView > 0.0f) || !std::isfinite(mesh->fieldOfView))
            result.fault = "a mesh overlay kept a field of view of " + std::to_string(mesh->fieldOfView);
        else if (mesh->lightList != nullptr && mesh->lightList->maxLights != mesh->lightCapacity)
            result.fault = "a mesh overlay's light list is not of its capacity";
        else if (mesh->model != nullptr && (mesh->model->levelCount < 1 || mesh->model->levelCount > kMaxLodLevels))
            result.fault = "a mesh overlay's model has " + std::to_string(mesh->model->levelCount) + " levels";
        mesh->SetLightSet(uint8_t(random()), uint16_t(random()));
        if (mesh->lightCapacity != 0 && (mesh->lightList == nullptr || mesh->lightList->maxLights != mesh->lightCapacity))
            result.fault = "a mesh overlay's new light list is not of its capacity";
        mesh->Activate(&world, 7, 7);
        mesh->Deactivate();
    } else if (result.fault.empty()) {
        result.fault = FadeFault(static_cast<korvex::framework::utils::CScreenFade*>(made), random);
    }
    node->Release();
    return result;
}

} // namespace test_support
