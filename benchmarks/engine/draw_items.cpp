// A few thousand objects over a few dozen compiled materials, the device calls counted through
// the display's seam: each object recorded as its own draw item, with its object constant, and
// a draw, then played by a render view; against the same objects drawn through the display
// layer's begin and end of material and pass, one object at a time. Run twice: on the
// recording device (the calls recorded only, so the time is our code's alone) and on Wine's
// Direct3D 9 under tools/wine-run (Wine's cost of each call included). Prints for each the
// time per object, the device calls per object, the share of the 2 ms budget, and the
// speed-up against the target of 2 with fewer calls.
//
//   tools/wine-run build/bin/bench_draw_items.exe

#include "display/device/display.h"
#include "display/device/device_seam.h"
#include "display/materials/material.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "engine/render/compiled_material.h"
#include "engine/render/pass_state.h"
#include "engine/render/render_view.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "support/display_session.h"
#include "support/shader_calls.h"
#include "support/state_cache_calls.h"

#include <d3d9.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kMaterials = 32;
constexpr int kObjects = 3000;
constexpr int kRounds = 20;
constexpr double kFrameBudgetMs = 2.0;

using Clock = std::chrono::steady_clock;

struct Materials {
    bdShader* vertex = nullptr;
    bdShader* pixel = nullptr;
    std::vector<bdMaterialPass> passes = std::vector<bdMaterialPass>(kMaterials);
    std::vector<bdMaterialTechnique> techniques = std::vector<bdMaterialTechnique>(kMaterials);
    std::vector<bdMaterial> materials = std::vector<bdMaterial>(kMaterials);
    std::vector<std::array<bdMaterialConstant, 2>> entries = std::vector<std::array<bdMaterialConstant, 2>>(kMaterials);
    std::vector<std::array<float[4], 2>> values = std::vector<std::array<float[4], 2>>(kMaterials);
};

bool Build(Materials& m)
{
    // cTint at list 2 (the material's), cObject at list 4 (the object's); one pixel colour.
    const std::vector<uint8_t> vs = test_support::AssembleShader(
        "vs_2_0\ndcl_position v0\nadd r0, v0, c9\nadd oPos, r0, c10\n");
    bdConstantDescriptor d[3];
    int next = kVertexRegisterBase;
    bdAddConstantDescriptor(&d[0], "cPass", kConstPassIndex, &next, 1, 1);
    bdAddConstantDescriptor(&d[1], "cTint", kConstFloat4, &next, 1, 1);
    bdAddConstantDescriptor(&d[2], "cObject", kConstFloat4, &next, 1, 1);
    m.vertex = bdCreateVertexShader(vs.data(), uint32_t(vs.size()), "bench vs", d, 3);
    const std::vector<uint8_t> ps = test_support::AssembleShader("ps_2_0\nmov oC0, c0\n");
    bdConstantDescriptor p[1];
    next = 0;
    bdAddPixelConstantDescriptor(&p[0], "cColour", kConstColour, &next);
    m.pixel = bdCreatePixelShader(ps.data(), uint32_t(ps.size()), "bench ps", p, 1);
    if (m.vertex == nullptr || m.pixel == nullptr)
        return false;
    m.vertex->listFirst[2] = 1, m.vertex->listCount[2] = 1;
    m.vertex->listFirst[4] = 2, m.vertex->listCount[4] = 1;
    m.pixel->listFirst[2] = 0, m.pixel->listCount[2] = 1;
    for (int i = 0; i < kMaterials; ++i) {
        bdMaterialPass& pass = m.passes[size_t(i)];
        pass.vertexShader = m.vertex;
        pass.pixelShader = m.pixel;
        pass.flags = 0x200;
        m.entries[size_t(i)][0] = {&m.vertex->descriptors[1], m.vertex->descriptors[1].nameHash, 0};
        m.entries[size_t(i)][1] = {&m.vertex->descriptors[2], m.vertex->descriptors[2].nameHash, 1};
        for (int k = 0; k < 4; ++k) {
            m.values[size_t(i)][0][k] = float(i) / kMaterials;
            m.values[size_t(i)][1][k] = 0.0f;
        }
        pass.vertexConstants = m.entries[size_t(i)].data();
        pass.vertexConstantCount = 2;
        pass.vertexValues = m.values[size_t(i)].data();
        pass.vertexValueCount = 2;
        m.techniques[size_t(i)].passes = &pass;
        m.techniques[size_t(i)].passCount = 1;
        bdMaterial& material = m.materials[size_t(i)];
        material.techniques = &m.techniques[size_t(i)];
        material.techniqueCount = 1;
        material.maxPasses = 1;
        material.flags = kMaterialPerObjectConstants;
    }
    return true;
}

struct Result {
    double msPerFrame;
    double callsPerObject;
};

