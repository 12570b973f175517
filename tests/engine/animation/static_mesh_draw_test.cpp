// Static meshes drawn on Wine's Direct3D 9 and read back from the back buffer: the sets the
// request asks for (all without one), each with the shader pair of the mesh's draw kind, a set
// marked to draw without indices drawn in one draw from its run, every set once per view of the
// view list, and an empty mesh touching nothing.

#include "engine/animation/node_mesh_draw.h"
#include "engine/animation/static_mesh.h"

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/materials/material_batch.h"
#include "display/resources/buffers.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
#include "display/states/render_states.h"
#include "display/vertex/vertex_format.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/display_session.h"
#include "support/state_cache_calls.h"

#include <gtest/gtest.h>

#include <d3d9.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::CallKind;
using test_support::DeviceCallRecorder;
using test_support::RunWithDisplay;

constexpr int kTargetSize = 64;
// Vertex kind 40 (clip-space position and colour) and the built-in pair declared on it.
constexpr int kClipColourKind = 40;
constexpr uint8_t kClipColourDrawKind = 7;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kOpaqueBlack = 0xFF000000;

struct ClipVertex {
    float x, y, z;
    uint32_t colour;
};

// Four strip-ordered corners of the clip-space rectangle from (left, bottom) to (right, top).
void AddRect(std::vector<ClipVertex>& out, float left, float bottom, float right, float top, uint32_t colour)
{
    out.push_back({left, top, 0.5f, colour});
    out.push_back({left, bottom, 0.5f, colour});
    out.push_back({right, top, 0.5f, colour});
    out.push_back({right, bottom, 0.5f, colour});
}

// Set 0 the left half in red, set 1 the top right quarter in green, set 2 the bottom right in
// blue; each set one group of one strip of two triangles, indices 4s..4s+3 at start 4s.
struct MeshFixture {
    bdVertexBuffer* vb = nullptr;
    bdIndexBuffer* ib = nullptr;
    bdBatchItem items[kStaticMeshSets] = {};
    const bdBatchItem* groups[kStaticMeshSets] = {};
    bdBatchDrawCall batches[kStaticMeshSets] = {};
    StaticMesh mesh{};

    bool Make()
    {
        std::vector<ClipVertex> vertices;
        AddRect(vertices, -1.0f, -1.0f, 0.0f, 1.0f, kRed);
        AddRect(vertices, 0.0f, 0.0f, 1.0f, 1.0f, kGreen);
        AddRect(vertices, 0.0f, -1.0f, 1.0f, 0.0f, kBlue);
        std::vector<uint16_t> indices;
        for (uint16_t i = 0; i < uint16_t(vertices.size()); ++i)
            indices.push_back(i);
        if (bdCreateVertexBuffer(nullptr, &vb, uint32_t(vertices.size()), kClipColourKind, 0, nullptr, 0, 0) != 1 ||
            bdCreateIndexBuffer(nullptr, &ib, uint32_t(indices.size()), 0, nullptr) != 1)
            return false;
        bdFillVertexBuffer(vb, vertices.data(), uint32_t(vertices.size() * sizeof(ClipVertex)));
        bdFillIndexBuffer(ib, indices.data(), uint32_t(indices.size() * sizeof(uint16_t)));
        for (int s = 0; s < kStaticMeshSets; ++s) {
            items[s] = {1, 0, nullptr, nullptr};
            groups[s] = &items[s];
            batches[s] = {D3DPT_TRIANGLESTRIP, uint32_t(4 * s), 4, uint32_t(4 * s), 2};
            mesh.setGroupCounts[s] = 1;
            mesh.runs[s] = {uint16_t(4 * s), 2};
        }
        mesh.contents = 1;
        mesh.vertexBuffer = vb;
        mesh.indexBuffer = ib;
        mesh.groups = groups;
        mesh.batches = batches;
        mesh.setBatchOffsets[0] = 1;
        mesh.setBatchOffsets[1] = 2;
        mesh.vertexFormat = bdGetVertexFormatForKind(kClipColourKind);
        mesh.drawKind = kClipColourDrawKind;
        return true;
    }
    ~MeshFixture()
    {
        bdSetVertexBuffer(nullptr);
        bdSetIndexBuffer(nullptr);
        if (vb != nullptr)
            bkReleaseResource(&vb->header);
        if (ib != nullptr)
            bkReleaseResource(&ib->header);
    }
};

void OpenDisplay()
{
    ASSERT_EQ(bdOpenDisplay(kTargetSize, kTargetSize, 32, 24, kDisplayFlagWindowed), 1);
    bdSetRenderState(kRsCullMode, 0, 0);
    bdSetRenderState(kRsDepthCompare, kCompareAlways, 0);
}

// The pixel at the centre of a quarter: 0 left, 1 right; 0 top, 1 bottom.
uint32_t Quarter(const test_support::BackBufferPixels& p, int column, int row)
{
    if (p.pixels.empty())
        return 0xDEADBEEF;
    return p.At(kTargetSize / 4 + column * kTargetSize / 2, kTargetSize / 4 + row * kTargetSize / 2) | 0xFF000000;
}

