// The per-view draws on Wine's Direct3D 9, seen through the display's device-call seam: every
// draw call issued once per view of the current view list with that view's world-view-
// projection in the vertex shader's registers at the moment of the draw, and once without a
// list; the draw without indices starting where it is told.

#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/materials/material_batch.h"
#include "display/resources/buffers.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/clip_colour_vertex.h"
#include "support/display_session.h"
#include "support/state_cache_calls.h"

#include <gtest/gtest.h>

#include <d3d9.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::CallKind;
using test_support::DeviceCall;
using test_support::DeviceCallRecorder;
using test_support::RunWithDisplay;
using test_support::kClipColourKind;
using test_support::kClipColourShaderKind;

constexpr int kMatrixFloats = 16;

using Registers = std::array<float, kMatrixFloats>;

// A list of `chained` views linked for eye 0, each with a world-view-projection of its own.
struct ViewChain {
    std::vector<bdBatchView> views;

    explicit ViewChain(int chained) : views(size_t(chained))
    {
        for (size_t v = 0; v < views.size(); ++v) {
            bdBatchView& view = views[v];
            view = bdBatchView{};
            for (int i = 0; i < kMatrixFloats; ++i)
                view.matrices.worldViewProjection[0][i] = float(100 * (v + 1) + size_t(i));
            view.next[0] = v + 1 < views.size() ? &views[v + 1] : nullptr;
        }
    }
    Registers Expected(size_t v) const
    {
        Registers r{};
        for (int i = 0; i < kMatrixFloats; ++i)
            r[size_t(i)] = views[v].matrices.worldViewProjection[0][i];
        return r;
    }
};

// The view list for one scope: none again afterwards, whatever the test did.
struct CurrentViews {
    CurrentViews(const bdBatchView* first, int count) { bdSetViewList(first, count); }
    ~CurrentViews() { bdSetViewList(nullptr, 0); }
    CurrentViews(const CurrentViews&) = delete;
    CurrentViews& operator=(const CurrentViews&) = delete;
};

// Buffers released with the scope, whichever way the test leaves it.
struct Buffers {
    bdVertexBuffer* vb = nullptr;
    bdIndexBuffer* ib = nullptr;
    Buffers() = default;
    ~Buffers()
    {
        bdSetVertexBuffer(nullptr);
        bdSetIndexBuffer(nullptr);
        if (vb != nullptr)
            bkReleaseResource(&vb->header);
        if (ib != nullptr)
            bkReleaseResource(&ib->header);
    }
    Buffers(const Buffers&) = delete;
    Buffers& operator=(const Buffers&) = delete;
};

struct PerViewCase {
    const char* name;
    int chained;   // views linked in the list (0: no list)
    int count;     // the count the list is set with
    bool indexed;  // bdDrawIndexedPerView, else bdDrawPrimitivePerView
    int passes;    // times the draw calls are issued
};
void PrintTo(const PerViewCase& c, std::ostream* os)
{
    *os << c.name;
}

const PerViewCase kPerViewCases[] = {
    {"IndexedWithoutAList", 0, 0, true, 1},
    {"IndexedOverThreeViews", 3, 3, true, 3},
    {"IndexedOverTwoOfThreeLinkedViews", 3, 2, true, 2},
    {"UnindexedWithoutAList", 0, 0, false, 1},
    {"UnindexedOverThreeViews", 3, 3, false, 3},
    {"UnindexedOverAListShorterThanItsCount", 2, 5, false, 2},
};

class PerViewDraws : public ::testing::TestWithParam<PerViewCase> {};