// Our records: one draw item per object, recorded with its draw and played by the view.
Result RunItems(Materials& m, bool forward)
{
    std::vector<RenderCommand*> compiled(kMaterials);
    for (int i = 0; i < kMaterials; ++i)
        compiled[size_t(i)] = AcquireCompiledMaterial(&m.materials[size_t(i)], nullptr, nullptr);
    std::vector<std::vector<uint64_t>> storage;
    std::vector<RenderCommand*> items;
    std::vector<RenderCommand*> draws;
    const uint32_t objectHash = HashName("cObject");
    for (int o = 0; o < kObjects; ++o) {
        RenderCommand* c = compiled[size_t(o * kMaterials / kObjects)];
        const uint32_t size = WriteDrawItemCommand(c, nullptr, 0, nullptr);
        storage.emplace_back(size / 8 + 2, 0);
        auto* item = reinterpret_cast<RenderCommand*>(storage.back().data());
        WriteDrawItemCommand(c, item, size, nullptr);
        const uint8_t* table = CompiledMaterial::ConstantTableOf(c, kLevelObject);
        const uint16_t index = uint16_t(ConstantTable::Find(table, objectHash));
        const float value[4] = {float(o % 7) * 0.01f, 0.0f, 0.0f, 0.0f};
        DrawItem::SetConstant(table, item, &index, value, DrawItem::kAllStages);
        items.push_back(item);
        storage.emplace_back(4, 0);
        auto* draw = reinterpret_cast<RenderCommand*>(storage.back().data());
        WriteDrawCommand(3, 0, 1, draw, 32);
        draws.push_back(draw);
    }
    RenderView view;
    Result r{0.0, 0.0};
    if (view.SetContextCount(1, nullptr) == 0)
        return r;
    RenderContext& ctx = view.contexts[0];
    ctx.requestedCapacity = 32 * kObjects + 4096;
    ctx.requestedFrameSize = 0;
    test_support::DeviceCallRecorder recorder;
    recorder.forward = forward;
    recorder.calls.reserve(1 << 20);
    double seconds = 0.0;
    size_t calls = 0;
    for (int round = 0; round < kRounds; ++round) {
        recorder.Clear();
        const auto start = Clock::now();
        ctx.Reset();
        for (int o = 0; o < kObjects; ++o) {
            ctx.AddItem(items[size_t(o)]);
            ctx.AddPostItem(draws[size_t(o)]);
        }
        view.Render();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        calls += recorder.calls.size();
    }
    for (RenderCommand* item : items)
        ReleaseCompiledMaterial(RecordPtr<RenderCommand>(item, RecordLayout::DrawItemMaterial(kPointerWidth)));
    for (RenderCommand* c : compiled)
        ReleaseCompiledMaterial(c);
    r.msPerFrame = 1000.0 * seconds / kRounds;
    r.callsPerObject = double(calls) / kRounds / kObjects;
    return r;
}

// The display layer: begin and end of material and pass for every object, its constant set,
// one draw.
Result RunDisplay(Materials& m, bool forward)
{
    IDirect3DDevice9* device = bdGetDevice();
    test_support::DeviceCallRecorder recorder;
    recorder.forward = forward;
    recorder.calls.reserve(1 << 20);
    double seconds = 0.0;
    size_t calls = 0;
    for (int round = 0; round < kRounds; ++round) {
        recorder.Clear();
        const auto start = Clock::now();
        for (int o = 0; o < kObjects; ++o) {
            bdMaterial* material = &m.materials[size_t(o * kMaterials / kObjects)];
            const float value[4] = {float(o % 7) * 0.01f, 0.0f, 0.0f, 0.0f};
            bdBeginMaterial(material, nullptr, 0);
            bdSetMaterialConstant(material, 0, &m.entries[size_t(o * kMaterials / kObjects)][1], value);
            bdBeginMaterialPass(material, 0, nullptr, 0, nullptr);
            bdCommitCurrentShaderConstants(nullptr);
            bdGetDeviceSeam().drawPrimitive(device, D3DPT_TRIANGLELIST, 0, 1);
            bdEndMaterialPass(nullptr, material, 0);
            bdEndMaterial(material, nullptr, 1, 0);
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        calls += recorder.calls.size();
    }
    return {1000.0 * seconds / kRounds, double(calls) / kRounds / kObjects};
}

} // namespace

int main()
{
    int status = 1;
    test_support::RunWithDisplay([&](HWND) {
        if (bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed) != 1)
            return;
        Materials m;
        if (!Build(m))
            return;
        std::printf("bench_draw_items: %d objects over %d compiled materials\n", kObjects, kMaterials);
        IDirect3DDevice9* device = bdGetDevice();
        for (const bool wine : {false, true}) {
            if (wine)
                device->BeginScene();
            const Result items = RunItems(m, wine);
            const Result display = RunDisplay(m, wine);
            if (wine)
                device->EndScene();
            std::printf(" %s:\n", wine ? "on Wine's device" : "on the recording device");
            std::printf("  draw items: %.3f ms a frame, %.1f ns an object, %.2f device calls an object\n",
                        items.msPerFrame, 1e6 * items.msPerFrame / kObjects, items.callsPerObject);
            std::printf("  display materials: %.3f ms a frame, %.1f ns an object, %.2f device calls an object\n",
                        display.msPerFrame, 1e6 * display.msPerFrame / kObjects, display.callsPerObject);
            const double speed = display.msPerFrame / items.msPerFrame;
            std::printf("  draw items: %.0f%% of the %.1f ms budget\n", 100.0 * items.msPerFrame / kFrameBudgetMs,
                        kFrameBudgetMs);
            std::printf("  speed-up %.2f (target >= 2): %s; device calls %.2f against %.2f: %s\n", speed,
                        speed >= 2.0 ? "met" : "missed", items.callsPerObject, display.callsPerObject,
                        items.callsPerObject < display.callsPerObject ? "fewer" : "not fewer");
        }
        bdReleaseVertexShaderResource(&m.vertex->header);
        bdReleasePixelShaderResource(&m.pixel->header);
        status = 0;
    });
    return status;
}