// The view list for one scope: none again afterwards.
struct CurrentViews {
    CurrentViews(const bdBatchView* first, int count) { bdSetViewList(first, count); }
    ~CurrentViews() { bdSetViewList(nullptr, 0); }
    CurrentViews(const CurrentViews&) = delete;
    CurrentViews& operator=(const CurrentViews&) = delete;
};

struct SetCase {
    const char* name;
    bool request;       // a request with `mask`, else none
    uint32_t mask;
    uint32_t flags;     // the mesh's sets drawn without indices
    int views;          // views in the list (0: no list)
    uint32_t left, topRight, bottomRight;
    size_t indexedDraws, plainDraws;
};
void PrintTo(const SetCase& c, std::ostream* os)
{
    *os << c.name;
}

const SetCase kSetCases[] = {
    {"NoRequestDrawsEverySet", false, 0, 0, 0, kRed, kGreen, kBlue, 3, 0},
    {"OpaqueSetOnly", true, 0x1, 0, 0, kRed, kOpaqueBlack, kOpaqueBlack, 1, 0},
    {"SecondAndBlendedSets", true, 0x6, 0, 0, kOpaqueBlack, kGreen, kBlue, 2, 0},
    {"AnEmptyMaskDrawsNoSet", true, 0, 0, 0, kOpaqueBlack, kOpaqueBlack, kOpaqueBlack, 0, 0},
    {"BlendedSetWithoutIndices", true, 0x7, 0x2000, 0, kRed, kGreen, kBlue, 2, 1},
    {"OpaqueSetWithoutIndicesLeftOutByTheMask", true, 0x6, 0x800, 0, kOpaqueBlack, kGreen, kBlue, 2, 0},
    {"EverySetWithoutIndices", false, 0, 0x3800, 0, kRed, kGreen, kBlue, 0, 3},
    {"TwoViewsDrawEachSetTwice", false, 0, 0x1000, 2, kRed, kGreen, kBlue, 4, 2},
};

class StaticMeshSets : public ::testing::TestWithParam<SetCase> {};

TEST_P(StaticMeshSets, DrawTheSetsAskedWithTheDrawKindsShaders)
{
    const SetCase& c = GetParam();
    RunWithDisplay([&](HWND) {
        // Released buffers leave the display's lists only through its handlers.
        test_support::DisplayResourceHandlers handlers;
        OpenDisplay();
        MeshFixture f;
        ASSERT_TRUE(f.Make());
        f.mesh.flags = c.flags;
        bdBatchView views[2] = {};
        views[0].next[0] = &views[1];
        CurrentViews current(c.views > 0 ? views : nullptr, c.views);
        ActorDrawRequest request = kDefaultDrawRequest;
        request.groupMask = c.mask;
        // Another pair current before: the mesh must bring its own.
        bdSetDrawShadersForKind(kShaderKindDefault + 1, 0);

        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        size_t indexedDraws = 0;
        size_t plainDraws = 0;
        {
            DeviceCallRecorder recorder;
            EXPECT_EQ(bDrawStaticMesh(&f.mesh, nullptr, c.request ? &request : nullptr), 1);
            indexedDraws = recorder.Count(CallKind::DrawIndexed);
            plainDraws = recorder.Count(CallKind::Draw);
        }
        bdEndFrame();
        const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
        EXPECT_EQ(Quarter(p, 0, 0), c.left);
        EXPECT_EQ(Quarter(p, 0, 1), c.left);
        EXPECT_EQ(Quarter(p, 1, 0), c.topRight);
        EXPECT_EQ(Quarter(p, 1, 1), c.bottomRight);
        EXPECT_EQ(indexedDraws, c.indexedDraws);
        EXPECT_EQ(plainDraws, c.plainDraws);
        EXPECT_EQ(bdGetVertexShader(), bdGetBuiltInVertexShader(kClipColourDrawKind));
        EXPECT_EQ(bdGetCurrentVertexBuffer(), nullptr) << "stream 0 unbound after the draw";
        EXPECT_EQ(bdGetCurrentIndexBuffer(), nullptr);
    });
}

INSTANTIATE_TEST_SUITE_P(Masks, StaticMeshSets, ::testing::ValuesIn(kSetCases),
                         [](const ::testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

TEST(StaticMeshDraw, AnEmptyMeshReturnsZeroAndTouchesNothing)
{
    RunWithDisplay([](HWND) {
        // Released buffers leave the display's lists only through its handlers.
        test_support::DisplayResourceHandlers handlers;
        OpenDisplay();
        MeshFixture f;
        ASSERT_TRUE(f.Make());
        f.mesh.contents = 0;
        bdSetDrawShadersForKind(kShaderKindDefault + 1, 0);
        DeviceCallRecorder recorder;
        EXPECT_EQ(bDrawStaticMesh(&f.mesh, nullptr, nullptr), 0);
        EXPECT_EQ(bDrawStaticMesh(nullptr, nullptr, nullptr), 0);
        EXPECT_TRUE(recorder.calls.empty());
        EXPECT_EQ(bdGetVertexShader(), bdGetBuiltInVertexShader(kShaderKindDefault + 1)) << "shaders as they were";
    });
}

} // namespace