TEST_P(PerViewDraws, IssueTheCallsOncePerViewWithThatViewsMatrices)
{
    const PerViewCase& c = GetParam();
    RunWithDisplay([&](HWND) {
        // Released buffers leave the display's lists only through its handlers.
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(32, 32, 32, 24, kDisplayFlagWindowed), 1);
        Buffers b;
        ASSERT_EQ(bdCreateVertexBuffer(nullptr, &b.vb, 8, kClipColourKind, 0, nullptr, 0, 0), 1);
        ASSERT_EQ(bdCreateIndexBuffer(nullptr, &b.ib, 12, 0, nullptr), 1);
        bdSetVertexBuffer(b.vb);
        bdSetIndexBuffer(b.ib);
        bdSetDrawShadersForKind(kClipColourShaderKind, 0);
        ASSERT_NE(bdGetVertexShader(), nullptr);

        ViewChain chain(c.chained);
        CurrentViews current(c.chained > 0 ? chain.views.data() : nullptr, c.count);
        // Two items of one and two calls: three draw calls a pass.
        bdBatchItem first{1, 0, nullptr, nullptr};
        bdBatchItem second{2, 0, nullptr, nullptr};
        const bdBatchItem* items[2] = {&first, &second};
        const bdBatchDrawCall calls[3] = {{D3DPT_TRIANGLELIST, 0, 4, 0, 1},
                                          {D3DPT_TRIANGLELIST, 1, 3, 3, 1},
                                          {D3DPT_TRIANGLESTRIP, 4, 4, 6, 2}};
        const int callsPerPass = c.indexed ? 3 : 1;

        DeviceCallRecorder recorder;
        std::vector<Registers> seen;
        recorder.onDraw = [&](IDirect3DDevice9* device) {
            Registers r{};
            device->GetVertexShaderConstantF(0, r.data(), 4);
            seen.push_back(r);
        };
        if (c.indexed)
            bdDrawIndexedPerView(2, items, calls, nullptr, 0, nullptr);
        else
            bdDrawPrimitivePerView(D3DPT_TRIANGLESTRIP, 2, 0, 2, 4, 4, nullptr, 0, nullptr);

        const CallKind kind = c.indexed ? CallKind::DrawIndexed : CallKind::Draw;
        std::vector<DeviceCall> draws;
        for (const DeviceCall& call : recorder.calls)
            if (call.kind == CallKind::Draw || call.kind == CallKind::DrawIndexed)
                draws.push_back(call);
        ASSERT_EQ(draws.size(), size_t(c.passes * callsPerPass));
        ASSERT_EQ(seen.size(), draws.size());
        for (size_t d = 0; d < draws.size(); ++d) {
            SCOPED_TRACE(d);
            EXPECT_EQ(draws[d].kind, kind);
            if (c.indexed) {
                const bdBatchDrawCall& call = calls[d % 3];
                DeviceCall expected = test_support::DrawIndexedCall(
                    D3DPRIMITIVETYPE(call.primitiveType), 0, call.vertexCount, call.startIndex, call.primitiveCount);
                expected.rect[1] = int32_t(call.minIndex);
                EXPECT_EQ(draws[d], expected);
            } else {
                EXPECT_EQ(draws[d], test_support::DrawCall(D3DPT_TRIANGLESTRIP, 4, 2)) << "from vertex 4, two triangles";
            }
            if (c.chained > 0) {
                EXPECT_EQ(seen[d], chain.Expected(d / size_t(callsPerPass))) << "the view's own matrices";
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Lists, PerViewDraws, ::testing::ValuesIn(kPerViewCases),
                         [](const ::testing::TestParamInfo<PerViewCase>& info) { return std::string(info.param.name); });

TEST(PerViewDrawsRefused, AnUnknownPrimitiveTypeOrNoPrimitivesDrawNothing)
{
    RunWithDisplay([](HWND) {
        ASSERT_EQ(bdOpenDisplay(32, 32, 32, 24, kDisplayFlagWindowed), 1);
        DeviceCallRecorder recorder;
        bdDrawPrimitivePerView(0, 0, 0, 2, 0, 4, nullptr, 0, nullptr);
        bdDrawPrimitivePerView(D3DPT_TRIANGLEFAN + 1, 0, 0, 2, 0, 4, nullptr, 0, nullptr);
        bdDrawPrimitivePerView(D3DPT_TRIANGLELIST, 0, 0, 0, 0, 4, nullptr, 0, nullptr);
        bdDrawIndexedPerView(1, nullptr, nullptr, nullptr, 0, nullptr);
        EXPECT_EQ(recorder.Count(CallKind::Draw) + recorder.Count(CallKind::DrawIndexed), 0u);
    });
}

} // namespace
