// The light's own shadow-map projector: a light whose data asks for one gets it with its bias
// and far distance; the projection a light's kind gives; a projector without a render buffer
// draws nothing and says so once; and on Wine's Direct3D 9 a caster drawn into the projector's
// target holds its depth from the projector plus the bias sent as "cBias", the rest of the
// target cleared, and the target that was current before bound again afterwards.

#include "display/device/device_lights.h"
#include "display/device/display.h"
#include "display/resources/buffers.h"
#include "display/resources/render_target.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "engine/behaviours/light_behaviour.h"
#include "engine/behaviours/shadow_map_behaviours.h"
#include "engine/behaviours/shadow_map_projector.h"
#include "engine/behaviours/shadow_projector_port.h"
#include "engine/core/camera_context.h"
#include "engine/resources/render_target_resource.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"
#include "support/light_stream.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

class ProjectorWorldTest : public testing::Test {
protected:
    ProjectorWorldTest() : fixture_(16)
    {
        bInitLights();
        sector_ = world_.MakeSector("Projectors", 1);
    }
    ~ProjectorWorldTest() override { bInitLights(); }

    CQWorldNode* Node(uint32_t flags)
    {
        CQWorldNode* node = test_support::AddTopLevelNode(sector_, flags, 0);
        auto* t = new Transform(0);
        t->SetPosition({0.0f, 0.0f, 0.0f, 1.0f});
        node->SetTransform(t, 0);
        t->Release(0);
        return node;
    }
    DynamicLight* ReadLight(CQWorldNode* node, const test_support::StreamLight& l)
    {
        auto* light = new DynamicLight(node);
        node->AddBehaviour(light);
        bytes_ = test_support::LightStream(l);
        world_.reader = CQDataReader();
        world_.reader.StartStream(bytes_.data(), bytes_.size());
        light->ReadData(&world_);
        EXPECT_EQ(world_.reader.ReadInt(), test_support::kLightStreamSentinel) << "read whole";
        return light;
    }
    static ShadowMapProjector* ProjectorOf(CQWorldNode* node)
    {
        ShadowMapProjector* found = nullptr;
        EachBehaviour(node, [&](CQBehaviour* b) {
            if (b->kind == kBehaviourKindShadowProjector)
                found = dynamic_cast<ShadowMapProjector*>(b);
        });
        return found;
    }

    test_support::BehaviourFixture fixture_;
    test_support::TestWorld world_;
    CQSector* sector_ = nullptr;
    std::vector<uint8_t> bytes_;
};

TEST_F(ProjectorWorldTest, ALightAsksForAProjectorWithItsBiasAndFarDistance)
{
    test_support::StreamLight asked;
    asked.projector = true;
    asked.bias = 0.125f;
    asked.farDistance = 640.0f;
    CQWorldNode* with = Node(kNodeEnabled | kNodeShown);
    ReadLight(with, asked);
    ShadowMapProjector* projector = ProjectorOf(with);
    ASSERT_NE(projector, nullptr);
    EXPECT_EQ(projector->bias, 0.125f);
    EXPECT_EQ(projector->farDistance, 640.0f);
    EXPECT_EQ(projector->optionFlags, kProjectorActive | kProjectorClearsTarget);
    EXPECT_EQ(projector->camera.nearClip, ShadowMapProjector::kNear);

    // A far plane before the near one would draw nothing: the projector keeps its own.
    asked.farDistance = 5.0f;
    CQWorldNode* shallow = Node(kNodeEnabled | kNodeShown);
    ReadLight(shallow, asked);
    ASSERT_NE(ProjectorOf(shallow), nullptr);
    EXPECT_EQ(ProjectorOf(shallow)->farDistance, ShadowMapProjector::kFar);

    CQWorldNode* without = Node(kNodeEnabled | kNodeShown);
    ReadLight(without, test_support::StreamLight{});
    EXPECT_EQ(ProjectorOf(without), nullptr);
    // A copy takes the bias and the far distance.
    ShadowMapProjector copy(nullptr);
    projector->CopyTo(&copy, nullptr, nullptr, nullptr);
    EXPECT_EQ(copy.bias, 0.125f);
    EXPECT_EQ(copy.farDistance, 640.0f);
    for (CQWorldNode* n : {with, shallow, without})
        n->Release();
}

struct ProjectionCase {
    const char* name;
    int32_t kind;
    std::vector<float> parameters;
    bool fixedBounds;
    bool set;
    bool orthographic;
    float width, height;
};

