#include "support/sky_box_data_case.h"

#include "display/draw/draw_2d.h"
#include "display/views/views.h"
#include "engine/behaviours/sky_box.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/registry/data_reader.h"
#include "engine/world/world_node.h"
#include "support/designer_data_writer.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace test_support {

namespace {

int32_t SkyHostileInt(std::mt19937& random)
{
    static const int32_t kValues[] = {0, 1, -1, 127, 128, 255, 256, 1 << 30, -(1 << 30), 3};
    if (random() % 2 == 0)
        return kValues[random() % (sizeof kValues / sizeof kValues[0])];
    return int32_t(random() % 300);
}

float SkyHostileFloat(std::mt19937& random)
{
    static const float kValues[] = {0.0f,    -0.0f,  1e-40f, -1e-40f, FLT_MIN, 1e-30f, 1e30f, -1e30f, FLT_MAX,
                                    -FLT_MAX, 90.0f, -90.0f, std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN()};
    if (random() % 2 == 0)
        return kValues[random() % (sizeof kValues / sizeof kValues[0])];
    return float(random() % 4000) / 10.0f - 200.0f;
}

bool Finite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

std::string CheckSettings(const CQBehaviourSkyBox& sky)
{
    for (float value : {sky.sunSize, sky.azimuth, sky.elevation, sky.turnPeriod, sky.sideTop, sky.sideBottom})
        if (!std::isfinite(value))
            return "a setting that is not finite";
    if (sky.glowColour[3] > 127)
        return "a glow alpha past 7 bits";
    return "";
}

} // namespace

SkyBoxDataCaseResult RunSkyBoxDataCase(std::mt19937& random)
{
    SkyBoxDataCaseResult result;
    BehaviourFixture fixture(8);
    TestWorld world("SkyBoxDataCase");
    CQSector* sector = world.MakeSector("Sky", 1);
    CQWorldNode* node = AddPlacedNode(sector);
    auto* sky = new CQBehaviourSkyBox(node);
    node->AddBehaviour(sky);

    DesignerDataWriter data(true);
    data.Float(SkyHostileFloat(random)).Float(SkyHostileFloat(random)).Float(SkyHostileFloat(random));
    for (int i = 0; i < 4; ++i)
        data.Int(SkyHostileInt(random));
    data.Int(SkyHostileInt(random)).Float(SkyHostileFloat(random)).Int(SkyHostileInt(random));
    data.Float(SkyHostileFloat(random)).Float(SkyHostileFloat(random)).Int(SkyHostileInt(random));
    for (int i = 0; i < 4; ++i)
        data.Int(SkyHostileInt(random));
    data.Int(SkyHostileInt(random)).Int(SkyHostileInt(random));
    for (int i = 0; i < kSkyFaceCount + 2; ++i)
        data.Hash(random() % 3 == 0 ? 0u : uint32_t(random()));
    std::vector<uint8_t> bytes = data.Bytes();
    for (uint32_t n = random() % 4; n > 0 && !bytes.empty(); --n)
        bytes[random() % bytes.size()] = uint8_t(random());
    if (random() % 3 == 0 && !bytes.empty())
        bytes.resize(random() % bytes.size());
    world.reader = CQDataReader();
    world.reader.StartStream(bytes.data(), bytes.size());
    sky->ReadData(&world);
    result.kind = world.reader.RanOut() ? "sky box cut short" : "sky box read";
    result.fault = CheckSettings(*sky);

    CQCamera* savedCamera = g_currentCamera;
    float savedFovH = 0.0f, savedFovV = 0.0f;
    bdGetFieldOfView(&savedFovH, &savedFovV);
    CQCamera camera;
    g_currentCamera = &camera;
    static const float kFarPlanes[] = {1.0f, 1000.0f, 100000.0f};
    static const float kFields[] = {0.2f, 1.0f, 1.22f, 1.3f, 2.5f};
    for (int step = 0; step < 40 && result.fault.empty(); ++step) {
        camera.farClip = kFarPlanes[random() % 3];
        bdSetFieldOfView(kFields[random() % 5], kFields[random() % 5]);
        const float seconds = float(random() % 1000000) / 8.0f;
        const Matrix44 box = sky->BoxMatrix(seconds);
        for (const auto& row : box.m)
            for (float value : row)
                if (!std::isfinite(value))
                    result.fault = "a turned box that is not finite at " + std::to_string(seconds) + " s";
        uint32_t textured = 0;
        for (int f = 0; f < kSkyFaceCount; ++f)
            if (sky->faceTextures[f] != nullptr)
                textured |= 1u << f;
        if ((sky->FacesToDraw(box) & ~textured) != 0)
            result.fault = "a face drawn without its texture";
        Vector3 position{}, direction{};
        sky->GetSunPosition(&position, &direction);
        const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
        if (!Finite(position) || !Finite(direction) || std::fabs(length - 1.0f) > 1e-3f)
            result.fault = "a sun place or direction that is not usable";
        sky->SubmitRender();
        bdQuadVertex quad[4];
        sky->BuildSunQuad(quad);
        for (const bdQuadVertex& v : quad)
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                result.fault = "a sun quad that is not finite";
        if (!result.fault.empty())
            result.fault += " (step " + std::to_string(step) + ")";
    }
    bdSetFieldOfView(savedFovH, savedFovV);
    g_currentCamera = savedCamera;
    node->RemoveBehaviour(sky, 0, 1);
    return result;
}

} // namespace test_support