void PrintTo(const ProjectionCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProjectorProjection : public ProjectorWorldTest, public testing::WithParamInterface<ProjectionCase> {};

TEST_P(ProjectorProjection, TheLightsKindGivesTheProjection)
{
    const ProjectionCase& c = GetParam();
    test_support::StreamLight l;
    l.kind = c.kind;
    l.parameters = c.parameters;
    l.projector = true;
    l.farDistance = 2000.0f;
    CQWorldNode* node = Node(kNodeEnabled | kNodeShown | (c.fixedBounds ? kNodeFixedBounds : 0));
    ReadLight(node, l);
    node->Bounds() = NodeBounds{{-30.0f, -10.0f, -5.0f, 1.0f}, {20.0f, 40.0f, 5.0f, 1.0f}};
    ShadowMapProjector* projector = ProjectorOf(node);
    ASSERT_NE(projector, nullptr);
    const float before[2] = {projector->camera.targetFov[0], projector->camera.targetFov[1]};
    projector->Notify(&world_, 2);
    EXPECT_EQ(projector->projectionSet, c.set);
    EXPECT_EQ((projector->camera.flags & kCameraOrthographic) != 0, c.orthographic);
    if (c.set) {
        EXPECT_NEAR(projector->camera.targetFov[0], c.width, 1e-4f);
        EXPECT_NEAR(projector->camera.targetFov[1], c.height, 1e-4f);
    } else {
        EXPECT_EQ(projector->camera.targetFov[0], before[0]) << "a point light leaves the projection";
        EXPECT_EQ(projector->camera.targetFov[1], before[1]);
    }
    node->Release();
}

// Spot: 0.5 radians are 28.64789 degrees. Directional with fixed bounds: twice the larger
// extent, 2 x 30 across and 2 x 40 up.
INSTANTIATE_TEST_SUITE_P(Kinds, ProjectorProjection,
                         testing::Values(ProjectionCase{"Spot", 3, {0.01f, 0.5f, 0.2f}, false, true, false, 28.64789f,
                                                        28.64789f},
                                         ProjectionCase{"DirectionalFixed", 1, {0.0f, 100.0f}, true, true, true, 60.0f,
                                                        80.0f},
                                         ProjectionCase{"Directional", 1, {0.0f, 100.0f}, false, true, true, 1000.0f,
                                                        1000.0f},
                                         ProjectionCase{"Point", 2, {0.5f}, false, false, false, 0.0f, 0.0f},
                                         // A cone whose degrees overflow leaves the projection.
                                         ProjectionCase{"HugeCone", 3, {0.01f, 3e38f, 0.2f}, false, false, false, 0.0f,
                                                        0.0f}),
                         [](const testing::TestParamInfo<ProjectionCase>& info) { return std::string(info.param.name); });

TEST_F(ProjectorWorldTest, WithoutARenderBufferNothingIsDrawnAndItSaysSoOnce)
{
    CQWorldNode* node = Node(kNodeEnabled | kNodeShown);
    auto* projector = new ShadowMapProjector(node);
    node->AddBehaviour(projector);
    CQCamera* saved = g_currentCamera;
    CQCamera viewer;
    g_currentCamera = &viewer;
    test_support::MessageCapture messages;
    projector->DrawShadowMap(&world_);
    projector->DrawShadowMap(&world_);
    EXPECT_EQ(messages.CountStartingWith("ShadowMapProjector::DrawShadowMap: no render buffer"), 1);
    EXPECT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(g_currentCamera, &viewer) << "the view's camera stays current";
    EXPECT_EQ(projector->camera.ActiveCount(), 0);
    g_currentCamera = saved;
    node->Release();
}

// A prop that draws two triangles over the left half of the projector's view (x < 0 at z =
// 100) with whatever shaders are bound.
class HalfViewProp final : public CQBehaviour {
public:
    explicit HalfViewProp(CQWorldNode* node) : CQBehaviour(node, 28) {}
    void DrawStage1(void*) override
    {
        struct Vertex {
            float position[3];
            float normal[3];
            uint32_t colour;
            float uv[2];
        };
        const float corners[6][2] = {{-1000, -1000}, {0, -1000}, {0, 1000}, {-1000, -1000}, {0, 1000}, {-1000, 1000}};
        Vertex v[6];
        for (int i = 0; i < 6; ++i)
            v[i] = Vertex{{corners[i][0], corners[i][1], 100.0f}, {0.0f, 0.0f, -1.0f}, 0xFFFFFFFF, {0.0f, 0.0f}};
        // The device's answer: D3D_OK.
        if (bdDrawPrimitive(kPrimitiveTriangles, v, 6, 0) == 0)
            ++drawn;
    }
    int drawn = 0;
};

// Texel values of an R32F surface, row by row; empty when it does not lock.
std::vector<float> ReadProjectorTexels(bdRenderTarget* target)
{
    int width = 0, height = 0, pitch = 0, bits = 0, format = 0;
    const auto* bytes =
        static_cast<const uint8_t*>(bdLockRenderTargetSurface(target, &width, &height, &pitch, &bits, &format, 0, 0));
    std::vector<float> out;
    if (bytes == nullptr)
        return out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float f = 0.0f;
            std::memcpy(&f, bytes + y * pitch + x * 4, sizeof f);
            out.push_back(f);
        }
    bdUnlockRenderTargetSurface(target, 0, 0);
    return out;
}

TEST_F(ProjectorWorldTest, ACasterDrawnIntoTheTargetHoldsItsDepthPlusTheBias)
{
    test_support::EnsureMemorySystem();
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        constexpr int kSide = 32;
        constexpr float kFarPlane = 1000.0f;
        bdRenderTarget* target = bdCreateRenderTarget(kSide, kSide, 32, 24, 0x6801, 1, nullptr);
        ASSERT_NE(target, nullptr);
        sector_->sectorFlags |= kSectorVisible;
        CQWorldNode* lightNode = Node(kNodeEnabled | kNodeShown);
        auto* projector = new ShadowMapProjector(lightNode);
        lightNode->AddBehaviour(projector);
        projector->farDistance = kFarPlane;
        projector->camera.SetFieldOfView(90.0f, 90.0f, kBlendAtOnce, 1.0f);
        CQWorldNode* casterNode = Node(kNodeEnabled | kNodeShown);
        casterNode->StateFlags() |= kNodeStateVisible | kNodeStateProp;
        ASSERT_NE(casterNode->GetOrCreateRenderInfo(), nullptr);
        casterNode->AddBehaviour(new ShadowMapCaster(casterNode));
        auto* prop = new HalfViewProp(casterNode);
        casterNode->AddBehaviour(prop);
        ASSERT_EQ(sector_->KindCount(kBehaviourKindShadowCaster), 1u);

        CQCamera* saved = g_currentCamera;
        CQCamera viewer;
        g_currentCamera = &viewer;
        bdRenderTarget* before = bdGetCurrentRenderTarget();
        struct BiasCase {
            float bias;
        };
        // The caster's depth from the projector: f / (f - n) x (1 - n / z) at z = 100.
        const float depth = kFarPlane / (kFarPlane - ShadowMapProjector::kNear) * (1.0f - ShadowMapProjector::kNear / 100.0f);
        for (const BiasCase& c : {BiasCase{0.0f}, BiasCase{0.0625f}}) {
            SCOPED_TRACE(c.bias);
            projector->bias = c.bias;
            projector->renderBuffer = target;
            IDirect3DDevice9* device = bdGetDevice();
            ASSERT_EQ(device->BeginScene(), D3D_OK);
            projector->DrawShadowMap(&world_);
            device->EndScene();
            EXPECT_EQ(projector->drawnCasters, 1u);
            EXPECT_EQ(bdGetCurrentRenderTarget(), before) << "the earlier target is current again";
            EXPECT_EQ(g_currentCamera, &viewer);
            const std::vector<float> texels = ReadProjectorTexels(target);
            ASSERT_EQ(texels.size(), size_t(kSide * kSide));
            for (int y = 2; y < kSide - 2; y += 3) {
                for (int x = 2; x < kSide / 2 - 2; ++x)
                    EXPECT_NEAR(texels[size_t(y * kSide + x)], depth + c.bias, 2e-3f) << "caster, " << x << ", " << y;
                for (int x = kSide / 2 + 2; x < kSide - 2; ++x)
                    EXPECT_EQ(texels[size_t(y * kSide + x)], 0.0f) << "cleared, " << x << ", " << y;
            }
        }
        EXPECT_EQ(prop->drawn, 2);
        // The texture matrix took the projector's view-projection: the caster's corner lands
        // at the left edge of clip space.
        const float* m = projector->projectorMatrix;
        const float p[4] = {-100.0f, 0.0f, 100.0f, 1.0f};
        float clip[4] = {};
        for (int column = 0; column < 4; ++column)
            for (int row = 0; row < 4; ++row)
                clip[column] += p[row] * m[row * 4 + column];
        ASSERT_NE(clip[3], 0.0f);
        EXPECT_NEAR(clip[0] / clip[3], -1.0f, 1e-3f);
        g_currentCamera = saved;
        projector->renderBuffer = nullptr;
        casterNode->Release();
        lightNode->Release();
        bdDeleteRenderTarget(target);
    });
}

} // namespace
